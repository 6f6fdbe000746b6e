// The AAC decoder over the stand-in's transform (libavcodec): ffmpeg-made frames decode to what
// ffmpeg's own decoding gives, with the frames' times; the set-up rules and the transform's user data;
// hostile frames are refused and decoding goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "AACClips.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "media/mediafoundation/NMFAACDecoder.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

constexpr int32_t kFrameSamples = 1024;

NRef<NMediaType> aacType(int32_t rate, int32_t channels) {
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatMP4A);
    type->setIntForKey(kNMediaTypeSampleRate, rate);
    type->setIntForKey(kNMediaTypeChannels, channels);
    type->setIntForKey(kNMediaTypeDepthBits, 0);
    return type;
}

NRef<NMediaSample> frameSample(NMediaType* type, const aacclips::Bytes& bytes, double time) {
    return NMediaSample::sampleWithBytes(type, bytes.data(), bytes.size(), 0, time, nullptr);
}

NRef<NMFAACDecoder> decoderFor(int32_t rate, int32_t channels) {
    NRef<NMFAACDecoder> decoder = nadoptNew(new NMFAACDecoder());
    NRef<NMediaType> type = aacType(rate, channels);
    EXPECT_EQ(decoder->setSourceType(type.get()), NResultOK);
    return decoder;
}

// The PCM of every queued sample, appended; their times in `times`.
void drain(NMFAACDecoder* decoder, std::vector<int16_t>* pcm, std::vector<double>* times = nullptr) {
    while (NRef<NMediaSample> sample = decoder->readSample()) {
        NMediaSampleBuffer* buffer = sample->buffer();
        const auto* values = reinterpret_cast<const int16_t*>(buffer->bytes());
        pcm->insert(pcm->end(), values, values + buffer->length() / sizeof(int16_t));
        if (times) times->push_back(sample->time());
    }
}

struct Format {
    int32_t rate, channels;
};

class AACDecoding : public ::testing::TestWithParam<Format> {};

TEST_P(AACDecoding, FramesDecodeAsFFmpegDecodesThemWithTheirTimes) {
    if (!aacclips::haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/packages.txt)";
    Format format = GetParam();
    TempFolder folder("aac");
    std::string error;
    aacclips::AACClip clip = aacclips::makeAACClip(folder, format.rate, format.channels, 0.5, &error);
    ASSERT_TRUE(error.empty()) << error;
    NRef<NMFAACDecoder> decoder = decoderFor(format.rate, format.channels);
    NRef<NMediaType> type = aacType(format.rate, format.channels);
    std::vector<int16_t> pcm;
    std::vector<double> times;
    for (size_t i = 0; i < clip.frames.size(); ++i) {
        double time = 10.0 + double(i) * kFrameSamples / format.rate;
        NRef<NMediaSample> frame = frameSample(type.get(), clip.frames[i], time);
        ASSERT_EQ(decoder->writeSample(frame.get(), 0), NResultOK) << "frame " << i;
        size_t before = times.size();
        drain(decoder.get(), &pcm, &times);
        ASSERT_EQ(times.size(), before + 1) << "frame " << i;
        EXPECT_NEAR(times.back(), time, 1e-6);
    }
    ASSERT_EQ(pcm.size(), clip.reference.size());
    size_t worst = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
        worst = std::max(worst, size_t(std::abs(pcm[i] - clip.reference[i])));
    EXPECT_LE(worst, 1u);
    NRef<NMediaType> output = decoder->outputType();
    EXPECT_EQ(output->format(), kNMediaFormatPCM);
    EXPECT_EQ(output->integerForKey(kNMediaTypeSampleRate), format.rate);
    EXPECT_EQ(output->integerForKey(kNMediaTypeChannels), format.channels);
    EXPECT_EQ(output->integerForKey(kNMediaTypeDepthBits), 16);
}

INSTANTIATE_TEST_SUITE_P(Formats, AACDecoding,
                         ::testing::Values(Format{44100, 2}, Format{48000, 1}, Format{22050, 2},
                                           Format{8000, 1}));

