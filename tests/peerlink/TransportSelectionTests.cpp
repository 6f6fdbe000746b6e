// The transport selection on its own against the fake relay: which entries it connects and how (the
// route cookie, its refusal for a token that would break the header), the "clientinfo" each stream
// sends, messages in both directions, the choice of the main stream, and what it reports.
#include <gtest/gtest.h>

#include "peerlink/PeerLinkTestSupport.h"

namespace selectiontest {
namespace {

using peers::RelayPeer;
using peertest::ns;
using peertest::onLoop;
using peertest::relayEvents;
using peertest::sv;

// What a transport selection reported.
class ProtoRecorder : public NObject {
public:
    struct Event {
        std::string kind;  // "read", "write", "failure"
        std::string name;
        NRef<NIOPlistStream> stream;
        int32_t code = 0;
    };
    void read(NRef<QDHyperProto>, NRef<QDHyperMessage> message, NRef<NIOPlistStream> stream) {
        add({"read", sv(message->name()), stream, 0});
    }
    void wrote(NRef<QDHyperProto>, NRef<QDHyperMessage> message, NRef<NIOPlistStream> stream) {
        add({"write", message ? sv(message->name()) : std::string("(none)"), stream, 0});
    }
    void failed(NRef<QDHyperProto>, int32_t code) { add({"failure", "", nullptr, code}); }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    size_t count(const std::string& kind) {
        size_t n = 0;
        for (const Event& event : events()) n += event.kind == kind ? 1 : 0;
        return n;
    }

private:
    void add(Event event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(std::move(event));
    }
    std::mutex mutex_;
    std::vector<Event> events_;
};

// A transport selection on a loop thread of its own.
struct ProtoSide {
    LoopThread thread;
    NRef<QDHyperProto> proto;
    NRef<ProtoRecorder> recorder = nnew<ProtoRecorder>();

    ProtoSide(const std::vector<std::string>& entries, NString* token, const char* machine,
              const char* target) {
        NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
        info->setObjectForKey(ns(machine).get(), NSTR("machineuid"));
        if (target) info->setObjectForKey(ns(target).get(), NSTR("targetmachineuid"));
        if (token) info->setObjectForKey(token, NSTR("token"));
        info->setObjectForKey(NSTR("1.1"), NSTR("hyperversion"));
        proto = QDHyperProto::protoWithRunLoop(thread.loop(), peertest::tunnelsWithEntries(entries).get(),
                                               info.get(), token, nullptr);
        proto->readListeners().addMethod(recorder.get(), &ProtoRecorder::read);
        proto->writeListeners().addMethod(recorder.get(), &ProtoRecorder::wrote);
        proto->failureListeners().addMethod(recorder.get(), &ProtoRecorder::failed);
    }
    ~ProtoSide() {
        onLoop(thread.loop(), [this] { proto->cancel(); });
    }
    NResult start(bool tcp = true, bool ws = true, bool wss = true) {
        NResult status = NResultFail;
        onLoop(thread.loop(), [&] { status = proto->start(tcp, ws, wss); });
        return status;
    }
    void run(const std::function<void()>& work) { onLoop(thread.loop(), work); }
};

TEST(TransportSelection, ConnectsTCPAndWebSocketEntriesWithTheRouteCookie) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start(R"({"hold": true})"));
    LogCapture log;
    ProtoSide side(
        {relay.tcpEntry(), relay.webSocketEntry(), "udp://127.0.0.1:7001", "udpproxy://127.0.0.1:7002"},
        ns("route-token").get(), "m1", "m2");
    ASSERT_EQ(side.start(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return relayEvents(relay, "clientinfo").size() == 2; }));
    std::vector<NRef<NDictionary>> requests = relayEvents(relay, "ws_request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(sv(requests[0]->stringForKey(NSTR("cookie"))), "VTMTUNNELROUTE=route-token");
    for (const NRef<NDictionary>& record : relayEvents(relay, "clientinfo")) {
        NRef<NDictionary> info = record->dictionaryForKey(NSTR("info"));
        EXPECT_EQ(sv(info->stringForKey(NSTR("machineuid"))), "m1");
        EXPECT_EQ(sv(info->stringForKey(NSTR("internal_ip"))), "127.0.0.1");
        // The port the relay saw the connection come from.
        NRef<NArray> peer = record->arrayForKey(NSTR("peer"));
        ASSERT_TRUE(peer && peer->count() == 2);
        EXPECT_EQ(info->intForKey(NSTR("internal_port")),
                  ncast<NNumber>(peer->objectAtIndexNoRetain(1))->intValue());
    }
    EXPECT_TRUE(log.contains("[QDHyperProto    ] no ways to connect via udp://127.0.0.1:7001")) << log.text();
    EXPECT_TRUE(log.contains("[QDHyperProto    ] no ways to connect via udpproxy://127.0.0.1:7002"));
    // The "clientinfo" requests were written before a main stream existed: nobody heard of them.
    side.run([] {});
    EXPECT_EQ(side.recorder->count("write"), 0u);
    // The token never reaches the log; the cookie carrying it is not logged either.
    EXPECT_EQ(log.count("route-token"), 0) << log.text();
    // Only the UDP entries are UDP endpoints.
    std::vector<std::string> udp;
    side.run([&] { udp = peertest::strings(side.proto->udpEndpoints().get()); });
    EXPECT_EQ(udp, std::vector<std::string>{"127.0.0.1:7001"});
}

