// Dictionaries: maps from objects to objects on the chained hash table, their enumerators and
// iterators, the dictionary literals and the typed accessors.
//
// - Keys are found by hash and isEqual; keys and values are retained, never copied. Keys are never
//   null; a value may be null (the entry exists and its lookup answers null).
// - Every store takes the value first and the key second, literals too:
//       NDictionary::dictionaryWithObjectsAndKeys(value1, key1, value2, key2, ...)
//   Arguments may be plain pointers or retained references (NRef), mixed.
// - Enumeration order is the table order: it depends on the keys' hashes and the insertion history.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/containers/NCollection.h"
#include "foundation/containers/NHashTable.h"
#include "foundation/core/NObject.h"

class NArray;
class NData;
class NDate;
class NMutableArray;
class NMutableDictionary;
class NMutableString;
class NNumber;
class NString;

class NDictionary : public NObject {
    N_OBJECT(NDictionary)
public:
    NDictionary();
    // The entries of another dictionary, inserted in its enumeration order (none for null).
    explicit NDictionary(NDictionary* other);

    // ---- creation: every creator hands back a retained dictionary ----
    static NRef<NDictionary> dictionary();
    static NRef<NDictionary> dictionaryWithObjectForKey(MObject* value, MObject* key);
    static NRef<NDictionary> dictionaryWithDictionary(NDictionary* other);
    // The pairs (values[i], keys[i]); pairs with a null key are skipped.
    static NRef<NDictionary> dictionaryWithKeysValuesCount(MObject* const* keys, MObject* const* values,
                                                           uint64_t count);
    // The pairs (values[i], keys[i]) for every index that both arrays have.
    static NRef<NDictionary> dictionaryWithObjectsForKeys(NArray* values, NArray* keys);
    // From a run of alternating values and keys: objects[2i] stored under objects[2i + 1].
    static NRef<NDictionary> dictionaryWithObjectsAndKeysCount(MObject* const* objects, uint64_t pairCount);
    // The literal: (value1, key1, value2, key2, ...). A later equal key replaces the value and keeps
    // the first key object.
    template <class... Objects>
    static NRef<NDictionary> dictionaryWithObjectsAndKeys(Objects... objects) {
        static_assert(sizeof...(Objects) >= 2 && sizeof...(Objects) % 2 == 0,
                      "values and keys come in pairs");
        MObject* items[] = {nliteralObject(objects)...};
        return dictionaryWithObjectsAndKeysCount(items, sizeof...(Objects) / 2);
    }
    // Other names of the literal with a fixed number of pairs.
    template <class... Objects>
    static NRef<NDictionary> initWithObjectsAndKeys2(Objects... objects) {
        static_assert(sizeof...(Objects) == 4, "two pairs");
        return dictionaryWithObjectsAndKeys(std::move(objects)...);
    }
    template <class... Objects>
    static NRef<NDictionary> dictionaryWithObjectsAndKeys3(Objects... objects) {
        static_assert(sizeof...(Objects) == 6, "three pairs");
        return dictionaryWithObjectsAndKeys(std::move(objects)...);
    }
    template <class... Objects>
    static NRef<NDictionary> dictionaryWithObjectsAndKeys5(Objects... objects) {
        static_assert(sizeof...(Objects) == 10, "five pairs");
        return dictionaryWithObjectsAndKeys(std::move(objects)...);
    }
    template <class... Objects>
    static NRef<NDictionary> dictionaryWithObjectsAndKeysN(Objects... objects) {
        return dictionaryWithObjectsAndKeys(std::move(objects)...);
    }
    template <class V, class K>
    static NRef<NDictionary> dictionaryWithObjectForKeyFromStrings(V value, K key) {
        return dictionaryWithObjectForKey(nliteralObject(value), nliteralObject(key));
    }
    // A new mutable dictionary with the same entries (never the receiver).
    NRef<NMutableDictionary> mutableDictionaryCopy();

    // ---- object operations ----
    void* cast(const char* token) override;
    // Same count, and every key of the receiver holds an equal value (or null in both) in the other.
    bool isEqual(MObject* other) override;
    // count XOR, over all entries, key hash XOR value hash (a null value hashes 0). Independent of
    // the enumeration order, so equal dictionaries hash alike.
    uint64_t hash() override;
    // "{\n", then "  key: value" per entry joined by ", \n", then "}\n".
    NRef<NString> description() override;
    NRef<NObject> copy() override;
    NRef<NObject> mutableCopy() override;

