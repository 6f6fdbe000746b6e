// One direction of the emulated path, as a model without I/O and without a clock of its own: the owner
// offers each packet with the time it arrived and learns whether it is dropped and when it comes out.
//
// A packet is first lost at random (seeded, so a run with the same seed and the same arrivals makes
// the same decisions); then it waits in a FIFO bottleneck that sends `rateBitsPerSecond` (0: no limit)
// and holds at most `queueBytes` not yet sent (0: no limit; a packet that does not fit is dropped at
// the tail); then it travels `delayMicroseconds`. Times leave in the order packets came, so the owner
// keeps them in a FIFO. Not thread-safe: one owner.
#pragma once

#include <cstdint>
#include <random>

namespace netpath {

struct LinkProfile {
    int64_t delayMicroseconds = 0;  // one way
    double loss = 0;                // probability that a packet is dropped at random
    uint64_t rateBitsPerSecond = 0;
    uint64_t queueBytes = 0;
};

class PathLink {
public:
    enum Fate { kDeliver, kDroppedAtRandom, kDroppedQueueFull };
    struct Decision {
        Fate fate;
        int64_t deliverAt;  // microseconds, on the owner's clock; for kDeliver
    };

    PathLink(LinkProfile profile, uint64_t seed) : profile_(profile), random_(seed) {}

    Decision offer(int64_t now, uint64_t bytes) {
        if (profile_.loss > 0 && chance_(random_) < profile_.loss) return {kDroppedAtRandom, 0};
        if (profile_.rateBitsPerSecond == 0) return {kDeliver, now + profile_.delayMicroseconds};
        if (busyUntil_ < double(now)) busyUntil_ = double(now);
        if (profile_.queueBytes != 0 && queuedBytes(now) + bytes > profile_.queueBytes)
            return {kDroppedQueueFull, 0};
        busyUntil_ += transmitMicroseconds(bytes);
        return {kDeliver, int64_t(busyUntil_) + profile_.delayMicroseconds};
    }

    // Bytes waiting for the bottleneck at `now` (the packet on the wire counts until it is sent).
    uint64_t queuedBytes(int64_t now) const {
        if (busyUntil_ <= double(now)) return 0;
        return uint64_t((busyUntil_ - double(now)) * double(profile_.rateBitsPerSecond) / 8e6);
    }

    const LinkProfile& profile() const { return profile_; }

private:
    double transmitMicroseconds(uint64_t bytes) const {
        return double(bytes) * 8e6 / double(profile_.rateBitsPerSecond);
    }

    LinkProfile profile_;
    std::mt19937_64 random_;
    std::uniform_real_distribution<double> chance_{0.0, 1.0};
    double busyUntil_ = 0;  // microseconds (kept exact across packets); when the bottleneck has sent
                            // everything accepted so far
};

}  // namespace netpath
