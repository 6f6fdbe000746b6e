// The session's displays and video against the test server's VIDEO side over 127.0.0.1: real H.264
// (OpenH264's encoder) and NVS frames landing in the frame buffer, the states up to running, the
// frame acknowledgements, the cursor and lock messages, the fallbacks that ask for another stream,
// the decoder choice among hardware and software decoders, the display selection and the requested
// size, a pending lock, the decoder-session error and the bounded frame queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "QDPTestControlServer.h"
#include "QDPTestVideoFrames.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/codecs/NOpenH264Decoder.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/types/NMediaType.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "platform/direct3d/ND3D11Api.h"
#include "qdp/QDPSessionStatistics.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPVideoClient.h"
#include "qdp/channels/QDPVideoOut.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "settings/QDPSettings.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "support/Waiting.h"

namespace {

using Transport = QDPTestServer::Transport;
using Session = QDRemoteConnectionQDP;
using Video = QDPTestVideoChannel;

// ---- fake decoders: H.264 by format only, each picture one grey YV12 frame ----

std::atomic<int32_t> gBlockAfter{-1};  // the blocking decoder holds every frame after this many
std::atomic<bool> gRelease{false};
std::mutex gReleaseMutex;
std::condition_variable gReleased;

class FakeDecoder : public NVideoDecoder, public MH264DecoderParams, public MHardwareCodecParams {
    N_OBJECT(FakeDecoder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FakeDecoder)
        if (void* p = NVideoDecoder::cast(token)) return p;
        N_CAST_AS(MH264DecoderParams)
        N_CAST_AS(MHardwareCodecParams)
        return nullptr;
    }
    virtual bool hardware() { return false; }
    virtual int64_t maxWidth() { return 1920; }
    virtual int64_t capacity() { return 50; }
    NResult setSourceType(NMediaType* type) override {
        if (!type || type->format() != 410) return NResultFail;
        width_ = type->integerForKey(kNMediaTypeWidth), height_ = type->integerForKey(kNMediaTypeHeight);
        output_ = NMutableMediaType::videoTypeWithFormat(kNMediaFormatYV12);
        output_->setIntegerForKey(kNMediaTypeWidth, width_);
        output_->setIntegerForKey(kNMediaTypeHeight, height_);
        return NResultOK;
    }
    NResult writeSample(NMediaSample*, uint32_t) override {
        int32_t block = gBlockAfter;
        if (block >= 0 && ++written_ > block) {
            std::unique_lock<std::mutex> lock(gReleaseMutex);
            gReleased.wait(lock, [] { return gRelease.load(); });
        }
        ++decoded;
        uint64_t size = uint64_t(width_ * height_ + 2 * ((width_ + 1) / 2) * ((height_ + 1) / 2));
        std::vector<uint8_t> grey(size, 128);
        pending_ = NMediaSample::sampleWithBytes(output_.get(), grey.data(), grey.size(), 0, 0.0, nullptr);
        return NResultOK;
    }
    NRef<NMediaSample> readSample() override { return std::move(pending_); }
    NRef<NMediaType> outputType() override { return NRef<NMediaType>(output_.get()); }
    NResult setOutputType(NMediaType* type) override {
        return type && type->format() == kNMediaFormatYV12 ? NResultOK : NResultFail;
    }
    NResult profileLevel(int32_t* profile, int32_t* level) override {
        return *profile = 100, *level = 51, NResultOK;
    }
    NResult maxResolution(int64_t* width, int64_t* height) override {
        return *width = maxWidth(), *height = 2160, NResultOK;
    }
    NResult maxMacroblocks(int64_t* value) override { return *value = capacity(), NResultOK; }
    bool isHardware() override { return hardware(); }
    NResult hardwareQuery1() override { return NResultNotImplemented; }
    NResult hardwareQuery2() override { return NResultNotImplemented; }
    bool hardwareFlag() override { return true; }

    static inline std::atomic<int32_t> decoded{0};

private:
    int64_t width_ = 0, height_ = 0;
    int32_t written_ = 0;
    NRef<NMutableMediaType> output_;
    NRef<NMediaSample> pending_;
};

class FakeHardwareA : public FakeDecoder {
    N_OBJECT(FakeHardwareA)
public:
    bool hardware() override { return true; }
    int64_t maxWidth() override { return 3840; }
    int64_t capacity() override { return 100; }
};

class FakeHardwareB : public FakeDecoder {
    N_OBJECT(FakeHardwareB)
public:
    bool hardware() override { return true; }
    int64_t capacity() override { return 100; }
};

class FakeSoftware : public FakeDecoder {
    N_OBJECT(FakeSoftware)
};

