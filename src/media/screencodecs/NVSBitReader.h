// The screen decoders' bit reader: the foundation's bit reader (NVSBitReader) with the same reads,
// results and bounds, made for a per-frame hot path: each read takes its bits from one 64-bit load
// instead of bit by bit, and the calls are inline.
//
// Most significant bit first, over bytes it does not own. Reads answer 0; NResultInsufficientData with
// nothing consumed when fewer bits remain than asked for; NResultFail with the value 0 for a count of
// 0; NResultInvalidArguments for a count wider than the value. No read touches a byte past the end.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/core/NResult.h"

class NVSBitReader {
public:
    NVSBitReader(const uint8_t* bytes, uint64_t length)
        : bytes_(bytes), byteLength_(bytes ? (length > (UINT64_MAX >> 4) ? (UINT64_MAX >> 4) : length) : 0) {}

    NResult readBits8(uint32_t count, uint8_t* value) { return readInto(count, value, true); }
    NResult readBits16(uint32_t count, uint16_t* value) { return readInto(count, value, true); }
    NResult readBits32(uint32_t count, uint32_t* value) { return readInto(count, value, true); }
    NResult peekBits8(uint32_t count, uint8_t* value) { return readInto(count, value, false); }
    // `count` bytes of 8 bits each from the current bit; stops at the first failing read.
    NResult readBytes(uint8_t* out, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            NResult result = readBits8(8, out + i);
            if (!result.isOK()) return result;
        }
        return NResultOK;
    }
    NResult skipBits(uint64_t count) {
        if (count > bitsLeft()) return NResultInsufficientData;
        position_ += count;
        return NResultOK;
    }

    uint64_t bitPosition() const { return position_; }
    uint64_t bitsLeft() const { return byteLength_ * 8 - position_; }

    // For a decoding loop that keeps the position in a register: the bytes, the last position from
    // which 64 bits remain (whether any does: fastLimit() < 0 when none), and a position to go on from
    // (at most the bits there are).
    const uint8_t* bytes() const { return bytes_; }
    int64_t fastLimit() const { return int64_t(byteLength_ * 8) - 64; }
    void setBitPosition(uint64_t position) { position_ = position; }
    // The 32 bits at `position` when fastLimit() >= position: one load, no branch.
    static uint32_t peek32At(const uint8_t* bytes, uint64_t position) {
        uint64_t w;
        std::memcpy(&w, bytes + (position >> 3), 8);
        return uint32_t((__builtin_bswap64(w) << (position & 7)) >> 32);
    }

    // The next `count` bits (1-32) when at least that many remain; the caller checked bitsLeft().
    uint32_t peekUnchecked(uint32_t count) const {
        return uint32_t((window(position_ >> 3) << (position_ & 7)) >> (64 - count));
    }
    void skipUnchecked(uint32_t count) { position_ += count; }
    // The next 32 bits when at least 64 remain (the caller checked bitsLeft()): one load, no branch.
    uint32_t peek32Fast() const { return peek32At(bytes_, position_); }

private:
    // Eight bytes from `at`, big-endian, zeros past the end.
    uint64_t window(uint64_t at) const {
        uint64_t w = 0;
        if (at + 8 <= byteLength_) {
            std::memcpy(&w, bytes_ + at, 8);
            return __builtin_bswap64(w);
        }
        for (uint64_t i = 0; i < 8; ++i) w = (w << 8) | (at + i < byteLength_ ? bytes_[at + i] : 0);
        return w;
    }
    template <class T>
    NResult readInto(uint32_t count, T* value, bool advance) {
        *value = 0;
        if (count == 0) return NResultFail;
        if (count > 8 * sizeof(T)) return NResultInvalidArguments;
        if (count > bitsLeft()) return NResultInsufficientData;
        *value = T(peekUnchecked(count));
        if (advance) position_ += count;
        return NResultOK;
    }

    const uint8_t* bytes_;
    uint64_t byteLength_;
    uint64_t position_ = 0;
};
