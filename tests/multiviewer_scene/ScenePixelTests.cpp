// The multi-viewer scene drawn for real: a 480 × 360 window on the program's private display, the
// renderer on a Direct3D 11 (stand-in) context, four tiles whose remote screens are solid-colour
// frame-buffer layers, a hand clock and the deferred updates run by the test; the view read back.
//
// At zoom factor 0 without footers the 480 × 360 view (a 7-point page-control band at the bottom)
// holds 2 × 2 tiles of 206 × 155 points; a 412 × 310 remote screen is drawn at half size and fills its
// tile.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/core/NLock.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "multiviewer_scene/QDGLMultiViewerItem.h"
#include "multiviewer_scene/QDGLMultiViewerLayout.h"
#include "multiviewer_scene/QDGLMultiViewerPager.h"
#include "multiviewer_scene/QDGLMultiViewerRenderer.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLScrollRenderTree.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/layers/QDGLLayerHolder.h"
#include "renderer/overlays/QDGLConnectionInfoPanel.h"
#include "renderer/overlays/QDGLDimmer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/FrameBufferTestSupport.h"
#include "support/NGLPixelFixture.h"

namespace {

using RGBA = testgl::PixelRGBA;

constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kScreenWidth = 412;
constexpr int kScreenHeight = 310;

const RGBA kWhite{255, 255, 255, 255};
const RGBA kTileColours[6] = {{220, 40, 40, 255},  {40, 200, 40, 255},  {40, 40, 220, 255},
                              {230, 210, 30, 255}, {200, 40, 200, 255}, {40, 200, 200, 255}};

// A solid frame buffer whose update is pending, as a session's is when it has a new picture.
NRef<RFBFramebuffer> pendingFrameBuffer(int w, int h, RGBA colour) {
    NRef<RFBFramebuffer> frameBuffer = solidFrameBuffer(w, h, colour);
    NLockGuard hold(frameBuffer->lock());
    frameBuffer->setUpdatePending(true);
    return frameBuffer;
}

// Listens to the renderer's events.
class SceneEvents : public NObject {
    N_OBJECT(SceneEvents)
public:
    void scale(int32_t index, float value) { scales.emplace_back(index, value); }
    void selected(int32_t index) { selections.push_back(index); }
    void stopped() { ++slideshowStops; }
    void pages(int32_t count) { pageCounts.push_back(count); }
    void doubleClicked(int32_t index) { doubleClicks.push_back(index); }
    std::vector<std::pair<int32_t, float>> scales;
    std::vector<int32_t> selections;
    std::vector<int32_t> pageCounts;
    std::vector<int32_t> doubleClicks;
    int slideshowStops = 0;
};

class MultiViewerScene : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override {
        openContext(kWidth, kHeight);
        if (HasFatalFailure()) return;
        renderer = nnew<QDGLMultiViewerRenderer>(context.get());
        ASSERT_TRUE(renderer->renderManager());
        clock = nadoptNew(new testgl::HandFrameClock);
        renderer->renderManager()->setFrameClock(clock.get());
        renderer->renderManager()->setDeferredUpdatePoster(&ngltest::HandPoster::post, &poster);
        start = clock->now_;
        events = nnew<SceneEvents>();
        renderer->itemScaleChanged.addMethod(events.get(), &SceneEvents::scale);
        renderer->selectedItemChanged.addMethod(events.get(), &SceneEvents::selected);
        renderer->slideshowStopped.addMethod(events.get(), &SceneEvents::stopped);
        renderer->pageCountChanged.addMethod(events.get(), &SceneEvents::pages);
        renderer->itemDoubleClicked.addMethod(events.get(), &SceneEvents::doubleClicked);
        NRef<NColor> white = NColor::colorWithRGBA(255, 255, 255, 255);
        renderer->setBackgroundColor(white.get());
        renderer->setShowServerInfo(false);
        renderer->setGridItemWidth(0);
        renderer->resize(NRect{{0, 0}, {double(kWidth), double(kHeight)}}, 1, 1, 1);
    }
    void TearDown() override {
        if (renderer) renderer->shutdown();
        renderer = nullptr;
        poster.drop();
        testgl::NGLPixelTest<>::TearDown();
    }

