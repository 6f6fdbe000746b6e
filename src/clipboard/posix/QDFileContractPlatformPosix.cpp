#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "clipboard/QDFileContractPlatform.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/text/NString.h"

namespace {

NResult lastError() {
    return NFileHandle::resultForErrno(errno);
}

}  // namespace

NResult qdfcMakeUniqueFolder(NString* parent, const char* prefix, std::string* path) {
    if (!parent || !parent->UTF8String()) return NResultInvalidArguments;
    std::string pattern = std::string(parent->UTF8String()) + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return lastError();
    *path = buffer.data();
    return NResultOK;
}

int qdfcOpenFolder(const std::string& path, NResult* result) {
    int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *result = descriptor < 0 ? lastError() : NResultOK;
    return descriptor;
}

int qdfcOpenOrMakeFolder(int parent, const std::string& name, uint32_t mode, bool* created, NResult* result) {
    *created = mkdirat(parent, name.c_str(), mode_t(mode)) == 0;
    if (!*created && errno != EEXIST) {
        *result = lastError();
        return -1;
    }
    int descriptor = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    *result = descriptor < 0 ? lastError() : NResultOK;
    return descriptor;
}

int qdfcCreateFile(int parent, const std::string& name, uint32_t mode, NResult* result) {
    int descriptor =
        openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    *result = descriptor < 0 ? lastError() : NResultOK;
    return descriptor;
}

NResult qdfcRemove(int parent, const std::string& name, bool folder) {
    return unlinkat(parent, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0 ? NResultOK : lastError();
}

void qdfcClose(int descriptor) {
    if (descriptor >= 0) (void)close(descriptor);  // nothing was written through a folder descriptor
}
