// The Intel H.264 decoder against the scripted dispatcher: set-up and every way it fails (each closing
// what was opened), the length-prefix conversion and its refusal of malformed units, the bitstream it
// hands the SDK, the decode statuses, output samples over the allocator's textures, the adapter
// device, and the capability table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MfxTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NSelector.h"
#include "foundation/thread/NThread.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "media/hardware/IntelH264Decoder.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "media/types/NMediaTypeConverter.h"
#include "support/LogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A sequence and a picture parameter set in Annex B form.
const Bytes kHeader = {0,    0,    0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80,
                       0xF6, 0x40, 0, 0, 0,    1,    0x68, 0xCE, 0x3C, 0x80};

NRef<NMediaType> h264Type(int32_t format, bool withSize = true, bool withHeader = true) {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(format);
    if (withSize) {
        type->setIntForKey(kNMediaTypeWidth, 64);
        type->setIntForKey(kNMediaTypeHeight, 48);
    }
    if (withHeader) {
        if (format == kNMediaFormatAVCC) {
            NRef<NMutableData> record =
                NMediaTypeConverter::avccFromAnnexB(kHeader.data(), kHeader.size(), 4);
            type->setDataForKey(kNMediaTypeExtraDataAVCC, record.get());
        } else {
            NRef<NData> header = NData::dataWithBytes(kHeader.data(), kHeader.size());
            type->setDataForKey(kNMediaTypeExtraDataAnnexB, header.get());
        }
    }
    return NRef<NMediaType>(type.get());
}

// An access unit of NAL units with the given payload sizes, each after its 4-byte big-endian length.
Bytes lengthPrefixed(const std::vector<uint32_t>& sizes) {
    Bytes unit;
    uint8_t fill = 0x21;
    for (uint32_t size : sizes) {
        unit.push_back(uint8_t(size >> 24));
        unit.push_back(uint8_t(size >> 16));
        unit.push_back(uint8_t(size >> 8));
        unit.push_back(uint8_t(size));
        unit.insert(unit.end(), size, fill++);
    }
    return unit;
}

Bytes annexB(const std::vector<uint32_t>& sizes) {
    Bytes unit = lengthPrefixed(sizes);
    for (size_t at = 0; at < unit.size();) {
        uint32_t size = uint32_t(unit[at]) << 24 | uint32_t(unit[at + 1]) << 16 |
                        uint32_t(unit[at + 2]) << 8 | unit[at + 3];
        std::memcpy(unit.data() + at, kNH264StartCode, 4);
        at += 4 + size;
    }
    return unit;
}

NRef<NMediaSample> sampleOf(const Bytes& bytes, double time = kNMediaSampleNoTime) {
    return NMediaSample::sampleWithBytes(nullptr, bytes.data(), bytes.size(), 0, time, nullptr);
}

Bytes bytesOf(NMediaSample* sample) {
    NMediaSampleBuffer* buffer = sample->buffer();
    return Bytes(buffer->bytes(), buffer->bytes() + buffer->length());
}

class IntelDecoder : public testing::Test {
protected:
    IntelDecoder() {
        decoder->setDeviceMakerForTesting(&mfxtest::makeScriptedDevice);
        decoder->setClockForTesting(&clock);
    }

    NResult setUpDecoder(int32_t format = kNMediaFormatH264) {
        NRef<NMediaType> type = h264Type(format);
        return decoder->setSourceType(type.get());
    }

    std::vector<NRef<NMediaSample>> readAll() {
        std::vector<NRef<NMediaSample>> samples;
        while (NRef<NMediaSample> sample = decoder->readSample()) samples.push_back(sample);
        return samples;
    }

    mfxtest::ScriptedDispatcher dispatcher;
    mfxtest::StepClock clock;
    NRef<IntelH264Decoder> decoder = nnew<IntelH264Decoder>();
};

