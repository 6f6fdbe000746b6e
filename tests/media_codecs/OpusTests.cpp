// The Opus decoder and encoder over libopus: set-up rules, the 20 ms framing with its continuous
// packet times, a round trip of a sound through both, packets from an independent encoder (ffmpeg's
// libopus in Ogg), and packets that do not decode.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CodecClips.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "media/codecs/NOpusCodecs.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOpusFrameSeconds = 0.02;

NRef<NMediaType> opusType(int32_t rate, int32_t channels) {
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatOpus);
    type->setIntForKey(kNMediaTypeSampleRate, rate);
    type->setIntForKey(kNMediaTypeChannels, channels);
    return type;
}

// Interleaved 16-bit sound: a sine of `frequency` Hz per channel (the second channel an octave up).
std::vector<int16_t> sine(int32_t rate, int32_t channels, double seconds, double frequency) {
    std::vector<int16_t> pcm(size_t(rate * seconds) * size_t(channels));
    for (size_t i = 0; i < pcm.size(); ++i) {
        double t = double(i / size_t(channels)) / rate;
        pcm[i] = int16_t(9000 * std::sin(2 * kPi * frequency * double(1 + i % size_t(channels)) * t));
    }
    return pcm;
}

NRef<NMediaSample> pcmSample(NMediaType* type, const void* bytes, uint64_t length, double time) {
    return NMediaSample::sampleWithBytes(type, bytes, length, 0, time, nullptr);
}

// The best signal-to-noise ratio in dB of `decoded` against `original` over the delays up to `maxDelay`
// frames (the codec's look-ahead), skipping the first 50 ms.
double bestSNR(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded, int32_t channels,
               int32_t rate, int32_t maxDelay) {
    double best = -100;
    size_t skip = size_t(rate / 20 * channels);
    for (int32_t delay = 0; delay <= maxDelay; ++delay) {
        double signal = 0, noise = 0;
        for (size_t i = skip; i + size_t(delay * channels) < decoded.size() && i < original.size(); ++i) {
            double s = original[i], d = decoded[i + size_t(delay * channels)];
            signal += s * s;
            noise += (s - d) * (s - d);
        }
        if (noise > 0) best = std::max(best, 10 * std::log10(signal / noise));
    }
    return best;
}

// The share of the power of one channel that lies at `frequency` (Goertzel), after the first 100 ms.
double powerShareAt(const std::vector<int16_t>& pcm, int32_t channels, int32_t rate, double frequency) {
    size_t first = size_t(rate / 10), count = pcm.size() / size_t(channels) - first;
    double coefficient = 2 * std::cos(2 * kPi * frequency / rate), s1 = 0, s2 = 0, total = 0;
    for (size_t i = 0; i < count; ++i) {
        double x = pcm[(first + i) * size_t(channels)];
        double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += x * x;
    }
    double tone = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return total > 0 ? 2 * tone / (double(count) * total) : 0;
}

TEST(OpusDecoder, SetUpTakesTheFiveRatesWithOneOrTwoChannels) {
    struct Case {
        int32_t rate, channels;
        NResult expected;
    } cases[] = {{48000, 2, NResultOK},   {8000, 1, NResultOK},    {12000, 2, NResultOK},
                 {44100, 2, NResultFail}, {48000, 3, NResultFail}, {48000, 0, NResultFail},
                 {0, 1, NResultFail}};
    for (const Case& c : cases) {
        NRef<NOpusDecoder> decoder = nnew<NOpusDecoder>();
        EXPECT_EQ(decoder->setSourceType(opusType(c.rate, c.channels).get()), c.expected)
            << c.rate << " " << c.channels;
    }
    NRef<NOpusDecoder> decoder = nnew<NOpusDecoder>();
    EXPECT_EQ(decoder->outputType(), nullptr);
    EXPECT_EQ(ncast<NMediaType>(decoder->outputTypes()->objectAtIndexNoRetain(0))->format(),
              kNMediaFormatPCM);
    NRef<NMutableMediaType> noChannels = NMutableMediaType::audioTypeWithFormat(kNMediaFormatOpus);
    noChannels->setIntForKey(kNMediaTypeSampleRate, 48000);
    EXPECT_EQ(decoder->setSourceType(noChannels.get()), NResultFail);
    EXPECT_EQ(decoder->setSourceType(NMediaType::pcmTypeWithChannels(2, 48000, 16).get()), NResultFail);
    ASSERT_EQ(decoder->setSourceType(opusType(48000, 2).get()), NResultOK);
    EXPECT_TRUE(decoder->outputType()->isEqual(NMediaType::pcmTypeWithChannels(2, 48000, 16).get()));
    EXPECT_EQ(decoder->setOutputType(decoder->outputType().get()), NResultNotImplemented);
    EXPECT_EQ(decoder->status(), NResultNotImplemented);
    EXPECT_STREQ(decoder->codecName()->UTF8String(), "opus");
    EXPECT_EQ(ncast<NAudioDecoder>(decoder.get()), decoder.get());
}

