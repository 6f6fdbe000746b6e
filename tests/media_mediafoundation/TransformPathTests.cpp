// The decoder's and the helpers' paths over a scripted transform, and the loader with libraries or
// entry points missing.
#include <gtest/gtest.h>

#include "FakeTransform.h"
#include "foundation/NVirtualLibraries.h"
#include "media/mediafoundation/NMFAACDecoder.h"
#include "media/mediafoundation/NMFApiLoader.h"
#include "media/mediafoundation/NMFHelpers.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

NRef<NMFAACDecoder> acceptedDecoder() {
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatMP4A);
    type->setIntForKey(kNMediaTypeSampleRate, 48000);
    type->setIntForKey(kNMediaTypeChannels, 2);
    type->setIntForKey(kNMediaTypeDepthBits, 16);
    NRef<NMFAACDecoder> decoder = nadoptNew(new NMFAACDecoder());
    EXPECT_EQ(decoder->setSourceType(type.get()), NResultOK);
    return decoder;
}

NRef<NMediaSample> frame(double time) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    return NMediaSample::sampleWithBytes(nullptr, bytes, sizeof bytes, 0, time, nullptr);
}

TEST(AACDecoderPaths, OutputHeldBackByTheTransformGivesNothingYet) {
    faketransform::Script script;
    script.withheldOutputs = 2;
    faketransform::Registration fake(&script);
    NRef<NMFAACDecoder> decoder = acceptedDecoder();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(decoder->writeSample(frame(i).get(), 0), NResultOK);
        EXPECT_FALSE(decoder->readSample());
    }
    EXPECT_EQ(decoder->writeSample(frame(2).get(), 0), NResultOK);
    NRef<NMediaSample> pcm = decoder->readSample();
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->buffer()->length(), 4u);
}

TEST(AACDecoderPaths, OutputInPartsIsAllQueued) {
    faketransform::Script script;
    script.partsPerFrame = 3;
    faketransform::Registration fake(&script);
    NRef<NMFAACDecoder> decoder = acceptedDecoder();
    EXPECT_EQ(decoder->writeSample(frame(0.5).get(), 0), NResultOK);
    for (int part = 0; part < 3; ++part) {
        NRef<NMediaSample> pcm = decoder->readSample();
        ASSERT_TRUE(pcm) << part;
        EXPECT_DOUBLE_EQ(pcm->time(), 0.5);
    }
    EXPECT_FALSE(decoder->readSample());
}

// The failed set-up is not tried again: later samples go to the transform as they come.
TEST(AACDecoderPaths, SeveralStreamsFailTheFirstSampleOnly) {
    faketransform::Script script;
    script.inputStreams = 2;
    faketransform::Registration fake(&script);
    NRef<NMFAACDecoder> decoder = acceptedDecoder();
    EXPECT_EQ(decoder->writeSample(frame(0).get(), 0), NResultFail);
    EXPECT_TRUE(script.inputTimes.empty());
    EXPECT_EQ(decoder->writeSample(frame(0).get(), 0), NResultOK);
    EXPECT_EQ(script.inputTimes.size(), 1u);
}

TEST(AACDecoderPaths, DiscontinuityAndTimesReachTheTransform) {
    faketransform::Script script;
    faketransform::Registration fake(&script);
    NRef<NMFAACDecoder> decoder = acceptedDecoder();
    EXPECT_EQ(decoder->writeSample(frame(1.5).get(), NMFAACDecoder::kDiscontinuity), NResultOK);
    EXPECT_EQ(decoder->writeSample(frame(2.25).get(), 0), NResultOK);
    EXPECT_EQ(decoder->writeSample(frame(kNMediaSampleNoTime).get(), 0), NResultOK);
    EXPECT_EQ(script.discontinuities, (std::vector<uint32_t>{1, 0, 0}));
    EXPECT_EQ(script.inputTimes, (std::vector<int64_t>{15000000, 22500000, 0}));
}

TEST(AACDecoderPaths, WithoutTheTransformClassEveryStreamIsRefused) {
    ncomRegisterClass(kNMFClassAACDecoder, nullptr);
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatMP4A);
    type->setIntForKey(kNMediaTypeSampleRate, 48000);
    type->setIntForKey(kNMediaTypeChannels, 2);
    type->setIntForKey(kNMediaTypeDepthBits, 16);
    NRef<NMFAACDecoder> decoder = nadoptNew(new NMFAACDecoder());
    EXPECT_EQ(decoder->setSourceType(type.get()), NResultFail);
    EXPECT_EQ(decoder->writeSample(frame(0).get(), 0), NResultFail);
    ncomRegisterClass(kNMFClassAACDecoder, &nmediaFoundationCreateAACDecoder);
}