    // `count` tiles, each showing a solid remote screen of its colour.
    void addTiles(int count) {
        renderer->setItemCount(count);
        for (int i = 0; i < count; ++i) {
            NRef<RFBFramebuffer> frameBuffer =
                pendingFrameBuffer(kScreenWidth, kScreenHeight, kTileColours[i % 6]);
            NRef<QDGLFrameBufferLayer> layer = QDGLFrameBufferLayer::layerWithSource(frameBuffer.get());
            layer->setSourceRect(NIntRect{{0, 0}, {kScreenWidth, kScreenHeight}});
            layer->setPositionRect(NIntRect{{0, 0}, {kScreenWidth, kScreenHeight}});
            NRef<MQDPRenderer> tile = renderer->rendererForItem(i);
            ASSERT_TRUE(tile);
            tile->addLayer(layer.get());
            tile->setContentRect(NIntRect{{0, 0}, {kScreenWidth, kScreenHeight}});
            frameBuffers.push_back(frameBuffer);
        }
    }

    // The posted updates, then a frame at `seconds` after the start; the view's pixels, bottom row
    // first.
    std::vector<uint8_t> at(double seconds) {
        clock->now_ = start + seconds;
        poster.runAll();
        // The scene was built before the test's poster was set: the update it requested then is run here.
        renderer->renderManager()->performDeferredUpdates();
        renderer->renderManager()->setNeedsRedraw();
        (void)renderer->renderFrame();
        return readView();
    }
    // A frame as the view asks for one at `seconds` (nothing forces a redraw): whether it drew.
    bool frameAt(double seconds) {
        clock->now_ = start + seconds;
        poster.runAll();
        return renderer->renderFrame();
    }
    // The view's pixels as they are, bottom row first.
    std::vector<uint8_t> readView() {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0xCD);
        EXPECT_EQ(renderer->renderManager()->stateManager()->readPixels(0, 0, kWidth, kHeight, pixels.data(),
                                                                        pixels.size(), kNGLReadPixelsRGBA),
                  NResultOK);
        return pixels;
    }
    // The remote screen of tile `index` turns `colour`, as a session's update leaves it.
    void repaint(int index, RGBA colour) {
        RFBFramebuffer* frameBuffer = frameBuffers[size_t(index)].get();
        NLockGuard hold(frameBuffer->lock());
        fillFrameBuffer(frameBuffer, kScreenWidth, kScreenHeight, colour);
        frameBuffer->setUpdatePending(true);
    }
    // A few passes at the same time: layouts, layer uploads and the layouts they ask for.
    std::vector<uint8_t> settle(double seconds) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 4; ++i) pixels = at(seconds);
        return pixels;
    }
    RGBA pixel(const std::vector<uint8_t>& pixels, double x, double y) const {
        return testgl::NGLPixelTest<>::at(pixels, int(x), int(y));
    }
    NRect tileFrame(int index) { return renderer->itemAtIndex(index)->currentFrame(); }
    NPoint centreOf(NRect r) const {
        return NPoint{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    }
    void tap(NPoint point, int64_t taps = 1) {
        NRef<NGLTapEvent> event = NGLTapEvent::eventWithLocation(point, 1, taps);
        renderer->handleEvent(event.get());
    }

    NRef<QDGLMultiViewerRenderer> renderer;
    NRef<testgl::HandFrameClock> clock;
    ngltest::HandPoster poster;
    double start = 0;
    NRef<SceneEvents> events;
    std::vector<NRef<RFBFramebuffer>> frameBuffers;
};

