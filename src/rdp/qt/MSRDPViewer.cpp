#include "rdp/qt/MSRDPViewer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "app/QDDispatcher.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "rdp/qt/MSRDPViewerPrivate.h"

namespace {

MSRDPViewer::CloseQuestion& closeQuestion() {
    static MSRDPViewer::CloseQuestion question;
    return question;
}

}  // namespace

NRef<MSRDPViewer> MSRDPViewer::viewerWithConnection(MSRDPViewerOwner* connection, QDConnInfoGS* report,
                                                    NDictionary* transportDescription, QWidget* parent) {
    return NRef<MSRDPViewer>::adoptNew(new MSRDPViewer(connection, report, transportDescription, parent));
}

MSRDPViewer::MSRDPViewer(MSRDPViewerOwner* connection, QDConnInfoGS* report,
                         NDictionary* transportDescription, QWidget* parent)
    : QObject(nullptr),
      connection_(connection),
      connectionRef_(connection->ownerObject()),
      connectionReport_(report),
      transportDescription_(transportDescription) {
    if (report) connectionReportRef_ = NRef<NObject>(report->self());
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "ctor.");
    axWidget_ = new AxViewerWidget(QString::fromLatin1(kNRdpControlClassIdText), this, parent);
    hasParent_ = parent != nullptr;
    axWidget_->installEventFilter(this);
    connectControlEvents();
}

MSRDPViewer::~MSRDPViewer() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "dtor.");
    delete initDialogTimer_;
    initDialogTimer_ = nullptr;
    stopConnectionReports();
    client_.reset();
    if (axWidget_) {
        axWidget_->removeEventFilter(this);
        axWidget_->clearDelegate();
        delete axWidget_.data();
    }
}

void* MSRDPViewer::cast(const char* token) {
    if (token == kClass) return this;
    if (token == QDSessionViewer::kClass) return static_cast<QDSessionViewer*>(this);
    return QDSessionViewer::cast(token);
}

void MSRDPViewer::setCloseQuestionForTesting(CloseQuestion question) {
    closeQuestion() = std::move(question);
}

// The control's events, connected by their signatures. This system offers every group of them.
void MSRDPViewer::connectControlEvents() {
    AxViewerWidget* w = axWidget_;
    connect(w, SIGNAL(exception(int, QString, QString, QString)), this,
            SLOT(ax_exception(int, QString, QString, QString)));
    connect(w, SIGNAL(signal(const QString&, int, void*)), this, SLOT(ax_signal(const QString&, int, void*)));
    connect(w, SIGNAL(OnAutoReconnecting(int, int)), this, SLOT(onAutoReconnecting(int, int)));
    connect(w, SIGNAL(OnAutoReconnecting2(int, bool, int, int)), this,
            SLOT(onAutoReconnecting2(int, bool, int, int)));
    connect(w, SIGNAL(OnChannelReceivedData(QString, QString)), this,
            SLOT(onChannelReceivedData(QString, QString)));
    connect(w, SIGNAL(OnConnected()), this, SLOT(onConnected()));
    connect(w, SIGNAL(OnConnecting()), this, SLOT(onConnecting()));
    connect(w, SIGNAL(OnDisconnected(int)), this, SLOT(onDisconnected(int)));
    connect(w, SIGNAL(OnEnterFullScreenMode()), this, SLOT(onEnterFullScreenMode()));
    connect(w, SIGNAL(OnFatalError(int)), this, SLOT(onFatalError(int)));
    connect(w, SIGNAL(OnIdleTimeoutNotification()), this, SLOT(onIdleTimeoutNotification()));
    connect(w, SIGNAL(OnLeaveFullScreenMode()), this, SLOT(onLeaveFullScreenMode()));
    connect(w, SIGNAL(OnLoginComplete()), this, SLOT(onLoginComplete()));
    connect(w, SIGNAL(OnRemoteDesktopSizeChange(int, int)), this, SLOT(onRemoteDesktopSizeChange(int, int)));
    connect(w, SIGNAL(OnRequestContainerMinimize()), this, SLOT(onRequestContainerMinimize()));
    connect(w, SIGNAL(OnRequestGoFullScreen()), this, SLOT(onRequestGoFullScreen()));
    connect(w, SIGNAL(OnRequestLeaveFullScreen()), this, SLOT(onRequestLeaveFullScreen()));
    connect(w, SIGNAL(OnWarning(int)), this, SLOT(onWarning(int)));
    connect(w, SIGNAL(OnAuthenticationWarningDismissed()), this, SLOT(onAuthenticationWarningDismissed()));
    connect(w, SIGNAL(OnAuthenticationWarningDisplayed()), this, SLOT(onAuthenticationWarningDisplayed()));
    connect(w, SIGNAL(OnLogonError(int)), this, SLOT(onLogonError(int)));
    connect(w, SIGNAL(OnMouseInputModeChanged(bool)), this, SLOT(onMouseInputModeChanged(bool)));
    connect(w, SIGNAL(OnReceivedTSPublicKey(QString)), this, SLOT(onReceivedTSPublicKey(QString)));
    connect(w, SIGNAL(OnUserNameAcquired(QString)), this, SLOT(onUserNameAcquired(QString)));
    connect(w, SIGNAL(OnServiceMessageReceived(QString)), this, SLOT(onServiceMessageReceived(QString)));
    connect(w, SIGNAL(OnAutoReconnected()), this, SLOT(onAutoReconnected()));
    connect(w, SIGNAL(OnConnectionBarPullDown()), this, SLOT(onConnectionBarPullDown()));
    connect(w, SIGNAL(OnDevicesButtonPressed()), this, SLOT(onDevicesButtonPressed()));
    connect(w, SIGNAL(OnNetworkStatusChanged(uint, int, int)), this,
            SLOT(onNetworkStatusChanged(uint, int, int)));
}

