// The software decoders beside ffmpeg's single-threaded decoding of the same clip, the peer a user
// would pick instead: a 1080p H.264 clip (libx264, baseline, ffmpeg's moving test picture) decoded by
// NOpenH264Decoder into each output layout, and ten seconds of 48 kHz stereo Opus (libopus) decoded by
// NOpusDecoder. ffmpeg runs as `ffmpeg -threads 1 -i clip -f null -` (the Opus clip with the libopus
// decoder); its start-up is taken out by also timing a run over the clip's first frame (first packet)
// and counting only the difference. Counters: ours_fps, ffmpeg_fps (frames or packets per second)
// and ratio = ours_fps / ffmpeg_fps; the H.264 rows also give library_fps, OpenH264 alone over the same
// access units (no copies, no packing), so the wrapper's own share shows. Built by CI, run by hand (Release
// build, ffmpeg installed).
#include <benchmark/benchmark.h>
#include <wels/codec_api.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "PeerAlone.h"
#include "foundation/NStartup.h"
#include "media/codecs/CodecsStartup.h"
#include "media/codecs/NOpenH264Decoder.h"
#include "media/codecs/NOpusCodecs.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "media_codecs/CodecClips.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kFrames = 120;
constexpr double kSoundSeconds = 10;

// The seconds ffmpeg spends decoding `input` beyond a run over `firstOnly` (its start-up).
double ffmpegSeconds(const std::vector<std::string>& decoderOptions, const std::string& input,
                     const std::string& firstOnly) {
    auto run = [&](const std::string& file) {
        std::vector<std::string> arguments = {"ffmpeg",   "-nostdin", "-hide_banner", "-loglevel", "error",
                                              "-threads", "1"};
        arguments.insert(arguments.end(), decoderOptions.begin(), decoderOptions.end());
        arguments.insert(arguments.end(), {"-i", file, "-f", "null", "-"});
        return benchSecondsOf([&] { (void)runTool(arguments); });
    };
    return run(input) - run(firstOnly);
}

struct Clips {
    TempFolder folder{"bench-codecs"};
    codecclips::H264Clip video;
    std::string videoFile, videoFirstFrame;
    std::vector<codecclips::Bytes> packets;
    std::string soundFile, soundFirstPacket;
    std::string error;

    Clips() {
        video = codecclips::makeH264Clip(folder, kWidth, kHeight, kFrames, "baseline", &error);
        if (!error.empty()) return;
        videoFile = folder.file("clip-1920x1080baseline.h264");
        videoFirstFrame = folder.file("first.h264");
        (void)runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", videoFile, "-frames:v", "1",
                       "-c", "copy", videoFirstFrame});
        packets = codecclips::makeOpusPackets(folder, 48000, 2, 440, kSoundSeconds, &error);
        soundFile = folder.file("sound-48000-2.opus");
        soundFirstPacket = folder.file("first.opus");
        (void)runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", soundFile, "-t", "0.02", "-c",
                       "copy", soundFirstPacket});
    }
};

Clips& clips() {
    static Clips made;
    return made;
}

// ffmpeg alone over the same input, three runs, before a row (bench/PeerAlone.h): frames or packets
// a second, counted as in the row (the first one is its start-up).
const PeerAlone& ffmpegAlone(const std::string& key, double units,
                             const std::vector<std::string>& decoderOptions, const std::string& input,
                             const std::string& firstOnly) {
    return benchPeerAlone(key, 3, [&] {
        double seconds = ffmpegSeconds(decoderOptions, input, firstOnly);
        return seconds > 0 ? (units - 1) / seconds : 0;
    });
}

// Ours and ffmpeg's rates, the ratio, and ffmpeg's rate beside ours against `alone`.
void reportRates(benchmark::State& state, const std::string& key, const PeerAlone& alone, double units,
                 double oursSeconds, double peerSeconds) {
    double n = double(state.iterations());
    double oursRate = oursSeconds > 0 ? units * n / oursSeconds : 0;
    double peerRate = peerSeconds > 0 ? (units - 1) * n / peerSeconds : 0;
    state.counters["ours_fps"] = oursRate;
    state.counters["ffmpeg_fps"] = peerRate;
    state.counters["ratio"] = peerRate > 0 ? oursRate / peerRate : 0;
    benchReportPeer(state, key, peerRate, alone, " frames/s");
}

