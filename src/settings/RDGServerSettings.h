// A Remote Desktop gateway that RDP connections pass through (a gateway item, QDGatewaySettings.h).
// Computers refer to it by "rdpTsg.UID".
//
// Keys: "rdpTsg.UID", "rdp.tsgHost", "rdp.tsgPort", "rdp.tsgDomain", "rdp.tsgBypassLocal",
// "rdp.tsgUseSameCredentials" (stored form, in that order); "rdp.tsgUsername" (only the keychain
// item's account) and "rdp.tsgPassword" (secret). A new item uses the RDP connection's credentials and
// bypasses the gateway for local addresses.
//
// Keychain item: service "Quendal RD Gateway: " + uid, account = the gateway user name, data = the
// password's UTF-8 bytes. Read and written only while the gateway has credentials of its own
// ("rdp.tsgUseSameCredentials" false); switching that on keeps what the keychain holds.
#pragma once

#include "settings/QDGatewaySettings.h"
#include "settings/RFBServerSettingsKeys.h"

#define kRDGKeyHost NSTR("rdp.tsgHost")
#define kRDGKeyPort NSTR("rdp.tsgPort")
#define kRDGKeyDomain NSTR("rdp.tsgDomain")
#define kRDGKeyBypassLocal NSTR("rdp.tsgBypassLocal")
#define kRDGKeyUseSameCredentials NSTR("rdp.tsgUseSameCredentials")
#define kRDGKeyUsername NSTR("rdp.tsgUsername")
#define kRDGKeyPassword NSTR("rdp.tsgPassword")
#define kRDGKeychainLabelPrefix NSTR("Quendal RD Gateway: ")

class RDGServerSettings : public QDGatewaySettings {
    N_OBJECT(RDGServerSettings)
public:
    RDGServerSettings() = default;
    void* cast(const char* token) override;

    // A new item: a new uid, both flags on; no secrets are read.
    static NRef<RDGServerSettings> itemWithKeychain(NKeychain* keychain);
    // From a stored dictionary, then the keychain's secrets.
    static NRef<RDGServerSettings> itemWithDictionary(NDictionary* dictionary, NKeychain* keychain);
    void initWithKeychain(NKeychain* keychain);
    void initWithDictionary(NDictionary* dictionary, NKeychain* keychain);
    void initWithData(NDictionary* dictionary, NKeychain* keychain) {
        initWithDictionary(dictionary, keychain);
    }
    NRef<NObject> copy() override;

    bool usesSameCredentials() { return boolForKey(kRDGKeyUseSameCredentials); }

    // ---- the gateway item ----
    NString* uidKey() override { return kRFBKeyRDPTsgUID; }
    NString* keychainLabelPrefix() override { return kRDGKeychainLabelPrefix; }
    NRef<NArray> publicKeys() override;
    NRef<NArray> secretKeys() override;
    void loadSecrets() override;
    void saveSecrets() override;
    // "uid", "host", "port", "domain", "bypass_local", "use_same_credentials", "username"; with secrets
    // also "password". Values pass unchanged (the flags stay numbers).
    NRef<NMutableDictionary> apiDictionaryIncludingSecrets(bool withSecrets) override;
    // Sets all eight keys (absent entries remove them). NResultInvalidArguments, changing nothing, for a null
    // dictionary or an entry of the wrong kind.
    NResult setValuesFromAPIDictionary(NDictionary* api, NRef<NString>* refusedKey = nullptr) override;
    NRef<NString> apiKeyForKey(NString* key) override;
    // "user@host:port", each part only when present.
    NRef<NString> displayTitle() override;

    // ---- the model ----
    NRef<NMutableArray> formModel(NString* kind, NDictionary* options) override;
    // The host, then a port outside 1 to 65535 (no port is fine).
    NRef<NMutableArray> validate() override;

protected:
    ~RDGServerSettings() override = default;
    void feedValuesDigest(QDValuesDigestFeeder& feeder) override;
};
