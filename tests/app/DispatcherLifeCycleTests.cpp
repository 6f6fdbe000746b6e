// The Dispatcher's life cycle over a real server list on a plistlib-written store, the secrets of the
// application settings, and the local HTTP API started, restarted and stopped from the settings,
// checked with a client on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/DispatcherTestSupport.h"
#include "app/QDStorageDialog.h"
#include "foundation/containers/NNumber.h"
#include "foundation/thread/NNotificationCenter.h"
#include "foundation/thread/NThread.h"
#include "net/NProxyInfo.h"
#include "net/NProxySettings.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"
#include "servers/ServerListTestSupport.h"
#include "support/LogCapture.h"
#include "support/QtTestSupport.h"

namespace dispatchertest {
namespace {

const char* const kSettingsKeys[] = {"webapi.isEnabled",    "webapi.address",
                                     "webapi.port",         "webapi.isAuthEnabled",
                                     "webapi.authUsername", "webapi.authPassword",
                                     "proxyType",           "proxyHost",
                                     "proxyPort",           "proxyUsername",
                                     "proxyPassword",       "gsURL",
                                     "syncMethod",          "doNotShowStorageImportDialog"};

// A port on 127.0.0.1 nobody listens on right now.
int32_t freePort() {
    NRef<NSocket> probe = NSocket::tcpSocketBoundToEndpoint(
        NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 0).get());
    if (!probe) return 0;
    int32_t port = probe->localEndpoint()->port();
    probe->close();
    return port;
}

// The status line of a GET / on the port ("refused" when nothing listens), asked from a thread of its
// own while the GUI thread's event loop runs: the API answers its requests on the GUI thread.
std::string askStatusOf(int32_t port, const std::string& authorization);
std::string statusOf(int32_t port, const std::string& authorization = "") {
    std::string answer;
    std::atomic<bool> done{false};
    std::thread client([&] {
        answer = askStatusOf(port, authorization);
        done = true;
    });
    (void)pumpUntil([&] { return done.load(); }, 60.0);
    client.join();
    return answer;
}
std::string askStatusOf(int32_t port, const std::string& authorization) {
    NRef<NSocket> socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    NRef<NSocketEndpoint> where = NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), port);
    if (socket->connect(where.get(), 20.0) != NResultOK) return "refused";
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!authorization.empty()) request += "Authorization: Basic " + authorization + "\r\n";
    request += "\r\n";
    uint64_t written = 0;
    (void)socket->write(request.data(), request.size(), &written);
    std::string answer;
    char buffer[1024];
    while (answer.find("\r\n") == std::string::npos) {
        if (socket->waitReadable(20.0) != NResultOK) break;
        uint64_t n = 0;
        NResult read = socket->read(buffer, sizeof buffer, &n);
        if (read == NResultSocketEmpty) continue;
        if (read != NResultOK) break;
        answer.append(buffer, n);
    }
    socket->close();
    return answer.substr(0, answer.find("\r\n"));
}

class NotificationCounter : public NObject {
public:
    int count = 0;
    bool onMainThread = true;
    void received(NRef<NNotification>) {
        ++count;
        onMainThread = onMainThread && NThread::isMainThread();
    }
};

class DispatcherLifeCycleTest : public DispatcherFixture {
protected:
    void SetUp() override {
        DispatcherFixture::SetUp();
        if (HasFatalFailure()) return;
        for (const char* key : kSettingsKeys) saved_.push_back(appSettings_->objectForKey(str(key).get()));
        for (const char* key : kSettingsKeys) appSettings_->removeObjectForKey(str(key).get());
        dispatcher_->setAppKeychain(keychain_.get());
        QDDispatcher::Hooks hooks;
        hooks.showAlert = [this](NString* title, NString* body, NString*, NString*) {
            alerts_.push_back(text(title) + ": " + text(body));
            return 1;
        };
        hooks.activateMainWindow = [] {};
        hooks.setGlobalInputLock = [](bool) {};
        hooks.masterPasswordPending = [this] { return passwordPending_; };
        hooks.showMasterPasswordRequester = [this] { ++requesterShown_; };
        dispatcher_->setHooks(hooks);
    }
    void TearDown() override {
        if (dispatcher_) {
            appSettings_->setBoolForKey(false, NSTR("webapi.isEnabled"));
            appSettings_->setObjectForKey(NSTR("127.0.0.1"), NSTR("webapi.address"));
            dispatcher_->startWebAPI();
        }
        for (size_t i = 0; i < saved_.size(); ++i)
            appSettings_->setObjectForKey(saved_[i].get(), str(kSettingsKeys[i]).get());
        NProxySettings::setCurrentSettings(nullptr);
        DispatcherFixture::TearDown();
    }

