// The subnet scanner's modes and edge ranges, and the union's merge and its scan reports, in tables.
// Nothing here touches the network: the subnet cases run without range scanners (so a non-empty
// target only builds its records), and the union's members are scripted scanners.
#include <gtest/gtest.h>

#include <thread>

#include "DiscoveryTestSupport.h"
#include "discovery/NNetScannerBonjour.h"
#include "discovery/NNetScannerSubnet.h"
#include "discovery/NNetScannerUnion.h"
#include "foundation/containers/NDictionary.h"
#include "support/LogCapture.h"

namespace {

struct SubnetCase {
    const char* name;
    int mode;
    const char* first;
    const char* second;  // range: the last address; network: the prefix length as text
    uint64_t records;
    const char* firstRecord;  // empty when none
    const char* lastRecord;
};

NRef<NNetScannerSubnet> makeSubnet(const SubnetCase& c) {
    switch (c.mode) {
        case NNetScannerSubnet::kModeRange:
            return NNetScannerSubnet::initWithRange(text(c.first).get(), text(c.second).get());
        case NNetScannerSubnet::kModeNetwork:
            return NNetScannerSubnet::initWithNetwork(text(c.first).get(), std::atoi(c.second));
        default:
            return NNetScannerSubnet::initWithHost(text(c.first).get());
    }
}

TEST(SubnetModes, TargetsAndEdgeRanges) {
    const SubnetCase cases[] = {
        {"a /24 network", 1, "192.168.1.77", "24", 254, "192.168.1.1", "192.168.1.254"},
        {"a /30 network", 1, "10.0.0.6", "30", 2, "10.0.0.5", "10.0.0.6"},
        {"a /31 network", 1, "10.0.0.6", "31", 0, "", ""},
        {"a /32 network", 1, "10.0.0.6", "32", 0, "", ""},
        {"0.0.0.0/32 does not wrap", 1, "0.0.0.0", "32", 0, "", ""},
        {"255.255.255.255/32 does not wrap", 1, "255.255.255.255", "32", 0, "", ""},
        {"a /0 network", 1, "10.0.0.1", "0", 0, "", ""},
        {"prefix 33", 1, "10.0.0.1", "33", 0, "", ""},
        {"prefix -1", 1, "10.0.0.1", "-1", 0, "", ""},
        {"a /8 network stops after 2001 hosts", 1, "10.20.30.40", "8", 2001, "10.0.0.1", "10.0.7.209"},
        {"a range longer than the limit", 0, "10.0.0.1", "10.0.9.255", 2001, "10.0.0.1", "10.0.7.209"},
        {"a backward range", 0, "10.0.0.9", "10.0.0.3", 0, "", ""},
        {"a range of one", 0, "10.0.0.3", "10.0.0.3", 1, "10.0.0.3", "10.0.0.3"},
        {"a range up to the last address", 0, "255.255.255.250", "255.255.255.255", 6, "255.255.255.250",
         "255.255.255.255"},
        {"a range near the top past the limit", 0, "255.255.255.0", "255.255.255.255", 256, "255.255.255.0",
         "255.255.255.255"},
        {"one host", 2, "10.1.2.3", "", 1, "10.1.2.3", "10.1.2.3"},
        {"one IPv6 host", 2, "fd00::7", "", 1, "fd00::7", "fd00::7"},
    };
    for (const SubnetCase& c : cases) {
        NRef<NNetScannerSubnet> scanner = makeSubnet(c);
        scanner->setUsePing(false);
        scanner->setProbePorts(false, false);
        scanner->setProbeRFB(true, 5900);
        scanner->setProbeSSH(true, 22);
        scanner->setProbeRDP(true, 3389);
        NRef<ScanRecorder> recorder = nnew<ScanRecorder>();
        recorder->observe(scanner.get());
        scanner->start();
        NRef<NArray> records = scanner->servers();
        EXPECT_EQ(records->count(), c.records) << c.name;
        if (c.records > 0) {
            NNetScannerServer* first = ncast<NNetScannerServer>(records->objectAtIndexNoRetain(0));
            NNetScannerServer* last =
                ncast<NNetScannerServer>(records->objectAtIndexNoRetain(records->count() - 1));
            EXPECT_EQ(addressText(first), c.firstRecord) << c.name;
            EXPECT_EQ(addressText(last), c.lastRecord) << c.name;
            EXPECT_EQ(first->serviceCount(), 3u) << c.name;
            NRef<NNetScannerService> rdp = first->serviceOfKind(kNNetScannerServiceRDP);
            ASSERT_TRUE(rdp) << c.name;
            EXPECT_EQ(rdp->port(), 3389u);
            EXPECT_FALSE(rdp->isValid());
            // Without a range scanner nothing reports and the scan does not end by itself.
            EXPECT_TRUE(scanner->isRunning()) << c.name;
            ASSERT_TRUE(pumpUntil([&] { return recorder->count("started") == 1; })) << c.name;
            scanner->stop();
            EXPECT_FALSE(scanner->isRunning());
        } else {
            ASSERT_TRUE(pumpUntil([&] { return recorder->count("finished") == 1; })) << c.name;
            EXPECT_EQ(recorder->events, (std::vector<std::string>{"started", "finished"})) << c.name;
            EXPECT_FALSE(scanner->isRunning());
        }
        EXPECT_FALSE(recorder->offMainThread);
    }
}

TEST(SubnetModes, ListWithHostTable) {
    NRef<NNetScannerServer> numeric = NNetScannerServer::initWithString(text("10.9.0.1").get());
    NRef<NNetScannerServer> tabled = NNetScannerServer::initWithString(text(" office-pc ").get());
    NRef<NDictionary> table = NDictionary::dictionaryWithObjectForKey(
        NArray::arrayWithObject(text("10.9.0.2").get()).get(), text("office-pc").get());
    NRef<NNetScannerSubnet> scanner =
        NNetScannerSubnet::initWithServers(NArray::arrayWithObjects(numeric, tabled).get(), table.get());
    scanner->setUsePing(false);
    scanner->setProbePorts(false, false);
    scanner->start();
    EXPECT_EQ(addressText(tabled.get()), "10.9.0.2");  // from the table, no lookup
    EXPECT_FALSE(tabled->hostResolver());
    NRef<NArray> records = scanner->servers();
    ASSERT_EQ(records->count(), 2u);
    EXPECT_EQ(records->objectAtIndexNoRetain(0),
              static_cast<NObject*>(numeric.get()));  // the records themselves
    scanner->stop();

    NRef<NNetScannerSubnet> empty = NNetScannerSubnet::initWithServers(NArray::array().get(), nullptr);
    NRef<ScanRecorder> recorder = nnew<ScanRecorder>();
    recorder->observe(empty.get());
    empty->start();
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("finished") == 1; }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"started", "finished"}));
}

