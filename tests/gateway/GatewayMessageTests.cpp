// Gateway messages: their URLs, the request as the gateway receives it, reply decoding and the
// outcome of each reply status.
#include <regex>

#include "GatewayTestSupport.h"

using namespace gwtest;

namespace {

TEST(GatewayMessageURL, NameJoinsTheBasePath) {
    struct Case {
        const char* base;
        const char* name;
        const char* path;
    } cases[] = {
        {"https://gw.example.com:8443/gs", "ping", "/gs/ping"},
        {"https://gw.example.com:8443/gs/", "ping", "/gs/ping"},
        {"https://gw.example.com:8443", "ping", "/ping"},
        {"https://gw.example.com:8443", "/updatemachine", "//updatemachine"},
        {"https://user:pw@gw.example.com:8443/a/b?q=1#f", "ping", "/a/b/ping"},
    };
    for (const Case& c : cases) {
        NRef<NURL> base = NURL::URLWithString(ns(c.base).get());
        NRef<NURL> url = QDGSMessage::messageURL(base.get(), ns(c.name).get());
        ASSERT_TRUE(url) << c.base;
        EXPECT_EQ(c.path, sv(url->path())) << c.base;
        EXPECT_EQ("gw.example.com", sv(url->host())) << c.base;
        EXPECT_EQ(8443, url->port()->intValue()) << c.base;
        EXPECT_FALSE(url->query()) << c.base;
        EXPECT_FALSE(url->user()) << c.base;
        EXPECT_FALSE(url->fragment()) << c.base;
    }
}

TEST(GatewayMessageURL, FailureCodesGiveReconnectKinds) {
    struct Case {
        int32_t code;
        int32_t kind;
    } cases[] = {
        {-12000, kQDGSReconnectTLSFailure},   {-12001, kQDGSReconnectTLSFailure},
        {-12003, kQDGSReconnectTLSFailure},   {-12002, kQDGSReconnectConnectionLost},
        {-700, kQDGSReconnectProxyFailure},   {-701, kQDGSReconnectProxyFailure},
        {-702, kQDGSReconnectProxyFailure},   {-703, kQDGSReconnectConnectionLost},
        {-601, kQDGSReconnectServerError},    {-2, kQDGSReconnectConnectionLost},
        {-605, kQDGSReconnectConnectionLost}, {-10008, kQDGSReconnectConnectionLost},
    };
    for (const Case& c : cases) EXPECT_EQ(c.kind, QDGSMessage::disconnectKindForCode(c.code)) << c.code;
}

TEST(GatewayMessageURL, RedactedCopyHidesSecretsAtEveryDepth) {
    NRef<NDictionary> inner = NDictionary::dictionaryWithObjectsAndKeys(NSTR("t"), NSTR("config_token"),
                                                                        NSTR("v"), NSTR("config_version"));
    NRef<NDictionary> params = NDictionary::dictionaryWithObjectsAndKeys(
        NSTR("hash"), NSTR("password"), NSTR("tok"), NSTR("access_token"), NSTR("ct"), NSTR("token"),
        NSTR("sid"), NSTR("session_id"), NSTR("tk"), NSTR("ticket"), NSTR("me"), NSTR("login"), inner.get(),
        NSTR("agent_settings"));
    NRef<NDictionary> shown = QDGSMessage::redactedCopy(params.get());
    for (const char* key : {"password", "access_token", "token", "session_id", "ticket"})
        EXPECT_EQ(kNLogRedacted, sv(shown->stringForKey(ns(key).get()))) << key;
    // Chat texts inside arrays of dictionaries (and arrays of arrays) are hidden too.
    NRef<NDictionary> chatItem = NDictionary::dictionaryWithObjectsAndKeys(
        NSTR("private words"), NSTR("body"), NSTR("chat"), NSTR("type"));
    NRef<NArray> nested = NArray::arrayWithObjects(NArray::arrayWithObject(chatItem.get()), NSTR("plain"));
    NRef<NDictionary> chat =
        NDictionary::dictionaryWithObjectsAndKeys(NArray::arrayWithObject(chatItem.get()), NSTR("content"),
                                                  nested, NSTR("more"), NSTR("A"), NSTR("chatuid"));
    NRef<NDictionary> shownChat = QDGSMessage::redactedCopy(chat.get());
    NRef<NDictionary> shownItem =
        ncast<NDictionary>(shownChat->arrayForKey(NSTR("content"))->objectAtIndex(0));
    EXPECT_EQ(kNLogRedacted, sv(shownItem->stringForKey(NSTR("body"))));
    EXPECT_EQ("chat", sv(shownItem->stringForKey(NSTR("type"))));
    EXPECT_EQ("A", sv(shownChat->stringForKey(NSTR("chatuid"))));
    NRef<NArray> shownNested = shownChat->arrayForKey(NSTR("more"));
    NRef<NDictionary> deep =
        ncast<NDictionary>(ncast<NArray>(shownNested->objectAtIndex(0))->objectAtIndex(0));
    EXPECT_EQ(kNLogRedacted, sv(deep->stringForKey(NSTR("body"))));
    EXPECT_EQ("plain", sv(ncast<NString>(shownNested->objectAtIndex(1))));
    EXPECT_EQ("private words", sv(chatItem->stringForKey(NSTR("body"))));  // the original is untouched
    EXPECT_EQ("me", sv(shown->stringForKey(NSTR("login"))));
    NRef<NDictionary> shownInner = shown->dictionaryForKey(NSTR("agent_settings"));
    EXPECT_EQ(kNLogRedacted, sv(shownInner->stringForKey(NSTR("config_token"))));
    EXPECT_EQ("v", sv(shownInner->stringForKey(NSTR("config_version"))));
    EXPECT_EQ("hash", sv(params->stringForKey(NSTR("password"))));  // the original is untouched
}

using GatewayMessage = GatewayTest;

TEST_F(GatewayMessage, RequestHeadersAsTheGatewayReceivesThem) {
    ASSERT_TRUE(startGateway("{}"));
    makeSession();
    session->setCloudAccessToken(NSTR("cloud-token"));
    NRef<Outcome> outcome = nnew<Outcome>();
    NRef<NDictionary> params = NDictionary::dictionaryWithObjectForKey(NSTR("v"), NSTR("k"));
    NRef<QDGSMessage> withBody = session->newMessage(NSTR("machinelist"), params.get(), false);
    NRef<QDGSMessage> ping = session->newMessage(NSTR("ping"), nullptr, false);
    outcome->listen(withBody.get(), true);
    outcome->listen(ping.get(), true);
    EXPECT_FALSE(withBody->isSent());
    withBody->send();
    ping->send();
    EXPECT_TRUE(withBody->isSent());
    ASSERT_TRUE(runUntil([&] { return outcome->finishes == 2; })) << peer.log();

    Recorded r = requestsNamed("machinelist").at(0);
    EXPECT_EQ("POST", r.method());
    EXPECT_EQ("/gs/machinelist", r.path());
    EXPECT_EQ("application/x-plist", r.header("Content-Type"));
    EXPECT_EQ("bearer cloud-token", r.header("Authorization"));
    EXPECT_EQ("QD 1.2", r.header("User-Agent"));
    EXPECT_TRUE(std::regex_match(r.header("X-Corr-Token"), std::regex("[0-9A-F]{8}")))
        << r.header("X-Corr-Token");
    EXPECT_EQ("127.0.0.1:" + std::to_string(peer.port()), r.header("Host"));
    EXPECT_EQ("gzip", r.header("Accept-Encoding"));
    EXPECT_NE("(absent)", r.header("Content-Length"));
    EXPECT_EQ("v", r.param("k"));

    Recorded p = requestsNamed("ping").at(0);
    EXPECT_EQ("POST", p.method());
    EXPECT_EQ("(absent)", p.header("Content-Type"));
    EXPECT_EQ(0, p.record->intForKey(NSTR("body_length")));
    EXPECT_NE(r.header("X-Corr-Token"), p.header("X-Corr-Token"));

    // Without a cloud access token there is no "Authorization".
    session->setCloudAccessToken(nullptr);
    ping->send();
    ASSERT_TRUE(runUntil([&] { return outcome->finishes == 3; }));
    EXPECT_EQ("(absent)", requestsNamed("ping").at(1).header("Authorization"));
}

TEST_F(GatewayMessage, ReplyDecodingAndStatus) {
    struct Case {
        const char* name;
        const char* answer;
        int32_t status;  // 0: the finish listeners
    } cases[] = {
        {"plist", R"({"plist": {"status": 0, "x": 1}})", 0},
        {"plistcharset", R"({"type": "application/x-plist; charset=utf-8", "plist": {"status": 0}})", 0},
        {"plistalternative", R"({"type": "application/plist", "plist": {"status": 0}})", 0},
        {"unauthorizedbutok", R"({"http": 401, "plist": {"status": 0}})", 0},
        {"servererrorbutok", R"({"http": 500, "plist": {"status": 0}})", 0},
        {"json", R"({"json": {"status": 0}})", 0},
        {"untyped", R"({"type": "", "plist": {"status": 0}})", 0},
        {"jsoncapitals", R"({"type": "Application/JSON", "json": {"status": 0}})", -601},
        {"htmlpage", R"({"http": 500, "body": "<html>busy</html>"})", -601},
        {"emptybody", R"({"type": "application/x-plist", "body": ""})", -601},
        {"nostatus", R"({"plist": {"result": 0}})", -601},
        {"textstatus", R"({"plist": {"status": "0"}})", -601},
        {"notadictionary", R"({"plist": [1, 2]})", -601},
        {"garbage", R"({"type": "application/x-plist", "body": "bplist00 broken"})", -601},
        {"otherstatus", R"({"plist": {"status": -10008}})", -10008},
    };
    std::string script = "{";
    for (const Case& c : cases)
        script += std::string(script.size() > 1 ? "," : "") + "\"" + c.name + "\": [" + c.answer + "]";
    ASSERT_TRUE(startGateway(script + "}"));
    makeSession();
    for (const Case& c : cases) {
        NRef<Outcome> outcome = nnew<Outcome>();
        NRef<QDGSMessage> message = session->newMessage(ns(c.name).get(), nullptr, false);
        outcome->listen(message.get(), true);
        message->send();
        ASSERT_TRUE(runUntil([&] { return outcome->finishes + outcome->failures.size() > 0; })) << c.name;
        EXPECT_EQ(c.status, message->status()) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(1, outcome->finishes) << c.name;
            ASSERT_TRUE(outcome->reply) << c.name;
        } else {
            EXPECT_EQ(std::vector<int32_t>{c.status}, outcome->failures) << c.name;
        }
    }
    EXPECT_EQ(kQDGSNoConnection,
              session->connectionState());  // failures with listeners stay with the message
}

