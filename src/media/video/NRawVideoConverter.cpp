#include "media/video/NRawVideoConverter.h"

#include <algorithm>

#include "foundation/NClassFactory.h"
#include "foundation/core/NNumeric.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "media/video/NVideoKernels.h"

namespace {

// Row alignments of the converted pictures.
constexpr int32_t kPlanarRowAlignment = 4;
constexpr int32_t kPackedRowAlignment = 16;
// The largest side a converted picture may have (the pitches and offsets stay within int).
constexpr int32_t kMaxSide = 16384;

struct RGB {
    int32_t red, green, blue;  // 8.8 fixed point, not below 0
};

inline RGB rgbOf(int32_t y, int32_t u, int32_t v) {
    int32_t c = (y - 16) * 256;
    u -= 128;
    v -= 128;
    return RGB{std::max(c + 292 * v, 0), std::max(c - 100 * u - 148 * v, 0), std::max(c + 519 * u, 0)};
}

inline uint16_t rgb565(RGB p) {
    return uint16_t(std::min(p.red >> 11, 31) << 11 | std::min(p.green >> 10, 63) << 5 |
                    std::min(p.blue >> 11, 31));
}

// Planar 4:2:0 to one RGB pixel type, row by row.
template <class Pixel, class Pack>
void planarToRGB(const uint8_t* base, int32_t width, int32_t height, int32_t yOffset, int32_t yPitch,
                 int32_t uOffset, int32_t vOffset, int32_t chromaPitch, Pixel* destination, Pack pack) {
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* y = base + yOffset + int64_t(row) * yPitch;
        const uint8_t* u = base + uOffset + int64_t(row / 2) * chromaPitch;
        const uint8_t* v = base + vOffset + int64_t(row / 2) * chromaPitch;
        Pixel* out = destination + int64_t(row) * width;
        for (int32_t x = 0; x < width; ++x) out[x] = pack(rgbOf(y[x], u[x / 2], v[x / 2]));
    }
}

// Planar 4:2:0 to 32-bit pixels (X 0), a row pair at a time through a video kernel (NVideoKernels.h).
using RowPairKernel = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, int32_t,
                               uint8_t, uint32_t*, uint32_t*);
void planarToWords(const uint8_t* base, int32_t width, int32_t height, int32_t yOffset, int32_t yPitch,
                   int32_t uOffset, int32_t vOffset, int32_t chromaPitch, uint32_t* destination,
                   RowPairKernel kernel) {
    for (int32_t row = 0; row < height; row += 2) {
        const bool pair = row + 1 < height;
        const uint8_t* y = base + yOffset + int64_t(row) * yPitch;
        uint32_t* out = destination + int64_t(row) * width;
        kernel(y, pair ? y + yPitch : nullptr, base + uOffset + int64_t(row / 2) * chromaPitch,
               base + vOffset + int64_t(row / 2) * chromaPitch, width, 0, out, pair ? out + width : nullptr);
    }
}

// The planar layout the 2VUY conversion writes (offsets and pitches in bytes).
struct PlanarLayout {
    int32_t yPitch, uOffset, uPitch, vOffset, length;
};

PlanarLayout planarLayoutFor(int32_t width, int32_t height) {
    PlanarLayout l{};
    int32_t chromaRows = (height + 1) / 2;
    l.yPitch = alignUp32(width, kPlanarRowAlignment);
    l.uOffset = height * l.yPitch;
    l.uPitch = alignUp32((width + 1) / 2, kPlanarRowAlignment);
    l.vOffset = l.uOffset + chromaRows * l.uPitch;
    l.length = l.vOffset + chromaRows * l.uPitch;
    return l;
}

bool sizeAllowed(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// Whether `length` bytes hold `rows` rows of `rowBytes` at `offset` with `pitch` (all from a type).
bool planeFits(int64_t offset, int64_t pitch, int64_t rows, int64_t rowBytes, uint64_t length) {
    if (offset < 0 || pitch < rowBytes || rows <= 0) return false;
    return uint64_t(offset + (rows - 1) * pitch + rowBytes) <= length;
}

}  // namespace

NRef<NRawVideoConverter> NRawVideoConverter::create() {
    if (NRef<NRawVideoConverter> made =
            NClassFactory::shared()->createObjectAs<NRawVideoConverter>(NRawVideoConverter::kClass))
        return made;
    return nnew<NRawVideoConverter>();
}

