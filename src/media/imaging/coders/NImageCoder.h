// Image decoders and encoders: compressed images (PNG, JPEG, and what Qt's image readers know) into
// bitmaps, and bitmaps into PNG or JPEG files.
//
// Callers never name a codec. `NImageDecoder::decodeImageData` walks the implementations registered
// under "NImageDecoder" (PNG first, then the Qt-backed decoder for JPEG, GIF, BMP, TIFF, ...) until
// one succeeds; `NImageEncoder::encoderForFormat` answers the first registered encoder that handles
// an image format. The bitmap given to a decoder has its pixel format set; the decoder sizes it and
// fills it, and delivers the byte order of that format (R, G, B, A for RGBA32, B, G, R, A for BGRA32):
// callers never swap channels afterwards.
//
// Decoders take outside input (clipboard images, remote rectangles): corrupt, truncated or hostile
// data gives a negative result, never a crash, and images beyond kNImageDecodeMaxPixels are refused
// before their pixels are allocated.
//
// Threads: decoders and encoders keep no state between calls, so any thread may use its own.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "media/imaging/NBitmap.h"

class NData;
class NMutableData;

enum NImageFormat : int32_t {
    NImageFormatPNG = 0,
    NImageFormatJPEG = 1,
};

// The largest picture a decoder accepts (width × height): 8192 × 8192, a quarter of a gigabyte at
// four bytes a pixel. Sizes come from outside; a bigger claim is refused before anything is allocated.
constexpr int64_t kNImageDecodeMaxPixels = int64_t(1) << 26;

// True when a decoder may allocate a picture of this size.
inline bool nimageDecodeSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kNBitmapMaxDimension && height <= kNBitmapMaxDimension &&
           width * height <= kNImageDecodeMaxPixels;
}

class NImageDecoder : public NObject {
    N_OBJECT(NImageDecoder)

public:
    // Walks the registered decoders (preferred ones first, then the others in the factory's order)
    // until one answers NResultOK. NResultFail without data or bitmap, or without any decoder;
    // otherwise the last decoder's result. The bitmap may be resized even when decoding fails.
    static NResult decodeImageData(NData* data, NBitmap* bitmap);

    void* cast(const char* token) override;

    virtual bool isPreferredDecoder() { return false; }
    // Sizes and fills `bitmap` (its pixel format set by the caller) from the image in `data`.
    virtual NResult decodeData(NData* data, NBitmap* bitmap) = 0;

protected:
    NImageDecoder() = default;
};

class NImageEncoder : public NObject {
    N_OBJECT(NImageEncoder)

public:
    // The first registered encoder that handles the format (after selectFormat), or none.
    static NRef<NImageEncoder> encoderForFormat(int32_t format);
    // Tries every encoder that handles the format until one succeeds; the last result, or
    // NResultFail without any.
    static NResult encodeImage(NBitmap* bitmap, NMutableData* output, int32_t format);

    void* cast(const char* token) override;

    // Replaces the contents of `output` by the encoded file.
    virtual NResult encodeBitmap(NBitmap* bitmap, NMutableData* output) = 0;
    virtual bool handlesFormat(int32_t format) = 0;
    // NResultOK when the format is handled, NResultFail otherwise.
    virtual NResult selectFormat(int32_t format) { return handlesFormat(format) ? NResultOK : NResultFail; }

protected:
    NImageEncoder() = default;
};

// Encoders whose output has a quality (JPEG): 0 to 1.
class MImageEncoderQuality : public virtual MObject {
    N_INTERFACE(MImageEncoderQuality)

public:
    virtual void setQuality(float quality) = 0;

protected:
    ~MImageEncoderQuality() override = default;
};
