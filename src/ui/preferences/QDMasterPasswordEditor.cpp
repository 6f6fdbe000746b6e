#include "ui/preferences/QDMasterPasswordEditor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>

#include "app/QDMasterPassword.h"
#include "app/QDPlatformHelper.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "security/NPasswordStrength.h"
#include "ui/preferences/QDEditorParts.h"

namespace {

constexpr char kQDMasterPwdEditorTag[] = "MasterPwdEditor";
constexpr char kQDMasterPwdEditorLabel[] = "[Qt] Master Password Editor - label";
constexpr char kQDMasterPwdEditorValidator[] = "[Qt] Master Password Editor - validator label";
constexpr char kQDMasterPwdEditorHint[] = "[Qt] Master Password Editor - hint";
constexpr char kQDMasterPwdEditorStrength[] =
    "[qt] Master Password Editor - validator label; strength string follows";

}  // namespace

void QDPasswordFieldStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                         QPainter* painter, const QWidget* widget) const {
    if (element != PE_PanelLineEdit || !widget || widget->isEnabled()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    QStyleOptionFrame frame;
    frame.initFrom(widget);
    frame.rect = option->rect;
    frame.lineWidth =
        widget->frameSize().width() > 0 ? baseStyle()->pixelMetric(PM_DefaultFrameWidth, option, widget) : 0;
    frame.state &= ~State_Active;
    baseStyle()->drawPrimitive(PE_PanelLineEdit, &frame, painter, widget);
    frame.rect = frame.rect.adjusted(frame.lineWidth, frame.lineWidth, -frame.lineWidth, -frame.lineWidth);
    frame.lineWidth = 0;
    frame.state &= ~State_Active;
    baseStyle()->drawPrimitive(PE_PanelLineEdit, &frame, painter, widget);
}

QDMasterPasswordEditor::QDMasterPasswordEditor(QWidget* parent) : QDialog(parent) {
    nlog(kQDMasterPwdEditorTag, this, kNLogLevelDebug, "ctor.");
    NRef<NString> product = QDPlatformHelper::productName();
    setWindowTitle(nlocalizeQString("%1 master password", "[Qt] Master Password Editor - dialog title")
                       .arg(product ? NStringQt::toQString(product.get()) : QString()));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    setMinimumWidth(400);

    const QString texts[] = {nlocalizeQString("Current password:", kQDMasterPwdEditorLabel),
                             nlocalizeQString("New password:", kQDMasterPwdEditorLabel),
                             nlocalizeQString("Confirm new password:", kQDMasterPwdEditorLabel)};
    int width = 0;
    for (const QString& text : texts) width = std::max(width, fontMetrics().horizontalAdvance(text));
    width += 10;

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    QLineEdit** fields[] = {&current_, &new_, &confirm_};
    const char* names[] = {"currentPassword", "newPassword", "confirmPassword"};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(texts[i], this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFixedWidth(width);
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromUtf8(names[i]));
        field->setEchoMode(QLineEdit::Password);
        *fields[i] = field;
        if (i == 0) {
            currentLabel_ = label;
            fieldStyle_ = new QDPasswordFieldStyle();
            fieldStyle_->setParent(this);
            field->setStyle(fieldStyle_);
        }
        form->addRow(label, field);
        connect(field, &QLineEdit::textChanged, this, &QDMasterPasswordEditor::passwordChanged);
    }
    layout->addLayout(form);
    // With a password set, what an empty "New password" means is said before it is done.
    hint_ = new QLabel(nlocalizeQString("Leave \"New password\" empty to remove the master password.",
                                        kQDMasterPwdEditorHint),
                       this);
    hint_->setObjectName(QStringLiteral("hint"));
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(hint_);
    validator_ = new QLabel(this);
    validator_->setObjectName(QStringLiteral("validator"));
    validator_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(validator_);
    const QDEditorButtons buttons = qdAddOKCancelRow(this, layout);
    ok_ = buttons.ok;
    ok_->setEnabled(false);
    cancel_ = buttons.cancel;
    connect(ok_, &QPushButton::clicked, this, &QDMasterPasswordEditor::okAction);
    connect(cancel_, &QPushButton::clicked, this, &QDMasterPasswordEditor::cancelAction);

    NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
    hasPassword_ = master && master->isSet();
    if (!hasPassword_) {
        currentLabel_->setEnabled(false);
        current_->setEnabled(false);
        hint_->hide();
    }
}