TEST_F(MultiViewerScene, FourTilesDrawTheirScreensInATwoByTwoGrid) {
    addTiles(4);
    const std::vector<uint8_t> pixels = settle(0);

    QDGLMultiViewerPager* pager = renderer->pager();
    EXPECT_EQ(pager->appliedColumns(), 2);
    EXPECT_EQ(pager->appliedRows(), 2);
    // Row-major from the top: 0 and 1 above, 2 and 3 below.
    const double expectedX[4] = {22, 251, 22, 251};
    const double expectedY[4] = {190, 190, 21, 21};
    for (int i = 0; i < 4; ++i) {
        const NRect f = tileFrame(i);
        EXPECT_EQ(f.origin.x, expectedX[i]) << i;
        EXPECT_EQ(f.origin.y, expectedY[i]) << i;
        EXPECT_EQ(f.size.width, 206) << i;
        EXPECT_EQ(f.size.height, 155) << i;
        // The half-size screen fills the tile: its centre and points near its corners.
        const NPoint c = centreOf(f);
        EXPECT_TRUE(near(pixel(pixels, c.x, c.y), kTileColours[i], 2)) << i;
        EXPECT_TRUE(near(pixel(pixels, f.origin.x + 3, f.origin.y + 3), kTileColours[i], 2)) << i;
        EXPECT_TRUE(near(pixel(pixels, f.origin.x + 202, f.origin.y + 151), kTileColours[i], 2)) << i;
        EXPECT_DOUBLE_EQ(renderer->itemAtIndex(i)->appliedFitScale(), 0.5) << i;
    }
    // The gaps between the tiles show the background.
    EXPECT_EQ(pixel(pixels, 240, 180), kWhite);
    EXPECT_EQ(pixel(pixels, 10, 100), kWhite);
    EXPECT_EQ(pixel(pixels, 120, 183), kWhite);
    ASSERT_FALSE(events->pageCounts.empty());
    EXPECT_EQ(events->pageCounts.back(), 1);
    // Each tile asked once for a picture at half the size.
    ASSERT_EQ(events->scales.size(), 4u);
    for (const auto& report : events->scales) EXPECT_FLOAT_EQ(report.second, 0.5f);
}

TEST_F(MultiViewerScene, TapsSelectAndTheEmptyAreaClears) {
    addTiles(4);
    (void)settle(0);
    tap(centreOf(tileFrame(3)));
    EXPECT_EQ(renderer->selectedIndex(), 3);
    EXPECT_TRUE(renderer->itemAtIndex(3)->isSelected());
    std::vector<uint8_t> pixels = settle(0);
    // The selection frame shows 7 points around the tile (the default frame colour).
    const NRect f = tileFrame(3);
    EXPECT_EQ(pixel(pixels, f.origin.x - 3, f.origin.y + 50), (RGBA{216, 225, 232, 255}));
    EXPECT_EQ(pixel(pixels, f.origin.x - 10, f.origin.y + 50), kWhite);

    tap(centreOf(tileFrame(2)), 2);  // a double tap opens the computer, the selection stays
    EXPECT_EQ(events->doubleClicks, std::vector<int32_t>{2});
    EXPECT_EQ(renderer->selectedIndex(), 3);

    tap(NPoint{240, 180});  // the gap between the tiles
    EXPECT_EQ(renderer->selectedIndex(), -1);
    pixels = settle(0);
    EXPECT_EQ(pixel(pixels, f.origin.x - 3, f.origin.y + 50), kWhite);
    EXPECT_EQ(events->selections, (std::vector<int32_t>{3, -1}));
}

