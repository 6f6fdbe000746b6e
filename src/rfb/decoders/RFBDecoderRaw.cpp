#include "rfb/decoders/RFBDecoderRaw.h"

#include "rfb/RFBFramebuffer.h"

void* RFBDecoderRaw::cast(const char* token) {
    N_CAST_AS(RFBDecoderRaw)
    return RFBDecoder::cast(token);
}

const uint8_t* RFBDecoderRaw::readPixels(NIntRect rect, uint64_t bytesPerPixel, NResult* result) {
    uint64_t count = uint64_t(rect.size.width) * uint64_t(rect.size.height) * bytesPerPixel;
    return readIntoNetworkBuffer(count, result);
}

NResult RFBDecoderRaw::decodeRect8(NIntRect rect) {
    NResult r;
    const uint8_t* pixels = readPixels(rect, 1, &r);
    if (pixels) frameBuffer()->putPixels8(pixels, rect);
    return r;
}

NResult RFBDecoderRaw::decodeRect16(NIntRect rect) {
    NResult r;
    const uint8_t* pixels = readPixels(rect, 2, &r);
    if (pixels) frameBuffer()->putPixels16(pixels, rect);
    return r;
}

NResult RFBDecoderRaw::decodeRect32(NIntRect rect) {
    NResult r;
    const uint8_t* pixels = readPixels(rect, 4, &r);
    if (pixels) frameBuffer()->putPixels32(pixels, rect);
    return r;
}
