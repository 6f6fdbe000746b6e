// The AAC decoder (over the media library stand-in) per frame, beside libavcodec called directly on
// the same frames: what the decoder's layers (samples, buffers, the transform) add to the decoding
// itself. The frames are ffmpeg's AAC-LC encoding of 10 s of 48000 Hz stereo
// (tests/media_mediafoundation/AACClips.h). Counters: frames_per_second of each row.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <string>

#include "foundation/NStartup.h"
#include "media/mediafoundation/MFStartup.h"
#include "media/mediafoundation/NMFAACDecoder.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "media_mediafoundation/AACClips.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kChannels = 2;

const aacclips::AACClip& clip() {
    static TempFolder folder("aac-bench");
    static aacclips::AACClip made = [] {
        std::string error;
        aacclips::AACClip result = aacclips::makeAACClip(folder, kRate, kChannels, 10.0, &error);
        return result;
    }();
    return made;
}

void BM_AACDecoder(benchmark::State& state) {
    if (!aacclips::haveFFmpeg() || clip().frames.empty())
        return state.SkipWithError("ffmpeg is not installed");
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatMP4A);
    type->setIntForKey(kNMediaTypeSampleRate, kRate);
    type->setIntForKey(kNMediaTypeChannels, kChannels);
    type->setIntForKey(kNMediaTypeDepthBits, 16);
    NRef<NMFAACDecoder> decoder = nadoptNew(new NMFAACDecoder());
    if (decoder->setSourceType(type.get()) != NResultOK) return state.SkipWithError("no AAC decoder");
    std::vector<NRef<NMediaSample>> frames;
    for (const aacclips::Bytes& bytes : clip().frames)
        frames.push_back(
            NMediaSample::sampleWithBytes(type.get(), bytes.data(), bytes.size(), 0, 0, nullptr));
    int64_t decoded = 0;
    for (auto _ : state) {
        for (const NRef<NMediaSample>& frame : frames) {
            if (decoder->writeSample(frame.get(), 0) != NResultOK)
                return state.SkipWithError("a frame failed");
            while (NRef<NMediaSample> pcm = decoder->readSample()) benchmark::DoNotOptimize(pcm.get());
        }
        decoded += int64_t(frames.size());
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}

void BM_AACLibavcodec(benchmark::State& state) {
    if (!aacclips::haveFFmpeg() || clip().frames.empty())
        return state.SkipWithError("ffmpeg is not installed");
    const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* codec = avcodec_alloc_context3(aac);
    // AAC-LC, 48000 Hz (index 3), two channels.
    const uint8_t config[2] = {0x11, 0x90};
    codec->extradata = static_cast<uint8_t*>(av_mallocz(sizeof config + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(codec->extradata, config, sizeof config);
    codec->extradata_size = sizeof config;
    if (avcodec_open2(codec, aac, nullptr) < 0) return state.SkipWithError("libavcodec refused the set-up");
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t decoded = 0;
    for (auto _ : state) {
        for (const aacclips::Bytes& bytes : clip().frames) {
            (void)av_new_packet(packet, int(bytes.size()));
            std::memcpy(packet->data, bytes.data(), bytes.size());
            (void)avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(codec, frame) == 0) av_frame_unref(frame);
        }
        decoded += int64_t(clip().frames.size());
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    state.counters["frames_per_second"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_AACDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AACLibavcodec)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferMediaFoundation);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
