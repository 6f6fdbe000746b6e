// The import of the local storage into the signed-in account's storage. The source is opened read
// only; every imported item is bound to the current storage's keychain before it is saved, so its
// secrets land where the current storage keeps them. GUI thread.
#include "foundation/core/NLog.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDCommonCredential.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/SSHServerSettings.h"

namespace {

constexpr char kQDServerListImportTag[] = "QDServerList";

// The computer's secrets, read from the source's keychain, move with it to the new keychain.
void qdserverListImportRebind(RFBServerSettings* settings, NKeychain* keychain) {
    settings->loadSecretsIfNeeded();
    NRef<NMutableDictionary> secrets = NMutableDictionary::dictionary();
    NFOREACH(NString, key, settings->secretKeys()) {
        if (!key) continue;
        if (NRef<NObject> value = settings->objectForKey(key.get()))
            secrets->setObjectForKey(value.get(), key.get());
    }
    settings->setKeychain(keychain);
    NFOREACH(NString, key, secrets->allKeys()) {
        // Set again, so the next save writes them into the new keychain.
        if (key)
            (void)settings->setObjectForKey(secrets->objectForKey(key.get()).get(), key.get());  // always 0
    }
}

}  // namespace

NRef<QDServerStorage> QDServerList::openLocalStorageForImport() {
    if (!storageFolder_) return nullptr;
    NRef<QDServerStorageNames> names = storageNames_ ? ncast<QDServerStorageNames>(storageNames_->copy())
                                                     : QDServerStorageNames::defaultNames();
    if (!names) return nullptr;
    names->setCloudUserID(nullptr);
    NRef<QDServerStorage> local = nnew<QDServerStorage>();
    local->setReadOnly(true);
    local->initWithFolder(storageFolder_.get(), names.get(), keychain_.get(), nullptr);
    local->enableCloudSync(kQDServerStorageSyncLocal, false);
    return local;
}

bool QDServerList::checkLocalStorageImport() {
    nlog(kQDServerListImportTag, this, kNLogLevelInfo, "Check if need import local storage");
    if (!storageNames_ || !storageNames_->cloudUserID()) return false;
    NRef<QDServerStorage> local = openLocalStorageForImport();
    if (!local) return false;
    NRef<NMutableArray> servers = NMutableArray::array();
    NRef<NMutableSet> changed;
    if (local->load(servers.get(), &changed).failed()) return false;
    NRef<NArray> groups = local->loadCategories();
    return servers->count() > 0 || local->sshServers()->count() > 0 || local->rdGateways()->count() > 0 ||
           local->commonCredentials()->count() > 0 || (groups && groups->count() > 0) ||
           local->hasLocalSubsettings();
}

void QDServerList::importLocalStorage(NResult* status, NRef<QDStorageImportStats>* stats) {
    NRef<QDServerStorageNames> current = storage_ ? storage_->storageNames() : nullptr;
    if (!current || !current->cloudUserID()) {
        nlog(kQDServerListImportTag, this, kNLogLevelInfo, "current storage is local");
        if (status) *status = NResultFail;
        return;
    }
    NRef<QDServerStorage> local = openLocalStorageForImport();
    if (!local) {
        if (status) *status = NResultFail;
        return;
    }
    importLocalStorageToCloud(status, local.get(), stats);
}

