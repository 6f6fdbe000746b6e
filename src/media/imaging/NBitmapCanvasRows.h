// Private to the canvas's sources: the bitmap's rows as the pixel loops see them, and the clipping of
// areas against them. Every coordinate may come from a remote server, so every area is clipped here
// before a loop touches a row, and sizes that no buffer can have are refused.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "media/imaging/NBitmap.h"

namespace ncanvas {

// Source buffers and areas beyond these sides or row lengths describe no real buffer; operations
// given them draw nothing, so no offset computed from them can overflow.
constexpr int64_t kMaxSourceSide = int64_t(1) << 31;
constexpr int64_t kMaxSourceRowBytes = int64_t(1) << 31;
constexpr int64_t kMaxCoordinate = int64_t(1) << 40;

// The rows of a bitmap: `width` and `height` are the bitmap's size cut to what its storage holds (a
// format changed after sizing may make rows shorter than a line of pixels); `storageWidth` and
// `storageHeight` are the whole allocation, padding included.
struct Surface {
    uint8_t* base = nullptr;
    int64_t bytesPerRow = 0;
    int64_t bytesPerPixel = 4;
    int32_t format = NBitmapFormatNone;
    int64_t width = 0;
    int64_t height = 0;
    int64_t storageWidth = 0;
    int64_t storageHeight = 0;

    // The bitmap's rows as they are now (a platform bitmap's only while it is locked).
    static Surface of(NBitmap* bitmap);
    bool valid() const { return base && width > 0 && height > 0; }
    bool is16Bit() const { return bytesPerPixel == 2; }
    uint8_t* row(int64_t y) const { return base + y * bytesPerRow; }
    uint8_t* pixel(int64_t x, int64_t y) const { return row(y) + x * bytesPerPixel; }
};

// A half-open area [x0, x1) × [y0, y1) of the bitmap.
struct Clip {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    int64_t width() const { return x1 - x0; }
};

inline int64_t saturatedAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// The part of the area at `origin` of `size` inside width × height; empty for empty or negative sizes.
inline Clip clipArea(NIntPoint origin, NIntSize size, int64_t width, int64_t height) {
    if (size.width <= 0 || size.height <= 0) return Clip{};
    Clip c;
    c.x0 = std::max<int64_t>(origin.x, 0);
    c.y0 = std::max<int64_t>(origin.y, 0);
    c.x1 = std::min(saturatedAdd(origin.x, size.width), width);
    c.y1 = std::min(saturatedAdd(origin.y, size.height), height);
    if (c.empty()) return Clip{};
    return c;
}

inline Clip clipToSurface(const Surface& s, NIntRect r) {
    return clipArea(r.origin, r.size, s.width, s.height);
}

// A caller's buffer of `size` pixels of `bitsPerPixel` bits, rows `bytesPerRow` apart (each starting
// on a byte), placed at `origin`: true when the rows are long enough and every offset into the buffer
// fits comfortably in 64 bits. Areas without a buffer (moves) pass 0 for both.
inline bool sourceShapeValid(NIntPoint origin, NIntSize size, int64_t bytesPerRow, int64_t bitsPerPixel) {
    if (size.width <= 0 || size.height <= 0 || size.width > kMaxSourceSide || size.height > kMaxSourceSide)
        return false;
    int64_t rowBytes = (size.width * bitsPerPixel + 7) / 8;
    return bytesPerRow >= rowBytes && bytesPerRow <= kMaxSourceRowBytes && origin.x >= -kMaxCoordinate &&
           origin.x <= kMaxCoordinate && origin.y >= -kMaxCoordinate && origin.y <= kMaxCoordinate;
}

// The source row that lands on bitmap row y when the source's first row goes to `originY` (or, with
// `bottomUp`, its last row does).
inline int64_t sourceRow(int64_t y, int64_t originY, int64_t height, bool bottomUp) {
    return bottomUp ? originY + height - 1 - y : y - originY;
}

// Walks the visible rows of a source buffer placed at `origin`: calls `rowFn(target, source, count,
// firstSourceColumn)` once per visible row with the first visible target pixel, the source row's
// start, the number of visible pixels and the source column of the first of them.
template <class RowFn>
void forEachVisibleRow(const Surface& s, const uint8_t* data, NIntSize size, int64_t bytesPerRow,
                       NIntPoint origin, bool bottomUp, RowFn rowFn) {
    Clip c = clipArea(origin, size, s.width, s.height);
    if (c.empty()) return;
    int64_t firstColumn = c.x0 - origin.x;
    for (int64_t y = c.y0; y < c.y1; ++y) {
        const uint8_t* source = data + sourceRow(y, origin.y, size.height, bottomUp) * bytesPerRow;
        rowFn(s.pixel(c.x0, y), source, c.width(), firstColumn);
    }
}

}  // namespace ncanvas
