// The connect-progress window: one QDialog whose frame (heading, content, an action and a dismiss
// button) stays while its pages change. Every page operation rebuilds the content, the button texts
// and their connections, the window title and what Esc and the close box do on that page (the
// reject value: 1 close, 2 cancel, anything else nothing). Credential and session pages embed the
// requesters, built from a parameter dictionary made here; every answer becomes an action record
// (QDInitDialogKeys.h) handed to the owning controller through `QDInitDialogAnswerTarget`.
//
// After a credential answer the requester's controls and the action button stay disabled until the
// next page replaces them, so a second click cannot send a second record; after a session choice the
// session buttons stay disabled.
//
// Texts from the remote side (error messages, names, the certificate) are shown as plain text or
// escaped. GUI thread only; no locks. The window is created hidden; the destructor deletes it later.
// Log tag "InitDialog".
#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <cstdint>

#include "foundation/core/NObject.h"

class NArray;
class NSSLCertificate;
class NString;
class QDInitDialogAnswerTarget;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class RFBServerSettings;

class QDQtInitDialogController : public QObject {
    Q_OBJECT
public:
    // `controller` receives the answers (not retained; it outlives this object). `settings` is
    // retained; its "name" is the window's title.
    QDQtInitDialogController(QDInitDialogAnswerTarget* controller, RFBServerSettings* settings);
    ~QDQtInitDialogController() override;

    // ---- window control ----
    void showDialog();
    void hideDialog();
    // Closes the window without reporting the close as a rejection.
    void closeDialog();
    void setProgressValue(int percent);
    // Counts the hides and closes: a page fits its window after running the queued events, which may
    // close it (the connection done meanwhile); a page whose window was closed so does not show it.
    uint64_t closings() const { return closings_; }

    // ---- pages ----
    void showConnectingPage();
    void showReconnectingPage();
    void showAuthenticatingPage();
    void showProgressPage(NString* text);
    void showErrorPage(NString* message, bool canReconnect);
    void showAuthFailedPage(int32_t code, NString* detail);
    void showSecurityPage(NArray* types);
    void showSSHPassphrasePage();
    void showSSHPasswordPage();
    // The user names may be null.
    void showSessionSelectPage(NString* userOnConsole, NString* userLoggingIn, bool wouldAsk,
                               bool wouldLogin);
    void showSessionSelectErrorPage();
    // The strings may be null; `gateway` picks the RD gateway form.
    void showRDPAuthPage(NString* username, NString* password, NString* domain, bool gateway);
    // A certificate whose DER form cannot be read shows the question without details.
    void showRDPCertificatePage(NString* host, NSSLCertificate* certificate);
    // The same page for a VNC server's certificate, titled "Certificate".
    void showCertificatePage(NString* host, NSSLCertificate* certificate);
    void showQDPAuthPage(NArray* types);
    // `entries`: the display entries ("name", "sessionID", "isNew", "isConsole", "isRoot").
    void showQDPSessionSelectPage(NArray* entries);

    // ---- for tests ----
    QDialog* dialog() const { return window_; }
    QLabel* headingLabel() const { return heading_; }
    QWidget* headingArea() const { return headingArea_; }
    QWidget* content() const { return content_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QPushButton* actionButton() const { return actionButton_; }
    QPushButton* dismissButton() const { return dismissButton_; }
    int rejectValue() const { return rejectValue_; }

public slots:
    void dialogRejectAction();
    void closeAction();
    void cancelAction();
    void reconnectAction();
    void securityDataReadyAction();
    void sshKeyPassphraseReadyAction();
    void sshPasswordReadyAction();
    void qdpDataReadyAction();
    void sessionSelectGuestAction();
    void sessionSelectVirtualAction();
    void sessionSelectRetryAction();
    void rdpAuthDataReadyAction();
    void rdpCertificateAcceptedAction();
    void qdpSessionSelected(const QString& sessionID);
    void updateDialogSize(QWidget* widget);
    void validateConnectButton(bool valid);

private:
    uint64_t closings_ = 0;
    enum class Dismiss { kCancel, kClose };
    // Steps 1 to 3 of every page: the buttons, the reject value and the title. A null action text
    // hides the action button.
    void showCertificatePageTitled(NString* host, NSSLCertificate* certificate, const QString& title);
    void preparePage(const char* actionText, void (QDQtInitDialogController::*answer)(), bool enableAction,
                     Dismiss dismiss, int rejectValue, const QString& title);
    void setHeading(const char* text);
    // A page of a heading alone, cancelled by its dismiss button.
    void showStatusPage(const char* heading);
    // The SSH key passphrase or password page; `answer` sends what was typed.
    void showSSHPage(bool passphrase, void (QDQtInitDialogController::*answer)());
    void setHeadingText(const QString& text);
    void hideHeading();
    QString computerName() const;
    QString titleWithLabel(const char* label, const char* comment = nullptr) const;
    void setContentWidget(QWidget* widget);
    void connectRejected();
    void fitWindow();
    void adjustWindow();
    void sendRecord(NObject* record);
    // The answer of the SSH page on show (nothing when another page is): its secret and save switch;
    // the page's controls are disabled.
    void sendSSHSecret(int32_t action, const char* logText);
    // The answer of the session choice on show (nothing when another page is); its buttons are disabled.
    void sendSessionChoice(int32_t action, const char* logText);
    bool saveSwitchShown() const;
    bool saveSwitchDefault() const;

    QDInitDialogAnswerTarget* controller_ = nullptr;
    NRef<RFBServerSettings> settings_;
    QString lastUsername_;
    QString lastGatewayUsername_;
    QDialog* window_ = nullptr;
    QVBoxLayout* mainLayout_ = nullptr;
    QLabel* heading_ = nullptr;
    QWidget* headingArea_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QProgressBar> progressBar_;
    QPushButton* actionButton_ = nullptr;
    QPushButton* dismissButton_ = nullptr;
    int rejectValue_ = 0;
};
