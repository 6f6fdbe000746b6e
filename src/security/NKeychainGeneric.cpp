// The local keychain's items, its opening and its password. The files and the encodings are in
// NKeychainFiles.cpp, the per-user default key in NKeychainDefaultKey.cpp.
#include "security/NKeychainGeneric.h"

#include <string>

#include "foundation/NRandomStream.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NFileSystemPlatform.h"
#include "security/NAESCryptor.h"
#include "security/NKeychainSecrets.h"

namespace {

constexpr char kNKeychainGenericTag[] = "NKeychainGeneric";

// The string attributes and their stored keys.
struct KeyPair {
    const char* attribute;
    const char* stored;
};
constexpr KeyPair kStringKeys[] = {
    {"service", "kNKeychainGenericService"}, {"server", "kNKeychainGenericServer"},
    {"account", "kNKeychainGenericAccount"}, {"generic", "kNKeychainGenericGeneric"},
    {"label", "kNKeychainGenericLabel"},
};

const char* keychainTextOf(MObject* object) {
    NString* string = ncast<NString>(object);
    const char* text = string ? string->UTF8String() : nullptr;
    return text ? text : "(null)";
}

// The stored key of a string attribute, or null.
NString* storedKeyOf(NString* attribute) {
    for (const KeyPair& pair : kStringKeys)
        if (attribute->isEqual(NString::constantStringNoRetain(pair.attribute)))
            return NString::constantStringNoRetain(pair.stored);
    return nullptr;
}

NString* attributeOfStoredKey(NString* stored) {
    for (const KeyPair& pair : kStringKeys)
        if (stored->isEqual(NString::constantStringNoRetain(pair.stored)))
            return NString::constantStringNoRetain(pair.attribute);
    return nullptr;
}

// Removes what saves of the file and its backups left behind when their process died mid-save; a save
// in progress, in this process or another, is never disturbed.
void removeAbandonedTemporaries(NString* path) {
    std::string file;
    if (!nposixPath(path, &file)) return;
    (void)nposixRemoveAbandonedTemporariesOf(file);  // the counts are not needed
    for (int32_t g = 1; g < kNKeychainGenerations; ++g)
        (void)nposixRemoveAbandonedTemporariesOf(file + "." + std::to_string(g));
}

void wipeAndRelease(NRef<NMutableData>* data) {
    nwipeData(data->get());
    *data = nullptr;
}

}  // namespace

NObject* NKeychainGeneric::create() {
    return new NKeychainGeneric();
}

NKeychainGeneric::NKeychainGeneric() : random_(NRandomStream::create()) {}

NKeychainGeneric::~NKeychainGeneric() {
    writer_.drain();  // a key file waiting to be written lands before the keys go
    wipeAndRelease(&legacyKey_);
    wipeAndRelease(&masterKey_);
    wipeAndRelease(&passwordKey_);
    wipeAndRelease(&defaultKey_);
}

void* NKeychainGeneric::cast(const char* token) {
    N_CAST_AS(NKeychainGeneric)
    N_CAST_AS(NKeychain)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MKeychainGeneric)
    return nullptr;
}

// ---- attribute forms ----

NRef<NMutableDictionary> NKeychainGeneric::storageKeysForAttributes(NDictionary* attributes) {
    NRef<NMutableDictionary> stored = NMutableDictionary::dictionary();
    if (!attributes) return stored;
    NDictionaryIterator keys(attributes, true);
    while (NRef<NObject> key = keys.next()) {
        NRef<NObject> value = attributes->objectForKey(key.get());
        NString* name = ncast<NString>(key.get());
        NString* storedKey = name ? storedKeyOf(name) : nullptr;
        if (name && name->isEqual(kNKeychainAttrClass)) {
            if (nisEqualObjects(value.get(), kNKeychainClassGenericPassword))
                stored->setObjectForKey(kNKeychainGenericClassGenericPassword, kNKeychainGenericClass);
            else
                nlog(kNKeychainGenericTag, nullptr, kNLogLevelDebug, "Unknown class attribute value %s",
                     keychainTextOf(value.get()));
        } else if (name && name->isEqual(kNKeychainAttrData)) {
            if (ncast<NData>(value.get())) stored->setObjectForKey(value.get(), kNKeychainGenericData);
        } else if (storedKey) {
            if (ncast<NString>(value.get())) stored->setObjectForKey(value.get(), storedKey);
        } else {
            nlog(kNKeychainGenericTag, nullptr, kNLogLevelDebug, "Unknown attribute %s",
                 keychainTextOf(key.get()));
        }
    }
    return stored;
}

