// Both roles of the peer data path in one process, paired by the fake relay over its TCP and WebSocket
// entries: the exchange through the relay, tunnel mode with bytes both ways, the relay's failures as
// the connection reports them, the fallback order when settings turn the direct paths off, and
// cancelling.
#include <gtest/gtest.h>

#include "peerlink/PeerLinkTestSupport.h"

namespace tunneltest {
namespace {

using peers::RelayPeer;
using peertest::HyperSide;
using peertest::ns;
using peertest::relayedMessage;
using peertest::relayedMessages;
using peertest::relayEvents;
using peertest::strings;
using peertest::sv;

constexpr char kToken[] = "6a0c8d1e-pairing";
constexpr char kClientUid[] = "client-machine";
constexpr char kServerUid[] = "server-machine";

std::vector<uint8_t> bytePattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed + i * 31 + (i >> 8));
    return bytes;
}

struct EntryCase {
    const char* label;
    bool tcp;
    bool webSocket;
    const char* expectedKind;  // the entry whose stream carries the tunnel
};

class TunnelMode : public testing::TestWithParam<EntryCase> {};

const EntryCase kEntryCases[] = {
    {"tcp", true, false, "tcp"},
    {"ws", false, true, "ws"},
};

INSTANTIATE_TEST_SUITE_P(Entries, TunnelMode, testing::ValuesIn(kEntryCases),
                         [](const testing::TestParamInfo<EntryCase>& param) {
                             return std::string(param.param.label);
                         });

TEST_P(TunnelMode, BothRolesEstablishTheTunnelAndCarryBytesBothWays) {
    const EntryCase& c = GetParam();
    RelayPeer relay;
    ASSERT_TRUE(relay.start());
    std::vector<std::string> entries;
    if (c.tcp) entries.push_back(relay.tcpEntry());
    if (c.webSocket) entries.push_back(relay.webSocketEntry());
    entries.push_back("udp://127.0.0.1:9");  // read as a UDP endpoint, never connected
    NRef<NArray> tunnels = peertest::tunnelsWithEntries(entries);

    LogCapture log;
    HyperSide server(kToken, tunnels.get(), kServerUid, nullptr, peertest::hyperSettings(false, false).get(),
                     1.0);
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, false).get(), 1.0);
    ASSERT_EQ(server.start(), NResultOK);
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled()) << relay.log();
    ASSERT_TRUE(server.waitSettled()) << relay.log();
    ASSERT_EQ(client.recorder->codes(), std::vector<int32_t>{});
    ASSERT_EQ(server.recorder->codes(), std::vector<int32_t>{});
    EXPECT_EQ(client.recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(server.recorder->mode(), kQDHyperModeRelay);

    // The session's bytes, both ways, through the relay.
    const std::vector<uint8_t> up = bytePattern(300000, 1);
    const std::vector<uint8_t> down = bytePattern(70000, 2);
    peertest::expectCarried(client.recorder->output().get(), server.recorder->input().get(), up);
    peertest::expectCarried(server.recorder->output().get(), client.recorder->input().get(), down);

    // The exchange as the relay saw it: empty candidates both ways (both direct paths off), then the
    // tunnel.
    EXPECT_EQ(relayedMessages(relay, "client"),
              (std::vector<std::string>{"request candidates", "request starttunnel"}));
    EXPECT_EQ(relayedMessages(relay, "server"),
              (std::vector<std::string>{"response candidates", "response starttunnel"}));
    for (const char* from : {"client", "server"}) {
        NRef<NDictionary> candidates = relayedMessage(relay, from, "candidates");
        ASSERT_TRUE(candidates);
        EXPECT_EQ(candidates->intForKey(NSTR("nat")), kQDHyperNoNATType);
        EXPECT_EQ(strings(candidates->arrayForKey(NSTR("candidates")).get()), std::vector<std::string>{});
    }
    EXPECT_EQ(log.count("empty candidates on both sides, using relay."), 1);
    EXPECT_EQ(log.count("we don't have UDP (or UDP tunnels), sending empty candidates"), 1);

    // Each side introduced itself once per entry, the WebSocket ones with the route cookie.
    std::vector<NRef<NDictionary>> introductions = relayEvents(relay, "clientinfo");
    ASSERT_EQ(introductions.size(), 2u);
    for (const NRef<NDictionary>& record : introductions) {
        EXPECT_EQ(sv(record->stringForKey(NSTR("kind"))), c.expectedKind);
        NRef<NDictionary> info = record->dictionaryForKey(NSTR("info"));
        ASSERT_TRUE(info);
        EXPECT_EQ(sv(info->stringForKey(NSTR("type"))), "request");
        EXPECT_EQ(sv(info->stringForKey(NSTR("message"))), "clientinfo");
        EXPECT_EQ(sv(info->stringForKey(NSTR("internal_ip"))), "127.0.0.1");
        EXPECT_GT(info->intForKey(NSTR("internal_port")), 0);
        EXPECT_EQ(sv(info->stringForKey(NSTR("token"))), kToken);
        if (std::string(c.expectedKind) == "ws") {
            EXPECT_EQ(sv(record->stringForKey(NSTR("cookie"))), std::string("VTMTUNNELROUTE=") + kToken);
        }
    }

    // What the connection tells about itself; the token stays out of the log.
    for (HyperSide* side : {&client, &server}) {
        NRef<NDictionary> info = side->connection->connectionInfo();
        EXPECT_EQ(sv(info->stringForKey(NSTR("mode"))), "tunnel");
        EXPECT_EQ(sv(info->stringForKey(NSTR("token"))), kToken);
        NRef<NDictionary> tunnel = info->dictionaryForKey(NSTR("tunnel_info"));
        ASSERT_TRUE(tunnel);
        EXPECT_EQ(sv(tunnel->stringForKey(NSTR("url"))), c.tcp ? relay.tcpEntry() : relay.webSocketEntry());
        EXPECT_EQ(sv(side->connection->modeName()), "Tunnel");
        EXPECT_FALSE(side->connection->newDirectSocket());
        EXPECT_FALSE(side->connection->remoteEndpoint());
    }
    EXPECT_EQ(log.count(kToken), 0) << log.text();
    EXPECT_EQ(log.count("established server"), 1);
    EXPECT_EQ(log.count("got server starttunel reply, established"), 1);
}

