// The file manager: files, folders and links on absolute paths, with attributes as dictionaries.
//
// The platform's implementation registers with the class factory under "NFileManager";
// `defaultManager` hands out its shared instance. Operations answer NResult codes: 0 on success,
// NResultFileExists (-503) when something is in the way, NResultFileNotFound (-506) when nothing is
// there, NResultFileAccessDenied (-501) when the system refuses access, NResultInvalidArguments (-5)
// for paths that are no usable paths (null, empty, holding a zero unit), other negative codes for
// other failures. Log tag "FileManager".
//
// Attribute dictionaries (`attributesOfItemAtPath`) describe the item itself, not what a link points
// to. Their keys:
//   kNFileManagerFileType                  NString, one of the kNFileManagerFileType... values
//   kNFileManagerFileSize                  NNumber, bytes (a link: the length of its destination text)
//   kNFileManagerFileCreationDate          NDate, when the system records it (else the earlier of the
//                                          modification and attribute-modification dates)
//   kNFileManagerFileModificationDate      NDate, contents last changed
//   kNFileManagerAttributeModificationDate NDate, attributes last changed
//   kNFileManagerAccessDate                NDate, last read
//   kNFileManagerHidden                    NNumber bool, the name starts with "."
//   kNFilePosixPermissions                 NNumber, the permission bits (07777)
//   kNFileManagerMacOSXFinderInfo          NData (16 bytes), kNFileManagerMacOSXFinderXInfo NData (16
//                                          bytes) and kNFileManagerMacOSXTextEncodingHint NString: only
//                                          when the item carries them as extended attributes
// This system keeps no backup date: kNFileManagerBackupDate is never present.
#pragma once

#include <cstdint>

#include "foundation/containers/NCollection.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class NArray;
class NData;
class NDictionary;
class NError;
class NFileHandle;

// ---- attribute keys and file types (interned strings) ----
#define kNFileManagerFileType NSTR("kNFileManagerFileType")
#define kNFileManagerFileSize NSTR("kNFileManagerFileSize")
#define kNFileManagerFileCreationDate NSTR("kNFileManagerFileCreationDate")
#define kNFileManagerFileModificationDate NSTR("kNFileManagerFileModificationDate")
#define kNFileManagerAttributeModificationDate NSTR("kNFileManagerAttributeModificationDate")
#define kNFileManagerAccessDate NSTR("kNFileManagerAccessDate")
#define kNFileManagerBackupDate NSTR("kNFileManagerBackupDate")
#define kNFileManagerHidden NSTR("kNFileManagerHidden")
#define kNFilePosixPermissions NSTR("kNFilePosixPermissions")
#define kNFileManagerMacOSXFinderInfo NSTR("kNFileManagerMacOSXFinderInfo")
#define kNFileManagerMacOSXFinderXInfo NSTR("kNFileManagerMacOSXFinderXInfo")
#define kNFileManagerMacOSXTextEncodingHint NSTR("kNFileManagerMacOSXTextEncodingHint")
// Only for setAttributes: a dictionary with "key" (NString, the attribute's name) and "value" (NData
// or NString) stored as one extended attribute of the item.
#define kNFileManagerMacOSXExtendedAttribute NSTR("kNFileManagerMacOSXExtendedAttribute")

#define kNFileManagerFileTypeDirectory NSTR("kNFileManagerFileTypeDirectory")
#define kNFileManagerFileTypeRegular NSTR("kNFileManagerFileTypeRegular")
#define kNFileManagerFileTypeSymbolicLink NSTR("kNFileManagerFileTypeSymbolicLink")
#define kNFileManagerFileTypeSocket NSTR("kNFileManagerFileTypeSocket")
#define kNFileManagerFileTypeCharacterSpecial NSTR("kNFileManagerFileTypeCharacterSpecial")
#define kNFileManagerFileTypeBlockSpecial NSTR("kNFileManagerFileTypeBlockSpecial")
#define kNFileManagerFileTypeFIFO NSTR("kNFileManagerFileTypeFIFO")

// The numeric codes of the file types (folder 1, regular 2, link 3, socket 4, character device 5,
// block device 6, FIFO 7); 0 for null or an unknown text.
int32_t nfileTypeCode(NString* fileType);

// Drive dictionary keys.
#define kNDrivePath NSTR("kNDrivePath")
#define kNDriveName NSTR("kNDriveName")
#define kNDriveIsReadCapable NSTR("kNDriveIsReadCapable")
#define kNDriveIsWriteCapable NSTR("kNDriveIsWriteCapable")

// Files larger than this are not read whole by contentsAtPath.
constexpr uint64_t kNFileManagerMaxContentsLength = 2147483646ULL;

// An enumerator over the entries of one folder (not recursive). `nextObject` answers the next name
// (an NString; "." and ".." are skipped) or null at the end; the other operations describe the entry
// that `nextObject` answered last.
class NDirectoryEnumerator : public NEnumerator {
public:
    static constexpr char kClass[] = "NDirectoryEnumerator";
    void* cast(const char* token) override;

    // The attribute dictionary of the current entry (read on first use), or null.
    virtual NRef<NDictionary> fileAttributes() = 0;
    // The current entry's size in bytes, or -1 when it cannot be read.
    virtual int64_t fileSize() = 0;
    // The current entry's type (a kNFileManagerFileType... value), or null.
    virtual NRef<NString> fileType() = 0;
};

