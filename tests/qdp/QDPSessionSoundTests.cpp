// The session's sound, recording and playback against the test server over loopback: live sound in
// the server's AAC format, a live session with sound and a video channel recorded across a session
// change, and that recording played back through a session: the video channel's packets in order,
// the sound played at 1/1 and muted at 2/1, pause and resume, the reconnect marker, the end of the
// file and a restart from the beginning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "QDPTestControlServer.h"
#include "QDPTestSessionChannel.h"
#include "QDPTestSoundChannel.h"
#include "QDPTestSupport.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NDataStreams.h"
#include "platform/coreaudio/NCoreAudioSystem.h"
#include "platform/coreaudio/NNullAudioBackend.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPClientModule.h"
#include "settings/QDPSettings.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace {

using Session = QDRemoteConnectionQDP;
constexpr int32_t kSessionSoundRate = 48000;
constexpr uint8_t kFrameMark = 'F';
// One move of the playing session's clock: less than the recorded time between the frames the test
// waits for and the next change of channels (six blocks of 20 ms).
constexpr int64_t kSoundStep = 50000;

// Stands in for the video client: opens "VIDEO", reports its start and a first frame when the server
// confirms, and records its opening, its frames (numbered messages) and its close as the video
// client does.
class RecordingVideoChannel : public QDPTestSessionChannel {
    N_OBJECT(RecordingVideoChannel)
public:
    static inline std::mutex mutex;
    static inline RecordingVideoChannel* current = nullptr;

    void* cast(const char* token) override {
        N_CAST_AS(RecordingVideoChannel)
        return QDPTestSessionChannel::cast(token);
    }
    NResult startChannel(QDPTransportSrc* source, QDPTransportDest* destination,
                         MQDPSessionChannelOwner* owner) override {
        NLockGuard guard(lock_);
        setOwner(owner);
        Session* session = ncast<Session>(static_cast<MObject*>(owner));
        recorder_ = session ? session->recorder() : nullptr;
        NRef<NData> name = NData::dataWithBytes(kQDPChannelNameVideo, 5);
        int64_t channel = -1;
        (void)openChannel(source, destination, name.get(), &channel);
        if (recorder_) (void)recorder_->recordChannelOpen(channel, name.get());
        std::lock_guard<std::mutex> hold(mutex);
        current = this;
        return NResultOK;
    }
    void stopChannel() override {
        NLockGuard guard(lock_);
        if (recorder_) (void)recorder_->recordChannelClose(channelId());
        (void)closeChannel(channelId());
        setOwner(nullptr);
        std::lock_guard<std::mutex> hold(mutex);
        if (current == this) current = nullptr;
    }
    bool opened() {
        NLockGuard guard(lock_);
        return opened_;
    }
    void recordFrame(uint32_t index) {
        NLockGuard guard(lock_);
        uint8_t frame[5] = {kFrameMark, uint8_t(index), uint8_t(index >> 8), uint8_t(index >> 16),
                            uint8_t(index >> 24)};
        if (recorder_) (void)recorder_->recordChannelData(channelId(), frame, sizeof frame);
    }
    static NRef<RecordingVideoChannel> live() {
        std::lock_guard<std::mutex> hold(mutex);
        return NRef<RecordingVideoChannel>(current);
    }

protected:
    void didStart(MQDPSessionChannelOwner* owner) override {
        owner->mainDisplayDidShowFirstFrame();
        NLockGuard guard(lock_);
        opened_ = true;
    }

private:
    NRef<QDPRecording> recorder_;
    bool opened_ = false;
};

