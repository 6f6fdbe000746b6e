// A QDP session's video drawn by the remote-screen renderer: the session talks to the project's QDP
// test server over TCP on 127.0.0.1, its renderer is the program's holder (renderers made by the
// remote-screen renderer's own factory), and the renderer announced on the GUI thread builds its scene
// on a private Xvfb's llvmpipe context. The holder hands the VIDEO channel its layers: a video layer
// for H.264 (decoded in software, drawn by the view's video sprite) and a frame-buffer layer for NVS.
// The snapshot of the remote screen is compared with the picture the server encoded. A finished frame
// and the view's fit, each asking the other's side something, go on without waiting for each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QDPTestControlServer.h"
#include "QDPTestVideoChannel.h"
#include "QDPTestVideoFrames.h"
#include "RendererHolderTestSupport.h"
#include "RendererSessionFixture.h"
#include "RendererTestSupport.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"
#include "media/codecs/NOpenH264Decoder.h"
#include "media/imaging/NBitmap.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/transforms/NMediaTransform.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/QDRemoteDisplay.h"
#include "qdp/channels/QDPVideoClient.h"
#include "qdp/channels/QDPVideoOut.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/QDGLRendererStartup.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/layers/QDGLVideoLayer.h"
#include "settings/QDPSettings.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBServerSettings.h"
#include "support/DeadlockWatchdog.h"
#include "support/LiveThreads.h"
#include "support/NGLPixelFixture.h"
#include "support/QtTestSupport.h"

namespace {

using Video = QDPTestVideoChannel;
constexpr double kQDPSessionWait = 60.0;

// What the session told its owner; init-finished and validation are answered as the user interface does.
class QDPOwner : public NObject {
    N_OBJECT(QDPOwner)
public:
    std::mutex mutex;
    std::vector<std::string> events;
    void add(const std::string& e) {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(e);
    }

protected:
    ~QDPOwner() override = default;
};

NRef<RFBServerSettings> computer(int64_t port) {
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeQDP, NSTR("Office"), NSTR("127.0.0.1"), nullptr);
    QDPSettings* qdp = ncast<QDPSettings>(settings.get());
    if (!qdp) return nullptr;
    qdp->setPort(port);
    (void)qdp->setObjectForKey(kRFBAgentUseAgentNone, kRFBKeyAgentUseAgentKind);
    (void)qdp->setObjectForKey(kRFBQDPProtocolTCP, kQDPKeyProtocol);
    (void)qdp->setBoolForKey(false, kQDPKeyEnableSound);
    (void)qdp->setObjectForKey(NNumber::numberWithInt(kQDPAuthSystemLogon).get(), kQDPKeyAuthType);
    (void)qdp->setObjectForKey(NSTR("alice"), kQDPKeyUsername);
    (void)qdp->setObjectForKey(NSTR("Wonderland-7"), kQDPKeyPassword);
    return settings;
}

// OpenH264's decoder (software) and the NVS screen decoder: what this system decodes with.
NRef<NClassFactory> decoders() {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(NOpenH264Decoder::kClass, NVideoDecoder::kClass,
                                    &nclassFactoryCreate<NOpenH264Decoder>, 1);
    factory->registerImplementation(QDPNVSDecoder::kClass, kQDPDecoderInterface,
                                    &nclassFactoryCreate<QDPNVSDecoder>, 1);
    return factory;
}

// Top row first, R G B A bytes.
const uint8_t* snapshotPixel(NBitmapGeneric* shot, int x, int y) {
    return shot->pixelData() + y * shot->bytesPerRow() + x * 4;
}

