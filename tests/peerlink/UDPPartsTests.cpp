// The UDP parts of the peer data path on real sockets on loopback: the handshake between two sides
// (acknowledgement, the refusals of foreign, unsealed and token-less datagrams, the address family
// rule, the give-up timer), the local NAT punch over a short range of real ports, and the discovery
// against reflectors played in the test (every NAT type, the retry and fail timers, port ranges).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/time/NDate.h"
#include "peerlink/PeerLinkTestSupport.h"
#include "peerlink/QDHyperNATPunch.h"
#include "peerlink/QDHyperP2P.h"
#include "peerlink/QDHyperUDP.h"
#include "peerlink/UDPReflector.h"

namespace udppartstest {
namespace {

using peertest::describeObject;
using peertest::ns;
using peertest::onLoop;
using peertest::strings;
using peertest::sv;
using peertest::UDPReflector;

constexpr char kToken[] = "7c2e-udp-pairing";

// What the parts reported, read from the test's thread.
class PartsRecorder : public NObject {
public:
    void acked(NRef<MQDHyperHandshake>, NRef<NSocketEndpoint> endpoint) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++acks_;
        ackedFrom_ = endpoint;
    }
    void handshakeFailed(NRef<MQDHyperHandshake>) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++failures_;
    }
    void discovered(NRef<MQDHyperUDPDiscovery>, int32_t natType, NRef<NArray> candidates) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++results_;
        natType_ = natType;
        candidates_ = strings(candidates.get());
    }
    void discoveryFailed(NRef<MQDHyperUDPDiscovery>) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++failures_;
    }
    void punched(NRef<MQDHyperPunch>) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++results_;
    }
    int acks() {
        std::lock_guard<std::mutex> guard(mutex_);
        return acks_;
    }
    int failures() {
        std::lock_guard<std::mutex> guard(mutex_);
        return failures_;
    }
    int results() {
        std::lock_guard<std::mutex> guard(mutex_);
        return results_;
    }
    int32_t natType() {
        std::lock_guard<std::mutex> guard(mutex_);
        return natType_;
    }
    std::vector<std::string> candidates() {
        std::lock_guard<std::mutex> guard(mutex_);
        return candidates_;
    }
    std::string ackedFrom() {
        std::lock_guard<std::mutex> guard(mutex_);
        return describeObject(ackedFrom_.get());
    }

private:
    std::mutex mutex_;
    int acks_ = 0;
    int failures_ = 0;
    int results_ = 0;
    int32_t natType_ = -1;
    std::vector<std::string> candidates_;
    NRef<NSocketEndpoint> ackedFrom_;
};

NRef<NSocket> loopbackUDP(int32_t family = kNSocketAddressFamilyIPv4) {
    return NSocket::udpSocketBoundToEndpoint(loopbackEndpoint(family, 0).get());
}

NRef<NAESGCM> sealer(uint8_t seed) {
    NRef<NData> key = peertest::testKey(seed);
    return NAESGCM::sealerWithKey(key->bytes(), 128);
}

// ---- the handshake ----

// One side of a handshake on a loopback socket, on the shared loop.
struct Side {
    NRef<NSocket> socket;
    NRef<QDHyperP2P> p2p;
    NRef<PartsRecorder> recorder = nnew<PartsRecorder>();

    Side(NRunLoop* loop, const char* own, const char* peer, const char* token, NAESGCM* seal,
         int32_t family = kNSocketAddressFamilyIPv4)
        : socket(loopbackUDP(family)) {
        p2p = QDHyperP2P::handshakeWithRunLoop(loop, token ? ns(token).get() : nullptr, socket.get(),
                                               ns(own).get(), ns(peer).get(), seal, 16);
        p2p->ackListeners().addMethod(recorder.get(), &PartsRecorder::acked);
        p2p->failureListeners().addMethod(recorder.get(), &PartsRecorder::handshakeFailed);
    }
    std::string endpoint() { return describeObject(socket->localEndpoint().get()); }
};

