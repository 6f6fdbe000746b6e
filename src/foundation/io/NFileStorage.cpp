#include "foundation/io/NFileStorage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NFileSystemPlatform.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

namespace {

constexpr char kNFileStorageTag[] = "FileStorage";

bool isAlphanumeric(char16_t unit) {
    return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9');
}

bool isHexDigit(char16_t unit) {
    return (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'f') || (unit >= 'A' && unit <= 'F');
}

// "%" and the unit in lower-case hexadecimal: four digits when padded, else without leading zeros.
void appendEscape(std::u16string* out, char16_t unit, bool pad) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    out->push_back(u'%');
    bool started = pad;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = (static_cast<unsigned>(unit) >> shift) & 0xf;
        started = started || digit != 0 || shift == 0;
        if (started) out->push_back(kDigits[digit]);
    }
}

// mode 0: the current scheme; 1: the older one (letters and digits only); 2: the current one as it was
// before a leading "." and short escapes before hexadecimal digits were treated.
NRef<NString> escape(NString* key, int mode) {
    if (!key || key->length() == 0) return nullptr;
    const uint64_t n = key->length();
    const char16_t* units = key->characters();
    // The usual key (a uid and an extension) keeps every unit: an immutable key is then its own name.
    if (!key->isMutable()) {
        uint64_t i = 0;
        while (i < n && isAlphanumeric(units[i])) ++i;
        if (mode != 1) {
            while (i < n && (isAlphanumeric(units[i]) || units[i] == ' ' || units[i] == '-' ||
                             units[i] == '.' || units[i] == '_'))
                ++i;
            if (mode == 0 && units[0] == '.') i = 0;
        }
        if (i == n) return NRef<NString>(key);
    }
    std::u16string out;
    out.reserve(n + 8);
    for (uint64_t i = 0; i < n; ++i) {
        char16_t unit = units[i];
        bool kept = isAlphanumeric(unit);
        if (mode != 1) kept = kept || unit == ' ' || unit == '-' || unit == '.' || unit == '_';
        if (mode == 0 && i == 0 && unit == '.') kept = false;
        if (kept) {
            out.push_back(unit);
            continue;
        }
        bool pad = mode == 0 && unit < 0x1000 && i + 1 < n && isHexDigit(units[i + 1]);
        appendEscape(&out, unit, pad);
    }
    return NString::stringWithCharacters(out.data(), out.size());
}

int hexValue(char16_t unit) {
    if (unit >= '0' && unit <= '9') return unit - '0';
    if (unit >= 'a' && unit <= 'f') return unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'F') return unit - 'A' + 10;
    return -1;
}

// True when the name is what the current scheme makes of some key: read back (up to four digits after
// each "%") and escaped again, it comes out the same.
bool isCurrentName(NString* name) {
    NRef<NMutableString> key = NMutableString::string();
    uint64_t n = name->length();
    for (uint64_t i = 0; i < n; ++i) {
        char16_t unit = name->characterAtIndex(i);
        if (unit != '%') {
            key->appendCharacter(unit);
            continue;
        }
        uint32_t value = 0;
        int digits = 0;
        while (digits < 4 && i + 1 < n && hexValue(name->characterAtIndex(i + 1)) >= 0) {
            value = value * 16 + static_cast<uint32_t>(hexValue(name->characterAtIndex(++i)));
            ++digits;
        }
        if (digits == 0) return false;
        key->appendCharacter(static_cast<char16_t>(value));
    }
    NRef<NString> again = escape(key.get(), 0);
    return again && again->isEqual(name);
}

NRef<NString> joined(NString* folder, NString* name) {
    return folder->stringByAppendingPathComponent(name);
}

bool isFile(NString* path) {
    std::string name;
    struct stat info {};
    return nposixPath(path, &name) && ::lstat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool makeStorageFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

}  // namespace

NFileStorage::~NFileStorage() {
    if (path_) path_->release();
}

void* NFileStorage::cast(const char* token) {
    N_CAST_AS(NFileStorage)
    return NObject::cast(token);
}

NRef<NString> NFileStorage::escapedKey(NString* key) {
    return escape(key, 0);
}

NRef<NString> NFileStorage::olderEscapedKey(NString* key) {
    return escape(key, 1);
}

NResult NFileStorage::initWithPath(NString* path) {
    std::string folder;
    if (!nposixPath(path, &folder)) return NResultInvalidArguments;
    NRef<NString> kept = path->copyString();
    if (path_) path_->release();
    path_ = kept.detach();
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        // Leftovers of saves whose writer died; the writes in progress of other storages on this
        // folder, in this process or another, are left alone.
        nposixRemoveAbandonedTemporariesIn(folder);
        return NResultOK;
    }
    if (!makeStorageFolders(folder)) {
        NResult result = nposixResultForErrno(errno);
        nlog(kNFileStorageTag, this, kNLogLevelWarn, "failed to create storage folder [%N] with error [%d].",
             path, result.code());
        return result;
    }
    return NResultOK;
}

