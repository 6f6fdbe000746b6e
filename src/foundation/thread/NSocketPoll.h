// The readiness poller beneath the I/O run loop (NIOLoop): native run-loop sources (file
// descriptors: sockets, pipes, event descriptors) are registered with an interest in reading,
// writing or both; one `poll` waits until some of them are ready or a time-out passes and reports
// them as events; another thread can wake a waiting `poll`.
//
// This is the abstract class with the default answers; this OS's implementation is NSocketPollPosix
// (foundation/posix), registered with the class factory for "NSocketPoll". Implementations guard
// their source lists with the poller's lock and leave it while `poll` waits, so that other threads
// can add, change and remove sources and wake the poller during a wait.
#pragma once

#include <cstdint>

#include "foundation/core/MRunLoopSource.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

// One event that `poll` reports: the source and what it is ready for (kNRunLoopSourceRead 1,
// kNRunLoopSourceWrite 2, both 3; or the source's interest bits with kNRunLoopSourceError 4 when it
// only reported an error).
struct NSocketPollEvent {
    MRunLoopSource* source;  // borrowed: the registered source
    int32_t flags;
};

class NSocketPoll : public NObject {
    N_OBJECT(NSocketPoll)
public:
    void* cast(const char* token) override;

    // A new poller of the class factory's preferred implementation, retained; null when none is
    // registered. Each I/O run loop makes its own.
    static NRef<NSocketPoll> create();

    // True when the poller can wait on this source (NSocketPollPosix: any MRunLoopSourceNative).
    virtual bool canHandleSource(MObject* source) = 0;
    // Adds the source with its interest flags, or replaces the flags of a registered source; wakes
    // a waiting poll. Answers 0.
    virtual NResult addSource(MRunLoopSource* source, int32_t flags) = 0;
    // Sets the flags of a registered source when bit 1 or 2 is set, removes it otherwise; wakes a
    // waiting poll. Answers 0 (also for a source that is not registered).
    virtual NResult setSourceFlags(MRunLoopSource* source, int32_t flags) = 0;
    // Removes the source: 0, or NResultFail when it is not registered. Wakes a waiting poll.
    virtual NResult removeSource(MRunLoopSource* source) = 0;
    // Waits up to the time-out in microseconds (0: only look; negative: no limit) and fills at most
    // `capacity` events. Answers 0 with the count of events, NResultEmpty when nothing became ready in time
    // (or the wait was woken), another negative code on failure. `count` may be null.
    virtual NResult poll(NSocketPollEvent* events, uint64_t capacity, uint64_t* count,
                         int64_t timeoutMicroseconds) = 0;
    // True when `wakeUp` can interrupt a waiting poll. While it answers false the I/O run loop never
    // waits longer than 10 ms at a time.
    virtual bool canWakeUp() { return false; }
    // Interrupts a poll that waits in another thread (or the next one, when none waits now).
    virtual void wakeUp() {}
    // Operations without a use: they keep their base answers.
    virtual bool notImplementedQuery() { return false; }
    virtual NResult notImplementedOperation1() { return NResultNotImplemented; }
    virtual NResult notImplementedOperation2() { return NResultNotImplemented; }

protected:
    NSocketPoll() = default;
    ~NSocketPoll() override = default;

    NRecursiveLock lock_;
};
