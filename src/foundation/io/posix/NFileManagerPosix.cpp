#include "foundation/io/posix/NFileManagerPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileSystemPlatform.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

namespace {

constexpr char kNFileManagerPosixTag[] = "FileManager";
constexpr char kFinderInfoAttribute[] = "user.com.apple.FinderInfo";
constexpr char kTextEncodingAttribute[] = "user.com.apple.TextEncoding";
constexpr size_t kFinderInfoLength = 32;

// ---------------------------------------------------------------------------------------------------
// small helpers

int systemRename(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the no-replace form: look first, then rename.
    struct stat info {};
    if (::lstat(to, &info) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

std::atomic<NFileManagerPosix::RenameFunction> gRename{&systemRename};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over without closing it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

NRef<NDate> dateOf(const struct statx_timestamp& stamp) {
    return NDate::dateWithTimeIntervalSince1970(static_cast<double>(stamp.tv_sec) +
                                                static_cast<double>(stamp.tv_nsec) / 1e9);
}

double secondsOf(const struct statx_timestamp& stamp) {
    return static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_nsec) / 1e9;
}

NString* typeForMode(mode_t mode) {
    if (S_ISDIR(mode)) return kNFileManagerFileTypeDirectory;
    if (S_ISLNK(mode)) return kNFileManagerFileTypeSymbolicLink;
    if (S_ISSOCK(mode)) return kNFileManagerFileTypeSocket;
    if (S_ISCHR(mode)) return kNFileManagerFileTypeCharacterSpecial;
    if (S_ISBLK(mode)) return kNFileManagerFileTypeBlockSpecial;
    if (S_ISFIFO(mode)) return kNFileManagerFileTypeFIFO;
    return kNFileManagerFileTypeRegular;
}

NString* typeForDirentType(unsigned char type) {
    switch (type) {
        case DT_DIR:
            return kNFileManagerFileTypeDirectory;
        case DT_LNK:
            return kNFileManagerFileTypeSymbolicLink;
        case DT_SOCK:
            return kNFileManagerFileTypeSocket;
        case DT_CHR:
            return kNFileManagerFileTypeCharacterSpecial;
        case DT_BLK:
            return kNFileManagerFileTypeBlockSpecial;
        case DT_FIFO:
            return kNFileManagerFileTypeFIFO;
        case DT_REG:
            return kNFileManagerFileTypeRegular;
        default:
            return nullptr;
    }
}

std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Splits a path into its folder and last name ("/a/b/" gives "/a" and "b"). False for paths whose
// last name is no item of its own ("/", ".", "..").
bool splitPath(const std::string& path, std::string* folder, std::string* name) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = trimmed;
    } else {
        *folder = slash == 0 ? "/" : trimmed.substr(0, slash);
        *name = trimmed.substr(slash + 1);
    }
    return !name->empty() && *name != "." && *name != ".." && *name != "/";
}

NRef<NError> errorFor(NResult code) {
    return NError::errorWithCode(code, nullptr);
}

// The extended attribute's bytes; false when the item has none (or cannot have any).
bool readAttribute(const std::string& path, const char* name, std::string* value) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) return false;
        value->resize(static_cast<size_t>(size));
        ssize_t got = ::lgetxattr(path.c_str(), name, size ? &(*value)[0] : nullptr, value->size());
        if (got >= 0) {
            value->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // grew in between: ask again
    }
    return false;
}

