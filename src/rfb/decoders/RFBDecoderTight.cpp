#include "rfb/decoders/RFBDecoderTight.h"

#include <algorithm>
#include <cstring>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NZLibHelper.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "media/imaging/coders/NImageJPEG.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBInflater.h"

namespace {

constexpr char kRFBDecoderTightTag[] = "RFBDecoderTight";
// Data shorter than this comes uncompressed.
constexpr uint64_t kMinToCompress = 12;
constexpr uint8_t kExplicitFilter = 0x40;
constexpr uint32_t kTypeFill = 8, kTypeJPEG = 9, kTypeMax = 9;

enum : uint8_t { kFilterCopy = 0, kFilterPalette = 1, kFilterGradient = 2 };

// The picture size a JPEG file's frame header announces (its first SOF segment), read before the
// file is decoded; false when there is none to be found.
bool jpegFrameSize(const uint8_t* data, uint64_t length, NIntSize* size) {
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    uint64_t at = 2;
    while (at + 4 <= length) {
        if (data[at] != 0xFF) return false;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) return false;                            // the end of the picture
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a segment
            at += 2;
            continue;
        }
        const uint64_t segment = uint64_t(data[at + 2]) << 8 | data[at + 3];
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > length || segment < 7) return false;
            *size = NIntSize{int64_t(data[at + 7]) << 8 | data[at + 8],
                             int64_t(data[at + 5]) << 8 | data[at + 6]};
            return true;
        }
        at += 2 + segment;
    }
    return false;
}

}  // namespace

RFBDecoderTight::RFBDecoderTight() : input_(kBudget) {}

RFBDecoderTight::~RFBDecoderTight() = default;

void* RFBDecoderTight::cast(const char* token) {
    N_CAST_AS(RFBDecoderTight)
    return RFBDecoder::cast(token);
}

NResult RFBDecoderTight::setupWithSource(RFBNetworkSource* source, MQDPFrameBufferLayer* layer) {
    NResult r = RFBDecoder::setupWithSource(source, layer);
    jpegNoted_ = false;
    nlog(kRFBDecoderTightTag, this, kNLogLevelDebug, "initialized.");
    return r;
}

NResult RFBDecoderTight::readCompactLength(uint64_t* length) {
    uint8_t byte;
    uint64_t value = 0;
    for (int i = 0; i < 3; ++i) {
        NResult r = source()->readExactly(&byte, 1);
        if (r.failed()) return r;
        value |= uint64_t(i == 2 ? byte : byte & 0x7F) << (7 * i);
        if (i < 2 && !(byte & 0x80)) break;
    }
    *length = value;
    return NResultOK;
}

uint32_t RFBDecoderTight::convert(const uint8_t* p) const {
    switch (tpixelSize_) {
        case 8:
            return npixel::from8(p[0]);
        case 16: {
            uint16_t v = uint16_t(p[0] | p[1] << 8);
            return is555_ ? npixel::from555(v) : npixel::from565(v);
        }
        default:  // 24 and 32: red, green, blue first
            return npixel::pack(p[0], p[1], p[2], 0xFF);
    }
}

NResult RFBDecoderTight::readTPixel(uint32_t* pixel) {
    uint8_t bytes[4];
    NResult r = source()->readExactly(bytes, tpixelSize_ / 8);
    if (r.failed()) return r;
    *pixel = convert(bytes);
    return NResultOK;
}

NResult RFBDecoderTight::decodeRect(NIntRect rect, const RFBPixelFormat& format) {
    bool full = format.depth == 24 && format.redMax == 255 && format.greenMax == 255 && format.blueMax == 255;
    tpixelSize_ = full ? 24 : format.bitsPerPixel == 8 ? 8 : format.bitsPerPixel == 16 ? 16 : 32;
    is555_ = frameBuffer()->internalFormat() == NBitmapFormatRGB555;
    uint8_t control;
    NResult r = source()->readExactly(&control, 1);
    if (r.failed()) return r;
    for (int i = 0; i < 4; ++i) {
        // Ending a stream is dropping its helper; a later rectangle starts a fresh one.
        if (control & (1 << i)) streams_[i] = nullptr;
    }
    uint32_t type = control >> 4;
    if (type == kTypeFill) return decodeFill(rect);
    if (type == kTypeJPEG) return decodeJPEG(rect);
    if (type > kTypeMax) {
        // Nothing tells how long such a rectangle is: the stream cannot be followed past it.
        nlog(kRFBDecoderTightTag, this, kNLogLevelInfo, "max subencoding.");
        return NResultFBInvalidMessageFormat;
    }
    return decodeBasic(rect, control);
}

