// The file manager's private temporary folders: one per connection, made fresh with mkdtemp (mode
// 0700, owned by the user) and never an existing folder taken over, with one fresh folder inside it
// per received quick look or open; and their removal, which works through directory handles and
// never follows a symbolic link, so a link planted inside (or in place of) the folder removes only the
// link. Files that the user changed after receiving them are kept.
//
// Threads: plain system calls, on the caller's thread. Implementation: posix/QDFXTempFoldersPosix.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Makes a new folder named `prefix` followed by six random characters inside `parent`, mode 0700.
// 0 and the path in `made`, or -errno.
int qdfxMakePrivateFolder(const std::string& parent, const std::string& prefix, std::string* made);

// What a file looked like when it was received: its modification time and size (lstat, no link
// followed). `exists` is false when there is nothing at the path or it is not a regular file.
struct QDFXFileStamp {
    bool exists = false;
    int64_t modificationNanoseconds = 0;
    int64_t size = 0;
    bool operator==(const QDFXFileStamp& other) const {
        return exists == other.exists && modificationNanoseconds == other.modificationNanoseconds &&
               size == other.size;
    }
};
QDFXFileStamp qdfxFileStamp(const std::string& path);

// Removes the folder at `path` and everything below it, except the regular files for which `keep`
// answers true (their folders stay too; each kept file's path is added to `kept`). The folder must be
// a real folder owned by this user: a symbolic link or another user's folder is left alone and
// answers -EPERM. Entries are removed through handles of their folder, symbolic links as links.
// 0, or the first -errno met (the rest is still removed as far as possible).
int qdfxRemoveOwnFolder(const std::string& path, const std::function<bool(const std::string&)>& keep,
                        std::vector<std::string>* kept);
