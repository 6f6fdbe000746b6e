#include "settings/RFBServerSettings.h"

#include <vector>

#include "foundation/containers/NGUID.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NSet.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NPropertyList.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDServerInfo.h"

namespace {

// Keys kept in memory only: never in a stored file, never shown by `description` as values of a
// file. Besides the secret keys.
NString* const* transientKeys(uint64_t* count) {
    static NString* const keys[] = {
        kRFBKeyAgentMachineUID,
        kRFBKeyCloudConnectToken,
        kRFBKeyCloudConnectTicket,
        kRFBKeyCloudGSURL,
        kRFBKeyScannedServerInfo,
        kRFBKeyScannedServerInfoConnection,
        kRFBKeySSHTunnelPrivateKeyPathSandbox,
    };
    *count = sizeof(keys) / sizeof(keys[0]);
    return keys;
}

bool isTransientKey(NString* key) {
    uint64_t count = 0;
    NString* const* keys = transientKeys(&count);
    for (uint64_t i = 0; i < count; ++i)
        if (keys[i]->isEqual(key)) return true;
    return false;
}

// Values that `description` never prints besides the secrets: tokens, tickets, key contents and the
// kiosk master password.
bool isRedactedInDescription(NString* key) {
    return key->isEqual(kRFBKeyCloudConnectToken) || key->isEqual(kRFBKeyCloudConnectTicket) ||
           key->isEqual(kRFBKeySSHTunnelPrivateKeyPathContent) || key->isEqual(kRFBKeyKioskMasterPassword);
}

}  // namespace

RFBServerSettings::RFBServerSettings() = default;

RFBServerSettings::~RFBServerSettings() {
    if (keychain_) keychain_->release();
}

NObject* RFBServerSettings::create() {
    return new RFBServerSettings();
}

void* RFBServerSettings::cast(const char* token) {
    N_CAST_AS(RFBServerSettings)
    return QDCommonSettings::cast(token);
}

void RFBServerSettings::setKeychain(NKeychain* keychain) {
    if (keychain) keychain->retain();
    if (keychain_) keychain_->release();
    keychain_ = keychain;
}

// ---- object operations ----

bool RFBServerSettings::isEqual(MObject* other) {
    RFBServerSettings* settings = ncast<RFBServerSettings>(other);
    if (!settings) return false;
    if (settings == this) return true;
    if (!sharedSettingsDictionary()->isEqual(settings->sharedSettingsDictionary().get())) return false;
    if (!localSettingsDictionary()->isEqual(settings->localSettingsDictionary().get())) return false;
    NRef<NMutableDictionary> mine = NMutableDictionary::dictionary();
    NRef<NMutableDictionary> theirs = NMutableDictionary::dictionary();
    addAllSecretsToKeychainItem(mine.get());
    settings->addAllSecretsToKeychainItem(theirs.get());
    return mine->isEqual(theirs.get());
}

NRef<NString> RFBServerSettings::description() {
    NRef<NMutableDictionary> shown = dict()->mutableDictionaryCopy();
    NRef<NString> redacted = NString::stringWithUTF8String(kNLogRedacted);
    NRef<NArray> keys = shown->allKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NString* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
        if (key && (isSecretKey(key) || isRedactedInDescription(key)))
            shown->setObjectForKey(redacted.get(), key);
    }
    return NString::stringWithFormat(NSTR("RFBServerSettings %p: %N"), static_cast<void*>(this), shown.get());
}

NRef<NObject> RFBServerSettings::copy() {
    NRef<RFBServerSettings> copied = settingsWithDictionary(dict(), nullptr, secretsLoaded_);
    copied->setKeychain(keychain_);
    return copied;
}

NRef<RFBServerSettings> RFBServerSettings::settingsCopy(RFBServerSettings* settings) {
    if (!settings) return nullptr;
    NRef<NObject> copied = settings->copy();
    return NRef<RFBServerSettings>(ncast<RFBServerSettings>(copied.get()));
}

// ---- the model ----

