// The NVIDIA H.264 decoder over the fake driver and the Direct3D 11 stand-in: set-up and its refusals,
// the parser's packets, the CUVID decoder and textures made by the sequence callback, pictures copied
// into the ring of textures and read back, times, the error of each call, and the clean-up.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "NvidiaTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "media/hardware/NVidiaCUvidManager.h"
#include "media/hardware/NVidiaH264Decoder.h"
#include "media/samples/NMediaSampleBuffer.h"

namespace nvtest {
namespace {

class DecoderTest : public NvidiaTest {
protected:
    void TearDown() override {
        decoder = nullptr;
        manager = nullptr;
        NvidiaTest::TearDown();
    }

    // A decoder over a manager of its own made now (after the test's script).
    NVidiaH264Decoder* makeDecoder() {
        decoder = nullptr;
        manager = nnew<NVidiaCUvidManager>();
        decoder = nnew<NVidiaH264Decoder>(manager.get());
        return decoder.get();
    }
    // A decoder set up for a 64 x 36 stream (coded 64 x 48 by the fake's sequence).
    NVidiaH264Decoder* setUpDecoder(int64_t width = 64, int64_t height = 36) {
        makeDecoder();
        NRef<NMediaType> type = avccType(width, height);
        EXPECT_EQ(decoder->setSourceType(type.get()).code(), 0) << log.text();
        return decoder.get();
    }
    NRef<NMediaSample> decodeOne(double time = -1.0) {
        NRef<NMediaSample> input = sampleWith(lengthPrefixed({12, 30}), time);
        EXPECT_EQ(decoder->writeSample(input.get(), 0).code(), 0) << log.text();
        return decoder->readSample();
    }
    static MD3D11Texture2D* textureOf(NMediaSample* sample) {
        auto* buffer = sample ? ncast<NMediaSampleBufferD3D11>(sample->buffer()) : nullptr;
        return buffer ? buffer->texture() : nullptr;
    }
    // The picture the fake decoded as number `picture`, as the texture must hold it: the coded luma rows,
    // then the source height / 2 chroma rows, each the source width wide.
    static std::vector<uint8_t> expectedTexels(int picture, uint32_t width, uint32_t sourceHeight,
                                               uint32_t codedHeight) {
        std::vector<uint8_t> texels;
        for (uint32_t y = 0; y < codedHeight; ++y)
            for (uint32_t x = 0; x < width; ++x) texels.push_back(nvfake::lumaAt(picture, x, y));
        for (uint32_t y = 0; y < sourceHeight / 2; ++y)
            for (uint32_t x = 0; x < width; ++x) texels.push_back(nvfake::chromaAt(picture, x, y));
        return texels;
    }

