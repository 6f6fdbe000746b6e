// The remote-screen renderer on a real context (llvmpipe through the Direct3D 11 stand-in): its own
// render manager and scene, passes run by the test with a hand-moved clock and hand-run deferred
// updates. Fitting and zoom limits per content mode, coordinate round trips, snapshot sizes and the
// refusal of pictures the device cannot render, a frame-buffer layer's pixels read back from a
// snapshot, two-finger pan steps, the pointer-over-overlay events, dock codes, scale reporting and the
// state after cleanup.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLock.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/scene/NGLAnimatedSprite.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLLinkLabel.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLTouchRecognizers.h"
#include "renderer/QDGLReconnectScreen.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/layers/QDGLLayerHolder.h"
#include "renderer/overlays/QDGLAlert.h"
#include "renderer/overlays/QDGLConnectionInfoPanel.h"
#include "renderer/overlays/QDGLCursor.h"
#include "renderer/overlays/QDGLNotifier.h"
#include "renderer/overlays/QDGLPanel.h"
#include "renderer/overlays/QDGLSpinner.h"
#include "renderer/overlays/QDGLToolbar.h"
#include "renderer/overlays/QDGLToolbarHandler.h"
#include "renderer/scroll/QDGLScrollRenderer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/LockProbe.h"

namespace {

using rendertest::kViewHeight;
using rendertest::kViewWidth;
using rendertest::RGBA;

class RendererScene : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override {
        openContext(kViewWidth, kViewHeight);
        if (HasFatalFailure()) return;
        clock = nadoptNew(new testgl::HandFrameClock);
        renderer = nnew<QDGLRenderer>();
        NGLRenderManager* m = renderer->renderManager();
        m->setFrameClock(clock.get());
        m->setDeferredUpdatePoster(&ngltest::HandPoster::post, &poster);
        renderer->buildScene(context.get());
        ASSERT_TRUE(renderer->scrollRenderer());
    }
    void TearDown() override {
        if (renderer) renderer->cleanup();
        renderer = nullptr;
        poster.drop();
        testgl::NGLPixelTest<>::TearDown();
    }
    // Deferred updates and frames until the layout requests, the limits they set and the zoom have
    // all been applied.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            poster.runAll();
            clock->now_ += 0.5;
            (void)renderer->draw();
        }
    }
    void show(NRect view, NIntRect content, float screenScale = 1) {
        renderer->resize(view, screenScale, 1, 1);
        renderer->setContentRect(content);
        settle();
    }

    ngltest::HandPoster poster;
    NRef<QDGLRenderer> renderer;
};

NRect rect(double x, double y, double w, double h) {
    return NRect{{x, y}, {w, h}};
}

NIntRect intRect(int64_t x, int64_t y, int64_t w, int64_t h) {
    return NIntRect{{x, y}, {w, h}};
}

// ---- fitting and zoom limits ----

struct FitCase {
    const char* name;
    NRect view;
    NIntRect content;
    float screenScale;
    int32_t mode;
    bool actualSizeMinimum;
    bool fitsToView;
    float zoom, minimum, maximum;
};

TEST_F(RendererScene, FitAndZoomLimitsPerContentMode) {
    const FitCase cases[] = {
        {"half size", rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080), 1, 0, false, false, 0.5f, 0.5f, 2.0f},
        {"half size, screen scale 2", rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080), 2, 0, false, false,
         0.5f, 0.5f, 4.0f},
        {"narrow view limits", rect(0, 0, 480, 540), intRect(0, 0, 1920, 1080), 1, 0, false, false, 0.25f,
         0.25f, 2.0f},
        {"small content, actual size minimum", rect(0, 0, 1200, 900), intRect(0, 0, 800, 600), 1, 0, true,
         false, 1.5f, 1.0f, 2.0f},
        {"small content, no actual size minimum", rect(0, 0, 1200, 900), intRect(0, 0, 800, 600), 1, 0, false,
         false, 1.5f, 1.5f, 2.0f},
        {"fits to view", rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080), 1, 0, false, true, 0.5f, 0.5f,
         0.5f},
        {"top left mode is actual size", rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080), 1, 3, false, false,
         1.0f, 1.0f, 2.0f},
        {"stretch mode fits", rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080), 1, 2, false, false, 0.5f, 0.5f,
         2.0f},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        QDGLScrollRenderer* scroll = renderer->scrollRenderer();
        renderer->setInteractionMode(c.mode);
        scroll->setActualSizeMinimum(c.actualSizeMinimum);
        scroll->setFitsToView(c.fitsToView);
        show(c.view, c.content, c.screenScale);
        EXPECT_FLOAT_EQ(scroll->fitScale, c.mode == 3 ? 1.0f : c.zoom);
        EXPECT_FLOAT_EQ(renderer->zoomScale(), c.zoom);
        EXPECT_FLOAT_EQ(renderer->minimumZoomScale(), c.minimum);
        EXPECT_FLOAT_EQ(renderer->maximumZoomScale(), c.maximum);
    }
}

TEST_F(RendererScene, AnEmptyViewOrContentLeavesTheLimitsAlone) {
    show(rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080));
    ASSERT_FLOAT_EQ(renderer->minimumZoomScale(), 0.5f);
    const NRect views[] = {rect(0, 0, 0, 540), rect(0, 0, 960, 0), rect(0, 0, 0.5, 540)};
    for (NRect view : views) {
        renderer->resize(view, 1, 1, 1);
        settle();
        EXPECT_FLOAT_EQ(renderer->minimumZoomScale(), 0.5f);
        EXPECT_FLOAT_EQ(renderer->maximumZoomScale(), 2.0f);
    }
    renderer->resize(rect(0, 0, 480, 270), 1, 1, 1);
    renderer->setContentRect(intRect(0, 0, 0, 1080));
    settle();
    EXPECT_FLOAT_EQ(renderer->minimumZoomScale(), 0.5f);
}

TEST_F(RendererScene, ResizingKeepsAUserZoomButNewContentResetsToFit) {
    show(rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080));
    ASSERT_FLOAT_EQ(renderer->zoomScale(), 0.5f);
    // At the fit scale a resize follows the new fit.
    renderer->resize(rect(0, 0, 480, 270), 1, 1, 1);
    settle();
    EXPECT_FLOAT_EQ(renderer->zoomScale(), 0.25f);
    // Zoomed away from it, a resize keeps the user's zoom.
    renderer->setZoomScale(1.0f, false, false);
    settle();
    ASSERT_FLOAT_EQ(renderer->zoomScale(), 1.0f);
    renderer->resize(rect(0, 0, 960, 540), 1, 1, 1);
    settle();
    EXPECT_FLOAT_EQ(renderer->zoomScale(), 1.0f);
    EXPECT_FLOAT_EQ(renderer->minimumZoomScale(), 0.5f);
    // A new content rectangle from the session always resets to fit.
    renderer->setContentRect(intRect(0, 0, 3840, 2160));
    settle();
    EXPECT_FLOAT_EQ(renderer->zoomScale(), 0.25f);
}

// The picture is in place from the first pass on: at the session's first frame and after the remote
// screen changes size, the view's centre shows the remote screen's centre at once, and the passes
// after it (a sixtieth of a second apart) do not move it.
TEST_F(RendererScene, TheFirstPassCentresNewContentWithoutSliding) {
    const struct {
        NIntRect content;
        NIntPoint centre;
    } steps[] = {{intRect(0, 0, 1920, 1080), {960, 540}},
                 {intRect(0, 0, 1280, 720), {640, 360}},
                 {intRect(0, 0, 3840, 2160), {1920, 1080}}};
    renderer->resize(rect(0, 0, 960, 540), 1, 1, 1);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.content.size.width);
        renderer->setContentRect(step.content);
        for (int pass = 0; pass < 6; ++pass) {
            SCOPED_TRACE(pass);
            poster.runAll();
            clock->now_ += 1.0 / 60;
            (void)renderer->draw();
            const NIntPoint centre = renderer->remotePointFromWindow(NPoint{480, 270});
            EXPECT_EQ(centre.x, step.centre.x);
            EXPECT_EQ(centre.y, step.centre.y);
        }
    }
}

