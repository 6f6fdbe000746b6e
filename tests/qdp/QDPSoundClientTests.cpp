// The SOUND channel client against the test server over loopback: the formats it answers, the
// training answers and server errors, the acks and the jitter-driven target under a scripted arrival
// pattern (on a clock the test moves), Opus, PCM and AAC played into the in-process null device, the
// drop rule, the pause after two seconds of silence and the restart once 60 ms have gathered, and
// muting at play rates other than 1/1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QDPHandshakeClient.h"
#include "QDPTestControlServer.h"
#include "QDPTestSoundChannel.h"
#include "QDPTestSupport.h"
#include "foundation/io/NBinaryEncoder.h"
#include "media/audio/NAudioOut.h"
#include "peers/PulseAudioPeer.h"
#include "platform/coreaudio/NCoreAudioSystem.h"
#include "platform/coreaudio/NNullAudioBackend.h"
#include "platform/coreaudio/NPulseAudioBackend.h"
#include "qdp/QDPControlMessages.h"
#include "qdp/QDPWire.h"
#include "qdp/channels/QDPSoundClient.h"
#include "qdp/messages/QDPSoundMessages.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace {

constexpr int32_t kSoundClientRate = 48000;
constexpr int32_t kBytesPerFrame = 4;  // the null device: 2 channels of 16 bits
constexpr int64_t kMillisecond = 1000;

class SoundErrors : public NObject {
    N_OBJECT(SoundErrors)
public:
    static void onError(SoundErrors* self, QDPClientModule*, int32_t status, NRef<NString> text) {
        std::lock_guard<std::mutex> guard(self->mutex);
        self->errors.push_back({status, text ? text->UTF8String() : "null"});
    }
    std::vector<std::pair<int32_t, std::string>> all() {
        std::lock_guard<std::mutex> guard(mutex);
        return errors;
    }
    std::mutex mutex;
    std::vector<std::pair<int32_t, std::string>> errors;
};

Bytes soundFramedControl(int32_t type, const Bytes& body) {
    Bytes out;
    EXPECT_EQ(qdpAppendFramedMessage(out, true, type, body.data(), body.size()), NResultOK);
    return out;
}

