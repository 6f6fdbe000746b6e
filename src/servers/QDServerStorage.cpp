// The server storage: opening, the sync method, the computers (load, merge, save, remove) and the
// writes every part shares.
#include "servers/QDServerStorage.h"

#include "foundation/core/NLog.h"
#include "foundation/core/NRange.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NFileSystemPlatform.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/time/NDate.h"
#include "servers/QDServerFileNames.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RDPSettings.h"

namespace {

constexpr char kQDServerStorageTag[] = "QDServerStorage";
constexpr uint32_t kQDServerStorageFileMode = 0600;

// The file-map key of a uid: one map serves every item kind, so the extension is part of it.
NRef<NString> qdserverStorageMapKey(NString* uid, NString* extension) {
    NRef<NMutableString> key = NMutableString::stringWithString(extension);
    key->appendUTF8String(":");
    key->appendString(uid);
    return key;
}

// A copy of a property-list value with every number key of a dictionary turned into its decimal
// text; other values are shared.
NRef<NObject> qdserverStorageStringKeyed(MObject* value, int depth) {
    if (depth > kNPropertyListMaxDepth) return nullptr;
    if (NDictionary* dictionary = ncast<NDictionary>(value)) {
        NRef<NMutableDictionary> out = NMutableDictionary::dictionary();
        NRef<NMutableArray> keys = dictionary->allKeys();
        for (uint64_t i = 0; i < keys->count(); ++i) {
            NObject* key = keys->objectAtIndexNoRetain(i);
            NRef<NObject> item = qdserverStorageStringKeyed(dictionary->objectForKeyNoRetain(key), depth + 1);
            if (!item) return nullptr;
            NNumber* number = ncast<NNumber>(key);
            if (number && number->isInteger()) {
                NRef<NString> text =
                    NString::stringWithFormat(NSTR("%lld"), (long long)number->longLongValue());
                out->setObjectForKey(item.get(), text.get());
            } else {
                out->setObjectForKey(item.get(), key);
            }
        }
        return out;
    }
    if (NArray* array = ncast<NArray>(value)) {
        NRef<NMutableArray> out = NMutableArray::array();
        for (uint64_t i = 0; i < array->count(); ++i) {
            NRef<NObject> item = qdserverStorageStringKeyed(array->objectAtIndexNoRetain(i), depth + 1);
            if (!item) return nullptr;
            out->addObject(item.get());
        }
        return out;
    }
    return value ? NRef<NObject>(static_cast<NObject*>(ncast<NObject>(value))) : nullptr;
}

}  // namespace

QDServerStorage::QDServerStorage() {
    commonCredentials_ = NMutableArray::array();
    sshServers_ = NMutableArray::array();
    rdGateways_ = NMutableArray::array();
    fileNamesByUid_ = NMutableDictionary::dictionary();
    storedServers_ = NMutableDictionary::dictionary();
    history_ = NMutableArray::array();
}

QDServerStorage::~QDServerStorage() {
    if (keychain_) {
        NLockGuard locker(keychain_->lock());
        keychain_->itemListeners().removeSelectorsForTarget(this);
    }
    detachFileStorage();
}

void* QDServerStorage::cast(const char* token) {
    N_CAST_AS(QDServerStorage)
    return NObject::cast(token);
}

// ---- opening ----

void QDServerStorage::initWithFolder(NString* rootFolder, QDServerStorageNames* names, NKeychain* keychain,
                                     NArray* initialHistory) {
    storageNames_ = names ? NRef<QDServerStorageNames>(ncast<QDServerStorageNames>(names->copy().get()))
                          : QDServerStorageNames::defaultNames();
    if (!rootFolder || rootFolder->length() == 0) {
        // No folder at all: nothing is opened, so nothing lands in the process's current folder.
        nlog(kQDServerStorageTag, this, kNLogLevelWarn, "no storage folder given");
        return;
    }
    NRef<NMutableString> working = NMutableString::stringWithString(rootFolder);
    // The account's folder is one component named after the user id, never a path the id spells.
    if (NRef<NString> account = qdserverfiles::escapedUid(storageNames_->cloudUserID().get()))
        working->appendPathComponent(account.get());
    if (NRef<NString> servers = storageNames_->serversFolderName())
        itemsFolderPath_ = working->stringByAppendingPathComponent(servers.get());
    auto openStore = [&](NRef<NString> name) -> NRef<NFileStorage> {
        if (!name) return nullptr;
        NRef<NString> path = working->stringByAppendingPathComponent(name.get());
        NRef<NFileStorage> store = nnew<NFileStorage>();
        (void)store->initWithPath(path.get());  // a folder that cannot be made shows in every later write
        return store;
    };
    screenshotStorage_ = openStore(storageNames_->screenshotsFolderName());
    sshKeyStorage_ = openStore(storageNames_->sshKeysFolderName());
    deviceSettingsStorage_ = openStore(storageNames_->deviceSettingsFolderName());
    if (keychain) {
        keychain_ = nnew<NKeychainCloud>(keychain);
        NLockGuard locker(keychain_->lock());
        keychain_->itemListeners().addMethod(this, &QDServerStorage::keychainItemsDidChange);
    }
    fileNamesByUid_ = NMutableDictionary::dictionary();
    historyPath_ = working->stringByAppendingPathComponent(kQDServerStorageHistoryFile);
    std::string historyFile;
    // Copies of the history that a writer killed mid-save left; a save in progress, of this or
    // another process, is left alone (its writer holds its copy locked).
    if (!readOnly_ && nposixPath(historyPath_.get(), &historyFile))
        (void)nposixRemoveAbandonedTemporariesOf(historyFile);  // how many is of no interest
    NRef<NObject> stored = NPropertyList::propertyListWithContentsOfFile(historyPath_.get());
    NArray* storedArray = ncast<NArray>(stored.get());
    history_ = NMutableArray::array();
    NArray* source = storedArray ? storedArray : initialHistory;
    // Only texts are history entries; anything else in a damaged file is left out.
    for (uint64_t i = 0; source && i < source->count(); ++i)
        if (NString* entry = ncast<NString>(source->objectAtIndexNoRetain(i))) history_->addObject(entry);
    sshServers_ = NMutableArray::array();
    rdGateways_ = NMutableArray::array();
}