    void setAPI(bool enabled, const char* address, int32_t port, bool auth, const char* user) {
        appSettings_->setBoolForKey(enabled, NSTR("webapi.isEnabled"));
        appSettings_->setObjectForKey(str(address).get(), NSTR("webapi.address"));
        appSettings_->setLongLongForKey(port, NSTR("webapi.port"));
        appSettings_->setBoolForKey(auth, NSTR("webapi.isAuthEnabled"));
        appSettings_->setObjectForKey(user ? str(user).get() : nullptr, NSTR("webapi.authUsername"));
    }
    // The settings, then the Dispatcher's start from them (what the settings editor's OK does).
    void applyAPI(bool enabled, const char* address, int32_t port, bool auth = false,
                  const char* user = nullptr) {
        setAPI(enabled, address, port, auth, user);
        dispatcher_->startWebAPI();
    }
    // A port another listener already holds on 127.0.0.1.
    NRef<NSocket> takenPort() {
        NRef<NSocket> blocker = NSocket::tcpSocketBoundToEndpoint(
            NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 0).get());
        if (blocker && blocker->listen(4) != NResultOK) blocker = nullptr;
        return blocker;
    }
    void setAPIPassword(const char* password) {
        NRef<NString> account = str("appsettings.webapi.authPassword");
        if (password) {
            ASSERT_EQ(keychain_.get()->setDataForAccount(
                          NData::dataWithBytes(password, strlen(password)).get(), account.get()),
                      NResultOK);
        } else {
            (void)keychain_.get()->removeItemForAccount(account.get());
        }
    }

    std::vector<NRef<NObject>> saved_;
    bool passwordPending_ = false;
    int requesterShown_ = 0;
};

// ---- the local HTTP API ----

// What `statusOf` answers.
const char kServed[] = "HTTP/1.1 200 OK";
const char kUnauthorized[] = "HTTP/1.1 401 Unauthorized";
const char kRefused[] = "refused";

