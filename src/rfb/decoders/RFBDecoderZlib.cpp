#include "rfb/decoders/RFBDecoderZlib.h"

#include <cstring>

#include "foundation/core/NLog.h"
#include "foundation/io/NZLibHelper.h"
#include "media/imaging/NPixelFormat.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBDecoderPixels.h"
#include "rfb/decoders/RFBInflater.h"

namespace {

constexpr char kRFBDecoderZlibTag[] = "RFBDecoderZlib";
// Rows are inflated and drawn in batches of about this many bytes.
constexpr uint64_t kBatchBytes = 256 * 1024;
// What an Ultra payload adds to its inflated size as room.
constexpr uint64_t kUltraSlack = 500;
constexpr uint64_t kUltraHeaderLength = 12;
// Compressed bytes are read from the network in chunks of this size.
constexpr uint64_t kRFBDecoderZlibChunkSize = 64 * 1024;

// The kinds of Ultra sub-rectangles.
enum : uint32_t {
    kUltraRaw = 0,
    kUltraManyColours = 0xFFFF0002u,
    kUltraTwoColours = 0xFFFF0003u,
    kUltraSolid = 0xFFFF0005u,
};

uint32_t bytesPerPixelOf(int32_t bitsPerPixel) {
    return bitsPerPixel == 32 || bitsPerPixel == 24 ? 4 : bitsPerPixel == 16 ? 2 : bitsPerPixel == 8 ? 1 : 0;
}

}  // namespace

RFBDecoderZlib::RFBDecoderZlib() : stream_(NZLibHelper::helper()) {}

RFBDecoderZlib::~RFBDecoderZlib() = default;

void* RFBDecoderZlib::cast(const char* token) {
    N_CAST_AS(RFBDecoderZlib)
    return RFBDecoder::cast(token);
}

NResult RFBDecoderZlib::decodeRect(NIntRect rect, const RFBPixelFormat& format) {
    switch (mode_) {
        case kRFBZlibModeAppleMono:
            return decodeMonoRect(rect);
        case kRFBZlibModeAppleGrey:
            return decodeGreyRect(rect);
        case kRFBZlibModeAppleRGB555:
            return decodeRGB555Rect(rect);
        case kRFBZlibModeUltra:
            return decodeUltraRect(rect, format.bitsPerPixel);
        case kRFBZlibModePlain:
            return RFBDecoder::decodeRect(rect, format);
        default:
            return NResultFail;
    }
}

NResult RFBDecoderZlib::decodeRect8(NIntRect rect) {
    return decodePlain(rect, 1);
}

NResult RFBDecoderZlib::decodeRect16(NIntRect rect) {
    return decodePlain(rect, 2);
}

NResult RFBDecoderZlib::decodeRect32(NIntRect rect) {
    return decodePlain(rect, 4);
}

NResult RFBDecoderZlib::readLength(uint64_t* length, uint64_t rawLength) {
    uint8_t bytes[4];
    NResult r = source()->readExactly(bytes, 4);
    if (r.failed()) return r;
    *length = rfbReadU32(bytes);
    // Longer than any compression of what the rectangle holds: refused before a byte of it is read.
    if (*length > rfbMaxDeflatedLength(rawLength)) {
        nlog(kRFBDecoderZlibTag, this, kNLogLevelInfo, "payload of %llu bytes is too long for %llu bytes.",
             (unsigned long long)*length, (unsigned long long)rawLength);
        return NResultFBInvalidMessageFormat;
    }
    return NResultOK;
}

NResult RFBDecoderZlib::readPayload(uint64_t* length, uint64_t rawLength) {
    NResult r = readLength(length, rawLength);
    if (r.failed()) return r;
    (void)readIntoNetworkBuffer(*length, &r);
    return r;
}

