// The session against the fake gateway: configuration, register and login, the reply's values, the
// cookie rule, logout and the refresh of an expired access token.
#include "GatewayTestSupport.h"
#include "security/NMD5.h"

using namespace gwtest;

namespace {

const char kRegisterOK[] =
    R"({"register": [{"plist": {"status": 0, "session_id": "body-session-id-0123456789-abcdefghij",
    "machineuid": "M-100", "machine_name": "box", "login_status": 1, "hub_info": {"hub_url": "https://hub"},
    "teams": ["t1"], "multiview": true, "token_info": {"auth": "a"}}}]})";

TEST(GatewayConfiguration, AcceptsOnlySafeGatewayAddresses) {
    struct Case {
        const char* url;
        const char* software;
        bool accepted;
    } cases[] = {
        {"https://gw.example.com/gs", "sw", true},
        {"http://127.0.0.1:8080/gs", "sw", true},
        {"http://[::1]:8080/gs", "sw", true},
        {"http://localhost/gs", "sw", true},
        {"http://gw.example.com/gs", "sw", false},  // plain text beyond loopback
        {"ftp://gw.example.com/gs", "sw", false},
        {"https://gw.example.com/gs", "", false},  // no software device UID
    };
    for (const Case& c : cases) {
        NRef<QDGSConnection> session = QDGSConnection::newConnection();
        NRef<NURL> url = NURL::URLWithString(ns(c.url).get());
        const NResult result = session->setServerURL(url.get(), NSTR("id"), NSTR("QD"), NSTR("1.2"), 0,
                                                     nullptr, NSTR("dev"), ns(c.software).get());
        EXPECT_EQ(c.accepted ? NResultOK : NResultFail, result) << c.url;
        EXPECT_EQ(c.accepted, session->primaryURL() != nullptr) << c.url;
        EXPECT_FALSE(session->isStarted());
        EXPECT_EQ(kQDGSNoConnection, session->connectionState());
    }
}

TEST(GatewayConfiguration, UserAgentAndStateNames) {
    NRef<QDGSConnection> session = QDGSConnection::newConnection();
    NRef<NURL> url = NURL::URLWithString(NSTR("https://gw.example.com/gs"));
    ASSERT_EQ(NResultOK, session->setServerURL(url.get(), NSTR("id"), NSTR("QD"), NSTR("1.2"), 0, nullptr,
                                               NSTR("dev"), NSTR("dev")));
    EXPECT_EQ("QD 1.2", sv(session->userAgent()));
    ASSERT_EQ(NResultOK, session->setServerURL(url.get(), NSTR("id"), nullptr, NSTR("1.2"), 0, nullptr,
                                               NSTR("dev"), NSTR("dev")));
    EXPECT_EQ("", sv(session->userAgent()));
    EXPECT_EQ("SessionExpired", sv(QDGSConnection::connectionStateName(kQDGSSessionExpired)));
    EXPECT_EQ("LoggingOut", sv(QDGSConnection::loginStateName(kQDGSLoggingOut)));
    EXPECT_FALSE(QDGSConnection::loginStateName(kQDGSHalfLogin));
    EXPECT_FALSE(QDGSConnection::connectionStateName(8));
}

TEST(GatewayConfiguration, SharedSessionIsOneAndNewSessionsAreSeparate) {
    NRef<QDGSConnection> shared = QDGSConnection::sharedConnection();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared.get(), QDGSConnection::sharedConnection().get());
    NRef<QDGSConnection> other = QDGSConnection::newConnection();
    EXPECT_NE(shared.get(), other.get());
    EXPECT_EQ(kQDGSReconnectDelay, other->reconnectDelay());
    EXPECT_EQ(kQDGSNoConnection, other->connectionState());
    EXPECT_EQ(kQDGSNoLogin, other->loginState());
}

TEST(GatewayConfiguration, ShortSessionIdKeepsTwentyCharacters) {
    EXPECT_EQ("0123456789abcdefghij",
              sv(QDGSConnection::shortSessionId(NSTR("0123456789abcdefghij0123456789abcdefghij"))));
    EXPECT_EQ("short", sv(QDGSConnection::shortSessionId(NSTR("short"))));
}

using GatewaySession = GatewayTest;

