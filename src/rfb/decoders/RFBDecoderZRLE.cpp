#include "rfb/decoders/RFBDecoderZRLE.h"

#include <cstring>

#include "foundation/core/NLog.h"
#include "foundation/io/NZLibHelper.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBDecoderPixels.h"
#include "rfb/decoders/RFBInflater.h"

namespace {

constexpr char kRFBDecoderZRLETag[] = "RFBDecoderZRLE";
constexpr int64_t kZRLETileSize = 64;
// The inflate window: larger than the largest raw tile (64 x 64 x 4 bytes and the subencoding).
constexpr uint64_t kWindowSize = 64 * 1024;
// Compressed bytes are read from the network in chunks of this size.
constexpr uint64_t kRFBDecoderZRLEChunkSize = 64 * 1024;
constexpr uint32_t kMaxPalette = 127;

enum : uint8_t {
    kZRLERaw = 0,
    kZRLESolid = 1,
    kZRLEPlainRLE = 128,
};

// The most bytes a rectangle's tiles can take before compression: every pixel a CPIXEL with a run
// byte (plain RLE of single pixels, the longest form), and every tile a subencoding byte and a full
// palette.
uint64_t maxTileBytes(NIntSize size, uint32_t cpixelSize) {
    const uint64_t width = uint64_t(size.width), height = uint64_t(size.height);
    const uint64_t tiles =
        ((width + kZRLETileSize - 1) / kZRLETileSize) * ((height + kZRLETileSize - 1) / kZRLETileSize);
    return width * height * (cpixelSize + 1) + tiles * (1 + kMaxPalette * cpixelSize);
}

}  // namespace

// The inflated bytes of one payload, refilled from the compressed bytes on demand.
struct RFBZRLEInput {
    RFBInflater inflater;
    uint8_t* window;
    uint64_t start = 0, end = 0;
    NResult status = NResultOK;

    // True when `count` (at most kWindowSize) inflated bytes are at hand.
    bool need(uint64_t count) {
        if (end - start >= count) return true;
        std::memmove(window, window + start, end - start);
        end -= start;
        start = 0;
        while (end < count && status == NResultOK) {
            uint8_t* out = window + end;
            uint64_t room = kWindowSize - end;
            status = inflater.inflate(&out, &room);
            end = uint64_t(out - window);
            if (room > 0) break;  // the payload is used up
        }
        return end >= count;
    }
    const uint8_t* take(uint64_t count) {
        const uint8_t* p = window + start;
        start += count;
        return p;
    }
    // A failure of its own, or a malformed payload.
    NResult failure() const { return status.failed() ? status : NResultFBInvalidMessageFormat; }
};

namespace {

// A CPIXEL as the value the tile is composed of: the 3-byte form with alpha 0xFF, else as it is.
inline uint32_t cpixel(const uint8_t* p, uint32_t size) {
    switch (size) {
        case 3:
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u;
        case 2:
            return uint32_t(p[0]) | uint32_t(p[1]) << 8;
        default:
            return p[0];
    }
}

uint32_t drawSize(uint32_t cpixelSize) {
    return cpixelSize == 3 ? 4 : cpixelSize;
}

}  // namespace

RFBDecoderZRLE::RFBDecoderZRLE() : stream_(NZLibHelper::helper()) {}

RFBDecoderZRLE::~RFBDecoderZRLE() = default;

void* RFBDecoderZRLE::cast(const char* token) {
    N_CAST_AS(RFBDecoderZRLE)
    return RFBDecoder::cast(token);
}

