// The Intel H.264 encoder's set-up against the scripted dispatcher: the encoding parameters, the output
// types with the parameter sets, the failures of each step, the unfinished sample path, and the
// conversions of its settings into the SDK's codes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "MfxTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "media/hardware/NIntelH264Encoder.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "media/types/NMediaTypeConverter.h"
#include "support/LogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kEncoderSPS = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x28, 0xDA, 0x01, 0xE0, 0x08, 0x9F, 0x96};
const Bytes kEncoderPPS = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};

NRef<NMediaType> nv12Type(int32_t width, int32_t height, int32_t format = kNMediaFormatNV12) {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(format);
    type->setIntForKey(kNMediaTypeWidth, width);
    type->setIntForKey(kNMediaTypeHeight, height);
    return NRef<NMediaType>(type.get());
}

Bytes dataBytes(NData* data) {
    return data ? Bytes(data->bytes(), data->bytes() + data->length()) : Bytes{};
}

class IntelEncoder : public testing::Test {
protected:
    IntelEncoder() {
        encoder->setDeviceMakerForTesting(&mfxtest::makeScriptedDevice);
        encoder->setClockForTesting(&clock);
        mfxtest::script().sps = kEncoderSPS;
        mfxtest::script().pps = kEncoderPPS;
    }
    mfxtest::ScriptedDispatcher dispatcher;
    mfxtest::StepClock clock;
    NRef<NIntelH264Encoder> encoder = nnew<NIntelH264Encoder>();
};

// A 1366 x 768 source: whole macroblocks with the picture cropped, Baseline 4.0, ICQ 26, no B frames,
// 60 frames a second, input in video memory.
TEST_F(IntelEncoder, SetUpFillsTheEncodingParameters) {
    NRef<NMediaType> type = nv12Type(1366, 768);
    ASSERT_EQ(encoder->setSourceType(type.get()), NResultOK);
    const mfxVideoParam& p = mfxtest::script().encodeInitParams;
    EXPECT_EQ(p.AsyncDepth, 1);
    EXPECT_EQ(p.IOPattern, MFX_IOPATTERN_IN_VIDEO_MEMORY);
    EXPECT_EQ(p.mfx.CodecId, uint32_t(MFX_CODEC_AVC));
    EXPECT_EQ(p.mfx.CodecProfile, MFX_PROFILE_AVC_BASELINE);
    EXPECT_EQ(p.mfx.CodecLevel, MFX_LEVEL_AVC_4);
    EXPECT_EQ(p.mfx.TargetUsage, 4);
    EXPECT_EQ(p.mfx.GopPicSize, 0);
    EXPECT_EQ(p.mfx.GopRefDist, 1);
    EXPECT_EQ(p.mfx.RateControlMethod, MFX_RATECONTROL_ICQ);
    EXPECT_EQ(p.mfx.ICQQuality, 26);
    EXPECT_EQ(p.mfx.NumRefFrame, 1);
    EXPECT_EQ(p.mfx.FrameInfo.FourCC, uint32_t(MFX_FOURCC_NV12));
    EXPECT_EQ(p.mfx.FrameInfo.Width, 1376);
    EXPECT_EQ(p.mfx.FrameInfo.Height, 768);
    EXPECT_EQ(p.mfx.FrameInfo.CropW, 1366);
    EXPECT_EQ(p.mfx.FrameInfo.CropH, 768);
    EXPECT_EQ(p.mfx.FrameInfo.FrameRateExtN, 60u);
    EXPECT_EQ(p.mfx.FrameInfo.FrameRateExtD, 1u);
    EXPECT_EQ(p.mfx.FrameInfo.PicStruct, MFX_PICSTRUCT_PROGRESSIVE);
    EXPECT_EQ(p.mfx.FrameInfo.ChromaFormat, MFX_CHROMAFORMAT_YUV420);
    EXPECT_EQ(encoder->bufferSizeKBForTesting(), 1234);
    EXPECT_EQ(encoder->surfacesForTesting().size(), 3u);
    EXPECT_NE(mfxtest::script().handle, nullptr);

    NRef<NMediaType> output = encoder->outputType();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->format(), kNMediaFormatH264);
    EXPECT_EQ(output->intForKey(kNMediaTypeWidth), 1366);
    EXPECT_EQ(output->intForKey(kNMediaTypeHeight), 768);
    Bytes sets = kEncoderSPS;
    sets.insert(sets.end(), kEncoderPPS.begin(), kEncoderPPS.end());
    NRef<NData> extra = output->dataForKey(kNMediaTypeExtraDataAnnexB);
    EXPECT_EQ(dataBytes(extra.get()), sets);

    LogCapture log;
    EXPECT_EQ(encoder->setSourceType(type.get()), NResultFail);
    EXPECT_TRUE(log.mentions("source type is already set."));
}

