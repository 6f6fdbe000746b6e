// The compressed decoders over server bytes built here (zlib's deflate on the server side): Zlib and
// its Apple and Ultra modes, ZlibHex, ZRLE and Tight (fills, palettes, gradients across batches,
// JPEG pictures from the image coder), the stream kept in step across rectangles and after malformed
// ones, and every rectangle clipped to the frame buffer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RFBClientFixtures.h"
#include "RFBReaderRig.h"
#include "RFBTestSupport.h"
#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "media/imaging/coders/NImageJPEG.h"
#include "peers/PeerProcess.h"
#include "peers/RFBTestPicture.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBDecoderFactory.h"
#include "support/LogCapture.h"

using rfbfixtures::ClientRig;

namespace {

// One zlib stream of the server's side: every chunk ends with a sync flush, as servers send them.
class Deflater {
public:
    Deflater() { deflateInit(&stream_, Z_DEFAULT_COMPRESSION); }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    Bytes chunk(const Bytes& input) {
        Bytes out(input.size() + 1024);
        stream_.next_in = const_cast<uint8_t*>(input.data());
        stream_.avail_in = uInt(input.size());
        stream_.next_out = out.data();
        stream_.avail_out = uInt(out.size());
        deflate(&stream_, Z_SYNC_FLUSH);
        out.resize(out.size() - stream_.avail_out);
        return out;
    }

private:
    z_stream stream_{};
};

// A whole, ended zlib stream.
Bytes zlibWhole(const Bytes& input) {
    uLongf length = compressBound(uLong(input.size()));
    Bytes out(length);
    compress(out.data(), &length, input.data(), uLong(input.size()));
    out.resize(length);
    return out;
}

Bytes compressedU16(uint16_t v) {
    return Bytes{uint8_t(v >> 8), uint8_t(v)};
}

Bytes compressedRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, int32_t encoding) {
    return compressedU16(x) + compressedU16(y) + compressedU16(w) + compressedU16(h) +
           bigEndian32(uint32_t(encoding));
}

// A FramebufferUpdate of one rectangle.
Bytes compressedUpdate(const Bytes& header, const Bytes& payload) {
    return Bytes{0, 0, 0, 1} + header + payload;
}

Bytes lengthAnd(const Bytes& data) {
    return bigEndian32(uint32_t(data.size())) + data;
}

Bytes repeat(const Bytes& unit, size_t count) {
    Bytes out;
    out.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

using CompressedRig = rfbfixtures::ReaderRig;

// Little-endian BGRA pixels of 0xRRGGBB colours, as the 32-bit wire format carries them.
Bytes bgra(uint32_t rgb) {
    return Bytes{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0};
}

}  // namespace

// ---- Zlib (6) and its Apple and Ultra modes ----

TEST(RFBZlibDecoder, RectanglesContinueOneStreamAndLeftoversAreInflated) {
    Deflater server;
    Bytes first = server.chunk(repeat(bgra(0x102030), 4 * 2));
    // Eight bytes too many: inflated and dropped, so the next rectangle continues in step.
    Bytes second = server.chunk(repeat(bgra(0x405060), 4 * 2) + Bytes(8, 0xEE));
    Bytes third = server.chunk(repeat(bgra(0x708090), 2));
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, 4, 2, 6), lengthAnd(first)) +
                          compressedUpdate(compressedRect(0, 2, 4, 2, 6), lengthAnd(second)) +
                          compressedUpdate(compressedRect(2, 1, 2, 1, 6), lengthAnd(third)) + Bytes{0x42},
                      4, 4);
    ASSERT_EQ(rig.read(), NResultOK);
    ASSERT_EQ(rig.read(), NResultOK);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(0, 0), 0x102030u);
    EXPECT_EQ(rig.pixel32(1, 1), 0x102030u);
    EXPECT_EQ(rig.pixel32(2, 1), 0x708090u);
    EXPECT_EQ(rig.pixel32(3, 3), 0x405060u);
    rig.expectNextByte(0x42);
}

TEST(RFBZlibDecoder, APayloadThatEndsEarlyLeavesTheOtherRows) {
    Deflater server;
    // Two rows of a four-row rectangle.
    Bytes data = server.chunk(repeat(bgra(0xAABBCC), 4 * 2));
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, 4, 4, 6), lengthAnd(data)) + Bytes{0x42}, 4, 4);
    EXPECT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(3, 1), 0xAABBCCu);
    EXPECT_EQ(rig.pixel32(0, 2), 0u);
    rig.expectNextByte(0x42);
}

