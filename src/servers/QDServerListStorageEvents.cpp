// The storage's item and keychain events, the removal of computers and the saving of computers,
// cloud computers and their subsettings.
//
// Another device changes the items folder one file at a time, and a rename arrives as an added and a
// removed file in either order. So a removed file takes its computer out of the list only when no
// other file of the same uid remains, and what only this device keeps of a computer (its secrets in
// the keychain, its device part, its screenshots) is not deleted on the event: the uid is noted in
// the properties file and purged by the orphan sweep of a later load, when neither a file nor a
// computer of that uid exists any more.
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NSet.h"
#include "foundation/core/NLog.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerFileNames.h"
#include "servers/QDServerList.h"
#include "settings/QDCommonCredential.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"

namespace {

constexpr char kQDServerListEventsTag[] = "QDServerList";
// The properties key of the uids whose local remains wait for the orphan sweep.
#define kQDServerListOrphanUIDsKey NSTR("orphanedServerUids")
// The properties key of the file names of SSH servers, RD gateways and shared credentials another
// device removed, whose secrets wait for the orphan sweep.
#define kQDServerListOrphanItemsKey NSTR("orphanedItemFiles")
// The name the cloud file storage gives a local edit a cloud change displaced: "<name>.conflict".
#define kQDServerListConflictSuffix NSTR(".conflict")

bool qdServerListEventsHasExtension(NString* name, NString* extension) {
    NRef<NString> own = name ? name->pathExtension() : nullptr;
    return own && own->isEqual(extension);
}

NRef<NString> qdServerListEventsSuffix(NString* text, NString* prefix) {
    if (!text || !text->hasPrefix(prefix) || text->length() == prefix->length()) return nullptr;
    return text->substringFromIndex(prefix->length());
}

}  // namespace

NRef<NString> QDServerList::uidOfItemFileName(NString* name) {
    NRef<NString> last = name ? name->lastPathComponent() : nullptr;
    if (!last) return nullptr;
    NRange dot = last->rangeOfString(NSTR("."));
    if (dot.location == NNotFound || dot.location == 0) return nullptr;
    NRef<NString> stem = last->substringToIndex(dot.location);
    NRange blank = stem->rangeOfString(NSTR(" "));
    if (blank.location != NNotFound) stem = stem->substringFromIndex(blank.location + 1);
    // File names carry escaped uids; a name that is no escape's result (older folders) is the uid.
    NRef<NString> uid = qdserverfiles::uidFromEscapedName(stem.get());
    if (!uid) uid = stem;
    return uid->length() > 0 ? uid : nullptr;
}

// ---- events ----

void QDServerList::storageItemDidChange(NRef<QDServerStorage> storage, NRef<NString> path) {
    if (!storage || storage.get() != storage_.get() || !path) return;
    NRef<NString> name = path->lastPathComponent();
    if (name->isEqual(kQDServerStorageOldCategoriesFile)) {
        NRef<NFileStorage> device = storage_->deviceSettingsStorage();
        if (device && device->dataForKey(kQDServerStorageCategoriesFile)) {
            nlog(kQDServerListEventsTag, this, kNLogLevelInfo,
                 "have new categories, ignoring cloud update of categories.plist");
            return;
        }
        nlog(kQDServerListEventsTag, this, kNLogLevelInfo, "add/update: reloading categories");
        loadStorage(true);
        return;
    }
    if (keepsUnsentEdit(name.get()) || hasUnsentEditUnderOtherName(name.get())) return;
    nlog(kQDServerListEventsTag, this, kNLogLevelInfo, "add/update: reloading item %N", name.get());
    reloadStorageItem(name.get());
}

void QDServerList::noteUnsentEdit(NString* name) {
    NRef<NCloudFileStorage> files = storage_ ? storage_->fileStorage() : nullptr;
    if (!name || !files || !files->isSyncEnabled()) return;
    NRef<NData> written = files->contentsAtPath(name);
    unsentEdits_.note(name, written.get());
}

