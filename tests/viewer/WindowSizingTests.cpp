// The window sizing rules through the message record, on a scripted window with a 16 × 39 frame on a
// 1920 × 1080 screen whose work area is 1920 × 1040, showing a 16:9 remote screen. Expected values are
// worked out by hand from the rules (client sizes rounded up at single precision).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewerTestSupport.h"
#include "viewer/QDViewerWindowSizing.h"

namespace {

QDSizingMessage sizingMessage(QDSizingMessageKind kind, int code = 0, int edge = kQDEdgeNone,
                              QDWindowRect rect = {}) {
    QDSizingMessage message;
    message.kind = kind;
    message.code = code;
    message.edge = edge;
    message.rect = rect;
    return message;
}

::testing::AssertionResult sameRect(const QDWindowRect& actual, const QDWindowRect& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "{" << actual.left << "," << actual.top << "," << actual.right << "," << actual.bottom
           << "} expected {" << expected.left << "," << expected.top << "," << expected.right << ","
           << expected.bottom << "}";
}

class WindowSizing : public ::testing::Test {
protected:
    void SetUp() override {
        sizing.setDelegate(&delegate);
        sizing.setContentSize(800, 450, false);
        sizing.setAspectResize(true);
    }
    bool send(QDSizingMessage& message) { return sizing.handleMessage(message); }
    bool send(QDSizingMessageKind kind, int code = 0, int edge = kQDEdgeNone) {
        QDSizingMessage message = sizingMessage(kind, code, edge);
        return sizing.handleMessage(message);
    }