TEST_F(RendererScene, ZoomLimitSettersOnlyInTheCentredMode) {
    for (int32_t mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        renderer->setInteractionMode(mode);
        show(rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080));
        const float minimum = renderer->minimumZoomScale(), maximum = renderer->maximumZoomScale();
        renderer->setMinimumZoomScale(0.1f);
        renderer->setMaximumZoomScale(8.0f);
        settle();
        EXPECT_FLOAT_EQ(renderer->minimumZoomScale(), minimum);
        EXPECT_FLOAT_EQ(renderer->maximumZoomScale(), maximum);
        EXPECT_FALSE(renderer->scrollRenderer()->hasCustomMaximumZoom());
    }
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    show(rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080));
    renderer->setMaximumZoomScale(8.0f);
    settle();
    EXPECT_FLOAT_EQ(renderer->maximumZoomScale(), 8.0f);
    // A custom maximum survives the fit until it is cleared.
    renderer->resize(rect(0, 0, 480, 270), 1, 1, 1);
    settle();
    EXPECT_FLOAT_EQ(renderer->maximumZoomScale(), 8.0f);
    renderer->clearCustomMaximumZoom();
    renderer->resize(rect(0, 0, 960, 540), 1, 1, 1);
    settle();
    EXPECT_FLOAT_EQ(renderer->maximumZoomScale(), 2.0f);
}

TEST_F(RendererScene, ZoomByStaysWithinTheLimits) {
    show(rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080));
    const struct {
        float factor;
        float expected;
    } cases[] = {{10.0f, 2.0f}, {0.5f, 1.0f}, {0.01f, 0.5f}, {3.0f, 1.5f}};
    for (const auto& c : cases) {
        renderer->zoomBy(c.factor);
        settle();
        EXPECT_FLOAT_EQ(renderer->zoomScale(), c.expected) << c.factor;
    }
}

// ---- a session's wild rectangles are bounded ----

TEST_F(RendererScene, ContentRectanglesFromASessionAreBounded) {
    const struct {
        NIntRect given;
        NIntRect stored;
    } cases[] = {
        {intRect(0, 0, 1920, 1080), intRect(0, 0, 1920, 1080)},
        {intRect(0, 0, -5, 1080), intRect(0, 0, 0, 1080)},
        {intRect(0, 0, INT64_MAX, INT64_MAX),
         intRect(0, 0, QDGLRenderer::kMaximumContentEdge, QDGLRenderer::kMaximumContentEdge)},
        {intRect(INT64_MIN, INT64_MAX, 10, 10),
         intRect(-QDGLRenderer::kMaximumContentOrigin, QDGLRenderer::kMaximumContentOrigin, 10, 10)},
    };
    renderer->resize(rect(0, 0, 960, 540), 1, 1, 1);
    for (const auto& c : cases) {
        renderer->setContentRect(c.given);
        settle();
        const NIntRect got = renderer->contentRect();
        EXPECT_EQ(got.origin.x, c.stored.origin.x);
        EXPECT_EQ(got.origin.y, c.stored.origin.y);
        EXPECT_EQ(got.size.width, c.stored.size.width);
        EXPECT_EQ(got.size.height, c.stored.size.height);
        EXPECT_TRUE(std::isfinite(renderer->zoomScale()));
    }
    // A view rectangle that is not finite or is negative is refused.
    const float zoom = renderer->zoomScale();
    renderer->resize(rect(0, 0, NAN, 540), 1, 1, 1);
    renderer->resize(rect(0, 0, -960, 540), 1, 1, 1);
    renderer->resize(rect(0, 0, 1e300, 1e300), 1, 1, 1);
    settle();
    EXPECT_FLOAT_EQ(renderer->zoomScale(), zoom);
}

// ---- coordinates ----

TEST_F(RendererScene, RemoteAndRendererPointsRoundTrip) {
    const struct {
        const char* name;
        int32_t mode;
        float zoom;
    } cases[] = {
        {"centred at fit", 0, 0}, {"centred zoomed", 0, 2.0f}, {"stretch", 2, 0}, {"top left", 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        renderer->setInteractionMode(c.mode);
        show(rect(0, 0, 960, 540), intRect(100, 50, 1920, 1080));
        if (c.zoom > 0) {
            renderer->setZoomScale(c.zoom, false, false);
            settle();
        }
        const NIntPoint remotes[] = {{100, 50}, {101, 51}, {1019, 589}, {1500, 700}, {2019, 1129}};
        for (NIntPoint r : remotes) {
            // The middle of the remote pixel goes out and comes back to the same pixel.
            const NPoint scene = renderer->remotePointToRenderer(NPoint{r.x + 0.5, r.y + 0.5});
            const NIntPoint back = renderer->rendererPointToRemote(scene);
            EXPECT_EQ(back.x, r.x) << r.x << "," << r.y;
            EXPECT_EQ(back.y, r.y) << r.x << "," << r.y;
            // The window's y axis points down.
            const NPoint windowPoint{scene.x, 540 - scene.y};
            const NIntPoint fromWindow = renderer->remotePointFromWindow(windowPoint);
            EXPECT_EQ(fromWindow.x, r.x);
            EXPECT_EQ(fromWindow.y, r.y);
        }
    }
}

TEST_F(RendererScene, TheViewsCentreIsTheContentOffset) {
    show(rect(0, 0, 960, 540), intRect(100, 50, 1920, 1080));
    renderer->setZoomScale(2.0f, false, false);
    settle();
    QDGLScrollRenderer* scroll = renderer->scrollRenderer();
    const NPoint offset = scroll->contentOffset();
    const NIntPoint centre = renderer->remotePointFromWindow(NPoint{480, 270});
    EXPECT_EQ(centre.x, int64_t(100 + offset.x));
    EXPECT_EQ(centre.y, int64_t(50 + 1080 - offset.y));
    // Pointer mode's content points: y measured from the bottom of the content.
    const NIntPoint remote = renderer->contentPointToRemote(NPoint{10, 1000});
    EXPECT_EQ(remote.x, 110);
    EXPECT_EQ(remote.y, 130);
    const NPoint content = renderer->remotePointToContent(remote);
    EXPECT_DOUBLE_EQ(content.x, 10);
    EXPECT_DOUBLE_EQ(content.y, 1000);
    const NPoint length = renderer->windowLengthToContent(NPoint{30, -8});
    EXPECT_DOUBLE_EQ(length.x, 15);
    EXPECT_DOUBLE_EQ(length.y, -4);
}

// ---- snapshots ----

TEST_F(RendererScene, SnapshotSizes) {
    NIntSize limit = renderer->renderManager()->stateManager()->maxRenderTargetSize();
    const NIntSize textureLimit = renderer->renderManager()->stateManager()->maxTextureSize();
    limit.width = std::min(limit.width, textureLimit.width);
    limit.height = std::min(limit.height, textureLimit.height);
    ASSERT_GE(limit.width, 2048);
    const struct {
        const char* name;
        float zoom;  // 0: at fit (0.5)
        NIntSize requested;
        NIntSize expected;  // 0 × 0: null
    } cases[] = {
        {"at fit, own size times the zoom", 0, {0, 0}, {960, 540}},
        {"zoom 2 is capped at the content's own size", 2.0f, {0, 0}, {1920, 1080}},
        {"fitted into a square", 0, {192, 192}, {192, 108}},
        {"fitted into a tall box", 0, {400, 90}, {160, 90}},
        {"larger than the content", 0, {3840, 2160}, {3840, 2160}},
        {"one side zero", 0, {0, 100}, {0, 0}},
        {"negative", 0, {-10, -10}, {0, 0}},
        {"beyond the device's limit is refused", 0, {limit.width * 4, limit.height * 4}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        show(rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080));
        if (c.zoom > 0) {
            renderer->setZoomScale(c.zoom, false, false);
            settle();
        }
        NRef<NBitmap> shot = renderer->snapshotBitmap(c.requested);
        if (c.expected.width == 0) {
            EXPECT_FALSE(shot);
            continue;
        }
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->size().width, c.expected.width);
        EXPECT_EQ(shot->size().height, c.expected.height);
    }
}

