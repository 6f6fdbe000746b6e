// Generic bitmaps: storage sizes and padding, wrapped memory, formats, descriptions and sizes that
// must not be allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BitmapFixtures.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"

using namespace mediatest;

namespace {

std::string describe(NObject* object) {
    NRef<NString> text = object->description();
    return text->UTF8String();
}

TEST(Bitmaps, FreshGenericBitmapHasNoStorage) {
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatBGRA32);
    EXPECT_EQ(bitmap->size().width, 0);
    EXPECT_EQ(bitmap->size().height, 0);
    EXPECT_EQ(bitmap->byteLength(), -1);
    EXPECT_EQ(bitmap->bytesPerRow(), 0);
    EXPECT_EQ(bitmap->pixelData(), nullptr);
    EXPECT_EQ(bitmap->pixelFormat(), NBitmapFormatBGRA32);
    EXPECT_FALSE(bitmap->flipped());

    NRef<NBitmapGeneric> unformatted = nnew<NBitmapGeneric>();
    EXPECT_EQ(unformatted->pixelFormat(), NBitmapFormatNone);
    EXPECT_EQ(describe(unformatted.get()), "<NBitmap  0x0 0>");
}

// This program offers the Qt part, so the factory makes platform bitmaps (QtBitmapTests.cpp).
TEST(Bitmaps, TheFactoryMakesThePlatformBitmapOfTheFormat) {
    NRef<NBitmap> bitmap = NBitmap::bitmapWithFormat(NBitmapFormatRGB565);
    ASSERT_TRUE(bitmap);
    EXPECT_NE(bitmap->cast(kNBitmapPlatformInterface), nullptr);
    EXPECT_EQ(bitmap->pixelFormat(), NBitmapFormatRGB565);
    EXPECT_EQ(NBitmap::bitmapWithSize(NBitmapFormatRGBA32)->pixelFormat(), NBitmapFormatRGBA32);
    EXPECT_EQ(NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32)->cast(kNBitmapPlatformInterface),
              nullptr);
}

TEST(Bitmaps, SetSizePadsToBlocks) {
    struct Case {
        int32_t format;
        NIntSize size;
        int64_t bytesPerRow, byteLength;
    };
    const Case cases[] = {
        {NBitmapFormatRGB565, {13, 5}, 32, 32 * 16}, {NBitmapFormatRGB555, {16, 8}, 32, 32 * 16},
        {NBitmapFormatRGBA32, {1, 1}, 32, 32 * 16},  {NBitmapFormatBGRA32, {640, 480}, 2560, 2560 * 488},
        {NBitmapFormatNone, {9, 9}, 64, 64 * 24},    {NBitmapFormatRGBA32, {0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(c.format);
        bitmap->setSize(c.size);
        EXPECT_EQ(bitmap->bytesPerRow(), c.bytesPerRow) << c.size.width << "x" << c.size.height;
        EXPECT_EQ(bitmap->byteLength(), c.byteLength) << c.size.width << "x" << c.size.height;
        EXPECT_NE(bitmap->pixelData(), nullptr);
        EXPECT_EQ(bitmap->rowAddress(3), bitmap->pixelData() + 3 * c.bytesPerRow);
    }
}

TEST(Bitmaps, SameSizeKeepsThePixels) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGB565, 13, 5);
    setPixel(bitmap.get(), 12, 4, 0x1234);
    uint8_t* before = bitmap->pixelData();
    bitmap->setSize(NIntSize{13, 5});
    EXPECT_EQ(bitmap->pixelData(), before);
    EXPECT_EQ(pixelAt(bitmap.get(), 12, 4), 0x1234u);
}

TEST(Bitmaps, SetSizeWithBytesPerRow) {
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    bitmap->setSizeWithBytesPerRow(NIntSize{10, 4}, 8);  // shorter than a line of pixels
    EXPECT_EQ(bitmap->bytesPerRow(), 40);
    EXPECT_EQ(bitmap->byteLength(), 160);
    bitmap->setSizeWithBytesPerRow(NIntSize{10, 4}, 100);
    EXPECT_EQ(bitmap->bytesPerRow(), 100);
    EXPECT_EQ(bitmap->byteLength(), 400);
}

TEST(Bitmaps, ChangingTheFormatKeepsStorage) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGB565, 13, 5);
    uint8_t* data = bitmap->pixelData();
    bitmap->setPixelFormat(NBitmapFormatRGBA32);
    EXPECT_EQ(bitmap->pixelData(), data);
    EXPECT_EQ(bitmap->bytesPerRow(), 32);
    EXPECT_EQ(bitmap->bytesPerPixel(), 4);
    bitmap->setSize(NIntSize{13, 6});
    EXPECT_EQ(bitmap->bytesPerRow(), 64);
}