TEST_F(DispatcherLifeCycleTest, WebAPIListensOnlyWhenItIsSafe) {
    struct Case {
        const char* name;
        const char* address;
        bool auth;
        const char* user;
        const char* password;
        bool pending;
        bool listens;
    };
    const Case cases[] = {
        {"loopback without auth", "127.0.0.1", false, nullptr, nullptr, false, true},
        {"auth with user and password", "127.0.0.1", true, "api", "pw", false, true},
        {"auth without password", "127.0.0.1", true, "api", nullptr, false, false},
        {"auth without user", "127.0.0.1", true, nullptr, "pw", false, false},
        {"every address without auth", "0.0.0.0", false, nullptr, nullptr, false, false},
        {"master password still to enter", "127.0.0.1", false, nullptr, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t port = freePort();
        ASSERT_GT(port, 0);
        setAPIPassword(c.password);
        passwordPending_ = c.pending;
        applyAPI(true, c.address, port, c.auth, c.user);
        EXPECT_EQ(dispatcher_->webAPI() != nullptr, c.listens);
        EXPECT_EQ(statusOf(port), !c.listens ? kRefused : c.auth ? kUnauthorized : kServed);
        if (c.listens && c.auth) {
            EXPECT_EQ(statusOf(port, "YXBpOnB3"), kServed);  // api:pw
        }
        applyAPI(false, "127.0.0.1", port);
        EXPECT_FALSE(dispatcher_->webAPI());
        EXPECT_EQ(statusOf(port), kRefused);
    }
}

TEST_F(DispatcherLifeCycleTest, WebAPIWaitingForTheMasterPasswordStartsWithTheDispatcher) {
    const int32_t port = freePort();
    passwordPending_ = true;
    applyAPI(true, "127.0.0.1", port);
    EXPECT_EQ(statusOf(port), kRefused);
    passwordPending_ = false;
    QDDispatcher::Hooks hooks;
    hooks.activateMainWindow = [] {};
    hooks.initializeMainWindow = [] {};
    hooks.masterPasswordPending = [] { return false; };
    dispatcher_->setHooks(hooks);
    dispatcher_->start();
    EXPECT_EQ(statusOf(port), kServed);
}

TEST_F(DispatcherLifeCycleTest, WebAPIRestartsOnANewPortWithTheSameObject) {
    const int32_t first = freePort();
    applyAPI(true, "127.0.0.1", first);
    NRef<WDispatcher> api = dispatcher_->webAPI();
    ASSERT_TRUE(api);
    EXPECT_EQ(statusOf(first), kServed);
    const int32_t second = freePort();
    applyAPI(true, "127.0.0.1", second);
    EXPECT_EQ(dispatcher_->webAPI().get(), api.get());
    EXPECT_EQ(statusOf(first), kRefused);
    EXPECT_EQ(statusOf(second), kServed);
    // A name instead of a numeric address leaves the running API alone.
    applyAPI(true, "localhost", second);
    EXPECT_EQ(dispatcher_->webAPI().get(), api.get());
    EXPECT_EQ(statusOf(second), kServed);
}

TEST_F(DispatcherLifeCycleTest, WebAPIOnATakenPortFailsOnTheGUIThreadAndCanStartLater) {
    NRef<NSocket> blocker = takenPort();
    ASSERT_TRUE(blocker);
    const int32_t port = blocker->localEndpoint()->port();
    NRef<NotificationCounter> counter = nnew<NotificationCounter>();
    NNotificationCenter::defaultCenter()->addObserver(counter.get(), &NotificationCounter::received,
                                                      NSTR("QDAppSettingsChanged"), nullptr);
    applyAPI(true, "127.0.0.1", port);
    EXPECT_TRUE(pumpUntil([&] { return !dispatcher_->webAPI(); })) << "the failure drops the object";
    EXPECT_TRUE(pumpUntil([&] { return counter->count == 1; }));
    EXPECT_TRUE(counter->onMainThread);
    EXPECT_TRUE(appSettings_->boolForKey(NSTR("webapi.isEnabled"))) << "the setting stays";
    NNotificationCenter::defaultCenter()->removeObserver(counter.get(), nullptr, nullptr);
    blocker->close();
    dispatcher_->startWebAPI();
    EXPECT_TRUE(dispatcher_->webAPI());
    EXPECT_EQ(statusOf(port), kServed);
}

TEST_F(DispatcherLifeCycleTest, LateFailureOfAReplacedAPIChangesNothing) {
    NRef<NSocket> blocker = takenPort();
    ASSERT_TRUE(blocker);
    applyAPI(true, "127.0.0.1", blocker->localEndpoint()->port());  // its failure is on its way
    applyAPI(false, "127.0.0.1", blocker->localEndpoint()->port());
    const int32_t port = freePort();
    applyAPI(true, "127.0.0.1", port);
    NRef<WDispatcher> running = dispatcher_->webAPI();
    ASSERT_TRUE(running);
    // Everything posted so far has run once a call posted now has run.
    bool ran = false;
    NRef<NObject> anchor = nnew<NObject>();
    NRunLoop::performOnMainThread(NSelectorWithTarget::initWithFunctionAndArguments(
                                      anchor.get(), +[](NObject*, bool* flag) { *flag = true; }, &ran)
                                      .get(),
                                  false);
    ASSERT_TRUE(pumpUntil([&] { return ran; }));
    EXPECT_EQ(dispatcher_->webAPI().get(), running.get());
    EXPECT_EQ(statusOf(port), kServed);
    blocker->close();
}

// ---- secrets of the application settings ----

TEST_F(DispatcherLifeCycleTest, ClearSecretsMoveIntoTheKeychainOnce) {
    TempFolder folder("appsettings");
    const std::string path = folder.path() + "/appsettings.plist";
    std::string output;
    ASSERT_EQ(runTool({"python3", "-c",
                       "import plistlib,sys\n"
                       "plistlib.dump({'proxyPassword': 'proxy-secret', 'webapi.authPassword': 'api-secret',"
                       " 'proxyHost': 'proxy.example'}, open(sys.argv[1], 'wb'), fmt=plistlib.FMT_BINARY)",
                       path},
                      &output),
              0)
        << output;
    // A settings object of its own over the fixture file (the shared one stays where it is).
    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    ASSERT_EQ(settings->loadFromPath(str(path).get()), NResultOK);
    dispatcher_->migrateSettingsSecrets(settings.get());
    EXPECT_EQ(text(dispatcher_->settingsSecret(NSTR("proxyPassword")).get()), "proxy-secret");
    EXPECT_EQ(text(dispatcher_->settingsSecret(NSTR("webapi.authPassword")).get()), "api-secret");
    const char* readBack =
        "import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\nprint(sorted(d.keys()))";
    ASSERT_EQ(runTool({"python3", "-c", readBack, path}, &output), 0) << output;
    EXPECT_EQ(output, "['proxyHost']\n");
    // Once: a second run finds nothing to move and leaves the keychain's values.
    dispatcher_->migrateSettingsSecrets(settings.get());
    EXPECT_EQ(text(dispatcher_->settingsSecret(NSTR("proxyPassword")).get()), "proxy-secret");
}

// ---- initialize, start, terminate ----

class DispatcherRunTest : public DispatcherLifeCycleTest {
protected:
    void SetUp() override {
        DispatcherLifeCycleTest::SetUp();
        if (HasFatalFailure()) return;
        runner_ = nnew<QDDispatcher>();
        runner_->setClassFactory(factory_.get());
        runner_->setAppKeychain(keychain_.get());
        QDDispatcher::Hooks hooks;
        hooks.showAlert = [this](NString* title, NString* body, NString*, NString*) {
            alerts_.push_back(text(title) + ": " + text(body));
            return 1;
        };
        hooks.activateMainWindow = [] {};
        hooks.initializeMainWindow = [this] { ++mainWindowsMade_; };
        hooks.setGlobalInputLock = [](bool) {};
        hooks.masterPasswordPending = [] { return false; };
        hooks.appSettingsFolder = [this] { return str(root_.path()); };
        hooks.lifeCycleStep = [this](const char* name) { steps_.push_back(name); };
        runner_->setHooks(hooks);
        list_ = nnew<QDServerList>();
        QDServerList::Services services;
        services.keychain = NRef<NKeychain>(keychain_.get());
        services.deviceUID = str("dev-1");
        services.deviceUIDSoftware = str("dev-1");
        runner_->setSharedServerList(list_.get(), &services);
    }
    void TearDown() override {
        if (runner_ && runner_->sharedServerList()) runner_->terminate();
        runner_ = nullptr;
        DispatcherLifeCycleTest::TearDown();
    }

    NRef<QDDispatcher> runner_;
    NRef<QDServerList> list_;
    std::vector<std::string> steps_;
    int mainWindowsMade_ = 0;
};

// Start-up's deferral: the gateway session and the scanners wait for `startDeferredServices` (the
// first window), the scanners also for `start`; the work before the first session runs once.
TEST_F(DispatcherRunTest, DeferredNetworkServicesWaitForTheFirstWindowAndTheStart) {
    // The scanners' start shows in the log; the network itself stays quiet.
    setenv("QUENDAL_NO_DISCOVERY", "1", 1);
    struct Case {
        bool windowBeforeStart;  // a master-password requester is the first window
    };
    for (const Case& c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.windowBeforeStart);
        NRef<QDDispatcher> runner = nnew<QDDispatcher>();
        runner->setClassFactory(factory_.get());
        runner->setAppKeychain(keychain_.get());
        QDDispatcher::Hooks hooks;
        hooks.showAlert = [](NString*, NString*, NString*, NString*) { return 1; };
        hooks.activateMainWindow = [] {};
        hooks.initializeMainWindow = [] {};
        hooks.setGlobalInputLock = [](bool) {};
        hooks.masterPasswordPending = [] { return false; };
        hooks.appSettingsFolder = [this] { return str(root_.path()); };
        runner->setHooks(hooks);
        NRef<QDServerList> list = nnew<QDServerList>();
        QDServerList::Services services;
        services.keychain = NRef<NKeychain>(keychain_.get());
        runner->setSharedServerList(list.get(), &services);
        runner->setDefersNetworkServices(true);
        int prepared = 0;
        runner->setBeforeFirstSession([&] { ++prepared; });

        LogCapture log;
        const std::string scanners = "network discovery is turned off.";
        runner->initialize();
        EXPECT_TRUE(list->isStarted());  // the stored computers are there
        EXPECT_FALSE(list->isCloudStarted());
        ASSERT_TRUE(list->unifiedScanner());
        if (c.windowBeforeStart) {
            runner->startDeferredServices();
            EXPECT_TRUE(list->isCloudStarted());
            EXPECT_FALSE(log.mentions(scanners));  // not before `start`
            runner->start();
        } else {
            runner->start();
            EXPECT_FALSE(list->isCloudStarted());
            EXPECT_FALSE(log.mentions(scanners));
            runner->startDeferredServices();
            EXPECT_TRUE(list->isCloudStarted());
        }
        EXPECT_EQ(log.count(scanners), 1);
        EXPECT_TRUE(runner->deferredServicesStarted());
        runner->startDeferredServices();
        EXPECT_EQ(log.count(scanners), 1);  // once

        EXPECT_EQ(prepared, 0);
        EXPECT_TRUE(runner->processURL(str("quendal://stored?byName=alpha").get()));
        EXPECT_EQ(prepared, 1);
        runner->connectToServer(str(kDeltaUid).get());
        EXPECT_EQ(runner->connections()->count(), 2u);
        EXPECT_EQ(prepared, 1);
        runner->terminate();
    }
}

