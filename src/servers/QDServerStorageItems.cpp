// The server storage's SSH servers, RD gateways and shared credentials, the connection history, the
// group list, the properties and the subsettings of cloud computers.
#include "foundation/core/NLog.h"
#include "foundation/core/NRange.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NPropertyList.h"
#include "servers/QDServerFileNames.h"
#include "servers/QDServerStorage.h"
#include "settings/QDConnectionTypes.h"

namespace {

constexpr char kQDServerStorageItemsTag[] = "QDServerStorage";

NRef<NString> qdserverItemsMapKey(NString* uid, NString* extension) {
    NRef<NMutableString> key = NMutableString::stringWithString(extension);
    key->appendUTF8String(":");
    key->appendString(uid);
    return key;
}

// Names ignoring case in the system's collation, ties by the exact comparison; no name first.
int64_t qdserverCompareCredentialNames(NObject* a, NObject* b, void*) {
    QDCommonCredential* first = ncast<QDCommonCredential>(a);
    QDCommonCredential* second = ncast<QDCommonCredential>(b);
    NRef<NString> firstName = first ? first->name() : nullptr;
    NRef<NString> secondName = second ? second->name() : nullptr;
    if (!firstName || !secondName) return firstName ? 1 : (secondName ? -1 : 0);
    int32_t folded = firstName->compareOptions(secondName.get(), kNStringCaseInsensitive);
    return folded != 0 ? folded : firstName->compare(secondName.get());
}

// The uid of a gateway item or credential.
NRef<NString> qdserverItemUid(NObject* item) {
    if (QDGatewaySettings* gateway = ncast<QDGatewaySettings>(item)) return gateway->uid();
    if (QDCommonCredential* credential = ncast<QDCommonCredential>(item)) return credential->uid();
    return nullptr;
}

uint64_t qdserverIndexOfItemWithUid(NArray* list, NString* uid) {
    for (uint64_t i = 0; list && uid && i < list->count(); ++i) {
        NRef<NString> itemUid = qdserverItemUid(list->objectAtIndexNoRetain(i));
        if (itemUid && itemUid->isEqual(uid)) return i;
    }
    return NNotFound;
}

// A stored group record from either form; null for anything else.
NRef<NDictionary> qdserverStoredGroupRecord(NObject* element) {
    NDictionary* record = ncast<NDictionary>(element);
    if (!record) return nullptr;
    if (ncast<NString>(record->objectForKeyNoRetain(kQDServerStorageGroupTypeKey)))
        return NRef<NDictionary>(record);
    NString* uid = ncast<NString>(record->objectForKeyNoRetain(kQDServerStorageOldGroupUIDKey));
    if (!uid) return nullptr;
    NRef<NMutableDictionary> converted = NMutableDictionary::dictionary();
    converted->setObjectForKey(kQDServerStorageGroupTypeStored, kQDServerStorageGroupTypeKey);
    converted->setObjectForKey(uid, kQDServerStorageGroupUIDKey);
    if (NString* name = ncast<NString>(record->objectForKeyNoRetain(kQDServerStorageOldGroupNameKey)))
        converted->setObjectForKey(name, kQDServerStorageGroupNameKey);
    return converted;
}

NRef<NArray> qdserverGroupRecords(NData* data) {
    if (!data) return nullptr;
    NRef<NObject> parsed = NPropertyList::propertyListWithData(data);
    NArray* array = ncast<NArray>(parsed.get());
    if (!array) return nullptr;
    NRef<NMutableArray> records = NMutableArray::array();
    for (uint64_t i = 0; i < array->count(); ++i)
        if (NRef<NDictionary> record = qdserverStoredGroupRecord(array->objectAtIndexNoRetain(i)))
            records->addObject(record.get());
    return records;
}

}  // namespace

// ---- SSH servers, RD gateways, shared credentials ----

NRef<SSHServerSettings> QDServerStorage::sshServerWithUid(NString* uid, bool copy) {
    uint64_t index = qdserverIndexOfItemWithUid(sshServers_.get(), uid);
    if (index == NNotFound) return nullptr;
    SSHServerSettings* item = ncast<SSHServerSettings>(sshServers_->objectAtIndexNoRetain(index));
    if (!copy) return NRef<SSHServerSettings>(item);
    NRef<NObject> copied = item->copy();
    return NRef<SSHServerSettings>(ncast<SSHServerSettings>(copied.get()));
}

