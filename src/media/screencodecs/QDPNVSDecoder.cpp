#include "media/screencodecs/QDPNVSDecoder.h"

#include <algorithm>
#include <cstring>

#include "foundation/core/NLock.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/screencodecs/NVSBitReader.h"
#include "media/types/NMediaType.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"

namespace {

constexpr char kQDPNVSDecoderTag[] = "QDPNVSDecoder";
constexpr int32_t kNVSMediaFormat = 414;
constexpr int kBlock = 8;
// Frame header and rectangle fields, in bits.
constexpr uint32_t kKindBits = 4, kQuantBits = 6, kEndTypeBits = 2, kEdgeBits = 13, kSizeBits = 16;
constexpr uint32_t kBandBits = 6, kCacheIndexBits = 16, kSkipBits = 16;
constexpr uint8_t kEndOfFrame = 2;
constexpr int kMaxSpecValues = kNVSHuffmanValues;
constexpr uint32_t kNVSOpaqueBlack = 0xFF000000u, kNVSOpaqueWhite = 0xFFFFFFFFu;
constexpr int32_t kQuantMin = 16, kQuantMax = 16384;

enum TableIndex { kLuminanceDC, kLuminanceAC, kChrominanceDC, kChrominanceAC };

int16_t quantEntry(uint8_t typical, uint8_t q) {
    int32_t v = std::clamp(int32_t(typical / 2) * q, kQuantMin, kQuantMax);
    return int16_t(2 * v);
}

uint32_t swapRedBlue(uint32_t pixel) {
    return (pixel & 0xFF00FF00u) | ((pixel & 0xFFu) << 16) | ((pixel >> 16) & 0xFFu);
}

}  // namespace

QDPNVSDecoder::QDPNVSDecoder() {
    nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "constructor.");
    specs_[kLuminanceDC] = kNVSTypicalLuminanceDC;
    specs_[kLuminanceAC] = kNVSTypicalLuminanceAC;
    specs_[kChrominanceDC] = kNVSTypicalChrominanceDC;
    specs_[kChrominanceAC] = kNVSTypicalChrominanceAC;
    for (int i = 0; i < 4; ++i)
        (void)tables_[i].buildTables(&specs_[i], i == kLuminanceDC || i == kChrominanceDC);  // typical: sound
    cache_ = nvsZeroedArray<CacheEntry>(kNVSCacheEntries);
}

QDPNVSDecoder::~QDPNVSDecoder() {
    nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "destructor.");
}

void* QDPNVSDecoder::cast(const char* token) {
    N_CAST_AS(QDPNVSDecoder)
    if (token == kQDPDecoderInterface) return static_cast<QDPNVSDecoder*>(this);
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MMediaDest)
    if (token == MObject::kClass) return static_cast<MObject*>(static_cast<MMediaDest*>(this));
    return nullptr;
}

void QDPNVSDecoder::setFrameBufferLayer(MObject* layer) {
    layerObject_ = layer ? NRef<NObject>(layer->self()) : nullptr;
    layer_ = ncast<MQDPFrameBufferLayer>(layer);
    frameBuffer_ = layer_ ? layer_->frameBuffer() : nullptr;
}

NRef<NString> QDPNVSDecoder::codecName() {
    return NRef<NString>(NSTR("NVS"));
}

bool QDPNVSDecoder::keepsDecoderForNextStream() {
    return false;
}

NResult QDPNVSDecoder::setSourceType(NMediaType* type) {
    return type && type->format() == kNVSMediaFormat ? NResultOK : NResultFail;
}

const QDPNVSDecoder::Tile* QDPNVSDecoder::tileAt(int64_t column, int64_t row) const {
    if (!tiles_ || column < 0 || row < 0 || column >= columns_ || row >= rows_) return nullptr;
    return &tiles_[row * columns_ + column];
}