// Payloads that cannot belong to their rectangle: a length beyond any compression of its pixels
// (refused before it is read), and leftovers that inflate to more than one rectangle's worth
// (inflating stops there).
TEST(RFBZlibDecoder, PayloadsBeyondTheirRectangleAreRefused) {
    Deflater server;
    Bytes rows = repeat(bgra(0x010203), 4 * 4);
    Bytes tooMuch = server.chunk(rows + Bytes(4 * 4 * 4 + 1, 0xEE));
    CompressedRig leftovers(compressedUpdate(compressedRect(0, 0, 4, 4, 6), lengthAnd(tooMuch)), 4, 4);
    EXPECT_EQ(leftovers.read(), NResultFBInvalidMessageFormat);
    EXPECT_EQ(leftovers.pixel32(3, 3), 0x010203u);

    CompressedRig tooLong(
        compressedUpdate(compressedRect(0, 0, 4, 4, 6), bigEndian32(4 * 4 * 4 + 2000)) + Bytes{0x42}, 4, 4);
    EXPECT_EQ(tooLong.read(), NResultFBInvalidMessageFormat);
    tooLong.expectNextByte(0x42);
}

TEST(RFBZlibDecoder, SixteenBitsIntoRGB565) {
    Deflater server;
    Bytes data = server.chunk(repeat(Bytes{0x1F, 0xF8}, 3 * 3));  // 0xF81F, little-endian
    CompressedRig rig(compressedUpdate(compressedRect(1, 1, 3, 3, 6), lengthAnd(data)), 4, 4, 16);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel16(3, 3), 0xF81Fu);
    EXPECT_EQ(rig.pixel16(0, 0), 0u);
}

TEST(RFBZlibDecoder, AppleModes) {
    Deflater mono, grey, rgb555;
    // 10 x 2 in black and white: 2 bytes a row, the first pixel white.
    Bytes monoData = mono.chunk(Bytes{0x80, 0x00, 0x00, 0x40});
    // 2 x 1 in grey levels: 15 and 0.
    Bytes greyData = grey.chunk(Bytes{0xF0});
    // Big-endian RGB555 pure red.
    Bytes redData = rgb555.chunk(Bytes{0x7C, 0x00});
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, 10, 2, 1000), lengthAnd(monoData)) +
                          compressedUpdate(compressedRect(0, 2, 2, 1, 1001), lengthAnd(greyData)) +
                          compressedUpdate(compressedRect(3, 3, 1, 1, 1002), lengthAnd(redData)),
                      10, 4, 16);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel16(0, 0), 0xFFFFu);
    EXPECT_EQ(rig.pixel16(1, 0), 0u);
    EXPECT_EQ(rig.pixel16(9, 1), 0xFFFFu);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel16(0, 2), npixel::fromGrey4To565(15));
    EXPECT_EQ(rig.pixel16(1, 2), 0u);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel16(3, 3), 0xF800u);
}

TEST(RFBZlibDecoder, UltraSubrectangles) {
    const int32_t ultra = kRFBEncodingUltraZip;
    // Solid, raw, two colours (mask bits least significant first) and many colours.
    Bytes inner = compressedRect(0, 0, 4, 4, int32_t(0xFFFF0005)) + bgra(0x111111) +
                  compressedRect(0, 0, 1, 2, 0) + bgra(0x222222) + bgra(0x333333) +
                  compressedRect(2, 0, 2, 1, int32_t(0xFFFF0003)) + Bytes{0x02} + bgra(0x444444) +
                  bgra(0x555555) + compressedRect(0, 3, 2, 1, int32_t(0xFFFF0002)) + Bytes{0x01} +
                  bgra(0x666666);
    Bytes data = zlibWhole(inner);
    // x: four sub-rectangles; (width << 16) + y: the inflated size.
    Bytes good = compressedUpdate(compressedRect(4, uint16_t(inner.size()), 0, 0, ultra), lengthAnd(data));
    // A size too small for the data: nothing drawn, and 0.
    Bytes small = compressedUpdate(compressedRect(4, 8, 0, 0, ultra), lengthAnd(zlibWhole(Bytes(600, 1))));
    // A count beyond the data: malformed.
    Bytes beyond = compressedUpdate(compressedRect(9, uint16_t(inner.size()), 0, 0, ultra), lengthAnd(data));
    CompressedRig rig(good + small + beyond, 4, 4);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(1, 1), 0x111111u);
    EXPECT_EQ(rig.pixel32(0, 0), 0x222222u);
    EXPECT_EQ(rig.pixel32(0, 1), 0x333333u);
    EXPECT_EQ(rig.pixel32(2, 0), 0x444444u);
    EXPECT_EQ(rig.pixel32(3, 0), 0x555555u);
    EXPECT_EQ(rig.pixel32(0, 3), 0x666666u);
    EXPECT_EQ(rig.pixel32(1, 3), 0x111111u);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
}

