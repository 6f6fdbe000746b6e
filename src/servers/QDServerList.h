// The process-wide list of the user's computers: the stored computers read from the server storage
// (QDServerStorage.h), the group scanners that show them group by group (element 0 is always "All
// computers"), the unified scanner of the local network and, when the policy allows the cloud, the
// cloud machine-list scanner and the gateway session with the account's sign-in ("gsauth" in the
// keychain). It follows the signed-in account: signing in opens the account's own storage folder
// (root/<cloud user id>), signing out goes back to the local one; both folders keep their content.
// Changes reach the program through twelve observer lists, each called in registration order with
// the list first.
//
// Life: configured (`configureCloud`, `setCloudSyncMode`, `setGSURL`), started (`start`: storage
// loaded, scanners made, gateway session restarted), scanning (`startScanners`), stopped (`stop`).
// With `setDefersCloudStart`, `start` leaves the gateway session and the cloud computers' scanner
// alone until `startCloud` (the program's start-up runs it once its first window is on the screen).
//
// Threads: no lock and no thread of its own; made, used and stopped on the GUI thread. The gateway
// session may raise its events on another run loop: the list takes the states at the moment of the
// event and handles them on the main run loop, as it does the obtained-tokens event, so every
// member is touched on the GUI thread only.
//
// Secrets: the account's tokens and password digest go only into the keychain, never into a log.
//
// Log tag "QDServerList".
#pragma once

#include <cstdint>

#include "discovery/QDNetScanner.h"
#include "discovery/QDNetScannerInet.h"
#include "discovery/QDNetScannerLocal.h"
#include "discovery/QDNetScannerStored.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NSet.h"
#include "foundation/core/NObject.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "gateway/QDGSConnection.h"
#include "gateway/QDGSConnectionManager.h"
#include "security/NKeychain.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDQuickConnectHistory.h"
#include "servers/QDServerListObservers.h"
#include "servers/QDServerStorage.h"
#include "servers/QDStorageImport.h"
#include "servers/QDThumbnailFiles.h"
#include "servers/QDUnsentEdits.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDServerInfo.h"

class NBitmap;

// The keychain account of the cloud sign-in and the keys of its two forms.
#define kQDServerListGSAuthAccount NSTR("gsauth")
#define kQDServerListGSAccessTokenKey NSTR("gsAccessToken")
#define kQDServerListGSRefreshTokenKey NSTR("gsRefreshToken")
#define kQDServerListGSCloudUserIDKey NSTR("gsCloudUserID")
#define kQDServerListGSLoginKey NSTR("gsLogin")
#define kQDServerListGSPasswordKey NSTR("gsPasswordMD5")
// The built-in cloud gateway endpoint.
#define kQDServerListDefaultGSURL NSTR("https://gs.quendal.com/gs")
// The longest name `fileSafeName` gives, in UTF-16 units.
constexpr uint64_t kQDServerListFileSafeNameLength = 32;
// The highest suffix the unique names try.
constexpr int32_t kQDServerListMaxNameSuffix = 9998;
// The storage property that marks local group edits the cloud has not listed back yet.
#define kQDServerListGroupPushKey NSTR("pendingGroupPush")