    NRef<NVidiaCUvidManager> manager;
    NRef<NVidiaH264Decoder> decoder;
};

TEST_F(DecoderTest, SetUpMakesTheParserAndLeavesTheDecoderToTheFirstSequence) {
    setUpDecoder();
    EXPECT_TRUE(
        log.contains("[NvH264Dec       ] got decoding capabilities: decoding supported [1], max resolution "
                     "[4096x4096], max macroblocks [65536]."))
        << log.text();
    const CUVIDPARSERPARAMS& parser = nvfake::record().parser;
    EXPECT_EQ(parser.CodecType, cudaVideoCodec_H264);
    EXPECT_EQ(parser.ulMaxNumDecodeSurfaces, 1u);
    EXPECT_EQ(parser.ulClockRate, 0u);
    EXPECT_EQ(parser.ulMaxDisplayDelay, 0u);
    EXPECT_EQ(parser.pUserData, static_cast<void*>(decoder.get()));
    EXPECT_EQ(nvfake::record().parsersAlive, 1);
    EXPECT_EQ(nvfake::record().decodersAlive, 0);
    EXPECT_EQ(nvfake::record().contextDepth, 0);
}

struct RefusalCase {
    const char* what;
    void (*script)(nvfake::Script&);
    NRef<NMediaType> (*type)();
    const char* logLine;  // null: only the answer is checked
};

const RefusalCase kRefusals[] = {
    {"no driver", [](nvfake::Script& s) { s.nvapiPresent = false; }, [] { return avccType(64, 36); },
     "[NvH264Dec       ] library is not initialized."},
    {"a GPU that cannot decode H.264", [](nvfake::Script& s) { s.capsSupported = false; },
     [] { return avccType(64, 36); }, "[NvH264Dec       ] failing due to bad capabilities."},
    {"a failing capability query", [](nvfake::Script& s) { s.capsResult = 2; },
     [] { return avccType(64, 36); }, "[NvH264Dec       ] failed to get decoder caps."},
    {"no capability query", [](nvfake::Script& s) { s.missingCuvid = {"cuvidGetDecoderCaps"}; },
     [] { return avccType(64, 36); }, "[NvH264Dec       ] failing due to bad capabilities."},
    {"no context", [](nvfake::Script& s) { s.contextCreateResult = 2; }, [] { return avccType(64, 36); },
     "[NvCUvidMgr      ] failed to create context for device with handle [0] with result [2, "
     "CUDA_ERROR_OUT_OF_MEMORY]."},
    {"no parser", [](nvfake::Script& s) { s.failNext["cuvidCreateVideoParser"] = {1}; },
     [] { return avccType(64, 36); },
     "[NvH264Dec       ] failed to create video parser with result [1, CUDA_ERROR_INVALID_VALUE]."},
    {"not H.264", [](nvfake::Script&) {}, [] { return NMediaType::videoTypeWithFormat(kNMediaFormatNV12); },
     nullptr},
    {"no size", [](nvfake::Script&) {},
     [] {
         NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatAVCC);
         type->setIntegerForKey(kNMediaTypeWidth, 64);
         return NRef<NMediaType>(type.get());
     },
     nullptr},
    {"a negative size", [](nvfake::Script&) {}, [] { return avccType(64, -36); }, nullptr},
    {"a size no GPU decodes", [](nvfake::Script&) {}, [] { return avccType(1 << 20, 36); }, nullptr},
};

TEST_F(DecoderTest, SetUpRefusesWithItsReason) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.what);
        decoder = nullptr;
        manager = nullptr;
        nvfake::reset();
        c.script(nvfake::script());
        nvfake::install();
        log.clear();
        makeDecoder();
        NRef<NMediaType> type = c.type();
        EXPECT_EQ(decoder->setSourceType(type.get()).code(), -1);
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine)) << log.text();
        }
        EXPECT_EQ(nvfake::record().contextDepth, 0);
        EXPECT_EQ(nvfake::record().parsersAlive, 0);
        NRef<NMediaSample> sample = sampleWith(lengthPrefixed({8}), 1.0);
        EXPECT_EQ(decoder->writeSample(sample.get(), 0).code(), -1) << "nothing to write to";
        EXPECT_FALSE(decoder->readSample());
    }
    EXPECT_EQ(decoder->setSourceType(nullptr).code(), -1);
}

TEST_F(DecoderTest, AFailedSetUpMayBeFollowedByAnotherButADecoderIsMadeOnce) {
    nvfake::script().failNext["cuvidCreateVideoParser"] = {1};
    makeDecoder();
    NRef<NMediaType> type = avccType(64, 36);
    EXPECT_EQ(decoder->setSourceType(type.get()).code(), -1);
    EXPECT_EQ(decoder->setSourceType(type.get()).code(), 0);
    EXPECT_EQ(decoder->setSourceType(type.get()).code(), 0) << "no CUVID decoder yet";
    ASSERT_TRUE(decodeOne());
    log.clear();
    EXPECT_EQ(decoder->setSourceType(type.get()).code(), -1);
    EXPECT_TRUE(log.contains("[NvH264Dec       ] decoder is already created.")) << log.text();
}

struct SequenceCase {
    const char* what;
    int64_t sourceWidth, sourceHeight;
    unsigned codedWidth, codedHeight;
    unsigned char minSurfaces;
    cudaVideoChromaFormat chroma;
    cudaVideoCodec codec;
    unsigned expectedSurfaces;  // 0: the sequence is refused
    uint32_t textureHeight;
};