void QDServerList::importLocalStorageToCloud(NResult* status, QDServerStorage* source,
                                             NRef<QDStorageImportStats>* stats) {
    NRef<QDStorageImportStats> counts = nnew<QDStorageImportStats>();
    if (stats) *stats = counts;
    auto finish = [&](NResult result) {
        if (status) *status = result;
    };
    if (!source || !storage_) return finish(NResultFail);
    NRef<NMutableArray> loaded = NMutableArray::array();
    NRef<NMutableSet> loadedGroups;
    NResult listed = source->load(loaded.get(), &loadedGroups);
    if (listed.failed()) {
        nlog(kQDServerListImportTag, this, kNLogLevelWarn, "failed to load storage %d", listed.code());
        return finish(listed);
    }
    NRef<NKeychainCloud> target = storage_->keychain();
    NRef<QDServerList> self(this);

    NFOREACH(SSHServerSettings, item, source->sshServers()) {
        NRef<NString> uid = item ? item->uid() : nullptr;
        if (!uid || storage_->sshServerWithUid(uid.get(), false)) continue;
        nlog(kQDServerListImportTag, this, kNLogLevelInfo, "importing SSH server %N (%N)",
             item->displayTitle().get(), uid.get());
        NRef<SSHServerSettings> copy =
            SSHServerSettings::itemWithDictionary(item->dictionary().get(), target.get());
        NResult saved = copy ? storage_->saveSSHServer(copy.get()) : NResult(NResultFail);
        if (saved.failed()) {
            nlog(kQDServerListImportTag, this, kNLogLevelWarn,
                 "failed to save SSH server %d, aborting import", saved.code());
            return finish(saved);
        }
        ++counts->sshServerCount;
    }
    if (counts->sshServerCount > 0) observers_.sshServers.perform(self);

    NFOREACH(RDGServerSettings, item, source->rdGateways()) {
        NRef<NString> uid = item ? item->uid() : nullptr;
        if (!uid || storage_->rdGatewayWithUid(uid.get(), false)) continue;
        nlog(kQDServerListImportTag, this, kNLogLevelInfo, "importing RDG server %N (%N)",
             item->displayTitle().get(), uid.get());
        NRef<RDGServerSettings> copy =
            RDGServerSettings::itemWithDictionary(item->dictionary().get(), target.get());
        NResult saved = copy ? storage_->saveRDGateway(copy.get()) : NResult(NResultFail);
        if (saved.failed()) {
            nlog(kQDServerListImportTag, this, kNLogLevelWarn,
                 "failed to save RDG server %d, aborting import", saved.code());
            return finish(saved);
        }
        ++counts->rdGatewayCount;
    }
    if (counts->rdGatewayCount > 0) observers_.rdGateways.perform(self);

    NFOREACH(QDCommonCredential, item, source->commonCredentials()) {
        NRef<NString> uid = item ? item->uid() : nullptr;
        if (!uid || storage_->commonCredentialWithUid(uid.get(), false)) continue;
        nlog(kQDServerListImportTag, this, kNLogLevelInfo, "importing common cred server %N (%N)",
             item->name().get(), uid.get());
        NRef<QDCommonCredential> copy =
            QDCommonCredential::credentialWithDictionary(item->dictionaryWithSecrets().get(), target.get());
        NResult saved = copy ? storage_->saveCommonCredential(copy.get()) : NResult(NResultFail);
        if (saved.failed()) {
            nlog(kQDServerListImportTag, this, kNLogLevelWarn,
                 "failed to save common cred %d, aborting import", saved.code());
            return finish(saved);
        }
        ++counts->commonCredentialCount;
    }
    if (counts->commonCredentialCount > 0) observers_.commonCredentials.perform(self);

    NFOREACH(NDictionary, group, source->loadCategories()) {
        NRef<NString> uid = group ? group->stringForKey(kQDServerStorageGroupUIDKey) : nullptr;
        // A group without a uid could never be matched again: it would come back with every import.
        if (!uid || uid->length() == 0 || scannerForCategoryUID(uid.get())) continue;
        NRef<QDNetScanner> scanner = QDNetScanner::scannerWithSettings(group.get(), this);
        if (!scanner) continue;
        nlog(kQDServerListImportTag, this, kNLogLevelInfo, "importing new group %N (%N)",
             group->stringForKey(kQDServerStorageGroupNameKey).get(), uid.get());
        ++counts->groupCount;
        NRef<NString> type = scanner->scannerType();
        if (type && type->isEqual(kQDNetScannerTypeUnified))
            scanner->detach();  // the unified scanner is the list's own, never a group
        else
            (void)observeScanner(scanner.get());
    }

    NRef<NMutableSet> changed = NMutableSet::set();
    NFOREACH(RFBServerSettings, settings, loaded) {
        NRef<NString> uid = settings ? settings->serverUid() : nullptr;
        if (!uid || indexOfServerWithUid(uid.get()) != NNotFound) continue;
        nlog(kQDServerListImportTag, this, kNLogLevelInfo, "importing new server %N (%N)",
             settings->name().get(), uid.get());
        qdserverListImportRebind(settings.get(), target.get());
        NResult saved = NResultOK;
        NRef<NMutableSet> groups = storage_->saveServer(servers_.get(), settings.get(), &saved);
        if (saved.failed()) continue;  // the storage reported it (writeDidFail)
        ++counts->serverCount;
        if (groups) changed->unionSet(groups.get());
    }

    // The local choices for the account's cloud connections; one the current storage already has (its
    // item file or its device part) stays as it is.
    NFOREACH(QDCloudSettings, cloud, NArray::arrayWithArray(servers_.get())) {
        NRef<NString> machine = cloud ? cloud->machineUID() : nullptr;
        if (!machine) continue;
        NFOREACH(QDServerInfoConnection, connection, cloud->connections()) {
            if (!connection || storage_->hasLocalSubsetting(machine.get(), connection.get())) continue;
            NRef<NData> present;
            NRef<NData> presentDevice;
            if (storage_->readSubsettingData(machine.get(), connection.get(), &present, &presentDevice))
                continue;
            NRef<RFBServerSettings> subsetting = source->loadSubsetting(machine.get(), connection.get());
            if (!subsetting) continue;
            nlog(kQDServerListImportTag, this, kNLogLevelInfo, "importing subsetting %N %N", machine.get(),
                 connection->connectionType().get());
            qdserverListImportRebind(subsetting.get(), target.get());
            NResult saved = NResultOK;
            NRef<NMutableSet> groups = saveServer(subsetting.get(), &saved);
            if (saved.failed()) continue;  // the storage reported it (writeDidFail)
            ++counts->subsettingCount;
            if (groups) changed->unionSet(groups.get());
        }
    }

    NResult result = NResultOK;
    if (counts->groupCount > 0) {
        result = saveGroups();
        observers_.scannersReloaded.perform(self);
    } else if (changed->count() > 0) {
        notifyCategoriesChanged(changed.get(), true);
    }
    finish(result);
}
