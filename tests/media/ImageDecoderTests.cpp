// The image decoders: the walk over the registered decoders, the PNG decoder's colour types in both
// 32-bit byte orders, Qt's readers for JPEG, GIF, BMP and TIFF, the unregistered JPEG decoder, and
// hostile files (truncated, corrupt, oversized, progressive files whose scans cost out of proportion
// to their bytes), which are refused without a crash; real photo-sized JPEGs still decode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NImageDecoderPNG.h"
#include "media/imaging/coders/NImageJPEG.h"
#include "media/imaging/qt/NImageDecoderQt.h"
#include "support/LogCapture.h"
#include "support/TestText.h"

using namespace imagefiles;

namespace {

// The bytes of the bitmap's visible rows, one row after another.
std::vector<uint8_t> bitmapBytesOf(NBitmap* bitmap) {
    std::vector<uint8_t> out;
    bitmap->lockPixels();
    NIntSize size = bitmap->size();
    for (int64_t y = 0; y < size.height; ++y) {
        const uint8_t* row = bitmap->rowAddress(y);
        out.insert(out.end(), row, row + size.width * bitmap->bytesPerPixel());
    }
    bitmap->unlockPixels();
    return out;
}

NRef<NBitmapGeneric> emptyBitmap(int32_t format) {
    return NBitmapGeneric::bitmapWithFormat(format);
}

PngPicture png(uint32_t width, uint32_t height, int depth, int type, std::vector<std::string> rows) {
    PngPicture picture;
    picture.width = width, picture.height = height, picture.bitDepth = depth, picture.colourType = type;
    picture.rows = std::move(rows);
    return picture;
}

std::string bin(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += char(b);
    return out;
}

// A JPEG of the picture made by cjpeg (from libjpeg-turbo's tools).
std::string cjpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, bool grey = false) {
    TempFolder folder("jpeg");
    EXPECT_TRUE(writeFile(folder.file("in.ppm"), makePpm(width, height, rgb)));
    QStringList arguments{"-quality", "95", "-outfile", QString::fromStdString(folder.file("out.jpg"))};
    if (grey) arguments.prepend("-grayscale");
    arguments << QString::fromStdString(folder.file("in.ppm"));
    EXPECT_EQ(runTool("cjpeg", arguments), 0) << "cjpeg is needed (libjpeg-turbo-progs)";
    return readFile(folder.file("out.jpg"));
}

// Two 8 × 8 blocks side by side: pure red, then pure blue (JPEG keeps flat blocks nearly exact).
std::vector<uint8_t> redThenBlue() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            rgb.insert(rgb.end(), {uint8_t(x < 8 ? 255 : 0), 0, uint8_t(x < 8 ? 0 : 255)});
    return rgb;
}

// ---- the walk ----

TEST(ImageDecoding, MissingArgumentsFail) {
    NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGBA32);
    NRef<NData> data = dataOf(makePng(png(1, 1, 8, 2, {bin({1, 2, 3})})));
    EXPECT_EQ(NImageDecoder::decodeImageData(nullptr, bitmap.get()), NResultFail);
    EXPECT_EQ(NImageDecoder::decodeImageData(data.get(), nullptr), NResultFail);
}

TEST(ImageDecoding, PngGoesToThePngDecoderWhichPremultiplies) {
    // Qt's reader would give straight alpha (200, 100, 50, 128); the PNG decoder premultiplies.
    NRef<NData> data = dataOf(makePng(png(1, 1, 8, 6, {bin({200, 100, 50, 128})})));
    NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGBA32);
    ASSERT_EQ(NImageDecoder::decodeImageData(data.get(), bitmap.get()), NResultOK);
    EXPECT_EQ(bitmapBytesOf(bitmap.get()), (std::vector<uint8_t>{100, 50, 25, 128}));
}

