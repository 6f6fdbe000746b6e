// The PCM converter: which types it accepts and offers, channel, depth and rate changes, blocks that
// join without a gap, the filter's first block, and times; what the rate change does to a tone below and
// above the lower rate's Nyquist frequency, a full-scale input the filter must clamp, and the frame
// counts and times of a long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/containers/NArray.h"
#include "media/audio/NPCMConverter.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

NRef<NMediaType> pcm(int32_t channels, int32_t rate, int32_t depth) {
    return NMediaType::pcmTypeWithChannels(channels, rate, depth);
}

template <class T>
NRef<NMediaSample> sampleOf(NMediaType* type, const std::vector<T>& values,
                            double time = kNMediaSampleNoTime) {
    return NMediaSample::sampleWithBytes(type, values.data(), values.size() * sizeof(T), 0, time, nullptr);
}

template <class T>
std::vector<T> valuesOf(NMediaSample* sample) {
    const T* first = reinterpret_cast<const T*>(sample->buffer()->bytes());
    return std::vector<T>(first, first + sample->buffer()->length() / sizeof(T));
}

NRef<NPCMConverter> converter(NMediaType* source, NMediaType* output) {
    NRef<NPCMConverter> made = nnew<NPCMConverter>();
    EXPECT_EQ(made->setSourceType(source), NResultOK);
    EXPECT_EQ(made->setOutputType(output), NResultOK);
    return made;
}

std::vector<int32_t> formatOf(NMediaType* type) {
    return {type->intForKey(kNMediaTypeChannels), type->intForKey(kNMediaTypeSampleRate),
            type->intForKey(kNMediaTypeDepthBits)};
}

TEST(PCMConverter, AcceptsSixteenAndThirtyTwoBitSourcesOfAnyChannelCount) {
    struct Case {
        int32_t channels, rate, depth;
        NResult expected;
    } cases[] = {{2, 48000, 16, NResultOK},
                 {6, 44100, 32, NResultOK},
                 {1, 48000, 16, NResultOK},
                 {2, 48000, 24, NResultFail},
                 {2, 48000, 8, NResultFail}};
    for (const Case& c : cases) {
        NRef<NPCMConverter> made = nnew<NPCMConverter>();
        EXPECT_EQ(made->setSourceType(pcm(c.channels, c.rate, c.depth).get()), c.expected) << c.depth;
    }
    NRef<NPCMConverter> made = nnew<NPCMConverter>();
    EXPECT_EQ(made->setSourceType(NMediaType::audioTypeWithFormat(kNMediaFormatOpus).get()), NResultFail);
    EXPECT_EQ(made->outputTypes().get(), nullptr);
}

TEST(PCMConverter, OffersStereoTypesInOrder) {
    NRef<NPCMConverter> made = nnew<NPCMConverter>();
    ASSERT_EQ(made->setSourceType(pcm(2, 48000, 16).get()), NResultOK);
    NRef<NMutableArray> types = made->outputTypes();
    std::vector<std::vector<int32_t>> expected = {
        {2, 48000, 32}, {2, 44100, 16}, {2, 44100, 32}, {2, 96000, 16}, {2, 96000, 32}};
    ASSERT_EQ(types->count(), expected.size());
    for (uint64_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(formatOf(ncast<NMediaType>(types->objectAtIndexNoRetain(i))), expected[i]) << i;
    EXPECT_EQ(made->setOutputType(pcm(2, 48000, 16).get()), NResultFail);
    EXPECT_EQ(made->setOutputType(pcm(1, 44100, 16).get()), NResultFail);

    NRef<NPCMConverter> wide = nnew<NPCMConverter>();
    ASSERT_EQ(wide->setSourceType(pcm(6, 22050, 32).get()), NResultOK);  // a rate outside the table
    NRef<NMutableArray> same = wide->outputTypes();
    ASSERT_EQ(same->count(), 2u);
    EXPECT_EQ(formatOf(ncast<NMediaType>(same->objectAtIndexNoRetain(0))),
              (std::vector<int32_t>{2, 22050, 32}));
    EXPECT_EQ(formatOf(ncast<NMediaType>(same->objectAtIndexNoRetain(1))),
              (std::vector<int32_t>{2, 22050, 16}));
}

TEST(PCMConverter, KeepsTheFirstTwoChannelsAndPlaysMonoOnBoth) {
    auto wide = [](int16_t v) {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v)) * 65537u);
    };
    NRef<NPCMConverter> six = converter(pcm(6, 48000, 16).get(), pcm(2, 48000, 32).get());
    NRef<NMediaSample> out = six->convert(
        sampleOf<int16_t>(pcm(6, 48000, 16).get(), {1, 2, 3, 4, 5, 6, -7, -8, 9, 10, 11, 12}, 1.5).get());
    EXPECT_EQ(valuesOf<int32_t>(out.get()), (std::vector<int32_t>{wide(1), wide(2), wide(-7), wide(-8)}));
    EXPECT_EQ(wide(-7), -393223);
    EXPECT_DOUBLE_EQ(out->time(), 1.5);
    EXPECT_TRUE(out->type()->isEqual(pcm(2, 48000, 32).get()));

    NRef<NPCMConverter> mono = converter(pcm(1, 48000, 16).get(), pcm(2, 48000, 16).get());
    NRef<NMediaSample> both =
        mono->convert(sampleOf<int16_t>(pcm(1, 48000, 16).get(), {100, -200, 300}).get());
    EXPECT_EQ(valuesOf<int16_t>(both.get()), (std::vector<int16_t>{100, 100, -200, -200, 300, 300}));
    EXPECT_EQ(both->time(), kNMediaSampleNoTime);
}

