#include "app/QDDispatcherServerList.h"

#include <string>

#include "app/QDDispatcherRequests.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "settings/QDConnectionTypes.h"

namespace {

constexpr char kQDDispatcherServerListTag[] = "DispatcherServerList";

bool dispatcherServerListSameText(NString* a, NString* b) {
    if (!a || !b) return a == b;
    return a->lowercaseString()->isEqual(b->lowercaseString().get());
}

}  // namespace

QDDispatcherServerList::QDDispatcherServerList(QDServerStorage* storage, NResult* status)
    : storage_(storage), servers_(NMutableArray::array()) {
    NResult loaded = NResultInvalidArguments;
    if (storage_) {
        NRef<NMutableSet> groups;
        loaded = storage_->load(servers_.get(), &groups);
    }
    if (!loaded.isOK())
        nlog(kQDDispatcherServerListTag, this, kNLogLevelWarn, "stored computers not loaded [%d].",
             loaded.code());
    if (status) *status = loaded;
}

void* QDDispatcherServerList::cast(const char* token) {
    N_CAST_AS(QDDispatcherServerList)
    return NObject::cast(token);
}

NRef<NKeychain> QDDispatcherServerList::keychain() const {
    if (!storage_) return nullptr;
    NRef<NKeychainCloud> cloud = storage_->keychain();
    return NRef<NKeychain>(cloud.get());
}

int64_t QDDispatcherServerList::indexOfServerWithUid(NString* uid) {
    if (!uid) return -1;
    for (uint64_t i = 0; i < servers_->count(); ++i) {
        RFBServerSettings* settings = ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain(i));
        if (settings && uid->isEqual(settings->serverUid().get())) return static_cast<int64_t>(i);
    }
    return -1;
}

NRef<RFBServerSettings> QDDispatcherServerList::serverWithUid(NString* uid) {
    int64_t index = indexOfServerWithUid(uid);
    if (index < 0) return nullptr;
    return NRef<RFBServerSettings>(
        ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain((uint64_t)index)));
}

NRef<RFBServerSettings> QDDispatcherServerList::serverWithSameName(NString* name) {
    if (!name) return nullptr;
    for (uint64_t i = 0; i < servers_->count(); ++i) {
        RFBServerSettings* settings = ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain(i));
        if (!settings || !RFBServerSettings::hasKnownConnectionType(settings)) continue;
        NRef<NString> own = settings->name();
        if (own && dispatcherServerListSameText(own.get(), name)) return NRef<RFBServerSettings>(settings);
    }
    return nullptr;
}

NRef<RFBServerSettings> QDDispatcherServerList::serverWithMachineUID(NString* machineUID) {
    if (!machineUID) return nullptr;
    for (uint64_t i = 0; i < servers_->count(); ++i) {
        RFBServerSettings* settings = ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain(i));
        if (settings && machineUID->isEqual(settings->agentMachineUID().get()))
            return NRef<RFBServerSettings>(settings);
    }
    return nullptr;
}

NRef<NString> QDDispatcherServerList::uniqueNameForServer(NString* name, NString* uid) {
    NRef<NString> base = name ? NRef<NString>(name) : NString::stringWithUTF8String("");
    auto taken = [&](NString* candidate) {
        for (uint64_t i = 0; i < servers_->count(); ++i) {
            RFBServerSettings* settings = ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain(i));
            if (!settings) continue;
            if (uid && uid->isEqual(settings->serverUid().get())) continue;
            NRef<NString> own = settings->name();
            if (own && dispatcherServerListSameText(own.get(), candidate)) return true;
        }
        return false;
    };
    if (!taken(base.get())) return base;
    for (int32_t suffix = 2;; ++suffix) {
        NRef<NString> candidate = NString::stringWithFormat(NSTR("%N %d"), base.get(), suffix);
        if (!taken(candidate.get())) {
            nlog(kQDDispatcherServerListTag, this, kNLogLevelDebug, "generated new name: %N.",
                 candidate.get());
            return candidate;
        }
    }
}

NResult QDDispatcherServerList::saveServer(RFBServerSettings* settings) {
    if (!storage_ || !settings) return NResultInvalidArguments;
    NResult status = NResultOK;
    (void)storage_->saveServer(servers_.get(), settings, &status);  // the groups matter to no caller here
    return status;
}

NResult QDDispatcherServerList::saveThumbnail(NData* thumbnail, RFBServerSettings* settings) {
    if (!storage_ || !thumbnail || !settings || !settings->serverUid()) return NResultInvalidArguments;
    NRef<NFileStorage> screenshots = storage_->screenshotStorage();
    if (!screenshots) return NResultFail;
    NRef<NString> key =
        NString::stringWithFormat(NSTR("%N%N%N"), kQDDispatcherServerListThumbnailPrefix,
                                  settings->serverUid().get(), kQDDispatcherServerListThumbnailExtension);
    return screenshots->setDataForKey(thumbnail, key.get());
}

NRef<NData> QDDispatcherServerList::thumbnailForUid(NString* uid) {
    if (!storage_ || !uid) return nullptr;
    NRef<NFileStorage> screenshots = storage_->screenshotStorage();
    if (!screenshots) return nullptr;
    NRef<NString> key = NString::stringWithFormat(NSTR("%N%N%N"), kQDDispatcherServerListThumbnailPrefix, uid,
                                                  kQDDispatcherServerListThumbnailExtension);
    return screenshots->dataForKey(key.get());
}

NRef<NArray> QDDispatcherServerList::history() const {
    if (!storage_ || !storage_->history()) return NArray::array();
    return NArray::arrayWithArray(storage_->history().get());
}

void QDDispatcherServerList::addToHistory(NString* uid) {
    if (!storage_ || !uid) return;
    bool keep = indexOfServerWithUid(uid) >= 0;
    if (!keep) {
        QDQuickConnectText quick = qdParseQuickConnectString(uid);
        keep = quick.status.isOK() && quick.connection &&
               quick.connection->connectionType()->isEqual(kQDConnectionTypeQDP);
    }
    if (!keep) return;
    NResult written = storage_->addHistoryEntry(uid);
    if (!written.isOK())
        nlog(kQDDispatcherServerListTag, this, kNLogLevelWarn, "history not written [%d].", written.code());
}

void QDDispatcherServerList::clearHistory() {
    if (!storage_) return;
    NResult written = storage_->clearHistory();
    if (!written.isOK())
        nlog(kQDDispatcherServerListTag, this, kNLogLevelWarn, "history not written [%d].", written.code());
}
