#include "http/NHTTPMessageInputStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "net/NInputStreamAsyncReader.h"
#include "net/NSocket.h"

namespace {

constexpr const char* kNHTTPMessageInputStreamTag = "NHTTPMessageInputStream";
// Room set aside for bytes held over: a reservation, not a limit.
constexpr uint64_t kHeldOverRoom = 32768;

}  // namespace

NHTTPMessageInputStream::NHTTPMessageInputStream(NInputStream* source, bool parsesRequests)
    : parsesRequests_(parsesRequests),
      source_(source),
      heldOver_(NMutableData::dataWithCapacity(kHeldOverRoom)) {}

NHTTPMessageInputStream::~NHTTPMessageInputStream() {
    if (reader_) reader_->stop();
}

void* NHTTPMessageInputStream::cast(const char* token) {
    N_CAST_AS(NHTTPMessageInputStream)
    if (void* p = NInputStream::cast(token)) return p;
    N_CAST_AS(MStreamSocketInfo)
    return nullptr;
}

// ---- parsing, on the run loop ----

void NHTTPMessageInputStream::continueReading(NRunLoop* runLoop) {
    runLoop_ = NRef<NRunLoop>(runLoop);
    if (!message_ || message_->isComplete()) beginMessage();
    // A body of length 0 is complete without another byte: it must not wait for the next message's.
    const bool emptyBody = !headerPhase_ && message_->parseState() == NHTTPMessage::ParseState::body &&
                           message_->remainingBodyLength() == 0;
    if (heldOver_->length() == 0 && !emptyBody) {
        startRead();
        return;
    }
    feedHeldOver();
}

void NHTTPMessageInputStream::setHeaderLimits(uint64_t maxLength, uint64_t maxFields) {
    maxHeaderLength_ = maxLength;
    maxHeaderFields_ = maxFields;
}

void NHTTPMessageInputStream::beginMessage() {
    NRef<NHTTPMessage> message =
        parsesRequests_ ? NHTTPMessage::emptyRequestMessage() : NHTTPMessage::emptyResponseMessage();
    message->setHeaderLimits(maxHeaderLength_, maxHeaderFields_);
    NLockGuard guard(streamLock_);
    message_ = message;
    request_ = nullptr;
    response_ = nullptr;
    headerPhase_ = true;
    messageStarted_ = false;
}

void NHTTPMessageInputStream::noteMessageStart(uint64_t byteCount) {
    if (!headerPhase_ || messageStarted_ || byteCount == 0) return;
    messageStarted_ = true;
    NRef<NHTTPMessageInputStream> keep(this);  // a handler may let the stream go
    Handlers handlers(messageStartHandlers_);
    handlers.perform(keep, NResultOK.code());
}

void NHTTPMessageInputStream::feedHeldOver() {
    noteMessageStart(heldOver_->length());
    uint64_t consumed = 0;
    static const uint8_t kNoBytes = 0;  // an empty body is fed as no bytes, never as a null pointer
    const void* bytes = heldOver_->length() > 0 ? static_cast<const void*>(heldOver_->bytes()) : &kNoBytes;
    NResult result = message_->appendBytes(bytes, heldOver_->length(), &consumed, headerPhase_);
    if (result != NResultOK) {
        report(headerPhase_, result);
        return;
    }
    {
        NLockGuard guard(streamLock_);
        heldOver_->removeBytesInRange(NRange{0, consumed});
    }
    checkProgress();
}

void NHTTPMessageInputStream::startRead() {
    if (reading_ || heldOver_->length() > 0 || !runLoop_) return;
    if (!reader_) reader_ = NInputStreamAsyncReader::reader();
    reading_ = true;
    NRef<NInputStreamAsyncReader::Completion> completion =
        NSelectorBase::selectorWithMethod(this, &NHTTPMessageInputStream::didRead);
    NResult result = reader_->startReading(source_.get(), runLoop_.get(), readBuffer_, kReadLength,
                                           &readCount_, completion.get());
    if (result != NResultOK) {
        reading_ = false;
        report(true, result);
    }
}