// A session to a cloud computer reaches it through the gateway session: establishing one starts the
// gateway session that the start holds back for the first window (the scanners keep waiting); a direct
// computer's session leaves it waiting.
TEST_F(DispatcherRunTest, ACloudComputersSessionStartsTheHeldBackGatewaySession) {
    setenv("QUENDAL_NO_DISCOVERY", "1", 1);
    struct Case {
        const char* link;
        bool startsGateway;
    };
    for (const Case& c :
         {Case{"vnc://127.0.0.1:5999", false}, Case{"tarn://office-7.machines.quendal-cloud.net", true}}) {
        SCOPED_TRACE(c.link);
        NRef<QDDispatcher> runner = nnew<QDDispatcher>();
        runner->setClassFactory(factory_.get());
        runner->setAppKeychain(keychain_.get());
        QDDispatcher::Hooks hooks;
        hooks.showAlert = [](NString*, NString*, NString*, NString*) { return 1; };
        hooks.activateMainWindow = [] {};
        hooks.initializeMainWindow = [] {};
        hooks.setGlobalInputLock = [](bool) {};
        hooks.masterPasswordPending = [] { return false; };
        hooks.appSettingsFolder = [this] { return str(root_.path()); };
        runner->setHooks(hooks);
        NRef<QDServerList> list = nnew<QDServerList>();
        QDServerList::Services services;
        services.keychain = NRef<NKeychain>(keychain_.get());
        runner->setSharedServerList(list.get(), &services);
        runner->setDefersNetworkServices(true);

        LogCapture log;
        runner->initialize();
        runner->start();
        ASSERT_FALSE(list->isCloudStarted());
        EXPECT_TRUE(runner->processURL(str(c.link).get()));
        EXPECT_EQ(runner->connections()->count(), 1u);
        EXPECT_EQ(list->isCloudStarted(), c.startsGateway);
        EXPECT_FALSE(runner->deferredServicesStarted());
        EXPECT_FALSE(log.mentions("network discovery is turned off."));  // the scanners still wait
        runner->terminate();
    }
}

