#include "settings/QDSettingsModelBuilder.h"

#include "foundation/containers/NNumber.h"

namespace {

// A new item of the type.
NRef<NMutableDictionary> newItem(NString* type) {
    return NMutableDictionary::dictionaryWithObjectForKey(type, kQDSettingsItemType);
}

// Stores the object when there is one.
void putOptional(NMutableDictionary* item, MObject* value, NString* key) {
    if (value) item->setObjectForKey(value, key);
}

// Stores the shared true number when the flag is set.
void putFlag(NMutableDictionary* item, bool flag, NString* key) {
    if (flag) item->setObjectForKey(NNumber::trueNumber().get(), key);
}

void append(NMutableArray* form, NMutableDictionary* item) {
    if (form) form->addObject(item);
}

// The entries that the text fields share.
NRef<NMutableDictionary> textField(NString* type, NString* key, NString* title, NString* prompt,
                                   bool firstResponder) {
    NRef<NMutableDictionary> item = newItem(type);
    item->setObjectForKey(key, kQDSettingsItemID);
    putOptional(item.get(), prompt, kQDSettingsItemPromptValue);
    putOptional(item.get(), title, kQDSettingsItemLocalizedTitle);
    putFlag(item.get(), firstResponder, kQDSettingsItemIsFirstResponder);
    return item;
}

}  // namespace

void QDSettingsModelBuilder::addSectionHeader(NMutableArray* form, NString* title, int64_t level,
                                              MObject* submodel, NString* iconID) {
    NRef<NMutableDictionary> item = newItem(kQDSettingsItemSectionHeader);
    putOptional(item.get(), title, kQDSettingsItemValue);
    item->setObjectForKey(NNumber::numberWithLongLong(level).get(), kQDSettingsItemSectionLevel);
    putOptional(item.get(), submodel, kQDSettingsItemSectionSubmodel);
    putOptional(item.get(), iconID, kQDSettingsItemSectionIconID);
    append(form, item.get());
}

void QDSettingsModelBuilder::addSectionHint(NMutableArray* form, NString* text, NString* iconID) {
    NRef<NMutableDictionary> item = newItem(kQDSettingsItemSectionHint);
    item->setObjectForKey(text, kQDSettingsItemValue);
    putOptional(item.get(), iconID, kQDSettingsItemSectionIconID);
    append(form, item.get());
}

void QDSettingsModelBuilder::addLabel(NMutableArray* form, NString* text) {
    NRef<NMutableDictionary> item = newItem(kQDSettingsItemLabel);
    item->setObjectForKey(text, kQDSettingsItemValue);
    item->setObjectForKey(text, kQDSettingsItemID);
    append(form, item.get());
}

void QDSettingsModelBuilder::addHint(NMutableArray* form, NString* text) {
    NRef<NMutableDictionary> item = newItem(kQDSettingsItemHint);
    item->setObjectForKey(text, kQDSettingsItemValue);
    item->setObjectForKey(text, kQDSettingsItemID);
    append(form, item.get());
}

void QDSettingsModelBuilder::addForm(NMutableArray* form, MObject* value) {
    NRef<NMutableDictionary> item = newItem(kQDSettingsItemForm);
    putOptional(item.get(), value, kQDSettingsItemValue);
    append(form, item.get());
}

void QDSettingsModelBuilder::addStringField(NMutableArray* form, NString* key, NString* title,
                                            NString* prompt, bool firstResponder, bool disabled) {
    NRef<NMutableDictionary> item = textField(kQDSettingsItemString, key, title, prompt, firstResponder);
    putFlag(item.get(), disabled, kQDSettingsItemIsDisabled);
    append(form, item.get());
}

void QDSettingsModelBuilder::addPasswordField(NMutableArray* form, NString* key, NString* title,
                                              NString* prompt, bool firstResponder) {
    NRef<NMutableDictionary> item = textField(kQDSettingsItemPassword, key, title, prompt, firstResponder);
    append(form, item.get());
}

