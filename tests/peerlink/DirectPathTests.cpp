// The direct paths and the order in which they are tried, both roles through the fake relay: TCP entry
// points with the encryption check, the server's listening sockets surviving strangers, the fallbacks
// to the relay tunnel (no TCP allowed, the direct window over, every direct stream failed), and the
// reliable UDP path over UDP parts that the test makes (a discovery that binds a real loopback socket,
// a handshake that acknowledges at once, a punch that records itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "net/NSocketNUDP.h"
#include "peerlink/PeerLinkTestSupport.h"
#include "peerlink/QDHyperCandidates.h"
#include "peerlink/UDPReflector.h"

namespace directpathtest {
namespace {

using peers::RelayPeer;
using peertest::describeObject;
using peertest::HyperSide;
using peertest::ns;
using peertest::relayedMessage;
using peertest::relayedMessages;
using peertest::relayEvents;
using peertest::strings;
using peertest::sv;

constexpr char kToken[] = "3f1d-direct-pairing";
constexpr char kClientUid[] = "client-machine";
constexpr char kServerUid[] = "server-machine";

std::vector<uint8_t> bytePattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed * 7 + i * 13 + (i >> 9));
    return bytes;
}

void expectBothWays(HyperSide& client, HyperSide& server) {
    peertest::expectCarried(client.recorder->output().get(), server.recorder->input().get(),
                            bytePattern(200000, 1));
    peertest::expectCarried(server.recorder->output().get(), client.recorder->input().get(),
                            bytePattern(50000, 2));
}

// The raw bytes the relay carried after a tunnel started (0: no session byte went through it).
uint64_t relayedRawBytes(const RelayPeer& relay) {
    uint64_t total = 0;
    for (const NRef<NDictionary>& end : relayEvents(relay, "end"))
        total += uint64_t(end->longLongForKey(NSTR("raw_bytes")));
    return total;
}

// ---- TCP entry points ----

TEST(TCPEntryPoint, ServerListensOnEveryLocalAddressAndTheClientConnectsWithTheCheck) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start());
    NRef<NArray> tunnels = peertest::tunnelsWithEntries({relay.tcpEntry()});
    peers::RefusingLoopbackPort taken;
    NRef<QDHyperSettings> serverSettings = peertest::hyperSettings(false, true);
    // The preferred port is held on 127.0.0.1 by another socket (the system chooses one there), and
    // free on 127.0.0.2.
    serverSettings->tcpPorts = {uint16_t(taken.port())};
    LogCapture log;
    HyperSide server(kToken, tunnels.get(), kServerUid, nullptr, serverSettings.get(), 1.0);
    server.connection->setInterfaceList(
        nnew<peertest::FixedInterfaces>(std::vector<std::string>{"127.0.0.1", "127.0.0.2"}).get());
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, true).get(), 1.0);
    ASSERT_EQ(server.start(), NResultOK);
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled()) << relay.log();
    ASSERT_TRUE(server.waitSettled());
    ASSERT_EQ(client.recorder->codes(), std::vector<int32_t>{});
    EXPECT_EQ(client.recorder->mode(), kQDHyperModeTCP);
    // The server settles by being established or by a failure: on a mismatch, which it was.
    EXPECT_EQ(server.recorder->mode(), kQDHyperModeTCP)
        << "established " << server.recorder->establishedCount()
        << " times, failures reported: " << testing::PrintToString(server.recorder->codes());
    expectBothWays(client, server);

    // The server's answer: one entry point per local address.
    NRef<NDictionary> answer = relayedMessage(relay, "server", "candidates");
    ASSERT_TRUE(answer);
    std::vector<std::string> candidates = strings(answer->arrayForKey(NSTR("candidates")).get());
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].rfind("tcp://127.0.0.1:", 0), 0u) << candidates[0];
    const std::string preferred = std::to_string(taken.port());
    EXPECT_EQ(candidates[1], "tcp://127.0.0.2:" + preferred);
    EXPECT_EQ(log.count("same external IP addresses, allowing TCP entry points"), 2);
    EXPECT_EQ(log.count("failed to obtain TCP in specified port range on address 127.0.0.1"), 1);
    EXPECT_EQ(log.count("TCP range not forced, selected 127.0.0.1:"), 1);
    EXPECT_EQ(log.count("Selected TCP port " + preferred + " on 127.0.0.2:" + preferred), 1);
    EXPECT_EQ(log.count("there is no chance we can UDP, checking TCP or relay."), 1);
    EXPECT_TRUE(log.mentions("listener tcp 127.0.0.")) << log.text();

    // No tunnel: the relay carried the exchange, never a session byte.
    EXPECT_EQ(relayedMessages(relay, "client"), std::vector<std::string>{"request candidates"});
    EXPECT_EQ(relayedRawBytes(relay), 0u);

    NRef<NDictionary> info = client.connection->connectionInfo();
    EXPECT_EQ(sv(info->stringForKey(NSTR("mode"))), "tcp");
    NRef<NSocketEndpoint> remote = client.connection->remoteEndpoint();
    ASSERT_TRUE(remote);
    EXPECT_NE(
        std::find(candidates.begin(), candidates.end(), "tcp://" + peertest::describeObject(remote.get())),
        candidates.end());
    NRef<NSocket> another = client.connection->newDirectSocket();
    ASSERT_TRUE(another);
    EXPECT_EQ(another->kind(), kNSocketKindTCP);
    EXPECT_EQ(another->family(), kNSocketAddressFamilyIPv4);
    // Once established the entry points are closed.
    NRef<NArray> listening;
    server.run([&] { listening = server.connection->tcpListenerEndpoints(); });
    EXPECT_EQ(listening->count(), 0u);
    EXPECT_FALSE(peers::portAccepts(std::stoi(candidates[0].substr(candidates[0].rfind(':') + 1))));
}

