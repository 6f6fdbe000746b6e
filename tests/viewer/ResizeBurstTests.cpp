// Resizes made by the window manager become one size/move loop: the edge from the sides that moved,
// the sizing messages, and the end after the debounce on the tests' clock.
#include <gtest/gtest.h>

#include <vector>

#include "ViewerTestSupport.h"
#include "viewer/QDResizeBurst.h"

namespace {

TEST(ResizeBurst, EdgeComesFromTheSidesThatMoved) {
    const QDWindowRect before{100, 100, 500, 400};
    struct Case {
        QDWindowRect after;
        int edge;
    } cases[] = {
        {{100, 100, 600, 400}, kQDEdgeRight},     {{50, 100, 500, 400}, kQDEdgeLeft},
        {{100, 50, 500, 400}, kQDEdgeTop},        {{100, 100, 500, 450}, kQDEdgeBottom},
        {{50, 50, 500, 400}, kQDEdgeTopLeft},     {{100, 50, 550, 400}, kQDEdgeTopRight},
        {{50, 100, 500, 450}, kQDEdgeBottomLeft}, {{100, 100, 550, 450}, kQDEdgeBottomRight},
        {{200, 200, 600, 500}, kQDEdgeNone},  // a move
    };
    for (const Case& c : cases) EXPECT_EQ(QDResizeBurst::edgeOf(before, c.after), c.edge);
}

TEST(ResizeBurst, OneLoopPerBurstEndedByQuiet) {
    ScriptedWindowGeometry geometry;
    RecordingSizingDelegate delegate;
    QDViewerWindowSizing sizing{geometry};
    sizing.setDelegate(&delegate);
    QDResizeBurst burst;
    std::vector<QDSizingMessage> messages;
    burst.resized({100, 100, 500, 400}, {100, 100, 600, 400}, 0, &messages);
    burst.resized({100, 100, 600, 400}, {100, 100, 700, 400}, 100000, &messages);
    burst.resized({100, 100, 700, 400}, {100, 100, 700, 400}, 120000, &messages);  // no size change
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].kind, QDSizingMessageKind::kSysCommand);
    EXPECT_EQ(messages[0].edge, kQDEdgeRight);
    EXPECT_EQ(messages[1].kind, QDSizingMessageKind::kEnterSizeMove);
    EXPECT_EQ(messages[3].kind, QDSizingMessageKind::kSizing);
    EXPECT_EQ(messages[3].rect.right, 700);
    EXPECT_EQ(burst.nextDeadline(), 100000 + QDResizeBurst::kDebounceMicroseconds);
    burst.update(100000 + QDResizeBurst::kDebounceMicroseconds - 1, &messages);
    EXPECT_EQ(messages.size(), 4u);
    burst.update(100000 + QDResizeBurst::kDebounceMicroseconds, &messages);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[4].kind, QDSizingMessageKind::kExitSizeMove);
    EXPECT_FALSE(burst.active());
    EXPECT_EQ(burst.nextDeadline(), QDResizeBurst::kNoDeadline);

    for (QDSizingMessage& message : messages) sizing.handleMessage(message);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"setAutoRendering(0)", "sizeMoveStarted",
                                                        "setAutoRendering(1)", "sizeMoveEnded"}));
}

}  // namespace
