// Two peers behind NAT routers: network namespaces the test makes (a "public" one with two reflection
// endpoints, two routers masquerading with nftables, a peer behind each), the discovery of each peer
// against the reflectors, then the handshake between the two with what each discovered:
//
// | router A  | router B  | types  | path   |
// |-----------|-----------|--------|--------|
// | port kept | port kept | 1, 1   | direct |
// | full cone | port kept | 1, 1   | direct |
// | full cone | random    | 1, 2-4 | direct |
// | address restricted | random | 1, 2-4 | direct |
// | port kept | random    | 1, 2-4 | relay  |
// | random    | random    | 2-4    | relay  |
//
// "port kept": Linux's masquerade (one mapping per socket, replies only from where a datagram went:
// port restricted); "full cone": the same with every datagram to a mapped port passed on to the peer;
// "address restricted": the same, but only from an address the peer has sent to (from any port of it);
// "random": masquerade fully-random (a fresh port per destination: symmetric). Where no handshake
// gets through, both sides give up after the 5-second window and the data path takes the relay.
//
// Needs root (network namespaces, nftables); skipped otherwise. Traffic stays inside the namespaces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "peerlink/PeerLinkTestSupport.h"
#include "peerlink/QDHyperCandidates.h"
#include "peerlink/QDHyperP2P.h"
#include "peerlink/QDHyperUDP.h"
#include "peerlink/UDPReflector.h"
#include "peers/PeerProcess.h"

namespace natlabtest {
namespace {

using peertest::describeObject;
using peertest::ns;
using peertest::onLoop;
using peertest::strings;

constexpr char kToken[] = "5b1a-nat-lab";

bool run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
    ADD_FAILURE() << "failed: " << command;
    return false;
}

// Runs the work on a new thread that entered the namespace; false when it could not enter.
bool inNamespace(const std::string& name, const std::function<void()>& work) {
    bool entered = false;
    std::thread thread([&] {
        const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (entered) work();
    });
    thread.join();
    return entered;
}

// A run loop on a thread inside a namespace: every socket its work makes lives there.
class NamespaceLoop {
public:
    explicit NamespaceLoop(const std::string& name) : loop_(NRunLoop::newRunLoop()) {
        thread_ = std::thread([this, name] {
            const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            entered_ = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0) ::close(fd);
            ready_ = true;
            (void)loop_->run();
        });
        (void)waitUntil([&] { return ready_.load(); });
    }
    ~NamespaceLoop() {
        loop_->stop();
        thread_.join();
    }
    NRunLoop* loop() const { return loop_.get(); }
    bool entered() const { return entered_; }

private:
    NRef<NRunLoop> loop_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> entered_{false};
    std::thread thread_;
};