TEST_F(GatewaySession, RegisterWithLoginConnectsAndLogsIn) {
    ASSERT_TRUE(startGateway(kRegisterOK));
    LogCapture log;
    makeSession();
    NRef<NMutableString> hash = NMD5::hexStringWithString(NSTR("secret password"), false);
    session->setLoginWithPassword(NSTR("user@example.com"), NSTR("secret password"));
    EXPECT_FALSE(session->isStarted());  // a credential change starts only a started session
    session->start();
    EXPECT_TRUE(states->saw(kQDGSConnecting, kQDGSLoggingIn));
    ASSERT_TRUE(runUntil([&] { return connected(); })) << peer.log();
    EXPECT_EQ(kQDGSLoggedIn, session->loginState());
    EXPECT_EQ("body-session-id-0123456789-abcdefghij", sv(session->sessionId()));
    EXPECT_EQ("M-100", sv(session->machineUID()));
    EXPECT_EQ("box", sv(session->machineName()));
    EXPECT_EQ("QD 1.2 M-100", sv(session->userAgent()));
    EXPECT_EQ("https://hub", sv(session->hubInfo()->stringForKey(NSTR("hub_url"))));
    EXPECT_EQ(1u, session->teams()->count());
    EXPECT_TRUE(session->isMultiview());
    EXPECT_FALSE(session->tokenEndpoint());

    std::vector<Recorded> sent = requestsNamed("register");
    ASSERT_EQ(1u, sent.size());
    Recorded& r = sent[0];
    EXPECT_EQ("/gs/register", r.path());
    EXPECT_EQ("user@example.com", r.param("login"));
    EXPECT_EQ(sv(hash.get()), r.param("password"));
    EXPECT_FALSE(r.hasParam("access_token"));
    EXPECT_EQ("dev-1", r.param("deviceuid"));
    EXPECT_FALSE(r.hasParam("deviceuidsw"));  // equal to the device UID
    NRef<NDictionary> device = r.params()->dictionaryForKey(NSTR("deviceinfodict"));
    ASSERT_TRUE(device);
    EXPECT_EQ("dev-1", sv(device->stringForKey(NSTR("deviceuidsw"))));
    EXPECT_EQ("com.quendal.client", r.param("product_id"));
    EXPECT_EQ("1.2", r.param("product_version"));
    EXPECT_TRUE(r.hasParam("machinename"));

    // The secrets of the request never reach the log.
    EXPECT_EQ(std::string::npos, log.text().find(sv(hash.get())));
    EXPECT_EQ(std::string::npos, log.text().find("body-session-id-0123456789-abcdefghij"));
    EXPECT_TRUE(log.mentions("got session 'body-session-id-0123'"));  // cut to 20 characters
    EXPECT_TRUE(log.mentions(kNLogRedacted));
}

TEST_F(GatewaySession, AccessTokenWinsOverLoginAndDeviceUIDsDiffer) {
    ASSERT_TRUE(startGateway(kRegisterOK));
    LogCapture log;
    makeSession(std::string(), "dev-1", "dev-sw");
    session->setLogin(NSTR("user"), NSTR("0123456789abcdef0123456789abcdef"));
    session->setTokens(NSTR("access-123"), NSTR("refresh-456"));
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); })) << peer.log();
    Recorded r = requestsNamed("register").at(0);
    EXPECT_EQ("access-123", r.param("access_token"));
    EXPECT_FALSE(r.hasParam("login"));
    EXPECT_FALSE(r.hasParam("password"));
    EXPECT_EQ("dev-sw", r.param("deviceuidsw"));
    EXPECT_EQ(std::string::npos, log.text().find("access-123"));
    EXPECT_EQ(std::string::npos, log.text().find("refresh-456"));
}

TEST_F(GatewaySession, SessionCookieWinsOverTheBody) {
    ASSERT_TRUE(startGateway(R"({"register": [{"cookies": ["sessionid=cookie-session; Path=/"],
        "plist": {"status": 0, "session_id": "body-session"}}]})"));
    makeSession();
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); })) << peer.log();
    EXPECT_EQ("cookie-session", sv(session->sessionId()));
    EXPECT_EQ(kQDGSLoggedIn, session->loginState());  // no "login_status": logged in
}