// ---- ZlibHex (8) ----

TEST(RFBZlibHexDecoder, RawPlainAndCompressedTiles) {
    Deflater rawStream, hexStream;
    // Tile 1 (0x21): the Raw bit wins, raw pixels from the network. Tile 2 (0x20): zlib raw.
    // Tile 3 (0x4A): a zlib Hextile body: background, one subrectangle in the foreground of before.
    Bytes tile1 = Bytes{0x21} + repeat(bgra(0x010203), 16 * 4);
    Bytes raw2 = rawStream.chunk(repeat(bgra(0x040506), 16 * 4));
    Bytes tile2 = Bytes{0x20} + compressedU16(uint16_t(raw2.size())) + raw2;
    Bytes body3 = hexStream.chunk(bgra(0x070809) + Bytes{1, 0x00, 0x00});
    Bytes tile3 = Bytes{0x4A} + compressedU16(uint16_t(body3.size())) + body3;
    // Tile 4: plain Hextile, foreground given, one subrectangle (1, 1) 1 x 1.
    Bytes tile4 = Bytes{0x0C} + bgra(0x0A0B0C) + Bytes{1, 0x11, 0x00};
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, 64, 4, 8), tile1 + tile2 + tile3 + tile4), 64, 4);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(15, 3), 0x010203u);
    EXPECT_EQ(rig.pixel32(16, 0), 0x040506u);
    EXPECT_EQ(rig.pixel32(33, 1), 0x070809u);
    EXPECT_EQ(rig.pixel32(32, 0), 0u);  // the foreground is still 0
    EXPECT_EQ(rig.pixel32(48, 0), 0x070809u);
    EXPECT_EQ(rig.pixel32(49, 1), 0x0A0B0Cu);
}

TEST(RFBZlibHexDecoder, ATileBodyShorterThanItsSubencodingIsRefused) {
    Deflater hexStream;
    Bytes body = hexStream.chunk(Bytes{1, 2});  // asks for a background of four bytes
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, 16, 16, 8),
                                       Bytes{0x42} + compressedU16(uint16_t(body.size())) + body),
                      16, 16);
    EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
}

// ---- ZRLE (16) ----

TEST(RFBZRLEDecoder, TileKinds) {
    Deflater server;
    // A 70 x 2 rectangle: a 64 x 2 tile and a 6 x 2 one.
    // Tile 1, plain RLE: a run of 100 (1 + 99) and one of 28 (1 + 27).
    Bytes tile1 = Bytes{128, 0x30, 0x20, 0x10, 99} + Bytes{0x33, 0x22, 0x11, 27};
    // Tile 2, packed palette of 3 colours (2 bits an index): rows 0 1 2 0 1 2 -> 0x18 0x60.
    Bytes tile2 = Bytes{3, 1, 1, 1, 2, 2, 2, 3, 3, 3} + Bytes{0x18, 0x60, 0x18, 0x60};
    Bytes data = server.chunk(tile1 + tile2);
    // Then a solid tile in the same stream.
    Bytes solid = server.chunk(Bytes{1, 0x10, 0x20, 0x30});
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, 70, 2, 16), lengthAnd(data)) +
                          compressedUpdate(compressedRect(0, 0, 2, 1, 16), lengthAnd(solid)),
                      70, 2);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(0, 0), 0x102030u);
    EXPECT_EQ(rig.pixel32(35, 1), 0x102030u);
    EXPECT_EQ(rig.pixel32(36, 1), 0x112233u);
    EXPECT_EQ(rig.pixel32(64, 0), 0x010101u);
    EXPECT_EQ(rig.pixel32(65, 0), 0x020202u);
    EXPECT_EQ(rig.pixel32(66, 1), 0x030303u);
    EXPECT_EQ(rig.pixel32(69, 1), 0x030303u);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(1, 0), 0x302010u);
}

