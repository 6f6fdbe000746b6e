#include "discovery/QDNetScannerView.h"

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

int64_t qdNetScannerViewByAddress(NObject* a, NObject* b) {
    int64_t rankA = qdNetScannerViewAddressRank(a);
    int64_t rankB = qdNetScannerViewAddressRank(b);
    if (rankA != rankB) return rankA < rankB ? -1 : 1;
    NRef<NString> uidA = qdNetScannerViewMachineUID(a);
    NRef<NString> uidB = qdNetScannerViewMachineUID(b);
    if (uidA && uidB) return qdNetScannerViewExact(uidA.get(), uidB.get());
    NRef<NString> addressA = qdNetScannerViewText(a, kRFBKeyAddress);
    NRef<NString> addressB = qdNetScannerViewText(b, kRFBKeyAddress);
    uint32_t valueA, valueB;
    if (qdNetScannerViewIPv4(addressA.get(), &valueA) && qdNetScannerViewIPv4(addressB.get(), &valueB))
        return valueA == valueB ? 0 : (valueA < valueB ? -1 : 1);
    return qdNetScannerViewCaseless(addressA.get(), addressB.get());
}

int64_t qdNetScannerViewByName(NObject* a, NObject* b) {
    int64_t order = qdNetScannerViewCaseless(qdNetScannerViewText(a, kRFBKeyName).get(),
                                             qdNetScannerViewText(b, kRFBKeyName).get());
    return order != 0 ? order : qdNetScannerViewByAddress(a, b);
}

int64_t qdNetScannerViewByOnline(NObject* a, NObject* b) {
    int64_t rankA = qdNetScannerViewOnlineRank(a);
    int64_t rankB = qdNetScannerViewOnlineRank(b);
    if (rankA != rankB) return rankA > rankB ? -1 : 1;
    return qdNetScannerViewByName(a, b);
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

int64_t qdNetScannerViewCompare(NObject* a, NObject* b, void* context) {
    return static_cast<QDNetScannerView*>(context)->compareItems(a, b);
}

bool qdNetScannerViewMatches(NObject* item, void* context) {
    return static_cast<QDNetScannerView*>(context)->itemMatchesSearch(item);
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
    if (items_->isSortedUsingFunction(&qdNetScannerViewCompare, this)) return false;
    items_->sortUsingFunction(&qdNetScannerViewCompare, this);
    return true;
}

void QDNetScannerView::reload() {
    items_->removeAllObjects();
    if (!scanner_) return;
    NRef<NArray> servers = scanner_->discoveredServers();
    if (servers) items_->addObjectsFromArray(servers.get());
    items_->filterUsingFunction(&qdNetScannerViewMatches, this);
    items_->sortUsingFunction(&qdNetScannerViewCompare, this);
}

int64_t QDNetScannerView::compareItems(NObject* a, NObject* b) {
    if (a == b) return 0;
    int64_t order;
    switch (sortColumn_) {
        case kColumnName:
            order = qdNetScannerViewByName(a, b);
            break;
        case kColumnAddress:
            order = qdNetScannerViewByAddress(a, b);
            if (order == 0)
                order = qdNetScannerViewCaseless(qdNetScannerViewText(a, kRFBKeyName).get(),
                                                 qdNetScannerViewText(b, kRFBKeyName).get());
            break;
        case kColumnOnline:
            order = qdNetScannerViewByOnline(a, b);
            break;
        case kColumnOperatingSystem:
            order = qdNetScannerViewExact(qdNetScannerViewOSKey(a).get(), qdNetScannerViewOSKey(b).get());
            if (order == 0) order = qdNetScannerViewByOnline(a, b);
            break;
        case kColumnProtocols:
            order =
                qdNetScannerViewExact(qdNetScannerViewProtocols(a).get(), qdNetScannerViewProtocols(b).get());
            if (order == 0) order = qdNetScannerViewByOnline(a, b);
            break;
        case kColumnUserName: {
            NRef<NString> userA = qdNetScannerViewUserName(a);
            NRef<NString> userB = qdNetScannerViewUserName(b);
            // Computers with a user name after those without, whatever the direction.
            if (userA && !userB) return 1;
            if (!userA && userB) return -1;
            order = userA ? qdNetScannerViewExact(userA.get(), userB.get()) : 0;
            if (order == 0) order = qdNetScannerViewByName(a, b);
            break;
        }
        default:
            return 0;
    }
    return sortDescending_ ? -order : order;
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