// A logged-in connection to the test server with a sound client on it, playing into the null device.
class SoundClient : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_shared<NNullAudioBackend>();
        ncoreAudioUseBackend(backend);
        server = std::make_unique<QDPTestControlServer>(config);
        connection = nnew<HandshakeClient>();
        connection->credentials = makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7");
        NRef<NSocket> socket = server->connectAndStart();
        ASSERT_TRUE(socket);
        ASSERT_EQ(connection->start(socket.get()), NResultOK);
        ASSERT_TRUE(connection->driveUntil(
            [&] { return connection->client()->lastRoundTripTime() == config.roundTripTime; }));
        ASSERT_EQ(server->finish().status, NResultOK);
    }
    void TearDown() override {
        if (client) client->stopChannel();
        client = nullptr;
        if (connection) connection->stop();
        connection = nullptr;
        server.reset();
        ncoreAudioDrainNotifications();
        ncoreAudioUseBackend(nullptr);
    }

    // Makes the client, opens its channel and confirms it; the hello is checked.
    void open(bool recordOwnFormats = false) {
        client = nnew<QDPSoundClient>(recordOwnFormats, clock.get());
        client->errorCallbacks.addFunction(errors.get(), &SoundErrors::onError);
        ASSERT_EQ(client->start(connection->source(), connection->destination(), nullptr), NResultOK);
        channel = client->channelId();
        size_t hellos = sound.received().helloVersions.size();
        Bytes confirm;
        QDPControlMessageOpenConfirm{channel, 0}.encode(confirm);
        ASSERT_EQ(
            wire().sendPacket(kQDPPacketChannelData, 0, soundFramedControl(kQDPControlOpenConfirm, confirm)),
            NResultOK);
        ASSERT_TRUE(until([&] { return sound.received().helloVersions.size() == hellos + 1; }));
        EXPECT_EQ(sound.received().helloVersions.back(), 2);
    }
    QDPTestServer& wire() { return server->server(); }
    void send(const Bytes& framed) {
        ASSERT_EQ(wire().sendPacket(kQDPPacketChannelData, channel, framed), NResultOK);
    }
    // Read steps of the client and of the server's side, with the null device playing what it holds,
    // until the condition holds.
    bool until(const std::function<bool()>& condition, bool play = true) {
        return waitUntil([&] {
                   NResult r = connection->source()->readOnce(0.01);
                   if (r != NResultOK && r != NResultTimeout && r != NResultSocketEmpty)
                       return true;  // broken
                   pumpServer();
                   if (play) backend->consume(kSoundClientRate);
                   return condition();
               }) &&
               condition();
    }
    void pumpServer() {
        while (wire().waitForData(0.0)) {
            QDPPacketHeader header;
            Bytes payload;
            if (wire().receivePacket(&header, &payload) != NResultOK) return;
            if ((header.type & ~kQDPPacketTimestampFlag) == kQDPPacketChannelData &&
                header.channel == channel)
                sound.receive(payload.data(), payload.size());
        }
    }
    void offer(const std::vector<NRef<NMediaType>>& formats) {
        size_t before = sound.received().clientFormats.size();
        send(QDPTestSoundChannel::serverFormats(formats));
        ASSERT_TRUE(until([&] { return sound.received().clientFormats.size() == before + 1; }));
    }
    // Sends the samples as a server paced by the client's acks would, each on time by the test's clock.
    // The client keeps up to 60 ms back whenever the device ran dry, so the last two may stay unplayed.
    void playPaced(const std::vector<Bytes>& payloads, double seconds, uint64_t bytesEach) {
        for (size_t i = 0; i < payloads.size(); ++i) {
            SCOPED_TRACE(i);
            size_t acks = sound.received().acks.size();
            clock->advance(int64_t(seconds * 1000000.0));
            send(QDPTestSoundChannel::sample(0, payloads[i], seconds * double(i)));
            ASSERT_TRUE(until([&] { return sound.received().acks.size() == acks + 1; }));
        }
        ASSERT_TRUE(until([&] { return backend->written().size() >= bytesEach * (payloads.size() - 2); }))
            << backend->written().size() << " bytes, writes " << client->writesSinceDrop();
    }
    std::vector<int16_t> played() {
        std::vector<uint8_t> bytes = backend->written();
        std::vector<int16_t> values(bytes.size() / 2);
        std::memcpy(values.data(), bytes.data(), values.size() * 2);
        return values;
    }

    QDPTestControlServer::Config config;
    std::shared_ptr<NNullAudioBackend> backend;
    std::unique_ptr<QDPTestControlServer> server;
    NRef<HandshakeClient> connection;
    NRef<FakeClock> clock = nnew<FakeClock>();
    NRef<QDPSoundClient> client;
    NRef<SoundErrors> errors = nnew<SoundErrors>();
    QDPTestSoundChannel sound;
    int64_t channel = -1;
};

TEST_F(SoundClient, AnswersTheFormatsItCanPlayInTheServersOrder) {
    struct Case {
        const char* name;
        bool recordOwnFormats;
        std::vector<int32_t> chosen;
    };
    const Case cases[] = {
        {"live", false, {kNMediaFormatMP4A, kNMediaFormatOpus, kNMediaFormatPCM}},
        {"recording its own formats: no AAC", true, {kNMediaFormatOpus, kNMediaFormatPCM}},
    };
    std::vector<NRef<NMediaType>> formats = {
        QDPTestSoundChannel::aacType(kSoundClientRate, 2), NMediaType::audioTypeWithFormat(kNMediaFormatMP3),
        QDPTestSoundChannel::opusType(kSoundClientRate, 2), QDPTestSoundChannel::pcmType(44100, 2),
        QDPTestSoundChannel::opusType(11025, 2)};  // a rate Opus does not have
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.recordOwnFormats);
        offer(formats);
        EXPECT_EQ(sound.received().clientFormats.back(), c.chosen);
        EXPECT_EQ(client->clientFormats()->count(), c.chosen.size());
        client->stopChannel();
        client = nullptr;
    }
    // Only formats nothing here decodes: an empty answer.
    open();
    offer({NMediaType::audioTypeWithFormat(kNMediaFormatMP3)});
    EXPECT_TRUE(sound.received().clientFormats.back().empty());
    EXPECT_TRUE(errors->all().empty());
}

