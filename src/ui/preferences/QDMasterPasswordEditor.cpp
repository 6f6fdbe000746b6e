#include "ui/preferences/QDMasterPasswordEditor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
    validator_ = new QLabel(this);
    validator_->setObjectName(QStringLiteral("validator"));
    validator_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(validator_);
    const QDEditorButtons buttons = qdAddOKCancelRow(this, layout);
    ok_ = buttons.ok;
    ok_->setEnabled(false);
    QPushButton* cancel = buttons.cancel;
    connect(ok_, &QPushButton::clicked, this, &QDMasterPasswordEditor::okAction);
    connect(cancel, &QPushButton::clicked, this, &QDMasterPasswordEditor::cancelAction);

    NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
    hasPassword_ = master && master->isSet();
    if (!hasPassword_) {
        currentLabel_->setEnabled(false);
        current_->setEnabled(false);
    }
}

QDMasterPasswordEditor::~QDMasterPasswordEditor() {
    nlog(kQDMasterPwdEditorTag, this, kNLogLevelDebug, "dtor.");
}

void QDMasterPasswordEditor::passwordChanged(const QString&) {
    const QString currentText = current_->text();
    const QString newText = new_->text();
    bool currentAccepted = true;
    if (hasPassword_) {
        NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
        NRef<NString> typed = NStringQt::stringWithQString(QString(currentText));
        currentAccepted = master && master->matches(typed.get());
    }
    const bool match = newText == confirm_->text();
    ok_->setEnabled(hasPassword_ ? currentAccepted && match : !newText.isEmpty() && match);
    if (!currentAccepted) {
        validator_->setText(
            nlocalizeQString("The current password that you entered is wrong.", kQDMasterPwdEditorValidator));
        validator_->setStyleSheet(QString::fromUtf8(kQDLabelRed));
    } else if (!match) {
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
    nlogAction(kQDMasterPwdEditorTag, this, "ok.");
    NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
    NRef<NString> password = NStringQt::stringWithQString(new_->text());
    if (master) (void)master->setPassword(password.get());  // a failed write is not reported
    accept();
    deleteLater();
}

void QDMasterPasswordEditor::cancelAction() {
    nlogAction(kQDMasterPwdEditorTag, this, "cancel.");
    reject();
    deleteLater();
}
