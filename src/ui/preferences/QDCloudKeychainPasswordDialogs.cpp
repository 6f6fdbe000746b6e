#include "ui/preferences/QDCloudKeychainPasswordDialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/QDPlatformHelper.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "security/NPasswordStrength.h"
#include "servers/QDServerList.h"
#include "ui/preferences/QDEditorParts.h"

namespace {

constexpr char kQDKeychainEditorTag[] = "CloudKeychainPwdEditor";
constexpr char kQDKeychainRequesterTag[] = "CloudKeychainPwdRequester";
constexpr char kQDKeychainEditorLabel[] = "[qt] Keychain Password Editor - label";
constexpr char kQDKeychainDialogLabel[] = "[qt] Keychain Password Dialog - label";
// The cloud keychain's answer when the password does not open what the other devices made.
constexpr int32_t kQDKeychainWrongPassword = -16;

enum { kMismatch = 0, kTooWeak = 1, kChangeFailed = 2, kCreateFailed = 3 };
enum { kNotValid = 0, kValidationFailed = 1 };

QString keychainProductName() {
    NRef<NString> name = QDPlatformHelper::productName();
    return name ? NStringQt::toQString(name.get()) : QString();
}

QLabel* keychainRowLabel(const QString& text, int width, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(width);
    return label;
}

NResult keychainSetPassword(const QString& text, bool change) {
    NRef<QDServerList> list = QDServerList::shared();
    if (!list) return NResultFail;
    NRef<NString> password = NStringQt::stringWithQString(QString(text));
    return list->setCloudKeychainPassword(password.get(), change);
}

}  // namespace

// ---- the editor ----

QDCloudKeychainPasswordEditor::QDCloudKeychainPasswordEditor(bool initial, QWidget* parent)
    : QDialog(parent), initial_(initial) {
    nlog(kQDKeychainEditorTag, this, kNLogLevelDebug, "ctor.");
    setWindowTitle(nlocalizeQString("%1 keychain password", "[qt] Keychain Password Editor - dialog title")
                       .arg(keychainProductName()));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    setMinimumWidth(500);

    errors_[kMismatch] = nlocalizeQString("Passwords do not match.", kQDKeychainEditorLabel);
    errors_[kTooWeak] = nlocalizeQString("Password is too weak.", kQDKeychainEditorLabel);
    errors_[kChangeFailed] = nlocalizeQString("Failed to change the password (%1).", kQDKeychainEditorLabel);
    errors_[kCreateFailed] = nlocalizeQString("Failed to create the password (%1).", kQDKeychainEditorLabel);
    int widest = 0;
    for (const QString& text : errors_)
        widest = std::max(widest, fontMetrics().horizontalAdvance(QString(text).replace(
                                      QStringLiteral("%1"), QStringLiteral("-100000"))));

    auto* layout = new QVBoxLayout(this);
    auto* description = new QLabel(
        initial
            ? nlocalizeQString("Create the password which will encrypt all your credentials.\nYou will need "
                               "to enter this password on each device with which the credentials are "
                               "synchronized.",
                               kQDKeychainEditorLabel)
            : nlocalizeQString("Enter the new password. You will need to enter this new password on each "
                               "device with which the credentials are synchronized.",
                               kQDKeychainEditorLabel),
        this);
    description->setWordWrap(true);
    layout->addWidget(description);

    const QString newText = nlocalizeQString("New password:", kQDKeychainDialogLabel);
    const QString confirmText = nlocalizeQString("Confirm password:", kQDKeychainDialogLabel);
    const int width =
        std::max(fontMetrics().horizontalAdvance(newText), fontMetrics().horizontalAdvance(confirmText)) + 10;
    auto* form = new QFormLayout();
    new_ = new QLineEdit(this);
    new_->setObjectName(QStringLiteral("newPassword"));
    new_->setEchoMode(QLineEdit::Password);
    confirm_ = new QLineEdit(this);
    confirm_->setObjectName(QStringLiteral("confirmPassword"));
    confirm_->setEchoMode(QLineEdit::Password);
    form->addRow(keychainRowLabel(newText, width, this), new_);
    form->addRow(keychainRowLabel(confirmText, width, this), confirm_);
    layout->addLayout(form);

    auto* bottom = new QHBoxLayout();
    validator_ = new QLabel(this);
    validator_->setObjectName(QStringLiteral("validator"));
    validator_->setFixedWidth(widest + 10);
    ok_ = new QPushButton(nlocalizeQString("OK", ""), this);
    ok_->setEnabled(false);
    auto* cancel = new QPushButton(nlocalizeQString("Cancel", ""), this);
    bottom->addWidget(validator_);
    bottom->addStretch();
    bottom->addWidget(ok_);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    connect(new_, &QLineEdit::textChanged, this, [this] { validate(); });
    connect(confirm_, &QLineEdit::textChanged, this, [this] { validate(); });
    connect(ok_, &QPushButton::clicked, this, [this] { okAction(); });
    connect(cancel, &QPushButton::clicked, this, &QDCloudKeychainPasswordEditor::reject);
}

QDCloudKeychainPasswordEditor::~QDCloudKeychainPasswordEditor() {
    nlog(kQDKeychainEditorTag, this, kNLogLevelDebug, "dtor.");
}

