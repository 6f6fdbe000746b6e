// The cloud keychain: states, the cloud key file, the cloud items and the storage's events, and the
// item operations.
#include "cloud/NKeychainCloud.h"

#include <openssl/crypto.h>

#include "foundation/NRandomStream.h"
#include "foundation/containers/NGUID.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/thread/NNotificationCenter.h"
#include "foundation/thread/NRunLoop.h"
#include "security/NAESCryptor.h"
#include "security/NKeychainGeneric.h"
#include "security/NKeychainSecrets.h"

namespace {

constexpr char kKeychainCloudTag[] = "NKeychainCloud";
constexpr int32_t kKeyBits = 256;
#define kPathKey NSTR("path")
#define kIsEncryptedKey NSTR("isEncrypted")
#define kVersionKey NSTR("version")
#define kKeyTypeKey NSTR("keytype")
#define kSecretKey NSTR("secret")
#define kKeyTypeAES256 NSTR("aes256")

void wipeAndRelease(NRef<NMutableData>* data) {
    nwipeData(data->get());
    *data = nullptr;
}

bool hasPrefix(NString* text, const char* prefix) {
    NRef<NString> wanted = NString::stringWithUTF8String(prefix);
    return text && text->hasPrefix(wanted.get());
}

NRef<NMutableDictionary> withoutData(NDictionary* attributes) {
    NRef<NMutableDictionary> copy = NMutableDictionary::dictionaryWithDictionary(attributes);
    copy->removeObjectForKey(kNKeychainAttrData);
    return copy;
}

// Every value of the query equals the item's value under the same key.
bool matches(NDictionary* item, NDictionary* query) {
    if (!query) return true;
    NDictionaryIterator keys(query, true);
    while (NRef<NObject> key = keys.next()) {
        NObject* wanted = query->objectForKeyNoRetain(key.get());
        if (!nisEqualObjects(item->objectForKeyNoRetain(key.get()), wanted)) return false;
    }
    return true;
}

// The conversions: "class" when it is the one class, the four string attributes, "data" and
// "generic" (data or text); everything else is dropped (logged).
NRef<NMutableDictionary> convert(NDictionary* from, bool toCloud) {
    NRef<NMutableDictionary> to = NMutableDictionary::dictionary();
    if (!from) return to;
    NDictionaryIterator keys(from, true);
    while (NRef<NObject> key = keys.next()) {
        NString* name = ncast<NString>(key.get());
        NObject* value = from->objectForKeyNoRetain(key.get());
        if (!name) continue;
        if (name->isEqual(kNKeychainAttrClass)) {
            if (nisEqualObjects(value, kNKeychainClassGenericPassword))
                to->setObjectForKey(kNKeychainClassGenericPassword, kNKeychainAttrClass);
            else
                nlog(kKeychainCloudTag, nullptr, kNLogLevelDebug, "Unknown class attribute value %N", value);
        } else if (name->isEqual(kNKeychainAttrService) || name->isEqual(kNKeychainAttrServer) ||
                   name->isEqual(kNKeychainAttrAccount) || name->isEqual(kNKeychainAttrLabel)) {
            if (ncast<NString>(value)) to->setObjectForKey(value, name);
        } else if (name->isEqual(kNKeychainAttrData)) {
            if (ncast<NData>(value)) to->setObjectForKey(value, name);
        } else if (name->isEqual(kNKeychainAttrGeneric)) {
            if (ncast<NData>(value) || ncast<NString>(value)) to->setObjectForKey(value, name);
        } else if (toCloud || (!name->isEqual(kIsEncryptedKey) && !name->isEqual(kPathKey))) {
            nlog(kKeychainCloudTag, nullptr, kNLogLevelDebug, "Unknown attribute %N", name);
        }
    }
    return to;
}

}  // namespace

NKeychainCloud::NKeychainCloud(NKeychain* localKeychain)
    : localKeychain_(localKeychain), folder_(NSTR("/")), random_(NRandomStream::create()) {
    resetKeyState();
}

NKeychainCloud::~NKeychainCloud() {
    detachFromCloudStorage();
    wipeAndRelease(&passwordKey_);
    wipeAndRelease(&masterKey_);
}

