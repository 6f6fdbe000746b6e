// The server storage: the folder behind the server list. One working folder per signed-in cloud
// account (root/<cloud user id>) or the root itself without one, holding
// - the items folder ("servers"), handled by a cloud file storage (type 0 local only, type 3 through the
//   cloud account): one property-list file per computer (".qdserver"), SSH server (".sshserver"), RD
//   gateway (".rdgateway"), shared credential (".commoncred") and cloud-computer subsetting
//   (".qdsubsettings"), named after the item's uid (QDServerFileNames.h); older folders may also hold
//   "__categories__.plist";
// - three local stores (NFileStorage.h): "deviceSettings" (the device-only part of computers and
//   subsettings, "categories.plist", "properties.plist"), "screenshots" ("thumb_<uid>.png",
//   "screen_<uid>.png") and "sshKeys" (private keys of older folders, moved into the keychain once);
// - "history.plist": the connection history, newest first, at most ten entries.
// docs/servers.md describes the files and the rules for older folders.
//
// Files are written whole through a temporary file and a rename, and created 0600; a file of an older
// version with wider permissions is narrowed when the storage rewrites it. Secrets never go into a
// file: settings objects keep them in the keychain (a cloud keychain over the shared one). When a file
// cannot be written, the caller gets the status, the six-th event list (`writeDidFail`) hears of it,
// the file on disk keeps its old content, and the in-memory lists go back to what the file holds, so
// the next save writes again. A damaged or hostile file is skipped like a missing one and never
// deleted or rewritten by loading. What a save killed halfway leaves goes at the next opening:
// temporary files of dead writers, and (after a load) a device part whose item file was never written.
//
// Threads: none of its own. Created, opened and used on the GUI thread; the cloud file storage it
// makes runs on the main run loop and raises its events there, which the storage forwards at once, in
// list order. Log tag "QDServerStorage".
#pragma once

#include <cstdint>
#include <vector>

#include "cloud/NCloudFileStorage.h"
#include "cloud/NKeychainCloud.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NSet.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/io/NFileStorage.h"
#include "foundation/thread/NSelectorList.h"
#include "security/NKeychain.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDServerInfo.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/SSHServerSettings.h"

// File extensions and names of the storage.
#define kQDServerStorageServerExtension NSTR("qdserver")
#define kQDServerStorageSSHServerExtension NSTR("sshserver")
#define kQDServerStorageRDGatewayExtension NSTR("rdgateway")
#define kQDServerStorageCredentialExtension NSTR("commoncred")
#define kQDServerStorageSubsettingExtension NSTR("qdsubsettings")
#define kQDServerStorageCategoriesFile NSTR("categories.plist")
#define kQDServerStorageOldCategoriesFile NSTR("__categories__.plist")
#define kQDServerStoragePropertiesFile NSTR("properties.plist")
#define kQDServerStorageHistoryFile NSTR("history.plist")
#define kQDServerStorageLastGroupUpdateKey NSTR("lastGroupUpdate")
// The pseudo-group of all computers.
#define kQDServerStorageAllServersUID NSTR("__allServers__")
// Settings keys the storage reads.
#define kQDServerStorageDoNotSaveKey NSTR("settings.doNotSaveSettings")
#define kQDServerStorageIsSubsettingKey NSTR("settings.isSubsetting")
// The keychain service of the cloud keychain password.
#define kQDServerStorageCloudKeychainService NSTR("Quendal Cloud Keychain")
// Folder names of the storage (QDServerStorageNames::defaultNames gives them).
#define kQDServerStorageServersFolder NSTR("servers")
// Group records: the stored form (the group scanner's settings) and the older form.
#define kQDServerStorageGroupTypeKey NSTR("kNetScannerType")
#define kQDServerStorageGroupTypeStored NSTR("kNetScannerTypeStored")
#define kQDServerStorageGroupUIDKey NSTR("kNetScannerStoredCategoryUID")
#define kQDServerStorageGroupNameKey NSTR("kNetScannerStoredCategoryName")
#define kQDServerStorageOldGroupUIDKey NSTR("uid")
#define kQDServerStorageOldGroupNameKey NSTR("name")

// The most entries the connection history keeps.
constexpr uint64_t kQDServerStorageHistoryLimit = 10;
// Sync methods of `enableCloudSync`.
constexpr int32_t kQDServerStorageSyncLocal = 0;
constexpr int32_t kQDServerStorageSyncCloud = 3;

class QDServerStorage : public NObject {
    N_OBJECT(QDServerStorage)
public:
    using ItemListeners = NSelectorList<NRef<QDServerStorage>, NRef<NString>>;
    using KeychainListeners = NSelectorList<NRef<QDServerStorage>, NRef<NArray>>;
    using SyncStateListeners = NSelectorList<NRef<QDServerStorage>, int32_t>;
    using FailureListeners = NSelectorList<NRef<QDServerStorage>, int32_t, NRef<NString>>;