// OpenH264 alone over the access units: decoded pictures left where the library put them.
double librarySeconds(const std::vector<codecclips::Bytes>& units) {
    ISVCDecoder* decoder = nullptr;
    if (WelsCreateDecoder(&decoder) != 0 || !decoder) return 0;
    SDecodingParam params{};
    params.uiTargetDqLayer = 255;
    params.eEcActiveIdc = ERROR_CON_FRAME_COPY;
    params.sVideoProperty.size = sizeof(params.sVideoProperty);
    params.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_SVC;
    double seconds = 0;
    if (decoder->Initialize(&params) == 0) {
        seconds = benchSecondsOf([&] {
            for (const codecclips::Bytes& unit : units) {
                unsigned char* planes[3] = {};
                SBufferInfo info{};
                (void)decoder->DecodeFrameNoDelay(unit.data(), int(unit.size()), planes, &info);
                benchmark::DoNotOptimize(planes[0]);
            }
        });
        decoder->Uninitialize();
    }
    WelsDestroyDecoder(decoder);
    return seconds;
}

void BM_H264Decode1080p(benchmark::State& state) {
    Clips& c = clips();
    if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
    int32_t layout = int32_t(state.range(0));
    std::vector<NRef<NMediaSample>> units;
    for (const codecclips::Bytes& unit : c.video.accessUnits)
        units.push_back(NMediaSample::sampleWithBytes(nullptr, unit.data(), unit.size(), 0, -1, nullptr));
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    type->setIntForKey(kNMediaTypeWidth, kWidth);
    type->setIntForKey(kNMediaTypeHeight, kHeight);
    double ours = 0, peer = 0, library = 0;
    const PeerAlone& alone =
        ffmpegAlone("h264_ffmpeg", double(units.size()), {}, c.videoFile, c.videoFirstFrame);
    for (auto _ : state) {
        library += librarySeconds(c.video.accessUnits);
        NRef<NOpenH264Decoder> decoder = nnew<NOpenH264Decoder>();
        (void)decoder->setOutputType(NMediaType::videoTypeWithFormat(layout).get());
        if (decoder->setSourceType(type.get()) != NResultOK) return state.SkipWithError("set-up failed");
        int64_t pictures = 0;
        ours += benchSecondsOf([&] {
            for (const NRef<NMediaSample>& unit : units) {
                (void)decoder->writeSample(unit.get(), 0);
                pictures += decoder->readSample() ? 1 : 0;
            }
        });
        if (pictures != int64_t(units.size())) return state.SkipWithError("pictures missing");
        peer += ffmpegSeconds({}, c.videoFile, c.videoFirstFrame);
    }
    reportRates(state, "h264_ffmpeg", alone, double(units.size()), ours, peer);
    state.counters["library_fps"] = library > 0 ? double(units.size() * state.iterations()) / library : 0;
}

void BM_OpusDecode48kStereo(benchmark::State& state) {
    Clips& c = clips();
    if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
    std::vector<NRef<NMediaSample>> packets;
    for (const codecclips::Bytes& packet : c.packets)
        packets.push_back(
            NMediaSample::sampleWithBytes(nullptr, packet.data(), packet.size(), 0, -1, nullptr));
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatOpus);
    type->setIntForKey(kNMediaTypeSampleRate, 48000);
    type->setIntForKey(kNMediaTypeChannels, 2);
    double ours = 0, peer = 0;
    const PeerAlone& alone = ffmpegAlone("opus_ffmpeg", double(packets.size()), {"-c:a", "libopus"},
                                         c.soundFile, c.soundFirstPacket);
    for (auto _ : state) {
        NRef<NOpusDecoder> decoder = nnew<NOpusDecoder>();
        if (decoder->setSourceType(type.get()) != NResultOK) return state.SkipWithError("set-up failed");
        ours += benchSecondsOf([&] {
            for (const NRef<NMediaSample>& packet : packets) {
                (void)decoder->writeSample(packet.get(), 0);
                benchmark::DoNotOptimize(decoder->readSample());
            }
        });
        peer += ffmpegSeconds({"-c:a", "libopus"}, c.soundFile, c.soundFirstPacket);
    }
    reportRates(state, "opus_ffmpeg", alone, double(packets.size()), ours, peer);
}

}  // namespace

BENCHMARK(BM_H264Decode1080p)
    ->Arg(kNMediaFormatYV12)
    ->Arg(kNMediaFormat2VUY)
    ->Arg(kNMediaFormatNV12)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusDecode48kStereo)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    nstartup(&nstartupOfferMediaCodecs);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