// The lab: "pub" (198.51.100.1 toward router A, 203.0.113.1 toward router B), router A (outside
// 198.51.100.2, inside 192.0.2.1/25), router B (outside 203.0.113.2, inside 192.0.2.129/25), peer A
// 192.0.2.2 and peer B 192.0.2.130.
class NATLab {
public:
    NATLab(const std::string& modeA, const std::string& modeB) {
        prefix_ = "qnl" + std::to_string(::getpid() % 100000);
        for (const char* n : {"pub", "ra", "rb", "pa", "pb"}) names_.push_back(prefix_ + n);
        ok_ = build(modeA, modeB);
    }
    ~NATLab() {
        for (const std::string& name : names_) (void)run("ip netns del " + name);  // each was made
    }
    bool ok() const { return ok_; }
    std::string name(const char* which) const { return prefix_ + which; }

private:
    bool link(const std::string& a, const std::string& aName, const std::string& b,
              const std::string& bName) {
        const std::string left = prefix_ + "x" + std::to_string(links_);
        const std::string right = prefix_ + "y" + std::to_string(links_);
        ++links_;
        return run("ip link add " + left + " type veth peer name " + right) &&
               run("ip link set " + left + " netns " + a + " name " + aName) &&
               run("ip link set " + right + " netns " + b + " name " + bName);
    }
    bool in(const std::string& space, const std::string& command) {
        return run("ip netns exec " + space + " " + command);
    }
    // "keep": masquerade keeping the source port, replies only from where the peer sent to (port
    // restricted); "cone": the same, and every datagram to a mapped port goes on to the peer (full cone);
    // "address": the same as "cone" for datagrams from an address the peer sent to, any port of it
    // (address restricted cone); "random": a random port for every destination (symmetric).
    bool masquerade(const std::string& router, const std::string& mode, const std::string& peer) {
        const std::string rule =
            "oifname \\\"out\\\" masquerade" + std::string(mode == "random" ? " fully-random" : "");
        // As a home router does, datagrams from outside that answer nothing are dropped before they
        // are tracked (else their entry would take the port the router maps the peer's own datagram
        // to later).
        bool ok = in(router, "nft add table ip nat") &&
                  in(router, "nft 'add chain ip nat post { type nat hook postrouting priority 100 ; }'") &&
                  in(router, "nft add rule ip nat post " + rule) && in(router, "nft add table ip filter") &&
                  in(router, "nft 'add chain ip filter in { type filter hook input priority 0 ; }'") &&
                  in(router, "nft add rule ip filter in iifname \\\"out\\\" ct state new drop") &&
                  in(router, "nft 'add chain ip filter transit { type filter hook forward priority 0 ; }'");
        if (mode == "cone")
            return ok &&
                   in(router, "nft 'add chain ip nat pre { type nat hook prerouting priority -100 ; }'") &&
                   in(router,
                      "nft add rule ip nat pre iifname \\\"out\\\" udp dport 1024-65535 dnat to " + peer);
        if (mode == "address")
            // Every address the peer sends to is kept (refreshed by each datagram) in a set, which
            // opens the mapped ports to datagrams from it.
            return ok &&
                   in(router,
                      "nft 'add set ip nat contacted { type ipv4_addr ; flags dynamic,timeout ; timeout 2m ; "
                      "}'") &&
                   in(router, "nft 'add chain ip nat sent { type filter hook postrouting priority 0 ; }'") &&
                   in(router,
                      "nft add rule ip nat sent oifname \\\"out\\\" meta l4proto udp update @contacted { ip "
                      "daddr }") &&
                   in(router, "nft 'add chain ip nat pre { type nat hook prerouting priority -100 ; }'") &&
                   in(router,
                      "nft add rule ip nat pre iifname \\\"out\\\" ip saddr @contacted udp dport 1024-65535 "
                      "dnat to " +
                          peer);
        return ok && in(router, "nft add rule ip filter transit iifname \\\"out\\\" ct state new drop");
    }
    bool build(const std::string& modeA, const std::string& modeB) {
        for (const std::string& name : names_) {
            (void)std::system(("ip netns del " + name + " >/dev/null 2>&1").c_str());
            if (!run("ip netns add " + name) || !in(name, "ip link set lo up")) return false;
        }
        const std::string pub = name("pub"), ra = name("ra"), rb = name("rb"), pa = name("pa"),
                          pb = name("pb");
        return link(pub, "toa", ra, "out") && link(pub, "tob", rb, "out") && link(ra, "in", pa, "eth") &&
               link(rb, "in", pb, "eth") && in(pub, "ip addr add 198.51.100.1/24 dev toa") &&
               in(pub, "ip addr add 203.0.113.1/24 dev tob") && in(pub, "ip link set toa up") &&
               in(pub, "ip link set tob up") && in(pub, "sysctl -qw net.ipv4.ip_forward=1") &&
               in(ra, "ip addr add 198.51.100.2/24 dev out") && in(ra, "ip addr add 192.0.2.1/25 dev in") &&
               in(ra, "ip link set out up") && in(ra, "ip link set in up") &&
               in(ra, "ip route add default via 198.51.100.1") &&
               in(ra, "sysctl -qw net.ipv4.ip_forward=1") && in(rb, "ip addr add 203.0.113.2/24 dev out") &&
               in(rb, "ip addr add 192.0.2.129/25 dev in") && in(rb, "ip link set out up") &&
               in(rb, "ip link set in up") && in(rb, "ip route add default via 203.0.113.1") &&
               in(rb, "sysctl -qw net.ipv4.ip_forward=1") && in(pa, "ip addr add 192.0.2.2/25 dev eth") &&
               in(pa, "ip link set eth up") && in(pa, "ip route add default via 192.0.2.1") &&
               in(pb, "ip addr add 192.0.2.130/25 dev eth") && in(pb, "ip link set eth up") &&
               in(pb, "ip route add default via 192.0.2.129") && masquerade(ra, modeA, "192.0.2.2") &&
               masquerade(rb, modeB, "192.0.2.130");
    }

