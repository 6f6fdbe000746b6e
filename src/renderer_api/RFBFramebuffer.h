// The picture of one remote screen: a plain-memory bitmap in one of the four pixel formats (RGBA32,
// RGB555, BGRA32, RGB565), the drawing operations the rectangle decoders use, and what the producer
// and the renderer hand over: the physical size, the display scale, the update-pending flag and the
// changed rectangles.
//
// It is a canvas (NBitmapCanvas) whose every operation below takes the frame buffer's recursive lock
// for its whole duration and hands its arguments to one canvas operation, so one operation never
// sees another half done. The canvas clips every write to the bitmap: rectangles come from remote
// servers, and none of them can make a write outside the pixel memory. The changed rectangles are kept
// inside the bitmap too.
//
// Pixel forms taken: an 8-bit pixel (red bits 0-2, green 3-5, blue 6-7); a 16-bit little-endian
// RGB555 or RGB565 value; an RGBA-order value (little-endian bytes R, G, B, A); a frame-buffer-order
// value (the bitmap's own 32-bit layout).
//
// Sizes a server announces are checked with rfbFrameBufferSizeAllowed before any pixel memory is
// made for them. A new size or format is made in two steps, so that no lock is held while pixel memory
// is allocated, cleared or converted: `makePixels` / `makeConvertedPixels` build the new picture with
// no lock held, and `installPixels` swaps it in under the frame buffer's lock (the renderer then waits
// for a pointer swap, never for a whole picture).
//
// Threads: a session's decoders write on the session's thread, the renderer reads on the render pass.
// The frame buffer's own lock (`lock()`) guards everything it holds: the pixels, the size and format,
// the scale, the update-pending flag and the changed rectangles. Writers that draw straight into the
// pixel memory (the tile painter, the screen codecs) hold it for a whole rectangle or frame; a session
// holds it around steps that must be seen together (the flag raised with the whole picture marked
// changed; the flag lowered with the changes cleared). The renderer holds it while it takes the changed
// rectangles (`takeDirtyRects`: read and cleared in one step) and uploads the pixels they cover, so a
// change made during an upload waits for it and is uploaded on the next pass, never cleared unseen.
//
// Lock order: this lock comes after every lock of a session and of the renderer's objects. A session
// may hold its own lock when it takes it; the renderer takes its render manager's lock, then its
// layer's lock, then this one. Nobody takes a layer's, a renderer holder's or a session's lock while
// holding it: no layer, renderer or delegate operation is called with it held (the renderer's upload
// under it only reaches the bitmap's and the graphics device's own locks, below every other).
// Lifetime: reference counted; lives as long as its last holder (session, renderer layer, decoders).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NResult.h"
#include "media/imaging/NBitmapCanvas.h"

// The largest remote screen this client sets up: the screen limit of the QDP video path (16384
// pixels a side, and the pixels of a 7680 x 4320 screen: 133 MB at four bytes a pixel).
constexpr int64_t kRFBFrameBufferMaxSide = 16384;
constexpr int64_t kRFBFrameBufferMaxPixels = int64_t(7680) * 4320;

// True for a size of 1 ... kRFBFrameBufferMaxSide on both sides and at most kRFBFrameBufferMaxPixels.
inline bool rfbFrameBufferSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kRFBFrameBufferMaxSide && height <= kRFBFrameBufferMaxSide &&
           width * height <= kRFBFrameBufferMaxPixels;
}

constexpr size_t kRFBMaxDirtyRects = 32;

class RFBFramebuffer : public NBitmapCanvas {
    N_OBJECT(RFBFramebuffer)
public:
    RFBFramebuffer() = default;

    void* cast(const char* token) override;

    // The lock every operation holds (recursive); writers that draw into the pixel memory directly and
    // the renderer's upload hold it too. Taken last (see the lock order above).
    NRecursiveLock& lock() { return lock_; }

    // ---- format and size ----
    // Makes the bitmap use the format; a picture already there is converted into it.
    void setInternalFormat(int32_t format);
    // A new size (the content is discarded and cleared to zero; another size than the bitmap's comes
    // in a new bitmap, so whoever holds the old one keeps its pixels): 0, or NResultFail when the pixel
    // memory cannot be had (the size is still recorded).
    NResult setPhysicalSize(NIntSize size);
    NIntSize physicalSize();
    // The bitmap's format (NBitmapFormatNone before the first setInternalFormat).
    int32_t internalFormat();
    // The bitmap's size (0 x 0 without a bitmap).
    NIntSize size();
    int64_t byteCount();
    uint8_t* pixelData();
    int64_t bytesPerRow();
    // The pixel (x, y) as the bitmap stores it (4 or 2 bytes, little-endian), read under the lock; 0
    // outside the bitmap. For readers on other threads than the drawing one (tests, checks).
    uint32_t pixelAt(int64_t x, int64_t y);

