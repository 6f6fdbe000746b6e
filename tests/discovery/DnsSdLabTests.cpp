// DNS-SD through a real Avahi daemon: a private D-Bus system bus (dbus-daemon with Avahi's policy),
// avahi-daemon in the client namespace of a veth lab (tests/netpath/VethLab.h) held to its veth and
// IPv4, and python3-zeroconf publishing, updating and withdrawing services from the peer namespace.
// The scanner's findings are checked against avahi-browse on the same daemon. Only one avahi-daemon
// can run on a machine (its PID file is fixed): these tests share one CTest resource lock and stop
// the daemon by its process id. The lab tests need root and skip themselves without it; the tests
// without a daemon need only dbus-daemon.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <tuple>

#include "DiscoveryTestSupport.h"
#include "DnsSdLabSupport.h"
#include "discovery/NNetScannerBonjourSRV.h"
#include "discovery/posix/NBonjourServerAvahi.h"
#include "foundation/containers/NDictionary.h"
#include "netpath/VethLab.h"
#include "peers/PeerProcess.h"
#include "settings/QDConnectionTypes.h"
#include "support/Waiting.h"

namespace {

using netpath::VethLab;

// (instance, host without a final dot, IPv4 address, port, "k=v" entries sorted).
using DnsSdFinding = std::tuple<std::string, std::string, std::string, int, std::set<std::string>>;

std::string dnssdWithoutFinalDot(std::string text) {
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// What the scanner holds now: one finding per service.
std::set<DnsSdFinding> dnssdScannerFindings(NNetScannerBonjourSRV* scanner) {
    std::set<DnsSdFinding> findings;
    NFOREACH(NNetScannerServer, record, scanner->servers()) {
        NRef<NString> name = record->name();
        NFOREACH(NNetScannerService, service, record->services()) {
            std::set<std::string> entries;
            if (NRef<NDictionary> txt = service->txtRecord()) {
                NFOREACH(NString, key, txt->allKeys()) {
                    NRef<NString> value = ncast<NString>(txt->objectForKey(key.get()));
                    entries.insert(utf8(key.get()) + "=" + (value ? utf8(value.get()) : ""));
                }
            }
            findings.emplace(utf8(service->instanceName().get()),
                             dnssdWithoutFinalDot(name ? utf8(name.get()) : ""), addressText(record.get()),
                             static_cast<int>(service->port()), entries);
        }
    }
    return findings;
}

// avahi-browse's parsable "\DDD" escapes undone.
std::string dnssdUnescape(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() + 0 && isdigit(static_cast<unsigned char>(text[i + 1])) &&
            isdigit(static_cast<unsigned char>(text[i + 2])) &&
            isdigit(static_cast<unsigned char>(text[i + 3]))) {
            plain.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3))));
            i += 3;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            plain.push_back(text[++i]);
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

// The resolved IPv4 lines of `avahi-browse -rtpk <type>`, as findings; a "uid" entry turns the host
// into its cloud name without an address, as the scanner does.
std::set<DnsSdFinding> dnssdBrowseFindings(const std::string& output) {
    std::set<DnsSdFinding> findings;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("=;", 0) != 0) continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (int i = 0; i < 9; ++i) {
            const size_t end = line.find(';', start);
            fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // IPv4 addresses only: the scanner never reports an IPv6 one.
        if (fields.size() < 9 || fields[7].find(':') != std::string::npos) continue;
        const std::string txt = line.substr(start);
        std::set<std::string> entries;
        std::string uid;
        std::regex quoted("\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(txt.begin(), txt.end(), quoted); it != std::sregex_iterator();
             ++it) {
            const std::string entry = (*it)[1];
            entries.insert(entry);
            if (entry.rfind("uid=", 0) == 0) uid = entry.substr(4);
        }
        std::string host = fields[6];
        std::string address = fields[7];
        if (!uid.empty()) {
            host = uid + utf8(kQDCloudDomainSuffix);
            address.clear();
        }
        findings.emplace(dnssdUnescape(fields[3]), host, address, std::stoi(fields[8]), entries);
    }
    return findings;
}

