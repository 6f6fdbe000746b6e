// The scroll renderer on a real render manager (llvmpipe through the Direct3D 11 stand-in) with the
// hand-moved frame clock: the layout requests handed to the delegate frame by frame, the four content
// modes read back from a picture of coloured columns, edge scrolling (zones, corners, zoom, re-entry,
// the end of the content), the pull indicators (thresholds, the sticky edge, the slide read back),
// focus and frame following, zoom at a point, the input gating, drag acceleration and pointer mode.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/qt/QtEventFilter.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/scroll/QDGLDock.h"
#include "renderer/scroll/QDGLScrollRenderer.h"
#include "support/QtTestSupport.h"

namespace {

using rendertest::RGBA;

std::string scrollTestPoint(NPoint p) {
    char text[64];
    std::snprintf(text, sizeof text, "%g,%g", p.x, p.y);
    return text;
}

// Every call the renderer makes, as one line each.
class ScrollRecorder : public QDGLScrollRendererDelegate {
public:
    void pointerMoved(NPoint p) override { calls.push_back("moved " + scrollTestPoint(p)); }
    void mouseButton(NPoint p, int32_t button, bool pressed, bool fromMouse) override {
        calls.push_back("button " + std::to_string(button) + (pressed ? " down " : " up ") +
                        scrollTestPoint(p) + (fromMouse ? "" : " touch"));
    }
    void verticalWheel(NPoint, float delta) override {
        calls.push_back("wheel " + std::to_string(int(delta)));
    }
    void horizontalWheel(NPoint, float delta) override {
        calls.push_back("hwheel " + std::to_string(int(delta)));
    }
    void dragScrollChanged(bool) override { calls.push_back("drag"); }
    void singleTap(NPoint) override { calls.push_back("tap"); }
    void twoFingerTap(NPoint) override { calls.push_back("two-finger tap"); }
    void doubleTap(NPoint) override { calls.push_back("double tap"); }
    void edgePulled(int32_t edge) override { calls.push_back("pulled " + std::to_string(edge)); }
    void zoomChanged(float zoom) override { calls.push_back("zoom " + scrollTestPoint(NPoint{zoom, 0})); }
    void twoFingerPan(NGLPanEvent*) override { calls.push_back("two-finger pan"); }
    void tabletPoint(NGLTabletPointEvent*) override { calls.push_back("tablet point"); }
    void tabletProximity(NGLTabletProximityEvent*) override { calls.push_back("tablet proximity"); }
    void setTextureFiltering(bool smooth) override { filtering = smooth; }
    void layoutForFrame(NRect, uint32_t flags) override { layouts.push_back(flags); }

    std::vector<std::string> calls;
    std::vector<uint32_t> layouts;
    bool filtering = false;
};

// A scroll renderer as a renderer of its own over the view, its delegate recording.
class ScrollRenderers : public rendertest::Pixels {
protected:
    void SetUp() override {
        Pixels::SetUp();
        if (HasFatalFailure()) return;
        // Calls posted to the main run loop reach the GUI thread's event loop through the bridge.
        filter = std::make_unique<QtEventFilter>();
        QCoreApplication::instance()->installEventFilter(filter.get());
        renderer = nnew<QDGLScrollRenderer>();
        renderer->initWithRenderManager(manager.get());
        renderer->setDelegate(&recorder);
        renderer->setClearColor(NColor::colorWithRGBA(0, 0, 0, 255).get());
        manager->addRenderer(renderer.get());
    }
    void TearDown() override {
        if (renderer) renderer->setDelegate(nullptr);
        // Calls still posted run (and find no delegate) before the bridge goes.
        QCoreApplication::processEvents();
        renderer = nullptr;
        Pixels::TearDown();
        QCoreApplication::instance()->removeEventFilter(filter.get());
        filter.reset();
    }