NRef<NMutableDictionary> NKeychainGeneric::attributesForStorageKeys(NDictionary* stored) {
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    if (!stored) return attributes;
    NDictionaryIterator keys(stored, true);
    while (NRef<NObject> key = keys.next()) {
        NRef<NObject> value = stored->objectForKey(key.get());
        NString* name = ncast<NString>(key.get());
        NString* attribute = name ? attributeOfStoredKey(name) : nullptr;
        if (name && name->isEqual(kNKeychainGenericClass)) {
            if (nisEqualObjects(value.get(), kNKeychainGenericClassGenericPassword))
                attributes->setObjectForKey(kNKeychainClassGenericPassword, kNKeychainAttrClass);
            else
                nlog(kNKeychainGenericTag, nullptr, kNLogLevelDebug, "Unknown class attribute value %s",
                     keychainTextOf(value.get()));
        } else if (name && name->isEqual(kNKeychainGenericData)) {
            if (ncast<NData>(value.get())) attributes->setObjectForKey(value.get(), kNKeychainAttrData);
        } else if (attribute) {
            if (ncast<NString>(value.get())) attributes->setObjectForKey(value.get(), attribute);
        } else {
            nlog(kNKeychainGenericTag, nullptr, kNLogLevelDebug, "Unknown attribute %s",
                 keychainTextOf(key.get()));
        }
    }
    return attributes;
}

void NKeychainGeneric::migrateAttributeNames(NMutableArray* items) {
    for (uint64_t i = 0; i < items->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
        if (!item) continue;
        NRef<NObject> account = item->objectForKey(kNKeychainAttrOldAccount);
        NRef<NObject> label = item->objectForKey(kNKeychainAttrOldLabel);
        if (!account && !label) continue;
        NRef<NMutableDictionary> renamed = NMutableDictionary::dictionaryWithDictionary(item);
        if (account) {
            renamed->setObjectForKey(account.get(), kNKeychainGenericAccount);
            renamed->removeObjectForKey(kNKeychainAttrOldAccount);
        }
        if (label) {
            renamed->setObjectForKey(label.get(), kNKeychainGenericLabel);
            renamed->removeObjectForKey(kNKeychainAttrOldLabel);
        }
        items->replaceObjectAtIndexWithObject(i, renamed.get());
    }
}

// ---- items ----

uint64_t NKeychainGeneric::indexOfItemMatching(NDictionary* storedQuery, uint64_t start) {
    uint64_t count = items_ ? items_->count() : 0;
    for (uint64_t i = start; i < count; ++i) {
        // The keychain writes only dictionaries; anything else a file holds is kept but never matches.
        NDictionary* item = ncast<NDictionary>(items_->objectAtIndexNoRetain(i));
        if (!item) continue;
        if (!storedQuery) return i;
        bool matches = true;
        NDictionaryIterator keys(storedQuery, true);
        while (matches) {
            NRef<NObject> key = keys.next();
            if (!key) break;
            NRef<NObject> wanted = storedQuery->objectForKey(key.get());
            NRef<NObject> held = item->objectForKey(key.get());
            matches = held && held->isEqual(wanted.get());
        }
        if (matches) return i;
    }
    return NNotFound;
}

NResult NKeychainGeneric::firstItemMatching(NDictionary* query, NRef<NDictionary>* attributes) {
    NLockGuard guard(lock_);
    NRef<NMutableDictionary> stored = storageKeysForAttributes(query);
    uint64_t index = indexOfItemMatching(stored.get(), 0);
    if (index == NNotFound) return NResultNotFound;
    NRef<NMutableDictionary> found =
        attributesForStorageKeys(ncast<NDictionary>(items_->objectAtIndexNoRetain(index)));
    found->removeObjectForKey(kNKeychainAttrData);
    if (attributes) *attributes = found;
    return NResultOK;
}

