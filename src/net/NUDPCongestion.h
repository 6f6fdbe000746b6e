// Congestion control of one reliable-UDP connection (docs/nudp.md, "Congestion and rate control"):
// a CUBIC window (RFC 9438) with slow start that ends early once the round trip grows (the delay
// increase of HyStart++, RFC 9406, without its conservative phase), a recovery period per congestion event,
// an undo when the loss that started an event turns out spurious, and a pacer that spreads the window over a
// round trip.
//
// A departure from RFC 9438: a loss is taken for congestion only when something says the path is
// congested. A random loss on a lossy link says nothing about the bottleneck; halving (or taking 7/10
// of) the window at each of them keeps a long path almost empty at 1 % loss. Two signs count:
//
// - A queue at the bottleneck (the loss-classifying rule of TCP Veno, in Vegas's terms): the recent
//   round trips (the smallest sample of this round and of the last) stand above the smallest ever
//   seen by at least kMinQueueDelay, and the window holds at least kQueuedPackets datagrams in that
//   queue (window × queue delay / round trip). A drop-tail queue that overflows is full, so every loss
//   there is congestion, as in plain CUBIC: flows sharing the queue all back off and converge.
// - Losses beyond the tolerance: the share of recent packets lost (a moving average over about
//   kLossMemory packets) above kLossTolerance. This bounds the loss that a path with no visible queue
//   (one of a few packets, a policer) can see from us, and answers a burst before the round trips
//   show anything.
//
// A second departure: an event never takes the window below what the path carries without a queue,
// the largest recent delivery rate times the smallest round trip (the bandwidth estimate of TCP
// Westwood+, with a windowed maximum as BBR takes it). A jittery round trip that passes for a queue, or
// a burst of random loss past the tolerance, then costs only the queue's part of the window; a full
// queue is still drained, and flows sharing it shrink by their part of it.
//
// A loss with neither sign is noise: it leaves the window and slow start alone. Each event starts the share
// again from nothing, so the tail of one burst does not turn the link's scattered losses into a string
// of further events. kLossTolerance 0 makes every loss an event (the floor still holds).
//
// Events in: acknowledged packets, lost packets, repeated time-outs, and the time each comes at;
// answers out: whether a packet may go (the window) and when (the pacer). No clock, no I/O: the
// connection feeds it under its engine's lock, and the tests feed it by hand.
#pragma once

#include <cstdint>

namespace nudp {

class CongestionController {
public:
    // The datagram size a connection starts with; the windows below are counted in it.
    static constexpr uint64_t kPacketSize = 1200;
    static constexpr uint64_t kInitialWindow = 10 * kPacketSize;
    // The least window, at the starting size: two datagrams of the size in use (minWindow()).
    static constexpr uint64_t kMinWindow = 2 * kPacketSize;
    static constexpr uint64_t kMaxWindow = 64ull * 1024 * 1024;
    // RFC 9438: multiplicative decrease and the cubic's scale (segments per second cubed).
    static constexpr double kBeta = 0.7;
    static constexpr double kCubicScale = 0.4;
    // The share of packets lost that is not taken for congestion, and how many recent packets the
    // share is taken over.
    static constexpr double kLossTolerance = 0.02;
    static constexpr double kLossMemory = 1024;
    // A loss is congestion while the bottleneck queues at least this long (the clock's granularity)
    // and this many datagrams of the window wait there.
    static constexpr int64_t kMinQueueDelay = 1000;
    static constexpr uint64_t kQueuedPackets = 3;
    // Slow start ends when this many samples in a row of one round exceed the last round's smallest
    // round trip by an eighth of it, clamped to these bounds (the delay increase of RFC 9406).
    static constexpr int64_t kMinDelayIncrease = 4000;
    static constexpr int64_t kMaxDelayIncrease = 16000;
    static constexpr uint32_t kRoundSamples = 8;
    // The path's estimate takes the largest delivery rate of this many recent rounds.
    static constexpr uint32_t kRateRounds = 10;

