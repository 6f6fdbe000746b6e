// The server-list scanners end to end in the veth namespace lab (tests/netpath/VethLab.h): the
// unified scanner over an interface list that names the lab's host network, against Xtigervnc and
// sshd on peer addresses that answer NetBIOS (a python responder), and a stored group of two
// computers of which one does not exist. The DNS-SD member is the tests' fake (it reports nothing),
// except in the test that publishes a service through a real Avahi daemon (DnsSdLabSupport.h), where
// it is the DNS-SD scanner the library registers.
// Needs root; each test skips itself, saying why, where the lab cannot be made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "DiscoveryTestSupport.h"
#include "DnsSdLabSupport.h"
#include "LanFixtures.h"
#include "ServerListScannerTestSupport.h"
#include "discovery/NNetScannerBonjourSRV.h"
#include "discovery/QDNetScannerLocal.h"
#include "discovery/QDNetScannerStored.h"
#include "discovery/posix/NBonjourServerAvahi.h"
#include "netpath/VethLab.h"
#include "peers/PeerProcess.h"
#include "peers/XvfbDisplay.h"
#include "settings/QDServerInfo.h"
#include "support/Waiting.h"

namespace {

using netpath::VethLab;

// Scans wait for real time-outs (NetBIOS passes, 5-second connects and echoes): the limit only ends a
// test that would otherwise hang.
constexpr double kSLLanScanLimit = 120.0;

class ServerListLan : public testing::Test {
protected:
    void makeLab(int hosts) {
        if (geteuid() != 0) GTEST_SKIP() << "the LAN tests make network namespaces: they need root";
        if (access("/usr/bin/Xtigervnc", X_OK) != 0 || access("/usr/sbin/sshd", X_OK) != 0)
            GTEST_SKIP() << "Xtigervnc (tigervnc-standalone-server) and sshd (openssh-server) are needed";
        std::string error;
        lab_ = VethLab::create(hosts, &error);
        if (!lab_) GTEST_SKIP() << "network namespaces with a veth pair cannot be made here: " << error;
    }

    bool startVNC(int host) {
        return vnc_.start(lab_->peerXServerCommand({"Xtigervnc", "-geometry", "320x240", "-depth", "24",
                                                    "-nolisten", "tcp", "-noreset", "-interface",
                                                    VethLab::hostAddress(host), "-rfbport", "5900",
                                                    "-SecurityTypes", "None", "-desktop", "lab"}),
                          dir_.path(), "xtigervnc") &&
               waitListening(VethLab::hostAddress(host), 5900);
    }

    bool startSSH(int host) {
        if (!peers::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_.file("host_key")})
                 .ok())
            return false;
        if (!peers::writeFile(dir_.file("sshd_config"),
                              "Port 22\nListenAddress " + VethLab::hostAddress(host) + "\nHostKey " +
                                  dir_.file("host_key") + "\nPidFile none\nUsePAM no\n"))
            return false;
        mkdir("/run/sshd", 0755);  // the privilege-separation folder the service unit normally makes
        return sshd_.start(lab_->peerCommand({"/usr/sbin/sshd", "-D", "-e", "-f", dir_.file("sshd_config")}),
                           dir_.file("sshd.log")) &&
               waitListening(VethLab::hostAddress(host), 22);
    }

    bool startNetBIOS(const std::vector<std::string>& arguments) {
        const std::string path = dir_.file("netbios.py");
        if (!peers::writeFile(path, kNetBIOSResponder)) return false;
        std::vector<std::string> command = {"python3", "-u", path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        if (!netbios_.start(lab_->peerCommand(command), dir_.file("netbios.log"))) return false;
        return waitUntil([&] {
                   return netbios_.log().find("ready") != std::string::npos || !netbios_.running();
               }) &&
               netbios_.running();
    }

    bool waitListening(const std::string& address, int port) {
        return waitUntil([&] {
            peers::CommandResult listed =
                lab_->runInPeer({"ss", "-Hltn", "src", address + ":" + std::to_string(port)});
            return listed.ok() && !listed.output.empty();
        });
    }

    // The item of a host in a delivered list, or null.
    static NRef<QDServerInfo> itemFor(NArray* items, const std::string& host) {
        NFOREACH(QDServerInfo, item, items) {
            if (item && item->host() && utf8(item->host().get()) == host) return item;
        }
        return nullptr;
    }

    peers::TempDir dir_;
    std::unique_ptr<VethLab> lab_;
    std::unique_ptr<DnsSdPeers> dnssd_;  // after the lab: stopped before it goes
    peers::XServerProcess vnc_;
    peers::PeerProcess sshd_;
    peers::PeerProcess netbios_;
};

