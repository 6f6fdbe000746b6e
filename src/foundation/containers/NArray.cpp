#include "foundation/containers/NArray.h"

#include <cstring>
#include <utility>

namespace {

inline NObject* itemAt(const NPointerVector& v, uint64_t i) {
    return static_cast<NObject*>(v.items[i]);
}

// Appends the descriptions of the elements, joined by the separator (null: nothing between).
void appendDescriptions(NMutableString* out, const NPointerVector& items, NString* separator) {
    for (uint64_t i = 0; i < items.count; ++i) {
        if (i > 0 && separator) out->appendString(separator);
        out->appendDescriptionOf(itemAt(items, i));
    }
}

// Releases a run of element pointers that has already been taken out of its array.
void releaseAll(void* const* objects, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) static_cast<NObject*>(objects[i])->release();
}

// Runs up to this length are sorted by binary insertion, longer ones by merging sorted halves.
constexpr uint64_t kInsertionRun = 32;

// Stable binary insertion: each element goes after the equal ones before it. Close to the fewest
// comparisons possible, which matters because comparisons (calls through a function pointer, usually
// into casts and virtual calls) are the expensive step; the moves are a memmove of pointers.
void insertionSort(void** items, uint64_t n, NCompareFunction comparator, void* context) {
    for (uint64_t i = 1; i < n; ++i) {
        void* item = items[i];
        uint64_t low = 0, high = i;
        while (low < high) {
            uint64_t middle = low + (high - low) / 2;
            if (comparator(static_cast<NObject*>(item), static_cast<NObject*>(items[middle]), context) < 0)
                high = middle;
            else
                low = middle + 1;
        }
        if (low < i) {
            std::memmove(items + low + 1, items + low, (i - low) * sizeof(void*));
            items[low] = item;
        }
    }
}

// Stable merge sort of n items; scratch holds n / 2 pointers. Every index stays inside its run
// whatever the comparator answers, so one that contradicts itself still ends with a permutation.
void mergeSort(void** items, uint64_t n, void** scratch, NCompareFunction comparator, void* context) {
    if (n <= kInsertionRun) {
        insertionSort(items, n, comparator, context);
        return;
    }
    uint64_t half = n / 2;
    mergeSort(items, half, scratch, comparator, context);
    mergeSort(items + half, n - half, scratch, comparator, context);
    // Halves already in order (a sorted or nearly sorted array) need no merge.
    if (comparator(static_cast<NObject*>(items[half - 1]), static_cast<NObject*>(items[half]), context) <= 0)
        return;
    std::memcpy(scratch, items, half * sizeof(void*));
    uint64_t left = 0, right = half, out = 0;
    while (left < half && right < n) {
        // The left item goes first unless the right one orders strictly before it: stability.
        if (comparator(static_cast<NObject*>(items[right]), static_cast<NObject*>(scratch[left]), context) <
            0)
            items[out++] = items[right++];
        else
            items[out++] = scratch[left++];
    }
    if (left < half) std::memcpy(items + out, scratch + left, (half - left) * sizeof(void*));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// NArray

NArray::NArray() = default;

NArray::NArray(NArray* array) {
    if (!array) return;
    uint64_t n = array->count();
    if (n == 0) return;
    items_.resize(n);
    for (uint64_t i = 0; i < n; ++i) {
        NObject* object = array->objectAtIndexNoRetain(i);
        object->retain();
        items_.items[i] = object;
    }
}

NArray::NArray(MObject* const* objects, uint64_t count) {
    uint64_t n = 0;
    for (uint64_t i = 0; i < count; ++i)
        if (objects[i]) ++n;
    if (n == 0) return;
    items_.resize(n);
    uint64_t k = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (!objects[i]) continue;
        NObject* object = objects[i]->self();
        object->retain();
        items_.items[k++] = object;
    }
}

NArray::~NArray() {
    NPointerVector old = items_;
    items_ = NPointerVector{};
    releaseAll(old.items, old.count);
    old.freeItems();
}

NRef<NArray> NArray::array() {
    return nnew<NArray>();
}

NRef<NArray> NArray::arrayWithArray(NArray* array) {
    return nnew<NArray>(array);
}

NRef<NArray> NArray::arrayWithObject(MObject* object) {
    return nnew<NArray>(&object, 1);
}