TEST(P2PHandshake, BothSidesAcknowledgeEachOther) {
    // Either side may know the other's address; one that does not learns it from the first datagram.
    for (bool serverKnowsClient : {true, false}) {
        SCOPED_TRACE(serverKnowsClient ? "both know" : "the server learns the client");
        LoopThread thread;
        LogCapture log;
        NRef<NAESGCM> key = sealer(1);
        Side client(thread.loop(), "client-uid", "server-uid", kToken, key.get());
        Side server(thread.loop(), "server-uid", "client-uid", kToken, key.get());
        onLoop(thread.loop(), [&] {
            client.p2p->startPartyWait(nullptr);
            server.p2p->startPartyWait(nullptr);
            server.p2p->startConnectAttempts(
                serverKnowsClient ? NArray::arrayWithObject(client.socket->localEndpoint().get()).get()
                                  : nullptr);
            client.p2p->startConnectAttempts(
                NArray::arrayWithObject(server.socket->localEndpoint().get()).get());
        });
        ASSERT_TRUE(waitUntil([&] { return client.recorder->acks() > 0 && server.recorder->acks() > 0; }))
            << log.text();
        EXPECT_EQ(client.recorder->ackedFrom(), server.endpoint());
        EXPECT_EQ(server.recorder->ackedFrom(), client.endpoint());
        EXPECT_EQ(log.count("This is new endpoint, not in candidates, adding") > 0, !serverKnowsClient);
        onLoop(thread.loop(), [&] {
            EXPECT_EQ(describeObject(client.p2p->ackedEndpoint().get()), server.endpoint());
            EXPECT_EQ(server.p2p->targetCount(), 1u);
            client.p2p->stop();
            server.p2p->stop();
        });
        EXPECT_EQ(client.recorder->failures() + server.recorder->failures(), 0);
    }
}

// A datagram the test builds: (own uid, token, key) of a would-be peer, or raw bytes.
struct ForeignCase {
    const char* label;
    const char* uid;
    const char* token;
    uint8_t keySeed;  // 0: not sealed
    const char* line;
};

TEST(P2PHandshake, ForeignDatagramsAreRefused) {
    const ForeignCase cases[] = {
        {"another key", "client-uid", kToken, 2, nullptr},
        {"not sealed", "client-uid", kToken, 0, "unaligned datagram, ignoring"},
        {"another machine", "third-uid", kToken, 1, "wrong machine uid"},
        {"another token", "client-uid", "other-token", 1, "wrong machine uid"},
        {"no token", "client-uid", nullptr, 1, "wrong machine uid"},
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.label);
        LoopThread thread;
        LogCapture log;
        Side receiver(thread.loop(), "server-uid", "client-uid", kToken, sealer(1).get());
        Side foreign(thread.loop(), c.uid, "server-uid", c.token,
                     c.keySeed ? sealer(c.keySeed).get() : nullptr);
        Side genuine(thread.loop(), "client-uid", "server-uid", kToken, sealer(1).get());
        onLoop(thread.loop(), [&] {
            receiver.p2p->startPartyWait(nullptr);
            receiver.p2p->startConnectAttempts(nullptr);
            NRef<NSocketEndpoint> to = receiver.socket->localEndpoint();
            NRef<NData> bad = foreign.p2p->makeDatagram();
            NRef<NData> good = genuine.p2p->makeDatagram();
            ASSERT_EQ(foreign.socket->sendTo(bad->bytes(), bad->length(), 0, to.get()), NResultOK);
            ASSERT_EQ(genuine.socket->sendTo(good->bytes(), good->length(), 0, to.get()), NResultOK);
        });
        // The genuine datagram (sent after the foreign one) makes its sender the only target.
        ASSERT_TRUE(waitUntil([&] { return log.mentions("This is new endpoint"); })) << log.text();
        onLoop(thread.loop(), [&] { EXPECT_EQ(receiver.p2p->targetCount(), 1u); });
        if (c.line) {
            EXPECT_TRUE(log.mentions(c.line)) << log.text();
        }
        EXPECT_EQ(receiver.recorder->acks(), 0);
        onLoop(thread.loop(), [&] { receiver.p2p->stop(); });
    }
}

