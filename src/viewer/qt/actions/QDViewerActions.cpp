// The viewer's action dispatcher (QDViewerWithActions::performAction: a table from action name to the
// member that runs it) and the targets it reaches beyond the viewer (QDViewerActionTargets.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>

#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "app/QDServerConnection.h"
#include "connection/MQDPlaybackControl.h"
#include "connection/MQDScreenLocking.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "keyboard/QDKeyMapper.h"
#include "servers/QDCloudSettings.h"
#include "settings/QDPSettings.h"
#include "settings/RFBServerSettings.h"
#include "viewer/qt/actions/QDViewerActionTargets.h"
#include "viewer/qt/actions/QDViewerActionsModel.h"
#include "viewer/qt/actions/QDViewerModelNames.h"
#include "viewer/qt/session/QDQtViewer.h"
#include "viewer/qt/session/QDViewerWithActions.h"

namespace {

constexpr char kQDViewerActionsTag[] = "ViewerA";
constexpr double kVolumeStep = 0.1;

// A target the program has no object for now: the choice is logged, not silently dropped.
void missingActionTarget(const char* what) {
    nlog(kQDViewerActionsTag, nullptr, kNLogLevelWarn, "%s: not available.", what);
}

QDViewerActionTargets makeStandardTargets() {
    QDViewerActionTargets made;
    // The cloud computer's pages and its chat are the main window's.
    made.startHubAction = [](NString* machineUID, NString* hubPath) {
        if (NRef<QDMainWindowController> main = QDMainWindowController::shared())
            main->startHubAction(machineUID, hubPath);
        else
            missingActionTarget("the cloud computer's pages (no main window)");
    };
    made.startChatWithServer = [](NString* machineUID) {
        if (NRef<QDMainWindowController> main = QDMainWindowController::shared())
            main->startChatWithServer(machineUID);
        else
            missingActionTarget("chat with the computer (no main window)");
    };
    made.connectFileTransfer = [](RFBServerSettings* settings) {
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
            dispatcher->connectFileTransfer(settings);
        else
            missingActionTarget("file transfer (no dispatcher)");
    };
    made.activateMainWindow = [] {
        if (NRef<QDMainWindowController> main = QDMainWindowController::shared())
            main->activate();
        else
            missingActionTarget("the main window");
    };
    made.keyMapper = [] { return QDKeyMapper::shared(); };
    made.showLockMessageRequester = [](QDViewerWithActions* viewer) {
        // The Qt viewer asks for the message; a viewer without windows locks without one.
        if (QDQtViewer* qt = ncast<QDQtViewer>(viewer)) {
            qt->showLockMessageRequester();
            return;
        }
        nlog(kQDViewerActionsTag, viewer, kNLogLevelInfo,
             "no lock message requester: locking without a message.");
        viewer->requestScreenLock(nullptr);
    };
    made.takeScreenshot = [](QDServerConnection* connection) { connection->takeScreenshot(); };
    made.startRecording = [](QDServerConnection* connection) { connection->startRecording(); };
    made.stopRecording = [](QDServerConnection* connection) { connection->stopRecording(); };
    made.sendClipboard = [](QDServerConnection* connection) { connection->sendClipboard(); };
    made.getClipboard = [](QDServerConnection* connection) { connection->getClipboard(); };
    made.slowerPlayback = [](QDServerConnection* connection) { connection->decreasePlaybackSpeed(); };
    made.fasterPlayback = [](QDServerConnection* connection) { connection->increasePlaybackSpeed(); };
    return made;
}

QDViewerActionTargets& currentActionTargets() {
    static QDViewerActionTargets targets = QDViewerActionTargets::standard();
    return targets;
}

template <typename F>
void keepOrStandardTarget(F* target, const F& given, const F& fallback) {
    *target = given ? given : fallback;
}

}  // namespace

const QDViewerActionTargets& QDViewerActionTargets::standard() {
    static const QDViewerActionTargets targets = makeStandardTargets();
    return targets;
}