TEST(ImageDecoding, OtherFormatsFallThroughToQtInTheBitmapsByteOrder) {
    // Red, green / blue, white in each lossless format.
    std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::vector<uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    struct File {
        const char* name;
        std::string bytes;
    };
    const File files[] = {{"bmp", makeBmp(2, 2, rgb)},
                          {"tiff", makeTiff(2, 2, rgb)},
                          {"gif", makeGif(2, 2, palette, {0, 1, 2, 3})}};
    struct Target {
        int32_t format;
        std::vector<uint8_t> expected;
    };
    const Target targets[] = {
        {NBitmapFormatRGBA32, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
        {NBitmapFormatBGRA32, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}},
        // 5-6-5 words, little-endian: red 0xF800, green 0x07E0, blue 0x001F, white 0xFFFF.
        {NBitmapFormatRGB565, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}},
    };
    for (const File& file : files)
        for (const Target& target : targets) {
            NRef<NData> data = dataOf(file.bytes);
            NRef<NBitmapGeneric> bitmap = emptyBitmap(target.format);
            ASSERT_EQ(NImageDecoder::decodeImageData(data.get(), bitmap.get()), NResultOK) << file.name;
            EXPECT_EQ(bitmap->size().width, 2);
            EXPECT_EQ(bitmapBytesOf(bitmap.get()), target.expected)
                << file.name << " into format " << target.format;
        }
}

TEST(ImageDecoding, JpegFallsThroughToQt) {
    NRef<NData> data = dataOf(cjpeg(16, 8, redThenBlue()));
    for (int32_t format : {NBitmapFormatRGBA32, NBitmapFormatBGRA32}) {
        NRef<NBitmapGeneric> bitmap = emptyBitmap(format);
        ASSERT_EQ(NImageDecoder::decodeImageData(data.get(), bitmap.get()), NResultOK);
        ASSERT_EQ(bitmap->size().width, 16);
        std::vector<uint8_t> bytes = bitmapBytesOf(bitmap.get());
        int redByte = format == NBitmapFormatRGBA32 ? 0 : 2, blueByte = 2 - redByte;
        // The first pixel is red, the last blue, in the bitmap's own order.
        EXPECT_GT(bytes[redByte], 240);
        EXPECT_LT(bytes[blueByte], 16);
        EXPECT_EQ(bytes[3], 255);
        EXPECT_LT(bytes[60 + redByte], 16);
        EXPECT_GT(bytes[60 + blueByte], 240);
    }
}

TEST(ImageDecoding, PngIntoA16BitBitmapIsLeftToQt) {
    NRef<NData> data = dataOf(makePng(png(2, 1, 8, 2, {bin({255, 0, 0, 0, 0, 255})})));
    NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGB565);
    NRef<NImageDecoderPNG> pngDecoder = nnew<NImageDecoderPNG>();
    EXPECT_EQ(pngDecoder->decodeData(data.get(), bitmap.get()), NResultFail);
    ASSERT_EQ(NImageDecoder::decodeImageData(data.get(), bitmap.get()), NResultOK);
    EXPECT_EQ(bitmapBytesOf(bitmap.get()), (std::vector<uint8_t>{0x00, 0xF8, 0x1F, 0x00}));
}

TEST(ImageDecoding, Rgb555BitmapsAreRefused) {
    NRef<NData> data = dataOf(makeBmp(1, 1, {1, 2, 3}));
    NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGB555);
    EXPECT_EQ(NImageDecoder::decodeImageData(data.get(), bitmap.get()), NResultFail);
}

// ---- the PNG decoder ----

