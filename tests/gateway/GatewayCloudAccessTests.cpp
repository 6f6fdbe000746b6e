// The cloud access token: the two-step exchange at the cloud identity service (as the fake records
// it), its failures, and the agent core's sign-in, through a scriptable agent core.
#include <cstdlib>

#include "GatewayTestSupport.h"
#include "gateway/QDGSCloudAccess.h"

using namespace gwtest;

namespace {

// base64 of "client-7:client-secret-9", made with python's base64 module.
const char kCloudAccessBasic[] = "Basic Y2xpZW50LTc6Y2xpZW50LXNlY3JldC05";
const char kCloudAccessJWTGrant[] = "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer";

// Collects what a QDGSCloudAccess reports.
class CloudAccessOutcome : public NObject {
    N_OBJECT(CloudAccessOutcome)
public:
    void* cast(const char* token) override {
        N_CAST_AS(CloudAccessOutcome)
        return NObject::cast(token);
    }
    void finished(int32_t s, NRef<NString> t) {
        calls.push_back(s);
        received = t;
    }
    std::vector<int32_t> calls;
    NRef<NString> received;
};

// An agent core the test drives: it counts the session's calls and reports what the test tells it.
class ScriptedAgentCore : public NObject, public MQDGSAgentCore {
    N_OBJECT(ScriptedAgentCore)
public:
    void* cast(const char* token) override {
        N_CAST_AS(ScriptedAgentCore)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDGSAgentCore)
        return nullptr;
    }
    void connect() override { ++connects; }
    void disconnect() override { ++disconnects; }
    NRef<NString> gatewayURLText() override { return address; }
    NRef<NString> cloudAccessToken() override { return accessToken; }
    Listeners& connectListeners() override { return connectListeners_; }
    Listeners& jwksUpdaterListeners() override { return jwksListeners_; }

    int connects = 0;
    int disconnects = 0;
    NRef<NString> address;
    NRef<NString> accessToken;
    Listeners connectListeners_;
    Listeners jwksListeners_;
};

std::vector<double> cloudAccessDelays(const std::string& log) {
    const std::string marker = "scheduling reconnect in ";
    std::vector<double> delays;
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
        delays.push_back(std::strtod(log.c_str() + at + marker.size(), nullptr));
    return delays;
}

using GatewayCloudAccess = GatewayTest;

TEST(GatewayCloudAccessURL, PathsFollowTheServiceBasePath) {
    struct Case {
        const char* base;
        const char* first;
        const char* second;
    } cases[] = {
        {"https://idp.example.com", "https://idp.example.com/api/2/idp/token/",
         "https://idp.example.com/bc/idp/token"},
        {"https://idp.example.com:8443/base", "https://idp.example.com:8443/base/api/2/idp/token/",
         "https://idp.example.com:8443/base/bc/idp/token"},
        {"https://idp.example.com/base/?q=1", "https://idp.example.com/base/api/2/idp/token/",
         "https://idp.example.com/base/bc/idp/token"},
    };
    for (const Case& c : cases) {
        NRef<NURL> base = NURL::URLWithString(ns(c.base).get());
        EXPECT_EQ(
            c.first,
            sv(QDGSCloudAccess::requestURL(base.get(), kQDGSCloudAccessSecurityTokenPath)->absoluteString()));
        EXPECT_EQ(
            c.second,
            sv(QDGSCloudAccess::requestURL(base.get(), kQDGSCloudAccessAccessTokenPath)->absoluteString()));
    }
}

