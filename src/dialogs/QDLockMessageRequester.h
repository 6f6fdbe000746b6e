// The lock-message requester: a small modal dialog that asks for the text the remote computer shows
// while its screen is locked. It opens with "Screen locked by" and the local user's account name (the
// product's name when that cannot be read); OK accepts, Cancel rejects, and the caller reads `message`.
//
// GUI thread only. The caller owns the dialog (the viewer runs it with `exec` and deletes it later).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;

class QDLockMessageRequester : public QDialog {
    Q_OBJECT
public:
    // Answers the local user's account name, or an empty string when it cannot be read.
    using UserNameReader = std::function<QString()>;

    // `productName` stands in for the user's name when that cannot be read; `userName` reads the
    // name (the account of the process's user unless given).
    explicit QDLockMessageRequester(QWidget* parent, const QString& productName = QString(),
                                    UserNameReader userName = UserNameReader());
    ~QDLockMessageRequester() override;

    // The message as the user left it.
    QString message() const;

    // The account name of the process's user (empty when the system does not know it).
    static QString currentUserName();

    // ---- for tests ----
    QLineEdit* messageEdit() const { return messageEdit_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    QLineEdit* messageEdit_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
