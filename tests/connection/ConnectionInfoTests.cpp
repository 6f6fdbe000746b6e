// The connection-information texts: sizes and rates, the duration without reconnects, display
// prefixes, the statistics lines, the name cut and the byte rates.
#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"
#include "FakeSession.h"
#include "connection/MQDPlaybackControl.h"
#include "connection/QDRemoteConnectionInfo.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "settings/QDRemoteConnectionInitArgs.h"

namespace {

std::string str(const NRef<NString>& s) {
    return s ? s->UTF8String() : "(null)";
}

// The texts on a clock the test moves.
class ClockedInfo : public QDRemoteConnectionInfo {
public:
    explicit ClockedInfo(QDRemoteConnection* connection) : QDRemoteConnectionInfo(connection) {}
    double time = 1000.0;

protected:
    double now() override { return time; }
};

class PlaybackSession : public FakeSession, public MQDPlaybackControl {
public:
    void* cast(const char* token) override {
        N_CAST_AS(MQDPlaybackControl)
        return FakeSession::cast(token);
    }
    NResult restartPlayback(NInputStream*) override { return NResultOK; }
    bool isPlayback() override { return true; }
    NResult setPlaybackRate(int64_t, int64_t) override { return NResultOK; }
    double playbackPosition() override { return 0.0; }
    double playbackDuration() override { return 0.0; }
    bool isPlaying() override { return true; }
    void pausePlayback() override {}
    void resumePlayback() override {}
    double volume() override { return 1.0; }
    void setVolume(double) override {}
    EndOfRecordingCallbacks& endOfRecordingCallbacks() override { return ends; }
    EndOfRecordingCallbacks ends;
};

NRef<NNumber> num(double value) {
    return NNumber::numberWithDouble(value);
}

NRef<NNumber> whole(int64_t value) {
    return NNumber::numberWithLongLong(value);
}

TEST(ConnectionInfo, SizeAndRateStrings) {
    const std::pair<uint64_t, const char*> sizes[] = {
        {0, "0.0 KB"},
        {512, "0.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"},
        {~0ull, "17179869184.00 GB"},
    };
    for (const auto& [bytes, expected] : sizes)
        EXPECT_EQ(str(QDRemoteConnectionInfo::sizeString(bytes)), expected);
    const std::pair<float, const char*> rates[] = {
        {0, "0 B/s"},           {1023, "1023 B/s"}, {1024, "1.0 KB/s"}, {1048575, "1024.0 KB/s"},
        {1048576, "1.00 MB/s"},
    };
    for (const auto& [rate, expected] : rates)
        EXPECT_EQ(str(QDRemoteConnectionInfo::rateString(rate)), expected);
}

TEST(ConnectionInfo, DurationLeavesOutReconnects) {
    NRef<FakeSession> session = nnew<FakeSession>();
    NRef<ClockedInfo> info = nnew<ClockedInfo>(session.get());
    info->markConnected();
    const std::pair<double, const char*> cases[] = {
        {59 * 60 + 59, "Duration: 59:59"},
        {3600, "Duration: 01:00:00"},
        {25 * 3600 + 61, "Duration: 25:01:01"},
        {0.9, "Duration: 00:00"},
    };
    for (const auto& [seconds, expected] : cases) {
        info->time = 1000.0 + seconds;
        EXPECT_EQ(str(info->infoText()), expected);
    }
    // A 30-second reconnect in a 10-minute session; a later connect mark keeps the first start.
    info->time = 1000.0 + 300;
    info->markReconnectStart();
    info->time += 30;
    info->markReconnectEnd();
    info->markConnected();
    info->time = 1000.0 + 600;
    EXPECT_EQ(str(info->infoText()), "Duration: 09:30");

    // Playing a recording back shows no duration.
    NRef<PlaybackSession> playback = nnew<PlaybackSession>();
    EXPECT_EQ(str(nnew<ClockedInfo>(playback.get())->infoText()), "");
}

TEST(ConnectionInfo, DisplayLinesAndPrefixes) {
    NRef<FakeSession> session = nnew<FakeSession>();
    session->setRenderer(nnew<FixedRenderer>(2560, 1440).get());
    NRef<NMutableDictionary> display = NMutableDictionary::dictionary();
    display->setObjectForKey(whole(1920).get(), NSTR("kRemoteConnectionPhysWidth"));
    display->setObjectForKey(whole(1080).get(), NSTR("kRemoteConnectionPhysHeight"));
    display->setObjectForKey(whole(4).get(), NSTR("kRemoteConnectionQDPVideoCaptureDelay"));
    display->setObjectForKey(whole(6).get(), NSTR("kRemoteConnectionQDPVideoEncodingDelay"));
    display->setObjectForKey(whole(10).get(), NSTR("kRemoteConnectionQDPVideoBufferDelay"));
    display->setObjectForKey(whole(3).get(), NSTR("kRemoteConnectionQDPVideoDecodingDelay"));
    display->setObjectForKey(num(0.75).get(), NSTR("kRemoteConnectionQDPVideoQuality"));
    display->setObjectForKey(num(29.97).get(), NSTR("kRemoteConnectionQDPVideoFPS"));
    display->setObjectForKey(whole(150000).get(), NSTR("kRemoteConnectionQDPVideoRate"));
    display->setObjectForKey(NSTR("x264"), NSTR("kRemoteConnectionQDPVideoEncoderName"));
    display->setObjectForKey(NSTR("dav1"), NSTR("kRemoteConnectionQDPVideoDecoderName"));
    const std::string single =
        "Resolution: 2560x1440\nPhys resolution: 1920x1080\nCapture delay: 4 ms\nEncoding: 6 ms\n"
        "Buffer delay: 10 ms\nDecoding: 3 ms\nLatency: 25 ms\nQuality: 0.75\nFPS: 29.97\nRate: 146 KB/s\n"
        "VE: x264\nVD: dav1\nRTT: 5 ms";

    NRef<NMutableDictionary> stats = NMutableDictionary::dictionary();
    stats->setObjectForKey(display.get(), NSTR("kRemoteConnectionQDPVideoDisplay0"));
    stats->setObjectForKey(whole(5).get(), NSTR("kRemoteConnectionQDPRTT"));
    session->stats = stats;
    NRef<ClockedInfo> info = nnew<ClockedInfo>(session.get());
    info->markConnected();
    EXPECT_EQ(str(info->infoText()), "Duration: 00:00\n" + single);

    // Two displays, the second at index 9: prefixed lines for each.
    NRef<NMutableDictionary> small = NMutableDictionary::dictionary();
    small->setObjectForKey(whole(800).get(), NSTR("kRemoteConnectionPhysWidth"));
    small->setObjectForKey(whole(600).get(), NSTR("kRemoteConnectionPhysHeight"));
    stats->setObjectForKey(small.get(), NSTR("kRemoteConnectionQDPVideoDisplay1"));
    stats->setObjectForKey(small.get(), NSTR("kRemoteConnectionQDPVideoDisplay9"));
    stats->setObjectForKey(NSTR("not a display"), NSTR("kRemoteConnectionQDPVideoDisplay2"));
    const std::string text = str(info->infoText());
    EXPECT_NE(text.find("\nD0 Phys resolution: 1920x1080\nD0 Capture delay: 4 ms\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nD0 VD: dav1\nD1 Phys resolution: 800x600\nD9 Phys resolution: 800x600\nRTT: 5 ms"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("D2"), std::string::npos);
}

TEST(ConnectionInfo, StatisticsLines) {
    NRef<FakeSession> session = nnew<FakeSession>();
    NRef<NMutableDictionary> stats = NMutableDictionary::dictionary();
    stats->setObjectForKey(whole(3 * 1048576).get(), NSTR("kRemoteConnectionTotalBytesIn"));
    stats->setObjectForKey(whole(2048).get(), NSTR("kRemoteConnectionTotalBytesOut"));
    stats->setObjectForKey(NSTR("Tight"), NSTR("kRemoteConnectionVNCEncoding"));
    stats->setObjectForKey(NSTR("AES-256"), NSTR("kRemoteConnectionEncryption"));
    stats->setObjectForKey(NSTR("UDP"), NSTR("kRemoteConnectionTransport"));
    stats->setObjectForKey(whole(12).get(), NSTR("kRemoteConnectionQDPAudioEncodingDelay"));
    stats->setObjectForKey(NSTR("opus"), NSTR("kRemoteConnectionQDPAudioDecoderName"));
    stats->setObjectForKey(num(0.0257).get(), NSTR("kRemoteConnectionQDPAudioJitter"));
    session->stats = stats;
    NRef<ClockedInfo> info = nnew<ClockedInfo>(session.get());
    info->markConnected();
    info->time += 2;
    info->updateRates();
    EXPECT_FLOAT_EQ(info->rateIn(), 3 * 1048576 / 2.0f);
    EXPECT_FLOAT_EQ(info->rateOut(), 1024.0f);
    EXPECT_EQ(str(info->infoText()),
              "Duration: 00:02\nBytes in/out: 3.0 MB / 2.0 KB\nRate in/out: 1.50 MB/s / 1.0 KB/s\n"
              "Codec: Tight\nEncryption: AES-256\nTransport: UDP\nAET: 12 ms\nADN: opus\nAJ: 25 ms");

    // No time passed, or counters that went back: no rate from nothing.
    info->updateRates();
    EXPECT_FLOAT_EQ(info->rateIn(), 3 * 1048576 / 2.0f);
    stats->setObjectForKey(whole(10).get(), NSTR("kRemoteConnectionTotalBytesIn"));
    info->time += 1;
    info->updateRates();
    EXPECT_FLOAT_EQ(info->rateIn(), 0.0f);
}

TEST(ConnectionInfo, NamesAndAddresses) {
    const std::pair<std::u16string, std::u16string> names[] = {
        {std::u16string(40, u'n'), std::u16string(40, u'n')},
        {std::u16string(41, u'n'), std::u16string(40, u'n') + u"..."},
        // 39 letters and an emoji (a surrogate pair) make 40 characters: shown whole.
        {std::u16string(39, u'n') + u"\U0001F600", std::u16string(39, u'n') + u"\U0001F600"},
        // The pair is the 40th character: never cut in half.
        {std::u16string(39, u'n') + u"\U0001F600x", std::u16string(39, u'n') + u"\U0001F600..."},
        {u"", u""},
    };
    for (const auto& [name, expected] : names) {
        NRef<NString> shown = QDRemoteConnectionInfo::shortenedName(
            NString::stringWithCharacters(name.data(), name.size()).get(), kQDConnectionInfoNameLength);
        EXPECT_TRUE(shown->isEqual(NString::stringWithCharacters(expected.data(), expected.size()).get()))
            << shown->UTF8String();
    }

    NRef<FakeSession> session = nnew<FakeSession>();
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = computer(kQDConnectionTypeVNC, "box.lan", 5901);
    (void)args->settings->setObjectForKey(text(std::string(45, 'b')).get(), kRFBKeyName);
    ASSERT_TRUE(session->initWithArgs(args.get()).isOK());
    NRef<QDRemoteConnectionInfo> info = QDRemoteConnectionInfo::infoWithConnection(session.get());
    EXPECT_EQ(str(info->serverName()), std::string(40, 'b') + "...");
    EXPECT_NE(str(info->addressText()).find("box.lan"), std::string::npos);
    info->setServerInfo(nullptr, NSTR("shown instead"));
    EXPECT_EQ(str(info->addressText()), "shown instead");
    EXPECT_EQ(str(QDRemoteConnectionInfo::infoWithConnection(nullptr)->infoText()), "Duration: 00:00");
}

}  // namespace
