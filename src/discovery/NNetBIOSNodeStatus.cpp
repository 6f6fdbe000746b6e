#include "discovery/NNetBIOSNodeStatus.h"

#include <cstring>

namespace {

constexpr uint64_t kHeaderLength = 12;
constexpr uint64_t kEncodedNameLength = 34;
constexpr uint64_t kNameCountOffset = 56;
constexpr uint64_t kNameEntryLength = 18;
constexpr uint64_t kUnitIdLength = 6;

uint16_t big16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void putBig16(std::vector<uint8_t>* out, uint16_t value) {
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::vector<uint8_t> nnetbiosEncodeName(const std::string& name, uint8_t suffix) {
    uint8_t raw[16];
    if (name == "*") {
        std::memset(raw, 0, sizeof raw);
        raw[0] = '*';
    } else {
        std::memset(raw, ' ', 15);
        std::memcpy(raw, name.data(), name.size() < 15 ? name.size() : 15);
        raw[15] = suffix;
    }
    std::vector<uint8_t> encoded;
    encoded.push_back(0x20);
    for (uint8_t byte : raw) {
        if (byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 'a' + 'A');
        encoded.push_back(static_cast<uint8_t>('A' + (byte >> 4)));
        encoded.push_back(static_cast<uint8_t>('A' + (byte & 0x0F)));
    }
    encoded.push_back(0);
    return encoded;
}

std::vector<uint8_t> nnetbiosNodeStatusRequest(uint16_t transactionId) {
    std::vector<uint8_t> request;
    request.reserve(kNNetBIOSRequestLength);
    putBig16(&request, transactionId);
    putBig16(&request, kNNetBIOSFlagBroadcast);
    putBig16(&request, 1);  // one question
    putBig16(&request, 0);
    putBig16(&request, 0);
    putBig16(&request, 0);
    const std::vector<uint8_t> name = nnetbiosEncodeName("*", 0);
    request.insert(request.end(), name.begin(), name.end());
    putBig16(&request, kNNetBIOSTypeNodeStatus);
    putBig16(&request, kNNetBIOSClassInternet);
    return request;
}

bool nnetbiosReadNodeStatus(const uint8_t* bytes, uint64_t length, NNetBIOSNodeStatus* status) {
    if (!bytes || !status || length < kHeaderLength) return false;
    *status = NNetBIOSNodeStatus();
    status->transactionId = big16(bytes);
    status->flags = big16(bytes + 2);
    const uint16_t answers = big16(bytes + 6);
    if ((status->flags & kNNetBIOSFlagResponse) == 0 || answers == 0) return false;
    // The record: our encoded name (length byte 0x20 and its end), type NBSTAT, the data length.
    if (length <= kNameCountOffset) return true;
    const uint8_t* record = bytes + kHeaderLength;
    if (record[0] != 0x20 || record[kEncodedNameLength - 1] != 0) return true;
    if (big16(bytes + 46) != kNNetBIOSTypeNodeStatus) return true;
    const uint64_t dataLength = big16(bytes + 54);
    if (kNameCountOffset + dataLength > length) return true;  // the answer was cut short
    const uint64_t count = bytes[kNameCountOffset];
    const uint64_t tableEnd = kNameCountOffset + 1 + kNameEntryLength * count;
    if (length <= tableEnd || dataLength < 1 + kNameEntryLength * count) return true;
    status->hasNameTable = true;
    status->names.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + kNameCountOffset + 1 + kNameEntryLength * i;
        NNetBIOSName name;
        std::memcpy(name.name, entry, 15);
        name.suffix = entry[15];
        name.flags = big16(entry + 16);
        status->names.push_back(name);
    }
    if (length > tableEnd + kUnitIdLength && dataLength >= 1 + kNameEntryLength * count + kUnitIdLength) {
        status->hasUnitId = true;
        std::memcpy(status->unitId, bytes + tableEnd, kUnitIdLength);
    }
    return true;
}

bool nnetbiosNameText(const NNetBIOSName& entry, std::string* text) {
    text->clear();
    for (uint8_t byte : entry.name) {
        if (byte == 0) break;
        if (byte >= 0x80) return false;
        if (byte < 0x20 || byte == 0x7F) continue;  // control characters never reach a name
        text->push_back(static_cast<char>(byte));
    }
    return true;
}
