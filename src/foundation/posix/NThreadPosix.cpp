#include "foundation/posix/NThreadPosix.h"
#include "foundation/thread/NThreadPlatform.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "foundation/core/NDebug.h"

// Set by the entry routine as its very last step, after it has let go of the thread object: a join
// that saw it knows the system thread has nothing left to do.
struct NThreadPosix::ExitSignal {
    std::mutex mutex;
    std::condition_variable changed;
    bool exited = false;

    void signal() {
        std::lock_guard<std::mutex> guard(mutex);
        exited = true;
        changed.notify_all();
    }
    bool waitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, limit, [this] { return exited; });
    }
    void wait() {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [this] { return exited; });
    }
};

namespace {

// What `start` hands to the new system thread: references taken before it can run.
struct Launch {
    NThreadPosix* thread;     // retained
    NVoidSelector* selector;  // retained, may be null
    bool managed;
    std::shared_ptr<void> exit;
};

constexpr std::chrono::milliseconds kJoinReportAfter{10000};

}  // namespace

NThreadPosix::NThreadPosix(const char* name, bool managed) : NThread(name), managed_(managed) {}

NThreadPosix::~NThreadPosix() {
    {
        NLockGuard guard(platformLock_);
        joinLocked(guard);
    }
    if (selector_) selector_->release();
}

void* NThreadPosix::cast(const char* token) {
    N_CAST_AS(NThreadPosix)
    N_CAST_AS(NThread)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    return nullptr;
}

NRef<NThreadPosix> NThreadPosix::create(const char* name, bool managed) {
    return NRef<NThreadPosix>::adoptNew(new NThreadPosix(name, managed));
}

NObject* NThreadPosix::createInstance() {
    return new NThreadPosix("", false);
}

NRef<NVoidSelector> NThreadPosix::selector() {
    NLockGuard guard(platformLock_);
    return NRef<NVoidSelector>(selector_);
}

void NThreadPosix::setSelector(NVoidSelector* selector) {
    NVoidSelector* old;
    {
        NLockGuard guard(platformLock_);
        if (selector) selector->retain();
        old = selector_;
        selector_ = selector;
    }
    if (old) old->release();
}

void NThreadPosix::start() {
    NLockGuard guard(platformLock_);
    if (started_) return;
    started_ = true;
    // The entry routine's references are taken here, before the system thread exists, so the caller
    // may let the thread object go as soon as `start` returns.
    Launch* launch = new Launch{this, selector_, managed_, nullptr};
    retain();
    if (launch->selector) {
        launch->selector->retain();
        if (managed_) launch->selector->retainTarget();
    }
    bool launched = launchRegistered(managed_, [&] {
        auto exit = std::make_shared<ExitSignal>();
        launch->exit = exit;
        pthread_t handle;
        int error = pthread_create(&handle, nullptr, &NThreadPosix::entry, launch);
        if (error != 0) {
            ndebugPrintf("failed to create thread (%s) with error [%d].", name(), error);
            return false;
        }
        handle_ = handle;
        hasHandle_ = true;
        exit_ = std::move(exit);
        return true;
    });
    if (launched) return;
    // The system thread never ran: give its references back (the caller still holds one of its own).
    if (launch->selector) {
        if (managed_) launch->selector->releaseTarget();
        launch->selector->release();
    }
    delete launch;
    release();
}

void* NThreadPosix::entry(void* argument) {
    Launch* launch = static_cast<Launch*>(argument);
    NThreadPosix* self = launch->thread;
    NVoidSelector* selector = launch->selector;
    bool managed = launch->managed;
    std::shared_ptr<ExitSignal> exit = std::static_pointer_cast<ExitSignal>(launch->exit);
    delete launch;
    {
        NLockGuard guard(self->platformLock_);
        self->threadId_ = currentThreadId();
    }

    setCurrentThread(self);
    // The system's name of the thread (at most 15 bytes), for debuggers, sanitizer reports and
    // /proc/<pid>/task/<tid>/comm; a name is a courtesy, a failure changes nothing.
    if (const char* name = self->name(); name && *name) {
        char shortName[16] = {};
        std::strncpy(shortName, name, sizeof shortName - 1);
        (void)pthread_setname_np(pthread_self(), shortName);
    }
    if (selector) selector->perform();
    if (managed && selector) selector->releaseTarget();
    self->markFinished();
    if (managed) nunregisterThread(self);
    if (selector) selector->release();
    // The slot is cleared before the last reference may go, so nothing that runs later on this
    // thread finds a destroyed object there.
    setCurrentThread(nullptr);
    self->release();
    exit->signal();
    return nullptr;
}

void* NThreadPosix::nativeHandle() {
    NLockGuard guard(platformLock_);
    return hasHandle_ ? reinterpret_cast<void*>(handle_) : nullptr;
}

uint32_t NThreadPosix::threadId() {
    NLockGuard guard(platformLock_);
    return threadId_;
}

void NThreadPosix::join() {
    NLockGuard guard(platformLock_);
    joinLocked(guard);
}

void NThreadPosix::joinLocked(NLockGuard& guard) {
    if (!started_ || !hasHandle_) return;
    pthread_t handle = handle_;
    if (pthread_equal(handle, pthread_self())) {
        // The thread's own last release: nothing to wait for, only let the system thread go.
        pthread_detach(handle);
        hasHandle_ = false;
        return;
    }
    std::shared_ptr<ExitSignal> exit = exit_;
    guard.unlock();
    if (!exit->waitFor(kJoinReportAfter)) {
        ndebugPrintf("thread failed to terminate %x (%s).", static_cast<unsigned>(handle), name());
        exit->wait();
    }
    guard.relock();
    // Another join may have finished the work meanwhile.
    if (hasHandle_ && pthread_equal(handle_, handle)) {
        pthread_join(handle, nullptr);
        hasHandle_ = false;
    }
}

NRef<NThread> nplatformNewThread(const char* name, bool managed) {
    return NThreadPosix::create(name, managed);
}
