// The image encoders, checked by other programs: pngcheck names what each PNG holds and Qt's reader
// gives back its pixels; djpeg decodes each JPEG. Also the choice of encoder by format.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NImageEncoderPNG.h"
#include "media/imaging/coders/NImageJPEG.h"
#include "support/TestText.h"

using namespace imagefiles;

namespace {

// A generic bitmap with the given stored values (32-bit words or 16-bit words), row by row.
NRef<NBitmapGeneric> bitmapWith(int32_t format, int64_t width, int64_t height,
                                const std::vector<uint32_t>& values) {
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(format);
    bitmap->setSize(NIntSize{width, height});
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            uint8_t* p = bitmap->rowAddress(y) + x * bitmap->bytesPerPixel();
            uint32_t v = values[size_t(y * width + x)];
            if (bitmap->bytesPerPixel() == 2)
                npixel::store16(p, uint16_t(v));
            else
                npixel::store32(p, v);
        }
    return bitmap;
}

// What pngcheck says of the file ("2x1, 1-bit palette, non-interlaced"), or the failure.
std::string pngcheck(const std::string& png) {
    TempFolder folder("png");
    writeFile(folder.file("t.png"), png);
    std::string output;
    int status = runTool("pngcheck", {QString::fromStdString(folder.file("t.png"))}, &output);
    if (status != 0) return "pngcheck failed: " + output;
    size_t open = output.find('('), comma = output.find(", non-interlaced");
    return open == std::string::npos || comma == std::string::npos
               ? output
               : output.substr(open + 1, comma - open - 1);
}

// The pixels Qt's reader finds in the file, as canonical values (red in the low byte).
std::vector<uint32_t> readBack(const std::string& png) {
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
    image = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uint32_t> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) out.push_back(npixel::load32(image.constScanLine(y) + 4 * x));
    return out;
}

std::string encodePng(NImageEncoderPNG* encoder, NBitmap* bitmap) {
    NRef<NMutableData> output = NMutableData::data();
    EXPECT_EQ(encoder->encodeBitmap(bitmap, output.get()), NResultOK);
    return bytesOf(output.get());
}

TEST(ImageEncoding, EncodersAreChosenByFormat) {
    NRef<NImageEncoder> png = NImageEncoder::encoderForFormat(NImageFormatPNG);
    NRef<NImageEncoder> jpeg = NImageEncoder::encoderForFormat(NImageFormatJPEG);
    EXPECT_NE(ncast<NImageEncoderPNG>(png.get()), nullptr);
    EXPECT_NE(ncast<NImageEncoderJPEG>(jpeg.get()), nullptr);
    EXPECT_NE(ncast<MImageEncoderQuality>(jpeg.get()), nullptr);
    EXPECT_EQ(NImageEncoder::encoderForFormat(7), nullptr);
    EXPECT_EQ(jpeg->selectFormat(NImageFormatPNG), NResultFail);
    NRef<NBitmapGeneric> bitmap = bitmapWith(NBitmapFormatRGBA32, 1, 1, {0xFF0000FFu});
    NRef<NMutableData> output = NMutableData::data();
    EXPECT_EQ(NImageEncoder::encodeImage(bitmap.get(), output.get(), NImageFormatPNG), NResultOK);
    EXPECT_EQ(pngcheck(bytesOf(output.get())), "1x1, 24-bit RGB");
    EXPECT_EQ(NImageEncoder::encodeImage(bitmap.get(), output.get(), 7), NResultFail);
}

TEST(PngEncoder, TruecolourByFormatAndOptions) {
    // Stored values; the expected pixels are canonical (red low) as Qt reads them back.
    struct Case {
        const char* name;
        int32_t format;
        bool keepAlpha;
        std::vector<uint32_t> stored;
        const char* check;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"rgba",
         NBitmapFormatRGBA32,
         false,
         {0x80302010u, 0x00FFFFFFu},
         "2x1, 24-bit RGB",
         {0xFF302010u, 0xFFFFFFFFu}},
        {"rgba kept",
         NBitmapFormatRGBA32,
         true,
         {0x80302010u, 0x00FFFFFFu},
         "2x1, 32-bit RGB+alpha",
         {0x80302010u, 0x00FFFFFFu}},
        {"bgra",
         NBitmapFormatBGRA32,
         false,
         {0xFF302010u, 0xFF0000FFu},
         "2x1, 24-bit RGB",
         {0xFF102030u, 0xFFFF0000u}},
        {"bgra kept",
         NBitmapFormatBGRA32,
         true,
         {0x40302010u, 0xFF0000FFu},
         "2x1, 32-bit RGB+alpha",
         {0x40102030u, 0xFFFF0000u}},
        // 5-6-5 widened with bit replication, 5-5-5 by shifting.
        {"565", NBitmapFormatRGB565, true, {0xF800u, 0x0841u}, "2x1, 24-bit RGB", {0xFF0000FFu, 0xFF080808u}},
        {"555",
         NBitmapFormatRGB555,
         false,
         {0x7C00u, 0x0421u},
         "2x1, 24-bit RGB",
         {0xFF0000F8u, 0xFF080808u}},
    };
    for (const Case& c : cases) {
        NRef<NImageEncoderPNG> encoder = nnew<NImageEncoderPNG>();
        encoder->setKeepAlpha(c.keepAlpha);
        std::string png = encodePng(encoder.get(), bitmapWith(c.format, 2, 1, c.stored).get());
        EXPECT_EQ(pngcheck(png), c.check) << c.name;
        EXPECT_EQ(readBack(png), c.expected) << c.name;
    }
}