TEST_F(GatewayMessage, FailureDumpsAreRedacted) {
    ASSERT_TRUE(startGateway(R"({"bad": [{"plist": {"status": -3, "token": "reply-secret"}}]})"));
    makeSession();
    LogCapture log;
    NRef<Outcome> outcome = nnew<Outcome>();
    NRef<NDictionary> params = NDictionary::dictionaryWithObjectsAndKeys(
        NSTR("param-secret"), NSTR("password"), NSTR("ticket-secret"), NSTR("ticket"));
    NRef<QDGSMessage> message = session->newMessage(NSTR("bad"), params.get(), false);
    outcome->listen(message.get(), true);
    message->send();
    ASSERT_TRUE(runUntil([&] { return !outcome->failures.empty(); }));
    EXPECT_TRUE(log.mentions("bad message, status 200"));
    EXPECT_TRUE(log.mentions("request params:"));
    EXPECT_EQ(std::string::npos, log.text().find("param-secret"));
    EXPECT_EQ(std::string::npos, log.text().find("ticket-secret"));
    EXPECT_EQ(std::string::npos, log.text().find("reply-secret"));
}

TEST_F(GatewayMessage, UpgradeRequiredCallsNoListener) {
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": -10009}}]})"));
    LogCapture log;
    makeSession();
    session->start();
    ASSERT_TRUE(runUntil([&] { return session->connectionState() == kQDGSUpgradeRequired; })) << peer.log();
    EXPECT_EQ(kQDGSNoLogin, session->loginState());
    EXPECT_TRUE(log.mentions("] upgrade required"));
    EXPECT_TRUE(log.mentions("server told upgrade is required"));
    session->reconnectIfIdle();  // stays: only a new configuration leaves it
    EXPECT_EQ(kQDGSUpgradeRequired, session->connectionState());
    runFor(0.05);
    EXPECT_EQ(1, countOf("register"));
}

}  // namespace