std::string dnssdDescribe(const std::set<DnsSdFinding>& findings) {
    std::string text;
    for (const DnsSdFinding& f : findings) {
        text += std::get<0>(f) + " | " + std::get<1>(f) + " | " + std::get<2>(f) + " | " +
                std::to_string(std::get<3>(f));
        for (const std::string& e : std::get<4>(f)) text += " " + e;
        text += "\n";
    }
    return text;
}

// The names of this process's threads.
std::set<std::string> dnssdThreadNames() {
    std::set<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return names;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::string name = peers::readFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.insert(name);
    }
    closedir(tasks);
    return names;
}

class DnsSdLab : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the DNS-SD lab makes network namespaces: it needs root";
        std::string error;
        lab_ = VethLab::create(2, &error);
        if (!lab_) GTEST_SKIP() << "network namespaces with a veth pair cannot be made here: " << error;
        peers_ = std::make_unique<DnsSdPeers>(lab_.get());
        ASSERT_NO_FATAL_FAILURE(peers_->start());
    }

    void TearDown() override {
        if (scanner_) scanner_->stop();
        if (server_) server_->stop();
        if (peers_) peers_->stop();
    }

    void order(const std::string& json) { peers_->order(json); }

    void startScanner() {
        server_ = nnew<NBonjourServerAvahi>();
        scanner_ = nnew<NNetScannerBonjourSRV>();
        scanner_->setBonjourServer(server_.get());
        scanner_->start();
    }

    bool waitFindings(const std::set<DnsSdFinding>& wanted) {
        return waitUntil([&] { return dnssdScannerFindings(scanner_.get()) == wanted; }, kDnsSdLimit);
    }

    std::unique_ptr<VethLab> lab_;
    std::unique_ptr<DnsSdPeers> peers_;
    NRef<NBonjourServerAvahi> server_;
    NRef<NNetScannerBonjourSRV> scanner_;
};

