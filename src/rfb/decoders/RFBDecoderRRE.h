// RRE (encoding 2): a background pixel and a list of solid subrectangles with 16-bit coordinates.
#pragma once

#include "rfb/decoders/RFBDecoder.h"

class RFBDecoderRRE : public RFBDecoder {
    N_OBJECT(RFBDecoderRRE)
public:
    RFBDecoderRRE() = default;
    void* cast(const char* token) override;

    NResult decodeRect8(NIntRect rect) override;
    NResult decodeRect16(NIntRect rect) override;
    NResult decodeRect32(NIntRect rect) override;

protected:
    ~RFBDecoderRRE() override = default;
};