// The item's attributes; null with the code and the system's error number on failure.
NRef<NDictionary> attributesOf(const std::string& path, NResult* result, int* systemError = nullptr) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        if (systemError) *systemError = errno;
        *result = nposixResultForErrno(errno);
        return nullptr;
    }
    NRef<NMutableDictionary> attributes = NMutableDictionary::dictionary();
    mode_t mode = info.stx_mode;
    attributes->setObjectForKey(typeForMode(mode), kNFileManagerFileType);
    attributes->setObjectForKey(NNumber::numberWithLongLong(static_cast<int64_t>(info.stx_size)).get(),
                                kNFileManagerFileSize);
    if (info.stx_mask & STATX_BTIME) {
        attributes->setObjectForKey(dateOf(info.stx_btime).get(), kNFileManagerFileCreationDate);
    } else {
        // Without a recorded birth time the earliest time the system knows stands in.
        const struct statx_timestamp& earlier =
            secondsOf(info.stx_mtime) <= secondsOf(info.stx_ctime) ? info.stx_mtime : info.stx_ctime;
        attributes->setObjectForKey(dateOf(earlier).get(), kNFileManagerFileCreationDate);
    }
    attributes->setObjectForKey(dateOf(info.stx_mtime).get(), kNFileManagerFileModificationDate);
    attributes->setObjectForKey(dateOf(info.stx_ctime).get(), kNFileManagerAttributeModificationDate);
    attributes->setObjectForKey(dateOf(info.stx_atime).get(), kNFileManagerAccessDate);
    std::string name = lastComponent(path);
    attributes->setObjectForKey(
        NNumber::numberWithBool(name.size() > 1 && name[0] == '.' && name != "..").get(),
        kNFileManagerHidden);
    attributes->setObjectForKey(NNumber::numberWithInt(static_cast<int32_t>(mode & 07777)).get(),
                                kNFilePosixPermissions);

    if (!S_ISLNK(mode)) {  // links carry no user attributes
        std::string value;
        if (readAttribute(path, kFinderInfoAttribute, &value) && value.size() == kFinderInfoLength) {
            attributes->setObjectForKey(NData::dataWithBytes(value.data(), 16).get(),
                                        kNFileManagerMacOSXFinderInfo);
            attributes->setObjectForKey(NData::dataWithBytes(value.data() + 16, 16).get(),
                                        kNFileManagerMacOSXFinderXInfo);
        }
        if (readAttribute(path, kTextEncodingAttribute, &value) && value.find('\0') == std::string::npos) {
            if (NRef<NString> hint = nposixString(value))
                attributes->setObjectForKey(hint.get(), kNFileManagerMacOSXTextEncodingHint);
        }
    }
    *result = NResultOK;
    return attributes;
}

// ---------------------------------------------------------------------------------------------------
// removal

// A folder of this user whose owner lacks any of read, write and search gets them for the walk;
// `restore` tells whether it did (the old bits are those of `info`).
void openUp(int fd, const struct stat& info, bool* restore) {
    *restore = false;
    if ((info.st_mode & S_IRWXU) == S_IRWXU || ::geteuid() == 0 || info.st_uid != ::geteuid()) return;
    if (::fchmod(fd, (info.st_mode & 07777) | S_IRWXU) == 0) *restore = true;
}

NResult removeTree(int parentFd, const std::string& name, int depth) {
    struct stat info {};
    if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return nposixResultForErrno(errno);
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0) return nposixResultForErrno(errno);
        return NResultOK;
    }
    if (depth >= kNFileManagerPosixMaxDepth) return NResultFileIOError;

    FileDescriptor fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool restore = false;
    if (!fd && errno == EACCES && ::geteuid() == info.st_uid) {
        // A folder its owner may not read or search: open it up through its name, then again.
        if (::fchmodat(parentFd, name.c_str(), (info.st_mode & 07777) | S_IRWXU, 0) == 0) {
            restore = true;
            fd.reset(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
    }
    if (!fd) {
        int error = errno;
        if (restore) ::fchmodat(parentFd, name.c_str(), info.st_mode & 07777, 0);
        return nposixResultForErrno(error);
    }
    if (!restore) openUp(fd.get(), info, &restore);

    NResult result = NResultOK;
    std::vector<std::string> names;
    if (!NFileManagerPosix::readFolderEntries(fd.get(), &names)) result = nposixResultForErrno(errno);
    for (size_t i = 0; result == NResultOK && i < names.size(); ++i)
        result = removeTree(fd.get(), names[i], depth + 1);
    if (result == NResultOK && ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0)
        result = nposixResultForErrno(errno);
    if (result != NResultOK && restore) ::fchmod(fd.get(), info.st_mode & 07777);
    return result;
}

// ---------------------------------------------------------------------------------------------------
// copy (moves across file systems)

void copyAttributes(int fromFd, int toFd) {
    ssize_t size = ::flistxattr(fromFd, nullptr, 0);
    if (size <= 0) return;
    std::string names(static_cast<size_t>(size), '\0');
    size = ::flistxattr(fromFd, &names[0], names.size());
    if (size <= 0) return;
    names.resize(static_cast<size_t>(size));
    for (size_t at = 0; at < names.size();) {
        std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.compare(0, 5, "user.") != 0) continue;  // others belong to the system or need privileges
        ssize_t length = ::fgetxattr(fromFd, name.c_str(), nullptr, 0);
        if (length < 0) continue;
        std::string value(static_cast<size_t>(length), '\0');
        length = ::fgetxattr(fromFd, name.c_str(), length ? &value[0] : nullptr, value.size());
        if (length < 0) continue;
        ::fsetxattr(toFd, name.c_str(), value.data(), static_cast<size_t>(length), 0);
    }
}

void copyOwner(int toFd, const struct stat& info) {
    if (::geteuid() == 0) {
        if (::fchown(toFd, info.st_uid, info.st_gid) != 0) {
            // The copy keeps the mover as its owner.
        }
    }
}

