#include "servers/QDServerList.h"

#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRange.h"
#include "foundation/core/NSelector.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NLocalize.h"
#include "foundation/thread/NRunLoop.h"
#include "security/NDeviceInfo.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

constexpr char kQDServerListTag[] = "QDServerList";
// What the log shows in place of a token or a password digest.
constexpr char kQDServerListRedacted[] = "<REDACTED>";

}  // namespace

QDServerList::QDServerList() : servers_(NMutableArray::array()), scanners_(NMutableArray::array()) {}

QDServerList::~QDServerList() {
    stop();
    nlog(kQDServerListTag, this, kNLogLevelDebug, "dtor");
    detachStorage();
    observers_.removeAll();
}

void* QDServerList::cast(const char* token) {
    N_CAST_AS(QDServerList)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDNetScannerOwner)
    N_CAST_AS(MQDNetScannerInetOwner)
    N_CAST_AS(MQDCloudSubsettingSource)
    N_CAST_AS(MQDCommonCredentialSource)
    return nullptr;
}

NRef<QDServerList> QDServerList::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<QDServerList>(kClass) : nullptr;
}

// ---- configuration ----

void QDServerList::configureCloud(NString* storageFolder, QDServerStorageNames* names,
                                  NDictionary* hostAddresses, NArray* initialHistory, NString* appID,
                                  NString* appCode, NString* appVersion) {
    Services services;
    services.keychain = NKeychain::sharedKeychain();
    services.policy = QDGlobalPolicy::shared();
    if (!services.policy || services.policy->cloudAllowed())
        services.connection = QDGSConnection::sharedConnection();
    configureCloudWithServices(storageFolder, names, hostAddresses, initialHistory, appID, appCode,
                               appVersion, services);
}

void QDServerList::configureCloudWithServices(NString* storageFolder, QDServerStorageNames* names,
                                              NDictionary* hostAddresses, NArray* initialHistory,
                                              NString* appID, NString* appCode, NString* appVersion,
                                              const Services& services) {
    if (appID) nlog(kQDServerListTag, this, kNLogLevelInfo, "appID is %N", appID);
    if (appVersion) nlog(kQDServerListTag, this, kNLogLevelInfo, "appVersion is %N", appVersion);
    storageFolder_ = NRef<NString>(storageFolder);
    storageNames_ = names ? NRef<QDServerStorageNames>(names) : QDServerStorageNames::defaultNames();
    appID_ = NRef<NString>(appID);
    appCode_ = NRef<NString>(appCode);
    appVersion_ = NRef<NString>(appVersion);
    keychain_ = services.keychain;
    initialHistory_ = NRef<NArray>(initialHistory);
    hostAddresses_ = hostAddresses ? NMutableDictionary::dictionaryWithDictionary(hostAddresses)
                                   : NMutableDictionary::dictionary();
    globalPolicy_ = services.policy;
    deviceUID_ = services.deviceUID;
    deviceUIDSoftware_ = services.deviceUIDSoftware;
    quickConnectHistory_.setAppSettings(services.appSettings.get());
    detachGateway();
    if (cloudAllowed() && services.connection) {
        gsConnection_ = services.connection;
        // The session may raise these on a run loop of its own: the states are taken there and handled
        // on the GUI thread, where the list's members live.
        gsConnection_->tokenObservers().addMethodOnMainThread(this, &QDServerList::gsTokensObtained);
        gsConnection_->stateObservers().addMethod(this, &QDServerList::gsConnectionStateObserved);
    }
    gsURL_ = NRef<NString>(kQDServerListDefaultGSURL);
    started_ = false;
    cloudListReceived_ = false;
    cloudSyncMode_ = kQDServerStorageSyncLocal;
}

bool QDServerList::cloudAllowed() {
    return !globalPolicy_ || globalPolicy_->cloudAllowed();
}

void QDServerList::setCloudSyncMode(int32_t mode) {
    cloudSyncMode_ = mode;
    if (storage_) storage_->enableCloudSync(mode, hasGSAuthTokens(nullptr));
}

void QDServerList::setGSURL(NString* url) {
    gsURL_ = NRef<NString>(url);
    if (cloudStarted_) restartCloud();
}

// ---- life ----

void QDServerList::start() {
    nlog(kQDServerListTag, this, kNLogLevelInfo, "starting");
    if (started_) return;
    started_ = true;
    if (!storageNames_) storageNames_ = QDServerStorageNames::defaultNames();
    NRef<NString> cloudUserID;
    if (hasGSAuthTokens(&cloudUserID)) storageNames_->setCloudUserID(cloudUserID.get());
    connectStorage(storageFolder_.get(), storageNames_.get());
    reloadServers();
    unifiedScanner_ = ncast<QDNetScannerLocal>(QDNetScanner::scannerWithType(kQDNetScannerTypeUnified, this));
    if (unifiedScanner_) (void)observeScanner(unifiedScanner_.get());  // the unified scanner has no index
    if (cloudAllowed() && gsConnection_)
        inetScanner_ = QDNetScannerInet::scannerWithOwner(this, gsConnection_.get());
    if (defersCloudStart_)
        nlog(kQDServerListTag, this, kNLogLevelDebug, "cloud start deferred.");
    else
        startCloud();
}

