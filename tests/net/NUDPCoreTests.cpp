// The reliable UDP core on a virtual clock: two cores wired back to back through in-memory links
// (VirtualLink.h) with delay, a bottleneck, seeded loss and reordering. Congestion control, loss
// recovery, probes, pacing, keep-alive and time-outs run through seconds of virtual time in
// milliseconds of CPU; nothing here waits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "VirtualLink.h"
#include "net/NUDPConnection.h"

namespace {

std::vector<uint8_t> pattern(uint64_t seed, size_t length) {
    std::mt19937_64 random(seed);
    std::vector<uint8_t> bytes(length);
    for (auto& byte : bytes) byte = uint8_t(random());
    return bytes;
}

// An application on both ends: the client writes `data` on channel 0 as fast as the connection
// takes it, the server reads everything that arrives.
struct Transfer {
    Transfer(VirtualNetwork& net, size_t length) : network(net), data(pattern(length, length)) {
        net.onStep = [this] { step(); };
    }
    void step() {
        while (written < data.size()) {
            uint64_t count = 0;
            if (network.clientConnection->writeChannel(0, data.data() + written, data.size() - written, &count) !=
                    NResultOK ||
                count == 0)
                break;
            written += size_t(count);
        }
        uint8_t buffer[65536];
        for (;;) {
            uint64_t count = 0;
            if (network.serverConnection->readChannel(0, buffer, sizeof(buffer), &count) != NResultOK || count == 0)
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
    Transfer transfer(network, 8 << 20);
    ASSERT_TRUE(transfer.run());
    const NUDPStatistics statistics = network.client.statistics();
    EXPECT_EQ(statistics.lostPackets, 0u);
    EXPECT_EQ(statistics.congestionEvents, 0u);
    EXPECT_EQ(statistics.probes, 0u);
    // A 10 ms round trip and a 50 MB/s bottleneck: most of it once slow start is through.
    EXPECT_GT(transfer.goodput, 25.0 * kMegabyte);
}

struct LossCase {
    const char* name;
    double loss;
    double minimumShare;  // of the bottleneck rate
};

class NUDPCoreLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(NUDPCoreLoss, RandomLossIsRecoveredAndKeepsThroughput) {
    const LossCase& c = GetParam();
    VirtualNetwork network(path(5000, 20 * kMegabyte, 0, c.loss), path(5000, 0, 0, c.loss), 7);
    ASSERT_TRUE(network.connect());
    Transfer transfer(network, 4 << 20);
    ASSERT_TRUE(transfer.run());
    const NUDPStatistics statistics = network.client.statistics();
    EXPECT_GT(statistics.lostPackets, 0u);
    EXPECT_GE(statistics.lostPackets, network.up().dropped() / 2);
    // Nothing is reordered on this path: no loss was spurious.
    EXPECT_EQ(statistics.spuriousLosses, statistics.probes);
    EXPECT_GT(transfer.goodput, c.minimumShare * 20 * kMegabyte)
        << transfer.goodput << " lost " << statistics.lostPackets << " events " << statistics.congestionEvents
        << " probes " << statistics.probes << " rto " << statistics.retransmissionTimeouts << " spurious "
        << statistics.spuriousLosses << " dropped " << network.up().dropped() << "/" << network.down().dropped()
        << " window " << network.clientConnection->congestionWindow();
}

INSTANTIATE_TEST_SUITE_P(Rates, NUDPCoreLoss,
                         ::testing::Values(LossCase{"OnePercent", 0.01, 0.3}, LossCase{"FivePercent", 0.05, 0.05}),
                         [](const ::testing::TestParamInfo<LossCase>& paramInfo) { return std::string(paramInfo.param.name); });
