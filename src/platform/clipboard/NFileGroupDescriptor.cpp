#include "platform/clipboard/NFileGroupDescriptor.h"

#include <cmath>

namespace {

void putLE32(std::string* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(char((value >> (8 * i)) & 0xFF));
}

void putLE64(std::string* out, uint64_t value) {
    putLE32(out, uint32_t(value));
    putLE32(out, uint32_t(value >> 32));
}

uint32_t getLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t getLE64(const uint8_t* p) {
    return uint64_t(getLE32(p)) | uint64_t(getLE32(p + 4)) << 32;
}

}  // namespace

uint64_t nfileTimeFromReferenceSeconds(double seconds) {
    double intervals = std::trunc(seconds * 10000000.0);
    double time = double(kNFileTimeAt2001) + intervals;
    if (!(time > 0)) return 0;  // before 1601, or not a number
    if (time >= 18446744073709551615.0) return UINT64_MAX;
    return uint64_t(kNFileTimeAt2001 + int64_t(intervals));
}

bool nfileDescriptorAppend(std::string* list, const NFileDescriptor& descriptor) {
    if (descriptor.name.size() > kNFileDescriptorMaxNameLength) return false;
    size_t start = list->size();
    putLE32(list, descriptor.flags);
    list->append(16 + 8 + 8, '\0');  // class id, size, point
    putLE32(list, descriptor.attributes);
    putLE64(list, descriptor.creationTime);
    putLE64(list, 0);  // last access time
    putLE64(list, descriptor.writeTime);
    putLE32(list, uint32_t(descriptor.size >> 32));
    putLE32(list, uint32_t(descriptor.size));
    for (char16_t unit : descriptor.name) {
        list->push_back(char(unit & 0xFF));
        list->push_back(char(unit >> 8));
    }
    list->append(start + kNFileDescriptorLength - list->size(), '\0');
    return true;
}

bool nfileGroupDescriptorBytes(const std::vector<NFileDescriptor>& descriptors, std::string* bytes) {
    bytes->clear();
    bytes->reserve(4 + descriptors.size() * kNFileDescriptorLength);
    putLE32(bytes, uint32_t(descriptors.size()));
    for (const NFileDescriptor& descriptor : descriptors)
        if (!nfileDescriptorAppend(bytes, descriptor)) return false;
    return true;
}

bool nfileGroupDescriptorParse(const uint8_t* bytes, uint64_t length, uint32_t maxCount,
                               std::vector<NFileDescriptor>* descriptors) {
    descriptors->clear();
    if (!bytes || length < 4) return false;
    uint32_t count = getLE32(bytes);
    if (count > maxCount || length != 4 + uint64_t(count) * kNFileDescriptorLength) return false;
    descriptors->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes + 4 + uint64_t(i) * kNFileDescriptorLength;
        NFileDescriptor descriptor;
        descriptor.flags = getLE32(p);
        descriptor.attributes = getLE32(p + 36);
        descriptor.creationTime = getLE64(p + 40);
        descriptor.writeTime = getLE64(p + 56);
        descriptor.size = uint64_t(getLE32(p + 64)) << 32 | getLE32(p + 68);
        const uint8_t* name = p + kNFileDescriptorNameOffset;
        bool terminated = false;
        for (uint32_t unit = 0; unit < kNFileDescriptorNameUnits; ++unit) {
            char16_t c = char16_t(name[2 * unit] | name[2 * unit + 1] << 8);
            if (c == 0) {
                terminated = true;
                break;
            }
            descriptor.name.push_back(c);
        }
        if (!terminated) return false;
        descriptors->push_back(std::move(descriptor));
    }
    return true;
}

bool nfileDescriptorNameIsAcceptable(const std::u16string& name) {
    if (name.empty() || name.size() > kNFileDescriptorMaxNameLength) return false;
    size_t start = name[0] == u'/' ? 1 : 0;
    while (true) {
        size_t end = name.find(u'/', start);
        std::u16string part =
            name.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        for (char16_t unit : part)
            if (unit == 0 || unit == u':' || unit == u'\\') return false;
        if (end == std::u16string::npos) return true;
        start = end + 1;
    }
}
