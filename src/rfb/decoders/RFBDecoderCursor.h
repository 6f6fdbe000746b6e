// The cursor shape pseudo-encoding (-239): the rectangle's position is the hotspot, its size the
// cursor's; the payload is the picture in the connection's pixel format and a one-bit transparency
// mask. The decoder draws into a small 32-bit bitmap of its own (not the frame buffer), which the
// server-message reader hands to the session with the hotspot.
#pragma once

#include <cstdint>

#include "media/imaging/NBitmap.h"
#include "rfb/decoders/RFBDecoder.h"

// The largest cursor side taken; a larger cursor fails the rectangle (NResultFBInvalidMessageFormat)
// before anything of it is read.
constexpr int64_t kRFBMaxCursorSide = 512;

class RFBDecoderCursor : public RFBDecoder {
    N_OBJECT(RFBDecoderCursor)
public:
    // The session's 32-bit bitmap format (RGBA32 or BGRA32).
    explicit RFBDecoderCursor(int32_t format32);
    void* cast(const char* token) override;

    NResult decodeRect8(NIntRect rect) override;
    NResult decodeRect16(NIntRect rect) override;
    NResult decodeRect32(NIntRect rect) override;

    // The bitmap, changed in place by every cursor rectangle.
    NRef<NBitmap> cursorBitmap() const { return bitmap_; }
    NIntPoint hotspot() const { return hotspot_; }

protected:
    ~RFBDecoderCursor() override;

private:
    NResult decode(NIntRect rect, uint32_t bytesPerPixel);
    void convertPixels(const uint8_t* pixels, NIntSize size, uint32_t bytesPerPixel);
    void applyMask(const uint8_t* mask, NIntSize size);

    int32_t format_;
    NRef<NBitmapGeneric> bitmap_;
    NIntPoint hotspot_{0, 0};
};
