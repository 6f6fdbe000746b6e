// The one place where pixels are written into a bitmap.
//
// Pixel operations work on the bitmap's rows directly: fills, copies from buffers of many layouts
// (converted to the bitmap's format), bit masks, rectangle and block moves, bitmap drawing with
// interpolated scaling and the stretchable drawing of button images. Their pixels come from remote
// servers, so every one of them clips to the bitmap (or, for the 8 × 8 block copy, to its storage)
// and never writes or reads outside it. Drawing operations (colours, shapes, paths, text) go to the
// bitmap's drawing interface and do nothing on a bitmap without one.
//
// Pixel values: a canonical pixel packs red in bits 0-7, green 8-15, blue 16-23, alpha 24-31; a
// BGRA-ordered pixel has red and blue exchanged (NPixelFormat.h has the conversion rules).
//
// The canvas keeps no pixels and takes no lock: callers lock a platform bitmap's pixels around pixel
// operations, serialise their calls (the frame buffer's lock, a decoder's thread), and leave the
// bitmap unlocked for drawing operations.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "media/imaging/MBitmapDrawing.h"
#include "media/imaging/NBitmap.h"

class NArray;
class NAttributedString;
class NColor;
class NFont;
class NString;

class NBitmapCanvas : public NObject {
    N_OBJECT(NBitmapCanvas)

public:
    // Without a bitmap; `setBitmap` gives it one.
    NBitmapCanvas() = default;
    static NRef<NBitmapCanvas> canvasWithBitmap(NBitmap* bitmap);

    void* cast(const char* token) override;

    NBitmap* bitmap() const { return bitmap_.get(); }
    MBitmapDrawing* drawingBackend() const { return backend_.get(); }
    // Holds the bitmap and its drawing interface (none for a bitmap that cannot draw).
    void setBitmap(NBitmap* bitmap);

    // ---- fills (each clipped to the bitmap) ----
    void fillRectWithPixel(uint32_t pixel, NIntRect rect);
    void fillRectWithBGRAPixel(uint32_t pixel, NIntRect rect);
    // A pixel already in a 32-bit bitmap's byte order (16-bit bitmaps: a canonical pixel).
    void fillRectWithPixelFast(uint32_t pixel, NIntRect rect);
    // An 8-bit pixel: red in bits 0-2, green 3-5, blue 6-7.
    void fillRectWithPixel8(uint8_t pixel, NIntRect rect);
    // A 16-bit value: widened on 32-bit bitmaps, written unchanged on 16-bit ones.
    void fillRect555(uint16_t value, NIntRect rect);
    void fillRect565(uint16_t value, NIntRect rect);
    // Locks the bitmap and fills all of it.
    void clearWithColor(NColor* color);

    // ---- copies of caller buffers placed at a point, clipped to the bitmap ----
    // With `bottomUp`, source row i goes to bitmap row point.y + height − 1 − i.
    void copyPixels32(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point, bool bottomUp);
    void copyPixels32BGRA(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point,
                          bool bottomUp);
    // 32-bit pixels in the bitmap's own byte order (taken as canonical by 16-bit bitmaps).
    void copyPixelsWithFormat(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point);
    // Three bytes a pixel into bytes 0-2 of 32-bit pixels, alpha 255; nothing on 16-bit bitmaps.
    void copyPixels24(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point);
    // 8-bit pixels; 32-bit bitmaps get the canonical expansion in either byte order.
    void copyPixels8(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point);
    // 16-bit words: widened on 32-bit bitmaps, copied unchanged on 16-bit ones.
    void copyPixels555(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point, bool bottomUp);
    void copyPixels565(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point, bool bottomUp);
    // 4-bit grey, two pixels a byte, high nibble first.
    void drawNibbles(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point);
    // One bit a pixel, most significant first, each row starting on a byte: 1-bits take the
    // foreground, 0-bits the background when `opaque` (else they stay). Canonical colours.
    void drawMonoBits(const void* bits, NIntSize size, int64_t bytesPerRow, NIntPoint point,
                      uint32_t foreground, uint32_t background, bool opaque);

