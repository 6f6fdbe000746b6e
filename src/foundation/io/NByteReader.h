// Zig-zag LEB128 varints and the byte reader.
//
// A varint holds a signed 64-bit value v as the unsigned number z = (v << 1) XOR (v >> 63, arithmetic),
// written in 7-bit groups, the lowest group first, with bit 7 set on every byte but the last: at most
// 10 bytes. Reading undoes it: v = (z >> 1) XOR -(z AND 1).
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"

// The longest varint in bytes.
constexpr uint32_t kNVarintMaxLength = 10;

// Writes the varint of the value into `out` (room for kNVarintMaxLength bytes); answers its length.
uint32_t nvarintEncode(int64_t value, uint8_t* out);
// The zig-zag forms without the byte groups.
inline uint64_t nzigzagEncode(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ (value < 0 ? ~uint64_t(0) : uint64_t(0));
}
inline int64_t nzigzagDecode(uint64_t raw) {
    return static_cast<int64_t>((raw >> 1) ^ (uint64_t(0) - (raw & 1)));
}

// A reader over bytes it does not own: the first byte, their number and the index of the next byte
// to read. Readers take the bytes at the position and move it past what they read; when the bytes run
// out they answer NResultInsufficientData and leave the position where it was.
struct NByteReader {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    uint64_t position = 0;

    uint64_t remaining() const { return position < length ? length - position : 0; }

    // One varint as a signed 64-bit value: 0, NResultInsufficientData when the bytes end inside it,
    // NResultOverflow when it is longer than 10 bytes or holds more than 64 bits (nothing is read then).
    NResult readVarint(int64_t* value);
    // A varint that must fit: NResultOverflow when the value is negative or above 0xFFFFFFFF (the varint is
    // read).
    NResult readUInt32(uint32_t* value);
    // A varint that must not be negative: NResultOverflow otherwise (the varint is read).
    NResult readUInt64(uint64_t* value);
    // `count` bytes copied out (nothing copied when fewer remain).
    NResult readBytes(void* out, uint64_t count);
    NResult readUInt8(uint8_t* value) { return readBytes(value, 1); }
};