    QDServerStorage();
    void* cast(const char* token) override;

    // ---- opening ----
    // Opens the working folder under the root (root/<cloud user id> with an account), its three local
    // stores and the history; the items folder waits for `enableCloudSync`. The keychain is wrapped in
    // a cloud keychain that every settings object of this storage uses.
    void initWithFolder(NString* rootFolder, QDServerStorageNames* names, NKeychain* keychain,
                        NArray* initialHistory);
    // Replaces the items folder's file storage by one of the method's type (3: through the cloud
    // account, anything else: the local folder only) and switches synchronisation and the cloud keychain.
    void enableCloudSync(int32_t method, bool hasCloudTokens);
    // The same with a file storage the caller made (its type is the caller's choice).
    void enableCloudSyncWithStorage(NCloudFileStorage* storage, int32_t method, bool hasCloudTokens);
    void stopSync();

    // ---- computers (the array is the server list's) ----
    // Reads every item of the items folder: gateway items and credentials first, then computers.
    // The status (a listing error's code) and the uids of the groups whose content changed.
    NResult load(NMutableArray* servers, NRef<NMutableSet>* changedGroups);
    // Reads one computer file and merges it into the array; -1 for another extension or a damaged file.
    NResult loadServerItem(NMutableArray* servers, NString* fileName, NRef<NMutableSet>* changedGroups,
                           NRef<RFBServerSettings>* settings);
    // The settings of a computer file (item data and the device part or null), migrating an inline SSH
    // tunnel or RD gateway into an item of its own; false when the item data is no dictionary.
    bool settingsWithItemData(NData* itemData, NData* deviceData, NRef<RFBServerSettings>* settings);
    // Merges a computer into the array without writing; the changed groups, and whether it changed.
    NRef<NMutableSet> updateServerInList(NMutableArray* servers, RFBServerSettings* settings, bool* changed);
    // Merges and writes one computer: the changed groups, or null when nothing changed or the write
    // failed (the array then holds what it held before, and the status says why). "Changed" is
    // judged against what this storage last wrote for the computer, not against the array's element:
    // a caller may hand in the very object the array holds after changing it (that object, as
    // loaded and never written since, counts as changed).
    NRef<NMutableSet> saveServer(NMutableArray* servers, RFBServerSettings* settings,
                                 NResult* status = nullptr);
    NRef<NMutableSet> storeServer(NMutableArray* servers, RFBServerSettings* settings,
                                  NResult* status = nullptr) {
        return saveServer(servers, settings, status);
    }
    // Writes a computer's secrets, device part and item file; the item file's status.
    NResult writeServerFile(RFBServerSettings* settings);
    void removeServer(RFBServerSettings* settings, bool removeItemFile);
    void removeServerFiles(NString* uid, bool removeItemFile);
    void removeImagesForUid(NString* uid);
    // The name of the uid's file in the items folder with the extension: the name it was loaded from or
    // written to, else the name it would have when that file exists; null otherwise.
    NRef<NString> fileNameForUid(NString* uid, NString* extension = kQDServerStorageServerExtension);

    // ---- SSH servers, RD gateways, shared credentials ----
    NRef<NMutableArray> sshServers() const { return sshServers_; }
    NRef<NMutableArray> rdGateways() const { return rdGateways_; }
    NRef<NMutableArray> commonCredentials() const { return commonCredentials_; }
    NRef<SSHServerSettings> sshServerWithUid(NString* uid, bool copy);
    NRef<RDGServerSettings> rdGatewayWithUid(NString* uid, bool copy);
    NRef<QDCommonCredential> commonCredentialWithUid(NString* uid, bool copy);
    // Reads one item file into its list; true when it was loaded.
    bool loadSSHServerItem(NString* name);
    bool loadRDGatewayItem(NString* name);
    bool loadCommonCredentialItem(NString* name);
    // Writes the item's file, then its secrets; on failure the list is as before.
    NResult saveSSHServer(SSHServerSettings* item);
    NResult saveRDGateway(RDGServerSettings* item);
    NResult saveCommonCredential(QDCommonCredential* credential);
    // 0 with `removed` set, or NResultNotFound when no item has the uid (a file of the uid still goes).
    NResult removeSSHServer(NString* uid, bool* removed = nullptr);
    NResult removeRDGateway(NString* uid, bool* removed = nullptr);
    NResult removeCommonCredential(NString* uid, bool* removed = nullptr);
    // Takes the SSH server, RD gateway or shared credential (by its file extension) out of its list
    // and forgets its file name, leaving its secrets and every file alone (another device removed
    // it; what this device keeps of it waits for the server list's orphan sweep). True when the list
    // held it.
    bool forgetSharedItem(NString* uid, NString* extension);
    // The keychain service prefix of the shared items of the extension, or null.
    static NString* keychainPrefixOfSharedItem(NString* extension);