TEST(TunnelModeOrder, ClientChoosesTheStreamPeerInfoCameOnAndDropsTheOthers) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start());
    // The server comes in over TCP only; the client over both entries. The relay pairs the client's
    // first stream; the other stays spare until the client closes it.
    HyperSide server(kToken, peertest::tunnelsWithEntries({relay.tcpEntry()}).get(), kServerUid, nullptr,
                     peertest::hyperSettings(false, false).get(), 1.0);
    HyperSide client(kToken, peertest::tunnelsWithEntries({relay.tcpEntry(), relay.webSocketEntry()}).get(),
                     kClientUid, kServerUid, peertest::hyperSettings(false, false).get(), 1.0);
    // Both of the client's streams introduce themselves before the server comes.
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return relayEvents(relay, "clientinfo").size() == 2; }));
    ASSERT_EQ(server.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled());
    ASSERT_TRUE(server.waitSettled());
    ASSERT_EQ(client.recorder->mode(), kQDHyperModeRelay);

    std::vector<NRef<NDictionary>> spares = relayEvents(relay, "spare");
    ASSERT_EQ(spares.size(), 1u);
    EXPECT_EQ(sv(spares[0]->stringForKey(NSTR("role"))), "client");
    const std::string spareKind = sv(spares[0]->stringForKey(NSTR("kind")));
    // The chosen stream is the other entry; the spare one was closed when the choice was made.
    NRef<NDictionary> tunnel = client.connection->connectionInfo()->dictionaryForKey(NSTR("tunnel_info"));
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(sv(tunnel->stringForKey(NSTR("url"))),
              spareKind == "tcp" ? relay.webSocketEntry() : relay.tcpEntry());
    EXPECT_TRUE(waitUntil([&] { return relayEvents(relay, "spare_closed").size() == 1; }));
    peertest::expectCarried(client.recorder->output().get(), server.recorder->input().get(),
                            bytePattern(4096, 9));
}

TEST(TunnelModeOrder, BytesRightBehindTheTunnelAnswerReachTheSession) {
    // The relay sends the "starttunnel" answer and the server's first bytes in one write: the client's
    // message stream reads them together and must hand the bytes on with the tunnel.
    RelayPeer relay;
    ASSERT_TRUE(relay.start(R"({"join_tunnel_answer": true})"));
    for (const std::string& entry : {relay.tcpEntry(), relay.webSocketEntry()}) {
        SCOPED_TRACE(entry);
        const std::string token = std::string(kToken) + entry;
        NRef<NArray> tunnels = peertest::tunnelsWithEntries({entry});
        HyperSide server(token, tunnels.get(), kServerUid, nullptr,
                         peertest::hyperSettings(false, false).get(), 1.0);
        HyperSide client(token, tunnels.get(), kClientUid, kServerUid,
                         peertest::hyperSettings(false, false).get(), 1.0);
        const std::vector<uint8_t> greeting = bytePattern(1000, 3);
        // The server greets as soon as its tunnel is up, on its loop, before the client has its own.
        struct Greeter : NObject {
            std::vector<uint8_t> bytes;
            void established(NRef<QDHyperConnection>, NRef<NInputStream>, NRef<NOutputStream> output) {
                (void)output->write(bytes.data(), bytes.size());  // checked by the client's read
            }
        };
        NRef<Greeter> greeter = nnew<Greeter>();
        greeter->bytes = greeting;
        server.connection->establishedCallbacks().addMethod(greeter.get(), &Greeter::established);
        ASSERT_EQ(server.start(), NResultOK);
        ASSERT_EQ(client.start(), NResultOK);
        ASSERT_TRUE(client.waitSettled());
        ASSERT_EQ(client.recorder->mode(), kQDHyperModeRelay);
        std::vector<uint8_t> received(greeting.size());
        NRef<NInputStream> input = client.recorder->input();
        input->setTimeout(20.0);
        ASSERT_EQ(input->readFully(received.data(), received.size()), NResultOK);
        EXPECT_TRUE(received == greeting);
        peertest::expectCarried(client.recorder->output().get(), server.recorder->input().get(),
                                bytePattern(5000, 4));
    }
}