// A renderer whose render device says it is a Direct3D 11 context.
class D3DContext : public NObject, public MQDPRenderContext {
    N_OBJECT(D3DContext)
public:
    void* cast(const char* token) override {
        N_CAST_AS(D3DContext)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDPRenderContext)
        return nullptr;
    }
    int32_t contextType() override { return kQDPRenderContextDirect3D11; }
};

class D3DRenderer : public RFBFrameBufferHolder {
    N_OBJECT(D3DRenderer)
public:
    NRef<NObject> renderDevice() override { return NRef<NObject>(context_.get()); }

private:
    NRef<D3DContext> context_ = nnew<D3DContext>();
};

// A hardware decoder as they stand on this system: it looks at the adapter context it is handed (and
// notes the device it carries), finds no device of its own and answers NResultFail, so it is dropped.
class FakeAdapterHardware : public FakeDecoder, public MVideoAdapter {
    N_OBJECT(FakeAdapterHardware)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FakeAdapterHardware)
        if (void* p = FakeDecoder::cast(token)) return p;
        N_CAST_AS(MVideoAdapter)
        return nullptr;
    }
    bool hardware() override { return true; }
    NResult setVideoAdapterContext(NObject* context) override {
        NVideoAdapterContextDX11* direct3D = ncast<NVideoAdapterContextDX11>(context);
        std::lock_guard<std::mutex> guard(seenMutex);
        seenDevices.push_back(direct3D ? direct3D->device() : nullptr);
        return NResultFail;
    }
    static inline std::mutex seenMutex;
    static inline std::vector<MD3D11Device*> seenDevices;
};

// A device that only counts its references (the adapter context holds one).
class FakeVideoDevice : public MD3D11Device {
public:
    NComResult queryInterface(const NComGUID&, void** out) override {
        *out = nullptr;
        return kNComNoInterface;
    }
    uint32_t addRef() override { return ++count; }
    uint32_t release() override { return --count; }
    NComResult createBuffer(const ND3D11BufferDesc*, const ND3D11SubresourceData*, MD3D11Buffer**) override {
        return kNComNotImplemented;
    }
    NComResult createTexture2D(const ND3D11Texture2DDesc*, const ND3D11SubresourceData*,
                               MD3D11Texture2D**) override {
        return kNComNotImplemented;
    }
    NComResult createShaderResourceView(MD3D11Resource*, const ND3D11ShaderResourceViewDesc*,
                                        MD3D11ShaderResourceView**) override {
        return kNComNotImplemented;
    }
    NComResult createRenderTargetView(MD3D11Resource*, const ND3D11RenderTargetViewDesc*,
                                      MD3D11RenderTargetView**) override {
        return kNComNotImplemented;
    }
    NComResult createDepthStencilView(MD3D11Resource*, const ND3D11DepthStencilViewDesc*,
                                      MD3D11DepthStencilView**) override {
        return kNComNotImplemented;
    }
    NComResult createInputLayout(const ND3D11InputElementDesc*, uint32_t, const void*, uint64_t,
                                 MD3D11InputLayout**) override {
        return kNComNotImplemented;
    }
    NComResult createVertexShader(const void*, uint64_t, MD3D11ClassLinkage*, MD3D11VertexShader**) override {
        return kNComNotImplemented;
    }
    NComResult createPixelShader(const void*, uint64_t, MD3D11ClassLinkage*, MD3D11PixelShader**) override {
        return kNComNotImplemented;
    }
    NComResult createBlendState(const ND3D11BlendDesc*, MD3D11BlendState**) override {
        return kNComNotImplemented;
    }
    NComResult createDepthStencilState(const ND3D11DepthStencilDesc*, MD3D11DepthStencilState**) override {
        return kNComNotImplemented;
    }
    NComResult createRasterizerState(const ND3D11RasterizerDesc*, MD3D11RasterizerState**) override {
        return kNComNotImplemented;
    }
    NComResult createSamplerState(const ND3D11SamplerDesc*, MD3D11SamplerState**) override {
        return kNComNotImplemented;
    }
    NComResult openSharedResource(NDXGISharedHandle, const NComGUID&, void** resource) override {
        *resource = nullptr;
        return kNComNotImplemented;
    }
    ND3DFeatureLevel getFeatureLevel() override { return ND3DFeatureLevel{}; }
    void getImmediateContext(MD3D11DeviceContext** context) override { *context = nullptr; }
    std::atomic<uint32_t> count{1};
};

// The render core's Direct3D 11 context as the video channel sees it: a device and no immediate
// context (the adapter context takes either being null).
class FakeDirect3D11Context : public NObject, public NGLDirectX11Context {
    N_OBJECT(FakeDirect3D11Context)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FakeDirect3D11Context)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(NGLDirectX11Context)
        N_CAST_AS(MVideoRenderDevice)
        return nullptr;
    }
    MD3D11Device* device() override { return videoDevice; }
    MD3D11DeviceContext* deviceContext() override { return nullptr; }
    MD3D11RenderTargetView* renderTargetView() override { return nullptr; }
    MD3D11DepthStencilView* depthStencilView() override { return nullptr; }
    void frameBegun() override {}
    int32_t displayRotation() override { return 0; }
    void beginDeviceAccess() override {}
    void endDeviceAccess() override {}
    MD3D11Device* videoDevice = nullptr;  // borrowed
};

