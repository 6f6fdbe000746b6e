// The server connection on a scripted session made through a private class factory: the option word
// and init arguments of `establish`, the states the session's events lead to (fired from another
// thread, as sessions do), what still acts after `drop`, SSH tunnel events still under way when the
// connection is destroyed, the input gates, keyboard profiles, the shortcut relay, the live settings,
// the desktop-size answers, the cursor hand-over to the viewer and the file-transfer controller.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServerConnectionTestDelegate.h"
#include "app/QDQApplication.h"
#include "app/QDServerConnection.h"
#include "clipboard/QDClipboard.h"
#include "connection/MQDAppleGestures.h"
#include "connection/MQDClipboardOperations.h"
#include "connection/MQDDesktopSize.h"
#include "connection/MQDPlaybackControl.h"
#include "connection/MQDScreenLocking.h"
#include "connection/QDConnectionOptions.h"
#include "connection/QDConnectorSSHImpl.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/thread/NNotificationCenter.h"
#include "foundation/thread/NRunLoop.h"
#include "keyboard/QDKeyMapper.h"
#include "keyboard/QDShortcutMapping.h"
#include "qdp/MQDTabletEvents.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "servers/QDServerStorage.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDPSettings.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "support/LogCapture.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

std::string textOf(NString* s) {
    return s ? s->UTF8String() : "<null>";
}

NRef<NString> ns(const char* s) {
    return NString::stringWithUTF8String(s);
}

// A session that records what it is asked to do.
class ScriptedSession final : public QDRemoteConnection,
                              public MQDAppleGestures,
                              public MQDTabletEvents,
                              public MQDDesktopSize,
                              public MQDScreenLocking,
                              public MQDClipboardOperations,
                              public MQDPlaybackControl {
    N_OBJECT(ScriptedSession)
public:
    static NObject* create() { return new ScriptedSession(); }
    static std::vector<NRef<ScriptedSession>>& all() {
        static std::vector<NRef<ScriptedSession>> list;
        return list;
    }
    static bool& acceptsNothing() {
        static bool flag = false;
        return flag;
    }
    void* cast(const char* token) override {
        N_CAST_AS(ScriptedSession)
        if (void* p = QDRemoteConnection::cast(token)) return p;
        N_CAST_AS(MQDAppleGestures)
        N_CAST_AS(MQDTabletEvents)
        N_CAST_AS(MQDDesktopSize)
        N_CAST_AS(MQDScreenLocking)
        N_CAST_AS(MQDClipboardOperations)
        N_CAST_AS(MQDPlaybackControl)
        return nullptr;
    }

    bool acceptsSettings(RFBServerSettings*) override { return !acceptsNothing(); }
    NResult initWithArgs(QDRemoteConnectionInitArgs* args) override {
        args_ = NRef<QDRemoteConnectionInitArgs>(args);
        all().push_back(NRef<ScriptedSession>(this));
        return QDRemoteConnection::initWithArgs(args);
    }
    NResult start() override {
        record("start");
        return NResultOK;
    }
    void cancel() override {
        record("cancel");
        cancelled = true;
        NLockGuard guard(lock());
        removeAllObservers();
    }
    bool isCancelled() override { return cancelled; }
    void continueWithInit() override { record("continue"); }
    void pause() override {}
    NResult resume() override { return NResultOK; }
    NResult sendKeyCode(uint32_t, bool, uint16_t, uint16_t) override { return NResultOK; }
    NResult sendXKeysym(uint32_t keysym, int32_t, QDKeysymAction action) override {
        record("key " + std::to_string(keysym) + (action.down ? " down" : " up"));
        return NResultOK;
    }
    NResult sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool) override {
        record("pointer " + std::to_string(buttons) + " " + std::to_string(x) + "," + std::to_string(y));
        return NResultOK;
    }
    NResult sendScrollEvent(int32_t x, int32_t y, float, float, bool) override {
        record("scroll " + std::to_string(x) + "," + std::to_string(y));
        return NResultOK;
    }
    NResult sendString(NString* text, NString*, uint32_t) override {
        record("string " + textOf(text));
        return NResultOK;
    }
    NResult applyLiveSettings(RFBServerSettings*) override {
        record("apply");
        return NResultOK;
    }
    NRef<RFBServerSettings> serverSettings() override { return liveSettings ? liveSettings : settings(); }
    NRef<NString> remoteDesktopName() override { return ns("remote desk"); }
    bool isInputBlocked() override { return blocked; }
    bool sendsKeysEncrypted() override { return false; }
    bool supportsGestures() override { return gestures; }
    bool isInputReady() override { return true; }
    NResult changeKeyModifierState(NString* name, bool down) override {
        record(std::string("modifier ") + textOf(name) + (down ? " down" : " up"));
        return NResultOK;
    }
    NResult setPressedKeyModifiers(NArray* names) override {
        std::string line = "pressed";
        for (uint64_t i = 0; names && i < names->count(); ++i)
            line += " " + textOf(ncast<NString>(names->objectAtIndexNoRetain(i)));
        record(line);
        return NResultOK;
    }
    NRef<NArray> pressedKeyModifiers() override { return pressed ? pressed : NArray::array(); }
    NResult changeCapsLockState(QDCapsLockChange change) override {
        record(std::string("caps ") + (change.down ? "1" : "0") + (change.active ? "1" : "0"));
        return NResultOK;
    }
    void releaseAllModifiers() override { record("release all"); }
    // What the session's own thread does when the server sends a cursor shape and moves the pointer.
    void reportCursor(NObject* image, int32_t hotX, int32_t hotY, double scale, NPoint position) {
        NLockGuard guard(lock());
        pointer_ = position;
        reportCursorImage(image, hotX, hotY, scale);
    }

    // MQDAppleGestures
    bool gesturesSupported() override { return gestures; }
    NResult sendGestureStart(uint32_t, uint16_t, uint16_t) override { return gestureStatus; }
    NResult sendGestureLookup(uint16_t, uint16_t) override { return gestureStatus; }
    NResult sendGestureMagnify(double, uint16_t, uint16_t) override { return gestureStatus; }
    NResult sendGesturePageSwipe(uint32_t, uint32_t, const std::array<float, 6>&, uint32_t, uint32_t,
                                 uint16_t, uint16_t) override {
        return gestureStatus;
    }
    NResult sendGestureRotation(double, uint16_t, uint16_t) override { return gestureStatus; }
    NResult sendGestureScroll(float, float, const std::array<uint32_t, 4>&, uint16_t, uint16_t) override {
        return gestureStatus;
    }
    NResult sendGestureEvent(uint16_t, uint16_t, uint16_t, const std::array<uint32_t, 10>&, uint16_t,
                             uint16_t) override {
        return gestureStatus;
    }
    NResult sendGestureSmartMagnify(uint16_t, uint16_t) override { return gestureStatus; }
    NResult sendGestureEnd(uint32_t, uint16_t, uint16_t) override { return gestureStatus; }
    // MQDTabletEvents
    NResult sendTabletPoint(const QDPTabletPoint&) override { return gestureStatus; }
    NResult sendTabletProximity(const QDPTabletProximity&) override { return gestureStatus; }
    bool supportsTablet() override { return true; }
    // MQDDesktopSize
    void setDesktopSize(int64_t width, int64_t height, double normalScale, double deviceScale) override {
        record("desktop " + std::to_string(width) + "x" + std::to_string(height) + " " +
               std::to_string(normalScale) + " " + std::to_string(deviceScale));
    }
    void setWorkArea(NIntRect area) override {
        record("workarea " + std::to_string(area.origin.x) + "," + std::to_string(area.origin.y) + " " +
               std::to_string(area.size.width) + "x" + std::to_string(area.size.height));
    }
    // MQDScreenLocking
    bool lockScreenSupported() override { return true; }
    bool isLockStateKnown() override { return true; }
    NResult setScreenLocked(bool locked, NObject* message) override {
        record(std::string("lock ") + (locked ? "1 " : "0 ") + textOf(ncast<NString>(message)));
        return lockStatus;
    }
    bool isScreenLocked() override { return false; }
    // MQDClipboardOperations: "promises", "data" and "request" with the clipboard's types.
    NRef<QDClipboard> newClipboard() override { return nnew<QDClipboard>(); }
    NResult sendClipboardPromises(QDClipboard* clipboard) override {
        record("promises" + typesOf(clipboard));
        return NResultOK;
    }
    NResult sendClipboardData(QDClipboard* clipboard) override {
        record("data" + typesOf(clipboard));
        return NResultOK;
    }
    NResult sendClipboardDataRequest(QDClipboard* clipboard) override {
        record("request" + typesOf(clipboard));
        return NResultOK;
    }
    static std::string typesOf(QDClipboard* clipboard) {
        std::string out;
        NRef<NMutableArray> types = clipboard ? clipboard->types() : nullptr;
        for (uint64_t i = 0; types && i < types->count(); ++i)
            out += " " + textOf(ncast<NString>(types->objectAtIndexNoRetain(i)));
        return out;
    }
    // MQDPlaybackControl: the rate asked for.
    NResult restartPlayback(NInputStream*) override { return NResultOK; }
    bool isPlayback() override { return true; }
    NResult setPlaybackRate(int64_t numerator, int64_t denominator) override {
        record("rate " + std::to_string(numerator) + "/" + std::to_string(denominator));
        return NResultOK;
    }
    double playbackPosition() override { return 0; }
    double playbackDuration() override { return 0; }
    bool isPlaying() override { return true; }
    void pausePlayback() override {}
    void resumePlayback() override {}
    double volume() override { return 1; }
    void setVolume(double) override {}
    EndOfRecordingCallbacks& endOfRecordingCallbacks() override { return endOfRecording_; }

    void record(const std::string& line) {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back(line);
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.clear();
    }
    bool called(const std::string& line) {
        for (const std::string& c : calls())
            if (c == line) return true;
        return false;
    }

    NRef<QDRemoteConnectionInitArgs> args_;
    NRef<RFBServerSettings> liveSettings;
    NRef<NArray> pressed;
    bool cancelled = false;
    bool blocked = false;
    bool gestures = true;
    NResult gestureStatus = NResultOK;
    NResult lockStatus = NResultOK;