TEST_F(DispatcherRunTest, InitializeStartAndTerminateRunInOrder) {
    runner_->initialize();
    EXPECT_EQ(steps_, (std::vector<std::string>{"proxy", "gateway", "server list", "observers", "web api",
                                                "arguments"}));
    ASSERT_TRUE(runner_->serverList()) << "the look-ups read the program's store";
    EXPECT_EQ(runner_->serverList()->servers()->count(), 4u);
    EXPECT_FALSE(runner_->isStarted());
    steps_.clear();
    runner_->start();
    EXPECT_EQ(steps_, (std::vector<std::string>{"main window", "scanners", "keyboard", "arguments",
                                                "startup dialogs"}));
    EXPECT_EQ(mainWindowsMade_, 1);
    EXPECT_TRUE(runner_->isStarted());
    EXPECT_FALSE(runner_->isStartupHeld());

    // A "stored" link now finds the stored computer.
    EXPECT_TRUE(runner_->processURL(str("quendal://stored?byName=alpha").get()));
    EXPECT_EQ(runner_->connections()->count(), 1u);
    runner_->connectToServer(str(kDeltaUid).get());
    ASSERT_EQ(runner_->connections()->count(), 2u);
    // The first session has a viewer whose window close drops it; the second is still connecting.
    QDConnection* first = ncast<QDConnection>(runner_->connections()->objectAtIndexNoRetain(0));
    runner_->connectionDidFinishInitialization(first->serverConnection().get());
    NRef<FakeViewer> viewer(ncast<FakeViewer>(first->viewer().get()));
    ASSERT_TRUE(viewer);
    FakeViewer::onClose() = [this](FakeViewer* v) { runner_->viewerWindowDidClose(v->session, nullptr); };

    steps_.clear();
    runner_->terminate();
    EXPECT_EQ(steps_, (std::vector<std::string>{"web api", "multiviewers", "connections", "observers",
                                                "updater", "server list"}));
    EXPECT_EQ(viewer->closed, 1);
    EXPECT_EQ(runner_->connections()->count(), 0u);
    EXPECT_FALSE(runner_->sharedServerList());
    EXPECT_TRUE(runner_->isTerminating());
}