TEST(P2PHandshake, SealedDatagramReaderDropsBadLengthsAndLabels) {
    LoopThread thread;
    NRef<NAESGCM> key = sealer(1);
    Side side(thread.loop(), "server-uid", "client-uid", kToken, key.get());
    Side peer(thread.loop(), "client-uid", "server-uid", kToken, key.get());
    onLoop(thread.loop(), [&] {
        NRef<NDictionary> decoded = side.p2p->decodeDatagram(peer.p2p->makeDatagram().get());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(sv(decoded->stringForKey(NSTR("machine_uid"))), "client-uid");
        EXPECT_FALSE(decoded->objectForKey(NSTR("is_ack")));
        // A plain text whose length prefix runs past its end, sealed properly.
        std::vector<uint8_t> plain(32, 0);
        plain[0] = 29;
        NRef<NData> beyond = key->sealData(plain.data(), plain.size(), "QDHyperP2P datagram", 19);
        EXPECT_FALSE(side.p2p->decodeDatagram(beyond.get()));
        // The same bytes sealed as a hello do not open as a datagram.
        NRef<NData> hello = key->sealData(plain.data(), plain.size(), "QDHyperConn hello", 17);
        EXPECT_FALSE(side.p2p->decodeDatagram(hello.get()));
        // 33 bytes: not a whole number of blocks after the nonce and tag.
        std::vector<uint8_t> odd(33 + NAESGCM::kOverhead - 16, 0);
        EXPECT_FALSE(side.p2p->decodeDatagram(NData::dataWithBytes(odd.data(), odd.size()).get()));
        // Every sealed datagram is a whole number of blocks, with fresh padding and nonce.
        NRef<NData> one = peer.p2p->makeDatagram();
        NRef<NData> two = peer.p2p->makeDatagram();
        EXPECT_EQ((one->length() - NAESGCM::kOverhead) % 16, 0u);
        EXPECT_FALSE(one->isEqual(two.get()));
    });
}

