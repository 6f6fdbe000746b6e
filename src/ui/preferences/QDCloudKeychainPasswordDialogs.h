// The two dialogs that collect the cloud keychain's password and hand it to the server list
// (`QDServerList::setCloudKeychainPassword`), which opens the keychain with it and keeps it here:
// - QDCloudKeychainPasswordEditor sets the first password ("initial") or a new one; it shows the
//   strength of the new password or that the entries differ, and a failure as its status number.
// - QDCloudKeychainPasswordRequester asks for the password the other devices already use; a wrong
//   password disables OK until the text changes, any other failure leaves it enabled.
// The opener runs each with `exec` and looks only at the result; both delete themselves when they
// are accepted or rejected. GUI thread. Log tags "CloudKeychainPwdEditor" and
// "CloudKeychainPwdRequester".
#pragma once

#include <QDialog>
#include <QMap>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

class QDCloudKeychainPasswordEditor : public QDialog {
    Q_OBJECT
public:
    QDCloudKeychainPasswordEditor(bool initial, QWidget* parent = nullptr);
    ~QDCloudKeychainPasswordEditor() override;

    void accept() override;
    void reject() override;

    // What the dialog does with the server list's answer: a failure is shown and keeps the dialog
    // open, success accepts it.
    void handleStatus(int32_t status);

    QLineEdit* newField() const { return new_; }
    QLineEdit* confirmField() const { return confirm_; }
    QLabel* validatorLabel() const { return validator_; }
    QPushButton* okButton() const { return ok_; }

private:
    void validate();
    void okAction();

    bool initial_;
    QMap<int, QString> errors_;
    QLineEdit* new_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QLabel* validator_ = nullptr;
    QPushButton* ok_ = nullptr;
};

class QDCloudKeychainPasswordRequester : public QDialog {
    Q_OBJECT
public:
    explicit QDCloudKeychainPasswordRequester(QWidget* parent = nullptr);
    ~QDCloudKeychainPasswordRequester() override;

    void accept() override;
    void reject() override;

    // What the dialog does with the server list's answer: -16 (the password does not open the
    // keychain) and other failures are shown and keep the dialog open, success accepts it.
    void handleStatus(int32_t status);

    QLineEdit* passwordField() const { return password_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* okButton() const { return ok_; }

private:
    void okAction();

    QMap<int, QString> errors_;
    QLineEdit* password_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* ok_ = nullptr;
};