TEST(PngDecoder, ColourTypesInBothByteOrders) {
    PngPicture palette = png(3, 1, 8, 3, {bin({0, 1, 2})});
    palette.palette = bin({255, 0, 0, 0, 255, 0, 10, 20, 30});
    palette.transparency = bin({255, 0});  // entry 1 clear, the others opaque
    PngPicture interlaced = png(1, 1, 8, 2, {bin({7, 8, 9})});
    interlaced.interlaced = true;  // a 1 × 1 picture has only the first pass
    struct Case {
        const char* name;
        PngPicture picture;
        std::vector<uint8_t> rgba;  // as R, G, B, A
    };
    const Case cases[] = {
        {"grey", png(2, 1, 8, 0, {bin({0, 200})}), {0, 0, 0, 255, 200, 200, 200, 255}},
        {"grey 1-bit",
         png(3, 1, 1, 0, {bin({0xA0})}),
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"grey and alpha", png(1, 1, 8, 4, {bin({200, 128})}), {100, 100, 100, 128}},
        {"rgb", png(2, 1, 8, 2, {bin({1, 2, 3, 250, 251, 252})}), {1, 2, 3, 255, 250, 251, 252, 255}},
        {"rgba", png(2, 1, 8, 6, {bin({10, 20, 30, 255, 200, 100, 50, 0})}), {10, 20, 30, 255, 0, 0, 0, 0}},
        {"rgb 16-bit",
         png(1, 1, 16, 2, {bin({0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00})}),
         {0x12, 0xAB, 0xFF, 255}},
        {"palette", palette, {255, 0, 0, 255, 0, 0, 0, 0, 10, 20, 30, 255}},
        {"interlaced", interlaced, {7, 8, 9, 255}},
    };
    NRef<NImageDecoderPNG> decoder = nnew<NImageDecoderPNG>();
    for (const Case& c : cases) {
        NRef<NData> data = dataOf(makePng(c.picture));
        for (int32_t format : {NBitmapFormatRGBA32, NBitmapFormatBGRA32}) {
            NRef<NBitmapGeneric> bitmap = emptyBitmap(format);
            ASSERT_EQ(decoder->decodeData(data.get(), bitmap.get()), NResultOK) << c.name;
            EXPECT_EQ(bitmap->size().width, int64_t(c.picture.width)) << c.name;
            std::vector<uint8_t> expected = c.rgba;
            if (format == NBitmapFormatBGRA32)
                for (size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
            EXPECT_EQ(bitmapBytesOf(bitmap.get()), expected) << c.name << " into format " << format;
        }
    }
}

TEST(PngDecoder, GammaIsCorrectedOnlyWhenTheFileGivesIt) {
    NRef<NImageDecoderPNG> decoder = nnew<NImageDecoderPNG>();
    PngPicture plain = png(1, 1, 8, 0, {bin({128})});
    PngPicture encoded = plain;
    encoded.gamma = 45455;  // 1 / 2.2: premultiplied output is linear, so mid grey darkens
    NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGBA32);
    ASSERT_EQ(decoder->decodeData(dataOf(makePng(plain)).get(), bitmap.get()), NResultOK);
    EXPECT_EQ(bitmapBytesOf(bitmap.get())[0], 128);
    ASSERT_EQ(decoder->decodeData(dataOf(makePng(encoded)).get(), bitmap.get()), NResultOK);
    EXPECT_GT(bitmapBytesOf(bitmap.get())[0], 40);
    EXPECT_LT(bitmapBytesOf(bitmap.get())[0], 70);
}

TEST(PngDecoder, HostileFilesAreRefused) {
    std::string good = makePng(png(4, 2, 8, 2, {std::string(12, 'a'), std::string(12, 'b')}));
    NRef<NImageDecoderPNG> decoder = nnew<NImageDecoderPNG>();
    // Every truncation of a good file (the IEND chunk is 12 bytes).
    for (size_t length = 0; length + 12 < good.size(); ++length) {
        NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGBA32);
        EXPECT_EQ(decoder->decodeData(dataOf(good.substr(0, length)).get(), bitmap.get()), NResultFail)
            << length;
    }
    std::string badCrc = good;
    badCrc[29] ^= 1;  // the IHDR chunk's CRC
    std::string badData = good;
    badData[41 + 4] ^= 0x55;  // inside the compressed IDAT data
    PngPicture wide = png(100000, 1, 8, 0, {std::string(100000, 'x')});
    PngPicture large = png(16384, 16384, 8, 0, {});
    PngPicture zero = png(0, 0, 8, 0, {});
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"crc", badCrc},
                          {"data", badData},
                          {"wider than the limit", makePng(wide)},
                          {"larger than the limit", makePng(large)},
                          {"empty", makePng(zero)},
                          {"not a png", "GIF89a" + std::string(40, '\0')}};
    for (const Case& c : cases) {
        NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGBA32);
        EXPECT_EQ(decoder->decodeData(dataOf(c.bytes).get(), bitmap.get()), NResultFail) << c.name;
        // Refused before the bitmap was sized.
        if (c.name != std::string("data")) {
            EXPECT_EQ(bitmap->size().width, 0) << c.name;
        }
    }
}

// ---- Qt's readers and the unregistered JPEG decoder ----

