// The canvas's pixel loops: fills, copies of caller buffers, bit masks, reads and moves. These run for
// every rectangle of every screen update: each works on whole rows through row pointers; the format
// conversions of whole rows are the explicit vector kernels of NPixelRows.h.
#include <cstring>

#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NBitmapCanvasRows.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelRows.h"

using namespace ncanvas;
using namespace npixel;

namespace {

// ---- row kernels: `count` pixels from `source` (starting at pixel `column`) to `target` ----

void fillRow32(uint8_t* target, int64_t count, uint32_t value) {
    for (int64_t i = 0; i < count; ++i) store32(target + 4 * i, value);
}

// A leading pixel at an odd x alone, the even-aligned middle as 32-bit words of the doubled value, a
// trailing odd pixel alone.
void fillRow16(uint8_t* target, int64_t x, int64_t count, uint16_t value) {
    if (count <= 0) return;
    if (x & 1) {
        store16(target, value);
        target += 2;
        --count;
    }
    uint32_t doubled = uint32_t(value) * 0x10001u;
    int64_t words = count / 2;
    for (int64_t i = 0; i < words; ++i) store32(target + 4 * i, doubled);
    if (count & 1) store16(target + 4 * words, value);
}

// Canonical 32-bit pixels into a bitmap of `format`.
void canonicalRowTo(int32_t format, uint8_t* target, const uint8_t* source, int64_t count) {
    switch (format) {
        case NBitmapFormatRGB555:
            npixelRowKernels().to555(target, source, count);
            break;
        case NBitmapFormatRGB565:
            npixelRowKernels().to565(target, source, count);
            break;
        case NBitmapFormatBGRA32:
            npixelRowKernels().swapRedBlue(target, source, count);
            break;
        default:
            std::memcpy(target, source, size_t(count) * 4);
            break;
    }
}

// BGRA-ordered 32-bit pixels into a bitmap of `format`.
void bgraRowTo(int32_t format, uint8_t* target, const uint8_t* source, int64_t count) {
    switch (format) {
        case NBitmapFormatRGB555:
            npixelRowKernels().bgraTo555(target, source, count);
            break;
        case NBitmapFormatRGB565:
            npixelRowKernels().bgraTo565(target, source, count);
            break;
        case NBitmapFormatBGRA32:
            std::memcpy(target, source, size_t(count) * 4);
            break;
        default:
            npixelRowKernels().swapRedBlue(target, source, count);
            break;
    }
}

// 16-bit words into a bitmap of `format`: widened (to its byte order) on 32-bit bitmaps, copied on
// 16-bit ones.
void wordRowTo(bool is565, int32_t format, uint8_t* target, const uint8_t* source, int64_t count) {
    if (nbitmapFormatIs16Bit(format))
        std::memcpy(target, source, size_t(count) * 2);
    else if (format == NBitmapFormatBGRA32)
        (is565 ? npixelRowKernels().from565ToBGRA : npixelRowKernels().from555ToBGRA)(target, source, count);
    else
        (is565 ? npixelRowKernels().from565ToRGBA : npixelRowKernels().from555ToRGBA)(target, source, count);
}

// The other rows of a fill are copies of its first: the C library's copy uses the widest stores the
// processor has, which the portable row loop cannot assume.
void copyFirstRowDown(const Surface& s, const Clip& c, const uint8_t* first) {
    size_t rowBytes = size_t(c.width() * s.bytesPerPixel);
    for (int64_t y = c.y0 + 1; y < c.y1; ++y) std::memcpy(s.pixel(c.x0, y), first, rowBytes);
}

// One mask bit: bit n of the mask, least significant first; bits past the mask read as clear.
inline bool maskBit(const uint8_t* mask, int64_t n, int64_t maskBitCount) {
    return n < maskBitCount && ((mask[n >> 3] >> (n & 7)) & 1);
}

inline void storePixel(const Surface& s, uint8_t* p, uint32_t value) {
    if (s.is16Bit())
        store16(p, uint16_t(value));
    else
        store32(p, value);
}

}  // namespace

// ---- fills ----

void NBitmapCanvas::fill32(uint32_t value, NIntRect rect) {
    Surface s = Surface::of(bitmap_.get());
    Clip c = clipToSurface(s, rect);
    if (!s.valid() || s.is16Bit() || c.empty()) return;
    uint8_t* first = s.pixel(c.x0, c.y0);
    fillRow32(first, c.width(), value);
    copyFirstRowDown(s, c, first);
}