void QDServerList::startCloud() {
    if (!started_ || cloudStarted_) return;
    cloudStarted_ = true;
    restartCloud();
    if (inetScanner_) {
        inetScanner_->machineListHandlers().addMethod(this, &QDServerList::cloudServersDidChange);
        inetScanner_->groupsHandlers().addMethod(this, &QDServerList::cloudGroupsDidChange);
        inetScanner_->start();
    }
}

void QDServerList::startScanners() {
    nlog(kQDServerListTag, this, kNLogLevelInfo, "starting scanners.");
    if (unifiedScanner_) unifiedScanner_->startScan();
    nlog(kQDServerListTag, this, kNLogLevelInfo, "started scanners.");
}

void QDServerList::pauseScanners() {
    nlog(kQDServerListTag, this, kNLogLevelInfo, "pausing scanners");
    NFOREACH(QDNetScanner, scanner, allScanners()) {
        if (scanner) scanner->stopScan();
    }
}

void QDServerList::resumeScanners() {
    nlog(kQDServerListTag, this, kNLogLevelInfo, "resuming scanners");
    NFOREACH(QDNetScanner, scanner, allScanners()) {
        if (scanner) scanner->startScan();
    }
}

void QDServerList::stopScanners() {
    nlog(kQDServerListTag, this, kNLogLevelInfo, "stopping scanners.");
    NFOREACH(QDNetScanner, scanner, allScanners()) {
        if (scanner) scanner->stopScan();
    }
    nlog(kQDServerListTag, this, kNLogLevelInfo, "stopped scanners.");
    if (inetScanner_) inetScanner_->stop();
}

void QDServerList::stop() {
    nlog(kQDServerListTag, this, kNLogLevelInfo, "stopping");
    stopScanners();
    NFOREACH(QDNetScanner, scanner, allScanners()) {
        if (scanner) scanner->detach();
    }
    if (inetScanner_) {
        inetScanner_->machineListHandlers().removeSelectorsForTarget(this);
        inetScanner_->groupsHandlers().removeSelectorsForTarget(this);
    }
    globalPolicy_ = nullptr;
    if (gsConnection_) {
        detachGateway();
    }
    if (storage_) storage_->stopSync();
    nlog(kQDServerListTag, this, kNLogLevelInfo, "stopped");
}

void QDServerList::detachGateway() {
    if (!gsConnection_) return;
    gsConnection_->stateObservers().removeSelectorsForTarget(this);
    gsConnection_->tokenObservers().removeSelectorsForTarget(this);
    gsConnection_->reset();
    gsConnection_ = nullptr;
}

// ---- storage ----

void QDServerList::detachStorage() {
    if (!storage_) return;
    storage_->itemDidChange().removeSelectorsForTarget(this);
    storage_->itemDidRemove().removeSelectorsForTarget(this);
    storage_->keychainDidChange().removeSelectorsForTarget(this);
    storage_->syncStateDidChange().removeSelectorsForTarget(this);
    storage_->cloudDidFail().removeSelectorsForTarget(this);
    storage_->writeDidFail().removeSelectorsForTarget(this);
    storage_ = nullptr;
}

void QDServerList::connectStorage(NString* storageFolder, QDServerStorageNames* names) {
    detachStorage();
    unsentEdits_.clear();
    NRef<NString> cloudUserID = names ? names->cloudUserID() : nullptr;
    nlog(kQDServerListTag, this, kNLogLevelInfo, "connecting storage %N: cloudid %N", storageFolder,
         cloudUserID.get());
    NRef<QDServerStorage> storage = nnew<QDServerStorage>();
    storage->setMigratesInlineGateways(migratesInlineGateways_);
    storageNames_ = names ? NRef<QDServerStorageNames>(names) : QDServerStorageNames::defaultNames();
    // The storage keeps a copy of the names, so a later change of the account shows against it.
    storage->initWithFolder(storageFolder, storageNames_.get(), keychain_.get(), initialHistory_.get());
    storage_ = storage;
    storage_->itemDidChange().addMethod(this, &QDServerList::storageItemDidChange);
    storage_->itemDidRemove().addMethod(this, &QDServerList::storageItemDidRemove);
    storage_->keychainDidChange().addMethod(this, &QDServerList::keychainItemsDidChange);
    storage_->syncStateDidChange().addMethod(this, &QDServerList::storageCloudStateDidChange);
    storage_->cloudDidFail().addMethod(this, &QDServerList::storageDidFail);
    storage_->writeDidFail().addMethod(this, &QDServerList::storageWriteDidFail);
    storage_->enableCloudSync(cloudSyncMode_, hasGSAuthTokens(nullptr));
}

void QDServerList::reloadStorageIfCloudChanged(bool enableCloudFolder) {
    NRef<NString> wanted = storageNames_ ? storageNames_->cloudUserID() : nullptr;
    NRef<QDServerStorageNames> current = storage_ ? storage_->storageNames() : nullptr;
    NRef<NString> have = current ? current->cloudUserID() : nullptr;
    const bool reconnect = !storage_ || !nisEqualObjects(have.get(), wanted.get());
    if (reconnect) {
        if (storage_)
            nlog(kQDServerListTag, this, kNLogLevelInfo,
                 "Old storage cloud id: %N, new storage cloud id: %N, changing", have.get(), wanted.get());
        connectStorage(storageFolder_.get(), storageNames_.get());
    }
    if (NRef<NCloudFileStorage> files = storage_ ? storage_->fileStorage() : nullptr) {
        if (enableCloudFolder) {
            if (files->syncState() == kNCloudSyncStateUpToDate && !files->isSyncEnabled()) {
                NResult enabled = files->setSyncEnabled(true, nullptr);
                if (enabled.failed())
                    nlog(kQDServerListTag, this, kNLogLevelWarn, "could not switch synchronisation on (%d)",
                         enabled.code());
            }
        } else {
            (void)files->setSyncEnabled(false, nullptr);  // switching off does not fail
        }
    }
    if (!reconnect) return;
    nlog(kQDServerListTag, this, kNLogLevelInfo, "Reloading storage");
    reloadServers();
    raiseStorageReloaded();
}