TEST(PCMConverter, ChangesDepthKeepingTheUpperBits) {
    NRef<NPCMConverter> up = converter(pcm(2, 44100, 16).get(), pcm(2, 44100, 32).get());
    NRef<NMediaSample> wide =
        up->convert(sampleOf<int16_t>(pcm(2, 44100, 16).get(), {-1, 0x1234, -32768, 32767}).get());
    EXPECT_EQ(valuesOf<int32_t>(wide.get()),
              (std::vector<int32_t>{-1, 0x12341234, static_cast<int32_t>(0x80008000u), 0x7FFF7FFF}));
    NRef<NPCMConverter> down = converter(pcm(2, 44100, 32).get(), pcm(2, 44100, 16).get());
    NRef<NMediaSample> narrow = down->convert(
        sampleOf<int32_t>(pcm(2, 44100, 32).get(), {-1, 0x12345678, INT32_MIN, 0x7FFFFFFF}).get());
    EXPECT_EQ(valuesOf<int16_t>(narrow.get()), (std::vector<int16_t>{-1, 0x1234, -32768, 32767}));
    // A trailing part of a frame is dropped, never turned into half a frame.
    NRef<NMediaSample> partial = up->convert(sampleOf<int16_t>(pcm(2, 44100, 16).get(), {1, 2, 3}).get());
    EXPECT_EQ(valuesOf<int32_t>(partial.get()), (std::vector<int32_t>{65537, 2 * 65537}));
    NRef<NMediaSample> empty = down->convert(sampleOf<int32_t>(pcm(2, 44100, 32).get(), {}).get());
    EXPECT_EQ(empty->buffer()->length(), 0u);
}

TEST(PCMConverter, DoublingTheRateInterpolatesAndBlocksJoinWithoutAGap) {
    NRef<NPCMConverter> made = converter(pcm(2, 48000, 16).get(), pcm(2, 96000, 16).get());
    NRef<NMediaType> in = pcm(2, 48000, 16);
    NRef<NMediaSample> first =
        made->convert(sampleOf<int16_t>(in.get(), {0, 100, 10, 200, 20, 300}, 1.0).get());
    EXPECT_EQ(valuesOf<int16_t>(first.get()),
              (std::vector<int16_t>{0, 100, 5, 150, 10, 200, 15, 250, 20, 300}));
    NRef<NMediaSample> second =
        made->convert(sampleOf<int16_t>(in.get(), {30, 400, 40, 500}, 1.0 + 3 / 48000.0).get());
    // The last frame of the first block starts the second block's interpolation.
    EXPECT_EQ(valuesOf<int16_t>(second.get()), (std::vector<int16_t>{25, 350, 30, 400, 35, 450, 40, 500}));
    EXPECT_DOUBLE_EQ(first->time(), 1.0);
    // The first block gave 5 frames for 3 (one frame's worth carried): the second starts earlier by it.
    EXPECT_NEAR(second->time(), 1.0 + 3 / 48000.0 - (3 / 48000.0 - 5 / 96000.0), 1e-12);
    made->reset();
    NRef<NMediaSample> afresh = made->convert(sampleOf<int16_t>(in.get(), {-10, -10, -20, -20}).get());
    EXPECT_EQ(valuesOf<int16_t>(afresh.get()), (std::vector<int16_t>{-10, -10, -15, -15, -20, -20}));
    EXPECT_EQ(afresh->time(), 0.0);
}