TEST_F(SoundClient, AnswersTrainingAndPassesServerErrorsOn) {
    open();
    send(QDPTestSoundChannel::training(7, 1000));
    send(QDPTestSoundChannel::training(8, 0));
    ASSERT_TRUE(until([&] { return sound.received().trainingAcks.size() == 2; }));
    EXPECT_EQ(sound.received().trainingAcks[0].value, 7);
    EXPECT_EQ(sound.received().trainingAcks[0].length, 1000);
    EXPECT_EQ(sound.received().trainingAcks[1].value, 8);
    EXPECT_EQ(sound.received().trainingAcks[1].length, 0);
    send(QDPTestSoundChannel::error(0xFFFFFFF0, "no sound device"));
    ASSERT_TRUE(until([&] { return errors->all().size() == 1; }));
    EXPECT_EQ(errors->all()[0], std::make_pair(int32_t(-16), std::string("no sound device")));
    // A client's message from the server breaks the stream: reported, and later messages dropped.
    NRef<QDPSoundMessageClientHello> misdirected = nnew<QDPSoundMessageClientHello>();
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    ASSERT_EQ(misdirected->encode(encoder.get()), NResultOK);
    Bytes framed;
    qdpAppendVarint(framed, int64_t(encoder->length()));
    framed.insert(framed.end(), encoder->bytes(), encoder->bytes() + encoder->length());
    send(framed);
    ASSERT_TRUE(until([&] { return errors->all().size() == 2; }));
    EXPECT_EQ(errors->all()[1],
              std::make_pair(NResultFail.code(), std::string(kQDPChannelDecodeFailureText)));
}

// Each sample arrives at its scripted time on the test's clock: the target is the largest jitter of
// the last five seconds, between 20 ms and 2 s; every sample is acked with its time.
TEST_F(SoundClient, TheTargetFollowsTheJitterOfAScriptedArrivalPattern) {
    open();
    offer({QDPTestSoundChannel::pcmType(44100, 2)});
    Bytes block = QDPTestSoundChannel::pcmBlock(44100, 2, 20);
    struct Arrival {
        int64_t afterMs;  // since the previous arrival
        double targetMs;  // after it
    };
    const Arrival pattern[] = {
        {0, 20},       // the first: no jitter yet, the floor
        {20, 20},      // on time
        {20, 20},      // on time
        {50, 30},      // 30 ms late
        {10, 30},      // 10 ms early; the 30 stays the largest
        {3000, 2000},  // far late: capped at 2 s
        {6000, 2000},  // the records older than 5 s go, this one is late again by 5.98 s
        {20, 2000},
    };
    int i = 0;
    for (const Arrival& a : pattern) {
        SCOPED_TRACE(i);
        clock->advance(a.afterMs * kMillisecond);
        send(QDPTestSoundChannel::sample(0, block, 0.02 * i, nullptr, 100 + i));
        ++i;
        ASSERT_TRUE(until([&] { return client->lastSampleStats().value == 100 + i - 1; }));
        EXPECT_NEAR(client->targetBuffering(), a.targetMs / 1000.0, 1e-9);
    }
    ASSERT_TRUE(until([&] { return sound.received().acks.size() == size_t(i); }));
    for (int k = 0; k < i; ++k) EXPECT_NEAR(sound.received().acks[size_t(k)].time, 0.02 * k, 1e-9);
    // PCM at 44.1 kHz reached the 48 kHz device through the converter.
    ASSERT_TRUE(until([&] { return backend->written().size() >= 960u * kBytesPerFrame; }));
    EXPECT_FALSE(client->codecName());
}

TEST_F(SoundClient, PlaysOpusFromLibopusInOrder) {
    open();
    offer({QDPTestSoundChannel::opusType(kSoundClientRate, 2)});
    std::vector<Bytes> packets = QDPTestSoundChannel::opusPackets(kSoundClientRate, 2, 25);
    ASSERT_EQ(packets.size(), 25u);
    ASSERT_NO_FATAL_FAILURE(playPaced(packets, 0.02, 960 * kBytesPerFrame));
    // Every packet written whole, none dropped.
    EXPECT_EQ(backend->written().size(), size_t(client->writesSinceDrop()) * 960 * kBytesPerFrame);
    ASSERT_TRUE(client->codecName());
    EXPECT_STREQ(client->codecName()->UTF8String(), "opus");
    ASSERT_TRUE(until([&] { return sound.received().acks.size() == 25u; }));
    // A tone, not silence: the last packet's frames swing well away from zero.
    std::vector<int16_t> pcm = played();
    int16_t loudest = 0;
    for (size_t k = pcm.size() - 1920; k < pcm.size(); ++k)
        loudest = std::max(loudest, int16_t(std::abs(pcm[k])));
    EXPECT_GT(loudest, 4000);
}