TEST(RFBZRLEDecoder, PaletteRunsAndTheLongRunLength) {
    Deflater server;
    // Palette RLE with 2 colours on a 64 x 5 tile: a run of 257 of entry 1 (0xFF 0x01), then 63
    // single pixels of entry 0.
    Bytes tile = Bytes{130, 1, 2, 3, 4, 5, 6, 0x81, 0xFF, 0x01} + Bytes(63, 0x00);
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, 64, 5, 16), lengthAnd(server.chunk(tile))), 64,
                      5);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(0, 0), 0x060504u);
    EXPECT_EQ(rig.pixel32(0, 4), 0x060504u);
    EXPECT_EQ(rig.pixel32(1, 4), 0x030201u);
}

TEST(RFBZRLEDecoder, ARunPastItsTileFails) {
    Deflater server;
    Bytes bad = server.chunk(Bytes{128, 1, 2, 3, 200});  // 201 pixels in a 4 x 4 tile
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, 4, 4, 16), lengthAnd(bad)), 4, 4);
    EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
}

// Data beyond the rectangle's tiles, a length beyond any encoding of the rectangle (refused before
// it is read), and a zlib bomb: inflating stops within the first window beyond the tiles, and the
// rest of the payload is never read.
TEST(RFBZRLEDecoder, PayloadsBeyondTheirRectangleAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint8_t next;
    };
    Deflater extraStream, bombStream;
    Bytes extra = extraStream.chunk(Bytes{1, 9, 9, 9} + Bytes{1, 8, 8, 8});  // two solid tiles in one
    // 16 MB of zeros (raw tiles of black, then more) in some 16 KB, in a payload of 100 KB more whose
    // end is never inflated nor even read.
    Bytes bomb;
    const Bytes zeroes(1 << 20, 0);
    for (int i = 0; i < 16; ++i) bomb = bomb + bombStream.chunk(zeroes);
    ASSERT_LT(bomb.size(), 64u * 1024);
    Bytes bombPayload = bigEndian32(uint32_t(bomb.size() + 100000)) + bomb + Bytes(100000, 0x77);
    const std::vector<Case> cases{
        {"extra tile", compressedUpdate(compressedRect(0, 0, 4, 4, 16), lengthAnd(extra)) + Bytes{0x42},
         0x42},
        {"too long", compressedUpdate(compressedRect(0, 0, 4, 4, 16), bigEndian32(5000)) + Bytes{0x42}, 0x42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompressedRig rig(c.bytes, 4, 4);
        EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
        rig.expectNextByte(c.next);
    }
    CompressedRig bombed(compressedUpdate(compressedRect(0, 0, 256, 256, 16), bombPayload), 256, 256);
    EXPECT_EQ(bombed.read(), NResultFBInvalidMessageFormat);
    bombed.expectNextByte(0x77);
}

TEST(RFBZRLEDecoder, AFullHDRectangleWithWorstCaseRunsInflatesInAFixedWindow) {
    Deflater server;
    // Every tile a plain RLE of one-pixel runs: 4 bytes a pixel, more than width x height x 4 with
    // the subencoding bytes.
    int64_t width = 1920, height = 128;
    Bytes tile = Bytes{128} + repeat(Bytes{7, 8, 9, 0}, 64 * 64);
    Bytes tiles = repeat(tile, size_t(width / 64 * height / 64));
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, uint16_t(width), uint16_t(height), 16),
                                       lengthAnd(server.chunk(tiles))),
                      width, height);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(width - 1, height - 1), 0x090807u);
}

// ---- Tight (7) ----

namespace {

// Tight's compact length.
Bytes compact(uint32_t n) {
    if (n < 0x80) return Bytes{uint8_t(n)};
    if (n < 0x4000) return Bytes{uint8_t(n | 0x80), uint8_t(n >> 7)};
    return Bytes{uint8_t(n | 0x80), uint8_t((n >> 7) | 0x80), uint8_t(n >> 14)};
}

}  // namespace

