#include "net/NIOUDPStream.h"

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"

namespace {

constexpr const char* kNIOUDPStreamTag = "NIOUDPStream";
// Datagrams taken in one readiness before the loop gets its turn again.
constexpr int kDatagramsPerPass = 64;

}  // namespace

NIOUDPStream::NIOUDPStream(NSocket* socket, NRunLoop* runLoop) : socket_(socket), runLoop_(runLoop) {
    nlog(kNIOUDPStreamTag, this, kNLogLevelDebug, "ctor.");
}

NIOUDPStream::~NIOUDPStream() {
    nlog(kNIOUDPStreamTag, this, kNLogLevelDebug, "dtor.");
}

NRef<NIOUDPStream> NIOUDPStream::streamWithSocket(NSocket* socket, NRunLoop* runLoop) {
    if (!socket) return nullptr;
    return NRef<NIOUDPStream>::adoptNew(new NIOUDPStream(socket, runLoop));
}

void* NIOUDPStream::cast(const char* token) {
    N_CAST_AS(NIOUDPStream)
    return NObject::cast(token);
}

NRef<NSocket> NIOUDPStream::socket() {
    return socket_;
}

// ---- reading ----

NResult NIOUDPStream::startReading(NRunLoop* runLoop, ReadHandler* handler) {
    if (!runLoop || !handler) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    if (readHandler_) return NResultOK;  // armed already: it stays as it is
    if (socket_->isClosed()) return NResultFail;
    const uint64_t serial = ++readSerial_;
    NRef<NRunLoop::SourceHandler> ready = NSelectorBase::selectorWithMethod(this, &NIOUDPStream::readable)
                                              ->bindArguments(serial, NRef<NIOUDPStream>(this));
    reading_ = runLoop->scheduleSource(socket_.get(), ready.get(), kNRunLoopEventRead, "udp stream read");
    if (!reading_.isValid()) return NResultFail;
    readHandler_ = NPendingSelector<ReadHandler>(handler);
    if (!runLoop_) runLoop_ = NRef<NRunLoop>(runLoop);
    return NResultOK;
}

void NIOUDPStream::stopReading() {
    NRef<NIOUDPStream> keep(this);  // ending the registration lets go of the handler's reference
    NPendingSelector<ReadHandler> handler;
    NRunLoopSourceHandle registration;
    {
        NLockGuard guard(lock_);
        ++readSerial_;
        handler = std::move(readHandler_);
        registration = std::move(reading_);
    }
    registration.invalidate();
}

bool NIOUDPStream::isReading() {
    NLockGuard guard(lock_);
    return static_cast<bool>(readHandler_);
}

void NIOUDPStream::readable(uint64_t serial, NRef<NIOUDPStream> keep, NRef<NRunLoop>, NRef<NObject>,
                            int32_t) {
    uint8_t buffer[kDatagramCapacity];
    for (int i = 0; i < kDatagramsPerPass; ++i) {
        NPendingSelector<ReadHandler> handler;  // target held for the call, whatever it stops
        {
            NLockGuard guard(lock_);
            if (serial != readSerial_ || !readHandler_) return;  // stopped meanwhile
            handler = NPendingSelector<ReadHandler>(readHandler_.get());
        }
        uint64_t count = 0;
        NRef<NSocketEndpoint> sender;
        NResult result = socket_->receiveFrom(buffer, sizeof(buffer), &count, &sender);
        if (result == NResultSocketEmpty) return;
        if (result == NResultOK) {
            handler->perform(keep, sender, NData::dataWithBytes(buffer, count), NResultOK);
            continue;
        }
        if (result == NResultOverflow) {
            nlog(kNIOUDPStreamTag, this, kNLogLevelInfo, "datagram from [%N] longer than [%d] bytes dropped.",
                 sender.get(), int(kDatagramCapacity));
            handler->perform(keep, sender, NRef<NData>(), result);
            continue;
        }
        nlog(kNIOUDPStreamTag, this, kNLogLevelInfo, "receiving failed with [%d].", result.code());
        if (result == NResultFail) stopReading();  // closed: nothing more can come
        handler->perform(keep, NRef<NSocketEndpoint>(), NRef<NData>(), result);
        return;  // the loop calls again if more is waiting
    }
}

// ---- writing ----

NResult NIOUDPStream::writeDatagram(const void* bytes, uint64_t length, NSocketEndpoint* endpoint,
                                    Continuation* continuation) {
    if ((!bytes && length > 0) || !endpoint) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    if (queue_.empty()) {
        NResult result = socket_->sendTo(bytes, length, 0, endpoint);
        if (result != NResultSocketInProgress) return result;
    }
    // Queued behind what waits already, so datagrams keep their order.
    if (!runLoop_) return NResultNotReady;
    queue_.push_back(Queued{NData::dataWithBytes(bytes, length), NRef<NSocketEndpoint>(endpoint),
                            NPendingSelector<Continuation>(continuation)});
    if (!writing_.isValid()) {
        const uint64_t serial = ++writeSerial_;
        NRef<NRunLoop::SourceHandler> ready = NSelectorBase::selectorWithMethod(this, &NIOUDPStream::writable)
                                                  ->bindArguments(serial, NRef<NIOUDPStream>(this));
        writing_ =
            runLoop_->scheduleSource(socket_.get(), ready.get(), kNRunLoopEventWrite, "udp stream write");
        if (!writing_.isValid()) {
            Queued refused = std::move(queue_.back());
            queue_.pop_back();
            guard.unlock();
            return NResultFail;
        }
    }
    return NResultSocketInProgress;
}

void NIOUDPStream::writable(uint64_t serial, NRef<NIOUDPStream> keep, NRef<NRunLoop>, NRef<NObject>,
                            int32_t) {
    for (;;) {
        Queued sent;
        NResult result;
        NRunLoopSourceHandle ended;
        {
            NLockGuard guard(lock_);
            if (serial != writeSerial_ || queue_.empty()) return;
            Queued& head = queue_.front();
            result = socket_->sendTo(head.bytes->bytes(), head.bytes->length(), 0, head.endpoint.get());
            if (result == NResultSocketInProgress) return;  // still full: wait again
            sent = std::move(head);
            queue_.pop_front();
            if (queue_.empty()) {
                ++writeSerial_;
                ended = std::move(writing_);
            }
        }
        ended.invalidate();
        if (result != NResultOK)
            nlog(kNIOUDPStreamTag, this, kNLogLevelInfo, "queued send to [%N] failed with [%d].",
                 sent.endpoint.get(), result.code());
        if (sent.continuation) sent.continuation->perform(keep, result);
    }
}

void NIOUDPStream::stopWriting() {
    NRef<NIOUDPStream> keep(this);
    std::deque<Queued> dropped;
    NRunLoopSourceHandle registration;
    {
        NLockGuard guard(lock_);
        ++writeSerial_;
        dropped.swap(queue_);
        registration = std::move(writing_);
    }
    registration.invalidate();
}
