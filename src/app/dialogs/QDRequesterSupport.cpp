#include "app/dialogs/QDRequesterSupport.h"

#include <QApplication>
#include <QKeyEvent>

#include "app/dialogs/QDInitDialogKeys.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDGlobalPolicy.h"
#include "ui/widgets/QDTextCutting.h"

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

bool qdRequesterBool(NDictionary* request, NString* key) {
    return request && request->boolForKey(key);
}

QString qdRequesterString(NDictionary* request, NString* key) {
    if (!request) return QString();
    NRef<NString> value = request->stringForKey(key);
    return value ? NStringQt::toQString(value.get()) : QString();
}

NRef<NArray> qdRequesterTypes(NDictionary* request) {
    return request ? request->arrayForKey(kRequesterAvailableTypes) : nullptr;
}

int32_t qdRequesterTypeAt(NArray* types, uint64_t index) {
    NNumber* number = ncast<NNumber>(types->objectAtIndexNoRetain(index));
    return number ? number->intValue() : 0;
}
