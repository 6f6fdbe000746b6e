// Sets: unordered collections of distinct objects on the chained hash table, and their enumerators.
// Membership is decided by hash and isEqual; members are retained and never null.
#pragma once

#include <cstdint>

#include "foundation/containers/NCollection.h"
#include "foundation/containers/NHashTable.h"
#include "foundation/core/NObject.h"

class NArray;
class NMutableArray;
class NMutableSet;
class NString;

class NSet : public NObject {
    N_OBJECT(NSet)
public:
    NSet();
    // The members of another set, in its enumeration order (none for null).
    explicit NSet(NSet* other);

    static NRef<NSet> set();
    static NRef<NSet> setWithObject(MObject* object);
    static NRef<NSet> setWithSet(NSet* other);
    // The members of a run of count object pointers; null pointers are skipped.
    static NRef<NSet> setWithObjectsCount(MObject* const* objects, uint64_t count);
    // The literal: the objects up to the first null (a trailing null terminator is accepted).
    template <class... Objects>
    static NRef<NSet> setWithObjects(Objects... objects) {
        MObject* items[] = {nliteralObject(objects)...};
        return setWithObjectsCount(items, nsetLiteralLength(items, sizeof...(Objects)));
    }

    // ---- object operations ----
    void* cast(const char* token) override;
    bool isEqual(MObject* other) override;
    // The XOR of all members' hashes: independent of the enumeration order.
    uint64_t hash() override;
    // "{s: " then each member's description followed by " ", then "}".
    NRef<NString> description() override;
    NRef<NObject> copy() override;
    NRef<NObject> mutableCopy() override;

    // ---- class operations ----
    virtual NRef<NMutableArray> allObjects();
    virtual uint64_t count();
    virtual NRef<NEnumerator> objectEnumerator();
    // The stored member equal to the object, retained; null when none.
    virtual NRef<NObject> member(MObject* object);
    virtual bool containsObject(MObject* object);

    const NHashTable& hashTable() const { return table_; }

    // The number of leading non-null pointers of a literal's arguments.
    static uint64_t nsetLiteralLength(MObject* const* objects, uint64_t count) {
        uint64_t n = 0;
        while (n < count && objects[n]) ++n;
        return n;
    }

protected:
    ~NSet() override;
    void insert(MObject* object);

    NHashTable table_;  // members are the node keys
};

class NMutableSet : public NSet {
    N_OBJECT(NMutableSet)
public:
    NMutableSet() = default;
    explicit NMutableSet(NSet* other) : NSet(other) {}

    static NRef<NMutableSet> set();
    static NRef<NMutableSet> setWithObject(MObject* object);
    static NRef<NMutableSet> setWithSet(NSet* other);
    static NRef<NMutableSet> setWithObjectsCount(MObject* const* objects, uint64_t count);
    template <class... Objects>
    static NRef<NMutableSet> setWithObjects(Objects... objects) {
        MObject* items[] = {nliteralObject(objects)...};
        return setWithObjectsCount(items, nsetLiteralLength(items, sizeof...(Objects)));
    }

    void* cast(const char* token) override;

    // An object equal to a member replaces that member; null is ignored.
    void addObject(MObject* object);
    void removeObject(MObject* object);
    void removeAllObjects();
    // Adds every member of the other set (nothing for null).
    void unionSet(NSet* other);
    // Adds the array's elements in index order (nothing for null).
    void addObjectsFromArray(NArray* array);

protected:
    ~NMutableSet() override = default;
};

// The in-place walk over a set. Members must not be removed while a walk is under way.
struct NSetIterator {
    NRef<NSet> set;
    const NHashTable* table = nullptr;
    NHashNode* node = nullptr;
    int64_t bucket = -1;

    NSetIterator() = default;
    explicit NSetIterator(NSet* walked) { init(walked); }
    void init(NSet* walked);
    // The next member, retained; null at the end.
    NRef<NObject> next();
    bool advance();
};

class NSetEnumerator : public NEnumerator {
    N_OBJECT(NSetEnumerator)
public:
    explicit NSetEnumerator(NSet* set) : iterator_(set) {}
    void* cast(const char* token) override;
    NRef<NObject> nextObject() override { return iterator_.next(); }

protected:
    ~NSetEnumerator() override = default;

private:
    NSetIterator iterator_;
};