    ScriptedWindowGeometry geometry;
    RecordingSizingDelegate delegate;
    QDViewerWindowSizing sizing{geometry};
};

TEST_F(WindowSizing, AspectPairsAddTheFrameAndRoundTheClientUp) {
    struct Case {
        bool heightForWidth;
        int size;
        int expected;
        int consistent;
    } cases[] = {
        {true, 816, 489, 816},    // 800 × 450 exactly
        {true, 1016, 602, 1016},  // 1000 / 1.78 = 562.5 → 563
        {false, 639, 1083, 640},  // 600 × 1.78 → 1067; its own height is one more
        {false, 1040, 1796, 1041},
    };
    for (const Case& c : cases) {
        int consistent = 0;
        int result = c.heightForWidth ? sizing.heightForWidth(c.size, &consistent)
                                      : sizing.widthForHeight(c.size, &consistent);
        EXPECT_EQ(result, c.expected) << c.size;
        EXPECT_EQ(consistent, c.consistent) << c.size;
    }
    // An explicit aspect size wins over the window's ratio.
    const int tall[2] = {400, 2000};
    EXPECT_EQ(sizing.heightForWidth(436, nullptr, tall), 2100 + kViewerTestExtraHeight);
}

TEST_F(WindowSizing, FrameExtrasFallBackUncachedUntilTheWindowCanBeMeasured) {
    geometry.windowReadable = false;
    QDViewerWindowSizing early{geometry};
    EXPECT_EQ(early.extraWidth(), 2 * 3);
    EXPECT_EQ(early.extraHeight(), 20 + 2 * 3);
    EXPECT_EQ(early.windowWidth(100), 106);
    geometry.windowReadable = true;
    EXPECT_EQ(early.extraWidth(), kViewerTestExtraWidth);
    EXPECT_EQ(early.clientHeight(500), 500 - kViewerTestExtraHeight);
    EXPECT_EQ(early.clientWidth(0), 0);
}

// One sizing message per row, from the window at {100, 100, 916, 589} (800 × 450 client).
TEST_F(WindowSizing, SizingMessagesKeepTheAspectFromTheDraggedEdge) {
    struct Case {
        const char* name;
        int edge;
        QDWindowRect proposed;
        QDWindowRect expected;
    } cases[] = {
        {"right edge sets the height", kQDEdgeRight, {100, 100, 1116, 589}, {100, 100, 1116, 702}},
        {"left edge sets the height", kQDEdgeLeft, {0, 100, 916, 589}, {0, 100, 916, 646}},
        {"bottom edge centres the width", kQDEdgeBottom, {100, 100, 916, 739}, {-33, 100, 1050, 739}},
        {"top edge centres the width", kQDEdgeTop, {100, -50, 916, 589}, {-33, -50, 1050, 589}},
        {"bottom-right corner moves the bottom",
         kQDEdgeBottomRight,
         {100, 100, 1116, 800},
         {100, 100, 1116, 702}},
        {"top-left corner moves the top", kQDEdgeTopLeft, {0, 0, 916, 589}, {0, 43, 916, 589}},
        {"bottom-left corner too flat moves the left side",
         kQDEdgeBottomLeft,
         {0, 100, 916, 439},
         {366, 100, 916, 439}},
        {"no aspect edge keeps the rectangle", kQDEdgeNone, {10, 20, 500, 400}, {10, 20, 500, 400}},
    };
    for (const Case& c : cases) {
        QDSizingMessage message = sizingMessage(QDSizingMessageKind::kSizing, 0, c.edge, c.proposed);
        EXPECT_FALSE(send(message)) << c.name;
        EXPECT_TRUE(sameRect(message.rect, c.expected)) << c.name;
    }
    EXPECT_EQ(sizing.windowCondition(), kQDWindowNormal);
}

TEST_F(WindowSizing, SizingKeepsThePhysicalMinimumClientSize) {
    sizing.setPhysicalMinimumSize(1600, 900);
    ASSERT_EQ(sizing.minClientWidth(), 420);
    // Dragging the left edge to a 200-pixel client moves the left side back out.
    QDSizingMessage message =
        sizingMessage(QDSizingMessageKind::kSizing, 0, kQDEdgeLeft, {700, 100, 916, 589});
    send(message);
    EXPECT_TRUE(sameRect(message.rect, {480, 100, 916, 376}));
    // Without aspect, the bottom edge keeps the minimum height.
    sizing.setAspectResize(false);
    message = sizingMessage(QDSizingMessageKind::kSizing, 0, kQDEdgeBottom, {100, 100, 916, 150});
    send(message);
    EXPECT_TRUE(sameRect(message.rect, {100, 100, 916, 100 + 237 + kViewerTestExtraHeight}));
}

TEST_F(WindowSizing, PhysicalMinimumSwitchesToTheHeightForScreensTooTall) {
    struct Case {
        int width, height;
        double dpr;
        int clientWidth, clientHeight;
        int qtWidth, qtHeight;
    } cases[] = {
        {1600, 900, 1.0, 420, 237, 420, 237},
        {1600, 900, 2.0, 840, 473, 420, 237},
        // 420 pixels wide would need a 2100-pixel client height, taller than the 1080 screen.
        {400, 2000, 1.0, 60, 300, 60, 300},
    };
    for (const Case& c : cases) {
        geometry.dpr = c.dpr;
        sizing.setPhysicalMinimumSize(c.width, c.height);
        EXPECT_EQ(sizing.minClientWidth(), c.clientWidth) << c.width << "x" << c.height;
        EXPECT_EQ(sizing.minClientHeight(), c.clientHeight) << c.width << "x" << c.height;
        EXPECT_EQ(geometry.minimumWidthSet, c.qtWidth);
        EXPECT_EQ(geometry.minimumHeightSet, c.qtHeight);
    }
}

TEST_F(WindowSizing, EndOfATopDragKeepsTheBottomEdge) {
    send(QDSizingMessageKind::kSysCommand, kQDSysCommandSize, kQDEdgeTop);
    EXPECT_FALSE(sizing.autoRendering());
    send(QDSizingMessageKind::kEnterSizeMove);
    QDSizingMessage drag = sizingMessage(QDSizingMessageKind::kSizing, 0, kQDEdgeTop, {100, 0, 916, 589});
    send(drag);
    EXPECT_TRUE(sizing.isUserResizing());
    // The window manager left a height one short of the width's own.
    geometry.window = {100, 0, 1094, 589};
    send(QDSizingMessageKind::kExitSizeMove);
    EXPECT_TRUE(sameRect(geometry.window, {100, -1, 1094, 589}));
    EXPECT_TRUE(sizing.autoRendering());
    EXPECT_FALSE(sizing.isUserResizing());
    EXPECT_EQ(sizing.sizingEdge(), kQDEdgeNone);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"setAutoRendering(0)", "sizeMoveStarted",
                                                        "setAutoRendering(1)", "sizeMoveEnded"}));
}

