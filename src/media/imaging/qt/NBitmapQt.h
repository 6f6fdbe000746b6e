// The platform bitmap over a QImage: this system's "NBitmapPlatform", which `NBitmap::bitmapWithFormat`
// makes when the media library's Qt part is offered. RGB565 bitmaps are stored as 16-bit images, every
// other format as 32-bit premultiplied ARGB images (bytes B, G, R, A in memory; the canvas writes the
// bytes of the bitmap's own format into them unchanged).
//
// Pixel memory is reachable only while the pixels are locked: `lockPixels` counts, and the first lock
// records the image's rows until the last `unlockPixels`; unlocked, `pixelData` is null and
// `bytesPerRow` 0. Every operation takes the bitmap's own recursive lock, so it may be used from
// several threads. Resizing discards the pixels.
#pragma once

#include <QImage>
#include <mutex>

#include "media/imaging/NBitmap.h"

class NBitmapQt : public NBitmap {
    N_OBJECT(NBitmapQt)

public:
    NBitmapQt() = default;

    // Answers NBitmapQt, "NBitmapPlatform" and NBitmap.
    void* cast(const char* token) override;
    // A new bitmap of the same format and size with a copy of the pixels.
    NRef<NObject> copy() override;

    void setPixelFormat(int32_t format) override;
    void lockPixels() override;
    void unlockPixels() override;
    // A size beyond the limits, or an image that cannot be allocated, leaves no image (size 0 × 0).
    void setSize(NIntSize size) override;
    int64_t bytesPerPixel() override;
    int64_t bytesPerRow() override;
    uint8_t* rowAddress(int64_t y) override;
    uint8_t* pixelData() override;
    NIntSize size() override;
    // The bytes of the locked rows (0 while unlocked or without an image).
    int64_t byteLength() override;

    int32_t lockCount();
    // A copy of the image (for drawing it with Qt).
    QImage image();

private:
    // Records the image's rows while locked (after the image was replaced too).
    void recordLock();

    std::recursive_mutex lock_;
    NIntSize size_{0, 0};
    QImage image_;
    int32_t lockCount_ = 0;
    uint8_t* lockedBits_ = nullptr;
    int64_t lockedStride_ = 0;
};