TEST(AACDecoder, SourceTypeRules) {
    struct Case {
        int32_t format, rate, channels;
        bool depth, accepted;
    };
    const Case cases[] = {
        {kNMediaFormatMP4A, 44100, 2, true, true},   {kNMediaFormatMP4A, 11025, 1, true, true},
        {kNMediaFormatMP4A, 7350, 2, true, false},   {kNMediaFormatMP4A, 96000, 2, true, false},
        {kNMediaFormatMP4A, 44100, 3, true, false},  {kNMediaFormatMP4A, 44100, 0, true, false},
        {kNMediaFormatMP4A, 44100, 2, false, false}, {kNMediaFormatPCM, 44100, 2, true, false},
    };
    for (const Case& c : cases) {
        NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(c.format);
        type->setIntForKey(kNMediaTypeSampleRate, c.rate);
        type->setIntForKey(kNMediaTypeChannels, c.channels);
        if (c.depth) type->setIntForKey(kNMediaTypeDepthBits, 24);
        NRef<NMFAACDecoder> decoder = nadoptNew(new NMFAACDecoder());
        EXPECT_EQ(decoder->setSourceType(type.get()) == NResultOK, c.accepted)
            << c.rate << " Hz " << c.channels;
        EXPECT_EQ(bool(decoder->outputType()), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(decoder->outputType()->integerForKey(kNMediaTypeDepthBits), 16);
        }
    }
    NRef<NMFAACDecoder> decoder = nadoptNew(new NMFAACDecoder());
    NRef<NMediaType> type = aacType(48000, 2);
    NRef<NMediaSample> frame = frameSample(type.get(), aacclips::Bytes(10, 0x21), 0);
    EXPECT_EQ(decoder->writeSample(frame.get(), 0), NResultFail);
    EXPECT_EQ(decoder->outputTypes()->count(), 1u);
    EXPECT_STREQ(decoder->codecName()->UTF8String(), "aac");
    NRef<NMediaType> pcm = NMediaType::audioTypeWithFormat(kNMediaFormatPCM);
    EXPECT_EQ(decoder->setOutputType(pcm.get()), NResultOK);
    EXPECT_EQ(decoder->setOutputType(type.get()), NResultFail);
}

TEST(AACDecoder, UserDataCarriesTheAudioSpecificConfig) {
    struct Case {
        int32_t rate, channels;
        std::vector<uint8_t> config;  // the last two bytes, or none for no blob
    };
    const Case cases[] = {
        {48000, 2, {0x11, 0x90}}, {44100, 1, {0x12, 0x08}}, {8000, 2, {0x15, 0x90}},
        {7350, 1, {0x16, 0x08}},  {44100, 8, {}},           {50000, 2, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> blob = NMFAACDecoder::userData(c.rate, c.channels);
        if (c.config.empty()) {
            EXPECT_TRUE(blob.empty()) << c.rate << " " << c.channels;
            continue;
        }
        std::vector<uint8_t> expected = {0, 0, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.config[0], c.config[1]};
        EXPECT_EQ(blob, expected) << c.rate << " " << c.channels;
    }
}

// Garbage, a cut frame, an empty sample, an oversized one and a stereo frame in a mono stream are
// refused; each time the next good frame still decodes.
TEST(AACDecoder, HostileFramesAreRefusedAndDecodingGoesOn) {
    if (!aacclips::haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/packages.txt)";
    TempFolder folder("aac-hostile");
    std::string error;
    aacclips::AACClip mono = aacclips::makeAACClip(folder, 44100, 1, 0.3, &error);
    ASSERT_TRUE(error.empty()) << error;
    aacclips::AACClip stereo = aacclips::makeAACClip(folder, 44100, 2, 0.3, &error);
    ASSERT_TRUE(error.empty()) << error;
    aacclips::Bytes garbage(300);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 73 + 41);
    const aacclips::Bytes& good = mono.frames[5];
    const std::vector<aacclips::Bytes> hostile = {
        garbage, aacclips::Bytes(good.begin(), good.begin() + long(good.size() / 3)), aacclips::Bytes(),
        aacclips::Bytes(100000, 0xFF), stereo.frames[5]};
    NRef<NMFAACDecoder> decoder = decoderFor(44100, 1);
    NRef<NMediaType> type = aacType(44100, 1);
    for (size_t i = 0; i < hostile.size(); ++i) {
        NRef<NMediaSample> bad = frameSample(type.get(), hostile[i], 0);
        EXPECT_EQ(decoder->writeSample(bad.get(), 0), NResultFail) << "hostile frame " << i;
        EXPECT_FALSE(decoder->readSample()) << "hostile frame " << i;
        NRef<NMediaSample> frame = frameSample(type.get(), good, 1.0);
        ASSERT_EQ(decoder->writeSample(frame.get(), 0), NResultOK) << "after hostile frame " << i;
        NRef<NMediaSample> pcm = decoder->readSample();
        ASSERT_TRUE(pcm);
        EXPECT_EQ(pcm->buffer()->length(), uint64_t(kFrameSamples) * sizeof(int16_t));
    }
}

// A time that is no number of 100-ns units is taken as 0, not converted out of range.
TEST(AACDecoder, TimesOutOfRangeAreTakenAsZero) {
    if (!aacclips::haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/packages.txt)";
    TempFolder folder("aac-times");
    std::string error;
    aacclips::AACClip clip = aacclips::makeAACClip(folder, 48000, 2, 0.2, &error);
    ASSERT_TRUE(error.empty()) << error;
    NRef<NMFAACDecoder> decoder = decoderFor(48000, 2);
    NRef<NMediaType> type = aacType(48000, 2);
    for (double time : {1e300, 5.0}) {
        NRef<NMediaSample> frame = frameSample(type.get(), clip.frames[2], time);
        ASSERT_EQ(decoder->writeSample(frame.get(), 0), NResultOK);
        NRef<NMediaSample> pcm = decoder->readSample();
        ASSERT_TRUE(pcm);
        EXPECT_DOUBLE_EQ(pcm->time(), time > 1e10 ? 0.0 : time);
    }
}

}  // namespace
