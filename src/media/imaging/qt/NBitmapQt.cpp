#include "media/imaging/qt/NBitmapQt.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

QImage::Format storageFormat(int32_t format) {
    return format == NBitmapFormatRGB565 ? QImage::Format_RGB16 : QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

void* NBitmapQt::cast(const char* token) {
    N_CAST_AS(NBitmapQt)
    if (token == kNBitmapPlatformInterface) return static_cast<NBitmap*>(this);
    N_CAST_AS(MBitmapDrawing)
    return NBitmap::cast(token);
}

NRef<NObject> NBitmapQt::copy() {
    Guard guard(lock_);
    NRef<NBitmapQt> other = nnew<NBitmapQt>();
    other->setPixelFormat(pixelFormat());
    other->setFlipped(flipped());
    other->image_ = image_.copy();
    other->size_ = other->image_.isNull() ? NIntSize{0, 0} : size_;
    return other;
}

void NBitmapQt::setPixelFormat(int32_t format) {
    Guard guard(lock_);
    NBitmap::setPixelFormat(format);
}

void NBitmapQt::recordLock() {
    if (lockCount_ > 0 && !image_.isNull()) {
        lockedBits_ = image_.bits();
        lockedStride_ = image_.bytesPerLine();
    } else {
        lockedBits_ = nullptr;
        lockedStride_ = 0;
    }
}

void NBitmapQt::lockPixels() {
    Guard guard(lock_);
    if (image_.isNull()) return;
    ++lockCount_;
    if (lockCount_ == 1) recordLock();
}

void NBitmapQt::unlockPixels() {
    Guard guard(lock_);
    if (image_.isNull() || lockCount_ == 0) return;
    --lockCount_;
    if (lockCount_ == 0) recordLock();
}

void NBitmapQt::setSize(NIntSize size) {
    Guard guard(lock_);
    image_ = QImage();
    size_ = NIntSize{0, 0};
    bool valid = size.width >= 0 && size.height >= 0 && size.width <= kNBitmapMaxDimension &&
                 size.height <= kNBitmapMaxDimension &&
                 size.width * size.height * bytesPerPixel() <= kNBitmapMaxByteLength;
    if (valid) {
        image_ = QImage(int(size.width), int(size.height), storageFormat(pixelFormat()));
        if (!image_.isNull()) size_ = size;
    }
    // A bitmap resized while locked stays locked, on its new rows.
    if (image_.isNull()) lockCount_ = 0;
    recordLock();
}

int64_t NBitmapQt::bytesPerPixel() {
    Guard guard(lock_);
    if (!image_.isNull()) return image_.depth() / 8;
    return pixelFormat() == NBitmapFormatRGB565 ? 2 : 4;
}

int64_t NBitmapQt::bytesPerRow() {
    Guard guard(lock_);
    return lockedStride_;
}

uint8_t* NBitmapQt::rowAddress(int64_t y) {
    Guard guard(lock_);
    return lockedBits_ ? lockedBits_ + y * lockedStride_ : nullptr;
}

uint8_t* NBitmapQt::pixelData() {
    Guard guard(lock_);
    return lockedBits_;
}

NIntSize NBitmapQt::size() {
    Guard guard(lock_);
    return size_;
}

int64_t NBitmapQt::byteLength() {
    Guard guard(lock_);
    return lockedBits_ ? lockedStride_ * size_.height : 0;
}

int32_t NBitmapQt::lockCount() {
    Guard guard(lock_);
    return lockCount_;
}

QImage NBitmapQt::image() {
    Guard guard(lock_);
    return image_.copy();
}
