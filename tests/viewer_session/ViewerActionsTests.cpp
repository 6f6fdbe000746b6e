// The viewer's actions on a real server connection over the scripted session: every action name with
// its parameter, what reached the session, the server connection's live settings, the viewer's own
// operations and the targets beyond the viewer; parameters of the wrong class; unknown names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewerSessionTestSupport.h"
#include "foundation/core/NLog.h"
#include "servers/QDCloudSettings.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "viewer/qt/actions/QDViewerActionTargets.h"
#include "viewer/qt/actions/QDViewerActionsModel.h"
#include "viewer/qt/actions/QDViewerModelNames.h"

using namespace viewertest;

namespace {

// What the viewer asked of its own window side.
class RecordingViewer final : public QDQtViewer {
    N_OBJECT(RecordingViewer)
public:
    void rebuildActionsModel() override {
        note("rebuild");
        QDQtViewer::rebuildActionsModel();
    }
    void updatePlayerPanel(bool) override { note("player"); }
    void updateWindowTitle() override { note("title"); }
    void showObserveNotice() override { note("observe notice"); }
    void applySessionSettings(bool observe) override {
        note(std::string("apply settings ") + (observe ? "1" : "0"));
        QDQtViewer::applySessionSettings(observe);
    }
    void updateConnectionInfo() override { note("connection info"); }
    void note(const std::string& line) { calls.push_back(line); }
    std::vector<std::string> calls;
};

// The log lines of one test.
std::vector<std::string>& logLines() {
    static std::vector<std::string> lines;
    return lines;
}

void recordLog(const char* tag, const void*, int32_t level, const char* format, va_list arguments) {
    // Only the viewer's lines, which come on the GUI thread.
    if (!tag || std::string(tag) != "ViewerA") return;
    va_list copy;
    va_copy(copy, arguments);
    NRef<NString> line = NString::stringWithCFormatV(format, copy);
    va_end(copy);
    logLines().push_back(std::to_string(level) + " " + (line ? line->UTF8String() : ""));
}

class ViewerActionsTest : public ViewerTest {
public:
    void SetUp() override {
        ScriptedSession::offersPlayback() = true;
        ViewerTest::SetUp();
        QDViewerActionTargets targets;
        targets.startHubAction = [this](NString* uid, NString* path) {
            reached.push_back(std::string("hub ") + uid->UTF8String() + " " + path->UTF8String());
        };
        targets.startChatWithServer = [this](NString* uid) {
            reached.push_back(std::string("chat ") + uid->UTF8String());
        };
        targets.connectFileTransfer = [this](RFBServerSettings* s) {
            reached.push_back(std::string("file transfer ") + (ncast<QDPSettings>(s) ? "qdp" : "other"));
        };
        targets.activateMainWindow = [this] { reached.push_back("main window"); };
        targets.keyMapper = [this] { return mapper; };
        targets.showLockMessageRequester = [this](QDViewerWithActions*) {
            reached.push_back("lock requester");
        };
        targets.takeScreenshot = [this](QDServerConnection*) { reached.push_back("screenshot"); };
        targets.startRecording = [this](QDServerConnection*) { reached.push_back("start recording"); };
        targets.stopRecording = [this](QDServerConnection*) { reached.push_back("stop recording"); };
        targets.sendClipboard = [this](QDServerConnection*) { reached.push_back("send clipboard"); };
        targets.getClipboard = [this](QDServerConnection*) { reached.push_back("get clipboard"); };
        targets.slowerPlayback = [this](QDServerConnection*) { reached.push_back("slower"); };
        targets.fasterPlayback = [this](QDServerConnection*) { reached.push_back("faster"); };
        QDViewerActionTargets::setCurrent(targets);
        recording = nnew<RecordingViewer>();
        viewer = recording;
        recording->setAppSettings(app.get());
        recording->setHookInstaller([] {});
        recording->setWindowMaker([this](QDQtViewer* v, QDGLRenderer* r) -> NRef<QDViewerWindowLink> {
            NRef<FakeLink> link = nnew<FakeLink>(v, r, &log, "w" + std::to_string(links.size()));
            if (onLink) onLink(link.get());
            links.push_back(link);
            return NRef<QDViewerWindowLink>(link.get());
        });
        recording->initWithConnection(connection.get());
        nlogSetHandler(&recordLog);
        logLines().clear();
    }
    void TearDown() override {
        nlogSetHandler(nullptr);
        ScriptedSession::offersPlayback() = false;
        QDViewerActionTargets::resetCurrent();
        QDViewerModelEnvironment::resetCurrent();
        ViewerTest::TearDown();
    }
    void perform(const char* action, NObject* param) {
        recording->performAction(NString::constantStringNoRetain(action), param);
    }
    void clear() {
        recording->calls.clear();
        session->calls.clear();
        reached.clear();
        logLines().clear();
    }
    NRef<RFBServerSettings> live() { return connection->remoteConnectionSettings(); }

