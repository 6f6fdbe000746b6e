// Raw (encoding 0): width x height pixels, row by row, in the connection's pixel format, put into
// the frame buffer as they arrive, in bands of rows of at most kBandBytes (or one row), so a
// rectangle of any size needs no more buffer than that.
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

    static constexpr uint64_t kBandBytes = 256 * 1024;

protected:
    ~RFBDecoderRaw() override = default;

private:
    NResult decodeBands(NIntRect rect, uint32_t bytesPerPixel);
};
