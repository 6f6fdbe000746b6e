#include "foundation/core/NZeroedBlock.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

#if defined(__linux__)
size_t nzbPageSize() {
    static const size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? size_t(size) : size_t(4096);
    }();
    return page;
}

size_t nzbRoundUp(size_t value, size_t unit) {
    return (value + unit - 1) / unit * unit;
}

// `length` bytes mapped, starting on an `alignment` boundary (a multiple of the page size): a mapping
// of one alignment more is made and what lies before the boundary and after the end is given back.
void* nzbMapAligned(size_t length, size_t alignment) {
    const size_t extra = alignment > nzbPageSize() ? alignment : 0;
    void* raw = mmap(nullptr, length + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    if (!extra) return raw;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + length + extra;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
    return reinterpret_cast<void*>(aligned);
}
#endif

}  // namespace

bool NZeroedBlock::allocate(size_t bytes, Options options) {
    release();
    if (bytes == 0) bytes = 1;
#if defined(__linux__)
    if (bytes >= options.mappedFrom) {
        // A block this large has no other source: calloc would map it too (or fail the same way).
        if (bytes > SIZE_MAX - 2 * kHugePage) return false;
        const size_t unit = options.hugePages ? kHugePage : nzbPageSize();
        const size_t length = nzbRoundUp(bytes, unit);
        void* memory = nzbMapAligned(length, unit);
        if (!memory) return false;
#if defined(MADV_HUGEPAGE)
        if (options.hugePages) (void)madvise(memory, length, MADV_HUGEPAGE);  // only advice
#endif
        data_ = memory;
        size_ = bytes;
        mappedLength_ = length;
        return true;
    }
#else
    (void)kHugePage;
#endif
    data_ = std::calloc(1, bytes);
    size_ = data_ ? bytes : 0;
    return data_ != nullptr;
}

void NZeroedBlock::release() {
    if (!data_) return;
#if defined(__linux__)
    if (mappedLength_) {
        munmap(data_, mappedLength_);
        data_ = nullptr;
        size_ = mappedLength_ = 0;
        return;
    }
#endif
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

void NZeroedBlock::swap(NZeroedBlock& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(mappedLength_, other.mappedLength_);
}
