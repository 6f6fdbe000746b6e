#include "foundation/containers/NIndexSet.h"

#include <cstdio>
#include <limits>
#include <string>

#include "foundation/text/NString.h"

namespace {

constexpr uint64_t kMaxIndex = std::numeric_limits<uint64_t>::max();

// The first index after the range, saturated at the largest index so that no sum wraps around.
inline uint64_t endOf(NRange r) {
    return r.length > kMaxIndex - r.location ? kMaxIndex : r.location + r.length;
}

inline NRange saturated(NRange r) {
    return NRange{r.location, endOf(r) - r.location};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// NIndexSet

NIndexSet::NIndexSet() : NIndexSet(NRange{0, 0}) {}

NIndexSet::NIndexSet(NRange range) {
    ranges_.flags = kNVectorGrowable;
    ranges_.resize(1);
    ranges_.items[0] = saturated(range);
}

NIndexSet::NIndexSet(NIndexSet* other) {
    ranges_.flags = kNVectorGrowable;
    if (!other) {
        ranges_.resize(1);
        ranges_.items[0] = NRange{0, 0};
        return;
    }
    ranges_.resize(other->ranges_.count);
    for (uint64_t i = 0; i < other->ranges_.count; ++i) ranges_.items[i] = other->ranges_.items[i];
}

NIndexSet::~NIndexSet() {
    ranges_.freeItems();
}

NRef<NIndexSet> NIndexSet::indexSet() {
    return nnew<NIndexSet>();
}

NRef<NIndexSet> NIndexSet::indexSetWithIndex(uint64_t index) {
    return nnew<NIndexSet>(NRange{index, 1});
}

NRef<NIndexSet> NIndexSet::indexSetWithIndexesInRange(NRange range) {
    return nnew<NIndexSet>(range);
}

NRef<NIndexSet> NIndexSet::indexSetWithIndexSet(NIndexSet* other) {
    return nnew<NIndexSet>(other);
}

void* NIndexSet::cast(const char* token) {
    N_CAST_AS(NIndexSet)
    return NObject::cast(token);
}

uint64_t NIndexSet::rangeIndexContainingOrAfter(uint64_t index) const {
    // The ranges are sorted and disjoint, so their ends rise: find the first end above the index.
    uint64_t low = 0, high = ranges_.count;
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (endOf(ranges_.items[middle]) > index)
            high = middle;
        else
            low = middle + 1;
    }
    while (low < ranges_.count && ranges_.items[low].length == 0) ++low;
    return low < ranges_.count ? low : NNotFound;
}

uint64_t NIndexSet::rangeIndexStartingAtOrBefore(uint64_t index) const {
    uint64_t low = 0, high = ranges_.count;  // find the first range starting after the index
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (ranges_.items[middle].location > index)
            high = middle;
        else
            low = middle + 1;
    }
    while (low > 0) {
        --low;
        if (ranges_.items[low].length > 0) return low;
    }
    return NNotFound;
}

void NIndexSet::insertRangeAtIndex(NRange range, uint64_t position) {
    ranges_.replaceItems(NRange{position, 0}, &range, 1);
}

void NIndexSet::removeRangeAtIndex(uint64_t position) {
    ranges_.replaceItems(NRange{position, 1}, nullptr, 0);
}

bool NIndexSet::isEqualToIndexSet(NIndexSet* other) {
    if (!other) return false;
    if (other == this) return true;
    if (ranges_.count != other->ranges_.count) return false;
    uint64_t mine = count(), theirs = other->count();
    if (mine != theirs) return false;
    if (theirs == 0) return true;
    for (uint64_t i = 0; i < ranges_.count; ++i)
        if (!NEqualRanges(ranges_.items[i], other->ranges_.items[i])) return false;
    return true;
}

uint64_t NIndexSet::count() {
    uint64_t n = 0;
    for (uint64_t i = 0; i < ranges_.count; ++i) n += ranges_.items[i].length;
    return n;
}

uint64_t NIndexSet::firstIndex() {
    for (uint64_t i = 0; i < ranges_.count; ++i)
        if (ranges_.items[i].length > 0) return ranges_.items[i].location;
    return NNotFound;
}

uint64_t NIndexSet::lastIndex() {
    for (uint64_t i = ranges_.count; i > 0; --i)
        if (ranges_.items[i - 1].length > 0) return endOf(ranges_.items[i - 1]) - 1;
    return NNotFound;
}

