// Progress and scroll bars drawn by a real render manager on llvmpipe at screen scales 1 and 2, read
// back by colour. The view is 240 × 40 pixels; each scale places the bar on the same pixels, so one
// table of expected colours serves both, and the pieces' edges (worked out by hand from the layout
// rules) are probed two pixels inside.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLProgressBar.h"
#include "ngl/scene/NGLRenderTree.h"
#include "support/NGLPixelFixture.h"

namespace {

constexpr int kBarViewWidth = 240;
constexpr int kBarViewHeight = 40;

using BarRGBA = testgl::PixelRGBA;
const BarRGBA kBarRed{200, 0, 0, 255}, kBarGreen{0, 200, 0, 255}, kBarBlue{0, 0, 200, 255},
    kBarWhite{255, 255, 255, 255}, kBarBlack{0, 0, 0, 255};

using BarImage = testgl::ColumnImage;

class BarPixels : public testgl::NGLPixelTest<::testing::TestWithParam<int>> {
protected:
    void SetUp() override { openView(kBarViewWidth, kBarViewHeight, GetParam()); }
    // One frame, then the pixels of row 20 (inside every bar whichever way rows run).
    std::vector<BarRGBA> middleRow() { return rowAt(20); }
};

TEST_P(BarPixels, AProgressBarShowsCapsFillAndEmptyPart) {
    // The track image: left cap (columns 0-41), filled look (42-49), empty look (50-57), right cap.
    BarImage track(100, 16, [](int64_t x) {
        return x < 42 ? kBarRed : x < 50 ? kBarGreen : x < 58 ? kBarBlue : kBarWhite;
    });
    NRef<NGLProgressBar> bar = nnew<NGLProgressBar>();
    bar->initWithRenderManager(manager.get());
    bar->setTextureOption(0);  // point sampling
    bar->setBitmap(track.bitmap.get());
    bar->setFrame(points(20, 12, 200, 16));
    tree->addChild(bar.get());
    manager->setScreenScale(float(scale));
    bar->setProgress(0.5f);
    // In pixels from the bar's left edge: at scale 1 the 100-point image gives caps of 41 and 42
    // points and the boundary at 99; at scale 2 the 50-point image gives 20 and 21 points and the
    // boundary at 49 points.
    const int lc = scale == 1 ? 41 : 40, fill = scale == 1 ? 99 : 98, rightStart = scale == 1 ? 158 : 158;
    struct Probe {
        int x;
        BarRGBA colour;
    };
    const Probe probes[] = {
        {17, kBarBlack},
        {22, kBarRed},
        {20 + lc - 2, kBarRed},
        {20 + lc + 2, kBarGreen},
        {20 + fill - 2, kBarGreen},
        {20 + fill + 2, kBarBlue},
        {20 + rightStart - 2, kBarBlue},
        {20 + rightStart + 2, kBarWhite},
        {217, kBarWhite},
        {222, kBarBlack},
    };
    std::vector<BarRGBA> row = middleRow();
    for (const Probe& p : probes) EXPECT_EQ(row[size_t(p.x)], p.colour) << "x " << p.x;

    bar->setProgress(1);
    row = middleRow();
    EXPECT_EQ(row[20 + 150], kBarGreen) << "the fill reaches the right cap";
    EXPECT_EQ(row[20 + rightStart + 2], kBarWhite);
}

TEST_P(BarPixels, AVerticalScrollBarHangsInsideTheRightEdgeAndIsNotDrawnAtAlphaZero) {
    BarImage knob(6, 10, [](int64_t) { return kBarGreen; });
    NRef<NGLScrollBar> bar = nnew<NGLScrollBar>();
    bar->initWithRenderManager(manager.get());
    bar->setTextureOption(0);
    bar->vertical = true;
    bar->setBitmap(knob.bitmap.get());
    bar->setFrame(points(20, 4, 200, 32));
    tree->addChild(bar.get());
    manager->setScreenScale(float(scale));
    bar->setKnobLength(30);  // pixels: the knob covers rows 4 to 34
    // The knob is 6 pixels wide (3 points at scale 2), its right edge on the frame's right edge.
    std::vector<BarRGBA> row = middleRow();
    EXPECT_EQ(row[212], kBarBlack);
    EXPECT_EQ(row[215], kBarGreen);
    EXPECT_EQ(row[218], kBarGreen);
    EXPECT_EQ(row[221], kBarBlack);
    bar->setKnobPosition(float(4.0 / scale));  // points along the bar: still covers row 20
    EXPECT_EQ(middleRow()[216], kBarGreen);
    bar->setAlpha(0);
    EXPECT_EQ(middleRow()[216], kBarBlack);
}

INSTANTIATE_TEST_SUITE_P(Scales, BarPixels, ::testing::Values(1, 2));

}  // namespace
