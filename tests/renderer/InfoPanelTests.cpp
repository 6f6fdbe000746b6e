// The connection-information panel's layout: the image row above the detail line and the copy button,
// the title at the row's top and the text at its bottom, the panel at the parent's bottom-right margins,
// rows that are empty taking no room, a larger background enlarging it, and no layout without one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLTextLabel.h"
#include "renderer/overlays/QDGLConnectionInfoPanel.h"

using namespace rendertest;

namespace {

struct InfoPanelImage {
    InfoPanelImage(int w, int h) : bytes(size_t(w) * h * 4, 255) {
        bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, int64_t(w) * 4, false,
                                                bytes.data(), false);
    }
    std::vector<uint8_t> bytes;
    NRef<NBitmapGeneric> bitmap;
};

class InfoPanelLayout : public Pixels {
protected:
    void SetUp() override {
        Pixels::SetUp();
        if (HasFatalFailure()) return;
        panel = nnew<QDGLConnectionInfoPanel>();
        panel->initWithRenderManager(manager.get());
        tree->addChild(panel.get());
    }
    void TearDown() override {
        panel = nullptr;
        Pixels::TearDown();
    }
    NRef<QDGLConnectionInfoPanel> panel;
    InfoPanelImage background{4, 4};
    InfoPanelImage image{8, 8};
    InfoPanelImage button{20, 20};
    const NRect parent{{0, 0}, {800, 600}};
};

TEST_F(InfoPanelLayout, AnImageAndACopyButtonOnly) {
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(panel->appliedAlpha(), 0.0f);
    // Without a background nothing is laid out.
    panel->layoutInParent(parent);
    EXPECT_EQ(panel->currentFrame().size.width, 0);

    panel->setBackgroundImage(background.bitmap.get());
    panel->setImage(image.bitmap.get());
    panel->copyButton()->setNormalImage(button.bitmap.get(), false);
    panel->layoutInParent(parent);
    // Row 28 (the image side); width max(20 + 10, 28 + 5) + 20; height 20 + 28.
    const NRect frame = panel->currentFrame();
    EXPECT_EQ(frame.size.width, 53);
    EXPECT_EQ(frame.size.height, 48);
    EXPECT_EQ(frame.origin.x, 800 - 53 - 10);
    EXPECT_EQ(frame.origin.y, 10);
    // No detail: the image row starts at the spacing above the bottom edge.
    EXPECT_EQ(panel->imageSprite()->currentFrame().origin.y, 10);
    EXPECT_EQ(panel->imageSprite()->currentFrame().size.width, 28);
    EXPECT_EQ(panel->copyButton()->currentFrame().origin.x, 53 - 20 - 10);
    EXPECT_EQ(panel->copyButton()->currentFrame().origin.y, 10);
}

TEST_F(InfoPanelLayout, TextsAroundTheImageRow) {
    panel->setBackgroundImage(background.bitmap.get());
    panel->setTitle(NString::stringWithUTF8String("Computer").get());
    panel->setText(NString::stringWithUTF8String("Direct connection").get());
    panel->setDetail(NString::stringWithUTF8String("10 ms").get());
    // Without an image but with title and text, the row is still the image side high.
    panel->layoutInParent(parent);
    const NSize detail = panel->detailLabel()->textSize();
    ASSERT_GT(detail.height, 0);
    const double base = std::trunc(10 + detail.height + 10);
    EXPECT_EQ(panel->detailLabel()->currentFrame().origin.x, 10);
    EXPECT_EQ(panel->detailLabel()->currentFrame().origin.y, 10);
    EXPECT_EQ(panel->textLabel()->currentFrame().origin.y, base);
    EXPECT_EQ(panel->titleLabel()->currentFrame().origin.y,
              std::trunc(base + 28 - panel->titleLabel()->textSize().height));
    EXPECT_EQ(panel->currentFrame().size.height, 20 + 28 + detail.height + 10);

    // A background larger than the content enlarges the panel; the children keep their frames.
    InfoPanelImage large(400, 120);
    panel->setBackgroundImage(large.bitmap.get());
    const NRect titleBefore = panel->titleLabel()->currentFrame();
    panel->layoutInParent(parent);
    EXPECT_EQ(panel->currentFrame().size.width, 400);
    EXPECT_EQ(panel->currentFrame().size.height, 120);
    EXPECT_EQ(panel->titleLabel()->currentFrame().origin.y, titleBefore.origin.y);
    // Drawn: the panel paints its background.
    panel->fadeIn(0);
    (void)frame();
    EXPECT_TRUE(panel->isShown());
}

}  // namespace