TEST(PngEncoder, PaletteByColourCount) {
    struct Case {
        int colours;
        const char* check;
    };
    const Case cases[] = {{1, "1-bit palette"},  {2, "1-bit palette"},  {3, "2-bit palette"},
                          {16, "4-bit palette"}, {17, "8-bit palette"}, {256, "8-bit palette"},
                          {257, "24-bit RGB"}};
    for (const Case& c : cases) {
        std::vector<uint32_t> stored;
        for (int i = 0; i < 257; ++i) stored.push_back(0xFF000000u | uint32_t((i % c.colours) * 0x010203));
        NRef<NImageEncoderPNG> encoder = nnew<NImageEncoderPNG>();
        encoder->setTryPalette(true);
        NRef<NBitmapGeneric> bitmap = bitmapWith(NBitmapFormatRGBA32, 257, 1, stored);
        std::string png = encodePng(encoder.get(), bitmap.get());
        EXPECT_EQ(pngcheck(png), "257x1, " + std::string(c.check)) << c.colours;
        EXPECT_EQ(readBack(png), stored) << c.colours;
        NRef<NMutableData> output = NMutableData::data();
        EXPECT_EQ(encoder->encodeIndexed(bitmap.get(), output.get()),
                  c.colours > 256 ? NResultOverflow : NResultOK);
    }
}

TEST(PngEncoder, FlippedBitmapsAreWrittenTopLineFirstOnEveryPath) {
    for (bool palette : {false, true})
        for (int32_t format : {NBitmapFormatRGBA32, NBitmapFormatRGB565}) {
            bool wide = format == NBitmapFormatRGBA32;
            // Storage row 0 is the picture's bottom line: blue; row 1 (the top line) red.
            NRef<NBitmapGeneric> bitmap = bitmapWith(format, 1, 2,
                                                     wide ? std::vector<uint32_t>{0xFFFF0000u, 0xFF0000FFu}
                                                          : std::vector<uint32_t>{0x001Fu, 0xF800u});
            bitmap->setFlipped(true);
            NRef<NImageEncoderPNG> encoder = nnew<NImageEncoderPNG>();
            encoder->setTryPalette(palette);
            std::string png = encodePng(encoder.get(), bitmap.get());
            EXPECT_EQ(readBack(png), (std::vector<uint32_t>{0xFF0000FFu, 0xFFFF0000u})) << palette << format;
        }
}

TEST(PngEncoder, FastCompressionWritesTheSamePicture) {
    std::vector<uint32_t> stored;
    for (uint32_t i = 0; i < 64 * 8; ++i) stored.push_back(0xFF000000u | (i * 2654435761u >> 8));
    NRef<NBitmapGeneric> bitmap = bitmapWith(NBitmapFormatRGBA32, 64, 8, stored);
    NRef<NImageEncoderPNG> encoder = nnew<NImageEncoderPNG>();
    encoder->setFastCompression(true);
    std::string png = encodePng(encoder.get(), bitmap.get());
    EXPECT_EQ(pngcheck(png), "64x8, 24-bit RGB");
    EXPECT_EQ(readBack(png), stored);
}

TEST(PngEncoder, NothingToEncodeFails) {
    NRef<NImageEncoderPNG> encoder = nnew<NImageEncoderPNG>();
    NRef<NMutableData> output = NMutableData::data();
    NRef<NBitmapGeneric> empty = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    EXPECT_EQ(encoder->encodeBitmap(empty.get(), output.get()), NResultFail);
    EXPECT_EQ(encoder->encodeBitmap(nullptr, output.get()), NResultFail);
    EXPECT_EQ(encoder->encodeBitmap(bitmapWith(NBitmapFormatRGBA32, 1, 1, {0}).get(), nullptr), NResultFail);
}