TEST_F(IntelDecoder, RefusesTypesItCannotDecodeWithoutOpeningASession) {
    EXPECT_EQ(decoder->setSourceType(nullptr), NResultFail);
    for (const NRef<NMediaType>& type :
         {h264Type(kNMediaFormatAVCC, false), h264Type(kNMediaFormatH264, false), h264Type(kNMediaFormatNV12),
          h264Type(kNMediaFormatHEVC)}) {
        EXPECT_EQ(decoder->setSourceType(type.get()), NResultFail) << type->format();
        EXPECT_EQ(mfxtest::script().count("MFXInitEx"), 0);
    }
}

// Session on any hardware adapter through Direct3D 11, the parameter sets as the header, the device
// handed to the session, the allocator registered, and the decoder initialised for video memory.
TEST_F(IntelDecoder, SetUpOpensTheSessionDeviceAndAllocatorAndInitialisesTheDecoder) {
    LogCapture log;
    ASSERT_EQ(setUpDecoder(), NResultOK);
    const mfxtest::Script& s = mfxtest::script();
    EXPECT_EQ(s.initExImplementations, std::vector<mfxIMPL>{MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11});
    EXPECT_EQ(s.headerBytes, kHeader);
    EXPECT_EQ(s.decodeInitParams.mfx.CodecId, uint32_t(MFX_CODEC_AVC));
    EXPECT_EQ(s.decodeInitParams.IOPattern, MFX_IOPATTERN_OUT_VIDEO_MEMORY);
    EXPECT_EQ(s.decodeInitParams.AsyncDepth, 1);
    EXPECT_EQ(s.decodeInitParams.mfx.FrameInfo.FourCC, uint32_t(MFX_FOURCC_NV12));
    EXPECT_NE(s.handle, nullptr);
    EXPECT_EQ(s.allocator, decoder->allocatorForTesting()->callbacks());
    EXPECT_TRUE(log.mentions("loaded library version [1.35]."));
    EXPECT_TRUE(log.mentions("suggested surface count [3], minimum surface count [2]."));
    // The surfaces are the allocator's ids 1 to 3.
    for (uintptr_t id = 1; id <= 3; ++id) {
        mfxHDLPair pair{};
        EXPECT_EQ(decoder->allocatorForTesting()->getFrameHDL(reinterpret_cast<mfxMemId>(id),
                                                              reinterpret_cast<mfxHDL*>(&pair)),
                  MFX_ERR_NONE);
    }
    // A second type is refused.
    NRef<NMediaType> again = h264Type(kNMediaFormatH264);
    EXPECT_EQ(decoder->setSourceType(again.get()), NResultFail);
    EXPECT_TRUE(log.mentions("decoder is created already."));
}

TEST_F(IntelDecoder, AnAVCCRecordGivesTheSameHeaderAsAnnexBParameterSets) {
    ASSERT_EQ(setUpDecoder(kNMediaFormatAVCC), NResultOK);
    EXPECT_EQ(mfxtest::script().headerBytes, kHeader);
}

TEST_F(IntelDecoder, TheSecondSessionAttemptAsksForTheDefaultAdapter) {
    mfxtest::script().initExAnswers = {MFX_ERR_UNSUPPORTED};
    ASSERT_EQ(setUpDecoder(), NResultOK);
    EXPECT_EQ(mfxtest::script().initExImplementations,
              (std::vector<mfxIMPL>{MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11,
                                    MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11}));
}

