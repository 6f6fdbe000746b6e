// The HTTP API editor: switches the local HTTP API on or off, sets the numeric address and the port
// (1 to 65535) it listens on, and whether it asks for Basic authentication. OK is enabled only after
// a change and with valid values; an address other computers can reach needs authentication. OK
// stores the settings (the password in the keychain, never in the settings file), saves them and
// has the Dispatcher restart, start or stop the service at once; Cancel stores nothing.
//
// The opener runs it with `exec` and deletes it later. GUI thread.
#pragma once

#include <QDialog>
#include <QString>

#include "foundation/containers/NDictionary.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class QDAPISettingsEditor : public QDialog {
    Q_OBJECT
public:
    explicit QDAPISettingsEditor(QWidget* parent = nullptr);

    // Whether the values can be stored: a numeric IPv4 or IPv6 address, a port from 1 to 65535 and,
    // with authentication, a user name and a password; an address beyond loopback only with
    // authentication.
    static bool isValid(const QString& address, const QString& port, bool auth, const QString& user,
                        const QString& password);

    QCheckBox* enabledBox() const { return enabled_; }
    QCheckBox* authBox() const { return auth_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* portField() const { return port_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* okButton() const { return ok_; }

private slots:
    void checkboxAction(int state);
    void editAction(const QString& text);
    void okAction();

private:
    QLineEdit* addRow(class QFormLayout* form, const char* id, int maxLength);
    void fill();
    void updateControls();

    NRef<NMutableDictionary> labels_;
    int labelWidth_ = 0;
    bool loading_ = false;
    bool changed_ = false;
    QCheckBox* enabled_ = nullptr;
    QCheckBox* auth_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* ok_ = nullptr;
};