class QDServerList : public NObject,
                     public MQDNetScannerOwner,
                     public MQDNetScannerInetOwner,
                     public MQDCloudSubsettingSource,
                     public MQDCommonCredentialSource {
    N_OBJECT(QDServerList)
public:
    using ListObservers = QDServerListObservers::ListObservers;
    using ScannerObservers = QDServerListObservers::ScannerObservers;
    using HostAddressesObservers = QDServerListObservers::HostAddressesObservers;
    using HistoryObservers = QDServerListObservers::HistoryObservers;
    using StorageErrorObservers = QDServerListObservers::StorageErrorObservers;
    using CloudServersObservers = QDServerListObservers::CloudServersObservers;

    // What the list works with. `configureCloud` takes the process-wide ones; tests give their own.
    // The device identifiers default to the device's (NDeviceInfo) when null.
    struct Services {
        NRef<NKeychain> keychain;
        NRef<QDGlobalPolicy> policy;      // null: the cloud is allowed
        NRef<QDGSConnection> connection;  // used only when the cloud is allowed
        NRef<NString> deviceUID;
        NRef<NString> deviceUIDSoftware;
        NRef<NAppSettings> appSettings;  // null: the shared application settings
    };

    QDServerList();
    void* cast(const char* token) override;

    // The class factory's shared list "QDServerList" (null when not registered).
    static NRef<QDServerList> shared();

    // ---- configuration (once, before `start`) ----
    void configureCloud(NString* storageFolder, QDServerStorageNames* names, NDictionary* hostAddresses,
                        NArray* initialHistory, NString* appID, NString* appCode, NString* appVersion);
    void configureCloudWithServices(NString* storageFolder, QDServerStorageNames* names,
                                    NDictionary* hostAddresses, NArray* initialHistory, NString* appID,
                                    NString* appCode, NString* appVersion, const Services& services);
    void setCloudSyncMode(int32_t mode);
    // A URL the gateway session refuses (no "https", or "http" off loopback) leaves the session
    // without an address; the list keeps the text.
    void setGSURL(NString* url);
    void setCloudAccountSettings(NString* url) { setGSURL(url); }

    // ---- life ----
    void start();
    // Set before `start`: `start` then makes no network call of the cloud; `startCloud` does it (once;
    // nothing before `start`). Without the setting `start` runs `startCloud` itself.
    void setDefersCloudStart(bool defers) { defersCloudStart_ = defers; }
    void startCloud();
    bool isCloudStarted() const { return cloudStarted_; }
    void startScanners();
    void pauseScanners();
    void resumeScanners();
    void stopScanners();
    void stop();

    // ---- storage ----
    void connectStorage(NString* storageFolder, QDServerStorageNames* names);
    void reloadStorageIfCloudChanged(bool enableCloudFolder);
    void reloadServers();
    void loadStorage(bool notify);

    // ---- cloud ----
    void restartCloud();
    void restartCloudIfStarted();
    // A new connectivity check, started with the endpoint; the caller owns it (null for a null URL).
    NRef<QDGSConnectivityCheck> newConnectivityCheck(NURL* endpoint);
    bool isCloudReady();
    bool isCloudKeychainReady();
    // The gateway's states as they were when it raised its event (handled on the GUI thread).
    void gsStateDidChange(int32_t connectionState, int32_t loginState, bool loginAnswered);

    // ---- the cloud sign-in item ----
    // Each out value is set from the item (a missing key sets null); untouched without a readable item.
    void loadGSAuthLogin(NRef<NString>* login, NRef<NString>* passwordDigest);
    void loadGSAuthTokens(NRef<NString>* accessToken, NRef<NString>* refreshToken,
                          NRef<NString>* cloudUserID);
    bool hasGSAuthTokens(NRef<NString>* cloudUserID);
    // Writes the item from the gateway session and follows its account's user id.
    void saveGSAuth();
    NResult clearGSAuth();
    // Asks the gateway session to sign the account out.
    void logout();

    // ---- keychain duties (QDServerListAccount.cpp) ----
    // Opens (or, with isChange, re-keys) the storage's cloud keychain with the password and keeps the
    // password in the shared keychain; without a password removes it and switches the cloud keychain
    // off. The first failed status, else 0. A refused password is not stored.
    NResult setCloudKeychainPassword(NString* password, bool isChange);
    // Forgets every secret the list keeps: each computer's and each cloud connection's credentials,
    // and the secrets of the SSH servers, RD gateways and shared credentials; then `logout`. No file
    // is written.
    void resetAllCredentials();
    // The stored computer of the uid (else the subsetting the quick-connect form names) forgets its
    // credentials and its file is written again.
    void clearServerCredentials(NString* uid);
    // The account and password a keychain that keeps VNC items holds for a computer found through
    // Bonjour: 0 when both were found, else -1 (always for a stored computer or another keychain).
    NResult credentialsForBonjourServer(RFBServerSettings* settings, NRef<NString>* account,
                                        NRef<NString>* password);

    // ---- thumbnails: the thumbnail facet (QDThumbnailFiles; QDServerThumbnails.cpp) ----
    // The list chooses the uid a computer's picture is kept under and whether it may be kept; the
    // files are the facet's.
    // The path of the computer's thumbnail file, or null when there is none or it is larger than
    // kQDServerListThumbnailMaxBytes.
    NRef<NString> thumbnailForUid(NString* uid);
    // The thumbnail's bytes, or null (none, or larger than the cap).
    NRef<NData> thumbnailDataForUid(NString* uid);
    // Stores the image of the session's computer (a cloud connection's under its cloud computer's
    // uid) unless the computer's "privacy.storeThumbnail" is off.
    void saveThumbnail(NData* data, RFBServerSettings* settings);
    // The same for a picture of the session's screen: scaled (its aspect kept) into a square of
    // kQDServerListThumbnailSide, encoded as PNG and stored. 0 when stored or not to be kept,
    // NResultNotFound without a computer to keep it for, else the failure (nothing is stored).
    NResult saveThumbnailOfBitmap(NBitmap* bitmap, RFBServerSettings* settings);
    // ---- unique names (QDServerThumbnails.cpp) ----
    // The stored computer of a known type with the name, compared without regard to case; cloud
    // computers are never found.
    NRef<RFBServerSettings> serverWithName(NString* name);
    // The name, or the first of "name 1" ... "name 9998" no other stored computer has.
    NRef<NString> uniqueNameForServer(NString* name, NString* serverUid);
    // The group scanner of the name, compared exactly ("All computers" included).
    NRef<QDNetScannerStored> groupScannerWithName(NString* name);
    NRef<NString> uniqueNameForGroup(NString* name, NString* groupUid);
    // The one rule for a group's new name, which the window's prompt and the HTTP API both keep: no
    // other stored group ("All computers" included) has it, compared exactly once blanks at both ends
    // are trimmed. The names the other groups hold (trimmed; `groupUid` is the group being renamed,
    // null for a new one), and whether `name` is one of them.
    NRef<NMutableArray> groupNamesTaken(NString* groupUid);
    bool isGroupNameTaken(NString* name, NString* groupUid);

    // ---- import of the local storage (QDServerListImport.cpp) ----
    // True with a signed-in account whose local storage (the root folder) holds any item.
    bool checkLocalStorageImport();
    // Copies what the local storage has and the account's storage lacks into the account's storage;
    // -1 (and no stats) when the current storage is the local one.
    void importLocalStorage(NResult* status, NRef<QDStorageImportStats>* stats);
    // The same from a given storage. The stats are handed out at once; each count holds the items
    // saved. A failed save of an SSH server, RD gateway or shared credential ends the import with
    // its status, and that item leaves nothing behind.
    void importLocalStorageToCloud(NResult* status, QDServerStorage* source,
                                   NRef<QDStorageImportStats>* stats);
    // The local storage opened only to be read (QDServerStorage::setReadOnly), or null.
    NRef<QDServerStorage> openLocalStorageForImport();

    // ---- cloud computers ----
    // The subsetting of a cloud computer's connection: the stored one, else new unsaved settings for
    // the connection (its type and port, the machine uid as address, the storage's cloud keychain, the
    // storage's subsetting key as serverUid). Null without a storage, a machine uid or a type the
    // storage names.
    NRef<RFBServerSettings> subsettingForCloudConnection(NString* machineUID,
                                                         QDServerInfoConnection* connection) override;
    // ---- shared credentials ----
    // The storage's credential with the uid (a copy when asked); null without a storage.
    NRef<QDCommonCredential> commonCredentialWithUid(NString* uid, bool copy) override;

    // The cloud scanner's list (received: it came from the cloud; false: the scanner emptied it)
    // replaces the cloud computers of `servers`; the groups that changed are announced, then
    // `cloudServersObservers` hears the flag.
    void cloudServersDidChange(NRef<QDNetScannerInet> scanner, bool received, NRef<NArray> machines);

    // ---- removal of shared items ----
    // Removes the item (its file and secrets). With updateServers, every stored computer that refers to
    // it is saved again without the reference. The storage's status for a missing item
    // (NResultNotFound, nothing else happens), else 0 or the first failed save (that computer keeps
    // its reference, on disk and in the list). The item's observers hear of a removal.
    NResult removeSSHServer(NString* uid, bool updateServers);
    NResult removeRDGateway(NString* uid, bool updateServers);
    NResult removeCommonCredential(NString* uid, bool updateServers);

    // ---- groups and the cloud ----
    // The cloud scanner's group list with its timestamp. While local group edits are pending (saved
    // with a cloud scanner, not yet listed back by the cloud), a list that differs from the local
    // groups gets them pushed again and is not applied; one equal to them ends the pending state
    // (without the permission the pending edits give way). Otherwise a newer list replaces the stored
    // groups; an older or equal one gets the local groups pushed (with the "edit_groups" permission)
    // when they differ; timestamp 0 (never synchronised) pushes the local groups. Cloud groups
    // without a text uid are left out. Computers keep the group uids the list lacks: only the user's
    // removal of a group takes its uid out of them.
    void cloudGroupsDidChange(NRef<NArray> groups, int64_t remoteTimestamp);
    // Whether local group edits wait for the cloud (kept in the storage's properties, so a restart
    // pushes them again).
    bool isGroupPushPending();
    // {"uid", "name"} of each group scanner but "All computers", in order.
    NRef<NMutableArray> localGroupsForCloud();
    // Writes the groups to the storage and, with the permission, to the cloud (marked pending until
    // the cloud lists them back); the write's status.
    NResult saveGroups();
    // True with a gateway session that grants "edit_groups".
    bool canEditCloudGroups();

    // ---- groups ----
    // Registers the list's callbacks on the scanner; a group scanner is appended to `scanners` and its
    // index answered, the unified scanner answers NNotFound.
    uint64_t observeScanner(QDNetScanner* scanner);
    // Rebuilds the group scanners from the storage's group list ("All computers" first).
    void reloadScanners();
    // The group scanner of the uid, or null.
    NRef<QDNetScannerStored> scannerForCategoryUID(NString* uid);
    // The group uids of a stored or cloud computer, or null.
    static NRef<NArray> categoriesOfServer(NObject* server);
    // Adds the group uids (the texts among the groups; null adds none) to a set of changed groups.
    static void addGroupUids(NMutableSet* changed, NArray* groups);
    // The computers of a group (null or "__allServers__": all of them).
    NRef<NArray> categoryMembers(NString* uid);
    bool categoryHasServers(NString* uid);
    void notifyCategoriesChanged(NSet* uids, bool notify);

    // ---- linking discovered and cloud computers (QDServerListLinking.cpp) ----
    // The links are derived data, rewritten on every scanner report and cloud list, never stored.
    // Links the scanner's discovered computers to stored and cloud ones, then announces the scanner.
    void relinkScanner(QDNetScannerLocal* scanner);
    void relinkUnifiedScanner();
    // Sets each connection's stored serverUid: the cloud computer of the info's machine uid, else
    // the first stored computer that describes the info and connection, else null. Then
    // `matchScannedServers` and the changed groups are announced.
    void linkDiscoveredServers(NArray* infos);
    // Gives each stored computer the last info that describes it as its scanned server info; a
    // computer no info describes loses it when clearAgents is set and it has an agent machine uid.
    // The groups of computers that matched or were cleared (and "__allServers__") go into changed.
    void matchScannedServers(bool clearAgents, NArray* infos, NMutableSet* changed);
    // Matches the group's computers (those without an agent machine uid) against a group scanner's
    // items (null: none) by host, connection type and port, then announces the group's scanner.
    void updateGroupScannerItems(NString* uid, NArray* items);
    // Maps each item's host to its resolved address when that differs from the host.
    void updateHostAddresses(NArray* infos);
    // Puts a group scanner at the index of the group it replaces (the old one is let go), then
    // announces it and saves the groups. False, with nothing changed, for an index outside
    // `scanners`, for index 0 ("All computers") and for the unified scanner.
    bool replaceScannerAtIndex(QDNetScanner* scanner, uint64_t index);
    // The stored computer describes the discovered one: its address is the info's resolved address
    // or host, and it has the connection's type and port (without a connection: the info has a
    // connection of the computer's type and port).
    static bool serverMatchesInfo(NObject* settings, QDServerInfo* info, QDServerInfoConnection* connection);
    // The unified kind of scanner (never a group).
    static bool isUnifiedScanner(QDNetScanner* scanner);

    // ---- storage events, removal and saving (QDServerListStorageEvents.cpp) ----
    // A file was added or changed: the older shared group file reloads the list (unless the device's
    // own group file exists), any other file reloads its item.
    void storageItemDidChange(NRef<QDServerStorage> storage, NRef<NString> path);
    // A file was removed: its item leaves the list unless another file of the same uid and kind
    // remains (a rename), which is then read instead. What only this device keeps of a removed
    // computer (secrets, device part, screenshots) or of a removed SSH server, RD gateway or shared
    // credential (secrets, an older key file) waits for the orphan sweep of a later load.
    void storageItemDidRemove(NRef<QDServerStorage> storage, NRef<NString> path);
    // Keychain items changed: the items, computers and cloud subsettings they belong to reread them.
    void keychainItemsDidChange(NRef<QDServerStorage> storage, NRef<NArray> items);
    // Reloads one item by its file name. A computer file that no longer reads keeps the last good
    // computer; the computer goes only when its file is gone.
    void reloadStorageItem(NString* name);
    // Removes the computers of the uids: with deleteFiles their files, secrets, device parts and
    // screenshots go now; without (another device removed them) the local remains wait for the
    // orphan sweep. Cloud computers stay until the next machine list and are taken out of the
    // account only with confirmAccountRemoval (it cannot be undone).
    void removeServersWithUids(NArray* uids, bool deleteFiles, bool confirmAccountRemoval);
    // Purges the local remains of removed computers and shared items noted earlier whose uid has
    // neither a file nor an entry any more (run after every load).
    void sweepOrphans();
    void removeCloudSubsettingFiles(NString* machineUID);
    // Drops the cached subsetting a subsetting key ("<machine uid> <protocol>[ <port>]") names.
    void clearCloudSubsetting(NString* name);
    // Saves a computer and answers the groups whose content changed (status: the first failed
    // write). A cloud computer sends its changed name (with "edit_machines"), groups (with
    // "edit_groups") and machine info to the account, refused parts logged, and writes its changed
    // subsettings; a subsetting is written as the subsetting file of its machine and connection; any
    // other computer goes through the storage, and a discovered computer that had its serverUid gets
    // a new one.
    NRef<NMutableSet> saveServer(NObject* settings, NResult* status = nullptr);
    // {"privacy.storeThumbnail", "notes" when there are notes} of a computer.
    static NRef<NMutableDictionary> machineInfo(NObject* settings);
    // Index in `servers` of the first computer (stored or cloud) with the serverUid, or NNotFound.
    uint64_t indexOfServerWithUid(NString* uid);
    NRef<QDCloudSettings> cloudServerWithMachineUID(NString* machineUID);
    // The uid part of an item file name or path (the stem, after its first blank when it has one,
    // unescaped), or null for a name without a stem.
    static NRef<NString> uidOfItemFileName(NString* name);

    // ---- queries and group operations (QDServerListQueries.cpp) ----
    // True while the cloud scanner reports the account signed in and its first list has not come.
    bool isAwaitingCloudList();
    // Section 0: `scanners`; section 1: the unified scanner alone; null otherwise.
    NRef<NArray> scannersInSection(int32_t section);
    // The group scanner of the uid, else the unified scanner when the uid is its own; else null.
    NRef<QDNetScanner> scannerWithUid(NString* uid);
    NRef<QDNetScanner> scannerWithUID(NString* uid) { return scannerWithUid(uid); }
    static NRef<QDNetScanner> scannerWithUidInArray(NArray* scanners, NString* uid);
    // The uids and names of the user's groups ("All computers" and unknown uids left out).
    NRef<NMutableArray> categoryUIDs();
    NRef<NMutableArray> categoryNames(NArray* uids);
    NRef<NString> categoryName(NString* uid);
    NRef<NMutableArray> groupUids() { return categoryUIDs(); }
    NRef<NMutableArray> groupNamesForUids(NArray* uids) { return categoryNames(uids); }
    NRef<NString> groupNameForUid(NString* uid) { return categoryName(uid); }
    NRef<QDNetScannerStored> groupScannerWithUid(NString* uid) { return scannerForCategoryUID(uid); }

    // The computer (stored or cloud) with the serverUid; `findServerWithUid` also looks among the
    // unified scanner's discovered computers.
    NRef<QDCommonSettings> serverWithUid(NString* uid);
    NRef<QDCommonSettings> findServerWithUid(NString* uid);
    NRef<QDCloudSettings> serverWithMachineUID(NString* machineUID) {
        return cloudServerWithMachineUID(machineUID);
    }
    // The computers that refer to a shared item (null-safe comparison); a cloud computer is listed
    // for a credential when one of its connection subsettings names it.
    NRef<NMutableArray> serversUsingSSHServer(NString* uid);
    NRef<NMutableArray> serversUsingRDGateway(NString* uid);
    NRef<NMutableArray> serversUsingCommonCredential(NString* uid);

    // Observes each scanner; group scanners join `scanners` and the groups are saved when any did.
    void addScanners(NArray* scanners);
    void addGroupScanners(NArray* scanners) { addScanners(scanners); }
    // A changed copy of a group scanner takes the place of the group of the same uid; a unified
    // scanner becomes `unifiedScanner`. A scanner of no group changes nothing.
    void replaceScanner(QDNetScanner* scanner);
    void updateScanner(QDNetScanner* scanner) { replaceScanner(scanner); }
    void removeScanner(QDNetScanner* scanner);
    // Removes a group and takes it out of every stored computer's groups. False, with nothing
    // changed, for index 0 ("All computers") or an index outside `scanners`.
    bool removeScannerAtIndex(uint64_t index);
    // Moves a group; false, with nothing changed, when either index is 0 or outside the groups.
    bool moveScanner(uint64_t from, uint64_t to);
    // A cloud computer's groups go to the account (with "edit_groups"); a stored computer's are set
    // and written.
    void setServerCategories(NArray* categories, NString* serverUid, bool notify);
    void setServerCategories(NArray* categories, NString* serverUid) {
        setServerCategories(categories, serverUid, true);
    }
    void setCategoriesForServer(NArray* categories, NString* serverUid) {
        setServerCategories(categories, serverUid);
    }
    // Removes computers with their files; cloud computers leave the account only with
    // confirmAccountRemoval (it cannot be undone).
    void removeServers(NArray* uids, bool confirmAccountRemoval);
    void removeServerWithUid(NString* uid, bool confirmAccountRemoval);
    void deleteServerWithUid(NString* uid, bool confirmAccountRemoval) {
        removeServerWithUid(uid, confirmAccountRemoval);
    }
    NRef<NMutableSet> storeServer(NObject* settings, NResult* status = nullptr) {
        return saveServer(settings, status);
    }
    // Drops every observer of the views' five lists.
    void removeViewObservers();
    // The host and port of a DNS-SD service dictionary ("hostName", "serviceAddresses"); false
    // without an address record.
    static bool serviceHostAndPort(NDictionary* service, NRef<NString>* host, int32_t* port);

    // ---- connection history and quick connect (QDServerListQuickConnect.cpp) ----
    // A quick-connect text (QDQuickConnect.h): 0 with the machine uid and the connection, else -1.
    static NResult parseQuickConnectString(NString* text, NRef<NString>* machineUID,
                                           NRef<QDServerInfoConnection>* connection);
    // Whether the text reads; the connection (null when it does not) is handed out when asked for.
    static bool quickConnectConnection(NString* text, NRef<QDServerInfoConnection>* connection);
    // The subsetting of the cloud connection the text names (made when the cloud computer has none
    // yet), with its cloud computer when asked for; null when the text does not read or no cloud
    // computer has that machine uid.
    NRef<RFBServerSettings> cloudSettingsForServer(NString* text, NRef<QDCloudSettings>* cloud);
    // The cloud computer of the connection the text names, or null.
    NRef<QDCloudSettings> cloudServerWithUid(NString* text);
    // The cloud computer (when there is one) drops its cached subsetting of the connection, and the
    // subsetting's files go, also when no cloud computer has that machine uid.
    void removeCloudSubsetting(NString* text);
    // Records a connection in the history: a TARN quick-connect text always, another quick-connect
    // text when its cloud computer exists, else the serverUid of a computer of the list; anything
    // else is ignored. Then the history is announced.
    void addToHistory(NString* entry);
    void clearHistory();
    // The history's entries that still name something (`historyServerUids`).
    NRef<NMutableArray> history() { return historyServerUids(nullptr); }
    // The history's entries that still resolve: a TARN quick-connect text, a quick-connect text with
    // its cloud computer, or the serverUid of a stored computer; `dropped` tells whether any did not.
    NRef<NMutableArray> historyServerUids(bool* dropped);
    // Announces the history when something was dropped and notify is set.
    void reloadHistory(bool notify);

    // ---- the quick-connect history: its facet (QDQuickConnectHistory) ----
    // The application setting "qcHistory", newest first; an added entry is written by the facet and
    // `quickConnectHistoryObservers` hears of it. A null or empty entry changes nothing.
    void addQuickConnectHistory(NString* entry);
    NRef<NMutableArray> quickConnectHistory();
    // The settings the history is kept in (the services', else the shared application settings).
    NRef<NAppSettings> appSettings();

    // ---- members ----
    NRef<NMutableArray> servers() { return servers_; }
    NRef<QDNetScannerStored> allServersScanner();
    NRef<NMutableArray> scanners() { return scanners_; }
    // The group scanners, then the unified scanner.
    NRef<NMutableArray> allScanners();
    NRef<QDNetScannerLocal> unifiedScanner() { return unifiedScanner_; }
    NRef<QDNetScannerInet> inetScanner() { return inetScanner_; }
    NRef<QDServerStorage> storage() { return storage_; }
    NRef<QDServerStorageNames> storageNames() { return storageNames_; }
    NRef<NString> storageFolder() { return storageFolder_; }
    NRef<NKeychain> keychain() { return keychain_; }
    NRef<NKeychainCloud> cloudKeychain() { return storage_ ? storage_->keychain() : nullptr; }
    NRef<QDGSConnection> gsConnection() { return gsConnection_; }
    NRef<QDGlobalPolicy> globalPolicy() { return globalPolicy_; }
    NRef<NMutableDictionary> hostAddresses() { return hostAddresses_; }
    NRef<NString> gsURL() { return gsURL_; }
    int32_t cloudSyncMode() const { return cloudSyncMode_; }
    bool isStarted() const { return started_; }
    bool cloudListReceived() const { return cloudListReceived_; }
    bool migratesInlineGateways() const { return migratesInlineGateways_; }

    // The first 32 characters of a name with control characters and `"%*/:<>?\|` made "_"; null for null.
    static NRef<NString> fileSafeName(NString* name);

    // ---- MQDNetScannerOwner ----
    NRef<NArray> serversInCategory(NString* uid) override { return categoryMembers(uid); }
    NRef<NDictionary> configuration() override { return hostAddresses_; }
    uint64_t storedServerCount() override { return servers_->count(); }
    uint64_t scannerCount() override { return scanners_ ? scanners_->count() : 0; }
    bool isCloudMachineListLoggedIn() override;
    NRef<NKeychain> storageKeychain() override;

    // ---- MQDNetScannerInetOwner ----
    // Posts `saveGSAuth` to the GUI thread, behind the gateway states handed there before it.
    void saveCloudAccountTokens() override;

    // ---- observer lists ----
    ListObservers& scannersReloadedObservers() { return observers_.scannersReloaded; }
    ScannerObservers& scannerUpdatedObservers() { return observers_.scannerUpdated; }
    ScannerObservers& scannerResetObservers() { return observers_.scannerReset; }
    ScannerObservers& scannerChangedObservers() { return observers_.scannerChanged; }
    HostAddressesObservers& hostAddressesObservers() { return observers_.hostAddresses; }
    HistoryObservers& historyObservers() { return observers_.history; }
    ListObservers& quickConnectHistoryObservers() { return observers_.quickConnectHistory; }
    ListObservers& sshServersObservers() { return observers_.sshServers; }
    ListObservers& rdGatewaysObservers() { return observers_.rdGateways; }
    ListObservers& commonCredentialsObservers() { return observers_.commonCredentials; }
    StorageErrorObservers& storageErrorObservers() { return observers_.storageError; }
    CloudServersObservers& cloudServersObservers() { return observers_.cloudServers; }

    // ---- storage and scanner callbacks ----
    void storageCloudStateDidChange(NRef<QDServerStorage> storage, int32_t state);
    void storageDidFail(NRef<QDServerStorage> storage, int32_t code, NRef<NString> message);
    void storageWriteDidFail(NRef<QDServerStorage> storage, int32_t code, NRef<NString> fileName);
    void scannerDidReset(NRef<QDNetScanner> scanner);
    void scannerItemsDidChange(NRef<QDNetScanner> scanner, NRef<NArray> items);
    void scannerDidChange(NRef<QDNetScanner> scanner);

protected:
    ~QDServerList() override;

private:
    bool cloudAllowed();
    void detachStorage();
    NRef<NMutableSet> saveCloudServer(QDCloudSettings* settings, NResult* status);
    NRef<NMutableSet> saveSubsetting(RFBServerSettings* settings, NResult* status);
    void setGroupPushPending(bool pending);
    // The uid a computer's thumbnail is kept under (its cloud computer's for a subsetting; null, logged,
    // when that is gone) and whether its pictures may be kept.
    NRef<NString> thumbnailUidForSettings(RFBServerSettings* settings, bool* allowed);
    // Notes the content of an item file the list wrote while the folder is synchronised, until the
    // cloud has it; and answers whether a cloud change of the file met that edit unsent (the file
    // storage kept it as "<name>.conflict"), in which case the list keeps its own entry.
    void noteUnsentEdit(NString* name);
    bool keepsUnsentEdit(NString* name);
    // Whether another file of the same uid and kind holds a local edit not sent yet (an item the
    // other device renamed while this one edited it): the list keeps its edit.
    bool hasUnsentEditUnderOtherName(NString* name);
    // The cloud computer of a subsetting file caches the kept edit (the bytes the list wrote).
    void recacheSubsetting(NString* name, NData* data);
    // Notes a removed computer's uid, or a removed shared item's file name, under the properties key
    // for the orphan sweep.
    void deferOrphanPurge(NString* value, NString* key);
    // Another file of the uid with the extension of `like` (not `like` itself), or null.
    NRef<NString> remainingItemFile(NString* uid, NString* like);
    static NRef<NString> subsettingKeyOfFileName(NString* name);
    // Registers the list's three callbacks on the scanner.
    void listenToScanner(QDNetScanner* scanner);
    void detachGateway();
    void raiseStorageReloaded();
    // Saves a copy of every stored computer whose key names the uid, without it; the first failure.
    NResult resaveServersReferring(NString* uid, NString* key, const char* what);
    // On the gateway session's run loop: takes the states and hands them to the GUI thread.
    void gsConnectionStateObserved(NRef<QDGSConnection> connection);
    // On the GUI thread: the states of a session the list still uses.
    void gsStatesArrived(int32_t connectionState, int32_t loginState, bool loginAnswered);
    void gsTokensObtained();
    void deviceIdentifiers(NRef<NString>* deviceUID, NRef<NString>* deviceUIDSoftware);
    NRef<NDictionary> gsAuthItem();
    void writeGSAuthItem(NDictionary* item, bool logFailure);

    NRef<NMutableArray> servers_;
    NRef<QDGlobalPolicy> globalPolicy_;
    NRef<NMutableArray> scanners_;
    NRef<QDNetScannerLocal> unifiedScanner_;
    NRef<QDNetScannerInet> inetScanner_;
    NRef<NString> storageFolder_;
    NRef<QDServerStorageNames> storageNames_;
    int32_t cloudSyncMode_ = kQDServerStorageSyncLocal;
    NRef<QDServerStorage> storage_;
    NRef<NArray> initialHistory_;
    NRef<NKeychain> keychain_;
    NRef<NMutableDictionary> hostAddresses_;
    NRef<QDGSConnection> gsConnection_;
    NRef<NString> appID_;
    NRef<NString> appCode_;
    NRef<NString> appVersion_;
    NRef<NString> gsURL_;
    NRef<NString> deviceUID_;
    NRef<NString> deviceUIDSoftware_;
    // The list's edits the cloud has not received yet, and the computers whose edit it kept.
    QDUnsentEdits unsentEdits_;
    bool started_ = false;
    bool defersCloudStart_ = false;
    bool cloudStarted_ = false;
    bool cloudListReceived_ = false;
    bool migratesInlineGateways_ = true;
    // The twelve observer lists.
    QDServerListObservers observers_;
    // The facets.
    QDThumbnailFiles thumbnails_{this};
    QDQuickConnectHistory quickConnectHistory_{this};
};