// Every step's failure: its message, -1, and nothing left open (session, device).
TEST(IntelDecoderSetUp, EachFailureIsLoggedAndClosesWhatWasOpened) {
    struct Case {
        const char* expected;
        std::function<void(mfxtest::Script&, mfxtest::DeviceScript&)> arrange;
        bool withHeader = true;
    };
    const Case cases[] = {
        {"failed to init dx11 [default] with status [-3].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) {
             s.initExAnswers = {MFX_ERR_UNSUPPORTED, MFX_ERR_UNSUPPORTED};
         }},
        {"failed to query library version with status [-1].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.queryVersionAnswer = MFX_ERR_UNKNOWN; }},
        {"failed to query platform info with status [-3].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.queryPlatformAnswer = MFX_ERR_UNSUPPORTED; }},
        {"unsupported device for decode. with status [0].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.codeName = 43; }},
        {"SPS/PPS header needed for decoder initialization.", [](mfxtest::Script&, mfxtest::DeviceScript&) {},
         false},
        {"failed to decode header with status [-15].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) {
             s.decodeHeaderAnswer = MFX_ERR_INVALID_VIDEO_PARAM;
         }},
        {"failed to initialize device with status [-17].",
         [](mfxtest::Script&, mfxtest::DeviceScript& d) { d.initAnswer = MFX_ERR_DEVICE_FAILED; }},
        {"failed to obtain hw device handle with status [-3].",
         [](mfxtest::Script&, mfxtest::DeviceScript& d) { d.getHandleAnswer = MFX_ERR_UNSUPPORTED; }},
        {"software implementation only, failing.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.implementation = MFX_IMPL_SOFTWARE; }},
        {"failed to set pass hw device handle to session with status [-6].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.setHandleAnswer = MFX_ERR_INVALID_HANDLE; }},
        {"failed to set frame allocator with status [-1].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.setAllocatorAnswer = MFX_ERR_UNKNOWN; }},
        {"incompatible video param.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) {
             s.queryAnswer = MFX_WRN_INCOMPATIBLE_VIDEO_PARAM;
         }},
        {"failed to query decoder params with status [-3].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.queryAnswer = MFX_ERR_UNSUPPORTED; }},
        {"failed to query required surfaces count with status [-3].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.queryIOSurfAnswer = MFX_ERR_UNSUPPORTED; }},
        {"suggested surface count is smaller than async depth value.",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.suggested = 0; }},
        // Partial acceleration asks for frames in system memory, which this allocator does not make.
        {"failed to alloc frames with status [-3].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) {
             s.queryIOSurfAnswer = MFX_WRN_PARTIAL_ACCELERATION;
         }},
        {"failed to init decoder with status [-15].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) {
             s.decodeInitAnswer = MFX_ERR_INVALID_VIDEO_PARAM;
         }},
        {"failed to get video param with status [-1].",
         [](mfxtest::Script& s, mfxtest::DeviceScript&) { s.decodeGetVideoParamAnswer = MFX_ERR_UNKNOWN; }},
    };
    for (const Case& c : cases) {
        mfxtest::ScriptedDispatcher dispatcher;
        c.arrange(mfxtest::script(), mfxtest::deviceScript());
        LogCapture log;
        {
            NRef<IntelH264Decoder> decoder = nnew<IntelH264Decoder>();
            decoder->setDeviceMakerForTesting(&mfxtest::makeScriptedDevice);
            NRef<NMediaType> type = h264Type(kNMediaFormatH264, true, c.withHeader);
            EXPECT_EQ(decoder->setSourceType(type.get()), NResultFail) << c.expected;
            EXPECT_TRUE(log.mentions(c.expected)) << c.expected << "\n" << log.text();
            EXPECT_EQ(mfxtest::script().openSessions, 0) << c.expected;
            EXPECT_EQ(mfxtest::deviceScript().alive, 0) << c.expected;
        }
    }
}

TEST_F(IntelDecoder, AFailedSetUpMayBeTriedAgain) {
    mfxtest::script().decodeInitAnswer = MFX_ERR_INVALID_VIDEO_PARAM;
    EXPECT_EQ(setUpDecoder(), NResultFail);
    mfxtest::script().decodeInitAnswer = MFX_WRN_PARTIAL_ACCELERATION;  // counts as success
    EXPECT_EQ(setUpDecoder(), NResultOK);
    EXPECT_EQ(mfxtest::script().openSessions, 1);
}

// ---- the adapter ----

TEST_F(IntelDecoder, TakesOnlyADirect3D11ContextWithADevice) {
    NRef<NVideoAdapterContext> plain = nnew<NVideoAdapterContext>();
    NRef<NVideoAdapterContextDX11> empty = NVideoAdapterContextDX11::contextWithDevice(nullptr, nullptr);
    EXPECT_EQ(decoder->setVideoAdapterContext(nullptr), NResultFail);
    EXPECT_EQ(decoder->setVideoAdapterContext(plain.get()), NResultFail);
    EXPECT_EQ(decoder->setVideoAdapterContext(empty.get()), NResultFail);
}

TEST_F(IntelDecoder, MakesItsDeviceOnTheRenderersAdapterAndGivesTheRenderersDeviceBack) {
    MD3D11Device* renderer = mfxtest::makeDevice(kND3DDriverTypeWarp);
    ASSERT_TRUE(renderer);
    {
        NRef<NVideoAdapterContextDX11> context =
            NVideoAdapterContextDX11::contextWithDevice(renderer, nullptr);
        ASSERT_EQ(decoder->setVideoAdapterContext(context.get()), NResultOK);
    }
    ASSERT_EQ(setUpDecoder(), NResultOK);
    EXPECT_EQ(mfxtest::deviceScript().initsWithDevice, 1);
    EXPECT_EQ(mfxtest::deviceScript().adapterDevice, renderer);
    EXPECT_EQ(mfxtest::deviceScript().inits, 0);
    EXPECT_EQ(renderer->release(), 0u);  // the decoder kept no reference
}

// When the renderer's adapter fails, the device goes on the adapter the session runs on.
TEST_F(IntelDecoder, FallsBackToTheSessionsAdapterNumber) {
    MD3D11Device* renderer = mfxtest::makeDevice(kND3DDriverTypeWarp);
    ASSERT_TRUE(renderer);
    {
        NRef<NVideoAdapterContextDX11> context =
            NVideoAdapterContextDX11::contextWithDevice(renderer, nullptr);
        ASSERT_EQ(decoder->setVideoAdapterContext(context.get()), NResultOK);
    }
    mfxtest::deviceScript().initWithDeviceAnswer = MFX_ERR_DEVICE_FAILED;
    mfxtest::script().implementation = MFX_IMPL_HARDWARE3 | MFX_IMPL_VIA_D3D11;
    LogCapture log;
    ASSERT_EQ(setUpDecoder(), NResultOK);
    EXPECT_TRUE(log.mentions("failed to init device with dx device with status [-17]."));
    EXPECT_EQ(mfxtest::deviceScript().inits, 1);
    EXPECT_EQ(mfxtest::deviceScript().adapter, 2u);
    EXPECT_EQ(renderer->release(), 0u);
}

TEST(IntelAdapterNumbers, FollowTheImplementationsBaseType) {
    const struct {
        mfxIMPL implementation;
        uint32_t adapter;
    } cases[] = {{MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11, 0},
                 {MFX_IMPL_SOFTWARE, 0},
                 {MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_D3D11, 1},
                 {MFX_IMPL_HARDWARE3, 2},
                 {MFX_IMPL_HARDWARE4 | MFX_IMPL_VIA_D3D11, 3},
                 {MFX_IMPL_HARDWARE_ANY, 0},
                 {MFX_IMPL_AUTO, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(nmfxAdapterNumberOfImplementation(c.implementation), c.adapter)
            << std::hex << c.implementation;
}

// ---- samples ----

// Two NAL units of 10 and 20 bytes (38 with their lengths) become start-code units; the header goes
// in front of the first sample only.
TEST_F(IntelDecoder, RewritesLengthsToStartCodesAndPrefixesTheHeaderOnce) {
    ASSERT_EQ(setUpDecoder(), NResultOK);
    mfxtest::script().decodeSteps = {{MFX_ERR_NONE, true}, {MFX_ERR_MORE_DATA}, {MFX_ERR_NONE, true}};
    NRef<NMediaSample> first = sampleOf(lengthPrefixed({10, 20}));
    ASSERT_EQ(first->buffer()->length(), 38u);
    NRef<NMediaSample> second = sampleOf(lengthPrefixed({5}));
    ASSERT_EQ(decoder->writeSample(first.get(), 0), NResultOK);
    ASSERT_EQ(decoder->writeSample(second.get(), 0), NResultOK);
    const std::vector<Bytes>& streams = mfxtest::script().bitstreams;
    ASSERT_EQ(streams.size(), 2u);
    Bytes expectedFirst = kHeader;
    Bytes converted = annexB({10, 20});
    expectedFirst.insert(expectedFirst.end(), converted.begin(), converted.end());
    EXPECT_EQ(streams[0], expectedFirst);
    EXPECT_EQ(streams[1], annexB({5}));
    EXPECT_EQ(bytesOf(first.get()), converted);  // in place
    EXPECT_EQ(readAll().size(), 2u);
}

// Lengths that run past the end, or a tail too short for a length: refused, the bytes untouched and
// nothing handed to the SDK.
TEST_F(IntelDecoder, RefusesUnitsWhoseLengthsDoNotAddUp) {
    ASSERT_EQ(setUpDecoder(), NResultOK);
    Bytes pastEnd = lengthPrefixed({10});
    pastEnd[3] = 11;
    Bytes shortTail = lengthPrefixed({4});
    shortTail.insert(shortTail.end(), {0, 0, 1});
    Bytes huge = lengthPrefixed({6});
    huge[0] = 0xFF;
    for (const Bytes& bad : {pastEnd, shortTail, huge, Bytes{0, 0}}) {
        NRef<NMediaSample> sample = sampleOf(bad);
        EXPECT_EQ(decoder->writeSample(sample.get(), 0), NResultFail);
        EXPECT_EQ(bytesOf(sample.get()), bad);
    }
    EXPECT_EQ(mfxtest::script().count("MFXVideoDECODE_DecodeFrameAsync"), 0);
}

TEST_F(IntelDecoder, WritingBeforeSetUpIsRefused) {
    NRef<NMediaSample> sample = sampleOf(lengthPrefixed({3}));
    EXPECT_EQ(decoder->writeSample(sample.get(), 0), NResultFail);
}

// A time passes through the SDK as seconds x 900,000 and comes back as the same seconds.
TEST_F(IntelDecoder, CarriesTheSampleTimeThroughTheSDK) {
    ASSERT_EQ(setUpDecoder(), NResultOK);
    mfxtest::script().decodeSteps = {{MFX_ERR_NONE, true}, {MFX_ERR_MORE_DATA}, {MFX_ERR_NONE, true}};
    NRef<NMediaSample> timed = sampleOf(lengthPrefixed({8}), 2.5);
    NRef<NMediaSample> untimed = sampleOf(lengthPrefixed({8}));
    ASSERT_EQ(decoder->writeSample(timed.get(), 0), NResultOK);
    ASSERT_EQ(decoder->writeSample(untimed.get(), 0), NResultOK);
    EXPECT_EQ(mfxtest::script().timeStamps, (std::vector<mfxU64>{2250000, ~mfxU64(0)}));
    std::vector<NRef<NMediaSample>> out = readAll();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(out[0]->time(), 2.5);
    EXPECT_EQ(out[0]->flags(), uint64_t(kNMediaSampleHasTime));
    EXPECT_EQ(out[1]->time(), kNMediaSampleNoTime);
    EXPECT_EQ(out[1]->flags(), 0u);
}

// The output sample holds the surface's own shareable NV12 texture, with the source's size.
TEST_F(IntelDecoder, OutputSamplesHoldTheDecodersSurfaceTexture) {
    ASSERT_EQ(setUpDecoder(), NResultOK);
    mfxtest::script().decodeSteps = {{MFX_ERR_NONE, true}};
    NRef<NMediaSample> sample = sampleOf(lengthPrefixed({8}));
    ASSERT_EQ(decoder->writeSample(sample.get(), 0), NResultOK);
    NRef<NMediaSample> out = decoder->readSample();
    ASSERT_TRUE(out);
    EXPECT_FALSE(decoder->readSample());
    auto* buffer = ncast<NMediaSampleBufferD3D11>(out->buffer());
    ASSERT_TRUE(buffer);
    mfxHDLPair pair{};
    ASSERT_EQ(decoder->allocatorForTesting()->getFrameHDL(reinterpret_cast<mfxMemId>(uintptr_t(1)),
                                                          reinterpret_cast<mfxHDL*>(&pair)),
              MFX_ERR_NONE);
    EXPECT_EQ(static_cast<void*>(buffer->texture()), pair.first);
    ND3D11Texture2DDesc desc;
    buffer->texture()->getDesc(&desc);
    EXPECT_EQ(desc.format, kNDXGIFormatNV12);
    EXPECT_EQ(desc.miscFlags & kND3D11ResourceMiscShared, kND3D11ResourceMiscShared);
    EXPECT_EQ(desc.bindFlags, uint32_t(kND3D11BindDecoder | kND3D11BindShaderResource));
    EXPECT_EQ(out->type()->format(), kNMediaFormatNV12);
    EXPECT_EQ(out->type()->intForKey(kNMediaTypeWidth), 64);
    EXPECT_EQ(out->type()->intForKey(kNMediaTypeHeight), 48);
}

// The decode loop's answer to each status of DecodeFrameAsync.
TEST(IntelDecoderStatuses, EachStatusIsHandledAsTheSDKMeansIt) {
    using Step = mfxtest::DecodeStep;
    struct Case {
        const char* name;
        std::deque<Step> steps, drain;
        NResult result;
        size_t outputs;
        std::vector<int32_t> sleeps;
        const char* logged;
    };
    const Case cases[] = {
        {"busy keeps the surface and sleeps 1 ms",
         {{MFX_WRN_DEVICE_BUSY}, {MFX_WRN_DEVICE_BUSY}, {MFX_ERR_NONE, true}},
         {},
         NResultOK,
         1,
         {1, 1},
         nullptr},
        {"more surface takes another",
         {{MFX_ERR_MORE_SURFACE}, {MFX_ERR_NONE, true}},
         {},
         NResultOK,
         1,
         {},
         nullptr},
        {"cached frames are drained at the end",
         {},
         {{MFX_ERR_NONE, true}, {MFX_ERR_NONE, true}},
         NResultOK,
         2,
         {},
         nullptr},
        {"a new sequence header drains first",
         {{MFX_WRN_VIDEO_PARAM_CHANGED}, {MFX_ERR_NONE, true}},
         {{MFX_ERR_NONE, true}},
         NResultOK,
         2,
         {},
         "sequence header found."},
        {"an error with a frame still outputs it",
         {{MFX_ERR_MORE_DATA, true}},
         {},
         NResultOK,
         1,
         {},
         "skipping status [-10]."},
        {"device lost",
         {{MFX_ERR_DEVICE_LOST}},
         {},
         NResultFail,
         0,
         {},
         "failed to async decode new sample with status [-13]."},
        {"incompatible parameters keep the pipeline",
         {{MFX_ERR_NONE, true}, {MFX_ERR_INCOMPATIBLE_VIDEO_PARAM}},
         {},
         NResultFail,
         1,
         {},
         "failed to async decode new sample with status [-14]."},
        {"a drain error",
         {},
         {{MFX_ERR_DEVICE_FAILED}},
         NResultFail,
         0,
         {},
         "failed to request cached sample with status [-17]."},
        // Three surfaces, all kept by the SDK: the fourth wait gives up after one second.
        {"no free surface",
         {{MFX_ERR_NONE, true, true}, {MFX_ERR_NONE, true, true}, {MFX_ERR_NONE, true, true}},
         {},
         NResultFail,
         3,
         std::vector<int32_t>(100, 10),
         "no free surfaces."},
    };
    for (const Case& c : cases) {
        mfxtest::ScriptedDispatcher dispatcher;
        mfxtest::StepClock clock;
        NRef<IntelH264Decoder> decoder = nnew<IntelH264Decoder>();
        decoder->setDeviceMakerForTesting(&mfxtest::makeScriptedDevice);
        decoder->setClockForTesting(&clock);
        NRef<NMediaType> type = h264Type(kNMediaFormatH264);
        ASSERT_EQ(decoder->setSourceType(type.get()), NResultOK) << c.name;
        mfxtest::script().decodeSteps = c.steps;
        mfxtest::script().drainSteps = c.drain;
        LogCapture log;
        NRef<NMediaSample> sample = sampleOf(lengthPrefixed({8}));
        EXPECT_EQ(decoder->writeSample(sample.get(), 0), c.result) << c.name;
        size_t outputs = 0;
        while (decoder->readSample()) ++outputs;
        EXPECT_EQ(outputs, c.outputs) << c.name;
        EXPECT_EQ(clock.sleeps, c.sleeps) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.mentions(c.logged)) << c.name << "\n" << log.text();
        }
    }
}

TEST_F(IntelDecoder, AFailedSyncFailsTheSample) {
    ASSERT_EQ(setUpDecoder(), NResultOK);
    mfxtest::script().decodeSteps = {{MFX_ERR_NONE, true}};
    mfxtest::script().syncAnswer = MFX_WRN_IN_EXECUTION;
    LogCapture log;
    NRef<NMediaSample> sample = sampleOf(lengthPrefixed({8}));
    EXPECT_EQ(decoder->writeSample(sample.get(), 0), NResultFail);
    EXPECT_TRUE(log.mentions("failed to sync decode with status [1]."));
    EXPECT_FALSE(decoder->readSample());
}

// A cancelled decoding thread ends the sample after the iteration under way; what was decoded stays.
TEST_F(IntelDecoder, ACancelledThreadEndsTheSample) {
    ASSERT_EQ(setUpDecoder(), NResultOK);
    mfxtest::script().decodeSteps = {{MFX_ERR_NONE, true}, {MFX_ERR_NONE, true}};
    struct Run {
        IntelH264Decoder* decoder;
        NMediaSample* sample;
        NResult result = NResultOK;
    };
    NRef<NMediaSample> sample = sampleOf(lengthPrefixed({8}));
    Run run{decoder.get(), sample.get()};
    NRef<NObject> holder = nnew<NObject>();
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        holder.get(),
        +[](NObject*, Run* decoding) {
            NThread::currentThread()->cancel();
            decoding->result = decoding->decoder->writeSample(decoding->sample, 0);
        },
        &run);
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "IntelDecode", false);
    ASSERT_TRUE(thread);
    thread->start();
    (void)thread->join();
    EXPECT_EQ(run.result, NResultCancelled);
    EXPECT_EQ(readAll().size(), 1u);
    EXPECT_EQ(mfxtest::script().count("MFXVideoDECODE_DecodeFrameAsync"), 1);
}

