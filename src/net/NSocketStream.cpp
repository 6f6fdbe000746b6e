#include "net/NSocketStream.h"

#include <algorithm>

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NSelector.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"

namespace {

constexpr const char* kNSocketStreamTag = "NSocketStream";

double secondsSince(int64_t start) {
    return double(NClock::monotonicMicroseconds() - start) / 1.0e6;
}

// Room to write in a socket without a descriptor to wait on (a socket class built over another
// transport): the run loop asks it in every pass.
class NSocketWritablePoll final : public NObject, public MRunLoopSourcePoll {
public:
    explicit NSocketWritablePoll(NSocket* socket) : socket_(socket) {}
    void* cast(const char* token) override {
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MRunLoopSourcePoll)
        N_CAST_AS(MRunLoopSource)
        return nullptr;
    }
    int32_t poll(int32_t interest) override {
        if (!(interest & kNRunLoopSourceWrite)) return kNRunLoopSourceError;
        NResult result = socket_->waitWritable(0);
        if (result == NResultOK) return kNRunLoopSourceWrite;
        return result == NResultSocketInProgress ? 0 : kNRunLoopSourceError;
    }

private:
    NRef<NSocket> socket_;
};

}  // namespace

// ---- input ----

NSocketInputStream::NSocketInputStream(NSocket* socket) : socket_(socket) {
    socket_->retain();
    nlog(kNSocketStreamTag, this, kNLogLevelDebug, "ctor.");
}

NSocketInputStream::~NSocketInputStream() {
    socket_->release();
    nlog(kNSocketStreamTag, this, kNLogLevelDebug, "dtor.");
}

NRef<NSocketInputStream> NSocketInputStream::streamWithSocket(NSocket* socket) {
    if (!socket) return nullptr;
    return NRef<NSocketInputStream>::adoptNew(new NSocketInputStream(socket));
}

NRef<NSocket> NSocketInputStream::socketOfStream(NInputStream* stream) {
    NRef<NInputStream> current(stream);
    // A chain of wrappers is short; the bound only guards against a stream that names itself.
    for (int depth = 0; current && depth < 64; ++depth) {
        if (NSocketInputStream* socketStream = ncast<NSocketInputStream>(current.get()))
            return socketStream->socket();
        MSubstreamInfo* wrapper = ncast<MSubstreamInfo>(current.get());
        if (!wrapper) return nullptr;
        NRef<NStream> inner = wrapper->substream();
        current = NRef<NInputStream>(ncast<NInputStream>(inner.get()));
    }
    return nullptr;
}

void* NSocketInputStream::cast(const char* token) {
    N_CAST_AS(NSocketInputStream)
    if (void* p = NInputStream::cast(token)) return p;
    N_CAST_AS(MStreamSocketInfo)
    return nullptr;
}

NResult NSocketInputStream::waitForDataWithTimeout(double seconds) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (isCancelled()) return NResultCancelled;
        if (ended_) return NResultEOF;
    }
    if (seconds == 0) return socket_->waitReadable(0);
    const int64_t start = NClock::monotonicMicroseconds();
    // The socket's wait ends at once for a cancelled thread or a closed socket; a cancelled stream is
    // noticed between slices.
    for (;;) {
        double slice = kNSocketStreamCancelLatency;
        if (seconds > 0) slice = std::min(slice, std::max(0.0, seconds - secondsSince(start)));
        NResult result = socket_->waitReadable(slice > 0 ? slice : 0);
        if (result != NResultSocketEmpty) return result;
        if (isCancelled()) return NResultCancelled;
        if (seconds > 0 && secondsSince(start) >= seconds) return NResultSocketEmpty;
    }
}

NResult NSocketInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    if (count) *count = 0;
    if (!buffer && length > 0) return NResultInvalidArguments;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (isCancelled()) return NResultCancelled;
    if (ended_) return NResultEOF;
    if (length == 0) return NResultOK;
    uint64_t n = 0;
    NResult result = socket_->read(buffer, length, &n);
    if (result == NResultEOF) ended_ = true;
    if (result != NResultOK) return result;
    addBytesRead(n);
    if (count) *count = n;
    return NResultOK;
}

NRef<MRunLoopSource> NSocketInputStream::nativeSource() {
    return NRef<MRunLoopSource>(ncast<MRunLoopSource>(socket_));
}

NRef<NSocket> NSocketInputStream::socket() {
    return NRef<NSocket>(socket_);
}

NRef<NSocketEndpoint> NSocketInputStream::localEndpoint() {
    return socket_->localEndpoint();
}

NRef<NSocketEndpoint> NSocketInputStream::remoteEndpoint() {
    return socket_->remoteEndpoint();
}

