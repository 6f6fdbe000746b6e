// A reader of single bits over bytes it does not own (and never changes), most significant bit first:
// within each byte from bit 7 down to bit 0. The position starts at bit 7 of the first byte.
//
// Reads answer 0; NResultInsufficientData with nothing consumed when fewer bits remain than asked for;
// NResultFail with the value 0 for a count of 0; NResultInvalidArguments for a count wider than the value.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"

class NBitStreamReader {
public:
    NBitStreamReader(const uint8_t* bytes, uint64_t length);

    // The next `count` bits as an unsigned value whose lowest bit is the last bit read.
    NResult readBits8(uint32_t count, uint8_t* value);
    NResult readBits16(uint32_t count, uint16_t* value);
    NResult readBits32(uint32_t count, uint32_t* value);
    // `count` bytes of 8 bits each from the current bit (no alignment); stops at the first failing
    // read and answers its status (the bytes before it are read).
    NResult readBytes(uint8_t* out, uint64_t count);
    // readBits8 without moving on.
    NResult peekBits8(uint32_t count, uint8_t* value);
    // Moves on by `count` bits: NResultInsufficientData (and no move) when that passes the end.
    NResult skipBits(uint64_t count);

    uint64_t bitPosition() const { return position_; }
    uint64_t bitsLeft() const { return bitLength_ - position_; }

private:
    NResult readBits(uint32_t count, uint32_t width, uint32_t* value, bool advance);
    // readBits as wide as T, into a T.
    template <class T>
    NResult readInto(uint32_t count, T* value, bool advance);

    const uint8_t* bytes_;
    uint64_t bitLength_;
    uint64_t position_ = 0;
};