const SequenceCase kSequences[] = {
    {"1080p coded as 1088 rows", 1920, 1080, 1920, 1088, 0, cudaVideoChromaFormat_420, cudaVideoCodec_H264, 4,
     1628},
    {"a small stream asking for 8 surfaces", 64, 36, 64, 48, 8, cudaVideoChromaFormat_420,
     cudaVideoCodec_H264, 8, 66},
    {"4:2:2", 64, 36, 64, 48, 0, cudaVideoChromaFormat_422, cudaVideoCodec_H264, 0, 0},
    {"not H.264", 64, 36, 64, 48, 0, cudaVideoChromaFormat_420, cudaVideoCodec_MPEG2, 0, 0},
};

TEST_F(DecoderTest, TheFirstSequenceMakesTheDecoderAndTexturesOfItsSize) {
    for (const SequenceCase& c : kSequences) {
        SCOPED_TRACE(c.what);
        decoder = nullptr;
        manager = nullptr;
        nvfake::reset();
        CUVIDEOFORMAT& format = nvfake::script().format;
        format.coded_width = c.codedWidth;
        format.coded_height = c.codedHeight;
        format.display_area.right = int(c.sourceWidth);
        format.display_area.bottom = int(c.sourceHeight);
        format.min_num_decode_surfaces = c.minSurfaces;
        format.chroma_format = c.chroma;
        format.codec = c.codec;
        nvfake::install();
        log.clear();
        setUpDecoder(c.sourceWidth, c.sourceHeight);
        NRef<NMediaSample> input = sampleWith(lengthPrefixed({20}), 0.25);
        EXPECT_EQ(decoder->writeSample(input.get(), 0).code(), 0);
        NRef<NMediaSample> output = decoder->readSample();
        if (c.expectedSurfaces == 0) {
            EXPECT_FALSE(output);
            EXPECT_EQ(nvfake::record().decodersAlive, 0);
            continue;
        }
        const CUVIDDECODECREATEINFO& info = nvfake::record().decoder;
        EXPECT_EQ(info.ulNumDecodeSurfaces, c.expectedSurfaces);
        EXPECT_EQ(info.ulWidth, c.codedWidth);
        EXPECT_EQ(info.ulHeight, c.codedHeight);
        EXPECT_EQ(info.CodecType, cudaVideoCodec_H264);
        EXPECT_EQ(info.ChromaFormat, cudaVideoChromaFormat_420);
        EXPECT_EQ(info.ulCreationFlags, 4u);
        EXPECT_EQ(info.OutputFormat, cudaVideoSurfaceFormat_NV12);
        EXPECT_EQ(info.DeinterlaceMode, cudaVideoDeinterlaceMode_Adaptive);
        EXPECT_EQ(info.ulTargetWidth, c.codedWidth);
        EXPECT_EQ(info.ulTargetHeight, c.codedHeight);
        EXPECT_EQ(info.ulNumOutputSurfaces, 1u);
        EXPECT_EQ(info.display_area.right, short(c.codedWidth));
        EXPECT_EQ(info.display_area.bottom, short(c.codedHeight));
        EXPECT_NE(info.vidLock, nullptr);
        ASSERT_TRUE(output);
        NMediaType* type = output->type();
        EXPECT_EQ(type->format(), kNMediaFormatNV12);
        EXPECT_EQ(type->integerForKey(kNMediaTypeWidth), c.sourceWidth);
        EXPECT_EQ(type->integerForKey(kNMediaTypeHeight), c.sourceHeight);
        EXPECT_EQ(type->integerForKey(kNMediaTypeSurfaceHeight), int64_t(c.codedHeight));
        MD3D11Texture2D* texture = textureOf(output.get());
        ASSERT_TRUE(texture);
        ND3D11Texture2DDesc desc;
        texture->getDesc(&desc);
        EXPECT_EQ(desc.width, uint32_t(c.sourceWidth));
        EXPECT_EQ(desc.height, c.textureHeight);
        EXPECT_EQ(desc.format, kNDXGIFormatR8UNorm);
        EXPECT_EQ(desc.bindFlags, uint32_t(kND3D11BindShaderResource));
        EXPECT_EQ(desc.miscFlags, uint32_t(kND3D11ResourceMiscShared));
        EXPECT_EQ(nvfake::record().resourcesAlive, NVidiaH264Decoder::kTextureRing);
        EXPECT_EQ(nvfake::record().registerFlags, std::vector<unsigned>(NVidiaH264Decoder::kTextureRing, 2u))
            << "write-discard mapping";
    }
}