void QDServerList::recacheSubsetting(NString* name, NData* data) {
    NRef<NString> machine;
    NRef<QDServerInfoConnection> connection;
    if (parseQuickConnectString(subsettingKeyOfFileName(name).get(), &machine, &connection).failed()) return;
    NRef<QDCloudSettings> cloud = cloudServerWithMachineUID(machine.get());
    if (!cloud || !storage_) return;
    NRef<NFileStorage> device = storage_->deviceSettingsStorage();
    NRef<NData> local = device ? device->dataForKey(name) : nullptr;
    // The edit as it was written (its device part is this device's own and still in place).
    if (NRef<RFBServerSettings> kept =
            storage_->subsettingWithData(data, local.get(), machine.get(), connection.get()))
        cloud->cacheSubsetting(connection.get(), kept.get());
}

bool QDServerList::hasUnsentEditUnderOtherName(NString* name) {
    NRef<NString> uid = uidOfItemFileName(name);
    NRef<NString> extension = name->pathExtension();
    NRef<NCloudFileStorage> files = storage_ ? storage_->fileStorage() : nullptr;
    if (!uid || !files || unsentEdits_.isEmpty()) return false;
    NFOREACH(NString, edited, unsentEdits_.names()) {
        if (!edited || edited->isEqual(name) ||
            !qdServerListEventsHasExtension(edited.get(), extension.get()))
            continue;
        NRef<NString> other = uidOfItemFileName(edited.get());
        if (!other || !other->isEqual(uid.get())) continue;
        NRef<NData> mine = unsentEdits_.edit(edited.get());
        NRef<NData> there = files->contentsAtPath(edited.get());
        if (!mine || !there || !there->isEqual(mine.get())) continue;
        nlog(kQDServerListEventsTag, this, kNLogLevelWarn,
             "%N arrived while the local edit of %N is not sent yet: the list keeps the edit", name,
             edited.get());
        return true;
    }
    return false;
}

bool QDServerList::keepsUnsentEdit(NString* name) {
    NRef<NData> mine = unsentEdits_.take(name);  // one answer per edit; a later change is the cloud's
    if (!mine) return false;
    NRef<NCloudFileStorage> files = storage_ ? storage_->fileStorage() : nullptr;
    NRef<NString> copy = name->stringByAppendingString(kQDServerListConflictSuffix);
    NRef<NData> kept = files ? files->contentsAtPath(copy.get()) : nullptr;
    if (!kept || !kept->isEqual(mine.get())) {
        if (NRef<NString> uid = uidOfItemFileName(name)) unsentEdits_.release(uid.get());
        return false;
    }
    if (NRef<NString> uid = uidOfItemFileName(name))
        if (qdServerListEventsHasExtension(name, kQDServerStorageServerExtension))
            unsentEdits_.keep(uid.get());
    if (qdServerListEventsHasExtension(name, kQDServerStorageSubsettingExtension))
        recacheSubsetting(name, mine.get());
    nlog(kQDServerListEventsTag, this, kNLogLevelWarn,
         "a cloud change of %N met the local edit not sent yet: the list keeps the edit (also in %N)", name,
         copy.get());
    return true;
}