// ---- stop and reports ----

void MSRDPViewer::requestStop() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "requesting stop.");
    if (state_ == kMSRDPViewerStopped) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "already stopped, ignore request.");
        return;
    }
    leaveWindowList();
    if (axWidget_) {
        axWidget_->hide();
        if (!disconnected_) {
            client_.reset();
            axWidget_->clear();
        }
    }
    stopTimers();
    reportDisconnect(0, nullptr);
}

// Every end of the session, a stop or a failure: the window leaves the main window's window list
// (which holds the viewer: a failed session's entry would stay, and keep the viewer, for ever), and
// no timer of the session runs on against the closed connection.
void MSRDPViewer::reportDisconnect(int32_t code, NString* description) {
    if (state_ == kMSRDPViewerStopped) return;
    leaveWindowList();
    stopTimers();
    loggedIn_ = false;  // no display update is scheduled for the ended session
    state_ = kMSRDPViewerStopped;
    connection_->viewerDidDisconnect(this, code, description);
}

void MSRDPViewer::leaveWindowList() {
    if (!registeredWithDispatcher_) return;
    registeredWithDispatcher_ = false;
    NRef<MSRDPViewer> keep(this);  // the list may hold the last other reference
    if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared()) dispatcher->msrdpViewerWindowClosed(this);
}

void MSRDPViewer::stopTimers() {
    stopConnectionReports();
    fitWhenFramed_ = false;
    if (framedCheckTimer_) framedCheckTimer_->stop();
    if (screenshotTimer_) screenshotTimer_->stop();
    if (initDialogTimer_) initDialogTimer_->stop();
    stopSessionDisplayUpdate();
}

void MSRDPViewer::reportDialogVisibility(bool visible) {
    connection_->viewerDialogVisibilityChanged(visible);
}

void MSRDPViewer::startConnectionReports() {
    if (!connectionReport_) return;
    connectionReport_->connectionStarted(settings_.get(), 0, transportDescription_.get(), nullptr);
    if (connectionReportTimer_) return;
    connectionReportTimer_ = new QTimer(this);
    connectionReportTimer_->setInterval(kMSRDPConnectionReportInterval);
    connect(connectionReportTimer_, &QTimer::timeout, this, [this] { connectionReportTick(); });
    connectionReportTimer_->start();
}

void MSRDPViewer::connectionReportTick() {
    if (state_ == kMSRDPViewerConnected) {
        if (connectionReport_) connectionReport_->connectionOngoing();
        return;
    }
    stopConnectionReports();
}

void MSRDPViewer::stopConnectionReports() {
    if (!connectionReportTimer_) return;
    connectionReportTimer_->stop();
    connectionReportTimer_->deleteLater();
    connectionReportTimer_ = nullptr;
}

// ---- the window ----

void MSRDPViewer::hideAxWidget() {
    if (axWidget_) axWidget_->hide();
}

void MSRDPViewer::activateWindow() {
    if (!axWidget_) return;
    if (axWidget_->isMinimized()) axWidget_->showNormal();
    axWidget_->raise();
    axWidget_->activateWindow();
}

NRef<NString> MSRDPViewer::windowTitle() {
    if (!axWidget_) return NString::string();
    return NStringQt::stringWithQString(axWidget_->windowTitle());
}

QString MSRDPViewer::windowsMenuTitle() {
    return axWidget_ ? axWidget_->windowTitle() : QString();
}

void MSRDPViewer::setFocused(bool focused) {
    if (focused) activateWindow();
}

NRef<NData> MSRDPViewer::captureScreenshot(int32_t, int32_t) {
    return thumbnailData();
}

void MSRDPViewer::closeViewer(bool ask) {
    if (!axWidget_) return;
    if (!ask) {
        requestStop();
        return;
    }
    axWidget_->close();
}

bool MSRDPViewer::confirmClose(bool ask) {
    if (state_ != kMSRDPViewerConnected) return true;
    NRef<NAppSettings> app = NAppSettings::sharedSettings();
    if (!app || !app->boolForKey(kMSRDPKeyShouldConfirmViewerClose)) return true;
    if (!ask) return false;
    if (closeQuestion()) return closeQuestion()();
    QMessageBox box(QMessageBox::Warning,
                    QCoreApplication::translate("MSRDPViewer", "Remote connection is in progress",
                                                "[qt] Viewer - alert title"),
                    QCoreApplication::translate("MSRDPViewer", "Are you sure you want to disconnect?",
                                                "[qt] Viewer - alert message"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.button(QMessageBox::Yes)
        ->setText(QCoreApplication::translate("MSRDPViewer", "Close", "[qt] Viewer - alert button"));
    box.button(QMessageBox::No)
        ->setText(QCoreApplication::translate("MSRDPViewer", "Do not close", "[qt] Viewer - alert button"));
    return box.exec() == QMessageBox::Yes;
}

bool MSRDPViewer::shouldCancelAppTermination() {
    return !confirmClose(false);
}

bool MSRDPViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == axWidget_ && event->type() == QEvent::Close) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "window close.");
        if (!confirmClose(true)) {
            event->ignore();
            return true;
        }
        NRef<MSRDPViewer> keep(this);
        takeThumbnail();
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
            dispatcher->msrdpConnectionWindowClosed(this, connection_->ownerObject());
    }
    // Back from full screen the window manager frames the window again only after the fit made when
    // leaving: once the frame is known the window is fitted again (fitOnceFramed).
    if (watched == axWidget_ && fitWhenFramed_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show))
        fitOnceFramed();
    return QObject::eventFilter(watched, event);
}
