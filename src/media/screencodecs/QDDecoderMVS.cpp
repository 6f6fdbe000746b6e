#include "media/screencodecs/QDDecoderMVS.h"

#include <algorithm>
#include <cstring>

#include "foundation/core/NDebug.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NLog.h"
#include "media/imaging/NPixelFormat.h"
#include "media/screencodecs/QDDecoderMVSPrivate.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"

using namespace mvs;

namespace {

constexpr uint64_t kQuantizationUpdateLength = 129;
constexpr uint64_t kFullHeaderLength = 6;
constexpr uint8_t kEndMarker = 0x6D;
constexpr int kQuantScale = 16;
// The colour of kind 4's second local colour at the start of a full update.
constexpr uint32_t kLocalRed = 181, kLocalGreen = 213, kLocalBlue = 254;

// The default quantisation tables, row-major (row = vertical frequency).
constexpr uint8_t kDefaultLuminance[64] = {16, 11, 11, 14, 24, 22, 24, 33, 11, 12, 11, 11, 26, 18, 19, 23,
                                           13, 13, 14, 24, 20, 21, 22, 28, 13, 17, 14, 21, 23, 25, 34, 34,
                                           17, 22, 18, 25, 31, 32, 34, 44, 24, 20, 17, 27, 35, 40, 44, 54,
                                           30, 35, 28, 30, 34, 44, 54, 64, 35, 30, 33, 38, 45, 55, 65, 75};
constexpr uint8_t kDefaultChrominance[64] = {19, 19, 24, 47, 76, 99, 99, 99, 19, 21, 26, 66, 99, 99, 99, 99,
                                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                             76, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Byte 8a + b of a row-major table, times 16, into storage position 8b + a.
void loadQuantTable(const uint8_t* rowMajor, NVSBlock* table) {
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) table->v[8 * b + a] = int16_t(rowMajor[8 * a + b] * kQuantScale);
}

uint8_t clampMVSLevel(int32_t v) {
    return uint8_t(std::clamp(v, 0, 255));
}

}  // namespace

QDDecoderMVS::QDDecoderMVS() {
    loadQuantTable(kDefaultLuminance, &quantLuminance_);
    loadQuantTable(kDefaultChrominance, &quantChrominance_);
    for (int32_t i = 0; i < 256; ++i) {
        crR_[i] = (91881 * (i - 128) + 32768) >> 16;
        cbB_[i] = (116130 * (i - 128) + 32768) >> 16;
        crG_[i] = -46802 * (i - 128);
        cbG_[i] = -22554 * (i - 128) + 32768;
    }
    if (lumaAC_.buildTables(&kNVSTypicalLuminanceAC, false) != NVS_Huffman::kBuildOK)
        nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "fail");
    cache_ = nvsZeroedArray<MVSCacheEntry>(kMVSCacheEntries);
    nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "initialized.");
}

QDDecoderMVS::~QDDecoderMVS() {
    nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "destructor.");
}

void* QDDecoderMVS::cast(const char* token) {
    N_CAST_AS(QDDecoderMVS)
    return NObject::cast(token);
}

NResult QDDecoderMVS::decodeUpdate(int64_t x, int64_t y, int64_t width, int64_t height, const uint8_t* bytes,
                                   uint64_t length, MObject* layer) {
    NResult result = prepare(layer);
    if (!result.isOK()) return result;
    if (!bytes || length == 0) {
        nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "error: unknown update type.");
        return NResultMVSMalformed;
    }
    if (x < 0 || y < 0) {
        ndebugPrintf("neg xy %d!", int(bytes[0]));
        return NResultOK;
    }
    switch (bytes[0]) {
        case kMVSUpdateFull:
        case kMVSUpdatePartial: {
            // The whole update under the frame buffer's lock: the renderer never uploads half of it.
            NLockGuard frameBufferGuard(frameBuffer_->lock());
            if (!tilesInside(x, y, width, height)) {
                nlog(kQDDecoderMVSTag, this, kNLogLevelDebug,
                     "error: update %lld:%lld %lldx%lld outside the tile table.", (long long)x, (long long)y,
                     (long long)width, (long long)height);
                return NResultMVSMalformed;
            }
            return bytes[0] == kMVSUpdateFull ? decodeFull(x, y, width, height, bytes, length)
                                              : decodePartial(x, y, width, height, bytes, length);
        }
        case kMVSUpdateQuantization:
            return updateQuantizationTables(bytes, length);
        default:
            nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "error: unknown update type.");
            return NResultMVSMalformed;
    }
}

