// A socket driven by a run loop: queued writes and reads of an exact length, each reported by a
// selector on the loop's thread. Used for short exchanges on a fresh connection before the socket is
// handed on: a read never takes more bytes from the socket than asked for, and `stop` leaves the
// socket open for its next owner.
//
// Selectors and their targets stay retained while their write or read is pending. Log tag
// "NIOStream".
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
class NSocket;
class NSocketInputStream;
class NSocketOutputStream;
class NString;

class NIOStream : public NObject, public MStreamSocketInfo {
    N_OBJECT(NIOStream)
public:
    // (stream, 0 or the failure).
    using WriteCompletion = NSelectorOf<NRef<NIOStream>, int32_t>;
    // (stream, the bytes read or null on failure, 0 or the failure: NResultEOF when the connection ended
    // first).
    using ReadHandler = NSelectorOf<NRef<NIOStream>, NRef<NData>, int32_t>;

    // A stream over the connected socket on the run loop; `name` labels its log lines. Null without
    // a run loop or socket.
    static NRef<NIOStream> initWithSocket(NRunLoop* runLoop, NSocket* socket, const char* name);

    void* cast(const char* token) override;
    NRef<NString> description() override;

    // Queues the bytes (copied) behind earlier writes; the completion (may be null) runs on the loop
    // once they are written or failed. 0, or without a completion to come: NResultFail after stop, or the
    // failure of an earlier write.
    NResult writeBytes(const void* bytes, uint64_t length, WriteCompletion* completion);
    // Reads exactly `count` bytes, then performs the handler on the loop. 0, or without a call to
    // come: NResultInvalidArguments without a handler, NResultFail after stop or while another read is
    // pending.
    NResult readLength(uint64_t count, ReadHandler* handler);
    // Detaches reading and writing from the run loop and drops the pending selectors; the socket
    // stays open and keeps any bytes not yet read.
    void stop();

    // The socket under the stream (MStreamSocketInfo).
    NRef<NSocket> socket() override;
    NRef<NSocket> socketInfo() { return socket(); }

protected:
    NIOStream(NRunLoop* runLoop, NSocket* socket, const char* name);
    ~NIOStream() override;

private:
    void didWrite(NRef<NOutputStream> stream, int32_t status);
    // Starts reading the next part of the current read (lock held): 0 or the reader's refusal.
    NResult readNextLocked();
    void didRead(int32_t status);

    NRecursiveLock lock_;
    NRef<NRunLoop> runLoop_;
    NRef<NSocket> socket_;
    NRef<NString> name_;
    NRef<NSocketInputStream> input_;
    NRef<NSocketOutputStream> output_;
    NRef<NInputStreamAsyncReader> reader_;
    bool stopped_ = false;
    std::deque<NPendingSelector<WriteCompletion>> writeCompletions_;  // in the order of the writes
    NPendingSelector<ReadHandler> readHandler_;
    NRef<NMutableData> readData_;
    uint64_t readWanted_ = 0;
    uint64_t readFilled_ = 0;
    uint64_t readCount_ = 0;  // what the last part delivered
};
