// The MVS decoder's DCT tiles, partial updates and coefficient cache.
#include <algorithm>

#include "foundation/core/NLog.h"
#include "media/screencodecs/QDDecoderMVS.h"
#include "media/screencodecs/QDDecoderMVSPrivate.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"

using namespace mvs;

namespace {

constexpr int kSignedValueLimit = 40, kLowMagnitudeLimit = 34, kHighMagnitudeLimit = 20;
constexpr int kLastPosition = 63;
constexpr uint8_t kEndMarkers[3] = {0x6D, 0x76, 0x73};  // "mvs"
// Above this step boundary the AC steps are fine (2 and 8), at or below it coarse (8 and 16).
constexpr int kFineStepBoundary = 14;

int16_t wrap16(int32_t v) {
    return int16_t(uint16_t(uint32_t(v)));
}

// T.81's EXTEND.
int32_t mvsExtend(uint32_t bits, uint32_t size) {
    int32_t v = int32_t(bits);
    return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

}  // namespace

namespace mvs {

NResult readBits(NVSBitReader& reader, uint32_t count, uint32_t* value) {
    uint16_t bits = 0;
    if (!reader.readBits16(count, &bits).isOK()) return NResultMVSMalformed;
    *value = bits;
    return NResultOK;
}

NResult readUnary(NVSBitReader& reader, int limit, int* count) {
    uint32_t bit = 1;
    int n = 0;
    while (bit && n < limit) {
        if (!readBits(reader, 1, &bit).isOK()) return NResultMVSMalformed;
        ++n;
    }
    *count = n;
    return NResultOK;
}

NResult readSignedValue(NVSBitReader& reader, int32_t* value) {
    int n = 0;
    if (!readUnary(reader, kSignedValueLimit, &n).isOK()) return NResultMVSMalformed;
    if (n == kSignedValueLimit) {
        nlog(kQDDecoderMVSTag, nullptr, kNLogLevelDebug, "ExpandDC error: oneBits >= 40.");
        return NResultMVSMalformed;
    }
    uint32_t c = 0;
    int32_t magnitude = 0;
    if (n == 1) {
        if (!readBits(reader, 1, &c).isOK()) return NResultMVSMalformed;
        if (!c) {
            *value = 0;
            return NResultOK;
        }
        if (!readBits(reader, 1, &c).isOK()) return NResultMVSMalformed;
        *value = c ? -1 : 1;
        return NResultOK;
    }
    if (!readBits(reader, n == 2 ? 2 : (n == 3 ? 3 : 4), &c).isOK()) return NResultMVSMalformed;
    magnitude = n == 2 ? int32_t(c >> 1) + 2 : (n == 3 ? int32_t(c >> 1) + 4 : (n - 3) * 8 + int32_t(c >> 1));
    *value = (c & 1) ? -magnitude : magnitude;
    return NResultOK;
}

NResult refineOneStep(NVSBitReader& reader, int32_t stored, int32_t* value) {
    uint32_t bit = 0;
    if (!readBits(reader, 1, &bit).isOK()) return NResultMVSMalformed;
    if (stored != 0) {
        *value = stored > 0 ? stored + int32_t(bit) : stored - int32_t(bit);
        return NResultOK;
    }
    if (!bit) {
        *value = 0;
        return NResultOK;
    }
    if (!readBits(reader, 1, &bit).isOK()) return NResultMVSMalformed;
    *value = bit ? -1 : 1;
    return NResultOK;
}

}  // namespace mvs

// ---- DCT tiles of full updates ----

NResult QDDecoderMVS::decodeDCTTile(MVSFullUpdate& update, const TilePlace& place) {
    MVSTileRecord& record = tiles_[place.index];
    working_ = NVSBlockTriple{};
    uint32_t repeat = 0;
    if (!readBits(update.tiles, 1, &repeat).isOK()) return NResultMVSMalformed;
    if (repeat) {
        if (update.hasPrevious) {
            working_.y = update.previous.y;
            working_.cb.v[0] = update.previous.cb.v[0];
            working_.cr.v[0] = update.previous.cr.v[0];
            record = update.previousRecord;
        }
    } else {
        bool store = true;
        int boundary = 0;
        NResult result = decodeDCTCoefficients(update, &boundary, &store);
        if (!result.isOK()) return result;
        if (store) {
            record.e = uint8_t(boundary);
            for (int k = 0; k < kNVSBlockSize; ++k) record.y[k] = int8_t(working_.y.v[kNVSStorageOrder[k]]);
            record.cbCount = 1, record.cbDC = int8_t(working_.cb.v[0]);
            record.crCount = 1, record.crDC = int8_t(working_.cr.v[0]);
        }
    }
    update.previous = working_;
    update.previousRecord = record;
    update.hasPrevious = true;
    transformAndConvert();
    drawPixelBlock(place);
    return NResultOK;
}

// The DC values and the Y band of a DCT tile into the working blocks, and the tile's step boundary;
// `store` is false when a zero run ran past the block's end (the record keeps its old values then).
NResult QDDecoderMVS::decodeDCTCoefficients(MVSFullUpdate& update, int* boundaryOut, bool* store) {
    NVSBitReader& reader = update.tiles;
    uint32_t g = 0;
    if (!readBits(reader, 2, &g).isOK()) return NResultMVSMalformed;
    int boundary = (g & 1) ? update.e1 : update.e0;
    int32_t sv = 0;
    if (g & 2) {
        working_.cb.v[0] = update.previous.cb.v[0], working_.cr.v[0] = update.previous.cr.v[0];
    } else {
        if (!readSignedValue(reader, &sv).isOK()) return NResultMVSMalformed;
        working_.cb.v[0] = wrap16(2 * wrap16(update.previous.cb.v[0] / 2 - sv));
        if (!readSignedValue(reader, &sv).isOK()) return NResultMVSMalformed;
        working_.cr.v[0] = wrap16(2 * wrap16(update.previous.cr.v[0] / 2 - sv));
    }
    if (!readSignedValue(reader, &sv).isOK()) return NResultMVSMalformed;
    working_.y.v[0] = wrap16(update.previous.y.v[0] - sv);
    *boundaryOut = boundary;
    bool fine = boundary > kFineStepBoundary;
    for (int k = 1; k <= kLastPosition;) {
        int32_t step = fine ? (k < boundary ? 2 : 8) : (k < boundary ? 8 : 16);
        uint32_t w = 0, t = 0;
        if (!readBits(reader, 1, &w).isOK()) return NResultMVSMalformed;
        if (w) {
            int32_t value = 0;
            if (!readLargeMagnitude(reader, k, &value).isOK()) return NResultMVSMalformed;
            working_.y.v[kNVSStorageOrder[k++]] = wrap16(value * step);
            continue;
        }
        if (!readBits(reader, 2, &t).isOK()) return NResultMVSMalformed;
        if (t != 1) {
            if (t != 0) working_.y.v[kNVSStorageOrder[k]] = wrap16(t == 2 ? step : -step);
            ++k;
            continue;
        }
        uint32_t more = 0, r = 0, s = 0;
        if (!readBits(reader, 1, &more).isOK()) return NResultMVSMalformed;
        if (!more) break;
        if (!readBits(reader, 2, &r).isOK()) return NResultMVSMalformed;
        if (r < 3) {
            k += int(r) + 3;
            continue;
        }
        if (!readBits(reader, 3, &s).isOK()) return NResultMVSMalformed;
        int run = 6 + int(s);
        while (s == 7 && k + run <= kLastPosition) {
            if (!readBits(reader, 3, &s).isOK()) return NResultMVSMalformed;
            run += int(s);
        }
        if (k + run > kLastPosition) {
            *store = false;
            return NResultOK;
        }
        k += run;
    }
    return NResultOK;
}

// A value of two or more steps: the unary class and its bits, signed.
NResult QDDecoderMVS::readLargeMagnitude(NVSBitReader& reader, int k, int32_t* value) {
    constexpr int kLowPositions = 5;
    int n = 0;
    uint32_t c = 0;
    int32_t magnitude = 0;
    if (k <= kLowPositions) {
        if (!readUnary(reader, kLowMagnitudeLimit, &n).isOK()) return NResultMVSMalformed;
        if (n == kLowMagnitudeLimit) {
            nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "error: onebits == 34.");
            return NResultMVSMalformed;
        }
        if (!readBits(reader, n <= 4 ? 3 : 4, &c).isOK()) return NResultMVSMalformed;
        magnitude = n <= 4 ? int32_t(c >> 1) + 4 * n - 2 : int32_t(c >> 1) + 8 * n - 22;
    } else {
        if (!readUnary(reader, kHighMagnitudeLimit, &n).isOK()) return NResultMVSMalformed;
        if (n == kHighMagnitudeLimit) {
            nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "error: oneBits == 20.");
            return NResultMVSMalformed;
        }
        if (!readBits(reader, n == 1 ? 2 : (n == 2 ? 3 : 4), &c).isOK()) return NResultMVSMalformed;
        magnitude =
            n == 1 ? int32_t(c >> 1) + 2 : (n == 2 ? int32_t(c >> 1) + 4 : int32_t(c >> 1) + 8 * (n - 2));
    }
    *value = (c & 1) ? -magnitude : magnitude;
    return NResultOK;
}