void* NKeychainCloud::cast(const char* token) {
    N_CAST_AS(NKeychainCloud)
    N_CAST_AS(NKeychain)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MKeychainCloud)
    return nullptr;
}

void NKeychainCloud::setNotificationRunLoop(NRunLoop* runLoop) {
    NLockGuard guard(lock_);
    notificationRunLoop_ = NRef<NRunLoop>(runLoop);
}

void NKeychainCloud::setRandomSource(NRandomStream* random) {
    NLockGuard guard(lock_);
    random_ = NRef<NRandomStream>(random);
}

bool NKeychainCloud::isSyncActive() {
    NLockGuard guard(lock_);
    return syncActive_;
}

NResult NKeychainCloud::readRandom(void* buffer, uint64_t length) {
    if (!random_) return NResultFail;
    return random_->readFully(buffer, length);
}

NRef<NString> NKeychainCloud::infoPath() {
    return NRef<NString>(kNCloudKeychainInfoFileName);
}

NRef<NString> NKeychainCloud::itemPath(NString* name) {
    NRef<NString> folder = folder_;
    while (folder && folder->length() > 0 && folder->characterAtIndex(0) == u'/')
        folder = folder->substringFromIndex(1);
    if (!folder || folder->length() == 0) return NRef<NString>(name);
    return NString::stringWithCFormat(folder->hasSuffix(NSTR("/")) ? "%N%N" : "%N/%N", folder.get(), name);
}

bool NKeychainCloud::isCloudItemName(NString* path) {
    NRef<NString> extension = path ? path->pathExtension() : nullptr;
    return extension && extension->isEqual(kNCloudKeychainItemExtension);
}

// ---- states ----

void NKeychainCloud::updateState() {
    NLockGuard guard(lock_);
    const int32_t old = state_;
    const int32_t syncState = storage_ ? storage_->syncState() : kNCloudSyncStateOff;
    if (syncState == kNCloudSyncStateOff) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "cloud storage is now off");
        state_ = kNCloudKeychainOff;
    } else if (syncState == kNCloudSyncStateOffline) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "cloud storage is now offline");
        state_ = kNCloudKeychainOffline;
    } else if (syncState == kNCloudSyncStateSyncing) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "cloud storage is now syncing");
        state_ = kNCloudKeychainSyncing;
    } else if (syncState == kNCloudSyncStateUpToDate) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "cloud storage is now syncing");
        if (secret_)
            state_ = masterKey_
                         ? kNCloudKeychainActive
                         : (passwordKey_ ? kNCloudKeychainPasswordWrong : kNCloudKeychainPasswordNeeded);
        else
            state_ = cloudVersion_ && cloudVersion_->longLongValue() > kNCloudKeychainInfoVersion
                         ? kNCloudKeychainNewerVersion
                         : kNCloudKeychainNoCloudKeychain;
    }
    if (state_ == old) return;
    nlog(kKeychainCloudTag, this, kNLogLevelDebug, "state change %d -> %d", old, state_);
    postStateNotification();
}

void NKeychainCloud::postStateNotification() {
    // Posting only queues the notice: observers run later and may call back in.
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    if (!notificationRunLoop_) {
        center->postNotificationNameOnMainThread(kNCloudKeychainStateChangedNotification, this, nullptr);
        return;
    }
    NRef<NNotification> notice =
        NNotification::initWithName(kNCloudKeychainStateChangedNotification, this, nullptr);
    NRef<NVoidSelector> delivery = NSelectorWithTarget::initWithFunctionAndArguments(
        center.get(), &NNotificationCenter::deliverOnMainThread, notice);
    notificationRunLoop_->performSelector(delivery.get(), false);
}

void NKeychainCloud::resetKeyState() {
    NLockGuard guard(lock_);
    syncActive_ = false;
    state_ = kNCloudKeychainOff;
    wipeAndRelease(&passwordKey_);
    cloudVersion_ = nullptr;
    secret_ = nullptr;
    wipeAndRelease(&masterKey_);
    masterCipher_ = nullptr;
}

int32_t NKeychainCloud::state() {
    NLockGuard guard(lock_);
    return state_;
}

bool NKeychainCloud::hasPassword() {
    NLockGuard guard(lock_);
    return passwordKey_ != nullptr;
}