NRef<RDGServerSettings> QDServerStorage::rdGatewayWithUid(NString* uid, bool copy) {
    uint64_t index = qdserverIndexOfItemWithUid(rdGateways_.get(), uid);
    if (index == NNotFound) return nullptr;
    RDGServerSettings* item = ncast<RDGServerSettings>(rdGateways_->objectAtIndexNoRetain(index));
    if (!copy) return NRef<RDGServerSettings>(item);
    NRef<NObject> copied = item->copy();
    return NRef<RDGServerSettings>(ncast<RDGServerSettings>(copied.get()));
}

NRef<QDCommonCredential> QDServerStorage::commonCredentialWithUid(NString* uid, bool copy) {
    if (!uid) return nullptr;
    uint64_t index = qdserverIndexOfItemWithUid(commonCredentials_.get(), uid);
    if (index == NNotFound) return nullptr;
    QDCommonCredential* item = ncast<QDCommonCredential>(commonCredentials_->objectAtIndexNoRetain(index));
    if (!copy) return NRef<QDCommonCredential>(item);
    NRef<NObject> copied = item->copy();
    return NRef<QDCommonCredential>(ncast<QDCommonCredential>(copied.get()));
}

void QDServerStorage::sortCredentials() {
    commonCredentials_->sortUsingFunction(&qdserverCompareCredentialNames);
}

NResult QDServerStorage::saveGatewayItem(QDGatewaySettings* item, NMutableArray* list, NString* extension) {
    NRef<NString> uid = item ? item->uid() : nullptr;
    NRef<NString> name = qdserverfiles::fileNameForUid(uid.get(), extension);
    if (!name) return NResultInvalidArguments;
    NRef<NData> data = propertyListData(item->publicDictionary().get());
    if (!data) {
        reportWriteFailure(NResultInvalidArguments, name.get());
        return NResultInvalidArguments;
    }
    NRef<NString> previous = fileNameForUid(uid.get(), extension);
    NResult status = writeItemData(data.get(), name.get());
    // The list changes only with the file: a failed write leaves both as they were.
    if (status.failed()) return status;
    uint64_t index = qdserverIndexOfItemWithUid(list, uid.get());
    if (index == NNotFound)
        list->addObject(item);
    else
        list->replaceObjectAtIndexWithObject(index, item);
    fileNamesByUid_->setObjectForKey(name.get(), qdserverItemsMapKey(uid.get(), extension).get());
    removePreviousFile(previous.get(), name.get(), uid.get(), item->uidKey());
    item->saveSecrets();
    return status;
}

NResult QDServerStorage::saveSSHServer(SSHServerSettings* item) {
    return saveGatewayItem(item, sshServers_.get(), kQDServerStorageSSHServerExtension);
}

NResult QDServerStorage::saveRDGateway(RDGServerSettings* item) {
    return saveGatewayItem(item, rdGateways_.get(), kQDServerStorageRDGatewayExtension);
}

NResult QDServerStorage::saveCommonCredential(QDCommonCredential* credential) {
    NRef<NString> uid = credential ? credential->uid() : nullptr;
    NRef<NString> name = qdserverfiles::fileNameForUid(uid.get(), kQDServerStorageCredentialExtension);
    if (!name) return NResultInvalidArguments;
    NRef<NData> data = propertyListData(credential->publicDictionary().get());
    if (!data) {
        reportWriteFailure(NResultInvalidArguments, name.get());
        return NResultInvalidArguments;
    }
    NRef<NString> previous = fileNameForUid(uid.get(), kQDServerStorageCredentialExtension);
    NResult status = writeItemData(data.get(), name.get());
    if (status.failed()) return status;
    uint64_t index = qdserverIndexOfItemWithUid(commonCredentials_.get(), uid.get());
    if (index == NNotFound)
        commonCredentials_->addObject(credential);
    else
        commonCredentials_->replaceObjectAtIndexWithObject(index, credential);
    sortCredentials();
    fileNamesByUid_->setObjectForKey(
        name.get(), qdserverItemsMapKey(uid.get(), kQDServerStorageCredentialExtension).get());
    removePreviousFile(previous.get(), name.get(), uid.get(), kQDCredentialKeyUid);
    credential->saveSecrets();
    return status;
}