TEST(QtImageDecoder, TheExpectedReadersAreInstalled) {
    NRef<NImageDecoderQt> decoder = nnew<NImageDecoderQt>();  // looks at Qt's readers once
    NRef<NImagingInitializerQt> initializer =
        NClassFactory::shared()->singletonAs<NImagingInitializerQt>(NImagingInitializerQt::kClass);
    ASSERT_TRUE(initializer);
    EXPECT_TRUE(initializer->hasExpectedReaders()) << "qt5-image-formats-plugins is needed";
}

TEST(QtImageDecoder, OversizedAndCorruptFilesAreRefused) {
    std::string jpeg = cjpeg(16, 8, redThenBlue());
    // The frame header (SOF0, marker FF C0) holds the height and width after its length and precision.
    size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    std::string huge = jpeg;
    huge[frame + 5] = char(0xEA), huge[frame + 6] = char(0x60);  // 60000 rows
    huge[frame + 7] = char(0xEA), huge[frame + 8] = char(0x60);  // 60000 columns
    NRef<NImageDecoderQt> qt = nnew<NImageDecoderQt>();
    NRef<NImageDecoderJPEG> jpegDecoder = nnew<NImageDecoderJPEG>();
    for (NImageDecoder* decoder :
         {static_cast<NImageDecoder*>(qt.get()), static_cast<NImageDecoder*>(jpegDecoder.get())}) {
        NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGBA32);
        EXPECT_EQ(decoder->decodeData(dataOf(huge).get(), bitmap.get()), NResultFail) << decoder->className();
        EXPECT_EQ(bitmap->size().width, 0);
        EXPECT_EQ(decoder->decodeData(dataOf(std::string(64, '\x7F')).get(), bitmap.get()), NResultFail);
        // Every truncation: refused, or (when the picture had begun) decoded with the rest filled in.
        for (size_t length = 0; length < jpeg.size(); length += 7) {
            NResult result = decoder->decodeData(dataOf(jpeg.substr(0, length)).get(), bitmap.get());
            EXPECT_TRUE(result == NResultFail || result == NResultOK) << length;
        }
    }
}

TEST(JpegDecoder, ReadsJfifFilesIntoEveryFormat) {
    NRef<NImageDecoderJPEG> decoder = nnew<NImageDecoderJPEG>();
    NRef<NData> data = dataOf(cjpeg(16, 8, redThenBlue()));
    struct Target {
        int32_t format;
        uint32_t firstPixel, lastPixel;  // as stored, to within the tolerance below
    };
    const Target targets[] = {{NBitmapFormatRGBA32, 0xFF0000FFu, 0xFFFF0000u},
                              {NBitmapFormatBGRA32, 0xFFFF0000u, 0xFF0000FFu},
                              {NBitmapFormatRGB565, 0xF800u, 0x001Fu}};
    for (const Target& target : targets) {
        NRef<NBitmapGeneric> bitmap = emptyBitmap(target.format);
        ASSERT_EQ(decoder->decodeData(data.get(), bitmap.get()), NResultOK);
        std::vector<uint8_t> bytes = bitmapBytesOf(bitmap.get());
        size_t bpp = size_t(bitmap->bytesPerPixel());
        auto stored = [&](size_t i) {
            uint32_t v = 0;
            std::memcpy(&v, &bytes[i * bpp], bpp);
            return v;
        };
        auto near = [&](uint32_t a, uint32_t b) {
            for (size_t shift = 0; shift < bpp * 8; shift += 8)
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > (bpp == 2 ? 8 : 12))
                    return false;
            return true;
        };
        EXPECT_TRUE(near(stored(0), target.firstPixel)) << std::hex << stored(0);
        EXPECT_TRUE(near(stored(15), target.lastPixel)) << std::hex << stored(15);
    }
    // A grey file: g, g, g, 255.
    NRef<NData> grey = dataOf(cjpeg(8, 8, std::vector<uint8_t>(8 * 8 * 3, 90), true));
    NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGBA32);
    ASSERT_EQ(decoder->decodeData(grey.get(), bitmap.get()), NResultOK);
    std::vector<uint8_t> bytes = bitmapBytesOf(bitmap.get());
    EXPECT_NEAR(bytes[0], 90, 2);
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_EQ(bytes[0], bytes[2]);
    EXPECT_EQ(bytes[3], 255);
    // Only JFIF files.
    std::string notJfif = std::string("\xFF\xD8\xFF\xE1\x00\x10", 6) + "Exif" + std::string(20, '\0');
    EXPECT_EQ(decoder->decodeData(dataOf(notJfif).get(), bitmap.get()), NResultFail);
    EXPECT_EQ(decoder->decodeData(dataOf("\xFF\xD8").get(), bitmap.get()), NResultFail);
}

