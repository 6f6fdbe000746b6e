// The audio output played into a PulseAudio daemon of the test's own: a 1 kHz tone written through
// the output is recorded from the null sink's monitor with parec and its frequency measured; the
// sink's removal and a change of the default sink make the output need re-creation; the devices are
// the daemon's sinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "media/audio/NCoreAudioDevicesPosix.h"
#include "media/audio/NCoreAudioOutPosix.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "peers/PulseAudioPeer.h"
#include "platform/coreaudio/NCoreAudioSystem.h"
#include "platform/coreaudio/NPulseAudioBackend.h"
#include "support/Waiting.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;
constexpr int kAmplitude = 12000;

class AudioOutPulse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pulse.start("ci", kRate)) << pulse.log();
        ncoreAudioUseBackend(std::make_shared<NPulseAudioBackend>(pulse.server()));
    }
    void TearDown() override {
        ncoreAudioDrainNotifications();
        ncoreAudioUseBackend(nullptr);
    }
    // `seconds` of a 1 kHz tone, starting at frame `first`.
    NRef<NMediaSample> tone(double seconds, int64_t first) {
        std::vector<int16_t> values;
        for (int64_t f = first; f < first + static_cast<int64_t>(seconds * kRate); ++f) {
            auto v = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * kPi * 1000.0 * f / kRate)));
            values.push_back(v), values.push_back(v);
        }
        return NMediaSample::sampleWithBytes(stereo.get(), values.data(), values.size() * 2, 0, -1.0,
                                             nullptr);
    }
    peers::PulseAudioPeer pulse;
    NRef<NMediaType> stereo = NMediaType::pcmTypeWithChannels(2, kRate, 16);
};

// The left channel of recorded raw 16-bit stereo, without the silence before and after the sound.
std::vector<double> soundOf(const std::string& raw) {
    std::vector<double> left;
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
        int16_t v;
        std::memcpy(&v, raw.data() + i, 2);
        left.push_back(v);
    }
    size_t first = 0, last = left.size();
    while (first < last && std::fabs(left[first]) < kAmplitude / 4) ++first;
    while (last > first && std::fabs(left[last - 1]) < kAmplitude / 4) --last;
    return std::vector<double>(left.begin() + static_cast<std::ptrdiff_t>(first),
                               left.begin() + static_cast<std::ptrdiff_t>(last));
}

// The strongest frequency of the sound between 100 Hz and 5 kHz, in 5 Hz steps: the magnitude of the
// discrete Fourier transform of its first half second at each frequency.
double strongestFrequency(const std::vector<double>& sound) {
    size_t count = std::min<size_t>(sound.size(), kRate / 2);
    double best = 0, bestMagnitude = -1;
    for (double f = 100; f <= 5000; f += 5) {
        double re = 0, im = 0, step = 2 * kPi * f / kRate;
        for (size_t i = 0; i < count; ++i)
            re += sound[i] * std::cos(step * i), im -= sound[i] * std::sin(step * i);
        double magnitude = re * re + im * im;
        if (magnitude > bestMagnitude) best = f, bestMagnitude = magnitude;
    }
    return best;
}

