// The VIDEO client on its own, driven as the transport and the session drive it: the server's
// capabilities before and after ServerInfo, playback of a recorded channel, where the reader runs at
// most one frame ahead of the pipeline and every frame still reaches the frame buffer, and the client
// calling its layers, its renderer and its listeners with its lock left.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QDPTestVideoFrames.h"
#include "QDPTestVideoRig.h"
#include "foundation/NClassFactory.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/types/NMediaType.h"
#include "ngl/NGLRenderManager.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPTransportSrc.h"
#include "support/DeadlockWatchdog.h"
#include "support/Waiting.h"

namespace {

NRef<NClassFactory> screenDecoders() {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(QDPNVSDecoder::kClass, kQDPDecoderInterface,
                                    &nclassFactoryCreate<QDPNVSDecoder>, 1);
    return factory;
}

TEST(VideoClient, ServerCapabilitiesAreEmptyUntilServerInfo) {
    QDPTestVideoRig rig(screenDecoders().get(), NIntSize{64, 64});
    EXPECT_TRUE(rig.client->serverCodecs().empty());
    EXPECT_TRUE(rig.client->serverFeatures().empty());
    QDPVideoMessageServerInfo info;
    info.codecs = {kQDPVideoCodecNVS, kQDPVideoCodecH264};
    info.serverFeatures = {kQDPVideoFeatureLockScreen};
    ASSERT_EQ(rig.deliver(QDPTestVideoRig::framed(&info)), NResultOK);
    EXPECT_EQ(rig.client->serverCodecs(), (std::vector<int64_t>{kQDPVideoCodecNVS, kQDPVideoCodecH264}));
    EXPECT_EQ(rig.client->serverFeatures(), (std::vector<int64_t>{kQDPVideoFeatureLockScreen}));
}

TEST(VideoClient, ARecordedChannelPlaysEveryFrameIntoTheFrameBuffer) {
    constexpr int32_t kSide = 64, kFrames = 6;
    QDPTestVideoRig rig(screenDecoders().get(), NIntSize{kSide, kSide});
    NRef<QDPTransportDest> destination = nnew<QDPTransportDest>();
    NRef<QDPTransportSrc> source = nnew<QDPTransportSrc>(destination.get(), nullptr, nullptr);
    ASSERT_EQ(rig.client->startRecorded(source.get(), 3), NResultOK);
    ASSERT_EQ(rig.deliver(QDPTestVideoRig::displayInfo(NIntSize{kSide, kSide})), NResultOK);
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatNVS);
    type->setIntegerForKey(kNMediaTypeWidth, kSide);
    type->setIntegerForKey(kNMediaTypeHeight, kSide);
    ASSERT_EQ(rig.deliver(QDPTestVideoRig::mediaType(type.get())), NResultOK);
    // The reader: each delivery returns once at most one frame waits for the pipeline.
    std::atomic<int32_t> delivered{0};
    std::thread reader([&] {
        for (int32_t i = 0; i < kFrames; ++i) {
            std::vector<uint8_t> picture = qdptest::blockPicture(kSide, kSide, i);
            (void)rig.deliver(
                QDPTestVideoRig::frame(type.get(), qdptest::nvsFrame(picture, kSide, kSide), i));
            EXPECT_GE(int64_t(rig.client->framesHandled()) + 2, int64_t(i + 1));
            ++delivered;
        }
    });
    EXPECT_TRUE(rig.waitForFrames(kFrames));
    reader.join();
    EXPECT_EQ(delivered, kFrames);
    std::vector<uint8_t> last = qdptest::blockPicture(kSide, kSide, kFrames - 1);
    NLockGuard guard(rig.frameBuffer->lock());
    EXPECT_EQ(
        qdptest::psnrBGRA(rig.frameBuffer->pixelData(), rig.frameBuffer->bytesPerRow(), last, kSide, kSide),
        99.0);  // exact
}

