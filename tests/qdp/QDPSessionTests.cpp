// The QDP session against the in-process test server over 127.0.0.1 (TCP and reliable UDP): its
// states up to running, the login and session choice, cancellation, the reconnects after abrupt
// disconnects and server errors, the watchdog and the idle limit under a fast clock, and the error
// policy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "QDPTestControlServer.h"
#include "QDPTestSessionChannel.h"
#include "QDPTestSupport.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketAddress.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPClientModule.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace {

using Transport = QDPTestServer::Transport;
using Session = QDRemoteConnectionQDP;

// The session's clock in these tests: its waits (the 2-second reconnect delay, the paused slices)
// pass kScale times faster than asked, and its time moves with real time and when the test jumps
// it forward (the 30-second watchdog and the idle limit fire only then, however slow the machine).
class TestClock : public QDPClock {
    N_OBJECT(TestClock)
public:
    static constexpr int64_t kScale = 100;
    int64_t now() override {
        auto real = std::chrono::steady_clock::now() - start_;
        return int64_t(std::chrono::duration_cast<std::chrono::microseconds>(real).count()) + jumped_;
    }
    NResult wait(NConditionEvent& event, NRecursiveLock& lock, int64_t microseconds) override {
        double seconds = microseconds < 0 ? -1.0 : double(microseconds) / double(kScale) / 1e6;
        return event.waitWithTimeout(lock, seconds);
    }
    void jump(int64_t microseconds) { jumped_ += microseconds; }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<int64_t> jumped_{0};
};

// A channel client of the test's own: opens "TEST" (or "FILE"), reports its start when the server
// confirms the channel, and, when told, the main display's first frame.
class TestChannel : public QDPTestSessionChannel {
    N_OBJECT(TestChannel)
public:
    static inline std::atomic<bool> showsFirstFrame{true};
    static inline std::atomic<int32_t> stops{0};

    void* cast(const char* token) override {
        N_CAST_AS(TestChannel)
        return QDPTestSessionChannel::cast(token);
    }
    NResult startChannel(QDPTransportSrc* source, QDPTransportDest* destination,
                         MQDPSessionChannelOwner* owner) override {
        setOwner(owner);
        const char* name = isFileChannel() ? kQDPChannelNameFile : "TEST";
        NRef<NData> data = NData::dataWithBytes(name, strlen(name));
        return openChannel(source, destination, data.get(), nullptr);
    }
    void stopChannel() override {
        ++stops;
        (void)closeChannel(channelId());
        setOwner(nullptr);
    }

protected:
    void didStart(MQDPSessionChannelOwner* owner) override {
        if (showsFirstFrame && !isFileChannel()) owner->mainDisplayDidShowFirstFrame();
    }
};

class TestFileChannel : public TestChannel {
    N_OBJECT(TestFileChannel)
public:
    bool isFileChannel() override { return true; }
};

// What the session reported to its owner, in order ("init 0", "validated", "error -2072", ...), with
// the login types and sessions it offered.
class Owner : public QDPSessionOwner {
    N_OBJECT(Owner)
public:
    // What was offered last, read under the lock it is recorded under.
    NRef<NArray> offeredTypes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return offeredTypes_;
    }
    NRef<NArray> offeredSessions() {
        std::lock_guard<std::mutex> guard(mutex_);
        return offeredSessions_;
    }

    static void onCredentials(Owner* self, NRef<MQDRemoteConnectionQDP>, NRef<NArray> types) {
        self->addWith("credentials", [&] { self->offeredTypes_ = types; });
    }
    static void onSessions(Owner* self, NRef<MQDRemoteConnectionQDP>, NRef<NArray> sessions) {
        self->addWith("sessions", [&] { self->offeredSessions_ = sessions; });
    }

private:
    NRef<NArray> offeredTypes_;
    NRef<NArray> offeredSessions_;
};

// The thread the session's init-finished reached the owner on: the session's own.
class ThreadCatcher : public NObject {
    N_OBJECT(ThreadCatcher)
public:
    static void onInit(ThreadCatcher* self, QDRemoteConnection::Ref, int32_t) {
        std::lock_guard<std::mutex> guard(self->mutex_);
        if (!self->thread_) self->thread_ = NThread::currentThread();
    }
    NRef<NThread> thread() {
        std::lock_guard<std::mutex> guard(mutex_);
        return thread_;
    }

protected:
    ~ThreadCatcher() override = default;

private:
    std::mutex mutex_;
    NRef<NThread> thread_;
};

