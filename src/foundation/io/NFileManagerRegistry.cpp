#include "foundation/io/NFileManagerRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileSystemPlatform.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"

namespace {

constexpr char kNFileManagerRegistryTag[] = "Registry";
constexpr char kValuesFile[] = "values.plist";
constexpr size_t kMaxKeyNameBytes = 255;  // one folder name
constexpr uint64_t kMaxValueNameUnits = 16383;

const char* const kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_CONFIG",
                              "HKEY_CURRENT_USER", "HKEY_USERS"};
constexpr int kMachineRoot = 1;

#define kTypeKey NSTR("type")
#define kDataKey NSTR("data")

// The text with every unit upper-cased (units keep their number), for comparisons without case.
std::u16string folded(NString* text) {
    if (!text) return std::u16string();
    NRef<NMutableString> upper = text->uppercaseString();
    return std::u16string(upper->characters(), upper->length());
}

std::u16string folded(const std::string& utf8) {
    NRef<NString> text = nposixString(utf8);
    return text ? folded(text.get()) : std::u16string();
}

std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::string();
    std::string path = value;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool makeRegistryFolders(const std::string& path, mode_t mode) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The subfolder of `folder` whose name equals `name` without regard to case (an exact match first);
// empty when there is none.
std::string findChild(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::string();
    std::u16string wanted = folded(name);
    std::string found;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::fstatat(::dirfd(dir), child.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(info.st_mode);
        }
        if (!isFolder) continue;
        if (child == name) {
            found = child;
            break;
        }
        if (folded(child) == wanted && (found.empty() || child < found)) found = child;
    }
    ::closedir(dir);
    return found;
}

// Units that an XML property list can carry.
bool isXMLText(NString* text) {
    uint64_t n = text->length();
    for (uint64_t i = 0; i < n; ++i) {
        char16_t unit = text->characterAtIndex(i);
        if (unit < 0x20 && unit != 0x09 && unit != 0x0A && unit != 0x0D) return false;
        if (unit == 0xFFFE || unit == 0xFFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= n) return false;
            char16_t next = text->characterAtIndex(i + 1);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

NRef<NString> withoutTrailingZeros(NString* text) {
    uint64_t n = text->length();
    while (n > 0 && text->characterAtIndex(n - 1) == 0) --n;
    return n == text->length() ? NRef<NString>(text) : text->substringToIndex(n);
}

NRef<NString> stringFromUTF16Data(NData* data) {
    return NString::stringWithCharacters(reinterpret_cast<const char16_t*>(data->bytes()),
                                         data->length() / 2);
}

// An integer number's value; false for fractions and other objects.
bool integerOf(NObject* object, int64_t* value, bool* isUnsignedLarge) {
    NNumber* number = ncast<NNumber>(object);
    *isUnsignedLarge = false;
    if (!number) return false;
    if (number->isInteger() || number->numberType() == NNumberTypeBool) {
        if (number->numberType() == NNumberTypeUnsignedLongLong &&
            number->unsignedLongLongValue() > static_cast<uint64_t>(INT64_MAX))
            *isUnsignedLarge = true;
        *value = number->longLongValue();
        return true;
    }
    double d = number->doubleValue();
    if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) ||
        static_cast<double>(static_cast<int64_t>(d)) != d)
        return false;
    *value = static_cast<int64_t>(d);
    return true;
}

