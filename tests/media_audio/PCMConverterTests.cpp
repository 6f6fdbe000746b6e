// The PCM converter: which types it accepts and offers, channel, depth and rate changes, blocks that
// join without a gap, the filter's first block, and times.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
