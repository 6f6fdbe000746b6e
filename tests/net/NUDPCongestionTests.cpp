// The reliable UDP transport's pure parts, fed by hand: the congestion controller's rules (CUBIC,
// recovery, undo, loss tolerance, slow-start exit), the pacer, the loss detector's thresholds and
// their widening after spurious losses, the round-trip estimator and the chunked byte queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "net/NUDPBuffers.h"
#include "net/NUDPCongestion.h"
#include "net/NUDPLoss.h"
#include "net/NUDPRtt.h"

using namespace nudp;

namespace {

constexpr uint64_t kPacket = CongestionController::kPacketSize;
constexpr int64_t kSecond = 1000000;
constexpr int64_t kRtt = 10000;

// Acknowledges `count` full packets numbered from `first`, all at `now`, the sender using its window.
void ackPackets(CongestionController& controller, uint64_t first, uint64_t count, int64_t now) {
    for (uint64_t n = first; n < first + count; ++n) controller.onAcked(n, kPacket, now, kRtt, true);
}

}  // namespace

// ---- congestion control ----

struct WindowStep {
    enum Kind { kAck, kAckIdle, kLoss, kPersistent, kSpurious } kind;
    uint64_t number;
    uint64_t nextNumber;  // for losses and persistent congestion
    uint64_t expectedWindow;
};

struct WindowCase {
    const char* name;
    std::vector<WindowStep> steps;
};

class CongestionRules : public ::testing::TestWithParam<WindowCase> {};

TEST_P(CongestionRules, WindowFollowsEachEvent) {
    CongestionController controller(0.0);
    int64_t now = kSecond;
    size_t index = 0;
    for (const WindowStep& step : GetParam().steps) {
        switch (step.kind) {
            case WindowStep::kAck:
                controller.onAcked(step.number, kPacket, now, kRtt, true);
                break;
            case WindowStep::kAckIdle:
                controller.onAcked(step.number, kPacket, now, kRtt, false);
                break;
            case WindowStep::kLoss:
                (void)controller.onLost(step.number, step.nextNumber, now);  // the window tells
                break;
            case WindowStep::kPersistent:
                controller.onPersistentCongestion(step.nextNumber);
                break;
            case WindowStep::kSpurious:
                (void)controller.onSpuriousLoss(step.number);  // the window tells
                break;
        }
        EXPECT_EQ(controller.window(), step.expectedWindow) << "step " << index;
        ++index;
        now += 1000;
    }
}

constexpr uint64_t kW0 = CongestionController::kInitialWindow;          // 12,000
constexpr uint64_t kAfterLoss = uint64_t(double(kW0 + kPacket) * 0.7);  // 9,240 from 13,200
constexpr uint64_t kMin = CongestionController::kMinWindow;