TEST(TCPEntryPoint, ClientWithoutTCPAllowedTakesTheRelay) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start());
    NRef<NArray> tunnels = peertest::tunnelsWithEntries({relay.tcpEntry()});
    LogCapture log;
    HyperSide server(kToken, tunnels.get(), kServerUid, nullptr, peertest::hyperSettings(false, true).get(),
                     1.0);
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, false).get(), 1.0);
    ASSERT_EQ(server.start(), NResultOK);
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled());
    ASSERT_TRUE(server.waitSettled());
    EXPECT_EQ(client.recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(server.recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(log.count("P2P failed, no TCP, using relay."), 1);
    EXPECT_EQ(relayedMessages(relay, "client"),
              (std::vector<std::string>{"request candidates", "request starttunnel"}));
    // The server had opened its entry point; establishing the tunnel closed it.
    NRef<NDictionary> answer = relayedMessage(relay, "server", "candidates");
    std::vector<std::string> candidates = strings(answer->arrayForKey(NSTR("candidates")).get());
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_FALSE(peers::portAccepts(std::stoi(candidates[0].substr(candidates[0].rfind(':') + 1))));
    expectBothWays(client, server);
}

// A client played by the test over the relay: its messages by hand, its hello from a connection
// object of the client role that is never started.
struct HandClient {
    NRef<QDHyperProto> proto;
    NRef<QDHyperConnection> identity;
    LoopThread thread;
    std::mutex mutex;
    std::vector<NRef<QDHyperMessage>> messages;
    NRef<NIOPlistStream> stream;

    class Listener : public NObject {
    public:
        explicit Listener(HandClient* owner) : owner_(owner) {}
        void read(NRef<QDHyperProto>, NRef<QDHyperMessage> message, NRef<NIOPlistStream> carrier) {
            std::lock_guard<std::mutex> guard(owner_->mutex);
            owner_->messages.push_back(message);
            owner_->stream = carrier;
        }

    private:
        HandClient* owner_;
    };
    NRef<Listener> listener = nnew<Listener>(this);

    HandClient(NArray* tunnels, NData* key) {
        NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
        info->setObjectForKey(ns(kClientUid).get(), NSTR("machineuid"));
        info->setObjectForKey(ns(kServerUid).get(), NSTR("targetmachineuid"));
        info->setObjectForKey(ns(kToken).get(), NSTR("token"));
        info->setObjectForKey(NSTR("1.1"), NSTR("hyperversion"));
        info->setObjectForKey(NArray::arrayWithObject(NSTR("aes128_cbc")).get(), NSTR("crypt_methods"));
        proto = QDHyperProto::protoWithRunLoop(thread.loop(), tunnels, info.get(), ns(kToken).get(), nullptr);
        proto->readListeners().addMethod(listener.get(), &Listener::read);
        NRef<QDHyperSettings> settings = peertest::hyperSettings(false, true, key);
        identity = QDHyperConnection::connectionWithToken(ns(kToken).get(), NArray::array().get(),
                                                          ns(kClientUid).get(), ns(kServerUid).get(),
                                                          settings.get(), key);
        NRef<NMutableDictionary> peer = NMutableDictionary::dictionary();
        peer->setObjectForKey(ns(kServerUid).get(), NSTR("machineuid"));
        peer->setObjectForKey(NSTR("1.1"), NSTR("hyperversion"));
        peer->setObjectForKey(NArray::arrayWithObject(NSTR("aes128_cbc")).get(), NSTR("crypt_methods"));
        identity->readPeerInfo(
            QDHyperMessage::responseWithName(
                NSTR("peerinfo"), NDictionary::dictionaryWithObjectForKey(peer.get(), NSTR("peerinfo")).get())
                .get());
        identity->makeCryptor();
    }
    ~HandClient() {
        peertest::onLoop(thread.loop(), [this] { proto->cancel(); });
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return messages.size();
    }
    NRef<QDHyperMessage> message(size_t i) {
        std::lock_guard<std::mutex> guard(mutex);
        return messages.at(i);
    }
    // Sends a request on the stream the last message came on and reads the next message there.
    void request(const char* name, NDictionary* body) {
        peertest::onLoop(thread.loop(), [&] {
            NRef<NIOPlistStream> on;
            {
                std::lock_guard<std::mutex> guard(mutex);
                on = stream;
            }
            proto->send(QDHyperMessage::requestWithName(ns(name).get(), body).get(), on.get());
            proto->read(on.get());
        });
    }
};

// Connects to the endpoint, blocking, from the test's thread.
NRef<NSocket> connectTo(NSocketEndpoint* endpoint) {
    NRef<NSocket> socket = NSocket::tcpSocket(endpoint->family());
    if (!socket || socket->connect(endpoint, 20.0) != NResultOK) return nullptr;
    return socket;
}

// A server of the real kind, a client played by hand over the relay, and the server's one TCP entry
// point, announced in its "candidates" answer.
struct HandPairing {
    RelayPeer relay;
    NRef<NArray> tunnels;
    NRef<NData> key = peertest::testKey(3);
    std::unique_ptr<HyperSide> server;
    std::unique_ptr<HandClient> client;
    NRef<NSocketEndpoint> entry;

    // False (with a test failure) when the pairing did not get as far as the entry point.
    bool start() {
        if (!relay.start()) return false;
        tunnels = peertest::tunnelsWithEntries({relay.tcpEntry()});
        server = std::make_unique<HyperSide>(kToken, tunnels.get(), kServerUid, nullptr,
                                             peertest::hyperSettings(false, true, key.get()).get(), 1.0);
        if (server->start() != NResultOK) return false;
        client = std::make_unique<HandClient>(tunnels.get(), key.get());
        peertest::onLoop(client->thread.loop(),
                         [&] { (void)client->proto->start(true, true, true); });  // one entry
        if (!waitUntil([&] { return client->count() == 1; }) || !client->message(0)->hasName("peerinfo"))
            return false;
        client->request("candidates", NDictionary::dictionaryWithObjectsAndKeys(
                                          NArray::array().get(), NSTR("candidates"),
                                          NNumber::numberWithInt(6).get(), NSTR("nat"))
                                          .get());
        if (!waitUntil([&] { return client->count() == 2; })) return false;
        NRef<NDictionary> answer = client->message(1)->body();
        NRef<NArray> entryPoints =
            QDHyperConnection::endpointsForScheme(answer->arrayForKey(NSTR("candidates")).get(), "tcp");
        if (entryPoints->count() != 1) return false;
        entry = NRef<NSocketEndpoint>(ncast<NSocketEndpoint>(entryPoints->objectAtIndexNoRetain(0)));
        return static_cast<bool>(entry);
    }
    // The session's bytes written on the socket reach the server's established input.
    void expectSessionBytesFrom(NSocket* socket) {
        std::vector<uint8_t> up = bytePattern(5000, 4);
        ASSERT_EQ(writeAll(socket, up.data(), up.size()), NResultOK);
        std::vector<uint8_t> got(up.size());
        NRef<NInputStream> input = server->recorder->input();
        ASSERT_TRUE(input);
        input->setTimeout(20.0);
        ASSERT_EQ(input->readFully(got.data(), got.size()), NResultOK);
        EXPECT_TRUE(got == up);
    }
};

TEST(TCPEntryPoint, ServerDropsABadStreamAndKeepsListening) {
    LogCapture log;
    HandPairing pairing;
    ASSERT_TRUE(pairing.start());
    HyperSide& server = *pairing.server;
    HandClient& client = *pairing.client;
    NSocketEndpoint* entry = pairing.entry.get();

    // A stranger sends a hello's length of bytes that are no hello: dropped, its connection closed.
    NRef<NSocket> stranger = connectTo(entry);
    ASSERT_TRUE(stranger);
    std::vector<uint8_t> garbage = bytePattern(kQDHyperHelloWireLength, 9);
    ASSERT_EQ(writeAll(stranger.get(), garbage.data(), garbage.size()), NResultOK);
    uint8_t byte = 0;
    EXPECT_NE(readExactly(stranger.get(), &byte, 1), NResultOK);
    EXPECT_TRUE(log.mentions("encryption check fail"));
    // Another leaves after a few bytes.
    NRef<NSocket> leaving = connectTo(entry);
    ASSERT_TRUE(leaving);
    ASSERT_EQ(writeAll(leaving.get(), garbage.data(), 100), NResultOK);
    leaving->close();
    ASSERT_TRUE(waitUntil([&] { return log.count("server direct stream read fail") == 2; })) << log.text();
    EXPECT_EQ(server.recorder->codes(), std::vector<int32_t>{});

    // The real client still gets through the same entry point.
    NRef<NSocket> direct = connectTo(entry);
    ASSERT_TRUE(direct);
    NRef<NData> hello = client.identity->makeHello();
    ASSERT_TRUE(hello);
    ASSERT_EQ(writeAll(direct.get(), hello->bytes(), hello->length()), NResultOK);
    std::vector<uint8_t> reply(kQDHyperHelloWireLength);
    ASSERT_EQ(readExactly(direct.get(), reply.data(), reply.size()), NResultOK);
    EXPECT_EQ(client.identity->checkHello(NData::dataWithBytes(reply.data(), reply.size()).get()), NResultOK);
    ASSERT_TRUE(server.waitSettled());
    EXPECT_EQ(server.recorder->mode(), kQDHyperModeTCP);
    EXPECT_EQ(server.recorder->codes(), std::vector<int32_t>{});
    // The session's bytes go straight over that connection.
    pairing.expectSessionBytesFrom(direct.get());
}

// The client opens a direct stream to every entry point at once and keeps the first that answers: the
// server answers only one of them, so both sides keep the same socket.
TEST(TCPEntryPoint, StreamsAtOnceGetOneAnswerAndBothSidesKeepThatOne) {
    HandPairing pairing;
    ASSERT_TRUE(pairing.start());
    std::vector<NRef<NSocket>> sockets;
    for (int i = 0; i < 3; ++i) {
        NRef<NSocket> socket = connectTo(pairing.entry.get());
        ASSERT_TRUE(socket);
        sockets.push_back(socket);
    }
    for (const NRef<NSocket>& socket : sockets) {
        NRef<NData> hello = pairing.client->identity->makeHello();
        ASSERT_TRUE(hello);
        ASSERT_EQ(writeAll(socket.get(), hello->bytes(), hello->length()), NResultOK);
    }
    NRef<NSocket> answered;
    int answers = 0;
    for (const NRef<NSocket>& socket : sockets) {
        std::vector<uint8_t> reply(kQDHyperHelloWireLength);
        if (readExactly(socket.get(), reply.data(), reply.size()) != NResultOK) continue;  // closed
        ++answers;
        answered = socket;
        EXPECT_EQ(
            pairing.client->identity->checkHello(NData::dataWithBytes(reply.data(), reply.size()).get()),
            NResultOK);
    }
    ASSERT_EQ(answers, 1);
    ASSERT_TRUE(pairing.server->waitSettled());
    EXPECT_EQ(pairing.server->recorder->mode(), kQDHyperModeTCP);
    EXPECT_EQ(pairing.server->recorder->codes(), std::vector<int32_t>{});
    pairing.expectSessionBytesFrom(answered.get());
}

// ---- falling back to the tunnel ----

TEST(DirectFallback, DirectWindowEndsInTheTunnel) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start());
    NRef<NArray> tunnels = peertest::tunnelsWithEntries({relay.tcpEntry()});
    // The server announces an entry point whose connects never complete (a full accept queue).
    FullListener full = fullListener(kNSocketAddressFamilyIPv4);
    NRef<QDHyperSettings> serverSettings = peertest::hyperSettings(false, false);
    serverSettings->extraCandidates =
        NArray::arrayWithObject(ns("tcp://" + describe(full.listener.endpoint.get())).get());
    LogCapture log;
    // 10 s direct window at scale 0.25: 2.5 s; the 120 s limit is 30 s.
    HyperSide server(kToken, tunnels.get(), kServerUid, nullptr, serverSettings.get(), 0.25);
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, true).get(), 0.25);
    ASSERT_EQ(server.start(), NResultOK);
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled(60.0));
    ASSERT_TRUE(server.waitSettled(60.0));
    EXPECT_EQ(client.recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(server.recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(log.count("we have TCP enabled and TCP candidates"), 1);
    EXPECT_EQ(log.count("Direct stream timed out, starting tunnel"), 1);
    EXPECT_GE(log.count("stopping TCP client sockets"), 1) << log.text();
    expectBothWays(client, server);
}

TEST(DirectFallback, EveryDirectStreamFailedEndsInTheTunnelAtOnce) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start());
    NRef<NArray> tunnels = peertest::tunnelsWithEntries({relay.tcpEntry()});
    // An impostor at the announced entry point answers with a hello's length of bytes that are no hello.
    Listener impostor = listenOnLoopback(kNSocketAddressFamilyIPv4);
    std::thread answering([&] {
        NRef<NSocket> accepted = acceptWaiting(impostor.socket.get());
        if (!accepted) return;
        std::vector<uint8_t> hello(kQDHyperHelloWireLength);
        (void)readExactly(accepted.get(), hello.data(), hello.size());  // the client's, unchecked here
        std::vector<uint8_t> answer = bytePattern(kQDHyperHelloWireLength, 5);
        (void)writeAll(accepted.get(), answer.data(), answer.size());
        uint8_t byte;
        (void)readExactly(accepted.get(), &byte, 1);  // until the client drops it
    });
    NRef<QDHyperSettings> serverSettings = peertest::hyperSettings(false, false);
    serverSettings->extraCandidates =
        NArray::arrayWithObject(ns("tcp://" + describe(impostor.endpoint.get())).get());
    LogCapture log;
    // The direct window (10 s) is not what ends the attempt.
    HyperSide server(kToken, tunnels.get(), kServerUid, nullptr, serverSettings.get(), 1.0);
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, true).get(), 1.0);
    ASSERT_EQ(server.start(), NResultOK);
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled());
    ASSERT_TRUE(server.waitSettled());
    answering.join();
    EXPECT_EQ(client.recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(log.count("client direct stream " + describe(impostor.endpoint.get()) + " read fail, ignoring"),
              1)
        << log.text();
    EXPECT_EQ(log.count("all direct streams failed, proceeding to tunnel"), 1);
    EXPECT_EQ(log.count("Direct stream timed out, starting tunnel"), 0);
    expectBothWays(client, server);
}