TEST_F(MultiViewerScene, ZoomInShowsOneTileOnTheWholePageAndZoomOutReturnsIt) {
    addTiles(4);
    (void)settle(0);
    renderer->moveSelection(kQDMVMoveRight, true);  // item 1
    ASSERT_EQ(renderer->selectedIndex(), 1);
    renderer->toggleZoom();
    EXPECT_TRUE(renderer->inZoomTransition());
    EXPECT_EQ(events->slideshowStops, 1);
    (void)settle(0.01);
    EXPECT_TRUE(renderer->inZoomTransition()) << "the tile is still on its way";
    renderer->moveSelection(kQDMVMoveLeft, true);
    EXPECT_EQ(renderer->selectedIndex(), 1) << "input waits for the zoom";

    std::vector<uint8_t> pixels = settle(0.5);
    EXPECT_FALSE(renderer->inZoomTransition());
    EXPECT_EQ(renderer->pager()->zoomMode(), kQDGLMultiViewerZoomZoomed);
    // Page 1 holds item 1 alone: its screen at full size, centred on the 480 × 360 page.
    EXPECT_EQ(renderer->pager()->appliedCurrentPage(), 1);
    EXPECT_TRUE(near(pixel(pixels, 240, 180), kTileColours[1], 2));
    EXPECT_TRUE(near(pixel(pixels, 40, 30), kTileColours[1], 2));
    EXPECT_TRUE(near(pixel(pixels, 440, 330), kTileColours[1], 2));
    EXPECT_EQ(pixel(pixels, 20, 180), kWhite);  // left of the 412-pixel screen
    EXPECT_DOUBLE_EQ(renderer->itemAtIndex(1)->appliedFitScale(), 1.0);

    // The information panel shows the zoomed computer for a moment.
    EXPECT_GT(renderer->infoPanel()->appliedAlpha(), 0.9f);

    renderer->cancelSelection();  // Escape zooms out
    EXPECT_TRUE(renderer->inZoomTransition());
    (void)at(0.5);
    EXPECT_EQ(renderer->infoPanel()->appliedAlpha(), 0.0f) << "hidden at once";
    (void)settle(1.0);
    pixels = settle(1.5);
    EXPECT_FALSE(renderer->inZoomTransition());
    EXPECT_FALSE(renderer->isZoomed());
    EXPECT_EQ(renderer->pager()->zoomMode(), kQDGLMultiViewerZoomGrid);
    EXPECT_EQ(renderer->pager()->appliedZoomedItem(), nullptr);
    EXPECT_EQ(renderer->selectedIndex(), 1);
    EXPECT_TRUE(renderer->itemAtIndex(1)->isSelected());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(
            near(pixel(pixels, centreOf(tileFrame(i)).x, centreOf(tileFrame(i)).y), kTileColours[i], 2))
            << i;
}

TEST_F(MultiViewerScene, KeyboardMovesCrossPagesAndKeepTheSelection) {
    addTiles(6);  // pages of four
    (void)settle(0);
    tap(centreOf(tileFrame(3)));
    renderer->moveSelection(kQDMVMoveRight, true);  // from the last tile of page 0
    EXPECT_EQ(renderer->selectedIndex(), 4);
    EXPECT_EQ(events->selections, (std::vector<int32_t>{3, 4})) << "the page change did not clear it";
    (void)settle(0.1);
    const std::vector<uint8_t> pixels = settle(0.5);
    EXPECT_EQ(renderer->pager()->currentPageOrComputed(), 1);
    EXPECT_TRUE(renderer->itemAtIndex(4)->isSelected());
    EXPECT_FALSE(renderer->itemAtIndex(3)->isSelected());
    // Page 1 on screen: item 4 top left with its selection frame, item 5 beside it.
    EXPECT_TRUE(near(pixel(pixels, 125, 267), kTileColours[4], 2));
    EXPECT_TRUE(near(pixel(pixels, 354, 267), kTileColours[5], 2));
    const NRect f = tileFrame(4);
    EXPECT_EQ(f.origin.x, kWidth + 40) << "page 1";
    EXPECT_EQ(pixel(pixels, f.origin.x - kWidth - 3, f.origin.y + 50), (RGBA{216, 225, 232, 255}));
    // A page turned by the user clears the selection.
    renderer->previousPage();
    EXPECT_EQ(renderer->selectedIndex(), -1);
}