INSTANTIATE_TEST_SUITE_P(
    Table, CongestionRules,
    ::testing::Values(
        WindowCase{"SlowStartAddsEachAcknowledgedPacket",
                   {{WindowStep::kAck, 1, 0, kW0 + kPacket}, {WindowStep::kAck, 2, 0, kW0 + 2 * kPacket}}},
        WindowCase{"AnIdleSenderEarnsNothing", {{WindowStep::kAckIdle, 1, 0, kW0}}},
        WindowCase{"ALossShrinksToSevenTenths",
                   {{WindowStep::kAck, 1, 0, kW0 + kPacket}, {WindowStep::kLoss, 2, 20, kAfterLoss}}},
        WindowCase{"LossesOfTheSameFlightCountOnce",
                   {{WindowStep::kAck, 1, 0, kW0 + kPacket},
                    {WindowStep::kLoss, 2, 20, kAfterLoss},
                    {WindowStep::kLoss, 5, 21, kAfterLoss},
                    {WindowStep::kLoss, 19, 22, kAfterLoss}}},
        WindowCase{"AcknowledgementsOfTheOldFlightDoNotGrow",
                   {{WindowStep::kAck, 1, 0, kW0 + kPacket},
                    {WindowStep::kLoss, 2, 20, kAfterLoss},
                    {WindowStep::kAck, 10, 0, kAfterLoss}}},
        WindowCase{"ALossAfterRecoveryShrinksAgain",
                   {{WindowStep::kAck, 1, 0, kW0 + kPacket},
                    {WindowStep::kLoss, 2, 20, kAfterLoss},
                    {WindowStep::kLoss, 20, 40, uint64_t(double(kAfterLoss) * 0.7)}}},
        WindowCase{"NeverBelowTwoPackets",
                   {{WindowStep::kLoss, 1, 10, 8400},
                    {WindowStep::kLoss, 10, 20, 5880},
                    {WindowStep::kLoss, 20, 30, 4116},
                    {WindowStep::kLoss, 30, 40, 2881},
                    {WindowStep::kLoss, 40, 50, kMin},
                    {WindowStep::kLoss, 50, 60, kMin}}},
        WindowCase{"PersistentCongestionFallsToTheMinimum", {{WindowStep::kPersistent, 0, 10, kMin}}},
        WindowCase{"ASpuriousLossUndoesItsEvent",
                   {{WindowStep::kAck, 1, 0, kW0 + kPacket},
                    {WindowStep::kLoss, 2, 20, kAfterLoss},
                    {WindowStep::kSpurious, 2, 0, kW0 + kPacket}}},
        WindowCase{"OnlyThePacketThatStartedTheEventUndoesIt",
                   {{WindowStep::kAck, 1, 0, kW0 + kPacket},
                    {WindowStep::kLoss, 2, 20, kAfterLoss},
                    {WindowStep::kSpurious, 3, 0, kAfterLoss},
                    {WindowStep::kSpurious, 2, 0, kW0 + kPacket},
                    {WindowStep::kSpurious, 2, 0, kW0 + kPacket}}}),
    [](const ::testing::TestParamInfo<WindowCase>& paramInfo) { return std::string(paramInfo.param.name); });

TEST(CongestionControl, CubicReturnsToTheLastMaximumConcaveThenProbesConvex) {
    // From a window of 1000 packets a loss leaves 700; the cubic gets back to 1000 after
    // K = cbrt(1000 × 0.3 / 0.4) ≈ 9.1 s, flat around it, and climbs faster after. A 100 ms round
    // trip keeps the Reno-friendly estimate below the cubic (at short round trips it leads).
    constexpr int64_t kLongRtt = 100000;
    CongestionController controller(0.0);
    int64_t now = kSecond;
    uint64_t number = 1;
    while (controller.window() < 1000 * kPacket) controller.onAcked(number++, kPacket, now, kRtt, true);
    const uint64_t maximum = controller.window();
    ASSERT_TRUE(controller.onLost(number, number + 1, now));
    EXPECT_EQ(controller.window(), uint64_t(double(maximum) * 0.7));
    number += 2;
    // Acknowledge a steady window's worth each round trip and watch the window per second.
    std::vector<uint64_t> perSecond;
    for (int second = 1; second <= 14; ++second) {
        const int64_t end = kSecond + second * kSecond;
        for (; now < end; now += kLongRtt) {
            const uint64_t flight = controller.window() / kPacket;
            for (uint64_t n = number; n < number + flight; ++n)
                controller.onAcked(n, kPacket, now, kLongRtt, true);
            number += flight;
        }
        perSecond.push_back(controller.window());
    }
    // Growth slows toward the old maximum and speeds up past it.
    const uint64_t early = perSecond[1] - perSecond[0];
    const uint64_t nearMaximum = perSecond[8] - perSecond[7];
    const uint64_t late = perSecond[13] - perSecond[12];
    EXPECT_LT(nearMaximum, early);
    EXPECT_GT(late, nearMaximum);
    EXPECT_NEAR(double(perSecond[8]), double(maximum), 0.06 * double(maximum));
}

namespace {

// One loss in a hundred packets, `rounds` times, each loss past the recovery period: true when any
// of them started an event.
bool scatteredLosses(CongestionController& controller, uint64_t& number, int rounds, int64_t now) {
    bool event = false;
    for (int round = 0; round < rounds; ++round) {
        event = controller.onLost(number, number + 1, now) || event;
        ++number;
        ackPackets(controller, number, 99, now);
        number += 99;
    }
    return event;
}

}  // namespace

