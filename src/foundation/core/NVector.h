// The plain vectors that hold every run of items of the collections, and the foundation's heap
// primitives. Vectors are not objects: no class, no count, no references of their own. A zeroed
// header is a valid empty vector of exact-size growth; owners that want amortised growth set
// kNVectorGrowable right after zeroing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/NRange.h"

void* nmalloc(size_t size);
void* nrealloc(void* block, size_t size);
void* ncalloc(size_t size);
void nfree(void* block);
void nzeroMemory(void* block, size_t size);

enum : uint8_t {
    kNVectorGrowable = 1,      // capacity follows the power-of-two rule
    kNVectorKeepCapacity = 2,  // a growable vector never gives memory back
};

// The capacity a growable vector takes for `count` items: the smallest power of two that is at least
// `count` and at least 8.
uint64_t nvectorGrowableCapacity(uint64_t count);

template <class Item>
struct NVectorOf {
    Item* items;
    uint64_t capacity;
    uint64_t count;
    uint8_t flags;

    // Sets count to newCount, reallocating by the growth rule. New items are not initialised.
    void resize(uint64_t newCount) {
        if (flags & kNVectorGrowable) {
            uint64_t target = nvectorGrowableCapacity(newCount);
            if (newCount > capacity || (target < capacity / 2 && !(flags & kNVectorKeepCapacity))) {
                items = static_cast<Item*>(items ? nrealloc(items, target * sizeof(Item))
                                                 : nmalloc(target * sizeof(Item)));
                capacity = target;
            }
        } else if (newCount == 0) {
            nfree(items);
            items = nullptr;
            capacity = 0;
        } else {
            items = static_cast<Item*>(items ? nrealloc(items, newCount * sizeof(Item))
                                             : nmalloc(newCount * sizeof(Item)));
            capacity = newCount;
        }
        count = newCount;
    }

    void append(const Item& item) {
        resize(count + 1);
        items[count - 1] = item;
    }

    // Replaces the items of `range` by sourceCount items of source. A null source opens the places
    // uninitialised. The source must not lie inside this vector's block.
    void replaceItems(NRange range, const Item* source, uint64_t sourceCount) {
        int64_t delta = static_cast<int64_t>(sourceCount) - static_cast<int64_t>(range.length);
        uint64_t tail = count - range.location - range.length;
        if (delta < 0) {
            if (sourceCount > 0 && source)
                std::memcpy(items + range.location, source, sourceCount * sizeof(Item));
            if (tail > 0)
                std::memmove(items + range.location + sourceCount, items + range.location + range.length,
                             tail * sizeof(Item));
            resize(count + delta);
        } else if (delta > 0) {
            resize(count + delta);
            if (tail > 0)
                std::memmove(items + range.location + sourceCount, items + range.location + range.length,
                             tail * sizeof(Item));
            if (source && sourceCount > 0)
                std::memcpy(items + range.location, source, sourceCount * sizeof(Item));
        } else if (source && sourceCount > 0) {
            std::memcpy(items + range.location, source, sourceCount * sizeof(Item));
        }
    }
    // Inserts count items at position (the same as replaceItems at {position, 0}).
    void appendItems(uint64_t position, const Item* source, uint64_t sourceCount) {
        replaceItems(NRange{position, 0}, source, sourceCount);
    }

    // Frees the block; the owner has released or deleted what the items own.
    void freeItems() {
        nfree(items);
        items = nullptr;
        capacity = 0;
        count = 0;
    }
};

struct NVectorRecord24 {
    uint8_t bytes[24];
};

using NPointerVector = NVectorOf<void*>;
using NInt32Vector = NVectorOf<int32_t>;
using NUInt16Vector = NVectorOf<uint16_t>;
using NRangeVector = NVectorOf<NRange>;
using NVector24 = NVectorOf<NVectorRecord24>;

struct NByteVector : NVectorOf<uint8_t> {
    void replaceBytes(NRange range, const uint8_t* source, uint64_t sourceLength) {
        replaceItems(range, source, sourceLength);
    }
};

// A pointer vector whose non-null items are plain objects owned by the vector (not counted). Owned
// items are deleted through their (virtual) destructor.
template <class T>
struct NOwnedPointerVector : NVectorOf<T*> {
    // Deletes every non-null item in index order, then frees the block.
    void destroy() {
        deleteItems();
        this->freeItems();
    }
    // Deletes every non-null item, then resizes to 0.
    void removeAll() {
        deleteItems();
        this->resize(0);
    }

private:
    void deleteItems() {
        for (uint64_t i = 0; i < this->count; ++i) delete this->items[i];
    }
};

// Three-way comparison of two pointers as unsigned addresses.
inline int ncomparePointers(const void* const& a, const void* const& b) {
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