NRef<NClassFactory> channelFactory(bool withChannel, bool withFileChannel) {
    NRef<NClassFactory> factory = NClassFactory::create();
    if (withChannel)
        factory->registerImplementation(TestChannel::kClass, MQDPSessionChannel::kClass,
                                        &nclassFactoryCreate<TestChannel>, 1);
    if (withFileChannel)
        factory->registerImplementation(TestFileChannel::kClass, MQDPSessionChannel::kClass,
                                        &nclassFactoryCreate<TestFileChannel>, 1);
    return factory;
}

QDPTestControlServer::Config serverConfig() {
    QDPTestControlServer::Config config;
    config.authTypes = {kQDPAuthSystemLogon, kQDPAuthAccessCode, kQDPAuthSessionToken};
    return config;
}

// One session against one serving test server.
class SessionTest : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        TestChannel::showsFirstFrame = true;
        TestChannel::stops = 0;
    }
    void TearDown() override {
        qdpEndSession(session.get());
        if (server) server->stopServing();
    }

    void serve(QDPTestControlServer::Config config = serverConfig()) {
        server = std::make_unique<QDPTestControlServer>(std::move(config), GetParam());
        server->serve();
    }

    void startSession(uint32_t options, bool storedLogin = true, bool withChannel = true,
                      bool fileChannel = false, const char* password = "Wonderland-7") {
        session = makeSession(options, owner.get(), storedLogin, withChannel, fileChannel, password);
        ASSERT_TRUE(session);
        if (alsoListen) alsoListen(session->callbacks());
        ASSERT_EQ(session->start().code(), NResultOK.code());
    }

    // A session to the server, not started yet, that reports to `reporter`.
    NRef<Session> makeSession(uint32_t options, Owner* reporter, bool storedLogin = true,
                              bool withChannel = true, bool fileChannel = false,
                              const char* password = "Wonderland-7") {
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = sessionTestComputer(server->server().endpoint()->port(),
                                             GetParam() == Transport::TCP, storedLogin, password);
        args->options = options;
        NRef<Session> made(ncast<Session>(QDRemoteConnection::connectionWithSettings(args.get()).get()));
        if (!made) return nullptr;
        made->setClock(clock.get());
        QDPSessionLimits limits;
        limits.readStep = 50000;  // real microseconds: a posted event waits at most this long
        made->setLimits(limits);
        made->setChannelFactory(channelFactory(withChannel, fileChannel).get());
        QDRemoteConnection::Callbacks& lists = made->callbacks();
        reporter->listenTo(lists);
        lists.fileChannelReady.addFunction(reporter, &Owner::onFileReady);
        made->credentialRequestCallbacks().addFunction(reporter, &Owner::onCredentials);
        made->sessionChoiceCallbacks().addFunction(reporter, &Owner::onSessions);
        return made;
    }

    bool reaches(int32_t state) {
        return waitUntil([&] { return session->state() == state || session->hasFinished(); }) &&
               session->state() == state;
    }

    std::unique_ptr<QDPTestControlServer> server;
    NRef<TestClock> clock = nnew<TestClock>();
    NRef<Owner> owner = nnew<Owner>();
    NRef<Session> session;
    // More listeners, added before the session starts.
    std::function<void(QDRemoteConnection::Callbacks&)> alsoListen;
};

constexpr uint32_t kAutoReconnect = kQDConnectionOptionAutoReconnect;
constexpr int64_t kWatchdog = 31 * 1000000LL;  // beyond the 30-second reconnect watchdog

TEST_P(SessionTest, ReachesRunningThroughItsStates) {
    serve();
    startSession(kAutoReconnect);
    ASSERT_TRUE(reaches(Session::kStateRunning)) << session->state();
    EXPECT_EQ(owner->events(), (std::vector<std::string>{"init 0", "validated"}));
    EXPECT_EQ(server->loginTypes(), std::vector<int32_t>{kQDPAuthSystemLogon});
    EXPECT_TRUE(waitUntil([&] { return server->channelsOpened() == 1; }));
    EXPECT_TRUE(session->isInitialized());
}