double peakOf(const std::vector<double>& sound) {
    double peak = 0;
    for (double v : sound) peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST_F(AudioOutPulse, AToneWrittenIsHeardOnTheSink) {
    peers::PeerProcess recorder;
    std::string file = pulse.folder() + "/recorded.raw";
    ASSERT_TRUE(pulse.startRecording(recorder, file)) << pulse.log();
    NRef<NCoreAudioOutPosix> out = nnew<NCoreAudioOutPosix>();
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    EXPECT_EQ(out->setVolume(1.0f), NResultOK);
    ASSERT_EQ(out->writeSample(tone(0.5, 0).get(), 0), NResultOK);
    ASSERT_EQ(out->setPlayState(NAudioOut::kPlaying), NResultOK);
    ASSERT_EQ(out->writeSample(tone(1.5, kRate / 2).get(), 0), NResultOK);  // more than the buffer holds
    EXPECT_TRUE(waitUntil([&] { return out->pendingDuration() < 0.05; }, 30)) << out->pendingDuration();
    EXPECT_TRUE(waitUntil([&] { return soundOf(peers::readFile(file)).size() >= 19u * kRate / 10; }, 30));
    EXPECT_EQ(out->setPlayState(NAudioOut::kStopped), NResultOK);
    (void)recorder.stop();
    std::vector<double> sound = soundOf(peers::readFile(file));
    EXPECT_NEAR(strongestFrequency(sound), 1000.0, 5.0);
    EXPECT_NEAR(peakOf(sound), kAmplitude, kAmplitude / 10);
}

TEST_F(AudioOutPulse, TheVolumeScalesWhatIsHeard) {
    peers::PeerProcess recorder;
    std::string file = pulse.folder() + "/quiet.raw";
    ASSERT_TRUE(pulse.startRecording(recorder, file)) << pulse.log();
    NRef<NCoreAudioOutPosix> out = nnew<NCoreAudioOutPosix>();
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    ASSERT_EQ(out->setVolume(0.5f), NResultOK);
    EXPECT_FLOAT_EQ(out->volume(), 0.5f);
    ASSERT_EQ(out->setPlayState(NAudioOut::kPlaying), NResultOK);
    ASSERT_EQ(out->writeSample(tone(0.5, 0).get(), 0), NResultOK);
    EXPECT_TRUE(waitUntil([&] { return out->pendingDuration() < 0.05; }, 30)) << out->pendingDuration();
    // The tone at half its amplitude: the quarter-amplitude threshold still finds it.
    EXPECT_TRUE(waitUntil([&] { return soundOf(peers::readFile(file)).size() >= 4u * kRate / 10; }, 30));
    (void)recorder.stop();
    std::vector<double> sound = soundOf(peers::readFile(file));
    EXPECT_NEAR(peakOf(sound), kAmplitude / 2, kAmplitude / 10);
    EXPECT_NEAR(strongestFrequency(sound), 1000.0, 5.0);
}

TEST_F(AudioOutPulse, TheSinkGoingOrTheDefaultChangingEndsTheOutput) {
    NRef<NCoreAudioOutPosix> out = nnew<NCoreAudioOutPosix>();
    ASSERT_EQ(out->setSourceType(stereo.get()), NResultOK);
    ASSERT_EQ(out->writeSample(tone(0.01, 0).get(), 0), NResultOK);
    ASSERT_TRUE(pulse.tool({"pactl", "load-module", "module-null-sink", "sink_name=other"}).ok());
    ASSERT_TRUE(pulse.tool({"pactl", "set-default-sink", "other"}).ok());
    EXPECT_TRUE(waitUntil([&] { return out->writeSample(tone(0.01, 0).get(), 0).failed(); }));

    NRef<NCoreAudioOutPosix> second = nnew<NCoreAudioOutPosix>();
    ASSERT_EQ(second->setSourceType(stereo.get()), NResultOK);  // on the new default sink
    ASSERT_EQ(second->writeSample(tone(0.01, 0).get(), 0), NResultOK);
    ASSERT_TRUE(pulse.tool({"pactl", "unload-module", "module-null-sink"}).ok());  // both sinks go
    EXPECT_TRUE(waitUntil([&] { return second->writeSample(tone(0.01, 0).get(), 0).failed(); }));
}

TEST_F(AudioOutPulse, TheDevicesAreTheDaemonsSinks) {
    NRef<NAudioDevices> devices = NAudioDevices::create();
    NRef<NAudioDevice> output = devices->defaultOutputDevice();
    ASSERT_TRUE(output);
    EXPECT_STREQ(output->uid()->UTF8String(), "ci");
    EXPECT_TRUE(output->haveOutputs());
    NRef<NArray> types = output->supportedOutputTypes();
    ASSERT_EQ(types->count(), 1u);
    EXPECT_TRUE(ncast<NMediaType>(types->objectAtIndexNoRetain(0))->isEqual(stereo.get()));
    EXPECT_EQ(devices->outputDevices()->count(), 1u);
    EXPECT_EQ(devices->inputDevices()->count(), 0u);  // the sink's monitor is no input
    NRef<NCoreAudioOutPosix> out = nnew<NCoreAudioOutPosix>();
    EXPECT_EQ(out->supportedTypes()->count(), 1u);
}

}  // namespace
