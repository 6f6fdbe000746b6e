// Small containers of the reliable UDP transport and the virtual sockets: merged ranges of 64-bit
// values, and a byte queue read anywhere and dropped from the front.
#pragma once

#include <cstddef>
#include <cstdint>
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
class ByteQueue {
public:
    size_t size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }
    const uint8_t* at(size_t index) const { return data_.data() + head_ + index; }
    void append(const uint8_t* bytes, size_t length) { data_.insert(data_.end(), bytes, bytes + length); }
    void drop(size_t length);
    void clear() {
        data_.clear();
        head_ = 0;
    }

private:
    std::vector<uint8_t> data_;
    size_t head_ = 0;
};

}  // namespace nudp
