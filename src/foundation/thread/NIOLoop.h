// The I/O run loop: the implementation of NRunLoop (registered for "NRunLoop"), one per foundation
// thread that waits for work. It runs on the thread that calls `run` or `runForTimeInterval`;
// every other operation may come from any thread. Its state is guarded by its own recursive lock,
// which it leaves while it performs selectors, timer selectors and source handlers.
//
// A pass of the loop:
//   1. waits for its NSocketPoll (at most 64 events). The first pass, and every pass after a wait
//      that delivered events, only looks (no wait, lock held). Otherwise it waits with the lock left:
//      10 ms when it holds a polled source or its poller cannot be woken; until the earliest timer or
//      delayed selector is due when it holds one; else until the time limit (at most 60 s). Posting
//      work, adding sources and timers, and `stop` wake a waiting loop. A failed wait (anything but
//      NResultEmpty, "nothing") is logged as "poll %s failed!" and ends the run with its code.
//   2. hands each event's readable / writable bits to the handlers of the native sources registered
//      for reading / writing;
//   3. asks the polled sources and runs the handlers of the ready ones;
//   4. runs the selectors that were queued when the step began, oldest first;
//   5. runs the timers and delayed selectors due strictly before the step's start, one at a time,
//      walking the list from its head again after each.
// All times come from the monotonic clock.
//
// Once stopped, a loop refuses new work, sources, timers and resolutions, and lets go of everything
// it held (queued and delayed selectors with their targets, timers, sources, pending resolutions):
// none of it could run any more. Log tag "NIOLoop".
//
// Host names are resolved with getaddrinfo on a managed thread "NSocketAddressResolver"; the handler
// gets one object per address found, made by the address maker that the networking library installs
// (setAddressMaker). Until one is installed the addresses are NStrings with the numeric text
// ("127.0.0.1", "::1").
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"

class NSocketPoll;
struct NSocketPollEvent;

class NIOLoop : public NRunLoop {
    N_OBJECT(NIOLoop)
public:
    // With the class factory's poller ("NSocketPoll"), or this OS's when none is registered.
    NIOLoop();
    // With the given poller (retained).
    explicit NIOLoop(NSocketPoll* poller);
    static NObject* createInstance();
    void* cast(const char* token) override;

    NResult runForTimeInterval(double seconds) override;
    NResult run() override;
    void stop() override;
    bool isStopped() override;

    void performSelector(NVoidSelector* selector, bool flag) override;
    void performSelectorAfterDelay(NVoidSelector* selector, double seconds) override;
    void cancelPerformSelectorsWithTarget(MObject* target) override;

    uint64_t sourceCount() override;
    NResult addSource(MObject* source, SourceHandler* handler, int32_t kind, const char* tag) override;
    NResult removeSource(MObject* source, int32_t kind) override;
    NRunLoopSourceHandle scheduleSource(MObject* source, SourceHandler* handler, int32_t kind,
                                        const char* tag) override;
    void removeSourceWithId(int64_t sourceId) override;

    uint64_t timerCount() override;
    NRunLoopTimerHandle scheduleTimer(TimerSelector* selector, double interval, bool repeats,
                                      const char* tag) override;
    void removeTimer(int64_t id) override;

    int64_t resolveHost(NString* host, ResolveHandler* handler, const char* tag) override;
    void cancelResolve(int64_t id) override;

    void debugDump() override;

    NSocketPoll* poller() const { return poller_; }  // borrowed

    // Makes the object handed to resolution handlers for one address (a sockaddr of `length` bytes);
    // null skips the address. Installed once at start-up by the networking library; null restores
    // the numeric texts.
    using AddressMaker = NRef<NObject> (*)(const void* address, uint32_t length);
    static void setAddressMaker(AddressMaker maker);

protected:
    ~NIOLoop() override;

private:
    struct Queued {
        NVoidSelector* selector;  // retained, target retained
        uint64_t sequence;
    };
    struct Timer {
        int64_t id;        // -1: a delayed selector
        int64_t due;       // monotonic microseconds
        int64_t interval;  // microseconds
        bool repeats;
        TimerSelector* selector;  // retained (timers)
        NVoidSelector* delayed;   // retained, target retained (delayed selectors)
        const char* tag;
    };
    struct Source {
        int64_t id;
        NObject* object;             // retained
        MRunLoopSource* source;      // the object's run-loop source part
        MRunLoopSourcePoll* polled;  // null: native, waited on by the poller
        int32_t kind;                // kNRunLoopEventRead or kNRunLoopEventWrite
        SourceHandler* handler;      // retained
        const char* tag;
    };
    struct Resolution {
        int64_t id;
        NString* host;            // retained
        ResolveHandler* handler;  // retained, target retained
        const char* tag;
    };
    struct Released;  // what leaves the loop, let go after its lock

    void takeEverything(Released& released);
    Source* findSource(int64_t sourceId);
    NResult addSourceLocked(MObject* source, SourceHandler* handler, int32_t kind, const char* tag,
                            int64_t* id);
    NResult addSourceReporting(MObject* source, SourceHandler* handler, int32_t kind, const char* tag,
                               int64_t* id);
    void removeSourceAt(size_t index, Released& released);
    // The interest of all native registrations of the source part (0: none left).
    int32_t pollerFlags(MRunLoopSource* part);
    int64_t waitMicroseconds(int64_t start, int64_t limit);
    void dispatchEvents(NLockGuard& guard, const NSocketPollEvent* events, uint64_t count);
    void runSourceHandler(NLockGuard& guard, int64_t sourceId, int32_t flags);
    void pollSources(NLockGuard& guard);
    void runQueue(NLockGuard& guard);
    void runTimers(NLockGuard& guard);
    static void resolveOnThread(NIOLoop* loop, int64_t id, NRef<NString> host);
    static void deliverOnLoop(NIOLoop* loop, int64_t id, NRef<NArray> addresses);

    NRecursiveLock lock_;
    NSocketPoll* poller_;  // retained
    bool stopped_ = false;
    std::deque<Queued> queue_;
    std::vector<Timer> timers_;
    std::vector<Source> sources_;
    std::vector<Resolution> resolutions_;
    uint64_t nextSequence_ = 0;
    int64_t nextTimerId_ = 0;
    int64_t nextSourceId_ = 0;
    int64_t nextResolutionId_ = 0;
};