TEST_F(MultiViewerScene, AZoomThatNeedsNoAnimationEndsAtOnce) {
    // Zooming before the grid was ever laid out: the tile goes to its page without an animation.
    renderer->setItemCount(2);
    renderer->moveSelection(kQDMVMoveRight, false);
    ASSERT_EQ(renderer->selectedIndex(), 1);
    renderer->toggleZoom();
    EXPECT_TRUE(renderer->inZoomTransition());
    (void)at(0);
    EXPECT_FALSE(renderer->inZoomTransition()) << "no animation ran, so the zoom has ended";
    EXPECT_EQ(renderer->pager()->zoomMode(), kQDGLMultiViewerZoomZoomed);
    renderer->moveSelection(kQDMVMoveLeft, true);
    EXPECT_EQ(renderer->selectedIndex(), 0) << "input reaches the scene again";

    // A resize while the tile returns to its cell puts it there at once; that ends the zoom too.
    (void)settle(0.5);
    renderer->cancelSelection();
    (void)at(0.55);
    EXPECT_TRUE(renderer->inZoomTransition());
    renderer->resize(NRect{{0, 0}, {double(kWidth), double(kHeight)}}, 1, 1, 1);
    (void)at(0.56);
    EXPECT_FALSE(renderer->inZoomTransition());
    EXPECT_EQ(renderer->pager()->appliedZoomedItem(), nullptr);
    EXPECT_TRUE(renderer->itemAtIndex(0)->isSelected());
}

TEST_F(MultiViewerScene, TheSlideshowTurnsPagesAndWrapsWithACrossFade) {
    addTiles(6);  // pages of four: two pages
    (void)settle(0);
    ASSERT_EQ(renderer->pager()->pageCountFromFrame(), 2);
    ASSERT_FALSE(events->pageCounts.empty());
    EXPECT_EQ(events->pageCounts.back(), 2);
    renderer->setSlideshowPeriod(1.0);
    // Frames every 50 ms until the pager has turned to the page and stands still there.
    double now = 0;
    auto runUntilPage = [&](int64_t page) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 200; ++i) {
            now += 0.05;
            pixels = at(now);
            QDGLMultiViewerPager* pager = renderer->pager();
            if (pager->currentPageOrComputed() == page &&
                !pager->isAnimatingKey(kNGLScrollTreeContentOffset) &&
                pager->appliedContentOffset().x == double(page) * kWidth + kWidth / 2 &&
                pager->crossFade()->appliedAlpha() == 0)
                return pixels;
        }
        ADD_FAILURE() << "page " << page << " not reached";
        return pixels;
    };
    std::vector<uint8_t> pixels = runUntilPage(1);
    EXPECT_GE(now, 1.0) << "not before the period";
    // Page 1 shows items 4 and 5 in its top row, nothing below.
    EXPECT_TRUE(near(pixel(pixels, 125, 267), kTileColours[4], 2));
    EXPECT_TRUE(near(pixel(pixels, 354, 267), kTileColours[5], 2));
    EXPECT_EQ(pixel(pixels, 125, 98), kWhite);
    const double turned = now;
    // From the last page the slideshow cross-fades back to the first.
    pixels = runUntilPage(0);
    EXPECT_GE(now - turned, 0.9);
    EXPECT_TRUE(near(pixel(pixels, 125, 267), kTileColours[0], 2));
    EXPECT_TRUE(near(pixel(pixels, 125, 98), kTileColours[2], 2));

    renderer->setSlideshowPeriod(0);  // stops it
    for (int i = 0; i < 60; ++i) {
        now += 0.05;
        (void)at(now);
    }
    EXPECT_EQ(renderer->pager()->currentPageOrComputed(), 0);
}

TEST_F(MultiViewerScene, TilesWithoutAPictureAreDarkAndTheErrorSignDarkensAPicture) {
    addTiles(3);
    // A fourth tile whose session has not drawn yet.
    renderer->setItemCount(4);
    const testgl::ColumnImage sign(4, 4, [](int64_t) { return RGBA{255, 255, 255, 255}; });
    renderer->setErrorImage(sign.bitmap.get());
    for (int i = 0; i < 4; ++i) renderer->setItemErrorVisible(i, i == 1);
    const std::vector<uint8_t> pixels = settle(0);

    struct Case {
        const char* name;
        int tile;
        RGBA expected;
    } const cases[] = {
        {"a picture", 0, kTileColours[0]},
        {"the error sign over a picture: the tile colour at 70 %", 1,
         RGBA{int(0.7 * 48 + 0.3 * 40 + 0.5), int(0.7 * 48 + 0.3 * 200 + 0.5), int(0.7 * 48 + 0.3 * 40 + 0.5),
              255}},
        {"no picture: the opaque dark tile", 3, RGBA{48, 48, 48, 255}},
    };
    for (const Case& c : cases) {
        const NRect f = tileFrame(c.tile);
        EXPECT_TRUE(near(pixel(pixels, f.origin.x + 10, f.origin.y + 10), c.expected, 3))
            << c.name << ": " << pixel(pixels, f.origin.x + 10, f.origin.y + 10)[0] << ","
            << pixel(pixels, f.origin.x + 10, f.origin.y + 10)[1];
    }
    // The sign itself sits in the middle of the tile.
    const NPoint c = centreOf(tileFrame(1));
    EXPECT_EQ(pixel(pixels, c.x, c.y), kWhite);
}

