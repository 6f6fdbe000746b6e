// The raw video converter: its types, the 2VUY packing both ways (odd sizes included), the chroma
// split, the three RGB forms with clamping, and samples whose buffers do not hold their planes.
#include <gtest/gtest.h>

#include <vector>

#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "media/video/NRawVideoConverter.h"

namespace {

// A planar picture of its own layout (pitches wider than the rows, so a pitch mix-up shows).
struct Planar {
    int32_t width, height, yPitch, chromaPitch, uOffset, vOffset, length;
    std::vector<uint8_t> bytes;

    Planar(int32_t w, int32_t h) : width(w), height(h) {
        yPitch = w + 3;
        chromaPitch = (w + 1) / 2 + 5;
        uOffset = yPitch * h + 7;
        vOffset = uOffset + chromaPitch * ((h + 1) / 2);
        length = vOffset + chromaPitch * ((h + 1) / 2);
        bytes.assign(size_t(length), 0xEE);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) bytes[size_t(y * yPitch + x)] = uint8_t(x * 7 + y * 13);
        for (int32_t y = 0; y < (h + 1) / 2; ++y)
            for (int32_t x = 0; x < (w + 1) / 2; ++x) {
                bytes[size_t(uOffset + y * chromaPitch + x)] = uint8_t(100 + x * 3 + y * 11);
                bytes[size_t(vOffset + y * chromaPitch + x)] = uint8_t(200 - x * 5 - y);
            }
    }

    NRef<NMediaType> type() const {
        NRef<NMutableMediaType> t = NMutableMediaType::videoTypeWithFormat(kNMediaFormatYV12);
        t->setIntForKey(kNMediaTypeWidth, width);
        t->setIntForKey(kNMediaTypeHeight, height);
        t->setIntForKey(kNMediaTypeYOffset, 0);
        t->setIntForKey(kNMediaTypeYPitch, yPitch);
        t->setIntForKey(kNMediaTypeUOffset, uOffset);
        t->setIntForKey(kNMediaTypeUPitch, chromaPitch);
        t->setIntForKey(kNMediaTypeVOffset, vOffset);
        t->setIntForKey(kNMediaTypeVPitch, chromaPitch);
        return t;
    }
    NRef<NMediaSample> sample(uint64_t count) const {
        return NMediaSample::sampleWithBytes(type().get(), bytes.data(), count, kNMediaSampleHasTime, 2.5,
                                             nullptr);
    }
};

// Byte (x, y) of the plane at `offset` with `pitch` in a sample of the type's layout.
uint8_t at(NMediaSample* sample, int32_t offsetKey, int32_t pitchKey, int32_t x, int32_t y) {
    NMediaType* type = sample->type();
    int64_t index = type->intForKey(offsetKey) + int64_t(y) * type->intForKey(pitchKey) + x;
    EXPECT_LT(uint64_t(index), sample->buffer()->length());
    return sample->buffer()->bytes()[index];
}

TEST(RawVideoConverter, OutputTypesFollowTheSourceFormat) {
    NRef<NRawVideoConverter> converter = NRawVideoConverter::create();
    NRef<NMediaType> packed = NMediaType::videoTypeWithFormat(kNMediaFormat2VUY);
    NRef<NMediaType> planar = NMediaType::videoTypeWithFormat(kNMediaFormatYV12);
    EXPECT_EQ(converter->outputTypeForSourceType(packed.get())->format(), kNMediaFormatYV12);
    EXPECT_EQ(converter->outputTypeForSourceType(planar.get())->format(), kNMediaFormat2VUY);
    EXPECT_EQ(converter->sourceType(), planar.get());

    NRef<NRawVideoConverter> fresh = nnew<NRawVideoConverter>();
    NRef<NMediaType> nv12 = NMediaType::videoTypeWithFormat(kNMediaFormatNV12);
    EXPECT_FALSE(fresh->outputTypeForSourceType(nv12.get()));
    EXPECT_EQ(fresh->sourceType(), nullptr);
    EXPECT_EQ(fresh->outputType(), nullptr);
    Planar small(4, 2);
    NRef<NMediaSample> sample = small.sample(uint64_t(small.length));
    EXPECT_FALSE(fresh->convert(sample.get()));  // no source type kept
}

