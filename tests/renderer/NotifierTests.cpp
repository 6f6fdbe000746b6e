// Notifiers on a real render manager with a hand-moved clock: the shown-for-a-time curve (up, held,
// down, then hidden), placement at the seven spots with their margins, a style without a position
// going to the bottom right, the box grown to its background, hover during a fade-out, and the
// blinking indicator's icon.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEvent.h"
#include "renderer/overlays/QDGLNotifier.h"

using namespace rendertest;

namespace {

struct NotifierImage {
    NotifierImage(int w, int h) : bytes(size_t(w) * h * 4, 200) {
        bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, int64_t(w) * 4, false,
                                                bytes.data(), false);
    }
    std::vector<uint8_t> bytes;
    NRef<NBitmapGeneric> bitmap;
};

class NotifierPixels : public Pixels {
protected:
    NRef<QDGLNotifier> makeNotifier() {
        NRef<QDGLNotifier> notifier = nnew<QDGLNotifier>();
        notifier->initWithRenderManager(manager.get());
        tree->addChild(notifier.get());
        return notifier;
    }
};

// Animated changes need the manager's transactions: they run frame after frame at the clock's times.
class NotifierAnimation : public NotifierPixels {
protected:
    void SetUp() override {
        NotifierPixels::SetUp();
        if (HasFatalFailure()) return;
        manager->setDeferredUpdatePoster(&ngltest::HandPoster::post, &poster);
        manager->setTransactionsEnabled(true);
    }
    void TearDown() override {
        NotifierPixels::TearDown();
        poster.drop();
    }
    // A frame `seconds` after the start.
    void at(double seconds) {
        clock->now_ = start + seconds;
        poster.runAll();
        (void)frame();
    }
    double start = 0;
    ngltest::HandPoster poster;
};

TEST_F(NotifierAnimation, ShownForATimeItRisesHoldsFallsAndHides) {
    NRef<QDGLNotifier> notifier = makeNotifier();
    EXPECT_FALSE(notifier->isShown());
    // Away from the pointer (at the view's corner): hovering would keep it up.
    notifier->setFrameImmediate(NRect{{30, 20}, {10, 10}});
    start = clock->now_;
    notifier->showForDuration(0.25f, 1.0f, 0.25f);
    at(0);  // the animation starts with this pass
    struct Sample {
        double t;
        float low, high;
    } samples[] = {{0.125, 0.3f, 0.7f}, {0.3, 1, 1}, {1.2, 1, 1}, {1.375, 0.3f, 0.7f}};
    for (const Sample& sample : samples) {
        at(sample.t);
        EXPECT_GE(notifier->appliedAlpha(), sample.low) << sample.t;
        EXPECT_LE(notifier->appliedAlpha(), sample.high) << sample.t;
        EXPECT_TRUE(notifier->isShown());
    }
    at(1.6);
    at(1.7);
    EXPECT_EQ(notifier->appliedAlpha(), 0.0f);
    EXPECT_FALSE(notifier->isShown());
    EXPECT_FLOAT_EQ(notifier->fadeOutDuration(), 0.25f);
}

TEST_F(NotifierPixels, PlacesItselfAtTheSevenSpots) {
    NRef<QDGLNotifier> notifier = makeNotifier();
    NotifierImage icon(20, 20);
    notifier->iconSprite()->setBitmapImmediate(icon.bitmap.get());
    notifier->setMargins(5, 7, 9, 11);  // left, right, bottom, top
    const NSize parent{400, 300};
    notifier->setPosition(kQDGLNotifierCentre);
    notifier->layoutContent(parent);
    const NRect frame = notifier->currentFrame();
    const double w = frame.size.width, h = frame.size.height;
    EXPECT_EQ(w, 40);  // the icon and the paddings, no text
    EXPECT_EQ(h, 40);
    struct Case {
        int32_t position;
        double x, y;
    } cases[] = {{kQDGLNotifierCentre, 180, 130},   {kQDGLNotifierBottomRight, 400 - w - 7, 9},
                 {kQDGLNotifierTopRight, 353, 249}, {kQDGLNotifierBottomLeft, 5, 9},
                 {kQDGLNotifierTopLeft, 5, 249},    {kQDGLNotifierBottomCentre, 180, 9},
                 {kQDGLNotifierTopCentre, 180, 249}};
    for (const Case& c : cases) {
        notifier->setPosition(c.position);
        notifier->layoutContent(parent);
        EXPECT_EQ(notifier->currentFrame().origin.x, c.x) << c.position;
        EXPECT_EQ(notifier->currentFrame().origin.y, c.y) << c.position;
    }
    // An unknown spot leaves it where it was.
    notifier->setPosition(9);
    notifier->layoutContent(parent);
    EXPECT_EQ(notifier->currentFrame().origin.x, 180);
    EXPECT_EQ(notifier->currentFrame().origin.y, 249);
    // The icon sits inside the paddings.
    EXPECT_EQ(notifier->iconSprite()->currentFrame().origin.x, 10);
}

