#include "dialogs/QDRequesterSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/QDInitDialogKeys.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBServerSettings.h"
#include "widgets/QDTextCutting.h"

namespace {

constexpr char kQDRequesterSupportLabelComment[] = "[qt] Password Requester - label";

}  // namespace

QDRequesterPasswordField::QDRequesterPasswordField(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    // Once the stored text is gone, whatever the field holds was typed.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) holdsStoredText_ = false;
    });
}

void QDRequesterPasswordField::setStoredText(const QString& text) {
    setText(text);
    holdsStoredText_ = !text.isEmpty();
}

void QDRequesterPasswordField::setRevealed(bool revealed) {
    if (revealed && holdsStoredText_) clear();
    setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
}

void qdRequesterSendSyntheticKeys(QLineEdit* field) {
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
    QApplication::sendEvent(field, &zero);
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString());
    QApplication::sendEvent(field, &backspace);
}

QDCheckBoxWithTextCutting* qdRequesterSwitch(const char* text, const char* comment, bool checked,
                                             QWidget* parent) {
    auto* box = new QDCheckBoxWithTextCutting(parent);
    box->setFullText(nlocalizeQString(text, comment));
    box->setChecked(checked);
    return box;
}

bool qdRequesterCredentialsSavingAllowed() {
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared();
    return !policy || policy->isCredentialsSavingAllowed();
}

bool qdRequesterSaveSwitchShown(RFBServerSettings* settings) {
    return !(settings && settings->boolForKey(NSTR("settings.doNotSaveSettings")));
}

bool qdRequesterSaveSwitchDefault() {
    NRef<NAppSettings> appSettings = NAppSettings::sharedSettings();
    return appSettings && appSettings->boolForKey(NSTR("kQDSettingsKeySaveCredentialsByDefault"));
}

bool qdRequesterBool(NDictionary* request, NString* key) {
    return request && request->boolForKey(key);
}

QString qdRequesterString(NDictionary* request, NString* key) {
    if (!request) return QString();
    return NStringQt::toQString(request->stringForKey(key).get());
}

NRef<NArray> qdRequesterTypes(NDictionary* request) {
    return request ? request->arrayForKey(kRequesterAvailableTypes) : nullptr;
}

int32_t qdRequesterTypeAt(NArray* types, uint64_t index) {
    NNumber* number = ncast<NNumber>(types->objectAtIndexNoRetain(index));
    return number ? number->intValue() : 0;
}

QLabel* qdRequesterPlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void qdRequesterDisable(std::initializer_list<QWidget*> widgets) {
    for (QWidget* widget : widgets)
        if (widget) widget->setEnabled(false);
}

void qdRequesterChainTabOrder(const QList<QRadioButton*>& typeButtons,
                              std::initializer_list<QWidget*> widgets) {
    QList<QWidget*> order;
    for (QRadioButton* button : typeButtons) order.append(button);
    for (QWidget* widget : widgets)
        if (widget) order.append(widget);
    for (int i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

QFormLayout* qdRequesterTypeForm(QWidget* owner) {
    auto* form = new QFormLayout();
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    form->setSizeConstraint(QLayout::SetMinimumSize);
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(form);
    return form;
}

void qdRequesterCheckType(const QList<QRadioButton*>& typeButtons, NArray* types, int32_t type) {
    if (typeButtons.isEmpty()) return;
    int index = 0;
    for (uint64_t i = 0; i < types->count(); ++i)
        if (qdRequesterTypeAt(types, i) == type) {
            index = static_cast<int>(i);
            break;
        }
    QRadioButton* button = typeButtons[index];
    if (button->isChecked()) return;
    const bool blocked = button->blockSignals(true);
    button->setChecked(true);
    button->blockSignals(blocked);
}

QDRequesterTypeLabels::QDRequesterTypeLabels(QWidget* owner)
    : connectText(nlocalizeQString("Connect:", kQDRequesterSupportLabelComment)),
      usernameText(nlocalizeQString("Username:", kQDRequesterSupportLabelComment)),
      passwordText(nlocalizeQString("Password:", kQDRequesterSupportLabelComment)),
      owner_(owner) {
    QFontMetrics metrics(owner->font());
    width_ = std::max({metrics.horizontalAdvance(connectText), metrics.horizontalAdvance(usernameText),
                       metrics.horizontalAdvance(passwordText)});
}

QLabel* QDRequesterTypeLabels::make(const QString& text) const {
    auto* label = new QLabel(text, owner_);
    label->setMinimumWidth(width_);
    return label;
}
