#include "foundation/containers/NReplaceFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr char kTemporaryMarker[] = ".tmp-";
constexpr size_t kTemporaryMarkerLength = sizeof kTemporaryMarker - 1;
constexpr size_t kTemporaryUniqueLength = 6;  // mkostemp's "XXXXXX"
// A fresh temporary file is taken by a cleaner only in the instant before its writer locks it; the
// writer then starts again under another name, a few times at most.
constexpr int kCreateAttempts = 8;

bool writeAll(int fd, const uint8_t* bytes, uint64_t length) {
    while (length > 0) {
        size_t step = length < (1u << 30) ? static_cast<size_t>(length) : (1u << 30);
        ssize_t written = ::write(fd, bytes, step);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= static_cast<uint64_t>(written);
    }
    return true;
}

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Creates the temporary file (0600) and locks it; -1 with errno set on failure.
int createLockedTemporary(std::string* temporary, const std::string& pattern) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        *temporary = pattern;
        int fd = ::mkostemp(&(*temporary)[0], O_CLOEXEC);
        if (fd < 0) return -1;
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        // A file system without locks still gets its saves; its leftovers then stay, as before.
        if (locked != 0 && errno != EWOULDBLOCK) return fd;
        struct stat info {};
        // Locked and still named: no cleaner can take it from here on.
        if (locked == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
        // A cleaner took it for a leftover before the lock; it removes the name.
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

}  // namespace

int nposixReplaceFile(const std::string& target, const void* bytes, uint64_t length, uint32_t mode) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Beside the target, so the rename stays on one file system.
    std::string temporary;
    int fd = createLockedTemporary(
        &temporary, folder + (folder == "/" ? "" : "/") + "." + name + kTemporaryMarker + "XXXXXX");
    if (fd < 0) return errno;
    int failure = 0;
    if (!writeAll(fd, static_cast<const uint8_t*>(bytes), length)) failure = errno ? errno : EIO;
    if (!failure && ::fsync(fd) != 0) failure = errno;
    // The final mode only now, so a copy left by a writer killed while writing or waiting for the disk
    // is readable by its owner alone.
    if (!failure && ::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) failure = errno;
    // The descriptor stays open, and the file locked, until the name is gone.
    if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(temporary.c_str());
        ::close(fd);
        return failure;
    }
    ::fsync(fd);  // the mode set after the data was pushed; a failure here loses nothing
    ::close(fd);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // a failure here loses nothing
        ::close(dir);
    }
    return 0;
}

bool nposixIsReplacementTemporaryName(const std::string& name, const std::string& targetName) {
    const size_t suffix = kTemporaryMarkerLength + kTemporaryUniqueLength;
    if (name.size() < 1 + 1 + suffix || name[0] != '.') return false;
    if (name.compare(name.size() - suffix, kTemporaryMarkerLength, kTemporaryMarker) != 0) return false;
    for (size_t i = name.size() - kTemporaryUniqueLength; i < name.size(); ++i)
        if (!isLetterOrDigit(name[i])) return false;
    if (targetName.empty()) return true;
    return name.size() == 1 + targetName.size() + suffix &&
           name.compare(1, targetName.size(), targetName) == 0;
}

int nposixRemoveAbandonedTemporaries(const std::string& folder, const std::string& targetName) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!nposixIsReplacementTemporaryName(name, targetName)) continue;
        // Whether the writer is alive is answered by its lock, never by the file's age: a writer of
        // this or another process holds it until the rename, and the system lets go of it when the
        // writer dies. A file that cannot be opened or locked for any other reason is left alone.
        int fd = ::openat(::dirfd(dir), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Still the file that was locked (not a new file under the same name).
            struct stat named {};
            if (::fstatat(::dirfd(dir), name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
                ::unlinkat(::dirfd(dir), name, 0) == 0)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}