// Host 1 runs Xtigervnc, host 2 sshd; both answer NetBIOS, host 3 only the kernel's echo. The unified
// scanner probes the answering hosts for VNC and RDP; SSH probing stays off (its settings are inert),
// so the sshd host offers nothing it lists.
TEST_F(ServerListLan, UnifiedScannerListsTheLabsComputers) {
    ASSERT_NO_FATAL_FAILURE(makeLab(3));
    if (IsSkipped()) return;
    ASSERT_TRUE(startVNC(1)) << vnc_.log();
    ASSERT_TRUE(startSSH(2)) << sshd_.log();
    ASSERT_TRUE(startNetBIOS({VethLab::hostAddress(1) + "=good", VethLab::hostAddress(2) + "=good"}))
        << netbios_.log();

    NRef<NMutableArray> interfaces = NMutableArray::array();
    interfaces->addObject(ScannerTestIfaces::entry("lo", "127.0.0.1", "255.0.0.0").get());
    interfaces->addObject(
        ScannerTestIfaces::entry("wan", "203.0.113.5", "255.255.255.0").get());  // never scanned
    interfaces->addObject(ScannerTestIfaces::entry("lab0", "10.83.1.14", "255.255.255.240").get());
    ScannerTestIfaceScope scope(interfaces.get());
    NRef<NClassFactory> factory = scannerTestFactory(true);
    NRef<ScannerTestOwner> owner = nnew<ScannerTestOwner>();
    NRef<QDNetScanner> unified =
        QDNetScanner::scannerWithType(kQDNetScannerTypeUnified, owner.get(), factory.get());
    ASSERT_TRUE(unified);
    NRef<ScannerTestListener> listener = nnew<ScannerTestListener>();
    listener->observe(unified.get());
    lab_->inClient([&] { unified->startScan(); });
    NRef<ScannerTestBonjour> bonjour(
        ncast<ScannerTestBonjour>(ncast<QDNetScannerLocal>(unified.get())->bonjourScanner().get()));
    ASSERT_TRUE(bonjour);
    bonjour->finish();  // the fake browses nothing
    ASSERT_TRUE(pumpUntil([&] { return listener->count("finished") == 1; }, kSLLanScanLimit));
    EXPECT_EQ(listener->events.front(), "started");
    ASSERT_FALSE(listener->lists.empty());
    NRef<NArray> items = listener->lists.back();

    std::vector<std::string> hosts;
    NFOREACH(QDServerInfo, item, items) {
        if (item)
            hosts.push_back(utf8(item->host().get()) + "#" + std::to_string(item->connections()->count()));
    }
    EXPECT_EQ(hosts,
              std::vector<std::string>{VethLab::hostAddress(1) + "#1"});  // host, number of connections
    NRef<QDServerInfo> vnc = itemFor(items.get(), VethLab::hostAddress(1));
    ASSERT_TRUE(vnc);
    NRef<NMutableArray> connections = vnc->connections();
    ASSERT_EQ(connections->count(), 1u);
    NRef<QDServerInfoConnection> rfb(ncast<QDServerInfoConnection>(connections->objectAtIndexNoRetain(0)));
    EXPECT_TRUE(nisEqualObjects(rfb->connectionType().get(), kQDConnectionTypeVNC));
    EXPECT_EQ(rfb->port(), 5900);
    EXPECT_EQ(rfb->rfbVersionMinor(), 8);
    EXPECT_EQ(utf8(vnc->name().get()), "EV[2JIL");  // the NetBIOS name without its control character
    // The server list's side: one connection-settings object per listed service.
    NRef<QDNetScannerLocal> local(ncast<QDNetScannerLocal>(unified.get()));
    local->replaceItems(items.get());
    NRef<NArray> servers = local->discoveredServers();
    NFOREACH(RFBServerSettings, s, servers) {
        if (!s || !nisEqualObjects(s->address().get(), text(VethLab::hostAddress(1).c_str()).get())) continue;
        EXPECT_TRUE(nisEqualObjects(s->objectForKey(kRFBKeyConnectionType).get(), kQDConnectionTypeVNC));
    }
    unified->detach();
}

// The library's DNS-SD scanner over this test's own connection to the lab's daemon (the shared
// connection belongs to the whole program, whose bus other tests stop and start).
class ServerListLanBonjour : public NNetScannerBonjourSRV {
public:
    static NObject* create() {
        ServerListLanBonjour* made = new ServerListLanBonjour();
        made->setBonjourServer(server().get());
        return made;
    }
    static NRef<NBonjourServerAvahi>& server() {
        static NRef<NBonjourServerAvahi> current;
        return current;
    }
};