NResult RFBDecoderZRLE::decodeRect(NIntRect rect, const RFBPixelFormat& format) {
    uint32_t cpixelSize = format.bitsPerPixel == 32 ? 3 : format.bitsPerPixel == 16 ? 2 : 1;
    uint8_t bytes[4];
    NResult r = source()->readExactly(bytes, 4);
    if (r.failed()) return r;
    uint64_t length = rfbReadU32(bytes);
    // A payload longer than any encoding of the rectangle ends it before a byte of it is read.
    if (length > rfbMaxDeflatedLength(maxTileBytes(rect.size, cpixelSize))) {
        nlog(kRFBDecoderZRLETag, this, kNLogLevelInfo, "payload of %llu bytes is too long for %d:%d.",
             (unsigned long long)length, int(rect.size.width), int(rect.size.height));
        return NResultFBInvalidMessageFormat;
    }
    r = source()->ensureNetworkBuffer(kRFBDecoderZRLEChunkSize);
    if (!r.failed()) r = source()->ensureZlibBuffer(kWindowSize);
    if (r.failed()) return r;
    RFBZRLEInput in{
        RFBInflater(source(), stream_.get(), length, source()->networkBuffer(), kRFBDecoderZRLEChunkSize),
        source()->zlibBuffer()};
    int64_t right = rect.origin.x + rect.size.width, bottom = rect.origin.y + rect.size.height;
    for (int64_t y = rect.origin.y; y < bottom && !r.failed(); y += kZRLETileSize) {
        int64_t height = bottom - y < kZRLETileSize ? bottom - y : kZRLETileSize;
        for (int64_t x = rect.origin.x; x < right && !r.failed(); x += kZRLETileSize) {
            int64_t width = right - x < kZRLETileSize ? right - x : kZRLETileSize;
            r = decodeTile(in, NIntRect{{x, y}, {width, height}}, cpixelSize);
        }
    }
    // A failed rectangle ends the connection: the rest of its payload is not inflated.
    if (r.failed()) return r;
    if (in.status.failed()) return in.status;
    // The rest goes through the stream (the next rectangle continues it), but it may not hold data:
    // the rectangle is complete.
    if (in.end > in.start) {
        nlog(kRFBDecoderZRLETag, this, kNLogLevelInfo, "more data than the rectangle holds.");
        return NResultFBInvalidMessageFormat;
    }
    r = in.inflater.finish(in.window, kWindowSize, 0);
    if (r == NResultFBInvalidMessageFormat)
        nlog(kRFBDecoderZRLETag, this, kNLogLevelInfo, "more data than the rectangle holds.");
    return r;
}

NResult RFBDecoderZRLE::decodeTile(RFBZRLEInput& in, NIntRect tile, uint32_t cpixelSize) {
    if (!in.need(1)) return in.failure();
    uint8_t subencoding = *in.take(1);
    if (subencoding == kZRLERaw) return decodeRawTile(in, tile, cpixelSize);
    if (subencoding == kZRLESolid) return decodeSolidTile(in, tile, cpixelSize);
    if (subencoding == kZRLEPlainRLE) return decodeRLETile(in, tile, cpixelSize);
    if (subencoding < kZRLEPlainRLE) {
        NResult r = readPalette(in, subencoding, cpixelSize);
        return r.failed() ? r : decodePackedTile(in, tile, subencoding, cpixelSize);
    }
    NResult r = readPalette(in, subencoding - kZRLEPlainRLE, cpixelSize);
    if (r.failed()) return r;
    r = decodePaletteRLETile(in, tile);
    if (!r.failed()) drawComposed(tile, cpixelSize);
    return r;
}

NResult RFBDecoderZRLE::decodeRawTile(RFBZRLEInput& in, NIntRect tile, uint32_t cpixelSize) {
    uint64_t length = uint64_t(tile.size.width * tile.size.height) * cpixelSize;
    if (!in.need(length)) return in.failure();
    const uint8_t* pixels = in.take(length);
    if (cpixelSize == 3) {
        frameBuffer()->putPixels24(pixels, tile);
    } else {
        rfbPutPixels(frameBuffer(), pixels, cpixelSize, tile);
    }
    return NResultOK;
}

NResult RFBDecoderZRLE::decodeSolidTile(RFBZRLEInput& in, NIntRect tile, uint32_t cpixelSize) {
    if (!in.need(cpixelSize)) return in.failure();
    uint32_t value = cpixel(in.take(cpixelSize), cpixelSize);
    uint8_t pixel[4];
    std::memcpy(pixel, &value, 4);
    rfbFillWithPixel(frameBuffer(), pixel, drawSize(cpixelSize), tile);
    return NResultOK;
}

