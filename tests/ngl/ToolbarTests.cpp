// The toolbar base over a real render manager: the overflow item placed at the right edge when the
// row of items does not fit and hidden when it does, its listeners told once per change, double taps
// told to the tap listeners, and events stopping at the toolbar.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLLayouterQueue.h"
#include "ngl/scene/NGLToolbar.h"

namespace {

using ngltest::ManagerFixture;

// Three items 40 points wide and 20 high in a row without insets or spacing; a 16 × 24 overflow item.
class Toolbars : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        toolbar = makeObject<NGLToolbar>();
        NRef<NGLLayouterQueue> row = nnew<NGLLayouterQueue>();
        row->hidesOverflow = true;
        toolbar->setLayouter(row.get());
        for (int i = 0; i < 3; ++i) toolbar->addChild(item(40, 20).get());
        more = item(16, 24);
        toolbar->setOverflowItem(more.get());
        toolbar->overflowListeners.push_back(
            [this](NGLToolbar*, bool shown) { log.push_back(shown ? "shown" : "hidden"); });
    }
    NRef<NGLSprite> item(double width, double height) {
        NRef<NGLSprite> made = makeObject<NGLSprite>();
        made->setLayoutSize(NGLLayoutSize{width, height, 0});
        return made;
    }
    std::string layOut(double width) {
        toolbar->setFrame(NRect{{0, 0}, {width, 40}});
        toolbar->layout();
        if (!more->isVisible()) return "hidden";
        NRect r = more->frame();
        char text[96];
        snprintf(text, sizeof text, "%g %g %g %g", r.origin.x, r.origin.y, r.size.width, r.size.height);
        return text;
    }

    NRef<NGLToolbar> toolbar;
    NRef<NGLSprite> more;
    std::vector<std::string> log;
};

TEST_F(Toolbars, TheOverflowItemShowsAtTheRightEdgeOnlyWhileTheRowOverflowsAndIsToldOncePerChange) {
    struct Step {
        double width;
        const char* item;
        std::vector<std::string> told;
    };
    const Step steps[] = {
        {120, "hidden", {}},             // fits: nothing shown, nobody told
        {120, "hidden", {}},             //
        {100, "84 8 16 24", {"shown"}},  // right edge, centred vertically
        {91, "75 8 16 24", {}},          // moved, already shown: not told again
        {90.5, "74 8 16 24", {}},        // whole points
        {120, "hidden", {"hidden"}},     // fits again
        {120, "hidden", {}},             //
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.width);
        EXPECT_EQ(layOut(s.width), s.item);
        EXPECT_EQ(log, s.told);
        log.clear();
    }
}

TEST_F(Toolbars, ItsMetricsNeverCountTheOverflowItem) {
    layOut(100);
    ASSERT_TRUE(more->isVisible());
    NGLLayoutMetrics metrics = toolbar->computeLayoutMetrics();
    EXPECT_EQ(metrics.width, 120);
    EXPECT_EQ(metrics.height, 20);
    EXPECT_TRUE(more->isVisible()) << "measuring keeps the item's visibility";
    NGLLayoutSize size = toolbar->overflowSize(1000);
    EXPECT_EQ(size.width, 16);
    EXPECT_EQ(size.height, 24);
}

TEST_F(Toolbars, ReplacingTheOverflowItemTakesTheOldOneOut) {
    auto holds = [this](NGLSceneObject* child) {
        NRef<NArray> children = toolbar->children();
        return children->indexOfObject(child) != NNotFound;
    };
    NRef<NGLSprite> other = item(10, 10);
    toolbar->setOverflowItem(other.get());
    EXPECT_FALSE(holds(more.get()));
    EXPECT_TRUE(holds(other.get()));
    EXPECT_FALSE(other->isVisible());
    toolbar->setOverflowItem(nullptr);
    EXPECT_FALSE(holds(other.get()));
    EXPECT_EQ(toolbar->overflowItem(), nullptr);
    EXPECT_EQ(toolbar->overflowSize(100).width, 0);
    EXPECT_EQ(layOut(10), "hidden");
    EXPECT_TRUE(log.empty());
}

TEST_F(Toolbars, DoubleTapsReachTheTapListenersAndNoEventGoesFurther) {
    std::vector<std::string> taps;
    toolbar->tapListeners.push_back([&](NGLToolbar*) { taps.push_back("first"); });
    toolbar->tapListeners.push_back([&](NGLToolbar*) { taps.push_back("second"); });
    NRef<NGLSprite> parent = makeObject<NGLSprite>();
    parent->addChild(toolbar.get());
    for (int64_t count : {1, 3, 2}) {
        NRef<NGLTapEvent> tap = NGLTapEvent::eventWithLocation(NPoint{5, 5}, 1, count);
        toolbar->handleEvent(tap.get());
        EXPECT_FALSE(tap->unhandled());
    }
    EXPECT_EQ(taps, (std::vector<std::string>{"first", "second"}));

    NRef<NGLMouseEvent> click = NGLMouseEvent::eventWithButton(NPoint{5, 5}, 1, true);
    toolbar->mouseEvent(click.get());
    EXPECT_FALSE(click->unhandled());
    NRef<NGLPanEvent> pan = NGLPanEvent::eventWithTranslation(NPoint{5, 5}, 0, 1, NPoint{1, 1}, NPoint{0, 0});
    toolbar->handleEvent(pan.get());
    EXPECT_FALSE(pan->unhandled());
}

}  // namespace