// As a computer's side: a second connection (a file manager beside a viewer) is served beside the
// first, which keeps running without a reconnect, also once the second has ended.
TEST_P(SessionTest, ASecondConnectionIsServedBesideTheFirst) {
    serve();
    startSession(kAutoReconnect);
    ASSERT_TRUE(reaches(Session::kStateRunning)) << session->state();
    NRef<Owner> secondOwner = nnew<Owner>();
    NRef<Session> second = makeSession(kAutoReconnect | kQDConnectionOptionFileTransferOnly,
                                       secondOwner.get(), true, false, true);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->start().code(), NResultOK.code());
    EXPECT_TRUE(waitUntil([&] { return secondOwner->saw("file ready") || second->hasFinished(); }));
    EXPECT_TRUE(secondOwner->saw("file ready"));
    EXPECT_TRUE(waitUntil([&] { return server->connectionsServing() == 2; })) << server->connectionsServing();
    EXPECT_EQ(server->sessionsServed(), 2);
    qdpEndSession(second.get());
    EXPECT_EQ(session->state(), Session::kStateRunning);
    EXPECT_EQ(owner->events(), (std::vector<std::string>{"init 0", "validated"}));
    EXPECT_EQ(server->sessionsServed(), 2);
}

TEST_P(SessionTest, RunsWithoutChannelsUpToTheFirstFrame) {
    serve();
    startSession(0, true, false);
    ASSERT_TRUE(reaches(Session::kStateWaitFirstFrame));
    EXPECT_EQ(owner->events(), std::vector<std::string>{"init 0"});
    EXPECT_EQ(server->channelsOpened(), 0);
}

TEST_P(SessionTest, AsksForCredentialsWithoutTheTokenTypeAndStoresThemOnlyWhenAsked) {
    serve();
    startSession(0, false);
    ASSERT_TRUE(waitUntil([&] { return owner->saw("credentials"); }));
    NRef<NArray> offered = owner->offeredTypes();
    ASSERT_EQ(offered->count(), 2u);
    for (uint64_t i = 0; i < offered->count(); ++i)
        EXPECT_NE(ncast<NNumber>(offered->objectAtIndexNoRetain(i))->intValue(), kQDPAuthSessionToken);
    NRef<QDPClientAuthCredentials> answer = nnew<QDPClientAuthCredentials>(kQDPAuthSystemLogon);
    answer->setUsernameAndPassword(NSTR("alice"), NSTR("Wonderland-7"));
    answer->flag = false;  // the user did not ask to store them
    session->setCredentials(answer.get());
    ASSERT_TRUE(reaches(Session::kStateRunning));

    EXPECT_FALSE(qdpWithSettings(session.get(), &sessionTestNeedsStoreAuth));
    EXPECT_FALSE(qdpWithSettings(session.get(), &sessionTestKeychainGetsPassword));
}

TEST_P(SessionTest, LetsTheUserChooseTheRemoteSession) {
    QDPTestControlServer::Config config = serverConfig();
    config.sessionCount = 2;
    serve(config);
    startSession(0);
    ASSERT_TRUE(waitUntil([&] { return owner->saw("sessions"); }));
    EXPECT_EQ(owner->offeredSessions()->count(), 2u);
    NRef<NString> second = NString::stringWithUTF8String(QDPTestControlServer::sessionID(1).c_str());
    session->selectSession(second.get());
    ASSERT_TRUE(reaches(Session::kStateRunning));
    EXPECT_EQ(server->selectedSessions(), std::vector<std::string>{QDPTestControlServer::sessionID(1)});
}

TEST_P(SessionTest, RefusedLoginIsReportedThroughInitFinished) {
    QDPTestControlServer::Config config = serverConfig();
    config.refusalCode = -1;
    serve(config);
    startSession(0, true, true, false, "not it");
    ASSERT_TRUE(waitUntil([&] { return owner->saw("init -2050"); })) << owner->events().size();
    NRef<NString> message = session->remoteDesktopName();
    ASSERT_TRUE(message);
    EXPECT_EQ(std::string(message->UTF8String()), config.refusalText);
    EXPECT_FALSE(owner->saw("error -2050"));
}

TEST_P(SessionTest, FileTransferOnlySessionRunsOnceItsFileChannelStarted) {
    serve();
    startSession(kQDConnectionOptionFileTransferOnly, true, true, true);
    ASSERT_TRUE(reaches(Session::kStateRunning));
    EXPECT_EQ(owner->events(), std::vector<std::string>{"file ready"});
    EXPECT_EQ(server->channelsOpened(), 1);  // the file channel alone
}

