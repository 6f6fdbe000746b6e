#include "rfb/decoders/RFBDecoderRaw.h"

#include "rfb/decoders/RFBDecoderPixels.h"

void* RFBDecoderRaw::cast(const char* token) {
    N_CAST_AS(RFBDecoderRaw)
    return RFBDecoder::cast(token);
}

NResult RFBDecoderRaw::decodeBands(NIntRect rect, uint32_t bytesPerPixel) {
    uint64_t rowBytes = uint64_t(rect.size.width) * bytesPerPixel;
    if (rowBytes == 0) return NResultOK;
    int64_t bandRows = rowBytes >= kBandBytes ? 1 : int64_t(kBandBytes / rowBytes);
    for (int64_t y = 0; y < rect.size.height; y += bandRows) {
        int64_t rows = rect.size.height - y < bandRows ? rect.size.height - y : bandRows;
        NResult r;
        const uint8_t* pixels = readIntoNetworkBuffer(rowBytes * uint64_t(rows), &r);
        if (!pixels) return r;
        rfbPutPixels(frameBuffer(), pixels, bytesPerPixel,
                     NIntRect{{rect.origin.x, rect.origin.y + y}, {rect.size.width, rows}});
    }
    return NResultOK;
}

NResult RFBDecoderRaw::decodeRect8(NIntRect rect) {
    return decodeBands(rect, 1);
}

NResult RFBDecoderRaw::decodeRect16(NIntRect rect) {
    return decodeBands(rect, 2);
}

NResult RFBDecoderRaw::decodeRect32(NIntRect rect) {
    return decodeBands(rect, 4);
}