uint64_t NSocketInputStream::totalBytesRead() {
    return socket_->totalBytesRead();
}

uint64_t NSocketInputStream::totalBytesWritten() {
    return socket_->totalBytesWritten();
}

// ---- output ----

NSocketOutputStream::NSocketOutputStream(NSocket* socket) : socket_(socket) {
    socket_->retain();
    nlog(kNSocketStreamTag, this, kNLogLevelDebug, "ctor.");
}

NSocketOutputStream::~NSocketOutputStream() {
    // Pending writes keep the stream alive, so none is left here.
    socket_->release();
    nlog(kNSocketStreamTag, this, kNLogLevelDebug, "dtor.");
}

NRef<NSocketOutputStream> NSocketOutputStream::streamWithSocket(NSocket* socket) {
    if (!socket) return nullptr;
    return NRef<NSocketOutputStream>::adoptNew(new NSocketOutputStream(socket));
}

void* NSocketOutputStream::cast(const char* token) {
    N_CAST_AS(NSocketOutputStream)
    if (void* p = NOutputStream::cast(token)) return p;
    N_CAST_AS(MOutputStreamAsyncWrite)
    N_CAST_AS(MStreamSocketInfo)
    return nullptr;
}

NRef<NSocket> NSocketOutputStream::socket() {
    return NRef<NSocket>(socket_);
}

NResult NSocketOutputStream::write(const void* bytes, uint64_t length) {
    if (!bytes && length > 0) return NResultInvalidArguments;
    const double limit = timeout();
    NLockGuard guard(ioLock_);
    // Asynchronous writes that came first go out first.
    const int64_t drainStart = NClock::monotonicMicroseconds();
    while (!pending_.empty() && failure_ == NResultOK) {
        if (isCancelled()) return NResultCancelled;
        double left = limit - secondsSince(drainStart);
        if (left <= 0) return NResultTimeout;
        (void)drained_.waitWithTimeout(ioLock_, left);  // the loop looks at the deadline itself
    }
    if (isCancelled()) return NResultCancelled;
    if (failure_ != NResultOK) return failure_;

    const uint8_t* next = static_cast<const uint8_t*>(bytes);
    const uint64_t total = length;
    int64_t stallStart = NClock::monotonicMicroseconds();
    while (length > 0) {
        uint64_t written = 0;
        NResult result = socket_->write(next, length, &written);
        if (result == NResultOK && written > 0) {
            next += written;
            length -= written;
            addBytesWritten(written);
            stallStart = NClock::monotonicMicroseconds();
            continue;
        }
        if (result != NResultOK && result != NResultSocketInProgress) {
            nlog(kNSocketStreamTag, this, kNLogLevelInfo, "write failed with [%d].", result.code());
            failure_ = result;
            return result;
        }
        // No room: wait in slices, so a cancel is seen.
        if (isCancelled()) return NResultCancelled;
        double left = limit - secondsSince(stallStart);
        if (left <= 0) {
            // Part of the bytes went out: what follows could no longer be told apart.
            if (length < total) failure_ = NResultTimeout;
            return NResultTimeout;
        }
        NResult waited = socket_->waitWritable(std::min(left, kNSocketStreamCancelLatency));
        if (waited != NResultOK && waited != NResultSocketInProgress) return waited;
    }
    return NResultOK;
}

NResult NSocketOutputStream::writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                                        Completion* completion) {
    if (!runLoop || (!bytes && length > 0)) return NResultInvalidArguments;
    std::deque<PendingWrite> done;
    std::deque<PendingWrite> refused;  // let go after the lock
    NResult status = NResultOK;
    {
        NLockGuard guard(ioLock_);
        if (isCancelled()) return NResultCancelled;
        if (failure_ != NResultOK) return failure_;
        if (runLoop->isStopped()) return NResultFail;
        const bool idle = pending_.empty();
        pending_.push_back(PendingWrite{NData::dataWithBytes(bytes, length), 0,
                                        NPendingSelector<Completion>(completion), NRef<NRunLoop>(runLoop)});
        pendingBytes_ += length;
        if (idle) {
            // Nothing ahead of these bytes: what the socket takes now goes out now.
            status = pumpLocked(done);
            if (status == NResultSocketInProgress) {
                status = watchLocked();
                if (status != NResultOK) {
                    // Bytes that went out already cannot be taken back: the stream is broken then.
                    if (pending_.back().offset > 0) failure_ = NResultFail;
                    pendingBytes_ = 0;
                    refused.push_back(std::move(pending_.back()));
                    pending_.pop_back();
                }
            } else if (status != NResultOK) {
                // The failure reaches this write's completion, like any later failure.
                done.swap(pending_);
                pendingBytes_ = 0;
            }
        }
    }
    if (!refused.empty()) return NResultFail;
    complete(done, status);
    return NResultOK;
}