void QDServerList::reloadStorageItem(NString* name) {
    if (!storage_ || !name) return;
    if (qdServerListEventsHasExtension(name, kQDServerStorageServerExtension)) {
        NRef<NMutableSet> changed;
        NRef<RFBServerSettings> settings;
        NResult loaded = storage_->loadServerItem(servers_.get(), name, &changed, &settings);
        if (loaded.failed()) {
            // A file caught half-synchronised keeps the last good computer; only a file that is gone
            // (and has no other file of its uid) takes the computer away.
            NRef<NString> uid = settings ? settings->serverUid() : uidOfItemFileName(name);
            NRef<NCloudFileStorage> files = storage_->fileStorage();
            if (uid && files && !files->fileExists(name) && !remainingItemFile(uid.get(), name))
                removeServersWithUids(NArray::arrayWithObject(uid.get()).get(), false, false);
            return;
        }
        notifyCategoriesChanged(changed.get(), true);
        return;
    }
    NRef<QDServerList> keep(this);
    if (qdServerListEventsHasExtension(name, kQDServerStorageSSHServerExtension)) {
        if (storage_->loadSSHServerItem(name)) observers_.sshServers.perform(keep);
    } else if (qdServerListEventsHasExtension(name, kQDServerStorageRDGatewayExtension)) {
        if (storage_->loadRDGatewayItem(name)) observers_.rdGateways.perform(keep);
    } else if (qdServerListEventsHasExtension(name, kQDServerStorageCredentialExtension)) {
        if (storage_->loadCommonCredentialItem(name)) observers_.commonCredentials.perform(keep);
    } else if (qdServerListEventsHasExtension(name, kQDServerStorageSubsettingExtension)) {
        clearCloudSubsetting(subsettingKeyOfFileName(name).get());
    }
}

NRef<NString> QDServerList::subsettingKeyOfFileName(NString* name) {
    NRef<NString> stem = name ? name->lastPathComponent()->stringByDeletingPathExtension() : nullptr;
    if (!stem || stem->length() == 0) return nullptr;
    NRef<NString> key = qdserverfiles::uidFromEscapedName(stem.get());
    return key ? key : stem;
}

NRef<NString> QDServerList::remainingItemFile(NString* uid, NString* like) {
    NRef<NCloudFileStorage> files = storage_ ? storage_->fileStorage() : nullptr;
    if (!files || !uid) return nullptr;
    NRef<NError> error;
    NRef<NArray> names = files->contentsOfDirectory(NSTR("/"), &error);
    NRef<NString> skip = like ? like->lastPathComponent() : nullptr;
    NRef<NString> extension = skip ? skip->pathExtension() : nullptr;
    NFOREACH(NString, name, names) {
        if (!name || (skip && name->isEqual(skip.get()))) continue;
        if (extension && !qdServerListEventsHasExtension(name.get(), extension.get())) continue;
        NRef<NString> other = uidOfItemFileName(name.get());
        if (other && other->isEqual(uid)) return name;
    }
    return nullptr;
}

void QDServerList::storageItemDidRemove(NRef<QDServerStorage> storage, NRef<NString> path) {
    if (!storage || storage.get() != storage_.get() || !path) return;
    nlog(kQDServerListEventsTag, this, kNLogLevelInfo, "remove: removing item");
    NRef<NString> name = path->lastPathComponent();
    if (keepsUnsentEdit(name.get())) {
        // The list keeps the edit; unless it is saved again, a later load finds the computer gone
        // and the sweep takes what this device kept of it.
        NRef<NString> kept = uidOfItemFileName(name.get());
        if (kept && qdServerListEventsHasExtension(name.get(), kQDServerStorageServerExtension))
            deferOrphanPurge(kept.get(), kQDServerListOrphanUIDsKey);
        return;
    }
    if (qdServerListEventsHasExtension(name.get(), kQDServerStorageSubsettingExtension)) {
        clearCloudSubsetting(subsettingKeyOfFileName(name.get()).get());
        return;
    }
    NRef<NString> uid = uidOfItemFileName(name.get());
    if (!uid) return;
    // A rename whose new file came first: the computer stays, read from the file that remains.
    if (NRef<NString> remaining = remainingItemFile(uid.get(), name.get())) {
        reloadStorageItem(remaining.get());
        return;
    }
    if (qdServerListEventsHasExtension(name.get(), kQDServerStorageServerExtension)) {
        removeServersWithUids(NArray::arrayWithObject(uid.get()).get(), false, false);
        return;
    }
    // An SSH server, RD gateway or shared credential: it leaves its list now, its secrets wait for
    // the orphan sweep (a rename may still bring it back), and the computers that use it are another
    // device's to save again.
    NRef<NString> extension = name->pathExtension();
    if (!QDServerStorage::keychainPrefixOfSharedItem(extension.get())) return;
    const bool listed = storage_->forgetSharedItem(uid.get(), extension.get());
    deferOrphanPurge(qdserverfiles::fileNameForUid(uid.get(), extension.get()).get(),
                     kQDServerListOrphanItemsKey);
    if (!listed) return;
    NRef<QDServerList> keep(this);
    if (extension->isEqual(kQDServerStorageSSHServerExtension))
        observers_.sshServers.perform(keep);
    else if (extension->isEqual(kQDServerStorageRDGatewayExtension))
        observers_.rdGateways.perform(keep);
    else
        observers_.commonCredentials.perform(keep);
}