TEST_F(DecoderTest, EachPictureIsCopiedIntoItsOwnTextureOfTheRing) {
    setUpDecoder();
    std::vector<NRef<NMediaSample>> outputs;
    for (int i = 0; i < NVidiaH264Decoder::kTextureRing + 1; ++i) {
        outputs.push_back(decodeOne(i * 0.04));
        ASSERT_TRUE(outputs.back()) << i;
        EXPECT_FALSE(decoder->readSample()) << "one picture an access unit";
    }
    std::set<MD3D11Texture2D*> distinct;
    for (int i = 0; i < NVidiaH264Decoder::kTextureRing; ++i)
        distinct.insert(textureOf(outputs[size_t(i)].get()));
    EXPECT_EQ(distinct.size(), size_t(NVidiaH264Decoder::kTextureRing));
    EXPECT_EQ(textureOf(outputs.back().get()), textureOf(outputs.front().get())) << "the ring wraps";

    MD3D11Device* device = nvfake::record().lastDevice;
    for (int picture : {1, 2, 3, 4}) {
        SCOPED_TRACE(picture);
        std::vector<uint8_t> texels = readBack(device, textureOf(outputs[size_t(picture)].get()));
        EXPECT_EQ(texels, expectedTexels(picture, 64, 36, 48));
    }
    EXPECT_FALSE(nvfake::record().copiedWithoutLock) << "copies hold the CUVID context lock";
    EXPECT_EQ(nvfake::record().lockHeld, 0);
    EXPECT_EQ(nvfake::record().framesMapped, 0);
    EXPECT_EQ(nvfake::record().resourcesMapped, 0);
    EXPECT_EQ(nvfake::record().contextDepth, 0);
}

TEST_F(DecoderTest, TimesGoThroughTheParserInTenMicrosecondUnits) {
    struct TimeCase {
        const char* what;
        uint64_t flags;
        double storedTime;  // below 0: none
        unsigned long packetFlags;
        long long timestamp;
        bool outputHasTime;
        double outputTime;
    };
    const TimeCase cases[] = {
        {"1.5 s", kNMediaSampleHasTime, 1.5, 0x0A, 150000, true, 1.5},
        {"no time", 0, -1.0, 0x08, 0, false, kNMediaSampleNoTime},
        {"the other time flag", kNMediaSampleHasTimeAlt, 2.0, 0x0A, 200000, true, 2.0},
        {"zero", kNMediaSampleHasTime, 0.0, 0x0A, 0, true, 0.0},
    };
    setUpDecoder();
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<NMutableMediaSample> input = NMutableMediaSample::sample();
        std::vector<uint8_t> bytes = lengthPrefixed({16});
        input->buffer()->setLength(bytes.size());
        std::copy(bytes.begin(), bytes.end(), input->buffer()->mutableBytes());
        input->setFlags(c.flags);
        input->setTime(c.storedTime);
        ASSERT_EQ(decoder->writeSample(input.get(), 0).code(), 0);
        const nvfake::Packet& packet = nvfake::record().packets.back();
        EXPECT_EQ(packet.flags, c.packetFlags);
        EXPECT_EQ(packet.timestamp, c.timestamp);
        NRef<NMediaSample> output = decoder->readSample();
        ASSERT_TRUE(output);
        EXPECT_EQ((output->flags() & kNMediaSampleHasTime) != 0, c.outputHasTime);
        EXPECT_DOUBLE_EQ(output->time(), c.outputTime);
    }
}

