// CoRRE (encoding 4): RRE with 8-bit subrectangle coordinates and sizes.
#pragma once

#include "rfb/decoders/RFBDecoder.h"

class RFBDecoderCoRRE : public RFBDecoder {
    N_OBJECT(RFBDecoderCoRRE)
public:
    RFBDecoderCoRRE() = default;
    void* cast(const char* token) override;

    NResult decodeRect8(NIntRect rect) override;
    NResult decodeRect16(NIntRect rect) override;
    NResult decodeRect32(NIntRect rect) override;

protected:
    ~RFBDecoderCoRRE() override = default;
};
