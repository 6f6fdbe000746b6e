#include "qdp/QDPAckEstimator.h"

#include "qdp/QDPClock.h"
#include "qdp/QDPWire.h"

namespace {
constexpr uint64_t kReceivedBytesWrap = uint64_t(1) << 32;
constexpr int64_t kSmoothingWeight = 9;  // parts of the old rate in ten
constexpr int64_t kSmoothingParts = 10;
}  // namespace

QDPAck QDPAck::fromBytes(const uint8_t* bytes) {
    QDPAck ack;
    ack.receivedBytes = qdpReadUInt32LE(bytes);
    ack.lastDataTime = qdpReadUInt32LE(bytes + 4);
    ack.sendTime = qdpReadUInt32LE(bytes + 8);
    return ack;
}

void QDPAckEstimator::noteWritten(uint64_t length, int64_t channel, int64_t now) {
    totalWritten_ += length;
    if (acking_) marks_.push_back(SendMark{totalWritten_, channel, now});
}

void QDPAckEstimator::updateRate(uint64_t newlyAcknowledged, const QDPAck& ack) {
    uint32_t interval = ack.lastDataTime - lastAck_.lastDataTime;  // modulo 2^32
    // Two acks with the same last-data time say nothing about the rate: no sample.
    if (interval == 0) return;
    int64_t sample = int64_t(double(newlyAcknowledged) * kQDPMicrosecondsPerSecond / double(interval));
    rate_ = rate_ == 0 ? sample : (kSmoothingWeight * rate_ + sample) / kSmoothingParts;
}

bool QDPAckEstimator::matchMark(uint64_t position, const QDPAck& ack, int64_t now) {
    size_t i = 0;
    while (i < marks_.size() && marks_[i].position < position) ++i;
    if (i < marks_.size() && marks_[i].position == position) {
        int64_t held = int64_t(uint32_t(ack.sendTime - ack.lastDataTime));
        roundTripTime_ = (now - marks_[i].time) - held;
        marks_.erase(marks_.begin(), marks_.begin() + int64_t(i) + 1);
        return true;
    }
    marks_.erase(marks_.begin(), marks_.begin() + int64_t(i));
    return false;
}

bool QDPAckEstimator::processAck(const QDPAck& ack, int64_t now) {
    uint64_t previous = positionBase_ + lastAck_.receivedBytes;
    if (ack.receivedBytes < lastAck_.receivedBytes) positionBase_ += kReceivedBytesWrap;
    uint64_t position = positionBase_ + ack.receivedBytes;
    bool matched = true;
    if (position != previous) {
        if (lastAck_.sendTime != 0) updateRate(position - previous, ack);
        matched = matchMark(position, ack, now);
    }
    lastAck_ = ack;
    lastAckTime_ = now;
    return matched;
}
