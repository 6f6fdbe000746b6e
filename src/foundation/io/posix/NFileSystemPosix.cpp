#include "foundation/io/NFileSystemPlatform.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/containers/NReplaceFile.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/text/NString.h"
#include "foundation/text/NUTF8.h"

bool nposixPath(NString* path, std::string* out) {
    if (!path || path->length() == 0) return false;
    const uint64_t length = path->length();
    const char16_t* units = path->characters();
    // A path in ASCII without a zero unit is its own byte form: narrowed straight into `out`, without
    // the string's kept UTF-8 copy and its lock. Any other text takes the UTF-8 form below (and
    // `out` is left as it was when the path is refused).
    std::string narrowed(length, '\0');
    if (nutf16NarrowASCII(units, length, &narrowed[0]) == length) {
        out->swap(narrowed);
        return true;
    }
    for (uint64_t i = 0; i < length; ++i)
        if (units[i] == 0) return false;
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
    return nposixIsReplacementTemporaryName(name);
}

namespace {

// The file a write to the path replaces: what a link at the path names, not the link.
std::string replacedFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            std::string target = resolved;
            ::free(resolved);
            return target;
        }
    }
    return path;
}

}  // namespace

int nposixRemoveAbandonedTemporariesOf(const std::string& path) {
    if (path.empty() || path.back() == '/') return 0;
    std::string target = replacedFile(path);
    size_t slash = target.rfind('/');
    if (slash == std::string::npos) return nposixRemoveAbandonedTemporaries(".", target);
    return nposixRemoveAbandonedTemporaries(slash == 0 ? "/" : target.substr(0, slash),
                                            target.substr(slash + 1));
}

int nposixRemoveAbandonedTemporariesIn(const std::string& folder) {
    return folder.empty() ? 0 : nposixRemoveAbandonedTemporaries(folder, std::string());
}

NResult nposixWriteFileAtomically(const std::string& path, const void* bytes, uint64_t length,
                                  uint32_t newFileMode) {
    if (path.empty() || path.back() == '/') return NResultInvalidArguments;
    std::string target = replacedFile(path);
    struct stat info {};
    mode_t mode;
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return NResultFileExists;
        mode = info.st_mode & 07777;
    } else {
        mode = newFileMode ? (newFileMode & 07777) : (0666 & ~nposixUmask());
    }

    int failure = nposixReplaceFile(target, bytes, length, mode);
    return failure ? nposixResultForErrno(failure) : NResultOK;
}
