#include "rfb/decoders/RFBDecoderMVS.h"

#include "foundation/core/NLog.h"
#include "media/screencodecs/QDDecoderMVS.h"
#include "rfb/RFBNetworkSource.h"

RFBDecoderMVS::RFBDecoderMVS() : codec_(nnew<QDDecoderMVS>()) {
    // A bad cache index is only logged by the codec: the packet goes on.
    codec_->setStrictCacheIndex(false);
}

RFBDecoderMVS::~RFBDecoderMVS() = default;

void* RFBDecoderMVS::cast(const char* token) {
    N_CAST_AS(RFBDecoderMVS)
    return RFBDecoder::cast(token);
}

void RFBDecoderMVS::setStrictCacheIndex(bool strict) {
    codec_->setStrictCacheIndex(strict);
}

NResult RFBDecoderMVS::decodeRect32(NIntRect rect) {
    uint8_t bytes[4];
    NResult r = source()->readExactly(bytes, 4);
    if (r.failed()) return r;
    uint64_t length = rfbReadU32(bytes);
    if (length > kMaxPacketLength) {
        nlog("RFBDecoderMVS", this, kNLogLevelDebug, "error: packet is too big.");
        return NResultFBInvalidMessageFormat;
    }
    uint8_t* packet = readIntoNetworkBuffer(length, &r);
    if (!packet) return r;
    return codec_->updateQuantization(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height, packet,
                                      length, layer());
}
