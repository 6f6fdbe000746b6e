// Pixel formats of bitmaps and the conversions between them, one pixel at a time. Header-only; whole
// rows go through the vector kernels of NPixelRows.h, which these define.
//
// A canonical pixel packs red in bits 0-7, green 8-15, blue 16-23 and alpha 24-31 (the byte order of
// NBitmapFormatRGBA32 in memory); a BGRA-ordered pixel has red and blue exchanged. Every conversion
// truncates: 16-bit pixels lose the low bits of each channel, and widening a 5-5-5 pixel leaves the
// low three bits 0 while widening a 5-6-5 pixel replicates the high bits into them.
#pragma once

#include <cstdint>
#include <cstring>

enum NBitmapFormat : int32_t {
    NBitmapFormatRGBA32 = 0,  // bytes R, G, B, A
    NBitmapFormatRGB555 = 1,  // little-endian word, bit 15 clear, red 14-10, green 9-5, blue 4-0
    NBitmapFormatBGRA32 = 2,  // bytes B, G, R, A
    NBitmapFormatRGB565 = 3,  // little-endian word, red 15-11, green 10-5, blue 4-0
    NBitmapFormatNone = 5,    // a bitmap's format until one is set
};

// The printed name of a format ("RGBA32" ...), or null for a code without one.
const char* nbitmapFormatName(int32_t format);

// Every code other than the two 16-bit ones is stored as 32 bits.
inline bool nbitmapFormatIs16Bit(int32_t format) {
    return format == NBitmapFormatRGB555 || format == NBitmapFormatRGB565;
}
inline int64_t nbitmapFormatBytesPerPixel(int32_t format) {
    return nbitmapFormatIs16Bit(format) ? 2 : 4;
}

namespace npixel {

// Unaligned little-endian loads and stores: pixel rows from the network need not be aligned.
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}
inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}

constexpr uint32_t kOpaque = 0xFF000000u;

// Exchanges the bytes in bits 0-7 and 16-23 (canonical <-> BGRA-ordered).
constexpr uint32_t swapRedBlue(uint32_t p) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

constexpr uint32_t red(uint32_t p) {
    return p & 0xFFu;
}
constexpr uint32_t green(uint32_t p) {
    return (p >> 8) & 0xFFu;
}
constexpr uint32_t blue(uint32_t p) {
    return (p >> 16) & 0xFFu;
}
constexpr uint32_t alpha(uint32_t p) {
    return p >> 24;
}
constexpr uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Canonical pixel -> 16 bits; alpha is dropped.
constexpr uint16_t to555(uint32_t p) {
    return static_cast<uint16_t>(((red(p) >> 3) << 10) | ((green(p) >> 3) << 5) | (blue(p) >> 3));
}
constexpr uint16_t to565(uint32_t p) {
    return static_cast<uint16_t>(((red(p) >> 3) << 11) | ((green(p) >> 2) << 5) | (blue(p) >> 3));
}

// 16 bits -> canonical pixel, alpha 255.
constexpr uint32_t from555(uint16_t v) {
    uint32_t r = (v >> 10) & 0x1Fu, g = (v >> 5) & 0x1Fu, b = v & 0x1Fu;
    return pack(r << 3, g << 3, b << 3, 0xFF);
}
constexpr uint32_t from565(uint16_t v) {
    uint32_t r = (v >> 11) & 0x1Fu, g = (v >> 5) & 0x3Fu, b = v & 0x1Fu;
    return pack((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 0xFF);
}

// 8-bit pixels: red in bits 0-2, green 3-5, blue 6-7. No replication of the high bits.
constexpr uint32_t from8(uint8_t v) {
    uint32_t r = v & 0x7u, g = (v >> 3) & 0x7u, b = (v >> 6) & 0x3u;
    return pack(r << 5, g << 5, b << 6, 0xFF);
}
constexpr uint16_t from8To555(uint8_t v) {
    uint32_t r = v & 0x7u, g = (v >> 3) & 0x7u, b = (v >> 6) & 0x3u;
    return static_cast<uint16_t>((r << 12) | (g << 7) | (b << 3));
}
constexpr uint16_t from8To565(uint8_t v) {
    uint32_t r = v & 0x7u, g = (v >> 3) & 0x7u, b = (v >> 6) & 0x3u;
    return static_cast<uint16_t>((r << 13) | (g << 8) | (b << 3));
}

// 4-bit grey levels 0-15.
constexpr uint32_t fromGrey4(uint32_t n) {
    return pack(n << 4, n << 4, n << 4, 0xFF);
}
constexpr uint16_t fromGrey4To555(uint32_t n) {
    return static_cast<uint16_t>(n * 0x0842u);
}
constexpr uint16_t fromGrey4To565(uint32_t n) {
    return static_cast<uint16_t>(n * 0x1082u);
}

// A canonical pixel as the bitmap format stores it: the 32-bit word of a 32-bit format (exchanged
// for BGRA32), or the 16-bit value in the low half.
constexpr uint32_t fromCanonical(int32_t format, uint32_t p) {
    switch (format) {
        case NBitmapFormatBGRA32:
            return swapRedBlue(p);
        case NBitmapFormatRGB555:
            return to555(p);
        case NBitmapFormatRGB565:
            return to565(p);
        default:
            return p;
    }
}

// A stored pixel of the format back as a canonical pixel.
constexpr uint32_t toCanonical(int32_t format, uint32_t stored) {
    switch (format) {
        case NBitmapFormatBGRA32:
            return swapRedBlue(stored);
        case NBitmapFormatRGB555:
            return from555(static_cast<uint16_t>(stored));
        case NBitmapFormatRGB565:
            return from565(static_cast<uint16_t>(stored));
        default:
            return stored;
    }
}

}  // namespace npixel
