// The range scanner: the abstract worker that probes a given array of host records on a thread of its
// own (the echo sweep, the NetBIOS scanner, the port prober). The subnet scanner hands the same array
// to all of them; each writes what it learns into the records through their locked operations.
//
// Reports:
//   serverUpdatedSelectors (scanner, record)  a probe produced a result for the record
//   finishedSelectors      (scanner)          the worker ran to its end without being stopped
// Both lists are guarded by the scanner's lock; the worker calls a copy of a list with the lock
// released, so an observer may call back into the scanner.
//
// Worker pattern: `start` makes one worker thread (a scanner runs at most one); the worker holds the
// scanner's lock while it works and releases it around every wait, sleep and report; it polls its
// thread's cancellation in every loop and leaves without the finished report when cancelled. `stop`
// (each subclass says what else it does) cancels the worker and waits for it, so after `stop` has
// returned no report comes any more (a `stop` called by an observer on the worker's own thread only
// cancels).
#pragma once

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"

class NArray;
class NNetScannerServer;
class NSocketAddress;
class NThread;

class NNetScannerIPRange : public NObject {
    N_OBJECT(NNetScannerIPRange)
public:
    using ServerUpdatedList = NSelectorList<NRef<NNetScannerIPRange>, NRef<NNetScannerServer>>;
    using FinishedList = NSelectorList<NRef<NNetScannerIPRange>>;
    struct Observers {
        ServerUpdatedList serverUpdatedSelectors;
        FinishedList finishedSelectors;
    };

    void* cast(const char* token) override;

    // The records to probe (retained); called before `start`.
    virtual void setServers(NArray* servers);
    // True unless a subclass says otherwise.
    virtual bool isAvailable();
    virtual void start() = 0;
    virtual void stop() = 0;

    NRef<NArray> servers();
    // Runs `edit` (taking an Observers&) under the scanner's lock.
    template <class Edit>
    void editObservers(Edit&& edit) {
        NLockGuard guard(lock_);
        edit(observers_);
    }
    // Whether a worker thread is held (started and not yet dropped by a stop).
    bool hasWorker();

protected:
    NNetScannerIPRange() = default;
    ~NNetScannerIPRange() override;

    // The worker's body, run on the thread `startWorker` makes.
    virtual void runWorker() = 0;

    // Under the lock: makes and starts the worker thread named `name` unless one exists.
    void startWorker(const char* name);
    // With the lock held through `guard`: cancels the worker, waits for its end without the lock and
    // drops it. Nothing without a worker; only cancels when called on the worker's own thread.
    void stopThread(NLockGuard& guard);
    // The first record whose first address equals the address, or null. Lock held.
    NRef<NNetScannerServer> serverForAddress(NSocketAddress* address);
    // Worker: reports the record to a copy of serverUpdatedSelectors with the lock released.
    void reportServer(NLockGuard& guard, NNetScannerServer* record);
    // Worker: unless its thread is cancelled, reports the end to a copy of finishedSelectors with the
    // lock released.
    void reportFinished(NLockGuard& guard);
    static bool workerCancelled();

    NRecursiveLock lock_;
    NRef<NArray> servers_;
    Observers observers_;
    NRef<NThread> worker_;
};