TEST_F(MultiViewerScene, TheFooterTakesItsBandAndTheTooltipHoldsWhatItCannotShow) {
    addTiles(2);
    renderer->setShowServerInfo(true);
    NRef<NString> title = NString::stringWithUTF8String("Office");
    NRef<NString> shortStatus = NString::stringWithUTF8String("Connected");
    NRef<NString> longStatus = NString::stringWithUTF8String(
        "Connected through the gateway of the second floor, waiting for the picture of every display");
    renderer->setItemTitle(0, title.get());
    renderer->setItemSubtitle(0, shortStatus.get());
    renderer->setItemTitle(1, title.get());
    renderer->setItemSubtitle(1, longStatus.get());
    (void)settle(0);
    (void)settle(1);

    QDGLMultiViewerItem* shortOne = renderer->itemAtIndex(0).get();
    EXPECT_EQ(shortOne->footerHeight(), 35);
    const NRect f = tileFrame(0);
    EXPECT_DOUBLE_EQ(shortOne->appliedFitScale(),
                     qdmvFitScale(f.size.width, f.size.height - 35, kScreenWidth, kScreenHeight));
    NRef<NString> tip = shortOne->title();
    EXPECT_TRUE(!tip || tip->length() == 0) << "everything is on the tile";
    tip = renderer->itemAtIndex(1)->title();
    ASSERT_TRUE(tip);
    EXPECT_STREQ(tip->UTF8String(),
                 "Office: Connected through the gateway of the second floor, waiting for the picture of "
                 "every display");

    // Without the footer the picture takes the whole tile and the tooltip says it all.
    renderer->setShowServerInfo(false);
    (void)settle(2);
    (void)settle(3);
    EXPECT_EQ(shortOne->footerHeight(), 0);
    tip = shortOne->title();
    ASSERT_TRUE(tip);
    EXPECT_STREQ(tip->UTF8String(), "Office: Connected");
    const NRect g = tileFrame(0);
    EXPECT_DOUBLE_EQ(shortOne->appliedFitScale(),
                     qdmvFitScale(g.size.width, g.size.height, kScreenWidth, kScreenHeight));
}

TEST_F(MultiViewerScene, RemovingTheSelectedTileSelectsTheNewLastAndLaysTheRestOut) {
    addTiles(4);
    (void)settle(0);
    tap(centreOf(tileFrame(3)));
    ASSERT_EQ(renderer->selectedIndex(), 3);
    std::vector<int32_t> removed;
    struct RemovedLog : NObject {
        void removed(int32_t index) { indices.push_back(index); }
        std::vector<int32_t> indices;
    };
    NRef<RemovedLog> log = nnew<RemovedLog>();
    renderer->itemRemoved.addMethod(log.get(), &RemovedLog::removed);
    renderer->removeSelectedItem();
    EXPECT_EQ(log->indices, std::vector<int32_t>{3});
    EXPECT_EQ(renderer->itemCount(), 3);
    EXPECT_EQ(renderer->selectedIndex(), 2);
    EXPECT_EQ(events->slideshowStops, 1);
    EXPECT_EQ(events->selections, (std::vector<int32_t>{3, 2}));
    (void)settle(0.5);
    const std::vector<uint8_t> pixels = settle(1);
    EXPECT_TRUE(renderer->itemAtIndex(2)->isSelected());
    // Three tiles keep two rows of two, wider than the smallest tile; each still shows its own screen.
    for (int i = 0; i < 3; ++i) {
        const NRect f = tileFrame(i);
        EXPECT_GT(f.size.width, 180) << i;
        EXPECT_EQ(f.size.width, tileFrame(0).size.width) << i;
        EXPECT_TRUE(near(pixel(pixels, centreOf(f).x, centreOf(f).y), kTileColours[i], 2)) << i;
    }
    EXPECT_EQ(tileFrame(2).origin.x, tileFrame(0).origin.x);
    EXPECT_LT(tileFrame(2).origin.y, tileFrame(0).origin.y);
}

