// The transform base classes and their protocols, what the H.264 decoders share (the types they take
// and the parameter sets they read from them), the jitter buffer's order, and the H.264 level helpers.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/transforms/NH264Decoder.h"
#include "media/transforms/NH264Levels.h"
#include "media/transforms/NMediaJitterBuffer.h"
#include "media/transforms/NMediaTransform.h"
#include "media/types/NMediaType.h"

namespace {

class PlainVideoDecoder : public NVideoDecoder {
    N_OBJECT(PlainVideoDecoder)
};

class PlainAudioDecoder : public NAudioDecoder {
    N_OBJECT(PlainAudioDecoder)
};

// A transform that passes PCM samples through, one output per input, in order.
class PassThrough : public NMediaTransform, public MH264DecoderParams {
    N_OBJECT(PassThrough)
public:
    void* cast(const char* token) override {
        N_CAST_AS(PassThrough)
        N_CAST_AS(MH264DecoderParams)
        return NMediaTransform::cast(token);
    }
    NResult setSourceType(NMediaType* type) override {
        if (!type || type->format() != kNMediaFormatPCM) return NResultFail;
        type_ = NRef<NMediaType>(type);
        return NResultOK;
    }
    NResult writeSample(NMediaSample* sample, uint32_t) override {
        if (!type_) return NResultFail;
        queue_.push_back(NRef<NMediaSample>(sample));
        return NResultOK;
    }
    NRef<NMediaSample> readSample() override {
        if (queue_.empty()) return nullptr;
        NRef<NMediaSample> sample = queue_.front();
        queue_.pop_front();
        return sample;
    }
    NRef<NMediaType> outputType() override { return type_; }
    NResult profileLevel(int32_t*, int32_t*) override { return NResultNotImplemented; }
    NResult maxResolution(int64_t* width, int64_t* height) override {
        *width = 1920;
        *height = 1080;
        return NResultOK;
    }
    NResult maxMacroblocks(int64_t* capacity) override {
        *capacity = nh264MaxMacroblocksForLevel(41);
        return NResultOK;
    }

private:
    NRef<NMediaType> type_;
    std::deque<NRef<NMediaSample>> queue_;
};

TEST(MediaTransforms, BaseAnswers) {
    NRef<PlainVideoDecoder> video = nnew<PlainVideoDecoder>();
    EXPECT_EQ(video->status(), NResultNotImplemented);
    EXPECT_EQ(video->codecName(), nullptr);
    EXPECT_FALSE(video->isSoftwareDecoder());
    NRef<NMediaType> h264 = NMediaType::videoTypeWithFormat(kNMediaFormatH264);
    EXPECT_LT(video->setSourceType(h264.get()), 0);
    EXPECT_EQ(video->outputType(), nullptr);
    EXPECT_EQ(video->readSample(), nullptr);
    EXPECT_EQ(video->outputTypes()->count(), 0u);
    EXPECT_EQ(video->setOutputType(h264.get()), NResultNotImplemented);
    EXPECT_EQ(video->writeSample(nullptr, 0), NResultNotImplemented);

    // Casts answer the class tree and both protocols.
    EXPECT_NE(ncast<NVideoDecoder>(video.get()), nullptr);
    EXPECT_NE(ncast<NMediaTransform>(video.get()), nullptr);
    EXPECT_NE(ncast<MMediaDest>(video.get()), nullptr);
    EXPECT_NE(ncast<MMediaSourcePull>(video.get()), nullptr);
    EXPECT_NE(ncast<NObject>(video.get()), nullptr);
    EXPECT_NE(video->cast(MObject::kClass), nullptr);
    EXPECT_EQ(ncast<NAudioDecoder>(video.get()), nullptr);
    EXPECT_EQ(ncast<MHardwareCodecParams>(video.get()), nullptr);
    NRef<PlainAudioDecoder> audio = nnew<PlainAudioDecoder>();
    EXPECT_NE(ncast<NAudioDecoder>(audio.get()), nullptr);
    EXPECT_EQ(ncast<NVideoDecoder>(audio.get()), nullptr);
}

TEST(MediaTransforms, DrivenSampleBySample) {
    NRef<PassThrough> transform = nnew<PassThrough>();
    MMediaDest* dest = ncast<MMediaDest>(transform.get());
    MMediaSourcePull* source = ncast<MMediaSourcePull>(transform.get());
    ASSERT_NE(dest, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(dest->setSourceType(NMediaType::videoTypeWithFormat(kNMediaFormatH264).get()), NResultFail);
    EXPECT_EQ(source->outputType(), nullptr);
    NRef<NMediaType> pcm = NMediaType::pcmTypeWithChannels(2, 48000, 16);
    ASSERT_EQ(dest->setInputType(pcm.get()), NResultOK);
    EXPECT_EQ(source->currentOutputType().get(), pcm.get());
    EXPECT_EQ(source->readSample(), nullptr);

    NRef<NMediaSample> a = NMediaSample::sampleWithBytes(pcm.get(), "a", 1, 0, 1.0, nullptr);
    NRef<NMediaSample> b = NMediaSample::sampleWithBytes(pcm.get(), "b", 1, 0, 2.0, nullptr);
    EXPECT_EQ(dest->writeSample(a.get(), 0), NResultOK);
    EXPECT_EQ(dest->writeSample(b.get(), 0), NResultOK);
    EXPECT_EQ(source->pullSample().get(), a.get());
    EXPECT_EQ(source->readSample().get(), b.get());
    EXPECT_EQ(source->readSample(), nullptr);

    MH264DecoderParams* params = ncast<MH264DecoderParams>(transform.get());
    ASSERT_NE(params, nullptr);
    int64_t capacity = 0;
    EXPECT_EQ(params->maxMacroblocks(&capacity), NResultOK);
    EXPECT_EQ(capacity, 8192);
}

NRef<NMediaSample> sampleAt(double time, const char* name) {
    return NMediaSample::sampleWithBytes(nullptr, name, 1, 0, time, nullptr);
}

TEST(MediaJitterBuffer, KeepsTimeOrderAndArrivalOrderOfEqualTimes) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, char>> added;
        std::string taken;
    } cases[] = {
        {"out of order with a tie", {{2, 'a'}, {1, 'b'}, {3, 'c'}, {1, 'd'}}, "bdac"},
        {"untimed first", {{2, 'a'}, {-1, 'b'}, {1, 'c'}, {-1, 'd'}}, "bdca"},
        {"already in order", {{0, 'a'}, {0.5, 'b'}, {0.5, 'c'}}, "abc"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        NRef<NMediaJitterBuffer> jitter = NMediaJitterBuffer::bufferWithDelay(0.2);
        EXPECT_EQ(jitter->delay(), 0.2);
        for (auto& entry : c.added) {
            char name[2] = {entry.second, 0};
            EXPECT_EQ(jitter->addSample(sampleAt(entry.first, name).get()), NResultOK);
        }
        EXPECT_EQ(jitter->count(), c.added.size());
        std::string taken;
        while (NRef<NMediaSample> sample = jitter->takeSample())
            taken += static_cast<char>(sample->buffer()->bytes()[0]);
        EXPECT_EQ(taken, c.taken) << c.name;
    }
    NRef<NMediaJitterBuffer> jitter = NMediaJitterBuffer::bufferWithDelay(0);
    EXPECT_EQ(jitter->addSample(nullptr), NResultInvalidArguments);
}

TEST(H264Levels, MacroblocksAndPictures) {
    struct Case {
        int32_t level;
        int64_t macroblocks;
        int64_t width;
        int64_t height;
    } cases[] = {
        {13, 396, 352, 288},     {30, 1620, 720, 576},    {31, 3600, 1280, 720},  {32, 5120, 1280, 1024},
        {40, 8192, 1920, 1080},  {41, 8192, 1920, 1080},  {42, 8704, 1920, 1080}, {50, 22080, 3680, 1536},
        {51, 36864, 4096, 2160}, {52, 36864, 4096, 2160}, {20, 0, 0, 0},          {0, 0, 0, 0},
        {-1, 0, 0, 0},           {53, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nh264MaxMacroblocksForLevel(c.level), c.macroblocks) << c.level;
        NH264PictureSize size = nh264PictureSizeForLevel(c.level);
        EXPECT_EQ(size.width, c.width) << c.level;
        EXPECT_EQ(size.height, c.height) << c.level;
    }
}

TEST(H264Levels, TargetBitRates) {
    struct Case {
        int64_t width;
        int64_t height;
        double quality;
        int64_t rate;
    } cases[] = {
        {640, 480, 1.0, 307200},
        // 159999: the double arithmetic falls just short of 160000 and is truncated.
        {1280, 720, 0.5, static_cast<int64_t>(921600.0 / 256 / 2700 * 200000 * 0.6)},
        {1280, 720, 0.1, 159999},  // quality below 0.5 counts as 0.5
        {1280, 720, 1.0, static_cast<int64_t>(921600.0 / 256 / 2700 * 200000 * 0.6 * 1.7)},
        {1920, 1080, 0.5,
         static_cast<int64_t>(1920.0 * 1088 / 256 / 2700 * 200000 * 0.6)},  // rounded to 1088
        {832, 831, 0.5, static_cast<int64_t>(832.0 * 832 / 256 / 2700 * 200000 * 0.6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nh264TargetBitRate(c.width, c.height, c.quality), c.rate) << c.width << "x" << c.height;
    }
    // Pictures up to 691199 pixels (after rounding) are small; 691200 (800 x 864) is not.
    EXPECT_EQ(nh264TargetBitRate(800, 864, 0.5), static_cast<int64_t>(691200.0 / 256 / 2700 * 200000 * 0.6));
    EXPECT_EQ(nh264TargetBitRate(16, 16, 0.5), 307200);
    EXPECT_EQ(nh264TargetBitRate(int64_t{1} << 40, int64_t{1} << 40, 1.0), int64_t{9200000000000000000});
}

// The two forms of parameter sets a type carries, each type the decoders take or refuse, and a
// configuration record that is missing or does not parse.
TEST(H264Decoder, TakesH264TypesAndReadsTheirParameterSetsAsAnnexB) {
    const std::vector<uint8_t> annexB = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE};
    const std::vector<uint8_t> record = {1,    0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0,   2,
                                         0x67, 0x42, 1,    0,    2,    0x68, 0xCE};
    const std::vector<uint8_t> cut = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 9, 0x67};
    enum class Sets { None, AnnexB, Missing, Malformed };
    struct Case {
        const char* what;
        int32_t format;
        bool sized;
        int32_t dataKey;  // 0: no parameter sets
        const std::vector<uint8_t>* data;
        bool taken;
        Sets sets;
    };
    const Case cases[] = {
        {"Annex B with its sets", kNMediaFormatH264, true, kNMediaTypeExtraDataAnnexB, &annexB, true,
         Sets::AnnexB},
        {"Annex B without sets", kNMediaFormatH264, true, 0, nullptr, true, Sets::None},
        {"a record", kNMediaFormatAVCC, true, kNMediaTypeExtraDataAVCC, &record, true, Sets::AnnexB},
        {"no record", kNMediaFormatAVCC, true, 0, nullptr, true, Sets::Missing},
        {"a record cut short", kNMediaFormatAVCC, true, kNMediaTypeExtraDataAVCC, &cut, true,
         Sets::Malformed},
        {"Annex B sets on a length-prefixed type", kNMediaFormatAVCC, true, kNMediaTypeExtraDataAnnexB,
         &annexB, true, Sets::Missing},
        {"no size", kNMediaFormatH264, false, kNMediaTypeExtraDataAnnexB, &annexB, false, Sets::AnnexB},
        {"NV12", kNMediaFormatNV12, true, 0, nullptr, false, Sets::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(c.format);
        if (c.sized) {
            type->setIntForKey(kNMediaTypeWidth, 64);
            type->setIntForKey(kNMediaTypeHeight, 36);
        }
        if (c.dataKey)
            type->setDataForKey(c.dataKey, NData::dataWithBytes(c.data->data(), c.data->size()).get());
        EXPECT_EQ(NH264Decoder::isH264Type(type.get()), c.taken);
        const NH264Decoder::ParameterSets read = NH264Decoder::parameterSetsOf(type.get());
        EXPECT_EQ(read.missingRecord, c.sets == Sets::Missing);
        EXPECT_EQ(read.malformedRecord, c.sets == Sets::Malformed);
        ASSERT_EQ(read.sets != nullptr, c.sets == Sets::AnnexB);
        if (read.sets) {
            EXPECT_EQ(std::vector<uint8_t>(read.sets->bytes(), read.sets->bytes() + read.sets->length()),
                      annexB);
        }
    }
    EXPECT_FALSE(NH264Decoder::isH264Type(nullptr));
    EXPECT_EQ(NH264Decoder::parameterSetsOf(nullptr).sets, nullptr);
}

}  // namespace
