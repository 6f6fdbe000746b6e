// Media types: names, getters and setters, descriptions, buffer sizes, format comparisons, the
// four-character codes, and the wire coding against golden bytes written by hand.
#include <gtest/gtest.h>

#include "MediaCodingSupport.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/types/NMediaType.h"

namespace {

std::string describeType(NMediaType* type) {
    return utf8(type->description().get());
}

TEST(MediaTypes, EmptyTypeFromTheClassFactory) {
    NRef<NClassFactory> factory = NClassFactory::shared();
    NRef<NObject> made = factory->createObject(kNClassFactoryName, "NMediaType");
    NMediaType* type = ncast<NMediaType>(made.get());
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->majorType(), 0);
    EXPECT_EQ(type->format(), 0);
    EXPECT_EQ(type->attributes()->count(), 0u);
    EXPECT_EQ(describeType(type), "< >");
    EXPECT_NE(ncast<MDataCoding>(type), nullptr);
    EXPECT_EQ(ncast<NMutableMediaType>(type), nullptr);
}

TEST(MediaTypes, NamesOfFormatsAndAttributes) {
    struct Case {
        int32_t format;
        const char* name;
    } formats[] = {
        {100, "kNMediaTypeRGB565BE"},
        {300, "kNMediaTypeYV12"},
        {301, "kNMediaType2VUY"},
        {304, "kNMediaTypeNV12"},
        {400, "h264"},
        {409, "kNMediaTypeRFBDiff"},
        {410, "kNMediaTypeAVCC"},
        {414, "nvs"},
        {416, "progressive"},
        {418, "hevc"},
        {1000, "pcm"},
        {1001, "kNMediaTypePCM_U8"},
        {1102, "mp3"},
        {1103, "mp4a"},
        {1106, "opus"},
    };
    for (const Case& c : formats) EXPECT_EQ(utf8(NMediaType::formatName(c.format)), c.name) << c.format;
    for (int32_t unknown : {0, 302, 303, 408, 419, 999, 1100, -1})
        EXPECT_EQ(NMediaType::formatName(unknown), nullptr);

    EXPECT_EQ(utf8(NMediaType::attributeName(0)), "kNMediaTypeFrameRate");
    EXPECT_EQ(utf8(NMediaType::attributeName(11)), "kNMediaTypeVPitch");
    EXPECT_EQ(utf8(NMediaType::attributeName(13)), "kNMediaTypeUVPitch");
    EXPECT_EQ(utf8(NMediaType::attributeName(23)), "kNMediaTypeOSTypeInternalDescriptionData");
    for (int32_t unnamed : {12, 24, 25, 26, -1})
        EXPECT_EQ(NMediaType::attributeName(unnamed), nullptr) << unnamed;
}

TEST(MediaTypes, GettersConvertAndCheckKinds) {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    type->setIntForKey(kNMediaTypeWidth, 1920);
    type->setIntegerForKey(kNMediaTypeSize, 5000000000LL);
    type->setIntegerForKey(kNMediaTypeHeight, 1080);
    type->setDoubleForKey(kNMediaTypeFrameRate, 29.97);
    NRef<NData> data = NData::dataWithBytes("\x01\x64", 2);
    type->setDataForKey(kNMediaTypeExtraDataAVCC, data.get());
    type->setObjectForKey(kNMediaTypeScale, NSTR("half"));

    EXPECT_EQ(type->intForKey(kNMediaTypeWidth), 1920);
    EXPECT_EQ(type->integerForKey(kNMediaTypeSize), 5000000000LL);
    EXPECT_EQ(ncast<NNumber>(type->objectForKey(kNMediaTypeSize))->numberType(), NNumberTypeLongLong);
    EXPECT_EQ(ncast<NNumber>(type->objectForKey(kNMediaTypeHeight))->numberType(), NNumberTypeInt);
    EXPECT_DOUBLE_EQ(type->doubleForKey(kNMediaTypeFrameRate), 29.97);
    EXPECT_EQ(type->intForKey(kNMediaTypeFrameRate), 29);
    EXPECT_TRUE(type->dataForKey(kNMediaTypeExtraDataAVCC)->isEqual(data.get()));
    EXPECT_EQ(utf8(type->stringForKey(kNMediaTypeScale).get()), "half");
    // A getter of the wrong kind answers nothing.
    EXPECT_EQ(type->dataForKey(kNMediaTypeWidth), nullptr);
    EXPECT_EQ(type->stringForKey(kNMediaTypeExtraDataAVCC), nullptr);
    EXPECT_EQ(type->intForKey(kNMediaTypeExtraDataAVCC), 0);
    // Absent attributes.
    EXPECT_FALSE(type->hasKey(kNMediaTypePitch));
    EXPECT_EQ(type->intForKey(kNMediaTypePitch), 0);
    EXPECT_EQ(type->doubleForKey(kNMediaTypePitch), 0.0);
    EXPECT_EQ(type->objectForKey(kNMediaTypePitch), nullptr);
    type->removeKey(kNMediaTypeWidth);
    EXPECT_FALSE(type->hasKey(kNMediaTypeWidth));
}

