// Property-list messages over a pair of byte streams, on a run loop.
//
// Frame: the body's byte count as a 32-bit little-endian number, then the body, a binary property
// list (written with equal strings and numbers shared). Frames longer than the stream's limit
// (kNIOPlistStreamMaxFrameLength unless set otherwise) are refused both ways: a received one fails
// the stream before anything is allocated for it, a written one fails its write.
//
// Reading is driven by the message handler: each `setMessageHandler` asks for the next message and
// the handler is performed once, on the loop, with (stream, the message, 0), (stream, null, NResultFail) when
// the body is no binary property list (the stream goes on with the next frame), or (stream, null,
// failure) when reading failed (NResultEOF at the end of the input, NResultOverflow for a frame over the
// limit); after a failure every later handler gets the same failure. Bytes that arrive beyond the message
// asked for stay for the next one. Writing: `write` frames a message and writes it behind earlier ones; its
// completion runs on the loop with (stream, 0 or the failure).
//
// Selectors and their targets stay retained while they are pending. Log tag "NIOPlistStream".
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/NStream.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NPendingSelector.h"

class NData;
class NInputStreamAsyncReader;
class NMutableData;
class NString;

// The longest frame body a message stream accepts unless told otherwise: 16 MiB.
constexpr uint32_t kNIOPlistStreamMaxFrameLength = 16u << 20;

class NIOPlistStream : public NObject {
    N_OBJECT(NIOPlistStream)
public:
    using WriteCompletion = NSelectorOf<NRef<NIOPlistStream>, int32_t>;
    using MessageHandler = NSelectorOf<NRef<NIOPlistStream>, NRef<NObject>, int32_t>;

    // Null without a run loop or either stream.
    static NRef<NIOPlistStream> streamWithStreams(NRunLoop* runLoop, NInputStream* input,
                                                  NOutputStream* output, const char* name);

    void* cast(const char* token) override;
    NRef<NString> description() override;

    // The longest frame body accepted and written from now on (at least 1).
    void setMaxFrameLength(uint32_t length);
    uint32_t maxFrameLength();

    // Writes the message as one frame. 0: the completion (may be null) reports the outcome: 0, NResultFail
    // when the object cannot be written as a property list, NResultOverflow when its frame is over the limit,
    // or the output's failure. Without a completion to come: NResultInvalidArguments without an object,
    // NResultFail once closed.
    NResult write(MObject* object, WriteCompletion* completion);
    // Makes the handler the one that receives the next message (replacing one that waits) and reads
    // it: 0, NResultFail once closed. A null handler stops waiting for a message.
    NResult setMessageHandler(MessageHandler* handler);
    // Stops reading and writing, cancels both streams and drops the handlers. Nothing is reported
    // afterwards.
    void close();
    // Ends the framing and hands both streams on to a new reader and writer: stops reading, drops the
    // handlers (nothing is reported afterwards), leaves both streams open and lets writes already
    // queued go out. Answers the bytes read beyond the last message delivered, which belong in front
    // of whatever the input brings next (empty when there are none); null once closed or detached.
    NRef<NData> detach();

    NRef<NInputStream> inputStream();
    NRef<NOutputStream> outputStream();

protected:
    NIOPlistStream(NRunLoop* runLoop, NInputStream* input, NOutputStream* output, const char* name);
    ~NIOPlistStream() override;

private:
    static constexpr uint64_t kReadPart = 65536;

    // On the loop: hands a waiting handler the next frame held, or reads on.
    void deliver();
    // Starts a read unless one is pending (lock held); a refusal becomes the stream's failure.
    void readLocked();
    void didRead(int32_t status);
    void didWrite(NRef<NOutputStream> stream, int32_t status);
    // Writes a frame with the blocking write (for outputs that cannot write asynchronously).
    void writeBlocking(NRef<NData> frame);
    // Performs a write's completion on the loop with the status.
    void postWriteResult(WriteCompletion* completion, int32_t status);

    NRecursiveLock lock_;
    NRef<NRunLoop> runLoop_;
    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
    MOutputStreamAsyncWrite* asyncOutput_;  // part of output_, or null
    NRef<NString> name_;
    uint32_t maxFrame_ = kNIOPlistStreamMaxFrameLength;
    bool closed_ = false;
    // reading
    NRef<NInputStreamAsyncReader> reader_;
    NPendingSelector<MessageHandler> handler_;
    NRef<NMutableData> received_;  // bytes read and not yet delivered
    uint8_t* part_;                // kReadPart bytes the reader fills
    uint64_t partCount_ = 0;
    bool reading_ = false;
    bool deliveryQueued_ = false;
    NResult failure_ = NResultOK;  // sticky once reading failed
    // writing
    std::deque<NPendingSelector<WriteCompletion>> writeCompletions_;  // in the order of the writes
};
