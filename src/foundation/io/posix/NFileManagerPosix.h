// This OS's file manager (POSIX calls) and its folder enumerator.
//
// - Attributes come from statx (the creation date where the file system records it) and lstat; the
//   Apple attributes are the extended attributes "user.com.apple.FinderInfo" (32 bytes: Finder info,
//   then extended Finder info) and "user.com.apple.TextEncoding"; other extended attributes set through
//   kNFileManagerMacOSXExtendedAttribute are stored as "user." and the key.
// - Removal and the copy of a move walk the tree through folder descriptors and never follow links.
//   Trees deeper than kNFileManagerPosixMaxDepth folders are refused.
// - Drives are the mounted volumes of /proc/self/mounts that the user browses: the root folder, volumes
//   of block devices and network file systems, outside the system's own trees (/proc, /sys, /dev,
//   /run except /run/media); labels come from /dev/disk/by-label.
#pragma once

#include <string>
#include <vector>

#include "foundation/io/NFileManager.h"

constexpr int kNFileManagerPosixMaxDepth = 256;

class NFileManagerPosix : public NFileManager, public MFileManagerDriveInfo {
    N_OBJECT(NFileManagerPosix)
public:
    NFileManagerPosix() = default;
    void* cast(const char* token) override;

    // Copies the rest of one open file into another: false with errno set when reading or writing
    // failed.
    static bool copyDescriptorContents(int fromFd, int toFd);
    // The entries of an open folder, without "." and "..": false on a read failure (errno set).
    static bool readFolderEntries(int folderFd, std::vector<std::string>* names);

    NRef<NData> contentsAtPath(NString* path) override;
    NResult createFileAtPath(NString* path, NData* data, NDictionary* attributes) override;
    NResult writeDataToPath(NData* data, NString* path, NResult* status = nullptr,
                            uint32_t permissionsForNewFile = 0) override;
    NResult createDirectoryAtPath(NString* path, bool intermediates, NDictionary* attributes) override;
    NRef<NArray> contentsOfDirectoryAtPath(NString* path, NRef<NError>* error = nullptr) override;
    NRef<NDirectoryEnumerator> enumeratorAtPath(NString* path, NResult* result = nullptr) override;
    bool fileExistsAtPath(NString* path, bool* isDirectory = nullptr) override;
    bool isSymbolicLink(NString* path) override;
    NRef<NDictionary> attributesOfItemAtPath(NString* path, NRef<NError>* error = nullptr) override;
    NResult setAttributesOfItemAtPath(NDictionary* attributes, NString* path) override;
    NResult removeItemAtPath(NString* path) override;
    NResult moveItemAtPath(NString* from, NString* to, NResult* status = nullptr) override;
    NResult createSymbolicLinkAtPath(NString* path, NString* destination) override;
    NResult destinationOfSymbolicLinkAtPath(NString* path, NRef<NString>* destination) override;
    NRef<NString> resolvedPathOfItem(NString* path) override;
    NResult fileHandleForReadingAtPath(NString* path, NRef<NFileHandle>* handle) override;
    NResult fileHandleForWritingAtPath(NString* path, NRef<NFileHandle>* handle) override;

    // MFileManagerDriveInfo
    NRef<NArray> drives() override;
    NRef<NDictionary> driveInfo(NString* rootPath) override;
    // The drive roots listed in a mounts table (the format of /proc/self/mounts), in its order.
    NRef<NArray> driveRootsFromMountTable(const char* tablePath);

    // The rename that moves use: 0, or -1 with errno set; it must never replace an existing item.
    // Tests put in their own (for example one that fails with EXDEV); null restores the system's.
    using RenameFunction = int (*)(const char* from, const char* to);
    static void setRenameFunction(RenameFunction function);

private:
    ~NFileManagerPosix() override = default;
    NResult applyAttributes(const std::string& path, NDictionary* attributes);
};