void QDServerStorage::detachFileStorage() {
    if (!fileStorage_) return;
    fileStorage_->removeListenersForTarget(this);
    if (fileStorage_->isSyncEnabled())
        (void)fileStorage_->setSyncEnabled(false, nullptr);  // stops, never fails
    fileStorage_ = nullptr;
}

void QDServerStorage::enableCloudSync(int32_t method, bool hasCloudTokens) {
    int32_t type =
        method == kQDServerStorageSyncCloud ? kNCloudFileStorageTypeOwnCloud : kNCloudFileStorageTypeLocal;
    NRef<NCloudFileStorage> storage = NCloudFileStorage::storageWithType(type);
    if (!storage) {
        nlog(kQDServerStorageTag, this, kNLogLevelWarn, "no cloud file storage of type %d", type);
        detachFileStorage();
        return;
    }
    enableCloudSyncWithStorage(storage.get(), method, hasCloudTokens);
}

void QDServerStorage::enableCloudSyncWithStorage(NCloudFileStorage* storage, int32_t method,
                                                 bool hasCloudTokens) {
    detachFileStorage();
    fileStorage_ = NRef<NCloudFileStorage>(storage);
    if (!fileStorage_) return;
    NResult created = fileStorage_->createLocalStorage(itemsFolderPath_.get());
    if (created.failed())
        nlog(kQDServerStorageTag, this, kNLogLevelWarn, "failed to open the items folder (%d)",
             created.code());
    NRef<NArray> ignored =
        NArray::arrayWithObjects(NSTR("kNCloudFileStorageApplePreviousCloudItems.plist"),
                                 NSTR(".cloudFileStorageDropboxState.plist"), NSTR(".DS_Store"));
    fileStorage_->setIgnoredNames(ignored.get());
    {
        NLockGuard locker(fileStorage_->lock());
        fileStorage_->errorListeners().addMethod(this, &QDServerStorage::fileStorageDidFail);
        fileStorage_->addedListeners().addMethod(this, &QDServerStorage::fileStorageDidChangeItem);
        fileStorage_->changedListeners().addMethod(this, &QDServerStorage::fileStorageDidChangeItem);
        fileStorage_->removedListeners().addMethod(this, &QDServerStorage::fileStorageDidRemoveItem);
        fileStorage_->stateListeners().addMethod(this, &QDServerStorage::fileStorageDidChangeState);
    }
    if (method == kQDServerStorageSyncLocal || !hasCloudTokens || readOnly_) {
        nlog(kQDServerStorageTag, this, kNLogLevelDebug, "disabling cloud sync %d has gs auth %d", method,
             hasCloudTokens ? 1 : 0);
    } else {
        nlog(kQDServerStorageTag, this, kNLogLevelDebug, "enabling cloud sync %d", method);
        NResult enabled = fileStorage_->setSyncEnabled(true, nullptr);
        if (enabled.failed())
            nlog(kQDServerStorageTag, this, kNLogLevelWarn, "cloud sync did not start (%d)", enabled.code());
    }
    if (!keychain_ || readOnly_) return;
    (void)keychain_->setCloudStorage(fileStorage_.get(), NSTR("/"));  // its state tells the outcome
    if (method == kQDServerStorageSyncLocal) {
        (void)keychain_->setPassword(nullptr, false);  // switching off cannot fail
        return;
    }
    if (NRef<NString> password = cloudKeychainPassword()) {
        NResult opened = keychain_->setPassword(password.get(), false);
        if (opened.failed())
            nlog(kQDServerStorageTag, this, kNLogLevelDebug, "cloud keychain password refused (%d)",
                 opened.code());
    }
}

