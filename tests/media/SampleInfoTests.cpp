// The coding objects that travel with pictures: rectangle lists, window descriptions and window
// lists, against golden bytes worked out by hand from the coding's rules (tests/fuzz/make_seeds.py
// writes the same forms from Python).
#include <gtest/gtest.h>

#include "MediaCodingSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "media/video/NSampleInfo.h"

namespace {

// One rectangle (1, -2, 3, 4): count 1, then 32 bytes of little-endian 64-bit values.
constexpr const char* kOneRect =
    "00 02 16 40 01 00 00 00 00 00 00 00 FE FF FF FF FF FF FF FF 03 00 00 00 00 00 00 00 04 00 00 00 00 00 "
    "00 00";
// A window: identifier 5, flag 1, first value 300, at 10.5, -2 sized 640 x 480, second value 9, "Doc".
constexpr const char* kWindowFields =
    "00 0A 10 02 20 D8 04 32 00 00 28 41 42 00 00 00 C0 52 00 00 20 44 62 00 00 F0 43 70 12";
constexpr const char* kTitleField = "88 01 06 44 6F 63";

std::string nested(const std::string& fields) {
    // Field 0, nested (wire type 6): key 0C, then the zig-zag length.
    std::vector<uint8_t> bytes = bytesFromHex(fields);
    std::vector<uint8_t> out = {0x0C, uint8_t(bytes.size() * 2)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return hexOf(out);
}

TEST(SampleInfoRects, CodesCountAndRectangles) {
    NRef<NSampleInfoRects> empty = nnew<NSampleInfoRects>();
    EXPECT_EQ(encodedHex(empty.get()), hexOf(bytesFromHex("00 00 16 00")));
    NRef<NSampleInfoRects> decodedEmpty = nnew<NSampleInfoRects>();
    decodedEmpty->addRect({9, 9, 9, 9});
    ASSERT_EQ(decodeFromHex(decodedEmpty.get(), "00 00 16 00"), NResultOK);
    EXPECT_EQ(decodedEmpty->count(), 0u);

    NRef<NSampleInfoRects> one = nnew<NSampleInfoRects>();
    one->addRect({1, -2, 3, 4});
    EXPECT_EQ(encodedHex(one.get()), hexOf(bytesFromHex(kOneRect)));
    NRef<NSampleInfoRects> decoded = nnew<NSampleInfoRects>();
    ASSERT_EQ(decodeFromHex(decoded.get(), kOneRect), NResultOK);
    ASSERT_EQ(decoded->count(), 1u);
    EXPECT_EQ(decoded->rects()[0].y, -2);
    EXPECT_EQ(decoded->rects()[0].height, 4);
    EXPECT_STREQ(decoded->description()->UTF8String(), "NSampleInfoRects[0] 1:-2 3:4\n");
}

TEST(SampleInfoRects, ACountThatDisagreesWithTheBytesIsRefused) {
    for (const char* text : {
             "00 04 16 40 01 00 00 00 00 00 00 00 FE FF FF FF FF FF FF FF 03 00 00 00 00 00 00 00 04 00 00 "
             "00 00 00 "
             "00 00",                    // count 2, one rectangle's bytes
             "00 01 16 00",              // a negative count
             "00 FE FF FF FF 0F 16 00",  // a count near 2^31 with no bytes
             "16 00",                    // no count
             "00 02",                    // no bytes
         }) {
        NRef<NSampleInfoRects> rects = nnew<NSampleInfoRects>();
        rects->addRect({7, 7, 7, 7});
        EXPECT_NE(decodeFromHex(rects.get(), text), NResultOK) << text;
        EXPECT_EQ(rects->count(), 1u) << text;  // left as it was
    }
}

TEST(SampleWindowInfo, CodesItsFieldsAndTheTitleOnlyWhenThere) {
    NRef<NString> title = NString::stringWithUTF8String("Doc");
    NRef<NSampleWindowInfo> window =
        nnew<NSampleWindowInfo>(5, 1, 300, 10.5, -2, 640, 480, 9, 7, 8, 77, title.get());
    EXPECT_EQ(encodedHex(window.get()), hexOf(bytesFromHex(std::string(kWindowFields) + kTitleField)));
    EXPECT_EQ(window->thirdValue(), 77u);
    NRef<NSampleWindowInfo> untitled = nnew<NSampleWindowInfo>(5, 1, 300, 10.5, -2, 640, 480, 9, nullptr);
    EXPECT_EQ(encodedHex(untitled.get()), hexOf(bytesFromHex(kWindowFields)));

    NRef<NSampleWindowInfo> decoded = nnew<NSampleWindowInfo>();
    ASSERT_EQ(decodeFromHex(decoded.get(), std::string(kWindowFields) + kTitleField), NResultOK);
    EXPECT_EQ(decoded->identifier(), 5u);
    EXPECT_EQ(decoded->flag(), 1);
    EXPECT_EQ(decoded->firstValue(), 300u);
    EXPECT_EQ(decoded->x(), 10.5);
    EXPECT_EQ(decoded->y(), -2.0);
    EXPECT_EQ(decoded->width(), 640.0);
    EXPECT_EQ(decoded->height(), 480.0);
    EXPECT_EQ(decoded->secondValue(), 9u);
    ASSERT_TRUE(decoded->title());
    EXPECT_STREQ(decoded->title()->UTF8String(), "Doc");

    // Without field 7 the decoding stops there, keeping what came before.
    NRef<NSampleWindowInfo> cut = nnew<NSampleWindowInfo>();
    EXPECT_NE(decodeFromHex(cut.get(), "00 0A 10 02 20 D8 04"), NResultOK);
    EXPECT_EQ(cut->firstValue(), 300u);
}

TEST(SampleWindowList, OneNestedFieldPerWindowInOrder) {
    NRef<NSampleWindowList> empty = nnew<NSampleWindowList>();
    EXPECT_EQ(encodedHex(empty.get()), "failed: " + std::to_string(NResultFail.code()));

    std::string three = nested(std::string(kWindowFields) + kTitleField) +
                        nested("00 02" + std::string(kWindowFields).substr(5)) +
                        nested("00 04" + std::string(kWindowFields).substr(5));
    NRef<NSampleWindowList> list = nnew<NSampleWindowList>();
    ASSERT_EQ(decodeFromHex(list.get(), three), NResultOK);
    ASSERT_TRUE(list->windows());
    ASSERT_EQ(list->windows()->count(), 3u);
    uint32_t identifiers[3] = {};
    for (uint64_t i = 0; i < 3; ++i)
        identifiers[i] = ncast<NSampleWindowInfo>(list->windows()->objectAtIndexNoRetain(i))->identifier();
    EXPECT_EQ(identifiers[0], 5u);
    EXPECT_EQ(identifiers[1], 1u);
    EXPECT_EQ(identifiers[2], 2u);
    EXPECT_TRUE(ncast<NSampleWindowInfo>(list->windows()->objectAtIndexNoRetain(0))->title());
    EXPECT_FALSE(ncast<NSampleWindowInfo>(list->windows()->objectAtIndexNoRetain(1))->title());
    EXPECT_EQ(encodedHex(list.get()), hexOf(bytesFromHex(three)));

    // A broken entry fails the whole list, which keeps its windows.
    EXPECT_NE(decodeFromHex(list.get(), nested(kWindowFields) + nested("00 0A")), NResultOK);
    EXPECT_EQ(list->windows()->count(), 3u);

    NRef<NArray> array = NArray::arrayWithObject(list->windows()->objectAtIndexNoRetain(2));
    NRef<NSampleWindowList> copied = nnew<NSampleWindowList>(array.get());
    EXPECT_NE(copied->windows(), nullptr);
    EXPECT_EQ(encodedHex(copied.get()),
              hexOf(bytesFromHex(nested("00 04" + std::string(kWindowFields).substr(5)))));
}

}  // namespace