TEST(PCMConverter, KaiserFilterHasTheDesignedLengthAndIsSymmetric) {
    NPCMConverter::Filter at96 = NPCMConverter::designFilter(NPCMConverter::kFilterKaiser, 96000, 48000);
    NPCMConverter::Filter at48 = NPCMConverter::designFilter(NPCMConverter::kFilterKaiser, 48000, 44100);
    EXPECT_EQ(at96.taps.size(), 269u);
    EXPECT_EQ(at48.taps.size(), 135u);
    for (uint64_t i = 0; i < at96.taps.size(); ++i) EXPECT_NEAR(at96.taps[i], at96.taps[268 - i], 1e-12);
    EXPECT_EQ(NPCMConverter::designFilter(NPCMConverter::kFilterHann, 48000, 44100).taps.size(), 21u);
    EXPECT_TRUE(NPCMConverter::designFilter(NPCMConverter::kFilterNone, 48000, 96000).taps.empty());
    // The numbers the benchmark hands a peer resampler describe the same filter: its length, the cut-off
    // half the 800 Hz transition below the lower Nyquist frequency, the beta of a 40 dB stop band.
    const NPCMConverter::KaiserDesign design = NPCMConverter::kaiserDesign(96000, 48000);
    EXPECT_EQ(design.taps, int64_t(at96.taps.size()));
    EXPECT_DOUBLE_EQ(design.cutoff * 96000, 23600.0);
    EXPECT_NEAR(design.beta, 3.395, 0.001);
}

// A long stream cut into blocks of different sizes gives the same frames as one block: nothing lost
// or used twice at the joins, for every rate change of the table.
TEST(PCMConverter, BlocksOfAnySizeGiveTheSameFramesAsOneBlock) {
    const int32_t pairs[][2] = {
        {44100, 48000}, {44100, 96000}, {48000, 44100}, {96000, 44100}, {96000, 48000}};
    for (const auto& pair : pairs) {
        NRef<NMediaType> in = pcm(2, pair[0], 16);
        std::vector<int16_t> tone;
        for (int f = 0; f < 3000; ++f) {
            int16_t v = static_cast<int16_t>(
                std::lround(8000 * std::sin(2 * 3.14159265358979 * 1000.0 * f / pair[0])));
            tone.push_back(v), tone.push_back(static_cast<int16_t>(-v));
        }
        NRef<NPCMConverter> whole = converter(in.get(), pcm(2, pair[1], 16).get());
        std::vector<int16_t> once = valuesOf<int16_t>(whole->convert(sampleOf(in.get(), tone).get()).get());
        NRef<NPCMConverter> pieces = converter(in.get(), pcm(2, pair[1], 16).get());
        std::vector<int16_t> joined;
        const uint64_t sizes[] = {1, 7, 100, 331, 2, 960};
        for (uint64_t at = 0, i = 0; at < tone.size() / 2; ++i) {
            uint64_t n = std::min<uint64_t>(sizes[i % 6], tone.size() / 2 - at);
            std::vector<int16_t> block(tone.begin() + 2 * at, tone.begin() + 2 * (at + n));
            std::vector<int16_t> out =
                valuesOf<int16_t>(pieces->convert(sampleOf(in.get(), block).get()).get());
            joined.insert(joined.end(), out.begin(), out.end());
            at += n;
        }
        EXPECT_EQ(joined, once) << pair[0] << " -> " << pair[1];
        // About the right number of frames: all but the filter's window.
        double expectedFrames = 3000.0 * pair[1] / pair[0];
        EXPECT_NEAR(once.size() / 2.0, expectedFrames, 300) << pair[0] << " -> " << pair[1];
    }
}

