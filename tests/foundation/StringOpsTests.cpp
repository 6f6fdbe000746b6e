#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NCharacterClass.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"
#include "support/TestText.h"

namespace {

NRef<NMutableString> M(const char* text) {
    return NMutableString::stringWithCString(text, NStringEncodingUTF8);
}

std::vector<std::string> pieces(NArray* array) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < array->count(); ++i)
        out.push_back(utf8(ncast<NString>(array->objectAtIndexNoRetain(i))));
    return out;
}

bool sameRange(NRange a, NRange b) {
    return a.location == b.location && a.length == b.length;
}

// ---- comparison ----

TEST(StringCompare, OrdersByLengthWhenTheCommonPartIsEqual) {
    EXPECT_EQ(S("abc")->compareOptions(S("ABC").get(), kNStringCaseInsensitive), 0);
    EXPECT_EQ(S("abc")->compare(S("abcd").get()), -1);
    EXPECT_EQ(S("abcd")->compare(S("abc").get()), 1);
    EXPECT_EQ(S("abc")->compare(S("abc").get()), 0);
    EXPECT_EQ(S("abc")->compare(S("abd").get()), -1);
    EXPECT_EQ(S("b")->compare(S("abc").get()), 1);
    EXPECT_EQ(S("")->compare(S("").get()), 0);
    EXPECT_EQ(S("")->compare(S("a").get()), -1);
}

TEST(StringCompare, RangeComparesAPartOfTheReceiver) {
    EXPECT_EQ(S("xxabcyy")->compareOptionsRange(S("abc").get(), 0, NRange{2, 3}), 0);
    // The range is cut at the receiver's end.
    EXPECT_EQ(S("xxabc")->compareOptionsRange(S("abc").get(), 0, NRange{2, 100}), 0);
}

TEST(StringCompare, NullSafeComparisonAndEquality) {
    EXPECT_EQ(ncompareStrings(nullptr, nullptr, 0), 0);
    EXPECT_EQ(ncompareStrings(nullptr, S("a").get(), 0), -1);
    EXPECT_EQ(ncompareStrings(S("a").get(), nullptr, 0), 1);
    EXPECT_EQ(ncompareStrings(S("a").get(), S("A").get(), kNStringCaseInsensitive), 0);
    EXPECT_EQ(compareStringsNullSafe(S("a").get(), S("b").get(), 0), -1);
    EXPECT_TRUE(nisEqualObjects(nullptr, nullptr));
    EXPECT_FALSE(nisEqualObjects(S("a").get(), nullptr));
    EXPECT_TRUE(nisEqualObjects(S("a").get(), S("a").get()));
}

TEST(StringCompare, CStringComparesBytesAsUnsigned) {
    EXPECT_EQ(S("abc")->compareCString("abc", NStringEncodingUTF8), 0);
    EXPECT_EQ(S("abc")->compareCString("abd", NStringEncodingUTF8), -1);
    EXPECT_EQ(S("ab")->compareCString("abc", NStringEncodingUTF8), -1);
    EXPECT_EQ(S("abc")->compareCString("ab", NStringEncodingUTF8), 1);
    // 0xC3 (the lead byte of é) is above every ASCII byte.
    EXPECT_EQ(S("\xC3\xA9")->compareCString("z", NStringEncodingUTF8), 1);
    // Text that ASCII cannot express, or null bytes, still give an order.
    EXPECT_EQ(S("\xC3\xA9")->compareCString("e", NStringEncodingASCII), 1);
    EXPECT_EQ(S("a")->compareCString(nullptr, NStringEncodingUTF8), 1);
}

// ---- searching ----