    // ---- class operations ----
    virtual NRef<NMutableArray> allKeys();
    // The values in enumeration order (null values are left out: arrays hold no null).
    virtual NRef<NMutableArray> allValues();
    virtual uint64_t count();
    virtual NRef<NEnumerator> keyEnumerator();
    virtual NRef<NEnumerator> objectEnumerator();
    virtual NRef<NObject> objectForKey(MObject* key);
    // The same without a retain: the value stays the dictionary's, valid while the entry is stored.
    virtual NObject* objectForKeyNoRetain(MObject* key);
    // The typed accessors: the value read as the type, or false / 0 / null when it is absent or of
    // another class.
    virtual bool boolForKey(MObject* key);
    virtual int32_t intForKey(MObject* key);
    virtual int64_t longForKey(MObject* key);
    virtual int64_t longLongForKey(MObject* key);
    virtual NRef<NString> stringForKey(MObject* key);
    virtual NRef<NNumber> numberForKey(MObject* key);
    NRef<NData> dataForKey(MObject* key);
    NRef<NArray> arrayForKey(MObject* key);
    NRef<NDictionary> dictionaryForKey(MObject* key);
    // The value when its class is T or derives from it, else null.
    template <class T>
    NRef<T> objectOfClassForKey(MObject* key) {
        NRef<NObject> value = objectForKey(key);
        return NRef<T>(ncast<T>(value.get()));
    }
    // (A template so that this header does not need the date class.)
    template <class D = NDate>
    NRef<D> dateForKey(MObject* key) {
        return objectOfClassForKey<D>(key);
    }

    const NHashTable& hashTable() const { return table_; }
    NHashTable& hashTable() { return table_; }

protected:
    ~NDictionary() override;
    // Stores during construction and in the mutable class. A null key is ignored.
    void store(MObject* value, MObject* key);
    void storeEntries(NDictionary* other);

    NHashTable table_;
};

class NMutableDictionary : public NDictionary {
    N_OBJECT(NMutableDictionary)
public:
    NMutableDictionary() = default;
    explicit NMutableDictionary(NDictionary* other) : NDictionary(other) {}

    static NRef<NMutableDictionary> dictionary();
    static NRef<NMutableDictionary> dictionaryWithObjectForKey(MObject* value, MObject* key);
    static NRef<NMutableDictionary> dictionaryWithDictionary(NDictionary* other);
    static NRef<NMutableDictionary> dictionaryWithObjectsAndKeysCount(MObject* const* objects,
                                                                      uint64_t pairCount);
    template <class... Objects>
    static NRef<NMutableDictionary> dictionaryWithObjectsAndKeys(Objects... objects) {
        static_assert(sizeof...(Objects) >= 2 && sizeof...(Objects) % 2 == 0,
                      "values and keys come in pairs");
        MObject* items[] = {nliteralObject(objects)...};
        return dictionaryWithObjectsAndKeysCount(items, sizeof...(Objects) / 2);
    }

    void* cast(const char* token) override;

    // ---- mutation; a null key is ignored ----
    // Stores the value (null allowed: a counted entry whose lookup answers null).
    void setObjectForKey(MObject* value, MObject* key);
    // Stores a non-null value; a null value removes the key.
    void setObjectForKeyOrRemove(MObject* value, MObject* key);
    // Stores the shared true or false number.
    void setBoolForKey(bool flag, MObject* key);
    void setLongLongForKey(int64_t value, MObject* key);
    void removeObjectForKey(MObject* key);
    // Removes every entry and gives the buckets back down to eight.
    void removeAllObjects();
    // Stores every entry of the other dictionary (equal keys take the other's value).
    void addEntriesFromDictionary(NDictionary* other);

protected:
    ~NMutableDictionary() override = default;
};

// The in-place walk over a dictionary's keys (keys true) or values. Entries must not be removed while
// a walk is under way; storing new keys may re-link the chains.
struct NDictionaryIterator {
    NRef<NDictionary> dictionary;
    bool keys = true;
    const NHashTable* table = nullptr;
    NHashNode* node = nullptr;
    int64_t bucket = -1;

    NDictionaryIterator() = default;
    NDictionaryIterator(NDictionary* walked, bool walkKeys) { init(walked, walkKeys); }
    void init(NDictionary* walked, bool walkKeys);
    // The next key or value, retained; null at the end (and on every later call). A null value also
    // comes back as null: walk keys to tell the end from a null value.
    NRef<NObject> next();
    // Moves to the next entry; false at the end.
    bool advance();
};

class NDictionaryEnumerator : public NEnumerator {
    N_OBJECT(NDictionaryEnumerator)
public:
    NDictionaryEnumerator(NDictionary* dictionary, bool keys) : iterator_(dictionary, keys) {}
    void* cast(const char* token) override;
    NRef<NObject> nextObject() override { return iterator_.next(); }

protected:
    ~NDictionaryEnumerator() override = default;

private:
    NDictionaryIterator iterator_;
};
