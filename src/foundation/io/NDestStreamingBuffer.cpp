#include "foundation/io/NDestStreamingBuffer.h"

#include <algorithm>
#include <chrono>

#include "foundation/NLogger.h"
#include "foundation/thread/NThread.h"

namespace {

constexpr const char* kNDestStreamingBufferTag = "NDestStreamingBuffer";

}  // namespace

NDestStreamingBuffer::NDestStreamingBuffer(NOutputStream* destination, uint64_t size)
    : ring_(size), destination_(destination) {
    if (destination_) destination_->retain();
    nlog(kNDestStreamingBufferTag, this, kNLogLevelDebug, "ctor.");
}

NDestStreamingBuffer::~NDestStreamingBuffer() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_) {
        // On the worker itself (its reference was the last) this only lets the thread go; the worker
        // touches nothing of the buffer afterwards.
        thread_->join();
        thread_->release();
    }
    if (destination_) destination_->release();
    nlog(kNDestStreamingBufferTag, this, kNLogLevelDebug, "dtor.");
}

NRef<NDestStreamingBuffer> NDestStreamingBuffer::bufferWithDestination(NOutputStream* destination,
                                                                       uint64_t size) {
    if (size == 0) return nullptr;
    NRef<NDestStreamingBuffer> buffer =
        NRef<NDestStreamingBuffer>::adoptNew(new NDestStreamingBuffer(destination, size));
    NRef<NVoidSelector> body =
        NSelectorBase::selectorWithFunction(buffer.get(), &NDestStreamingBuffer::workerMain);
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "NDestStreamingBuffer", false);
    if (!thread) return nullptr;
    buffer->thread_ = thread.detach();
    buffer->thread_->start();
    return buffer;
}

void* NDestStreamingBuffer::cast(const char* token) {
    N_CAST_AS(NDestStreamingBuffer)
    if (void* p = NOutputStream::cast(token)) return p;
    N_CAST_AS(MOutputStreamFlush)
    N_CAST_AS(MDestStreamBuffer)
    N_CAST_AS(MSubstreamInfo)
    return nullptr;
}

// ---- the worker ----

bool NDestStreamingBuffer::hasWork() const {
    return !stopping_ && !cancelled_ && failure_ == NResultOK && destination_ && ring_.length() > 0;
}

void NDestStreamingBuffer::holdForWorker() {
    if (hasWork() && !workerHoldsReference_) {
        retain();
        workerHoldsReference_ = true;
    }
    changed_.notify_all();
}

void NDestStreamingBuffer::workerMain(NDestStreamingBuffer* self) {
    self->run();
}

void NDestStreamingBuffer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_) return;
        if (!hasWork()) {
            if (workerHoldsReference_) {
                workerHoldsReference_ = false;
                lock.unlock();
                if (releaseAndCount() == 0) return;  // that was the last reference: the buffer is gone
                lock.lock();
                continue;
            }
            changed_.wait(lock);
            continue;
        }
        // The bytes stay in the ring (taking room) until the destination has them; writers only add
        // behind them and the ring never moves while the worker writes.
        const uint8_t* chunk = ring_.readPointer();
        uint64_t length = ring_.contiguousReadLength();
        NRef<NOutputStream> destination(destination_);
        lock.unlock();
        NResult result = destination->write(chunk, length);
        destination = nullptr;  // let go outside the lock
        lock.lock();
        if (result == NResultOK) {
            ring_.consume(static_cast<int64_t>(length));
            changed_.notify_all();
            continue;
        }
        failure_ = result;
        ring_.reset();
        changed_.notify_all();
        if (cancelled_ || stopping_) continue;
        NSelectorList<NRef<NDestStreamingBuffer>, int32_t> selectors(failureSelectors_);
        lock.unlock();
        nlog(kNDestStreamingBufferTag, this, kNLogLevelWarn, "destination write failed [%d].", result.code());
        selectors.perform(NRef<NDestStreamingBuffer>(this), result);  // the worker holds a reference
        selectors.removeAll();
        lock.lock();
    }
}

// ---- the writers' side ----

NResult NDestStreamingBuffer::write(const void* bytes, uint64_t length) {
    if (length == 0) return NResultOK;
    if (!bytes) return NResultInvalidArguments;
    const double seconds = timeout();
    const uint8_t* next = static_cast<const uint8_t*>(bytes);
    uint64_t left = length;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto lastProgress = std::chrono::steady_clock::now();
        while (left > 0) {
            if (cancelled_ || stopping_) return NResultCancelled;
            if (failure_ != NResultOK) return failure_;
            uint64_t n = std::min(left, ring_.freeSpace());
            if (n > 0) {
                ring_.write(next, n);  // fits: the ring does not grow
                next += n;
                left -= n;
                holdForWorker();
                lastProgress = std::chrono::steady_clock::now();
                continue;
            }
            if (seconds < 0) {
                changed_.wait(lock);
                continue;
            }
            auto deadline = lastProgress + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && ring_.freeSpace() == 0)
                return NResultTimeout;
        }
    }
    addBytesWritten(length);
    return NResultOK;
}

NResult NDestStreamingBuffer::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (failure_ != NResultOK) return failure_;
        if (ring_.length() == 0) return NResultOK;
        if (cancelled_ || stopping_) return NResultCancelled;
        if (!destination_) return NResultNotReady;
        changed_.wait(lock);
    }
}

void NDestStreamingBuffer::cancel() {
    NOutputStream::cancel();
    std::lock_guard<std::mutex> guard(mutex_);
    cancelled_ = true;
    changed_.notify_all();
}

NResult NDestStreamingBuffer::setDestination(NOutputStream* destination) {
    NOutputStream* old;
    NResult result = NResultOK;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (destination_) {
            changed_.wait(lock, [this] {
                return ring_.length() == 0 || cancelled_ || stopping_ || failure_ != NResultOK;
            });
            result = failure_ != NResultOK ? failure_ : (ring_.length() > 0 ? NResultCancelled : NResultOK);
        }
        old = destination_;
        destination_ = destination;
        if (destination_) destination_->retain();
        failure_ = NResultOK;
        holdForWorker();
    }
    if (old) old->release();
    return result;
}

NRef<NOutputStream> NDestStreamingBuffer::destination() {
    std::lock_guard<std::mutex> guard(mutex_);
    return NRef<NOutputStream>(destination_);
}

NRef<NStream> NDestStreamingBuffer::substream() {
    return destination();
}

uint64_t NDestStreamingBuffer::capacity() {
    std::lock_guard<std::mutex> guard(mutex_);
    return ring_.capacity();
}

uint64_t NDestStreamingBuffer::freeSpace() {
    std::lock_guard<std::mutex> guard(mutex_);
    return ring_.freeSpace();
}

bool NDestStreamingBuffer::isOutputEmpty() {
    std::lock_guard<std::mutex> guard(mutex_);
    return ring_.length() == 0;
}

void NDestStreamingBuffer::addFailureSelector(FailureSelector* selector) {
    std::lock_guard<std::mutex> guard(mutex_);
    failureSelectors_.addSelector(selector);
}

void NDestStreamingBuffer::addFailureSelectorOnRunLoop(FailureSelector* selector, NRunLoop* runLoop) {
    std::lock_guard<std::mutex> guard(mutex_);
    failureSelectors_.addSelectorOnRunLoop(selector, runLoop);
}

void NDestStreamingBuffer::removeFailureSelectorsForTarget(MObject* target) {
    NSelectorList<NRef<NDestStreamingBuffer>, int32_t> removed;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        removed = failureSelectors_;  // released outside the lock
        failureSelectors_.removeSelectorsForTarget(target);
    }
}