void QDServerList::raiseStorageReloaded() {
    NRef<QDServerList> keep(this);
    observers_.scannersReloaded.perform(keep);
    observers_.history.perform(keep, NRef<NArray>(historyServerUids(nullptr).get()));
    observers_.sshServers.perform(keep);
    observers_.rdGateways.perform(keep);
    observers_.commonCredentials.perform(keep);
}

void QDServerList::reloadServers() {
    // The old group scanners are let go here, so they stop scanning and drop their observers now
    // rather than run on unseen.
    NFOREACH(QDNetScanner, scanner, scanners_) {
        if (scanner) scanner->detach();
    }
    scanners_ = NMutableArray::array();
    servers_->removeAllObjects();
    loadStorage(false);
}

void QDServerList::loadStorage(bool notify) {
    reloadScanners();
    NRef<NMutableSet> changed;
    if (storage_) {
        NResult loaded = storage_->load(servers_.get(), &changed);
        if (loaded.failed())
            nlog(kQDServerListTag, this, kNLogLevelWarn, "loading the storage failed (%d)", loaded.code());
        else
            sweepOrphans();
    }
    reloadHistory(notify);
    if (notify) observers_.scannersReloaded.perform(NRef<QDServerList>(this));
    notifyCategoriesChanged(changed.get(), notify);
    if (notify) relinkUnifiedScanner();  // the links name the computers just loaded
}

// ---- storage callbacks ----

void QDServerList::storageCloudStateDidChange(NRef<QDServerStorage>, int32_t state) {
    nlog(kQDServerListTag, this, kNLogLevelInfo, "cloud changed state %d", state);
    if (state == kNCloudSyncStateUpToDate) {
        nlog(kQDServerListTag, this, kNLogLevelInfo, "cloud finished syncing");
        unsentEdits_.allSent();  // everything written went up
    }
}

void QDServerList::storageDidFail(NRef<QDServerStorage>, int32_t code, NRef<NString> message) {
    NRef<NDictionary> info = message ? NRef<NDictionary>(NMutableDictionary::dictionaryWithObjectForKey(
                                           message.get(), kNErrorHumanReadableTag))
                                     : nullptr;
    observers_.storageError.perform(NRef<QDServerList>(this), code, NError::errorWithCode(code, info.get()));
}

void QDServerList::storageWriteDidFail(NRef<QDServerStorage> storage, int32_t code, NRef<NString> fileName) {
    nlog(kQDServerListTag, this, kNLogLevelWarn, "could not write %N (%d)", fileName.get(), code);
    NRef<NString> text = NString::stringWithFormat(NSTR("Could not write \"%N\"."), fileName.get());
    storageDidFail(storage, code, text);
}

// ---- cloud ----

void QDServerList::deviceIdentifiers(NRef<NString>* deviceUID, NRef<NString>* deviceUIDSoftware) {
    *deviceUID = deviceUID_;
    *deviceUIDSoftware = deviceUIDSoftware_;
    if (*deviceUID && *deviceUIDSoftware) return;
    NRef<NDeviceInfo> info = NDeviceInfo::sharedInfo();
    if (!info) return;
    if (!*deviceUID) *deviceUID = info->hardwareDeviceUID();
    if (!*deviceUIDSoftware) *deviceUIDSoftware = info->softwareDeviceUID();
}

void QDServerList::restartCloud() {
    if (!gsConnection_) return;
    gsConnection_->reset();
    NRef<NString> deviceUID;
    NRef<NString> deviceUIDSoftware;
    deviceIdentifiers(&deviceUID, &deviceUIDSoftware);
    NRef<NURL> url = gsURL_ ? NURL::URLWithString(gsURL_.get()) : nullptr;
    NResult configured =
        gsConnection_->setServerURL(url.get(), appID_.get(), appCode_.get(), appVersion_.get(),
                                    kQDGSModeDefault, nullptr, deviceUID.get(), deviceUIDSoftware.get());
    if (configured.failed()) nlog(kQDServerListTag, this, kNLogLevelWarn, "the gateway address was refused");
    NRef<NString> accessToken;
    NRef<NString> refreshToken;
    NRef<NString> cloudUserID;
    loadGSAuthTokens(&accessToken, &refreshToken, &cloudUserID);
    if (accessToken) {
        gsConnection_->setTokens(accessToken.get(), refreshToken.get());
    } else {
        NRef<NString> login;
        NRef<NString> digest;
        loadGSAuthLogin(&login, &digest);
        gsConnection_->setLogin(login.get(), digest.get());
    }
    gsConnection_->reconnectIfIdle();
}

void QDServerList::restartCloudIfStarted() {
    if (cloudStarted_) restartCloud();
}

