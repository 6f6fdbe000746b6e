// The account as the register reply describes it (user information, permission predicates), the
// push token, and the refresh of an expired access token as the fake gateway sees it.
#include "GatewayTestSupport.h"

using namespace gwtest;

namespace {

using GatewayAccount = GatewayTest;

// The six predicates in a fixed order.
std::vector<bool> accountPredicates(QDGSConnection* s) {
    return {s->canEditGroups(),    s->canEditMachines(),     s->canViewReports(),
            s->canRemoteControl(), s->canRunSystemActions(), s->canChat()};
}

TEST_F(GatewayAccount, PermissionPredicatesFollowTheAccountAnswer) {
    struct Case {
        const char* account;  // the register reply's account part
        std::vector<bool> expected;
        const char* email;
    } cases[] = {
        {R"("user_info": {"email": "ann@example.com", "name": "Ann"})",
         {true, true, true, true, true, true},
         "ann@example.com"},
        {R"("user_permissions": ["chat"], "user_info": {"email": "ann@example.com"})",
         {false, false, false, false, false, true},
         "ann@example.com"},
        {R"("user_permissions": [], "user_info": {"email": "ann@example.com"})",
         {false, false, false, false, false, false},
         "ann@example.com"},
        {R"("user_permissions": ["edit_groups", 7, {"reports": 1}, "system_actions", "remote_control"],
            "user_info": {"email": "ann@example.com"})",
         {true, false, false, true, true, false},
         "ann@example.com"},
        // User information without "email": no e-mail, even with a login stored.
        {R"("user_permissions": "chat", "user_info": {"name": "Ann"})",
         {true, true, true, true, true, true},
         "(null)"},
    };
    std::string answers;
    for (const Case& c : cases) {
        if (!answers.empty()) answers += ", ";
        answers += std::string(R"({"plist": {"status": 0, "session_id": "s", )") + c.account + "}}";
    }
    ASSERT_TRUE(startGateway(R"({"register": [)" + answers + "]}"));
    makeSession();
    session->setLogin(NSTR("ann-login"), NSTR("0123456789abcdef0123456789abcdef"));
    // Before any register reply: every action is allowed and the login stands for the e-mail.
    EXPECT_EQ(std::vector<bool>(6, true), accountPredicates(session.get()));
    EXPECT_EQ("ann-login", sv(session->email()));
    int sent = 0;
    for (const Case& c : cases) {
        session->reset();
        session->start();
        ++sent;
        ASSERT_TRUE(runUntil([&] { return countOf("register") == sent && connected(); })) << c.account;
        EXPECT_EQ(c.expected, accountPredicates(session.get())) << c.account;
        EXPECT_EQ(c.email, sv(session->email())) << c.account;
    }
}

TEST_F(GatewayAccount, UserInformationAndAuthInfoAreRead) {
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "s",
        "user_info": {"email": "ann@example.com", "name": "Ann Example", "uid": "u-7",
                      "profileimage": {"data": {"$data": "iVBORw0K"}}},
        "token_info": {"auth": "auth-value", "token": "https://idp.example.com/token"}}}]})"));
    makeSession();
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); })) << peer.log();
    EXPECT_EQ("ann@example.com", sv(session->email()));
    EXPECT_EQ("Ann Example", sv(session->userName()));
    NRef<NData> image = session->profileImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(6u, image->length());  // the PNG signature's first six bytes
    EXPECT_EQ("auth-value", sv(session->authInfo()));
    EXPECT_EQ("https://idp.example.com/token", sv(session->tokenEndpoint()));

    // Logout forgets the account: no e-mail, every predicate true, no auth value.
    session->logout();
    EXPECT_FALSE(session->email());
    EXPECT_FALSE(session->authInfo());
}

