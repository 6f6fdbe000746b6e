// The conversion of the codec's planar float samples into interleaved 16-bit samples: every vector form
// gives the plain form's values at every channel count and short length, on random blocks and on the
// edge values (the clamps, ties, NaN and infinities), and the plain form gives the worked values. The
// stand-in's AAC transform handing a frame out in parts, into output buffers smaller than it, gives the
// samples and times of the whole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "AACClips.h"
#include "media/mediafoundation/NMFAACDecoder.h"
#include "platform/mediafoundation/NMediaFoundationSystem.h"
#include "platform/mediafoundation/NPCMSampleConversion.h"

namespace {

const NPCMConversionForm& form(int index) {
    int count = 0;
    return npcmConversionForms(&count)[index];
}

int formCount() {
    int count = 0;
    (void)npcmConversionForms(&count);
    return count;
}

std::vector<int16_t> convert(const NPCMConversionForm& with, const std::vector<std::vector<float>>& planes,
                             uint32_t frames) {
    std::vector<const float*> pointers;
    for (const std::vector<float>& plane : planes) pointers.push_back(plane.data());
    // One value past the end, which no form may write.
    std::vector<int16_t> out(size_t(frames) * planes.size() + 1, 0x5A5A);
    with.convert(pointers.data(), uint32_t(planes.size()), frames, out.data());
    return out;
}

TEST(PCMConversion, ThePlainFormGivesTheWorkedValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        int16_t out;
    } cases[] = {{0.0f, 0},
                 {0.5f, 16384},
                 {-1.0f, -32768},
                 {1.0f, 32767},
                 {2.5f, 32767},
                 {-7.0f, -32768},
                 {0.5f / 32768, 0},  // a tie goes to the even neighbour
                 {1.5f / 32768, 2},
                 {-2.5f / 32768, -2},
                 {32766.5f / 32768, 32766},  // just under the upper clamp, a tie to even
                 {32767.4f / 32768, 32767},
                 {-32767.6f / 32768, -32768},
                 {nan, -32768},
                 {inf, 32767},
                 {-inf, -32768}};
    for (const Case& c : cases) {
        std::vector<int16_t> out = convert(form(0), {{c.in}}, 1);
        EXPECT_EQ(out[0], c.out) << c.in;
    }
}

TEST(PCMConversion, EveryVectorFormGivesThePlainValues) {
    EXPECT_EQ(std::string(form(0).name), "plain");
#if defined(__x86_64__)
    EXPECT_GE(formCount(), 2) << "SSE2 is part of every x86-64 processor";
#endif
    std::mt19937 random(167);
    std::uniform_real_distribution<float> wide(-1.3f, 1.3f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f,
                           -0.0f,
                           1.0f,
                           -1.0f,
                           0.5f / 32768,
                           -0.5f / 32768,
                           32766.5f / 32768,
                           32767.0f / 32768,
                           32767.5f / 32768,
                           -32767.5f / 32768,
                           -32768.5f / 32768,
                           nan,
                           -nan,
                           inf,
                           -inf,
                           std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::denorm_min(),
                           70000.0f};
    for (uint32_t channels : {1u, 2u, 3u, 6u, 8u}) {
        for (uint32_t frames : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 1024u, 2048u}) {
            for (int block = 0; block < 3; ++block) {
                std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
                for (std::vector<float>& plane : planes)
                    for (size_t i = 0; i < plane.size(); ++i)
                        plane[i] = block == 0 ? edges[(i + plane.size()) % std::size(edges)] : wide(random);
                for (int f = 1; f < formCount(); ++f)
                    EXPECT_EQ(convert(form(f), planes, frames), convert(form(0), planes, frames))
                        << form(f).name << ", " << channels << " channels, " << frames << " frames, block "
                        << block;
            }
        }
    }
}

