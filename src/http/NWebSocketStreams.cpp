#include "http/NWebSocketStreams.h"

#include <algorithm>

#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NInputStreamAsyncReader.h"
#include "net/NSocket.h"

namespace {

// Room the frame buffer starts with; it doubles as frames need.
constexpr uint64_t kFrameBufferRoom = 1024;

}  // namespace

// ---- NWebSocketOutputStream ----

NWebSocketOutputStream::NWebSocketOutputStream(NOutputStream* destination, bool masking)
    : destination_(destination),
      destinationAsync_(ncast<MOutputStreamAsyncWrite>(destination)),
      masking_(masking),
      frameBuffer_(NMutableData::dataWithCapacity(kFrameBufferRoom)) {}

void* NWebSocketOutputStream::cast(const char* token) {
    N_CAST_AS(NWebSocketOutputStream)
    if (void* p = NOutputStream::cast(token)) return p;
    N_CAST_AS(MOutputStreamAsyncWrite)
    return nullptr;
}

NResult NWebSocketOutputStream::buildFrame(uint8_t opcode, bool fin, const void* bytes, uint64_t length) {
    frameBuffer_->setLength(0);
    return NWebSocketFrame::appendFrame(frameBuffer_.get(), opcode, fin, masking_, bytes, length);
}

NResult NWebSocketOutputStream::write(const void* bytes, uint64_t length) {
    return writeFrame(kNWebSocketOpcodeBinary, true, bytes, length);
}

NResult NWebSocketOutputStream::writeFrame(uint8_t opcode, bool fin, const void* bytes, uint64_t length) {
    if (length > 0 && !bytes) return NResultInvalidArguments;
    NRef<NData> frame;
    NRef<NOutputStream> destination;
    {
        NLockGuard guard(writeLock_);
        if (isCancelled()) return NResultCancelled;
        NResult built = buildFrame(opcode, fin, bytes, length);
        if (built != NResultOK) return built;
        // The frame leaves the lock as a copy: the write below may block, and a writer on the
        // destination's run loop must not wait for it.
        frame = NData::dataWithBytes(frameBuffer_->bytes(), frameBuffer_->length());
        destination = destination_;
    }
    NResult result = destination->write(frame->bytes(), frame->length());
    if (result == NResultOK) addBytesWritten(frame->length());
    return result;
}

NResult NWebSocketOutputStream::writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                                           Completion* completion) {
    return sendFrame(runLoop, kNWebSocketOpcodeBinary, true, bytes, length, completion);
}

NResult NWebSocketOutputStream::sendFrame(NRunLoop* runLoop, uint8_t opcode, bool fin, const void* bytes,
                                          uint64_t length, Completion* completion) {
    if (!runLoop || (length > 0 && !bytes)) return NResultInvalidArguments;
    NLockGuard guard(writeLock_);
    if (!destinationAsync_) return NResultNotImplemented;
    if (isCancelled()) return NResultCancelled;
    NResult built = buildFrame(opcode, fin, bytes, length);
    if (built != NResultOK) return built;
    // The asynchronous writer copies the frame before it returns.
    NResult result =
        destinationAsync_->writeAsync(runLoop, frameBuffer_->bytes(), frameBuffer_->length(), completion);
    if (result == NResultOK) addBytesWritten(frameBuffer_->length());
    return result;
}

NResult NWebSocketOutputStream::sendText(NRunLoop* runLoop, const void* bytes, uint64_t length,
                                         Completion* completion) {
    return sendFrame(runLoop, kNWebSocketOpcodeText, true, bytes, length, completion);
}

NResult NWebSocketOutputStream::sendPing(NRunLoop* runLoop, Completion* completion) {
    return sendPing(runLoop, nullptr, 0, completion);
}

NResult NWebSocketOutputStream::sendPing(NRunLoop* runLoop, const void* bytes, uint64_t length,
                                         Completion* completion) {
    if (length > kNWebSocketMaxControlPayload) return NResultInvalidArguments;
    return sendFrame(runLoop, kNWebSocketOpcodePing, true, bytes, length, completion);
}

NResult NWebSocketOutputStream::sendPong(NRunLoop* runLoop, Completion* completion) {
    return sendPong(runLoop, nullptr, 0, completion);
}

