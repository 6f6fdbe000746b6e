// The thumbnail files of a screenshots folder. GUI thread.
#include "servers/QDThumbnailFiles.h"

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManager.h"
#include "media/imaging/NThumbnailer.h"
#include "media/imaging/coders/NImageEncoderPNG.h"
#include "servers/QDServerStorage.h"

namespace {

constexpr char kQDThumbnailFilesTag[] = "QDServerList";

}  // namespace

NRef<NString> QDThumbnailFiles::pathForUid(NFileStorage* screenshots, NString* uid) const {
    if (!uid || !screenshots) return nullptr;
    NRef<NString> path = screenshots->existingPathForKey(QDServerStorage::thumbnailKeyForUid(uid).get());
    if (!path) return nullptr;
    NRef<NDictionary> attributes = NFileManager::defaultManager()->attributesOfItemAtPath(path.get());
    NRef<NNumber> size =
        attributes ? ncast<NNumber>(attributes->objectForKey(kNFileManagerFileSize)) : nullptr;
    if (!size || size->unsignedLongLongValue() > kQDServerListThumbnailMaxBytes) {
        nlog(kQDThumbnailFilesTag, logObject_, kNLogLevelWarn,
             "thumbnail of %N left out: no size or too large", uid);
        return nullptr;
    }
    return path;
}

NRef<NData> QDThumbnailFiles::dataForUid(NFileStorage* screenshots, NString* uid) const {
    NRef<NString> path = pathForUid(screenshots, uid);
    NRef<NData> data = path ? NData::dataWithContentsOfFile(path.get()) : nullptr;
    // The file may have grown since its size was read.
    if (data && data->length() > kQDServerListThumbnailMaxBytes) return nullptr;
    return data;
}

NResult QDThumbnailFiles::store(NFileStorage* screenshots, NString* uid, NData* data) const {
    if (!screenshots || !uid || !data) return NResultInvalidArguments;
    NResult stored = screenshots->setDataForKey(data, QDServerStorage::thumbnailKeyForUid(uid).get());
    if (stored.failed())
        nlog(kQDThumbnailFilesTag, logObject_, kNLogLevelWarn, "could not store the thumbnail of %N (%d)",
             uid, stored.code());
    return stored;
}

NResult QDThumbnailFiles::storeBitmap(NFileStorage* screenshots, NString* uid, NBitmap* bitmap) const {
    if (!bitmap || !uid) return NResultInvalidArguments;
    NRef<NImageEncoderPNG> encoder = nnew<NImageEncoderPNG>();
    NRef<NThumbnailer> thumbnailer = NThumbnailer::thumbnailerWithSize(
        NIntSize{kQDServerListThumbnailSide, kQDServerListThumbnailSide}, encoder.get());
    NRef<NData> png = thumbnailer->thumbnailDataFromBitmap(bitmap, NThumbnailerModeAspectFit, 0);
    if (!png) {
        nlog(kQDThumbnailFilesTag, logObject_, kNLogLevelWarn,
             "no thumbnail could be made of the picture of %N", uid);
        return NResultFail;
    }
    if (!screenshots) return NResultFail;
    return store(screenshots, uid, png.get());
}
