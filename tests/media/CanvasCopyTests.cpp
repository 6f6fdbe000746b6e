// The canvas's copies of caller buffers, bit masks, reads and moves: the value each stores in each
// format, row order, clipping at every edge, and overlapping moves in every direction.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "BitmapFixtures.h"
#include "media/imaging/NBitmapCanvas.h"

using namespace mediatest;
using npixel::from565;

namespace {

constexpr int32_t kFormats[] = {NBitmapFormatRGBA32, NBitmapFormatBGRA32, NBitmapFormatRGB555,
                                NBitmapFormatRGB565};

struct CopyCase {
    const char* name;
    std::vector<uint8_t> source;  // one pixel (two for the nibbles)
    std::function<void(NBitmapCanvas*, const uint8_t*, NIntPoint)> copy;
    uint32_t expected[4];  // by kFormats; the marker where nothing is written
};

const NIntSize kOnePixel{1, 1};
const CopyCase kCopies[] = {
    {"copyPixels32",
     {0x44, 0x33, 0x22, 0x11},
     [](NBitmapCanvas* c, const uint8_t* d, NIntPoint p) { c->copyPixels32(d, kOnePixel, 4, p, false); },
     {0x11223344u, 0x11443322u, 0x20C4u, 0x4184u}},
    {"copyPixels32BGRA",
     {0x22, 0x33, 0x44, 0x11},
     [](NBitmapCanvas* c, const uint8_t* d, NIntPoint p) { c->copyPixels32BGRA(d, kOnePixel, 4, p, false); },
     {0x11223344u, 0x11443322u, 0x20C4u, 0x4184u}},
    {"copyPixelsWithFormat",
     {0x44, 0x33, 0x22, 0x11},
     [](NBitmapCanvas* c, const uint8_t* d, NIntPoint p) { c->copyPixelsWithFormat(d, kOnePixel, 4, p); },
     {0x11223344u, 0x11223344u, 0x20C4u, 0x4184u}},
    {"copyPixels24",
     {0x44, 0x33, 0x22},
     [](NBitmapCanvas* c, const uint8_t* d, NIntPoint p) { c->copyPixels24(d, kOnePixel, 3, p); },
     {0xFF223344u, 0xFF223344u, kMarker16, kMarker16}},
    {"copyPixels8",
     {0xFF},
     [](NBitmapCanvas* c, const uint8_t* d, NIntPoint p) { c->copyPixels8(d, kOnePixel, 1, p); },
     {0xFFC0E0E0u, 0xFFC0E0E0u, 0x7398u, 0xE718u}},
    {"copyPixels555",
     {0x01, 0x7E},
     [](NBitmapCanvas* c, const uint8_t* d, NIntPoint p) { c->copyPixels555(d, kOnePixel, 2, p, false); },
     {0xFF0880F8u, 0xFFF88008u, 0x7E01u, 0x7E01u}},
    {"copyPixels565",
     {0x01, 0xFC},
     [](NBitmapCanvas* c, const uint8_t* d, NIntPoint p) { c->copyPixels565(d, kOnePixel, 2, p, false); },
     {0xFF0882FFu, 0xFFFF8208u, 0xFC01u, 0xFC01u}},
    {"drawNibbles",
     {0xF1},
     [](NBitmapCanvas* c, const uint8_t* d, NIntPoint p) { c->drawNibbles(d, kOnePixel, 1, p); },
     {0xFFF0F0F0u, 0xFFF0F0F0u, 0x7BDEu, 0xF79Eu}},
};

TEST(CanvasCopies, ValuesByFormat) {
    for (const CopyCase& c : kCopies) {
        for (size_t i = 0; i < 4; ++i) {
            NRef<NBitmapGeneric> bitmap = makeBitmap(kFormats[i], 4, 3);
            c.copy(NBitmapCanvas::canvasWithBitmap(bitmap.get()).get(), c.source.data(), NIntPoint{1, 1});
            uint32_t marker = markerFor(kFormats[i]);
            uint32_t expected = c.expected[i] == kMarker16 ? marker : c.expected[i];
            EXPECT_TRUE(onlyAreaHolds(bitmap.get(), 1, 1, 2, 2, expected, marker))
                << c.name << " on " << nbitmapFormatName(kFormats[i]);
        }
    }
}

TEST(CanvasCopies, NibblesTakeTheHighHalfFirst) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGBA32, 4, 1);
    const uint8_t nibbles[] = {0xF1, 0x20};
    NBitmapCanvas::canvasWithBitmap(bitmap.get())->drawNibbles(nibbles, NIntSize{3, 1}, 2, NIntPoint{0, 0});
    EXPECT_EQ(pixelsOf(bitmap.get()),
              (std::vector<uint32_t>{0xFFF0F0F0u, 0xFF101010u, 0xFF202020u, kMarker32}));
}