TEST(PCMConverter, DownSamplingWithTheFilterWaitsForAWholeWindow) {
    NRef<NMediaType> in = pcm(2, 96000, 16);
    NRef<NPCMConverter> made = converter(in.get(), pcm(2, 48000, 16).get());
    std::vector<int16_t> block(2 * 100, 1000);
    EXPECT_EQ(made->convert(sampleOf(in.get(), block).get())->buffer()->length(), 0u);
    NRef<NMediaSample> next = made->convert(sampleOf(in.get(), block).get());
    // 200 frames: windows of 269 at strides of 2 do not fit yet either; 300 frames give 16.
    EXPECT_EQ(next->buffer()->length(), 0u);
    std::vector<int16_t> more = valuesOf<int16_t>(made->convert(sampleOf(in.get(), block).get()).get());
    ASSERT_EQ(more.size(), 2u * 16);
    for (int16_t v : more) EXPECT_NEAR(v, 1000, 1);  // a constant passes at its level
}

constexpr double kTwoPi = 2 * 3.14159265358979323846;

// A stereo tone (the right channel the left's negative) at `depth` bits, interleaved as that depth's
// samples held in int32 values.
std::vector<int32_t> toneFrames(int64_t frames, int32_t rate, double hertz, double amplitude) {
    std::vector<int32_t> values;
    values.reserve(static_cast<size_t>(2 * frames));
    for (int64_t f = 0; f < frames; ++f) {
        int32_t v = static_cast<int32_t>(std::lround(amplitude * std::sin(kTwoPi * hertz * f / rate)));
        values.push_back(v), values.push_back(-v);
    }
    return values;
}

// The values through a converter in blocks of the given sizes (cycled), at the type's depth; out, the
// output frames as int32 values.
std::vector<int32_t> convertInBlocks(NPCMConverter* made, NMediaType* in, const std::vector<int32_t>& values,
                                     const std::vector<int64_t>& sizes) {
    const int32_t inDepth = in->intForKey(kNMediaTypeDepthBits),
                  channels = in->intForKey(kNMediaTypeChannels);
    const int64_t frames = static_cast<int64_t>(values.size()) / channels;
    std::vector<int32_t> out;
    for (int64_t at = 0, i = 0; at < frames; ++i) {
        int64_t n = std::min(sizes[static_cast<size_t>(i) % sizes.size()], frames - at);
        auto first = values.begin() + at * channels, last = first + n * channels;
        NRef<NMediaSample> converted =
            inDepth == 16 ? made->convert(sampleOf(in, std::vector<int16_t>(first, last)).get())
                          : made->convert(sampleOf(in, std::vector<int32_t>(first, last)).get());
        if (converted->type()->intForKey(kNMediaTypeDepthBits) == 16) {
            for (int16_t v : valuesOf<int16_t>(converted.get())) out.push_back(v);
        } else {
            std::vector<int32_t> wide = valuesOf<int32_t>(converted.get());
            out.insert(out.end(), wide.begin(), wide.end());
        }
        at += n;
    }
    return out;
}

struct SineFit {
    double amplitude;  // of the best fitting sine at the frequency
    double residual;   // the root mean square of what the sine leaves
};

// The least-squares sine at `omega` (radians per frame) through one channel of stereo frames.
SineFit fitSine(const std::vector<int32_t>& stereo, int channel, double omega) {
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    const size_t n = stereo.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        double c = std::cos(omega * i), s = std::sin(omega * i), y = stereo[2 * i + channel];
        cc += c * c, ss += s * s, cs += c * s, yc += y * c, ys += y * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    double left = 0;
    for (size_t i = 0; i < n; ++i) {
        double e = stereo[2 * i + channel] - a * std::cos(omega * i) - b * std::sin(omega * i);
        left += e * e;
    }
    return {std::hypot(a, b), std::sqrt(left / static_cast<double>(n))};
}

double decibels(double ratio) {
    return 20 * std::log10(ratio);
}

