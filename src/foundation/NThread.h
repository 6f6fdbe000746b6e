// Foundation threads. Every thread of the system other than the GUI thread is an NThread whose body
// is a selector; the platform implementation (NThreadPosix) creates the system thread.
//
// This header holds the common part: the name, the cancelled and finished flags, the thread-local
// current thread, the start-time registration with the class factory, and the class functions that
// need no thread object (sleeping, the system thread id). Implementations add the body, the run loop
// entry and the cancellable list on top; every operation here is meant to stay as it is.
#pragma once

#include <cstdint>

#include "foundation/MCancellable.h"
#include "foundation/NLock.h"
#include "foundation/NObject.h"

class NThread;

// The class factory's thread registry, through the shared factory (see NClassFactory). A registered
// thread is cancelled and joined when the factory shuts down.
void nregisterThread(NThread* thread);
void nunregisterThread(NThread* thread);

class NThread : public NObject, public MCancellable {
    N_OBJECT(NThread)
public:
    void* cast(const char* token) override;

    // Starts the platform thread, once; a second call does nothing.
    virtual void start() = 0;
    // Waits for the end of the platform thread; returns at once for a thread never started.
    virtual void join() = 0;

    // The name given at creation (a text that lives as long as the process).
    const char* name();
    bool isCancelled();
    bool isFinished();
    void markFinished();
    // Sets the cancelled flag (never cleared). The body sees it through isCurrentThreadCancelled.
    void cancel() override;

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
    explicit NThread(const char* name) : name_(name ? name : "") {}
    ~NThread() override = default;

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
    const char* name_;
    bool cancelled_ = false;
    bool finished_ = false;
};
