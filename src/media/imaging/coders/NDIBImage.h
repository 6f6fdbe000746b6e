// Packed device-independent bitmaps (DIB): a BITMAPINFOHEADER (40 bytes or one of its longer
// successors, little-endian) followed by the bit masks when the compression says so, and the pixels,
// rows padded to four bytes, bottom-up for a positive height and top-down for a negative one.
//
// `pngDataFromDIB` converts the forms a clipboard holds in practice: uncompressed 24- and 32-bit DIBs
// and 32-bit bit-field DIBs. The PNG is written by the encoder registered for PNG; a 32-bit DIB keeps
// its alpha only when some pixel has a non-zero alpha (most programs leave that byte 0, which would
// otherwise be a fully transparent picture). DIBs come from other programs: every size is checked
// against the bytes there are before a pixel is read.
//
// Any thread (no state).
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NBitmap;
class NData;

class NDIBImage {
public:
    // Sizes and fills `bitmap` (format BGRA32 set here) from the DIB; NResultFail for another kind of
    // DIB or one whose pixels do not fit its bytes. `hasAlpha` tells whether some alpha byte was set.
    static NResult decodeDIB(NData* dib, NBitmap* bitmap, bool* hasAlpha);
    // The DIB as a PNG file, or null: other kinds of DIB, or no PNG encoder registered.
    static NRef<NData> pngDataFromDIB(NData* dib);
};