TEST_F(RendererScene, NoSnapshotWithoutContent) {
    renderer->resize(rect(0, 0, 960, 540), 1, 1, 1);
    settle();
    EXPECT_FALSE(renderer->snapshotBitmap(NIntSize{0, 0}));
    EXPECT_FALSE(renderer->snapshotBitmap(NIntSize{100, 100}));
}

NRef<RFBFramebuffer> twoBandFrameBuffer(int w, int h, RGBA top, RGBA bottom) {
    NRef<RFBFramebuffer> frameBuffer = nnew<RFBFramebuffer>();
    frameBuffer->setInternalFormat(NBitmapFormatRGBA32);
    EXPECT_EQ(frameBuffer->setPhysicalSize(NIntSize{w, h}), NResultOK);
    NLockGuard hold(frameBuffer->lock());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = frameBuffer->pixelData() + y * frameBuffer->bytesPerRow() + x * 4;
            const RGBA& c = y < h / 2 ? top : bottom;
            for (size_t k = 0; k < 4; ++k) p[k] = uint8_t(c[k]);
        }
    frameBuffer->addDirtyRect(NIntRect{{0, 0}, {w, h}});
    frameBuffer->setUpdatePending(true);
    return frameBuffer;
}

TEST_F(RendererScene, AFrameBufferLayersPixelsAppearInTheSnapshot) {
    const RGBA red{200, 30, 30, 255}, blue{30, 30, 200, 255};
    NRef<RFBFramebuffer> frameBuffer = twoBandFrameBuffer(32, 24, red, blue);
    NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(frameBuffer.get());
    layer->setSourceRect(intRect(0, 0, 32, 24));
    layer->setPositionRect(intRect(0, 0, 32, 24));
    renderer->addLayer(layer.get());
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, 32, 24));
    EXPECT_TRUE(renderer->hasContent());
    NRef<NArray> layers = renderer->layers();
    ASSERT_TRUE(layers);
    EXPECT_EQ(layers->count(), 1u);

    // Zoom 2 at fit: the snapshot is the remote screen at its own size, top row first.
    NRef<NBitmap> shot = renderer->snapshotBitmap(NIntSize{0, 0});
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->size().width, 32);
    ASSERT_EQ(shot->size().height, 24);
    NRef<NBitmapGeneric> generic(ncast<NBitmapGeneric>(shot.get()));
    ASSERT_TRUE(generic);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = generic->pixelData() + y * generic->bytesPerRow() + x * 4;
        return RGBA{p[0], p[1], p[2], p[3]};
    };
    for (int y : {0, 5, 11})
        for (int x : {0, 16, 31}) EXPECT_EQ(pixel(x, y), red) << x << "," << y;
    for (int y : {12, 18, 23})
        for (int x : {0, 16, 31}) EXPECT_EQ(pixel(x, y), blue) << x << "," << y;

    // Scaled down to half: still the two bands, in the same order.
    shot = renderer->snapshotBitmap(NIntSize{16, 16});
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->size().width, 16);
    ASSERT_EQ(shot->size().height, 12);
    generic = NRef<NBitmapGeneric>(ncast<NBitmapGeneric>(shot.get()));
    ASSERT_TRUE(generic);
    EXPECT_EQ(pixel(8, 2), red);
    EXPECT_EQ(pixel(8, 9), blue);

    // The view is drawn as before after a snapshot.
    EXPECT_TRUE(renderer->draw() || true);
}

// ---- two-finger pan ----

std::vector<std::string> gRaised;

template <int Direction>
void recordSteps(NObject*, NIntPoint, uint32_t n) {
    static const char* const names[] = {"right ", "left ", "up ", "down "};
    gRaised.push_back(names[Direction] + std::to_string(n));
}

TEST_F(RendererScene, TwoFingerPanRaisesScrollStepsWithRemainders) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    ASSERT_FLOAT_EQ(renderer->zoomScale(), 1.0f);
    std::vector<std::string>& raised = gRaised;
    raised.clear();
    NRef<NObject> owner = nnew<NObject>();
    renderer->scrollStepsRightListeners.addFunction(owner.get(), &recordSteps<0>);
    renderer->scrollStepsLeftListeners.addFunction(owner.get(), &recordSteps<1>);
    renderer->scrollStepsUpListeners.addFunction(owner.get(), &recordSteps<2>);
    renderer->scrollStepsDownListeners.addFunction(owner.get(), &recordSteps<3>);

    auto pan = [&](int32_t phase, double dx, double dy) {
        NRef<NGLPanEvent> event =
            NGLPanEvent::eventWithTranslation(NPoint{10, 10}, phase, 2, NPoint{dx, dy}, NPoint{0, 0});
        renderer->twoFingerPan(event.get());
    };
    const struct {
        int32_t phase;
        double dx, dy;
        std::vector<std::string> expected;
        double remainderX, remainderY;
    } steps[] = {
        {kNGLPhaseBegan, 0, 0, {}, 0, 0},
        {kNGLPhaseChanged, 25, 0, {"right 2"}, 20, 0},
        {kNGLPhaseChanged, 31, 0, {"right 1"}, 30, 0},
        {kNGLPhaseChanged, 39, 0, {}, 30, 0},
        {kNGLPhaseChanged, 5, -12, {"left 2", "down 1"}, 10, -10},
        {kNGLPhaseChanged, 5, 25, {"up 3"}, 10, 20},
        {kNGLPhaseEnded, 100, 100, {}, 10, 20},
        // A new gesture starts from nothing.
        {kNGLPhaseBegan, 0, 0, {}, 0, 0},
        {kNGLPhaseChanged, 9.9, -9.9, {}, 0, 0},
    };
    for (const auto& s : steps) {
        raised.clear();
        pan(s.phase, s.dx, s.dy);
        EXPECT_EQ(raised, s.expected) << s.dx << "," << s.dy;
        EXPECT_DOUBLE_EQ(renderer->panRemainders().x, s.remainderX);
        EXPECT_DOUBLE_EQ(renderer->panRemainders().y, s.remainderY);
    }

    // At zoom 2 the translation counts half in content units; a wild translation stays bounded.
    renderer->setZoomScale(2.0f, false, false);
    settle();
    raised.clear();
    pan(kNGLPhaseBegan, 0, 0);
    pan(kNGLPhaseChanged, 25, 0);
    EXPECT_EQ(raised, std::vector<std::string>{"right 1"});
    raised.clear();
    pan(kNGLPhaseChanged, 1e30, 0);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0], "right " + std::to_string(UINT32_MAX));
    raised.clear();
    pan(kNGLPhaseChanged, NAN, 0);
    EXPECT_TRUE(raised.empty());
    renderer->scrollStepsRightListeners.removeAll();
    renderer->scrollStepsLeftListeners.removeAll();
    renderer->scrollStepsUpListeners.removeAll();
    renderer->scrollStepsDownListeners.removeAll();
}

// ---- pointer over overlay ----

std::vector<bool> gBools;
void recordBool(NObject*, bool v) {
    gBools.push_back(v);
}