TEST_P(SessionTest, FullReconnectAfterAnAbruptDisconnectLogsInWithTheToken) {
    serve();
    startSession(kAutoReconnect);
    ASSERT_TRUE(reaches(Session::kStateRunning));
    server->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return owner->saw("reconnected"); })) << owner->events().size();
    EXPECT_TRUE(owner->saw("reconnect null"));
    EXPECT_EQ(server->loginTypes(), (std::vector<int32_t>{kQDPAuthSystemLogon, kQDPAuthSessionToken}));
    EXPECT_EQ(session->state(), Session::kStateRunning);
    EXPECT_EQ(session->reconnectCount(), 0);
    EXPECT_FALSE(owner->saw("credentials"));
}

TEST_P(SessionTest, SessionChangeReconnectsFastWhenTheServerClosesChannels) {
    serve();
    startSession(kAutoReconnect);
    ASSERT_TRUE(reaches(Session::kStateRunning));
    server->sendServerError(NResultQDPSessionChange.code());
    ASSERT_TRUE(waitUntil([&] { return owner->saw("reconnected"); }));
    EXPECT_TRUE(owner->saw("reconnect Changing session..."));
    EXPECT_EQ(server->sessionsServed(), 1);  // the same connection
    EXPECT_TRUE(waitUntil([&] { return server->channelsOpened() == 2; }));
    EXPECT_GE(TestChannel::stops.load(), 1);
}

TEST_P(SessionTest, SessionChangeReconnectsFullyWhenTheServerCannotCloseChannels) {
    QDPTestControlServer::Config config = serverConfig();
    config.handledMessages = {kQDPControlSessionsRequest, kQDPControlSessionSelect};
    serve(config);
    startSession(kAutoReconnect);
    ASSERT_TRUE(reaches(Session::kStateRunning));
    server->sendServerError(NResultQDPSessionChange.code());
    ASSERT_TRUE(waitUntil([&] { return owner->saw("reconnected"); }));
    EXPECT_EQ(server->loginTypes(), (std::vector<int32_t>{kQDPAuthSystemLogon, kQDPAuthSessionToken}));
}

TEST_P(SessionTest, RefusedTokenFallsBackToTheStoredLogin) {
    QDPTestControlServer::Config config = serverConfig();
    config.acceptIssuedTokens = false;  // token logins fail with -2 (wrong session)
    serve(config);
    startSession(kAutoReconnect);
    ASSERT_TRUE(reaches(Session::kStateRunning));
    server->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return owner->saw("reconnected"); })) << owner->events().size();
    EXPECT_EQ(server->loginTypes(),
              (std::vector<int32_t>{kQDPAuthSystemLogon, kQDPAuthSessionToken, kQDPAuthSystemLogon}));
    EXPECT_FALSE(owner->saw("credentials"));
}

TEST_P(SessionTest, WatchdogForcesAnotherReconnectWhenNoFirstFrameComes) {
    serve();
    startSession(kAutoReconnect);
    ASSERT_TRUE(reaches(Session::kStateRunning));
    TestChannel::showsFirstFrame = false;
    server->dropConnection();
    ASSERT_TRUE(waitUntil([&] {  // reconnected, waiting for a frame
        return server->channelsOpened() == 2 && session->state() == Session::kStateWaitFirstFrame;
    }));
    EXPECT_EQ(server->loginTypes().size(), 2u);
    clock->jump(kWatchdog);
    ASSERT_TRUE(waitUntil([&] {  // forced again, with the token
        return server->channelsOpened() == 3 && session->state() == Session::kStateWaitFirstFrame;
    }));
    EXPECT_EQ(server->loginTypes().size(), 3u);
    TestChannel::showsFirstFrame = true;
    clock->jump(kWatchdog);
    ASSERT_TRUE(waitUntil([&] { return owner->saw("reconnected"); }))
        << testing::PrintToString(owner->events());
    EXPECT_EQ(server->loginTypes().back(), kQDPAuthSessionToken);
}

TEST_P(SessionTest, SessionWithoutAFirstFrameEverFailsOnDisconnect) {
    serve();
    TestChannel::showsFirstFrame = false;
    startSession(kAutoReconnect);
    ASSERT_TRUE(reaches(Session::kStateWaitFirstFrame));
    server->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return session->hasFinished(); }));
    std::vector<std::string> events = owner->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].rfind("error -", 0), 0u) << events[1];
    EXPECT_FALSE(owner->saw("reconnect null"));
}

