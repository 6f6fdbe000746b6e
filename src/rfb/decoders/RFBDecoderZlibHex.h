// ZlibHex (encoding 8): Hextile's 16 x 16 tiles, where a tile may come as zlib-compressed raw pixels
// (through one zlib stream) or as a zlib-compressed Hextile tile body (through a second stream); the
// other tiles are plain Hextile. Both streams, and the background and foreground pixels, carry over
// for the whole connection.
#pragma once

#include <cstdint>

#include "rfb/decoders/RFBDecoder.h"

class NZLibHelper;
class RFBTilePainter;

class RFBDecoderZlibHex : public RFBDecoder {
    N_OBJECT(RFBDecoderZlibHex)
public:
    RFBDecoderZlibHex();
    void* cast(const char* token) override;

    NResult decodeRect8(NIntRect rect) override;
    NResult decodeRect16(NIntRect rect) override;
    NResult decodeRect32(NIntRect rect) override;

protected:
    ~RFBDecoderZlibHex() override;

private:
    NResult decodeTiles(NIntRect rect, uint32_t bytesPerPixel);
    NResult decodeTile(NIntRect tile, uint32_t bytesPerPixel);
    // Reads a 2-byte length and that many bytes, and inflates them with the stream into the zlib
    // buffer: the inflated length in *produced.
    NResult inflateTile(NZLibHelper* stream, uint64_t* produced);
    // Reads a plain tile body from the network into `body`: its length in *length.
    NResult readPlainBody(uint8_t subencoding, uint32_t bytesPerPixel, uint8_t* body, uint64_t* length);
    // Paints a tile body (background, foreground, subrectangles as the subencoding says): false when
    // the body is shorter than the subencoding asks.
    bool paintBody(NIntRect tile, uint8_t subencoding, uint32_t bytesPerPixel, const uint8_t* body,
                   uint64_t length);

    uint8_t background_[4] = {0, 0, 0, 0};
    uint8_t foreground_[4] = {0, 0, 0, 0};
    NRef<NZLibHelper> rawStream_;
    NRef<NZLibHelper> hextileStream_;
};
