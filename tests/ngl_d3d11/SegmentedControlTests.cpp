// The segmented control drawn by a real render manager on llvmpipe and clicked through the render
// manager's mouse dispatch: segments follow the requested count, lie side by side at their image
// widths, and an exclusive control keeps at most one segment selected. Every segment image is one
// opaque colour (a selected look of its own), one point per pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/containers/NArray.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLSegmentedControl.h"
#include "support/NGLPixelFixture.h"

namespace {

constexpr int kSegmentViewWidth = 160;
constexpr int kSegmentViewHeight = 40;

using SegmentRGBA = testgl::PixelRGBA;
using SegmentImage = testgl::ColumnImage;

const SegmentRGBA kSegmentColours[3] = {{200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 200, 255}};
const SegmentRGBA kSegmentSelected{240, 240, 240, 255}, kSegmentBlack{0, 0, 0, 255};

// What the segment listeners heard: (index) per click.
std::vector<int64_t> gSegmentClicks;
void segmentHeard(NObject* /*owner*/, NRef<NGLButton> /*segment*/, int64_t index) {
    gSegmentClicks.push_back(index);
}

class SegmentedControlPixels : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override {
        gSegmentClicks.clear();
        openView(kSegmentViewWidth, kSegmentViewHeight);
        if (HasFatalFailure()) return;
        control = nnew<NGLSegmentedControl>();
        control->initWithRenderManager(manager.get());
        control->segmentListeners.addFunction(owner.get(), &segmentHeard);
        tree->addChild(control.get());
    }
    void TearDown() override {
        control = nullptr;
        testgl::NGLPixelTest<>::TearDown();
    }
    // Three segments of widths 40, 60 and 30 and heights 10, 20 and 14, placed at (10, 10) when asked.
    void threeSegments(bool place = true) {
        const int64_t widths[3] = {40, 60, 30}, heights[3] = {10, 20, 14};
        control->setSegmentCount(3);
        for (int i = 0; i < 3; ++i) {
            const SegmentRGBA colour = kSegmentColours[i];
            images.push_back(
                std::make_unique<SegmentImage>(widths[i], heights[i], [colour](int64_t) { return colour; }));
            images.push_back(std::make_unique<SegmentImage>(widths[i], heights[i],
                                                            [](int64_t) { return kSegmentSelected; }));
            NRef<NGLButton> segment = control->segmentAtIndex(i);
            segment->setTextureOption(0);
            segment->setNormalImage(images[images.size() - 2]->bitmap.get(), false);
            segment->setNormalImage(images.back()->bitmap.get(), true);
        }
        if (place) control->setFrame(NRect{{10, 10}, {130, 20}});
    }
    void click(int64_t index) {
        const NRect f = control->segmentAtIndex(index)->currentFrame();
        const NPoint at{10 + f.origin.x + f.size.width / 2, 10 + f.origin.y + 4};
        manager->handleEvent(NGLMouseEvent::eventWithButton(at, 1, true).get());
        manager->handleEvent(NGLMouseEvent::eventWithButton(at, 1, false).get());
    }
    std::vector<bool> selection() {
        std::vector<bool> selected;
        for (int64_t i = 0; i < control->segmentCount(); ++i)
            selected.push_back(control->segmentAtIndex(i)->appliedSelected());
        return selected;
    }

    NRef<NGLSegmentedControl> control;
    NRef<NObject> owner = nnew<NObject>();
    std::vector<std::unique_ptr<SegmentImage>> images;
};

