// Arrays: ordered runs of retained, non-null objects, their enumerators, the array literals and the
// for-each loop.
//
// - NArray is immutable once made; NMutableArray adds insertion, removal, replacement and sorting.
// - Indexes and ranges are not checked: callers check against count first.
// - The literals (arrayWithObjects and friends) take any number of plain pointers and retained
//   references mixed; the array retains each element once per position. A null argument is skipped.
// - NFOREACH (Type, variable, array) walks an array by index without allocating anything:
//       NFOREACH (NString, name, names) { ... name is an NRef<NString>, null for non-strings ... }
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/containers/NCollection.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NRange.h"
#include "foundation/core/NVector.h"
#include "foundation/text/NString.h"

class NMutableArray;
class NMutableArrayEnumerator;

// Option bits of NArray::indexOfObjectInSortedRange.
enum : uint32_t {
    NBinarySearchingFirstEqual = 0x100,
    NBinarySearchingLastEqual = 0x200,
    NBinarySearchingInsertionIndex = 0x400,
};

class NArray : public NObject {
    N_OBJECT(NArray)
public:
    // An empty array.
    NArray();
    // The elements of another array in order (none for null).
    explicit NArray(NArray* array);
    // A run of count object pointers in order; null pointers are skipped.
    NArray(MObject* const* objects, uint64_t count);

    // ---- creation: every creator hands back a retained array ----
    static NRef<NArray> array();
    static NRef<NArray> arrayWithArray(NArray* array);
    static NRef<NArray> arrayWithObject(MObject* object);
    static NRef<NArray> arrayWithObjectsCount(MObject* const* objects, uint64_t count);
    // The literal: any number of objects (plain pointers or NRef, mixed), in argument order.
    template <class... Objects>
    static NRef<NArray> arrayWithObjects(Objects... objects) {
        static_assert(sizeof...(Objects) > 0, "an array literal needs at least one object");
        MObject* items[] = {nliteralObject(objects)...};
        return arrayWithObjectsCount(items, sizeof...(Objects));
    }
    template <class A, class B>
    static NRef<NArray> arrayWithTwoObjects(A first, B second) {
        return arrayWithObjects(std::move(first), std::move(second));
    }
    // A new mutable array with the same elements (never the receiver).
    NRef<NMutableArray> mutableArrayCopy();

    // ---- object operations ----
    void* cast(const char* token) override;
    bool isEqual(MObject* other) override;
    // The number of elements looked at (at most five) XOR the hashes of the first five elements.
    uint64_t hash() override;
    // "[" then the descriptions of the elements separated by ", " then "]".
    NRef<NString> description() override;
    NRef<NObject> copy() override;
    NRef<NObject> mutableCopy() override;

    // ---- class operations ----
    virtual NRef<NEnumerator> objectEnumerator();
    virtual NRef<NObject> objectAtIndex(uint64_t index);
    virtual NObject* objectAtIndexNoRetain(uint64_t index);
    // The first and last element; null for an empty array.
    virtual NRef<NObject> firstObject();
    virtual NRef<NObject> lastObject();
    virtual uint64_t count();
    // The first index whose element isEqual the object, or NNotFound.
    virtual uint64_t indexOfObject(MObject* object);
    virtual uint64_t indexOfObjectInRange(MObject* object, NRange range);
    virtual bool containsObject(MObject* object);
    // The descriptions of the elements with the separator between them.
    virtual NRef<NMutableString> componentsJoinedByString(NString* separator);

    // Binary search in a range sorted by the comparator. Options: NBinarySearchingFirstEqual (the
    // lowest index of an equal element), NBinarySearchingLastEqual (the highest), or
    // NBinarySearchingInsertionIndex (where the object would go); NNotFound for none of them.
    uint64_t indexOfObjectInSortedRange(MObject* object, NRange range, uint32_t options,
                                        NCompareFunction comparator, void* context);
    template <class Selector>
    uint64_t indexOfObjectInSortedRange(MObject* object, NRange range, uint32_t options,
                                        Selector* comparator) {
        NRef<Selector> hold(comparator);
        return indexOfObjectInSortedRange(object, range, options, &nperformComparator<Selector>, comparator);
    }
    // True when no element orders after its successor.
    bool isSortedUsingFunction(NCompareFunction comparator, void* context);
    template <class Selector>
    bool isSortedUsingSelector(Selector* comparator) {
        NRef<Selector> hold(comparator);
        return isSortedUsingFunction(&nperformComparator<Selector>, comparator);
    }
    // False at the first element the test rejects.
    bool allObjectsPassFunction(NTestFunction test, void* context);
    template <class Selector>
    bool allObjectsPassTest(Selector* test) {
        NRef<Selector> hold(test);
        return allObjectsPassFunction(&nperformTest<Selector>, test);
    }

    // The element storage (for inspection; the array owns the references).
    const NPointerVector& itemVector() const { return items_; }

protected:
    ~NArray() override;
    // Appends and retains (no null test).
    void appendRetained(NObject* object);
    // Searches [range) with the comparator; the last index ordering before the object when not exact.
    int64_t binarySearch(MObject* object, NRange range, NCompareFunction comparator, void* context,
                         bool exact);

    NPointerVector items_{};  // NObject*, each retained once
};

class NMutableArray : public NArray {
    N_OBJECT(NMutableArray)
public:
    // An empty array whose storage grows by doubling.
    NMutableArray();
    // The elements of another array; the storage keeps the exact size of the elements.
    explicit NMutableArray(NArray* array);
    NMutableArray(MObject* const* objects, uint64_t count);