TEST(RFBTightDecoder, FillsPalettesAndShortUncompressedData) {
    // Fill red; a 1 x 3 copy rectangle (9 bytes, uncompressed); a 2-colour palette (rows of bits).
    Bytes fill = compressedUpdate(compressedRect(0, 0, 8, 8, 7), Bytes{0x80, 0xFF, 0x00, 0x00});
    Bytes copy = compressedUpdate(compressedRect(0, 0, 1, 3, 7), Bytes{0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Bytes palette =
        compressedUpdate(compressedRect(2, 0, 6, 2, 7),
                         Bytes{0x40, 1, 1, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00} + Bytes{0xA4, 0x00});
    CompressedRig rig(fill + copy + palette, 8, 8);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(7, 7), 0xFF0000u);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(0, 0), 0x010203u);
    EXPECT_EQ(rig.pixel32(0, 2), 0x070809u);
    ASSERT_EQ(rig.read(), NResultOK);
    // 0xA4 = 101001..: blue, green, blue, green, green, blue.
    EXPECT_EQ(rig.pixel32(2, 0), 0x00FF00u);
    EXPECT_EQ(rig.pixel32(3, 0), 0x0000FFu);
    EXPECT_EQ(rig.pixel32(7, 0), 0x00FF00u);
    EXPECT_EQ(rig.pixel32(7, 1), 0x0000FFu);
}

TEST(RFBTightDecoder, StreamsContinueUntilTheControlByteResetsThem) {
    Deflater first, second;
    Bytes rowsA = first.chunk(repeat(Bytes{1, 2, 3}, 16));
    Bytes rowsB = first.chunk(repeat(Bytes{4, 5, 6}, 16));
    // 0x0F ends every stream: stream 0 starts again with a fresh deflater.
    Bytes rowsC = second.chunk(repeat(Bytes{7, 8, 9}, 16));
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, 4, 4, 7),
                                       Bytes{0x00} + compact(uint32_t(rowsA.size())) + rowsA) +
                          compressedUpdate(compressedRect(4, 0, 4, 4, 7),
                                           Bytes{0x00} + compact(uint32_t(rowsB.size())) + rowsB) +
                          compressedUpdate(compressedRect(0, 4, 4, 4, 7),
                                           Bytes{0x0F} + compact(uint32_t(rowsC.size())) + rowsC),
                      8, 8);
    ASSERT_EQ(rig.read(), NResultOK);
    ASSERT_EQ(rig.read(), NResultOK);
    ASSERT_EQ(rig.read(), NResultOK);
    EXPECT_EQ(rig.pixel32(3, 3), 0x010203u);
    EXPECT_EQ(rig.pixel32(7, 3), 0x040506u);
    EXPECT_EQ(rig.pixel32(3, 7), 0x070809u);
}

TEST(RFBTightDecoder, Gradient24) {
    Deflater server;
    // A 3 x 2 picture of known colours, filtered on the server side by the gradient rule.
    const int w = 3, h = 2;
    const uint8_t picture[h][w][3] = {{{10, 20, 30}, {200, 100, 50}, {0, 255, 128}},
                                      {{5, 6, 7}, {250, 0, 9}, {128, 128, 128}}};
    Bytes filtered;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                int left = x ? picture[y][x - 1][c] : 0, up = y ? picture[y - 1][x][c] : 0;
                int upLeft = x && y ? picture[y - 1][x - 1][c] : 0;
                int p = std::min(255, std::max(0, left + up - upLeft));
                filtered.push_back(uint8_t(picture[y][x][c] - p));
            }
        }
    }
    Bytes data = server.chunk(filtered);
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, w, h, 7),
                                       Bytes{0x40, 0x02} + compact(uint32_t(data.size())) + data),
                      w, h);
    ASSERT_EQ(rig.read(), NResultOK);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* c = picture[y][x];
            EXPECT_EQ(rig.pixel32(x, y), uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]) << x << "," << y;
        }
    }
}

