#include "rfb/decoders/RFBDecoderHextile.h"

#include <cstring>

#include "foundation/core/NLog.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBDecoderPixels.h"

namespace {

constexpr int64_t kTileSize = 16;

// The subencoding bits of a tile.
enum : uint8_t {
    kHextileRaw = 1,
    kHextileBackgroundSpecified = 2,
    kHextileForegroundSpecified = 4,
    kHextileAnySubrects = 8,
    kHextileSubrectsColoured = 16,
};

}  // namespace

RFBDecoderHextile::RFBDecoderHextile() {
    nlog("RFBDecoderHextile", this, kNLogLevelDebug, "[RFBDecoderHextile] initialized.");
}

void* RFBDecoderHextile::cast(const char* token) {
    N_CAST_AS(RFBDecoderHextile)
    return RFBDecoder::cast(token);
}

NResult RFBDecoderHextile::decodeRect(NIntRect rect, const RFBPixelFormat& format) {
    uint32_t bytesPerPixel = format.bitsPerPixel == 32 ? 4 : format.bitsPerPixel == 16 ? 2 : 1;
    int64_t right = rect.origin.x + rect.size.width, bottom = rect.origin.y + rect.size.height;
    for (int64_t y = rect.origin.y; y < bottom; y += kTileSize) {
        int64_t height = bottom - y < kTileSize ? bottom - y : kTileSize;
        for (int64_t x = rect.origin.x; x < right; x += kTileSize) {
            int64_t width = right - x < kTileSize ? right - x : kTileSize;
            NResult r = decodeTile(NIntRect{{x, y}, {width, height}}, bytesPerPixel);
            if (r.failed()) return r;
        }
    }
    return NResultOK;
}

NResult RFBDecoderHextile::decodeTile(NIntRect tile, uint32_t bytesPerPixel) {
    uint8_t subencoding;
    NResult r = source()->readExactly(&subencoding, 1);
    if (r.failed()) return r;
    if (subencoding & kHextileRaw) {
        // At most 16 x 16 x 4 bytes, which the network buffer always holds.
        uint64_t count = uint64_t(tile.size.width * tile.size.height) * bytesPerPixel;
        r = source()->readExactly(source()->networkBuffer(), count);
        if (r.failed()) return r;
        RFBTilePainter painter(frameBuffer(), bytesPerPixel);
        painter.put(source()->networkBuffer(), tile);
        return NResultOK;
    }
    if (subencoding & kHextileBackgroundSpecified) {
        r = source()->readExactly(background_, bytesPerPixel);
        if (r.failed()) return r;
    }
    if (subencoding & kHextileForegroundSpecified) {
        r = source()->readExactly(foreground_, bytesPerPixel);
        if (r.failed()) return r;
    }
    uint8_t count = 0;
    bool coloured = (subencoding & kHextileSubrectsColoured) != 0;
    if (subencoding & kHextileAnySubrects) {
        r = source()->readExactly(&count, 1);
        if (r.failed()) return r;
        // At most 255 x 6 bytes: within the network buffer's smallest size.
        r = source()->readExactly(source()->networkBuffer(),
                                  count * uint64_t(coloured ? bytesPerPixel + 2 : 2));
        if (r.failed()) return r;
    }
    RFBTilePainter painter(frameBuffer(), bytesPerPixel);
    painter.fill(background_, tile);
    paintSubrects(painter, tile, bytesPerPixel, count, coloured);
    return NResultOK;
}

void RFBDecoderHextile::paintSubrects(RFBTilePainter& painter, NIntRect tile, uint32_t bytesPerPixel,
                                      uint32_t count, bool coloured) {
    uint64_t recordSize = coloured ? bytesPerPixel + 2 : 2;
    const uint8_t* record = source()->networkBuffer();
    for (uint32_t i = 0; i < count; ++i, record += recordSize) {
        if (coloured) std::memcpy(foreground_, record, bytesPerPixel);
        const uint8_t* geometry = record + (coloured ? bytesPerPixel : 0);
        NIntRect sub{{tile.origin.x + (geometry[0] >> 4), tile.origin.y + (geometry[0] & 15)},
                     {(geometry[1] >> 4) + 1, (geometry[1] & 15) + 1}};
        painter.fill(foreground_, sub);
    }
}