// ---- calls out with the lock left ----

// Where the client calls out. Each stands for the renderer, a view's layer or a listener that reaches a
// view: when armed, it tells the test it was reached and asks a view's render manager for a frame, as
// the renderer's frame-buffer layer does (which takes that manager's lock).
enum class CallOut {
    LayerUpdateFinished,
    LayerDisplayRect,
    RendererRenderDevice,
    RendererAddLayer,
    RendererRemoveLayer,
    DisplayInfoListener,
    MediaTypeListener,
    NewStreamListener,
    CursorLocationListener,
    CursorVisibilityListener,
    LockScreenListener,
    BeepListener,
    StateListener,
    ErrorListener,
};

class CallOutProbe : public NObject {
    N_OBJECT(CallOutProbe)
public:
    explicit CallOutProbe(NGLRenderManager* view) : manager(view) {}
    void reach(CallOut where) {
        if (armed.load() != int(where)) return;
        reached = true;
        manager->requestFrame();
    }
    void listenTo(QDPVideoClient* client) {
        client->displayInfoCallbacks.addFunction(
            this, +[](CallOutProbe* p, QDPVideoClient*, uint32_t, NIntRect, NIntRect, NRef<NArray>, bool) {
                p->reach(CallOut::DisplayInfoListener);
            });
        client->mediaTypeCallbacks.addFunction(
            this, +[](CallOutProbe* p, QDPVideoClient*, NRef<NMediaType>) {
                p->reach(CallOut::MediaTypeListener);
            });
        client->newStreamCallbacks.addFunction(
            this, +[](CallOutProbe* p, QDPVideoClient*) { p->reach(CallOut::NewStreamListener); });
        client->cursorLocationCallbacks.addFunction(
            this,
            +[](CallOutProbe* p, QDPVideoClient*, NPoint) { p->reach(CallOut::CursorLocationListener); });
        client->cursorVisibilityCallbacks.addFunction(
            this,
            +[](CallOutProbe* p, QDPVideoClient*, bool) { p->reach(CallOut::CursorVisibilityListener); });
        client->lockScreenCallbacks.addFunction(
            this,
            +[](CallOutProbe* p, QDPVideoClient*, bool, bool) { p->reach(CallOut::LockScreenListener); });
        client->beepCallbacks.addFunction(
            this, +[](CallOutProbe* p, QDPVideoClient*) { p->reach(CallOut::BeepListener); });
        client->stateChangeCallbacks.addFunction(
            this, +[](CallOutProbe* p, bool) { p->reach(CallOut::StateListener); });
        client->errorCallbacks.addFunction(
            this, +[](CallOutProbe* p, QDPClientModule*, int32_t, NRef<NString>) {
                p->reach(CallOut::ErrorListener);
            });
    }

    NRef<NGLRenderManager> manager;
    std::atomic<int> armed{-1};
    std::atomic<bool> reached{false};

protected:
    ~CallOutProbe() override = default;
};

// The renderer's frame-buffer layer, as far as the client sees it.
class ProbedLayer : public RFBFrameBufferLayer {
    N_OBJECT(ProbedLayer)
public:
    ProbedLayer(RFBFramebuffer* frameBuffer, CallOutProbe* probe)
        : RFBFrameBufferLayer(frameBuffer), probe_(probe) {}
    void* cast(const char* token) override {
        N_CAST_AS(ProbedLayer)
        return RFBFrameBufferLayer::cast(token);
    }
    void updateFinished() override {
        RFBFrameBufferLayer::updateFinished();
        probe_->reach(CallOut::LayerUpdateFinished);
    }
    void setDisplayRect(NIntRect rect) override {
        RFBFrameBufferLayer::setDisplayRect(rect);
        probe_->reach(CallOut::LayerDisplayRect);
    }

protected:
    ~ProbedLayer() override = default;

private:
    NRef<CallOutProbe> probe_;
};

