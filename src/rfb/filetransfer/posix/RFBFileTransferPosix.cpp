// This OS's side of the file transfer's folder handle: openat, mkdirat and symlinkat relative to the
// folder's descriptor, with O_NOFOLLOW and O_EXCL so nothing is created through a link or over an
// existing item; and fchmod on a received file's own descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/io/NFileHandle.h"
#include "foundation/text/NString.h"
#include "rfb/filetransfer/RFBFileTransferPlatform.h"

namespace {

constexpr mode_t kNewFolderMode = 0777;  // narrowed by the file-creation mask

bool plainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

NResult openFolderAt(int parent, const char* path, NRef<RFBFolderHandle>* folder);

}  // namespace

// Made here only, where the descriptor is opened.
class RFBFolderHandlePosix : public RFBFolderHandle {
public:
    explicit RFBFolderHandlePosix(int descriptor) : RFBFolderHandle(descriptor) {}
};

namespace {

NResult openFolderAt(int parent, const char* path, NRef<RFBFolderHandle>* folder) {
    int fd = openat(parent, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return NFileHandle::resultForErrno(errno);
    *folder = nnew<RFBFolderHandlePosix>(fd);
    return NResultOK;
}

}  // namespace

NResult rfbSetFileMode(NFileHandle* file, uint32_t mode) {
    if (!file || file->fileDescriptor() < 0) return NResultInvalidArguments;
    if (fchmod(file->fileDescriptor(), mode_t(mode & 07777)) != 0) return NFileHandle::resultForErrno(errno);
    return NResultOK;
}

void* RFBFolderHandle::cast(const char* token) {
    N_CAST_AS(RFBFolderHandle)
    return NObject::cast(token);
}

RFBFolderHandle::~RFBFolderHandle() {
    if (descriptor_ >= 0) (void)close(descriptor_);
}

NResult RFBFolderHandle::openFolder(NString* path, NRef<RFBFolderHandle>* folder) {
    const char* bytes = path ? path->UTF8String() : nullptr;
    if (!bytes || !*bytes) return NResultInvalidArguments;
    return openFolderAt(AT_FDCWD, bytes, folder);
}

NResult RFBFolderHandle::createFolder(const std::string& name, NRef<RFBFolderHandle>* folder) {
    if (!plainName(name)) return NResultInvalidArguments;
    if (mkdirat(descriptor_, name.c_str(), kNewFolderMode) != 0) return NFileHandle::resultForErrno(errno);
    return openFolderAt(descriptor_, name.c_str(), folder);
}

NResult RFBFolderHandle::createFile(const std::string& name, uint32_t mode, NRef<NFileHandle>* file) {
    if (!plainName(name)) return NResultInvalidArguments;
    int fd = openat(descriptor_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode_t(mode & 0777));
    if (fd < 0) return NFileHandle::resultForErrno(errno);
    *file = NFileHandle::fileHandleWithDescriptor(fd, true);
    return *file ? NResultOK : NResultFail;
}

NResult RFBFolderHandle::createSymbolicLink(const std::string& name, const std::string& target) {
    if (!plainName(name) || target.empty() || target.find('\0') != std::string::npos)
        return NResultInvalidArguments;
    if (symlinkat(target.c_str(), descriptor_, name.c_str()) != 0) return NFileHandle::resultForErrno(errno);
    return NResultOK;
}

bool RFBFolderHandle::containsName(const std::string& name) {
    struct stat info;
    return plainName(name) && fstatat(descriptor_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}