    // The renderer over a large view with content of 2000 × 1500 at its centre, controls on.
    void useLargeScene(float zoom = 1.0f) {
        renderer->setFrameImmediate(NRect{{0, 0}, {400, 300}});
        renderer->setContentRect(NRect{{0, 0}, {2000, 1500}});
        renderer->setZoomScaleCentredImmediate(zoom);
        renderer->setControlsDisabled(false);
    }
    // One render pass `dt` seconds after the last, recorded changes committed first as the view does.
    void step(double dt = 1.0 / 60) {
        clock->now_ += dt;
        manager->performDeferredUpdates();
        (void)frame();
    }
    NPoint offset() const { return renderer->appliedContentOffset(); }
    void hover(int32_t phase) {
        renderer->handleEvent(NGLHoverEvent::eventWithLocation(NPoint{0, 0}, phase).get());
    }
    void moveMouse(NPoint p) { renderer->mouseEvent(NGLMouseEvent::eventAtLocation(p).get()); }
    // Runs the posted calls until `line` was recorded.
    bool pumpFor(const std::string& line) {
        return pumpUntil([&] {
            for (const std::string& call : recorder.calls)
                if (call == line) return true;
            return false;
        });
    }
    // A content sprite showing `image` over the content rectangle (0, 0, w, h).
    NRef<NGLSprite> addContent(NBitmap* image, double w, double h) {
        NRef<NGLSprite> sprite = nnew<NGLSprite>();
        sprite->initWithRenderManager(manager.get());
        sprite->setTextureOption(0);
        sprite->setBitmap(image);
        sprite->setFrame(NRect{{0, 0}, {w, h}});
        renderer->addChild(sprite.get());
        renderer->setContentRect(NRect{{0, 0}, {w, h}});
        return sprite;
    }

