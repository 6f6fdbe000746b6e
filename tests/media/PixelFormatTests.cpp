// The conversion rules between pixel formats, value by value.
#include <gtest/gtest.h>

#include "media/imaging/NPixelFormat.h"

using namespace npixel;

namespace {

struct Conversion {
    const char* name;
    uint32_t (*convert)(uint32_t);
    uint32_t input;
    uint32_t expected;
};

const Conversion kConversions[] = {
    // canonical -> 16 bits: truncation, alpha dropped
    {"to555", [](uint32_t p) -> uint32_t { return to555(p); }, 0x120880FFu, 0x7E01u},
    {"to555 white", [](uint32_t p) -> uint32_t { return to555(p); }, 0xFFFFFFFFu, 0x7FFFu},
    {"to555 low bits lost", [](uint32_t p) -> uint32_t { return to555(p); }, 0xFF070707u, 0x0000u},
    {"to565", [](uint32_t p) -> uint32_t { return to565(p); }, 0x120880FFu, 0xFC01u},
    {"to565 white", [](uint32_t p) -> uint32_t { return to565(p); }, 0xFFFFFFFFu, 0xFFFFu},
    {"to565 green keeps 6 bits", [](uint32_t p) -> uint32_t { return to565(p); }, 0x00000400u, 0x0020u},
    // 16 bits -> canonical: 5-5-5 without, 5-6-5 with bit replication; alpha 255
    {"from555", [](uint32_t v) { return from555(uint16_t(v)); }, 0x7E01u, 0xFF0880F8u},
    {"from555 white", [](uint32_t v) { return from555(uint16_t(v)); }, 0x7FFFu, 0xFFF8F8F8u},
    {"from555 ignores bit 15", [](uint32_t v) { return from555(uint16_t(v)); }, 0x8000u, 0xFF000000u},
    {"from565", [](uint32_t v) { return from565(uint16_t(v)); }, 0xFC01u, 0xFF0882FFu},
    {"from565 white", [](uint32_t v) { return from565(uint16_t(v)); }, 0xFFFFu, 0xFFFFFFFFu},
    {"from565 black", [](uint32_t v) { return from565(uint16_t(v)); }, 0x0000u, 0xFF000000u},
    // 8-bit R3 G3 B2
    {"from8 white", [](uint32_t v) { return from8(uint8_t(v)); }, 0xFFu, 0xFFC0E0E0u},
    {"from8 red", [](uint32_t v) { return from8(uint8_t(v)); }, 0x01u, 0xFF000020u},
    {"from8 green", [](uint32_t v) { return from8(uint8_t(v)); }, 0x08u, 0xFF002000u},
    {"from8 blue", [](uint32_t v) { return from8(uint8_t(v)); }, 0x40u, 0xFF400000u},
    {"from8To555", [](uint32_t v) -> uint32_t { return from8To555(uint8_t(v)); }, 0xFFu, 0x7398u},
    {"from8To555 red", [](uint32_t v) -> uint32_t { return from8To555(uint8_t(v)); }, 0x01u, 0x1000u},
    {"from8To565", [](uint32_t v) -> uint32_t { return from8To565(uint8_t(v)); }, 0xFFu, 0xE718u},
    {"from8To565 green", [](uint32_t v) -> uint32_t { return from8To565(uint8_t(v)); }, 0x08u, 0x0100u},
    // 4-bit grey
    {"grey4", [](uint32_t n) { return fromGrey4(n); }, 15, 0xFFF0F0F0u},
    {"grey4 one", [](uint32_t n) { return fromGrey4(n); }, 1, 0xFF101010u},
    {"grey4To555", [](uint32_t n) -> uint32_t { return fromGrey4To555(n); }, 15, 0x7BDEu},
    {"grey4To565", [](uint32_t n) -> uint32_t { return fromGrey4To565(n); }, 15, 0xF79Eu},
    // byte order
    {"swapRedBlue", [](uint32_t p) { return swapRedBlue(p); }, 0x11223344u, 0x11443322u},
    {"to BGRA32", [](uint32_t p) { return fromCanonical(NBitmapFormatBGRA32, p); }, 0x11223344u, 0x11443322u},
    {"to RGBA32", [](uint32_t p) { return fromCanonical(NBitmapFormatRGBA32, p); }, 0x11223344u, 0x11223344u},
    {"to format none", [](uint32_t p) { return fromCanonical(NBitmapFormatNone, p); }, 0x11223344u,
     0x11223344u},
};

TEST(PixelFormats, ConversionRules) {
    for (const Conversion& c : kConversions)
        EXPECT_EQ(c.convert(c.input), c.expected) << c.name << std::hex << " of 0x" << c.input;
}

// Widening and narrowing again gives back every 16-bit value (bit 15 of 5-5-5 aside).
TEST(PixelFormats, SixteenBitRoundTrips) {
    for (uint32_t v = 0; v < 0x10000; ++v) {
        ASSERT_EQ(to565(from565(uint16_t(v))), v);
        ASSERT_EQ(to555(from555(uint16_t(v))), v & 0x7FFFu);
    }
}

TEST(PixelFormats, NamesAndSizes) {
    EXPECT_STREQ(nbitmapFormatName(NBitmapFormatRGBA32), "RGBA32");
    EXPECT_STREQ(nbitmapFormatName(NBitmapFormatRGB555), "RGB555");
    EXPECT_STREQ(nbitmapFormatName(NBitmapFormatBGRA32), "BGRA32");
    EXPECT_STREQ(nbitmapFormatName(NBitmapFormatRGB565), "RGB565");
    EXPECT_EQ(nbitmapFormatName(NBitmapFormatNone), nullptr);
    EXPECT_EQ(nbitmapFormatName(4), nullptr);
    for (int32_t format : {0, 2, 4, 5, 99}) EXPECT_EQ(nbitmapFormatBytesPerPixel(format), 4) << format;
    for (int32_t format : {1, 3}) EXPECT_EQ(nbitmapFormatBytesPerPixel(format), 2) << format;
}

}  // namespace
