#include "app/QDInitDialogWindowController.h"

#include <QDialog>

#include "app/dialogs/QDQtInitDialogController.h"
#include "foundation/core/NLog.h"

namespace {

constexpr char kQDInitDialogWindowControllerTag[] = "InitDlgCtrl";

}  // namespace

NObject* QDInitDialogWindowController::create() {
    return new QDInitDialogWindowController();
}

void* QDInitDialogWindowController::cast(const char* token) {
    N_CAST_AS(QDInitDialogWindowController)
    return QDInitDialogController::cast(token);
}

void QDInitDialogWindowController::initWithSettings(RFBServerSettings* settings) {
    nlog(kQDInitDialogWindowControllerTag, this, kNLogLevelDebug, "ctor, settings {%p}.", settings);
    settings_ = NRef<RFBServerSettings>(settings);
    window_ = std::make_unique<QDQtInitDialogController>(this, settings);
}

QDInitDialogWindowController::~QDInitDialogWindowController() {
    nlog(kQDInitDialogWindowControllerTag, this, kNLogLevelDebug, "dtor.");
    if (window_) window_->closeDialog();
}

void QDInitDialogWindowController::showWindow() {
    if (window_) window_->showDialog();
}

void QDInitDialogWindowController::show() {
    showWindow();
}

void QDInitDialogWindowController::hide() {
    if (window_) window_->hideDialog();
}

void QDInitDialogWindowController::close() {
    if (window_) window_->closeDialog();
}

#define QD_PAGE(call)     \
    if (!window_) return; \
    window_->call;        \
    showWindow()

void QDInitDialogWindowController::showConnecting() {
    QD_PAGE(showConnectingPage());
}

void QDInitDialogWindowController::showReconnecting() {
    QD_PAGE(showReconnectingPage());
}

void QDInitDialogWindowController::showAuthenticating() {
    QD_PAGE(showAuthenticatingPage());
}

void QDInitDialogWindowController::showProgressText(NString* text) {
    QD_PAGE(showProgressPage(text));
}

void QDInitDialogWindowController::setProgress(int32_t percent) {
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
