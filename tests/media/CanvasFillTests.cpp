// The canvas's fills: the value each fill stores in each format, the 16-bit fill's parities, and
// clipping at every edge (rectangles from remote servers may be anywhere).
#include <gtest/gtest.h>

#include <functional>

#include "BitmapFixtures.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"

using namespace mediatest;

namespace {

constexpr int32_t kFillFormats[] = {NBitmapFormatRGBA32, NBitmapFormatBGRA32, NBitmapFormatRGB555,
                                    NBitmapFormatRGB565};

struct FillCase {
    const char* name;
    std::function<void(NBitmapCanvas*, NIntRect)> fill;
    uint32_t expected[4];  // by kFillFormats
};

// Canonical 0x11223344 is red 0x44, green 0x33, blue 0x22, alpha 0x11.
const FillCase kFills[] = {
    {"fillRectWithPixel",
     [](NBitmapCanvas* c, NIntRect r) { c->fillRectWithPixel(0x11223344u, r); },
     {0x11223344u, 0x11443322u, 0x20C4u, 0x4184u}},
    {"fillRectWithBGRAPixel",
     [](NBitmapCanvas* c, NIntRect r) { c->fillRectWithBGRAPixel(0x11443322u, r); },
     {0x11223344u, 0x11443322u, 0x20C4u, 0x4184u}},
    {"fillRectWithPixelFast",
     [](NBitmapCanvas* c, NIntRect r) { c->fillRectWithPixelFast(0x11223344u, r); },
     {0x11223344u, 0x11223344u, 0x20C4u, 0x4184u}},
    {"fillRectWithPixel8",
     [](NBitmapCanvas* c, NIntRect r) { c->fillRectWithPixel8(0xFF, r); },
     {0xFFC0E0E0u, 0xFFE0E0C0u, 0x7398u, 0xE718u}},
    {"fillRect555",
     [](NBitmapCanvas* c, NIntRect r) { c->fillRect555(0x7E01, r); },
     {0xFF0880F8u, 0xFFF88008u, 0x7E01u, 0x7E01u}},
    {"fillRect565",
     [](NBitmapCanvas* c, NIntRect r) { c->fillRect565(0xFC01, r); },
     {0xFF0882FFu, 0xFFFF8208u, 0xFC01u, 0xFC01u}},
};

TEST(CanvasFills, ValuesByFormat) {
    for (const FillCase& f : kFills) {
        for (size_t i = 0; i < 4; ++i) {
            NRef<NBitmapGeneric> bitmap = makeBitmap(kFillFormats[i], 8, 4);
            NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
            f.fill(canvas.get(), NIntRect{{1, 1}, {2, 2}});
            EXPECT_TRUE(onlyAreaHolds(bitmap.get(), 1, 1, 3, 3, f.expected[i], markerFor(kFillFormats[i])))
                << f.name << " on " << nbitmapFormatName(kFillFormats[i]);
        }
    }
}

TEST(CanvasFills, BGRA32StoresBlueFirst) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatBGRA32, 1, 1);
    NBitmapCanvas::canvasWithBitmap(bitmap.get())->fillRectWithPixel(0x11223344u, NIntRect{{0, 0}, {1, 1}});
    const uint8_t* p = bitmap->pixelData();
    EXPECT_EQ(p[0], 0x22);
    EXPECT_EQ(p[1], 0x33);
    EXPECT_EQ(p[2], 0x44);
    EXPECT_EQ(p[3], 0x11);
}

// Every start parity and width: exactly the pixels of the rectangle are written.
TEST(CanvasFills, SixteenBitParities) {
    for (int32_t format : {NBitmapFormatRGB555, NBitmapFormatRGB565}) {
        for (int64_t x = 0; x < 4; ++x) {
            for (int64_t w = 0; w <= 6; ++w) {
                NRef<NBitmapGeneric> bitmap = makeBitmap(format, 8, 2);
                NBitmapCanvas::canvasWithBitmap(bitmap.get())->fillRect565(0x1234, NIntRect{{x, 1}, {w, 1}});
                int64_t end = std::min<int64_t>(x + w, 8);
                if (w == 0) end = x;
                EXPECT_TRUE(onlyAreaHolds(bitmap.get(), x, 1, end, w ? 2 : 1, 0x1234, kMarker16))
                    << "x " << x << " width " << w;
            }
        }
    }
}