TEST(StringEscape, ControlCharactersAndReorderingMarksAreEscapedTheRestKept) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"plain caf\xc3\xa9 \\x41", "plain caf\xc3\xa9 \\x41"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[2J", "\\x1B[2J"},
        {"del\x7f", "del\\x7F"},
        {"c1\xc2\x85", "c1\\x85"},
        {"right\xe2\x80\xaeto left", "right\\u202Eto left"},
        {"isolate\xe2\x81\xa6x", "isolate\\u2066x"},
        {"line\xe2\x80\xa8sep", "line\\u2028sep"},
        {"", ""},
    };
    for (const auto& c : cases) {
        NRef<NString> text = NString::stringWithUTF8String(c.text);
        EXPECT_STREQ(text->stringByEscapingControlCharacters()->UTF8String(), c.shown) << c.text;
        EXPECT_EQ(text->hasControlCharacters(), std::string(c.text) != c.shown) << c.text;
    }
    // NUL inside the text.
    const char16_t units[] = {u'a', 0, u'b'};
    EXPECT_STREQ(NString::stringWithCharacters(units, 3)->stringByEscapingControlCharacters()->UTF8String(),
                 "a\\x00b");
}

TEST(StringSearch, ForwardsBackwardsAndInRanges) {
    EXPECT_TRUE(sameRange(S("banana")->rangeOfStringOptions(S("a").get(), kNStringBackwards), NRange{5, 1}));
    EXPECT_TRUE(sameRange(S("banana")->rangeOfStringOptions(S("a").get(), 0), NRange{1, 1}));
    EXPECT_TRUE(sameRange(S("banana")->rangeOfString(S("nan").get()), NRange{2, 3}));
    EXPECT_TRUE(
        sameRange(S("banana")->rangeOfStringOptionsRange(S("a").get(), 0, NRange{2, 3}), NRange{3, 1}));
    EXPECT_TRUE(sameRange(
        S("banana")->rangeOfStringOptionsRange(S("a").get(), kNStringBackwards, NRange{0, 5}), NRange{3, 1}));
    EXPECT_EQ(S("banana")->rangeOfString(S("x").get()).location, NNotFound);
    EXPECT_EQ(S("banana")->rangeOfString(S("x").get()).length, 0u);
    EXPECT_EQ(S("ab")->rangeOfString(S("abc").get()).location, NNotFound);
    EXPECT_EQ(S("ab")->rangeOfString(nullptr).location, NNotFound);
}

TEST(StringSearch, MatchesCodeUnitsExactlyOrCaseFolded) {
    // Keys and protocol words: no collation rule may make different texts match.
    EXPECT_EQ(S("/Admin")->rangeOfString(S("/admin").get()).location, NNotFound);
    EXPECT_EQ(S("/Admin")->rangeOfStringOptions(S("/admin").get(), kNStringCaseInsensitive).location, 0u);
    // A soft hyphen or a combining mark is not ignorable in a search.
    EXPECT_EQ(S("co\xC2\xADop")->rangeOfString(S("coop").get()).location, NNotFound);
    EXPECT_EQ(S("e\xCC\x81")->rangeOfString(S("\xC3\xA9").get()).location, NNotFound);
    // Case folding beyond ASCII, and a character outside the basic plane.
    EXPECT_EQ(S("STRASSE \xC3\x89T\xC3\x89")
                  ->rangeOfStringOptions(S("\xC3\xA9t\xC3\xA9").get(), kNStringCaseInsensitive)
                  .location,
              8u);
    EXPECT_EQ(S("x\xF0\x90\x90\x80y")
                  ->rangeOfStringOptions(S("\xF0\x90\x90\xA8").get(), kNStringCaseInsensitive)
                  .location,
              1u);  // DESERET capital and small long I
    EXPECT_EQ(S("x\xF0\x90\x90\x80y")->rangeOfString(S("\xF0\x90\x90\xA8").get()).location, NNotFound);
}

TEST(StringSearch, PrefixAndSuffix) {
    EXPECT_FALSE(S("abc")->hasPrefix(S("").get()));
    EXPECT_FALSE(S("abc")->hasPrefix(nullptr));
    EXPECT_FALSE(S("abc")->hasSuffix(S("").get()));
    EXPECT_TRUE(S("abc")->hasPrefix(S("ab").get()));
    EXPECT_TRUE(S("abc")->hasPrefix(S("abc").get()));
    EXPECT_FALSE(S("abc")->hasPrefix(S("abcd").get()));
    EXPECT_FALSE(S("abc")->hasPrefix(S("AB").get()));
    EXPECT_TRUE(S("abc")->hasSuffix(S("bc").get()));
    EXPECT_FALSE(S("abc")->hasSuffix(S("ab").get()));
    EXPECT_FALSE(S("HTTP/1.1")->hasPrefix(S("http").get()));
}