NRef<QDGSConnectivityCheck> QDServerList::newConnectivityCheck(NURL* endpoint) {
    if (!endpoint) return nullptr;
    NRef<QDGSConnectivityCheck> check = nnew<QDGSConnectivityCheck>();
    NRef<NString> deviceUID;
    NRef<NString> deviceUIDSoftware;
    deviceIdentifiers(&deviceUID, &deviceUIDSoftware);
    NResult started = check->start(endpoint, appID_.get(), appCode_.get(), appVersion_.get(),
                                   kQDGSModeDefault, nullptr, deviceUID.get(), deviceUIDSoftware.get());
    if (started.failed()) nlog(kQDServerListTag, this, kNLogLevelWarn, "connectivity check address refused");
    return check;
}

bool QDServerList::isCloudReady() {
    NRef<NCloudFileStorage> files = storage_ ? storage_->fileStorage() : nullptr;
    return files && files->syncState() == kNCloudSyncStateUpToDate && gsConnection_ &&
           gsConnection_->loginState() == kQDGSLoggedIn;
}

bool QDServerList::isCloudKeychainReady() {
    NRef<NCloudFileStorage> files = storage_ ? storage_->fileStorage() : nullptr;
    NRef<NKeychainCloud> cloud = storage_ ? storage_->keychain() : nullptr;
    return files && files->syncState() == kNCloudSyncStateUpToDate && cloud && cloud->hasPassword();
}

void QDServerList::gsConnectionStateObserved(NRef<QDGSConnection> connection) {
    // A login answer leaves the session's login status set; "no login" before one means nothing yet.
    const bool answered = connection->loginStatus() != nullptr;
    NRef<NVoidSelector> handler =
        NSelectorBase::selectorWithMethod(this, &QDServerList::gsStatesArrived)
            ->bindArguments(connection->connectionState(), connection->loginState(), answered);
    NRunLoop::performOnMainThread(handler.get(), false);
}

void QDServerList::gsStatesArrived(int32_t connectionState, int32_t loginState, bool loginAnswered) {
    // States still on their way when the list let the session go (`stop`) change nothing.
    if (gsConnection_) gsStateDidChange(connectionState, loginState, loginAnswered);
}

void QDServerList::gsTokensObtained() {
    saveGSAuth();
}

void QDServerList::saveCloudAccountTokens() {
    // The cloud scanner calls from the gateway session's run loop; the states that session raised
    // before are already on their way to the GUI thread, and this follows them there.
    NRef<NVoidSelector> save = NSelectorBase::selectorWithMethod(this, &QDServerList::saveGSAuth);
    NRunLoop::performOnMainThread(save.get(), false);
}

void QDServerList::gsStateDidChange(int32_t connectionState, int32_t loginState, bool loginAnswered) {
    if (connectionState != kQDGSConnected) return;
    // Only an answer of the gateway signs the account out here: a wrong login, a logout, or "no login"
    // in reply to a login.
    const bool signedOut = loginState == kQDGSWrongLogin || loginState == kQDGSLoggingOut ||
                           (loginState == kQDGSNoLogin && loginAnswered);
    if (!signedOut) return;
    nlog(kQDServerListTag, this, kNLogLevelInfo, "gs conn state %d, login %d, clearing auth", connectionState,
         loginState);
    (void)clearGSAuth();  // a missing item is as good as a removed one
    if (storageNames_) storageNames_->setCloudUserID(nullptr);
    reloadStorageIfCloudChanged(false);
}

// ---- the cloud sign-in item ----

NRef<NDictionary> QDServerList::gsAuthItem() {
    NRef<NData> data = keychain_ ? keychain_->dataForAccount(kQDServerListGSAuthAccount) : nullptr;
    if (!data) return nullptr;
    return ncast<NDictionary>(NPropertyList::propertyListWithData(data.get()));
}

void QDServerList::loadGSAuthLogin(NRef<NString>* login, NRef<NString>* passwordDigest) {
    NRef<NDictionary> item = gsAuthItem();
    if (!item) return;
    if (login) *login = item->stringForKey(kQDServerListGSLoginKey);
    if (passwordDigest) *passwordDigest = item->stringForKey(kQDServerListGSPasswordKey);
}

void QDServerList::loadGSAuthTokens(NRef<NString>* accessToken, NRef<NString>* refreshToken,
                                    NRef<NString>* cloudUserID) {
    NRef<NDictionary> item = gsAuthItem();
    if (!item) return;
    if (accessToken) *accessToken = item->stringForKey(kQDServerListGSAccessTokenKey);
    if (refreshToken) *refreshToken = item->stringForKey(kQDServerListGSRefreshTokenKey);
    if (cloudUserID) *cloudUserID = item->stringForKey(kQDServerListGSCloudUserIDKey);
    nlog(kQDServerListTag, this, kNLogLevelDebug, "obtained tokens");
}

bool QDServerList::hasGSAuthTokens(NRef<NString>* cloudUserID) {
    NRef<NString> accessToken;
    NRef<NString> refreshToken;
    NRef<NString> uid;
    loadGSAuthTokens(&accessToken, &refreshToken, &uid);
    if (cloudUserID) *cloudUserID = uid;
    return accessToken != nullptr;
}

