// The frame buffer: formats and sizes, pixel conversion per format, the fill and copy rules, the
// changed rectangles kept inside the bitmap and taken in one step, and the dirty rectangle's scaled form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/imaging/NBitmap.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/LogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes written as hexadecimal digits ("ff7f").
Bytes bytesOf(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes zeros(size_t count) {
    return Bytes(count, 0);
}

std::string hexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

NRef<RFBFramebuffer> framebuffer(int32_t format, int64_t width, int64_t height) {
    NRef<RFBFramebuffer> fb = nnew<RFBFramebuffer>();
    fb->setInternalFormat(format);
    EXPECT_EQ(fb->setPhysicalSize(NIntSize{width, height}).code(), 0);
    return fb;
}

// The stored bytes of pixel (x, y).
Bytes pixelAt(RFBFramebuffer* fb, int64_t x, int64_t y) {
    int64_t bpp = nbitmapFormatBytesPerPixel(fb->internalFormat());
    const uint8_t* p = fb->pixelData() + y * fb->bytesPerRow() + x * bpp;
    return Bytes(p, p + bpp);
}

uint16_t pixel16At(RFBFramebuffer* fb, int64_t x, int64_t y) {
    Bytes b = pixelAt(fb, x, y);
    return uint16_t(b[0] | b[1] << 8);
}

NIntRect rect(int64_t x, int64_t y, int64_t w, int64_t h) {
    return NIntRect{{x, y}, {w, h}};
}

void expectRect(NIntRect r, int64_t x, int64_t y, int64_t w, int64_t h) {
    EXPECT_EQ(r.origin.x, x);
    EXPECT_EQ(r.origin.y, y);
    EXPECT_EQ(r.size.width, w);
    EXPECT_EQ(r.size.height, h);
}

constexpr int32_t kFormats[] = {NBitmapFormatRGBA32, NBitmapFormatRGB555, NBitmapFormatBGRA32,
                                NBitmapFormatRGB565};

}  // namespace

TEST(RFBFramebuffer, FormatAndSize) {
    NRef<RFBFramebuffer> fb = nnew<RFBFramebuffer>();
    EXPECT_TRUE(ncast<NBitmapCanvas>(fb.get()));
    EXPECT_TRUE(ncast<RFBFramebuffer>(fb.get()));
    fb->setInternalFormat(NBitmapFormatRGB565);
    EXPECT_EQ(fb->internalFormat(), NBitmapFormatRGB565);
    EXPECT_EQ(fb->size().width, 0);
    EXPECT_EQ(fb->size().height, 0);
    ASSERT_EQ(fb->setPhysicalSize(NIntSize{1024, 768}).code(), 0);
    EXPECT_EQ(fb->size().width, 1024);
    EXPECT_EQ(fb->size().height, 768);
    EXPECT_EQ(fb->bytesPerRow(), 2048);
    EXPECT_EQ(fb->byteCount(), 2048 * 768);
    EXPECT_EQ(pixel16At(fb.get(), 1023, 767), 0);  // fresh memory is cleared

    // A size no bitmap can have: reported, and recorded all the same.
    EXPECT_EQ(fb->setPhysicalSize(NIntSize{1 << 20, 1 << 20}).code(), NResultFail.code());
    EXPECT_EQ(fb->physicalSize().width, 1 << 20);
}