TEST(Bitmaps, WrappedMemoryIsNeverFreed) {
    // AddressSanitizer reports a free of the vector's memory (or a double free when it goes).
    std::vector<uint8_t> memory(4 * 4 * 3, 0x5A);
    {
        NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{4, 3}, 16,
                                                                     true, memory.data(), false);
        ASSERT_TRUE(bitmap);
        EXPECT_FALSE(bitmap->ownsData());
        EXPECT_TRUE(bitmap->flipped());
        EXPECT_EQ(bitmap->pixelData(), memory.data());
        EXPECT_EQ(bitmap->byteLength(), 48);
        bitmap->setSize(NIntSize{5, 5});
        EXPECT_NE(bitmap->pixelData(), memory.data());
        EXPECT_TRUE(bitmap->ownsData());
    }
    {
        NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{4, 3}, 16,
                                                                     false, memory.data(), false);
    }
    EXPECT_EQ(memory[47], 0x5A);
}

TEST(Bitmaps, CopiedDataIsOwnedAndPadded) {
    std::vector<uint8_t> memory(20 * 3);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i);
    NRef<NBitmapGeneric> bitmap =
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGB555, NIntSize{9, 3}, 20, false, memory.data(), true);
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->ownsData());
    EXPECT_NE(bitmap->pixelData(), memory.data());
    EXPECT_EQ(bitmap->byteLength(), 20 * 16);
    EXPECT_EQ(std::memcmp(bitmap->pixelData(), memory.data(), memory.size()), 0);

    NRef<NObject> copy = bitmap->copy();
    NBitmapGeneric* other = ncast<NBitmapGeneric>(copy.get());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->pixelData(), bitmap->pixelData());
    EXPECT_EQ(other->bytesPerRow(), 20);
    EXPECT_EQ(other->pixelFormat(), NBitmapFormatRGB555);
    EXPECT_EQ(std::memcmp(other->pixelData(), memory.data(), memory.size()), 0);
}

TEST(Bitmaps, InvalidDataIsRefused) {
    uint8_t memory[64] = {};
    EXPECT_FALSE(
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{4, 2}, 15, false, memory, false));
    EXPECT_FALSE(
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{-1, 2}, 16, false, memory, false));
    EXPECT_FALSE(
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{4, 2}, 16, false, nullptr, true));
    EXPECT_FALSE(NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{4, INT64_MAX}, 16, false,
                                                memory, false));
}

// Sizes from remote servers: negative, beyond the largest side, overflowing. The bitmap is left
// without storage, and a later valid size works.
TEST(Bitmaps, UnallocatableSizesLeaveNoStorage) {
    const NIntSize sizes[] = {{-1, 5},
                              {5, -1},
                              {kNBitmapMaxDimension + 1, 1},
                              {1, kNBitmapMaxDimension + 1},
                              {kNBitmapMaxDimension, kNBitmapMaxDimension},
                              {INT64_MAX, INT64_MAX},
                              {INT64_MIN, 2}};
    for (NIntSize size : sizes) {
        NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGBA32, 4, 4);
        bitmap->setSize(size);
        EXPECT_EQ(bitmap->pixelData(), nullptr) << size.width << "x" << size.height;
        EXPECT_EQ(bitmap->size().width, 0);
        EXPECT_EQ(bitmap->byteLength(), -1);
        bitmap->setSizeWithBytesPerRow(size, 64);
        EXPECT_EQ(bitmap->pixelData(), nullptr);
        bitmap->setSize(NIntSize{2, 2});
        EXPECT_NE(bitmap->pixelData(), nullptr);
    }
}

TEST(Bitmaps, Description) {
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatBGRA32);
    bitmap->setSize(NIntSize{640, 480});
    EXPECT_EQ(describe(bitmap.get()), "<NBitmap BGRA32 640x480 2560>");
}

TEST(Bitmaps, PixelDataCopyPacksRows) {
    NRef<NBitmapGeneric> bitmap = makeBitmap(NBitmapFormatRGB565, 3, 2);
    fillPattern(bitmap.get());
    NRef<NData> data = bitmap->pixelDataCopy();
    ASSERT_EQ(data->length(), 12u);
    const uint16_t expected[] = {1, 2, 3, 17, 18, 19};
    EXPECT_EQ(std::memcmp(data->bytes(), expected, sizeof expected), 0);
}

}  // namespace