// The recorded VIDEO channels of a playback: the frame numbers in the order they arrived.
class FrameTap : public NObject, public MQDPTransportCallback {
    N_OBJECT(FrameTap)
public:
    void* cast(const char* token) override {
        N_CAST_AS(MQDPTransportCallback)
        return NObject::cast(token);
    }
    NResult didReceiveChannelData(int64_t, const uint8_t* bytes, uint64_t length) override {
        NByteReader reader{bytes, length, 0};
        int64_t size = 0;
        if (reader.readVarint(&size) != NResultOK || size != 5 || reader.remaining() != 5 ||
            bytes[reader.position] != kFrameMark)
            return NResultOK;
        const uint8_t* p = bytes + reader.position + 1;
        std::lock_guard<std::mutex> guard(mutex_);
        frames_.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        return NResultOK;
    }
    std::vector<uint32_t> frames() {
        std::lock_guard<std::mutex> guard(mutex_);
        return frames_;
    }

private:
    std::mutex mutex_;
    std::vector<uint32_t> frames_;
};

using SoundOwner = QDPRecordingOwner;

class SessionSound : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_shared<NNullAudioBackend>();
        ncoreAudioUseBackend(backend);
    }
    void TearDown() override {
        for (NRef<Session>& session : sessions) {
            session->cancel();
            EXPECT_TRUE(waitUntil([&] { return session->hasFinished(); }));
        }
        sessions.clear();
        if (server) server->stopServing();
        ncoreAudioDrainNotifications();
        ncoreAudioUseBackend(nullptr);
    }
    void serve() {
        server = std::make_unique<QDPTestControlServer>(QDPTestControlServer::Config());
        server->setSoundChannel(&sound);
        server->serve();
    }
    // A session on the test's clock; a playing one (`stepped`) on the clock the test moves step by step.
    NRef<Session> makeSession(uint32_t options, bool withVideo, bool stepped = false) {
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings =
            sessionTestComputer(server ? server->server().endpoint()->port() : 1, true, true, "Wonderland-7");
        (void)ncast<QDPSettings>(args->settings.get())->setBoolForKey(true, kQDPKeyEnableSound);
        args->options = options;
        NRef<Session> session(ncast<Session>(QDRemoteConnection::connectionWithSettings(args.get()).get()));
        EXPECT_TRUE(session);
        if (!session) return session;
        session->setClock(stepped ? static_cast<QDPClock*>(playClock.get()) : clock.get());
        QDPSessionLimits limits;
        limits.readStep = 50000;
        session->setLimits(limits);
        NRef<NClassFactory> factory = NClassFactory::create();
        if (withVideo)
            factory->registerImplementation(RecordingVideoChannel::kClass, MQDPSessionChannel::kClass,
                                            &nclassFactoryCreate<RecordingVideoChannel>, 1);
        session->setChannelFactory(factory.get());
        QDRemoteConnection::Callbacks& lists = session->callbacks();
        lists.initFinished.addFunction(owner.get(), &SoundOwner::onInit);
        lists.validated.addFunction(owner.get(), &SoundOwner::onValidated);
        lists.reconnectStarted.addFunction(owner.get(), &SoundOwner::onReconnect);
        lists.error.addFunction(owner.get(), &SoundOwner::onError);
        session->recordingStateCallbacks().addFunction(owner.get(), &SoundOwner::onRecording);
        session->endOfRecordingCallbacks().addFunction(owner.get(), &SoundOwner::onEnd);
        sessions.push_back(session);
        return session;
    }
    // Waits with the null device playing what it is given.
    bool playing(const std::function<bool()>& condition) {
        return waitUntil([&] {
            backend->consume(kSessionSoundRate);
            return condition();
        });
    }
    // Moves the playing session's clock a step at a time, each once the session has caught up with the
    // last, until the condition holds; the null device plays what it is given meanwhile.
    bool playUntil(const std::function<bool()>& condition) {
        return waitUntil([&] {
            backend->consume(kSessionSoundRate);
            if (condition()) return true;
            (void)playClock->step(kSoundStep);  // a session that no longer reads leaves the condition false
            return false;
        });
    }
    // The SOUND channel is open: the client's hello has come.
    bool soundOpened(size_t hellos) {
        return playing([&] { return sound.received().helloVersions.size() == hellos; });
    }

    std::shared_ptr<NNullAudioBackend> backend;
    std::unique_ptr<QDPTestControlServer> server;
    QDPTestSoundChannel sound;
    NRef<SoundOwner> owner = nnew<SoundOwner>();
    NRef<FastWaitClock> clock = nnew<FastWaitClock>();    // the live sessions'
    NRef<SteppedClock> playClock = nnew<SteppedClock>();  // the playing sessions'
    std::vector<NRef<Session>> sessions;
};