// ---- case mapping and trimming ----

TEST(StringCase, MapsInPlaceAndKeepsTheLength) {
    NRef<NMutableString> s =
        M("Stra\xC3\x9F"
          "e \xC3\xA9t\xC3\xA9");
    uint64_t length = s->length();
    s->makeUppercase();
    EXPECT_EQ(s->length(), length);  // ß has no one-unit upper case and stays
    EXPECT_EQ(utf8(s.get()),
              "STRA\xC3\x9F"
              "E \xC3\x89T\xC3\x89");
    EXPECT_EQ(utf8(s->lowercaseString().get()),
              "stra\xC3\x9F"
              "e \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(utf8(S("abc")->uppercaseString().get()), "ABC");
    // The cached byte string follows the edit.
    NRef<NMutableString> t = M("abc");
    EXPECT_STREQ(t->UTF8String(), "abc");
    t->makeUppercase();
    EXPECT_STREQ(t->UTF8String(), "ABC");
}

TEST(StringTrim, RemovesOnlySpaceTabAndLineEnds) {
    EXPECT_EQ(utf8(S("\t a b \r\n")->stringByTrimmingWhitespace().get()), "a b");
    EXPECT_EQ(utf8(S("  a  ")->stringByTrimmingWhitespace().get()), "a");
    EXPECT_EQ(utf8(S(" \t\r\n ")->stringByTrimmingWhitespace().get()), "");
    EXPECT_EQ(utf8(S("\va\f")->stringByTrimmingWhitespace().get()), "\va\f");
    NRef<NMutableString> s = M("  x ");
    s->trimWhitespace();
    EXPECT_EQ(utf8(s.get()), "x");
}

// ---- splitting and replacing ----

TEST(StringSplit, ComponentsSeparatedByString) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> expected;
    } cases[] = {
        {"a,b", ",", {"a", "b"}},           {",a", ",", {"", "a"}}, {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b"}},          {"", ",", {}},          {"abc", ",", {"abc"}},
        {"a::b::c", "::", {"a", "b", "c"}}, {"abc", "", {"abc"}},  // an empty separator does not loop
    };
    for (const Case& c : cases) {
        NRef<NMutableArray> parts = S(c.text)->componentsSeparatedByString(S(c.separator).get());
        EXPECT_EQ(pieces(parts.get()), c.expected) << c.text << " / " << c.separator;
    }
}

TEST(StringReplace, ReplacesWithoutSearchingInsertedText) {
    NRef<NMutableString> s = M("aaaa");
    EXPECT_EQ(s->replaceOccurrencesOfStringOptions(S("aa").get(), S("a").get(), 0), 2u);
    EXPECT_EQ(utf8(s.get()), "aa");

    NRef<NMutableString> grow = M("a.b.c");
    EXPECT_EQ(grow->replaceOccurrencesOfString(S(".").get(), S("..").get()), 2u);
    EXPECT_EQ(utf8(grow.get()), "a..b..c");

    NRef<NMutableString> ranged = M("x-x-x-x");
    EXPECT_EQ(ranged->replaceOccurrencesOfStringOptionsRange(S("x").get(), S("yy").get(), 0, NRange{2, 3}),
              2u);
    EXPECT_EQ(utf8(ranged.get()), "x-yy-yy-x");

    NRef<NMutableString> folded = M("Key=KEY=key");
    EXPECT_EQ(
        folded->replaceOccurrencesOfStringOptions(S("key").get(), S("k").get(), kNStringCaseInsensitive), 3u);
    EXPECT_EQ(utf8(folded.get()), "k=k=k");

    NRef<NMutableString> backwards = M("abab");
    EXPECT_EQ(backwards->replaceOccurrencesOfStringOptions(S("ab").get(), S("c").get(), kNStringBackwards),
              2u);
    EXPECT_EQ(utf8(backwards.get()), "cc");

    NRef<NMutableString> empty = M("abc");
    EXPECT_EQ(empty->replaceOccurrencesOfString(S("").get(), S("x").get()), 0u);  // no unbounded loop
    EXPECT_EQ(utf8(empty.get()), "abc");

    // The target may be the string itself.
    NRef<NMutableString> self = M("ab");
    EXPECT_EQ(self->replaceOccurrencesOfString(self.get(), S("x").get()), 1u);
    EXPECT_EQ(utf8(self.get()), "x");
}