TEST(MediaTypes, Descriptions) {
    NRef<NMediaType> pcm = NMediaType::pcmTypeWithChannels(2, 44100, 16);
    EXPECT_EQ(describeType(pcm.get()), "<pcm 44100x2x16>");

    NRef<NMutableMediaType> opus = NMutableMediaType::audioTypeWithFormat(kNMediaFormatOpus);
    opus->setIntForKey(kNMediaTypeSampleRate, 48000);
    opus->setIntForKey(kNMediaTypeChannels, 2);
    EXPECT_EQ(describeType(opus.get()), "<opus 48000x2x>");

    NRef<NMutableMediaType> h264 = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    h264->setIntForKey(kNMediaTypeWidth, 1920);
    EXPECT_EQ(describeType(h264.get()), "<h264 kNMediaTypeWidth: 1920 >");
    h264->setIntForKey(kNMediaTypeHeight, 1080);
    std::string two = describeType(h264.get());
    EXPECT_TRUE(two == "<h264 kNMediaTypeWidth: 1920 kNMediaTypeHeight: 1080 >" ||
                two == "<h264 kNMediaTypeHeight: 1080 kNMediaTypeWidth: 1920 >")
        << two;

    NRef<NMutableMediaType> nv12 = NMutableMediaType::videoTypeWithFormat(kNMediaFormatNV12);
    nv12->setIntForKey(kNMediaTypeUVOffset, 5);
    EXPECT_EQ(describeType(nv12.get()), "<kNMediaTypeNV12 : 5 >");
    EXPECT_EQ(describeType(NMediaType::videoTypeWithFormat(kNMediaFormatRFBDiff).get()),
              "<kNMediaTypeRFBDiff >");
    EXPECT_EQ(describeType(NMediaType::videoTypeWithFormat(999).get()), "< >");
}

TEST(MediaTypes, BufferSizes) {
    struct Case {
        const char* name;
        int32_t major;
        int32_t format;
        std::vector<std::pair<int32_t, int32_t>> attributes;
        int32_t size;
    } cases[] = {
        {"rgb565 with size", 2, 101, {{1, 640}, {2, 480}}, 614400},
        {"rgb565 without height", 2, 101, {{1, 640}}, -1},
        {"yv12 offsets", 2, 300, {{1, 40}, {2, 25}, {6, 0}, {8, 1000}, {10, 1250}}, 1500},
        {"yv12 without v offset", 2, 300, {{1, 40}, {2, 25}, {6, 0}, {8, 1000}}, -1},
        {"yv12 size wins", 2, 300, {{15, 77}, {1, 40}, {2, 25}, {6, 0}, {8, 1000}, {10, 1250}}, 77},
        {"pcm one second", 1, 1000, {{18, 44100}, {19, 2}, {20, 16}}, 176400},
        {"pcm without depth", 1, 1000, {{18, 44100}, {19, 2}}, -1},
        {"pcm size wins", 1, 1000, {{15, 4096}, {18, 44100}, {19, 2}, {20, 16}}, 4096},
        {"pcm on a video major", 2, 1000, {{15, 4096}}, -1},
        {"opus", 1, 1106, {{18, 48000}, {19, 2}, {20, 16}}, -1},
        {"rgb565 beyond an int", 2, 101, {{1, 65536}, {2, 65536}}, -1},
        {"pcm beyond an int", 1, 1000, {{18, 2000000000}, {19, 8}, {20, 32}}, -1},
    };
    for (const Case& c : cases) {
        NRef<NMutableMediaType> type = NMutableMediaType::mediaTypeWithMajorType(c.major, c.format);
        for (auto& attribute : c.attributes) type->setIntForKey(attribute.first, attribute.second);
        EXPECT_EQ(type->bufferSize(), c.size) << c.name;
    }
}

