// Byte streams over an established WebSocket connection (RFC 6455), used by the WebSocket client (the
// masking role) and by the HTTP server after an upgrade (the server role).
//
// `NWebSocketOutputStream` turns each write into one frame: `write` and `writeAsync` send binary
// frames, so an owner can treat the pair as a plain byte stream; `sendText`, `sendPing`, `sendPong`,
// `sendClose` and `sendFrame` (any opcode, with or without FIN, for fragmented messages) go out
// asynchronously. In the client role every frame is masked with a new key from the system's generator;
// when the generator fails the write fails and no frame goes out.
//
// `NWebSocketInputStream` takes frames apart and hands out their payload. `read` answers:
//   - the bytes of a binary frame (or of a continuation of a binary message) with 0; NResultEmpty when
//     no byte is there yet; a binary frame without payload gives one read of no bytes with 0 when it
//     has FIN (the end of a message), and nothing at all without;
//   - for a text frame (or a continuation of a text message) its bytes with NResultWebSocketTextFrame;
//   - for a control frame first one empty read with NResultWebSocketControlFrame, then its payload with
//     the same code;
//   - NResultWebSocketProtocolError, for this and every later read, when the bytes break the protocol:
//     the frame format (NWebSocketFrame.h), RSV bits set (no extension is ever agreed on), an opcode
//     RFC 6455 does not define, a continuation frame with no fragmented message to continue, a text or
//     binary frame in the middle of a fragmented message, or, in the server role, a client frame that
//     is not masked;
//   - the source's failure (NResultEOF at the end).
// A read never returns bytes of two frames. The stream answers no ping: the owner does, with
// `frameInfo` or the message reader telling it what it read. On a protocol error the stream fails the
// connection as RFC 6455 asks: `failureCloseCode` tells the close code (kNWebSocketCloseProtocolError),
// and when the stream knows the connection's output (`setReplyStream`; the server and the client pair
// their streams) it sends a close frame with that code there and cancels that output, so nothing
// more goes out; closing the socket is the owner's, which sees the error on its next read.
//
// The message reader (`startMessageReader`) reads the stream on a run loop and calls its handler
// after every read that delivered payload (and once for a control frame without payload) with (stream,
// status 0 or the failure, opcode, bytes, count, final): the opcode is the message's for a continuation,
// final is true on the last read of a frame with FIN. A failure ends the reader after its call.
//
// Threads: one reader and one writer at a time; frames of concurrent writers never interleave. The
// streams keep their own locks; none is held while a handler runs.
#pragma once

#include <cstdint>

#include "foundation/NStream.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NSelector.h"
#include "http/NWebSocketFrame.h"

class NInputStreamAsyncReader;
class NMutableData;
class NRunLoop;
class NString;

class NWebSocketOutputStream : public NOutputStream, public MOutputStreamAsyncWrite {
    N_OBJECT(NWebSocketOutputStream)
public:
    // `masking` in the client role, not in the server role.
    NWebSocketOutputStream(NOutputStream* destination, bool masking);

    void* cast(const char* token) override;

    // One binary frame, written whole to the destination.
    NResult write(const void* bytes, uint64_t length) override;
    // One binary frame through the destination's asynchronous write (the completion gets the
    // destination). NResultNotImplemented when the destination has none.
    NResult writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                       Completion* completion) override;
    NResult asyncWrite(NRunLoop* runLoop, const void* bytes, uint64_t length, Completion* completion) {
        return writeAsync(runLoop, bytes, length, completion);
    }
    void cancelAsyncWrite() override;
    void cancelAsyncWrites() { cancelAsyncWrite(); }
    // Cancels the destination, then this stream.
    void cancel() override;

    // One frame of any opcode, FIN as given, written synchronously or asynchronously.
    NResult writeFrame(uint8_t opcode, bool fin, const void* bytes, uint64_t length);
    NResult sendFrame(NRunLoop* runLoop, uint8_t opcode, bool fin, const void* bytes, uint64_t length,
                      Completion* completion);
    NResult sendText(NRunLoop* runLoop, const void* bytes, uint64_t length, Completion* completion);
    // Control frames; a payload beyond 125 bytes is refused (NResultInvalidArguments). A pong
    // answering a ping carries the ping's payload.
    NResult sendPing(NRunLoop* runLoop, Completion* completion);
    NResult sendPing(NRunLoop* runLoop, const void* bytes, uint64_t length, Completion* completion);
    NResult sendPong(NRunLoop* runLoop, Completion* completion);
    NResult sendPong(NRunLoop* runLoop, const void* bytes, uint64_t length, Completion* completion);
    // A close frame without a code, or with a code (kNWebSocketClose*) and a reason (may be null).
    NResult sendClose(NRunLoop* runLoop, Completion* completion);
    NResult sendClose(NRunLoop* runLoop, uint16_t code, NString* reason, Completion* completion);

    bool isMasking() const { return masking_; }