TEST(StringReplace, CopyingForms) {
    NRef<NString> original = S("one two one");
    EXPECT_EQ(utf8(original->stringByReplacingOccurrencesOfString(S("one").get(), S("1").get()).get()),
              "1 two 1");
    EXPECT_EQ(utf8(original->stringByReplacingOccurrences(S("two").get(), S("2").get()).get()), "one 2 one");
    EXPECT_EQ(utf8(original->stringByReplacingCharactersInRange(NRange{4, 3}, S("2").get()).get()),
              "one 2 one");
    EXPECT_EQ(utf8(original.get()), "one two one");
    EXPECT_TRUE(original->stringByReplacingOccurrencesOfString(S("x").get(), S("y").get())->isMutable());
}

// ---- percent escapes ----

TEST(PercentEscapes, AddingKeepsTheSafeSetAndEscapesTheRest) {
    EXPECT_EQ(utf8(S("a b&\xC3\xA9")->stringByAddingPercentEscapes(NStringEncodingUTF8).get()),
              "a+b%26%C3%A9");
    EXPECT_EQ(utf8(S("AZaz09!'()*,-._|~")->stringByAddingPercentEscapes(NStringEncodingUTF8).get()),
              "AZaz09!'()*,-._|~");
    EXPECT_EQ(utf8(S("/?#%+=:@")->stringByAddingPercentEscapes(NStringEncodingUTF8).get()),
              "%2F%3F%23%25%2B%3D%3A%40");
    EXPECT_EQ(utf8(S("\xF0\x9F\x98\x80")->stringByAddingPercentEscapes(NStringEncodingUTF8).get()),
              "%F0%9F%98%80");
    EXPECT_EQ(utf8(S("\xC3\xA9")->stringByAddingPercentEscapes(NStringEncodingASCII).get()), "%E9");
    for (char16_t unit = 0; unit < 0x80; ++unit) {
        bool expected = (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
                        (unit >= u'0' && unit <= u'9') ||
                        std::u16string(u"!'()*,-._|~").find(unit) != std::u16string::npos;
        EXPECT_EQ(nisURLSafeUnit(unit), expected) << static_cast<int>(unit);
    }
}

TEST(PercentEscapes, AddingFailures) {
    NRef<NMutableString> s = M("a b");
    EXPECT_EQ(naddPercentEscapes(s.get(), NStringEncodingUTF16), -1);
    EXPECT_EQ(utf8(s.get()), "a b");
    // A string created immutable is not edited, and says so.
    NRef<NString> immutable = S("a b");
    NMutableString* fixed = ncast<NMutableString>(immutable.get());
    EXPECT_EQ(naddPercentEscapes(fixed, NStringEncodingUTF8), -1);
    EXPECT_EQ(nremovePercentEscapes(fixed, NStringEncodingUTF8), -1);
    // A lone surrogate: the escapes made so far stay, the copying form still answers.
    const char16_t units[] = {u' ', 0xD800, u'x'};
    NRef<NMutableString> broken = NString::stringWithCharacters(units, 3)->mutableCopyString();
    EXPECT_EQ(naddPercentEscapes(broken.get(), NStringEncodingUTF8), -1);
    EXPECT_EQ(unitsOf(broken.get()), (std::u16string{u'+', 0xD800, u'x'}));
    EXPECT_NE(NString::stringWithCharacters(units, 3)->stringByAddingPercentEscapes(NStringEncodingUTF8),
              nullptr);
    // Units above 0xFF have no two-digit ASCII escape.
    NRef<NMutableString> wide = M("a\xE2\x82\xAC");
    EXPECT_EQ(naddPercentEscapes(wide.get(), NStringEncodingASCII), -1);
}

TEST(PercentEscapes, Removing) {
    EXPECT_EQ(utf8(S("a+b%26%C3%A9")->stringByRemovingPercentEscapes(NStringEncodingUTF8).get()),
              "a b&\xC3\xA9");
    EXPECT_EQ(utf8(S("%F0%9F%98%80")->stringByRemovingPercentEscapes(NStringEncodingUTF8).get()),
              "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8(S("%e9")->stringByRemovingPercentEscapes(NStringEncodingASCII).get()), "\xC3\xA9");
    EXPECT_EQ(unitsOf(S("%E9")->stringByRemovingPercentEscapes(NStringEncodingASCII).get()),
              std::u16string(1, 0xE9));
    EXPECT_EQ(utf8(S("plain")->stringByRemovingPercentEscapes(NStringEncodingUTF16).get()), "plain");
    const char* bad[] = {"%4", "%", "%zz", "%C3", "%C3%", "%C3x41", "%C3%41", "%FF", "%C0%80"};
    for (const char* text : bad)
        EXPECT_EQ(S(text)->stringByRemovingPercentEscapes(NStringEncodingUTF8), nullptr) << text;
    EXPECT_EQ(S("%41")->stringByRemovingPercentEscapes(NStringEncodingUTF16), nullptr);
    // The in-place form leaves a text it cannot decode as it was.
    NRef<NMutableString> s = M("a+%4");
    EXPECT_EQ(nremovePercentEscapes(s.get(), NStringEncodingUTF8), -1);
    EXPECT_EQ(utf8(s.get()), "a+%4");
    // Paths keep their "+".
    NRef<NMutableString> path = M("/a+b%2Bc%20d");
    EXPECT_EQ(nremovePercentEscapesKeepingPlus(path.get(), NStringEncodingUTF8), 0);
    EXPECT_EQ(utf8(path.get()), "/a+b+c d");
}

TEST(PercentEscapes, RoundTripOfEveryByteValue) {
    std::string all;
    for (int c = 1; c < 0x80; ++c) all.push_back(static_cast<char>(c));
    all += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    NRef<NString> original = S(all.c_str());
    NRef<NString> escaped = original->stringByAddingPercentEscapes(NStringEncodingUTF8);
    NRef<NString> back = escaped->stringByRemovingPercentEscapes(NStringEncodingUTF8);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqual(original.get()));
}

// ---- numbers ----

TEST(StringNumbers, IntegerAnswers) {
    struct Case {
        const char* text;
        int32_t base;
        int32_t status;
        int64_t value;
    } cases[] = {
        {" 42 ", 10, 0, 42},
        {"-17", 10, 0, -17},
        {"+17", 10, 0, 17},
        {"4 2", 10, -1, 0},
        {"+", 10, -1, 0},
        {"-", 10, -1, 0},
        {"12a", 10, -1, 0},
        {"", 10, -1, 0},
        {"   ", 10, -1, 0},
        {"- 1", 10, -1, 0},
        {"1-", 10, -1, 0},
        {"ff", 16, 0, 255},
        {"-FF", 16, 0, -255},
        {"9", 8, -1, 0},  // only digits below the base
        {"777", 8, 0, 511},
        {"102", 2, -1, 0},
        {"zz", 36, 0, 1295},
        {"10", 1, -1, 0},
        {"10", 37, -1, 0},
        {"-100000000000000000", 10, 0, -100000000000000000},
        {"-1000000000000000000", 10, 0, -1000000000000000000},
        {"9223372036854775807", 10, 0, INT64_MAX},
        {"-9223372036854775808", 10, 0, INT64_MIN},
        {"9223372036854775808", 10, -4, 0},
        {"-9223372036854775809", 10, -4, 0},
        {"99999999999999999999999", 10, -4, 0},
        {"99999999999999999999999x", 10, -1, 0},  // not a number at all
        {"7fffffffffffffff", 16, 0, INT64_MAX},
        {"-8000000000000000", 16, 0, INT64_MIN},
    };
    for (const Case& c : cases) {
        int64_t value = 12345;
        EXPECT_EQ(S(c.text)->getLongLongValue(c.base, &value), c.status) << c.text << " base " << c.base;
        EXPECT_EQ(value, c.status == 0 ? c.value : 12345) << c.text;  // written only on success
    }
    EXPECT_EQ(S("5")->getLongLongValue(10, nullptr), 0);  // a null place is allowed
}

TEST(StringNumbers, UnsignedAndIntForms) {
    uint64_t u = 0;
    EXPECT_EQ(S("-1")->getUnsignedLongLongValue(10, &u), -1);
    EXPECT_EQ(S("18446744073709551615")->getUnsignedLongLongValue(10, &u), 0);
    EXPECT_EQ(u, UINT64_MAX);
    EXPECT_EQ(S("18446744073709551616")->getUnsignedLongLongValue(10, &u), NResultOverflow);
    EXPECT_EQ(S("+ffffffffffffffff")->getUnsignedLongLongValue(16, &u), 0);
    EXPECT_EQ(u, UINT64_MAX);

    int32_t i = 7;
    EXPECT_EQ(S("3000000000")->getIntValue(10, &i), NResultOverflow);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(S("-2147483648")->getIntValue(10, &i), 0);
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_EQ(S("2147483648")->getIntValue(10, &i), NResultOverflow);
    int64_t wide = 0;
    EXPECT_EQ(S("0x10")->getIntegerValue(16, &wide), -1);

    EXPECT_EQ(S(" 42 ")->intValue(), 42);
    EXPECT_EQ(S("-17")->intValue(), -17);
    EXPECT_EQ(S("12a")->intValue(), 0);
    EXPECT_EQ(S("3000000000")->intValue(), 0);
    EXPECT_EQ(S("3000000000")->longLongValue(), 3000000000);
    EXPECT_EQ(S("-3000000000")->integerValue(), -3000000000);
    EXPECT_EQ(S("18446744073709551615")->unsignedLongLongValue(), UINT64_MAX);
    EXPECT_EQ(S("-5")->unsignedLongLongValue(), 0u);
}

TEST(StringNumbers, DoubleAnswers) {
    struct Case {
        const char* text;
        int32_t status;
        double value;
    } cases[] = {
        {"1.5e3", 0, 1500},
        {"  -0.25xyz", 0, -0.25},
        {".", -1, 0},
        {"1e600", -1, 0},
        {"1e400", -1, 0},  // would be infinite
        {"", -1, 0},
        {"abc", -1, 0},
        {"-", -1, 0},
        {"e5", -1, 0},
        {"1e", 0, 1},
        {".5", 0, 0.5},
        {"5.", 0, 5},
        {"+2.5E-2", 0, 0.025},
        {"0", 0, 0},
        {"0e400", 0, 0},
        {"123456789012345678901234", 0, 1.2345678901234568e23},
        {"0.000000000000000000000001234", 0, 1.234e-24},  // leading zeros are not significant
        {"1.2.3", 0, 1.2},
        {"\t\n42", 0, 42},
    };
    for (const Case& c : cases) {
        double value = 99;
        EXPECT_EQ(S(c.text)->getDoubleValue(&value), c.status) << c.text;
        if (c.status == 0)
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, 99) << c.text;
    }
    EXPECT_EQ(S("1.5e3")->doubleValue(), 1500);
    EXPECT_EQ(S("x")->doubleValue(), 0.0);
    const char16_t lone[] = {u'1', 0xD800};
    EXPECT_EQ(NString::stringWithCharacters(lone, 2)->getDoubleValue(nullptr), -1);
    double direct = 0;
    EXPECT_EQ(nparseDouble("  3.25 apples", &direct), 1);
    EXPECT_EQ(direct, 3.25);
    EXPECT_EQ(nparseDouble("apples", &direct), 0);
}

}  // namespace