void NBitmapCanvas::fill16(uint16_t value, NIntRect rect) {
    Surface s = Surface::of(bitmap_.get());
    Clip c = clipToSurface(s, rect);
    if (!s.valid() || !s.is16Bit() || c.empty()) return;
    uint8_t* first = s.pixel(c.x0, c.y0);
    fillRow16(first, c.x0, c.width(), value);
    copyFirstRowDown(s, c, first);
}

void NBitmapCanvas::fillRectWithPixel(uint32_t pixel, NIntRect rect) {
    if (!bitmap_) return;
    switch (int32_t format = bitmap_->pixelFormat()) {
        case NBitmapFormatRGB555:
            fillRect555(to555(pixel), rect);
            break;
        case NBitmapFormatRGB565:
            fillRect565(to565(pixel), rect);
            break;
        default:
            fill32(fromCanonical(format, pixel), rect);
            break;
    }
}

void NBitmapCanvas::fillRectWithBGRAPixel(uint32_t pixel, NIntRect rect) {
    fillRectWithPixel(swapRedBlue(pixel), rect);
}

void NBitmapCanvas::fillRectWithPixelFast(uint32_t pixel, NIntRect rect) {
    if (!bitmap_) return;
    if (nbitmapFormatIs16Bit(bitmap_->pixelFormat()))
        fillRectWithPixel(pixel, rect);
    else
        fill32(pixel, rect);
}

void NBitmapCanvas::fillRectWithPixel8(uint8_t pixel, NIntRect rect) {
    if (!bitmap_) return;
    switch (bitmap_->pixelFormat()) {
        case NBitmapFormatRGB555:
            fill16(from8To555(pixel), rect);
            break;
        case NBitmapFormatRGB565:
            fill16(from8To565(pixel), rect);
            break;
        default:
            fillRectWithPixel(from8(pixel), rect);
            break;
    }
}

void NBitmapCanvas::fillRect555(uint16_t value, NIntRect rect) {
    if (!bitmap_) return;
    int32_t format = bitmap_->pixelFormat();
    if (nbitmapFormatIs16Bit(format))
        fill16(value, rect);
    else
        fill32(fromCanonical(format, from555(value)), rect);
}

void NBitmapCanvas::fillRect565(uint16_t value, NIntRect rect) {
    if (!bitmap_) return;
    int32_t format = bitmap_->pixelFormat();
    if (nbitmapFormatIs16Bit(format))
        fill16(value, rect);
    else
        fill32(fromCanonical(format, from565(value)), rect);
}

void NBitmapCanvas::clearWithColor(NColor* color) {
    if (!bitmap_ || !color) return;
    bitmap_->lockPixels();
    NIntSize size = bitmap_->size();
    fillRectWithPixel(color->packedValue(), NIntRect{{0, 0}, size});
    bitmap_->unlockPixels();
}

// ---- copies of caller buffers ----

void NBitmapCanvas::copyPixels32(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point,
                                 bool bottomUp) {
    Surface s = Surface::of(bitmap_.get());
    if (!s.valid() || !data || !sourceShapeValid(point, size, bytesPerRow, 32)) return;
    forEachVisibleRow(s, static_cast<const uint8_t*>(data), size, bytesPerRow, point, bottomUp,
                      [&](uint8_t* target, const uint8_t* source, int64_t count, int64_t column) {
                          canonicalRowTo(s.format, target, source + 4 * column, count);
                      });
}

void NBitmapCanvas::copyPixels32BGRA(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point,
                                     bool bottomUp) {
    Surface s = Surface::of(bitmap_.get());
    if (!s.valid() || !data || !sourceShapeValid(point, size, bytesPerRow, 32)) return;
    forEachVisibleRow(s, static_cast<const uint8_t*>(data), size, bytesPerRow, point, bottomUp,
                      [&](uint8_t* target, const uint8_t* source, int64_t count, int64_t column) {
                          bgraRowTo(s.format, target, source + 4 * column, count);
                      });
}

void NBitmapCanvas::copyPixelsWithFormat(const void* data, NIntSize size, int64_t bytesPerRow,
                                         NIntPoint point) {
    Surface s = Surface::of(bitmap_.get());
    if (!s.valid()) return;
    if (s.is16Bit()) {
        copyPixels32(data, size, bytesPerRow, point, false);
        return;
    }
    if (!data || !sourceShapeValid(point, size, bytesPerRow, 32)) return;
    forEachVisibleRow(s, static_cast<const uint8_t*>(data), size, bytesPerRow, point, false,
                      [](uint8_t* target, const uint8_t* source, int64_t count, int64_t column) {
                          std::memcpy(target, source + 4 * column, size_t(count) * 4);
                      });
}

