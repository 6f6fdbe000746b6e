// The thumbnails of the server list's computers: one PNG per computer, kept under the computer's uid
// in the storage's screenshots folder, each read only up to kQDServerListThumbnailMaxBytes. The
// server list keeps one and decides under which uid a computer's picture goes and whether it may be
// kept; this object reads and writes the files of the folder it is given at each call (the folder
// follows the signed-in account).
//
// Threads: GUI thread only. Lifetime: a member of the server list.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/core/NResult.h"
#include "foundation/io/NFileStorage.h"
#include "foundation/text/NString.h"

class NBitmap;

// The largest thumbnail file read, and the side of the square a picture of a session is fitted into.
constexpr uint64_t kQDServerListThumbnailMaxBytes = 16 * 1024 * 1024;
constexpr int64_t kQDServerListThumbnailSide = 290;

class QDThumbnailFiles {
public:
    // `logObject`: the object the log lines name (the server list).
    explicit QDThumbnailFiles(const void* logObject) : logObject_(logObject) {}

    // The path of the uid's thumbnail file, or null when there is none or it is larger than
    // kQDServerListThumbnailMaxBytes.
    NRef<NString> pathForUid(NFileStorage* screenshots, NString* uid) const;
    // The thumbnail's bytes, or null (none, or larger than the cap).
    NRef<NData> dataForUid(NFileStorage* screenshots, NString* uid) const;
    // Stores the image bytes as the uid's thumbnail; the store's status.
    NResult store(NFileStorage* screenshots, NString* uid, NData* data) const;
    // Scales the picture (its aspect kept) into a square of kQDServerListThumbnailSide, encodes it as
    // PNG and stores it; NResultFail when no PNG could be made, else the store's status.
    NResult storeBitmap(NFileStorage* screenshots, NString* uid, NBitmap* bitmap) const;

private:
    const void* logObject_;
};