void NHTTPMessageInputStream::didRead(int32_t status) {
    reading_ = false;
    if (status < 0) {
        report(true, status);
        return;
    }
    if (!message_) return;
    const uint64_t count = std::min<uint64_t>(readCount_, kReadLength);
    noteMessageStart(count);
    if (!message_) return;
    uint64_t consumed = 0;
    NResult result = message_->appendBytes(readBuffer_, count, &consumed, headerPhase_);
    if (result != NResultOK) {
        report(true, result);
        return;
    }
    {
        NLockGuard guard(streamLock_);
        heldOver_->appendBytes(readBuffer_ + consumed, count - consumed);
    }
    checkProgress();
}

void NHTTPMessageInputStream::checkProgress() {
    if (headerPhase_) {
        if (!message_->hasHeader()) {
            startRead();
            return;
        }
        headerPhase_ = false;
        report(true, NResultOK);
        return;
    }
    if (!message_->isComplete()) {
        startRead();
        return;
    }
    bool built = false;
    {
        NLockGuard guard(streamLock_);
        if (parsesRequests_) {
            request_ = NHTTPRequest::requestFromMessage(message_.get());
            built = request_ != nullptr;
        } else {
            response_ = NHTTPResponse::responseFromMessage(message_.get());
            if (response_) response_->setBodyData(message_->body().get());
            built = response_ != nullptr;
        }
        // A handler that reads on begins the next message itself.
        headerPhase_ = true;
        message_ = nullptr;
    }
    report(false, built ? NResultOK : NResultFail);
}

void NHTTPMessageInputStream::report(bool headerEvent, int32_t status) {
    NRef<NHTTPMessageInputStream> keep(this);  // a handler may let the stream go
    Handlers handlers(headerEvent ? headerCompleteHandlers_ : messageCompleteHandlers_);
    handlers.perform(keep, status);
}

void NHTTPMessageInputStream::stopReading() {
    if (reading_ && reader_) reader_->stop();
    reading_ = false;
}

NRef<NHTTPRequest> NHTTPMessageInputStream::currentRequest() {
    NLockGuard guard(streamLock_);
    if (!request_ && parsesRequests_) {
        request_ = NHTTPRequest::requestFromMessage(message_.get());
        if (!request_)
            nlog(kNHTTPMessageInputStreamTag, this, kNLogLevelDebug, "failed to create request from message");
    }
    return request_;
}

NRef<NHTTPResponse> NHTTPMessageInputStream::currentResponse() {
    NLockGuard guard(streamLock_);
    if (!response_ && !parsesRequests_) {
        response_ = NHTTPResponse::responseFromMessage(message_.get());
        if (!response_)
            nlog(kNHTTPMessageInputStreamTag, this, kNLogLevelDebug,
                 "failed to create response from message");
    }
    return response_;
}

uint64_t NHTTPMessageInputStream::heldOverLength() {
    NLockGuard guard(streamLock_);
    return heldOver_->length();
}

// ---- the input stream ----

NResult NHTTPMessageInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    NRef<NInputStream> source;
    {
        NLockGuard guard(streamLock_);
        const uint64_t held = heldOver_->length();
        if (held > 0) {
            const uint64_t n = std::min(length, held);
            memcpy(buffer, heldOver_->bytes(), n);
            heldOver_->removeBytesInRange(NRange{0, n});
            if (count) *count = n;
            addBytesRead(n);
            return NResultOK;
        }
        source = source_;
    }
    return source->read(buffer, length, count);
}

NResult NHTTPMessageInputStream::waitForDataWithTimeout(double seconds) {
    NRef<NInputStream> source;
    {
        NLockGuard guard(streamLock_);
        if (heldOver_->length() > 0) return NResultOK;
        source = source_;
    }
    return source->waitForDataWithTimeout(seconds);
}

