#include "discovery/QDNetScannerView.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/text/NTextServices.h"
#include "net/NSocketAddress.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"

namespace {

NRef<NString> qdNetScannerViewText(NObject* item, NString* key) {
    QDSettingsModel* model = ncast<QDSettingsModel>(item);
    if (!model) return nullptr;
    return NRef<NString>(ncast<NString>(model->objectForKey(key).get()));
}

NRef<NString> qdNetScannerViewMachineUID(NObject* item) {
    NRef<NString> uid = qdNetScannerViewText(item, kRFBKeyAgentMachineUID);
    return uid && uid->length() > 0 ? uid : nullptr;
}

bool qdNetScannerViewIPv4(NString* text, uint32_t* value) {
    NRef<NSocketAddress> address = text ? NSocketAddressPosix::addressWithString(text) : nullptr;
    if (!address || address->family() != kNSocketAddressFamilyIPv4) return false;
    *value = address->ipv4AddressHostOrder();
    return true;
}

int64_t qdNetScannerViewSign(int64_t value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int64_t qdNetScannerViewExact(NString* a, NString* b) {
    NRef<NString> left = a ? NRef<NString>(a) : NString::string();
    NRef<NString> right = b ? NRef<NString>(b) : NString::string();
    return qdNetScannerViewSign(left->compare(right.get()));
}

int64_t qdNetScannerViewOnlineRank(NObject* item) {
    RFBServerSettings* settings = ncast<RFBServerSettings>(item);
    NRef<QDServerInfo> info = settings ? settings->scannedServerInfo() : nullptr;
    if (!info) return 0;
    bool connections = info->connections()->count() > 0;
    if (info->isOnline()) return connections ? 6 : 5;
    return connections ? 1 : 0;
}

// Known systems sort before "other" (an empty title counts as "other").
NRef<NString> qdNetScannerViewOSKey(NObject* item) {
    RFBServerSettings* settings = ncast<RFBServerSettings>(item);
    NRef<NString> title = settings ? settings->hostOSTitle() : nullptr;
    if (!title || title->length() == 0 || title->isEqual(NSTR("other"))) return NRef<NString>(NSTR("other"));
    return NString::stringWithFormat(NSTR("!%N"), title.get());
}

NRef<NString> qdNetScannerViewProtocols(NObject* item) {
    RFBServerSettings* settings = ncast<RFBServerSettings>(item);
    return settings ? settings->connectionTypesTitle() : NString::string();
}

NRef<NString> qdNetScannerViewUserName(NObject* item) {
    RFBServerSettings* settings = ncast<RFBServerSettings>(item);
    NRef<NString> name = settings ? settings->username() : nullptr;
    return name && name->length() > 0 ? name : nullptr;
}

bool qdNetScannerViewMatches(NObject* item, void* context) {
    return static_cast<QDNetScannerView*>(context)->itemMatchesSearch(item);
}

}  // namespace

// What the comparisons read of one item, read once per sort: a sort of n items compares about
// n log n pairs, and reading the settings (dictionary look-ups, address parsing, formatted titles)
// for each comparison would cost far more than the comparisons themselves. The item's own parts (name,
// address, uids) are kept from one sort to the next while its settings do not change; the online rank
// and the column's own text come from scanned data, which changes on its own, and are read every sort.
struct QDNetScannerView::SortKey {
    NObject* item = nullptr;
    size_t index = 0;                      // the item's place in the items when this sort began
    NRef<NObject> held;                    // the item, retained while the key is kept between sorts
    QDCommonSettings* settings = nullptr;  // the item as settings (null: its keys are read every sort)
    QDCommonSettings::ChangeStamp stamp;
    NRef<NString> name;
    NRef<NString> address;
    // The caseless collation keys of the name and the address, made at their first comparison.
    mutable std::unique_ptr<NCollationKey> nameKey;
    mutable std::unique_ptr<NCollationKey> addressKey;
    NRef<NString> uid;
    int64_t addressRank = 1;
    bool hasIPv4 = false;
    uint32_t ipv4 = 0;
    int64_t onlineRank = 0;
    NRef<NString> second;  // the column's own text: the system key, the protocols or the user name
};

namespace {

using QDNetScannerViewSortKey = QDNetScannerView::SortKey;

bool qdNetScannerViewReadsScannedData(int32_t column) {
    return column == QDNetScannerView::kColumnOnline || column == QDNetScannerView::kColumnOperatingSystem ||
           column == QDNetScannerView::kColumnProtocols || column == QDNetScannerView::kColumnUserName;
}

// The parts of the key read from the item's settings alone.
void qdNetScannerViewReadOwnKeys(QDNetScannerViewSortKey& key, NObject* item) {
    key.item = item;
    // Only a computer's settings answer these keys from their dictionary alone.
    RFBServerSettings* computer = ncast<RFBServerSettings>(item);
    key.settings = computer;
    if (computer) key.stamp = computer->changeStamp();
    key.name = qdNetScannerViewText(item, kRFBKeyName);
    key.address = qdNetScannerViewText(item, kRFBKeyAddress);
    key.uid = qdNetScannerViewMachineUID(item);
    key.hasIPv4 = qdNetScannerViewIPv4(key.address.get(), &key.ipv4);
    // The address rank: a machine uid first, then a computer's stored address in IPv4 form (mostly the
    // very address read above, then not parsed again).
    if (key.uid) {
        key.addressRank = 5;
    } else if (!computer) {
        key.addressRank = 1;
    } else {
        NRef<NString> own = computer->address();
        uint32_t value = 0;
        const bool ipv4 =
            own.get() == key.address.get() ? key.hasIPv4 : qdNetScannerViewIPv4(own.get(), &value);
        key.addressRank = ipv4 ? 2 : 1;
    }
}

// The parts read every sort, for the columns that order by them.
void qdNetScannerViewReadColumnKeys(QDNetScannerViewSortKey& key, int32_t column) {
    key.onlineRank = 0;
    key.second = nullptr;
    NObject* item = key.item;
    if (column == QDNetScannerView::kColumnOnline || column == QDNetScannerView::kColumnOperatingSystem ||
        column == QDNetScannerView::kColumnProtocols)
        key.onlineRank = qdNetScannerViewOnlineRank(item);
    if (column == QDNetScannerView::kColumnOperatingSystem) key.second = qdNetScannerViewOSKey(item);
    if (column == QDNetScannerView::kColumnProtocols) key.second = qdNetScannerViewProtocols(item);
    if (column == QDNetScannerView::kColumnUserName) key.second = qdNetScannerViewUserName(item);
}

QDNetScannerViewSortKey qdNetScannerViewSortKey(NObject* item, int32_t column) {
    QDNetScannerViewSortKey key;
    qdNetScannerViewReadOwnKeys(key, item);
    qdNetScannerViewReadColumnKeys(key, column);
    return key;
}

// A text's caseless collation key, made when first asked for.
const NCollationKey& qdNetScannerViewCollationKey(std::unique_ptr<NCollationKey>& key, NString* text) {
    if (!key) {
        const uint64_t length = text ? text->length() : 0;
        const int32_t count = length > uint64_t(std::numeric_limits<int32_t>::max())
                                  ? std::numeric_limits<int32_t>::max()
                                  : static_cast<int32_t>(length);
        key = NTextServices::shared()->collationKey(text ? text->characters() : nullptr, count,
                                                    NTextServices::kCompareIgnoreCase);
    }
    return *key;
}

int64_t qdNetScannerViewCaselessNames(const QDNetScannerViewSortKey& a, const QDNetScannerViewSortKey& b) {
    return qdNetScannerViewCollationKey(a.nameKey, a.name.get())
        .compare(qdNetScannerViewCollationKey(b.nameKey, b.name.get()));
}

// The same orders as the item comparisons below, on the keys.
int64_t qdNetScannerViewKeyByAddress(const QDNetScannerViewSortKey& a, const QDNetScannerViewSortKey& b) {
    if (a.addressRank != b.addressRank) return a.addressRank < b.addressRank ? -1 : 1;
    if (a.uid && b.uid) return qdNetScannerViewExact(a.uid.get(), b.uid.get());
    if (a.hasIPv4 && b.hasIPv4) return a.ipv4 == b.ipv4 ? 0 : (a.ipv4 < b.ipv4 ? -1 : 1);
    return qdNetScannerViewCollationKey(a.addressKey, a.address.get())
        .compare(qdNetScannerViewCollationKey(b.addressKey, b.address.get()));
}

int64_t qdNetScannerViewKeyByName(const QDNetScannerViewSortKey& a, const QDNetScannerViewSortKey& b) {
    int64_t order = qdNetScannerViewCaselessNames(a, b);
    return order != 0 ? order : qdNetScannerViewKeyByAddress(a, b);
}

int64_t qdNetScannerViewKeyByOnline(const QDNetScannerViewSortKey& a, const QDNetScannerViewSortKey& b) {
    if (a.onlineRank != b.onlineRank) return a.onlineRank > b.onlineRank ? -1 : 1;
    return qdNetScannerViewKeyByName(a, b);
}

int64_t qdNetScannerViewCompareKeys(const QDNetScannerViewSortKey& a, const QDNetScannerViewSortKey& b,
                                    int32_t column, bool descending) {
    if (a.item == b.item) return 0;
    int64_t order;
    switch (column) {
        case QDNetScannerView::kColumnName:
            order = qdNetScannerViewKeyByName(a, b);
            break;
        case QDNetScannerView::kColumnAddress:
            order = qdNetScannerViewKeyByAddress(a, b);
            if (order == 0) order = qdNetScannerViewCaselessNames(a, b);
            break;
        case QDNetScannerView::kColumnOnline:
            order = qdNetScannerViewKeyByOnline(a, b);
            break;
        case QDNetScannerView::kColumnOperatingSystem:
        case QDNetScannerView::kColumnProtocols:
            order = qdNetScannerViewExact(a.second.get(), b.second.get());
            if (order == 0) order = qdNetScannerViewKeyByOnline(a, b);
            break;
        case QDNetScannerView::kColumnUserName:
            // Computers with a user name after those without, whatever the direction.
            if (a.second && !b.second) return 1;
            if (!a.second && b.second) return -1;
            order = a.second ? qdNetScannerViewExact(a.second.get(), b.second.get()) : 0;
            if (order == 0) order = qdNetScannerViewKeyByName(a, b);
            break;
        default:
            return 0;
    }
    return descending ? -order : order;
}

}  // namespace

QDNetScannerView::QDNetScannerView() : items_(NMutableArray::array()), searchText_(NString::string()) {}

void* QDNetScannerView::cast(const char* token) {
    N_CAST_AS(QDNetScannerView)
    return NObject::cast(token);
}

void QDNetScannerView::setScanner(QDNetScanner* scanner) {
    scanner_ = NRef<QDNetScanner>(scanner);
    reload();
}

void QDNetScannerView::setSearchText(NString* text) {
    searchText_ = text ? NRef<NString>(text) : NString::string();
    reload();
}

bool QDNetScannerView::setSortOrder(int32_t column, bool descending) {
    sortColumn_ = column;
    sortDescending_ = descending;
    return sortItems();
}

void QDNetScannerView::reload() {
    items_->removeAllObjects();
    if (!scanner_) return;
    NRef<NArray> servers = scanner_->discoveredServers();
    if (servers) items_->addObjectsFromArray(servers.get());
    items_->filterUsingFunction(&qdNetScannerViewMatches, this);
    sortItems();
}

QDNetScannerView::~QDNetScannerView() = default;

bool QDNetScannerView::sortItems() {
    const uint64_t count = items_->count();
    const int32_t column = sortColumn_;
    const bool descending = sortDescending_;
    if (count < 2) {
        sortKeys_.clear();
        keysColumn_ = -1;
        return false;
    }
    // The keys of the last sort, where the item stands at the same place or, gathered only when an
    // item moved or came new, by the item.
    std::vector<SortKey> kept;
    kept.swap(sortKeys_);
    std::unordered_map<const NObject*, size_t> keptPositions;
    bool keptPositionsGathered = false;
    // Every item at its place of the last sort, with its keys as they were.
    bool unchanged = kept.size() == count;
    std::vector<SortKey> keys;
    keys.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        NObject* item = items_->objectAtIndexNoRetain(i);
        SortKey* earlier = nullptr;
        const size_t index = static_cast<size_t>(i);
        if (i < kept.size() && kept[i].item == item) {
            earlier = &kept[i];
        } else if (!kept.empty()) {
            if (!keptPositionsGathered) {
                keptPositions.reserve(kept.size());
                for (size_t k = 0; k < kept.size(); ++k) keptPositions.emplace(kept[k].item, k);
                keptPositionsGathered = true;
            }
            auto found = keptPositions.find(item);
            if (found != keptPositions.end()) earlier = &kept[found->second];
        }
        // The key's settings are the item itself (only a computer's key has them).
        QDCommonSettings* settings = earlier && earlier->item == item ? earlier->settings : nullptr;
        if (settings && earlier->stamp == settings->changeStamp()) {
            if (earlier != &kept[i]) unchanged = false;
            keys.push_back(std::move(*earlier));
            // Moved from: a second place of the same item reads its keys again.
            earlier->item = nullptr;
        } else {
            unchanged = false;
            keys.emplace_back();
            qdNetScannerViewReadOwnKeys(keys.back(), item);
            keys.back().held = NRef<NObject>(item);
        }
        keys.back().index = index;
        if (qdNetScannerViewReadsScannedData(column)) qdNetScannerViewReadColumnKeys(keys.back(), column);
    }
    kept.clear();
    auto order = [column, descending](const SortKey& a, const SortKey& b) {
        return qdNetScannerViewCompareKeys(a, b, column, descending);
    };
    // How each item compares with the next in the order asked for (-1, 0, 1). Items that stand as the
    // last sort left them, by a column that reads no scanned data, compare as they did then: that
    // order, or its opposite, is known without comparing.
    std::vector<int8_t> neighbours;
    neighbours.reserve(count - 1);
    bool anyBefore = false;
    bool anyAfter = false;
    if (unchanged && keysColumn_ == column && !qdNetScannerViewReadsScannedData(column) &&
        keyTies_.size() == count - 1) {
        const int8_t step = keysDescending_ == descending ? -1 : 1;
        for (size_t i = 0; i + 1 < count; ++i) neighbours.push_back(keyTies_[i] ? 0 : step);
        (step < 0 ? anyBefore : anyAfter) =
            neighbours.end() != std::find(neighbours.begin(), neighbours.end(), step);
    } else {
        for (size_t i = 0; i + 1 < count && !(anyBefore && anyAfter); ++i) {
            neighbours.push_back(static_cast<int8_t>(order(keys[i], keys[i + 1])));
            anyBefore = anyBefore || neighbours.back() < 0;
            anyAfter = anyAfter || neighbours.back() > 0;
        }
    }
    if (!anyAfter) {
        // In order already.
        keyTies_.assign(count - 1, false);
        for (size_t i = 0; i + 1 < count; ++i) keyTies_[i] = neighbours[i] == 0;
        keysColumn_ = column;
        keysDescending_ = descending;
        sortKeys_.swap(keys);
        return false;
    }
    if (!anyBefore) {
        // In the opposite order (a click on the same column again): the stable sort keeps the order of
        // items that compare equal, so it only reverses the runs of equal items.
        std::vector<SortKey> sorted;
        sorted.reserve(count);
        keyTies_.clear();
        keyTies_.reserve(count - 1);
        size_t end = count;
        while (end > 0) {
            size_t start = end - 1;
            while (start > 0 && neighbours[start - 1] == 0) --start;
            if (!sorted.empty()) keyTies_.push_back(false);
            for (size_t i = start; i < end; ++i) {
                if (i > start) keyTies_.push_back(true);
                sorted.push_back(std::move(keys[i]));
            }
            end = start;
        }
        keys.swap(sorted);
        keysColumn_ = column;
        keysDescending_ = descending;
    } else {
        // Stable: items that compare equal keep the order they had. The sort moves the keys' places,
        // not the keys themselves (each is many references long).
        std::vector<uint32_t> places(count);
        for (size_t i = 0; i < count; ++i) places[i] = static_cast<uint32_t>(i);
        std::stable_sort(places.begin(), places.end(),
                         [&order, &keys](uint32_t a, uint32_t b) { return order(keys[a], keys[b]) < 0; });
        std::vector<SortKey> sorted;
        sorted.reserve(count);
        for (uint32_t place : places) sorted.push_back(std::move(keys[place]));
        keys.swap(sorted);
        // Which neighbours compare equal is not known without comparing them.
        keysColumn_ = -1;
        keyTies_.clear();
    }
    // The items move to their new places by exchanges, cycle by cycle (no item is let go or taken
    // again): place j takes the item that stood at keys[j].index.
    std::vector<size_t> placeOf(count);  // where the item now at each index goes
    for (size_t j = 0; j < count; ++j) placeOf[keys[j].index] = j;
    for (size_t i = 0; i < count; ++i)
        while (placeOf[i] != i) {
            const size_t target = placeOf[i];
            items_->exchangeObjectAtIndexWithObjectAtIndex(i, target);
            std::swap(placeOf[i], placeOf[target]);
        }
    sortKeys_.swap(keys);
    return true;
}