    static NRef<NMutableArray> array();
    static NRef<NMutableArray> arrayWithArray(NArray* array);
    static NRef<NMutableArray> arrayWithObject(MObject* object);
    static NRef<NMutableArray> arrayWithObjectsCount(MObject* const* objects, uint64_t count);
    template <class... Objects>
    static NRef<NMutableArray> arrayWithObjects(Objects... objects) {
        static_assert(sizeof...(Objects) > 0, "an array literal needs at least one object");
        MObject* items[] = {nliteralObject(objects)...};
        return arrayWithObjectsCount(items, sizeof...(Objects));
    }

    void* cast(const char* token) override;
    NRef<NEnumerator> objectEnumerator() override;

    // ---- mutation: indexes and ranges are not checked; null objects are ignored ----
    virtual void addObject(MObject* object);
    // Adds the other array's elements (its count read once, so an array added to itself doubles).
    virtual void addObjectsFromArray(NArray* array);
    virtual void insertObjectAtIndex(MObject* object, uint64_t index);
    virtual void removeObjectAtIndex(uint64_t index);
    // Removes every element that isEqual the object.
    virtual void removeObject(MObject* object);
    virtual void removeAllObjects();
    virtual void removeFirstObject();
    virtual void removeLastObject();
    virtual void removeObjectsInRange(NRange range);
    virtual void replaceObjectAtIndexWithObject(uint64_t index, MObject* object);
    virtual void exchangeObjectAtIndexWithObjectAtIndex(uint64_t first, uint64_t second);
    // Sorts in place, stable: elements the comparator orders alike keep their order. A comparator that
    // contradicts itself leaves the elements in some order, each exactly once.
    virtual void sortUsingFunction(NCompareFunction comparator, void* context = nullptr);
    template <class Selector>
    void sortUsingSelector(Selector* comparator) {
        NRef<Selector> hold(comparator);
        sortUsingFunction(&nperformComparator<Selector>, comparator);
    }
    // Keeps the elements the test accepts, in order.
    virtual void filterUsingFunction(NTestFunction test, void* context);
    template <class Selector>
    void filterUsingTest(Selector* test) {
        NRef<Selector> hold(test);
        filterUsingFunction(&nperformTest<Selector>, test);
    }

    // Bookkeeping of the enumerators handed out by objectEnumerator.
    uint64_t registeredEnumeratorCount() const { return enumerators_.count; }

protected:
    ~NMutableArray() override;

private:
    friend class NMutableArrayEnumerator;
    void removeEnumerator(NMutableArrayEnumerator* enumerator);
    void detachEnumerators();

    NPointerVector enumerators_{};  // NMutableArrayEnumerator*, not retained
};

// The state of a walk over an array: the position of the next element and the array, retained. The
// step reads the array's count anew at every call, so elements appended meanwhile are visited.
struct NArrayEnumerationState {
    uint64_t index = 0;
    NRef<NArray> array;

    NArrayEnumerationState() = default;
    explicit NArrayEnumerationState(NArray* walked) : array(walked) {}
    void initWithArray(NArray* walked) {
        array = NRef<NArray>(walked);
        index = 0;
    }
    // The next element, retained, or null at the end (the index then stays where it is).
    NRef<NObject> nextObject();
};

class NArrayEnumerator : public NEnumerator {
    N_OBJECT(NArrayEnumerator)
public:
    explicit NArrayEnumerator(NArray* array) : state_(array) {}
    void* cast(const char* token) override;
    NRef<NObject> nextObject() override { return state_.nextObject(); }

protected:
    ~NArrayEnumerator() override = default;

private:
    NArrayEnumerationState state_;
};

class NMutableArrayEnumerator : public NEnumerator {
    N_OBJECT(NMutableArrayEnumerator)
public:
    NMutableArrayEnumerator(NMutableArray* array, bool registered);
    void* cast(const char* token) override;
    NRef<NObject> nextObject() override { return state_.nextObject(); }
    // Continues over a copy of the array taken now instead of the live array.
    void detachFromArray();
    bool isRegistered() const { return registered_; }

protected:
    ~NMutableArrayEnumerator() override;

private:
    friend class NMutableArray;
    NArrayEnumerationState state_;
    NMutableArray* owner_;  // the array whose registry lists this enumerator (held through state_)
    bool registered_;
};

// The on-stack state of one for-each loop.
struct NForEachState : NArrayEnumerationState {
    NRef<NObject> current;  // the element fetched last, null before the first fetch and after the last
    int32_t loopFlag = 1;   // 1 set up, 0 running, -1 done

    explicit NForEachState(NArray* walked) : NArrayEnumerationState(walked) {}
    // The array expression may also hand back a reference; the state keeps its own while walking.
    template <class U>
    explicit NForEachState(const NRef<U>& walked) : NArrayEnumerationState(walked.get()) {}
    // Fetches the next element into current and answers it cast to T (null when it is no T).
    template <class T>
    NRef<T> next() {
        current = nextObject();
        return NRef<T>(ncast<T>(current.get()));
    }
};

#define N_FOREACH_CONCAT2(a, b) a##b
#define N_FOREACH_CONCAT(a, b) N_FOREACH_CONCAT2(a, b)
#define N_FOREACH_STATE N_FOREACH_CONCAT(nforEachState_, __LINE__)

// Walks the array expression (evaluated once; null walks nothing) in index order with a loop variable
// of type NRef<Type>. break and continue work as in any loop.
#define NFOREACH(Type, variable, arrayExpression)                                                          \
    for (NForEachState N_FOREACH_STATE(arrayExpression); N_FOREACH_STATE.loopFlag-- != 0;)                 \
        for (NRef<Type> variable = N_FOREACH_STATE.next<Type>(); N_FOREACH_STATE.current.get() != nullptr; \
             variable = N_FOREACH_STATE.next<Type>())