TEST_F(DecoderTest, ThePrefixesBecomeStartCodesInPlaceAndTheFirstPacketCarriesTheParameterSets) {
    struct PayloadCase {
        const char* what;
        std::vector<uint8_t> sample;
        std::vector<size_t> startCodes;  // where the rewritten sample has start codes
    };
    std::vector<uint8_t> truncated = lengthPrefixed({3});
    truncated.insert(truncated.end(), {0, 0, 0, 100, 0xAA, 0xBB});  // claims 100 bytes, 2 follow
    std::vector<uint8_t> shortTail = lengthPrefixed({5});
    shortTail.insert(shortTail.end(), {0, 0, 1});  // fewer than 4 bytes left
    const PayloadCase cases[] = {
        {"two units", lengthPrefixed({3, 5}), {0, 7}},
        {"a prefix past the end", truncated, {0}},
        {"a short tail", shortTail, {0}},
        {"a unit of length zero", lengthPrefixed({0, 4}), {0, 4}},
        {"nothing", {}, {}},
    };
    for (bool annexB : {false, true}) {
        for (const PayloadCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (annexB ? ", Annex B type" : ", avcC type"));
            decoder = nullptr;
            manager = nullptr;
            nvfake::reset();
            nvfake::install();
            makeDecoder();
            NRef<NMediaType> type = annexB ? annexBType(64, 36) : avccType(64, 36);
            ASSERT_EQ(decoder->setSourceType(type.get()).code(), 0);
            std::vector<uint8_t> expected = c.sample;
            for (size_t at : c.startCodes) {
                expected[at] = expected[at + 1] = expected[at + 2] = 0;
                expected[at + 3] = 1;
            }
            for (int round = 0; round < 2; ++round) {
                NRef<NMediaSample> input = sampleWith(c.sample, 0.5);
                (void)decoder->writeSample(input.get(), 0);  // the empty sample decodes nothing useful
                NMediaSampleBuffer* buffer = input->buffer();
                std::vector<uint8_t> inPlace(buffer->bytes(), buffer->bytes() + buffer->length());
                EXPECT_EQ(inPlace, expected) << "the sample itself is rewritten";
                std::vector<uint8_t> payload = round == 0 ? parameterSetsAnnexB() : std::vector<uint8_t>();
                payload.insert(payload.end(), expected.begin(), expected.end());
                ASSERT_EQ(nvfake::record().packets.size(), size_t(round + 1));
                EXPECT_EQ(nvfake::record().packets.back().payload, payload) << "round " << round;
                while (decoder->readSample()) {
                }
            }
        }
    }
}

TEST_F(DecoderTest, AStreamWithoutParameterSetsInItsTypeIsFedAsItComes) {
    makeDecoder();
    NRef<NMediaType> type = avccType(64, 36, false);
    ASSERT_EQ(decoder->setSourceType(type.get()).code(), 0);
    std::vector<uint8_t> bytes = lengthPrefixed({6});
    NRef<NMediaSample> input = sampleWith(bytes, 0.5);
    ASSERT_EQ(decoder->writeSample(input.get(), 0).code(), 0);
    bytes[0] = bytes[1] = bytes[2] = 0;
    bytes[3] = 1;
    EXPECT_EQ(nvfake::record().packets.back().payload, bytes);
}

