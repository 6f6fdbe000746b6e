// Delayed releases: references kept until a delay has passed and then released on the main run loop.
// Part of the class factory (NClassFactory.h), which drains them at shutdown.
//
// Every due time uses a monotonic clock that tests may replace, with the sleep of the shutdown wait.
// References are always released outside the lock (a destructor may run arbitrary code).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"

class NDelayedReleases : public NObject {
    N_OBJECT(NDelayedReleases)
public:
    void* cast(const char* token) override;

    // The process-wide queue, retained; the first call creates it.
    static NRef<NDelayedReleases> shared();
    static void releaseShared();
    // A queue of its own (tools and tests).
    static NRef<NDelayedReleases> create();

    // Keeps a reference to the object until the delay has passed; the main run loop releases it then.
    void releaseAfterDelay(MObject* object, double seconds);
    // Removes the first entry holding the object and releases its reference at once.
    void cancelDelayedRelease(MObject* object);
    // Releases every entry that is due by the drain rule (due time passed, or more than 5 seconds
    // away) and answers whether entries remain.
    bool drainDelayedReleases();
    // The main run loop's wake-up: releases every entry whose due time has passed and posts itself
    // again for the earliest remaining one.
    void releaseDueDelayedReleases();
    uint64_t delayedReleaseCount();
    // Drains until the queue is empty, sleeping a little between passes while entries due within the
    // drain horizon are not yet due.
    void drainForShutdown();

    struct Clock {
        std::function<double()> now;
        std::function<void(double)> sleep;
    };
    // Replaces the parts of the clock that are set.
    void setClock(Clock clock);

protected:
    NDelayedReleases();
    ~NDelayedReleases() override;

private:
    struct DelayedRelease {
        NRef<NObject> object;
        double due;
    };
    // One drain step under the lock (left around the release); answers whether it released one.
    bool drainStep(NLockGuard& guard);
    void postWakeUp(double seconds);
    double now();

    NRecursiveLock lock_;
    std::vector<DelayedRelease> delayed_;
    Clock clock_;
};