// The layer and its frame buffer, the colour kernel for the frame buffer's format, and a tile table
// of the frame buffer's size.
NResult QDDecoderMVS::prepare(MObject* layer) {
    if (!layer || layer->self() != layerObject_.get()) {
        layerObject_ = layer ? NRef<NObject>(layer->self()) : nullptr;
        layer_ = ncast<MQDPFrameBufferLayer>(layer);
    }
    frameBuffer_ = layer_ ? layer_->frameBuffer() : nullptr;
    if (!frameBuffer_ || !cache_) return NResultFail;
    switch (frameBuffer_->internalFormat()) {
        case NBitmapFormatRGBA32:
        case NBitmapFormatRGB555:
            colorKernel_ = nvsKernels().toRGBA, rgbaOrder_ = true;
            break;
        case NBitmapFormatBGRA32:
        case NBitmapFormatRGB565:
            colorKernel_ = nvsKernels().toBGRA, rgbaOrder_ = false;
            break;
        default:
            return NResultFail;
    }
    NIntSize size = frameBuffer_->size();
    if (!tiles_ || size.width != tableWidth_ || size.height != tableHeight_)
        return makeTileTable(size.width, size.height);
    return NResultOK;
}

NResult QDDecoderMVS::makeTileTable(int64_t width, int64_t height) {
    nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "setting up tile cache %dx%d.", int(width), int(height));
    int64_t perRow = (width + kTile - 1) / kTile, rows = (height + kTile - 1) / kTile;
    tiles_ = nvsZeroedArray<MVSTileRecord>(size_t(perRow * rows));
    if (!tiles_) {
        tilesPerRow_ = tileRows_ = tableWidth_ = tableHeight_ = 0;
        return NResultFail;
    }
    tilesPerRow_ = perRow, tileRows_ = rows, tableWidth_ = width, tableHeight_ = height;
    nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "tile cache: %p - %p (%d x %d = 0x%x).",
         (void*)tiles_.get(), (void*)(tiles_.get() + perRow * rows), int(sizeof(MVSTileRecord)),
         int(perRow * rows), unsigned(sizeof(MVSTileRecord) * size_t(perRow * rows)));
    return NResultOK;
}

bool QDDecoderMVS::tilesInside(int64_t x, int64_t y, int64_t width, int64_t height) const {
    if (width <= 0 || height <= 0) return true;  // no tiles
    return (x >> 3) + (width + kTile - 1) / kTile <= tilesPerRow_ &&
           (y >> 3) + (height + kTile - 1) / kTile <= tileRows_;
}

QDDecoderMVS::TilePlace QDDecoderMVS::placeOf(int64_t x, int64_t y, int64_t width, int64_t height,
                                              int64_t xoff, int64_t yoff) const {
    TilePlace place;
    place.x = x + xoff, place.y = y + yoff;
    place.width = std::min<int64_t>(kTile, width - xoff);
    place.height = std::min<int64_t>(kTile, height - yoff);
    place.index = ((y >> 3) + yoff / kTile) * tilesPerRow_ + (x >> 3) + xoff / kTile;
    return place;
}

NResult QDDecoderMVS::updateQuantizationTables(const uint8_t* bytes, uint64_t length) {
    nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "quantization update.");
    if (length != kQuantizationUpdateLength) {
        nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "error: quantization update size mismatch: %d != 129.",
             int(length));
        return NResultMVSMalformed;
    }
    loadQuantTable(bytes + 1, &quantLuminance_);
    loadQuantTable(bytes + 1 + 64, &quantChrominance_);
    return NResultOK;
}

uint32_t QDDecoderMVS::packColor(int32_t y, int32_t cb, int32_t cr) const {
    uint32_t r = clampMVSLevel(y + crR_[cr]), g = clampMVSLevel(y + ((cbG_[cb] + crG_[cr]) >> 16));
    uint32_t b = clampMVSLevel(y + cbB_[cb]);
    return rgbaOrder_ ? (r | g << 8 | b << 16 | 0xFF000000u) : (b | g << 8 | r << 16 | 0xFF000000u);
}

