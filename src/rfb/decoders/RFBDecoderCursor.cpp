#include "rfb/decoders/RFBDecoderCursor.h"

#include <cstring>

#include "media/imaging/NPixelFormat.h"
#include "rfb/RFBNetworkSource.h"

RFBDecoderCursor::RFBDecoderCursor(int32_t format32)
    : format_(format32), bitmap_(NBitmapGeneric::bitmapWithFormat(format32)) {}

RFBDecoderCursor::~RFBDecoderCursor() = default;

void* RFBDecoderCursor::cast(const char* token) {
    N_CAST_AS(RFBDecoderCursor)
    return RFBDecoder::cast(token);
}

NResult RFBDecoderCursor::decodeRect8(NIntRect rect) {
    return decode(rect, 1);
}

NResult RFBDecoderCursor::decodeRect16(NIntRect rect) {
    return decode(rect, 2);
}

NResult RFBDecoderCursor::decodeRect32(NIntRect rect) {
    return decode(rect, 4);
}

NResult RFBDecoderCursor::decode(NIntRect rect, uint32_t bytesPerPixel) {
    hotspot_ = rect.origin;
    NIntSize size = rect.size;
    if (size.width > kRFBMaxCursorSide || size.height > kRFBMaxCursorSide)
        return NResultFBInvalidMessageFormat;
    uint64_t pixelBytes = uint64_t(size.width * size.height) * bytesPerPixel;
    uint64_t maskBytes = uint64_t((size.width + 7) / 8 * size.height);
    NResult r;
    uint8_t* data = readIntoNetworkBuffer(pixelBytes + maskBytes, &r);
    if (!data) return r;
    if (size.width == 0 || size.height == 0) return NResultOK;
    bitmap_->setSize(size);
    if (!bitmap_->pixelData()) return NResultFail;
    convertPixels(data, size, bytesPerPixel);
    applyMask(data + pixelBytes, size);
    return NResultOK;
}

void RFBDecoderCursor::convertPixels(const uint8_t* pixels, NIntSize size, uint32_t bytesPerPixel) {
    bool is555 = frameBuffer() && frameBuffer()->internalFormat() == NBitmapFormatRGB555;
    for (int64_t y = 0; y < size.height; ++y) {
        uint8_t* row = bitmap_->rowAddress(y);
        for (int64_t x = 0; x < size.width; ++x, pixels += bytesPerPixel) {
            uint32_t value;
            if (bytesPerPixel == 4) {
                value = npixel::load32(pixels);
            } else if (bytesPerPixel == 2) {
                uint16_t v = npixel::load16(pixels);
                value = npixel::fromCanonical(format_, is555 ? npixel::from555(v) : npixel::from565(v));
            } else {
                value = npixel::fromCanonical(format_, npixel::from8(pixels[0]));
            }
            npixel::store32(row + x * 4, value);
        }
    }
}

void RFBDecoderCursor::applyMask(const uint8_t* mask, NIntSize size) {
    int64_t maskRow = (size.width + 7) / 8;
    for (int64_t y = 0; y < size.height; ++y, mask += maskRow) {
        uint8_t* row = bitmap_->rowAddress(y);
        for (int64_t x = 0; x < size.width; ++x) {
            bool opaque = (mask[x / 8] >> (7 - x % 8)) & 1;
            if (opaque) {
                row[x * 4 + 3] = 0xFF;
            } else {
                npixel::store32(row + x * 4, 0);
            }
        }
    }
}