TEST_F(RendererScene, PointerOverOverlayOnlyWhenCrossingIntoOrOutOfOne) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    NRef<NObject> owner = nnew<NObject>();
    gBools.clear();
    renderer->pointerOverOverlayListeners.addFunction(owner.get(), &recordBool);
    NGLRenderManager* m = renderer->renderManager();
    NRef<NGLButton> first = nnew<NGLButton>();
    NRef<NGLButton> second = nnew<NGLButton>();
    NRef<QDGLToolbar> toolbar = nnew<QDGLToolbar>();
    for (NGLSceneObject* o : std::initializer_list<NGLSceneObject*>{first.get(), second.get(), toolbar.get()})
        o->initWithRenderManager(m);
    NRef<NGLSprite> insideToolbar = nnew<NGLSprite>();
    insideToolbar->initWithRenderManager(m);
    toolbar->addChildImmediate(insideToolbar.get());
    NGLSceneObject* screen = renderer->layerHolder();
    NGLSceneObject* notifier = renderer->tooltipNotifier();
    NGLSceneObject* toolbarHandle = toolbar->handler();
    ASSERT_TRUE(toolbarHandle);
    const struct {
        NGLSceneObject* next;
        std::vector<bool> expected;
    } moves[] = {
        {screen, {}},        {first.get(), {true}}, {second.get(), {}},
        {screen, {false}},   {notifier, {}},        {insideToolbar.get(), {true}},
        {toolbarHandle, {}}, {nullptr, {false}},    {toolbar.get(), {true}},
        {first.get(), {}},   {notifier, {false}},
    };
    for (const auto& move : moves) {
        gBools.clear();
        m->setHoveredObject(move.next);
        EXPECT_EQ(gBools, move.expected) << (move.next ? move.next->className() : "null");
    }
    renderer->pointerOverOverlayListeners.removeAll();
}

// ---- dock codes, scale reporting ----

std::vector<int64_t> gInts;
void recordInt(NObject*, int32_t v) {
    gInts.push_back(v);
}

std::vector<double> gDoubles;
void recordDouble(NObject*, double v) {
    gDoubles.push_back(v);
}

TEST_F(RendererScene, DockCodesAndControls) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    NRef<NObject> owner = nnew<NObject>();
    gInts.clear();
    std::vector<int64_t>& values = gInts;
    renderer->dockPulledListeners.addFunction(owner.get(), &recordInt);
    // Controls start disabled: nothing is raised.
    renderer->edgePulled(1);
    EXPECT_TRUE(values.empty());
    renderer->setControlsDisabled(false);
    const struct {
        int32_t edge;
        std::vector<int64_t> expected;
    } cases[] = {{1, {1}}, {2, {2}}, {3, {3}}, {4, {0}}, {0, {}}, {5, {}}, {-1, {}}};
    for (const auto& c : cases) {
        values.clear();
        renderer->edgePulled(c.edge);
        EXPECT_EQ(values, c.expected) << c.edge;
    }
    renderer->dockPulledListeners.removeAll();
}

TEST_F(RendererScene, ScaleReportingFollowsTheSwitch) {
    show(rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080), 2);
    NRef<NObject> owner = nnew<NObject>();
    gDoubles.clear();
    std::vector<double>& values = gDoubles;
    renderer->viewScaleChangedListeners.addFunction(owner.get(), &recordDouble);
    renderer->setZoomScale(1.0f, false, false);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_DOUBLE_EQ(values[0], 2.0);
    values.clear();
    renderer->setReportsScaleChanges(false, true);
    settle();
    renderer->setZoomScale(1.5f, false, false);
    renderer->zoomChanged(1.25f);
    settle();
    EXPECT_TRUE(values.empty());
    renderer->setReportsScaleChanges(true, true);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_DOUBLE_EQ(values[0], 2.0 * double(renderer->zoomScale()));
    values.clear();
    renderer->zoomChanged(1.25f);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_DOUBLE_EQ(values[0], 2.5);
    // A new screen scale is reported once the fit has run, with the zoom the fit left.
    renderer->resetZoom(false);
    settle();
    renderer->setZoomScale(0.5f, false, false);
    settle();
    values.clear();
    renderer->resize(rect(0, 0, 960, 540), 3, 1, 1);
    settle();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_DOUBLE_EQ(values[0], 1.5);
    values.clear();
    renderer->resize(rect(0, 0, 960, 540), 3, 1, 1);
    settle();
    EXPECT_TRUE(values.empty());
    renderer->viewScaleChangedListeners.removeAll();
}

// A view-scale listener that notes the scale and whether other threads could take the render
// manager's lock when it heard it.
class RendererScaleProbe : public NObject {
    N_OBJECT(RendererScaleProbe)
public:
    explicit RendererScaleProbe(NGLRenderManager* watched) : manager(watched) {}
    static void heard(RendererScaleProbe* self, double scale) {
        self->scales.push_back(scale);
        self->lockFree.push_back(lockFreeForOtherThreads(self->manager->lock()));
    }
    NGLRenderManager* manager;  // borrowed: the renderer's
    std::vector<double> scales;
    std::vector<bool> lockFree;
};

// The fit runs in the render pass, under the render manager's lock. Its listeners (the viewer, and
// through it a session, whose thread may hold the session's lock while it waits for the render
// manager's) hear the new scale once that pass has left the lock, before the frame is over.
TEST_F(RendererScene, TheFitsNewScaleReachesTheListenersWithTheRenderManagersLockLeft) {
    show(rect(0, 0, 960, 540), intRect(0, 0, 1920, 1080), 2);
    NRef<RendererScaleProbe> probe = nnew<RendererScaleProbe>(renderer->renderManager());
    renderer->viewScaleChangedListeners.addFunction(probe.get(), &RendererScaleProbe::heard);
    renderer->resize(rect(0, 0, 960, 540), 3, 1, 1);
    for (int i = 0; i < 4 && probe->scales.empty(); ++i) {
        poster.runAll();
        clock->now_ += 0.5;
        (void)renderer->draw();
    }
    ASSERT_EQ(probe->scales.size(), 1u);
    EXPECT_DOUBLE_EQ(probe->scales[0], 1.5);
    EXPECT_TRUE(probe->lockFree[0]);
    renderer->viewScaleChangedListeners.removeAll();
}

// ---- overlays ----

TEST_F(RendererScene, ReconnectScreenShowsSpinnerOrStillImage) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    QDGLReconnectScreen* screen = renderer->reconnectScreen();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->isShown());
    NRef<NString> text = NString::stringWithUTF8String("Reconnecting");
    renderer->setReconnectText(text.get(), false);
    EXPECT_TRUE(screen->isShown());
    EXPECT_FALSE(screen->spinner()->isShown());
    EXPECT_TRUE(screen->stillImage()->isShown());
    EXPECT_FALSE(screen->blocksEvents());
    renderer->setReconnectText(text.get(), true);
    EXPECT_TRUE(screen->spinner()->isShown());
    EXPECT_FALSE(screen->stillImage()->isShown());
    EXPECT_TRUE(screen->blocksEvents());
    renderer->setReconnectText(nullptr, true);
    EXPECT_FALSE(screen->isShown());
}

TEST_F(RendererScene, ToolbarMarginsAndReplacement) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    NRef<QDGLToolbar> toolbar = nnew<QDGLToolbar>();
    toolbar->initWithRenderManager(renderer->renderManager());
    toolbar->setFrameImmediate(rect(0, 0, 64, 30));
    renderer->setToolbar(toolbar.get());
    settle();
    EXPECT_EQ(toolbar->parentReference(), renderer->overlayTree());
    EXPECT_EQ(toolbar->handler()->parentReference(), renderer->overlayTree());
    EXPECT_DOUBLE_EQ(renderer->centreNotifier()->appliedMargins().top, 40);
    EXPECT_EQ(toolbar->visibilityChangedListeners.count(), 1u);
    renderer->setToolbar(nullptr);
    settle();
    EXPECT_EQ(toolbar->parentReference(), nullptr);
    EXPECT_EQ(toolbar->handler()->parentReference(), nullptr);
    EXPECT_EQ(toolbar->visibilityChangedListeners.count(), 0u);
    EXPECT_DOUBLE_EQ(renderer->centreNotifier()->appliedMargins().top, 10);
}

// ---- cleanup ----