TEST_F(IntelEncoder, AVCCOutputCarriesAConfigurationRecord) {
    NRef<NMediaType> avcc = NMediaType::videoTypeWithFormat(kNMediaFormatAVCC);
    ASSERT_EQ(encoder->setOutputType(avcc.get()), NResultOK);
    NRef<NMediaType> type = nv12Type(640, 480);
    ASSERT_EQ(encoder->setSourceType(type.get()), NResultOK);
    Bytes sets = kEncoderSPS;
    sets.insert(sets.end(), kEncoderPPS.begin(), kEncoderPPS.end());
    NRef<NMutableData> record = NMediaTypeConverter::avccFromAnnexB(sets.data(), sets.size(), 4);
    NRef<NData> extra = encoder->outputType()->dataForKey(kNMediaTypeExtraDataAVCC);
    EXPECT_EQ(dataBytes(extra.get()), dataBytes(record.get()));
    EXPECT_EQ(encoder->outputType()->format(), kNMediaFormatAVCC);
}

TEST_F(IntelEncoder, ProfileLevelAndFrameTypesReachTheParameters) {
    ASSERT_EQ(encoder->setProfileLevel(4, 51), NResultOK);
    encoder->setFrameTypesForTesting(true, true);
    NRef<NMediaType> type = nv12Type(640, 480);
    ASSERT_EQ(encoder->setSourceType(type.get()), NResultOK);
    const mfxVideoParam& p = mfxtest::script().encodeInitParams;
    EXPECT_EQ(p.mfx.CodecProfile, MFX_PROFILE_AVC_HIGH);
    EXPECT_EQ(p.mfx.CodecLevel, MFX_LEVEL_AVC_51);
    EXPECT_EQ(p.mfx.GopPicSize, 0);
    EXPECT_EQ(p.mfx.GopRefDist, 2);
    int32_t profile = 0, level = 0;
    EXPECT_EQ(encoder->profileLevel(&profile, &level), NResultOK);
    EXPECT_EQ(profile, 4);
    EXPECT_EQ(level, 51);
}

TEST(IntelEncoderFrameTypes, OnlyIntraFramesMakeAGroupOfOne) {
    mfxtest::ScriptedDispatcher dispatcher;
    NRef<NIntelH264Encoder> encoder = nnew<NIntelH264Encoder>();
    encoder->setDeviceMakerForTesting(&mfxtest::makeScriptedDevice);
    encoder->setFrameTypesForTesting(false, false);
    NRef<NMediaType> type = nv12Type(320, 240);
    ASSERT_EQ(encoder->setSourceType(type.get()), NResultOK);
    EXPECT_EQ(mfxtest::script().encodeInitParams.mfx.GopPicSize, 1);
    EXPECT_EQ(mfxtest::script().encodeInitParams.mfx.GopRefDist, 1);
}

TEST_F(IntelEncoder, RefusesWhatItCannotEncode) {
    for (const NRef<NMediaType>& type :
         {nv12Type(640, 480, kNMediaFormatYV12), nv12Type(0, 480), nv12Type(70000, 480)})
        EXPECT_EQ(encoder->setSourceType(type.get()), NResultFail);
    NRef<NMutableMediaType> sizeless = NMutableMediaType::videoTypeWithFormat(kNMediaFormatNV12);
    EXPECT_EQ(encoder->setSourceType(sizeless.get()), NResultFail);
    EXPECT_EQ(mfxtest::script().count("MFXInitEx"), 0);
    NRef<NMediaType> hevc = NMediaType::videoTypeWithFormat(kNMediaFormatHEVC);
    EXPECT_EQ(encoder->setOutputType(hevc.get()), NResultFail);
}

