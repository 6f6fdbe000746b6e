// The play/pause button (overlay modes, sign forms, the nine-patch frame) and the two-button widget
// (title wrapping and balancing, clicks).
#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QSignalSpy>

#include "WidgetsTestSupport.h"
#include "widgets/QDPushButtonWithPlayPause.h"
#include "widgets/QDTwoButtonsWidget.h"

namespace {

QPixmap solidPixmap(QColor colour, int width = 10, int height = 10) {
    QPixmap pixmap(width, height);
    pixmap.fill(colour);
    return pixmap;
}

TEST(PlayPause, ModesSetTheAnimationRunningAndItsPace) {
    QDPushButtonWithPlayPause button;
    EXPECT_EQ(button.animationInterval(), 90);
    EXPECT_FALSE(button.isAnimating());
    struct Step {
        void (QDPushButtonWithPlayPause::*show)();
        int mode;
        bool running;
        int interval;
    } steps[] = {
        {&QDPushButtonWithPlayPause::showAnimation, 1, true, 45},
        {&QDPushButtonWithPlayPause::showPlay, 2, false, 45},
        {&QDPushButtonWithPlayPause::showPause, 3, true, 90},
        {&QDPushButtonWithPlayPause::showNone, 0, false, 90},
    };
    for (const Step& s : steps) {
        (button.*s.show)();
        EXPECT_EQ(button.mode(), s.mode);
        EXPECT_EQ(button.isAnimating(), s.running) << s.mode;
        EXPECT_EQ(button.animationInterval(), s.interval) << s.mode;
    }
    button.setAnimationInterval(30);  // stopped: stays stopped
    EXPECT_FALSE(button.isAnimating());
    button.showPause();
    button.setAnimationInterval(30);  // running: runs on at the new pace
    EXPECT_TRUE(button.isAnimating());
    EXPECT_EQ(button.animationInterval(), 30);
}

TEST(PlayPause, TheSignTakesThePressedFormWhileDownAndTheHoveredOneOnlyWhenEnabled) {
    QDPushButtonWithPlayPause button;
    button.setPlayPixmap(solidPixmap(Qt::red));
    button.setPlayHoveredPixmap(solidPixmap(Qt::green));
    button.setPlayPressedPixmap(solidPixmap(Qt::blue));
    button.setPausePixmap(solidPixmap(Qt::cyan));
    button.setPauseHoveredPixmap(solidPixmap(Qt::magenta));
    button.setPausePressedPixmap(solidPixmap(Qt::yellow));
    auto colour = [&]() { return QColor(button.currentSign().toImage().pixel(0, 0)); };
    EXPECT_TRUE(button.currentSign().isNull());  // mode 0 shows none
    struct Case {
        bool pause, hovered, enabled, down;
        Qt::GlobalColor shown;
    } cases[] = {
        {false, false, true, false, Qt::red}, {false, true, true, false, Qt::green},
        {false, true, false, false, Qt::red},  // hovering a disabled button
        {false, true, true, true, Qt::blue},  {false, false, true, true, Qt::blue},
        {true, false, true, false, Qt::cyan}, {true, true, true, false, Qt::magenta},
        {true, true, true, true, Qt::yellow},
    };
    for (const Case& c : cases) {
        if (c.pause)
            button.showPause();
        else
            button.showPlay();
        button.setEnabled(c.enabled);
        if (c.hovered)
            sendEnter(&button);
        else
            sendLeave(&button);
        button.setDown(c.down);
        EXPECT_EQ(colour(), QColor(c.shown)) << c.pause << c.hovered << c.enabled << c.down;
    }
}

TEST(PlayPause, TheFrameHugsTheCentredIconAndTheBlueImagesShowAfterTheNextPaint) {
    QDPushButtonWithPlayPause button;
    button.resize(40, 40);
    button.setIconSize(QSize(40, 40));
    button.setIcon(QIcon(solidPixmap(Qt::red, 28, 28)));
    const QImage corner = button.framePiece(1).toImage();  // left_top
    ASSERT_EQ(corner.size(), QSize(6, 6));
    QImage painted = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Pieces of 6 around a 28 x 28 icon in 40 x 40: the corner at (0, 0), the icon from (6, 6).
    EXPECT_EQ(QColor(painted.pixel(20, 20)), QColor(Qt::red));
    EXPECT_EQ(QColor(painted.pixel(6, 6)), QColor(Qt::red));
    EXPECT_NE(QColor(painted.pixel(5, 20)), QColor(Qt::red));  // the left edge
    EXPECT_NE(QColor(painted.pixel(20, 34)), QColor(Qt::red));
    const QImage plainEdge = button.framePiece(0).toImage();

    button.setBlue(true);
    EXPECT_TRUE(button.isBlue());
    QImage blueEdge = button.framePiece(0).toImage();
    ASSERT_FALSE(blueEdge.isNull());
    EXPECT_NE(blueEdge, plainEdge);
    // The animation modes with no frames draw no frame and do not fail.
    button.showAnimation();
    button.showPause();
    button.setAnimationFrames({solidPixmap(Qt::green, 8, 8)});
    ASSERT_TRUE(QMetaObject::invokeMethod(&button, "timerTimeoutSlot", Qt::DirectConnection));
    EXPECT_EQ(button.frameIndex(), 0);
    painted = button.grab().toImage();
    EXPECT_EQ(QColor(painted.pixel(20, 20)), QColor(Qt::green));
    button.showNone();
}

TEST(PlayPause, WithoutAnIconSizeTheFrameCollapsesAroundTheOrigin) {
    QDPushButtonWithPlayPause button;
    button.resize(30, 30);
    button.setIconSize(QSize(0, 0));
    button.setIcon(QIcon(solidPixmap(Qt::red)));
    QImage painted = button.grab().toImage();
    for (int y = 0; y < 30; y += 3)
        for (int x = 0; x < 30; x += 3) EXPECT_NE(QColor(painted.pixel(x, y)), QColor(Qt::red));
}

// ---- the two-button widget ----

TEST(TwoButtonsWrap, TitlesWrapAtWordsIntoAtMostThreeLines) {
    QDTwoButtonsWidget widget;
    QFontMetrics metrics(widget.titleFont());
    auto w = [&](const char* text) { return metrics.horizontalAdvance(QString::fromLatin1(text)); };
    struct Case {
        const char* title;
        int width;
        QStringList lines;  // a line ending in "..." is a cut one: it holds the start of `cutFrom`
        const char* cutFrom;
    } cases[] = {
        {"Connect", w("Connect"), {"Connect"}, nullptr},
        {"", 0, {""}, nullptr},
        {"Open the file manager", w("Open the file"), {"Open the file", "manager"}, nullptr},
        {"Open the file manager", w("Open the") + 1, {"Open the", "file", "manager"}, nullptr},
        // The third line gathers what it can of the next word, then "..."; its words keep their blank.
        {"one two three four five", w("one two"), {"one two", "three", "..."}, "four five"},
        // A word too wide for a line of its own is cut, on its own line.
        {"Supercalifragilistic is long", w("is long"), {"...", "is long"}, "Supercalifragilistic"},
        // No room at all: "..." alone, three at most.
        {"a b c d e", 0, {"...", "...", "..."}, nullptr},
        {"single", 0, {"..."}, nullptr},
    };
    for (const Case& c : cases) {
        QStringList lines = QDTwoButtonsWidget::wrapTitle(metrics, QString::fromLatin1(c.title), c.width);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.title << " at " << c.width;
        for (int i = 0; i < lines.size(); ++i) {
            const QString& line = lines.at(i);
            EXPECT_LE(metrics.horizontalAdvance(line), std::max(c.width, w("..."))) << c.title;
            if (!c.cutFrom || c.lines.at(i) != QLatin1String("...")) {
                EXPECT_EQ(line, c.lines.at(i)) << c.title << " at " << c.width;
                continue;
            }
            ASSERT_TRUE(line.endsWith(QStringLiteral("..."))) << line.toStdString();
            QString kept = line.chopped(3);
            EXPECT_FALSE(kept.isEmpty()) << c.title;
            EXPECT_TRUE(QString::fromLatin1(c.cutFrom).startsWith(kept)) << line.toStdString();
        }
    }
}

class TwoButtons : public testing::Test {
protected:
    void SetUp() override {
        widget.resize(301, 60);
        widget.setLeftIcon(QIcon(solidPixmap(Qt::blue, 32, 32)), QSize(20, 20));
        widget.setRightIcon(QIcon(solidPixmap(Qt::blue, 32, 32)), QSize(20, 20));
        widget.show();
    }
    // The room for text: the button's width less the icon and 30.
    int room() const { return 150 - 20 - 30; }
    void pointAt(QPoint at) {
        QCursor::setPos(widget.mapToGlobal(at));
        sendMouse(&widget, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    }
    QDTwoButtonsWidget widget;
};

TEST_F(TwoButtons, AOneLineTitleIsSplitWhenTheOtherTakesMoreLines) {
    EXPECT_EQ(widget.leftButtonRect(), QRect(0, 0, 150, 60));
    EXPECT_EQ(widget.rightButtonRect(), QRect(151, 0, 151, 60));
    QFontMetrics metrics(widget.titleFont());
    QString longTitle = QStringLiteral("Transfer");
    while (metrics.horizontalAdvance(longTitle + QStringLiteral(" files")) <= room())
        longTitle += QStringLiteral(" files");
    longTitle += QStringLiteral(" files");  // two lines
    struct Case {
        const char* right;
        QStringList lines;
    } cases[] = {
        {"Save all now", {"Save all", "now"}},  // at the second blank
        {"Save now", {"Save", "now"}},          // at the only blank
        {"Save", {"Save"}},                     // no blank: stays
        {"a b c d", {"a b", "c d"}},            // three blanks: still the second
    };
    for (const Case& c : cases) {
        widget.setLeftTitle(longTitle);
        widget.setRightTitle(QString::fromLatin1(c.right));
        EXPECT_EQ(widget.leftLines().size(), 2);
        EXPECT_EQ(widget.rightLines(), c.lines) << c.right;
    }
    widget.setLeftTitle(QStringLiteral("Open"));  // both one line: nothing is split
    widget.setRightTitle(QStringLiteral("Save all now"));
    EXPECT_EQ(widget.rightLines(), QStringList{QStringLiteral("Save all now")});
}

TEST_F(TwoButtons, NarrowWidgetsGiveDotsOnlyAndWideOnesOneLine) {
    widget.setLeftTitle(QStringLiteral("Connect to the computer now"));
    widget.setRightTitle(QStringLiteral("Send files"));
    struct Case {
        int width;
        int leftLines, rightLines;
        bool allDots;
    } cases[] = {{60, 3, 2, true}, {1200, 1, 1, false}, {0, 3, 2, true}};
    for (const Case& c : cases) {
        widget.resize(c.width, 60);
        EXPECT_EQ(widget.leftLines().size(), c.leftLines) << c.width;
        EXPECT_EQ(widget.rightLines().size(), c.rightLines) << c.width;
        if (c.allDots) {
            for (const QString& line : widget.leftLines()) EXPECT_EQ(line, QStringLiteral("...")) << c.width;
            for (const QString& line : widget.rightLines()) EXPECT_EQ(line, QStringLiteral("...")) << c.width;
        }
        (void)widget.grab();
    }
}

TEST_F(TwoButtons, APressAndReleaseOnOneButtonTriggersItAndNothingElse) {
    QSignalSpy left(&widget, &QDTwoButtonsWidget::leftButtonTriggered);
    QSignalSpy right(&widget, &QDTwoButtonsWidget::rightButtonTriggered);
    const QPoint onLeft(70, 30), onRight(220, 30);
    sendEnter(&widget);
    struct Case {
        const char* what;
        QPoint press, release;
        int lefts, rights;  // totals so far
    } cases[] = {
        {"left", onLeft, onLeft, 1, 0},
        {"right", onRight, onRight, 1, 1},
        {"left to right", onLeft, onRight, 1, 1},
        {"right to left", onRight, onLeft, 1, 1},
    };
    for (const Case& c : cases) {
        pointAt(c.press);
        sendMouse(&widget, QEvent::MouseButtonPress, c.press, Qt::LeftButton, Qt::LeftButton);
        pointAt(c.release);
        sendMouse(&widget, QEvent::MouseButtonRelease, c.release, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(left.count(), c.lefts) << c.what;
        EXPECT_EQ(right.count(), c.rights) << c.what;
    }
    // While the right one is held, the left one shows no hover.
    pointAt(onRight);
    sendMouse(&widget, QEvent::MouseButtonPress, onRight, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(widget.rightState(), 2);
    pointAt(onLeft);
    EXPECT_EQ(widget.leftState(), 0);
    EXPECT_EQ(widget.rightState(), 0);
    sendMouse(&widget, QEvent::MouseButtonRelease, onLeft, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(widget.leftState(), 1);
    sendLeave(&widget);
    EXPECT_EQ(widget.leftState(), 0);
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(right.count(), 1);
}

}  // namespace
