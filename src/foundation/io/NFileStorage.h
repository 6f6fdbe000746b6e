// A folder used as a store of data by key: every key is one file in the folder.
//
// A key's file name is the key escaped: ASCII letters and digits, space, "-", "." and "_" stand for
// themselves, every other UTF-16 unit becomes "%" and its value in lower-case hexadecimal without
// leading zeros ("/" is "%2f", "é" is "%e9"). Two refinements keep every key inside the folder and
// every file name to one key:
// - a leading "." is escaped ("%2e"), so the keys ".", ".." and ".name" name files of their own;
// - an escape shorter than four digits that a hexadecimal digit follows is written with four digits
//   ("é1" is "%00e91"), where the short form could also be read as another character.
// Files of the older scheme, which kept only ASCII letters and digits, are still found, and so are
// files written before these refinements (".name") where that earlier name cannot be another key's
// current name. The empty key names no file.
//
// Files are written whole through a temporary file and a rename, so a crash never leaves a torn file.
#pragma once

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NData;
class NDate;
class NString;

class NFileStorage : public NObject {
    N_OBJECT(NFileStorage)
public:
    NFileStorage() = default;
    void* cast(const char* token) override;

    // Keeps the folder path and creates the folder with its parents when it is no folder yet; the
    // status of that creation, or 0.
    NResult initWithPath(NString* path);
    // A new storage over the folder, or null (with the status in `status`).
    static NRef<NFileStorage> storageWithPath(NString* path, NResult* status = nullptr);

    NRef<NString> folderPath() const { return NRef<NString>(path_); }

    // The contents of the key's file, or null when there is none.
    NRef<NData> dataForKey(NString* key);
    // The path of the key's file under the current scheme when it exists, else under an older one
    // when that exists, else null.
    NRef<NString> existingPathForKey(NString* key);
    // The names of the folder's files (the folder's listing, without temporary files of writes in
    // progress).
    NRef<NArray> keys();
    // The modification date of the key's file, or null when there is none.
    NRef<NDate> modificationDateForKey(NString* key);
    // Removes the key's file (under any scheme): 0 when there was none, else the removal's status.
    NResult removeDataForKey(NString* key);
    // Writes the data as the key's file under the current scheme, then removes the key's files under
    // the older schemes; the status of the write.
    NResult setDataForKey(NData* data, NString* key);

    // The file name of a key under the current scheme and under the older one (null for an empty key).
    static NRef<NString> escapedKey(NString* key);
    static NRef<NString> olderEscapedKey(NString* key);

protected:
    ~NFileStorage() override;

private:
    // The candidate paths of a key, current scheme first.
    bool candidatePaths(NString* key, NRef<NString> paths[3], int* count);

    NString* path_ = nullptr;  // retained
};