NRef<NString> QDServerStorage::cloudKeychainPassword() {
    if (!keychain_) return nullptr;
    NRef<NKeychain> local = keychain_->localKeychain();
    NRef<NDictionary> query = NDictionary::dictionaryWithObjectsAndKeys(
        kNKeychainClassGenericPassword, kNKeychainAttrClass, kQDServerStorageCloudKeychainService,
        kNKeychainAttrService);
    NRef<NData> data;
    if (!local || local->dataMatching(query.get(), &data).failed() || !data) return nullptr;
    return NString::stringWithData(data.get(), NStringEncodingUTF8);
}

void QDServerStorage::stopSync() {
    if (fileStorage_) fileStorage_->cancelRequests();
}

// ---- events ----

void QDServerStorage::removeListenersForTarget(MObject* target) {
    itemDidChange_.removeSelectorsForTarget(target);
    itemDidRemove_.removeSelectorsForTarget(target);
    keychainDidChange_.removeSelectorsForTarget(target);
    syncStateDidChange_.removeSelectorsForTarget(target);
    cloudDidFail_.removeSelectorsForTarget(target);
    writeDidFail_.removeSelectorsForTarget(target);
}

void QDServerStorage::fileStorageDidFail(NRef<NCloudFileStorage>, int32_t code, NRef<NString> message) {
    cloudDidFail_.perform(NRef<QDServerStorage>(this), code, message);
}

void QDServerStorage::fileStorageDidChangeItem(NRef<NCloudFileStorage>, NRef<NString> path) {
    itemDidChange_.perform(NRef<QDServerStorage>(this), path);
}

void QDServerStorage::fileStorageDidRemoveItem(NRef<NCloudFileStorage>, NRef<NString> path) {
    itemDidRemove_.perform(NRef<QDServerStorage>(this), path);
}

void QDServerStorage::fileStorageDidChangeState(NRef<NCloudFileStorage> storage) {
    syncStateDidChange_.perform(NRef<QDServerStorage>(this),
                                storage ? storage->syncState() : kNCloudSyncStateOff);
}

void QDServerStorage::keychainItemsDidChange(NRef<NKeychainCloud>, NRef<NArray> items) {
    keychainDidChange_.perform(NRef<QDServerStorage>(this), items);
}

// ---- writes ----

NRef<NData> QDServerStorage::propertyListData(MObject* value) {
    NRef<NObject> keyed = qdserverStorageStringKeyed(value, 0);
    return keyed ? NPropertyList::dataWithPropertyListFlagged(keyed.get(), kNPropertyListWriteUnique)
                 : nullptr;
}

NRef<NData> QDServerStorage::itemData(NString* name) {
    return fileStorage_ && name ? fileStorage_->contentsAtPath(name) : nullptr;
}

void QDServerStorage::reportWriteFailure(NResult status, NString* name) {
    nlog(kQDServerStorageTag, this, kNLogLevelWarn, "failed to write %N (%d)", name, status.code());
    writeDidFail_.perform(NRef<QDServerStorage>(this), status.code(), NRef<NString>(name));
}

void QDServerStorage::restrictToOwner(NString* path) {
    NRef<NFileManager> manager = NFileManager::defaultManager();
    if (!manager || !path) return;
    NRef<NDictionary> attributes = manager->attributesOfItemAtPath(path, nullptr);
    NRef<NNumber> mode = attributes ? attributes->numberForKey(kNFilePosixPermissions) : nullptr;
    if (!mode || (mode->unsignedIntValue() & 07777) == kQDServerStorageFileMode) return;
    NRef<NDictionary> narrow = NDictionary::dictionaryWithObjectForKey(
        NNumber::numberWithInt(kQDServerStorageFileMode).get(), kNFilePosixPermissions);
    (void)manager->setAttributesOfItemAtPath(narrow.get(), path);  // the content is written either way
}

NResult QDServerStorage::writeItemData(NData* data, NString* name) {
    NResult status = NResultInvalidArguments;
    if (readOnly_)
        status = NResultFail;
    else if (data && name && fileStorage_)
        status = fileStorage_->storeData(data, name);
    if (status.failed()) {
        reportWriteFailure(status, name);
        return status;
    }
    if (itemsFolderPath_) restrictToOwner(itemsFolderPath_->stringByAppendingPathComponent(name).get());
    return status;
}

NResult QDServerStorage::writeDeviceData(NData* data, NString* name) {
    if (!deviceSettingsStorage_) return NResultOK;
    NResult status = readOnly_ ? NResult(NResultFail)
                     : data    ? deviceSettingsStorage_->setDataForKey(data, name)
                               : NResult(NResultInvalidArguments);
    if (status.failed()) {
        reportWriteFailure(status, name);
        return status;
    }
    if (NRef<NString> path = deviceSettingsStorage_->existingPathForKey(name)) restrictToOwner(path.get());
    return status;
}

