#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/text/NUTF8.h"
#include "support/DebugCapture.h"

namespace {

std::u16string decode(const std::string& bytes, bool* ok) {
    std::vector<char16_t> out(bytes.size() + 1);
    uint64_t written = 99;
    *ok = nutf8ToUTF16(bytes.data(), bytes.size(), out.data(), &written);
    return std::u16string(out.data(), written);
}

std::string encode(const std::u16string& units, bool allowUTF8, bool* ok, uint64_t* consumed) {
    std::string out(units.size() * 6 + 1, '\0');
    uint64_t written = 0;
    *ok = nutf16ToUTF8(units.data(), units.size(), allowUTF8, &out[0], consumed, &written);
    out.resize(written);
    return out;
}

struct ValidCase {
    std::string bytes;
    std::u16string units;
};

TEST(UTF8, ValidTextDecodesCountsAndEncodesBack) {
    const ValidCase cases[] = {
        {"", u""},
        {"A", u"A"},
        {std::string("\x00", 1), std::u16string(1, 0)},
        {"\x7F", u"\x7F"},
        {"\xC2\x80", u"\x0080"},
        {"\xC3\xA9", u"\x00E9"},
        {"\xDF\xBF", u"\x07FF"},
        {"\xE0\xA0\x80", u"\x0800"},
        {"\xE2\x82\xAC", u"\x20AC"},
        {"\xED\x9F\xBF", u"\xD7FF"},
        {"\xEE\x80\x80", u"\xE000"},
        {"\xEF\xBF\xBF", u"\xFFFF"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", u"a\x00E9\x20AC\xD83D\xDE00z"},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        bool ok = false;
        EXPECT_EQ(decode(c.bytes, &ok), c.units);
        EXPECT_TRUE(ok);
        EXPECT_EQ(nutf8CharacterCount(c.bytes.data(), c.bytes.size()), static_cast<int64_t>(c.units.size()));
        EXPECT_EQ(nutf8UTF16LengthOfValid(c.bytes.data(), c.bytes.size()), c.units.size());
        uint64_t consumed = 0;
        EXPECT_EQ(encode(c.units, true, &ok, &consumed), c.bytes);
        EXPECT_TRUE(ok);
        EXPECT_EQ(consumed, c.units.size());
    }
}

struct InvalidCase {
    std::string bytes;
    const char* conversionMessage;
    const char* countMessage;
    size_t unitsBeforeFault;
};

// Every malformed input fails in the decoder and in the counter alike, with its message.
TEST(UTF8, MalformedInputFailsEverywhereWithItsMessage) {
    const InvalidCase cases[] = {
        {"\xED\xA0\x80", "conv utf8 fail surrogate1", "len utf8 fail surrogate", 0},
        {"\xED\xBF\xBF", "conv utf8 fail surrogate1", "len utf8 fail surrogate", 0},
        {"\xF4\x90\x80\x80", "utf8 fail surrogate1", "len utf8 fail surrogate", 0},
        {"\xF7\xBF\xBF\xBF", "utf8 fail surrogate1", "len utf8 fail surrogate", 0},
        {"\x80", "conv utf8 fail3", "len utf8 fail3", 0},
        {"ab\xBF", "conv utf8 fail3", "len utf8 fail3", 2},
        {"\xFF", "conv utf8 fail3", "len utf8 fail3", 0},
        {"a\xC3", "conv utf8 fail1", "len utf8 fail1", 1},
        {"\xC3(", "conv utf8 fail1", "len utf8 fail1", 0},
        {"\xE2\x82", "conv utf8 fail2", "len utf8 fail2", 0},
        {"\xE2(\xA1", "conv utf8 fail2", "len utf8 fail2", 0},
        {"x\xF0\x9F\x98", "conv utf8 fail2", "len utf8 fail2", 1},
        // Overlong forms: the same value in more bytes than it needs.
        {"\xC0\x80", "conv utf8 fail overlong", "len utf8 fail overlong", 0},
        {"\xC0\xAF", "conv utf8 fail overlong", "len utf8 fail overlong", 0},
        {"\xC1\xBF", "conv utf8 fail overlong", "len utf8 fail overlong", 0},
        {"\xE0\x80\xAF", "conv utf8 fail overlong", "len utf8 fail overlong", 0},
        {"\xE0\x9F\xBF", "conv utf8 fail overlong", "len utf8 fail overlong", 0},
        {"\xF0\x80\x80\xAF", "conv utf8 fail overlong", "len utf8 fail overlong", 0},
        {"\xF0\x8F\xBF\xBF", "conv utf8 fail overlong", "len utf8 fail overlong", 0},
        {"ok\xF0\x8D\xA0\x80", "conv utf8 fail overlong", "len utf8 fail overlong", 2},
        // Five- and six-byte forms are never decoded.
        {"\xF8\x88\x80\x80\x80", "conv utf8 fail3", "len utf8 fail3", 0},
        {"\xFC\x84\x80\x80\x80\x80", "conv utf8 fail3", "len utf8 fail3", 0},
    };
    DebugLevel level(3);
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.conversionMessage + std::string(" / ") + c.countMessage);
        DebugCapture capture;
        bool ok = true;
        std::u16string units = decode(c.bytes, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(units.size(), c.unitsBeforeFault);
        std::vector<std::string> lines = capture.lines();
        ASSERT_GE(lines.size(), 2u);  // the message, then the input as a hex dump
        EXPECT_EQ(lines[0].substr(13), std::string(c.conversionMessage) + "\n");
        EXPECT_EQ(lines[1].substr(0, 6), "0000  ");

        capture.clear();
        EXPECT_EQ(nutf8CharacterCount(c.bytes.data(), c.bytes.size()), -1);
        lines = capture.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(13), std::string(c.countMessage) + "\n");
    }
}

