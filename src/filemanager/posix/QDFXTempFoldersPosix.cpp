// The private temporary folders on this OS: mkdtemp, and a removal through openat/unlinkat that never
// follows a symbolic link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "filemanager/QDFXTempFolders.h"

int qdfxMakePrivateFolder(const std::string& parent, const std::string& prefix, std::string* made) {
    std::string pattern = parent;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return -errno;
    if (made) *made = buffer.data();
    return 0;
}

QDFXFileStamp qdfxFileStamp(const std::string& path) {
    QDFXFileStamp stamp;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return stamp;
    stamp.exists = true;
    stamp.modificationNanoseconds = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.size = int64_t(info.st_size);
    return stamp;
}

namespace {

// Empties the folder open as `folder` (its path `path`, for `keep`), then answers whether anything
// was kept inside. The handle is closed here.
bool qdfxEmptyFolder(int folder, const std::string& path, const std::function<bool(const std::string&)>& keep,
                     std::vector<std::string>* kept, int* firstError) {
    DIR* listing = fdopendir(folder);
    if (!listing) {
        if (*firstError == 0) *firstError = -errno;
        close(folder);
        return true;
    }
    bool keptSomething = false;
    // Names first, then removal: removing while reading may skip entries.
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        const std::string child = path + "/" + name;
        struct stat info;
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && *firstError == 0) *firstError = -errno;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                if (*firstError == 0) *firstError = -errno;
                keptSomething = true;
                continue;
            }
            if (qdfxEmptyFolder(sub, child, keep, kept, firstError)) {
                keptSomething = true;
                continue;
            }
            if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) {
                if (*firstError == 0) *firstError = -errno;
                keptSomething = true;
            }
            continue;
        }
        if (S_ISREG(info.st_mode) && keep && keep(child)) {
            if (kept) kept->push_back(child);
            keptSomething = true;
            continue;
        }
        if (unlinkat(folder, name.c_str(), 0) != 0) {
            if (*firstError == 0) *firstError = -errno;
            keptSomething = true;
        }
    }
    closedir(listing);  // closes `folder` too
    return keptSomething;
}

}  // namespace

int qdfxRemoveOwnFolder(const std::string& path, const std::function<bool(const std::string&)>& keep,
                        std::vector<std::string>* kept) {
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return errno == ELOOP || errno == ENOTDIR ? -EPERM : -errno;
    struct stat info;
    if (fstat(folder, &info) != 0 || info.st_uid != geteuid()) {
        close(folder);
        return -EPERM;
    }
    int firstError = 0;
    if (qdfxEmptyFolder(folder, path, keep, kept, &firstError)) return firstError;
    // The folder itself: only when what the path names now is still that folder.
    struct stat now;
    if (lstat(path.c_str(), &now) != 0 || !S_ISDIR(now.st_mode) || now.st_ino != info.st_ino ||
        now.st_dev != info.st_dev)
        return firstError ? firstError : -EPERM;
    if (rmdir(path.c_str()) != 0 && firstError == 0) firstError = -errno;
    return firstError;
}