int64_t NKeychainCloud::cloudItemCount() {
    NLockGuard guard(lock_);
    return syncActive_ && cloudItems_ ? static_cast<int64_t>(cloudItems_->count()) : -1;
}

// ---- the storage ----

void NKeychainCloud::detachFromCloudStorage() {
    NLockGuard guard(lock_);
    if (!storage_) return;
    storage_->removeListenersForTarget(this);
    storage_ = nullptr;
}

NResult NKeychainCloud::setCloudStorage(NCloudFileStorage* storage, NString* folder) {
    NLockGuard guard(lock_);
    detachFromCloudStorage();
    storage_ = NRef<NCloudFileStorage>(storage);
    if (storage_) {
        NLockGuard lists(storage_->lock());
        storage_->addedListeners().addMethod(this, &NKeychainCloud::onCloudFileAdded);
        storage_->changedListeners().addMethod(this, &NKeychainCloud::onCloudFileChanged);
        storage_->removedListeners().addMethod(this, &NKeychainCloud::onCloudFileRemoved);
        storage_->stateListeners().addMethod(this, &NKeychainCloud::onCloudStorageStateChanged);
    }
    folder_ = folder ? NRef<NString>(folder) : NRef<NString>(NSTR("/"));
    resetKeyState();
    (void)readCloudInfo(infoPath().get());  // a missing key file is state 3
    updateState();
    return NResultOK;
}

// ---- the cloud key file ----

NResult NKeychainCloud::readCloudInfo(NString* path) {
    NLockGuard guard(lock_);
    NRef<NData> data = storage_ ? storage_->contentsAtPath(path) : nullptr;
    NRef<NObject> parsed = data ? NPropertyList::propertyListWithData(data.get()) : nullptr;
    NDictionary* info = ncast<NDictionary>(parsed.get());
    if (!info) return NResultFail;
    cloudVersion_ = info->numberForKey(kVersionKey);
    if (cloudVersion_ && cloudVersion_->longLongValue() > kNCloudKeychainInfoVersion) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "newer cloud keychain version %lld",
             cloudVersion_->longLongValue());
        secret_ = nullptr;
        state_ = kNCloudKeychainNewerVersion;
        postStateNotification();
        return NResultFail;
    }
    NRef<NObject> keyType = info->objectForKey(kKeyTypeKey);
    if (!nisEqualObjects(keyType.get(), kKeyTypeAES256)) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Unknown key type %N", keyType.get());
        return NResultFail;
    }
    secret_ = info->dataForKey(kSecretKey);
    return NResultOK;
}

NResult NKeychainCloud::writeCloudInfo(NString* path, NData* passwordKey) {
    NLockGuard guard(lock_);
    if (!masterKey_ || !storage_) return NResultFail;
    NRef<NData> secret;
    NResult encoded = NKeychainGeneric::encodeSecret(passwordKey, masterKey_.get(), random_.get(), &secret);
    if (encoded.failed()) return encoded;
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    info->setObjectForKey(NNumber::numberWithLongLong(kNCloudKeychainInfoVersion).get(), kVersionKey);
    info->setObjectForKey(kKeyTypeAES256, kKeyTypeKey);
    info->setObjectForKey(secret.get(), kSecretKey);
    NRef<NData> data = NPropertyList::dataWithPropertyListFlagged(info.get(), 1);
    if (!data) return NResultFail;
    NResult stored = storage_->storeData(data.get(), path);
    if (stored.failed()) return stored;
    // Held only once the file holds it: a failed write leaves the old secret, which the file still has.
    secret_ = secret;
    return NResultOK;
}

NResult NKeychainCloud::unlockCloudInfo() {
    NLockGuard guard(lock_);
    syncActive_ = false;
    wipeAndRelease(&masterKey_);
    masterCipher_ = nullptr;
    if (!passwordKey_ || !secret_) return NResultFail;
    NRef<NMutableData> key;
    NResult decoded = NKeychainGeneric::decodeSecret(passwordKey_.get(), secret_.get(), &key);
    NWipedData opened(key);
    if (decoded == NResultKeychainWrongKeyLength) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Wrong key length");
        return NResultKeychainWrongPassword;
    }
    if (decoded.failed()) return NResultKeychainWrongPassword;
    NRef<NAESCryptorECB> cipher = NAESCryptorECB::cryptorWithKey(opened->bytes(), kKeyBits);
    if (!cipher) return NResultKeychainWrongPassword;
    masterKey_ = opened.release();
    masterCipher_ = cipher;
    return NResultOK;
}