    // `lossTolerance`: the share of lost packets not taken for congestion (0: every loss outside a
    // recovery period is).
    explicit CongestionController(double lossTolerance = kLossTolerance) : lossTolerance_(lossTolerance) {}

    uint64_t window() const { return window_; }
    uint64_t slowStartThreshold() const { return slowStartThreshold_; }
    bool inSlowStart() const { return window_ < slowStartThreshold_; }
    // Packets numbered below this belong to the last congestion event: their losses do not reduce the
    // window again and their acknowledgements do not grow it.
    uint64_t recoveryStart() const { return recoveryStart_; }
    double lossShare() const { return lossShare_; }
    // The bottleneck queues (see above): the recent round trips stand above the smallest by at least
    // kMinQueueDelay and kQueuedPackets of the window. False before any round-trip sample.
    bool queueing() const;
    // What the path carries without a queue: the largest delivery rate of the last kRateRounds rounds
    // times the smallest round trip (bytes; 0 before any).
    uint64_t pathEstimate() const;
    bool maySend(uint64_t bytesInFlight, uint64_t size) const { return bytesInFlight + size <= window_; }
    uint64_t datagramSize() const { return datagramSize_; }
    uint64_t minWindow() const { return 2 * datagramSize_; }
    // The connection's packets grew (or fell back) to `size` bytes: the cubic counts in it, and the
    // window holds at least two of them (RFC 9002 section 7.2).
    void setDatagramSize(uint64_t size);

    // Packet `number` (ack-eliciting) went out: round trips are counted by it.
    void onSent(uint64_t number) { lastSent_ = number; }
    // A round-trip sample (the latest, before smoothing): the queue's sign and slow start's exit.
    void onRttSample(int64_t rtt);
    // Packet `number` of `bytes` was acknowledged at `now` with the round trip `rtt`. The window grows
    // only when the sender used it (`windowLimited`): an idle or reader-bound sender earns nothing.
    void onAcked(uint64_t number, uint64_t bytes, int64_t now, int64_t rtt, bool windowLimited);
    // Packet `number` was declared lost while `nextNumber` is the next to be sent: true when this
    // starts a congestion event (the window shrinks to kBeta of itself and the loss share starts
    // again from nothing). Losses with no queue in sight and within the tolerance, and losses of
    // packets sent before the last event, start none and leave slow start running.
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
    bool tolerable();
    void nextRound(uint64_t acked, int64_t now);

    const double lossTolerance_;
    uint64_t datagramSize_ = kPacketSize;
    uint64_t window_ = kInitialWindow;
    uint64_t slowStartThreshold_ = UINT64_MAX;
    uint64_t recoveryStart_ = 0;
    // CUBIC state (RFC 9438 section 4): the window before the last reduction, the time it takes the
    // cubic to get back there, the start of the current epoch and the Reno-friendly estimate.
    uint64_t maxWindow_ = 0;
    double k_ = 0;
    int64_t epochStart_ = -1;  // none yet: set by the first acknowledgement in congestion avoidance
    double renoWindow_ = 0;
    // Rounds for the slow-start exit: a round ends when a packet sent after it began is acknowledged.
    uint64_t lastSent_ = 0;
    uint64_t roundEnd_ = 0;
    int64_t roundMinRtt_ = INT64_MAX;
    int64_t lastRoundMinRtt_ = INT64_MAX;
    int64_t baseRtt_ = INT64_MAX;  // the smallest sample of the connection: the path without a queue
    int64_t roundStart_ = -1;
    uint64_t roundBytes_ = 0;           // acknowledged in this round
    uint64_t rates_[kRateRounds] = {};  // delivery rates (bytes per second) of the last rounds
    uint32_t rateIndex_ = 0;
    uint32_t roundDelayed_ = 0;  // samples in a row this round over the last round's minimum by the allowance
    double lossShare_ = 0;       // moving average of 1 per packet lost, 0 per packet acknowledged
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