NResult NKeychainGeneric::itemsMatching(NDictionary* query, NRef<NArray>* items) {
    NLockGuard guard(lock_);
    NRef<NMutableDictionary> stored = storageKeysForAttributes(query);
    NRef<NMutableArray> found = NMutableArray::array();
    for (uint64_t index = indexOfItemMatching(stored.get(), 0); index != NNotFound;
         index = indexOfItemMatching(stored.get(), index + 1)) {
        NRef<NMutableDictionary> one =
            attributesForStorageKeys(ncast<NDictionary>(items_->objectAtIndexNoRetain(index)));
        one->removeObjectForKey(kNKeychainAttrData);
        found->addObject(one.get());
    }
    if (items) *items = found;
    return NResultOK;
}

NResult NKeychainGeneric::dataMatching(NDictionary* query, NRef<NData>* data) {
    NLockGuard guard(lock_);
    NRef<NMutableDictionary> stored = storageKeysForAttributes(query);
    uint64_t index = indexOfItemMatching(stored.get(), 0);
    if (index == NNotFound) return NResultNotFound;
    NDictionary* item = ncast<NDictionary>(items_->objectAtIndexNoRetain(index));
    NRef<NData> held = item->dataForKey(kNKeychainGenericData);
    NRef<NData> decoded;
    NResult result = NResultOK;
    if (item->boolForKey(kNKeychainGenericIsEncrypted2))
        result = decryptItemData(held.get(), &decoded);
    else if (item->boolForKey(kNKeychainGenericIsEncrypted))
        result = decryptItemDataLegacy(held.get(), &decoded);
    else
        decoded = held;
    if (result.failed()) return result;
    if (data) *data = decoded;
    return NResultOK;
}

NResult NKeychainGeneric::removeItemsMatching(NDictionary* query) {
    NLockGuard guard(lock_);
    NRef<NMutableDictionary> stored = storageKeysForAttributes(query);
    uint64_t index = indexOfItemMatching(stored.get(), 0);
    if (index == NNotFound) return NResultOK;
    for (; index != NNotFound; index = indexOfItemMatching(stored.get(), index))
        items_->removeObjectAtIndex(index);
    return save();
}

// Encodes the item's data in the current encoding; an item without data stays as it is.
NResult NKeychainGeneric::encodeForStorage(NMutableDictionary* stored) {
    NRef<NData> data = stored->dataForKey(kNKeychainGenericData);
    if (!data) {
        nlog(kNKeychainGenericTag, this, kNLogLevelDebug, "setting item without data");
        return NResultOK;
    }
    NRef<NData> encoded;
    NResult result = encryptItemData(data.get(), &encoded);
    if (result.failed()) return result;
    stored->setObjectForKey(encoded.get(), kNKeychainGenericData);
    stored->setBoolForKey(true, kNKeychainGenericIsEncrypted2);
    return NResultOK;
}

NResult NKeychainGeneric::setItem(NDictionary* query, NDictionary* attributes) {
    NLockGuard guard(lock_);
    if (!items_) {
        nlog(kNKeychainGenericTag, this, kNLogLevelWarn, "keychain is not open.");
        return NResultFail;
    }
    // The new item is complete before anything is removed, so a failed encoding loses nothing.
    NRef<NMutableDictionary> stored = storageKeysForAttributes(attributes);
    NResult result = encodeForStorage(stored.get());
    if (result.failed()) return result;
    NRef<NMutableDictionary> storedQuery = storageKeysForAttributes(query);
    for (uint64_t index = indexOfItemMatching(storedQuery.get(), 0); index != NNotFound;
         index = indexOfItemMatching(storedQuery.get(), index))
        items_->removeObjectAtIndex(index);
    items_->addObject(stored.get());
    return save();
}

