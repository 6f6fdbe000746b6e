// A live session recorded against the test server with its real VIDEO side (NVS frames, which draw
// without loss) and its SOUND side, across a session change, and played back through a new session
// with its own video client, on a clock the test moves: every recorded frame lands in the playback
// session's frame buffer in the recorded order with the server's pixels, the sound plays at 1/1 and is
// muted at 2/1, pause keeps the position, the recorded close of the VIDEO channel removes its client and
// the end of the file reaches the end-of-recording listeners.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "QDPTestControlServer.h"
#include "QDPTestSoundChannel.h"
#include "QDPTestSupport.h"
#include "QDPTestVideoFrames.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "foundation/io/NDataStreams.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "platform/coreaudio/NCoreAudioSystem.h"
#include "platform/coreaudio/NNullAudioBackend.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/QDRemoteDisplay.h"
#include "qdp/channels/QDPSoundClient.h"
#include "qdp/channels/QDPVideoClient.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "settings/QDPSettings.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace {

using Session = QDRemoteConnectionQDP;
using Video = QDPTestVideoChannel;
constexpr int32_t kRate = 48000;
constexpr int32_t kWidth = 64, kHeight = 48;
constexpr int32_t kFramesPerStream = 4;
// One move of the playing session's clock: less than the recorded time between the sound blocks the
// test waits for and the next change of channels (six blocks of 20 ms), also at twice the speed.
constexpr int64_t kPlaybackStep = 50000;

// The NVS decoder, which also keeps a copy (R, G, B) of the frame buffer after every frame it drew.
class SnapshotDecoder : public QDPNVSDecoder {
    N_OBJECT(SnapshotDecoder)
public:
    void setFrameBufferLayer(MObject* layer) override {
        QDPNVSDecoder::setFrameBufferLayer(layer);
        MQDPFrameBufferLayer* frameLayer = ncast<MQDPFrameBufferLayer>(layer);
        frameBuffer_ = frameLayer ? frameLayer->frameBuffer() : nullptr;
    }
    NResult writeSample(NMediaSample* sample, uint32_t options) override {
        NResult r = QDPNVSDecoder::writeSample(sample, options);
        if (r != NResultOK || !frameBuffer_) return r;
        std::vector<uint8_t> rgb;
        {
            NLockGuard guard(frameBuffer_->lock());
            NIntSize size = frameBuffer_->size();
            for (int64_t y = 0; y < size.height; ++y)
                for (int64_t x = 0; x < size.width; ++x) {
                    const uint8_t* p = frameBuffer_->pixelData() + y * frameBuffer_->bytesPerRow() + x * 4;
                    rgb.insert(rgb.end(), {p[2], p[1], p[0]});
                }
        }
        std::lock_guard<std::mutex> hold(mutex);
        shots.push_back(std::move(rgb));
        return r;
    }

    static inline std::mutex mutex;
    static inline std::vector<std::vector<uint8_t>> shots;
    static size_t count() {
        std::lock_guard<std::mutex> hold(mutex);
        return shots.size();
    }

private:
    NRef<RFBFramebuffer> frameBuffer_;
};

using PlaybackOwner = QDPRecordingOwner;

class SessionPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_shared<NNullAudioBackend>();
        ncoreAudioUseBackend(backend);
        std::lock_guard<std::mutex> hold(SnapshotDecoder::mutex);
        SnapshotDecoder::shots.clear();
    }
    void TearDown() override {
        for (NRef<Session>& session : sessions) qdpEndSession(session.get());
        sessions.clear();
        if (server) server->stopServing();
        ncoreAudioDrainNotifications();
        ncoreAudioUseBackend(nullptr);
    }
    void serve() {
        Video::Config config;
        config.displays = {Video::Display{1, {{0, 0}, {kWidth, kHeight}}, {{0, 0}, {kWidth, kHeight}}}};
        config.frames = kFramesPerStream;
        video = std::make_unique<Video>(config);
        server = std::make_unique<QDPTestControlServer>(QDPTestControlServer::Config());
        server->setVideoChannel(video.get());
        server->setSoundChannel(&sound);
        server->serve();
    }
    NRef<Session> makeSession(uint32_t options, QDPClock* sessionClock) {
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings =
            sessionTestComputer(server ? server->server().endpoint()->port() : 1, true, true, "Wonderland-7");
        (void)ncast<QDPSettings>(args->settings.get())->setBoolForKey(true, kQDPKeyEnableSound);
        args->options = options;
        NRef<Session> session(ncast<Session>(QDRemoteConnection::connectionWithSettings(args.get()).get()));
        EXPECT_TRUE(session);
        if (!session) return session;
        session->setClock(sessionClock);
        QDPSessionLimits limits;
        limits.readStep = 50000;
        session->setLimits(limits);
        NRef<NClassFactory> factory = NClassFactory::create();
        factory->registerImplementation(SnapshotDecoder::kClass, kQDPDecoderInterface,
                                        &nclassFactoryCreate<SnapshotDecoder>, 1);
        session->setChannelFactory(factory.get());
        session->setRenderer(nnew<RFBFrameBufferHolder>().get());
        QDRemoteConnection::Callbacks& lists = session->callbacks();
        owner->listenTo(lists);
        session->recordingStateCallbacks().addFunction(owner.get(), &PlaybackOwner::onRecording);
        session->endOfRecordingCallbacks().addFunction(owner.get(), &PlaybackOwner::onEnd);
        sessions.push_back(session);
        return session;
    }
    // Waits with the null device playing what it is given.
    bool playing(const std::function<bool()>& condition) {
        return waitUntil([&] {
            backend->consume(kRate);
            return condition();
        });
    }
    // Moves the playing session's clock a step at a time, each once the session has caught up with the
    // last, until the condition holds; the null device plays what it is given meanwhile.
    bool playUntil(const std::function<bool()>& condition) {
        return waitUntil([&] {
            backend->consume(kRate);
            if (condition()) return true;
            (void)playClock->step(
                kPlaybackStep);  // a session that no longer reads leaves the condition false
            return false;
        });
    }
    // The value of the last sound block the session's sound client received (0 without one): the live
    // session numbers the blocks from 1.
    static int64_t lastBlock(Session* session) {
        NRef<QDPSoundClient> client = session->soundClient();
        return client ? client->lastSampleStats().value : 0;
    }
    bool soundOpened(size_t hellos) {
        return playing([&] { return sound.received().helloVersions.size() == hellos; });
    }
    // The server's PCM format, then `count` blocks of 20 ms (numbered on from 1 in their value), each
    // acknowledged, the clock moved by each.
    void soundExchange(size_t formatAnswers, int32_t count) {
        sound.queue(QDPTestSoundChannel::serverFormats({QDPTestSoundChannel::pcmType(kRate, 2)}));
        ASSERT_TRUE(playing([&] { return sound.received().clientFormats.size() == formatAnswers; }));
        Bytes block = QDPTestSoundChannel::pcmBlock(kRate, 2, 20);
        for (int32_t i = 0; i < count; ++i) {
            size_t acks = sound.received().acks.size();
            clock->jump(20000);
            sound.queue(QDPTestSoundChannel::sample(0, block, 0.02 * i, nullptr, ++blocksSent));
            ASSERT_TRUE(playing([&] { return sound.received().acks.size() == acks + 1; })) << i;
        }
    }

    std::shared_ptr<NNullAudioBackend> backend;
    std::unique_ptr<Video> video;
    std::unique_ptr<QDPTestControlServer> server;
    QDPTestSoundChannel sound;
    NRef<PlaybackOwner> owner = nnew<PlaybackOwner>();
    NRef<FastWaitClock> clock = nnew<FastWaitClock>();    // the live session's
    NRef<SteppedClock> playClock = nnew<SteppedClock>();  // the playing session's
    int64_t blocksSent = 0;
    std::vector<NRef<Session>> sessions;
};

