// The scroll render tree over the recording back end: spring-back and inertia sampled step by step
// (no overshoot, the single-precision factors), the zoom held within its gesture bounds and returned
// exactly onto its limit, anchored zooms keeping the anchor's place, drags with rubber banding, pan
// and zoom events by phase, the frame-keeping moves, the content transform, and the scroll bars'
// knobs and fades stepped by render frames on the hand-moved clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClassRegistry.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFakeBackend.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLProgressBar.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLScrollRenderTree.h"
#include "ngl/scene/NGLValues.h"

namespace {

using ngltest::FakeBackendFixture;

// A 200 × 100 tree over content (0, 0, 1000, 500) at zoom 1; changes applied at once unless a test
// turns transactions on to step animations by frames.
class ScrollTrees : public FakeBackendFixture {
protected:
    void SetUp() override {
        FakeBackendFixture::SetUp();
        if (HasFatalFailure()) return;
        fake->setTexturesSizedFromBitmaps(true);
        for (int32_t kind : {2, 3}) registerTextureEffect(kind);
        tree = makeObject<NGLScrollRenderTree>();
        tree->setFrame(NRect{{0, 0}, {200, 100}});
        tree->setContentRect(NRect{{0, 0}, {1000, 500}});
        tree->setContentOffset(NPoint{500, 250});
    }
    double x() { return tree->appliedContentOffset().x; }
    NPoint screenPointOf(NPoint content) {
        float z = tree->appliedZoomScale();
        NPoint off = tree->appliedContentOffset();
        return NPoint{(content.x - off.x) * z + 100, (content.y - off.y) * z + 50};
    }
    static NRef<NBitmap> scrollTreesImage(int64_t width, int64_t height) {
        NRef<NBitmap> made = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
        made->setSize(NIntSize{width, height});
        return made;
    }