TEST(OpusEncoder, SetUpAndItsAnswers) {
    NRef<NOpusEncoder> encoder = nnew<NOpusEncoder>();
    std::vector<uint8_t> bytes(3840);
    EXPECT_EQ(encoder->writeSample(pcmSample(nullptr, bytes.data(), bytes.size(), 0).get(), 0), NResultFail);
    EXPECT_EQ(ncast<NMediaType>(encoder->outputTypes()->objectAtIndexNoRetain(0))->format(),
              kNMediaFormatOpus);
    for (auto [rate, channels, depth] :
         {std::tuple{44100, 2, 16}, std::tuple{48000, 2, 8}, std::tuple{48000, 3, 16}})
        EXPECT_EQ(encoder->setSourceType(NMediaType::pcmTypeWithChannels(channels, rate, depth).get()),
                  NResultFail);
    EXPECT_EQ(encoder->setSourceType(opusType(48000, 2).get()), NResultFail);
    ASSERT_EQ(encoder->setSourceType(NMediaType::pcmTypeWithChannels(2, 48000, 16).get()), NResultOK);
    EXPECT_EQ(encoder->frameBytes(), 3840);
    EXPECT_EQ(encoder->frameSamples(), 960);
    EXPECT_TRUE(encoder->outputType()->isEqual(opusType(48000, 2).get()));
    EXPECT_EQ(encoder->setOutputType(opusType(8000, 1).get()), NResultOK);
    EXPECT_EQ(encoder->setOutputType(NMediaType::pcmTypeWithChannels(2, 48000, 16).get()), NResultFail);
    EXPECT_EQ(encoder->status(), NResultNotImplemented);
    EXPECT_FALSE(encoder->codecName());
    EXPECT_EQ(encoder->cast(kNAudioEncoderInterface), static_cast<void*>(encoder.get()));
}

// 10000 bytes make two packets and leave 2320; 1520 more make a third, 20 ms after the second.
TEST(OpusEncoder, PacketTimesContinueAcrossSamples) {
    NRef<NOpusEncoder> encoder = nnew<NOpusEncoder>();
    NRef<NMediaType> pcm = NMediaType::pcmTypeWithChannels(2, 48000, 16);
    ASSERT_EQ(encoder->setSourceType(pcm.get()), NResultOK);
    std::vector<int16_t> sound = sine(48000, 2, 0.1, 440);
    const auto* bytes = reinterpret_cast<const uint8_t*>(sound.data());
    const double start = 5.0, bytesPerSecond = 48000 * 4;
    ASSERT_EQ(encoder->writeSample(pcmSample(pcm.get(), bytes, 10000, start).get(), 0), NResultOK);
    EXPECT_EQ(encoder->bufferedBytes(), 2320u);
    ASSERT_EQ(encoder->writeSample(
                  pcmSample(pcm.get(), bytes + 10000, 1520, start + 10000 / bytesPerSecond).get(), 0),
              NResultOK);
    EXPECT_EQ(encoder->bufferedBytes(), 0u);
    for (int k = 0; k < 3; ++k) {
        NRef<NMediaSample> packet = encoder->readSample();
        ASSERT_TRUE(packet) << k;
        EXPECT_NEAR(packet->time(), start + k * kOpusFrameSeconds, 1e-9) << k;
        EXPECT_EQ(packet->type()->format(), kNMediaFormatOpus);
        EXPECT_GT(packet->buffer()->length(), 0u);
    }
    EXPECT_FALSE(encoder->readSample());

    // Untimed sound gives untimed packets.
    ASSERT_EQ(encoder->writeSample(pcmSample(pcm.get(), bytes, 3840 * 2, -1).get(), 0), NResultOK);
    for (int k = 0; k < 2; ++k) {
        NRef<NMediaSample> packet = encoder->readSample();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->time(), kNMediaSampleNoTime);
        EXPECT_EQ(packet->flags() & kNMediaSampleHasTime, 0u);
    }
}

