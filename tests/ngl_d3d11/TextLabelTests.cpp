// Text labels with the platform's bitmap and fonts (DejaVu from fonts-dejavu-core under the program's
// Xvfb): fitting sizes from a measurer that answers fixed pixel sizes and from real fonts, when a label
// paints again, and what it paints, checked by the ink box and colour of its bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "foundation/text/NString.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "media/imaging/qt/NBitmapQt.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLTextLabel.h"

namespace {

using ngltest::ManagerFixture;

// Answers a fixed size in pixels for every measurement and keeps the last request.
class TextLabelStubMeasurer : public NBitmapQt {
public:
    NSize answer{101, 33};
    NSize lastLimit{0, 0};
    int32_t lastMode = -1;
    int calls = 0;
    NSize measureText(NString* /*text*/, NFont* /*font*/, int32_t lineBreakMode, NSize maximum) override {
        ++calls;
        lastMode = lineBreakMode;
        lastLimit = maximum;
        return answer;
    }
};

class TextLabelCounting : public NGLTextLabel {
public:
    int paints = 0;
    void drawInCanvas(NRect rect, NBitmapCanvas* canvas) override {
        ++paints;
        NGLTextLabel::drawInCanvas(rect, canvas);
    }
};

// The box of the pixels whose alpha is above the threshold (empty: right < left).
struct TextLabelInk {
    int64_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int64_t count = 0;
    uint8_t strongest[4] = {0, 0, 0, 0};  // the pixel of the highest alpha
    bool empty() const { return right < left; }
};

TextLabelInk textLabelInkOf(NBitmap* bitmap, int threshold = 0) {
    TextLabelInk ink;
    bitmap->lockPixels();
    NIntSize size = bitmap->size();
    for (int64_t y = 0; y < size.height; ++y) {
        const uint8_t* row = bitmap->rowAddress(y);
        for (int64_t x = 0; row && x < size.width; ++x) {
            const uint8_t* p = row + x * 4;
            if (p[3] <= threshold) continue;
            ++ink.count;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
            if (p[3] > ink.strongest[3]) std::copy(p, p + 4, ink.strongest);
        }
    }
    bitmap->unlockPixels();
    return ink;
}

class TextLabels : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        manager->setTransactionsEnabled(false);  // applied at once: the test is the render pass
        label = makeObject<TextLabelCounting>();
    }
    void prepare() {
        NRef<NGLPrepareInfo> info =
            NGLPrepareInfo::prepareInfoWith(NGLMatrix4(), NGLMatrix4(), NGLMatrix4(), NRect{{0, 0}, {64, 48}},
                                            NRect{{0, 0}, {64, 48}}, 0, false, false, 1, NPoint{0, 0});
        (void)label->updateWorldTransform(info.get());
    }
    static NRef<NString> str(const char* text) { return NString::stringWithUTF8String(text); }
    NRef<TextLabelCounting> label;
};

TEST_F(TextLabels, FittingSizesDivideOutTheScreenScaleAndRoundUp) {
    NRef<TextLabelStubMeasurer> measurer = nnew<TextLabelStubMeasurer>();
    label->setMeasuringBitmap(measurer.get());
    EXPECT_EQ(label->fittingSize().width, 0);  // no text yet: nothing is measured
    EXPECT_EQ(measurer->calls, 0);
    label->setText(str("Connected").get());
    label->setScreenScaleImmediate(2);
    NSize fitting = label->fittingSize();
    EXPECT_EQ(fitting.width, 51);  // 50.5 up
    EXPECT_EQ(fitting.height, 17);
    label->setFrame(NRect{{7, 9}, {1, 1}});
    label->sizeToFit();
    NRect frame = label->frame();
    EXPECT_EQ(frame.origin.x, 7);
    EXPECT_EQ(frame.origin.y, 9);
    EXPECT_EQ(frame.size.width, 51);
    label->setLineBreakMode(4);
    (void)label->textSizeForSize(NSize{40, 10});
    EXPECT_EQ(measurer->lastMode, 4);
    EXPECT_EQ(measurer->lastLimit.width, 80);  // handed over in pixels
    EXPECT_EQ(measurer->lastLimit.height, 20);
    label->setMeasuringBitmap(nullptr);
}

TEST_F(TextLabels, RealFontsMeasureInWholePointsThatGrowWithTheContentScale) {
    label->setText(str("Quendal").get());
    NSize one = label->fittingSize();
    ASSERT_GT(one.width, 20);
    ASSERT_GT(one.height, 10);
    EXPECT_EQ(one.width, double(int64_t(one.width)));
    label->setScreenScaleImmediate(2);  // only the pixels grow: the points stay within rounding
    NSize two = label->fittingSize();
    EXPECT_NEAR(two.width, one.width, 2);
    label->setContentScaleImmediate(2);  // the content scale is not divided out
    EXPECT_NEAR(label->fittingSize().width, 2 * one.width, 4);
}

