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

struct SentPacket {
    int64_t time = 0;
    uint32_t size = 0;
    bool ackEliciting = false;
    bool close = false;
    bool windowLimited = false;  // the sender had used its window when this went out
    std::vector<Chunk> chunks;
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
    bool empty() const { return sent_.empty(); }
    uint64_t bytesInFlight() const { return bytesInFlight_; }
    bool anyAcked() const { return anyAcked_; }
    uint64_t largestAcked() const { return largestAcked_; }
    uint64_t packetThreshold() const { return packetThreshold_; }
    int64_t reorderEighths() const { return reorderEighths_; }
    // When the oldest packet not yet acknowledged counts as lost (0: none pending).
    int64_t lossTime() const { return lossTime_; }
    const std::map<uint64_t, SentPacket>& inFlight() const { return sent_; }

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
    void remember(uint64_t number, SentPacket&& packet, bool byTime);
    void learnReordering(uint64_t number, const LostRecord& record);

    std::map<uint64_t, SentPacket> sent_;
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
    for (auto it = sent_.lower_bound(first); it != sent_.end() && it->first <= last;) {
        bytesInFlight_ -= std::min<uint64_t>(bytesInFlight_, it->second.size);
        acked(it->first, it->second);
        it = sent_.erase(it);
    }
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
    auto it = sent_.begin();
    while (it != sent_.end() && it->first < largestAcked_) {
        const bool byCount = largestAcked_ - it->first >= packetThreshold_;
        if (byCount || it->second.time <= now - lossDelay) {
            bytesInFlight_ -= std::min<uint64_t>(bytesInFlight_, it->second.size);
            lost(it->first, it->second);
            remember(it->first, std::move(it->second), !byCount);
            it = sent_.erase(it);
            continue;
        }
        const int64_t when = it->second.time + lossDelay;
        if (lossTime_ == 0 || when < lossTime_) lossTime_ = when;
        ++it;
    }
}

template <class Lost>
void LossDetector::declareOldest(Lost lost) {
    if (sent_.empty()) return;
    auto it = sent_.begin();
    bytesInFlight_ -= std::min<uint64_t>(bytesInFlight_, it->second.size);
    lost(it->first, it->second);
    remember(it->first, std::move(it->second), true);
    sent_.erase(it);
}

template <class Lost>
void LossDetector::declareAll(Lost lost) {
    while (!sent_.empty()) declareOldest(lost);
}

}  // namespace nudp
