// A block of zero-filled bytes that comes from the system, and goes back to it whole when released.
//
// A large block (from `Options::mappedFrom` bytes) is mapped straight from the system: its pages cost
// nothing until first touched, come zero-filled, and are returned when the block is released,
// whichever thread made or releases it. The allocator of the C library would keep such a block, once
// freed, in the arena of the thread that made it (a session's thread, long gone) and give the memory
// back to the system only when the top of that arena is larger than a threshold that grows with the
// largest block ever freed: a session's pixels, made and freed by every session in turn, stayed
// resident after the session ended. Smaller blocks come from calloc. With `Options::hugePages` a mapped
// block starts on a 2 MiB boundary and is marked for huge pages (a decoder's caches, written through on
// the first frame: a dozen page faults instead of thousands); where the system keeps huge pages off,
// the mapping behaves as any other.
//
// Threading: one owner at a time; the block itself takes no lock. Move-only.
#pragma once

#include <cstddef>

class NZeroedBlock {
public:
    struct Options {
        size_t mappedFrom = size_t(128) << 10;  // bytes from which the block is mapped
        bool hugePages = false;
    };

    NZeroedBlock() = default;
    ~NZeroedBlock() { release(); }
    NZeroedBlock(NZeroedBlock&& other) noexcept { swap(other); }
    NZeroedBlock& operator=(NZeroedBlock&& other) noexcept {
        NZeroedBlock(static_cast<NZeroedBlock&&>(other)).swap(*this);
        return *this;
    }
    NZeroedBlock(const NZeroedBlock&) = delete;
    NZeroedBlock& operator=(const NZeroedBlock&) = delete;

    // Replaces the block with `bytes` zeroed bytes (at least one); false, with no block, when the
    // memory cannot be had (a block to be mapped is never asked of calloc instead).
    bool allocate(size_t bytes, Options options);
    bool allocate(size_t bytes) { return allocate(bytes, Options()); }
    void release();

    void* data() const { return data_; }
    size_t size() const { return size_; }
    // Whether the block was mapped from the system (the rest come from calloc).
    bool mapped() const { return mappedLength_ != 0; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void swap(NZeroedBlock& other) noexcept;

    void* data_ = nullptr;
    size_t size_ = 0;
    size_t mappedLength_ = 0;  // the length of the mapping, 0 for calloc's memory
};
