// Hextile (encoding 5): the rectangle in tiles of 16 x 16 pixels (narrower or lower at the right and
// bottom edges), row by row, each raw or a background with solid subrectangles. The background and
// foreground pixels belong to the decoder: they carry over from tile to tile and from rectangle to
// rectangle for the whole connection, as the encoding defines.
#pragma once

#include "rfb/decoders/RFBDecoder.h"

class RFBDecoderHextile : public RFBDecoder {
    N_OBJECT(RFBDecoderHextile)
public:
    RFBDecoderHextile();
    void* cast(const char* token) override;

    // 4-byte pixels at 32 bits per pixel, 2-byte ones at 16, 1-byte ones at any other size.
    NResult decodeRect(NIntRect rect, const RFBPixelFormat& format) override;

protected:
    ~RFBDecoderHextile() override = default;

private:
    // Reads a whole tile, then paints it under the frame buffer's lock.
    NResult decodeTile(NIntRect tile, uint32_t bytesPerPixel);
    void paintSubrects(class RFBTilePainter& painter, NIntRect tile, uint32_t bytesPerPixel, uint32_t count,
                       bool coloured);

    uint8_t background_[4] = {0, 0, 0, 0};
    uint8_t foreground_[4] = {0, 0, 0, 0};
};
