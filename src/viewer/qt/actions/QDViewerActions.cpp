// The viewer's action dispatcher (QDViewerWithActions::performAction) and the targets it reaches
// beyond the viewer (QDViewerActionTargets.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "app/QDServerConnection.h"
#include "connection/MQDPlaybackControl.h"
#include "connection/MQDScreenLocking.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "keyboard/QDKeyMapper.h"
#include "servers/QDCloudSettings.h"
#include "settings/QDPSettings.h"
#include "settings/RFBServerSettings.h"
#include "viewer/qt/actions/QDViewerActionTargets.h"
#include "viewer/qt/actions/QDViewerActionsModel.h"
#include "viewer/qt/actions/QDViewerModelNames.h"
#include "viewer/qt/session/QDViewerWithActions.h"

namespace {

constexpr char kQDViewerActionsTag[] = "ViewerA";
constexpr double kVolumeStep = 0.1;

// A target this build has no object for: the choice is logged, not silently dropped.
void missingActionTarget(const char* what) {
    nlog(kQDViewerActionsTag, nullptr, kNLogLevelWarn, "%s: not available in this build.", what);
}

QDViewerActionTargets makeStandardTargets() {
    QDViewerActionTargets made;
    made.startHubAction = [](NString*, NString*) { missingActionTarget("the main window's hub pages"); };
    made.startChatWithServer = [](NString*) { missingActionTarget("chat with the computer"); };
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
        // No lock-message dialog here: the user asked to lock, so the lock goes without a message.
        nlog(kQDViewerActionsTag, viewer, kNLogLevelInfo,
             "no lock message requester: locking without a message.");
        viewer->requestScreenLock(nullptr);
    };
    made.takeScreenshot = [](QDServerConnection*) { missingActionTarget("screenshots of the session"); };
    made.startRecording = [](QDServerConnection*) { missingActionTarget("session recording"); };
    made.stopRecording = [](QDServerConnection*) { missingActionTarget("session recording"); };
    made.sendClipboard = [](QDServerConnection*) { missingActionTarget("sending the clipboard"); };
    made.getClipboard = [](QDServerConnection*) { missingActionTarget("getting the clipboard"); };
    made.slowerPlayback = [](QDServerConnection*) { missingActionTarget("playback speeds"); };
    made.fasterPlayback = [](QDServerConnection*) { missingActionTarget("playback speeds"); };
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

bool isAction(NString* action, const char* name) {
    return action && action->isEqual(NString::constantStringNoRetain(name));
}

bool isAnyAction(NString* action, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [action](const char* name) { return isAction(action, name); });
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
    // The server connection keeps no recording start time in this build; the recording label then
    // reads 0:00:00 rather than a made-up time.
    return 0;
}

