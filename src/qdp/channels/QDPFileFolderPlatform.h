// The private interface between the FILE channel's receive session and this OS (implemented by
// posix/QDPFileFolderPosix.cpp): a folder held open by descriptor, in which items are made by plain
// name only, never through a link and never over an existing item, so that names from the other side
// cannot reach outside the folder the user chose.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NFileHandle;
class NString;

class QDPFileFolder : public NObject {
    N_OBJECT(QDPFileFolder)
public:
    void* cast(const char* token) override;

    // The folder at the path (its last component must be a folder, not a link to one).
    static NResult openFolder(NString* path, NRef<QDPFileFolder>* folder);

    // Each takes a plain name (not empty, no "/", no zero byte): NResultInvalidArguments otherwise,
    // NResultFileExists when something already has the name.
    // A new folder here, opened.
    NResult createFolder(const std::string& name, uint32_t mode, NRef<QDPFileFolder>* folder);
    // A new empty file for writing, created exclusively and never through a link.
    NResult createFile(const std::string& name, uint32_t mode, NRef<NFileHandle>* file);
    NResult createSymbolicLink(const std::string& name, const std::string& target);
    // True when anything (a dangling link too) has the name here.
    bool containsName(const std::string& name);
    // Renames `from` to `to` inside this folder without ever replacing an existing `to`.
    NResult renameWithoutReplacing(const std::string& from, const std::string& to);
    // Removes the file or link of that name (never a folder).
    NResult removeFile(const std::string& name);
    // Sets the permission bits of the item (not through a link: links keep theirs).
    NResult setPermissions(const std::string& name, uint32_t mode);
    // Sets the access and modification times of the item itself (a link is not followed), in seconds
    // since 1970; a negative value leaves that time as it is.
    NResult setTimes(const std::string& name, double accessTime, double modificationTime);

protected:
    explicit QDPFileFolder(int descriptor) : descriptor_(descriptor) {}
    ~QDPFileFolder() override;

    int descriptor_;
};