// The same size clears the picture in its bitmap; another size comes in a new bitmap, and whoever
// still holds the old one (a renderer reading its rows in place) keeps its memory and pixels.
TEST(RFBFramebuffer, AnotherSizeComesInANewBitmapAndTheOldKeepsItsPixels) {
    NRef<RFBFramebuffer> fb = framebuffer(NBitmapFormatBGRA32, 8, 4);
    const uint32_t white = 0xFFFFFFFFu;
    fb->fillRect32(&white, rect(0, 0, 8, 4));
    NRef<NBitmap> old(fb->bitmap());
    uint8_t* const oldPixels = old->pixelData();
    ASSERT_EQ(fb->setPhysicalSize(NIntSize{8, 4}).code(), 0);
    EXPECT_EQ(fb->bitmap(), old.get());
    EXPECT_EQ(fb->pixelData(), oldPixels);
    EXPECT_EQ(pixelAt(fb.get(), 7, 3), zeros(4));

    fb->fillRect32(&white, rect(0, 0, 8, 4));
    ASSERT_EQ(fb->setPhysicalSize(NIntSize{16, 4}).code(), 0);
    EXPECT_NE(fb->bitmap(), old.get());
    EXPECT_EQ(fb->size().width, 16);
    EXPECT_EQ(fb->internalFormat(), NBitmapFormatBGRA32);
    EXPECT_EQ(fb->bitmap()->flipped(), old->flipped());
    EXPECT_EQ(pixelAt(fb.get(), 15, 3), zeros(4));
    EXPECT_EQ(old->pixelData(), oldPixels);
    EXPECT_EQ(old->size().width, 8);
    EXPECT_EQ(Bytes(oldPixels + 3 * old->bytesPerRow() + 7 * 4, oldPixels + 3 * old->bytesPerRow() + 8 * 4),
              Bytes(4, 0xFF));
}

TEST(RFBFramebuffer, SizeGivenBeforeTheFormatIsKept) {
    NRef<RFBFramebuffer> fb = nnew<RFBFramebuffer>();
    EXPECT_EQ(fb->setPhysicalSize(NIntSize{40, 30}).code(), 0);
    fb->setInternalFormat(NBitmapFormatBGRA32);
    EXPECT_EQ(fb->size().width, 40);
    EXPECT_EQ(fb->size().height, 30);
}

TEST(RFBFramebuffer, SameFormatChangesNothing) {
    NRef<RFBFramebuffer> fb = framebuffer(NBitmapFormatRGBA32, 16, 16);
    NBitmap* before = fb->bitmap();
    LogCapture log;
    fb->setInternalFormat(NBitmapFormatRGBA32);
    EXPECT_EQ(fb->bitmap(), before);
    EXPECT_EQ(log.count("setInternalFormat(): format = 0."), 1);
    EXPECT_FALSE(log.mentions("copying old bitmap"));
}

TEST(RFBFramebuffer, FormatChangeKeepsThePicture) {
    NRef<RFBFramebuffer> fb = framebuffer(NBitmapFormatRGB565, 16, 16);
    uint16_t red = 0xF800;
    fb->fillRect16(&red, rect(2, 3, 4, 4));
    fb->setInternalFormat(NBitmapFormatRGBA32);
    EXPECT_EQ(fb->size().width, 16);
    EXPECT_EQ(hexOf(pixelAt(fb.get(), 3, 4)), "ff0000ff");
    EXPECT_EQ(hexOf(pixelAt(fb.get(), 0, 0)), "000000ff");
}