// The renderer holder, as far as the client sees it: it makes the layers and shows them.
class ProbedRenderer : public RFBFrameBufferHolder, public MQDPFrameBufferLayerSource {
    N_OBJECT(ProbedRenderer)
public:
    explicit ProbedRenderer(CallOutProbe* probe) : probe_(probe) {}
    void* cast(const char* token) override {
        N_CAST_AS(ProbedRenderer)
        if (void* p = RFBFrameBufferHolder::cast(token)) return p;
        N_CAST_AS(MQDPFrameBufferLayerSource)
        return nullptr;
    }
    NRef<NObject> newFrameBufferLayer(RFBFramebuffer* frameBuffer) override {
        return NRef<NObject>(nnew<ProbedLayer>(frameBuffer, probe_.get()).get());
    }
    NRef<NObject> renderDevice() override {
        probe_->reach(CallOut::RendererRenderDevice);
        return nullptr;
    }
    void addLayer(NObject* layer) override {
        RFBFrameBufferHolder::addLayer(layer);
        probe_->reach(CallOut::RendererAddLayer);
    }
    void removeLayer(NObject* layer) override {
        RFBFrameBufferHolder::removeLayer(layer);
        probe_->reach(CallOut::RendererRemoveLayer);
    }

protected:
    ~ProbedRenderer() override = default;

private:
    NRef<CallOutProbe> probe_;
};

// What the transport and the session do to the client, step by step.
constexpr int32_t kProbeSide = 64;

NRef<NMediaType> nvsType() {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatNVS);
    type->setIntegerForKey(kNMediaTypeWidth, kProbeSide);
    type->setIntegerForKey(kNMediaTypeHeight, kProbeSide);
    return NRef<NMediaType>(type.get());
}

using Step = std::function<void(QDPTestVideoRig&)>;

Step deliverMessage(std::function<std::vector<uint8_t>()> bytes) {
    return [bytes](QDPTestVideoRig& rig) { EXPECT_EQ(rig.deliver(bytes()), NResultOK); };
}

Step serverInfo() {
    return deliverMessage([] {
        QDPVideoMessageServerInfo info;
        info.codecs = {kQDPVideoCodecNVS};
        info.serverFeatures = {kQDPVideoFeatureLockScreen};
        return QDPTestVideoRig::framed(&info);
    });
}
Step displayInfo() {
    return deliverMessage([] { return QDPTestVideoRig::displayInfo(NIntSize{kProbeSide, kProbeSide}); });
}
Step mediaType() {
    return deliverMessage([] { return QDPTestVideoRig::mediaType(nvsType().get()); });
}
Step frame(int32_t index) {
    return deliverMessage([index] {
        std::vector<uint8_t> picture = qdptest::blockPicture(kProbeSide, kProbeSide, index);
        return QDPTestVideoRig::frame(nvsType().get(), qdptest::nvsFrame(picture, kProbeSide, kProbeSide),
                                      index);
    });
}
template <class Message>
Step message(std::function<void(Message&)> fill = nullptr) {
    return deliverMessage([fill] {
        Message m;
        if (fill) fill(m);
        return QDPTestVideoRig::framed(&m);
    });
}
Step framesHandled(uint64_t count) {
    return [count](QDPTestVideoRig& rig) { EXPECT_TRUE(rig.waitForFrames(count)); };
}

