// The reliable UDP engine's batched datagram I/O on real sockets on 127.0.0.1: a batch of datagrams
// of several sizes to several peers goes out in as few messages as the system allows and arrives
// whole, in order, each from the sender's address, also when the receiver takes them coalesced.
#include <gtest/gtest.h>

#include <vector>

#include "NetTestSupport.h"
#include "net/NSocket.h"
#include "net/NUDPDatagramIOPlatform.h"
#include "net/NUDPWire.h"

using namespace nudp;

namespace {

struct Sent {
    int peer;  // 0: the coalescing receiver, 1: the plain one
    size_t length;
    bool alone = false;  // a datagram the path may refuse: sent in a message of its own
};

// Larger than any UDP datagram: the system refuses it.
constexpr size_t kRefused = 70000;

std::vector<uint8_t> datagramBytes(size_t index, size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(index * 31 + i);
    return bytes;
}

}  // namespace

TEST(NUDPDatagramIO, BatchesArriveWholeInOrderFromTheSender) {
    NRef<NSocket> sender =
        NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(kNSocketAddressFamilyIPv4, 0).get());
    NRef<NSocket> coalescing =
        NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(kNSocketAddressFamilyIPv4, 0).get());
    NRef<NSocket> plain =
        NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(kNSocketAddressFamilyIPv4, 0).get());
    ASSERT_TRUE(sender && coalescing && plain);
    std::unique_ptr<DatagramIO> out = nplatformNewDatagramIO(sender->nativeDescriptor(), false);
    std::unique_ptr<DatagramIO> in = nplatformNewDatagramIO(coalescing->nativeDescriptor(), true);
    const PeerAddress peers[2] = {
        PeerAddress::fromEndpoint(coalescing->localEndpoint().get(), kNSocketAddressFamilyIPv4),
        PeerAddress::fromEndpoint(plain->localEndpoint().get(), kNSocketAddressFamilyIPv4)};
    // Runs of equal sizes (one ending shorter), a change of peer, single ones between.
    std::vector<Sent> plan;
    for (int i = 0; i < 70; ++i) plan.push_back({0, kBaseDatagram});
    plan.push_back({0, 500});
    for (int i = 0; i < 3; ++i) plan.push_back({1, 100});
    for (int i = 0; i < 5; ++i) plan.push_back({0, 1184});
    plan.push_back({0, 21});
    // Single datagrams of a larger size between runs of smaller ones: one the system refuses costs
    // nothing else; the transport's largest arrives whole at the coalescing receiver.
    plan.push_back({0, kRefused, true});
    for (int i = 0; i < 3; ++i) plan.push_back({0, 1000});
    plan.push_back({0, kLargestDatagram, true});
    plan.push_back({0, 1000});
    DatagramBatch batch;
    for (size_t i = 0; i < plan.size(); ++i) {
        std::vector<uint8_t> bytes = datagramBytes(i, plan[i].length);
        PacketBytes& arena = batch.bytesToBuildIn();
        const size_t offset = arena.size();
        arena.insert(arena.end(), bytes.begin(), bytes.end());
        batch.addBuilt(peers[plan[i].peer], offset, plan[i].alone);
    }
    ASSERT_EQ(out->send(batch), plan.size() - 1);
    EXPECT_EQ(in->largestReceivable(), kLargestDatagram);

    const PeerAddress from =
        PeerAddress::fromEndpoint(sender->localEndpoint().get(), kNSocketAddressFamilyIPv4);
    std::vector<std::vector<uint8_t>> got;
    std::vector<ReceivedDatagram> datagrams;
    std::vector<PeerAddress> senders;
    const size_t expected = plan.size() - 4;
    while (got.size() < expected) {
        ASSERT_EQ(coalescing->waitReadable(20.0), NResultOK);
        in->receive(datagrams, senders);
        for (const ReceivedDatagram& datagram : datagrams) {
            ASSERT_TRUE(datagram.bytes);
            EXPECT_TRUE(senders[datagram.sender] == from);
            got.emplace_back(datagram.bytes, datagram.bytes + datagram.length);
        }
    }
    size_t next = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].peer != 0 || plan[i].length == kRefused) continue;
        ASSERT_LT(next, got.size());
        EXPECT_TRUE(got[next++] == datagramBytes(i, plan[i].length)) << "datagram " << i;
    }
    EXPECT_EQ(next, got.size());
    for (size_t i = 71; i < 74; ++i) {
        uint8_t buffer[2048];
        uint64_t count = 0;
        ASSERT_EQ(plain->waitReadable(20.0), NResultOK);
        ASSERT_EQ(plain->receiveFrom(buffer, sizeof(buffer), &count, nullptr), NResultOK);
        EXPECT_TRUE(std::vector<uint8_t>(buffer, buffer + count) == datagramBytes(i, 100)) << i;
    }
}