double psnr(NBitmapGeneric* shot, const std::vector<uint8_t>& rgb, int width, int height) {
    double squares = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = snapshotPixel(shot, x, y);
            const uint8_t* q = rgb.data() + (size_t(y) * width + x) * 3;
            for (int c = 0; c < 3; ++c) squares += double(p[c] - q[c]) * double(p[c] - q[c]);
        }
    const double mse = squares / (double(width) * height * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::string firstDifference(NBitmapGeneric* shot, const std::vector<uint8_t>& rgb, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = snapshotPixel(shot, x, y);
            const uint8_t* q = rgb.data() + (size_t(y) * width + x) * 3;
            // One step either way covers llvmpipe's texture path.
            if (std::abs(p[0] - q[0]) > 1 || std::abs(p[1] - q[1]) > 1 || std::abs(p[2] - q[2]) > 1)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) +
                       " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " for " +
                       std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]);
        }
    return "";
}

class QDPSessionIntoRenderer : public rendersession::SessionRendererTest {
protected:
    void TearDown() override {
        if (session) {
            session->cancel();
            EXPECT_TRUE(pumpUntil([&] { return session->hasFinished(); }, kQDPSessionWait));
        }
        session = nullptr;
        if (server) server->stopServing();
        // The session's threads end by themselves after its end was reported (the last one may tear
        // the session down): none of them may outlive the test, nor still run when the process exits.
        for (const char* name : {"QDP", "QDPVideoClient", "QDPTransportSrc", "QDPMultichannel"})
            EXPECT_TRUE(pumpUntil([&] { return liveThreadsNamed(name) == 0; }, kQDPSessionWait))
                << liveThreadsNamed(name) << " thread(s) " << name << " still run";
        rendersession::SessionRendererTest::TearDown();
    }

    void serveAndStart(Video::Stream stream, int width, int height) {
        serveAndStart(stream, {Video::Display{1, {{0, 0}, {width, height}}, {{0, 0}, {width, height}}}},
                      false);
    }
    // `split`: every display in a view of its own (the user's display choice).
    void serveAndStart(Video::Stream stream, std::vector<Video::Display> displays, bool split) {
        Video::Config config;
        config.stream = stream;
        config.displays = std::move(displays);
        video = std::make_unique<Video>(std::move(config));
        QDPTestControlServer::Config control;
        server = std::make_unique<QDPTestControlServer>(control, QDPTestServer::Transport::TCP);
        server->setVideoChannel(video.get());
        server->serve();

        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = computer(server->server().endpoint()->port());
        ASSERT_TRUE(args->settings);
        if (split) ncast<QDPSettings>(args->settings.get())->setActiveDisplayID(kQDPSplitDisplayID);
        session = NRef<QDRemoteConnectionQDP>(
            ncast<QDRemoteConnectionQDP>(QDRemoteConnection::connectionWithSettings(args.get()).get()));
        ASSERT_TRUE(session);
        session->setChannelFactory(decoders().get());
        session->setRenderer(holder.get());
        QDRemoteConnection::Callbacks& lists = session->callbacks();
        lists.error.addFunction(
            owner.get(), +[](QDPOwner* o, QDRemoteConnection::Ref, int32_t code) {
                o->add("error " + std::to_string(code));
            });
        lists.initFinished.addFunction(
            owner.get(), +[](QDPOwner*, QDRemoteConnection::Ref s, int32_t code) {
                if (code == 0) s->continueWithInit();
            });
        lists.validated.addFunction(
            owner.get(), +[](QDPOwner*, QDRemoteConnection::Ref s) { s->continueWithInit(); });
        ASSERT_EQ(session->start().code(), NResultOK.code());
    }

    // The main display's current layer, read under the session's lock.
    NRef<NObject> currentLayer() {
        NLockGuard guard(session->sessionLock().recursiveLock());
        NRef<QDRemoteDisplay> display = session->mainDisplay();
        NRef<QDPVideoClient> client = display ? display->videoClient : nullptr;
        return client ? client->currentLayer() : nullptr;
    }
    // Draws the view (the first one by default) until `good` accepts its snapshot of the whole remote
    // screen it shows; false at the limit.
    bool drawUntil(int width, int height, const std::function<bool(NBitmapGeneric*)>& good,
                   size_t viewIndex = 0) {
        return pumpUntil(
            [&] {
                if (!views || views->made.size() <= viewIndex) return false;
                QDGLRenderer* shown = views->made[viewIndex].get();
                (void)shown->draw();
                NRef<NBitmap> shot = shown->snapshotBitmap(NIntSize{width, height});
                NBitmapGeneric* pixels = ncast<NBitmapGeneric>(shot.get());
                return pixels && pixels->size().width == width && pixels->size().height == height &&
                       good(pixels);
            },
            kQDPSessionWait);
    }

