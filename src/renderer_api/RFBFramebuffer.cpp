#include "renderer_api/RFBFramebuffer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/core/NLog.h"
#include "media/imaging/NBitmap.h"

namespace {

constexpr char kRFBFramebufferTag[] = "RFBFramebuffer";
constexpr int64_t kBlockSize = 8;
constexpr int32_t kBlockCoordinateInvalid = 0x8000;
constexpr int32_t kLow16Bits = 0xFFFF;
constexpr int64_t kMonoPixelsPerByte = 8;
constexpr int64_t kNibblesPerByte = 2;
constexpr uint32_t kMonoWhite = 0xFFFFFFFFu;
constexpr uint32_t kMonoBlack = 0xFF000000u;

int64_t rowBytes(int64_t width, int64_t pixelsPerByte) {
    return (width + pixelsPerByte - 1) / pixelsPerByte;
}

NIntPoint originOf(NIntRect rect) {
    return rect.origin;
}

}  // namespace

void* RFBFramebuffer::cast(const char* token) {
    N_CAST_AS(RFBFramebuffer)
    N_CAST_AS(NBitmapCanvas)
    return NObject::cast(token);
}

// ---- format and size ----

void RFBFramebuffer::setInternalFormat(int32_t format) {
    NLockGuard guard(lock_);
    nlog(kRFBFramebufferTag, this, kNLogLevelDebug, "setInternalFormat(): format = %d.", int(format));
    NRef<NBitmap> old(bitmap());
    if (old && old->pixelFormat() == format) return;
    NRef<NBitmapGeneric> created = NBitmapGeneric::bitmapInPagesWithFormat(format);
    if (!created) return;
    setBitmap(created.get());
    if (old) {
        nlog(kRFBFramebufferTag, this, kNLogLevelDebug, "setInternalFormat(): copying old bitmap to new.");
        NIntSize oldSize = old->size();
        if (setPhysicalSize(oldSize).isOK() && bitmap()->pixelFormat() != old->pixelFormat()) {
            drawBitmap(old.get(), NIntPoint{0, 0});
        }
    } else if (physicalSize_.width != 0 && physicalSize_.height != 0) {
        (void)setPhysicalSize(physicalSize_);  // a failure is logged; the bitmap stays without memory
    }
    if (bitmap())
        nlog(kRFBFramebufferTag, this, kNLogLevelDebug, "setInternalFormat(): framebuffer bitmap %N",
             bitmap());
}

NResult RFBFramebuffer::setPhysicalSize(NIntSize size) {
    NLockGuard guard(lock_);
    nlog(kRFBFramebufferTag, this, kNLogLevelDebug, "setPhysicalSize(): size = %d:%d.", int(size.width),
         int(size.height));
    physicalSize_ = size;
    NBitmap* target = bitmap();
    if (!target) return NResultOK;
    // Another size gets its memory in a bitmap of its own: the old pixels stay with whoever still
    // holds the old bitmap (a renderer that reads its rows in place), never freed under it.
    const NIntSize had = target->size();
    if (target->pixelData() && (had.width != size.width || had.height != size.height)) {
        NRef<NBitmapGeneric> fresh = NBitmapGeneric::bitmapInPagesWithFormat(target->pixelFormat());
        if (fresh) {
            fresh->setFlipped(target->flipped());
            setBitmap(fresh.get());
            target = fresh.get();
        }
    }
    target->lockPixels();
    const uint8_t* before = target->pixelData();
    target->setSize(size);
    uint8_t* pixels = target->pixelData();
    // The memory may hold whatever was there before: clear it, so the renderer never shows it (fresh
    // pages, just made, come cleared).
    NBitmapGeneric* generic = ncast<NBitmapGeneric>(target);
    const bool fresh = pixels != before && generic && generic->storageIsZeroed();
    if (pixels && target->byteLength() > 0 && !fresh) std::memset(pixels, 0, size_t(target->byteLength()));
    target->unlockPixels();
    if (!pixels) {
        nlog(kRFBFramebufferTag, this, kNLogLevelDebug, "setPhysicalSize: bitmap failed to allocate");
        resetDirty();
        return NResultFail;
    }
    // What was dirty in the old picture stays only as far as the new size reaches.
    clipDirtyToBounds();
    nlog(kRFBFramebufferTag, this, kNLogLevelDebug, "setSize(): framebuffer bitmap %N", target);
    return NResultOK;
}

NIntSize RFBFramebuffer::physicalSize() {
    NLockGuard guard(lock_);
    return physicalSize_;
}

int32_t RFBFramebuffer::internalFormat() {
    NLockGuard guard(lock_);
    return bitmap() ? bitmap()->pixelFormat() : int32_t(NBitmapFormatNone);
}