void QDSettingsModelBuilder::addMultilineField(NMutableArray* form, NString* key, NString* title,
                                               NString* prompt, bool firstResponder, bool disabled) {
    NRef<NMutableDictionary> item = textField(kQDSettingsItemMultiline, key, title, prompt, firstResponder);
    putFlag(item.get(), disabled, kQDSettingsItemIsDisabled);
    append(form, item.get());
}

void QDSettingsModelBuilder::addBoolField(NMutableArray* form, NString* key, NString* title, bool disabled) {
    NRef<NMutableDictionary> item = newItem(kQDSettingsItemBool);
    item->setObjectForKey(key, kQDSettingsItemID);
    putOptional(item.get(), title, kQDSettingsItemLocalizedTitle);
    putFlag(item.get(), disabled, kQDSettingsItemIsDisabled);
    append(form, item.get());
}

void QDSettingsModelBuilder::addIntField(NMutableArray* form, NString* key, NString* title, NString* prompt,
                                         bool disabled) {
    NRef<NMutableDictionary> item = textField(kQDSettingsItemInt, key, title, prompt, false);
    putFlag(item.get(), disabled, kQDSettingsItemIsDisabled);
    append(form, item.get());
}

void QDSettingsModelBuilder::addSelectField(NMutableArray* form, NString* key, NArray* values,
                                            NArray* friendlyValues, bool disabled) {
    NRef<NMutableDictionary> item = newItem(kQDSettingsItemSelect);
    item->setObjectForKey(key, kQDSettingsItemID);
    item->setObjectForKey(values, kQDSettingsItemValues);
    putOptional(item.get(), friendlyValues, kQDSettingsItemFriendlyValues);
    putFlag(item.get(), disabled, kQDSettingsItemIsDisabled);
    append(form, item.get());
}

void QDSettingsModelBuilder::addPrivateKeyField(NMutableArray* form, NString* key, NString* title,
                                                NString* prompt) {
    NRef<NMutableDictionary> item = textField(kQDSettingsItemPrivateKey, key, title, prompt, false);
    append(form, item.get());
}

void QDSettingsModelBuilder::addSubmodelField(NMutableArray* form, NString* key, NString* title,
                                              MObject* value, NDictionary* modelOptions) {
    NRef<NMutableDictionary> item = newItem(kQDSettingsItemSubmodel);
    putOptional(item.get(), key, kQDSettingsItemID);
    putOptional(item.get(), title, kQDSettingsItemLocalizedTitle);
    putOptional(item.get(), value, kQDSettingsItemValue);
    putOptional(item.get(), modelOptions, kQDSettingsItemModelOptions);
    append(form, item.get());
}

void QDSettingsModelBuilder::addButton(NMutableArray* form, NString* identifier, NString* title,
                                       NString* icon, NString* darkIcon, bool destructive) {
    NRef<NMutableDictionary> item = newItem(kQDSettingsItemButton);
    putOptional(item.get(), identifier, kQDSettingsItemID);
    putOptional(item.get(), title, kQDSettingsItemLocalizedTitle);
    putFlag(item.get(), destructive, kQDSettingsItemIsDestructive);
    putOptional(item.get(), icon, kQDSettingsItemIcon);
    putOptional(item.get(), darkIcon, kQDSettingsItemIconDark);
    append(form, item.get());
}

// ---- validation errors ----

QDSettingsModelValidateError::QDSettingsModelValidateError(MObject* object, NString* key, NString* message)
    : object_(object ? object->self() : nullptr), key_(key), message_(message) {
    if (object_) object_->retain();
    if (key_) key_->retain();
    if (message_) message_->retain();
}

QDSettingsModelValidateError::~QDSettingsModelValidateError() {
    if (message_) message_->release();
    if (key_) key_->release();
    if (object_) object_->release();
}

void* QDSettingsModelValidateError::cast(const char* token) {
    N_CAST_AS(QDSettingsModelValidateError)
    return NObject::cast(token);
}

void QDSettingsModelValidateError::addError(NMutableArray* errors, MObject* object, NString* key,
                                            NString* message) {
    if (!errors) return;
    NRef<QDSettingsModelValidateError> error = nnew<QDSettingsModelValidateError>(object, key, message);
    errors->addObject(error.get());
}
