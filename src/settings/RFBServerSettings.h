// The settings of one computer: a dictionary of string keys (RFBServerSettingsKeys.h) with the keys
// every protocol shares, their defaults, the split into a shared part (the computer's item file, which
// may be seen by the user's other devices) and a local part (this device only), and the operations
// the protocol classes (VNC, RDP, QDP) build on. The base class itself serves computers whose
// connection type is "connectionTypeSSH", "connectionTypeUnknown" or missing.
//
// - Defaults: after every change through `setObjectForKey` the object refills the defaults of absent
//   keys, so a removed key with a default reads its default again at once.
// - Secrets (passwords, passphrases) live in the dictionary only in memory and are stored in one
//   keychain item per computer (service = "serverUid"), never in the item file or the subsetting.
//   They are read from the keychain on the first read of a secret key and written by `saveSecrets`
//   when they changed; an item that would hold no secret is removed. `description` never shows them.
// - The class of a computer is chosen by its "connectionType" through the class factory: the first
//   implementation registered under "RFBServerSettings" whose `handlesConnectionType` accepts it, else
//   this class (the factories at the end).
//
// No lock: an object is used on one thread at a time; the keychain guards its own items. Log tag
// "RFBServerSettings".
#pragma once

#include <cstdint>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "security/NKeychain.h"
#include "settings/QDCommonSettings.h"
#include "settings/RFBServerSettingsKeys.h"

class QDServerInfo;
class QDServerInfoConnection;
class SSHServerSettings;

class RFBServerSettings : public QDCommonSettings {
    N_OBJECT(RFBServerSettings)
public:
    RFBServerSettings();
    static NObject* create();
    void* cast(const char* token) override;

    // ---- object operations ----
    // Equal shared and local dictionaries and equal secrets (loaded from the keychain when needed).
    bool isEqual(MObject* other) override;
    // "RFBServerSettings %p: %N" with the dictionary, secret values replaced by "<REDACTED>".
    NRef<NString> description() override;
    // A new object of the class the connection type selects, with a mutable copy of the dictionary,
    // this object's secretsLoaded and keychain.
    NRef<NObject> copy() override;
    // The copy as a settings object (null when it is of another class).
    static NRef<RFBServerSettings> settingsCopy(RFBServerSettings* settings);

    // ---- the model ----
    // Secret keys load the secrets first; "agent.machineUID" derives from "address"; "categories"
    // answers `categories`; other absent keys answer `defaultValueForKey`.
    NRef<NObject> objectForKey(NString* key) override;
    // Secret keys mark the secrets modified; "agent.machineUID" is stored into "address"; then the
    // defaults are refilled. Always 0.
    NResult setObjectForKey(MObject* value, NString* key) override;
    // Name, address (and the cloud machine uid), then the inline SSH tunnel's user name, key and port.
    NRef<NMutableArray> validate() override;
    // The generic keys' descriptors; other keys: the common ones (QDCommonSettings.h).
    NRef<NDictionary> propertyDescriptorForKey(NString* key) override;

    // ---- what the protocol classes override ----
    // True only for a null type in this class.
    virtual bool handlesConnectionType(NString* type);
    virtual void addSharedKeys(NMutableArray* keys);
    virtual void addLocalKeys(NMutableArray* keys);
    virtual NRef<NObject> defaultValueForKey(NString* key);
    virtual void loadSecretsFromKeychainItem(NDictionary* item);
    virtual void addSecretsToKeychainItem(NMutableDictionary* item);
    virtual bool needStoreAuth();
    virtual void setNeedStoreAuth(bool flag);
    // ["ssh.tunnelPassword", "ssh.tunnelPublicKeyPassphrase"]; a protocol adds its own after them.
    virtual NRef<NArray> secretKeys();
    virtual void clearCredentials();
    // The SSH part: marks the SSH secrets unstored unless the user chose to keep them.
    virtual void clearUnstoredSecrets();
    // The URL parameters every computer understands (the inline SSH tunnel, the kiosk master password
    // and switches); a protocol applies its own first, then calls this. Values of another kind than
    // expected are ignored (a switch that is not a number reads "1" as on, anything else as off).
    virtual void applyURLParameters(NDictionary* parameters);
    virtual int64_t port();
    virtual void setPort(int64_t port);
    virtual NRef<NString> username();
    virtual bool supportsDisplaySelection();
    virtual NRef<NArray> displayList();
    virtual void setDisplayList(NArray* list);
    virtual uint32_t activeDisplayID();
    virtual void setActiveDisplayID(uint32_t displayID);
    virtual NRef<NArray> displaySelectorItems();
    virtual NRef<NString> protocolTitle();
    // The base defaults in this class; a protocol fills its own, then calls the base.
    virtual void fillDefaults();

