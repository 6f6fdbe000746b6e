#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/NBase64.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"

namespace {

std::string decoded(const char* text) {
    NRef<NMutableData> data = NBase64::dataWithString(NString::stringWithUTF8String(text).get());
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : "<null>";
}

TEST(Base64, EncodesTheStandardVectors) {
    const struct {
        std::string plain;
        const char* text;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& c : cases) {
        const std::string& plain = c.plain;
        NRef<NMutableString> text = NBase64::stringWithBytes(plain.data(), plain.size());
        EXPECT_EQ(utf8(text.get()), c.text) << c.text;
        NRef<NData> data = NData::dataWithBytes(plain.data(), plain.size());
        EXPECT_EQ(utf8(NBase64::stringWithData(data.get()).get()), c.text);
    }
}

TEST(Base64, DecodesStrictlyInsideAndLenientlyAtTheEnd) {
    const struct {
        const char* text;
        const char* plain;  // "<null>" when decoding fails
    } cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYg", "foob"},    // no padding
        {"Zg", "f"},           // two characters give one byte
        {"Zm8", "fo"},         // three give two
        {"Zm9vY", "foo"},      // a fifth character is ignored
        {"Zm9v=====", "foo"},  // any number of trailing "="
        {"====", ""},          // only padding: empty data, not null
        {"", ""},
        {"Zh==", "f"},               // unused low bits are ignored
        {"Zm9v\nYmFy", "<null>"},    // line break
        {"Zm9v YmFy", "<null>"},     // space
        {"Zg=a", "<null>"},          // "=" before the end
        {"Zm-_", "<null>"},          // the URL alphabet is not this one
        {"Zm9v\xc3\xa9", "<null>"},  // non-ASCII
        {"Zm9v*", "<null>"},         // a bad ignored character still fails
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.plain) << c.text;
    EXPECT_FALSE(NBase64::dataWithString(nullptr));
}

TEST(Base64, RoundTripsEveryLength) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes.push_back(char((i * 37 + 11) & 0xFF));
    for (size_t n = 0; n <= bytes.size(); n += (n < 10 ? 1 : 17)) {
        NRef<NMutableString> text = NBase64::stringWithBytes(bytes.data(), n);
        ASSERT_EQ(text->length(), NBase64::encodedLength(n));
        NRef<NMutableData> back = NBase64::dataWithString(text.get());
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->bytes()), back->length()),
                  bytes.substr(0, n));
        NRef<NMutableData> ascii = NBase64::dataWithASCIIBytes(utf8(text.get()).data(), text->length());
        ASSERT_TRUE(ascii);
        EXPECT_TRUE(ascii->isEqual(back.get()));
    }
}

TEST(Base64, AppendGrowsByTheEncodedLength) {
    NRef<NMutableData> out = NMutableData::dataWithBytes("<", 1);
    NBase64::appendEncodedBytes(NData::dataWithBytes("fooba", 5).get(), out.get());
    EXPECT_EQ(out->length(), 1u + 8u);
    EXPECT_EQ(out->stdString(), "<Zm9vYmE=");
    NBase64::appendEncodedBytes(NData::dataWithBytes(nullptr, 0).get(), out.get());
    NBase64::appendEncodedBytes(static_cast<NData*>(nullptr), out.get());
    EXPECT_EQ(out->length(), 9u);
}

TEST(Base64, ValueOfCharacter) {
    EXPECT_EQ(NBase64::valueOfCharacter(u'A'), 0);
    EXPECT_EQ(NBase64::valueOfCharacter(u'Z'), 25);
    EXPECT_EQ(NBase64::valueOfCharacter(u'a'), 26);
    EXPECT_EQ(NBase64::valueOfCharacter(u'z'), 51);
    EXPECT_EQ(NBase64::valueOfCharacter(u'0'), 52);
    EXPECT_EQ(NBase64::valueOfCharacter(u'9'), 61);
    EXPECT_EQ(NBase64::valueOfCharacter(u'+'), 62);
    EXPECT_EQ(NBase64::valueOfCharacter(u'/'), 63);
    for (char16_t c : {u'=', u'-', u'_', u' ', u'\n', u'\0', u'\u00c4', u'\uff21'})
        EXPECT_EQ(NBase64::valueOfCharacter(c), -1) << int(c);
}

}  // namespace
