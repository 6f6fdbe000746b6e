// Lookups of the server list (scanners, groups, computers and the computers that use a shared item)
// and the group operations (add, replace, remove and move groups, a computer's groups, removal of
// computers). Group indexes come from views and the local HTTP API, so every index is checked: "All
// computers" stays first and cannot be removed or moved, and an index outside the list changes
// nothing.
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NSet.h"
#include "foundation/core/NLog.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

constexpr char kQDServerListQueriesTag[] = "QDServerList";

}  // namespace

// ---- scanners and groups ----

bool QDServerList::isAwaitingCloudList() {
    if (cloudListReceived_ || !inetScanner_) return false;
    return inetScanner_->isLoggedIn();
}

NRef<NArray> QDServerList::scannersInSection(int32_t section) {
    if (section == 0) return NRef<NArray>(scanners_.get());
    if (section == 1)
        return unifiedScanner_ ? NArray::arrayWithObject(unifiedScanner_.get())
                               : NRef<NArray>(NArray::array());
    return nullptr;
}

NRef<QDNetScanner> QDServerList::scannerWithUid(NString* uid) {
    if (NRef<QDNetScannerStored> group = scannerForCategoryUID(uid)) return NRef<QDNetScanner>(group.get());
    NRef<NString> unified = unifiedScanner_ ? unifiedScanner_->uid() : nullptr;
    if (unified && uid && unified->isEqual(uid)) return NRef<QDNetScanner>(unifiedScanner_.get());
    return nullptr;
}

NRef<QDNetScanner> QDServerList::scannerWithUidInArray(NArray* scanners, NString* uid) {
    NFOREACH(QDNetScanner, scanner, scanners) {
        NRef<NString> own = scanner ? scanner->uid() : nullptr;
        if (scanner && nisEqualObjects(own.get(), uid)) return scanner;
    }
    return nullptr;
}

NRef<NMutableArray> QDServerList::categoryUIDs() {
    NRef<NMutableArray> uids = NMutableArray::array();
    for (uint64_t i = 1; i < scanners_->count(); ++i) {
        QDNetScanner* scanner = ncast<QDNetScanner>(scanners_->objectAtIndexNoRetain(i));
        NRef<NString> uid = scanner ? scanner->uid() : nullptr;
        if (uid) uids->addObject(uid.get());
    }
    return uids;
}

NRef<NString> QDServerList::categoryName(NString* uid) {
    if (!uid || uid->isEqual(kQDServerStorageAllServersUID)) return nullptr;
    NRef<QDNetScannerStored> scanner = scannerForCategoryUID(uid);
    return scanner ? scanner->name() : nullptr;
}

NRef<NMutableArray> QDServerList::categoryNames(NArray* uids) {
    NRef<NMutableArray> names = NMutableArray::array();
    NFOREACH(NString, uid, uids) {
        if (NRef<NString> name = categoryName(uid.get())) names->addObject(name.get());
    }
    return names;
}

// ---- computers ----

NRef<QDCommonSettings> QDServerList::serverWithUid(NString* uid) {
    uint64_t index = indexOfServerWithUid(uid);
    return index == NNotFound ? nullptr : ncast<QDCommonSettings>(servers_->objectAtIndex(index));
}

NRef<QDCommonSettings> QDServerList::findServerWithUid(NString* uid) {
    if (NRef<QDCommonSettings> stored = serverWithUid(uid)) return stored;
    if (!uid || !unifiedScanner_) return nullptr;
    NFOREACH(RFBServerSettings, discovered, unifiedScanner_->discoveredServers()) {
        NRef<NString> own = discovered ? discovered->serverUid() : nullptr;
        if (own && own->isEqual(uid)) return NRef<QDCommonSettings>(discovered.get());
    }
    return nullptr;
}

NRef<NMutableArray> QDServerList::serversUsingSSHServer(NString* uid) {
    NRef<NMutableArray> users = NMutableArray::array();
    NFOREACH(RFBServerSettings, settings, servers_) {
        if (settings && nisEqualObjects(settings->stringForKey(kRFBKeySSHTunnelUID).get(), uid))
            users->addObject(settings.get());
    }
    return users;
}