class Direct3D11Renderer : public RFBFrameBufferHolder {
    N_OBJECT(Direct3D11Renderer)
public:
    NRef<NObject> renderDevice() override { return NRef<NObject>(context.get()); }
    NRef<FakeDirect3D11Context> context = nnew<FakeDirect3D11Context>();
};

enum class Decoders { Real, FakeAll, BlockingSoftware, AdapterThenReal };

NRef<NClassFactory> decoderFactory(Decoders decoders) {
    NRef<NClassFactory> factory = NClassFactory::create();
    if (decoders == Decoders::Real) {
        factory->registerImplementation(NOpenH264Decoder::kClass, NVideoDecoder::kClass,
                                        &nclassFactoryCreate<NOpenH264Decoder>, 1);
    } else if (decoders == Decoders::FakeAll) {
        factory->registerImplementation(FakeHardwareA::kClass, NVideoDecoder::kClass,
                                        &nclassFactoryCreate<FakeHardwareA>, 1);
        factory->registerImplementation(FakeSoftware::kClass, NVideoDecoder::kClass,
                                        &nclassFactoryCreate<FakeSoftware>, 1);
        factory->registerImplementation(FakeHardwareB::kClass, NVideoDecoder::kClass,
                                        &nclassFactoryCreate<FakeHardwareB>, 1);
    } else if (decoders == Decoders::AdapterThenReal) {
        factory->registerImplementation(FakeAdapterHardware::kClass, NVideoDecoder::kClass,
                                        &nclassFactoryCreate<FakeAdapterHardware>, 1);
        factory->registerImplementation(NOpenH264Decoder::kClass, NVideoDecoder::kClass,
                                        &nclassFactoryCreate<NOpenH264Decoder>, 1);
    } else {
        factory->registerImplementation(FakeSoftware::kClass, NVideoDecoder::kClass,
                                        &nclassFactoryCreate<FakeSoftware>, 1);
    }
    factory->registerImplementation(QDPNVSDecoder::kClass, kQDPDecoderInterface,
                                    &nclassFactoryCreate<QDPNVSDecoder>, 1);
    return factory;
}

// What the session told its owner, in order, and the cursor images it was given; the owner answers
// the prompts as a user interface does.
class VideoSessionOwner : public QDPSessionOwner {
    N_OBJECT(VideoSessionOwner)
public:
    struct Cursor {
        bool image;
        int32_t x, y;
        double scale;
    };
    bool sawPrefix(const std::string& prefix) {
        for (const std::string& e : events())
            if (e.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
    std::vector<Cursor> cursors() {
        std::lock_guard<std::mutex> guard(mutex_);
        return cursors_;
    }
    NIntSize desktopSize{0, 0};

    static void onSize(VideoSessionOwner* self, QDRemoteConnection::Ref, int32_t width, int32_t height) {
        self->add("size " + std::to_string(width) + "x" + std::to_string(height));
    }
    static void onCursorImage(VideoSessionOwner* self, QDRemoteConnection::Ref, NRef<NObject> image,
                              int32_t x, int32_t y, double scale) {
        std::lock_guard<std::mutex> guard(self->mutex_);
        self->cursors_.push_back(Cursor{image != nullptr, x, y, scale});
    }
    static void onCursorMoved(VideoSessionOwner* self, QDRemoteConnection::Ref, int32_t x, int32_t y) {
        self->add("cursor at " + std::to_string(x) + "," + std::to_string(y));
    }
    static void onCursorVisible(VideoSessionOwner* self, QDRemoteConnection::Ref, bool visible) {
        self->add(visible ? "cursor shown" : "cursor hidden");
    }
    static void onLock(VideoSessionOwner* self, MQDScreenLocking::Session, bool locked) {
        self->add(locked ? "locked" : "unlocked");
    }
    static void onDesktopSize(VideoSessionOwner* self, NRef<MQDDesktopSize> sizing) {
        self->add("desktop size asked");
        sizing->setDesktopSize(self->desktopSize.width, self->desktopSize.height, 1.0, 1.0);
    }

protected:
    // A started reconnect is recorded without its message.
    std::string reconnectEvent(NString*) override { return "reconnect"; }

private:
    std::vector<Cursor> cursors_;
};

class VideoSessionTest : public ::testing::Test {
protected:
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(gReleaseMutex);
            gRelease = true;
        }
        gReleased.notify_all();
        qdpEndSession(session.get());
        if (server) server->stopServing();
        gBlockAfter = -1;
        gRelease = false;
    }

