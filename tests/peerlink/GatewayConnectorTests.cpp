// The cloud gateway connector against a fake gateway (python3 on 127.0.0.1) and the fake relay: the
// "clientconnect" request as the gateway receives it, the data path it builds from the answer up to
// bytes both ways with the other side, the failures as the connector reports them, and cancel before
// the answer.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NBase64.h"
#include "foundation/io/NJSON.h"
#include "net/NetTestSupport.h"
#include "peerlink/PeerLinkTestSupport.h"
#include "peerlink/QDConnectorGSImpl.h"
#include "peers/GatewayPeer.h"

namespace gatewayconnectortest {
namespace {

using peertest::ns;
using peertest::sv;

constexpr char kToken[] = "c0ffee-clientconnect-token";
constexpr char kComputer[] = "cloud-pc-7";

std::string base64(NData* data) {
    NRef<NMutableData> text = NMutableData::dataWithLength(0);
    NBase64::appendEncodedBytes(data, text.get());
    return std::string(reinterpret_cast<const char*>(text->bytes()), size_t(text->length()));
}

// What the connector reported.
class Outcome : public NObject {
    N_OBJECT(Outcome)
public:
    void* cast(const char* token) override {
        N_CAST_AS(Outcome)
        return NObject::cast(token);
    }
    static void connected(Outcome* self, NRef<NInputStream> input, NRef<NOutputStream> output) {
        std::lock_guard<std::mutex> hold(self->mutex);
        self->input = input;
        self->output = output;
        ++self->connects;
    }
    static void failed(Outcome* self, int32_t code) {
        std::lock_guard<std::mutex> hold(self->mutex);
        self->codes.push_back(code);
    }
    bool settled() {
        std::lock_guard<std::mutex> hold(mutex);
        return connects > 0 || !codes.empty();
    }
    std::mutex mutex;
    int connects = 0;
    std::vector<int32_t> codes;
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
};

class GatewayConnector : public testing::Test {
protected:
    void TearDown() override {
        if (connector) connector->cancel();
        if (session) peertest::onLoop(sessionThread.loop(), [this] { session->reset(); });
    }

    // The fake gateway with the script, a session for it on its own loop thread and a connector.
    void start(const std::string& script) {
        ASSERT_TRUE(gateway.start(script)) << gateway.log();
        session = QDGSConnection::newConnection();
        session->setRunLoop(sessionThread.loop());
        session->setCookieManager(nnew<NHTTPCookieManager>().get());
        NRef<NURL> url = NURL::URLWithString(ns(gateway.url("/gs")).get());
        ASSERT_EQ(session->setServerURL(url.get(), NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.2"), 0,
                                        nullptr, NSTR("dev-1"), NSTR("dev-1")),
                  NResultOK);
        connector = NRef<QDConnectorGSImpl>(
            ncast<QDConnectorGSImpl>(NClassFactory::shared()->createObject(QDConnectorGS::kClass).get()));
        ASSERT_TRUE(connector);
        connector->setGatewaySession(session.get());
        connector->connectedCallbacks().addFunction(outcome.get(), &Outcome::connected);
        connector->failedCallbacks().addFunction(outcome.get(), &Outcome::failed);
    }

    // The "clientconnect" requests the gateway recorded, as their parameter dictionaries.
    std::vector<NRef<NDictionary>> clientConnects() {
        std::vector<NRef<NDictionary>> found;
        for (const std::string& line : gateway.requests()) {
            NRef<NObject> parsed;
            if (NJSON::parse(ns(line).get(), &parsed) != NResultOK) continue;
            NDictionary* record = ncast<NDictionary>(parsed.get());
            if (!record || sv(record->stringForKey(NSTR("path"))) != "/gs/clientconnect") continue;
            found.emplace_back(record->dictionaryForKey(NSTR("params")));
        }
        return found;
    }

    LoopThread sessionThread;
    peers::GatewayPeer gateway;
    NRef<QDGSConnection> session;
    NRef<QDConnectorGSImpl> connector;
    NRef<Outcome> outcome = nnew<Outcome>();
};

struct PathCase {
    const char* label;
    bool udpAllowed;
};

class GatewayConnectorPath : public GatewayConnector, public testing::WithParamInterface<PathCase> {};

TEST_P(GatewayConnectorPath, RequestBodyAndDataPathToTheComputer) {
    peers::RelayPeer relay;
    ASSERT_TRUE(relay.start()) << relay.log();
    NRef<NData> key = peertest::testKey(5);
    const std::string tunnels = R"([{"entries": [")" + relay.tcpEntry() + R"("]}])";
    start(R"({"clientconnect": [{"plist": {"status": 0, "token": ")" + std::string(kToken) +
          R"(", "crypt": "aes128_cbc", "cryptkey": {"$data": ")" + base64(key.get()) + R"("}, "tunnels": )" +
          tunnels + "}}]}");
    // The computer's side of the data path, paired by the relay through the token.
    peertest::HyperSide computer(kToken, peertest::tunnelsWithEntries({relay.tcpEntry()}).get(), kComputer,
                                 nullptr, peertest::hyperSettings(false, false, key.get()).get(), 1.0);
    ASSERT_EQ(computer.start(), NResultOK);

    ASSERT_EQ(connector->start(ns(std::string("  ") + kComputer + "\n").get(), ns(gateway.url("/gs")).get(),
                               NSTR("connect-token"), false, false, GetParam().udpAllowed),
              NResultOK);
    ASSERT_TRUE(waitUntil([&] { return outcome->settled(); }, 60.0)) << gateway.log() << relay.log();
    ASSERT_EQ(outcome->connects, 1) << (outcome->codes.empty() ? 0 : outcome->codes[0]);
    ASSERT_TRUE(computer.waitSettled());

