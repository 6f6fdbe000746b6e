// The toolbar visibility rules on a clock the tests move: the top-edge reveal in full screen, pinning
// per mode, the hide timers and the pull handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/QDViewToolbarRules.h"

namespace {

constexpr int64_t kToolbarTestSecond = 1000000;

// A toolbar 40 pixels tall at the top of a view 800 pixels wide; its calls as text.
class RecordingToolbar : public MQDViewToolbar {
public:
    bool visible = false;
    bool tracking = false;
    bool menu = false;
    std::vector<std::string> calls;

    bool isVisible() override { return visible; }
    void show(double duration) override {
        visible = true;
        calls.push_back("show " + std::to_string(int(duration * 1000)));
    }
    void showPinned() override {
        visible = true;
        calls.push_back("showPinned");
    }
    void hide(double duration, double delay) override {
        visible = false;
        calls.push_back("hide " + std::to_string(int(duration * 1000)) + " after " +
                        std::to_string(int(delay * 1000)));
    }
    bool containsPoint(int x, int y) override { return x >= 0 && x < 800 && y >= 0 && y < 40; }
    int boundsOriginY() override { return 40; }
    bool sceneTracksPointer() override { return tracking; }
    bool showsMenu() override { return menu; }
};

class ToolbarRules : public ::testing::Test {
protected:
    RecordingToolbar toolbar;
    QDViewToolbarRules rules{toolbar};
};

TEST_F(ToolbarRules, FullScreenRevealNeedsMoreThanTenMovesAlongTheTopEdge) {
    rules.setFullscreen(true, 400, 300);
    ASSERT_FALSE(rules.isToolbarPinned());  // full screen is unpinned by default
    toolbar.calls.clear();
    for (int move = 1; move <= 11; ++move) rules.trackToolbarForPointer(move, 0, 0);
    EXPECT_FALSE(toolbar.visible);  // the first move only arms the count
    rules.trackToolbarForPointer(12, 0, 0);
    EXPECT_EQ(toolbar.calls, std::vector<std::string>{"show 100"});

    // Leaving the edge starts the count again; in a window the edge never reveals.
    toolbar.visible = false;
    rules.trackToolbarForPointer(5, 10, 0);
    EXPECT_EQ(rules.topEdgeMoves(), 0);
    rules.setFullscreen(false, 400, 300);
    toolbar.visible = false;
    rules.setToolbarPinned(false, false, 400, 300);
    toolbar.calls.clear();
    for (int move = 0; move < 30; ++move) rules.trackToolbarForPointer(move, 0, 0);
    EXPECT_TRUE(toolbar.calls.empty());
}

TEST_F(ToolbarRules, PinningIsKeptPerModeAndOnlyForcedWhenUnchanged) {
    rules.setToolbarPinnedDefaults(true, false);
    EXPECT_FALSE(rules.setToolbarPinned(true, false, 400, 300));
    EXPECT_TRUE(toolbar.calls.empty());
    EXPECT_TRUE(rules.setToolbarPinned(true, true, 400, 300));
    EXPECT_EQ(toolbar.calls, std::vector<std::string>{"showPinned"});

    // Unpinned with the pointer on the toolbar: hidden and shown again at once.
    toolbar.calls.clear();
    EXPECT_TRUE(rules.setToolbarPinned(false, false, 100, 10));
    EXPECT_EQ(toolbar.calls, (std::vector<std::string>{"hide 0 after 0", "show 0"}));

    // Full screen has its own pinning; going back to the window shows the window's.
    rules.setFullscreen(true, 400, 300);
    rules.setToolbarPinned(true, false, 400, 300);
    rules.setFullscreen(false, 400, 300);
    EXPECT_FALSE(rules.isToolbarPinned());
    rules.setFullscreen(true, 400, 300);
    EXPECT_TRUE(rules.isToolbarPinned());
    EXPECT_EQ(toolbar.calls.back(), "showPinned");
}

TEST_F(ToolbarRules, PointerBelowTheToolbarHidesItAfterHalfASecondUnlessItComesBack) {
    rules.setToolbarPinned(false, false, 400, 300);
    toolbar.visible = true;
    toolbar.calls.clear();
    rules.trackToolbarForPointer(100, 200, 0);
    EXPECT_EQ(rules.nextDeadline(), QDViewToolbarRules::kPointerBelowHideDelay);
    rules.trackToolbarForPointer(100, 210, kToolbarTestSecond / 4);  // a pending hide is not restarted
    EXPECT_EQ(rules.nextDeadline(), QDViewToolbarRules::kPointerBelowHideDelay);
    rules.update(QDViewToolbarRules::kPointerBelowHideDelay - 1);
    EXPECT_TRUE(toolbar.calls.empty());
    rules.update(QDViewToolbarRules::kPointerBelowHideDelay);
    EXPECT_EQ(toolbar.calls, std::vector<std::string>{"hide 200 after 0"});
    EXPECT_EQ(rules.nextDeadline(), QDViewToolbarRules::kNoDeadline);

    // Back over the toolbar in time: no hide.
    toolbar.visible = true;
    toolbar.calls.clear();
    rules.trackToolbarForPointer(100, 200, kToolbarTestSecond);
    rules.trackToolbarForPointer(100, 20, kToolbarTestSecond + 1);
    rules.update(10 * kToolbarTestSecond);
    EXPECT_TRUE(toolbar.calls.empty());

    // A menu open or a control tracking the pointer keeps it.
    for (bool* busy : {&toolbar.menu, &toolbar.tracking}) {
        *busy = true;
        rules.trackToolbarForPointer(100, 200, 0);
        EXPECT_EQ(rules.nextDeadline(), QDViewToolbarRules::kNoDeadline);
        rules.buttonReleased(100, 200);
        EXPECT_TRUE(toolbar.calls.empty());
        *busy = false;
    }
    rules.buttonReleased(100, 200);
    EXPECT_EQ(toolbar.calls, std::vector<std::string>{"hide 200 after 500"});
}

TEST_F(ToolbarRules, LeavingTheViewHidesAfterASecondOnlyWithoutAMenu) {
    rules.setToolbarPinned(false, false, 400, 300);
    toolbar.menu = true;
    rules.pointerLeft(0);
    EXPECT_EQ(rules.nextDeadline(), QDViewToolbarRules::kNoDeadline);
    toolbar.menu = false;
    rules.pointerLeft(0);
    EXPECT_EQ(rules.nextDeadline(), QDViewToolbarRules::kPointerLeftHideDelay);
    // Pinned again before it fires: the timer finds a pinned toolbar and leaves it.
    rules.setToolbarPinned(true, false, 400, 300);
    toolbar.calls.clear();
    rules.update(QDViewToolbarRules::kPointerLeftHideDelay);
    EXPECT_TRUE(toolbar.calls.empty());
}

TEST_F(ToolbarRules, HandleHoverShowsAfterItsDelayUnlessLeftDraggedOrClicked) {
    rules.handleHoverEntered(0);
    EXPECT_EQ(rules.nextDeadline(), QDViewToolbarRules::kHandleHoverDelay);
    rules.update(QDViewToolbarRules::kHandleHoverDelay);
    EXPECT_EQ(toolbar.calls, std::vector<std::string>{"show 100"});

    toolbar.calls.clear();
    rules.handleHoverEntered(0);
    rules.handleHoverExited();
    rules.update(10 * kToolbarTestSecond);
    rules.handleHoverEntered(0);
    rules.handleDragBegan();
    rules.handleHoverEntered(0);  // ignored while dragging
    rules.update(10 * kToolbarTestSecond);
    EXPECT_TRUE(toolbar.calls.empty());
    rules.handleDragEnded();
    rules.handleHoverEntered(0);
    rules.handleClicked();
    EXPECT_EQ(toolbar.calls, std::vector<std::string>{"show 0"});
    EXPECT_EQ(rules.nextDeadline(), QDViewToolbarRules::kNoDeadline);
}

TEST_F(ToolbarRules, DeactivationAndHideRequestsLeaveAPinnedToolbar) {
    rules.windowDeactivated();
    rules.hideToolbarUnlessPointerOver(400, 300);
    EXPECT_TRUE(toolbar.calls.empty());
    rules.setToolbarPinned(false, false, 400, 300);
    toolbar.calls.clear();
    rules.hideToolbarUnlessPointerOver(100, 10);  // over it
    EXPECT_TRUE(toolbar.calls.empty());
    rules.hideToolbarUnlessPointerOver(400, 300);
    rules.windowDeactivated();
    EXPECT_EQ(toolbar.calls, (std::vector<std::string>{"hide 200 after 500", "hide 200 after 0"}));
}

}  // namespace