NResult NKeychainCloud::startSyncIfPossible() {
    NLockGuard guard(lock_);
    NResult result = NResultFail;
    if (!passwordKey_) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "no password");
        return result;
    }
    if (!storage_ || storage_->syncState() == kNCloudSyncStateOff) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "cloud storage is off");
        return result;
    }
    nlog(kKeychainCloudTag, this, kNLogLevelDebug, "have password");
    if (secret_) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "have keychain info");
        NResult unlocked = unlockCloudInfo();
        if (unlocked.failed()) {
            nlog(kKeychainCloudTag, this, kNLogLevelDebug, "no key, not starting sync");
            return unlocked;
        }
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "key is valid, starting sync");
        result = NResultOK;
        syncActive_ = true;
    }
    if (syncActive_) {
        loadCloudItems();
        syncLocalItemsToCloud();
    }
    return result;
}

// ---- the password ----

NResult NKeychainCloud::setPassword(NString* password, bool createIfMissing) {
    NLockGuard guard(lock_);
    resetKeyState();
    NResult result = NResultOK;
    if (!password || password->length() == 0) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "disabling cloud keychain sync");
        (void)readCloudInfo(infoPath().get());  // tells states 3, 4 and 7 apart
    } else {
        passwordKey_ = NKeychainGeneric::keyFromPassword(password);
        if (!passwordKey_) {
            nlog(kKeychainCloudTag, this, kNLogLevelDebug, "failed to encode password");
            result = NResultFail;
        } else {
            (void)readCloudInfo(infoPath().get());  // no key file yet is the case below
            if (!secret_ && createIfMissing) {
                nlog(kKeychainCloudTag, this, kNLogLevelDebug, "don't have keychain info, creating new");
                NRef<NMutableData> key = NMutableData::dataWithLength(kKeyBits / 8);
                if (readRandom(key->mutableBytes(), key->length()).failed()) {
                    nwipeData(key.get());
                    nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Failed to generate random");
                    return NResultFail;
                }
                masterKey_ = key;
                nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Key is generated, saving as info.keychain");
                if (writeCloudInfo(infoPath().get(), passwordKey_.get()).failed()) {
                    nlog(kKeychainCloudTag, this, kNLogLevelDebug, "failed to save info.keychain");
                    wipeAndRelease(&masterKey_);
                }
            }
            result = startSyncIfPossible();
            if (result.failed() && createIfMissing) wipeAndRelease(&passwordKey_);
        }
    }
    updateState();
    return result;
}

bool NKeychainCloud::checkPassword(NString* password) {
    NLockGuard guard(lock_);
    if (!passwordKey_ || !password || password->length() == 0) return false;
    NWipedData key(NKeychainGeneric::keyFromPassword(password));
    return key && key->length() == passwordKey_->length() &&
           CRYPTO_memcmp(key->bytes(), passwordKey_->bytes(), key->length()) == 0;
}

NResult NKeychainCloud::changePassword(NString* newPassword) {
    NLockGuard guard(lock_);
    if (!passwordKey_ || !secret_ || !masterKey_) return NResultFail;
    NRef<NMutableData> newKey = NKeychainGeneric::keyFromPassword(newPassword);
    NResult written = newKey ? writeCloudInfo(infoPath().get(), newKey.get()) : NResultFail;
    if (written.isOK()) {
        wipeAndRelease(&passwordKey_);
        passwordKey_ = newKey;
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "password changed successfully");
        return NResultOK;
    }
    // Nothing changed: the old password key and secret are still the key file's.
    nwipeData(newKey.get());
    nlog(kKeychainCloudTag, this, kNLogLevelDebug, "restoring old password hash");
    return written;
}

