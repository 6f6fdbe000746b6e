// Address validation of the reliable UDP listener: hellos earn connection state only with a token
// the listener handed to their address, so a hello flood from addresses that never answer leaves it
// open for honest clients. Raw UDP sockets on 127.0.0.1 play the flooding and misbehaving peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "foundation/core/NClock.h"
#include "net/NSocketNUDP.h"
#include "net/NUDP.h"
#include "net/NUDPWire.h"
#include "support/Waiting.h"

using namespace nudp;

namespace {

// A hello as a client writes it; `tokenLength` bytes of `token` ride along, and `cut` bytes are
// taken off the end of the datagram.
std::vector<uint8_t> helloDatagram(uint32_t clientId, const uint8_t* token, size_t tokenLength,
                                   size_t cut = 0) {
    Header header;
    header.type = kPacketHello;
    header.source = clientId;
    Hello hello;
    hello.window = 1 << 20;
    hello.maxDatagram = uint16_t(kBaseDatagram);
    for (size_t i = 0; i < kSaltSize; ++i) hello.salt[i] = uint8_t(clientId + i);
    hello.tokenLength = uint8_t(tokenLength);
    if (tokenLength) std::memcpy(hello.token, token, tokenLength);
    std::vector<uint8_t> datagram(kHeaderSize + kMaxHelloSize);
    putHeader(datagram.data(), header);
    datagram.resize(kHeaderSize + putHello(datagram.data() + kHeaderSize, hello) - cut);
    return datagram;
}

// One datagram the socket received, with its header parsed (version 0 when it had none of ours).
struct Received {
    Header header;
    std::vector<uint8_t> body;
};

bool receive(NSocket* socket, Received* out) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (socket->waitReadable(20.0) != NResultOK) return false;
        uint8_t buffer[2048];
        uint64_t count = 0;
        NResult result = socket->receiveFrom(buffer, sizeof(buffer), &count, nullptr);
        if (result == NResultSocketEmpty) continue;
        if (result != NResultOK || count < kHeaderSize) return false;
        out->header = Header();
        out->header.version = buffer[0];
        out->header.type = buffer[1];
        out->header.destination = getU32(buffer + 4);
        out->header.source = getU32(buffer + 8);
        out->body.assign(buffer + kHeaderSize, buffer + count);
        return true;
    }
    return false;
}

class NUDPRetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
        ASSERT_TRUE(listener_);
        ASSERT_EQ(listener_->listen(10), NResultOK);
        target_ = listener_->localEndpoint();
        // The listener's token slot, moved by the tests instead of waiting out real slots.
        auto slot = slot_;
        listener_->engine()->setTokenSlotSource([slot] { return slot->load(); });
    }
    void TearDown() override {
        if (listener_) {
            listener_->engine()->setTokenSlotSource(nullptr);
            listener_->close();
        }
        listener_.reset();
        EXPECT_TRUE(waitUntil([] { return NUDP::runningEngines() == 0; }));
    }

    NRef<NSocket> rawPeer() {
        NRef<NSocket> socket = NSocket::udpSocketBoundToEndpoint(loopbackAny().get());
        EXPECT_TRUE(socket);
        return socket;
    }
    NResult send(NSocket* peer, const std::vector<uint8_t>& datagram) {
        return peer->sendTo(datagram.data(), datagram.size(), 0, target_.get());
    }
    // The token the listener hands `peer` for `clientId` (a hello without one asks for it).
    bool fetchToken(NSocket* peer, uint32_t clientId, std::vector<uint8_t>* token) {
        if (send(peer, helloDatagram(clientId, nullptr, 0)) != NResultOK) return false;
        Received answer;
        if (!receive(peer, &answer)) return false;
        EXPECT_EQ(answer.header.type, kPacketRetry);
        EXPECT_EQ(answer.header.destination, clientId);
        EXPECT_EQ(answer.header.source, 0u);
        EXPECT_EQ(answer.body.size(), kTokenSize);
        if (answer.header.type != kPacketRetry || answer.body.size() != kTokenSize) return false;
        *token = answer.body;
        return true;
    }
    NUDPStatistics statistics() { return listener_->statistics(); }

    NRef<NSocketNUDP> listener_;
    NRef<NSocketEndpoint> target_;
    std::shared_ptr<std::atomic<uint64_t>> slot_ = std::make_shared<std::atomic<uint64_t>>(1000);
};