NRef<NArray> NArray::arrayWithObjectsCount(MObject* const* objects, uint64_t count) {
    return nnew<NArray>(objects, count);
}

NRef<NMutableArray> NArray::mutableArrayCopy() {
    NRef<NObject> copy = mutableCopy();
    return NRef<NMutableArray>(ncast<NMutableArray>(copy.get()));
}

void* NArray::cast(const char* token) {
    N_CAST_AS(NArray)
    return NObject::cast(token);
}

bool NArray::isEqual(MObject* other) {
    NArray* o = ncast<NArray>(other);
    if (!o) return false;
    if (o == this) return true;
    uint64_t n = count();
    if (n != o->count()) return false;
    for (uint64_t i = 0; i < n; ++i)
        if (!objectAtIndexNoRetain(i)->isEqual(o->objectAtIndexNoRetain(i))) return false;
    return true;
}

uint64_t NArray::hash() {
    uint64_t n = count();
    uint64_t k = n < 5 ? n : 5;
    uint64_t h = k;
    for (uint64_t i = 0; i < k; ++i) h ^= objectAtIndexNoRetain(i)->hash();
    return h;
}

NRef<NString> NArray::description() {
    NRef<NMutableString> out = NMutableString::string();
    out->appendUTF8String("[");
    appendDescriptions(out.get(), items_, NSTR(", "));
    out->appendUTF8String("]");
    return out;
}

NRef<NObject> NArray::copy() {
    return nnew<NArray>(this);
}

NRef<NObject> NArray::mutableCopy() {
    return nnew<NMutableArray>(this);
}

NRef<NEnumerator> NArray::objectEnumerator() {
    return nnew<NArrayEnumerator>(this);
}

NRef<NObject> NArray::objectAtIndex(uint64_t index) {
    return NRef<NObject>(itemAt(items_, index));
}

NObject* NArray::objectAtIndexNoRetain(uint64_t index) {
    return itemAt(items_, index);
}

NRef<NObject> NArray::firstObject() {
    return items_.count > 0 ? NRef<NObject>(itemAt(items_, 0)) : NRef<NObject>();
}

NRef<NObject> NArray::lastObject() {
    return items_.count > 0 ? NRef<NObject>(itemAt(items_, items_.count - 1)) : NRef<NObject>();
}

uint64_t NArray::count() {
    return items_.count;
}

uint64_t NArray::indexOfObject(MObject* object) {
    return indexOfObjectInRange(object, NRange{0, count()});
}

uint64_t NArray::indexOfObjectInRange(MObject* object, NRange range) {
    if (!object) return NNotFound;
    uint64_t end = NMaxRange(range);
    for (uint64_t i = range.location; i < end; ++i)
        if (objectAtIndexNoRetain(i)->isEqual(object)) return i;
    return NNotFound;
}

bool NArray::containsObject(MObject* object) {
    return indexOfObject(object) != NNotFound;
}

NRef<NMutableString> NArray::componentsJoinedByString(NString* separator) {
    NRef<NMutableString> out = NMutableString::string();
    appendDescriptions(out.get(), items_, separator);
    return out;
}

void NArray::appendRetained(NObject* object) {
    object->retain();
    items_.append(object);
}

int64_t NArray::binarySearch(MObject* object, NRange range, NCompareFunction comparator, void* context,
                             bool exact) {
    NObject* key = nobjectOf(object);
    int64_t low = static_cast<int64_t>(range.location);
    int64_t high = static_cast<int64_t>(range.location + range.length) - 1;
    while (high >= low) {
        int64_t middle = (low + high) / 2;
        int64_t r = comparator(objectAtIndexNoRetain(static_cast<uint64_t>(middle)), key, context);
        if (r < 0)
            low = middle + 1;
        else if (r > 0)
            high = middle - 1;
        else
            return middle;
    }
    return exact ? static_cast<int64_t>(NNotFound) : high;
}

