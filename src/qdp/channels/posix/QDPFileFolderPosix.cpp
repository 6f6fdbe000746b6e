// This OS's side of the receive session's folder: openat, mkdirat, symlinkat and renameat2 relative
// to the folder's descriptor, with O_NOFOLLOW, O_EXCL and RENAME_NOREPLACE.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "foundation/io/NFileHandle.h"
#include "foundation/text/NString.h"
#include "qdp/channels/QDPFileFolderPlatform.h"

namespace {

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

NResult failure() {
    return NFileHandle::resultForErrno(errno);
}

timespec timeSpec(double seconds) {
    timespec out{};
    if (seconds < 0 || !std::isfinite(seconds)) {
        out.tv_nsec = UTIME_OMIT;
        return out;
    }
    out.tv_sec = time_t(seconds);
    out.tv_nsec = long((seconds - double(out.tv_sec)) * 1e9);
    return out;
}

}  // namespace

// Made here only, where the descriptor is opened.
class QDPFileFolderPosix : public QDPFileFolder {
public:
    explicit QDPFileFolderPosix(int descriptor) : QDPFileFolder(descriptor) {}
    static NResult openAt(int parent, const char* path, NRef<QDPFileFolder>* folder) {
        int fd = openat(parent, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return failure();
        *folder = nnew<QDPFileFolderPosix>(fd);
        return NResultOK;
    }
};

void* QDPFileFolder::cast(const char* token) {
    N_CAST_AS(QDPFileFolder)
    return NObject::cast(token);
}

QDPFileFolder::~QDPFileFolder() {
    if (descriptor_ >= 0) (void)close(descriptor_);
}

NResult QDPFileFolder::openFolder(NString* path, NRef<QDPFileFolder>* folder) {
    const char* bytes = path ? path->UTF8String() : nullptr;
    if (!bytes || !*bytes) return NResultInvalidArguments;
    return QDPFileFolderPosix::openAt(AT_FDCWD, bytes, folder);
}

NResult QDPFileFolder::createFolder(const std::string& name, uint32_t mode, NRef<QDPFileFolder>* folder) {
    if (!plainName(name)) return NResultInvalidArguments;
    if (mkdirat(descriptor_, name.c_str(), mode_t(mode & 0777)) != 0) return failure();
    return QDPFileFolderPosix::openAt(descriptor_, name.c_str(), folder);
}

NResult QDPFileFolder::createFile(const std::string& name, uint32_t mode, NRef<NFileHandle>* file) {
    if (!plainName(name)) return NResultInvalidArguments;
    int fd = openat(descriptor_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode_t(mode & 0777));
    if (fd < 0) return failure();
    *file = NFileHandle::fileHandleWithDescriptor(fd, true);
    return *file ? NResultOK : NResultFail;
}

NResult QDPFileFolder::createSymbolicLink(const std::string& name, const std::string& target) {
    if (!plainName(name) || target.empty() || target.find('\0') != std::string::npos)
        return NResultInvalidArguments;
    if (symlinkat(target.c_str(), descriptor_, name.c_str()) != 0) return failure();
    return NResultOK;
}

bool QDPFileFolder::containsName(const std::string& name) {
    struct stat info;
    return plainName(name) && fstatat(descriptor_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

NResult QDPFileFolder::renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (!plainName(from) || !plainName(to)) return NResultInvalidArguments;
    if (renameat2(descriptor_, from.c_str(), descriptor_, to.c_str(), RENAME_NOREPLACE) == 0)
        return NResultOK;
    if (errno != EINVAL && errno != ENOSYS) return failure();
    // A file system without the flag: a hard link fails on an existing name as well.
    if (linkat(descriptor_, from.c_str(), descriptor_, to.c_str(), 0) != 0) return failure();
    (void)unlinkat(descriptor_, from.c_str(), 0);  // the item is in place; a stale name is harmless
    return NResultOK;
}

NResult QDPFileFolder::removeFile(const std::string& name) {
    if (!plainName(name)) return NResultInvalidArguments;
    return unlinkat(descriptor_, name.c_str(), 0) == 0 ? NResultOK : failure();
}

NResult QDPFileFolder::setPermissions(const std::string& name, uint32_t mode) {
    if (!plainName(name)) return NResultInvalidArguments;
    struct stat info;
    if (fstatat(descriptor_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return failure();
    if (S_ISLNK(info.st_mode)) return NResultOK;
    return fchmodat(descriptor_, name.c_str(), mode_t(mode & 07777), 0) == 0 ? NResultOK : failure();
}

NResult QDPFileFolder::setTimes(const std::string& name, double accessTime, double modificationTime) {
    if (!plainName(name)) return NResultInvalidArguments;
    timespec times[2] = {timeSpec(accessTime), timeSpec(modificationTime)};
    return utimensat(descriptor_, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? NResultOK : failure();
}
