// Small bitmaps for the canvas tests: generic bitmaps of a format filled with a marker value, and
// their pixels read back as stored values (a 32-bit word, or a 16-bit word in the low half).
#pragma once

#include <cstdint>
#include <vector>

#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"

namespace mediatest {

constexpr uint32_t kMarker32 = 0xA5A5A5A5u;
constexpr uint32_t kMarker16 = 0xA5A5u;

inline uint32_t markerFor(int32_t format) {
    return nbitmapFormatIs16Bit(format) ? kMarker16 : kMarker32;
}

inline uint32_t pixelAt(NBitmap* bitmap, int64_t x, int64_t y) {
    const uint8_t* p = bitmap->rowAddress(y) + x * bitmap->bytesPerPixel();
    return bitmap->bytesPerPixel() == 2 ? npixel::load16(p) : npixel::load32(p);
}

inline void setPixel(NBitmap* bitmap, int64_t x, int64_t y, uint32_t value) {
    uint8_t* p = bitmap->rowAddress(y) + x * bitmap->bytesPerPixel();
    if (bitmap->bytesPerPixel() == 2)
        npixel::store16(p, uint16_t(value));
    else
        npixel::store32(p, value);
}

// Every pixel of the whole storage (padding included) set to `value`.
inline void fillStorage(NBitmap* bitmap, uint32_t value) {
    int64_t rows = bitmap->byteLength() / bitmap->bytesPerRow();
    int64_t columns = bitmap->bytesPerRow() / bitmap->bytesPerPixel();
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < columns; ++x) setPixel(bitmap, x, y, value);
}

inline NRef<NBitmapGeneric> makeBitmap(int32_t format, int64_t width, int64_t height) {
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(format);
    bitmap->setSize(NIntSize{width, height});
    fillStorage(bitmap.get(), markerFor(format));
    return bitmap;
}

// Distinct values, x + 16 × y + 1 scaled into each pixel, so moves show where every pixel went.
inline void fillPattern(NBitmap* bitmap) {
    NIntSize size = bitmap->size();
    for (int64_t y = 0; y < size.height; ++y)
        for (int64_t x = 0; x < size.width; ++x) {
            uint32_t n = uint32_t(x + 16 * y + 1);
            setPixel(bitmap, x, y, bitmap->bytesPerPixel() == 2 ? n : n * 0x01010101u);
        }
}

// The pixels of the bitmap's visible area, row by row.
inline std::vector<uint32_t> pixelsOf(NBitmap* bitmap) {
    std::vector<uint32_t> out;
    NIntSize size = bitmap->size();
    for (int64_t y = 0; y < size.height; ++y)
        for (int64_t x = 0; x < size.width; ++x) out.push_back(pixelAt(bitmap, x, y));
    return out;
}

// True when exactly the pixels inside [x0, x1) × [y0, y1) hold `inside` and all the others of the
// storage `outside`.
inline bool onlyAreaHolds(NBitmap* bitmap, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t inside,
                          uint32_t outside) {
    int64_t rows = bitmap->byteLength() / bitmap->bytesPerRow();
    int64_t columns = bitmap->bytesPerRow() / bitmap->bytesPerPixel();
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < columns; ++x) {
            bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (pixelAt(bitmap, x, y) != (in ? inside : outside)) return false;
        }
    return true;
}

}  // namespace mediatest