TEST_F(DnsSdLab, FindsUpdatesAndLosesWhatIsPublished) {
    startScanner();
    EXPECT_TRUE(scanner_->isAvailable());
    EXPECT_TRUE(waitUntil([] { return dnssdThreadNames().count("MDNS") == 1; }));

    order(R"({"op": "publish", "id": "screen", "type": "_rfb._tcp", "name": "Desk One", "host": "lab-peer-1",
              "addresses": ["10.83.1.1"], "port": 5900, "txt": {"txtvers": "1"}})");
    order(R"({"op": "publish", "id": "shell", "type": "_ssh._tcp", "name": "Desk One", "host": "lab-peer-1",
              "addresses": ["10.83.1.1"], "port": 22})");
    order(
        R"({"op": "publish", "id": "cloud", "type": "_rfb._tcp", "name": "Cloud; Desk", "host": "lab-peer-2",
              "addresses": ["10.83.1.2"], "port": 5901, "txt": {"uid": "M42", "n": "x"}})");
    order(R"({"op": "publish", "id": "six", "type": "_rfb._tcp", "name": "Six Only", "host": "lab-six",
              "addresses": ["fd00:83::6"], "port": 5902})");
    const std::string cloud = "M42" + utf8(kQDCloudDomainSuffix);
    std::set<DnsSdFinding> wanted = {
        {"Desk One", "lab-peer-1.local", "10.83.1.1", 5900, {"txtvers=1"}},
        {"Desk One", "lab-peer-1.local", "10.83.1.1", 22, {}},
        {"Cloud; Desk", cloud, "", 5901, {"uid=M42", "n=x"}},
    };
    ASSERT_TRUE(waitFindings(wanted)) << dnssdDescribe(dnssdScannerFindings(scanner_.get()));
    // The IPv6-only host: its resolve with the address timed out, the one without it answered, and the
    // address look-up of its own ended without an answer; never reported, and nothing of it still
    // waits (two browses and the four instances' resolves run). The IPv4 hosts' addresses came in
    // their resolves' answers: that look-up was the only one.
    ASSERT_TRUE(waitUntil([&] { return server_->unreportedResolutionCount() >= 2; }, kDnsSdLimit));
    EXPECT_EQ(server_->unreportedResolutionCount(), 2u);
    EXPECT_EQ(server_->addressLookupCount(), 1u);
    EXPECT_EQ(server_->runningOperationCount(), 6u);
    EXPECT_EQ(dnssdScannerFindings(scanner_.get()), wanted);

    // avahi-browse on the same daemon finds the same records.
    std::set<DnsSdFinding> browsed;
    for (const char* type : {"_rfb._tcp", "_ssh._tcp"}) {
        peers::CommandResult result = peers::runCommand({"avahi-browse", "-rtpk", type}, "", kDnsSdLimit);
        ASSERT_TRUE(result.ok()) << result.errors;
        for (const DnsSdFinding& f : dnssdBrowseFindings(result.output)) browsed.insert(f);
    }
    EXPECT_EQ(browsed, wanted) << "avahi-browse:\n" << dnssdDescribe(browsed);

    // A TXT update arrives; withdrawals lose one service, then the whole host.
    order(R"({"op": "update", "id": "screen", "type": "_rfb._tcp", "name": "Desk One", "host": "lab-peer-1",
              "addresses": ["10.83.1.1"], "port": 5900, "txt": {"txtvers": "2", "mode": "view"}})");
    wanted.erase({"Desk One", "lab-peer-1.local", "10.83.1.1", 5900, {"txtvers=1"}});
    wanted.insert({"Desk One", "lab-peer-1.local", "10.83.1.1", 5900, {"txtvers=2", "mode=view"}});
    ASSERT_TRUE(waitFindings(wanted)) << dnssdDescribe(dnssdScannerFindings(scanner_.get()));
    order(R"({"op": "withdraw", "id": "shell"})");
    wanted.erase({"Desk One", "lab-peer-1.local", "10.83.1.1", 22, {}});
    ASSERT_TRUE(waitFindings(wanted)) << dnssdDescribe(dnssdScannerFindings(scanner_.get()));
    // The instance moves to another host: the new host's address, not the first host's.
    order(R"({"op": "update", "id": "screen", "type": "_rfb._tcp", "name": "Desk One", "host": "lab-peer-3",
              "addresses": ["10.83.1.3"], "port": 5900, "txt": {"txtvers": "2", "mode": "view"}})");
    wanted.erase({"Desk One", "lab-peer-1.local", "10.83.1.1", 5900, {"txtvers=2", "mode=view"}});
    wanted.insert({"Desk One", "lab-peer-3.local", "10.83.1.3", 5900, {"txtvers=2", "mode=view"}});
    ASSERT_TRUE(waitFindings(wanted)) << dnssdDescribe(dnssdScannerFindings(scanner_.get()));
    order(R"({"op": "withdraw", "id": "screen"})");
    order(R"({"op": "withdraw", "id": "cloud"})");
    ASSERT_TRUE(waitFindings({})) << dnssdDescribe(dnssdScannerFindings(scanner_.get()));
    EXPECT_EQ(scanner_->servers()->count(), 0u);

    // Stopped: nothing runs in the daemon's client any more, and the DNS-SD thread has ended.
    scanner_->stop();
    server_->stop();
    EXPECT_EQ(server_->runningOperationCount(), 0u);
    EXPECT_FALSE(dnssdThreadNames().count("MDNS"));
}

TEST_F(DnsSdLab, FindsWhatWasPublishedBeforeItStarted) {
    order(
        R"({"op": "publish", "id": "standing", "type": "_rfb._tcp", "name": "Standing", "host": "bench-host",
              "addresses": ["10.83.1.1"], "port": 5900})");
    startScanner();
    ASSERT_TRUE(waitFindings({{"Standing", "bench-host.local", "10.83.1.1", 5900, {}}}))
        << server_->runningOperationCount() << " " << server_->unreportedResolutionCount();
}