void QDServerStorage::removePreviousFile(NString* previous, NString* current, NString* uid, NString* uidKey) {
    if (!previous || !current || previous->isEqual(current) || !fileStorage_ || readOnly_) return;
    NRef<NString> previousExtension = previous->pathExtension();
    if (!previousExtension || !previousExtension->isEqual(current->pathExtension().get())) return;
    // Only a file that still holds this item: a name that merely looked alike keeps its file.
    NRef<NDictionary> content = itemDictionary(previous);
    NString* storedUid = content ? ncast<NString>(content->objectForKeyNoRetain(uidKey)) : nullptr;
    if (!storedUid || !storedUid->isEqual(uid)) return;
    nlog(kQDServerStorageTag, this, kNLogLevelDebug, "removing previous file %N", previous);
    NResult removed = fileStorage_->removeItem(previous);
    if (removed.failed())
        nlog(kQDServerStorageTag, this, kNLogLevelDebug, "failed to remove %N (%d)", previous,
             removed.code());
}

NRef<NDictionary> QDServerStorage::itemDictionary(NString* name) {
    NRef<NData> data = itemData(name);
    if (!data) return nullptr;
    NRef<NObject> parsed = NPropertyList::propertyListWithData(data.get());
    return NRef<NDictionary>(ncast<NDictionary>(parsed.get()));
}

NRef<NString> QDServerStorage::fileNameForUid(NString* uid, NString* extension) {
    if (!uid || !extension) return nullptr;
    NRef<NString> key = qdserverStorageMapKey(uid, extension);
    if (NString* known = ncast<NString>(fileNamesByUid_->objectForKeyNoRetain(key.get())))
        return NRef<NString>(known);
    // Only the exact name the uid has: never a file whose name merely contains the uid.
    NRef<NString> name = qdserverfiles::fileNameForUid(uid, extension);
    if (name && fileStorage_ && fileStorage_->fileExists(name.get())) return name;
    return nullptr;
}

// ---- computers ----

NResult QDServerStorage::load(NMutableArray* servers, NRef<NMutableSet>* changedGroups) {
    NRef<NMutableSet> changed = NMutableSet::setWithObject(kQDServerStorageAllServersUID);
    if (changedGroups) *changedGroups = changed;
    NRef<NError> error;
    NRef<NArray> names = fileStorage_ ? fileStorage_->contentsOfDirectory(NSTR("/"), &error) : nullptr;
    if (!names) {
        NResult status = error ? NResult(error->code()) : NResult(NResultFail);
        if (status == NResultOK) status = NResultFail;
        nlog(kQDServerStorageTag, this, kNLogLevelDebug, "Failed to read from storage %d", status.code());
        return status;
    }
    nlog(kQDServerStorageTag, this, kNLogLevelDebug, "number of files %d", (int)names->count());
    loadingIndex_ = NMutableDictionary::dictionary();
    loadingServers_ = servers;
    for (uint64_t i = 0; servers && i < servers->count(); ++i) {
        RFBServerSettings* element = ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(i));
        NRef<NString> uid = element ? element->serverUid() : nullptr;
        if (uid && !loadingIndex_->objectForKeyNoRetain(uid.get()))
            loadingIndex_->setObjectForKey(NNumber::numberWithLongLong((int64_t)i).get(), uid.get());
    }
    NFOREACH(NString, name, names) {
        if (!name) continue;
        NRef<NString> extension = name->pathExtension();
        if (!extension) continue;
        if (extension->isEqual(kQDServerStorageRDGatewayExtension))
            (void)loadRDGatewayItem(name.get());
        else if (extension->isEqual(kQDServerStorageSSHServerExtension))
            (void)loadSSHServerItem(name.get());
        else if (extension->isEqual(kQDServerStorageCredentialExtension))
            (void)loadCommonCredentialItem(name.get());
    }
    NRef<NMutableArray> computerFiles = NMutableArray::array();
    NFOREACH(NString, name, names) {
        if (!name) continue;
        NRef<NString> extension = name->pathExtension();
        if (!extension || !extension->isEqual(kQDServerStorageServerExtension)) continue;
        computerFiles->addObject(name.get());
        NRef<NMutableSet> groups;
        NRef<RFBServerSettings> settings;
        // A damaged file is skipped; the other items still load.
        if (!loadServerItem(servers, name.get(), &groups, &settings).failed() && groups)
            changed->unionSet(groups.get());
    }
    removeOrphanedDeviceParts(computerFiles.get());
    loadingIndex_ = nullptr;
    loadingServers_ = nullptr;
    return NResultOK;
}