TEST(RFBFramebuffer, FillsConvertPerFormat) {
    struct Row {
        const char* name;
        std::function<void(RFBFramebuffer*)> fill;
        const char* expected[4];  // stored bytes in RGBA32, RGB555, BGRA32, RGB565
    };
    const Row rows[] = {
        {"8-bit pixel 0xFF",
         [](RFBFramebuffer* fb) {
             uint8_t p = 0xFF;
             fb->fillRect8(&p, rect(0, 0, 4, 4));
         },
         {"e0e0c0ff", "9873", "c0e0e0ff", "18e7"}},
        {"8-bit pixel red only",
         [](RFBFramebuffer* fb) {
             uint8_t p = 0x07;
             fb->fillRect8(&p, rect(0, 0, 4, 4));
         },
         {"e00000ff", "0070", "0000e0ff", "00e0"}},
        {"16-bit value 0x7C00 / 0xF800",
         [](RFBFramebuffer* fb) {
             uint16_t p = fb->internalFormat() == NBitmapFormatRGB555 ? 0x7C00 : 0xF800;
             fb->fillRect16(&p, rect(0, 0, 4, 4));
         },
         {"ff0000ff", "007c", "0000ffff", "00f8"}},
        {"16-bit RGB565 green 0x07E0",
         [](RFBFramebuffer* fb) {
             uint16_t p = 0x07E0;
             fb->fillRect16(&p, rect(0, 0, 4, 4));
         },
         {"00ff00ff", "e007", "00ff00ff", "e007"}},
        {"RGBA-order value",
         [](RFBFramebuffer* fb) {
             uint32_t p = 0xFF3366CCu;
             fb->fillRectPixel(&p, rect(0, 0, 4, 4));
         },
         {"cc6633ff", "8665", "3366ccff", "26cb"}},
        {"frame-buffer-order value",
         [](RFBFramebuffer* fb) {
             uint32_t p = 0x80112233u;
             fb->fillRect32(&p, rect(0, 0, 4, 4));
         },
         {"33221180", "8218", "33221180", "0231"}},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(row.name) + " in format " + std::to_string(kFormats[i]));
            NRef<RFBFramebuffer> fb = framebuffer(kFormats[i], 8, 8);
            row.fill(fb.get());
            EXPECT_EQ(hexOf(pixelAt(fb.get(), 3, 3)), row.expected[i]);
            EXPECT_EQ(hexOf(pixelAt(fb.get(), 4, 4)), hexOf(zeros(nbitmapFormatBytesPerPixel(kFormats[i]))));
        }
    }
}

TEST(RFBFramebuffer, FillsAreClippedToTheBitmap) {
    struct Row {
        NIntRect fill;
        int64_t firstColumn, lastColumn;  // -1: nothing painted
    };
    const Row rows[] = {
        {rect(95, 0, 10, 1), 95, 99}, {rect(-5, 0, 10, 1), 0, 4},   {rect(150, 0, 10, 1), -1, -1},
        {rect(0, 0, 0, 1), -1, -1},   {rect(10, -3, 5, 4), 10, 14}, {rect(10, 0, -5, 1), -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fill.origin.x);
        NRef<RFBFramebuffer> fb = framebuffer(NBitmapFormatRGBA32, 100, 10);
        uint32_t white = 0xFFFFFFFFu;
        fb->fillRect32(&white, row.fill);
        for (int64_t x = 0; x < 100; ++x) {
            bool painted = row.firstColumn >= 0 && x >= row.firstColumn && x <= row.lastColumn;
            EXPECT_EQ(hexOf(pixelAt(fb.get(), x, 0)), painted ? "ffffffff" : "00000000") << x;
        }
    }
}

TEST(RFBFramebuffer, MonoBitsAndNibbles) {
    for (int32_t format : kFormats) {
        SCOPED_TRACE(format);
        NRef<RFBFramebuffer> fb = framebuffer(format, 16, 4);
        // 10 pixels wide: 2 bytes per row, bit 7 of the first byte leftmost.
        const uint8_t bits[] = {0x80, 0x40, 0x00, 0x00};
        fb->putMonoBits(bits, rect(0, 0, 10, 2));
        Bytes white = format == NBitmapFormatRGB555   ? bytesOf("ff7f")
                      : format == NBitmapFormatRGB565 ? bytesOf("ffff")
                                                      : bytesOf("ffffffff");
        Bytes black = nbitmapFormatIs16Bit(format) ? bytesOf("0000") : bytesOf("000000ff");
        EXPECT_EQ(pixelAt(fb.get(), 0, 0), white);
        EXPECT_EQ(pixelAt(fb.get(), 1, 0), black);
        EXPECT_EQ(pixelAt(fb.get(), 9, 0), white);
        EXPECT_EQ(pixelAt(fb.get(), 0, 1), black);
        EXPECT_EQ(hexOf(pixelAt(fb.get(), 10, 0)), hexOf(zeros(white.size())));

        // Grey levels 5, 10, 15 from a 3-pixel row of 0x5A 0xF0.
        const uint8_t nibbles[] = {0x5A, 0xF0};
        fb->putNibbles(nibbles, rect(0, 3, 3, 1));
        const uint32_t levels[] = {5, 10, 15};
        for (int i = 0; i < 3; ++i) {
            uint32_t n = levels[i];
            Bytes expected;
            if (format == NBitmapFormatRGB555) {
                expected = {uint8_t(n * 0x842), uint8_t((n * 0x842) >> 8)};
            } else if (format == NBitmapFormatRGB565) {
                expected = {uint8_t(n * 0x1082), uint8_t((n * 0x1082) >> 8)};
            } else {
                expected = {uint8_t(n * 16), uint8_t(n * 16), uint8_t(n * 16), 0xFF};
            }
            EXPECT_EQ(pixelAt(fb.get(), i, 3), expected) << i;
        }
    }
}

