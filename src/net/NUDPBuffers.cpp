#include "net/NUDPBuffers.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nudp {

namespace {

// The chunks no queue holds (see NUDPBuffers.h). Their bytes are never cleared: a queue reads only
// what it wrote.
class ChunkPool {
public:
    uint8_t* take() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!chunks_.empty()) {
                uint8_t* chunk = chunks_.back();  // the one given back last: the likeliest in the cache
                chunks_.pop_back();
                return chunk;
            }
        }
        return new uint8_t[ByteQueue::kChunkSize];
    }
    void give(uint8_t* chunk) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (chunks_.size() < ByteQueue::kPooledChunks) {
                chunks_.push_back(chunk);
                return;
            }
        }
        delete[] chunk;
    }

private:
    std::mutex mutex_;
    std::vector<uint8_t*> chunks_;
};

ChunkPool& chunkPool() {
    static ChunkPool* pool = new ChunkPool;  // for the whole process, exit included
    return *pool;
}

}  // namespace

class BlockPool {
public:
    ReceiveBlock* take() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!blocks_.empty()) {
                ReceiveBlock* block = blocks_.back();
                blocks_.pop_back();
                block->references_.store(1, std::memory_order_relaxed);
                return block;
            }
        }
        return new ReceiveBlock;
    }
    void give(ReceiveBlock* block) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (blocks_.size() < ReceiveBlock::kPooled) {
                blocks_.push_back(block);
                return;
            }
        }
        delete block;
    }

private:
    std::mutex mutex_;
    std::vector<ReceiveBlock*> blocks_;
};

namespace {

BlockPool& blockPool() {
    static BlockPool* pool = new BlockPool;  // for the whole process, exit included
    return *pool;
}

}  // namespace

void copyStreamingPlain(uint8_t* to, const uint8_t* from, size_t length) {
    std::memcpy(to, from, length);
}

#if defined(__SSE2__)
void copyStreaming(uint8_t* to, const uint8_t* from, size_t length) {
    // Up to the first 16-byte boundary plainly, then 64 bytes a step, the rest plainly.
    const size_t head = std::min(length, (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15);
    std::memcpy(to, from, head);
    to += head;
    from += head;
    length -= head;
    for (; length >= 64; length -= 64, to += 64, from += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
    }
    std::memcpy(to, from, length);
    // Streaming stores are not ordered with later ones: the fence puts them before the lock's release.
    _mm_sfence();
}
#else
void copyStreaming(uint8_t* to, const uint8_t* from, size_t length) {
    copyStreamingPlain(to, from, length);
}
#endif

ReceiveBlock* ReceiveBlock::take() {
    return blockPool().take();
}

void ReceiveBlock::release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) blockPool().give(this);
}

void RangeSet::add(uint64_t begin, uint64_t end) {
    if (begin >= end) return;
    // The common case first: at or past the start of the highest range (numbers and offsets mostly
    // arrive in order), which extends it or starts one after it.
    if (!map_.empty()) {
        auto last = std::prev(map_.end());
        if (begin >= last->first) {
            if (begin <= last->second) {
                last->second = std::max(last->second, end);
                return;
            }
            map_.emplace_hint(map_.end(), begin, end);
            return;
        }
    }
    auto it = map_.upper_bound(begin);
    if (it != map_.begin()) {
        auto previous = std::prev(it);
        if (previous->second >= begin) {
            begin = previous->first;
            end = std::max(end, previous->second);
            it = map_.erase(previous);
        }
    }
    while (it != map_.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = map_.erase(it);
    }
    map_[begin] = end;
}

void RangeSet::remove(uint64_t begin, uint64_t end) {
    if (begin >= end || map_.empty()) return;
    auto it = map_.upper_bound(begin);
    if (it != map_.begin()) {
        auto previous = std::prev(it);
        if (previous->second > begin) {
            uint64_t previousEnd = previous->second;
            if (previous->first == begin)
                map_.erase(previous);
            else
                previous->second = begin;
            if (previousEnd > end) {
                map_[end] = previousEnd;
                return;
            }
        }
    }
    it = map_.lower_bound(begin);
    while (it != map_.end() && it->first < end) {
        if (it->second > end) {
            uint64_t itEnd = it->second;
            map_.erase(it);
            map_[end] = itEnd;
            break;
        }
        it = map_.erase(it);
    }
}

bool RangeSet::contains(uint64_t begin, uint64_t end) const {
    if (begin >= end) return true;
    auto it = map_.upper_bound(begin);
    if (it == map_.begin()) return false;
    --it;
    return it->first <= begin && it->second >= end;
}

ByteQueue::~ByteQueue() {
    for (uint8_t* chunk : chunks_) chunkPool().give(chunk);
}

const uint8_t* ByteQueue::at(size_t index) const {
    const size_t position = head_ + index;
    return chunks_[position / kChunkSize] + position % kChunkSize;
}

size_t ByteQueue::contiguousFrom(size_t index) const {
    if (index >= size_) return 0;
    const size_t position = head_ + index;
    return std::min(kChunkSize - position % kChunkSize, size_ - index);
}

void ByteQueue::copyOut(size_t index, uint8_t* out, size_t length) const {
    while (length > 0) {
        const size_t n = std::min(length, contiguousFrom(index));
        if (n == 0) return;
        std::memcpy(out, at(index), n);
        out += n;
        index += n;
        length -= n;
    }
}

void ByteQueue::reserve(size_t length, std::vector<Piece>& pieces) {
    size_t end = head_ + size_;
    reserved_ = length;
    while (length > 0) {
        if (end == chunks_.size() * kChunkSize) chunks_.push_back(chunkPool().take());
        const size_t offset = end % kChunkSize;
        const size_t n = std::min(length, kChunkSize - offset);
        pieces.push_back(Piece{chunks_[end / kChunkSize] + offset, n});
        end += n;
        length -= n;
    }
}

void ByteQueue::commit() {
    size_ += reserved_;
    reserved_ = 0;
}

void ByteQueue::append(const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const size_t end = head_ + size_;
        if (end == chunks_.size() * kChunkSize) chunks_.push_back(chunkPool().take());
        const size_t offset = end % kChunkSize;
        const size_t n = std::min(length, kChunkSize - offset);
        std::memcpy(chunks_.back() + offset, bytes, n);
        bytes += n;
        length -= n;
        size_ += n;
    }
}

void ByteQueue::drop(size_t length) {
    length = std::min(length, size_);
    size_ -= length;
    head_ += length;
    // Reserved room lies after the queued bytes, so a chunk wholly before the head holds none of it;
    // with room open, the head stays where it is.
    while (head_ >= kChunkSize || (size_ == 0 && reserved_ == 0 && !chunks_.empty())) {
        chunkPool().give(chunks_.front());
        chunks_.pop_front();
        head_ = head_ >= kChunkSize ? head_ - kChunkSize : 0;
    }
    if (size_ == 0 && reserved_ == 0) head_ = 0;
}

void ByteQueue::clear() {
    if (reserved_ > 0) {
        drop(size_);
        return;
    }
    for (uint8_t* chunk : chunks_) chunkPool().give(chunk);
    chunks_.clear();
    head_ = 0;
    size_ = 0;
}

}  // namespace nudp