    // ---- history, groups, properties ----
    NRef<NMutableArray> history() const { return history_; }
    NRef<NString> historyPath() const { return historyPath_; }
    // Moves the entry to the front and trims the history to its limit; the write's status.
    NResult addHistoryEntry(NString* entry);
    NResult clearHistory();
    NResult writeHistory();
    // Writes the group records in their stored form; the write's status.
    NResult writeCategories(NArray* groups);
    // The group records in their stored form: "categories.plist", else the older "__categories__.plist";
    // null when neither is an array.
    NRef<NArray> loadCategories();
    NRef<NDictionary> readProperties();
    NResult writeProperties(NDictionary* properties);
    NRef<NNumber> lastGroupUpdate();
    NResult setLastGroupUpdate(int64_t value);

    // ---- subsettings of cloud computers ----
    // Whole-file writes into the items folder and the device store (owner-only; a failure reaches
    // `writeDidFail`): how the server list writes a subsetting's two parts.
    NResult writeItemData(NData* data, NString* name);
    NResult writeDeviceData(NData* data, NString* name);
    static NRef<NString> connectionTypeTitle(QDServerInfoConnection* connection);
    static NRef<NString> subsettingKeyForConnection(NString* machineUID, QDServerInfoConnection* connection);
    // The subsetting's file name (escaped key + ".qdsubsettings"), or null.
    static NRef<NString> subsettingFileName(NString* machineUID, QDServerInfoConnection* connection);
    bool readSubsettingData(NString* machineUID, QDServerInfoConnection* connection, NRef<NData>* itemData,
                            NRef<NData>* deviceData);
    NRef<RFBServerSettings> loadSubsetting(NString* machineUID, QDServerInfoConnection* connection);
    // The subsetting the item data (and the device data, when given) describe, as `loadSubsetting`
    // builds it; null when the item data is no dictionary.
    NRef<RFBServerSettings> subsettingWithData(NData* itemData, NData* deviceData, NString* machineUID,
                                               QDServerInfoConnection* connection);
    bool hasLocalSubsetting(NString* machineUID, QDServerInfoConnection* connection);
    bool hasLocalSubsettings();

    // ---- members ----
    NRef<NString> itemsFolderPath() const { return itemsFolderPath_; }
    NRef<NCloudFileStorage> fileStorage() const { return fileStorage_; }
    NRef<NFileStorage> screenshotStorage() const { return screenshotStorage_; }
    // The key of a computer's thumbnail in the screenshots store ("thumb_<uid>.png").
    static NRef<NString> thumbnailKeyForUid(NString* uid);
    NRef<NFileStorage> sshKeyStorage() const { return sshKeyStorage_; }
    NRef<NFileStorage> deviceSettingsStorage() const { return deviceSettingsStorage_; }
    NRef<NKeychainCloud> keychain() const { return keychain_; }
    NRef<QDServerStorageNames> storageNames() const { return storageNames_; }
    bool migratesInlineGateways() const { return migratesInlineGateways_; }
    void setMigratesInlineGateways(bool flag) { migratesInlineGateways_ = flag; }
    // A storage only read (the source of an import): set before `initWithFolder`. Loading moves no
    // key into the keychain (keys found in older files stay in memory), migrates nothing, attaches
    // its keychain to no file storage, and every write or removal of a file is refused.
    void setReadOnly(bool flag) {
        readOnly_ = flag;
        if (flag) migratesInlineGateways_ = false;
    }
    bool isReadOnly() const { return readOnly_; }

    // ---- events (storage first) ----
    ItemListeners& itemDidChange() { return itemDidChange_; }
    ItemListeners& itemDidRemove() { return itemDidRemove_; }
    KeychainListeners& keychainDidChange() { return keychainDidChange_; }
    SyncStateListeners& syncStateDidChange() { return syncStateDidChange_; }
    FailureListeners& cloudDidFail() { return cloudDidFail_; }
    // A file could not be written (status, file name): the server list's storage-error observers.
    FailureListeners& writeDidFail() { return writeDidFail_; }
    // Takes every record of the target out of the six lists.
    void removeListenersForTarget(MObject* target);

    // Property-list data of a value: binary, with number keys of dictionaries written as their decimal
    // text (property lists allow only string keys); null when the value cannot be written.
    static NRef<NData> propertyListData(MObject* value);

protected:
    ~QDServerStorage() override;

private:
    void detachFileStorage();
    NRef<NString> cloudKeychainPassword();
    // Forwarders of the file storage's and the cloud keychain's events.
    void fileStorageDidFail(NRef<NCloudFileStorage> storage, int32_t code, NRef<NString> message);
    void fileStorageDidChangeItem(NRef<NCloudFileStorage> storage, NRef<NString> path);
    void fileStorageDidRemoveItem(NRef<NCloudFileStorage> storage, NRef<NString> path);
    void fileStorageDidChangeState(NRef<NCloudFileStorage> storage);
    void keychainItemsDidChange(NRef<NKeychainCloud> keychain, NRef<NArray> items);