TEST(RFBFramebuffer, PixelCopies) {
    struct Row {
        const char* name;
        std::function<void(RFBFramebuffer*)> put;
        const char* expected[4];  // pixel (1, 0) in RGBA32, RGB555, BGRA32, RGB565
    };
    static const uint8_t pixels8[] = {0x00, 0x07};
    static const uint8_t pixels16[] = {0x00, 0x00, 0x1F, 0x00};  // blue in either 16-bit form
    static const uint8_t pixels24[] = {0, 0, 0, 0x11, 0x22, 0x33};
    static const uint8_t pixels32[] = {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
    const Row rows[] = {
        {"putPixels8",
         [](RFBFramebuffer* fb) { fb->putPixels8(pixels8, rect(0, 0, 2, 1)); },
         {"e00000ff", "0070", "0000e0ff", "00e0"}},
        {"putPixels16",
         [](RFBFramebuffer* fb) { fb->putPixels16(pixels16, rect(0, 0, 2, 1)); },
         {"0000ffff", "1f00", "ff0000ff", "1f00"}},
        {"putPixels24",
         [](RFBFramebuffer* fb) { fb->putPixels24(pixels24, rect(0, 0, 2, 1)); },
         {"112233ff", "0000", "112233ff", "0000"}},
        {"putPixels32",
         [](RFBFramebuffer* fb) { fb->putPixels32(pixels32, rect(0, 0, 2, 1)); },
         {"11223344", "8608", "11223344", "0611"}},
        {"putPixels32Rows",
         [](RFBFramebuffer* fb) { fb->putPixels32Rows(pixels32, rect(0, 0, 2, 1)); },
         {"11223344", "8608", "33221144", "0611"}},
        {"putPixels32StrideAlt",
         [](RFBFramebuffer* fb) { fb->putPixels32StrideAlt(pixels32, rect(0, 0, 2, 1), 2); },
         {"33221144", "8218", "11223344", "0231"}},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(row.name) + " in format " + std::to_string(kFormats[i]));
            NRef<RFBFramebuffer> fb = framebuffer(kFormats[i], 8, 8);
            row.put(fb.get());
            EXPECT_EQ(hexOf(pixelAt(fb.get(), 1, 0)), row.expected[i]);
        }
    }
}

TEST(RFBFramebuffer, StrideSkipsBetweenRows) {
    NRef<RFBFramebuffer> fb = framebuffer(NBitmapFormatRGBA32, 8, 8);
    // Two rows of one pixel, three pixels apart in the source.
    const uint32_t source[] = {0xFF0000FFu, 0x11111111u, 0x22222222u, 0xFF00FF00u};
    fb->putPixels32Stride(reinterpret_cast<const uint8_t*>(source), rect(2, 2, 1, 2), 3);
    EXPECT_EQ(hexOf(pixelAt(fb.get(), 2, 2)), "ff0000ff");
    EXPECT_EQ(hexOf(pixelAt(fb.get(), 2, 3)), "00ff00ff");
}