void QDDecoderMVS::copyBlock(int64_t sourceX, int64_t sourceY, const TilePlace& place) {
    constexpr int64_t kNegative16 = 0x8000;  // a coordinate with bit 15 set counts as negative
    if (sourceX < 0 || sourceY < 0 || (sourceX & kNegative16) || (sourceY & kNegative16)) return;
    // The area copy cuts the block to the frame at its right and bottom edges.
    frameBuffer_->copyRect(NIntRect{{sourceX, sourceY}, {kTile, kTile}}, NIntPoint{place.x, place.y});
}

void QDDecoderMVS::drawPixelBlock(const TilePlace& place) {
    NIntRect rect{{place.x, place.y}, {place.width, place.height}};
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(pixels_.p);
    if (rgbaOrder_)
        frameBuffer_->putPixels32Stride(pixels, rect, kTile);
    else
        frameBuffer_->putPixels32StrideAlt(pixels, rect, kTile);
}

void QDDecoderMVS::transformAndConvert() {
    nvsKernels().inverseDCTTriple(&quantLuminance_, &quantChrominance_, &working_, &samples_,
                                  &kNVSTransformConstants);
    colorKernel_(&samples_, &pixels_, &kNVSColorConstants);
}

// ---- full updates ----

NResult QDDecoderMVS::decodeFull(int64_t x, int64_t y, int64_t width, int64_t height, const uint8_t* bytes,
                                 uint64_t length) {
    if (length < kFullHeaderLength) return NResultMVSMalformed;
    uint64_t offset = uint64_t(bytes[3]) << 16 | uint64_t(bytes[4]) << 8 | bytes[5];
    if (offset > length) return NResultMVSMalformed;
    MVSFullUpdate update(bytes + kFullHeaderLength, length - kFullHeaderLength, bytes + offset,
                         length - offset);
    update.e0 = bytes[1], update.e1 = bytes[2];
    update.colorB = rgbaOrder_ ? (kLocalRed | kLocalGreen << 8 | kLocalBlue << 16 | 0xFF000000u)
                               : (kLocalBlue | kLocalGreen << 8 | kLocalRed << 16 | 0xFF000000u);
    update.previousTile = NIntPoint{x, y};
    ++updateCounter_;
    if (!update.runs.skipBits(1).isOK()) return NResultMVSMalformed;
    uint32_t kind = 0;
    int64_t run = 0;
    for (int64_t yoff = 0; yoff < height; yoff += kTile) {
        for (int64_t xoff = 0; xoff < width; xoff += kTile) {
            if (run == 0) {
                NResult result = readRunHeader(update, &kind, &run);
                if (!result.isOK()) return result;
            }
            TilePlace place = placeOf(x, y, width, height, xoff, yoff);
            MVSTileRecord& record = tiles_[place.index];
            record.stamp = updateCounter_, record.ref = -1, record.sourceX = record.sourceY = 0;
            NResult result = decodeFullTile(update, kind, place);
            if (!result.isOK()) return result;
            update.previousTile = NIntPoint{place.x, place.y};
            --run;
        }
    }
    uint32_t marker = 0;
    if (!readBits(update.tiles, 8, &marker).isOK()) return NResultMVSMalformed;
    if (marker != kEndMarker)
        nlog(kQDDecoderMVSTag, this, kNLogLevelDebug, "EOS marker %x @ (%p).", marker,
             (const void*)(bytes + offset + update.tiles.bitPosition() / 8));
    return NResultOK;
}

NResult QDDecoderMVS::readRunHeader(MVSFullUpdate& update, uint32_t* kind, int64_t* run) {
    constexpr uint32_t kShortRunLimit = 15;
    constexpr int64_t kShortRunBase = 2, kLongRunBase = 17;
    constexpr uint32_t kMore = 0x80, kLow7 = 0x7F;
    uint32_t repeat = 0, n = 0;
    if (!readBits(update.runs, 3, kind).isOK() || !readBits(update.runs, 1, &repeat).isOK())
        return NResultMVSMalformed;
    if (!repeat) {
        *run = 1;
        return NResultOK;
    }
    if (!readBits(update.runs, 4, &n).isOK()) return NResultMVSMalformed;
    if (n < kShortRunLimit) {
        *run = n + kShortRunBase;
        return NResultOK;
    }
    uint32_t b0 = 0, b1 = 0, b2 = 0;
    if (!readBits(update.runs, 8, &b0).isOK()) return NResultMVSMalformed;
    if ((b0 & kMore) && !readBits(update.runs, 8, &b1).isOK()) return NResultMVSMalformed;
    if ((b1 & kMore) && !readBits(update.runs, 8, &b2).isOK()) return NResultMVSMalformed;
    *run = int64_t((b0 & kLow7) | (b1 & kLow7) << 7 | b2 << 14) + kLongRunBase;
    return NResultOK;
}

