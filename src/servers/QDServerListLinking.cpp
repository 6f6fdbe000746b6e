// Linking discovered and cloud computers to stored ones: which stored computer a discovered
// connection belongs to, each stored computer's scanned server info, the host addresses learned from
// the local network, and the group scanners' own items.
//
// A scanner report may carry a thousand computers against thousands stored, so the stored side is
// indexed once per report (address, connection type and port to the computers in list order) and each
// discovered connection is looked up, never matched against every stored computer.
#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NSet.h"
#include "foundation/core/NLog.h"
#include "net/NSocketAddress.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

// The text of an info's resolved address (an address object, a text, or an array of either whose
// first element counts), or null.
NRef<NString> qdServerListLinkingAddressText(NObject* addresses) {
    if (!addresses) return nullptr;
    if (NSocketAddress* address = ncast<NSocketAddress>(addresses)) return address->stringValue();
    if (NString* text = ncast<NString>(addresses)) return NRef<NString>(text);
    if (NArray* array = ncast<NArray>(addresses))
        return array->count() > 0 ? qdServerListLinkingAddressText(array->objectAtIndexNoRetain(0)) : nullptr;
    return nullptr;
}

std::string qdServerListLinkingUTF8(NString* value) {
    return value ? value->stdString(NStringEncodingUTF8) : std::string();
}

// The key of one address, connection type and port; empty without an address or a type.
std::string qdServerListLinkingKey(NString* address, NString* type, int64_t port) {
    if (!address || !type || address->length() == 0) return std::string();
    std::string key = qdServerListLinkingUTF8(address);
    key.push_back('\0');
    key += qdServerListLinkingUTF8(type);
    key.push_back('\0');
    key += std::to_string(port);
    return key;
}

// The stored computers of a list by address, type and port, each key to the indexes of `servers`
// in ascending order; only computers of a known connection type.
class QDServerListLinkingIndex {
public:
    explicit QDServerListLinkingIndex(NArray* servers) {
        const uint64_t count = servers ? servers->count() : 0;
        settings_.reserve(count);
        byKey_.reserve(count);
        for (uint64_t i = 0; i < count; ++i) {
            RFBServerSettings* settings = ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(i));
            settings_.push_back(settings);
            if (!settings || !RFBServerSettings::hasKnownConnectionType(settings)) continue;
            NRef<NString> type = settings->stringForKey(kRFBKeyConnectionType);
            NRef<NString> address = settings->address();
            std::string key = qdServerListLinkingKey(address.get(), type.get(), settings->port());
            if (!key.empty()) byKey_[key].push_back(i);
        }
    }

    // The indexes of the computers an info's connection describes (resolved address or host), in
    // ascending order.
    std::vector<uint64_t> matches(QDServerInfo* info, QDServerInfoConnection* connection) const {
        std::vector<uint64_t> found;
        NRef<NString> type = connection->connectionType();
        NRef<NString> resolved = qdServerListLinkingAddressText(info->addresses().get());
        NRef<NString> host = info->host();
        const std::vector<uint64_t>* first = lookup(resolved.get(), type.get(), connection->port());
        const std::vector<uint64_t>* second = resolved && host && resolved->isEqual(host.get())
                                                  ? nullptr
                                                  : lookup(host.get(), type.get(), connection->port());
        if (first) found = *first;
        if (second) {
            // Both are ascending without repeats, so their union is too.
            std::vector<uint64_t> merged;
            merged.reserve(found.size() + second->size());
            std::set_union(found.begin(), found.end(), second->begin(), second->end(),
                           std::back_inserter(merged));
            found.swap(merged);
        }
        return found;
    }

    RFBServerSettings* settingsAt(uint64_t index) const { return settings_[index]; }
    uint64_t count() const { return settings_.size(); }

private:
    const std::vector<uint64_t>* lookup(NString* address, NString* type, int64_t port) const {
        std::string key = qdServerListLinkingKey(address, type, port);
        if (key.empty()) return nullptr;
        auto found = byKey_.find(key);
        return found == byKey_.end() ? nullptr : &found->second;
    }

    std::vector<RFBServerSettings*> settings_;  // the list holds them for the index's life
    std::unordered_map<std::string, std::vector<uint64_t>> byKey_;
};

