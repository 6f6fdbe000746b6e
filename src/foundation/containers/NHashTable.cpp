#include "foundation/containers/NHashTable.h"

namespace {

constexpr uint64_t kInitialBuckets = 8;
constexpr uint64_t kMaximumLoad = 75;
constexpr uint64_t kSmallestBlock = 4;

NHashNode* nodesOf(NHashNodeBlock* block) {
    return reinterpret_cast<NHashNode*>(block + 1);
}

size_t nodeBlockBytes(uint64_t capacity) {
    return sizeof(NHashNodeBlock) + capacity * sizeof(NHashNode);
}

// The large blocks (node blocks and bucket arrays of 4 KiB to 256 KiB) a thread let go of, one of
// each size, kept for the next table the thread fills. A table of thousands of entries filled and
// dropped again and again would otherwise give its memory back at every drop (the allocator trims
// the top of its heap once that much is free) and take the page faults of fresh memory at every
// fill, which cost more than the filling itself. A thread keeps at most about 1 MiB so; it goes back
// when the thread ends. Sizes are powers of two: the node blocks grow so (each as large as all
// before it) and the bucket arrays double.
class ThreadBlockCache {
public:
    static constexpr int kNodeShifts[2] = {7, 13};    // 128 to 8,192 nodes
    static constexpr int kBucketShifts[2] = {9, 15};  // 512 to 32,768 buckets
    static constexpr int kClasses = 7;

    ~ThreadBlockCache() {
        for (void* block : nodeBlocks_) nfree(block);
        for (void* block : bucketArrays_) nfree(block);
    }
    void* takeNodeBlock(uint64_t capacity) { return take(nodeBlocks_, capacity, kNodeShifts); }
    bool keepNodeBlock(void* block, uint64_t capacity) {
        return keep(nodeBlocks_, block, capacity, kNodeShifts);
    }
    void* takeBuckets(uint64_t count) { return take(bucketArrays_, count, kBucketShifts); }
    bool keepBuckets(void* block, uint64_t count) { return keep(bucketArrays_, block, count, kBucketShifts); }

private:
    // The slot of a power of two inside the range, or -1.
    static int slotOf(uint64_t count, const int (&shifts)[2]) {
        if (count == 0 || (count & (count - 1)) != 0) return -1;
        const int shift = __builtin_ctzll(count);
        return shift >= shifts[0] && shift <= shifts[1] ? shift - shifts[0] : -1;
    }
    static void* take(void* (&slots)[kClasses], uint64_t count, const int (&shifts)[2]) {
        const int slot = slotOf(count, shifts);
        if (slot < 0) return nullptr;
        void* block = slots[slot];
        slots[slot] = nullptr;
        return block;
    }
    static bool keep(void* (&slots)[kClasses], void* block, uint64_t count, const int (&shifts)[2]) {
        const int slot = slotOf(count, shifts);
        if (slot < 0 || slots[slot]) return false;
        slots[slot] = block;
        return true;
    }

    void* nodeBlocks_[kClasses] = {};
    void* bucketArrays_[kClasses] = {};
};
static_assert(ThreadBlockCache::kNodeShifts[1] - ThreadBlockCache::kNodeShifts[0] + 1 ==
                      ThreadBlockCache::kClasses &&
                  ThreadBlockCache::kBucketShifts[1] - ThreadBlockCache::kBucketShifts[0] + 1 ==
                      ThreadBlockCache::kClasses,
              "one slot per size");

ThreadBlockCache& threadBlocks() {
    thread_local ThreadBlockCache cache;
    return cache;
}

NHashNodeBlock* newNodeBlock(uint64_t capacity) {
    if (void* kept = threadBlocks().takeNodeBlock(capacity)) return static_cast<NHashNodeBlock*>(kept);
    return static_cast<NHashNodeBlock*>(nmalloc(nodeBlockBytes(capacity)));
}

void freeNodeBlock(NHashNodeBlock* block) {
    if (!threadBlocks().keepNodeBlock(block, block->capacity)) nfree(block);
}

// count zeroed chain heads.
void** newBuckets(uint64_t count) {
    void* block = threadBlocks().takeBuckets(count);
    if (!block) block = nmalloc(count * sizeof(void*));
    nzeroMemory(block, count * sizeof(void*));
    return static_cast<void**>(block);
}

void freeBuckets(NPointerVector& buckets) {
    if (buckets.items && !threadBlocks().keepBuckets(buckets.items, buckets.capacity)) nfree(buckets.items);
    buckets = NPointerVector{};
}

}  // namespace

void NHashTable::setBuckets(void** heads, uint64_t bucketCount) {
    buckets = NPointerVector{};
    buckets.items = heads;
    buckets.capacity = bucketCount;
    buckets.count = bucketCount;
    growAbove = bucketCount * maximumLoad / 100;
}

void NHashTable::init() {
    maximumLoad = kMaximumLoad;
    setBuckets(newBuckets(kInitialBuckets), kInitialBuckets);
    count = 0;
    blocks = nullptr;
    blockUsed = 0;
    blockNodes = 0;
    freeNodes = nullptr;
    stringKeysOnly = true;
}

NHashNode* NHashTable::newNode(NObject* key, uint64_t hash, NObject* value) {
    NHashNode* node = freeNodes;
    if (node) {
        freeNodes = node->next;
    } else {
        if (!blocks || blockUsed == blocks->capacity) {
            uint64_t capacity = blockNodes < kSmallestBlock ? kSmallestBlock : blockNodes;
            NHashNodeBlock* block = newNodeBlock(capacity);
            block->next = blocks;
            block->capacity = capacity;
            blocks = block;
            blockUsed = 0;
            blockNodes += capacity;
        }
        node = nodesOf(blocks) + blockUsed++;
    }
    node->next = nullptr;
    node->hash = hash;
    node->key = key;
    node->value = value;
    key->retain();
    if (value) value->retain();
    return node;
}

