// Failures of the session: the back-off of each reconnect kind (delays scaled down), the 401 wait and
// resend, expired sessions, reachability and the client-mode ping.
#include <cstdlib>

#include "GatewayTestSupport.h"

using namespace gwtest;

namespace {

const char kScheduling[] = "scheduling reconnect in ";

// The delays of the "scheduling reconnect in %1.1f sec" lines, in order.
std::vector<double> scheduledDelays(const std::string& log) {
    std::vector<double> delays;
    for (size_t at = log.find(kScheduling); at != std::string::npos; at = log.find(kScheduling, at + 1))
        delays.push_back(std::strtod(log.c_str() + at + sizeof(kScheduling) - 1, nullptr));
    return delays;
}

using GatewayReconnect = GatewayTest;

TEST_F(GatewayReconnect, TLSFailuresBackOffAndDouble) {
    ASSERT_TRUE(startGateway("{}"));  // speaks plain HTTP: the TLS handshake fails
    LogCapture log;
    makeSession("https://127.0.0.1:" + std::to_string(peer.port()) + "/gs");
    session->start();
    ASSERT_TRUE(runUntil([&] { return scheduledDelays(log.text()).size() >= 4; })) << log.text();
    std::vector<double> delays = scheduledDelays(log.text());
    EXPECT_EQ((std::vector<double>{5.0, 10.0, 20.0, 40.0}),
              std::vector<double>(delays.begin(), delays.begin() + 4));
    EXPECT_TRUE(states->saw(kQDGSSSLError, kQDGSNoLogin));
}

TEST_F(GatewayReconnect, LostConnectionsRetryEveryFiveSecondsUnlessTheModeBacksOff) {
    struct Case {
        int32_t mode;
        std::vector<double> delays;
    } cases[] = {{0, {5.0, 5.0, 5.0}}, {1, {5.0, 10.0, 20.0}}, {2, {5.0, 10.0, 20.0}}};
    peers::RefusingLoopbackPort refusing;
    ASSERT_GT(refusing.port(), 0);
    const std::string closed = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/gs";
    for (const Case& c : cases) {
        LogCapture log;
        NRef<QDGSConnection> s = QDGSConnection::newConnection();
        s->setRunLoop(loop.get());
        s->setTimeScale(kTimeScale);
        NRef<NURL> url = NURL::URLWithString(ns(closed).get());
        ASSERT_EQ(NResultOK, s->setServerURL(url.get(), NSTR("id"), NSTR("QD"), NSTR("1"), c.mode, nullptr,
                                             NSTR("d"), NSTR("d")));
        s->start();
        ASSERT_TRUE(runUntil([&] { return scheduledDelays(log.text()).size() >= 3; })) << log.text();
        std::vector<double> delays = scheduledDelays(log.text());
        EXPECT_EQ(c.delays, std::vector<double>(delays.begin(), delays.begin() + 3)) << c.mode;
        s->reset();
        loop->cancelPerformSelectorsWithTarget(s.get());
    }
}

TEST_F(GatewayReconnect, LongPollTimeOutGoesToTheTimeOutListeners) {
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "s"}}],
        "machinelistupdate": [{"delay": 30, "plist": {"status": 0}}]})"));
    makeSession();
    session->start();  // the register goes first and succeeds
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    struct Case {
        bool withFailureListeners;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        NRef<Outcome> outcome = nnew<Outcome>();
        NRef<QDGSMessage> message = session->newMessage(NSTR("machinelistupdate"), nullptr, true);
        message->setTimeout(0.2);
        outcome->listen(message.get(), c.withFailureListeners);
        message->send();
        ASSERT_TRUE(runUntil([&] { return outcome->timeouts + outcome->failures.size() > 0; }));
        if (c.withFailureListeners) {
            EXPECT_EQ(std::vector<int32_t>{NResultTimeout.code()}, outcome->failures);
            EXPECT_EQ(0, outcome->timeouts);
        } else {
            EXPECT_EQ(1, outcome->timeouts);
        }
        EXPECT_EQ(kQDGSConnected, session->connectionState());  // the session heard nothing
    }
}

