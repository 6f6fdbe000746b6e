// The OpenH264 decoder against ffmpeg: clips made by ffmpeg (libx264) at several sizes, the parameter
// sets in the type as Annex B or as a configuration record, every output layout, compared byte for byte
// with ffmpeg's decoding; the set-up rules, the size limit, malformed and hostile input.
#include <gtest/gtest.h>

#include <cstring>

#include "CodecClips.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "media/codecs/NOpenH264Decoder.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/transforms/NMediaDecoderChoice.h"
#include "media/types/NMediaType.h"
#include "media/types/NMediaTypeConverter.h"
#include "support/LogCapture.h"

namespace {

using codecclips::Bytes;
using codecclips::H264Clip;

constexpr double kFrameSeconds = 0.04;

#define REQUIRE_FFMPEG() \
    if (!codecclips::haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/packages.txt)"

enum class Form { annexB, avcc };

NRef<NMediaType> streamType(const H264Clip& clip, Form form, int32_t width, int32_t height) {
    NRef<NMutableMediaType> type =
        NMutableMediaType::videoTypeWithFormat(form == Form::annexB ? kNMediaFormatH264 : kNMediaFormatAVCC);
    type->setIntForKey(kNMediaTypeWidth, width);
    type->setIntForKey(kNMediaTypeHeight, height);
    const Bytes& sets = clip.parameterSets;
    if (form == Form::annexB) {
        type->setDataForKey(kNMediaTypeExtraDataAnnexB, NData::dataWithBytes(sets.data(), sets.size()).get());
    } else {
        NRef<NMutableData> record = NMediaTypeConverter::avccFromAnnexB(sets.data(), sets.size(), 4);
        EXPECT_TRUE(record);
        type->setDataForKey(kNMediaTypeExtraDataAVCC, record.get());
    }
    return type;
}

NRef<NMediaSample> unitSample(const H264Clip& clip, Form form, size_t index) {
    Bytes bytes =
        form == Form::annexB ? clip.accessUnits[index] : codecclips::lengthPrefixed(clip.accessUnits[index]);
    return NMediaSample::sampleWithBytes(nullptr, bytes.data(), bytes.size(), 0,
                                         double(index) * kFrameSeconds, nullptr);
}

// Reads byte (x, y) of a plane placed by the type's offset and pitch attributes.
struct PlaneReader {
    const uint8_t* bytes;
    uint64_t length;
    int64_t offset, pitch;
    uint8_t at(int64_t x, int64_t y) const {
        int64_t index = offset + y * pitch + x;
        EXPECT_LT(uint64_t(index), length);
        return uint64_t(index) < length ? bytes[index] : 0;
    }
};

PlaneReader plane(NMediaSample* sample, int32_t offsetKey, int32_t pitchKey) {
    NMediaType* type = sample->type();
    return PlaneReader{sample->buffer()->bytes(), sample->buffer()->length(), type->integerForKey(offsetKey),
                       type->integerForKey(pitchKey)};
}

// The decoded picture in ffmpeg's yuv420p layout, from any of the three output layouts.
std::string asYUV420(NMediaSample* sample) {
    NMediaType* type = sample->type();
    int32_t w = type->intForKey(kNMediaTypeWidth), h = type->intForKey(kNMediaTypeHeight);
    int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::string out;
    if (type->format() == kNMediaFormat2VUY) {
        PlaneReader words{sample->buffer()->bytes(), sample->buffer()->length(), 0,
                          type->integerForKey(kNMediaTypePitch)};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) out += char(words.at((x / 2) * 4 + 1 + (x & 1) * 2, y));
        // Both rows of a pair carry the pair's chroma: take the first and check the second.
        for (int32_t component : {0, 2})
            for (int32_t y = 0; y < ch; ++y)
                for (int32_t x = 0; x < cw; ++x) {
                    out += char(words.at(x * 4 + component, 2 * y));
                    if (2 * y + 1 < h) {
                        EXPECT_EQ(words.at(x * 4 + component, 2 * y + 1), words.at(x * 4 + component, 2 * y));
                    }
                }
        return out;
    }
    PlaneReader luma = plane(sample, kNMediaTypeYOffset, kNMediaTypeYPitch);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out += char(luma.at(x, y));
    if (type->format() == kNMediaFormatNV12) {
        PlaneReader uv = plane(sample, kNMediaTypeUVOffset, kNMediaTypeUVPitch);
        for (int32_t component : {0, 1})
            for (int32_t y = 0; y < ch; ++y)
                for (int32_t x = 0; x < cw; ++x) out += char(uv.at(2 * x + component, y));
        return out;
    }
    for (auto [offsetKey, pitchKey] : {std::pair{kNMediaTypeUOffset, kNMediaTypeUPitch},
                                       std::pair{kNMediaTypeVOffset, kNMediaTypeVPitch}}) {
        PlaneReader chroma = plane(sample, offsetKey, pitchKey);
        for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < cw; ++x) out += char(chroma.at(x, y));
    }
    return out;
}

