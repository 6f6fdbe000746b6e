#include "foundation/io/NByteReader.h"

#include <cstring>

uint32_t nvarintEncode(int64_t value, uint8_t* out) {
    uint64_t raw = nzigzagEncode(value);
    uint32_t n = 0;
    while (raw >= 0x80) {
        out[n++] = static_cast<uint8_t>(raw | 0x80);
        raw >>= 7;
    }
    out[n++] = static_cast<uint8_t>(raw);
    return n;
}

NResult NByteReader::readVarint(int64_t* value) {
    uint64_t raw = 0;
    uint64_t at = position;
    for (uint32_t i = 0; i < kNVarintMaxLength; ++i) {
        if (!bytes || at >= length) return NResultInsufficientData;
        uint8_t byte = bytes[at++];
        // The tenth byte carries the 64th bit only.
        if (i == kNVarintMaxLength - 1 && byte > 1) return NResultOverflow;
        raw |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            position = at;
            if (value) *value = nzigzagDecode(raw);
            return NResultOK;
        }
    }
    return NResultOverflow;
}

NResult NByteReader::readUInt32(uint32_t* value) {
    int64_t v = 0;
    NResult result = readVarint(&v);
    if (result != NResultOK) return result;
    if (v < 0 || v > 0xFFFFFFFFll) return NResultOverflow;
    if (value) *value = static_cast<uint32_t>(v);
    return NResultOK;
}

NResult NByteReader::readUInt64(uint64_t* value) {
    int64_t v = 0;
    NResult result = readVarint(&v);
    if (result != NResultOK) return result;
    if (v < 0) return NResultOverflow;
    if (value) *value = static_cast<uint64_t>(v);
    return NResultOK;
}

NResult NByteReader::readBytes(void* out, uint64_t count) {
    if (count == 0) return NResultOK;
    if (!bytes || count > remaining()) return NResultInsufficientData;
    if (out) std::memcpy(out, bytes + position, count);
    position += count;
    return NResultOK;
}