    std::unique_ptr<QtEventFilter> filter;
    ScrollRecorder recorder;
    NRef<QDGLScrollRenderer> renderer;
};

// ---- layout requests ----

TEST_F(ScrollRenderers, LayoutRunsFromTheFirstRequestOnAndThenEveryFrameWithTheEveryFrameBit) {
    step();
    EXPECT_TRUE(recorder.layouts.empty()) << "nothing was requested yet";
    renderer->setFrameImmediate(NRect{{0, 0}, {64, 48}});
    step();
    step();
    renderer->requestLayout(0x8000);
    step();
    renderer->setFitsToView(true);
    step();
    renderer->setFocusSettings(0, false);
    step();
    step();
    const std::vector<uint32_t> expected = {0x13FF, 0x1000, 0x9000, 0x1001, 0x1800, 0x1000};
    EXPECT_EQ(recorder.layouts, expected);
}

// ---- content modes ----

TEST_F(ScrollRenderers, ContentModesPlaceThePictureAsTheirRulesSay) {
    // 32 × 24 content whose column c is (8c + 4, 250 − 8c, 60).
    testgl::ColumnImage image(32, 24, [](int64_t c) {
        return RGBA{int(8 * c + 4), int(250 - 8 * c), 60, 255};
    });
    renderer->setFrameImmediate(NRect{{0, 0}, {64, 48}});
    (void)addContent(image.bitmap.get(), 32, 24);
    auto column = [](int c) { return RGBA{8 * c + 4, 250 - 8 * c, 60, 255}; };
    const RGBA black{0, 0, 0, 255};
    struct Probe {
        int x, y;    // view pixel, y from the bottom
        int column;  // -1: black
    };
    struct Case {
        int32_t mode;
        float zoom;
        NPoint offset;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // Centred at zoom 1: columns 16..47, rows 12..35.
        {kQDGLContentModeCentred,
         1,
         {16, 12},
         {{16, 12, 0}, {47, 35, 31}, {15, 20, -1}, {20, 11, -1}, {20, 36, -1}}},
        // Centred at zoom 2 around the content's centre: the picture fills the view, two pixels a column.
        {kQDGLContentModeCentredZoom, 2, {16, 12}, {{0, 0, 0}, {1, 47, 0}, {2, 5, 1}, {63, 10, 31}}},
        // Offset (12, 12) at zoom 3: the content's column 12 at the view's centre, three pixels a column.
        {kQDGLContentModeCentred, 3, {12, 12}, {{0, 20, 1}, {2, 20, 2}, {32, 20, 12}, {63, 20, 22}}},
        // Stretched to the frame at zoom 1.
        {kQDGLContentModeStretch, 1, {16, 12}, {{0, 0, 0}, {63, 47, 31}, {33, 24, 16}}},
        // Top-left at zoom 1, the offset ignored: columns 0..31, the top 24 rows.
        {kQDGLContentModeTopLeft, 1, {0, 0}, {{0, 47, 0}, {31, 24, 31}, {32, 30, -1}, {10, 23, -1}}},
        // Any other mode: only the frame's origin, so the content's origin at the bottom-left.
        {7, 1, {16, 12}, {{0, 0, 0}, {31, 23, 31}, {32, 5, -1}, {5, 24, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " zoom " + std::to_string(c.zoom));
        renderer->setContentMode(c.mode);
        renderer->setZoomScaleCentredImmediate(c.zoom);
        renderer->setContentOffset(c.offset);
        clock->now_ += 1.0 / 60;
        const std::vector<uint8_t> pixels = frame();
        for (const Probe& p : c.probes)
            EXPECT_TRUE(near(at(pixels, p.x, p.y), p.column < 0 ? black : column(p.column), 1))
                << "at " << p.x << "," << p.y;
    }
}

TEST_F(ScrollRenderers, FilteringIsOffExactlyAtZoomOneAndTwo) {
    renderer->setFrameImmediate(NRect{{0, 0}, {64, 48}});
    renderer->setContentRect(NRect{{0, 0}, {640, 480}});
    const struct {
        float zoom;
        bool smooth;
    } cases[] = {{1.0f, false}, {2.0f, false}, {1.5f, true}, {1.0001f, true}, {3.0f, true}};
    for (const auto& c : cases) {
        renderer->setZoomScaleCentredImmediate(c.zoom);
        recorder.filtering = !c.smooth;
        step();
        EXPECT_EQ(recorder.filtering, c.smooth) << c.zoom;
    }
}

TEST_F(ScrollRenderers, AViewOrContentWithoutAreaLeavesTheLayoutAsItWas) {
    testgl::ColumnImage image(32, 24, [](int64_t c) { return RGBA{int(8 * c + 4), 90, 60, 255}; });
    renderer->setFrameImmediate(NRect{{0, 0}, {64, 48}});
    (void)addContent(image.bitmap.get(), 32, 24);
    renderer->setContentMode(kQDGLContentModeStretch);
    renderer->setContentOffset(NPoint{16, 12});
    renderer->setEdgeScrollEnabled(true);
    step();
    const NGLMatrix4 before = renderer->rendererContentMatrix();
    renderer->setContentRect(NRect{{0, 0}, {0, 0}});
    hover(kNGLPhaseBegan);
    moveMouse(NPoint{1, 1});
    step();
    const NGLMatrix4 after = renderer->rendererContentMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(before.m[i], after.m[i]) << i;
    EXPECT_EQ(offset().x, 16);
    EXPECT_EQ(offset().y, 12);
}

// ---- edge scrolling ----

TEST_F(ScrollRenderers, EdgeZonesMoveTheContentByTheirStepEveryFrame) {
    struct Case {
        NPoint pointer;
        float zoom;
        NPoint perFrame;  // offset change each frame
    };
    const Case cases[] = {
        {{0, 150}, 1, {-30, 0}},      // the very left edge
        {{30, 150}, 1, {-15, 0}},     // half way into the left zone
        {{60, 150}, 1, {0, 0}},       // the zone's inner boundary: no speed
        {{400, 150}, 1, {30, 0}},     // the right edge
        {{200, 0}, 1, {0, -30}},      // the bottom edge
        {{200, 300}, 1, {0, 30}},     // the top edge
        {{0, 0}, 1, {-30, -30}},      // the bottom-left corner: both zones
        {{400, 285}, 1, {30, 22.5}},  // the top-right corner zone
        {{0, 150}, 2, {-15, 0}},      // zoom 2 halves the step
        {{200, 150}, 1, {0, 0}},      // the middle
        {{-1, 150}, 1, {0, 0}},       // outside the view
        {{200, -5}, 1, {0, 0}},       // below the view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(scrollTestPoint(c.pointer) + " zoom " + std::to_string(c.zoom));
        useLargeScene(c.zoom);
        renderer->setEdgeScrollEnabled(true);
        step();
        hover(kNGLPhaseBegan);
        moveMouse(c.pointer);
        const NPoint start = offset();
        step();
        EXPECT_DOUBLE_EQ(offset().x - start.x, c.perFrame.x);
        EXPECT_DOUBLE_EQ(offset().y - start.y, c.perFrame.y);
        // The pointer rests: the same step again.
        step();
        EXPECT_DOUBLE_EQ(offset().x - start.x, 2 * c.perFrame.x);
        EXPECT_DOUBLE_EQ(offset().y - start.y, 2 * c.perFrame.y);
        EXPECT_EQ(renderer->isScrolling(), c.perFrame.x != 0 || c.perFrame.y != 0);
        hover(kNGLPhaseEnded);
        moveMouse(NPoint{200, 150});
        step();
        step();
    }
}

TEST_F(ScrollRenderers, EdgeScrollingStopsAtTheContentsEndAndKeepsTheRemotePointerUnderTheLocalOne) {
    useLargeScene();
    renderer->setEdgeScrollEnabled(true);
    step();
    hover(kNGLPhaseBegan);
    moveMouse(NPoint{0, 150});
    recorder.calls.clear();
    step();
    EXPECT_TRUE(pumpFor("moved 0,150")) << "the content moved under the pointer";
    for (int i = 0; i < 100 && offset().x > 200; ++i) step();
    EXPECT_EQ(offset().x, 200) << "the content's left edge at the view's left edge";
    step();
    EXPECT_FALSE(renderer->isScrolling());
    EXPECT_EQ(offset().x, 200);
}

TEST_F(ScrollRenderers, APointerEnteringInTheLastZonesWaitsUntilItMovesIntoOthers) {
    useLargeScene();
    renderer->setEdgeScrollEnabled(true);
    step();
    hover(kNGLPhaseBegan);
    moveMouse(NPoint{10, 150});
    step();
    ASSERT_LT(offset().x, 1000) << "the first entry scrolls at once";
    hover(kNGLPhaseEnded);
    step();
    // Back in through the same zone: nothing moves, also while the pointer moves within it.
    hover(kNGLPhaseBegan);
    const NPoint held = offset();
    for (NPoint p : {NPoint{10, 150}, NPoint{12, 150}, NPoint{20, 140}}) {
        moveMouse(p);
        step();
        EXPECT_EQ(offset().x, held.x) << scrollTestPoint(p);
    }
    // Into the corner (left and bottom): another combination scrolls at once.
    moveMouse(NPoint{20, 20});
    step();
    EXPECT_LT(offset().x, held.x);
    EXPECT_LT(offset().y, held.y);
}

// ---- pull indicators ----

class ScrollPulls : public ScrollRenderers {
protected:
    void SetUp() override {
        ScrollRenderers::SetUp();
        if (HasFatalFailure()) return;
        renderer->setFrameImmediate(NRect{{0, 0}, {64, 48}});
        renderer->setContentRect(NRect{{0, 0}, {640, 480}});
        renderer->setZoomScaleCentredImmediate(1);
        renderer->setControlsDisabled(false);
        // 16 × 8 indicators (half sizes 8 and 4), all red.
        red = std::make_unique<testgl::ColumnImage>(16, 8, [](int64_t) { return RGBA{255, 0, 0, 255}; });
        renderer->setDockImages(red->bitmap.get(), red->bitmap.get(), red->bitmap.get(), red->bitmap.get());
        // During a drag: the offset stays where the test puts it.
        renderer->beginScrolling();
        step();
    }
    // The offset `over` points past an edge (1 left, 2 right, 3 bottom, 4 top) at zoom 1.
    void overscroll(int32_t edge, double over) {
        NPoint p{320, 240};
        if (edge == kQDGLPulledEdgeLeft) p.x = 32 - over;
        if (edge == kQDGLPulledEdgeRight) p.x = 640 - 32 + over;
        if (edge == kQDGLPulledEdgeBottom) p.y = 24 - over;
        if (edge == kQDGLPulledEdgeTop) p.y = 480 - 24 + over;
        renderer->setContentOffset(p);
    }
    std::unique_ptr<testgl::ColumnImage> red;
};

TEST_F(ScrollPulls, AnEdgeCountsAsPulledPastTwentyPointsAndHalfItsIndicator) {
    const struct {
        int32_t edge;
        double over;
        int32_t pulled;
    } cases[] = {
        {kQDGLPulledEdgeLeft, 20, 0},   {kQDGLPulledEdgeLeft, 28, 0},  {kQDGLPulledEdgeLeft, 29, 1},
        {kQDGLPulledEdgeRight, 28, 0},  {kQDGLPulledEdgeRight, 29, 2}, {kQDGLPulledEdgeBottom, 24, 0},
        {kQDGLPulledEdgeBottom, 25, 3}, {kQDGLPulledEdgeTop, 24, 0},   {kQDGLPulledEdgeTop, 25, 4},
        {kQDGLPulledEdgeLeft, 200, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.edge) + " by " + std::to_string(c.over));
        overscroll(c.edge, c.over);
        step();
        EXPECT_EQ(renderer->pulledEdge(), c.pulled);
        QDGLDock* dock = renderer->dock(c.edge);
        // The pull is the overscroll less 20, never more than the indicator's size.
        const double size = c.edge <= kQDGLPulledEdgeRight ? 16 : 8;
        const double pull = std::fmin(std::fmax(c.over - 20, 0), size);
        EXPECT_DOUBLE_EQ(std::fabs(dock->target().x) + std::fabs(dock->target().y), pull);
        overscroll(0, 0);
        step();
        EXPECT_EQ(renderer->pulledEdge(), 0);
    }
}

TEST_F(ScrollPulls, ThePulledEdgeStaysUntilNoEdgeIsPulledAndTheGestureEndReportsIt) {
    overscroll(kQDGLPulledEdgeLeft, 40);
    step();
    ASSERT_EQ(renderer->pulledEdge(), kQDGLPulledEdgeLeft);
    overscroll(kQDGLPulledEdgeTop, 40);
    step();
    EXPECT_EQ(renderer->pulledEdge(), kQDGLPulledEdgeLeft) << "a pulled edge is kept while any is pulled";
    renderer->handleEvent(NGLPanEvent::eventWithTranslation(NPoint{1, 1}, kNGLPhaseEnded, 1, {}, {}).get());
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"pulled 1"});
    overscroll(0, 0);
    renderer->beginScrolling();
    step();
    EXPECT_EQ(renderer->pulledEdge(), 0);
    // A primary release reports the edge too, even with controls off.
    renderer->setControlsDisabled(true);
    recorder.calls.clear();
    renderer->mouseEvent(NGLMouseEvent::eventWithButton(NPoint{1, 1}, 1, false).get());
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"pulled 0"});
}