// A save writes a computer's device part before its item file, so a writer killed between the two
// leaves a device part that no file and no computer will ever read. Such parts go; a device part is
// kept while an item file of its name, a computer of its uid or an item file whose name holds its
// uid (an older or a damaged file of the same computer) exists. Only names that are their own key in
// the device store are looked at: anything else is left as it is.
void QDServerStorage::removeOrphanedDeviceParts(NArray* computerFiles) {
    if (readOnly_ || !deviceSettingsStorage_ || !computerFiles || !loadingIndex_) return;
    NRef<NMutableSet> files = NMutableSet::set();
    NFOREACH(NString, name, computerFiles) {
        if (name) files->addObject(name.get());
    }
    NRef<NString> suffix = NString::stringWithFormat(NSTR(".%N"), kQDServerStorageServerExtension);
    NRef<NArray> parts = deviceSettingsStorage_->keys();
    NFOREACH(NString, part, parts) {
        // The cheap checks first: nearly every part has the item file of its name.
        if (!part || !part->hasSuffix(suffix.get()) || files->containsObject(part.get())) continue;
        NRef<NString> uid = qdserverfiles::uidOfFileName(part.get(), kQDServerStorageServerExtension);
        if (!uid || loadingIndex_->objectForKeyNoRetain(uid.get())) continue;
        NRef<NString> own = NFileStorage::escapedKey(part.get());
        if (!own || !own->isEqual(part.get())) continue;
        NRef<NString> escaped = qdserverfiles::escapedUid(uid.get());
        bool named = false;
        // Only parts that are no computer's reach this scan, so its cost is paid for leftovers alone.
        NFOREACH(NString, item, computerFiles) {
            if (item && escaped && item->rangeOfString(escaped.get()).location != NNotFound) {
                named = true;
                break;
            }
        }
        if (named) continue;
        nlog(kQDServerStorageTag, this, kNLogLevelInfo, "removing the device part %N, which no computer has",
             part.get());
        NResult removed = deviceSettingsStorage_->removeDataForKey(part.get());
        if (removed.failed())
            nlog(kQDServerStorageTag, this, kNLogLevelWarn, "failed to remove the device part %N (%d)",
                 part.get(), removed.code());
    }
}

NResult QDServerStorage::loadServerItem(NMutableArray* servers, NString* fileName,
                                        NRef<NMutableSet>* changedGroups, NRef<RFBServerSettings>* settings) {
    if (changedGroups) *changedGroups = nullptr;
    if (settings) *settings = nullptr;
    NRef<NString> extension = fileName ? fileName->pathExtension() : nullptr;
    if (!extension || !extension->isEqual(kQDServerStorageServerExtension)) return NResultFail;
    NRef<NData> deviceData = deviceSettingsStorage_ ? deviceSettingsStorage_->dataForKey(fileName) : nullptr;
    NRef<NData> data = itemData(fileName);
    NRef<RFBServerSettings> loaded;
    if (!settingsWithItemData(data.get(), deviceData.get(), &loaded) || !loaded) return NResultFail;
    NRef<NString> uid = loaded->serverUid();
    if (!uid || uid->length() == 0) {
        nlog(kQDServerStorageTag, this, kNLogLevelDebug, "computer without uid in %N, ignoring", fileName);
        return NResultFail;
    }
    fileNamesByUid_->setObjectForKey(fileName,
                                     qdserverStorageMapKey(uid.get(), kQDServerStorageServerExtension).get());
    bool changed = false;
    NRef<NMutableSet> groups = updateServerInList(servers, loaded.get(), &changed);
    // The array's element is what the file holds now; a copy of an earlier write would be stale.
    rememberStoredServer(uid.get(), nullptr);
    if (changedGroups) *changedGroups = groups;
    if (settings) *settings = loaded;
    return NResultOK;
}

bool QDServerStorage::settingsWithItemData(NData* itemData, NData* deviceData,
                                           NRef<RFBServerSettings>* settings) {
    if (settings) *settings = nullptr;
    if (!itemData) return false;
    NRef<NObject> parsed = NPropertyList::propertyListWithData(itemData);
    NDictionary* dictionary = ncast<NDictionary>(parsed.get());
    if (!dictionary) return false;
    // The device part is only read here (the settings copy what they keep), so the parsed dictionary
    // is used as it is.
    NRef<NDictionary> device;
    if (deviceSettingsStorage_ && deviceData) {
        NRef<NObject> parsedDevice = NPropertyList::propertyListWithData(deviceData);
        device = NRef<NDictionary>(ncast<NDictionary>(parsedDevice.get()));
    }
    // A private key that an older device part held goes into the keychain, not back into a file.
    NRef<NData> deviceKey = device ? device->dataForKey(kRFBKeySSHTunnelPrivateKeyPathContent) : nullptr;
    NRef<RFBServerSettings> result =
        RFBServerSettings::settingsWithDictionary(dictionary, device.get(), false);
    if (!result) return false;
    result->setKeychain(keychain_.get());
    if (migratesInlineGateways_) migrateInlineTunnels(result.get());
    if (deviceKey) moveDeviceKeyToKeychain(result.get(), deviceKey.get());
    if (settings) *settings = result;
    return true;
}

