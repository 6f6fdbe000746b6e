// The server list's thumbnails (one PNG per computer in the storage's screenshots folder, the files
// QDThumbnailFiles's) and the names it makes unique for new computers and groups. GUI thread.
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManager.h"
#include "media/imaging/NThumbnailer.h"
#include "media/imaging/coders/NImageEncoderPNG.h"
#include "servers/QDServerList.h"
#include "servers/QDServerStorage.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

constexpr char kQDServerThumbnailsTag[] = "QDServerList";

bool qdserverThumbnailsFlag(NObject* value) {
    NNumber* number = ncast<NNumber>(value);
    return !number || number->boolValue();  // stored thumbnails are the default
}

}  // namespace

NRef<NString> QDServerList::thumbnailForUid(NString* uid) {
    NRef<NFileStorage> screenshots = storage_ ? storage_->screenshotStorage() : nullptr;
    return thumbnails_.pathForUid(screenshots.get(), uid);
}

NRef<NData> QDServerList::thumbnailDataForUid(NString* uid) {
    NRef<NFileStorage> screenshots = storage_ ? storage_->screenshotStorage() : nullptr;
    return thumbnails_.dataForUid(screenshots.get(), uid);
}

NRef<NString> QDServerList::thumbnailUidForSettings(RFBServerSettings* settings, bool* allowed) {
    *allowed = true;
    NRef<NString> uid;
    if (settings->boolForKey(kQDServerStorageIsSubsettingKey)) {
        NRef<NString> machineUID = settings->stringForKey(kRFBKeyAgentMachineUID);
        if (NRef<QDCloudSettings> cloud = cloudServerWithMachineUID(machineUID.get())) {
            uid = cloud->serverUid();
            *allowed = qdserverThumbnailsFlag(cloud->objectForKey(kRFBKeyPrivacyStoreThumbnail).get());
        }
    } else {
        uid = settings->serverUid();
        *allowed = settings->privacyStoreThumbnail();
    }
    if (!uid)
        nlog(kQDServerThumbnailsTag, this, kNLogLevelInfo,
             "not saving thumbnail because cloud setting is gone (internet offline?)");
    return uid;
}

void QDServerList::saveThumbnail(NData* data, RFBServerSettings* settings) {
    if (!data || !settings || !storage_) return;
    bool allowed = true;
    NRef<NString> uid = thumbnailUidForSettings(settings, &allowed);
    if (!uid || !allowed) return;  // no computer, or the user keeps no pictures of it
    NRef<NFileStorage> screenshots = storage_->screenshotStorage();
    if (!screenshots) return;
    (void)thumbnails_.store(screenshots.get(), uid.get(),
                            data);  // a failure is logged; the picture is a cache
}

NResult QDServerList::saveThumbnailOfBitmap(NBitmap* bitmap, RFBServerSettings* settings) {
    if (!bitmap || !settings || !storage_) return NResultInvalidArguments;
    bool allowed = true;
    NRef<NString> uid = thumbnailUidForSettings(settings, &allowed);
    if (!uid) return NResultNotFound;
    if (!allowed) return NResultOK;  // nothing is made of a computer the user keeps no pictures of
    NRef<NFileStorage> screenshots = storage_->screenshotStorage();
    NResult stored = thumbnails_.storeBitmap(screenshots.get(), uid.get(), bitmap);
    return stored.failed() ? stored : NResult(NResultOK);
}

NRef<RFBServerSettings> QDServerList::serverWithName(NString* name) {
    if (!name) return nullptr;
    NRef<NMutableString> wanted = name->lowercaseString();
    NFOREACH(RFBServerSettings, settings, servers_) {
        if (!settings) continue;
        NRef<NString> type = settings->stringForKey(NSTR("connectionType"));
        if (!type || !(type->isEqual(kQDConnectionTypeVNC) || type->isEqual(kQDConnectionTypeRDP) ||
                       type->isEqual(kQDConnectionTypeQDP)))
            continue;
        NRef<NString> own = settings->name();
        if (own && own->lowercaseString()->isEqual(wanted.get())) return settings;
    }
    return nullptr;
}

NRef<NString> QDServerList::uniqueNameForServer(NString* name, NString* serverUid) {
    if (!name) return nullptr;
    NRef<RFBServerSettings> existing = serverWithName(name);
    NRef<NString> existingUid = existing ? existing->serverUid() : nullptr;
    if (!existing || (serverUid && existingUid && existingUid->isEqual(serverUid)))
        return NRef<NString>(name);
    for (int32_t i = 1; i <= kQDServerListMaxNameSuffix; ++i) {
        NRef<NString> candidate = NString::stringWithFormat(NSTR("%N %d"), name, i);
        if (serverWithName(candidate.get())) continue;
        nlog(kQDServerThumbnailsTag, this, kNLogLevelInfo, "generated new name: %N.", candidate.get());
        return candidate;
    }
    return NRef<NString>(name);
}

NRef<QDNetScannerStored> QDServerList::groupScannerWithName(NString* name) {
    if (!name) return nullptr;
    NFOREACH(QDNetScannerStored, scanner, scanners_) {
        NRef<NString> own = scanner ? scanner->name() : nullptr;
        if (own && own->isEqual(name)) return scanner;
    }
    return nullptr;
}

NRef<NMutableArray> QDServerList::groupNamesTaken(NString* groupUid) {
    NRef<NMutableArray> names = NMutableArray::array();
    NFOREACH(QDNetScannerStored, scanner, scanners_) {
        if (!scanner) continue;
        NRef<NString> uid = scanner->uid();
        if (groupUid && uid && uid->isEqual(groupUid)) continue;
        NRef<NString> name = scanner->name();
        NRef<NMutableString> trimmed = name ? name->stringByTrimmingWhitespace() : NMutableString::string();
        names->addObject(trimmed.get());
    }
    return names;
}

bool QDServerList::isGroupNameTaken(NString* name, NString* groupUid) {
    if (!name) return false;
    NRef<NMutableString> trimmed = name->stringByTrimmingWhitespace();
    return groupNamesTaken(groupUid)->containsObject(trimmed.get());
}

NRef<NString> QDServerList::uniqueNameForGroup(NString* name, NString* groupUid) {
    if (!name) return nullptr;
    NRef<QDNetScannerStored> existing = groupScannerWithName(name);
    NRef<NString> existingUid = existing ? existing->uid() : nullptr;
    if (!existing || (groupUid && existingUid && existingUid->isEqual(groupUid))) return NRef<NString>(name);
    for (int32_t i = 1; i <= kQDServerListMaxNameSuffix; ++i) {
        NRef<NString> candidate = NString::stringWithFormat(NSTR("%N %d"), name, i);
        if (!groupScannerWithName(candidate.get())) return candidate;
    }
    return NRef<NString>(name);
}