// Asked at every model access, mostly with keys that are no secret. Each thread keeps the last list
// it was handed as plain entries (string, length, kept hash), holding a reference to the list so that
// its address cannot come back as another list's; a key is then compared by address, then by length
// and hash, and only an equal hash reads the text. The literal keys asked for keep their hashes.
bool RFBServerSettings::isSecretKey(NString* key) {
    if (!key) return false;
    NRef<NArray> keys = secretKeys();
    if (!keys) return false;
    struct Entry {
        NString* string;
        uint64_t length;
        uint64_t hash;
    };
    struct LastList {
        NArray* list = nullptr;  // retained
        bool plain = false;      // every element a string, the list immutable
        std::vector<Entry> entries;
        ~LastList() {
            if (list) list->release();
        }
    };
    thread_local LastList last;
    if (last.list != keys.get()) {
        keys->retain();
        if (last.list) last.list->release();
        last.list = keys.get();
        last.entries.clear();
        last.plain = !ncast<NMutableArray>(keys.get());
        const uint64_t count = keys->count();
        for (uint64_t i = 0; last.plain && i < count; ++i) {
            NString* secret = ncast<NString>(keys->objectAtIndexNoRetain(i));
            if (!secret || secret->isMutable())
                last.plain = false;
            else
                last.entries.push_back(Entry{secret, secret->length(), secret->hash()});
        }
    }
    if (!last.plain) return keys->containsObject(key);
    const uint64_t length = key->length();
    uint64_t keyHash = 0;
    for (const Entry& entry : last.entries) {
        if (entry.string == key) return true;
        if (entry.length != length) continue;
        if (keyHash == 0) keyHash = key->hash();
        if (entry.hash == keyHash && entry.string->hasSameUnits(key)) return true;
    }
    return false;
}

NRef<NObject> RFBServerSettings::objectForKey(NString* key) {
    if (!key) return nullptr;
    if (isSecretKey(key)) loadSecretsIfNeeded();
    if (key->isEqual(kRFBKeyAgentMachineUID)) return agentMachineUID();
    if (key->isEqual(kRFBKeyCategories)) return categories();
    NRef<NObject> value = dict()->objectForKey(key);
    if (!value) value = defaultValueForKey(key);
    return value;
}

NResult RFBServerSettings::setObjectForKey(MObject* value, NString* key) {
    if (!key) return NResultOK;
    if (isSecretKey(key)) markSecretsModified();
    if (key->isEqual(kRFBKeyAgentMachineUID)) {
        NString* uid = ncast<NString>(value);
        NRef<NString> address = uid ? NRef<NString>(uid->stringByAppendingString(kQDCloudDomainSuffix))
                                    : NRef<NString>(NString::string());
        dict()->setObjectForKey(address.get(), kRFBKeyAddress);
    } else {
        dict()->setObjectForKeyOrRemove(value, key);
    }
    fillBaseDefaults();
    fillDefaults();
    return NResultOK;
}

void RFBServerSettings::takeChangesBetween(RFBServerSettings* before, RFBServerSettings* after) {
    if (!before || !after) return;
    NRef<NArray> secrets = secretKeys();
    NFOREACH(NString, key, secrets.get()) {
        if (!key) continue;
        NRef<NObject> then = before->objectForKey(key.get());
        NRef<NObject> now = after->objectForKey(key.get());
        if (!nisEqualObjects(then.get(), now.get())) (void)setObjectForKey(now.get(), key.get());  // always 0
    }
    NRef<NMutableSet> keys = NMutableSet::set();
    for (RFBServerSettings* side : {before, after}) {
        NRef<NArray> all = side->dict()->allKeys();
        for (uint64_t i = 0; i < all->count(); ++i) keys->addObject(all->objectAtIndexNoRetain(i));
    }
    NRef<NMutableArray> all = keys->allObjects();
    NFOREACH(NString, key, all.get()) {
        if (!key || secrets->containsObject(key.get())) continue;
        NObject* then = before->dict()->objectForKeyNoRetain(key.get());
        NObject* now = after->dict()->objectForKeyNoRetain(key.get());
        if (!nisEqualObjects(then, now)) dict()->setObjectForKeyOrRemove(now, key.get());
    }
}

