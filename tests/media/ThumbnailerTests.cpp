// The thumbnailer: the size of each mode's thumbnail, the padded bands, the centred crop, stretching,
// sources of changing formats and rectangles of a bitmap. Thumbnails are PNG files read back by Qt.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NThumbnailer.h"
#include "media/imaging/coders/NImageEncoderPNG.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;  // canonical
constexpr uint32_t kFill = 0xFF404040u;
constexpr NIntSize kBox{290, 290};

// A source in three vertical stripes: red, green (the middle half) and blue.
NRef<NBitmapGeneric> stripes(int32_t format, int64_t width, int64_t height) {
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(format);
    bitmap->setSize(NIntSize{width, height});
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    canvas->fillRectWithPixel(kRed, NIntRect{{0, 0}, {width / 4, height}});
    canvas->fillRectWithPixel(kGreen, NIntRect{{width / 4, 0}, {width / 2, height}});
    canvas->fillRectWithPixel(kBlue, NIntRect{{width * 3 / 4, 0}, {width - width * 3 / 4, height}});
    return bitmap;
}

QImage image(NData* data) {
    if (!data) return QImage();
    QImage out = QImage::fromData(data->bytes(), int(data->length()), "PNG");
    return out.convertToFormat(QImage::Format_RGBA8888);
}

uint32_t thumbnailPixel(const QImage& image, int x, int y) {
    return npixel::load32(image.constScanLine(y) + 4 * x);
}

NRef<NThumbnailer> thumbnailer() {
    NRef<NImageEncoderPNG> png = nnew<NImageEncoderPNG>();
    return NThumbnailer::thumbnailerWithSize(kBox, png.get());
}

TEST(Thumbnailer, SizesOfEachMode) {
    struct Case {
        int32_t mode;
        NIntSize source, thumbnail;
    };
    const Case cases[] = {
        {NThumbnailerModeAspectFit, {1000, 500}, {290, 145}},
        {NThumbnailerModeAspectFit, {100, 300}, {96, 290}},
        {NThumbnailerModeAspectFitPadded, {1000, 500}, {290, 290}},
        {NThumbnailerModeStretch, {100, 300}, {290, 290}},
        {NThumbnailerModeAspectFill, {1000, 500}, {290, 290}},
        // A very long picture keeps one row rather than none.
        {NThumbnailerModeAspectFit, {3000, 2}, {290, 1}},
    };
    NRef<NThumbnailer> maker = thumbnailer();
    for (const Case& c : cases) {
        NRef<NBitmapGeneric> source = stripes(NBitmapFormatRGBA32, c.source.width, c.source.height);
        QImage thumbnail = image(maker->thumbnailDataFromBitmap(source.get(), c.mode, kFill).get());
        EXPECT_EQ(thumbnail.width(), c.thumbnail.width) << c.mode;
        EXPECT_EQ(thumbnail.height(), c.thumbnail.height) << c.mode;
    }
}

TEST(Thumbnailer, PaddedModeFillsTheBands) {
    NRef<NBitmapGeneric> source = stripes(NBitmapFormatRGBA32, 1000, 500);
    QImage thumbnail = image(
        thumbnailer()->thumbnailDataFromBitmap(source.get(), NThumbnailerModeAspectFitPadded, kFill).get());
    ASSERT_EQ(thumbnail.height(), 290);
    // 72 rows above and 73 below the 145 rows of the picture.
    for (int y : {0, 71, 217, 289}) EXPECT_EQ(thumbnailPixel(thumbnail, 145, y), kFill) << y;
    for (int y : {72, 216}) {
        EXPECT_EQ(thumbnailPixel(thumbnail, 0, y), kRed) << y;
        EXPECT_EQ(thumbnailPixel(thumbnail, 145, y), kGreen) << y;
        EXPECT_EQ(thumbnailPixel(thumbnail, 289, y), kBlue) << y;
    }
    // A tall source gets bands left and right.
    NRef<NBitmapGeneric> tall = stripes(NBitmapFormatRGBA32, 100, 300);
    QImage padded = image(
        thumbnailer()->thumbnailDataFromBitmap(tall.get(), NThumbnailerModeAspectFitPadded, kFill).get());
    EXPECT_EQ(thumbnailPixel(padded, 96, 100), kFill);  // (290 − 96) ÷ 2 = 97 columns before the picture
    EXPECT_EQ(thumbnailPixel(padded, 97, 100), kRed);
    EXPECT_EQ(thumbnailPixel(padded, 192, 100), kBlue);
    EXPECT_EQ(thumbnailPixel(padded, 193, 100), kFill);
}

