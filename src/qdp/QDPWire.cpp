#include "qdp/QDPWire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/io/NByteReader.h"

namespace {

// A varint that must be a count or an id: negative values and values over the cap are malformed.
NResult readBounded(NByteReader& reader, uint64_t cap, int64_t* value) {
    NResult r = reader.readVarint(value);
    if (r == NResultOverflow) return NResultQDPMalformed;
    if (r != NResultOK) return r;
    if (*value < 0 || uint64_t(*value) > cap) return NResultQDPMalformed;
    return NResultOK;
}

// Channel ids are 32-bit on every side that uses them.
constexpr uint64_t kMaxChannelId = 0xFFFFFFFFu;
constexpr uint64_t kMaxTimestamp = uint64_t(INT64_MAX);
constexpr uint64_t kMaxControlType = 0xFFFF;

}  // namespace

NResult qdpDecodePacketHeader(const uint8_t* bytes, uint64_t length, QDPPacketHeader* header) {
    NByteReader reader{bytes, length, 0};
    if (length == 0) return NResultInsufficientData;
    header->type = bytes[0];
    reader.position = 1;
    NResult r = readBounded(reader, kMaxChannelId, &header->channel);
    if (r != NResultOK) return r;
    header->hasTimestamp = (header->type & kQDPPacketTimestampFlag) != 0;
    header->timestamp = 0;
    if (header->hasTimestamp) {
        r = readBounded(reader, kMaxTimestamp, &header->timestamp);
        if (r != NResultOK) return r;
    }
    int64_t payload = 0;
    r = readBounded(reader, kQDPMaxPacketPayload, &payload);
    if (r != NResultOK) return r;
    header->length = uint64_t(payload);
    header->headerLength = reader.position;
    if (reader.remaining() < header->length) return NResultInsufficientData;
    return NResultOK;
}

void qdpAppendVarint(std::vector<uint8_t>& out, int64_t value) {
    uint8_t buffer[kQDPVarintMaxBytes];
    uint32_t n = nvarintEncode(value, buffer);
    out.insert(out.end(), buffer, buffer + n);
}

void qdpAppendUInt32LE(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

void qdpAppendUInt16LE(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

uint32_t qdpReadUInt32LE(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void qdpAppendPacket(std::vector<uint8_t>& out, uint8_t type, int64_t channel, int64_t timestamp,
                     const void* payload, uint64_t length) {
    out.push_back(type);
    qdpAppendVarint(out, channel);
    if (type & kQDPPacketTimestampFlag) qdpAppendVarint(out, timestamp);
    qdpAppendVarint(out, int64_t(length));
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    if (length) out.insert(out.end(), p, p + length);
}

NResult qdpDecodeFramedMessage(const uint8_t* bytes, uint64_t length, bool varintFraming,
                               QDPFramedMessage* message) {
    if (!varintFraming) {
        constexpr uint64_t kLegacyHeader = 4;
        if (length < kLegacyHeader) return NResultInsufficientData;
        message->type = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8);
        message->bodyLength = uint64_t(bytes[2]) | uint64_t(bytes[3]) << 8;
        message->bodyOffset = kLegacyHeader;
        message->totalLength = kLegacyHeader + message->bodyLength;
        return length < message->totalLength ? NResultInsufficientData : NResultOK;
    }
    NByteReader reader{bytes, length, 0};
    int64_t frame = 0;
    NResult r = readBounded(reader, kQDPMaxPacketPayload, &frame);
    if (r != NResultOK) return r;
    uint64_t start = reader.position;
    if (reader.remaining() < uint64_t(frame)) return NResultInsufficientData;
    // The type varint must lie inside the frame.
    NByteReader inner{bytes + start, uint64_t(frame), 0};
    int64_t type = 0;
    r = readBounded(inner, kMaxControlType, &type);
    if (r != NResultOK) return NResultQDPMalformed;
    message->type = int32_t(type);
    message->bodyOffset = start + inner.position;
    message->bodyLength = uint64_t(frame) - inner.position;
    message->totalLength = start + uint64_t(frame);
    return NResultOK;
}

NResult qdpAppendFramedMessage(std::vector<uint8_t>& out, bool varintFraming, int32_t type, const void* body,
                               uint64_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(body);
    if (type < 0 || uint32_t(type) > kMaxControlType) return NResultOverflow;
    if (!varintFraming) {
        if (length > kQDPLegacyMaxBody) return NResultOverflow;
        qdpAppendUInt16LE(out, uint16_t(type));
        qdpAppendUInt16LE(out, uint16_t(length));
    } else {
        uint8_t typeBytes[kQDPVarintMaxBytes];
        uint32_t typeLength = nvarintEncode(type, typeBytes);
        if (length + typeLength > kQDPMaxPacketPayload) return NResultOverflow;
        qdpAppendVarint(out, int64_t(length + typeLength));
        out.insert(out.end(), typeBytes, typeBytes + typeLength);
    }
    if (length) out.insert(out.end(), p, p + length);
    return NResultOK;
}

uint64_t qdpWholePacketsPrefix(const uint8_t* bytes, uint64_t length, uint64_t limit) {
    uint64_t prefix = 0;
    while (prefix < length) {
        QDPPacketHeader header;
        if (qdpDecodePacketHeader(bytes + prefix, length - prefix, &header) != NResultOK) break;
        uint64_t size = header.headerLength + header.length;
        if (prefix + size > limit) {
            if (prefix == 0) return size;  // too long to share a write: it goes out alone
            break;
        }
        prefix += size;
    }
    return prefix;
}

void qdpFormatVersionText(int32_t major, int32_t minor, int32_t patch, char out[kQDPVersionTextLength]) {
    char text[32];
    std::snprintf(text, sizeof(text), "QDP%03d.%03d.%03d", major, minor, patch);
    std::memset(out, 0, kQDPVersionTextLength);
    std::memcpy(out, text, std::min<size_t>(std::strlen(text), kQDPVersionTextLength - 1));
}

bool qdpParseVersionText(const char* text, uint64_t length, int32_t version[3]) {
    constexpr uint64_t kTextLength = 14;  // "QDP" and "ddd.ddd.ddd"
    constexpr int kDigits = 3;
    if (length < kTextLength || std::memcmp(text, "QDP", 3) != 0) return false;
    const char* p = text + 3;
    for (int group = 0; group < 3; ++group) {
        int32_t value = 0;
        for (int i = 0; i < kDigits; ++i, ++p) {
            if (*p < '0' || *p > '9') return false;
            value = value * 10 + (*p - '0');
        }
        version[group] = value;
        if (group < 2 && *p++ != '.') return false;
    }
    return true;
}