TEST(MediaTypes, FourCharacterCodes) {
    struct Case {
        int32_t format;
        int32_t given;
    } given[] = {{101, 0},  {300, 0x32315659}, {304, -1},  {402, 0x3447504D}, {403, 0x44495658},
                 {1000, 1}, {1102, 0x55},      {1103, -1}, {400, -1},         {1106, -1}};
    for (const Case& c : given)
        EXPECT_EQ(NMediaType::videoTypeWithFormat(c.format)->fourCC(), c.given) << c.format;

    struct Accepted {
        int32_t code;
        int32_t format;  // 0: refused
    } accepted[] = {{0x32315659, 300}, {0x3231564E, 304}, {0x3447504D, 402},  {0x44495658, 403},
                    {1, 1000},         {0x55, 1102},      {0x4134504D, 1103}, {0, 0},
                    {-1, 0},           {0x34363248, 0}};
    for (const Accepted& c : accepted) {
        NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(777);
        NResult result = type->setFormatFromFourCC(c.code);
        EXPECT_EQ(result, c.format ? NResultOK : NResultFail) << c.code;
        EXPECT_EQ(type->format(), c.format ? c.format : 777) << c.code;
    }
}

TEST(MediaTypes, EqualitySameFormatAndMatching) {
    NRef<NMutableMediaType> a = NMutableMediaType::audioTypeWithFormat(kNMediaFormatPCM);
    NRef<NMutableMediaType> b = NMutableMediaType::audioTypeWithFormat(kNMediaFormatPCM);
    for (NMutableMediaType* t : {a.get(), b.get()}) {
        t->setIntForKey(kNMediaTypeSampleRate, 48000);
        t->setIntForKey(kNMediaTypeChannels, 2);
        t->setIntForKey(kNMediaTypeDepthBits, 16);
    }
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    a->setIntForKey(kNMediaTypeBlockAlign, 4);
    b->setIntForKey(kNMediaTypeBlockAlign, 8);
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_TRUE(a->isSameFormat(b.get()));
    b->setIntForKey(kNMediaTypeChannels, 1);
    EXPECT_FALSE(a->isSameFormat(b.get()));
    EXPECT_FALSE(a->isSameFormat(nullptr));

    NRef<NMutableMediaType> small = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    NRef<NMutableMediaType> large = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    small->setIntForKey(kNMediaTypeWidth, 640);
    large->setIntForKey(kNMediaTypeWidth, 1920);
    EXPECT_TRUE(small->isSameFormat(large.get()));
    EXPECT_FALSE(small->isSameFormat(NMediaType::audioTypeWithFormat(kNMediaFormatH264).get()));

    // matchesType: every attribute of the other is here with an equal value.
    NRef<NMutableMediaType> pattern = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    EXPECT_TRUE(large->matchesType(pattern.get()));
    pattern->setIntForKey(kNMediaTypeWidth, 1920);
    EXPECT_TRUE(large->matchesType(pattern.get()));
    EXPECT_FALSE(small->matchesType(pattern.get()));
    pattern->setIntForKey(kNMediaTypeHeight, 1080);
    EXPECT_FALSE(large->matchesType(pattern.get()));
    EXPECT_FALSE(large->matchesType(nullptr));
}