TEST_F(MultiViewerScene, OnlyClearScaleChangesAreReported) {
    addTiles(4);
    (void)settle(0);
    ASSERT_EQ(events->scales.size(), 4u);  // 0.5 each
    // A slightly narrower view: the tiles shrink a little, the scale stays within 0.1.
    renderer->resize(NRect{{0, 0}, {440, 360}}, 1, 1, 1);
    (void)settle(1);
    EXPECT_EQ(tileFrame(0).size.width, 199);  // tiles of the screens' own shape, 412 x 310
    EXPECT_LT(renderer->itemAtIndex(0)->appliedFitScale(), 0.49);
    EXPECT_EQ(events->scales.size(), 4u);
    // The same pixels as a view of 240 × 180 points at screen scale 2: one smallest tile per page, its
    // screen shown at 0.44 of its size in points, 0.87 in pixels: every tile reports it once.
    renderer->resize(NRect{{0, 0}, {240, 180}}, 2, 1, 1);
    (void)settle(2);
    (void)settle(3);
    ASSERT_EQ(events->scales.size(), 8u);
    for (size_t i = 4; i < 8; ++i)
        EXPECT_FLOAT_EQ(events->scales[i].second,
                        float(2 * qdmvFitScale(180, 135, kScreenWidth, kScreenHeight)))
            << i;
}

TEST_F(MultiViewerScene, AFrameDrawsOnlyTheTilesWhoseScreensChangedAndNothingWhenNothingChanged) {
    addTiles(4);
    (void)settle(0);
    (void)settle(5);  // every appearance has ended
    int frames = 0;
    while (frameAt(5) && frames < 10) ++frames;
    ASSERT_LT(frames, 10) << "the scene keeps drawing";
    EXPECT_FALSE(frameAt(6)) << "a frame where nothing changed";

    // The back buffer painted black behind the scene's back: what a frame does not draw stays black.
    NRef<NGLStateManager> states = renderer->renderManager()->stateManager();
    states->setClearColor(0, 0, 0, 1);
    ASSERT_EQ(states->clear(kNGLClearColor), NResultOK);
    const RGBA kBlack{0, 0, 0, 255};

    // Tile 1 (top right) gets a new picture: the frame is its (opaque) picture's rectangle, which here
    // fills the tile, a pixel to spare; what lies around it is not drawn again.
    repaint(1, kTileColours[4]);
    ASSERT_TRUE(frameAt(6));
    const std::vector<NIntRect> parts = renderer->lastFrameRects();
    ASSERT_EQ(parts.size(), 1u);
    const NRect f = tileFrame(1);
    const NIntRect part = parts[0];  // rows from the top
    EXPECT_LE(double(part.origin.x), f.origin.x);
    EXPECT_GE(double(part.origin.x + part.size.width), f.origin.x + f.size.width);
    EXPECT_LE(double(part.origin.y), kHeight - (f.origin.y + f.size.height));
    EXPECT_GE(double(part.origin.y + part.size.height), kHeight - f.origin.y);
    EXPECT_LT(part.size.width * part.size.height, int64_t(kWidth) * kHeight / 3);
    std::vector<uint8_t> pixels = readView();
    EXPECT_TRUE(near(pixel(pixels, centreOf(f).x, centreOf(f).y), kTileColours[4], 2));
    EXPECT_LE(part.size.width, f.size.width + 2);
    EXPECT_LE(part.size.height, f.size.height + 2);
    EXPECT_EQ(pixel(pixels, f.origin.x - 3, centreOf(f).y), kBlack);  // the background beside it
    for (int other : {0, 2, 3})
        EXPECT_EQ(pixel(pixels, centreOf(tileFrame(other)).x, centreOf(tileFrame(other)).y), kBlack) << other;
    EXPECT_EQ(pixel(pixels, 240, 150), kBlack);
    EXPECT_FALSE(frameAt(6)) << "the change was drawn once";

    // A selection is no change of a picture: the whole view is drawn again.
    tap(centreOf(tileFrame(2)));
    ASSERT_EQ(renderer->selectedIndex(), 2);
    ASSERT_TRUE(frameAt(7));
    EXPECT_TRUE(renderer->lastFrameRects().empty());
    pixels = readView();
    for (int i : {0, 3})
        EXPECT_TRUE(
            near(pixel(pixels, centreOf(tileFrame(i)).x, centreOf(tileFrame(i)).y), kTileColours[i], 2))
            << i;
    EXPECT_EQ(pixel(pixels, 240, 150), kWhite);
}

