// The scanners against real peers in two network namespaces of the test's own joined by a veth pair
// (tests/netpath/VethLab.h): the kernel's own echo answers behind nftables rules and a forger of
// foreign ICMP answers; nmbd (Debian's samba) checked against nmblookup, and a responder of broken
// NetBIOS answers; Xtigervnc, sshd and python servers for the port prober and its probes; the
// subnet scanner end to end with reverse lookups from the namespace's own hosts file. Needs root;
// each test skips itself, saying why, where the lab cannot be made.
#include <gtest/gtest.h>
#include <sys/stat.h>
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
        std::vector<std::string> command = {"/usr/bin/python3", "-u", path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        if (!process.start(lab_->peerCommand(command), dir_.file(std::string(name) + ".log"))) return false;
        return waitUntil(
                   [&] { return process.log().find("ready") != std::string::npos || !process.running(); }) &&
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
    static NRef<NArray> records(int first, int last,
                                const std::vector<std::pair<int32_t, int>>& services = {}) {
        NRef<NMutableArray> list = NMutableArray::array();
        for (int i = first; i <= last; ++i) {
            NRef<NNetScannerServer> record =
                NNetScannerServer::initWithString(text(VethLab::hostAddress(i).c_str()).get());
            for (const auto& s : services)
                record->addService(
                    NNetScannerService::serviceWithKind(s.first, static_cast<uint64_t>(s.second), false, 0, 0)
                        .get());
            list->addObject(record.get());
        }
        return list;
    }

    static NRef<NNetScannerServer> recordAt(NArray* list, const std::string& address) {
        NFOREACH(NNetScannerServer, record, list) {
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
    ASSERT_TRUE(lab_->loadPeerRules(
        "table inet labdrop {\n chain input {\n  type filter hook input priority 0; policy accept;\n"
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
    NFOREACH(NNetScannerServer, record, list) {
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

// ---- NetBIOS ----

struct NmblookupName {
    std::string name;  // 15 characters, padding included
    int suffix;
    bool group;
};

// nmblookup -A's table: "\tLABPEER         <00> -         B <ACTIVE>" and "MAC Address = 00-00-...".
bool readNmblookup(const std::string& output, std::vector<NmblookupName>* names, std::vector<uint8_t>* mac) {
    std::istringstream lines(output);
    std::string line;
    const std::regex entry("^\\s(.{15}) <([0-9a-fA-F]{2})> - (<GROUP> )?.*");
    const std::regex macLine(
        ".*MAC Address = ([0-9A-Fa-f]{2})-([0-9A-Fa-f]{2})-([0-9A-Fa-f]{2})-([0-9A-Fa-f]{2})-"
        "([0-9A-Fa-f]{2})-([0-9A-Fa-f]{2}).*");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, entry))
            names->push_back({m[1].str(), std::stoi(m[2].str(), nullptr, 16), m[3].matched});
        else if (std::regex_match(line, m, macLine))
            for (int i = 1; i <= 6; ++i)
                mac->push_back(static_cast<uint8_t>(std::stoi(m[i].str(), nullptr, 16)));
    }
    return !names->empty() && mac->size() == 6;
}

TEST_F(Lan, NetBIOSNamesMatchNmblookupAgainstNmbd) {
    ASSERT_NO_FATAL_FAILURE(makeLab(2));
    if (IsSkipped()) return;
    if (access("/usr/sbin/nmbd", X_OK) != 0 || !peers::runCommand({"nmblookup", "-V"}).ok())
        GTEST_SKIP() << "nmbd (samba) and nmblookup (samba-common-bin) are not installed";
    std::string folders;
    for (const char* folder : {"lock", "state", "cache", "pid", "private", "ncalrpc"}) {
        ASSERT_EQ(mkdir(dir_.file(folder).c_str(), 0700), 0);
        folders += std::string(folder == std::string("private") ? "private dir"
                                                                : std::string(folder) + " directory") +
                   " = " + dir_.file(folder) + "\n";
    }
    folders = std::regex_replace(folders, std::regex("ncalrpc directory"), "ncalrpc dir");
    // nmbd serves the peer's veth only: its first host address, in a namespace that has nothing else.
    ASSERT_TRUE(peers::writeFile(
        dir_.file("smb.conf"),
        "[global]\nnetbios name = LABPEER\nworkgroup = LABGROUP\ninterfaces = " + VethLab::hostAddress(1) +
            "/28\nbind interfaces only = yes\n" + folders + "log file = " + dir_.file("log.%m") +
            "\ndisable netbios = no\nlocal master = no\ndomain master = no\n"
            "preferred master = no\nos level = 0\n"));
    ASSERT_TRUE(peers::writeFile(dir_.file("client.conf"),
                                 "[global]\ninterfaces = " + std::string(VethLab::kClientAddress) +
                                     "/24\nbind interfaces only = yes\n" + folders));
    peers::PeerProcess nmbd;
    ASSERT_TRUE(nmbd.start(lab_->peerCommand({"nmbd", "--foreground", "--no-process-group", "--debug-stdout",
                                              "-d", "1", "-s", dir_.file("smb.conf")}),
                           dir_.file("nmbd.log")));
    std::vector<NmblookupName> names;
    std::vector<uint8_t> mac;
    ASSERT_TRUE(waitUntil(
        [&] {
            names.clear();
            mac.clear();
            peers::CommandResult looked = lab_->runInClient(
                {"nmblookup", "-s", dir_.file("client.conf"), "-A", VethLab::hostAddress(1)});
            return readNmblookup(looked.output, &names, &mac);
        },
        60.0))
        << nmbd.log();
    std::string computer;
    std::string messenger;
    for (const NmblookupName& n : names) {
        if (!n.group && n.suffix == 0 && computer.empty())
            computer = n.name.substr(0, n.name.find_last_not_of(' ') + 1);
        if (!n.group && n.suffix == 3) messenger = n.name;
    }
    ASSERT_EQ(computer, "LABPEER");

    NRef<NNetScannerNetBIOS> scanner = lab_->makeInClient([] { return nnew<NNetScannerNetBIOS>(); });
    ASSERT_TRUE(scanner->isAvailable());
    NRef<NArray> list = records(1, 2);
    scanner->setServers(list.get());
    NRef<RangeRecorder> recorder = nnew<RangeRecorder>();
    recorder->observe(scanner.get());
    lab_->inClient([&] { scanner->start(); });
    ASSERT_TRUE(waitUntil([&] { return recorder->finishes() == 1; }, kScanLimit));
    scanner->stop();

    NRef<NNetScannerServer> answered = recordAt(list.get(), VethLab::hostAddress(1));
    ASSERT_TRUE(answered->netbiosAnswered());
    EXPECT_EQ(utf8(answered->netbiosName().get()), computer);
    EXPECT_EQ(utf8(answered->messengerName().get()), messenger);
    NRef<NData> hardware = answered->macAddress();
    ASSERT_TRUE(hardware);
    EXPECT_EQ(std::vector<uint8_t>(hardware->bytes(), hardware->bytes() + hardware->length()), mac);
    EXPECT_FALSE(recordAt(list.get(), VethLab::hostAddress(2))->netbiosAnswered());
    EXPECT_EQ(recorder->updates(), std::vector<std::string>{VethLab::hostAddress(1)});
    float srtt = 0, rttvar = 0;
    scanner->roundTripEstimate(&srtt, &rttvar);
    // One answer moved the estimate once, from 0 and 0.75 s: srtt = sample / 8 and rttvar = 0.75 * 3/4 +
    // sample / 4, whatever the round trip was (the socket is not read during a pass's pause, so a busy
    // machine may stretch it to seconds).
    EXPECT_GE(srtt, 0.0f);
    EXPECT_LE(srtt * 8.0f, static_cast<float>(kScanLimit));
    EXPECT_NEAR(rttvar, 0.5625f + 2.0f * srtt, 0.002f);
}

TEST_F(Lan, BrokenNetBIOSAnswersAreRefused) {
    ASSERT_NO_FATAL_FAILURE(makeLab(6));
    if (IsSkipped()) return;
    peers::PeerProcess responder;
    ASSERT_TRUE(startPython(responder, "netbios", kNetBIOSResponder,
                            {VethLab::hostAddress(1) + "=good", VethLab::hostAddress(2) + "=truncated",
                             VethLab::hostAddress(3) + "=oversized", VethLab::hostAddress(4) + "=lying",
                             VethLab::hostAddress(5) + "=garbage"}))
        << responder.log();
    NRef<NNetScannerNetBIOS> scanner = lab_->makeInClient([] { return nnew<NNetScannerNetBIOS>(); });
    NRef<NArray> list = records(1, 6);
    scanner->setServers(list.get());
    NRef<RangeRecorder> recorder = nnew<RangeRecorder>();
    recorder->observe(scanner.get());
    lab_->inClient([&] { scanner->start(); });
    ASSERT_TRUE(waitUntil([&] { return recorder->finishes() == 1; }, kScanLimit));
    scanner->stop();

    NRef<NNetScannerServer> good = recordAt(list.get(), VethLab::hostAddress(1));
    ASSERT_TRUE(good->netbiosAnswered());
    EXPECT_EQ(utf8(good->netbiosName().get()), "EV[2JIL");  // the escape character is gone
    EXPECT_EQ(utf8(good->messengerName().get()), "OPERATOR       ");
    NRef<NData> hardware = good->macAddress();
    ASSERT_TRUE(hardware);
    EXPECT_EQ(std::vector<uint8_t>(hardware->bytes(), hardware->bytes() + hardware->length()),
              (std::vector<uint8_t>{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}));
    for (int i : {2, 4}) {  // answers, but no usable table
        NRef<NNetScannerServer> r = recordAt(list.get(), VethLab::hostAddress(i));
        EXPECT_TRUE(r->netbiosAnswered()) << i;
        EXPECT_FALSE(r->netbiosName()) << i;
        EXPECT_FALSE(r->messengerName()) << i;
        EXPECT_FALSE(r->macAddress()) << i;
    }
    for (int i : {3, 5, 6})  // refused whole (too long, not a response) or silent
        EXPECT_FALSE(recordAt(list.get(), VethLab::hostAddress(i))->netbiosAnswered()) << i;
    const std::string log = responder.log();
    EXPECT_NE(log.find("answered oversized"), std::string::npos) << log;
    EXPECT_NE(log.find("answered garbage"), std::string::npos) << log;
}

// The transaction id carries the query's send time; an answer may carry another. Host 1 answers with
// the right id, host 2 with an id half a minute ahead of its send time (read modulo 65536, such an id
// was a round trip of 35 to 64 s, every pause became the 60 s limit and the scan took three minutes;
// half a minute, so that it stays ahead of the answer's arrival however late a busy machine reads it
// after a pause) and host 3 with one from 20 seconds before. All three are answers; only host 1's id is a
// round trip, so the estimate moves exactly once, from 0 and 0.75 s (srtt = sample / 8, rttvar = 0.75 * 3/4 +
// sample / 4), and the scan ends after its usual pauses.
TEST_F(Lan, NetBIOSIdsThatAreNoRoundTripLeaveTheEstimateAlone) {
    ASSERT_NO_FATAL_FAILURE(makeLab(3));
    if (IsSkipped()) return;
    peers::PeerProcess responder;
    ASSERT_TRUE(startPython(responder, "netbios", kNetBIOSResponder,
                            {VethLab::hostAddress(1) + "=good", VethLab::hostAddress(2) + "=shift30000",
                             VethLab::hostAddress(3) + "=shift-20000"}))
        << responder.log();
    NRef<NNetScannerNetBIOS> scanner = lab_->makeInClient([] { return nnew<NNetScannerNetBIOS>(); });
    NRef<NArray> list = records(1, 3);
    scanner->setServers(list.get());
    NRef<RangeRecorder> recorder = nnew<RangeRecorder>();
    recorder->observe(scanner.get());
    lab_->inClient([&] { scanner->start(); });
    // Far below the three minutes of the wrapped round trip, far above the pauses of a good one.
    ASSERT_TRUE(waitUntil([&] { return recorder->finishes() == 1; }, kScanLimit));
    scanner->stop();

    for (int i : {1, 2, 3}) {
        NRef<NNetScannerServer> r = recordAt(list.get(), VethLab::hostAddress(i));
        EXPECT_TRUE(r->netbiosAnswered()) << i;
        EXPECT_EQ(utf8(r->netbiosName().get()), "EV[2JIL") << i;
    }
    float srtt = 0, rttvar = 0;
    scanner->roundTripEstimate(&srtt, &rttvar);
    EXPECT_GE(srtt, 0.0f);
    EXPECT_LE(srtt * 8.0f, 10.0f);
    // On a busy machine host 1's query may be sent again before its answer came: each of its answers
    // is then a round trip of its own, and the exact figures hold only for one.
    const std::string log = responder.log();
    size_t goodAnswers = 0;
    for (size_t at = log.find("answered good"); at != std::string::npos;
         at = log.find("answered good", at + 1))
        ++goodAnswers;
    if (goodAnswers == 1) {
        EXPECT_NEAR(rttvar, 0.5625f + 2.0f * srtt, 0.002f) << log;
    }
}

// ---- ports and probes ----

// Host 1 runs Xtigervnc, host 2 sshd, host 3 answers like Intel AMT, host 4 is a plain web server on
// the AMT port, host 5 listens on the RDP port, and host 6 drops every connect (nftables). Every
// record carries RFB, SSH, RDP and AMT services.
TEST_F(Lan, PortProberJudgesRealServers) {
    ASSERT_NO_FATAL_FAILURE(makeLab(6));
    if (IsSkipped()) return;
    if (access("/usr/bin/Xtigervnc", X_OK) != 0 || access("/usr/sbin/sshd", X_OK) != 0)
        GTEST_SKIP() << "Xtigervnc (tigervnc-standalone-server) and sshd (openssh-server) are needed";
    std::string error;
    ASSERT_TRUE(lab_->loadPeerRules(
        "table inet labdrop {\n chain input {\n  type filter hook input priority 0; policy accept;\n"
        "  ip daddr 10.83.1.6 tcp flags syn counter drop\n }\n}\n",
        &error))
        << error;
    peers::XServerProcess vnc;
    ASSERT_TRUE(
        vnc.start(lab_->peerXServerCommand({"Xtigervnc", "-geometry", "320x240", "-depth", "24", "-nolisten",
                                            "tcp", "-noreset", "-interface", VethLab::hostAddress(1),
                                            "-rfbport", "5900", "-SecurityTypes", "None", "-desktop", "lab"}),
                  dir_.path(), "xtigervnc"))
        << vnc.log();
    ASSERT_TRUE(
        peers::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_.file("host_key")}).ok());
    ASSERT_TRUE(peers::writeFile(dir_.file("sshd_config"),
                                 "Port 22\nListenAddress " + VethLab::hostAddress(2) + "\nHostKey " +
                                     dir_.file("host_key") + "\nPidFile none\nUsePAM no\n"));
    mkdir("/run/sshd", 0755);  // the privilege-separation folder the service unit normally makes
    peers::PeerProcess sshd;
    ASSERT_TRUE(sshd.start(lab_->peerCommand({"/usr/sbin/sshd", "-D", "-e", "-f", dir_.file("sshd_config")}),
                           dir_.file("sshd.log")));
    peers::PeerProcess servers;
    ASSERT_TRUE(startPython(servers, "tcp", kTCPResponder,
                            {VethLab::hostAddress(3) + ":16992:amt", VethLab::hostAddress(4) + ":16992:http",
                             VethLab::hostAddress(5) + ":3389:hold"}))
        << servers.log();
    ASSERT_TRUE(waitListening(VethLab::hostAddress(1), 5900)) << vnc.log();
    ASSERT_TRUE(waitListening(VethLab::hostAddress(2), 22)) << sshd.log();

    NRef<NArray> list = records(1, 6,
                                {{kNNetScannerServiceRFB, 5900},
                                 {kNNetScannerServiceSSH, 22},
                                 {kNNetScannerServiceRDP, 3389},
                                 {kNNetScannerServiceAMT, 16992}});
    NRef<NNetScannerPort> prober = lab_->makeInClient([] { return nnew<NNetScannerPort>(false); });
    prober->setServers(list.get());
    NRef<RangeRecorder> recorder = nnew<RangeRecorder>();
    recorder->observe(prober.get());
    const auto began = std::chrono::steady_clock::now();
    lab_->inClient([&] { prober->start(); });
    ASSERT_TRUE(waitUntil([&] { return recorder->finishes() == 1; }, kScanLimit));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    prober->stop();

    struct Expected {
        int host;
        std::vector<int32_t> valid;
    };
    const Expected expected[] = {{1, {kNNetScannerServiceRFB}}, {2, {kNNetScannerServiceSSH}},
                                 {3, {kNNetScannerServiceAMT}}, {4, {}},
                                 {5, {kNNetScannerServiceRDP}}, {6, {}}};
    for (const Expected& e : expected) {
        NRef<NNetScannerServer> record = recordAt(list.get(), VethLab::hostAddress(e.host));
        NRef<NArray> services = record->services();
        std::vector<int32_t> valid;
        NFOREACH(NNetScannerService, s, services) {
            EXPECT_EQ(s->state(), NNetScannerProbeState::closed) << e.host;
            EXPECT_FALSE(s->socket()) << e.host;
            if (s->isValid()) valid.push_back(s->kind());
        }
        EXPECT_EQ(valid, e.valid) << "host " << e.host;
    }
    NRef<NNetScannerService> rfb =
        recordAt(list.get(), VethLab::hostAddress(1))->serviceOfKind(kNNetScannerServiceRFB);
    EXPECT_EQ(ncast<NNetScannerServiceRFB>(rfb.get())->major(), 3u);
    EXPECT_EQ(ncast<NNetScannerServiceRFB>(rfb.get())->minor(), 8u);
    NRef<NNetScannerService> amt =
        recordAt(list.get(), VethLab::hostAddress(3))->serviceOfKind(kNNetScannerServiceAMT);
    EXPECT_EQ(utf8(ncast<NNetScannerServiceAMT>(amt.get())->serverVersion().get()), "11.8.55");
    std::vector<std::string> reported = recorder->updates();
    std::multiset<std::string> once(reported.begin(), reported.end());
    EXPECT_EQ(once, (std::multiset<std::string>{VethLab::hostAddress(1), VethLab::hostAddress(2),
                                                VethLab::hostAddress(3), VethLab::hostAddress(5)}));
    // Host 6's connects ended in the connect time-out, not before.
    EXPECT_GE(took, NNetScannerPort::kProbeTimeout);
    const std::string rules = lab_->runInPeer({"nft", "list", "ruleset"}).output;
    EXPECT_EQ(rules.find("packets 0 "), std::string::npos) << rules;
    EXPECT_LE(prober->peakConnections(), NNetScannerPort::kMaxConnections);
}

// 20 services on servers that accept and never send: the prober keeps at most 10 connections open,
// each until its read time-out; the servers count the connections open at once.
TEST_F(Lan, PortProberNeverExceedsItsConnectCap) {
    ASSERT_NO_FATAL_FAILURE(makeLab(5));
    if (IsSkipped()) return;
    std::vector<std::string> listeners;
    std::vector<std::pair<int32_t, int>> services;
    for (int port = 7001; port <= 7004; ++port) services.push_back({kNNetScannerServiceRFB, port});
    for (int host = 1; host <= 5; ++host)
        for (const auto& s : services)
            listeners.push_back(VethLab::hostAddress(host) + ":" + std::to_string(s.second) + ":hold");
    peers::PeerProcess counter;
    ASSERT_TRUE(startPython(counter, "counter", kTCPResponder, listeners)) << counter.log();
    NRef<NArray> list = records(1, 5, services);
    NRef<NNetScannerPort> prober = lab_->makeInClient([] { return nnew<NNetScannerPort>(false); });
    prober->setServers(list.get());
    NRef<RangeRecorder> recorder = nnew<RangeRecorder>();
    recorder->observe(prober.get());
    lab_->inClient([&] { prober->start(); });
    ASSERT_TRUE(waitUntil([&] { return recorder->finishes() == 1; }, kScanLimit));
    prober->stop();
    // Every connection was accepted, and closed by the prober at its time-out.
    ASSERT_TRUE(waitUntil([&] {
        return counter.log().find("open 0 max 10 total 20\n") != std::string::npos;
    })) << counter.log();
    EXPECT_EQ(counter.log().find("max 11"), std::string::npos);
    EXPECT_EQ(prober->peakConnections(), NNetScannerPort::kMaxConnections);
    EXPECT_TRUE(recorder->updates().empty());
}

// ---- the subnet scanner end to end ----

TEST_F(Lan, SubnetScanOfTheNetwork) {
    ASSERT_NO_FATAL_FAILURE(makeLab(4));
    if (IsSkipped()) return;
    peers::PeerProcess servers;
    ASSERT_TRUE(startPython(servers, "tcp", kTCPResponder,
                            {VethLab::hostAddress(1) + ":5900:rfb", VethLab::hostAddress(2) + ":3389:hold"}))
        << servers.log();
    NRef<NNetScannerSubnet> scanner =
        NNetScannerSubnet::initWithNetwork(text(VethLab::kHostNetwork).get(), 28);
    scanner->setProbeRFB(true, 5900);
    scanner->setProbeRDP(true, 3389);
    NRef<ScanRecorder> recorder = nnew<ScanRecorder>();
    recorder->observe(scanner.get());
    lab_->inClient([&] { scanner->start(); });
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("finished") == 1; }, kScanLimit));
    EXPECT_FALSE(scanner->isRunning());
    EXPECT_EQ(recorder->events.front(), "started");
    EXPECT_EQ(recorder->events.back(), "finished");
    EXPECT_EQ(recorder->count("started"), 1);
    EXPECT_FALSE(recorder->offMainThread);
    EXPECT_EQ(scanner->servers()->count(), 14u);

    std::vector<std::string> found = recorder->addresses();
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{VethLab::hostAddress(1), VethLab::hostAddress(2),
                                     VethLab::hostAddress(3), VethLab::hostAddress(4)}));
    for (int i = 1; i <= 4; ++i) {
        NRef<NNetScannerServer> merged = recorder->recordFor(VethLab::hostAddress(i));
        ASSERT_TRUE(merged) << i;
        EXPECT_TRUE(merged->pingAnswered()) << i;
        EXPECT_EQ(utf8(merged->name().get()), VethLab::hostName(i)) << i;  // the namespace's hosts file
        EXPECT_FALSE(merged->nameResolver()) << i;
    }
    NRef<NNetScannerService> rfb =
        recorder->recordFor(VethLab::hostAddress(1))->serviceOfKind(kNNetScannerServiceRFB);
    ASSERT_TRUE(rfb);
    EXPECT_TRUE(rfb->isValid());
    EXPECT_EQ(ncast<NNetScannerServiceRFB>(rfb.get())->minor(), 8u);
    EXPECT_TRUE(recorder->recordFor(VethLab::hostAddress(2))->serviceOfKind(kNNetScannerServiceRDP));
    EXPECT_EQ(recorder->recordFor(VethLab::hostAddress(3))->serviceCount(), 0u);
    scanner->stop();
}