    // ---- bit masks: bit y × width + x of the mask (least significant bit of each byte first) belongs
    // to pixel (x, y); the mask holds `maskBitCount` bits and any beyond read as clear ----
    // Values in the bitmap's own format, written unchanged (32-bit, resp. 16-bit bitmaps only).
    void drawTwoColorBits32(const void* bits, uint32_t one, uint32_t zero, NIntSize size,
                            int64_t maskBitCount, NIntPoint point);
    void drawTwoColorBits16(const void* bits, uint16_t one, uint16_t zero, NIntSize size,
                            int64_t maskBitCount, NIntPoint point);
    // Each set bit takes the next source pixel; `count` receives the number taken (clipped pixels
    // consume theirs too, so the caller's source stays in step).
    void copyMaskedPixels8(const void* mask, const void* pixels, NIntSize size, int64_t maskBitCount,
                           NIntPoint point, int64_t* count);
    void copyMaskedPixels32(const void* mask, const void* pixels, NIntSize size, int64_t maskBitCount,
                            NIntPoint point, int64_t* count);

    // ---- reading: the part of the rectangle inside the bitmap, at its place in the buffer ----
    // 32-bit rows as stored; 16-bit pixels widened to BGRA order.
    void readPixelsBGRA(NIntRect rect, void* buffer, int64_t bytesPerRow);
    void readPixels(NIntRect rect, void* buffer, int64_t bytesPerRow);

    // ---- moves within the bitmap ----
    // Moves the part of `source` inside the bitmap to `destination`, cut to the bitmap; overlapping
    // areas are moved intact.
    void copyRect(NIntRect source, NIntPoint destination);
    // An 8 × 8 block, allowed into the storage's padding; the part outside the storage is skipped.
    void copyBlock8x8(NIntPoint source, NIntPoint destination);

    // ---- drawing bitmaps ----
    // The whole bitmap, converted by its format, its `flipped` flag as row order.
    void drawBitmap(NBitmap* bitmap, NIntPoint point);
    // Equal sizes: a copy as drawBitmap; different sizes of equal formats: interpolated scaling (the
    // source must lie inside its bitmap); different sizes and formats: nothing.
    void drawBitmapFromRect(NBitmap* bitmap, NIntRect source, NIntRect destination);
    // Fills the bitmap with a bitmap of its format whose centre (unit coordinates of the source) is
    // tiled and whose edges are copied 1:1.
    void drawBitmapStretched(NBitmap* bitmap, NRect centre);
    // Blends the bitmap's pixels onto the bitmap at the point by the source alpha.
    void drawBitmapBlended(NBitmap* bitmap, NIntPoint point, bool premultiplied);
    // 32-bit bitmaps: alpha 255 where the mask bit (most significant first, rows `bytesPerRow` apart)
    // is set, 0 where it is clear, from the top-left corner.
    void setAlphaFromMask(const void* bits, int64_t bytesPerRow, NIntSize size);
    // A new generic bitmap of the rectangle (parts outside the bitmap are 0).
    NRef<NBitmap> bitmapFromRect(NIntRect rect);