    NRef<RecordingViewer> recording;
    std::vector<std::string> reached;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : ", ") + l;
    return out;
}

// Each action: what the viewer did on its side, what reached the session and the targets, and what
// reached the log (every action logs its line first).
TEST_F(ViewerActionsTest, EachActionReachesItsTarget) {
    NRef<NObject> none;
    struct Case {
        const char* action;
        NRef<NObject> param;
        const char* viewerCalls;
        const char* sessionCalls;
        const char* reachedTargets;
    } cases[] = {
        {kQDActionObserveMode, none, "apply settings 1, rebuild, observe notice", "", ""},
        {kQDActionControlMode, none, "apply settings 0, rebuild", "", ""},
        {kQDActionObserveModeToggle, none, "apply settings 1, rebuild, observe notice", "", ""},
        {kQDActionObserveModeToggle, none, "apply settings 0, rebuild", "", ""},
        {kQDActionZoomFit, none, "", "", ""},
        {kQDActionClipboardAutosyncToggle, none, "rebuild", "apply", ""},
        {kQDActionClipboardAutosyncEnable, none, "rebuild", "apply", ""},
        {kQDActionClipboardAutosyncDisable, none, "rebuild", "apply", ""},
        {kQDActionClipboardSend, none, "", "", "send clipboard"},
        {kQDActionClipboardGet, none, "", "", "get clipboard"},
        {kQDActionScreenLock, none, "", "", "lock requester"},
        {kQDActionScreenUnlock, none, "rebuild", "lock 0", ""},
        {kQDActionScreenshot, none, "", "", "screenshot"},
        {kQDActionRecordingStart, none, "", "", "start recording"},
        {kQDActionRecordingStop, none, "", "", "stop recording"},
        {kQDActionHideLocalCursorToggle, none, "", "apply", ""},
        {kQDActionAlwaysShowCursorToggle, none, "", "apply", ""},
        {kQDActionConnectionInfoShow, none, "rebuild, connection info", "", ""},
        {kQDActionConnectionInfoHide, none, "rebuild, connection info", "", ""},
        {kQDActionDisplaySelect, NRef<NObject>(NNumber::numberWithUnsignedInt(0).get()), "", "apply", ""},
        {kQDActionBppSet, NRef<NObject>(NNumber::numberWithInt(16).get()), "", "apply", ""},
        {kQDActionAppleQualitySet, NRef<NObject>(ns("apple.qualityLevelMedium").get()), "", "apply", ""},
        {kQDActionServerScalingToggle, none, "", "apply", ""},
        {kQDActionServerOSSet, NRef<NObject>(ns("linux").get()), "", "apply", ""},
        {kQDActionForceQuitSequenceSend, none, "", "shortcut force_quit", ""},
        {kQDActionCadSequenceSend, none, "", "shortcut ctrlaltdel", ""},
        {kQDActionReports, none, "", "", ""},  // not a cloud computer
        {kQDActionRemoteInputToggle, none, "", "", ""},
        {kQDActionWallpaperToggle, none, "", "", ""},
        {kQDActionKeyboardModeSet, NRef<NObject>(NNumber::numberWithInt(2).get()), "rebuild, title", "", ""},
        {kQDActionKeyboardModeSet, none, "rebuild, title", "", ""},
        {kQDActionAutofocusSet, NRef<NObject>(NNumber::trueNumber().get()), "rebuild", "", ""},
        {kQDActionAutofocusSet, NRef<NObject>(ns("yes").get()), "rebuild", "", ""},
        {kQDActionPlay, none, "player", "resume playback", ""},
        {kQDActionPause, none, "player", "pause playback", ""},
        {kQDActionPlayPauseToggle, none, "player", "resume playback", ""},
        {kQDActionPlayPauseToggle, none, "player", "pause playback", ""},
        {kQDActionSpeedDown, none, "player", "", "slower"},
        {kQDActionSpeedUp, none, "player", "", "faster"},
        {kQDActionSpeedSet, NRef<NObject>(ns("2x").get()), "", "", ""},
        {kQDActionVolumeSet, NRef<NObject>(ns("loud").get()), "player", "", ""},
        {kQDActionMainWindowShow, none, "", "", "main window"},
        // Parameters of the wrong class do nothing.
        {kQDActionDisplaySelect, NRef<NObject>(ns("1").get()), "", "", ""},
        {kQDActionBppSet, NRef<NObject>(ns("16").get()), "", "", ""},
        {kQDActionAppleQualitySet, NRef<NObject>(NNumber::numberWithInt(1).get()), "", "", ""},
        {kQDActionDisplayModeSelect, NRef<NObject>(ns("mode").get()), "", "", ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.action);
        clear();
        perform(c.action, c.param.get());
        pumpFor(0.0);
        EXPECT_EQ(joined(recording->calls), c.viewerCalls);
        EXPECT_EQ(joined(session->calls), c.sessionCalls);
        EXPECT_EQ(joined(reached), c.reachedTargets);
        ASSERT_FALSE(logLines().empty());
        EXPECT_EQ(logLines().front(), std::string("2 action: ") + c.action + ".");
        EXPECT_EQ(logLines().size(), 1u) << joined(logLines());
    }
}

