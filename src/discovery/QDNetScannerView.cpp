#include "discovery/QDNetScannerView.h"

#include <algorithm>
#include <vector>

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

int64_t qdNetScannerViewCaseless(NString* a, NString* b) {
    NRef<NString> left = a ? NRef<NString>(a) : NString::string();
    NRef<NString> right = b ? NRef<NString>(b) : NString::string();
    return qdNetScannerViewSign(left->compareOptions(right.get(), kNStringCaseInsensitive));
}

int64_t qdNetScannerViewExact(NString* a, NString* b) {
    NRef<NString> left = a ? NRef<NString>(a) : NString::string();
    NRef<NString> right = b ? NRef<NString>(b) : NString::string();
    return qdNetScannerViewSign(left->compare(right.get()));
}

int64_t qdNetScannerViewAddressRank(NObject* item) {
    if (qdNetScannerViewMachineUID(item)) return 5;
    RFBServerSettings* settings = ncast<RFBServerSettings>(item);
    if (!settings) return 1;
    uint32_t value;
    return qdNetScannerViewIPv4(settings->address().get(), &value) ? 2 : 1;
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

// What the comparisons read of one item, read once per sort: a sort of n items compares about
// n log n pairs, and reading the settings (dictionary look-ups, address parsing, formatted titles)
// for each comparison would cost far more than the comparisons themselves.
struct QDNetScannerViewSortKey {
    NObject* item = nullptr;
    NRef<NString> name;
    NRef<NString> address;
    NRef<NString> uid;
    int64_t addressRank = 1;
    bool hasIPv4 = false;
    uint32_t ipv4 = 0;
    int64_t onlineRank = 0;
    NRef<NString> second;  // the column's own text: the system key, the protocols or the user name
};

QDNetScannerViewSortKey qdNetScannerViewSortKey(NObject* item, int32_t column) {
    QDNetScannerViewSortKey key;
    key.item = item;
    key.name = qdNetScannerViewText(item, kRFBKeyName);
    key.address = qdNetScannerViewText(item, kRFBKeyAddress);
    key.uid = qdNetScannerViewMachineUID(item);
    key.addressRank = qdNetScannerViewAddressRank(item);
    key.hasIPv4 = qdNetScannerViewIPv4(key.address.get(), &key.ipv4);
    if (column == QDNetScannerView::kColumnOnline || column == QDNetScannerView::kColumnOperatingSystem ||
        column == QDNetScannerView::kColumnProtocols)
        key.onlineRank = qdNetScannerViewOnlineRank(item);
    if (column == QDNetScannerView::kColumnOperatingSystem) key.second = qdNetScannerViewOSKey(item);
    if (column == QDNetScannerView::kColumnProtocols) key.second = qdNetScannerViewProtocols(item);
    if (column == QDNetScannerView::kColumnUserName) key.second = qdNetScannerViewUserName(item);
    return key;
}

// The same orders as the item comparisons below, on the keys.
int64_t qdNetScannerViewKeyByAddress(const QDNetScannerViewSortKey& a, const QDNetScannerViewSortKey& b) {
    if (a.addressRank != b.addressRank) return a.addressRank < b.addressRank ? -1 : 1;
    if (a.uid && b.uid) return qdNetScannerViewExact(a.uid.get(), b.uid.get());
    if (a.hasIPv4 && b.hasIPv4) return a.ipv4 == b.ipv4 ? 0 : (a.ipv4 < b.ipv4 ? -1 : 1);
    return qdNetScannerViewCaseless(a.address.get(), b.address.get());
}

int64_t qdNetScannerViewKeyByName(const QDNetScannerViewSortKey& a, const QDNetScannerViewSortKey& b) {
    int64_t order = qdNetScannerViewCaseless(a.name.get(), b.name.get());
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
            if (order == 0) order = qdNetScannerViewCaseless(a.name.get(), b.name.get());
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

bool QDNetScannerView::sortItems() {
    const uint64_t count = items_->count();
    if (count < 2) return false;
    std::vector<QDNetScannerViewSortKey> keys;
    keys.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        keys.push_back(qdNetScannerViewSortKey(items_->objectAtIndexNoRetain(i), sortColumn_));
    const int32_t column = sortColumn_;
    const bool descending = sortDescending_;
    auto before = [column, descending](const QDNetScannerViewSortKey& a, const QDNetScannerViewSortKey& b) {
        return qdNetScannerViewCompareKeys(a, b, column, descending) < 0;
    };
    if (std::is_sorted(keys.begin(), keys.end(), before)) return false;
    // Stable: items that compare equal keep the order they had.
    std::stable_sort(keys.begin(), keys.end(), before);
    // The keys hold no references to the items: the array keeps them while it is refilled.
    NRef<NArray> held = NArray::arrayWithArray(items_.get());
    items_->removeAllObjects();
    for (const QDNetScannerViewSortKey& key : keys) items_->addObject(key.item);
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
