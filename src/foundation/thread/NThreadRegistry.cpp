#include "foundation/thread/NThreadRegistry.h"

#include "foundation/core/NLog.h"
#include "foundation/core/NSharedInstance.h"
#include "foundation/thread/NThread.h"

namespace {

const char kNThreadRegistryTag[] = "ClassFactory";

NSharedInstance<NThreadRegistry> gSharedThreadRegistry;

}  // namespace

NThreadRegistry::~NThreadRegistry() {
    threads_.clear();
}

void* NThreadRegistry::cast(const char* token) {
    N_CAST_AS(NThreadRegistry)
    return NObject::cast(token);
}

NRef<NThreadRegistry> NThreadRegistry::shared() {
    return gSharedThreadRegistry.get([] { return NRef<NThreadRegistry>::adoptNew(new NThreadRegistry); });
}

void NThreadRegistry::releaseShared() {
    gSharedThreadRegistry.take();
}

NRef<NThreadRegistry> NThreadRegistry::create() {
    return NRef<NThreadRegistry>::adoptNew(new NThreadRegistry);
}

void NThreadRegistry::registerThread(NThread* thread) {
    if (!thread) return;
    NLockGuard guard(lock_);
    if (terminating_)
        nlog(kNThreadRegistryTag, nullptr, kNLogLevelInfo, "register thread while terminating!");
    threads_.push_back(NRef<NThread>(thread));
}

void NThreadRegistry::unregisterThread(NThread* thread) {
    NRef<NThread> removed;
    {
        NLockGuard guard(lock_);
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
            if (it->get() == thread) {
                removed = std::move(*it);
                threads_.erase(it);
                break;
            }
        }
    }
    // `removed` is released here, outside the lock.
}

bool NThreadRegistry::isThreadRegistered(NThread* thread) {
    NLockGuard guard(lock_);
    for (auto& t : threads_)
        if (t.get() == thread) return true;
    return false;
}

bool NThreadRegistry::isTerminating() {
    NLockGuard guard(lock_);
    return terminating_;
}

void NThreadRegistry::markTerminating() {
    NLockGuard guard(lock_);
    terminating_ = true;
}

void NThreadRegistry::cancelAndJoinAll() {
    NLockGuard guard(lock_);
    terminating_ = true;
    {
        std::vector<NRef<NThread>> threads = threads_;
        guard.unlock();
        for (auto& thread : threads) thread->cancel();
        // A thread that ended meanwhile may go with this last reference; its destructor takes the
        // thread's own lock, which a starting thread holds while it registers: not under ours.
        threads.clear();
        guard.relock();
    }
    while (!threads_.empty()) {
        NRef<NThread> thread = threads_.front();
        nlog(kNThreadRegistryTag, nullptr, kNLogLevelDebug, "Waiting for thread %s", thread->name());
        guard.unlock();
        thread->join();
        guard.relock();
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
            if (it->get() == thread.get()) {
                threads_.erase(it);
                break;
            }
        }
        guard.unlock();
        thread.reset();
        guard.relock();
    }
}

void nregisterThread(NThread* thread) {
    NThreadRegistry::shared()->registerThread(thread);
}

void nunregisterThread(NThread* thread) {
    NThreadRegistry::shared()->unregisterThread(thread);
}
