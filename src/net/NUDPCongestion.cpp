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

void CongestionController::nextRound(uint64_t acked) {
    if (acked < roundEnd_) return;
    roundEnd_ = lastSent_ + 1;
    lastRoundMinRtt_ = roundMinRtt_;
    roundMinRtt_ = INT64_MAX;
    roundDelayed_ = 0;
}

void CongestionController::onRttSample(int64_t rtt) {
    if (!inSlowStart() || rtt <= 0) return;
    roundMinRtt_ = std::min(roundMinRtt_, rtt);
    if (lastRoundMinRtt_ == INT64_MAX) return;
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
    nextRound(number);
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
    // A tolerated loss leaves slow start running: on a lossy link its first loss comes long before the
    // window fills the path, and the cubic would take many seconds to climb from there. A full queue
    // still ends it: its drops come in a burst that passes the tolerance, or the round trip grows first.
    if (tolerable() || number < recoveryStart_) return false;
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
    window_ = std::max<uint64_t>(uint64_t(double(window_) * kBeta), minWindow());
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