TEST_F(WindowSizing, NewContentRatioDuringADragRefitsAtItsEnd) {
    send(QDSizingMessageKind::kEnterSizeMove);
    sizing.setContentSize(1600, 900, false);  // same ratio: only remembered
    EXPECT_TRUE(geometry.moves.empty());
    geometry.window = {100, 100, 1016, 589};
    send(QDSizingMessageKind::kExitSizeMove);
    ASSERT_EQ(geometry.moves.size(), 1u);
    EXPECT_TRUE(sameRect(geometry.window, {100, 100, 916, 589}));  // back to the ratio
}

TEST_F(WindowSizing, ContentSizesWithoutARatioAreIgnored) {
    send(QDSizingMessageKind::kSize, kQDSizeMaximized);
    const int bad[][2] = {{0, 0}, {1000, 0}, {0, 700}, {-5, 10}, {40000, 10}};
    for (const auto& size : bad) {
        sizing.setContentSize(size[0], size[1], true);
        EXPECT_FLOAT_EQ(sizing.aspectRatio(), 800.0f / 450.0f);
        EXPECT_EQ(sizing.windowCondition(), kQDWindowSystemMaximized);
    }
    EXPECT_TRUE(geometry.moves.empty());
    sizing.setContentSize(1000, 1000, true);
    EXPECT_EQ(sizing.windowCondition(), kQDWindowNormal);
    EXPECT_TRUE(sameRect(geometry.window, {100, 100, 566, 589}));  // square client
}

TEST_F(WindowSizing, MaximizeToggleTakesTheAspectRectangleAndRestoresThePlacement) {
    QDSizingMessage click = sizingMessage(QDSizingMessageKind::kNonClientButtonDown, kQDHitMaximizeButton);
    EXPECT_TRUE(send(click));
    EXPECT_EQ(sizing.windowCondition(), kQDWindowAspectMaximized);
    EXPECT_TRUE(sameRect(geometry.window, {0, 0, 1796, 1040}));
    EXPECT_TRUE(geometry.lastRaise);
    EXPECT_TRUE(sizing.placementSaved());

    QDSizingMessage doubleClick = sizingMessage(QDSizingMessageKind::kNonClientDoubleClick, kQDHitCaption);
    EXPECT_TRUE(send(doubleClick));
    EXPECT_EQ(sizing.windowCondition(), kQDWindowNormal);
    EXPECT_TRUE(sameRect(geometry.window, {100, 100, 916, 589}));
    EXPECT_FALSE(sizing.placementSaved());

    // Other hit codes are the window system's.
    QDSizingMessage elsewhere =
        sizingMessage(QDSizingMessageKind::kNonClientDoubleClick, kQDHitMaximizeButton);
    EXPECT_FALSE(send(elsewhere));
    EXPECT_EQ(sizing.windowCondition(), kQDWindowNormal);
}

TEST_F(WindowSizing, MaximizeToggleByFullScreenAndAfterTheSystemMaximized) {
    delegate.byMaximization = true;
    QDSizingMessage click = sizingMessage(QDSizingMessageKind::kNonClientButtonDown, kQDHitMaximizeButton);
    EXPECT_TRUE(send(click));
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"setFullscreen(1)"});
    EXPECT_TRUE(geometry.moves.empty());
    EXPECT_EQ(sizing.windowCondition(), kQDWindowNormal);

    send(QDSizingMessageKind::kSize, kQDSizeMaximized);
    EXPECT_EQ(sizing.windowCondition(), kQDWindowSystemMaximized);
    EXPECT_FALSE(send(click));  // the system restores it
    EXPECT_EQ(sizing.windowCondition(), kQDWindowNormal);
}

TEST_F(WindowSizing, ActualSizeRectangleCentresOrPullsBackInside) {
    struct Case {
        const char* name;
        int contentWidth, contentHeight;
        bool centre;
        QDWindowRect window;
        QDWindowRect expected;
        bool fits;
    } cases[] = {
        {"centred", 800, 450, true, {100, 100, 916, 589}, {552, 275, 1368, 764}, true},
        {"kept in place", 800, 450, false, {100, 100, 916, 589}, {100, 100, 916, 589}, true},
        {"pulled back from the right and bottom",
         800,
         450,
         false,
         {1500, 700, 2316, 1189},
         {1104, 551, 1920, 1040},
         true},
        {"left of and above the work area stays",
         800,
         450,
         false,
         {-50, -20, 766, 469},
         {-50, -20, 766, 469},
         true},
        {"too large takes the aspect maximum",
         2000,
         1200,
         true,
         {100, 100, 916, 589},
         {0, 0, 1796, 1040},
         false},
    };
    for (const Case& c : cases) {
        geometry.window = c.window;
        bool fits = !c.fits;
        QDWindowRect rect = sizing.actualSizeRect(c.contentWidth, c.contentHeight, c.centre, &fits);
        EXPECT_TRUE(sameRect(rect, c.expected)) << c.name;
        EXPECT_EQ(fits, c.fits) << c.name;
    }
}