void QDServerList::keychainItemsDidChange(NRef<QDServerStorage> storage, NRef<NArray> items) {
    if (!storage || storage.get() != storage_.get()) return;
    NRef<NMutableSet> changed = NMutableSet::set();
    bool credentials = false;
    bool gateways = false;
    bool tunnels = false;
    NFOREACH(NDictionary, item, items) {
        NRef<NString> service = item ? item->stringForKey(kNKeychainAttrService) : nullptr;
        if (!service) continue;
        if (NRef<NString> uid = qdServerListEventsSuffix(service.get(), kQDCredentialKeychainLabelPrefix)) {
            if (NRef<QDCommonCredential> credential = storage_->commonCredentialWithUid(uid.get(), false)) {
                credential->loadSecrets();
                credentials = true;
            }
        } else if (NRef<NString> gatewayUid =
                       qdServerListEventsSuffix(service.get(), kRDGKeychainLabelPrefix)) {
            if (NRef<RDGServerSettings> gateway = storage_->rdGatewayWithUid(gatewayUid.get(), false)) {
                gateway->loadSecrets();
                gateways = true;
            }
        } else if (NRef<NString> tunnelUid =
                       qdServerListEventsSuffix(service.get(), kSSHKeychainLabelPrefix)) {
            if (NRef<SSHServerSettings> tunnel = storage_->sshServerWithUid(tunnelUid.get(), false)) {
                tunnel->loadSecrets();
                tunnels = true;
            }
        } else {
            nlog(kQDServerListEventsTag, this, kNLogLevelInfo, "keychain service %N updated", service.get());
            uint64_t index = indexOfServerWithUid(service.get());
            RFBServerSettings* settings =
                index != NNotFound ? ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain(index))
                                   : nullptr;
            if (settings) {
                settings->reloadSecretsIfLoaded();
                changed->addObject(kQDServerStorageAllServersUID);
                addGroupUids(changed.get(), settings->categories().get());
            } else {
                nlog(kQDServerListEventsTag, this, kNLogLevelInfo, "clearing cloud subsetting");
                clearCloudSubsetting(service.get());
            }
        }
    }
    notifyCategoriesChanged(changed.get(), true);
    NRef<QDServerList> keep(this);
    if (tunnels) observers_.sshServers.perform(keep);
    if (gateways) observers_.rdGateways.perform(keep);
    if (credentials) observers_.commonCredentials.perform(keep);
}

// ---- removal ----

uint64_t QDServerList::indexOfServerWithUid(NString* uid) {
    if (!uid) return NNotFound;
    for (uint64_t i = 0; i < servers_->count(); ++i) {
        NObject* server = servers_->objectAtIndexNoRetain(i);
        NRef<NString> own;
        if (RFBServerSettings* settings = ncast<RFBServerSettings>(server))
            own = settings->serverUid();
        else if (QDCloudSettings* cloud = ncast<QDCloudSettings>(server))
            own = cloud->serverUid();
        if (own && own->isEqual(uid)) return i;
    }
    return NNotFound;
}

