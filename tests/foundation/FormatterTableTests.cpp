// Every way text is formatted into a string must give the same bytes: the creators write into a
// buffer of their own and size the string at the end, the appends write into an existing string, the
// text outputs write one call at a time. These tables sit where those paths part: integer limits, widths
// and flags, text that is not ASCII or not UTF-8, objects, and results around the size of the
// creators' buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/text/MTextOutput.h"
#include "foundation/text/NFormat.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"
#include "support/TestText.h"

namespace {

// Formats through every creator and append, byte and NString formats alike, checks that they agree
// and answers the text.
std::string formatEveryWay(const char* format, ...) {
    NRef<NString> wideFormat = NString::stringWithUTF8String(format);
    std::string results[6];
    va_list arguments;
    va_start(arguments, format);
    for (int way = 0; way < 6; ++way) {
        va_list copy;
        va_copy(copy, arguments);
        switch (way) {
            case 0:
                results[way] = utf8(NString::stringWithCFormatV(format, copy).get());
                break;
            case 1:
                results[way] = utf8(NString::stringWithFormatV(wideFormat.get(), copy).get());
                break;
            case 2:
                results[way] = utf8(NMutableString::stringWithFormatArguments(wideFormat.get(), copy).get());
                break;
            case 3: {
                NRef<NMutableString> s = NMutableString::stringWithCString("<", NStringEncodingUTF8);
                (void)s->appendCFormatV(format, copy);  // the count is checked elsewhere
                results[way] = utf8(s.get()).substr(1);
                break;
            }
            case 4: {
                NRef<NMutableString> s = NMutableString::stringWithCString("<", NStringEncodingUTF8);
                (void)s->appendFormatV(wideFormat.get(), copy);  // the count is checked elsewhere
                results[way] = utf8(s.get()).substr(1);
                break;
            }
            default: {
                NRef<NMutableString> s = NMutableString::string();
                NRef<NTextToString> output = nnew<NTextToString>();
                output->setString(s.get());
                nformatToTextOutput(output.get(), format, std::strlen(format), copy);
                results[way] = utf8(s.get());
                break;
            }
        }
        va_end(copy);
    }
    va_end(arguments);
    for (int way = 1; way < 6; ++way) {
        bool wide = way == 1 || way == 2 || way == 4;
        if (wide && !wideFormat) continue;  // a format that is not UTF-8 makes no NString
        EXPECT_EQ(results[way], results[0]) << "way " << way << " of " << format;
    }
    return results[0];
}

#define EVERY(...) formatEveryWay(__VA_ARGS__)

TEST(FormatterTable, IntegersAtTheirLimits) {
    EXPECT_EQ(EVERY("%d|%d|%d", INT_MIN, INT_MAX, 0), "-2147483648|2147483647|0");
    EXPECT_EQ(EVERY("%u|%u", UINT_MAX, 0u), "4294967295|0");
    EXPECT_EQ(EVERY("%lld|%lld", LLONG_MIN, LLONG_MAX), "-9223372036854775808|9223372036854775807");
    EXPECT_EQ(EVERY("%llu|%llx|%llo", ULLONG_MAX, ULLONG_MAX, ULLONG_MAX),
              "18446744073709551615|ffffffffffffffff|1777777777777777777777");
    EXPECT_EQ(EVERY("%llb", ULLONG_MAX), std::string(64, '1'));
    EXPECT_EQ(EVERY("%b|%o|%x|%X", 0, 0, 0, 0), "0|0|0|0");
    // Every count of decimal digits, and the steps between them.
    EXPECT_EQ(EVERY("%d %d %d %d %d %d", 9, 10, 99, 100, 999, 1000), "9 10 99 100 999 1000");
    EXPECT_EQ(EVERY("%llu %llu", 9999999999999999999ULL, 10000000000000000000ULL),
              "9999999999999999999 10000000000000000000");
    EXPECT_EQ(EVERY("%d %d %d", -1, -10, -100), "-1 -10 -100");
    EXPECT_EQ(EVERY("%ld|%lu", LONG_MIN, ULONG_MAX), "0|4294967295");
    EXPECT_EQ(EVERY("%lld %d", 1234567890123456789LL, 1234567890), "1234567890123456789 1234567890");
}

TEST(FormatterTable, WidthsPrecisionsAndFlags) {
    EXPECT_EQ(EVERY("[%8d][%-8d][%08d][%+8d][% 8d]", -5, -5, -5, 5, 5),
              "[      -5][      -5][-0000005][      +5][       5]");
    EXPECT_EQ(EVERY("[%+08d][% 08d][%+ d][% +d]", 5, 5, 5, 5), "[+0000005][ 0000005][+5][+5]");
    EXPECT_EQ(EVERY("[%08x][%-08X][%8o][%08b]", 0xABu, 0xABu, 8u, 3u),
              "[000000ab][      AB][      10][00000011]");
    EXPECT_EQ(EVERY("[%020p]", reinterpret_cast<void*>(0x1234)), "[00000000000000001234]");
    EXPECT_EQ(EVERY("[%2d][%1u][%0d]", 12345, 77u, 3), "[12345][77][3]");
    EXPECT_EQ(EVERY("[%.3d][%5.1d]", 7, 7), "[7][    7]");  // a precision does not pad integers
    EXPECT_EQ(EVERY("[%.0f][%.1f][%.3f][%.9f]", 0.5, 0.05, 0.0005, 1e-9), "[1][0.1][0.001][0.000000001]");
    EXPECT_EQ(EVERY("[%.19f]", 0.5), "[0.5000000000000000000]");
    EXPECT_EQ(EVERY("[%12.4f][%-12.4f][%012.4f][%+.2f][% .2f]", -3.25, 3.25, -3.25, 3.25, 3.25),
              "[     -3.2500][      3.2500][-000003.2500][+3.25][ 3.25]");
    EXPECT_EQ(EVERY("[%f][%.2f]", 18446744073709551615.0, 1.8e19),
              "[18446744073709551616.000000][18000000000000000000.00]");
    EXPECT_EQ(EVERY("[%6f][%06f][%+f]", std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()),
              "[   inf][  -inf][+nan]");
    EXPECT_EQ(EVERY("[%12s][%-12s][%012s]", "left", "right", "zero"),
              "[        left][right       ][        zero]");
    EXPECT_EQ(EVERY("[%3S][%-3S]", u"\x00E9", u"\x20AC"), "[  \xC3\xA9][\xE2\x82\xAC  ]");
}

TEST(FormatterTable, TextThatIsNotASCIIOrNotUTF8) {
    DebugCapture quiet;
    EXPECT_EQ(EVERY("%s|%s", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"), "\xC3\xA9t\xC3\xA9|\xF0\x9F\x98\x80");
    EXPECT_EQ(EVERY("[%4s][%-4s]", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"),
              "[   \xE2\x82\xAC][\xF0\x9F\x98\x80  ]");
    EXPECT_EQ(EVERY("a%sb", "\xFF"), "ab");                  // not UTF-8: the argument prints nothing
    EXPECT_EQ(EVERY("a%5sb", "x\xC3"), "ab");                // cut sequence: nothing, not even padding
    EXPECT_EQ(EVERY("a%sb", "\xED\xA0\x80"), "ab");          // an encoded surrogate
    EXPECT_EQ(EVERY("a%sb%s", "ok\x80", "fine"), "abfine");  // one bad argument does not stop the rest
    // A literal run that does not decode is dropped whole; the runs around it are kept.
    EXPECT_EQ(EVERY("ab%dc\xC0\x80"
                    "d%de",
                    1, 2),
              "ab12e");
    EXPECT_EQ(EVERY("caf\xC3\xA9 %d \xE2\x82\xAC%%", 3), "caf\xC3\xA9 3 \xE2\x82\xAC%");
    EXPECT_EQ(EVERY("%c%c%C", 0xFF, 0x7F, 0x00E9), "\xC3\xBF\x7F\xC3\xA9");
}

TEST(FormatterTable, ObjectsPercentsAndUnknownConversions) {
    NRef<NObject> object = nnew<NObject>();
    EXPECT_EQ(EVERY("%N|%N|%O", NSTR("text"), static_cast<NObject*>(nullptr), object.get()),
              "text|(null)|NObject");
    EXPECT_EQ(EVERY("%%|%5%|%-%|%%%%"), "%|%|%|%%");
    EXPECT_EQ(EVERY("%y%d%w", 4), "4");
    EXPECT_EQ(EVERY("a%#b%!c%zd", 1), "abcd");
    EXPECT_EQ(EVERY("tail%"), "tail");
    EXPECT_EQ(EVERY("tail%08.3l"), "tail");
    EXPECT_EQ(EVERY(""), "");
    EXPECT_EQ(EVERY("no conversions at all"), "no conversions at all");
    std::string longDescription(700, 'd');
    NRef<NString> description = NString::stringWithUTF8String(longDescription.c_str());
    EXPECT_EQ(EVERY("<%N>", description.get()), "<" + longDescription + ">");
}

// The creators keep short results in a buffer of their own: results of every length around its size
// and pieces that straddle its end must come out whole and in order.
TEST(FormatterTable, ResultsAroundTheCreatorsBuffer) {
    for (size_t prefix = 490; prefix <= 530; ++prefix) {
        std::string literal(prefix, 'L');
        std::string format = literal + "%s|%d|%20d|%S|%.2f";
        std::string text(static_cast<size_t>(prefix % 7) * 3, 't');
        std::string expected = literal + text + "|-42|" + std::string(19, ' ') + "7|w|1.50";
        EXPECT_EQ(EVERY(format.c_str(), text.c_str(), -42, 7, u"w", 1.5), expected) << prefix;
    }
    for (size_t length = 500; length <= 1100; length += 37) {
        std::string text(length, 's');
        EXPECT_EQ(EVERY("[%s]", text.c_str()), "[" + text + "]") << length;
        EXPECT_EQ(EVERY("[%s]%600d", text.c_str(), 1), "[" + text + "]" + std::string(599, ' ') + "1")
            << length;
        std::string wide = EVERY("%1000s|", text.c_str());
        EXPECT_EQ(wide, std::string(1000 > length ? 1000 - length : 0, ' ') + text + "|") << length;
    }
    std::string nonASCII;
    for (int i = 0; i < 300; ++i) nonASCII += "\xC3\xA9";
    EXPECT_EQ(EVERY("%s%s", nonASCII.c_str(), nonASCII.c_str()), nonASCII + nonASCII);
    std::string longLiteral(600, 'x');
    longLiteral += "\xE2\x82\xAC";
    EXPECT_EQ(EVERY((longLiteral + "%d").c_str(), 9), longLiteral + "9");
}

// An object's description may read the string being appended to; it sees all that came before.
TEST(FormatterTable, DescriptionOfTheStringBeingAppendedTo) {
    NRef<NMutableString> s = NMutableString::stringWithCString("ab", NStringEncodingUTF8);
    EXPECT_EQ(s->appendCFormat("cd%N|%d", s.get(), 5), 2);
    EXPECT_EQ(utf8(s.get()), "abcdabcd|5");
    NRef<NMutableString> w = NMutableString::stringWithCString("ab", NStringEncodingUTF8);
    EXPECT_EQ(w->appendFormat(NSTR("%@cd%O"), nullptr, w.get()), 2);
    EXPECT_EQ(utf8(w.get()), "abcdabcd");
}

TEST(FormatterTable, ImmutableAndMutableCreations) {
    NRef<NString> fixed = NString::stringWithCFormat("%d-%s", 1, "x");
    EXPECT_EQ(utf8(fixed.get()), "1-x");
    NMutableString* asMutable = ncast<NMutableString>(fixed.get());
    ASSERT_TRUE(asMutable);
    asMutable->appendUTF8String("y");  // created immutable: ignored
    EXPECT_EQ(utf8(fixed.get()), "1-x");
    NRef<NMutableString> editable = NMutableString::stringWithFormat(NSTR("%d-%s"), 2, "z");
    editable->appendUTF8String("!");
    EXPECT_EQ(utf8(editable.get()), "2-z!");
    std::string longText(2000, 'q');
    NRef<NString> longFixed = NString::stringWithCFormat("%s", longText.c_str());
    NMutableString* longMutable = ncast<NMutableString>(longFixed.get());
    ASSERT_TRUE(longMutable);
    longMutable->appendUTF8String("y");
    EXPECT_EQ(utf8(longFixed.get()), longText);
    EXPECT_EQ(utf8(NString::stringWithCFormat(nullptr).get()), "");
    // A new string keeps the capacity it would have had after appending the text to an empty one.
    EXPECT_EQ(NString::stringWithCFormat("%d", 1)->capacity(), 16u);
    EXPECT_EQ(NString::stringWithCFormat("%s", "fifteen units..")->capacity(), 16u);
    EXPECT_EQ(NString::stringWithCFormat("%s", "sixteen units...")->capacity(), 32u);
    EXPECT_EQ(NString::stringWithCFormat("%s", longText.c_str())->capacity(), 2048u);
    EXPECT_EQ(NString::stringWithCFormat("%s%s", longText.c_str(), longText.c_str())->capacity(), 4096u);
}

}  // namespace

#undef EVERY