// ---- the reliable UDP path over test-made UDP parts ----

class TestDiscovery : public NObject, public MQDHyperUDPDiscovery {
    N_OBJECT(TestDiscovery)
public:
    TestDiscovery(int32_t natType, bool fails, bool held) : natType_(natType), fails_(fails), held_(held) {}
    void* cast(const char* token) override {
        N_CAST_AS(TestDiscovery)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDHyperUDPDiscovery)
        return nullptr;
    }
    FinishedList& finishedCallbacks() override { return finished_; }
    FailedList& failedCallbacks() override { return failed_; }
    void start(NRunLoop* runLoop) override {
        socket_ = NSocket::udpSocketBoundToEndpoint(loopbackAny().get());
        runLoop_ = NRef<NRunLoop>(runLoop);
        if (!held_) reportNow();
    }
    // Reports (on the loop) now. Not named release: that is the reference count's, and a method of
    // that name here would take the place of NObject's for every NRef<TestDiscovery>, so the object
    // would never be freed and each dropped reference would report again.
    void reportNow() {
        runLoop_->performSelector(NSelectorBase::selectorWithMethod(this, &TestDiscovery::report).get(),
                                  false);
    }
    void stop() override { stopped_ = true; }
    NRef<NSocket> socket() override { return socket_; }
    NRef<NSocketEndpoint> localEndpoint() override { return socket_ ? socket_->localEndpoint() : nullptr; }

