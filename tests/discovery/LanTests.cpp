// The scanners against real peers in two network namespaces of the test's own joined by a veth pair
// (tests/netpath/VethLab.h): the kernel's own echo answers behind nftables rules and a forger of
// foreign ICMP answers; nmbd (Debian's samba) checked against nmblookup, and a responder of broken
// NetBIOS answers; Xtigervnc, sshd and python servers for the port prober and its probes; the
// subnet scanner end to end with reverse lookups from the namespace's own hosts file. Needs root;
// each test skips itself, saying why, where the lab cannot be made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "DiscoveryTestSupport.h"
#include "LanFixtures.h"
#include "discovery/NNetScannerNetBIOS.h"
#include "discovery/NNetScannerPort.h"
#include "discovery/NNetScannerSubnet.h"
#include "discovery/posix/NNetScannerICMPPosix.h"
#include "foundation/containers/NData.h"
#include "netpath/VethLab.h"
#include "peers/PeerProcess.h"
#include "peers/XvfbDisplay.h"
#include "support/Waiting.h"

namespace {

using netpath::VethLab;

// Scans wait for real time-outs (5 seconds for an echo or a connect, NetBIOS pauses of seconds):
// the limits here only end a test that would otherwise hang.
constexpr double kScanLimit = 120.0;

class Lan : public testing::Test {
protected:
    void makeLab(int hosts) {
        if (geteuid() != 0) GTEST_SKIP() << "the LAN tests make network namespaces: they need root";
        std::string error;
        lab_ = VethLab::create(hosts, &error);
        if (!lab_) GTEST_SKIP() << "network namespaces with a veth pair cannot be made here: " << error;
    }

