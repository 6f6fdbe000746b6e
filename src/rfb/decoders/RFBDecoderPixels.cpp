#include "rfb/decoders/RFBDecoderPixels.h"

#include <algorithm>

#include "media/imaging/NPixelFormat.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/RFBWire.h"

namespace {

constexpr uint64_t kRREFieldBytes = 8;    // x, y, width, height as U16
constexpr uint64_t kCoRREFieldBytes = 4;  // the same as U8
// Records read at once: 12 bytes at most each, so a batch fits the network buffer's smallest size.
constexpr uint64_t kSubrectBatch = 160;

}  // namespace

NResult rfbDecodeSubrectangles(RFBNetworkSource* source, RFBFramebuffer* frameBuffer, NIntRect rect,
                               uint32_t bytesPerPixel, bool compact) {
    uint8_t header[4 + 4];
    NResult r = source->readExactly(header, 4 + bytesPerPixel);
    if (r.failed()) return r;
    uint64_t count = rfbReadU32(header);
    // More subrectangles than the rectangle has pixels is no rectangle of this size: refused before
    // the records are read.
    if (count > uint64_t(rect.size.width) * uint64_t(rect.size.height)) return NResultFBInvalidMessageFormat;
    rfbFillWithPixel(frameBuffer, header + 4, bytesPerPixel, rect);
    uint64_t recordSize = bytesPerPixel + (compact ? kCoRREFieldBytes : kRREFieldBytes);
    // The records in batches, so a count of any size needs no more buffer than one batch.
    for (uint64_t done = 0; done < count;) {
        uint64_t batch = count - done < kSubrectBatch ? count - done : kSubrectBatch;
        r = source->readExactly(source->networkBuffer(), batch * recordSize);
        if (r.failed()) return r;
        const uint8_t* record = source->networkBuffer();
        for (uint64_t i = 0; i < batch; ++i, record += recordSize) {
            const uint8_t* f = record + bytesPerPixel;
            NIntRect sub = compact ? NIntRect{{f[0], f[1]}, {f[2], f[3]}}
                                   : NIntRect{{rfbReadU16(f), rfbReadU16(f + 2)},
                                              {rfbReadU16(f + 4), rfbReadU16(f + 6)}};
            sub.origin.x += rect.origin.x;
            sub.origin.y += rect.origin.y;
            rfbFillWithPixel(frameBuffer, record, bytesPerPixel, sub);
        }
        done += batch;
    }
    return NResultOK;
}

RFBTilePainter::RFBTilePainter(RFBFramebuffer* frameBuffer, uint32_t bytesPerPixel)
    : frameBuffer_(frameBuffer), bytesPerPixel_(bytesPerPixel) {
    frameBuffer_->lock().lock();
    int32_t format = frameBuffer_->internalFormat();
    uint32_t bitmapBytes = nbitmapFormatIs16Bit(format) ? 2 : 4;
    base_ = frameBuffer_->pixelData();
    direct_ = base_ && format != NBitmapFormatNone && bitmapBytes == bytesPerPixel;
    bytesPerRow_ = frameBuffer_->bytesPerRow();
    size_ = frameBuffer_->size();
}

RFBTilePainter::~RFBTilePainter() {
    frameBuffer_->lock().unlock();
}

void RFBTilePainter::put(const uint8_t* pixels, NIntRect rect) {
    if (!direct_) {
        rfbPutPixels(frameBuffer_, pixels, bytesPerPixel_, rect);
        return;
    }
    NIntRect c = clip(rect);
    int64_t sourceRow = rect.size.width * bytesPerPixel_;
    const uint8_t* from =
        pixels + (c.origin.y - rect.origin.y) * sourceRow + (c.origin.x - rect.origin.x) * bytesPerPixel_;
    for (int64_t y = 0; y < c.size.height; ++y, from += sourceRow) {
        std::memcpy(base_ + (c.origin.y + y) * bytesPerRow_ + c.origin.x * bytesPerPixel_, from,
                    size_t(c.size.width * bytesPerPixel_));
    }
}
