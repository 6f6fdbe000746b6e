// The VIDEO channel from packet to frame buffer at 1080p: a video client fed the channel's bytes (a
// MediaType, then FrameData messages) decodes every frame through its pipeline thread into the
// display's frame buffer, beside the peer a user would pick for the same pictures:
// - H.264 (OpenH264's encoder, a moving picture): ours is the channel, OpenH264 and the conversion
//   into 32-bit pixels; the peer is libavcodec decoding the same access units (one thread) and
//   libswscale converting each picture into a BGRA buffer.
// - NVS (a desktop picture, flat blocks as fills, the rest coefficient blocks): ours is the channel
//   and the NVS decoder; the peer is libjpeg-turbo decoding a JPEG of the same picture into RGBA rows.
// Counters: ours_fps, peer_fps and ratio = ours_fps / peer_fps (above 1: ours is faster). Built by CI,
// run by hand (Release build).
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

#include "JPEGPeer.h"
#include "QDPTestVideoFrames.h"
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
#include "rfb/RFBFrameBufferLayer.h"
#include "rfb/RFBFramebuffer.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080, kFrames = 30;

template <class Work>
double secondsOf(Work work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<uint8_t> framed(QDPVideoMessage* message) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    (void)message->encode(encoder.get());  // the bench's own messages encode
    std::vector<uint8_t> out;
    qdpAppendVarint(out, int64_t(encoder->length()));
    out.insert(out.end(), encoder->bytes(), encoder->bytes() + encoder->length());
    return out;
}

class ChannelRig;

// The listener the client calls (a foundation object, as every listener's target is).
class RigListener : public NObject {
    N_OBJECT(RigListener)
public:
    explicit RigListener(ChannelRig* owner) : rig(owner) {}
    ChannelRig* rig;
};

// A video client as the session drives it: the answers to its pipeline come from a thread of the
// rig's own, as the session's thread gives them.
class ChannelRig {
public:
    ChannelRig()
        : listener(nnew<RigListener>(this)), client(nnew<QDPVideoClient>(true, false, false, nullptr)) {
        NRef<NClassFactory> factory = NClassFactory::create();
        factory->registerImplementation(NOpenH264Decoder::kClass, NVideoDecoder::kClass,
                                        &nclassFactoryCreate<NOpenH264Decoder>, 1);
        factory->registerImplementation(QDPNVSDecoder::kClass, kQDPDecoderInterface,
                                        &nclassFactoryCreate<QDPNVSDecoder>, 1);
        client->setDecoderFactory(factory.get());
        client->displayInfoCallbacks.addFunction(listener.get(), &ChannelRig::onDisplayInfo);
        client->mediaTypeCallbacks.addFunction(listener.get(), &ChannelRig::onAsk);
        client->newStreamCallbacks.addFunction(listener.get(), &ChannelRig::onNewStream);
        frameBuffer->setInternalFormat(NBitmapFormatBGRA32);
        answerer = std::thread([this] { answer(); });
        QDPVideoMessageDisplayInfo info;
        info.displayId = 1;
        info.physicalRect = info.logicalRect = NIntRect{{0, 0}, {kWidth, kHeight}};
        deliver(framed(&info));
    }
    ~ChannelRig() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            done = true;
        }
        changed.notify_all();
        answerer.join();
        client->stop();
    }
    void deliver(const std::vector<uint8_t>& bytes) {
        (void)client->didReceiveChannelData(client->channelId(), bytes.data(),
                                            bytes.size());  // checked by counts
    }
    // False when the pipeline stopped short of the count (a decoder failed).
    bool waitForFrames(uint64_t count) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (client->framesHandled() < count) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }

    NRef<RigListener> listener;
    NRef<QDPVideoClient> client;
    NRef<RFBFramebuffer> frameBuffer = nnew<RFBFramebuffer>();
    NRef<RFBFrameBufferHolder> renderer = nnew<RFBFrameBufferHolder>();

private:
    enum Ask { kNone, kStartVideo, kResume };
    static void onDisplayInfo(RigListener* self, QDPVideoClient*, uint32_t, NIntRect, NIntRect, NRef<NArray>,
                              bool) {
        self->rig->ask(kStartVideo);
    }
    static void onAsk(RigListener* self, QDPVideoClient*, NRef<NMediaType>) { self->rig->ask(kResume); }
    static void onNewStream(RigListener* self, QDPVideoClient*) { self->rig->ask(kResume); }
    void ask(Ask what) {
        std::lock_guard<std::mutex> guard(mutex);
        pending = what;
        changed.notify_all();
    }
    void answer() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return done || pending != kNone; });
            if (done) return;
            Ask what = pending;
            pending = kNone;
            lock.unlock();
            if (what == kStartVideo)
                (void)client->sendStartVideo(frameBuffer.get(), 1, 0, NIntRect{{0, 0}, {kWidth, kHeight}},
                                             NIntSize{kWidth, kHeight}, 1, renderer.get());  // always 0
            else
                client->resume();
            lock.lock();
        }
    }

    std::thread answerer;
    std::mutex mutex;
    std::condition_variable changed;
    Ask pending = kNone;
    bool done = false;
};

std::vector<uint8_t> mediaTypeMessage(NMediaType* type) {
    QDPVideoMessageMediaType change;
    change.mediaType = NRef<NMediaType>(type);
    return framed(&change);
}

std::vector<uint8_t> frameMessage(NMediaType* type, const std::vector<uint8_t>& bytes, int32_t index) {
    QDPVideoMessageFrameData frame;
    frame.frameParameter = 1;
    frame.sample = NMediaSample::sampleWithBytes(type, bytes.data(), bytes.size(), kNMediaSampleHasTime,
                                                 index / 30.0, nullptr);
    return framed(&frame);
}

void report(benchmark::State& state, double ours, double peer, int64_t frames) {
    state.counters["ours_fps"] = ours > 0 ? double(frames) / ours : 0;
    state.counters["peer_fps"] = peer > 0 ? double(frames) / peer : 0;
    state.counters["ratio"] = ours > 0 ? peer / ours : 0;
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

double libavcodecSeconds(const H264Stream& stream, std::vector<uint8_t>& bgra) {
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
    double seconds = secondsOf([&] {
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
        messages.push_back(frameMessage(stream.type.get(), stream.units[size_t(i)], i));
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    ChannelRig rig;
    rig.deliver(mediaTypeMessage(stream.type.get()));
    double ours = 0, peer = 0;
    uint64_t handled = 0;
    for (auto _ : state) {
        ours += secondsOf([&] {
            for (const std::vector<uint8_t>& message : messages) rig.deliver(message);
            if (!rig.waitForFrames(handled += kFrames)) state.SkipWithError("the pipeline stopped");
        });
        peer += libavcodecSeconds(stream, bgra);
    }
    report(state, ours, peer, int64_t(state.iterations()) * kFrames);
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
    std::vector<uint8_t> message = frameMessage(type.get(), frame, 0);
    ChannelRig rig;
    rig.deliver(mediaTypeMessage(type.get()));
    double ours = 0, peer = 0;
    uint64_t handled = 0;
    for (auto _ : state) {
        ours += secondsOf([&] {
            for (int32_t i = 0; i < kFrames; ++i) rig.deliver(message);
            if (!rig.waitForFrames(handled += kFrames)) state.SkipWithError("the pipeline stopped");
        });
        peer += secondsOf([&] {
            for (int32_t i = 0; i < kFrames; ++i) screenbench::jpegDecode(jpeg, rgba);
        });
    }
    report(state, ours, peer, int64_t(state.iterations()) * kFrames);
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
