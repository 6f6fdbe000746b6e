// The cursor lands its hot spot on the draw point at any scale (the quad's size truncated); the
// dimmer draws its colour premultiplied, at 0.7 when dimming, and takes pointer input only when it
// blocks it; the reconnect screen centres its image over its label and shows the spinner (input
// blocked) or the still image (input passing) by the text it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLTextLabel.h"
#include "renderer/QDGLReconnectScreen.h"
#include "renderer/overlays/QDGLCursor.h"
#include "renderer/overlays/QDGLDimmer.h"
#include "renderer/overlays/QDGLSpinner.h"

using namespace rendertest;

namespace {

struct OverlayImage {
    OverlayImage(int w, int h, RGBA colour) : bytes(size_t(w) * h * 4) {
        for (size_t i = 0; i < bytes.size(); i += 4)
            for (size_t k = 0; k < 4; ++k) bytes[i + k] = uint8_t(colour[k]);
        bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, int64_t(w) * 4, false,
                                                bytes.data(), false);
    }
    std::vector<uint8_t> bytes;
    NRef<NBitmapGeneric> bitmap;
};

using OverlayPixels = Pixels;

TEST_F(OverlayPixels, TheCursorsHotSpotLiesOnTheDrawPoint) {
    struct Case {
        int w, h;
        NIntPoint hotSpot;
        float scale;
        NRect quad;  // relative to the draw point, y up
    } cases[] = {
        {32, 32, {0, 0}, 2, {{0, -64}, {64, 64}}},
        {32, 32, {16, 16}, 1, {{-16, -16}, {32, 32}}},
        {10, 15, {0, 0}, 1.5f, {{0, -22}, {15, 22}}},
    };
    for (const Case& c : cases) {
        OverlayImage image(c.w, c.h, RGBA{255, 0, 0, 255});
        NRef<QDGLCursor> cursor = add<QDGLCursor>();
        cursor->setBitmapImmediate(image.bitmap.get());
        cursor->setHotSpot(c.hotSpot);
        cursor->setScale(c.scale);
        cursor->setDrawPoint(NPoint{100, 200});
        NRect quad = cursor->quadRect();
        EXPECT_EQ(quad.origin.x, 100 + c.quad.origin.x) << c.scale;
        EXPECT_EQ(quad.origin.y, 200 + c.quad.origin.y) << c.scale;
        EXPECT_EQ(quad.size.width, c.quad.size.width) << c.scale;
        EXPECT_EQ(quad.size.height, c.quad.size.height) << c.scale;
        cursor->removeFromParent();
    }

    // Drawn: an 8 × 8 image at scale 2 with hot spot (0, 0) on (10, 40) covers x 10-25, y 24-39.
    OverlayImage image(8, 8, RGBA{255, 0, 0, 255});
    NRef<QDGLCursor> cursor = add<QDGLCursor>();
    cursor->setBitmapImmediate(image.bitmap.get());
    cursor->setScale(2);
    cursor->setDrawPoint(NPoint{10, 40});
    EXPECT_FALSE(cursor->hitTest(NPoint{12, 30}));
    std::vector<uint8_t> pixels = frame();
    const RGBA red{255, 0, 0, 255}, black{0, 0, 0, 255};
    EXPECT_EQ(at(pixels, 10, 39), red);
    EXPECT_EQ(at(pixels, 25, 24), red);
    EXPECT_EQ(at(pixels, 9, 39), black);
    EXPECT_EQ(at(pixels, 10, 40), black);
    EXPECT_EQ(at(pixels, 26, 30), black);
    EXPECT_EQ(at(pixels, 15, 23), black);
}