TEST(RFBTightDecoder, Gradient16AcrossBatches) {
    Deflater server;
    // 1024 x 200 at 16 bits is larger than one batch; a picture of steps the predictor gets wrong.
    const int w = 1024, h = 200;
    auto colour = [](int x, int y) {
        return std::array<int, 3>{(x + y) % 32, (x * 3 + y) % 64, (y * 7) % 32};
    };
    const int max[3] = {31, 63, 31}, shift[3] = {11, 5, 0};
    Bytes filtered;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t value = 0;
            for (int c = 0; c < 3; ++c) {
                int left = x ? colour(x - 1, y)[c] : 0, up = y ? colour(x, y - 1)[c] : 0;
                int upLeft = x && y ? colour(x - 1, y - 1)[c] : 0;
                int p = std::min(max[c], std::max(0, left + up - upLeft));
                value |= uint32_t((colour(x, y)[c] - p) & max[c]) << shift[c];
            }
            filtered.push_back(uint8_t(value));
            filtered.push_back(uint8_t(value >> 8));
        }
    }
    Bytes data = server.chunk(filtered);
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, w, h, 7),
                                       Bytes{0x40, 0x02} + compact(uint32_t(data.size())) + data),
                      w, h, 16);
    ASSERT_EQ(rig.read(), NResultOK);
    for (int y : {0, 1, 99, 100, 150, 199}) {
        for (int x : {0, 1, 500, 1023}) {
            auto c = colour(x, y);
            EXPECT_EQ(rig.pixel16(x, y), uint16_t(c[0] << 11 | c[1] << 5 | c[2])) << x << "," << y;
        }
    }
}

TEST(RFBTightDecoder, MalformedRectangles) {
    struct Case {
        const char* name;
        Bytes payload;
        const char* line;
    };
    Deflater server;
    Bytes fewRows = server.chunk(repeat(Bytes{1, 2, 3}, 4 * 2));
    Deflater another;
    Bytes manyRows = another.chunk(repeat(Bytes{1, 2, 3}, 4 * 5));
    const std::vector<Case> cases{
        {"palette of one colour", Bytes{0x40, 1, 0}, "palette color count < 1."},
        {"unknown filter", Bytes{0x40, 3}, "(tight) unknown filterId received."},
        {"zero compact length", Bytes{0x00, 0x00}, "invalid compact length."},
        {"type 10", Bytes{0xA0}, "max subencoding."},
        {"too few rows", Bytes{0x00} + compact(uint32_t(fewRows.size())) + fewRows,
         "wrong number of scan lines, processed = 2, rect height = 4."},
        {"too many rows", Bytes{0x00} + compact(uint32_t(manyRows.size())) + manyRows,
         "more data than the rectangle holds, 4:4."},
        {"a length beyond the rows", Bytes{0x00} + compact(2000), "compressed length 2000 too long for 4:4."},
        {"empty JPEG", Bytes{0x90, 0x00}, "invalid compact length."},
        {"broken JPEG", Bytes{0x90, 0x04, 1, 2, 3, 4}, "invalid JPEG data received."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CompressedRig rig(compressedUpdate(compressedRect(0, 0, 4, 4, 7), c.payload) + Bytes{0x42}, 4, 4);
        EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
        EXPECT_TRUE(log.mentions(c.line)) << log.text();
        rig.expectNextByte(0x42);
    }
}

namespace {

// A 32 x 16 picture from the image coder as a JPEG file: smooth, so JPEG keeps it close. Empty when
// the coder fails.
Bytes compressedDecoderTestJPEG() {
    NRef<NBitmapGeneric> picture = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    picture->setSize(NIntSize{32, 16});
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = picture->rowAddress(y) + x * 4;
            p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 16), p[2] = 100, p[3] = 255;
        }
    }
    NRef<NImageEncoderJPEG> encoder = nnew<NImageEncoderJPEG>();
    encoder->setQuality(0.9f);
    NRef<NMutableData> jpeg = NMutableData::data();
    if (encoder->encodeBitmap(picture.get(), jpeg.get()) != NResultOK) return {};
    return Bytes(jpeg->bytes(), jpeg->bytes() + jpeg->length());
}

}  // namespace