protected:
    ~NWebSocketOutputStream() override = default;

private:
    // Builds the frame into frameBuffer_ (writeLock_ held): 0, or NResultFail when no key could be drawn.
    NResult buildFrame(uint8_t opcode, bool fin, const void* bytes, uint64_t length);

    NRecursiveLock writeLock_;
    NRef<NOutputStream> destination_;
    MOutputStreamAsyncWrite* destinationAsync_;  // part of destination_, or null
    const bool masking_;
    NRef<NMutableData> frameBuffer_;  // grows, never shrinks; reused for every frame
};

class NWebSocketInputStream : public NInputStream, public MStreamSocketInfo {
    N_OBJECT(NWebSocketInputStream)
public:
    // (stream, status, opcode, bytes, count, final); bytes stay valid during the call only.
    using MessageHandler =
        NSelectorOf<NRef<NWebSocketInputStream>, int32_t, int32_t, const uint8_t*, uint64_t, bool>;
    // Size of the message reader's buffer.
    static constexpr uint64_t kMessageBufferLength = 8192;

    // `requiresMasking` in the server role: a frame from a client must be masked.
    explicit NWebSocketInputStream(NInputStream* source, bool requiresMasking = false);

    void* cast(const char* token) override;

    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    // Forwarded to the source (0 once a protocol error was met, so that the reader learns of it).
    NResult waitForDataWithTimeout(double seconds) override;
    NRef<MRunLoopSource> nativeSource() override;
    // Cancels the source (so a read waiting in it ends), then this stream.
    void cancel() override;
    NRef<NSocket> socket() override;

    // The current frame's opcode and the payload bytes still to read (0 between frames).
    void frameInfo(int32_t* opcode, uint64_t* remaining);
    // What the last read took: the opcode (the message's for a continuation), whether it ended a frame
    // with FIN, whether it was the empty announcement of a control frame, and its byte count. Each may
    // be null.
    void lastReadInfo(int32_t* opcode, bool* final, bool* announcement, uint64_t* count = nullptr);

    // The output of the same connection, where a protocol error's close frame goes (may be null).
    void setReplyStream(NWebSocketOutputStream* output);
    // The close code of the protocol error the stream failed on; 0 while it has not failed so.
    uint16_t failureCloseCode();

    // Starts reading on the run loop (0, or NResultFail when a reader runs already); stop ends it.
    NResult startMessageReader(NRunLoop* runLoop, MessageHandler* handler);
    void stopMessageReader();

protected:
    ~NWebSocketInputStream() override;

private:
    enum class ReadState : int32_t { header = 0, binary = 1, text = 2, control = 3 };

    // Reads the rest of the header from the source (readLock_ held): 0 once it is whole.
    NResult completeHeader();
    // Takes the whole header into the frame fields and chooses the state: 0, or the close code of the
    // protocol rule it breaks.
    uint16_t beginFrame();
    // Fails the stream with the close code: every later read answers NResultWebSocketProtocolError, and
    // the reply stream gets the close frame (readLock_ held).
    NResult failWithCloseCode(uint16_t code);
    // Reads payload of the current frame (readLock_ held).
    NResult readPayload(void* buffer, uint64_t length, uint64_t* count);
    void endFrame();
    // The message reader's steps.
    void startRead();
    void didRead(int32_t status);

    NRecursiveLock readLock_;
    NRef<NInputStream> source_;
    const bool requiresMasking_;
    ReadState readState_ = ReadState::header;
    uint8_t headerBuffer_[kNWebSocketMaxHeaderLength + 2];
    uint64_t headerLength_ = 0;
    uint64_t headerNeeded_ = kNWebSocketMinHeaderLength;
    bool fin_ = false;
    uint64_t remaining_ = 0;
    uint8_t opcode_ = 0;
    uint8_t messageOpcode_ = 0;
    bool fragmenting_ = false;  // a text or binary message has begun and its last frame is to come
    bool controlPending_ = false;
    uint64_t maskOffset_ = 0;
    bool masked_ = false;
    uint8_t maskKey_[kNWebSocketMaskKeyLength] = {0, 0, 0, 0};
    NResult failure_ = NResultOK;
    uint16_t failureCode_ = 0;
    NRef<NWebSocketOutputStream> reply_;
    // what the last read took
    int32_t lastOpcode_ = 0;
    bool lastFinal_ = false;
    bool lastAnnouncement_ = false;
    uint64_t lastCount_ = 0;
    // the message reader
    NRef<NInputStreamAsyncReader> messageReader_;
    NRef<MessageHandler> messageHandler_;
    NRef<NRunLoop> messageRunLoop_;
    uint8_t messageBuffer_[kMessageBufferLength];
    uint64_t messageCount_ = 0;
};
