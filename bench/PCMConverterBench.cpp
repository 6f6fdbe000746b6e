// The PCM converter per audio block (the sound channel's playback thread converts every decoded
// block): 20 ms of stereo sound through each rate change of the table, and through a depth change.
// Playback needs far less than real time; the rows tell how far below it a block stays. Beside each
// row, libswresample (the resampler a player over ffmpeg would use) converts the same blocks in the same
// formats; compare items per second.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <vector>

#include "foundation/NStartup.h"
#include "media/audio/AudioOutStartup.h"
#include "media/audio/NPCMConverter.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

void convertBlocks(benchmark::State& state, int32_t inRate, int32_t outRate, int32_t inDepth,
                   int32_t outDepth) {
    NRef<NMediaType> source = NMediaType::pcmTypeWithChannels(2, inRate, inDepth);
    NRef<NPCMConverter> converter = nnew<NPCMConverter>();
    (void)converter->setSourceType(source.get());  // the rows use accepted types only
    (void)converter->setOutputType(NMediaType::pcmTypeWithChannels(2, outRate, outDepth).get());
    const int frames = inRate / 50;
    std::vector<int16_t> tone16;
    std::vector<int32_t> tone32;
    for (int f = 0; f < frames; ++f) {
        double v = std::sin(2 * 3.14159265358979 * 1000.0 * f / inRate);
        tone16.insert(tone16.end(), 2, static_cast<int16_t>(12000 * v));
        tone32.insert(tone32.end(), 2, static_cast<int32_t>(12000 * 65536.0 * v));
    }
    const void* bytes = inDepth == 16 ? static_cast<const void*>(tone16.data()) : tone32.data();
    uint64_t length = static_cast<uint64_t>(frames) * 2 * (inDepth / 8);
    NRef<NMediaSample> block = NMediaSample::sampleWithBytes(source.get(), bytes, length, 0, 0.0, nullptr);
    for (auto _ : state) {
        NRef<NMediaSample> out = converter->convert(block.get());
        benchmark::DoNotOptimize(out->buffer()->bytes());
    }
    state.SetItemsProcessed(state.iterations() * frames);  // input frames
}

// The same blocks through libswresample: one context kept across blocks, as a player keeps it.
void swresampleBlocks(benchmark::State& state, int32_t inRate, int32_t outRate, int32_t inDepth,
                      int32_t outDepth) {
    const AVSampleFormat inFormat = inDepth == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    const AVSampleFormat outFormat = outDepth == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* context = nullptr;
    if (swr_alloc_set_opts2(&context, &stereo, outFormat, outRate, &stereo, inFormat, inRate, 0, nullptr) <
            0 ||
        swr_init(context) < 0) {
        state.SkipWithError("swr_init");
        swr_free(&context);
        return;
    }
    const int frames = inRate / 50;
    std::vector<int32_t> tone(static_cast<size_t>(frames) * 2);  // room for either depth
    for (int f = 0; f < frames; ++f) {
        double v = std::sin(2 * 3.14159265358979 * 1000.0 * f / inRate);
        if (inDepth == 16) {
            reinterpret_cast<int16_t*>(tone.data())[2 * f] = static_cast<int16_t>(12000 * v);
            reinterpret_cast<int16_t*>(tone.data())[2 * f + 1] = static_cast<int16_t>(12000 * v);
        } else {
            tone[2 * f] = tone[2 * f + 1] = static_cast<int32_t>(12000 * 65536.0 * v);
        }
    }
    const int room = swr_get_out_samples(context, frames) + 64;
    std::vector<int32_t> output(static_cast<size_t>(room) * 2);
    for (auto _ : state) {
        const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(tone.data())};
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(output.data())};
        benchmark::DoNotOptimize(swr_convert(context, out, room, in, frames));
    }
    state.SetItemsProcessed(state.iterations() * frames);  // input frames
    swr_free(&context);
}

}  // namespace

BENCHMARK_CAPTURE(swresampleBlocks, up_44100_48000, 44100, 48000, 16, 16);
BENCHMARK_CAPTURE(swresampleBlocks, up_48000_96000, 48000, 96000, 16, 16);
BENCHMARK_CAPTURE(swresampleBlocks, down_48000_44100, 48000, 44100, 16, 16);
BENCHMARK_CAPTURE(swresampleBlocks, down_96000_48000, 96000, 48000, 16, 16);
BENCHMARK_CAPTURE(swresampleBlocks, down_96000_44100_32bit, 96000, 44100, 32, 32);
BENCHMARK_CAPTURE(swresampleBlocks, depth_16_32, 48000, 48000, 16, 32);
BENCHMARK_CAPTURE(convertBlocks, up_44100_48000, 44100, 48000, 16, 16);
BENCHMARK_CAPTURE(convertBlocks, up_48000_96000, 48000, 96000, 16, 16);
BENCHMARK_CAPTURE(convertBlocks, down_48000_44100, 48000, 44100, 16, 16);
BENCHMARK_CAPTURE(convertBlocks, down_96000_48000, 96000, 48000, 16, 16);
BENCHMARK_CAPTURE(convertBlocks, down_96000_44100_32bit, 96000, 44100, 32, 32);
BENCHMARK_CAPTURE(convertBlocks, depth_16_32, 48000, 48000, 16, 32);

int main(int argc, char** argv) {
    nstartup(&nstartupOfferMediaAudio);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
