// The stream bases. NStream is the common root; NOutputStream is the abstract byte sink that text
// outputs, the logger and files write through; NInputStream is the abstract byte source that readers
// wait on and read from (and that a run loop can watch). Beside them stand the small interfaces that
// some streams offer: flushing, writing on a run loop, seeking, naming the socket or the wrapped
// stream, and the state of a stream's ring buffer.
//
// Input stream result codes (NResult.h): 0 success; NResultEmpty nothing to read yet; NResultEOF end of the
// stream; NResultCancelled cancelled; NResultTimeout a read-fully call ran out of time. Some streams answer
// NResultTimeout instead of NResultEmpty when a wait ends without data; callers treat the two alike.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/core/MCancellable.h"
#include "foundation/core/MRunLoopSource.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NMutableData;
class NRunLoop;
class NSocket;
class NString;
template <class... Args>
class NSelectorOf;

class NStream : public NObject {
    N_OBJECT(NStream)
public:
    void* cast(const char* token) override;

protected:
    NStream() = default;
    ~NStream() override = default;
};

class NOutputStream : public NStream, public MCancellable {
    N_OBJECT(NOutputStream)
public:
    void* cast(const char* token) override;

    // Writes all `length` bytes, or fails: NResultOK, or a negative code.
    virtual NResult write(const void* bytes, uint64_t length) = 0;

    void setTimeout(double seconds);
    double timeout();
    // Sets the cancelled flag; a stream that waits looks at it.
    void cancel() override;
    bool isCancelled();
    // Bytes written successfully so far.
    uint64_t bytesWritten();

    // The file at path, created or truncated, as a new output stream: 0 with the stream, or the
    // failure's code (nothing stored). Provided by the streams library (foundation_io).
    static NResult streamToFileAtPath(NString* path, NRef<NOutputStream>* stream);

protected:
    NOutputStream() = default;
    ~NOutputStream() override = default;
    // Subclasses count what they wrote.
    void addBytesWritten(uint64_t count);

    std::recursive_mutex lock_;

private:
    double timeout_ = 60.0;
    bool cancelled_ = false;
    uint64_t bytesWritten_ = 0;
};

class NInputStream : public NStream, public MCancellable, public MRunLoopSourcePoll {
    N_OBJECT(NInputStream)
public:
    void* cast(const char* token) override;

    // Stores the time-out (seconds) of waitForData and readFully; 60 seconds at first.
    virtual void setTimeout(double seconds);
    double timeout();

    // waitForDataWithTimeout with the stored time-out. (Also called "wait".)
    virtual NResult waitForData();
    NResult wait() { return waitForData(); }

    // Waits at most `seconds` until bytes or the end can be read: 0 when bytes can be read now, NResultEmpty
    // when nothing came in time (some streams answer NResultTimeout), NResultEOF at the end of the stream,
    // NResultCancelled when the stream is cancelled, another negative code on failure. Each stream class
    // supplies it. (Also called "pollReadWithTimeout".)
    virtual NResult waitForDataWithTimeout(double seconds) = 0;
    NResult pollReadWithTimeout(double seconds) { return waitForDataWithTimeout(seconds); }

    // Reads what is there, at most `length` bytes, without waiting: 0 with the count (stored when
    // `count` is given), NResultEmpty when nothing is there yet, NResultEOF at the end, another code on
    // failure.
    virtual NResult read(void* buffer, uint64_t length, uint64_t* count) = 0;

    // Reads until `length` bytes have come, waiting whenever nothing is there. The time-out counts
    // from the start of the call, so data that trickles in cannot hold the call longer than that.
    // Answers 0 when all bytes came, NResultEOF at the end of the stream, NResultCancelled when the stream is
    // found cancelled after a wait, NResultTimeout when the time-out has passed, or a failure of read or wait
    // as it came. `total` receives the bytes read in every case.
    virtual NResult readFully(void* buffer, uint64_t length, uint64_t* total = nullptr);

    // Waits for data, then reads everything up to the end of the stream into a new data (in steps of
    // 2048 bytes); null on any failure other than the end.
    virtual NRef<NMutableData> readToEnd();

    // The object a run loop watches for this stream (a wrapping stream answers its source's); null
    // here. (Also called "runLoopSource".)
    virtual NRef<MRunLoopSource> nativeSource();
    NRef<MRunLoopSource> runLoopSource() { return nativeSource(); }

    // Marks the stream cancelled; waits end with NResultCancelled. Streams that block override it to wake
    // their waits, and call this first.
    void cancel() override;
    bool isCancelled();
    // Bytes read so far.
    uint64_t bytesRead();

    // The run-loop poll (MRunLoopSourcePoll): with read interest, a zero-time-out wait answering 0
    // gives kNRunLoopSourceRead, NResultEOF kNRunLoopSourceEnd, NResultEmpty or NResultTimeout 0
    // (nothing yet) and any other answer kNRunLoopSourceError; without read interest the answer is
    // kNRunLoopSourceError.
    int32_t poll(int32_t interest) override;

    // The file at path, opened for reading, as a new input stream: 0 with the stream, or the
    // failure's code (nothing stored). Provided by the streams library (foundation_io).
    static NResult streamFromFileAtPath(NString* path, NRef<NInputStream>* stream);

protected:
    NInputStream() = default;
    ~NInputStream() override = default;
    // Subclasses count what they read.
    void addBytesRead(uint64_t count);

    std::recursive_mutex lock_;

private:
    double timeout_ = 60.0;
    bool cancelled_ = false;
    uint64_t bytesRead_ = 0;
};

// A stream that can push what it holds to its destination.
class MOutputStreamFlush : public virtual MObject {
    N_INTERFACE(MOutputStreamFlush)
public:
    virtual NResult flush() = 0;
};

// An output stream that writes on a run loop without blocking its caller.
class MOutputStreamAsyncWrite : public virtual MObject {
    N_INTERFACE(MOutputStreamAsyncWrite)
public:
    // Called on the run loop with the stream and the status (negative on failure).
    using Completion = NSelectorOf<NRef<NOutputStream>, int32_t>;
    // Takes a copy of the bytes before it returns and calls the completion on the run loop once all
    // bytes are written or the write failed. Answers 0, or a failure to start.
    virtual NResult writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                               Completion* completion) = 0;
    // Drops the pending write and its completion.
    virtual void cancelAsyncWrite() = 0;
};

// A stream that can name the socket under it.
class MStreamSocketInfo : public virtual MObject {
    N_INTERFACE(MStreamSocketInfo)
public:
    // The socket under the stream (retained), or null.
    virtual NRef<NSocket> socket() = 0;
};

// A stream that wraps another.
class MSubstreamInfo : public virtual MObject {
    N_INTERFACE(MSubstreamInfo)
public:
    // The wrapped stream, retained.
    virtual NRef<NStream> substream() = 0;
};

// A stream with a position that can be moved.
class MStreamSeeking : public virtual MObject {
    N_INTERFACE(MStreamSeeking)
public:
    // The position of the next byte read, or -1 when it cannot be had.
    virtual int64_t position() = 0;
    // The length of the whole stream in bytes, or -1 when it cannot be had.
    virtual int64_t length() = 0;
    // Moves to the position (0 to length): 0, or a negative code (nothing moves then).
    virtual NResult seek(int64_t position) = 0;
};

// An output stream that buffers its writes in a ring.
class MDestStreamBuffer : public virtual MObject {
    N_INTERFACE(MDestStreamBuffer)
public:
    virtual uint64_t capacity() = 0;
    virtual uint64_t freeSpace() = 0;
};
