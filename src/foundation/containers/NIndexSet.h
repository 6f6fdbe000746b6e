// Index sets: sets of unsigned 64-bit indexes (rows of a list) kept as a sorted run of ranges.
//
// The ranges are sorted by location, do not overlap and are separated by at least one missing index.
// A set made empty holds one placeholder range {0, 0}, which the first insertion absorbs;
// removeAllIndexes leaves no range at all. Lookups skip ranges of length 0.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NRange.h"
#include "foundation/core/NVector.h"

class NString;

class NIndexSet : public NObject {
    N_OBJECT(NIndexSet)
public:
    // The placeholder range {0, 0}: no index.
    NIndexSet();
    // One range (stored also when its length is 0).
    explicit NIndexSet(NRange range);
    // The ranges of another set (none for null).
    explicit NIndexSet(NIndexSet* other);

    static NRef<NIndexSet> indexSet();
    static NRef<NIndexSet> indexSetWithIndex(uint64_t index);
    static NRef<NIndexSet> indexSetWithIndexesInRange(NRange range);
    static NRef<NIndexSet> indexSetWithIndexSet(NIndexSet* other);

    // ---- object operations (equality and hash stay the object's identity; no copies) ----
    void* cast(const char* token) override;
    // "[number of indexes: N (in R ranges), indexes: ([i, j, ...])".
    NRef<NString> description() override;

    // ---- class operations ----
    // Same number of stored ranges, and the same indexes range by range.
    virtual bool isEqualToIndexSet(NIndexSet* other);
    virtual uint64_t count();
    virtual uint64_t firstIndex();
    virtual uint64_t lastIndex();
    // Writes the indexes in ascending order, at most capacity of them, and answers how many. With a
    // range only the indexes inside it are written, and the range becomes the part not yet written.
    virtual uint64_t getIndexes(uint64_t* buffer, uint64_t capacity, NRange* range);
    // True when every index of the (non-empty) range is in the set.
    virtual bool containsIndexesInRange(NRange range);
    virtual bool containsIndexes(NIndexSet* other);
    virtual bool containsIndex(uint64_t index);
    virtual uint64_t indexGreaterThanIndex(uint64_t index);
    virtual uint64_t indexGreaterThanOrEqualToIndex(uint64_t index);
    virtual uint64_t indexLessThanIndex(uint64_t index);
    virtual uint64_t indexLessThanOrEqualToIndex(uint64_t index);
    virtual bool intersectsIndexesInRange(NRange range);

    // The stored ranges, placeholder and empty ranges included.
    uint64_t rangeCount() const { return ranges_.count; }
    NRange rangeAtIndex(uint64_t position) const { return ranges_.items[position]; }

protected:
    ~NIndexSet() override;
    // Position of the first non-empty range that contains the index or lies after it; NNotFound.
    uint64_t rangeIndexContainingOrAfter(uint64_t index) const;
    // Position of the last non-empty range starting at or before the index; NNotFound.
    uint64_t rangeIndexStartingAtOrBefore(uint64_t index) const;
    void insertRangeAtIndex(NRange range, uint64_t position);
    void removeRangeAtIndex(uint64_t position);

    NRangeVector ranges_{};
};

class NMutableIndexSet : public NIndexSet {
    N_OBJECT(NMutableIndexSet)
public:
    NMutableIndexSet() = default;
    explicit NMutableIndexSet(NRange range) : NIndexSet(range) {}
    explicit NMutableIndexSet(NIndexSet* other) : NIndexSet(other) {}

    static NRef<NMutableIndexSet> indexSet();
    static NRef<NMutableIndexSet> indexSetWithIndex(uint64_t index);
    static NRef<NMutableIndexSet> indexSetWithIndexesInRange(NRange range);
    static NRef<NMutableIndexSet> indexSetWithIndexSet(NIndexSet* other);

    void* cast(const char* token) override;

    // Adds the range, merging it with the ranges it overlaps or touches.
    virtual void addIndexesInRange(NRange range);
    virtual void addIndexes(NIndexSet* other);
    virtual void addIndex(uint64_t index);
    // Leaves no range at all.
    virtual void removeAllIndexes();
    virtual void removeIndexesInRange(NRange range);
    virtual void removeIndexes(NIndexSet* other);
    virtual void removeIndex(uint64_t index);
    // delta >= 0: the indexes from index on move up by delta, opening a gap at index (a range that
    // holds index is split there; ranges are not merged afterwards). delta < 0: the -delta indexes
    // below index are removed and the indexes from index on move down to close the gap; indexes that
    // would fall below 0 are dropped.
    virtual void shiftIndexesStartingAtIndex(uint64_t index, int64_t delta);

protected:
    ~NMutableIndexSet() override = default;

private:
    void mergeFollowing(uint64_t position);
};
