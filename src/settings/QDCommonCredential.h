// A shared credential: a named user name and password that many computers use instead of their own
// (a computer names one by its uid in "commonCredentialUID").
//
// Values: "uid", "name", "username", "password", "notes" (strings). The item's file holds the public
// dictionary (no password); user name and password live in the keychain: one genericPassword item,
// service "Quendal Credentials: " + uid, account = the user name, data = the bare password's UTF-8
// bytes. Keychain failures are never reported (a failed save is logged at debug level).
// `description` shows "<REDACTED>" for the password. No lock.
#pragma once

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "security/NKeychain.h"
#include "settings/QDSettingsModel.h"
#include "settings/QDSettingsModelBuilder.h"

#define kQDCredentialKeyUid NSTR("uid")
#define kQDCredentialKeyName NSTR("name")
#define kQDCredentialKeyUsername NSTR("username")
#define kQDCredentialKeyPassword NSTR("password")
#define kQDCredentialKeyNotes NSTR("notes")
#define kQDCredentialKeychainLabelPrefix NSTR("Quendal Credentials: ")

class QDCommonCredential : public NObject, public QDSettingsModel, public QDSettingsModelBuilder {
    N_OBJECT(QDCommonCredential)
public:
    QDCommonCredential();
    void* cast(const char* token) override;

    // A new credential with a new uid; nothing is read from the keychain.
    static NRef<QDCommonCredential> credentialWithKeychain(NKeychain* keychain);
    // From the stored public dictionary, then user name and password from the keychain.
    static NRef<QDCommonCredential> credentialWithDictionary(NDictionary* dictionary, NKeychain* keychain);
    void initWithKeychain(NKeychain* keychain);
    void initWithDictionary(NDictionary* dictionary, NKeychain* keychain);
    void initWithData(NDictionary* dictionary, NKeychain* keychain) {
        initWithDictionary(dictionary, keychain);
    }

    // ---- object operations ----
    // Another credential with equal values (password included).
    bool isEqual(MObject* other) override;
    // A new credential from the values and the keychain (which reloads user name and password).
    NRef<NObject> copy() override;
    NRef<NString> description() override;

    // ---- the model ----
    NRef<NObject> objectForKey(NString* key) override;
    // Stores the value, or removes the key for null; always 0.
    NResult setObjectForKey(MObject* value, NString* key) override;
    NRef<NMutableArray> formModel(NString* kind, NDictionary* options) override;
    NRef<NDictionary> propertyDescriptorForKey(NString* key) override;
    // Name, then password.
    NRef<NMutableArray> validate() override;

    // ---- accessors ----
    NRef<NString> uid();
    void setUid(NString* uid);
    NRef<NString> name();
    NRef<NString> username();
    NRef<NString> password();
    static NString* keychainLabelPrefix() { return kQDCredentialKeychainLabelPrefix; }
    NRef<NString> keychainLabel();

    // ---- dictionaries ----
    // "uid", "name", "username", "notes" when present: what the item's file holds.
    NRef<NMutableDictionary> publicDictionary();
    // The same followed by "password": only for callers that must hand the password out.
    NRef<NMutableDictionary> dictionaryWithSecrets();
    // Every string key through setObjectForKey (a "uid" replaces the uid); always 0, also for null.
    NResult setValuesFromDictionary(NDictionary* values);

    // ---- the keychain ----
    void loadSecrets();
    void saveSecrets();
    void removeSecrets();
    // Drops user name and password, then loads what the keychain holds.
    void clearCredentials();

    NRef<NKeychain> keychain() const { return NRef<NKeychain>(keychain_); }

protected:
    ~QDCommonCredential() override;

private:
    void setKeychain(NKeychain* keychain);

    NMutableDictionary* values_;     // retained, never null
    NKeychain* keychain_ = nullptr;  // retained, may be null
};

// What holds the stored shared credentials: the server list (class-factory singleton "QDServerList"),
// which answers from its storage. The settings-editor models ask it whether a computer's
// "commonCredentialUID" still names a stored credential.
class MQDCommonCredentialSource : public virtual MObject {
    N_INTERFACE(MQDCommonCredentialSource)
public:
    // The stored credential with the uid (a copy when asked), or null: no uid, no storage, no such item.
    virtual NRef<QDCommonCredential> commonCredentialWithUid(NString* uid, bool copy) = 0;

protected:
    MQDCommonCredentialSource() = default;
    ~MQDCommonCredentialSource() override = default;
};