// A 4 × 3 source of distinct canonical pixels, placed anywhere on an 8 × 4 bitmap, top-down or
// bottom-up: every bitmap pixel holds the source pixel that lands on it, or its old value.
TEST(CanvasCopies, ClipAtEveryEdgeInBothRowOrders) {
    const NIntSize size{4, 3};
    std::vector<uint32_t> source;
    for (uint32_t i = 0; i < 12; ++i) source.push_back(0x01000000u * (i + 1) + i);
    const NIntPoint points[] = {{2, 1},   {-2, 0}, {6, 2},         {0, -2},        {5, 3},
                                {-3, -2}, {-4, 0}, {8, 0},         {0, -3},        {0, 4},
                                {7, -2},  {-3, 3}, {INT64_MIN, 0}, {0, INT64_MAX}, {int64_t(1) << 50, 0}};
    for (bool bottomUp : {false, true}) {
        for (NIntPoint p : points) {
            NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGBA32, 8, 4);
            NBitmapCanvas::canvasWithBitmap(bitmap.get())->copyPixels32(source.data(), size, 16, p, bottomUp);
            for (int64_t y = 0; y < 4; ++y)
                for (int64_t x = 0; x < 8; ++x) {
                    bool near = p.x > -100 && p.x < 100 && p.y > -100 && p.y < 100;
                    int64_t sx = near ? x - p.x : -1, sy = near ? y - p.y : -1;
                    bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                    uint32_t expected =
                        inside ? source[size_t((bottomUp ? 2 - sy : sy) * 4 + sx)] : kMarker32;
                    ASSERT_EQ(pixelAt(bitmap.get(), x, y), expected)
                        << "at " << x << "," << y << " from " << p.x << "," << p.y
                        << (bottomUp ? " bottom-up" : "");
                }
        }
    }
}

TEST(CanvasCopies, SixteenBitRowsBottomUp) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGB565, 2, 3);
    const uint16_t source[] = {1, 2, 3, 4, 5, 6};
    NBitmapCanvas::canvasWithBitmap(bitmap.get())
        ->copyPixels565(source, NIntSize{2, 3}, 4, NIntPoint{0, 0}, true);
    EXPECT_EQ(pixelsOf(bitmap.get()), (std::vector<uint32_t>{5, 6, 3, 4, 1, 2}));
}

TEST(CanvasCopies, InvalidSourcesDrawNothing) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGBA32, 4, 4);
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    uint32_t source[16] = {};
    canvas->copyPixels32(source, NIntSize{4, 4}, 15, NIntPoint{0, 0}, false);  // rows too short
    canvas->copyPixels32(source, NIntSize{-4, 4}, 16, NIntPoint{0, 0}, false);
    canvas->copyPixels32(source, NIntSize{INT64_MAX, 1}, INT64_MAX, NIntPoint{0, 0}, false);
    canvas->copyPixels32(nullptr, NIntSize{4, 4}, 16, NIntPoint{0, 0}, false);
    canvas->copyPixels565(source, NIntSize{4, 4}, -8, NIntPoint{0, 0}, false);
    EXPECT_TRUE(onlyAreaHolds(bitmap.get(), 0, 0, 0, 0, 0, kMarker32));
}

