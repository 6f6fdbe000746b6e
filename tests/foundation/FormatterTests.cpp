#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/text/MTextOutput.h"
#include "foundation/text/NFormat.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"

namespace {

// Formats through all four engine variants (byte or NString format; string or text-output sink),
// checks that they agree and answers the text and the count.
std::string formatAll(int* countOut, const char* format, ...) {
    NRef<NString> wideFormat = NString::stringWithUTF8String(format);
    std::string results[4];
    int counts[4];
    va_list arguments;
    va_start(arguments, format);
    for (int variant = 0; variant < 4; ++variant) {
        NRef<NMutableString> sink = NMutableString::string();
        NRef<NTextToString> output = nnew<NTextToString>();
        output->setString(sink.get());
        va_list copy;
        va_copy(copy, arguments);
        switch (variant) {
            case 0:
                counts[variant] = nformatToString(sink.get(), format, std::strlen(format), copy);
                break;
            case 1:
                counts[variant] =
                    nformatWideToString(sink.get(), wideFormat->characters(), wideFormat->length(), copy);
                break;
            case 2:
                counts[variant] = nformatToTextOutput(output.get(), format, std::strlen(format), copy);
                break;
            default:
                counts[variant] = nformatWideToTextOutput(output.get(), wideFormat->characters(),
                                                          wideFormat->length(), copy);
                break;
        }
        va_end(copy);
        results[variant] = utf8(sink.get());
    }
    va_end(arguments);
    for (int variant = 1; variant < 4; ++variant) {
        EXPECT_EQ(results[variant], results[0]) << "variant " << variant << " of " << format;
        EXPECT_EQ(counts[variant], counts[0]) << "variant " << variant << " of " << format;
    }
    if (countOut) *countOut = counts[0];
    return results[0];
}

#define FMT(...) formatAll(nullptr, __VA_ARGS__)

int formatBytes(NMutableString* sink, const char* format, uint64_t length, ...) {
    va_list arguments;
    va_start(arguments, length);
    int count = nformatToString(sink, format, length, arguments);
    va_end(arguments);
    return count;
}

int formatUnits(NMutableString* sink, const char16_t* format, uint64_t length, ...) {
    va_list arguments;
    va_start(arguments, length);
    int count = nformatWideToString(sink, format, length, arguments);
    va_end(arguments);
    return count;
}

TEST(Formatter, IntegerFlagsAndWidths) {
    EXPECT_EQ(FMT("%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42, 42), "42|   42|   42|00042|+42| 42");
    EXPECT_EQ(FMT("%5d", -42), "  -42");
    EXPECT_EQ(FMT("%05d", -42), "-0042");
    EXPECT_EQ(FMT("%+5d", 42), "  +42");
    EXPECT_EQ(FMT("%+05d", 42), "+0042");
    EXPECT_EQ(FMT("%03d", -42), "-42");
    EXPECT_EQ(FMT("%-05d|", 7), "    7|");  // '-' only suppresses zero padding
    EXPECT_EQ(FMT("%1d", 12345), "12345");
    EXPECT_EQ(FMT("%i", -7), "-7");
    EXPECT_EQ(FMT("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(FMT("%u", -1), "4294967295");
    EXPECT_EQ(FMT("%llu", -1LL), "18446744073709551615");
    EXPECT_EQ(FMT("%lld", LLONG_MIN), "-9223372036854775808");
    EXPECT_EQ(FMT("%+u", 5u), "+5");
}

TEST(Formatter, BasesAndPointers) {
    EXPECT_EQ(FMT("%x %X %o %b %p", 255, 255, 8, 5, reinterpret_cast<void*>(0x1A2B)), "ff FF 10 101 1a2b");
    EXPECT_EQ(FMT("%08b", 5), "00000101");
    EXPECT_EQ(FMT("%#x", 1), "x");  // '#' is no flag here: an unknown conversion
    EXPECT_EQ(FMT("%llX", 0xDEADBEEFCAFEBABEULL), "DEADBEEFCAFEBABE");
    EXPECT_EQ(FMT("%p", static_cast<void*>(nullptr)), "0");
    EXPECT_EQ(FMT("%8p|", reinterpret_cast<void*>(0xABC)), "     abc|");
    EXPECT_EQ(FMT("%p", reinterpret_cast<void*>(0xFFFFFFFFFFFFFFFFULL)), "ffffffffffffffff");
}

TEST(Formatter, LengthModifiersReadWhatWasPassedButPrint32Bits) {
    // A long is read whole (no undefined behaviour), but only its low 32 bits are printed.
    EXPECT_EQ(FMT("%ld|%d", 0x100000005L, 9), "5|9");
    EXPECT_EQ(FMT("%ld", -1L), "-1");
    EXPECT_EQ(FMT("%lu|%lx", 0xFFFFFFFF00000001UL, 0x1234567890UL), "1|34567890");
    EXPECT_EQ(FMT("%ld", 0x80000000L), "-2147483648");
    // h and hh do not narrow.
    EXPECT_EQ(FMT("%hd %hhd %hu", 70000, 300, 70000), "70000 300 70000");
}

TEST(Formatter, FixedPoint) {
    EXPECT_EQ(FMT("%f", 3.14159), "3.141590");
    EXPECT_EQ(FMT("%.2f", 0.125), "0.13");
    EXPECT_EQ(FMT("%.2f", 0.29), "0.29");
    EXPECT_EQ(FMT("%.0f", 2.5), "3");
    EXPECT_EQ(FMT("%.0f", 0.5), "1");
    EXPECT_EQ(FMT("%.2f", 9.9999999), "10.00");
    EXPECT_EQ(FMT("%8.3f", -1.5), "  -1.500");
    EXPECT_EQ(FMT("%06.1f", 2.5), " 002.5");
    EXPECT_EQ(FMT("%06.1f", -2.5), "-002.5");
    EXPECT_EQ(FMT("%+.1f|% .1f", 2.0, 2.0), "+2.0| 2.0");
    EXPECT_EQ(FMT("%-8.1f|", 2.0), "     2.0|");  // '-' has no effect on f
    EXPECT_EQ(FMT("%f", -0.0), "0.000000");
    EXPECT_EQ(FMT("%.f", 7.7), "8");
    EXPECT_EQ(FMT("%.3f", 1e9), "1000000000.000");
    EXPECT_EQ(FMT("%f", 1e20), "100000000000000000000.000000");
    EXPECT_EQ(FMT("%.1f", std::ldexp(1.0, 70)), "1180591620717411303424.0");
    EXPECT_EQ(FMT("%.20f", 0.1), "0.10000000000000000555");
    EXPECT_EQ(FMT("%.25f", 1.0), "1.0000000000000000000000000");
    EXPECT_EQ(FMT("%5f|%f", std::nan(""), -std::numeric_limits<double>::infinity()), "  nan|-inf");
    EXPECT_EQ(FMT("%300f", 1.0).size(), 256u);  // the field is at most 256 wide
    std::string huge = FMT("%.2f", 1e300);
    EXPECT_EQ(huge.size(), 301u + 3u);
    EXPECT_EQ(huge.substr(0, 17), "10000000000000000");
    EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
}

TEST(Formatter, StringsAndCharacters) {
    EXPECT_EQ(FMT("[%s]", static_cast<const char*>(nullptr)), "[]");
    EXPECT_EQ(FMT("%5s|%-5s", "ab", "ab"), "   ab|ab   ");
    EXPECT_EQ(FMT("%3s", "\xC3\xA9"), "  \xC3\xA9");  // width counts units
    EXPECT_EQ(FMT("%S|%ls|%-4S|", u"w\x00E9", u"ls", u"x"), "w\xC3\xA9|ls|x   |");
    EXPECT_EQ(FMT("%S", static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(FMT("%c%c", 0x41, 0xE9), "A\xC3\xA9");  // the byte is not sign-extended
    EXPECT_EQ(FMT("%c", 0x1E9), "\xC3\xA9");          // only the low byte counts
    EXPECT_EQ(FMT("%5c|%C", 'x', 0x20AC), "x|\xE2\x82\xAC");
    {
        DebugCapture quiet;
        EXPECT_EQ(FMT("<%4s>", "\xC0\x80"), "<>");  // undecodable text prints nothing
    }
    std::string longText(5000, 'x');
    longText += "\xE2\x82\xAC";
    EXPECT_EQ(FMT("%s", longText.c_str()), longText);
}

TEST(Formatter, ObjectsAndSpecials) {
    NRef<NObject> object = nnew<NObject>();
    EXPECT_EQ(FMT("%N", NSTR("x")), "x");
    EXPECT_EQ(FMT("%N", static_cast<NObject*>(nullptr)), "(null)");
    EXPECT_EQ(FMT("%O and %n", object.get(), NSTR("s")), "NObject and s");
    EXPECT_EQ(FMT("%10N|", NSTR("x")), "x|");  // width is ignored
    EXPECT_EQ(FMT("a%@b", object.get()), "ab");
    EXPECT_EQ(FMT("100%%"), "100%");
    EXPECT_EQ(FMT("%zu"), "u");
    EXPECT_EQ(FMT("%*d"), "d");
    EXPECT_EQ(FMT("%q|%k"), "|");
    EXPECT_EQ(FMT("\xC3\xA9t\xC3\xA9 %d \xE2\x82\xAC", 1), "\xC3\xA9t\xC3\xA9 1 \xE2\x82\xAC");
}

TEST(Formatter, ConversionCount) {
    int count = -1;
    formatAll(&count, "%d %q %s", 1, "x");
    EXPECT_EQ(count, 2);
    formatAll(&count, "%% %@ %N %c", nullptr, nullptr, 'c');
    EXPECT_EQ(count, 4);
    formatAll(&count, "plain");
    EXPECT_EQ(count, 0);
}

TEST(Formatter, FormatEndsAtItsLengthOrItsZero) {
    NRef<NMutableString> s = NMutableString::string();
    // The given length cuts the format ...
    EXPECT_EQ(formatBytes(s.get(), "abcdef", 3), 0);
    EXPECT_EQ(utf8(s.get()), "abc");
    // ... and a zero before the given length ends it.
    s->removeAllCharacters();
    EXPECT_EQ(formatBytes(s.get(), "ab\0%d", 5, 1), 0);
    EXPECT_EQ(utf8(s.get()), "ab");
    s->removeAllCharacters();
    EXPECT_EQ(formatUnits(s.get(), u"xy\0z", 4), 0);
    EXPECT_EQ(utf8(s.get()), "xy");
}

TEST(Formatter, SpecificationCutOffAtTheEnd) {
    EXPECT_EQ(FMT("abc%"), "abc");
    EXPECT_EQ(FMT("abc%-5"), "abc");
    EXPECT_EQ(FMT("abc%05.2l"), "abc");
    NRef<NMutableString> s = NMutableString::string();
    formatBytes(s.get(), "12%d", 3, 5);  // the length ends right after '%'
    EXPECT_EQ(utf8(s.get()), "12");
}

TEST(Formatter, WideFieldsAreWrittenWhole) {
    std::string padded = FMT("%500d", 1);
    EXPECT_EQ(padded.size(), 500u);
    EXPECT_EQ(padded.find_first_not_of(' '), 499u);
    std::string zeros = FMT("%+0400d", -3);
    EXPECT_EQ(zeros.size(), 400u);
    EXPECT_EQ(zeros.substr(0, 3), "-00");
    EXPECT_EQ(zeros.back(), '3');
    std::string text = FMT("%-450s|", "t");
    EXPECT_EQ(text.size(), 451u);
}

}  // namespace

#undef FMT