void QDServerList::removeServersWithUids(NArray* uids, bool deleteFiles, bool confirmAccountRemoval) {
    if (!uids) return;
    NRef<NMutableSet> changed = NMutableSet::setWithObject(kQDServerStorageAllServersUID);
    NRef<NMutableArray> machines = NMutableArray::array();
    for (uint64_t i = 0; i < servers_->count();) {
        NObject* server = servers_->objectAtIndexNoRetain(i);
        QDCloudSettings* cloud = ncast<QDCloudSettings>(server);
        RFBServerSettings* settings = ncast<RFBServerSettings>(server);
        NRef<NString> uid = cloud ? cloud->serverUid() : settings ? settings->serverUid() : nullptr;
        if (!uid || !uids->containsObject(uid.get())) {
            ++i;
            continue;
        }
        addGroupUids(changed.get(), categoriesOfServer(server).get());
        if (cloud) {
            if (NRef<NString> machine = cloud->machineUID()) machines->addObject(machine.get());
            ++i;  // it leaves with the cloud's next machine list
            continue;
        }
        nlog(kQDServerListEventsTag, this, kNLogLevelInfo, "removing connection with uid %N.", uid.get());
        NRef<RFBServerSettings> keep(settings);
        if (deleteFiles) {
            if (storage_) storage_->removeServer(settings, true);
        } else {
            // Another device removed the file: what this device keeps waits for the orphan sweep.
            deferOrphanPurge(uid.get(), kQDServerListOrphanUIDsKey);
        }
        servers_->removeObjectAtIndex(i);
    }
    if (machines->count() > 0) {
        if (!confirmAccountRemoval) {
            // Taking a computer out of the account cannot be undone: only on the caller's explicit word.
            nlog(kQDServerListEventsTag, this, kNLogLevelWarn,
                 "not removing %d cloud computers from the account without confirmation",
                 (int)machines->count());
        } else {
            if (inetScanner_) (void)inetScanner_->removeMachines(machines.get());
            NFOREACH(NString, machine, machines) removeCloudSubsettingFiles(machine.get());
        }
    }
    reloadHistory(true);
    notifyCategoriesChanged(changed.get(), true);
}

void QDServerList::deferOrphanPurge(NString* uid, NString* key) {
    if (!storage_ || !uid) return;
    NRef<NDictionary> properties = storage_->readProperties();
    NRef<NMutableDictionary> updated =
        properties ? properties->mutableDictionaryCopy() : NMutableDictionary::dictionary();
    NRef<NArray> pending = ncast<NArray>(updated->objectForKey(key));
    NRef<NMutableArray> list = pending ? pending->mutableArrayCopy() : NMutableArray::array();
    if (list->containsObject(uid)) return;
    list->addObject(uid);
    updated->setObjectForKey(list.get(), key);
    NResult written = storage_->writeProperties(updated.get());
    if (written.failed())
        nlog(kQDServerListEventsTag, this, kNLogLevelWarn, "could not note %N for the orphan sweep (%d)", uid,
             written.code());
}