TEST(CongestionControl, LargerDatagramsRaiseTheLeastWindowAndTheCubicsUnit) {
    CongestionController controller(0);
    EXPECT_EQ(controller.window(), CongestionController::kInitialWindow);
    controller.setDatagramSize(32000);
    EXPECT_EQ(controller.minWindow(), 64000u);
    EXPECT_EQ(controller.window(), 64000u);  // room for two at once, as at the base size
    EXPECT_TRUE(controller.maySend(32000, 32000));
    EXPECT_FALSE(controller.maySend(32001, 32000));
    // A loss and time-outs never take the window below two of them.
    EXPECT_TRUE(controller.onLost(1, 2, kRtt));
    EXPECT_EQ(controller.window(), 64000u);
    controller.onPersistentCongestion(3);
    EXPECT_EQ(controller.window(), 64000u);
    // Back at the base size: the least window is two base packets again; the window stays.
    controller.setDatagramSize(kPacket);
    EXPECT_EQ(controller.minWindow(), 2 * kPacket);
    EXPECT_EQ(controller.window(), 64000u);
    controller.onPersistentCongestion(4);
    EXPECT_EQ(controller.window(), 2 * kPacket);
}

TEST(CongestionControl, ScatteredLossesAreToleratedAndBurstsAreNot) {
    CongestionController controller;  // the default tolerance
    int64_t now = kSecond;
    uint64_t number = 1;
    ackPackets(controller, number, 200, now);
    number += 200;
    // One loss in a hundred: never an event, and slow start goes on (on a lossy link its first loss
    // comes long before the window fills the path).
    EXPECT_FALSE(scatteredLosses(controller, number, 20, now));
    EXPECT_TRUE(controller.inSlowStart());
    EXPECT_EQ(controller.window(), kW0 + (200 + 20 * 99) * kPacket);
    // A burst that takes the share past 2 % starts an event: on top of the link's 1 %, about a dozen
    // losses in a row (1 % of the share's memory of 1024 packets).
    const uint64_t before = controller.window();
    bool event = false;
    int burst = 0;
    for (; burst < 40 && !event; ++burst, ++number) event = controller.onLost(number, number + 100, now);
    EXPECT_TRUE(event);
    EXPECT_GE(burst, 8);
    EXPECT_LE(burst, 16);
    EXPECT_EQ(controller.window(), uint64_t(double(before) * CongestionController::kBeta));
    EXPECT_FALSE(controller.inSlowStart());
    // The burst is answered: past the recovery period the link's scattered losses are tolerated again
    // at once, not taken for more congestion while the burst fades from the share.
    EXPECT_EQ(controller.lossShare(), 0.0);
    number = controller.recoveryStart();
    const uint64_t reduced = controller.window();
    EXPECT_FALSE(scatteredLosses(controller, number, 5, now));
    EXPECT_GT(controller.window(), reduced);
}

struct QueueCase {
    const char* name;
    uint64_t windowPackets;
    int64_t queueDelay;  // of the last two rounds' smallest samples over the path's round trip
    bool congestion;
};

class LossWithQueue : public ::testing::TestWithParam<QueueCase> {};

