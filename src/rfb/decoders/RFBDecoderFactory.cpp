#include "rfb/decoders/RFBDecoderFactory.h"

#include "foundation/NClassFactory.h"
#include "rfb/decoders/RFBDecoderCoRRE.h"
#include "rfb/decoders/RFBDecoderHextile.h"
#include "rfb/decoders/RFBDecoderRRE.h"
#include "rfb/decoders/RFBDecoderRaw.h"
#include "rfb/decoders/RFBDecoderTight.h"
#include "rfb/decoders/RFBDecoderZRLE.h"
#include "rfb/decoders/RFBDecoderZlib.h"
#include "rfb/decoders/RFBDecoderZlibHex.h"
#include "settings/RFBSettings.h"

namespace {

NRef<RFBDecoder> zlibDecoder(int32_t mode) {
    NRef<RFBDecoderZlib> decoder = nnew<RFBDecoderZlib>();
    decoder->setMode(mode);
    return decoder;
}

}  // namespace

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
        case kRFBEncodingZlib:
            return zlibDecoder(kRFBZlibModePlain);
        case kRFBEncodingAppleMono:
            return zlibDecoder(kRFBZlibModeAppleMono);
        case kRFBEncodingAppleGrey:
            return zlibDecoder(kRFBZlibModeAppleGrey);
        case kRFBEncodingAppleRGB555:
            return zlibDecoder(kRFBZlibModeAppleRGB555);
        case kRFBEncodingUltraZip:
            return zlibDecoder(kRFBZlibModeUltra);
        case kRFBEncodingZlibHex:
            return nnew<RFBDecoderZlibHex>();
        case kRFBEncodingZRLE:
            return nnew<RFBDecoderZRLE>();
        case kRFBEncodingTight:
            return nnew<RFBDecoderTight>();
        case kRFBEncodingAppleMVS:
            return ncast<RFBDecoder>(
                NClassFactory::shared()->createObject(kNClassFactoryName, kRFBDecoderMVSClass));
        default:
            return nullptr;
    }
}
