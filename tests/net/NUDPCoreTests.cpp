// The reliable UDP core on a virtual clock: two cores wired back to back through in-memory links
// (VirtualLink.h) with delay, a bottleneck, seeded loss and reordering. Congestion control, loss
// recovery, probes, pacing, keep-alive and time-outs run through seconds of virtual time in
// milliseconds of CPU; nothing here waits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "VirtualLink.h"
#include "net/NUDPConnection.h"
#include "net/NetTestSupport.h"

namespace {

// An application on both ends: the client writes `data` on channel 0 as fast as the connection
// takes it, the server reads everything that arrives.
struct Transfer {
    Transfer(VirtualNetwork& net, size_t length) : network(net), data(pattern(length, length)) {
        net.onStep = [this] { step(); };
    }
    void step() {
        while (written < data.size()) {
            uint64_t count = 0;
            if (network.clientConnection->writeChannel(0, data.data() + written, data.size() - written,
                                                       &count) != NResultOK ||
                count == 0)
                break;
            written += size_t(count);
        }
        uint8_t buffer[65536];
        for (;;) {
            uint64_t count = 0;
            if (network.serverConnection->readChannel(0, buffer, sizeof(buffer), &count) != NResultOK ||
                count == 0)
                break;
            received.insert(received.end(), buffer, buffer + count);
        }
    }
    bool done() const { return received.size() == data.size(); }
    // Runs until everything arrived (false after `limit` of virtual time); the goodput in bytes per
    // virtual second.
    bool run(int64_t limit = 120000000) {
        const int64_t start = network.now;
        const bool finished = network.runUntil([this] { return done(); }, limit);
        goodput = double(received.size()) * 1.0e6 / double(network.now - start);
        return finished && received == data;
    }
    VirtualNetwork& network;
    std::vector<uint8_t> data;
    size_t written = 0;
    std::vector<uint8_t> received;
    double goodput = 0;
};

LinkProfile path(int64_t delay, uint64_t rate = 0, uint64_t queue = 0, double loss = 0) {
    LinkProfile profile;
    profile.delay = delay;
    profile.rate = rate;
    profile.queue = queue;
    profile.loss = loss;
    return profile;
}

constexpr uint64_t kMegabyte = 1000000;

}  // namespace

// ---- bulk transfers ----

TEST(NUDPCore, CleanPathDeliversEverythingWithoutDeclaringALoss) {
    VirtualNetwork network(path(5000, 50 * kMegabyte), path(5000));
    ASSERT_TRUE(network.connect());
    Transfer transfer(network, 1 << 20);
    ASSERT_TRUE(transfer.run());
    const NUDPStatistics statistics = network.client.statistics();
    EXPECT_EQ(statistics.lostPackets, 0u);
    EXPECT_EQ(statistics.congestionEvents, 0u);
    EXPECT_EQ(statistics.probes, 0u);
    // A 10 ms round trip and a 50 MB/s bottleneck: slow start takes a few round trips of 1 MiB.
    EXPECT_GT(transfer.goodput, 5.0 * kMegabyte);
    // The core never wakes the engine for nothing.
    EXPECT_LT(network.idleSteps, 50u);
}

struct RandomLossCase {
    const char* name;
    double loss;
    double minimumShare;  // of the bottleneck rate
};

class NUDPCoreLoss : public ::testing::TestWithParam<RandomLossCase> {};

TEST_P(NUDPCoreLoss, RandomLossIsRecoveredAndKeepsThroughput) {
    const RandomLossCase& c = GetParam();
    VirtualNetwork network(path(5000, 20 * kMegabyte, 0, c.loss), path(5000, 0, 0, c.loss), 7);
    ASSERT_TRUE(network.connect());
    Transfer transfer(network, 1 << 20);
    ASSERT_TRUE(transfer.run());
    const NUDPStatistics statistics = network.client.statistics();
    EXPECT_GT(statistics.lostPackets, 0u);
    EXPECT_GE(statistics.lostPackets, network.up().dropped() / 2);
    // Nothing is reordered on this path: only a probe whose acknowledgement was lost can be spurious.
    EXPECT_LE(statistics.spuriousLosses, statistics.probes);
    EXPECT_GT(transfer.goodput, c.minimumShare * 20 * kMegabyte)
        << transfer.goodput << " lost " << statistics.lostPackets << " events " << statistics.congestionEvents
        << " probes " << statistics.probes << " window " << network.clientConnection->congestionWindow();
}

