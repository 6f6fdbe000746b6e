// ZRLE (encoding 16): one zlib stream for the connection; each rectangle's payload inflates into
// 64 x 64 tiles, each raw, solid, palette-packed, run-length or palette run-length. Pixels are
// compressed pixels (CPIXELs): 3 bytes at 32 bits per pixel, else the pixel's own size.
//
// The compressed payload is read in chunks and inflated through a window that is refilled as the tiles
// need it, so a rectangle of any size costs a fixed amount of memory whatever its runs look like. A
// payload longer than any encoding of the rectangle is refused before it is read; once the tiles are
// complete the rest of the payload goes through the stream (the next rectangle continues it) and may
// not inflate to anything, so a zlib bomb is stopped after one window. A failed rectangle ends the
// connection and the rest of its payload is left unread. Tiles are composed in the decoder's own
// tile buffer and drawn with the frame buffer's clipped operations.
#pragma once

#include <cstdint>

#include "rfb/decoders/RFBDecoder.h"

class NZLibHelper;
struct RFBZRLEInput;

class RFBDecoderZRLE : public RFBDecoder {
    N_OBJECT(RFBDecoderZRLE)
public:
    RFBDecoderZRLE();
    void* cast(const char* token) override;

    NResult decodeRect(NIntRect rect, const RFBPixelFormat& format) override;

protected:
    ~RFBDecoderZRLE() override;

private:
    NResult decodeTile(RFBZRLEInput& in, NIntRect tile, uint32_t cpixelSize);
    NResult decodeRawTile(RFBZRLEInput& in, NIntRect tile, uint32_t cpixelSize);
    NResult decodeSolidTile(RFBZRLEInput& in, NIntRect tile, uint32_t cpixelSize);
    NResult readPalette(RFBZRLEInput& in, uint32_t count, uint32_t cpixelSize);
    NResult decodePackedTile(RFBZRLEInput& in, NIntRect tile, uint32_t count, uint32_t cpixelSize);
    NResult decodeRLETile(RFBZRLEInput& in, NIntRect tile, uint32_t cpixelSize);
    NResult decodePaletteRLETile(RFBZRLEInput& in, NIntRect tile);
    void drawComposed(NIntRect tile, uint32_t cpixelSize);

    NRef<NZLibHelper> stream_;
    uint32_t palette_[128] = {};
    // The composed tile: pixel values in the wire pixel's size (4 bytes for 3-byte CPIXELs).
    uint32_t tile_[64 * 64] = {};
};