// Host 1 runs Xtigervnc and publishes it through Avahi under an instance name; the unified scanner,
// with the registered DNS-SD scanner, lists that one computer under the instance name with its VNC
// service (the probe's and the browse's findings merged into one).
TEST_F(ServerListLan, UnifiedScannerListsAPublishedComputerUnderItsInstanceName) {
    ASSERT_NO_FATAL_FAILURE(makeLab(1));
    if (IsSkipped()) return;
    ASSERT_TRUE(startVNC(1)) << vnc_.log();
    dnssd_ = std::make_unique<DnsSdPeers>(lab_.get());
    ASSERT_NO_FATAL_FAILURE(dnssd_->start());
    const std::string host = VethLab::hostAddress(1);
    ASSERT_NO_FATAL_FAILURE(dnssd_->order(
        R"({"op": "publish", "id": "desk", "type": "_rfb._tcp", "name": "Lab Desk", "host": "lab-desk",
            "addresses": [")" +
        host + R"("], "port": 5900, "txt": {"txtvers": "1"}})"));

    NRef<NBonjourServerAvahi> server = nnew<NBonjourServerAvahi>();
    ServerListLanBonjour::server() = server;
    NRef<NMutableArray> interfaces = NMutableArray::array();
    interfaces->addObject(ScannerTestIfaces::entry("lab0", "10.83.1.14", "255.255.255.240").get());
    ScannerTestIfaceScope scope(interfaces.get());
    NRef<NClassFactory> factory = scannerTestFactory(false);
    factory->registerImplementation(NNetScannerBonjourSRV::kClass, NNetScannerBonjour::kClass,
                                    &ServerListLanBonjour::create, 1);
    NRef<ScannerTestOwner> owner = nnew<ScannerTestOwner>();
    NRef<QDNetScanner> unified =
        QDNetScanner::scannerWithType(kQDNetScannerTypeUnified, owner.get(), factory.get());
    ASSERT_TRUE(unified);
    NRef<ScannerTestListener> listener = nnew<ScannerTestListener>();
    listener->observe(unified.get());
    lab_->inClient([&] { unified->startScan(); });
    ASSERT_TRUE(
        ncast<NNetScannerBonjourSRV>(ncast<QDNetScannerLocal>(unified.get())->bonjourScanner().get()));

    // The browse never ends: wait for the list that names the computer.
    auto named = [&] {
        if (listener->lists.empty()) return false;
        NFOREACH(QDServerInfo, item, listener->lists.back()) {
            if (item && item->name() && utf8(item->name().get()) == "Lab Desk") return true;
        }
        return false;
    };
    ASSERT_TRUE(pumpUntil(named, kSLLanScanLimit)) << server->runningOperationCount();
    ASSERT_TRUE(pumpUntil([&] { return listener->count("finished") == 1; }, kSLLanScanLimit));
    NRef<NArray> items = listener->lists.back();
    std::vector<std::string> hosts;
    NFOREACH(QDServerInfo, item, items) {
        if (item)
            hosts.push_back(utf8(item->host().get()) + "#" + std::to_string(item->connections()->count()));
    }
    EXPECT_EQ(hosts, std::vector<std::string>{"lab-desk.local.#1"});  // host, number of connections
    NRef<QDServerInfo> desk = itemFor(items.get(), "lab-desk.local.");
    ASSERT_TRUE(desk);
    NRef<QDServerInfoConnection> rfb(
        ncast<QDServerInfoConnection>(desk->connections()->objectAtIndexNoRetain(0)));
    EXPECT_TRUE(nisEqualObjects(rfb->connectionType().get(), kQDConnectionTypeVNC));
    EXPECT_EQ(rfb->port(), 5900);
    EXPECT_FALSE(listener->offMainThread);
    unified->detach();
    server->stop();
    ServerListLanBonjour::server() = nullptr;
}

// A group of a VNC computer on host 1 and an RDP computer at an address no host holds: only the
// first answers, so only it is online.
TEST_F(ServerListLan, StoredGroupShowsOnlyTheReachableComputerOnline) {
    ASSERT_NO_FATAL_FAILURE(makeLab(1));
    if (IsSkipped()) return;
    ASSERT_TRUE(startVNC(1)) << vnc_.log();
    NRef<ScannerTestOwner> owner = nnew<ScannerTestOwner>();
    NRef<NArray> group = NArray::arrayWithObject(text("g").get());
    const std::string missing = VethLab::hostAddress(9);
    NRef<RFBServerSettings> reachable = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, text("vnc").get(), text(VethLab::hostAddress(1).c_str()).get(), nullptr);
    reachable->setPort(5900);
    reachable->setCategories(group.get());
    NRef<RFBServerSettings> unreachable = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeRDP, text("gone").get(), text(missing.c_str()).get(), nullptr);
    unreachable->setPort(3389);
    unreachable->setCategories(group.get());
    owner->computers->addObject(reachable.get());
    owner->computers->addObject(unreachable.get());

    NRef<QDNetScannerStored> stored =
        QDNetScannerStored::create(text("g").get(), text("Lab").get(), owner.get());
    NRef<ScannerTestListener> listener = nnew<ScannerTestListener>();
    listener->observe(stored.get());
    lab_->inClient([&] { stored->startScan(); });
    ASSERT_TRUE(pumpUntil([&] { return listener->count("finished") == 1; }, kSLLanScanLimit));
    ASSERT_FALSE(listener->lists.empty());
    NRef<NArray> items = listener->lists.back();
    NRef<QDServerInfo> up = itemFor(items.get(), VethLab::hostAddress(1));
    ASSERT_TRUE(up);
    EXPECT_TRUE(up->isOnline());
    EXPECT_EQ(up->connections()->count(), 1u);
    NRef<QDServerInfo> down = itemFor(items.get(), missing);
    EXPECT_TRUE(!down || !down->isOnline());
    EXPECT_EQ(stored->discoveredServers()->count(), 2u);  // both stay in the group
    stored->detach();
}

}  // namespace