    // ---- new pixel memory without a lock held ----
    // A picture of `size` in the frame buffer's format, cleared to `fill` (a frame-buffer-order
    // value as fillRect32 takes it; 0 clears every byte). Only the format is read under the lock.
    // Null when the frame buffer has no format yet, the size is not allowed
    // (rfbFrameBufferSizeAllowed) or the memory cannot be had.
    NRef<NBitmap> makePixels(NIntSize size, uint32_t fill);
    // The current picture converted into `format` (an empty bitmap of the format when there is no
    // picture yet). The picture is read without the lock: only its drawing thread may call this.
    // Null when the memory cannot be had.
    NRef<NBitmap> makeConvertedPixels(int32_t format);
    // Pixels made by the two above become the picture; their size, when not empty, becomes the
    // physical size, and the changed rectangles are kept inside them. Under the frame buffer's lock.
    void installPixels(NBitmap* pixels);

    // ---- session state ----
    void setScale(double scale);
    double scale();
    void setUpdatePending(bool pending);
    bool isUpdatePending();
    void clearDirtyRect();
    // Adds the part of the area inside the bitmap (nothing for an area wholly outside it).
    void addDirtyRect(NIntRect rect);
    NIntRect dirtyRect();
    // The changed areas one by one (dirtyRect() bounds them), so that a renderer need not
    // redraw what lies between changes far apart: up to kRFBMaxDirtyRects of them, after which only the
    // bounding rectangle is kept. Empty when nothing is dirty.
    std::vector<NIntRect> dirtyRects();
    // What dirtyRects() answers, and the changes cleared, in one step under the lock: for the one
    // reader that uploads the changes (a change added after it is kept for the next reader).
    std::vector<NIntRect> takeDirtyRects();
    bool hasDirtyRect();
    // The dirty rectangle in display pixels (divided by the scale; edges rounded outward, so no
    // changed pixel is left out) and kept inside the view.
    NIntRect scaledDirtyRect(NIntSize view);

    // ---- drawing (clipped to the bitmap) ----
    void fillRect8(const uint8_t* pixel, NIntRect rect);
    // RGB555 when the bitmap is RGB555, RGB565 otherwise.
    void fillRect16(const uint16_t* pixel, NIntRect rect);
    // Frame-buffer order into 32-bit bitmaps; RGBA order (packed) into 16-bit ones.
    void fillRect32(const uint32_t* pixel, NIntRect rect);
    void fillRectPixel(const uint32_t* pixel, NIntRect rect);
    // Rows of ceil(width / 8) bytes, most significant bit first: set bits white, clear bits black.
    void putMonoBits(const uint8_t* bits, NIntRect rect);
    // Rows of ceil(width / 2) bytes, high nibble first: grey levels.
    void putNibbles(const uint8_t* data, NIntRect rect);
    void putPixels8(const uint8_t* data, NIntRect rect);
    void putPixels16(const uint8_t* data, NIntRect rect);
    // Bytes b0 b1 b2 become b0 b1 b2 0xFF in a 32-bit bitmap; a 16-bit bitmap is left unchanged.
    void putPixels24(const uint8_t* data, NIntRect rect);
    void putPixels32(const uint8_t* data, NIntRect rect);
    // RGBA-order pixels, `stride` pixels between row starts.
    void putPixels32Stride(const uint8_t* data, NIntRect rect, int32_t stride);
    // BGRA-order pixels, `stride` pixels between row starts.
    void putPixels32StrideAlt(const uint8_t* data, NIntRect rect, int32_t stride);
    void putPixels32Rows(const uint8_t* data, NIntRect rect);
    // One 8 x 8 block from (srcX, srcY) to (dstX, dstY); nothing when a value has bit 15 set.
    void copyRect(int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY);
    // The 8 x 8 block at (x, y - 8) to (x, y); nothing unless both are 0 or more as 16-bit values.
    void scrollRows(int32_t x, int32_t y);
    // The area copy (RFB CopyRect): moves the rectangle, overlapping areas intact.
    void copyRect(NIntRect source, NIntPoint destination);
    void copyArea(NIntRect source, NIntPoint destination) { copyRect(source, destination); }

protected:
    ~RFBFramebuffer() override = default;

private:
    // The bitmap's size and format under the lock (0 x 0 / none without a bitmap).
    NIntRect bounds();
    bool is16Bit();
    void putPixels8Exchanged(const uint8_t* data, NIntRect rect);

    NRecursiveLock lock_;
    NIntSize physicalSize_{0, 0};
    double scale_ = 1.0;
    bool updatePending_ = false;
    NIntRect dirty_{{0, 0}, {0, 0}};
    std::vector<NIntRect> dirtyParts_;  // the rectangles of dirty_, while they are few enough
    bool dirtyPartsOverflowed_ = false;
    // dirty_ cut to the bounds, the parts with it.
    void clipDirtyToBounds();
    void resetDirty();
};