// ---- the union ----

NRef<NNetScannerServer> record(const char* name, const char* addressText,
                               std::vector<NRef<NNetScannerService>> services,
                               const char* netbiosName = nullptr) {
    NRef<NNetScannerServer> r =
        NNetScannerServer::initWithAddress(addressText ? address(addressText).get() : nullptr);
    if (name) r->setName(text(name).get());
    for (const NRef<NNetScannerService>& s : services) r->addService(s.get());
    if (netbiosName) r->setNetbiosName(text(netbiosName).get());
    return r;
}

NRef<NNetScannerService> svc(int32_t kind, uint64_t port, uint32_t major = 0, uint32_t minor = 0) {
    return NNetScannerService::serviceWithKind(kind, port, true, major, minor);
}

std::string describe(NArray* merged) {
    std::string out;
    NFOREACH(NNetScannerServer, r, merged) {
        NRef<NString> name = r->name();
        out += (name ? utf8(name.get()) : "-") + "@" + addressText(r.get()) + "{";
        NRef<NArray> services = r->services();
        NFOREACH(NNetScannerService, s, services) {
            out += std::to_string(s->kind()) + ":" + std::to_string(s->port());
            if (NNetScannerServiceRFB* rfb = ncast<NNetScannerServiceRFB>(s.get()))
                out += "v" + std::to_string(rfb->major()) + "." + std::to_string(rfb->minor());
            out += ",";
        }
        NRef<NString> netbios = r->netbiosName();
        out += "}" + (netbios ? "nb=" + utf8(netbios.get()) : std::string()) + ";";
    }
    return out;
}

