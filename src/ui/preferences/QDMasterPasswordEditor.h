// The master password editor: the modal dialog in which the user sets, changes or clears the
// password the program asks for at start. It checks the agreement of the two new entries while the
// user types and shows the new password's strength; OK has the master password controller check the
// current password and make the new one's digest on a thread of their own (each a slow digest), and
// the window waits for the answer: a wrong current password keeps it open and says so. With a
// password set the window says that an empty new password removes it.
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
    QLabel* hintLabel() const { return hint_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Whether OK's check runs (the window waits for it).
    bool isChecking() const { return checking_; }

public slots:
    void reject() override;

protected slots:
    void okAction();
    void cancelAction();
    void passwordChanged(const QString& text);

private:
    void changeFinished(bool matched, bool written);
    void setChecking(bool checking);

    bool hasPassword_ = false;
    bool checking_ = false;
    QLineEdit* current_ = nullptr;
    QLineEdit* new_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QLabel* currentLabel_ = nullptr;
    QLabel* validator_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QDPasswordFieldStyle* fieldStyle_ = nullptr;  // owned
};