// The live settings the choices change, and the viewer state they set.
TEST_F(ViewerActionsTest, ChoicesChangeTheSessionSettings) {
    perform(kQDActionBppSet, NNumber::numberWithInt(8).get());
    EXPECT_EQ(ncast<RFBSettings>(live().get())->preferredBppValue(), 8);
    perform(kQDActionAppleQualitySet, ns("apple.qualityLevelGrayscale").get());
    EXPECT_EQ(std::string(live()->stringForKey(kRFBKeyAppleQualityLevel)->UTF8String()),
              "apple.qualityLevelGrayscale");
    bool hidden = live()->boolForKey(kRFBKeyHideLocalCursor);
    perform(kQDActionHideLocalCursorToggle, nullptr);
    EXPECT_NE(live()->boolForKey(kRFBKeyHideLocalCursor), hidden);
    perform(kQDActionClipboardAutosyncDisable, nullptr);
    EXPECT_FALSE(live()->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled));
    perform(kQDActionClipboardAutosyncToggle, nullptr);
    EXPECT_TRUE(live()->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled));

    perform(kQDActionObserveMode, nullptr);
    EXPECT_TRUE(connection->observeMode());
    perform(kQDActionControlMode, nullptr);
    EXPECT_FALSE(connection->observeMode());
    perform(kQDActionConnectionInfoShow, nullptr);
    EXPECT_TRUE(recording->isConnectionInfoVisible());
    perform(kQDActionConnectionInfoHide, nullptr);
    EXPECT_FALSE(recording->isConnectionInfoVisible());
    perform(kQDActionAutofocusSet, NNumber::trueNumber().get());
    EXPECT_TRUE(recording->isAutofocusEnabled());
    perform(kQDActionAutofocusSet, NNumber::falseNumber().get());
    EXPECT_FALSE(recording->isAutofocusEnabled());

    connection->setUpKeyboardProfile();
    NRef<NString> profile = connection->keyboardProfile();
    ASSERT_TRUE(profile);
    perform(kQDActionKeyboardModeSet, NNumber::numberWithInt(2).get());
    EXPECT_EQ(mapper->modeForProfile(profile.get()), 2);

    // Unlocking sets the pending flag until the session reports the lock state.
    perform(kQDActionScreenUnlock, nullptr);
    EXPECT_TRUE(recording->isScreenLockPending());
}

