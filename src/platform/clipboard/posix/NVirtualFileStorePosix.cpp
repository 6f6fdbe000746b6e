#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clipboard/NVirtualFileStorePlatform.h"

namespace {

NResult nvfsLastError() {
    switch (errno) {
        case EEXIST:
            return NResultFileExists;
        case ENOENT:
            return NResultFileNotFound;
        case EACCES:
        case EPERM:
            return NResultFileAccessDenied;
        case EROFS:
            return NResultFileReadOnlyFS;
        case EBUSY:
            return NResultFileBusy;
        default:
            return NResultFileIOError;
    }
}

int removeOneItem(const char* path, const struct stat*, int type, struct FTW*) {
    (void)(type == FTW_DP ? rmdir(path) : unlink(path));  // what cannot be removed stays; nothing else to do
    return 0;
}

}  // namespace

NResult nvfsMakePrivateFolder(const std::string& parent, const std::string& name) {
    std::string path = parent + "/" + name;
    if (mkdir(path.c_str(), 0700) != 0) return nvfsLastError();
    return NResultOK;
}

bool nvfsExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

int nvfsOpenFolder(const std::string& path, NResult* result) {
    int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    *result = descriptor < 0 ? nvfsLastError() : NResultOK;
    return descriptor;
}

int nvfsOpenOrMakeFolder(int parent, const std::string& name, uint32_t mode, NResult* result) {
    if (mkdirat(parent, name.c_str(), mode_t(mode)) != 0 && errno != EEXIST) {
        *result = nvfsLastError();
        return -1;
    }
    int descriptor = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    *result = descriptor < 0 ? nvfsLastError() : NResultOK;
    return descriptor;
}

int nvfsCreateFile(int parent, const std::string& name, uint32_t mode, NResult* result) {
    int descriptor =
        openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    *result = descriptor < 0 ? nvfsLastError() : NResultOK;
    return descriptor;
}

NResult nvfsWrite(int descriptor, const void* bytes, uint64_t length) {
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t written = write(descriptor, next, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return nvfsLastError();
        }
        next += written;
        length -= uint64_t(written);
    }
    return NResultOK;
}

void nvfsSetModificationTime(int descriptor, int64_t seconds, int64_t nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = time_t(seconds);
    times[1].tv_nsec = long(nanoseconds);
    (void)futimens(descriptor, times);  // a file without its date is still the file
}

NResult nvfsClose(int descriptor) {
    if (descriptor < 0) return NResultOK;
    return close(descriptor) == 0 ? NResultOK : nvfsLastError();
}

void nvfsRemoveTree(const std::string& path) {
    if (path.empty()) return;
    (void)nftw(path.c_str(), &removeOneItem, 16, FTW_DEPTH | FTW_PHYS);  // leftovers are logged by the caller
}