TEST(TunnelModeOrder, WebSocketPingsAreAnsweredAndStayOutOfTheTunnel) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start(R"({"ping_before_peerinfo": true})"));
    NRef<NArray> tunnels = peertest::tunnelsWithEntries({relay.webSocketEntry()});
    HyperSide server(kToken, tunnels.get(), kServerUid, nullptr, peertest::hyperSettings(false, false).get(),
                     1.0);
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, false).get(), 1.0);
    ASSERT_EQ(server.start(), NResultOK);
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled()) << relay.log();
    ASSERT_TRUE(server.waitSettled()) << relay.log();
    EXPECT_EQ(client.recorder->mode(), kQDHyperModeRelay);
    EXPECT_EQ(relayEvents(relay, "pong").size(), 2u);
    peertest::expectCarried(client.recorder->output().get(), server.recorder->input().get(),
                            bytePattern(2000, 5));
    peertest::expectCarried(server.recorder->output().get(), client.recorder->input().get(),
                            bytePattern(2000, 6));
}

TEST(TunnelModeOrder, StreamsHandedToTheSessionOutliveTheCancel) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start());
    NRef<NArray> tunnels = peertest::tunnelsWithEntries({relay.tcpEntry()});
    HyperSide server(kToken, tunnels.get(), kServerUid, nullptr, peertest::hyperSettings(false, false).get(),
                     1.0);
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, false).get(), 1.0);
    ASSERT_EQ(server.start(), NResultOK);
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled());
    ASSERT_TRUE(server.waitSettled());
    LogCapture log;
    // The gateway connector cancels from its own thread.
    client.connection->cancel();
    server.connection->cancel();
    ASSERT_TRUE(waitUntil([&] { return log.countLines("[QDHyperConn     ] cancel") == 2; })) << log.text();
    client.connection->cancel();  // a second cancel does nothing
    client.run([] {});
    EXPECT_EQ(log.countLines("[QDHyperConn     ] cancel"), 2) << log.text();
    peertest::expectCarried(client.recorder->output().get(), server.recorder->input().get(),
                            bytePattern(3000, 7));
    peertest::expectCarried(server.recorder->output().get(), client.recorder->input().get(),
                            bytePattern(3000, 8));
    EXPECT_EQ(client.recorder->codes(), std::vector<int32_t>{});
}

// ---- failures ----

struct FailureCase {
    const char* label;
    const char* script;
    bool pairServer;      // a server side joins
    bool refusedEntries;  // the entries point at ports that refuse
    int32_t clientCode;
    int32_t otherCode;  // a code as good (0: none)
};

class RelayFailures : public testing::TestWithParam<FailureCase> {};

const FailureCase kFailureCases[] = {
    {"no_entry_connects", "{}", false, true, NResultGSNoTunnelsCanBeConnected.code(), 0},
    {"websocket_refused_and_tcp_refused", R"({"refuse_ws": true})", false, true,
     NResultGSNoTunnelsCanBeConnected.code(), 0},
    {"closed_after_clientinfo", R"({"close_after_clientinfo": true})", false, false,
     NResultGSNoTunnelsCanBeConnected.code(), 0},
    {"not_a_peer_message", R"({"bad_message_to": "client"})", true, false, NResultFail.code(), 0},
    // The end of the tunnel, or the reset that answers the candidates written into it.
    {"tunnel_closed_after_peerinfo", R"({"close_after_peerinfo": "client"})", true, false, NResultEOF.code(),
     NResultSocketResetByPeer.code()},
    {"old_agent", R"({"peerinfo": {"client": {"hyperversion": "1.0"}}})", true, false,
     NResultGSOldAgent.code(), 0},
    {"agent_without_version", R"({"peerinfo": {"client": {"hyperversion": null}}})", true, false,
     NResultGSOldAgent.code(), 0},
};