TEST_P(LossWithQueue, ALossIsCongestionOnlyWhereTheBottleneckQueues) {
    // A 50 ms path. The first loss is far within the tolerance: only the queue makes it an event.
    constexpr int64_t kPath = 50000;
    const QueueCase& c = GetParam();
    CongestionController controller;
    int64_t now = kSecond;
    ackPackets(controller, 1, c.windowPackets - kW0 / kPacket - 2, now);  // two more come below
    uint64_t number = c.windowPackets;
    controller.onRttSample(kPath);  // the handshake's sample: the path without a queue
    // Two rounds whose samples all stand `queueDelay` above it.
    for (int round = 0; round < 2; ++round) {
        controller.onSent(number + 100);
        controller.onRttSample(kPath + c.queueDelay);
        controller.onAcked(number, kPacket, now, kPath + c.queueDelay, true);
        number += 101;
    }
    ASSERT_EQ(controller.window(), c.windowPackets * kPacket);
    EXPECT_EQ(controller.queueing(), c.congestion);
    EXPECT_EQ(controller.onLost(number, number + 1, now), c.congestion);
    EXPECT_EQ(controller.window(),
              c.congestion ? uint64_t(double(c.windowPackets * kPacket) * 0.7) : c.windowPackets * kPacket);
    EXPECT_EQ(controller.inSlowStart(), !c.congestion);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LossWithQueue,
    ::testing::Values(QueueCase{"NoQueue", 400, 0, false},
                      // 0.9 ms would hold 7 packets of this window, but it is within the clock's reach.
                      QueueCase{"LessThanTheClockCounts", 400, 900, false},
                      QueueCase{"AFewPacketsQueued", 100, 2000, true},    // 3.8 packets wait
                      QueueCase{"TooFewPacketsQueued", 60, 2000, false},  // 2.3 packets wait
                      QueueCase{"AFullQueue", 400, 50000, true}),
    [](const ::testing::TestParamInfo<QueueCase>& paramInfo) { return std::string(paramInfo.param.name); });

struct PathFloorCase {
    const char* name;
    uint64_t deliveredPerRound;   // packets acknowledged per 50 ms round, the window being 500
    uint64_t windowAfterPackets;  // after a congestion event
};

class EventFloor : public ::testing::TestWithParam<PathFloorCase> {};

TEST_P(EventFloor, AnEventKeepsWhatThePathCarriesWithoutAQueue) {
    // Every loss is an event here; the window falls to 7/10, but never below the largest recent
    // delivery rate times the smallest round trip, nor rises past where it was.
    constexpr int64_t kPath = 50000;
    constexpr uint64_t kWindowPackets = 500;
    const PathFloorCase& c = GetParam();
    CongestionController controller(0.0);
    int64_t now = kSecond;
    ackPackets(controller, 1, kWindowPackets - kW0 / kPacket, now);
    ASSERT_EQ(controller.window(), kWindowPackets * kPacket);
    uint64_t number = kWindowPackets;
    // Three rounds at a steady rate; the sender not using its window, so nothing grows.
    for (int round = 0; round < 3; ++round) {
        controller.onSent(number + c.deliveredPerRound - 1);
        controller.onRttSample(kPath);
        for (uint64_t i = 0; i < c.deliveredPerRound; ++i)
            controller.onAcked(number + i, kPacket, now + int64_t(i) * kPath / int64_t(c.deliveredPerRound),
                               kPath, false);
        number += c.deliveredPerRound;
        now += kPath;
    }
    controller.onAcked(number, kPacket, now, kPath, false);  // ends the last round
    EXPECT_NEAR(double(controller.pathEstimate()), double(c.deliveredPerRound * kPacket), 2.0 * kPacket);
    ASSERT_TRUE(controller.onLost(number + 1, number + 2, now));
    EXPECT_NEAR(double(controller.window()), double(c.windowAfterPackets * kPacket), 2.0 * kPacket);
    EXPECT_LE(controller.window(), kWindowPackets * kPacket);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventFloor,
    ::testing::Values(PathFloorCase{"AFullQueueTakesSevenTenths", 200, 350},
                      PathFloorCase{"LittleQueueCostsLittle", 450, 450},
                      // Acknowledgements that came in a bunch claim more than the window carried.
                      PathFloorCase{"NeverAboveTheWindowBefore", 600, 500}),
    [](const ::testing::TestParamInfo<PathFloorCase>& paramInfo) {
        return std::string(paramInfo.param.name);
    });

struct SlowStartCase {
    const char* name;
    // Rounds of packets, one round-trip sample (µs) per packet, each packet acknowledged in turn.
    std::vector<std::vector<int64_t>> rounds;
    bool ends;  // slow start ends within the last round
};

class SlowStartExit : public ::testing::TestWithParam<SlowStartCase> {};