// The stand-in's transform with input and output types for raw AAC-LC frames at the rate and channels.
struct Transform {
    Transform(int32_t rate, int32_t channels) {
        EXPECT_EQ(nmediaFoundationCreateAACDecoder(MMFTransform::kIID, reinterpret_cast<void**>(&transform)),
                  kNComOK);
        MMFMediaType* input = nullptr;
        EXPECT_EQ(transform->getInputAvailableType(0, 0, &input), kNComOK);
        (void)input->setUINT32(kNMFAudioSamplesPerSecond, uint32_t(rate));
        (void)input->setUINT32(kNMFAudioNumChannels, uint32_t(channels));
        std::vector<uint8_t> blob = NMFAACDecoder::userData(rate, channels);
        (void)input->setBlob(kNMFUserData, blob.data(), uint32_t(blob.size()));
        EXPECT_EQ(transform->setInputType(0, input, 0), kNComOK);
        input->release();
        MMFMediaType* output = nullptr;
        EXPECT_EQ(transform->getOutputAvailableType(0, 0, &output), kNComOK);
        EXPECT_EQ(transform->setOutputType(0, output, 0), kNComOK);
        output->release();
    }
    ~Transform() { transform->release(); }
    NComResult input(const aacclips::Bytes& frame, int64_t time) {
        MMFSample* sample = nmediaFoundationNewSample();
        MMFMediaBuffer* buffer = nmediaFoundationNewBuffer(uint32_t(frame.size()), 0);
        uint8_t* bytes = nullptr;
        (void)buffer->lock(&bytes, nullptr, nullptr);
        std::copy(frame.begin(), frame.end(), bytes);
        (void)buffer->unlock();
        (void)buffer->setCurrentLength(uint32_t(frame.size()));
        (void)sample->addBuffer(buffer);
        (void)sample->setSampleTime(time);
        NComResult result = transform->processInput(0, sample, 0);
        buffer->release();
        sample->release();
        return result;
    }
    // Everything the transform has, through output buffers of `capacity` bytes: the samples, and the
    // time and length in values of each part.
    void output(uint32_t capacity, std::vector<int16_t>* pcm,
                std::vector<std::pair<int64_t, size_t>>* parts) {
        MMFSample* sample = nmediaFoundationNewSample();
        MMFMediaBuffer* buffer = nmediaFoundationNewBuffer(capacity, 16);
        (void)sample->addBuffer(buffer);
        for (;;) {
            NMFOutputDataBuffer data;
            data.sample = sample;
            uint32_t status = 0;
            NComResult result = transform->processOutput(0, 1, &data, &status);
            if (result == kNMFNeedMoreInput) break;
            ASSERT_EQ(result, kNComOK);
            uint8_t* bytes = nullptr;
            uint32_t length = 0;
            (void)buffer->lock(&bytes, nullptr, &length);
            const auto* values = reinterpret_cast<const int16_t*>(bytes);
            pcm->insert(pcm->end(), values, values + length / 2);
            (void)buffer->unlock();
            int64_t time = 0;
            (void)sample->getSampleTime(&time);
            parts->emplace_back(time, length / 2);
            if (!(data.status & kNMFOutputDataBufferIncomplete)) break;
        }
        buffer->release();
        sample->release();
    }
    MMFTransform* transform = nullptr;
};

TEST(AACTransform, AFrameHandedOutInPartsGivesTheSamplesAndTimesOfTheWhole) {
    if (!aacclips::haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/packages.txt)";
    for (int32_t channels : {1, 2}) {
        TempFolder folder("aac-parts");
        std::string error;
        aacclips::AACClip clip = aacclips::makeAACClip(folder, 48000, channels, 0.2, &error);
        ASSERT_TRUE(error.empty()) << error;
        Transform whole(48000, channels), parts(48000, channels);
        std::vector<int16_t> wholePCM, partsPCM;
        std::vector<std::pair<int64_t, size_t>> wholeParts, partParts;
        // 300 frames and one odd byte: several parts a frame, the last one short.
        const uint32_t small = uint32_t(300 * channels * 2 + 1);
        for (size_t i = 0; i < clip.frames.size(); ++i) {
            const int64_t time = 5000000 + int64_t(i) * 1024 * 10000000 / 48000;
            ASSERT_EQ(whole.input(clip.frames[i], time), kNComOK);
            ASSERT_EQ(parts.input(clip.frames[i], time), kNComOK);
            whole.output(2048 * 2 * uint32_t(channels), &wholePCM, &wholeParts);
            size_t before = partParts.size();
            parts.output(small, &partsPCM, &partParts);
            ASSERT_EQ(partParts.size() - before, 4u) << "1024 frames in parts of 300";
            EXPECT_EQ(partParts[before].first, time);
            for (size_t p = before + 1; p < partParts.size(); ++p)
                EXPECT_EQ(partParts[p].first, time + int64_t(300 * (p - before)) * 10000000 / 48000);
        }
        EXPECT_EQ(partsPCM, wholePCM) << channels;
        ASSERT_EQ(wholePCM.size(), clip.reference.size());
        for (size_t i = 0; i < wholePCM.size(); ++i)
            ASSERT_LE(std::abs(wholePCM[i] - clip.reference[i]), 1) << i;
    }
}

TEST(AACTransform, AnOutputBufferTooSmallForOneFrameIsRefusedAndTheSoundStays) {
    if (!aacclips::haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/packages.txt)";
    TempFolder folder("aac-small");
    std::string error;
    aacclips::AACClip clip = aacclips::makeAACClip(folder, 44100, 2, 0.1, &error);
    ASSERT_TRUE(error.empty()) << error;
    Transform transform(44100, 2);
    ASSERT_EQ(transform.input(clip.frames[0], 0), kNComOK);
    MMFSample* sample = nmediaFoundationNewSample();
    MMFMediaBuffer* buffer = nmediaFoundationNewBuffer(3, 0);  // less than one stereo frame
    (void)sample->addBuffer(buffer);
    NMFOutputDataBuffer data;
    data.sample = sample;
    uint32_t status = 0;
    EXPECT_EQ(transform.transform->processOutput(0, 1, &data, &status), kNMFBufferTooSmall);
    EXPECT_EQ(transform.input(clip.frames[1], 0), kNMFNotAccepting) << "the first frame still waits";
    std::vector<int16_t> pcm;
    std::vector<std::pair<int64_t, size_t>> parts;
    transform.output(8192, &pcm, &parts);
    EXPECT_EQ(pcm.size(), 2048u);
    buffer->release();
    sample->release();
}

}  // namespace
