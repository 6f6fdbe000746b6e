// This OS's side of the local asynchronous file manager: POSIX calls on descriptors, walking trees
// through folder descriptors so that no link is ever followed.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/io/NFileHandle.h"
#include "foundation/io/posix/NFileManagerPosix.h"
#include "foundation/text/NString.h"
#include "qdp/channels/QDPFileManagerAsyncPlatform.h"

namespace {

constexpr int kMaxDepth = 256;
constexpr int kTemporaryAttempts = 16;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

NResult errnoResult(int error) {
    return NFileHandle::resultForErrno(error ? error : EIO);
}

// The path's bytes; false for null, empty, relative and paths holding a zero byte.
bool systemPath(NString* path, std::string* out) {
    if (!path) return false;
    const char* text = path->UTF8String();
    if (!text || !*text) return false;
    *out = text;
    if (out->size() != std::strlen(text) || (*out)[0] != '/') return false;
    for (uint64_t i = 0; i < path->length(); ++i)
        if (path->characterAtIndex(i) == 0) return false;
    return true;
}

// Splits "/a/b/c" into "/a/b" and "c"; false for the root and names that end in "/", "." or "..".
bool splitPath(const std::string& path, std::string* folder, std::string* name) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;
    *name = path.substr(slash + 1);
    *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    return !name->empty() && *name != "." && *name != "..";
}

NResult removeTree(int parentFd, const std::string& name, int depth, const QDPLocalCancelCheck& cancelled) {
    if (cancelled && cancelled()) return NResultCancelled;
    struct stat info {};
    if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errnoResult(errno);
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0) return errnoResult(errno);
        return NResultOK;
    }
    if (depth >= kMaxDepth) return NResultFileIOError;
    Descriptor fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errnoResult(errno);
    std::vector<std::string> names;
    if (!NFileManagerPosix::readFolderEntries(fd.get(), &names)) return errnoResult(errno);
    for (const std::string& entry : names) {
        NResult result = removeTree(fd.get(), entry, depth + 1, cancelled);
        if (result != NResultOK) return result;
    }
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) return errnoResult(errno);
    return NResultOK;
}

NResult finishCopy(int toFd, const struct stat& info) {
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::fchmod(toFd, info.st_mode & 07777) != 0 || ::futimens(toFd, times) != 0) return errnoResult(errno);
    if (::fsync(toFd) != 0) return errnoResult(errno);
    return NResultOK;
}

NResult copyTree(int fromParent, const std::string& fromName, int toParent, const std::string& toName,
                 int depth, const QDPLocalCancelCheck& cancelled);