NResult RFBDecoderZlib::decodePlain(NIntRect rect, uint32_t bytesPerPixel) {
    uint64_t rowBytes = uint64_t(rect.size.width) * bytesPerPixel;
    const uint64_t rawLength = rowBytes * uint64_t(rect.size.height);
    uint64_t length = 0;
    NResult r = readLength(&length, rawLength);
    if (r.failed()) return r;
    uint64_t batchRows = rowBytes == 0 ? 1 : kBatchBytes / rowBytes;
    if (batchRows == 0) batchRows = 1;
    r = source()->ensureZlibBuffer(batchRows * rowBytes > 0 ? batchRows * rowBytes : 1);
    if (!r.failed()) r = source()->ensureNetworkBuffer(kRFBDecoderZlibChunkSize);
    if (r.failed()) return r;
    RFBInflater inflater(source(), stream_.get(), length, source()->networkBuffer(),
                         kRFBDecoderZlibChunkSize);
    NResult last = NResultOK;
    for (int64_t y = 0; y < rect.size.height && rowBytes > 0;) {
        uint64_t rows =
            uint64_t(rect.size.height - y) < batchRows ? uint64_t(rect.size.height - y) : batchRows;
        uint8_t* out = source()->zlibBuffer();
        uint64_t room = rows * rowBytes;
        last = inflater.inflate(&out, &room);
        uint64_t done = (out - source()->zlibBuffer()) / rowBytes;
        if (done > 0) {
            rfbPutPixels(frameBuffer(), source()->zlibBuffer(), bytesPerPixel,
                         NIntRect{{rect.origin.x, rect.origin.y + y}, {rect.size.width, int64_t(done)}});
        }
        y += int64_t(rows);
        // A payload that ends before the last row leaves the other rows as they were.
        if (last.failed() || room > 0) break;
    }
    if (last.failed() && last != NResultEOF) return last;
    // Compressed bytes beyond the rows still belong to the stream; what they inflate to is dropped,
    // up to one rectangle's worth (more is no rectangle of this size, and is not inflated). After the
    // end of the stream they are read and dropped.
    if (!inflater.usedUp())
        nlog(kRFBDecoderZlibTag, this, kNLogLevelDebug, "KOSTYL %d ACTIVE", int(bytesPerPixel * 8));
    last = inflater.finish(source()->zlibBuffer(), source()->zlibBufferSize(), rawLength);
    return last == NResultEOF ? NResultOK : last;
}

NResult RFBDecoderZlib::inflateWhole(uint64_t size) {
    uint64_t length = 0;
    NResult r = readPayload(&length, size);
    if (r.failed()) return r;
    r = source()->ensureZlibBuffer(size > 0 ? size : 1);
    if (r.failed()) return r;
    std::memset(source()->zlibBuffer(), 0, size);
    const uint8_t* input = source()->networkBuffer();
    uint8_t* out = source()->zlibBuffer();
    uint64_t room = size;
    bool spareUsed = false;
    while (length > 0 && r == NResultOK) {
        // Output beyond the picture is dropped into the spare end of the buffer, once: more than that
        // is no picture of this size (and is not inflated).
        if (room == 0) {
            out = source()->zlibBuffer() + size;
            room = source()->zlibBufferSize() - size;
            if (room == 0 || spareUsed) return NResultFBInvalidMessageFormat;
            spareUsed = true;
        }
        r = stream_->decompressBufferPart(&input, &length, &out, &room, true, NZLibFormatZLib);
    }
    return r == NResultZLibError ? r : NResultOK;
}

NResult RFBDecoderZlib::decodeMonoRect(NIntRect rect) {
    uint64_t rowBytes = (uint64_t(rect.size.width) + 7) / 8;
    NResult r = inflateWhole(rowBytes * uint64_t(rect.size.height));
    if (r.failed()) return r;
    frameBuffer()->putMonoBits(source()->zlibBuffer(), rect);
    return NResultOK;
}

NResult RFBDecoderZlib::decodeGreyRect(NIntRect rect) {
    uint64_t rowBytes = (uint64_t(rect.size.width) + 1) / 2;
    NResult r = inflateWhole(rowBytes * uint64_t(rect.size.height));
    if (r.failed()) return r;
    frameBuffer()->putNibbles(source()->zlibBuffer(), rect);
    return NResultOK;
}

NResult RFBDecoderZlib::decodeRGB555Rect(NIntRect rect) {
    uint64_t count = uint64_t(rect.size.width) * uint64_t(rect.size.height);
    NResult r = inflateWhole(count * 2);
    if (r.failed()) return r;
    uint8_t* p = source()->zlibBuffer();
    for (uint64_t i = 0; i < count; ++i, p += 2) {
        // Big-endian 0RRRRRGG GGGBBBBB into little-endian RGB565 (green's lowest bit 0).
        uint32_t v = uint32_t(p[0]) << 8 | p[1];
        uint32_t red = (v >> 10) & 31, green = (v >> 5) & 31, blue = v & 31;
        npixel::store16(p, uint16_t(red << 11 | green << 6 | blue));
    }
    frameBuffer()->putPixels16(source()->zlibBuffer(), rect);
    return NResultOK;
}

