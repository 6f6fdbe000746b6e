// Raw (encoding 0): width x height pixels, row by row, in the connection's pixel format, put into
// the frame buffer as they arrive. The byte count is computed in 64 bits; a count the network buffer
// cannot grow to ends the rectangle with NResultOverflow.
#pragma once

#include "rfb/decoders/RFBDecoder.h"

class RFBDecoderRaw : public RFBDecoder {
    N_OBJECT(RFBDecoderRaw)
public:
    RFBDecoderRaw() = default;
    void* cast(const char* token) override;

    NResult decodeRect8(NIntRect rect) override;
    NResult decodeRect16(NIntRect rect) override;
    NResult decodeRect32(NIntRect rect) override;

protected:
    ~RFBDecoderRaw() override = default;

private:
    // The rectangle's pixels of `bytesPerPixel` bytes each in the network buffer, or null.
    const uint8_t* readPixels(NIntRect rect, uint64_t bytesPerPixel, NResult* result);
};
