#include <gtest/gtest.h>

#include "foundation/text/NCharacterClass.h"

namespace {

TEST(CharacterClass, ClassesFollowASCIIOnly) {
    struct Case {
        char16_t ch;
        bool printable, letter, digit, whitespace, hex, upper, lower;
    };
    const Case cases[] = {
        {u'a', true, true, false, false, true, false, true},
        {u'F', true, true, false, false, true, true, false},
        {u'g', true, true, false, false, false, false, true},
        {u'7', true, false, true, false, true, false, false},
        {u' ', true, false, false, true, false, false, false},
        {u'\t', false, false, false, true, false, false, false},
        {u'\n', false, false, false, true, false, false, false},
        {u'\r', false, false, false, true, false, false, false},
        {u'\v', false, false, false, false, false, false, false},
        {u'~', true, false, false, false, false, false, false},
        {0x7F, false, false, false, false, false, false, false},
        {0xE9, false, false, false, false, false, false, false},    // é belongs to no class
        {0xFF21, false, false, false, false, false, false, false},  // full-width A
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ch));
        EXPECT_EQ(nisPrintableUnit(c.ch), c.printable);
        EXPECT_EQ(nisLetterUnit(c.ch), c.letter);
        EXPECT_EQ(nisDigitUnit(c.ch), c.digit);
        EXPECT_EQ(nisLetterOrDigitUnit(c.ch), c.letter || c.digit);
        EXPECT_EQ(nisWhitespaceUnit(c.ch), c.whitespace);
        EXPECT_EQ(nisHexDigitUnit(c.ch), c.hex);
        EXPECT_EQ(nisUppercaseUnit(c.ch), c.upper);
        EXPECT_EQ(nisLowercaseUnit(c.ch), c.lower);
    }
}

TEST(CharacterClass, DigitsInBaseAndDigitValues) {
    // Only digits below the base: '9' is no octal digit, '1' is a binary one.
    EXPECT_FALSE(nisDigitInBase(u'9', 8));
    EXPECT_TRUE(nisDigitInBase(u'7', 8));
    EXPECT_FALSE(nisDigitInBase(u'2', 2));
    EXPECT_TRUE(nisDigitInBase(u'1', 2));
    EXPECT_TRUE(nisDigitInBase(u'9', 10));
    EXPECT_TRUE(nisDigitInBase(u'F', 16));
    EXPECT_TRUE(nisDigitInBase(u'f', 16));
    EXPECT_FALSE(nisDigitInBase(u'g', 16));
    EXPECT_TRUE(nisDigitInBase(u'G', 17));
    EXPECT_FALSE(nisDigitInBase(u'a', 10));
    EXPECT_TRUE(nisDigitInBase(u'z', 36));
    EXPECT_FALSE(nisDigitInBase(u'-', 36));

    EXPECT_EQ(ndigitValue(u'0'), 0);
    EXPECT_EQ(ndigitValue(u'9'), 9);
    EXPECT_EQ(ndigitValue(u'a'), 10);
    EXPECT_EQ(ndigitValue(u'Z'), 35);
    EXPECT_EQ(ndigitValue(u'/'), -1);
    EXPECT_EQ(ndigitValue(0xE9), -1);
}

TEST(CharacterClass, CaseMappingLeavesNonASCIIAlone) {
    EXPECT_EQ(ntoUppercaseUnit(u'a'), u'A');
    EXPECT_EQ(ntoUppercaseUnit(u'Z'), u'Z');
    EXPECT_EQ(ntoUppercaseUnit(0xE9), 0xE9);
    EXPECT_EQ(ntoLowercaseUnit(u'Q'), u'q');
    EXPECT_EQ(ntoLowercaseUnit(u'['), u'[');
    EXPECT_EQ(ntoLowercaseUnit(0xC9), 0xC9);
}

TEST(CharacterClass, HexadecimalDigits) {
    char16_t out[2];
    nhexDigitsForByte(0xAB, out, 1);
    EXPECT_EQ(std::u16string(out, 2), u"AB");
    nhexDigitsForByte(0xAB, out, 0);
    EXPECT_EQ(std::u16string(out, 2), u"ab");
    nhexDigitsForByte(0x05, out, 1);
    EXPECT_EQ(std::u16string(out, 2), u"05");

    EXPECT_EQ(nbyteFromHexDigits(u'f', u'0'), 0xF0);
    EXPECT_EQ(nbyteFromHexDigits(u'7', u'E'), 0x7E);
    EXPECT_EQ(nhexUnitValue(u'9'), 9);
    EXPECT_EQ(nhexUnitValue(u'C'), 12);
    EXPECT_EQ(nhexUnitValue(u'c'), 12);
    for (int byte = 0; byte < 256; ++byte) {
        nhexDigitsForByte(static_cast<uint8_t>(byte), out, byte & 1);
        EXPECT_EQ(nbyteFromHexDigits(out[0], out[1]), byte);
    }
}

TEST(CharacterClass, UnitLengths) {
    const char16_t abc[] = {u'a', u'b', u'c', 0};
    EXPECT_EQ(nunitLength(abc), 3u);
    EXPECT_EQ(nboundedUnitLength(abc, 2), 2);
    EXPECT_EQ(nboundedUnitLength(abc, 10), 3);
    EXPECT_EQ(nboundedUnitLength(abc, 0), 0);
    EXPECT_EQ(nboundedUnitLength(abc, -4), 0);
    const char16_t empty[] = {0, u'x'};
    EXPECT_EQ(nunitLength(empty), 0u);
    EXPECT_EQ(nboundedUnitLength(empty, 5), 0);
    // Nothing at index max or beyond is read (ASan would see the overrun).
    char16_t* unterminated = new char16_t[3]{u'x', u'y', u'z'};
    EXPECT_EQ(nboundedUnitLength(unterminated, 3), 3);
    delete[] unterminated;
}

}  // namespace