void NBitmapCanvas::copyPixels24(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point) {
    Surface s = Surface::of(bitmap_.get());
    if (!s.valid() || s.is16Bit() || !data || !sourceShapeValid(point, size, bytesPerRow, 24)) return;
    forEachVisibleRow(s, static_cast<const uint8_t*>(data), size, bytesPerRow, point, false,
                      [](uint8_t* target, const uint8_t* source, int64_t count, int64_t column) {
                          source += 3 * column;
                          for (int64_t i = 0; i < count; ++i) {
                              const uint8_t* p = source + 3 * i;
                              store32(target + 4 * i, pack(p[0], p[1], p[2], 0xFF));
                          }
                      });
}

void NBitmapCanvas::copyPixels8(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point) {
    Surface s = Surface::of(bitmap_.get());
    if (!s.valid() || !data || !sourceShapeValid(point, size, bytesPerRow, 8)) return;
    int32_t format = s.format;
    forEachVisibleRow(s, static_cast<const uint8_t*>(data), size, bytesPerRow, point, false,
                      [format](uint8_t* target, const uint8_t* source, int64_t count, int64_t column) {
                          source += column;
                          if (format == NBitmapFormatRGB555) {
                              for (int64_t i = 0; i < count; ++i)
                                  store16(target + 2 * i, from8To555(source[i]));
                          } else if (format == NBitmapFormatRGB565) {
                              for (int64_t i = 0; i < count; ++i)
                                  store16(target + 2 * i, from8To565(source[i]));
                          } else {
                              for (int64_t i = 0; i < count; ++i) store32(target + 4 * i, from8(source[i]));
                          }
                      });
}

void NBitmapCanvas::copyPixels555(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point,
                                  bool bottomUp) {
    Surface s = Surface::of(bitmap_.get());
    if (!s.valid() || !data || !sourceShapeValid(point, size, bytesPerRow, 16)) return;
    forEachVisibleRow(s, static_cast<const uint8_t*>(data), size, bytesPerRow, point, bottomUp,
                      [&](uint8_t* target, const uint8_t* source, int64_t count, int64_t column) {
                          wordRowTo(false, s.format, target, source + 2 * column, count);
                      });
}

void NBitmapCanvas::copyPixels565(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point,
                                  bool bottomUp) {
    Surface s = Surface::of(bitmap_.get());
    if (!s.valid() || !data || !sourceShapeValid(point, size, bytesPerRow, 16)) return;
    forEachVisibleRow(s, static_cast<const uint8_t*>(data), size, bytesPerRow, point, bottomUp,
                      [&](uint8_t* target, const uint8_t* source, int64_t count, int64_t column) {
                          wordRowTo(true, s.format, target, source + 2 * column, count);
                      });
}

void NBitmapCanvas::drawNibbles(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point) {
    Surface s = Surface::of(bitmap_.get());
    if (!s.valid() || !data || !sourceShapeValid(point, size, bytesPerRow, 4)) return;
    int32_t format = s.format;
    forEachVisibleRow(s, static_cast<const uint8_t*>(data), size, bytesPerRow, point, false,
                      [&s, format](uint8_t* target, const uint8_t* source, int64_t count, int64_t column) {
                          for (int64_t i = 0; i < count; ++i) {
                              int64_t n = column + i;
                              uint32_t grey = (n & 1) ? source[n >> 1] & 0xFu : source[n >> 1] >> 4;
                              uint32_t value = format == NBitmapFormatRGB555   ? fromGrey4To555(grey)
                                               : format == NBitmapFormatRGB565 ? fromGrey4To565(grey)
                                                                               : fromGrey4(grey);
                              storePixel(s, target + i * s.bytesPerPixel, value);
                          }
                      });
}

void NBitmapCanvas::drawMonoBits(const void* bits, NIntSize size, int64_t bytesPerRow, NIntPoint point,
                                 uint32_t foreground, uint32_t background, bool opaque) {
    Surface s = Surface::of(bitmap_.get());
    if (!s.valid() || !bits || !sourceShapeValid(point, size, bytesPerRow, 1)) return;
    uint32_t one = fromCanonical(s.format, foreground), zero = fromCanonical(s.format, background);
    forEachVisibleRow(s, static_cast<const uint8_t*>(bits), size, bytesPerRow, point, false,
                      [&](uint8_t* target, const uint8_t* source, int64_t count, int64_t column) {
                          for (int64_t i = 0; i < count; ++i) {
                              int64_t n = column + i;
                              bool set = (source[n >> 3] >> (7 - (n & 7))) & 1;
                              if (set || opaque)
                                  storePixel(s, target + i * s.bytesPerPixel, set ? one : zero);
                          }
                      });
}

