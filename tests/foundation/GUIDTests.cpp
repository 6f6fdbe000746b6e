#include <gtest/gtest.h>

#include "foundation/containers/NData.h"
#include "foundation/containers/NGUID.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"
#include "support/TestText.h"

namespace {

const uint8_t kBytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST(GUID, TextFormsWriteTheFieldsAsNumbers) {
    NRef<NGUID> guid = NGUID::guidWithBytes(kBytes);
    EXPECT_EQ(utf8(guid->UUIDString().get()), "33221100-5544-7766-8899-AABBCCDDEEFF");
    EXPECT_EQ(utf8(guid->description().get()), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
    EXPECT_EQ(utf8(NGUID::guidWithInt(1)->UUIDString().get()), "00000000-0000-0000-0000-000000000001");
    NRef<NGUID> numbered = NGUID::guidWithInt(305419896);
    EXPECT_EQ(numbered->bytes()[12], 0x12);
    EXPECT_EQ(numbered->bytes()[15], 0x78);
    EXPECT_EQ(utf8(numbered->UUIDString().get()), "00000000-0000-0000-0000-000012345678");
    EXPECT_EQ(utf8(NGUID::guidWithInt(-1)->UUIDString().get()), "00000000-0000-0000-0000-0000FFFFFFFF");
}

TEST(GUID, ParsingTheTextForm) {
    NRef<NGUID> upper = NGUID::guidWithString(S("33221100-5544-7766-8899-AABBCCDDEEFF").get());
    ASSERT_NE(upper, nullptr);
    EXPECT_TRUE(upper->isEqual(NGUID::guidWithBytes(kBytes).get()));
    NRef<NGUID> lower = NGUID::guidWithString(S("  33221100-5544-7766-8899-aabbccddeeff\n").get());
    ASSERT_NE(lower, nullptr);
    EXPECT_TRUE(lower->isEqual(upper.get()));
    EXPECT_EQ(lower->hash(), upper->hash());
    // Text after the last group is ignored; a group digit may stand alone.
    EXPECT_NE(NGUID::guidWithString(S("33221100-5544-7766-8899-AABBCCDDEEFF trailing").get()), nullptr);
    NRef<NGUID> shortDigits = NGUID::guidWithString(S("3322117-5544-7766-8899-AABBCCDDEEFF").get());
    ASSERT_NE(shortDigits, nullptr);
    EXPECT_EQ(shortDigits->bytes()[0], 0x07);
    const char* rejected[] = {
        "{33221100-5544-7766-8899-AABBCCDDEEFF}",  // braced
        "33221100-5544-7766-8899-AABBCCDDEE",      // short
        "3322110055447766-8899-AABBCCDDEEFF",      // a dash missing
        "33221100 5544-7766-8899-AABBCCDDEEFF",   "G3221100-5544-7766-8899-AABBCCDDEEFF", "",
    };
    for (const char* text : rejected) EXPECT_EQ(NGUID::guidWithString(S(text).get()), nullptr) << text;
    EXPECT_EQ(NGUID::guidWithString(nullptr), nullptr);
}

TEST(GUID, RandomRoundTripsAndIdentity) {
    NRef<NGUID> a = NGUID::createRandom();
    NRef<NGUID> b = NGUID::createRandom();
    EXPECT_FALSE(a->isEqual(b.get()));
    NRef<NGUID> back = NGUID::guidWithString(a->UUIDString().get());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqual(a.get()));
    EXPECT_EQ(back->hash(), a->hash());

    NRef<NObject> copy = a->copy();
    EXPECT_NE(copy.get(), static_cast<NObject*>(a.get()));
    EXPECT_TRUE(copy->isEqual(a.get()));
    EXPECT_EQ(a->mutableCopy(), nullptr);

    NRef<NData> data = a->data();
    ASSERT_EQ(data->length(), 16u);
    EXPECT_FALSE(a->isEqual(data.get()));
    EXPECT_FALSE(a->isEqual(nullptr));

    NRef<NGUID> zero = nnew<NGUID>();
    EXPECT_EQ(utf8(zero->UUIDString().get()), "00000000-0000-0000-0000-000000000000");
}

TEST(GUID, HashXorsTheFourWords) {
    uint8_t bytes[16] = {1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0x80};
    EXPECT_EQ(NGUID::guidWithBytes(bytes)->hash(), 0x80000007u);
}

}  // namespace