NResult RFBDecoderTight::decodeFill(NIntRect rect) {
    uint32_t pixel;
    NResult r = readTPixel(&pixel);
    if (r.failed()) return r;
    frameBuffer()->fillRectPixel(&pixel, rect);
    return NResultOK;
}

NResult RFBDecoderTight::decodeJPEG(NIntRect rect) {
    if (!jpegNoted_) nlog(kRFBDecoderTightTag, this, kNLogLevelDebug, "got JPEG-encoded rect from Tight.");
    jpegNoted_ = true;
    uint64_t length;
    NResult r = readCompactLength(&length);
    if (r.failed()) return r;
    if (length == 0) {
        nlog(kRFBDecoderTightTag, this, kNLogLevelInfo, "invalid compact length.");
        return NResultFBInvalidMessageFormat;
    }
    uint8_t* bytes = readIntoNetworkBuffer(length, &r);
    if (!bytes) return r;
    // A picture larger than the whole frame buffer is never drawn whole: refused before its pixels
    // are made (a few bytes can announce a picture of hundreds of megabytes).
    NIntSize announced{0, 0};
    const NIntSize limit = frameBuffer()->size();
    if (jpegFrameSize(bytes, length, &announced) &&
        (announced.width > limit.width || announced.height > limit.height)) {
        nlog(kRFBDecoderTightTag, this, kNLogLevelInfo, "JPEG picture of %d:%d larger than the frame buffer.",
             int(announced.width), int(announced.height));
        return NResultFBInvalidMessageFormat;
    }
    NRef<NData> data = NData::dataWithBytesNoCopy(bytes, length, false);
    NRef<NBitmapGeneric> picture = NBitmapGeneric::bitmapWithFormat(frameBuffer()->internalFormat());
    NRef<NImageDecoderJPEG> decoder = nnew<NImageDecoderJPEG>();
    if (decoder->decodeData(data.get(), picture.get()).failed() || !picture->pixelData()) {
        nlog(kRFBDecoderTightTag, this, kNLogLevelInfo, "invalid JPEG data received.");
        return NResultFBInvalidMessageFormat;
    }
    // Only the rectangle's area is drawn, whatever size the picture has.
    NIntSize size = picture->size();
    NIntSize shown{std::min(size.width, rect.size.width), std::min(size.height, rect.size.height)};
    if (shown.width <= 0 || shown.height <= 0) return NResultOK;
    NRef<NBitmapGeneric> view = NBitmapGeneric::bitmapWithData(
        picture->pixelFormat(), shown, picture->bytesPerRow(), false, picture->pixelData(), false);
    if (!view) return NResultFBInvalidMessageFormat;
    NLockGuard frameBufferGuard(frameBuffer()->lock());
    frameBuffer()->drawBitmap(view.get(), rect.origin);
    return NResultOK;
}

NResult RFBDecoderTight::readFilter(uint8_t control, uint32_t* bitsPerPixel) {
    filter_ = Filter::Copy;
    paletteSize_ = 0;
    *bitsPerPixel = tpixelSize_;
    if (!(control & kExplicitFilter)) return NResultOK;
    uint8_t id;
    NResult r = source()->readExactly(&id, 1);
    if (r.failed()) return r;
    if (id == kFilterCopy) return NResultOK;
    if (id == kFilterGradient) {
        if (tpixelSize_ == 16) filter_ = Filter::Gradient16;
        if (tpixelSize_ == 24) filter_ = Filter::Gradient24;
        return NResultOK;
    }
    if (id != kFilterPalette) {
        nlog(kRFBDecoderTightTag, this, kNLogLevelInfo, "(tight) unknown filterId received.");
        return NResultFBInvalidMessageFormat;
    }
    uint8_t m;
    r = source()->readExactly(&m, 1);
    if (r.failed()) return r;
    if (m == 0) {
        nlog(kRFBDecoderTightTag, this, kNLogLevelInfo, "palette color count < 1.");
        return NResultFBInvalidMessageFormat;
    }
    uint32_t count = uint32_t(m) + 1, size = tpixelSize_ / 8;
    uint8_t bytes[256 * 4];
    r = source()->readExactly(bytes, count * size);
    if (r.failed()) return r;
    for (uint32_t i = 0; i < count; ++i) palette_[i] = convert(bytes + i * size);
    paletteSize_ = count;
    filter_ = Filter::Palette;
    *bitsPerPixel = count == 2 ? 1 : 8;
    return NResultOK;
}