TEST(UTF8, DecoderMessagesStaySilentAtTheDefaultLevelButCountMessagesPrint) {
    DebugLevel level(2);
    DebugCapture capture;
    bool ok = true;
    decode("\x80", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(capture.lines().empty());

    EXPECT_EQ(nutf8CharacterCount("\x80", 1), -1);
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(13), "len utf8 fail3\n");
    EXPECT_EQ(lines[1], "0000  80 .\n");
}

TEST(UTF8, CodePoints) {
    const std::string bytes = "A\xC3\xA9\xF0\x9F\x98\x80";
    uint32_t points[8];
    uint64_t count = 0;
    ASSERT_TRUE(nutf8ToCodePoints(bytes.data(), bytes.size(), points, &count));
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(points[0], 0x41u);
    EXPECT_EQ(points[1], 0xE9u);
    EXPECT_EQ(points[2], 0x1F600u);

    // No surrogate or range checks here, but overlong forms are refused as well.
    ASSERT_TRUE(nutf8ToCodePoints("\xED\xA0\x80", 3, points, &count));
    EXPECT_EQ(points[0], 0xD800u);
    EXPECT_FALSE(nutf8ToCodePoints("z\xC0\x80", 3, points, &count));
    EXPECT_EQ(count, 1u);
}

TEST(UTF8, EncodingStopsAtUnitsItCannotConvert) {
    bool ok = true;
    uint64_t consumed = 0;
    EXPECT_EQ(encode(u"ab\x00E9z", false, &ok, &consumed), "ab");  // ASCII mode
    EXPECT_FALSE(ok);
    EXPECT_EQ(consumed, 2u);

    EXPECT_EQ(encode(u"abc", false, &ok, &consumed), "abc");
    EXPECT_TRUE(ok);

    EXPECT_EQ(encode(u"x\xD800", true, &ok, &consumed), "x");  // high surrogate at the end
    EXPECT_FALSE(ok);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(encode(u"\xD800y", true, &ok, &consumed), "");  // high surrogate without a low one
    EXPECT_FALSE(ok);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(encode(u"\x00E9\xDC00", true, &ok, &consumed), "\xC3\xA9");  // lone low surrogate
    EXPECT_FALSE(ok);
    EXPECT_EQ(consumed, 1u);
}

TEST(UTF8, SequenceLengthsAndCodePointEncoding) {
    const std::pair<uint8_t, int32_t> lengths[] = {
        {0x00, 1}, {0x7F, 1}, {0x80, -1}, {0xBF, -1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},  {0xEF, 3},
        {0xF0, 4}, {0xF7, 4}, {0xF8, 5},  {0xFB, 5},  {0xFC, 6}, {0xFD, 6}, {0xFE, -1}, {0xFF, -1}};
    for (const auto& [lead, length] : lengths) EXPECT_EQ(nutf8SequenceLength(lead), length) << int(lead);

    char out[16];
    uint64_t position = 0;
    for (uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u})
        EXPECT_TRUE(nutf8EncodeCodePoint(cp, out, &position));
    EXPECT_EQ(std::string(out, position), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace

// The ASCII run stops at the first zero or non-ASCII unit wherever it lies in a step of four (a
// zero just after a unit of 0x7F, whose borrow must not hide it; 0x80 and 0x100, whose high bits
// differ), and the bytes before it are the units narrowed; UTF-8 encoding of such texts is unchanged.
TEST(UTF8, AsciiRunsStopAtTheFirstZeroOrWideUnit) {
    const std::u16string base =
        u"abcdefghij\x7f"
        u"klmnopq";  // 18 units
    const char16_t stops[] = {u'\0', u'\x80', u'\x100', u'\xe9', u'\xd800'};
    for (uint64_t at = 0; at <= base.size(); ++at) {
        for (char16_t stop : stops) {
            std::u16string units = base;
            if (at < units.size()) units[at] = stop;
            SCOPED_TRACE("stop " + std::to_string(unsigned(stop)) + " at " + std::to_string(at));
            std::string out(units.size(), '#');
            const uint64_t run = nutf16NarrowASCII(units.data(), units.size(), &out[0]);
            EXPECT_EQ(std::min<uint64_t>(at, units.size()), run);
            for (uint64_t i = 0; i < run; ++i) EXPECT_EQ(char(units[i]), out[i]);
            for (uint64_t i = run; i < out.size(); ++i) EXPECT_EQ('#', out[i]);
        }
    }
    std::string out(4, '#');
    EXPECT_EQ(0u, nutf16NarrowASCII(u"", 0, &out[0]));
}