void QDServerList::sweepOrphans() {
    if (!storage_) return;
    NRef<NDictionary> properties = storage_->readProperties();
    NRef<NArray> pending =
        properties ? ncast<NArray>(properties->objectForKey(kQDServerListOrphanUIDsKey)) : nullptr;
    NRef<NArray> items =
        properties ? ncast<NArray>(properties->objectForKey(kQDServerListOrphanItemsKey)) : nullptr;
    if ((!pending || pending->count() == 0) && (!items || items->count() == 0)) return;
    NRef<NKeychainCloud> keychain = storage_->keychain();
    NFOREACH(NString, uid, pending) {
        if (!uid || uid->length() == 0) continue;
        // Back again (a rename, or restored by the other device): nothing of it is an orphan.
        if (indexOfServerWithUid(uid.get()) != NNotFound ||
            remainingItemFile(
                uid.get(), qdserverfiles::fileNameForUid(uid.get(), kQDServerStorageServerExtension).get()))
            continue;
        nlog(kQDServerListEventsTag, this, kNLogLevelInfo, "purging what remained of removed computer %N",
             uid.get());
        storage_->removeServerFiles(uid.get(), false);  // screenshots and device part
        if (keychain) {
            (void)keychain->removeItemsForService(uid.get());  // absent items are fine
            NRef<NString> old =
                NString::stringWithFormat(NSTR("%N%N"), kRFBKeychainOldAccountPrefix, uid.get());
            (void)keychain->removeItemForAccount(old.get());
        }
    }
    NRef<NCloudFileStorage> files = storage_->fileStorage();
    NFOREACH(NString, file, items) {
        NRef<NString> extension = file ? file->pathExtension() : nullptr;
        NString* prefix = QDServerStorage::keychainPrefixOfSharedItem(extension.get());
        NRef<NString> uid = prefix ? qdserverfiles::uidOfFileName(file.get(), extension.get()) : nullptr;
        if (!uid) continue;
        NRef<NObject> listed;
        if (extension->isEqual(kQDServerStorageSSHServerExtension))
            listed = storage_->sshServerWithUid(uid.get(), false);
        else if (extension->isEqual(kQDServerStorageRDGatewayExtension))
            listed = storage_->rdGatewayWithUid(uid.get(), false);
        else
            listed = storage_->commonCredentialWithUid(uid.get(), false);
        // Back again (a rename, or restored by the other device): its secrets are still its own.
        if (listed || (files && files->fileExists(file.get())) || remainingItemFile(uid.get(), file.get()))
            continue;
        nlog(kQDServerListEventsTag, this, kNLogLevelInfo, "purging the secrets of removed item %N",
             file.get());
        NRef<NString> service = NString::stringWithFormat(NSTR("%N%N"), prefix, uid.get());
        if (keychain) (void)keychain->removeItemsForService(service.get());  // absent items are fine
        NRef<NFileStorage> keys = storage_->sshKeyStorage();
        if (keys && extension->isEqual(kQDServerStorageSSHServerExtension))
            (void)keys->removeDataForKey(uid.get());  // 0 when there is none
    }
    NRef<NMutableDictionary> updated = properties->mutableDictionaryCopy();
    updated->removeObjectForKey(kQDServerListOrphanUIDsKey);
    updated->removeObjectForKey(kQDServerListOrphanItemsKey);
    NResult written = storage_->writeProperties(updated.get());
    if (written.failed())
        nlog(kQDServerListEventsTag, this, kNLogLevelWarn, "could not clear the orphan list (%d)",
             written.code());
}

void QDServerList::removeCloudSubsettingFiles(NString* machineUID) {
    NRef<QDCloudSettings> cloud = cloudServerWithMachineUID(machineUID);
    NRef<NCloudFileStorage> files = storage_ ? storage_->fileStorage() : nullptr;
    if (!cloud || !files) return;
    NRef<NFileStorage> device = storage_->deviceSettingsStorage();
    NFOREACH(QDServerInfoConnection, connection, cloud->connections()) {
        NRef<NString> name = QDServerStorage::subsettingFileName(machineUID, connection.get());
        if (!name) continue;
        (void)files->removeItem(name.get());                     // absent files are fine
        if (device) (void)device->removeDataForKey(name.get());  // 0 when absent
    }
}

NRef<QDCloudSettings> QDServerList::cloudServerWithMachineUID(NString* machineUID) {
    if (!machineUID) return nullptr;
    NFOREACH(QDCloudSettings, cloud, servers_) {
        NRef<NString> own = cloud ? cloud->machineUID() : nullptr;
        if (own && own->isEqual(machineUID)) return cloud;
    }
    return nullptr;
}