NResult NKeychainCloud::deleteCloudKeychain() {
    NLockGuard guard(lock_);
    nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Deleting all cloud keychain items");
    NRef<NError> error;
    NRef<NArray> names = storage_ ? storage_->contentsOfDirectory(folder_.get(), &error) : nullptr;
    if (!names) return error ? error->code() : NResultFail;
    bool failed = false;
    bool infoRemoved = false;
    for (uint64_t i = 0; i < names->count(); ++i) {
        NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
        if (!name) continue;
        NRef<NString> last = name->lastPathComponent();
        const bool info = last->isEqual(kNCloudKeychainInfoFileName);
        if (!isCloudItemName(name) && !info) continue;
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "removing %N", name);
        NRef<NString> path = info ? NRef<NString>(name) : itemPath(name);
        if (storage_->removeItem(path.get()).failed()) {
            nlog(kKeychainCloudTag, this, kNLogLevelDebug, "failed to remove %N", name);
            failed = true;
        } else if (info) {
            infoRemoved = true;
        }
    }
    // The keychain is gone with its key file. While the key file stays (its removal failed), the
    // keychain still exists in the cloud and stays open here: forgetting its keys would report it
    // missing, and a new one made in its place would orphan the items still encrypted under the old key.
    if (!failed || infoRemoved) {
        resetKeyState();
        updateState();
    }
    return failed ? NResultFail : NResultOK;
}

// ---- cloud items ----

NRef<NMutableDictionary> NKeychainCloud::cloudItemFromAttributes(NDictionary* attributes) {
    return convert(attributes, true);
}

NRef<NMutableDictionary> NKeychainCloud::attributesFromCloudItem(NDictionary* item) {
    return convert(item, false);
}

NRef<NMutableDictionary> NKeychainCloud::loadCloudItem(NString* name) {
    NRef<NData> data = storage_ ? storage_->contentsAtPath(name) : nullptr;
    NRef<NObject> parsed = data ? NPropertyList::propertyListWithData(data.get()) : nullptr;
    NDictionary* dictionary = ncast<NDictionary>(parsed.get());
    if (!dictionary) return nullptr;
    NRef<NMutableDictionary> item = NMutableDictionary::dictionaryWithDictionary(dictionary);
    item->setObjectForKey(name, kPathKey);
    return item;
}

void NKeychainCloud::loadCloudItems() {
    NLockGuard guard(lock_);
    cloudItems_ = NMutableArray::array();
    NRef<NMutableArray> attributes = NMutableArray::array();
    NRef<NError> error;
    NRef<NArray> names = storage_ ? storage_->contentsOfDirectory(folder_.get(), &error) : nullptr;
    const uint64_t count = names ? names->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
        if (!name || !isCloudItemName(name)) continue;
        NRef<NMutableDictionary> item = loadCloudItem(itemPath(name).get());
        if (!item) {
            nlog(kKeychainCloudTag, this, kNLogLevelDebug, "failed to load keychain item");
            continue;
        }
        cloudItems_->addObject(item.get());
        attributes->addObject(attributesFromCloudItem(item.get()).get());
    }
    callItemListeners(attributes.get());
}

void NKeychainCloud::callItemListeners(NArray* attributes) {
    ItemListeners copy(itemListeners_);
    copy.perform(NRef<NKeychainCloud>(this), NRef<NArray>(attributes));
}

uint64_t NKeychainCloud::indexOfCloudItemMatching(NDictionary* query, uint64_t start) {
    const uint64_t count = cloudItems_ ? cloudItems_->count() : 0;
    for (uint64_t i = start; i < count; ++i) {
        NDictionary* item = ncast<NDictionary>(cloudItems_->objectAtIndexNoRetain(i));
        if (item && matches(item, query)) return i;
    }
    return NNotFound;
}

uint64_t NKeychainCloud::indexOfCloudItemWithPath(NString* path) {
    const uint64_t count = cloudItems_ ? cloudItems_->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NDictionary* item = ncast<NDictionary>(cloudItems_->objectAtIndexNoRetain(i));
        if (item && nisEqualObjects(item->objectForKeyNoRetain(kPathKey), path)) return i;
    }
    return NNotFound;
}

