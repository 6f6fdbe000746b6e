#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

#include "CollectionTestSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"

using namespace testsupport;

namespace {

std::vector<uint8_t> dataBytesOf(NData* data) {
    return std::vector<uint8_t>(data->bytes(), data->bytes() + data->length());
}

NRef<NString> units(std::initializer_list<char16_t> list) {
    std::vector<char16_t> v(list);
    return NString::stringWithCharacters(v.data(), v.size());
}

TEST(StringData, Encodings) {
    NRef<NString> a = units({0x0041});
    EXPECT_EQ(dataBytesOf(a->dataUsingEncoding(NStringEncodingUTF16BE).get()),
              (std::vector<uint8_t>{0x00, 0x41}));
    EXPECT_EQ(dataBytesOf(a->dataUsingEncoding(NStringEncodingUTF16LE).get()),
              (std::vector<uint8_t>{0x41, 0x00}));
    EXPECT_EQ(dataBytesOf(a->dataUsingEncoding(NStringEncodingASCII).get()), (std::vector<uint8_t>{0x41}));
    EXPECT_FALSE(a->dataUsingEncoding(NStringEncodingUTF16));
    EXPECT_FALSE(a->dataUsingEncoding(NStringEncodingUTF32LE));
    EXPECT_FALSE(a->dataUsingEncoding(12345));

    NRef<NString> mixed = units({0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00});
    EXPECT_EQ(dataBytesOf(mixed->dataUsingEncoding(NStringEncodingUTF8).get()),
              (std::vector<uint8_t>{0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}));
    EXPECT_FALSE(mixed->dataUsingEncoding(NStringEncodingASCII));
    EXPECT_EQ(dataBytesOf(units({0xDBFF, 0xDFFF})->dataUsingEncoding(NStringEncodingUTF8).get()),
              (std::vector<uint8_t>{0xF4, 0x8F, 0xBF, 0xBF}));
    for (auto lone : {units({0xD800}), units({0xDC00, 0x41}), units({0xD800, 0x41})})
        EXPECT_FALSE(lone->dataUsingEncoding(NStringEncodingUTF8));

    NRef<NData> empty = NString::string()->dataUsingEncoding(NStringEncodingUTF8);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0u);
}

TEST(StringData, StringsFromData) {
    NRef<NData> utf8 = NData::dataWithBytes("caf\xC3\xA9", 5);
    NRef<NString> s = NString::stringWithData(utf8.get(), NStringEncodingUTF8);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->length(), 4u);
    EXPECT_EQ(s->characterAtIndex(3), 0xE9);
    EXPECT_FALSE(s->isMutable());
    EXPECT_TRUE(NString::stringWithData(s->dataUsingEncoding(NStringEncodingUTF8).get(), NStringEncodingUTF8)
                    ->isEqual(s.get()));
    EXPECT_TRUE(
        NString::stringWithData(s->dataUsingEncoding(NStringEncodingUTF16LE).get(), NStringEncodingUTF16LE)
            ->isEqual(s.get()));

    NRef<NMutableString> m = NMutableString::stringWithData(utf8.get(), NStringEncodingUTF8);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isMutable());
    EXPECT_TRUE(m->isEqual(s.get()));
    EXPECT_FALSE(NString::stringWithData(nullptr, NStringEncodingUTF8));
    EXPECT_FALSE(NMutableString::stringWithData(nullptr, NStringEncodingUTF8));
}

TEST(StringData, StringsFromFiles) {
    char name[] = "/tmp/quendal-string-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(NData::dataWithBytes("caf\xC3\xA9\n", 6)->writeToFile(str(name).get()), 0);
    NRef<NString> s = NString::stringWithContentsOfFile(str(name).get(), NStringEncodingUTF8);
    ::unlink(name);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->length(), 5u);
    EXPECT_EQ(s->characterAtIndex(3), 0xE9);
    EXPECT_FALSE(NString::stringWithContentsOfFile(str(name).get(), NStringEncodingUTF8));  // gone now
}

}  // namespace