void QDServerList::writeGSAuthItem(NDictionary* item, bool logFailure) {
    if (!keychain_) return;
    NRef<NData> data = NPropertyList::dataWithPropertyList(item);
    NResult written =
        data ? keychain_->setDataForAccount(data.get(), kQDServerListGSAuthAccount) : NResult(NResultFail);
    if (!logFailure) return;
    if (written.failed())
        nlog(kQDServerListTag, this, kNLogLevelWarn, "FAILED TO SAVE GS AUTH TOKENS with result %d",
             written.code());
    else
        nlog(kQDServerListTag, this, kNLogLevelDebug, "stored tokens at %s\nrt %s\n", kQDServerListRedacted,
             kQDServerListRedacted);  // never their values
}

void QDServerList::saveGSAuth() {
    if (!gsConnection_) return;
    NRef<NString> accessToken = gsConnection_->accessToken();
    NRef<NString> refreshToken = gsConnection_->refreshToken();
    NRef<NDictionary> userInfo = gsConnection_->userInfo();
    NRef<NString> cloudUserID = userInfo ? userInfo->stringForKey(NSTR("uid")) : nullptr;
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    if (accessToken) {
        item->setObjectForKey(accessToken.get(), kQDServerListGSAccessTokenKey);
        if (refreshToken) item->setObjectForKey(refreshToken.get(), kQDServerListGSRefreshTokenKey);
        if (cloudUserID) item->setObjectForKey(cloudUserID.get(), kQDServerListGSCloudUserIDKey);
        writeGSAuthItem(item.get(), true);
    } else if (NRef<NString> login = gsConnection_->email()) {
        item->setObjectForKey(login.get(), kQDServerListGSLoginKey);
        if (NRef<NString> digest = gsConnection_->passwordHash())
            item->setObjectForKey(digest.get(), kQDServerListGSPasswordKey);
        writeGSAuthItem(item.get(), false);
    }
    if (!storageNames_) storageNames_ = QDServerStorageNames::defaultNames();
    storageNames_->setCloudUserID(cloudUserID.get());
    reloadStorageIfCloudChanged(true);
}

NResult QDServerList::clearGSAuth() {
    return keychain_ ? keychain_->removeItemForAccount(kQDServerListGSAuthAccount) : NResult(NResultOK);
}

void QDServerList::logout() {
    nlog(kQDServerListTag, this, kNLogLevelInfo, "logging out");
    if (gsConnection_) gsConnection_->logout();
}

// ---- cloud computers ----

NRef<RFBServerSettings> QDServerList::subsettingForCloudConnection(NString* machineUID,
                                                                   QDServerInfoConnection* connection) {
    if (!storage_ || !machineUID || !connection) return nullptr;
    NRef<NString> key = QDServerStorage::subsettingKeyForConnection(machineUID, connection);
    if (!key) return nullptr;
    if (NRef<RFBServerSettings> stored = storage_->loadSubsetting(machineUID, connection)) return stored;
    NRef<NKeychainCloud> cloudKeychain = storage_->keychain();
    NRef<RFBServerSettings> settings = RFBServerSettings::cloudSettingsWithConnectionType(
        connection->connectionType().get(), NSTR("subsetting"), machineUID, cloudKeychain.get());
    if (!settings) return nullptr;
    settings->setKeychain(cloudKeychain.get());
    settings->setPort(connection->port());
    (void)settings->setObjectForKey(NNumber::numberWithBool(true).get(),
                                    kQDServerStorageIsSubsettingKey);  // 0
    settings->setServerUid(key.get());
    return settings;
}

NRef<QDCommonCredential> QDServerList::commonCredentialWithUid(NString* uid, bool copy) {
    return storage_ ? storage_->commonCredentialWithUid(uid, copy) : nullptr;
}

void QDServerList::cloudServersDidChange(NRef<QDNetScannerInet>, bool received, NRef<NArray> machines) {
    cloudListReceived_ = received;
    NRef<NMutableSet> changed = NMutableSet::set();
    for (uint64_t i = servers_->count(); i > 0; --i) {
        QDCloudSettings* cloud = ncast<QDCloudSettings>(servers_->objectAtIndexNoRetain(i - 1));
        if (!cloud) continue;
        addGroupUids(changed.get(), cloud->categories().get());
        servers_->removeObjectAtIndex(i - 1);
    }
    matchScannedServers(true, machines.get(), changed.get());
    changed->addObject(kQDServerStorageAllServersUID);
    NFOREACH(QDServerInfo, machine, machines) {
        NRef<QDCloudSettings> entry = QDCloudSettings::cloudSettingsWithInfo(machine.get(), this);
        if (!entry) continue;
        servers_->addObject(entry.get());
        addGroupUids(changed.get(), entry->categories().get());
    }
    notifyCategoriesChanged(changed.get(), true);
    relinkUnifiedScanner();
    observers_.cloudServers.perform(NRef<QDServerList>(this), cloudListReceived_);
}

// ---- removal of shared items ----