TEST_F(SessionSound, PlaysTheTestServersAACLive) {
    std::vector<int16_t> reference;
    std::string error;
    std::vector<Bytes> frames = QDPTestSoundChannel::aacFrames(kSessionSoundRate, 2, 0.5, &reference, &error);
    if (error == "ffmpeg is not installed") GTEST_SKIP() << error << " (scripts/packages.txt)";
    ASSERT_FALSE(frames.empty()) << error;
    serve();
    NRef<Session> session = makeSession(0, true);
    ASSERT_EQ(session->start(), NResultOK);
    ASSERT_TRUE(soundOpened(1));
    ASSERT_TRUE(session->soundClient());
    sound.queue(QDPTestSoundChannel::serverFormats({QDPTestSoundChannel::aacType(kSessionSoundRate, 2),
                                                    QDPTestSoundChannel::pcmType(kSessionSoundRate, 2)}));
    ASSERT_TRUE(playing([&] { return sound.received().clientFormats.size() == 1; }));
    EXPECT_EQ(sound.received().clientFormats[0], (std::vector<int32_t>{kNMediaFormatMP4A, kNMediaFormatPCM}));
    for (size_t i = 0; i < frames.size(); ++i) {
        sound.queue(QDPTestSoundChannel::sample(0, frames[i], 1024.0 * double(i) / kSessionSoundRate));
        ASSERT_TRUE(playing([&] { return sound.received().acks.size() == i + 1; })) << i;
    }
    // All but the last few frames (held back until 60 ms gather) reached the device as decoded.
    ASSERT_TRUE(playing([&] { return backend->written().size() >= (frames.size() - 3) * 1024 * 4; }));
    std::vector<uint8_t> bytes = backend->written();
    ASSERT_LE(bytes.size(), reference.size() * 2);
    int worst = 0;
    for (size_t i = 0; i < bytes.size() / 2; ++i) {
        int16_t value = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        worst = std::max(worst, std::abs(value - reference[i]));
    }
    EXPECT_LE(worst, 1);
    // Turning sound off in the options: no sound client.
    NRef<Session> quiet = makeSession(kQDConnectionOptionNoSound, true);
    ASSERT_EQ(quiet->start(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return quiet->state() == Session::kStateRunning; }));
    EXPECT_FALSE(quiet->soundClient());
}

