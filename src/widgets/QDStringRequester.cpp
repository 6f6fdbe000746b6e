#include "widgets/QDStringRequester.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {
const char* const kQDStringRequesterTag = "StringRequster";
}  // namespace

QDStringRequester::QDStringRequester(QWidget* parent) : QDialog(parent) {
    nlog(kQDStringRequesterTag, this, kNLogLevelDebug, "ctor.");
    setSizeGripEnabled(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    setWindowTitle(QString());

    // The message may carry a name the user or a remote computer chose: shown as it is, never as markup.
    messageLabel_ = new QLabel(QString(), this);
    messageLabel_->setTextFormat(Qt::PlainText);
    lineEdit_ = new QLineEdit(QString(), this);
    connect(lineEdit_, &QLineEdit::textChanged, this, &QDStringRequester::textChanged);

    okButton_ = new QPushButton(nlocalizeQString("OK", ""), this);
    cancelButton_ = new QPushButton(nlocalizeQString("Cancel", ""), this);

    iconLabel_ = new QLabel(this);
    iconLabel_->setPixmap(qdPixmapNamed(QLatin1String(kQDAboutLogoName), QLatin1String(kQDAboutLogoFolder)));

    auto* outer = new QHBoxLayout(this);
    outer->addWidget(iconLabel_);
    auto* column = new QVBoxLayout;
    outer->addLayout(column);
    column->addWidget(messageLabel_);
    column->addWidget(lineEdit_);
    auto* buttons = new QHBoxLayout;
    column->addLayout(buttons);
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);

    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

QDStringRequester::~QDStringRequester() {
    nlog(kQDStringRequesterTag, this, kNLogLevelDebug, "dtor.");
}

void QDStringRequester::setMessage(const QString& message) {
    messageLabel_->setText(message);
}

void QDStringRequester::setText(const QString& text) {
    lineEdit_->setText(text);
    lineEdit_->selectAll();
}

QString QDStringRequester::text() const {
    return trimsWhitespace_ ? lineEdit_->text().trimmed() : lineEdit_->text();
}

void QDStringRequester::setOKButtonTitle(const QString& title) {
    okButton_->setText(title);
}

void QDStringRequester::setIcon(const QPixmap& icon) {
    iconLabel_->setPixmap(icon);
}

void QDStringRequester::setForbiddenValues(const QStringList& values) {
    forbiddenValues_ = values;
}

void QDStringRequester::setMaxLength(int length) {
    lineEdit_->setMaxLength(length);
}

void QDStringRequester::setAllowsEmpty(bool allowsEmpty) {
    allowsEmpty_ = allowsEmpty;
    okButton_->setEnabled(isTextAcceptable());
}

void QDStringRequester::setTrimsWhitespace(bool trimsWhitespace) {
    trimsWhitespace_ = trimsWhitespace;
    okButton_->setEnabled(isTextAcceptable());
}

bool QDStringRequester::isTextAcceptable() const {
    QString answer = text();
    if (!allowsEmpty_ && answer.isEmpty()) return false;
    return !forbiddenValues_.contains(answer, Qt::CaseSensitive);
}

void QDStringRequester::textChanged(const QString&) {
    okButton_->setEnabled(isTextAcceptable());
}