// A start with a link leaves the main window to be made later, once: the rest of the start (the
// queued requests among it) runs as before.
TEST_F(DispatcherRunTest, AStartWithALinkMakesTheMainWindowLater) {
    runner_->initialize();
    runner_->queueArguments(NArray::arrayWithObject(str("quendal://stored?byName=alpha").get()).get());
    ASSERT_TRUE(runner_->hasQueuedRequest());
    runner_->setDefersMainWindow(true);
    steps_.clear();
    runner_->start();
    EXPECT_EQ(mainWindowsMade_, 0);
    EXPECT_EQ(steps_, (std::vector<std::string>{"main window", "scanners", "keyboard", "arguments",
                                                "startup dialogs"}));
    EXPECT_EQ(runner_->connections()->count(), 1u);  // the link was opened
    runner_->setDefersMainWindow(false);
    runner_->initializeMainWindow();
    runner_->initializeMainWindow();
    EXPECT_EQ(mainWindowsMade_, 1);
}

TEST_F(DispatcherRunTest, SavesReachTheProgramsServerList) {
    runner_->initialize();
    runner_->start();
    runner_->connectToServer(str(kAlphaUid).get());
    ASSERT_EQ(runner_->connections()->count(), 1u);
    QDConnection* session = ncast<QDConnection>(runner_->connections()->objectAtIndexNoRetain(0));
    FakeServerConnection* fakeSession = ncast<FakeServerConnection>(session->serverConnection().get());
    fakeSession->becomeConnected();
    fakeSession->settings()->setName(str("Alpha at work").get());
    runner_->dropConnection(session, nullptr);
    NRef<QDCommonSettings> listed = list_->serverWithUid(str(kAlphaUid).get());
    ASSERT_TRUE(listed);
    RFBServerSettings* listedSettings = ncast<RFBServerSettings>(listed.get());
    ASSERT_TRUE(listedSettings);
    EXPECT_EQ(text(listedSettings->name().get()), "Alpha at work");
}