NResult QDServerList::resaveServersReferring(NString* uid, NString* key, const char* what) {
    NRef<NMutableArray> copies = NMutableArray::array();
    NFOREACH(RFBServerSettings, settings, servers_) {
        NRef<NString> referred = settings ? settings->stringForKey(key) : nullptr;
        if (!referred || !referred->isEqual(uid)) continue;
        NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(settings.get());
        if (!copy) continue;
        (void)copy->setObjectForKey(nullptr, key);  // removing a key always succeeds
        copies->addObject(copy.get());
    }
    NResult first = NResultOK;
    NRef<NMutableSet> changed = NMutableSet::set();
    NFOREACH(RFBServerSettings, copy, copies) {
        nlog(kQDServerListTag, this, kNLogLevelInfo, "Saving affected server %N by removed %s",
             copy->serverUid().get(), what);
        NResult status = NResultOK;
        NRef<NMutableSet> groups = storage_->saveServer(servers_.get(), copy.get(), &status);
        if (status.failed() && !first.failed()) first = status;
        if (!status.failed()) noteUnsentEdit(storage_->fileNameForUid(copy->serverUid().get()).get());
        if (groups) changed->unionSet(groups.get());
    }
    notifyCategoriesChanged(changed.get(), true);
    return first;
}

NResult QDServerList::removeSSHServer(NString* uid, bool updateServers) {
    if (!storage_) return NResultNotFound;
    bool removed = false;
    NResult status = storage_->removeSSHServer(uid, &removed);
    if (status.failed()) return status;
    if (updateServers) status = resaveServersReferring(uid, kRFBKeySSHTunnelUID, "SSH server");
    if (removed) observers_.sshServers.perform(NRef<QDServerList>(this));
    return status;
}

NResult QDServerList::removeRDGateway(NString* uid, bool updateServers) {
    if (!storage_) return NResultNotFound;
    bool removed = false;
    NResult status = storage_->removeRDGateway(uid, &removed);
    if (status.failed()) return status;
    if (updateServers) status = resaveServersReferring(uid, kRFBKeyRDPTsgUID, "RDG server");
    if (removed) observers_.rdGateways.perform(NRef<QDServerList>(this));
    return status;
}

NResult QDServerList::removeCommonCredential(NString* uid, bool updateServers) {
    if (!storage_) return NResultNotFound;
    bool removed = false;
    NResult status = storage_->removeCommonCredential(uid, &removed);
    if (status.failed()) return status;
    if (updateServers) status = resaveServersReferring(uid, kRFBKeyCommonCredentialUID, "common credential");
    if (removed) observers_.commonCredentials.perform(NRef<QDServerList>(this));
    return status;
}

// ---- groups and the cloud ----

bool QDServerList::canEditCloudGroups() {
    return gsConnection_ && gsConnection_->canEditGroups();
}

NRef<NMutableArray> QDServerList::localGroupsForCloud() {
    NRef<NMutableArray> groups = NMutableArray::array();
    NFOREACH(QDNetScannerStored, scanner, scanners_) {
        NRef<NString> uid = scanner ? scanner->uid() : nullptr;
        if (!uid || uid->isEqual(kQDServerStorageAllServersUID)) continue;
        NRef<NMutableDictionary> group =
            NMutableDictionary::dictionaryWithObjectForKey(uid.get(), NSTR("uid"));
        if (NRef<NString> name = scanner->name()) group->setObjectForKey(name.get(), NSTR("name"));
        groups->addObject(group.get());
    }
    return groups;
}

NResult QDServerList::saveGroups() {
    NRef<NMutableArray> stored = NMutableArray::array();
    NFOREACH(QDNetScannerStored, scanner, scanners_) {
        NRef<NString> uid = scanner ? scanner->uid() : nullptr;
        if (!uid || uid->isEqual(kQDServerStorageAllServersUID)) continue;
        if (NRef<NDictionary> settings = scanner->settings()) stored->addObject(settings.get());
    }
    NResult written = storage_ ? storage_->writeCategories(stored.get()) : NResult(NResultFail);
    if (!inetScanner_) return written;
    // The edit is the cloud's to hear until a list equal to it comes back: a newer list of the cloud
    // does not replace it before it was pushed again.
    setGroupPushPending(true);
    if (!canEditCloudGroups()) {
        nlog(kQDServerListTag, this, kNLogLevelInfo, "no permission to edit groups");
        return written;
    }
    (void)inetScanner_->updateUserGroups(
        localGroupsForCloud().get());  // not signed in: sent again with the next list
    return written;
}

bool QDServerList::isGroupPushPending() {
    NRef<NDictionary> properties = storage_ ? storage_->readProperties() : nullptr;
    NNumber* pending =
        properties ? ncast<NNumber>(properties->objectForKeyNoRetain(kQDServerListGroupPushKey)) : nullptr;
    return pending && pending->boolValue();
}

void QDServerList::setGroupPushPending(bool pending) {
    if (!storage_ || pending == isGroupPushPending()) return;
    NRef<NDictionary> properties = storage_->readProperties();
    NRef<NMutableDictionary> updated =
        properties ? properties->mutableDictionaryCopy() : NMutableDictionary::dictionary();
    if (pending)
        updated->setObjectForKey(NNumber::numberWithBool(true).get(), kQDServerListGroupPushKey);
    else
        updated->removeObjectForKey(kQDServerListGroupPushKey);
    NResult written = storage_->writeProperties(updated.get());
    if (written.failed())
        nlog(kQDServerListTag, this, kNLogLevelWarn, "could not note the group push (%d)", written.code());
}