private:
    EndOfRecordingCallbacks endOfRecording_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class RecordingViewer final : public NObject, public MQDServerConnectionViewer {
    N_OBJECT(RecordingViewer)
public:
    void* cast(const char* token) override {
        N_CAST_AS(RecordingViewer)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDServerConnectionViewer)
        return nullptr;
    }
    FailureCallbacks& viewerFailureCallbacks() override { return failures; }
    void attachToConnection(QDServerConnection*) override { ++attached; }
    void shortcutSent(QDShortcutMapping* mapping, bool show) override {
        shortcuts.push_back(std::to_string(mapping->toXKeysym()) + (show ? " shown" : " quiet"));
    }
    void applicationSettingsChanged() override { ++settingsReread; }
    void connectionInfoChanged() override { ++infoRebuilt; }
    void setCursorImage(NObject* image, NIntPoint hotspot, double scale, NPoint position) override {
        NString* name = ncast<NString>(image);
        cursors.push_back((name ? textOf(name) : std::string("none")) + " " + std::to_string(hotspot.x) +
                          "," + std::to_string(hotspot.y) + " x" + std::to_string(int(scale * 10)) + " @" +
                          std::to_string(int64_t(position.x)) + "," + std::to_string(int64_t(position.y)));
    }
    FailureCallbacks failures;
    int attached = 0;
    int settingsReread = 0;
    int infoRebuilt = 0;
    std::vector<std::string> shortcuts;
    std::vector<std::string> cursors;
};

// A file manager that records what the server connection asks of it.
class RecordingFileManager final : public NObject, public MQDServerConnectionFileManager {
    N_OBJECT(RecordingFileManager)
public:
    void* cast(const char* token) override {
        N_CAST_AS(RecordingFileManager)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDServerConnectionFileManager)
        return nullptr;
    }
    void initWithConnection(QDServerConnection* c, MQDPFileClient* client, RFBServerSettings* s) override {
        connection = c;
        hadClient = client != nullptr;
        settings = NRef<RFBServerSettings>(s);
        ++inits;
    }
    void showWindow() override { ++shown; }
    void cleanup() override { ++cleanups; }
    QDServerConnection* connection = nullptr;
    bool hadClient = false;
    NRef<RFBServerSettings> settings;
    int inits = 0;
    int shown = 0;
    int cleanups = 0;
};

// Runs everything already posted to the main run loop: a marker posted now runs after them.
class QueueMarker final : public NObject {
    N_OBJECT(QueueMarker)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QueueMarker)
        return NObject::cast(token);
    }
    void run() { ran = true; }
    bool ran = false;
};

bool drainMainQueue() {
    NRef<QueueMarker> marker = nnew<QueueMarker>();
    NRef<NVoidSelector> call = NSelectorBase::selectorWithMethod(marker.get(), &QueueMarker::run);
    NRunLoop::performSelector(call.get(), nullptr, false);
    return pumpUntil([&] { return marker->ran; });
}

class ServerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptedSession::all().clear();
        ScriptedSession::acceptsNothing() = false;
        factory = NClassFactory::create();
        factory->registerImplementation(ScriptedSession::kClass, QDRemoteConnection::kClass,
                                        &ScriptedSession::create, 0);
        factory->registerImplementation(RFBFrameBufferHolder::kClass, MQDPRenderer::kClass,
                                        &nclassFactoryCreate<RFBFrameBufferHolder>, 0);
        app = nnew<NAppSettingsGeneric>();
        mapper = nnew<QDKeyMapper>(app.get());
    }
    void TearDown() override {
        if (connection) connection->drop();
        connection = nullptr;
        pumpFor(0.0);
        ScriptedSession::all().clear();
        (void)qdWaitForFactoryIdle(0.05);  // other tests expect no delayed releases left
    }
    NRef<QDServerConnection> make(RFBServerSettings* settings) {
        connection = nnew<QDServerConnection>();
        connection->initWithDelegates(delegate.get(), delegate.get(), settings);
        QDServerConnection::Environment environment;
        environment.classFactory = factory;
        environment.appSettings = app;
        environment.keyMapper = mapper;
        environment.beep = [this] { ++beeps; };
        environment.primaryScreenSize = [] { return NIntSize{1920, 1080}; };
        environment.availableScreenRect = [] { return NIntRect{{0, 32}, {1920, 1048}}; };
        environment.screenScaleFactor = [] { return 2.0; };
        environment.initialViewerSize = [this](RFBServerSettings*) { return initialSize; };
        environment.cloudHostOSForUid = [this](NString*) { return cloudOS; };
        environment.productName = [] { return ns("Quendal"); };
        connection->setEnvironment(environment);
        return connection;
    }
    NRef<RFBSettings> vncSettings() {
        NRef<RFBSettings> s = nnew<RFBSettings>();
        s->setAddress(ns("127.0.0.1").get());
        s->setPort(5999);
        return s;
    }
    // Settings whose session goes through an SSH tunnel (the program's connector, never connected).
    NRef<RFBSettings> tunnelledSettings() {
        factory->registerImplementation(QDConnectorSSHImpl::kClass, QDConnectorSSH::kClass,
                                        &nclassFactoryCreate<QDConnectorSSHImpl>, 0);
        NRef<RFBSettings> s = vncSettings();
        (void)s->setObjectForKey(kQDConnectionTypeSSH, kRFBKeyConnectionType);
        return s;
    }
    NRef<QDConnectorSSHImpl> tunnel() {
        NRef<QDRemoteConnector> connector = session() ? session()->connector() : nullptr;
        NRef<QDConnectorSSH> ssh = connector ? connector->tunnelConnector() : nullptr;
        return NRef<QDConnectorSSHImpl>(ncast<QDConnectorSSHImpl>(ssh.get()));
    }
    ScriptedSession* session() {
        return ScriptedSession::all().empty() ? nullptr : ScriptedSession::all().back().get();
    }
    // Brings the connection to its running state through the session's own events.
    void runUntilConnected() {
        ScriptedSession* s = session();
        std::thread([&] {
            s->callbacks().initFinished.perform(QDRemoteConnection::Ref(s), 0);
            s->callbacks().validated.perform(QDRemoteConnection::Ref(s));
        }).join();
        ASSERT_TRUE(pumpUntil([&] { return connection->state() == kQDServerConnectionFramebufferFetched; }));
    }

    // A running session whose settings offer automatic clipboard synchronisation, on or off, with a
    // viewer attached.
    NRef<RecordingViewer> connectWithAutoSync(bool enabled) {
        NRef<RFBSettings> settings = vncSettings();
        (void)settings->setObjectForKey(NNumber::numberWithBool(true).get(),
                                        kRFBKeyClipboardIsAutoSyncAvailable);
        (void)settings->setObjectForKey(NNumber::numberWithBool(enabled).get(),
                                        kRFBKeyClipboardIsAutoSyncEnabled);
        make(settings.get());
        connection->establish(nullptr, false, false, false);
        runUntilConnected();
        NRef<RecordingViewer> viewer = nnew<RecordingViewer>();
        connection->attachViewer(viewer.get());
        return viewer;
    }

    NRef<NClassFactory> factory;
    NRef<NAppSettingsGeneric> app;
    NRef<QDKeyMapper> mapper;
    NRef<RecordingDelegate> delegate = nnew<RecordingDelegate>();
    NRef<QDServerConnection> connection;
    int beeps = 0;
    NIntSize initialSize{1024, 768};
    NRef<NString> cloudOS;
};