TEST_F(DispatcherRunTest, ProxyFromTheSettings) {
    struct Case {
        int32_t type;
        const char* host;
        const char* user;
        const char* password;
        const char* kind;  // null: direct connections
    };
    const Case cases[] = {
        {0, "proxy.example", "u", "p", nullptr},
        {2, "socks.example", nullptr, nullptr, "socks"},
        {3, "https.example", "u", "p", "https"},
        {7, "proxy.example", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        appSettings_->setIntForKey(c.type, NSTR("proxyType"));
        appSettings_->setObjectForKey(str(c.host).get(), NSTR("proxyHost"));
        appSettings_->setIntForKey(3128, NSTR("proxyPort"));
        appSettings_->setObjectForKey(c.user ? str(c.user).get() : nullptr, NSTR("proxyUsername"));
        NRef<NString> account = str("appsettings.proxyPassword");
        if (c.password) {
            ASSERT_EQ(keychain_.get()->setDataForAccount(
                          NData::dataWithBytes(c.password, strlen(c.password)).get(), account.get()),
                      NResultOK);
        } else {
            (void)keychain_.get()->removeItemForAccount(account.get());
        }
        runner_->initialize();
        NRef<NProxySettings> proxy = NProxySettings::currentSettings();
        if (!c.kind) {
            EXPECT_FALSE(proxy);
        } else {
            ASSERT_TRUE(proxy);
            NRef<NProxyInfo> info = proxy->proxyForScheme(NSTR("https"));
            ASSERT_TRUE(info);
            EXPECT_EQ(text(info->type().get()), c.kind);
            EXPECT_EQ(text(info->host().get()), c.host);
            EXPECT_EQ(text(info->user().get()), c.user ? c.user : "<null>");
            EXPECT_EQ(text(info->password().get()), c.password ? c.password : "<null>");
        }
        runner_->terminate();
        list_ = nnew<QDServerList>();
        QDServerList::Services services;
        services.keychain = NRef<NKeychain>(keychain_.get());
        services.deviceUID = str("dev-1");
        services.deviceUIDSoftware = str("dev-1");
        runner_->setSharedServerList(list_.get(), &services);
    }
}

TEST_F(DispatcherRunTest, GatewayAddressMustBeHTTPSOrLoopback) {
    struct Case {
        const char* value;  // null: absent
        bool kept;
    };
    const Case cases[] = {
        {"https://gs.example.com/gs", true},
        {"http://127.0.0.1:8080/gs", true},
        {"http://gs.example.com/gs", false},
        {"::not a url", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        appSettings_->setObjectForKey(c.value ? str(c.value).get() : nullptr, NSTR("gsURL"));
        runner_->initialize();
        const std::string now = text(appSettings_->stringForKey(NSTR("gsURL")).get());
        EXPECT_EQ(now, c.kept ? std::string(c.value) : text(kQDServerListDefaultGSURL));
        runner_->terminate();
        list_ = nnew<QDServerList>();
        QDServerList::Services services;
        services.keychain = NRef<NKeychain>(keychain_.get());
        services.deviceUID = str("dev-1");
        services.deviceUIDSoftware = str("dev-1");
        runner_->setSharedServerList(list_.get(), &services);
    }
}

TEST_F(DispatcherRunTest, StartupIsHeldWhileTheMasterPasswordIsToBeEntered) {
    bool pending = true;
    QDDispatcher::Hooks hooks;
    hooks.masterPasswordPending = [&] { return pending; };
    hooks.showMasterPasswordRequester = [this] { ++requesterShown_; };
    hooks.initializeMainWindow = [] {};
    hooks.activateMainWindow = [] {};
    hooks.appSettingsFolder = [this] { return str(root_.path()); };
    runner_->setHooks(hooks);
    runner_->initialize();
    EXPECT_TRUE(runner_->isStartupHeld());
    EXPECT_TRUE(runner_->isStartupHeld());
    EXPECT_EQ(requesterShown_, 2);
    pending = false;
    runner_->start();
    pending = true;
    EXPECT_FALSE(runner_->isStartupHeld()) << "once started nothing is held";
}

TEST_F(DispatcherRunTest, StorageImportIsOfferedOnceAfterStartAndLoad) {
    int offers = 0;
    QDDispatcher::Hooks hooks;
    hooks.masterPasswordPending = [] { return false; };
    hooks.initializeMainWindow = [] {};
    hooks.activateMainWindow = [] {};
    hooks.appSettingsFolder = [this] { return str(root_.path()); };
    hooks.showStorageImportOffer = [&] { return ++offers > 0; };
    runner_->setHooks(hooks);
    runner_->initialize();
    runner_->serverListDidLoad();
    EXPECT_EQ(offers, 0) << "not before the start-up dialogs ended";
    runner_->start();
    EXPECT_EQ(offers, 1);
    runner_->serverListDidLoad();
    runner_->startupDialogsFinished();
    EXPECT_EQ(offers, 1);
}

TEST_F(DispatcherRunTest, WithoutAHookTheSharedOfferControllerDecides) {
    NRef<QDStorageDialogController> offer = QDStorageDialogController::shared();
    ASSERT_TRUE(offer);
    bool holdsData = false;
    int asked = 0;
    int shown = 0;
    QDStorageDialogController::Environment environment;
    environment.appSettings = nnew<NAppSettingsGeneric>();
    environment.legacyStorageNeedsImport = [&] {
        ++asked;
        return holdsData;
    };
    environment.showWindow = [&](QDStorageDialogController*) { ++shown; };
    offer->setEnvironment(environment);
    QDDispatcher::Hooks hooks;
    hooks.masterPasswordPending = [] { return false; };
    hooks.initializeMainWindow = [] {};
    hooks.activateMainWindow = [] {};
    hooks.appSettingsFolder = [this] { return str(root_.path()); };
    runner_->setHooks(hooks);
    runner_->initialize();
    runner_->start();
    runner_->serverListDidLoad();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shown, 0) << "the legacy storage holds nothing: asked again at the next load";
    holdsData = true;
    runner_->serverListDidLoad();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(shown, 1);
    runner_->serverListDidLoad();
    runner_->startupDialogsFinished();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(shown, 1);
    offer->setEnvironment(QDStorageDialogController::Environment());
}

TEST(DispatcherHubTitles, KnownPathsOnly) {
    EXPECT_EQ(text(QDDispatcher::hubPageTitle(NSTR("reports/overview")).get()), "Overview");
    EXPECT_EQ(text(QDDispatcher::hubPageTitle(NSTR("manage/actions")).get()), "Actions");
    EXPECT_EQ(text(QDDispatcher::hubPageTitle(NSTR("manage/launcher")).get()), "Launch");
    EXPECT_EQ(text(QDDispatcher::hubPageTitle(NSTR("manage/launcher/")).get()), "manage/launcher/");
}

}  // namespace
}  // namespace dispatchertest
