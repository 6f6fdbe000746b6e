// Linking discovered and cloud computers to stored ones: which stored computer a discovered
// connection belongs to, each stored computer's scanned server info, the host addresses learned from
// the local network, and the group scanners' own items.
//
// A scanner report may carry a thousand computers against thousands stored, so the stored side is
// indexed once per report (address, connection type and port to the computers in list order) and each
// discovered connection is looked up, never matched against every stored computer.
#include <algorithm>
#include <cstring>
#include <functional>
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
#include "settings/QDConnectionTypes.h"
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

// The connection types a stored computer is linked by, as small numbers; -1 for any other type.
int qdServerListLinkingTypeCode(NString* type) {
    if (!type) return -1;
    if (type->isEqual(kQDConnectionTypeVNC)) return 0;
    if (type->isEqual(kQDConnectionTypeRDP)) return 1;
    if (type->isEqual(kQDConnectionTypeQDP)) return 2;
    return -1;
}

// One address, connection type and port. The address is the units of a string that the caller keeps
// alive for the key's life (no copy and no conversion); its hash is the string's own, which the
// string keeps, so a stored computer's address is hashed once over many reports.
struct QDServerListLinkingKey {
    const char16_t* units = nullptr;
    uint64_t length = 0;
    uint64_t textHash = 0;
    int type = -1;
    int64_t port = 0;

    void setAddress(NString* address) {
        units = address->characters();
        length = address->length();
        textHash = address->hash();
    }

    bool operator==(const QDServerListLinkingKey& other) const {
        return type == other.type && port == other.port && length == other.length &&
               textHash == other.textHash &&
               (length == 0 || std::memcmp(units, other.units, length * sizeof(char16_t)) == 0);
    }
};

struct QDServerListLinkingKeyHash {
    size_t operator()(const QDServerListLinkingKey& key) const {
        uint64_t hash = key.textHash;
        hash ^= uint64_t(key.port * 4 + key.type) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
        return size_t(hash);
    }
};

// The addresses a discovered computer is known by: its resolved address and its host name (the host
// only when it differs from the resolved address). Worked out once per computer, not per connection;
// the object keeps the two strings its keys point into.
struct QDServerListLinkingInfoAddresses {
    explicit QDServerListLinkingInfoAddresses(QDServerInfo* info)
        : resolvedText(qdServerListLinkingAddressText(info->addresses().get())), hostText(info->host()) {
        hasResolved = resolvedText && resolvedText->length() > 0;
        if (hasResolved) resolved.setAddress(resolvedText.get());
        hasHost =
            hostText && hostText->length() > 0 && !(resolvedText && resolvedText->isEqual(hostText.get()));
        if (hasHost) host.setAddress(hostText.get());
    }

    NRef<NString> resolvedText;
    NRef<NString> hostText;
    QDServerListLinkingKey resolved;
    QDServerListLinkingKey host;
    bool hasResolved = false;
    bool hasHost = false;
};

// The stored computers of a list by address, type and port, each key to the indexes of `servers`
// in ascending order (a chain from the first); only computers of a known connection type with an address.
class QDServerListLinkingIndex {
public:
    explicit QDServerListLinkingIndex(NArray* servers) {
        const uint64_t count = servers ? servers->count() : 0;
        settings_.reserve(count);
        addresses_.reserve(count);
        next_.assign(count, NNotFound);
        // An open table at most half full: one block, no allocation per key.
        uint64_t slots = 16;
        while (slots < 2 * count) slots *= 2;
        slots_.assign(slots, QDServerListLinkingSlot{});
        mask_ = slots - 1;
        QDServerListLinkingKey key;
        for (uint64_t i = 0; i < count; ++i) {
            RFBServerSettings* settings = ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(i));
            settings_.push_back(settings);
            // The stored type is what the model answers for the key, read once without the model.
            NRef<NString> type = RFBServerSettings::knownConnectionType(settings);
            if (!type) continue;
            key.type = qdServerListLinkingTypeCode(type.get());
            if (key.type < 0) continue;
            NRef<NString> address = settings->address();
            if (!address || address->length() == 0) continue;
            key.setAddress(address.get());
            key.port = settings->port();
            addresses_.push_back(std::move(address));  // the key points into it
            // Each key's computers form a chain through `next_` in ascending order: no list per key.
            QDServerListLinkingSlot& slot = slotFor(key);
            if (slot.first == NNotFound) {
                slot.key = key;
                slot.first = i;
                ++used_;
            } else {
                next_[slot.last] = i;
            }
            slot.last = i;
        }
    }

    // Calls `visit` with every index of a computer an info's connection describes (resolved address
    // or host; an index may come twice), and answers the smallest, or NNotFound.
    template <typename Visit>
    uint64_t forEachMatch(QDServerListLinkingInfoAddresses& addresses, QDServerInfoConnection* connection,
                          Visit&& visit) const {
        if (used_ == 0) return NNotFound;
        NRef<NString> type = connection->connectionType();
        const int code = qdServerListLinkingTypeCode(type.get());
        if (code < 0) return NNotFound;
        const int64_t port = connection->port();
        uint64_t first = NNotFound;
        auto look = [&](QDServerListLinkingKey& key) {
            key.type = code;
            key.port = port;
            const QDServerListLinkingSlot& slot = slotFor(key);
            if (slot.first == NNotFound) return;
            for (uint64_t i = slot.first; i != NNotFound; i = next_[i]) visit(i);
            first = std::min<uint64_t>(first, slot.first);
        };
        if (addresses.hasResolved) look(addresses.resolved);
        if (addresses.hasHost) look(addresses.host);
        return first;
    }

    RFBServerSettings* settingsAt(uint64_t index) const { return settings_[index]; }
    uint64_t count() const { return settings_.size(); }

