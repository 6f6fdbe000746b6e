// Small containers of the reliable UDP transport and the virtual sockets: merged ranges of 64-bit
// values, and a byte queue read anywhere and dropped from the front.
//
// Not thread-safe: their owners guard them. The byte queue keeps its bytes in fixed chunks, so an
// append never moves the bytes already queued and a drop never moves the rest. Chunks no queue holds
// go to a pool of the process (up to 4 MiB of them, locked apart), where the next queue that grows
// takes them: a stream moving at full speed fills and empties its queues all the time, and chunks
// given back to the allocator come back as fresh pages, a page fault for every 4 KiB.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace nudp {

// Half-open ranges [begin, end) of 64-bit values, merged.
class RangeSet {
public:
    void add(uint64_t begin, uint64_t end);
    void remove(uint64_t begin, uint64_t end);
    bool empty() const { return map_.empty(); }
    size_t count() const { return map_.size(); }
    bool contains(uint64_t begin, uint64_t end) const;
    const std::map<uint64_t, uint64_t>& ranges() const { return map_; }
    void clear() { map_.clear(); }
    void removeLowest() {
        if (!map_.empty()) map_.erase(map_.begin());
    }

private:
    std::map<uint64_t, uint64_t> map_;  // begin -> end
};

// Bytes in order, dropped from the front, read anywhere.
//
// A writer may also make room at the back first (`reserve`), fill it with no lock held and count it
// in afterwards (`commit`), while the queue's owner goes on dropping from the front: the room's chunks
// stay where they are until then.
class ByteQueue {
public:
    static constexpr size_t kChunkSize = 64 * 1024;
    static constexpr size_t kPooledChunks = 64;

    // A run of bytes contiguous in memory.
    struct Piece {
        uint8_t* bytes;
        size_t length;
    };

    ByteQueue() = default;
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;
    ~ByteQueue();

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The byte at `index`; the bytes after it up to contiguousFrom(index) follow it in memory.
    const uint8_t* at(size_t index) const;
    size_t contiguousFrom(size_t index) const;
    // Copies `length` bytes from `index` on (which must lie inside the queue) to `out`.
    void copyOut(size_t index, uint8_t* out, size_t length) const;
    void append(const uint8_t* bytes, size_t length);
    // Room for `length` bytes after the queued ones, not counted in the size until committed; its
    // places are added to `pieces`. One reservation at a time, and no append while it is open.
    void reserve(size_t length, std::vector<Piece>& pieces);
    // Counts the reserved bytes in (all of them: a reservation is filled whole).
    void commit();
    size_t reserved() const { return reserved_; }
    void drop(size_t length);
    // Drops every byte. An open reservation keeps its room.
    void clear();

private:
    std::deque<uint8_t*> chunks_;  // each kChunkSize bytes, from the pool
    size_t head_ = 0;              // offset of the first byte in the first chunk
    size_t size_ = 0;
    size_t reserved_ = 0;  // room after the queued bytes, being filled
};

// Copies `length` bytes to memory that another thread reads next (a writer's bytes into the send
// queue): with stores that go around the processor's caches, so the copy neither fetches the lines it
// overwrites nor pushes the writer's own data out, and the sending thread reads the bytes from memory
// instead of from this processor's cache. Ordered before whatever the caller does next (a lock's
// release that publishes them). `copyStreamingPlain` is the same with plain stores.
void copyStreaming(uint8_t* to, const uint8_t* from, size_t length);
void copyStreamingPlain(uint8_t* to, const uint8_t* from, size_t length);

// A block that datagrams are received into, which receive queues may keep pieces of instead of
// copying them out: counted, and back to a pool of the process (up to 4 MiB of blocks, locked apart)
// when its last holder lets it go. The receiving side takes a fresh block for the next receive when a
// queue still holds the last one.
class ReceiveBlock {
public:
    static constexpr size_t kSize = 64 * 1024;
    static constexpr size_t kPooled = 64;

    // A block with one reference, the caller's; its bytes are not cleared.
    static ReceiveBlock* take();
    void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
    void release();
    // Someone besides the caller holds it.
    bool shared() const { return references_.load(std::memory_order_acquire) > 1; }
    uint8_t* bytes() { return bytes_; }

private:
    ReceiveBlock() = default;
    friend class BlockPool;
    std::atomic<uint32_t> references_{1};
    alignas(64) uint8_t bytes_[kSize];
};

}  // namespace nudp