NResult NKeychainGeneric::reencodeLegacyItems(int32_t* count) {
    NLockGuard guard(lock_);
    if (count) *count = 0;
    if (!items_ || !masterCipher_) return NResultFail;
    int32_t reencoded = 0;
    for (uint64_t index = 0; index < items_->count(); ++index) {
        NDictionary* item = ncast<NDictionary>(items_->objectAtIndexNoRetain(index));
        if (!item || !item->boolForKey(kNKeychainGenericIsEncrypted)) continue;
        NRef<NData> encrypted = item->dataForKey(kNKeychainGenericData);
        NRef<NData> plain;
        if (!encrypted || decryptItemDataLegacy(encrypted.get(), &plain).failed() || !plain) {
            nlog(kNKeychainGenericTag, this, kNLogLevelInfo, "legacy item %d does not decode, kept.",
                 int(index));
            continue;
        }
        NRef<NMutableDictionary> stored = item->mutableDictionaryCopy();
        stored->removeObjectForKey(kNKeychainGenericIsEncrypted);
        stored->setObjectForKey(plain.get(), kNKeychainGenericData);
        NResult result = encodeForStorage(stored.get());
        if (result.failed()) return result;
        items_->replaceObjectAtIndexWithObject(index, stored.get());
        ++reencoded;
    }
    if (count) *count = reencoded;
    if (reencoded == 0) return NResultOK;
    nlog(kNKeychainGenericTag, this, kNLogLevelInfo, "re-encoded %d legacy items.", reencoded);
    return save();
}

// ---- opening ----

NResult NKeychainGeneric::openItemsFile(NString* path) {
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!manager || !path) return NResultInvalidArguments;
    path_ = NRef<NString>(path);
    removeAbandonedTemporaries(path);
    if (!manager->fileExistsAtPath(path)) {
        nlog(kNKeychainGenericTag, this, kNLogLevelDebug, "new %N", path);
        items_ = NMutableArray::array();
        return NResultOK;
    }
    nlog(kNKeychainGenericTag, this, kNLogLevelDebug, "existing %N", path);
    NRef<NObject> plist;
    NResult loaded = loadPlistWithBackups(path, &plist, kNKeychainGenerations);
    NArray* array = ncast<NArray>(plist.get());
    if (!array) {
        nlog(kNKeychainGenericTag, this, kNLogLevelInfo, "keychain file corrupted, %d", loaded.code());
        return NResultFail;
    }
    items_ = array->mutableArrayCopy();
    migrateAttributeNames(items_.get());
    return NResultOK;
}

NResult NKeychainGeneric::setKeychainFilePath(NString* path, NData* legacyKey, NString* keyFilePath) {
    NResult result = openItemsFile(path);
    if (result.isOK()) result = setLegacyKey(legacyKey);
    if (result.failed()) {
        items_ = nullptr;
        return result;
    }
    NRef<NString> keyPath =
        keyFilePath ? NRef<NString>(keyFilePath) : NString::stringWithCFormat("%N.key", path);
    result = openKeyFile(keyPath.get());
    if (result.failed()) items_ = nullptr;
    return result;
}

NResult NKeychainGeneric::openKeyFile(NString* keyFilePath) {
    NRef<NFileManager> manager = NFileManager::defaultManager();
    removeAbandonedTemporaries(keyFilePath);
    NResult result;
    if (manager && manager->fileExistsAtPath(keyFilePath)) {
        result = readInfo(keyFilePath);
        if (result.isOK()) {
            NWipedData defaultKey(defaultPasswordKey());
            // A keychain without a password opens at once; one with a password stays locked.
            if (defaultKey && unlockInfo(defaultKey.get()).isOK())
                wipeAndRelease(&passwordKey_);
            else
                nlog(kNKeychainGenericTag, this, kNLogLevelInfo, "keychain is locked by a password.");
        }
    } else {
        result = createKeyFile(keyFilePath);
    }
    if (!result.failed()) keyFilePath_ = NRef<NString>(keyFilePath);
    return result;
}

NResult NKeychainGeneric::createKeyFile(NString* keyFilePath) {
    nlog(kNKeychainGenericTag, this, kNLogLevelDebug, "don't have keychain info, creating new");
    NWipedData key(NMutableData::dataWithLength(kNKeychainKeyLength));
    if (readRandom(key->mutableBytes(), kNKeychainKeyLength).failed()) {
        nlog(kNKeychainGenericTag, this, kNLogLevelDebug, "Failed to generate random");
        return NResultFail;
    }
    nlog(kNKeychainGenericTag, this, kNLogLevelDebug, "Key is generated, saving as info.keychain");
    NResult result = setMasterKey(key.get());
    if (result.failed()) return result;
    if (!writesKeyFileLater_) return writeInfo(keyFilePath);
    keyFilePath_ = NRef<NString>(keyFilePath);
    keyFileUnwritten_ = true;
    writer_.post([this] { (void)writePendingKeyFile(); });
    return NResultOK;
}

