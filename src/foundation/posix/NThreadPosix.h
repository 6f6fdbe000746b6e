// This OS's foundation thread: a POSIX thread running the NThread's body.
//
// `start` creates the system thread once. Its entry routine keeps the thread object and the body
// alive while it runs, records the thread object in the thread-local slot (NThread::currentThread),
// performs the body, marks the thread finished and, for a managed thread, unregisters it from the
// class factory. `join` waits for the system thread's end: up to 10 seconds, then it reports
// "thread failed to terminate %x (%s)." and waits without limit. A join on the thread itself (the
// last release of a thread object may happen there) only lets the system thread go.
#pragma once

#include <pthread.h>

#include <memory>

#include "foundation/thread/NThread.h"

class NThreadPosix : public NThread {
    N_OBJECT(NThreadPosix)
public:
    void* cast(const char* token) override;

    // A new thread object, retained: no body, not started, not finished, not cancelled.
    static NRef<NThreadPosix> create(const char* name, bool managed);
    // The class factory's function (an unnamed, unmanaged thread).
    static NObject* createInstance();

    NRef<NVoidSelector> selector() override;
    void setSelector(NVoidSelector* selector) override;
    void start() override;
    void* nativeHandle() override;
    void join() override;

    // The calling thread's NThread (borrowed), or null.
    static NThread* threadLocalThread() { return currentThreadNoRetain(); }
    // The system thread id of the running thread (0 before its entry routine ran).
    uint32_t threadId();

protected:
    NThreadPosix(const char* name, bool managed);
    ~NThreadPosix() override;

private:
    struct ExitSignal;
    static void* entry(void* argument);
    // The steps of join, under platformLock_ (left while waiting).
    void joinLocked(NLockGuard& guard);

    NRecursiveLock platformLock_;  // guards the fields below
    pthread_t handle_{};
    bool hasHandle_ = false;
    uint32_t threadId_ = 0;
    NVoidSelector* selector_ = nullptr;  // retained
    bool started_ = false;
    bool managed_;
    std::shared_ptr<ExitSignal> exit_;  // shared with the running entry routine
};