// Feeds every access unit, reading after each; answers the pictures in order.
std::vector<NRef<NMediaSample>> decodeAll(NOpenH264Decoder* decoder, const H264Clip& clip, Form form) {
    std::vector<NRef<NMediaSample>> pictures;
    for (size_t i = 0; i < clip.accessUnits.size(); ++i) {
        EXPECT_EQ(decoder->writeSample(unitSample(clip, form, i).get(), 0), NResultOK);
        while (NRef<NMediaSample> picture = decoder->readSample()) pictures.push_back(picture);
    }
    return pictures;
}

// Baseline pictures come out with their own access unit; the library holds one picture back in
// other profiles (display order), so the last one stays inside.
void expectMatchesReference(const H264Clip& clip, const std::vector<NRef<NMediaSample>>& pictures,
                            uint64_t heldBack = 0) {
    ASSERT_EQ(pictures.size(), clip.frameCount() - heldBack);
    for (size_t i = 0; i < pictures.size(); ++i) {
        NMediaType* type = pictures[i]->type();
        ASSERT_EQ(type->intForKey(kNMediaTypeWidth), clip.width) << "frame " << i;
        ASSERT_EQ(type->intForKey(kNMediaTypeHeight), clip.height) << "frame " << i;
        EXPECT_DOUBLE_EQ(pictures[i]->time(), double(i) * kFrameSeconds) << "frame " << i;
        std::string expected = clip.reference.substr(i * clip.frameBytes(), clip.frameBytes());
        ASSERT_TRUE(asYUV420(pictures[i].get()) == expected) << "frame " << i << " differs from ffmpeg's";
    }
}

// A video output that takes decoded pictures only.
class PictureOutput : public NObject, public MMediaDest {
    N_OBJECT(PictureOutput)
public:
    void* cast(const char* token) override {
        N_CAST_AS(MMediaDest)
        return NObject::cast(token);
    }
    NResult setSourceType(NMediaType* type) override {
        return type->format() == kNMediaFormatH264 ? NResultFail : NResultOK;
    }
    NResult writeSample(NMediaSample*, uint32_t) override { return NResultOK; }
};

struct ClipCase {
    int32_t width, height;
    const char* profile;
    Form form;
    int32_t outputFormat;
};

TEST(OpenH264Decoder, DecodesFFmpegClipsByteIdentical) {
    REQUIRE_FFMPEG();
    TempFolder folder("h264");
    const ClipCase cases[] = {
        {64, 48, "baseline", Form::annexB, kNMediaFormatYV12},
        {70, 38, "baseline", Form::avcc, kNMediaFormatYV12},  // sides that are not whole macroblocks
        {70, 38, "baseline", Form::annexB, kNMediaFormat2VUY},
        {176, 144, "main", Form::avcc, kNMediaFormat2VUY},    // CABAC
        {350, 202, "high", Form::annexB, kNMediaFormatNV12},  // 8x8 transforms
        {2, 2, "baseline", Form::avcc, kNMediaFormatNV12},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.profile << " form "
                                        << int(c.form) << " output " << c.outputFormat);
        std::string error;
        H264Clip clip = codecclips::makeH264Clip(folder, c.width, c.height, 14, c.profile, &error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_GE(clip.accessUnits.size(), 14u);
        NRef<NOpenH264Decoder> decoder = nnew<NOpenH264Decoder>();
        ASSERT_EQ(decoder->setOutputType(NMediaType::videoTypeWithFormat(c.outputFormat).get()), NResultOK);
        ASSERT_EQ(decoder->setSourceType(streamType(clip, c.form, c.width, c.height).get()), NResultOK);
        std::vector<NRef<NMediaSample>> pictures = decodeAll(decoder.get(), clip, c.form);
        expectMatchesReference(clip, pictures, std::string(c.profile) == "baseline" ? 0 : 1);
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(pictures[0]->type()->format(), c.outputFormat);
        EXPECT_EQ(pictures.back()->type(), decoder->outputType().get());  // one type while the layout holds
    }
}

// The pictures take the size the stream has, not the one the type declares.
TEST(OpenH264Decoder, PicturesAreSizedFromTheStreamNotTheDeclaredSize) {
    REQUIRE_FFMPEG();
    TempFolder folder("h264");
    std::string error;
    H264Clip clip = codecclips::makeH264Clip(folder, 176, 144, 4, "baseline", &error);
    ASSERT_TRUE(error.empty()) << error;
    for (auto [w, h] : {std::pair{64, 48}, std::pair{640, 480}}) {
        for (int32_t format : {kNMediaFormatYV12, kNMediaFormat2VUY, kNMediaFormatNV12}) {
            SCOPED_TRACE(testing::Message() << "declared " << w << "x" << h << " output " << format);
            NRef<NOpenH264Decoder> decoder = nnew<NOpenH264Decoder>();
            ASSERT_EQ(decoder->setOutputType(NMediaType::videoTypeWithFormat(format).get()), NResultOK);
            ASSERT_EQ(decoder->setSourceType(streamType(clip, Form::annexB, w, h).get()), NResultOK);
            expectMatchesReference(clip, decodeAll(decoder.get(), clip, Form::annexB));
        }
    }
}