NRef<NObject> dwordValue(NObject* data) {
    int64_t value;
    bool large;
    if (!integerOf(data, &value, &large) || large || value < INT32_MIN || value > 0xFFFFFFFFLL)
        return nullptr;
    return NNumber::numberWithInt(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

// The value an entry of a values file stands for (null for REG_NONE, unknown types and bad data).
NRef<NObject> decodeEntry(NObject* entry) {
    if (NString* text = ncast<NString>(entry)) return withoutTrailingZeros(text);
    if (ncast<NData>(entry)) return NRef<NObject>(entry);
    if (ncast<NNumber>(entry)) {
        int64_t value;
        bool large;
        if (!integerOf(entry, &value, &large)) return nullptr;
        if (!large && value >= INT32_MIN && value <= 0xFFFFFFFFLL) return dwordValue(entry);
        return NNumber::numberWithLongLong(value);
    }
    NDictionary* typed = ncast<NDictionary>(entry);
    if (!typed) return nullptr;
    NRef<NString> type = typed->stringForKey(kTypeKey);
    NRef<NObject> data = typed->objectForKey(kDataKey);
    if (!type) return nullptr;
    const char* name = type->UTF8String();
    if (!name) return nullptr;
    if (std::strcmp(name, "REG_SZ") == 0 || std::strcmp(name, "REG_EXPAND_SZ") == 0) {
        if (NString* text = ncast<NString>(data.get())) return withoutTrailingZeros(text);
        if (NData* units = ncast<NData>(data.get()))
            return withoutTrailingZeros(stringFromUTF16Data(units).get());
        return nullptr;
    }
    if (std::strcmp(name, "REG_MULTI_SZ") == 0) {
        if (NString* text = ncast<NString>(data.get())) return withoutTrailingZeros(text);
        if (NData* units = ncast<NData>(data.get()))
            return withoutTrailingZeros(stringFromUTF16Data(units).get());
        NArray* parts = ncast<NArray>(data.get());
        if (!parts) return nullptr;
        NRef<NMutableString> joined = NMutableString::string();
        for (uint64_t i = 0; i < parts->count(); ++i) {
            NString* part = ncast<NString>(parts->objectAtIndexNoRetain(i));
            if (!part) return nullptr;
            if (i > 0) joined->appendCharacter(0);
            joined->appendString(part);
        }
        return withoutTrailingZeros(joined.get());
    }
    if (std::strcmp(name, "REG_BINARY") == 0) return ncast<NData>(data.get()) ? data : nullptr;
    if (std::strcmp(name, "REG_DWORD") == 0 || std::strcmp(name, "REG_DWORD_BIG_ENDIAN") == 0)
        return data ? dwordValue(data.get()) : nullptr;
    if (std::strcmp(name, "REG_QWORD") == 0) {
        int64_t value;
        bool large;
        if (!data || !integerOf(data.get(), &value, &large)) return nullptr;
        return NNumber::numberWithLongLong(value);
    }
    return nullptr;  // REG_NONE and types this system does not read
}

NRef<NDictionary> typedEntry(NString* type, MObject* data) {
    if (!data) return NDictionary::dictionaryWithObjectForKey(type, kTypeKey);
    NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
    entry->setObjectForKey(type, kTypeKey);
    entry->setObjectForKey(data, kDataKey);
    return entry;
}

// The entry stored for a value; null when the value cannot be stored.
NRef<NDictionary> encodeValue(MObject* value) {
    if (!value) return typedEntry(NSTR("REG_NONE"), nullptr);
    if (NString* text = ncast<NString>(value)) {
        if (isXMLText(text)) return typedEntry(NSTR("REG_SZ"), text);
        NRef<NData> units = NData::dataWithBytes(text->characters(), text->length() * 2);
        return typedEntry(NSTR("REG_SZ"), units.get());
    }
    if (NData* data = ncast<NData>(value)) return typedEntry(NSTR("REG_BINARY"), data);
    if (ncast<NNumber>(value)) {
        int64_t number;
        bool large;
        if (!integerOf(ncast<NNumber>(value), &number, &large)) return nullptr;
        if (!large && number >= INT32_MIN && number <= 0xFFFFFFFFLL) {
            uint32_t dword = static_cast<uint32_t>(number);
            return typedEntry(NSTR("REG_DWORD"), NNumber::numberWithLongLong(dword).get());
        }
        return typedEntry(NSTR("REG_QWORD"),
                          (large ? NNumber::numberWithUnsignedLongLong(static_cast<uint64_t>(number))
                                 : NNumber::numberWithLongLong(number))
                              .get());
    }
    return nullptr;
}

// The name under which the values dictionary holds `name` (without regard to case), or null.
NRef<NString> findValueName(NDictionary* values, NString* name) {
    NRef<NObject> exact = values->objectForKey(name);
    if (exact) return NRef<NString>(name);
    std::u16string wanted = folded(name);
    NRef<NMutableArray> keys = values->allKeys();
    NRef<NString> found;
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NString* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
        if (key && folded(key) == wanted && (!found || key->compare(found.get()) < 0))
            found = NRef<NString>(key);
    }
    return found;
}

class FolderLock {
public:
    explicit FolderLock(const std::string& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // also lets the lock go
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// ---- the current user's Run key, kept as the desktop's autostart entries ----

const char* const kRunKeyPath[] = {"Software", "Microsoft", "Windows", "CurrentVersion", "Run"};
constexpr int kCurrentUserRoot = 3;
constexpr char kDesktopSuffix[] = ".desktop";
constexpr char kDesktopGroup[] = "[Desktop Entry]";
// The value exactly as written, so that it reads back unchanged whatever Exec had to quote.
constexpr char kRunValueKey[] = "X-Quendal-RunValue";

bool isRunKey(int root, const std::vector<std::string>& keys) {
    if (root != kCurrentUserRoot || keys.size() != sizeof(kRunKeyPath) / sizeof(kRunKeyPath[0])) return false;
    for (size_t i = 0; i < keys.size(); ++i)
        if (folded(keys[i]) != folded(std::string(kRunKeyPath[i]))) return false;
    return true;
}

// $XDG_CONFIG_HOME/autostart, else $HOME/.config/autostart; empty when neither is known.
std::string autostartFolder() {
    std::string base = absoluteVariable("XDG_CONFIG_HOME");
    if (base.empty()) {
        std::string home = absoluteVariable("HOME");
        if (home.empty()) return std::string();
        base = (home == "/" ? "" : home) + "/.config";
    }
    return (base == "/" ? "" : base) + "/autostart";
}

// The entry's file name for a value name; empty for a name no file can carry.
std::string autostartFileName(NString* valueName) {
    std::string name;
    if (!valueName || !nposixPath(valueName, &name) || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name.size() > kMaxKeyNameBytes - sizeof(kDesktopSuffix))
        return std::string();
    return name + kDesktopSuffix;
}

// The existing entry file for the value name (an exact match first, else one that differs only in
// case), or empty.
std::string findAutostartFile(const std::string& folder, const std::string& fileName) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::string();
    std::u16string wanted = folded(fileName);
    std::string found;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        if (child == fileName) {
            found = child;
            break;
        }
        if (folded(child) == wanted && (found.empty() || child < found)) found = child;
    }
    ::closedir(dir);
    return found;
}

// A desktop-entry string value: backslash, line breaks and tabs escaped.
std::string escapeDesktopValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    if (!out.empty() && out[0] == ' ') out = "\\s" + out.substr(1);
    return out;
}