    // The request: the trimmed machine uid, the crypt method and the transport; no token, no flags.
    std::vector<NRef<NDictionary>> requests = clientConnects();
    ASSERT_EQ(requests.size(), 1u);
    NRef<NDictionary> body = requests[0];
    ASSERT_TRUE(body);
    EXPECT_EQ(sv(body->stringForKey(NSTR("machineuid"))), kComputer);
    EXPECT_EQ(sv(body->stringForKey(NSTR("crypt"))), "aes128_cbc");
    NRef<NDictionary> info = body->dictionaryForKey(NSTR("info"));
    ASSERT_TRUE(info);
    EXPECT_EQ(sv(info->stringForKey(NSTR("transport"))), "hyper");
    EXPECT_EQ(info->count(), 1u);
    EXPECT_EQ(body->count(), 3u);

    // The data path: the relay's tunnel, the client role aimed at the computer, UDP only when allowed.
    MQDHyperConnectionInfo* path = ncast<MQDHyperConnectionInfo>(connector->hyperConnection().get());
    ASSERT_TRUE(path);
    EXPECT_EQ(path->mode(), kQDHyperModeRelay);
    EXPECT_TRUE(path->streamKey() && path->streamKey()->isEqual(key.get()));
    bool sawClient = false;
    for (const NRef<NDictionary>& record : peertest::relayEvents(relay, "clientinfo")) {
        NRef<NDictionary> sent = record->dictionaryForKey(NSTR("info"));
        if (!sent || sv(sent->stringForKey(NSTR("targetmachineuid"))) != kComputer) continue;
        sawClient = true;
        EXPECT_EQ(sv(sent->stringForKey(NSTR("token"))), kToken);
        EXPECT_EQ(static_cast<bool>(sent->objectForKey(NSTR("udp_protocols"))), GetParam().udpAllowed);
    }
    EXPECT_TRUE(sawClient);

    // Bytes both ways between the session's streams and the computer's.
    peertest::expectCarried(outcome->output.get(), computer.recorder->input().get(), {1, 2, 3, 250});
    peertest::expectCarried(computer.recorder->output().get(), outcome->input.get(), {9, 8, 7});
}

INSTANTIATE_TEST_SUITE_P(Options, GatewayConnectorPath,
                         testing::Values(PathCase{"UDPOff", false}, PathCase{"UDPOn", true}),
                         [](const testing::TestParamInfo<PathCase>& caseInfo) {
                             return std::string(caseInfo.param.label);
                         });

struct FailureCase {
    const char* label;
    const char* reply;  // the "plist" answer to "clientconnect"
    int32_t expected;
};

class GatewayConnectorFailure : public GatewayConnector, public testing::WithParamInterface<FailureCase> {};

TEST_P(GatewayConnectorFailure, ReportedCodeAndNoDataPath) {
    start(std::string(R"({"clientconnect": [{"plist": )") + GetParam().reply + "}]}");
    ASSERT_EQ(connector->start(ns(kComputer).get(), nullptr, nullptr, false, true, true), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return outcome->settled(); }, 60.0)) << gateway.log();
    EXPECT_EQ(outcome->connects, 0);
    EXPECT_EQ(outcome->codes, std::vector<int32_t>{GetParam().expected});
    EXPECT_FALSE(connector->hyperConnection());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GatewayConnectorFailure,
    testing::Values(FailureCase{"AccessCodeMeansAgentTooOld", R"({"status": -10007})", -10117},
                    FailureCase{"AddressResolveMeansNoGateway", R"({"status": -1500})", -10054},
                    FailureCase{"TargetOfflineUnchanged", R"({"status": -10002})", -10002},
                    FailureCase{"NoToken",
                                R"({"status": 0, "tunnels": [{"entries": ["tcp://127.0.0.1:9"]}]})", -10003},
                    FailureCase{"EmptyToken", R"({"status": 0, "token": "", "tunnels": []})", -10003},
                    FailureCase{"TokenNotAString", R"({"status": 0, "token": 7, "tunnels": []})", -10003},
                    FailureCase{"NoTunnels", R"({"status": 0, "token": "t"})", -10003},
                    FailureCase{"TunnelsNotAList",
                                R"({"status": 0, "token": "t", "tunnels": "tcp://127.0.0.1:9"})", -10003}),
    [](const testing::TestParamInfo<FailureCase>& caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(GatewayConnector, CancelBeforeTheAnswerCancelsTheRequest) {
    start(std::string(
        R"({"clientconnect": [{"hold": true, "plist": {"status": 0, "token": "t", "tunnels": []}}]})"));
    ASSERT_EQ(connector->start(ns(kComputer).get(), nullptr, nullptr, false, true, true), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return clientConnects().size() == 1; })) << gateway.log();
    connector->cancel();
    // The request goes: the gateway's answer finds no client, and nothing reaches the callbacks.
    gateway.release();
    ASSERT_TRUE(waitUntil([&] { return gateway.answersSent("clientconnect") == 1; })) << gateway.log();
    peertest::onLoop(sessionThread.loop(), [] {});
    EXPECT_FALSE(outcome->settled());
    EXPECT_FALSE(connector->hyperConnection());
    // A cancelled connector does not start again.
    EXPECT_EQ(connector->start(ns(kComputer).get(), nullptr, nullptr, false, true, true), NResultCancelled);
}

}  // namespace
}  // namespace gatewayconnectortest
