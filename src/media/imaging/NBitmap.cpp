#include "media/imaging/NBitmap.h"

#include <cstdlib>
#include <cstring>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"

namespace {

int64_t roundUpTo8(int64_t n) {
    return (n + 7) & ~int64_t(7);
}

bool validSize(NIntSize size) {
    return size.width >= 0 && size.height >= 0 && size.width <= kNBitmapMaxDimension &&
           size.height <= kNBitmapMaxDimension;
}

// Rows of this many bytes and this many of them stay within the storage limit.
bool validStorage(int64_t bytesPerRow, int64_t rows) {
    return bytesPerRow >= 0 && rows >= 0 && bytesPerRow <= kNBitmapMaxByteLength &&
           (rows == 0 || bytesPerRow <= kNBitmapMaxByteLength / rows);
}

}  // namespace

const char* nbitmapFormatName(int32_t format) {
    switch (format) {
        case NBitmapFormatRGBA32:
            return "RGBA32";
        case NBitmapFormatRGB555:
            return "RGB555";
        case NBitmapFormatBGRA32:
            return "BGRA32";
        case NBitmapFormatRGB565:
            return "RGB565";
        default:
            return nullptr;
    }
}

// ---- NBitmap ----

NRef<NBitmap> NBitmap::bitmapWithFormat(int32_t format, MObject* context) {
    NRef<NClassFactory> factory = NClassFactory::shared();
    NRef<NBitmap> bitmap = factory->createObjectAs<NBitmap>(kNBitmapPlatformInterface, 0);
    if (bitmap) {
        bitmap->setContext(context);
        bitmap->setPixelFormat(format);
        return bitmap;
    }
    return NBitmapGeneric::bitmapWithFormat(format);
}

void* NBitmap::cast(const char* token) {
    N_CAST_AS(NBitmap)
    return NObject::cast(token);
}

NRef<NString> NBitmap::description() {
    const char* name = nbitmapFormatName(pixelFormat());
    NIntSize s = size();
    return NString::stringWithCFormat("<NBitmap %s %lldx%lld %lld>", name ? name : "", (long long)s.width,
                                      (long long)s.height, (long long)bytesPerRow());
}

NRef<NData> NBitmap::pixelDataCopy() {
    lockPixels();
    NIntSize s = size();
    int64_t rowBytes = s.width * bytesPerPixel();
    NRef<NData> result;
    if (pixelData() && rowBytes > 0 && s.height > 0 && rowBytes <= bytesPerRow()) {
        NRef<NMutableData> data = NMutableData::dataWithLength(uint64_t(rowBytes * s.height));
        uint8_t* out = static_cast<uint8_t*>(data->mutableBytes());
        for (int64_t y = 0; y < s.height; ++y)
            std::memcpy(out + y * rowBytes, rowAddress(y), size_t(rowBytes));
        result = std::move(data);
    } else {
        result = NData::dataWithBytes(nullptr, 0);
    }
    unlockPixels();
    return result;
}

// ---- NBitmapGeneric ----

NRef<NBitmapGeneric> NBitmapGeneric::bitmapWithFormat(int32_t format) {
    NRef<NBitmapGeneric> bitmap = nnew<NBitmapGeneric>();
    bitmap->setPixelFormat(format);
    return bitmap;
}

NRef<NBitmapGeneric> NBitmapGeneric::bitmapInPagesWithFormat(int32_t format) {
    NRef<NBitmapGeneric> bitmap = bitmapWithFormat(format);
    bitmap->inPages_ = true;
    return bitmap;
}

NRef<NBitmapGeneric> NBitmapGeneric::bitmapWithData(int32_t format, NIntSize size, int64_t bytesPerRow,
                                                    bool flipped, const void* data, bool copy) {
    if (!validSize(size) || !validStorage(bytesPerRow, roundUpTo8(size.height) + 8)) return nullptr;
    if (bytesPerRow < size.width * nbitmapFormatBytesPerPixel(format)) return nullptr;
    if (!data && size.width > 0 && size.height > 0) return nullptr;
    NRef<NBitmapGeneric> bitmap = bitmapWithFormat(format);
    bitmap->setFlipped(flipped);
    if (copy) {
        bitmap->allocate(size, bytesPerRow, roundUpTo8(size.height) + 8);
        if (bitmap->data_ && data) std::memcpy(bitmap->data_, data, size_t(bytesPerRow * size.height));
    } else {
        bitmap->size_ = size;
        bitmap->bytesPerRow_ = bytesPerRow;
        bitmap->byteLength_ = bytesPerRow * size.height;
        bitmap->data_ = static_cast<uint8_t*>(const_cast<void*>(data));
        bitmap->ownsData_ = false;
    }
    return bitmap;
}

NBitmapGeneric::~NBitmapGeneric() {
    releaseStorage();
}

void* NBitmapGeneric::cast(const char* token) {
    N_CAST_AS(NBitmapGeneric)
    return NBitmap::cast(token);
}

NRef<NObject> NBitmapGeneric::copy() {
    return bitmapWithData(pixelFormat(), size_, bytesPerRow_, flipped(), data_, true);
}

void NBitmapGeneric::releaseStorage() {
    if (pages_)
        pages_.release();
    else if (ownsData_)
        std::free(data_);
    data_ = nullptr;
    ownsData_ = true;
    zeroed_ = false;
}

void NBitmapGeneric::allocate(NIntSize size, int64_t bytesPerRow, int64_t rows) {
    releaseStorage();
    size_ = NIntSize{0, 0};
    bytesPerRow_ = 0;
    byteLength_ = -1;
    if (!validSize(size) || !validStorage(bytesPerRow, rows)) return;
    int64_t length = bytesPerRow * rows;
    // One byte at least, so an empty bitmap still has an address.
    if (inPages_) {
        NZeroedBlock::Options pages;
        pages.mappedFrom = 0;  // whole pages whatever the size
        if (!pages_.allocate(size_t(length > 0 ? length : 1), pages)) return;
        data_ = static_cast<uint8_t*>(pages_.data());
        zeroed_ = true;
    } else {
        data_ = static_cast<uint8_t*>(std::malloc(size_t(length > 0 ? length : 1)));
    }
    if (!data_) return;
    size_ = size;
    bytesPerRow_ = bytesPerRow;
    byteLength_ = length;
}

void NBitmapGeneric::setSize(NIntSize size) {
    if (data_ && size.width == size_.width && size.height == size_.height) return;
    if (!validSize(size)) {
        allocate(size, -1, -1);
        return;
    }
    int64_t bytesPerRow = bytesPerPixel() * roundUpTo8(size.width);
    allocate(size, bytesPerRow, roundUpTo8(size.height) + 8);
}

void NBitmapGeneric::setSizeWithBytesPerRow(NIntSize size, int64_t bytesPerRow) {
    if (data_ && size.width == size_.width && size.height == size_.height && bytesPerRow == bytesPerRow_)
        return;
    if (!validSize(size)) {
        allocate(size, -1, -1);
        return;
    }
    int64_t minimum = size.width * bytesPerPixel();
    allocate(size, bytesPerRow > minimum ? bytesPerRow : minimum, size.height);
}