std::string unescapeDesktopValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += text[i];
        }
    }
    return out;
}

// The command of the value as one quoted Exec argument: the program the value names is started
// directly, never through a shell.
std::string execArgument(const std::string& command) {
    std::string quoted = "\"";
    for (char c : command) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::string autostartEntry(const std::string& name, NString* command) {
    std::string text =
        std::string(kDesktopGroup) + "\nType=Application\nName=" + escapeDesktopValue(name) + "\n";
    std::string bytes;
    if (!command || !nposixPath(command, &bytes)) return text + "Hidden=true\n";  // a value without data
    text += "Exec=" + escapeDesktopValue(execArgument(bytes)) + "\n";
    text += std::string(kRunValueKey) + "=" + escapeDesktopValue(bytes) + "\n";
    return text + "X-GNOME-Autostart-enabled=true\n";
}

// The value an entry stands for: the recorded value, else the Exec line; null when the entry is
// hidden (a value without data) or has neither.
// Writes the entry of a Run value: a string starts that command at login, null is a value without
// data (an entry the desktop does not start); other values cannot live there.
NResult writeAutostartEntry(NString* valueName, MObject* value) {
    NString* command = ncast<NString>(value);
    if (value && !command) return NResultInvalidArguments;
    const std::string fileName = autostartFileName(valueName);
    const std::string autostart = autostartFolder();
    if (fileName.empty()) return NResultInvalidArguments;
    if (autostart.empty()) return NResultFileNotFound;
    errno = 0;
    if (!makeRegistryFolders(autostart, 0700)) return nposixResultForErrno(errno ? errno : ENOTDIR);
    const std::string existing = findAutostartFile(autostart, fileName);
    std::string name;
    (void)nposixPath(valueName, &name);
    const std::string entry = autostartEntry(name, command);
    return nposixWriteFileAtomically(autostart + "/" + (existing.empty() ? fileName : existing), entry.data(),
                                     entry.size(), 0644);
}

NRef<NObject> autostartValue(const std::string& file) {
    std::string contents;
    if (FILE* in = std::fopen(file.c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), in)) > 0 && contents.size() < (1u << 20))
            contents.append(buffer, got);
        std::fclose(in);
    } else {
        return nullptr;
    }
    bool inGroup = false;
    std::string exec, recorded;
    bool hasRecorded = false, hidden = false;
    size_t start = 0;
    while (start <= contents.size()) {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos) end = contents.size();
        std::string line = contents.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == kDesktopGroup;
            continue;
        }
        size_t equals = line.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::string value = line.substr(equals + 1);
        while (!value.empty() && value[0] == ' ') value.erase(0, 1);
        if (key == "Hidden") hidden = value == "true";
        if (key == "Exec") exec = unescapeDesktopValue(value);
        if (key == kRunValueKey) {
            recorded = unescapeDesktopValue(value);
            hasRecorded = true;
        }
    }
    if (hidden) return nullptr;
    if (hasRecorded) return nposixString(recorded);
    if (!exec.empty()) return nposixString(exec);
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// NFileManagerRegistryKey