// ---- what a JPEG may cost ----

// The hostile fixtures (tests/fixtures/jpeg/make_fixtures.py writes them byte by byte).
std::string jpegFixture(const std::string& name) {
    return readFile(std::string(QUENDAL_JPEG_FIXTURES) + "/" + name);
}

TEST(JpegCost, ProgressiveFilesCostingOutOfProportionAreRefusedBeforeDecoding) {
    struct Case {
        const char* file;
        int64_t width, height;
        const char* reason;  // the libjpeg decoder's
    };
    const Case cases[] = {
        {"progressive-bomb.jpg", 7680, 7680, "the image is too large for the file's size"},
        {"many-scans.jpg", 256, 256, "too many scans"},
        {"costly-scans.jpg", 2048, 2048, "the scans cost too much for the file's size"},
    };
    NRef<NImageDecoderJPEG> jpeg = nnew<NImageDecoderJPEG>();
    NRef<NImageDecoderQt> qt = nnew<NImageDecoderQt>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = jpegFixture(c.file);
        ASSERT_FALSE(bytes.empty());
        NRef<NData> data = dataOf(bytes);
        {
            LogCapture log;
            NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGBA32);
            EXPECT_EQ(jpeg->decodeData(data.get(), bitmap.get()), NResultFail);
            EXPECT_TRUE(log.mentions(std::string("refused the image [") + c.reason + "]")) << log.text();
        }
        LogCapture log;
        NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGBA32);
        EXPECT_EQ(qt->decodeData(data.get(), bitmap.get()), NResultFail);
        EXPECT_EQ(bitmap->size().width, 0);
        EXPECT_TRUE(log.mentions("refused a JPEG of [" + std::to_string(c.width) + "x" +
                                 std::to_string(c.height) + "] in [" + std::to_string(bytes.size()) +
                                 "] bytes"))
            << log.text();
        EXPECT_EQ(NImageDecoder::decodeImageData(data.get(), bitmap.get()), NResultFail);
    }
    // The rules themselves, at their edges.
    EXPECT_TRUE(nimageJPEGSizeFitsFile(1, 1024, 1024));  // small pictures always
    EXPECT_FALSE(nimageJPEGSizeFitsFile(1, 1025, 1024));
    EXPECT_TRUE(nimageJPEGSizeFitsFile(2048, 2048, 1024));
    EXPECT_FALSE(nimageJPEGSizeFitsFile(2048, 2048, 1025));
    EXPECT_TRUE(nimageJPEGScansFitFile(4096, 4096 * 4096, 4));
    EXPECT_FALSE(nimageJPEGScansFitFile(4096, 4096 * 4096, 5));
    EXPECT_TRUE(nimageJPEGScansFitFile(1, 1024 * 1024, 16));
    EXPECT_FALSE(nimageJPEGScansFitFile(1, 1024 * 1024, 17));
    EXPECT_FALSE(nimageJPEGScansFitFile(1u << 30, 16, kNImageJPEGMaxScans + 1));
}