void QDViewerActionTargets::setCurrent(const QDViewerActionTargets& given) {
    const QDViewerActionTargets& fallback = standard();
    QDViewerActionTargets& t = currentActionTargets();
    keepOrStandardTarget(&t.startHubAction, given.startHubAction, fallback.startHubAction);
    keepOrStandardTarget(&t.startChatWithServer, given.startChatWithServer, fallback.startChatWithServer);
    keepOrStandardTarget(&t.connectFileTransfer, given.connectFileTransfer, fallback.connectFileTransfer);
    keepOrStandardTarget(&t.activateMainWindow, given.activateMainWindow, fallback.activateMainWindow);
    keepOrStandardTarget(&t.keyMapper, given.keyMapper, fallback.keyMapper);
    keepOrStandardTarget(&t.showLockMessageRequester, given.showLockMessageRequester,
                         fallback.showLockMessageRequester);
    keepOrStandardTarget(&t.takeScreenshot, given.takeScreenshot, fallback.takeScreenshot);
    keepOrStandardTarget(&t.startRecording, given.startRecording, fallback.startRecording);
    keepOrStandardTarget(&t.stopRecording, given.stopRecording, fallback.stopRecording);
    keepOrStandardTarget(&t.sendClipboard, given.sendClipboard, fallback.sendClipboard);
    keepOrStandardTarget(&t.getClipboard, given.getClipboard, fallback.getClipboard);
    keepOrStandardTarget(&t.slowerPlayback, given.slowerPlayback, fallback.slowerPlayback);
    keepOrStandardTarget(&t.fasterPlayback, given.fasterPlayback, fallback.fasterPlayback);
}

void QDViewerActionTargets::resetCurrent() {
    currentActionTargets() = standard();
}

const QDViewerActionTargets& QDViewerActionTargets::current() {
    return currentActionTargets();
}

double QDViewerWithActions::recordingDuration() {
    // Seconds since the recording started (the connection keeps the start since 2001-01-01 UTC).
    NRef<QDServerConnection> connection = serverConnection();
    const double start = connection ? connection->recordingStartTime() : 0;
    if (start <= 0) return 0;
    const double now = double(std::time(nullptr)) - kNTimeIntervalSince1970To2001;
    return now > start ? now - start : 0;
}

// One run of `performAction`: what the actions read, taken once, and one member per action. The
// viewer lets it reach its protected parts.
class QDViewerActionCall {
public:
    using Member = void (QDViewerActionCall::*)();

    QDViewerActionCall(QDViewerWithActions* viewer, NObject* param)
        : viewer_(viewer),
          // The server connection is not retained by the viewer: it is kept for the length of the
          // action, which may reach code that lets the viewer go.
          keep_(viewer),
          targets_(QDViewerActionTargets::current()),
          connection_(viewer->serverConnection()),
          remote_(viewer->session()),
          param_(param),
          number_(ncast<NNumber>(param)),
          text_(ncast<NString>(param)) {
        playback_ = remote_ ? ncast<MQDPlaybackControl>(remote_.get()) : nullptr;
        if (connection_ && !connection_->hasPlaybackControl()) playback_ = nullptr;
    }

    // The member of an action name; null for a name no action has.
    static Member memberFor(NString* action);

    // ---- modes, zoom and clipboard ----
    void observeModeToggle() {
        if (!connection_) return;
        if (connection_->observeMode() || connection_->inputBlocked()) {
            setObserve(false);
        } else {
            setObserve(true);
            viewer_->showObserveNotice();
        }
    }
    void observeMode() {
        if (!connection_) return;
        setObserve(true);
        viewer_->showObserveNotice();
    }
    void controlMode() {
        if (connection_) setObserve(false);
    }
    // The Qt viewer zooms the window named by the parameter; offered by other editions' menus
    // (remote input, wallpaper); the speed follows the speed buttons, so a direct choice does nothing.
    void nothingHere() {}
    void clipboardAutosyncToggle() {
        if (connection_) connection_->toggleClipboardAutoSync();
        viewer_->rebuildActionsModel();
    }
    void clipboardAutosyncEnable() { setClipboardAutosync(true); }
    void clipboardAutosyncDisable() { setClipboardAutosync(false); }
    void clipboardSend() {
        if (connection_) targets_.sendClipboard(connection_.get());
    }
    void clipboardGet() {
        if (connection_) targets_.getClipboard(connection_.get());
    }

