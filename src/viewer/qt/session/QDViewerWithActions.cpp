#include "viewer/qt/session/QDViewerWithActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

#include "app/QDPlatformHelper.h"
#include "connection/MQDScreenLocking.h"
#include "connection/MQDViewResize.h"
#include "connection/QDRemoteConnection.h"
#include "connection/QDRemoteConnectionInfo.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

constexpr char kQDViewerWithActionsTag[] = "ViewerA";

#define kSettingsKeyConnectionType NSTR("connectionType")
#define kWindowStateKey NSTR("windowState")
#define kContentWidthKey NSTR("contentWidth")
#define kContentHeightKey NSTR("contentHeight")

constexpr int64_t kDefaultWidth = 1024;
constexpr int64_t kDefaultHeight = 768;
constexpr float kMinimumWidth = 420;
constexpr float kMinimumHeight = 300;

}  // namespace

QDViewerWithActions::QDViewerWithActions() {
    nlog(kQDViewerWithActionsTag, this, kNLogLevelDebug, "ctor.");
}

QDViewerWithActions::~QDViewerWithActions() {
    nlog(kQDViewerWithActionsTag, this, kNLogLevelDebug, "dtor.");
    stopTimers();
}

void* QDViewerWithActions::cast(const char* token) {
    N_CAST_AS(QDViewerWithActions)
    if (token == kViewerToken) return this;
    if (void* p = QDSessionViewer::cast(token)) return p;
    N_CAST_AS(MQDServerConnectionViewer)
    return nullptr;
}

// ---- set-up ----

void QDViewerWithActions::setAppSettings(NAppSettings* settings) {
    appSettings_ = NRef<NAppSettings>(settings);
}

NRef<NAppSettings> QDViewerWithActions::appSettings() {
    return appSettings_ ? appSettings_ : NAppSettings::sharedSettings();
}

bool QDViewerWithActions::appBool(NString* key, bool fallback) {
    NRef<NAppSettings> settings = appSettings();
    if (!settings || !settings->hasObjectForKey(key)) return fallback;
    return settings->boolForKey(key);
}

void QDViewerWithActions::initWithConnection(QDServerConnection* serverConnection) {
    serverConnection_ = serverConnection;
    NRef<RFBServerSettings> settings = serverConnection ? serverConnection->settings() : nullptr;
    NRef<NObject> type = settings ? settings->objectForKey(kSettingsKeyConnectionType) : nullptr;
    connectionType_ = NRef<NString>(ncast<NString>(type.get()));
    inputLockIndicatorEnabled_ = appBool(kQDAppKeyInputLockIndicatorEnabled, true);
    autofocusEnabled_ = appBool(kQDAppKeyViewerAutofocusEnabled, false);
}

void QDViewerWithActions::initializeViewer(bool observe) {
    applySessionSettings(observe);
    if (serverConnection_) serverConnection_->attachViewer(this);
    stopTimers();
    statisticsTimer_ = NTimer::scheduledTimer(
        kStatisticsInterval,
        NSelectorBase::selectorWithMethod(this, &QDViewerWithActions::onStatisticsTimer).get(), true,
        nullptr);
    playerTimer_ = NTimer::scheduledTimer(
        kPlayerInterval, NSelectorBase::selectorWithMethod(this, &QDViewerWithActions::onPlayerTimer).get(),
        true, nullptr);
    recordingTimer_ = NTimer::scheduledTimer(
        kRecordingInterval,
        NSelectorBase::selectorWithMethod(this, &QDViewerWithActions::onRecordingTimer).get(), true, nullptr);
}

void QDViewerWithActions::cleanup() {
    nlog(kQDViewerWithActionsTag, this, kNLogLevelDebug, "cleanup.");
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    if (center) center->removeObserver(this, nullptr, nullptr);
    if (serverConnection_) {
        serverConnection_->detachViewer();
        serverConnection_ = nullptr;
    }
    stopTimers();
}

void QDViewerWithActions::stopTimers() {
    for (NRef<NTimer>* timer : {&statisticsTimer_, &playerTimer_, &recordingTimer_}) {
        if (*timer) (*timer)->invalidate();
        *timer = nullptr;
    }
}

// ---- timers ----

void QDViewerWithActions::onStatisticsTimer(NRef<NTimer>) {
    statisticsTick();
}

void QDViewerWithActions::onPlayerTimer(NRef<NTimer>) {
    playerTick();
}

void QDViewerWithActions::onRecordingTimer(NRef<NTimer>) {
    recordingTick();
}

void QDViewerWithActions::statisticsTick() {
    if (!serverConnection_) return;
    NRef<QDRemoteConnectionInfo> info = serverConnection_->connectionInfo();
    if (info) info->updateRates();
    if (connectionInfoVisible_) updateConnectionInfo();
}

void QDViewerWithActions::playerTick() {
    if (serverConnection_ && isPlayback()) updatePlayerPanel(false);
}

void QDViewerWithActions::recordingTick() {
    if (serverConnection_) updateRecordingTime();
}