// A sample larger than the set-up buffer (with the pending header) grows it to exactly that size.
TEST_F(IntelDecoder, GrowsTheBitstreamToExactlyWhatTheFirstSampleNeeds) {
    ASSERT_EQ(setUpDecoder(), NResultOK);
    EXPECT_EQ(decoder->bitstreamForTesting().MaxLength, 0x800000u);
    const uint32_t payload = 0x800000 - 4 - uint32_t(kHeader.size()) + 1;
    NRef<NMediaSample> sample = sampleOf(lengthPrefixed({payload}));
    ASSERT_EQ(decoder->writeSample(sample.get(), 0), NResultOK);
    EXPECT_EQ(decoder->bitstreamForTesting().MaxLength, 0x800001u);
    ASSERT_EQ(mfxtest::script().bitstreams.size(), 1u);
    EXPECT_EQ(mfxtest::script().bitstreams[0].size(), 0x800001u);
}

// ---- capabilities and protocol answers ----

TEST(IntelDecoderCapabilities, FollowThePlatformCode) {
    const struct {
        uint16_t code;
        int64_t width, height, macroblocks;
    } cases[] = {{0, 1920, 1080, 8100},
                 {1, 2560, 1440, 14440},
                 {2, 2560, 1440, 14440},
                 {3, 3840, 2160, 65536},
                 {42, 3840, 2160, 65536}};
    for (const auto& c : cases) {
        mfxtest::ScriptedDispatcher dispatcher;
        mfxtest::script().codeName = c.code;
        NRef<IntelH264Decoder> decoder = nnew<IntelH264Decoder>();
        int64_t width = 0, height = 0, macroblocks = 0;
        EXPECT_EQ(decoder->maxResolution(&width, &height), NResultOK);
        EXPECT_EQ(decoder->maxMacroblocks(&macroblocks), NResultOK);
        EXPECT_EQ(width, c.width) << c.code;
        EXPECT_EQ(height, c.height) << c.code;
        EXPECT_EQ(macroblocks, c.macroblocks) << c.code;
        // Asked once: the session's own platform query and the capabilities' one.
        EXPECT_EQ(mfxtest::script().count("MFXVideoCORE_QueryPlatform"), 2) << c.code;
    }
}