    // ---- screen lock, screenshots, recording, cursor, connection info ----
    void screenLock() {
        MQDScreenLocking* locking = remote_ ? ncast<MQDScreenLocking>(remote_.get()) : nullptr;
        if (locking && !locking->isScreenLocked()) targets_.showLockMessageRequester(viewer_);
    }
    void screenUnlock() {
        MQDScreenLocking* locking = remote_ ? ncast<MQDScreenLocking>(remote_.get()) : nullptr;
        if (!locking) return;
        NResult result = locking->setScreenLocked(false, nullptr);
        if (result.failed()) nlog(kQDViewerActionsTag, viewer_, kNLogLevelWarn, "unlock request failed.");
        viewer_->setScreenLockPending();
        viewer_->rebuildActionsModel();
    }
    void screenshot() {
        if (connection_) targets_.takeScreenshot(connection_.get());
    }
    void recordingStart() {
        if (connection_) targets_.startRecording(connection_.get());
    }
    void recordingStop() {
        if (connection_) targets_.stopRecording(connection_.get());
    }
    void hideLocalCursorToggle() {
        if (connection_) connection_->setHideLocalCursor();
    }
    void alwaysShowCursorToggle() {
        if (connection_) connection_->setAlwaysShowCursor();
    }
    void connectionInfoShow() { setConnectionInfo(true); }
    void connectionInfoHide() { setConnectionInfo(false); }

    // ---- displays, scaling, quality, the remote system ----
    void displaySelect() {
        if (connection_ && number_) connection_->setDisplay(number_->unsignedIntValue());
    }
    void displayModeSelect() {
        NDictionary* choice = ncast<NDictionary>(param_);
        NNumber* display = choice ? ncast<NNumber>(choice->objectForKeyNoRetain(
                                        NString::constantStringNoRetain(kQDModelKeyDisplayNum)))
                                  : nullptr;
        NNumber* mode = choice ? ncast<NNumber>(choice->objectForKeyNoRetain(
                                     NString::constantStringNoRetain(kQDModelKeyModeID)))
                               : nullptr;
        if (!connection_ || !display || !mode) return;
        int64_t index = display->longLongValue();
        // A display number outside what the settings keep is refused here rather than wrapped.
        if (index < 0 || index > static_cast<int64_t>(UINT32_MAX)) return;
        connection_->setDisplayMode(static_cast<uint32_t>(index), mode);
    }
    void scaleSet() {
        if (!connection_ || !text_) return;
        connection_->setRDPScale(text_);
        viewer_->applySessionSettings(viewer_->isObserveMode());
    }
    void bppSet() {
        if (connection_ && number_) connection_->setBitsPerPixel(number_->intValue());
    }
    void appleQualitySet() {
        if (connection_ && text_) connection_->setAppleQuality(text_);
    }
    void tarnQualitySet() {
        if (connection_ && text_) connection_->setQDPQuality(text_);
    }
    void serverScalingToggle() {
        if (connection_) connection_->setAppleScaling();
    }
    void serverOSSet() {
        if (connection_ && text_) connection_->setServerOS(text_);
    }
    void forceQuitSequenceSend() {
        if (remote_) (void)remote_->sendShortcut(NSTR("force_quit"), nullptr);  // logged by the session
    }
    void cadSequenceSend() {
        if (remote_) (void)remote_->sendShortcut(NSTR("ctrlaltdel"), nullptr);  // logged by the session
    }

    // ---- the cloud computer's services ----
    void reports() { hubAction("reports/overview"); }
    void manageActions() { hubAction("manage/actions"); }
    void chat() {
        NRef<QDCloudSettings> cloud = cloudComputer();
        NRef<NString> machine = cloud ? cloud->machineUID() : NRef<NString>();
        if (machine) targets_.startChatWithServer(machine.get());
    }
    void fileTransfer() {
        NRef<RFBServerSettings> settings = viewer_->serverSettings();
        if (settings && ncast<QDPSettings>(settings.get())) {
            targets_.connectFileTransfer(settings.get());
            return;
        }
        NRef<QDCloudSettings> cloud = cloudComputer();
        NRef<NMutableArray> subsettings = cloud ? cloud->subsettingsForConnections() : NRef<NMutableArray>();
        for (uint64_t i = 0; subsettings && i < subsettings->count(); ++i) {
            RFBServerSettings* candidate = ncast<RFBServerSettings>(subsettings->objectAtIndexNoRetain(i));
            if (candidate && ncast<QDPSettings>(candidate)) {
                targets_.connectFileTransfer(candidate);
                return;
            }
        }
    }