NFileManagerRegistryKey::NFileManagerRegistryKey(NString* path, NString* folder)
    : path_(path), folder_(folder) {
    if (path_) path_->retain();
    if (folder_) folder_->retain();
}

NFileManagerRegistryKey::~NFileManagerRegistryKey() {
    if (path_) path_->release();
    if (folder_) folder_->release();
}

void* NFileManagerRegistryKey::cast(const char* token) {
    N_CAST_AS(NFileManagerRegistryKey)
    return NObject::cast(token);
}

NResult NFileManagerRegistryKey::setPermissions(uint32_t mode) {
    std::string folder;
    if (!nposixPath(folder_, &folder)) return NResultInvalidArguments;
    if (::chmod(folder.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return nposixResultForErrno(errno);
    // The values file takes the same bits without the search bits.
    std::string values = folder + "/" + kValuesFile;
    if (::chmod(values.c_str(), static_cast<mode_t>(mode & 07666)) != 0 && errno != ENOENT)
        return nposixResultForErrno(errno);
    return NResultOK;
}

// ---------------------------------------------------------------------------------------------------
// NFileManagerRegistry

struct NFileManagerRegistry::Parsed {
    int root = -1;
    std::vector<std::string> keys;
    NRef<NString> value;  // the value name (may be empty), for value paths
};

NFileManagerRegistry::NFileManagerRegistry() : NFileManagerRegistry(nullptr, nullptr) {}

NFileManagerRegistry::NFileManagerRegistry(NString* userFolder, NString* machineFolder) {
    if (!userFolder || !nposixPath(userFolder, &userFolder_)) {
        userFolder_ = absoluteVariable(kNRegistryUserFolderVariable);
        if (userFolder_.empty()) {
            NRef<NSystemDirectories> directories = NSystemDirectories::create();
            NRef<NString> folder =
                directories ? directories->appDataFolder(
                                  NString::stringWithUTF8String(kNRegistryUserSubfolder).get(), false)
                            : nullptr;
            if (!folder || !nposixPath(folder.get(), &userFolder_)) userFolder_.clear();
        }
    }
    if (!machineFolder || !nposixPath(machineFolder, &machineFolder_)) {
        machineFolder_ = absoluteVariable(kNRegistryMachineFolderVariable);
        if (machineFolder_.empty()) machineFolder_ = kNRegistryMachineFolder;
    }
    while (userFolder_.size() > 1 && userFolder_.back() == '/') userFolder_.pop_back();
    while (machineFolder_.size() > 1 && machineFolder_.back() == '/') machineFolder_.pop_back();
}

void* NFileManagerRegistry::cast(const char* token) {
    N_CAST_AS(NFileManagerRegistry)
    return NObject::cast(token);
}

NRef<NFileManagerRegistry> NFileManagerRegistry::create() {
    return NClassFactory::shared()->createObjectAs<NFileManagerRegistry>(NFileManagerRegistry::kClass);
}

bool NFileManagerRegistry::parse(NString* path, bool lastIsValue, Parsed* parsed, bool report) {
    if (!path || path->length() == 0) return false;
    // Split at either separator, on the units (a value name may hold any other character).
    std::vector<NRef<NString>> parts;
    uint64_t start = 0, n = path->length();
    for (uint64_t i = 0; i <= n; ++i) {
        if (i < n) {
            char16_t unit = path->characterAtIndex(i);
            if (unit == 0) {
                if (report)
                    nlog(kNFileManagerRegistryTag, this, kNLogLevelInfo,
                         "refusing a path holding a zero unit.");
                return false;
            }
            if (unit != '\\' && unit != '/') continue;
        }
        parts.push_back(path->substringWithRange(NRange{start, i - start}));
        start = i + 1;
    }
    std::u16string root = folded(parts[0].get());
    parsed->root = -1;
    for (int r = 0; r < 5; ++r)
        if (root == folded(std::string(kRoots[r]))) parsed->root = r;
    if (parsed->root < 0) {
        if (report) nlog(kNFileManagerRegistryTag, this, kNLogLevelInfo, "unknown root in [%N].", path);
        return false;
    }
    size_t keyEnd = parts.size();
    if (lastIsValue) {
        if (parts.size() < 2) return false;
        keyEnd = parts.size() - 1;
        parsed->value = parts.back();
        // Value names live inside the values file; only the climbing names are refused.
        if (parsed->value->length() > kMaxValueNameUnits || parsed->value->isEqual(NSTR(".")) ||
            parsed->value->isEqual(NSTR(".."))) {
            if (report) nlog(kNFileManagerRegistryTag, this, kNLogLevelInfo, "refusing the path [%N].", path);
            return false;
        }
    } else if (parts.size() > 1 && parts.back()->length() == 0) {
        keyEnd = parts.size() - 1;  // a trailing separator
    }
    parsed->keys.clear();
    for (size_t i = 1; i < keyEnd; ++i) {
        std::string name;
        if (!nposixPath(parts[i].get(), &name) || name == "." || name == ".." ||
            name.size() > kMaxKeyNameBytes || folded(name) == folded(std::string(kValuesFile))) {
            if (report) nlog(kNFileManagerRegistryTag, this, kNLogLevelInfo, "refusing the path [%N].", path);
            return false;
        }
        parsed->keys.push_back(name);
    }
    return true;
}

NRef<NString> NFileManagerRegistry::folderForRoot(NString* rootName) {
    if (!rootName) return nullptr;
    std::u16string wanted = folded(rootName);
    for (int r = 0; r < 5; ++r) {
        if (wanted != folded(std::string(kRoots[r]))) continue;
        const std::string& base = r == kMachineRoot ? machineFolder_ : userFolder_;
        if (base.empty()) return nullptr;
        return nposixString((base == "/" ? "" : base) + "/" + kRoots[r]);
    }
    return nullptr;
}

NResult NFileManagerRegistry::keyFolder(const Parsed& parsed, bool create, std::string* folder) {
    const std::string& base = parsed.root == kMachineRoot ? machineFolder_ : userFolder_;
    if (base.empty()) return NResultFileNotFound;
    mode_t mode = parsed.root == kMachineRoot ? 0755 : 0700;
    std::string path = (base == "/" ? "" : base) + "/" + kRoots[parsed.root];
    if (create && !makeRegistryFolders(path, mode)) return nposixResultForErrno(errno ? errno : EIO);
    for (const std::string& key : parsed.keys) {
        std::string child = findChild(path, key);
        if (child.empty()) {
            if (!create) return NResultFileNotFound;
            std::string made = path + "/" + key;
            if (::mkdir(made.c_str(), mode) != 0 && errno != EEXIST) return nposixResultForErrno(errno);
            child = findChild(path, key);  // another writer may have made it in another case
            if (child.empty()) return NResultFileIOError;
        }
        path += "/" + child;
    }
    *folder = path;
    return NResultOK;
}

NResult NFileManagerRegistry::readValues(const std::string& folder, NRef<NObject>* values) {
    std::string file = folder + "/" + kValuesFile;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno != ENOENT) return nposixResultForErrno(errno);
        *values = NRef<NObject>(NDictionary::dictionary());
        return NResultOK;
    }
    NRef<NString> path = nposixString(file);
    NRef<NObject> read = path ? NPropertyList::propertyListWithContentsOfFile(path.get()) : nullptr;
    if (!read || !ncast<NDictionary>(read.get())) {
        nlog(kNFileManagerRegistryTag, this, kNLogLevelWarn, "values file [%N] cannot be read.", path.get());
        return NResultFileIOError;
    }
    *values = read;
    return NResultOK;
}

