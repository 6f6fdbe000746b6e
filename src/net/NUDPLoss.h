// Loss detection of one reliable-UDP connection (docs/nudp.md, "Reliability"): the packets in flight,
// which of them the acknowledgements cover, and which count as lost. A packet is lost once a packet
// sent kPacketThreshold numbers later was acknowledged, or once it is older than the loss delay (the
// round trip plus a reordering allowance) behind an acknowledged one (RFC 9002 section 6.1, with a
// RACK-style allowance). When a packet declared lost is acknowledged after all, the loss was
// spurious: the thresholds widen to the reordering seen, so a path that reorders stops costing
// retransmissions and window.
//
// Pure bookkeeping: times come from the caller, nothing is sent. Owned by a connection under its
// engine's lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace nudp {

// A range of one channel's bytes carried by a packet.
struct Chunk {
    uint64_t channel;
    uint64_t offset;
    uint64_t length;
};

// The chunks of one packet: nearly always one or two, held in place (a packet is sent, then
// acknowledged, tens of thousands of times a second); more go to the heap.
class ChunkList {
public:
    void push_back(const Chunk& chunk) {
        if (count_ < kInPlace && spilled_.empty()) {
            inPlace_[count_++] = chunk;
            return;
        }
        if (spilled_.empty()) spilled_.assign(inPlace_, inPlace_ + count_);
        spilled_.push_back(chunk);
        ++count_;
    }
    const Chunk* begin() const { return spilled_.empty() ? inPlace_ : spilled_.data(); }
    const Chunk* end() const { return begin() + count_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    static constexpr size_t kInPlace = 2;
    Chunk inPlace_[kInPlace] = {};
    std::vector<Chunk> spilled_;
    size_t count_ = 0;
};

struct SentPacket {
    int64_t time = 0;
    uint32_t size = 0;
    bool ackEliciting = false;
    bool close = false;
    bool windowLimited = false;  // the sender had used its window when this went out
    bool sizeProbe = false;      // padding to a larger datagram size: its loss says nothing of congestion
    ChunkList chunks;
};

class LossDetector {
public:
    static constexpr uint64_t kPacketThreshold = 3;
    static constexpr uint64_t kMaxPacketThreshold = 256;
    // Reordering allowance in eighths of the round trip: from 1/8 up to one whole round trip.
    static constexpr int64_t kReorderEighths = 1;
    static constexpr int64_t kMaxReorderEighths = 8;
    // Packets declared lost are remembered this long (in packets) to tell a spurious loss.
    static constexpr size_t kLostMemory = 4096;

    void onSent(uint64_t number, SentPacket packet);
    bool empty() const { return inFlight_ == 0; }
    uint64_t bytesInFlight() const { return bytesInFlight_; }
    bool anyAcked() const { return anyAcked_; }
    uint64_t largestAcked() const { return largestAcked_; }
    uint64_t packetThreshold() const { return packetThreshold_; }
    int64_t reorderEighths() const { return reorderEighths_; }
    // When the oldest packet not yet acknowledged counts as lost (0: none pending).
    int64_t lossTime() const { return lossTime_; }

    // Acknowledges the numbers [first, last]: `acked(number, packet)` for each packet in flight there,
    // `late(number, packet)` for each declared lost before (a spurious loss).
    template <class Acked, class Late>
    void acknowledge(uint64_t first, uint64_t last, Acked acked, Late late);
    // After an acknowledgement frame: its largest number.
    void noteLargestAcked(uint64_t largest);
    // Declares lost what the rules call lost at `now`; `lost(number, packet)` for each.
    template <class Lost>
    void detect(int64_t now, int64_t rtt, Lost lost);
    // A retransmission time-out: the oldest packet, or every packet, declared lost.
    template <class Lost>
    void declareOldest(Lost lost);
    template <class Lost>
    void declareAll(Lost lost);
    // The connection ended: nothing is in flight any more.
    void clear();

private:
    struct LostRecord {
        uint64_t largestAckedThen;
        bool byTime;
        SentPacket packet;
    };
    // A packet in flight, or (gone) one acknowledged or declared lost out of order, whose place
    // waits until the packets before it are gone too.
    struct Slot {
        uint64_t number;
        bool gone;
        SentPacket packet;
    };
    void remember(uint64_t number, SentPacket&& packet, bool byTime);
    void learnReordering(uint64_t number, const LostRecord& record);
    // The slot at a position from the oldest.
    Slot& at(size_t position) { return ring_[(head_ + position) & (ring_.size() - 1)]; }
    // The position of the first slot numbered `number` or above (count_ when none).
    size_t firstAtOrAbove(uint64_t number);
    // Takes the packet of a slot out of flight.
    void release(Slot& slot);
    // Drops the gone slots at the front.
    void trimFront();

    // The packets in flight in the order they were sent (their numbers rise): a ring of slots whose
    // size is a power of two, so sending and acknowledging in order allocate nothing.
    std::vector<Slot> ring_;
    size_t head_ = 0;
    size_t count_ = 0;     // slots in use, gone ones included
    size_t inFlight_ = 0;  // slots not gone
    std::map<uint64_t, LostRecord> lost_;
    uint64_t bytesInFlight_ = 0;
    uint64_t largestAcked_ = 0;
    bool anyAcked_ = false;
    int64_t lossTime_ = 0;
    uint64_t packetThreshold_ = kPacketThreshold;
    int64_t reorderEighths_ = kReorderEighths;
};

template <class Acked, class Late>
void LossDetector::acknowledge(uint64_t first, uint64_t last, Acked acked, Late late) {
    for (size_t i = firstAtOrAbove(first); i < count_ && at(i).number <= last; ++i) {
        Slot& slot = at(i);
        if (slot.gone) continue;
        bytesInFlight_ -= std::min<uint64_t>(bytesInFlight_, slot.packet.size);
        acked(slot.number, slot.packet);
        release(slot);
    }
    trimFront();
    for (auto it = lost_.lower_bound(first); it != lost_.end() && it->first <= last;) {
        learnReordering(it->first, it->second);
        late(it->first, it->second.packet);
        it = lost_.erase(it);
    }
}

template <class Lost>
void LossDetector::detect(int64_t now, int64_t rtt, Lost lost) {
    lossTime_ = 0;
    if (!anyAcked_) return;
    const int64_t lossDelay = std::max<int64_t>(rtt + rtt * reorderEighths_ / 8, 1000);
    for (size_t i = 0; i < count_ && at(i).number < largestAcked_; ++i) {
        Slot& slot = at(i);
        if (slot.gone) continue;
        const bool byCount = largestAcked_ - slot.number >= packetThreshold_;
        if (byCount || slot.packet.time <= now - lossDelay) {
            bytesInFlight_ -= std::min<uint64_t>(bytesInFlight_, slot.packet.size);
            lost(slot.number, slot.packet);
            remember(slot.number, std::move(slot.packet), !byCount);
            release(slot);
            continue;
        }
        const int64_t when = slot.packet.time + lossDelay;
        if (lossTime_ == 0 || when < lossTime_) lossTime_ = when;
    }
    trimFront();
}

template <class Lost>
void LossDetector::declareOldest(Lost lost) {
    trimFront();
    if (count_ == 0) return;
    Slot& slot = at(0);
    bytesInFlight_ -= std::min<uint64_t>(bytesInFlight_, slot.packet.size);
    lost(slot.number, slot.packet);
    remember(slot.number, std::move(slot.packet), true);
    release(slot);
    trimFront();
}

template <class Lost>
void LossDetector::declareAll(Lost lost) {
    while (inFlight_ > 0) declareOldest(lost);
}

}  // namespace nudp
