// The viewer of one RDP session: hosts the RDP control in its window (AxViewerWidget.h), puts the
// computer's settings onto the control and connects (`initializing`, MSRDPViewerSettings.cpp), turns
// the control's events into its state and into reports to the session (MSRDPViewerEvents.cpp), and
// tells the Dispatcher when its window joins or leaves the window list or is closed.
//
// State: 0 stopped, 1 connecting (the control's Connect was called), 2 connected. The session hears
// `viewerDidConnect` on each entry to 2 and `viewerDidDisconnect` exactly once on leaving 1 or 2; a
// graceful end (disconnect reasons 0 to 2, or the user closing the window) is told to the Dispatcher
// instead, which drops the connection and with it this viewer.
//
// Every property it sets on the control is logged with a fixed text describing the call when the
// control refuses it ("UNSUCCESSFUL: %s.") or answers S_FALSE ("FALSE: %s."), and the work goes on.
// Passwords go to the control only; they are never logged. Channel payloads are logged by name and
// length only.
//
// Its window on the local screen (MSRDPViewerWindow.cpp): a maximise request becomes full screen
// (made by the container or by the control), the window is sized and centred for the desktop and
// its zoom, the running session gets the window's size and the chosen scale through the display
// channel (retried every 800 ms, at most 10 times), SmartSizing is off in full screen, the window
// menu carries "Scale", "Zoom", "Smart sizing" and "Show computer list", and a capture of the
// session's picture taken every 5 s becomes the computer's 290 x 290 PNG thumbnail when the
// session ends (`captureScreenshot`).
//
// GUI thread only (the control needs it); no lock. Reference counted as an NObject (the session holds
// it); the QObject side has no parent. Log tag "MSRDPViewer".
#pragma once

#include <QImage>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/QDQApplication.h"
#include "app/QDSessionObjects.h"
#include "connection/QDConnInfoGS.h"
#include "net/NSocketEndpoint.h"
#include "platform/rdpcontrol/NRdpControlApi.h"
#include "rdp/qt/AxViewerWidget.h"
#include "settings/QDCommonCredential.h"
#include "settings/RDGServerSettings.h"
#include "settings/RDPSettings.h"

class MSRDPViewer;
class NWindowMenu;

// What the viewer reports to its session (MSRDPConnection.h), GUI thread.
class MSRDPViewerOwner {
public:
    // The control connected (or a RemoteApp program started).
    virtual void viewerDidConnect(MSRDPViewer* viewer) = 0;
    // The viewer's session ended or failed: once per viewer.
    virtual void viewerDidDisconnect(MSRDPViewer* viewer, int32_t reason, NString* description) = 0;
    virtual bool optionIsAutoreconnectEnabled() = 0;
    // The control shows (true) or hid (false) a dialog of its own.
    virtual void viewerDialogVisibilityChanged(bool visible) = 0;
    // The session as the Dispatcher knows it.
    virtual NObject* ownerObject() = 0;
    // A copy of the session's computer settings, and changed settings handed back to it.
    virtual NRef<RFBServerSettings> serverSettings() = 0;
    virtual NResult applyLiveSettings(RFBServerSettings* settings) = 0;

protected:
    ~MSRDPViewerOwner() = default;
};

// The viewer's states.
enum : int32_t {
    kMSRDPViewerStopped = 0,
    kMSRDPViewerConnecting = 1,
    kMSRDPViewerConnected = 2,
};

// Status codes of RDP sessions besides the shared ones (their texts are in the connection error
// table): credentials are missing or were refused, or the shared credential was refused.
constexpr int32_t kMSRDPStatusCredentialsMissing = -2050;
constexpr int32_t kMSRDPStatusCommonCredentialFailed = -2062;
// Status codes of `initializing` beside 0 and -1.
constexpr int32_t kMSRDPStatusNoControl = -3200;
constexpr int32_t kMSRDPStatusControlTooOld = -3201;
// Codes the viewer reports for the control's events.
constexpr int32_t kMSRDPStatusDescribedError = -3203;
constexpr int32_t kMSRDPStatusFatalError = -3204;
constexpr int32_t kMSRDPStatusNoAuthority = -3014;

