#include "net/NIORelay.h"

#include <vector>

#include "foundation/NLogger.h"
#include "foundation/NStream.h"
#include "foundation/text/NString.h"
#include "net/NInputStreamAsyncReader.h"

namespace {

constexpr const char* kNIORelayTag = "NIORelay";

}  // namespace

struct NIORelay::Direction {
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    MOutputStreamAsyncWrite* asyncOutput;  // part of output, or null
    NRef<NInputStreamAsyncReader> reader = NInputStreamAsyncReader::reader();
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferSize);
    uint64_t count = 0;
    uint64_t carried = 0;
};

NIORelay::NIORelay(NRunLoop* runLoop, NInputStream* inputA, NOutputStream* outputA, NInputStream* inputB,
                   NOutputStream* outputB, const char* name)
    : runLoop_(runLoop), name_(NString::stringWithUTF8String(name ? name : "")) {
    directions_[0] = new Direction{NRef<NInputStream>(inputA), NRef<NOutputStream>(outputB),
                                   ncast<MOutputStreamAsyncWrite>(outputB)};
    directions_[1] = new Direction{NRef<NInputStream>(inputB), NRef<NOutputStream>(outputA),
                                   ncast<MOutputStreamAsyncWrite>(outputA)};
    nlog(kNIORelayTag, this, kNLogLevelDebug, "ctor [%N].", name_.get());
}

NIORelay::~NIORelay() {
    delete directions_[0];
    delete directions_[1];
    nlog(kNIORelayTag, this, kNLogLevelDebug, "dtor [%N].", name_.get());
}

NRef<NIORelay> NIORelay::relayWithStreams(NRunLoop* runLoop, NInputStream* inputA, NOutputStream* outputA,
                                          NInputStream* inputB, NOutputStream* outputB, const char* name) {
    if (!runLoop || !inputA || !outputA || !inputB || !outputB) return nullptr;
    return NRef<NIORelay>::adoptNew(new NIORelay(runLoop, inputA, outputA, inputB, outputB, name));
}

void* NIORelay::cast(const char* token) {
    N_CAST_AS(NIORelay)
    return NObject::cast(token);
}

NRef<NString> NIORelay::description() {
    return NString::stringWithCFormat("<NIORelay %p [%s]>", static_cast<void*>(this), name_->UTF8String());
}

void NIORelay::addFailureHandler(FailureHandler* handler) {
    NLockGuard guard(lock_);
    failureHandlers_.addSelector(handler);
}

void NIORelay::removeFailureHandlersForTarget(MObject* target) {
    NLockGuard guard(lock_);
    failureHandlers_.removeSelectorsForTarget(target);
}

uint64_t NIORelay::bytesFromA() {
    NLockGuard guard(lock_);
    return directions_[0]->carried;
}

uint64_t NIORelay::bytesFromB() {
    NLockGuard guard(lock_);
    return directions_[1]->carried;
}

bool NIORelay::isRunning() {
    NLockGuard guard(lock_);
    return running_;
}

NResult NIORelay::start() {
    NLockGuard guard(lock_);
    if (started_) return NResultFail;
    started_ = true;
    running_ = true;
    if (readLocked(0) != NResultOK || readLocked(1) != NResultOK) {
        haltLocked();
        guard.unlock();
        nlog(kNIORelayTag, this, kNLogLevelWarn, "[%N] could not start.", name_.get());
        return NResultFail;
    }
    nlog(kNIORelayTag, this, kNLogLevelDebug, "[%N] started.", name_.get());
    return NResultOK;
}

NResult NIORelay::readLocked(int index) {
    Direction* direction = directions_[index];
    // The reader holds the relay (the completion's target) while the read is pending.
    NRef<NInputStreamAsyncReader::Completion> completion =
        NSelectorBase::selectorWithMethod(this, &NIORelay::didRead)->bindArguments(index);
    return direction->reader->startReading(direction->input.get(), runLoop_.get(), direction->buffer.data(),
                                           direction->buffer.size(), &direction->count, completion.get());
}

void NIORelay::didRead(int index, int32_t status) {
    NLockGuard guard(lock_);
    if (!running_) return;
    if (status != NResultOK) {
        guard.unlock();
        fail(status);
        return;
    }
    Direction* direction = directions_[index];
    if (direction->asyncOutput) {
        NRef<MOutputStreamAsyncWrite::Completion> written =
            NSelectorBase::selectorWithMethod(this, &NIORelay::didWrite)->bindArguments(index);
        NResult result = direction->asyncOutput->writeAsync(runLoop_.get(), direction->buffer.data(),
                                                            direction->count, written.get());
        if (result != NResultOK) {
            guard.unlock();
            fail(result);
        }
        return;
    }
    // No asynchronous write: the blocking one, on the loop.
    NRef<NOutputStream> output = direction->output;
    const uint64_t count = direction->count;
    guard.unlock();
    NResult result = output->write(direction->buffer.data(), count);
    didWrite(index, output, result);
}

void NIORelay::didWrite(int index, NRef<NOutputStream>, int32_t status) {
    NLockGuard guard(lock_);
    if (!running_) return;
    if (status == NResultOK) {
        directions_[index]->carried += directions_[index]->count;
        status = readLocked(index);
        if (status == NResultOK) return;
    }
    guard.unlock();
    fail(status);
}

void NIORelay::haltLocked() {
    running_ = false;
    for (Direction* direction : directions_) {
        direction->reader->stop();
        if (direction->asyncOutput) direction->asyncOutput->cancelAsyncWrite();
    }
}

void NIORelay::fail(int32_t code) {
    NRef<NIORelay> keep(this);
    NSelectorList<NRef<NIORelay>, int32_t> handlers;
    {
        NLockGuard guard(lock_);
        if (!running_) return;
        haltLocked();
        handlers = failureHandlers_;
    }
    nlog(kNIORelayTag, this, kNLogLevelInfo, "[%N] ended with [%d].", name_.get(), code);
    handlers.perform(keep, code);
}

void NIORelay::stop() {
    NRef<NIORelay> keep(this);
    NLockGuard guard(lock_);
    if (!running_) return;
    haltLocked();
    guard.unlock();
    nlog(kNIORelayTag, this, kNLogLevelDebug, "[%N] stopped.", name_.get());
}