NRef<NString> NKeychainCloud::storeCloudItem(NDictionary* item) {
    NRef<NGUID> guid = NGUID::createRandom();
    NRef<NString> name = itemPath(
        NString::stringWithCFormat("%N.%N", guid->UUIDString().get(), kNCloudKeychainItemExtension).get());
    NRef<NString> service = item->stringForKey(kNKeychainAttrService);
    nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Storing data %N for service %N", name.get(),
         service.get());
    NRef<NMutableDictionary> stored = NMutableDictionary::dictionaryWithDictionary(item);
    stored->removeObjectForKey(kPathKey);
    NRef<NData> data = NPropertyList::dataWithPropertyListFlagged(stored.get(), 1);
    if (data) (void)storage_->storeData(data.get(), name.get());  // the item lives on in memory either way
    return name;
}

NResult NKeychainCloud::encryptCloudData(NData* data, NRef<NData>* encrypted) {
    if (!masterCipher_) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Failed to create decryptor with key len %d",
             kKeyBits);
        return NResultFail;
    }
    return NKeychainGeneric::encodeCurrent(masterCipher_.get(), data, random_.get(), encrypted);
}

NResult NKeychainCloud::decryptCloudData(NData* encrypted, NRef<NData>* data) {
    if (!masterCipher_) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Failed to create decryptor with key len %d",
             kKeyBits);
        return NResultFail;
    }
    return NKeychainGeneric::decodeCurrent(masterCipher_.get(), encrypted, data);
}

NResult NKeychainCloud::encodeCloudItem(NDictionary* attributes, NRef<NMutableDictionary>* item) {
    NRef<NMutableDictionary> made = cloudItemFromAttributes(attributes);
    NRef<NData> data = made->dataForKey(kNKeychainAttrData);
    if (data) {
        NRef<NData> encrypted;
        NResult result = encryptCloudData(data.get(), &encrypted);
        if (result.failed()) return result;
        made->setObjectForKey(encrypted.get(), kNKeychainAttrData);
        made->setBoolForKey(true, kIsEncryptedKey);
    }
    *item = made;
    return NResultOK;
}

void NKeychainCloud::syncLocalItemsToCloud() {
    nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Begin syncing local items to cloud");
    NRef<NDictionary> query =
        NDictionary::dictionaryWithObjectForKey(kNKeychainClassGenericPassword, kNKeychainAttrClass);
    NRef<NArray> items;
    if (localKeychain_->itemsMatching(query.get(), &items).isOK() && items) {
        for (uint64_t i = 0; i < items->count(); ++i) {
            NDictionary* found = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
            if (!found) continue;
            NRef<NMutableDictionary> attributes = NMutableDictionary::dictionaryWithDictionary(found);
            attributes->removeObjectForKey(NSTR("cdate"));
            attributes->removeObjectForKey(NSTR("mdate"));
            if (!hasPrefix(attributes->stringForKey(kNKeychainAttrLabel).get(), "Quendal") &&
                !hasPrefix(attributes->stringForKey(kNKeychainAttrService).get(), "Quendal"))
                continue;
            NRef<NMutableDictionary> plain = cloudItemFromAttributes(attributes.get());
            if (indexOfCloudItemMatching(plain.get(), 0) != NNotFound) continue;
            nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Cloud item not found for attrs:");
            nlogObject(kKeychainCloudTag, this, kNLogLevelDebug, plain.get());
            nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Creating cloud item...");
            NRef<NData> data;
            if (localKeychain_->dataMatching(attributes.get(), &data).failed()) continue;
            NWipedData secret(data ? NMutableData::dataWithBytes(data->bytes(), data->length()) : nullptr);
            if (secret) attributes->setObjectForKey(secret.get(), kNKeychainAttrData);
            NRef<NMutableDictionary> item;
            if (encodeCloudItem(attributes.get(), &item).failed()) {
                nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Failed to encrypt");
                break;
            }
            NRef<NString> name = storeCloudItem(item.get());
            item->setObjectForKey(name.get(), kPathKey);
            cloudItems_->addObject(item.get());
        }
    }
    nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Finished syncing local items to cloud");
}

