// A slider and a horizontal scroll bar drawn by a real render manager on llvmpipe at screen scales 1
// and 2, read back by colour. The view is 240 × 40 pixels and each scale places the pieces on the
// same pixels, so one table of probes serves both; the pieces' edges are worked out here from the
// layout rules (track half a knob in from the frame's left edge, caps from the slices, the fill
// boundary under the knob's centre) and probed a few pixels inside.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLProgressBar.h"
#include "ngl/scene/NGLRenderTree.h"
#include "support/NGLPixelFixture.h"

namespace {

constexpr int kSliderViewWidth = 240;
constexpr int kSliderViewHeight = 40;

using SliderRGBA = testgl::PixelRGBA;
const SliderRGBA kSliderRed{200, 0, 0, 255}, kSliderGreen{0, 200, 0, 255}, kSliderBlue{0, 0, 200, 255},
    kSliderWhite{255, 255, 255, 255}, kSliderBlack{0, 0, 0, 255}, kSliderYellow{220, 220, 0, 255};

using SliderImage = testgl::ColumnImage;

class SliderPixels : public testgl::NGLPixelTest<::testing::TestWithParam<int>> {
protected:
    void SetUp() override { openView(kSliderViewWidth, kSliderViewHeight, GetParam()); }
};

TEST_P(SliderPixels, TheTrackSplitsUnderTheKnobAndItsCapsMirrorAtTheEnds) {
    // Track image: left cap (columns 0-41), filled look (42-49), empty look (50-57), right cap.
    SliderImage trackImage(100, 16, [](int64_t x) {
        return x < 42 ? kSliderRed : x < 50 ? kSliderGreen : x < 58 ? kSliderBlue : kSliderWhite;
    });
    SliderImage knobImage(20, 20, [](int64_t) { return kSliderYellow; });
    NRef<NGLSlider> slider = nnew<NGLSlider>();
    slider->initWithRenderManager(manager.get());
    slider->setTextureOption(0);  // point sampling
    slider->setBitmap(trackImage.bitmap.get());
    slider->knob()->setTextureOption(0);
    slider->knob()->setNormalImage(knobImage.bitmap.get(), false);
    tree->addChild(slider.get());
    manager->setScreenScale(float(scale));
    // Frame: pixels 20-220 by 10-30. The knob is 20 pixels, so the track runs 180 pixels from x = 30,
    // 16 high, centred on the knob's 20: rows 12-28.
    slider->setFrame(points(20, 10, 200, 20));
    // In pixels from the track's start: the left cap ends at 41 (scale 1: 0.42 × 100 truncated in
    // single precision) or 40 (scale 2: 0.42 × 50 → 20 points); the right cap starts at 138 either way.
    const int track = 30, leftCap = scale == 1 ? 41 : 40, rightCap = 138, end = 180;
    struct Probe {
        int x;
        SliderRGBA colour;
    };
    struct Case {
        float position;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // Half way: the fill boundary at track x 90, under the knob (frame x 90-110).
        {0.5f,
         {{25, kSliderBlack},
          {track + 3, kSliderRed},
          {track + leftCap - 3, kSliderRed},
          {track + leftCap + 3, kSliderGreen},
          {track + 75, kSliderGreen},
          {20 + 92, kSliderYellow},
          {20 + 108, kSliderYellow},
          {track + 105, kSliderBlue},
          {track + rightCap - 3, kSliderBlue},
          {track + rightCap + 3, kSliderWhite},
          {track + end - 3, kSliderWhite},
          {track + end + 3, kSliderBlack}}},
        // At the start the left cap shows the empty end (the right cap's look), and nothing is filled.
        {0.0f,
         {{20 + 2, kSliderYellow},
          {20 + 18, kSliderYellow},
          {track + leftCap - 3, kSliderWhite},
          {track + leftCap + 3, kSliderBlue},
          {track + rightCap - 3, kSliderBlue},
          {track + rightCap + 3, kSliderWhite}}},
        // At the end the right cap shows the filled end (the left cap's look).
        {1.0f,
         {{track + 3, kSliderRed},
          {track + leftCap + 3, kSliderGreen},
          {track + rightCap - 3, kSliderGreen},
          {track + rightCap + 3, kSliderRed},
          {track + end - 12, kSliderRed},
          {20 + 182, kSliderYellow},
          {20 + 198, kSliderYellow}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        slider->setPosition(c.position);
        std::vector<SliderRGBA> row = rowAt(20);
        for (const Probe& p : c.probes) EXPECT_EQ(row[size_t(p.x)], p.colour) << "x " << p.x;
    }
    // Above the track, beside the knob: nothing.
    slider->setPosition(0.5f);
    std::vector<SliderRGBA> above = rowAt(29);
    EXPECT_EQ(above[size_t(track + 20)], kSliderBlack);
    EXPECT_EQ(above[size_t(20 + 100)], kSliderYellow);
}

TEST_P(SliderPixels, AHorizontalScrollBarLiesAlongTheBottomEdgeAndIsNotDrawnAtAlphaZero) {
    SliderImage knob(10, 6, [](int64_t) { return kSliderGreen; });
    NRef<NGLScrollBar> bar = nnew<NGLScrollBar>();
    bar->initWithRenderManager(manager.get());
    bar->setTextureOption(0);
    bar->setBitmap(knob.bitmap.get());
    bar->setFrame(points(20, 4, 200, 32));
    tree->addChild(bar.get());
    manager->setScreenScale(float(scale));
    bar->setKnobLength(40);                     // pixels
    bar->setKnobPosition(float(10.0 / scale));  // points along the bar: pixels 30-70
    // The knob is 6 pixels high (3 points at scale 2), its bottom on the frame's bottom edge: rows 4-10.
    std::vector<SliderRGBA> row = rowAt(7);
    EXPECT_EQ(row[27], kSliderBlack);
    EXPECT_EQ(row[32], kSliderGreen);
    EXPECT_EQ(row[50], kSliderGreen);
    EXPECT_EQ(row[68], kSliderGreen);
    EXPECT_EQ(row[73], kSliderBlack);
    EXPECT_EQ(rowAt(2)[50], kSliderBlack) << "below the frame";
    EXPECT_EQ(rowAt(13)[50], kSliderBlack) << "above the knob";
    bar->setAlpha(0);
    EXPECT_EQ(rowAt(7)[50], kSliderBlack);
}

INSTANTIATE_TEST_SUITE_P(Scales, SliderPixels, ::testing::Values(1, 2));

}  // namespace
