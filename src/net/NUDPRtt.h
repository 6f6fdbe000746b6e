// The round-trip estimate of one reliable-UDP connection (docs/nudp.md, "Reliability"): smoothed
// round trip, its variance, the smallest and the latest sample. Pure arithmetic on microseconds; the
// connection owns it under its engine's lock.
#pragma once

#include <cstdint>

namespace nudp {

class RttEstimator {
public:
    // Clock granularity: no time-out or loss delay is shorter.
    static constexpr int64_t kGranularity = 1000;
    // Before any sample.
    static constexpr int64_t kInitialTimeout = 250000;

    // A sample from the largest newly acknowledged packet; `ackDelay` is what the peer says it held the
    // acknowledgement, at most `maxAckDelay` of it is taken off (and only when the sample stays above
    // the smallest seen).
    void addSample(int64_t sample, int64_t ackDelay, int64_t maxAckDelay);
    bool hasSample() const { return smoothed_ > 0; }
    int64_t smoothed() const { return smoothed_; }
    int64_t variance() const { return variance_; }
    int64_t minimum() const { return minimum_; }
    int64_t latest() const { return latest_; }
    // Retransmission time-out before back-off: smoothed + max(4 × variance, granularity) + the
    // peer's ack delay when it may hold the acknowledgement; kInitialTimeout before any sample.
    int64_t timeout(int64_t peerAckDelay) const;

private:
    int64_t smoothed_ = 0;
    int64_t variance_ = 0;
    int64_t minimum_ = 0;
    int64_t latest_ = 0;
};

}  // namespace nudp
