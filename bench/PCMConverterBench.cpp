// The PCM converter per audio block (the sound channel's playback thread converts every decoded
// block): 20 ms of stereo sound through each rate change of the table, and through a depth change,
// side by side with libswresample (the resampler a player over ffmpeg would use, one context kept
// across blocks) converting the same blocks in the same formats. Each iteration times a batch of
// blocks through ours, then the same batch through the peer. Counters: ours_us and peer_us per block,
// the peer's own rate peer_blocks/s, ratio = peer's time / ours (above 1: ours is faster), and the
// peer's pace (BenchTiming.h): peer_alone_blocks/s, what it reached alone just before, peer_pace,
// peer_wait_ms and peer_starved, with a warning on standard error when it ran starved.
//
// sideBySide rows run the converter's own kernels (the widest form the processor runs); the kernel
// rows run the two down-sampling steps with each form of the filter this processor runs
// (NPCMKernels.h), so the figures of a processor without the widest form can be read here too. The
// sameFilter rows give the peer a filter like the converter's (as many taps, the same cut-off and
// Kaiser window), where the other rows keep its defaults (a filter about a quarter as long): the
// two sides then do the same arithmetic.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "foundation/NStartup.h"
#include "media/audio/AudioOutStartup.h"
#include "media/audio/NPCMConverter.h"
#include "media/audio/NPCMKernels.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

constexpr int kBatch = 16;  // blocks per timed batch

// 20 ms of a 1 kHz tone at the rate, stereo, 16 or 32 bits, as bytes.
std::vector<uint8_t> toneBlock(int32_t rate, int32_t depth) {
    const int frames = rate / 50;
    std::vector<uint8_t> bytes(size_t(frames) * 2 * size_t(depth / 8));
    for (int f = 0; f < frames; ++f) {
        double v = std::sin(2 * 3.14159265358979 * 1000.0 * f / rate);
        for (int c = 0; c < 2; ++c) {
            if (depth == 16) {
                int16_t s = static_cast<int16_t>(12000 * v);
                std::memcpy(&bytes[(size_t(f) * 2 + size_t(c)) * 2], &s, 2);
            } else {
                int32_t s = static_cast<int32_t>(12000 * 65536.0 * v);
                std::memcpy(&bytes[(size_t(f) * 2 + size_t(c)) * 4], &s, 4);
            }
        }
    }
    return bytes;
}

class Ours {
public:
    Ours(int32_t inRate, int32_t outRate, int32_t inDepth, int32_t outDepth, const NPCMKernels* kernels)
        : bytes_(toneBlock(inRate, inDepth)), converter_(nnew<NPCMConverter>()) {
        NRef<NMediaType> source = NMediaType::pcmTypeWithChannels(2, inRate, inDepth);
        (void)converter_->setSourceType(source.get());  // the rows use accepted types only
        (void)converter_->setOutputType(NMediaType::pcmTypeWithChannels(2, outRate, outDepth).get());
        if (kernels) converter_->useKernels(*kernels);
        block_ = NMediaSample::sampleWithBytes(source.get(), bytes_.data(), bytes_.size(), 0, 0.0, nullptr);
    }
    bool convert() {
        NRef<NMediaSample> out = converter_->convert(block_.get());
        benchmark::DoNotOptimize(out->buffer()->bytes());
        return out->buffer()->length() > 0;
    }

private:
    std::vector<uint8_t> bytes_;
    NRef<NPCMConverter> converter_;
    NRef<NMediaSample> block_;
};

// The converter's down-sampling filter as the peer's options: a Kaiser window of as many taps at the
// input rate, the same beta, and the same cut-off as a fraction of the lower rate's Nyquist frequency.
// The peer counts its length in output-rate taps.
struct FilterLike {
    double taps = 0;  // 0: the peer's defaults
    double cutoff = 0, beta = 0;
};

FilterLike converterFilter(int32_t inRate, int32_t outRate) {
    const NPCMConverter::KaiserDesign design = NPCMConverter::kaiserDesign(inRate, outRate);
    FilterLike filter;
    filter.taps = double(design.taps);
    filter.cutoff = design.cutoff * inRate / (std::min(inRate, outRate) / 2.0);
    filter.beta = design.beta;
    return filter;
}