TEST_F(GatewaySession, LoginStatusDecidesTheLoginState) {
    struct Case {
        const char* reply;
        int32_t login;
        bool tokensKept;
    } cases[] = {
        {R"({"status": 0, "session_id": "s"})", kQDGSLoggedIn, true},
        {R"({"status": 0, "session_id": "s", "login_status": 0})", kQDGSNoLogin, false},
        {R"({"status": 0, "session_id": "s", "login_status": -2})", kQDGSHalfLogin, true},
        {R"({"status": 0, "session_id": "s", "login_status": 7})", kQDGSNoLogin, false},
    };
    for (const Case& c : cases) {
        peers::GatewayPeer gateway;
        ASSERT_TRUE(gateway.start(std::string(R"({"register": [{"plist": )") + c.reply + "}]}"));
        NRef<QDGSConnection> s = QDGSConnection::newConnection();
        s->setRunLoop(loop.get());
        s->setCookieManager(jar.get());
        NRef<NURL> url = NURL::URLWithString(ns(gateway.url("/gs")).get());
        ASSERT_EQ(NResultOK, s->setServerURL(url.get(), NSTR("id"), NSTR("QD"), NSTR("1"), 0, nullptr,
                                             NSTR("d"), NSTR("d")));
        s->setTokens(NSTR("a"), NSTR("r"));
        s->start();
        ASSERT_TRUE(runUntil([&] { return s->isConnected(); })) << c.reply;
        EXPECT_EQ(c.login, s->loginState()) << c.reply;
        EXPECT_EQ(c.tokensKept, s->accessToken() != nullptr) << c.reply;
        // The chat service is reached only while signed in.
        EXPECT_EQ(c.login == kQDGSLoggedIn, s->chatServiceMessage(NSTR("chat"), nullptr) != nullptr)
            << c.reply;
        s->reset();
    }
}

TEST_F(GatewaySession, ReplyWithoutSessionIdIsAServerError) {
    ASSERT_TRUE(
        startGateway(R"({"register": [{"plist": {"status": 0, "hub_info": ["not", "a", "dictionary"]}}]})"));
    LogCapture log;
    makeSession();
    session->start();
    ASSERT_TRUE(runUntil([&] { return log.mentions("no session id"); })) << peer.log();
    // The test's delays are scaled down, so the reconnect may already have begun: what the reply
    // did is the state it passed through.
    EXPECT_TRUE(states->saw(kQDGSServerError, kQDGSNoLogin));
    EXPECT_FALSE(session->hubInfo());
}

TEST_F(GatewaySession, LogoutSendsLogoutAndRegistersAgainWithoutAccount) {
    ASSERT_TRUE(startGateway(kRegisterOK));
    makeSession();
    session->setLogin(NSTR("user"), NSTR("0123456789abcdef0123456789abcdef"));
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    session->logout();
    EXPECT_EQ(kQDGSLoggingOut, session->loginState());
    ASSERT_TRUE(runUntil([&] { return countOf("register") == 2 && connected(); })) << peer.log();
    EXPECT_TRUE(states->saw(kQDGSNoConnection, kQDGSNoLogin));
    EXPECT_EQ(1, countOf("logout"));
    Recorded second = requestsNamed("register").at(1);
    EXPECT_FALSE(second.hasParam("login"));
    EXPECT_FALSE(second.hasParam("password"));
    EXPECT_EQ("body-session-id-0123456789-abcdefghij", sv(session->sessionId()));
}

TEST_F(GatewaySession, TheChatServiceIsOnTheSessionsHostWhileSignedIn) {
    // Signed in at the first register; the one after the logout answers without an account.
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "s1", "login_status": 1}},
        {"plist": {"status": 0, "session_id": "s2", "login_status": 0}}]})"));
    LogCapture log;
    makeSession();
    session->setLogin(NSTR("user"), NSTR("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(session->chatServiceMessage(NSTR("chat"), nullptr)) << "not signed in yet";
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected() && session->loginState() == kQDGSLoggedIn; }))
        << peer.log();
    EXPECT_TRUE(log.contains("[QDGSConnection  ] Got qarvo-chat-service unit location: 127.0.0.1"))
        << log.text();
    NRef<QDGSMessage> message = session->chatServiceMessage(NSTR("chat"), nullptr);
    ASSERT_TRUE(message);
    EXPECT_EQ(peer.url("/api/qarvo_chat_service/v1/chat"), sv(message->URL()->absoluteString()));
    // Logged out: forgotten, nothing more can be sent to it.
    session->logout();
    EXPECT_FALSE(session->chatServiceMessage(NSTR("chat"), nullptr));
    ASSERT_TRUE(runUntil([&] { return countOf("register") == 2 && connected(); })) << peer.log();
    EXPECT_FALSE(session->chatServiceMessage(NSTR("chat"), nullptr)) << "connected without an account";
}