bool NFileManagerRegistry::fileExistsAtPath(NString* path) {
    Parsed parsed;
    std::string folder;
    if (parse(path, false, &parsed, false)) {
        if (parsed.keys.empty()) return true;  // a root
        if (keyFolder(parsed, false, &folder) == NResultOK) return true;
    }
    Parsed valuePath;
    if (!parse(path, true, &valuePath)) return false;
    if (isRunKey(valuePath.root, valuePath.keys)) {
        const std::string fileName = autostartFileName(valuePath.value.get());
        const std::string autostart = autostartFolder();
        return !fileName.empty() && !autostart.empty() && !findAutostartFile(autostart, fileName).empty();
    }
    if (keyFolder(valuePath, false, &folder) != NResultOK) return false;
    NRef<NObject> values;
    if (readValues(folder, &values) != NResultOK) return false;
    return findValueName(ncast<NDictionary>(values.get()), valuePath.value.get()) != nullptr;
}

NResult NFileManagerRegistry::createDirectoryAtPath(NString* path, bool intermediates) {
    Parsed parsed;
    if (!parse(path, false, &parsed)) return NResultInvalidArguments;
    std::string folder;
    if (!intermediates && parsed.keys.size() > 1) {
        Parsed parent = parsed;
        parent.keys.pop_back();
        NResult result = keyFolder(parent, false, &folder);
        if (result != NResultOK) return result;
    }
    return keyFolder(parsed, true, &folder);
}