TEST_F(WindowSizing, FitToActualSizeMovesInsideOrFallsBackToTheMaximum) {
    geometry.window = {1500, 700, 1800, 900};
    EXPECT_TRUE(sizing.fitToActualSize());
    EXPECT_TRUE(sameRect(geometry.window, {1104, 551, 1920, 1040}));
    EXPECT_TRUE(sizing.aspectResize());

    // Too large for the work area: aspect resize goes off and the window takes the work area, cut to
    // the remote screen's window size; the condition stays normal.
    sizing.setContentSize(2000, 1125, false);
    EXPECT_FALSE(sizing.fitToActualSize());
    EXPECT_FALSE(sizing.aspectResize());
    EXPECT_TRUE(sameRect(geometry.window, {0, 0, 1920, 1040}));
    EXPECT_EQ(sizing.windowCondition(), kQDWindowNormal);
}

TEST_F(WindowSizing, InitialGeometryAndSavedRectanglesInLogicalPixels) {
    QDLogicalRect initial = sizing.initialGeometry(800, 450);
    EXPECT_EQ(initial, (QDLogicalRect{552 + 8, 275 + 39, 800, 450}));
    geometry.dpr = 2.0;
    initial = sizing.initialGeometry(800, 450);
    EXPECT_EQ(initial, (QDLogicalRect{80, 45, 800, 450}));  // 44.5 rounds up
    int width = 0, height = 0;
    sizing.frameMargins(&width, &height);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(sizing.clientRectFromSaved(101, 11, 817, 500, false), (QDLogicalRect{54, 25, 400, 230}));
    EXPECT_EQ(sizing.clientRectFromSaved(101, 11, 817, 500, true), (QDLogicalRect{54, 25, 408, 250}));
}

TEST_F(WindowSizing, DiffersFromActualSizeAgainstBothReferences) {
    sizing.setContentSize(2000, 1125, false);  // 16:9, larger than the work area
    struct Case {
        QDWindowRect window;
        bool differs;
    } cases[] = {
        {{0, 0, 1796, 1040}, false},  // the actual-size (aspect-limited) rectangle
        {{0, 0, 1920, 1040}, false},  // the whole work area
        {{0, 0, 1000, 600}, true},
    };
    for (const Case& c : cases) {
        geometry.window = c.window;
        EXPECT_EQ(sizing.differsFromActualSize(), c.differs) << c.window.width();
    }
}

TEST_F(WindowSizing, MoveFromTheSystemMaximizedStateKeepsTheFirstAspectFitSize) {
    geometry.window = {0, 0, 1920, 1040};
    send(QDSizingMessageKind::kSize, kQDSizeMaximized);
    send(QDSizingMessageKind::kSysCommand, kQDSysCommandMove);
    QDSizingMessage move = sizingMessage(QDSizingMessageKind::kMoving, 0, kQDEdgeNone, {10, 10, 1930, 1050});
    send(move);
    EXPECT_TRUE(sameRect(move.rect, {10, 10, 1806, 1051}));
    geometry.window = {10, 10, 500, 300};
    move = sizingMessage(QDSizingMessageKind::kMoving, 0, kQDEdgeNone, {40, 50, 530, 340});
    send(move);
    EXPECT_TRUE(sameRect(move.rect, {40, 50, 1836, 1091}));
}