// Gives each indexed computer the last info that describes it (see `matchScannedServers`).
void qdServerListLinkingMatch(const QDServerListLinkingIndex& index, bool clearAgents, NArray* infos,
                              NMutableSet* changed) {
    // The last info that describes each computer, by index in `servers`.
    std::vector<QDServerInfo*> last(index.count(), nullptr);
    NFOREACH(QDServerInfo, info, infos) {
        if (!info) continue;
        NFOREACH(QDServerInfoConnection, connection, info->connections()) {
            if (!connection) continue;
            for (uint64_t i : index.matches(info.get(), connection.get())) last[i] = info.get();
        }
    }
    for (uint64_t i = 0; i < index.count(); ++i) {
        RFBServerSettings* settings = index.settingsAt(i);
        if (!settings) continue;
        bool touched = false;
        if (last[i]) {
            settings->setScannedServerInfo(last[i]);
            touched = true;
        } else if (clearAgents && settings->agentMachineUID()) {
            settings->setScannedServerInfo(nullptr);
            touched = true;
        }
        if (!touched || !changed) continue;
        changed->addObject(kQDServerStorageAllServersUID);
        QDServerList::addGroupUids(changed, settings->categories().get());
    }
}

}  // namespace

bool QDServerList::isUnifiedScanner(QDNetScanner* scanner) {
    NRef<NString> type = scanner ? scanner->scannerType() : nullptr;
    return type && type->isEqual(kQDNetScannerTypeUnified);
}

bool QDServerList::serverMatchesInfo(NObject* object, QDServerInfo* info,
                                     QDServerInfoConnection* connection) {
    RFBServerSettings* settings = ncast<RFBServerSettings>(object);
    if (!settings || !info) return false;
    NRef<NString> address = settings->address();
    if (!address) return false;
    NRef<NString> resolved = qdServerListLinkingAddressText(info->addresses().get());
    if (!(resolved && resolved->isEqual(address.get()))) {
        NRef<NString> host = info->host();
        if (!host || !host->isEqual(address.get())) return false;
    }
    NRef<NString> type = settings->stringForKey(kRFBKeyConnectionType);
    if (!type) return false;
    if (connection) {
        NRef<NString> offered = connection->connectionType();
        return offered && offered->isEqual(type.get()) && connection->port() == settings->port();
    }
    return info->indexOfConnectionWithTypeAndPort(type.get(), settings->port()) != NNotFound;
}

void QDServerList::relinkScanner(QDNetScannerLocal* scanner) {
    if (!scanner) return;
    NRef<NArray> items = scanner->items();
    linkDiscoveredServers(items.get());
    if (!scannerUpdatedObservers_.isEmpty())
        scannerUpdatedObservers_.perform(NRef<QDServerList>(this), NRef<QDNetScanner>(scanner));
}

void QDServerList::relinkUnifiedScanner() {
    if (unifiedScanner_) relinkScanner(unifiedScanner_.get());
}

void QDServerList::linkDiscoveredServers(NArray* infos) {
    NRef<NMutableSet> changed = NMutableSet::set();
    QDServerListLinkingIndex index(servers_.get());
    std::unordered_map<std::string, QDCloudSettings*> cloudByMachine;
    NFOREACH(QDCloudSettings, cloud, servers_) {
        NRef<NString> machine = cloud ? cloud->machineUID() : nullptr;
        if (machine) cloudByMachine.emplace(qdServerListLinkingUTF8(machine.get()), cloud.get());
    }
    NFOREACH(QDServerInfo, info, infos) {
        if (!info) continue;
        NRef<NString> machine = info->cloudMachineUID();
        QDCloudSettings* cloud = nullptr;
        if (machine) {
            auto found = cloudByMachine.find(qdServerListLinkingUTF8(machine.get()));
            if (found != cloudByMachine.end()) cloud = found->second;
        }
        NFOREACH(QDServerInfoConnection, connection, info->connections()) {
            if (!connection) continue;
            if (cloud) {
                connection->setStoredServerUid(cloud->serverUid().get());
                continue;
            }
            std::vector<uint64_t> matches = index.matches(info.get(), connection.get());
            if (matches.empty()) {
                connection->setStoredServerUid(nullptr);
                continue;
            }
            RFBServerSettings* settings = index.settingsAt(matches.front());
            connection->setStoredServerUid(settings->serverUid().get());
            QDServerList::addGroupUids(changed.get(), settings->categories().get());
        }
    }
    qdServerListLinkingMatch(index, false, infos, changed.get());  // the same computers: one index
    notifyCategoriesChanged(changed.get(), true);
}

