// Colours: packing, conversions to floats, descriptions, hexadecimal text and hue/saturation/value.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/text/NString.h"
#include "media/imaging/NColor.h"

namespace {

std::string text(NRef<NString> s) {
    return s->UTF8String();
}

TEST(Colors, Packing) {
    struct Case {
        NRef<NColor> color;
        uint32_t packed;
    };
    const Case cases[] = {
        {NColor::colorWithRGBA(0x44, 0x33, 0x22, 0x11), 0x11223344u},
        {NColor::colorWithRGBA(256, 0, 0, 255), 0xFF000000u},
        {NColor::colorWithRGBA(-1, 257, 0, 0), 0x000001FFu},
        {NColor::colorWithFloats(1, 0.5f, 0, 1), 0xFF007FFFu},
        {NColor::colorWithFloats(2, -0.01f, NAN, 1e30f), 0x0000FEFEu},
        {NColor::colorWithPackedValue(0x01020304u), 0x01020304u},
        {NColor::blackColor(), 0xFF000000u},
        {NColor::whiteColor(), 0xFFFFFFFFu},
        {NColor::clearColor(), 0x00000000u},
    };
    for (const Case& c : cases) EXPECT_EQ(c.color->packedValue(), c.packed) << std::hex << c.packed;
    NRef<NColor> color = NColor::colorWithRGBA(1, 2, 3, 4);
    EXPECT_EQ(color->red(), 1);
    EXPECT_EQ(color->green(), 2);
    EXPECT_EQ(color->blue(), 3);
    EXPECT_EQ(color->alpha(), 4);
}

TEST(Colors, EqualityHashAndCopy) {
    NRef<NColor> a = NColor::colorWithRGBA(1, 2, 3, 4), b = NColor::colorWithPackedValue(0x04030201u);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(NColor::blackColor().get()));
    EXPECT_FALSE(a->isEqual(NSTR("#01020304")));
    NRef<NObject> copy = a->copy();
    EXPECT_NE(copy.get(), a.get());
    EXPECT_TRUE(a->isEqual(copy.get()));
}

TEST(Colors, Descriptions) {
    EXPECT_EQ(text(NColor::colorWithRGBA(255, 0, 0, 255)->description()), "<NColor: 255 0 0 a:255>");
    EXPECT_EQ(text(NColor::colorWithRGBA(0x0A, 0xB0, 0xFF, 0)->hexDescription()), "#0ab0ff00");
}

TEST(Colors, Components) {
    NColorComponents c = NColor::colorWithRGBA(255, 51, 0, 255)->components();
    EXPECT_FLOAT_EQ(c.red, 1.0f);
    EXPECT_FLOAT_EQ(c.green, 0.2f);
    EXPECT_FLOAT_EQ(c.blue, 0.0f);
    EXPECT_FLOAT_EQ(c.alpha, 1.0f);
    NColorComponents p = NColor::colorWithRGBA(255, 255, 255, 128)->premultipliedComponents();
    for (float v : {p.red, p.green, p.blue, p.alpha}) EXPECT_NEAR(v, 0.502f, 0.001f);
    NColorComponents h = NColor::colorWithRGBA(100, 0, 0, 0)->premultipliedComponents();
    EXPECT_EQ(h.red, 0.0f);
}

TEST(Colors, HexStrings) {
    struct Case {
        const char* text;
        uint32_t packed;
    };
    const Case cases[] = {
        {"#ff8000", 0xFF0080FFu},    {"FF8000", 0xFF0080FFu}, {"#ff800080", 0x800080FFu},
        {"#aBcDeF12", 0x12EFCDABu},  {"#abc", 0xFF00C0ABu},   {"#12g456", 0xFF000012u},
        {"", 0xFF000000u},           {"#", 0xFF000000u},      {"#1234567", 0x70563412u},
        {"#123456789", 0x78563412u}, {"##ff", 0xFF000000u},
    };
    for (const Case& c : cases) {
        NRef<NString> s = NString::stringWithUTF8String(c.text);
        NRef<NColor> color = NColor::colorWithHexString(s.get());
        ASSERT_TRUE(color) << c.text;
        EXPECT_EQ(color->packedValue(), c.packed) << c.text;
    }
    EXPECT_FALSE(NColor::colorWithHexString(nullptr));
}

TEST(Colors, HueSaturationValue) {
    struct Case {
        uint32_t packed;
        float hue, saturation, value;
    };
    const Case cases[] = {
        {0xFF0000FFu, 0, 1, 1},  {0xFF00FF00u, 120, 1, 1}, {0xFFFF0000u, 240, 1, 1},
        {0xFF00FFFFu, 60, 1, 1}, {0xFFFF00FFu, 300, 1, 1}, {0xFF808080u, 0, 0, 128 / 255.0f},
        {0xFF000000u, 0, 0, 0},  {0xFFFFFF00u, 180, 1, 1},
    };
    for (const Case& c : cases) {
        NRef<NColor> color = NColor::colorWithPackedValue(c.packed);
        float h = -1, s = -1, v = -1;
        color->hsvComponents(&h, &s, &v);
        EXPECT_FLOAT_EQ(h, c.hue) << std::hex << c.packed;
        EXPECT_FLOAT_EQ(s, c.saturation) << std::hex << c.packed;
        EXPECT_FLOAT_EQ(v, c.value) << std::hex << c.packed;
        NRef<NColor> back = NColor::colorWithHSV(h, s, v, 0xFF);
        EXPECT_EQ(back->packedValue(), c.packed) << std::hex << c.packed;
    }
    // Hues out of range take the nearest end sector instead of failing.
    EXPECT_EQ(NColor::colorWithHSV(NAN, 1, 1, 0)->alpha(), 0);
    EXPECT_EQ(NColor::colorWithHSV(720, 1, 1, 255)->red(), 255);
}

}  // namespace
