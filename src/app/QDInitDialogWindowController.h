// The connect-progress controller the program registers under "QDInitDialogController": the
// platform-neutral controller (QDSessionObjects.h: answers routed to the Dispatcher) over the Qt
// connect-progress window (dialogs/QDQtInitDialogController.h), which it creates hidden and owns.
// A page operation after `close` shows the window again, so a later error of the session is seen.
//
// GUI thread only. Log tag "InitDlgCtrl".
#pragma once

#include <memory>

#include "app/QDSessionObjects.h"

class QDQtInitDialogController;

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

    QDQtInitDialogController* window() const { return window_.get(); }

private:
    QDInitDialogWindowController() = default;
    ~QDInitDialogWindowController() override;
    // Page operations show the window (again after a close).
    void showWindow();

    NRef<RFBServerSettings> settings_;
    std::unique_ptr<QDQtInitDialogController> window_;
};
