#include "foundation/core/NObject.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/core/NDebug.h"
#include "foundation/core/NVector.h"

void* NObject::cast(const char* token) {
    if (token == NObject::kClass) return static_cast<NObject*>(this);
    if (token == MObject::kClass) return static_cast<MObject*>(this);
    return nullptr;
}

void NObject::destroy() {
    delete this;
}

NRef<NObject> NObject::copy() {
    return nullptr;
}

NRef<NObject> NObject::mutableCopy() {
    return nullptr;
}

uint32_t NObject::releaseAndCount() {
    int32_t before = refCount_.fetch_sub(1, std::memory_order_seq_cst);
    if (before == 1) {
        destroy();
        return 0;
    }
    return static_cast<uint32_t>(before - 1);
}

#ifndef NDEBUG
void NObject::reportRetainWithoutAdoption() {
    // The debug printer makes objects itself; should one of them trip the check too, the second report
    // goes straight to standard error instead of looping.
    static thread_local bool reporting = false;
    if (reporting) {
        std::fputs("NObject: first retain of an object that was never adopted (while reporting another)\n",
                   stderr);
        std::abort();
    }
    reporting = true;
    ndebugPrintf(
        "NObject %p (%s): first retain of an object that was never adopted; take new objects with "
        "nnew or nadoptNew",
        static_cast<void*>(this), className());
    std::abort();
}
#endif

void* NObject::operator new(size_t size) {
    return nmalloc(size);
}

void NObject::operator delete(void* block) {
    nfree(block);
}

bool nisEqualObjectsOrBothNull(MObject* a, MObject* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}