TEST(MediaTypes, MutableCopiesAreIndependent) {
    NRef<NMediaType> pcm = NMediaType::pcmTypeWithChannels(2, 48000, 16);
    NRef<NObject> copied = pcm->mutableCopy();
    NMutableMediaType* copy = ncast<NMutableMediaType>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEqual(pcm.get()));
    copy->setIntForKey(kNMediaTypeChannels, 1);
    EXPECT_EQ(pcm->intForKey(kNMediaTypeChannels), 2);
    EXPECT_FALSE(copy->isEqual(pcm.get()));

    NRef<NMutableDictionary> given = NMutableDictionary::dictionary();
    given->setObjectForKey(NNumber::numberWithInt(640).get(), NNumber::numberWithInt(kNMediaTypeWidth).get());
    NRef<NMutableMediaType> over = NMutableMediaType::initWithMajorType(2, kNMediaFormatYV12, given.get());
    given->removeAllObjects();
    EXPECT_EQ(over->intForKey(kNMediaTypeWidth), 640);
}

// ---- the wire coding ----

struct Golden {
    const char* name;
    NRef<NMediaType> (*make)();
    const char* bytes;
};

const Golden kGoldenTypes[] = {
    {"empty", [] { return nnew<NMediaType>(); }, "00 00 10 00 2C 00"},
    {"h264 with a width",
     [] {
         NRef<NMutableMediaType> t = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
         t->setIntForKey(kNMediaTypeWidth, 1920);
         return NRef<NMediaType>(t);
     },
     "00 04 10 A0 06 2C 06 10 80 1E"},
    {"pcm with a rate",
     [] {
         NRef<NMutableMediaType> t = NMutableMediaType::audioTypeWithFormat(kNMediaFormatPCM);
         t->setIntForKey(kNMediaTypeSampleRate, 48000);
         return NRef<NMediaType>(t);
     },
     "00 02 10 D0 0F 2C 0A A0 02 80 EE 05"},
    {"avcc with a configuration record",
     [] {
         NRef<NMutableMediaType> t = NMutableMediaType::videoTypeWithFormat(kNMediaFormatAVCC);
         t->setDataForKey(kNMediaTypeExtraDataAVCC, NData::dataWithBytes("\x01\x64", 2).get());
         return NRef<NMediaType>(t);
     },
     "00 04 10 B4 06 2C 0A 96 02 04 01 64"},
    {"yv12 with a frame rate",
     [] {
         NRef<NMutableMediaType> t = NMutableMediaType::videoTypeWithFormat(kNMediaFormatYV12);
         t->setDoubleForKey(kNMediaTypeFrameRate, 25.0);
         return NRef<NMediaType>(t);
     },
     "00 04 10 D8 04 2C 12 04 00 00 00 00 00 00 39 40"},
    {"opus without attributes",
     [] { return NRef<NMediaType>(NMediaType::audioTypeWithFormat(kNMediaFormatOpus)); },
     "00 02 10 A4 11 2C 00"},
};

TEST(MediaTypeCoding, GoldenBytes) {
    for (const Golden& golden : kGoldenTypes) {
        NRef<NMediaType> type = golden.make();
        EXPECT_EQ(encodedHex(type.get()), golden.bytes) << golden.name;
        NRef<NMediaType> decoded = nnew<NMediaType>();
        EXPECT_EQ(decodeFromHex(decoded.get(), golden.bytes), NResultOK) << golden.name;
        EXPECT_TRUE(decoded->isEqual(type.get())) << golden.name << ": " << describeType(decoded.get());
    }
}