// ---- partial updates ----

NResult QDDecoderMVS::decodePartial(int64_t x, int64_t y, int64_t width, int64_t height, const uint8_t* bytes,
                                    uint64_t length) {
    constexpr uint64_t kHeaderLength = 3;
    if (length < kHeaderLength) return NResultMVSMalformed;
    NVSBitReader reader(bytes + kHeaderLength, length - kHeaderLength);
    int crCount = std::min<int>(bytes[1], kNVSBlockSize), cbCount = std::min<int>(bytes[2], kNVSBlockSize);
    for (int64_t yoff = 0; yoff < height; yoff += kTile) {
        for (int64_t xoff = 0; xoff < width; xoff += kTile) {
            NResult result =
                decodePartialTile(reader, placeOf(x, y, width, height, xoff, yoff), crCount, cbCount);
            if (!result.isOK()) return result;
        }
    }
    static const char* const kWarnings[3] = {"warning: eos marker0 %x instead of 0x6d @ %p (%d).",
                                             "warning: eos marker1 %x instead of 0x76 @ %p.",
                                             "warning: eos marker2 %x instead of 0x73 @ %p."};
    for (int i = 0; i < 3; ++i) {
        uint32_t marker = 0;
        if (!readBits(reader, 8, &marker).isOK()) return NResultMVSMalformed;
        if (marker != kEndMarkers[i]) {
            uint64_t at = kHeaderLength + reader.bitPosition() / 8;
            nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, kWarnings[i], marker, (const void*)(bytes + at),
                 int(at));
        }
    }
    return NResultOK;
}