// Command ids of the viewer's entries in its window menu.
enum : uint32_t {
    kMSRDPMenuScale = 0x1000,
    kMSRDPMenuScaleAuto = 0x1001,
    kMSRDPMenuScale100 = 0x1100,
    kMSRDPMenuScale125 = 0x1125,
    kMSRDPMenuScale150 = 0x1150,
    kMSRDPMenuScale175 = 0x1175,
    kMSRDPMenuScale200 = 0x1200,
    kMSRDPMenuZoom = 0x2000,
    kMSRDPMenuZoom100 = 0x2100,
    kMSRDPMenuZoom125 = 0x2125,
    kMSRDPMenuZoom150 = 0x2150,
    kMSRDPMenuZoom175 = 0x2175,
    kMSRDPMenuZoom200 = 0x2200,
    kMSRDPMenuSmartSizing = 0x3000,
    kMSRDPMenuShowComputerList = 0x4000,
};

class MSRDPViewer : public QObject,
                    public QDSessionViewer,
                    private AxViewerWidgetDelegate,
                    private QDAppMainWindow {
    Q_OBJECT
    N_OBJECT(MSRDPViewer_name)
public:
    // The class-name token the main window's window list finds the viewer by.
    static constexpr char kClassName[] = "MSRDPViewer_name";

    static NRef<MSRDPViewer> viewerWithConnection(MSRDPViewerOwner* connection, QDConnInfoGS* report,
                                                  NDictionary* transportDescription, QWidget* parent);
    void* cast(const char* token) override;

    // ---- the session's calls ----
    void setCredentialsFromPrompt(bool fromPrompt) { credentialsFromPrompt_ = fromPrompt; }
    int32_t initializing(NHostEndpoint* entry, RDPSettings* settings, RDGServerSettings* gateway,
                         QDCommonCredential* credential);
    void requestStop();

    // ---- the Dispatcher's ----
    void hideAxWidget();

    // ---- the window list's entry (QDSessionViewer) ----
    void activateWindow();
    NRef<NString> windowTitle();
    void bringToFront() override { activateWindow(); }
    QString windowsMenuTitle() override;
    void setFocused(bool focused) override;
    // The thumbnail of the last capture (`thumbnailData`); the size is always 290 x 290 at most.
    NRef<NData> captureScreenshot(int32_t maxWidth, int32_t maxHeight) override;
    void closeViewer(bool ask) override;
    void cleanup() override { requestStop(); }

    // True while a connected session wants the user to confirm the end of the program.
    bool shouldCancelAppTermination();
    // Asks (with `ask`) before a connected session's window closes: true when it may close.
    bool confirmClose(bool ask);

    // ---- state, for the session and the tests ----
    int32_t state() const { return state_; }
    AxViewerWidget* axWidget() const { return axWidget_; }
    bool isFullScreen() const { return isFullScreen_; }
    bool containerHandlesFullScreen() const { return containerHandlesFullScreen_; }
    bool useMultimon() const { return useMultimon_; }
    bool isRemoteAppMode() const { return remoteAppMode_; }
    QSize desktopSize() const { return desktopSize_; }
    int32_t scalePercent() const { return scalePercent_; }
    bool isLoggedIn() const { return loggedIn_; }
    bool zoomAvailable() const { return zoomAvailable_; }
    bool isRegisteredWithDispatcher() const { return registeredWithDispatcher_; }

    bool isZoomed() const { return zoomed_; }
    int32_t zoomLevel() const { return zoomLevel_; }
    bool smartSizing() const { return smartSizing_; }
    bool autofit() const { return autofit_; }
    bool isMinimized() const { return minimized_; }
    QSize windowContentSize() const { return windowContentSize_; }
    int32_t displayUpdateAttempts() const { return displayUpdateAttempts_; }
    bool displayUpdatePending() const;
    // The 5-second screenshots run (from the connect to the end of the session).
    bool screenshotsRunning() const;
    bool hasThumbnailCapture() const { return !thumbnail_.isNull(); }

    // ---- the window on the local screen (MSRDPViewerWindow.cpp) ----
    // The desktop scale factor and the device scale factor for a scale percent (0: the screen's).
    struct ScaleFactors {
        uint32_t desktop;
        uint32_t device;
    };
    ScaleFactors scaleFactors(int32_t percent);
    // Sizes the window for the content inside the work area of its monitor, centred when asked.
    void fitWindow(bool centre, bool fromWindowPosition);
    // The content size for the desktop at the zoom level, and the window's limits from it.
    void applyZoomToWindow(bool noRefit);
    void setZoomLevel(int32_t percent);
    // Gives the running session the window's size and the scale 800 ms from now (logged on only).
    void scheduleSessionDisplayUpdate();
    // Captures the session's picture (kept until the next capture or `thumbnailData`).
    void takeThumbnail();
    // The PNG thumbnail of the capture, which is let go; null without one.
    NRef<NData> thumbnailData();
    // The window menu with the viewer's entries (built once the control is set up).
    NWindowMenu* systemMenu();

    // Screens as tests describe them, in place of the display's (empty: the display's).
    struct Screen {
        QRect geometry;
        QRect workArea;
        qreal devicePixelRatio = 1;
    };
    static void setScreensForTesting(std::vector<Screen> screens);
    // Tests see "Show computer list" here in place of the computer list (null: the list).
    using ShowComputerList = std::function<void()>;
    static void setShowComputerListForTesting(ShowComputerList show);

    // Tests answer the close confirmation in place of the message box (null: the box).
    using CloseQuestion = std::function<bool()>;
    static void setCloseQuestionForTesting(CloseQuestion question);

    // Maps a disconnect reason (and the control's extended reason and description) to a code and a
    // description; -1 and null when nothing more is known.
    void disconnectReasonText(int32_t reason, int32_t* code, NRef<NString>* description);
    // The texts of the RemoteApp results (null for 0 and unknown values).
    static NRef<NString> remoteAppResultText(int32_t error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // Applies the size and scale to the running session: 0, or -1 when that failed.
    int32_t updateSessionDesktop();

protected slots:
    void timerTimeoutSlot();
    void leftFullScreenTimerSlot();
    void sessionDisplayUpdateTimerSlot();
    void initDialogTimerSlot();
    void ax_exception(int code, const QString& source, const QString& description, const QString& help);
    void ax_signal(const QString& name, int argc, void* argv);
    void onAutoReconnecting(int reason, int attempt);
    void onAutoReconnecting2(int reason, bool networkAvailable, int attempt, int maxAttempts);
    void onChannelReceivedData(QString channel, QString data);
    void onConfirmClose(NVariantBool* allowClose);
    void onConnected();
    void onConnecting();
    void onDisconnected(int reason);
    void onEnterFullScreenMode();
    void onFatalError(int code);
    void onIdleTimeoutNotification();
    void onLeaveFullScreenMode();
    void onLoginComplete();
    void onRemoteDesktopSizeChange(int width, int height);
    void onRequestContainerMinimize();
    void onRequestGoFullScreen();
    void onRequestLeaveFullScreen();
    void onWarning(int code);
    void onAuthenticationWarningDismissed();
    void onAuthenticationWarningDisplayed();
    void onLogonError(int code);
    void onMouseInputModeChanged(bool relative);
    void onReceivedTSPublicKey(QString key);
    void onUserNameAcquired(QString name);
    void onServiceMessageReceived(QString message);
    void onAutoReconnected();
    void onConnectionBarPullDown();
    void onDevicesButtonPressed();
    void onNetworkStatusChanged(uint quality, int bandwidth, int rtt);
    void onRemoteProgramDisplayed(bool displayed, int information);
    void onRemoteProgramResult(QString program, int error, bool isExecutable);
    void onRemoteWindowDisplayed(bool displayed, qint64 window, int attribute);

private:
    MSRDPViewer(MSRDPViewerOwner* connection, QDConnInfoGS* report, NDictionary* transportDescription,
                QWidget* parent);
    ~MSRDPViewer() override;

    // AxViewerWidgetDelegate
    void processWindowMaximization() override;
    void processWindowNormalization() override;
    void windowDidMinimize() override { minimized_ = true; }
    void windowDidRestore() override { minimized_ = false; }
    void windowDidResize(const QSize& size) override;
    void handleSystemCommand(uint32_t id) override;
    // QDAppMainWindow
    bool wantsToCancelTermination() override { return shouldCancelAppTermination(); }

    void connectControlEvents();
    void reportDisconnect(int32_t code, NString* description);
    void reportDialogVisibility(bool visible);
    void startConnectionReports();
    void connectionReportTick();
    void stopConnectionReports();
    void buildSystemMenu();
    void updateSystemMenu();
    static NRef<NData> compressBitmap(const QImage& capture);
    void stopSessionDisplayUpdate();
    void startScreenshotTimer();
    qreal devicePixelRatio();
    static std::vector<Screen> screens();
    // The monitor with the largest part of the rectangle (else the closest one).
    QRect monitorOf(const QRect& rect);

    // initializing's steps (MSRDPViewerSettings.cpp)
    bool initRemoteApp(RDPSettings* settings);
    void initSoundRedirection(RDPSettings* settings);
    void initSoundRecording(RDPSettings* settings);
    void initPrinterRedirection(RDPSettings* settings);
    void initDriveRedirection(RDPSettings* settings);
    bool initPerformanceSettings(RDPSettings* settings);
    int32_t initGatewaySettings(RDPSettings* settings, RDGServerSettings* gateway);
    void fillCredentials(RDPSettings* settings, QDCommonCredential* credential, NRef<NString>* user,
                         NRef<NString>* password, NRef<NString>* domain);
    static void splitUserName(NRef<NString>* user, NRef<NString>* domain);
    bool initMultimon(RDPSettings* settings);
    bool initDesktopSize(RDPSettings* settings, bool apply);
    void setSmartSizing(bool on, bool force);
    bool setExtendedProperty(const char16_t* name, const NRdpVariant& value);
    QRect monitorAt(const QPoint& point, QRect* workArea);
    QPoint referencePoint();
    // Logs a refused property call (the description text reads like the call).
    void reportCall(long result, const char* description);

public:
    // Why `initializing` failed, for the user, when it knows better than its status code (null
    // otherwise).
    NRef<NString> startFailure() const { return startFailure_; }

private:
    QMargins windowFrameMargins() const;
    // Fits the window once the window manager has framed it again after full screen.
    void fitOnceFramed();
    // The window leaves the main window's window list (once).
    void leaveWindowList();
    // Stops the connection reports, the screenshots, the init-dialog and display-update timers.
    void stopTimers();
    // The name a tunnelled computer's certificate is kept under: "cloud/" and the machine uid of a
    // cloud computer, "ssh/", the SSH server's uid, "/" and the settings' address behind an SSH
    // tunnel, else the settings' address (null when there is none).
    static NRef<NString> certificateIdentity(RDPSettings* settings);
    template <class T>
    NComPtr<T> query();

    MSRDPViewerOwner* connection_;  // retained through the NObject reference below
    NRef<NObject> connectionRef_;
    QPointer<AxViewerWidget> axWidget_;
    NComPtr<IMsRdpClient> client_;
    int32_t state_ = kMSRDPViewerStopped;
    NRef<RDPSettings> settings_;
    bool isFullScreen_ = false;
    bool useMultimon_ = false;
    bool containerHandlesFullScreen_ = false;
    bool autofit_ = false;
    bool smartSizing_ = true;
    bool smartSizingBeforeFullScreen_ = true;
    bool zoomAvailable_ = false;
    bool hasParent_ = false;
    bool minimized_ = false;
    QPointer<QWidget> controlMainWindow_;
    QPointer<QWidget> controlOutputWindow_;
    qint64 remoteAppWindow_ = 0;
    bool credentialsFromPrompt_ = false;
    QSize desktopSize_;
    QRect monitorRect_;
    QSize windowContentSize_;
    bool zoomed_ = false;
    QPointer<NWindowMenu> scaleMenu_;
    QPointer<NWindowMenu> zoomMenu_;
    NRef<NString> startFailure_;  // why `initializing` failed, in the user's words (or null)
    bool fitWhenFramed_ = false;  // left full screen: fit the window again once it is framed
    QTimer* framedCheckTimer_ = nullptr;
    int framedChecks_ = 0;
    QTimer* screenshotTimer_ = nullptr;
    QTimer* leftFullScreenTimer_ = nullptr;
    QTimer* sessionDisplayUpdateTimer_ = nullptr;
    int32_t displayUpdateAttempts_ = 0;
    QImage thumbnail_;
    bool systemMenuBuilt_ = false;
    int32_t scalePercent_ = 0;
    int32_t zoomLevel_ = 100;
    bool loggedIn_ = false;
    bool remoteAppMode_ = false;
    NRef<NString> remoteAppProgram_;
    NRef<NString> remoteAppCommandLine_;
    NRef<NString> remoteAppWorkDir_;
    bool disconnected_ = false;
    QTimer* initDialogTimer_ = nullptr;
    bool registeredWithDispatcher_ = false;
    QTimer* connectionReportTimer_ = nullptr;
    NRef<NObject> connectionReportRef_;
    QDConnInfoGS* connectionReport_ = nullptr;
    NRef<NDictionary> transportDescription_;
    NRef<QDCommonCredential> commonCredential_;
};

template <class T>
NComPtr<T> MSRDPViewer::query() {
    NComPtr<T> out;
    if (axWidget_ && !axWidget_->isNull()) (void)axWidget_->queryInterface(T::kIID, out.putVoid());
    return out;
}
