// The root renderer's notification panel on a real render manager (llvmpipe, DejaVu under the
// program's Xvfb), with the frame clock and the deferred updates stepped by hand: the placements
// worked out here from the measured text, the background picture grown to hold the text, the icon,
// a second notification ignored while the first fades in, the timed and the explicit fade-out, the
// font, and the panel placed again when the renderer's frame changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "NGLTooltipTestSupport.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NFont.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLTextLabel.h"

namespace {

using ngltooltip::OverlayFixture;

// An opaque RGBA picture of one colour (the bitmap wraps the bytes).
struct NotificationImage {
    NotificationImage(int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b) {
        bytes.resize(size_t(w * h * 4));
        for (size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = r;
            bytes[i + 1] = g;
            bytes[i + 2] = b;
            bytes[i + 3] = 255;
        }
        bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, w * 4, false,
                                                bytes.data(), false);
    }
    std::vector<uint8_t> bytes;
    NRef<NBitmapGeneric> bitmap;
};

// Rectangles and sizes as text, so that a failure shows all four numbers.
std::string notificationRectText(NRect r) {
    return std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " +
           std::to_string(r.size.width) + " x " + std::to_string(r.size.height);
}

class Notifications : public OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        if (HasFatalFailure()) return;
        root->setNotificationMargins(7, 11, 13, 17);
        pass();
    }
    // The text's size as the panel measures it: the bold 16-point system font wrapped into the
    // renderer's width less four insets and the side margins, raised to whole points.
    NSize textSize(const char* text, double width = 800) {
        NRef<NFont> font = NFont::boldSystemFontOfSize(16);
        NSize size = manager->measureTextInSize(NString::stringWithUTF8String(text).get(), font.get(), 2,
                                                NSize{width - 40 - 7 - 11, 9999});
        return NSize{std::ceil(size.width), std::ceil(size.height)};
    }
    static NRef<NString> str(const char* text) { return NString::stringWithUTF8String(text); }
    std::string labelText() {
        NRef<NString> text = root->notificationLabel()->text();
        return text ? std::string(text->UTF8String()) : std::string("(none)");
    }
    float labelAlpha() { return root->notificationLabel()->appliedAlpha(); }
};

TEST_F(Notifications, EachPlacementPutsThePanelInItsCornerAndAnUnknownOneLeavesItThere) {
    NotificationImage background(100, 48, 30, 60, 90);
    const NSize text = textSize("Saved");
    ASSERT_GT(text.width, 0);
    ASSERT_LT(text.width, 80) << "the picture is wide enough for the text";
    ASSERT_LT(text.height, 28);
    const double w = 100, h = 48, W = 800, Hr = 600;
    struct Case {
        int32_t placement;
        NPoint origin;
    };
    const Case cases[] = {
        {kNGLNotificationCentre, {std::trunc((W - w) / 2), std::trunc((Hr - h) / 2)}},
        {kNGLNotificationTopRight, {W - w - 11, 13}},
        {kNGLNotificationBottomRight, {W - w - 11, Hr - h - 17}},
        {kNGLNotificationBottomLeft, {7, Hr - h - 17}},
        {3, {7, Hr - h - 17}},  // unknown: where the last one was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement);
        root->showNotification(background.bitmap.get(), nullptr, str("Saved").get(), c.placement, 0.5f);
        pass();
        frameAfter(0.6);
        NRef<NGLTextLabel> label = root->notificationLabel();
        ASSERT_TRUE(label);
        EXPECT_EQ(root->notificationPlacement(), c.placement);
        EXPECT_EQ(notificationRectText(label->currentFrame()), notificationRectText(NRect{c.origin, {w, h}}));
        EXPECT_EQ(
            notificationRectText(label->textRect()),
            notificationRectText(NRect{{std::trunc((w - text.width) / 2), std::trunc((h - text.height) / 2)},
                                       {text.width, 9999}}));
        EXPECT_FLOAT_EQ(labelAlpha(), 1) << "faded in";
    }
    EXPECT_EQ(labelText(), "Saved");
    // The label's picture is the background at its own size, here unstretched.
    NRef<NBitmap> panel = root->notificationLabel()->backgroundBitmap();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size().width, 100);
    EXPECT_EQ(panel->size().height, 48);
    panel->lockPixels();
    const uint8_t* pixel = panel->pixelData() + (20 * panel->bytesPerRow() + 50 * 4);
    EXPECT_EQ(int(pixel[0]), 30);
    EXPECT_EQ(int(pixel[1]), 60);
    EXPECT_EQ(int(pixel[2]), 90);
    panel->unlockPixels();

    // A new frame places it again by the stored placement (the last known one, bottom left).
    root->showNotification(background.bitmap.get(), nullptr, str("Saved").get(), kNGLNotificationBottomRight,
                           0.5f);
    pass();
    frameAfter(0.6);
    root->setFrame(NRect{{0, 0}, {640, 480}});
    pass();
    pass();  // the placement is recorded by the frame change and applied on the next pass
    EXPECT_EQ(notificationRectText(root->notificationLabel()->currentFrame()),
              notificationRectText(NRect{{640 - w - 11, 480 - h - 17}, {w, h}}));
}

