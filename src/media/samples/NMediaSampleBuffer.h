// Sample buffers: the bytes of one media sample, and the pool that recycles buffers made and dropped
// at frame rate.
//
// A buffer is a growable byte vector. With kNVectorGrowable its capacity is the smallest power of two
// (from 8) that holds the length, shrinking when that falls under half the capacity unless
// kNVectorKeepCapacity is set too; without it the capacity is exactly the length. A buffer made from
// bytes is growable; a pooled buffer is growable and keeps its capacity; the empty default buffer has
// neither. Buffers carry no lock: a producer fills one, and from the moment a sample over it is handed
// on it is only read. GPU-backed buffers are subclasses that override bytes, mutableBytes and length.
//
// The pool hands out NMediaSampleBufferPooled buffers. When the last reference to one goes, the buffer
// is not deleted: its length drops to 0 (its capacity stays) and it goes back onto the pool's stack,
// from which the next request takes it again (last in, first out). A buffer in use keeps its pool
// alive; an idle one does not, and the pool deletes its idle buffers when it goes. The pool has no size
// limit: it holds as many idle buffers as were ever in use at once. Its stack is guarded by a lock, so
// buffers may be released on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/core/NObject.h"
#include "foundation/core/NVector.h"

class NMediaSampleBufferPool;

class NMediaSampleBuffer : public NObject {
    N_OBJECT(NMediaSampleBuffer)
public:
    // An empty buffer with the given growth flags (kNVectorGrowable, kNVectorKeepCapacity).
    explicit NMediaSampleBuffer(uint8_t growthFlags = 0);

    // A growable buffer of `length` bytes holding a copy of the bytes (left undefined when null).
    static NRef<NMediaSampleBuffer> initWithBytes(const void* bytes, uint64_t length);
    // An empty growable buffer.
    static NRef<NMediaSampleBuffer> growableBuffer();

    void* cast(const char* token) override;

    virtual const uint8_t* bytes();
    virtual uint8_t* mutableBytes();
    virtual uint64_t length();

    uint64_t capacity() const { return vector_.capacity; }
    uint8_t growthFlags() const { return vector_.flags; }

    // Sets the length; bytes beyond the old length are undefined.
    void setLength(uint64_t length);
    // Sets the length and copies `length` bytes when given.
    void setBytes(const void* bytes, uint64_t length);
    // Appends `length` bytes (undefined when bytes is null).
    void appendBytes(const void* bytes, uint64_t length);
    void appendZeros(uint64_t length);
    void appendByte(uint8_t byte);

protected:
    ~NMediaSampleBuffer() override;

    NByteVector vector_{};
};

class NMediaSampleBufferPooled : public NMediaSampleBuffer {
    N_OBJECT(NMediaSampleBufferPooled)
public:
    NMediaSampleBufferPooled();

    void* cast(const char* token) override;
    // Back onto the pool's stack (length 0, capacity kept) instead of being deleted; a buffer without
    // a pool is deleted.
    void destroy() override;

    // The pool the buffer belongs to while in use (borrowed), or null while idle.
    NMediaSampleBufferPool* pool() const { return pool_; }

protected:
    ~NMediaSampleBufferPooled() override = default;

private:
    friend class NMediaSampleBufferPool;
    NMediaSampleBufferPool* pool_ = nullptr;  // retained while the buffer is in use
};

class NMediaSampleBufferPool : public NObject {
    N_OBJECT(NMediaSampleBufferPool)
public:
    NMediaSampleBufferPool() = default;

    static NRef<NMediaSampleBufferPool> pool();

    void* cast(const char* token) override;

    // The most recently recycled idle buffer, or a new one when there is none.
    NRef<NMediaSampleBufferPooled> buffer();
    // Puts the buffer (whose count has reached 0) onto the stack and drops its reference to the pool.
    void recycle(NMediaSampleBufferPooled* buffer);
    // The number of idle buffers.
    uint64_t idleCount();

protected:
    ~NMediaSampleBufferPool() override;

private:
    std::mutex lock_;
    std::vector<NMediaSampleBufferPooled*> idle_;  // count 0, owned by the pool
};
