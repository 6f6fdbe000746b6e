// Zero-filled arrays of plain records (the decoders' caches and tile grids), null when the memory
// cannot be had.
//
// The large ones (from 4 MiB) are mapped straight from the system on a 2 MiB boundary and marked for
// huge pages (foundation/core/NZeroedBlock.h): a decoder's first frame writes through its grid and
// cache (some 26 MB at 1080p), and with 4 KiB pages each one is a page fault of its own (thousands of
// them, which on a virtual machine cost tens of microseconds each), with 2 MiB pages a dozen. Either
// way the pages come zero-filled when first touched and nothing is cleared by hand. The small ones
// come from calloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "foundation/core/NZeroedBlock.h"

// The block options of the arrays: mapped from 4 MiB, in huge pages.
NZeroedBlock::Options nvsZeroedArrayOptions();

template <class T>
class NVSZeroedArray {
public:
    NVSZeroedArray() = default;
    NVSZeroedArray(NVSZeroedArray&& other) noexcept = default;
    NVSZeroedArray& operator=(NVSZeroedArray&& other) noexcept = default;
    NVSZeroedArray(const NVSZeroedArray&) = delete;
    NVSZeroedArray& operator=(const NVSZeroedArray&) = delete;

    static NVSZeroedArray make(size_t count) {
        static_assert(std::is_trivial_v<T> && alignof(T) <= alignof(std::max_align_t), "plain records only");
        NVSZeroedArray made;
        if (count > SIZE_MAX / sizeof(T)) return made;
        (void)made.block_.allocate((count ? count : 1) * sizeof(T), nvsZeroedArrayOptions());
        return made;
    }

    explicit operator bool() const { return bool(block_); }
    T& operator[](size_t index) const { return get()[index]; }
    T* get() const { return static_cast<T*>(block_.data()); }

private:
    NZeroedBlock block_;
};

template <class T>
NVSZeroedArray<T> nvsZeroedArray(size_t count) {
    return NVSZeroedArray<T>::make(count);
}
