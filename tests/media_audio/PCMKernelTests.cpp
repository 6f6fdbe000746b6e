// The PCM converter's inner loops: every vector form this processor runs gives the plain form's values
// exactly, for the filter on a table of edge sizes and on random tables and frames (full-scale frames
// with their taps' signs too, which drive the sums furthest), for the channel splits at every short
// length, and end to end through the converter on each down-sampling step at both depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/audio/NPCMConverter.h"
#include "media/audio/NPCMKernels.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

std::vector<NPCMKernels> vectorForms() {
    int count = 0;
    const NPCMKernels* forms = npcmKernelForms(&count);
    return std::vector<NPCMKernels>(forms + 1, forms + count);
}

const NPCMKernels& plainForm() {
    int count = 0;
    return npcmKernelForms(&count)[0];
}

TEST(PCMKernels, ThePlainFormComesFirstAndTheConverterRunsTheWidest) {
    int count = 0;
    const NPCMKernels* forms = npcmKernelForms(&count);
    ASSERT_GE(count, 1);
    EXPECT_EQ(std::string(forms[0].name), "plain");
    EXPECT_EQ(&npcmKernels(), &forms[count - 1]);
#if defined(__x86_64__)
    EXPECT_GE(count, 2) << "SSE2 is part of every x86-64 processor";
#endif
}

// A filter set-up: L phase tables of `taps` taps in `stride` entries, and the step between outputs.
struct Shape {
    int64_t L, M, taps, stride;
};
// The converter's own shapes (48000 -> 44100, 96000 -> 48000, 96000 -> 44100) and edge ones: the
// fewest taps, a stride of one and of an odd number of 16-tap groups, taps filling the stride exactly.
// One phase stepping two frames (a single phase table with the outputs side by side in the vector) at
// odd and even tap counts, a count filling the stride, and a count ending in the first half of a 16-tap
// step.
const Shape kShapes[] = {{147, 160, 135, 144}, {1, 2, 269, 272}, {147, 320, 269, 272}, {1, 2, 1, 16},
                         {3, 4, 16, 16},       {2, 3, 17, 32},   {5, 7, 33, 48},       {1, 3, 64, 64},
                         {7, 9, 47, 48},       {1, 2, 2, 16},    {1, 2, 32, 32},       {1, 2, 135, 144},
                         {3, 5, 24, 32}};

std::vector<int16_t> randomTaps16(std::mt19937& random, const Shape& shape) {
    // Taps whose magnitudes sum to at most 65535 per phase, as the converter builds them.
    std::vector<int16_t> taps(size_t(shape.L * shape.stride), 0);
    std::uniform_int_distribution<int> value(-32767, 32767);
    for (int64_t p = 0; p < shape.L; ++p) {
        int64_t budget = 65535;
        for (int64_t k = 0; k < shape.taps && budget > 0; ++k) {
            int v = std::clamp<int>(value(random) / std::max<int64_t>(1, shape.taps / 4), int(-budget),
                                    int(budget));
            taps[size_t(p * shape.stride + k)] = int16_t(v);
            budget -= std::abs(v);
        }
    }
    return taps;
}

std::vector<int16_t> randomLane16(std::mt19937& random, size_t size) {
    std::vector<int16_t> lane(size);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (int16_t& v : lane) v = int16_t(value(random));
    return lane;
}

template <class Lane, class Out, class Filter>
void expectSameOutputs(const Shape& shape, int shift, int64_t total, const std::vector<Lane>& phases,
                       const std::vector<Lane>& left, const std::vector<Lane>& right, Filter plain,
                       Filter vector, const std::string& what) {
    const int64_t room = total * shape.L / shape.M + 8;
    // From several phases, and from windows starting on odd frames (a block's first output need not sit
    // on the lane's first frame).
    for (int64_t start : {int64_t{0}, int64_t{1}, shape.L - 1})
        for (int64_t first : {int64_t{0}, int64_t{1}, int64_t{5}}) {
            NPCMFilterWalk plainWalk(start % shape.L, first, shape.L, shape.M, shape.taps, shape.stride,
                                     shift);
            NPCMFilterWalk vectorWalk = plainWalk;
            std::vector<Out> want(size_t(2 * room), 0x5A), got(size_t(2 * room), 0x5A);
            const int64_t wantCount =
                plain(plainWalk, phases.data(), left.data(), right.data(), total, want.data());
            const int64_t gotCount =
                vector(vectorWalk, phases.data(), left.data(), right.data(), total, got.data());
            ASSERT_EQ(gotCount, wantCount) << what;
            ASSERT_EQ(vectorWalk.phase, plainWalk.phase) << what;
            ASSERT_EQ(vectorWalk.next, plainWalk.next) << what;
            // Nothing written past the outputs either.
            ASSERT_EQ(got, want) << what << " from phase " << start << " at frame " << first;
        }
}