    void serve(Video::Config config, Transport over = Transport::TCP) {
        video = std::make_unique<Video>(std::move(config));
        QDPTestControlServer::Config control;
        control.authTypes = {kQDPAuthSystemLogon, kQDPAuthSessionToken};
        server = std::make_unique<QDPTestControlServer>(control, over);
        server->setVideoChannel(video.get());
        server->serve();
        transport = over;
    }

    // Settings and a renderer may be changed through `prepare` before the session starts.
    void startSession(Decoders decoders = Decoders::Real, uint32_t options = 0,
                      const std::function<void(QDPSettings*)>& prepare = nullptr) {
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = sessionTestComputer(server->server().endpoint()->port(), transport == Transport::TCP,
                                             true, "Wonderland-7");
        args->options = options;
        settings = NRef<QDPSettings>(ncast<QDPSettings>(args->settings.get()));
        if (prepare) prepare(settings.get());
        session = NRef<Session>(ncast<Session>(QDRemoteConnection::connectionWithSettings(args.get()).get()));
        ASSERT_TRUE(session);
        QDPSessionLimits limits;
        limits.readStep = 20000;
        session->setLimits(limits);
        session->setChannelFactory(decoderFactory(decoders).get());
        session->setRenderer(renderer.get());
        QDRemoteConnection::Callbacks& lists = session->callbacks();
        owner->listenTo(lists);
        lists.sizeChanged.addFunction(owner.get(), &VideoSessionOwner::onSize);
        lists.cursorImage.addFunction(owner.get(), &VideoSessionOwner::onCursorImage);
        lists.cursorMoved.addFunction(owner.get(), &VideoSessionOwner::onCursorMoved);
        lists.cursorVisible.addFunction(owner.get(), &VideoSessionOwner::onCursorVisible);
        session->lockStateCallbacks().addFunction(owner.get(), &VideoSessionOwner::onLock);
        session->desktopSizeRequestCallbacks().addFunction(owner.get(), &VideoSessionOwner::onDesktopSize);
        ASSERT_EQ(session->start().code(), NResultOK.code());
    }

    bool running() {
        return waitUntil(
                   [&] { return session->state() == Session::kStateRunning || session->hasFinished(); }) &&
               session->state() == Session::kStateRunning;
    }
    bool acked(size_t count) {
        return waitUntil([&] { return video->acks().size() >= count || session->hasFinished(); }) &&
               video->acks().size() >= count;
    }
    NRef<QDPVideoClient> mainClient() { return qdpMainVideoClient(session.get()); }

    std::unique_ptr<Video> video;
    std::unique_ptr<QDPTestControlServer> server;
    Transport transport = Transport::TCP;
    NRef<RFBFrameBufferHolder> renderer = nnew<RFBFrameBufferHolder>();
    NRef<VideoSessionOwner> owner = nnew<VideoSessionOwner>();
    NRef<QDPSettings> settings;
    NRef<Session> session;
};

Video::Display display(uint32_t id, int64_t x, int64_t width, int64_t height) {
    return Video::Display{id, {{x, 0}, {width, height}}, {{x, 0}, {width, height}}};
}

// ---- real streams ----

class RealStreamTest : public VideoSessionTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(RealStreamTest, H264FramesLandInTheFrameBufferAndAreAcknowledged) {
    Video::Config config;
    config.stream = Video::Stream::H264;
    config.displays = {display(1, 0, 640, 360)};
    serve(config, GetParam());
    startSession();
    ASSERT_TRUE(acked(3));
    ASSERT_TRUE(running());
    EXPECT_TRUE(owner->saw("init 0"));
    EXPECT_TRUE(owner->saw("validated"));
    EXPECT_TRUE(ncast<QDPVideoLayer>(mainClient()->currentLayer().get()));
    std::vector<Video::Ack> acks = video->acks();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(acks[i].frameTime, double(i) / 30.0);
        EXPECT_GT(acks[i].receiveTime, 0.0);
        EXPECT_GE(acks[i].processingTime, 0.0);
    }
    int32_t width = 0, height = 0;
    std::vector<uint8_t> source = video->lastPicture(&width, &height);
    NRef<RFBFramebuffer> frameBuffer = qdpMainFrameBuffer(session.get());
    NLockGuard guard(frameBuffer->lock());  // last: nothing else is locked while it is held
    ASSERT_EQ(frameBuffer->size().width, width);
    ASSERT_EQ(frameBuffer->size().height, height);
    EXPECT_GE(qdptest::psnrBGRA(frameBuffer->pixelData(), frameBuffer->bytesPerRow(), source, width, height),
              35.0);
}