// A tone below the lower rate's Nyquist frequency comes out at its frequency and level, in every rate
// change, up to 20 kHz going down (the pass band reaches 800 Hz below the Nyquist frequency).
TEST(PCMConverter, AToneBelowTheLowerNyquistKeepsItsFrequencyAndLevel) {
    struct Case {
        int32_t inRate, outRate, depth;
        double hertz;
    } cases[] = {{48000, 44100, 16, 1000},  {48000, 44100, 16, 20000}, {96000, 48000, 32, 15000},
                 {96000, 44100, 16, 20000}, {96000, 44100, 32, 440},   {44100, 48000, 16, 1000},
                 {48000, 96000, 32, 1000},  {44100, 96000, 16, 440}};
    for (const Case& c : cases) {
        NRef<NMediaType> in = pcm(2, c.inRate, c.depth);
        NRef<NPCMConverter> made = converter(in.get(), pcm(2, c.outRate, c.depth).get());
        const double amplitude = c.depth == 16 ? 12000 : 12000 * 65536.0;
        std::vector<int32_t> out = convertInBlocks(
            made.get(), in.get(), toneFrames(c.inRate / 5, c.inRate, c.hertz, amplitude), {960});
        ASSERT_GT(out.size(), 2u * c.outRate / 10) << c.inRate << " -> " << c.outRate << " at " << c.hertz;
        for (int channel = 0; channel < 2; ++channel) {
            SineFit fit = fitSine(out, channel, kTwoPi * c.hertz / c.outRate);
            EXPECT_NEAR(decibels(fit.amplitude / amplitude), 0.0, 0.1)
                << c.inRate << " -> " << c.outRate << " at " << c.hertz;
            // Another frequency, or distortion, would leave far more than 1 % of the level.
            EXPECT_LT(fit.residual, 0.01 * amplitude) << c.inRate << " -> " << c.outRate << " at " << c.hertz;
        }
    }
}

// Going down, a tone above the new Nyquist frequency would fold back into the pass band: the low-pass
// takes it down by at least 40 dB, from just above the Nyquist frequency on.
TEST(PCMConverter, DownSamplingAttenuatesAToneAboveTheNewNyquist) {
    struct Case {
        int32_t inRate, outRate, depth;
        double hertz;
    } cases[] = {{48000, 44100, 16, 22150}, {48000, 44100, 32, 23000}, {96000, 48000, 16, 24100},
                 {96000, 48000, 32, 40000}, {96000, 44100, 32, 22150}, {96000, 44100, 16, 30000}};
    for (const Case& c : cases) {
        NRef<NMediaType> in = pcm(2, c.inRate, c.depth);
        NRef<NPCMConverter> made = converter(in.get(), pcm(2, c.outRate, c.depth).get());
        const double amplitude = c.depth == 16 ? 30000 : 30000 * 65536.0;
        std::vector<int32_t> out = convertInBlocks(
            made.get(), in.get(), toneFrames(c.inRate / 5, c.inRate, c.hertz, amplitude), {960});
        ASSERT_GT(out.size(), 2u * c.outRate / 10);
        double power = 0;
        for (int32_t v : out) power += static_cast<double>(v) * v;
        const double rms = std::sqrt(power / static_cast<double>(out.size()));
        EXPECT_LT(decibels(rms / (amplitude / std::sqrt(2.0))), -40.0)
            << c.inRate << " -> " << c.outRate << " at " << c.hertz;
    }
}

// The input that drives the filter's sum furthest (each frame full scale with its tap's sign) comes out
// clamped to full scale, never wrapped round to the other sign.
TEST(PCMConverter, TheFilterClampsAFullScaleInputAtEitherDepth) {
    for (int32_t depth : {16, 32}) {
        NRef<NMediaType> in = pcm(2, 96000, depth);
        NRef<NPCMConverter> made = converter(in.get(), pcm(2, 48000, depth).get());
        const std::vector<double>& taps = made->filter().taps;  // one phase: the taps over the input frames
        const int32_t high = depth == 16 ? 32767 : std::numeric_limits<int32_t>::max();
        const int32_t low = depth == 16 ? -32768 : std::numeric_limits<int32_t>::min();
        std::vector<int32_t> values;
        for (double tap : taps)
            values.push_back(tap >= 0 ? high : low), values.push_back(tap >= 0 ? low : high);
        std::vector<int32_t> out = convertInBlocks(made.get(), in.get(), values, {100});
        EXPECT_EQ(out, (std::vector<int32_t>{high, low})) << depth;
    }
}

