#include "foundation/posix/NSystemDirectoriesPosix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/text/NString.h"

namespace {

constexpr char kNSystemDirectoriesPosixTag[] = "SystemDirs";

// Without trailing separators ("/" stays "/").
std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The variable's value when it is an absolute path, else empty.
std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::string();
    return trimmed(value);
}

std::string homePath() {
    std::string home = absoluteVariable("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return trimmed(found->pw_dir);
    return std::string();
}

// The variable's folder, else the home folder joined with the fallback; empty when neither is known.
std::string baseDirectory(const char* variable, const char* underHome) {
    std::string path = absoluteVariable(variable);
    if (!path.empty()) return path;
    std::string home = homePath();
    if (home.empty()) return std::string();
    return home + "/" + underHome;
}

NRef<NString> stringOf(const std::string& path) {
    if (path.empty()) return nullptr;
    return NString::stringWithUTF8String(path.c_str());
}

// A subfolder name stays inside its base: relative, no "." or ".." component, no zero unit.
bool isContainedName(const std::string& name) {
    if (name.empty()) return true;
    if (name[0] == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Makes the folder and its missing parents. True when it exists as a folder afterwards.
bool makeFolders(const std::string& path, unsigned mode) {
    struct stat info {};
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One value of user-dirs.dirs: XDG_<KEY>_DIR="$HOME/Name" or "/absolute/path". Empty when the file or
// the key is missing or the value has another form.
std::string userDirsValue(const std::string& configHome, const std::string& home, const char* key) {
    if (configHome.empty()) return std::string();
    std::ifstream file(configHome + "/user-dirs.dirs");
    std::string wanted = std::string("XDG_") + key + "_DIR=";
    std::string line, found;
    while (std::getline(file, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, wanted.size(), wanted) != 0) continue;
        std::string value = line.substr(start + wanted.size());
        if (value.size() < 2 || value.front() != '"') continue;
        size_t close = std::string::npos;
        std::string text;
        for (size_t i = 1; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) {
                text.push_back(value[++i]);
            } else if (value[i] == '"') {
                close = i;
                break;
            } else {
                text.push_back(value[i]);
            }
        }
        if (close == std::string::npos) continue;
        if (text.compare(0, 5, "$HOME") == 0 && (text.size() == 5 || text[5] == '/')) {
            if (home.empty()) continue;
            found = trimmed(home + text.substr(5));
        } else if (!text.empty() && text[0] == '/') {
            found = trimmed(text);
        }
        // A later line of the same key wins, as when the file is read by a shell.
    }
    return found;
}

}  // namespace

void* NSystemDirectoriesPosix::cast(const char* token) {
    N_CAST_AS(NSystemDirectoriesPosix)
    return NSystemDirectories::cast(token);
}

NRef<NString> NSystemDirectoriesPosix::executablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return nullptr;
        if (static_cast<size_t>(n) < buffer.size()) return stringOf(std::string(buffer.data(), n));
        if (buffer.size() >= 65536) return nullptr;
        buffer.resize(buffer.size() * 2);
    }
}

NRef<NString> NSystemDirectoriesPosix::subfolder(const std::string& base, NString* name, bool create,
                                                 unsigned mode, const char* failureFormat) {
    if (base.empty()) return nullptr;
    std::string sub;
    if (name && name->length() > 0) {
        for (uint64_t i = 0; i < name->length(); ++i)
            if (name->characterAtIndex(i) == 0) return nullptr;  // would cut the path short
        const char* text = name->UTF8String();
        if (!text) return nullptr;
        sub = text;
        if (!isContainedName(sub)) return nullptr;
        sub = trimmed(sub);
    }
    std::string path = sub.empty() ? base : (base == "/" ? "/" + sub : base + "/" + sub);
    if (create && !makeFolders(path, mode)) {
        nlog(kNSystemDirectoriesPosixTag, this, kNLogLevelWarn, failureFormat, name);
        return nullptr;
    }
    return stringOf(path);
}

NRef<NString> NSystemDirectoriesPosix::appDataFolder(NString* name, bool create) {
    std::string base = baseDirectory("XDG_CONFIG_HOME", ".config");
    if (base.empty()) base = baseDirectory("XDG_DATA_HOME", ".local/share");
    return subfolder(base, name, create, 0700, "failed to create [%N] subdir in app data, FAILING.");
}

NRef<NString> NSystemDirectoriesPosix::localAppDataFolder(NString* name, bool create) {
    return subfolder(baseDirectory("XDG_DATA_HOME", ".local/share"), name, create, 0700,
                     "failed to create [%N] subdir in app data, FAILING.");
}

NRef<NString> NSystemDirectoriesPosix::commonAppDataFolder(NString* name, bool create) {
    std::string base = absoluteVariable(kNCommonAppDataVariable);
    return subfolder(base.empty() ? "/var/lib" : base, name, create, 0755,
                     "failed to create [%N] subdir in common app data, FAILING.");
}

NRef<NString> NSystemDirectoriesPosix::programDataFolder(NString* name, bool create) {
    std::string base = absoluteVariable(kNCommonAppDataVariable);
    return subfolder(base.empty() ? "/var/lib" : base, name, create, 0755,
                     "failed to create [%N] subdir in program data, FAILING.");
}

NRef<NString> NSystemDirectoriesPosix::temporaryDirectory() {
    std::string path = absoluteVariable("TMPDIR");
    return stringOf(path.empty() ? "/tmp" : path);
}

NRef<NString> NSystemDirectoriesPosix::profileDirectory() {
    return stringOf(homePath());
}

NRef<NString> NSystemDirectoriesPosix::homeDirectory() {
    return profileDirectory();
}

NRef<NString> NSystemDirectoriesPosix::windowsDirectory() {
    return nullptr;
}

NRef<NString> NSystemDirectoriesPosix::userDirectory(const char* key, const char* fallbackName) {
    std::string home = homePath();
    std::string path = userDirsValue(baseDirectory("XDG_CONFIG_HOME", ".config"), home, key);
    if (path.empty() && !home.empty()) path = home + "/" + fallbackName;
    return stringOf(path);
}

NRef<NString> NSystemDirectoriesPosix::desktopDirectory() {
    return userDirectory("DESKTOP", "Desktop");
}

NRef<NString> NSystemDirectoriesPosix::documentsDirectory() {
    return userDirectory("DOCUMENTS", "Documents");
}

NRef<NString> NSystemDirectoriesPosix::downloadsDirectory() {
    return userDirectory("DOWNLOAD", "Downloads");
}

NRef<NString> NSystemDirectoriesPosix::musicDirectory() {
    return userDirectory("MUSIC", "Music");
}

NRef<NString> NSystemDirectoriesPosix::picturesDirectory() {
    return userDirectory("PICTURES", "Pictures");
}

NRef<NString> NSystemDirectoriesPosix::videosDirectory() {
    return userDirectory("VIDEOS", "Videos");
}

NRef<NString> NSystemDirectoriesPosix::cachesDirectory() {
    return stringOf(baseDirectory("XDG_CACHE_HOME", ".cache"));
}

NRef<NString> NSystemDirectoriesPosix::runtimeDirectory() {
    return stringOf(absoluteVariable("XDG_RUNTIME_DIR"));
}