void QDServerList::clearCloudSubsetting(NString* name) {
    if (!name) return;
    // The name is a subsetting key ("<machine uid> <protocol>[ <port>]"): the cloud computer and the
    // connection whose key it is drop their cached subsetting.
    NFOREACH(QDCloudSettings, cloud, servers_) {
        NRef<NString> machine = cloud ? cloud->machineUID() : nullptr;
        if (!machine || !name->hasPrefix(machine.get())) continue;
        NFOREACH(QDServerInfoConnection, connection, cloud->connections()) {
            NRef<NString> key = QDServerStorage::subsettingKeyForConnection(machine.get(), connection.get());
            if (key && key->isEqual(name)) {
                cloud->removeSubsetting(connection.get());
                return;
            }
        }
    }
}

// ---- saving ----

NRef<NMutableDictionary> QDServerList::machineInfo(NObject* object) {
    QDCommonSettings* settings = ncast<QDCommonSettings>(object);
    if (!settings) return nullptr;
    NRef<NNumber> store = ncast<NNumber>(settings->objectForKey(kRFBKeyPrivacyStoreThumbnail));
    NRef<NMutableDictionary> info = NMutableDictionary::dictionaryWithObjectForKey(
        NNumber::numberWithBool(store ? store->boolValue() : true).get(), kRFBKeyPrivacyStoreThumbnail);
    if (NRef<NString> notes = settings->stringForKey(kRFBKeyNotes))
        info->setObjectForKey(notes.get(), kRFBKeyNotes);
    return info;
}

NRef<NMutableSet> QDServerList::saveServer(NObject* object, NResult* status) {
    if (status) *status = NResultOK;
    if (QDCloudSettings* cloud = ncast<QDCloudSettings>(object)) return saveCloudServer(cloud, status);
    RFBServerSettings* settings = ncast<RFBServerSettings>(object);
    if (!settings || !storage_) {
        if (status) *status = NResultInvalidArguments;
        return NMutableSet::set();
    }
    if (settings->boolForKey(kQDServerStorageIsSubsettingKey)) return saveSubsetting(settings, status);
    NResult saved = NResultOK;
    NRef<NMutableSet> changed = storage_->saveServer(servers_.get(), settings, &saved);
    NRef<NString> keptUid = settings->serverUid();
    if (!changed && !saved.failed() && keptUid && unsentEdits_.isKept(keptUid.get())) {
        // The list kept this edit over a cloud change: the file holds the cloud's version, so the same
        // settings are written again to send the edit.
        saved = storage_->writeServerFile(settings);
    }
    if (keptUid && !saved.failed()) unsentEdits_.release(keptUid.get());
    if (status) *status = saved;
    if (!saved.failed()) noteUnsentEdit(storage_->fileNameForUid(settings->serverUid().get()).get());
    if (!changed) changed = NMutableSet::set();
    NRef<NString> uid = settings->serverUid();
    NRef<QDNetScannerLocal> unified = unifiedScanner_;
    NFOREACH(RFBServerSettings, discovered, unified ? unified->discoveredServers() : nullptr) {
        NRef<NString> own = discovered ? discovered->serverUid() : nullptr;
        if (!own || !uid || !own->isEqual(uid.get())) continue;
        nlog(kQDServerListEventsTag, this, kNLogLevelInfo, "found old (nearby) server with %N UID, changing",
             uid.get());
        discovered->setServerUid(RFBServerSettings::generateServerUid().get());
        relinkUnifiedScanner();
        break;
    }
    return changed;
}

