#include "net/NUDPLoss.h"

#include <algorithm>

namespace nudp {

void LossDetector::onSent(uint64_t number, SentPacket packet) {
    bytesInFlight_ += packet.size;
    if (count_ == ring_.size()) {
        // Full: twice the room, the slots moved to the start in order.
        std::vector<Slot> larger(std::max<size_t>(64, 2 * ring_.size()));
        for (size_t i = 0; i < count_; ++i) larger[i] = std::move(at(i));
        ring_ = std::move(larger);
        head_ = 0;
    }
    Slot& slot = at(count_++);
    slot.number = number;
    slot.gone = false;
    slot.packet = std::move(packet);
    ++inFlight_;
}

size_t LossDetector::firstAtOrAbove(uint64_t number) {
    size_t low = 0, high = count_;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (at(middle).number < number)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void LossDetector::release(Slot& slot) {
    slot.gone = true;
    slot.packet = SentPacket();  // what the chunk list held on the heap goes now
    --inFlight_;
}

void LossDetector::trimFront() {
    while (count_ > 0 && at(0).gone) {
        head_ = (head_ + 1) & (ring_.size() - 1);
        --count_;
    }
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
    ring_.clear();
    head_ = count_ = inFlight_ = 0;
    lost_.clear();
    bytesInFlight_ = 0;
    lossTime_ = 0;
}

}  // namespace nudp