TEST_F(Notifications, ThePictureGrowsAboutItsCentreToHoldALongText) {
    // Left half red, right half blue: stretched about its centre, the left edge stays red and the
    // right edge blue whatever the width.
    NotificationImage background(40, 30, 200, 0, 0);
    for (size_t y = 0; y < 30; ++y)
        for (size_t x = 20; x < 40; ++x) {
            background.bytes[(y * 40 + x) * 4] = 0;
            background.bytes[(y * 40 + x) * 4 + 2] = 200;
        }
    const char* message = "The connection to the computer was lost";
    const NSize text = textSize(message);
    ASSERT_GT(text.width, 20);
    root->showNotification(background.bitmap.get(), nullptr, str(message).get(), kNGLNotificationCentre, 0);
    pass();
    const double w = text.width + 20, h = std::max(30.0, text.height + 20);
    NRef<NGLTextLabel> label = root->notificationLabel();
    EXPECT_EQ(label->currentFrame().size.width, std::trunc(w));
    EXPECT_EQ(label->currentFrame().size.height, std::trunc(h));
    NRef<NBitmap> panel = label->backgroundBitmap();
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->size().width, int64_t(w));
    panel->lockPixels();
    const uint8_t* row = panel->pixelData() + 5 * panel->bytesPerRow();
    EXPECT_EQ(int(row[0]), 200) << "left edge";
    EXPECT_EQ(int(row[(int64_t(w) - 1) * 4 + 2]), 200) << "right edge";
    panel->unlockPixels();
}

TEST_F(Notifications, TheIconSitsAboveTheTextInTheCentreAndIsHiddenByAPanelWithoutOne) {
    NotificationImage icon(32, 32, 0, 200, 0);
    const NSize text = textSize("Recording");
    root->showNotification(nullptr, icon.bitmap.get(), str("Recording").get(), kNGLNotificationCentre, 0.5f);
    pass();
    frameAfter(0.6);
    NRef<NGLSprite> sprite = root->notificationIcon();
    ASSERT_TRUE(sprite);
    EXPECT_TRUE(sprite->isVisible());
    EXPECT_FLOAT_EQ(sprite->appliedAlpha(), 1);
    EXPECT_EQ(notificationRectText(sprite->currentFrame()),
              notificationRectText(NRect{
                  {std::trunc((800 - 32) / 2.0), std::trunc((600 - 32 + text.height + 10) / 2)}, {32, 32}}));
    // Without a picture the panel is the text and the insets; with an icon the text sits at its foot.
    const double w = text.width + 20, h = text.height + 20;
    NRef<NGLTextLabel> label = root->notificationLabel();
    EXPECT_EQ(label->currentFrame().size.width, std::trunc(w));
    EXPECT_EQ(label->currentFrame().size.height, std::trunc(h));
    EXPECT_EQ(label->textRect().origin.y, std::trunc(h - text.height - 10));

    root->showNotification(nullptr, nullptr, str("Stopped").get(), kNGLNotificationCentre, 0.5f);
    pass();
    EXPECT_FALSE(sprite->isVisible());
    EXPECT_EQ(label->textRect().origin.y, std::trunc((h - text.height) / 2));
}

TEST_F(Notifications, ASecondNotificationWhileTheFirstFadesInIsIgnored) {
    root->showNotificationWithTimes(nullptr, nullptr, str("First").get(), kNGLNotificationCentre, 1, 5, 1);
    pass();
    frameAfter(0.5);
    const NRect first = root->notificationLabel()->currentFrame();
    // Ignored whole: neither its text, its place nor its fade-out reach the panel.
    root->showNotificationWithTimes(nullptr, nullptr, str("A much longer second text").get(),
                                    kNGLNotificationTopRight, 0.1f, 0.1f, 0.1f);
    pass();
    EXPECT_EQ(labelText(), "First");
    EXPECT_EQ(root->notificationPlacement(), kNGLNotificationCentre);
    EXPECT_EQ(notificationRectText(root->notificationLabel()->currentFrame()), notificationRectText(first));
    frameAfter(0.6);
    EXPECT_FLOAT_EQ(labelAlpha(), 1);
    frameAfter(1.0);
    EXPECT_FLOAT_EQ(labelAlpha(), 1) << "the ignored one's fade-out did not run";
    // Faded in: the next one is shown.
    root->showNotification(nullptr, nullptr, str("Third").get(), kNGLNotificationCentre, 0.5f);
    pass();
    EXPECT_EQ(labelText(), "Third");
}