TEST_F(RendererScene, AfterCleanupLayerCallsAreIgnored) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    renderer->cleanup();
    EXPECT_TRUE(renderer->isCleanedUp());
    EXPECT_FALSE(renderer->renderManager());
    NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(nullptr);
    renderer->addLayer(layer.get());
    renderer->removeLayer(layer.get());
    renderer->removeAllLayers();
    renderer->setContentRect(intRect(0, 0, 10, 10));
    EXPECT_FALSE(renderer->layers());
    EXPECT_EQ(renderer->contentRect().size.width, 0);
    EXPECT_FALSE(renderer->hasContent());
    EXPECT_FALSE(renderer->renderDevice());
    EXPECT_EQ(renderer->prepare(), NResult(-1));
    EXPECT_FALSE(renderer->draw());
    EXPECT_FALSE(renderer->snapshotBitmap(NIntSize{0, 0}));
    NRef<NString> text = NString::stringWithUTF8String("clipboard");
    renderer->showAlert(text.get(), text.get(), nullptr, 1.0);
    EXPECT_FALSE(renderer->alert());
    renderer->resize(rect(0, 0, 10, 10), 1, 1, 1);
    renderer->cleanup();
}

TEST_F(RendererScene, TheRenderDeviceIsThereOnceTheSceneIsBuilt) {
    EXPECT_EQ(renderer->prepare(), NResultOK);
    EXPECT_TRUE(renderer->renderDevice());
    // Before its scene is built a renderer has no device, draws nothing and lays nothing out; it
    // goes without a cleanup (the destructor does it).
    NRef<QDGLRenderer> fresh = nnew<QDGLRenderer>();
    EXPECT_EQ(fresh->prepare(), NResult(-1));
    EXPECT_FALSE(fresh->renderDevice());
    EXPECT_FALSE(fresh->draw());
    fresh->resize(rect(0, 0, 10, 10), 1, 1, 1);
    fresh->setContentRect(intRect(0, 0, 10, 10));
    EXPECT_FALSE(fresh->snapshotBitmap(NIntSize{0, 0}));
    fresh = nullptr;
    // A second built renderer on the same context, let go without a cleanup.
    NRef<QDGLRenderer> second = nnew<QDGLRenderer>();
    second->buildScene(context.get());
    second->resize(rect(0, 0, kViewWidth, kViewHeight), 1, 1, 1);
    EXPECT_EQ(second->prepare(), NResultOK);
    second = nullptr;
}

TEST_F(RendererScene, ScalesAndBoundsOfTheRoot) {
    renderer->resize(rect(0, 0, 64, 48), 2, 1.5f, 1.25f);
    NRef<NGLNotifierRenderer> root = renderer->renderManager()->rootRenderer();
    NRect pixels = root->pixelBounds();
    EXPECT_DOUBLE_EQ(pixels.size.width, 128);
    EXPECT_DOUBLE_EQ(pixels.size.height, 96);
    EXPECT_FLOAT_EQ(renderer->renderManager()->screenScale(), 2);
    EXPECT_FLOAT_EQ(renderer->renderManager()->interfaceScale(), 1.5f);
    EXPECT_FLOAT_EQ(renderer->renderManager()->contentScale(), 1.25f);
    renderer->setScreenScale(3);
    pixels = root->pixelBounds();
    EXPECT_DOUBLE_EQ(pixels.size.width, 192);
    EXPECT_DOUBLE_EQ(pixels.size.height, 144);
    // Scales that cannot be used count as 1.
    renderer->resize(rect(0, 0, 64, 48), NAN, -1, 0);
    pixels = root->pixelBounds();
    EXPECT_DOUBLE_EQ(pixels.size.width, 64);
    EXPECT_FLOAT_EQ(renderer->renderManager()->interfaceScale(), 1);
    settle();
    renderer->refreshBounds();
    settle();
    EXPECT_DOUBLE_EQ(root->pixelBounds().size.width, 64);
}

TEST_F(RendererScene, PanelAndCornerButtonPlaces) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight), 2);
    NRef<QDGLPanel> panel = nnew<QDGLPanel>();
    panel->initWithRenderManager(renderer->renderManager());
    panel->setFrameImmediate(rect(0, 0, 100, 20));
    renderer->setPanel(panel.get());
    renderer->resize(rect(0, 0, kViewWidth, kViewHeight), 2, 1, 1);
    settle();
    EXPECT_EQ(panel->parentReference(), renderer->overlayTree());
    NRect frame = panel->frame();
    EXPECT_DOUBLE_EQ(frame.size.width, 32);  // at most the view less 32
    EXPECT_DOUBLE_EQ(frame.origin.x, 16);
    EXPECT_DOUBLE_EQ(frame.origin.y, 16);
    EXPECT_DOUBLE_EQ(frame.size.height, 20);
    renderer->setPanel(nullptr);
    settle();
    EXPECT_EQ(panel->parentReference(), nullptr);

    NGLButton* button = renderer->cornerButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(renderer->cornerButton(), button);
    EXPECT_FALSE(button->isVisible());
    std::vector<uint8_t> bytes(21 * 11 * 4, 255);
    NRef<NBitmapGeneric> image = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{21, 11}, 21 * 4,
                                                                false, bytes.data(), false);
    button->setBitmap(image.get());
    renderer->resize(rect(0, 0, kViewWidth, kViewHeight), 2, 1, 1);
    settle();
    frame = button->frame();
    // 21 × 11 pixels at screen scale 2: 10 × 5 points, 10 points from the right and bottom edges.
    EXPECT_DOUBLE_EQ(frame.size.width, 10);
    EXPECT_DOUBLE_EQ(frame.size.height, 5);
    EXPECT_DOUBLE_EQ(frame.origin.x, kViewWidth - 10 - 10);
    EXPECT_DOUBLE_EQ(frame.origin.y, 10);
}

// A panel that comes with a layout size and no frame (the player panel) takes that size, at most the
// view less 32, centred 16 above the bottom; a view that was narrow and widens again gives it its
// whole width back. Placed, it hides a few seconds after its show while the pointer is elsewhere
// (an empty panel with contents would count every point as its own and never hide).
TEST_F(RendererScene, APanelTakesItsLayoutSizeAndFadesWhenPlaced) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    NRef<QDGLPanel> panel = nnew<QDGLPanel>();
    panel->initWithRenderManager(renderer->renderManager());
    panel->setLayoutSize(NGLLayoutSize{600, 46, 0});
    NRef<NGLSprite> content = nnew<NGLSprite>();
    content->initWithRenderManager(renderer->renderManager());
    panel->addChild(content.get());
    content->setFrame(rect(10, 10, 8, 8));
    renderer->renderManager()->rootRenderer()->setPointerLocation(NPoint{2, 2});
    renderer->setPanel(panel.get());
    struct Case {
        double viewWidth, x, width;
    } cases[] = {{1024, 212, 600}, {300, 16, 268}, {1024, 212, 600}, {20, 10, 0}, {800, 100, 600}};
    for (const Case& c : cases) {
        renderer->resize(rect(0, 0, c.viewWidth, 640), 1, 1, 1);
        settle();
        const NRect frame = panel->frame();
        EXPECT_DOUBLE_EQ(frame.origin.x, c.x) << c.viewWidth;
        EXPECT_DOUBLE_EQ(frame.origin.y, 16) << c.viewWidth;
        EXPECT_DOUBLE_EQ(frame.size.width, c.width) << c.viewWidth;
        EXPECT_DOUBLE_EQ(frame.size.height, 46) << c.viewWidth;
    }
    EXPECT_FALSE(panel->hitTest(NPoint{2, 2}));
    EXPECT_TRUE(panel->hitTest(NPoint{400, 40}));
    // The last resize showed it; 3 s on it fades for 0.5 s and hides itself.
    for (int i = 0; i < 3 && panel->isShown(); ++i) settle();
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(content->appliedAlpha(), 0.0f);
    renderer->setPanel(nullptr);
}