TEST_P(SlowStartExit, EndsOnlyWhenTheRoundTripStaysUp) {
    CongestionController controller(0.0);
    uint64_t number = 1;
    int64_t now = kSecond;
    uint64_t acked = 0;
    for (const std::vector<int64_t>& round : GetParam().rounds) {
        const uint64_t first = number;
        number += round.size();
        controller.onSent(number - 1);
        for (size_t i = 0; i < round.size(); ++i) {
            controller.onRttSample(round[i]);
            controller.onAcked(first + i, kPacket, now, round[i], true);
            ++acked;
        }
        now += round.front();
    }
    EXPECT_EQ(controller.inSlowStart(), !GetParam().ends);
    // Ended within the last round, not after it; or grew by every packet.
    if (GetParam().ends)
        EXPECT_LT(controller.window(), kW0 + acked * kPacket);
    else
        EXPECT_EQ(controller.window(), kW0 + acked * kPacket);
}

constexpr int64_t kQueued = kRtt + 5000;  // more than the smallest allowance, 4 ms
const std::vector<int64_t> kFast(10, kRtt);

INSTANTIATE_TEST_SUITE_P(
    Table, SlowStartExit,
    ::testing::Values(
        SlowStartCase{"SteadyRoundTrip", {kFast, kFast, kFast}, false},
        SlowStartCase{"AWholeRoundSlower", {kFast, kFast, std::vector<int64_t>(10, kQueued)}, true},
        // A paced round starts on the queue the last round drained: its first samples are fast.
        SlowStartCase{"TheLaterSamplesOfARoundQueue",
                      {kFast,
                       kFast,
                       {kRtt, kRtt, kQueued, kQueued, kQueued, kQueued, kQueued, kQueued, kQueued, kQueued,
                        kQueued, kQueued}},
                      true},
        SlowStartCase{
            "ScatteredSlowSamplesAreJitter",
            {kFast, kFast, {kQueued, kRtt, kQueued, kRtt, kQueued, kRtt, kQueued, kRtt, kQueued, kRtt}},
            false},
        SlowStartCase{
            "SevenInARowAreNotEnough",
            {kFast, kFast, {kQueued, kQueued, kQueued, kQueued, kQueued, kQueued, kQueued, kRtt, kQueued}},
            false}),
    [](const ::testing::TestParamInfo<SlowStartCase>& paramInfo) {
        return std::string(paramInfo.param.name);
    });

TEST(CongestionControl, PacerSpreadsAWindowOverARoundTripWithLimitedBursts) {
    Pacer pacer;
    const uint64_t window = 100 * kPacket;
    int64_t now = kSecond;
    // Congestion avoidance: 1.25 windows per round trip, a packet every 80 µs; the first burst goes
    // at once, so 100 packets take (100 − kBurstPackets) × 80 µs.
    for (int i = 0; i < 100; ++i) {
        now = std::max(now, pacer.nextSendTime());
        pacer.onSent(kPacket, now, window, kRtt, false);
    }
    EXPECT_EQ(pacer.nextSendTime() - kSecond, int64_t(100 - Pacer::kBurstPackets) * 80);
    // After a pause, only a burst of kBurstPackets goes at once.
    now = pacer.nextSendTime() + kSecond;
    int burst = 0;
    while (pacer.nextSendTime() <= now) {
        pacer.onSent(kPacket, now, window, kRtt, false);
        ++burst;
    }
    EXPECT_EQ(burst, int(Pacer::kBurstPackets) + 1);
}

// ---- loss detection ----

namespace {

SentPacket packetAt(int64_t time) {
    SentPacket packet;
    packet.time = time;
    packet.size = uint32_t(kPacket);
    packet.ackEliciting = true;
    return packet;
}

}  // namespace

struct LossRuleCase {
    const char* name;
    uint64_t largestAcked;  // of packets 1..10 sent 1 ms apart from 0
    int64_t now;
    std::vector<uint64_t> expectedLost;
};

class LossRules : public ::testing::TestWithParam<LossRuleCase> {};

TEST_P(LossRules, PacketAndTimeThresholds) {
    const LossRuleCase& c = GetParam();
    LossDetector detector;
    for (uint64_t n = 1; n <= 10; ++n) detector.onSent(n, packetAt(int64_t(n) * 1000));
    detector.acknowledge(
        c.largestAcked, c.largestAcked, [](uint64_t, const SentPacket&) {},
        [](uint64_t, const SentPacket&) {});
    detector.noteLargestAcked(c.largestAcked);
    std::vector<uint64_t> lost;
    detector.detect(c.now, kRtt, [&](uint64_t n, const SentPacket&) { lost.push_back(n); });
    EXPECT_EQ(lost, c.expectedLost);
    EXPECT_EQ(detector.bytesInFlight(), (9 - lost.size()) * kPacket);
}

