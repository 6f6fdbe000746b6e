// The server list's scanners in tables: host records into items, the one-second coalescing under a
// clock and timer of the test's own, the unified scanner over injected interface lists and policies,
// settings, validation and empty-list forms, identities kept across rebuilds, the stored groups'
// probe records and forms, and the view's order and filter. No network traffic: nothing is started
// except fake scanners.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <QLocale>

#include "DiscoveryTestSupport.h"
#include "ServerListScannerTestSupport.h"
#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "discovery/NNetScannerSubnet.h"
#include "discovery/NNetScannerUnion.h"
#include "discovery/QDNetScannerLocal.h"
#include "discovery/QDNetScannerStored.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/containers/NGUID.h"
#include "settings/QDServerInfo.h"
#include "settings/QDSettingsModelBuilder.h"

namespace {

// ---- helpers ----

struct SLServiceSpec {
    int32_t kind;
    int port;
    bool valid;
    const char* instance;  // DNS-SD instance name or null
    std::vector<std::pair<const char*, const char*>> txt;
    bool hasTXT;
};

NRef<NNetScannerServer> slRecord(const char* address, const char* hostName, const char* netbios, bool alive,
                                 const std::vector<SLServiceSpec>& services) {
    NRef<NNetScannerServer> r = address ? NNetScannerServer::initWithString(text(address).get())
                                        : NNetScannerServer::initWithString(text(hostName).get());
    if (address && hostName) r->setName(text(hostName).get());
    if (netbios) r->setNetbiosName(text(netbios).get());
    if (alive) r->setPingAnswered(true);
    for (const SLServiceSpec& s : services) {
        NRef<NNetScannerService> service = NNetScannerService::serviceWithKind(
            s.kind, static_cast<uint64_t>(s.port), s.valid, s.kind == kNNetScannerServiceRFB ? 3 : 0,
            s.kind == kNNetScannerServiceRFB ? 8 : 0);
        if (s.instance) service->setInstanceName(text(s.instance).get());
        if (s.hasTXT) {
            NRef<NMutableDictionary> txt = NMutableDictionary::dictionary();
            for (const auto& kv : s.txt) txt->setObjectForKey(text(kv.second).get(), text(kv.first).get());
            service->setTxtRecord(txt.get());
        }
        r->addService(service.get());
    }
    return r;
}

std::string slText(NString* s) {
    return s ? utf8(s) : std::string("-");
}

// "name|host|flags|os|connections": flags a(dvertised) l(ocal) q(dp) f(ile transfer); each connection
// "type:port" with "v3.8" for VNC and "udp" for QDP over UDP.
std::string slDescribe(QDServerInfo* item) {
    std::string line = slText(item->name().get()) + "|" + slText(item->host().get()) + "|";
    if (item->isAdvertised()) line += "a";
    if (item->isOnLocalNetwork()) line += "l";
    if (item->hasQDPService()) line += "q";
    if (item->hasQDPFileTransferService()) line += "f";
    line += "|" + slText(item->os().get()) + "|";
    NRef<NMutableArray> connections = item->connections();
    NFOREACH(QDServerInfoConnection, c, connections) {
        std::string type = utf8(c->connectionType().get());
        line += type.substr(std::string("connectionType").size()) + ":" + std::to_string(c->port());
        if (type == "connectionTypeVNC")
            line += "v" + std::to_string(c->rfbVersionMajor()) + "." + std::to_string(c->rfbVersionMinor());
        if (type == "connectionTypeQDP" && !c->tcp()) line += "udp";
        line += " ";
    }
    return line;
}

// A test clock and timer: the test moves the time and fires the armed timer itself.
class SLAlarm : public QDNetScannerAlarm {
public:
    SLAlarm(double delay, NVoidSelector* call) : seconds(delay), action(call) {}
    void cancel() override { cancelled = true; }
    void fire() {
        if (cancelled || fired) return;
        fired = true;
        action->perform();
    }
    double seconds;
    NRef<NVoidSelector> action;
    bool cancelled = false;
    bool fired = false;
};

struct SLClock {
    double now = 100.0;
    std::vector<NRef<SLAlarm>> alarms;
    void install(QDNetScanner* scanner) {
        scanner->setClock([this] { return now; },
                          [this](double seconds, NVoidSelector* action) {
                              NRef<SLAlarm> alarm = nnew<SLAlarm>(seconds, action);
                              alarms.push_back(alarm);
                              return NRef<QDNetScannerAlarm>(alarm.get());
                          });
    }
    int armed() const {
        int n = 0;
        for (const NRef<SLAlarm>& a : alarms) n += !a->cancelled && !a->fired;
        return n;
    }
};

NRef<NArray> slOneRecord(const char* address) {
    return NArray::arrayWithObject(slRecord(address, nullptr, nullptr, false, {}).get());
}

std::string slFirstHost(NArray* items) {
    NRef<QDServerInfo> item(ncast<QDServerInfo>(items->objectAtIndexNoRetain(0)));
    return item ? slText(item->host().get()) : "";
}

NRef<QDNetScannerLocal> slLocal(NDictionary* settings, NClassFactory* factory,
                                MQDNetScannerOwner* owner = nullptr) {
    return QDNetScannerLocal::initWithSettings(settings, owner, nullptr, factory);
}

NRef<NDictionary> slSettings(NString* type) {
    return NDictionary::dictionaryWithObjectForKey(type, kQDNetScannerKeyType);
}

std::vector<std::string> slErrorKeys(NArray* errors) {
    std::vector<std::string> keys;
    NFOREACH(QDSettingsModelValidateError, e, errors) keys.push_back(utf8(e->message().get()));
    return keys;
}

// ---- conversion ----

struct SLConversionCase {
    const char* what;
    NRef<NNetScannerServer> record;
    std::string expected;
};

TEST(ServerListScanners, HostRecordsBecomeItems) {
    const SLServiceSpec rfbDNSSD{kNNetScannerServiceRFB, 5900, true, "Studio Mac", {}, false};
    const SLServiceSpec rfbProbed{kNNetScannerServiceRFB, 5901, true, nullptr, {}, false};
    const SLServiceSpec rfbFailed{kNNetScannerServiceRFB, 5900, false, nullptr, {}, false};
    const SLServiceSpec ssh{kNNetScannerServiceSSH, 22, true, nullptr, {}, false};
    const SLServiceSpec rdp{kNNetScannerServiceRDP, 3389, true, nullptr, {}, false};
    const SLServiceSpec amt{kNNetScannerServiceAMT, 16992, true, nullptr, {}, false};
    const SLServiceSpec qdpUDP{kNNetScannerServiceQDPUDP, 5651, true, "desk", {{"os", "linux"}}, true};
    const SLServiceSpec qdpTCP{kNNetScannerServiceQDPTCP, 5650, true, "desk", {{"os", "windows"}}, true};
    const SLServiceSpec agent{kNNetScannerServiceAgent,
                              5660,
                              true,
                              "agent",
                              {{"qdp", "1"}, {"qdp_ft", "1"}, {"os", "macOS"}},
                              true};
    const SLServiceSpec agentNoTXT{kNNetScannerServiceAgent, 5660, true, nullptr, {}, false};
    const SLConversionCase cases[] = {
        {"DNS-SD RFB: the instance names the item",
         slRecord("192.168.1.7", "studio.local", nullptr, false, {rfbDNSSD}),
         "Studio Mac|studio.local|a|-|VNC:5900v3.8 "},
        {"numeric host keeps its address as name", slRecord("192.168.1.20", nullptr, nullptr, true, {rdp}),
         "192.168.1.20|192.168.1.20|l|-|RDP:3389 "},
        {"host name cut at its first full stop",
         slRecord("10.0.0.4", "box.lab.example", nullptr, false, {ssh, rfbProbed}),
         "box|box.lab.example||-|VNC:5901v3.8 SSH:22 "},
        {"NetBIOS name before the host name", slRecord("10.0.0.5", "pc5.lan", "WORKPC", true, {rdp}),
         "WORKPC|pc5.lan|l|-|RDP:3389 "},
        {"a leading full stop is kept", slRecord(nullptr, ".hidden", nullptr, false, {rdp}),
         ".hidden|.hidden||-|RDP:3389 "},
        {"QDP over UDP only", slRecord("10.0.0.6", nullptr, nullptr, false, {qdpUDP}),
         "desk|10.0.0.6|a|linux|QDP:5651udp "},
        {"QDP over TCP and UDP: only TCP", slRecord("10.0.0.6", nullptr, nullptr, false, {qdpUDP, qdpTCP}),
         "desk|10.0.0.6|a|windows|QDP:5650 "},
        {"agent flags from TXT", slRecord("10.0.0.8", nullptr, nullptr, false, {agent}),
         "agent|10.0.0.8|aqf|macOS|QDP:5660 "},
        {"agent without TXT", slRecord("10.0.0.8", nullptr, nullptr, false, {agentNoTXT}),
         "10.0.0.8|10.0.0.8||-|QDP:5660 "},
        {"failed probe and AMT add nothing", slRecord("10.0.0.9", nullptr, nullptr, false, {rfbFailed, amt}),
         "10.0.0.9|10.0.0.9||-|"},
    };
    for (const SLConversionCase& c : cases) {
        NRef<NMutableArray> items =
            QDNetScanner::itemsWithRecords(NArray::arrayWithObject(c.record.get()).get());
        ASSERT_EQ(items->count(), 1u) << c.what;
        NRef<QDServerInfo> item(ncast<QDServerInfo>(items->objectAtIndexNoRetain(0)));
        EXPECT_EQ(slDescribe(item.get()), c.expected) << c.what;
    }
    // The item's address is the record's first address.
    NRef<QDServerInfo> item = QDNetScanner::itemWithRecord(cases[1].record.get());
    NRef<NSocketAddress> first(ncast<NSocketAddress>(item->addresses().get()));
    ASSERT_TRUE(first);
    EXPECT_EQ(utf8(first->stringValue().get()), "192.168.1.20");
}

// ---- coalescing ----

// One scripted step: at the time, the scanner's NNetScanner starts, reports a list (of one record,
// by address), finishes, or the armed timer fires; then the deliveries so far and the armed timers.
struct SLStep {
    double at;
    const char* action;  // "start", "report <address>", "fire", "finish"
    std::vector<std::string> delivered;
    int armed;
};

TEST(ServerListScanners, ListsCoalesceWithinOneSecond) {
    struct Script {
        const char* what;
        std::vector<SLStep> steps;
    };
    const Script scripts[] = {
        {"first results of a scan wait; a newer list replaces the waiting one",
         {{0.0, "start", {}, 0},
          {0.5, "report 10.0.0.1", {}, 1},
          {0.8, "report 10.0.0.2", {}, 1},
          {1.8, "fire", {"10.0.0.2"}, 0},
          {3.0, "report 10.0.0.3", {"10.0.0.2", "10.0.0.3"}, 0},
          {3.5, "report 10.0.0.4", {"10.0.0.2", "10.0.0.3"}, 1},
          {3.6, "finish", {"10.0.0.2", "10.0.0.3", "10.0.0.4"}, 0}}},
        {"a report more than a second after the last goes out at once",
         {{0.0, "start", {}, 0},
          {1.5, "report 10.0.0.1", {"10.0.0.1"}, 0},
          {1.6, "finish", {"10.0.0.1"}, 0}}},
        {"exactly one second later still waits",
         {{0.0, "start", {}, 0}, {1.0, "report 10.0.0.1", {}, 1}, {2.0, "fire", {"10.0.0.1"}, 0}}},
    };
    for (const Script& script : scripts) {
        NRef<NClassFactory> factory = scannerTestFactory(true);
        NRef<QDNetScannerLocal> scanner = slLocal(slSettings(kQDNetScannerTypeBonjour).get(), factory.get());
        SLClock clock;
        clock.install(scanner.get());
        NRef<ScannerTestListener> listener = nnew<ScannerTestListener>();
        listener->observe(scanner.get());
        scanner->createScanner();
        NRef<NNetScanner> underlying = scanner->scanner();
        ASSERT_TRUE(underlying) << script.what;
        for (const SLStep& step : script.steps) {
            clock.now = 100.0 + step.at;
            std::string action = step.action;
            if (action == "start") {
                scanner->scannerDidStart(underlying);
            } else if (action == "fire") {
                for (const NRef<SLAlarm>& a : clock.alarms) a->fire();
            } else if (action == "finish") {
                scanner->scannerDidFinish(underlying);
            } else {
                scanner->scannerServersChanged(underlying, slOneRecord(action.substr(7).c_str()));
            }
            std::vector<std::string> delivered;
            for (const NRef<NArray>& list : listener->lists) delivered.push_back(slFirstHost(list.get()));
            EXPECT_EQ(delivered, step.delivered) << script.what << " at " << step.at;
            EXPECT_EQ(clock.armed(), step.armed) << script.what << " at " << step.at;
        }
        for (const NRef<SLAlarm>& a : clock.alarms) EXPECT_DOUBLE_EQ(a->seconds, 1.0);
        scanner->detach();
    }
}

TEST(ServerListScanners, ReportsWithoutListenersOrFromAReplacedScannerAreDropped) {
    NRef<NClassFactory> factory = scannerTestFactory(true);
    NRef<QDNetScannerLocal> scanner = slLocal(slSettings(kQDNetScannerTypeBonjour).get(), factory.get());
    SLClock clock;
    clock.install(scanner.get());
    scanner->createScanner();
    NRef<NNetScanner> old = scanner->scanner();
    scanner->scannerServersChanged(old, slOneRecord("10.0.0.1"));
    EXPECT_FALSE(scanner->hasPendingItems());  // nobody listens
    NRef<ScannerTestListener> listener = nnew<ScannerTestListener>();
    listener->observe(scanner.get());
    scanner->createScanner();  // a new NNetScanner
    ASSERT_NE(scanner->scanner().get(), old.get());
    scanner->scannerServersChanged(old, slOneRecord("10.0.0.1"));
    scanner->scannerDidFinish(old);
    EXPECT_TRUE(listener->events.empty());
    // stopScan forgets a waiting list.
    scanner->scannerDidStart(scanner->scanner());
    scanner->scannerServersChanged(scanner->scanner(), slOneRecord("10.0.0.2"));
    EXPECT_TRUE(scanner->hasPendingItems());
    scanner->stopScan();
    EXPECT_FALSE(scanner->hasPendingItems());
    EXPECT_EQ(clock.armed(), 0);
    scanner->detach();
}

// The real path: a DNS-SD scanner reporting from another thread, the GUI thread's timer.
TEST(ServerListScanners, TheLastListOfABurstArrivesOnTheGUIThread) {
    NRef<NClassFactory> factory = scannerTestFactory(true);
    NRef<QDNetScannerLocal> scanner = slLocal(slSettings(kQDNetScannerTypeBonjour).get(), factory.get());
    NRef<ScannerTestListener> listener = nnew<ScannerTestListener>();
    listener->observe(scanner.get());
    scanner->startScan();
    NRef<ScannerTestBonjour> bonjour(ncast<ScannerTestBonjour>(scanner->scanner().get()));
    ASSERT_TRUE(bonjour);
    ASSERT_TRUE(pumpUntil([&] { return listener->count("started") == 1; }));
    std::thread([&] {
        bonjour->report(slOneRecord("10.0.0.1").get());
        bonjour->report(slOneRecord("10.0.0.2").get());
    }).join();
    ASSERT_TRUE(pumpUntil(
        [&] { return !listener->lists.empty() && slFirstHost(listener->lists.back().get()) == "10.0.0.2"; }));
    std::thread([&] { bonjour->finish(); }).join();
    ASSERT_TRUE(pumpUntil([&] { return listener->count("finished") == 1; }));
    EXPECT_FALSE(listener->offMainThread);
    scanner->detach();
    EXPECT_FALSE(bonjour->isRunning());
}

// ---- the unified scanner ----

struct SLUnifiedCase {
    const char* what;
    std::vector<NRef<NDictionary>> interfaces;
    bool listMissing;
    bool bonjourRegistered;
    bool bonjourPolicy;
    bool cloudPolicy;
    bool useLAN;
    std::vector<std::string> subnets;  // the subnet members' summaries, in order
    bool hasBonjour;
    std::vector<std::string> bonjourTypes;
};

const char* const kSLNetBIOSMember =
    " ping 0 netbios 1 ports 1 live 1 names 0 rfb 5900 ssh off rdp 3389 amt off";

TEST(ServerListScanners, UnifiedScannerOverInterfaces) {
    auto e = &ScannerTestIfaces::entry;
    const std::vector<std::string> allTypes = {"_rfb._tcp", "_quendalagent._tcp", "_tarn._tcp", "_tarn._udp"};
    const std::string emptyMember =
        "3 0 records ping 1 netbios 0 ports 1 live 0 names 1 rfb off ssh off rdp off amt off";
    const SLUnifiedCase cases[] = {
        {"two private interfaces",
         {e("lo", "127.0.0.1", "255.0.0.0", nullptr), e("eth0", "192.168.1.10", "255.255.255.0", nullptr),
          e("eth1", "10.1.2.3", "255.0.0.0", nullptr)},
         false,
         true,
         true,
         true,
         true,
         {std::string("1 192.168.1.10/24") + kSLNetBIOSMember,
          std::string("1 10.1.2.3/8") + kSLNetBIOSMember},
         true,
         allTypes},
        {"public, loopback, IPv6-only and address-less interfaces are not scanned",
         {e("lo", "127.0.0.1", "255.0.0.0", nullptr), e("wan", "203.0.113.5", "255.255.255.0", nullptr),
          e("v6", "fd00::5", nullptr, nullptr), e("down", nullptr, nullptr, nullptr),
          e("lab", "172.16.5.5", "255.240.0.0", nullptr)},
         false,
         true,
         true,
         true,
         true,
         {std::string("1 172.16.5.5/12") + kSLNetBIOSMember},
         true,
         allTypes},
        {"no private interface: one empty subnet scanner",
         {e("wan", "203.0.113.5", "255.255.255.0", nullptr)},
         false,
         true,
         true,
         true,
         true,
         {emptyMember},
         true,
         allTypes},
        {"the interface list cannot be read",
         {},
         true,
         true,
         true,
         true,
         true,
         {emptyMember},
         true,
         allTypes},
        {"LAN scanning off",
         {e("eth0", "192.168.1.10", "255.255.255.0", nullptr)},
         false,
         true,
         true,
         true,
         false,
         {},
         true,
         allTypes},
        {"DNS-SD forbidden and LAN off: no member",
         {e("eth0", "192.168.1.10", "255.255.255.0", nullptr)},
         false,
         true,
         false,
         true,
         false,
         {},
         false,
         {}},
        {"DNS-SD forbidden",
         {e("eth0", "192.168.1.10", "255.255.255.0", nullptr)},
         false,
         true,
         false,
         true,
         true,
         {std::string("1 192.168.1.10/24") + kSLNetBIOSMember},
         false,
         {}},
        {"cloud forbidden: no agent browsing",
         {e("eth0", "192.168.1.10", "255.255.255.252", nullptr)},
         false,
         true,
         true,
         false,
         true,
         {std::string("1 192.168.1.10/30") + kSLNetBIOSMember},
         true,
         {"_rfb._tcp", "_tarn._tcp", "_tarn._udp"}},
        {"no DNS-SD scanner registered",
         {e("eth0", "192.168.1.10", "255.255.255.0", nullptr)},
         false,
         false,
         true,
         true,
         true,
         {std::string("1 192.168.1.10/24") + kSLNetBIOSMember},
         false,
         {}},
    };
    for (const SLUnifiedCase& c : cases) {
        NRef<NMutableArray> list = NMutableArray::array();
        for (const NRef<NDictionary>& i : c.interfaces) list->addObject(i.get());
        ScannerTestIfaceScope scope(c.listMissing ? nullptr : list.get());
        NRef<NClassFactory> factory = scannerTestFactory(c.bonjourRegistered);
        NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared(factory.get());
        ASSERT_TRUE(policy);
        policy->setBonjourEnabled(c.bonjourPolicy);
        policy->setCloudEnabled(c.cloudPolicy);
        NRef<QDNetScannerLocal> unified = slLocal(slSettings(kQDNetScannerTypeUnified).get(), factory.get());
        ASSERT_EQ(unified->setBoolForKey(c.useLAN, kQDNetScannerKeyUnifiedUseLAN).code(), 0) << c.what;
        EXPECT_EQ(unified->canRefresh(), c.useLAN) << c.what;
        unified->createScanner();
        NRef<NNetScannerUnion> scanners(ncast<NNetScannerUnion>(unified->scanner().get()));
        ASSERT_TRUE(scanners) << c.what;
        std::vector<std::string> subnets;
        bool hasBonjour = false;
        std::vector<std::string> types;
        NRef<NArray> members = scanners->members();
        NFOREACH(NNetScanner, member, members) {
            if (NNetScannerSubnet* subnet = ncast<NNetScannerSubnet>(member.get())) {
                subnets.push_back(utf8(subnet->parameterSummary().get()));
            } else if (NNetScannerBonjour* bonjour = ncast<NNetScannerBonjour>(member.get())) {
                hasBonjour = true;
                NRef<NArray> browsed = bonjour->serviceTypes();
                NFOREACH(NString, t, browsed) types.push_back(utf8(t.get()));
            }
        }
        EXPECT_EQ(subnets, c.subnets) << c.what;
        EXPECT_EQ(hasBonjour, c.hasBonjour) << c.what;
        EXPECT_EQ(types, c.bonjourTypes) << c.what;
        // The DNS-SD member is made once and kept by later builds.
        NRef<NNetScanner> first = unified->bonjourScanner();
        unified->createScanner();
        EXPECT_EQ(unified->bonjourScanner().get(), first.get()) << c.what;
        EXPECT_TRUE(nisEqualObjects(unified->uid().get(), kQDNetScannerUidUnified)) << c.what;
        EXPECT_EQ(unified->scannerKind(), 1);
        unified->detach();
    }
}

// The scanners a user defines: what each type builds.
TEST(ServerListScanners, UserScannersBuildTheirSubnetScanners) {
    auto e = &ScannerTestIfaces::entry;
    NRef<NMutableArray> list = NMutableArray::array();
    list->addObject(e("eth0", "192.168.7.3", "255.255.255.0", "Wired").get());
    ScannerTestIfaceScope scope(list.get());
    NRef<NClassFactory> factory = scannerTestFactory(false);
    struct Case {
        NString* type;
        std::vector<std::pair<NString*, NRef<NObject>>> values;
        std::string summary;  // "" = no scanner
    };
    const std::string options = " rfb 5900 ssh off rdp 3389 amt off";
    const std::string rfbOnly = " rfb 5901 ssh off rdp off amt off";
    const Case cases[] = {
        {kQDNetScannerTypeLocalNetwork,
         {{kQDNetScannerKeySubnetIface, text("eth0")}},
         "1 192.168.7.3/24 ping 1 netbios 0 ports 1 live 0 names 1" + options},
        {kQDNetScannerTypeNetBIOS,
         {{kQDNetScannerKeySubnetIface, text("eth0")}},
         "1 192.168.7.3/24 ping 0 netbios 1 ports 1 live 1 names 0" + options},
        {kQDNetScannerTypeNetBIOS, {{kQDNetScannerKeySubnetIface, text("gone0")}}, ""},
        {kQDNetScannerTypeNetworkRange,
         {{kQDNetScannerKeySubnetIPStart, text("10.0.0.1")},
          {kQDNetScannerKeySubnetIPEnd, text("10.0.0.9")},
          {kQDNetScannerKeySubnetScanRDP, NNumber::falseNumber()},
          {kQDNetScannerKeySubnetRFBPort, NNumber::numberWithInt(5901)}},
         "0 10.0.0.1-10.0.0.9 ping 1 netbios 0 ports 1 live 0 names 1" + rfbOnly},
        {kQDNetScannerTypeNetworkNetmask,
         {{kQDNetScannerKeySubnetIPMask, text("10.2.0.0")},
          {kQDNetScannerKeySubnetMaskBits, NNumber::numberWithInt(16)}},
         "1 10.2.0.0/16 ping 1 netbios 0 ports 1 live 0 names 1" + options},
        {kQDNetScannerTypeNetworkAddress,
         {{kQDNetScannerKeySubnetIP, text("nas.lan")}},
         "2 nas.lan ping 1 netbios 0 ports 1 live 0 names 1" + options},
        {kQDNetScannerTypeQC, {}, ""},
    };
    for (const Case& c : cases) {
        NRef<QDNetScannerLocal> scanner = slLocal(slSettings(c.type).get(), factory.get());
        for (const auto& kv : c.values)
            ASSERT_EQ(scanner->setObjectForKey(kv.second.get(), kv.first).code(), 0);
        NRef<ScannerTestListener> listener = nnew<ScannerTestListener>();
        listener->observe(scanner.get());
        if (c.summary.empty()) {
            // Nothing to build: the rescan still shows a whole (empty) scan.
            scanner->rescan();
            EXPECT_FALSE(scanner->scanner()) << utf8(c.type);
            EXPECT_EQ(listener->events, (std::vector<std::string>{"started", "items", "finished"}))
                << utf8(c.type);
            continue;
        }
        scanner->createScanner();
        NRef<NNetScannerSubnet> subnet(ncast<NNetScannerSubnet>(scanner->scanner().get()));
        ASSERT_TRUE(subnet) << utf8(c.type);
        EXPECT_EQ(utf8(subnet->parameterSummary().get()), c.summary) << utf8(c.type);
        EXPECT_EQ(scanner->scannerKind(), 1);
        scanner->detach();
    }
}

// ---- settings, forms, validation ----

TEST(ServerListScanners, ValidationKeys) {
    NRef<NClassFactory> factory = scannerTestFactory(false);
    struct Case {
        NString* type;
        std::vector<std::pair<NString*, NRef<NObject>>> values;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {kQDNetScannerTypeNetworkRange, {}, {"kNetScannerErrorIPStart", "kNetScannerErrorIPEnd"}},
        {kQDNetScannerTypeNetworkRange,
         {{kQDNetScannerKeySubnetIPStart, text("10.0.0.1")}},
         {"kNetScannerErrorIPEnd"}},
        {kQDNetScannerTypeNetworkRange,
         {{kQDNetScannerKeySubnetIPStart, text("10.0.0.1")}, {kQDNetScannerKeySubnetIPEnd, text("x")}},
         {}},
        {kQDNetScannerTypeNetworkNetmask,
         {{kQDNetScannerKeySubnetIPMask, text("10.0.0.0")}},
         {}},  // 24 by default
        {kQDNetScannerTypeNetworkNetmask,
         {{kQDNetScannerKeySubnetIPMask, text("10.0.0.0")},
          {kQDNetScannerKeySubnetMaskBits, NNumber::numberWithInt(33)}},
         {"kNetScannerErrorMaskBits"}},
        {kQDNetScannerTypeNetworkNetmask,
         {{kQDNetScannerKeySubnetIPMask, text("")},
          {kQDNetScannerKeySubnetMaskBits, NNumber::numberWithInt(7)}},
         {"kNetScannerErrorIPMask", "kNetScannerErrorMaskBits"}},
        {kQDNetScannerTypeNetworkNetmask,
         {{kQDNetScannerKeySubnetIPMask, text("10.0.0.0")}, {kQDNetScannerKeySubnetMaskBits, text("24")}},
         {"kNetScannerErrorMaskBits"}},  // not a number
        {kQDNetScannerTypeNetworkNetmask,
         {{kQDNetScannerKeySubnetIPMask, text("10.0.0.0")},
          {kQDNetScannerKeySubnetMaskBits, NNumber::numberWithInt(8)}},
         {}},
        {kQDNetScannerTypeNetworkNetmask,
         {{kQDNetScannerKeySubnetIPMask, text("10.0.0.0")},
          {kQDNetScannerKeySubnetMaskBits, NNumber::numberWithInt(32)}},
         {}},
        {kQDNetScannerTypeNetworkAddress, {}, {"kNetScannerErrorIP"}},
        {kQDNetScannerTypeNetworkAddress, {{kQDNetScannerKeySubnetIP, text("nas")}}, {}},
        {kQDNetScannerTypeBonjour, {}, {}},
        {kQDNetScannerTypeUnified, {}, {}},
    };
    for (const Case& c : cases) {
        NRef<QDNetScannerLocal> scanner = slLocal(slSettings(c.type).get(), factory.get());
        for (const auto& kv : c.values)
            ASSERT_EQ(scanner->setObjectForKey(kv.second.get(), kv.first).code(), 0);
        EXPECT_EQ(slErrorKeys(scanner->validate().get()), c.errors) << utf8(c.type);
    }
    // A removed key with a default reads its default again.
    NRef<QDNetScannerLocal> netmask =
        slLocal(slSettings(kQDNetScannerTypeNetworkNetmask).get(), factory.get());
    ASSERT_EQ(netmask->setObjectForKey(nullptr, kQDNetScannerKeySubnetMaskBits).code(), 0);
    EXPECT_EQ(netmask->intForKey(kQDNetScannerKeySubnetMaskBits), 24);
    EXPECT_EQ(netmask->intForKey(kQDNetScannerKeySubnetSSHPort), 22);  // kept, though inert
    NRef<QDNetScannerLocal> bonjour = slLocal(slSettings(kQDNetScannerTypeBonjour).get(), factory.get());
    EXPECT_FALSE(bonjour->objectForKey(kQDNetScannerKeySubnetScanRFB));
}

TEST(ServerListScanners, EmptyListFormsAndTitles) {
    auto e = &ScannerTestIfaces::entry;
    NRef<NMutableArray> list = NMutableArray::array();
    list->addObject(e("eth0", "192.168.7.3", "255.255.255.0", "Wired").get());
    ScannerTestIfaceScope scope(list.get());
    NRef<NClassFactory> factory = scannerTestFactory(false);
    struct Case {
        NString* type;
        const char* iface;
        const char* search;
        std::string message;
        std::string displayTitle;
        std::string detail;
    };
    const Case cases[] = {
        {kQDNetScannerTypeBonjour, nullptr, "x", "No bonjour computers have been found.", "Bonjour", ""},
        {kQDNetScannerTypeNetBIOS, "gone0", "x", "The network interface is unavailable.", "NetBIOS - gone0",
         "gone0 (unavailable)"},
        {kQDNetScannerTypeLocalNetwork, "eth0", "box", "We did not find computers matching 'box'.",
         "Local Network - Wired", "Wired 192.168.7.3/24"},
        {kQDNetScannerTypeUnified, nullptr, "", "No computers were found.", "Nearby Computers", ""},
        {kQDNetScannerTypeNetworkAddress, nullptr, nullptr, "No computers were found.", "Network Address",
         ""},
        {NSTR("kNetScannerTypeOther"), nullptr, nullptr, "No computers were found.", "kNetScannerTypeOther",
         ""},
    };
    for (const Case& c : cases) {
        NRef<QDNetScannerLocal> scanner = slLocal(slSettings(c.type).get(), factory.get());
        if (c.iface) {
            ASSERT_EQ(scanner->setObjectForKey(text(c.iface).get(), kQDNetScannerKeySubnetIface).code(), 0);
        }
        scanner->createScanner();  // marks a missing interface
        NRef<QDNetScannerForm> form = scanner->emptyListForm(c.search ? text(c.search).get() : nullptr, 0);
        ASSERT_TRUE(form);
        EXPECT_TRUE(nisEqualObjects(form->formType().get(), kQDNetScannerFormMessage));
        EXPECT_EQ(slText(form->message().get()), c.message) << utf8(c.type);
        EXPECT_EQ(utf8(scanner->displayTitle().get()), c.displayTitle) << utf8(c.type);
        EXPECT_EQ(utf8(scanner->detailText().get()), c.detail) << utf8(c.type);
        scanner->detach();
    }
    // Choosing another interface stores its display name and clears the unavailable mark; the same
    // one again changes nothing.
    NRef<QDNetScannerLocal> netbios = slLocal(slSettings(kQDNetScannerTypeNetBIOS).get(), factory.get());
    ASSERT_EQ(netbios->setObjectForKey(text("gone0").get(), kQDNetScannerKeySubnetIface).code(), 0);
    EXPECT_FALSE(netbios->isAvailable());
    EXPECT_TRUE(netbios->boolForKey(kQDNetScannerKeySubnetIfaceUnavailable));
    ASSERT_EQ(netbios->setObjectForKey(text("eth0").get(), kQDNetScannerKeySubnetIface).code(), 0);
    EXPECT_EQ(utf8(netbios->stringForKey(kQDNetScannerKeySubnetIfaceFriendlyName).get()), "Wired");
    EXPECT_FALSE(netbios->objectForKey(kQDNetScannerKeySubnetIfaceUnavailable));
    NRef<NDictionary> before = NDictionary::dictionaryWithDictionary(netbios->settings().get());
    ASSERT_EQ(netbios->setObjectForKey(text("eth0").get(), kQDNetScannerKeySubnetIface).code(), 0);
    EXPECT_TRUE(before->isEqual(netbios->settings().get()));
    EXPECT_EQ(utf8(QDNetScanner::scannerTitle(kQDNetScannerTypeInet).get()), "Corvend Cloud");

    // A settings dictionary without a type makes no scanner; the form of the unified scanner is its
    // one switch.
    EXPECT_FALSE(QDNetScanner::scannerWithSettings(NDictionary::dictionary().get(), nullptr, factory.get()));
    NRef<QDNetScanner> unified =
        QDNetScanner::scannerWithType(kQDNetScannerTypeUnified, nullptr, factory.get());
    NRef<NMutableArray> form = unified->formModel(kQDNetScannerModel, nullptr);
    ASSERT_EQ(form->count(), 2u);
    NRef<NDictionary> field(ncast<NDictionary>(form->objectAtIndexNoRetain(1)));
    EXPECT_TRUE(nisEqualObjects(field->objectForKey(kQDSettingsItemID).get(), kQDNetScannerKeyUnifiedUseLAN));
    NRef<QDNetScanner> range =
        QDNetScanner::scannerWithType(kQDNetScannerTypeNetworkRange, nullptr, factory.get());
    NRef<NMutableArray> main = range->formModel(kQDNetScannerModelMainParams, nullptr);
    EXPECT_EQ(main->count(), 3u);  // type, start, end
    EXPECT_EQ(range->formModel(kQDNetScannerModelAdditionalParams, nullptr)->count(), 6u);
}

// ---- identities across rebuilds ----

TEST(ServerListScanners, DiscoveredComputersKeepTheirServerUid) {
    NRef<NClassFactory> factory = scannerTestFactory(false);
    NRef<ScannerTestOwner> owner = nnew<ScannerTestOwner>();
    NRef<QDNetScannerLocal> scanner =
        slLocal(slSettings(kQDNetScannerTypeBonjour).get(), factory.get(), owner.get());
    const SLServiceSpec rfb{kNNetScannerServiceRFB, 5900, true, nullptr, {}, false};
    const SLServiceSpec rdp{kNNetScannerServiceRDP, 3389, true, nullptr, {}, false};
    const SLServiceSpec ssh{kNNetScannerServiceSSH, 22, true, nullptr, {}, false};
    auto deliver = [&](std::vector<NRef<NNetScannerServer>> records) {
        NRef<NMutableArray> list = NMutableArray::array();
        for (const auto& r : records) list->addObject(r.get());
        scanner->replaceItems(QDNetScanner::itemsWithRecords(list.get()).get());
    };
    auto uids = [&]() {
        std::vector<std::string> found;
        NRef<NArray> servers = scanner->discoveredServers();
        NFOREACH(RFBServerSettings, s, servers)
        found.push_back(utf8(s->name().get()) + "=" + utf8(s->serverUid().get()));
        return found;
    };
    deliver({slRecord("10.0.0.1", nullptr, nullptr, false, {rfb, rdp}),
             slRecord("10.0.0.2", nullptr, nullptr, false, {ssh})});
    std::vector<std::string> first = uids();
    ASSERT_EQ(first.size(), 3u);  // two connections of the first, none of the second
    EXPECT_EQ(first[0].substr(0, first[0].find('=')), "10.0.0.1 (VNC)");
    EXPECT_EQ(uids(), first);  // not rebuilt while clean

    // The same computers again, the first with a new service and in another order.
    const SLServiceSpec qdp{kNNetScannerServiceQDPTCP, 5650, true, nullptr, {}, false};
    deliver({slRecord("10.0.0.2", nullptr, nullptr, false, {ssh}),
             slRecord("10.0.0.1", nullptr, nullptr, false, {rdp, rfb, qdp})});
    std::vector<std::string> second = uids();
    ASSERT_EQ(second.size(), 4u);
    auto uidOf = [](const std::vector<std::string>& list, const std::string& name) {
        for (const std::string& s : list)
            if (s.substr(0, s.find('=')) == name) return s.substr(s.find('=') + 1);
        return std::string();
    };
    for (const char* name : {"10.0.0.1 (VNC)", "10.0.0.1 (RDP)", "10.0.0.2"})
        EXPECT_EQ(uidOf(second, name), uidOf(first, name)) << name;
    EXPECT_FALSE(uidOf(second, "10.0.0.1 (TARN)").empty());
    std::vector<std::string> allUids;
    for (const std::string& s : second) allUids.push_back(s.substr(s.find('=') + 1));
    std::sort(allUids.begin(), allUids.end());
    EXPECT_EQ(std::unique(allUids.begin(), allUids.end()), allUids.end());  // the new one is new
}

// ---- stored groups ----

NRef<RFBServerSettings> slComputer(NString* type, const char* name, const char* address, int port,
                                   std::vector<const char*> groups = {}) {
    NRef<RFBServerSettings> c = RFBServerSettings::settingsWithConnectionType(
        type, text(name).get(), address ? text(address).get() : nullptr, nullptr);
    if (port) c->setPort(port);
    NRef<NMutableArray> uids = NMutableArray::array();
    for (const char* g : groups) uids->addObject(text(g).get());
    c->setCategories(uids.get());
    return c;
}

TEST(ServerListScanners, StoredGroupProbesDirectlyReachableComputers) {
    NRef<ScannerTestOwner> owner = nnew<ScannerTestOwner>();
    NRef<RFBServerSettings> tunnelled =
        slComputer(kQDConnectionTypeVNC, "tunnelled", "10.0.0.3", 5900, {"g"});
    (void)tunnelled->setObjectForKey(text("ssh-uid").get(), kRFBKeySSHTunnelUID);
    NRef<RFBServerSettings> gatewayed =
        slComputer(kQDConnectionTypeRDP, "gatewayed", "10.0.0.4", 3389, {"g"});
    (void)gatewayed->setObjectForKey(text("rdg-uid").get(), kRFBKeyRDPTsgUID);
    NRef<RFBServerSettings> cloud = slComputer(kQDConnectionTypeVNC, "cloud", "10.0.0.5", 5900, {"g"});
    cloud->setAgentUseAgentKind(kRFBAgentUseCloud);
    const NRef<RFBServerSettings> computers[] = {
        slComputer(kQDConnectionTypeVNC, "vnc", "10.0.0.9", 5901, {"g"}),
        slComputer(kQDConnectionTypeRDP, "rdp", "win.lan", 3389, {"g", "h"}),
        slComputer(kQDConnectionTypeQDP, "own", "10.0.0.2", 5650, {"g"}),
        slComputer(kQDConnectionTypeSSH, "ssh", "10.0.0.6", 22, {"g"}),
        slComputer(kQDConnectionTypeVNC, "no address", nullptr, 5900, {"g"}),
        tunnelled,
        gatewayed,
        cloud,
        slComputer(kQDConnectionTypeVNC, "elsewhere", "10.0.0.7", 5900, {"h"}),
    };
    for (const auto& c : computers) owner->computers->addObject(c.get());
    NRef<QDNetScannerStored> group =
        QDNetScannerStored::create(text("g").get(), text("Office").get(), owner.get());
    NRef<NMutableArray> records = group->probeRecords();
    std::vector<std::string> probed;
    NFOREACH(NNetScannerServer, r, records) {
        NRef<NArray> services = r->services();
        ASSERT_EQ(services->count(), 1u);
        NRef<NNetScannerService> s(ncast<NNetScannerService>(services->objectAtIndexNoRetain(0)));
        probed.push_back(utf8(r->name().get()) + " " + std::to_string(s->kind()) + ":" +
                         std::to_string(s->port()));
    }
    EXPECT_EQ(probed, (std::vector<std::string>{"10.0.0.9 0:5901", "win.lan 2:3389"}));
    EXPECT_EQ(group->discoveredServers()->count(), 8u);  // the unprobed ones stay listed
    group->createScanner();
    NRef<NNetScannerSubnet> subnet(ncast<NNetScannerSubnet>(group->scanner().get()));
    ASSERT_TRUE(subnet);
    EXPECT_EQ(subnet->mode(), NNetScannerSubnet::kModeList);
    EXPECT_TRUE(group->canRefresh());
    EXPECT_EQ(group->scannerKind(), 0);
    group->detach();

    NRef<QDNetScannerStored> onlySSH = QDNetScannerStored::create(text("s").get(), nullptr, owner.get());
    NRef<RFBServerSettings> sshOnly = slComputer(kQDConnectionTypeSSH, "ssh2", "10.0.0.8", 22, {"s"});
    owner->computers->addObject(sshOnly.get());
    EXPECT_FALSE(onlySSH->canRefresh());
    EXPECT_EQ(onlySSH->probeRecords()->count(), 0u);
}

TEST(ServerListScanners, StoredGroupSettingsFormsAndEmptyLists) {
    NRef<ScannerTestOwner> owner = nnew<ScannerTestOwner>();
    NRef<QDNetScannerStored> a = QDNetScannerStored::create(nullptr, nullptr, owner.get());
    NRef<QDNetScannerStored> b = QDNetScannerStored::create(nullptr, text("B").get(), owner.get());
    EXPECT_TRUE(NGUID::guidWithString(a->uid().get()));
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_EQ(slErrorKeys(a->validate().get()), std::vector<std::string>{"kNetScannerErrorCategoryName"});
    EXPECT_EQ(a->setObjectForKey(text("Lab").get(), kQDNetScannerKeyStoredCategoryName).code(), 0);
    EXPECT_EQ(utf8(a->categoryName().get()), "Lab");
    EXPECT_EQ(utf8(a->title().get()), "Lab");
    EXPECT_TRUE(a->validate()->count() == 0);
    EXPECT_EQ(a->setObjectForKey(text("x").get(), kQDNetScannerKeyType).code(), -1);
    NRef<QDNetScanner> copy = QDNetScanner::scannerWithSettings(a->settings().get(), owner.get());
    ASSERT_TRUE(ncast<QDNetScannerStored>(copy.get()));
    EXPECT_TRUE(copy->isEqual(a.get()));
    EXPECT_EQ(utf8(ncast<QDNetScannerStored>(copy.get())->name().get()), "Lab");
    EXPECT_EQ(a->formModel(kQDNetScannerModel, nullptr)->count(), 2u);

    NRef<QDNetScannerStored> all =
        QDNetScannerStored::create(kQDNetScannerUidAllServers, text("All").get(), owner.get());
    EXPECT_FALSE(all->isEditable());
    EXPECT_EQ(all->formModel(kQDNetScannerModel, nullptr)->count(), 0u);

    struct Case {
        QDNetScannerStored* group;
        const char* search;
        uint64_t shown;
        uint64_t scanners;
        bool loggedIn;
        bool storedComputer;
        std::string form;  // form type, or the message, or "null"
    };
    const Case cases[] = {
        {a.get(), "Mac", 0, 2, false, true, "We did not find computers matching 'Mac'."},
        {a.get(), nullptr, 3, 2, false, true, "null"},
        {a.get(), "", 0, 2, false, true, "There are no computers in this group yet."},
        {a.get(), "", 0, 1, false, false, "kNetScannerFormStoredMainNoComputers"},
        {a.get(), "", 0, 1, true, false, "kNetScannerFormStoredMainLoggedNoComputers"},
        {all.get(), "", 0, 2, false, true, "kNetScannerFormStoredMainNoComputers"},
        {all.get(), "", 0, 2, true, true, "kNetScannerFormStoredMainLoggedNoComputers"},
    };
    for (const Case& c : cases) {
        owner->scanners = c.scanners;
        owner->cloudLoggedIn = c.loggedIn;
        owner->computers->removeAllObjects();
        if (c.storedComputer)
            owner->computers->addObject(slComputer(kQDConnectionTypeVNC, "m", "10.0.0.1", 0).get());
        NRef<QDNetScannerForm> form =
            c.group->emptyListForm(c.search ? text(c.search).get() : nullptr, c.shown);
        std::string got = !form             ? "null"
                          : form->message() ? utf8(form->message().get())
                                            : utf8(form->formType().get());
        EXPECT_EQ(got, c.form) << (c.search ? c.search : "") << " " << c.shown;
    }
    EXPECT_TRUE(all->hasItems());
    EXPECT_FALSE(a->hasItems());
}

// ---- the view ----

std::vector<std::string> slNames(NArray* items) {
    std::vector<std::string> names;
    NFOREACH(RFBServerSettings, s, items) names.push_back(utf8(s->name().get()));
    return names;
}

TEST(ServerListScanners, ViewSortsAndFilters) {
    NRef<ScannerTestOwner> owner = nnew<ScannerTestOwner>();
    auto online = [](RFBServerSettings* s, bool on, bool connection) {
        NRef<QDServerInfo> info = QDServerInfo::initWithName(s->name().get(), s->address().get());
        info->setOnLocalNetwork(on);
        if (connection) (void)info->addConnection(kQDConnectionTypeRDP, 3389);
        s->setScannedServerInfo(info.get());
    };
    NRef<RFBServerSettings> ten = slComputer(kQDConnectionTypeRDP, "ten", "10.0.0.10", 3389);
    NRef<RFBServerSettings> nine = slComputer(kQDConnectionTypeVNC, "Nine", "10.0.0.9", 5900);
    NRef<RFBServerSettings> host = slComputer(kQDConnectionTypeVNC, "alpha", "Zeta.lan", 5900);
    NRef<RFBServerSettings> host2 = slComputer(kQDConnectionTypeVNC, "beta", "yak.lan", 5900);
    NRef<RFBServerSettings> ssh = slComputer(kQDConnectionTypeSSH, "NINE-ssh", "10.0.0.20", 22);
    online(ten.get(), true, true);
    online(nine.get(), true, false);
    online(host.get(), false, true);
    (void)host2->setObjectForKey(NSTR("linux"), NSTR("hostOS"));
    for (const auto& c : {ten, nine, host, host2, ssh}) owner->computers->addObject(c.get());
    NRef<QDNetScannerStored> group =
        QDNetScannerStored::create(kQDNetScannerUidAllServers, nullptr, owner.get());

    NRef<QDNetScannerView> view = nnew<QDNetScannerView>();
    EXPECT_EQ(view->items()->count(), 0u);  // no scanner, no items
    view->setScanner(group.get());
    EXPECT_EQ(slNames(view->items().get()),
              (std::vector<std::string>{"alpha", "beta", "Nine", "NINE-ssh", "ten"}));

    struct Case {
        int32_t column;
        bool descending;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {QDNetScannerView::kColumnAddress, false, {"beta", "alpha", "Nine", "ten", "NINE-ssh"}},
        {QDNetScannerView::kColumnAddress, true, {"NINE-ssh", "ten", "Nine", "alpha", "beta"}},
        {QDNetScannerView::kColumnOnline, false, {"alpha", "ten", "Nine", "beta", "NINE-ssh"}},
        {QDNetScannerView::kColumnOperatingSystem, false, {"beta", "alpha", "ten", "Nine", "NINE-ssh"}},
        {QDNetScannerView::kColumnName, true, {"ten", "NINE-ssh", "Nine", "beta", "alpha"}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(view->setSortMode(c.column, c.descending)) << c.column;
        EXPECT_EQ(slNames(view->items().get()), c.order) << c.column << " " << c.descending;
        NRef<NArray> before = NArray::arrayWithArray(view->items().get());
        EXPECT_FALSE(view->setSortOrder(c.column, c.descending));  // already in effect
        EXPECT_TRUE(before->isEqual(view->items().get()));
    }

    // Search: case-insensitive in name and address, and the port (alone or after the address);
    // SSH computers never match.
    struct Search {
        const char* text;
        std::vector<std::string> shown;
    };
    view->setSortOrder(QDNetScannerView::kColumnName, false);
    const Search searches[] = {
        {"nine", {"Nine"}},
        {"ZETA", {"alpha"}},
        {"10.0.0.1", {"ten"}},
        {"", {"alpha", "beta", "Nine", "NINE-ssh", "ten"}},
        {"none", {}},
        {"3389", {"ten"}},
        {"yak.lan:5900", {"beta"}},
        {":59", {"alpha", "beta", "Nine"}},
    };
    for (const Search& s : searches) {
        view->setSearchString(text(s.text).get());
        EXPECT_EQ(slNames(view->items().get()), s.shown) << s.text;
        EXPECT_EQ(utf8(view->searchString().get()), s.text);
    }
}

// Names sort by the language's collation of whole names, whatever order the computers were listed in:
// an accent counts only between names that are otherwise the same, never before a longer name's tail.
TEST(ServerListScanners, ViewSortsWholeNamesByTheLanguagesCollation) {
    const std::vector<std::vector<std::string>> listings = {
        {"abx",
         "\xC3\xA1"
         "b",
         "b", "Ab"},
        {"\xC3\xA1"
         "b",
         "Ab", "abx", "b"},
    };
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    for (const std::vector<std::string>& listing : listings) {
        NRef<ScannerTestOwner> owner = nnew<ScannerTestOwner>();
        for (const std::string& name : listing)
            owner->computers->addObject(
                slComputer(kQDConnectionTypeVNC, name.c_str(), "host.lan", 5900).get());
        NRef<QDNetScannerStored> group =
            QDNetScannerStored::create(kQDNetScannerUidAllServers, nullptr, owner.get());
        // A thread's collation follows the locale in use when it first compares.
        std::vector<std::string> ascending, descending;
        std::thread([&] {
            NRef<QDNetScannerView> view = nnew<QDNetScannerView>();
            view->setScanner(group.get());
            ascending = slNames(view->items().get());
            view->setSortMode(QDNetScannerView::kColumnName, true);
            descending = slNames(view->items().get());
        }).join();
        EXPECT_EQ(ascending, (std::vector<std::string>{"Ab",
                                                       "\xC3\xA1"
                                                       "b",
                                                       "abx", "b"}));
        EXPECT_EQ(descending, (std::vector<std::string>{"b", "abx",
                                                        "\xC3\xA1"
                                                        "b",
                                                        "Ab"}));
    }
    QLocale::setDefault(before);
}

}  // namespace