private:
    void report() {
        if (stopped_) return;
        NRef<MQDHyperUDPDiscovery> self(this);
        if (fails_ || !socket_) {
            FailedList failed(failed_);
            failed.perform(self);
            return;
        }
        NRef<NSocketEndpoint> local = socket_->localEndpoint();
        NRef<NArray> candidates = NArray::arrayWithObject(
            QDHyperCandidates::textWithAddress("udp", local->address().get(), local->port()).get());
        FinishedList finished(finished_);
        finished.perform(self, natType_, candidates);
    }
    int32_t natType_;
    bool fails_;
    bool held_;
    bool stopped_ = false;
    NRef<NRunLoop> runLoop_;
    NRef<NSocket> socket_;
    FinishedList finished_;
    FailedList failed_;
};

class TestHandshake : public NObject, public MQDHyperHandshake {
    N_OBJECT(TestHandshake)
public:
    TestHandshake(NRunLoop* runLoop, NSocket* socket, bool acks, NSocketEndpoint* acknowledging = nullptr)
        : runLoop_(runLoop), socket_(socket), acks_(acks), acknowledging_(acknowledging) {}
    void* cast(const char* token) override {
        N_CAST_AS(TestHandshake)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDHyperHandshake)
        return nullptr;
    }
    AckList& ackListeners() override { return acks_list_; }
    FailureList& failureListeners() override { return failures_; }
    void startPartyWait(NSocketAddress*) override { partyWait_ = true; }
    // Acknowledges the first endpoint at once (or fails at once).
    void startConnectAttempts(NArray* endpoints) override {
        NSocketEndpoint* first = endpoints && endpoints->count()
                                     ? ncast<NSocketEndpoint>(endpoints->objectAtIndexNoRetain(0))
                                     : nullptr;
        if (acks_ && !first) return;  // waits for the peer, which never comes here
        acked_ = acknowledging_ ? acknowledging_ : NRef<NSocketEndpoint>(first);
        runLoop_->performSelector(NSelectorBase::selectorWithMethod(this, &TestHandshake::report).get(),
                                  false);
    }
    void stop() override { stopped_ = true; }
    NRef<NSocket> socket() override { return socket_; }
    NRef<NSocketEndpoint> ackedEndpoint() override { return acked_; }

