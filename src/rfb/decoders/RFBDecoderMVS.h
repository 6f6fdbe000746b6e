// The Apple MVS encoding (1011) of the RFB client: each rectangle is a 4-byte length and one packet of
// the MVS screen codec, which draws into the session's frame buffer under the frame buffer's lock. The
// RFB decoder factory creates it by its class name (registered by nstartupOfferRFB).
#pragma once

#include <cstdint>

#include "rfb/decoders/RFBDecoder.h"

class QDDecoderMVS;

class RFBDecoderMVS : public RFBDecoder {
    N_OBJECT(RFBDecoderMVS)
public:
    // The largest packet taken; a longer one fails the rectangle before it is read.
    static constexpr uint64_t kMaxPacketLength = 100000000;

    RFBDecoderMVS();
    void* cast(const char* token) override;

    NResult decodeRect32(NIntRect rect) override;
    void setStrictCacheIndex(bool strict);

protected:
    ~RFBDecoderMVS() override;

private:
    NRef<QDDecoderMVS> codec_;
};