NResult QDPNVSDecoder::writeSample(NMediaSample* sample, uint32_t) {
    if (!sample || !layer_ || !frameBuffer_ || !cache_) return NResultFail;
    if (!kernelsReady_) setUpOptimizations();
    // The first frame sizes the frame buffer and tells the layer its content before the frame buffer's
    // lock is taken: nothing of the layer is called while that lock is held.
    if (!initialised_) {
        NResult result = initialise(sample->type());
        if (!result.isOK()) return result;
    }
    // The whole frame under the frame buffer's lock: the renderer never uploads half of it.
    NLockGuard frameBufferGuard(frameBuffer_->lock());
    NMediaSampleBuffer* buffer = sample->buffer();
    NVSBitReader reader(buffer->bytes(), buffer->bytes() ? buffer->length() : 0);
    NResult result = readFrameHeader(reader);
    if (!result.isOK()) return result;
    NBitmap* bitmap = frameBuffer_->bitmap();
    if (!bitmap) return NResultFail;
    bitmap->lockPixels();
    frameBitmap_ = bitmap;
    frameBitmapSize_ = bitmap->pixelData() ? bitmap->size() : NIntSize{0, 0};
    frameDirect_ = bitmap->pixelFormat() == kernelFormat_ && bitmap->bytesPerPixel() == 4;
    for (;;) {
        uint8_t type = 0;
        result = reader.readBits8(kEndTypeBits, &type);
        if (!result.isOK() || type == kEndOfFrame) break;
        result = decodeRectangle(reader);
        if (!result.isOK()) break;
    }
    bitmap->unlockPixels();
    frameBitmap_ = nullptr;
    return result;
}

void QDPNVSDecoder::setUpOptimizations() {
    int32_t format = frameBuffer_->internalFormat();
    nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "setting up optimizations: %d.", format);
    const NVSKernels& kernels = nvsKernels();
    inverseDCT_ = kernels.inverseDCTTriple;
    colorKernel_ = format == NBitmapFormatBGRA32 ? kernels.toBGRA : kernels.toRGBA;
    kernelFormat_ = format == NBitmapFormatBGRA32 ? NBitmapFormatBGRA32 : NBitmapFormatRGBA32;
    kernelsReady_ = true;
}

NResult QDPNVSDecoder::initialise(NMediaType* type) {
    int64_t width = type ? type->integerForKey(kNMediaTypeWidth) : 0;
    int64_t height = type ? type->integerForKey(kNMediaTypeHeight) : 0;
    if (width <= 0 || height <= 0 || width > kNVSMaxDimension || height > kNVSMaxDimension ||
        width * height > kNVSMaxPixels) {
        nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "frame size %lldx%lld refused.", (long long)width,
             (long long)height);
        return NResultFail;
    }
    int64_t columns = (width + kBlock - 1) / kBlock, rows = (height + kBlock - 1) / kBlock;
    tiles_ = nvsZeroedArray<Tile>(size_t(columns * rows));
    if (!tiles_) return NResultFail;
    if (!frameBuffer_->setPhysicalSize(NIntSize{width, height}).isOK()) return NResultFail;
    layer_->setContentRect(0, 0, width, height);
    width_ = width, height_ = height, columns_ = columns, rows_ = rows;
    initialised_ = true;
    return NResultOK;
}

NResult QDPNVSDecoder::readFrameHeader(NVSBitReader& reader) {
    uint8_t flags = 0;
    NResult result = reader.readBits8(3, &flags);
    if (!result.isOK()) return result;
    if (flags & 4) {
        nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "have huff tables.");
        result = readHuffmanTables(reader);
        if (!result.isOK()) return result;
    }
    if (flags & 2) {
        nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "have quant factor.");
        uint8_t q = 0;
        result = reader.readBits8(kQuantBits, &q);
        if (!result.isOK()) return result;
        setQuantFactor(q);
        nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "quant factor: %d.", int(q));
    }
    if (flags & 1) {
        nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "invalidated cache.");
        cacheNext_ = cacheCount_ = 0;
    }
    return NResultOK;
}

// The four tables are read and built aside; the decoder takes them over only when all four
// are sound, so a bad set leaves the tables of earlier frames in place (and fails the frame).
NResult QDPNVSDecoder::readHuffmanTables(NVSBitReader& reader) {
    NVSHuffmanTableDef specs[4];
    NVS_Huffman tables[4];
    bool sound = true;
    for (int i = 0; i < 4; ++i) {
        specs[i] = specs_[i];
        NResult result = reader.readBytes(specs[i].counts, kNVSHuffmanCounts);
        if (result.isOK()) result = reader.readBytes(specs[i].values, kMaxSpecValues);
        if (!result.isOK()) return result;
        int total = 0;
        for (int length = 1; length < kNVSHuffmanCounts; ++length) total += specs[i].counts[length];
        // More codes than value bytes would decode to values the stream never sent.
        if (total > kMaxSpecValues) sound = false;
    }
    for (int i = 0; i < 4 && sound; ++i) {
        NVS_Huffman::BuildProblem problem =
            tables[i].buildTables(&specs[i], i == kLuminanceDC || i == kChrominanceDC);
        sound = problem == NVS_Huffman::kBuildOK || problem == NVS_Huffman::kBuildDCValueTooLarge;
    }
    if (!sound) {
        nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "huffman tables refused.");
        return NResultFail;
    }
    for (int i = 0; i < 4; ++i) specs_[i] = specs[i], tables_[i] = tables[i];
    return NResultOK;
}