uint64_t NIndexSet::getIndexes(uint64_t* buffer, uint64_t capacity, NRange* range) {
    if (!buffer || capacity == 0) return 0;
    uint64_t start = 0, end = kMaxIndex;
    uint64_t p = 0;
    if (range) {
        start = range->location;
        end = endOf(*range);
        p = rangeIndexContainingOrAfter(start);
        if (p == NNotFound) p = ranges_.count;
    }
    uint64_t written = 0;
    bool full = false;
    for (; p < ranges_.count && !full; ++p) {
        NRange r = ranges_.items[p];
        if (r.length == 0) continue;
        uint64_t from = r.location > start ? r.location : start;
        uint64_t to = endOf(r) < end ? endOf(r) : end;
        for (uint64_t i = from; i < to; ++i) {
            if (written == capacity) {
                full = true;
                break;
            }
            buffer[written++] = i;
        }
        if (endOf(r) >= end) break;
    }
    if (range) {
        if (full || written == capacity) {
            uint64_t next = buffer[written - 1] + 1;
            *range = NRange{next, end > next ? end - next : 0};
        } else {
            *range = NRange{end, 0};
        }
    }
    return written;
}

bool NIndexSet::containsIndexesInRange(NRange range) {
    if (range.length == 0) return false;
    uint64_t end = endOf(range);
    uint64_t p = rangeIndexStartingAtOrBefore(range.location);
    if (p == NNotFound) return false;
    uint64_t reach = endOf(ranges_.items[p]);
    if (reach <= range.location) return false;
    // Ranges that touch (as a shift by 0 may leave them) continue one another.
    for (uint64_t q = p + 1; reach < end && q < ranges_.count; ++q) {
        NRange next = ranges_.items[q];
        if (next.length == 0) continue;
        if (next.location > reach) break;
        if (endOf(next) > reach) reach = endOf(next);
    }
    return reach >= end;
}

bool NIndexSet::containsIndexes(NIndexSet* other) {
    if (!other) return false;
    for (uint64_t i = 0; i < other->ranges_.count; ++i) {
        NRange r = other->ranges_.items[i];
        if (r.length > 0 && !containsIndexesInRange(r)) return false;
    }
    return true;
}

bool NIndexSet::containsIndex(uint64_t index) {
    return containsIndexesInRange(NRange{index, 1});
}

uint64_t NIndexSet::indexGreaterThanOrEqualToIndex(uint64_t index) {
    uint64_t p = rangeIndexContainingOrAfter(index);
    if (p == NNotFound) return NNotFound;
    NRange r = ranges_.items[p];
    return index < r.location ? r.location : index;
}

uint64_t NIndexSet::indexGreaterThanIndex(uint64_t index) {
    if (index == kMaxIndex) return NNotFound;
    return indexGreaterThanOrEqualToIndex(index + 1);
}

uint64_t NIndexSet::indexLessThanOrEqualToIndex(uint64_t index) {
    uint64_t p = rangeIndexStartingAtOrBefore(index);
    if (p == NNotFound) return NNotFound;
    NRange r = ranges_.items[p];
    return NLocationInRange(index, r) ? index : endOf(r) - 1;
}

uint64_t NIndexSet::indexLessThanIndex(uint64_t index) {
    if (index == 0) return NNotFound;
    return indexLessThanOrEqualToIndex(index - 1);
}

bool NIndexSet::intersectsIndexesInRange(NRange range) {
    if (range.length == 0) return false;
    uint64_t p = rangeIndexContainingOrAfter(range.location);
    if (p == NNotFound) return false;
    return ranges_.items[p].location < endOf(range);
}

NRef<NString> NIndexSet::description() {
    char number[32];
    std::string text = "[number of indexes: ";
    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(count()));
    text += number;
    text += " (in ";
    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(ranges_.count));
    text += number;
    text += " ranges), indexes: ([";
    bool first = true;
    for (uint64_t p = 0; p < ranges_.count; ++p) {
        NRange r = ranges_.items[p];
        for (uint64_t i = r.location; i < endOf(r); ++i) {
            if (!first) text += ", ";
            first = false;
            std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(i));
            text += number;
        }
    }
    text += "])";
    NRef<NMutableString> out = NMutableString::string();
    out->appendUTF8Bytes(text.data(), text.size());
    return out;
}

// ---------------------------------------------------------------------------------------------------
// NMutableIndexSet

NRef<NMutableIndexSet> NMutableIndexSet::indexSet() {
    return nnew<NMutableIndexSet>();
}

NRef<NMutableIndexSet> NMutableIndexSet::indexSetWithIndex(uint64_t index) {
    return nnew<NMutableIndexSet>(NRange{index, 1});
}

NRef<NMutableIndexSet> NMutableIndexSet::indexSetWithIndexesInRange(NRange range) {
    return nnew<NMutableIndexSet>(range);
}

NRef<NMutableIndexSet> NMutableIndexSet::indexSetWithIndexSet(NIndexSet* other) {
    return nnew<NMutableIndexSet>(other);
}

