// The PNG decoder (libpng), first in the "NImageDecoder" chain. Pixels arrive premultiplied by their
// alpha, in the byte order of the bitmap's 32-bit format; grey images become g, g, g, a.
//
// Hostile files are refused with NResultFail: libpng's errors return here (not abort the process),
// reads stop at the end of the data, and sizes beyond kNImageDecodeMaxPixels (or a side beyond
// 65536) are refused before the bitmap is sized. Bitmaps of a 16-bit format are refused too (the
// Qt-backed decoder after this one converts for them).
#pragma once

#include "media/imaging/coders/NImageCoder.h"

class NImageDecoderPNG : public NImageDecoder {
    N_OBJECT(NImageDecoderPNG)

public:
    NImageDecoderPNG() = default;

    void* cast(const char* token) override;
    NResult decodeData(NData* data, NBitmap* bitmap) override;
};