NRef<MRunLoopSource> NHTTPMessageInputStream::nativeSource() {
    NLockGuard guard(streamLock_);
    return source_->nativeSource();
}

void NHTTPMessageInputStream::cancel() {
    NInputStream::cancel();
    NRef<NInputStream> source;
    {
        NLockGuard guard(streamLock_);
        source = source_;
    }
    source->cancel();
}

NRef<NSocket> NHTTPMessageInputStream::socket() {
    NLockGuard guard(streamLock_);
    MStreamSocketInfo* info = ncast<MStreamSocketInfo>(source_.get());
    return info ? info->socket() : nullptr;
}

// ---- NHTTPChunkedOutputStream ----

NHTTPChunkedOutputStream::NHTTPChunkedOutputStream(NOutputStream* destination)
    : destination_(destination), destinationAsync_(ncast<MOutputStreamAsyncWrite>(destination)) {}

void* NHTTPChunkedOutputStream::cast(const char* token) {
    N_CAST_AS(NHTTPChunkedOutputStream)
    if (void* p = NOutputStream::cast(token)) return p;
    N_CAST_AS(MOutputStreamAsyncWrite)
    return nullptr;
}

NRef<NMutableData> NHTTPChunkedOutputStream::chunkWithBytes(const void* bytes, uint64_t length) {
    NRef<NString> size = NString::stringWithCFormat("%llx\r\n", (unsigned long long)length);
    NRef<NMutableData> chunk = NMutableData::dataWithCapacity(length + 20);
    chunk->appendBytes(size->UTF8String(), size->length());
    chunk->appendBytes(bytes, length);
    chunk->appendBytes("\r\n", 2);
    return chunk;
}

NResult NHTTPChunkedOutputStream::write(const void* bytes, uint64_t length) {
    NLockGuard guard(chunkLock_);
    if (finished_ || isCancelled()) return NResultFail;
    if (length == 0) return NResultOK;
    NRef<NMutableData> chunk = chunkWithBytes(bytes, length);
    NResult result = destination_->write(chunk->bytes(), chunk->length());
    if (result == NResultOK) addBytesWritten(length);
    return result;
}

NResult NHTTPChunkedOutputStream::finish() {
    NLockGuard guard(chunkLock_);
    if (finished_) return NResultFail;
    finished_ = true;
    return destination_->write("0\r\n\r\n", 5);
}

NResult NHTTPChunkedOutputStream::writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                                             Completion* completion) {
    NLockGuard guard(chunkLock_);
    if (!destinationAsync_) return NResultNotImplemented;
    if (finished_ || pending_ || isCancelled() || length == 0) return NResultFail;
    NRef<NMutableData> chunk = chunkWithBytes(bytes, length);
    NRef<Completion> relay =
        NSelectorBase::selectorWithMethod(this, &NHTTPChunkedOutputStream::didWriteAsync);
    pending_ = NRef<Completion>(completion);
    NResult result = destinationAsync_->writeAsync(runLoop, chunk->bytes(), chunk->length(), relay.get());
    if (result != NResultOK) pending_ = nullptr;
    return result;
}

void NHTTPChunkedOutputStream::didWriteAsync(NRef<NOutputStream> stream, int32_t status) {
    NRef<Completion> completion;
    {
        NLockGuard guard(chunkLock_);
        completion = std::move(pending_);
    }
    if (completion) completion->perform(NRef<NOutputStream>(this), status);
}

void NHTTPChunkedOutputStream::cancelAsyncWrite() {
    NLockGuard guard(chunkLock_);
    if (destinationAsync_) destinationAsync_->cancelAsyncWrite();
    pending_ = nullptr;
}

void NHTTPChunkedOutputStream::cancel() {
    NOutputStream::cancel();
    NLockGuard guard(chunkLock_);
    destination_->cancel();
}