NResult QDDecoderMVS::decodePartialTile(NVSBitReader& reader, const TilePlace& place, int crCount,
                                        int cbCount) {
    uint32_t n = 0;
    if (!readBits(reader, 2, &n).isOK()) return NResultMVSMalformed;
    const MVSTileRecord& record = tiles_[place.index];
    switch (n) {
        case 3: {
            uint32_t next = 0, index = 0;
            if (!readBits(reader, 1, &next).isOK()) return NResultMVSMalformed;
            if (next) return loadFromCache(int64_t(lastLoaded_) + 1, place);
            if (!readBits(reader, 16, &index).isOK()) return NResultMVSMalformed;
            return loadFromCache(index, place);
        }
        case 2: {
            // Only a copy made by the same full update as the tile it copied from is repeated.
            int64_t ref = record.ref;
            if (ref >= 0 && ref < tilesPerRow_ * tileRows_ && tiles_[ref].stamp == record.stamp)
                copyBlock(record.sourceX, record.sourceY, place);
            return NResultOK;
        }
        case 1:
            return refineTile(reader, place, crCount, cbCount);
        default:
            return NResultOK;
    }
}

NResult QDDecoderMVS::refineTile(NVSBitReader& reader, const TilePlace& place, int crCount, int cbCount) {
    const MVSTileRecord& record = tiles_[place.index];
    working_ = NVSBlockTriple{};
    NResult result = refineLuma(reader, record);
    if (!result.isOK()) return result;
    struct Chroma {
        uint8_t count;
        int8_t dc;
        NVSBlock* block;
        int band;
        const char* error;
    };
    const Chroma chroma[2] = {{record.crCount, record.crDC, &working_.cr, crCount,
                               "PartialUpdate: error: chroma2Count %d, tileIndex %d."},
                              {record.cbCount, record.cbDC, &working_.cb, cbCount,
                               "PartialUpdate: error: chroma1Count %d, tileIndex %d."}};
    for (const Chroma& c : chroma) {
        if (c.count != 1) {
            nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, c.error, int(c.count), int(place.index));
            return NResultMVSMalformed;
        }
        int32_t dc = 0;
        if (!refineOneStep(reader, c.dc, &dc).isOK()) return NResultMVSMalformed;
        c.block->v[0] = wrap16(dc);
        result = decodeChromaBand(reader, c.block, c.band);
        if (!result.isOK()) return result;
    }
    storeInCache();
    transformAndConvert();
    drawPixelBlock(place);
    return NResultOK;
}

