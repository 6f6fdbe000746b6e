// The spinner turns half a turn a second about its frame's centre, clockwise on the screen (read back
// after a quarter turn),
// keeps the view redrawing and starts upright after hiding; the rounded label paints its rounded
// background with the corner radius in points times the screen scale, its text over the whole bitmap
// or in its text rectangle, and drops its bitmap for an empty frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "renderer/overlays/QDGLRoundedRectLabel.h"
#include "renderer/overlays/QDGLSpinner.h"

using namespace rendertest;

namespace {

using SmallSpritePixels = Pixels;

TEST_F(SmallSpritePixels, TheSpinnerTurnsAboutItsCentre) {
    // 2 × 2: red top left, green top right, blue bottom left, white bottom right.
    std::vector<uint8_t> bytes = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    NRef<NBitmapGeneric> image =
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{2, 2}, 8, false, bytes.data(), false);
    NRef<QDGLSpinner> spinner = add<QDGLSpinner>();
    spinner->setFrameImmediate(NRect{{10, 10}, {20, 20}});
    spinner->setBitmapImmediate(image.get());
    std::vector<uint8_t> upright = frame();
    EXPECT_EQ(at(upright, 14, 25), (RGBA{255, 0, 0, 255}));  // top left
    EXPECT_EQ(at(upright, 14, 14), (RGBA{0, 0, 255, 255}));  // bottom left

    const float before = spinner->angle();
    clock->now_ += 0.5;
    std::vector<uint8_t> turned = frame();
    EXPECT_NEAR(spinner->angle() - before, M_PI / 2, 1e-4);
    // A quarter turn, clockwise on the screen: the top-right quarter is now at the bottom right, the
    // bottom-right one at the bottom left.
    EXPECT_EQ(at(turned, 25, 14), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(at(turned, 14, 14), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(at(turned, 14, 25), (RGBA{0, 0, 255, 255}));

    spinner->setVisibleImmediate(false);
    spinner->setVisibleImmediate(true);
    EXPECT_EQ(spinner->angle(), 0.0f);
}

TEST(RendererSpinner, AskesForAnotherFrameAndKeepsItsAngleWithinATurn) {
    NRef<QDGLSpinner> spinner = nnew<QDGLSpinner>();
    NRef<NGLPrepareInfo> info = nnew<NGLPrepareInfo>();
    struct Step {
        float frameTime;
        double angle;
    } steps[] = {{0.25f, M_PI / 4}, {0.25f, M_PI / 2}, {1.5f, 0}, {NAN, 0}, {-3.0f, 0}};
    for (const Step& step : steps) {
        info->frameTime = step.frameTime;
        info->anotherFrame = false;
        spinner->updateWorldTransform(info.get());
        EXPECT_TRUE(info->anotherFrame);
        EXPECT_NEAR(spinner->angle(), step.angle, 1e-4) << step.frameTime;
    }
}

// The label's bitmap pixel (x, y), row 0 at the top.
RGBA labelPixel(NBitmap* bitmap, int x, int y) {
    bitmap->lockPixels();
    const uint8_t* p = bitmap->rowAddress(y) + x * 4;
    RGBA out{p[0], p[1], p[2], p[3]};
    bitmap->unlockPixels();
    return out;
}

// Pixels of the text colour (white) in columns [x0, x1).
int labelTextPixels(NBitmap* bitmap, int x0, int x1) {
    int count = 0;
    for (int y = 0; y < int(bitmap->size().height); ++y)
        for (int x = x0; x < x1; ++x) {
            RGBA p = labelPixel(bitmap, x, y);
            count += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    return count;
}

TEST_F(SmallSpritePixels, TheRoundedLabelPaintsItsBackgroundAndText) {
    struct Case {
        float radius;
        RGBA atFourFour;  // at screen scale 2: outside a 20-pixel corner, inside a 10-pixel one
    } cases[] = {{10, {0, 0, 0, 0}}, {5, {200, 0, 0, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        NRef<QDGLRoundedRectLabel> label = nnew<QDGLRoundedRectLabel>();
        label->initWithRenderManager(manager.get());
        label->setScreenScaleImmediate(2);
        label->setCornerRadius(c.radius);
        label->applyBackgroundColor(NColor::colorWithRGBA(200, 0, 0, 255).get());
        label->applyTextColor(NColor::colorWithRGBA(255, 255, 255, 255).get());
        label->applyText(NString::stringWithUTF8String("WWWW").get());
        label->setFrameAndBitmap(NRect{{0, 0}, {40, 20}});
        ASSERT_TRUE(label->appliedBitmap());
        EXPECT_EQ(label->appliedBitmap()->size().width, 80);
        EXPECT_EQ(label->appliedBitmap()->size().height, 40);
        label->renderIfNeeded();
        NBitmap* bitmap = label->appliedBitmap();
        EXPECT_EQ(labelPixel(bitmap, 4, 4), c.atFourFour);
        EXPECT_EQ(labelPixel(bitmap, 0, 0)[3], 0);
        EXPECT_EQ(labelPixel(bitmap, 40, 2), (RGBA{200, 0, 0, 255}));
        // The zero text rectangle: the text over the whole bitmap, both halves.
        EXPECT_GT(labelTextPixels(bitmap, 0, 40), 0);
        EXPECT_GT(labelTextPixels(bitmap, 40, 80), 0);
        // A text rectangle of the left half: the right half is background only after the next render.
        label->applyTextRect(NRect{{0, 0}, {20, 20}});
        label->renderIfNeeded();
        EXPECT_EQ(labelTextPixels(bitmap, 42, 80), 0);
        // An empty frame drops the bitmap; rendering then does nothing.
        label->setFrameAndBitmap(NRect{{0, 0}, {0, 20}});
        EXPECT_FALSE(label->appliedBitmap());
        label->renderIfNeeded();
    }
}

}  // namespace