NResult RFBDecoderZlib::decodeUltraRect(NIntRect rect, int32_t bitsPerPixel) {
    uint64_t inflated = (uint64_t(rect.size.width) << 16) + uint64_t(rect.origin.y);
    // The sub-rectangles paint the frame buffer: their data is at most every pixel of it at four
    // bytes, with a header each.
    const NIntSize screen = frameBuffer()->size();
    const uint64_t most = uint64_t(screen.width) * uint64_t(screen.height) * 4 +
                          uint64_t(rect.origin.x) * kUltraHeaderLength + kUltraSlack;
    if (inflated > most) {
        nlog(kRFBDecoderZlibTag, this, kNLogLevelInfo, "ultra: inflated size %llu too large.",
             (unsigned long long)inflated);
        return NResultFBInvalidMessageFormat;
    }
    uint64_t length = 0;
    NResult r = readPayload(&length, inflated + kUltraSlack);
    if (r.failed()) return r;
    uint64_t room = inflated + kUltraSlack;
    r = source()->ensureZlibBuffer(room);
    if (r.failed()) return r;
    r = NZLibHelper::uncompress(source()->networkBuffer(), length, source()->zlibBuffer(), &room);
    if (r == NResultZLibBufError) {
        nlog(kRFBDecoderZlibTag, this, kNLogLevelDebug, "ultra sol mono zip kostyl active");
        return NResultOK;
    }
    if (r.failed()) return r;
    return paintUltraSubrects(source()->zlibBuffer(), room, uint32_t(rect.origin.x),
                              bytesPerPixelOf(bitsPerPixel));
}

namespace {

// One Ultra sub-rectangle and the bytes after its header.
struct UltraSubrect {
    NIntRect rect;
    uint32_t kind;
    const uint8_t* data;
    uint64_t available;
};

bool maskBit(const uint8_t* mask, uint64_t j) {
    return (mask[j / 8] >> (j % 8)) & 1;
}

// The bytes the sub-rectangle's data takes (0 for a kind without data), or false when they are not
// all there.
bool ultraDataLength(const UltraSubrect& s, uint32_t bytesPerPixel, uint64_t* length) {
    uint64_t pixels = uint64_t(s.rect.size.width) * uint64_t(s.rect.size.height);
    uint64_t maskBytes = (pixels + 7) / 8;
    switch (s.kind) {
        case kUltraSolid:
            *length = bytesPerPixel ? bytesPerPixel : 4;
            break;
        case kUltraRaw:
            *length = pixels * (bytesPerPixel ? bytesPerPixel : 1);
            break;
        case kUltraTwoColours:
            *length = maskBytes + 2 * uint64_t(bytesPerPixel);
            break;
        case kUltraManyColours: {
            if (maskBytes > s.available) return false;
            uint64_t set = 0;
            for (uint64_t j = 0; j < pixels; ++j) set += maskBit(s.data, j);
            *length = maskBytes + set * bytesPerPixel;
            break;
        }
        default:
            *length = 0;
            break;
    }
    return *length <= s.available;
}

void paintUltraMask(RFBFramebuffer* frameBuffer, const UltraSubrect& s, uint32_t bytesPerPixel) {
    uint64_t pixels = uint64_t(s.rect.size.width) * uint64_t(s.rect.size.height);
    const uint8_t* colours = s.data + (pixels + 7) / 8;
    for (int64_t y = 0; y < s.rect.size.height; ++y) {
        for (int64_t x = 0; x < s.rect.size.width; ++x) {
            uint64_t j = uint64_t(y) * uint64_t(s.rect.size.width) + uint64_t(x);
            bool set = maskBit(s.data, j);
            const uint8_t* colour;
            if (s.kind == kUltraTwoColours) {
                colour = colours + (set ? bytesPerPixel : 0);
            } else if (set) {
                colour = colours;
                colours += bytesPerPixel;
            } else {
                continue;
            }
            rfbFillWithPixel(frameBuffer, colour, bytesPerPixel,
                             NIntRect{{s.rect.origin.x + x, s.rect.origin.y + y}, {1, 1}});
        }
    }
}

}  // namespace

NResult RFBDecoderZlib::paintUltraSubrects(const uint8_t* data, uint64_t length, uint32_t count,
                                           uint32_t bytesPerPixel) {
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (length - at < kUltraHeaderLength) return NResultFBInvalidMessageFormat;
        const uint8_t* h = data + at;
        UltraSubrect s{NIntRect{{rfbReadU16(h), rfbReadU16(h + 2)}, {rfbReadU16(h + 4), rfbReadU16(h + 6)}},
                       rfbReadU32(h + 8), h + kUltraHeaderLength, length - at - kUltraHeaderLength};
        at += kUltraHeaderLength;
        uint64_t dataLength = 0;
        if (!ultraDataLength(s, bytesPerPixel, &dataLength)) return NResultFBInvalidMessageFormat;
        at += dataLength;
        if (bytesPerPixel == 0) continue;
        if (s.kind == kUltraSolid) {
            rfbFillWithPixel(frameBuffer(), s.data, bytesPerPixel, s.rect);
        } else if (s.kind == kUltraRaw) {
            rfbPutPixels(frameBuffer(), s.data, bytesPerPixel, s.rect);
        } else if (s.kind == kUltraTwoColours || s.kind == kUltraManyColours) {
            NLockGuard frameBufferGuard(frameBuffer()->lock());
            paintUltraMask(frameBuffer(), s, bytesPerPixel);
        }
    }
    return NResultOK;
}