TEST_F(GatewayReconnect, ServerErrorsWaitLongerAndARegisterResetsTheDelay) {
    ASSERT_TRUE(startGateway(R"({"register": [{"http": 502, "body": "<html>down</html>"},
        {"http": 502, "body": "<html>down</html>"}, {"http": 502, "body": "<html>down</html>"},
        {"plist": {"status": 0, "session_id": "s"}}]})"));
    LogCapture log;
    makeSession();
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); })) << log.text();
    std::vector<double> delays = scheduledDelays(log.text());
    ASSERT_EQ(3u, delays.size()) << log.text();
    EXPECT_GE(delays[0], 30.0);
    EXPECT_LE(delays[0], 89.0);
    // Each server error doubles the delay, and draws a new least delay of 30 to 89 s that may lift it.
    EXPECT_GE(delays[1], std::min(delays[0] * 2, 120.0));
    EXPECT_LE(delays[1], std::max(std::min(delays[0] * 2, 120.0), 89.0));
    EXPECT_DOUBLE_EQ(120.0, delays[2]);
    EXPECT_TRUE(states->saw(kQDGSServerError, kQDGSNoLogin));
    EXPECT_EQ(kQDGSReconnectDelay, session->reconnectDelay());  // the register reply reset it
}

TEST_F(GatewayReconnect, FailureOfAnUnstartedSessionSchedulesNothing) {
    LogCapture log;
    makeSession("https://gw.example.com/gs");
    session->notifyDisconnect(kQDGSReconnectTLSFailure);
    EXPECT_EQ(kQDGSSSLError, session->connectionState());
    EXPECT_TRUE(session->isWaitingForReconnect());
    EXPECT_EQ(kQDGSReconnectDelay, session->reconnectDelay());
    EXPECT_FALSE(log.mentions(kScheduling));
    // A second request while waiting changes nothing.
    session->notifyDisconnect(kQDGSReconnectProxyFailure);
    EXPECT_EQ(kQDGSSSLError, session->connectionState());
}

TEST_F(GatewayReconnect, UnauthorizedHTMLWaitsForTheSessionAndResends) {
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "s"}}],
        "machinelist": [{"http": 401, "body": "<html>sign in</html>"}, {"plist": {"status": 0, "items": []}}]})"));
    LogCapture log;
    makeSession();
    session->setCloudAccessToken(NSTR("stale-token"));
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    NRef<Outcome> outcome = nnew<Outcome>();
    NRef<QDGSMessage> message = session->newMessage(NSTR("machinelist"), nullptr, false);
    outcome->listen(message.get(), true);
    message->send();
    ASSERT_TRUE(runUntil([&] { return outcome->finishes == 1; })) << log.text();
    EXPECT_TRUE(outcome->failures.empty());
    EXPECT_TRUE(log.mentions("unauthorized, waiting for GS to reauth"));
    EXPECT_TRUE(log.mentions("GS reconnected"));
    EXPECT_TRUE(states->saw(kQDGSNoConnection, kQDGSNoLogin));
    EXPECT_FALSE(message->isObserving());
    std::vector<std::string> order;
    for (Recorded& r : requests()) order.push_back(r.name());
    EXPECT_EQ((std::vector<std::string>{"register", "machinelist", "register", "machinelist"}), order);
    std::vector<Recorded> sent = requestsNamed("machinelist");
    EXPECT_EQ("bearer stale-token", sent[0].header("Authorization"));
    EXPECT_EQ("(absent)", sent[1].header("Authorization"));  // the refused token was dropped
}

