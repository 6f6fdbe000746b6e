// The root renderer's corner labels with the platform's bitmap and DejaVu fonts under the program's
// Xvfb: the frame-rate label's text and its place in the bottom-left corner, measured with the real
// font; laid out again at once when the renderer's frame changes; and a frame rate set before any
// label exists only kept.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/text/NString.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLTextLabel.h"

namespace {

using ngltest::ManagerFixture;

class CornerLabels : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        manager->setTransactionsEnabled(false);  // applied at once: the test is the render pass
        root = makeObject<NGLNotifierRenderer>();
        root->setFrameImmediate(NRect{{0, 0}, {800, 600}});
    }
    static std::string textOf(NGLTextLabel* label) {
        NRef<NString> text = label->text();
        return text ? std::string(text->UTF8String()) : std::string("(none)");
    }
    NRef<NGLNotifierRenderer> root;
};

TEST_F(CornerLabels, TheFrameRateLabelReadsTheRateInTheBottomLeftCorner) {
    root->setFPS(59.94f);  // no label yet: only kept
    EXPECT_FLOAT_EQ(root->fps(), 59.94f);

    NRef<NGLTextLabel> label = root->fpsLabel();
    EXPECT_EQ(label.get(), root->fpsLabel().get()) << "made once";
    EXPECT_FALSE(label->isVisible()) << "hidden until the frame rate is shown";
    root->setFPS(59.94f);
    EXPECT_EQ(textOf(label.get()), "FPS: 59.9");
    NSize text = label->fittingSize();
    ASSERT_GT(text.height, 0);
    ASSERT_GT(text.width, 0);
    NRect frame = label->frame();
    EXPECT_EQ(frame.origin.x, 10);
    EXPECT_EQ(frame.origin.y, std::trunc(600 - text.height - 15));
    EXPECT_EQ(frame.size.width, std::trunc(text.width + 10));
    EXPECT_EQ(frame.size.height, std::trunc(text.height + 10));
    EXPECT_EQ(label->textRect().size.width, std::trunc(text.width + 10));

    // A new frame lays the label out again at once.
    root->setFrameImmediate(NRect{{0, 0}, {400, 300}});
    EXPECT_EQ(label->frame().origin.y, std::trunc(300 - text.height - 15));
}

TEST_F(CornerLabels, TheStatusTextSitsInTheSameCorner) {
    NRef<NString> status = NString::stringWithUTF8String("Connecting");
    root->setStatusText(status.get());
    NRef<NGLTextLabel> label = root->statusLabel();
    EXPECT_EQ(textOf(label.get()), "Connecting");
    EXPECT_TRUE(label->isVisible());
    NSize text = label->fittingSize();
    ASSERT_GT(text.height, 0);
    EXPECT_EQ(label->frame().origin.x, 10);
    EXPECT_EQ(label->frame().origin.y, std::trunc(600 - text.height - 15));
}

}  // namespace
