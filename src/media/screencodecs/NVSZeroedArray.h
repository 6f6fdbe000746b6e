// Zero-filled arrays of plain records (the decoders' caches and tile grids), null when the memory
// cannot be had.
//
// The large ones (from 4 MiB) are mapped straight from the system, on a 2 MiB boundary and marked for
// huge pages: a decoder's first frame writes through its grid and cache (some 26 MB at 1080p), and
// with 4 KiB pages each one is a page fault of its own (thousands of them, which on a virtual machine
// cost tens of microseconds each), with 2 MiB pages a dozen. Where the system keeps huge pages off, the
// mapping behaves as any other. Either way the pages come zero-filled when first touched and nothing
// is cleared by hand. The small ones come from calloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

// `bytes` zeroed bytes (mapped or from calloc, see above); `*mapped` tells which, for the release.
void* nvsAllocateZeroed(size_t bytes, bool* mapped);
void nvsReleaseZeroed(void* memory, size_t bytes, bool mapped);

template <class T>
class NVSZeroedArray {
public:
    NVSZeroedArray() = default;
    NVSZeroedArray(NVSZeroedArray&& other) noexcept { swap(other); }
    NVSZeroedArray& operator=(NVSZeroedArray&& other) noexcept {
        NVSZeroedArray(std::move(other)).swap(*this);
        return *this;
    }
    NVSZeroedArray(const NVSZeroedArray&) = delete;
    NVSZeroedArray& operator=(const NVSZeroedArray&) = delete;
    ~NVSZeroedArray() {
        if (items_) nvsReleaseZeroed(items_, bytes_, mapped_);
    }

    static NVSZeroedArray make(size_t count) {
        static_assert(std::is_trivial_v<T> && alignof(T) <= alignof(std::max_align_t), "plain records only");
        NVSZeroedArray made;
        if (count > SIZE_MAX / sizeof(T)) return made;
        made.bytes_ = (count ? count : 1) * sizeof(T);
        made.items_ = static_cast<T*>(nvsAllocateZeroed(made.bytes_, &made.mapped_));
        return made;
    }

    explicit operator bool() const { return items_ != nullptr; }
    T& operator[](size_t index) const { return items_[index]; }
    T* get() const { return items_; }

private:
    void swap(NVSZeroedArray& other) noexcept {
        std::swap(items_, other.items_);
        std::swap(bytes_, other.bytes_);
        std::swap(mapped_, other.mapped_);
    }

    T* items_ = nullptr;
    size_t bytes_ = 0;
    bool mapped_ = false;
};

template <class T>
NVSZeroedArray<T> nvsZeroedArray(size_t count) {
    return NVSZeroedArray<T>::make(count);
}