TEST_F(DnsSdLab, DaemonGoingMakesItUnavailableUntilItComesBack) {
    startScanner();
    order(R"({"op": "publish", "id": "screen", "type": "_rfb._tcp", "name": "Desk", "host": "lab-peer-1",
              "addresses": ["10.83.1.1"], "port": 5900})");
    ASSERT_TRUE(waitFindings({{"Desk", "lab-peer-1.local", "10.83.1.1", 5900, {}}}));
    ASSERT_TRUE(scanner_->isAvailable());

    // Killed by its process id during the browse.
    peers_->stopDaemon();
    ASSERT_TRUE(waitUntil([&] { return !scanner_->isAvailable(); }, kDnsSdLimit));
    EXPECT_EQ(server_->start(), -1);
    // The client waits for a daemon: one that comes back makes DNS-SD usable again.
    ASSERT_NO_FATAL_FAILURE(peers_->startDaemon());
    ASSERT_TRUE(waitUntil([&] { return scanner_->isAvailable(); }, kDnsSdLimit));
    scanner_->start();
    ASSERT_TRUE(waitFindings({{"Desk", "lab-peer-1.local", "10.83.1.1", 5900, {}}}));
    scanner_->stop();
    server_->stop();
    EXPECT_EQ(server_->runningOperationCount(), 0u);
}

// ---- without a daemon ----

struct NoDaemonCase {
    const char* name;
    bool bus;  // a bus without a daemon, or no bus at all (the program's bus stopped)
};

class DnsSdNoDaemon : public testing::TestWithParam<NoDaemonCase> {};

TEST_P(DnsSdNoDaemon, ScannerIsUnavailable) {
    std::string error;
    ASSERT_TRUE(DnsSdBus::shared().start(&error)) << error;
    if (!GetParam().bus) DnsSdBus::shared().stop();
    NRef<NBonjourServerAvahi> server = nnew<NBonjourServerAvahi>();
    EXPECT_FALSE(server->isReady());
    EXPECT_EQ(server->start(), -1);
    NRef<NNetScannerBonjourSRV> scanner = nnew<NNetScannerBonjourSRV>();
    scanner->setBonjourServer(server.get());
    EXPECT_FALSE(scanner->isAvailable());
    scanner->start();  // browses that never report
    EXPECT_TRUE(scanner->isRunning());
    EXPECT_EQ(scanner->servers()->count(), 0u);
    scanner->stop();
    server->stop();
    EXPECT_EQ(server->runningOperationCount(), 0u);
    EXPECT_EQ(server->start(), 0);  // stopped for good: nothing starts again
    EXPECT_FALSE(dnssdThreadNames().count("MDNS"));
}

INSTANTIATE_TEST_SUITE_P(Daemons, DnsSdNoDaemon,
                         testing::Values(NoDaemonCase{"BusWithoutDaemon", true},
                                         NoDaemonCase{"NoBus", false}),
                         [](const testing::TestParamInfo<NoDaemonCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(DnsSdFactory, BonjourScannerComesFromTheFactory) {
    std::string error;
    ASSERT_TRUE(DnsSdBus::shared().start(&error)) << error;
    NRef<NNetScannerBonjour> scanner = NNetScannerBonjour::bonjourScanner();
    ASSERT_TRUE(scanner);
    EXPECT_TRUE(ncast<NNetScannerBonjourSRV>(scanner.get()));
    NRef<NArray> types = scanner->serviceTypes();
    ASSERT_EQ(types->count(), 2u);
    EXPECT_EQ(utf8(ncast<NString>(types->objectAtIndex(0)).get()), "_rfb._tcp");
    EXPECT_EQ(utf8(ncast<NString>(types->objectAtIndex(1)).get()), "_ssh._tcp");
}

}  // namespace