NResult NWebSocketOutputStream::sendPong(NRunLoop* runLoop, const void* bytes, uint64_t length,
                                         Completion* completion) {
    if (length > kNWebSocketMaxControlPayload) return NResultInvalidArguments;
    return sendFrame(runLoop, kNWebSocketOpcodePong, true, bytes, length, completion);
}

NResult NWebSocketOutputStream::sendClose(NRunLoop* runLoop, Completion* completion) {
    return sendFrame(runLoop, kNWebSocketOpcodeClose, true, nullptr, 0, completion);
}

NResult NWebSocketOutputStream::sendClose(NRunLoop* runLoop, uint16_t code, NString* reason,
                                          Completion* completion) {
    NRef<NMutableData> payload = NWebSocketFrame::closePayload(code, reason);
    return sendFrame(runLoop, kNWebSocketOpcodeClose, true, payload->bytes(), payload->length(), completion);
}

void NWebSocketOutputStream::cancelAsyncWrite() {
    NLockGuard guard(writeLock_);
    if (destinationAsync_) destinationAsync_->cancelAsyncWrite();
}

void NWebSocketOutputStream::cancel() {
    NRef<NOutputStream> destination;
    {
        NLockGuard guard(writeLock_);
        destination = destination_;
    }
    destination->cancel();
    NOutputStream::cancel();
}

// ---- NWebSocketInputStream ----

NWebSocketInputStream::NWebSocketInputStream(NInputStream* source, bool requiresMasking)
    : source_(source), requiresMasking_(requiresMasking) {}

NWebSocketInputStream::~NWebSocketInputStream() {
    if (messageReader_) messageReader_->stop();
}

void* NWebSocketInputStream::cast(const char* token) {
    N_CAST_AS(NWebSocketInputStream)
    if (void* p = NInputStream::cast(token)) return p;
    N_CAST_AS(MStreamSocketInfo)
    return nullptr;
}

void NWebSocketInputStream::setReplyStream(NWebSocketOutputStream* output) {
    NLockGuard guard(readLock_);
    reply_ = NRef<NWebSocketOutputStream>(output);
}

uint16_t NWebSocketInputStream::failureCloseCode() {
    NLockGuard guard(readLock_);
    return failureCode_;
}

NResult NWebSocketInputStream::failWithCloseCode(uint16_t code) {
    failure_ = NResultWebSocketProtocolError;
    failureCode_ = code;
    if (NRef<NWebSocketOutputStream> reply = std::move(reply_)) {
        NRef<NMutableData> payload = NWebSocketFrame::closePayload(code, nullptr);
        // The close frame goes out whole before the output is cancelled (a blocking write of a few
        // bytes); after it nothing more may be sent on the connection.
        (void)reply->writeFrame(kNWebSocketOpcodeClose, true, payload->bytes(), payload->length());
        reply->cancel();
    }
    return failure_;
}

NResult NWebSocketInputStream::completeHeader() {
    while (headerLength_ < headerNeeded_) {
        uint64_t n = 0;
        NResult result = source_->read(headerBuffer_ + headerLength_, headerNeeded_ - headerLength_, &n);
        if (result != NResultOK) return result;
        if (n == 0) return NResultEmpty;
        headerLength_ += n;
        addBytesRead(n);
        if (headerLength_ >= kNWebSocketMinHeaderLength)
            headerNeeded_ = NWebSocketFrame::headerLengthForBytes(headerBuffer_[0], headerBuffer_[1]);
    }
    const uint16_t broken = beginFrame();
    return broken ? failWithCloseCode(broken) : NResultOK;
}