    NRef<QDPOwner> owner = nnew<QDPOwner>();
    std::unique_ptr<Video> video;
    std::unique_ptr<QDPTestControlServer> server;
    NRef<QDRemoteConnectionQDP> session;
};

TEST_F(QDPSessionIntoRenderer, NVSIsDrawnExactlyThroughTheHoldersFrameBufferLayer) {
    constexpr int kWidth = 320, kHeight = 240;
    serveAndStart(Video::Stream::NVS, kWidth, kHeight);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        pumpUntil([&] { return video->acks().size() >= 3 || session->hasFinished(); }, kQDPSessionWait));
    ASSERT_FALSE(session->hasFinished());
    NRef<NObject> layer = currentLayer();
    EXPECT_NE(ncast<QDGLFrameBufferLayer>(layer.get()), nullptr);  // the renderer's own layer

    // Every acknowledged frame was drawn into the frame buffer; the last one is what the view shows.
    int32_t width = 0, height = 0;
    std::vector<uint8_t> picture;
    std::string difference = "no picture";
    EXPECT_TRUE(drawUntil(kWidth, kHeight, [&](NBitmapGeneric* shot) {
        picture = video->lastPicture(&width, &height);
        if (width != kWidth || height != kHeight) return false;
        difference = firstDifference(shot, picture, width, height);
        return difference.empty();
    })) << difference;
}

// The server encodes its pictures as BT.601 limited range, as encoders take them, and the view's video
// effect turns the decoded planes back the same way: the snapshot is the source picture but for the
// codec's loss.
TEST_F(QDPSessionIntoRenderer, H264IsDrawnByTheViewsVideoSprite) {
    constexpr int kWidth = 640, kHeight = 360;
    serveAndStart(Video::Stream::H264, kWidth, kHeight);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        pumpUntil([&] { return video->acks().size() >= 3 || session->hasFinished(); }, kQDPSessionWait));
    ASSERT_FALSE(session->hasFinished());
    NRef<NObject> layer = currentLayer();
    EXPECT_NE(ncast<QDGLVideoLayer>(layer.get()), nullptr);  // the renderer's video layer
    EXPECT_EQ(ncast<QDPVideoLayer>(layer.get()), nullptr);   // not the processor-side one

    int32_t width = 0, height = 0;
    double measured = 0;
    EXPECT_TRUE(drawUntil(kWidth, kHeight,
                          [&](NBitmapGeneric* shot) {
                              std::vector<uint8_t> picture = video->lastPicture(&width, &height);
                              if (width != kWidth || height != kHeight) return false;
                              measured = psnr(shot, picture, width, height);
                              return measured >= 35.0;
                          }))
        << "PSNR " << measured << " dB";
}

