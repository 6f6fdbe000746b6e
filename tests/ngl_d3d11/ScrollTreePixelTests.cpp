// A screen picture in an updatable tiled sprite inside a scroll render tree, drawn by a real render
// manager on llvmpipe and moved by synthetic pan and zoom events: every read-back pixel equals the
// picture's pixel under the tree's content transform (point sampling, tolerance 1), and an anchored
// zoom keeps the anchor's pixel where it was.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "NGLD3D11Test.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLScrollRenderTree.h"
#include "ngl/scene/NGLTiledSprite.h"

using namespace ngldx;

namespace {

constexpr int kScrollPixelsViewWidth = 64;
constexpr int kScrollPixelsViewHeight = 48;
constexpr int kScrollPixelsImageWidth = 96;
constexpr int kScrollPixelsImageHeight = 64;

using ScrollPixelsRGBA = std::array<int, 4>;

double scrollPixelsSnap(double v) {
    double r = std::floor(v);
    if (v - r >= 0.5) r = std::ceil(v);
    return r;
}

class ScrollTreePixels : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TestWindow>(kScrollPixelsViewWidth, kScrollPixelsViewHeight);
        context = NGLDirectX11ContextWin32::contextWithWindow(window->handle, Scene::defaultOptions());
        ASSERT_TRUE(context && context->isValid());
        context->setupDefaultStates();
        manager = NGLRenderManager::managerWithContext(context.get());
        ASSERT_TRUE(manager->stateManager());
        manager->setTransactionsEnabled(false);  // applied at once: the test is the render pass
        NRect view{{0, 0}, {double(kScrollPixelsViewWidth), double(kScrollPixelsViewHeight)}};
        manager->rootRenderer()->setBounds(view);
        manager->rootRenderer()->setPixelBounds(view);

        // An opaque pattern distinct from pixel to pixel, row 0 at the top.
        bytes.assign(size_t(kScrollPixelsImageWidth) * kScrollPixelsImageHeight * 4, 0);
        for (int y = 0; y < kScrollPixelsImageHeight; ++y)
            for (int x = 0; x < kScrollPixelsImageWidth; ++x) {
                uint8_t* p = &bytes[(size_t(y) * kScrollPixelsImageWidth + x) * 4];
                p[0] = uint8_t(x * 37 % 256);
                p[1] = uint8_t(y * 53 % 256);
                p[2] = uint8_t((x * y + 11) % 256);
                p[3] = 255;
            }
        bitmap = NBitmapGeneric::bitmapWithData(
            NBitmapFormatRGBA32, NIntSize{kScrollPixelsImageWidth, kScrollPixelsImageHeight},
            int64_t(kScrollPixelsImageWidth) * 4, false, bytes.data(), false);

        tree = nnew<NGLScrollRenderTree>();
        tree->initWithRenderManager(manager.get());
        tree->setFrameImmediate(view);
        tree->setClearColor(NColor::colorWithRGBA(0, 0, 0, 255).get());
        tree->setContentRect(
            NRect{{0, 0}, {double(kScrollPixelsImageWidth), double(kScrollPixelsImageHeight)}});
        tree->setContentOffset(NPoint{48, 32});
        manager->addRenderer(tree.get());

