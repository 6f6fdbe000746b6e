#include "media/imaging/coders/NDIBImage.h"

#include <cstring>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NImageCoder.h"
#include "media/imaging/coders/NImageEncoderPNG.h"

namespace {

constexpr char kNDIBImageTag[] = "WinHelper";
constexpr uint32_t kNDIBInfoHeaderSize = 40;
constexpr uint32_t kNDIBCompressionRGB = 0;
constexpr uint32_t kNDIBCompressionBitFields = 3;

uint32_t dibImageLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A channel read through its mask, scaled to eight bits; 0 for an empty mask.
struct DIBImageChannel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit DIBImageChannel(uint32_t m) : mask(m) {
        if (!mask) return;
        while (!((mask >> shift) & 1)) ++shift;
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
    }
    uint8_t read(uint32_t pixel) const {
        if (!bits) return 0;
        uint32_t value = (pixel & mask) >> shift;
        if (bits >= 8) return uint8_t(value >> (bits - 8));
        return uint8_t(value * 255 / ((uint32_t(1) << bits) - 1));
    }
};

}  // namespace

NResult NDIBImage::decodeDIB(NData* dib, NBitmap* bitmap, bool* hasAlpha) {
    if (hasAlpha) *hasAlpha = false;
    if (!dib || !bitmap || dib->length() < kNDIBInfoHeaderSize) return NResultFail;
    const uint8_t* bytes = dib->bytes();
    uint64_t length = dib->length();
    uint32_t headerSize = dibImageLE32(bytes);
    if (headerSize < kNDIBInfoHeaderSize || headerSize > length) return NResultFail;
    int32_t width = int32_t(dibImageLE32(bytes + 4));
    int32_t rawHeight = int32_t(dibImageLE32(bytes + 8));
    uint32_t bitCount = uint32_t(bytes[14]) | uint32_t(bytes[15]) << 8;
    uint32_t compression = dibImageLE32(bytes + 16);
    bool topDown = rawHeight < 0;
    int64_t height = topDown ? -int64_t(rawHeight) : int64_t(rawHeight);
    if (width <= 0 || height <= 0 || !nimageDecodeSizeAllowed(width, height)) return NResultFail;
    bool fields = compression == kNDIBCompressionBitFields;
    if (!((compression == kNDIBCompressionRGB && (bitCount == 24 || bitCount == 32)) ||
          (fields && bitCount == 32)))
        return NResultFail;
    // Masks: behind a 40-byte header, else inside the longer header (red, green, blue, alpha at 40).
    uint32_t red = 0x00ff0000, green = 0x0000ff00, blue = 0x000000ff, alpha = 0xff000000;
    uint64_t pixelOffset = headerSize;
    if (fields) {
        if (headerSize == kNDIBInfoHeaderSize) {
            if (length < pixelOffset + 12) return NResultFail;
            red = dibImageLE32(bytes + 40);
            green = dibImageLE32(bytes + 44);
            blue = dibImageLE32(bytes + 48);
            alpha = 0;
            pixelOffset += 12;
        } else {
            if (headerSize < 56) return NResultFail;
            red = dibImageLE32(bytes + 40);
            green = dibImageLE32(bytes + 44);
            blue = dibImageLE32(bytes + 48);
            alpha = dibImageLE32(bytes + 52);
        }
    }
    uint32_t coloursUsed = dibImageLE32(bytes + 32);
    if (coloursUsed > 256) return NResultFail;
    pixelOffset += uint64_t(coloursUsed) * 4;  // a colour table a true-colour DIB may still carry
    uint64_t rowBytes = (uint64_t(width) * bitCount + 31) / 32 * 4;
    if (pixelOffset > length || (length - pixelOffset) / rowBytes < uint64_t(height)) return NResultFail;

    bitmap->setPixelFormat(NBitmapFormatBGRA32);
    bitmap->setSize(NIntSize{width, height});
    if (!bitmap->pixelData() || bitmap->size().width != width) {
        nlog(kNDIBImageTag, nullptr, kNLogLevelWarn, "failed to create bitmap [%dx%d].", width, int(height));
        return NResultFail;
    }
    DIBImageChannel r(red), g(green), b(blue), a(alpha);
    bool anyAlpha = false;
    const uint8_t* pixels = bytes + pixelOffset;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + uint64_t(topDown ? y : height - 1 - y) * rowBytes;
        uint8_t* out = bitmap->rowAddress(y);
        if (bitCount == 24) {
            for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 0xff;
            }
        } else if (!fields) {
            std::memcpy(out, in, size_t(width) * 4);
            for (int32_t x = 0; x < width && !anyAlpha; ++x) anyAlpha = out[4 * x + 3] != 0;
        } else {
            for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
                uint32_t pixel = dibImageLE32(in);
                out[0] = b.read(pixel);
                out[1] = g.read(pixel);
                out[2] = r.read(pixel);
                out[3] = a.read(pixel);
                anyAlpha = anyAlpha || out[3] != 0;
            }
        }
    }
    if (!anyAlpha && bitCount == 32)
        for (int64_t y = 0; y < height; ++y) {
            uint8_t* out = bitmap->rowAddress(y);
            for (int32_t x = 0; x < width; ++x) out[4 * x + 3] = 0xff;
        }
    if (hasAlpha) *hasAlpha = anyAlpha;
    return NResultOK;
}

NRef<NData> NDIBImage::pngDataFromDIB(NData* dib) {
    NRef<NBitmap> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatBGRA32);
    bool hasAlpha = false;
    if (!bitmap || decodeDIB(dib, bitmap.get(), &hasAlpha).failed()) return nullptr;
    NRef<NImageEncoder> encoder = NImageEncoder::encoderForFormat(NImageFormatPNG);
    if (!encoder) return nullptr;
    if (NImageEncoderPNG* png = ncast<NImageEncoderPNG>(encoder.get())) png->setKeepAlpha(hasAlpha);
    NRef<NMutableData> output = NMutableData::data();
    if (encoder->encodeBitmap(bitmap.get(), output.get()).failed()) return nullptr;
    return NRef<NData>(output.get());
}