// The volume stays within 0 and 1; a playback at its end is not resumed by the toggle.
TEST_F(ViewerActionsTest, VolumeAndPlaybackEdges) {
    struct Case {
        double start;
        const char* action;
        NRef<NObject> param;
        double expected;
    } cases[] = {
        {0.95, kQDActionVolumeUp, NRef<NObject>(), 1.0},
        {0.05, kQDActionVolumeDown, NRef<NObject>(), 0.0},
        {0.5, kQDActionVolumeUp, NRef<NObject>(), 0.6},
        {0.5, kQDActionVolumeSet, NRef<NObject>(NNumber::numberWithDouble(0.25).get()), 0.25},
        {0.5, kQDActionVolumeSet, NRef<NObject>(NNumber::numberWithDouble(7.0).get()), 1.0},
        {0.5, kQDActionVolumeSet, NRef<NObject>(NNumber::numberWithDouble(-1.0).get()), 0.0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " from " + std::to_string(c.start));
        session->playbackVolume = c.start;
        perform(c.action, c.param.get());
        EXPECT_NEAR(session->playbackVolume, c.expected, 1e-9);
    }
}

// Unknown names warn; the screen lock opens no requester while the screen is already locked.
TEST_F(ViewerActionsTest, UnknownNamesAndLockedScreens) {
    perform("warpDrive", nullptr);
    ASSERT_EQ(logLines().size(), 2u);
    EXPECT_EQ(logLines()[1], "1 unknown action: warpDrive");
    clear();
    session->screenLocked = true;
    perform(kQDActionScreenLock, nullptr);
    EXPECT_TRUE(reached.empty());
    // Without a lock interface neither lock action does anything.
    session->screenLocking = false;
    session->screenLocked = false;
    perform(kQDActionScreenLock, nullptr);
    perform(kQDActionScreenUnlock, nullptr);
    EXPECT_TRUE(reached.empty());
    EXPECT_TRUE(session->calls.empty());
}

// Cloud computers: reports, system actions and chat reach the main window with the machine UID; file
// transfer goes to the first QDP connection of the computer.
TEST_F(ViewerActionsTest, CloudActionsNameTheMachine) {
    NRef<QDCloudSettings> cloud = nnew<QDCloudSettings>();
    (void)cloud->setObjectForKey(ns("M-1").get(), kRFBKeyAgentMachineUID);
    QDViewerModelEnvironment environment;
    environment.cloudServerWithUid = [cloud](NString*) { return cloud; };
    QDViewerModelEnvironment::setCurrent(environment);
    const std::pair<const char*, const char*> cases[] = {
        {kQDActionReports, "hub M-1 reports/overview"},
        {kQDActionLogout, "hub M-1 manage/actions"},
        {kQDActionReboot, "hub M-1 manage/actions"},
        {kQDActionSleep, "hub M-1 manage/actions"},
        {kQDActionShutdown, "hub M-1 manage/actions"},
        {kQDActionEmptyTrash, "hub M-1 manage/actions"},
        {kQDActionChat, "chat M-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        clear();
        perform(c.first, nullptr);
        EXPECT_EQ(joined(reached), c.second);
    }
    // A VNC computer in the cloud without a QDP connection: no file transfer.
    clear();
    perform(kQDActionFileTransfer, nullptr);
    EXPECT_TRUE(reached.empty());
}

// The Qt viewer zooms the window the parameter names, and nothing for anything else.
TEST_F(ViewerActionsTest, ZoomReachesTheNamedWindow) {
    recording->initializeViewer(false);
    FakeLink* first = addWindow(true, 1);
    FakeLink* second = addWindow(true, 2);
    log.lines.clear();
    perform(kQDActionZoomFit, second);
    perform(kQDActionZoomActual, first);
    perform(kQDActionZoomFit, ns("w0").get());
    EXPECT_EQ(joined(log.lines), "w1: zoom fit, w0: zoom actual");
}

}  // namespace