// The sample path locks and unlocks a free input surface and encodes nothing.
TEST_F(IntelEncoder, WritingASampleLocksASurfaceAndEncodesNothing) {
    NRef<NMediaSample> sample = NMediaSample::sampleWithBytes(nullptr, "x", 1, 0, -1.0, nullptr);
    EXPECT_EQ(encoder->writeSample(sample.get(), 0), NResultFail);  // before set-up
    NRef<NMediaType> type = nv12Type(64, 48);
    ASSERT_EQ(encoder->setSourceType(type.get()), NResultOK);
    EXPECT_EQ(encoder->writeSample(sample.get(), 0), NResultNotImplemented);
    EXPECT_FALSE(encoder->readSample());
    EXPECT_FALSE(encoder->surfacesForTesting()[0].Data.Y);  // unlocked again
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST(IntelEncoderSetUp, EachFailureIsLoggedWithItsStep) {
    struct Case {
        const char* expected;
        std::function<void(mfxtest::Script&, mfxtest::DeviceScript&)> arrange;
        NResult result;
    };
    const Case cases[] = {
        {"FAILED (-3): NIntelH264Encoder::initSession -> session initialization.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) {
             s.initExAnswers = {MFX_ERR_UNSUPPORTED, MFX_ERR_UNSUPPORTED};
         },
         NResultFail},
        {"FAILED (-1): NIntelH264Encoder::initSession -> version quierying.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.queryVersionAnswer = MFX_ERR_UNKNOWN; },
         NResultFail},
        {"FAILED (-17): NIntelH264Encoder::createHWDevice -> hw device initialization.",
         [](mfxtest::Script&, mfxtest::DeviceScript& d) { d.initAnswer = MFX_ERR_DEVICE_FAILED; },
         NResultFail},
        {"FAILED (-3): NIntelH264Encoder::createAllocator -> hw device handle obtaining.",
         [](mfxtest::Script&, mfxtest::DeviceScript& d) { d.getHandleAnswer = MFX_ERR_UNSUPPORTED; },
         NResultFail},
        {"FAILED (-6): NIntelH264Encoder::createAllocator -> m_mfxSession.SetHandle.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.setHandleAnswer = MFX_ERR_INVALID_HANDLE; },
         NResultFail},
        {"FAILED (-1): NIntelH264Encoder::createAllocator -> m_mfxSession.SetFrameAllocator.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.setAllocatorAnswer = MFX_ERR_UNKNOWN; },
         NResultFail},
        {"FAILED (-3): NIntelH264Encoder::allocFrames -> m_encoder->QueryIOSurf",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.encodeQueryIOSurfAnswer = MFX_ERR_UNSUPPORTED; },
         NResultFail},
        {"suggested surface count is smaller than async depth value.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.suggested = 0; }, NResultFail},
        {"FAILED (-15): NIntelH264Encoder::reset -> encoder initialization.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.encodeInitAnswer = MFX_ERR_INVALID_VIDEO_PARAM; },
         NResultFail},
        {"FAILED (-14): NIntelH264Encoder::reset -> encoder closing.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) {
             s.encodeCloseAnswer = MFX_ERR_INCOMPATIBLE_VIDEO_PARAM;
         },
         NResultFail},
        {"FAILED (-1): NIntelH264Encoder::updateBitstreamSize -> m_encoder->GetVideoParam",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.encodeGetVideoParamAnswer = MFX_ERR_UNKNOWN; },
         NResultFail},
        // Successes with a note.
        {"PARTIAL ACCELERATION ONLY.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) {
             s.encodeInitAnswer = MFX_WRN_PARTIAL_ACCELERATION;
         },
         NResultOK},
        {"pps and sps are null!",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) {
             s.sps.clear();
             s.pps.clear();
         },
         NResultOK},
        {"loaded library version 1.35.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) {
             s.encodeInitAnswer = MFX_WRN_INCOMPATIBLE_VIDEO_PARAM;
         },
         NResultOK},
    };
    for (const Case& c : cases) {
        mfxtest::ScriptedDispatcher dispatcher;
        mfxtest::script().sps = kEncoderSPS;
        mfxtest::script().pps = kEncoderPPS;
        c.arrange(mfxtest::script(), mfxtest::deviceScript());
        LogCapture log;
        {
            NRef<NIntelH264Encoder> encoder = nnew<NIntelH264Encoder>();
            encoder->setDeviceMakerForTesting(&mfxtest::makeScriptedDevice);
            NRef<NMediaType> type = nv12Type(640, 480);
            EXPECT_EQ(encoder->setSourceType(type.get()), c.result) << c.expected;
            EXPECT_TRUE(log.mentions(c.expected)) << c.expected << "\n" << log.text();
            EXPECT_EQ(bool(encoder->outputType()), c.result == NResultOK) << c.expected;
        }
        // Whatever the set-up left is closed with the encoder.
        EXPECT_EQ(mfxtest::script().openSessions, 0) << c.expected;
        EXPECT_EQ(mfxtest::deviceScript().alive, 0) << c.expected;
    }
}