TEST_F(GatewayAccount, PushTokenGoesOnceTheSessionIsConnectedAndOnlyOnce) {
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "s"}}]})"));
    LogCapture log;
    makeSession();
    const uint64_t types = (uint64_t(1) << 40) | 5;
    session->setPushToken(NSTR("push-token-abc"), types);
    EXPECT_FALSE(session->isPushTokenSent());  // not connected: nothing goes
    session->start();
    ASSERT_TRUE(runUntil([&] { return countOf("pushtokenupdate") == 1; })) << peer.log();
    Recorded update = requestsNamed("pushtokenupdate").at(0);
    EXPECT_EQ("push-token-abc", update.param("push_token"));
    NRef<NNumber> sentTypes = ncast<NNumber>(update.params()->objectForKey(NSTR("notification_types")));
    ASSERT_TRUE(sentTypes);
    EXPECT_EQ(int64_t(types), sentTypes->longLongValue());
    // A later token is kept but not sent: one registration per session.
    session->setPushToken(NSTR("push-token-def"), 1);
    EXPECT_EQ("push-token-def", sv(session->pushToken()));
    session->reset();
    session->start();
    ASSERT_TRUE(runUntil([&] { return countOf("register") == 2 && connected(); }));
    runFor(0.05);
    EXPECT_EQ(1, countOf("pushtokenupdate"));
    EXPECT_FALSE(log.mentions("push-token-abc"));
}