TEST_F(NotifierPixels, AStyleWithoutAPositionGoesToTheBottomRight) {
    NRef<QDGLNotifier> notifier = makeNotifier();
    notifier->setPosition(kQDGLNotifierTopLeft);
    NRef<NMutableDictionary> style = NMutableDictionary::dictionary();
    style->setObjectForKey(NNumber::numberWithDouble(4).get(),
                           NString::stringWithUTF8String("paddingLeft").get());
    style->setObjectForKey(NString::stringWithUTF8String("not a colour").get(),
                           NString::stringWithUTF8String("textColor").get());
    notifier->setStyle(style.get());
    EXPECT_EQ(notifier->appliedPosition(), kQDGLNotifierBottomRight);
    notifier->setStyle(nullptr);  // changes nothing
    EXPECT_EQ(notifier->appliedPosition(), kQDGLNotifierBottomRight);
}

TEST_F(NotifierPixels, TheBoxGrowsToItsBackground) {
    NRef<QDGLNotifier> notifier = makeNotifier();
    NotifierImage background(60, 50);
    notifier->setBackgroundImage(background.bitmap.get());
    notifier->layoutContent(NSize{400, 300});
    EXPECT_EQ(notifier->currentFrame().size.width, 60);
    EXPECT_EQ(notifier->currentFrame().size.height, 50);
    ASSERT_TRUE(notifier->appliedBitmap());
    EXPECT_EQ(notifier->appliedBitmap()->size().width, 60);
}

TEST_F(NotifierAnimation, HoverDuringAFadeOutMakesItOpaqueAndLeavingFadesItAgain) {
    NRef<QDGLNotifier> notifier = makeNotifier();
    notifier->setFrameImmediate(NRect{{30, 20}, {20, 20}});
    start = clock->now_;
    notifier->show(0);
    at(0.1);
    EXPECT_EQ(notifier->appliedAlpha(), 1.0f);
    notifier->fadeOut(1.0f);
    at(0.2);
    at(0.7);
    EXPECT_LT(notifier->appliedAlpha(), 1.0f);
    notifier->handleEvent(NGLHoverEvent::eventWithLocation(NPoint{35, 25}, kNGLPhaseBegan).get());
    at(0.8);
    EXPECT_EQ(notifier->appliedAlpha(), 1.0f);
    EXPECT_TRUE(notifier->isShown());
    // The pointer left (it is nowhere near): a fade-out of the stored duration.
    notifier->handleEvent(NGLHoverEvent::eventWithLocation(NPoint{500, 500}, kNGLPhaseEnded).get());
    at(0.9);
    at(1.4);
    EXPECT_LT(notifier->appliedAlpha(), 1.0f);
    at(2.5);
    EXPECT_FALSE(notifier->isShown());

    // Shown with show (no fade-out time): leaving does not hide it.
    notifier->show(0);
    at(2.6);
    notifier->handleEvent(NGLHoverEvent::eventWithLocation(NPoint{500, 500}, kNGLPhaseEnded).get());
    at(4.0);
    EXPECT_EQ(notifier->appliedAlpha(), 1.0f);
}

// A notice shown for a time right after another was shown to stay (the clipboard's "Receiving" and
// "Received", a millisecond apart): the second one's time holds, and it goes.
TEST_F(NotifierAnimation, ShownForATimeRightAfterAShowItStillGoes) {
    NRef<QDGLNotifier> notifier = makeNotifier();
    notifier->setFrameImmediate(NRect{{30, 20}, {10, 10}});
    start = clock->now_;
    for (double gap : {0.0, 0.001, 0.05}) {
        SCOPED_TRACE(gap);
        const double from = clock->now_ - start;
        notifier->show(0);
        notifier->setFadeOutDuration(0);
        if (gap > 0) at(from + gap);
        notifier->showForDuration(0, 1.5f, 0.5f);
        at(from + gap + 0.01);
        at(from + gap + 1.0);
        EXPECT_EQ(notifier->appliedAlpha(), 1.0f);
        at(from + gap + 2.1);
        at(from + gap + 2.2);
        EXPECT_EQ(notifier->appliedAlpha(), 0.0f);
        EXPECT_FALSE(notifier->isShown());
        at(from + gap + 3.0);
    }
}

TEST_F(NotifierAnimation, TheBlinkingIconFlipsEveryTwoSeconds) {
    NRef<QDGLBlinkNotifier> blink = nnew<QDGLBlinkNotifier>();
    blink->initWithRenderManager(manager.get());
    tree->addChild(blink.get());
    blink->setVisibleImmediate(true);
    blink->setAlphaImmediate(0.8f);
    start = clock->now_;
    at(0);
    EXPECT_TRUE(blink->iconSprite()->isShown());
    at(1.5);
    EXPECT_TRUE(blink->iconSprite()->isShown());
    at(2.1);
    EXPECT_FALSE(blink->iconSprite()->isShown());
    at(4.3);
    EXPECT_TRUE(blink->iconSprite()->isShown());
    EXPECT_FLOAT_EQ(blink->appliedAlpha(), 0.8f);
    blink->handleEvent(NGLHoverEvent::eventWithLocation(NPoint{0, 0}, kNGLPhaseBegan).get());
    EXPECT_FLOAT_EQ(blink->iconSprite()->appliedAlpha(), 0.2f);
    blink->handleEvent(NGLHoverEvent::eventWithLocation(NPoint{0, 0}, kNGLPhaseEnded).get());
    EXPECT_FLOAT_EQ(blink->iconSprite()->appliedAlpha(), 1.0f);
}

}  // namespace
