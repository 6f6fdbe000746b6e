// This OS's reachability: reachable while the main routing table holds a default route (IPv4 or
// IPv6, a unicast route whose link is not down). With the first observer a managed thread
// "NNetworkReachability" starts listening to the kernel's route and link changes (netlink); after each
// batch of changes it reads the table again and calls the observers when the answer changed. Where
// netlink cannot be opened the thread looks again every 5 seconds (IPv4 routes of /proc/net/route).
// Log tag "NNetworkReachability".
#pragma once

#include "foundation/core/NLock.h"
#include "net/NNetworkReachability.h"

class NReachabilityWatcher;
class NThread;

class NNetworkReachabilityPosix : public NNetworkReachability {
    N_OBJECT(NNetworkReachabilityPosix)
public:
    NNetworkReachabilityPosix();
    void* cast(const char* token) override;

    void addObserverSelector(Observer* observer) override;
    void removeObserver(MObject* target) override;
    bool isReachable() override;
    void setReachableForTesting(bool reachable) override;

    // Reads the routing table now: true when it holds a default route as described above.
    static bool hasDefaultRoute();

protected:
    // Stops the watching thread without waiting for it (it ends by itself) and drops the observers.
    ~NNetworkReachabilityPosix() override;

private:
    NRecursiveLock lock_;            // guards thread_
    NReachabilityWatcher* watcher_;  // retained
    NThread* thread_ = nullptr;      // retained; null until the first observer
};