    NRef<NData> itemData(NString* name);
    // Writes an item file and narrows a new or older file to the owner; raises `writeDidFail` on failure.
    void reportWriteFailure(NResult status, NString* name);
    void restrictToOwner(NString* path);
    // Removes the older file of an item once the new one is written: only a file with the same
    // extension whose content still names the uid under the uid key.
    void removePreviousFile(NString* previous, NString* current, NString* uid, NString* uidKey);

    NRef<NDictionary> itemDictionary(NString* name);
    // Puts a private key that older folders kept in a file or a device part into the SSH server's
    // keychain item.
    void moveDeviceKeyToKeychain(RFBServerSettings* settings, NData* key);
    void migrateInlineTunnels(RFBServerSettings* settings);
    // The first computer settings element of the array with the uid, or NNotFound. By the uid index
    // of the array last searched while the array holds the same elements (`serverIndex_`); else the
    // index is built again from the array first.
    uint64_t indexOfServerWithUid(NArray* servers, NString* uid);
    // The array holds the elements the uid index was built from (compared by address, in order).
    bool serverIndexMatches(NArray* servers) const;
    void rebuildServerIndex(NArray* servers);
    // The index follows an element the storage itself appended to the indexed array, or put at an
    // index in place of an element with the same uid.
    void noteServerAppended(NArray* servers, RFBServerSettings* settings, NString* uid);
    void noteServerReplaced(NArray* servers, uint64_t index, RFBServerSettings* settings);
    // `updateServerInList`; with `againstStored`, the settings are compared with what the files hold
    // (`storedServers_`, or the array's element when it is another object) instead of the element.
    NRef<NMutableSet> mergeServerInList(NMutableArray* servers, RFBServerSettings* settings,
                                        bool againstStored, bool* changed);
    // After a load (the array's uids in `loadingIndex_`): removes the device parts of computers that
    // have neither a file among the computer files listed nor an entry in the array.
    void removeOrphanedDeviceParts(NArray* computerFiles);
    // Keeps a copy of the settings as this storage has just written them (null forgets the uid's).
    void rememberStoredServer(NString* uid, RFBServerSettings* settings);
    NResult saveGatewayItem(QDGatewaySettings* item, NMutableArray* list, NString* extension);
    NResult removeGatewayItem(NString* uid, NMutableArray* list, NString* extension, bool* removed);
    void sortCredentials();

    NRef<NString> itemsFolderPath_;
    NRef<NCloudFileStorage> fileStorage_;
    NRef<NFileStorage> screenshotStorage_;
    NRef<NFileStorage> sshKeyStorage_;
    NRef<NFileStorage> deviceSettingsStorage_;
    NRef<NKeychainCloud> keychain_;
    NRef<NMutableDictionary> fileNamesByUid_;
    // serverUid -> a copy of the computer's settings as this storage last wrote its files. A load of
    // the computer forgets it: the array's element is then what the files hold (and loading copies
    // nothing).
    NRef<NMutableDictionary> storedServers_;
    NRef<QDServerStorageNames> storageNames_;
    NRef<NMutableArray> history_;
    NRef<NString> historyPath_;
    bool migratesInlineGateways_ = true;
    bool readOnly_ = false;
    NRef<NMutableArray> sshServers_;
    NRef<NMutableArray> rdGateways_;
    NRef<NMutableArray> commonCredentials_;
    // While `load` runs: serverUid -> index in the array being loaded, so a folder of n computers
    // loads in time proportional to n.
    NRef<NMutableDictionary> loadingIndex_;
    NMutableArray* loadingServers_ = nullptr;  // borrowed, only during `load`
    // The uid index of the computer array last searched outside `load`: serverUid -> the first index
    // of a computer settings element with it, and the array's elements as they stood then (retained,
    // so no other object can take an address while the index names it). Adding computers one by one
    // looks each uid up in constant time rather than reading every element's uid. A computer's uid is
    // taken to change by a new object in its place (what a save does), not in place in the array.
    NRef<NArray> indexedServers_;
    std::vector<NRef<NObject>> indexedElements_;
    NRef<NMutableDictionary> serverIndex_;
    ItemListeners itemDidChange_;
    ItemListeners itemDidRemove_;
    KeychainListeners keychainDidChange_;
    SyncStateListeners syncStateDidChange_;
    FailureListeners cloudDidFail_;
    FailureListeners writeDidFail_;
};
