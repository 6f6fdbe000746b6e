// The audio output over the null endpoint: padding and waiting for buffer space, a stop during the
// wait, and the output's end when the endpoint goes or the default endpoint changes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/audio/NCoreAudioOutPosix.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "platform/coreaudio/NCoreAudioSystem.h"
#include "platform/coreaudio/NNullAudioBackend.h"
#include "support/Waiting.h"

namespace {

class AudioOutNull : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_shared<NNullAudioBackend>();
        ncoreAudioUseBackend(backend);
        out = nnew<NCoreAudioOutPosix>();
    }
    void TearDown() override {
        out = NRef<NCoreAudioOutPosix>();
        ncoreAudioDrainNotifications();
        ncoreAudioUseBackend(nullptr);
    }
    NRef<NMediaSample> frames(uint32_t count, NMediaType* type) {
        std::vector<int16_t> values(2 * count);
        for (uint32_t i = 0; i < values.size(); ++i) values[i] = static_cast<int16_t>(i);
        return NMediaSample::sampleWithBytes(type, values.data(), values.size() * 2, 0, -1.0, nullptr);
    }
    std::shared_ptr<NNullAudioBackend> backend;
    NRef<NCoreAudioOutPosix> out;
    NRef<NMediaType> stereo = NMediaType::pcmTypeWithChannels(2, 48000, 16);
};

TEST_F(AudioOutNull, RefusesTypesAndWritesBeforeSetUp) {
    EXPECT_EQ(out->writeSample(frames(0, stereo.get()).get(), 0), NResultOK);
    EXPECT_EQ(out->writeSample(frames(4, stereo.get()).get(), 0), NResultFail);
    EXPECT_EQ(out->setSourceType(NMediaType::pcmTypeWithChannels(2, 48000, 24).get()), NResultFail);
    EXPECT_EQ(out->setSourceType(stereo.get()), NResultOK);
    EXPECT_EQ(out->setSourceType(stereo.get()), NResultFail);  // a stream is set up once
    EXPECT_EQ(out->setDevice(nullptr), NResultFail);
}

TEST_F(AudioOutNull, WritesWholeFramesAndDropsTheRest) {
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(
        out->writeSample(NMediaSample::sampleWithBytes(stereo.get(), bytes, 10, 0, -1.0, nullptr).get(), 0),
        NResultOK);
    EXPECT_EQ(backend->written(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(out->setPlayState(NAudioOut::kPlaying), NResultOK);
    EXPECT_NEAR(out->pendingDuration(), 2 / 48000.0, 1e-9);
    backend->consume(2);
    EXPECT_EQ(out->pendingDuration(), 0.0);
}

TEST_F(AudioOutNull, AFullBufferWaitsForSpaceAndStopFailsTheWrite) {
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    ASSERT_EQ(out->setPlayState(NAudioOut::kPlaying), NResultOK);
    ASSERT_EQ(out->writeSample(frames(48000, stereo.get()).get(), 0), NResultOK);  // one second fills it
    std::atomic<int> result{1};
    std::thread writer([&] { result = out->writeSample(frames(100, stereo.get()).get(), 0).code(); });
    backend->consume(50);  // space for half: the writer waits for the rest
    EXPECT_TRUE(waitUntil([&] { return backend->written().size() >= (48000 + 50) * 4u; }));
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(out->setPlayState(NAudioOut::kStopped), NResultOK);
    writer.join();
    EXPECT_EQ(result.load(), NResultFail.code());
    EXPECT_EQ(out->pendingDuration(), 0.0);
}

TEST_F(AudioOutNull, NoSpaceWithinTheWaitFailsTheWrite) {
    out->setBufferWaitMilliseconds(10);
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    ASSERT_EQ(out->writeSample(frames(48000, stereo.get()).get(), 0), NResultOK);
    EXPECT_EQ(out->writeSample(frames(1, stereo.get()).get(), 0), NResultFail);
}

TEST_F(AudioOutNull, RemovalOrDefaultChangeNeedsANewOutput) {
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    backend->setDefaultEndpoint(kNAudioFlowRender, "null-output");
    ncoreAudioDrainNotifications();
    EXPECT_EQ(out->writeSample(frames(1, stereo.get()).get(), 0), NResultFail);  // the default output changed

    NRef<NCoreAudioOutPosix> second = nnew<NCoreAudioOutPosix>();
    ASSERT_EQ(second->setSourceType(stereo.get()), NResultOK);
    EXPECT_EQ(second->writeSample(frames(1, stereo.get()).get(), 0), NResultOK);
    backend->removeEndpoint("null-output");
    ncoreAudioDrainNotifications();
    EXPECT_EQ(second->writeSample(frames(1, stereo.get()).get(), 0), NResultFail);
    NRef<NCoreAudioOutPosix> third = nnew<NCoreAudioOutPosix>();
    EXPECT_EQ(third->setSourceType(stereo.get()), NResultFail);  // no default endpoint any more
}

TEST_F(AudioOutNull, ALostSessionFailsAWaitingWriteAndTheNextOnes) {
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    ASSERT_EQ(out->setPlayState(NAudioOut::kPlaying), NResultOK);
    ASSERT_EQ(out->writeSample(frames(48000, stereo.get()).get(), 0), NResultOK);
    std::atomic<int> result{1};
    std::thread writer([&] { result = out->writeSample(frames(10, stereo.get()).get(), 0).code(); });
    backend->disconnectStreams(kNAudioDisconnectServerShutdown);
    writer.join();
    EXPECT_EQ(result.load(), NResultFail.code());
    ncoreAudioDrainNotifications();
    EXPECT_EQ(out->writeSample(frames(1, stereo.get()).get(), 0), NResultFail);
    EXPECT_EQ(out->setPlayState(NAudioOut::kPaused), NResultFail);  // the stream is gone
}

TEST_F(AudioOutNull, PlayStatesNeedAStream) {
    EXPECT_EQ(out->setPlayState(NAudioOut::kStopped), NResultOK);  // already stopped
    EXPECT_EQ(out->setPlayState(NAudioOut::kPlaying), NResultFail);
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    EXPECT_EQ(out->setPlayState(NAudioOut::kPlaying), NResultOK);
    EXPECT_EQ(out->setSourceType(stereo.get()), NResultFail);  // not while playing
    EXPECT_EQ(out->setPlayState(NAudioOut::kPaused), NResultOK);
    EXPECT_EQ(out->playState(), NAudioOut::kPaused);
}

TEST_F(AudioOutNull, VolumeGoesToTheStream) {
    EXPECT_EQ(out->volume(), -1.0f);
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    EXPECT_EQ(out->setVolume(0.25f), NResultOK);
    EXPECT_EQ(out->volume(), 0.25f);
}

}  // namespace