TEST(TransportSelection, TokenThatWouldBreakTheHeaderIsNeverSentAsACookie) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start(R"({"hold": true})"));
    LogCapture log;
    ProtoSide side({relay.webSocketEntry(), relay.tcpEntry()}, ns("abc\r\nX-Injected: 1").get(), "m1", "m2");
    ASSERT_EQ(side.start(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return relayEvents(relay, "clientinfo").size() == 1; }));
    side.run([] {});
    EXPECT_EQ(relayEvents(relay, "ws_request").size(), 0u);
    EXPECT_EQ(sv(relayEvents(relay, "clientinfo")[0]->stringForKey(NSTR("kind"))), "tcp");
    EXPECT_TRUE(
        log.mentions("the connection token holds control characters, no route cookie; not connecting ws://"))
        << log.text();

    // With only the WebSocket entry nothing can start.
    ProtoSide only({relay.webSocketEntry()}, ns("abc\nd").get(), "m1", "m2");
    EXPECT_EQ(only.start(), NResultFail);
}

TEST(TransportSelection, WebSocketWithoutATokenGoesWithoutCookieAndIsRefused) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start());
    ProtoSide side({relay.webSocketEntry()}, nullptr, "m1", "m2");
    ASSERT_EQ(side.start(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return side.recorder->count("failure") == 1; }));
    std::vector<NRef<NDictionary>> requests = relayEvents(relay, "ws_request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0]->stringForKey(NSTR("cookie")));
    EXPECT_EQ(side.recorder->events()[0].code, NResultGSNoTunnelsCanBeConnected.code());
}

TEST(TransportSelection, SwitchedOffKindsAreNotConnected) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start(R"({"hold": true})"));
    LogCapture log;
    const std::string secure = "wss://127.0.0.1:" + std::to_string(relay.webSocketPort()) + "/tunnel";
    ProtoSide side({relay.tcpEntry(), relay.webSocketEntry(), secure}, ns("t").get(), "m1", "m2");
    ASSERT_EQ(side.start(true, false, false), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return relayEvents(relay, "clientinfo").size() == 1; }));
    EXPECT_TRUE(log.contains("[QDHyperProto    ] no ways to connect via " + secure)) << log.text();
    EXPECT_TRUE(log.contains("[QDHyperProto    ] no ways to connect via " + relay.webSocketEntry()));
    EXPECT_EQ(relayEvents(relay, "ws_request").size(), 0u);

    ProtoSide none({relay.tcpEntry()}, ns("t").get(), "m1", "m2");
    EXPECT_EQ(none.start(false, true, true), NResultFail);
    uint64_t timers = 1;
    NRef<NRunLoop> loop(none.thread.loop());
    none.run([&] { timers = loop->timerCount(); });
    EXPECT_EQ(timers, 0u);
}