TEST(PCMKernels, TheSixteenBitFilterGivesThePlainValuesInEveryForm) {
    std::mt19937 random(67);
    for (const NPCMKernels& form : vectorForms()) {
        for (const Shape& shape : kShapes) {
            for (int shift : {1, 7, 15}) {
                std::vector<int16_t> phases = randomTaps16(random, shape);
                // Totals around one window, and several windows.
                for (int64_t total : {int64_t{0}, shape.taps - 1, shape.taps, shape.taps + 1,
                                      shape.taps + 2 * shape.M / shape.L + 5, 4 * shape.taps + 37}) {
                    if (total < 0) continue;
                    const size_t size = size_t(total + shape.stride);
                    std::vector<int16_t> left = randomLane16(random, size),
                                         right = randomLane16(random, size);
                    expectSameOutputs<int16_t, int16_t>(
                        shape, shift, total, phases, left, right, plainForm().filter16, form.filter16,
                        std::string(form.name) + " taps " + std::to_string(shape.taps) + " total " +
                            std::to_string(total));
                    // Full scale with each tap's sign (left) and against it (right): the sums at their
                    // furthest, rounded and saturated alike.
                    for (int64_t f = 0; f < total; ++f) {
                        const int16_t tap = phases[size_t(f % shape.stride)];
                        left[size_t(f)] = tap >= 0 ? 32767 : -32768;
                        right[size_t(f)] = tap >= 0 ? -32768 : 32767;
                    }
                    expectSameOutputs<int16_t, int16_t>(shape, shift, total, phases, left, right,
                                                        plainForm().filter16, form.filter16,
                                                        std::string(form.name) + " full scale");
                }
            }
        }
    }
}

// Every output count from none to a few vectors' worth, and the counts around one, two and three times
// L (where outputs of one phase come round again): the groups of several outputs a form computes at
// once, and the outputs left over after the last whole group, end where the plain form ends.
TEST(PCMKernels, TheSixteenBitFilterGivesThePlainValuesForEveryOutputCount) {
    std::mt19937 random(4067);
    for (const NPCMKernels& form : vectorForms()) {
        for (const Shape& shape : kShapes) {
            const std::vector<int16_t> phases = randomTaps16(random, shape);
            const int64_t few = shape.taps + 5 + 40 * shape.M / shape.L;
            std::vector<int64_t> totals;
            for (int64_t total = shape.taps - 1; total <= few; ++total) totals.push_back(total);
            for (int64_t round = 1; round <= 3; ++round)
                for (int64_t d = -3; d <= 3; ++d) totals.push_back(shape.taps + round * shape.M + d);
            const int64_t longest = *std::max_element(totals.begin(), totals.end());
            const std::vector<int16_t> left = randomLane16(random, size_t(longest + shape.stride)),
                                       right = randomLane16(random, size_t(longest + shape.stride));
            for (int64_t total : totals)
                expectSameOutputs<int16_t, int16_t>(
                    shape, 15, total, phases, left, right, plainForm().filter16, form.filter16,
                    std::string(form.name) + " taps " + std::to_string(shape.taps) + " total " +
                        std::to_string(total));
        }
    }
}

TEST(PCMKernels, TheFloatFilterGivesThePlainValuesInEveryForm) {
    std::mt19937 random(1067);
    std::uniform_real_distribution<float> tap(-0.2f, 0.6f);
    std::uniform_int_distribution<int32_t> sample(INT32_MIN, INT32_MAX);
    for (const NPCMKernels& form : vectorForms()) {
        for (const Shape& shape : kShapes) {
            std::vector<float> phases(size_t(shape.L * shape.stride), 0.0f);
            for (int64_t p = 0; p < shape.L; ++p)
                for (int64_t k = 0; k < shape.taps; ++k) phases[size_t(p * shape.stride + k)] = tap(random);
            for (int64_t total : {shape.taps, shape.taps + 3, 3 * shape.taps + 11}) {
                std::vector<float> left(size_t(total + shape.stride)), right(left.size());
                for (size_t i = 0; i < left.size(); ++i)
                    left[i] = float(sample(random)), right[i] = float(sample(random) / 1024);
                expectSameOutputs<float, int32_t>(shape, 0, total, phases, left, right,
                                                  plainForm().filterFloat, form.filterFloat,
                                                  std::string(form.name) + " float");
            }
        }
    }
}

