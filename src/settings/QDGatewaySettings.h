// A gateway item: a stored description of a server that connections to computers pass through (an
// SSH server, SSHServerSettings.h; an RD gateway, RDGServerSettings.h). Many computers share one item
// and refer to it by its uid ("ssh.tunnelUID", "rdpTsg.UID").
//
// An item is a settings dictionary behind the settings model (QDSettingsModel.h) and a keychain. Its
// secrets live in the dictionary only while the item is in memory; on disk they are in one keychain
// item, class "genericPassword", service = the class's label prefix + the uid, account = the user
// name, data in the class's format. Three dictionary forms:
// - the stored form (`publicDictionary`): what the item's file holds, never a secret;
// - the API form of the local HTTP API (plain lower-case keys): `apiDictionary` answers it without
//   secrets; only `apiDictionaryWithSecrets` adds passwords, passphrases and keys, for callers that
//   must hand them out;
// - the values digest: the uid of an item made from a computer's older inline keys, so computers with
//   identical definitions share one item.
//
// Keychain failures are never reported to the caller: a missing keychain item leaves the values as
// they are. `description` shows "<REDACTED>" for every secret. No lock: an item is used on one thread
// at a time; the keychain guards its own items.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "security/NKeychain.h"
#include "security/NSHA.h"
#include "settings/QDSettingsModel.h"
#include "settings/QDSettingsModelBuilder.h"

// Feeds an item's values to the digest: strings as their UTF-8 bytes, numbers as their value in 8
// little-endian bytes, flags as one byte, data as its bytes; no separators. A value that is absent or
// of another type adds nothing (a flag written with `addFlag` adds 0 then).
class QDValuesDigestFeeder {
public:
    QDValuesDigestFeeder(NSHA* digester, NDictionary* values) : digester_(digester), values_(values) {}
    void addString(NString* key);
    void addNumber(NString* key);
    void addData(NString* key);
    void addFlag(NString* key);

private:
    NSHA* digester_;       // borrowed
    NDictionary* values_;  // borrowed
};

class QDGatewaySettings : public NObject, public QDSettingsModel, public QDSettingsModelBuilder {
    N_OBJECT(QDGatewaySettings)
public:
    void* cast(const char* token) override;

    // ---- object operations ----
    // An item of the same class with an equal dictionary (every key and value, secrets included).
    bool isEqual(MObject* other) override;
    // "<class> %p: %N" with the dictionary, secret values replaced by "<REDACTED>".
    NRef<NString> description() override;

    // ---- the model ----
    // The dictionary's value, or null (no defaults).
    NRef<NObject> objectForKey(NString* key) override;
    // Stores the value, or removes the key for null; always 0.
    NResult setObjectForKey(MObject* value, NString* key) override;
    // Gateway items describe every field in their form: always null.
    NRef<NDictionary> propertyDescriptorForKey(NString* key) override;

    // ---- what each class says ----
    // The uid key ("ssh.tunnelUID", "rdpTsg.UID").
    virtual NString* uidKey() = 0;
    // The keychain label's prefix (ends with a blank).
    virtual NString* keychainLabelPrefix() = 0;
    // The keys of the stored form, in order.
    virtual NRef<NArray> publicKeys() = 0;
    // The keys that hold secrets.
    virtual NRef<NArray> secretKeys() = 0;
    virtual void loadSecrets() = 0;
    virtual void saveSecrets() = 0;
    // The API form; secrets only when asked for.
    virtual NRef<NMutableDictionary> apiDictionaryIncludingSecrets(bool withSecrets) = 0;
    // Takes the values of an API dictionary: 0, or NResultInvalidArguments (nothing changed) for a
    // null dictionary or values of the wrong kind, with the API key of the first such value in
    // `refusedKey` (may be null).
    virtual NResult setValuesFromAPIDictionary(NDictionary* api, NRef<NString>* refusedKey = nullptr) = 0;
    // The API key of a settings key ("ssh.tunnelHost" → "host"), as validation findings name settings
    // keys; null for a key the API form does not hold.
    virtual NRef<NString> apiKeyForKey(NString* key) = 0;
    virtual NRef<NString> displayTitle() = 0;

    // ---- common operations ----
    // A new dictionary of the stored keys that have values.
    NRef<NMutableDictionary> publicDictionary();
    NRef<NMutableDictionary> apiDictionary() { return apiDictionaryIncludingSecrets(false); }
    NRef<NMutableDictionary> apiDictionaryWithSecrets() { return apiDictionaryIncludingSecrets(true); }
    // Drops the secrets held in memory and loads them from the keychain again.
    void clearCredentials();
    // Removes the item's keychain items.
    void removeSecrets();
    NRef<NString> uid();
    // Stores the uid; null removes it. The keychain label follows the uid: secrets saved under an old
    // uid stay there.
    void setUid(NString* uid);
    NRef<NString> keychainLabel();
    // The SHA-256 digest of the class's values as a GUID text (upper-case, 8-4-4-4-12).
    NRef<NString> valuesDigest();
    // For the refresh after keychain changes: the uid in a changed item's service when the service
    // begins with the label prefix (of a gateway class or of shared credentials), else null.
    static NRef<NString> uidForKeychainService(NString* service, NString* labelPrefix);

    // The settings dictionary itself (every key it holds, secrets included).
    NRef<NMutableDictionary> dictionary() const { return NRef<NMutableDictionary>(dictionary_); }
    NRef<NKeychain> keychain() const { return NRef<NKeychain>(keychain_); }

protected:
    QDGatewaySettings();
    ~QDGatewaySettings() override;

    // Sets the keychain and a new dictionary holding a new uid.
    void initNew(NKeychain* keychain);
    // Sets the keychain and a mutable copy of the stored dictionary (null: an empty one).
    void initCopy(NDictionary* dictionary, NKeychain* keychain);
    // Feeds the class's values in the class's order.
    virtual void feedValuesDigest(QDValuesDigestFeeder& feeder) = 0;

    NMutableDictionary* dict() const { return dictionary_; }
    NKeychain* keychainNoRetain() const { return keychain_; }
    NRef<NString> dictString(NString* key) { return dictionary_->objectOfClassForKey<NString>(key); }
    // One entry of an API dictionary and the kind of value it must hold when present.
    enum class APIValueKind { String, Number };
    struct APIField {
        NString* key;
        APIValueKind kind;
    };
    // 0, or NResultInvalidArguments (logged with the entry's name, never its value, which goes to
    // `refusedKey` when given) when a present entry holds another kind of value: such a dictionary
    // changes nothing.
    NResult checkAPIValueKinds(NDictionary* api, const APIField* fields, uint64_t count,
                               NRef<NString>* refusedKey = nullptr);
    // Copies the value under `from` of one dictionary to `to` of another when there is one.
    static void copyValue(NDictionary* source, NString* from, NMutableDictionary* target, NString* to);
    // A password's UTF-8 bytes; null without a string.
    static NRef<NData> utf8Data(NString* text);
    // The UTF-8 text of keychain data; null when it does not decode.
    static NRef<NString> utf8Text(NData* data);

private:
    NMutableDictionary* dictionary_;  // retained, never null
    NKeychain* keychain_ = nullptr;   // retained, may be null
};