uint64_t NArray::indexOfObjectInSortedRange(MObject* object, NRange range, uint32_t options,
                                            NCompareFunction comparator, void* context) {
    if (!object || !comparator) return NNotFound;
    if (options & NBinarySearchingFirstEqual) {
        int64_t i = binarySearch(object, range, comparator, context, true);
        if (i == static_cast<int64_t>(NNotFound)) return NNotFound;
        NObject* found = objectAtIndexNoRetain(static_cast<uint64_t>(i));
        int64_t lowest = i;
        // The equal elements of a sorted range lie together: walk down while they stay equal.
        for (int64_t k = i - 1; k >= static_cast<int64_t>(range.location); --k) {
            if (comparator(objectAtIndexNoRetain(static_cast<uint64_t>(k)), found, context) != 0) break;
            lowest = k;
        }
        return static_cast<uint64_t>(lowest);
    }
    if (options & NBinarySearchingLastEqual) {
        int64_t i = binarySearch(object, range, comparator, context, true);
        if (i == static_cast<int64_t>(NNotFound)) return NNotFound;
        NObject* found = objectAtIndexNoRetain(static_cast<uint64_t>(i));
        int64_t highest = i;
        int64_t end = static_cast<int64_t>(range.location + range.length);
        for (int64_t k = i + 1; k < end; ++k) {
            if (comparator(objectAtIndexNoRetain(static_cast<uint64_t>(k)), found, context) != 0) break;
            highest = k;
        }
        return static_cast<uint64_t>(highest);
    }
    if (options & NBinarySearchingInsertionIndex)
        return static_cast<uint64_t>(binarySearch(object, range, comparator, context, false) + 1);
    return NNotFound;
}

bool NArray::isSortedUsingFunction(NCompareFunction comparator, void* context) {
    uint64_t n = count();
    for (uint64_t i = 1; i < n; ++i)
        if (comparator(objectAtIndexNoRetain(i - 1), objectAtIndexNoRetain(i), context) > 0) return false;
    return true;
}