TEST(AACDecoderPaths, EachDecoderStartsAndStopsTheLibraryOnce) {
    int32_t before = nmediaFoundationStartCount();
    {
        NRef<NMFAACDecoder> decoder = nadoptNew(new NMFAACDecoder());
        EXPECT_EQ(nmediaFoundationStartCount(), before + 1);
    }
    EXPECT_EQ(nmediaFoundationStartCount(), before);
}

TEST(MFHelpers, FindTypeTakesTheFirstWithBothIdentifiers) {
    faketransform::Script script;
    script.outputSubtypes = {kNMFAudioFormatFloat, kNMFAudioFormatAAC, kNMFAudioFormatPCM,
                             kNMFAudioFormatPCM};
    faketransform::Registration fake(&script);
    NComPtr<MMFTransform> transform = NMFHelpers::createTransform(kNMFClassAACDecoder);
    ASSERT_TRUE(transform);
    NComPtr<MMFMediaType> found =
        NMFHelpers::findOutputType(transform.get(), kNMFMediaTypeAudio, kNMFAudioFormatPCM);
    ASSERT_TRUE(found);
    NComGUID subtype;
    EXPECT_EQ(found->getGUID(kNMFSubtype, &subtype), kNComOK);
    EXPECT_EQ(subtype, kNMFAudioFormatPCM);
    EXPECT_FALSE(NMFHelpers::findOutputType(transform.get(), kNMFMediaTypeVideo, kNMFAudioFormatPCM));
    EXPECT_TRUE(NMFHelpers::findInputType(transform.get(), kNMFMediaTypeAudio, kNMFAudioFormatAAC));
}

TEST(MFHelpers, CodecSettingsAndAttributes) {
    faketransform::Script script;
    faketransform::Registration fake(&script);
    NComPtr<MMFTransform> plain = NMFHelpers::createTransform(kNMFClassAACDecoder);
    script.codecAPI = true;
    NComPtr<MMFTransform> withSettings = NMFHelpers::createTransform(kNMFClassAACDecoder);
    NComPropVariant value;
    EXPECT_EQ(NMFHelpers::setCodecAPIValue(plain.get(), kNMFLowLatency, value), -1);
    bool raised = true;
    EXPECT_EQ(NMFHelpers::setCodecAPIValue(withSettings.get(), kNMFLowLatency, value, &raised),
              NMFHelpers::kUnsupported);
    EXPECT_FALSE(raised);
    EXPECT_EQ(NMFHelpers::getCodecAPIValue(withSettings.get(), kNMFLowLatency, &value), -1);
    // The fake hands out a fresh attribute store each time: nothing set is found again.
    uint32_t number = 7;
    EXPECT_EQ(NMFHelpers::setUINT32(plain.get(), kNMFLowLatency, 1), 0);
    EXPECT_EQ(NMFHelpers::getUINT32(plain.get(), kNMFLowLatency, &number), -1);
    bool async = true;
    EXPECT_EQ(NMFHelpers::isAsync(plain.get(), false, &async), -1);
    EXPECT_FALSE(async);
}

TEST(MFHelpers, OutputSampleHasTheStreamsSizeAndAlignment) {
    faketransform::Script script;
    faketransform::Registration fake(&script);
    NComPtr<MMFTransform> transform = NMFHelpers::createTransform(kNMFClassAACDecoder);
    NComPtr<MMFSample> sample = NMFHelpers::createOutputSample(transform.get());
    ASSERT_TRUE(sample);
    NComPtr<MMFMediaBuffer> buffer;
    ASSERT_EQ(sample->getBufferByIndex(0, buffer.put()), kNComOK);
    uint8_t* bytes = nullptr;
    uint32_t capacity = 0;
    ASSERT_EQ(buffer->lock(&bytes, &capacity, nullptr), kNComOK);
    EXPECT_EQ(capacity, 64u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u);
    (void)buffer->unlock();
    NComPtr<MMFMediaType> type = NMFHelpers::createMediaType(kNMFMediaTypeAudio, kNMFAudioFormatPCM);
    ASSERT_TRUE(type);
    NComGUID major;
    EXPECT_EQ(type->getGUID(kNMFMajorType, &major), kNComOK);
    EXPECT_EQ(major, kNMFMediaTypeAudio);
}