TEST_P(SessionTest, GracefulServerCloseIsReportedOnceAsZero) {
    serve();
    startSession(kAutoReconnect);
    ASSERT_TRUE(reaches(Session::kStateRunning));
    server->sendServerError(NResultQDPServerClosed.code());
    ASSERT_TRUE(waitUntil([&] { return session->hasFinished(); }));
    EXPECT_EQ(owner->count("error 0"), 1);
    session->failCompletely(NResultFail);  // a second error only cancels
    EXPECT_EQ(owner->count("error 0"), 1);
    EXPECT_EQ(owner->events().size(), 3u);
}

TEST_P(SessionTest, IdleLimitClosesARunningSessionButNotAPausedOne) {
    serve();
    startSession(0);
    session->setIdleLimit(60 * 1000000);
    ASSERT_TRUE(reaches(Session::kStateRunning));
    session->pause();
    clock->jump(10 * 60 * 1000000LL);
    session->checkTimeLimits();
    EXPECT_FALSE(owner->saw("error -2072"));
    (void)session->resume();  // stamps the activity
    session->checkTimeLimits();
    EXPECT_FALSE(owner->saw("error -2072"));
    clock->jump(61 * 1000000LL);
    session->checkTimeLimits();
    EXPECT_TRUE(owner->saw("error -2072"));
}

TEST_P(SessionTest, CancelDuringTheConnectEndsWithoutAnError) {
    // A listener that never answers: the connect blocks until it is cancelled.
    server = std::make_unique<QDPTestControlServer>(serverConfig(), GetParam());
    startSession(kAutoReconnect);
    session->cancel();
    ASSERT_TRUE(waitUntil([&] { return session->hasFinished(); }));
    EXPECT_TRUE(owner->events().empty());
    session->cancel();  // once only
    EXPECT_TRUE(session->isCancelled());
}

// A session its owner lets go after the cancel is torn down by its thread before that thread ends:
// whoever joins the thread (the class factory's shutdown joins every registered one) waits for the
// teardown, which never runs on a thread nothing waits for while the process ends.
TEST_P(SessionTest, ASessionLetGoIsGoneOnceItsThreadIsJoined) {
    serve();
    NRef<ThreadCatcher> catcher = nnew<ThreadCatcher>();
    alsoListen = [&](QDRemoteConnection::Callbacks& lists) {
        lists.initFinished.addFunction(catcher.get(), &ThreadCatcher::onInit);
    };
    startSession(kAutoReconnect);
    ASSERT_TRUE(reaches(Session::kStateRunning)) << session->state();
    NRef<NThread> thread = catcher->thread();
    ASSERT_TRUE(thread);
    LogCapture log;
    session->cancel();
    ASSERT_TRUE(waitUntil([&] { return session->hasFinished(); }));
    session = nullptr;
    thread->join();
    bool tornDown = false;
    std::istringstream lines(log.text());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[RemoteConnQDP", 0) == 0 && line.find("] dtor.") != std::string::npos)
            tornDown = true;
    EXPECT_TRUE(tornDown) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionTest, ::testing::Values(Transport::TCP, Transport::ReliableUDP),
                         [](const ::testing::TestParamInfo<Transport>& param) {
                             return param.param == Transport::TCP ? std::string("TCP")
                                                                  : std::string("ReliableUDP");
                         });

TEST(SessionPolicy, ShouldReconnectTable) {
    struct Case {
        int32_t code;
        uint32_t options;
        int64_t reconnects;
        bool firstFrame;
        bool expected;
    };
    const uint32_t fileOnly = kAutoReconnect | kQDConnectionOptionFileTransferOnly;
    const Case cases[] = {
        {-109, kAutoReconnect, 0, true, true},
        {-103, kAutoReconnect, 19, true, true},
        {-103, kAutoReconnect, 20, true, false},
        {-103, kAutoReconnect, 0, false, false},
        {-103, 0, 0, true, false},
        {-103, fileOnly, 0, true, false},
        {-10150, kAutoReconnect, 0, true, false},
        {-10135, kAutoReconnect, 0, true, false},
        {-10133, kAutoReconnect, 0, true, false},
        {-10132, kAutoReconnect, 0, true, false},
        {-10131, kAutoReconnect, 0, true, false},
        {-10120, kAutoReconnect, 0, true, false},
        {-10119, kAutoReconnect, 0, true, false},
        {-10109, kAutoReconnect, 0, true, false},
        {-10134, kAutoReconnect, 0, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Session::reconnectAllowed(NResult(c.code), c.options, c.reconnects, 20, c.firstFrame),
                  c.expected)
            << c.code << " options " << c.options << " reconnects " << c.reconnects << " frame "
            << c.firstFrame;
}

}  // namespace