// Records a live session (sound and a video channel, across a session change), then plays it.
TEST_F(SessionSound, RecordsALiveSessionAndPlaysItBackAtTwiceTheSpeed) {
    serve();
    NRef<CaptureStream> file = nnew<CaptureStream>();
    NRef<Session> live = makeSession(kQDConnectionOptionAutoReconnect, true);
    ASSERT_EQ(live->startRecording(file.get()), NResultOK);
    EXPECT_EQ(file->total(), 0u);  // before the channels start only the recorder exists
    ASSERT_EQ(live->start(), NResultOK);
    ASSERT_TRUE(soundOpened(1));
    NRef<RecordingVideoChannel> video;
    ASSERT_TRUE(waitUntil([&] { return (video = RecordingVideoChannel::live()) && video->opened(); }));
    sound.queue(QDPTestSoundChannel::serverFormats({NMediaType::audioTypeWithFormat(kNMediaFormatMP3),
                                                    QDPTestSoundChannel::pcmType(kSessionSoundRate, 2)}));
    ASSERT_TRUE(playing([&] { return sound.received().clientFormats.size() == 1; }));
    Bytes block = QDPTestSoundChannel::pcmBlock(kSessionSoundRate, 2, 20);
    uint32_t frame = 0;
    auto exchange = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            size_t acks = sound.received().acks.size();
            clock->jump(20000);
            sound.queue(QDPTestSoundChannel::sample(0, block, 0.02 * frame));
            ASSERT_TRUE(playing([&] { return sound.received().acks.size() == acks + 1; }));
            video->recordFrame(frame++);
        }
    };
    exchange(10);
    // A session change: the channels restart on the same connection, the recording gets a marker.
    server->sendServerError(NResultQDPSessionChange.code());
    ASSERT_TRUE(soundOpened(2));
    ASSERT_TRUE(waitUntil([&] { return (video = RecordingVideoChannel::live()) && video->opened(); }));
    sound.queue(QDPTestSoundChannel::serverFormats({QDPTestSoundChannel::pcmType(kSessionSoundRate, 2)}));
    ASSERT_TRUE(playing([&] { return sound.received().clientFormats.size() == 2; }));
    exchange(10);
    qdpWithSettings(live.get(), [](RFBServerSettings* used) {
        ncast<QDPSettings>(used)->setAgentMachineUID(NSTR("machine-7"));
    });
    ASSERT_EQ(live->finishRecording(), NResultOK);
    EXPECT_EQ(owner->count("recording 1 0"), 2);
    EXPECT_EQ(owner->count("recording 0 0"), 1);
    live->cancel();
    Bytes recording = file->all();

    // Playback: a fresh device; the recording replaces the network.
    ncoreAudioDrainNotifications();
    backend = std::make_shared<NNullAudioBackend>();
    ncoreAudioUseBackend(backend);
    NRef<NData> data = NData::dataWithBytes(recording.data(), recording.size());
    LogCapture log;
    NRef<Session> player = makeSession(0, false, true);
    NRef<FrameTap> tap = nnew<FrameTap>();
    player->setRecordedVideoHandler(tap.get());
    EXPECT_FALSE(player->isPlayback());
    ASSERT_EQ(player->restartPlayback(NDataInputStream::streamWithData(data.get()).get()), NResultOK);
    EXPECT_TRUE(player->isPlayback());
    EXPECT_EQ(player->setPlaybackRate(2, 1), NResultFail);  // nothing open yet
    ASSERT_EQ(player->start(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return player->playbackDuration() > 0.3; })) << player->playbackDuration();
    // At 1/1 the sound plays: played as far as the fourth frame, which four sound blocks precede (the
    // clock stands there while they play); then at 2/1 it is muted and the frames come on in order.
    ASSERT_TRUE(playUntil([&] { return tap->frames().size() >= 4; }));
    ASSERT_TRUE(playing([&] { return !backend->written().empty(); }));
    NRef<NString> machine = qdpWithSettings(
        player.get(), [](RFBServerSettings* used) { return ncast<QDPSettings>(used)->agentMachineUID(); });
    ASSERT_TRUE(machine);
    EXPECT_STREQ(machine->UTF8String(), "machine-7");  // from the recording's trailer
    ASSERT_EQ(player->setPlaybackRate(2, 1), NResultOK);
    ASSERT_TRUE(player->soundClient());
    EXPECT_TRUE(player->soundClient()->isMuted());
    player->setVolume(0.5);
    EXPECT_DOUBLE_EQ(player->volume(), 0.5);
    player->pausePlayback();
    EXPECT_FALSE(player->isPlaying());
    double position = player->playbackPosition();
    size_t seen = tap->frames().size();
    playClock->advance(kSoundStep);
    EXPECT_EQ(player->playbackPosition(), position);
    EXPECT_EQ(tap->frames().size(), seen);
    player->resumePlayback();
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(playUntil([&] { return owner->count("end") == 1; }));
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(tap->frames(), expected);
    EXPECT_EQ(owner->count("reconnect null"), 1);  // the marker of the session change
    EXPECT_GT(player->playbackPosition(), position);

    // A restart plays the recording again from its beginning.
    ASSERT_EQ(player->restartPlayback(NDataInputStream::streamWithData(data.get()).get()), NResultOK);
    ASSERT_TRUE(playUntil([&] { return owner->count("end") == 2; }));
    EXPECT_EQ(owner->count("reconnect Restarting playback..."), 1);
    std::vector<uint32_t> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(tap->frames(), twice);
    for (const std::string& event : owner->events())
        EXPECT_EQ(event.rfind("error", 0), std::string::npos) << event;
    EXPECT_TRUE(log.mentions("muted, skipping"));
    EXPECT_TRUE(log.contains("[RemoteConnQDP   ] continuing playback stream"));
    EXPECT_EQ(log.countLines("[RemoteConnQDP   ] recorded EOF"), 2);
}