// ---- bit masks ----

namespace {

// Writes `one` or `zero` by the mask bit of each visible pixel.
void drawTwoColorBits(const Surface& s, const uint8_t* mask, uint32_t one, uint32_t zero, NIntSize size,
                      int64_t maskBitCount, NIntPoint point) {
    if (!mask || !sourceShapeValid(point, size, 0, 0)) return;
    Clip c = clipArea(point, size, s.width, s.height);
    for (int64_t y = c.y0; y < c.y1; ++y) {
        int64_t n = (y - point.y) * size.width + (c.x0 - point.x);
        uint8_t* target = s.pixel(c.x0, y);
        for (int64_t x = c.x0; x < c.x1; ++x, ++n, target += s.bytesPerPixel)
            storePixel(s, target, maskBit(mask, n, maskBitCount) ? one : zero);
    }
}

// Walks all pixels of the area in order; each set bit takes the next source pixel, which `write`
// stores when the pixel is inside the bitmap. Answers the number of source pixels taken.
template <class Write>
int64_t copyMasked(const Surface& s, const uint8_t* mask, NIntSize size, int64_t maskBitCount,
                   NIntPoint point, Write write) {
    if (!mask || !sourceShapeValid(point, size, 0, 0)) return 0;
    int64_t total = std::min(size.width * size.height, std::max<int64_t>(maskBitCount, 0));
    int64_t taken = 0;
    for (int64_t n = 0; n < total; ++n) {
        if (!maskBit(mask, n, maskBitCount)) continue;
        int64_t x = point.x + n % size.width, y = point.y + n / size.width;
        if (x >= 0 && x < s.width && y >= 0 && y < s.height) write(s.pixel(x, y), taken);
        ++taken;
    }
    return taken;
}

}  // namespace

void NBitmapCanvas::drawTwoColorBits32(const void* bits, uint32_t one, uint32_t zero, NIntSize size,
                                       int64_t maskBitCount, NIntPoint point) {
    Surface s = Surface::of(bitmap_.get());
    if (s.valid() && !s.is16Bit())
        drawTwoColorBits(s, static_cast<const uint8_t*>(bits), one, zero, size, maskBitCount, point);
}

void NBitmapCanvas::drawTwoColorBits16(const void* bits, uint16_t one, uint16_t zero, NIntSize size,
                                       int64_t maskBitCount, NIntPoint point) {
    Surface s = Surface::of(bitmap_.get());
    if (s.valid() && s.is16Bit())
        drawTwoColorBits(s, static_cast<const uint8_t*>(bits), one, zero, size, maskBitCount, point);
}

void NBitmapCanvas::copyMaskedPixels8(const void* mask, const void* pixels, NIntSize size,
                                      int64_t maskBitCount, NIntPoint point, int64_t* count) {
    Surface s = Surface::of(bitmap_.get());
    int64_t taken = 0;
    if (s.valid() && pixels) {
        const uint8_t* source = static_cast<const uint8_t*>(pixels);
        taken = copyMasked(s, static_cast<const uint8_t*>(mask), size, maskBitCount, point,
                           [&](uint8_t* target, int64_t index) {
                               uint8_t v = source[index];
                               uint32_t value = s.format == NBitmapFormatRGB555 ? from8To555(v)
                                                : s.format == NBitmapFormatRGB565
                                                    ? from8To565(v)
                                                    : fromCanonical(s.format, from8(v));
                               storePixel(s, target, value);
                           });
    }
    if (count) *count = taken;
}

void NBitmapCanvas::copyMaskedPixels32(const void* mask, const void* pixels, NIntSize size,
                                       int64_t maskBitCount, NIntPoint point, int64_t* count) {
    Surface s = Surface::of(bitmap_.get());
    int64_t taken = 0;
    if (s.valid() && pixels) {
        const uint8_t* source = static_cast<const uint8_t*>(pixels);
        taken = copyMasked(s, static_cast<const uint8_t*>(mask), size, maskBitCount, point,
                           [&](uint8_t* target, int64_t index) {
                               uint32_t p = load32(source + 4 * index);
                               storePixel(s, target, s.is16Bit() ? fromCanonical(s.format, p) : p);
                           });
    }
    if (count) *count = taken;
}

