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
    if (registeredWithDispatcher_) {
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared()) dispatcher->msrdpViewerWindowClosed(this);
        registeredWithDispatcher_ = false;
    }
    if (axWidget_) {
        axWidget_->hide();
        if (!disconnected_) {
            client_.reset();
            axWidget_->clear();
        }
    }
    stopConnectionReports();
    if (initDialogTimer_) initDialogTimer_->stop();
    reportDisconnect(0, nullptr);
}

void MSRDPViewer::reportDisconnect(int32_t code, NString* description) {
    if (state_ == kMSRDPViewerStopped) return;
    stopConnectionReports();
    state_ = kMSRDPViewerStopped;
    connection_->viewerDidDisconnect(this, code, description);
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

void MSRDPViewer::setFocused(bool focused) {
    if (focused) activateWindow();
}

NRef<NData> MSRDPViewer::captureScreenshot(int32_t, int32_t) {
    return nullptr;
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
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
            dispatcher->msrdpConnectionWindowClosed(this, connection_->ownerObject());
    }
    return QObject::eventFilter(watched, event);
}

// Sizes the window for the desktop inside the work area of its monitor (at least 420 x 300, the
// desktop's aspect kept when it does not fit), centred when asked.
void MSRDPViewer::fitWindow(bool centre) {
    if (!axWidget_) return;
    QRect work;
    (void)monitorAt(useMultimon_ ? QPoint(0, 0) : referencePoint(), &work);
    if (work.isEmpty()) return;
    const QSize content =
        desktopSize_.isEmpty() ? QSize(kMSRDPMinimumWidth, kMSRDPMinimumHeight) : desktopSize_;
    QSize size = content;
    const QSize frame = axWidget_->frameGeometry().size() - axWidget_->size();
    if (content.width() + frame.width() > work.width() || content.height() + frame.height() > work.height()) {
        const double r = std::min(double(work.width()) / (content.width() + frame.width()),
                                  double(work.height()) / (content.height() + frame.height()));
        size = r > 0 ? QSize(int(content.width() * r), int(content.height() * r)) : QSize(0, 0);
        size = size.expandedTo(QSize(kMSRDPMinimumWidth, kMSRDPMinimumHeight));
    }
    axWidget_->resize(size);
    if (centre) {
        const QSize outer = size + frame;
        axWidget_->move(work.x() + (work.width() - outer.width()) / 2,
                        work.y() + (work.height() - outer.height()) / 2);
    }
}

QPoint MSRDPViewer::referencePoint() {
    if (!axWidget_) return QPoint();
    const QRect g = axWidget_->geometry();
    return QPoint(g.x() + g.width() / 2, g.y());
}

// The monitor under the point (clamped into the bounding rectangle of all monitors).
QRect MSRDPViewer::monitorAt(const QPoint& point, QRect* workArea) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QRect all;
    for (QScreen* s : screens) all |= s->geometry();
    if (screens.isEmpty() || all.isEmpty()) {
        if (workArea) *workArea = QRect();
        return QRect();
    }
    const QPoint p(std::clamp(point.x(), all.left(), all.right()),
                   std::clamp(point.y(), all.top(), all.bottom()));
    for (QScreen* s : screens) {
        if (s->geometry().contains(p)) {
            if (workArea) *workArea = s->availableGeometry();
            return s->geometry();
        }
    }
    if (workArea) *workArea = screens.first()->availableGeometry();
    return screens.first()->geometry();
}

// ---- window delegate ----

void MSRDPViewer::processWindowMaximization() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "processing window maximization, is zoomed %d.", 0);
    if (!client_ || !axWidget_) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "processWindowMaximization: can not obtain IMsRdpClient iface.");
        return;
    }
    if (containerHandlesFullScreen_) {
        (void)initDesktopSize(settings_.get(), false);
        if (useMultimon_) axWidget_->move(0, 0);
        axWidget_->setWindowState(Qt::WindowFullScreen);
        // The window covers the monitor (also where no window manager places full-screen windows); a
        // smaller desktop sits in the middle of it.
        const QRect monitor = monitorRect_.isEmpty() ? monitorAt(referencePoint(), nullptr) : monitorRect_;
        if (!monitor.isEmpty())
            axWidget_->setGeometry(useMultimon_ ? QRect(QPoint(0, 0), monitor.size()) : monitor);
    } else {
        axWidget_->hide();
    }
    smartSizingBeforeFullScreen_ = smartSizing_;
    setSmartSizing(false, false);
    reportCall(client_->put_FullScreen(kNVariantTrue), "client->put_FullScreen(VARIANT_TRUE)");
    if (containerHandlesFullScreen_) onEnterFullScreenMode();
}

void MSRDPViewer::processWindowNormalization() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "processing window normalization, is zoomed %d.", 0);
}

void MSRDPViewer::windowDidResize(const QSize& size) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "resize to %dx%d.", size.width(), size.height());
}

void MSRDPViewer::onEnterFullScreenMode() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "fullscreen on");
    isFullScreen_ = true;
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void MSRDPViewer::onLeaveFullScreenMode() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "fullscreen off.");
    QGuiApplication::setQuitOnLastWindowClosed(true);
    isFullScreen_ = false;
    setSmartSizing(smartSizingBeforeFullScreen_, false);
    if (!containerHandlesFullScreen_ && axWidget_) axWidget_->show();
}

void MSRDPViewer::onRequestLeaveFullScreen() {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "fullscreen leaving requested.");
    if (!containerHandlesFullScreen_ || !axWidget_) return;
    axWidget_->setWindowState(Qt::WindowActive);
    if (client_) reportCall(client_->put_FullScreen(kNVariantFalse), "client->put_FullScreen(VARIANT_FALSE)");
    fitWindow(true);
    onLeaveFullScreenMode();
}