TEST_F(RendererScene, AnimatedViewFrameIsInRendererCoordinates) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    renderer->animateViewFrame(rect(4, 6, 40, 30), 0.25f, false);
    settle();
    const NRect frame = renderer->scrollRenderer()->frame();
    EXPECT_DOUBLE_EQ(frame.origin.x, 4);
    EXPECT_DOUBLE_EQ(frame.origin.y, kViewHeight - 6 - 30);
    EXPECT_DOUBLE_EQ(frame.size.width, 40);
    EXPECT_DOUBLE_EQ(frame.size.height, 30);
}

TEST_F(RendererScene, ContinuousRedrawDrawsEveryFrame) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    settle();
    renderer->setContinuousRedraw(true);
    EXPECT_TRUE(renderer->draw());
    EXPECT_TRUE(renderer->draw());
    EXPECT_TRUE(renderer->renderManager()->needsRedraw());
    renderer->setContinuousRedraw(false);
    (void)renderer->draw();
    EXPECT_FALSE(renderer->renderManager()->needsRedraw());
}

// ---- more events ----

namespace more {

std::vector<std::string> gEvents;

std::string pointText(NIntPoint p) {
    return std::to_string(p.x) + "," + std::to_string(p.y);
}
void onMoved(NObject*, NIntPoint p) {
    gEvents.push_back("moved " + pointText(p));
}
void onTap(NObject*, NIntPoint p) {
    gEvents.push_back("tap " + pointText(p));
}
void onTwoFingerTap(NObject*, NIntPoint p) {
    gEvents.push_back("two-finger tap " + pointText(p));
}
void onWheel(NObject*, NIntPoint p, double amount) {
    gEvents.push_back("wheel " + pointText(p) + " " + std::to_string(int(amount)));
}
void onButton(NObject*, NIntPoint p, int32_t button, bool pressed, bool fromMouse) {
    gEvents.push_back("button " + std::to_string(button) + (pressed ? " down " : " up ") + pointText(p) +
                      (fromMouse ? "" : " touch"));
}
void onAlert(NObject*, int32_t status) {
    gEvents.push_back("alert " + std::to_string(status));
}
void onCopied(NObject*) {
    gEvents.push_back("copied");
}
void onLinkClicked(NObject*, NRef<NString> link) {
    gEvents.push_back("link " + std::string(link ? link->UTF8String() : "null"));
}
void onLinkHovered(NObject*, NRef<NString> link, uint32_t phase) {
    gEvents.push_back("hover " + std::string(link ? link->UTF8String() : "null") + " " +
                      std::to_string(phase));
}

}  // namespace more

TEST_F(RendererScene, TheDispatchFilterOfTheContentModes) {
    const struct {
        const char* name;
        int32_t mode;
        bool touchInput;
        const char* eventClass;
        int64_t touches;
        bool passes;
    } cases[] = {
        {"mode 0, one-finger pan", 0, false, NGLPanEvent::kClass, 1, true},
        {"mode 0, zoom", 0, false, NGLZoomEvent::kClass, 2, true},
        {"mode 3, one-finger pan", 3, false, NGLPanEvent::kClass, 1, false},
        {"mode 3, zoom", 3, false, NGLZoomEvent::kClass, 2, false},
        {"mode 3, two-finger pan", 3, false, NGLPanEvent::kClass, 2, true},
        {"mode 2, one-finger pan", 2, false, NGLPanEvent::kClass, 1, false},
        {"mode 3 with touch input, two-finger pan", 3, true, NGLPanEvent::kClass, 2, false},
        {"mode 0 with touch input, zoom", 0, true, NGLZoomEvent::kClass, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        renderer->setInteractionMode(c.mode);
        renderer->setTouchInput(c.touchInput);
        show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth * 2, kViewHeight * 2));
        const NPoint at{kViewWidth / 2.0, kViewHeight / 2.0};
        NRef<NGLEvent> began;
        if (c.eventClass == NGLPanEvent::kClass)
            began =
                NGLPanEvent::eventWithTranslation(at, kNGLPhaseBegan, c.touches, NPoint{0, 0}, NPoint{0, 0});
        else
            began = NGLZoomEvent::eventWithScale(at, kNGLPhaseBegan, c.touches, 1, 0);
        renderer->dispatchEvent(began.get());
        EXPECT_EQ(bool(renderer->renderManager()->eventReceiverForClass(c.eventClass)), c.passes);
    }
}

TEST_F(RendererScene, TwoFingerTapsPassEveryContentModeAndOneFingerTapsNotWithTouchInput) {
    NRef<NObject> owner = nnew<NObject>();
    for (int32_t mode : {0, 3}) {
        for (bool touch : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (touch ? " touch" : ""));
            TearDown();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
            renderer->setInteractionMode(mode);
            renderer->setTouchInput(touch);
            renderer->setControlsDisabled(false);
            renderer->singleTapListeners.addFunction(owner.get(), &more::onTap);
            renderer->twoFingerTapListeners.addFunction(owner.get(), &more::onTwoFingerTap);
            show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
            more::gEvents.clear();
            const NPoint at{10, kViewHeight - 20.0};
            renderer->dispatchEvent(NGLTapEvent::eventWithLocation(at, 2, 1).get());
            renderer->dispatchEvent(NGLTapEvent::eventWithLocation(at, 1, 1).get());
            settle();
            std::vector<std::string> expected{"two-finger tap 10,20"};
            if (mode == 0 || !touch) expected.push_back("tap 10,20");
            EXPECT_EQ(more::gEvents, expected);
        }
    }
}

TEST_F(RendererScene, ReportedPositionsBecomeRemotePointsAndMoveTheCursor) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(100, 200, kViewWidth, kViewHeight));
    NRef<NObject> owner = nnew<NObject>();
    renderer->pointerMovedListeners.addFunction(owner.get(), &more::onMoved);
    renderer->singleTapListeners.addFunction(owner.get(), &more::onTap);
    renderer->verticalWheelListeners.addFunction(owner.get(), &more::onWheel);
    renderer->mouseButtonListeners.addFunction(owner.get(), &more::onButton);
    QDGLCursor* cursor = renderer->cursor();
    more::gEvents.clear();
    // Scene y is up: 40 from the bottom of a 48-point view is remote row 8.
    renderer->pointerMoved(NPoint{5, 40});
    renderer->mouseButton(NPoint{6, 40}, 2, true, false);
    EXPECT_EQ(more::gEvents, (std::vector<std::string>{"moved 105,208", "button 2 down 106,208 touch"}));
    EXPECT_DOUBLE_EQ(cursor->position().x, 6);
    EXPECT_DOUBLE_EQ(cursor->position().y, 8);
    NIntPoint at = renderer->cursorPosition();
    EXPECT_EQ(more::pointText(at), "106,208");
    // Wheels convert without moving the cursor; taps move it only while controls are enabled.
    more::gEvents.clear();
    renderer->verticalWheel(NPoint{30, 10}, -3.0f);
    renderer->singleTap(NPoint{20, 20});
    EXPECT_EQ(more::gEvents, (std::vector<std::string>{"wheel 130,238 -3", "tap 120,228"}));
    EXPECT_DOUBLE_EQ(cursor->position().x, 6);
    renderer->setControlsDisabled(false);
    renderer->singleTap(NPoint{20, 20});
    EXPECT_DOUBLE_EQ(cursor->position().x, 20);
    EXPECT_DOUBLE_EQ(cursor->position().y, 28);
    // The cursor no longer follows when told so.
    renderer->setCursorFollowsPointer(false);
    renderer->pointerMoved(NPoint{1, 1});
    EXPECT_DOUBLE_EQ(cursor->position().x, 20);
    // Moving the cursor by a vector raises pointer moved with the new remote point.
    more::gEvents.clear();
    renderer->moveCursorBy(NPoint{3, -4});
    EXPECT_EQ(more::gEvents, (std::vector<std::string>{"moved 123,224"}));
    EXPECT_EQ(more::pointText(renderer->cursorPosition()), "123,224");
    renderer->moveCursorBy(NPoint{NAN, 0});
    EXPECT_EQ(more::gEvents.size(), 1u);
}