TEST(MediaTypeCoding, RoundTripOfEveryAttributeKind) {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatAVCC);
    type->setIntForKey(kNMediaTypeWidth, 3840);
    type->setIntForKey(kNMediaTypeHeight, 2160);
    type->setIntForKey(kNMediaTypeUVOffset, -7);
    type->setIntegerForKey(kNMediaTypeSize, 1LL << 40);
    type->setDoubleForKey(kNMediaTypeFrameRate, 59.94);
    type->setObjectForKey(kNMediaTypeFrameRate + 5, NSTR("caf\u00e9"));
    type->setDataForKey(kNMediaTypeExtraDataAnnexB, NData::dataWithBytes("\0\0\0\x01\x67", 5).get());
    type->setDataForKey(kNMediaTypeOSTypeInternalDescriptionData, NData::dataWithBytes(nullptr, 0).get());

    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    ASSERT_EQ(type->encode(encoder.get()), NResultOK);
    NRef<NData> bytes = NData::dataWithBytes(encoder->bytes(), encoder->length());
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoderWithData(bytes.get());
    ASSERT_NE(decoder, nullptr);
    NRef<NMediaType> decoded = nnew<NMediaType>();
    ASSERT_EQ(decoded->decode(decoder.get()), NResultOK);
    EXPECT_TRUE(decoded->isEqual(type.get())) << describeType(decoded.get());
    EXPECT_EQ(decoded->integerForKey(kNMediaTypeSize), 1LL << 40);
    EXPECT_EQ(decoded->intForKey(kNMediaTypeUVOffset), -7);
}

TEST(MediaTypeCoding, MalformedInputGivesTheFirstFailure) {
    struct Case {
        const char* name;
        const char* bytes;
        NResult result;
    } cases[] = {
        {"no major type", "10 04 2C 00", NResultNotFound},
        {"major type as a string", "08 02 41 10 04 2C 00", NResultNotFound},
        {"major type above 255", "00 D0 0F 10 04 2C 00", NResultOverflow},
        {"negative major type", "00 01 10 04 2C 00", NResultOverflow},
        {"no format", "00 04 2C 00", NResultNotFound},
        {"format above 32 bits", "00 04 10 80 80 80 80 20 2C 00", NResultOverflow},
        {"no attributes", "00 04 10 04", NResultNotFound},
        {"attributes not nested", "00 04 10 04 2A", NResultNotFound},
        {"attribute string not UTF-8", "00 04 10 04 2C 06 18 02 FF", NResultFail},
        {"nested attribute not indexable", "00 04 10 04 2C 06 1C 02 07", NResultFail},
    };
    for (const Case& c : cases) {
        NRef<NMediaType> type = nnew<NMediaType>();
        EXPECT_EQ(decodeFromHex(type.get(), c.bytes), c.result) << c.name;
    }
}

TEST(MediaTypeCoding, FailedAttributesKeepTheOldOnes) {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    type->setIntForKey(kNMediaTypeWidth, 640);
    // Major 1, format 1000, then a width and a string that is not UTF-8.
    EXPECT_EQ(decodeFromHex(type.get(), "00 02 10 D0 0F 2C 0E 10 80 1E 18 04 FF FE"), NResultFail);
    EXPECT_EQ(type->majorType(), kNMediaTypeMajorAudio);  // read before the failure
    EXPECT_EQ(type->format(), kNMediaFormatPCM);
    EXPECT_EQ(type->attributes()->count(), 1u);
    EXPECT_EQ(type->intForKey(kNMediaTypeWidth), 640);
}

TEST(MediaTypeCoding, NestedAttributeValuesOutliveTheBytes) {
    NRef<NMediaType> type = nnew<NMediaType>();
    // Attribute 5 holds a nested object with field 0 = 7.
    ASSERT_EQ(decodeFromHex(type.get(), "00 04 10 04 2C 08 5C 04 00 0E"), NResultOK);
    MDataDecoder* nested = ncast<MDataDecoder>(type->objectForKey(kNMediaTypeScale));
    ASSERT_NE(nested, nullptr);
    int64_t value = 0;
    EXPECT_EQ(nested->decodeInt64ForKey(&value, 0), NResultOK);
    EXPECT_EQ(value, 7);
}

}  // namespace
