#include "foundation/io/NBitStreamReader.h"

NBitStreamReader::NBitStreamReader(const uint8_t* bytes, uint64_t length)
    : bytes_(bytes),
      // Lengths beyond what bits can count are cut to the countable part; without bytes there is none.
      bitLength_(bytes ? (length > (UINT64_MAX >> 3) ? (UINT64_MAX >> 3) : length) * 8 : 0) {}

NResult NBitStreamReader::readBits(uint32_t count, uint32_t width, uint32_t* value, bool advance) {
    *value = 0;
    if (count == 0) return NResultFail;
    if (count > width) return NResultInvalidArguments;
    if (count > bitsLeft()) return NResultInsufficientData;
    uint32_t result = 0;
    uint64_t at = position_;
    for (uint32_t i = 0; i < count; ++i, ++at) {
        uint32_t bit = (bytes_[at >> 3] >> (7 - (at & 7))) & 1;
        result = (result << 1) | bit;
    }
    if (advance) position_ = at;
    *value = result;
    return NResultOK;
}

template <class T>
NResult NBitStreamReader::readInto(uint32_t count, T* value, bool advance) {
    uint32_t v = 0;
    NResult result = readBits(count, 8 * sizeof(T), &v, advance);
    if (value) *value = static_cast<T>(v);
    return result;
}

NResult NBitStreamReader::readBits8(uint32_t count, uint8_t* value) {
    return readInto(count, value, true);
}

NResult NBitStreamReader::readBits16(uint32_t count, uint16_t* value) {
    return readInto(count, value, true);
}

NResult NBitStreamReader::readBits32(uint32_t count, uint32_t* value) {
    return readInto(count, value, true);
}

NResult NBitStreamReader::readBytes(uint8_t* out, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        NResult result = readBits8(8, &byte);
        if (result != NResultOK) return result;
        if (out) out[i] = byte;
    }
    return NResultOK;
}

NResult NBitStreamReader::peekBits8(uint32_t count, uint8_t* value) {
    return readInto(count, value, false);
}

NResult NBitStreamReader::skipBits(uint64_t count) {
    if (count > bitsLeft()) return NResultInsufficientData;
    position_ += count;
    return NResultOK;
}
