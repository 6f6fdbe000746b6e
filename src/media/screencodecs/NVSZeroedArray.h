// Zero-filled arrays of plain records (the decoders' caches and tile grids): calloc'd, so the large
// ones come as fresh zero pages instead of being cleared by hand, and freed with free. Null when the
// memory cannot be had.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

struct NVSFreeArray {
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using NVSZeroedArray = std::unique_ptr<T[], NVSFreeArray>;

template <class T>
NVSZeroedArray<T> nvsZeroedArray(size_t count) {
    static_assert(std::is_trivial_v<T> && alignof(T) <= alignof(std::max_align_t), "plain records only");
    return NVSZeroedArray<T>(static_cast<T*>(std::calloc(count ? count : 1, sizeof(T))));
}