// The drives (mounted volumes) a file manager knows.
class MFileManagerDriveInfo : public virtual MObject {
    N_INTERFACE(MFileManagerDriveInfo)
public:
    // One drive dictionary per volume the user can browse, or null when the list cannot be read.
    virtual NRef<NArray> drives() = 0;
    // The dictionary of the volume at the root path: always kNDrivePath; when the volume can be
    // queried also kNDriveName (only when it has a non-empty label), kNDriveIsReadCapable (true) and
    // kNDriveIsWriteCapable (true unless mounted read-only). A failed query logs "failed to get drive
    // [%N] information with error [%u].".
    virtual NRef<NDictionary> driveInfo(NString* rootPath) = 0;
};

class NFileManager : public NObject {
    N_OBJECT(NFileManager)
public:
    void* cast(const char* token) override;

    // The registered file manager's shared instance, retained; null when none is registered.
    static NRef<NFileManager> defaultManager();

    // ---- contents ----
    // The whole file as new data; null when it cannot be read, is no regular file, or is longer than
    // kNFileManagerMaxContentsLength.
    virtual NRef<NData> contentsAtPath(NString* path) = 0;
    // Creates the file, or truncates an existing one, writes all the data and applies the attributes
    // (permissions and dates; may be null). NResultFail when no data is given or not every byte was written.
    virtual NResult createFileAtPath(NString* path, NData* data, NDictionary* attributes) = 0;
    // Replaces the file's contents with the data as one step: the data goes to a temporary file
    // beside the path, is pushed to the disk and renamed into place, so the path holds either the
    // old or the whole new contents whatever happens. A link is followed (its destination is
    // replaced). An existing file keeps its permissions; a new one gets `permissionsForNewFile`, or
    // when that is 0 the usual permissions after the process's file-creation mask. The status also
    // goes to `status` when it is not null.
    virtual NResult writeDataToPath(NData* data, NString* path, NResult* status = nullptr,
                                    uint32_t permissionsForNewFile = 0) = 0;

    // ---- folders ----
    // Creates the folder; with `intermediates` also the missing folders above it (otherwise a missing
    // parent fails). NResultFileExists when something already exists at the path. The attributes
    // (may be null) are applied to the new folder.
    virtual NResult createDirectoryAtPath(NString* path, bool intermediates, NDictionary* attributes) = 0;
    NResult createDirectory(NString* path, bool intermediates, NDictionary* attributes = nullptr) {
        return createDirectoryAtPath(path, intermediates, attributes);
    }
    // The entry names of the folder (without "." and ".."), or null with the error in `error`.
    virtual NRef<NArray> contentsOfDirectoryAtPath(NString* path, NRef<NError>* error = nullptr) = 0;
    // An enumerator over the folder (a link to a folder is followed), or null with the code in `result`.
    virtual NRef<NDirectoryEnumerator> enumeratorAtPath(NString* path, NResult* result = nullptr) = 0;

    // ---- items ----
    // True when anything exists at the path (a dangling link too). `isDirectory` tells whether it is a
    // folder or a link to one.
    virtual bool fileExistsAtPath(NString* path, bool* isDirectory = nullptr) = 0;
    virtual bool isSymbolicLink(NString* path) = 0;
    // The attribute dictionary of the item, or null (logged "failed to get file [%N] attrs with error
    // [%lu].") with the error in `error`.
    virtual NRef<NDictionary> attributesOfItemAtPath(NString* path, NRef<NError>* error = nullptr) = 0;
    // Applies the dates, the permissions and the extended attributes found in the dictionary.
    virtual NResult setAttributesOfItemAtPath(NDictionary* attributes, NString* path) = 0;
    // Removes a file, or a folder with everything in it. Folders inside the tree that the user may not
    // change are made changeable first; when a removal fails, the folders changed on its way get their
    // permissions back. A link is removed itself, never what it points to. NResultFileNotFound when
    // nothing is there.
    virtual NResult removeItemAtPath(NString* path) = 0;
    NResult removeItem(NString* path) { return removeItemAtPath(path); }
    // Moves or renames the item. An existing item at the destination is never replaced
    // (NResultFileExists). Across file systems the item is copied (contents, permissions, dates,
    // links, extended attributes) and the source removed afterwards; a failed copy leaves the source
    // as it was and removes what was copied.
    virtual NResult moveItemAtPath(NString* from, NString* to, NResult* status = nullptr) = 0;
    NResult moveItem(NString* from, NString* to) { return moveItemAtPath(from, to); }

    // ---- links ----
    virtual NResult createSymbolicLinkAtPath(NString* path, NString* destination) = 0;
    // The text of the link, or a failure (NResultInvalidArguments for an item that is no link).
    virtual NResult destinationOfSymbolicLinkAtPath(NString* path, NRef<NString>* destination) = 0;
    // The absolute path of the existing item with every link on the way resolved and no "." or ".."
    // left; null when the item does not exist or cannot be reached.
    virtual NRef<NString> resolvedPathOfItem(NString* path) = 0;

    // ---- handles ----
    // An existing file for reading.
    virtual NResult fileHandleForReadingAtPath(NString* path, NRef<NFileHandle>* handle) = 0;
    // The file created, or truncated when it exists, for writing.
    virtual NResult fileHandleForWritingAtPath(NString* path, NRef<NFileHandle>* handle) = 0;

    // ---- security bookmarks and scoped access: this system has none (always NResultFail) ----
    virtual NResult bookmarkForPath(NString* path, NRef<NData>* bookmark);
    virtual NResult pathForBookmark(NData* bookmark, NRef<NString>* path);
    virtual NResult setSecurityScopedAccess(NString* path, bool start);

protected:
    NFileManager() = default;
    ~NFileManager() override = default;
};