TEST_F(ServerConnectionTest, OptionWordFollowsTheApplicationSettings) {
    const uint32_t sharing = kQDConnectionOptionsSharing;
    const uint32_t always = kQDConnectionOptionNoConnectionReports | kQDConnectionOptionNoPeerUDP |
                            kQDConnectionOptionNoPeerLocalTCP;
    struct Case {
        const char* name;
        std::vector<const char*> onKeys;
        bool observe;
        bool fileTransferOnly;
        uint32_t expected;
    };
    const Case cases[] = {
        {"nothing set", {}, false, false, sharing | 0x40 | kQDConnectionOptionNoHEVC | always},
        {"observe",
         {},
         true,
         false,
         sharing | 0x40 | kQDConnectionOptionNoHEVC | always | kQDConnectionOptionObserveOnly},
        {"file transfer only ignores observe", {}, true, true, kQDConnectionOptionFileTransferOnly | always},
        {"file transfer only with p2p on",
         {"isP2PUDPEnabled", "isP2PLocalTCPEnabled", "enableAutoreconnect"},
         false,
         true,
         kQDConnectionOptionFileTransferOnly | kQDConnectionOptionNoConnectionReports},
        {"everything on",
         {"enableAutoreconnect", "assistMode", "disableHWDecoders", "enableHEVC", "uploadConnInfo",
          "isP2PUDPEnabled", "isP2PLocalTCPEnabled"},
         false,
         false,
         sharing | kQDConnectionOptionAutoReconnect | kQDConnectionOptionNoHardwareDecoders},
        {"upload on without a policy service counts as enabled",
         {"uploadConnInfo", "enableHEVC", "assistMode"},
         false,
         false,
         sharing | kQDConnectionOptionNoPeerUDP | kQDConnectionOptionNoPeerLocalTCP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = nnew<NAppSettingsGeneric>();
        for (const char* key : c.onKeys) app->setBoolForKey(true, ns(key).get());
        make(vncSettings().get());
        connection->establish(nullptr, c.observe, false, c.fileTransferOnly);
        EXPECT_EQ(connection->options(), c.expected);
        ASSERT_TRUE(session());
        EXPECT_EQ(session()->args_->options, c.expected);
        EXPECT_EQ(session()->options(), c.expected);
        connection->drop();
    }
}

TEST_F(ServerConnectionTest, InitArgumentsCarryTheAutoCloseTimeAndTheTunnelChoice) {
    struct Case {
        const char* name;
        bool setMinutes;
        int64_t minutes;
        double seconds;
    };
    const Case cases[] = {
        {"absent", false, 0, 0.0}, {"five minutes", true, 5, 300.0}, {"zero", true, 0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = nnew<NAppSettingsGeneric>();
        if (c.setMinutes) app->setLongLongForKey(c.minutes, ns("viewerAutocloseTimeout").get());
        NRef<RFBSettings> settings = vncSettings();
        make(settings.get());
        connection->establish(nullptr, false, false, false);
        ASSERT_TRUE(session());
        NRef<QDRemoteConnectionInitArgs> args = session()->args_;
        EXPECT_DOUBLE_EQ(args->viewerAutoCloseTime, c.seconds);
        EXPECT_EQ(args->settings.get(), static_cast<RFBServerSettings*>(settings.get()));
        EXPECT_FALSE(args->sshServer);  // no tunnel named, none inline
        EXPECT_FALSE(args->sharedCredential);
        EXPECT_FALSE(args->spare);
        connection->drop();
    }
    // A tunnel named by uid without a storage that knows it: no tunnel at all (never the inline one).
    NRef<RFBSettings> named = vncSettings();
    (void)named->setObjectForKey(ns("tunnel-uid").get(), ns("ssh.tunnelUID").get());
    (void)named->setObjectForKey(NNumber::numberWithBool(true).get(), ns("ssh.useTunnel").get());
    make(named.get());
    connection->establish(nullptr, false, false, false);
    EXPECT_FALSE(connection->sshServerSettings());
    connection->drop();
    // A gateway uid on settings that are not RDP settings and unknown to the storage: empty.
    NRef<RFBSettings> gateway = vncSettings();
    (void)gateway->setObjectForKey(ns("gw-uid").get(), ns("rdpTsg.UID").get());
    make(gateway.get());
    connection->establish(nullptr, false, false, false);
    EXPECT_FALSE(connection->rdGatewaySettings());
}

TEST_F(ServerConnectionTest, TheRendererHolderComesFromTheFactoryAndTheSessionStarts) {
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    ASSERT_TRUE(session());
    EXPECT_EQ(connection->state(), kQDServerConnectionEstablishing);
    ASSERT_TRUE(connection->renderer());
    EXPECT_TRUE(ncast<RFBFrameBufferHolder>(connection->renderer().get()));
    EXPECT_EQ(session()->renderer().get(), connection->renderer().get());
    EXPECT_TRUE(session()->called("start"));
    EXPECT_TRUE(connection->hasGestures());
}

TEST_F(ServerConnectionTest, CurtainLocksTheRemoteScreenAndARefusalIsOnlyLogged) {
    LogCapture log;
    make(vncSettings().get());
    connection->establish(nullptr, false, true, false);
    ASSERT_TRUE(session());
    EXPECT_TRUE(session()->called("lock 1 Screen locked by Quendal"));
    connection->drop();
    // A second establish cancels the first session before making the new one.
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    NRef<ScriptedSession> first(session());
    connection->establish(nullptr, false, false, false);
    EXPECT_TRUE(first->called("cancel"));
    EXPECT_NE(session(), first.get());
    EXPECT_FALSE(session()->called("cancel"));
}

TEST_F(ServerConnectionTest, NoSessionClassFailsTheConnectionInsteadOfCrashing) {
    ScriptedSession::acceptsNothing() = true;
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    EXPECT_EQ(connection->state(), kQDServerConnectionFailed);
    EXPECT_FALSE(connection->remoteConnection());
    EXPECT_TRUE(delegate->events.empty());  // reported after establish returned
    ASSERT_TRUE(pumpUntil([&] { return !delegate->events.empty(); }));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"fail -1"});
    connection->drop();  // nothing to drop
    connection->setFocused(true);
    connection->sendPointerEvent(1, 2, 3, true);
    connection->setHideLocalCursor();
}

