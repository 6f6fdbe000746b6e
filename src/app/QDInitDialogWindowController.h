// The connect-progress controller the program registers under "QDInitDialogController": the
// platform-neutral controller (QDSessionObjects.h: answers routed to the Dispatcher) over the Qt
// connect-progress window (dialogs/QDQtInitDialogController.h), which it creates hidden when a page
// first needs it, and owns.
// A page operation after `close` shows the window again, so a later error of the session is seen.
// The progress pages ("Connecting...", reconnecting, authenticating, progress texts) wait a short
// grace while the window is not on the screen: a connection that is done within it (or whose
// window is closed by then) never shows the window, and its first picture does not wait for it. A
// page that asks the user or reports an error shows at once and replaces a waiting one.
//
// GUI thread only. Log tag "InitDlgCtrl".
#pragma once

#include <functional>
#include <memory>

#include "app/QDSessionObjects.h"

class QDQtInitDialogController;
class QTimer;

// How long a progress page waits before the window comes up, when it is not shown yet.
constexpr int kQDInitDialogProgressGraceMilliseconds = 1000;

class QDInitDialogWindowController final : public QDInitDialogController {
    N_OBJECT(QDInitDialogWindowController)
public:
    static NObject* create();
    void* cast(const char* token) override;

    void initWithSettings(RFBServerSettings* settings) override;
    void show() override;
    void hide() override;
    void close() override;
    void showConnecting() override;
    void showReconnecting() override;
    void showAuthenticating() override;
    void showProgressText(NString* text) override;
    void setProgress(int32_t percent) override;
    void showError(NString* message, bool canReconnect) override;
    void showAuthenticationFailed(int32_t code, NString* detail) override;
    void showSecurity(NArray* types) override;
    void showSSHPassphrase() override;
    void showSSHPassword() override;
    void showSessionSelect(NString* userOnConsole, NString* userLoggingIn, bool wouldAsk,
                           bool wouldLogin) override;
    void showSessionSelectError() override;
    void showRDPAuth(NString* user, NString* password, NString* domain, bool needStoreAuth) override;
    void showRDPGatewayAuth(NString* user, NString* password, NString* domain, bool needStoreAuth) override;
    void showRDPCertificate(NString* host, NSSLCertificate* certificate) override;
    void showCertificate(NString* host, NSSLCertificate* certificate) override;
    void showQDPAuth(NArray* types) override;
    void showQDPSessionEntries(NArray* entries) override;

    // The connect-progress window, made by the first call (the first page that shows).
    QDQtInitDialogController* window();
    // True while a progress page waits for its grace to end.
    bool hasWaitingPage() const { return static_cast<bool>(waitingPage_); }

private:
    QDInitDialogWindowController();
    ~QDInitDialogWindowController() override;
    // Page operations show the window (again after a close).
    void showWindow();
    // A progress page: at once while the window is shown, otherwise after the grace.
    void showProgressPage(std::function<void()> page);
    // Any other page: a waiting progress page is dropped.
    void dropWaitingPage();
    void showWaitingPage();

    NRef<RFBServerSettings> settings_;
    std::unique_ptr<QDQtInitDialogController> window_;
    std::function<void()> waitingPage_;
    int32_t waitingPercent_ = -1;  // a progress value set while the page waits
    std::unique_ptr<QTimer> graceTimer_;
};
