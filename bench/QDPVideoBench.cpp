// The VIDEO channel from packet to frame buffer at 1080p: a video client fed the channel's bytes (a
// MediaType, then FrameData messages) decodes every frame through its pipeline thread into the
// display's frame buffer, beside the peer a user would pick for the same pictures:
// - H.264 (OpenH264's encoder, a moving picture): ours is the channel, OpenH264 and the conversion
//   into 32-bit pixels; the peer is libavcodec decoding the same access units (one thread) and
//   libswscale converting each picture into a BGRA buffer.
// - NVS (a desktop picture, flat blocks as fills, the rest coefficient blocks): ours is the channel
//   and the NVS decoder; the peer is libjpeg-turbo decoding a JPEG of the same picture into RGBA rows.
// Counters: ours_fps, peer_fps and ratio = ours_fps / peer_fps (above 1: ours is faster), and the
// peer's pace (BenchTiming.h): peer_alone_fps, what it reached alone just before, peer_pace,
// peer_wait_ms and peer_starved, with a warning on standard error when it ran starved. Built by CI,
// run by hand (the RelWithDebInfo build of scripts/run.sh, pinned cores).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "JPEGPeer.h"
#include "QDPTestVideoFrames.h"
#include "QDPTestVideoRig.h"
#include "ScreenCodecStreams.h"
#include "foundation/NClassFactory.h"
#include "foundation/NStartup.h"
#include "foundation/io/NBinaryEncoder.h"
#include "media/codecs/CodecsStartup.h"
#include "media/codecs/NOpenH264Decoder.h"
#include "media/imaging/NPixelFormat.h"
#include "media/samples/NMediaSample.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/screencodecs/ScreenCodecsStartup.h"
#include "media/types/NMediaType.h"
#include "qdp/QDPStartup.h"
#include "qdp/QDPWire.h"
#include "qdp/channels/QDPVideoClient.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080, kFrames = 30;

void report(benchmark::State& state, const char* row, double ours, double peer, int64_t frames,
            const BenchPeerPace& pace) {
    state.counters["ours_fps"] = ours > 0 ? double(frames) / ours : 0;
    state.counters["peer_fps"] = peer > 0 ? double(frames) / peer : 0;
    state.counters["ratio"] = ours > 0 ? peer / ours : 0;
    pace.report(state, row, kFrames, "fps");
}

NRef<NClassFactory> decoders() {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(NOpenH264Decoder::kClass, NVideoDecoder::kClass,
                                    &nclassFactoryCreate<NOpenH264Decoder>, 1);
    factory->registerImplementation(QDPNVSDecoder::kClass, kQDPDecoderInterface,
                                    &nclassFactoryCreate<QDPNVSDecoder>, 1);
    return factory;
}

// ---- H.264 ----

struct H264Stream {
    H264Stream() : encoder(kWidth, kHeight) {
        for (int32_t i = 0; i < kFrames; ++i)
            units.push_back(encoder.encode(qdptest::videoPicture(kWidth, kHeight, i), i == 0));
        type = encoder.mediaType();
    }
    qdptest::H264Encoder encoder;
    std::vector<std::vector<uint8_t>> units;
    NRef<NMediaType> type;
};

// libavcodec and libswscale over the stream, timed by `time` (the decoder's opening is not counted).
template <class Time>
double libavcodecSeconds(const H264Stream& stream, std::vector<uint8_t>& bgra, Time time) {
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(h264);
    const std::vector<uint8_t>& record = stream.encoder.configuration();
    context->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(context->extradata, record.data(), record.size());
    context->extradata_size = int(record.size());
    context->thread_count = 1;
    avcodec_open2(context, h264, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    SwsContext* scale = nullptr;
    double seconds = time([&] {
        for (const std::vector<uint8_t>& unit : stream.units) {
            av_new_packet(packet, int(unit.size()));
            memcpy(packet->data, unit.data(), unit.size());
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(context, picture) == 0) {
                scale = sws_getCachedContext(scale, picture->width, picture->height,
                                             AVPixelFormat(picture->format), kWidth, kHeight, AV_PIX_FMT_BGRA,
                                             SWS_POINT, nullptr, nullptr, nullptr);
                uint8_t* planes[1] = {bgra.data()};
                int pitches[1] = {kWidth * 4};
                sws_scale(scale, picture->data, picture->linesize, 0, picture->height, planes, pitches);
            }
        }
    });
    sws_freeContext(scale);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return seconds;
}

