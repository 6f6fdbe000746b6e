#include "app/QDInitDialogWindowController.h"

#include <QDialog>
#include <QTimer>

#include "dialogs/QDQtInitDialogController.h"
#include "foundation/core/NLog.h"

namespace {

constexpr char kQDInitDialogWindowControllerTag[] = "InitDlgCtrl";

}  // namespace

NObject* QDInitDialogWindowController::create() {
    return new QDInitDialogWindowController();
}

QDInitDialogWindowController::QDInitDialogWindowController() : graceTimer_(std::make_unique<QTimer>()) {
    graceTimer_->setSingleShot(true);
    graceTimer_->setInterval(kQDInitDialogProgressGraceMilliseconds);
    QObject::connect(graceTimer_.get(), &QTimer::timeout, [this] { showWaitingPage(); });
}

void* QDInitDialogWindowController::cast(const char* token) {
    N_CAST_AS(QDInitDialogWindowController)
    return QDInitDialogController::cast(token);
}

void QDInitDialogWindowController::initWithSettings(RFBServerSettings* settings) {
    nlog(kQDInitDialogWindowControllerTag, this, kNLogLevelDebug, "ctor, settings {%p}.", settings);
    settings_ = NRef<RFBServerSettings>(settings);
    window_.reset();  // a window made for other settings is made again for these
}

QDQtInitDialogController* QDInitDialogWindowController::window() {
    // Made when a page first needs it: a connection done within the progress grace never builds it.
    if (!window_) window_ = std::make_unique<QDQtInitDialogController>(this, settings_.get());
    return window_.get();
}

QDInitDialogWindowController::~QDInitDialogWindowController() {
    nlog(kQDInitDialogWindowControllerTag, this, kNLogLevelDebug, "dtor.");
    dropWaitingPage();
    if (window_) window_->closeDialog();
}

void QDInitDialogWindowController::showWindow() {
    window()->showDialog();
}

void QDInitDialogWindowController::showProgressPage(std::function<void()> page) {
    if (window_ && window_->dialog()->isVisible()) {
        dropWaitingPage();
        const uint64_t closingsBefore = window_->closings();
        page();
        if (window_->closings() == closingsBefore) showWindow();
        return;
    }
    // The latest progress page is the one shown when the grace ends; the grace runs from the first.
    waitingPage_ = std::move(page);
    if (!graceTimer_->isActive()) graceTimer_->start();
}

void QDInitDialogWindowController::dropWaitingPage() {
    graceTimer_->stop();
    waitingPage_ = nullptr;
    waitingPercent_ = -1;
}

void QDInitDialogWindowController::showWaitingPage() {
    if (!waitingPage_) return;
    std::function<void()> page = std::move(waitingPage_);
    const int32_t percent = waitingPercent_;
    dropWaitingPage();
    nlog(kQDInitDialogWindowControllerTag, this, kNLogLevelDebug, "showing the progress window.");
    const uint64_t closingsBefore = window()->closings();
    page();
    // The page runs the queued events while it fits the window: the connection may be done by then.
    if (window_->closings() != closingsBefore) return;
    if (percent >= 0) window_->setProgressValue(percent);
    showWindow();
}

void QDInitDialogWindowController::show() {
    dropWaitingPage();
    showWindow();
}

void QDInitDialogWindowController::hide() {
    dropWaitingPage();
    if (window_) window_->hideDialog();
}

void QDInitDialogWindowController::close() {
    dropWaitingPage();
    if (window_) window_->closeDialog();
}

#define QD_PAGE(call)                                     \
    dropWaitingPage();                                    \
    const uint64_t closingsBefore = window()->closings(); \
    window_->call;                                        \
    if (window_->closings() == closingsBefore) showWindow()

void QDInitDialogWindowController::showConnecting() {
    showProgressPage([this] { window()->showConnectingPage(); });
}

void QDInitDialogWindowController::showReconnecting() {
    showProgressPage([this] { window()->showReconnectingPage(); });
}

void QDInitDialogWindowController::showAuthenticating() {
    showProgressPage([this] { window()->showAuthenticatingPage(); });
}

void QDInitDialogWindowController::showProgressText(NString* text) {
    NRef<NString> kept(text);
    showProgressPage([this, kept] { window()->showProgressPage(kept.get()); });
}

void QDInitDialogWindowController::setProgress(int32_t percent) {
    if (waitingPage_) {
        waitingPercent_ = percent;
        return;
    }
    if (window_) window_->setProgressValue(percent);
}

void QDInitDialogWindowController::showError(NString* message, bool canReconnect) {
    QD_PAGE(showErrorPage(message, canReconnect));
}

void QDInitDialogWindowController::showAuthenticationFailed(int32_t code, NString* detail) {
    QD_PAGE(showAuthFailedPage(code, detail));
}

void QDInitDialogWindowController::showSecurity(NArray* types) {
    QD_PAGE(showSecurityPage(types));
}

void QDInitDialogWindowController::showSSHPassphrase() {
    QD_PAGE(showSSHPassphrasePage());
}

void QDInitDialogWindowController::showSSHPassword() {
    QD_PAGE(showSSHPasswordPage());
}

void QDInitDialogWindowController::showSessionSelect(NString* userOnConsole, NString* userLoggingIn,
                                                     bool wouldAsk, bool wouldLogin) {
    QD_PAGE(showSessionSelectPage(userOnConsole, userLoggingIn, wouldAsk, wouldLogin));
}

void QDInitDialogWindowController::showSessionSelectError() {
    QD_PAGE(showSessionSelectErrorPage());
}

void QDInitDialogWindowController::showRDPAuth(NString* user, NString* password, NString* domain, bool) {
    QD_PAGE(showRDPAuthPage(user, password, domain, false));
}

void QDInitDialogWindowController::showRDPGatewayAuth(NString* user, NString* password, NString* domain,
                                                      bool) {
    QD_PAGE(showRDPAuthPage(user, password, domain, true));
}

void QDInitDialogWindowController::showRDPCertificate(NString* host, NSSLCertificate* certificate) {
    QD_PAGE(showRDPCertificatePage(host, certificate));
}

void QDInitDialogWindowController::showCertificate(NString* host, NSSLCertificate* certificate) {
    QD_PAGE(showCertificatePage(host, certificate));
}

void QDInitDialogWindowController::showQDPAuth(NArray* types) {
    QD_PAGE(showQDPAuthPage(types));
}

void QDInitDialogWindowController::showQDPSessionEntries(NArray* entries) {
    QD_PAGE(showQDPSessionSelectPage(entries));
}

#undef QD_PAGE