// Two remote displays, each in a view of its own: the holder makes one view per display, each view's
// layer carries its display's id and its place in the display list, and each view shows its own
// display's picture (the server draws each display's differently), exactly.
TEST_F(QDPSessionIntoRenderer, EachDisplayIsShownInAViewOfItsOwn) {
    struct Shown {
        uint32_t id;
        uint64_t order;
        int width, height;
    };
    const Shown displays[] = {{1, 0, 320, 240}, {2, 1, 160, 120}};
    serveAndStart(Video::Stream::NVS,
                  {Video::Display{1, {{0, 0}, {320, 240}}, {{0, 0}, {320, 240}}},
                   Video::Display{2, {{320, 0}, {160, 120}}, {{320, 0}, {160, 120}}}},
                  true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (session->hasFinished()) return true;
            if (views->made.size() < 2) return false;
            return std::all_of(views->made.begin(), views->made.end(),
                               [](const NRef<QDGLRenderer>& v) { return v->hasContent(); });
        },
        kQDPSessionWait));
    ASSERT_FALSE(session->hasFinished());
    EXPECT_FALSE(holder->isSingleView());
    ASSERT_EQ(views->made.size(), 2u);
    NRef<NArray> held = holder->layers();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->count(), 2u);

    // The view of each display, told apart by its layer.
    std::vector<size_t> viewOf(std::size(displays), views->made.size());
    for (size_t v = 0; v < views->made.size(); ++v) {
        NRef<NArray> layers = views->made[v]->layers();
        ASSERT_TRUE(layers);
        ASSERT_EQ(layers->count(), 1u);
        QDPLayer* layer = ncast<QDPLayer>(layers->objectAtIndexNoRetain(0));
        ASSERT_NE(layer, nullptr);
        EXPECT_NE(ncast<QDGLFrameBufferLayer>(layer), nullptr);
        NLockGuard guard(layer->lock());
        for (size_t d = 0; d < std::size(displays); ++d) {
            if (uint32_t(layer->displayId()) != displays[d].id) continue;
            EXPECT_EQ(layer->displayOrder(), displays[d].order) << "display " << displays[d].id;
            viewOf[d] = v;
        }
    }
    for (size_t d = 0; d < std::size(displays); ++d) {
        SCOPED_TRACE("display " + std::to_string(displays[d].id));
        ASSERT_LT(viewOf[d], views->made.size());
        std::string difference = "no picture";
        EXPECT_TRUE(drawUntil(
            displays[d].width, displays[d].height,
            [&](NBitmapGeneric* shot) {
                int32_t width = 0, height = 0;
                std::vector<uint8_t> picture = video->lastPictureOfDisplay(displays[d].id, &width, &height);
                if (width != displays[d].width || height != displays[d].height) return false;
                difference = firstDifference(shot, picture, width, height);
                return difference.empty();
            },
            viewOf[d]))
            << difference;
    }
    EXPECT_NE(viewOf[0], viewOf[1]);
}

// ---- a finished frame meets the fit ----

