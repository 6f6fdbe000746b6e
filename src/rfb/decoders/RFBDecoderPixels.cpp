#include "rfb/decoders/RFBDecoderPixels.h"

#include "rfb/RFBNetworkSource.h"
#include "rfb/RFBWire.h"

namespace {

constexpr uint64_t kRREFieldBytes = 8;    // x, y, width, height as U16
constexpr uint64_t kCoRREFieldBytes = 4;  // the same as U8

}  // namespace

NResult rfbDecodeSubrectangles(RFBNetworkSource* source, RFBFramebuffer* frameBuffer, NIntRect rect,
                               uint32_t bytesPerPixel, bool compact) {
    uint8_t header[4 + 4];
    NResult r = source->readExactly(header, 4 + bytesPerPixel);
    if (r.failed()) return r;
    uint64_t count = rfbReadU32(header);
    rfbFillWithPixel(frameBuffer, header + 4, bytesPerPixel, rect);
    uint64_t recordSize = bytesPerPixel + (compact ? kCoRREFieldBytes : kRREFieldBytes);
    r = source->ensureNetworkBuffer(count * recordSize);
    if (r.failed()) return r;
    r = source->readExactly(source->networkBuffer(), count * recordSize);
    if (r.failed()) return r;
    const uint8_t* record = source->networkBuffer();
    for (uint64_t i = 0; i < count; ++i, record += recordSize) {
        const uint8_t* f = record + bytesPerPixel;
        NIntRect sub =
            compact ? NIntRect{{f[0], f[1]}, {f[2], f[3]}}
                    : NIntRect{{rfbReadU16(f), rfbReadU16(f + 2)}, {rfbReadU16(f + 4), rfbReadU16(f + 6)}};
        sub.origin.x += rect.origin.x;
        sub.origin.y += rect.origin.y;
        rfbFillWithPixel(frameBuffer, record, bytesPerPixel, sub);
    }
    return NResultOK;
}