void BM_H264PacketToFrameBuffer(benchmark::State& state) {
    H264Stream stream;
    std::vector<std::vector<uint8_t>> messages;
    for (int32_t i = 0; i < kFrames; ++i)
        messages.push_back(QDPTestVideoRig::frame(stream.type.get(), stream.units[size_t(i)], i));
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    QDPTestVideoRig rig(decoders().get(), NIntSize{kWidth, kHeight});
    (void)rig.deliver(QDPTestVideoRig::displayInfo(NIntSize{kWidth, kHeight}));  // checked by the counts
    (void)rig.deliver(QDPTestVideoRig::mediaType(stream.type.get()));
    BenchPeerPace pace;
    for (int i = 0; i < BenchPeerPace::kAloneRuns; ++i)
        (void)libavcodecSeconds(stream, bgra, [&](auto work) { return pace.alone(work); });
    double ours = 0, peer = 0;
    uint64_t handled = 0;
    for (auto _ : state) {
        ours += benchSecondsOf([&] {
            for (const std::vector<uint8_t>& message : messages) (void)rig.deliver(message);  // counted
            if (!rig.waitForFrames(handled += kFrames)) state.SkipWithError("the pipeline stopped");
        });
        peer += libavcodecSeconds(stream, bgra, [&](auto work) { return pace.time(work); });
    }
    report(state, "H.264", ours, peer, int64_t(state.iterations()) * kFrames, pace);
}
BENCHMARK(BM_H264PacketToFrameBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- NVS ----

void BM_NVSPacketToFrameBuffer(benchmark::State& state) {
    std::vector<uint8_t> picture = screenbench::desktopPicture();
    std::vector<uint8_t> frame = screenbench::nvsFrame(picture, true);
    std::vector<uint8_t> jpeg = screenbench::jpegOf(picture);
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatNVS);
    type->setIntegerForKey(kNMediaTypeWidth, kWidth);
    type->setIntegerForKey(kNMediaTypeHeight, kHeight);
    std::vector<uint8_t> message = QDPTestVideoRig::frame(type.get(), frame, 0);
    QDPTestVideoRig rig(decoders().get(), NIntSize{kWidth, kHeight});
    (void)rig.deliver(QDPTestVideoRig::displayInfo(NIntSize{kWidth, kHeight}));  // checked by the counts
    (void)rig.deliver(QDPTestVideoRig::mediaType(type.get()));
    auto jpegFrames = [&] {
        for (int32_t i = 0; i < kFrames; ++i) screenbench::jpegDecode(jpeg, rgba);
    };
    BenchPeerPace pace;
    for (int i = 0; i < BenchPeerPace::kAloneRuns; ++i) (void)pace.alone(jpegFrames);
    double ours = 0, peer = 0;
    uint64_t handled = 0;
    for (auto _ : state) {
        ours += benchSecondsOf([&] {
            for (int32_t i = 0; i < kFrames; ++i) (void)rig.deliver(message);  // counted
            if (!rig.waitForFrames(handled += kFrames)) state.SkipWithError("the pipeline stopped");
        });
        peer += pace.time(jpegFrames);
    }
    report(state, "NVS", ours, peer, int64_t(state.iterations()) * kFrames, pace);
}
BENCHMARK(BM_NVSPacketToFrameBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferMediaCodecs);
    catalog.include(nstartupOfferScreenCodecs);
}

}  // namespace

int main(int argc, char** argv) {
    nstartup(&offer);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