void QDServerStorage::migrateInlineTunnels(RFBServerSettings* settings) {
    if (settings->boolForKey(kRFBKeySSHUseTunnel)) {
        NRef<SSHServerSettings> tunnel = settings->inlineSSHServerSettings();
        if (tunnel) {
            // Equal inline tunnels of several computers become one item.
            NRef<NString> uid = tunnel->valuesDigest();
            tunnel->setUid(uid.get());
            NResult saved = NResultOK;
            if (!sshServerWithUid(uid.get(), false)) saved = saveSSHServer(tunnel.get());
            if (!saved.failed()) {
                settings->setSSHUseTunnel(false);
                (void)settings->setObjectForKey(uid.get(), kRFBKeySSHTunnelUID);  // always 0
            }
        }
    }
    RDPSettings* rdp = ncast<RDPSettings>(settings);
    if (rdp && rdp->boolForKey(kRDPKeyTsgEnabled)) {
        NRef<RDGServerSettings> gateway = rdp->inlineGatewaySettings(keychain_.get());
        if (gateway) {
            NRef<NString> uid = gateway->valuesDigest();
            gateway->setUid(uid.get());
            NResult saved = NResultOK;
            if (!rdGatewayWithUid(uid.get(), false)) saved = saveRDGateway(gateway.get());
            if (!saved.failed()) {
                (void)rdp->setObjectForKey(NNumber::numberWithBool(false).get(),
                                           kRDPKeyTsgEnabled);            // always 0
                (void)rdp->setObjectForKey(uid.get(), kRFBKeyRDPTsgUID);  // always 0
            }
        }
    }
}

void QDServerStorage::moveDeviceKeyToKeychain(RFBServerSettings* settings, NData* key) {
    NRef<NString> uid = settings->sshTunnelUID();
    NRef<SSHServerSettings> server = uid ? sshServerWithUid(uid.get(), false) : nullptr;
    if (server && server->usesPublicKeyAuth() && !server->sshTunnelPrivateKeyPathContent()) {
        nlog(kQDServerStorageTag, this, kNLogLevelDebug,
             "moving the SSH key of a computer into the keychain");
        server->setSSHTunnelPrivateKeyPathContent(key);
        if (!readOnly_) server->saveSecrets();
    }
    // Kept in memory for this session only; `writeServerFile` never writes it to the device part.
}

uint64_t QDServerStorage::indexOfServerWithUid(NArray* servers, NString* uid) {
    if (loadingIndex_ && servers == loadingServers_ && uid) {
        NNumber* known = ncast<NNumber>(loadingIndex_->objectForKeyNoRetain(uid));
        return known ? (uint64_t)known->longLongValue() : NNotFound;
    }
    if (!servers || !uid) return NNotFound;
    if (!serverIndexMatches(servers)) rebuildServerIndex(servers);
    NNumber* known = ncast<NNumber>(serverIndex_->objectForKeyNoRetain(uid));
    return known ? (uint64_t)known->longLongValue() : NNotFound;
}

bool QDServerStorage::serverIndexMatches(NArray* servers) const {
    if (!serverIndex_ || servers != indexedServers_.get()) return false;
    const uint64_t count = servers->count();
    if (count != indexedElements_.size()) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (servers->objectAtIndexNoRetain(i) != indexedElements_[static_cast<size_t>(i)].get()) return false;
    return true;
}

void QDServerStorage::rebuildServerIndex(NArray* servers) {
    indexedServers_ = NRef<NArray>(servers);
    serverIndex_ = NMutableDictionary::dictionary();
    indexedElements_.clear();
    const uint64_t count = servers ? servers->count() : 0;
    indexedElements_.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        NObject* object = servers->objectAtIndexNoRetain(i);
        indexedElements_.emplace_back(object);
        RFBServerSettings* element = ncast<RFBServerSettings>(object);
        NRef<NString> uid = element ? element->serverUid() : nullptr;
        if (uid && !serverIndex_->objectForKeyNoRetain(uid.get()))
            serverIndex_->setObjectForKey(NNumber::numberWithLongLong((int64_t)i).get(), uid.get());
    }
}

void QDServerStorage::noteServerAppended(NArray* servers, RFBServerSettings* settings, NString* uid) {
    // Only an index that stood for the array before the append follows it; any other is built again
    // at the next search.
    if (!serverIndex_ || servers != indexedServers_.get() || !servers ||
        servers->count() != indexedElements_.size() + 1 ||
        servers->objectAtIndexNoRetain(servers->count() - 1) != settings) {
        serverIndex_ = nullptr;
        return;
    }
    indexedElements_.emplace_back(settings);
    if (uid && !serverIndex_->objectForKeyNoRetain(uid))
        serverIndex_->setObjectForKey(NNumber::numberWithLongLong((int64_t)(servers->count() - 1)).get(),
                                      uid);
}

void QDServerStorage::noteServerReplaced(NArray* servers, uint64_t index, RFBServerSettings* settings) {
    if (!serverIndex_ || servers != indexedServers_.get() || !servers ||
        servers->count() != indexedElements_.size() || index >= servers->count() ||
        servers->objectAtIndexNoRetain(index) != settings) {
        serverIndex_ = nullptr;
        return;
    }
    indexedElements_[static_cast<size_t>(index)] = NRef<NObject>(settings);
}

void QDServerStorage::rememberStoredServer(NString* uid, RFBServerSettings* settings) {
    if (!uid) return;
    NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(settings);
    if (copy)
        storedServers_->setObjectForKey(copy.get(), uid);
    else
        storedServers_->removeObjectForKey(uid);
}

