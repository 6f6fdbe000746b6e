// Run loops: where work posted from other threads runs. Work crosses threads as a zero-argument
// selector posted to a run loop; when the caller names no run loop, the work goes to the main run
// loop.
//
// - The main run loop is the GUI thread's Qt event loop; there is no NRunLoop object for it. Work
//   reaches it through the Qt bridge (foundation/qt/QtEventFilter.h): a posted Qt event addressed to the
//   application object, taken by the bridge's event filter, which performs the selector on the GUI
//   thread (delayed work on a coarse Qt timer). Work posted while there is no application object
//   (or no bridge installed on it) is dropped: the selector and its target are not retained.
// - Every other thread that waits for work runs an NRunLoop of its own, made with `newRunLoop`
//   (the class factory's implementation of "NRunLoop", NIOLoop). A loop runs on the thread that
//   calls `run` / `runForTimeInterval`; every other operation may be called from any thread.
//
// Whoever queues a selector keeps it and its target retained until the call has run (retain and
// retainTarget at queueing, releaseTarget and release after the call).
#pragma once

#include <cstdint>

#include "foundation/core/MRunLoopSource.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/core/NSelector.h"

class NArray;
class NRunLoop;
class NString;

// The handle of a timer (or a source) registered on a run loop: the loop (retained) and the entry's
// id. The caller keeps it by value; it cannot be copied, only moved. Invalidating removes the entry
// from the loop and lets the loop go; the end of the handle's life invalidates it. Not thread-safe:
// one owner at a time.
class NRunLoopTimerHandle {
public:
    NRunLoopTimerHandle() = default;
    // Takes a reference to the loop. `id` names a timer, `sourceId` a source registration (-1: none).
    NRunLoopTimerHandle(NRunLoop* runLoop, int64_t id, int64_t sourceId = -1);
    ~NRunLoopTimerHandle();
    NRunLoopTimerHandle(NRunLoopTimerHandle&& other) noexcept;
    // Invalidates what this handle held, then takes over the other's content.
    NRunLoopTimerHandle& operator=(NRunLoopTimerHandle&& other) noexcept;
    NRunLoopTimerHandle(const NRunLoopTimerHandle&) = delete;
    NRunLoopTimerHandle& operator=(const NRunLoopTimerHandle&) = delete;

    // When the handle names an entry (id 0 or more): removes it from the loop, releases the loop and
    // leaves the handle empty (null, -1). Otherwise nothing.
    void invalidate();
    // The same (invalidate already lets the loop go).
    void invalidateAndRelease() { invalidate(); }

    bool isValid() const { return id_ >= 0 || sourceId_ >= 0; }
    NRunLoop* runLoop() const { return runLoop_; }  // borrowed
    int64_t id() const { return id_; }
    int64_t sourceId() const { return sourceId_; }

private:
    NRunLoop* runLoop_ = nullptr;  // retained
    int64_t id_ = -1;
    int64_t sourceId_ = -1;
};

// The handle of a source registration (the same record).
using NRunLoopSourceHandle = NRunLoopTimerHandle;

class NRunLoop : public NObject {
    N_OBJECT(NRunLoop)
public:
    void* cast(const char* token) override;

    // A timer's selector: (the loop, retained; the timer's id, its low 32 bits).
    using TimerSelector = NSelectorOf<NRef<NRunLoop>, int32_t>;
    // A source's handler: (the loop; the source object; what it is ready for, kNRunLoopSource* flags).
    using SourceHandler = NSelectorOf<NRef<NRunLoop>, NRef<NObject>, int32_t>;
    // A resolution's handler: (the resolution's id; the host name; the addresses found, possibly
    // none). See NIOLoop for the addresses' class.
    using ResolveHandler = NSelectorOf<int64_t, NRef<NString>, NRef<NArray>>;

    // ---- creation ----
    // A new loop from the class factory's preferred implementation of "NRunLoop", or null when none
    // is registered. Each call makes a new loop.
    static NRef<NRunLoop> newRunLoop();

    // ---- running (on the loop's thread) ----
    // Runs pass by pass (in each pass: the events of native sources, the polled sources that are
    // ready, the queued selectors, then the due timers and delayed selectors) until `stop`, or, when
    // seconds is greater than 0, until more than that much time has passed since the call; both are
    // tested after each pass. The result is the code of the last wait for events: 0 when it delivered
    // events (and when the loop was already stopped at the call), NResultEmpty when it ended without events,
    // or the failure that ended the run at once.
    virtual NResult runForTimeInterval(double seconds) = 0;
    // runForTimeInterval (-1), then stop.
    virtual NResult run() = 0;
    // Marks the loop stopped (once) and wakes its thread. From then on posted work is refused and
    // runForTimeInterval returns 0 at once.
    virtual void stop() = 0;
    virtual bool isStopped() = 0;