TEST_F(TextLabels, OnlyRealChangesPaintAgain) {
    label->setText(str("Ready").get());
    label->setFrame(NRect{{0, 0}, {80, 20}});
    prepare();
    ASSERT_EQ(label->paints, 1);
    NRef<NColor> red = NColor::colorWithRGBA(255, 0, 0, 255);
    struct Step {
        const char* name;
        std::function<void()> change;
        int paints;
    };
    const Step steps[] = {
        {"an equal text in another string", [&] { label->setText(str("Ready").get()); }, 1},
        {"a new text", [&] { label->setText(str("Readier").get()); }, 2},
        {"a colour", [&] { label->setTextColor(red.get()); }, 3},
        {"the same colour object", [&] { label->setTextColor(red.get()); }, 3},
        {"an equal colour in another object",
         [&] { label->setTextColor(NColor::colorWithRGBA(255, 0, 0, 255).get()); }, 4},
        {"the same alignment", [&] { label->setAlignment(2); }, 4},
        {"an all-zero text rectangle",
         [&] {
             label->setTextRect(NRect{{0, 0}, {0, 0}});
         },
         4},
        {"the interface scale", [&] { label->setInterfaceScaleImmediate(2); }, 5},
        {"nothing", [] {}, 5},
    };
    for (const Step& s : steps) {
        s.change();
        prepare();
        EXPECT_EQ(label->paints, s.paints) << s.name;
    }
    NFont* before = label->appliedScaledFont();
    ASSERT_NE(before, nullptr);
    label->setScreenScaleImmediate(2);
    label->setFrame(NRect{{0, 0}, {80, 20}});  // the bitmap follows the new scale with the next frame
    prepare();
    EXPECT_EQ(label->paints, 6);
    ASSERT_NE(label->appliedScaledFont(), nullptr);
    EXPECT_FLOAT_EQ(label->appliedScaledFont()->pointSize(), 2 * before->pointSize());
    EXPECT_EQ(label->appliedBitmap()->size().width, 160);
}

TEST_F(TextLabels, TheTextIsDrawnInItsColourInsideItsArea) {
    label->setScreenScaleImmediate(2);
    label->setFrame(NRect{{0, 0}, {120, 40}});  // 240 x 80 pixels
    label->setTextColor(NColor::colorWithRGBA(0, 0, 255, 255).get());
    label->setAlignment(0);
    label->setText(str("Hello").get());
    label->setTextRect(NRect{{10, 5}, {100, 20}});  // pixels (20, 10) to (220, 50), top down
    prepare();
    TextLabelInk ink = textLabelInkOf(label->appliedBitmap());
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, 20);
    EXPECT_LT(ink.left, 40);  // left-aligned at the area's edge
    EXPECT_GE(ink.top, 10);
    EXPECT_LT(ink.right, 220);
    EXPECT_EQ(ink.strongest[0], 0);
    EXPECT_EQ(ink.strongest[1], 0);
    EXPECT_EQ(ink.strongest[2], 255);

    // Centred in the whole label (all-zero rectangle): the ink box sits about the middle.
    label->setTextRect(NRect{{0, 0}, {0, 0}});
    label->setAlignment(2);
    prepare();
    ink = textLabelInkOf(label->appliedBitmap());
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 120, 6);
    EXPECT_GE(ink.top, 0);

    // No text: only the transparent background is left.
    label->setText(nullptr);
    prepare();
    EXPECT_TRUE(textLabelInkOf(label->appliedBitmap()).empty());
}

TEST_F(TextLabels, ASmallBackgroundImageLeavesNothingOfAnEarlierTextAroundIt) {
    label->setFrame(NRect{{0, 0}, {100, 30}});
    label->setText(str("Wide earlier text").get());
    prepare();
    ASSERT_FALSE(textLabelInkOf(label->appliedBitmap()).empty());
    NRef<NBitmap> background = NBitmap::bitmapWithFormat(NBitmapFormatRGBA32);
    background->setSize(NIntSize{10, 10});
    NRef<NBitmapCanvas> paint = NBitmapCanvas::canvasWithBitmap(background.get());
    paint->clearWithColor(NColor::colorWithRGBA(0, 255, 0, 255).get());
    label->setBackgroundBitmap(background.get());
    label->setText(nullptr);
    prepare();
    TextLabelInk ink = textLabelInkOf(label->appliedBitmap());
    EXPECT_EQ(ink.count, 100);  // the image alone
    EXPECT_EQ(ink.right, 9);
    EXPECT_EQ(ink.bottom, 9);
    EXPECT_EQ(ink.strongest[1], 255);
}

}  // namespace