// Sound fed in uneven pieces comes back through the decoder close to what went in, with one packet
// every 20 ms and the packets' times on the decoded sound.
TEST(OpusCodecs, RoundTripKeepsTheSoundAndItsTimes) {
    for (auto [rate, channels] : {std::pair{48000, 2}, std::pair{16000, 1}, std::pair{8000, 2}}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz x " << channels);
        NRef<NMediaType> pcm = NMediaType::pcmTypeWithChannels(channels, rate, 16);
        NRef<NOpusEncoder> encoder = nnew<NOpusEncoder>();
        NRef<NOpusDecoder> decoder = nnew<NOpusDecoder>();
        ASSERT_EQ(encoder->setSourceType(pcm.get()), NResultOK);
        ASSERT_EQ(decoder->setSourceType(encoder->outputType().get()), NResultOK);
        std::vector<int16_t> sound = sine(rate, channels, 1.0, 440);
        const auto* bytes = reinterpret_cast<const uint8_t*>(sound.data());
        const uint64_t total = sound.size() * 2;
        const double start = 100.25, bytesPerSecond = double(rate) * channels * 2;
        std::vector<int16_t> decoded;
        int packets = 0;
        const uint64_t pieces[] = {1000, 7777, 2, 10000, 333};
        for (uint64_t at = 0, p = 0; at < total; ++p) {
            uint64_t length = std::min(pieces[p % 5], total - at);
            ASSERT_EQ(encoder->writeSample(
                          pcmSample(pcm.get(), bytes + at, length, start + at / bytesPerSecond).get(), 0),
                      NResultOK);
            at += length;
            while (NRef<NMediaSample> packet = encoder->readSample()) {
                EXPECT_NEAR(packet->time(), start + packets * kOpusFrameSeconds, 1e-9) << packets;
                ASSERT_EQ(decoder->writeSample(packet.get(), 0), NResultOK);
                NRef<NMediaSample> out = decoder->readSample();
                ASSERT_TRUE(out);
                EXPECT_EQ(out->time(), packet->time());
                EXPECT_EQ(out->buffer()->length(), uint64_t(encoder->frameBytes()));
                const auto* values = reinterpret_cast<const int16_t*>(out->buffer()->bytes());
                decoded.insert(decoded.end(), values, values + out->buffer()->length() / 2);
                ++packets;
            }
        }
        EXPECT_EQ(packets, int(total / uint64_t(encoder->frameBytes())));
        EXPECT_EQ(encoder->bufferedBytes(), total % uint64_t(encoder->frameBytes()));
        // Far above what a broken path gives (0 dB or less); 8 kHz stereo at the default rate is the lowest.
        EXPECT_GT(bestSNR(sound, decoded, channels, rate, rate / 100), 8.0);
    }
}

TEST(OpusDecoder, DecodesPacketsOfAnIndependentEncoder) {
    if (!codecclips::haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/packages.txt)";
    TempFolder folder("opus");
    for (auto [rate, channels] : {std::pair{48000, 2}, std::pair{16000, 1}}) {
        std::string error;
        std::vector<codecclips::Bytes> packets =
            codecclips::makeOpusPackets(folder, rate, channels, 500, 1.0, &error);
        ASSERT_TRUE(error.empty()) << error;
        NRef<NOpusDecoder> decoder = nnew<NOpusDecoder>();
        ASSERT_EQ(decoder->setSourceType(opusType(rate, channels).get()), NResultOK);
        std::vector<int16_t> decoded;
        for (const codecclips::Bytes& packet : packets) {
            NRef<NMediaSample> sample =
                NMediaSample::sampleWithBytes(nullptr, packet.data(), packet.size(), 0, -1, nullptr);
            ASSERT_EQ(decoder->writeSample(sample.get(), 0), NResultOK);
            NRef<NMediaSample> out = decoder->readSample();
            ASSERT_TRUE(out);
            EXPECT_EQ(out->buffer()->length(), uint64_t(rate / 50 * channels * 2));
            EXPECT_EQ(out->time(), kNMediaSampleNoTime);
            const auto* values = reinterpret_cast<const int16_t*>(out->buffer()->bytes());
            decoded.insert(decoded.end(), values, values + out->buffer()->length() / 2);
        }
        EXPECT_GE(packets.size(), 50u);
        EXPECT_GT(powerShareAt(decoded, channels, rate, 500), 0.95) << rate;
    }
}

TEST(OpusDecoder, PacketsThatDoNotDecodeGiveNothingAndDecodingGoesOn) {
    NRef<NOpusEncoder> encoder = nnew<NOpusEncoder>();
    NRef<NMediaType> pcm = NMediaType::pcmTypeWithChannels(1, 48000, 16);
    ASSERT_EQ(encoder->setSourceType(pcm.get()), NResultOK);
    std::vector<int16_t> sound = sine(48000, 1, 0.04, 440);
    ASSERT_EQ(encoder->writeSample(pcmSample(pcm.get(), sound.data(), sound.size() * 2, 1.0).get(), 0),
              NResultOK);
    NRef<NMediaSample> first = encoder->readSample(), second = encoder->readSample();
    ASSERT_TRUE(first && second);

    NRef<NOpusDecoder> decoder = nnew<NOpusDecoder>();
    EXPECT_EQ(decoder->writeSample(first.get(), 0), NResultFail);  // not set up
    ASSERT_EQ(decoder->setSourceType(opusType(48000, 1).get()), NResultOK);
    // A code-3 packet claiming 63 frames of 60 ms with no payload, and an empty packet.
    const uint8_t bad[] = {0xFB, 0xFF, 0x01};
    for (uint64_t length : {uint64_t(sizeof(bad)), uint64_t(0)}) {
        EXPECT_EQ(decoder->writeSample(pcmSample(nullptr, bad, length, 2.0).get(), 0), NResultFail);
        EXPECT_FALSE(decoder->readSample());
    }
    EXPECT_EQ(decoder->writeSample(first.get(), 0), NResultOK);
    EXPECT_EQ(decoder->writeSample(second.get(), 0), NResultOK);
    NRef<NMediaSample> out = decoder->readSample();  // only the second is kept
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->time(), 1.02, 1e-9);
    EXPECT_EQ(out->buffer()->length(), 1920u);
    EXPECT_FALSE(decoder->readSample());
}

}  // namespace
