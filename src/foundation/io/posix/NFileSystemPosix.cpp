#include "foundation/io/posix/NFileSystemPosix.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/NString.h"
#include "foundation/io/NFileHandle.h"

bool nposixPath(NString* path, std::string* out) {
    if (!path || path->length() == 0) return false;
    for (uint64_t i = 0; i < path->length(); ++i)
        if (path->characterAtIndex(i) == 0) return false;
    const char* bytes = path->UTF8String();
    if (!bytes || !*bytes) return false;
    out->assign(bytes);
    return true;
}

NRef<NString> nposixString(const std::string& bytes) {
    return NString::stringWithUTF8String(bytes.c_str());
}

NResult nposixResultForErrno(int error) {
    if (error == ENOTSUP || error == EOPNOTSUPP) return NResultNotImplemented;
    if (error == EINVAL) return NResultInvalidArguments;
    return NFileHandle::resultForErrno(error);
}

uint32_t nposixUmask() {
    // The status file reports the mask without the race of setting and restoring it.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        std::fclose(status);
        if (found) return mask & 0777;
    }
    return 022;
}

bool nposixIsTemporaryName(const std::string& name) {
    // "." and the name, then ".tmp-" and six characters (or ".tmp-" and six alone).
    if (name.size() < 11 || name[0] != '.') return false;
    return name.rfind(".tmp-") == name.size() - 11;
}

namespace {

bool writeAll(int fd, const uint8_t* bytes, uint64_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= static_cast<uint64_t>(written);
    }
    return true;
}

}  // namespace

NResult nposixWriteFileAtomically(const std::string& path, const void* bytes, uint64_t length,
                                  uint32_t newFileMode) {
    if (path.empty() || path.back() == '/') return NResultInvalidArguments;
    std::string target = path;
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // Replace what the link names, not the link.
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (resolved) {
            target = resolved;
            ::free(resolved);
        }
    }
    mode_t mode;
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return NResultFileExists;
        mode = info.st_mode & 07777;
    } else {
        mode = newFileMode ? (newFileMode & 07777) : (0666 & ~nposixUmask());
    }

    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + (folder == "/" ? "" : "/") + "." + name + ".tmp-XXXXXX";
    int fd = ::mkostemp(&temporary[0], O_CLOEXEC);  // 0600 until the contents are complete
    if (fd < 0) return nposixResultForErrno(errno);
    int failure = 0;
    if (!writeAll(fd, static_cast<const uint8_t*>(bytes), length)) failure = errno ? errno : EIO;
    if (!failure && ::fchmod(fd, mode) != 0) failure = errno;
    if (!failure && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(temporary.c_str());
        return nposixResultForErrno(failure);
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // makes the rename itself durable
        ::close(dir);
    }
    return NResultOK;
}
