#include "cloud/NCloudPath.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace ncloudpath {

namespace {

constexpr char16_t kSeparator = u'/';

bool isASCIILetter(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// One component between separators: [start, end).
bool isSoundComponent(NString* path, uint64_t start, uint64_t end) {
    const uint64_t length = end - start;
    if (length == 0) return false;
    if (path->characterAtIndex(start) == u'.' &&
        (length == 1 || (length == 2 && path->characterAtIndex(start + 1) == u'.')))
        return false;
    if (length >= 2 && isASCIILetter(path->characterAtIndex(start)) &&
        path->characterAtIndex(start + 1) == u':')
        return false;
    return true;
}

bool utf8Of(NString* text, std::string* out) {
    return text && text->encodedBytes(NStringEncodingUTF8, out) && !out->empty() &&
           out->find('\0') == std::string::npos;
}

// The canonical form of an existing path (links resolved), or empty.
std::string canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string result(resolved);
    ::free(resolved);
    return result;
}

bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// True when every component of the relative part of the joined path (from `from` on) exists and none
// is a link. The joined path's canonical form is then the folder's followed by that part, inside the
// folder whatever the folder's own canonical form is, so neither needs resolving. Anything else (a
// link, a component still to be made) goes through the full check.
bool existsWithoutLinks(const std::string& joined, size_t from) {
    struct stat info;
    // The folders on the way are looked at through one copy cut short at each separator in turn; the
    // usual path (a file right in the folder) needs no copy at all.
    std::string prefix;
    for (size_t at = from; at < joined.size(); ++at) {
        if (joined[at] != '/') continue;
        if (prefix.empty()) prefix = joined;
        prefix[at] = '\0';
        const bool sound = ::lstat(prefix.c_str(), &info) == 0 && !S_ISLNK(info.st_mode);
        prefix[at] = '/';
        if (!sound) return false;
    }
    return ::lstat(joined.c_str(), &info) == 0 && !S_ISLNK(info.st_mode);
}

}  // namespace

bool isSoundRelativePath(NString* relative) {
    if (!relative) return false;
    const uint64_t length = relative->length();
    if (length == 0) return false;
    uint64_t start = 0;
    for (uint64_t i = 0; i <= length; ++i) {
        const char16_t unit = i < length ? relative->characterAtIndex(i) : kSeparator;
        if (unit == 0 || unit == u'\\') return false;
        if (unit != kSeparator) continue;
        if (!isSoundComponent(relative, start, i)) return false;
        start = i + 1;
    }
    return true;
}

NResult relativePathOfCloudPath(NString* cloudPath, NRef<NString>* relative) {
    if (relative) *relative = nullptr;
    if (!cloudPath) return NResultInvalidArguments;
    NRef<NString> rest = cloudPath->length() > 0 && cloudPath->characterAtIndex(0) == kSeparator
                             ? cloudPath->substringFromIndex(1)
                             : NRef<NString>(cloudPath);
    if (!isSoundRelativePath(rest.get())) return NResultInvalidArguments;
    if (relative) *relative = rest;
    return NResultOK;
}

NRef<NString> cloudPathOfRelativePath(NString* relative) {
    return NString::stringWithCFormat("/%N", relative);
}

NResult localPathInFolder(NString* folder, NString* relative, NRef<NString>* local) {
    if (local) *local = nullptr;
    if (!isSoundRelativePath(relative)) return NResultInvalidArguments;
    std::string folderText;
    if (!utf8Of(folder, &folderText)) return NResultInvalidArguments;
    return localPathOfSoundPathInFolder(folderText, relative, local);
}

NResult localPathOfSoundPathInFolder(const std::string& folderText, NString* relative, NRef<NString>* local) {
    if (local) *local = nullptr;
    std::string relativeText;
    if (folderText.empty() || !utf8Of(relative, &relativeText)) return NResultInvalidArguments;
    std::string joined;
    joined.reserve(folderText.size() + 1 + relativeText.size());
    joined = folderText;
    if (joined.back() != '/') joined += '/';
    const size_t relativeStart = joined.size();
    joined += relativeText;
    if (existsWithoutLinks(joined, relativeStart)) {
        if (local) *local = NString::stringWithStdString(joined, NStringEncodingUTF8);
        return NResultOK;
    }
    const std::string root = canonical(folderText);
    if (root.empty()) return NResultFileNotFound;
    // The deepest part of the path that exists decides where it leads: what lies below it is made of
    // sound components only and cannot climb out again.
    std::string existing = joined;
    while (existing.size() > folderText.size() && !exists(existing)) {
        const size_t slash = existing.rfind('/');
        if (slash == std::string::npos) break;
        existing.erase(slash);
    }
    const std::string resolved = canonical(existing);
    const bool inside =
        !resolved.empty() &&
        (resolved == root || (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
                              (root == "/" || resolved[root.size()] == '/')));
    if (!inside) return NResultNoPermission;
    if (local) *local = NString::stringWithStdString(joined, NStringEncodingUTF8);
    return NResultOK;
}

}  // namespace ncloudpath