TEST(OpenH264Decoder, SetUpTakesH264VideoTypesWithinTheSizeLimit) {
    auto typeOf = [](int32_t major, int32_t format, int32_t width, int32_t height) {
        NRef<NMutableMediaType> type = NMutableMediaType::mediaTypeWithMajorType(major, format);
        if (width) type->setIntForKey(kNMediaTypeWidth, width);
        if (height) type->setIntForKey(kNMediaTypeHeight, height);
        return type;
    };
    struct Case {
        const char* name;
        NRef<NMutableMediaType> type;
        NResult expected;
    } cases[] = {
        {"annex b", typeOf(kNMediaTypeMajorVideo, kNMediaFormatH264, 1920, 1080), NResultOK},
        {"length-prefixed without record", typeOf(kNMediaTypeMajorVideo, kNMediaFormatAVCC, 1920, 1080),
         NResultOK},
        {"4096 x 2304", typeOf(kNMediaTypeMajorVideo, kNMediaFormatH264, 4096, 2304), NResultOK},
        {"4096 x 2320", typeOf(kNMediaTypeMajorVideo, kNMediaFormatH264, 4096, 2320), NResultFail},
        {"negative height", typeOf(kNMediaTypeMajorVideo, kNMediaFormatH264, 64, -64), NResultFail},
        {"no height", typeOf(kNMediaTypeMajorVideo, kNMediaFormatH264, 64, 0), NResultFail},
        {"audio", typeOf(kNMediaTypeMajorAudio, kNMediaFormatH264, 64, 64), NResultFail},
        {"hevc", typeOf(kNMediaTypeMajorVideo, kNMediaFormatHEVC, 64, 64), NResultFail},
    };
    for (Case& c : cases) {
        LogCapture log;
        NRef<NOpenH264Decoder> decoder = nnew<NOpenH264Decoder>();
        EXPECT_EQ(decoder->setSourceType(c.type.get()), c.expected) << c.name;
        if (std::string(c.name) == "4096 x 2320") {
            EXPECT_TRUE(log.mentions("Decoder fails: frame size too big (4096x2320)")) << log.text();
        }
        if (std::string(c.name) == "length-prefixed without record") {
            EXPECT_TRUE(log.mentions("No extradata!")) << log.text();
        }
    }
    // A configuration record that does not parse is refused.
    NRef<NMutableMediaType> broken = typeOf(kNMediaTypeMajorVideo, kNMediaFormatAVCC, 64, 64);
    const uint8_t record[] = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x40, 0x67};
    broken->setDataForKey(kNMediaTypeExtraDataAVCC, NData::dataWithBytes(record, sizeof(record)).get());
    EXPECT_EQ(nnew<NOpenH264Decoder>()->setSourceType(broken.get()), NResultFail);
    // Before set-up there is nothing to decode into.
    NRef<NMediaSample> sample =
        NMediaSample::sampleWithBytes(nullptr, record, sizeof(record), 0, -1, nullptr);
    EXPECT_EQ(nnew<NOpenH264Decoder>()->writeSample(sample.get(), 0), NResultFail);
}

TEST(OpenH264Decoder, OutputTypesAndTheDecoderItself) {
    NRef<NOpenH264Decoder> decoder = nnew<NOpenH264Decoder>();
    NRef<NArray> types = decoder->outputTypes();
    ASSERT_EQ(types->count(), 3u);
    EXPECT_EQ(ncast<NMediaType>(types->objectAtIndexNoRetain(0))->format(), kNMediaFormatYV12);
    EXPECT_EQ(ncast<NMediaType>(types->objectAtIndexNoRetain(1))->format(), kNMediaFormat2VUY);
    EXPECT_EQ(ncast<NMediaType>(types->objectAtIndexNoRetain(2))->format(), kNMediaFormatNV12);
    EXPECT_EQ(decoder->outputType()->format(), kNMediaFormat2VUY);  // the default
    EXPECT_EQ(decoder->setOutputType(NMediaType::videoTypeWithFormat(305).get()), NResultFail);
    EXPECT_EQ(decoder->setOutputType(NMediaType::videoTypeWithFormat(kNMediaFormatNV12).get()), NResultOK);
    EXPECT_EQ(decoder->outputType()->format(), kNMediaFormatNV12);

    EXPECT_EQ(decoder->status(), NResultOK);
    EXPECT_STREQ(decoder->codecName()->UTF8String(), "OpenH264");
    EXPECT_TRUE(decoder->isSoftwareDecoder());
    EXPECT_EQ(ncast<NVideoDecoder>(decoder.get()), decoder.get());
    MH264DecoderParams* params = ncast<MH264DecoderParams>(decoder.get());
    ASSERT_TRUE(params);
    int32_t profile = 0, level = 0;
    int64_t width = 0, height = 0, macroblocks = 0;
    EXPECT_EQ(params->profileLevel(&profile, &level), NResultOK);
    EXPECT_EQ(params->maxResolution(&width, &height), NResultOK);
    EXPECT_EQ(params->maxMacroblocks(&macroblocks), NResultOK);
    EXPECT_EQ(std::vector<int64_t>({profile, level, width, height, macroblocks}),
              std::vector<int64_t>({1, 52, 1920, 1080, 8100}));
    EXPECT_FALSE(ncast<MHardwareCodecParams>(decoder.get()));
}

