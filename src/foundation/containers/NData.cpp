#include "foundation/containers/NData.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/containers/NReplaceFile.h"
#include "foundation/core/NDebug.h"
#include "foundation/text/NString.h"

namespace {

int hexDigitValue(uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Decodes count characters (an even number) read through `at` into a new owning data.
template <class CharAt>
NRef<NData> dataFromHex(uint64_t count, CharAt at) {
    if (count % 2 != 0) return nullptr;
    uint64_t n = count / 2;
    if (n == 0) return NData::dataWithBytes(nullptr, 0);
    uint8_t* bytes = static_cast<uint8_t*>(nmalloc(n));
    for (uint64_t i = 0; i < n; ++i) {
        int high = hexDigitValue(at(2 * i)), low = hexDigitValue(at(2 * i + 1));
        if (high < 0 || low < 0) {
            nfree(bytes);
            return nullptr;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return NData::dataWithOwnedBytes(bytes, n);
}

bool pointsInto(const void* p, const uint8_t* block, uint64_t size) {
    auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(block);
    return block && a >= b && a < b + size;
}

// The file-system name of a path; null when the path cannot name a file: empty, not expressible in
// UTF-8, or holding a zero unit (which would cut the name short and so name another file).
const char* fileSystemName(NString* path) {
    if (!path || path->length() == 0) return nullptr;
    const char16_t* units = path->characters();
    for (uint64_t i = 0; i < path->length(); ++i)
        if (units[i] == 0) return nullptr;
    return path->UTF8String();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Creation

NRef<NData> NData::dataWithBytes(const void* bytes, uint64_t length) {
    if (!bytes || length == 0) return nnew<NConstData>(nullptr, 0, true);
    void* copy = nmalloc(length);
    std::memcpy(copy, bytes, length);
    return nnew<NConstData>(copy, length, false);
}

NRef<NData> NData::dataWithBytesNoCopy(const void* bytes, uint64_t length, bool freeWhenDone) {
    return nnew<NConstData>(bytes, length, !freeWhenDone);
}

NRef<NData> NData::dataWithOwnedBytes(void* bytes, uint64_t length) {
    return dataWithBytesNoCopy(bytes, length, true);
}

NRef<NData> NData::dataWithContentsOfFile(NString* path) {
    const char* name = fileSystemName(path);
    if (!name) return nullptr;
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;

    // Read steps of 2048 bytes; for a regular file the first step takes what its size promises, so
    // it is read in one step plus the one that finds the end.
    uint64_t expected = 0;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        expected = static_cast<uint64_t>(info.st_size);
    NRef<NMutableData> data = NMutableData::data();
    for (;;) {
        uint64_t length = data->length();
        uint64_t step = 2048;
        if (expected > length && expected - length + 1 > step) step = expected - length + 1;
        if (step > (1u << 30)) step = 1u << 30;
        data->resize(length + step);
        ssize_t got = ::read(fd, data->mutableBytes() + length, static_cast<size_t>(step));
        if (got < 0) {
            data->resize(length);
            if (errno == EINTR) continue;
            ::close(fd);
            return nullptr;
        }
        data->resize(length + static_cast<uint64_t>(got));
        if (got == 0) break;
    }
    ::close(fd);
    return data;
}

NRef<NData> NData::dataWithHexString(NString* text) {
    if (!text) return nullptr;
    const char16_t* units = text->characters();
    return dataFromHex(text->length(), [units](uint64_t i) { return static_cast<uint32_t>(units[i]); });
}

NRef<NData> NData::dataWithHexCString(const char* text) {
    if (!text) return nullptr;
    return dataFromHex(std::strlen(text),
                       [text](uint64_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(text[i])); });
}

// ---------------------------------------------------------------------------------------------------
// Shared object operations

void* NData::cast(const char* token) {
    N_CAST_AS(NData)
    return NObject::cast(token);
}

bool NData::isEqual(MObject* other) {
    NData* o = ncast<NData>(other);
    if (!o) return false;
    uint64_t n = length();
    if (n != o->length()) return false;
    if (n == 0) return true;
    return std::memcmp(bytes(), o->bytes(), n) == 0;
}

uint64_t NData::hash() {
    uint64_t n = length();
    if (n == 0) return 0;
    const uint8_t* p = bytes();
    uint64_t words = n / 8 < 16 ? n / 8 : 16;
    uint64_t h = 0;
    for (uint64_t i = 0; i < words; ++i) {
        uint64_t w;
        std::memcpy(&w, p + 8 * i, 8);  // the machine's own (little-endian) order
        h ^= w;
    }
    return h ^ n;
}

NRef<NString> NData::description() {
    NRef<NMutableString> out = NMutableString::string();
    out->appendUTF8String("<data: ");
    uint64_t n = length();
    if (n >= 64) {
        char text[96];
        std::snprintf(text, sizeof text, "huge amount (%llu) of uninteresting bytes",
                      static_cast<unsigned long long>(n));
        out->appendUTF8String(text);
    } else if (n > 0) {
        static const char kDigits[] = "0123456789ABCDEF";
        char text[2 * 64 + 1];
        const uint8_t* p = bytes();
        for (uint64_t i = 0; i < n; ++i) {
            text[2 * i] = kDigits[p[i] >> 4];
            text[2 * i + 1] = kDigits[p[i] & 15];
        }
        text[2 * n] = 0;
        out->appendUTF8String(text);
    }
    out->appendUTF8String(">");
    return out;
}

NRef<NObject> NData::copy() {
    return dataWithBytes(bytes(), length());
}

NRef<NObject> NData::mutableCopy() {
    return NMutableData::dataWithBytes(bytes(), length());
}

void NData::getBytes(void* destination, uint64_t count) {
    if (!destination) return;
    uint64_t n = length();
    if (count > n) count = n;
    if (count > 0) std::memcpy(destination, bytes(), count);
}

NRef<NData> NData::subdataWithRange(NRange range) {
    range = NClampRange(range, length());
    if (range.length == 0) return dataWithBytes(nullptr, 0);
    return dataWithBytes(bytes() + range.location, range.length);
}

// ---------------------------------------------------------------------------------------------------
// Other operations

NRef<NMutableString> NData::hexString() {
    NRef<NMutableString> out = NMutableString::string();
    static const char kDigits[] = "0123456789abcdef";
    const uint8_t* p = bytes();
    uint64_t n = length();
    char chunk[513];
    uint64_t used = 0;
    for (uint64_t i = 0; i < n; ++i) {
        chunk[used++] = kDigits[p[i] >> 4];
        chunk[used++] = kDigits[p[i] & 15];
        if (used == 512) {
            out->appendUTF8Bytes(chunk, used);
            used = 0;
        }
    }
    if (used > 0) out->appendUTF8Bytes(chunk, used);
    return out;
}

NRange NData::rangeOfBytes(const void* pattern, uint64_t patternLength, uint32_t options) {
    return rangeOfBytesInRange(pattern, patternLength, options, NRange{0, length()});
}

NRange NData::rangeOfBytesInRange(const void* pattern, uint64_t patternLength, uint32_t options,
                                  NRange range) {
    const NRange notFound{NNotFound, 0};
    uint64_t n = length();
    if (range.location > n || range.length > n - range.location) return notFound;
    if (patternLength > n - range.location || patternLength > range.length) return notFound;
    if (patternLength == 0) return NRange{range.location, 0};
    if (!pattern) return notFound;
    const uint8_t* base = bytes();
    if (options & NDataSearchAnchored) {
        if (std::memcmp(base + range.location, pattern, patternLength) == 0)
            return NRange{range.location, patternLength};
        uint64_t atEnd = range.location + range.length - patternLength;
        if (std::memcmp(base + atEnd, pattern, patternLength) == 0) return NRange{atEnd, patternLength};
        return notFound;
    }
    const void* hit = memmem(base + range.location, range.length, pattern, patternLength);
    if (!hit) return notFound;
    return NRange{static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - base), patternLength};
}

NRange NData::rangeOfData(NData* pattern, uint32_t options, NRange range) {
    if (!pattern) return NRange{NNotFound, 0};
    return rangeOfBytesInRange(pattern->bytes(), pattern->length(), options, range);
}

std::string NData::stdString() {
    uint64_t n = length();
    if (n == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes()), n);
}

NResult NData::writeToFile(NString* path, uint32_t permissions) {
    const char* name = fileSystemName(path);
    if (!name) return NResultFail;
    return nposixReplaceFile(name, bytes(), length(), permissions) == 0 ? NResultOK : NResultFail;
}

// ---------------------------------------------------------------------------------------------------
// NConstData

NConstData::NConstData(const void* bytes, uint64_t length, bool borrowed)
    : borrowed_(borrowed), bytes_(static_cast<const uint8_t*>(bytes)), length_(bytes ? length : 0) {
    if (length_ == 0) {
        // An empty data keeps nothing; a block whose ownership was handed over still goes.
        if (!borrowed_ && bytes_) nfree(const_cast<uint8_t*>(bytes_));
        bytes_ = nullptr;
    }
}

NConstData::~NConstData() {
    if (!borrowed_ && bytes_) nfree(const_cast<uint8_t*>(bytes_));
}

void* NConstData::cast(const char* token) {
    N_CAST_AS(NConstData)
    return NData::cast(token);
}

// ---------------------------------------------------------------------------------------------------
// NMutableData

NMutableData::NMutableData() {
    vector_.flags = kNVectorGrowable;
}

NMutableData::NMutableData(bool reserveOnly, uint64_t size) {
    vector_.flags = kNVectorGrowable;
    if (reserveOnly) {
        if (size > 0) {
            vector_.items = static_cast<uint8_t*>(nmalloc(size));
            vector_.capacity = size;
        }
    } else if (size > 0) {
        vector_.resize(size);
        std::memset(vector_.items, 0, size);
    }
}

NMutableData::~NMutableData() {
    vector_.freeItems();
}

NRef<NMutableData> NMutableData::data() {
    return nnew<NMutableData>();
}

NRef<NMutableData> NMutableData::dataWithCapacity(uint64_t capacity) {
    return nnew<NMutableData>(true, capacity);
}

NRef<NMutableData> NMutableData::dataWithLength(uint64_t length) {
    return nnew<NMutableData>(false, length);
}

NRef<NMutableData> NMutableData::dataWithBytes(const void* bytes, uint64_t length) {
    NRef<NMutableData> data = nnew<NMutableData>();
    data->appendBytes(bytes, length);
    return data;
}

void* NMutableData::cast(const char* token) {
    N_CAST_AS(NMutableData)
    return NData::cast(token);
}

void NMutableData::reserveCapacity(uint64_t capacity) {
    vector_.flags |= kNVectorKeepCapacity;
    if (capacity <= vector_.capacity) return;
    vector_.items =
        static_cast<uint8_t*>(vector_.items ? nrealloc(vector_.items, capacity) : nmalloc(capacity));
    vector_.capacity = capacity;
}

void NMutableData::appendBytes(const void* bytes, uint64_t length) {
    replaceBytesInRange(NRange{vector_.count, 0}, bytes, length);
}

void NMutableData::appendData(NData* other) {
    if (other) appendBytes(other->bytes(), other->length());
}

void NMutableData::setData(NData* other) {
    if (other == this) return;
    if (!other) {
        vector_.resize(0);
        return;
    }
    uint64_t n = other->length();
    vector_.resize(n);
    if (n > 0) std::memcpy(vector_.items, other->bytes(), n);
}

void NMutableData::replaceBytesInRange(NRange range, const void* bytes, uint64_t length) {
    if (!bytes) length = 0;
    range = NClampRange(range, vector_.count);
    if (range.length == 0 && length == 0) return;
    if (length > 0 && pointsInto(bytes, vector_.items, vector_.capacity)) {
        // The source lies in this data's own block, which the growth may move: copy it out first.
        uint8_t* copy = static_cast<uint8_t*>(nmalloc(length));
        std::memcpy(copy, bytes, length);
        vector_.replaceBytes(range, copy, length);
        nfree(copy);
        return;
    }
    vector_.replaceBytes(range, static_cast<const uint8_t*>(bytes), length);
}

void NMutableData::removeBytesInRange(NRange range) {
    replaceBytesInRange(range, nullptr, 0);
}

void ndebugDumpData(NData* data) {
    if (!data) return;
    uint64_t length = data->length();
    ndebugHexDump(data->bytes(), length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length));
}