NRef<NMutableSet> QDServerList::saveCloudServer(QDCloudSettings* settings, NResult* status) {
    NRef<NMutableSet> changed = NMutableSet::set();
    NRef<NString> uid = settings->serverUid();
    uint64_t index = indexOfServerWithUid(uid.get());
    QDCloudSettings* stored =
        index != NNotFound ? ncast<QDCloudSettings>(servers_->objectAtIndexNoRetain(index)) : nullptr;
    if (!stored) return changed;
    NRef<QDCloudSettings> keep(stored);
    NRef<NString> name = settings->name();
    NRef<NString> sendName;
    if (!nisEqualObjects(stored->name().get(), name.get())) {
        if (gsConnection_ && gsConnection_->canEditMachines())
            sendName = name;
        else
            nlog(kQDServerListEventsTag, this, kNLogLevelInfo,
                 "ignoring machine edit, we don't have permission");
    }
    NRef<NArray> groups = settings->categories();
    NRef<NArray> sendGroups;
    if (!nisEqualObjects(stored->categories().get(), groups.get())) {
        if (canEditCloudGroups())
            sendGroups = groups;
        else
            nlog(kQDServerListEventsTag, this, kNLogLevelInfo,
                 "ignoring group edit, we don't have permission");
    }
    NRef<NMutableDictionary> info = machineInfo(settings);
    NNumber* store = ncast<NNumber>(info->objectForKeyNoRetain(kRFBKeyPrivacyStoreThumbnail));
    if (store && !store->boolValue() && storage_) storage_->removeImagesForUid(uid.get());
    NRef<NMutableDictionary> storedInfo = machineInfo(stored);
    NRef<NDictionary> sendInfo =
        nisEqualObjects(storedInfo.get(), info.get()) ? nullptr : NRef<NDictionary>(info.get());
    if ((sendName || sendGroups || sendInfo) && inetScanner_)
        (void)inetScanner_->updateMachine(settings->machineUID().get(), sendName.get(), sendGroups.get(),
                                          sendInfo.get());  // not signed in: nothing to send to
    NFOREACH(QDServerInfoConnection, connection, settings->connections()) {
        NRef<RFBServerSettings> edited = connection ? settings->cachedSubsetting(connection.get()) : nullptr;
        if (!edited) continue;
        NRef<RFBServerSettings> before = stored->subsettingForConnection(connection.get());
        if (before.get() == edited.get() || (before && before->isEqual(edited.get()))) continue;
        NResult saved = NResultOK;
        NRef<NMutableSet> groupsChanged = saveSubsetting(edited.get(), &saved);
        if (saved.failed() && status && !status->failed()) *status = saved;
        if (groupsChanged) changed->unionSet(groupsChanged.get());
    }
    return changed;
}

NRef<NMutableSet> QDServerList::saveSubsetting(RFBServerSettings* settings, NResult* status) {
    NRef<NMutableSet> changed = NMutableSet::setWithObject(kQDServerStorageAllServersUID);
    NRef<NString> machine = settings->agentMachineUID();
    NRef<NString> type = settings->stringForKey(kRFBKeyConnectionType);
    NRef<QDServerInfoConnection> connection =
        type ? QDServerInfoConnection::initWithType(type.get(), settings->port()) : nullptr;
    NRef<NString> name = machine && connection
                             ? QDServerStorage::subsettingFileName(machine.get(), connection.get())
                             : nullptr;
    if (!name || !storage_) {
        if (status) *status = NResultInvalidArguments;
        return changed;
    }
    nlog(kQDServerListEventsTag, this, kNLogLevelInfo, "saveSubsetting %N", name.get());
    NRef<QDCloudSettings> cloud = cloudServerWithMachineUID(machine.get());
    if (cloud) cloud->removeSubsetting(connection.get());
    settings->clearUnstoredSecrets();
    settings->saveSecrets();
    NRef<NData> shared = settings->sharedSettingsData();
    NResult written = NResultOK;
    if (shared) {
        written = storage_->writeItemData(shared.get(), name.get());
        if (!written.failed()) noteUnsentEdit(name.get());
        NRef<NData> local = written.failed() ? nullptr : settings->localSettingsData();
        if (local) written = storage_->writeDeviceData(local.get(), name.get());
    }
    if (status) *status = written;
    NFOREACH(NString, group, cloud ? cloud->categories() : nullptr) {
        if (group) changed->addObject(group.get());
    }
    return changed;
}