NResult NSocketOutputStream::pumpLocked(std::deque<PendingWrite>& done) {
    while (!pending_.empty()) {
        PendingWrite& head = pending_.front();
        const uint64_t total = head.bytes->length();
        while (head.offset < total) {
            uint64_t written = 0;
            NResult result = socket_->write(head.bytes->bytes() + head.offset, total - head.offset, &written);
            if (result == NResultOK && written == 0) result = NResultSocketInProgress;
            if (result != NResultOK) {
                if (result != NResultSocketInProgress) {
                    nlog(kNSocketStreamTag, this, kNLogLevelInfo, "asynchronous write failed with [%d].",
                         result.code());
                    failure_ = result;
                }
                return result;
            }
            head.offset += written;
            pendingBytes_ -= written;
            addBytesWritten(written);
        }
        done.push_back(std::move(head));
        pending_.pop_front();
    }
    drained_.signal();
    return NResultOK;
}

NResult NSocketOutputStream::watchLocked() {
    NRunLoop* loop = pending_.front().runLoop.get();
    if (watching_.isValid() && watchingLoop_ == loop) return NResultOK;
    watching_.invalidate();
    ++serial_;
    // The handler holds the stream: writes in flight finish even when the caller lets it go.
    NRef<NRunLoop::SourceHandler> handler =
        NSelectorBase::selectorWithMethod(this, &NSocketOutputStream::writable)
            ->bindArguments(serial_, NRef<NSocketOutputStream>(this));
    NRef<NObject> source(socket_);
    if (socket_->nativeDescriptor() < 0) source = NRef<NObject>::adoptNew(new NSocketWritablePoll(socket_));
    watching_ = loop->scheduleSource(source.get(), handler.get(), kNRunLoopEventWrite, "socket stream write");
    if (!watching_.isValid()) {
        watchingLoop_ = nullptr;
        return NResultFail;
    }
    watchingLoop_ = loop;
    return NResultOK;
}

void NSocketOutputStream::dropLocked(std::deque<PendingWrite>& dropped, NRunLoopSourceHandle& watching) {
    dropped.swap(pending_);
    pendingBytes_ = 0;
    watching = std::move(watching_);
    watchingLoop_ = nullptr;
    ++serial_;
    drained_.signal();
}

void NSocketOutputStream::writable(uint64_t serial, NRef<NSocketOutputStream> keep, NRef<NRunLoop> runLoop,
                                   NRef<NObject> source, int32_t flags) {
    std::deque<PendingWrite> done;
    std::deque<PendingWrite> failed;
    NRunLoopSourceHandle ended;
    NResult failure = NResultOK;
    {
        NLockGuard guard(ioLock_);
        if (serial != serial_) return;  // dropped or moved to another loop meanwhile
        NResult result = pumpLocked(done);
        if (result == NResultSocketInProgress) {
            // Still writing: on this loop, or on the next write's own loop.
            if (watchLocked() != NResultOK) {
                nlog(kNSocketStreamTag, this, kNLogLevelWarn,
                     "run loop refused the socket, dropping writes.");
                failure_ = NResultFail;
                failure = NResultFail;
                dropLocked(failed, ended);
            }
        } else {
            if (result != NResultOK) failure = result;
            dropLocked(failed, ended);  // empty after success; every write after a failure
        }
    }
    ended.invalidate();
    complete(done, NResultOK);
    complete(failed, failure);
}

void NSocketOutputStream::complete(std::deque<PendingWrite>& writes, NResult status) {
    for (PendingWrite& write : writes) {
        if (!write.completion) continue;
        NRef<NVoidSelector> call =
            write.completion.get()->bindArguments(NRef<NOutputStream>(this), int32_t(status));
        NRunLoop::performSelector(call.get(), write.runLoop.get(), false);
    }
    writes.clear();  // the queued calls hold the targets now
}

void NSocketOutputStream::cancelAsyncWrite() {
    NRef<NSocketOutputStream> keep(this);  // ending the watching lets go of the handler's reference
    std::deque<PendingWrite> dropped;
    NRunLoopSourceHandle ended;
    {
        NLockGuard guard(ioLock_);
        dropLocked(dropped, ended);
    }
    ended.invalidate();
    // `dropped` goes here: the completions are released without being performed.
}

void NSocketOutputStream::cancel() {
    NOutputStream::cancel();
    cancelAsyncWrite();
}

uint64_t NSocketOutputStream::pendingAsyncBytes() {
    NLockGuard guard(ioLock_);
    return pendingBytes_;
}
