// The chained hash table inside every dictionary and set.
//
// Buckets are a growable pointer vector of 8, 16, 32, ... chain heads; a node lies in the bucket
// (stored hash mod bucket count) and a new node joins the tail of its chain. The table doubles when
// the entry count rises above 75 percent of the bucket count (at the 7th, 13th, 25th, ... entry),
// re-linking the nodes with the hashes stored at insertion. Keys and values are retained, never copied;
// a set uses the key of each node as its member and leaves the value null.
//
// Nodes are cut from blocks the table allocates as it grows (each block as large as all before it
// together, at least four nodes), so filling a table costs a handful of allocations rather than one
// per entry. A removed node goes on a free list for the next insertion; the blocks go back when the
// table is emptied by removeAllObjects or destroyed. Node addresses never change while the node is in
// the table. Node blocks and bucket arrays of 4 KiB to 256 KiB that a thread lets go of are kept, one
// of each size, for the next table that thread fills (see NHashTable.cpp).
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NVector.h"
#include "foundation/text/NString.h"

struct NHashNode {
    NHashNode* next;
    uint64_t hash;   // the key's hash at insertion
    NObject* key;    // retained
    NObject* value;  // retained, may be null
};

// A block of nodes; the nodes follow the header.
struct NHashNodeBlock {
    NHashNodeBlock* next;  // the block allocated before this one
    uint64_t capacity;     // nodes in this block
};

struct NHashTable {
    NPointerVector buckets;  // NHashNode* chain heads; buckets.count is the number of buckets
    uint64_t count;          // number of entries
    uint64_t maximumLoad;    // percent of the bucket count the entry count may reach
    uint64_t growAbove;      // that many entries: the table doubles at the next
    NHashNodeBlock* blocks;  // the newest block first
    uint64_t blockUsed;      // nodes of the newest block handed out so far
    uint64_t blockNodes;     // nodes in all blocks together
    NHashNode* freeNodes;    // removed nodes, linked through next
    // True while every key stored since the table was (re)started is a string: a string looked up
    // is then compared with the keys directly, without the two virtual calls of isEqual. Removals
    // leave it as it is.
    bool stringKeysOnly;
    // Counts the changes of the entries (an insertion, a replaced value or key, a removal, an
    // emptying); never goes back, also not when the table is emptied. Equal counts of one table read
    // at two times mean the same entries (the values themselves may have changed inside).
    uint64_t mutations = 0;

    // Eight empty buckets, no entries, load 75.
    void init();
    // Deletes every node (releasing keys and values) and frees the bucket block.
    void destroy();

    // Insert or replace: an entry whose key isEqual the new key takes the new value and keeps its
    // first key object; otherwise a new entry is added. Neither pointer is consumed.
    void setObjectForKey(NObject* value, NObject* key);
    // The set form: an equal member is replaced by the new object.
    void addObject(NObject* object);
    // The entry whose key isEqual the key, or null. In line: lookups are the hottest path of every
    // dictionary.
    NHashNode* nodeForKey(MObject* key) const {
        if (!key || buckets.count == 0) return nullptr;
        if (stringKeysOnly)
            if (NString* text = ncast<NString>(key)) return findString(text);
        return find(key, key->hash(), nullptr);
    }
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
    NHashNode* find(MObject* key, uint64_t hash, NHashNode** lastInChain) const {
        NHashNode* last = nullptr;
        for (NHashNode* node = bucketHead(hash & (buckets.count - 1)); node; node = node->next) {
            if (node->hash == hash && node->key->isEqual(key)) return node;
            last = node;
        }
        if (lastInChain) *lastInChain = last;
        return nullptr;
    }
    // find for a string in a table of string keys (stringKeysOnly).
    NHashNode* findString(NString* text) const {
        uint64_t hash = text->hash();
        for (NHashNode* node = bucketHead(hash & (buckets.count - 1)); node; node = node->next)
            if (node->hash == hash && static_cast<NString*>(node->key)->hasSameUnits(text)) return node;
        return nullptr;
    }
    void insertOrReplace(NObject* value, NObject* key, bool replaceKey);
    // Takes `heads` (bucketCount chain heads) as the buckets.
    void setBuckets(void** heads, uint64_t bucketCount);
    void growIfNeeded();
    void rehash(uint64_t newBucketCount);
    // A node holding (and retaining) key and value, from the free list or the newest block.
    NHashNode* newNode(NObject* key, uint64_t hash, NObject* value);
    // Releases what the node holds; the node goes on the free list first, so that what the releases
    // run may store into this table again.
    void deleteNode(NHashNode* node);
    // Takes the buckets, the nodes and the blocks out of the table, leaving it with eight empty buckets
    // (startAgain) or none, then releases every key and value and frees the blocks: whatever the
    // releases run finds the table already in its new state.
    void dropEverything(bool startAgain);
};

// The bucket of a hash: the bucket count is always a power of two, so the remainder is a mask.
inline uint64_t nhashBucket(uint64_t hash, uint64_t bucketCount) {
    return hash & (bucketCount - 1);
}