TEST_F(GatewayReconnect, ExpiredSessionRegistersAgainAndResends) {
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "first"}},
        {"plist": {"status": 0, "session_id": "second"}}],
        "machinelist": [{"plist": {"status": -10005}}, {"plist": {"status": 0}}]})"));
    makeSession();
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    NRef<Outcome> outcome = nnew<Outcome>();
    NRef<QDGSMessage> message = session->newMessage(NSTR("machinelist"), nullptr, false);
    outcome->listen(message.get(), false);
    message->send();
    ASSERT_TRUE(runUntil([&] { return outcome->finishes == 1; })) << peer.log();
    EXPECT_EQ("second", sv(session->sessionId()));
    EXPECT_EQ(2, countOf("register"));
    EXPECT_TRUE(states->saw(kQDGSNoConnection, kQDGSNoLogin));
}

TEST_F(GatewayReconnect, ExpiredSessionInClientModeStaysExpired) {
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "s"}}],
        "ping": [{"plist": {"status": -10005}}]})"));
    LogCapture log;
    makeSession();
    session->setClientToken(NSTR("client-token"));
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    session->startPing();
    ASSERT_TRUE(runUntil([&] { return session->connectionState() == kQDGSSessionExpired; })) << log.text();
    EXPECT_TRUE(log.mentions("session expired in client mode"));
    session->reconnectIfIdle();
    runFor(0.05);
    EXPECT_EQ(kQDGSSessionExpired, session->connectionState());
    EXPECT_EQ(1, countOf("register"));
}

TEST_F(GatewayReconnect, WaitingMessageFailsWhenTheSessionGoesToServerError) {
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "s"}},
        {"http": 500, "body": "<html>down</html>"}], "machinelist": [{"plist": {"status": -10005}}]})"));
    makeSession();
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    NRef<Outcome> outcome = nnew<Outcome>();
    NRef<QDGSMessage> message = session->newMessage(NSTR("machinelist"), nullptr, false);
    outcome->listen(message.get(), true);
    message->send();
    ASSERT_TRUE(runUntil([&] { return !outcome->failures.empty(); })) << peer.log();
    EXPECT_EQ(std::vector<int32_t>{NResultGSServerErrorWhileWaiting.code()}, outcome->failures);
    // The scaled reconnect may already have begun: the state the failure passed through.
    EXPECT_TRUE(states->saw(kQDGSServerError, kQDGSNoLogin));
    EXPECT_FALSE(message->isObserving());
}

TEST_F(GatewayReconnect, ReachabilityRestartsAWaitingSession) {
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "s"}}]})"));
    makeSession();
    ASSERT_TRUE(session->reachability());
    session->setTimeScale(1000.0);  // the scheduled reconnect would come only after hours
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    session->notifyDisconnect(kQDGSReconnectTLSFailure);
    ASSERT_EQ(kQDGSSSLError, session->connectionState());
    session->reachability()->setReachableForTesting(false);
    session->reachability()->setReachableForTesting(true);
    ASSERT_TRUE(runUntil([&] { return connected(); }));
    EXPECT_EQ(2, countOf("register"));
}

TEST_F(GatewayReconnect, PingKeepsTheSessionAndStopsAfterAFailure) {
    ASSERT_TRUE(startGateway(R"({"ping": [{"plist": {"status": 0, "session_id": "ping-session"}},
        {"plist": {"status": 0}}, {"plist": {"status": -1}}]})"));
    LogCapture log;
    makeSession();
    session->startPing();
    ASSERT_TRUE(runUntil([&] { return session->connectionState() == kQDGSServerError; })) << log.text();
    EXPECT_EQ(3, countOf("ping"));
    EXPECT_EQ("ping-session", sv(session->sessionId()));  // the second reply had none: kept
    EXPECT_TRUE(log.mentions("got new session id"));
    EXPECT_TRUE(log.mentions("failed GS ping reply -1"));
    EXPECT_FALSE(session->isWaitingForReconnect());  // a failed ping schedules no reconnect
    runFor(0.3);                                     // five ping intervals at the test's time scale
    EXPECT_EQ(3, countOf("ping"));
    for (Recorded& r : requestsNamed("ping")) EXPECT_EQ("/gs/ping", r.path());
}

}  // namespace
