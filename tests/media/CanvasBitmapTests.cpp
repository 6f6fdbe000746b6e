// Drawing bitmaps on the canvas: converting copies with row order, interpolated scaling, the
// stretchable centre drawing, blending, alpha masks, rectangles taken out, and drawing without a
// drawing backend.
#include <gtest/gtest.h>

#include <vector>

#include "BitmapFixtures.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmapCanvas.h"

using namespace mediatest;

namespace {

NRef<NBitmapGeneric> bitmapOf(int32_t format, int64_t width, int64_t height,
                              const std::vector<uint32_t>& pixels) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(format, width, height);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) setPixel(bitmap.get(), x, y, pixels[size_t(y * width + x)]);
    return bitmap;
}

TEST(CanvasBitmaps, DrawBitmapConvertsAndHonoursFlipped) {
    NRef<NBitmapGeneric> source = bitmapOf(NBitmapFormatRGB565, 2, 2, {0xFC01, 0x0000, 0xFFFF, 0x001F});
    NRef<NBitmapGeneric> target = makeBitmap(NBitmapFormatRGBA32, 3, 3);
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(target.get());
    canvas->drawBitmap(source.get(), NIntPoint{1, 1});
    uint32_t m = kMarker32;
    EXPECT_EQ(pixelsOf(target.get()),
              (std::vector<uint32_t>{m, m, m, m, 0xFF0882FFu, 0xFF000000u, m, 0xFFFFFFFFu, 0xFFFF0000u}));

    source->setFlipped(true);
    target = makeBitmap(NBitmapFormatBGRA32, 2, 2);
    NBitmapCanvas::canvasWithBitmap(target.get())->drawBitmap(source.get(), NIntPoint{0, 0});
    EXPECT_EQ(pixelsOf(target.get()),
              (std::vector<uint32_t>{0xFFFFFFFFu, 0xFF0000FFu, 0xFFFF8208u, 0xFF000000u}));
}

TEST(CanvasBitmaps, DrawBitmapClipped) {
    NRef<NBitmapGeneric> source = bitmapOf(NBitmapFormatRGBA32, 2, 2, {1, 2, 3, 4});
    struct Case {
        NIntPoint point;
        std::vector<uint32_t> expected;
    };
    uint32_t m = kMarker32;
    const Case cases[] = {
        {{-1, -1}, {4, m, m, m}}, {{1, 1}, {m, m, m, 1}}, {{1, -1}, {m, 3, m, m}},
        {{-1, 1}, {m, m, 2, m}},  {{2, 0}, {m, m, m, m}}, {{INT64_MAX, INT64_MAX}, {m, m, m, m}},
    };
    for (const Case& c : cases) {
        NRef<NBitmapGeneric> target = makeBitmap(NBitmapFormatRGBA32, 2, 2);
        NBitmapCanvas::canvasWithBitmap(target.get())->drawBitmap(source.get(), c.point);
        EXPECT_EQ(pixelsOf(target.get()), c.expected) << c.point.x << "," << c.point.y;
    }
}

TEST(CanvasBitmaps, DrawBitmapFromRectOfEqualSize) {
    NRef<NBitmapGeneric> source = bitmapOf(NBitmapFormatRGBA32, 3, 2, {1, 2, 3, 4, 5, 6});
    NRef<NBitmapGeneric> target = makeBitmap(NBitmapFormatRGBA32, 2, 2);
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(target.get());
    canvas->drawBitmapFromRect(source.get(), NIntRect{{1, 0}, {2, 2}}, NIntRect{{0, 0}, {2, 2}});
    EXPECT_EQ(pixelsOf(target.get()), (std::vector<uint32_t>{2, 3, 5, 6}));
    // A source rectangle reaching out of its bitmap: only its inside part is read.
    target = makeBitmap(NBitmapFormatRGBA32, 2, 2);
    NBitmapCanvas::canvasWithBitmap(target.get())
        ->drawBitmapFromRect(source.get(), NIntRect{{2, -1}, {2, 2}}, NIntRect{{0, 0}, {2, 2}});
    EXPECT_EQ(pixelsOf(target.get()), (std::vector<uint32_t>{kMarker32, kMarker32, 3, kMarker32}));
}

