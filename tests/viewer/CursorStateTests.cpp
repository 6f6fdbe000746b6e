// The cursor rules of a render view: the widget's cursor choice, the process-wide count of the system
// cursor (balanced whatever the order of enter, leave, focus, hide and activation) and focus requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/QDViewCursorState.h"

namespace {

class CursorStateRecorder : public MQDViewCursorSink, public MQDViewFocusTarget {
public:
    std::vector<std::string> calls;
    bool playback = false;
    bool foreground = true;
    bool insideFrame = true;

    void showViewCursor(bool remote) override { lastRemote = remote; }
    void systemCursorChanged() override { calls.push_back(QDSystemCursor::isShown() ? "shown" : "hidden"); }
    bool isPlayback() override { return playback; }
    bool isForeground() override { return foreground; }
    bool pointerInsideFrame() override { return insideFrame; }
    void requestFocus() override { calls.push_back("requestFocus"); }
    void relinquishFocus() override { calls.push_back("relinquishFocus"); }
    bool lastRemote = false;
};

TEST(CursorState, SystemCursorCountStaysBalancedThroughEnterLeaveHideAndFocus) {
    const int before = QDSystemCursor::displayCount();
    CursorStateRecorder recorder;
    {
        QDViewCursorState view(recorder, recorder);
        view.setShowLocalCursor(false);
        view.pointerEntered();
        EXPECT_TRUE(QDSystemCursor::isShown());  // not focused yet
        view.setFocused(true);
        EXPECT_EQ(QDSystemCursor::displayCount(), before - 1);
        EXPECT_TRUE(recorder.lastRemote);
        // Repeated focusing and unfocusing hides and shows once each.
        view.setFocused(true);
        view.setFocused(false);
        view.setFocused(false);
        view.setFocused(true);
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"hidden", "shown", "hidden"}));
        view.pointerLeft();
        EXPECT_FALSE(recorder.lastRemote);
        EXPECT_EQ(QDSystemCursor::displayCount(), before);
        view.pointerEntered();
        view.setPointerOverOverlay(true);  // over the toolbar: the arrow and the system cursor
        EXPECT_EQ(QDSystemCursor::displayCount(), before);
        view.setPointerOverOverlay(false);
        view.windowDeactivated();
        EXPECT_EQ(QDSystemCursor::displayCount(), before);
        view.windowActivated();
        view.windowActivated();
        EXPECT_EQ(QDSystemCursor::displayCount(), before - 1);
        // A second view hiding too: the count goes down once per view.
        QDViewCursorState other(recorder, recorder);
        other.setShowLocalCursor(false);
        other.pointerEntered();
        other.setFocused(true);
        EXPECT_EQ(QDSystemCursor::displayCount(), before - 2);
        other.cleanup();
        other.windowActivated();  // ignored after cleanup
        other.setFocused(false);
        other.setFocused(true);
        EXPECT_EQ(QDSystemCursor::displayCount(), before - 1);
        // Destroyed while still hiding.
    }
    EXPECT_EQ(QDSystemCursor::displayCount(), before);
}

TEST(CursorState, ShowingTheLocalCursorOrViewOnlyGivesTheCursorBack) {
    const int before = QDSystemCursor::displayCount();
    CursorStateRecorder recorder;
    QDViewCursorState view(recorder, recorder);
    view.setShowLocalCursor(false);
    view.pointerEntered();
    view.setFocused(true);
    ASSERT_EQ(QDSystemCursor::displayCount(), before - 1);
    view.setShowLocalCursor(true);
    EXPECT_EQ(QDSystemCursor::displayCount(), before);
    EXPECT_TRUE(view.showsRemoteCursor());
    view.setShowLocalCursor(false);
    view.setViewOnly(true);
    EXPECT_EQ(QDSystemCursor::displayCount(), before);
    EXPECT_FALSE(view.showsRemoteCursor());
}

TEST(CursorState, AutofocusAsksForOrGivesUpFocusOnlyInTheForegroundWhileLive) {
    struct Case {
        bool autofocus, playback, foreground, insideFrame;
        std::vector<std::string> calls;
    } cases[] = {
        {false, false, true, true, {"requestFocus"}},
        {true, false, true, false, {"relinquishFocus"}},
        {true, false, true, true, {}},
        {false, true, true, true, {}},
        {false, false, false, true, {}},
    };
    for (const Case& c : cases) {
        CursorStateRecorder recorder;
        recorder.playback = c.playback;
        recorder.foreground = c.foreground;
        recorder.insideFrame = c.insideFrame;
        QDViewCursorState view(recorder, recorder);
        view.setAutofocus(c.autofocus);
        EXPECT_EQ(view.autofocus(), c.autofocus);
        EXPECT_EQ(recorder.calls, c.calls);
    }
}

}  // namespace