NResult QDServerStorage::removeGatewayItem(NString* uid, NMutableArray* list, NString* extension,
                                           bool* removed) {
    if (removed) *removed = false;
    if (readOnly_) return NResultFail;
    uint64_t index = qdserverIndexOfItemWithUid(list, uid);
    if (index != NNotFound) {
        NRef<NObject> item = list->objectAtIndex(index);
        if (QDGatewaySettings* gateway = ncast<QDGatewaySettings>(item.get())) gateway->removeSecrets();
        if (QDCommonCredential* credential = ncast<QDCommonCredential>(item.get()))
            credential->removeSecrets();
        list->removeObjectAtIndex(index);
    }
    if (NRef<NString> name = fileNameForUid(uid, extension)) {
        if (fileStorage_)
            (void)fileStorage_->removeItem(name.get());  // a file that stays is read as an item again
        fileNamesByUid_->removeObjectForKey(qdserverItemsMapKey(uid, extension).get());
    }
    if (index == NNotFound) return NResultNotFound;
    if (removed) *removed = true;
    return NResultOK;
}

NResult QDServerStorage::removeSSHServer(NString* uid, bool* removed) {
    NResult status = removeGatewayItem(uid, sshServers_.get(), kQDServerStorageSSHServerExtension, removed);
    if (sshKeyStorage_ && uid && !readOnly_)
        (void)sshKeyStorage_->removeDataForKey(uid);  // 0 when there is none
    return status;
}

NResult QDServerStorage::removeRDGateway(NString* uid, bool* removed) {
    return removeGatewayItem(uid, rdGateways_.get(), kQDServerStorageRDGatewayExtension, removed);
}

NResult QDServerStorage::removeCommonCredential(NString* uid, bool* removed) {
    return removeGatewayItem(uid, commonCredentials_.get(), kQDServerStorageCredentialExtension, removed);
}

bool QDServerStorage::forgetSharedItem(NString* uid, NString* extension) {
    NMutableArray* list = nullptr;
    if (extension && extension->isEqual(kQDServerStorageSSHServerExtension))
        list = sshServers_.get();
    else if (extension && extension->isEqual(kQDServerStorageRDGatewayExtension))
        list = rdGateways_.get();
    else if (extension && extension->isEqual(kQDServerStorageCredentialExtension))
        list = commonCredentials_.get();
    if (!list || !uid) return false;
    fileNamesByUid_->removeObjectForKey(qdserverItemsMapKey(uid, extension).get());
    uint64_t index = qdserverIndexOfItemWithUid(list, uid);
    if (index == NNotFound) return false;
    list->removeObjectAtIndex(index);
    return true;
}

NString* QDServerStorage::keychainPrefixOfSharedItem(NString* extension) {
    if (extension && extension->isEqual(kQDServerStorageSSHServerExtension)) return kSSHKeychainLabelPrefix;
    if (extension && extension->isEqual(kQDServerStorageRDGatewayExtension)) return kRDGKeychainLabelPrefix;
    if (extension && extension->isEqual(kQDServerStorageCredentialExtension))
        return kQDCredentialKeychainLabelPrefix;
    return nullptr;
}