void QDPNVSDecoder::setQuantFactor(uint8_t q) {
    if (q == quantFactor_) return;
    nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "changing quant factor from %d to %d.", int(quantFactor_),
         int(q));
    for (int i = 0; i < kNVSBlockSize; ++i) {
        quantLuminance_.v[i] = quantEntry(kNVSTypicalLuminanceQuant[i], q);
        quantChrominance_.v[i] = quantEntry(kNVSTypicalChrominanceQuant[i], q);
    }
    if (quantFactor_ != 0 && q > quantFactor_) {
        int shift = 0;
        for (uint8_t v = q; v > quantFactor_; v /= 2) ++shift;
        nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "shifting %d bit(s) right.", shift);
        int32_t divisor = 1 << shift;
        for (int64_t i = 0, n = tiles_ ? columns_ * rows_ : 0; i < n; ++i) {
            Tile& tile = tiles_[i];
            if (tile.kind != NVS_JPEG && tile.kind != NVS_JPEG_CACHED) continue;
            for (NVSBlock* block : {&tile.coefficients.y, &tile.coefficients.cb, &tile.coefficients.cr})
                for (int16_t& value : block->v) value = int16_t(value / divisor);  // towards zero
        }
    }
    quantFactor_ = q;
}

NResult QDPNVSDecoder::decodeRectangle(NVSBitReader& reader) {
    uint16_t x = 0, y = 0, w = 0, h = 0;
    uint8_t band = 0;
    NResult result = reader.readBits16(kEdgeBits, &x);
    if (result.isOK()) result = reader.readBits16(kEdgeBits, &y);
    if (result.isOK()) result = reader.readBits16(kSizeBits, &w);
    if (result.isOK()) result = reader.readBits16(kSizeBits, &h);
    if (result.isOK()) result = reader.readBits8(kBandBits, &band);
    if (!result.isOK()) return result;
    NIntRect rect{{int64_t(x) * kBlock, int64_t(y) * kBlock}, {w, h}};
    // The grid is only as large as the first frame: a rectangle reaching beyond it is refused.
    if (x + (int64_t(w) + kBlock - 1) / kBlock > columns_ || y + (int64_t(h) + kBlock - 1) / kBlock > rows_) {
        nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "rect %d:%d %dx%d outside the grid.",
             int(rect.origin.x), int(rect.origin.y), int(w), int(h));
        return NResultFail;
    }
    result = decodeBlocks(reader, rect, band + 1);
    if (result.isOK()) frameBuffer_->addDirtyRect(rect);
    return result;
}

NResult QDPNVSDecoder::decodeBlocks(NVSBitReader& reader, NIntRect rect, int band) {
    int64_t blockColumns = (rect.size.width + kBlock - 1) / kBlock;
    int64_t blockRows = (rect.size.height + kBlock - 1) / kBlock;
    uint16_t skip = 0;
    for (int64_t r = 0; r < blockRows; ++r) {
        for (int64_t c = 0; c < blockColumns; ++c) {
            if (skip > 0) {
                --skip;
                continue;
            }
            uint8_t kind = 0;
            NResult result = reader.readBits8(kKindBits, &kind);
            if (!result.isOK()) return result;
            BlockPlace place;
            place.x = rect.origin.x + kBlock * c, place.y = rect.origin.y + kBlock * r;
            place.width = std::min<int64_t>(kBlock, rect.size.width - kBlock * c);
            place.height = std::min<int64_t>(kBlock, rect.size.height - kBlock * r);
            place.column = c, place.row = r;
            place.tile = &tiles_[(place.y / kBlock) * columns_ + place.x / kBlock];
            result = decodeBlock(reader, kind, place, band, &skip);
            if (!result.isOK()) {
                if (kind > NVS_SKIP) {
                    nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "rect %d:%d %dx%d @ ST %d:%d.",
                         int(rect.origin.x), int(rect.origin.y), int(rect.size.width), int(rect.size.height),
                         int(c), int(r));
                }
                return result;
            }
        }
    }
    return NResultOK;
}