    // ---- storage views ----
    void fillBaseDefaults();
    NRef<NMutableArray> sharedKeys();
    NRef<NMutableArray> localKeys();
    NRef<NMutableDictionary> sharedSettingsDictionary();
    NRef<NMutableDictionary> localSettingsDictionary();
    // The binary property lists of the two dictionaries (null when a value cannot be written).
    NRef<NData> sharedSettingsData();
    NRef<NData> localSettingsData();
    // The shared and local dictionaries together: everything that is saved.
    NRef<NMutableDictionary> dictionaryRepresentation() override;
    // What the storage writes as a single file for a computer of an unknown connection type: the
    // dictionary without secrets and without the keys kept in memory only.
    NRef<NMutableDictionary> storableDictionary();

    // Writes onto these settings every value that differs between `before` and `after` (what one
    // holder of the computer changed meanwhile, a session say), as `after` holds it; a value absent
    // from `after` is removed. Values both hold alike stay as these settings have them, so changes
    // made elsewhere since `before` (the settings editor, the HTTP API) are kept. Secrets are
    // compared as read (loaded from the keychain first); other values as stored.
    void takeChangesBetween(RFBServerSettings* before, RFBServerSettings* after);

    // ---- texts shown for the computer ----
    NRef<NString> displayAddress() override;
    NRef<NArray> connectionTypeLabels() override;
    NRef<NString> hostOSName() override;
    NRef<NString> effectiveHostOS();
    NRef<NString> hostOSTitle();
    // Stores "hostOS" directly (null removes); the sessions set it from what the server reports.
    void setHostOS(NString* os);
    NRef<NString> connectionTypesTitle();
    NRef<NString> backToMyMacName();
    bool isBackToMyMacAddress() { return backToMyMacName() != nullptr; }

    // ---- accessors ----
    NRef<NString> address();
    void setAddress(NString* address);
    NRef<NData> macAddress();
    void setMacAddress(NData* address);
    NRef<NString> cloudConnectToken();
    void setCloudConnectToken(NString* token);
    NRef<NString> cloudConnectTicket();
    void setCloudConnectTicket(NString* ticket);
    NRef<NString> cloudGSURL();
    void setCloudGSURL(NString* url);
    bool hideLocalCursor();
    void setHideLocalCursor(bool flag);
    bool alwaysShowCursor();
    void setAlwaysShowCursor(bool flag);
    bool clipboardIsAutoSyncAvailable();
    void setClipboardIsAutoSyncAvailable(bool flag);
    bool clipboardIsAutoSyncEnabled();
    void setClipboardIsAutoSyncEnabled(bool flag);
    bool clipboardCanUserRequest();
    void setClipboardCanUserRequest(bool flag);
    bool clipboardCanUserSend();
    void setClipboardCanUserSend(bool flag);
    bool clipboardCanSendPromises();
    void setClipboardCanSendPromises(bool flag);
    NRef<NString> serverKeyboardLayout();
    void setServerKeyboardLayout(NString* layout);
    NRef<NString> droidKeyboardType();
    void setDroidKeyboardType(NString* type);
    NRef<NDictionary> genericAppSpecificSettings();
    void setGenericAppSpecificSettings(NDictionary* settings);
    NRef<NString> commonCredentialUID();
    NRef<NString> agentUseAgentKind();
    void setAgentUseAgentKind(NString* kind);
    // True when "agent.useAgentKind" is "agent.useCloud": the computer is reached through the cloud.
    bool agentUseCloud();
    NRef<NString> agentMachineUID();
    void setAgentMachineUID(NString* uid);
    int32_t agentPort();
    NRef<NString> serverUid();
    void setServerUid(NString* uid);
    // A new GUID text (upper-case, 8-4-4-4-12).
    static NRef<NString> generateServerUid();
    NRef<NString> name();
    void setName(NString* name);
    NRef<NString> notes();
    void setNotes(NString* notes);
    bool privacyStoreThumbnail();
    void setPrivacyStoreThumbnail(bool flag);
    // "categories"; else a one-element array of the older "categoryUID"; else an empty array.
    NRef<NArray> categories();
    void setCategories(NArray* categories);
    void addCategories(NArray* uids);
    bool isVNCOrQDPConnection();
    NRef<QDServerInfo> scannedServerInfo();
    void setScannedServerInfo(QDServerInfo* info);
    NRef<QDServerInfoConnection> scannedServerInfoConnection();
    void setScannedServerInfoConnection(QDServerInfoConnection* connection);
    uint64_t activeDisplayIndex();
    void selectDisplayAtIndex(uint64_t index);
    NRef<NKeychain> keychain() const { return NRef<NKeychain>(keychain_); }
    void setKeychain(NKeychain* keychain);