INSTANTIATE_TEST_SUITE_P(Transports, RealStreamTest,
                         ::testing::Values(Transport::TCP, Transport::ReliableUDP),
                         [](const ::testing::TestParamInfo<Transport>& param) {
                             return param.param == Transport::TCP ? "TCP" : "ReliableUDP";
                         });

TEST_F(VideoSessionTest, NVSFramesDrawExactlyIntoTheFrameBuffer) {
    Video::Config config;
    config.displays = {display(1, 0, 320, 240)};
    serve(config);
    startSession();
    ASSERT_TRUE(acked(3));
    int32_t width = 0, height = 0;
    std::vector<uint8_t> source = video->lastPicture(&width, &height);
    ASSERT_TRUE(
        waitUntil([&] { return mainClient() && mainClient()->frameStatistics().frameStatistic == 7; }));
    NRef<NObject> current = mainClient()->currentLayer();
    auto* layer = ncast<RFBFrameBufferLayer>(current.get());
    ASSERT_TRUE(layer);
    // Each frame the screen decoder drew is announced to the layer once it is whole (a view shows it
    // then).
    EXPECT_TRUE(waitUntil([&] { return layer->finishedUpdates() >= 3; }));
    ASSERT_TRUE(running());
    NRef<NDictionary> statistics = session->connectionStatistics();
    ASSERT_TRUE(statistics);
    NDictionary* display =
        ncast<NDictionary>(statistics->objectForKey(qdpDisplayStatisticsKey(0).get()).get());
    ASSERT_TRUE(display);
    NRef<NString> decoder = display->stringForKey(NSTR("kRemoteConnectionQDPVideoDecoderName"));
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->UTF8String(), "NVS");
    NRef<RFBFramebuffer> frameBuffer = qdpMainFrameBuffer(session.get());
    NLockGuard guard(frameBuffer->lock());  // last: nothing else is locked while it is held
    ASSERT_EQ(frameBuffer->size().width, width);
    int64_t mismatches = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* got = frameBuffer->pixelData() + y * frameBuffer->bytesPerRow() + x * 4;
            const uint8_t* want = &source[(size_t(y) * width + x) * 3];
            mismatches += got[0] != want[2] || got[1] != want[1] || got[2] != want[0];
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(VideoSessionTest, CursorLockAndOtherMessagesReachTheOwner) {
    Video::Config config;
    config.extras = true;
    serve(config);
    startSession();
    ASSERT_TRUE(running());
    ASSERT_TRUE(waitUntil([&] { return owner->saw("locked") && owner->cursors().size() >= 4; }));
    EXPECT_TRUE(owner->saw("cursor at 10,20"));
    EXPECT_TRUE(owner->saw("cursor shown"));
    std::vector<VideoSessionOwner::Cursor> cursors = owner->cursors();
    ASSERT_EQ(cursors.size(), 4u);  // the built-in arrow, the new image, the cached one, an empty slot
    EXPECT_TRUE(cursors[0].image);
    EXPECT_EQ(cursors[0].x, 3);
    EXPECT_EQ(cursors[0].y, 5);
    EXPECT_DOUBLE_EQ(cursors[0].scale, 2.0);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(cursors[i].image);
        EXPECT_EQ(cursors[i].x, 1);
        EXPECT_EQ(cursors[i].y, 2);
        EXPECT_DOUBLE_EQ(cursors[i].scale, 2.0);
    }
    EXPECT_FALSE(cursors[3].image);
    EXPECT_EQ(cursors[3].x, -1);
    EXPECT_EQ(cursors[3].y, -1);
    EXPECT_DOUBLE_EQ(cursors[3].scale, 1.0);
    // The session keeps the last shape and the position for a viewer that starts showing it later.
    EXPECT_FALSE(session->cursorImage());
    EXPECT_EQ(session->cursorHotspot().x, -1);
    EXPECT_EQ(session->cursorHotspot().y, -1);
    EXPECT_DOUBLE_EQ(session->cursorScale(), 1.0);
    EXPECT_DOUBLE_EQ(session->cursorPosition().x, 10.0);
    EXPECT_DOUBLE_EQ(session->cursorPosition().y, 20.0);
    EXPECT_TRUE(session->isScreenLocked());
    EXPECT_TRUE(session->lockScreenSupported());
    EXPECT_TRUE(session->isLockScreenAvailable());
    NRef<QDPVideoMessageClientInfo> info = video->clientInfos().front();
    EXPECT_EQ(info->cursorCacheSize, 32);
    EXPECT_EQ(info->codecs, (std::vector<int64_t>{kQDPVideoCodecH264, kQDPVideoCodecNVS}));
    EXPECT_TRUE(info->restrictions.empty());
    EXPECT_FALSE(owner->sawPrefix("error"));
}

// ---- the fallbacks ----

