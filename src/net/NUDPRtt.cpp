#include "net/NUDPRtt.h"

#include <algorithm>

namespace nudp {

void RttEstimator::addSample(int64_t sample, int64_t ackDelay, int64_t maxAckDelay) {
    if (sample <= 0) sample = 1;
    latest_ = sample;
    if (minimum_ == 0 || sample < minimum_) minimum_ = sample;
    const int64_t delay = std::max<int64_t>(0, std::min(ackDelay, maxAckDelay));
    if (sample - delay >= minimum_) sample -= delay;
    if (smoothed_ == 0) {
        smoothed_ = sample;
        variance_ = sample / 2;
        return;
    }
    const int64_t difference = smoothed_ > sample ? smoothed_ - sample : sample - smoothed_;
    variance_ = (3 * variance_ + difference) / 4;
    smoothed_ = (7 * smoothed_ + sample) / 8;
}

int64_t RttEstimator::timeout(int64_t peerAckDelay) const {
    if (!hasSample()) return kInitialTimeout;
    return smoothed_ + std::max<int64_t>(4 * variance_, kGranularity) + peerAckDelay;
}

}  // namespace nudp