NRef<NMutableArray> RFBServerSettings::validate() {
    NRef<NMutableArray> errors = NMutableArray::array();
    NRef<NString> storedName = dictString(kRFBKeyName);
    if (!storedName || storedName->length() == 0)
        QDSettingsModelValidateError::addError(errors.get(), this, kRFBKeyName, NSTR("errorServerName"));
    NRef<NString> kind = agentUseAgentKind();
    if (nisEqualObjects(kind.get(), kRFBAgentUseCloud)) {
        NRef<NString> uid = agentMachineUID();
        if (!uid || uid->length() == 0)
            QDSettingsModelValidateError::addError(errors.get(), this, kRFBKeyAgentMachineUID,
                                                   NSTR("errorAgentMachineUID"));
    }
    NRef<NString> storedAddress = dictString(kRFBKeyAddress);
    bool needsAddress =
        nisEqualObjects(kind.get(), kRFBAgentUseAgentNone) || nisEqualObjects(kind.get(), kRFBAgentUseLocal);
    if (needsAddress && (!storedAddress || storedAddress->length() == 0))
        QDSettingsModelValidateError::addError(errors.get(), this, kRFBKeyAddress, NSTR("errorServerHost"));
    validateInlineTunnel(errors.get());
    return errors;
}

// ---- the base class's answers to the protocol operations ----

bool RFBServerSettings::handlesConnectionType(NString* type) {
    return type == nullptr;
}
void RFBServerSettings::addSharedKeys(NMutableArray*) {}
void RFBServerSettings::addLocalKeys(NMutableArray*) {}
NRef<NObject> RFBServerSettings::defaultValueForKey(NString*) {
    return nullptr;
}
void RFBServerSettings::loadSecretsFromKeychainItem(NDictionary*) {}
void RFBServerSettings::addSecretsToKeychainItem(NMutableDictionary*) {}
bool RFBServerSettings::needStoreAuth() {
    return false;
}
void RFBServerSettings::setNeedStoreAuth(bool) {}
// The secret key lists never change, and every model access asks for one (`isSecretKey`), so each
// class builds its list once and hands out that array; it lives for the whole run.
NRef<NArray> RFBServerSettings::secretKeys() {
    static NArray* const keys =
        NArray::arrayWithObjects(kRFBKeySSHTunnelPassword, kRFBKeySSHTunnelPublicKeyPassphrase).detach();
    return NRef<NArray>(keys);
}
void RFBServerSettings::clearCredentials() {}
int64_t RFBServerSettings::port() {
    return 0;
}
void RFBServerSettings::setPort(int64_t) {}
NRef<NString> RFBServerSettings::username() {
    return nullptr;
}
bool RFBServerSettings::supportsDisplaySelection() {
    return false;
}
NRef<NArray> RFBServerSettings::displayList() {
    return nullptr;
}
void RFBServerSettings::setDisplayList(NArray*) {}
uint32_t RFBServerSettings::activeDisplayID() {
    return 0;
}
void RFBServerSettings::setActiveDisplayID(uint32_t) {}
NRef<NArray> RFBServerSettings::displaySelectorItems() {
    return nullptr;
}
NRef<NString> RFBServerSettings::protocolTitle() {
    return NString::string();
}
void RFBServerSettings::fillDefaults() {
    fillBaseDefaults();
}

// ---- defaults and storage views ----

void RFBServerSettings::fillBaseDefaults() {
    NMutableDictionary* values = dict();
    auto fillAbsent = [values](NString* key, MObject* value) {
        if (!values->objectForKey(key)) values->setObjectForKey(value, key);
    };
    fillAbsent(kRFBKeyConnectionType, kQDConnectionTypeVNC);
    if (!values->objectForKey(kRFBKeyServerUid))
        values->setObjectForKey(generateServerUid().get(), kRFBKeyServerUid);
    fillAbsent(kRFBKeyPrivacyStoreThumbnail, NNumber::trueNumber().get());
    fillAbsent(kRFBKeyHideLocalCursor, NNumber::falseNumber().get());
    fillAbsent(kRFBKeyAlwaysShowCursor, NNumber::falseNumber().get());
    NRef<NObject> keyboard = values->objectForKey(kRFBKeyDroidKeyboardType);
    if (!keyboard || keyboard->isEqual(kRFBDroidKeyboardTypeSoftwareNoAutoCompletion) ||
        keyboard->isEqual(kRFBDroidKeyboardTypeSoftwareAutoCompletion))
        values->setObjectForKey(kRFBDroidKeyboardTypeAuto, kRFBKeyDroidKeyboardType);
    fillAbsent(kRFBKeyServerKeyboardLayout, kRFBDefaultKeyboardLayout);
    fillAbsent(kRFBKeyHostOS, kRFBHostOSOther);
    fillAbsent(kRFBKeyAgentUseAgentKind, kRFBAgentUseAgentNone);
}