    // ---- sound, keyboard, focus ----
    void soundToggle() {
        if (connection_) connection_->setSoundEnabled();
        viewer_->rebuildActionsModel();
    }
    void keyboardModeSet() {
        if (number_ && connection_) {
            NRef<QDKeyMapper> mapper = targets_.keyMapper();
            NRef<NString> profile = connection_->keyboardProfile();
            if (mapper && profile) mapper->setModeForProfile(profile.get(), number_->intValue(), true);
        }
        viewer_->rebuildActionsModel();
        viewer_->updateWindowTitle();
    }
    void autofocusSet() {
        if (number_) viewer_->setAutofocusEnabled(number_->boolValue());
        viewer_->rebuildActionsModel();
    }

    // ---- playback ----
    void play() {
        if (playback_) playback_->resumePlayback();
        viewer_->updatePlayerPanel(true);
    }
    void pause() {
        if (playback_) playback_->pausePlayback();
        viewer_->updatePlayerPanel(true);
    }
    void playPauseToggle() {
        if (playback_ && !(connection_ && connection_->recordingEnded())) {
            if (playback_->isPlaying())
                playback_->pausePlayback();
            else
                playback_->resumePlayback();
        }
        viewer_->updatePlayerPanel(true);
    }
    void speedDown() {
        if (connection_) targets_.slowerPlayback(connection_.get());
        viewer_->updatePlayerPanel(true);
    }
    void speedUp() {
        if (connection_) targets_.fasterPlayback(connection_.get());
        viewer_->updatePlayerPanel(true);
    }
    void volumeDown() { changeVolume(-kVolumeStep); }
    void volumeUp() { changeVolume(kVolumeStep); }
    void volumeSet() {
        // A volume from outside the model (the application's commands) is kept within 0 to 1.
        double volume = number_ ? number_->doubleValue() : 0;
        if (playback_ && number_ && std::isfinite(volume)) playback_->setVolume(std::clamp(volume, 0.0, 1.0));
        viewer_->updatePlayerPanel(true);
    }

    // ---- the application ----
    void mainWindowShow() { targets_.activateMainWindow(); }

private:
    NRef<QDCloudSettings> cloudComputer() {
        NRef<RFBServerSettings> settings = viewer_->serverSettings();
        NRef<NString> uid = settings ? settings->serverUid() : NRef<NString>();
        const QDViewerModelEnvironment& environment = QDViewerModelEnvironment::current();
        return uid && environment.cloudServerWithUid ? environment.cloudServerWithUid(uid.get())
                                                     : NRef<QDCloudSettings>();
    }
    void hubAction(const char* path) {
        NRef<QDCloudSettings> cloud = cloudComputer();
        NRef<NString> machine = cloud ? cloud->machineUID() : NRef<NString>();
        if (machine) targets_.startHubAction(machine.get(), NString::constantStringNoRetain(path));
    }
    void setObserve(bool observe) {
        connection_->setObserveMode(observe);
        viewer_->applySessionSettings(observe);
    }
    void setClipboardAutosync(bool on) {
        if (connection_) connection_->setClipboardAutoSyncEnabled(on);
        viewer_->rebuildActionsModel();
    }
    void setConnectionInfo(bool visible) {
        viewer_->setConnectionInfoVisible(visible);
        viewer_->rebuildActionsModel();
    }
    void changeVolume(double delta) {
        if (playback_) playback_->setVolume(std::clamp(playback_->volume() + delta, 0.0, 1.0));
        viewer_->updatePlayerPanel(true);
    }

    QDViewerWithActions* viewer_;
    NRef<QDViewerWithActions> keep_;
    const QDViewerActionTargets& targets_;
    NRef<QDServerConnection> connection_;
    NRef<QDRemoteConnection> remote_;
    NObject* param_;
    NNumber* number_;
    NString* text_;
    MQDPlaybackControl* playback_ = nullptr;
};