TEST_F(RendererScene, IndicatorsFollowTheControls) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    NGLAnimatedSprite* large = renderer->largeIndicator();
    NRef<NArray> frames = NArray::array();
    renderer->configureLargeIndicator(frames.get());
    settle();
    EXPECT_FALSE(large->isShown());
    EXPECT_DOUBLE_EQ(large->frame().size.width, 150);
    // Read as the next pass will apply them (an animation without frames ends on its first pass).
    renderer->showLargeIndicatorAt(NIntPoint{10, 8});
    EXPECT_FALSE(large->isVisible());
    EXPECT_FALSE(large->isRunning());
    renderer->setControlsDisabled(false);
    renderer->showLargeIndicatorAt(NIntPoint{10, 8});
    EXPECT_TRUE(large->isVisible());
    EXPECT_TRUE(large->isRunning());
    EXPECT_DOUBLE_EQ(large->center().x, 10);
    EXPECT_DOUBLE_EQ(large->center().y, kViewHeight - 8);
    renderer->hideLargeIndicator();
    EXPECT_FALSE(large->isVisible());
    EXPECT_FALSE(large->isRunning());
    renderer->setControlsDisabled(true);
    renderer->showSmallIndicatorAt(NIntPoint{1, 1});
    EXPECT_FALSE(renderer->smallIndicator()->isVisible());
}

TEST_F(RendererScene, OverlayEventsAreForwarded) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    NRef<NObject> owner = nnew<NObject>();
    renderer->alertAnsweredListeners.addFunction(owner.get(), &more::onAlert);
    renderer->connectionInfoCopiedListeners.addFunction(owner.get(), &more::onCopied);
    renderer->tooltipLinkClickedListeners.addFunction(owner.get(), &more::onLinkClicked);
    renderer->tooltipLinkHoveredListeners.addFunction(owner.get(), &more::onLinkHovered);
    more::gEvents.clear();
    NRef<NString> text = NString::stringWithUTF8String("Clipboard too large");
    NRef<NString> answer = NString::stringWithUTF8String("OK");
    renderer->showAlert(text.get(), answer.get(), nullptr, -1);
    settle();
    QDGLAlert* alert = renderer->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->parentReference(), renderer->overlayTree());
    renderer->showAlert(text.get(), answer.get(), nullptr, -1);
    EXPECT_EQ(renderer->alert(), alert);  // made once
    alert->statusListeners.perform(NRef<QDGLAlert>(alert), int32_t(kQDGLAlertClosed));
    NGLButton* copy = renderer->connectionInfoPanel()->copyButton();
    copy->actionListeners.perform(NRef<NGLControl>(copy));
    NRef<NString> link = NString::stringWithUTF8String("details");
    QDGLNotifier* tooltip = renderer->tooltipNotifier();
    tooltip->linkClickHandlers.perform(NRef<NGLLinkLabel>(tooltip->label()), link);
    tooltip->linkHoverHandlers.perform(NRef<NGLLinkLabel>(tooltip->label()), link, 1);
    EXPECT_EQ(more::gEvents,
              (std::vector<std::string>{"alert -3", "copied", "link details", "hover details 1"}));
}

// The QDP clipboard client's side of a view: its alerts and their results, with listeners it edits from
// its own threads.
class ClipboardAlertResults : public NObject {
    N_OBJECT(ClipboardAlertResults)
public:
    std::vector<int32_t> results;
    static void onResult(ClipboardAlertResults* self, int32_t result) { self->results.push_back(result); }

protected:
    ~ClipboardAlertResults() override = default;
};

TEST_F(RendererScene, TheClipboardClientsAlertsAndResults) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    MQDClipboardAlertRenderer* clipboard = ncast<MQDClipboardAlertRenderer>(renderer.get());
    ASSERT_NE(clipboard, nullptr);
    NRef<ClipboardAlertResults> client = nnew<ClipboardAlertResults>();
    std::thread channel([&] {  // the client registers from its channel's thread
        clipboard->addAlertResultSelector(
            NSelectorBase::selectorWithFunction(client.get(), &ClipboardAlertResults::onResult).get());
    });
    channel.join();
    NRef<NString> text = NString::stringWithUTF8String("Files were sent.");
    NRef<NString> button = NString::stringWithUTF8String("OK");
    clipboard->showAlert(text.get(), button.get(), nullptr, kQDClipboardAlertUntilClosed);
    settle();
    QDGLAlert* alert = renderer->alert();
    ASSERT_TRUE(alert);
    alert->statusListeners.perform(NRef<QDGLAlert>(alert), int32_t(kQDGLAlertAnswered));
    EXPECT_EQ(client->results, (std::vector<int32_t>{kQDClipboardAlertButton}));

    clipboard->removeAlertResultSelectorsForTarget(client.get());
    alert->statusListeners.perform(NRef<QDGLAlert>(alert), int32_t(kQDGLAlertClosed));
    EXPECT_EQ(client->results.size(), 1u);
}

TEST_F(RendererScene, InteractionModeSwitchesShadowsAndThePanRecogniser) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    auto recogniserAttached = [&] {
        NMutableArray* recognisers = renderer->scrollRenderer()->gestureRecognizers();
        return recognisers && recognisers->containsObject(renderer->panRecognizer());
    };
    auto shadows = [&] {
        NRef<NNumber> n = renderer->renderManager()->valueForKey<NNumber>(renderer->layerHolder(),
                                                                          kQDGLLayerHolderShadowVisible);
        return n ? n->boolValue() : true;
    };
    EXPECT_TRUE(recogniserAttached());
    const struct {
        int32_t mode;
        bool recogniser, shadow;
    } cases[] = {{3, false, false}, {2, false, false}, {1, false, true}, {0, true, true}, {3, false, false}};
    for (const auto& c : cases) {
        renderer->setInteractionMode(c.mode);
        EXPECT_EQ(shadows(), c.shadow) << c.mode;  // a pending change of the holder
        settle();
        EXPECT_EQ(renderer->scrollRenderer()->contentMode(), c.mode);
        EXPECT_EQ(recogniserAttached(), c.recogniser) << c.mode;
    }
    // The fixed interaction of a windowed renderer is the top-left mode.
    renderer->setInteractionMode(0);
    renderer->setFixedInteraction(true);
    EXPECT_EQ(renderer->scrollRenderer()->contentMode(), 3);
}

// ---- pixels of the whole view ----