TEST(RawVideoConverter, TheWordsBytesAreUY0VY1) {
    const uint8_t word[4] = {0x10, 0x20, 0x30, 0x40};
    uint32_t source = 0;
    memcpy(&source, word, 4);
    uint8_t planes[4] = {};  // Y0 Y1 U V
    NRef<NRawVideoConverter> converter = NRawVideoConverter::create();
    converter->convert2VUYToPlanar(&source, 4, 2, 1, 0, 2, 2, 3, 1, planes);
    EXPECT_EQ(planes[0], 0x20);
    EXPECT_EQ(planes[1], 0x40);
    EXPECT_EQ(planes[2], 0x10);
    EXPECT_EQ(planes[3], 0x30);

    uint32_t back = 0;
    converter->convertPlanarTo2VUY(2, 1, planes, 2, planes + 2, planes + 3, 1, &back, 4);
    EXPECT_EQ(back, source);
}

// Planar -> 2VUY -> planar gives the pictures back (both rows of a pair share their chroma row).
TEST(RawVideoConverter, PlanarThrough2VUYAndBack) {
    for (auto [w, h] :
         {std::pair{100, 4}, std::pair{7, 5}, std::pair{1, 1}, std::pair{2, 3}, std::pair{33, 18}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Planar picture(w, h);
        NRef<NRawVideoConverter> toPacked = NRawVideoConverter::create();
        NRef<NMediaType> packedType = toPacked->outputTypeForSourceType(picture.type().get());
        ASSERT_TRUE(packedType);
        NRef<NMediaSample> packed = toPacked->convert(picture.sample(uint64_t(picture.length)).get());
        ASSERT_TRUE(packed);
        int32_t pitch = packed->type()->intForKey(kNMediaTypePitch);
        EXPECT_EQ(pitch % 16, 0);
        EXPECT_GE(pitch, 4 * ((w + 1) / 2));
        if (w == 100) {
            EXPECT_EQ(pitch, 208);
        }
        EXPECT_EQ(packed->buffer()->length(), uint64_t(pitch) * uint64_t(h));
        EXPECT_EQ(packed->time(), kNMediaSampleNoTime);
        EXPECT_EQ(packed->flags(), 0u);

        NRef<NRawVideoConverter> toPlanar = NRawVideoConverter::create();
        ASSERT_TRUE(toPlanar->outputTypeForSourceType(packed->type()));
        NRef<NMediaSample> back = toPlanar->convert(packed.get());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type()->format(), kNMediaFormatYV12);
        EXPECT_EQ(back->type()->intForKey(kNMediaTypeYPitch) % 4, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(at(back.get(), kNMediaTypeYOffset, kNMediaTypeYPitch, x, y),
                          picture.bytes[size_t(y * picture.yPitch + x)])
                    << x << "," << y;
        for (int32_t y = 0; y < (h + 1) / 2; ++y)
            for (int32_t x = 0; x < (w + 1) / 2; ++x) {
                ASSERT_EQ(at(back.get(), kNMediaTypeUOffset, kNMediaTypeUPitch, x, y),
                          picture.bytes[size_t(picture.uOffset + y * picture.chromaPitch + x)]);
                ASSERT_EQ(at(back.get(), kNMediaTypeVOffset, kNMediaTypeVPitch, x, y),
                          picture.bytes[size_t(picture.vOffset + y * picture.chromaPitch + x)]);
            }
    }
}

TEST(RawVideoConverter, SamplesThatDoNotHoldTheirPlanesAreRefused) {
    Planar picture(8, 4);
    NRef<NRawVideoConverter> converter = NRawVideoConverter::create();
    ASSERT_TRUE(converter->outputTypeForSourceType(picture.type().get()));
    // The V plane's last pixel ends the picture.
    uint64_t needed = uint64_t(picture.vOffset + picture.chromaPitch + 4);
    EXPECT_TRUE(converter->convert(picture.sample(needed).get()));
    EXPECT_FALSE(converter->convert(picture.sample(needed - 1).get()));

    NRef<NMutableMediaType> packed = NMutableMediaType::videoTypeWithFormat(kNMediaFormat2VUY);
    packed->setIntForKey(kNMediaTypeWidth, 8);
    packed->setIntForKey(kNMediaTypeHeight, 4);
    packed->setIntForKey(kNMediaTypePitch, 16);
    ASSERT_TRUE(converter->outputTypeForSourceType(packed.get()));
    std::vector<uint8_t> words(64);
    NRef<NMediaSample> whole = NMediaSample::sampleWithBytes(packed.get(), words.data(), 64, 0, -1, nullptr);
    NRef<NMediaSample> short_ = NMediaSample::sampleWithBytes(packed.get(), words.data(), 63, 0, -1, nullptr);
    EXPECT_TRUE(converter->convert(whole.get()));
    EXPECT_FALSE(converter->convert(short_.get()));
    packed->setIntForKey(kNMediaTypeHeight, -4);
    ASSERT_TRUE(converter->outputTypeForSourceType(packed.get()));
    EXPECT_FALSE(converter->convert(whole.get()));
}

TEST(RawVideoConverter, SplitsInterleavedChroma) {
    // 5 x 3 picture: 2 chroma rows of 3 pairs, source pitch 8, destination pitch 4.
    const uint8_t interleaved[16] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    uint8_t u[8] = {}, v[8] = {};
    NRawVideoConverter::create()->splitInterleavedChroma(interleaved, 8, 5, 3, u, v, 4);
    EXPECT_EQ(std::vector<uint8_t>(u, u + 7), (std::vector<uint8_t>{1, 3, 5, 0, 7, 9, 11}));
    EXPECT_EQ(std::vector<uint8_t>(v, v + 7), (std::vector<uint8_t>{2, 4, 6, 0, 8, 10, 12}));
}

// One pixel of each YUV value through the three RGB forms (values worked out by hand from the
// integer matrix).
TEST(RawVideoConverter, PlanarToRGBClampsEachChannel) {
    struct Case {
        uint8_t y, u, v;
        uint8_t red, green, blue;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},         // black
        {235, 128, 128, 219, 219, 219},  // video white
        {255, 255, 255, 255, 115, 255},  // red and blue clamp high
        {0, 0, 0, 0, 108, 0},            // red and blue clamp at 0
    };
    NRef<NRawVideoConverter> converter = NRawVideoConverter::create();
    for (const Case& c : cases) {
        // 2 x 2 pixels of one value: Y at 0 (pitch 2), U at 4, V at 5 (pitch 1).
        const uint8_t base[6] = {c.y, c.y, c.y, c.y, c.u, c.v};
        uint32_t bgrx[4] = {}, rgbx[4] = {};
        uint16_t rgb565[4] = {};
        converter->convertPlanarToBGRX(base, 2, 2, 0, 2, 4, 5, 1, bgrx);
        converter->convertPlanarToRGBX(base, 2, 2, 0, 2, 4, 5, 1, rgbx);
        converter->convertPlanarToRGB565(base, 2, 2, 0, 2, 4, 5, 1, rgb565);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bgrx[i], uint32_t(c.blue) | uint32_t(c.green) << 8 | uint32_t(c.red) << 16) << int(c.y);
            EXPECT_EQ(rgbx[i], uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16) << int(c.y);
            EXPECT_EQ(rgb565[i], uint16_t((c.red >> 3) << 11 | (c.green >> 2) << 5 | (c.blue >> 3)))
                << int(c.y);
        }
    }
}

}  // namespace