TEST_F(WindowSizing, PositionChangesAndMinMaxFollowTheAspect) {
    QDSizingMessage change =
        sizingMessage(QDSizingMessageKind::kWindowPosChanging, 0, kQDEdgeNone, {100, 100, 1100, 600});
    send(change);
    EXPECT_TRUE(sameRect(change.rect, {100, 100, 936, 601}));
    // A restore whose client width is within the frame of that rectangle refits.
    QDSizingMessage restored = sizingMessage(QDSizingMessageKind::kSize, kQDSizeRestored);
    restored.clientWidth = 830;
    send(restored);
    EXPECT_EQ(geometry.moves.size(), 1u);

    QDSizingMessage minMax = sizingMessage(QDSizingMessageKind::kGetMinMaxInfo);
    send(minMax);
    ASSERT_TRUE(minMax.minMaxAnswered);
    EXPECT_EQ(minMax.maxTrackWidth, 1796);
    EXPECT_EQ(minMax.maxTrackHeight, 1040);
    EXPECT_EQ(sizing.maxRect().width(), 1796);

    geometry.fullScreen = true;
    QDSizingMessage inFullScreen = sizingMessage(QDSizingMessageKind::kGetMinMaxInfo);
    send(inFullScreen);
    EXPECT_FALSE(inFullScreen.minMaxAnswered);
    geometry.fullScreen = false;

    // Without a delegate there is no maximal rectangle yet: nothing to answer.
    QDViewerWindowSizing fresh{geometry};
    fresh.setContentSize(800, 450, false);
    fresh.setAspectResize(true);
    QDSizingMessage early = sizingMessage(QDSizingMessageKind::kGetMinMaxInfo);
    fresh.handleMessage(early);
    EXPECT_FALSE(early.minMaxAnswered);
}

TEST_F(WindowSizing, PaintEraseAndTheClosedWindow) {
    EXPECT_TRUE(send(QDSizingMessageKind::kEraseBackground));
    send(QDSizingMessageKind::kPaint);
    send(QDSizingMessageKind::kSysCommand, kQDSysCommandSize, kQDEdgeRight);
    send(QDSizingMessageKind::kPaint);  // no rendering while the user resizes
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"renderOnPaint", "setAutoRendering(0)"}));
    sizing.setNativeEnabled(false);
    EXPECT_FALSE(send(QDSizingMessageKind::kEraseBackground));
}

TEST_F(WindowSizing, FullScreenRemembersThePlacementForTheWindowState) {
    sizing.enterFullScreen();
    EXPECT_TRUE(geometry.fullScreenShown);
    EXPECT_TRUE(sizing.placementSaved());
    EXPECT_EQ(sizing.savedGeometry(), (QDLogicalRect{108, 139, 800, 450}));
    geometry.placementReadable = false;
    QDViewerWindowSizing other{geometry};
    other.enterFullScreen();
    EXPECT_FALSE(other.placementSaved());
}

