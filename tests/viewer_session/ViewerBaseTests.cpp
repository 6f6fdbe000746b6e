// The viewer base on a real server connection over a scripted session: its timers, the settings it
// follows (pause on hide, default clipboard synchronisation, observe mode), activation, reconnect
// bookkeeping, close reasons, the first window size of a computer, screen-lock requests and resize
// pass-through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewerSessionTestSupport.h"
#include "settings/RFBServerSettingsKeys.h"

using namespace viewertest;

namespace {

// Counts what the base asks of the window side on its timers.
class CountingViewer final : public QDQtViewer {
    N_OBJECT(CountingViewer)
public:
    void updateConnectionInfo() override { ++infoUpdates; }
    void updatePlayerPanel(bool) override { ++playerUpdates; }
    void updateRecordingTime() override { ++recordingUpdates; }
    void showInfo(bool on) { setConnectionInfoVisible(on); }
    int infoUpdates = 0;
    int playerUpdates = 0;
    int recordingUpdates = 0;
};

class ViewerBaseTest : public ViewerTest {
public:
    NRef<CountingViewer> makeCounting() {
        NRef<CountingViewer> counting = nnew<CountingViewer>();
        viewer = counting;
        counting->setAppSettings(app.get());
        counting->setHookInstaller([] {});
        counting->initWithConnection(connection.get());
        return counting;
    }
    void setApp(const char* key, bool value) {
        app->setObjectForKey(NNumber::numberWithBool(value).get(), ns(key).get());
    }
    void bringToRunningState() {
        ScriptedSession* s = session.get();
        s->callbacks().initFinished.perform(QDRemoteConnection::Ref(s), 0);
        s->callbacks().validated.perform(QDRemoteConnection::Ref(s));
        ASSERT_TRUE(pumpUntil([&] { return connection->state() == kQDServerConnectionFramebufferFetched; }));
    }
};

TEST_F(ViewerBaseTest, TimersRunAtTheirIntervalsUntilCleanup) {
    NRef<CountingViewer> v = makeCounting();
    v->initializeViewer(false);
    struct Case {
        NRef<NTimer> timer;
        double interval;
    } cases[] = {{v->statisticsTimer(), 1.0}, {v->playerTimer(), 0.2}, {v->recordingTimer(), 1.0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(c.timer);
        EXPECT_DOUBLE_EQ(c.timer->timeInterval(), c.interval);
        EXPECT_TRUE(c.timer->repeats());
        EXPECT_TRUE(c.timer->isValid());
    }
    // A second initialisation replaces the timers rather than adding three more.
    v->initializeViewer(false);
    for (const Case& c : cases) EXPECT_FALSE(c.timer->isValid());
    NRef<NTimer> second = v->statisticsTimer();
    v->cleanup();
    EXPECT_FALSE(second->isValid());
    EXPECT_FALSE(v->statisticsTimer());
    EXPECT_FALSE(v->playerTimer());
    EXPECT_FALSE(v->recordingTimer());
}

TEST_F(ViewerBaseTest, TimerTicksUpdateOnlyWhatIsShownAndNothingAfterCleanup) {
    NRef<CountingViewer> v = makeCounting();
    v->statisticsTick();
    EXPECT_EQ(v->infoUpdates, 0);  // the panel is hidden
    v->showInfo(true);
    v->statisticsTick();
    EXPECT_EQ(v->infoUpdates, 1);
    v->playerTick();
    EXPECT_EQ(v->playerUpdates, 0);  // no recording plays
    v->recordingTick();
    EXPECT_EQ(v->recordingUpdates, 1);
    v->cleanup();
    v->statisticsTick();
    v->recordingTick();
    EXPECT_EQ(v->infoUpdates, 1);
    EXPECT_EQ(v->recordingUpdates, 1);
}

TEST_F(ViewerBaseTest, PauseOnHideFollowsTheSettingFromItsFirstRead) {
    struct Step {
        const char* what;  // "hide", "show", "on", "off", "read"
        std::vector<std::string> sessionCalls;
    };
    struct Case {
        const char* name;
        bool settingAtStart;
        std::vector<Step> steps;
    } cases[] = {
        {"not before the first read", true, {{"hide", {}}, {"show", {}}}},
        {"pauses and resumes once read", true, {{"read", {}}, {"hide", {"pause"}}, {"show", {"resume"}}}},
        {"switched off while hidden resumes at once",
         true,
         {{"read", {}}, {"hide", {"pause"}}, {"off", {"resume"}}, {"show", {}}}},
        {"off stays off", false, {{"read", {}}, {"hide", {}}, {"off", {}}}},
        {"switched on later", false, {{"read", {}}, {"on", {}}, {"hide", {"pause"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setApp("pauseViewerOnHide", c.settingAtStart);
        NRef<QDQtViewer> v = makeViewer();
        links.clear();
        FakeLink* window = addWindow(true, 1);
        for (const Step& step : c.steps) {
            session->calls.clear();
            const std::string what = step.what;
            // Hidden: the session's only window is minimised.
            window->minimized = what == "hide";
            if (what == "hide") v->windowHidden();
            if (what == "show") v->windowShown();
            if (what == "read") v->appSettingsChanged();
            if (what == "on" || what == "off") {
                setApp("pauseViewerOnHide", what == "on");
                v->appSettingsChanged();
            }
            EXPECT_EQ(session->calls, step.sessionCalls) << what;
        }
        v->cleanup();
    }
}

TEST_F(ViewerBaseTest, ActivationFocusesTheSessionUnlessFocusFollowsTheMouse) {
    struct Case {
        bool autofocus;
        int focus;
    } cases[] = {{false, 1}, {true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autofocus);
        setApp("isViewerAutofocusEnabled", c.autofocus);
        delegate->focused = 0;
        NRef<QDQtViewer> v = makeViewer();
        EXPECT_EQ(v->isAutofocusEnabled(), c.autofocus);
        QObject window;
        v->windowActivated(&window);
        EXPECT_EQ(delegate->focused, c.focus);
        v->cleanup();
    }
    // Deactivation reaches a focused session whatever the setting, and releases the pressed modifiers.
    NRef<QDQtViewer> v = makeViewer();
    connection->setFocused(true);
    session->calls.clear();
    QObject window;
    v->windowDeactivated(&window);
    EXPECT_EQ(delegate->unfocused, 1);
    EXPECT_EQ(session->count("release all"), 1);
}

TEST_F(ViewerBaseTest, HidingWaitsForEveryShownWindow) {
    setApp("pauseViewerOnHide", true);
    NRef<QDQtViewer> v = makeViewer();
    v->appSettingsChanged();
    FakeLink* first = addWindow(true, 1);
    FakeLink* second = addWindow(true, 2);
    addWindow(false, 3);  // a window whose display went away does not count
    first->minimized = true;
    v->windowHidden();
    EXPECT_EQ(session->count("pause"), 0);
    second->minimized = true;
    v->windowHidden();
    EXPECT_EQ(session->count("pause"), 1);
    v->windowShown();  // every window still minimised: nothing to resume
    EXPECT_EQ(session->count("resume"), 0);
    second->minimized = false;
    v->windowShown();
    EXPECT_EQ(session->count("resume"), 1);
}

TEST_F(ViewerBaseTest, ReconnectsAreCountedOnlyWhileTheViewerHasItsSession) {
    NRef<QDQtViewer> v = makeViewer();
    NRef<NObject> a = nnew<NObject>(), b = nnew<NObject>();
    v->autoreconnectStarted(a.get(), b.get());
    EXPECT_TRUE(v->isReconnecting());
    v->autoreconnectFinished(a.get());
    EXPECT_FALSE(v->isReconnecting());
    v->autoreconnectStarted(a.get(), b.get());
    v->cleanup();
    v->autoreconnectFinished(a.get());
    EXPECT_TRUE(v->isReconnecting());  // ignored without a session
}

TEST_F(ViewerBaseTest, CloseReasons) {
    struct Case {
        const char* name;
        bool fileTransfers;
        bool confirmSetting;
        bool running;
        int liveWindows;
        int32_t reason;
    } cases[] = {
        {"nothing to ask", false, false, false, 1, kQDViewerCloseReasonNone},
        {"file transfer even with confirmation off", true, false, false, 1, kQDViewerCloseReasonFileTransfer},
        {"confirmation on but not running", false, true, false, 1, kQDViewerCloseReasonNone},
        {"several windows", false, false, false, 2, kQDViewerCloseReasonSeveralWindows},
        {"file transfer before several windows", true, false, false, 2, kQDViewerCloseReasonFileTransfer},
        {"confirmation on and running", false, true, true, 1, kQDViewerCloseReasonConnectionInProgress},
    };
    bool running = false;  // the running case comes last: the session does not stop running
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.running && !running) {
            bringToRunningState();
            running = true;
        }
        setApp("shouldConfirmViewerClose", c.confirmSetting);
        session->fileTransfers = c.fileTransfers;
        NRef<QDQtViewer> v = makeViewer();
        links.clear();
        for (int i = 0; i < c.liveWindows; ++i) addWindow(true, i + 1);
        EXPECT_EQ(v->shouldConfirmClose(), c.reason);
        v->cleanup();
    }
}

TEST_F(ViewerBaseTest, InitialSizeOfAComputer) {
    auto withState = [](NObject* state) {
        NRef<RFBSettings> s = nnew<RFBSettings>();
        if (state)
            s->setGenericAppSpecificSettings(
                NDictionary::dictionaryWithObjectForKey(state, ns("windowState").get()).get());
        return s;
    };
    auto contentState = [](NObject* w, NObject* h) {
        NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
        if (w) d->setObjectForKey(w, ns("contentWidth").get());
        if (h) d->setObjectForKey(h, ns("contentHeight").get());
        return d;
    };
    auto num = [](double v) { return NNumber::numberWithDouble(v); };
    struct Case {
        const char* name;
        NRef<RFBSettings> settings;
        int64_t width, height;
    } cases[] = {
        {"no settings", nullptr, 1024, 768},
        {"no app settings", nnew<RFBSettings>(), 1024, 768},
        {"window state not a dictionary", withState(ns("1024").get()), 1024, 768},
        {"content height missing", withState(contentState(num(800).get(), nullptr).get()), 1024, 768},
        {"content width a string", withState(contentState(ns("800").get(), num(600).get()).get()), 1024, 768},
        {"small sizes raised", withState(contentState(num(200).get(), num(100).get()).get()), 420, 300},
        {"stored size", withState(contentState(num(1600.7).get(), num(900).get()).get()), 1600, 900},
        {"sizes beyond any screen bounded", withState(contentState(num(1e12).get(), num(1e12).get()).get()),
         32767, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NIntSize size = QDViewerWithActions::initialSize(c.settings.get());
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

TEST_F(ViewerBaseTest, ScreenLockRequests) {
    struct Case {
        const char* name;
        bool hasInterface;
        const char* message;
        NResult status;
        std::vector<std::string> calls;
        bool pending;
    } cases[] = {
        {"empty message sends none", true, "", NResultOK, {"lock 1"}, true},
        {"with message", true, "back soon", NResultOK, {"lock 1 back soon"}, true},
        {"not sent leaves nothing pending", true, "x", NResultFail, {"lock 1 x"}, false},
        {"no interface", false, "x", NResultOK, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->screenLocking = c.hasInterface;
        session->lockStatus = c.status;
        session->calls.clear();
        NRef<QDQtViewer> v = makeViewer();
        EXPECT_EQ(v->isScreenLockAvailable(), c.hasInterface);
        v->requestScreenLock(ns(c.message).get());
        EXPECT_EQ(session->calls, c.calls);
        EXPECT_EQ(v->isScreenLockPending(), c.pending);
        EXPECT_EQ(v->canChangeScreenLock(), c.hasInterface && !c.pending);
        v->cancelScreenLockRequest();
        EXPECT_FALSE(v->isScreenLockPending());
        v->cleanup();
    }
}

TEST_F(ViewerBaseTest, ViewResizeGoesToTheSession) {
    struct Case {
        bool hasInterface;
        bool supported;
        int64_t adjustedWidth;
        std::vector<std::string> calls;
    } cases[] = {{true, true, 800, {"view size 801x601"}}, {false, false, 801, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hasInterface);
        session->viewResize = c.hasInterface;
        session->calls.clear();
        NRef<QDQtViewer> v = makeViewer();
        EXPECT_EQ(v->isViewResizeSupported(), c.supported);
        EXPECT_EQ(v->adjustedViewSize(NIntSize{801, 601}, NIntSize{801, 601}).width, c.adjustedWidth);
        v->setSize(NIntSize{801, 601});
        EXPECT_EQ(session->calls, c.calls);
        v->cleanup();
    }
}

TEST_F(ViewerBaseTest, ObserveModeAndClipboardAtInitialisation) {
    struct Case {
        const char* name;
        int mode;  // -1: setting missing
        bool observeArgument;
        int syncClipboard;  // -1: setting missing
        bool observe;
        bool clipboardOff;
    } cases[] = {
        {"settings missing: control, clipboard kept", -1, false, -1, false, false},
        {"mode watch", 0, false, -1, true, false},
        {"mode control, asked to watch", 1, true, -1, true, false},
        {"mode control", 1, false, 1, false, false},
        {"default sync off", 1, false, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->removeObjectForKey(ns("kQDSettingsKeyDefaultConnectionMode").get());
        app->removeObjectForKey(ns("isDefaultSyncClipboard").get());
        if (c.mode >= 0)
            app->setObjectForKey(NNumber::numberWithInt(c.mode).get(),
                                 ns("kQDSettingsKeyDefaultConnectionMode").get());
        if (c.syncClipboard >= 0) setApp("isDefaultSyncClipboard", c.syncClipboard == 1);
        (void)session->settings()->setObjectForKey(NNumber::numberWithBool(true).get(),
                                                   kRFBKeyClipboardIsAutoSyncEnabled);
        session->calls.clear();
        NRef<QDQtViewer> v = makeViewer();
        v->initializeViewer(c.observeArgument);
        EXPECT_EQ(connection->observeMode(), c.observe);
        EXPECT_EQ(v->isObserveMode(), c.observe);
        EXPECT_EQ(v->initialObserveMode(), c.observeArgument);
        EXPECT_EQ(!session->settings()->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled), c.clipboardOff);
        EXPECT_EQ(session->count("apply") > 0, c.clipboardOff);
        v->cleanup();
    }
}

}  // namespace
