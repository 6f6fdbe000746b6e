// The chained hash table inside every dictionary and set.
//
// Buckets are a growable pointer vector of 8, 16, 32, ... chain heads; a node lies in the bucket
// (stored hash mod bucket count) and a new node joins the tail of its chain. The table doubles when
// the entry count rises above 75 percent of the bucket count (at the 7th, 13th, 25th, ... entry),
// re-linking the nodes with the hashes stored at insertion. Keys and values are retained, never copied;
// a set uses the key of each node as its member and leaves the value null.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NVector.h"

struct NHashNode {
    NHashNode* next;
    uint64_t hash;   // the key's hash at insertion
    NObject* key;    // retained
    NObject* value;  // retained, may be null
};

struct NHashTable {
    NPointerVector buckets;  // NHashNode* chain heads; buckets.count is the number of buckets
    uint64_t count;          // number of entries
    uint64_t maximumLoad;    // percent of the bucket count the entry count may reach

    // Eight empty buckets, no entries, load 75.
    void init();
    // Deletes every node (releasing keys and values) and frees the bucket block.
    void destroy();

    // Insert or replace: an entry whose key isEqual the new key takes the new value and keeps its
    // first key object; otherwise a new entry is added. Neither pointer is consumed.
    void setObjectForKey(NObject* value, NObject* key);
    // The set form: an equal member is replaced by the new object.
    void addObject(NObject* object);
    // The entry whose key isEqual the key, or null.
    NHashNode* nodeForKey(MObject* key) const;
    // Removes the entry whose key isEqual the key, if any. Buckets never shrink here.
    void removeObjectForKey(MObject* key);
    // Deletes every entry and goes back to eight empty buckets.
    void removeAllObjects();

    uint64_t bucketCount() const { return buckets.count; }
    NHashNode* bucketHead(uint64_t index) const { return static_cast<NHashNode*>(buckets.items[index]); }

    // One step of a walk in table order: node moves to its successor, or to the head of the next
    // non-empty bucket after bucket (start with node null and bucket -1); false at the end.
    bool advance(NHashNode*& node, int64_t& bucket) const;

    // Walks every entry in table order (buckets ascending, each chain from its head).
    template <class Visit>
    void forEachNode(Visit visit) const {
        for (uint64_t b = 0; b < buckets.count; ++b)
            for (NHashNode* n = bucketHead(b); n; n = n->next) visit(n);
    }

private:
    // Finds the node of an equal key; lastInChain answers the tail of the bucket's chain on a miss.
    NHashNode* find(MObject* key, uint64_t hash, NHashNode** lastInChain) const;
    void insertOrReplace(NObject* value, NObject* key, bool replaceKey);
    void growIfNeeded();
    void rehash(uint64_t newBucketCount);
    static void deleteChain(NHashNode* head);
};

// The bucket of a hash: the bucket count is always a power of two, so the remainder is a mask.
inline uint64_t nhashBucket(uint64_t hash, uint64_t bucketCount) {
    return hash & (bucketCount - 1);
}