    NRef<NGLScrollRenderTree> tree;
};

TEST_F(ScrollTrees, SpringBackReturnsToTheEdgeWithoutOvershootAtTheSpringSpeed) {
    // The view's left edge 10 content units past the content's left edge.
    tree->setContentOffset(NPoint{90, 250});
    const float dt = 0.1f;
    std::vector<double> steps;
    double last = x();
    for (int i = 0; i < 100 && tree->stepScrolling(200, 100, dt); ++i) {
        EXPECT_LE(x(), 100.0) << "step " << i << " passed the edge";
        steps.push_back(x() - last);
        last = x();
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_FALSE(tree->stepScrolling(200, 100, dt)) << "at rest";
    EXPECT_EQ(x(), 100.0);
    // The first step: 6.666 (single precision) × 10 points per second, above the 13.0208 floor.
    EXPECT_NEAR(steps[0], double(6.666f) * 10 * double(dt), 1e-10);
    // Every step but the last moves at least the floor of 0.0130208 × 1000 per second.
    for (size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_GE(steps[i], 13.0208 * double(dt) - 1e-12) << i;
    // Past the right edge, and vertically, the same the other way.
    tree->setContentOffset(NPoint{950, 480});
    while (tree->stepScrolling(200, 100, dt)) {
        EXPECT_GE(x(), 900.0);
        EXPECT_GE(tree->appliedContentOffset().y, 450.0);
    }
    EXPECT_EQ(x(), 900.0);
    EXPECT_EQ(tree->appliedContentOffset().y, 450.0);
}

TEST_F(ScrollTrees, WithoutBouncingAnOffsetSnapsToTheEdgeAndSmallContentIsCentred) {
    tree->setBounces(false);
    tree->setContentOffset(NPoint{40, 480});
    EXPECT_FALSE(tree->stepScrolling(200, 100, 0.016f));
    EXPECT_EQ(x(), 100.0);
    EXPECT_EQ(tree->appliedContentOffset().y, 450.0);
    tree->setContentRect(NRect{{10, 20}, {150, 60}});
    (void)tree->stepScrolling(200, 100, 0.016f);
    EXPECT_EQ(x(), 85.0);
    EXPECT_EQ(tree->appliedContentOffset().y, 50.0);
}

TEST_F(ScrollTrees, InertiaDecaysByAFixedFactorPerStepAndStopsByAlignment) {
    struct Case {
        bool pixelAligned;
        int movingSteps;  // steps that answer true before the stop
    };
    // 1000 × 0.9^n: a step of 1/60 s moves 1 point or less from n = 27 (v 58.1), the velocity is 1 or
    // less from n = 66 (0.955).
    const Case cases[] = {{true, 26}, {false, 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelAligned);
        tree->pixelAligned = c.pixelAligned;
        tree->setContentRect(NRect{{0, 0}, {1e6, 1e6}});
        tree->setContentOffset(NPoint{5e5, 5e5});
        tree->setValueForKey(NGLNPointValue::valueWithPoint(NPoint{1000, 0}).get(),
                             kNGLScrollTreeScrollVelocity);
        const float dt = 1.0f / 60;
        double before = x();
        ASSERT_TRUE(tree->stepScrolling(1000, 1000, dt));
        EXPECT_NEAR(x() - before, 899.9999761581421 * double(dt), 1e-10);
        EXPECT_FALSE(tree->inertiaIdle());
        int moving = 1;
        while (tree->stepScrolling(1000, 1000, dt) && moving < 1000) ++moving;
        EXPECT_EQ(moving, c.movingSteps);
        EXPECT_TRUE(tree->inertiaIdle());
        EXPECT_EQ(tree->appliedScrollVelocity().x, 0.0);
    }
}

TEST_F(ScrollTrees, AGestureZoomStaysWithinItsBoundsAndReturnsExactlyOntoTheLimit) {
    struct Case {
        float scale;
        bool bouncesZoom;
        float recorded;
    };
    const Case cases[] = {
        {5.0f, true, 5.0f},    {20.0f, true, 15.0f},  // half way past the maximum
        {100.0f, true, 30.0f},                        // at most three times the maximum
        {0.05f, true, 0.075f}, {20.0f, false, 10.0f}, {0.05f, false, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + (c.bouncesZoom ? " bouncing" : " hard"));
        tree->setZoomScale(1.0f);
        tree->setBouncesZoom(c.bouncesZoom);
        tree->beginZooming();
        EXPECT_TRUE(tree->isGestureActive());
        EXPECT_TRUE(tree->isZooming());
        tree->zoomBy(c.scale);
        EXPECT_FLOAT_EQ(tree->zoomScale(), c.recorded);
        EXPECT_TRUE(tree->stepScrolling(200, 100, 0.1f)) << "nothing steps during the gesture";
        tree->endZooming();
    }
    // Released above the maximum: back by 10 × dt × zoom per step, landing exactly on 10.
    tree->setBouncesZoom(true);
    tree->setZoomScale(1.0f);
    tree->beginZooming();
    tree->zoomBy(100.0f);
    tree->endZooming();
    float last = tree->appliedZoomScale();
    ASSERT_EQ(last, 30.0f);
    int steps = 0;
    while (tree->stepScrolling(200, 100, 0.016f) && steps < 1000) {
        ++steps;
        float z = tree->appliedZoomScale();
        EXPECT_LT(z, last);
        EXPECT_GE(z, 10.0f);
        last = z;
    }
    EXPECT_EQ(tree->appliedZoomScale(), 10.0f);
    EXPECT_GT(steps, 1);
    // Below the minimum it comes up the same way.
    tree->beginZooming();
    tree->zoomBy(0.001f);
    tree->endZooming();
    while (tree->stepScrolling(200, 100, 0.016f) && steps < 2000) ++steps;
    EXPECT_EQ(tree->appliedZoomScale(), 0.1f);
}

TEST_F(ScrollTrees, AnAnchoredZoomKeepsTheAnchorsContentPointInPlace) {
    tree->setZoomAnchorAtPoint(NPoint{150, 30});  // 50 right of and 20 below the centre
    ASSERT_TRUE(tree->hasZoomAnchor());
    NPoint anchor = tree->zoomAnchor();
    EXPECT_EQ(anchor.x, 550.0);
    EXPECT_EQ(anchor.y, 230.0);
    NPoint before = screenPointOf(anchor);
    for (float zoom : {2.0f, 3.5f, 0.5f}) {
        SCOPED_TRACE(zoom);
        tree->setValueForKey(NNumber::numberWithFloat(zoom).get(), kNGLScrollTreeZoomScale);
        NPoint after = screenPointOf(anchor);
        // The rescaling factor is single precision.
        EXPECT_NEAR(after.x, before.x, 1e-4);
        EXPECT_NEAR(after.y, before.y, 1e-4);
    }
    // During a gesture applied zooms leave the offset alone; the step follows the anchor again.
    tree->beginScrolling();
    NPoint offset = tree->appliedContentOffset();
    tree->setValueForKey(NNumber::numberWithFloat(1.0f).get(), kNGLScrollTreeZoomScale);
    EXPECT_EQ(tree->appliedContentOffset().x, offset.x);
    tree->endScrolling();
    (void)tree->stepScrolling(200, 100, 0.016f);
    tree->setValueForKey(NNumber::numberWithFloat(2.0f).get(), kNGLScrollTreeZoomScale);
    EXPECT_NE(tree->appliedContentOffset().x, offset.x);
}

TEST_F(ScrollTrees, AnchorsOutsideTheContentAndTheInitialAnchorCountAsNone) {
    NRef<NGLScrollRenderTree> fresh = makeObject<NGLScrollRenderTree>();
    EXPECT_FALSE(fresh->hasZoomAnchor());
    EXPECT_EQ(fresh->zoomAnchor().y, 0.0);
    tree->setZoomAnchorAtPoint(NPoint{100, 50});
    EXPECT_TRUE(tree->hasZoomAnchor());
    tree->setContentOffset(NPoint{0, 0});  // the view's left half lies outside the content
    tree->setZoomAnchorAtPoint(NPoint{10, 50});
    EXPECT_FALSE(tree->hasZoomAnchor());
    EXPECT_EQ(tree->zoomAnchor().x, -1.0);
    EXPECT_EQ(tree->zoomAnchor().y, -1.0);
}

TEST_F(ScrollTrees, NoZoomOfZeroOrLessIsEverApplied) {
    tree->setZoomScale(2.0f);
    tree->setValueForKey(nullptr, kNGLScrollTreeZoomScale);
    tree->setValueForKey(NNumber::numberWithFloat(0.0f).get(), kNGLScrollTreeZoomScale);
    tree->setValueForKey(NNumber::numberWithFloat(-3.0f).get(), kNGLScrollTreeZoomScale);
    tree->setValueForKey(NNumber::numberWithFloat(std::nanf("")).get(), kNGLScrollTreeZoomScale);
    tree->setZoomScale(0.0f);
    EXPECT_EQ(tree->appliedZoomScale(), 2.0f);
    // Null limits are zero: a zoom clamped onto them is still never applied.
    tree->setValueForKey(nullptr, kNGLScrollTreeMinimumZoomScale);
    tree->setBouncesZoom(false);
    tree->beginZooming();
    tree->zoomBy(0.0f);
    tree->endZooming();
    (void)tree->stepScrolling(200, 100, 0.016f);
    EXPECT_EQ(tree->appliedZoomScale(), 2.0f);
    EXPECT_TRUE(std::isfinite(x()));
}

TEST_F(ScrollTrees, ADragMovesAgainstTheFingerWithHalfStrengthPastTheEdge) {
    struct Case {
        bool bounces;
        NPoint translation;
        NPoint offset;
    };
    const Case cases[] = {
        {true, {100, 0}, {400, 250}},      // inside: moves with the finger
        {true, {0, -40}, {500, 210}},      // up on the screen is down in the content
        {true, {500, 0}, {50, 250}},       // 100 past the left edge at the start: half of it
        {true, {20000, 0}, {-400, 250}},   // never more than 0.9 × 1000 from the centre...
        {true, {-20000, 0}, {1400, 250}},  // ...on either side
        {false, {500, 0}, {100, 250}},     // hard edge
        {false, {-1000, 0}, {900, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.translation.x) + "," + std::to_string(c.translation.y));
        tree->setBounces(c.bounces);
        tree->setContentOffset(NPoint{500, 250});
        tree->beginScrolling();
        tree->scrollBy(c.translation, NPoint{30, 40});
        EXPECT_DOUBLE_EQ(tree->contentOffset().x, c.offset.x);
        EXPECT_DOUBLE_EQ(tree->contentOffset().y, c.offset.y);
        EXPECT_EQ(tree->appliedScrollVelocity().x, -30.0);
        EXPECT_EQ(tree->appliedScrollVelocity().y, 40.0);
        tree->endScrolling();
    }
    tree->scrollBy(NPoint{100, 0}, NPoint{0, 0});
    EXPECT_DOUBLE_EQ(tree->contentOffset().x, 900.0) << "no drag without a gesture";
}

TEST_F(ScrollTrees, PanAndZoomEventsDriveTheGesturesByPhase) {
    struct Step {
        NRef<NGLHiLevelEvent> event;
        bool active, zooming;
        double x;
        float zoom;
    };
    auto pan = [](int32_t phase, double dx) {
        return NRef<NGLHiLevelEvent>(
            NGLPanEvent::eventWithTranslation(NPoint{0, 0}, phase, 1, NPoint{dx, 0}, NPoint{0, 0}).get());
    };
    auto zoom = [](int32_t phase, float scale) {
        return NRef<NGLHiLevelEvent>(NGLZoomEvent::eventWithScale(NPoint{0, 0}, phase, 2, scale, 0).get());
    };
    const Step steps[] = {
        {pan(kNGLPhaseChanged, 50), false, false, 500, 1},  // no gesture yet
        {pan(kNGLPhaseBegan, 0), true, false, 500, 1},
        {pan(kNGLPhaseChanged, 50), true, false, 450, 1},
        {pan(5, 80), true, false, 450, 1},  // an unknown phase is ignored
        {pan(kNGLPhaseEnded, 0), false, false, 450, 1},
        {zoom(kNGLPhaseBegan, 1), true, true, 450, 1},
        {zoom(kNGLPhaseChanged, 2), true, true, 450, 2},
        {zoom(7, 4), true, true, 450, 2},
        {zoom(kNGLPhaseEnded, 1), false, false, 450, 2},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(i);
        tree->handleEvent(steps[i].event.get());
        EXPECT_FALSE(steps[i].event->unhandled());
        EXPECT_EQ(tree->isGestureActive(), steps[i].active);
        EXPECT_EQ(tree->isZooming(), steps[i].zooming);
        EXPECT_EQ(tree->contentOffset().x, steps[i].x);
        EXPECT_EQ(tree->zoomScale(), steps[i].zoom);
    }
}

TEST_F(ScrollTrees, AFrameGivenBeforeAnyContentBecomesTheContent) {
    NRef<NGLScrollRenderTree> fresh = makeObject<NGLScrollRenderTree>();
    fresh->setFrame(NRect{{10, 20}, {300, 200}});
    EXPECT_EQ(fresh->appliedContentRect().size.width, 300);
    EXPECT_EQ(fresh->appliedContentRect().origin.y, 20);
    EXPECT_EQ(fresh->appliedContentOffset().x, 160);
    EXPECT_EQ(fresh->appliedContentOffset().y, 120);
    fresh->setFrame(NRect{{0, 0}, {50, 50}});
    EXPECT_EQ(fresh->appliedContentRect().size.width, 300) << "only while the content is zero";
}

TEST_F(ScrollTrees, KeepingTheContentMovesTheOffsetByHalfTheFrameMove) {
    tree->setZoomScale(2.0f);
    tree->setContentOffset(NPoint{500, 250});
    tree->setFrameKeepingContent(NRect{{40, 0}, {200, 100}}, false);
    EXPECT_EQ(tree->frame().origin.x, 40);
    EXPECT_EQ(tree->contentOffset().x, 490.0);  // (0 − 40) / (2 × 2)
    tree->setFrameKeepingContent(NRect{{0, 0}, {200, 100}}, true);
    EXPECT_EQ(tree->contentOffset().x, 480.0);  // pinned: the other way
}

TEST_F(ScrollTrees, TheSubtreeIsPreparedThroughTheContentTransform) {
    NRef<NGLSprite> child = makeObject<NGLSprite>();
    child->setFrame(NRect{{0, 0}, {10, 10}});
    tree->addChild(child.get());
    tree->setZoomScale(2.0f);
    tree->setContentOffset(NPoint{500.3, 250.6});
    NRef<NGLPrepareInfo> info =
        NGLPrepareInfo::prepareInfoWith(NGLMatrix4(), NGLMatrix4(), NGLMatrix4(), NRect{{0, 0}, {640, 480}},
                                        NRect{{0, 0}, {200, 100}}, 0, false, false, 1, NPoint{30, 40});
    (void)tree->updateWorldTransform(info.get());
    // Content (q) lands at (q − offset) × zoom + centre + frame origin, the offset snapped to whole
    // points (pixel aligned, 250.6 to 251): q = (510, 260) at (20 + 100 + 30, 18 + 50 + 40).
    const NGLMatrix4& m = tree->contentMatrix();
    auto apply = [&](double qx, double qy) {
        return NPoint{m.m[0] * qx + m.m[4] * qy + m.m[12], m.m[1] * qx + m.m[5] * qy + m.m[13]};
    };
    NPoint p = apply(510, 260);
    EXPECT_NEAR(p.x, 150, 1e-3);
    EXPECT_NEAR(p.y, 108, 1e-3);
    EXPECT_EQ(child->worldMatrix().m[0], 2.0f);
    EXPECT_EQ(child->worldMatrix().m[12], m.m[12]);
}

TEST_F(ScrollTrees, ScrollBarKnobsFollowTheOffsetAndStayInsideTheirRange) {
    tree->setHorizontalScrollBarImage(scrollTreesImage(8, 6).get());
    NGLScrollBar* bar = tree->horizontalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->frame().size.width, 190);  // the frame less the margins
    struct Case {
        double offset;
        float inset;
        float position, length;
    };
    // 1000 content on a 200 view: a 40-point knob over 160 points of travel.
    const Case cases[] = {
        {100, 0, 0, 40},    {500, 0, 80, 40},
        {900, 0, 160, 40},  {50, 0, 0, 20},  // 50 past the start: shortened by twice as much
        {940, 0, 176, 24},                   // past the end: shortened, the far end kept at the range end
        {1200, 0, 192, 8},                   // never shorter than the image (8 pixels at scale 1)
        {1200, 30, 162, 8},                  // and never into the part the inset keeps free
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " inset " + std::to_string(c.inset));
        tree->setContentOffset(NPoint{c.offset, 250});
        tree->updateScrollBar(bar, false, c.inset);
        EXPECT_NEAR(bar->appliedKnobPosition, c.position, 1e-4);
        EXPECT_NEAR(bar->appliedKnobLength, c.length, 1e-4);
        EXPECT_LE(bar->appliedKnobPosition + bar->appliedKnobLength, 200.0f - c.inset + 1e-4f);
    }
    // Content exactly as long as the view: nowhere to scroll, the knob stays at the start.
    tree->setContentRect(NRect{{0, 0}, {200, 100}});
    tree->setContentOffset(NPoint{100, 50});
    tree->updateScrollBar(bar, false, 0);
    EXPECT_EQ(bar->appliedKnobPosition, 0.0f);
    EXPECT_TRUE(std::isfinite(bar->appliedKnobLength));
}

TEST_F(ScrollTrees, TheBarsFadeInWhileDraggingAndOutAfterTheMotionEnds) {
    manager->setTransactionsEnabled(true);
    manager->addRenderer(tree.get());
    tree->setVerticalScrollBarImage(scrollTreesImage(6, 8).get());
    pass();
    NGLScrollBar* bar = tree->verticalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->appliedAlpha(), 0.0f);

    tree->beginScrolling();
    tree->scrollBy(NPoint{0, 10}, NPoint{0, 0});
    pass();  // the drag applied: the fade-in is recorded
    pass();  // and starts
    frameAfter(0.05);
    EXPECT_GT(bar->appliedAlpha(), 0.0f);
    EXPECT_LT(bar->appliedAlpha(), 1.0f);
    frameAfter(0.06);
    EXPECT_EQ(bar->appliedAlpha(), 1.0f);

    // Released inside the content and at rest: the bar fades out over half a second.
    tree->endScrolling();
    pass();
    pass();
    frameAfter(0.25);
    EXPECT_GT(bar->appliedAlpha(), 0.0f);
    EXPECT_LT(bar->appliedAlpha(), 1.0f);
    frameAfter(0.3);
    EXPECT_EQ(bar->appliedAlpha(), 0.0f);
}

}  // namespace