// The client calls its layers, its renderer and its listeners with its lock left: a render pass holds
// its render manager's lock while it asks the client something (the server's features for the lock
// menu, the frame statistics), and a call out that waits for that lock must not hold the client's, or
// the two threads wait for each other for ever. Each case reaches one call out with the render
// manager's lock held by the test, as the render pass holds it, and asks the client while it waits.
TEST(VideoClient, CallsOutWithItsLockLeft) {
    const std::vector<Step> stream = {serverInfo(), displayInfo(), mediaType(), frame(0), framesHandled(1)};
    struct Case {
        const char* name;
        CallOut where;
        std::vector<Step> before;  // with nothing armed and no lock held
        std::vector<Step> steps;   // the steps that reach the call out
    };
    const Case cases[] = {
        {"the frame-buffer layer told of a finished frame", CallOut::LayerUpdateFinished, stream, {frame(1)}},
        {"the renderer asked for its render device",
         CallOut::RendererRenderDevice,
         {serverInfo()},
         {displayInfo(), mediaType()}},
        {"the renderer handed the new layer",
         CallOut::RendererAddLayer,
         {serverInfo()},
         {displayInfo(), mediaType()}},
        {"the new layer given its place",
         CallOut::LayerDisplayRect,
         {serverInfo()},
         {displayInfo(), mediaType()}},
        {"the layer given a new place", CallOut::LayerDisplayRect, stream, {[](QDPTestVideoRig& rig) {
             rig.client->setLayerFrame(NIntRect{{10, 10}, {kProbeSide, kProbeSide}});
         }}},
        {"the renderer asked to remove the layers",
         CallOut::RendererRemoveLayer,
         stream,
         {[](QDPTestVideoRig& rig) { rig.client->removeLayers(); }}},
        {"the display-information listener", CallOut::DisplayInfoListener, {serverInfo()}, {displayInfo()}},
        {"the media-type listener", CallOut::MediaTypeListener, {serverInfo(), displayInfo()}, {mediaType()}},
        {"the new-stream listener",
         CallOut::NewStreamListener,
         {serverInfo(), displayInfo(), mediaType()},
         {frame(0)}},
        {"the cursor-location listener",
         CallOut::CursorLocationListener,
         stream,
         {message<QDPVideoMessageCursorLocation>()}},
        {"the cursor-visibility listener",
         CallOut::CursorVisibilityListener,
         stream,
         {message<QDPVideoMessageCursorVisibility>()}},
        {"the lock-screen listener",
         CallOut::LockScreenListener,
         stream,
         {message<QDPVideoLockScreenStatus>([](QDPVideoLockScreenStatus& m) { m.available = true; })}},
        {"the beep listener", CallOut::BeepListener, stream, {message<QDPVideoMessageBeep>()}},
        {"the state listener",
         CallOut::StateListener,
         stream,
         {message<QDPVideoStateChange>([](QDPVideoStateChange& m) { m.state = true; })}},
        {"the error listener",
         CallOut::ErrorListener,
         stream,
         {message<QDPVideoMessageError>([](QDPVideoMessageError& m) { m.code = 7; })}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<NGLRenderManager> view = nnew<NGLRenderManager>();
        NRef<CallOutProbe> probe = nnew<CallOutProbe>(view.get());
        NRef<ProbedRenderer> renderer = nnew<ProbedRenderer>(probe.get());
        QDPTestVideoRig rig(screenDecoders().get(), NIntSize{kProbeSide, kProbeSide}, renderer.get());
        probe->listenTo(rig.client.get());
        for (const Step& step : c.before) step(rig);
        {
            NLockGuard pass(view->lock());  // as the render pass holds it
            probe->armed = int(c.where);
            std::thread other([&] {
                for (const Step& step : c.steps) step(rig);
            });
            const bool reached = waitUntil([&] { return probe->reached.load(); }, 60.0);
            EXPECT_TRUE(reached);
            if (reached) {
                DeadlockWatchdog watchdog(
                    std::string("a render pass asking the video client while it calls ") + c.name);
                EXPECT_EQ(rig.client->serverFeatures(), (std::vector<int64_t>{kQDPVideoFeatureLockScreen}));
                (void)rig.client->frameStatistics();
                (void)rig.client->framesPerSecond();
                EXPECT_FALSE(rig.client->isStopped());
            }
            pass.unlock();
            other.join();
        }
        probe->armed = -1;
    }
}

}  // namespace