void QDServerList::cloudGroupsDidChange(NRef<NArray> groups, int64_t remoteTimestamp) {
    if (isGroupPushPending()) {
        NRef<NMutableArray> local = localGroupsForCloud();
        if (groups && local->isEqual(groups.get())) {
            // The cloud has the local edit: nothing is pending any more.
            nlog(kQDServerListTag, this, kNLogLevelInfo, "the cloud has the local groups");
            setGroupPushPending(false);
            if (remoteTimestamp != 0 && storage_)
                (void)storage_->setLastGroupUpdate(remoteTimestamp);  // a failure only repeats this
            return;
        }
        if (canEditCloudGroups() && inetScanner_) {
            nlog(kQDServerListTag, this, kNLogLevelInfo,
                 "local group edits not in the cloud yet, pushing them before taking its list");
            (void)inetScanner_->updateUserGroups(local.get());  // pending until the cloud lists them
            return;
        }
        nlog(kQDServerListTag, this, kNLogLevelInfo,
             "local group edits cannot be pushed without permission, taking the cloud's groups");
        setGroupPushPending(false);
    }
    if (remoteTimestamp == 0) {
        nlog(kQDServerListTag, this, kNLogLevelInfo, "groups were not synced to cloud, doing initial sync");
        if (inetScanner_ && canEditCloudGroups())
            (void)inetScanner_->updateUserGroups(localGroupsForCloud().get());
        return;
    }
    NRef<NNumber> storedNumber = storage_ ? storage_->lastGroupUpdate() : nullptr;
    const int64_t stored = storedNumber ? storedNumber->longLongValue() : 0;
    nlog(kQDServerListTag, this, kNLogLevelInfo, "last stored group ts %lld, remote ts %lld",
         (long long)stored, (long long)remoteTimestamp);
    if (stored < remoteTimestamp) {
        nlog(kQDServerListTag, this, kNLogLevelInfo, "cloud has new groups %N, syncing to local",
             groups.get());
        NRef<NMutableArray> list = NMutableArray::array();
        NFOREACH(NDictionary, group, groups) {
            NRef<NString> uid = group ? group->stringForKey(NSTR("uid")) : nullptr;
            // A group the cloud sends without a text uid cannot be named in a computer: left out.
            if (!uid || uid->length() == 0) continue;
            NRef<NMutableDictionary> record = NMutableDictionary::dictionaryWithObjectForKey(
                kQDServerStorageGroupTypeStored, kQDServerStorageGroupTypeKey);
            record->setObjectForKey(uid.get(), kQDServerStorageGroupUIDKey);
            if (NRef<NString> name = group->stringForKey(NSTR("name")))
                record->setObjectForKey(name.get(), kQDServerStorageGroupNameKey);
            list->addObject(record.get());
        }
        if (!storage_) return;
        NResult written = storage_->writeCategories(list.get());
        if (written.failed()) {
            // The timestamp stays, so the next list from the cloud is applied again.
            nlog(kQDServerListTag, this, kNLogLevelWarn, "could not store the cloud's groups (%d)",
                 written.code());
            return;
        }
        reloadScanners();
        (void)storage_->setLastGroupUpdate(remoteTimestamp);  // a failure only repeats this next time
        observers_.scannersReloaded.perform(NRef<QDServerList>(this));
        return;
    }
    if (!canEditCloudGroups()) {
        nlog(kQDServerListTag, this, kNLogLevelInfo, "no update groups permission");
        return;
    }
    NRef<NMutableArray> local = localGroupsForCloud();
    if (groups && local->isEqual(groups.get())) return;
    nlog(kQDServerListTag, this, kNLogLevelInfo, "local new groups, syncing to cloud");
    if (inetScanner_) (void)inetScanner_->updateUserGroups(local.get());  // not signed in: nothing to push to
}

// ---- groups ----

NRef<NArray> QDServerList::categoriesOfServer(NObject* server) {
    if (RFBServerSettings* settings = ncast<RFBServerSettings>(server)) return settings->categories();
    if (QDCloudSettings* cloud = ncast<QDCloudSettings>(server)) return cloud->categories();
    return nullptr;
}

void QDServerList::addGroupUids(NMutableSet* changed, NArray* groups) {
    NFOREACH(NString, uid, groups) {
        if (uid) changed->addObject(uid.get());
    }
}

uint64_t QDServerList::observeScanner(QDNetScanner* scanner) {
    if (!scanner) return NNotFound;
    listenToScanner(scanner);
    if (isUnifiedScanner(scanner)) return NNotFound;
    scanners_->addObject(scanner);
    return scanners_->count() - 1;
}

void QDServerList::listenToScanner(QDNetScanner* scanner) {
    scanner->editObservers([this](QDNetScanner::Observers& observers) {
        observers.scanStartedSelectors.addMethod(this, &QDServerList::scannerDidReset);
        observers.itemsChangedSelectors.addMethod(this, &QDServerList::scannerItemsDidChange);
        observers.scanFinishedSelectors.addMethod(this, &QDServerList::scannerDidChange);
    });
}