uint16_t NWebSocketInputStream::beginFrame() {
    NWebSocketFrameHeader header;
    NResult parsed = NWebSocketFrame::parseHeader(headerBuffer_, headerLength_, &header, nullptr);
    if (parsed != NResultOK) return kNWebSocketCloseProtocolError;
    if (requiresMasking_ && !header.masked) return kNWebSocketCloseProtocolError;
    // No extension is ever agreed on, so no RSV bit may be set.
    if (header.reserved != 0) return kNWebSocketCloseProtocolError;
    switch (header.opcode) {
        case kNWebSocketOpcodeContinuation:
            if (!fragmenting_) return kNWebSocketCloseProtocolError;  // nothing to continue
            break;
        case kNWebSocketOpcodeText:
        case kNWebSocketOpcodeBinary:
            if (fragmenting_) return kNWebSocketCloseProtocolError;  // a message inside a message
            break;
        case kNWebSocketOpcodeClose:
        case kNWebSocketOpcodePing:
        case kNWebSocketOpcodePong:
            break;
        default:
            return kNWebSocketCloseProtocolError;  // an opcode the protocol does not define
    }
    headerLength_ = 0;
    headerNeeded_ = kNWebSocketMinHeaderLength;
    fin_ = header.fin;
    opcode_ = header.opcode;
    masked_ = header.masked;
    remaining_ = header.payloadLength;
    std::copy(header.maskKey, header.maskKey + kNWebSocketMaskKeyLength, maskKey_);
    maskOffset_ = 0;
    if (header.isControl()) {
        // Control frames may come between the fragments of a message: they keep its type.
        readState_ = ReadState::control;
        controlPending_ = true;
        return 0;
    }
    if (opcode_ != kNWebSocketOpcodeContinuation) messageOpcode_ = opcode_;
    fragmenting_ = !fin_;
    readState_ = messageOpcode_ == kNWebSocketOpcodeBinary ? ReadState::binary : ReadState::text;
    return 0;
}

void NWebSocketInputStream::endFrame() {
    readState_ = ReadState::header;
    headerLength_ = 0;
    headerNeeded_ = kNWebSocketMinHeaderLength;
}

NResult NWebSocketInputStream::readPayload(void* buffer, uint64_t length, uint64_t* count) {
    const uint64_t want = std::min(length, remaining_);
    uint64_t n = 0;
    if (want > 0) {
        NResult result = source_->read(buffer, want, &n);
        if (result != NResultOK) return result;
        n = std::min(n, want);
    }
    addBytesRead(n);
    if (masked_) NWebSocketFrame::applyMask(static_cast<uint8_t*>(buffer), n, maskKey_, maskOffset_);
    maskOffset_ += n;
    remaining_ -= n;
    lastOpcode_ = opcode_ == kNWebSocketOpcodeContinuation ? messageOpcode_ : opcode_;
    lastFinal_ = fin_ && remaining_ == 0;
    if (remaining_ == 0) endFrame();
    *count = n;
    return NResultOK;
}

NResult NWebSocketInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    if (count) *count = 0;
    NLockGuard guard(readLock_);
    if (failure_ != NResultOK) return failure_;
    if (isCancelled()) return NResultCancelled;
    lastAnnouncement_ = false;
    while (true) {
        if (readState_ == ReadState::header) {
            NResult result = completeHeader();
            if (result != NResultOK) return result;
        }
        if (readState_ == ReadState::control && controlPending_) {
            controlPending_ = false;
            lastAnnouncement_ = true;
            lastOpcode_ = opcode_ == kNWebSocketOpcodeContinuation ? messageOpcode_ : opcode_;
            lastFinal_ = fin_ && remaining_ == 0;
            lastCount_ = 0;
            return NResultWebSocketControlFrame;
        }
        const bool binary = readState_ == ReadState::binary;
        const NResult kind =
            readState_ == ReadState::text ? NResultWebSocketTextFrame : NResultWebSocketControlFrame;
        // A binary frame without payload delivers nothing. One with FIN ends a message (an empty one, or
        // a fragmented one whose last frame is empty): that end is a read of its own, so a message
        // reader learns of it. Without FIN it is skipped.
        if (binary && remaining_ == 0) {
            if (!fin_) {
                endFrame();
                continue;
            }
            lastOpcode_ = opcode_ == kNWebSocketOpcodeContinuation ? messageOpcode_ : opcode_;
            lastFinal_ = true;
            lastCount_ = 0;
            endFrame();
            return NResultOK;
        }
        uint64_t n = 0;
        NResult result = readPayload(buffer, length, &n);
        if (count) *count = n;
        if (result != NResultOK) return result;
        lastCount_ = n;
        if (binary) return n > 0 ? NResultOK : NResultEmpty;
        return kind;
    }
}

