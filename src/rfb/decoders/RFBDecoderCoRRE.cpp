#include "rfb/decoders/RFBDecoderCoRRE.h"

#include "rfb/decoders/RFBDecoderPixels.h"

void* RFBDecoderCoRRE::cast(const char* token) {
    N_CAST_AS(RFBDecoderCoRRE)
    return RFBDecoder::cast(token);
}

NResult RFBDecoderCoRRE::decodeRect8(NIntRect rect) {
    return rfbDecodeSubrectangles(source(), frameBuffer(), rect, 1, true);
}

NResult RFBDecoderCoRRE::decodeRect16(NIntRect rect) {
    return rfbDecodeSubrectangles(source(), frameBuffer(), rect, 2, true);
}

NResult RFBDecoderCoRRE::decodeRect32(NIntRect rect) {
    return rfbDecodeSubrectangles(source(), frameBuffer(), rect, 4, true);
}