void NKeychainGeneric::setWritesNewKeyFileLater(bool later) {
    NLockGuard guard(lock_);
    writesKeyFileLater_ = later;
}

void NKeychainGeneric::flushPendingWrites() {
    writer_.drain();
}

NResult NKeychainGeneric::writePendingKeyFile() {
    if (!keyFileUnwritten_) return NResultOK;
    // The default key's file first, made without the keychain's lock (its own lock only).
    NWipedData defaultKey(defaultPasswordKey());
    NRef<NData> data;
    NRef<NString> path;
    {
        NLockGuard guard(lock_);
        NResult made = makeInfoData(&data);
        if (made.failed()) return made;
        path = keyFilePath_;
    }
    std::lock_guard<std::mutex> files(keyFileLock_);
    // A save or a password change may have written it meanwhile.
    if (!keyFileUnwritten_) return NResultOK;
    NResult written = savePlistWithBackups(path.get(), data.get(), kNKeychainGenerations);
    if (written.isOK()) {
        keyFileUnwritten_ = false;
    } else {
        nlog(kNKeychainGenericTag, this, kNLogLevelWarn, "the key file could not be written [%d].",
             written.code());
    }
    return written;
}

NResult NKeychainGeneric::setLegacyKey(NData* key) {
    wipeAndRelease(&legacyKey_);
    legacyCipher_ = nullptr;
    if (!key || key->length() != kNKeychainLegacyKeyLength) {
        nlog(kNKeychainGenericTag, this, kNLogLevelInfo, "failed to set key, failing");
        return NResultFail;
    }
    legacyKey_ = NMutableData::dataWithBytes(key->bytes(), key->length());
    legacyCipher_ = NAESCryptorECB::cryptorWithKey(legacyKey_->bytes(), 128);
    return legacyCipher_ ? NResultOK : NResultFail;
}

NResult NKeychainGeneric::setMasterKey(NData* key) {
    NLockGuard guard(lock_);
    if (!key || key->length() != kNKeychainKeyLength) return NResultFail;
    NRef<NAESCryptorECB> cipher = NAESCryptorECB::cryptorWithKey(key->bytes(), 256);
    if (!cipher) return NResultFail;
    wipeAndRelease(&masterKey_);
    masterKey_ = NMutableData::dataWithBytes(key->bytes(), key->length());
    masterCipher_ = cipher;
    return NResultOK;
}

// ---- the password ----

NResult NKeychainGeneric::unlockWithPassword(NString* password) {
    NLockGuard guard(lock_);
    NWipedData key(keyFromPassword(password));
    if (!key) return NResultFail;
    NResult result = unlockInfo(key.get());
    if (result.failed()) return result;
    wipeAndRelease(&passwordKey_);
    passwordKey_ = key.release();
    return NResultOK;
}

NResult NKeychainGeneric::changePassword(NString* newPassword) {
    NLockGuard guard(lock_);
    if (!secret_ || !masterKey_ || !keyFilePath_) return NResultFail;
    NRef<NMutableData> newKey;
    if (newPassword) {
        newKey = keyFromPassword(newPassword);
        if (!newKey) return NResultFail;
    }
    // Without a password the key file is encrypted under the default key, which must be at hand.
    if (!newKey && !NWipedData(defaultPasswordKey())) return NResultFail;
    wipeAndRelease(&passwordKey_);
    passwordKey_ = newKey;
    NResult result = writeInfo(keyFilePath_.get());
    if (result.isOK()) nlog(kNKeychainGenericTag, this, kNLogLevelDebug, "password changed successfully");
    return result;
}

bool NKeychainGeneric::hasPassword() {
    NLockGuard guard(lock_);
    return static_cast<bool>(passwordKey_);
}

bool NKeychainGeneric::hasMasterKey() {
    NLockGuard guard(lock_);
    return static_cast<bool>(masterCipher_);
}

NRef<NMutableData> NKeychainGeneric::passwordKeyInUse() {
    if (passwordKey_) return NMutableData::dataWithBytes(passwordKey_->bytes(), passwordKey_->length());
    return defaultPasswordKey();
}

NResult NKeychainGeneric::readRandom(void* buffer, uint64_t length) {
    if (random_) return random_->readFully(buffer, length);
    return nrandomBytes(buffer, length);
}