TEST_F(ScrollPulls, AnIndicatorSlidesInAtFourTimesItsSizePerSecondAndIsDrawnInside) {
    overscroll(kQDGLPulledEdgeLeft, 29);  // a pull of 9
    QDGLDock* left = renderer->dock(kQDGLPulledEdgeLeft);
    step(0.1);                                       // 6.4 points a frame for a 16-point indicator
    EXPECT_NEAR(left->displacement().x, 6.4, 1e-6);  // the pass's seconds are single precision
    step(0.1);
    EXPECT_EQ(left->displacement().x, 9) << "never past the target";
    // The indicator sits at (-16, 20): nine columns of it show at the view's left edge.
    const std::vector<uint8_t> pixels = frame();
    const RGBA redPixel{255, 0, 0, 255}, black{0, 0, 0, 255};
    EXPECT_TRUE(near(at(pixels, 0, 20), redPixel, 1));
    EXPECT_TRUE(near(at(pixels, 8, 27), redPixel, 1));
    EXPECT_TRUE(near(at(pixels, 9, 24), black, 1));
    EXPECT_TRUE(near(at(pixels, 4, 28), black, 1));
    EXPECT_TRUE(near(at(pixels, 4, 19), black, 1));
    // The indicators show only while the controls are enabled.
    renderer->setControlsDisabled(true);
    EXPECT_TRUE(near(at(frame(), 0, 20), black, 1));
    renderer->setControlsDisabled(false);
    EXPECT_TRUE(near(at(frame(), 0, 20), redPixel, 1));
    // Released: it slides back out and is no longer drawn.
    overscroll(0, 0);
    step(0.1);
    EXPECT_EQ(left->displacement().x, 0) << "a pull below 0.9 resets it at once";
    EXPECT_TRUE(near(at(frame(), 0, 20), black, 1));
}