NResult RFBDecoderTight::decodeBasic(NIntRect rect, uint8_t control) {
    uint32_t bits;
    NResult r = readFilter(control, &bits);
    if (r.failed()) return r;
    int64_t width = rect.size.width;
    if (filter_ == Filter::Gradient16 || filter_ == Filter::Gradient24) {
        previousRow_.assign(uint64_t(width) * 3, 0);
        currentRow_.assign(uint64_t(width) * 3, 0);
    }
    uint64_t rowBytes = (uint64_t(bits) * uint64_t(width) + 7) / 8;
    uint64_t dataLength = rowBytes * uint64_t(rect.size.height);
    if (dataLength == 0) return NResultOK;
    if (dataLength >= kMinToCompress) return decodeCompressed(rect, (control >> 4) & 3, rowBytes);
    uint8_t* raw = readIntoNetworkBuffer(dataLength, &r);
    if (!raw) return r;
    r = source()->ensureZlibBuffer(uint64_t(width) * uint64_t(rect.size.height) * 4);
    if (r.failed()) return r;
    auto* pixels = reinterpret_cast<uint32_t*>(source()->zlibBuffer());
    filterRows(raw, pixels, rect.size.height, width, rowBytes);
    frameBuffer()->putPixels32Rows(source()->zlibBuffer(), rect);
    return NResultOK;
}

NResult RFBDecoderTight::decodeCompressed(NIntRect rect, uint32_t stream, uint64_t rowBytes) {
    uint64_t length;
    NResult r = readCompactLength(&length);
    if (r.failed()) return r;
    if (length == 0) {
        nlog(kRFBDecoderTightTag, this, kNLogLevelInfo, "invalid compact length.");
        return NResultFBInvalidMessageFormat;
    }
    // Longer than any compression of the rectangle's rows: refused before a byte of it is read.
    if (length > rfbMaxDeflatedLength(rowBytes * uint64_t(rect.size.height))) {
        nlog(kRFBDecoderTightTag, this, kNLogLevelInfo, "compressed length %llu too long for %d:%d.",
             (unsigned long long)length, int(rect.size.width), int(rect.size.height));
        return NResultFBInvalidMessageFormat;
    }
    if (!streams_[stream]) streams_[stream] = NZLibHelper::helper();
    // Raw rows and their converted pixels share the budget; a row wider than it gets a batch of one.
    uint64_t pixelRow = uint64_t(rect.size.width) * 4;
    uint64_t batchRows = std::max<uint64_t>(1, kBudget / (rowBytes + pixelRow));
    uint64_t rawSize = batchRows * rowBytes;
    r = source()->ensureNetworkBuffer(rawSize);
    if (!r.failed()) r = source()->ensureZlibBuffer(batchRows * pixelRow);
    if (r.failed()) return r;
    int64_t done = 0;
    uint64_t kept = 0;
    tooManyRows_ = false;
    NZLibHelper* helper = streams_[stream].get();
    while (length > 0) {
        uint64_t chunk = std::min<uint64_t>(length, input_.size());
        r = source()->readExactly(input_.data(), chunk);
        if (r.failed()) return r;
        length -= chunk;
        const uint8_t* in = input_.data();
        uint64_t inLeft = chunk;
        for (;;) {
            uint8_t* out = source()->networkBuffer() + kept;
            uint64_t room = rawSize - kept;
            r = helper->decompressBufferPart(&in, &inLeft, &out, &room, true, NZLibFormatZLib);
            if (r == NResultZLibBufError) break;
            if (r == NResultZLibError) {
                nlog(kRFBDecoderTightTag, this, kNLogLevelInfo, "inflate() error %d.", int(r.code()));
                return r;
            }
            drawRows(rect, rowBytes, rawSize - room, &done, &kept);
            // Data beyond the rectangle's last row: nothing more is inflated (a zlib bomb stops here).
            if (tooManyRows_ || (done == rect.size.height && kept > 0)) {
                nlog(kRFBDecoderTightTag, this, kNLogLevelInfo, "more data than the rectangle holds, %d:%d.",
                     int(rect.size.width), int(rect.size.height));
                return NResultFBInvalidMessageFormat;
            }
            if (room > 0 || r == NResultEOF) break;
        }
    }
    if (done != rect.size.height) {
        nlog(kRFBDecoderTightTag, this, kNLogLevelInfo,
             "wrong number of scan lines, processed = %d, rect height = %d.", int(done),
             int(rect.size.height));
        return NResultFBInvalidMessageFormat;
    }
    return NResultOK;
}

