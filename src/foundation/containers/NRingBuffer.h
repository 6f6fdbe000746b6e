// A byte queue over one heap block used circularly. Plain (not reference-counted); the owner embeds it
// by value and serialises all access.
//
// Producers copy bytes in with `write` (which grows the block when needed) or write straight into the
// block at `writePointer`, at most `contiguousWriteLength` bytes, then commit them with
// `advanceWritePosition`. Consumers copy out with `read`, or read in place at `readPointer`, at most
// `contiguousReadLength` bytes, then drop them with `consume`. Positions wrap to 0 when they reach
// the capacity.
#pragma once

#include <cstdint>

class NRingBuffer {
public:
    // No block yet.
    NRingBuffer() = default;
    // A block of exactly `size` bytes (none for 0).
    explicit NRingBuffer(uint64_t size);
    ~NRingBuffer() { destroy(); }
    NRingBuffer(const NRingBuffer&) = delete;
    NRingBuffer& operator=(const NRingBuffer&) = delete;
    NRingBuffer(NRingBuffer&& other) noexcept;
    NRingBuffer& operator=(NRingBuffer&& other) noexcept;

    // Frees the block; the buffer is then empty and without a block.
    void destroy();
    bool isAllocated() const { return buffer_ != nullptr; }
    // Moves the stored bytes into a new block of the smallest power of two that is at least 8 and at
    // least `size`. A size below the stored bytes is refused (logged) and changes nothing.
    void resize(uint64_t size);
    // Empties the buffer; the block stays.
    void reset() { readPosition_ = writePosition_ = length_ = 0; }

    uint64_t length() const { return length_; }
    uint64_t capacity() const { return capacity_; }
    uint64_t freeSpace() const { return capacity_ - length_; }

    // Copies the n oldest bytes out and drops them; at most the stored bytes are read. Answers the
    // number of bytes read.
    uint64_t read(void* destination, uint64_t n);
    // Appends n bytes, growing the block first when they do not fit.
    void write(const void* source, uint64_t n);

    uint8_t* readPointer() const { return buffer_ + readPosition_; }
    // The stored bytes readable at readPointer before the block's end.
    uint64_t contiguousReadLength() const;
    // Drops the n oldest bytes (nothing for n <= 0; at most the stored bytes).
    void consume(int64_t n);

    uint8_t* writePointer() const { return buffer_ + writePosition_; }
    // The free bytes writable at writePointer before the block's end.
    uint64_t contiguousWriteLength() const;
    // Commits n bytes written at writePointer (nothing for n <= 0; at most the free space).
    void advanceWritePosition(int64_t n);

    uint64_t readPosition() const { return readPosition_; }
    uint64_t writePosition() const { return writePosition_; }

private:
    uint64_t capacity_ = 0;
    uint8_t* buffer_ = nullptr;
    uint64_t readPosition_ = 0;
    uint64_t writePosition_ = 0;
    uint64_t length_ = 0;
};

inline int64_t minInt64(int64_t a, int64_t b) {
    return a < b ? a : b;
}
inline uint64_t minUInt64(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}