void QDViewerWithActions::performAction(NString* action, NObject* param) {
    nlogAction(kQDViewerActionsTag, this, "%N.", action);
    const QDViewerActionTargets& targets = QDViewerActionTargets::current();
    // The server connection is not retained by the viewer: keep it for the length of the action, which
    // may reach code that lets the viewer go.
    NRef<QDViewerWithActions> keep(this);
    NRef<QDServerConnection> connection = serverConnection();
    NRef<QDRemoteConnection> remote = session();
    NNumber* number = ncast<NNumber>(param);
    NString* text = ncast<NString>(param);
    MQDPlaybackControl* playback = remote ? ncast<MQDPlaybackControl>(remote.get()) : nullptr;
    if (connection && !connection->hasPlaybackControl()) playback = nullptr;
    auto cloudComputer = [this]() -> NRef<QDCloudSettings> {
        NRef<RFBServerSettings> settings = serverSettings();
        NRef<NString> uid = settings ? settings->serverUid() : NRef<NString>();
        const QDViewerModelEnvironment& environment = QDViewerModelEnvironment::current();
        return uid && environment.cloudServerWithUid ? environment.cloudServerWithUid(uid.get())
                                                     : NRef<QDCloudSettings>();
    };
    auto hubAction = [&](const char* path) {
        NRef<QDCloudSettings> cloud = cloudComputer();
        NRef<NString> machine = cloud ? cloud->machineUID() : NRef<NString>();
        if (machine) targets.startHubAction(machine.get(), NString::constantStringNoRetain(path));
    };
    auto setObserve = [&](bool observe) {
        connection->setObserveMode(observe);
        applySessionSettings(observe);
    };
    auto changeVolume = [&](double delta) {
        if (playback) playback->setVolume(std::clamp(playback->volume() + delta, 0.0, 1.0));
        updatePlayerPanel(true);
    };

    if (isAction(action, kQDActionObserveModeToggle)) {
        if (!connection) return;
        if (connection->observeMode() || connection->inputBlocked()) {
            setObserve(false);
        } else {
            setObserve(true);
            showObserveNotice();
        }
    } else if (isAction(action, kQDActionObserveMode)) {
        if (!connection) return;
        setObserve(true);
        showObserveNotice();
    } else if (isAction(action, kQDActionControlMode)) {
        if (connection) setObserve(false);
    } else if (isAnyAction(action, {kQDActionZoomActual, kQDActionZoomFit})) {
        // The Qt viewer zooms the window named by the parameter.
    } else if (isAction(action, kQDActionClipboardAutosyncToggle)) {
        if (connection) connection->toggleClipboardAutoSync();
        rebuildActionsModel();
    } else if (isAnyAction(action, {kQDActionClipboardAutosyncEnable, kQDActionClipboardAutosyncDisable})) {
        if (connection)
            connection->setClipboardAutoSyncEnabled(isAction(action, kQDActionClipboardAutosyncEnable));
        rebuildActionsModel();
    } else if (isAction(action, kQDActionClipboardSend)) {
        if (connection) targets.sendClipboard(connection.get());
    } else if (isAction(action, kQDActionClipboardGet)) {
        if (connection) targets.getClipboard(connection.get());
    } else if (isAction(action, kQDActionScreenLock)) {
        MQDScreenLocking* locking = remote ? ncast<MQDScreenLocking>(remote.get()) : nullptr;
        if (locking && !locking->isScreenLocked()) targets.showLockMessageRequester(this);
    } else if (isAction(action, kQDActionScreenUnlock)) {
        MQDScreenLocking* locking = remote ? ncast<MQDScreenLocking>(remote.get()) : nullptr;
        if (!locking) return;
        NResult result = locking->setScreenLocked(false, nullptr);
        if (result.failed()) nlog(kQDViewerActionsTag, this, kNLogLevelWarn, "unlock request failed.");
        setScreenLockPending();
        rebuildActionsModel();
    } else if (isAction(action, kQDActionScreenshot)) {
        if (connection) targets.takeScreenshot(connection.get());
    } else if (isAction(action, kQDActionRecordingStart)) {
        if (connection) targets.startRecording(connection.get());
    } else if (isAction(action, kQDActionRecordingStop)) {
        if (connection) targets.stopRecording(connection.get());
    } else if (isAction(action, kQDActionHideLocalCursorToggle)) {
        if (connection) connection->setHideLocalCursor();
    } else if (isAction(action, kQDActionAlwaysShowCursorToggle)) {
        if (connection) connection->setAlwaysShowCursor();
    } else if (isAction(action, kQDActionConnectionInfoShow)) {
        setConnectionInfoVisible(true);
        rebuildActionsModel();
    } else if (isAction(action, kQDActionConnectionInfoHide)) {
        setConnectionInfoVisible(false);
        rebuildActionsModel();
    } else if (isAction(action, kQDActionDisplaySelect)) {
        if (connection && number) connection->setDisplay(number->unsignedIntValue());
    } else if (isAction(action, kQDActionDisplayModeSelect)) {
        NDictionary* choice = ncast<NDictionary>(param);
        NNumber* display =
            choice ? ncast<NNumber>(choice->objectForKeyNoRetain(NSTR("displayNum"))) : nullptr;
        NNumber* mode = choice ? ncast<NNumber>(choice->objectForKeyNoRetain(NSTR("modeID"))) : nullptr;
        if (!connection || !display || !mode) return;
        int64_t index = display->longLongValue();
        // A display number outside what the settings keep is refused here rather than wrapped.
        if (index < 0 || index > static_cast<int64_t>(UINT32_MAX)) return;
        connection->setDisplayMode(static_cast<uint32_t>(index), mode);
    } else if (isAction(action, kQDActionScaleSet)) {
        if (!connection || !text) return;
        connection->setRDPScale(text);
        applySessionSettings(isObserveMode());
    } else if (isAction(action, kQDActionBppSet)) {
        if (connection && number) connection->setBitsPerPixel(number->intValue());
    } else if (isAction(action, kQDActionAppleQualitySet)) {
        if (connection && text) connection->setAppleQuality(text);
    } else if (isAction(action, kQDActionTarnQualitySet)) {
        if (connection && text) connection->setQDPQuality(text);
    } else if (isAction(action, kQDActionServerScalingToggle)) {
        if (connection) connection->setAppleScaling();
    } else if (isAction(action, kQDActionServerOSSet)) {
        if (connection && text) connection->setServerOS(text);
    } else if (isAction(action, kQDActionForceQuitSequenceSend)) {
        if (remote) (void)remote->sendShortcut(NSTR("force_quit"), nullptr);
    } else if (isAction(action, kQDActionCadSequenceSend)) {
        if (remote) (void)remote->sendShortcut(NSTR("ctrlaltdel"), nullptr);
    } else if (isAction(action, kQDActionReports)) {
        hubAction("reports/overview");
    } else if (isAction(action, kQDActionChat)) {
        NRef<QDCloudSettings> cloud = cloudComputer();
        NRef<NString> machine = cloud ? cloud->machineUID() : NRef<NString>();
        if (machine) targets.startChatWithServer(machine.get());
    } else if (isAction(action, kQDActionFileTransfer)) {
        NRef<RFBServerSettings> settings = serverSettings();
        if (settings && ncast<QDPSettings>(settings.get())) {
            targets.connectFileTransfer(settings.get());
            return;
        }
        NRef<QDCloudSettings> cloud = cloudComputer();
        NRef<NMutableArray> subsettings = cloud ? cloud->subsettingsForConnections() : NRef<NMutableArray>();
        for (uint64_t i = 0; subsettings && i < subsettings->count(); ++i) {
            RFBServerSettings* candidate = ncast<RFBServerSettings>(subsettings->objectAtIndexNoRetain(i));
            if (candidate && ncast<QDPSettings>(candidate)) {
                targets.connectFileTransfer(candidate);
                return;
            }
        }
    } else if (isAnyAction(action, {kQDActionLogout, kQDActionReboot, kQDActionSleep, kQDActionShutdown,
                                    kQDActionEmptyTrash})) {
        hubAction("manage/actions");
    } else if (isAction(action, kQDActionSoundToggle)) {
        if (connection) connection->setSoundEnabled();
        rebuildActionsModel();
    } else if (isAnyAction(action, {kQDActionRemoteInputToggle, kQDActionWallpaperToggle})) {
        // Offered by other editions' menus; nothing to do here.
    } else if (isAction(action, kQDActionKeyboardModeSet)) {
        if (number && connection) {
            NRef<QDKeyMapper> mapper = targets.keyMapper();
            NRef<NString> profile = connection->keyboardProfile();
            if (mapper && profile) mapper->setModeForProfile(profile.get(), number->intValue(), true);
        }
        rebuildActionsModel();
        updateWindowTitle();
    } else if (isAction(action, kQDActionAutofocusSet)) {
        if (number) setAutofocusEnabled(number->boolValue());
        rebuildActionsModel();
    } else if (isAction(action, kQDActionPlay)) {
        if (playback) playback->resumePlayback();
        updatePlayerPanel(true);
    } else if (isAction(action, kQDActionPause)) {
        if (playback) playback->pausePlayback();
        updatePlayerPanel(true);
    } else if (isAction(action, kQDActionPlayPauseToggle)) {
        if (playback && !(connection && connection->recordingEnded())) {
            if (playback->isPlaying())
                playback->pausePlayback();
            else
                playback->resumePlayback();
        }
        updatePlayerPanel(true);
    } else if (isAction(action, kQDActionSpeedDown)) {
        if (connection) targets.slowerPlayback(connection.get());
        updatePlayerPanel(true);
    } else if (isAction(action, kQDActionSpeedUp)) {
        if (connection) targets.fasterPlayback(connection.get());
        updatePlayerPanel(true);
    } else if (isAction(action, kQDActionSpeedSet)) {
        // The speed follows the speed buttons; a direct choice has no effect.
    } else if (isAction(action, kQDActionVolumeDown)) {
        changeVolume(-kVolumeStep);
    } else if (isAction(action, kQDActionVolumeUp)) {
        changeVolume(kVolumeStep);
    } else if (isAction(action, kQDActionVolumeSet)) {
        // A volume from outside the model (the application's commands) is kept within 0 to 1.
        double volume = number ? number->doubleValue() : 0;
        if (playback && number && std::isfinite(volume)) playback->setVolume(std::clamp(volume, 0.0, 1.0));
        updatePlayerPanel(true);
    } else if (isAction(action, kQDActionMainWindowShow)) {
        targets.activateMainWindow();
    } else {
        nlog(kQDViewerActionsTag, this, kNLogLevelWarn, "unknown action: %N", action);
    }
}