TEST_F(SoundClient, PlaysTheServersAACAsFFmpegDecodesIt) {
    std::vector<int16_t> reference;
    std::string error;
    std::vector<Bytes> frames = QDPTestSoundChannel::aacFrames(kSoundClientRate, 2, 0.5, &reference, &error);
    if (error == "ffmpeg is not installed") GTEST_SKIP() << error << " (scripts/packages.txt)";
    ASSERT_FALSE(frames.empty()) << error;
    open();
    NRef<NMediaType> aac = QDPTestSoundChannel::aacType(kSoundClientRate, 2);
    offer({aac, QDPTestSoundChannel::pcmType(kSoundClientRate, 2)});
    ASSERT_EQ(sound.received().clientFormats.back(),
              (std::vector<int32_t>{kNMediaFormatMP4A, kNMediaFormatPCM}));
    ASSERT_NO_FATAL_FAILURE(playPaced(frames, 1024.0 / kSoundClientRate, 1024 * kBytesPerFrame));
    std::vector<int16_t> pcm = played();
    ASSERT_LE(pcm.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < pcm.size(); ++i) worst = std::max(worst, std::abs(pcm[i] - reference[i]));
    EXPECT_LE(worst, 1);
    EXPECT_STREQ(client->codecName()->UTF8String(), "aac");
}

// Times from the server are outside input: far, infinite or not a number, they keep the target
// within its bounds and the acks flowing.
TEST_F(SoundClient, HostileSampleTimesKeepTheTargetInItsBounds) {
    open();
    offer({QDPTestSoundChannel::pcmType(kSoundClientRate, 2)});
    Bytes block = QDPTestSoundChannel::pcmBlock(kSoundClientRate, 2, 20);
    const double times[] = {1e300, -1e300, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 0.0};
    for (double time : times) send(QDPTestSoundChannel::sample(0, block, time));
    ASSERT_TRUE(until([&] { return sound.received().acks.size() == 5u; }));
    EXPECT_GE(client->targetBuffering(), 0.02);
    EXPECT_LE(client->targetBuffering(), 2.0);
    EXPECT_TRUE(errors->all().empty());
}

// Recorded raw 16-bit stereo's left channel from the first loud frame on.
std::vector<double> soundFrom(const std::string& raw) {
    std::vector<double> left;
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
        int16_t v;
        std::memcpy(&v, raw.data() + i, 2);
        if (!left.empty() || std::abs(v) > 1000) left.push_back(v);
    }
    return left;
}

// The frequency of the tone in recorded sound: the median of its periods, each from one rising zero
// crossing to the next (placed between the two frames around it, and counted only once the sound went
// below -1000 since the last, so noise near zero makes no extra ones), between 100 Hz and 2 kHz; 0
// with fewer than 20 of them. Where the playback ran dry now and then (a slow machine), a gap of
// silence spoils the one or two periods around it, which the median leaves out; a Fourier transform
// of the whole stretch takes the jumps in phase in and moves its peak.
double toneFrequency(const std::vector<double>& sound) {
    std::vector<double> crossings;
    bool armed = false;
    for (size_t i = 1; i < sound.size(); ++i) {
        if (sound[i] < -1000) armed = true;
        if (armed && sound[i - 1] < 0 && sound[i] >= 0) {
            crossings.push_back(double(i - 1) + -sound[i - 1] / (sound[i] - sound[i - 1]));
            armed = false;
        }
    }
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i) {
        const double period = crossings[i] - crossings[i - 1];
        if (period >= kSoundClientRate / 2000.0 && period <= kSoundClientRate / 100.0)
            periods.push_back(period);
    }
    if (periods.size() < 20) return 0;
    std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
    return kSoundClientRate / periods[periods.size() / 2];
}