private:
    void report() {
        if (stopped_) return;
        NRef<MQDHyperHandshake> self(this);
        if (acks_) {
            AckList listeners(acks_list_);
            listeners.perform(self, acked_);
        } else {
            FailureList listeners(failures_);
            listeners.perform(self);
        }
    }
    NRef<NRunLoop> runLoop_;
    NRef<NSocket> socket_;
    bool acks_;
    NRef<NSocketEndpoint> acknowledging_;
    bool partyWait_ = false;
    bool stopped_ = false;
    NRef<NSocketEndpoint> acked_;
    AckList acks_list_;
    FailureList failures_;
};

class TestPunch : public NObject, public MQDHyperPunch {
    N_OBJECT(TestPunch)
public:
    TestPunch(NRunLoop* runLoop, NSocket* socket, int32_t ttl)
        : runLoop_(runLoop), socket_(socket), ttl_(ttl) {}
    void* cast(const char* token) override {
        N_CAST_AS(TestPunch)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDHyperPunch)
        return nullptr;
    }
    FinishedList& finishedCallbacks() override { return finished_; }
    // Takes the socket's TTL down as a punch does, then reports its end.
    void start() override {
        (void)socket_->setTTL(ttl_);  // read back by the test
        runLoop_->performSelector(NSelectorBase::selectorWithMethod(this, &TestPunch::report).get(), false);
    }
    void stop() override {}

private:
    void report() {
        FinishedList finished(finished_);
        finished.perform(NRef<MQDHyperPunch>(this));
    }
    NRef<NRunLoop> runLoop_;
    NRef<NSocket> socket_;
    int32_t ttl_;
    FinishedList finished_;
};