TEST(ScrollDocks, APullIsLimitedToTheImageAndCountsBeyondHalfItsSize) {
    // No image: size 0, so any pull of a whole point or more counts.
    NRef<QDGLDock> dock = nnew<QDGLDock>();
    const struct {
        NPoint pull;
        bool beyondHalf;
    } cases[] = {{{0, 0}, false}, {{0.9, 0}, false}, {{1, 0}, true}, {{0, -1}, true}, {{NAN, 0}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(dock->setPull(c.pull), c.beyondHalf) << scrollTestPoint(c.pull);
        // Limited to the (empty) image: never a whole point.
        EXPECT_LT(std::fabs(dock->target().x) + std::fabs(dock->target().y), 1.0);
    }
}

// ---- focus, frame following, zoom ----

TEST_F(ScrollRenderers, AFocusRequestMovesTheViewAndThePointerAtOnceOrAnimated) {
    useLargeScene();
    const struct {
        NPoint focus;  // content points, y down
        NPoint pointer;
        NPoint offset;
    } cases[] = {
        {{500, 300}, {500, 1200}, {500, 1200}},
        {{10, 10}, {10, 1490}, {200, 1350}},  // near the top-left corner: the view stops at the edges
        {{-50, 2000}, {0, 0}, {200, 150}},    // outside the content: the pointer clamped into it
        {{1999.7, 0.5}, {1999, 1499}, {1800, 1350}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(scrollTestPoint(c.focus));
        renderer->setFocusSettings(0, true);
        recorder.calls.clear();
        renderer->applyFocus(c.focus);
        EXPECT_EQ(renderer->appliedVirtualPointer().x, c.pointer.x);
        EXPECT_EQ(renderer->appliedVirtualPointer().y, c.pointer.y);
        EXPECT_EQ(offset().x, c.offset.x);
        EXPECT_EQ(offset().y, c.offset.y);
        EXPECT_TRUE(pumpFor("moved " + scrollTestPoint(c.pointer)));
    }
    // With a duration the offset is animated there; the request is used up by one animation.
    manager->setTransactionsEnabled(true);
    renderer->setContentOffset(NPoint{1000, 750});
    renderer->setFocusSettings(0.5f, false);
    step();
    renderer->applyFocus(NPoint{500, 300});
    EXPECT_EQ(offset().x, 1000) << "not at once";
    for (int i = 0; i < 60 && offset().x != 500; ++i) step(0.05);
    EXPECT_EQ(offset().x, 500);
    EXPECT_EQ(offset().y, 1200);
    renderer->setContentOffset(NPoint{1000, 750});
    step();
    renderer->applyFocus(NPoint{500, 300});
    EXPECT_EQ(offset().x, 500) << "the next request without settings moves at once";
}

TEST_F(ScrollRenderers, FollowingAFrameAnimationKeepsOrConstrainsTheOffset) {
    useLargeScene();
    renderer->setContentOffset(NPoint{1000, 1300});
    // No recorded start: nothing happens, not even the constraint.
    renderer->followFrameAnimation(NRect{{0, 0}, {400, 600}}, NPoint{1000, 200});
    EXPECT_EQ(offset().y, 1300);
    // A focus point too far from the start offset: only constrained for the new frame.
    renderer->beginFrameAnimation(false);
    renderer->followFrameAnimation(NRect{{0, 0}, {400, 600}}, NPoint{1000, 500});
    EXPECT_EQ(offset().x, 1000);
    EXPECT_EQ(offset().y, 1200);
    // Anchored content larger than the frame moves by half the origin's move over the zoom.
    renderer->setZoomScaleCentredImmediate(2);
    renderer->setContentOffset(NPoint{1000, 750});
    renderer->beginFrameAnimation(true);
    renderer->followFrameAnimation(NRect{{40, -20}, {400, 300}}, NPoint{0, 0});
    EXPECT_DOUBLE_EQ(offset().x, 1000 + 40 / 4.0);
    EXPECT_DOUBLE_EQ(offset().y, 750 - 20 / 4.0);
}

TEST_F(ScrollRenderers, DuringAFrameAnimationTheOffsetFollowsTheFocusByTheAnimationsProgress) {
    useLargeScene();
    manager->setTransactionsEnabled(true);
    step();
    // The view loses 100 points at its bottom over one second (a keyboard coming up).
    const NRect start{{0, 0}, {400, 300}}, end{{0, 100}, {400, 200}};
    renderer->beginFrameAnimation(false);
    manager->animateValueForKey(renderer.get(), NGLRectValue::valueWithRect(start).get(),
                                NGLRectValue::valueWithRect(end).get(), kNGLSpriteFrame, 1.0f, 0.0f, false,
                                false);
    step(0.0);
    step(0.5);
    ASSERT_TRUE(renderer->hasRunningAnimationForKey(kNGLSpriteFrame));
    const NRect now = renderer->currentFrame();
    ASSERT_DOUBLE_EQ(now.origin.y, 50) << "half way";
    // The focus 10 points above the start offset: the offset heads for it, half way at half time.
    renderer->followFrameAnimation(now, NPoint{1000, 1500 - 760});
    EXPECT_DOUBLE_EQ(offset().x, 1000);
    EXPECT_DOUBLE_EQ(offset().y, 755);
}

TEST_F(ScrollRenderers, ZoomingAtAPointKeepsThatPointOrOnlyConstrainsOutsideTheContent) {
    renderer->setFrameImmediate(NRect{{0, 0}, {400, 300}});
    renderer->setContentRect(NRect{{0, 0}, {1000, 800}});
    renderer->setZoomScaleCentredImmediate(1);
    renderer->setContentOffset(NPoint{400, 400});
    // The view point (300, 150) shows content (500, 400); at zoom 2 it still does.
    renderer->zoomToAtPoint(2, NPoint{300, 150});
    EXPECT_EQ(renderer->appliedZoomScale(), 2);
    EXPECT_DOUBLE_EQ(offset().x, 450);
    EXPECT_DOUBLE_EQ(offset().y, 400);
    // A view point outside the content: like zoomTo, the offset only constrained.
    renderer->setZoomScaleCentredImmediate(1);
    renderer->setContentOffset(NPoint{210, 160});
    renderer->zoomToAtPoint(1.5f, NPoint{-20, 0});
    EXPECT_DOUBLE_EQ(offset().x, 210);
    EXPECT_DOUBLE_EQ(offset().y, 160);
    EXPECT_FALSE(renderer->isScrolling());
    // A pinch's end reports the zoom held to the limits.
    recorder.calls.clear();
    renderer->handleEvent(NGLZoomEvent::eventWithScale(NPoint{200, 150}, kNGLPhaseBegan, 2, 1, 0).get());
    renderer->handleEvent(NGLZoomEvent::eventWithScale(NPoint{200, 150}, kNGLPhaseChanged, 2, 0.2f, 0).get());
    renderer->handleEvent(NGLZoomEvent::eventWithScale(NPoint{200, 150}, kNGLPhaseEnded, 2, 0.2f, 0).get());
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"zoom 1,0"});
}