NRef<NObject> NFileManagerRegistry::contentsAtPath(NString* path) {
    Parsed parsed;
    std::string folder;
    if (!parse(path, true, &parsed)) return nullptr;
    if (isRunKey(parsed.root, parsed.keys)) {
        const std::string fileName = autostartFileName(parsed.value.get());
        const std::string autostart = autostartFolder();
        if (fileName.empty() || autostart.empty()) return nullptr;
        const std::string found = findAutostartFile(autostart, fileName);
        return found.empty() ? nullptr : autostartValue(autostart + "/" + found);
    }
    if (keyFolder(parsed, false, &folder) != NResultOK) return nullptr;
    NRef<NObject> values;
    if (readValues(folder, &values) != NResultOK) return nullptr;
    NDictionary* dictionary = ncast<NDictionary>(values.get());
    NRef<NString> name = findValueName(dictionary, parsed.value.get());
    if (!name) return nullptr;
    NRef<NObject> entry = dictionary->objectForKey(name.get());
    return decodeEntry(entry.get());
}

NResult NFileManagerRegistry::updateValues(const Parsed& parsed, MObject* value, bool remove) {
    std::string folder;
    NResult result = keyFolder(parsed, !remove, &folder);
    if (result != NResultOK) return result;
    FolderLock lock(folder);
    if (!lock.held()) return nposixResultForErrno(errno);
    NRef<NObject> read;
    result = readValues(folder, &read);
    if (result != NResultOK) return result;  // never overwrite what cannot be read
    NRef<NMutableDictionary> values = ncast<NDictionary>(read.get())->mutableDictionaryCopy();
    NRef<NString> existing = findValueName(values.get(), parsed.value.get());
    if (remove) {
        if (!existing) return NResultFileNotFound;
        values->removeObjectForKey(existing.get());
    } else {
        NRef<NDictionary> entry = encodeValue(value);
        if (!entry) return NResultInvalidArguments;
        values->setObjectForKey(entry.get(), existing ? existing.get() : parsed.value.get());
    }
    std::string file = folder + "/" + kValuesFile;
    if (values->count() == 0) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) return nposixResultForErrno(errno);
        return NResultOK;
    }
    NRef<NData> data = NPropertyList::XMLDataWithPropertyList(values.get());
    if (!data) return NResultInvalidArguments;
    uint32_t mode = parsed.root == kMachineRoot ? 0644 : 0600;
    return nposixWriteFileAtomically(file, data->bytes(), data->length(), mode);
}