TEST(PCMKernels, TheSplitsGiveThePlainLanesAtEveryLength) {
    std::mt19937 random(2067);
    std::uniform_int_distribution<int32_t> wide(INT32_MIN, INT32_MAX);
    std::vector<int64_t> counts;
    for (int64_t n = 0; n <= 40; ++n) counts.push_back(n);
    counts.push_back(960), counts.push_back(1921);
    for (const NPCMKernels& form : vectorForms()) {
        for (int64_t count : counts) {
            std::vector<int16_t> frames16 = randomLane16(random, size_t(2 * count));
            frames16.push_back(-32768), frames16.push_back(32767);  // beyond the frames: never read
            std::vector<int16_t> wantLeft(size_t(count) + 1, 7), wantRight(wantLeft), gotLeft(wantLeft),
                gotRight(wantLeft);
            plainForm().split16(frames16.data(), count, wantLeft.data(), wantRight.data());
            form.split16(frames16.data(), count, gotLeft.data(), gotRight.data());
            EXPECT_EQ(gotLeft, wantLeft) << form.name << " " << count;
            EXPECT_EQ(gotRight, wantRight) << form.name << " " << count;

            std::vector<int32_t> frames32(size_t(2 * count));
            for (int32_t& v : frames32) v = wide(random);
            if (count > 2) frames32[0] = INT32_MIN, frames32[1] = INT32_MAX, frames32[2] = 16777217;
            std::vector<float> wantL(size_t(count) + 1, 7.0f), wantR(wantL), gotL(wantL), gotR(wantL);
            plainForm().split32(frames32.data(), count, wantL.data(), wantR.data());
            form.split32(frames32.data(), count, gotL.data(), gotR.data());
            EXPECT_EQ(0, std::memcmp(gotL.data(), wantL.data(), wantL.size() * sizeof(float))) << form.name;
            EXPECT_EQ(0, std::memcmp(gotR.data(), wantR.data(), wantR.size() * sizeof(float))) << form.name;
        }
    }
}

// Through the converter, random sound in blocks of uneven sizes: each form gives the plain form's
// frames on every down-sampling step, at both depths.
TEST(PCMKernels, TheConverterGivesTheSameFramesWithEveryForm) {
    const int32_t steps[][2] = {{48000, 44100}, {96000, 48000}, {96000, 44100}};
    const int64_t sizes[] = {960, 1, 4410, 37, 1920, 441, 2, 0, 269};
    std::mt19937 random(3067);
    for (int32_t depth : {16, 32}) {
        for (const auto& step : steps) {
            NRef<NMediaType> in = NMediaType::pcmTypeWithChannels(2, step[0], depth);
            NRef<NMediaType> out = NMediaType::pcmTypeWithChannels(2, step[1], depth);
            std::vector<std::vector<uint8_t>> blocks;
            std::uniform_int_distribution<int> byte(0, 255);
            for (int64_t n : sizes) {
                std::vector<uint8_t> block(size_t(n) * 2 * size_t(depth / 8));
                for (uint8_t& b : block) b = uint8_t(byte(random));
                blocks.push_back(block);
            }
            auto convertAll = [&](const NPCMKernels& kernels) {
                NRef<NPCMConverter> made = nnew<NPCMConverter>();
                EXPECT_EQ(made->setSourceType(in.get()), NResultOK);
                EXPECT_EQ(made->setOutputType(out.get()), NResultOK);
                made->useKernels(kernels);
                std::vector<uint8_t> all;
                for (int round = 0; round < 3; ++round)
                    for (const std::vector<uint8_t>& block : blocks) {
                        NRef<NMediaSample> converted =
                            made->convert(NMediaSample::sampleWithBytes(in.get(), block.data(), block.size(),
                                                                        0, 0.0, nullptr)
                                              .get());
                        const uint8_t* bytes = converted->buffer()->bytes();
                        all.insert(all.end(), bytes, bytes + converted->buffer()->length());
                    }
                return all;
            };
            const std::vector<uint8_t> want = convertAll(plainForm());
            EXPECT_GT(want.size(), 10000u);
            for (const NPCMKernels& form : vectorForms())
                EXPECT_EQ(convertAll(form), want)
                    << form.name << " " << step[0] << " -> " << step[1] << " at " << depth << " bits";
        }
    }
}

}  // namespace