class TestUDPMaker : public NObject, public QDHyperUDPMaker {
    N_OBJECT(TestUDPMaker)
public:
    TestUDPMaker(int32_t natType, bool discoveryFails, bool handshakeAcks, bool discoveryHeld = false)
        : natType_(natType),
          discoveryFails_(discoveryFails),
          handshakeAcks_(handshakeAcks),
          discoveryHeld_(discoveryHeld) {}
    void* cast(const char* token) override {
        N_CAST_AS(TestUDPMaker)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(QDHyperUDPMaker)
        return nullptr;
    }
    NRef<MQDHyperUDPDiscovery> makeDiscovery(NString* session, NArray* targets, double timeLimit,
                                             const QDHyperPortList&, bool) override {
        std::lock_guard<std::mutex> guard(mutex_);
        session_ = sv(session);
        targets_ = strings(targets);
        timeLimit_ = timeLimit;
        discovery_ = nnew<TestDiscovery>(natType_, discoveryFails_, discoveryHeld_);
        return NRef<MQDHyperUDPDiscovery>(discovery_.get());
    }
    NRef<MQDHyperHandshake> makeHandshake(NRunLoop* runLoop, NString*, NSocket* socket, NString*,
                                          NString* peer, NAESGCM* cryptor, int32_t blockSize) override {
        std::lock_guard<std::mutex> guard(mutex_);
        handshakePeer_ = sv(peer);
        handshakeCryptor_ = cryptor != nullptr;
        blockSize_ = blockSize;
        return NRef<MQDHyperHandshake>(
            nnew<TestHandshake>(runLoop, socket, handshakeAcks_, acknowledging_.get()).get());
    }
    NRef<MQDHyperPunch> makePunch(NSocketAddress* target, uint64_t firstPort, uint64_t portCount,
                                  NSocket* socket, int32_t ttl, NRunLoop*) override {
        std::lock_guard<std::mutex> guard(mutex_);
        NResult error = NResultOK;
        ttlBefore_ = socket->ttl(&error);
        punch_ = describeObject(target) + " " + std::to_string(firstPort) + "+" + std::to_string(portCount) +
                 " ttl " + std::to_string(ttl);
        punchSocket_ = NRef<NSocket>(socket);
        return NRef<MQDHyperPunch>(nnew<TestPunch>(loop_.get(), socket, ttl).get());
    }
    // The loop of the connection the parts are made for.
    void setLoop(NRunLoop* loop) { loop_ = NRef<NRunLoop>(loop); }
    // The endpoint the handshake reports as acknowledged, instead of the first candidate.
    void setAcknowledging(NSocketEndpoint* endpoint) { acknowledging_ = NRef<NSocketEndpoint>(endpoint); }
    // Lets a held discovery report (on the connection's loop).
    void releaseDiscovery() {
        NRef<TestDiscovery> discovery;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            discovery = discovery_;
        }
        if (discovery) discovery->reportNow();
    }

    std::string session() {
        std::lock_guard<std::mutex> guard(mutex_);
        return session_;
    }
    std::vector<std::string> targets() {
        std::lock_guard<std::mutex> guard(mutex_);
        return targets_;
    }
    double timeLimit() {
        std::lock_guard<std::mutex> guard(mutex_);
        return timeLimit_;
    }
    std::string handshakePeer() {
        std::lock_guard<std::mutex> guard(mutex_);
        return handshakePeer_;
    }
    bool handshakeCryptor() {
        std::lock_guard<std::mutex> guard(mutex_);
        return handshakeCryptor_;
    }
    std::string punch() {
        std::lock_guard<std::mutex> guard(mutex_);
        return punch_;
    }
    int32_t ttlBefore() {
        std::lock_guard<std::mutex> guard(mutex_);
        return ttlBefore_;
    }
    NRef<NSocket> punchSocket() {
        std::lock_guard<std::mutex> guard(mutex_);
        return punchSocket_;
    }

private:
    std::mutex mutex_;
    int32_t natType_;
    bool discoveryFails_;
    bool handshakeAcks_;
    bool discoveryHeld_;
    std::string session_;
    std::vector<std::string> targets_;
    double timeLimit_ = 0;
    NRef<TestDiscovery> discovery_;
    std::string handshakePeer_;
    bool handshakeCryptor_ = false;
    int32_t blockSize_ = 0;
    std::string punch_;
    int32_t ttlBefore_ = -1;
    NRef<NSocket> punchSocket_;
    NRef<NRunLoop> loop_;
    NRef<NSocketEndpoint> acknowledging_;
};

struct UDPSides {
    RelayPeer relay;
    NRef<NArray> tunnels;
    NRef<TestUDPMaker> clientMaker;
    NRef<TestUDPMaker> serverMaker;
    std::unique_ptr<HyperSide> server;
    std::unique_ptr<HyperSide> client;

    // Two UDP entries in the tunnels, so both sides run their discovery. Without makers the sides use
    // the class factory's (the real UDP parts), whose discovery probes the entries given.
    bool start(const std::string& script, TestUDPMaker* clientParts, TestUDPMaker* serverParts,
               bool natPunch = false,
               const std::vector<std::string>& udpEntries = {"udp://127.0.0.1:7101", "udp://127.0.0.1:7102"},
               double timeScale = 1.0) {
        if (!relay.start(script)) return false;
        std::vector<std::string> entries = {relay.tcpEntry()};
        entries.insert(entries.end(), udpEntries.begin(), udpEntries.end());
        tunnels = peertest::tunnelsWithEntries(entries);
        clientMaker = NRef<TestUDPMaker>(clientParts);
        serverMaker = NRef<TestUDPMaker>(serverParts);
        server = std::make_unique<HyperSide>(kToken, tunnels.get(), kServerUid, nullptr,
                                             peertest::hyperSettings(true, false).get(), timeScale);
        NRef<QDHyperSettings> clientSettings = peertest::hyperSettings(true, false);
        clientSettings->natPunch = natPunch;
        client = std::make_unique<HyperSide>(kToken, tunnels.get(), kClientUid, kServerUid,
                                             clientSettings.get(), timeScale);
        if (serverParts) {
            server->connection->setUDPMaker(serverParts);
            serverParts->setLoop(server->thread.loop());
        }
        if (clientParts) {
            client->connection->setUDPMaker(clientParts);
            clientParts->setLoop(client->thread.loop());
        }
        return server->start() == NResultOK && client->start() == NResultOK;
    }
};

