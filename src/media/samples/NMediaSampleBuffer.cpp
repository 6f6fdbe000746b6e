#include "media/samples/NMediaSampleBuffer.h"

#include <cstring>

// ---- the buffer ----

NMediaSampleBuffer::NMediaSampleBuffer(uint8_t growthFlags) {
    vector_.flags = growthFlags;
}

NMediaSampleBuffer::~NMediaSampleBuffer() {
    vector_.freeItems();
}

NRef<NMediaSampleBuffer> NMediaSampleBuffer::initWithBytes(const void* bytes, uint64_t length) {
    NRef<NMediaSampleBuffer> buffer = growableBuffer();
    buffer->setBytes(bytes, length);
    return buffer;
}

NRef<NMediaSampleBuffer> NMediaSampleBuffer::growableBuffer() {
    return nnew<NMediaSampleBuffer>(kNVectorGrowable);
}

void* NMediaSampleBuffer::cast(const char* token) {
    N_CAST_AS(NMediaSampleBuffer)
    return NObject::cast(token);
}

const uint8_t* NMediaSampleBuffer::bytes() {
    return vector_.items;
}

uint8_t* NMediaSampleBuffer::mutableBytes() {
    return vector_.items;
}

uint64_t NMediaSampleBuffer::length() {
    return vector_.count;
}

void NMediaSampleBuffer::setLength(uint64_t length) {
    vector_.resize(length);
}

void NMediaSampleBuffer::setBytes(const void* bytes, uint64_t length) {
    vector_.resize(length);
    if (bytes && length > 0) std::memcpy(vector_.items, bytes, length);
}

void NMediaSampleBuffer::appendBytes(const void* bytes, uint64_t length) {
    uint64_t old = vector_.count;
    vector_.resize(old + length);
    if (bytes && length > 0) std::memcpy(vector_.items + old, bytes, length);
}

void NMediaSampleBuffer::appendZeros(uint64_t length) {
    uint64_t old = vector_.count;
    vector_.resize(old + length);
    if (length > 0) std::memset(vector_.items + old, 0, length);
}

void NMediaSampleBuffer::appendByte(uint8_t byte) {
    appendBytes(&byte, 1);
}

// ---- the pooled buffer ----

NMediaSampleBufferPooled::NMediaSampleBufferPooled()
    : NMediaSampleBuffer(kNVectorGrowable | kNVectorKeepCapacity) {}

void* NMediaSampleBufferPooled::cast(const char* token) {
    N_CAST_AS(NMediaSampleBufferPooled)
    return NMediaSampleBuffer::cast(token);
}

void NMediaSampleBufferPooled::destroy() {
    NMediaSampleBufferPool* pool = pool_;
    if (!pool) {
        NMediaSampleBuffer::destroy();
        return;
    }
    setLength(0);
    pool->retain();  // alive through the call, even when recycling drops the last reference to it
    pool->recycle(this);
    pool->release();  // may delete the pool, and this buffer with it: nothing may follow
}

// ---- the pool ----

NRef<NMediaSampleBufferPool> NMediaSampleBufferPool::pool() {
    return nnew<NMediaSampleBufferPool>();
}

NMediaSampleBufferPool::~NMediaSampleBufferPool() {
    for (NMediaSampleBufferPooled* buffer : idle_) buffer->NMediaSampleBuffer::destroy();
}

void* NMediaSampleBufferPool::cast(const char* token) {
    N_CAST_AS(NMediaSampleBufferPool)
    return NObject::cast(token);
}

NRef<NMediaSampleBufferPooled> NMediaSampleBufferPool::buffer() {
    NRef<NMediaSampleBufferPooled> buffer;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!idle_.empty()) {
            buffer = NRef<NMediaSampleBufferPooled>(idle_.back());  // back from 0 to 1
            idle_.pop_back();
        }
    }
    if (!buffer) buffer = nnew<NMediaSampleBufferPooled>();
    retain();
    buffer->pool_ = this;
    return buffer;
}

void NMediaSampleBufferPool::recycle(NMediaSampleBufferPooled* buffer) {
    if (!buffer) return;
    NRef<NMediaSampleBufferPool> keep(this);
    // Cleared before the buffer is on the stack, where another thread may take it at once.
    NMediaSampleBufferPool* pool = buffer->pool_;
    buffer->pool_ = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        idle_.push_back(buffer);
    }
    if (pool) pool->release();
}

uint64_t NMediaSampleBufferPool::idleCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return idle_.size();
}
