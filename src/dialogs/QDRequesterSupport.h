// What the credential requesters share: the password field that never reveals a stored secret, the
// two synthetic key presses every new field receives, the switches, the policy check of the save
// switch, the typed reads of a request dictionary, and the form, labels, type buttons and tab order of
// the requesters that offer a choice of types. Internal to the dialogs library and to the windows that
// build their credential pages from its requesters (the connect window, the multi-viewer's
// authentication dialog); GUI thread.
#pragma once

#include <QLineEdit>
#include <QList>
#include <QString>
#include <cstdint>
#include <initializer_list>

#include "foundation/core/NObject.h"

class NArray;
class NDictionary;
class NString;
class QDCheckBoxWithTextCutting;
class QFormLayout;
class QLabel;
class QRadioButton;
class RFBServerSettings;
class QWidget;

// A line field in password echo mode that knows whether its text came from storage. Revealing it
// (`setRevealed(true)`) shows only what the user typed: a text that still holds a stored secret is
// cleared first, so "Show password" never displays a saved password.
class QDRequesterPasswordField : public QLineEdit {
public:
    explicit QDRequesterPasswordField(QWidget* parent = nullptr);
    // Fills the field with a stored secret (an empty one clears it).
    void setStoredText(const QString& text);
    bool holdsStoredText() const { return holdsStoredText_; }
    void setRevealed(bool revealed);

private:
    bool holdsStoredText_ = false;
};

// The key 0 with the text "0", then Backspace: the field's text is the same afterwards, and its edit
// signals have run once.
void qdRequesterSendSyntheticKeys(QLineEdit* field);

// A text-cutting check box with the translated text.
QDCheckBoxWithTextCutting* qdRequesterSwitch(const char* text, const char* comment, bool checked,
                                             QWidget* parent);

// False when a policy service exists and forbids saving credentials.
bool qdRequesterCredentialsSavingAllowed();
// Whether a credential page offers to save what is typed for the computer: not where its settings are
// never saved ("settings.doNotSaveSettings"); the page itself also asks the policy.
bool qdRequesterSaveSwitchShown(RFBServerSettings* settings);
// The save switch's first state: the application setting "kQDSettingsKeySaveCredentialsByDefault".
bool qdRequesterSaveSwitchDefault();

bool qdRequesterBool(NDictionary* request, NString* key);
QString qdRequesterString(NDictionary* request, NString* key);
// The request's type array; null when absent or not an array.
NRef<NArray> qdRequesterTypes(NDictionary* request);
// The int value of the array's element (0 for a non-number).
int32_t qdRequesterTypeAt(NArray* types, uint64_t index);

// A label showing `text` as plain text (never as markup).
QLabel* qdRequesterPlainLabel(const QString& text, QWidget* parent = nullptr);

// Disables the widgets that exist (null ones are skipped).
void qdRequesterDisable(std::initializer_list<QWidget*> widgets);
// Chains the tab order: the type buttons, then the widgets that exist, in the order given.
void qdRequesterChainTabOrder(const QList<QRadioButton*>& typeButtons,
                              std::initializer_list<QWidget*> widgets);

// The form of a requester that offers a choice of types: no margins, centred at the top, made on a
// vertical layout of `owner`.
QFormLayout* qdRequesterTypeForm(QWidget* owner);
// Checks the button of `type` (the first one when no button has it) without emitting its signals.
void qdRequesterCheckType(const QList<QRadioButton*>& typeButtons, NArray* types, int32_t type);

// The "Connect:", "Username:" and "Password:" labels of a type requester, all as wide as the widest
// in the owner's font.
class QDRequesterTypeLabels {
public:
    explicit QDRequesterTypeLabels(QWidget* owner);
    QLabel* make(const QString& text) const;

    const QString connectText;
    const QString usernameText;
    const QString passwordText;

private:
    QWidget* owner_;
    int width_;
};
