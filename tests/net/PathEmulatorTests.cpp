// The emulated network path of the transport benchmarks (tests/netpath/): its link model on its own,
// and real sockets across two namespaces of the test's own. The path tests need root and
// /dev/net/tun and are skipped, saying why, without them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "net/NSocketNUDP.h"
#include "netpath/PathEmulator.h"
#include "support/Waiting.h"

namespace {

using netpath::LinkProfile;
using netpath::PathEmulator;
using netpath::PathLink;
using netpath::PathProfile;

// ---- the link model ----

struct Arrival {
    int64_t at;
    uint64_t bytes;
    PathLink::Fate fate;
    int64_t deliverAt;
};

struct LinkCase {
    const char* name;
    LinkProfile profile;
    std::vector<Arrival> arrivals;
};

constexpr uint64_t kOneBytePerMicrosecond = 8000000;  // bits per second

const LinkCase kLinkCases[] = {
    {"DelayOnly", {500, 0, 0, 0}, {{0, 1000, PathLink::kDeliver, 500}, {10, 1500, PathLink::kDeliver, 510}}},
    {"RateQueuesBackToBack",
     {500, 0, kOneBytePerMicrosecond, 0},
     {{0, 1000, PathLink::kDeliver, 1500},
      {0, 1000, PathLink::kDeliver, 2500},
      {100, 500, PathLink::kDeliver, 3000}}},
    {"IdleLinkStartsAfresh",
     {0, 0, kOneBytePerMicrosecond, 0},
     {{0, 1000, PathLink::kDeliver, 1000}, {5000, 1000, PathLink::kDeliver, 6000}}},
    {"FullQueueDropsTheTail",
     {0, 0, kOneBytePerMicrosecond, 2500},
     {{0, 1000, PathLink::kDeliver, 1000},
      {0, 1000, PathLink::kDeliver, 2000},
      {0, 1000, PathLink::kDroppedQueueFull, 0},
      {1500, 1000, PathLink::kDeliver, 3000}}},
    {"CertainLoss",
     {0, 1.0, 0, 0},
     {{0, 100, PathLink::kDroppedAtRandom, 0}, {1, 100, PathLink::kDroppedAtRandom, 0}}},
};

void PrintTo(const LinkCase& test, std::ostream* out) {
    *out << test.name;
}

class PathLinkModel : public testing::TestWithParam<LinkCase> {};

TEST_P(PathLinkModel, DecidesFateAndTime) {
    PathLink link(GetParam().profile, 7);
    for (const Arrival& arrival : GetParam().arrivals) {
        SCOPED_TRACE(testing::Message() << "packet at " << arrival.at);
        PathLink::Decision decision = link.offer(arrival.at, arrival.bytes);
        EXPECT_EQ(decision.fate, arrival.fate);
        if (arrival.fate == PathLink::kDeliver) {
            EXPECT_EQ(decision.deliverAt, arrival.deliverAt);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PathLinkModel, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

std::vector<bool> dropsOf(uint64_t seed, double loss, int packets) {
    PathLink link(LinkProfile{0, loss, 0, 0}, seed);
    std::vector<bool> dropped;
    for (int i = 0; i < packets; ++i) dropped.push_back(link.offer(i, 1200).fate != PathLink::kDeliver);
    return dropped;
}

TEST(PathLinkModel, RandomLossFollowsTheSeedAndTheRate) {
    constexpr int kPackets = 20000;
    std::vector<bool> first = dropsOf(3, 0.05, kPackets);
    EXPECT_EQ(first, dropsOf(3, 0.05, kPackets));
    EXPECT_NE(first, dropsOf(4, 0.05, kPackets));
    long count = std::count(first.begin(), first.end(), true);
    // Seeded: the same count on every run; the bounds only say the rate is the one asked for.
    EXPECT_GT(count, kPackets * 4 / 100);
    EXPECT_LT(count, kPackets * 6 / 100);
    std::vector<bool> none = dropsOf(3, 0, kPackets);
    EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
}

// ---- sockets across the path ----

NRef<NSocketEndpoint> endpointOf(const char* address, int32_t port) {
    return NSocketEndpoint::endpointWithAddress(NSocketAddressPosix::addressWithUTF8String(address).get(),
                                                port);
}

std::unique_ptr<PathEmulator> makePath(const PathProfile& profile) {
    std::string error;
    std::unique_ptr<PathEmulator> path = PathEmulator::create(profile, &error);
    EXPECT_TRUE(path) << error;
    return path;
}

class PathEmulatorTest : public testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (!netpath::pathEmulationAvailable(&reason)) GTEST_SKIP() << "no emulated paths here: " << reason;
    }
};

// A TCP connection from side A to side B.
SocketPair connectAcross(const PathEmulator& path) {
    SocketPair pair;
    NRef<NSocket> listener = netpath::runInside(path.sideB(), [] {
        NRef<NSocket> socket = NSocket::tcpSocketBoundToEndpoint(endpointOf(netpath::kAddressB, 0).get());
        return socket && socket->listen(1) == NResultOK ? socket : NRef<NSocket>();
    });
    pair.client =
        netpath::runInside(path.sideA(), [] { return NSocket::tcpSocket(kNSocketAddressFamilyIPv4); });
    if (!listener || !pair.client) return SocketPair();
    EXPECT_EQ(pair.client->connect(listener->localEndpoint().get(), 20.0), NResultOK);
    pair.server = acceptWaiting(listener.get());
    return pair;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct TCPCase {
    const char* name;
    int64_t roundTripMicroseconds;
    uint64_t rateBitsPerSecond;
    uint64_t queueBytes;
    size_t bytes;
};

const TCPCase kTCPCases[] = {
    {"DelayOnly", 40000, 0, 0, 1 << 20},
    {"DelayAndBottleneck", 20000, 16000000, 64 * 1024, 2 << 20},
};

void PrintTo(const TCPCase& test, std::ostream* out) {
    *out << test.name;
}

class PathEmulatorTCP : public PathEmulatorTest, public testing::WithParamInterface<TCPCase> {};

// Every byte arrives unchanged, a ping-pong takes at least the round trip, and the bulk transfer no
// less than the bottleneck allows. Only lower bounds on time: a busy machine makes things slower.
TEST_P(PathEmulatorTCP, DeliversExactlyAndTakesTheRoundTrip) {
    const TCPCase& test = GetParam();
    std::unique_ptr<PathEmulator> path = makePath(
        PathProfile::symmetric(test.roundTripMicroseconds, 0, test.rateBitsPerSecond, test.queueBytes));
    ASSERT_TRUE(path);
    SocketPair pair = connectAcross(*path);
    ASSERT_TRUE(pair.client && pair.server);

    char ping = 'p';
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(writeAll(pair.client.get(), &ping, 1), NResultOK);
    ASSERT_EQ(readExactly(pair.server.get(), &ping, 1), NResultOK);
    ASSERT_EQ(writeAll(pair.server.get(), &ping, 1), NResultOK);
    ASSERT_EQ(readExactly(pair.client.get(), &ping, 1), NResultOK);
    EXPECT_GE(secondsSince(start), double(test.roundTripMicroseconds) / 1e6);

    std::vector<uint8_t> sent(test.bytes);
    std::mt19937_64 random(11);
    for (auto& byte : sent) byte = uint8_t(random());
    std::vector<uint8_t> received(test.bytes);
    start = std::chrono::steady_clock::now();
    std::thread writer([&] { EXPECT_EQ(writeAll(pair.client.get(), sent.data(), sent.size()), NResultOK); });
    EXPECT_EQ(readExactly(pair.server.get(), received.data(), received.size()), NResultOK);
    double elapsed = secondsSince(start);
    writer.join();
    EXPECT_TRUE(sent == received);
    if (test.rateBitsPerSecond != 0) {
        EXPECT_GE(elapsed, double(test.bytes) * 8 / double(test.rateBitsPerSecond));
    }
    EXPECT_EQ(path->counters(netpath::kAToB).droppedAtRandom, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathEmulatorTCP, testing::ValuesIn(kTCPCases),
                         [](const testing::TestParamInfo<TCPCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

NRef<NSocket> udpSocketInside(const netpath::NetNamespace& side) {
    return netpath::runInside(
        side, [&] { return NSocket::udpSocketBoundToEndpoint(endpointOf(side.address().c_str(), 0).get()); });
}

// With every packet from A to B lost, B hears nothing while A still hears B.
TEST_F(PathEmulatorTest, CertainLossOneWayDeliversNothingThatWay) {
    constexpr uint64_t kDatagrams = 20;
    PathProfile profile = PathProfile::symmetric(2000, 0);
    profile.aToB.loss = 1.0;
    std::unique_ptr<PathEmulator> path = makePath(profile);
    ASSERT_TRUE(path);
    NRef<NSocket> a = udpSocketInside(path->sideA());
    NRef<NSocket> b = udpSocketInside(path->sideB());
    ASSERT_TRUE(a && b);

    const char message[] = "across";
    for (uint64_t i = 0; i < kDatagrams; ++i)
        ASSERT_EQ(a->sendTo(message, sizeof message, 0, b->localEndpoint().get()), NResultOK);
    EXPECT_TRUE(waitUntil([&] { return path->counters(netpath::kAToB).droppedAtRandom >= kDatagrams; }));
    char buffer[64];
    uint64_t count = 0;
    NRef<NSocketEndpoint> sender;
    EXPECT_EQ(b->receiveFrom(buffer, sizeof buffer, &count, &sender), NResultSocketEmpty);
    EXPECT_EQ(path->counters(netpath::kAToB).forwarded, 0u);

    ASSERT_EQ(b->sendTo(message, sizeof message, 0, a->localEndpoint().get()), NResultOK);
    ASSERT_EQ(a->waitReadable(20.0), NResultOK);
    ASSERT_EQ(a->receiveFrom(buffer, sizeof buffer, &count, &sender), NResultOK);
    EXPECT_EQ(std::string(buffer, count), std::string(message, sizeof message));
}

// The reliable UDP transport across the path's devices (an MTU of 1500 bytes, as most of the
// Internet): its packets grow to what such a link carries and stop there. The larger sizes are
// refused by the device (never fragmented) and their probes are lost.
TEST_F(PathEmulatorTest, ReliableUDPPacketsGrowToWhatTheDevicesCarry) {
    std::unique_ptr<PathEmulator> path = makePath(PathProfile::symmetric(2000, 0));
    ASSERT_TRUE(path);
    NRef<NSocketNUDP> listener = netpath::runInside(path->sideB(), [] {
        NRef<NSocketNUDP> socket =
            NSocketNUDP::socketBoundToEndpoint(endpointOf(netpath::kAddressB, 0).get());
        return socket && socket->listen(1) == NResultOK ? socket : NRef<NSocketNUDP>();
    });
    NRef<NSocketNUDP> client = netpath::runInside(path->sideA(), [] {
        return NSocketNUDP::socketBoundToEndpoint(endpointOf(netpath::kAddressA, 0).get());
    });
    ASSERT_TRUE(listener && client);
    NResult connected = NResultFail;
    std::thread connecting([&] { connected = client->connect(listener->localEndpoint().get(), 20.0); });
    ASSERT_EQ(listener->waitReadable(20.0), NResultOK);
    NRef<NSocket> accepted;
    ASSERT_EQ(listener->accept(&accepted), NResultOK);
    connecting.join();
    ASSERT_EQ(connected, NResultOK);
    NRef<NSocketNUDP> server = ncast<NSocketNUDP>(accepted);
    ASSERT_TRUE(server);

    std::vector<uint8_t> sent(2 << 20);
    std::mt19937_64 random(5);
    for (auto& byte : sent) byte = uint8_t(random());
    std::vector<uint8_t> received(sent.size());
    std::thread writer([&] { EXPECT_EQ(writeAll(client.get(), sent.data(), sent.size()), NResultOK); });
    EXPECT_EQ(readExactly(server.get(), received.data(), received.size()), NResultOK);
    writer.join();
    EXPECT_TRUE(sent == received);
    EXPECT_TRUE(waitUntil([&] { return client->datagramSize() == 1452u; }));
    EXPECT_TRUE(waitUntil([&] { return server->datagramSize() == 1452u; }));
    // 8952 bytes, three times (a busy machine's forwarder may hold a smaller one past the loss rules
    // as well; that it cost no data and no congestion is held by the virtual-clock tests).
    EXPECT_GE(client->statistics().sizeProbesLost, 3u);
    client = server = listener = nullptr;
    accepted = nullptr;
    EXPECT_TRUE(waitUntil([] { return NUDP::runningEngines() == 0; }));
}

}  // namespace
