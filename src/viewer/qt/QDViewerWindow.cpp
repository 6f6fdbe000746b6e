#include "viewer/qt/QDViewerWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVariant>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "keyboard/QDKeyboardManager.h"
#include "keyboard/qt/QDKeyboardCharFilter.h"
#include "viewer/QDViewerWindowState.h"

namespace {

const char* const kQDViewerWindowTag = "ViewerWindow";

// The message box the user answers.
class BoxCloseAlert : public MQDViewerCloseAlert {
public:
    bool confirmClose(const QString& title, const QString& text, const QString& closeButton,
                      const QString& keepButton) override {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, nullptr);
        QPushButton* close = box.addButton(closeButton, QMessageBox::AcceptRole);
        box.addButton(keepButton, QMessageBox::RejectRole);
        box.setDefaultButton(close);
        box.exec();
        return box.clickedButton() == close;
    }
};

MQDViewerCloseAlert* gCloseAlert = nullptr;

}  // namespace

QDViewerWindow::QDViewerWindow(QDViewerWindowDelegate* delegate, MQDSizingClock* clock)
    : QMainWindow(nullptr), delegate_(delegate), keyboardManager_(QDKeyboardManager::shared()) {
    if (layout()) {
        layout()->setContentsMargins(0, 0, 0, 0);
        layout()->setSpacing(0);
    }
    nlog(kQDViewerWindowTag, this, kNLogLevelDebug, "ctor.");
    setProperty("WindowType", QStringLiteral("viewer"));
    sizingDriver_ = std::make_unique<QDViewerWindowSizingQt>(this, clock);
    if (delegate_) sizingDriver_->setDelegate(this);
    (void)winId();
    installEventFilter(this);
    // Typed characters and input-method text take the one road to the keyboard manager, which
    // relays them while it holds the keyboard; the render surface hands its keyboard events here.
    (new QDKeyboardCharFilter(this))->watch(this);
    nativeEnabled_ = true;
    sizing().setNativeEnabled(true);
}

QDViewerWindow::~QDViewerWindow() {
    nlog(kQDViewerWindowTag, this, kNLogLevelDebug, "dtor.");
    removeEventFilter(this);
    sizingDriver_->setDelegate(nullptr);
}

void QDViewerWindow::setCloseAlert(MQDViewerCloseAlert* alert) {
    gCloseAlert = alert;
}

void QDViewerWindow::closeAlertTexts(int32_t reason, QString* title, QString* text, QString* closeButton,
                                     QString* keepButton) {
    switch (reason) {
        case kQDViewerCloseFileTransfer:
            *title = tr("A file transfer is in progress", "[qt] File Transfer - alert title");
            *text =
                tr("Are you sure you want to close this session? If you close the session now, current "
                   "transfers will be cancelled.",
                   "[qt] File Transfer - alert message");
            break;
        case kQDViewerCloseConnection:
            *title = tr("Remote connection is in progress", "[qt] Viewer - alert title");
            *text = tr("Are you sure you want to disconnect?", "[qt] Viewer - alert message");
            break;
        case kQDViewerCloseSeveralWindows:
            *title = tr("Multi-window mode", "[qt] Multi-window - alert title");
            *text = tr("Are you sure you want to disconnect?", "[qt] Multi-window - alert message");
            break;
        default:
            title->clear();
            text->clear();
            break;
    }
    *closeButton = tr("Close", "[qt] Close viewer - alert button");
    *keepButton = tr("Do not close", "[qt] Close viewer - alert button");
}

bool QDViewerWindow::needsCloseConfirmation() {
    return delegate_ && delegate_->shouldConfirmClose() != kQDViewerCloseWithoutAsking;
}

void QDViewerWindow::cleanup() {
    nlog(kQDViewerWindowTag, this, kNLogLevelDebug, "cleanup.");
    delegate_ = nullptr;
    sizingDriver_->setDelegate(nullptr);
}

void QDViewerWindow::setContentSize(int width, int height, bool apply) {
    sizing().setContentSize(width, height, apply);
}

void QDViewerWindow::setAspectResize(bool on) {
    nlog(kQDViewerWindowTag, this, kNLogLevelDebug, "setting aspect resize to [%d].", on ? 1 : 0);
    sizing().setAspectResize(on);
}

void QDViewerWindow::setPhysicalMinimumSize(int frameBufferWidth, int frameBufferHeight) {
    sizing().setPhysicalMinimumSize(frameBufferWidth, frameBufferHeight);
}

bool QDViewerWindow::isUserResizing() {
    return sizing().isUserResizing();
}

bool QDViewerWindow::differsFromActualSize() {
    return sizing().differsFromActualSize();
}

void QDViewerWindow::fitToAspect() {
    sizing().fitToAspect();
}