NRef<NMutableSet> QDServerStorage::updateServerInList(NMutableArray* servers, RFBServerSettings* settings,
                                                      bool* changed) {
    return mergeServerInList(servers, settings, false, changed);
}

NRef<NMutableSet> QDServerStorage::mergeServerInList(NMutableArray* servers, RFBServerSettings* settings,
                                                     bool againstStored, bool* changed) {
    NRef<NMutableSet> groups = NMutableSet::set();
    if (changed) *changed = true;
    if (!servers || !settings || settings->boolForKey(kQDServerStorageDoNotSaveKey)) {
        if (changed) *changed = false;
        return groups;
    }
    groups->addObject(kQDServerStorageAllServersUID);
    NRef<NString> uid = settings->serverUid();
    uint64_t index = indexOfServerWithUid(servers, uid.get());
    const bool loading = loadingIndex_ && servers == loadingServers_;
    if (index == NNotFound && !loading && serverIndexMatches(servers)) {
        // The very element whose uid was changed in place: the index knows it by its old uid.
        for (const NRef<NObject>& element : indexedElements_)
            if (element.get() == settings) {
                rebuildServerIndex(servers);
                index = indexOfServerWithUid(servers, uid.get());
                break;
            }
    }
    if (index == NNotFound) {
        if (loading && uid)
            loadingIndex_->setObjectForKey(NNumber::numberWithLongLong((int64_t)servers->count()).get(),
                                           uid.get());
        servers->addObject(settings);
        if (!loading) noteServerAppended(servers, settings, uid.get());
        groups->addObjectsFromArray(settings->categories().get());
        return groups;
    }
    NRef<NObject> oldObject = servers->objectAtIndex(index);
    RFBServerSettings* old = ncast<RFBServerSettings>(oldObject.get());
    // What the settings are compared with. The array's element may be the very object handed in,
    // changed in place by its user (a session saves the settings it works on), and an object always
    // equals itself: a save compares with the copy of this storage's last write of the computer, and
    // without one (the element as loaded) the same object counts as changed.
    RFBServerSettings* before = old;
    if (againstStored) {
        RFBServerSettings* written =
            uid ? ncast<RFBServerSettings>(storedServers_->objectForKeyNoRetain(uid.get())) : nullptr;
        if (written)
            before = written;
        else if (old == settings)
            before = nullptr;
    }
    if (before && (before == settings || before->isEqual(settings))) {
        nlog(kQDServerStorageTag, this, kNLogLevelDebug, "settings were not changed, not saving");
        if (changed) *changed = false;
        return groups;
    }
    if (!settings->privacyStoreThumbnail() && old) removeImagesForUid(old->serverUid().get());
    if (!before) before = old;
    NRef<NArray> oldGroups = before ? before->categories() : NArray::array();
    NRef<NArray> newGroups = settings->categories();
    if (!nisEqualObjects(oldGroups.get(), newGroups.get())) {
        groups->addObjectsFromArray(oldGroups.get());
        groups->addObjectsFromArray(newGroups.get());
    } else {
        groups->addObjectsFromArray(oldGroups.get());
    }
    servers->replaceObjectAtIndexWithObject(index, settings);
    if (!loading) noteServerReplaced(servers, index, settings);
    return groups;
}

NRef<NMutableSet> QDServerStorage::saveServer(NMutableArray* servers, RFBServerSettings* settings,
                                              NResult* status) {
    if (status) *status = NResultOK;
    if (!servers || !settings) {
        if (status) *status = NResultInvalidArguments;
        return nullptr;
    }
    NRef<NString> uid = settings->serverUid();
    nlog(kQDServerStorageTag, this, kNLogLevelDebug, "saveServer %N", uid.get());
    uint64_t index = indexOfServerWithUid(servers, uid.get());
    NRef<NObject> previous = index == NNotFound ? nullptr : servers->objectAtIndex(index);
    bool changed = false;
    NRef<NMutableSet> groups = mergeServerInList(servers, settings, true, &changed);
    if (!changed) {
        nlog(kQDServerStorageTag, this, kNLogLevelDebug, "data was not changed");
        return nullptr;
    }
    NResult written = writeServerFile(settings);
    if (written.failed()) {
        nlog(kQDServerStorageTag, this, kNLogLevelDebug, "failed to save server %N (%N)",
             settings->name().get(), uid.get());
        // The list goes back to what the file holds, so saving the same settings again writes again.
        uint64_t now = indexOfServerWithUid(servers, uid.get());
        if (now != NNotFound) {
            if (previous)
                servers->replaceObjectAtIndexWithObject(now, previous.get());
            else
                servers->removeObjectAtIndex(now);
        }
        if (status) *status = written;
        return nullptr;
    }
    return groups;
}

