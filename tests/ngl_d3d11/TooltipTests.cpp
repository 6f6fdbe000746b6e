// The root renderer's tooltips on a real render manager (llvmpipe, DejaVu under the program's Xvfb),
// with the frame clock and the deferred updates stepped by hand: the delay before a first tooltip,
// the fade sampled frame by frame against the rise-hold-fall curve worked out here, the label's place
// for pointers and controls near each edge, the grace period when moving between controls, a frame
// change ending a shown tooltip, a new title and a press.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "NGLD3D11Test.h"
#include "NGLTooltipTestSupport.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NFont.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLTextLabel.h"

using namespace ngldx;

namespace {

using ngltooltip::OverlayFixture;

class Tooltips : public OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        if (HasFatalFailure()) return;
        first = control("Copy", NRect{{100, 280}, {200, 40}});
        second = control("Paste", NRect{{320, 280}, {200, 40}});
        pass();
    }
    NRef<NGLControl> control(const char* title, NRect frame) {
        NRef<NGLControl> made = nnew<NGLControl>();
        made->initWithRenderManager(manager.get());
        made->setFrame(frame);
        made->setTitle(NString::stringWithUTF8String(title).get());
        tree->addChild(made.get());
        return made;
    }
    NGLTextLabel* label() { return root->tooltipLabel().get(); }
    float alpha() {
        NGLTextLabel* shown = label();
        return shown ? shown->appliedAlpha() : 0.0f;
    }
    // The size the tooltip label takes for a title: the text wrapped into half the renderer's width
    // with the 12-point system font, raised to whole points, plus the 5-point inset.
    NSize tooltipSize(const char* title) {
        NRef<NFont> font = NFont::systemFontOfSize(12);
        NSize text = manager->measureTextInSize(NString::stringWithUTF8String(title).get(), font.get(), 2,
                                                NSize{400, 9999});
        return NSize{std::trunc(std::ceil(text.width) + 5), std::trunc(std::ceil(text.height) + 5)};
    }
    // Frames until the label exists and shows this control (a safety net of 40 frames of 50 ms).
    bool waitForTooltipOf(NGLControl* shown) {
        for (int i = 0; i < 40; ++i) {
            if (label() && root->tooltipControl().get() == shown && alpha() > 0) return true;
            frameAfter(0.05);
        }
        return false;
    }

    NRef<NGLControl> first, second;
};

// The rise-hold-fall curve from 1 to 0 at progress t with the two thresholds, in double precision.
double expectedTooltipAlpha(double t, double rise, double fall) {
    if (t >= 1) return 0;
    if (t < rise) return t / rise;  // from 0 back up to the start value 1
    if (t < fall) return 1;
    return 1 - (t - fall) / (1 - fall);
}

TEST_F(Tooltips, AFirstTooltipWaitsForTheDelayThenRisesHoldsAndFalls) {
    root->setTooltipFadeInDuration(1);
    root->setTooltipDisplayDuration(2);
    root->setTooltipFadeOutDuration(1);
    pass();
    move(200, 300);  // over the first control
    pass();
    EXPECT_TRUE(root->isTooltipControl(first.get())) << "queued";
    EXPECT_EQ(label(), nullptr);
    frameAfter(0.9);
    EXPECT_EQ(label(), nullptr) << "still within the one-second delay";
    // The delay ends on the frame at 1 s; the next frame applies the request.
    frameAfter(0.1);
    int frames = 0;
    while (!label() && frames++ < 10) frameAfter(0.01);
    ASSERT_NE(label(), nullptr);
    EXPECT_EQ(root->tooltipControl().get(), first.get());
    EXPECT_FLOAT_EQ(alpha(), 0) << "the fade starts at 0";

    // Fade-in 1, display 2, fade-out 1: thresholds 16383 and 49151 of 65535.
    const double rise = 16383 / 65535.0, fall = 49151 / 65535.0;
    for (int step = 1; step <= 20; ++step) {
        frameAfter(0.25);
        const double t = step * 0.25 / 4.0;
        EXPECT_NEAR(alpha(), expectedTooltipAlpha(t, rise, fall), 2e-3) << "at " << step * 0.25 << " s";
    }
    EXPECT_EQ(alpha(), 0);
}