TEST(CanvasCopies, MonoBits) {
    // 10 pixels a row: 1 0 1 1 0 0 0 0 | 0 1
    const uint8_t bits[] = {0xB0, 0x40, 0x00, 0x00};
    const uint32_t fg = 0x11223344u, bg = 0x55667788u;
    struct Case {
        int32_t format;
        bool opaque;
        uint32_t one, zero;
    };
    const Case cases[] = {
        {NBitmapFormatRGBA32, true, fg, bg},
        {NBitmapFormatBGRA32, true, 0x11443322u, 0x55887766u},
        {NBitmapFormatRGB565, true, 0x4184u, 0x8BACu},
        {NBitmapFormatRGBA32, false, fg, kMarker32},
    };
    for (const Case& c : cases) {
        NRef<NBitmapGeneric> bitmap = makeBitmap(c.format, 10, 2);
        NBitmapCanvas::canvasWithBitmap(bitmap.get())
            ->drawMonoBits(bits, NIntSize{10, 1}, 2, NIntPoint{0, 1}, fg, bg, c.opaque);
        std::vector<uint32_t> row1;
        for (int64_t x = 0; x < 10; ++x) row1.push_back(pixelAt(bitmap.get(), x, 1));
        uint32_t o = c.one, z = c.zero;
        EXPECT_EQ(row1, (std::vector<uint32_t>{o, z, o, o, z, z, z, z, z, o})) << c.format << " " << c.opaque;
        EXPECT_EQ(pixelAt(bitmap.get(), 0, 0), markerFor(c.format));
    }
}

TEST(CanvasCopies, MonoBitsClipped) {
    const uint8_t bits[] = {0xF0, 0x0F};  // two rows of 8: 1111 0000, 0000 1111
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGBA32, 4, 1);
    NBitmapCanvas::canvasWithBitmap(bitmap.get())
        ->drawMonoBits(bits, NIntSize{8, 2}, 1, NIntPoint{-2, -1}, 1, 2, true);
    EXPECT_EQ(pixelsOf(bitmap.get()), (std::vector<uint32_t>{2, 2, 1, 1}));
}

// Mask bits least significant first, y × width + x: 1 0 1 / 0 0 1 on a 3 × 2 area.
const uint8_t kMask[] = {0x25};

TEST(CanvasCopies, TwoColorBits) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGBA32, 4, 3);
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    canvas->drawTwoColorBits32(kMask, 7, 9, NIntSize{3, 2}, 8, NIntPoint{1, 1});
    uint32_t m = kMarker32;
    EXPECT_EQ(pixelsOf(bitmap.get()), (std::vector<uint32_t>{m, m, m, m, m, 7, 9, 7, m, 9, 9, 7}));
    // 16-bit values do nothing on a 32-bit bitmap; bits past the mask's length read as clear.
    canvas->drawTwoColorBits16(kMask, 1, 2, NIntSize{3, 2}, 8, NIntPoint{0, 0});
    EXPECT_EQ(pixelAt(bitmap.get(), 0, 0), m);
    canvas->drawTwoColorBits32(kMask, 7, 9, NIntSize{3, 2}, 3, NIntPoint{-1, 1});
    EXPECT_EQ(pixelsOf(bitmap.get()), (std::vector<uint32_t>{m, m, m, m, 9, 7, 9, 7, 9, 9, 9, 7}));

    NRef<NBitmapGeneric> bitmap16 = makeBitmap(NBitmapFormatRGB565, 3, 2);
    NBitmapCanvas::canvasWithBitmap(bitmap16.get())
        ->drawTwoColorBits16(kMask, 1, 2, NIntSize{3, 2}, 8, NIntPoint{0, 0});
    EXPECT_EQ(pixelsOf(bitmap16.get()), (std::vector<uint32_t>{1, 2, 1, 2, 2, 1}));
}