INSTANTIATE_TEST_SUITE_P(Table, LossRules,
                         ::testing::Values(
                             // Three numbers later acknowledged: lost at once; two: not yet.
                             LossRuleCase{"ThreeLaterIsLost", 4, 4000, {1}},
                             LossRuleCase{"TwoLaterIsNotYet", 3, 3000, {}},
                             // 9/8 of the 10 ms round trip behind: lost by time.
                             LossRuleCase{"OlderThanTheLossDelay", 3, 1000 + 11250, {1}},
                             LossRuleCase{"YoungerThanTheLossDelay", 3, 1000 + 11000, {}},
                             LossRuleCase{"NothingAboveTheLargestAcknowledged", 1, 100000, {}}),
                         [](const ::testing::TestParamInfo<LossRuleCase>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

TEST(LossDetection, ASpuriousLossWidensTheThresholdsAndReachesTheCaller) {
    LossDetector detector;
    for (uint64_t n = 1; n <= 20; ++n) detector.onSent(n, packetAt(int64_t(n)));
    auto ignore = [](uint64_t, const SentPacket&) {};
    // Packet 1 is late, not lost: 2..9 arrive first.
    detector.acknowledge(2, 9, ignore, ignore);
    detector.noteLargestAcked(9);
    std::vector<uint64_t> lost;
    detector.detect(100, kRtt, [&](uint64_t n, const SentPacket&) { lost.push_back(n); });
    ASSERT_EQ(lost, std::vector<uint64_t>{1});
    std::vector<uint64_t> late;
    detector.acknowledge(1, 1, ignore, [&](uint64_t n, const SentPacket&) { late.push_back(n); });
    EXPECT_EQ(late, std::vector<uint64_t>{1});
    // It came 8 numbers late: 9 is the threshold from now on.
    EXPECT_EQ(detector.packetThreshold(), 9u);
    // A loss by time that was only late widens the time allowance instead.
    lost.clear();
    detector.acknowledge(12, 12, ignore, ignore);
    detector.noteLargestAcked(12);
    detector.detect(100000, kRtt, [&](uint64_t n, const SentPacket&) { lost.push_back(n); });
    ASSERT_EQ(lost, (std::vector<uint64_t>{10, 11}));
    detector.acknowledge(10, 10, ignore, ignore);
    EXPECT_EQ(detector.reorderEighths(), 2 * LossDetector::kReorderEighths);
}

TEST(LossDetection, TimeOutsDeclareTheOldestOrEverything) {
    LossDetector detector;
    for (uint64_t n = 1; n <= 3; ++n) detector.onSent(n, packetAt(0));
    std::vector<uint64_t> lost;
    auto record = [&](uint64_t n, const SentPacket&) { lost.push_back(n); };
    detector.declareOldest(record);
    EXPECT_EQ(lost, std::vector<uint64_t>{1});
    detector.declareAll(record);
    EXPECT_EQ(lost, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_TRUE(detector.empty());
    EXPECT_EQ(detector.bytesInFlight(), 0u);
}

TEST(LossDetection, PacketsInFlightFollowAModelThroughGapsOutOfOrderAcksAndGrowth) {
    // Hundreds of packets (the slots grow past their first size and wrap around), numbered with gaps
    // (packets that elicit nothing are not tracked), acknowledged in order, out of order and in
    // overlapping ranges, some declared lost and then acknowledged late: what is in flight, its
    // bytes, and what each call reports follow a plain model, and chunk lists of any length survive.
    LossDetector detector;
    std::map<uint64_t, size_t> model;  // number -> chunks
    uint64_t number = 0;
    std::mt19937 random(9);
    auto check = [&] {
        ASSERT_EQ(detector.empty(), model.empty());
        ASSERT_EQ(detector.bytesInFlight(), model.size() * kPacket);
    };
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 37; ++i) {
            number += 1 + random() % 3;
            SentPacket packet = packetAt(int64_t(number));
            const size_t chunks = random() % 4;
            for (size_t c = 0; c < chunks; ++c) packet.chunks.push_back({c, number * 10 + c, 1});
            detector.onSent(number, std::move(packet));
            model[number] = chunks;
        }
        // Acknowledge a few ranges anywhere in what was sent, the newest included now and then.
        for (int a = 0; a < 3; ++a) {
            const uint64_t first = 1 + random() % number;
            const uint64_t last = std::min<uint64_t>(number, first + random() % 40);
            std::vector<uint64_t> acked;
            detector.acknowledge(
                first, last,
                [&](uint64_t n, const SentPacket& packet) {
                    acked.push_back(n);
                    EXPECT_EQ(size_t(packet.chunks.end() - packet.chunks.begin()), model[n]);
                    uint64_t c = 0;
                    for (const Chunk& chunk : packet.chunks) EXPECT_EQ(chunk.offset, n * 10 + c++);
                },
                [](uint64_t, const SentPacket&) {});
            std::vector<uint64_t> expected;
            for (auto it = model.lower_bound(first); it != model.end() && it->first <= last;)
                expected.push_back(it->first), it = model.erase(it);
            ASSERT_EQ(acked, expected) << first << ".." << last;
            detector.noteLargestAcked(last);
        }
        check();
        // Whatever the rules call lost goes (each reported once, in order).
        std::vector<uint64_t> lost;
        detector.detect(int64_t(number) + 1000000, kRtt, [&](uint64_t n, const SentPacket&) {
            lost.push_back(n);
            EXPECT_EQ(model.erase(n), 1u);
        });
        EXPECT_TRUE(std::is_sorted(lost.begin(), lost.end()));
        check();
    }
    std::vector<uint64_t> all;
    detector.declareAll([&](uint64_t n, const SentPacket&) { all.push_back(n); });
    std::vector<uint64_t> expected;
    for (const auto& entry : model) expected.push_back(entry.first);
    EXPECT_EQ(all, expected);
    model.clear();
    check();
}

// ---- round trip ----

TEST(RoundTrip, SamplesSmoothAndAckDelayComesOffOnlyAboveTheMinimum) {
    RttEstimator rtt;
    EXPECT_EQ(rtt.timeout(0), RttEstimator::kInitialTimeout);
    rtt.addSample(10000, 0, 25000);  // the first sets the round trip and half of it as variance
    EXPECT_EQ(rtt.smoothed(), 10000);
    EXPECT_EQ(rtt.variance(), 5000);
    rtt.addSample(18000, 0, 25000);  // 7/8 old + 1/8 new; 3/4 old + 1/4 difference
    EXPECT_EQ(rtt.smoothed(), 11000);
    EXPECT_EQ(rtt.variance(), 5750);
    // 12 ms − 3 ms would fall below the 10 ms minimum: the delay stays in.
    rtt.addSample(12000, 3000, 25000);
    EXPECT_EQ(rtt.smoothed(), (7 * 11000 + 12000) / 8);
    EXPECT_EQ(rtt.minimum(), 10000);
    EXPECT_EQ(rtt.latest(), 12000);
    rtt.addSample(20000, 5000, 25000);  // 15 ms after the delay
    EXPECT_EQ(rtt.latest(), 20000);
    EXPECT_EQ(rtt.smoothed(), (7 * ((7 * 11000 + 12000) / 8) + 15000) / 8);
    EXPECT_EQ(rtt.timeout(5000),
              rtt.smoothed() + std::max<int64_t>(4 * rtt.variance(), RttEstimator::kGranularity) + 5000);
}

// ---- the chunked byte queue ----

TEST(NUDPBuffers, ByteQueueReadsAcrossChunksAndKeepsBytesInPlace) {
    ByteQueue queue;
    std::vector<uint8_t> bytes(3 * ByteQueue::kChunkSize + 100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + 1);
    // Appends of odd sizes straddle chunk borders.
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min<size_t>(7777, bytes.size() - at);
        queue.append(bytes.data() + at, n);
        at += n;
    }
    ASSERT_EQ(queue.size(), bytes.size());
    const uint8_t* first = queue.at(0);
    queue.append(bytes.data(), 10);  // appending moves nothing already queued
    EXPECT_EQ(queue.at(0), first);
    struct Read {
        size_t index, length;
    };
    for (Read read :
         {Read{0, 1}, Read{ByteQueue::kChunkSize - 3, 6}, Read{5, 2 * ByteQueue::kChunkSize + 50}}) {
        std::vector<uint8_t> out(read.length);
        queue.copyOut(read.index, out.data(), read.length);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + long(read.index))) << read.index;
    }
    EXPECT_EQ(queue.contiguousFrom(ByteQueue::kChunkSize - 3), 3u);
    queue.drop(ByteQueue::kChunkSize + 1);
    EXPECT_EQ(*queue.at(0), bytes[ByteQueue::kChunkSize + 1]);
    queue.drop(queue.size());
    EXPECT_TRUE(queue.empty());
    queue.append(bytes.data(), 3);
    EXPECT_EQ(queue.contiguousFrom(0), 3u);
    EXPECT_EQ(*queue.at(2), bytes[2]);
}

