// The scanner union: several scanners run as one, their host records merged into one list, so that a
// host seen by the subnet scanner and by DNS-SD is listed once with all its services.
//
// The union registers direct handlers on its members' three observer lists when it is made and
// removes them when it goes. Each member's latest result array is kept; after every report of one the
// whole merged list is rebuilt from scratch under the union's lock and reported, as a new array,
// through the union's serversChangedSelectors. Records are matched by address first, then by name,
// through indexes (no search over the merged list for each record): the first merged record sharing
// an address with the incoming one, else the first with the same name. A DNS-SD member's name and
// services take precedence; a record with no service that matches nothing is left out. Merged
// records are new objects; the service objects are shared with the members' records.
//
// One scan: `start` starts every member; the union reports started once, at the first member that
// reports started, and finished once every member that started has finished (and not before `start`
// has started them all). `stop` stops every member; no finished report follows. `restart` restarts
// the members (a DNS-SD member is started); when every member is a DNS-SD scanner the merged list is
// reported at once.
//
// Threads: the handlers run on whichever thread a member reports from; the union's own reports are
// made under its lock, in order, so observers normally bind them to the main run loop. Members are
// started and stopped without the union's lock held. Log tag "NNetScannerUnion".
#pragma once

#include <cstdint>
#include <vector>

#include "discovery/NNetScanner.h"
#include "foundation/core/NLock.h"

class NArray;
class NMutableArray;

class NNetScannerUnion : public NNetScanner {
    N_OBJECT(NNetScannerUnion)
public:
    // The members (NNetScanner), fixed from now on.
    static NRef<NNetScannerUnion> initWithScanners(NArray* members);

    void* cast(const char* token) override;

    bool isAvailable() override;
    void start() override;
    bool isRunning() override;
    void stop() override;
    void restart() override;

    NRef<NArray> members();
    // A new array of the merged records.
    NRef<NArray> mergedServers();

    // Rebuilds a merged list from the member results (arrays of NNetScannerServer in member order,
    // other entries skipped; `bonjour` tells which members' records take precedence).
    static NRef<NArray> mergeResults(NArray* memberResults, const std::vector<bool>& bonjour);

protected:
    explicit NNetScannerUnion(NArray* members);
    ~NNetScannerUnion() override;

private:
    int64_t indexOfMember(NNetScanner* member);
    void beginScan();

    static void memberStarted(NNetScannerUnion* self, NRef<NNetScanner> member);
    static void memberServersChanged(NNetScannerUnion* self, NRef<NNetScanner> member, NRef<NArray> servers);
    static void memberFinished(NNetScannerUnion* self, NRef<NNetScanner> member);

    NRecursiveLock lock_;
    NRef<NArray> members_;
    NRef<NMutableArray> memberResults_;
    NRef<NArray> mergedServers_;
    std::vector<bool> bonjour_;
    std::vector<bool> memberRunning_;
    int64_t runningCount_ = 0;
    bool scanReported_ = false;  // started reported, finished not yet
    bool starting_ = false;      // `start` is starting the members
};