TEST(CanvasCopies, MaskedPixelsConsumeOneSourcePixelPerSetBit) {
    const uint32_t pixels[] = {0x11223344u, 0x55667788u, 0x01020304u};
    const uint8_t pixels8[] = {0xFF, 0x01, 0x08};
    uint32_t m = kMarker32;
    int64_t count = -1;

    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatBGRA32, 3, 2);
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    canvas->copyMaskedPixels32(kMask, pixels, NIntSize{3, 2}, 8, NIntPoint{0, 0}, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(pixelsOf(bitmap.get()), (std::vector<uint32_t>{pixels[0], m, pixels[1], m, m, pixels[2]}));

    // Clipped pixels still take their source pixel.
    bitmap = makeBitmap(NBitmapFormatRGB565, 3, 2);
    canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    canvas->copyMaskedPixels32(kMask, pixels, NIntSize{3, 2}, 8, NIntPoint{-1, 0}, &count);
    EXPECT_EQ(count, 3);
    uint32_t m16 = kMarker16;
    EXPECT_EQ(pixelsOf(bitmap.get()), (std::vector<uint32_t>{m16, 0x8BAC, m16, m16, 0x0000, m16}));

    bitmap = makeBitmap(NBitmapFormatBGRA32, 3, 2);
    canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    canvas->copyMaskedPixels8(kMask, pixels8, NIntSize{3, 2}, 8, NIntPoint{0, 0}, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(pixelsOf(bitmap.get()),
              (std::vector<uint32_t>{0xFFE0E0C0u, m, 0xFF200000u, m, m, 0xFF002000u}));

    bitmap = makeBitmap(NBitmapFormatRGB555, 3, 2);
    canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    canvas->copyMaskedPixels8(kMask, pixels8, NIntSize{3, 2}, 3, NIntPoint{0, 0}, &count);
    EXPECT_EQ(count, 2);  // the third set bit lies past the mask's 3 bits
    EXPECT_EQ(pixelsOf(bitmap.get()), (std::vector<uint32_t>{0x7398, m16, 0x1000, m16, m16, m16}));
}

TEST(CanvasCopies, ReadPixels) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGB565, 2, 2);
    setPixel(bitmap.get(), 0, 0, 0xFC01);
    setPixel(bitmap.get(), 1, 1, 0xFFFF);
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    // A 3 × 3 rectangle one pixel up and left: the bitmap's pixels land at (1, 1) to (2, 2).
    std::vector<uint32_t> buffer(9, 7);
    canvas->readPixels(NIntRect{{-1, -1}, {3, 3}}, buffer.data(), 12);
    EXPECT_EQ(buffer, (std::vector<uint32_t>{7, 7, 7, 7, 0xFF0882FFu, 0xFF000000u | from565(kMarker16), 7,
                                             0xFF000000u | from565(kMarker16), 0xFFFFFFFFu}));
    std::vector<uint32_t> bgra(1);
    canvas->readPixelsBGRA(NIntRect{{0, 0}, {1, 1}}, bgra.data(), 4);
    EXPECT_EQ(bgra[0], 0xFFFF8208u);

    NRef<NBitmapGeneric> rgba = makeBitmap(NBitmapFormatRGBA32, 1, 1);
    setPixel(rgba.get(), 0, 0, 0x11223344u);
    NRef<NBitmapCanvas> rgbaCanvas = NBitmapCanvas::canvasWithBitmap(rgba.get());
    rgbaCanvas->readPixelsBGRA(NIntRect{{0, 0}, {1, 1}}, bgra.data(), 4);
    EXPECT_EQ(bgra[0], 0x11223344u);  // 32-bit rows are read as stored
    NRef<NBitmapGeneric> bgraBitmap = makeBitmap(NBitmapFormatBGRA32, 1, 1);
    setPixel(bgraBitmap.get(), 0, 0, 0x11443322u);
    NBitmapCanvas::canvasWithBitmap(bgraBitmap.get())->readPixels(NIntRect{{0, 0}, {1, 1}}, bgra.data(), 4);
    EXPECT_EQ(bgra[0], 0x11223344u);
}

// ---- moves ----

// What a move must give: each pixel of the source rectangle that lies in the bitmap goes to its place
// shifted to the destination when that lies in the bitmap; everything else stays.
std::vector<uint32_t> expectedMove(const std::vector<uint32_t>& before, int64_t width, int64_t height,
                                   NIntRect source, NIntPoint destination) {
    std::vector<uint32_t> after = before;
    for (int64_t y = source.origin.y; y < source.origin.y + source.size.height; ++y)
        for (int64_t x = source.origin.x; x < source.origin.x + source.size.width; ++x) {
            int64_t tx = x + destination.x - source.origin.x, ty = y + destination.y - source.origin.y;
            if (x < 0 || y < 0 || x >= width || y >= height || tx < 0 || ty < 0 || tx >= width ||
                ty >= height)
                continue;
            after[size_t(ty * width + tx)] = before[size_t(y * width + x)];
        }
    return after;
}