class Peer {
public:
    Peer(int32_t inRate, int32_t outRate, int32_t inDepth, int32_t outDepth, FilterLike filter = {})
        : bytes_(toneBlock(inRate, inDepth)), frames_(inRate / 50) {
        const AVSampleFormat inFormat = inDepth == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
        const AVSampleFormat outFormat = outDepth == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        bool made = swr_alloc_set_opts2(&context_, &stereo, outFormat, outRate, &stereo, inFormat, inRate, 0,
                                        nullptr) >= 0;
        if (made && filter.taps > 0) {
            // The peer's filter is `filter_size` divided by out/in times the cut-off taps long.
            const double factor = std::min(1.0, double(outRate) * filter.cutoff / inRate);
            made = av_opt_set_int(context_, "filter_size", std::lround(filter.taps * factor), 0) >= 0 &&
                   av_opt_set_double(context_, "cutoff", filter.cutoff, 0) >= 0 &&
                   av_opt_set_int(context_, "filter_type", SWR_FILTER_TYPE_KAISER, 0) >= 0 &&
                   av_opt_set_double(context_, "kaiser_beta", filter.beta, 0) >= 0;
        }
        if (!made || swr_init(context_) < 0) {
            swr_free(&context_);
            return;
        }
        room_ = swr_get_out_samples(context_, frames_) + 64;
        output_.resize(size_t(room_) * 2 * 4);
    }
    ~Peer() { swr_free(&context_); }
    bool ready() const { return context_ != nullptr; }
    bool convert() {
        const uint8_t* in[] = {bytes_.data()};
        uint8_t* out[] = {output_.data()};
        int made = swr_convert(context_, out, room_, in, frames_);
        benchmark::DoNotOptimize(output_.data());
        return made >= 0;
    }

private:
    std::vector<uint8_t> bytes_;
    int frames_;
    SwrContext* context_ = nullptr;
    int room_ = 0;
    std::vector<uint8_t> output_;
};

void sideBySide(benchmark::State& state, const std::string& row, int32_t inRate, int32_t outRate,
                int32_t inDepth, int32_t outDepth, const NPCMKernels* kernels, FilterLike peerFilter = {}) {
    Ours ours(inRate, outRate, inDepth, outDepth, kernels);
    Peer peer(inRate, outRate, inDepth, outDepth, peerFilter);
    if (!peer.ready()) return state.SkipWithError("swr_init");
    double oursSeconds = 0, peerSeconds = 0;
    bool converted = true;
    auto peerBatch = [&] {
        for (int i = 0; i < kBatch; ++i) converted &= peer.convert();
    };
    BenchPeerPace pace;
    for (int i = 0; i < BenchPeerPace::kAloneRuns; ++i) (void)pace.alone(peerBatch);
    for (auto _ : state) {
        oursSeconds += benchSecondsOf([&] {
            for (int i = 0; i < kBatch; ++i) converted &= ours.convert();
        });
        peerSeconds += pace.time(peerBatch);
    }
    if (!converted) state.SkipWithError("a block did not convert");
    const double blocks = double(state.iterations()) * kBatch;
    state.counters["ours_us"] = oursSeconds / blocks * 1e6;
    state.counters["peer_us"] = peerSeconds / blocks * 1e6;
    state.counters["peer_blocks/s"] = peerSeconds > 0 ? blocks / peerSeconds : 0;
    state.counters["ratio"] = oursSeconds > 0 ? peerSeconds / oursSeconds : 0;
    pace.report(state, row, kBatch, "blocks/s");
    state.SetLabel(kernels ? kernels->name : npcmKernels().name);
}

struct Row {
    const char* name;
    int32_t inRate, outRate, inDepth, outDepth;
};
constexpr Row kRows[] = {
    {"up_44100_48000", 44100, 48000, 16, 16},         {"up_48000_96000", 48000, 96000, 16, 16},
    {"down_48000_44100", 48000, 44100, 16, 16},       {"down_96000_48000", 96000, 48000, 16, 16},
    {"down_96000_44100_32bit", 96000, 44100, 32, 32}, {"depth_16_32", 48000, 48000, 16, 32},
};

void registerRows() {
    for (const Row& row : kRows) {
        const std::string name = std::string("sideBySide/") + row.name;
        benchmark::RegisterBenchmark(name.c_str(), [row, name](benchmark::State& s) {
            sideBySide(s, name, row.inRate, row.outRate, row.inDepth, row.outDepth, nullptr);
        })->Unit(benchmark::kMicrosecond);
    }
    for (const Row& row : kRows) {
        if (row.outRate >= row.inRate || row.inDepth != 16) continue;
        const std::string name = std::string("sameFilter/") + row.name;
        benchmark::RegisterBenchmark(name.c_str(), [row, name](benchmark::State& s) {
            sideBySide(s, name, row.inRate, row.outRate, row.inDepth, row.outDepth, nullptr,
                       converterFilter(row.inRate, row.outRate));
        })->Unit(benchmark::kMicrosecond);
    }
    int count = 0;
    const NPCMKernels* forms = npcmKernelForms(&count);
    for (const Row& row : kRows) {
        if (row.outRate >= row.inRate) continue;
        for (int i = 0; i < count; ++i) {
            const NPCMKernels* kernels = &forms[i];
            const std::string name = std::string("kernels/") + row.name + "/" + kernels->name;
            benchmark::RegisterBenchmark(name.c_str(), [row, kernels, name](benchmark::State& s) {
                sideBySide(s, name, row.inRate, row.outRate, row.inDepth, row.outDepth, kernels);
            })->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferMediaAudio);
    registerRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