// ---- JPEG ----

// The picture djpeg finds in the file (R, G, B samples).
std::vector<uint8_t> djpeg(const std::string& jpeg, uint32_t* width, uint32_t* height) {
    TempFolder folder("jpeg");
    writeFile(folder.file("t.jpg"), jpeg);
    std::vector<uint8_t> samples;
    int status = runTool("djpeg", {"-pnm", "-outfile", QString::fromStdString(folder.file("t.ppm")),
                                   QString::fromStdString(folder.file("t.jpg"))});
    EXPECT_EQ(status, 0) << "djpeg is needed (libjpeg-turbo-progs)";
    int channels = 0;
    EXPECT_TRUE(readPnm(readFile(folder.file("t.ppm")), width, height, &channels, &samples));
    EXPECT_EQ(channels, 3);
    return samples;
}

TEST(JpegEncoder, DjpegReadsTheTrueColoursOfEveryFormat) {
    // Left 8 × 8 block red, right block blue, as each format stores them.
    struct Case {
        int32_t format;
        uint32_t red, blue;
    };
    const Case cases[] = {{NBitmapFormatRGBA32, 0xFF0000FFu, 0xFFFF0000u},
                          {NBitmapFormatBGRA32, 0xFFFF0000u, 0xFF0000FFu},
                          {NBitmapFormatRGB565, 0xF800u, 0x001Fu}};
    for (const Case& c : cases)
        for (bool flipped : {false, true}) {
            std::vector<uint32_t> stored;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) stored.push_back((x < 8) != (flipped && y < 8) ? c.red : c.blue);
            // Storage rows 0-7 of a flipped bitmap have the colours the other way round.
            NRef<NBitmapGeneric> bitmap = bitmapWith(c.format, 16, 16, stored);
            bitmap->setFlipped(flipped);
            NRef<NImageEncoderJPEG> encoder = nnew<NImageEncoderJPEG>();
            NRef<NMutableData> output = NMutableData::data();
            ASSERT_EQ(encoder->encodeBitmap(bitmap.get(), output.get()), NResultOK);
            uint32_t width = 0, height = 0;
            std::vector<uint8_t> rgb = djpeg(bytesOf(output.get()), &width, &height);
            ASSERT_EQ(width, 16u);
            ASSERT_EQ(height, 16u);
            auto at = [&](int x, int y, int channel) { return int(rgb[size_t((y * 16 + x) * 3 + channel)]); };
            // The top picture rows are red on the left either way; in the bottom rows a flipped
            // bitmap's first storage rows show, red on the right.
            EXPECT_NEAR(at(2, 3, 0), 255, 12) << c.format << flipped;
            EXPECT_NEAR(at(2, 3, 2), 0, 12) << c.format << flipped;
            EXPECT_NEAR(at(13, 12, 0), flipped ? 255 : 0, 12) << c.format << flipped;
            EXPECT_NEAR(at(13, 12, 2), flipped ? 0 : 255, 12) << c.format << flipped;
        }
}

TEST(JpegEncoder, QualityChangesTheFileAndGrowsTheBufferAsNeeded) {
    // Noise compresses badly, so the output outgrows the first 16 KiB at full quality.
    std::vector<uint32_t> stored;
    uint32_t seed = 1;
    for (int i = 0; i < 256 * 256; ++i)
        stored.push_back(0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8));
    NRef<NBitmapGeneric> bitmap = bitmapWith(NBitmapFormatRGBA32, 256, 256, stored);
    NRef<NImageEncoderJPEG> encoder = nnew<NImageEncoderJPEG>();
    EXPECT_FLOAT_EQ(encoder->quality(), 0.7f);
    NRef<NMutableData> low = NMutableData::data(), high = NMutableData::data();
    encoder->setQuality(0.1f);
    ASSERT_EQ(encoder->encodeBitmap(bitmap.get(), low.get()), NResultOK);
    encoder->setQuality(1.0f);
    ASSERT_EQ(encoder->encodeBitmap(bitmap.get(), high.get()), NResultOK);
    EXPECT_GT(high->length(), 16384u * 2);
    EXPECT_LT(low->length(), high->length());
    uint32_t width = 0, height = 0;
    EXPECT_EQ(djpeg(bytesOf(high.get()), &width, &height).size(), 256u * 256 * 3);
    encoder->setQuality(std::nanf(""));  // taken as 0: still a file
    EXPECT_EQ(encoder->encodeBitmap(bitmap.get(), low.get()), NResultOK);
}

}  // namespace
