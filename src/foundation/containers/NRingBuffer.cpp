#include "foundation/containers/NRingBuffer.h"

#include <cstring>
#include <utility>

#include "foundation/core/NLog.h"
#include "foundation/core/NVector.h"

NRingBuffer::NRingBuffer(uint64_t size) {
    if (size == 0) return;
    buffer_ = static_cast<uint8_t*>(nmalloc(size));
    capacity_ = size;
}

NRingBuffer::NRingBuffer(NRingBuffer&& other) noexcept {
    *this = std::move(other);
}

NRingBuffer& NRingBuffer::operator=(NRingBuffer&& other) noexcept {
    if (this == &other) return *this;
    destroy();
    capacity_ = std::exchange(other.capacity_, 0);
    buffer_ = std::exchange(other.buffer_, nullptr);
    readPosition_ = std::exchange(other.readPosition_, 0);
    writePosition_ = std::exchange(other.writePosition_, 0);
    length_ = std::exchange(other.length_, 0);
    return *this;
}

void NRingBuffer::destroy() {
    nfree(buffer_);
    buffer_ = nullptr;
    capacity_ = readPosition_ = writePosition_ = length_ = 0;
}

void NRingBuffer::resize(uint64_t size) {
    uint64_t blockSize = 8;
    while (blockSize < size) blockSize <<= 1;
    if (!buffer_) {
        buffer_ = static_cast<uint8_t*>(nmalloc(blockSize));
        capacity_ = blockSize;
        readPosition_ = writePosition_ = length_ = 0;
        return;
    }
    if (blockSize < length_) {
        nlog("NRingBuffer", nullptr, kNLogLevelDebug, "trying to resize lower, ignoring");
        return;
    }
    uint8_t* block = static_cast<uint8_t*>(nmalloc(blockSize));
    uint64_t copied = read(block, length_);
    nfree(buffer_);
    buffer_ = block;
    capacity_ = blockSize;
    readPosition_ = 0;
    length_ = copied;
    // A block filled exactly has its write position at the start, like every position that reaches
    // the capacity.
    writePosition_ = copied == blockSize ? 0 : copied;
}

uint64_t NRingBuffer::contiguousReadLength() const {
    return minUInt64(readPosition_ + length_, capacity_) - readPosition_;
}

uint64_t NRingBuffer::contiguousWriteLength() const {
    return minUInt64(capacity_ + writePosition_ - length_, capacity_) - writePosition_;
}

uint64_t NRingBuffer::read(void* destination, uint64_t n) {
    n = minUInt64(n, length_);
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t remaining = n;
    while (remaining > 0) {
        uint64_t step = minUInt64(remaining, contiguousReadLength());
        std::memcpy(out, readPointer(), step);
        consume(static_cast<int64_t>(step));
        out += step;
        remaining -= step;
    }
    return n;
}

void NRingBuffer::write(const void* source, uint64_t n) {
    if (n == 0) return;
    if (freeSpace() < n) resize(length_ + n);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint64_t remaining = n;
    while (remaining > 0) {
        uint64_t step = minUInt64(remaining, contiguousWriteLength());
        std::memcpy(writePointer(), in, step);
        advanceWritePosition(static_cast<int64_t>(step));
        in += step;
        remaining -= step;
    }
}

void NRingBuffer::consume(int64_t n) {
    if (n <= 0) return;
    uint64_t remaining = minUInt64(static_cast<uint64_t>(n), length_);
    while (remaining > 0) {
        uint64_t step = minUInt64(remaining, contiguousReadLength());
        readPosition_ += step;
        if (readPosition_ == capacity_) readPosition_ = 0;
        length_ -= step;
        remaining -= step;
    }
}

void NRingBuffer::advanceWritePosition(int64_t n) {
    if (n <= 0) return;
    uint64_t remaining = minUInt64(static_cast<uint64_t>(n), freeSpace());
    while (remaining > 0) {
        uint64_t step = minUInt64(remaining, contiguousWriteLength());
        writePosition_ += step;
        if (writePosition_ == capacity_) writePosition_ = 0;
        length_ += step;
        remaining -= step;
    }
}
