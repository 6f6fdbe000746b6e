// JPEG over libjpeg(-turbo).
//
// `NImageEncoderJPEG` is registered under "NImageEncoder" for NImageFormatJPEG (quality 0.7 unless
// set). Picture rows are fed straight from 32-bit bitmaps, read in the bitmap's own byte order, so
// RGBA32 and BGRA32 bitmaps both come out in their true colours; 16-bit bitmaps are widened a row at
// a time.
//
// `NImageDecoderJPEG` is not registered (the Qt-backed decoder reads JPEG for the decoder chain); it
// reads JFIF files into bitmaps of any format. Corrupt or hostile input gives NResultFail: libjpeg's
// errors return here, a file that ends early ends its picture, and sizes beyond
// kNImageDecodeMaxPixels are refused before the bitmap is sized.
#pragma once

#include <cstdint>

#include "media/imaging/coders/NImageCoder.h"

class NImageEncoderJPEG : public NImageEncoder, public MImageEncoderQuality {
    N_OBJECT(NImageEncoderJPEG)

public:
    static constexpr float kDefaultQuality = 0.7f;

    NImageEncoderJPEG() = default;

    // Answers NImageEncoderJPEG, NImageEncoder, and MImageEncoderQuality for the quality interface.
    void* cast(const char* token) override;
    // NResultFail without a bitmap, output or pixels, or when libjpeg fails.
    NResult encodeBitmap(NBitmap* bitmap, NMutableData* output) override;
    bool handlesFormat(int32_t format) override { return format == NImageFormatJPEG; }
    // 0 to 1; libjpeg's quality is the truncated hundredfold.
    void setQuality(float quality) override { quality_ = quality; }
    float quality() const { return quality_; }

private:
    float quality_ = kDefaultQuality;
};

class NImageDecoderJPEG : public NImageDecoder {
    N_OBJECT(NImageDecoderJPEG)

public:
    NImageDecoderJPEG() = default;

    void* cast(const char* token) override;
    // Only JFIF files (at least 10 bytes, "JFIF" at byte 6); grey and colour pictures, written with
    // the canvas into the bitmap's format.
    NResult decodeData(NData* data, NBitmap* bitmap) override;
};