TEST(JpegCost, ScansAreCountedAsLibjpegWroteThem) {
    // jpegtran with a scans file of twelve scans: one DC scan and eleven bands of the AC coefficients.
    TempFolder folder("jpeg-scans");
    std::vector<uint8_t> grey;
    for (int i = 0; i < 64 * 64 * 3; ++i) grey.push_back(uint8_t(i * 7 % 251));
    ASSERT_TRUE(writeFile(folder.file("in.ppm"), makePpm(64, 64, grey)));
    std::string scans = "0: 0-0, 0, 0;\n";
    for (int band = 1; band <= 10; ++band)
        scans += "0: " + std::to_string(band) + "-" + std::to_string(band) + ", 0, 0;\n";
    scans += "0: 11-63, 0, 0;\n";
    ASSERT_TRUE(writeFile(folder.file("scans.txt"), scans));
    const QString base = QString::fromStdString(folder.file("base.jpg"));
    const QString twelve = QString::fromStdString(folder.file("twelve.jpg"));
    ASSERT_EQ(
        runTool("cjpeg", {"-grayscale", "-outfile", base, QString::fromStdString(folder.file("in.ppm"))}), 0);
    ASSERT_EQ(runTool("jpegtran",
                      {"-scans", QString::fromStdString(folder.file("scans.txt")), "-outfile", twelve, base}),
              0);
    const std::string baseline = readFile(folder.file("base.jpg"));
    const std::string progressive = readFile(folder.file("twelve.jpg"));
    auto count = [](const std::string& file) {
        return nimageJPEGScanCount(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    };
    EXPECT_EQ(count(baseline), 1);
    EXPECT_EQ(count(progressive), 12);
    // Cut just before the seventh scan: six are counted.
    size_t seventh = 0;
    for (int n = 0; n < 7 && seventh != std::string::npos; ++n)
        seventh = progressive.find("\xFF\xDA", n == 0 ? 0 : seventh + 2);
    ASSERT_NE(seventh, std::string::npos);
    EXPECT_EQ(count(progressive.substr(0, seventh)), 6);
    EXPECT_EQ(count("not a JPEG"), 0);
    // The bomb: its scan headers are all there to count, without data between them.
    EXPECT_GT(count(jpegFixture("progressive-bomb.jpg")), 10);
    EXPECT_EQ(count(jpegFixture("many-scans.jpg")), 300);
    NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatBGRA32);
    EXPECT_EQ(nnew<NImageDecoderJPEG>()->decodeData(dataOf(progressive).get(), bitmap.get()), NResultOK);
    EXPECT_EQ(bitmap->size().width, 64);
}

TEST(JpegCost, PhotoSizedAndFlatPicturesStillDecode) {
    // A 4000 x 3000 picture with the texture of a photo (gradients and noise), baseline and
    // progressive, and one flat grey picture compressed as far as Huffman coding goes.
    constexpr uint32_t kWidth = 4000, kHeight = 3000;
    TempFolder folder("jpeg-large");
    std::vector<uint8_t> photo(size_t(kWidth) * kHeight * 3);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint8_t* pixel = &photo[(size_t(y) * kWidth + x) * 3];
            pixel[0] = uint8_t(x * 255 / kWidth + (noise >> 28));
            pixel[1] = uint8_t(y * 255 / kHeight + (noise >> 27 & 7));
            pixel[2] = uint8_t((x + y) * 127 / (kWidth + kHeight) + (noise >> 24 & 31));
        }
    ASSERT_TRUE(writeFile(folder.file("photo.ppm"), makePpm(kWidth, kHeight, photo)));
    ASSERT_TRUE(writeFile(folder.file("flat.ppm"),
                          makePpm(kWidth, kHeight, std::vector<uint8_t>(photo.size(), 200))));
    struct Case {
        const char* what;
        QStringList arguments;
        const char* input;
    };
    const Case cases[] = {
        {"baseline photo", {"-quality", "90"}, "photo.ppm"},
        {"progressive photo", {"-quality", "90", "-progressive"}, "photo.ppm"},
        {"flat grey, progressive", {"-grayscale", "-progressive"}, "flat.ppm"},
    };
    NRef<NImageDecoderJPEG> jpeg = nnew<NImageDecoderJPEG>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList arguments = c.arguments;
        arguments << "-outfile" << QString::fromStdString(folder.file("out.jpg"))
                  << QString::fromStdString(folder.file(c.input));
        ASSERT_EQ(runTool("cjpeg", arguments), 0);
        NRef<NData> data = dataOf(readFile(folder.file("out.jpg")));
        for (NImageDecoder* decoder :
             {static_cast<NImageDecoder*>(jpeg.get()), static_cast<NImageDecoder*>(nullptr)}) {
            NRef<NBitmapGeneric> bitmap = emptyBitmap(NBitmapFormatRGBA32);
            NResult result = decoder ? decoder->decodeData(data.get(), bitmap.get())
                                     : NImageDecoder::decodeImageData(data.get(), bitmap.get());
            ASSERT_EQ(result, NResultOK) << (decoder ? "libjpeg decoder" : "decoder chain");
            EXPECT_EQ(bitmap->size().width, int64_t(kWidth));
            EXPECT_EQ(bitmap->size().height, int64_t(kHeight));
        }
    }
}

}  // namespace
