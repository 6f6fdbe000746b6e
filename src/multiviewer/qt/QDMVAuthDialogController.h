// The multi-viewer's authentication dialog: one small dialog over the multi-viewer window that shows
// the queued requests of the observed computers one at a time, each as a page made of the connect
// window's credential and session pages, and hands the user's answer to the window controller as a reply
// dictionary. While more than one request waits it offers Skip and Cancel all. It also shows the error
// page with which a failed renderer ends the multi-viewer.
//
// Every button that ends a page carries its meaning in the dynamic property "action": 2 Cancel, 3 Close
// (error page), 4 Skip, 5 Cancel all. Esc and the title bar's close button click Cancel (Close on the
// error page).
//
// Threading: GUI thread only. Lifetime: a QObject child of the multi-viewer window; the window
// controller schedules its deletion when the multi-viewer stops.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/core/NObject.h"

class NDictionary;
class NMutableDictionary;
class NString;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class MQDMVWindowOwner;

enum : unsigned {
    kQDMVAuthActionCancel = 2,
    kQDMVAuthActionClose = 3,
    kQDMVAuthActionSkip = 4,
    kQDMVAuthActionCancelAll = 5,
};

class QDMVAuthDialogController : public QObject {
    Q_OBJECT
public:
    QDMVAuthDialogController(MQDMVWindowOwner* owner, QWidget* parent);
    ~QDMVAuthDialogController() override;

    void requestSecurityType(NDictionary* request);
    void requestSessionSelect(NDictionary* request);
    void requestSSHKeyPassphrase(NDictionary* request);
    void requestSSHPassword(NDictionary* request);
    void requestQDPAuthType(NDictionary* request);
    void requestQDPSessionSelect(NDictionary* request);
    // The error page, shown modally until the user closes it.
    void showError(NString* message);
    void setQueueButtonsVisible(bool visible);
    // The shown request went away unanswered: the dialog hides.
    void hideRequest();
    void close();

    // ---- state (tests) ----
    QDialog* dialog() const { return dialog_; }
    QWidget* page() const { return page_; }
    QLabel* headerLabel() const { return headerLabel_; }
    QPushButton* skipButton() const { return skipButton_; }
    QPushButton* connectButton() const { return connectButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* cancelAllButton() const { return cancelAllButton_; }
    bool useTheseCredentials() const { return useTheseCredentials_; }

protected slots:
    void dialogRejectAction();
    void buttonAction();
    void securityDataReadyAction();
    void sessionSelectGuestAction();
    void sessionSelectVirtualAction();
    void sshKeyPassphraseReadyAction();
    void sshPasswordReadyAction();
    void qdpDataReadyAction();
    void qdpSessionSelected(const QString& sessionID);
    void updateDialogSize(QWidget* widget);
    void validateConnectButton(bool isValid);

private:
    void createDialog();
    void destroyDialog();
    void setPage(QWidget* page, bool modal);
    void showDialog(bool modal);
    void hideDialog();
    // Buttons and title of a request page; a new dialog first when `fresh`.
    void preparePage(bool fresh, const char* connectSlot, const QString& title, NDictionary* request);
    // The save switch of a credential page for the request's computer.
    static void addSaveSwitch(NMutableDictionary* parameters, NDictionary* request);
    void sessionSelectAnswer(bool useVirtual);
    void sshAnswer(bool passphrase);

    MQDMVWindowOwner* owner_;  // the window controller, retained
    bool queueButtonsVisible_ = false;
    bool useTheseCredentials_ = true;
    QWidget* parentWidget_;
    QPointer<QDialog> dialog_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* headerLabel_ = nullptr;
    QPointer<QWidget> page_;
    QPushButton* skipButton_ = nullptr;
    QPushButton* cancelAllButton_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