struct ClipCase {
    const char* name;
    NIntRect rect;
    int64_t x0, y0, x1, y1;  // the area written; empty when nothing is
};

// On an 8 × 4 bitmap.
const ClipCase kClips[] = {
    {"inside", {{2, 1}, {3, 2}}, 2, 1, 5, 3},
    {"past the left edge", {{-2, 1}, {4, 2}}, 0, 1, 2, 3},
    {"past the right edge", {{6, 0}, {5, 1}}, 6, 0, 8, 1},
    {"past the top edge", {{1, -3}, {2, 5}}, 1, 0, 3, 2},
    {"past the bottom edge", {{0, 3}, {3, 9}}, 0, 3, 3, 4},
    {"over all edges", {{-5, -5}, {100, 100}}, 0, 0, 8, 4},
    {"wholly left", {{-10, 0}, {5, 2}}, 0, 0, 0, 0},
    {"wholly right (width + 10)", {{18, 0}, {3, 3}}, 0, 0, 0, 0},
    {"touching the right edge", {{8, 0}, {3, 3}}, 0, 0, 0, 0},
    {"wholly above", {{0, -4}, {2, 4}}, 0, 0, 0, 0},
    {"wholly below", {{0, 4}, {2, 2}}, 0, 0, 0, 0},
    {"negative width", {{2, 2}, {-1, 1}}, 0, 0, 0, 0},
    {"zero height", {{2, 2}, {1, 0}}, 0, 0, 0, 0},
    {"right edge overflowing", {{INT64_MAX - 1, 0}, {INT64_MAX, 1}}, 0, 0, 0, 0},
    {"far left, huge width", {{INT64_MIN, 0}, {INT64_MAX, 2}}, 0, 0, 0, 0},
    {"far left, reaching over", {{-(int64_t(1) << 62), 0}, {INT64_MAX, 1}}, 0, 0, 8, 1},
    {"far up, reaching over", {{0, -(int64_t(1) << 62)}, {1, INT64_MAX}}, 0, 0, 1, 4},
};

TEST(CanvasFills, ClipToTheBitmap) {
    for (const ClipCase& c : kClips) {
        for (int32_t format : kFillFormats) {
            NRef<NBitmapGeneric> bitmap = makeBitmap(format, 8, 4);
            NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
            if (nbitmapFormatIs16Bit(format))
                canvas->fillRect565(0x1111, c.rect);
            else
                canvas->fillRectWithPixelFast(0x1111, c.rect);
            EXPECT_TRUE(onlyAreaHolds(bitmap.get(), c.x0, c.y0, c.x1, c.y1, 0x1111, markerFor(format)))
                << c.name << " on " << nbitmapFormatName(format);
        }
    }
}

TEST(CanvasFills, ClearWithColorFillsTheVisibleArea) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatBGRA32, 5, 3);
    NRef<NColor> color = NColor::colorWithRGBA(1, 2, 3, 4);
    NBitmapCanvas::canvasWithBitmap(bitmap.get())->clearWithColor(color.get());
    EXPECT_TRUE(onlyAreaHolds(bitmap.get(), 0, 0, 5, 3, 0x04010203u, kMarker32));
}

TEST(CanvasFills, NothingWithoutPixels) {
    NRef<NBitmapCanvas> empty = nnew<NBitmapCanvas>();
    empty->fillRectWithPixel(1, NIntRect{{0, 0}, {4, 4}});
    NRef<NBitmapGeneric> unsized = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    NBitmapCanvas::canvasWithBitmap(unsized.get())->fillRectWithPixel(1, NIntRect{{0, 0}, {4, 4}});
    EXPECT_EQ(unsized->pixelData(), nullptr);
}

// A 16-bit bitmap switched to a 32-bit format keeps its shorter rows: fills stay inside them.
TEST(CanvasFills, RowsShorterThanTheFormatNeeds) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGB565, 13, 5);  // rows of 32 bytes
    bitmap->setPixelFormat(NBitmapFormatRGBA32);
    fillStorage(bitmap.get(), kMarker32);
    NBitmapCanvas::canvasWithBitmap(bitmap.get())->fillRectWithPixel(0x01020304u, NIntRect{{0, 0}, {13, 5}});
    EXPECT_TRUE(onlyAreaHolds(bitmap.get(), 0, 0, 8, 5, 0x01020304u, kMarker32));
}

}  // namespace