// A writer fills reserved room with no lock held while the queue's owner drops what was acknowledged:
// the room stays in place through drops down to nothing and through a clear, and comes in whole.
TEST(NUDPBuffers, ByteQueueReservedRoomSurvivesDropsAndClears) {
    std::vector<uint8_t> bytes(2 * ByteQueue::kChunkSize + 500);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
    for (bool clearing : {false, true}) {
        ByteQueue queue;
        queue.append(bytes.data(), ByteQueue::kChunkSize - 10);  // the room starts near a border
        std::vector<ByteQueue::Piece> pieces;
        queue.reserve(bytes.size(), pieces);
        ASSERT_EQ(pieces.size(), 4u);
        EXPECT_EQ(pieces[0].length, 10u);
        EXPECT_EQ(queue.size(), ByteQueue::kChunkSize - 10);  // not counted yet
        // Everything queued goes meanwhile.
        if (clearing)
            queue.clear();
        else
            queue.drop(queue.size());
        EXPECT_TRUE(queue.empty());
        size_t at = 0;
        for (const ByteQueue::Piece& piece : pieces) {
            std::memcpy(piece.bytes, bytes.data() + at, piece.length);
            at += piece.length;
        }
        ASSERT_EQ(at, bytes.size());
        queue.commit();
        ASSERT_EQ(queue.size(), bytes.size());
        std::vector<uint8_t> out(bytes.size());
        queue.copyOut(0, out.data(), out.size());
        EXPECT_TRUE(out == bytes) << clearing;
        EXPECT_EQ(queue.at(0), pieces[0].bytes);  // the room stayed where it was made
        queue.drop(queue.size());
        std::vector<ByteQueue::Piece> none;
        queue.reserve(0, none);
        queue.commit();
        EXPECT_TRUE(none.empty());
        EXPECT_TRUE(queue.empty());
    }
}

// The writer's copy around the cache gives the plain copy's bytes at every alignment and at lengths
// around its steps, and writes nothing outside its destination.
TEST(NUDPBuffers, StreamingCopyGivesThePlainCopysBytes) {
    std::mt19937 random(5);
    std::vector<uint8_t> source(5000);
    for (uint8_t& byte : source) byte = uint8_t(random());
    for (size_t toOffset : {0, 1, 7, 15, 16})
        for (size_t fromOffset : {0, 3, 16})
            for (size_t length : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 200, 4109}) {
                std::vector<uint8_t> streamed(length + 64, 0xCC), plain(length + 64, 0xCC);
                copyStreaming(streamed.data() + toOffset, source.data() + fromOffset, length);
                copyStreamingPlain(plain.data() + toOffset, source.data() + fromOffset, length);
                EXPECT_TRUE(streamed == plain) << toOffset << " " << fromOffset << " " << length;
                EXPECT_TRUE(std::equal(plain.begin() + long(toOffset),
                                       plain.begin() + long(toOffset + length),
                                       source.begin() + long(fromOffset)));
            }
}
