// The secrets of a computer in its keychain item.
//
// The item: class "genericPassword", service = the computer's "serverUid", account = the protocol's
// user name (left out without one), label = "Quendal Computer: " + the address (left out without
// one), data = a binary property list of the secrets dictionary, which the keychain encrypts. Older
// versions kept the same data under the account "server_" + serverUid: it is read when the item of
// the service is missing, removed with it, and never written.
#include "foundation/core/NLog.h"
#include "foundation/io/NPropertyList.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr char kRFBServerSettingsSecretsTag[] = "RFBServerSettings";

NRef<NString> oldAccountFor(NString* uid) {
    return NString::stringWithFormat(NSTR("%N%N"), kRFBKeychainOldAccountPrefix, uid);
}

// A secret worth storing: a string that is not empty.
bool isStorableSecret(NString* value) {
    return value && value->length() > 0;
}

}  // namespace

NRef<NDictionary> RFBServerSettings::keychainItemForUid(NString* uid) {
    if (!keychain_ || !uid) return nullptr;
    NRef<NData> data = keychain_->dataForService(uid);
    if (!data) data = keychain_->dataForAccount(oldAccountFor(uid).get());
    if (!data) return nullptr;
    NRef<NObject> root = NPropertyList::propertyListWithData(data.get());
    if (!root) {
        nlog(kRFBServerSettingsSecretsTag, this, kNLogLevelDebug,
             "failed to decrypt data to plist for keychain uid %N", uid);
        return nullptr;
    }
    return NRef<NDictionary>(ncast<NDictionary>(root.get()));
}

void RFBServerSettings::addSSHSecretsFromItem(NDictionary* item) {
    if (!boolForKey(kRFBKeySSHUseTunnel) || !boolForKey(kRFBKeySSHTunnelNeedStoreAuth)) return;
    NRef<NString> authType = stringForKey(kRFBKeySSHTunnelAuthType);
    if (nisEqualObjects(authType.get(), kRFBSSHAuthTypePasswordOrInteractive)) {
        NRef<NString> password = item->objectOfClassForKey<NString>(kRFBKeychainItemSSHPassword);
        if (password) (void)setObjectForKey(password.get(), kRFBKeySSHTunnelPassword);  // always 0
    } else if (nisEqualObjects(authType.get(), kRFBSSHAuthTypePublicKey)) {
        NRef<NString> passphrase = item->objectOfClassForKey<NString>(kRFBKeychainItemSSHPassphrase);
        if (passphrase)
            (void)setObjectForKey(passphrase.get(), kRFBKeySSHTunnelPublicKeyPassphrase);  // always 0
    }
}

void RFBServerSettings::loadSecrets() {
    if (!keychain_) return;
    NRef<NDictionary> item = keychainItemForUid(serverUid().get());
    if (!item) return;
    loadSecretsFromKeychainItem(item.get());
    addSSHSecretsFromItem(item.get());
}

void RFBServerSettings::loadSecretsIfNeeded() {
    if (secretsLoaded_) return;
    // Set first: loading reads secret keys through the model, which must not load again.
    secretsLoaded_ = true;
    loadSecrets();
}

void RFBServerSettings::markSecretsModified() {
    loadSecretsIfNeeded();
    secretsModified_ = true;
}

void RFBServerSettings::reloadSecretsIfLoaded() {
    if (secretsLoaded_) loadSecrets();
}

bool RFBServerSettings::hasSecrets() {
    NRef<NArray> keys = secretKeys();
    for (uint64_t i = 0; keys && i < keys->count(); ++i)
        if (dict()->objectForKey(keys->objectAtIndexNoRetain(i))) return true;
    return false;
}

void RFBServerSettings::addAllSecretsToKeychainItem(NMutableDictionary* item) {
    if (!item) return;
    addSecretsToKeychainItem(item);
    if (!boolForKey(kRFBKeySSHUseTunnel) || !boolForKey(kRFBKeySSHTunnelNeedStoreAuth)) return;
    NRef<NString> authType = stringForKey(kRFBKeySSHTunnelAuthType);
    if (!authType) return;
    if (authType->isEqual(kRFBSSHAuthTypePasswordOrInteractive)) {
        NRef<NString> password = stringForKey(kRFBKeySSHTunnelPassword);
        if (isStorableSecret(password.get()))
            item->setObjectForKey(password.get(), kRFBKeychainItemSSHPassword);
    } else {
        NRef<NString> passphrase = stringForKey(kRFBKeySSHTunnelPublicKeyPassphrase);
        if (isStorableSecret(passphrase.get()))
            item->setObjectForKey(passphrase.get(), kRFBKeychainItemSSHPassphrase);
    }
}

