// The registry of managed foundation threads: a managed thread is registered from `start` until its
// body has returned, and shutdown cancels and joins every thread still registered. Part of the class
// factory (NClassFactory.h); NThread registers through the shared registry.
#pragma once

#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"

class NThread;

class NThreadRegistry : public NObject {
    N_OBJECT(NThreadRegistry)
public:
    void* cast(const char* token) override;

    // The process-wide registry, retained; the first call creates it.
    static NRef<NThreadRegistry> shared();
    static void releaseShared();
    // A registry of its own (tools and tests).
    static NRef<NThreadRegistry> create();

    // Registration after shutdown began is logged and still done.
    void registerThread(NThread* thread);
    void unregisterThread(NThread* thread);
    bool isThreadRegistered(NThread* thread);

    // Marks the registry as shutting down, cancels every registered thread, then joins each one. A
    // thread that has ended is taken off after its join even when its routine did not do so itself (a
    // thread whose platform thread never ran cannot hold the shutdown up).
    void cancelAndJoinAll();
    // From now on a registration is logged as late (shutdown has begun).
    void markTerminating();
    bool isTerminating();

protected:
    NThreadRegistry() = default;
    ~NThreadRegistry() override;

private:
    NRecursiveLock lock_;
    std::vector<NRef<NThread>> threads_;
    bool terminating_ = false;
};