TEST_F(DecoderTest, AFailedPictureFailsItsOwnCallOnly) {
    struct FailureCase {
        const char* entry;
        const char* logLine;
    };
    const FailureCase cases[] = {
        {"cuvidDecodePicture",
         "[NvH264Dec       ] failed to decode picture with result [1, CUDA_ERROR_INVALID_VALUE]."},
        {"cuvidMapVideoFrame64",
         "[NvH264Dec       ] failed to map frame with result [1, CUDA_ERROR_INVALID_VALUE]."},
        {"cuGraphicsMapResources",
         "[NvH264Dec       ] failed to map resource with result [1, CUDA_ERROR_INVALID_VALUE]."},
        {"cuGraphicsSubResourceGetMappedArray",
         "[NvH264Dec       ] failed to get mapped array with result [1, CUDA_ERROR_INVALID_VALUE]."},
        {"cuMemcpy2D_v2",
         "[NvH264Dec       ] failed to copy frame with result [1, CUDA_ERROR_INVALID_VALUE]."},
        {"cuGraphicsUnmapResources",
         "[NvH264Dec       ] failed to unmap resource with result [1, CUDA_ERROR_INVALID_VALUE]."},
        {"cuvidUnmapVideoFrame64",
         "[NvH264Dec       ] failed to unmap frame with result [1, CUDA_ERROR_INVALID_VALUE]."},
        {"cuvidParseVideoData",
         "[NvH264Dec       ] failed to parse video data with result [1, CUDA_ERROR_INVALID_VALUE]."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.entry);
        decoder = nullptr;
        manager = nullptr;
        nvfake::reset();
        nvfake::install();
        setUpDecoder();
        ASSERT_TRUE(decodeOne(0.0));
        nvfake::script().failNext[c.entry] = {1};
        log.clear();
        NRef<NMediaSample> failing = sampleWith(lengthPrefixed({10}), 0.04);
        EXPECT_EQ(decoder->writeSample(failing.get(), 0).code(), -1);
        EXPECT_TRUE(log.contains(c.logLine)) << log.text();
        EXPECT_FALSE(decoder->readSample());
        EXPECT_EQ(nvfake::record().framesMapped, 0);
        EXPECT_EQ(nvfake::record().resourcesMapped, 0);
        EXPECT_EQ(nvfake::record().contextDepth, 0);
        EXPECT_EQ(nvfake::record().lockHeld, 0);
        // The next access unit decodes again, and its call says so.
        NRef<NMediaSample> output = decodeOne(0.08);
        ASSERT_TRUE(output);
        EXPECT_DOUBLE_EQ(output->time(), 0.08);
    }
}

TEST_F(DecoderTest, CapabilitiesAnswerWithoutSetUp) {
    makeDecoder();
    int64_t width = 0, height = 0, capacity = 0;
    EXPECT_EQ(decoder->maxResolution(&width, &height).code(), 0);
    EXPECT_EQ(width, 4096);
    EXPECT_EQ(height, 4096);
    EXPECT_EQ(decoder->maxMacroblocks(&capacity).code(), 0);
    EXPECT_EQ(capacity, 65536);
    EXPECT_EQ(nvfake::record().calls["cuvidGetDecoderCaps"], 1);
    int32_t profile = 0, level = 0;
    EXPECT_EQ(decoder->profileLevel(&profile, &level).code(), -7);
    EXPECT_TRUE(decoder->isHardware());
    EXPECT_TRUE(decoder->hardwareFlag());
    EXPECT_EQ(decoder->hardwareQuery1().code(), -7);
    EXPECT_EQ(decoder->hardwareQuery2().code(), -7);
    EXPECT_STREQ(decoder->codecName()->UTF8String(), "NVidia H.264 Decoder");
    EXPECT_EQ(decoder->status().code(), -7);
    EXPECT_FALSE(decoder->isSoftwareDecoder());

    decoder = nullptr;
    manager = nullptr;
    nvfake::reset();
    nvfake::script().capsSupported = false;
    nvfake::install();
    makeDecoder();
    EXPECT_EQ(decoder->maxResolution(&width, &height).code(), -1);
    EXPECT_EQ(decoder->maxMacroblocks(&capacity).code(), -1);
}

