#include "dialogs/QDLockMessageRequester.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

namespace {

constexpr int kLockMessageMinimumWidth = 300;
// Room for the longest account name the dialog takes (the system's limit is larger; longer names are
// read as unknown).
constexpr size_t kLockMessageUserNameRoom = 255;

QString lockText(const char* source, const char* comment) {
    return QCoreApplication::translate("QDLockMessageRequester", source, comment);
}

}  // namespace

QString QDLockMessageRequester::currentUserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return QString();
    const QString name = QString::fromLocal8Bit(found->pw_name);
    return size_t(name.size()) > kLockMessageUserNameRoom ? QString() : name;
}

QDLockMessageRequester::QDLockMessageRequester(QWidget* parent, const QString& productName,
                                               UserNameReader userName)
    : QDialog(parent) {
    setSizeGripEnabled(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setMinimumWidth(kLockMessageMinimumWidth);
    setModal(true);
    setWindowTitle(lockText("Lock Message", "[Qt] Lock Message Requester - title"));

    auto* label =
        new QLabel(lockText("Enter a message for the user:", "Lock Message Requester - label"), this);
    QString user = userName ? userName() : currentUserName();
    if (user.isEmpty()) user = productName;
    messageEdit_ =
        new QLineEdit(lockText("Screen locked by %1",
                               "[qt] Lock Message Requester - message; screen locked by (Quendal/username)")
                          .arg(user),
                      this);

    okButton_ = new QPushButton(lockText("OK", ""), this);
    cancelButton_ = new QPushButton(lockText("Cancel", ""), this);
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);
    auto* column = new QVBoxLayout();
    column->addWidget(label);
    column->addWidget(messageEdit_);
    column->addLayout(buttons);
    auto* outer = new QHBoxLayout(this);
    outer->addLayout(column);
}

QDLockMessageRequester::~QDLockMessageRequester() = default;

QString QDLockMessageRequester::message() const {
    return messageEdit_->text();
}
