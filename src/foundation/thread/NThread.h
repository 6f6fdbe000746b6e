// Foundation threads. Every thread of the system other than the GUI thread is an NThread whose body
// is a selector; the platform implementation (NThreadPosix, foundation/posix) creates the system
// thread.
//
// Life of a thread: created with its body (threadWithSelector, not started) -> started (the system
// thread runs the body) -> finished (the body returned) -> joined -> destroyed at its last release.
// The running thread holds a reference of its own, so the object outlives its body; the last release
// may happen on the thread itself.
//
// - A managed thread keeps its body's target retained while it runs and is registered with the class
//   factory from `start` until its body has returned; the factory cancels and joins every registered
//   thread when it shuts down.
// - `cancel` (the MCancellable part) sets the cancelled flag, stops the run loop kept under
//   "--runloop--" in the thread dictionary (see setRunLoop) and cancels the registered cancellables;
//   it does not stop the body by itself: the body polls isCurrentThreadCancelled.
// - A thread that waits for work runs an NRunLoop of its own (NRunLoop::newRunLoop) and should store
//   it with setRunLoop, so that cancelling the thread (and the factory's shutdown) wakes it.
//
// Every field is guarded by the thread's recursive lock; operations leave it before calling out.
#pragma once

#include <cstdint>

#include "foundation/core/MCancellable.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/core/NSelector.h"
#include "foundation/core/NVector.h"

class NMutableDictionary;
class NRunLoop;
class NThread;

// The class factory's thread registry, through the shared factory (see NClassFactory). A registered
// thread is cancelled and joined when the factory shuts down.
void nregisterThread(NThread* thread);
void nunregisterThread(NThread* thread);

class NThread : public NObject, public MCancellable {
    N_OBJECT(NThread)
public:
    void* cast(const char* token) override;

    // ---- creation ----
    // A new thread object (the platform's, NThreadPosix) with the body; not started: the caller
    // keeps the reference, calls `start`, and later `cancel` and `join` as it needs. The name must
    // live as long as the process (a literal); it shows in logs. Null when the thread cannot be made.
    static NRef<NThread> threadWithSelector(NVoidSelector* selector, const char* name, bool managed);
    // The names other parts of the system use for the same thing. The thread is not started either;
    // flags: non-zero makes a managed thread.
    static NRef<NThread> detachNewThread(NVoidSelector* selector, const char* name, uint32_t flags) {
        return threadWithSelector(selector, name, flags != 0);
    }
    static NRef<NThread> detachNewThread(const char* name, uint32_t flags, NVoidSelector* selector) {
        return threadWithSelector(selector, name, flags != 0);
    }

    // ---- the thread's operations ----
    // The body, retained.
    virtual NRef<NVoidSelector> selector() = 0;
    // Answers NResultNotImplemented and changes nothing.
    virtual NResult notImplementedOperation() { return NResultNotImplemented; }
    // Replaces the body (before `start`).
    virtual void setSelector(NVoidSelector* selector) = 0;
    // Starts the system thread, once; a second call does nothing.
    virtual void start() = 0;
    // The platform's thread handle, or null (not started, or joined). Not retained.
    virtual void* nativeHandle() { return nullptr; }
    void* threadHandle() { return nativeHandle(); }
    // The name given at creation.
    virtual const char* name();
    // Does nothing.
    virtual void emptyOperation() {}
    // Per-thread values, retained. The entry under "--runloop--" is the thread's run loop.
    virtual NRef<NMutableDictionary> threadDictionary();
    // Enter and leave the thread's lock.
    virtual void lock();
    virtual void unlock();
    // Waits for the end of the system thread and gives its handle back; returns at once for a thread
    // that was never started. A thread that does not end within 10 seconds is reported once, then
    // waited for without limit.
    virtual void join() = 0;
    // Objects cancelled together with the thread. Adding retains (the same object may be added more
    // than once); removing drops the first entry with the same address and releases it.
    virtual void addCancellable(MCancellable* cancellable);
    virtual void removeCancellable(MCancellable* cancellable);

    // Sets the cancelled flag (never cleared), stops the run loop under "--runloop--" and cancels
    // the registered cancellables, in their order, outside the lock. Allowed at any time, also
    // before `start`.
    void cancel() override;

    bool isCancelled();
    bool isFinished();
    void markFinished();

    // The thread's run loop, kept in the thread dictionary under "--runloop--" (null removes it);
    // `cancel` stops it.
    void setRunLoop(NRunLoop* runLoop);
    NRef<NRunLoop> runLoop();

    // ---- the calling thread ----
    // The calling thread's NThread, or null on the GUI thread and on threads not started as NThreads.
    static NThread* currentThreadNoRetain();
    static NRef<NThread> currentThread() { return NRef<NThread>(currentThreadNoRetain()); }
    // True when the calling thread has no NThread (the GUI thread, and threads the system did not start).
    static bool isMainThread() { return currentThreadNoRetain() == nullptr; }
    // The current thread's name, or "Main" without a current NThread.
    static const char* currentThreadName();
    static bool isCurrentThreadCancelled();

    // Sleeps the calling thread for seconds x 1000 milliseconds, truncated toward zero.
    static void sleepForTimeInterval(double seconds);
    // The calling thread's system thread id (32 bits).
    static uint32_t currentThreadId();

protected:
    explicit NThread(const char* name);
    // Frees the cancellable list without releasing entries still in it (owners remove what they
    // added), then lets the dictionary go.
    ~NThread() override;

    // For the platform's entry routine: records the thread object of the calling thread.
    static void setCurrentThread(NThread* thread);

    // For implementations of `start`: a managed thread is registered with the class factory before
    // `launch` creates the platform thread (so shutdown cannot miss a thread being born), and is
    // unregistered again when `launch` answers false, so a thread that never ran cannot hold up the
    // factory's shutdown. Answers what `launch` answered.
    template <class Launch>
    bool launchRegistered(bool managed, Launch&& launch) {
        if (managed) nregisterThread(this);
        bool started = launch();
        if (!started && managed) nunregisterThread(this);
        return started;
    }

    NRecursiveLock lock_;

private:
    NMutableDictionary* dictionary_;  // retained
    bool cancelled_ = false;
    bool finished_ = false;
    const char* name_;
    NVectorOf<MCancellable*> cancellables_;  // each retained
};