TEST_F(VideoSessionTest, AFormatNoDecoderTakesSwitchesHEVCOffAndAsksAgain) {
    Video::Config config;
    config.fallback = Video::Fallback::HEVC;
    serve(config);
    startSession();
    ASSERT_TRUE(acked(3));
    ASSERT_TRUE(running());
    std::vector<Video::StartVideo> starts = video->startVideos();
    ASSERT_EQ(starts.size(), 2u);
    for (const Video::StartVideo& start : starts)
        EXPECT_EQ(std::count(start.codecs.begin(), start.codecs.end(), kQDPVideoCodecHEVC), 0);
    EXPECT_TRUE(mainClient()->hevcOff());
}

TEST_F(VideoSessionTest, AnH264StreamTooWideAsksAgainLimitedTo1080p) {
    Video::Config config;
    config.stream = Video::Stream::H264;
    config.fallback = Video::Fallback::WideH264;
    serve(config);
    startSession();
    ASSERT_TRUE(acked(3));
    std::vector<Video::StartVideo> starts = video->startVideos();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].decoderInfo.h264MaxWidth, 1920);
    EXPECT_EQ(starts[1].decoderInfo.h264MaxHeight, 1080);
    EXPECT_TRUE(mainClient()->h264LimitedTo1080p());
}

// ---- decoder choice ----

TEST_F(VideoSessionTest, HardwareDecodersOnlyOnADirect3DContextAndTheLaterOneWins) {
    struct Case {
        bool d3d;
        bool disableHardwareSetting;
        uint32_t options;
        const char* chosen;
    } cases[] = {
        {true, false, 0, FakeHardwareB::kClass},
        {false, false, 0, FakeSoftware::kClass},
        {true, true, 0, FakeSoftware::kClass},
        {true, false, kQDConnectionOptionNoHardwareDecoders, FakeSoftware::kClass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        Video::Config config;
        config.stream = Video::Stream::H264;
        serve(config);
        renderer =
            c.d3d ? NRef<RFBFrameBufferHolder>(nnew<D3DRenderer>().get()) : nnew<RFBFrameBufferHolder>();
        startSession(Decoders::FakeAll, c.options, [&](QDPSettings* s) {
            (void)s->setBoolForKey(c.disableHardwareSetting, kQDPKeyDisableH264HWDec);
        });
        ASSERT_TRUE(acked(3));
        NRef<NMediaTransform> decoder = mainClient()->currentVideoDecoder();
        ASSERT_TRUE(decoder);
        EXPECT_STREQ(decoder->className(), c.chosen);
        // Measured by capacity: the first of the two best decoders reports its size.
        NRef<QDPVideoMessageClientInfo> info = video->clientInfos().front();
        EXPECT_EQ(info->decoderInfo.h264MaxWidth, 3840);
        EXPECT_EQ(info->decoderInfo.h264Capacity, 100);
        EXPECT_EQ(info->restrictions.empty(), true);
        session->cancel();
        ASSERT_TRUE(waitUntil([&] { return session->hasFinished(); }));
        server->stopServing();
        session = nullptr;
    }
}

// The render core's Direct3D 11 context turns the hardware decoders on and hands them its device in an
// adapter context; they answer that they have no device, and OpenH264 decodes.
TEST_F(VideoSessionTest, HardwareDecodersAreHandedTheRenderersDirect3DDevice) {
    {
        std::lock_guard<std::mutex> guard(FakeAdapterHardware::seenMutex);
        FakeAdapterHardware::seenDevices.clear();
    }
    FakeVideoDevice device;
    Video::Config config;
    config.stream = Video::Stream::H264;
    serve(config);
    NRef<Direct3D11Renderer> direct3D = nnew<Direct3D11Renderer>();
    direct3D->context->videoDevice = &device;
    renderer = NRef<RFBFrameBufferHolder>(direct3D.get());
    startSession(Decoders::AdapterThenReal);
    ASSERT_TRUE(acked(3));
    NRef<NMediaTransform> decoder = mainClient()->currentVideoDecoder();
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->className(), NOpenH264Decoder::kClass);
    {
        std::lock_guard<std::mutex> guard(FakeAdapterHardware::seenMutex);
        ASSERT_FALSE(FakeAdapterHardware::seenDevices.empty());
        for (MD3D11Device* seen : FakeAdapterHardware::seenDevices) EXPECT_EQ(seen, &device);
    }
    session->cancel();
    ASSERT_TRUE(waitUntil([&] { return session->hasFinished(); }));
    server->stopServing();
    session = nullptr;
    renderer = nnew<RFBFrameBufferHolder>();
    direct3D = nullptr;
    EXPECT_EQ(device.count.load(), 1u);  // every adapter context gave its reference back
}

// ---- displays and sizes ----