bool QDServerStorage::loadSSHServerItem(NString* name) {
    NRef<NDictionary> dictionary = itemDictionary(name);
    if (!dictionary) {
        nlog(kQDServerStorageItemsTag, this, kNLogLevelDebug, "Failed to load ssh server at %N", name);
        return false;
    }
    NString* uid = ncast<NString>(dictionary->objectForKeyNoRetain(kRFBKeySSHTunnelUID));
    if (!uid || uid->length() == 0) {
        nlog(kQDServerStorageItemsTag, this, kNLogLevelDebug, "invalid uid, ignoring");
        return false;
    }
    NRef<SSHServerSettings> item = SSHServerSettings::itemWithDictionary(dictionary.get(), keychain_.get());
    if (!item) return false;
    fileNamesByUid_->setObjectForKey(name,
                                     qdserverItemsMapKey(uid, kQDServerStorageSSHServerExtension).get());
    if (item->usesPublicKeyAuth() && sshKeyStorage_) {
        if (NRef<NData> key = sshKeyStorage_->dataForKey(uid)) {
            nlog(kQDServerStorageItemsTag, this, kNLogLevelDebug, "Importing SSH key for old SSH server");
            item->setSSHTunnelPrivateKeyPathContent(key.get());
            if (!readOnly_) {
                item->saveSecrets();
                // The old file goes only once the keychain holds the key.
                NRef<NData> stored =
                    keychain_ ? keychain_->dataForService(item->keychainLabel().get()) : nullptr;
                // A file that stays is imported again next time.
                if (stored)
                    (void)sshKeyStorage_->removeDataForKey(uid);
                else
                    nlog(kQDServerStorageItemsTag, this, kNLogLevelWarn,
                         "keeping the old SSH key file: keychain write failed");
            }
        }
    }
    uint64_t index = qdserverIndexOfItemWithUid(sshServers_.get(), uid);
    if (index == NNotFound)
        sshServers_->addObject(item.get());
    else
        sshServers_->replaceObjectAtIndexWithObject(index, item.get());
    return true;
}

bool QDServerStorage::loadRDGatewayItem(NString* name) {
    NRef<NDictionary> dictionary = itemDictionary(name);
    NString* uid = dictionary ? ncast<NString>(dictionary->objectForKeyNoRetain(kRFBKeyRDPTsgUID)) : nullptr;
    if (!uid || uid->length() == 0) return false;
    NRef<RDGServerSettings> item = RDGServerSettings::itemWithDictionary(dictionary.get(), keychain_.get());
    if (!item) return false;
    fileNamesByUid_->setObjectForKey(name,
                                     qdserverItemsMapKey(uid, kQDServerStorageRDGatewayExtension).get());
    uint64_t index = qdserverIndexOfItemWithUid(rdGateways_.get(), uid);
    if (index == NNotFound)
        rdGateways_->addObject(item.get());
    else
        rdGateways_->replaceObjectAtIndexWithObject(index, item.get());
    return true;
}

bool QDServerStorage::loadCommonCredentialItem(NString* name) {
    NRef<NDictionary> dictionary = itemDictionary(name);
    NString* uid =
        dictionary ? ncast<NString>(dictionary->objectForKeyNoRetain(kQDCredentialKeyUid)) : nullptr;
    if (!uid || uid->length() == 0) return false;
    NRef<QDCommonCredential> item =
        QDCommonCredential::credentialWithDictionary(dictionary.get(), keychain_.get());
    if (!item) return false;
    fileNamesByUid_->setObjectForKey(name,
                                     qdserverItemsMapKey(uid, kQDServerStorageCredentialExtension).get());
    uint64_t index = qdserverIndexOfItemWithUid(commonCredentials_.get(), uid);
    if (index == NNotFound)
        commonCredentials_->addObject(item.get());
    else
        commonCredentials_->replaceObjectAtIndexWithObject(index, item.get());
    sortCredentials();
    return true;
}

// ---- history ----

NResult QDServerStorage::addHistoryEntry(NString* entry) {
    if (!entry) return NResultInvalidArguments;
    NRef<NMutableArray> before = history_->mutableArrayCopy();
    history_->removeObject(entry);
    history_->insertObjectAtIndex(entry, 0);
    while (history_->count() > kQDServerStorageHistoryLimit) history_->removeLastObject();
    NResult status = writeHistory();
    if (status.failed()) history_ = before;  // memory keeps what the file holds
    return status;
}

NResult QDServerStorage::clearHistory() {
    NRef<NMutableArray> before = history_->mutableArrayCopy();
    history_->removeAllObjects();
    NResult status = writeHistory();
    if (status.failed()) history_ = before;
    return status;
}