INSTANTIATE_TEST_SUITE_P(Codes, RelayFailures, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& param) {
                             return std::string(param.param.label);
                         });

TEST_P(RelayFailures, ClientReportsTheCode) {
    const FailureCase& c = GetParam();
    RelayPeer relay;
    ASSERT_TRUE(relay.start(c.script));
    peers::RefusingLoopbackPort refusing;
    std::vector<std::string> entries;
    if (c.refusedEntries) {
        entries = {"tcp://127.0.0.1:" + std::to_string(refusing.port()),
                   std::string("ws://127.0.0.1:") + std::to_string(refusing.port()) + "/tunnel"};
        if (std::string(c.script).find("refuse_ws") != std::string::npos) entries[1] = relay.webSocketEntry();
    } else {
        entries = {relay.tcpEntry()};
    }
    NRef<NArray> tunnels = peertest::tunnelsWithEntries(entries);
    std::unique_ptr<HyperSide> server;
    if (c.pairServer) {
        server = std::make_unique<HyperSide>(kToken, tunnels.get(), kServerUid, nullptr,
                                             peertest::hyperSettings(false, false).get(), 1.0);
        ASSERT_EQ(server->start(), NResultOK);
    }
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, false).get(), 1.0);
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled()) << relay.log();
    ASSERT_FALSE(client.recorder->codes().empty());
    const int32_t code = client.recorder->codes().front();
    EXPECT_TRUE(code == c.clientCode || (c.otherCode != 0 && code == c.otherCode)) << code;
    EXPECT_EQ(client.recorder->establishedCount(), 0);
}

TEST(RelayFailureTimers, SilentRelayEndsWithTheTunnelWindowThenTheConnectionTimer) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start(R"({"hold": true})"));
    NRef<NArray> tunnels = peertest::tunnelsWithEntries({relay.tcpEntry()});
    LogCapture log;
    // The relay takes the connection and never answers: the tunnel window does not end (a stream is
    // established), so the connection's own timer ends it with a time-out, after cancelling itself.
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, false).get());
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled(60.0));
    EXPECT_EQ(client.recorder->codes(), std::vector<int32_t>{NResultTimeout.code()});
    EXPECT_TRUE(log.mentions("hyper failed by timer"));
    bool cancelled = false;
    client.run([&] { cancelled = client.connection->isCancelled(); });
    EXPECT_TRUE(cancelled);
}

TEST(RelayFailureTimers, NoTunnelWithinTheWindowIsATimeOut) {
    // A connect that never completes: the listener's accept queue is full.
    FullListener full = fullListener(kNSocketAddressFamilyIPv4);
    NRef<NArray> tunnels = peertest::tunnelsWithEntries({"tcp://" + describe(full.listener.endpoint.get())});
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, false).get());
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(client.waitSettled(60.0));
    EXPECT_EQ(client.recorder->codes().front(), NResultTimeout.code());
}

TEST(RelayFailureTimers, NothingIsReportedAfterCancel) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start(R"({"hold": true})"));
    NRef<NArray> tunnels = peertest::tunnelsWithEntries({relay.tcpEntry()});
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(false, false).get());
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return relayEvents(relay, "clientinfo").size() == 1; }));
    client.connection->cancel();  // from the test's thread, as the gateway connector does
    bool cancelled = false;
    ASSERT_TRUE(waitUntil([&] {
        client.run([&] { cancelled = client.connection->isCancelled(); });
        return cancelled;
    }));
    // No timer is left that could still report.
    NRef<NRunLoop> loop(client.thread.loop());
    uint64_t timers = 1;
    client.run([&] { timers = loop->timerCount(); });
    EXPECT_EQ(timers, 0u);
    EXPECT_EQ(client.recorder->codes(), std::vector<int32_t>{});
    EXPECT_EQ(client.connection->start(client.thread.loop()), NResultCancelled);
}

TEST(RelayFailureTimers, StartWithoutUsableEntriesReportsNothing) {
    NRef<NArray> tunnels =
        peertest::tunnelsWithEntries({"udp://127.0.0.1:9", "udp://127.0.0.1:10", "udpproxy://x:1"});
    HyperSide client(kToken, tunnels.get(), kClientUid, kServerUid,
                     peertest::hyperSettings(true, true).get());
    EXPECT_EQ(client.start(), NResultFail);
    uint64_t timers = 1;
    NRef<NRunLoop> loop(client.thread.loop());
    client.run([&] { timers = loop->timerCount(); });
    EXPECT_EQ(timers, 0u);
    EXPECT_EQ(client.recorder->codes(), std::vector<int32_t>{});
}

}  // namespace
}  // namespace tunneltest