// The measure the next test takes: a 440 Hz tone that ran dry (gaps of silence) and lost stretches
// (jumps ahead in the tone) on its way still measures 440 Hz, where the strongest frequency of a
// Fourier transform of its first half second moved to 435 Hz.
TEST(SoundClientToneFrequency, StandsThroughGapsAndLostStretches) {
    const double step = 6.283185307179586 * 440 / kSoundClientRate;
    std::vector<double> sound;
    double phase = 0;
    for (int piece = 0; piece < 8; ++piece) {
        for (int i = 0; i < kSoundClientRate / 16; ++i, phase += step)
            sound.push_back(12000 * std::sin(phase) + (i % 7) * 3.0);
        phase += step * kSoundClientRate * (0.013 + 0.004 * piece);
        sound.insert(sound.end(), size_t(kSoundClientRate / 1000 * (2 + piece)), 0.0);
    }
    EXPECT_NEAR(toneFrequency(sound), 440.0, 1.0);
    EXPECT_EQ(toneFrequency(std::vector<double>(4800, 0.0)), 0.0);
}

// The whole path into a real sound server: Opus from the test server decoded and played into a
// PulseAudio daemon of the test's own, recorded from its sink's monitor.
TEST_F(SoundClient, OpusIsHeardOnAPulseAudioSink) {
    peers::PulseAudioPeer pulse;
    ASSERT_TRUE(pulse.start("ci", kSoundClientRate)) << pulse.log();
    ncoreAudioUseBackend(std::make_shared<NPulseAudioBackend>(pulse.server()));
    peers::PeerProcess recorder;
    std::string file = pulse.folder() + "/heard.raw";
    ASSERT_TRUE(pulse.startRecording(recorder, file)) << pulse.log();
    open();
    offer({QDPTestSoundChannel::opusType(kSoundClientRate, 2)});
    std::vector<Bytes> packets = QDPTestSoundChannel::opusPackets(kSoundClientRate, 2, 50);
    ASSERT_EQ(packets.size(), 50u);
    for (size_t i = 0; i < packets.size(); ++i) {
        clock->advance(20 * kMillisecond);
        send(QDPTestSoundChannel::sample(0, packets[i], 0.02 * double(i)));
        ASSERT_TRUE(until([&] { return sound.received().acks.size() == i + 1; }));
    }
    // Half a second from the tone's start reached the sink.
    ASSERT_TRUE(waitUntil(
        [&] { return soundFrom(peers::readFile(file)).size() >= size_t(kSoundClientRate / 2); }, 30));
    client->stopChannel();
    client = nullptr;
    (void)recorder.stop();
    EXPECT_NEAR(toneFrequency(soundFrom(peers::readFile(file))), 440.0, 10.0);
}

// Nothing plays while nobody empties the device: past the target plus 60 ms, samples are dropped.
TEST_F(SoundClient, DropsAudioBeyondTheTarget) {
    open();
    offer({QDPTestSoundChannel::pcmType(kSoundClientRate, 2)});
    Bytes block = QDPTestSoundChannel::pcmBlock(kSoundClientRate, 2, 20);
    for (int i = 0; i < 20; ++i) send(QDPTestSoundChannel::sample(0, block, 0.02 * i));
    size_t sixtyMs = size_t(kSoundClientRate / 1000) * 60 * kBytesPerFrame;
    ASSERT_TRUE(until(
        [&] {
            return sound.received().acks.size() == 20u && backend->written().size() >= sixtyMs &&
                   client->writesSinceDrop() == 0;
        },
        false));
    // 20 ms target: at most the 60 ms margin plus one sample and the 20 ms target went out.
    EXPECT_LE(backend->written().size(), size_t(kSoundClientRate / 1000) * 100 * kBytesPerFrame);
    EXPECT_GE(backend->written().size(), size_t(kSoundClientRate / 1000) * 60 * kBytesPerFrame);
}

TEST_F(SoundClient, TwoSecondsOfSilencePauseAndSixtyMillisecondsRestart) {
    open();
    offer({QDPTestSoundChannel::pcmType(kSoundClientRate, 2)});
    Bytes block = QDPTestSoundChannel::pcmBlock(kSoundClientRate, 2, 20);
    for (int i = 0; i < 3; ++i) send(QDPTestSoundChannel::sample(0, block, 0.02 * i));
    ASSERT_TRUE(until([&] { return client->isPlaying(); }));
    // The device plays everything; then time passes on the test's clock without audio.
    ASSERT_TRUE(until([&] {
        clock->advance(100 * kMillisecond);
        return client->outputPlayState() == NAudioOut::kPaused;
    }));
    EXPECT_FALSE(client->isPlaying());
    // 20 and 40 ms of audio are not enough to restart; 60 ms are, though the three samples' times
    // span a hair under 40 ms in binary fractions.
    for (int i = 0; i < 2; ++i) {
        send(QDPTestSoundChannel::sample(0, block, 10.0 + 0.02 * i));
        ASSERT_TRUE(until([&] { return sound.received().acks.size() == size_t(4 + i); }));
        EXPECT_FALSE(client->isPlaying()) << i;
    }
    send(QDPTestSoundChannel::sample(0, block, 10.0 + 0.02 * 2));
    ASSERT_TRUE(until([&] { return client->isPlaying(); }));
    EXPECT_EQ(client->outputPlayState(), NAudioOut::kPlaying);
}

