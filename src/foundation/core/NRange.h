// Ranges of items or units, and the no-index answer of every search.
#pragma once

#include <cstdint>

// The no-index answer of every collection and string search: the largest signed 64-bit value.
constexpr uint64_t NNotFound = 0x7FFFFFFFFFFFFFFFull;

struct NRange {
    uint64_t location;
    uint64_t length;
};

inline NRange NMakeRange(uint64_t location, uint64_t length) {
    return NRange{location, length};
}
inline uint64_t NMaxRange(NRange r) {
    return r.location + r.length;
}
inline bool NLocationInRange(uint64_t location, NRange r) {
    return location >= r.location && location - r.location < r.length;
}
inline bool NEqualRanges(NRange a, NRange b) {
    return a.location == b.location && a.length == b.length;
}
// The part of `range` that lies inside `length` items; a range starting past them becomes the empty
// range at their end.
inline NRange NClampRange(NRange range, uint64_t length) {
    uint64_t location = range.location < length ? range.location : length;
    uint64_t room = length - location;
    return NRange{location, range.length < room ? range.length : room};
}