TEST(ReliableUDPPath, AcknowledgedPathCarriesTheSessionOverTheReliableTransport) {
    UDPSides sides;
    LogCapture log;
    // The client's discovery reports NAT type 1: with the punch allowed it punches first.
    ASSERT_TRUE(sides.start("{}", nnew<TestUDPMaker>(1, false, true).get(),
                            nnew<TestUDPMaker>(4, false, true).get(), true));
    HyperSide& client = *sides.client;
    HyperSide& server = *sides.server;
    ASSERT_TRUE(client.waitSettled()) << sides.relay.log();
    ASSERT_TRUE(server.waitSettled());
    ASSERT_EQ(client.recorder->codes(), std::vector<int32_t>{});
    EXPECT_EQ(client.recorder->mode(), kQDHyperModeUDP);
    EXPECT_EQ(server.recorder->mode(), kQDHyperModeUDP);
    expectBothWays(client, server);

    // The discovery was asked with the token's digest, the tunnels' UDP endpoints and its 10 s limit.
    EXPECT_EQ(sides.clientMaker->session().size(), 64u);
    EXPECT_EQ(sides.clientMaker->session(), sides.serverMaker->session());
    EXPECT_EQ(sides.clientMaker->targets(), (std::vector<std::string>{"127.0.0.1:7101", "127.0.0.1:7102"}));
    EXPECT_DOUBLE_EQ(sides.clientMaker->timeLimit(), 10.0);
    EXPECT_EQ(sides.clientMaker->handshakePeer(), kServerUid);
    EXPECT_EQ(sides.serverMaker->handshakePeer(), kClientUid);
    EXPECT_TRUE(sides.clientMaker->handshakeCryptor());

    // The exchange: candidates with the discovered and the local UDP endpoints, then "p2p".
    NRef<NDictionary> offer = relayedMessage(sides.relay, "client", "candidates");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->intForKey(NSTR("nat")), 1);
    std::vector<std::string> offered = strings(offer->arrayForKey(NSTR("candidates")).get());
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].rfind("udp://127.0.0.1:", 0), 0u);
    EXPECT_EQ(offered[1], offered[0] + "?type=local");
    EXPECT_EQ(relayedMessages(sides.relay, "client"),
              (std::vector<std::string>{"request candidates", "request p2p"}));
    EXPECT_EQ(relayedMessages(sides.relay, "server"),
              (std::vector<std::string>{"response candidates", "response p2p"}));
    NRef<NDictionary> p2p = relayedMessage(sides.relay, "client", "p2p");
    EXPECT_EQ(sv(p2p->stringForKey(NSTR("udp_protocol"))), "nudp");
    EXPECT_EQ(sv(p2p->stringForKey(NSTR("remoteAddress"))), "127.0.0.1");
    EXPECT_EQ(
        "udp://127.0.0.1:" + std::to_string(p2p->intForKey(NSTR("remotePort"))),
        strings(
            relayedMessage(sides.relay, "server", "candidates")->arrayForKey(NSTR("candidates")).get())[0]);
    EXPECT_EQ(relayedRawBytes(sides.relay), 0u);
    EXPECT_TRUE(log.mentions(", nudp, we're ready"));

    // The punch went to the first own UDP endpoint's address over the whole range with TTL 5, and the
    // socket's TTL came back afterwards.
    EXPECT_EQ(sides.clientMaker->punch(), "127.0.0.1 1000+64535 ttl 5");
    NRef<NSocket> punched = sides.clientMaker->punchSocket();
    ASSERT_TRUE(punched);
    NResult error = NResultOK;
    EXPECT_EQ(punched->ttl(&error), sides.clientMaker->ttlBefore());
    EXPECT_GT(sides.clientMaker->ttlBefore(), 5);
    EXPECT_EQ(sides.serverMaker->punch(), "");

    // One more reliable socket for the same peer goes over the same UDP socket.
    NRef<NSocket> another = client.connection->newDirectSocket();
    NSocketNUDP* reliable = ncast<NSocketNUDP>(another.get());
    ASSERT_TRUE(reliable);
    EXPECT_EQ(reliable->udpSocket(), punched.get());
    EXPECT_EQ(sv(client.connection->connectionInfo()->stringForKey(NSTR("mode"))), "nudp");
    EXPECT_EQ(sv(client.connection->modeName()), "NUDP");
}

TEST(ReliableUDPPath, RealUDPPartsFindTheLoopbackPathAndCarryTheSession) {
    // The class factory's parts: the discovery against two reflectors, the sealed handshake, then the
    // reliable UDP transport over the same socket, checked with the hello.
    peertest::UDPReflector first;
    peertest::UDPReflector second;
    ASSERT_TRUE(first.ok() && second.ok());
    UDPSides sides;
    LogCapture log;
    ASSERT_TRUE(sides.start("{}", nullptr, nullptr, true,
                            {"udp://127.0.0.1:" + std::to_string(first.port()),
                             "udp://127.0.0.1:" + std::to_string(second.port())}));
    HyperSide& client = *sides.client;
    HyperSide& server = *sides.server;
    ASSERT_TRUE(client.waitSettled()) << sides.relay.log();
    ASSERT_TRUE(server.waitSettled());
    ASSERT_EQ(client.recorder->codes(), std::vector<int32_t>{});
    EXPECT_EQ(client.recorder->mode(), kQDHyperModeUDP) << log.text();
    EXPECT_EQ(server.recorder->mode(), kQDHyperModeUDP);
    expectBothWays(client, server);
    // Both sides found their own address and port: NAT type 0, no punch.
    NRef<NDictionary> offer = relayedMessage(sides.relay, "client", "candidates");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->intForKey(NSTR("nat")), 0);
    EXPECT_EQ(relayedMessage(sides.relay, "server", "candidates")->intForKey(NSTR("nat")), 0);
    EXPECT_FALSE(log.mentions("starting local NAT punch"));
    EXPECT_GE(log.count("acked ep"), 1);  // the client's; the server may hear "p2p" first
    EXPECT_EQ(relayedRawBytes(sides.relay), 0u);
    EXPECT_TRUE(log.mentions(", nudp, we're ready"));
}

