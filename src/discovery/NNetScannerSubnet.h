// The subnet scanner: searches an IPv4 range, a network, one host or a given list of host records for
// remote-access services. It turns its target into host records, each carrying one service per
// enabled protocol (RFB, SSH, RDP on their ports), and hands that array to up to four range scanners
// running side by side: the echo sweep, the NetBIOS scanner, the port prober and, when the class
// factory offers one under "NNetScannerARD", an ARD scanner. Every result they report is merged into
// one result set of fresh records (one per probed record), reported whole through
// serversChangedSelectors after each change; merged records without a name get a reverse lookup.
// The scan has finished when no range scanner runs and no reverse lookup is pending.
//
// Modes: 0 range (first to last address, at most maxHosts + 1 records), 1 network (address and
// prefix length; the network and broadcast addresses are left out, so /31 and /32 give no record),
// 2 one host, 3 a given list of records with a host-name table (name -> array of address texts)
// consulted before any lookup. Endpoints may be numeric texts or host names (looked up).
//
// Threads: the scanner has no thread of its own. Its handlers run on the range scanners' workers and
// on the lookups' threads; start, stop and restart on the owner's thread. Each takes the scanner's
// recursive lock for its whole duration, except that stopping releases it while each range scanner's
// worker is waited for. The three reports are made with the lock held (so they arrive in order);
// observers that do more than post to a run loop must not wait for threads that take it, nor stop
// or restart the scanner from their call (bind such an observer to a run loop). Range
// scanners and sockets are made on the thread that starts the scan (or on a lookup's thread for
// records still resolving), in its network namespace. Log tag "NNetScannerSubnet".
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "discovery/NNetScanner.h"
#include "foundation/core/NLock.h"

class NArray;
class NDictionary;
class NMutableArray;
class NNetScannerIPRange;
class NNetScannerPort;
class NNetScannerServer;
class NSocketAddress;
class NSocketAddressResolver;
class NSocketHostResolver;
class NString;

class NNetScannerSubnet : public NNetScanner {
    N_OBJECT(NNetScannerSubnet)
public:
    enum : int32_t { kModeRange = 0, kModeNetwork = 1, kModeHost = 2, kModeList = 3 };
    static constexpr uint32_t kDefaultMaxHosts = 2000;

    static NRef<NNetScannerSubnet> initWithHost(NString* host);
    static NRef<NNetScannerSubnet> initWithRange(NString* first, NString* last);
    static NRef<NNetScannerSubnet> initWithNetwork(NString* address, int32_t prefixLength);
    // The records themselves are probed (their services and flags carry over between scans).
    static NRef<NNetScannerSubnet> initWithServers(NArray* servers, NDictionary* hostTable);

    void* cast(const char* token) override;

    bool isAvailable() override;
    void start() override;
    bool isRunning() override;
    void stop() override;
    void restart() override;

    // Scan parameters; set between construction and `start`.
    void setUsePing(bool use);
    void setUseNetBIOS(bool use);
    void setProbePorts(bool probe, bool onlyLive);
    void setResolveNames(bool resolve);
    void setProbeRFB(bool enable, int32_t port);
    void setProbeSSH(bool enable, int32_t port);
    void setProbeRDP(bool enable, int32_t port);
    void setProbeAMT(bool enable, int32_t port);
    void setProbeARD(bool enable, int32_t port);

    int32_t mode() const { return mode_; }
    // The target and the parameters as set, in one line: "<mode> <first>[-<second>][/<prefix>] ping
    // <0|1> netbios <0|1> ports <0|1> live <0|1> names <0|1> rfb <port|off> ssh <...> rdp <...> amt
    // <...>" (for owners that check what they configured).
    NRef<NString> parameterSummary();
    // A copy of the records being probed (built by `start` for modes 0 to 2).
    NRef<NArray> servers();
    // A new array of the merged records, in the order they were first reported.
    NRef<NArray> results();

protected:
    explicit NNetScannerSubnet(int32_t mode);
    ~NNetScannerSubnet() override;

private:
    // A resolved or given endpoint: its address once known, the lookup while one runs.
    struct Endpoint {
        NRef<NString> text;
        NRef<NSocketAddress> address;
        NRef<NSocketAddressResolver> lookup;
    };

    void setDefaults();
    void resolveEndpoint(Endpoint* endpoint);
    void beginIfReady();
    void buildServers(uint64_t first, uint64_t last);
    void startSubScanners();
    void attach(NNetScannerIPRange* scanner,
                void (*updated)(NNetScannerSubnet*, NRef<NNetScannerIPRange>, NRef<NNetScannerServer>),
                void (*finished)(NNetScannerSubnet*, NRef<NNetScannerIPRange>));
    void mergeServer(NNetScannerServer* record, bool pingAnswered, bool copyNetbiosName);
    void checkFinished();
    void finishWithoutScan();
    void stopAll(NLockGuard& guard);

    static void hostResolved(NNetScannerSubnet* self, NRef<NNetScannerSubnet> keep,
                             NRef<NSocketAddressResolver> lookup, NRef<NString> host, NRef<NArray> addresses);
    static void nameResolved(NNetScannerSubnet* self, NRef<NNetScannerSubnet> keep,
                             NRef<NSocketHostResolver> lookup, NRef<NSocketAddress> address,
                             NRef<NString> name);
    static void pingUpdated(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner,
                            NRef<NNetScannerServer> record);
    static void pingFinished(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner);
    static void netbiosUpdated(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner,
                               NRef<NNetScannerServer> record);
    static void netbiosFinished(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner);
    static void portUpdated(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner,
                            NRef<NNetScannerServer> record);
    static void portFinished(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner);
    static void ardUpdated(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner,
                           NRef<NNetScannerServer> record);
    static void ardFinished(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner);

    NRecursiveLock lock_;
    const int32_t mode_;
    Endpoint first_;
    Endpoint second_;
    int32_t attempts_ = 0;
    int32_t resolved_ = 0;
    int32_t prefixLength_ = 0;
    NRef<NMutableArray> servers_;
    NRef<NDictionary> hostTable_;
    NRef<NNetScannerIPRange> pingScanner_;
    NRef<NNetScannerIPRange> netbiosScanner_;
    NRef<NNetScannerPort> portScanner_;
    NRef<NNetScannerIPRange> ardScanner_;

    uint32_t maxHosts_ = kDefaultMaxHosts;
    bool usePing_ = true;
    bool useNetBIOS_ = false;
    bool probePorts_ = true;
    bool probeOnlyLive_ = false;
    bool resolveNames_ = true;
    bool probeRFB_ = false;
    int32_t rfbPort_ = 5900;
    bool probeSSH_ = false;
    int32_t sshPort_ = 22;
    bool probeRDP_ = false;
    int32_t rdpPort_ = 3389;
    bool probeAMT_ = false;
    int32_t amtPort_ = 16992;
    bool probeARD_ = false;
    int32_t ardPort_ = 3283;

    bool running_ = false;
    bool began_ = false;
    bool pingRunning_ = false;
    bool netbiosRunning_ = false;
    bool portRunning_ = false;
    bool ardRunning_ = false;
    // The merged records, keyed by the probed record (by identity), in the order they were made.
    std::unordered_map<NNetScannerServer*, NRef<NNetScannerServer>> results_;
    std::vector<NRef<NNetScannerServer>> resultOrder_;
    std::vector<NRef<NNetScannerServer>> resultKeys_;  // keeps the keys alive
    int32_t pendingLookups_ = 0;
};