NResult QDPNVSDecoder::decodeBlock(NVSBitReader& reader, uint32_t kind, const BlockPlace& place, int band,
                                   uint16_t* skip) {
    NResult result = NResultOK;
    switch (kind) {
        case NVS_FILL_BLACK:
        case NVS_FILL_WHITE:
        case NVS_FILL_COLOR: {
            uint32_t pixel = kind == NVS_FILL_BLACK ? kNVSOpaqueBlack : kNVSOpaqueWhite;
            if (kind == NVS_FILL_COLOR) {
                uint8_t rgb[3];
                result = reader.readBytes(rgb, 3);
                if (!result.isOK()) return result;
                pixel = kNVSOpaqueBlack | uint32_t(rgb[2]) << 16 | uint32_t(rgb[1]) << 8 | rgb[0];
            }
            frameBuffer_->fillRectWithPixel(pixel, NIntRect{{place.x, place.y}, {place.width, place.height}});
            break;
        }
        case NVS_BITMASK_BW:
        case NVS_BITMASK_COLOR:
            result = decodeMask(reader, kind, place);
            break;
        case NVS_REPEAT_LEFT:
        case NVS_REPEAT_ABOVE:
            return decodeRepeat(kind, place);
        case NVS_JPEG:
            result = decodeJPEG(reader, place, band);
            break;
        case NVS_JPEG_CACHED:
            result = decodeCached(reader, place);
            break;
        case NVS_JPEG_CACHE_SYNC:
            place.tile->count = cache_[place.tile->cacheIndex].count;
            return NResultOK;
        case NVS_SKIP: {
            uint16_t n = 0;
            result = reader.readBits16(kSkipBits, &n);
            if (result.isOK()) *skip = uint16_t(n - 1);
            return result;
        }
        default:
            nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "assert: unknown tile type: %d:", int(kind));
            return NResultFail;
    }
    if (result.isOK()) place.tile->kind = kind;
    return result;
}

NResult QDPNVSDecoder::decodeMask(NVSBitReader& reader, uint32_t kind, const BlockPlace& place) {
    uint32_t colors[2] = {kNVSOpaqueBlack, kNVSOpaqueWhite};
    if (kind == NVS_BITMASK_COLOR) {
        uint8_t rgb[6];
        NResult result = reader.readBytes(rgb, 6);
        if (!result.isOK()) return result;
        for (int i = 0; i < 2; ++i)
            colors[i] =
                kNVSOpaqueBlack | uint32_t(rgb[3 * i + 2]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i];
    }
    uint8_t mask[kBlock];
    NResult result = reader.readBytes(mask, kBlock);
    if (!result.isOK()) return result;
    // The pixel block holds the colours in the order the colour kernel writes.
    if (kernelFormat_ == NBitmapFormatBGRA32)
        for (uint32_t& color : colors) color = swapRedBlue(color);
    for (int i = 0; i < kBlock; ++i)
        for (int j = 0; j < kBlock; ++j) pixels_.p[kBlock * i + j] = colors[(mask[i] >> j) & 1];
    drawPixelBlock(place);
    return NResultOK;
}

NResult QDPNVSDecoder::decodeRepeat(uint32_t kind, const BlockPlace& place) {
    bool left = kind == NVS_REPEAT_LEFT;
    if ((left ? place.x : place.y) < kBlock) {
        nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug,
             left ? "assert: @ ST %d:%d, repeat left: x < 8" : "assert: @ ST %d:%d, repeat above: y < 8",
             int(place.column), int(place.row));
        return NResultFail;
    }
    NIntPoint source{left ? place.x - kBlock : place.x, left ? place.y : place.y - kBlock};
    *place.tile = tiles_[(source.y / kBlock) * columns_ + source.x / kBlock];
    // The area copy cuts the block to the frame at its right and bottom edges.
    frameBuffer_->copyRect(NIntRect{source, {kBlock, kBlock}}, NIntPoint{place.x, place.y});
    return NResultOK;
}