TEST_F(OverlayPixels, TheDimmerDrawsItsColourAndBlocksOnlyWhenAsked) {
    tree->setClearColor(NColor::colorWithRGBA(255, 255, 255, 255).get());
    NRef<QDGLDimmer> dimmer = add<QDGLDimmer>();
    dimmer->setFrameImmediate(NRect{{0, 0}, {32, 48}});
    dimmer->setColorTransaction(NColor::colorWithRGBA(0, 0, 0, 128).get());
    EXPECT_NEAR(dimmer->appliedColor().w, 0.502, 0.001);
    std::vector<uint8_t> pixels = frame();
    EXPECT_NEAR(at(pixels, 5, 5)[0], 127, 1);  // white × (1 − 0.502)
    EXPECT_EQ(at(pixels, 40, 5), (RGBA{255, 255, 255, 255}));
    dimmer->setDim(true);
    pixels = frame();
    EXPECT_NEAR(at(pixels, 5, 5)[0], 165, 1);  // white × (1 − 0.351)
    dimmer->setColorTransaction(nullptr);
    pixels = frame();
    EXPECT_EQ(at(pixels, 5, 5), (RGBA{255, 255, 255, 255}));

    NRef<NGLMouseEvent> click = NGLMouseEvent::eventWithButton(NPoint{5, 5}, 0, true);
    EXPECT_FALSE(dimmer->acceptsMouseEvent(click.get()));
    dimmer->setBlocksEvents(true);
    EXPECT_TRUE(dimmer->acceptsMouseEvent(click.get()));
}

TEST_F(OverlayPixels, TheReconnectScreenCentresItsImageOverItsLabel) {
    NRef<QDGLReconnectScreen> screen = nnew<QDGLReconnectScreen>();
    screen->initWithRenderManager(manager.get());
    tree->addChild(screen.get());
    EXPECT_FALSE(screen->isShown());
    EXPECT_TRUE(screen->blocksEvents());
    EXPECT_TRUE(screen->dim());
    OverlayImage spinnerImage(40, 40, RGBA{255, 255, 255, 255});
    OverlayImage stillImage(20, 10, RGBA{0, 255, 0, 255});
    screen->setSpinnerImage(spinnerImage.bitmap.get());
    screen->setStillImage(stillImage.bitmap.get());

    // Hidden: layout requests change nothing.
    screen->layoutInRect(NRect{{0, 0}, {1000, 600}});
    EXPECT_EQ(screen->spinner()->currentFrame().size.width, 0);

    screen->setText(NString::stringWithUTF8String("Reconnecting").get(), true);
    EXPECT_TRUE(screen->isShown());
    EXPECT_TRUE(screen->spinner()->isShown());
    EXPECT_FALSE(screen->stillImage()->isShown());
    EXPECT_TRUE(screen->blocksEvents());
    screen->layoutInRect(NRect{{0, 0}, {1000, 600}});
    const NSize text = screen->label()->textSize();
    ASSERT_GT(text.width, 0);
    const int64_t lw = int64_t(text.width), lh = int64_t(text.height);
    NRect spinner = screen->spinner()->currentFrame();
    EXPECT_EQ(spinner.origin.x, 480);
    EXPECT_EQ(spinner.origin.y, double(int64_t((600 - 40 - text.height) * 0.5 + text.height)));
    EXPECT_EQ(spinner.size.width, 40);
    NRect label = screen->label()->currentFrame();
    EXPECT_EQ(label.origin.x, double(int64_t((1000 - text.width) * 0.5)));
    EXPECT_EQ(label.origin.y, double(int64_t((600 - 40 - text.height) * 0.5)));
    EXPECT_EQ(label.size.width, double(lw));
    EXPECT_EQ(label.size.height, double(lh));
    EXPECT_EQ(screen->currentFrame().size.width, manager->rootRenderer()->bounds().size.width);

    // The still image instead: its size for the layout, input passing through.
    screen->setText(NString::stringWithUTF8String("The display sleeps").get(), false);
    EXPECT_FALSE(screen->spinner()->isShown());
    EXPECT_TRUE(screen->stillImage()->isShown());
    EXPECT_FALSE(screen->blocksEvents());
    screen->layoutInRect(NRect{{0, 0}, {1000, 600}});
    EXPECT_EQ(screen->stillImage()->currentFrame().origin.x, 490);

    screen->setText(nullptr, true);
    EXPECT_FALSE(screen->isShown());
}

}  // namespace