private:
    // A key and its chain of computers; an empty slot has no first index.
    struct QDServerListLinkingSlot {
        QDServerListLinkingKey key;
        uint64_t first = NNotFound;
        uint64_t last = NNotFound;
    };

    // The key's slot, or the empty slot where it would go (linear probing; the table never fills).
    QDServerListLinkingSlot& slotFor(const QDServerListLinkingKey& key) {
        // The text hash grows by * 33 per unit: its high bits are folded in before masking.
        uint64_t mixed = uint64_t(QDServerListLinkingKeyHash()(key)) * 0x9e3779b97f4a7c15ULL;
        mixed ^= mixed >> 29;
        for (uint64_t i = mixed & mask_;; i = (i + 1) & mask_) {
            QDServerListLinkingSlot& slot = slots_[i];
            if (slot.first == NNotFound || slot.key == key) return slot;
        }
    }
    const QDServerListLinkingSlot& slotFor(const QDServerListLinkingKey& key) const {
        return const_cast<QDServerListLinkingIndex*>(this)->slotFor(key);
    }

    std::vector<RFBServerSettings*> settings_;  // the list holds them for the index's life
    std::vector<NRef<NString>> addresses_;      // the stored addresses the keys point into
    std::vector<uint64_t> next_;                // the next index of the same key, or NNotFound
    std::vector<QDServerListLinkingSlot> slots_;
    uint64_t mask_ = 0;
    uint64_t used_ = 0;
};

// Gives each indexed computer the last info that describes it (see `matchScannedServers`), from
// `last`: the last info describing each computer, by index in `servers`.
void qdServerListLinkingApply(const QDServerListLinkingIndex& index, bool clearAgents,
                              const std::vector<QDServerInfo*>& last, NMutableSet* changed) {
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
    if (!observers_.scannerUpdated.isEmpty())
        observers_.scannerUpdated.perform(NRef<QDServerList>(this), NRef<QDNetScanner>(scanner));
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
    // One pass links each connection and notes the last info describing each stored computer (the
    // same computers as `matchScannedServers` would find: one index, one lookup per connection).
    std::vector<QDServerInfo*> last(index.count(), nullptr);
    NFOREACH(QDServerInfo, info, infos) {
        if (!info) continue;
        NRef<NString> machine = info->cloudMachineUID();
        QDCloudSettings* cloud = nullptr;
        if (machine && !cloudByMachine.empty()) {
            auto found = cloudByMachine.find(qdServerListLinkingUTF8(machine.get()));
            if (found != cloudByMachine.end()) cloud = found->second;
        }
        QDServerListLinkingInfoAddresses addresses(info.get());
        NFOREACH(QDServerInfoConnection, connection, info->connections()) {
            if (!connection) continue;
            const uint64_t first =
                index.forEachMatch(addresses, connection.get(), [&](uint64_t i) { last[i] = info.get(); });
            if (cloud) {
                connection->setStoredServerUid(cloud->serverUid().get());
                continue;
            }
            if (first == NNotFound) {
                connection->setStoredServerUid(nullptr);
                continue;
            }
            RFBServerSettings* settings = index.settingsAt(first);
            connection->setStoredServerUid(settings->serverUid().get());
            QDServerList::addGroupUids(changed.get(), settings->categories().get());
        }
    }
    qdServerListLinkingApply(index, false, last, changed.get());
    notifyCategoriesChanged(changed.get(), true);
}

void QDServerList::matchScannedServers(bool clearAgents, NArray* infos, NMutableSet* changed) {
    QDServerListLinkingIndex index(servers_.get());
    std::vector<QDServerInfo*> last(index.count(), nullptr);
    NFOREACH(QDServerInfo, info, infos) {
        if (!info) continue;
        QDServerListLinkingInfoAddresses addresses(info.get());
        NFOREACH(QDServerInfoConnection, connection, info->connections()) {
            if (connection)
                (void)index.forEachMatch(addresses, connection.get(),
                                         [&](uint64_t i) { last[i] = info.get(); });
        }
    }
    qdServerListLinkingApply(index, clearAgents, last, changed);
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
    observers_.scannerUpdated.perform(NRef<QDServerList>(this), NRef<QDNetScanner>(scanner.get()));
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
    if (!observers_.hostAddresses.isEmpty())
        observers_.hostAddresses.perform(NRef<QDServerList>(this), NRef<NDictionary>(hostAddresses_.get()));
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
    observers_.scannerUpdated.perform(NRef<QDServerList>(this), NRef<QDNetScanner>(scanner));
    (void)saveGroups();  // the storage reports a failed write to the storage-error observers
    return true;
}