TEST_F(NUDPRetryTest, TokensPassOnlyForTheirAddressPortIdAndRecentSlots) {
    constexpr uint32_t kId = 0x1000;
    constexpr uint32_t kOtherId = 0x2000;
    enum Outcome { kAccepted, kInvalidToken, kMalformed };
    struct Case {
        const char* name;
        bool fromOther;      // sent from another port than the one the token was made for
        uint32_t sentId;     // the client id of the hello carrying the token
        int64_t slotMove;    // slots the clock moves between the retry and the hello
        size_t tokenLength;  // bytes of the token the hello declares and carries
        uint8_t flip;        // xor into the token's first byte
        size_t cut;          // bytes missing at the end of the datagram
        bool forged;         // random bytes instead of the listener's token
        Outcome outcome;
    } cases[] = {
        {"same slot", false, kId, 0, kTokenSize, 0, 0, false, kAccepted},
        {"previous slot", false, kId, 1, kTokenSize, 0, 0, false, kAccepted},
        {"forged", false, kId, 0, kTokenSize, 0, 0, true, kInvalidToken},
        {"one bit changed", false, kId, 0, kTokenSize, 1, 0, false, kInvalidToken},
        {"other port", true, kId, 0, kTokenSize, 0, 0, false, kInvalidToken},
        {"other client id", false, kOtherId, 0, kTokenSize, 0, 0, false, kInvalidToken},
        {"expired slot", false, kId, 2, kTokenSize, 0, 0, false, kInvalidToken},
        {"slot from the future", false, kId, -1, kTokenSize, 0, 0, false, kInvalidToken},
        {"truncated token", false, kId, 0, kTokenSize / 2, 0, 0, false, kInvalidToken},
        {"datagram ends inside the token", false, kId, 0, kTokenSize, 0, kTokenSize / 2, false, kMalformed},
    };
    uint32_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh ports and ids per case: the replies an accepted case keeps repeating reach no later one.
        NRef<NSocket> peer = rawPeer();
        NRef<NSocket> other = rawPeer();
        ASSERT_TRUE(peer && other);
        ++round;
        const uint32_t id = kId + round, sentId = c.sentId + round;
        std::vector<uint8_t> token;
        ASSERT_TRUE(fetchToken(peer.get(), id, &token));
        if (c.forged) {
            std::mt19937 random(round);
            for (auto& byte : token) byte = uint8_t(random());
        }
        token[0] ^= c.flip;
        slot_->fetch_add(uint64_t(c.slotMove));
        const NUDPStatistics before = statistics();
        NSocket* from = c.fromOther ? other.get() : peer.get();
        ASSERT_EQ(send(from, helloDatagram(sentId, token.data(), c.tokenLength, c.cut)), NResultOK);
        if (c.outcome == kAccepted) {
            Received reply;
            ASSERT_TRUE(receive(from, &reply));
            EXPECT_EQ(reply.header.type, kPacketHelloReply);
            EXPECT_EQ(reply.header.destination, sentId);
            EXPECT_EQ(statistics().handshakesStarted, before.handshakesStarted + 1);
        } else {
            ASSERT_TRUE(waitUntil([&] {
                NUDPStatistics now = statistics();
                return c.outcome == kInvalidToken ? now.invalidTokens == before.invalidTokens + 1
                                                  : now.foreignDatagrams == before.foreignDatagrams + 1;
            }));
            // Nothing was answered: the next datagram the sender gets is the retry of a later hello.
            std::vector<uint8_t> probe;
            ASSERT_TRUE(fetchToken(from, 0x7000 + round, &probe));
            const NUDPStatistics after = statistics();
            EXPECT_EQ(after.handshakesStarted, before.handshakesStarted);
            EXPECT_EQ(after.halfOpen, before.halfOpen);
        }
    }
    // The token of a listener that listens again (a new key) no longer passes.
    NRef<NSocket> peer = rawPeer();
    ASSERT_TRUE(peer);
    std::vector<uint8_t> token;
    ASSERT_TRUE(fetchToken(peer.get(), 0x9000, &token));
    listener_->close();
    listener_ = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    ASSERT_TRUE(listener_);
    ASSERT_EQ(listener_->listen(10), NResultOK);
    target_ = listener_->localEndpoint();
    const uint64_t invalidBefore = statistics().invalidTokens;
    ASSERT_EQ(send(peer.get(), helloDatagram(0x9000, token.data(), token.size())), NResultOK);
    EXPECT_TRUE(waitUntil([&] { return statistics().invalidTokens == invalidBefore + 1; }));
    EXPECT_EQ(statistics().handshakesStarted, 0u);
}