NResult copyTree(int fromParent, const std::string& fromName, int toParent, const std::string& toName,
                 int depth) {
    struct stat info {};
    if (::fstatat(fromParent, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return nposixResultForErrno(errno);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    mode_t mode = info.st_mode & 07777;

    if (S_ISREG(info.st_mode)) {
        FileDescriptor from(::openat(fromParent, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!from) return nposixResultForErrno(errno);
        FileDescriptor to(
            ::openat(toParent, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!to) return nposixResultForErrno(errno);
        if (!NFileManagerPosix::copyDescriptorContents(from.get(), to.get()))
            return nposixResultForErrno(errno ? errno : EIO);
        copyAttributes(from.get(), to.get());
        copyOwner(to.get(), info);
        if (::fchmod(to.get(), mode) != 0 || ::futimens(to.get(), times) != 0)
            return nposixResultForErrno(errno);
        // The source goes once this returns: the copy must be on the disk first.
        if (::fsync(to.get()) != 0) return nposixResultForErrno(errno);
        return NResultOK;
    }
    if (S_ISDIR(info.st_mode)) {
        if (depth >= kNFileManagerPosixMaxDepth) return NResultFileIOError;
        FileDescriptor from(
            ::openat(fromParent, fromName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!from) return nposixResultForErrno(errno);
        if (::mkdirat(toParent, toName.c_str(), 0700) != 0) return nposixResultForErrno(errno);
        FileDescriptor to(
            ::openat(toParent, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!to) return nposixResultForErrno(errno);
        std::vector<std::string> names;
        if (!NFileManagerPosix::readFolderEntries(from.get(), &names)) return nposixResultForErrno(errno);
        for (const std::string& name : names) {
            NResult result = copyTree(from.get(), name, to.get(), name, depth + 1);
            if (result != NResultOK) return result;
        }
        copyAttributes(from.get(), to.get());
        copyOwner(to.get(), info);
        if (::fchmod(to.get(), mode) != 0 || ::futimens(to.get(), times) != 0)
            return nposixResultForErrno(errno);
        ::fsync(to.get());
        return NResultOK;
    }
    if (S_ISLNK(info.st_mode)) {
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        ssize_t length = ::readlinkat(fromParent, fromName.c_str(), target.data(), target.size());
        if (length < 0) return nposixResultForErrno(errno);
        if (static_cast<size_t>(length) >= target.size()) return NResultFileIOError;  // changed meanwhile
        target[static_cast<size_t>(length)] = '\0';
        if (::symlinkat(target.data(), toParent, toName.c_str()) != 0) return nposixResultForErrno(errno);
        ::utimensat(toParent, toName.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return NResultOK;
    }
    // FIFOs, sockets and devices: a new node of the same kind (devices need privileges).
    if (::mknodat(toParent, toName.c_str(), (info.st_mode & S_IFMT) | mode, info.st_rdev) != 0)
        return nposixResultForErrno(errno);
    ::utimensat(toParent, toName.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return NResultOK;
}

NResult copyAcross(const std::string& from, const std::string& to) {
    std::string fromFolder, fromName, toFolder, toName;
    if (!splitPath(from, &fromFolder, &fromName) || !splitPath(to, &toFolder, &toName))
        return NResultInvalidArguments;
    FileDescriptor fromParent(::open(fromFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fromParent) return nposixResultForErrno(errno);
    FileDescriptor toParent(::open(toFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!toParent) return nposixResultForErrno(errno);
    NResult result = copyTree(fromParent.get(), fromName, toParent.get(), toName, 0);
    if (result != NResultOK) {
        struct stat info {};
        if (::fstatat(toParent.get(), toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            (void)removeTree(toParent.get(), toName, 0);  // best effort: what was copied so far
        return result;
    }
    ::fsync(toParent.get());
    return removeTree(fromParent.get(), fromName, 0);
}

// ---------------------------------------------------------------------------------------------------
// drives

// A field of the mounts table with its octal escapes ("\040" for a space) decoded.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool isUnder(const std::string& path, const char* prefix) {
    size_t n = std::strlen(prefix);
    return path.compare(0, n, prefix) == 0 && (path.size() == n || path[n] == '/');
}

bool isBrowsableMount(const std::string& source, const std::string& point, const std::string& type) {
    if (point == "/") return true;
    if (isUnder(point, "/proc") || isUnder(point, "/sys") || isUnder(point, "/dev")) return false;
    if (isUnder(point, "/run") && !isUnder(point, "/run/media")) return false;
    static const char* const network[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "fuse.sshfs"};
    bool isNetwork = false;
    for (const char* kind : network)
        if (type == kind) isNetwork = true;
    if (!isNetwork && source.compare(0, 5, "/dev/") != 0) return false;
    struct stat info {};
    return ::stat(point.c_str(), &info) == 0 && S_ISDIR(info.st_mode);  // not a file bound in place
}

// The mount source of the folder's volume, from the mounts table.
std::string mountSourceOf(const std::string& root) {
    FILE* table = ::fopen("/proc/self/mounts", "re");
    if (!table) return std::string();
    std::string source;
    char line[4096];
    while (std::fgets(line, sizeof line, table)) {
        char device[1024], point[2048];
        if (std::sscanf(line, "%1023s %2047s", device, point) != 2) continue;
        if (unescapeMountField(point) == root) source = unescapeMountField(device);  // the last one counts
    }
    std::fclose(table);
    return source;
}

// The label of a block device, from the names in /dev/disk/by-label ("\x20" escapes decoded).
std::string labelOfDevice(const std::string& device) {
    if (device.compare(0, 5, "/dev/") != 0) return std::string();
    char* resolved = ::realpath(device.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string target = resolved;
    ::free(resolved);
    std::string label;
    if (DIR* dir = ::opendir("/dev/disk/by-label")) {
        while (struct dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::string link = std::string("/dev/disk/by-label/") + entry->d_name;
            char* linked = ::realpath(link.c_str(), nullptr);
            if (!linked) continue;
            bool same = target == linked;
            ::free(linked);
            if (!same) continue;
            std::string name = entry->d_name;
            for (size_t i = 0; i < name.size(); ++i) {
                unsigned value = 0;
                if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
                    std::sscanf(name.substr(i + 2, 2).c_str(), "%2x", &value) == 1) {
                    label.push_back(static_cast<char>(value));
                    i += 3;
                } else {
                    label.push_back(name[i]);
                }
            }
            break;
        }
        ::closedir(dir);
    }
    return label;
}

// ---------------------------------------------------------------------------------------------------
// the enumerator

class NDirectoryEnumeratorPosix final : public NDirectoryEnumerator {
public:
    static constexpr char kClass[] = "NDirectoryEnumeratorPosix";
    const char* className() override { return kClass; }
    void* cast(const char* token) override {
        N_CAST_AS(NDirectoryEnumeratorPosix)
        return NDirectoryEnumerator::cast(token);
    }

    NDirectoryEnumeratorPosix(DIR* dir, const std::string& folder) : dir_(dir), folder_(folder) {}

    NRef<NObject> nextObject() override {
        attributes_ = nullptr;
        name_.clear();
        type_ = nullptr;
        if (!dir_) return nullptr;
        for (;;) {
            errno = 0;
            struct dirent* entry = ::readdir(dir_);
            if (!entry) {
                ::closedir(dir_);
                dir_ = nullptr;
                return nullptr;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            NRef<NString> name = nposixString(entry->d_name);
            if (!name) {
                nlog(kNFileManagerPosixTag, this, kNLogLevelInfo,
                     "skipping an entry whose name is no UTF-8 text.");
                continue;
            }
            name_ = entry->d_name;
            type_ = typeForDirentType(entry->d_type);
            return name;
        }
    }

    NRef<NDictionary> fileAttributes() override {
        if (name_.empty()) return nullptr;
        if (!attributes_) {
            NResult result;
            attributes_ = attributesOf(pathOfCurrent(), &result);
        }
        return attributes_;
    }

    int64_t fileSize() override {
        NRef<NDictionary> attributes = fileAttributes();
        NRef<NNumber> size = attributes ? attributes->numberForKey(kNFileManagerFileSize) : nullptr;
        return size ? size->longLongValue() : -1;
    }

    NRef<NString> fileType() override {
        if (name_.empty()) return nullptr;
        if (type_) return NRef<NString>(type_);
        NRef<NDictionary> attributes = fileAttributes();
        return attributes ? attributes->stringForKey(kNFileManagerFileType) : nullptr;
    }

protected:
    ~NDirectoryEnumeratorPosix() override {
        if (dir_) ::closedir(dir_);
    }

private:
    std::string pathOfCurrent() const { return folder_ == "/" ? "/" + name_ : folder_ + "/" + name_; }

    DIR* dir_;
    std::string folder_;
    std::string name_;
    NString* type_ = nullptr;  // interned
    NRef<NDictionary> attributes_;
};

}  // namespace

bool NFileManagerPosix::readFolderEntries(int folderFd, std::vector<std::string>* names) {
    int copy = ::dup(folderFd);
    if (copy < 0) return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    ::rewinddir(dir);
    bool ok = true;
    for (;;) {
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names->push_back(entry->d_name);
    }
    int saved = errno;
    ::closedir(dir);
    errno = saved;
    return ok;
}

// In the kernel where it can (copy_file_range), else through a buffer, from wherever that stopped.
bool NFileManagerPosix::copyDescriptorContents(int fromFd, int toFd) {
    for (;;) {
        ssize_t copied = ::copy_file_range(fromFd, nullptr, toFd, nullptr, 1 << 30, 0);
        if (copied == 0) return true;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        return false;
    }
    // The plain way, from wherever the faster one stopped.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(fromFd, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const char* p = buffer.data();
        while (got > 0) {
            ssize_t written = ::write(toFd, p, static_cast<size_t>(got));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            p += written;
            got -= written;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// NFileManagerPosix

void* NFileManagerPosix::cast(const char* token) {
    N_CAST_AS(NFileManagerPosix)
    if (void* p = NFileManager::cast(token)) return p;
    N_CAST_AS(MFileManagerDriveInfo)
    return nullptr;
}

void NFileManagerPosix::setRenameFunction(RenameFunction function) {
    gRename.store(function ? function : &systemRename);
}

NRef<NData> nposixContentsOfRegularFile(const std::string& name, bool followLinks, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    // Not blocking on a FIFO without a writer; only regular files are read.
    FileDescriptor fd(
        ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
    if (!fd) return nullptr;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    if (static_cast<uint64_t>(info.st_size) > kNFileManagerMaxContentsLength) {
        if (tooLarge) *tooLarge = true;
        return nullptr;
    }
    NRef<NMutableData> data = NMutableData::dataWithCapacity(static_cast<uint64_t>(info.st_size) + 1);
    uint64_t length = 0;
    // The first read asks for one byte more than the file holds, so a small file costs a small buffer;
    // a file that grows while it is read grows the buffer in larger steps.
    uint64_t step = static_cast<uint64_t>(info.st_size) + 1;
    for (;;) {
        if (data->length() == length) {
            data->resize(length + step);
            step = 65536;
        }
        ssize_t got = ::read(fd.get(), data->mutableBytes() + length, data->length() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return nullptr;
        if (got == 0) break;
        const bool wholeFile = length == 0 &&
                               static_cast<uint64_t>(got) == static_cast<uint64_t>(info.st_size) &&
                               static_cast<uint64_t>(got) < data->length();
        length += static_cast<uint64_t>(got);
        if (length > kNFileManagerMaxContentsLength) return nullptr;  // grew while being read
        // The first read gave the whole file and stopped short of the byte asked beyond it: the end
        // is reached, and asking again would only hear so.
        if (wholeFile) break;
    }
    data->resize(length);
    return data;
}

NRef<NData> NFileManagerPosix::contentsAtPath(NString* path) {
    std::string name;
    if (!nposixPath(path, &name)) return nullptr;
    bool tooLarge = false;
    NRef<NData> data = nposixContentsOfRegularFile(name, true, &tooLarge);
    if (tooLarge)
        nlog(kNFileManagerPosixTag, this, kNLogLevelInfo, "refusing to read [%N]: too large.", path);
    return data;
}

NResult NFileManagerPosix::createFileAtPath(NString* path, NData* data, NDictionary* attributes) {
    std::string name;
    if (!nposixPath(path, &name)) return NResultInvalidArguments;
    if (!data) return NResultFail;
    FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return nposixResultForErrno(errno);
    const uint8_t* bytes = data->bytes();
    uint64_t left = data->length();
    while (left > 0) {
        ssize_t written = ::write(fd.get(), bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return NResultFail;
        bytes += written;
        left -= static_cast<uint64_t>(written);
    }
    if (::close(fd.release()) != 0) return NResultFail;
    return attributes ? applyAttributes(name, attributes) : NResultOK;
}

NResult NFileManagerPosix::writeDataToPath(NData* data, NString* path, NResult* status,
                                           uint32_t permissionsForNewFile) {
    std::string name;
    NResult result;
    if (!nposixPath(path, &name)) {
        result = NResultInvalidArguments;
    } else if (!data) {
        result = NResultFail;
    } else {
        result = nposixWriteFileAtomically(name, data->bytes(), data->length(), permissionsForNewFile);
        if (result != NResultOK)
            nlog(kNFileManagerPosixTag, this, kNLogLevelWarn, "failed to write [%N] with error [%d].", path,
                 result.code());
    }
    if (status) *status = result;
    return result;
}

NResult NFileManagerPosix::createDirectoryAtPath(NString* path, bool intermediates, NDictionary* attributes) {
    std::string name;
    if (!nposixPath(path, &name)) return NResultInvalidArguments;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0) return NResultFileExists;
    if (intermediates) {
        for (size_t at = 1; at < name.size(); ++at) {
            if (name[at] != '/') continue;
            std::string part = name.substr(0, at);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return nposixResultForErrno(errno);
        }
    }
    if (::mkdir(name.c_str(), 0777) != 0) return nposixResultForErrno(errno);
    return attributes ? applyAttributes(name, attributes) : NResultOK;
}

NRef<NArray> NFileManagerPosix::contentsOfDirectoryAtPath(NString* path, NRef<NError>* error) {
    std::string name;
    if (!nposixPath(path, &name)) {
        if (error) *error = errorFor(NResultInvalidArguments);
        return nullptr;
    }
    FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!fd || !NFileManagerPosix::readFolderEntries(fd.get(), &names)) {
        if (error) *error = errorFor(nposixResultForErrno(errno));
        return nullptr;
    }
    NRef<NMutableArray> list = NMutableArray::array();
    for (const std::string& entry : names) {
        NRef<NString> text = nposixString(entry);
        if (text)
            list->addObject(text.get());
        else
            nlog(kNFileManagerPosixTag, this, kNLogLevelInfo,
                 "skipping an entry of [%N] whose name is no UTF-8 text.", path);
    }
    return list;
}

NRef<NDirectoryEnumerator> NFileManagerPosix::enumeratorAtPath(NString* path, NResult* result) {
    NResult ignored;
    if (!result) result = &ignored;
    std::string name;
    if (!nposixPath(path, &name)) {
        *result = NResultInvalidArguments;
        return nullptr;
    }
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    DIR* dir = ::opendir(name.c_str());
    if (!dir) {
        *result = nposixResultForErrno(errno);
        return nullptr;
    }
    *result = NResultOK;
    return NRef<NDirectoryEnumerator>::adoptNew(new NDirectoryEnumeratorPosix(dir, name));
}

bool NFileManagerPosix::fileExistsAtPath(NString* path, bool* isDirectory) {
    if (isDirectory) *isDirectory = false;
    std::string name;
    if (!nposixPath(path, &name)) return false;
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return false;
    if (isDirectory) {
        if (S_ISLNK(info.st_mode)) {
            struct stat target {};
            *isDirectory = ::stat(name.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        } else {
            *isDirectory = S_ISDIR(info.st_mode);
        }
    }
    return true;
}

bool NFileManagerPosix::isSymbolicLink(NString* path) {
    std::string name;
    struct stat info {};
    return nposixPath(path, &name) && ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

NRef<NDictionary> NFileManagerPosix::attributesOfItemAtPath(NString* path, NRef<NError>* error) {
    std::string name;
    NResult result = NResultInvalidArguments;
    int systemError = EINVAL;
    NRef<NDictionary> attributes =
        nposixPath(path, &name) ? attributesOf(name, &result, &systemError) : nullptr;
    if (!attributes) {
        nlog(kNFileManagerPosixTag, this, kNLogLevelInfo, "failed to get file [%N] attrs with error [%lu].",
             path, static_cast<unsigned long>(systemError));
        if (error) *error = errorFor(result);
    } else if (error) {
        *error = nullptr;
    }
    return attributes;
}

NResult NFileManagerPosix::setAttributesOfItemAtPath(NDictionary* attributes, NString* path) {
    std::string name;
    if (!nposixPath(path, &name)) return NResultInvalidArguments;
    if (!attributes) return NResultInvalidArguments;
    return applyAttributes(name, attributes);
}

NResult NFileManagerPosix::applyAttributes(const std::string& path, NDictionary* attributes) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return nposixResultForErrno(errno);
    bool isLink = S_ISLNK(info.st_mode);
    NResult result = NResultOK;
    auto fail = [&result](NResult code) {
        if (result == NResultOK) result = code;  // the first failure is answered; the rest is still done
    };

    if (NRef<NObject> value = attributes->objectForKey(kNFilePosixPermissions)) {
        NNumber* number = ncast<NNumber>(value.get());
        if (!number || !number->isInteger() || number->longLongValue() < 0 || number->longLongValue() > 07777)
            fail(NResultInvalidArguments);
        else if (!isLink && ::chmod(path.c_str(), static_cast<mode_t>(number->longLongValue())) != 0)
            fail(nposixResultForErrno(errno));
    }

    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    bool anyTime = false;
    auto takeDate = [&](NString* key, struct timespec* slot) {
        NRef<NObject> value = attributes->objectForKey(key);
        if (!value) return;
        NDate* date = ncast<NDate>(value.get());
        double seconds = date ? date->timeIntervalSince1970() : 0.0;
        if (!date || !(seconds > -1e15 && seconds < 1e15)) {
            fail(NResultInvalidArguments);
            return;
        }
        double whole = static_cast<double>(static_cast<int64_t>(seconds));
        if (whole > seconds) whole -= 1.0;
        slot->tv_sec = static_cast<time_t>(whole);
        slot->tv_nsec = static_cast<long>((seconds - whole) * 1e9);
        if (slot->tv_nsec > 999999999) slot->tv_nsec = 999999999;
        anyTime = true;
    };
    takeDate(kNFileManagerAccessDate, &times[0]);
    takeDate(kNFileManagerFileModificationDate, &times[1]);
    // The creation date and the attribute-modification date are kept by the system alone.
    if (anyTime && ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        fail(nposixResultForErrno(errno));

    NRef<NObject> finder = attributes->objectForKey(kNFileManagerMacOSXFinderInfo);
    NRef<NObject> finderX = attributes->objectForKey(kNFileManagerMacOSXFinderXInfo);
    if (finder || finderX) {
        NData* first = ncast<NData>(finder.get());
        NData* second = ncast<NData>(finderX.get());
        if ((finder && (!first || first->length() != 16)) ||
            (finderX && (!second || second->length() != 16))) {
            fail(NResultInvalidArguments);
        } else {
            std::string value;
            if (!readAttribute(path, kFinderInfoAttribute, &value) || value.size() != kFinderInfoLength)
                value.assign(kFinderInfoLength, '\0');
            if (first) std::memcpy(&value[0], first->bytes(), 16);
            if (second) std::memcpy(&value[16], second->bytes(), 16);
            if (::lsetxattr(path.c_str(), kFinderInfoAttribute, value.data(), value.size(), 0) != 0)
                fail(nposixResultForErrno(errno));
        }
    }
    if (NRef<NObject> value = attributes->objectForKey(kNFileManagerMacOSXTextEncodingHint)) {
        NString* hint = ncast<NString>(value.get());
        std::string bytes;
        if (!hint || !nposixPath(hint, &bytes))
            fail(NResultInvalidArguments);
        else if (::lsetxattr(path.c_str(), kTextEncodingAttribute, bytes.data(), bytes.size(), 0) != 0)
            fail(nposixResultForErrno(errno));
    }
    if (NRef<NObject> value = attributes->objectForKey(kNFileManagerMacOSXExtendedAttribute)) {
        NDictionary* pair = ncast<NDictionary>(value.get());
        NRef<NString> key = pair ? pair->stringForKey(NSTR("key")) : nullptr;
        NRef<NObject> content = pair ? pair->objectForKey(NSTR("value")) : nullptr;
        std::string keyBytes, bytes;
        bool ok = key && nposixPath(key.get(), &keyBytes) && keyBytes.size() <= 250 && content;
        if (ok) {
            if (NData* data = ncast<NData>(content.get()))
                bytes.assign(reinterpret_cast<const char*>(data->bytes()), data->length());
            else if (NString* text = ncast<NString>(content.get()))
                ok = text->length() == 0 || nposixPath(text, &bytes);
            else
                ok = false;
        }
        if (!ok)
            fail(NResultInvalidArguments);
        else if (::lsetxattr(path.c_str(), ("user." + keyBytes).c_str(), bytes.data(), bytes.size(), 0) != 0)
            fail(nposixResultForErrno(errno));
    }
    return result;
}

NResult nposixRemoveItem(const std::string& path) {
    std::string folder, last;
    if (!splitPath(path, &folder, &last)) return NResultInvalidArguments;
    FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return nposixResultForErrno(errno);
    return removeTree(parent.get(), last, 0);
}

NResult NFileManagerPosix::removeItemAtPath(NString* path) {
    std::string name;
    if (!nposixPath(path, &name)) return NResultInvalidArguments;
    NResult result = nposixRemoveItem(name);
    if (result != NResultOK && result != NResultFileNotFound)
        nlog(kNFileManagerPosixTag, this, kNLogLevelInfo, "failed to remove [%N] with error [%d].", path,
             result.code());
    return result;
}

NResult NFileManagerPosix::moveItemAtPath(NString* from, NString* to, NResult* status) {
    std::string source, destination;
    NResult result = NResultOK;
    struct stat info {};
    if (!nposixPath(from, &source) || !nposixPath(to, &destination)) {
        result = NResultInvalidArguments;
    } else if (::lstat(source.c_str(), &info) != 0) {
        result = nposixResultForErrno(errno);
    } else if (gRename.load()(source.c_str(), destination.c_str()) != 0) {
        if (errno == EXDEV) {
            // Another file system: copy, then remove the source.
            if (::lstat(destination.c_str(), &info) == 0)
                result = NResultFileExists;
            else
                result = copyAcross(source, destination);
        } else {
            result = nposixResultForErrno(errno);
        }
    }
    if (result != NResultOK)
        nlog(kNFileManagerPosixTag, this, kNLogLevelInfo, "failed to move [%N] to [%N] with error [%d].",
             from, to, result.code());
    if (status) *status = result;
    return result;
}

NResult NFileManagerPosix::createSymbolicLinkAtPath(NString* path, NString* destination) {
    std::string name, target;
    if (!nposixPath(path, &name) || !nposixPath(destination, &target)) return NResultInvalidArguments;
    if (::symlink(target.c_str(), name.c_str()) != 0) return nposixResultForErrno(errno);
    return NResultOK;
}

NResult NFileManagerPosix::destinationOfSymbolicLinkAtPath(NString* path, NRef<NString>* destination) {
    if (destination) *destination = nullptr;
    std::string name;
    if (!nposixPath(path, &name)) return NResultInvalidArguments;
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t length = ::readlink(name.c_str(), buffer.data(), buffer.size());
        if (length < 0) return nposixResultForErrno(errno);
        if (static_cast<size_t>(length) < buffer.size()) {
            NRef<NString> text = nposixString(std::string(buffer.data(), static_cast<size_t>(length)));
            if (!text) return NResultInvalidArguments;
            if (destination) *destination = text;
            return NResultOK;
        }
        if (buffer.size() >= (1u << 20)) return NResultFileIOError;
        buffer.resize(buffer.size() * 2);
    }
}

NRef<NString> NFileManagerPosix::resolvedPathOfItem(NString* path) {
    std::string name;
    if (!nposixPath(path, &name)) return nullptr;
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (!resolved) return nullptr;
    NRef<NString> text = nposixString(std::string(resolved));
    ::free(resolved);
    return text;
}

NResult NFileManagerPosix::fileHandleForReadingAtPath(NString* path, NRef<NFileHandle>* handle) {
    NResult result;
    NRef<NFileHandle> opened = NFileHandle::openForReading(path, &result);
    if (handle) *handle = opened;
    return result;
}

NResult NFileManagerPosix::fileHandleForWritingAtPath(NString* path, NRef<NFileHandle>* handle) {
    NRef<NFileHandle> opened;
    NResult result = NFileHandle::openForWriting(path, &opened);
    if (handle) *handle = opened;
    return result;
}

NRef<NArray> NFileManagerPosix::driveRootsFromMountTable(const char* tablePath) {
    FILE* table = ::fopen(tablePath, "re");
    if (!table) return nullptr;
    std::vector<std::string> roots{"/"};
    char line[8192];
    while (std::fgets(line, sizeof line, table)) {
        char device[2048], point[4096], type[256];
        if (std::sscanf(line, "%2047s %4095s %255s", device, point, type) != 3) continue;
        std::string source = unescapeMountField(device), root = unescapeMountField(point);
        if (!isBrowsableMount(source, root, type)) continue;
        bool seen = false;
        for (const std::string& known : roots) seen = seen || known == root;
        if (!seen) roots.push_back(root);
    }
    std::fclose(table);
    NRef<NMutableArray> list = NMutableArray::array();
    for (const std::string& root : roots)
        if (NRef<NString> text = nposixString(root)) list->addObject(text.get());
    return list;
}

NRef<NArray> NFileManagerPosix::drives() {
    NRef<NArray> roots = driveRootsFromMountTable("/proc/self/mounts");
    if (!roots) return nullptr;
    NRef<NMutableArray> list = NMutableArray::array();
    for (uint64_t i = 0; i < roots->count(); ++i)
        list->addObject(driveInfo(ncast<NString>(roots->objectAtIndexNoRetain(i))).get());
    return list;
}

NRef<NDictionary> NFileManagerPosix::driveInfo(NString* rootPath) {
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    if (!rootPath) return info;
    info->setObjectForKey(rootPath, kNDrivePath);
    std::string root;
    struct statvfs volume {};
    if (!nposixPath(rootPath, &root) || ::statvfs(root.c_str(), &volume) != 0) {
        unsigned error = root.empty() ? static_cast<unsigned>(EINVAL) : static_cast<unsigned>(errno);
        nlog(kNFileManagerPosixTag, this, kNLogLevelInfo,
             "failed to get drive [%N] information with error [%u].", rootPath, error);
        return info;
    }
    std::string label = labelOfDevice(mountSourceOf(root));
    if (!label.empty())
        if (NRef<NString> name = nposixString(label)) info->setObjectForKey(name.get(), kNDriveName);
    info->setObjectForKey(NNumber::trueNumber().get(), kNDriveIsReadCapable);
    info->setObjectForKey(NNumber::numberWithBool((volume.f_flag & ST_RDONLY) == 0).get(),
                          kNDriveIsWriteCapable);
    return info;
}
