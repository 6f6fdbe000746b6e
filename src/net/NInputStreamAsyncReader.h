// Reading an input stream on a run loop without blocking anyone: the reader tries the stream on the
// loop's thread and, while nothing is there, has the loop watch the stream's run-loop source (the
// socket's descriptor for socket streams and what wraps them), or asks the stream itself in every pass
// when it has no descriptor to wait on.
//
// One read at a time: `startReading` delivers the next bytes (at most the capacity) into the
// caller's buffer, stores their count and then performs the completion on the run loop with the
// status: 0 when bytes came, or the stream's failure (NResultEOF at its end, NResultCancelled cancelled,
// ...). The buffer and the count must stay valid until the completion ran or `stop` returned; no byte is
// written to them after either. While a read is pending the reader and the completion's target stay retained.
//
// A run loop keeps one read registration per source: two readers must not wait on the same socket
// on the same loop at the same time.
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NPendingSelector.h"

class NInputStream;

class NInputStreamAsyncReader : public NObject {
    N_OBJECT(NInputStreamAsyncReader)
public:
    // (status): 0 with the count stored, or the stream's failure.
    using Completion = NSelectorOf<int32_t>;

    static NRef<NInputStreamAsyncReader> reader();
    NInputStreamAsyncReader();
    void* cast(const char* token) override;

    // Starts one read: 0, or without a completion to come: NResultInvalidArguments for a missing stream, run
    // loop, buffer (with a capacity above 0) or completion, NResultFail while another read is pending or when
    // the run loop is stopped.
    NResult startReading(NInputStream* stream, NRunLoop* runLoop, void* buffer, uint64_t capacity,
                         uint64_t* count, Completion* completion);
    // Drops the pending read: its completion does not run (one already running finishes), and the
    // stream, the completion and the buffer are let go.
    void stop();
    bool isReading();

protected:
    ~NInputStreamAsyncReader() override;

private:
    // On the loop: reads, or waits for the source when nothing is there.
    void attempt(uint64_t serial, NRef<NInputStreamAsyncReader> keep);
    void ready(uint64_t serial, NRef<NInputStreamAsyncReader> keep, NRef<NRunLoop> runLoop,
               NRef<NObject> source, int32_t flags);

    NRecursiveLock lock_;
    uint64_t serial_ = 0;  // moved on by every start and stop
    NRef<NInputStream> stream_;
    NRef<NRunLoop> runLoop_;
    void* buffer_ = nullptr;
    uint64_t capacity_ = 0;
    uint64_t* count_ = nullptr;
    NPendingSelector<Completion> completion_;
    NRunLoopSourceHandle watching_;
};