void QDViewerWindow::enterFullScreen() {
    sizing().enterFullScreen();
}

bool QDViewerWindow::isForeground() {
    return isActiveWindow();
}

bool QDViewerWindow::fitToActualSize() {
    return sizing().fitToActualSize();
}

QRect QDViewerWindow::initialGeometry(int frameBufferWidth, int frameBufferHeight) {
    const QDLogicalRect r = sizing().initialGeometry(frameBufferWidth, frameBufferHeight);
    return QRect(r.x, r.y, r.width, r.height);
}

uint64_t QDViewerWindow::nativeWindowId() {
    return uint64_t(winId());
}

NRef<NMutableDictionary> QDViewerWindow::windowStateRecord() {
    return QDViewerWindowState::record(sizing(), sizingDriver_->geometry());
}

QSize QDViewerWindow::frameMargins() {
    int width = 0, height = 0;
    sizing().frameMargins(&width, &height);
    return QSize(width, height);
}

QRect QDViewerWindow::clientRectFromSaved(int x, int y, int width, int height, bool contentOnly) {
    const QDLogicalRect r = sizing().clientRectFromSaved(x, y, width, height, contentOnly);
    return QRect(r.x, r.y, r.width, r.height);
}

bool QDViewerWindow::toggleMaximize() {
    return sizing().toggleMaximize();
}

bool QDViewerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this) {
        switch (event->type()) {
            case QEvent::WindowActivate:
                nlog(kQDViewerWindowTag, this, kNLogLevelDebug, "activated.");
                if (delegate_) {
                    if (isForeground())
                        delegate_->sendMouseMoveAtCursor();
                    else if (keyboardManager_)
                        keyboardManager_->setActiveWindowToCheck(nativeWindowId());
                    delegate_->windowActivated(this);
                }
                break;
            case QEvent::WindowDeactivate: {
                nlog(kQDViewerWindowTag, this, kNLogLevelDebug, "deactivated.");
                // The keyboard stays locked only while it moves on to another viewer window.
                QWidget* next = QApplication::activeWindow();
                const bool towardsViewer = next && next != this && qobject_cast<QDViewerWindow*>(next);
                if (keyboardManager_) keyboardManager_->setLockRequested(towardsViewer);
                if (delegate_ && !closing_) delegate_->windowDeactivated(this);
                break;
            }
            case QEvent::WindowStateChange:
                nlog(kQDViewerWindowTag, this, kNLogLevelDebug, "state changed, state [%d].",
                     int(QWidget::windowState()));
                if (delegate_) {
                    if (isMinimized()) {
                        notMinimized_ = false;
                        delegate_->windowHidden(this);
                    } else {
                        notMinimized_ = true;
                        delegate_->windowShown(this);
                    }
                }
                break;
            default:
                break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool QDViewerWindow::runCloseAlert() {
    if (!delegate_) return true;
    const int32_t reason = delegate_->shouldConfirmClose();
    if (reason == kQDViewerCloseWithoutAsking) return true;
    QString title, text, closeButton, keepButton;
    closeAlertTexts(reason, &title, &text, &closeButton, &keepButton);
    if (title.isEmpty()) {
        // A reason this window does not know: ask with the connection's words rather than not at all.
        closeAlertTexts(kQDViewerCloseConnection, &title, &text, &closeButton, &keepButton);
    }
    BoxCloseAlert box;
    MQDViewerCloseAlert* alert = gCloseAlert ? gCloseAlert : &box;
    return alert->confirmClose(title, text, closeButton, keepButton);
}

void QDViewerWindow::closeEvent(QCloseEvent* event) {
    nlog(kQDViewerWindowTag, this, kNLogLevelDebug, "closing.");
    if (confirmClose_ && !runCloseAlert()) {
        event->ignore();
        return;
    }
    event->accept();
    nativeEnabled_ = false;
    sizing().setNativeEnabled(false);
    if (delegate_) {
        closing_ = true;
        delegate_->windowClosed(this);
    }
    QMainWindow::closeEvent(event);
}

void QDViewerWindow::setFullscreen(bool on) {
    if (delegate_) delegate_->setFullscreen(on);
}

void QDViewerWindow::setAutoRendering(bool on) {
    if (delegate_) delegate_->setAutoRendering(on);
}

void QDViewerWindow::renderOnPaint() {
    if (delegate_) delegate_->renderOnPaint();
}

void QDViewerWindow::sizeMoveStarted() {
    if (delegate_) delegate_->sizeMoveStarted();
}

void QDViewerWindow::sizeMoveEnded() {
    if (delegate_) delegate_->sizeMoveEnded();
}

bool QDViewerWindow::fullscreenByMaximization() {
    return delegate_ && delegate_->fullscreenByMaximization();
}
