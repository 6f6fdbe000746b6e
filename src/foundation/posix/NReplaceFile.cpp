#include "foundation/containers/NReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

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

}  // namespace

int nposixReplaceFile(const std::string& target, const void* bytes, uint64_t length, uint32_t mode) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Beside the target, so the rename stays on one file system.
    std::string temporary = folder + (folder == "/" ? "" : "/") + "." + name + ".tmp-XXXXXX";
    int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return errno;
    int failure = 0;
    if (!writeAll(fd, static_cast<const uint8_t*>(bytes), length)) failure = errno ? errno : EIO;
    if (!failure && ::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) failure = errno;
    if (!failure && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // a failure here loses nothing
        ::close(dir);
    }
    return 0;
}