NResult RFBDecoderZRLE::readPalette(RFBZRLEInput& in, uint32_t count, uint32_t cpixelSize) {
    if (count > kMaxPalette || !in.need(uint64_t(count) * cpixelSize)) return in.failure();
    const uint8_t* p = in.take(uint64_t(count) * cpixelSize);
    for (uint32_t i = 0; i < count; ++i, p += cpixelSize) palette_[i] = cpixel(p, cpixelSize);
    return NResultOK;
}

NResult RFBDecoderZRLE::decodePackedTile(RFBZRLEInput& in, NIntRect tile, uint32_t count,
                                         uint32_t cpixelSize) {
    uint32_t bits = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
    uint64_t width = uint64_t(tile.size.width), rowBytes = (width * bits + 7) / 8;
    uint32_t mask = bits == 8 ? 0x7F : (1u << bits) - 1;
    if (!in.need(rowBytes * uint64_t(tile.size.height))) return in.failure();
    const uint8_t* row = in.take(rowBytes * uint64_t(tile.size.height));
    uint32_t* out = tile_;
    for (int64_t y = 0; y < tile.size.height; ++y, row += rowBytes) {
        for (uint64_t x = 0; x < width; ++x) {
            uint64_t bit = x * bits;
            uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
            // Entries beyond the palette keep what earlier tiles left there.
            *out++ = palette_[index];
        }
    }
    drawComposed(tile, cpixelSize);
    return NResultOK;
}

namespace {

// A run length: 1 plus the bytes that follow, continued while a byte is 255. False when the data
// runs out.
bool readRunLength(RFBZRLEInput& in, uint64_t* length) {
    uint64_t total = 1;
    uint8_t byte;
    do {
        if (!in.need(1)) return false;
        byte = *in.take(1);
        total += byte;
    } while (byte == 255);
    *length = total;
    return true;
}

}  // namespace

NResult RFBDecoderZRLE::decodeRLETile(RFBZRLEInput& in, NIntRect tile, uint32_t cpixelSize) {
    uint64_t total = uint64_t(tile.size.width * tile.size.height), done = 0;
    while (done < total) {
        if (!in.need(cpixelSize)) return in.failure();
        uint32_t value = cpixel(in.take(cpixelSize), cpixelSize);
        uint64_t run;
        // A run longer than the rest of the tile is malformed.
        if (!readRunLength(in, &run)) return in.failure();
        if (run > total - done) return NResultFBInvalidMessageFormat;
        for (uint64_t i = 0; i < run; ++i) tile_[done + i] = value;
        done += run;
    }
    drawComposed(tile, cpixelSize);
    return NResultOK;
}

NResult RFBDecoderZRLE::decodePaletteRLETile(RFBZRLEInput& in, NIntRect tile) {
    uint64_t total = uint64_t(tile.size.width * tile.size.height), done = 0;
    while (done < total) {
        if (!in.need(1)) return in.failure();
        uint8_t byte = *in.take(1);
        uint32_t value = palette_[byte & 0x7F];
        uint64_t run = 1;
        if ((byte & 0x80) && !readRunLength(in, &run)) return in.failure();
        if (run > total - done) return NResultFBInvalidMessageFormat;
        for (uint64_t i = 0; i < run; ++i) tile_[done + i] = value;
        done += run;
    }
    return NResultOK;
}

void RFBDecoderZRLE::drawComposed(NIntRect tile, uint32_t cpixelSize) {
    uint64_t count = uint64_t(tile.size.width * tile.size.height);
    if (cpixelSize == 3) {
        frameBuffer()->putPixels32(reinterpret_cast<const uint8_t*>(tile_), tile);
        return;
    }
    // Narrowed in place: each value moves to an earlier or the same position.
    auto* bytes = reinterpret_cast<uint8_t*>(tile_);
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t v = tile_[i];
        if (cpixelSize == 2) {
            uint16_t narrow = uint16_t(v);
            std::memcpy(bytes + 2 * i, &narrow, 2);
        } else {
            bytes[i] = uint8_t(v);
        }
    }
    rfbPutPixels(frameBuffer(), bytes, cpixelSize, tile);
}