TEST_F(Notifications, ATimedPanelFadesOutByItselfAndHidingStopsTheFadeWhereItStands) {
    root->showNotificationWithTimes(nullptr, nullptr, str("Hello").get(), kNGLNotificationCentre, 0.5f, 1,
                                    0.5f);
    pass();
    frameAfter(0.25);
    EXPECT_NEAR(labelAlpha(), 0.5, 1e-3) << "half way in";
    frameAfter(0.35);
    EXPECT_FLOAT_EQ(labelAlpha(), 1);
    frameAfter(0.8);
    EXPECT_FLOAT_EQ(labelAlpha(), 1) << "shown for the display time";
    // The fade-out follows the fade-in; well after all three times it is over.
    for (int i = 0; i < 40 && labelAlpha() > 0; ++i) frameAfter(0.1);
    EXPECT_EQ(labelAlpha(), 0);

    // Hiding half way through a fade-in: the alpha falls from where it stands.
    root->showNotification(nullptr, nullptr, str("Again").get(), kNGLNotificationCentre, 1);
    pass();
    frameAfter(0.5);
    const float reached = labelAlpha();
    EXPECT_NEAR(reached, 0.5, 1e-3);
    root->hideNotification(1);
    pass();
    frameAfter(0.5);
    EXPECT_GT(labelAlpha(), 0);
    EXPECT_LT(labelAlpha(), reached);
    frameAfter(0.6);
    EXPECT_EQ(labelAlpha(), 0);
    // The fade-in was stopped, so a new panel is not ignored.
    root->showNotification(nullptr, nullptr, str("Once more").get(), kNGLNotificationCentre, 1);
    pass();
    EXPECT_EQ(labelText(), "Once more");
}

TEST_F(Notifications, TheFontIsKeptForTheLabelYetToBeMadeAndSetOnAnExistingOne) {
    NRef<NFont> large = NFont::systemFontOfSize(24);
    root->setNotificationFont(large.get());
    root->showNotification(nullptr, nullptr, str("Big").get(), kNGLNotificationCentre, 0);
    pass();
    EXPECT_EQ(root->notificationLabel()->font().get(), large.get());
    NRef<NFont> small = NFont::systemFontOfSize(9);
    root->setNotificationFont(small.get());
    pass();
    EXPECT_EQ(root->notificationLabel()->font().get(), small.get());

    // Without a font of the caller's, the bold system font of 16 points.
    NRef<NGLRenderManager> other = NGLRenderManager::managerWithContext(context.get());
    NRef<NGLNotifierRenderer> fresh = other->rootRenderer();
    ASSERT_TRUE(fresh);
    fresh->showNotification(nullptr, nullptr, str("Plain").get(), kNGLNotificationCentre, 0);
    NRef<NFont> font = fresh->notificationLabel()->font();
    ASSERT_TRUE(font);
    EXPECT_FLOAT_EQ(font->pointSize(), 16);
    NRef<NFont> bold = NFont::boldSystemFontOfSize(16);
    EXPECT_EQ(font->style(), bold->style());
    other->shutdown();
}

TEST_F(Notifications, PanelsAndTooltipsAskedForFromAWorkerThreadReachTheRenderPass) {
    NotificationImage background(60, 30, 10, 20, 30), icon(16, 16, 0, 200, 0);
    NRef<NGLControl> control = nnew<NGLControl>();
    control->initWithRenderManager(manager.get());
    control->setFrame(NRect{{100, 100}, {80, 30}});
    control->setTitle(str("Disconnect").get());
    tree->addChild(control.get());
    pass();
    std::atomic<bool> done{false};
    ngltest::Worker worker([&] {
        for (int i = 0; i < 40; ++i) {
            root->showNotificationWithTimes(background.bitmap.get(), i % 2 ? icon.bitmap.get() : nullptr,
                                            nullptr, i % 5, 0.02f, 0.02f, 0.02f);
            root->showTooltipForControl(control.get());
            if (i % 3 == 0) {
                root->hideNotification(0.01f);
                root->hideTooltipForControl(control.get());
            }
            (void)root->isTooltipRecentlyHidden();
        }
        done = true;
    });
    worker.start();
    for (int frames = 0; !done && frames < 100000; ++frames) frameAfter(0.01);
    worker.join();
    for (int i = 0; i < 30; ++i) frameAfter(0.1);  // every fade and delay is over
    ASSERT_TRUE(root->notificationLabel());
    EXPECT_EQ(labelAlpha(), 0);
    root->showNotification(nullptr, nullptr, str("Final").get(), kNGLNotificationCentre, 0);
    pass();
    EXPECT_EQ(labelText(), "Final");
    EXPECT_FLOAT_EQ(labelAlpha(), 1);
}

}  // namespace