TEST(Thumbnailer, FillModeCropsTheCentre) {
    // The central 500 × 500 of 1000 × 500 is all green.
    NRef<NBitmapGeneric> source = stripes(NBitmapFormatRGBA32, 1000, 500);
    QImage thumbnail =
        image(thumbnailer()->thumbnailDataFromBitmap(source.get(), NThumbnailerModeAspectFill, kFill).get());
    for (int x : {0, 145, 289}) EXPECT_EQ(thumbnailPixel(thumbnail, x, 100), kGreen) << x;
    // Stretching keeps all three stripes.
    NRef<NBitmapGeneric> tall = stripes(NBitmapFormatRGBA32, 100, 300);
    QImage stretched =
        image(thumbnailer()->thumbnailDataFromBitmap(tall.get(), NThumbnailerModeStretch, kFill).get());
    EXPECT_EQ(thumbnailPixel(stretched, 0, 0), kRed);
    EXPECT_EQ(thumbnailPixel(stretched, 145, 289), kGreen);
    EXPECT_EQ(thumbnailPixel(stretched, 289, 150), kBlue);
}

TEST(Thumbnailer, RectanglesAreTakenWhereTheyLie) {
    // The right half of the stripes (green, then blue), cropped around its own centre.
    NRef<NBitmapGeneric> source = stripes(NBitmapFormatRGBA32, 1000, 500);
    NRef<NThumbnailer> maker = thumbnailer();
    QImage fit = image(maker
                           ->thumbnailDataFromBitmapRect(source.get(), NIntRect{{500, 0}, {500, 500}},
                                                         NThumbnailerModeAspectFit, kFill)
                           .get());
    ASSERT_EQ(fit.width(), 290);
    EXPECT_EQ(thumbnailPixel(fit, 0, 10), kGreen);
    EXPECT_EQ(thumbnailPixel(fit, 289, 10), kBlue);
    QImage fill = image(maker
                            ->thumbnailDataFromBitmapRect(source.get(), NIntRect{{0, 0}, {1000, 250}},
                                                          NThumbnailerModeAspectFill, kFill)
                            .get());
    for (int x : {0, 289}) EXPECT_EQ(thumbnailPixel(fill, x, 10), kGreen) << x;
    // Nothing to scale: none.
    EXPECT_FALSE(maker->thumbnailDataFromBitmapRect(source.get(), NIntRect{{2000, 0}, {10, 10}}, 3, kFill));
    NRef<NBitmapGeneric> empty = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    EXPECT_FALSE(maker->thumbnailDataFromBitmap(empty.get(), 3, kFill));
}

TEST(Thumbnailer, SourcesOfAnotherFormatGetANewWorkBitmap) {
    NRef<NThumbnailer> maker = thumbnailer();
    const int32_t formats[] = {NBitmapFormatRGBA32, NBitmapFormatRGB565, NBitmapFormatBGRA32};
    for (int32_t format : formats) {
        NRef<NBitmapGeneric> source = stripes(format, 400, 400);
        QImage thumbnail =
            image(maker->thumbnailDataFromBitmap(source.get(), NThumbnailerModeStretch, kFill).get());
        ASSERT_EQ(thumbnail.width(), 290) << format;
        EXPECT_EQ(maker->workBitmap()->pixelFormat(), format);
        EXPECT_EQ(thumbnailPixel(thumbnail, 0, 0), kRed) << format;
        EXPECT_EQ(thumbnailPixel(thumbnail, 145, 0), kGreen) << format;
        EXPECT_EQ(thumbnailPixel(thumbnail, 289, 0), kBlue) << format;
    }
}

// An encoder that always fails.
class FailingEncoder : public NImageEncoder {
    N_OBJECT(FailingEncoder)

public:
    NResult encodeBitmap(NBitmap*, NMutableData*) override { return NResultFail; }
    bool handlesFormat(int32_t) override { return true; }
};

TEST(Thumbnailer, AFailedEncodingGivesNone) {
    NRef<FailingEncoder> encoder = nnew<FailingEncoder>();
    NRef<NThumbnailer> maker = NThumbnailer::thumbnailerWithSize(kBox, encoder.get());
    NRef<NBitmapGeneric> source = stripes(NBitmapFormatRGBA32, 10, 10);
    EXPECT_FALSE(maker->thumbnailDataFromBitmap(source.get(), 3, kFill));
}

}  // namespace
