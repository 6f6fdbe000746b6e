// The master password editor: the modal dialog in which the user sets, changes or clears the
// password the program asks for at start. It checks the current password and the agreement of the
// two new entries while the user types, shows the new password's strength, and hands the new
// password to the master password controller on OK (an empty one removes the master password).
// Without a master password the current-password row is disabled; the field is then drawn through
// QDPasswordFieldStyle, which draws a disabled field's panel without its focus frame.
//
// The dialog deletes itself after OK or Cancel. GUI thread. Log tag "MasterPwdEditor".
#pragma once

#include <QDialog>
#include <QProxyStyle>

class QLabel;
class QLineEdit;
class QPushButton;

class QDPasswordFieldStyle : public QProxyStyle {
public:
    explicit QDPasswordFieldStyle(QStyle* base = nullptr) : QProxyStyle(base) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

class QDMasterPasswordEditor : public QDialog {
    Q_OBJECT
public:
    explicit QDMasterPasswordEditor(QWidget* parent = nullptr);
    ~QDMasterPasswordEditor() override;

    QLineEdit* currentField() const { return current_; }
    QLineEdit* newField() const { return new_; }
    QLineEdit* confirmField() const { return confirm_; }
    QLabel* validatorLabel() const { return validator_; }
    QPushButton* okButton() const { return ok_; }

protected slots:
    void okAction();
    void cancelAction();
    void passwordChanged(const QString& text);

private:
    bool hasPassword_ = false;
    QLineEdit* current_ = nullptr;
    QLineEdit* new_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QLabel* currentLabel_ = nullptr;
    QLabel* validator_ = nullptr;
    QPushButton* ok_ = nullptr;
    QDPasswordFieldStyle* fieldStyle_ = nullptr;  // owned
};