// ---- reading ----

namespace {

// Each row through `convert` (a row kernel), or copied as stored when there is none.
void readRect(const Surface& s, NIntRect rect, uint8_t* buffer, int64_t bytesPerRow,
              NPixelRowKernel convert) {
    if (!s.valid() || !buffer || !sourceShapeValid(rect.origin, rect.size, bytesPerRow, 32)) return;
    Clip c = clipToSurface(s, rect);
    for (int64_t y = c.y0; y < c.y1; ++y) {
        uint8_t* out = buffer + (y - rect.origin.y) * bytesPerRow + (c.x0 - rect.origin.x) * 4;
        const uint8_t* in = s.pixel(c.x0, y);
        if (convert)
            convert(out, in, c.width());
        else
            std::memcpy(out, in, size_t(c.width()) * 4);
    }
}

}  // namespace

// 32-bit pixels come as stored; 16-bit ones widened in BGRA order.
void NBitmapCanvas::readPixelsBGRA(NIntRect rect, void* buffer, int64_t bytesPerRow) {
    Surface s = Surface::of(bitmap_.get());
    const NPixelRowKernels& rows = npixelRowKernels();
    NPixelRowKernel convert = s.format == NBitmapFormatRGB555   ? rows.from555ToBGRA
                              : s.format == NBitmapFormatRGB565 ? rows.from565ToBGRA
                                                                : nullptr;
    readRect(s, rect, static_cast<uint8_t*>(buffer), bytesPerRow, convert);
}

void NBitmapCanvas::readPixels(NIntRect rect, void* buffer, int64_t bytesPerRow) {
    Surface s = Surface::of(bitmap_.get());
    const NPixelRowKernels& rows = npixelRowKernels();
    NPixelRowKernel convert = s.format == NBitmapFormatRGB555   ? rows.from555ToRGBA
                              : s.format == NBitmapFormatRGB565 ? rows.from565ToRGBA
                              : s.format == NBitmapFormatBGRA32 ? rows.swapRedBlue
                                                                : nullptr;
    readRect(s, rect, static_cast<uint8_t*>(buffer), bytesPerRow, convert);
}

// ---- moves ----

// Moves the rectangle within an area of width × height pixels: the source is first cut to the area
// (the destination moving with it), then the destination (the source moving with it). Rows go
// bottom-up when the source lies above the destination, so no row is overwritten before it is moved,
// and each row moves with memmove, which handles sideways overlap.
void NBitmapCanvas::copyRectWithin(NIntRect source, NIntPoint destination, int64_t width, int64_t height) {
    Surface s = Surface::of(bitmap_.get());
    if (!s.valid() || !sourceShapeValid(source.origin, source.size, 0, 0) ||
        !sourceShapeValid(destination, source.size, 0, 0))
        return;
    Clip from = clipArea(source.origin, source.size, width, height);
    if (from.empty()) return;
    int64_t dx = destination.x + (from.x0 - source.origin.x),
            dy = destination.y + (from.y0 - source.origin.y);
    Clip to = clipArea(NIntPoint{dx, dy}, NIntSize{from.width(), from.y1 - from.y0}, width, height);
    if (to.empty()) return;
    int64_t sx = from.x0 + (to.x0 - dx), sy = from.y0 + (to.y0 - dy);
    int64_t rows = to.y1 - to.y0;
    size_t rowBytes = size_t(to.width() * s.bytesPerPixel);
    if (sy < to.y0) {
        for (int64_t i = rows - 1; i >= 0; --i)
            std::memmove(s.pixel(to.x0, to.y0 + i), s.pixel(sx, sy + i), rowBytes);
    } else {
        for (int64_t i = 0; i < rows; ++i)
            std::memmove(s.pixel(to.x0, to.y0 + i), s.pixel(sx, sy + i), rowBytes);
    }
}

void NBitmapCanvas::copyRect(NIntRect source, NIntPoint destination) {
    Surface s = Surface::of(bitmap_.get());
    copyRectWithin(source, destination, s.width, s.height);
}

void NBitmapCanvas::copyBlock8x8(NIntPoint source, NIntPoint destination) {
    constexpr int64_t kBlock = 8;
    Surface s = Surface::of(bitmap_.get());
    copyRectWithin(NIntRect{source, {kBlock, kBlock}}, destination, s.storageWidth, s.storageHeight);
}
