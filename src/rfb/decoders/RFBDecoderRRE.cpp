#include "rfb/decoders/RFBDecoderRRE.h"

#include "rfb/decoders/RFBDecoderPixels.h"

void* RFBDecoderRRE::cast(const char* token) {
    N_CAST_AS(RFBDecoderRRE)
    return RFBDecoder::cast(token);
}

NResult RFBDecoderRRE::decodeRect8(NIntRect rect) {
    return rfbDecodeSubrectangles(source(), frameBuffer(), rect, 1, false);
}

NResult RFBDecoderRRE::decodeRect16(NIntRect rect) {
    return rfbDecodeSubrectangles(source(), frameBuffer(), rect, 2, false);
}

NResult RFBDecoderRRE::decodeRect32(NIntRect rect) {
    return rfbDecodeSubrectangles(source(), frameBuffer(), rect, 4, false);
}