// The shares are far below what the runs reach; they catch a transport that stalls.
INSTANTIATE_TEST_SUITE_P(Rates, NUDPCoreLoss,
                         ::testing::Values(RandomLossCase{"OnePercent", 0.01, 0.2},
                                           RandomLossCase{"FivePercent", 0.05, 0.02}),
                         [](const ::testing::TestParamInfo<RandomLossCase>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

TEST(NUDPCore, ReorderingIsLearnedAndCostsNoWindow) {
    // One datagram in ten arrives 4 ms late on a 10 ms round trip; nothing is lost.
    LinkProfile up = path(5000, 20 * kMegabyte);
    up.reorder = 0.1;
    up.holdBack = 4000;
    VirtualNetwork network(up, path(5000), 3);
    ASSERT_TRUE(network.connect());
    Transfer transfer(network, 1 << 20);
    ASSERT_TRUE(transfer.run());
    const NUDPStatistics statistics = network.client.statistics();
    ASSERT_GT(network.up().heldBack(), 50u);
    // Every loss declared was only late, and the thresholds widened so that few were.
    EXPECT_EQ(statistics.spuriousLosses, statistics.lostPackets);
    EXPECT_LT(statistics.lostPackets, network.up().heldBack() / 4);
    EXPECT_GT(network.clientConnection->packetThreshold(), nudp::LossDetector::kPacketThreshold);
    // Events that a late packet started were taken back.
    EXPECT_LE(statistics.congestionEvents, statistics.congestionUndone + 1);
}

TEST(NUDPCore, DropTailBottleneckIsFilledWithoutRunaway) {
    // 10 MB/s with 20 ms of round trip and a 30 kB queue: slow start overshoots and loses a burst.
    VirtualNetwork network(path(10000, 10 * kMegabyte, 30000), path(10000), 5);
    ASSERT_TRUE(network.connect());
    Transfer transfer(network, 3 << 19);
    ASSERT_TRUE(transfer.run());
    const NUDPStatistics statistics = network.client.statistics();
    EXPECT_GT(network.up().dropped(), 0u);
    EXPECT_GT(statistics.congestionEvents, 0u);
    EXPECT_GT(transfer.goodput, 0.5 * 10 * kMegabyte) << transfer.goodput;
    // The window stays near what the path holds (200 kB in flight, 30 kB queued).
    EXPECT_LT(network.clientConnection->congestionWindow(), 4 * 230000u);
    // The overshoot of slow start loses at most what the path holds (230 kB, 192 packets), once.
    EXPECT_LT(network.up().dropped(), 230000u / nudp::kBaseDatagram);
}

// A long path: 50 ms round trip, 12.5 MB/s, a drop-tail queue of one round trip (625 kB).
constexpr int64_t kLongPathDelay = 25000;
constexpr uint64_t kLongPathRate = 12500000;
constexpr uint64_t kLongPathQueue = 625000;

TEST(NUDPCore, SlowStartFillsALongPathWithoutOverrunningItsQueue) {
    // The round trip grows once the window passes what the path carries; slow start stops there, not
    // a doubling later with the queue overrun by hundreds of packets.
    VirtualNetwork network(path(kLongPathDelay, kLongPathRate, kLongPathQueue), path(kLongPathDelay), 19);
    ASSERT_TRUE(network.connect());
    Transfer transfer(network, 4 << 20);
    ASSERT_TRUE(transfer.run());
    EXPECT_EQ(network.up().dropped(), 0u);
    EXPECT_EQ(network.client.statistics().lostPackets, 0u);
    // Path and queue hold 1.25 MB: the window stopped short of that, above what the path alone holds.
    EXPECT_LT(network.clientConnection->congestionWindow(), 2 * kLongPathQueue);
    EXPECT_GT(network.clientConnection->congestionWindow(), kLongPathQueue);
    EXPECT_GT(transfer.goodput, 0.4 * double(kLongPathRate)) << transfer.goodput;
}

TEST(NUDPCore, ScatteredLossDoesNotHoldALongPathBack) {
    // One datagram in a hundred lost both ways. The first loss comes while the window is a fraction of
    // the path; ending slow start there left the cubic seconds of climbing.
    VirtualNetwork network(path(kLongPathDelay, kLongPathRate, kLongPathQueue, 0.01),
                           path(kLongPathDelay, 0, 0, 0.01), 1);
    ASSERT_TRUE(network.connect());
    Transfer transfer(network, 4 << 20);
    ASSERT_TRUE(transfer.run());
    const NUDPStatistics statistics = network.client.statistics();
    EXPECT_GT(statistics.lostPackets, 0u);
    EXPECT_GT(transfer.goodput, 0.3 * double(kLongPathRate))
        << transfer.goodput << " events " << statistics.congestionEvents << " window "
        << network.clientConnection->congestionWindow();
}

struct LongLossyCase {
    const char* name;
    uint64_t seed;
};

class NUDPCoreLongLossy : public ::testing::TestWithParam<LongLossyCase> {};

TEST_P(NUDPCoreLongLossy, ScatteredLossKeepsALongPathNearlyFull) {
    // 16 MiB over the long path with one datagram in a hundred lost both ways. With no queue behind
    // them the losses are noise: the window reaches the path and stays there. Taking each for
    // congestion (7/10 of the window, then seconds of cubic climb) held it to half the link.
    VirtualNetwork network(path(kLongPathDelay, kLongPathRate, kLongPathQueue, 0.01),
                           path(kLongPathDelay, 0, 0, 0.01), GetParam().seed);
    ASSERT_TRUE(network.connect());
    Transfer transfer(network, 16 << 20);
    ASSERT_TRUE(transfer.run());
    const NUDPStatistics statistics = network.client.statistics();
    EXPECT_GT(network.up().dropped(), 100u);
    EXPECT_GT(transfer.goodput, 0.75 * double(kLongPathRate))
        << transfer.goodput << " events " << statistics.congestionEvents << " lost " << statistics.lostPackets
        << " window " << network.clientConnection->congestionWindow();
}

INSTANTIATE_TEST_SUITE_P(Seeds, NUDPCoreLongLossy,
                         ::testing::Values(LongLossyCase{"Seed1", 1}, LongLossyCase{"Seed3", 3},
                                           LongLossyCase{"Seed4", 4}),
                         [](const ::testing::TestParamInfo<LongLossyCase>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

namespace {

// A bulk sender on one connection of a pair: writes as fast as it is taken, counts what arrives.
struct BulkFlow {
    NRef<NUDPConnection> sender;
    NRef<NUDPConnection> receiver;
    std::vector<uint8_t> chunk = std::vector<uint8_t>(65536, 0x5a);
    uint64_t received = 0;
    void step() {
        for (;;) {
            uint64_t count = 0;
            if (sender->writeChannel(0, chunk.data(), chunk.size(), &count) != NResultOK || count == 0) break;
        }
        uint8_t buffer[65536];
        for (;;) {
            uint64_t count = 0;
            if (receiver->readChannel(0, buffer, sizeof(buffer), &count) != NResultOK || count == 0) break;
            received += count;
        }
    }
};

// One more client connection through the network's links (after connect()).
bool connectAnother(VirtualNetwork& network, BulkFlow& flow) {
    NResult result = NResultFail;
    flow.sender = network.client.connect(network.serverEndpoint.get(), &result);
    if (!flow.sender) return false;
    if (!network.runUntil([&] { return network.server.hasAccepted(network.owner.get()); }, 10000000))
        return false;
    flow.receiver = network.server.takeAccepted(network.owner.get());
    return flow.receiver && flow.sender->state() == NUDPConnection::kEstablished;
}

}  // namespace

struct SharedCase {
    const char* name;
    double loss;  // random, each way, besides the queue's drops
};

class NUDPCoreShared : public ::testing::TestWithParam<SharedCase> {};

TEST_P(NUDPCoreShared, TwoTransfersShareOneBottleneck) {
    // 1 MB/s, 20 ms round trip, a queue of half the path (10 kB). The first transfer has the link to
    // itself for 4 s; a second joins and both run 30 s more. Both see the full queue and back off at
    // its losses, so the newcomer gets its share, and the queue's drops stay those of a full queue,
    // not a runaway. (The rate only sets how many datagrams the simulation moves.)
    constexpr uint64_t kRate = kMegabyte;
    const double loss = GetParam().loss;
    VirtualNetwork network(path(10000, kRate, 10000, loss), path(10000, 0, 0, loss), 23);
    ASSERT_TRUE(network.connect());
    BulkFlow first{network.clientConnection, network.serverConnection};
    BulkFlow second;
    network.onStep = [&] {
        first.step();
        if (second.receiver) second.step();
    };
    network.runFor(4000000);
    ASSERT_GT(first.received, 3 * (kRate / 5) * 4);  // it had filled most of the link
    ASSERT_TRUE(connectAnother(network, second));
    network.runFor(15000000);
    // The last 15 s: each gets at least a third of the link, together nearly all of it.
    const uint64_t firstBefore = first.received;
    const uint64_t secondBefore = second.received;
    const uint64_t sentBefore = network.up().sent();
    const uint64_t droppedBefore = network.up().dropped();
    network.runFor(15000000);
    const double firstRate = double(first.received - firstBefore) / 15.0;
    const double secondRate = double(second.received - secondBefore) / 15.0;
    EXPECT_GT(firstRate, double(kRate) / 3) << firstRate << " against " << secondRate;
    EXPECT_GT(secondRate, double(kRate) / 3) << secondRate << " against " << firstRate;
    EXPECT_GT(firstRate + secondRate, 0.85 * double(kRate));
    const double dropShare =
        double(network.up().dropped() - droppedBefore) / double(network.up().sent() - sentBefore);
    EXPECT_LT(dropShare, loss + 0.02) << "dropped " << (network.up().dropped() - droppedBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, NUDPCoreShared,
                         ::testing::Values(SharedCase{"NoRandomLoss", 0}, SharedCase{"OnePercentLoss", 0.01}),
                         [](const ::testing::TestParamInfo<SharedCase>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

TEST(NUDPCore, AQueueTooShortToSeeBoundsTheLossAtTheTolerance) {
    // Two datagrams of queue at 10 MB/s: 0.24 ms, below what counts as a queue, so the overflow shows
    // only as loss. The loss share bounds it: the sender backs off once more than 2 % is lost, and
    // the pacer's bursts past the rate keep it a few percent (about 5 % here; it was 4.5 % at a
    // third of the goodput when every loss past the tolerance took 7/10 of the window).
    VirtualNetwork network(path(10000, 10 * kMegabyte, 2500), path(10000), 29);
    ASSERT_TRUE(network.connect());
    Transfer transfer(network, 8 << 20);
    ASSERT_TRUE(transfer.run());
    const double dropShare = double(network.up().dropped()) / double(network.up().sent());
    EXPECT_LT(dropShare, 0.07) << network.up().dropped() << " of " << network.up().sent();
    EXPECT_GT(network.client.statistics().congestionEvents, 0u);
    EXPECT_GT(transfer.goodput, 0.15 * 10 * kMegabyte) << transfer.goodput;
}

TEST(NUDPCore, PacingSpreadsTheWindow) {
    VirtualNetwork network(path(10000, 20 * kMegabyte), path(10000), 9);
    ASSERT_TRUE(network.connect());
    const int64_t paced = network.now + 100000;  // after the first round trips gave a sample
    Transfer transfer(network, 1 << 19);
    ASSERT_TRUE(transfer.run());
    uint64_t largestBurst = 0;
    for (const auto& entry : network.clientSends)
        if (entry.first > paced) largestBurst = std::max(largestBurst, entry.second);
    // A burst and the acknowledgement or ping riding beside it, never a window at once.
    EXPECT_LE(largestBurst, nudp::Pacer::kBurstPackets + 2);
    EXPECT_GT(network.clientSends.size(), 250u);
}

// ---- recovery at the tail ----

namespace {

// True for a plain data packet whose stream frame ends at `end` on channel 0.
bool carriesEnd(const std::vector<uint8_t>& datagram, uint64_t end) {
    nudp::Header header;
    if (!nudp::getHeader(datagram.data(), datagram.size(), &header) || header.type != nudp::kPacketData ||
        header.flags != 0)
        return false;
    std::vector<nudp::Frame> frames;
    if (!nudp::parseFrames(datagram.data() + nudp::kHeaderSize, datagram.size() - nudp::kHeaderSize, &frames))
        return false;
    for (const nudp::Frame& frame : frames)
        if (frame.type == nudp::kFrameStream && frame.offset + frame.length == end) return true;
    return false;
}

}  // namespace

TEST(NUDPCore, ALostLastPacketIsRecoveredByAProbe) {
    VirtualNetwork network(path(5000), path(5000), 11);
    ASSERT_TRUE(network.connect());
    const size_t length = 50000;
    // The first packet with the last bytes is lost: nothing follows it to reveal the gap.
    bool droppedOnce = false;
    LinkProfile up = path(5000);
    up.filter = [&](std::vector<uint8_t>& datagram) {
        if (droppedOnce || !carriesEnd(datagram, length)) return true;
        droppedOnce = true;
        return false;
    };
    network.setUp(up);
    Transfer transfer(network, length);
    ASSERT_TRUE(transfer.run(5000000));
    EXPECT_TRUE(droppedOnce);
    const NUDPStatistics statistics = network.client.statistics();
    EXPECT_GE(statistics.probes, 1u);
    EXPECT_EQ(statistics.retransmissionTimeouts, 0u);
}

// ---- the datagram size ----

namespace {

// A path that carries datagrams of at most `carried` bytes each way (dropping larger ones, as a link
// of that MTU does), noting the largest datagram each side sent.
struct SizeLimit {
    size_t carried;
    size_t largestUp = 0;
    size_t largestDown = 0;
    LinkProfile profile(bool up) {
        LinkProfile link = path(5000);
        link.filter = [this, up](std::vector<uint8_t>& datagram) {
            size_t& largest = up ? largestUp : largestDown;
            largest = std::max(largest, datagram.size());
            return datagram.size() <= carried;
        };
        return link;
    }
};

// Connects with the client offering the largest datagrams and the server `serverAccepts`.
bool connectOffering(VirtualNetwork& network, size_t serverAccepts = nudp::kLargestDatagram) {
    network.client.setAcceptedDatagram(nudp::kLargestDatagram);
    network.server.setAcceptedDatagram(serverAccepts);
    return network.connect();
}

}  // namespace

struct SizeCase {
    const char* name;
    size_t carried;        // by the path
    size_t serverAccepts;  // the client accepts the largest size
    size_t expectedUp;     // the client's size at the end
    size_t expectedDown;   // the server's
    uint64_t probesLost;   // of the client's
};

class NUDPCoreSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NUDPCoreSize, PacketsGrowToWhatThePathAndThePeerTake) {
    const SizeCase& c = GetParam();
    SizeLimit limit{c.carried};
    VirtualNetwork network(limit.profile(true), limit.profile(false), 5);
    ASSERT_TRUE(connectOffering(network, c.serverAccepts));
    Transfer transfer(network, 4 << 20);
    ASSERT_TRUE(transfer.run());
    EXPECT_EQ(network.clientConnection->datagramSize(), c.expectedUp);
    EXPECT_EQ(network.serverConnection->datagramSize(), c.expectedDown);
    // Nothing larger than the peer takes ever goes, probes included.
    EXPECT_LE(limit.largestUp, c.serverAccepts);
    EXPECT_LE(limit.largestDown, nudp::kLargestDatagram);
    // A probe the path drops is no sign of congestion and costs no data.
    const NUDPStatistics statistics = network.client.statistics();
    EXPECT_EQ(statistics.sizeProbesLost, c.probesLost);
    EXPECT_EQ(statistics.lostPackets, 0u);
    EXPECT_EQ(statistics.congestionEvents, 0u);
    EXPECT_EQ(statistics.retransmissionTimeouts, 0u);
    EXPECT_EQ(statistics.sizeFallbacks, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NUDPCoreSize,
    ::testing::Values(SizeCase{"BaseOnly", 1300, nudp::kLargestDatagram, nudp::kBaseDatagram,
                               nudp::kBaseDatagram, 3},
                      SizeCase{"Ethernet", 1500, nudp::kLargestDatagram, 1452, 1452, 3},
                      SizeCase{"Jumbo", 9000, nudp::kLargestDatagram, 8952, 8952, 3},
                      SizeCase{"Loopback", 65535, nudp::kLargestDatagram, nudp::kLargestDatagram,
                               nudp::kLargestDatagram, 0},
                      SizeCase{"PeerTakesTheBaseSize", 65535, nudp::kBaseDatagram, nudp::kBaseDatagram,
                               nudp::kLargestDatagram, 0},
                      SizeCase{"PeerTakesSomewhatMore", 65535, 2048, 1452, nudp::kLargestDatagram, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& paramInfo) { return std::string(paramInfo.param.name); });

TEST(NUDPCore, APathThatStopsCarryingLargePacketsSendsTheConnectionBackToTheBaseSize) {
    SizeLimit limit{65535};
    VirtualNetwork network(limit.profile(true), limit.profile(false), 9);
    ASSERT_TRUE(connectOffering(network));
    Transfer transfer(network, 8 << 20);
    // A route change in the middle of the transfer: from then on only the base size gets through.
    ASSERT_TRUE(network.runUntil([&] { return transfer.received.size() > (2u << 20); }, 60000000));
    EXPECT_EQ(network.clientConnection->datagramSize(), nudp::kLargestDatagram);
    limit.carried = 1300;
    ASSERT_TRUE(transfer.run());
    EXPECT_EQ(network.clientConnection->datagramSize(), nudp::kBaseDatagram);
    const NUDPStatistics statistics = network.client.statistics();
    EXPECT_EQ(statistics.sizeFallbacks, 1u);
    // The search started again after the fall back, and gave up on the first step.
    EXPECT_EQ(statistics.sizeProbesLost, 3u);
}

TEST(NUDPCore, AStoppedSearchStartsAgainAMinuteLaterAndFindsWhatThePathCarriesThen) {
    SizeLimit limit{1300};
    VirtualNetwork network(limit.profile(true), limit.profile(false), 13);
    ASSERT_TRUE(connectOffering(network));
    // The idle connection's search stops at the base size after three lost probes of 1452 bytes.
    ASSERT_TRUE(network.runUntil([&] { return network.client.statistics().sizeProbesLost == 3; }, 10000000));
    const int64_t stopped = network.now;
    EXPECT_EQ(network.clientConnection->datagramSize(), nudp::kBaseDatagram);
    // The path carries 1500 bytes from now on (an outage that took the probes is over): nothing is
    // tried for a minute, then the search finds it.
    limit.carried = 1500;
    const uint64_t probes = network.client.statistics().sizeProbes;
    network.runFor(50000000);
    EXPECT_EQ(network.client.statistics().sizeProbes, probes);
    ASSERT_TRUE(
        network.runUntil([&] { return network.clientConnection->datagramSize() == 1452u; }, 20000000));
    EXPECT_GE(network.now - stopped, 60000000);
    // The next step fails three times and the search stops again, no sooner than a minute later.
    ASSERT_TRUE(network.runUntil([&] { return network.client.statistics().sizeProbesLost == 6; }, 10000000));
    const uint64_t after = network.client.statistics().sizeProbes;
    network.runFor(50000000);
    EXPECT_EQ(network.client.statistics().sizeProbes, after);
    EXPECT_EQ(network.clientConnection->state(), NUDPConnection::kEstablished);
}

// ---- keep-alive, time-outs, handshake and close ----

TEST(NUDPCore, AnIdleConnectionStaysUpOnKeepAlives) {
    VirtualNetwork network(path(5000), path(5000));
    ASSERT_TRUE(network.connect());
    const uint64_t before = network.client.statistics().datagramsSent;
    network.runFor(30000000);  // twice the idle time-out
    EXPECT_EQ(network.clientConnection->state(), NUDPConnection::kEstablished);
    EXPECT_EQ(network.serverConnection->state(), NUDPConnection::kEstablished);
    // A ping about every second from each side and the acknowledgements: no chatter.
    const uint64_t sent = network.up().sent() - before;
    EXPECT_GE(sent, 25u);
    EXPECT_LE(sent, 100u);
    EXPECT_LT(network.idleSteps, 100u);
}

TEST(NUDPCore, ASilentPeerTimesOut) {
    VirtualNetwork network(path(5000), path(5000));
    ASSERT_TRUE(network.connect());
    LinkProfile cut = path(5000, 0, 0, 1.0);
    network.setUp(cut);
    network.setDown(cut);
    const int64_t start = network.now;
    ASSERT_TRUE(network.runUntil([&] { return network.clientConnection->state() == NUDPConnection::kDone; },
                                 60000000));
    EXPECT_EQ(network.clientConnection->result(), NResultTimeout);
    EXPECT_GE(network.now - start, 15000000);
    EXPECT_LT(network.now - start, 17000000);
}

TEST(NUDPCore, HandshakeSurvivesLostHellosAndProvesTheAddress) {
    int hellosDropped = 0;
    LinkProfile up = path(5000);
    up.filter = [&](std::vector<uint8_t>& datagram) {
        if (datagram.size() > 1 && datagram[1] == nudp::kPacketHello && hellosDropped < 2) {
            ++hellosDropped;
            return false;
        }
        return true;
    };
    VirtualNetwork network(up, path(5000));
    const int64_t start = network.now;
    ASSERT_TRUE(network.connect());
    EXPECT_EQ(hellosDropped, 2);
    EXPECT_GE(network.server.statistics().retriesSent, 1u);
    // Two repetitions: 250 ms, then 500 ms more.
    EXPECT_GE(network.now - start, 750000);
}

TEST(NUDPCore, BothSidesKnowTheRoundTripFromTheHandshake) {
    // 10 ms round trip; the server sends nothing that asks for an acknowledgement, so without the
    // handshake's sample its time-outs would start from a quarter of a second.
    VirtualNetwork network(path(5000), path(5000));
    ASSERT_TRUE(network.connect());
    for (NUDPConnection* connection : {network.clientConnection.get(), network.serverConnection.get()}) {
        const int64_t rtt = connection->rateInfo().roundTripTime;
        EXPECT_GE(rtt, 10000);
        EXPECT_LT(rtt, 12000);
    }
}

TEST(NUDPCore, ConnectWithoutAListenerIsRefused) {
    VirtualNetwork network(path(5000), path(5000));
    NResult result = NResultFail;
    NRef<NUDPConnection> connection = network.client.connect(network.serverEndpoint.get(), &result);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(network.runUntil([&] { return connection->state() == NUDPConnection::kDone; }, 5000000));
    EXPECT_EQ(connection->result(), NResultSocketConnectionRefused);
}

TEST(NUDPCore, CloseDeliversEverythingThenTheEnd) {
    VirtualNetwork network(path(5000, 0, 0, 0.02), path(5000, 0, 0, 0.02), 13);
    ASSERT_TRUE(network.connect());
    Transfer transfer(network, 300000);
    ASSERT_TRUE(network.runUntil([&] { return transfer.written == transfer.data.size(); }, 10000000));
    network.clientConnection->close();
    ASSERT_TRUE(transfer.run(20000000));
    uint8_t byte;
    uint64_t count = 0;
    ASSERT_TRUE(network.runUntil(
        [&] { return network.serverConnection->readChannel(0, &byte, 1, &count) == NResultEOF; }, 20000000));
    ASSERT_TRUE(network.runUntil([&] { return network.clientConnection->state() == NUDPConnection::kDone; },
                                 20000000));
    EXPECT_EQ(network.clientConnection->result(), NResultOK);
}

TEST(NUDPCore, AFinishedSideStillAcknowledgesARepeatedClose) {
    // The server's acknowledgement of the client's close is lost, and the server is done at once: it
    // must still answer the repeated close, or the client waits out its whole close time.
    VirtualNetwork network(path(5000), path(5000));
    ASSERT_TRUE(network.connect());
    bool armed = false;
    int dropped = 0;
    LinkProfile down = path(5000);
    down.filter = [&](std::vector<uint8_t>&) {
        if (!armed || dropped > 0) return true;
        ++dropped;
        return false;
    };
    network.setDown(down);
    network.clientConnection->close();
    armed = true;
    uint8_t byte;
    uint64_t count = 0;
    ASSERT_TRUE(network.runUntil(
        [&] { return network.serverConnection->readChannel(0, &byte, 1, &count) == NResultEOF; }, 5000000));
    network.serverConnection->close();
    const int64_t start = network.now;
    ASSERT_TRUE(network.runUntil([&] { return network.clientConnection->state() == NUDPConnection::kDone; },
                                 20000000));
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(network.clientConnection->result(), NResultOK);
    EXPECT_LT(network.now - start, 1000000);
    // Both cores let go of their connections soon after.
    EXPECT_TRUE(network.runUntil([&] { return network.client.idle() && network.server.idle(); }, 5000000));
}

// ---- bad input ----

TEST(NUDPCore, DamagedAndMadeUpDatagramsAreDroppedAndCounted) {
    VirtualNetwork network(path(5000), path(5000));
    ASSERT_TRUE(network.connect());
    // A real data packet toward the server, captured, then spoilt in every way at once.
    std::vector<uint8_t> captured;
    LinkProfile up = path(5000);
    up.filter = [&](std::vector<uint8_t>& datagram) {
        if (captured.empty() && datagram.size() > 100 && datagram[1] == nudp::kPacketData)
            captured = datagram;
        return true;
    };
    network.setUp(up);
    Transfer transfer(network, 20000);
    ASSERT_TRUE(transfer.run());
    ASSERT_FALSE(captured.empty());
    std::mt19937_64 random(17);
    const NUDPStatistics before = network.server.statistics();
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bad = captured;
        if (i % 3 == 0) bad.resize(random() % bad.size());
        for (int flips = 0; flips < 1 + i % 5 && !bad.empty(); ++flips)
            bad[random() % bad.size()] ^= uint8_t(1 + random() % 255);
        if (i % 7 == 0) bad.assign(random() % 1300, uint8_t(random()));
        NLockGuard guard(network.lock);
        network.server.input(bad.data(), bad.size(), network.clientAddress, network.now);
    }
    const NUDPStatistics after = network.server.statistics();
    EXPECT_GT(after.refusedPackets + after.duplicatePackets + after.foreignDatagrams,
              before.refusedPackets + before.duplicatePackets + before.foreignDatagrams);
    // Nothing crashed, and the connection is still there (plain packets carry no proof of origin,
    // so what the damaged copies wrote into the stream is not checked; sealed ones are tested end
    // to end).
    EXPECT_NE(network.serverConnection->state(), NUDPConnection::kConnecting);
}