// Corners red, green, blue and black: the scaled corners are exact, and the pixels between them
// their averages (truncated).
TEST(CanvasBitmaps, ScaleTwoByTwoToThreeByThree) {
    const uint32_t r = 0x000000FF, g = 0x0000FF00, b = 0x00FF0000, k = 0;
    NRef<NBitmapGeneric> source = bitmapOf(NBitmapFormatRGBA32, 2, 2, {k, r, g, b});
    NRef<NBitmapGeneric> target = makeBitmap(NBitmapFormatRGBA32, 3, 3);
    NBitmapCanvas::canvasWithBitmap(target.get())
        ->drawBitmapFromRect(source.get(), NIntRect{{0, 0}, {2, 2}}, NIntRect{{0, 0}, {3, 3}});
    EXPECT_EQ(pixelsOf(target.get()), (std::vector<uint32_t>{k, 0x0000007F, r,                    //
                                                             0x00007F00, 0x003F3F3F, 0x007F007F,  //
                                                             g, 0x007F7F00, b}));

    // The destination reaching out of the bitmap: the same pixels where they land inside.
    target = makeBitmap(NBitmapFormatRGBA32, 2, 2);
    NBitmapCanvas::canvasWithBitmap(target.get())
        ->drawBitmapFromRect(source.get(), NIntRect{{0, 0}, {2, 2}}, NIntRect{{-1, -1}, {3, 3}});
    EXPECT_EQ(pixelsOf(target.get()), (std::vector<uint32_t>{0x003F3F3F, 0x007F007F, 0x007F7F00, b}));
}

TEST(CanvasBitmaps, ScaleSixteenBitChannelsWidened) {
    NRef<NBitmapGeneric> source = bitmapOf(NBitmapFormatRGB565, 2, 1, {0x0000, 0xFFFF});
    NRef<NBitmapGeneric> target = makeBitmap(NBitmapFormatRGB565, 3, 1);
    NBitmapCanvas::canvasWithBitmap(target.get())
        ->drawBitmapFromRect(source.get(), NIntRect{{0, 0}, {2, 1}}, NIntRect{{0, 0}, {3, 1}});
    EXPECT_EQ(pixelsOf(target.get()), (std::vector<uint32_t>{0x0000, 0x7BEF, 0xFFFF}));
}

TEST(CanvasBitmaps, ScaleRefusesWhatItCannotRead) {
    NRef<NBitmapGeneric> source = bitmapOf(NBitmapFormatRGBA32, 2, 2, {1, 2, 3, 4});
    NRef<NBitmapGeneric> other = bitmapOf(NBitmapFormatRGB565, 2, 2, {1, 2, 3, 4});
    const NIntRect destination{{0, 0}, {3, 3}};
    struct Case {
        NBitmap* bitmap;
        NIntRect source;
        NIntRect destination;
    };
    const Case cases[] = {
        {other.get(), {{0, 0}, {2, 2}}, destination},                // another format
        {source.get(), {{1, 0}, {2, 2}}, destination},               // source past its right edge
        {source.get(), {{0, -1}, {2, 2}}, destination},              // source above its bitmap
        {source.get(), {{0, 0}, {0, 2}}, destination},               // empty source
        {source.get(), {{0, 0}, {2, 2}}, {{0, 0}, {INT64_MAX, 3}}},  // destination no buffer has
        {source.get(), {{0, 0}, {2, 2}}, {{INT64_MIN, 0}, {3, 3}}},
    };
    for (const Case& c : cases) {
        NRef<NBitmapGeneric> target = makeBitmap(NBitmapFormatRGBA32, 3, 3);
        NBitmapCanvas::canvasWithBitmap(target.get())->drawBitmapFromRect(c.bitmap, c.source, c.destination);
        EXPECT_TRUE(onlyAreaHolds(target.get(), 0, 0, 0, 0, 0, kMarker32));
    }
}

TEST(CanvasBitmaps, StretchedCentreIsTiled) {
    std::vector<uint32_t> pattern;
    for (uint32_t i = 0; i < 16; ++i) pattern.push_back(i);
    NRef<NBitmapGeneric> source = bitmapOf(NBitmapFormatRGBA32, 4, 4, pattern);
    NRef<NBitmapGeneric> target = makeBitmap(NBitmapFormatRGBA32, 10, 10);
    NBitmapCanvas::canvasWithBitmap(target.get())
        ->drawBitmapStretched(source.get(), NRect{{0.5, 0.5}, {0, 0}});
    const int64_t map[10] = {0, 1, 2, 2, 2, 2, 2, 2, 2, 3};
    for (int64_t y = 0; y < 10; ++y)
        for (int64_t x = 0; x < 10; ++x)
            ASSERT_EQ(pixelAt(target.get(), x, y), uint32_t(map[y] * 4 + map[x])) << x << "," << y;

    // Smaller than the source, and another format: nothing goes out of bounds, nothing is converted.
    NRef<NBitmapGeneric> small = makeBitmap(NBitmapFormatRGBA32, 1, 1);
    NBitmapCanvas::canvasWithBitmap(small.get())
        ->drawBitmapStretched(source.get(), NRect{{0.5, 0.5}, {0, 0}});
    EXPECT_EQ(pixelAt(small.get(), 0, 0), 0u);  // the top-left cap comes first
    NRef<NBitmapGeneric> sixteen = makeBitmap(NBitmapFormatRGB565, 4, 4);
    NBitmapCanvas::canvasWithBitmap(sixteen.get())
        ->drawBitmapStretched(source.get(), NRect{{0.5, 0.5}, {0, 0}});
    EXPECT_EQ(pixelAt(sixteen.get(), 0, 0), kMarker16);
}

