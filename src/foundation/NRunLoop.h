// Run loops: where work posted from other threads runs. Work crosses threads as a zero-argument
// selector posted to a run loop; when the caller names no run loop, the work goes to the main run
// loop (the GUI thread's Qt event loop, reached through its bridge).
//
// NRunLoop is the interface of a foundation thread's loop; its implementation registers with the
// class factory under "NRunLoop". Every queue keeps a posted selector and its target retained until
// the call has run.
//
// The main run loop is reached through a bridge (MMainRunLoopBridge) that the GUI layer installs at
// start-up. Until one is installed, selectors posted to the main run loop wait in a process-wide
// queue that the main thread works off with `runMainThreadQueue` (console programs and tests); a
// bridge installed later takes over what is waiting.
#pragma once

#include <cstdint>

#include "foundation/NObject.h"
#include "foundation/NSelector.h"

class NRunLoop : public NObject {
    N_OBJECT(NRunLoop)
public:
    void* cast(const char* token) override;

    // Queues the selector for the next pass of the loop on its thread, behind those queued before it:
    // retains it and calls its retainTarget; after it has run, releaseTarget and release. A stopped
    // loop refuses it. The flag allows a loop to run it at once when the caller already runs on it.
    virtual void performSelector(NVoidSelector* selector, bool flag) = 0;
    // The same after a delay in seconds.
    virtual void performSelectorAfterDelay(NVoidSelector* selector, double seconds) = 0;

    // ---- posting by run loop (null: the main run loop) ----
    static void performSelector(NVoidSelector* selector, NRunLoop* runLoop, bool flag);
    static void performSelectorAfterDelay(NVoidSelector* selector, NRunLoop* runLoop, double seconds);

    // ---- the main run loop ----
    // Posts to the main run loop and returns at once; with the flag set and the caller on the main
    // thread, the selector runs at once instead.
    static void performOnMainThread(NVoidSelector* selector, bool flag);
    static void performOnMainThreadAfterDelay(NVoidSelector* selector, double seconds);

    // Installs (or, with null, removes) the bridge to the main run loop; selectors waiting in the
    // built-in queue are handed to the new bridge in their order, with the time they still have.
    static void setMainRunLoopBridge(class MMainRunLoopBridge* bridge);

    // Without a bridge: runs every selector of the built-in main queue that is due, oldest first, on
    // the calling thread (the main thread); answers how many ran. Selectors posted while it runs wait
    // for the next call.
    static int runMainThreadQueue();
    // Seconds until the next queued selector is due (0 when one is due now), or -1 for an empty queue.
    static double secondsUntilNextMainThreadSelector();
    // Drops everything still queued (releasing selectors and targets), at the end of the process.
    static void discardMainThreadQueue();

protected:
    NRunLoop() = default;
    ~NRunLoop() override = default;
};

// What the GUI layer provides to run selectors on the main thread. Both operations take over the
// queue's duty: retain the selector and call retainTarget when queueing, then releaseTarget and
// release after the call.
class MMainRunLoopBridge : public virtual MObject {
    N_INTERFACE(MMainRunLoopBridge)
public:
    virtual void performOnMainThread(NVoidSelector* selector, bool flag) = 0;
    virtual void performOnMainThreadAfterDelay(NVoidSelector* selector, double seconds) = 0;
};
