// The form items of the settings editor and the builders that append them.
//
// A settings object describes its editor form as data: an ordered array whose elements are settings
// keys (`NString`, a field that the object's property descriptor describes) or item dictionaries with
// a "type" entry ("sectionHeader", "sectionHint", "hint", "label", "form", "string", "password",
// "multiline", "bool", "int", "select", "privatekey", "submodel", "button", ...). Flags are stored only
// when true, as the shared true number; optional objects that are null are left out. The builders read
// nothing of the object they are called on, so they are static; `QDSettingsModelBuilder` is also an
// interface token that every settings model answers to.
//
// `QDSettingsModelValidateError` is one finding of a settings object's validation: the object, the key
// of the invalid value and the message (a translated text, or an error identifier the editor looks up
// in its key texts).
//
// Forms and error arrays are built and read on one thread; nothing here locks.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

// Item types.
#define kQDSettingsItemSectionHeader NSTR("sectionHeader")
#define kQDSettingsItemSectionHint NSTR("sectionHint")
#define kQDSettingsItemHint NSTR("hint")
#define kQDSettingsItemLabel NSTR("label")
#define kQDSettingsItemForm NSTR("form")
#define kQDSettingsItemString NSTR("string")
#define kQDSettingsItemPassword NSTR("password")
#define kQDSettingsItemMultiline NSTR("multiline")
#define kQDSettingsItemBool NSTR("bool")
#define kQDSettingsItemInt NSTR("int")
#define kQDSettingsItemSelect NSTR("select")
#define kQDSettingsItemMultiselect NSTR("multiselect")
#define kQDSettingsItemRange NSTR("range")
#define kQDSettingsItemPrivateKey NSTR("privatekey")
#define kQDSettingsItemSubmodel NSTR("submodel")
#define kQDSettingsItemButton NSTR("button")
#define kQDSettingsItemServerListCategory NSTR("serverListCategory")
#define kQDSettingsItemServerListCategories NSTR("serverListCategories")
#define kQDSettingsItemFolderPath NSTR("folderpath")
#define kQDSettingsItemSandboxFolderBookmark NSTR("sandboxFolderBookmark")
// The choices of a stored item: a shared credential, an SSH server, an RD gateway.
#define kQDSettingsItemCommonCredentialUID NSTR("commonCredentialUID")
#define kQDSettingsItemSSHServer NSTR("sshServer")
#define kQDSettingsItemRDGatewayUID NSTR("rdGatewayUID")

// Entries of item dictionaries and property descriptors.
#define kQDSettingsItemType NSTR("type")
#define kQDSettingsItemID NSTR("id")
#define kQDSettingsItemValue NSTR("value")
#define kQDSettingsItemLocalizedTitle NSTR("localizedTitle")
#define kQDSettingsItemPromptValue NSTR("promptValue")
#define kQDSettingsItemValues NSTR("values")
#define kQDSettingsItemFriendlyValues NSTR("friendlyValues")
#define kQDSettingsItemMinValue NSTR("minValue")
#define kQDSettingsItemMaxValue NSTR("maxValue")
#define kQDSettingsItemIsDisabled NSTR("isDisabled")
#define kQDSettingsItemIsFirstResponder NSTR("isFirstResponder")
#define kQDSettingsItemSectionLevel NSTR("sectionLevel")
#define kQDSettingsItemSectionSubmodel NSTR("sectionSubmodel")
#define kQDSettingsItemSectionIconID NSTR("sectionIconID")
#define kQDSettingsItemModelOptions NSTR("modelOptions")
#define kQDSettingsItemIsDestructive NSTR("isDestructive")
#define kQDSettingsItemIcon NSTR("icon")
#define kQDSettingsItemIconDark NSTR("icon_dark")

// Section levels.
constexpr int64_t kQDSettingsSectionLevelSection = 0;
constexpr int64_t kQDSettingsSectionLevelSubsection = 1;

class QDSettingsModelBuilder : public virtual MObject {
    N_INTERFACE(QDSettingsModelBuilder)
public:
    static void addSectionHeader(NMutableArray* form, NString* title, int64_t level,
                                 MObject* submodel = nullptr, NString* iconID = nullptr);
    static void addSectionHint(NMutableArray* form, NString* text, NString* iconID = nullptr);
    static void addLabel(NMutableArray* form, NString* text);
    static void addHint(NMutableArray* form, NString* text);
    static void addForm(NMutableArray* form, MObject* value);
    static void addStringField(NMutableArray* form, NString* key, NString* title, NString* prompt,
                               bool firstResponder, bool disabled);
    // A password field cannot be disabled through its builder.
    static void addPasswordField(NMutableArray* form, NString* key, NString* title, NString* prompt,
                                 bool firstResponder);
    static void addMultilineField(NMutableArray* form, NString* key, NString* title, NString* prompt,
                                  bool firstResponder, bool disabled);
    static void addBoolField(NMutableArray* form, NString* key, NString* title, bool disabled);
    static void addIntField(NMutableArray* form, NString* key, NString* title, NString* prompt,
                            bool disabled);
    // No title and no prompt: the editor titles the field by its key.
    static void addSelectField(NMutableArray* form, NString* key, NArray* values, NArray* friendlyValues,
                               bool disabled);
    static void addPrivateKeyField(NMutableArray* form, NString* key, NString* title, NString* prompt);
    static void addSubmodelField(NMutableArray* form, NString* key, NString* title, MObject* value,
                                 NDictionary* modelOptions);
    static void addButton(NMutableArray* form, NString* identifier, NString* title, NString* icon,
                          NString* darkIcon, bool destructive);

protected:
    QDSettingsModelBuilder() = default;
    ~QDSettingsModelBuilder() override = default;
};

class QDSettingsModelValidateError : public NObject {
    N_OBJECT(QDSettingsModelValidateError)
public:
    QDSettingsModelValidateError(MObject* object, NString* key, NString* message);
    void* cast(const char* token) override;

    // Appends a new record to the error array.
    static void addError(NMutableArray* errors, MObject* object, NString* key, NString* message);

    // The settings object (its NObject part), the key and the message.
    NRef<NObject> object() const { return NRef<NObject>(object_); }
    NRef<NString> key() const { return NRef<NString>(key_); }
    NRef<NString> message() const { return NRef<NString>(message_); }

protected:
    ~QDSettingsModelValidateError() override;

private:
    NObject* object_;   // retained
    NString* key_;      // retained
    NString* message_;  // retained
};