// Four tiles wait for their pictures: their spinners turn in steps of their own. A frame at a new step
// draws only the four spinners' squares (what lies elsewhere in a back buffer painted black stays
// black), the picture in a square changes from step to step, and between two steps nothing is drawn.
TEST_F(MultiViewerScene, WaitingTilesTurnTheirSpinnersInStepsThatDrawOnlyTheSpinners) {
    // A spinner image that shows its turn: an opaque white bar along its top.
    NRef<NBitmapGeneric> image = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    image->setSize(NIntSize{16, 16});
    for (int64_t y = 0; y < 16; ++y)
        for (int64_t x = 0; x < 16; ++x) {
            uint8_t* p = image->rowAddress(y) + x * 4;
            const uint8_t v = y < 4 ? 255 : 0;
            p[0] = p[1] = p[2] = p[3] = v;
        }
    renderer->setSpinnerImage(image.get());
    renderer->setItemCount(4);
    for (int i = 0; i < 4; ++i) renderer->setItemSpinnerVisible(i, true);
    (void)settle(0);
    (void)settle(5);  // every appearance has ended
    int frames = 0;
    while (frameAt(5) && frames < 10) ++frames;
    ASSERT_LT(frames, 10) << "the scene keeps drawing";

    NRef<NGLStateManager> states = renderer->renderManager()->stateManager();
    states->setClearColor(0, 0, 0, 1);
    ASSERT_EQ(states->clear(kNGLClearColor), NResultOK);
    const RGBA kBlack{0, 0, 0, 255};
    const double step = 1.0 / kQDMVSpinnerStepsPerSecond;
    const double t = 5 + 3.5 * step;  // in the middle of a later step
    ASSERT_TRUE(frameAt(t));
    const std::vector<NIntRect> parts = renderer->lastFrameRects();
    ASSERT_EQ(parts.size(), 4u);
    for (const NIntRect& part : parts) EXPECT_LE(part.size.width * part.size.height, 26 * 26);
    std::vector<uint8_t> first = readView();
    for (int i = 0; i < 4; ++i) {
        const NPoint c = centreOf(tileFrame(i));
        EXPECT_NE(pixel(first, c.x, c.y), kBlack) << i;       // the spinner's square was drawn
        EXPECT_EQ(pixel(first, c.x, c.y - 20), kBlack) << i;  // the rest of the tile was not
    }
    EXPECT_EQ(pixel(first, 240, 180), kBlack);
    EXPECT_FALSE(frameAt(t + 0.3 * step)) << "no frame within a step";

    ASSERT_TRUE(frameAt(t + step));
    EXPECT_EQ(renderer->lastFrameRects().size(), 4u);
    std::vector<uint8_t> second = readView();
    const NPoint c = centreOf(tileFrame(0));
    int changed = 0;
    for (int dy = -11; dy <= 11; ++dy)
        for (int dx = -11; dx <= 11; ++dx)
            changed += pixel(first, c.x + dx, c.y + dy) != pixel(second, c.x + dx, c.y + dy);
    EXPECT_GT(changed, 4) << "the spinner turned";
}

}  // namespace