NRef<NMutableArray> RFBServerSettings::sharedKeys() {
    NRef<NMutableArray> keys = NMutableArray::arrayWithObjects(kRFBKeyConnectionType, kRFBKeyCategories,
                                                               kRFBKeyServerUid, kRFBKeyName, kRFBKeyAddress);
    addSharedKeys(keys.get());
    NString* ssh[] = {kRFBKeySSHTunnelNeedStoreAuth, kRFBKeySSHUseTunnel,      kRFBKeySSHTunnelHost,
                      kRFBKeySSHTunnelPort,          kRFBKeySSHTunnelUsername, kRFBKeySSHTunnelUID};
    for (NString* key : ssh) keys->addObject(key);
    if (QDGlobalPolicy::isCloudAllowed()) {
        keys->addObject(kRFBKeyAgentUseAgentKind);
        keys->addObject(kRFBKeyAgentPort);
    }
    keys->addObject(kRFBKeyCommonCredentialUID);
    keys->addObject(kRFBKeyPrivacyStoreThumbnail);
    keys->addObject(kRFBKeyNotes);
    return keys;
}

NRef<NMutableArray> RFBServerSettings::localKeys() {
    NRef<NMutableArray> keys =
        NMutableArray::arrayWithObjects(kRFBKeyGenericAppSpecificSettings, kRFBKeyMacAddress,
                                        kRFBKeyHideLocalCursor, kRFBKeyAlwaysShowCursor);
    addLocalKeys(keys.get());
    keys->addObject(kRFBKeySSHTunnelAuthType);
    NRef<NString> authType = stringForKey(kRFBKeySSHTunnelAuthType);
    if (nisEqualObjects(authType.get(), kRFBSSHAuthTypePublicKey)) {
        keys->addObject(kRFBKeySSHTunnelPrivateKeyPath);
        keys->addObject(kRFBKeySSHTunnelPrivateKeyPathContent);
    }
    return keys;
}

NRef<NMutableDictionary> RFBServerSettings::dictionaryOfKeys(NArray* keys) {
    NRef<NMutableDictionary> result = NMutableDictionary::dictionary();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NObject* key = keys->objectAtIndexNoRetain(i);
        // A secret never leaves through a stored view, whatever a protocol lists.
        if (isSecretKey(ncast<NString>(key))) continue;
        NRef<NObject> value = dict()->objectForKey(key);
        if (value) result->setObjectForKey(value.get(), key);
    }
    return result;
}

NRef<NMutableDictionary> RFBServerSettings::sharedSettingsDictionary() {
    return dictionaryOfKeys(sharedKeys().get());
}

NRef<NMutableDictionary> RFBServerSettings::localSettingsDictionary() {
    return dictionaryOfKeys(localKeys().get());
}

NRef<NData> RFBServerSettings::sharedSettingsData() {
    return NPropertyList::dataWithPropertyListFlagged(sharedSettingsDictionary().get(),
                                                      kNPropertyListWriteUnique);
}

NRef<NData> RFBServerSettings::localSettingsData() {
    return NPropertyList::dataWithPropertyListFlagged(localSettingsDictionary().get(),
                                                      kNPropertyListWriteUnique);
}

NRef<NMutableDictionary> RFBServerSettings::dictionaryRepresentation() {
    NRef<NMutableDictionary> result = sharedSettingsDictionary();
    result->addEntriesFromDictionary(localSettingsDictionary().get());
    return result;
}

NRef<NMutableDictionary> RFBServerSettings::storableDictionary() {
    NRef<NMutableDictionary> result = dict()->mutableDictionaryCopy();
    NRef<NArray> keys = result->allKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NString* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
        if (key && (isSecretKey(key) || isTransientKey(key))) result->removeObjectForKey(key);
    }
    return result;
}
