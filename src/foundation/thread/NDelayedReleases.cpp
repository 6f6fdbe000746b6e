#include "foundation/thread/NDelayedReleases.h"

#include "foundation/core/NClock.h"
#include "foundation/core/NSelector.h"
#include "foundation/core/NSharedInstance.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"

namespace {

// Entries due further away than this are released at once by a drain.
constexpr double kDrainHorizon = 5.0;
constexpr double kShutdownPollInterval = 0.1;

NSharedInstance<NDelayedReleases> gSharedDelayedReleases;

void wakeUp(NDelayedReleases* queue) {
    queue->releaseDueDelayedReleases();
}

}  // namespace

NDelayedReleases::NDelayedReleases() {
    clock_.now = [] { return double(NClock::monotonicMicroseconds()) / 1000000.0; };
    clock_.sleep = [](double seconds) { NThread::sleepForTimeInterval(seconds); };
}

NDelayedReleases::~NDelayedReleases() {
    while (!delayed_.empty()) delayed_.pop_back();  // last to first
}

void* NDelayedReleases::cast(const char* token) {
    N_CAST_AS(NDelayedReleases)
    return NObject::cast(token);
}

NRef<NDelayedReleases> NDelayedReleases::shared() {
    return gSharedDelayedReleases.get([] { return NRef<NDelayedReleases>::adoptNew(new NDelayedReleases); });
}

void NDelayedReleases::releaseShared() {
    gSharedDelayedReleases.take();
}

NRef<NDelayedReleases> NDelayedReleases::create() {
    return NRef<NDelayedReleases>::adoptNew(new NDelayedReleases);
}

void NDelayedReleases::setClock(Clock clock) {
    NLockGuard guard(lock_);
    if (clock.now) clock_.now = std::move(clock.now);
    if (clock.sleep) clock_.sleep = std::move(clock.sleep);
}

double NDelayedReleases::now() {
    return clock_.now();
}

void NDelayedReleases::postWakeUp(double seconds) {
    NRef<NVoidSelector> selector = NSelectorWithTarget::selectorWithTarget(this, &wakeUp);
    NRunLoop::performOnMainThreadAfterDelay(selector.get(), seconds);
}

void NDelayedReleases::releaseAfterDelay(MObject* object, double seconds) {
    if (!object) return;
    {
        NLockGuard guard(lock_);
        delayed_.push_back(DelayedRelease{NRef<NObject>(object->self()), now() + seconds});
    }
    postWakeUp(seconds);
}

void NDelayedReleases::cancelDelayedRelease(MObject* object) {
    if (!object) return;
    NObject* header = object->self();
    NRef<NObject> released;
    {
        NLockGuard guard(lock_);
        for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
            if (it->object.get() == header) {
                released = std::move(it->object);
                delayed_.erase(it);
                break;
            }
        }
    }
}

void NDelayedReleases::releaseDueDelayedReleases() {
    NLockGuard guard(lock_);
    const double start = now();
    for (;;) {
        auto it = delayed_.begin();
        while (it != delayed_.end() && !(it->due < start)) ++it;
        if (it == delayed_.end()) break;
        NRef<NObject> object = std::move(it->object);
        delayed_.erase(it);
        guard.unlock();
        object.reset();  // destructors may run arbitrary code: never under the lock
        guard.relock();
    }
    if (delayed_.empty()) return;
    double earliest = delayed_.front().due;
    for (const DelayedRelease& d : delayed_)
        if (d.due < earliest) earliest = d.due;
    double wait = earliest - now();
    guard.unlock();
    postWakeUp(wait > 0 ? wait : 0);
}

bool NDelayedReleases::drainStep(NLockGuard& guard) {
    const double t = now();
    for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
        if (it->due < t || it->due > t + kDrainHorizon) {
            NRef<NObject> object = std::move(it->object);
            delayed_.erase(it);
            guard.unlock();
            object.reset();
            guard.relock();
            return true;
        }
    }
    return false;
}

bool NDelayedReleases::drainDelayedReleases() {
    NLockGuard guard(lock_);
    while (drainStep(guard)) {
    }
    return !delayed_.empty();
}

uint64_t NDelayedReleases::delayedReleaseCount() {
    NLockGuard guard(lock_);
    return delayed_.size();
}

void NDelayedReleases::drainForShutdown() {
    NLockGuard guard(lock_);
    while (!delayed_.empty()) {
        if (!drainStep(guard)) {
            guard.unlock();
            clock_.sleep(kShutdownPollInterval);
            guard.relock();
        }
    }
}