NResult QDServerStorage::writeHistory() {
    NRef<NData> data = propertyListData(history_.get());
    NRef<NFileManager> manager = NFileManager::defaultManager();
    NResult status = NResultInvalidArguments;
    if (readOnly_)
        status = NResultFail;
    else if (data && manager && historyPath_)
        status = manager->writeDataToPath(data.get(), historyPath_.get(), nullptr, 0600);
    if (status.failed()) {
        nlog(kQDServerStorageItemsTag, this, kNLogLevelWarn, "failed to write connection history");
        writeDidFail_.perform(NRef<QDServerStorage>(this), status.code(),
                              NRef<NString>(kQDServerStorageHistoryFile));
        return status;
    }
    restrictToOwner(historyPath_.get());
    return status;
}

// ---- groups and properties ----

NResult QDServerStorage::writeCategories(NArray* groups) {
    if (!deviceSettingsStorage_) return NResultFail;
    // Whatever form the records came in, the file holds the stored form.
    NRef<NMutableArray> records = NMutableArray::array();
    for (uint64_t i = 0; groups && i < groups->count(); ++i)
        if (NRef<NDictionary> record = qdserverStoredGroupRecord(groups->objectAtIndexNoRetain(i)))
            records->addObject(record.get());
    NRef<NData> data = propertyListData(records.get());
    if (!data) {
        reportWriteFailure(NResultInvalidArguments, kQDServerStorageCategoriesFile);
        return NResultInvalidArguments;
    }
    return writeDeviceData(data.get(), kQDServerStorageCategoriesFile);
}

NRef<NArray> QDServerStorage::loadCategories() {
    NRef<NData> current =
        deviceSettingsStorage_ ? deviceSettingsStorage_->dataForKey(kQDServerStorageCategoriesFile) : nullptr;
    if (NRef<NArray> records = qdserverGroupRecords(current.get())) return records;
    nlog(kQDServerStorageItemsTag, this, kNLogLevelDebug, "Don't have the new categories, using old file");
    NRef<NData> old = itemData(kQDServerStorageOldCategoriesFile);
    return qdserverGroupRecords(old.get());
}

NRef<NDictionary> QDServerStorage::readProperties() {
    NRef<NData> data =
        deviceSettingsStorage_ ? deviceSettingsStorage_->dataForKey(kQDServerStoragePropertiesFile) : nullptr;
    NRef<NObject> parsed = data ? NPropertyList::propertyListWithData(data.get()) : nullptr;
    if (NDictionary* dictionary = ncast<NDictionary>(parsed.get())) return NRef<NDictionary>(dictionary);
    return NDictionary::dictionary();
}

NResult QDServerStorage::writeProperties(NDictionary* properties) {
    NRef<NData> data = propertyListData(properties);
    if (!data) return NResultFail;
    return writeDeviceData(data.get(), kQDServerStoragePropertiesFile);
}

NRef<NNumber> QDServerStorage::lastGroupUpdate() {
    NRef<NDictionary> properties = readProperties();
    NNumber* value = ncast<NNumber>(properties->objectForKeyNoRetain(kQDServerStorageLastGroupUpdateKey));
    return NRef<NNumber>(value);
}

NResult QDServerStorage::setLastGroupUpdate(int64_t value) {
    NRef<NMutableDictionary> properties = readProperties()->mutableDictionaryCopy();
    NRef<NNumber> number = value >= INT32_MIN && value <= INT32_MAX ? NNumber::numberWithInt((int32_t)value)
                                                                    : NNumber::numberWithLongLong(value);
    properties->setObjectForKey(number.get(), kQDServerStorageLastGroupUpdateKey);
    return writeProperties(properties.get());
}

// ---- subsettings ----

NRef<NString> QDServerStorage::connectionTypeTitle(QDServerInfoConnection* connection) {
    NRef<NString> type = connection ? connection->connectionType() : nullptr;
    if (!type) return nullptr;
    if (type->isEqual(kQDConnectionTypeVNC)) return NRef<NString>(NSTR("VNC"));
    if (type->isEqual(kQDConnectionTypeRDP)) return NRef<NString>(NSTR("RDP"));
    if (type->isEqual(kQDConnectionTypeSSH)) return NRef<NString>(NSTR("SSH"));
    if (type->isEqual(kQDConnectionTypeQDP)) return NRef<NString>(NSTR("TARN"));
    return nullptr;
}

