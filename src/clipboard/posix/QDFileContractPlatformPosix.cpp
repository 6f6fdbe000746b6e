#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "clipboard/QDFileContractPlatform.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/text/NString.h"

namespace {

NResult qdfcLastError() {
    return NFileHandle::resultForErrno(errno);
}

}  // namespace

bool qdfcFolderIdentity(NString* path, uint64_t* device, uint64_t* inode) {
    if (!path || !path->UTF8String()) return false;
    struct stat info {};
    if (stat(path->UTF8String(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    *device = uint64_t(info.st_dev);
    *inode = uint64_t(info.st_ino);
    return true;
}

NRef<NString> qdfcCanonicalPath(NString* path) {
    if (!path || !path->UTF8String()) return nullptr;
    char* resolved = realpath(path->UTF8String(), nullptr);
    if (!resolved) return nullptr;
    NRef<NString> text = NString::stringWithUTF8String(resolved);
    free(resolved);
    return text;
}

int qdfcOpenRegularFile(NString* path, NResult* result) {
    if (!path || !path->UTF8String()) {
        *result = NResultInvalidArguments;
        return -1;
    }
    // Non-blocking, so that a pipe put in the file's place cannot hold the open.
    int descriptor = open(path->UTF8String(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *result = qdfcLastError();
        return -1;
    }
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        (void)close(descriptor);  // read-only: nothing to lose
        *result = NResultInvalidArguments;
        return -1;
    }
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) (void)fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);  // a regular file reads the same
    *result = NResultOK;
    return descriptor;
}