NResult QDPNVSDecoder::decodeJPEG(NVSBitReader& reader, const BlockPlace& place, int band) {
    uint8_t flags = 0;
    NResult result = reader.readBits8(2, &flags);
    if (!result.isOK()) return result;
    bool isNew = flags & 2, updateCache = flags & 1;
    Tile& tile = *place.tile;
    if (isNew)
        nvsClearBlockTriple(&working_);
    else
        nvsCopyBlockTriple(&working_, &tile.coefficients);
    int start = isNew ? 1 : tile.count;
    int end = std::min(band + (isNew ? 0 : int(tile.count)), kNVSBlockSize);
    result = decodeBand(reader, isNew, start, end);
    if (!result.isOK()) return result;
    tile.count = uint8_t(end);
    nvsCopyBlockTriple(&tile.coefficients, &working_);
    if (isNew) {
        storeInCache(cacheNext_, tile.count);
        cacheCount_ = std::min(cacheCount_ + 1, kNVSCacheEntries);
        cacheNext_ = cacheNext_ + 1 == kNVSCacheEntries ? 0 : cacheNext_ + 1;
    }
    if (updateCache) storeInCache(tile.cacheIndex, tile.count);
    drawWorkingBlocks(place);
    return NResultOK;
}

NResult QDPNVSDecoder::decodeBand(NVSBitReader& reader, bool isNew, int start, int end) {
    NVSBlock* blocks[3] = {&working_.y, &working_.cb, &working_.cr};
    for (int component = 0; component < 3; ++component) {
        const NVS_Huffman& dc = tables_[component == 0 ? kLuminanceDC : kChrominanceDC];
        const NVS_Huffman& ac = tables_[component == 0 ? kLuminanceAC : kChrominanceAC];
        if (isNew) {
            NResult result = dc.decodeDC(reader, blocks[component]);
            if (!result.isOK()) return result;
        }
        if (end > 1) {
            NResult result = ac.decodeAC(reader, blocks[component], start, end, isNew);
            if (!result.isOK()) return result;
        }
    }
    return NResultOK;
}

void QDPNVSDecoder::storeInCache(int32_t index, uint8_t count) {
    nvsCopyBlockTriple(&cache_[index].coefficients, &working_);
    cache_[index].count = count;
}

NResult QDPNVSDecoder::decodeCached(NVSBitReader& reader, const BlockPlace& place) {
    uint16_t index = 0;
    NResult result = reader.readBits16(kCacheIndexBits, &index);
    if (!result.isOK()) return result;
    if (index >= std::min(kNVSCacheEntries, cacheCount_)) {
        nlog(kQDPNVSDecoderTag, this, kNLogLevelDebug, "assert: bad index: %d, have %d.", int(index),
             int(cacheCount_));
        return NResultFail;
    }
    nvsCopyBlockTriple(&working_, &cache_[index].coefficients);
    nvsCopyBlockTriple(&place.tile->coefficients, &working_);
    place.tile->cacheIndex = index;
    place.tile->count = cache_[index].count;
    drawWorkingBlocks(place);
    return NResultOK;
}

void QDPNVSDecoder::drawWorkingBlocks(const BlockPlace& place) {
    inverseDCT_(&quantLuminance_, &quantChrominance_, &working_, &samples_, &kNVSTransformConstants);
    colorKernel_(&samples_, &pixels_, &kNVSColorConstants);
    drawPixelBlock(place);
}

void QDPNVSDecoder::drawPixelBlock(const BlockPlace& place) {
    int64_t width = std::min(place.width, frameBitmapSize_.width - place.x);
    int64_t height = std::min(place.height, frameBitmapSize_.height - place.y);
    if (width <= 0 || height <= 0) return;
    if (!frameDirect_) {
        frameBuffer_->putPixels32Stride(reinterpret_cast<const uint8_t*>(pixels_.p),
                                        NIntRect{{place.x, place.y}, {width, height}}, kBlock);
        return;
    }
    if (width == kBlock) {
        for (int64_t i = 0; i < height; ++i)
            nvsCopyPixelRow(frameBitmap_->rowAddress(place.y + i) + place.x * 4, &pixels_.p[kBlock * i]);
        return;
    }
    for (int64_t i = 0; i < height; ++i) {
        uint8_t* row = frameBitmap_->rowAddress(place.y + i) + place.x * 4;
        std::memcpy(row, &pixels_.p[kBlock * i], size_t(width) * 4);
    }
}