QDMasterPasswordEditor::~QDMasterPasswordEditor() {
    nlog(kQDMasterPwdEditorTag, this, kNLogLevelDebug, "dtor.");
}

// Typing checks only what costs nothing: the two new entries and the strength. The current password is
// checked once, on OK (its check takes a slow digest).
void QDMasterPasswordEditor::passwordChanged(const QString&) {
    if (checking_) return;
    const QString newText = new_->text();
    const bool match = newText == confirm_->text();
    ok_->setEnabled(hasPassword_ ? !current_->text().isEmpty() && match : !newText.isEmpty() && match);
    if (!match) {
        validator_->setText(nlocalizeQString("The new passwords that you entered do not match.",
                                             kQDMasterPwdEditorValidator));
        validator_->setStyleSheet(QString::fromUtf8(kQDLabelRed));
    } else if (!newText.isEmpty()) {
        NRef<NString> typed = NStringQt::stringWithQString(QString(newText));
        const double bits = NPasswordStrength::passwordEntropyBits(typed.get());
        NRef<NString> label = NPasswordStrength::labelForEntropy(bits);
        validator_->setStyleSheet(QString::fromUtf8(bits > kQDGoodEntropyBits ? kQDLabelGreen : kQDLabelRed));
        validator_->setText(nlocalizeQString("Password strength:", kQDMasterPwdEditorStrength) +
                            QLatin1Char(' ') + (label ? NStringQt::toQString(label.get()) : QString()));
    } else {
        validator_->setText(QString());
        validator_->setStyleSheet(QString());
    }
}

void QDMasterPasswordEditor::okAction() {
    if (checking_) return;
    nlogAction(kQDMasterPwdEditorTag, this, "ok.");
    NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
    if (!master) return;
    // The check and the new digest run on a thread of their own; the window waits for them, answering
    // nothing else meanwhile.
    setChecking(true);
    validator_->setText(nlocalizeQString("Checking the password...", kQDMasterPwdEditorValidator));
    validator_->setStyleSheet(QString());
    NRef<NString> current = NStringQt::stringWithQString(current_->text());
    NRef<NString> password = NStringQt::stringWithQString(new_->text());
    QPointer<QDMasterPasswordEditor> self(this);
    master->changePassword(hasPassword_ ? current.get() : nullptr, password.get(),
                           [self](bool matched, bool written) {
                               if (self) self->changeFinished(matched, written);
                           });
}

void QDMasterPasswordEditor::changeFinished(bool matched, bool written) {
    nlog(kQDMasterPwdEditorTag, this, kNLogLevelDebug, "check finished: matched %d, written %d.",
         matched ? 1 : 0, written ? 1 : 0);
    setChecking(false);
    if (matched && written) {
        accept();
        deleteLater();
        return;
    }
    ok_->setEnabled(false);  // until a field changes
    validator_->setStyleSheet(QString::fromUtf8(kQDLabelRed));
    if (!matched) {
        validator_->setText(
            nlocalizeQString("The current password that you entered is wrong.", kQDMasterPwdEditorValidator));
        current_->setFocus();
        current_->selectAll();
    } else {
        validator_->setText(
            nlocalizeQString("The master password could not be saved.", kQDMasterPwdEditorValidator));
    }
}

void QDMasterPasswordEditor::setChecking(bool checking) {
    checking_ = checking;
    for (QWidget* widget : {static_cast<QWidget*>(current_), static_cast<QWidget*>(new_),
                            static_cast<QWidget*>(confirm_), static_cast<QWidget*>(cancel_)})
        widget->setEnabled(!checking && (widget != current_ || hasPassword_));
    if (checking) ok_->setEnabled(false);
}

void QDMasterPasswordEditor::cancelAction() {
    if (checking_) return;
    nlogAction(kQDMasterPwdEditorTag, this, "cancel.");
    reject();
    deleteLater();
}

void QDMasterPasswordEditor::reject() {
    // Escape and the close button wait for a check under way: its answer is the dialog's.
    if (checking_) return;
    QDialog::reject();
}