TEST_F(GatewayCloudAccess, TwoStepExchangeThenRegisterWithTheBearerToken) {
    ASSERT_TRUE(startGateway(R"({
        "/idp/api/2/idp/token/": [{"json": {"access_token": "security-token-xyz", "token_type": "bearer"}}],
        "/idp/bc/idp/token": [{"json": {"access_token": "cloud-access-123"}}],
        "register": [{"plist": {"status": 0, "session_id": "s"}}]})"));
    LogCapture log;
    makeSession();
    NRef<NURL> identity = NURL::URLWithString(ns(peer.url("/idp")).get());
    session->setCloudAccess(identity.get(), NSTR("client-7"), NSTR("client-secret-9"));
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); })) << peer.log();
    EXPECT_EQ("cloud-access-123", sv(session->cloudAccessToken()));

    std::vector<Recorded> sent = requests();
    ASSERT_EQ(3u, sent.size());
    Recorded& first = sent[0];
    EXPECT_EQ("POST", first.method());
    EXPECT_EQ("/idp/api/2/idp/token/", first.path());
    EXPECT_EQ(kCloudAccessBasic, first.header("Authorization"));
    EXPECT_EQ("application/x-www-form-urlencoded", first.header("Content-Type"));
    EXPECT_EQ("grant_type=client_credentials", first.formText());
    Recorded& second = sent[1];
    EXPECT_EQ("POST", second.method());
    EXPECT_EQ("/idp/bc/idp/token", second.path());
    EXPECT_EQ("(absent)", second.header("Authorization"));
    EXPECT_EQ("application/x-www-form-urlencoded", second.header("Content-Type"));
    EXPECT_EQ(std::string("assertion=security-token-xyz") + kCloudAccessJWTGrant, second.formText());
    Recorded& registered = sent[2];
    EXPECT_EQ("/gs/register", registered.path());
    EXPECT_EQ("bearer cloud-access-123", registered.header("Authorization"));

    for (const char* secret :
         {"client-secret-9", "Y2xpZW50LTc6Y2xpZW50LXNlY3JldC05", "security-token-xyz", "cloud-access-123"})
        EXPECT_FALSE(log.mentions(secret)) << secret;
}

TEST_F(GatewayCloudAccess, UnusableAnswersEndTheExchangeWithAFailure) {
    struct Case {
        const char* first;
        const char* second;
        size_t requests;
    } cases[] = {
        {R"({"json": ["access_token", "x"]})", R"({"json": {"access_token": "t"}})", 1},  // an array
        {R"({"json": {"token": "x"}})", R"({"json": {"access_token": "t"}})", 1},         // no token
        {R"({"http": 500, "json": {"access_token": "x"}})", R"({"json": {"access_token": "t"}})", 1},
        {R"({"json": {"access_token": "x"}})", R"({"http": 401, "json": {"access_token": "t"}})", 2},
        {R"({"json": {"access_token": "x"}})", R"({"body": "not json", "type": "application/json"})", 2},
    };
    for (const Case& c : cases) {
        peers::GatewayPeer identity;
        ASSERT_TRUE(identity.start(std::string(R"({"/api/2/idp/token/": [)") + c.first +
                                   R"(], "/bc/idp/token": [)" + c.second + "]}"));
        NRef<NURL> url = NURL::URLWithString(ns(identity.url("")).get());
        NRef<QDGSCloudAccess> access =
            QDGSCloudAccess::initWithURL(url.get(), NSTR("client-7"), NSTR("secret"));
        access->setRunLoop(loop.get());
        NRef<CloudAccessOutcome> outcome = nnew<CloudAccessOutcome>();
        access->listeners().addMethod(outcome.get(), &CloudAccessOutcome::finished);
        access->start();
        ASSERT_TRUE(runUntil([&] { return !outcome->calls.empty(); })) << c.first;
        runFor(0.05);
        EXPECT_EQ(std::vector<int32_t>{-1}, outcome->calls) << c.first;
        EXPECT_FALSE(outcome->received);
        EXPECT_EQ(c.requests, identity.requests().size()) << c.first;
    }
}

TEST_F(GatewayCloudAccess, SecretGoesToNoIdentityServiceWithoutTLS) {
    ASSERT_TRUE(startGateway("{}"));
    NRef<NURL> url = NURL::URLWithString(ns("ftp://127.0.0.1:" + std::to_string(peer.port())).get());
    NRef<QDGSCloudAccess> access = QDGSCloudAccess::initWithURL(url.get(), NSTR("client-7"), NSTR("secret"));
    access->setRunLoop(loop.get());
    NRef<CloudAccessOutcome> outcome = nnew<CloudAccessOutcome>();
    access->listeners().addMethod(outcome.get(), &CloudAccessOutcome::finished);
    access->start();
    EXPECT_EQ(std::vector<int32_t>{-1}, outcome->calls);
    runFor(0.05);
    EXPECT_TRUE(requests().empty());
}