// Positions 1 .. S - 1 of Y refined from the record's coarse values (the step boundary decides the
// codes); the DC is the record's.
NResult QDDecoderMVS::refineLuma(NVSBitReader& reader, const MVSTileRecord& record) {
    constexpr uint32_t kBandBits = 6;
    uint32_t band = 0;
    if (!readBits(reader, kBandBits, &band).isOK()) return NResultMVSMalformed;
    int positions = int(band) + 1, boundary = record.e;
    bool fine = boundary > kFineStepBoundary;
    working_.y.v[0] = record.y[0];
    for (int k = 1; k < positions; ++k) {
        int32_t v = record.y[k], refined = 0;
        NResult result = NResultOK;
        if (k < boundary && fine) {
            result = refineOneStep(reader, v, &refined);
        } else if (v == 0) {
            result = readSignedValue(reader, &refined);
        } else {
            uint32_t extra = 0;
            result = readBits(reader, (k < boundary || fine) ? 3 : 4, &extra);
            refined = v > 0 ? v + int32_t(extra) : v - int32_t(extra);
        }
        if (!result.isOK()) return NResultMVSMalformed;
        working_.y.v[kNVSStorageOrder[k]] = wrap16(refined);
    }
    return NResultOK;
}

NResult QDDecoderMVS::decodeChromaBand(NVSBitReader& reader, NVSBlock* block, int count) {
    constexpr int kZeroRun16 = 16;
    for (int a = 0; a < count;) {
        uint8_t symbol = 0;
        bool invalid = false;
        if (!lumaAC_.decode(reader, &symbol, &invalid).isOK()) return NResultMVSMalformed;
        if (invalid) nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "bad huffman code.");
        int run = symbol >> 4;
        uint32_t size = symbol & 0x0F;
        if (size != 0) {
            a += run;  // a < 64 before, so a + 1 stays inside the storage-order table
            uint32_t bits = 0;
            if (!readBits(reader, size, &bits).isOK()) return NResultMVSMalformed;
            block->v[kNVSStorageOrder[a + 1]] = int16_t(mvsExtend(bits, size));
            a += 1;
        } else if (run == 15) {
            a += kZeroRun16;
        } else {
            break;
        }
    }
    return NResultOK;
}

// ---- the cache ----

NResult QDDecoderMVS::loadFromCache(int64_t index, const TilePlace& place) {
    if (index >= kMVSCacheEntries || index > int64_t(entryCount_)) {
        nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "error: bad cacheIndex = %d, cacheEntries = %d.",
             int(index), int(entryCount_));
        if (strictCacheIndex_) return NResultMVSMalformed;
        drawPixelBlock(place);  // the last pixel block again
        return NResultOK;
    }
    const MVSCacheEntry& entry = cache_[index];
    working_ = NVSBlockTriple{};
    for (int k = 0; k < kMVSCacheLumaValues; ++k) working_.y.v[kNVSStorageOrder[k]] = entry.y[k];
    for (int k = 0; k < kMVSCacheCrValues; ++k) working_.cr.v[kNVSStorageOrder[k]] = entry.cr[k];
    for (int k = 0; k < kMVSCacheCbValues; ++k) working_.cb.v[kNVSStorageOrder[k]] = entry.cb[k];
    transformAndConvert();
    lastLoaded_ = int32_t(index);
    drawPixelBlock(place);
    return NResultOK;
}

void QDDecoderMVS::storeInCache() {
    constexpr int32_t kLastWriteIndex = kMVSCacheEntries - 1;
    writeIndex_ = writeIndex_ < kLastWriteIndex ? writeIndex_ + 1 : 1;
    ++entryCount_;
    MVSCacheEntry& entry = cache_[writeIndex_];
    for (int k = 0; k < kMVSCacheLumaValues; ++k) entry.y[k] = int8_t(working_.y.v[kNVSStorageOrder[k]]);
    for (int k = 0; k < kMVSCacheCrValues; ++k) entry.cr[k] = int8_t(working_.cr.v[kNVSStorageOrder[k]]);
    for (int k = 0; k < kMVSCacheCbValues; ++k) entry.cb[k] = int8_t(working_.cb.v[kNVSStorageOrder[k]]);
}