// A software implementation gets no device handle, and is not refused.
TEST_F(IntelEncoder, ASoftwareImplementationGetsNoDeviceHandle) {
    mfxtest::script().implementation = MFX_IMPL_SOFTWARE;
    NRef<NMediaType> type = nv12Type(640, 480);
    ASSERT_EQ(encoder->setSourceType(type.get()), NResultOK);
    EXPECT_EQ(mfxtest::script().count("MFXVideoCORE_SetHandle"), 0);
}

TEST(IntelEncoderCodes, QualityToICQ) {
    const struct {
        double quality;
        uint16_t icq;
    } cases[] = {{1.0, 1}, {0.5, 26}, {0.0, 51}, {0.745, 13}, {0.744, 14}, {2.0, 1}, {-1.0, 51}, {0.01, 50}};
    for (const auto& c : cases) EXPECT_EQ(NIntelH264Encoder::qualityToICQ(c.quality), c.icq) << c.quality;
}

TEST(IntelEncoderCodes, FrameRateFractions) {
    const struct {
        double rate;
        uint32_t numerator, denominator;
    } cases[] = {{60.0, 60, 1},         {29.97, 30000, 1001},  {59.94, 60000, 1001},
                 {23.976, 24000, 1001}, {12.5, 125000, 10000}, {25.0, 25, 1}};
    for (const auto& c : cases) {
        NIntelH264FrameRate rate = NIntelH264Encoder::frameRateFraction(c.rate);
        EXPECT_EQ(rate.numerator, c.numerator) << c.rate;
        EXPECT_EQ(rate.denominator, c.denominator) << c.rate;
    }
}

TEST(IntelEncoderCodes, ProfilesAndLevels) {
    const std::pair<int32_t, uint16_t> profiles[] = {{1, 66}, {2, 77}, {3, 88}, {4, 100}, {5, 0}, {0, 0}};
    for (const auto& [setting, code] : profiles)
        EXPECT_EQ(NIntelH264Encoder::profileCode(setting), code) << setting;
    const std::pair<int32_t, uint16_t> levels[] = {{13, 13}, {30, 30}, {40, 40}, {52, 52}, {21, 0}, {53, 0}};
    for (const auto& [setting, code] : levels)
        EXPECT_EQ(NIntelH264Encoder::levelCode(setting), code) << setting;
}

TEST(IntelEncoderProtocols, AnswerAsAnUnfinishedVideoEncoder) {
    NRef<NIntelH264Encoder> encoder = nnew<NIntelH264Encoder>();
    EXPECT_EQ(encoder->cast(kNVideoEncoderInterface), static_cast<void*>(encoder.get()));
    EXPECT_TRUE(ncast<MH264EncoderParams>(encoder.get()));
    EXPECT_TRUE(ncast<MEncoderQualityControl>(encoder.get()));
    EXPECT_FALSE(encoder->codecName());
    EXPECT_EQ(encoder->status(), NResultNotImplemented);
    int64_t width = 0, height = 0;
    EXPECT_EQ(encoder->maxResolution(&width, &height), NResultOK);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    int32_t profile = 0, level = 0;
    EXPECT_EQ(encoder->profileLevel(&profile, &level), NResultOK);
    EXPECT_EQ(profile, 1);
    EXPECT_EQ(level, 40);
    EXPECT_EQ(encoder->qualityLevel(), 0.0);
    EXPECT_EQ(encoder->setQualityLevel(0.9), NResultNotImplemented);
    NRef<NArray> types = encoder->outputTypes();
    ASSERT_EQ(types->count(), 2u);
    EXPECT_EQ(ncast<NMediaType>(types->objectAtIndex(0).get())->format(), kNMediaFormatH264);
    EXPECT_EQ(ncast<NMediaType>(types->objectAtIndex(1).get())->format(), kNMediaFormatAVCC);
    EXPECT_FALSE(encoder->outputType());
}

}  // namespace