NResult copyFolder(int fromParent, const std::string& fromName, int toParent, const std::string& toName,
                   int depth, const struct stat& info, const QDPLocalCancelCheck& cancelled) {
    if (depth >= kMaxDepth) return NResultFileIOError;
    Descriptor from(::openat(fromParent, fromName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from) return errnoResult(errno);
    if (::mkdirat(toParent, toName.c_str(), 0700) != 0) return errnoResult(errno);
    Descriptor to(::openat(toParent, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to) return errnoResult(errno);
    std::vector<std::string> names;
    if (!NFileManagerPosix::readFolderEntries(from.get(), &names)) return errnoResult(errno);
    for (const std::string& name : names) {
        NResult result = copyTree(from.get(), name, to.get(), name, depth + 1, cancelled);
        if (result != NResultOK) return result;
    }
    return finishCopy(to.get(), info);
}

NResult copyLink(int fromParent, const std::string& fromName, int toParent, const std::string& toName,
                 const struct stat& info) {
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    ssize_t length = ::readlinkat(fromParent, fromName.c_str(), target.data(), target.size());
    if (length < 0) return errnoResult(errno);
    if (static_cast<size_t>(length) >= target.size()) return NResultFileIOError;  // changed meanwhile
    target[static_cast<size_t>(length)] = '\0';
    if (::symlinkat(target.data(), toParent, toName.c_str()) != 0) return errnoResult(errno);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    (void)::utimensat(toParent, toName.c_str(), times, AT_SYMLINK_NOFOLLOW);  // dates are a courtesy
    return NResultOK;
}

NResult copyTree(int fromParent, const std::string& fromName, int toParent, const std::string& toName,
                 int depth, const QDPLocalCancelCheck& cancelled) {
    if (cancelled && cancelled()) return NResultCancelled;
    struct stat info {};
    if (::fstatat(fromParent, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errnoResult(errno);
    if (S_ISDIR(info.st_mode))
        return copyFolder(fromParent, fromName, toParent, toName, depth, info, cancelled);
    if (S_ISLNK(info.st_mode)) return copyLink(fromParent, fromName, toParent, toName, info);
    if (S_ISFIFO(info.st_mode)) {
        if (::mkfifoat(toParent, toName.c_str(), info.st_mode & 0777) != 0) return errnoResult(errno);
        return NResultOK;
    }
    if (!S_ISREG(info.st_mode)) return NResultNotImplemented;  // sockets and devices stay where they are
    Descriptor from(::openat(fromParent, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from) return errnoResult(errno);
    Descriptor to(
        ::openat(toParent, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to) return errnoResult(errno);
    if (!NFileManagerPosix::copyDescriptorContents(from.get(), to.get())) return errnoResult(errno);
    return finishCopy(to.get(), info);
}

std::string temporaryName(const std::string& name) {
    static thread_local std::mt19937 generator{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += kLetters[generator() % (sizeof(kLetters) - 1)];
    return "." + name + ".moving-" + suffix;
}

// Another file system: copy under a temporary name, rename it into place, then remove the source.
NResult copyAcross(const std::string& from, const std::string& to, const QDPLocalCancelCheck& cancelled) {
    std::string fromFolder, fromName, toFolder, toName;
    if (!splitPath(from, &fromFolder, &fromName) || !splitPath(to, &toFolder, &toName))
        return NResultInvalidArguments;
    Descriptor fromParent(::open(fromFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fromParent) return errnoResult(errno);
    Descriptor toParent(::open(toFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!toParent) return errnoResult(errno);
    NResult result = NResultFileExists;
    std::string temporary;
    for (int attempt = 0; attempt < kTemporaryAttempts && result == NResultFileExists; ++attempt) {
        temporary = temporaryName(toName);
        result = copyTree(fromParent.get(), fromName, toParent.get(), temporary, 0, cancelled);
    }
    if (result == NResultOK &&
        ::renameat2(toParent.get(), temporary.c_str(), toParent.get(), toName.c_str(), RENAME_NOREPLACE) != 0)
        result = errnoResult(errno);
    if (result != NResultOK) {
        struct stat info {};
        if (result != NResultFileExists &&
            ::fstatat(toParent.get(), temporary.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            (void)removeTree(toParent.get(), temporary, 0, nullptr);  // best effort: what was copied so far
        return result;
    }
    (void)::fsync(toParent.get());  // the rename reaches the disk; the copy is already there
    return removeTree(fromParent.get(), fromName, 0, nullptr);
}

}  // namespace

NResult qdpLocalOpenForReading(NString* path, NRef<NFileHandle>* handle) {
    *handle = nullptr;
    std::string name;
    if (!systemPath(path, &name)) return NResultInvalidArguments;
    Descriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return errnoResult(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return errnoResult(errno);
    if (!S_ISREG(info.st_mode)) return NResultFail;
    *handle = NFileHandle::fileHandleWithDescriptor(fd.release(), true);
    return NResultOK;
}

NResult qdpLocalOpenForWriting(NString* path, int32_t disposition, NRef<NFileHandle>* handle) {
    *handle = nullptr;
    std::string name;
    if (!systemPath(path, &name)) return NResultInvalidArguments;
    static const int kFlags[] = {O_CREAT | O_EXCL, O_CREAT | O_TRUNC, O_TRUNC, O_CREAT | O_TRUNC, O_TRUNC};
    if (disposition < 0 || disposition > 4) return NResultInvalidArguments;
    Descriptor fd(::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | kFlags[disposition], 0666));
    if (!fd) return errnoResult(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return errnoResult(errno);
    if (!S_ISREG(info.st_mode)) return NResultFail;
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    *handle = NFileHandle::fileHandleWithDescriptor(fd.release(), true);
    return NResultOK;
}

NResult qdpLocalReadAt(NFileHandle* handle, uint64_t offset, void* buffer, uint64_t length, uint64_t* count) {
    *count = 0;
    if (offset > static_cast<uint64_t>(INT64_MAX)) return NResultInvalidArguments;
    for (;;) {
        ssize_t got = ::pread(handle->fileDescriptor(), buffer, length, static_cast<off_t>(offset));
        if (got >= 0) {
            *count = static_cast<uint64_t>(got);
            return NResultOK;
        }
        if (errno != EINTR) return errnoResult(errno);
    }
}

NResult qdpLocalWriteAt(NFileHandle* handle, uint64_t offset, const void* bytes, uint64_t length,
                        uint64_t* count) {
    *count = 0;
    if (offset > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX) - offset)
        return NResultInvalidArguments;
    const char* p = static_cast<const char*>(bytes);
    while (*count < length) {
        ssize_t written = ::pwrite(handle->fileDescriptor(), p + *count, length - *count,
                                   static_cast<off_t>(offset + *count));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return errnoResult(written < 0 ? errno : EIO);
        *count += static_cast<uint64_t>(written);
    }
    return NResultOK;
}

NResult qdpLocalRemoveItem(NString* path, const QDPLocalCancelCheck& cancelled) {
    std::string name, folder, last;
    if (!systemPath(path, &name) || !splitPath(name, &folder, &last)) return NResultInvalidArguments;
    Descriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return errnoResult(errno);
    return removeTree(parent.get(), last, 0, cancelled);
}

NResult qdpLocalMoveItem(NString* source, NString* destination, const QDPLocalCancelCheck& cancelled) {
    std::string from, to;
    if (!systemPath(source, &from) || !systemPath(destination, &to)) return NResultInvalidArguments;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return NResultOK;
    if (errno != EXDEV) return errnoResult(errno);
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return NResultFileExists;
    return copyAcross(from, to, cancelled);
}