TEST_F(GatewaySession, LogoutWhileNotConnectedSendsNothing) {
    ASSERT_TRUE(startGateway(kRegisterOK));
    makeSession();
    session->logout();
    EXPECT_EQ(kQDGSLoggingOut, session->loginState());
    runFor(0.05);
    EXPECT_TRUE(requests().empty());
}

TEST_F(GatewaySession, ClientTokenIsSentOnce) {
    ASSERT_TRUE(startGateway(kRegisterOK));
    makeSession();
    session->setClientToken(NSTR("client-token-1"));
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    EXPECT_EQ("client-token-1", requestsNamed("register").at(0).param("token"));
    EXPECT_TRUE(session->clientTokenSent());
    LogCapture log;
    session->connect();
    EXPECT_TRUE(log.mentions("Force start client, doing nothing, must not be here"));
}

TEST_F(GatewaySession, ExpiredAccessTokenIsRefreshedAndRegisteredAgain) {
    peers::GatewayPeer tokenServer;
    ASSERT_TRUE(tokenServer.start(R"({"token": [{"json": {"status": 0, "access_token": "new-access",
        "refresh_token": "new-refresh"}}]})"));
    const std::string script = R"({"register": [{"plist": {"status": 0, "session_id": "s", "login_status": -1,
        "token_info": {"token": ")" +
                               tokenServer.url("/oauth/token") +
                               R"("}}}, {"plist": {"status": 0, "session_id": "s"}}]})";
    ASSERT_TRUE(startGateway(script));
    makeSession();
    session->setTokens(NSTR("old-access"), NSTR("old-refresh"));
    session->start();
    ASSERT_TRUE(runUntil([&] { return countOf("register") == 2 && session->loginState() == kQDGSLoggedIn; }))
        << peer.log();
    EXPECT_EQ("new-access", requestsNamed("register").at(1).param("access_token"));
    EXPECT_EQ("new-access", sv(session->accessToken()));
    EXPECT_EQ("new-refresh", sv(session->refreshToken()));
    EXPECT_FALSE(session->expiredAccessToken());
    const std::string path =
        sv(tokenServer.requests().empty() ? nullptr : ns(tokenServer.requests()[0]).get());
    EXPECT_NE(std::string::npos, path.find("grant_type=refresh_token")) << path;
    EXPECT_NE(std::string::npos, path.find("old-access")) << path;
}

TEST_F(GatewaySession, LoginChallengeIsAnsweredOnceThenTheLoginIsWrong) {
    const std::string digest =
        R"({"http": 401, "body": "", "headers": [["WWW-Authenticate", "Digest realm=\"gw\", nonce=\"n1\", qop=\"auth\""]]})";
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "s"}}], "accepted": [)" +
                             digest + R"(, {"plist": {"status": 0}}], "refused": [)" + digest + "]}"));
    makeSession();
    session->setLogin(NSTR("user"), NSTR("0123456789abcdef0123456789abcdef"));
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); }));

    NRef<Outcome> refused = nnew<Outcome>();
    NRef<QDGSMessage> refusedMessage = session->newMessage(NSTR("refused"), nullptr, false);
    refused->listen(refusedMessage.get(), true);
    refusedMessage->challengeListeners().addMethod(session.get(), &QDGSConnection::didReceiveLoginRequest);
    refusedMessage->send();
    ASSERT_TRUE(runUntil([&] { return session->loginState() == kQDGSWrongLogin; })) << peer.log();
    EXPECT_EQ(2, countOf("refused"));  // answered once, then given up
    EXPECT_EQ(0, refused->finishes);
    EXPECT_TRUE(refused->failures.empty());

    // The refusal cleared the flag: the next challenge is answered again.
    NRef<Outcome> accepted = nnew<Outcome>();
    NRef<QDGSMessage> acceptedMessage = session->newMessage(NSTR("accepted"), nullptr, false);
    accepted->listen(acceptedMessage.get(), true);
    acceptedMessage->challengeListeners().addMethod(session.get(), &QDGSConnection::didReceiveLoginRequest);
    acceptedMessage->send();
    ASSERT_TRUE(runUntil([&] { return accepted->finishes == 1; })) << peer.log();
    std::vector<Recorded> sent = requestsNamed("accepted");
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0u, sent[1].header("Authorization").rfind("Digest username=\"user\"", 0))
        << sent[1].header("Authorization");
}

}  // namespace
