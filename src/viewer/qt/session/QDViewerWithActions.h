// The platform-independent base of a session's viewer: the link to the session's UI-side connection
// (QDServerConnection), the viewer's flags, its three periodic timers (statistics, player panel,
// recording time), the reactions to the application settings it follows (pause while hidden, input-lock
// indicator, default clipboard synchronisation, keyboard focus on hover), the bookkeeping of automatic
// reconnects, whether closing needs a confirmation, the first window size of a computer, screen-lock
// requests and the pass-through of view resizing to the session. The Qt viewer (QDQtViewer) is the
// only concrete viewer and supplies the window side.
//
// Application settings that are missing read as their documented defaults: "isInputLockIndicatorEnabled"
// and "isDefaultSyncClipboard" true, the others false.
//
// Threading: GUI thread only; the timers fire on the GUI thread. Lifetime: reference counted; the
// Dispatcher's connection record holds the viewer, calls `cleanup` before it lets it go, and the
// server connection is not retained (cleared by `cleanup`). Log tag "ViewerA".
#pragma once

#include <cstdint>
#include <functional>

#include "app/QDServerConnection.h"
#include "app/QDSessionObjects.h"
#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NTimer.h"

class NAppSettings;
class QObject;
class NData;
class NString;
class QDRemoteConnection;
class RFBServerSettings;

// Why closing the viewer asks the user first.
enum : int32_t {
    kQDViewerCloseReasonNone = 0,
    kQDViewerCloseReasonFileTransfer = 1,
    kQDViewerCloseReasonConnectionInProgress = 2,
    kQDViewerCloseReasonSeveralWindows = 3,
};

// The application settings the viewer reads.
#define kQDAppKeyPauseViewerOnHide NSTR("pauseViewerOnHide")
#define kQDAppKeyInputLockIndicatorEnabled NSTR("isInputLockIndicatorEnabled")
#define kQDAppKeyDefaultSyncClipboard NSTR("isDefaultSyncClipboard")
#define kQDAppKeyViewerAutofocusEnabled NSTR("isViewerAutofocusEnabled")
#define kQDAppKeyShouldConfirmViewerClose NSTR("shouldConfirmViewerClose")

class QDViewerWithActions : public QDSessionViewer, public MQDServerConnectionViewer {
    N_OBJECT(QDViewerWithActions)
public:
    static constexpr char kViewerToken[] = "QDViewer";
    // The timers' intervals in seconds.
    static constexpr double kStatisticsInterval = 1.0;
    static constexpr double kPlayerInterval = 0.2;
    static constexpr double kRecordingInterval = 1.0;

    void* cast(const char* token) override;

    // ---- set-up ----
    // The settings store the viewer reads (tests give their own); the shared one otherwise. Call
    // before `initWithConnection`.
    void setAppSettings(NAppSettings* settings);
    // Keeps the server connection (not retained) and the settings' "connectionType".
    void initWithConnection(QDServerConnection* serverConnection) override;
    void initializeViewer(bool observe) override;
    void cleanup() override;

    // ---- what the viewer shows about the session ----
    NRef<QDServerConnection> serverConnection() const { return NRef<QDServerConnection>(serverConnection_); }
    NRef<NString> connectionType() const { return connectionType_; }
    NRef<RFBServerSettings> serverSettings();
    bool isObserveMode();
    bool isObserveOnly();
    bool isScreenLockAvailable();
    bool canChangeScreenLock();
    bool isScreenLocked();
    bool isConnectionInfoVisible() const { return connectionInfoVisible_; }
    bool isReconnecting() const { return reconnecting_; }
    bool isPlayback();
    bool isRecording() const { return recording_; }
    bool isZoomActualEnabled() const { return zoomActualEnabled_; }
    bool isZoomFitEnabled() const { return zoomFitEnabled_; }
    int32_t keyboardMode();
    bool isAutofocusEnabled() const { return autofocusEnabled_; }
    bool isFullscreen() const { return fullscreen_; }
    bool isPauseOnHide() const { return pauseOnHide_; }
    bool isInputLockIndicatorEnabled() const { return inputLockIndicatorEnabled_; }
    bool isDefaultSyncClipboard() const { return defaultSyncClipboard_; }
    bool isScreenLockPending() const { return screenLockPending_; }
    bool isLocalCursorAllowed() const { return localCursorAllowed_; }

    // ---- view resizing through the session ----
    bool isViewResizeSupported();
    NIntSize adjustedViewSize(NIntSize current, NIntSize proposed);
    void setSize(NIntSize size);

    // ---- window events (the windows call these) ----
    virtual void windowActivated(QObject* window);
    virtual void windowDeactivated(QObject* window);
    virtual void windowShown();
    virtual void windowHidden();
    virtual void windowClosed(QObject* window) = 0;