// ---- the session ----

NRef<QDRemoteConnection> QDViewerWithActions::session() {
    return serverConnection_ ? serverConnection_->session() : nullptr;
}

NRef<RFBServerSettings> QDViewerWithActions::serverSettings() {
    NRef<QDRemoteConnection> remote = session();
    return remote ? remote->serverSettings() : nullptr;
}

bool QDViewerWithActions::isObserveMode() {
    return serverConnection_ && (serverConnection_->observeMode() || serverConnection_->inputBlocked());
}

bool QDViewerWithActions::isObserveOnly() {
    return serverConnection_ && serverConnection_->inputBlocked();
}

bool QDViewerWithActions::isScreenLockAvailable() {
    NRef<QDRemoteConnection> remote = session();
    MQDScreenLocking* locking = remote ? ncast<MQDScreenLocking>(remote.get()) : nullptr;
    return locking && locking->lockScreenSupported();
}

bool QDViewerWithActions::canChangeScreenLock() {
    NRef<QDRemoteConnection> remote = session();
    MQDScreenLocking* locking = remote ? ncast<MQDScreenLocking>(remote.get()) : nullptr;
    return locking && locking->isLockStateKnown() && !screenLockPending_;
}

bool QDViewerWithActions::isScreenLocked() {
    NRef<QDRemoteConnection> remote = session();
    MQDScreenLocking* locking = remote ? ncast<MQDScreenLocking>(remote.get()) : nullptr;
    return locking && locking->isScreenLocked();
}

bool QDViewerWithActions::isPlayback() {
    return serverConnection_ && serverConnection_->isPlayingRecording();
}

int32_t QDViewerWithActions::keyboardMode() {
    return serverConnection_ ? serverConnection_->keyboardMode() : 0;
}

// ---- view resizing ----

bool QDViewerWithActions::isViewResizeSupported() {
    NRef<QDRemoteConnection> remote = session();
    MQDViewResize* resize = remote ? ncast<MQDViewResize>(remote.get()) : nullptr;
    return resize && resize->isViewResizeable();
}

NIntSize QDViewerWithActions::adjustedViewSize(NIntSize current, NIntSize proposed) {
    NRef<QDRemoteConnection> remote = session();
    MQDViewResize* resize = remote ? ncast<MQDViewResize>(remote.get()) : nullptr;
    return resize ? resize->adjustedViewSize(proposed) : current;
}

void QDViewerWithActions::setSize(NIntSize size) {
    nlog(kQDViewerWithActionsTag, this, kNLogLevelDebug, "setSize: %d x %d.", int(size.width),
         int(size.height));
    NRef<QDRemoteConnection> remote = session();
    MQDViewResize* resize = remote ? ncast<MQDViewResize>(remote.get()) : nullptr;
    if (resize) resize->setViewSize(int64_t(size.width), int64_t(size.height));
}

// ---- window events ----

void QDViewerWithActions::windowActivated(QObject*) {
    if (!autofocusEnabled_ && serverConnection_) serverConnection_->viewerActivated();
}

void QDViewerWithActions::windowDeactivated(QObject*) {
    if (serverConnection_) serverConnection_->viewerDeactivated();
}

void QDViewerWithActions::windowShown() {
    if (!pauseOnHide_) return;
    nlog(kQDViewerWithActionsTag, this, kNLogLevelDebug, "viewer window shown, resuming connection.");
    NRef<QDRemoteConnection> remote = session();
    if (remote) (void)remote->resume();
}

void QDViewerWithActions::windowHidden() {
    if (!pauseOnHide_) return;
    nlog(kQDViewerWithActionsTag, this, kNLogLevelDebug, "viewer window hidden, pausing connection.");
    NRef<QDRemoteConnection> remote = session();
    if (remote) remote->pause();
}

// ---- settings and session events ----

void QDViewerWithActions::appSettingsChanged() {
    inputLockIndicatorEnabled_ = appBool(kQDAppKeyInputLockIndicatorEnabled, true);
    defaultSyncClipboard_ = appBool(kQDAppKeyDefaultSyncClipboard, true);
    const bool pause = appBool(kQDAppKeyPauseViewerOnHide, false);
    if (!pause && pauseOnHide_) {
        nlog(kQDViewerWithActionsTag, this, kNLogLevelDebug,
             "pause on hide switched to DISABLED, forcing viewer resume.");
        NRef<QDRemoteConnection> remote = session();
        if (remote) (void)remote->resume();
    }
    pauseOnHide_ = pause;
}

void QDViewerWithActions::setZoomActionsState(bool actualEnabled, bool fitEnabled) {
    zoomActualEnabled_ = actualEnabled;
    zoomFitEnabled_ = fitEnabled;
    rebuildActionsModel();
}

void QDViewerWithActions::autoreconnectStarted(NObject*, NObject*) {
    if (!serverConnection_) return;
    nlog(kQDViewerWithActionsTag, this, kNLogLevelInfo, "autoreconnect: started.");
    NRef<QDRemoteConnectionInfo> info = serverConnection_->connectionInfo();
    if (info) info->markReconnectStart();
    reconnecting_ = true;
}

