#include "net/NUDPStreams.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace nudp {

// ---- sending ----

void SendStream::write(const uint8_t* bytes, uint64_t length) {
    buffer_.append(bytes, size_t(length));
    end += length;
}

uint64_t SendStream::acknowledge(uint64_t offset, uint64_t length) {
    if (offset <= base && acked_.empty()) {
        // In order (nearly always): the front goes at once, nothing to remember above it.
        const uint64_t rangeEnd = offset + length;
        if (rangeEnd <= base) return 0;
        const uint64_t freed = rangeEnd - base;
        buffer_.drop(size_t(freed));
        base = rangeEnd;
        lost_.remove(0, base);
        return freed;
    }
    acked_.add(offset, offset + length);
    lost_.remove(offset, offset + length);
    uint64_t freed = 0;
    const auto& ranges = acked_.ranges();
    while (!ranges.empty() && ranges.begin()->first <= base) {
        const uint64_t rangeEnd = ranges.begin()->second;
        if (rangeEnd > base) {
            const uint64_t n = rangeEnd - base;
            buffer_.drop(size_t(n));
            freed += n;
            base = rangeEnd;
        }
        acked_.remove(0, rangeEnd);
    }
    if (freed) lost_.remove(0, base);
    return freed;
}

void SendStream::markLost(uint64_t offset, uint64_t length) {
    const uint64_t begin = std::max(offset, base);
    const uint64_t rangeEnd = offset + length;
    if (begin >= rangeEnd) return;
    lost_.add(begin, rangeEnd);
    for (const auto& range : acked_.ranges()) {
        if (range.first >= rangeEnd) break;
        lost_.remove(range.first, range.second);
    }
}

bool SendStream::nextLost(uint64_t zoneBegin, uint64_t zoneEnd, uint64_t* begin, uint64_t* rangeEnd) const {
    for (const auto& range : lost_.ranges()) {
        const uint64_t b = std::max(range.first, zoneBegin), e = std::min(range.second, zoneEnd);
        if (b < e) {
            *begin = b;
            *rangeEnd = e;
            return true;
        }
        if (range.first >= zoneEnd) break;
    }
    return false;
}

bool SendStream::hasLost(uint64_t zoneBegin, uint64_t zoneEnd) const {
    uint64_t begin, rangeEnd;
    return nextLost(zoneBegin, zoneEnd, &begin, &rangeEnd);
}

bool SendStream::hasNew(uint64_t zoneBegin, uint64_t zoneEnd) const {
    return nextNew >= zoneBegin && nextNew < std::min(end, zoneEnd);
}

void SendStream::copy(uint64_t offset, uint8_t* out, uint64_t length) const {
    buffer_.copyOut(size_t(offset - base), out, size_t(length));
}

// ---- receiving ----

ReceiveStream::~ReceiveStream() {
    discard();
}

bool ReceiveStream::insert(uint64_t offset, const uint8_t* data, uint64_t length, ReceiveBlock* block) {
    const uint64_t end = offset + length;
    highest = std::max(highest, end);
    uint64_t contiguous = readOffset + readySize_;
    if (end <= contiguous) return false;
    if (offset > contiguous) {
        storeEarly(offset, data, end);
        return false;
    }
    const uint8_t* fresh = data + (contiguous - offset);
    const uint64_t freshLength = end - contiguous;
    if (block && freshLength >= kKeepInBlock)
        appendKept(fresh, freshLength, block);
    else
        appendCopy(fresh, freshLength);
    contiguous = end;
    while (!early_.empty() && early_.begin()->first <= contiguous) {
        auto it = early_.begin();
        const uint64_t segmentEnd = it->first + it->second.size();
        if (segmentEnd > contiguous) {
            appendCopy(it->second.data() + (contiguous - it->first), segmentEnd - contiguous);
            contiguous = segmentEnd;
        }
        early_.erase(it);
    }
    return true;
}

void ReceiveStream::appendKept(const uint8_t* data, uint64_t length, ReceiveBlock* block) {
    block->retain();
    ready_.push_back(Piece{data, length, block});
    readySize_ += length;
}

void ReceiveStream::appendCopy(const uint8_t* data, uint64_t length) {
    while (length > 0) {
        if (!fill_ || fillUsed_ == ReceiveBlock::kSize) {
            if (fill_) fill_->release();
            fill_ = ReceiveBlock::take();
            fillUsed_ = 0;
        }
        uint8_t* to = fill_->bytes() + fillUsed_;
        const uint64_t n = std::min(length, ReceiveBlock::kSize - fillUsed_);
        std::memcpy(to, data, size_t(n));
        // Bytes right after the last piece's in the same block make that piece longer.
        if (!ready_.empty() && ready_.back().block == fill_ &&
            ready_.back().bytes + ready_.back().length == to) {
            ready_.back().length += n;
        } else {
            fill_->retain();
            ready_.push_back(Piece{to, n, fill_});
        }
        fillUsed_ += n;
        readySize_ += n;
        data += n;
        length -= n;
    }
}

void ReceiveStream::storeEarly(uint64_t begin, const uint8_t* data, uint64_t end) {
    // Keep only what no stored segment covers.
    uint64_t cursor = begin;
    auto it = early_.upper_bound(begin);
    if (it != early_.begin()) {
        auto previous = std::prev(it);
        cursor = std::max(cursor, previous->first + previous->second.size());
    }
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    while (cursor < end) {
        if (it == early_.end() || it->first >= end) {
            pieces.emplace_back(cursor, end);
            break;
        }
        if (it->first > cursor) pieces.emplace_back(cursor, it->first);
        cursor = std::max(cursor, it->first + it->second.size());
        ++it;
    }
    for (const auto& piece : pieces) {
        const uint8_t* from = data + (piece.first - begin);
        early_[piece.first] = std::vector<uint8_t>(from, from + (piece.second - piece.first));
    }
}

uint64_t ReceiveStream::peek(uint64_t capacity, std::vector<ByteQueue::Piece>& pieces) const {
    uint64_t n = 0;
    for (const Piece& piece : ready_) {
        if (n == capacity) break;
        const uint64_t take = std::min(piece.length, capacity - n);
        pieces.push_back(ByteQueue::Piece{const_cast<uint8_t*>(piece.bytes), size_t(take)});
        n += take;
    }
    return n;
}

void ReceiveStream::consume(uint64_t count) {
    count = std::min(count, readySize_);
    readySize_ -= count;
    readOffset += count;
    while (count > 0) {
        Piece& front = ready_.front();
        if (front.length > count) {
            front.bytes += count;
            front.length -= count;
            break;
        }
        count -= front.length;
        front.block->release();
        ready_.pop_front();
    }
    // Nothing ready: the stream's own block goes too, so an idle stream holds no memory.
    if (readySize_ == 0 && fill_) {
        fill_->release();
        fill_ = nullptr;
        fillUsed_ = 0;
    }
}

void ReceiveStream::discard() {
    for (Piece& piece : ready_) piece.block->release();
    ready_.clear();
    readySize_ = 0;
    if (fill_) fill_->release();
    fill_ = nullptr;
    fillUsed_ = 0;
    early_.clear();
}

}  // namespace nudp