NRef<NMutableArray> QDServerList::serversUsingRDGateway(NString* uid) {
    NRef<NMutableArray> users = NMutableArray::array();
    NFOREACH(RDPSettings, settings, servers_) {
        if (settings && nisEqualObjects(settings->stringForKey(kRFBKeyRDPTsgUID).get(), uid))
            users->addObject(settings.get());
    }
    return users;
}

NRef<NMutableArray> QDServerList::serversUsingCommonCredential(NString* uid) {
    NRef<NMutableArray> users = NMutableArray::array();
    NFOREACH(NObject, server, servers_) {
        if (RFBServerSettings* settings = ncast<RFBServerSettings>(server.get())) {
            if (nisEqualObjects(settings->stringForKey(kRFBKeyCommonCredentialUID).get(), uid))
                users->addObject(settings);
        } else if (QDCloudSettings* cloud = ncast<QDCloudSettings>(server.get())) {
            NFOREACH(RFBServerSettings, subsetting, cloud->subsettingsForConnections()) {
                if (subsetting &&
                    nisEqualObjects(subsetting->stringForKey(kRFBKeyCommonCredentialUID).get(), uid)) {
                    users->addObject(cloud);
                    break;
                }
            }
        }
    }
    return users;
}

// ---- group operations ----

void QDServerList::addScanners(NArray* scanners) {
    bool addedGroup = false;
    NFOREACH(QDNetScanner, scanner, scanners) {
        if (!scanner) continue;
        if (observeScanner(scanner.get()) != NNotFound) addedGroup = true;
    }
    observers_.scannersReloaded.perform(NRef<QDServerList>(this));
    if (addedGroup) (void)saveGroups();  // the storage reports a failed write
}

void QDServerList::replaceScanner(QDNetScanner* scanner) {
    if (!scanner) return;
    if (isUnifiedScanner(scanner)) {
        unifiedScanner_ = NRef<QDNetScannerLocal>(ncast<QDNetScannerLocal>(scanner));
        return;
    }
    uint64_t index = scanners_->indexOfObject(scanner);
    if (index == NNotFound) return;
    (void)replaceScannerAtIndex(scanner, index);  // refuses "All computers"
}

void QDServerList::removeScanner(QDNetScanner* scanner) {
    uint64_t index = scanner ? scanners_->indexOfObject(scanner) : NNotFound;
    if (index != NNotFound) (void)removeScannerAtIndex(index);
}

bool QDServerList::removeScannerAtIndex(uint64_t index) {
    if (index == 0 || index >= scanners_->count()) {
        nlog(kQDServerListQueriesTag, this, kNLogLevelWarn, "refusing to remove the group at index %llu",
             (unsigned long long)index);
        return false;
    }
    NRef<QDNetScanner> removed = ncast<QDNetScanner>(scanners_->objectAtIndex(index));
    NRef<NString> uid = removed ? removed->uid() : nullptr;
    if (removed) removed->detach();
    scanners_->removeObjectAtIndex(index);
    observers_.scannersReloaded.perform(NRef<QDServerList>(this));
    NRef<NMutableSet> changed = NMutableSet::set();
    NFOREACH(RFBServerSettings, settings, servers_) {
        NRef<NArray> groups = settings ? settings->categories() : nullptr;
        if (!uid || !groups || !groups->containsObject(uid.get())) continue;
        NRef<NMutableArray> kept = NMutableArray::array();
        NFOREACH(NString, group, groups) {
            if (group && !group->isEqual(uid.get())) kept->addObject(group.get());
        }
        settings->setCategories(kept.get());
        changed->addObject(kQDServerStorageAllServersUID);
        NFOREACH(NString, group, kept) changed->addObject(group.get());
        NResult written = storage_ ? storage_->writeServerFile(settings.get()) : NResult(NResultFail);
        if (written.failed())
            nlog(kQDServerListQueriesTag, this, kNLogLevelWarn, "Failed to save server %N",
                 settings->serverUid().get());
    }
    relinkUnifiedScanner();
    notifyCategoriesChanged(changed.get(), true);
    (void)saveGroups();
    return true;
}

