#include "foundation/containers/NGUID.h"

#include <cstring>

#include "foundation/containers/NData.h"
#include "foundation/core/NRandom.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

namespace {

// The byte indexes in text order: the three little-endian fields first, each from its last byte.
constexpr int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
// After these positions of the text order a "-" follows.
bool dashAfter(int position) {
    return position == 3 || position == 5 || position == 7 || position == 9;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t littleEndianWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

NGUID::NGUID() {
    std::memset(bytes_, 0, sizeof bytes_);
}

NGUID::NGUID(int32_t number) : NGUID() {
    uint32_t n = static_cast<uint32_t>(number);
    bytes_[12] = static_cast<uint8_t>(n >> 24);
    bytes_[13] = static_cast<uint8_t>(n >> 16);
    bytes_[14] = static_cast<uint8_t>(n >> 8);
    bytes_[15] = static_cast<uint8_t>(n);
}

NGUID::NGUID(const uint8_t bytes[16]) {
    std::memcpy(bytes_, bytes, sizeof bytes_);
}

NRef<NGUID> NGUID::createRandom() {
    NRef<NGUID> guid = NRef<NGUID>::adoptNew(new NGUID());
    guid->fillRandom();
    return guid;
}

NRef<NGUID> NGUID::guidWithInt(int32_t number) {
    return NRef<NGUID>::adoptNew(new NGUID(number));
}

NRef<NGUID> NGUID::guidWithBytes(const uint8_t bytes[16]) {
    return NRef<NGUID>::adoptNew(new NGUID(bytes));
}

NRef<NGUID> NGUID::guidWithString(NString* text) {
    NRef<NGUID> guid = NRef<NGUID>::adoptNew(new NGUID());
    if (guid->parseString(text) != NResultOK) return nullptr;
    return guid;
}

void* NGUID::cast(const char* token) {
    N_CAST_AS(NGUID)
    return NObject::cast(token);
}

bool NGUID::isEqual(MObject* other) {
    NGUID* guid = ncast<NGUID>(other);
    return guid && std::memcmp(guid->bytes_, bytes_, sizeof bytes_) == 0;
}

uint64_t NGUID::hash() {
    return littleEndianWord(bytes_) ^ littleEndianWord(bytes_ + 4) ^ littleEndianWord(bytes_ + 8) ^
           littleEndianWord(bytes_ + 12);
}

NRef<NString> NGUID::UUIDString() {
    const uint8_t* b = bytes_;
    return NString::stringWithFormat(
        NSTR("%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X"), b[3], b[2], b[1], b[0],
        b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

NRef<NString> NGUID::description() {
    const uint8_t* b = bytes_;
    return NString::stringWithFormat(
        NSTR("{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}"), b[3], b[2], b[1],
        b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

NRef<NObject> NGUID::copy() {
    return NRef<NObject>::adoptNew(new NGUID(bytes_));
}

NRef<NData> NGUID::data() {
    return NData::dataWithBytes(bytes_, sizeof bytes_);
}

void NGUID::fillRandom() {
    if (nrandomBytes(bytes_, sizeof bytes_) == NResultOK) return;
    for (int i = 0; i < 4; ++i) {
        uint32_t word = nrandomUInt32();
        std::memcpy(bytes_ + 4 * i, &word, sizeof word);
    }
}

NResult NGUID::parseString(NString* text) {
    if (!text) return NResultFail;
    NRef<NString> trimmed = text->stringByTrimmingWhitespace();
    const char* p = trimmed->UTF8String();
    if (!p) return NResultFail;
    for (int position = 0; position < 16; ++position) {
        int high = hexValue(*p);
        if (high < 0) return NResultFail;
        ++p;
        int value = high;
        int low = hexValue(*p);
        if (low >= 0) {
            value = high * 16 + low;
            ++p;
        }
        bytes_[kTextOrder[position]] = static_cast<uint8_t>(value);
        if (dashAfter(position)) {
            if (*p != '-') return NResultFail;
            ++p;
        }
    }
    return NResultOK;
}