void NKeychainCloud::removeCloudItemsMatching(NDictionary* query) {
    uint64_t index = 0;
    while ((index = indexOfCloudItemMatching(query, index)) != NNotFound) {
        NRef<NDictionary> item = ncast<NDictionary>(cloudItems_->objectAtIndex(index));
        NRef<NString> path = item->stringForKey(kPathKey);
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "removing cloud item %N", path.get());
        if (path) (void)storage_->removeItem(path.get());  // the item goes from the mirror either way
        cloudItems_->removeObjectAtIndex(index);
    }
}

// ---- item operations ----

NResult NKeychainCloud::firstItemMatching(NDictionary* query, NRef<NDictionary>* attributes) {
    NLockGuard guard(lock_);
    if (syncActive_) {
        const uint64_t index = indexOfCloudItemMatching(query, 0);
        if (index != NNotFound) {
            NDictionary* item = ncast<NDictionary>(cloudItems_->objectAtIndexNoRetain(index));
            if (attributes) *attributes = withoutData(attributesFromCloudItem(item).get());
            return NResultOK;
        }
    }
    return localKeychain_->firstItemMatching(query, attributes);
}

NResult NKeychainCloud::itemsMatching(NDictionary* query, NRef<NArray>* items) {
    NLockGuard guard(lock_);
    if (syncActive_) {
        NRef<NMutableArray> found = NMutableArray::array();
        for (uint64_t i = indexOfCloudItemMatching(query, 0); i != NNotFound;
             i = indexOfCloudItemMatching(query, i + 1)) {
            NDictionary* item = ncast<NDictionary>(cloudItems_->objectAtIndexNoRetain(i));
            found->addObject(withoutData(attributesFromCloudItem(item).get()).get());
        }
        if (found->count() > 0) {
            if (items) *items = found;
            return NResultOK;
        }
    }
    return localKeychain_->itemsMatching(query, items);
}

NResult NKeychainCloud::dataMatching(NDictionary* query, NRef<NData>* data) {
    NLockGuard guard(lock_);
    const uint64_t index = syncActive_ ? indexOfCloudItemMatching(query, 0) : NNotFound;
    if (index == NNotFound) return localKeychain_->dataMatching(query, data);
    NDictionary* item = ncast<NDictionary>(cloudItems_->objectAtIndexNoRetain(index));
    NRef<NData> stored = item->dataForKey(kNKeychainAttrData);
    if (!item->boolForKey(kIsEncryptedKey)) {
        if (data) *data = stored;
        return NResultOK;
    }
    if (!masterKey_ || masterKey_->length() != kKeyBits / 8) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "No key set or bad key, failing");
        return NResultFail;
    }
    if (!stored || stored->length() == 0) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "No data found");
        return NResultFail;
    }
    return decryptCloudData(stored.get(), data);
}

NResult NKeychainCloud::removeItemsMatching(NDictionary* query) {
    NLockGuard guard(lock_);
    if (syncActive_) removeCloudItemsMatching(query);
    return localKeychain_->removeItemsMatching(query);
}

NResult NKeychainCloud::setItem(NDictionary* query, NDictionary* attributes) {
    NLockGuard guard(lock_);
    if (syncActive_) {
        // The new item is encoded before the old ones go: a failure leaves both copies as they were.
        NRef<NMutableDictionary> item;
        NResult encoded = encodeCloudItem(attributes, &item);
        if (encoded.failed()) return encoded;
        removeCloudItemsMatching(query);
        NRef<NString> name = storeCloudItem(item.get());
        item->setObjectForKey(name.get(), kPathKey);
        cloudItems_->addObject(item.get());
    }
    return localKeychain_->setItem(query, attributes);
}

// ---- the storage's events ----

void NKeychainCloud::onCloudFileAdded(NRef<NCloudFileStorage>, NRef<NString> path) {
    cloudFileAddedOrChanged(path.get());
}

void NKeychainCloud::onCloudFileChanged(NRef<NCloudFileStorage>, NRef<NString> path) {
    cloudFileAddedOrChanged(path.get());
}