TEST_F(SessionPlayback, RecordedVideoAndSoundPlayBackThroughTheSessionsOwnClients) {
    // ---- live: two video streams of NVS frames and sound, a session change between them ----
    serve();
    NRef<CaptureStream> file = nnew<CaptureStream>();
    NRef<Session> live = makeSession(kQDConnectionOptionAutoReconnect, clock.get());
    ASSERT_EQ(live->startRecording(file.get()), NResultOK);
    ASSERT_EQ(live->start(), NResultOK);
    ASSERT_TRUE(soundOpened(1));
    ASSERT_TRUE(waitUntil([&] { return video->acks().size() >= size_t(kFramesPerStream); }));
    soundExchange(1, 10);
    server->sendServerError(NResultQDPSessionChange.code());
    ASSERT_TRUE(soundOpened(2));
    ASSERT_TRUE(waitUntil([&] { return video->acks().size() >= size_t(2 * kFramesPerStream); }));
    soundExchange(2, 10);
    ASSERT_EQ(video->framesSent(), 2 * kFramesPerStream);
    ASSERT_EQ(video->channelsOpened(), 2);
    ASSERT_EQ(SnapshotDecoder::count(), size_t(2 * kFramesPerStream));  // the live session drew them all
    // The recording ends with the close of the second VIDEO channel, as when the channel goes.
    NRef<QDPVideoClient> liveVideo = qdpMainVideoClient(live.get());
    ASSERT_TRUE(liveVideo);
    ASSERT_EQ(live->recorder()->recordChannelClose(liveVideo->channelId()), NResultOK);
    ASSERT_EQ(live->finishRecording(), NResultOK);
    EXPECT_EQ(owner->count("recording 0 0"), 1);
    live->cancel();
    ASSERT_TRUE(waitUntil([&] { return live->hasFinished(); }));
    Bytes recording = file->all();
    {
        std::lock_guard<std::mutex> hold(SnapshotDecoder::mutex);
        SnapshotDecoder::shots.clear();
    }

    // ---- playback: a fresh device, no recorded-video handler ----
    ncoreAudioDrainNotifications();
    backend = std::make_shared<NNullAudioBackend>();
    ncoreAudioUseBackend(backend);
    NRef<NData> data = NData::dataWithBytes(recording.data(), recording.size());
    LogCapture log;
    NRef<Session> player = makeSession(0, playClock.get());
    ASSERT_EQ(player->restartPlayback(NDataInputStream::streamWithData(data.get()).get()), NResultOK);
    ASSERT_EQ(player->start(), NResultOK);
    // At 1/1: played as far as the fourth sound block of the first stream, which the first stream's
    // frames precede; the clock stands there, so the first stream's clients stay while its frames are
    // drawn and its sound plays.
    ASSERT_TRUE(playUntil([&] { return qdpMainVideoClient(player.get()) && lastBlock(player.get()) >= 4; }));
    NRef<QDPVideoClient> firstVideo = qdpMainVideoClient(player.get());
    ASSERT_TRUE(playing(
        [&] { return SnapshotDecoder::count() >= size_t(kFramesPerStream) && !backend->written().empty(); }));
    ASSERT_TRUE(player->soundClient());
    EXPECT_FALSE(player->soundClient()->isMuted());
    // At 2/1 the sound is muted and the rest plays on; while paused the position stays.
    ASSERT_EQ(player->setPlaybackRate(2, 1), NResultOK);
    EXPECT_TRUE(player->soundClient()->isMuted());
    player->pausePlayback();
    EXPECT_FALSE(player->isPlaying());
    double position = player->playbackPosition();
    playClock->advance(kPlaybackStep);
    EXPECT_EQ(player->playbackPosition(), position);
    player->resumePlayback();
    EXPECT_TRUE(player->isPlaying());
    // The second stream's VIDEO client (after the recorded session change; seen only when the
    // recording kept its timing across the reconnect, else its whole stream is one instant), then
    // the end.
    ASSERT_TRUE(playUntil([&] {
        NRef<QDPVideoClient> client = qdpMainVideoClient(player.get());
        return client && client != firstVideo;
    }));
    NRef<QDPVideoClient> playerVideo = qdpMainVideoClient(player.get());
    EXPECT_TRUE(firstVideo->isStopped());
    ASSERT_TRUE(playUntil([&] { return owner->count("end") == 1; }));
    EXPECT_GT(player->playbackPosition(), position);
    EXPECT_TRUE(log.mentions("muted, skipping"));

    // Every frame, in the recorded order, drew the server's picture into the playback's frame buffer,
    // the last ones before the recorded close that follows them.
    std::vector<std::vector<uint8_t>> shots;
    {
        std::lock_guard<std::mutex> hold(SnapshotDecoder::mutex);
        shots = SnapshotDecoder::shots;
    }
    ASSERT_EQ(shots.size(), size_t(2 * kFramesPerStream));
    for (size_t i = 0; i < shots.size(); ++i)
        EXPECT_TRUE(shots[i] == qdptest::blockPicture(kWidth, kHeight, int32_t(i % kFramesPerStream)))
            << "frame " << i;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> last = video->lastPicture(&width, &height);
    NRef<RFBFramebuffer> frameBuffer = qdpMainFrameBuffer(player.get());
    ASSERT_TRUE(frameBuffer);
    {
        NLockGuard guard(frameBuffer->lock());
        ASSERT_EQ(frameBuffer->size().width, width);
        ASSERT_EQ(frameBuffer->size().height, height);
        int64_t mismatches = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* got = frameBuffer->pixelData() + y * frameBuffer->bytesPerRow() + x * 4;
                const uint8_t* want = &last[(size_t(y) * width + x) * 3];
                mismatches += got[0] != want[2] || got[1] != want[1] || got[2] != want[0];
            }
        EXPECT_EQ(mismatches, 0);
    }

    // The recorded close of the VIDEO channel removed the main display's client.
    EXPECT_TRUE(log.contains("[RemoteConnQDP   ] closing main video channel"));
    EXPECT_FALSE(qdpMainVideoClient(player.get()));
    EXPECT_TRUE(playerVideo->isStopped());
    EXPECT_EQ(owner->count("reconnect null"), 1);
    for (const std::string& event : owner->events())
        EXPECT_EQ(event.rfind("error", 0), std::string::npos) << event;
}

}  // namespace