int64_t QDNetScannerView::compareItems(NObject* a, NObject* b) {
    return qdNetScannerViewCompareKeys(qdNetScannerViewSortKey(a, sortColumn_),
                                       qdNetScannerViewSortKey(b, sortColumn_), sortColumn_, sortDescending_);
}

bool QDNetScannerView::itemMatchesSearch(NObject* item) {
    if (!searchText_ || searchText_->length() == 0) return true;
    if (RFBServerSettings* settings = ncast<RFBServerSettings>(item)) {
        NRef<NString> type =
            NRef<NString>(ncast<NString>(settings->objectForKey(kRFBKeyConnectionType).get()));
        if (type && !type->isEqual(kQDConnectionTypeUnknown) &&
            !RFBServerSettings::hasKnownConnectionType(settings))
            return false;
        NRef<NString> address = settings->address();
        if (address &&
            address->rangeOfStringOptions(searchText_.get(), kNStringCaseInsensitive).location != NNotFound)
            return true;
        // The port as the list shows it beside the address: "5901", ":5901", "host:5901".
        const int64_t port = settings->port();
        NRef<NString> withPort =
            port > 0 ? NString::stringWithFormat(NSTR("%N:%lld"), address ? address.get() : NSTR(""),
                                                 static_cast<long long>(port))
                     : NRef<NString>();
        if (withPort &&
            withPort->rangeOfStringOptions(searchText_.get(), kNStringCaseInsensitive).location != NNotFound)
            return true;
    }
    NRef<NString> name = qdNetScannerViewText(item, kRFBKeyName);
    if (name && name->rangeOfStringOptions(searchText_.get(), kNStringCaseInsensitive).location != NNotFound)
        return true;
    if (!ncast<RFBServerSettings>(item)) {
        // A cloud computer entry: its machine uid.
        NRef<NString> uid = qdNetScannerViewMachineUID(item);
        if (uid &&
            uid->rangeOfStringOptions(searchText_.get(), kNStringCaseInsensitive).location != NNotFound)
            return true;
    }
    return false;
}
