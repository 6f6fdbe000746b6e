#include "rfb/decoders/RFBDecoderZlibHex.h"

#include <cstring>

#include "foundation/core/NLog.h"
#include "foundation/io/NZLibHelper.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBDecoderPixels.h"

namespace {

constexpr int64_t kZlibHexTileSize = 16;
// The most an inflated tile may hold: a raw tile is at most 16 x 16 x 4 bytes, a tile body at most
// two pixels, a count and 255 coloured subrectangles.
constexpr uint64_t kTileCapacity = 2048;

enum : uint8_t {
    kZlibHexHextileRaw = 1,
    kZlibHexHextileBackgroundSpecified = 2,
    kZlibHexHextileForegroundSpecified = 4,
    kZlibHexHextileAnySubrects = 8,
    kZlibHexHextileSubrectsColoured = 16,
    kZlibHexRaw = 32,
    kZlibHexTile = 64,
};

}  // namespace

RFBDecoderZlibHex::RFBDecoderZlibHex()
    : rawStream_(NZLibHelper::helper()), hextileStream_(NZLibHelper::helper()) {
    nlog("RFBDecoderZlibHex", this, kNLogLevelDebug, "[RFBDecoderZlibHex] initialized.");
}

RFBDecoderZlibHex::~RFBDecoderZlibHex() = default;

void* RFBDecoderZlibHex::cast(const char* token) {
    N_CAST_AS(RFBDecoderZlibHex)
    return RFBDecoder::cast(token);
}

NResult RFBDecoderZlibHex::decodeRect8(NIntRect rect) {
    return decodeTiles(rect, 1);
}

NResult RFBDecoderZlibHex::decodeRect16(NIntRect rect) {
    return decodeTiles(rect, 2);
}

NResult RFBDecoderZlibHex::decodeRect32(NIntRect rect) {
    return decodeTiles(rect, 4);
}

NResult RFBDecoderZlibHex::decodeTiles(NIntRect rect, uint32_t bytesPerPixel) {
    NResult r = source()->ensureZlibBuffer(kTileCapacity);
    if (r.failed()) return r;
    int64_t right = rect.origin.x + rect.size.width, bottom = rect.origin.y + rect.size.height;
    for (int64_t y = rect.origin.y; y < bottom; y += kZlibHexTileSize) {
        int64_t height = bottom - y < kZlibHexTileSize ? bottom - y : kZlibHexTileSize;
        for (int64_t x = rect.origin.x; x < right; x += kZlibHexTileSize) {
            int64_t width = right - x < kZlibHexTileSize ? right - x : kZlibHexTileSize;
            r = decodeTile(NIntRect{{x, y}, {width, height}}, bytesPerPixel);
            if (r.failed()) return r;
        }
    }
    return NResultOK;
}

NResult RFBDecoderZlibHex::decodeTile(NIntRect tile, uint32_t bytesPerPixel) {
    uint8_t subencoding;
    NResult r = source()->readExactly(&subencoding, 1);
    if (r.failed()) return r;
    uint64_t rawLength = uint64_t(tile.size.width * tile.size.height) * bytesPerPixel;
    if (subencoding & kZlibHexHextileRaw) {
        r = source()->readExactly(source()->networkBuffer(), rawLength);
        if (r.failed()) return r;
        RFBTilePainter painter(frameBuffer(), bytesPerPixel);
        painter.put(source()->networkBuffer(), tile);
        return NResultOK;
    }
    uint64_t length = 0;
    if (subencoding & (kZlibHexRaw | kZlibHexTile)) {
        bool raw = (subencoding & kZlibHexRaw) != 0;
        r = inflateTile(raw ? rawStream_.get() : hextileStream_.get(), &length);
        if (r.failed()) return r;
        if (raw) {
            if (length < rawLength) return NResultFBInvalidMessageFormat;
            RFBTilePainter painter(frameBuffer(), bytesPerPixel);
            painter.put(source()->zlibBuffer(), tile);
            return NResultOK;
        }
    } else {
        r = readPlainBody(subencoding, bytesPerPixel, source()->zlibBuffer(), &length);
        if (r.failed()) return r;
    }
    bool whole = paintBody(tile, subencoding, bytesPerPixel, source()->zlibBuffer(), length);
    return whole ? NResultOK : NResultFBInvalidMessageFormat;
}

NResult RFBDecoderZlibHex::inflateTile(NZLibHelper* stream, uint64_t* produced) {
    uint8_t bytes[2];
    NResult r = source()->readExactly(bytes, 2);
    if (r.failed()) return r;
    uint64_t length = rfbReadU16(bytes);
    // At most 65535 bytes: within what the network buffer is grown to.
    uint8_t* data = readIntoNetworkBuffer(length, &r);
    if (!data) return r;
    return stream->decompressBuffer(data, length, source()->zlibBuffer(), kTileCapacity, produced);
}

NResult RFBDecoderZlibHex::readPlainBody(uint8_t subencoding, uint32_t bytesPerPixel, uint8_t* body,
                                         uint64_t* length) {
    uint64_t at = 0;
    uint64_t head = ((subencoding & kZlibHexHextileBackgroundSpecified) ? bytesPerPixel : 0) +
                    ((subencoding & kZlibHexHextileForegroundSpecified) ? bytesPerPixel : 0) +
                    ((subencoding & kZlibHexHextileAnySubrects) ? 1 : 0);
    NResult r = source()->readExactly(body, head);
    if (r.failed()) return r;
    at = head;
    if (subencoding & kZlibHexHextileAnySubrects) {
        uint64_t record = (subencoding & kZlibHexHextileSubrectsColoured) ? bytesPerPixel + 2 : 2;
        uint64_t count = body[head - 1];
        r = source()->readExactly(body + at, count * record);
        if (r.failed()) return r;
        at += count * record;
    }
    *length = at;
    return NResultOK;
}

bool RFBDecoderZlibHex::paintBody(NIntRect tile, uint8_t subencoding, uint32_t bytesPerPixel,
                                  const uint8_t* body, uint64_t length) {
    uint64_t at = 0;
    if (subencoding & kZlibHexHextileBackgroundSpecified) {
        if (length - at < bytesPerPixel) return false;
        std::memcpy(background_, body + at, bytesPerPixel);
        at += bytesPerPixel;
    }
    if (subencoding & kZlibHexHextileForegroundSpecified) {
        if (length - at < bytesPerPixel) return false;
        std::memcpy(foreground_, body + at, bytesPerPixel);
        at += bytesPerPixel;
    }
    uint64_t count = 0;
    bool coloured = (subencoding & kZlibHexHextileSubrectsColoured) != 0;
    uint64_t record = coloured ? bytesPerPixel + 2 : 2;
    if (subencoding & kZlibHexHextileAnySubrects) {
        if (length - at < 1) return false;
        count = body[at++];
        if ((length - at) / record < count) return false;
    }
    RFBTilePainter painter(frameBuffer(), bytesPerPixel);
    painter.fill(background_, tile);
    for (uint64_t i = 0; i < count; ++i, at += record) {
        if (coloured) std::memcpy(foreground_, body + at, bytesPerPixel);
        const uint8_t* geometry = body + at + (coloured ? bytesPerPixel : 0);
        painter.fill(foreground_,
                     NIntRect{{tile.origin.x + (geometry[0] >> 4), tile.origin.y + (geometry[0] & 15)},
                              {(geometry[1] >> 4) + 1, (geometry[1] & 15) + 1}});
    }
    return true;
}