TEST(RFBFramebuffer, CopiesReachingOutsideWriteNothingOutside) {
    // A server's rectangle that reaches past the bitmap: the part inside is written, nothing else
    // (AddressSanitizer would stop a write outside the pixel memory).
    std::vector<uint8_t> source(64 * 64 * 4, 0xAB);
    for (int32_t format : kFormats) {
        SCOPED_TRACE(format);
        NRef<RFBFramebuffer> fb = framebuffer(format, 10, 10);
        fb->putPixels32(source.data(), rect(5, 5, 64, 64));
        fb->putPixels8(source.data(), rect(-30, -30, 64, 64));
        fb->putPixels16(source.data(), rect(9, 0, 64, 64));
        fb->putPixels24(source.data(), rect(0, 9, 64, 64));
        fb->putMonoBits(source.data(), rect(3, 3, 64, 64));
        fb->putNibbles(source.data(), rect(3, 3, 64, 64));
        fb->copyRect(rect(0, 0, 64, 64), NIntPoint{5, 5});
        fb->copyRect(0x7FF0, 0, 0, 0);
        fb->copyRect(0, 0, 0x7FF0, 0x7FF0);
        fb->copyRect(4, 4, 6, 6);
        fb->scrollRows(0x7FF0, 0x7FF0);
        EXPECT_NE(hexOf(pixelAt(fb.get(), 9, 9)), hexOf(zeros(nbitmapFormatBytesPerPixel(format))));
    }
}

TEST(RFBFramebuffer, BlockCopiesAndScrolls) {
    auto numbered = [] {
        NRef<RFBFramebuffer> fb = framebuffer(NBitmapFormatRGBA32, 32, 32);
        for (int64_t y = 0; y < 32; ++y) {
            for (int64_t x = 0; x < 32; ++x) {
                uint32_t value = uint32_t(y << 8 | x) | 0xFF000000u;
                fb->fillRect32(&value, rect(x, y, 1, 1));
            }
        }
        return fb;
    };
    auto valueAt = [](RFBFramebuffer* fb, int64_t x, int64_t y) {
        Bytes b = pixelAt(fb, x, y);
        return uint32_t(b[0] | b[1] << 8);
    };
    NRef<RFBFramebuffer> fb = numbered();
    fb->copyRect(0, 0, 8, 0);
    EXPECT_EQ(valueAt(fb.get(), 8, 0), 0u);
    EXPECT_EQ(valueAt(fb.get(), 15, 7), (7u << 8) | 7u);
    EXPECT_EQ(valueAt(fb.get(), 16, 0), 16u);

    fb = numbered();
    fb->copyRect(0x8000, 0, 0, 0);
    fb->scrollRows(16, 7);
    for (int64_t y = 0; y < 32; ++y) {
        for (int64_t x = 0; x < 32; ++x) ASSERT_EQ(valueAt(fb.get(), x, y), uint32_t(y << 8 | x));
    }
    fb->scrollRows(16, 8);
    EXPECT_EQ(valueAt(fb.get(), 16, 8), 16u);
    EXPECT_EQ(valueAt(fb.get(), 23, 15), (7u << 8) | 23u);
    EXPECT_EQ(valueAt(fb.get(), 24, 8), (8u << 8) | 24u);

    // The area copy down over itself arrives intact.
    fb = numbered();
    fb->copyArea(rect(0, 0, 10, 10), NIntPoint{0, 5});
    for (int64_t y = 0; y < 10; ++y) EXPECT_EQ(valueAt(fb.get(), 9, y + 5), uint32_t(y << 8 | 9)) << y;
}