bool QDServerList::moveScanner(uint64_t from, uint64_t to) {
    const uint64_t count = scanners_->count();
    if (from == 0 || to == 0 || from >= count || to >= count) {
        nlog(kQDServerListQueriesTag, this, kNLogLevelWarn, "refusing to move the group at %llu to %llu",
             (unsigned long long)from, (unsigned long long)to);
        return false;
    }
    NRef<NObject> moved = scanners_->objectAtIndex(from);
    scanners_->removeObjectAtIndex(from);
    scanners_->insertObjectAtIndex(moved.get(), to);
    observers_.scannersReloaded.perform(NRef<QDServerList>(this));
    (void)saveGroups();
    return true;
}

void QDServerList::setServerCategories(NArray* categories, NString* serverUid, bool notify) {
    uint64_t index = indexOfServerWithUid(serverUid);
    if (index == NNotFound) return;
    NObject* server = servers_->objectAtIndexNoRetain(index);
    if (QDCloudSettings* cloud = ncast<QDCloudSettings>(server)) {
        if (!canEditCloudGroups()) {
            nlog(kQDServerListQueriesTag, this, kNLogLevelInfo,
                 "no update groups permission, ignoring group update");
            return;
        }
        // The local entry changes when the account's next list comes.
        if (inetScanner_)
            (void)inetScanner_->updateMachine(cloud->machineUID().get(), nullptr, categories, nullptr);
        return;
    }
    RFBServerSettings* settings = ncast<RFBServerSettings>(server);
    if (!settings) return;
    NRef<RFBServerSettings> keep(settings);
    NRef<NMutableSet> changed = NMutableSet::setWithObject(kQDServerStorageAllServersUID);
    addGroupUids(changed.get(), settings->categories().get());
    addGroupUids(changed.get(), categories);
    settings->setCategories(categories ? categories : NArray::array().get());
    if (storage_) {
        NResult written = storage_->writeServerFile(settings);
        if (written.failed())
            nlog(kQDServerListQueriesTag, this, kNLogLevelWarn, "Failed to save server %N", serverUid);
    }
    notifyCategoriesChanged(changed.get(), notify);
}

void QDServerList::removeServers(NArray* uids, bool confirmAccountRemoval) {
    removeServersWithUids(uids, true, confirmAccountRemoval);
    relinkUnifiedScanner();
}

void QDServerList::removeServerWithUid(NString* uid, bool confirmAccountRemoval) {
    if (uid) removeServers(NArray::arrayWithObject(uid).get(), confirmAccountRemoval);
}

void QDServerList::removeViewObservers() {
    observers_.scannersReloaded.removeAll();
    observers_.scannerUpdated.removeAll();
    observers_.scannerReset.removeAll();
    observers_.scannerChanged.removeAll();
    observers_.hostAddresses.removeAll();
}

bool QDServerList::serviceHostAndPort(NDictionary* service, NRef<NString>* host, int32_t* port) {
    if (!service) return false;
    NRef<NArray> addresses = ncast<NArray>(service->objectForKey(NSTR("serviceAddresses")));
    NRef<NDictionary> first =
        addresses && addresses->count() > 0 ? ncast<NDictionary>(addresses->objectAtIndex(0)) : nullptr;
    NRef<NNumber> number = first ? ncast<NNumber>(first->objectForKey(NSTR("port"))) : nullptr;
    if (NRef<NString> name = service->stringForKey(NSTR("hostName"))) {
        if (host) *host = name;
        if (!number) return false;
        if (port) *port = number->intValue();
        return true;
    }
    NRef<NString> address = first ? first->stringForKey(NSTR("address")) : nullptr;
    if (!address || !number) return false;
    if (host) *host = address;
    if (port) *port = number->intValue();
    return true;
}
