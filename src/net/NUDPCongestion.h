// Congestion control of one reliable-UDP connection (docs/nudp.md, "Congestion and rate control"):
// a CUBIC window (RFC 9438) with slow start, a recovery period per congestion event, an undo when the
// loss that started an event turns out spurious, and a pacer that spreads the window over a round trip.
//
// Events in: acknowledged packets, lost packets, repeated time-outs, and the time each comes at;
// answers out: whether a packet may go (the window) and when (the pacer). No clock, no I/O: the
// connection feeds it under its engine's lock, and the tests feed it by hand.
#pragma once

#include <cstdint>

namespace nudp {

class CongestionController {
public:
    static constexpr uint64_t kPacketSize = 1200;
    static constexpr uint64_t kInitialWindow = 10 * kPacketSize;
    static constexpr uint64_t kMinWindow = 2 * kPacketSize;
    static constexpr uint64_t kMaxWindow = 64ull * 1024 * 1024;
    // RFC 9438: multiplicative decrease and the cubic's scale (segments per second cubed).
    static constexpr double kBeta = 0.7;
    static constexpr double kCubicScale = 0.4;

    uint64_t window() const { return window_; }
    uint64_t slowStartThreshold() const { return slowStartThreshold_; }
    bool inSlowStart() const { return window_ < slowStartThreshold_; }
    // Packets numbered below this belong to the last congestion event: their losses do not reduce the
    // window again and their acknowledgements do not grow it.
    uint64_t recoveryStart() const { return recoveryStart_; }
    bool maySend(uint64_t bytesInFlight, uint64_t size) const { return bytesInFlight + size <= window_; }

    // Packet `number` of `bytes` was acknowledged at `now` with the round trip `rtt`. The window grows
    // only when the sender used it (`windowLimited`): an idle or reader-bound sender earns nothing.
    void onAcked(uint64_t number, uint64_t bytes, int64_t now, int64_t rtt, bool windowLimited);
    // Packet `number` was declared lost while `nextNumber` is the next to be sent: true when this
    // starts a congestion event (the window shrinks to kBeta of itself).
    bool onLost(uint64_t number, uint64_t nextNumber, int64_t now);
    // Time-outs in a row: everything in flight is presumed lost, the window falls to its minimum.
    void onPersistentCongestion(uint64_t nextNumber);
    // The packet that started the last congestion event was acknowledged after all: the window goes
    // back to where it was before that event. True when something was undone.
    bool onSpuriousLoss(uint64_t number);

private:
    struct Saved {
        uint64_t window, slowStartThreshold, maxWindow;
        double k;
        int64_t epochStart;
        double renoWindow;
    };
    double cubicWindow(double seconds) const;
    void congestionAvoidance(uint64_t bytes, int64_t now, int64_t rtt);
    void save();

    uint64_t window_ = kInitialWindow;
    uint64_t slowStartThreshold_ = UINT64_MAX;
    uint64_t recoveryStart_ = 0;
    // CUBIC state (RFC 9438 section 4): the window before the last reduction, the time it takes the
    // cubic to get back there, the start of the current epoch and the Reno-friendly estimate.
    uint64_t maxWindow_ = 0;
    double k_ = 0;
    int64_t epochStart_ = -1;  // none yet: set by the first acknowledgement in congestion avoidance
    double renoWindow_ = 0;
    // The last congestion event: its first lost packet and the state before it.
    bool undoable_ = false;
    uint64_t eventPacket_ = 0;
    Saved saved_{};
};

// Spreads packets over time: a window per round trip (twice that in slow start, 1.25 times after),
// with bursts of up to kBurstPackets at once after a pause.
class Pacer {
public:
    static constexpr uint64_t kBurstPackets = 16;

    // The earliest time the next packet may go.
    int64_t nextSendTime() const { return next_; }
    void onSent(uint64_t bytes, int64_t now, uint64_t window, int64_t smoothedRtt, bool slowStart);

private:
    int64_t next_ = 0;
};

}  // namespace nudp