void* NRawVideoConverter::cast(const char* token) {
    N_CAST_AS(NRawVideoConverter)
    return NObject::cast(token);
}

// ---- pixel operations ----

void NRawVideoConverter::convert2VUYToPlanar(const uint32_t* source, int32_t sourcePitch, int32_t width,
                                             int32_t height, int32_t yOffset, int32_t yPitch, int32_t uOffset,
                                             int32_t vOffset, int32_t chromaPitch, uint8_t* destination) {
    const int32_t pairs = width / 2;
    for (int32_t row = 0; row < height; ++row) {
        const uint32_t* words = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(source) +
                                                                  int64_t(row) * sourcePitch);
        uint8_t* y = destination + yOffset + int64_t(row) * yPitch;
        uint8_t* u = destination + uOffset + int64_t(row / 2) * chromaPitch;
        uint8_t* v = destination + vOffset + int64_t(row / 2) * chromaPitch;
        for (int32_t p = 0; p < pairs; ++p) {
            uint32_t word = words[p];
            u[p] = uint8_t(word);
            y[2 * p] = uint8_t(word >> 8);
            v[p] = uint8_t(word >> 16);
            y[2 * p + 1] = uint8_t(word >> 24);
        }
        if (width & 1) {
            uint32_t word = words[pairs];
            u[pairs] = uint8_t(word);
            y[2 * pairs] = uint8_t(word >> 8);
            v[pairs] = uint8_t(word >> 16);
        }
    }
}

void NRawVideoConverter::convertPlanarTo2VUY(int32_t width, int32_t height, const uint8_t* y, int32_t yPitch,
                                             const uint8_t* u, const uint8_t* v, int32_t chromaPitch,
                                             uint32_t* destination, int32_t destinationPitch) {
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* ys = y + int64_t(row) * yPitch;
        const uint8_t* us = u + int64_t(row / 2) * chromaPitch;
        const uint8_t* vs = v + int64_t(row / 2) * chromaPitch;
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(destination) +
                                                    int64_t(row) * destinationPitch);
        nvideoRowTo2VUY(ys, us, vs, width, out);
    }
}

void NRawVideoConverter::splitInterleavedChroma(const uint8_t* interleaved, int32_t pitch, int32_t width,
                                                int32_t height, uint8_t* u, uint8_t* v,
                                                int32_t destinationPitch) {
    const int32_t rows = (height + 1) / 2;
    const int32_t pairs = (width + 1) / 2;
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* in = interleaved + int64_t(row) * pitch;
        uint8_t* us = u + int64_t(row) * destinationPitch;
        uint8_t* vs = v + int64_t(row) * destinationPitch;
        nvideoSplitChromaRow(in, pairs, us, vs);
    }
}

void NRawVideoConverter::convertPlanarToRGB565(const uint8_t* base, int32_t width, int32_t height,
                                               int32_t yOffset, int32_t yPitch, int32_t uOffset,
                                               int32_t vOffset, int32_t chromaPitch, uint16_t* destination) {
    planarToRGB(base, width, height, yOffset, yPitch, uOffset, vOffset, chromaPitch, destination, rgb565);
}

void NRawVideoConverter::convertPlanarToBGRX(const uint8_t* base, int32_t width, int32_t height,
                                             int32_t yOffset, int32_t yPitch, int32_t uOffset,
                                             int32_t vOffset, int32_t chromaPitch, uint32_t* destination) {
    planarToWords(base, width, height, yOffset, yPitch, uOffset, vOffset, chromaPitch, destination,
                  &nvideoRowPairToBGRA);
}

void NRawVideoConverter::convertPlanarToRGBX(const uint8_t* base, int32_t width, int32_t height,
                                             int32_t yOffset, int32_t yPitch, int32_t uOffset,
                                             int32_t vOffset, int32_t chromaPitch, uint32_t* destination) {
    planarToWords(base, width, height, yOffset, yPitch, uOffset, vOffset, chromaPitch, destination,
                  &nvideoRowPairToRGBA);
}

// ---- types and samples ----

NRef<NMediaType> NRawVideoConverter::outputTypeForSourceType(NMediaType* type) {
    if (!type) return nullptr;
    int32_t output = 0;
    if (type->format() == kNMediaFormat2VUY) output = kNMediaFormatYV12;
    if (type->format() == kNMediaFormatYV12) output = kNMediaFormat2VUY;
    if (output == 0) return nullptr;
    sourceType_ = NRef<NMediaType>(type);
    outputType_ = NMediaType::videoTypeWithFormat(output);
    return outputType_;
}