TEST_F(NUDPRetryTest, HellosOfThePreviousVersionAreRefusedWithItsReset) {
    NRef<NSocket> peer = rawPeer();
    ASSERT_TRUE(peer);
    // A whole hello of the previous format: its 20-byte header and the 28-byte body without a token.
    std::vector<uint8_t> old = helloDatagram(0x4242, nullptr, 0);
    old.resize(kHeaderSize + kPreviousHelloSize);  // the token length byte did not exist
    old[0] = kPreviousVersion;
    ASSERT_EQ(send(peer.get(), old), NResultOK);
    Received reset;
    ASSERT_TRUE(receive(peer.get(), &reset));
    EXPECT_EQ(reset.header.version, kPreviousVersion);
    EXPECT_EQ(reset.header.type, kPacketReset);
    EXPECT_EQ(reset.header.destination, 0x4242u);
    EXPECT_TRUE(reset.body.empty());
    NUDPStatistics stats = statistics();
    EXPECT_EQ(stats.oldVersionRefused, 1u);
    EXPECT_EQ(stats.handshakesStarted, 0u);
    // Anything else of that version is ignored like foreign traffic, never answered.
    old.push_back(0);
    ASSERT_EQ(send(peer.get(), old), NResultOK);
    EXPECT_TRUE(waitUntil([&] { return statistics().foreignDatagrams >= 1; }));
    std::vector<uint8_t> probe;
    ASSERT_TRUE(fetchToken(peer.get(), 0x4343, &probe));
    EXPECT_EQ(statistics().oldVersionRefused, 1u);
}

TEST_F(NUDPRetryTest, HonestClientConnectsThroughAHelloFloodThatLeavesNoState) {
    // Many source ports send well-formed hellos with new ids, without a token or with a made-up one,
    // and never read what comes back. The flood ends by itself once the honest client is through
    // (or at its bound).
    constexpr int kFloodPorts = 64;
    constexpr uint64_t kMaxFloodHellos = 40000;
    constexpr uint64_t kMinFloodHellos = 4000;
    std::vector<NRef<NSocket>> flooders;
    for (int i = 0; i < kFloodPorts; ++i) {
        flooders.push_back(rawPeer());
        ASSERT_TRUE(flooders.back());
    }
    std::atomic<bool> honestDone{false};
    std::atomic<uint64_t> floodSent{0};
    std::atomic<uint64_t> largestHalfOpen{0};
    std::thread flood([&] {
        std::mt19937 random(7);
        uint32_t id = 0x10000;
        for (uint64_t n = 0; n < kMaxFloodHellos; ++n) {
            if (honestDone.load() && n >= kMinFloodHellos) break;
            uint8_t token[kTokenSize];
            for (auto& byte : token) byte = uint8_t(random());
            const size_t tokenLength = (n % 2) ? kTokenSize : 0;
            std::vector<uint8_t> datagram = helloDatagram(++id, token, tokenLength);
            // A full send buffer drops a hello; the flood goes on.
            (void)flooders[n % kFloodPorts]->sendTo(datagram.data(), datagram.size(), 0, target_.get());
            floodSent.fetch_add(1);
            if (n % 256 == 0)
                largestHalfOpen.store(std::max<uint64_t>(largestHalfOpen.load(), statistics().halfOpen));
        }
    });
    ASSERT_TRUE(waitUntil([&] { return floodSent.load() >= 100; }));

    NRef<NSocketNUDP> client = NSocketNUDP::socketBoundToEndpoint(loopbackAny().get());
    ASSERT_TRUE(client);
    const int64_t start = NClock::monotonicMicroseconds();
    NResult connected = client->connect(target_.get(), 20.0);
    const int64_t took = NClock::monotonicMicroseconds() - start;
    NResult waited = listener_->waitReadable(20.0);
    NRef<NSocket> accepted;
    if (waited == NResultOK) (void)listener_->accept(&accepted);  // checked below
    honestDone.store(true);
    flood.join();
    EXPECT_EQ(connected, NResultOK);
    ASSERT_EQ(waited, NResultOK);
    ASSERT_TRUE(accepted);
    ASSERT_EQ(writeAll(client.get(), "through", 7), NResultOK);
    char buffer[7];
    ASSERT_EQ(readExactly(accepted.get(), buffer, 7), NResultOK);
    EXPECT_EQ(std::string(buffer, 7), "through");

    const NUDPStatistics stats = statistics();
    // Only the honest client made state; the flood was answered with tokens or dropped.
    EXPECT_EQ(stats.handshakesStarted, 1u);
    EXPECT_LE(largestHalfOpen.load(), 1u);
    EXPECT_EQ(stats.halfOpen, 0u);
    EXPECT_GT(stats.retriesSent, 0u);
    EXPECT_GT(stats.invalidTokens, 0u);
    std::printf("flood of %llu hellos: honest connect took %lld ms; %llu retries, %llu invalid tokens\n",
                (unsigned long long)floodSent.load(), (long long)(took / 1000),
                (unsigned long long)stats.retriesSent, (unsigned long long)stats.invalidTokens);
    client->close();
    accepted->close();
}

}  // namespace
