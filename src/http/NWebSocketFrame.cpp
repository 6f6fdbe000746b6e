#include "http/NWebSocketFrame.h"

#include <cstring>

#include "foundation/containers/NBase64.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NRandom.h"
#include "foundation/text/NString.h"
#include "security/NSHA.h"

namespace {

// The largest length a frame may announce: RFC 6455 keeps the top bit of the 64-bit form 0.
constexpr uint64_t kLengthTopBit = 1ull << 63;
// The bytes of a "Sec-WebSocket-Key" before base64.
constexpr uint64_t kKeyBytes = 16;
// A close payload's code.
constexpr uint64_t kCloseCodeLength = 2;

uint64_t readBigEndian(const uint8_t* bytes, uint64_t count) {
    uint64_t value = 0;
    for (uint64_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// True when byte i of UTF-8 text starts a character (is not a continuation byte).
bool startsCharacter(uint8_t byte) {
    return (byte & 0xC0) != 0x80;
}

}  // namespace

uint64_t NWebSocketFrame::headerLengthForBytes(uint8_t, uint8_t byte1) {
    const uint8_t code = byte1 & kNWebSocketLengthBits;
    uint64_t size = kNWebSocketMinHeaderLength;
    if (code == kNWebSocketLength16) size += 2;
    if (code == kNWebSocketLength64) size += 8;
    if (byte1 & kNWebSocketMaskBit) size += kNWebSocketMaskKeyLength;
    return size;
}

NResult NWebSocketFrame::parseHeader(const uint8_t* bytes, uint64_t length, NWebSocketFrameHeader* header,
                                     uint64_t* needed) {
    uint64_t size = kNWebSocketMinHeaderLength;
    if (length >= kNWebSocketMinHeaderLength) size = headerLengthForBytes(bytes[0], bytes[1]);
    if (needed) *needed = size;
    if (length < size) return NResultEmpty;
    NWebSocketFrameHeader h;
    h.fin = (bytes[0] & kNWebSocketFinBit) != 0;
    h.reserved = bytes[0] & kNWebSocketReservedBits;
    h.opcode = bytes[0] & kNWebSocketOpcodeBits;
    h.masked = (bytes[1] & kNWebSocketMaskBit) != 0;
    const uint8_t code = bytes[1] & kNWebSocketLengthBits;
    uint64_t at = kNWebSocketMinHeaderLength;
    if (code == kNWebSocketLength16) {
        h.payloadLength = readBigEndian(bytes + at, 2);
        at += 2;
    } else if (code == kNWebSocketLength64) {
        h.payloadLength = readBigEndian(bytes + at, 8);
        at += 8;
    } else {
        h.payloadLength = code;
    }
    if (h.masked) memcpy(h.maskKey, bytes + at, kNWebSocketMaskKeyLength);
    h.headerLength = size;
    if (h.payloadLength & kLengthTopBit) return NResultWebSocketProtocolError;
    if (h.isControl() && (!h.fin || h.payloadLength > kNWebSocketMaxControlPayload))
        return NResultWebSocketProtocolError;
    if (header) *header = h;
    return NResultOK;
}

uint64_t NWebSocketFrame::writeHeader(uint8_t* out, uint8_t opcode, bool fin, bool masked, uint64_t length,
                                      const uint8_t* maskKey) {
    out[0] = static_cast<uint8_t>((fin ? kNWebSocketFinBit : 0) | (opcode & kNWebSocketOpcodeBits));
    const uint8_t mask = masked ? kNWebSocketMaskBit : 0;
    uint64_t at = kNWebSocketMinHeaderLength;
    if (length <= kNWebSocketMaxControlPayload) {
        out[1] = static_cast<uint8_t>(mask | length);
    } else if (length <= kNWebSocketMax16BitLength) {
        out[1] = static_cast<uint8_t>(mask | kNWebSocketLength16);
        out[at++] = static_cast<uint8_t>(length >> 8);
        out[at++] = static_cast<uint8_t>(length);
    } else {
        out[1] = static_cast<uint8_t>(mask | kNWebSocketLength64);
        for (int shift = 56; shift >= 0; shift -= 8) out[at++] = static_cast<uint8_t>(length >> shift);
    }
    if (masked) {
        memcpy(out + at, maskKey, kNWebSocketMaskKeyLength);
        at += kNWebSocketMaskKeyLength;
    }
    return at;
}

NResult NWebSocketFrame::appendFrame(NMutableData* out, uint8_t opcode, bool fin, bool masking,
                                     const void* payload, uint64_t length) {
    uint8_t key[kNWebSocketMaskKeyLength] = {0, 0, 0, 0};
    if (masking && nrandomBytesOrFail(key, sizeof key) != NResultOK) return NResultFail;
    uint8_t header[kNWebSocketMaxHeaderLength];
    const uint64_t headerLength = writeHeader(header, opcode, fin, masking, length, key);
    const uint64_t start = out->length();
    out->appendBytes(header, headerLength);
    if (length == 0) return NResultOK;
    out->appendBytes(payload, length);
    if (masking) applyMask(out->mutableBytes() + start + headerLength, length, key, 0);
    return NResultOK;
}

void NWebSocketFrame::applyMask(uint8_t* bytes, uint64_t length, const uint8_t* maskKey, uint64_t offset) {
    uint64_t i = 0;
    // Byte by byte up to a whole turn of the key, then four bytes at a time.
    for (; i < length && ((i + offset) & 3) != 0; ++i) bytes[i] ^= maskKey[(i + offset) & 3];
    uint32_t word;
    memcpy(&word, maskKey, 4);
    for (; i + 4 <= length; i += 4) {
        uint32_t chunk;
        memcpy(&chunk, bytes + i, 4);
        chunk ^= word;
        memcpy(bytes + i, &chunk, 4);
    }
    for (; i < length; ++i) bytes[i] ^= maskKey[(i + offset) & 3];
}

NRef<NMutableData> NWebSocketFrame::closePayload(uint16_t code, NString* reason) {
    NRef<NMutableData> payload = NMutableData::data();
    if (code == 0) return payload;
    const uint8_t codeBytes[kCloseCodeLength] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    payload->appendBytes(codeBytes, kCloseCodeLength);
    if (!reason) return payload;
    std::string text = reason->stdString(NStringEncodingUTF8);
    uint64_t room = kNWebSocketMaxControlPayload - kCloseCodeLength;
    if (text.size() > room) {
        while (room > 0 && !startsCharacter(static_cast<uint8_t>(text[room]))) --room;
        text.resize(room);
    }
    payload->appendBytes(text.data(), text.size());
    return payload;
}

bool NWebSocketFrame::parseClosePayload(const uint8_t* bytes, uint64_t length, uint16_t* code,
                                        NRef<NString>* reason) {
    if (reason) *reason = nullptr;
    if (length == 0) {
        if (code) *code = kNWebSocketCloseNoStatus;
        return true;
    }
    if (length < kCloseCodeLength) return false;
    if (code) *code = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    if (length == kCloseCodeLength) return true;
    NRef<NString> text =
        NString::stringWithBytes(bytes + kCloseCodeLength, length - kCloseCodeLength, NStringEncodingUTF8);
    if (!text) return false;
    if (reason) *reason = text;
    return true;
}

NRef<NString> NWebSocketFrame::acceptValueForKey(NString* key) {
    if (!key) return nullptr;
    std::string text = key->stdString(NStringEncodingUTF8) + kNWebSocketAcceptGUID;
    NRef<NData> digest = NSHA::digestOfBytes(160, text.data(), text.size());
    if (!digest) return nullptr;
    return NBase64::stringWithData(digest.get());
}

NRef<NString> NWebSocketFrame::newKey() {
    uint8_t bytes[kKeyBytes];
    if (nrandomBytesOrFail(bytes, sizeof bytes) != NResultOK) return nullptr;
    return NBase64::stringWithBytes(bytes, sizeof bytes);
}