NRef<NMediaSample> NRawVideoConverter::convert(NMediaSample* sample) {
    if (!sample || !sourceType_) return nullptr;
    if (sourceType_->format() == kNMediaFormat2VUY) return convert2VUYSample(sample);
    if (sourceType_->format() == kNMediaFormatYV12) return convertPlanarSample(sample);
    return nullptr;
}

NRef<NMediaSample> NRawVideoConverter::convert2VUYSample(NMediaSample* sample) {
    int32_t width = sourceType_->intForKey(kNMediaTypeWidth);
    int32_t height = sourceType_->intForKey(kNMediaTypeHeight);
    int32_t sourcePitch = sourceType_->intForKey(kNMediaTypePitch);
    NMediaSampleBuffer* in = sample->buffer();
    if (!sizeAllowed(width, height) || sourcePitch % 4 != 0 ||
        !planeFits(0, sourcePitch, height, int64_t((width + 1) / 2) * 4, in->length()))
        return nullptr;

    PlanarLayout layout = planarLayoutFor(width, height);
    NRef<NObject> copy = outputType_->mutableCopy();
    NMutableMediaType* type = ncast<NMutableMediaType>(copy.get());
    type->setIntForKey(kNMediaTypeWidth, width);
    type->setIntForKey(kNMediaTypeHeight, height);
    type->setIntForKey(kNMediaTypeYOffset, 0);
    type->setIntForKey(kNMediaTypeYPitch, layout.yPitch);
    type->setIntForKey(kNMediaTypeUOffset, layout.uOffset);
    type->setIntForKey(kNMediaTypeUPitch, layout.uPitch);
    type->setIntForKey(kNMediaTypeVOffset, layout.vOffset);
    type->setIntForKey(kNMediaTypeVPitch, layout.uPitch);

    NRef<NMediaSampleBuffer> out = NMediaSampleBuffer::initWithBytes(nullptr, uint64_t(layout.length));
    convert2VUYToPlanar(reinterpret_cast<const uint32_t*>(in->bytes()), sourcePitch, width, height, 0,
                        layout.yPitch, layout.uOffset, layout.vOffset, layout.uPitch, out->mutableBytes());
    return NMediaSample::initWithType(type, out.get(), 0, kNMediaSampleNoTime, nullptr);
}

NRef<NMediaSample> NRawVideoConverter::convertPlanarSample(NMediaSample* sample) {
    NMediaType* source = sourceType_.get();
    int32_t width = source->intForKey(kNMediaTypeWidth);
    int32_t height = source->intForKey(kNMediaTypeHeight);
    int32_t yOffset = source->intForKey(kNMediaTypeYOffset), yPitch = source->intForKey(kNMediaTypeYPitch);
    int32_t uOffset = source->intForKey(kNMediaTypeUOffset), uPitch = source->intForKey(kNMediaTypeUPitch);
    int32_t vOffset = source->intForKey(kNMediaTypeVOffset), vPitch = source->intForKey(kNMediaTypeVPitch);
    if (!sizeAllowed(width, height) || uPitch != vPitch) return nullptr;
    uint64_t length = sample->buffer()->length();
    int32_t chromaWidth = (width + 1) / 2, chromaRows = (height + 1) / 2;
    if (!planeFits(yOffset, yPitch, height, width, length) ||
        !planeFits(uOffset, uPitch, chromaRows, chromaWidth, length) ||
        !planeFits(vOffset, vPitch, chromaRows, chromaWidth, length))
        return nullptr;

    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormat2VUY);
    type->setIntForKey(kNMediaTypeWidth, width);
    type->setIntForKey(kNMediaTypeHeight, height);
    int32_t pitch = alignUp32(width * 2, kPackedRowAlignment);
    type->setIntForKey(kNMediaTypePitch, pitch);  // what the way back and every reader need
    NRef<NMediaSampleBuffer> out =
        NMediaSampleBuffer::initWithBytes(nullptr, uint64_t(height) * uint64_t(pitch));
    const uint8_t* base = sample->buffer()->bytes();
    convertPlanarTo2VUY(width, height, base + yOffset, yPitch, base + uOffset, base + vOffset, uPitch,
                        reinterpret_cast<uint32_t*>(out->mutableBytes()), pitch);
    return NMediaSample::initWithType(type.get(), out.get(), 0, kNMediaSampleNoTime, nullptr);
}