TEST(TransportSelection, MessagesFlowUntilTheMainStreamIsChosenThenOnlyThere) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start());
    ProtoSide server({relay.tcpEntry()}, ns("pair").get(), "server-uid", nullptr);
    ProtoSide client({relay.tcpEntry(), relay.webSocketEntry()}, ns("pair").get(), "client-uid",
                     "server-uid");
    ASSERT_EQ(client.start(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return relayEvents(relay, "clientinfo").size() == 2; }));
    ASSERT_EQ(server.start(), NResultOK);
    // Each side hears "peerinfo" on the stream the relay paired.
    ASSERT_TRUE(waitUntil(
        [&] { return client.recorder->count("read") == 1 && server.recorder->count("read") == 1; }));
    ProtoRecorder::Event peerinfo = client.recorder->events()[0];
    EXPECT_EQ(peerinfo.name, "peerinfo");

    NRef<NDictionary> chosen;
    NRef<NDictionary> second;
    NRef<NDictionary> failedStreamInfo;
    client.run([&] {
        chosen = client.proto->selectMainStream(peerinfo.stream.get());
        second = client.proto->selectMainStream(peerinfo.stream.get());
    });
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(second);
    const std::string url = sv(chosen->stringForKey(NSTR("url")));
    EXPECT_TRUE(url == relay.tcpEntry() || url == relay.webSocketEntry()) << url;
    EXPECT_FALSE(chosen->objectForKey(NSTR("proxy_url")));
    // The other stream is closed: the relay sees its spare connection end.
    EXPECT_TRUE(waitUntil([&] { return relayEvents(relay, "spare_closed").size() == 1; }));

    // Now messages go over the main stream both ways, and writes there are reported.
    client.run([&] {
        client.proto->send(QDHyperMessage::requestWithName(NSTR("candidates"), nullptr).get(), nullptr);
        client.proto->read(nullptr);
    });
    ASSERT_TRUE(waitUntil([&] { return client.recorder->count("write") == 1; }));
    EXPECT_EQ(client.recorder->events().back().name, "candidates");
    ProtoRecorder::Event serverPeerinfo = server.recorder->events()[0];
    server.run([&] { server.proto->read(serverPeerinfo.stream.get()); });
    ASSERT_TRUE(waitUntil([&] { return server.recorder->count("read") == 2; }));
    EXPECT_EQ(server.recorder->events().back().name, "candidates");
    // Before its choice the server's answer is written without a report.
    server.run([&] {
        server.proto->send(QDHyperMessage::responseWithName(NSTR("candidates"), nullptr).get(),
                           serverPeerinfo.stream.get());
    });
    ASSERT_TRUE(waitUntil([&] { return client.recorder->count("read") == 2; }));
    EXPECT_EQ(server.recorder->count("write"), 0u);
    EXPECT_EQ(client.recorder->count("failure"), 0u);
}

TEST(TransportSelection, AFailedStreamBeforeTheChoiceLeavesNoTraceAndCancelSilencesEverything) {
    RelayPeer relay;
    ASSERT_TRUE(relay.start(R"({"close_after_clientinfo": true})"));
    RelayPeer holding;
    ASSERT_TRUE(holding.start(R"({"hold": true})"));
    LogCapture log;
    // One stream is dropped by its relay; the other stays: nothing is reported, and the dropped stream
    // leaves the list.
    ProtoSide side({relay.tcpEntry(), holding.tcpEntry()}, ns("t").get(), "m1", "m2");
    ASSERT_EQ(side.start(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return log.mentions("fail result to read msg"); }));
    // The holding relay's stream may still be on its way in on a busy machine.
    uint64_t streams = 0;
    EXPECT_TRUE(waitUntil([&] {
        side.run([&] { streams = side.proto->streamCount(); });
        return streams == 1u;
    })) << streams
        << " streams";
    EXPECT_EQ(side.recorder->count("failure"), 0u);
    // Cancel closes the last stream: the end of that stream is not reported either.
    side.run([&] { side.proto->cancel(); });
    side.run([] {});
    EXPECT_EQ(side.recorder->count("failure"), 0u);
    bool cancelled = false;
    side.run([&] { cancelled = side.proto->isCancelled(); });
    EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace selectiontest