// ---- input ----

TEST_F(ScrollRenderers, InputReachesTheDelegateOnlyWhereItsGatesAllow) {
    useLargeScene();
    using Events = std::vector<NRef<NGLEvent>>;
    auto mouse = [](NRef<NGLMouseEvent> e) { return NRef<NGLEvent>(e.get()); };
    auto high = [](auto e) { return NRef<NGLEvent>(e.get()); };
    const NPoint at{10, 20};
    struct Case {
        const char* name;
        bool controlsOff;
        bool scrolling;
        Events events;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"move", false, false, {mouse(NGLMouseEvent::eventAtLocation(at))}, {"moved 10,20"}},
        {"move, controls off", true, false, {mouse(NGLMouseEvent::eventAtLocation(at))}, {}},
        {"wheels, controls off",
         true,
         false,
         {mouse(NGLMouseEvent::verticalWheelEvent(at, 120)),
          mouse(NGLMouseEvent::horizontalWheelEvent(at, -120))},
         {"wheel 120", "hwheel -120"}},
        {"buttons 2 to 6",
         false,
         false,
         {mouse(NGLMouseEvent::eventWithButton(at, 2, true)),
          mouse(NGLMouseEvent::eventWithButton(at, 3, true)),
          mouse(NGLMouseEvent::eventWithButton(at, 5, false)),
          mouse(NGLMouseEvent::eventWithButton(at, 6, true))},
         {"button 2 down 10,20", "button 3 down 10,20", "button 5 up 10,20"}},
        {"primary click",
         false,
         false,
         {mouse(NGLMouseEvent::eventWithButton(at, 1, true)),
          mouse(NGLMouseEvent::eventWithButton(at, 1, false))},
         {"button 1 down 10,20", "button 1 up 10,20", "pulled 0"}},
        {"primary click, controls off",
         true,
         false,
         {mouse(NGLMouseEvent::eventWithButton(at, 1, true)),
          mouse(NGLMouseEvent::eventWithButton(at, 1, false))},
         {"pulled 0"}},
        {"taps",
         false,
         false,
         {high(NGLTapEvent::eventWithLocation(at, 1, 1)), high(NGLTapEvent::eventWithLocation(at, 1, 2)),
          high(NGLTapEvent::eventWithLocation(at, 2, 1)), high(NGLTapEvent::eventWithLocation(at, 2, 2))},
         {"tap", "double tap", "two-finger tap"}},
        {"taps while scrolling", false, true, {high(NGLTapEvent::eventWithLocation(at, 1, 1))}, {}},
        {"long press while scrolling",
         false,
         true,
         {high(NGLLongPressEvent::eventWithLocation(at, kNGLPhaseBegan, 1))},
         {}},
        {"long press drag",
         false,
         false,
         {high(NGLLongPressEvent::eventWithLocation(at, kNGLPhaseBegan, 1)),
          high(NGLLongPressEvent::eventWithLocation(NPoint{15, 25}, kNGLPhaseChanged, 1)),
          high(NGLPanEvent::eventWithTranslation(at, kNGLPhaseBegan, 1, {}, {})),
          high(NGLPanEvent::eventWithTranslation(at, kNGLPhaseEnded, 1, {}, {})),
          high(NGLLongPressEvent::eventWithLocation(NPoint{15, 25}, kNGLPhaseEnded, 1))},
         {"button 1 down 10,20 touch", "moved 15,25", "button 1 up 15,25 touch"}},
        {"two-finger pan",
         false,
         false,
         {high(NGLPanEvent::eventWithTranslation(at, kNGLPhaseBegan, 2, {}, {}))},
         {"two-finger pan"}},
        {"three-finger pan",
         false,
         false,
         {high(NGLPanEvent::eventWithTranslation(at, kNGLPhaseEnded, 3, {}, {}))},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->setControlsDisabled(c.controlsOff);
        if (c.scrolling) renderer->beginScrolling();
        recorder.calls.clear();
        for (const NRef<NGLEvent>& e : c.events) {
            if (NGLMouseEvent* m = ncast<NGLMouseEvent>(e.get()))
                renderer->mouseEvent(m);
            else
                renderer->handleEvent(ncast<NGLHiLevelEvent>(e.get()));
        }
        EXPECT_EQ(recorder.calls, c.calls);
        if (c.scrolling) renderer->endScrolling();
    }
    // A move with controls off still updates the pointer location.
    renderer->setControlsDisabled(true);
    moveMouse(NPoint{33, 44});
    EXPECT_EQ(renderer->pointerLocation().x, 33);
}

