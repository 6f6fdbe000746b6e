// The connection history, the quick-connect history and the cloud connections named by quick-connect
// texts (QDQuickConnect.h).
//
// The connection history is the storage's ("history.plist"): it follows the signed-in account's
// folder. The quick-connect history is the application setting "qcHistory" and survives account
// changes. An entry of either that names nothing is simply left out when the history is shown.
#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDQuickConnect.h"
#include "servers/QDQuickConnectHistory.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr char kQDServerListHistoryTag[] = "QDServerList";

bool qdServerListIsQDPConnection(QDServerInfoConnection* connection) {
    NRef<NString> type = connection ? connection->connectionType() : nullptr;
    return type && type->isEqual(kQDConnectionTypeQDP);
}

}  // namespace

// ---- quick-connect texts ----

NResult QDServerList::parseQuickConnectString(NString* text, NRef<NString>* machineUID,
                                              NRef<QDServerInfoConnection>* connection) {
    return qdParseQuickConnectText(text, machineUID, connection);
}

bool QDServerList::quickConnectConnection(NString* text, NRef<QDServerInfoConnection>* connection) {
    NRef<QDServerInfoConnection> parsed;
    NResult status = qdParseQuickConnectText(text, nullptr, &parsed);
    if (connection) *connection = parsed;
    return !status.failed();
}

NRef<RFBServerSettings> QDServerList::cloudSettingsForServer(NString* text, NRef<QDCloudSettings>* cloud) {
    if (cloud) *cloud = nullptr;
    NRef<NString> machine;
    NRef<QDServerInfoConnection> connection;
    if (qdParseQuickConnectText(text, &machine, &connection).failed() || !machine || machine->length() == 0)
        return nullptr;
    NRef<QDCloudSettings> found = cloudServerWithMachineUID(machine.get());
    if (!found) return nullptr;
    if (cloud) *cloud = found;
    return found->subsettingForConnection(connection.get());
}

NRef<QDCloudSettings> QDServerList::cloudServerWithUid(NString* text) {
    NRef<QDCloudSettings> cloud;
    NRef<RFBServerSettings> subsetting = cloudSettingsForServer(text, &cloud);
    return subsetting ? cloud : nullptr;
}

void QDServerList::removeCloudSubsetting(NString* text) {
    NRef<NString> machine;
    NRef<QDServerInfoConnection> connection;
    if (qdParseQuickConnectText(text, &machine, &connection).failed() || !machine || machine->length() == 0)
        return;
    if (NRef<QDCloudSettings> cloud = cloudServerWithMachineUID(machine.get()))
        cloud->removeSubsetting(connection.get());
    NRef<NString> name = QDServerStorage::subsettingFileName(machine.get(), connection.get());
    NRef<NCloudFileStorage> files = storage_ ? storage_->fileStorage() : nullptr;
    if (!name || !files) return;
    (void)files->removeItem(name.get());  // an absent file is fine
    // The device part of a subsetting the user deleted is of no further use.
    if (NRef<NFileStorage> device = storage_->deviceSettingsStorage())
        (void)device->removeDataForKey(name.get());  // 0 when absent
}

// ---- the connection history ----

NRef<NMutableArray> QDServerList::historyServerUids(bool* dropped) {
    if (dropped) *dropped = false;
    NRef<NMutableArray> uids = NMutableArray::array();
    NRef<NMutableArray> history = storage_ ? storage_->history() : nullptr;
    NFOREACH(NString, entry, history) {
        if (!entry) continue;
        NRef<QDServerInfoConnection> connection;
        const bool quick = quickConnectConnection(entry.get(), &connection);
        bool resolves =
            quick && (qdServerListIsQDPConnection(connection.get()) || cloudServerWithUid(entry.get()));
        if (!resolves) {
            NFOREACH(RFBServerSettings, settings, servers_) {
                NRef<NString> uid = settings ? settings->serverUid() : nullptr;
                if (uid && uid->isEqual(entry.get())) {
                    resolves = true;
                    break;
                }
            }
        }
        if (resolves)
            uids->addObject(entry.get());
        else if (dropped)
            *dropped = true;
    }
    return uids;
}

void QDServerList::reloadHistory(bool notify) {
    bool dropped = false;
    NRef<NMutableArray> uids = historyServerUids(&dropped);
    if (dropped && notify) observers_.history.perform(NRef<QDServerList>(this), NRef<NArray>(uids.get()));
}

void QDServerList::addToHistory(NString* entry) {
    nlog(kQDServerListHistoryTag, this, kNLogLevelInfo, "adding to history %N", entry);
    if (!entry || !storage_) return;
    NRef<QDServerInfoConnection> connection;
    bool record = false;
    if (quickConnectConnection(entry, &connection))
        record = qdServerListIsQDPConnection(connection.get()) || cloudServerWithUid(entry);
    if (!record) {
        uint64_t index = indexOfServerWithUid(entry);
        record = index != NNotFound && ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain(index));
    }
    if (!record) return;
    // A failed write leaves the history as the file has it (the storage logs and reports it).
    if (storage_->addHistoryEntry(entry).failed()) return;
    // The history changed: its observers hear of it even when nothing was dropped.
    bool dropped = false;
    NRef<NMutableArray> uids = historyServerUids(&dropped);
    observers_.history.perform(NRef<QDServerList>(this), NRef<NArray>(uids.get()));
}

void QDServerList::clearHistory() {
    if (!storage_) return;
    if (storage_->clearHistory().failed()) return;
    observers_.history.perform(NRef<QDServerList>(this), NRef<NArray>(NArray::array().get()));
}

// ---- the quick-connect history ----

NRef<NAppSettings> QDQuickConnectHistory::appSettings() const {
    return appSettings_ ? appSettings_ : NAppSettings::sharedSettings();
}

NRef<NMutableArray> QDQuickConnectHistory::entries() const {
    NRef<NMutableArray> entries = NMutableArray::array();
    NRef<NAppSettings> settings = appSettings();
    NRef<NArray> stored =
        settings ? ncast<NArray>(settings->objectForKey(kQDServerListQuickConnectHistoryKey)) : nullptr;
    // The settings file may have been edited by hand: only texts are entries.
    NFOREACH(NObject, entry, stored) {
        if (ncast<NString>(entry.get())) entries->addObject(entry.get());
    }
    return entries;
}

bool QDQuickConnectHistory::add(NString* entry) {
    NRef<NAppSettings> settings = appSettings();
    if (!entry || entry->length() == 0 || !settings) return false;
    NRef<NMutableArray> entries = this->entries();
    entries->removeObject(entry);  // every repeat, so an older list with repeats heals
    entries->insertObjectAtIndex(entry, 0);
    while (entries->count() > kQDServerListQuickConnectHistoryLimit) entries->removeLastObject();
    settings->setObjectForKey(entries.get(), kQDServerListQuickConnectHistoryKey);
    NResult written = settings->synchronize();
    if (written.failed())
        nlog(kQDServerListHistoryTag, logObject_, kNLogLevelWarn,
             "could not write the quick-connect history (%d)", written.code());
    return true;
}

NRef<NAppSettings> QDServerList::appSettings() {
    return quickConnectHistory_.appSettings();
}

NRef<NMutableArray> QDServerList::quickConnectHistory() {
    return quickConnectHistory_.entries();
}

void QDServerList::addQuickConnectHistory(NString* entry) {
    if (quickConnectHistory_.add(entry)) observers_.quickConnectHistory.perform(NRef<QDServerList>(this));
}