TEST_F(SessionSound, StartingARecordingOnARunningSessionRestartsItsChannels) {
    serve();
    NRef<Session> live = makeSession(kQDConnectionOptionAutoReconnect, true);
    ASSERT_EQ(live->start(), NResultOK);
    ASSERT_TRUE(soundOpened(1));
    ASSERT_TRUE(waitUntil([&] { return live->state() == Session::kStateRunning; }));
    NRef<CaptureStream> file = nnew<CaptureStream>();
    ASSERT_EQ(live->startRecording(file.get()), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return owner->count("recording 1 0") == 1; }));
    EXPECT_EQ(owner->count("reconnect Starting recording..."), 1);
    // The session reports the recording on, then writes the header (one write): wait for that write.
    ASSERT_TRUE(waitUntil([&] { return !file->writes().empty(); }));
    Bytes header = file->all();
    ASSERT_GE(header.size(), 15u);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 15), concat({textBytes("QDP001.004.000"), Bytes{0}}));
    ASSERT_TRUE(soundOpened(2));  // the sound client started again, now recording
    ASSERT_TRUE(waitUntil([&] { return live->state() == Session::kStateRunning; }));
    ASSERT_EQ(live->finishRecording(), NResultOK);
    EXPECT_EQ(owner->count("recording 0 0"), 1);
    EXPECT_FALSE(live->recorder());
    uint64_t written = file->total();
    ASSERT_EQ(live->finishRecording(), NResultOK);  // nothing left to finish
    EXPECT_EQ(file->total(), written);
    EXPECT_EQ(owner->count("recording 0 0"), 1);
}

TEST_F(SessionSound, FinishingBeforeTheSessionStartsKeepsTheRecorder) {
    NRef<Session> live = makeSession(0, true);
    NRef<CaptureStream> file = nnew<CaptureStream>();
    ASSERT_EQ(live->startRecording(file.get()), NResultOK);
    ASSERT_EQ(live->finishRecording(), NResultOK);
    EXPECT_TRUE(live->recorder());
    EXPECT_EQ(file->total(), 0u);
    EXPECT_TRUE(owner->events().empty());
    live->cancel();  // never started: no thread to wait for
    sessions.clear();
}

TEST_F(SessionSound, ADamagedRecordingFailsTheSession) {
    Bytes broken = hexBytes("51 44 50 30 30 31 2e 30 30 34 2e 30 30 30 00 ff ff");
    NRef<NData> data = NData::dataWithBytes(broken.data(), broken.size());
    NRef<Session> player = makeSession(0, false);
    ASSERT_EQ(player->restartPlayback(NDataInputStream::streamWithData(data.get()).get()), NResultOK);
    ASSERT_EQ(player->start(), NResultOK);
    ASSERT_TRUE(waitUntil([&] { return player->hasFinished(); }));
    EXPECT_EQ(owner->events(),
              std::vector<std::string>{"error " + std::to_string(NResultQDPRecordingCorrupted.code())});
    EXPECT_EQ(player->setPlaybackRate(2, 1), NResultFail);
}

}  // namespace
