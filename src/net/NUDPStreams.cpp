#include "net/NUDPStreams.h"

#include <algorithm>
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

bool ReceiveStream::insert(uint64_t offset, const uint8_t* data, uint64_t length) {
    const uint64_t end = offset + length;
    highest = std::max(highest, end);
    uint64_t contiguous = readOffset + ready_.size();
    if (end <= contiguous) return false;
    if (offset > contiguous) {
        storeEarly(offset, data, end);
        return false;
    }
    ready_.append(data + (contiguous - offset), size_t(end - contiguous));
    contiguous = end;
    while (!early_.empty() && early_.begin()->first <= contiguous) {
        auto it = early_.begin();
        const uint64_t segmentEnd = it->first + it->second.size();
        if (segmentEnd > contiguous) {
            ready_.append(it->second.data() + (contiguous - it->first), size_t(segmentEnd - contiguous));
            contiguous = segmentEnd;
        }
        early_.erase(it);
    }
    return true;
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

uint64_t ReceiveStream::read(uint8_t* out, uint64_t capacity) {
    const uint64_t n = std::min<uint64_t>(capacity, ready_.size());
    ready_.copyOut(0, out, size_t(n));
    consume(n);
    return n;
}

uint64_t ReceiveStream::peek(uint64_t capacity, std::vector<ByteQueue::Piece>& pieces) const {
    const uint64_t n = std::min<uint64_t>(capacity, ready_.size());
    ready_.pieces(0, size_t(n), pieces);
    return n;
}

void ReceiveStream::consume(uint64_t count) {
    ready_.drop(size_t(count));
    readOffset += count;
}

void ReceiveStream::discard() {
    ready_.clear();
    early_.clear();
}

}  // namespace nudp
