#include "net/NUDPLoss.h"

#include <algorithm>

namespace nudp {

void LossDetector::onSent(uint64_t number, SentPacket packet) {
    bytesInFlight_ += packet.size;
    sent_.emplace_hint(sent_.end(), number, std::move(packet));
}

void LossDetector::noteLargestAcked(uint64_t largest) {
    if (!anyAcked_ || largest > largestAcked_) largestAcked_ = largest;
    anyAcked_ = true;
}

void LossDetector::remember(uint64_t number, SentPacket&& packet, bool byTime) {
    lost_.emplace(number, LostRecord{largestAcked_, byTime, std::move(packet)});
    while (lost_.size() > kLostMemory) lost_.erase(lost_.begin());
}

void LossDetector::learnReordering(uint64_t number, const LostRecord& record) {
    // The packet was only late: as late as this is reordering, not loss, from now on.
    if (record.byTime) {
        reorderEighths_ = std::min(kMaxReorderEighths, reorderEighths_ * 2);
        return;
    }
    // How far behind it really came: measured now, when it arrived, not when it was given up.
    const uint64_t largest = std::max(record.largestAckedThen, largestAcked_);
    const uint64_t distance = largest > number ? largest - number : 0;
    packetThreshold_ = std::min(kMaxPacketThreshold, std::max(packetThreshold_, distance + 1));
}

void LossDetector::clear() {
    sent_.clear();
    lost_.clear();
    bytesInFlight_ = 0;
    lossTime_ = 0;
}

}  // namespace nudp