TEST_F(Lan, SubnetHostsByName) {
    ASSERT_NO_FATAL_FAILURE(makeLab(2));
    if (IsSkipped()) return;
    peers::PeerProcess servers;
    ASSERT_TRUE(startPython(servers, "tcp", kTCPResponder, {VethLab::hostAddress(2) + ":3389:hold"}))
        << servers.log();

    // A name of the namespace's hosts file: one record, found by the prober.
    NRef<NNetScannerSubnet> named = NNetScannerSubnet::initWithHost(text(VethLab::hostName(2).c_str()).get());
    named->setUsePing(false);
    named->setProbeRDP(true, 3389);
    NRef<ScanRecorder> recorder = nnew<ScanRecorder>();
    recorder->observe(named.get());
    lab_->inClient([&] { named->start(); });
    ASSERT_TRUE(pumpUntil([&] { return recorder->count("finished") == 1; }, kScanLimit));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"started", "changed", "finished"}));
    ASSERT_TRUE(recorder->recordFor(VethLab::hostAddress(2)));
    EXPECT_EQ(utf8(recorder->recordFor(VethLab::hostAddress(2))->name().get()), VethLab::hostName(2));

    // A name nobody knows (the namespace's name server refuses at once): started, then finished.
    NRef<NNetScannerSubnet> unknown = NNetScannerSubnet::initWithHost(text("no-such-host.test").get());
    NRef<ScanRecorder> second = nnew<ScanRecorder>();
    second->observe(unknown.get());
    lab_->inClient([&] { unknown->start(); });
    ASSERT_TRUE(pumpUntil([&] { return second->count("finished") == 1; }, kScanLimit));
    EXPECT_EQ(second->events, (std::vector<std::string>{"started", "finished"}));

    // A list record named in the hosts file is looked up; one that does not resolve stops waiting.
    NRef<NNetScannerServer> listed =
        NNetScannerServer::initWithString(text(VethLab::hostName(2).c_str()).get());
    NRef<NNetScannerServer> lost = NNetScannerServer::initWithString(text("lost.test").get());
    listed->addService(NNetScannerService::serviceWithKind(kNNetScannerServiceRDP, 3389, false, 0, 0).get());
    NRef<NNetScannerSubnet> list =
        NNetScannerSubnet::initWithServers(NArray::arrayWithObjects(listed, lost).get(), nullptr);
    NRef<ScanRecorder> third = nnew<ScanRecorder>();
    third->observe(list.get());
    lab_->inClient([&] { list->start(); });
    ASSERT_TRUE(pumpUntil([&] { return third->count("finished") == 1; }, kScanLimit));
    EXPECT_EQ(addressText(listed.get()), VethLab::hostAddress(2));
    EXPECT_FALSE(lost->addressPending());
    EXPECT_TRUE(listed->serviceOfKind(kNNetScannerServiceRDP)->isValid());
    ASSERT_TRUE(third->recordFor(VethLab::hostAddress(2)));
    EXPECT_EQ(utf8(third->recordFor(VethLab::hostAddress(2))->name().get()), VethLab::hostName(2));
    // The owner stops a scanner before letting it go: a worker may still be inside its last report.
    list->stop();
    unknown->stop();
    named->stop();
}

}  // namespace