TEST(ScrollAcceleration, DragSpeedsMapToTheirFactorsAndVelocitiesAreHeldBeforeUse) {
    const struct {
        double speed;
        double factor;
    } factors[] = {{0, 1.0},    {99, 1.0},    {100, 1.5},  {-299, 1.5},  {300, 2.0},
                   {599, 2.0},  {600, 2.5},   {999, 2.5},  {1000, 3.0},  {1499, 3.0},
                   {1500, 3.5}, {-2499, 3.5}, {2500, 4.0}, {1e300, 4.0}, {NAN, 4.0}};
    for (const auto& f : factors)
        EXPECT_EQ(QDGLScrollRenderer::dragAcceleration(f.speed), f.factor) << f.speed;
    const struct {
        double in, out;
    } velocities[] = {{40, 0},      {-49.9, 0},     {50, 50}, {-2999, -2999},
                      {5000, 3000}, {-5000, -3000}, {NAN, 0}, {INFINITY, 0}};
    for (const auto& v : velocities) {
        const NPoint limited = QDGLScrollRenderer::limitedVelocity(NPoint{v.in, v.in});
        EXPECT_EQ(limited.x, v.out) << v.in;
        EXPECT_EQ(limited.y, v.out) << v.in;
    }
}

TEST_F(ScrollRenderers, PointerModeDragsMoveTheVirtualPointerAndSlowDragsAccumulate) {
    useLargeScene();
    renderer->setPointerMode(true);
    renderer->setVirtualPointerImmediate(NPoint{1000, 750});
    auto pan = [&](int32_t phase, NPoint t, NPoint v) {
        renderer->handleEvent(NGLPanEvent::eventWithTranslation(NPoint{200, 150}, phase, 1, t, v).get());
    };
    pan(kNGLPhaseBegan, {0, 0}, {0, 0});
    const struct {
        NPoint translation, velocity;
        NPoint pointer;
    } steps[] = {
        {{0.5, 0}, {40, 0}, {1000, 750}},       // a step of 1 point or less is not taken...
        {{0.9, -0.6}, {0, 0}, {1000, 750}},     // ...nor consumed
        {{1.2, -1.5}, {0, 0}, {1001, 751}},     // so slow drags add up past 1 point (y down on the screen)
        {{2.2, -1.5}, {5000, 0}, {1005, 751}},  // 5000 counts as 3000: four times the translation
        {{1e9, 1e9}, {0, 0}, {2000, 0}},        // never outside the content
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(scrollTestPoint(s.translation));
        recorder.calls.clear();
        pan(kNGLPhaseChanged, s.translation, s.velocity);
        EXPECT_EQ(renderer->appliedVirtualPointer().x, s.pointer.x);
        EXPECT_EQ(renderer->appliedVirtualPointer().y, s.pointer.y);
        EXPECT_EQ(recorder.calls, std::vector<std::string>{"moved " + scrollTestPoint(s.pointer)});
    }
    // At the content's corner the view stops following the pointer.
    EXPECT_EQ(offset().x, 1800);
    EXPECT_EQ(offset().y, 150);
    pan(kNGLPhaseEnded, {}, {});
    EXPECT_FALSE(renderer->isScrolling());
    // A mouse event is handled with pointer mode off and leaves it on.
    recorder.calls.clear();
    moveMouse(NPoint{5, 6});
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"moved 5,6"});
    EXPECT_TRUE(renderer->isPointerMode());
}

}  // namespace