    // ---- secrets ----
    bool secretsLoaded() const { return secretsLoaded_; }
    bool secretsModified() const { return secretsModified_; }
    // The decoded secrets dictionary of a computer: the item of the service, else the older item
    // ("server_" + uid); null without a keychain, without an item, or when it is no dictionary.
    NRef<NDictionary> keychainItemForUid(NString* uid);
    void loadSecrets();
    void loadSecretsIfNeeded();
    void reloadSecretsIfLoaded();
    bool hasSecrets();
    void addAllSecretsToKeychainItem(NMutableDictionary* item);
    // The secret keys whose values in memory the next save would not keep: what a keychain item
    // written now (`addAllSecretsToKeychainItem`) would give back when loaded for the same settings.
    // A password of another security type than the chosen one, or one the user chose not to keep.
    NRef<NArray> secretKeysNotKept();
    // A secret that differs from `before`'s was typed by the user (the settings editor's Save): the
    // computer keeps its credentials again (`setNeedStoreAuth`), whatever an earlier credential
    // prompt answered. Answers whether a secret differed.
    bool keepSecretsTypedSince(RFBServerSettings* before);
    // Writes the item when the secrets changed; removes it when no secret is left.
    void saveSecrets();
    // Removes the item and the older item.
    void removeSecrets();
    void clearAllCredentials();
    bool sshTunnelNeedStoreAuth();
    void setSSHTunnelNeedStoreAuth(bool flag);

    // ---- the inline SSH tunnel: setters write the dictionary directly (null removes) ----
    NRef<NString> sshTunnelUID();
    void setSSHUseTunnel(bool flag);
    void setSSHTunnelAuthType(NString* type);
    // With an "ssh.tunnelUID", a different host drops "macAddress" first.
    void setSSHTunnelHost(NString* host);
    void setSSHTunnelUsername(NString* username);
    void setSSHTunnelPort(NNumber* port);
    // The secret setters mark the secrets modified (also for null).
    void setSSHTunnelPassword(NString* password);
    void setSSHTunnelPublicKeyPassphrase(NString* passphrase);
    void setSSHTunnelPrivateKeyPathSandbox(NString* path);
    // The inline tunnel as an SSH server item (with this computer's keychain, not saved), or null when
    // "ssh.useTunnel" is off. Reads the secrets through the model (loading them first) and, in
    // public-key mode without stored key contents, the key file.
    NRef<SSHServerSettings> inlineSSHServerSettings();

    // ---- factories ----
    // The first implementation under "RFBServerSettings" in the factory (null: the shared one) that
    // handles the type, else a plain RFBServerSettings.
    static NRef<RFBServerSettings> classForConnectionType(NString* type, NClassFactory* factory = nullptr);
    // From the stored dictionaries (the local one's entries replace equal keys); no keychain yet.
    static NRef<RFBServerSettings> settingsWithDictionary(NDictionary* dictionary,
                                                          NDictionary* localDictionary, bool secretsLoaded,
                                                          NClassFactory* factory = nullptr);
    static NRef<RFBServerSettings> settingsWithConnectionType(NString* type, NString* name, NString* address,
                                                              NKeychain* keychain,
                                                              NClassFactory* factory = nullptr);
    static NRef<RFBServerSettings> cloudSettingsWithConnectionType(NString* type, NString* name,
                                                                   NString* machineUID, NKeychain* keychain,
                                                                   NClassFactory* factory = nullptr);
    // For a discovered or cloud computer; null for a connection of a type no settings class serves.
    static NRef<RFBServerSettings> settingsWithServerInfo(QDServerInfo* info,
                                                          QDServerInfoConnection* connection,
                                                          bool addTypeSuffix, NKeychain* keychain,
                                                          NClassFactory* factory = nullptr);
    // "connectionTypeVNC", "connectionTypeRDP" or "connectionTypeQDP".
    static bool hasKnownConnectionType(RFBServerSettings* settings);
    // The stored connection type when it is a known one (as `hasKnownConnectionType`), else null.
    static NRef<NString> knownConnectionType(RFBServerSettings* settings);

    void initWithDictionary(NDictionary* dictionary, NDictionary* localDictionary, bool secretsLoaded);
    void initWithConnectionType(NString* type, NString* name, NString* address);

protected:
    ~RFBServerSettings() override;

    // For the protocol classes' secret setters: loads the stored secrets first, so that a later first
    // read cannot put the stored value back over the one being set.
    void markSecretsModified();
    // True when the key is one of `secretKeys`.
    bool isSecretKey(NString* key);
    // Reads a bool straight from the dictionary (false when absent or no number).
    bool dictBool(NString* key);
    void setDictBool(bool flag, NString* key);
    NRef<NString> dictString(NString* key);

private:
    void addSSHSecretsFromItem(NDictionary* item);
    // The checks of the inline SSH tunnel (after the generic ones).
    void validateInlineTunnel(NMutableArray* errors);
    NRef<NMutableDictionary> dictionaryOfKeys(NArray* keys);

    NKeychain* keychain_ = nullptr;  // retained, may be null
    bool secretsLoaded_ = false;
    bool secretsModified_ = false;
};