// Over a long run in blocks of uneven sizes, the frames out keep to the rate change: behind the frames
// in by one filter window at most, never ahead, and no further behind at the end than at the start; each
// block's time is the time of its first frame out.
TEST(PCMConverter, FrameCountsAndTimesDoNotDriftOverALongRun) {
    const int32_t pairs[][2] = {{44100, 48000}, {44100, 96000}, {48000, 44100},
                                {48000, 96000}, {96000, 44100}, {96000, 48000}};
    const int64_t sizes[] = {960, 1, 4410, 37, 1920, 441, 2};
    for (const auto& pair : pairs) {
        NRef<NMediaType> in = pcm(2, pair[0], 16);
        NRef<NPCMConverter> made = converter(in.get(), pcm(2, pair[1], 16).get());
        const double ratio = static_cast<double>(pair[1]) / pair[0];
        const int64_t window =
            made->filter().taps.empty()
                ? 2
                : static_cast<int64_t>(made->filter().taps.size() - 1) / made->upFactor() + 1;
        std::vector<int16_t> block(2 * 4410, 0);
        int64_t framesIn = 0, framesOut = 0;
        for (int i = 0; i < 700; ++i) {
            const int64_t n = sizes[i % 7];
            const double time = static_cast<double>(framesIn) / pair[0];
            NRef<NMediaSample> out = made->convert(
                sampleOf(in.get(), std::vector<int16_t>(block.begin(), block.begin() + 2 * n), time).get());
            ASSERT_NEAR(out->time(), static_cast<double>(framesOut) / pair[1], 1e-9)
                << pair[0] << " -> " << pair[1];
            framesIn += n;
            framesOut += static_cast<int64_t>(out->buffer()->length() / 4);
            const double behind = framesIn * ratio - static_cast<double>(framesOut);
            ASSERT_GE(behind, -1.0) << pair[0] << " -> " << pair[1] << " after " << framesIn;
            ASSERT_LE(behind, window * ratio + 1.0) << pair[0] << " -> " << pair[1] << " after " << framesIn;
        }
        EXPECT_GT(framesIn, 500000);
    }
}

// Blocks of any size (an empty one first) give the same frames as one block on every path through the
// converter: wider and mono sources, 32-bit sources through the float filter, and depth changes after
// the rate change.
TEST(PCMConverter, BlocksOfAnySizeGiveTheSameFramesOnEveryPath) {
    struct Case {
        int32_t channels, inRate, outRate, inDepth, outDepth;
    } cases[] = {{2, 96000, 44100, 32, 32},
                 {6, 48000, 44100, 32, 16},
                 {1, 96000, 48000, 16, 32},
                 {2, 44100, 48000, 32, 16},
                 {6, 44100, 96000, 16, 16}};
    for (const Case& c : cases) {
        NRef<NMediaType> in = pcm(c.channels, c.inRate, c.inDepth);
        std::vector<int32_t> values;
        const double amplitude = c.inDepth == 16 ? 9000 : 9000 * 65536.0;
        for (int32_t f = 0; f < 4000; ++f)
            for (int32_t k = 0; k < c.channels; ++k)
                values.push_back(
                    static_cast<int32_t>(amplitude * std::sin(kTwoPi * (700.0 + 300 * k) * f / c.inRate)));
        NRef<NPCMConverter> whole = converter(in.get(), pcm(2, c.outRate, c.outDepth).get());
        std::vector<int32_t> once = convertInBlocks(whole.get(), in.get(), values, {4000});
        NRef<NPCMConverter> pieces = converter(in.get(), pcm(2, c.outRate, c.outDepth).get());
        EXPECT_EQ(convertInBlocks(pieces.get(), in.get(), values, {0, 1, 7, 100, 331, 2, 960}), once)
            << c.channels << " x " << c.inRate << " -> " << c.outRate;
        EXPECT_GT(once.size(), 2u * 3000 * c.outRate / c.inRate);
    }
}

}  // namespace