    std::string prefix_;
    std::vector<std::string> names_;
    int links_ = 0;
    bool ok_ = false;
};

class LabRecorder : public NObject {
public:
    void discovered(NRef<MQDHyperUDPDiscovery>, int32_t natType, NRef<NArray> candidates) {
        std::lock_guard<std::mutex> guard(mutex_);
        natType_ = natType;
        candidates_ = candidates;
        done_ = true;
    }
    void failed(NRef<MQDHyperUDPDiscovery>) {
        std::lock_guard<std::mutex> guard(mutex_);
        done_ = true;
    }
    void acked(NRef<MQDHyperHandshake>, NRef<NSocketEndpoint>) {
        std::lock_guard<std::mutex> guard(mutex_);
        acked_ = true;
    }
    void gaveUp(NRef<MQDHyperHandshake>) {
        std::lock_guard<std::mutex> guard(mutex_);
        gaveUp_ = true;
    }
    bool done() {
        std::lock_guard<std::mutex> guard(mutex_);
        return done_;
    }
    int32_t natType() {
        std::lock_guard<std::mutex> guard(mutex_);
        return natType_;
    }
    NRef<NArray> candidates() {
        std::lock_guard<std::mutex> guard(mutex_);
        return candidates_;
    }
    bool acked() {
        std::lock_guard<std::mutex> guard(mutex_);
        return acked_;
    }
    bool gaveUp() {
        std::lock_guard<std::mutex> guard(mutex_);
        return gaveUp_;
    }

private:
    std::mutex mutex_;
    bool done_ = false;
    int32_t natType_ = -1;
    NRef<NArray> candidates_;
    bool acked_ = false;
    bool gaveUp_ = false;
};

// One peer: its loop in its namespace, its discovery, then its handshake.
struct LabPeer {
    NamespaceLoop thread;
    NRef<QDHyperUDP> discovery;
    NRef<QDHyperP2P> p2p;
    NRef<LabRecorder> recorder = nnew<LabRecorder>();

    LabPeer(const std::string& space, const std::vector<std::string>& reflectors) : thread(space) {
        NRef<NMutableArray> targets = NMutableArray::array();
        for (const std::string& text : reflectors) {
            const size_t colon = text.rfind(':');
            targets->addObject(NHostEndpoint::endpointWithHost(ns(text.substr(0, colon)).get(),
                                                               std::stoi(text.substr(colon + 1)))
                                   .get());
        }
        discovery = QDHyperUDP::discoveryWithSession(NSTR("lab-session"), targets.get(), 20.0, {}, false);
        discovery->setTimeScale(10.0);  // a probe a second: the replies come first
        discovery->finishedCallbacks().addMethod(recorder.get(), &LabRecorder::discovered);
        discovery->failedCallbacks().addMethod(recorder.get(), &LabRecorder::failed);
    }
    ~LabPeer() {
        onLoop(thread.loop(), [this] {
            discovery->stop();
            if (p2p) p2p->stop();
        });
    }
    std::vector<std::string> candidates() { return strings(recorder->candidates().get()); }
    // The handshake toward the other peer's candidates, sealed with the shared key.
    void startHandshake(const char* own, const char* peer, NArray* peerCandidates) {
        NRef<NData> key = peertest::testKey(4);
        NRef<NAESGCM> sealer = NAESGCM::sealerWithKey(key->bytes(), 128);
        onLoop(thread.loop(), [&] {
            p2p = QDHyperP2P::handshakeWithRunLoop(thread.loop(), ns(kToken).get(), discovery->socket().get(),
                                                   ns(own).get(), ns(peer).get(), sealer.get(), 16);
            p2p->ackListeners().addMethod(recorder.get(), &LabRecorder::acked);
            p2p->failureListeners().addMethod(recorder.get(), &LabRecorder::gaveUp);
            p2p->startPartyWait(nullptr);
            p2p->startConnectAttempts(QDHyperConnection::endpointsForScheme(peerCandidates, "udp").get());
        });
    }
};

struct LabCase {
    const char* label;
    const char* routerA;
    const char* routerB;
    bool direct;
};

class NATLabPairs : public testing::TestWithParam<LabCase> {};

