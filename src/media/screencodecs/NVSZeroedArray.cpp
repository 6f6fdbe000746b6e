#include "media/screencodecs/NVSZeroedArray.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kMappedFrom = size_t(4) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

void* nvsAllocateZeroed(size_t bytes, bool* mapped) {
    *mapped = false;
#if defined(__linux__)
    if (bytes >= kMappedFrom && bytes <= SIZE_MAX - 2 * kHugePage) {
        // Map a huge page more than asked for, then give back what lies before the first boundary and
        // after the end, so the array starts on a boundary and nothing else is kept.
        const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* raw =
            mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw != MAP_FAILED) {
            const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
            const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
            if (aligned > start) munmap(raw, aligned - start);
            const uintptr_t end = start + length + kHugePage;
            if (end > aligned + length)
                munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
            void* memory = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
            (void)madvise(memory, length, MADV_HUGEPAGE);  // only advice: without it, normal pages
#endif
            *mapped = true;
            return memory;
        }
    }
#endif
    return std::calloc(1, bytes);
}

void nvsReleaseZeroed(void* memory, size_t bytes, bool mapped) {
#if defined(__linux__)
    if (mapped) {
        munmap(memory, (bytes + kHugePage - 1) / kHugePage * kHugePage);
        return;
    }
#endif
    (void)bytes;
    std::free(memory);
}