void NKeychainCloud::cloudFileAddedOrChanged(NString* path) {
    NLockGuard guard(lock_);
    if (!path) return;
    if (syncActive_ && isCloudItemName(path)) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Item added or updated in cloud %N", path);
        NRef<NMutableDictionary> item = loadCloudItem(path);
        if (!item) return;
        const uint64_t index = indexOfCloudItemWithPath(path);
        if (index == NNotFound) {
            nlog(kKeychainCloudTag, this, kNLogLevelDebug, "adding new keychain item");
            cloudItems_->addObject(item.get());
        } else {
            nlog(kKeychainCloudTag, this, kNLogLevelDebug, "replacing keychain item with new");
            cloudItems_->replaceObjectAtIndexWithObject(index, item.get());
        }
        callItemListeners(NArray::arrayWithObject(attributesFromCloudItem(item.get()).get()).get());
        saveCloudItemToLocal(item.get());
        return;
    }
    if (path->lastPathComponent()->isEqual(kNCloudKeychainInfoFileName)) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Got new keychain info");
        syncActive_ = false;
        wipeAndRelease(&masterKey_);
        masterCipher_ = nullptr;
        (void)readCloudInfo(path);  // what it holds decides the state below
        (void)startSyncIfPossible();
        updateState();
    }
}

void NKeychainCloud::saveCloudItemToLocal(NDictionary* item) {
    NRef<NMutableDictionary> attributes = attributesFromCloudItem(item);
    NRef<NMutableDictionary> query = withoutData(attributes.get());
    NResult result = NResultFail;
    if (item->boolForKey(kIsEncryptedKey)) {
        NRef<NData> plain;
        NRef<NData> stored = item->dataForKey(kNKeychainAttrData);
        if (!stored || decryptCloudData(stored.get(), &plain).failed()) {
            nlog(kKeychainCloudTag, this, kNLogLevelDebug, "cloud item data decryption failed");
        } else {
            attributes->setObjectForKey(plain.get(), kNKeychainAttrData);
            result = localKeychain_->setItem(query.get(), attributes.get());
        }
    }
    nlog(kKeychainCloudTag, this, kNLogLevelDebug, "saving new cloud item to local keychain, res %d",
         result.code());
}

void NKeychainCloud::removeLocalItemOfCloudItem(NDictionary* item) {
    NRef<NMutableDictionary> attributes = attributesFromCloudItem(item);
    NRef<NMutableDictionary> query = withoutData(attributes.get());
    // A replacement made on another device arrives as a new file and the removal of the old one, in
    // either order: when a cloud item with the same attributes is still there, the local item is its.
    if (indexOfCloudItemMatching(query.get(), 0) != NNotFound) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug,
             "a cloud item with the same attributes remains, keeping the local item");
    } else {
        NResult result = localKeychain_->removeItemsMatching(query.get());
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "removing local item, res %d", result.code());
    }
    callItemListeners(NArray::arrayWithObject(attributes.get()).get());
}

void NKeychainCloud::onCloudFileRemoved(NRef<NCloudFileStorage>, NRef<NString> path) {
    NLockGuard guard(lock_);
    if (!path) return;
    const uint64_t index =
        syncActive_ && isCloudItemName(path.get()) ? indexOfCloudItemWithPath(path.get()) : NNotFound;
    if (index != NNotFound) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "Item removed on cloud, deleting keychain item %N",
             path.get());
        NRef<NDictionary> item = ncast<NDictionary>(cloudItems_->objectAtIndex(index));
        cloudItems_->removeObjectAtIndex(index);
        removeLocalItemOfCloudItem(item.get());
        return;
    }
    if (path->lastPathComponent()->isEqual(kNCloudKeychainInfoFileName)) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug, "keychain info is removed");
        resetKeyState();
        updateState();
    }
}

void NKeychainCloud::onCloudStorageStateChanged(NRef<NCloudFileStorage> storage) {
    NLockGuard guard(lock_);
    const int32_t syncState = storage ? storage->syncState() : kNCloudSyncStateOff;
    if (syncState != kNCloudSyncStateOff && !syncActive_) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug,
             "Cloud storage is now %d, checking if we can start sync", syncState);
        (void)startSyncIfPossible();  // the state tells the outcome
    } else if (syncState == kNCloudSyncStateOff && syncActive_) {
        nlog(kKeychainCloudTag, this, kNLogLevelDebug,
             "Cloud storage was turned off, turning off cloud keychain");
        syncActive_ = false;
    }
    updateState();
}