TEST_F(VideoSessionTest, SplitSelectionWithThreeDisplaysStartsTwoMoreClients) {
    Video::Config config;
    config.displays = {display(1, 0, 320, 240), display(2, 320, 320, 240), display(3, 640, 320, 240)};
    serve(config);
    startSession(Decoders::Real, 0, [](QDPSettings* s) { s->setActiveDisplayID(kQDPSplitDisplayID); });
    ASSERT_TRUE(waitUntil([&] { return video->startVideos().size() >= 3; }));
    std::vector<uint32_t> ids;
    for (const Video::StartVideo& start : video->startVideos()) ids.push_back(start.displayId);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(session->additionalDisplays().size(), 2u);
    EXPECT_FALSE(renderer->isSingleView());
    EXPECT_EQ(video->channelsOpened(), 3);
    std::vector<NRef<QDPVideoMessageClientInfo>> infos = video->clientInfos();
    int32_t additional = 0;
    for (const NRef<QDPVideoMessageClientInfo>& info : infos)
        additional += std::count(info->restrictions.begin(), info->restrictions.end(),
                                 kQDPVideoRestrictionAdditionalDisplay) > 0;
    EXPECT_EQ(additional, 2);

    // Each display's layer carries its id and its place in the display list.
    ASSERT_TRUE(waitUntil([&] {
        NRef<NArray> layers = renderer->layers();
        return layers && layers->count() >= 3;
    }));
    NRef<NArray> layers = renderer->layers();
    std::vector<std::pair<int32_t, uint64_t>> shown;
    for (uint64_t i = 0; i < layers->count(); ++i) {
        RFBFrameBufferLayer* layer = ncast<RFBFrameBufferLayer>(layers->objectAtIndexNoRetain(i));
        ASSERT_NE(layer, nullptr);
        shown.emplace_back(layer->displayId(), layer->displayOrder());
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::pair<int32_t, uint64_t>>{{1, 0}, {2, 1}, {3, 2}}));
}

TEST_F(VideoSessionTest, AConfiguredDisplayThatIsGoneShowsTheFirstAndIsForgotten) {
    Video::Config config;
    config.displays = {display(1, 0, 320, 240)};
    serve(config);
    startSession(Decoders::Real, 0, [](QDPSettings* s) { s->setActiveDisplayID(42); });
    ASSERT_TRUE(acked(3));
    const uint32_t active = qdpWithSettings(
        session.get(), [](RFBServerSettings* used) { return ncast<QDPSettings>(used)->activeDisplayID(); });
    EXPECT_EQ(active, kQDPCombinedDisplayID);
    EXPECT_EQ(video->startVideos().front().displayId, 1u);
    EXPECT_TRUE(renderer->isSingleView());
    EXPECT_EQ(renderer->contentRect().size.width, 320);
    NRef<NArray> list = qdpWithSettings(
        session.get(), [](RFBServerSettings* used) { return ncast<QDPSettings>(used)->displayList(); });
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 3u);  // the whole desktop twice, then the display
}

TEST_F(VideoSessionTest, TheCombinedSelectionShowsEveryDisplayInOneView) {
    Video::Config config;
    config.displays = {display(1, 0, 320, 240), display(2, 320, 160, 120)};
    serve(config);
    startSession();
    ASSERT_TRUE(waitUntil([&] { return video->startVideos().size() >= 2; }));
    EXPECT_TRUE(renderer->isSingleView());
    EXPECT_EQ(renderer->contentRect().size.width, 480);
    EXPECT_EQ(session->additionalDisplays().size(), 1u);
}

TEST_F(VideoSessionTest, ScalingAsksForASmallerPictureAndLittleScaleChangesAreIgnored) {
    Video::Config config;
    config.displays = {Video::Display{1, {{0, 0}, {2880, 1800}}, {{0, 0}, {1440, 900}}}};
    config.frames = 1;
    serve(config);
    startSession(Decoders::Real, 0,
                 [](QDPSettings* s) { (void)s->setBoolForKey(true, kQDPKeyEnableScaling); });
    ASSERT_TRUE(acked(1));
    ASSERT_TRUE(running());
    Video::StartVideo start = video->startVideos().front();
    EXPECT_EQ(start.physical.width, 1728);
    EXPECT_EQ(start.physical.height, 1080);
    EXPECT_FALSE(session->setServerScaleForDisplay(0.85, 1));
    EXPECT_TRUE(session->setServerScaleForDisplay(0.75, 1));
    EXPECT_TRUE(session->setServerScaleForDisplay(0.76, 1));
    EXPECT_FALSE(session->setServerScaleForDisplay(0.76, 1));
}