void QDViewerWithActions::autoreconnectFinished(NObject*) {
    if (!serverConnection_) return;
    nlog(kQDViewerWithActionsTag, this, kNLogLevelInfo, "autoreconnect: finished.");
    NRef<QDRemoteConnectionInfo> info = serverConnection_->connectionInfo();
    if (info) info->markReconnectEnd();
    reconnecting_ = false;
}

void QDViewerWithActions::requestScreenLock(NString* message) {
    NRef<QDRemoteConnection> remote = session();
    MQDScreenLocking* locking = remote ? ncast<MQDScreenLocking>(remote.get()) : nullptr;
    if (!locking) return;
    const bool withMessage = message && message->length() > 0;
    NResult sent = locking->setScreenLocked(true, withMessage ? message : nullptr);
    if (sent.failed()) {
        // Nothing was sent, so no answer will come to end the wait.
        nlog(kQDViewerWithActionsTag, this, kNLogLevelWarn, "screen lock request not sent [%d].",
             sent.code());
        return;
    }
    screenLockPending_ = true;
    rebuildActionsModel();
}

void QDViewerWithActions::cancelScreenLockRequest() {
    screenLockPending_ = false;
    rebuildActionsModel();
}

int32_t QDViewerWithActions::shouldConfirmClose() {
    NRef<QDRemoteConnection> remote = session();
    if (remote && remote->hasActiveFileTransfers()) return kQDViewerCloseReasonFileTransfer;
    if (appBool(kQDAppKeyShouldConfirmViewerClose, false) && serverConnection_ && !isPlayback() &&
        serverConnection_->state() == kQDServerConnectionFramebufferFetched)
        return kQDViewerCloseReasonConnectionInProgress;
    return kQDViewerCloseReasonNone;
}

NRef<NString> QDViewerWithActions::connectionInfoText() {
    NRef<QDRemoteConnectionInfo> info = serverConnection_ ? serverConnection_->connectionInfo() : nullptr;
    if (!info) return nullptr;
    NRef<NString> name = info->serverName();
    NRef<NString> address = info->addressText();
    NRef<NString> details = info->infoText();
    QString text = NStringQt::toQString(name.get()) + QLatin1Char('\n') +
                   NStringQt::toQString(address.get()) + QLatin1Char('\n') +
                   NStringQt::toQString(details.get());
    return NStringQt::stringWithQString(std::move(text));
}

void QDViewerWithActions::copyConnectionInfo() {
    NRef<NString> text = connectionInfoText();
    if (!text || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QGuiApplication::clipboard()->setText(NStringQt::toQString(text.get()));
}

void QDViewerWithActions::shortcutSent(QDShortcutMapping*, bool showOnScreen) {
    // Telling the user about a sent shortcut belongs to the view's notifiers, which do not exist yet.
    if (showOnScreen)
        nlog(kQDViewerWithActionsTag, this, kNLogLevelDebug, "shortcut sent; no notifier to show it.");
}

// ---- class operations ----

NIntSize QDViewerWithActions::initialSize(RFBServerSettings* settings) {
    const NIntSize fallback{uint64_t(kDefaultWidth), uint64_t(kDefaultHeight)};
    NRef<NDictionary> app = settings ? settings->genericAppSpecificSettings() : nullptr;
    if (!app) {
        nlog(kQDViewerWithActionsTag, nullptr, kNLogLevelDebug, "no app specific settings.");
        return fallback;
    }
    NRef<NObject> stateObject = app->objectForKey(kWindowStateKey);
    NDictionary* state = ncast<NDictionary>(stateObject.get());
    if (!state) {
        nlog(kQDViewerWithActionsTag, nullptr, kNLogLevelWarn, "bad window state dict.");
        return fallback;
    }
    NRef<NObject> widthObject = state->objectForKey(kContentWidthKey);
    NRef<NObject> heightObject = state->objectForKey(kContentHeightKey);
    NNumber* width = ncast<NNumber>(widthObject.get());
    NNumber* height = ncast<NNumber>(heightObject.get());
    if (!width || !height) {
        nlog(kQDViewerWithActionsTag, nullptr, kNLogLevelWarn, "bad contentWidth or contentHeight.");
        return fallback;
    }
    // A stored size beyond any screen (or not a number) is no size to open a window with.
    const float w = std::min(std::max(kMinimumWidth, width->floatValue()), 32767.0f);
    const float h = std::min(std::max(kMinimumHeight, height->floatValue()), 32767.0f);
    nlog(kQDViewerWithActionsTag, nullptr, kNLogLevelDebug, "::initialSize(): stored content size: %f x %f.",
         double(w), double(h));
    return NIntSize{int64_t(w), int64_t(h)};
}

double QDViewerWithActions::screenScaleFactor() {
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    return helper ? helper->screenScaleFactor() : 1.0;
}
