#include "net/NInputStreamAsyncReader.h"

#include "foundation/NLogger.h"
#include "foundation/NStream.h"

namespace {

constexpr const char* kNInputStreamAsyncReaderTag = "NInputStreamAsyncReader";

bool isNothingYet(NResult result) {
    return result == NResultEmpty || result == NResultTimeout;
}

}  // namespace

NInputStreamAsyncReader::NInputStreamAsyncReader() = default;

NInputStreamAsyncReader::~NInputStreamAsyncReader() = default;

NRef<NInputStreamAsyncReader> NInputStreamAsyncReader::reader() {
    return nnew<NInputStreamAsyncReader>();
}

void* NInputStreamAsyncReader::cast(const char* token) {
    N_CAST_AS(NInputStreamAsyncReader)
    return NObject::cast(token);
}

NResult NInputStreamAsyncReader::startReading(NInputStream* stream, NRunLoop* runLoop, void* buffer,
                                              uint64_t capacity, uint64_t* count, Completion* completion) {
    if (!stream || !runLoop || !completion || (!buffer && capacity > 0)) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    if (completion_ || runLoop->isStopped()) return NResultFail;
    const uint64_t serial = ++serial_;
    stream_ = NRef<NInputStream>(stream);
    runLoop_ = NRef<NRunLoop>(runLoop);
    buffer_ = buffer;
    capacity_ = capacity;
    count_ = count;
    completion_ = NPendingSelector<Completion>(completion);
    // The first attempt runs on the loop as well: bytes a wrapping stream holds already are read
    // there without waiting for the source.
    NRef<NVoidSelector> go = NSelectorBase::selectorWithMethod(this, &NInputStreamAsyncReader::attempt)
                                 ->bindArguments(serial, NRef<NInputStreamAsyncReader>(this));
    runLoop->performSelector(go.get(), false);
    return NResultOK;
}

void NInputStreamAsyncReader::ready(uint64_t serial, NRef<NInputStreamAsyncReader> keep, NRef<NRunLoop>,
                                    NRef<NObject>, int32_t) {
    attempt(serial, std::move(keep));
}

void NInputStreamAsyncReader::attempt(uint64_t serial, NRef<NInputStreamAsyncReader> keep) {
    NPendingSelector<Completion> completion;
    NRunLoopSourceHandle ended;
    NRef<NInputStream> stream;
    NResult status;
    {
        NLockGuard guard(lock_);
        if (serial != serial_ || !completion_) return;  // stopped, or a later read
        uint64_t n = 0;
        status = stream_->read(buffer_, capacity_, &n);
        if (isNothingYet(status)) {
            if (watching_.isValid()) return;  // keep waiting
            // Wait on the stream's descriptor when it has one, else ask the stream in every pass.
            NRef<MRunLoopSource> source = stream_->nativeSource();
            MRunLoopSourceNative* native = ncast<MRunLoopSourceNative>(source.get());
            MObject* watched = native && native->nativeDescriptor() >= 0
                                   ? static_cast<MObject*>(native)
                                   : static_cast<MObject*>(stream_.get());
            NRef<NRunLoop::SourceHandler> handler =
                NSelectorBase::selectorWithMethod(this, &NInputStreamAsyncReader::ready)
                    ->bindArguments(serial, keep);
            watching_ =
                runLoop_->scheduleSource(watched, handler.get(), kNRunLoopEventRead, "stream async read");
            if (watching_.isValid()) return;
            nlog(kNInputStreamAsyncReaderTag, this, kNLogLevelWarn, "run loop refused the stream's source.");
            status = NResultFail;
        } else if (status == NResultOK && count_) {
            *count_ = n;
        }
        completion = std::move(completion_);
        ended = std::move(watching_);
        stream = std::move(stream_);
        runLoop_ = nullptr;
        buffer_ = nullptr;
        count_ = nullptr;
        ++serial_;
    }
    ended.invalidate();
    completion->perform(status);
}

void NInputStreamAsyncReader::stop() {
    NRef<NInputStreamAsyncReader> keep(this);  // ending the watching lets go of the handler's reference
    NPendingSelector<Completion> dropped;
    NRunLoopSourceHandle ended;
    NRef<NInputStream> stream;
    NRef<NRunLoop> runLoop;
    {
        NLockGuard guard(lock_);
        ++serial_;
        dropped = std::move(completion_);
        ended = std::move(watching_);
        stream = std::move(stream_);
        runLoop = std::move(runLoop_);
        buffer_ = nullptr;
        count_ = nullptr;
    }
    ended.invalidate();
}

bool NInputStreamAsyncReader::isReading() {
    NLockGuard guard(lock_);
    return static_cast<bool>(completion_);
}