NRef<NArray> RFBServerSettings::secretKeysNotKept() {
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    addAllSecretsToKeychainItem(item.get());  // reads through the model: the stored secrets come first
    // The same settings without any secret, given the item as a load would give it.
    NRef<NMutableDictionary> plain = dict()->mutableDictionaryCopy();
    NRef<NArray> keys = secretKeys();
    NFOREACH(NString, key, keys.get()) {
        if (key) plain->removeObjectForKey(key.get());
    }
    NRef<RFBServerSettings> probe = settingsWithDictionary(plain.get(), nullptr, true);
    probe->loadSecretsFromKeychainItem(item.get());
    probe->addSSHSecretsFromItem(item.get());
    NRef<NMutableArray> lost = NMutableArray::array();
    NFOREACH(NString, key, keys.get()) {
        NString* value = key ? ncast<NString>(dict()->objectForKeyNoRetain(key.get())) : nullptr;
        if (!isStorableSecret(value)) continue;
        if (!nisEqualObjects(value, probe->dictionary()->objectForKeyNoRetain(key.get())))
            lost->addObject(key.get());
    }
    return lost;
}

bool RFBServerSettings::keepSecretsTypedSince(RFBServerSettings* before) {
    if (!before) return false;
    NRef<NArray> keys = secretKeys();
    bool typed = false;
    NFOREACH(NString, key, keys.get()) {
        if (!key) continue;
        NRef<NObject> now = objectForKey(key.get());
        NRef<NObject> then = before->objectForKey(key.get());
        typed = typed || !nisEqualObjects(now.get(), then.get());
    }
    if (typed) setNeedStoreAuth(true);
    return typed;
}

void RFBServerSettings::saveSecrets() {
    if (!secretsModified_ || !keychain_) return;
    NRef<NMutableDictionary> secrets = NMutableDictionary::dictionary();
    addAllSecretsToKeychainItem(secrets.get());
    if (secrets->count() == 0) {
        removeSecrets();
        return;
    }
    NRef<NData> data = NPropertyList::dataWithPropertyListFlagged(secrets.get(), kNPropertyListWriteUnique);
    NRef<NString> uid = serverUid();
    if (!data || !uid) return;
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    NRef<NString> account = username();
    if (account) attributes->setObjectForKey(account.get(), kNKeychainAttrAccount);
    NRef<NString> stored = address();
    if (stored) {
        NRef<NString> label = NString::stringWithFormat(NSTR("%N%N"), kRFBKeychainLabelPrefix, stored.get());
        attributes->setObjectForKey(label.get(), kNKeychainAttrLabel);
    }
    NResult result = keychain_->setDataForService(uid.get(), attributes.get(), data.get());
    if (result.code() < 0)
        nlog(kRFBServerSettingsSecretsTag, this, kNLogLevelWarn,
             "failed to store keychain info for item %N (%d)", uid.get(), result.code());
}

void RFBServerSettings::removeSecrets() {
    if (!keychain_) return;
    NRef<NString> uid = serverUid();
    if (!uid) return;
    nlog(kRFBServerSettingsSecretsTag, this, kNLogLevelDebug, "removing keychain info for item %N",
         uid.get());
    (void)keychain_->removeItemsForService(uid.get());                      // absent items are fine
    (void)keychain_->removeItemForAccount(oldAccountFor(uid.get()).get());  // absent items are fine
}

void RFBServerSettings::clearUnstoredSecrets() {
    if (!dictBool(kRFBKeySSHTunnelNeedStoreAuth)) setSSHTunnelNeedStoreAuth(false);
}

void RFBServerSettings::clearAllCredentials() {
    clearCredentials();
    setSSHTunnelNeedStoreAuth(false);
}

bool RFBServerSettings::sshTunnelNeedStoreAuth() {
    return boolForKey(kRFBKeySSHTunnelNeedStoreAuth);
}

void RFBServerSettings::setSSHTunnelNeedStoreAuth(bool flag) {
    secretsModified_ = true;
    (void)setBoolForKey(flag, kRFBKeySSHTunnelNeedStoreAuth);  // always 0
}