TEST(UnionMerge, Table) {
    struct Case {
        const char* name;
        std::vector<std::vector<NRef<NNetScannerServer>>> members;
        std::vector<bool> bonjour;
        const char* merged;
    };
    const Case cases[] = {
        {"one host seen by the subnet and by DNS-SD",
         {{record(nullptr, "10.0.0.5", {svc(0, 5900, 3, 8), svc(2, 3389)})},
          {record("mac.local", "10.0.0.5", {svc(0, 5900), svc(1, 22)})}},
         {false, true},
         "mac.local@10.0.0.5{2:3389,0:5900v0.0,1:22,};"},
        {"a probed version is kept against a second subnet member",
         {{record(nullptr, "10.0.0.5", {svc(0, 5900, 3, 8)})},
          {record("other", "10.0.0.5", {svc(0, 5900, 3, 3)})}},
         {false, false},
         "other@10.0.0.5{0:5900v3.8,};"},
        {"a record without services that matches nothing is left out",
         {{record(nullptr, "10.0.0.5", {}), record(nullptr, "10.0.0.6", {svc(2, 3389)})}},
         {false},
         "-@10.0.0.6{2:3389,};"},
        {"a record without services still adds to a match",
         {{record(nullptr, "10.0.0.6", {svc(2, 3389)})}, {record("named", "10.0.0.6", {}, "PC6")}},
         {false, false},
         "named@10.0.0.6{2:3389,}nb=PC6;"},
        {"matched by name when no address is shared",
         {{record("pc.local", "10.0.0.7", {svc(2, 3389)})}, {record("pc.local", "10.0.0.8", {svc(1, 22)})}},
         {false, false},
         "pc.local@10.0.0.7{2:3389,1:22,};"},
        {"the first merged record wins, by name or by address",
         {{record("x", "10.0.0.1", {svc(2, 3389)}), record(nullptr, "10.0.0.2", {svc(2, 3389)})},
          {record("x", "10.0.0.2", {svc(1, 22)})}},
         {false, false},
         "x@10.0.0.1{2:3389,1:22,};-@10.0.0.2{2:3389,};"},
        {"a renamed record no longer answers to its old name",
         {{record("old", "10.0.0.1", {svc(2, 3389)})},
          {record("new", "10.0.0.1", {svc(1, 22)})},
          {record("old", "10.0.0.9", {svc(1, 22)}), record("new", "10.0.0.8", {svc(0, 5900)})}},
         {false, true, false},
         "new@10.0.0.1{2:3389,1:22,0:5900v0.0,};old@10.0.0.9{1:22,};"},
        {"a DNS-SD record without address",
         {{record("box.local", nullptr, {svc(5, 7000)})}},
         {true},
         "box.local@{5:7000,};"},
    };
    for (const Case& c : cases) {
        NRef<NMutableArray> results = NMutableArray::array();
        for (const auto& member : c.members) {
            NRef<NMutableArray> list = NMutableArray::array();
            for (const NRef<NNetScannerServer>& r : member) list->addObject(r.get());
            results->addObject(list.get());
        }
        results->insertObjectAtIndex(NNull::null().get(), 0);  // a member that has not reported yet
        std::vector<bool> bonjour = c.bonjour;
        bonjour.insert(bonjour.begin(), false);
        NRef<NArray> merged = NNetScannerUnion::mergeResults(results.get(), bonjour);
        EXPECT_EQ(describe(merged.get()), c.merged) << c.name;
    }
    // The service objects are shared with the members' records; the records are new.
    NRef<NNetScannerService> shared = svc(2, 3389);
    NRef<NNetScannerServer> original = record(nullptr, "10.0.0.5", {shared});
    NRef<NArray> merged = NNetScannerUnion::mergeResults(
        NArray::arrayWithObject(NArray::arrayWithObject(original.get()).get()).get(), {false});
    NNetScannerServer* made = ncast<NNetScannerServer>(merged->objectAtIndexNoRetain(0));
    EXPECT_NE(made, original.get());
    EXPECT_EQ(made->services()->objectAtIndexNoRetain(0), static_cast<NObject*>(shared.get()));
}

