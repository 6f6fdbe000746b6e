// The byte streams of a connected socket: NSocketInputStream reads it, NSocketOutputStream writes it,
// blocking (with the stream's time-out) or, for the output stream, asynchronously on a run loop
// (MOutputStreamAsyncWrite). Both name their socket through MStreamSocketInfo. They use only the
// operations every NSocket answers, so they serve this OS's sockets as well as the socket classes
// built on top of them.
//
// Cancelling a stream (MCancellable) marks it cancelled: its waits end with NResultCancelled within
// kNSocketStreamCancelLatency seconds (at once when the waiting NThread is cancelled or the socket
// closed), and later reads and writes answer NResultCancelled. The socket itself stays open; closing it is
// its owner's business.
//
// Log tag "NSocketStream".
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/NStream.h"
#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NPendingSelector.h"

class NData;
class NSocket;
class NSocketEndpoint;

// The longest a wait of a socket stream goes on after the stream was cancelled.
constexpr double kNSocketStreamCancelLatency = 0.05;

class NSocketInputStream final : public NInputStream, public MStreamSocketInfo {
    N_OBJECT(NSocketInputStream)
public:
    // A new stream reading the socket (retained by the stream); null without a socket.
    static NRef<NSocketInputStream> streamWithSocket(NSocket* socket);

    // The socket under an input stream: the stream's own when it is a socket input stream, otherwise
    // that of the stream it wraps (MSubstreamInfo), and so on down; null when the chain ends without
    // a socket stream.
    static NRef<NSocket> socketOfStream(NInputStream* stream);

    void* cast(const char* token) override;

    // 0 when bytes (or the end of the connection) can be read now, NResultSocketEmpty when nothing came
    // within `seconds` (0 only looks; negative: no limit), NResultEOF once a read met the end,
    // NResultCancelled when cancelled, or the socket's failure (NResultFail once it is closed).
    NResult waitForDataWithTimeout(double seconds) override;
    // What the socket holds, at most `length` bytes: 0 with the count, NResultSocketEmpty when nothing is
    // there, NResultEOF at the end of the connection, NResultCancelled once cancelled, or the socket's
    // failure.
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    // The socket: a run loop waits on its descriptor for this stream.
    NRef<MRunLoopSource> nativeSource() override;

    // MStreamSocketInfo.
    NRef<NSocket> socket() override;
    // The socket's addresses and its statistics (bytes read and written by the socket, whatever
    // stream moved them).
    NRef<NSocketEndpoint> localEndpoint();
    NRef<NSocketEndpoint> remoteEndpoint();
    uint64_t totalBytesRead();
    uint64_t totalBytesWritten();

protected:
    explicit NSocketInputStream(NSocket* socket);
    ~NSocketInputStream() override;

private:
    NSocket* socket_;  // retained
    bool ended_ = false;
};

class NSocketOutputStream final : public NOutputStream,
                                  public MOutputStreamAsyncWrite,
                                  public MStreamSocketInfo {
    N_OBJECT(NSocketOutputStream)
public:
    static NRef<NSocketOutputStream> streamWithSocket(NSocket* socket);

    void* cast(const char* token) override;

    // Writes all bytes, waiting for room as needed: 0, NResultTimeout when the socket took nothing for longer
    // than the stream's time-out, NResultCancelled when cancelled, or the socket's failure
    // (NResultSocketResetByPeer once the peer is gone). Asynchronous writes still pending are written first:
    // the call waits until they are (so it must not be made on the run loop that carries them). After a
    // failure, or a time-out that left a write half done, the byte stream is broken: every later write
    // answers that code.
    NResult write(const void* bytes, uint64_t length) override;

    // Copies the bytes and writes them behind every write started before, without blocking the
    // caller: what the socket takes at once goes out at once, the rest when the socket is writable,
    // watched on `runLoop` (through its descriptor; a socket without one is asked in every pass). The
    // completion (may be null) is then performed on `runLoop` with (this stream, 0), or with the failure when
    // the write failed; a failure fails every write queued behind it as well, each on its own run loop. The
    // completions on one run loop come in the order of their writes; their targets stay retained until then.
    // Answers 0, or without a completion to come: NResultInvalidArguments without a run loop or bytes,
    // NResultCancelled once cancelled, NResultFail when the run loop is stopped, or the failure of an earlier
    // write. While writes are pending the stream keeps itself alive.
    NResult writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                       Completion* completion) override;
    // Drops every pending asynchronous write with its completion (bytes of a write under way that
    // have gone out stay sent).
    void cancelAsyncWrite() override;
    // Marks the stream cancelled and drops the pending asynchronous writes as cancelAsyncWrite does.
    void cancel() override;

    // Bytes accepted by writeAsync that have not gone out yet.
    uint64_t pendingAsyncBytes();

    // MStreamSocketInfo.
    NRef<NSocket> socket() override;

protected:
    explicit NSocketOutputStream(NSocket* socket);
    ~NSocketOutputStream() override;

private:
    struct PendingWrite {
        NRef<NData> bytes;
        uint64_t offset;
        NPendingSelector<Completion> completion;  // its target is held until it was performed
        NRef<NRunLoop> runLoop;
    };

    // Writes the head of the queue while the socket takes bytes (ioLock_ held). Answers 0 when the
    // queue is empty, NResultSocketInProgress when the socket is full, or the failure. Finished writes move
    // to `done`.
    NResult pumpLocked(std::deque<PendingWrite>& done);
    // Makes sure the socket is watched for room on the head write's run loop (ioLock_ held): 0, or
    // NResultFail when that loop refuses the source.
    NResult watchLocked();
    // Empties the queue and lets go of the watching (ioLock_ held); the writes move to `dropped`.
    void dropLocked(std::deque<PendingWrite>& dropped, NRunLoopSourceHandle& watching);
    // The socket has room (on the watching run loop).
    void writable(uint64_t serial, NRef<NSocketOutputStream> keep, NRef<NRunLoop> runLoop,
                  NRef<NObject> source, int32_t flags);
    // Performs each write's completion with the status on its run loop (no lock held).
    void complete(std::deque<PendingWrite>& writes, NResult status);

    NSocket* socket_;          // retained
    NRecursiveLock ioLock_;    // guards what follows; held through a blocking write
    NConditionEvent drained_;  // signalled when the queue empties or the stream is cancelled
    std::deque<PendingWrite> pending_;
    uint64_t pendingBytes_ = 0;
    NRunLoopSourceHandle watching_;     // the socket's write registration, while writes are pending
    NRunLoop* watchingLoop_ = nullptr;  // borrowed: the loop of watching_
    uint64_t serial_ = 0;               // moved on whenever the watching ends
    NResult failure_ = NResultOK;       // the first failure of a write: the stream is broken after it
};