void* NMutableIndexSet::cast(const char* token) {
    N_CAST_AS(NMutableIndexSet)
    return NIndexSet::cast(token);
}

void NMutableIndexSet::mergeFollowing(uint64_t position) {
    while (position + 1 < ranges_.count) {
        NRange& current = ranges_.items[position];
        NRange next = ranges_.items[position + 1];
        if (next.location > endOf(current)) break;
        if (endOf(next) > endOf(current)) current.length = endOf(next) - current.location;
        removeRangeAtIndex(position + 1);
    }
}

void NMutableIndexSet::addIndexesInRange(NRange range) {
    range = saturated(range);
    uint64_t p = rangeIndexStartingAtOrBefore(range.location);
    if (p == NNotFound) {
        insertRangeAtIndex(range, 0);
        p = 0;
    } else {
        NRange& existing = ranges_.items[p];
        if (endOf(range) <= endOf(existing)) return;  // already inside
        if (range.location <= endOf(existing)) {
            existing.length = endOf(range) - existing.location;  // overlapping or touching
        } else {
            insertRangeAtIndex(range, p + 1);
            p = p + 1;
        }
    }
    mergeFollowing(p);
}

void NMutableIndexSet::addIndexes(NIndexSet* other) {
    if (!other || other == this) return;
    for (uint64_t i = 0; i < other->rangeCount(); ++i) addIndexesInRange(other->rangeAtIndex(i));
}

void NMutableIndexSet::addIndex(uint64_t index) {
    addIndexesInRange(NRange{index, 1});
}

void NMutableIndexSet::removeAllIndexes() {
    ranges_.resize(0);
}

void NMutableIndexSet::removeIndexesInRange(NRange range) {
    if (range.length == 0) return;
    uint64_t end = endOf(range);
    uint64_t p = rangeIndexStartingAtOrBefore(range.location);
    if (p == NNotFound) p = 0;
    while (p < ranges_.count && ranges_.items[p].location < end) {
        NRange e = ranges_.items[p];
        uint64_t eEnd = endOf(e);
        if (eEnd <= range.location) {
            ++p;  // ends before the removed range
        } else if (e.location >= range.location && eEnd <= end) {
            removeRangeAtIndex(p);  // wholly inside
        } else if (e.location < range.location && eEnd <= end) {
            ranges_.items[p].length = range.location - e.location;  // its tail goes
            ++p;
        } else if (e.location >= range.location) {
            ranges_.items[p] = NRange{end, eEnd - end};  // its head goes
            break;
        } else {
            ranges_.items[p].length = range.location - e.location;  // split around the removed range
            insertRangeAtIndex(NRange{end, eEnd - end}, p + 1);
            break;
        }
    }
}

void NMutableIndexSet::removeIndexes(NIndexSet* other) {
    if (!other) return;
    if (other == this) {
        removeAllIndexes();
        return;
    }
    for (uint64_t i = 0; i < other->rangeCount(); ++i) removeIndexesInRange(other->rangeAtIndex(i));
}

void NMutableIndexSet::removeIndex(uint64_t index) {
    removeIndexesInRange(NRange{index, 1});
}

void NMutableIndexSet::shiftIndexesStartingAtIndex(uint64_t index, int64_t delta) {
    if (delta >= 0) {
        uint64_t p = rangeIndexContainingOrAfter(index);
        if (p == NNotFound) return;
        NRange r = ranges_.items[p];
        if (r.location < index && index < endOf(r)) {
            ranges_.items[p].length = index - r.location;
            insertRangeAtIndex(NRange{index, endOf(r) - index}, p + 1);
        }
        uint64_t by = static_cast<uint64_t>(delta);
        for (uint64_t q = 0; q < ranges_.count; ++q) {
            NRange& e = ranges_.items[q];
            if (e.location < index) continue;
            e.location = e.location > kMaxIndex - by ? kMaxIndex : e.location + by;
            if (e.length > kMaxIndex - e.location) e.length = kMaxIndex - e.location;
        }
        return;
    }
    // Moving down by s: the s indexes below the start go, and so do indexes that would fall below 0.
    uint64_t s = static_cast<uint64_t>(-(delta + 1)) + 1;
    uint64_t low = index >= s ? index - s : 0;
    uint64_t high = index > s ? index : s;
    removeIndexesInRange(NRange{low, high - low});
    for (uint64_t q = 0; q < ranges_.count; ++q)
        if (ranges_.items[q].location >= high) ranges_.items[q].location -= s;
    // Close the seam where the moved ranges meet the ones that stayed.
    for (uint64_t q = 0; q < ranges_.count; ++q)
        if (ranges_.items[q].length > 0) mergeFollowing(q);
}