TEST(RFBFramebuffer, DirtyRectangle) {
    NRef<RFBFramebuffer> fb = framebuffer(NBitmapFormatRGBA32, 200, 200);
    EXPECT_FALSE(fb->hasDirtyRect());
    fb->addDirtyRect(rect(10, 10, 5, 5));
    fb->addDirtyRect(rect(100, 20, 10, 10));
    expectRect(fb->dirtyRect(), 10, 10, 100, 20);
    EXPECT_TRUE(fb->hasDirtyRect());
    fb->clearDirtyRect();
    EXPECT_FALSE(fb->hasDirtyRect());
    fb->addDirtyRect(rect(50, 60, 1, 2));
    expectRect(fb->dirtyRect(), 50, 60, 1, 2);

    // The parts one by one, clipped like the box; past the limit only the box is left, until cleared.
    fb->clearDirtyRect();
    EXPECT_TRUE(fb->dirtyRects().empty());
    fb->addDirtyRect(rect(0, 0, 4, 4));
    fb->addDirtyRect(rect(190, 190, 20, 20));
    fb->addDirtyRect(rect(300, 0, 5, 5));  // wholly outside: no part
    std::vector<NIntRect> parts = fb->dirtyRects();
    ASSERT_EQ(parts.size(), 2u);
    expectRect(parts[0], 0, 0, 4, 4);
    expectRect(parts[1], 190, 190, 10, 10);
    // A smaller bitmap cuts the parts and drops those it no longer holds.
    ASSERT_EQ(fb->setPhysicalSize(NIntSize{100, 100}).code(), 0);
    parts = fb->dirtyRects();
    ASSERT_EQ(parts.size(), 1u);
    expectRect(parts[0], 0, 0, 4, 4);
    for (int64_t i = 0; i < int64_t(kRFBMaxDirtyRects); ++i) fb->addDirtyRect(rect(i * 3, 50, 1, 1));
    parts = fb->dirtyRects();
    ASSERT_EQ(parts.size(), 1u);  // 33 parts: the box alone (the old box cut to the new size)
    expectRect(parts[0], 0, 0, 100, 100);
    fb->clearDirtyRect();
    fb->addDirtyRect(rect(7, 7, 1, 1));
    ASSERT_EQ(fb->dirtyRects().size(), 1u);
    expectRect(fb->dirtyRects()[0], 7, 7, 1, 1);

    struct Row {
        NIntRect add;
        int64_t x, y, w, h;
    };
    // On a 30 x 30 bitmap, from empty: only the part inside the bitmap is kept.
    const Row rows[] = {
        {rect(-10, 0, 50, 50), 0, 0, 30, 30}, {rect(-10, -10, 15, 15), 0, 0, 5, 5},
        {rect(25, 25, 10, 10), 25, 25, 5, 5}, {rect(40, 5, 10, 10), 0, 0, 0, 0},
        {rect(5, 5, -3, 4), 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.add.origin.x);
        NRef<RFBFramebuffer> small = framebuffer(NBitmapFormatRGB565, 30, 30);
        small->addDirtyRect(row.add);
        expectRect(small->dirtyRect(), row.x, row.y, row.w, row.h);
    }
    // An area wholly outside does not widen what is there.
    NRef<RFBFramebuffer> small = framebuffer(NBitmapFormatRGB565, 30, 30);
    small->addDirtyRect(rect(1, 1, 2, 2));
    small->addDirtyRect(rect(500, 500, 5, 5));
    expectRect(small->dirtyRect(), 1, 1, 2, 2);
    // A smaller bitmap cuts what was dirty.
    small->addDirtyRect(rect(20, 20, 10, 10));
    ASSERT_EQ(small->setPhysicalSize(NIntSize{10, 10}).code(), 0);
    expectRect(small->dirtyRect(), 1, 1, 9, 9);
}

