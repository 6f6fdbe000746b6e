// The PNG encoder (libpng), registered under "NImageEncoder" for NImageFormatPNG. 32-bit bitmaps are
// written as RGB (colour type 2), or RGBA with `keepAlpha`; 16-bit bitmaps as RGB widened by the
// pixel-format rules. With `tryPalette` a picture of at most 256 colours is written as an indexed
// PNG of 1, 2, 4 or 8 bits a pixel (alpha ignored). Rows are written top line first: a `flipped`
// bitmap's storage is read from its last row.
#pragma once

#include <cstdint>

#include "media/imaging/coders/NImageCoder.h"

class NImageEncoderPNG : public NImageEncoder {
    N_OBJECT(NImageEncoderPNG)

public:
    NImageEncoderPNG() = default;

    void* cast(const char* token) override;
    // NResultFail without a bitmap, output or pixels, or when libpng fails.
    NResult encodeBitmap(NBitmap* bitmap, NMutableData* output) override;
    bool handlesFormat(int32_t format) override { return format == NImageFormatPNG; }

    // Red, green, blue and alpha instead of red, green and blue for 32-bit bitmaps.
    bool keepAlpha() const { return keepAlpha_; }
    void setKeepAlpha(bool keep) { keepAlpha_ = keep; }
    // zlib level 1, memory level 8, Z_FILTERED and no row filters, instead of level 9.
    bool fastCompression() const { return fastCompression_; }
    void setFastCompression(bool fast) { fastCompression_ = fast; }
    // Try an indexed encoding first.
    bool tryPalette() const { return tryPalette_; }
    void setTryPalette(bool tryPalette) { tryPalette_ = tryPalette; }

    // The indexed encoding alone: NResultOverflow for a picture of more than 256 colours.
    NResult encodeIndexed(NBitmap* bitmap, NMutableData* output);
    // The truecolour encoding alone.
    NResult encodeTruecolour(NBitmap* bitmap, NMutableData* output);

private:
    bool keepAlpha_ = false;
    bool fastCompression_ = false;
    bool tryPalette_ = false;
};