NRef<NFileStorage> NFileStorage::storageWithPath(NString* path, NResult* status) {
    NRef<NFileStorage> storage = nnew<NFileStorage>();
    NResult result = storage->initWithPath(path);
    if (status) *status = result;
    return result == NResultOK ? storage : nullptr;
}

bool NFileStorage::candidatePaths(NString* key, NRef<NString> paths[3], int* count) {
    *count = 0;
    if (!path_ || !key || key->length() == 0) return false;
    // The current name; the name the current scheme gave before leading dots and short escapes were
    // treated ("." and ".." never named a file); the older scheme's name. An earlier name that is the
    // current name of another key is left to that key.
    NRef<NString> names[3] = {escape(key, 0), nullptr, nullptr};
    if (!key->isEqual(NSTR(".")) && !key->isEqual(NSTR(".."))) names[1] = escape(key, 2);
    names[2] = escape(key, 1);
    for (int i = 1; i < 3; ++i)
        if (names[i] && !names[i]->isEqual(names[0].get()) && isCurrentName(names[i].get()))
            names[i] = nullptr;
    // Names hold no separator (both are escaped), so two paths are the same exactly when their names are.
    for (int k = 0; k < 3; ++k) {
        if (!names[k]) continue;
        bool seen = false;
        for (int i = 0; i < k && !seen; ++i) seen = names[i] && names[i]->isEqual(names[k].get());
        if (!seen) paths[(*count)++] = joined(path_, names[k].get());
    }
    return *count > 0;
}

NRef<NString> NFileStorage::existingPathForKey(NString* key) {
    if (!path_ || !key || key->length() == 0) return nullptr;
    // The current name first, on its own: the usual case needs no older name worked out.
    NRef<NString> current = joined(path_, escape(key, 0).get());
    if (isFile(current.get())) return current;
    NRef<NString> paths[3];
    int count;
    if (!candidatePaths(key, paths, &count)) return nullptr;
    for (int i = 1; i < count; ++i)
        if (isFile(paths[i].get())) return paths[i];
    return nullptr;
}

NRef<NData> NFileStorage::dataForKey(NString* key) {
    if (!path_ || !key || key->length() == 0) return nullptr;
    NRef<NFileManager> manager = NFileManager::defaultManager();
    auto contents = [&](NString* path) {
        return manager ? manager->contentsAtPath(path) : NData::dataWithContentsOfFile(path);
    };
    // The current name is read at once, without a look at the file first: a store of many keys reads
    // each with one path lookup fewer. Only when that gives nothing are the older names looked for.
    NRef<NString> current = joined(path_, escape(key, 0).get());
    if (NRef<NData> data = contents(current.get())) return data;
    NRef<NString> path = existingPathForKey(key);
    if (!path || path->isEqual(current.get())) return nullptr;
    return contents(path.get());
}

NRef<NArray> NFileStorage::keys() {
    NRef<NMutableArray> names = NMutableArray::array();
    std::string folder;
    if (!nposixPath(path_, &folder)) return names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || nposixIsTemporaryName(name)) continue;
        if (NRef<NString> text = nposixString(name)) names->addObject(text.get());
    }
    ::closedir(dir);
    return names;
}

NRef<NDate> NFileStorage::modificationDateForKey(NString* key) {
    NRef<NString> path = existingPathForKey(key);
    std::string name;
    struct stat info {};
    if (!path || !nposixPath(path.get(), &name) || ::stat(name.c_str(), &info) != 0) return nullptr;
    return NDate::dateWithTimeIntervalSince1970(static_cast<double>(info.st_mtim.tv_sec) +
                                                static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

NResult NFileStorage::removeDataForKey(NString* key) {
    NRef<NString> paths[3];
    int count;
    if (!candidatePaths(key, paths, &count)) return NResultOK;
    NResult result = NResultOK;
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (!isFile(paths[i].get()) || !nposixPath(paths[i].get(), &name)) continue;
        if (::unlink(name.c_str()) != 0 && errno != ENOENT && result == NResultOK)
            result = nposixResultForErrno(errno);
    }
    return result;
}

NResult NFileStorage::setDataForKey(NData* data, NString* key) {
    NRef<NString> paths[3];
    int count;
    if (!data || !candidatePaths(key, paths, &count)) return NResultInvalidArguments;
    std::string target;
    if (!nposixPath(paths[0].get(), &target)) return NResultInvalidArguments;
    // Write first, then remove the older names: the data is never absent in between.
    // The stored data names hosts and users: only the owner reads a new file. An existing file keeps
    // its mode.
    NResult result = nposixWriteFileAtomically(target, data->bytes(), data->length(), 0600);
    if (result != NResultOK) {
        nlog(kNFileStorageTag, this, kNLogLevelWarn, "failed to write [%N] with error [%d].", paths[0].get(),
             result.code());
        return result;
    }
    for (int i = 1; i < count; ++i) {
        std::string name;
        if (isFile(paths[i].get()) && nposixPath(paths[i].get(), &name)) ::unlink(name.c_str());
    }
    return NResultOK;
}