NResult NFileManagerRegistry::setObjectAtPath(MObject* value, NString* path) {
    Parsed parsed;
    if (!parse(path, true, &parsed)) return NResultInvalidArguments;
    NResult result = isRunKey(parsed.root, parsed.keys) ? writeAutostartEntry(parsed.value.get(), value)
                                                        : updateValues(parsed, value, false);
    if (result != NResultOK)
        nlog(kNFileManagerRegistryTag, this, kNLogLevelInfo, "failed to set [%N] with error [%d].", path,
             result.code());
    return result;
}

NResult NFileManagerRegistry::removeItemAtPath(NString* path) {
    Parsed valuePath;
    std::string folder;
    if (parse(path, true, &valuePath, false) && isRunKey(valuePath.root, valuePath.keys)) {
        const std::string fileName = autostartFileName(valuePath.value.get());
        const std::string autostart = autostartFolder();
        const std::string found =
            fileName.empty() || autostart.empty() ? std::string() : findAutostartFile(autostart, fileName);
        if (found.empty()) return NResultFileNotFound;
        if (::unlink((autostart + "/" + found).c_str()) != 0) {
            NResult result = nposixResultForErrno(errno);
            nlog(kNFileManagerRegistryTag, this, kNLogLevelInfo, "failed to remove [%N] with error [%d].",
                 path, result.code());
            return result;
        }
        return NResultOK;
    }
    if (parse(path, true, &valuePath, false) && keyFolder(valuePath, false, &folder) == NResultOK) {
        NRef<NObject> values;
        if (readValues(folder, &values) == NResultOK &&
            findValueName(ncast<NDictionary>(values.get()), valuePath.value.get()))
            return updateValues(valuePath, nullptr, true);
    }
    Parsed keyPath;
    if (!parse(path, false, &keyPath)) return NResultInvalidArguments;
    if (keyPath.keys.empty()) return NResultInvalidArguments;  // a root stays
    NResult result = keyFolder(keyPath, false, &folder);
    if (result != NResultOK) return result;
    return nposixRemoveItem(folder);
}

NResult NFileManagerRegistry::openKeyAtPath(NString* path, bool create, NRef<NFileManagerRegistryKey>* key) {
    if (key) *key = nullptr;
    Parsed parsed;
    if (!parse(path, false, &parsed)) return NResultInvalidArguments;
    std::string folder;
    NResult result = keyFolder(parsed, create, &folder);
    if (result != NResultOK) return result;
    NRef<NString> folderText = nposixString(folder);
    if (!folderText) return NResultFileIOError;
    if (key) *key = nnew<NFileManagerRegistryKey>(path, folderText.get());
    return NResultOK;
}

#undef kTypeKey
#undef kDataKey