TEST(ReliableUDPPath, ConnectThatNeverCompletesEndsInTheTunnelWhenTheDirectWindowCloses) {
    // The acknowledged address takes datagrams and never answers: the reliable UDP connect hangs
    // until "tcpfail" (10 s, 2.5 s here) stops it and the client asks for the tunnel.
    NRef<NSocket> silent = NSocket::udpSocketBoundToEndpoint(loopbackAny().get());
    ASSERT_TRUE(silent);
    NRef<TestUDPMaker> clientParts = nnew<TestUDPMaker>(4, false, true);
    clientParts->setAcknowledging(silent->localEndpoint().get());
    UDPSides sides;
    LogCapture log;
    ASSERT_TRUE(sides.start("{}", clientParts.get(), nnew<TestUDPMaker>(4, false, true).get(), false,
                            {"udp://127.0.0.1:7101", "udp://127.0.0.1:7102"}, 0.25));
    ASSERT_TRUE(sides.client->waitSettled(60.0)) << sides.relay.log();
    ASSERT_TRUE(sides.server->waitSettled(60.0));
    EXPECT_EQ(sides.client->recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(sides.server->recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(log.count("Direct stream timed out, starting tunnel"), 1) << log.text();
    EXPECT_GE(log.count("stopping UDP connect"), 1);
    EXPECT_EQ(relayedMessages(sides.relay, "client"),
              (std::vector<std::string>{"request candidates", "request p2p", "request starttunnel"}));
    expectBothWays(*sides.client, *sides.server);
}

struct UDPFallbackCase {
    const char* label;
    const char* script;
    bool clientDiscoveryFails;
    bool handshakeAcks;
    std::vector<std::string> clientMessages;
    const char* line;
};

class ReliableUDPFallback : public testing::TestWithParam<UDPFallbackCase> {};

const UDPFallbackCase kUDPFallbackCases[] = {
    // The peer offers no reliable UDP transport: the client asks for the other protocol, the server
    // agrees without a listener, and the client goes on to the relay.
    {"peer_without_nudp",
     R"({"peerinfo": {"client": {"udp_protocols": null}}})",
     false,
     true,
     {"request candidates", "request p2p", "request starttunnel"},
     "unknown udp protocol udt requested"},
    {"handshake_fails",
     "{}",
     false,
     false,
     {"request candidates", "request starttunnel"},
     "P2P failed, no TCP, using relay."},
    {"client_discovery_fails",
     "{}",
     true,
     true,
     {"request candidates", "request starttunnel"},
     "client: udp failed, sending zero candidates to agent"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReliableUDPFallback, testing::ValuesIn(kUDPFallbackCases),
                         [](const testing::TestParamInfo<UDPFallbackCase>& param) {
                             return std::string(param.param.label);
                         });

TEST_P(ReliableUDPFallback, EndsInTheTunnel) {
    const UDPFallbackCase& c = GetParam();
    UDPSides sides;
    LogCapture log;
    ASSERT_TRUE(sides.start(c.script, nnew<TestUDPMaker>(4, c.clientDiscoveryFails, c.handshakeAcks).get(),
                            nnew<TestUDPMaker>(4, false, c.handshakeAcks).get()));
    ASSERT_TRUE(sides.client->waitSettled()) << sides.relay.log();
    ASSERT_TRUE(sides.server->waitSettled());
    EXPECT_EQ(sides.client->recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(sides.server->recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(relayedMessages(sides.relay, "client"), c.clientMessages);
    EXPECT_TRUE(log.mentions(c.line)) << log.text();
    expectBothWays(*sides.client, *sides.server);
}

TEST(ReliableUDPPath, ServerWaitsForItsDiscoveryBeforeAnswering) {
    // The server's discovery ends only after the client's candidates have arrived: the answer waits
    // for it, then goes out once with the server's own candidates.
    UDPSides sides;
    LogCapture log;
    NRef<TestUDPMaker> serverParts = nnew<TestUDPMaker>(4, false, true, true);
    ASSERT_TRUE(sides.start("{}", nnew<TestUDPMaker>(4, false, true).get(), serverParts.get()));
    ASSERT_TRUE(waitUntil([&] { return log.mentions("don't yet have candidates"); })) << log.text();
    sides.server->run([] {});
    EXPECT_FALSE(relayedMessage(sides.relay, "server", "candidates"));
    serverParts->releaseDiscovery();
    ASSERT_TRUE(sides.client->waitSettled());
    ASSERT_TRUE(sides.server->waitSettled());
    EXPECT_EQ(sides.client->recorder->mode(), kQDHyperModeUDP);
    NRef<NDictionary> answer = relayedMessage(sides.relay, "server", "candidates");
    ASSERT_TRUE(answer);
    EXPECT_EQ(strings(answer->arrayForKey(NSTR("candidates")).get()).size(), 2u);
    EXPECT_EQ(relayedMessages(sides.relay, "server"),
              (std::vector<std::string>{"response candidates", "response p2p"}));
    EXPECT_EQ(log.count("we've client candidates, creating p2p and starting connect attempts"), 1);
}

}  // namespace
}  // namespace directpathtest