        screen = nnew<NGLUpdatableTiledSprite2>();
        screen->initWithRenderManager(manager.get());
        screen->setTextureOption(0);  // point sampling
        screen->setTileSize(NIntSize{32, 32});
        screen->setBitmap(bitmap.get());
        screen->setContentRect(NIntRect{{0, 0}, {kScrollPixelsImageWidth, kScrollPixelsImageHeight}});
        screen->setFrame(NRect{{0, 0}, {double(kScrollPixelsImageWidth), double(kScrollPixelsImageHeight)}});
        screen->requestTilesUpdate();
        tree->addChild(screen.get());
    }
    void TearDown() override {
        screen = nullptr;
        tree = nullptr;
        if (manager) manager->shutdown();
        manager = nullptr;
        context = nullptr;
        window.reset();
    }
    std::vector<uint8_t> frame() {
        manager->setNeedsRedraw();
        EXPECT_TRUE(manager->renderFrame());
        std::vector<uint8_t> pixels(size_t(kScrollPixelsViewWidth) * kScrollPixelsViewHeight * 4, 0xCD);
        EXPECT_EQ(manager->stateManager()->readPixels(0, 0, kScrollPixelsViewWidth, kScrollPixelsViewHeight,
                                                      pixels.data(), pixels.size(), kNGLReadPixelsRGBA),
                  NResultOK);
        return pixels;
    }
    static ScrollPixelsRGBA at(const std::vector<uint8_t>& pixels, int x, int y) {
        const uint8_t* p = &pixels[(size_t(y) * kScrollPixelsViewWidth + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // The picture's pixel at content point q (y up), or the clear colour outside it.
    ScrollPixelsRGBA contentPixel(double qx, double qy) {
        int cx = int(std::floor(qx)), cy = int(std::floor(qy));
        if (cx < 0 || cy < 0 || cx >= kScrollPixelsImageWidth || cy >= kScrollPixelsImageHeight)
            return {0, 0, 0, 255};
        const uint8_t* p =
            &bytes[(size_t(kScrollPixelsImageHeight - 1 - cy) * kScrollPixelsImageWidth + cx) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Every pixel against the content transform worked out from the applied offset and zoom (the
    // offset and the centre snapped to whole points, as on a pixel-aligned tree).
    ::testing::AssertionResult matchesTransform(const std::vector<uint8_t>& pixels) {
        const double z = tree->appliedZoomScale();
        const NPoint off = tree->appliedContentOffset();
        const double ox = scrollPixelsSnap(off.x), oy = scrollPixelsSnap(off.y);
        const double cx = scrollPixelsSnap(kScrollPixelsViewWidth / 2.0 - off.x) + ox;
        const double cy = scrollPixelsSnap(kScrollPixelsViewHeight / 2.0 - off.y) + oy;
        for (int y = 0; y < kScrollPixelsViewHeight; ++y)
            for (int x = 0; x < kScrollPixelsViewWidth; ++x) {
                ScrollPixelsRGBA want = contentPixel((x + 0.5 - cx) / z + ox, (y + 0.5 - cy) / z + oy);
                ScrollPixelsRGBA got = at(pixels, x, y);
                for (size_t k = 0; k < 4; ++k)
                    if (std::abs(got[k] - want[k]) > 1)
                        return ::testing::AssertionFailure()
                               << "pixel (" << x << ", " << y << ") channel " << k << ": " << got[k] << " vs "
                               << want[k] << " at zoom " << z << ", offset " << off.x << ", " << off.y;
            }
        return ::testing::AssertionSuccess();
    }
    void send(NGLHiLevelEvent* event) { tree->handleEvent(event); }
    void pan(int32_t phase, NPoint translation) {
        send(NGLPanEvent::eventWithTranslation(NPoint{32, 24}, phase, 1, translation, NPoint{0, 0}).get());
    }
    void zoom(int32_t phase, float scale) {
        send(NGLZoomEvent::eventWithScale(NPoint{32, 24}, phase, 2, scale, 0).get());
    }

    std::unique_ptr<TestWindow> window;
    NRef<NGLDirectX11ContextWin32> context;
    NRef<NGLRenderManager> manager;
    NRef<NGLScrollRenderTree> tree;
    NRef<NGLUpdatableTiledSprite2> screen;
    std::vector<uint8_t> bytes;
    NRef<NBitmapGeneric> bitmap;
};

TEST_F(ScrollTreePixels, PanningAndZoomingShowThePictureUnderTheContentTransform) {
    EXPECT_TRUE(matchesTransform(frame())) << "at rest";

    pan(kNGLPhaseBegan, NPoint{0, 0});
    pan(kNGLPhaseChanged, NPoint{10, -6});  // right and up on the screen
    EXPECT_TRUE(matchesTransform(frame())) << "while panning";
    pan(kNGLPhaseEnded, NPoint{10, -6});
    std::vector<uint8_t> panned = frame();
    EXPECT_EQ(tree->appliedContentOffset().x, 38);
    EXPECT_EQ(tree->appliedContentOffset().y, 26);
    EXPECT_TRUE(matchesTransform(panned)) << "after the pan";

    zoom(kNGLPhaseBegan, 1);
    zoom(kNGLPhaseChanged, 2);
    zoom(kNGLPhaseEnded, 2);
    std::vector<uint8_t> zoomed = frame();
    EXPECT_EQ(tree->appliedZoomScale(), 2.0f);
    EXPECT_TRUE(matchesTransform(zoomed)) << "zoomed in";
    // Zoomed around the centre: the centre pixel shows the same picture pixel as before.
    EXPECT_EQ(at(zoomed, 32, 24), at(panned, 32, 24));
}

TEST_F(ScrollTreePixels, AnAnchoredZoomKeepsTheAnchorsPixel) {
    pan(kNGLPhaseBegan, NPoint{0, 0});
    pan(kNGLPhaseChanged, NPoint{10, -6});
    pan(kNGLPhaseEnded, NPoint{10, -6});
    zoom(kNGLPhaseBegan, 1);
    zoom(kNGLPhaseChanged, 2);
    zoom(kNGLPhaseEnded, 2);
    std::vector<uint8_t> before = frame();

    tree->setZoomAnchorAtPoint(NPoint{40, 32});
    ASSERT_TRUE(tree->hasZoomAnchor());
    zoom(kNGLPhaseBegan, 1);
    zoom(kNGLPhaseChanged, 2);
    zoom(kNGLPhaseEnded, 2);
    std::vector<uint8_t> after = frame();
    EXPECT_EQ(tree->appliedZoomScale(), 4.0f);
    EXPECT_TRUE(matchesTransform(after));
    EXPECT_EQ(at(after, 40, 32), at(before, 40, 32));
    EXPECT_NE(at(after, 10, 10), at(before, 10, 10)) << "the rest of the picture grew around it";
}

}  // namespace