TEST_F(GatewayCloudAccess, AFailedExchangeReconnectsWithALongerDelay) {
    ASSERT_TRUE(startGateway(R"({"/api/2/idp/token/": [{"http": 403, "json": {"error": "denied"}}]})"));
    LogCapture log;
    makeSession();
    NRef<NURL> identity = NURL::URLWithString(ns(peer.url("")).get());
    session->setCloudAccess(identity.get(), NSTR("client-7"), NSTR("client-secret-9"));
    session->start();
    ASSERT_TRUE(runUntil([&] { return cloudAccessDelays(log.text()).size() >= 3; })) << log.text();
    std::vector<double> delays = cloudAccessDelays(log.text());
    EXPECT_EQ((std::vector<double>{5.0, 10.0, 20.0}),
              std::vector<double>(delays.begin(), delays.begin() + 3));
    EXPECT_TRUE(states->saw(kQDGSNoConnection, kQDGSNoLogin));
    EXPECT_EQ(0, countOf("register"));
    EXPECT_FALSE(log.mentions("client-secret-9"));
}

TEST_F(GatewayCloudAccess, AgentCoreSignsTheSessionInAndItsRefusalStartsAgain) {
    ASSERT_TRUE(startGateway("{}"));
    makeSession("https://gw.example.com/gs");
    NRef<ScriptedAgentCore> core = nnew<ScriptedAgentCore>();
    core->address = ns(peer.url("/elsewhere"));
    core->accessToken = NRef<NString>(NSTR("core-token-1"));
    session->setAgentCoreConnection(core.get());
    session->start();
    EXPECT_EQ(1, core->connects);
    EXPECT_EQ(kQDGSConnecting, session->connectionState());

    core->connectListeners().perform(core.get(), 0);
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    EXPECT_EQ(kQDGSLoggedIn, session->loginState());
    EXPECT_EQ("outdated", sv(session->sessionId()));
    EXPECT_EQ("", sv(session->machineUID()));
    EXPECT_EQ(peer.url("/gs"), sv(session->sessionURL()->absoluteString()));
    EXPECT_TRUE(requests().empty());  // no register

    // Messages go to the agent core's address with its token.
    NRef<Outcome> outcome = nnew<Outcome>();
    NRef<QDGSMessage> ping = session->newMessage(NSTR("ping"), nullptr, false);
    outcome->listen(ping.get(), true);
    ping->send();
    ASSERT_TRUE(runUntil([&] { return outcome->finishes == 1; })) << peer.log();
    EXPECT_EQ("/gs/ping", requestsNamed("ping").at(0).path());
    EXPECT_EQ("bearer core-token-1", requestsNamed("ping").at(0).header("Authorization"));

    // Only a refusal of the key updater counts; it drops the token and signs in again.
    core->jwksUpdaterListeners().perform(core.get(), NResultTimeout.code());
    EXPECT_TRUE(connected());
    const int disconnects = core->disconnects;
    core->jwksUpdaterListeners().perform(core.get(), NResultHTTPUnauthorized.code());
    EXPECT_EQ(kQDGSNoConnection, session->connectionState());
    EXPECT_GT(core->disconnects, disconnects);
    EXPECT_FALSE(session->cloudAccessToken());
    ASSERT_TRUE(runUntil([&] { return core->connects == 2; }));

    // A failed connect schedules another attempt.
    core->connectListeners().perform(core.get(), NResultFail.code());
    EXPECT_EQ(kQDGSNoConnection, session->connectionState());
    ASSERT_TRUE(runUntil([&] { return core->connects == 3; }));
    session->setAgentCoreConnection(nullptr);
}

TEST_F(GatewayCloudAccess, AgentCoreAddressMustBeSafeAndAKnownTokenNeedsNoConnect) {
    ASSERT_TRUE(startGateway("{}"));
    makeSession("https://gw.example.com/gs");
    NRef<ScriptedAgentCore> core = nnew<ScriptedAgentCore>();
    core->address = NRef<NString>(NSTR("http://gw.example.com:8080/x"));  // plain text beyond loopback
    core->accessToken = NRef<NString>(NSTR("core-token-1"));
    session->setAgentCoreConnection(core.get());
    session->start();
    core->connectListeners().perform(core.get(), 0);
    EXPECT_EQ(kQDGSNoConnection, session->connectionState());
    EXPECT_FALSE(session->cloudAccessToken());
    EXPECT_EQ("https://gw.example.com/gs", sv(session->sessionURL()->absoluteString()));

    session->reset();
    loop->cancelPerformSelectorsWithTarget(session.get());
    const int connects = core->connects;
    session->setCloudAccessToken(NSTR("known-token"));
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    EXPECT_EQ(kQDGSLoggedIn, session->loginState());
    EXPECT_EQ(connects, core->connects);
    session->setAgentCoreConnection(nullptr);
}

}  // namespace