// A window system whose window manager frames a window some time after it was shown, keeping the
// client area where it was (X11's static gravity): before that the window measures as its client area
// alone. Rectangles the rules set are frame rectangles; the client takes them less the frame.
class FramingWindowSystem : public MQDWindowGeometry {
public:
    QDWindowRect client;
    QDWindowRect frame{1, 20, 1, 5};  // left, top, right and bottom widths of the frame
    bool shown = false;
    bool framed = false;
    QDMonitorInfo screen{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
    std::vector<QDWindowRect> moves;

    QDWindowRect withFrame() const {
        if (!framed) return client;
        return {client.left - frame.left, client.top - frame.top, client.right + frame.right,
                client.bottom + frame.bottom};
    }
    double devicePixelRatio() override { return 1.0; }
    bool windowRect(QDWindowRect* rect) override {
        if (!shown) return false;
        *rect = withFrame();
        return true;
    }
    bool clientSize(int* width, int* height) override {
        *width = client.width();
        *height = client.height();
        return true;
    }
    QDLogicalRect geometry() override { return {client.left, client.top, client.width(), client.height()}; }
    QDMonitorInfo monitorNearest(const QDWindowRect&) override { return screen; }
    std::vector<QDWindowRect> monitors() override { return {screen.monitor}; }
    void frameMetrics(int* captionHeight, int* frameWidth, int* frameHeight) override {
        *captionHeight = *frameWidth = *frameHeight = 0;  // nothing is known before the frame
    }
    void setWindowRect(const QDWindowRect& rect, bool) override {
        moves.push_back(rect);
        client = rect;
        if (framed) {
            client.left += frame.left;
            client.top += frame.top;
            client.right -= frame.right;
            client.bottom -= frame.bottom;
        }
    }
    bool normalPlacement(QDWindowRect* rect) override {
        *rect = withFrame();
        return true;
    }
    void restorePlacement(const QDWindowRect& rect) override { setWindowRect(rect, false); }
    void setMinimumSize(int, int) override {}
    int minimumWidth() override { return 0; }
    bool isFullScreen() override { return false; }
    void showFullScreen() override {}
};

bool windowSizingInside(const QDWindowRect& inner, const QDWindowRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// A new window is placed before the window manager has framed it; once the frame is there, a frame
// that passes the work area is placed inside it (once), and one that lies inside stays where it is.
TEST(WindowSizingPlacement, TheFrameOfANewWindowEndsInsideTheWorkArea) {
    struct Case {
        const char* name;
        int remoteWidth, remoteHeight;
        bool aspectResize;
        QDWindowRect work;
        bool userMovesFirst;   // the user takes the window before the frame is there
        QDWindowRect settled;  // the frame at the end
        bool moved;
    } cases[] = {
        {"full-size remote, aspect kept",
         1920,
         1080,
         true,
         {0, 0, 1920, 1080},
         false,
         {0, 0, 1878, 1080},
         true},
        {"full-size remote, free aspect",
         1920,
         1080,
         false,
         {0, 0, 1920, 1080},
         false,
         {0, 0, 1920, 1080},
         true},
        {"a panel above the work area",
         1920,
         1080,
         false,
         {0, 40, 1920, 1080},
         false,
         {0, 40, 1920, 1080},
         true},
        {"larger remote", 2560, 1440, true, {0, 0, 1920, 1080}, false, {0, 0, 1878, 1080}, true},
        {"a remote that fits stays centred",
         800,
         450,
         true,
         {0, 0, 1920, 1080},
         false,
         {559, 295, 1361, 770},
         false},
        {"the user was first", 1920, 1080, true, {0, 0, 1920, 1080}, true, {-1, -20, 1921, 1085}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramingWindowSystem system;
        system.screen.work = c.work;
        RecordingSizingDelegate delegate;
        QDViewerWindowSizing sizing{system};
        sizing.setDelegate(&delegate);
        sizing.setContentSize(c.remoteWidth, c.remoteHeight, false);
        sizing.setAspectResize(c.aspectResize);

        const QDLogicalRect initial = sizing.initialGeometry(c.remoteWidth, c.remoteHeight);
        system.client = {initial.x, initial.y, initial.x + initial.width, initial.y + initial.height};
        EXPECT_TRUE(sizing.initialPlacementPending());
        system.shown = true;
        EXPECT_FALSE(sizing.settleInitialPlacement());  // shown, not framed yet: nothing to go by
        EXPECT_TRUE(sizing.initialPlacementPending());
        if (c.userMovesFirst) {
            QDSizingMessage move = sizingMessage(QDSizingMessageKind::kSysCommand, kQDSysCommandMove);
            sizing.handleMessage(move);
        }
        system.framed = true;
        EXPECT_EQ(sizing.settleInitialPlacement(), c.moved);
        EXPECT_TRUE(sameRect(system.withFrame(), c.settled));
        EXPECT_FALSE(sizing.initialPlacementPending());
        if (!c.userMovesFirst) {
            EXPECT_TRUE(windowSizingInside(system.withFrame(), c.work));
        }
        // Once only: the user's later places are the user's.
        const size_t moves = system.moves.size();
        system.client = {-300, -300, 100, 100};
        EXPECT_FALSE(sizing.settleInitialPlacement());
        EXPECT_EQ(system.moves.size(), moves);
    }
}

// A window measured before its frame is there keeps no frame extras: the extras are measured again
// once the frame has come.
TEST(WindowSizingPlacement, AWindowWithoutItsFrameYetKeepsNoExtras) {
    FramingWindowSystem system;
    system.client = {100, 100, 900, 550};
    system.shown = true;
    QDViewerWindowSizing sizing{system};
    EXPECT_EQ(sizing.extraWidth(), 0);
    EXPECT_EQ(sizing.extraHeight(), 0);
    system.framed = true;
    EXPECT_EQ(sizing.extraWidth(), 2);
    EXPECT_EQ(sizing.extraHeight(), 25);
}

}  // namespace