TEST_F(ServerConnectionTest, SessionEventsMoveTheStateOnTheGUIThread) {
    struct Case {
        const char* name;
        std::function<void(ScriptedSession*)> fire;
        int32_t state;
        std::vector<std::string> delegateEvents;
    };
    const Case cases[] = {
        {"login refused",
         [](ScriptedSession* s) { s->callbacks().initFinished.perform(QDRemoteConnection::Ref(s), -2062); },
         kQDServerConnectionAuthFailed,
         {"auth failed -2062 remote desk"}},
        {"login accepted",
         [](ScriptedSession* s) { s->callbacks().initFinished.perform(QDRemoteConnection::Ref(s), 0); },
         kQDServerConnectionAuthenticated,
         {"init"}},
        {"first frame",
         [](ScriptedSession* s) {
             s->callbacks().fetchProgress.perform(QDRemoteConnection::Ref(s), 40);
             s->callbacks().validated.perform(QDRemoteConnection::Ref(s));
         },
         kQDServerConnectionFramebufferFetched,
         {"progress 40", "fetched 0"}},
        {"error",
         [](ScriptedSession* s) { s->callbacks().error.perform(QDRemoteConnection::Ref(s), -1502); },
         kQDServerConnectionFailed,
         {"fail -1502"}},
        {"file client",
         [](ScriptedSession* s) { s->callbacks().fileChannelReady.perform(QDRemoteConnection::Ref(s)); },
         kQDServerConnectionFileTransfer,
         {"files"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = nnew<RecordingDelegate>();
        make(vncSettings().get());
        connection->establish(nullptr, false, false, false);
        ScriptedSession* s = session();
        std::thread(c.fire, s).join();
        EXPECT_TRUE(delegate->events.empty());  // nothing runs on the session's thread
        ASSERT_TRUE(pumpUntil([&] { return delegate->events.size() >= c.delegateEvents.size(); }));
        pumpFor(0.0);
        EXPECT_EQ(connection->state(), c.state);
        EXPECT_EQ(delegate->events, c.delegateEvents);
        EXPECT_FALSE(delegate->offThread);
        connection->drop();
    }
}

TEST_F(ServerConnectionTest, LoginFollowUpAndFailuresKeepTheirFlags) {
    // A login accepted continues the session's sequence; one failed inside the delegate does not.
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    connection->remoteConnectionDidAuthenticate(QDRemoteConnection::Ref(session()), 0);
    EXPECT_TRUE(session()->called("continue"));
    EXPECT_EQ(textOf(connection->keyboardProfile().get()), "other");

    delegate->onInit = [](QDServerConnection* c) {
        c->remoteConnectionDidFail(
            QDRemoteConnection::Ref(ncast<QDRemoteConnection>(c->remoteConnection().get())), -1502);
    };
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    connection->remoteConnectionDidAuthenticate(QDRemoteConnection::Ref(session()), 0);
    EXPECT_FALSE(session()->called("continue"));
    delegate->onInit = nullptr;

    // The user's own disconnect keeps wasConnected; other errors clear it; both clear the frame flag.
    struct Case {
        int32_t code;
        bool wasConnected;
    };
    for (const Case& c : {Case{-10135, true}, Case{-1502, false}}) {
        make(vncSettings().get());
        connection->establish(nullptr, false, false, false);
        connection->remoteConnectionDidValidateFramebuffer(QDRemoteConnection::Ref(session()));
        EXPECT_TRUE(connection->framebufferFetched());
        connection->remoteConnectionDidFail(QDRemoteConnection::Ref(session()), c.code);
        EXPECT_EQ(connection->wasConnected(), c.wasConnected) << c.code;
        EXPECT_FALSE(connection->framebufferFetched());
    }
}

TEST_F(ServerConnectionTest, AfterDropOnlyTheAlwaysHandlersAct) {
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    NRef<ScriptedSession> s(session());
    connection->drop();
    EXPECT_TRUE(s->called("cancel"));
    EXPECT_FALSE(connection->remoteConnection());
    EXPECT_EQ(connection->state(), kQDServerConnectionEstablishing);  // drop keeps the state
    EXPECT_TRUE(connection->connectionInfo());
    QDRemoteConnection::Ref ref(s.get());
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* expected;  // null: ignored
    };
    const Case cases[] = {
        {"error", [&] { connection->remoteConnectionDidFail(ref, -1); }, nullptr},
        {"auth", [&] { connection->remoteConnectionDidAuthenticate(ref, 0); }, nullptr},
        {"progress", [&] { connection->remoteConnectionFramebufferProgress(ref, 5); }, nullptr},
        {"validated", [&] { connection->remoteConnectionDidValidateFramebuffer(ref); }, nullptr},
        {"file client", [&] { connection->remoteConnectionFileClientReady(ref); }, nullptr},
        {"security type", [&] { connection->remoteConnectionRequestsSecurityType(ref, NArray::array()); },
         nullptr},
        {"session select",
         [&] { connection->remoteConnectionRequestsSessionSelect(ref, nullptr, true, true); }, nullptr},
        {"ssh password", [&] { connection->remoteConnectionRequestsSSHPassword(nullptr); }, "ssh password"},
        {"ssh passphrase", [&] { connection->remoteConnectionRequestsSSHPassphrase(nullptr); },
         "ssh passphrase"},
        {"rdp auth",
         [&] { connection->remoteConnectionRequestsRDPAuth(nullptr, ns("bob"), ns("pw"), nullptr); },
         "rdp auth bob <null>"},
        {"qdp auth", [&] { connection->remoteConnectionRequestsQDPAuth(nullptr, NArray::array()); },
         "qdp auth"},
        {"qdp session",
         [&] { connection->remoteConnectionRequestsQDPSessionSelect(nullptr, NArray::array()); },
         "qdp session"},
        {"msrdp", [&] { connection->remoteConnectionMSRDPDialogVisibilityChanged(nullptr, true); },
         "msrdp 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->events.clear();
        c.call();
        if (c.expected)
            EXPECT_EQ(delegate->events, std::vector<std::string>{c.expected});
        else
            EXPECT_TRUE(delegate->events.empty());
    }
    EXPECT_NE(connection->state(), kQDServerConnectionFailed);
}

TEST_F(ServerConnectionTest, EventsQueuedBeforeDropAreIgnoredAndTheSessionKeepsNoRecordOfUs) {
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    NRef<ScriptedSession> s(session());
    std::thread([&] { s->callbacks().error.perform(QDRemoteConnection::Ref(s.get()), -1502); }).join();
    connection->drop();
    pumpFor(0.0);
    ASSERT_TRUE(pumpUntil([&] { return true; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(s->callbacks().error.count(), 0u);
    EXPECT_EQ(s->desktopSizeRequestCallbacks().count(), 0u);
}

TEST_F(ServerConnectionTest, TheRDPCredentialRequestNeverLogsThePassword) {
    LogCapture log;
    make(vncSettings().get());
    connection->remoteConnectionRequestsRDPAuth(nullptr, nullptr, ns("hunter2-secret"), ns(""));
    connection->remoteConnectionRequestsRDGatewayAuth(nullptr, ns("ann"), ns("hunter2-secret"), nullptr);
    EXPECT_FALSE(log.mentions("hunter2-secret"));
    EXPECT_TRUE(log.mentions("CALLBACK: request RDP auth, username (null), password <REDACTED>, domain ."));
    EXPECT_TRUE(log.mentions(
        "CALLBACK: request RDP gateway auth, username ann, password <REDACTED>, domain (null)."));
    for (const std::string& e : delegate->events) EXPECT_EQ(e.find("hunter2"), std::string::npos) << e;
}

TEST_F(ServerConnectionTest, InputGateMatrix) {
    struct Case {
        bool observe;
        bool blocked;
        bool focused;
        bool running;
        bool keyPasses;
        bool releasePasses;
        bool forcedPointerPasses;
    };
    const Case cases[] = {
        {false, false, true, true, true, true, true},     {false, false, false, true, false, true, true},
        {true, false, true, true, false, false, true},    {false, true, true, true, false, false, true},
        {false, false, true, false, false, false, false}, {true, true, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.observe << c.blocked << c.focused << c.running);
        make(vncSettings().get());
        connection->establish(nullptr, false, false, false);
        ScriptedSession* s = session();
        s->blocked = c.blocked;
        connection->remoteConnectionDidAuthenticate(QDRemoteConnection::Ref(s), 0);
        if (c.running) connection->remoteConnectionDidValidateFramebuffer(QDRemoteConnection::Ref(s));
        if (!c.blocked) connection->setObserveMode(c.observe);
        connection->setFocused(c.focused);
        s->clearCalls();
        connection->sendXKeysym(0x61, 0, QDKeysymAction::press());
        EXPECT_EQ(s->called("key 97 down"), c.keyPasses);
        connection->sendUnicodeString(ns("hi").get());
        EXPECT_EQ(s->called("string hi"), c.keyPasses);
        connection->changeKeyModifierState(ns("modifier_ctrl").get(), true);
        EXPECT_EQ(s->called("modifier modifier_ctrl down"), c.keyPasses);
        connection->changeKeyModifierState(ns("modifier_ctrl").get(), false);
        EXPECT_EQ(s->called("modifier modifier_ctrl up"), c.releasePasses);
        connection->setCapsLockState(QDCapsLockChange::key(true, true));
        EXPECT_EQ(s->called("caps 11"), c.keyPasses);
        connection->sendPointerEvent(1, 10, 20, false);
        EXPECT_EQ(s->called("pointer 1 10,20"), c.keyPasses);
        connection->sendPointerEvent(2, 10, 20, true);
        EXPECT_EQ(s->called("pointer 2 10,20"), c.forcedPointerPasses);
        // Gestures are swallowed (true) while input is not allowed.
        EXPECT_TRUE(connection->sendGestureLookup(1, 1));
        EXPECT_EQ(connection->sendTabletPoint(QDPTabletPoint()), !c.observe && !c.blocked);
        EXPECT_EQ(connection->acceptsTabletEvents(), !c.observe && !c.blocked);
        connection->drop();
    }
}

TEST_F(ServerConnectionTest, PointerRepeatsFocusLossAndDrags) {
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    runUntilConnected();
    ScriptedSession* s = session();
    connection->setFocused(true);
    s->clearCalls();
    connection->sendPointerEvent(0, 5, 6, false);
    connection->sendPointerEvent(0, 5, 6, false);  // the same again: not sent
    connection->sendScrollEvent(7, 8, 0, 1, false);
    connection->setFocused(false);  // one release at the last position
    EXPECT_EQ(s->calls(), (std::vector<std::string>{"pointer 0 5,6", "scroll 7,8", "pointer 0 7,8"}));
    connection->setFocused(true);
    connection->rendererViewDragStarted();
    s->clearCalls();
    connection->setFocused(false);  // during a drag: nothing
    EXPECT_TRUE(s->calls().empty());
    // A failing gesture answers false; a missing gesture interface after an unsupported login too.
    s->gestureStatus = NResultFail;
    EXPECT_FALSE(connection->sendGestureMagnify(1.5, 1, 1));
    s->gestures = false;
    connection->remoteConnectionDidAuthenticate(QDRemoteConnection::Ref(s), 0);
    EXPECT_FALSE(connection->hasGestures());
    EXPECT_FALSE(connection->sendGestureMagnify(1.5, 1, 1));
    EXPECT_FALSE(connection->supportsGestures());
}

TEST_F(ServerConnectionTest, KeyboardProfiles) {
    struct Case {
        const char* name;
        std::function<NRef<RFBServerSettings>()> settings;
        const char* cloudOS;
        const char* profile;
    };
    auto qdp = [](const char* os, bool subsetting) {
        return [=]() {
            NRef<QDPSettings> s = nnew<QDPSettings>();
            (void)s->setObjectForKey(kQDConnectionTypeQDP, kRFBKeyConnectionType);
            s->setHostOS(ns(os).get());
            if (subsetting)
                (void)s->setObjectForKey(NNumber::numberWithBool(true).get(),
                                         ns("settings.isSubsetting").get());
            return NRef<RFBServerSettings>(s.get());
        };
    };
    const Case cases[] = {
        {"qdp mac", qdp("macosx", false), nullptr, "macTARN"},
        {"qdp windows", qdp("windows", false), nullptr, "winTARN"},
        {"qdp cloud entry says mac", qdp("windows", true), "macosx", "macTARN"},
        {"qdp cloud entry unknown", qdp("macosx", true), nullptr, "macTARN"},
        {"apple vnc",
         [] {
             NRef<RFBSettings> s = nnew<RFBSettings>();
             (void)s->setObjectForKey(kQDConnectionTypeVNC, kRFBKeyConnectionType);
             (void)s->setObjectForKey(kRFBServerTypeApple, kRFBKeyServerType);
             return NRef<RFBServerSettings>(s.get());
         },
         nullptr, "macSS"},
        {"plain vnc", [] { return NRef<RFBServerSettings>(nnew<RFBSettings>().get()); }, nullptr, "other"},
        {"rdp", [] { return NRef<RFBServerSettings>(nnew<RDPSettings>().get()); }, nullptr, "winRDP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloudOS = c.cloudOS ? ns(c.cloudOS) : nullptr;
        make(vncSettings().get());
        connection->establish(nullptr, false, false, false);
        session()->liveSettings = c.settings();
        connection->setUpKeyboardProfile();
        EXPECT_EQ(textOf(connection->keyboardProfile().get()), c.profile);
        EXPECT_TRUE(session()->modifierMap());
        connection->drop();
    }
    LogCapture log;
    make(vncSettings().get());
    EXPECT_EQ(textOf(connection->keyboardModeName().get()), "Smart");
    EXPECT_FALSE(connection->focusedKeyboardModeName());
}

TEST_F(ServerConnectionTest, AShortcutSendsItsModifiersInOrderAndRestoresThePressedSet) {
    NRef<NMutableArray> shortcuts = NMutableArray::array();
    // ctrl+alt (0x04 | 0x02) + 'q' from cmd+'q'
    shortcuts->addObject(nnew<QDShortcutMapping>(0x08, 0x71, 0x06, 0x71, true).get());
    mapper->setShortcutsForProfile(ns("other").get(), shortcuts.get(), false);
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    RecordingViewer* viewer = nullptr;
    NRef<RecordingViewer> keep = nnew<RecordingViewer>();
    viewer = keep.get();
    connection->attachViewer(viewer);
    runUntilConnected();
    ScriptedSession* s = session();
    connection->setFocused(true);
    s->pressed = NArray::arrayWithObject(ns("modifier_cmd_right").get());
    s->clearCalls();
    EXPECT_FALSE(connection->sendKeyWithModifiers(0x72));  // not mapped
    EXPECT_TRUE(s->calls().empty());
    EXPECT_TRUE(connection->sendKeyWithModifiers(0x71));
    EXPECT_EQ(s->calls(), (std::vector<std::string>{"pressed modifier_ctrl modifier_alt", "key 113 down",
                                                    "key 113 up", "pressed modifier_cmd_right"}));
    EXPECT_EQ(viewer->shortcuts, std::vector<std::string>{"113 shown"});
    connection->setObserveMode(true);
    EXPECT_FALSE(connection->sendKeyWithModifiers(0x71));
    connection->detachViewer();
    EXPECT_EQ(viewer->failures.count(), 0u);
}

TEST_F(ServerConnectionTest, LiveSettingsApplyOnlyWhereTheyFit) {
    LogCapture log;
    NRef<QDPSettings> qdp = nnew<QDPSettings>();
    NRef<RFBSettings> vnc = vncSettings();
    struct Case {
        const char* name;
        RFBServerSettings* live;
        std::function<void()> call;
        const char* key;
        const char* value;  // null: not applied
    };
    const Case cases[] = {
        {"rdp scale on vnc", vnc.get(), [&] { connection->setRDPScale(ns("150").get()); },
         "rdp.desktopScaleProfile", nullptr},
        {"qdp quality on vnc", vnc.get(), [&] { connection->setQDPQuality(ns("high").get()); },
         "qdp.qualityLevel", "high"},
        {"sound on vnc", vnc.get(), [&] { connection->setSoundEnabled(); }, "qdp.enableSound", nullptr},
        {"display mode 3", qdp.get(), [&] { connection->setDisplayMode(3, ns("mode-7").get()); },
         "qdp.display3ModeID", "mode-7"},
        {"display mode 12 ignored", qdp.get(), [&] { connection->setDisplayMode(12, ns("mode-7").get()); },
         "qdp.display9ModeID", nullptr},
        {"server os on qdp", qdp.get(), [&] { connection->setServerOS(ns("linux").get()); }, "hostOS",
         nullptr},
        {"apple display type", vnc.get(), [&] { connection->setAppleDisplayType(true); }, "apple.displayType",
         "apple.virtualDisplay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(vncSettings().get());
        connection->establish(nullptr, false, false, false);
        session()->liveSettings = NRef<RFBServerSettings>(c.live);
        session()->clearCalls();
        log.clear();
        c.call();
        NRef<NObject> stored = c.live->objectForKey(ns(c.key).get());
        if (c.value) {
            EXPECT_TRUE(session()->called("apply"));
            EXPECT_EQ(textOf(ncast<NString>(stored.get())), c.value);
        } else {
            EXPECT_FALSE(session()->called("apply"));
            EXPECT_FALSE(log.mentions("setting"));
        }
        connection->drop();
    }
    // A toggle twice restores the first value; the log shows both stored values.
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    session()->liveSettings = NRef<RFBServerSettings>(vnc.get());
    log.clear();
    connection->setHideLocalCursor();
    connection->setHideLocalCursor();
    EXPECT_TRUE(log.mentions("setting hideLocalCursor to 1."));
    EXPECT_TRUE(log.mentions("setting hideLocalCursor to 0."));
    EXPECT_FALSE(vnc->boolForKey(ns("hideLocalCursor").get()));
    // Observe mode cannot be cleared while the session blocks input.
    session()->blocked = true;
    connection->updateDesktopFlags();
    connection->setObserveMode(false);
    EXPECT_TRUE(log.mentions("observeMode forced to 1!"));
    connection->drop();
    connection->setQDPQuality(ns("low").get());  // no session: nothing, no crash
}

TEST_F(ServerConnectionTest, DesktopSizeAnswers) {
    struct Case {
        const char* name;
        NIntSize stored;
        std::function<void(QDServerConnection*, NRef<MQDDesktopSize>)> ask;
        const char* answer;
    };
    const Case cases[] = {
        {"current",
         {1280, 800},
         [](QDServerConnection* c, NRef<MQDDesktopSize> s) {
             c->remoteConnectionRequestsCurrentDesktopSize(s);
         },
         "desktop 1280x800 1.000000 2.000000"},
        {"current below the minimum",
         {200, 100},
         [](QDServerConnection* c, NRef<MQDDesktopSize> s) {
             c->remoteConnectionRequestsCurrentDesktopSize(s);
         },
         "desktop 420x300 1.000000 2.000000"},
        {"full screen",
         {0, 0},
         [](QDServerConnection* c, NRef<MQDDesktopSize> s) {
             c->remoteConnectionRequestsFullScreenSize(s, true);
         },
         "desktop 1920x1080 1.000000 2.000000"},
        {"work area",
         {0, 0},
         [](QDServerConnection* c, NRef<MQDDesktopSize> s) { c->remoteConnectionRequestsWorkArea(s); },
         "workarea 0,32 1920x1048"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        initialSize = c.stored;
        make(vncSettings().get());
        connection->establish(nullptr, false, false, false);
        ScriptedSession* s = session();
        s->clearCalls();
        c.ask(connection.get(), NRef<MQDDesktopSize>(s));
        EXPECT_EQ(s->calls(), std::vector<std::string>{c.answer});
        connection->drop();
        s->clearCalls();
        c.ask(connection.get(), NRef<MQDDesktopSize>(s));  // after drop: no answer
        EXPECT_TRUE(s->calls().empty());
    }
    // The session's own request reaches the current-size answer through the GUI thread.
    initialSize = NIntSize{800, 600};
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    ScriptedSession* s = session();
    s->clearCalls();
    std::thread([s] { s->desktopSizeRequestCallbacks().perform(NRef<MQDDesktopSize>(s)); }).join();
    ASSERT_TRUE(pumpUntil([&] { return !s->calls().empty(); }));
    EXPECT_EQ(s->calls(), std::vector<std::string>{"desktop 800x600 1.000000 2.000000"});
}

TEST_F(ServerConnectionTest, ViewerLinks) {
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    NRef<RecordingViewer> viewer = nnew<RecordingViewer>();
    connection->attachViewer(viewer.get());
    EXPECT_EQ(viewer->failures.count(), 1u);
    connection->attachViewerToConnection();
    EXPECT_EQ(viewer->attached, 1);
    connection->remoteConnectionDidValidateFramebuffer(QDRemoteConnection::Ref(session()));
    connection->attachViewerToConnection();  // after the first frame: nothing
    EXPECT_EQ(viewer->attached, 1);
    NNotificationCenter::defaultCenter()->postNotificationName(kQDAppSettingsChangedNotification, nullptr,
                                                               nullptr);
    EXPECT_EQ(viewer->settingsReread, 1);
    // A viewer failure (from any thread) fails the connection on the GUI thread.
    std::thread([&] { viewer->failures.perform(NRef<NObject>(viewer.get()), -3); }).join();
    ASSERT_TRUE(pumpUntil([&] { return delegate->has("viewer failed -3"); }));
    EXPECT_EQ(connection->state(), kQDServerConnectionFailed);
    EXPECT_FALSE(connection->wasConnected());
    EXPECT_TRUE(session()->called("cancel"));
    connection->viewerDidClose(nullptr);
    EXPECT_TRUE(delegate->has("viewer closed"));
    connection->detachViewer();
    EXPECT_EQ(viewer->failures.count(), 0u);
    connection->remoteConnectionBell(QDRemoteConnection::Ref(session()));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(connection->playbackSpeeds()->count(), 10u);
    EXPECT_EQ(connection->playbackSpeedIndex(), 2);
}

TEST_F(ServerConnectionTest, DeactivationKeepsTheInputFlagAndFocusGoesThroughTheDelegate) {
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    runUntilConnected();
    ScriptedSession* s = session();
    delegate->events.clear();
    connection->rendererViewRequestsFocus(3, 4);
    connection->viewerActivated();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"focus", "focus"}));
    connection->setFocused(true);
    connection->rendererViewRequestsFocus(3, 4);  // already focused: nothing
    connection->viewerDeactivated();
    EXPECT_TRUE(s->called("release all"));
    connection->deactivate();
    EXPECT_EQ(connection->state(), kQDServerConnectionDeactivated);
    EXPECT_EQ(delegate->events.back(), "unfocus");
    s->blocked = true;
    connection->updateDesktopFlags();  // deactivated: the flag is not read again
    EXPECT_FALSE(connection->inputBlocked());
}

// The tunnel's thread calls copies of the tunnel's lists after leaving the tunnel's lock, so an event
// can still be under way when the GUI thread destroys the connection.
TEST_F(ServerConnectionTest, TunnelEventsInFlightWhenTheConnectionIsDestroyedAreDropped) {
    make(tunnelledSettings().get());
    connection->establish(nullptr, false, false, false);
    NRef<QDConnectorSSHImpl> ssh = tunnel();
    ASSERT_TRUE(ssh);
    using List = QDConnectorSSHImpl::ConnectorList;
    struct Event {
        const char* name;
        List& (QDConnectorSSHImpl::*list)();
        int32_t state;
        const char* delegateEvent;  // null: none
    };
    const Event events[] = {
        {"establishing", &QDConnectorSSHImpl::establishingCallbacks, kQDServerConnectionEstablishingSSH,
         nullptr},
        {"passphrase", &QDConnectorSSHImpl::passphraseCallbacks, kQDServerConnectionRequestingSSHPassphrase,
         "ssh passphrase"},
        {"password", &QDConnectorSSHImpl::passwordCallbacks, kQDServerConnectionRequestingSSHPassword,
         "ssh password"},
    };
    // While the connection lives, each event reaches it on the GUI thread.
    for (const Event& e : events) {
        SCOPED_TRACE(e.name);
        delegate->events.clear();
        List copy = (ssh.get()->*e.list)();
        ASSERT_EQ(copy.count(), 1u);
        std::thread([&] { copy.perform(ssh); }).join();
        ASSERT_TRUE(drainMainQueue());
        EXPECT_EQ(connection->state(), e.state);
        EXPECT_EQ(delegate->events,
                  e.delegateEvent ? std::vector<std::string>{e.delegateEvent} : std::vector<std::string>{});
        EXPECT_FALSE(delegate->offThread);
    }
    // Copies taken before the connection goes, called after it went.
    std::vector<List> copies;
    for (const Event& e : events) copies.push_back((ssh.get()->*e.list)());
    delegate->events.clear();
    {
        LogCapture log;
        connection->drop();
        connection = nullptr;
        ASSERT_TRUE(log.mentions("destructor."));
    }
    EXPECT_TRUE(ssh->passwordCallbacks().isEmpty());
    std::thread([&] {
        for (List& copy : copies) copy.perform(ssh);
    }).join();
    ASSERT_TRUE(drainMainQueue());
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(ServerConnectionTest, DestroyingTheConnectionWhileTunnelEventsArriveIsSafe) {
    make(tunnelledSettings().get());
    connection->establish(nullptr, false, false, false);
    NRef<QDConnectorSSHImpl> ssh = tunnel();
    ASSERT_TRUE(ssh);
    QDConnectorSSHImpl::ConnectorList copy = ssh->passwordCallbacks();
    std::atomic<int> sent{0};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop.load()) {
            copy.perform(ssh);
            sent.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // Some events arrive while the connection lives; then it goes while more are being sent.
    ASSERT_TRUE(pumpUntil([&] { return delegate->has("ssh password"); }));
    const size_t delivered = delegate->events.size();
    {
        LogCapture log;
        connection->drop();
        connection = nullptr;
        ASSERT_TRUE(log.mentions("destructor."));
    }
    const int atDestruction = sent.load();
    ASSERT_TRUE(waitUntil([&] { return sent.load() > atDestruction + 3; }));
    stop = true;
    sender.join();
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(delegate->events.size(), delivered);
}

TEST_F(ServerConnectionTest, TheViewerTakesTheRemoteCursorOverAtTheFirstFrame) {
    struct Case {
        const char* name;
        bool shape;          // the session reported a cursor shape before its first frame
        bool dropOnFetched;  // the Dispatcher drops the connection in its first-frame handler
        std::vector<std::string> cursors;
    };
    const Case cases[] = {
        {"shape and position", true, false, {"arrow 3,4 x20 @10,20"}},
        {"nothing reported yet", false, false, {"none 0,0 x10 @-1,-1"}},
        {"dropped by the first-frame handler", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(vncSettings().get());
        connection->establish(nullptr, false, false, false);
        NRef<RecordingViewer> viewer = nnew<RecordingViewer>();
        connection->attachViewer(viewer.get());
        NRef<ScriptedSession> s(session());
        delegate->onFetched = [&](QDServerConnection* conn) {
            if (c.dropOnFetched) conn->drop();
        };
        std::thread([&] {
            if (c.shape) s->reportCursor(ns("arrow").get(), 3, 4, 2.0, NPoint{10, 20});
            s->callbacks().validated.perform(QDRemoteConnection::Ref(s.get()));
        }).join();
        ASSERT_TRUE(pumpUntil([&] { return delegate->has("fetched 0"); }));
        EXPECT_EQ(viewer->cursors, c.cursors);
        delegate->onFetched = nullptr;
        delegate->events.clear();
        connection->detachViewer();
        connection->drop();
    }
}

TEST_F(ServerConnectionTest, RemoteUserInfoGoesToTheConnectionInformation) {
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    NRef<RecordingViewer> viewer = nnew<RecordingViewer>();
    connection->attachViewer(viewer.get());
    NRef<NString> picture = ns("picture bytes");
    connection->remoteConnectionAppleUserInfo(QDRemoteConnection::Ref(session()), ns("ann"),
                                              NRef<NObject>(picture.get()));
    ASSERT_TRUE(connection->connectionInfo());
    EXPECT_EQ(textOf(connection->connectionInfo()->userName().get()), "ann");
    EXPECT_EQ(connection->connectionInfo()->userPicture().get(), static_cast<NObject*>(picture.get()));
    EXPECT_EQ(viewer->infoRebuilt, 1);
    // A later report without a name clears the old one.
    connection->remoteConnectionAppleUserInfo(QDRemoteConnection::Ref(session()), nullptr, nullptr);
    EXPECT_FALSE(connection->connectionInfo()->userName());
    EXPECT_EQ(viewer->infoRebuilt, 2);
    connection->detachViewer();
}

TEST_F(ServerConnectionTest, TheFileManagerIsMadeWhenTheFileClientIsReadyAndCleanedUpOnce) {
    std::vector<NRef<RecordingFileManager>> made;
    make(vncSettings().get());
    QDServerConnection::Environment environment;
    environment.classFactory = factory;
    environment.appSettings = app;
    environment.keyMapper = mapper;
    environment.makeFileManager = [&] {
        made.push_back(nnew<RecordingFileManager>());
        return NRef<MQDServerConnectionFileManager>(made.back().get());
    };
    connection->setEnvironment(environment);
    connection->establish(nullptr, false, false, true);
    NRef<ScriptedSession> s(session());
    s->liveSettings = vncSettings();
    LogCapture log;
    std::thread([&] { s->callbacks().fileChannelReady.perform(QDRemoteConnection::Ref(s.get())); }).join();
    ASSERT_TRUE(pumpUntil([&] { return delegate->has("files"); }));
    EXPECT_EQ(connection->state(), kQDServerConnectionFileTransfer);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->connection, connection.get());
    EXPECT_EQ(made[0]->settings.get(), static_cast<RFBServerSettings*>(s->liveSettings.get()));
    EXPECT_FALSE(made[0]->hadClient);  // not an own-protocol session: no file client to hand over
    EXPECT_EQ(made[0]->shown, 1);
    connection->showFileTransferWindow();
    EXPECT_EQ(made[0]->shown, 2);
    // The user closes the file manager window: the controller asks the connection, through the file
    // manager's own interface, to be closed as a closed viewer window would.
    MQDFXServerConnection* closer = ncast<MQDFXServerConnection>(static_cast<NObject*>(connection.get()));
    ASSERT_NE(closer, nullptr);
    closer->closeWithDelegate(nullptr);
    EXPECT_TRUE(delegate->has("viewer closed"));
    // A second ready file client replaces the controller after cleaning the old one up.
    connection->remoteConnectionFileClientReady(QDRemoteConnection::Ref(s.get()));
    EXPECT_TRUE(log.mentions("cleaning up old fxController."));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->cleanups, 1);
    EXPECT_EQ(connection->fxController().get(), static_cast<MQDServerConnectionFileManager*>(made[1].get()));
    // The Dispatcher's clean-up on a failure, then the drop: one clean-up each controller.
    connection->cleanupFileTransfer();
    connection->cleanupFileTransfer();
    connection->showFileTransferWindow();  // none left: nothing
    connection->drop();
    EXPECT_EQ(made[0]->cleanups, 1);
    EXPECT_EQ(made[1]->cleanups, 1);
    EXPECT_EQ(made[1]->shown, 1);
    // Dropping cleans up the controller it still holds.
    connection->establish(nullptr, false, false, true);
    connection->remoteConnectionFileClientReady(QDRemoteConnection::Ref(session()));
    ASSERT_EQ(made.size(), 3u);
    connection->drop();
    EXPECT_EQ(made[2]->cleanups, 1);
    EXPECT_FALSE(connection->fxController());
}

TEST_F(ServerConnectionTest, WithoutAFileManagerTheFileSessionStillReportsReady) {
    LogCapture log;
    make(vncSettings().get());  // the private factory has no file-transfer controller
    connection->establish(nullptr, false, false, true);
    connection->remoteConnectionFileClientReady(QDRemoteConnection::Ref(session()));
    EXPECT_TRUE(log.mentions("no file manager available."));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"files"});
    EXPECT_FALSE(connection->fxController());
    connection->showFileTransferWindow();
    connection->cleanupFileTransfer();
}

}  // namespace

namespace {

// The session clipboard without a local clipboard (this program has none): what reaches the session.
TEST_F(ServerConnectionTest, SessionClipboardGuards) {
    NRef<RecordingViewer> viewer = connectWithAutoSync(true);
    if (HasFatalFailure()) return;
    ScriptedSession* s = session();
    QDRemoteConnection::Ref ref(s);
    auto clipboardOf = [](std::vector<const char*> types) {
        NRef<QDClipboard> c = nnew<QDClipboard>();
        NRef<NMutableArray> list = NMutableArray::array();
        for (const char* t : types) list->addObject(ns(t).get());
        c->setPromisedTypes(list.get());
        return c;
    };
    auto clipboardCalls = [&] {
        std::vector<std::string> out;
        for (const std::string& c : s->calls())
            if (c.rfind("promises", 0) == 0 || c.rfind("data", 0) == 0 || c.rfind("request", 0) == 0)
                out.push_back(c);
        s->clearCalls();
        return out;
    };
    using Calls = std::vector<std::string>;
    s->clearCalls();

    // Remote promises: the acceptable types are asked for; nothing this system takes asks for nothing.
    connection->remoteConnectionClipboardPromisesReceived(
        ref, clipboardOf({kQDClipboardTypeHTML, kQDClipboardTypePNG}));
    EXPECT_EQ(clipboardCalls(), Calls{"request public.png"});
    connection->remoteConnectionClipboardPromisesReceived(ref, clipboardOf({kQDClipboardTypeHTML}));
    EXPECT_EQ(clipboardCalls(), Calls{});

    // The session asks for local data nothing was promised for: an empty answer, whatever it asks.
    connection->remoteConnectionRequestsClipboardData(ref, clipboardOf({kQDClipboardTypeUTF8Text}));
    connection->remoteConnectionRequestsClipboardData(ref, NRef<QDClipboard>());
    EXPECT_EQ(clipboardCalls(), (Calls{"data", "data"}));

    // A file contract: no request, and the local change its files make is skipped once.
    NRef<QDClipboard> contract = nnew<QDClipboard>();
    const std::string bytes = "contract";
    ASSERT_EQ(contract->setFileContractData(NData::dataWithBytes(bytes.data(), bytes.size()).get()).code(),
              0);
    connection->remoteConnectionClipboardPromisesReceived(ref, contract);
    EXPECT_EQ(clipboardCalls(), Calls{});
    EXPECT_TRUE(connection->skipNextPasteboardChange());

    // Observe mode: a local change sends nothing and keeps the skip; requests are answered empty.
    connection->setObserveMode(true);
    NNotificationCenter::defaultCenter()->postNotificationName(ns("QDLocalPasteboardModified").get(), nullptr,
                                                               nullptr);
    EXPECT_TRUE(connection->skipNextPasteboardChange());
    connection->sendClipboard();
    EXPECT_EQ(clipboardCalls(), Calls{});
    connection->setObserveMode(false);
    NNotificationCenter::defaultCenter()->postNotificationName(ns("QDLocalPasteboardModified").get(), nullptr,
                                                               nullptr);
    EXPECT_FALSE(connection->skipNextPasteboardChange());
    // The explicit get asks for everything.
    connection->getClipboard();
    EXPECT_EQ(clipboardCalls(), Calls{"request"});
    connection->detachViewer();
}

// With automatic synchronisation off, nothing of the session's clipboard is taken unless the user
// asked ("Get clipboard"): promises are not asked for and data are not written; after the user's ask
// the promises and data that follow are taken, once.
TEST_F(ServerConnectionTest, WithAutoSyncOffTheRemoteClipboardComesOnlyWhenAsked) {
    NRef<RecordingViewer> viewer = connectWithAutoSync(false);
    if (HasFatalFailure()) return;
    ScriptedSession* s = session();
    QDRemoteConnection::Ref ref(s);
    NRef<QDClipboard> promised = nnew<QDClipboard>();
    promised->setPromisedTypes(NArray::arrayWithObject(ns(kQDClipboardTypeUTF8Text).get()).get());
    NRef<QDClipboard> text = nnew<QDClipboard>();
    ASSERT_EQ(text->setString(ns("remote words").get()).code(), 0);
    auto requests = [&] {
        size_t count = 0;
        for (const std::string& c : s->calls()) count += c.rfind("request", 0) == 0;
        s->clearCalls();
        return count;
    };
    s->clearCalls();
    LogCapture log;
    connection->remoteConnectionClipboardPromisesReceived(ref, promised);
    EXPECT_EQ(requests(), 0u);
    connection->remoteConnectionClipboardDataReceived(ref, text, 0);
    EXPECT_EQ(log.count("the remote clipboard is not taken."), 1) << log.text();

    connection->getClipboard();
    EXPECT_EQ(requests(), 1u);
    connection->remoteConnectionClipboardPromisesReceived(ref, promised);
    EXPECT_EQ(requests(), 1u);
    connection->remoteConnectionClipboardDataReceived(ref, text, 0);
    EXPECT_EQ(log.count("the remote clipboard is not taken."), 1) << log.text();
    // What came answered the ask: the next data that come unasked are left again.
    connection->remoteConnectionClipboardDataReceived(ref, text, 0);
    EXPECT_EQ(log.count("the remote clipboard is not taken."), 2) << log.text();
    connection->detachViewer();
}

TEST_F(ServerConnectionTest, PlaybackSpeedsStopAtBothEndsAndFileNamesAreSafe) {
    make(vncSettings().get());
    connection->establish(nullptr, false, false, false);
    ScriptedSession* s = session();
    s->clearCalls();
    EXPECT_STREQ(connection->playbackSpeedName()->UTF8String(), "1x");
    connection->decreasePlaybackSpeed();
    EXPECT_STREQ(connection->playbackSpeedName()->UTF8String(), "1/2x");
    EXPECT_TRUE(s->called("rate 1/2"));
    for (int i = 0; i < 5; ++i) connection->decreasePlaybackSpeed();
    EXPECT_STREQ(connection->playbackSpeedName()->UTF8String(), "1/4x");
    for (int i = 0; i < 12; ++i) connection->increasePlaybackSpeed();
    EXPECT_STREQ(connection->playbackSpeedName()->UTF8String(), "64x");
    EXPECT_TRUE(s->called("rate 64/1"));

    struct Case {
        const char* name;
        const char* machine;
        const char* proposed;
    };
    // 2026-01-02 03:04:05 local time.
    struct tm when {};
    when.tm_year = 126;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    when.tm_isdst = -1;
    const int64_t now = int64_t(mktime(&when));
    const Case recordings[] = {{"office", nullptr, "office 2026-01-02 03.04"},
                               {"", "M-1", "Record (M-1) 2026-01-02 03.04"},
                               {"a/b\x01\nc", nullptr, "a-b--c 2026-01-02 03.04"}};
    for (const Case& c : recordings)
        EXPECT_STREQ(QDServerConnection::proposedRecordingName(ns(c.name).get(),
                                                               c.machine ? ns(c.machine).get() : nullptr, now)
                         ->UTF8String(),
                     c.proposed);
    EXPECT_STREQ(QDServerConnection::proposedScreenshotName(nullptr, now)->UTF8String(),
                 "Screenshot 2026-01-02 03.04.05");
    EXPECT_STREQ(QDServerConnection::proposedScreenshotName(ns("../x").get(), now)->UTF8String(),
                 "..-x 2026-01-02 03.04.05");
}

// The save dialogs open in the desktop or documents folder only when it exists: a home without it
// starts in the home folder, not in the program's working folder.
TEST(ServerConnectionSaveFolder, AMissingDesktopOrDocumentsFolderFallsBackToTheHomeFolder) {
    TempFolder home("save-folder");
    ASSERT_EQ(mkdir(home.file("Desktop").c_str(), 0700), 0);
    ASSERT_TRUE(writeFile(home.file("Documents"), "a file, not a folder"));
    const struct {
        const char* preferred;  // below the home folder; null: none
        const char* expected;   // below the home folder; "": the home folder itself
    } cases[] = {{"Desktop", "Desktop"}, {"Documents", ""}, {"Pictures", ""}, {nullptr, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferred ? c.preferred : "none");
        NRef<NString> preferred = c.preferred ? ns(home.file(c.preferred).c_str()) : NRef<NString>();
        NRef<NString> folder =
            QDServerConnection::saveDialogFolder(preferred.get(), ns(home.path().c_str()).get());
        ASSERT_TRUE(folder);
        EXPECT_EQ(std::string(folder->UTF8String()), *c.expected ? home.file(c.expected) : home.path());
    }
    EXPECT_FALSE(QDServerConnection::saveDialogFolder(ns(home.file("Pictures").c_str()).get(), nullptr));
}

TEST_F(ServerConnectionTest, ScreenshotAndRecordingWithoutASessionOnlyLog) {
    make(vncSettings().get());
    int asked = 0;
    QDServerConnection::Environment environment;
    environment.classFactory = factory;
    environment.appSettings = app;
    environment.keyMapper = mapper;
    environment.chooseSaveFile = [&](NString*, NString*, NString*, NString*) {
        ++asked;
        return NRef<NString>();
    };
    connection->setEnvironment(environment);
    connection->takeScreenshot();
    connection->startRecording();
    EXPECT_EQ(asked, 0);
    // A cancelled choice and a missing viewer write nothing.
    EXPECT_FALSE(connection->screenshotPanelDidEnd(nullptr));
    EXPECT_FALSE(connection->screenshotPanelDidEnd(ns("/nonexistent/x.PNG").get()));
    EXPECT_FALSE(connection->recordingPanelDidEnd(nullptr));
}

}  // namespace