TEST_F(DecoderTest, TheOutputTypeIsSingleChannelNV12) {
    makeDecoder();
    NRef<NArray> types = decoder->outputTypes();
    ASSERT_EQ(types->count(), 1u);
    EXPECT_EQ(ncast<NMediaType>(types->objectAtIndex(0))->format(), kNMediaFormatNV12);
    EXPECT_EQ(decoder->outputType()->format(), kNMediaFormatNV12);
    NRef<NMediaType> planar = NMediaType::videoTypeWithFormat(kNMediaFormatYV12);
    EXPECT_EQ(decoder->setOutputType(planar.get()).code(), -1);
    NRef<NMutableMediaType> nv12 = NMutableMediaType::videoTypeWithFormat(kNMediaFormatNV12);
    nv12->setIntegerForKey(kNMediaTypeYPitch, 4096);
    EXPECT_EQ(decoder->setOutputType(nv12.get()).code(), 0);
    EXPECT_EQ(decoder->setOutputType(nullptr).code(), -1);
    EXPECT_FALSE(decoder->readSample());

    // The pictures' types are copies of it with the stream's sizes.
    ASSERT_EQ(decoder->setSourceType(avccType(64, 36).get()).code(), 0);
    NRef<NMediaSample> output = decodeOne(0.5);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->type()->integerForKey(kNMediaTypeYPitch), 4096);
    EXPECT_EQ(output->type()->integerForKey(kNMediaTypeWidth), 64);
}

TEST_F(DecoderTest, TheRenderersDeviceChoosesTheAdapter) {
    makeDecoder();
    EXPECT_EQ(decoder->setVideoAdapterContext(nullptr).code(), -1);
    NRef<NObject> other = nnew<NObject>();
    EXPECT_EQ(decoder->setVideoAdapterContext(other.get()).code(), -1);
    NRef<NVideoAdapterContextDX11> empty = NVideoAdapterContextDX11::contextWithDevice(nullptr, nullptr);
    EXPECT_EQ(decoder->setVideoAdapterContext(empty.get()).code(), -1);
    NComPtr<MD3D11Device> rendererDevice = makeDevice();
    NRef<NVideoAdapterContextDX11> context =
        NVideoAdapterContextDX11::contextWithDevice(rendererDevice.get(), nullptr);
    EXPECT_EQ(decoder->setVideoAdapterContext(context.get()).code(), 0);
    ASSERT_EQ(decoder->setSourceType(avccType(64, 36).get()).code(), 0);
    EXPECT_NE(nvfake::record().lastDevice, rendererDevice.get()) << "the decoder makes its own device";
    ASSERT_TRUE(decodeOne(0.5));
}

TEST_F(DecoderTest, ANewSequenceSizeReplacesTheDecoderAndTextures) {
    nvfake::script().sequenceEveryPacket = true;
    nvfake::install();
    setUpDecoder();
    ASSERT_TRUE(decodeOne(0.0));
    ASSERT_TRUE(decodeOne(0.04));
    EXPECT_EQ(nvfake::record().calls["cuvidCreateDecoder"], 1) << "the same sequence keeps its decoder";
    nvfake::script().format.coded_height = 64;
    NRef<NMediaSample> output = decodeOne(0.08);
    ASSERT_TRUE(output);
    EXPECT_EQ(nvfake::record().calls["cuvidCreateDecoder"], 2);
    EXPECT_EQ(nvfake::record().decodersAlive, 1);
    EXPECT_EQ(nvfake::record().resourcesAlive, NVidiaH264Decoder::kTextureRing);
    EXPECT_EQ(output->type()->integerForKey(kNMediaTypeSurfaceHeight), 64);
    EXPECT_EQ(readBack(nvfake::record().lastDevice, textureOf(output.get())), expectedTexels(0, 64, 36, 64));
}

TEST_F(DecoderTest, CleaningUpGivesBackEverythingButTheSharedContext) {
    setUpDecoder();
    NRef<NMediaSample> output = decodeOne(0.0);
    ASSERT_TRUE(output);
    decoder = nullptr;
    EXPECT_EQ(nvfake::record().parsersAlive, 0);
    EXPECT_EQ(nvfake::record().decodersAlive, 0);
    EXPECT_EQ(nvfake::record().resourcesAlive, 0);
    EXPECT_EQ(nvfake::record().contextsAlive, 1) << "the manager keeps it";
    EXPECT_EQ(nvfake::record().contextDepth, 0);
    EXPECT_TRUE(textureOf(output.get())) << "the sample keeps its texture";
    manager = nullptr;
    EXPECT_EQ(nvfake::record().contextsAlive, 0);
}

}  // namespace
}  // namespace nvtest
