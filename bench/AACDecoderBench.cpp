// The AAC decoder (over the media library stand-in) per frame, beside libavcodec called directly on
// the same frames: what the decoder's layers (samples, buffers, the transform) add to the decoding
// itself. The frames are ffmpeg's AAC-LC encoding of 10 s of 48000 Hz stereo
// (tests/media_mediafoundation/AACClips.h); both sides decode them in turn in every iteration.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "PeerAlone.h"
#include "foundation/NStartup.h"
#include "media/mediafoundation/MFStartup.h"
#include "media/mediafoundation/NMFAACDecoder.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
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

// The decoder over the stand-in: one raw frame in per sample, 16-bit interleaved PCM samples out.
class Ours {
public:
    bool open() {
        NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatMP4A);
        type->setIntForKey(kNMediaTypeSampleRate, kRate);
        type->setIntForKey(kNMediaTypeChannels, kChannels);
        type->setIntForKey(kNMediaTypeDepthBits, 16);
        decoder_ = nadoptNew(new NMFAACDecoder());
        if (decoder_->setSourceType(type.get()) != NResultOK) return false;
        for (const aacclips::Bytes& bytes : clip().frames)
            frames_.push_back(
                NMediaSample::sampleWithBytes(type.get(), bytes.data(), bytes.size(), 0, 0, nullptr));
        return true;
    }
    bool decodeClip() {
        for (const NRef<NMediaSample>& frame : frames_) {
            if (decoder_->writeSample(frame.get(), 0) != NResultOK) return false;
            while (NRef<NMediaSample> pcm = decoder_->readSample())
                benchmark::DoNotOptimize(pcm->buffer()->bytes());
        }
        return true;
    }

private:
    NRef<NMFAACDecoder> decoder_;
    std::vector<NRef<NMediaSample>> frames_;
};

// libavcodec called directly on the same frames: its own planar float frames, no conversion.
class Peer {
public:
    ~Peer() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
    }
    bool open() {
        const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
        codec_ = avcodec_alloc_context3(aac);
        // AAC-LC, 48000 Hz (index 3), two channels.
        const uint8_t config[2] = {0x11, 0x90};
        codec_->extradata = static_cast<uint8_t*>(av_mallocz(sizeof config + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(codec_->extradata, config, sizeof config);
        codec_->extradata_size = sizeof config;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        return avcodec_open2(codec_, aac, nullptr) >= 0;
    }
    bool decodeClip() {
        for (const aacclips::Bytes& bytes : clip().frames) {
            if (av_new_packet(packet_, int(bytes.size())) < 0) return false;
            std::memcpy(packet_->data, bytes.data(), bytes.size());
            if (avcodec_send_packet(codec_, packet_) < 0) return false;
            av_packet_unref(packet_);
            while (avcodec_receive_frame(codec_, frame_) == 0) {
                benchmark::DoNotOptimize(frame_->extended_data[0]);
                av_frame_unref(frame_);
            }
        }
        return true;
    }

private:
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

// Each iteration decodes the clip through ours, then through the peer. Counters: ours_ms and peer_ms
// per clip, ratio = peer's time / ours (above 1: ours is faster), ours_fps in frames per second; the
// peer's frames a second beside ours and alone first (bench/PeerAlone.h), and whether it ran starved.
void BM_AACSideBySide(benchmark::State& state) {
    if (!aacclips::haveFFmpeg() || clip().frames.empty())
        return state.SkipWithError("ffmpeg is not installed");
    Ours ours;
    Peer peer;
    if (!ours.open()) return state.SkipWithError("no AAC decoder");
    if (!peer.open()) return state.SkipWithError("libavcodec refused the set-up");
    double oursSeconds = 0, peerSeconds = 0;
    bool decoded = true;
    const double frames = double(clip().frames.size());
    const PeerAlone& alone =
        benchPeerAloneTimed("aac_decoder", 5, frames, [&] { decoded &= peer.decodeClip(); });
    for (auto _ : state) {
        oursSeconds += benchSecondsOf([&] { decoded &= ours.decodeClip(); });
        peerSeconds += benchSecondsOf([&] { decoded &= peer.decodeClip(); });
    }
    if (!decoded) state.SkipWithError("a frame failed");
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["peer_ms"] = peerSeconds / n * 1e3;
    state.counters["ours_fps"] = oursSeconds > 0 ? n * double(clip().frames.size()) / oursSeconds : 0;
    state.counters["ratio"] = oursSeconds > 0 ? peerSeconds / oursSeconds : 0;
    benchReportPeer(state, "aac_decoder", peerSeconds > 0 ? n * frames / peerSeconds : 0, alone, " frames/s");
}

BENCHMARK(BM_AACSideBySide)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    nstartup(&nstartupOfferMediaFoundation);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