// A scripted member: reports what the test tells it to, from any thread.
class ScriptedScanner : public NNetScanner {
public:
    bool isAvailable() override { return true; }
    void start() override {
        ++starts;
        reportStarted();
    }
    bool isRunning() override { return false; }
    void stop() override { ++stops; }
    void restart() override {
        ++restarts;
        reportStarted();
    }
    void finish() { reportFinished(); }
    void report(NArray* servers) { reportServersChanged(servers); }
    std::atomic<int> starts{0}, stops{0}, restarts{0};
};

class ScriptedBonjour : public NNetScannerBonjour {
public:
    bool isAvailable() override { return true; }
    void start() override { ++starts; }
    bool isRunning() override { return false; }
    void stop() override {}
    void restart() override {}
    int32_t setScanParams(NArray* types) override {
        replaceServiceTypes(types);
        return 0;
    }
    void report(NArray* servers) { reportServersChanged(servers); }
    std::atomic<int> starts{0};
};

TEST(UnionScans, FinishedAfterEveryMemberAndOnTheMainRunLoop) {
    NRef<ScriptedScanner> a = nnew<ScriptedScanner>();
    NRef<ScriptedScanner> b = nnew<ScriptedScanner>();
    NRef<ScriptedBonjour> bonjour = nnew<ScriptedBonjour>();
    NRef<NNetScannerUnion> scanners =
        NNetScannerUnion::initWithScanners(NArray::arrayWithObjects(a, b, bonjour).get());
    NRef<ScanRecorder> recorder = nnew<ScanRecorder>();
    recorder->observe(scanners.get());
    scanners->start();
    EXPECT_TRUE(scanners->isRunning());
    // Members report from threads of their own.
    std::thread([&] {
        a->report(NArray::arrayWithObject(record(nullptr, "10.0.0.5", {svc(2, 3389)}).get()).get());
        bonjour->report(NArray::arrayWithObject(record("mac.local", "10.0.0.5", {svc(1, 22)}).get()).get());
        a->finish();
    }).join();
    ASSERT_TRUE(pumpUntil([&] { return recorder->changes == 2; }));
    EXPECT_TRUE(scanners->isRunning());  // b has not finished
    EXPECT_EQ(describe(recorder->last.get()), "mac.local@10.0.0.5{2:3389,1:22,};");
    std::thread([&] { b->finish(); }).join();
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("finished") == 1; }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"started", "changed", "changed", "finished"}));
    EXPECT_FALSE(scanners->isRunning());
    EXPECT_FALSE(recorder->offMainThread);
    // A second report of an end changes nothing.
    a->finish();
    scanners->stop();
    EXPECT_EQ(a->stops.load(), 1);
    pumpFor(0.05);
    EXPECT_EQ(recorder->count("finished"), 1);

    // Restart: the DNS-SD member is started, the others restarted; a new scan is reported.
    scanners->restart();
    EXPECT_EQ(bonjour->starts.load(), 2);
    EXPECT_EQ(a->restarts.load(), 1);
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("started") == 2; }));
    scanners->stop();
}

TEST(UnionScans, OnlyDNSSDMembersReportAtRestart) {
    NRef<ScriptedBonjour> bonjour = nnew<ScriptedBonjour>();
    NRef<NNetScannerUnion> scanners =
        NNetScannerUnion::initWithScanners(NArray::arrayWithObject(bonjour.get()).get());
    NRef<ScanRecorder> recorder = nnew<ScanRecorder>();
    recorder->observe(scanners.get());
    bonjour->report(NArray::arrayWithObject(record("tv.local", "10.0.0.9", {svc(0, 5900)}).get()).get());
    ASSERT_TRUE(pumpUntil([&] { return recorder->changes == 1; }));
    scanners->restart();
    EXPECT_EQ(bonjour->starts.load(), 1);
    ASSERT_TRUE(pumpUntil([&] { return recorder->changes == 2; }));
    EXPECT_EQ(describe(recorder->last.get()), "tv.local@10.0.0.9{0:5900v0.0,};");
    EXPECT_EQ(recorder->count("started"), 0);
    EXPECT_EQ(utf8(ncast<NString>(bonjour->serviceTypes()->objectAtIndex(0)).get()), "_rfb._tcp");
}

}  // namespace