void QDCloudKeychainPasswordEditor::validate() {
    const QString text = new_->text();
    const bool match = text == confirm_->text();
    ok_->setEnabled(!text.isEmpty() && match);
    if (!match) {
        validator_->setText(errors_[kMismatch]);
        validator_->setStyleSheet(QString::fromUtf8(kQDLabelRed));
        return;
    }
    NRef<NString> typed = NStringQt::stringWithQString(QString(text));
    const double bits = NPasswordStrength::passwordEntropyBits(typed.get());
    NRef<NString> label = NPasswordStrength::labelForEntropy(bits);
    validator_->setStyleSheet(QString::fromUtf8(bits > kQDGoodEntropyBits ? kQDLabelGreen : kQDLabelRed));
    validator_->setText(nlocalizeQString("Password strength: ",
                                         "[qt] Keychain Password Dialog - label; strength string follows") +
                        (label ? NStringQt::toQString(label.get()) : QString()));
}

void QDCloudKeychainPasswordEditor::okAction() {
    nlogAction(kQDKeychainEditorTag, this, "ok.");
    nlog(kQDKeychainEditorTag, this, kNLogLevelDebug,
         initial_ ? "setting initial password." : "changing password.");
    handleStatus(keychainSetPassword(new_->text(), !initial_).code());
}

void QDCloudKeychainPasswordEditor::handleStatus(int32_t code) {
    const NResult status(code);
    if (status.failed()) {
        nlog(kQDKeychainEditorTag, this, kNLogLevelWarn,
             initial_ ? "password setup failed: [%s]." : "password change failed: [%s].",
             nresultName(status));
        validator_->setText(errors_[initial_ ? kCreateFailed : kChangeFailed].arg(status.code()));
        return;
    }
    accept();
}

void QDCloudKeychainPasswordEditor::accept() {
    nlog(kQDKeychainEditorTag, this, kNLogLevelDebug, "accept.");
    QDialog::accept();
    deleteLater();
}

void QDCloudKeychainPasswordEditor::reject() {
    nlog(kQDKeychainEditorTag, this, kNLogLevelDebug, "reject.");
    QDialog::reject();
    deleteLater();
}

// ---- the requester ----

QDCloudKeychainPasswordRequester::QDCloudKeychainPasswordRequester(QWidget* parent) : QDialog(parent) {
    nlog(kQDKeychainRequesterTag, this, kNLogLevelDebug, "ctor.");
    setWindowTitle(nlocalizeQString("%1 keychain password", "[qt] Keychain Password Dialog - dialog title")
                       .arg(keychainProductName()));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    setMinimumWidth(500);

    errors_[kNotValid] = nlocalizeQString("The password you entered is not valid.", kQDKeychainDialogLabel);
    errors_[kValidationFailed] =
        nlocalizeQString("An error occurred while validating your password.", kQDKeychainDialogLabel);
    int widest = 0;
    for (const QString& text : errors_) widest = std::max(widest, fontMetrics().horizontalAdvance(text));

    auto* layout = new QVBoxLayout(this);
    auto* description = new QLabel(
        nlocalizeQString("You already have %1 cloud keychain activated on other devices. Enter the "
                         "current password.",
                         "[qt] Keychain Password Dialog - label; Quendal cloud keychain")
            .arg(keychainProductName()),
        this);
    description->setWordWrap(true);
    layout->addWidget(description);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(nlocalizeQString("Password:", kQDKeychainDialogLabel), this));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    row->addWidget(password_);
    layout->addLayout(row);

    auto* bottom = new QHBoxLayout();
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setStyleSheet(QString::fromUtf8(kQDLabelRed));
    error_->setFixedWidth(widest + 10);
    ok_ = new QPushButton(nlocalizeQString("OK", ""), this);
    ok_->setEnabled(false);
    auto* cancel = new QPushButton(nlocalizeQString("Cancel", ""), this);
    bottom->addWidget(error_);
    bottom->addStretch();
    bottom->addWidget(ok_);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    connect(password_, &QLineEdit::textChanged, this, [this](const QString& text) {
        error_->hide();
        ok_->setEnabled(!text.isEmpty());
    });
    connect(ok_, &QPushButton::clicked, this, [this] { okAction(); });
    connect(cancel, &QPushButton::clicked, this, &QDCloudKeychainPasswordRequester::reject);
}

QDCloudKeychainPasswordRequester::~QDCloudKeychainPasswordRequester() {
    nlog(kQDKeychainRequesterTag, this, kNLogLevelDebug, "dtor.");
}

void QDCloudKeychainPasswordRequester::okAction() {
    nlogAction(kQDKeychainRequesterTag, this, "ok.");
    handleStatus(keychainSetPassword(password_->text(), false).code());
}

void QDCloudKeychainPasswordRequester::handleStatus(int32_t code) {
    const NResult status(code);
    if (!status.failed()) {
        accept();
        return;
    }
    if (status.code() == kQDKeychainWrongPassword) {
        error_->setText(errors_[kNotValid]);
        ok_->setEnabled(false);
    } else {
        error_->setText(errors_[kValidationFailed]);
    }
    error_->show();
}

void QDCloudKeychainPasswordRequester::accept() {
    nlog(kQDKeychainRequesterTag, this, kNLogLevelDebug, "accept.");
    QDialog::accept();
    deleteLater();
}

void QDCloudKeychainPasswordRequester::reject() {
    nlog(kQDKeychainRequesterTag, this, kNLogLevelDebug, "reject.");
    QDialog::reject();
    deleteLater();
}