TEST_F(Tooltips, WithTheDefaultTimesTheLabelShowsAtOnceForTenSecondsAndGoesWithinTheNext) {
    root->showTooltipForControl(first.get());
    pass();
    frameAfter(1.0);
    ASSERT_TRUE(waitForTooltipOf(first.get()));
    EXPECT_FLOAT_EQ(alpha(), 1) << "no fade-in";
    frameAfter(9.9);
    EXPECT_FLOAT_EQ(alpha(), 1);
    frameAfter(0.6);
    EXPECT_GT(alpha(), 0);
    EXPECT_LT(alpha(), 1);
    frameAfter(0.6);
    EXPECT_EQ(alpha(), 0);
}

TEST_F(Tooltips, TheLabelSitsBelowThePointerWithinReachOfTheControlAndInsideTheRightAndTopEdges) {
    const NSize size = tooltipSize("Copy");
    const double L = size.width, H = size.height;
    ASSERT_GT(L, 5);
    ASSERT_GT(H, 5);
    struct Case {
        const char* name;
        NRect control;
        NPoint pointer;
        NPoint expected;
    };
    const Case cases[] = {
        // x: the pointer clamped to the control's right edge; y 20 below the pointer's.
        {"right of the control", {{100, 280}, {200, 40}}, {500, 300}, {300, 300 - H - 20}},
        {"left of the control", {{100, 100}, {200, 40}}, {50, 120}, {100, 120 - H - 20}},
        // y held at most H above the control's top.
        {"far above the control", {{100, 100}, {200, 40}}, {150, 400}, {150, 140 + H}},
        // y held at least 2H below the control's bottom.
        {"far below the control", {{100, 300}, {200, 40}}, {150, 100}, {150, 300 - 2 * H}},
        // Moved left so that it ends at the right edge.
        {"at the right edge", {{700, 100}, {100, 40}}, {790, 120}, {800 - L, 120 - H - 20}},
        // Moved down so that it ends at the top edge.
        {"above the top edge", {{100, 560}, {200, 40}}, {150, 650}, {150, 600 - H}},
        // Nothing holds it inside at the other two edges.
        {"at the bottom left", {{0, 0}, {100, 30}}, {5, 10}, {5, std::trunc(10 - H - 20)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first->setFrame(c.control);
        root->setPointerLocation(c.pointer);
        pass();
        ASSERT_EQ(first->currentScreenRect().origin.x, c.control.origin.x) << "the control in view points";
        root->showTooltipForControl(first.get());
        pass();
        frameAfter(1.0);
        ASSERT_TRUE(waitForTooltipOf(first.get()));
        const NRect frame = label()->currentFrame();
        EXPECT_EQ(frame.origin.x, std::trunc(c.expected.x));
        EXPECT_EQ(frame.origin.y, std::trunc(c.expected.y));
        EXPECT_EQ(frame.size.width, L);
        EXPECT_EQ(frame.size.height, H);
        root->hideTooltip(false);
        pass();
        frameAfter(1.0);  // past any grace
    }
    // The label's picture: the tooltip colour over its whole size, the text centred in it.
    NRef<NBitmap> background = label()->backgroundBitmap();
    ASSERT_TRUE(background);
    EXPECT_EQ(background->size().width, int64_t(L));
    EXPECT_EQ(background->size().height, int64_t(H));
    background->lockPixels();
    const uint8_t* pixel = background->pixelData();
    ASSERT_NE(pixel, nullptr);
    const bool bgra = background->pixelFormat() == NBitmapFormatBGRA32;
    EXPECT_EQ(int(pixel[bgra ? 2 : 0]), 255);
    EXPECT_EQ(int(pixel[1]), 255);
    EXPECT_EQ(int(pixel[bgra ? 0 : 2]), 199);
    EXPECT_EQ(int(pixel[3]), 255);
    background->unlockPixels();
    EXPECT_EQ(std::string(label()->appliedText()->UTF8String()), "Copy");
}

TEST_F(Tooltips, MovingToAnotherControlOrBackWithinTheGraceShowsWithoutTheDelay) {
    move(200, 300);  // first control
    pass();
    frameAfter(1.0);
    ASSERT_TRUE(waitForTooltipOf(first.get()));

    // Straight to the second control while the first tooltip is visible: no delay.
    move(400, 300);
    pass();
    frameAfter(0);
    EXPECT_EQ(root->tooltipControl().get(), second.get());
    EXPECT_GT(alpha(), 0);
    EXPECT_EQ(std::string(label()->appliedText()->UTF8String()), "Paste");

    // Off every control: hidden with the grace period.
    move(700, 500);
    pass();  // the hide is applied
    frameAfter(0);
    EXPECT_EQ(alpha(), 0) << "vanishes on the next pass";
    EXPECT_EQ(root->tooltipControl().get(), nullptr);
    EXPECT_TRUE(root->isTooltipRecentlyHidden());
    frameAfter(0.2);
    EXPECT_TRUE(root->isTooltipRecentlyHidden());
    // Back onto the first control within the half second: at once.
    move(200, 300);
    pass();
    frameAfter(0);
    EXPECT_EQ(root->tooltipControl().get(), first.get());
    EXPECT_GT(alpha(), 0);

    // Leave, let the grace run out, come back: the delay again.
    move(700, 500);
    pass();
    for (int i = 0; i < 20 && root->isTooltipRecentlyHidden(); ++i) frameAfter(0.1);
    EXPECT_FALSE(root->isTooltipRecentlyHidden());
    move(200, 300);
    pass();
    frameAfter(0.5);
    EXPECT_EQ(alpha(), 0) << "waits for the delay";
    EXPECT_TRUE(root->isTooltipControl(first.get())) << "queued";
    frameAfter(0.5);
    EXPECT_TRUE(waitForTooltipOf(first.get()));
}

TEST_F(Tooltips, AFrameChangeEndsAShownTooltipAndForgetsItsControl) {
    root->showTooltipForControl(first.get());
    pass();
    frameAfter(1.0);
    ASSERT_TRUE(waitForTooltipOf(first.get()));
    root->setFrame(NRect{{0, 0}, {640, 480}});
    pass();
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(root->tooltipControl().get(), nullptr);
    frameAfter(2.0);
    EXPECT_EQ(alpha(), 0) << "its fade is over too";
    // The same frame again changes nothing.
    root->showTooltipForControl(first.get());
    pass();
    ASSERT_TRUE(waitForTooltipOf(first.get()));
    root->setFrame(NRect{{0, 0}, {640, 480}});
    pass();
    EXPECT_GT(alpha(), 0);
}

TEST_F(Tooltips, ANewTitleIsShownAtOnceAndAPressedButtonHidesItsTooltip) {
    root->showTooltipForControl(first.get());
    pass();
    frameAfter(1.0);
    ASSERT_TRUE(waitForTooltipOf(first.get()));
    const double narrow = label()->currentFrame().size.width;
    first->setTitle(NString::stringWithUTF8String("Copy the selection").get());
    pass();
    EXPECT_EQ(std::string(label()->appliedText()->UTF8String()), "Copy the selection");
    EXPECT_EQ(label()->currentFrame().size.width, tooltipSize("Copy the selection").width);
    EXPECT_GT(label()->currentFrame().size.width, narrow);
    // Another control's new title leaves the tooltip alone.
    second->setTitle(NString::stringWithUTF8String("Paste it").get());
    pass();
    EXPECT_EQ(root->tooltipControl().get(), first.get());

    NRef<NGLButton> button = nnew<NGLButton>();
    button->initWithRenderManager(manager.get());
    button->setFrame(NRect{{100, 100}, {80, 30}});
    button->setTitle(NString::stringWithUTF8String("Connect").get());
    tree->addChild(button.get());
    pass();
    move(140, 110);
    pass();
    frameAfter(0);  // a tooltip is visible: at once
    ASSERT_TRUE(waitForTooltipOf(button.get()));
    manager->handleEvent(NGLMouseEvent::eventWithButton(NPoint{140, 110}, 1, true).get());
    pass();
    frameAfter(0);
    EXPECT_EQ(alpha(), 0);
    EXPECT_EQ(root->tooltipControl().get(), nullptr);
    manager->handleEvent(NGLMouseEvent::eventWithButton(NPoint{140, 110}, 1, false).get());
    pass();
}

}  // namespace