void RFBDecoderTight::drawRows(NIntRect rect, uint64_t rowBytes, uint64_t filled, int64_t* done,
                               uint64_t* kept) {
    uint8_t* raw = source()->networkBuffer();
    int64_t rows = int64_t(filled / rowBytes);
    // Rows beyond the rectangle are dropped and make the rectangle fail.
    int64_t drawn = std::min(rows, rect.size.height - *done);
    if (drawn < rows) tooManyRows_ = true;
    if (drawn > 0) {
        filterRows(raw, reinterpret_cast<uint32_t*>(source()->zlibBuffer()), drawn, rect.size.width,
                   rowBytes);
        frameBuffer()->putPixels32Rows(
            source()->zlibBuffer(),
            NIntRect{{rect.origin.x, rect.origin.y + *done}, {rect.size.width, drawn}});
        *done += drawn;
    }
    *kept = filled - uint64_t(rows) * rowBytes;
    std::memmove(raw, raw + uint64_t(rows) * rowBytes, *kept);
}

void RFBDecoderTight::filterRows(const uint8_t* raw, uint32_t* out, int64_t rows, int64_t width,
                                 uint64_t rowBytes) {
    uint32_t size = tpixelSize_ / 8;
    for (int64_t y = 0; y < rows; ++y, raw += rowBytes, out += width) {
        switch (filter_) {
            case Filter::Copy:
                for (int64_t x = 0; x < width; ++x) out[x] = convert(raw + x * size);
                break;
            case Filter::Palette:
                if (paletteSize_ == 2) {
                    for (int64_t x = 0; x < width; ++x) out[x] = palette_[(raw[x / 8] >> (7 - x % 8)) & 1];
                } else {
                    for (int64_t x = 0; x < width; ++x) out[x] = palette_[raw[x]];
                }
                break;
            case Filter::Gradient24:
                gradient24Row(raw, out, width);
                break;
            case Filter::Gradient16:
                gradient16Row(raw, out, width);
                break;
        }
    }
}

namespace {

inline uint32_t predict(int32_t left, int32_t up, int32_t upLeft, int32_t max) {
    int32_t p = left + up - upLeft;
    return uint32_t(p < 0 ? 0 : p > max ? max : p);
}

}  // namespace

void RFBDecoderTight::gradient24Row(const uint8_t* raw, uint32_t* out, int64_t width) {
    uint16_t* previous = previousRow_.data();
    uint16_t* current = currentRow_.data();
    for (int64_t x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
            int64_t i = x * 3 + c;
            int32_t left = x > 0 ? current[i - 3] : 0, upLeft = x > 0 ? previous[i - 3] : 0;
            current[i] = uint16_t((predict(left, previous[i], upLeft, 255) + raw[i]) & 255);
        }
        out[x] = npixel::pack(current[x * 3], current[x * 3 + 1], current[x * 3 + 2], 0xFF);
    }
    previousRow_.swap(currentRow_);
}

void RFBDecoderTight::gradient16Row(const uint8_t* raw, uint32_t* out, int64_t width) {
    uint16_t* previous = previousRow_.data();
    uint16_t* current = currentRow_.data();
    const int32_t max[3] = {31, is555_ ? 31 : 63, 31};
    const int shift[3] = {is555_ ? 10 : 11, 5, 0};
    const int widen[3] = {3, is555_ ? 3 : 2, 3};
    for (int64_t x = 0; x < width; ++x) {
        uint32_t value = uint32_t(raw[x * 2] | raw[x * 2 + 1] << 8), component[3];
        for (int c = 0; c < 3; ++c) {
            int64_t i = x * 3 + c;
            int32_t left = x > 0 ? current[i - 3] : 0, upLeft = x > 0 ? previous[i - 3] : 0;
            uint32_t difference = (value >> shift[c]) & uint32_t(max[c]);
            current[i] =
                uint16_t((predict(left, previous[i], upLeft, max[c]) + difference) & uint32_t(max[c]));
            component[c] = uint32_t(current[i]) << widen[c];
        }
        out[x] = npixel::pack(component[0], component[1], component[2], 0xFF);
    }
    previousRow_.swap(currentRow_);
}