NResult QDServerStorage::writeServerFile(RFBServerSettings* settings) {
    NRef<NString> uid = settings ? settings->serverUid() : nullptr;
    NRef<NString> name = qdserverfiles::fileNameForUid(uid.get(), kQDServerStorageServerExtension);
    if (!name) {
        nlog(kQDServerStorageTag, this, kNLogLevelDebug, "a computer without uid is not saved");
        return NResultInvalidArguments;
    }
    NRef<NString> previous = fileNameForUid(uid.get(), kQDServerStorageServerExtension);
    if (previous) previous = previous->lastPathComponent();
    NResult status;
    if (RFBServerSettings::hasKnownConnectionType(settings)) {
        settings->clearUnstoredSecrets();
        // Everything is serialised before the first write: nothing is written or removed for settings
        // that cannot be.
        NRef<NMutableDictionary> device = settings->localSettingsDictionary();
        device->removeObjectForKey(kRFBKeySSHTunnelPrivateKeyPathContent);  // keys live in the keychain
        NRef<NData> deviceData = propertyListData(device.get());
        NRef<NData> sharedData = propertyListData(settings->sharedSettingsDictionary().get());
        if (!deviceData || !sharedData) {
            nlog(kQDServerStorageTag, this, kNLogLevelWarn, "settings of %N cannot be written", uid.get());
            reportWriteFailure(NResultInvalidArguments, name.get());
            return NResultInvalidArguments;
        }
        settings->saveSecrets();
        // The device part first: a computer whose item file arrives has its local part already.
        status = writeDeviceData(deviceData.get(), name.get());
        if (!status.failed()) status = writeItemData(sharedData.get(), name.get());
    } else {
        // A computer of a type no settings class knows: its dictionary, without any secret of any
        // protocol, in the item file only.
        NRef<NMutableDictionary> values = settings->storableDictionary();
        for (NString* type : {kQDConnectionTypeVNC, kQDConnectionTypeRDP, kQDConnectionTypeQDP}) {
            NRef<RFBServerSettings> known = RFBServerSettings::classForConnectionType(type);
            NRef<NArray> secretKeys = known ? known->secretKeys() : nullptr;
            NFOREACH(NString, key, secretKeys)
            if (key) values->removeObjectForKey(key.get());
        }
        values->removeObjectForKey(kRFBKeySSHTunnelPrivateKeyPathContent);
        NRef<NData> data = propertyListData(values.get());
        if (!data) {
            reportWriteFailure(NResultInvalidArguments, name.get());
            return NResultInvalidArguments;
        }
        status = writeItemData(data.get(), name.get());
    }
    if (status.failed()) return status;
    rememberStoredServer(uid.get(), settings);
    fileNamesByUid_->setObjectForKey(name.get(),
                                     qdserverStorageMapKey(uid.get(), kQDServerStorageServerExtension).get());
    removePreviousFile(previous.get(), name.get(), uid.get(), kRFBKeyServerUid);
    return status;
}

void QDServerStorage::removeServer(RFBServerSettings* settings, bool removeItemFile) {
    if (!settings) return;
    settings->removeSecrets();
    removeServerFiles(settings->serverUid().get(), removeItemFile);
}

void QDServerStorage::removeServerFiles(NString* uid, bool removeItemFile) {
    if (!uid || uid->length() == 0 || readOnly_) return;
    if (removeItemFile) rememberStoredServer(uid, nullptr);
    removeImagesForUid(uid);
    if (sshKeyStorage_ && sshKeyStorage_->modificationDateForKey(uid))
        (void)sshKeyStorage_->removeDataForKey(uid);  // a key file that stays is read again only by uid
    NRef<NString> name = qdserverfiles::fileNameForUid(uid, kQDServerStorageServerExtension);
    if (deviceSettingsStorage_) (void)deviceSettingsStorage_->removeDataForKey(name.get());  // 0 when absent
    if (!removeItemFile || !fileStorage_) return;
    NRef<NString> itemName = fileNameForUid(uid, kQDServerStorageServerExtension);
    if (!itemName) itemName = name;
    NResult removed = fileStorage_->removeItem(itemName.get());
    if (removed.failed())
        nlog(kQDServerStorageTag, this, kNLogLevelDebug, "failed to remove %N (%d)", itemName.get(),
             removed.code());
    fileNamesByUid_->removeObjectForKey(qdserverStorageMapKey(uid, kQDServerStorageServerExtension).get());
}

NRef<NString> QDServerStorage::thumbnailKeyForUid(NString* uid) {
    return NString::stringWithFormat(NSTR("thumb_%N.png"), uid);
}

void QDServerStorage::removeImagesForUid(NString* uid) {
    // The store escapes its keys itself, so a uid from a file cannot name a path outside the folder.
    if (!screenshotStorage_ || !uid || uid->length() == 0 || readOnly_) return;
    const NRef<NString> keys[] = {thumbnailKeyForUid(uid),
                                  NString::stringWithFormat(NSTR("screen_%N.png"), uid)};
    for (const NRef<NString>& key : keys)
        (void)screenshotStorage_->removeDataForKey(key.get());  // 0 when absent
}