TEST(CanvasBitmaps, Blended) {
    // Source red 200, alpha 128 over red 100, blue 50, alpha 255.
    NRef<NBitmapGeneric> source = bitmapOf(NBitmapFormatRGBA32, 1, 1, {0x800000C8u});
    struct Case {
        bool premultiplied;
        uint32_t destination;
        uint32_t expected;
    };
    const Case cases[] = {
        {false, 0xFF320064u, 0xBF180096u},
        {true, 0xFF320064u, 0xFF1800F9u},
        {true, 0xFFFFFFFFu, 0xFF7F7FFFu},  // sums past 255 stay at 255
    };
    for (const Case& c : cases) {
        NRef<NBitmapGeneric> target = bitmapOf(NBitmapFormatRGBA32, 2, 1, {c.destination, 7});
        NBitmapCanvas::canvasWithBitmap(target.get())
            ->drawBitmapBlended(source.get(), NIntPoint{0, 0}, c.premultiplied);
        EXPECT_EQ(pixelsOf(target.get()), (std::vector<uint32_t>{c.expected, 7})) << c.premultiplied;
    }
    NRef<NBitmapGeneric> target = bitmapOf(NBitmapFormatRGBA32, 2, 1, {5, 7});
    NBitmapCanvas::canvasWithBitmap(target.get())->drawBitmapBlended(source.get(), NIntPoint{2, 0}, false);
    NBitmapCanvas::canvasWithBitmap(target.get())->drawBitmapBlended(source.get(), NIntPoint{-1, 0}, false);
    EXPECT_EQ(pixelsOf(target.get()), (std::vector<uint32_t>{5, 7}));
}

TEST(CanvasBitmaps, AlphaFromMask) {
    NRef<NBitmapGeneric> target = bitmapOf(NBitmapFormatBGRA32, 4, 2, std::vector<uint32_t>(8, 0x7F112233u));
    const uint8_t mask[] = {0xA0, 0x50};  // 1 0 1 0 / 0 1 0 1
    NBitmapCanvas::canvasWithBitmap(target.get())->setAlphaFromMask(mask, 1, NIntSize{5, 2});
    const uint32_t on = 0xFF112233u, off = 0x00112233u;
    EXPECT_EQ(pixelsOf(target.get()), (std::vector<uint32_t>{on, off, on, off, off, on, off, on}));
}

TEST(CanvasBitmaps, BitmapFromRect) {
    NRef<NBitmapGeneric> source = bitmapOf(NBitmapFormatRGB555, 2, 2, {1, 2, 3, 4});
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(source.get());
    NRef<NBitmap> part = canvas->bitmapFromRect(NIntRect{{1, 0}, {2, 3}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->pixelFormat(), NBitmapFormatRGB555);
    EXPECT_EQ(part->size().width, 2);
    EXPECT_EQ(part->size().height, 3);
    EXPECT_EQ(pixelsOf(part.get()), (std::vector<uint32_t>{2, 0, 4, 0, 0, 0}));
    NRef<NBitmap> none = canvas->bitmapFromRect(NIntRect{{0, 0}, {-1, INT64_MAX}});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->pixelData(), nullptr);
}

TEST(CanvasBitmaps, DrawingWithoutBackendDoesNothing) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGBA32, 4, 4);
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    EXPECT_EQ(canvas->drawingBackend(), nullptr);
    canvas->drawText(NSTR("text"), nullptr, 0, 0, NRect{{0, 0}, {4, 4}});
    canvas->fillRect(NIntRect{{0, 0}, {4, 4}});
    canvas->fillCircle(2, 2, 2);
    NSize size = canvas->measureTextUnbounded(NSTR("text"), nullptr);
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
    NRect bounds = canvas->textBounds(NSTR("text"), nullptr);
    EXPECT_EQ(bounds.size.width, 0);
    std::vector<double> widths;
    canvas->characterWidths(NSTR("text"), nullptr, &widths);
    EXPECT_TRUE(widths.empty());
    EXPECT_TRUE(onlyAreaHolds(bitmap.get(), 0, 0, 0, 0, 0, kMarker32));
}

TEST(CanvasBitmaps, SetBitmapRebinds) {
    NRef<NBitmapGeneric> first = makeBitmap(NBitmapFormatRGBA32, 1, 1);
    NRef<NBitmapGeneric> second = makeBitmap(NBitmapFormatRGBA32, 1, 1);
    NRef<NBitmapCanvas> canvas = nnew<NBitmapCanvas>();
    EXPECT_EQ(canvas->bitmap(), nullptr);
    canvas->setBitmap(first.get());
    canvas->setBitmap(second.get());
    canvas->fillRectWithPixel(3, NIntRect{{0, 0}, {1, 1}});
    EXPECT_EQ(pixelAt(first.get(), 0, 0), kMarker32);
    EXPECT_EQ(pixelAt(second.get(), 0, 0), 3u);
    canvas->setBitmap(nullptr);
    EXPECT_EQ(canvas->bitmap(), nullptr);
}

}  // namespace
