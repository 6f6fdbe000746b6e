#include "foundation/containers/NHashTable.h"

namespace {

constexpr uint64_t kInitialBuckets = 8;
constexpr uint64_t kMaximumLoad = 75;
constexpr uint64_t kSmallestBlock = 4;

NHashNode* nodesOf(NHashNodeBlock* block) {
    return reinterpret_cast<NHashNode*>(block + 1);
}

}  // namespace

void NHashTable::init() {
    buckets = NPointerVector{};
    buckets.flags = kNVectorGrowable;
    buckets.resize(kInitialBuckets);
    nzeroMemory(buckets.items, kInitialBuckets * sizeof(void*));
    count = 0;
    maximumLoad = kMaximumLoad;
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
            auto* block =
                static_cast<NHashNodeBlock*>(nmalloc(sizeof(NHashNodeBlock) + capacity * sizeof(NHashNode)));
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
    freeNodes = node;
    if (value) value->release();
    key->release();
}

void NHashTable::dropEverything(bool startAgain) {
    NPointerVector oldBuckets = buckets;
    NHashNodeBlock* oldBlocks = blocks;
    if (startAgain) {
        init();
    } else {
        buckets = NPointerVector{};
        count = 0;
        blocks = nullptr;
        blockUsed = 0;
        blockNodes = 0;
        freeNodes = nullptr;
        stringKeysOnly = true;
    }
    // Iterative over each chain, so that a long chain (keys with a poor hash) cannot exhaust the stack.
    for (uint64_t b = 0; b < oldBuckets.count; ++b) {
        for (NHashNode* node = static_cast<NHashNode*>(oldBuckets.items[b]); node; node = node->next) {
            if (node->value) node->value->release();
            node->key->release();
        }
    }
    oldBuckets.freeItems();
    while (oldBlocks) {
        NHashNodeBlock* next = oldBlocks->next;
        nfree(oldBlocks);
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
    if (count > buckets.count * maximumLoad / 100) rehash(buckets.count * 2);
}

void NHashTable::rehash(uint64_t newBucketCount) {
    // Doubling: a node of old bucket b goes to new bucket b or b + n, and no other old bucket feeds
    // those two, so the buckets can be split in place. Walking the old buckets in order and pushing
    // each node at the front of its new bucket gives the same chains as re-linking through a separate
    // block would.
    uint64_t oldCount = buckets.count;
    buckets.resize(newBucketCount);
    nzeroMemory(buckets.items + oldCount, (newBucketCount - oldCount) * sizeof(void*));
    for (uint64_t b = 0; b < oldCount; ++b) {
        NHashNode* node = bucketHead(b);
        buckets.items[b] = nullptr;
        while (node) {
            NHashNode* next = node->next;
            uint64_t target = nhashBucket(node->hash, newBucketCount);
            node->next = static_cast<NHashNode*>(buckets.items[target]);
            buckets.items[target] = node;
            node = next;
        }
    }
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
