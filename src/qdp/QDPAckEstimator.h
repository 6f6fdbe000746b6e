// Throughput and round-trip estimation from the peer's acknowledgements (packet type 2).
//
// The writer notes every channel-data packet it writes (the total of channel payload bytes and, while
// acking, a send mark with the time); each ack tells how many payload bytes the peer had received,
// when the last of them arrived and when the ack left (the peer's clock, low 32 bits). The rate is a
// smoothed sample of newly acknowledged bytes over the peer's receive interval; the round-trip time
// is the time since the acknowledged packet was written minus the time the peer held the ack.
// No I/O and no lock: the writer calls it under its own lock with its clock's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

struct QDPAck {
    uint32_t receivedBytes = 0;  // low 32 bits of the peer's total of channel payload bytes
    uint32_t lastDataTime = 0;   // peer clock, microseconds, low 32 bits
    uint32_t sendTime = 0;       // peer clock, microseconds, low 32 bits

    // The 12 bytes of an ack payload: three u32 little-endian.
    static QDPAck fromBytes(const uint8_t* bytes);
};

class QDPAckEstimator {
public:
    struct SendMark {
        uint64_t position;  // total payload bytes written after the packet
        int64_t channel;
        int64_t time;
    };

    // Send marks are recorded only while acking.
    void setAcking(bool acking) { acking_ = acking; }
    bool acking() const { return acking_; }

    // A channel-data packet of `length` payload bytes was written at `now`.
    void noteWritten(uint64_t length, int64_t channel, int64_t now);
    // Takes one ack received at `now`. Answers false when it matched no send mark ("misflight").
    bool processAck(const QDPAck& ack, int64_t now);

    uint64_t totalWritten() const { return totalWritten_; }
    int64_t roundTripTime() const { return roundTripTime_; }
    int64_t rate() const { return rate_; }
    const QDPAck& lastAck() const { return lastAck_; }
    int64_t lastAckTime() const { return lastAckTime_; }
    uint64_t acknowledgedPosition() const { return positionBase_ + lastAck_.receivedBytes; }
    size_t pendingMarks() const { return marks_.size(); }

private:
    void updateRate(uint64_t newlyAcknowledged, const QDPAck& ack);
    bool matchMark(uint64_t position, const QDPAck& ack, int64_t now);

    bool acking_ = false;
    std::deque<SendMark> marks_;
    uint64_t totalWritten_ = 0;
    int64_t roundTripTime_ = 0;
    int64_t rate_ = 0;
    QDPAck lastAck_;
    int64_t lastAckTime_ = 0;
    uint64_t positionBase_ = 0;
};