NRef<NString> QDServerStorage::subsettingKeyForConnection(NString* machineUID,
                                                          QDServerInfoConnection* connection) {
    NRef<NString> title = connectionTypeTitle(connection);
    if (!machineUID || !title) return nullptr;
    NRef<NMutableString> key = NMutableString::stringWithString(machineUID);
    key->appendUTF8String(" ");
    key->appendString(title.get());
    NRef<NString> type = connection->connectionType();
    int64_t port = connection->port();
    if ((type->isEqual(kQDConnectionTypeVNC) && port != 5900) ||
        (type->isEqual(kQDConnectionTypeRDP) && port != 3389)) {
        NRef<NString> text = NString::stringWithFormat(NSTR(" %lld"), (long long)port);
        key->appendString(text.get());
    }
    return key;
}

NRef<NString> QDServerStorage::subsettingFileName(NString* machineUID, QDServerInfoConnection* connection) {
    NRef<NString> key = subsettingKeyForConnection(machineUID, connection);
    return qdserverfiles::fileNameForUid(key.get(), kQDServerStorageSubsettingExtension);
}

bool QDServerStorage::readSubsettingData(NString* machineUID, QDServerInfoConnection* connection,
                                         NRef<NData>* itemDataOut, NRef<NData>* deviceDataOut) {
    if (itemDataOut) *itemDataOut = nullptr;
    if (deviceDataOut) *deviceDataOut = nullptr;
    NRef<NString> name = subsettingFileName(machineUID, connection);
    NRef<NData> data = itemData(name.get());
    if (!data) return false;
    if (itemDataOut) *itemDataOut = data;
    if (deviceDataOut && deviceSettingsStorage_)
        *deviceDataOut = deviceSettingsStorage_->dataForKey(name.get());
    return true;
}

NRef<RFBServerSettings> QDServerStorage::loadSubsetting(NString* machineUID,
                                                        QDServerInfoConnection* connection) {
    NRef<NData> data;
    NRef<NData> deviceData;
    if (!readSubsettingData(machineUID, connection, &data, &deviceData)) return nullptr;
    return subsettingWithData(data.get(), deviceData.get(), machineUID, connection);
}

NRef<RFBServerSettings> QDServerStorage::subsettingWithData(NData* data, NData* deviceData,
                                                            NString* machineUID,
                                                            QDServerInfoConnection* connection) {
    if (!data) return nullptr;
    NRef<NObject> parsed = NPropertyList::propertyListWithData(data);
    NDictionary* dictionary = ncast<NDictionary>(parsed.get());
    if (!dictionary) return nullptr;
    NRef<NObject> parsedDevice = deviceData ? NPropertyList::propertyListWithData(deviceData) : nullptr;
    NRef<RFBServerSettings> settings =
        RFBServerSettings::settingsWithDictionary(dictionary, ncast<NDictionary>(parsedDevice.get()), false);
    if (!settings) return nullptr;
    settings->setKeychain(keychain_.get());
    (void)settings->setObjectForKey(NNumber::numberWithBool(true).get(),
                                    kQDServerStorageIsSubsettingKey);  // always 0
    settings->setServerUid(subsettingKeyForConnection(machineUID, connection).get());
    return settings;
}

bool QDServerStorage::hasLocalSubsetting(NString* machineUID, QDServerInfoConnection* connection) {
    NRef<NString> name = subsettingFileName(machineUID, connection);
    return name && deviceSettingsStorage_ &&
           deviceSettingsStorage_->existingPathForKey(name.get()) != nullptr;
}

bool QDServerStorage::hasLocalSubsettings() {
    NRef<NArray> keys = deviceSettingsStorage_ ? deviceSettingsStorage_->keys() : nullptr;
    NFOREACH(NString, key, keys) {
        NRef<NString> extension = key ? key->pathExtension() : nullptr;
        if (extension && extension->isEqual(kQDServerStorageSubsettingExtension)) return true;
    }
    return false;
}