// The device changes under the client: the write fails, a fresh output takes over and sound goes on.
TEST_F(SoundClient, AFailingOutputIsReplacedAndPlaysOn) {
    open();
    offer({QDPTestSoundChannel::pcmType(kSoundClientRate, 2)});
    Bytes block = QDPTestSoundChannel::pcmBlock(kSoundClientRate, 2, 20);
    for (int i = 0; i < 4; ++i) send(QDPTestSoundChannel::sample(0, block, 0.02 * i));
    ASSERT_TRUE(until([&] { return client->isPlaying(); }));
    LogCapture log;
    backend->setDefaultEndpoint(kNAudioFlowRender, "null-output");
    ncoreAudioDrainNotifications();
    size_t before = backend->written().size();
    for (int i = 4; i < 12; ++i) send(QDPTestSoundChannel::sample(0, block, 0.02 * i));
    ASSERT_TRUE(until([&] { return backend->written().size() >= before + 3 * 960 * kBytesPerFrame; }));
    EXPECT_EQ(log.countLines("[QDPSoundClient  ] process sample fail, scheduling pipe reinit"), 1);
    EXPECT_TRUE(client->isPlaying());
}

TEST_F(SoundClient, IsMutedAtRatesOtherThanOneToOne) {
    open();
    offer({QDPTestSoundChannel::pcmType(kSoundClientRate, 2)});
    client->setPlaybackRate(2, 1);
    EXPECT_TRUE(client->isMuted());
    Bytes block = QDPTestSoundChannel::pcmBlock(kSoundClientRate, 2, 20);
    send(QDPTestSoundChannel::sample(0, block, 0.0, nullptr, 1));
    ASSERT_TRUE(until([&] { return client->lastSampleStats().value == 1; }));
    EXPECT_FALSE(client->isFeederRunning());
    client->setPlaybackRate(1, 1);
    send(QDPTestSoundChannel::sample(0, block, 0.02, nullptr, 2));
    ASSERT_TRUE(until([&] { return sound.received().acks.size() == 1u; }));
    EXPECT_NEAR(sound.received().acks[0].time, 0.02, 1e-9);
    EXPECT_TRUE(client->isFeederRunning());
}

}  // namespace

namespace {

// Playing a recorded channel: the client is the channel's handler on the playback source until it
// stops, answers nothing, and never picks AAC.
TEST(SoundClientPlayback, HandlesTheRecordedChannelUntilItStops) {
    auto backend = std::make_shared<NNullAudioBackend>();
    ncoreAudioUseBackend(backend);
    {
        NRef<QDPTransportSrc> playback = nnew<QDPTransportSrc>(nullptr, nullptr, nullptr);
        NRef<QDPSoundClient> client = nnew<QDPSoundClient>(false);
        ASSERT_EQ(client->startRecorded(playback.get(), 7), NResultOK);
        NRef<QDPTransportChannelInfo> info = playback->channelInfoForId(7);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->handler(), static_cast<MQDPTransportCallback*>(client.get()));
        Bytes formats =
            QDPTestSoundChannel::serverFormats({QDPTestSoundChannel::aacType(kSoundClientRate, 2),
                                                QDPTestSoundChannel::pcmType(kSoundClientRate, 2)});
        ASSERT_EQ(client->didReceiveChannelData(7, formats.data(), formats.size()), NResultOK);
        ASSERT_EQ(client->clientFormats()->count(), 1u);
        NRef<NMediaType> chosen = ncast<NMediaType>(client->clientFormats()->objectAtIndex(0));
        EXPECT_EQ(chosen->format(), kNMediaFormatPCM);
        client->stopChannel();
        EXPECT_FALSE(playback->channelInfoForId(7));
        playback->cancel();
    }
    ncoreAudioDrainNotifications();
    ncoreAudioUseBackend(nullptr);
}

}  // namespace