TEST(RFBTightDecoder, JPEGPicturesAreDrawnWithinTheirRectangle) {
    const Bytes bytes = compressedDecoderTestJPEG();
    ASSERT_FALSE(bytes.empty());
    // The picture is larger than its 24 x 16 rectangle: the columns beyond it stay untouched.
    CompressedRig rig(compressedUpdate(compressedRect(8, 0, 24, 16, 7),
                                       Bytes{0x90} + compact(uint32_t(bytes.size())) + bytes),
                      48, 16);
    ASSERT_EQ(rig.read(), NResultOK);
    double squares = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            uint32_t got = rig.pixel32(8 + x, y);
            int want[3] = {x * 8, y * 16, 100},
                have[3] = {int(got >> 16), int((got >> 8) & 255), int(got & 255)};
            for (int c = 0; c < 3; ++c) squares += double(want[c] - have[c]) * (want[c] - have[c]);
        }
    }
    double mse = squares / (24 * 16 * 3);
    EXPECT_GE(10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9)), 30.0);
    EXPECT_EQ(rig.pixel32(32, 5), 0u);
}

// A picture wider or taller than the whole frame buffer is refused from its frame header, before it
// is decoded; the payload is read, so the next message is in step.
TEST(RFBTightDecoder, JPEGPicturesLargerThanTheFrameBufferAreRefused) {
    const Bytes bytes = compressedDecoderTestJPEG();
    ASSERT_FALSE(bytes.empty());
    LogCapture log;
    CompressedRig rig(compressedUpdate(compressedRect(0, 0, 24, 16, 7),
                                       Bytes{0x90} + compact(uint32_t(bytes.size())) + bytes) +
                          Bytes{0x42},
                      24, 16);
    EXPECT_EQ(rig.read(), NResultFBInvalidMessageFormat);
    EXPECT_TRUE(log.mentions("JPEG picture of 32:16 larger than the frame buffer.")) << log.text();
    EXPECT_EQ(rig.pixel32(5, 5), 0u);
    rig.expectNextByte(0x42);
}

// ---- recorded updates ----

namespace {

struct RecordedCase {
    const char* file;
    bool desktop;  // the benchmarks' desktop picture, else the test picture
};

// The colour of the picture at (x, y) as the frame buffer of `bits` holds it, and what it holds.
bool samePixel(CompressedRig& rig, int32_t bits, int64_t x, int64_t y, rfbtest::Rgb c) {
    if (bits == 16) {
        uint16_t got = rig.pixel16(x, y);
        // The server rounds 8-bit channels its own way: one step either way is the same colour.
        int want[3] = {c.r >> 3, c.g >> 2, c.b >> 3}, have[3] = {got >> 11, (got >> 5) & 63, got & 31};
        for (int i = 0; i < 3; ++i) {
            if (std::abs(want[i] - have[i]) > 1) return false;
        }
        return true;
    }
    return rig.pixel32(x, y) == (uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
}

}  // namespace

TEST(RFBRecordedUpdates, DecodeToThePicture) {
    const RecordedCase cases[] = {
        {"rfb/update-zlib-32.bin", false},        {"rfb/update-zlib-16.bin", false},
        {"rfb/update-zrle-32.bin", false},        {"rfb/update-zrle-16.bin", false},
        {"rfb/update-tight-32.bin", false},       {"rfb/update-tight-16.bin", false},
        {"rfb-fullhd/update-zlib-32.bin", true},  {"rfb-fullhd/update-zrle-32.bin", true},
        {"rfb-fullhd/update-tight-32.bin", true}, {"rfb-fullhd/update-hextile-32.bin", true},
    };
    for (const RecordedCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = peers::readFile(std::string(QUENDAL_RFB_FIXTURES) + "/" + c.file);
        ASSERT_GT(bytes.size(), 5u);
        int32_t bits = uint8_t(bytes[0]);
        int64_t width = uint8_t(bytes[1]) << 8 | uint8_t(bytes[2]),
                height = uint8_t(bytes[3]) << 8 | uint8_t(bytes[4]);
        CompressedRig rig(Bytes(bytes.begin() + 5, bytes.end()), width, height, bits);
        NResult r;
        do {
            r = rig.read();
        } while (r == NResultOK);
        EXPECT_EQ(r, NResultEOF);
        int wrong = 0;
        for (int64_t y = 0; y < height; ++y) {
            for (int64_t x = 0; x < width; ++x) {
                rfbtest::Rgb want =
                    c.desktop ? rfbtest::desktopPixel(int(x), int(y)) : rfbtest::picturePixel(int(x), int(y));
                wrong += !samePixel(rig, bits, x, y, want);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}
