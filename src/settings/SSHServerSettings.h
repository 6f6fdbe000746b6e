// An SSH server that carries tunnels to computers (a gateway item, QDGatewaySettings.h). Computers
// refer to it by "ssh.tunnelUID"; the SSH connector reads host, port, user name, auth type and secrets.
//
// Keys (the same "ssh.tunnel*" keys as a computer's older inline tunnel): "ssh.tunnelUID",
// "ssh.tunnelHost", "ssh.tunnelPort" (22 where a port is needed and none is set),
// "ssh.tunnelUsername", "ssh.tunnelAuthType", "ssh.tunnelHostKeyFingerprint", "ssh.tunnelNeedStoreAuth"
// (stored form, in that order); secrets
// "ssh.tunnelPassword", "ssh.tunnelPublicKeyPassphrase", "ssh.tunnelPrivateKeyPathContent" (data).
//
// Keychain item: service "Quendal SSH Tunnel: " + uid, account = the user name, data by auth type:
// password mode the password's UTF-8 bytes; public-key mode a binary property list {"privateKeyPassphrase"
// (string), "privateKey" (data)}. Older public-key items hold the bare passphrase text; they are read,
// never written.
//
// An auth type that is not a string (only a damaged file holds one) counts as password mode, like an
// absent one; `sshTunnelAuthType` itself then answers null. Log tag "SSHServerSettings".
#pragma once

#include "settings/QDGatewaySettings.h"
#include "settings/RFBServerSettingsKeys.h"

#define kSSHKeychainLabelPrefix NSTR("Quendal SSH Tunnel: ")
#define kSSHKeychainPrivateKeyPassphrase NSTR("privateKeyPassphrase")
#define kSSHKeychainPrivateKey NSTR("privateKey")
constexpr int32_t kSSHDefaultPort = 22;

// The API form's keys and auth-type words.
#define kSSHAPIUid NSTR("uid")
#define kSSHAPIHost NSTR("host")
#define kSSHAPIPort NSTR("port")
#define kSSHAPIUsername NSTR("username")
#define kSSHAPIAuthType NSTR("auth_type")
#define kSSHAPIPassword NSTR("password")
#define kSSHAPIPassphrase NSTR("passphrase")
#define kSSHAPIPrivateKey NSTR("private_key")
#define kSSHAPIAuthTypePassword NSTR("password")
#define kSSHAPIAuthTypePublicKey NSTR("public_key")

class SSHServerSettings : public QDGatewaySettings {
    N_OBJECT(SSHServerSettings)
public:
    SSHServerSettings() = default;
    void* cast(const char* token) override;

    // A new item: a new uid and password mode; no secrets are read.
    static NRef<SSHServerSettings> itemWithKeychain(NKeychain* keychain);
    // From a stored dictionary, then the keychain's secrets.
    static NRef<SSHServerSettings> itemWithDictionary(NDictionary* dictionary, NKeychain* keychain);
    void initWithKeychain(NKeychain* keychain);
    void initWithDictionary(NDictionary* dictionary, NKeychain* keychain);
    void initWithData(NDictionary* dictionary, NKeychain* keychain) {
        initWithDictionary(dictionary, keychain);
    }
    // A new item from this one's dictionary and keychain (which reloads the secrets).
    NRef<NObject> copy() override;

    // ---- accessors; each setter removes the key for null ----
    // "ssh.tunnelAuthType"; password mode when absent; null when the value is no string.
    NRef<NString> sshTunnelAuthType();
    NRef<NString> usesPasswordAuth() { return sshTunnelAuthType(); }
    bool usesPublicKeyAuth();
    NRef<NString> sshTunnelHost();
    NRef<NString> sshTunnelUsername();
    NRef<NNumber> sshTunnelPort();
    // The port's value, 22 without a port number.
    int32_t tunnelPortValue();
    NRef<NString> sshTunnelPassword();
    NRef<NString> sshTunnelPublicKeyPassphrase();
    // The key data, only in public-key mode.
    NRef<NData> sshTunnelPrivateKeyPathContent();
    NRef<NData> publicKeyAuthPrivateKey() { return sshTunnelPrivateKeyPathContent(); }
    // "ssh.tunnelHostKeyFingerprint": the host key pinned for this server, null before the first
    // connection.
    NRef<NString> sshTunnelHostKeyFingerprint();
    // "ssh.tunnelNeedStoreAuth": whether passwords and pass phrases the user types are kept.
    bool needStoreAuth();
    void setSSHTunnelAuthType(NString* type);
    void setSSHTunnelHost(NString* host);
    void setSSHTunnelUsername(NString* username);
    void setSSHTunnelPort(NNumber* port);
    void setSSHTunnelPassword(NString* password);
    void setSSHTunnelPublicKeyPassphrase(NString* passphrase);
    void setSSHTunnelPrivateKeyPathContent(NData* key);
    void setSSHTunnelHostKeyFingerprint(NString* fingerprint);
    void setNeedStoreAuth(bool flag);

    // ---- the gateway item ----
    NString* uidKey() override { return kRFBKeySSHTunnelUID; }
    NString* keychainLabelPrefix() override { return kSSHKeychainLabelPrefix; }
    NRef<NArray> publicKeys() override;
    NRef<NArray> secretKeys() override;
    void loadSecrets() override;
    void saveSecrets() override;
    // "uid", "host", "port", "username", "auth_type" ("password" or "public_key"); with secrets also
    // "password" (password mode), "passphrase" and "private_key" (base64; public-key mode).
    NRef<NMutableDictionary> apiDictionaryIncludingSecrets(bool withSecrets) override;
    // Absent entries remove their settings; the other mode's secret is kept. NResultInvalidArguments,
    // changing nothing, for an entry of the wrong kind or a "private_key" that is not base64 text.
    NResult setValuesFromAPIDictionary(NDictionary* api, NRef<NString>* refusedKey = nullptr) override;
    NRef<NString> apiKeyForKey(NString* key) override;
    // "user@host:port"; "<empty host>" without a host.
    NRef<NString> displayTitle() override;

    // ---- the model ----
    NRef<NMutableArray> formModel(NString* kind, NDictionary* options) override;
    // Host, user name, the key in public-key mode, the port.
    NRef<NMutableArray> validate() override;

protected:
    ~SSHServerSettings() override = default;
    void feedValuesDigest(QDValuesDigestFeeder& feeder) override;

private:
    // The auth type the item works with: an absent or damaged value reads as password mode.
    bool isPasswordMode();
    void loadPublicKeySecrets(NData* data);
    NRef<NData> keychainData();
};