    // ---- settings and session events ----
    virtual void appSettingsChanged();
    virtual void setAutofocusEnabled(bool on) { autofocusEnabled_ = on; }
    void setZoomActionsState(bool actualEnabled, bool fitEnabled);
    virtual void autoreconnectStarted(NObject* first, NObject* second);
    virtual void autoreconnectFinished(NObject* object);
    // The clipboard exchange's notices (nothing here; the window side shows them).
    virtual void clipboardSending() {}
    virtual void clipboardSendFailed() {}
    virtual void clipboardSent() {}
    virtual void clipboardRequested() {}
    virtual void clipboardReceiving() {}
    virtual void clipboardReceiveFailed() {}
    virtual void clipboardReceived() {}
    void requestScreenLock(NString* message);
    void cancelScreenLockRequest();
    // The close reason (kQDViewerCloseReason...).
    virtual int32_t shouldConfirmClose();
    // The three-line connection text (name, address, details) on the local clipboard.
    void copyConnectionInfo();
    NRef<NString> connectionInfoText();

    // ---- what the window side supplies ----
    virtual void applySessionSettings(bool observe) = 0;
    virtual void updateConnectionInfo() = 0;
    virtual void updatePlayerPanel(bool show) = 0;
    virtual void updateRecordingTime() = 0;
    virtual void rebuildActionsModel() = 0;
    virtual void updateWindowTitle() = 0;
    // The observe-mode notice over every live window.
    virtual void showObserveNotice() {}
    virtual uint64_t nativeWindowId() { return 0; }

    // ---- actions (viewer/qt/actions/QDViewerActions.cpp) ----
    // The one entry of the user's choices: toolbar buttons, menu entries, sliders, the player panel
    // and the application's viewer commands send an action name (QDViewerModelNames.h) and, for some
    // actions, a parameter (null when none). Unknown names are logged and ignored; a parameter of the
    // wrong class makes the action do nothing. The Qt viewer adds its window-side steps.
    virtual void performAction(NString* action, NObject* param);
    // Seconds since the session's recording started; 0 while it does not record.
    virtual double recordingDuration();

    // ---- MQDServerConnectionViewer ----
    FailureCallbacks& viewerFailureCallbacks() override { return failureListeners_; }
    void shortcutSent(QDShortcutMapping* mapping, bool showOnScreen) override;
    void applicationSettingsChanged() override { appSettingsChanged(); }
    void connectionInfoChanged() override { updateConnectionInfo(); }

    // ---- timers ----
    NRef<NTimer> statisticsTimer() const { return statisticsTimer_; }
    NRef<NTimer> playerTimer() const { return playerTimer_; }
    NRef<NTimer> recordingTimer() const { return recordingTimer_; }
    // One firing of each timer (the timers call them; tests too).
    void statisticsTick();
    void playerTick();
    void recordingTick();

    // The first content size of a computer's viewer window from its stored window state, at least
    // 420 x 300; 1024 x 768 without a usable state.
    static NIntSize initialSize(RFBServerSettings* settings);
    static double screenScaleFactor();

    // The settings store the viewer reads (its own, or the shared one).
    NRef<NAppSettings> appSettings();

protected:
    // One run of `performAction` (QDViewerActions.cpp): a table from action name to its member.
    friend class QDViewerActionCall;

    QDViewerWithActions();
    ~QDViewerWithActions() override;

    bool appBool(NString* key, bool fallback);
    // The session (the server connection's remote connection), or null.
    NRef<QDRemoteConnection> session();
    void setFullscreenFlag(bool on) { fullscreen_ = on; }
    void setRecording(bool on) { recording_ = on; }
    void setConnectionInfoVisible(bool on) { connectionInfoVisible_ = on; }
    void setLocalCursorAllowed(bool on) { localCursorAllowed_ = on; }
    void clearScreenLockPending() { screenLockPending_ = false; }
    void setScreenLockPending() { screenLockPending_ = true; }

private:
    void stopTimers();
    void onStatisticsTimer(NRef<NTimer> timer);
    void onPlayerTimer(NRef<NTimer> timer);
    void onRecordingTimer(NRef<NTimer> timer);

    FailureCallbacks failureListeners_;
    QDServerConnection* serverConnection_ = nullptr;  // not retained
    NRef<NString> connectionType_;
    NRef<NAppSettings> appSettings_;
    bool fullscreen_ = false;
    bool autofocusEnabled_ = false;
    bool inputLockIndicatorEnabled_ = true;
    bool defaultSyncClipboard_ = true;
    bool pauseOnHide_ = false;
    bool localCursorAllowed_ = true;
    bool connectionInfoVisible_ = false;
    bool reconnecting_ = false;
    bool recording_ = false;
    bool zoomActualEnabled_ = false;
    bool zoomFitEnabled_ = false;
    bool screenLockPending_ = false;
    NRef<NTimer> statisticsTimer_;
    NRef<NTimer> playerTimer_;
    NRef<NTimer> recordingTimer_;
};