    // ---- work ----
    // Queues the selector for the next pass, behind those queued before it, and wakes the loop. A
    // stopped loop refuses it (logged; neither the selector nor its target is retained). The flag
    // would let a loop run the selector at once for a caller on its own thread; NIOLoop always queues.
    virtual void performSelector(NVoidSelector* selector, bool flag) = 0;
    // The same, run in the first pass whose timer step begins strictly after now + seconds.
    virtual void performSelectorAfterDelay(NVoidSelector* selector, double seconds) = 0;
    // Removes every queued and delayed selector whose target is the object.
    virtual void cancelPerformSelectorsWithTarget(MObject* target) = 0;

    // ---- sources ----
    virtual uint64_t sourceCount() = 0;
    // Registers a source (an MRunLoopSourceNative or MRunLoopSourcePoll) for reading or writing
    // (kind 2 is write, anything else read); the handler runs on the loop's thread when the source is
    // ready. Registering the same source for the same kind again answers 0 and changes nothing.
    virtual NResult addSource(MObject* source, SourceHandler* handler, int32_t kind, const char* tag) = 0;
    // Removes that registration: 0, or NResultFail for a null source (logged) or one not registered.
    virtual NResult removeSource(MObject* source, int32_t kind) = 0;
    // addSource, answering a handle that removes the registration when invalidated (empty when the
    // source was refused; for a registration that existed already, a handle to it).
    virtual NRunLoopSourceHandle scheduleSource(MObject* source, SourceHandler* handler, int32_t kind,
                                                const char* tag) = 0;
    // Removes the registration with that id (from a source handle); an unknown id is ignored.
    virtual void removeSourceWithId(int64_t sourceId) = 0;

    // ---- timers ----
    // Timer entries, delayed selectors included.
    virtual uint64_t timerCount() = 0;
    // A timer due `interval` seconds from now; when due its selector runs on the loop's thread with
    // (the loop, the id); a repeating timer is then due again `interval` after the time at which the
    // loop found it due. Ids count up from 0 per loop.
    virtual NRunLoopTimerHandle scheduleTimer(TimerSelector* selector, double interval, bool repeats,
                                              const char* tag) = 0;
    // Removes the timer; an unknown id is logged and ignored.
    virtual void removeTimer(int64_t id) = 0;

    // ---- host names ----
    // Resolves the host name away from the loop's thread; the handler runs on the loop's thread with
    // the result. Answers the resolution's id (-1 when the loop refuses it: stopped, or no host).
    virtual int64_t resolveHost(NString* host, ResolveHandler* handler, const char* tag) = 0;
    // Drops a pending resolution: its handler is not called. An unknown id is ignored.
    virtual void cancelResolve(int64_t id) = 0;

    // Logs what is registered on the loop.
    virtual void debugDump() = 0;

    // ---- posting by run loop (null: the main run loop) ----
    static void performSelector(NVoidSelector* selector, NRunLoop* runLoop, bool flag);
    static void performSelectorAfterDelay(NVoidSelector* selector, NRunLoop* runLoop, double seconds);

    // ---- the main run loop ----
    // With the flag set and the caller on the main thread, performs the selector at once. Otherwise
    // posts it to the Qt application object and returns; without an application object (or without
    // a bridge installed, or in a program without the Qt layer) the work is dropped.
    static void performOnMainThread(NVoidSelector* selector, bool flag);
    // Posts the selector for the GUI thread with the delay (0 or less: at the next pass of the Qt
    // event loop). Never runs at once.
    static void performOnMainThreadAfterDelay(NVoidSelector* selector, double seconds);
    // How work reaches the GUI thread's event loop: the bridge posts the selector (delay greater than
    // 0, or -1.0 for at once) and keeps it and its target retained until it has run, or drops it.
    // The Qt layer installs its bridge when the first event filter is made; until then work for the
    // main run loop is dropped. The foundation itself knows no event loop of the GUI thread.
    using MainThreadPoster = void (*)(NVoidSelector* selector, double delay);
    static void setMainThreadPoster(MainThreadPoster poster);

protected:
    NRunLoop() = default;
    ~NRunLoop() override = default;
};