TEST(P2PHandshake, TargetsOfTheOtherFamilyAreSkipped) {
    struct Case {
        int32_t socketFamily;
        const char* target;
    };
    const Case cases[] = {{kNSocketAddressFamilyIPv4, "::1"}, {kNSocketAddressFamilyIPv6, "127.0.0.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        LoopThread thread;
        LogCapture log;
        Side side(thread.loop(), "client-uid", "server-uid", kToken, sealer(1).get(), c.socketFamily);
        ASSERT_TRUE(side.socket);
        NRef<NSocketEndpoint> target = NSocketEndpoint::endpointWithHostString(ns(c.target).get(), 4999);
        onLoop(thread.loop(),
               [&] { side.p2p->startConnectAttempts(NArray::arrayWithObject(target.get()).get()); });
        ASSERT_TRUE(waitUntil([&] { return log.count("Wrong socket address family") >= 2; })) << log.text();
        EXPECT_TRUE(log.mentions("Wrong socket address family " + describeObject(target.get())));
        EXPECT_FALSE(log.mentions("send datagram fail"));
        onLoop(thread.loop(), [&] { side.p2p->stop(); });
    }
}

TEST(P2PHandshake, GivesUpWithoutAnAcknowledgementButNotAfterOne) {
    LoopThread thread;
    LogCapture log;
    NRef<NAESGCM> key = sealer(1);
    // Nobody answers: the 5-second window (0.5 s here) ends in the failure listeners, once.
    Side lonely(thread.loop(), "client-uid", "server-uid", kToken, key.get());
    NRef<NSocket> silent = loopbackUDP();
    onLoop(thread.loop(), [&] {
        lonely.p2p->setTimeScale(0.1);
        lonely.p2p->startPartyWait(nullptr);
        lonely.p2p->startConnectAttempts(NArray::arrayWithObject(silent->localEndpoint().get()).get());
    });
    ASSERT_TRUE(waitUntil([&] { return lonely.recorder->failures() == 1; }));
    onLoop(thread.loop(), [&] {
        EXPECT_TRUE(lonely.p2p->isStopped());
        EXPECT_GT(lonely.p2p->volleyCount(), 1u);
    });
    EXPECT_EQ(log.count("stopped P2P"), 1);

    // An acknowledged pair outlives the window without a failure, and keeps sending until stopped.
    Side client(thread.loop(), "client-uid", "server-uid", kToken, key.get());
    Side server(thread.loop(), "server-uid", "client-uid", kToken, key.get());
    onLoop(thread.loop(), [&] {
        for (Side* side : {&client, &server}) {
            side->p2p->setTimeScale(0.1);
            side->p2p->startPartyWait(nullptr);
        }
        client.p2p->startConnectAttempts(NArray::arrayWithObject(server.socket->localEndpoint().get()).get());
        server.p2p->startConnectAttempts(NArray::arrayWithObject(client.socket->localEndpoint().get()).get());
    });
    ASSERT_TRUE(waitUntil([&] { return client.recorder->acks() > 0 && server.recorder->acks() > 0; }));
    uint64_t volleys = 0;
    onLoop(thread.loop(), [&] { volleys = client.p2p->volleyCount(); });
    // Well past the window: still sending, never failed.
    ASSERT_TRUE(waitUntil([&] {
        uint64_t now = 0;
        onLoop(thread.loop(), [&] { now = client.p2p->volleyCount(); });
        return now > volleys + 50;
    }));
    EXPECT_EQ(client.recorder->failures() + server.recorder->failures(), 0);
    onLoop(thread.loop(), [&] {
        client.p2p->stop();
        server.p2p->stop();
    });
}

// ---- the local NAT punch ----

// `count` consecutive UDP ports on 127.0.0.1, each with a socket bound to it.
std::vector<NRef<NSocket>> consecutivePorts(int count) {
    for (int base = 41000 + (getpid() % 1000) * 16; base < 64000; base += 997) {
        std::vector<NRef<NSocket>> sockets;
        for (int i = 0; i < count; ++i) {
            NRef<NSocket> socket = NSocket::udpSocketBoundToEndpoint(
                loopbackEndpoint(kNSocketAddressFamilyIPv4, base + i).get());
            if (!socket) break;
            sockets.push_back(socket);
        }
        if (int(sockets.size()) == count) return sockets;
    }
    return {};
}

TEST(NATPunch, EveryPortOfTheRangeGetsOneDatagramWithTheSmallTTL) {
    LoopThread thread;
    LogCapture log;
    const int count = 24;
    std::vector<NRef<NSocket>> receivers = consecutivePorts(count);
    ASSERT_EQ(int(receivers.size()), count);
    const uint64_t first = uint64_t(receivers[0]->localEndpoint()->port());
    NRef<NSocket> socket = loopbackUDP();
    NRef<PartsRecorder> recorder = nnew<PartsRecorder>();
    NRef<QDHyperNATPunch> punch;
    onLoop(thread.loop(), [&] {
        punch = QDHyperNATPunch::punchWithTarget(NSocketAddress::ipv4Loopback().get(), first, uint64_t(count),
                                                 socket.get(), 5, thread.loop());
        punch->finishedCallbacks().addMethod(recorder.get(), &PartsRecorder::punched);
        punch->start();
    });
    ASSERT_TRUE(waitUntil([&] { return recorder->results() == 1; }));
    EXPECT_EQ(log.count("starting local NAT punch"), 1);
    EXPECT_EQ(log.count("finished local NAT punch"), 1);
    onLoop(thread.loop(), [&] {
        EXPECT_TRUE(punch->isFinished());
        EXPECT_EQ(punch->nextPort(), first + uint64_t(count));
    });
    NResult error = NResultOK;
    EXPECT_EQ(socket->ttl(&error), 5);
    for (int i = 0; i < count; ++i) {
        uint8_t byte = 0;
        uint64_t got = 0;
        ASSERT_EQ(receivers[size_t(i)]->receiveFrom(&byte, 1, &got, nullptr), NResultOK)
            << "port " << first + i;
        EXPECT_EQ(byte, '1');
        EXPECT_EQ(receivers[size_t(i)]->receiveFrom(&byte, 1, &got, nullptr), NResultSocketEmpty);
    }
}

TEST(NATPunch, SendErrorEndsThePunchWithoutFinishing) {
    LoopThread thread;
    LogCapture log;
    NRef<NSocket> socket = loopbackUDP();
    NRef<PartsRecorder> recorder = nnew<PartsRecorder>();
    NRef<QDHyperNATPunch> punch;
    onLoop(thread.loop(), [&] {
        // An IPv6 target from an IPv4 socket: the first send fails.
        punch = QDHyperNATPunch::punchWithTarget(NSocketAddress::ipv6Loopback().get(), 1000, 10, socket.get(),
                                                 5, thread.loop());
        punch->finishedCallbacks().addMethod(recorder.get(), &PartsRecorder::punched);
        punch->start();
    });
    ASSERT_TRUE(waitUntil([&] { return recorder->results() == 1; }));
    EXPECT_TRUE(log.mentions("terminating")) << log.text();
    EXPECT_FALSE(log.mentions("finished local NAT punch"));
    onLoop(thread.loop(), [&] {
        EXPECT_FALSE(punch->isFinished());
        EXPECT_EQ(punch->nextPort(), 1001u);
    });
}

// ---- the discovery ----

struct Discovery {
    LoopThread thread;
    NRef<QDHyperUDP> discovery;
    NRef<PartsRecorder> recorder = nnew<PartsRecorder>();

    // scale multiplies the 0.1 s between probes: small where a test waits for the tries to run out,
    // large where the replies must come before the next try, however loaded the machine.
    Discovery(const std::vector<int>& reflectorPorts, double failTimeout, std::vector<uint16_t> ports = {},
              bool forced = false, double scale = 10.0) {
        NRef<NMutableArray> targets = NMutableArray::array();
        for (int port : reflectorPorts)
            targets->addObject(NHostEndpoint::endpointWithHost(NSTR("127.0.0.1"), port).get());
        discovery =
            QDHyperUDP::discoveryWithSession(NSTR("session-1"), targets.get(), failTimeout, ports, forced);
        discovery->setInterfaceList(peertest::loopbackInterfaces().get());
        discovery->setTimeScale(scale);
        discovery->finishedCallbacks().addMethod(recorder.get(), &PartsRecorder::discovered);
        discovery->failedCallbacks().addMethod(recorder.get(), &PartsRecorder::discoveryFailed);
    }
    ~Discovery() {
        onLoop(thread.loop(), [this] { discovery->stop(); });
    }
    void start() {
        onLoop(thread.loop(), [this] { discovery->start(thread.loop()); });
    }
    bool waitDecided() {
        return waitUntil([&] { return recorder->results() + recorder->failures() > 0; }, 30.0);
    }
    int localPort() {
        int port = 0;
        onLoop(thread.loop(), [&] {
            NRef<NSocketEndpoint> local = discovery->localEndpoint();
            port = local ? local->port() : 0;
        });
        return port;
    }
};

struct NATCase {
    const char* label;
    std::vector<UDPReflector::Script> reflectors;
    int32_t natType;
    // Candidates; "L" stands for the discovery's local port.
    std::vector<std::string> candidates;
};

std::vector<std::string> withLocalPort(std::vector<std::string> texts, int port) {
    for (std::string& text : texts) {
        const size_t at = text.find(":L");
        if (at != std::string::npos) text.replace(at + 1, 1, std::to_string(port));
    }
    return texts;
}

UDPReflector::Script seen(const char* address, int port) {
    UDPReflector::Script script;
    script.address = address;
    script.port = port;
    return script;
}

class NATTypes : public testing::TestWithParam<NATCase> {};

const NATCase kNATCases[] = {
    {"type0_own_address_and_port", {{}, {}}, 0, {"udp://127.0.0.1:L"}},
    {"type1_same_mapping",
     {seen("198.51.100.7", 4000), seen("198.51.100.7", 4000)},
     1,
     {"udp://198.51.100.7:4000"}},
    {"type1_local_port_on_a_foreign_address",
     {seen("198.51.100.7", -1), seen("198.51.100.7", -1)},
     1,
     {"udp://198.51.100.7:L"}},
    {"type2_rising_ports",
     {seen("198.51.100.7", 4000), seen("198.51.100.7", 4003)},
     2,
     {"udp://198.51.100.7:4004", "udp://198.51.100.7:4005", "udp://198.51.100.7:4006"}},
    {"type3_falling_ports",
     {seen("198.51.100.7", 4003), seen("198.51.100.7", 4000)},
     3,
     {"udp://198.51.100.7:3999", "udp://198.51.100.7:3998", "udp://198.51.100.7:3997"}},
    {"type4_random_ports",
     {seen("198.51.100.7", 4000), seen("198.51.100.7", 4004)},
     4,
     {"udp://198.51.100.7:4004", "udp://198.51.100.7:4000"}},
    {"type5_different_addresses", {seen("198.51.100.7", 4000), seen("203.0.113.9", 4000)}, 5, {}},
    // Types 4 and 5 before the last endpoint decide nothing: probing goes on to the third.
    {"type4_then_type1_at_the_last",
     {seen("198.51.100.7", 4000), seen("198.51.100.7", 4010), seen("198.51.100.7", 4010)},
     1,
     {"udp://198.51.100.7:4010"}},
    {"type5_then_type2_at_the_last",
     {seen("198.51.100.7", 4000), seen("203.0.113.9", 4000), seen("203.0.113.9", 4001)},
     2,
     {"udp://203.0.113.9:4002", "udp://203.0.113.9:4003", "udp://203.0.113.9:4004"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, NATTypes, testing::ValuesIn(kNATCases),
                         [](const testing::TestParamInfo<NATCase>& param) {
                             return std::string(param.param.label);
                         });

TEST_P(NATTypes, RepliesGiveTheTypeAndCandidates) {
    const NATCase& c = GetParam();
    std::vector<std::unique_ptr<UDPReflector>> reflectors;
    std::vector<int> ports;
    for (const UDPReflector::Script& script : c.reflectors) {
        reflectors.push_back(std::make_unique<UDPReflector>(script));
        ASSERT_TRUE(reflectors.back()->ok());
        ports.push_back(reflectors.back()->port());
    }
    LogCapture log;
    Discovery discovery(ports, 30.0);
    discovery.start();
    ASSERT_TRUE(discovery.waitDecided()) << log.text();
    EXPECT_EQ(discovery.recorder->failures(), 0);
    EXPECT_EQ(discovery.recorder->natType(), c.natType);
    EXPECT_EQ(discovery.recorder->candidates(), withLocalPort(c.candidates, discovery.localPort()));
    // A reply moves the probing on at once: no reflector but the last needed more than its first probe
    // (a probe every second here).
    for (size_t i = 0; i + 1 < reflectors.size(); ++i) EXPECT_LE(reflectors[i]->probeCount(), 2u);
    // The probe: the session, the wildcard address and the local port, its number, the time.
    std::vector<NRef<NDictionary>> probes = reflectors[0]->probes();
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(sv(probes[0]->stringForKey(NSTR("session"))), "session-1");
    EXPECT_EQ(sv(probes[0]->stringForKey(NSTR("src_ip"))), "0.0.0.0");
    EXPECT_EQ(probes[0]->intForKey(NSTR("src_port")), discovery.localPort());
    EXPECT_EQ(probes[0]->intForKey(NSTR("try")), 0);
    NRef<NNumber> ts = probes[0]->numberForKey(NSTR("ts"));
    ASSERT_TRUE(ts);
    EXPECT_NEAR(ts->doubleValue(), NDate::timeIntervalSinceReferenceDate(), 120.0);
    EXPECT_TRUE(log.mentions("fail timer stopped"));
}

TEST(UDPDiscovery, OnlyOneEndpointAnsweringEndsInTheFailTimer) {
    UDPReflector answering(seen("198.51.100.7", 4000));
    UDPReflector::Script mute;
    mute.answers = false;
    UDPReflector silent(mute);
    ASSERT_TRUE(answering.ok() && silent.ok());
    LogCapture log;
    Discovery discovery({answering.port(), silent.port()}, 3.0, {}, false, 0.2);
    discovery.start();
    // A reply of the right session from a sender that is no endpoint is ignored.
    ASSERT_TRUE(waitUntil([&] { return discovery.localPort() > 0; }));
    NRef<NSocket> stray = loopbackUDP();
    NRef<NDictionary> reply = NDictionary::dictionaryWithObjectsAndKeys(
        NSTR("session-1"), NSTR("session"), NSTR("192.0.2.1"), NSTR("ip_address"),
        NNumber::numberWithInt(4000).get(), NSTR("port"));
    NRef<NData> bytes = NPropertyList::dataWithPropertyList(reply.get());
    ASSERT_EQ(stray->sendTo(bytes->bytes(), bytes->length(), 0,
                            loopbackEndpoint(kNSocketAddressFamilyIPv4, discovery.localPort()).get()),
              NResultOK);
    ASSERT_TRUE(discovery.waitDecided());
    EXPECT_EQ(discovery.recorder->failures(), 1);
    EXPECT_EQ(discovery.recorder->results(), 0);
    EXPECT_TRUE(log.mentions("unknown target 127.0.0.1:" + std::to_string(stray->localEndpoint()->port())))
        << log.text();
    // Ten probes to the silent endpoint, then every tick says so until the fail timer.
    EXPECT_EQ(silent.probeCount(), 10u);
    EXPECT_GE(log.count("max tries exceeded for target 1"), 1);
    EXPECT_GE(log.count("no more targets"), 1);
    std::vector<NRef<NDictionary>> probes = silent.probes();
    for (size_t i = 0; i < probes.size(); ++i) EXPECT_EQ(probes[i]->intForKey(NSTR("try")), int32_t(i));
    // Its reply moved the probing on: no probe went to it once the reply was read (however late the
    // reply came on a loaded machine).
    const std::string all = log.text();
    const size_t replied = all.find("it is reply");
    ASSERT_NE(replied, std::string::npos) << all;
    const std::string probeToAnswering = "target 127.0.0.1:" + std::to_string(answering.port()) + ", tries";
    EXPECT_TRUE(all.find(probeToAnswering) < replied) << all;
    EXPECT_EQ(all.find(probeToAnswering, replied), std::string::npos) << all;
    EXPECT_LT(answering.probeCount(), silent.probeCount());
}

TEST(UDPDiscovery, ReplyOfAnotherSessionIsIgnored) {
    UDPReflector::Script other = seen("198.51.100.7", 4000);
    other.session = "session-2";
    UDPReflector first(other);
    UDPReflector second(other);
    LogCapture log;
    Discovery discovery({first.port(), second.port()}, 1.5, {}, false, 0.2);
    discovery.start();
    ASSERT_TRUE(discovery.waitDecided());
    EXPECT_EQ(discovery.recorder->failures(), 1);
    EXPECT_TRUE(log.mentions("got datagram with wrong session"));
}

TEST(UDPDiscovery, PortListIsTriedAndAForcedRangeThatIsTakenFails) {
    NRef<NSocket> taken = NSocket::udpSocketBoundToEndpoint(
        NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Any().get(), 0).get());
    ASSERT_TRUE(taken);
    const uint16_t takenPort = uint16_t(taken->localEndpoint()->port());
    UDPReflector first;
    UDPReflector second;
    {
        // Not forced: the system chooses a port, and the discovery goes on.
        LogCapture log;
        Discovery discovery({first.port(), second.port()}, 30.0, {takenPort}, false);
        discovery.start();
        ASSERT_TRUE(discovery.waitDecided());
        EXPECT_EQ(discovery.recorder->natType(), 0);
        EXPECT_TRUE(log.mentions("failed to obtain UDP in specified port range"));
        EXPECT_TRUE(log.mentions("we don't have UDP port range, using any system allowed"));
    }
    {
        const size_t before = first.probeCount();
        LogCapture log;
        Discovery discovery({first.port(), second.port()}, 30.0, {takenPort}, true);
        discovery.start();
        ASSERT_TRUE(discovery.waitDecided());
        EXPECT_EQ(discovery.recorder->failures(), 1);
        EXPECT_TRUE(log.mentions("we have UDP port range, but failed to allocate any port, failing"));
        EXPECT_EQ(first.probeCount(), before);
    }
    {
        // A free port of the list is bound.
        NRef<NSocket> probe = NSocket::udpSocketBoundToEndpoint(
            NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Any().get(), 0).get());
        const uint16_t freePort = uint16_t(probe->localEndpoint()->port());
        probe->close();
        LogCapture log;
        Discovery discovery({first.port(), second.port()}, 30.0, {takenPort, freePort}, true);
        discovery.start();
        ASSERT_TRUE(discovery.waitDecided());
        EXPECT_EQ(discovery.localPort(), freePort);
        EXPECT_TRUE(log.mentions("selected UDP port " + std::to_string(freePort)));
    }
}

}  // namespace
}  // namespace udppartstest