NResult NWebSocketInputStream::waitForDataWithTimeout(double seconds) {
    NRef<NInputStream> source;
    {
        NLockGuard guard(readLock_);
        if (failure_ != NResultOK) return NResultOK;
        source = source_;
    }
    return source->waitForDataWithTimeout(seconds);
}

NRef<MRunLoopSource> NWebSocketInputStream::nativeSource() {
    return source_->nativeSource();
}

void NWebSocketInputStream::cancel() {
    // The source first: a read blocked in it holds the read lock.
    source_->cancel();
    NInputStream::cancel();
}

NRef<NSocket> NWebSocketInputStream::socket() {
    NLockGuard guard(readLock_);
    MStreamSocketInfo* info = ncast<MStreamSocketInfo>(source_.get());
    return info ? info->socket() : nullptr;
}

void NWebSocketInputStream::frameInfo(int32_t* opcode, uint64_t* remaining) {
    NLockGuard guard(readLock_);
    if (opcode) *opcode = opcode_;
    if (remaining) *remaining = readState_ == ReadState::header ? 0 : remaining_;
}

void NWebSocketInputStream::lastReadInfo(int32_t* opcode, bool* final, bool* announcement, uint64_t* count) {
    NLockGuard guard(readLock_);
    if (count) *count = lastCount_;
    if (opcode) *opcode = lastOpcode_;
    if (final) *final = lastFinal_;
    if (announcement) *announcement = lastAnnouncement_;
}

// ---- the message reader ----

NResult NWebSocketInputStream::startMessageReader(NRunLoop* runLoop, MessageHandler* handler) {
    if (!runLoop || !handler) return NResultInvalidArguments;
    {
        NLockGuard guard(readLock_);
        if (messageHandler_) return NResultFail;
        if (!messageReader_) messageReader_ = NInputStreamAsyncReader::reader();
        messageHandler_ = NRef<MessageHandler>(handler);
        messageRunLoop_ = NRef<NRunLoop>(runLoop);
    }
    startRead();
    return NResultOK;
}

void NWebSocketInputStream::stopMessageReader() {
    NRef<NInputStreamAsyncReader> reader;
    NRef<MessageHandler> handler;
    {
        NLockGuard guard(readLock_);
        reader = messageReader_;
        handler = std::move(messageHandler_);
        messageRunLoop_ = nullptr;
    }
    if (reader) reader->stop();
}

void NWebSocketInputStream::startRead() {
    NRef<NInputStreamAsyncReader> reader;
    NRef<NRunLoop> runLoop;
    {
        NLockGuard guard(readLock_);
        if (!messageHandler_) return;
        reader = messageReader_;
        runLoop = messageRunLoop_;
    }
    NRef<NInputStreamAsyncReader::Completion> completion =
        NSelectorBase::selectorWithMethod(this, &NWebSocketInputStream::didRead);
    NResult started = reader->startReading(this, runLoop.get(), messageBuffer_, kMessageBufferLength,
                                           &messageCount_, completion.get());
    if (started != NResultOK) didRead(started);
}

void NWebSocketInputStream::didRead(int32_t status) {
    NRef<NWebSocketInputStream> keep(this);  // a handler may let the stream go
    int32_t opcode = 0;
    bool final = false;
    bool announcement = false;
    uint64_t count = 0;  // the asynchronous reader stores the count of plain reads only
    lastReadInfo(&opcode, &final, &announcement, &count);
    if (status == NResultWebSocketControlFrame || status == NResultWebSocketTextFrame) status = NResultOK;
    NRef<MessageHandler> handler;
    {
        NLockGuard guard(readLock_);
        handler = messageHandler_;
        if (status != NResultOK) messageHandler_ = nullptr;
    }
    if (!handler) return;
    // A control frame announces itself with an empty read; its payload read (empty or not) follows.
    if (status == NResultOK && announcement) {
        startRead();
        return;
    }
    handler->perform(keep, status, opcode, messageBuffer_, status == NResultOK ? count : 0, final);
    if (status == NResultOK) startRead();
}
