#include "platform/version/VersionInfo.h"

#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>

namespace nplatform {

namespace {

// Block layout (host byte order): "QVR1", the block's size in bytes (32-bit), the string count
// (32-bit), then per string: the path's units and the value's units (32-bit each, terminators
// counted), the path's UTF-16 units, the value's UTF-16 units. Every item is a multiple of two
// bytes, so the texts keep the alignment of UTF-16 units.
constexpr char kMagic[4] = {'Q', 'V', 'R', '1'};
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kEntryHeaderSize = 8;

thread_local uint32_t tLastError = 0;

std::mutex gOverrideMutex;
std::unique_ptr<VersionResourceOverride> gOverride;

struct Strings {
    bool hasResource = true;
    bool failReading = false;
    std::vector<std::pair<std::u16string, std::u16string>> entries;  // (path, value)
};

std::u16string pathOf(const std::u16string& translation, const std::u16string& key) {
    return u"\\StringFileInfo\\" + translation + u"\\" + key;
}

Strings currentStrings() {
    Strings strings;
    std::lock_guard<std::mutex> guard(gOverrideMutex);
    if (gOverride) {
        strings.hasResource = gOverride->hasResource;
        strings.failReading = gOverride->failReading;
        for (const VersionResourceOverride::Entry& e : gOverride->entries)
            strings.entries.emplace_back(pathOf(e.translation, e.key), e.value);
        return strings;
    }
    for (uint32_t i = 0; i < kProgramVersionStringCount; ++i) {
        const VersionResourceString& s = kProgramVersionStrings[i];
        strings.entries.emplace_back(pathOf(s.translation, s.key), s.value);
    }
    return strings;
}

std::vector<uint8_t> buildBlock(const Strings& strings) {
    std::vector<uint8_t> block(kHeaderSize);
    auto put32 = [&block](uint32_t value) {
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        block.insert(block.end(), bytes, bytes + 4);
    };
    auto putUnits = [&block](const std::u16string& text) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
        block.insert(block.end(), bytes, bytes + (text.size() + 1) * sizeof(char16_t));
    };
    for (const auto& [path, value] : strings.entries) {
        put32(static_cast<uint32_t>(path.size() + 1));
        put32(static_cast<uint32_t>(value.size() + 1));
        putUnits(path);
        putUnits(value);
    }
    uint32_t size = static_cast<uint32_t>(block.size());
    uint32_t count = static_cast<uint32_t>(strings.entries.size());
    std::memcpy(block.data(), kMagic, 4);
    std::memcpy(block.data() + 4, &size, 4);
    std::memcpy(block.data() + 8, &count, 4);
    return block;
}

// The resource of the named file: only the running program has one.
bool findResource(const char16_t* fileName, Strings* strings) {
    if (!fileName || !*fileName || std::u16string(fileName) != programFileName()) {
        tLastError = ENOENT;
        return false;
    }
    *strings = currentStrings();
    if (!strings->hasResource) {
        tLastError = ENODATA;
        return false;
    }
    return true;
}

// A file name's bytes in the character set of the user's locale (LC_CTYPE from the environment), as
// UTF-16; a byte that starts no character becomes U+FFFD.
std::u16string decodeFileName(const char* bytes, size_t count) {
    locale_t userLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    locale_t previous = userLocale ? uselocale(userLocale) : static_cast<locale_t>(0);
    std::u16string text;
    std::mbstate_t state{};
    size_t i = 0;
    while (i < count) {
        wchar_t c = 0;
        size_t used = std::mbrtowc(&c, bytes + i, count - i, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
            text.push_back(u'\uFFFD');
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        if (used == 0) used = 1;  // a zero byte
        uint32_t codePoint = static_cast<uint32_t>(c);
        if (codePoint >= 0x10000 && codePoint <= 0x10FFFF) {
            codePoint -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            text.push_back(codePoint <= 0xFFFF ? static_cast<char16_t>(codePoint) : u'\uFFFD');
        }
        i += used;
    }
    if (userLocale) {
        uselocale(previous);
        freelocale(userLocale);
    }
    return text;
}

uint32_t read32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

}  // namespace

std::u16string programFileName() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer)) return std::u16string();
    std::u16string path = decodeFileName(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

uint32_t getFileVersionInfoSize(const char16_t* fileName, uint32_t* handle) {
    if (handle) *handle = 0;
    Strings strings;
    if (!findResource(fileName, &strings)) return 0;
    return static_cast<uint32_t>(buildBlock(strings).size());
}

bool getFileVersionInfo(const char16_t* fileName, uint32_t handle, uint32_t length, void* data) {
    Strings strings;
    if (!findResource(fileName, &strings)) return false;
    if (strings.failReading) {
        tLastError = EIO;
        return false;
    }
    std::vector<uint8_t> block = buildBlock(strings);
    if (!data || length < block.size()) {
        tLastError = ERANGE;
        return false;
    }
    std::memcpy(data, block.data(), block.size());
    return true;
}

bool verQueryValue(const void* block, const char16_t* subBlock, const void** buffer, uint32_t* length) {
    tLastError = EINVAL;
    if (!block || !subBlock || !buffer || !length) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    if (std::memcmp(bytes, kMagic, 4) != 0) return false;
    uint32_t size = read32(bytes + 4);
    uint32_t count = read32(bytes + 8);
    std::u16string wanted(subBlock);
    uint64_t offset = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (offset + kEntryHeaderSize > size) return false;
        uint64_t pathUnits = read32(bytes + offset);
        uint64_t valueUnits = read32(bytes + offset + 4);
        uint64_t path = offset + kEntryHeaderSize;
        uint64_t value = path + pathUnits * sizeof(char16_t);
        uint64_t end = value + valueUnits * sizeof(char16_t);
        if (pathUnits == 0 || valueUnits == 0 || end > size) return false;
        if (pathUnits - 1 == wanted.size() &&
            std::memcmp(bytes + path, wanted.data(), wanted.size() * sizeof(char16_t)) == 0) {
            *buffer = bytes + value;
            *length = static_cast<uint32_t>(valueUnits);
            return true;
        }
        offset = end;
    }
    tLastError = ENOENT;
    return false;
}

uint32_t versionLastError() {
    return tLastError;
}

void setVersionResourceOverride(const VersionResourceOverride* resource) {
    std::lock_guard<std::mutex> guard(gOverrideMutex);
    gOverride.reset(resource ? new VersionResourceOverride(*resource) : nullptr);
}

}  // namespace nplatform