TEST(CanvasMoves, CopyRectOverlappingInEveryDirectionAndClipped) {
    struct Case {
        NIntRect source;
        NIntPoint destination;
    };
    std::vector<Case> cases;
    for (int64_t dy = -2; dy <= 2; ++dy)
        for (int64_t dx = -2; dx <= 2; ++dx) cases.push_back({{{2, 2}, {4, 3}}, {2 + dx, 2 + dy}});
    const Case edges[] = {
        {{{-2, 0}, {4, 2}}, {3, 3}},
        {{{6, 1}, {5, 2}}, {0, 0}},
        {{{0, -3}, {3, 5}}, {4, 1}},
        {{{1, 5}, {3, 4}}, {0, 0}},
        {{{0, 0}, {3, 3}}, {-1, -1}},
        {{{0, 0}, {3, 3}}, {7, 5}},
        {{{0, 0}, {8, 7}}, {0, 1}},
        {{{0, 0}, {8, 7}}, {1, 0}},
        {{{0, 1}, {8, 6}}, {0, 0}},
        {{{-9, -9}, {3, 3}}, {0, 0}},
        {{{0, 0}, {3, 3}}, {20, 0}},
        {{{0, 0}, {-3, 3}}, {1, 1}},
        {{{INT64_MIN, 0}, {INT64_MAX, 4}}, {0, 0}},
        {{{0, 0}, {2, 2}}, {INT64_MAX, INT64_MIN}},
    };
    cases.insert(cases.end(), std::begin(edges), std::end(edges));
    for (int32_t format : {NBitmapFormatRGBA32, NBitmapFormatRGB565}) {
        for (const Case& c : cases) {
            NRef<NBitmapGeneric> bitmap = makeBitmap(format, 8, 7);
            fillPattern(bitmap.get());
            std::vector<uint32_t> before = pixelsOf(bitmap.get());
            bool sane = c.source.size.width > 0 && c.source.origin.x > -100 && c.destination.x < 100 &&
                        c.destination.y > -100;
            std::vector<uint32_t> expected =
                sane ? expectedMove(before, 8, 7, c.source, c.destination) : before;
            NBitmapCanvas::canvasWithBitmap(bitmap.get())->copyRect(c.source, c.destination);
            EXPECT_EQ(pixelsOf(bitmap.get()), expected)
                << nbitmapFormatName(format) << " " << c.source.origin.x << "," << c.source.origin.y << " "
                << c.source.size.width << "x" << c.source.size.height << " to " << c.destination.x << ","
                << c.destination.y;
        }
    }
}

TEST(CanvasMoves, Block8x8ReachesTheStoragePadding) {
    // 13 × 5 at 16 bits: storage of 16 columns and 16 rows.
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGB565, 13, 5);
    for (int64_t y = 0; y < 16; ++y)
        for (int64_t x = 0; x < 16; ++x) setPixel(bitmap.get(), x, y, uint32_t(x + 16 * y));
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    canvas->copyBlock8x8(NIntPoint{0, 0}, NIntPoint{8, 8});
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 8; ++x) ASSERT_EQ(pixelAt(bitmap.get(), 8 + x, 8 + y), uint32_t(x + 16 * y));
    // A block reaching past the storage moves only its part inside it.
    canvas->copyBlock8x8(NIntPoint{12, 0}, NIntPoint{0, 0});
    for (int64_t x = 0; x < 8; ++x)
        EXPECT_EQ(pixelAt(bitmap.get(), x, 0), x < 4 ? uint32_t(12 + x) : uint32_t(x));
    canvas->copyBlock8x8(NIntPoint{-8, 0}, NIntPoint{INT64_MAX, 0});
    canvas->copyBlock8x8(NIntPoint{100, 100}, NIntPoint{0, 0});
    EXPECT_EQ(pixelAt(bitmap.get(), 5, 5), uint32_t(5 + 16 * 5));
}

}  // namespace
