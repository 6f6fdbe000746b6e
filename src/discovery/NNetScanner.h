// The local-network scanner: what the server-list side starts, stops and observes (the subnet
// scanner, the Bonjour scanner, the union of several scanners).
//
// A scanner reports through three observer lists:
//   startedSelectors        (scanner)            a scan has begun
//   serversChangedSelectors (scanner, servers)   the complete current result set, an NArray of
//                                                NNetScannerServer that the observer may keep (a copy
//                                                or a new array, never a live one)
//   finishedSelectors       (scanner)            the scan ran to its end (never after `stop`)
// A record bound to a run loop (addFunctionOnMainThread, addMethodOnRunLoop, ...) is delivered there;
// a direct record runs on the reporting thread, which may hold the scanner's own lock (see each
// scanner). Observers edit the lists through `editObservers` at any time; a report calls a copy of
// the list made under the lists' lock, so an observer may edit the lists or stop the scanner from
// inside its call.
//
// Lifetime: a scanner is stopped by its owner before the owner lets it go; after `stop` has returned
// no report of the stopped scan arrives any more.
#pragma once

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"

class NArray;

class NNetScanner : public NObject {
    N_OBJECT(NNetScanner)
public:
    using StartedList = NSelectorList<NRef<NNetScanner>>;
    using ServersChangedList = NSelectorList<NRef<NNetScanner>, NRef<NArray>>;
    using FinishedList = NSelectorList<NRef<NNetScanner>>;
    struct Observers {
        StartedList startedSelectors;
        ServersChangedList serversChangedSelectors;
        FinishedList finishedSelectors;
    };

    void* cast(const char* token) override;

    // Whether the scanner can work on this machine.
    virtual bool isAvailable() = 0;
    virtual void start() = 0;
    virtual bool isRunning() = 0;
    // Ends a scan; no finishedSelectors call results from it.
    virtual void stop() = 0;
    // Scans again from the beginning.
    virtual void restart() = 0;

    // Runs `edit` (taking an Observers&) under the lists' lock.
    template <class Edit>
    void editObservers(Edit&& edit) {
        NLockGuard guard(observersLock_);
        edit(observers_);
    }
    // Removes every record of the three lists whose target is the object.
    void removeObserversForTarget(MObject* target);

protected:
    NNetScanner() = default;
    ~NNetScanner() override = default;

    // Call a copy of the list (made under the lists' lock) with this scanner.
    void reportStarted();
    void reportServersChanged(NArray* servers);
    void reportFinished();

private:
    NRecursiveLock observersLock_;
    Observers observers_;
};