TEST_F(GatewayAccount, RefreshOfAnExpiredTokenByItsAnswer) {
    enum Outcome { kRegisteredAgain, kWrongLogin, kReconnected };
    struct Case {
        const char* answer;
        Outcome outcome;
    } cases[] = {
        {R"({"json": {"status": 0, "access_token": "new-access-1", "refresh_token": "new-refresh-1"}})",
         kRegisteredAgain},
        {R"({"json": {"status": 3, "error": "invalid_grant"}})", kWrongLogin},  // a refusal
        {R"({"json": {"access_token": "new-access-1"}})", kWrongLogin},         // no status
        {R"({"http": 500, "json": {"status": 0, "access_token": "new-access-1"}})", kReconnected},
        {R"({"json": ["status", 0]})", kReconnected},  // not an object
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        peers::GatewayPeer tokenServer;
        ASSERT_TRUE(tokenServer.start(std::string(R"({"/oauth/token": [)") + c.answer + "]}"));
        const std::string expired = R"({"plist": {"status": 0, "session_id": "s", "login_status": -1,
            "token_info": {"token": ")" +
                                    tokenServer.url("/oauth/token") + R"("}}})";
        const std::string second =
            c.outcome == kRegisteredAgain ? R"({"plist": {"status": 0, "session_id": "s"}})" : expired;
        peers::GatewayPeer gateway;
        ASSERT_TRUE(gateway.start(R"({"register": [)" + expired + ", " + second + "]}"));
        StateLog* seen = states.get();
        seen->states.clear();
        NRef<QDGSConnection> s = QDGSConnection::newConnection();
        s->setRunLoop(loop.get());
        s->setTimeScale(kTimeScale);
        s->setCookieManager(jar.get());
        s->stateObservers().addMethod(seen, &StateLog::changed);
        NRef<NURL> url = NURL::URLWithString(ns(gateway.url("/gs")).get());
        ASSERT_EQ(NResultOK, s->setServerURL(url.get(), NSTR("com.quendal.client"), NSTR("QD"), NSTR("1"), 0,
                                             nullptr, NSTR("d"), NSTR("d")));
        s->setTokens(NSTR("old-access-1"), NSTR("old-refresh-1"));
        s->start();
        auto registers = [&] {
            int n = 0;
            for (const std::string& line : gateway.requests())
                n += line.find("/gs/register") != std::string::npos;
            return n;
        };
        if (c.outcome == kRegisteredAgain) {
            ASSERT_TRUE(runUntil([&] { return registers() == 2 && s->loginState() == kQDGSLoggedIn; }));
            EXPECT_EQ("new-access-1", sv(s->accessToken()));
            EXPECT_EQ("new-refresh-1", sv(s->refreshToken()));
            EXPECT_FALSE(s->expiredAccessToken());
            // The second register carries the new token.
            NRef<NData> line =
                NData::dataWithBytes(gateway.requests().back().data(), gateway.requests().back().size());
            Recorded again{ncast<NDictionary>(NJSON::objectWithData(line.get()))};
            EXPECT_EQ("new-access-1", again.param("access_token"));
        } else if (c.outcome == kWrongLogin) {
            ASSERT_TRUE(runUntil([&] { return s->loginState() == kQDGSWrongLogin; }));
            EXPECT_EQ(kQDGSConnected, s->connectionState());
            runFor(0.05);
            EXPECT_EQ(1, registers());  // a refusal is final: no new register
        } else {
            // An unusable answer is a lost connection: reconnect, and the gateway's second "expired"
            // finds the token already expired.
            ASSERT_TRUE(runUntil([&] { return registers() == 2 && s->loginState() == kQDGSWrongLogin; }));
            EXPECT_TRUE(seen->saw(kQDGSNoConnection, kQDGSNoLogin));
            EXPECT_FALSE(s->accessToken());
            EXPECT_EQ("old-refresh-1", sv(s->refreshToken()));
        }
        // The refresh request, exactly: a GET of the endpoint with the four query values, no body.
        std::vector<std::string> lines = tokenServer.requests();
        ASSERT_EQ(1u, lines.size());
        NRef<NData> data = NData::dataWithBytes(lines[0].data(), lines[0].size());
        Recorded refresh{ncast<NDictionary>(NJSON::objectWithData(data.get()))};
        EXPECT_EQ("GET", refresh.method());
        EXPECT_EQ(0u, refresh.path().rfind("/oauth/token?", 0)) << refresh.path();
        EXPECT_EQ((std::vector<std::string>{"access_token", "client_id", "grant_type", "refresh_token"}),
                  refresh.queryKeys());
        EXPECT_EQ("com.quendal.client", refresh.query("client_id"));
        EXPECT_EQ("old-access-1", refresh.query("access_token"));
        EXPECT_EQ("old-refresh-1", refresh.query("refresh_token"));
        EXPECT_EQ("refresh_token", refresh.query("grant_type"));
        EXPECT_EQ(0, refresh.bodyLength());
        s->stateObservers().removeSelectorsForTarget(seen);
        s->reset();
        loop->cancelPerformSelectorsWithTarget(s.get());
    }
    // Neither the tokens nor the refresh address with its query reach the log.
    for (const char* secret : {"old-access-1", "old-refresh-1", "new-access-1", "new-refresh-1"})
        EXPECT_FALSE(log.mentions(secret)) << secret;
}

TEST_F(GatewayAccount, TokensGoToNoEndpointWithoutTLS) {
    peers::GatewayPeer tokenServer;
    ASSERT_TRUE(tokenServer.start("{}"));
    const std::string expired = R"({"plist": {"status": 0, "session_id": "s", "login_status": -1,
        "token_info": {"token": "ftp://127.0.0.1:)" +
                                std::to_string(tokenServer.port()) + R"(/oauth/token"}}})";
    ASSERT_TRUE(startGateway(R"({"register": [)" + expired + "]}"));
    LogCapture log;
    makeSession();
    session->setTokens(NSTR("old-access-2"), NSTR("old-refresh-2"));
    session->start();
    // Refused like an unusable answer: reconnect, then the token is already expired.
    ASSERT_TRUE(
        runUntil([&] { return countOf("register") == 2 && session->loginState() == kQDGSWrongLogin; }));
    EXPECT_TRUE(log.mentions("refusing token endpoint without TLS."));
    EXPECT_TRUE(tokenServer.requests().empty());
    EXPECT_FALSE(log.mentions("old-access-2"));
    EXPECT_FALSE(log.mentions("old-refresh-2"));
}

}  // namespace
