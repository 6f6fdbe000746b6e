#include "net/NUDPCongestion.h"

#include <algorithm>
#include <cmath>

namespace nudp {

namespace {

constexpr double kMicroseconds = 1.0e6;
// RFC 9438 section 4.3: the Reno-friendly window grows by this many segments per window acknowledged.
constexpr double kRenoIncrease =
    3.0 * (1.0 - CongestionController::kBeta) / (1.0 + CongestionController::kBeta);
}  // namespace

void CongestionController::setDatagramSize(uint64_t size) {
    datagramSize_ = size;
    window_ = std::max(window_, minWindow());
}

double CongestionController::cubicWindow(double seconds) const {
    const double offset = seconds - k_;
    return kCubicScale * offset * offset * offset * double(datagramSize_) + double(maxWindow_);
}

bool CongestionController::tolerable() {
    lossShare_ += (1.0 - lossShare_) / kLossMemory;
    return lossShare_ <= lossTolerance_;
}

void CongestionController::nextRound(uint64_t acked, int64_t now) {
    if (acked < roundEnd_) return;
    // The round's delivery rate: what it acknowledged over its length. A round shorter than half the
    // path's round trip (acknowledgements that came in a bunch) tells nothing of the bottleneck.
    const int64_t length = now - roundStart_;
    if (roundStart_ >= 0 && baseRtt_ != INT64_MAX && length > 0 && 2 * length >= baseRtt_) {
        rates_[rateIndex_] = uint64_t(double(roundBytes_) * kMicroseconds / double(length));
        rateIndex_ = (rateIndex_ + 1) % kRateRounds;
    }
    roundStart_ = now;
    roundBytes_ = 0;
    roundEnd_ = lastSent_ + 1;
    lastRoundMinRtt_ = roundMinRtt_;
    roundMinRtt_ = INT64_MAX;
    roundDelayed_ = 0;
}

bool CongestionController::queueing() const {
    const int64_t recent = std::min(roundMinRtt_, lastRoundMinRtt_);
    if (recent == INT64_MAX || baseRtt_ == INT64_MAX) return false;
    const int64_t delay = recent - baseRtt_;
    if (delay < kMinQueueDelay) return false;
    // What of the window waits in the queue: it takes `delay` of each `recent` round trip.
    return double(window_) * double(delay) >= double(kQueuedPackets * datagramSize_) * double(recent);
}

uint64_t CongestionController::pathEstimate() const {
    if (baseRtt_ == INT64_MAX) return 0;
    const uint64_t rate = *std::max_element(rates_, rates_ + kRateRounds);
    return uint64_t(double(rate) * double(baseRtt_) / kMicroseconds);
}

void CongestionController::onRttSample(int64_t rtt) {
    if (rtt <= 0) return;
    baseRtt_ = std::min(baseRtt_, rtt);
    roundMinRtt_ = std::min(roundMinRtt_, rtt);
    if (!inSlowStart() || lastRoundMinRtt_ == INT64_MAX) return;
    const int64_t allowance = std::max(kMinDelayIncrease, std::min(kMaxDelayIncrease, lastRoundMinRtt_ / 8));
    // Samples in a row rather than the round's minimum: a paced round begins with packets sent while
    // the queue of the round before drained, so its first samples are fast even when the rest queue,
    // and the round's minimum would see the queue only a round (a doubling of the window) later.
    roundDelayed_ = rtt >= lastRoundMinRtt_ + allowance ? roundDelayed_ + 1 : 0;
    // The queue grows: the window is past what the path holds.
    if (roundDelayed_ >= kRoundSamples) slowStartThreshold_ = window_;
}

void CongestionController::onAcked(uint64_t number, uint64_t bytes, int64_t now, int64_t rtt,
                                   bool windowLimited) {
    lossShare_ -= lossShare_ / kLossMemory;
    roundBytes_ += bytes;
    nextRound(number, now);
    if (number < recoveryStart_ || !windowLimited) return;
    if (inSlowStart()) {
        window_ = std::min(window_ + bytes, kMaxWindow);
        return;
    }
    congestionAvoidance(bytes, now, rtt);
}

void CongestionController::congestionAvoidance(uint64_t bytes, int64_t now, int64_t rtt) {
    if (epochStart_ < 0) {
        // A new epoch: from a window above the last maximum the cubic starts at its plateau.
        epochStart_ = now;
        if (window_ >= maxWindow_) {
            maxWindow_ = window_;
            k_ = 0;
        }
        renoWindow_ = double(window_);
    }
    const double elapsed = double(now - epochStart_) / kMicroseconds;
    const double window = double(window_);
    // Reno-friendly region: grow at least as fast as Reno with the same decrease would.
    const double increase = renoWindow_ >= double(maxWindow_) ? 1.0 : kRenoIncrease;
    renoWindow_ += increase * double(datagramSize_) * double(bytes) / window;
    double target = cubicWindow(elapsed + double(std::max<int64_t>(rtt, 0)) / kMicroseconds);
    target = std::max(window, std::min(target, 1.5 * window));
    double grown = window + (target - window) * double(bytes) / window;
    if (cubicWindow(elapsed) < renoWindow_) grown = std::max(grown, renoWindow_);
    window_ = std::min<uint64_t>(std::max<uint64_t>(uint64_t(grown), window_), kMaxWindow);
}

void CongestionController::save() {
    saved_ = Saved{window_, slowStartThreshold_, maxWindow_, k_, epochStart_, renoWindow_};
}

bool CongestionController::onLost(uint64_t number, uint64_t nextNumber, int64_t now) {
    (void)now;  // the epoch starts with the next acknowledgement
    // A loss taken for noise leaves slow start running: on a lossy link its first loss comes long
    // before the window fills the path, and the cubic would take many seconds to climb from there. A
    // full queue still ends it: its losses come with the queue's delay, or in a burst that passes the
    // tolerance, or the round trip grows first.
    const bool beyondTolerance = !tolerable();
    if (number < recoveryStart_ || !(beyondTolerance || queueing())) return false;
    save();
    // The losses that led here are answered by this event: the next one needs losses of its own, not
    // the tail of this burst meeting the link's scattered ones.
    lossShare_ = 0;
    undoable_ = true;
    eventPacket_ = number;
    // Fast convergence: a maximum below the last one gives up some room for newer flows.
    if (window_ < maxWindow_)
        maxWindow_ = uint64_t(double(window_) * (1.0 + kBeta) / 2.0);
    else
        maxWindow_ = window_;
    // Never below what the path carries without a queue (the largest recent delivery rate times the
    // smallest round trip): a loss with little or no queue behind it costs little window, a full
    // queue is drained, and flows sharing one still shrink by their share of it.
    const uint64_t before = window_;
    window_ = std::max<uint64_t>(uint64_t(double(window_) * kBeta), minWindow());
    window_ = std::max(window_, std::min(before, pathEstimate()));
    slowStartThreshold_ = window_;
    k_ = std::cbrt(double(maxWindow_ - std::min(maxWindow_, window_)) / double(datagramSize_) / kCubicScale);
    epochStart_ = -1;
    recoveryStart_ = nextNumber;
    return true;
}

void CongestionController::onPersistentCongestion(uint64_t nextNumber) {
    undoable_ = false;
    maxWindow_ = window_;
    slowStartThreshold_ = std::max<uint64_t>(uint64_t(double(window_) * kBeta), minWindow());
    window_ = minWindow();
    k_ = 0;
    epochStart_ = -1;
    recoveryStart_ = nextNumber;
}

bool CongestionController::onSpuriousLoss(uint64_t number) {
    if (!undoable_ || number != eventPacket_) return false;
    undoable_ = false;
    window_ = std::max(window_, saved_.window);
    slowStartThreshold_ = saved_.slowStartThreshold;
    maxWindow_ = saved_.maxWindow;
    k_ = saved_.k;
    epochStart_ = saved_.epochStart;
    renoWindow_ = saved_.renoWindow;
    return true;
}

void Pacer::onSent(uint64_t bytes, int64_t now, uint64_t window, int64_t smoothedRtt, bool slowStart) {
    if (smoothedRtt <= 0 || window == 0) return;
    const double gain = slowStart ? 2.0 : 1.25;
    const int64_t interval = int64_t(double(bytes) * double(smoothedRtt) / (gain * double(window)));
    // After a pause the pacer lends at most a burst: time not used is not saved up beyond it.
    const int64_t earliest = now - int64_t(kBurstPackets) * interval;
    if (next_ < earliest) next_ = earliest;
    next_ += interval;
}

}  // namespace nudp