void QDServerList::matchScannedServers(bool clearAgents, NArray* infos, NMutableSet* changed) {
    QDServerListLinkingIndex index(servers_.get());
    qdServerListLinkingMatch(index, clearAgents, infos, changed);
}

void QDServerList::updateGroupScannerItems(NString* uid, NArray* items) {
    NRef<QDNetScannerStored> scanner = scannerForCategoryUID(uid);
    if (!scanner) return;
    // The items by host, in their order.
    std::unordered_map<std::string, std::vector<QDServerInfo*>> byHost;
    NFOREACH(QDServerInfo, item, items) {
        NRef<NString> host = item ? item->host() : nullptr;
        if (host) byHost[qdServerListLinkingUTF8(host.get())].push_back(item.get());
    }
    NFOREACH(RFBServerSettings, settings, categoryMembers(uid)) {
        if (!settings || settings->agentMachineUID()) continue;  // the cloud's to link
        QDServerInfo* match = nullptr;
        NRef<NString> address = settings->address();
        NRef<NString> type = settings->stringForKey(kRFBKeyConnectionType);
        auto found = address && type ? byHost.find(qdServerListLinkingUTF8(address.get())) : byHost.end();
        if (found != byHost.end()) {
            for (QDServerInfo* item : found->second) {
                if (item->indexOfConnectionWithTypeAndPort(type.get(), settings->port()) == NNotFound)
                    continue;
                match = item;
                break;
            }
        }
        settings->setScannedServerInfo(match);
    }
    scannerUpdatedObservers_.perform(NRef<QDServerList>(this), NRef<QDNetScanner>(scanner.get()));
}

void QDServerList::updateHostAddresses(NArray* infos) {
    if (!hostAddresses_) hostAddresses_ = NMutableDictionary::dictionary();
    NFOREACH(QDServerInfo, info, infos) {
        if (!info) continue;
        NRef<NString> host = info->host();
        NRef<NString> resolved = qdServerListLinkingAddressText(info->addresses().get());
        if (!host || !resolved || resolved->isEqual(host.get())) continue;
        hostAddresses_->setObjectForKey(NArray::arrayWithObject(resolved.get()).get(), host.get());
    }
    if (!hostAddressesObservers_.isEmpty())
        hostAddressesObservers_.perform(NRef<QDServerList>(this), NRef<NDictionary>(hostAddresses_.get()));
}

bool QDServerList::replaceScannerAtIndex(QDNetScanner* scanner, uint64_t index) {
    // "All computers" stays first and the unified scanner is never a group.
    if (!scanner || isUnifiedScanner(scanner) || index == 0 || index >= scanners_->count()) {
        nlog("QDServerList", this, kNLogLevelWarn, "refusing to replace the scanner at index %llu",
             (unsigned long long)index);
        return false;
    }
    NRef<QDNetScanner> old = ncast<QDNetScanner>(scanners_->objectAtIndex(index));
    if (old.get() != scanner) {
        if (old) old->detach();
        listenToScanner(scanner);
        scanners_->replaceObjectAtIndexWithObject(index, scanner);
    }
    scannerUpdatedObservers_.perform(NRef<QDServerList>(this), NRef<QDNetScanner>(scanner));
    (void)saveGroups();  // the storage reports a failed write to the storage-error observers
    return true;
}