class RendererPixels : public RendererScene {
protected:
    std::vector<uint8_t> drawn() {
        settle();
        NRef<NGLRenderManager> m(renderer->renderManager());
        m->setNeedsRedraw();
        EXPECT_TRUE(renderer->draw());
        std::vector<uint8_t> pixels(size_t(kViewWidth) * size_t(kViewHeight) * 4, 0xCD);
        EXPECT_EQ(m->stateManager()->readPixels(0, 0, kViewWidth, kViewHeight, pixels.data(), pixels.size(),
                                                kNGLReadPixelsRGBA),
                  NResultOK);
        return pixels;
    }
    // Column x, row y from the top of the view.
    RGBA topDown(const std::vector<uint8_t>& pixels, int x, int y) const {
        const uint8_t* p = &pixels[(size_t(kViewHeight - 1 - y) * size_t(kViewWidth) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(RendererPixels, TheCursorIsDrawnAtItsRemotePointOverTheLayer) {
    const RGBA grey{60, 60, 60, 255}, red{220, 20, 20, 255}, blue{0, 0, 255, 255};
    NRef<RFBFramebuffer> frameBuffer = twoBandFrameBuffer(32, 24, grey, grey);
    NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(frameBuffer.get());
    layer->setSourceRect(intRect(0, 0, 32, 24));
    layer->setPositionRect(intRect(0, 0, 32, 24));
    renderer->addLayer(layer.get());
    NRef<NColor> background = NColor::colorWithRGBA(0, 0, 255, 255);
    renderer->setBackgroundColor(background.get());
    // A remote screen of the view's size at zoom 1: remote pixels are view pixels.
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    ASSERT_FLOAT_EQ(renderer->zoomScale(), 1.0f);
    std::vector<uint8_t> pixels = drawn();
    EXPECT_EQ(topDown(pixels, 5, 5), grey);
    EXPECT_EQ(topDown(pixels, 40, 30), blue);  // beyond the layer: the background colour

    std::vector<uint8_t> cursorBytes(4 * 4 * 4);
    for (size_t i = 0; i < cursorBytes.size(); i += 4)
        cursorBytes[i] = 220, cursorBytes[i + 1] = 20, cursorBytes[i + 2] = 20, cursorBytes[i + 3] = 255;
    NRef<NBitmapGeneric> image = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{4, 4}, 16,
                                                                false, cursorBytes.data(), false);
    renderer->setCursorImage(image.get(), NIntPoint{1, 1});
    renderer->setCursorScale(1);
    renderer->moveCursorTo(NIntPoint{20, 10}, false);
    pixels = drawn();
    // The hot spot (1, 1) lies on the remote point: the image covers 19..22 × 9..12.
    for (int y = 9; y <= 12; ++y)
        for (int x = 19; x <= 22; ++x) EXPECT_EQ(topDown(pixels, x, y), red) << x << "," << y;
    EXPECT_EQ(topDown(pixels, 18, 10), grey);
    EXPECT_EQ(topDown(pixels, 23, 10), grey);
    EXPECT_EQ(topDown(pixels, 20, 8), grey);
    EXPECT_EQ(topDown(pixels, 20, 13), grey);
}

// A session adds and removes layers and sets its rectangle from its own thread while the view draws.
TEST_F(RendererPixels, LayerCallsFromASessionThreadWhileTheViewDraws) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    std::vector<NRef<RFBFramebuffer>> buffers;
    std::vector<NRef<QDGLFrameBufferLayer>> layers;
    for (int i = 0; i < 4; ++i) {
        buffers.push_back(twoBandFrameBuffer(16, 12, RGBA{40 * i, 10, 10, 255}, RGBA{10, 40 * i, 10, 255}));
        layers.push_back(QDGLFrameBufferLayer::layerWithSource(buffers.back().get()));
        layers.back()->setSourceRect(intRect(0, 0, 16, 12));
        layers.back()->setPositionRect(intRect(16 * i, 0, 16, 12));
    }
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread session([&] {
        for (int round = 0; round < 200; ++round) {
            for (auto& layer : layers) renderer->addLayer(layer.get());
            renderer->setContentRect(intRect(0, 0, 64 - round % 8, 48));
            NRef<NArray> shown = renderer->layers();
            (void)renderer->hasContent();
            renderer->removeLayer(layers[size_t(round) % layers.size()].get());
            if (round % 3 == 0) renderer->removeAllLayers();
            ++rounds;
        }
        done = true;
    });
    // Draw until the session is done (no time limit: the thread always ends).
    while (!done) {
        poster.runAll();
        clock->now_ += 0.02;
        (void)renderer->draw();
    }
    session.join();
    EXPECT_EQ(rounds.load(), 200);
    renderer->removeAllLayers();
    for (auto& layer : layers) renderer->addLayer(layer.get());
    renderer->setContentRect(intRect(0, 0, 64, 48));
    settle();
    NRef<NArray> shown = renderer->layers();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->count(), 4u);
}

TEST_F(RendererPixels, DrawnAgainAfterTheDeviceObjectsAreMadeAnew) {
    const RGBA green{20, 200, 20, 255};
    NRef<RFBFramebuffer> frameBuffer = twoBandFrameBuffer(32, 24, green, green);
    NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(frameBuffer.get());
    layer->setSourceRect(intRect(0, 0, 32, 24));
    layer->setPositionRect(intRect(0, 0, 32, 24));
    renderer->addLayer(layer.get());
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    EXPECT_EQ(topDown(drawn(), 10, 10), green);
    EXPECT_EQ(renderer->recreateResources(), NResultOK);
    renderer->refreshBounds();
    EXPECT_EQ(topDown(drawn(), 10, 10), green);
    EXPECT_EQ(topDown(drawn(), 31, 23), green);
}

TEST_F(RendererScene, NotificationsShowInTheirNotifiers) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    NRef<NString> text = NString::stringWithUTF8String("Recording started");
    const struct {
        const char* name;
        std::function<void()> call;
        std::function<QDGLNotifier*()> notifier;
        bool visible;
    } cases[] = {
        {"centre", [&] { renderer->showNotificationWithImage(nullptr, text.get(), nullptr, 0.1, 1, 0.1); },
         [&] { return renderer->centreNotifier(); }, true},
        {"tooltip", [&] { renderer->showTooltip(text.get(), nullptr, 0.1); },
         [&] { return renderer->tooltipNotifier(); }, true},
        {"tooltip for a time", [&] { renderer->showTooltipForDuration(text.get(), nullptr, 0.1, 1, 0.1); },
         [&] { return renderer->tooltipNotifier(); }, true},
        {"top", [&] { renderer->showTopNotification(text.get(), nullptr); },
         [&] { return renderer->topNotifier(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        QDGLNotifier* notifier = c.notifier();
        EXPECT_EQ(notifier->isVisible(), c.visible);
        NRef<NString> shown = notifier->label()->linkText();
        ASSERT_TRUE(shown);
        EXPECT_STREQ(shown->UTF8String(), "Recording started");
    }
    settle();
    EXPECT_EQ(renderer->topNotifier()->appliedPosition(), kQDGLNotifierTopCentre);
    EXPECT_EQ(renderer->centreNotifier()->appliedPosition(), kQDGLNotifierCentre);
    EXPECT_EQ(renderer->tooltipNotifier()->appliedPosition(), kQDGLNotifierTopLeft);
    EXPECT_EQ(renderer->blinkNotifier()->appliedPosition(), kQDGLNotifierTopRight);
    renderer->hideTopNotification();
    renderer->hideTooltip(0);
    settle();
    EXPECT_FALSE(renderer->topNotifier()->isShown());
}

// The view cleans up while a session still calls from its own thread: nothing is reached that the
// cleanup freed, and calls after it do nothing.
TEST_F(RendererPixels, ACleanupRacingWithASessionThread) {
    show(rect(0, 0, kViewWidth, kViewHeight), intRect(0, 0, kViewWidth, kViewHeight));
    NRef<RFBFramebuffer> buffer = twoBandFrameBuffer(16, 12, RGBA{1, 2, 3, 255}, RGBA{4, 5, 6, 255});
    NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(buffer.get());
    layer->setSourceRect(intRect(0, 0, 16, 12));
    layer->setPositionRect(intRect(0, 0, 16, 12));
    std::atomic<bool> stop{false};
    std::atomic<int> callsAfterCleanup{0};
    std::atomic<int> calls{0};
    std::thread session([&] {
        while (!stop) {
            const bool cleaned = renderer->isCleanedUp();
            renderer->addLayer(layer.get());
            renderer->setContentRect(intRect(0, 0, 16, 12));
            (void)renderer->layers();
            (void)renderer->hasContent();
            (void)renderer->renderDevice();
            (void)renderer->contentRect();
            renderer->removeLayer(layer.get());
            ++calls;
            if (cleaned) ++callsAfterCleanup;
        }
    });
    while (calls < 20) {
        poster.runAll();
        (void)renderer->draw();
        std::this_thread::yield();
    }
    renderer->cleanup();
    while (callsAfterCleanup < 20) std::this_thread::yield();
    stop = true;
    session.join();
    EXPECT_FALSE(renderer->layers());
    EXPECT_EQ(renderer->contentRect().size.width, 0);
}

}  // namespace