const LabCase kLabCases[] = {
    {"keeping_and_keeping", "keep", "keep", true},
    {"full_cone_and_keeping", "cone", "keep", true},
    {"full_cone_and_random", "cone", "random", true},
    {"keeping_and_random", "keep", "random", false},
    {"random_and_random", "random", "random", false},
    {"address_restricted_and_random", "address", "random", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, NATLabPairs, testing::ValuesIn(kLabCases),
                         [](const testing::TestParamInfo<LabCase>& param) {
                             return std::string(param.param.label);
                         });

TEST_P(NATLabPairs, DiscoveryThenHandshakeThroughTheRouters) {
    const LabCase& c = GetParam();
    if (::geteuid() != 0 || std::system("command -v nft >/dev/null && command -v ip >/dev/null") != 0)
        GTEST_SKIP() << "needs root, ip and nft";
    NATLab lab(c.routerA, c.routerB);
    ASSERT_TRUE(lab.ok());
    std::unique_ptr<peertest::UDPReflector> first, second;
    ASSERT_TRUE(inNamespace(lab.name("pub"), [&] {
        first = std::make_unique<peertest::UDPReflector>(peertest::ReflectorScript{}, false, "198.51.100.1");
        second = std::make_unique<peertest::UDPReflector>(peertest::ReflectorScript{}, false, "203.0.113.1");
    }));
    ASSERT_TRUE(first->ok() && second->ok());
    const std::vector<std::string> reflectors = {"198.51.100.1:" + std::to_string(first->port()),
                                                 "203.0.113.1:" + std::to_string(second->port())};
    LogCapture log;
    LabPeer a(lab.name("pa"), reflectors);
    LabPeer b(lab.name("pb"), reflectors);
    ASSERT_TRUE(a.thread.entered() && b.thread.entered());
    onLoop(a.thread.loop(), [&] { a.discovery->start(a.thread.loop()); });
    onLoop(b.thread.loop(), [&] { b.discovery->start(b.thread.loop()); });
    ASSERT_TRUE(waitUntil([&] { return a.recorder->done() && b.recorder->done(); }, 60.0)) << log.text();

    // Each peer sees itself at its router's outside address.
    const int32_t typeA = a.recorder->natType();
    const int32_t typeB = b.recorder->natType();
    if (std::string(c.routerA) != "random") {
        EXPECT_EQ(typeA, 1) << log.text();
    } else {
        EXPECT_TRUE(typeA >= 2 && typeA <= 4) << typeA;
    }
    if (std::string(c.routerB) != "random") {
        EXPECT_EQ(typeB, 1);
    } else {
        EXPECT_TRUE(typeB >= 2 && typeB <= 4) << typeB;
    }
    ASSERT_FALSE(a.candidates().empty());
    ASSERT_FALSE(b.candidates().empty());
    EXPECT_EQ(a.candidates()[0].rfind("udp://198.51.100.2:", 0), 0u) << a.candidates()[0];
    EXPECT_EQ(b.candidates()[0].rfind("udp://203.0.113.2:", 0), 0u) << b.candidates()[0];

    a.startHandshake("peer-a", "peer-b", b.recorder->candidates().get());
    b.startHandshake("peer-b", "peer-a", a.recorder->candidates().get());
    if (c.direct) {
        ASSERT_TRUE(waitUntil([&] { return a.recorder->acked() && b.recorder->acked(); }, 30.0))
            << log.text();
        if (std::string(c.routerA) == "address") {
            // What opened router A to B's datagrams: A's own datagrams to B's outside address.
            peers::CommandResult contacted = peers::runCommand(
                {"ip", "netns", "exec", lab.name("ra"), "nft", "list", "set", "ip", "nat", "contacted"});
            ASSERT_TRUE(contacted.ok()) << contacted.errors;
            EXPECT_NE(contacted.output.find("203.0.113.2"), std::string::npos) << contacted.output;
        }
    } else {
        // Nothing gets through: both give up after their 5-second window, and the data path would take
        // the relay.
        ASSERT_TRUE(waitUntil([&] { return a.recorder->gaveUp() && b.recorder->gaveUp(); }, 30.0))
            << log.text();
        EXPECT_FALSE(a.recorder->acked() || b.recorder->acked());
    }
}

}  // namespace
}  // namespace natlabtest
