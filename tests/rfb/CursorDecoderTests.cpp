// The cursor shape pseudo-encodings over server bytes built here: the picture and its one-bit mask,
// the hotspot, and what reaches the delegate; the Apple cursor's built-in pictures, its cache by
// number, its fallbacks to the arrow and its refusals.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "RFBClientFixtures.h"
#include "RFBReaderRig.h"
#include "RFBTestSupport.h"
#include "rfb/decoders/RFBDecoderAppleCursor.h"
#include "rfb/decoders/RFBDecoderFactory.h"
#include "support/LogCapture.h"

using rfbfixtures::ClientRig;

namespace {

Bytes cursorU16(uint16_t v) {
    return Bytes{uint8_t(v >> 8), uint8_t(v)};
}

Bytes cursorUpdate(uint16_t x, uint16_t y, uint16_t w, uint16_t h, int32_t encoding, const Bytes& payload) {
    return Bytes{0, 0, 0, 1} + cursorU16(x) + cursorU16(y) + cursorU16(w) + cursorU16(h) +
           bigEndian32(uint32_t(encoding)) + payload;
}

struct CursorRig : rfbfixtures::ReaderRig {
    explicit CursorRig(const Bytes& serverBytes, int32_t bits = 32) : ReaderRig(serverBytes, 16, 16, bits) {}
    const std::vector<rfbfixtures::RecordingDelegate::Cursor>& cursors() { return delegate->cursors; }
};

Bytes compressed(const Bytes& input) {
    uLongf length = compressBound(uLong(input.size()));
    Bytes out(length);
    compress(out.data(), &length, input.data(), uLong(input.size()));
    out.resize(length);
    return out;
}

// Compressed and flushed, the stream left open, as servers send cursor pictures.
Bytes flushed(const Bytes& input) {
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    Bytes out(input.size() + 64);
    stream.next_in = const_cast<uint8_t*>(input.data());
    stream.avail_in = uInt(input.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_SYNC_FLUSH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

TEST(RFBCursorDecoder, PictureMaskAndHotspot) {
    // 9 x 1 at 32 bits: the mask's second byte holds the ninth pixel in its bit 7.
    Bytes pixels;
    for (uint8_t i = 1; i <= 9; ++i) pixels = pixels + Bytes{i, 0, 0, 0};
    Bytes rich = cursorUpdate(4, 0, 9, 1, kRFBEncodingRichCursor, pixels + Bytes{0x81, 0x80});
    // 0 x 0: nothing read, nothing handed over.
    Bytes empty = cursorUpdate(0, 0, 0, 0, kRFBEncodingRichCursor, Bytes{});
    CursorRig rig(rich + empty + Bytes{0x42});
    ASSERT_EQ(rig.read(), NResultOK);
    ASSERT_EQ(rig.cursors().size(), 1u);
    const auto& c = rig.cursors()[0];
    EXPECT_TRUE(c.rich);
    EXPECT_EQ(c.hotspot.x, 4);
    EXPECT_EQ(c.hotspot.y, 0);
    EXPECT_EQ(c.pixels[0], 0xFF000001u);
    EXPECT_EQ(c.pixels[1], 0u);
    EXPECT_EQ(c.pixels[7], 0xFF000008u);
    EXPECT_EQ(c.pixels[8], 0xFF000009u);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.cursors().size(), 1u);
    // The frame buffer is not the cursor's: nothing was drawn or marked there.
    EXPECT_FALSE(rig.frameBuffer()->hasDirtyRect());
    rig.expectNextByte(0x42);
}

TEST(RFBCursorDecoder, SixteenBitPicturesAndOversizedCursors) {
    // RGB565 pure red, opaque.
    Bytes red = cursorUpdate(0, 0, 1, 1, kRFBEncodingRichCursor, Bytes{0x00, 0xF8, 0x80});
    // A cursor side beyond the limit is refused before anything of it is read.
    Bytes huge = cursorUpdate(0, 0, 4000, 4000, kRFBEncodingRichCursor, Bytes{0x42});
    CursorRig rig(red + huge, 16);
    ASSERT_EQ(rig.read(), NResultOK);
    ASSERT_EQ(rig.cursors().size(), 1u);
    // BGRA32 cursor bitmap: red in byte 2.
    EXPECT_EQ(rig.cursors()[0].pixels[0], 0xFFFF0000u);
    EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
    rig.expectNextByte(0x42);
}

TEST(RFBAppleCursorDecoder, BuiltInPicturesAndFallbacks) {
    LogCapture log;
    CursorRig rig(cursorUpdate(0, 0, 0, 0, kRFBEncodingAppleCursor, bigEndian32(2)) +
                  cursorUpdate(0, 0, 0, 0, kRFBEncodingAppleCursor, bigEndian32(7)) +
                  // Never cached: the length (0) is read and the arrow shown.
                  cursorUpdate(0, 0, 0, 0, kRFBEncodingAppleCursor, bigEndian32(1001) + bigEndian32(0)) +
                  Bytes{0x42});
    ASSERT_EQ(rig.read(), NResultOK);
    ASSERT_EQ(rig.cursors().size(), 1u);
    EXPECT_EQ(rig.cursors()[0].size.width, 16);
    EXPECT_EQ(rig.cursors()[0].hotspot.x, 4);
    for (uint32_t p : rig.cursors()[0].pixels) EXPECT_EQ(p, 0u);  // hidden
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_TRUE(log.mentions("unknown predefined cursor, using arrow cursor.")) << log.text();
    EXPECT_EQ(rig.cursors()[1].size.width, 24);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_TRUE(log.mentions("uncached cursor with id 1001")) << log.text();
    EXPECT_EQ(rig.cursors()[2].size.width, 24);
    rig.expectNextByte(0x42);
}

TEST(RFBAppleCursorDecoder, CompressedPicturesAreCachedByNumber) {
    // 2 x 1: two pixels, then their alpha bytes.
    Bytes image = flushed(Bytes{1, 2, 3, 0, 4, 5, 6, 0} + Bytes{0xFF, 0x80});
    Bytes first = cursorUpdate(3, 2, 2, 1, kRFBEncodingAppleCursor,
                               bigEndian32(1000) + bigEndian32(uint32_t(image.size())) + image);
    Bytes again = cursorUpdate(0, 0, 0, 0, kRFBEncodingAppleCursor, bigEndian32(1000));
    CursorRig rig(first + again + Bytes{0x42});
    ASSERT_EQ(rig.read(), NResultOK);
    ASSERT_EQ(rig.read(), NResultOK);
    ASSERT_EQ(rig.cursors().size(), 2u);
    for (const auto& c : rig.cursors()) {
        EXPECT_EQ(c.hotspot.x, 3);
        EXPECT_EQ(c.hotspot.y, 2);
        EXPECT_EQ(c.pixels, (std::vector<uint32_t>{0xFF030201u, 0x80060504u}));
    }
    rig.expectNextByte(0x42);
}

TEST(RFBAppleCursorDecoder, BadPicturesAreRefused) {
    // A stream that ends (a whole zlib stream answers Z_STREAM_END) and a picture too large.
    Bytes ended = compressed(Bytes(4 * 5, 0));
    Bytes big = flushed(Bytes{1});
    CursorRig rig(cursorUpdate(0, 0, 2, 2, kRFBEncodingAppleCursor,
                               bigEndian32(1000) + bigEndian32(uint32_t(ended.size())) + ended) +
                  cursorUpdate(0, 0, 4000, 1, kRFBEncodingAppleCursor,
                               bigEndian32(1001) + bigEndian32(uint32_t(big.size())) + big));
    EXPECT_EQ(rig.read(), NResultFail);
    EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
    EXPECT_TRUE(rig.cursors().empty());
}

TEST(RFBAppleCursorDecoder, PredefinedPicturesHaveTheirSizesAndHotspots) {
    NRef<RFBDecoderAppleCursor> decoder = nnew<RFBDecoderAppleCursor>(rfbfixtures::kFormatBGRA32);
    const struct {
        int32_t number;
        int64_t side, hotspot;
    } cases[] = {{0, 24, 4}, {1, 16, 4}, {2, 16, 4}, {3, 16, 1}, {4, 16, 1}, {5, 16, 1}};
    for (const auto& c : cases) {
        NIntPoint hotspot;
        NRef<NBitmap> bitmap = decoder->predefinedCursorBitmap(c.number, &hotspot);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->size().width, c.side);
        EXPECT_EQ(hotspot.x, c.hotspot);
        EXPECT_EQ(hotspot.y, c.hotspot);
    }
}