TEST(IntelDecoderCapabilities, RuntimesBelowAPI119AndMissingSessionsAnswerNothing) {
    mfxtest::ScriptedDispatcher dispatcher;
    mfxtest::script().version.Minor = 18;
    LogCapture log;
    NRef<IntelH264Decoder> decoder = nnew<IntelH264Decoder>();
    int64_t width = -1, height = -1;
    EXPECT_EQ(decoder->maxResolution(&width, &height), NResultFail);
    EXPECT_TRUE(log.mentions("old api version [1.18]."));
    EXPECT_EQ(width, -1);
    mfxtest::script().initExAnswers = {MFX_ERR_UNSUPPORTED, MFX_ERR_UNSUPPORTED};
    NRef<IntelH264Decoder> other = nnew<IntelH264Decoder>();
    int64_t macroblocks = -1;
    EXPECT_EQ(other->maxMacroblocks(&macroblocks), NResultFail);
    EXPECT_EQ(macroblocks, -1);
}

TEST(IntelDecoderProtocols, AnswerAsAHardwareH264Decoder) {
    NRef<IntelH264Decoder> decoder = nnew<IntelH264Decoder>();
    NRef<NString> name = decoder->codecName();
    EXPECT_STREQ(name->UTF8String(), "Intel H.264 Decoder");
    EXPECT_FALSE(decoder->isSoftwareDecoder());
    EXPECT_EQ(decoder->status(), NResultNotImplemented);
    EXPECT_TRUE(decoder->isHardware());
    EXPECT_EQ(decoder->hardwareQuery1(), NResultNotImplemented);
    EXPECT_EQ(decoder->hardwareQuery2(), NResultNotImplemented);
    EXPECT_TRUE(decoder->hardwareFlag());
    int32_t profile = 7, level = 7;
    EXPECT_EQ(decoder->profileLevel(&profile, &level), NResultNotImplemented);
    EXPECT_EQ(profile, 7);
    EXPECT_FALSE(decoder->readSample());
    NRef<NArray> types = decoder->outputTypes();
    ASSERT_EQ(types->count(), 1u);
    EXPECT_EQ(ncast<NMediaType>(types->objectAtIndex(0).get())->format(), kNMediaFormatNV12);
    NRef<NMediaType> planar = NMediaType::videoTypeWithFormat(kNMediaFormatYV12);
    NRef<NMediaType> nv12 = NMediaType::videoTypeWithFormat(kNMediaFormatNV12);
    EXPECT_EQ(decoder->setOutputType(planar.get()), NResultFail);
    EXPECT_EQ(decoder->setOutputType(nv12.get()), NResultOK);
    EXPECT_EQ(decoder->outputType()->format(), kNMediaFormatNV12);
}

}  // namespace