    // ---- drawing, forwarded to the bitmap's drawing interface ----
    void setFillColor(NColor* color);
    void setStrokeColor(NColor* color);
    void setTextColor(NColor* color);
    void setAntialiased(bool antialiased);
    void setLineWidth(double width);
    void setLineDash(const float* lengths, int64_t count);
    void setTransform(const float* matrix);
    void fillCircle(double x, double y, double radius);
    void strokeCircle(double x, double y, double radius);
    void fillAndStrokeCircle(double x, double y, double radius);
    void drawLine(double x1, double y1, double x2, double y2);
    void drawArc(double x, double y, double radius, double start, double end, bool clockwise);
    void fillRect(NIntRect rect);
    void strokeRect(NIntRect rect);
    void fillAndStrokeRect(NIntRect rect);
    void fillRoundedRect(NIntRect rect, double radius);
    void strokeRoundedRect(NIntRect rect, double radius);
    virtual void moveTo(double x, double y);
    virtual void lineTo(double x, double y);
    virtual void addCircle(double x, double y, double radius);
    virtual void addRect(NIntRect rect);
    virtual void addRoundedRect(NIntRect rect, double radius);
    virtual void addArc(double x, double y, double radius, double start, double end, bool clockwise);
    virtual void closePath();
    virtual void fillPath();
    virtual void fillPathWithGradient(NPoint start, NPoint end, NArray* colors, const float* locations);
    virtual void strokePath();
    virtual void beginPath();
    void drawText(NString* text, NFont* font, int32_t alignment, int32_t lineBreakMode, NRect rect);
    void drawTextAtPoint(NString* text, NFont* font, double x, double baselineY);
    NSize measureText(NString* text, NFont* font, int32_t lineBreakMode, NSize maximum);
    NSize measureTextUnbounded(NString* text, NFont* font);
    NRect textBounds(NString* text, NFont* font);
    void characterWidths(NString* text, NFont* font, std::vector<double>* widths);
    virtual void charABCWidths(char16_t character, NFont* font, float* a, float* b, float* c);
    // Draws run after run from (x, baseline y): each run's "NSFont" (runs without one are skipped),
    // its "CTBackgroundColor" filled behind it and its text in "CTForegroundColor" when present.
    void drawAttributedString(NAttributedString* text, double x, double y);

    // Other names for the same operations.
    void copyArea(NIntRect source, NIntPoint destination) { copyRect(source, destination); }
    void copyPixels16Scaled(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point,
                            bool bottomUp) {
        copyPixels555(data, size, bytesPerRow, point, bottomUp);
    }
    void copyPixels16(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point, bool bottomUp) {
        copyPixels565(data, size, bytesPerRow, point, bottomUp);
    }
    void putNibbles(const void* data, NIntSize size, int64_t bytesPerRow, NIntPoint point) {
        drawNibbles(data, size, bytesPerRow, point);
    }
    void putMonoBits(const void* bits, NIntSize size, int64_t bytesPerRow, NIntPoint point,
                     uint32_t foreground, uint32_t background, bool opaque) {
        drawMonoBits(bits, size, bytesPerRow, point, foreground, background, opaque);
    }
    void putMaskTwoColours32(const void* bits, uint32_t one, uint32_t zero, NIntSize size,
                             int64_t maskBitCount, NIntPoint point) {
        drawTwoColorBits32(bits, one, zero, size, maskBitCount, point);
    }
    void putMaskTwoColours16(const void* bits, uint16_t one, uint16_t zero, NIntSize size,
                             int64_t maskBitCount, NIntPoint point) {
        drawTwoColorBits16(bits, one, zero, size, maskBitCount, point);
    }
    void putMaskColours8(const void* mask, const void* pixels, NIntSize size, int64_t maskBitCount,
                         NIntPoint point, int64_t* count) {
        copyMaskedPixels8(mask, pixels, size, maskBitCount, point, count);
    }
    void putMaskColours32(const void* mask, const void* pixels, NIntSize size, int64_t maskBitCount,
                          NIntPoint point, int64_t* count) {
        copyMaskedPixels32(mask, pixels, size, maskBitCount, point, count);
    }

protected:
    ~NBitmapCanvas() override = default;

private:
    // The 32-bit value and the 16-bit fill under the clipping rule.
    void fill32(uint32_t value, NIntRect rect);
    void fill16(uint16_t value, NIntRect rect);
    void copyRectWithin(NIntRect source, NIntPoint destination, int64_t width, int64_t height);
    void scaleBitmap(NBitmap* bitmap, NIntRect source, NIntRect destination);

    NRef<NBitmap> bitmap_;
    NRef<MBitmapDrawing> backend_;
};
