// Packed DIBs into PNG: the 24-bit, 32-bit and bit-field forms in both row orders, read back through
// the PNG decoder pixel by pixel, and the DIBs that are refused (other depths, compression, pixels that
// do not fit the bytes, absurd sizes) without reading past the data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NDIBImage.h"
#include "media/imaging/coders/NImageCoder.h"

namespace {

struct DIBPixel {
    uint8_t b, g, r, a;
};

// The test picture: every pixel different, top row first.
DIBPixel dibTestPixel(int x, int y, bool alpha) {
    return DIBPixel{uint8_t(10 * x + 1), uint8_t(40 * y + 2), uint8_t(100 + 7 * x + y),
                    uint8_t(alpha ? 60 + 50 * x + y : 0)};
}

void dibPut(std::string* out, size_t at, uint32_t value, int bytes) {
    if (out->size() < at + bytes) out->resize(at + bytes);
    for (int i = 0; i < bytes; ++i) (*out)[at + i] = char((value >> (8 * i)) & 0xff);
}

enum class DIBLayout { Bits24, Bits32, Fields40RGBX, FieldsV4BGRA };

// A packed DIB of the test picture in the layout.
std::string makeTestDIB(DIBLayout layout, int width, int height, bool topDown, bool alpha) {
    uint32_t headerSize = layout == DIBLayout::FieldsV4BGRA ? 108 : 40;
    int bits = layout == DIBLayout::Bits24 ? 24 : 32;
    uint32_t compression = layout == DIBLayout::Fields40RGBX || layout == DIBLayout::FieldsV4BGRA ? 3 : 0;
    std::string dib;
    dibPut(&dib, 0, headerSize, 4);
    dibPut(&dib, 4, uint32_t(width), 4);
    dibPut(&dib, 8, uint32_t(topDown ? -height : height), 4);
    dibPut(&dib, 12, 1, 2);
    dibPut(&dib, 14, uint32_t(bits), 2);
    dibPut(&dib, 16, compression, 4);
    dib.resize(headerSize, '\0');
    if (layout == DIBLayout::Fields40RGBX) {  // bytes R, G, B, unused
        dibPut(&dib, 40, 0x000000ff, 4);
        dibPut(&dib, 44, 0x0000ff00, 4);
        dibPut(&dib, 48, 0x00ff0000, 4);
    } else if (layout == DIBLayout::FieldsV4BGRA) {
        dibPut(&dib, 40, 0x00ff0000, 4);
        dibPut(&dib, 44, 0x0000ff00, 4);
        dibPut(&dib, 48, 0x000000ff, 4);
        dibPut(&dib, 52, 0xff000000, 4);
    }
    size_t rowBytes = (size_t(width) * bits + 31) / 32 * 4;
    for (int row = 0; row < height; ++row) {
        int y = topDown ? row : height - 1 - row;
        std::string line(rowBytes, '\x55');  // the padding must not matter
        for (int x = 0; x < width; ++x) {
            DIBPixel p = dibTestPixel(x, y, alpha);
            char* q = &line[size_t(x) * bits / 8];
            if (layout == DIBLayout::Fields40RGBX) {
                q[0] = char(p.r), q[1] = char(p.g), q[2] = char(p.b), q[3] = 0;
            } else {
                q[0] = char(p.b), q[1] = char(p.g), q[2] = char(p.r);
                if (bits == 32) q[3] = char(p.a);
            }
        }
        dib += line;
    }
    return dib;
}

NRef<NData> dibDataOf(const std::string& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

TEST(DIBImage, ConvertsTheClipboardFormsIntoPNG) {
    struct Case {
        const char* name;
        DIBLayout layout;
        bool topDown;
        bool alpha;  // pixels carry alpha (kept), else the picture is opaque
    };
    const Case cases[] = {
        {"24-bit bottom-up", DIBLayout::Bits24, false, false},
        {"24-bit top-down", DIBLayout::Bits24, true, false},
        {"32-bit, alpha byte 0", DIBLayout::Bits32, false, false},
        {"32-bit with alpha, top-down", DIBLayout::Bits32, true, true},
        {"bit fields R G B X", DIBLayout::Fields40RGBX, false, false},
        {"bit fields in a V4 header with alpha", DIBLayout::FieldsV4BGRA, false, true},
    };
    const int width = 5, height = 3;  // 5 × 3 bytes: 24-bit rows are padded
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<NData> png = NDIBImage::pngDataFromDIB(
            dibDataOf(makeTestDIB(c.layout, width, height, c.topDown, c.alpha)).get());
        ASSERT_TRUE(png);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(png->bytes()), 8),
                  std::string("\x89PNG\r\n\x1a\n", 8));
        NRef<NBitmap> back = NBitmapGeneric::bitmapWithFormat(NBitmapFormatBGRA32);
        ASSERT_EQ(NImageDecoder::decodeImageData(png.get(), back.get()), NResultOK);
        ASSERT_EQ(back->size().width, width);
        ASSERT_EQ(back->size().height, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* got = back->rowAddress(y) + 4 * x;
                DIBPixel want = dibTestPixel(x, y, c.alpha);
                // The decoder answers colours premultiplied by alpha.
                int alphaWant = c.alpha ? want.a : 0xff;
                auto near = [&](uint8_t value, uint8_t colour) {
                    return std::abs(int(value) - (int(colour) * alphaWant + 127) / 255) <= 1;
                };
                ASSERT_TRUE(near(got[0], want.b) && near(got[1], want.g) && near(got[2], want.r))
                    << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " " << int(got[2]);
                ASSERT_EQ(got[3], alphaWant) << x << "," << y;
            }
    }
}

TEST(DIBImage, RefusesOtherAndBrokenDIBs) {
    std::string good = makeTestDIB(DIBLayout::Bits24, 4, 4, false, false);
    auto changed = [&](size_t at, uint32_t value, int bytes) {
        std::string dib = good;
        dibPut(&dib, at, value, bytes);
        return dib;
    };
    struct Case {
        const char* name;
        std::string dib;
    };
    const Case cases[] = {
        {"empty", std::string()},
        {"header cut short", good.substr(0, 30)},
        {"header longer than the data", changed(0, 4000, 4)},
        {"8 bits a pixel", changed(14, 8, 2)},
        {"16 bits a pixel", changed(14, 16, 2)},
        {"run-length compressed", changed(16, 1, 4)},
        {"bit fields of 24 bits", changed(16, 3, 4)},
        {"last row missing", good.substr(0, good.size() - 12)},
        {"width 0", changed(4, 0, 4)},
        {"negative width", changed(4, 0xfffffffc, 4)},
        {"height 0", changed(8, 0, 4)},
        {"a billion rows claimed", changed(8, 1000000000, 4)},
        {"most negative height", changed(8, 0x80000000, 4)},
        {"colour table past the end", changed(32, 200, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(NDIBImage::pngDataFromDIB(dibDataOf(c.dib).get()));
    }
    EXPECT_FALSE(NDIBImage::pngDataFromDIB(nullptr));
    EXPECT_TRUE(NDIBImage::pngDataFromDIB(dibDataOf(good).get()));
}

}  // namespace