void NHashTable::deleteNode(NHashNode* node) {
    NObject* key = node->key;
    NObject* value = node->value;
    node->next = freeNodes;
    node->key = nullptr;  // a free node: dropEverything passes it by
    node->value = nullptr;
    freeNodes = node;
    if (value) value->release();
    key->release();
}

void NHashTable::dropEverything(bool startAgain) {
    NPointerVector oldBuckets = buckets;
    NHashNodeBlock* oldBlocks = blocks;
    const uint64_t newestUsed = blockUsed;
    ++mutations;
    if (startAgain) {
        init();
    } else {
        buckets = NPointerVector{};
        growAbove = 0;
        count = 0;
        blocks = nullptr;
        blockUsed = 0;
        blockNodes = 0;
        freeNodes = nullptr;
        stringKeysOnly = true;
    }
    // Block by block, in the order the nodes were handed out: the nodes lie one after the other, and
    // so (mostly) do keys made in the order they were stored, where the chains would visit them at
    // random. A value held by a run of nodes one after the other (many keys, one value) loses those
    // references in one step.
    NObject* runValue = nullptr;
    uint32_t runLength = 0;
    for (NHashNodeBlock* block = oldBlocks; block; block = block->next) {
        NHashNode* nodes = nodesOf(block);
        const uint64_t used = block == oldBlocks ? newestUsed : block->capacity;
        for (uint64_t i = 0; i < used; ++i) {
            NHashNode& node = nodes[i];
            if (!node.key) continue;  // on the free list
            if (node.value != runValue || runLength == INT32_MAX) {
                if (runValue) runValue->releaseMany(runLength);
                runValue = node.value;
                runLength = 0;
            }
            ++runLength;
            node.key->release();
        }
    }
    if (runValue) runValue->releaseMany(runLength);
    freeBuckets(oldBuckets);
    while (oldBlocks) {
        NHashNodeBlock* next = oldBlocks->next;
        freeNodeBlock(oldBlocks);
        oldBlocks = next;
    }
}

void NHashTable::destroy() {
    dropEverything(false);
}

void NHashTable::insertOrReplace(NObject* value, NObject* key, bool replaceKey) {
    if (buckets.count == 0) init();
    if (stringKeysOnly && !ncast<NString>(key)) stringKeysOnly = false;
    uint64_t hash = key->hash();
    NHashNode* last = nullptr;
    ++mutations;
    if (NHashNode* node = find(key, hash, &last)) {
        // Retain the new before releasing the old, so storing the same object again is safe.
        NObject** slot = replaceKey ? &node->key : &node->value;
        NObject* old = *slot;
        NObject* incoming = replaceKey ? key : value;
        if (incoming) incoming->retain();
        *slot = incoming;
        if (old) old->release();
    } else {
        NHashNode* added = newNode(key, hash, value);
        if (last)
            last->next = added;
        else
            buckets.items[nhashBucket(hash, buckets.count)] = added;
        ++count;
    }
    growIfNeeded();
}

void NHashTable::setObjectForKey(NObject* value, NObject* key) {
    insertOrReplace(value, key, false);
}

void NHashTable::addObject(NObject* object) {
    insertOrReplace(nullptr, object, true);
}

void NHashTable::growIfNeeded() {
    if (count > growAbove) rehash(buckets.count * 2);
}

void NHashTable::rehash(uint64_t newBucketCount) {
    // Walking the old buckets in order and pushing each node at the front of its new bucket. (Into a
    // new array: growing the old one in place would copy it first.)
    NPointerVector old = buckets;
    void** heads = newBuckets(newBucketCount);
    for (uint64_t b = 0; b < old.count; ++b) {
        NHashNode* node = static_cast<NHashNode*>(old.items[b]);
        while (node) {
            NHashNode* next = node->next;
            uint64_t target = nhashBucket(node->hash, newBucketCount);
            node->next = static_cast<NHashNode*>(heads[target]);
            heads[target] = node;
            node = next;
        }
    }
    freeBuckets(old);
    setBuckets(heads, newBucketCount);
}

void NHashTable::removeObjectForKey(MObject* key) {
    if (!key || buckets.count == 0) return;
    uint64_t hash = key->hash();
    uint64_t b = nhashBucket(hash, buckets.count);
    NHashNode* previous = nullptr;
    for (NHashNode* node = bucketHead(b); node; previous = node, node = node->next) {
        if (node->hash == hash && node->key->isEqual(key)) {
            if (previous)
                previous->next = node->next;
            else
                buckets.items[b] = node->next;
            node->next = nullptr;
            --count;
            ++mutations;
            deleteNode(node);
            return;
        }
    }
}

void NHashTable::removeAllObjects() {
    dropEverything(true);
}

bool NHashTable::advance(NHashNode*& node, int64_t& bucket) const {
    if (node && node->next) {
        node = node->next;
        return true;
    }
    uint64_t n = buckets.count;
    for (;;) {
        if (static_cast<uint64_t>(bucket + 1) >= n) {
            bucket = static_cast<int64_t>(n);
            node = nullptr;
            return false;
        }
        ++bucket;
        node = bucketHead(static_cast<uint64_t>(bucket));
        if (node) return true;
    }
}