TEST_F(SegmentedControlPixels, SegmentsFollowTheCountAndLieSideBySideAtTheirImageWidths) {
    EXPECT_FALSE(control->segmentAtIndex(0)) << "before the first count";
    threeSegments(false);
    // The natural size of a control without a frame: the widths added by the tallest height (one
    // row, not the heights added).
    NGLSceneObject* plain = control.get();
    plain->invalidateLayoutCache();
    const NGLLayoutMetrics metrics = plain->layoutMetrics();
    EXPECT_EQ(metrics.width, 130);
    EXPECT_EQ(metrics.height, 20);

    control->setFrame(NRect{{10, 10}, {130, 20}});
    const std::vector<uint8_t> pixels = frame();
    // At x = 0, 40 and 100 of the control, each as high as its image from the control's bottom.
    const struct {
        int x, y;
        SegmentRGBA colour;
    } probes[] = {
        {10 + 2, 12, kSegmentColours[0]},   {10 + 38, 12, kSegmentColours[0]},
        {10 + 42, 12, kSegmentColours[1]},  {10 + 98, 28, kSegmentColours[1]},
        {10 + 102, 12, kSegmentColours[2]}, {10 + 128, 22, kSegmentColours[2]},
        {10 + 20, 22, kSegmentBlack},       {10 + 132, 12, kSegmentBlack},
    };
    for (const auto& p : probes) EXPECT_EQ(at(pixels, p.x, p.y), p.colour) << "x " << p.x << ", y " << p.y;
    const double xs[3] = {0, 40, 100};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(control->segmentAtIndex(i)->currentFrame().origin.x, xs[i]);

    // Shrinking to one keeps the first segment and takes the others out of the children.
    NRef<NGLButton> first = control->segmentAtIndex(0), last = control->segmentAtIndex(2);
    control->setSegmentCount(1);
    EXPECT_EQ(control->segmentCount(), 1);
    EXPECT_EQ(control->segmentAtIndex(0).get(), first.get());
    EXPECT_FALSE(control->segmentAtIndex(1));
    EXPECT_EQ(control->appliedChildren()->count(), 1u);
    EXPECT_FALSE(last->parentReference());
    const std::vector<uint8_t> after = frame();
    EXPECT_EQ(at(after, 10 + 20, 12), kSegmentColours[0]);
    EXPECT_EQ(at(after, 10 + 70, 12), kSegmentBlack);
}

TEST_F(SegmentedControlPixels, AnExclusiveControlKeepsAtMostOneSegmentSelected) {
    control->setExclusive(true);
    threeSegments();
    for (int64_t i = 0; i < 3; ++i) EXPECT_TRUE(control->segmentAtIndex(i)->toggles()) << "made exclusive";
    control->setSelectedIndex(0);
    EXPECT_EQ(selection(), std::vector<bool>({true, false, false}));
    struct Step {
        int64_t click;
        std::vector<bool> selected;
    };
    const Step steps[] = {
        {2, {false, false, true}},
        {2, {false, false, false}},  // clicking the selected segment leaves none selected
        {1, {false, true, false}},
    };
    for (const Step& s : steps) {
        (void)frame();  // the hit tests read the last pass's placement
        click(s.click);
        EXPECT_EQ(selection(), s.selected) << "after clicking " << s.click;
    }
    EXPECT_EQ(gSegmentClicks, std::vector<int64_t>({2, 2, 1}));
    const std::vector<uint8_t> pixels = frame();
    EXPECT_EQ(at(pixels, 10 + 70, 12), kSegmentSelected);
    EXPECT_EQ(at(pixels, 10 + 110, 12), kSegmentColours[2]);

    // Out of range, or on a control that is not exclusive, the selection stays.
    control->setSelectedIndex(3);
    control->setSelectedIndex(-1);
    EXPECT_EQ(selection(), std::vector<bool>({false, true, false}));
    control->setExclusive(false);
    control->setSelectedIndex(0);
    EXPECT_EQ(selection(), std::vector<bool>({false, true, false}));
    click(0);
    click(2);
    EXPECT_EQ(selection(), std::vector<bool>({false, true, false})) << "plain segments do not toggle";
    EXPECT_EQ(gSegmentClicks, std::vector<int64_t>({2, 2, 1, 0, 2}));
}

}  // namespace
