// What the collections share: the enumerator base class, the comparison and test functions of
// sorting and searching, and the argument helpers of the collection literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/core/NObject.h"

// The base of every enumerator: its cast answers "NEnumerator", and nextObject hands back the next
// object retained, or null at the end.
class NEnumerator : public NObject {
public:
    static constexpr char kClass[] = "NEnumerator";
    void* cast(const char* token) override {
        N_CAST_AS(NEnumerator)
        return NObject::cast(token);
    }
    virtual NRef<NObject> nextObject() = 0;
};

// Three-way order of two objects: negative when a sorts before b, zero when they sort alike, positive
// when a sorts after b.
using NCompareFunction = int64_t (*)(NObject* a, NObject* b, void* context);
// True when the object passes the test.
using NTestFunction = bool (*)(NObject* object, void* context);

// Calls a selector object through its perform operation. The selector is any class with
// perform(first, second) answering an order (comparators) or perform(object) answering a bool (tests).
template <class Selector>
int64_t nperformComparator(NObject* a, NObject* b, void* selector) {
    return static_cast<int64_t>(static_cast<Selector*>(selector)->perform(a, b));
}
template <class Selector>
bool nperformTest(NObject* object, void* selector) {
    return static_cast<bool>(static_cast<Selector*>(selector)->perform(object));
}

// An argument of a collection literal as a plain pointer: literals take plain object pointers,
// interface pointers and retained references (NRef) alike, and null.
inline MObject* nliteralObject(std::nullptr_t) {
    return nullptr;
}
template <class T>
inline MObject* nliteralObject(T* object) {
    return object;
}
template <class T>
inline MObject* nliteralObject(const NRef<T>& object) {
    return object.get();
}

// The object part (the NObject header) of any object pointer; null stays null.
inline NObject* nobjectOf(MObject* object) {
    return object ? object->self() : nullptr;
}