QDViewerActionCall::Member QDViewerActionCall::memberFor(NString* action) {
    using Call = QDViewerActionCall;
    static const std::unordered_map<std::string, Member> members = {
        {kQDActionObserveModeToggle, &Call::observeModeToggle},
        {kQDActionObserveMode, &Call::observeMode},
        {kQDActionControlMode, &Call::controlMode},
        {kQDActionZoomActual, &Call::nothingHere},
        {kQDActionZoomFit, &Call::nothingHere},
        {kQDActionClipboardAutosyncToggle, &Call::clipboardAutosyncToggle},
        {kQDActionClipboardAutosyncEnable, &Call::clipboardAutosyncEnable},
        {kQDActionClipboardAutosyncDisable, &Call::clipboardAutosyncDisable},
        {kQDActionClipboardSend, &Call::clipboardSend},
        {kQDActionClipboardGet, &Call::clipboardGet},
        {kQDActionScreenLock, &Call::screenLock},
        {kQDActionScreenUnlock, &Call::screenUnlock},
        {kQDActionScreenshot, &Call::screenshot},
        {kQDActionRecordingStart, &Call::recordingStart},
        {kQDActionRecordingStop, &Call::recordingStop},
        {kQDActionHideLocalCursorToggle, &Call::hideLocalCursorToggle},
        {kQDActionAlwaysShowCursorToggle, &Call::alwaysShowCursorToggle},
        {kQDActionConnectionInfoShow, &Call::connectionInfoShow},
        {kQDActionConnectionInfoHide, &Call::connectionInfoHide},
        {kQDActionDisplaySelect, &Call::displaySelect},
        {kQDActionDisplayModeSelect, &Call::displayModeSelect},
        {kQDActionScaleSet, &Call::scaleSet},
        {kQDActionBppSet, &Call::bppSet},
        {kQDActionAppleQualitySet, &Call::appleQualitySet},
        {kQDActionTarnQualitySet, &Call::tarnQualitySet},
        {kQDActionServerScalingToggle, &Call::serverScalingToggle},
        {kQDActionServerOSSet, &Call::serverOSSet},
        {kQDActionForceQuitSequenceSend, &Call::forceQuitSequenceSend},
        {kQDActionCadSequenceSend, &Call::cadSequenceSend},
        {kQDActionReports, &Call::reports},
        {kQDActionChat, &Call::chat},
        {kQDActionFileTransfer, &Call::fileTransfer},
        {kQDActionLogout, &Call::manageActions},
        {kQDActionReboot, &Call::manageActions},
        {kQDActionSleep, &Call::manageActions},
        {kQDActionShutdown, &Call::manageActions},
        {kQDActionEmptyTrash, &Call::manageActions},
        {kQDActionSoundToggle, &Call::soundToggle},
        {kQDActionRemoteInputToggle, &Call::nothingHere},
        {kQDActionWallpaperToggle, &Call::nothingHere},
        {kQDActionKeyboardModeSet, &Call::keyboardModeSet},
        {kQDActionAutofocusSet, &Call::autofocusSet},
        {kQDActionPlay, &Call::play},
        {kQDActionPause, &Call::pause},
        {kQDActionPlayPauseToggle, &Call::playPauseToggle},
        {kQDActionRestart, &Call::nothingHere},  // the Qt viewer plays the recording again (QDQtViewer)
        {kQDActionSpeedDown, &Call::speedDown},
        {kQDActionSpeedUp, &Call::speedUp},
        {kQDActionSpeedSet, &Call::nothingHere},
        {kQDActionVolumeDown, &Call::volumeDown},
        {kQDActionVolumeUp, &Call::volumeUp},
        {kQDActionVolumeSet, &Call::volumeSet},
        {kQDActionMainWindowShow, &Call::mainWindowShow},
    };
    if (!action) return nullptr;
    auto found = members.find(action->stdString(NStringEncodingUTF8));
    return found == members.end() ? nullptr : found->second;
}

void QDViewerWithActions::performAction(NString* action, NObject* param) {
    nlogAction(kQDViewerActionsTag, this, "%N.", action);
    const QDViewerActionCall::Member member = QDViewerActionCall::memberFor(action);
    if (!member) {
        nlog(kQDViewerActionsTag, this, kNLogLevelWarn, "unknown action: %N", action);
        return;
    }
    QDViewerActionCall call(this, param);
    (call.*member)();
}
