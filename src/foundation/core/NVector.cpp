#include "foundation/core/NVector.h"

#include <cstdio>
#include <cstdlib>

namespace {
// The foundation does not test its heap results; running out of memory ends the process cleanly
// rather than letting a null block be written through.
[[noreturn]] void outOfMemory(size_t size) {
    std::fprintf(stderr, "out of memory allocating %zu bytes\n", size);
    std::abort();
}
}  // namespace

void* nmalloc(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) outOfMemory(size);
    return p;
}

void* nrealloc(void* block, size_t size) {
    void* p = std::realloc(block, size ? size : 1);
    if (!p) outOfMemory(size);
    return p;
}

void* ncalloc(size_t size) {
    void* p = std::calloc(1, size ? size : 1);
    if (!p) outOfMemory(size);
    return p;
}

void nfree(void* block) {
    std::free(block);
}

void nzeroMemory(void* block, size_t size) {
    if (block && size) std::memset(block, 0, size);
}

uint64_t nvectorGrowableCapacity(uint64_t count) {
    uint64_t target = 8;
    while (target < count) target <<= 1;
    return target;
}