TEST_F(VideoSessionTest, ACustomSizeIsAskedOfTheUserAndRequested) {
    Video::Config config;
    config.hasCustom = true;
    serve(config);
    owner->desktopSize = NIntSize{800, 600};
    startSession();
    ASSERT_TRUE(acked(3));
    EXPECT_TRUE(owner->saw("desktop size asked"));
    Video::StartVideo start = video->startVideos().front();
    EXPECT_EQ(start.physical.width, 800);
    EXPECT_EQ(start.physical.height, 600);
    EXPECT_EQ(start.logical.size.width, 800);
}

TEST_F(VideoSessionTest, ViewSizeIsSentOnlyWhenRunningAndResizeable) {
    Video::Config config;
    config.extras = true;  // its state change makes the view resizeable
    serve(config);
    startSession();
    ASSERT_TRUE(running());
    ASSERT_TRUE(waitUntil([&] { return session->isViewResizeable(); }));
    session->setViewSize(1024, 768);
    ASSERT_TRUE(waitUntil([&] { return !video->screenSizes().empty(); }));
    EXPECT_EQ(video->screenSizes().front().width, 1024);
    EXPECT_EQ(video->screenSizes().front().height, 768);
}

TEST_F(VideoSessionTest, NewDisplayInformationWhileRunningRestartsTheVideoAtTheNewSize) {
    Video::Config config;
    config.resizeTo = {display(1, 0, 480, 320)};
    serve(config);
    startSession();
    ASSERT_TRUE(acked(6));
    EXPECT_TRUE(owner->saw("size 480x320"));  // the first size was only recorded
    EXPECT_FALSE(owner->saw("size 320x240"));
    std::vector<Video::StartVideo> starts = video->startVideos();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].physical.width, 480);
    EXPECT_EQ(session->state(), Session::kStatePlaying);
    ASSERT_TRUE(waitUntil([&] { return qdpMainFrameBuffer(session.get())->size().width == 480; }));
}

// ---- the lock, the decoder-session error and the bounds ----

TEST_F(VideoSessionTest, ALockAskedForBeforeTheVideoIsAppliedWithTheFirstFrame) {
    Video::Config config;
    config.lockAvailableBeforeFrames = true;
    serve(config);
    startSession(Decoders::Real, 0, nullptr);
    EXPECT_EQ(session->setScreenLocked(true, NSTR("Back soon")).code(), NResultFail.code());
    ASSERT_TRUE(waitUntil([&] { return !video->lockRequests().empty(); }));
    EXPECT_EQ(video->lockRequests().front(), std::make_pair(true, std::string("Back soon")));
}

TEST_F(VideoSessionTest, AnInvalidDecoderSessionReconnects) {
    Video::Config config;
    config.errorAfterFrames = -10112;
    serve(config);
    startSession(Decoders::Real, kQDConnectionOptionAutoReconnect);
    // The error becomes a lost connection: a reconnect that ends with the next first frame.
    ASSERT_TRUE(waitUntil([&] { return owner->saw("reconnected") || session->hasFinished(); }));
    EXPECT_TRUE(owner->saw("reconnect"));
    EXPECT_TRUE(running());
    EXPECT_EQ(server->sessionsServed(), 2);
    EXPECT_FALSE(owner->sawPrefix("error"));
    // The layer kept on screen through the reconnect went once the new connection showed its frame.
    EXPECT_EQ(renderer->layers()->count(), 1u);
}

TEST_F(VideoSessionTest, AMediaTypeBeyondTheSizeLimitFailsWithoutTouchingTheFrameBuffer) {
    Video::Config config;
    config.mediaWidth = 100000;
    serve(config);
    startSession();
    ASSERT_TRUE(waitUntil([&] { return owner->sawPrefix("error"); }));
    EXPECT_TRUE(owner->saw("error -10120"));
    EXPECT_EQ(qdpMainFrameBuffer(session.get())->size().width, 0);
}

TEST_F(VideoSessionTest, TheLiveQueueDropsItsOldestFramesAndStillAcknowledgesThem) {
    Video::Config config;
    config.stream = Video::Stream::H264;
    config.displays = {display(1, 0, 64, 64)};
    config.frames = 100;
    serve(config);
    gBlockAfter = 1;  // the first frame shows; the next decode waits until released
    FakeDecoder::decoded = 0;
    startSession(Decoders::BlockingSoftware);
    // Frames keep arriving while one waits in the decoder: the queue drops the oldest ones, acknowledged.
    ASSERT_TRUE(waitUntil([&] { return video->acks().size() >= 100 - kQDPVideoMaxQueuedFrames - 1; }));
    {
        std::lock_guard<std::mutex> lock(gReleaseMutex);
        gRelease = true;
    }
    gReleased.notify_all();
    ASSERT_TRUE(acked(100));
    EXPECT_LE(FakeDecoder::decoded.load(), int32_t(kQDPVideoMaxQueuedFrames) + 2);
    EXPECT_EQ(video->acks().size(), 100u);
}

}  // namespace