bool NArray::allObjectsPassFunction(NTestFunction test, void* context) {
    uint64_t n = count();
    for (uint64_t i = 0; i < n; ++i)
        if (!test(objectAtIndexNoRetain(i), context)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// NMutableArray

NMutableArray::NMutableArray() {
    items_.flags = kNVectorGrowable;
}

NMutableArray::NMutableArray(NArray* array) : NArray(array) {}

NMutableArray::NMutableArray(MObject* const* objects, uint64_t count) : NArray(objects, count) {}

NMutableArray::~NMutableArray() {
    // Registered enumerators hold the array, so none is left here; free the block all the same.
    enumerators_.freeItems();
}

NRef<NMutableArray> NMutableArray::array() {
    return nnew<NMutableArray>();
}

NRef<NMutableArray> NMutableArray::arrayWithArray(NArray* array) {
    return nnew<NMutableArray>(array);
}

NRef<NMutableArray> NMutableArray::arrayWithObject(MObject* object) {
    return nnew<NMutableArray>(&object, 1);
}

NRef<NMutableArray> NMutableArray::arrayWithObjectsCount(MObject* const* objects, uint64_t count) {
    return nnew<NMutableArray>(objects, count);
}

void* NMutableArray::cast(const char* token) {
    N_CAST_AS(NMutableArray)
    return NArray::cast(token);
}

NRef<NEnumerator> NMutableArray::objectEnumerator() {
    NRef<NMutableArrayEnumerator> enumerator = nnew<NMutableArrayEnumerator>(this, true);
    enumerators_.append(enumerator.get());
    return enumerator;
}

void NMutableArray::removeEnumerator(NMutableArrayEnumerator* enumerator) {
    for (uint64_t i = 0; i < enumerators_.count; ++i) {
        if (enumerators_.items[i] == enumerator) {
            enumerators_.replaceItems(NRange{i, 1}, nullptr, 0);
            return;
        }
    }
}

void NMutableArray::detachEnumerators() {
    // The enumerators go on reading the live array; they are simply no longer listed, and know it.
    for (uint64_t i = 0; i < enumerators_.count; ++i)
        static_cast<NMutableArrayEnumerator*>(enumerators_.items[i])->registered_ = false;
    enumerators_.freeItems();
}

void NMutableArray::addObject(MObject* object) {
    if (!object) return;
    appendRetained(object->self());
}

void NMutableArray::addObjectsFromArray(NArray* array) {
    if (!array) return;
    uint64_t n = array->count();
    for (uint64_t i = 0; i < n; ++i) addObject(array->objectAtIndexNoRetain(i));
}

void NMutableArray::insertObjectAtIndex(MObject* object, uint64_t index) {
    if (!object) return;
    detachEnumerators();
    void* item = object->self();
    static_cast<NObject*>(item)->retain();
    items_.replaceItems(NRange{index, 0}, &item, 1);
}

void NMutableArray::removeObjectAtIndex(uint64_t index) {
    NObject* object = itemAt(items_, index);
    items_.replaceItems(NRange{index, 1}, nullptr, 0);
    object->release();
}

void NMutableArray::removeObject(MObject* object) {
    if (!object) return;
    // The object may be one of the elements: keep it alive while the walk compares against it.
    NRef<MObject> hold(object);
    uint64_t i = 0;
    while (i < items_.count) {
        if (itemAt(items_, i)->isEqual(object))
            removeObjectAtIndex(i);
        else
            ++i;
    }
}

void NMutableArray::removeAllObjects() {
    uint64_t n = items_.count;
    if (n == 0) {
        items_.resize(0);
        return;
    }
    // Take the elements out before releasing them: a release may run code that reads this array.
    void** taken = static_cast<void**>(nmalloc(n * sizeof(void*)));
    std::memcpy(taken, items_.items, n * sizeof(void*));
    items_.resize(0);
    releaseAll(taken, n);
    nfree(taken);
}

void NMutableArray::removeFirstObject() {
    removeObjectAtIndex(0);
}

void NMutableArray::removeLastObject() {
    removeObjectAtIndex(items_.count - 1);
}

void NMutableArray::removeObjectsInRange(NRange range) {
    if (range.length == 0) return;
    void** taken = static_cast<void**>(nmalloc(range.length * sizeof(void*)));
    std::memcpy(taken, items_.items + range.location, range.length * sizeof(void*));
    items_.replaceItems(range, nullptr, 0);
    releaseAll(taken, range.length);
    nfree(taken);
}

void NMutableArray::replaceObjectAtIndexWithObject(uint64_t index, MObject* object) {
    if (!object) return;
    NObject* incoming = object->self();
    incoming->retain();
    NObject* old = itemAt(items_, index);
    items_.items[index] = incoming;
    old->release();
}

void NMutableArray::exchangeObjectAtIndexWithObjectAtIndex(uint64_t first, uint64_t second) {
    std::swap(items_.items[first], items_.items[second]);
}

void NMutableArray::sortUsingFunction(NCompareFunction comparator, void* context) {
    if (!comparator || items_.count < 2) return;
    uint64_t n = items_.count;
    void** scratch = n > kInsertionRun ? static_cast<void**>(nmalloc((n / 2) * sizeof(void*))) : nullptr;
    mergeSort(items_.items, n, scratch, comparator, context);
    nfree(scratch);
}

void NMutableArray::filterUsingFunction(NTestFunction test, void* context) {
    if (!test) return;
    uint64_t i = 0;
    while (i < items_.count) {
        if (test(itemAt(items_, i), context))
            ++i;
        else
            removeObjectAtIndex(i);
    }
}

// ---------------------------------------------------------------------------------------------------
// Enumeration

NRef<NObject> NArrayEnumerationState::nextObject() {
    if (!array) return nullptr;
    if (index < array->count()) {
        uint64_t at = index++;
        return array->objectAtIndex(at);
    }
    return nullptr;
}

void* NArrayEnumerator::cast(const char* token) {
    N_CAST_AS(NArrayEnumerator)
    return NEnumerator::cast(token);
}

NMutableArrayEnumerator::NMutableArrayEnumerator(NMutableArray* array, bool registered)
    : state_(array), owner_(array), registered_(registered) {}

NMutableArrayEnumerator::~NMutableArrayEnumerator() {
    if (registered_) owner_->removeEnumerator(this);
}

void* NMutableArrayEnumerator::cast(const char* token) {
    N_CAST_AS(NMutableArrayEnumerator)
    return NEnumerator::cast(token);
}

void NMutableArrayEnumerator::detachFromArray() {
    if (!registered_) return;
    // Leave the registry first: the array must never list an enumerator that no longer holds it.
    owner_->removeEnumerator(this);
    registered_ = false;
    NRef<NObject> snapshot = owner_->copy();
    uint64_t index = state_.index;
    state_.array = NRef<NArray>(ncast<NArray>(snapshot.get()));
    state_.index = index;
}