void QDServerList::reloadScanners() {
    NRef<NMutableArray> old = scanners_;
    NFOREACH(QDNetScanner, scanner, old) {
        if (scanner) scanner->detach();
    }
    scanners_ = NMutableArray::array();
    NRef<QDNetScannerStored> all = QDNetScannerStored::create(
        kQDServerStorageAllServersUID, nlocalize("All computers", "All computers scanner").get(), this);
    (void)observeScanner(all.get());  // always index 0
    NRef<NArray> groups = storage_ ? storage_->loadCategories() : nullptr;
    NFOREACH(NDictionary, group, groups) {
        if (!group) continue;
        NRef<QDNetScanner> scanner = QDNetScanner::scannerWithSettings(group.get(), this);
        if (!scanner) continue;
        NRef<NString> type = scanner->scannerType();
        if (type && type->isEqual(kQDNetScannerTypeUnified)) {
            scanner->detach();  // the unified scanner is the list's own, never a group
            continue;
        }
        (void)observeScanner(scanner.get());
    }
}

NRef<QDNetScannerStored> QDServerList::allServersScanner() {
    return scanners_ && scanners_->count() > 0 ? ncast<QDNetScannerStored>(scanners_->objectAtIndex(0))
                                               : nullptr;
}

NRef<NMutableArray> QDServerList::allScanners() {
    NRef<NMutableArray> all = NMutableArray::array();
    if (scanners_) all->addObjectsFromArray(scanners_.get());
    if (unifiedScanner_) all->addObject(unifiedScanner_.get());
    return all;
}

NRef<QDNetScannerStored> QDServerList::scannerForCategoryUID(NString* uid) {
    if (!uid) return nullptr;
    NFOREACH(QDNetScannerStored, scanner, scanners_) {
        if (!scanner) continue;
        NRef<NString> own = scanner->uid();
        if (own && own->isEqual(uid)) return scanner;
    }
    return nullptr;
}

NRef<NArray> QDServerList::categoryMembers(NString* uid) {
    if (!uid || uid->isEqual(kQDServerStorageAllServersUID)) return NRef<NArray>(servers_.get());
    NRef<NMutableArray> members = NMutableArray::array();
    NFOREACH(NObject, server, servers_) {
        NRef<NArray> groups = server ? categoriesOfServer(server.get()) : nullptr;
        if (groups && groups->containsObject(uid)) members->addObject(server.get());
    }
    return NRef<NArray>(members.get());
}

bool QDServerList::categoryHasServers(NString* uid) {
    if (!uid) return false;
    if (uid->isEqual(kQDServerStorageAllServersUID)) return servers_->count() > 0;
    return categoryMembers(uid)->count() > 0;
}

void QDServerList::notifyCategoriesChanged(NSet* uids, bool notify) {
    if (!uids || !notify) return;
    NFOREACH(NString, uid, uids->allObjects()) {
        if (NRef<QDNetScannerStored> scanner = scannerForCategoryUID(uid.get()))
            observers_.scannerUpdated.perform(NRef<QDServerList>(this), NRef<QDNetScanner>(scanner.get()));
    }
}

// ---- scanner callbacks ----

void QDServerList::scannerDidReset(NRef<QDNetScanner> scanner) {
    observers_.scannerReset.perform(NRef<QDServerList>(this), scanner);
    if (!scanner) return;
    if (!isUnifiedScanner(scanner.get())) {
        updateGroupScannerItems(scanner->uid().get(), nullptr);
    } else if (QDNetScannerLocal* local = ncast<QDNetScannerLocal>(scanner.get())) {
        local->replaceItems(nullptr);
        relinkScanner(local);
    }
}

void QDServerList::scannerItemsDidChange(NRef<QDNetScanner> scanner, NRef<NArray> items) {
    if (!scanner) return;
    if (!isUnifiedScanner(scanner.get())) {
        updateGroupScannerItems(scanner->uid().get(), items.get());
    } else if (QDNetScannerLocal* local = ncast<QDNetScannerLocal>(scanner.get())) {
        local->replaceItems(items.get());
        relinkScanner(local);
        updateHostAddresses(items.get());
    }
}

void QDServerList::scannerDidChange(NRef<QDNetScanner> scanner) {
    observers_.scannerUpdated.perform(NRef<QDServerList>(this), scanner);
    observers_.scannerChanged.perform(NRef<QDServerList>(this), scanner);
}

// ---- owner queries ----

bool QDServerList::isCloudMachineListLoggedIn() {
    return inetScanner_ && inetScanner_->isLoggedIn();
}

NRef<NKeychain> QDServerList::storageKeychain() {
    NRef<NKeychainCloud> cloud = storage_ ? storage_->keychain() : nullptr;
    return cloud ? NRef<NKeychain>(cloud.get()) : keychain_;
}

// ---- names ----

NRef<NString> QDServerList::fileSafeName(NString* name) {
    if (!name) return nullptr;
    uint64_t length =
        name->length() < kQDServerListFileSafeNameLength ? name->length() : kQDServerListFileSafeNameLength;
    // A character of two units is kept whole or left out, never cut in half.
    if (length < name->length() && length > 0 && name->characterAtIndex(length - 1) >= 0xD800 &&
        name->characterAtIndex(length - 1) <= 0xDBFF)
        --length;
    NRef<NMutableString> safe = NMutableString::string();
    for (uint64_t i = 0; i < length; ++i) {
        char16_t unit = name->characterAtIndex(i);
        switch (unit) {
            case u'"':
            case u'%':
            case u'*':
            case u'/':
            case u':':
            case u'<':
            case u'>':
            case u'?':
            case u'\\':
            case u'|':
                unit = u'_';
                break;
            default:
                if (unit < 32) unit = u'_';
                break;
        }
        safe->appendCharacter(unit);
    }
    return NRef<NString>(safe.get());
}