TEST(RFBFramebuffer, TakingTheChangesClearsThemInOneStep) {
    struct Case {
        const char* what;
        std::vector<NIntRect> added;
        std::vector<NIntRect> taken;
    } cases[] = {
        {"nothing changed", {}, {}},
        {"the parts one by one, cut to the bitmap",
         {rect(0, 0, 4, 4), rect(90, 90, 20, 20)},
         {rect(0, 0, 4, 4), rect(90, 90, 10, 10)}},
        {"wholly outside: nothing", {rect(300, 0, 5, 5)}, {}},
        {"past the part limit: the box",
         std::vector<NIntRect>(kRFBMaxDirtyRects + 1, rect(5, 6, 7, 8)),
         {rect(5, 6, 7, 8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<RFBFramebuffer> fb = framebuffer(NBitmapFormatBGRA32, 100, 100);
        for (const NIntRect& r : c.added) fb->addDirtyRect(r);
        std::vector<NIntRect> taken = fb->takeDirtyRects();
        ASSERT_EQ(taken.size(), c.taken.size());
        for (size_t i = 0; i < taken.size(); ++i)
            expectRect(taken[i], c.taken[i].origin.x, c.taken[i].origin.y, c.taken[i].size.width,
                       c.taken[i].size.height);
        EXPECT_FALSE(fb->hasDirtyRect());
        EXPECT_TRUE(fb->takeDirtyRects().empty());
        // A change after the taking is the next reader's, with the part limit counted afresh.
        fb->addDirtyRect(rect(1, 2, 3, 4));
        ASSERT_EQ(fb->dirtyRects().size(), 1u);
        expectRect(fb->dirtyRects()[0], 1, 2, 3, 4);
        expectRect(fb->dirtyRect(), 1, 2, 3, 4);
    }
}

TEST(RFBFramebuffer, ScaledDirtyRectangle) {
    struct Row {
        double scale;
        NIntRect dirty;
        NIntSize view;
        int64_t x, y, w, h;
    };
    const Row rows[] = {
        {1.0, rect(10, 10, 100, 20), {1000, 1000}, 10, 10, 100, 20},
        {2.0, rect(10, 10, 100, 20), {1000, 1000}, 5, 5, 50, 10},
        {2.0, rect(1, 1, 1, 1), {1000, 1000}, 0, 0, 1, 1},  // a changed pixel is never lost
        {0.5, rect(100, 100, 50, 50), {220, 1000}, 200, 200, 20, 100},
        {0.0, rect(3, 4, 5, 6), {1000, 1000}, 3, 4, 5, 6},  // no usable scale: taken as 1
        {1.0, rect(10, 10, 5, 5), {8, 8}, 0, 0, 0, 0},      // wholly outside the view
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scale);
        NRef<RFBFramebuffer> fb = framebuffer(NBitmapFormatRGBA32, 300, 300);
        fb->setScale(row.scale);
        fb->addDirtyRect(row.dirty);
        expectRect(fb->scaledDirtyRect(row.view), row.x, row.y, row.w, row.h);
    }
}

TEST(RFBFramebuffer, SessionFlags) {
    NRef<RFBFramebuffer> fb = nnew<RFBFramebuffer>();
    EXPECT_EQ(fb->scale(), 1.0);
    EXPECT_FALSE(fb->isUpdatePending());
    fb->setUpdatePending(true);
    fb->setScale(1.5);
    EXPECT_TRUE(fb->isUpdatePending());
    EXPECT_EQ(fb->scale(), 1.5);
    EXPECT_EQ(fb->internalFormat(), NBitmapFormatNone);
    EXPECT_EQ(fb->size().width, 0);
    EXPECT_EQ(fb->pixelData(), nullptr);
}

// A session's frame buffer is made and filled on the session's thread and dropped when the session
// ends. Its memory goes back to the system then, even after the C library's allocator has raised its
// threshold for large blocks (which it does once it has given back a larger one, as the program's
// windows do): from then on its own memory for such a block would stay in the ended thread's arena.
TEST(RFBFramebuffer, ASessionsPicturesMemoryLeavesWithTheSession) {
    auto resident = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        long long value = -1;
        while (std::getline(status, line))
            if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &value) == 1) break;
        return int64_t(value);
    };
    if (resident() < 0) GTEST_SKIP() << "no /proc/self/status";
    // A large block made and given back: the allocator keeps later ones of up to its size for itself.
    void* large = std::malloc(size_t(24) << 20);
    ASSERT_TRUE(large);
    std::memset(large, 1, size_t(24) << 20);
    std::free(large);
    const int64_t before = resident();
    std::thread session([] {
        NRef<RFBFramebuffer> fb = nnew<RFBFramebuffer>();
        fb->setInternalFormat(NBitmapFormatBGRA32);
        ASSERT_TRUE(fb->setPhysicalSize(NIntSize{1920, 1200}).isOK());
        std::memset(fb->pixelData(), 0x80, size_t(fb->bitmap()->byteLength()));  // a picture arrives
    });
    session.join();
    EXPECT_LE(resident() - before, 2048) << "the picture's 9 MB stayed with the ended thread";
}