    // Starts a python fixture in the peer namespace; true once it printed "ready".
    bool startPython(peers::PeerProcess& process, const char* name, const char* script,
                     const std::vector<std::string>& arguments) {
        const std::string path = dir_.file(std::string(name) + ".py");
        if (!peers::writeFile(path, script)) return false;
        std::vector<std::string> command = {"python3", "-u", path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        if (!process.start(lab_->peerCommand(command), dir_.file(std::string(name) + ".log"))) return false;
        return waitUntil([&] { return process.log().find("ready") != std::string::npos || !process.running(); }) &&
               process.running();
    }

    // Polls until something listens on the peer's TCP address and port.
    bool waitListening(const std::string& address, int port) {
        return waitUntil([&] {
            peers::CommandResult listed =
                lab_->runInPeer({"ss", "-Hltn", "src", address + ":" + std::to_string(port)});
            return listed.ok() && !listed.output.empty();
        });
    }

    // Records for the lab's /28 addresses first..last, each with the services given.
    static NRef<NArray> records(int first, int last, const std::vector<std::pair<int32_t, int>>& services = {}) {
        NRef<NMutableArray> list = NMutableArray::array();
        for (int i = first; i <= last; ++i) {
            NRef<NNetScannerServer> record = NNetScannerServer::initWithString(text(VethLab::hostAddress(i).c_str()).get());
            for (const auto& s : services)
                record->addService(NNetScannerService::serviceWithKind(s.first, static_cast<uint64_t>(s.second), false, 0, 0).get());
            list->addObject(record.get());
        }
        return list;
    }

    static NRef<NNetScannerServer> recordAt(NArray* list, const std::string& address) {
        NFOREACH (NNetScannerServer, record, list) {
            if (addressText(record.get()) == address) return record;
        }
        return nullptr;
    }

    peers::TempDir dir_;
    std::unique_ptr<VethLab> lab_;
};

TEST_F(Lan, NamespacesHaveTheirOwnFilesAndNoDefaultRoute) {
    ASSERT_NO_FATAL_FAILURE(makeLab(2));
    if (IsSkipped()) return;
    EXPECT_FALSE(lab_->hasDefaultRoute(lab_->clientName()));
    EXPECT_FALSE(lab_->hasDefaultRoute(lab_->peerName()));
    std::string hosts;
    std::string resolv;
    lab_->inClient([&] {
        hosts = peers::readFile("/etc/hosts");
        resolv = peers::readFile("/etc/resolv.conf");
    });
    EXPECT_NE(hosts.find("10.83.1.1 lab-host-1.test"), std::string::npos) << hosts;
    EXPECT_EQ(resolv, "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    EXPECT_NE(lab_->runInPeer({"cat", "/etc/hosts"}).output.find("lab-client.test"), std::string::npos);
    EXPECT_NE(lab_->runInClient({"cat", "/etc/hosts"}).output.find("lab-host-2.test"), std::string::npos);
    // The process's own files are untouched.
    EXPECT_EQ(peers::readFile("/etc/hosts").find("lab-host-1.test"), std::string::npos);
}

// ---- the echo sweep ----

struct SweepCase {
    const char* name;
    NNetScannerICMPPosix::SocketKind kind;
    bool allowPing;
    NNetScannerICMPPosix::SocketKind opened;
};

class EchoSweep : public Lan, public testing::WithParamInterface<SweepCase> {};

// Hosts 1 to 6 answer; 7 and 8 exist but drop echo requests (nftables), and 8 gets forged answers
// of every kind that is not our echo reply; 9 to 14 do not exist (no ARP answer).
TEST_P(EchoSweep, FindsExactlyTheAnsweringHosts) {
    ASSERT_NO_FATAL_FAILURE(makeLab(8));
    if (IsSkipped()) return;
    const SweepCase& c = GetParam();
    ASSERT_TRUE(lab_->allowPingSockets(c.allowPing));
    std::string error;
    ASSERT_TRUE(lab_->loadPeerRules("table inet labdrop {\n chain input {\n  type filter hook input priority 0; policy accept;\n"
                                    "  ip daddr { 10.83.1.7, 10.83.1.8 } icmp type echo-request counter drop\n }\n}\n",
                                    &error))
        << error;
    peers::PeerProcess forger;
    ASSERT_TRUE(startPython(forger, "forger", kICMPForger,
                            {lab_->peerDevice(), VethLab::hostAddress(8), VethLab::hostAddress(9)}))
        << forger.log();

    NRef<NNetScannerICMPPosix> sweep =
        lab_->makeInClient([&] { return nadoptNew(new NNetScannerICMPPosix(c.kind)); });
    ASSERT_TRUE(sweep->isAvailable());
    EXPECT_EQ(sweep->socketKind(), c.opened);
    NRef<NArray> list = records(1, 14);
    sweep->setServers(list.get());
    NRef<RangeRecorder> recorder = nnew<RangeRecorder>();
    recorder->observe(sweep.get());
    lab_->inClient([&] { sweep->start(); });
    ASSERT_TRUE(waitUntil([&] { return recorder->finishes() == 1; }, kScanLimit));
    sweep->stop();

    std::set<std::string> alive;
    NFOREACH (NNetScannerServer, record, list) {
        EXPECT_EQ(record->echoCount(), 1u);
        if (record->isAlive()) alive.insert(addressText(record.get()));
    }
    std::set<std::string> expected;
    for (int i = 1; i <= 6; ++i) expected.insert(VethLab::hostAddress(i));
    EXPECT_EQ(alive, expected);
    std::vector<std::string> reported = recorder->updates();
    EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), expected);
    EXPECT_EQ(reported.size(), 6u);  // once each
    EXPECT_NE(forger.log().find("forged 7"), std::string::npos) << forger.log();
    EXPECT_GE(sweep->ignoredAnswers(), 3u);
    const std::string rules = lab_->runInPeer({"nft", "list", "ruleset"}).output;
    EXPECT_NE(rules.find("packets 2 "), std::string::npos) << rules;  // one request to each dropped host
}

INSTANTIATE_TEST_SUITE_P(
    SocketKinds, EchoSweep,
    testing::Values(SweepCase{"PingSocket", NNetScannerICMPPosix::SocketKind::ping, true,
                              NNetScannerICMPPosix::SocketKind::ping},
                    SweepCase{"RawSocket", NNetScannerICMPPosix::SocketKind::raw, false,
                              NNetScannerICMPPosix::SocketKind::raw},
                    SweepCase{"AutomaticWithoutPingGroup", NNetScannerICMPPosix::SocketKind::automatic, false,
                              NNetScannerICMPPosix::SocketKind::raw}),
    [](const testing::TestParamInfo<SweepCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