NResult QDDecoderMVS::decodeFullTile(MVSFullUpdate& update, uint32_t kind, const TilePlace& place) {
    MVSTileRecord& record = tiles_[place.index];
    switch (kind) {
        case 0:
            std::fill(std::begin(pixels_.p), std::end(pixels_.p), kOpaqueWhite);
            drawPixelBlock(place);
            return NResultOK;
        case 1:
            copyBlock(update.previousTile.x, update.previousTile.y, place);
            record.ref = int32_t(place.index - 1);
            record.sourceX = uint16_t(update.previousTile.x),
            record.sourceY = uint16_t(update.previousTile.y);
            return NResultOK;
        case 2:
            if (place.y - kTile >= 0) copyBlock(place.x, place.y - kTile, place);
            record.ref = int32_t(place.index - tilesPerRow_);
            record.sourceX = uint16_t(place.x), record.sourceY = uint16_t(place.y - kTile);
            return NResultOK;
        case 3:
            return decodeMaskTile(update, false, place);
        case 4:
            return decodeColorTile(update, place);
        case 5:
            return decodeDCTTile(update, place);
        case 6: {
            uint32_t high = 0, low = 0;
            if (!readBits(update.tiles, 8, &high).isOK() || !readBits(update.tiles, 8, &low).isOK())
                return NResultMVSMalformed;
            return loadFromCache(int64_t(high << 8 | low), place);
        }
        default:
            return loadFromCache(int64_t(lastLoaded_) + 1, place);
    }
}

// Kind 3 (the fixed colours: white for set bits, black for clear ones) and the masked form of kind 4
// (the update's colours A and B).
NResult QDDecoderMVS::decodeMaskTile(MVSFullUpdate& update, bool localColors, const TilePlace& place) {
    uint32_t set = localColors ? update.colorA : kOpaqueWhite;
    uint32_t clear = localColors ? update.colorB : kOpaqueBlack;
    uint32_t rows = 0;
    if (!readBits(update.tiles, 8, &rows).isOK()) return NResultMVSMalformed;
    for (int i = 0; i < kTile; ++i) {
        uint32_t* row = &pixels_.p[kTile * i];
        if (rows & (0x80u >> i)) {
            std::fill(row, row + kTile, set);
            continue;
        }
        uint32_t mask = 0;
        if (!readBits(update.tiles, 8, &mask).isOK()) return NResultMVSMalformed;
        for (int j = 0; j < kTile; ++j) row[j] = (mask & (0x80u >> j)) ? set : clear;
    }
    drawPixelBlock(place);
    return NResultOK;
}

NResult QDDecoderMVS::decodeColorTile(MVSFullUpdate& update, const TilePlace& place) {
    uint32_t masked = 0, keep = 0;
    if (!readBits(update.tiles, 1, &masked).isOK() || !readBits(update.tiles, 1, &keep).isOK())
        return NResultMVSMalformed;
    if (masked) {
        if (!keep) {
            NResult result = readColor(update.tiles, &update.colorA);
            if (result.isOK()) result = readColor(update.tiles, &update.colorB);
            if (!result.isOK()) return result;
        }
        return decodeMaskTile(update, true, place);
    }
    if (!keep) {
        NResult result = readColor(update.tiles, &update.colorF);
        if (!result.isOK()) return result;
    }
    std::fill(std::begin(pixels_.p), std::end(pixels_.p), update.colorF);
    drawPixelBlock(place);
    return NResultOK;
}

NResult QDDecoderMVS::readColor(NVSBitReader& reader, uint32_t* color) {
    constexpr uint32_t kChromaScale = 4;
    uint32_t y = 0, cb = 0, cr = 0;
    if (!readBits(reader, 8, &y).isOK() || !readBits(reader, 6, &cb).isOK() ||
        !readBits(reader, 6, &cr).isOK())
        return NResultMVSMalformed;
    *color = packColor(int32_t(y), int32_t(cb * kChromaScale), int32_t(cr * kChromaScale));
    return NResultOK;
}