// Holds the first pipeline thread that tells its layer of a finished frame until the test lets it go.
class FrameHold {
public:
    void park() {
        std::unique_lock<std::mutex> hold(mutex_);
        if (!armed_) return;
        armed_ = false;
        parked_ = true;
        changed_.notify_all();
        changed_.wait(hold, [this] { return released_; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool parked() {
        std::lock_guard<std::mutex> hold(mutex_);
        return parked_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = true, parked_ = false, released_ = false;
};

// The renderer's frame-buffer layer, whose finished-frame call waits at the hold before it asks the
// view's render manager for a frame.
class HeldFrameBufferLayer : public QDGLFrameBufferLayer {
    N_OBJECT(HeldFrameBufferLayer)
public:
    HeldFrameBufferLayer(RFBFramebuffer* frameBuffer, FrameHold* hold) : hold_(hold) {
        if (frameBuffer) frameBuffer->retain();
        source_ = frameBuffer;
    }
    void* cast(const char* token) override {
        N_CAST_AS(HeldFrameBufferLayer)
        return QDGLFrameBufferLayer::cast(token);
    }
    void updateFinished() override {
        hold_->park();
        QDGLFrameBufferLayer::updateFinished();
    }

protected:
    ~HeldFrameBufferLayer() override = default;

private:
    FrameHold* hold_;  // the fixture's, which releases it before the session goes
};

class HeldFrameHolder : public QDGLRendererHolder {
    N_OBJECT(HeldFrameHolder)
public:
    HeldFrameHolder(QDGLRendererFactory* factory, FrameHold* hold)
        : QDGLRendererHolder(factory), hold_(hold) {}
    void* cast(const char* token) override {
        N_CAST_AS(HeldFrameHolder)
        return QDGLRendererHolder::cast(token);
    }
    NRef<NObject> newFrameBufferLayer(RFBFramebuffer* frameBuffer) override {
        if (!frameBuffer) return nullptr;
        return NRef<NObject>(nnew<HeldFrameBufferLayer>(frameBuffer, hold_).get());
    }

protected:
    ~HeldFrameHolder() override = default;

private:
    FrameHold* hold_;
};

// The viewer's side of a view-scale event: what it does with the scale.
class ViewScaleListener : public NObject {
    N_OBJECT(ViewScaleListener)
public:
    static void heard(ViewScaleListener* self, double scale) { self->onScale(scale); }
    std::function<void(double)> onScale;

protected:
    ~ViewScaleListener() override = default;
};

class QDPSessionFrameMeetsTheFit : public QDPSessionIntoRenderer {
protected:
    void SetUp() override {
        QDPSessionIntoRenderer::SetUp();
        if (HasFatalFailure()) return;
        holder->removeListenersForTarget(views.get());
        holder = nnew<HeldFrameHolder>(qdglRemoteScreenRendererFactory(), &hold);
        views->listenTo(holder.get());
    }
    void TearDown() override {
        hold.release();  // a failed test may have left the pipeline held
        QDPSessionIntoRenderer::TearDown();
    }

    FrameHold hold;
};

// The road of a hang seen in the program: the render pass fits the remote screen to the view and
// reports the new view scale; the viewer's listener rebuilds its menu and asks the session whether the
// screen lock is supported (the video client's server features). Meanwhile the video pipeline has
// drawn a frame and its layer asks the view's render manager for the next frame. Here the pipeline
// is held in that call until the listener runs, which lets it go and asks its question: neither side
// may hold its own lock while it waits for the other's.
TEST_F(QDPSessionFrameMeetsTheFit, AFinishedFrameAndTheFitsLockQuestionDoNotWaitForEachOther) {
    constexpr int kWidth = 320, kHeight = 240;
    serveAndStart(Video::Stream::NVS, kWidth, kHeight);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pumpUntil([&] { return hold.parked() || session->hasFinished(); }, kQDPSessionWait));
    ASSERT_FALSE(session->hasFinished());
    ASSERT_GE(session->state(), int32_t(QDRemoteConnectionQDP::kStateReady));  // it answers from the client
    QDGLRenderer* shown = view();
    ASSERT_NE(shown, nullptr);

    bool answered = false, supported = false;
    NRef<ViewScaleListener> viewer = nnew<ViewScaleListener>();
    viewer->onScale = [&](double) {
        if (answered) return;
        hold.release();
        supported = session->lockScreenSupported();
        answered = true;
    };
    shown->viewScaleChangedListeners.addFunction(viewer.get(), &ViewScaleListener::heard);
    shown->setReportsScaleChanges(true, false);
    // A new screen scale (the window moved to another screen): the next passes fit and report.
    shown->resize(NRect{{0, 0}, {double(viewWidth), double(viewHeight)}}, 2, 1, 1);
    {
        DeadlockWatchdog watchdog(
            "the view's fit asking the QDP session while its video pipeline finishes a frame");
        EXPECT_TRUE(pumpUntil(
            [&] {
                if (NGLRenderManager* shownManager = shown->renderManager())
                    shownManager->performDeferredUpdates();
                (void)shown->draw();
                return answered;
            },
            kQDPSessionWait));
    }
    EXPECT_TRUE(supported);  // the server offers the screen lock
    // The pipeline went on: the rest of the frames are drawn and acknowledged.
    EXPECT_TRUE(
        pumpUntil([&] { return video->acks().size() >= 3 || session->hasFinished(); }, kQDPSessionWait));
    EXPECT_FALSE(session->hasFinished());
    shown->viewScaleChangedListeners.removeAll();
}

}  // namespace