NIntSize RFBFramebuffer::size() {
    return bounds().size;
}

NIntRect RFBFramebuffer::bounds() {
    NLockGuard guard(lock_);
    return NIntRect{{0, 0}, bitmap() ? bitmap()->size() : NIntSize{0, 0}};
}

bool RFBFramebuffer::is16Bit() {
    return nbitmapFormatIs16Bit(internalFormat());
}

int64_t RFBFramebuffer::byteCount() {
    NLockGuard guard(lock_);
    return bitmap() ? bitmap()->bytesPerRow() * bitmap()->size().height : 0;
}

uint8_t* RFBFramebuffer::pixelData() {
    NLockGuard guard(lock_);
    return bitmap() ? bitmap()->pixelData() : nullptr;
}

int64_t RFBFramebuffer::bytesPerRow() {
    NLockGuard guard(lock_);
    return bitmap() ? bitmap()->bytesPerRow() : 0;
}

uint32_t RFBFramebuffer::pixelAt(int64_t x, int64_t y) {
    NLockGuard guard(lock_);
    NBitmap* target = bitmap();
    if (!target || !target->pixelData() || x < 0 || y < 0 || x >= target->size().width ||
        y >= target->size().height)
        return 0;
    const int64_t bytes = is16Bit() ? 2 : 4;
    const uint8_t* p = target->pixelData() + y * target->bytesPerRow() + x * bytes;
    uint32_t value = 0;
    for (int64_t i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// ---- new pixel memory without a lock held ----

NRef<NBitmap> RFBFramebuffer::makePixels(NIntSize size, uint32_t fill) {
    const int32_t format = internalFormat();
    if (format == NBitmapFormatNone || !rfbFrameBufferSizeAllowed(size.width, size.height)) return nullptr;
    NRef<NBitmapGeneric> made = NBitmapGeneric::bitmapInPagesWithFormat(format);
    if (!made) return nullptr;
    made->setSize(size);
    if (!made->pixelData()) {
        nlog(kRFBFramebufferTag, this, kNLogLevelDebug, "makePixels: no memory for %d:%d", int(size.width),
             int(size.height));
        return nullptr;
    }
    // Fresh memory may hold whatever was there before: cleared, so the renderer never shows it (fresh
    // pages come cleared).
    if (!made->storageIsZeroed()) std::memset(made->pixelData(), 0, size_t(made->byteLength()));
    if (fill != 0)
        NBitmapCanvas::canvasWithBitmap(made.get())->fillRectWithPixelFast(fill, NIntRect{{0, 0}, size});
    return made;
}

NRef<NBitmap> RFBFramebuffer::makeConvertedPixels(int32_t format) {
    NRef<NBitmap> old;
    NIntSize size;
    {
        NLockGuard guard(lock_);
        old = NRef<NBitmap>(bitmap());
        size = old ? old->size() : physicalSize_;
    }
    NRef<NBitmapGeneric> made = NBitmapGeneric::bitmapInPagesWithFormat(format);
    if (!made) return nullptr;
    if (size.width <= 0 || size.height <= 0) return made;
    made->setSize(size);
    if (!made->pixelData()) return nullptr;
    if (!made->storageIsZeroed()) std::memset(made->pixelData(), 0, size_t(made->byteLength()));
    if (old && old->pixelData())
        NBitmapCanvas::canvasWithBitmap(made.get())->drawBitmap(old.get(), NIntPoint{0, 0});
    return made;
}

void RFBFramebuffer::installPixels(NBitmap* pixels) {
    if (!pixels) return;
    NLockGuard guard(lock_);
    const NIntSize size = pixels->size();
    nlog(kRFBFramebufferTag, this, kNLogLevelDebug, "installPixels(): size = %d:%d, format = %d.",
         int(size.width), int(size.height), int(pixels->pixelFormat()));
    setBitmap(pixels);
    if (size.width > 0 && size.height > 0) physicalSize_ = size;
    clipDirtyToBounds();
}

// ---- session state ----

void RFBFramebuffer::setScale(double scale) {
    NLockGuard guard(lock_);
    scale_ = scale;
}

double RFBFramebuffer::scale() {
    NLockGuard guard(lock_);
    return scale_;
}

void RFBFramebuffer::setUpdatePending(bool pending) {
    NLockGuard guard(lock_);
    updatePending_ = pending;
}

bool RFBFramebuffer::isUpdatePending() {
    NLockGuard guard(lock_);
    return updatePending_;
}

void RFBFramebuffer::resetDirty() {
    dirty_ = NIntRect{{0, 0}, {0, 0}};
    dirtyParts_.clear();
    dirtyPartsOverflowed_ = false;
}

void RFBFramebuffer::clipDirtyToBounds() {
    const NIntRect limit = bounds();
    dirty_ = NIntRect::intersection(dirty_, limit);
    if (dirty_.size.width <= 0 || dirty_.size.height <= 0) {
        resetDirty();
        return;
    }
    size_t kept = 0;
    for (const NIntRect& part : dirtyParts_) {
        NIntRect cut = NIntRect::intersection(part, limit);
        if (cut.size.width > 0 && cut.size.height > 0) dirtyParts_[kept++] = cut;
    }
    dirtyParts_.resize(kept);
    // With no part left but some of the box, the box alone stands for what is dirty.
    if (kept == 0) dirtyPartsOverflowed_ = true;
}

void RFBFramebuffer::clearDirtyRect() {
    NLockGuard guard(lock_);
    resetDirty();
}

void RFBFramebuffer::addDirtyRect(NIntRect rect) {
    NLockGuard guard(lock_);
    // Only what lies in the bitmap can change: clip first, so the stored rectangle never leads the
    // renderer outside the pixel memory.
    NIntRect clipped = NIntRect::intersection(rect, bounds());
    if (clipped.size.width <= 0 || clipped.size.height <= 0) return;
    dirty_ = dirty_.size.width != 0 ? NIntRect::unionRect(dirty_, clipped) : clipped;
    if (dirtyPartsOverflowed_) return;
    if (dirtyParts_.size() >= kRFBMaxDirtyRects) {
        dirtyParts_.clear();
        dirtyPartsOverflowed_ = true;
        return;
    }
    dirtyParts_.push_back(clipped);
}

NIntRect RFBFramebuffer::dirtyRect() {
    NLockGuard guard(lock_);
    return dirty_;
}

std::vector<NIntRect> RFBFramebuffer::dirtyRects() {
    NLockGuard guard(lock_);
    if (dirty_.size.width <= 0 || dirty_.size.height <= 0) return {};
    if (dirtyPartsOverflowed_) return {dirty_};
    return dirtyParts_;
}

std::vector<NIntRect> RFBFramebuffer::takeDirtyRects() {
    NLockGuard guard(lock_);
    std::vector<NIntRect> taken;
    if (dirty_.size.width > 0 && dirty_.size.height > 0) {
        if (dirtyPartsOverflowed_)
            taken.push_back(dirty_);
        else
            taken = dirtyParts_;  // a copy: the parts keep their room for the writer's next changes
    }
    resetDirty();
    return taken;
}

bool RFBFramebuffer::hasDirtyRect() {
    NLockGuard guard(lock_);
    return dirty_.size.width > 0;
}

NIntRect RFBFramebuffer::scaledDirtyRect(NIntSize view) {
    NLockGuard guard(lock_);
    if (dirty_.size.width <= 0 || dirty_.size.height <= 0) return NIntRect{{0, 0}, {0, 0}};
    double s = std::isfinite(scale_) && scale_ > 0 ? scale_ : 1.0;
    // Edges rounded outward: a changed remote pixel that covers part of a display pixel redraws it.
    double left = std::floor(double(dirty_.origin.x) / s), top = std::floor(double(dirty_.origin.y) / s);
    double right = std::ceil(double(dirty_.origin.x + dirty_.size.width) / s);
    double bottom = std::ceil(double(dirty_.origin.y + dirty_.size.height) / s);
    NIntRect scaled{{int64_t(left), int64_t(top)}, {int64_t(right - left), int64_t(bottom - top)}};
    return NIntRect::intersection(scaled, NIntRect{{0, 0}, view});
}

// ---- drawing ----

void RFBFramebuffer::fillRect8(const uint8_t* pixel, NIntRect rect) {
    if (!pixel) return;
    NLockGuard guard(lock_);
    fillRectWithPixel8(*pixel, rect);
}

void RFBFramebuffer::fillRect16(const uint16_t* pixel, NIntRect rect) {
    if (!pixel) return;
    NLockGuard guard(lock_);
    if (internalFormat() == NBitmapFormatRGB555) {
        fillRect555(*pixel, rect);
    } else {
        fillRect565(*pixel, rect);
    }
}

void RFBFramebuffer::fillRect32(const uint32_t* pixel, NIntRect rect) {
    if (!pixel) return;
    NLockGuard guard(lock_);
    fillRectWithPixelFast(*pixel, rect);
}

void RFBFramebuffer::fillRectPixel(const uint32_t* pixel, NIntRect rect) {
    if (!pixel) return;
    NLockGuard guard(lock_);
    fillRectWithPixel(*pixel, rect);
}

void RFBFramebuffer::putMonoBits(const uint8_t* bits, NIntRect rect) {
    if (!bits) return;
    NLockGuard guard(lock_);
    drawMonoBits(bits, rect.size, rowBytes(rect.size.width, kMonoPixelsPerByte), originOf(rect), kMonoWhite,
                 kMonoBlack, true);
}

void RFBFramebuffer::putNibbles(const uint8_t* data, NIntRect rect) {
    if (!data) return;
    NLockGuard guard(lock_);
    drawNibbles(data, rect.size, rowBytes(rect.size.width, kNibblesPerByte), originOf(rect));
}

void RFBFramebuffer::putPixels8(const uint8_t* data, NIntRect rect) {
    if (!data) return;
    NLockGuard guard(lock_);
    if (internalFormat() == NBitmapFormatBGRA32) {
        putPixels8Exchanged(data, rect);
        return;
    }
    copyPixels8(data, rect.size, rect.size.width, originOf(rect));
}

// The canvas writes 8-bit pixels in red-first byte order into either 32-bit layout; a BGRA32 frame
// buffer needs them as its fills have them (blue first). Each row inside the bitmap is widened to
// RGBA order and copied with the conversion of the 32-bit copy.
void RFBFramebuffer::putPixels8Exchanged(const uint8_t* data, NIntRect rect) {
    NIntRect inside = NIntRect::intersection(rect, bounds());
    if (inside.size.width <= 0 || inside.size.height <= 0) return;
    std::vector<uint32_t> row(size_t(inside.size.width));
    for (int64_t y = inside.origin.y; y < inside.origin.y + inside.size.height; ++y) {
        const uint8_t* source =
            data + (y - rect.origin.y) * rect.size.width + (inside.origin.x - rect.origin.x);
        for (int64_t x = 0; x < inside.size.width; ++x) row[size_t(x)] = npixel::from8(source[x]);
        copyPixels32(row.data(), NIntSize{inside.size.width, 1}, inside.size.width * 4,
                     NIntPoint{inside.origin.x, y}, false);
    }
}

void RFBFramebuffer::putPixels16(const uint8_t* data, NIntRect rect) {
    if (!data) return;
    NLockGuard guard(lock_);
    if (internalFormat() == NBitmapFormatRGB555) {
        copyPixels555(data, rect.size, rect.size.width * 2, originOf(rect), false);
    } else {
        copyPixels565(data, rect.size, rect.size.width * 2, originOf(rect), false);
    }
}

void RFBFramebuffer::putPixels24(const uint8_t* data, NIntRect rect) {
    if (!data) return;
    NLockGuard guard(lock_);
    if (is16Bit()) return;
    copyPixels24(data, rect.size, rect.size.width * 3, originOf(rect));
}

void RFBFramebuffer::putPixels32(const uint8_t* data, NIntRect rect) {
    if (!data) return;
    NLockGuard guard(lock_);
    copyPixelsWithFormat(data, rect.size, rect.size.width * 4, originOf(rect));
}

void RFBFramebuffer::putPixels32Stride(const uint8_t* data, NIntRect rect, int32_t stride) {
    if (!data) return;
    NLockGuard guard(lock_);
    copyPixels32(data, rect.size, int64_t(stride) * 4, originOf(rect), false);
}

void RFBFramebuffer::putPixels32StrideAlt(const uint8_t* data, NIntRect rect, int32_t stride) {
    if (!data) return;
    NLockGuard guard(lock_);
    copyPixels32BGRA(data, rect.size, int64_t(stride) * 4, originOf(rect), false);
}

void RFBFramebuffer::putPixels32Rows(const uint8_t* data, NIntRect rect) {
    if (!data) return;
    NLockGuard guard(lock_);
    copyPixels32(data, rect.size, rect.size.width * 4, originOf(rect), false);
}

void RFBFramebuffer::copyRect(int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY) {
    if ((srcX | srcY | dstX | dstY) & kBlockCoordinateInvalid) return;
    NLockGuard guard(lock_);
    copyBlock8x8(NIntPoint{srcX & kLow16Bits, srcY & kLow16Bits},
                 NIntPoint{dstX & kLow16Bits, dstY & kLow16Bits});
}

void RFBFramebuffer::scrollRows(int32_t x, int32_t y) {
    auto x16 = static_cast<int16_t>(x), above16 = static_cast<int16_t>(y - kBlockSize);
    if (x16 < 0 || above16 < 0) return;
    NLockGuard guard(lock_);
    copyBlock8x8(NIntPoint{x16, above16}, NIntPoint{x16, above16 + kBlockSize});
}

void RFBFramebuffer::copyRect(NIntRect source, NIntPoint destination) {
    NLockGuard guard(lock_);
    NBitmapCanvas::copyRect(source, destination);
}