TEST(OpenH264Decoder, OnlyTheLastUnreadPictureIsKept) {
    REQUIRE_FFMPEG();
    TempFolder folder("h264");
    std::string error;
    H264Clip clip = codecclips::makeH264Clip(folder, 64, 48, 3, "baseline", &error);
    ASSERT_TRUE(error.empty()) << error;
    NRef<NOpenH264Decoder> decoder = nnew<NOpenH264Decoder>();
    ASSERT_EQ(decoder->setSourceType(streamType(clip, Form::annexB, 64, 48).get()), NResultOK);
    EXPECT_EQ(decoder->writeSample(unitSample(clip, Form::annexB, 0).get(), 0), NResultOK);
    EXPECT_EQ(decoder->writeSample(unitSample(clip, Form::annexB, 1).get(), 0), NResultOK);
    NRef<NMediaSample> picture = decoder->readSample();
    ASSERT_TRUE(picture);
    EXPECT_DOUBLE_EQ(picture->time(), kFrameSeconds);
    EXPECT_FALSE(decoder->readSample());
}

// Lengths that run past the sample, units cut short and garbage: no picture from them, the sample left
// as it was, and the stream decodes as before afterwards.
TEST(OpenH264Decoder, MalformedAccessUnitsAreDroppedAndDecodingGoesOn) {
    REQUIRE_FFMPEG();
    TempFolder folder("h264");
    std::string error;
    H264Clip clip = codecclips::makeH264Clip(folder, 70, 38, 6, "baseline", &error);
    ASSERT_TRUE(error.empty()) << error;
    Bytes unit = codecclips::lengthPrefixed(clip.accessUnits[0]);
    Bytes overlong = unit;
    overlong[0] = 0x7F;  // a length far past the end
    Bytes cut(unit.begin(), unit.begin() + long(unit.size() / 2));
    Bytes garbage(300);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
    garbage[0] = garbage[1] = garbage[2] = 0;
    garbage[3] = 40;

    NRef<NOpenH264Decoder> decoder = nnew<NOpenH264Decoder>();
    ASSERT_EQ(decoder->setOutputType(NMediaType::videoTypeWithFormat(kNMediaFormatYV12).get()), NResultOK);
    ASSERT_EQ(decoder->setSourceType(streamType(clip, Form::avcc, 70, 38).get()), NResultOK);
    for (const Bytes& bad : {overlong, cut, garbage, Bytes{}}) {
        NRef<NMediaSample> sample =
            NMediaSample::sampleWithBytes(nullptr, bad.data(), bad.size(), 0, -1, nullptr);
        EXPECT_EQ(decoder->writeSample(sample.get(), 0), NResultOK);
        EXPECT_EQ(Bytes(sample->buffer()->bytes(), sample->buffer()->bytes() + sample->buffer()->length()),
                  bad);
        EXPECT_FALSE(decoder->readSample()) << bad.size();
    }
    expectMatchesReference(clip, decodeAll(decoder.get(), clip, Form::avcc));
}

// The decoder choice finds it through the class factory for an H.264 stream.
TEST(OpenH264Decoder, IsChosenForH264Streams) {
    NRef<PictureOutput> output = nnew<PictureOutput>();
    NVideoDecoderChoiceOptions options;
    options.videoOutput = output.get();
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    type->setIntForKey(kNMediaTypeWidth, 1280);
    type->setIntForKey(kNMediaTypeHeight, 720);
    NRef<NMediaTransform> decoder;
    ASSERT_EQ(
        nmediaChooseVideoDecoder(type.get(), options, nmediaFactoryCreator(NVideoDecoder::kClass), &decoder),
        NResultOK);
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->className(), "NOpenH264Decoder");
}

}  // namespace

#undef REQUIRE_FFMPEG
