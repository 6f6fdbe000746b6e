#include "app/QDDispatcherServerList.h"

#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"

namespace {

constexpr char kQDDispatcherServerListTag[] = "DispatcherServerList";

}  // namespace

QDDispatcherServerList::QDDispatcherServerList(QDServerList* list) : list_(list) {}

void* QDDispatcherServerList::cast(const char* token) {
    N_CAST_AS(QDDispatcherServerList)
    return NObject::cast(token);
}

NRef<QDServerStorage> QDDispatcherServerList::storage() const {
    return list_ ? list_->storage() : nullptr;
}

NRef<NKeychain> QDDispatcherServerList::keychain() const {
    NRef<NKeychainCloud> cloud = list_ ? list_->cloudKeychain() : nullptr;
    return NRef<NKeychain>(cloud.get());
}

NRef<NArray> QDDispatcherServerList::servers() const {
    NRef<NMutableArray> all = list_ ? list_->servers() : nullptr;
    return all ? NArray::arrayWithArray(all.get()) : NArray::array();
}

int64_t QDDispatcherServerList::indexOfServerWithUid(NString* uid) {
    if (!list_ || !uid) return -1;
    uint64_t index = list_->indexOfServerWithUid(uid);
    return index == NNotFound ? -1 : static_cast<int64_t>(index);
}

NRef<RFBServerSettings> QDDispatcherServerList::serverWithUid(NString* uid) {
    if (!list_ || !uid) return nullptr;
    NRef<QDCommonSettings> found = list_->serverWithUid(uid);
    return NRef<RFBServerSettings>(ncast<RFBServerSettings>(found.get()));
}

NRef<RFBServerSettings> QDDispatcherServerList::findServerWithUid(NString* uid) {
    if (!list_ || !uid) return nullptr;
    NRef<QDCommonSettings> found = list_->findServerWithUid(uid);
    return NRef<RFBServerSettings>(ncast<RFBServerSettings>(found.get()));
}

NRef<RFBServerSettings> QDDispatcherServerList::serverWithSameName(NString* name) {
    return list_ && name ? list_->serverWithName(name) : nullptr;
}

NRef<QDCloudSettings> QDDispatcherServerList::serverWithMachineUID(NString* machineUID) {
    return list_ && machineUID ? list_->cloudServerWithMachineUID(machineUID) : nullptr;
}

NRef<NString> QDDispatcherServerList::uniqueNameForServer(NString* name, NString* uid) {
    NRef<NString> base = name ? NRef<NString>(name) : NString::stringWithUTF8String("");
    if (!list_) return base;
    NRef<NString> unique = list_->uniqueNameForServer(base.get(), uid);
    return unique ? unique : base;
}

NRef<RFBServerSettings> QDDispatcherServerList::cloudSettingsForServer(NString* text,
                                                                       NRef<QDCloudSettings>* cloud) {
    if (cloud) *cloud = nullptr;
    return list_ && text ? list_->cloudSettingsForServer(text, cloud) : nullptr;
}

NRef<QDCloudSettings> QDDispatcherServerList::cloudServerWithUid(NString* text) {
    return list_ && text ? list_->cloudServerWithUid(text) : nullptr;
}

NResult QDDispatcherServerList::saveServer(RFBServerSettings* settings) {
    if (!list_ || !settings) return NResultInvalidArguments;
    NResult status = NResultOK;
    NRef<NMutableSet> groups = list_->saveServer(settings, &status);
    if (status.isOK() && groups) list_->notifyCategoriesChanged(groups.get(), true);
    return status;
}

void QDDispatcherServerList::saveThumbnail(NData* thumbnail, RFBServerSettings* settings) {
    if (list_ && thumbnail && settings) list_->saveThumbnail(thumbnail, settings);
}

NRef<NData> QDDispatcherServerList::thumbnailForUid(NString* uid) {
    return list_ && uid ? list_->thumbnailDataForUid(uid) : nullptr;
}

NRef<NArray> QDDispatcherServerList::history() const {
    NRef<NMutableArray> entries = list_ ? list_->history() : nullptr;
    return entries ? NArray::arrayWithArray(entries.get()) : NArray::array();
}

void QDDispatcherServerList::addToHistory(NString* uid) {
    if (list_ && uid) list_->addToHistory(uid);
}

void QDDispatcherServerList::clearHistory() {
    if (list_) list_->clearHistory();
}

void QDDispatcherServerList::addQuickConnectHistory(NString* text) {
    if (!list_ || !text) return;
    nlog(kQDDispatcherServerListTag, this, kNLogLevelDebug, "quick-connect history gets %N.", text);
    list_->addQuickConnectHistory(text);
}