TEST(MFHelpers, H264ProfileAndLevel) {
    const std::pair<int32_t, int32_t> profiles[] = {{1, 66}, {2, 77}, {3, 88}, {4, 100}, {9, 66}};
    for (auto [kind, profile] : profiles) EXPECT_EQ(NMFHelpers::h264Profile(kind), profile) << kind;
    const std::pair<uint32_t, uint32_t> levels[] = {
        {13, 13}, {31, 31}, {52, 52}, {33, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}};
    for (auto [level, answer] : levels) EXPECT_EQ(NMFHelpers::h264Level(level), answer) << level;
    NRef<NMutableMediaType> video = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    EXPECT_FALSE(NMFHelpers::createInputMediaTypeForDecoder(video.get(), false));
    video->setIntForKey(kNMediaTypeWidth, 640);
    video->setIntForKey(kNMediaTypeHeight, 480);
    NComPtr<MMFMediaType> type = NMFHelpers::createInputMediaTypeForDecoder(video.get(), false);
    ASSERT_TRUE(type);
    uint64_t size = 0;
    uint32_t interlace = 0;
    EXPECT_EQ(type->getUINT64(kNMFFrameSize, &size), kNComOK);
    EXPECT_EQ(size, uint64_t(640) << 32 | 480);
    EXPECT_EQ(type->getUINT32(kNMFInterlaceMode, &interlace), kNComOK);
    EXPECT_EQ(interlace, 2u);
}

NRef<NMFApiLoader> newLoader() {
    return nadoptNew(ncast<NMFApiLoader>(NMFApiLoader::create()));
}

// The stand-in's libraries are registered again at the end (start-up registered them once).
class LoaderWithout : public ::testing::Test {
protected:
    void TearDown() override { nmediaFoundationRegister(); }
};

TEST_F(LoaderWithout, ALibraryEveryOperationFailsWithoutCallingAnything) {
    nvirtualLibraryUnregister("mf.dll");
    NRef<NMFApiLoader> loader = newLoader();
    EXPECT_FALSE(loader->isLoaded());
    EXPECT_FALSE(loader->isDXGILoaded());
    int32_t started = nmediaFoundationStartCount();
    MMFSample* sample = nullptr;
    MMFMediaBuffer* buffer = nullptr;
    MMFMediaType* type = nullptr;
    int32_t stride = 0;
    uint64_t time = 0;
    EXPECT_EQ(loader->MFStartup(kNMFVersion, kNMFStartupLite), kNComFail);
    EXPECT_EQ(loader->MFShutdown(), kNComFail);
    EXPECT_EQ(loader->MFCreateSample(&sample), kNComFail);
    EXPECT_EQ(loader->MFCreateMemoryBuffer(8, &buffer), kNComFail);
    EXPECT_EQ(loader->MFCreateAlignedMemoryBuffer(8, 15, &buffer), kNComFail);
    EXPECT_EQ(loader->MFCreateMediaType(&type), kNComFail);
    EXPECT_EQ(loader->MFGetStrideForBitmapInfoHeader(22, 10, &stride), kNComFail);
    EXPECT_EQ(loader->MFFrameRateToAverageTimePerFrame(30, 1, &time), kNComFail);
    EXPECT_EQ(nmediaFoundationStartCount(), started);
    EXPECT_FALSE(sample || buffer || type);
}

TEST_F(LoaderWithout, AnEntryPointItIsNotLoaded) {
    const NVirtualLibraryEntry partial[] = {{"MFCreateMemoryBuffer", nullptr}};
    nvirtualLibraryRegister("mfplat.dll", partial, 0);
    EXPECT_FALSE(newLoader()->isLoaded());
    nmediaFoundationRegister();
    NRef<NMFApiLoader> loader = newLoader();
    EXPECT_TRUE(loader->isLoaded());
    EXPECT_FALSE(loader->isDXGILoaded());
    int32_t stride = 0;
    uint64_t time = 0;
    EXPECT_EQ(loader->MFGetStrideForBitmapInfoHeader(22, 10, &stride), kNComOK);
    EXPECT_EQ(stride, -40);
    EXPECT_EQ(loader->MFFrameRateToAverageTimePerFrame(30, 1, &time), kNComOK);
    EXPECT_EQ(time, 333333u);
    EXPECT_EQ(loader->MFCreateDXGIDeviceManager(nullptr, nullptr), kNComFail);
}

}  // namespace
