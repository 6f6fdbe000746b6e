// HTTP messages read from a connection on a run loop, and a chunked-coding output stream.
//
// `NHTTPMessageInputStream` parses requests (the server) or responses (the proxy client after its
// "CONNECT", the WebSocket client after its upgrade request) from a source stream and reports each
// message twice: to the header handlers when its header is complete, and to the message handlers when
// the whole message is. A message without "Content-Length" is complete with its header: the header
// event is its only event. After the header event the owner either calls `continueReading` again (the
// body, then the next message) or reads the connection through this stream, which hands out the
// bytes that came behind the header first (tunnel or WebSocket bytes, a pipelined request).
//
// The start handlers hear (stream, 0) once per message, when its first bytes arrive (the server times
// request headers from there).
//
// Handlers are called on the run loop with (stream, status): 0, or the failure, reported once:
// - the source's failure (NResultEOF at its end) and bytes that break the message format
//   (NResultFail, NResultHTTPLineTooLong, NResultHTTPContentLengthTooLarge) go to the header handlers,
//   whatever the phase;
// - held-over bytes that break the format at `continueReading` go to the current phase's handlers;
// - a completed message that gives no request or response goes to the message handlers with
//   NResultFail.
// After a failure the stream does nothing further by itself.
//
// Threads: the parsing path (continueReading, read completions, handler calls) runs on the run loop's
// thread without the lock; the owner calls continueReading there. The lock guards the read path, the
// forwarding to the source, and the cached request and response, which any thread may ask for. An
// owner either lets the stream parse or reads through it, not both at once. While a read is pending
// the stream stays retained: call `stopReading` when the connection goes away.
//
// Log tag "NHTTPMessageInputStream".
#pragma once

#include <cstdint>

#include "foundation/NStream.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NSelectorList.h"
#include "http/NHTTPMessage.h"

class NHTTPRequest;
class NHTTPResponse;
class NInputStreamAsyncReader;
class NMutableData;
class NRunLoop;

class NHTTPMessageInputStream : public NInputStream, public MStreamSocketInfo {
    N_OBJECT(NHTTPMessageInputStream)
public:
    using Handlers = NSelectorList<NRef<NHTTPMessageInputStream>, int32_t>;
    // The largest read from the source.
    static constexpr uint64_t kReadLength = 8192;

    NHTTPMessageInputStream(NInputStream* source, bool parsesRequests);

    void* cast(const char* token) override;

    // Append handlers before the first continueReading.
    Handlers& messageStartHandlers() { return messageStartHandlers_; }
    Handlers& headerCompleteHandlers() { return headerCompleteHandlers_; }
    Handlers& messageCompleteHandlers() { return messageCompleteHandlers_; }
    // The header limits of every message from the next one on (NHTTPMessage::setHeaderLimits).
    void setHeaderLimits(uint64_t maxLength, uint64_t maxFields);

    // Starts or continues parsing on the run loop (the caller's thread); results come to the handlers.
    void continueReading(NRunLoop* runLoop);
    // Drops a pending read.
    void stopReading();
    // The request (request mode) or response (response mode) of the current or last completed
    // message; null when it cannot be built (logged).
    NRef<NHTTPRequest> currentRequest();
    NRef<NHTTPResponse> currentResponse();
    // Bytes received and not yet taken by a message.
    uint64_t heldOverLength();

    // ---- the input stream: held-over bytes first, then the source ----
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    NResult waitForDataWithTimeout(double seconds) override;
    NRef<MRunLoopSource> nativeSource() override;
    void cancel() override;
    // The source's socket, when it has one.
    NRef<NSocket> socket() override;

protected:
    ~NHTTPMessageInputStream() override;

private:
    void beginMessage();
    void feedHeldOver();
    void startRead();
    void didRead(int32_t status);
    void checkProgress();
    // Tells the start handlers once per message, when bytes of it are there.
    void noteMessageStart(uint64_t byteCount);
    void report(bool headerEvent, int32_t status);

    NRecursiveLock streamLock_;
    const bool parsesRequests_;
    NRef<NInputStream> source_;
    NRef<NHTTPMessage> message_;
    bool headerPhase_ = true;
    bool messageStarted_ = false;
    uint64_t maxHeaderLength_ = kNHTTPMaxHeaderLength;
    uint64_t maxHeaderFields_ = 0;
    NRef<NMutableData> heldOver_;
    NRef<NHTTPRequest> request_;
    NRef<NHTTPResponse> response_;
    NRef<NRunLoop> runLoop_;
    uint8_t readBuffer_[kReadLength];
    uint64_t readCount_ = 0;
    bool reading_ = false;
    NRef<NInputStreamAsyncReader> reader_;
    Handlers messageStartHandlers_;
    Handlers headerCompleteHandlers_;
    Handlers messageCompleteHandlers_;
};

// An output stream that writes what it is given to its destination in the chunked transfer coding
// (RFC 7230, section 4.1): each write becomes one chunk, and `finish` writes the last, empty chunk.
// Writes after `finish` fail. Asynchronous writes go through the destination's own, one at a time.
class NHTTPChunkedOutputStream : public NOutputStream, public MOutputStreamAsyncWrite {
    N_OBJECT(NHTTPChunkedOutputStream)
public:
    explicit NHTTPChunkedOutputStream(NOutputStream* destination);

    void* cast(const char* token) override;

    // One chunk of the bytes (nothing for none: an empty chunk would end the body).
    NResult write(const void* bytes, uint64_t length) override;
    // The last chunk and the end of the body.
    NResult finish();
    // One chunk through the destination's asynchronous write; NResultNotImplemented when the
    // destination has none, NResultFail while another is pending or after finish.
    NResult writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                       Completion* completion) override;
    void cancelAsyncWrite() override;
    void cancel() override;

    // The chunk framing of `length` bytes.
    static NRef<NMutableData> chunkWithBytes(const void* bytes, uint64_t length);

protected:
    ~NHTTPChunkedOutputStream() override = default;

private:
    void didWriteAsync(NRef<NOutputStream> stream, int32_t status);

    NRecursiveLock chunkLock_;
    NRef<NOutputStream> destination_;
    MOutputStreamAsyncWrite* destinationAsync_;  // part of destination_, or null
    NRef<Completion> pending_;
    bool finished_ = false;
};
