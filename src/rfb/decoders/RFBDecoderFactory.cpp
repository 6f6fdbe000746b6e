#include "rfb/decoders/RFBDecoderFactory.h"

#include "rfb/decoders/RFBDecoderCoRRE.h"
#include "rfb/decoders/RFBDecoderHextile.h"
#include "rfb/decoders/RFBDecoderRRE.h"
#include "rfb/decoders/RFBDecoderRaw.h"
#include "settings/RFBSettings.h"

NRef<RFBDecoder> rfbDecoderForEncoding(int32_t encoding) {
    switch (encoding) {
        case kRFBEncodingRaw:
            return nnew<RFBDecoderRaw>();
        case kRFBEncodingRRE:
            return nnew<RFBDecoderRRE>();
        case kRFBEncodingCoRRE:
            return nnew<RFBDecoderCoRRE>();
        case kRFBEncodingHextile:
            return nnew<RFBDecoderHextile>();
        default:
            return nullptr;
    }
}
