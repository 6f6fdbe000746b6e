// The spinner's frames, the splitter's stop report and the animated-icon button.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QSplitterHandle>
#include <vector>

#include "WidgetsTestSupport.h"
#include "widgets/QDButtons.h"

namespace {

void tick(QObject* object) {
    ASSERT_TRUE(QMetaObject::invokeMethod(object, "timerTimeoutSlot", Qt::DirectConnection));
}

QImage solidImage(QColor colour) {
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(Spinner, ShowsTheTwelveFramesInOrderStartingWithTheSecond) {
    QWidget parent;
    QDSpinner spinner(&parent);
    EXPECT_EQ(spinner.size(), QSize(20, 20));
    EXPECT_EQ(spinner.interval(), 66);
    ASSERT_EQ(spinner.frames().size(), 12);
    for (const QIcon& frame : spinner.frames()) EXPECT_FALSE(frame.isNull());
    EXPECT_NE(spinner.frames().at(0).pixmap(20, 20).toImage(),
              spinner.frames().at(1).pixmap(20, 20).toImage());

    spinner.start();
    EXPECT_TRUE(spinner.isRunning());
    EXPECT_FALSE(spinner.isHidden());
    EXPECT_EQ(spinner.frameIndex(), 0);
    std::vector<int> order;
    for (int i = 0; i < 13; ++i) {
        tick(&spinner);
        order.push_back(spinner.frameIndex());
        EXPECT_EQ(spinner.pixmap(Qt::ReturnByValue).toImage(),
                  spinner.frames().at(spinner.frameIndex()).pixmap(20, 20).toImage());
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}));
    EXPECT_EQ(spinner.size(), QSize(20, 20));

    // A second start finds it running and leaves the frame and the visibility alone.
    spinner.start();
    EXPECT_EQ(spinner.frameIndex(), 1);
    spinner.stop();
    EXPECT_TRUE(spinner.isHidden());
    EXPECT_FALSE(spinner.isRunning());
    spinner.show();
    spinner.stop();  // hides even when it is not running
    EXPECT_TRUE(spinner.isHidden());
    spinner.start();
    EXPECT_EQ(spinner.frameIndex(), 0);
}

class SplitterReport : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) splitter.addWidget(new QWidget);
        splitter.resize(300, 100);
        splitter.setSizes({100, 100, 100});
        splitter.show();
    }
    // Drags the handle by `distance` pixels, or only presses and releases it.
    void drag(int index, int distance) {
        QSplitterHandle* handle = splitter.handle(index);
        QPoint at(handle->width() / 2, 50);
        sendMouse(handle, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        if (distance)
            sendMouse(handle, QEvent::MouseMove, at + QPoint(distance, 0), Qt::NoButton, Qt::LeftButton);
        sendMouse(handle, QEvent::MouseButtonRelease, at + QPoint(distance, 0), Qt::LeftButton, Qt::NoButton);
    }
    QDSplitter splitter{Qt::Horizontal};
};

TEST_F(SplitterReport, ReportsOnceWhenTheFirstHandleIsLetGoAfterAMove) {
    QSignalSpy stopped(&splitter, &QDSplitter::splitterMoveStopped);
    QSignalSpy moved(&splitter, &QSplitter::splitterMoved);
    struct Step {
        const char* what;
        int handle, distance;
        int reports;  // the total so far
    } steps[] = {
        {"a click on the first handle", 1, 0, 0},
        {"a drag of the first handle", 1, -30, 1},
        {"a click on it again", 1, 0, 1},
        {"a drag of the second handle", 2, 20, 1},
        {"then a click on the first: the pending move is reported", 1, 0, 2},
    };
    for (const Step& s : steps) {
        drag(s.handle, s.distance);
        EXPECT_EQ(stopped.count(), s.reports) << s.what;
    }
    EXPECT_EQ(moved.count(), 2);
}

TEST(AnimatedIconButton, FramesIntervalsAndTheStopPauseAndStartCycle) {
    QDPushButtonWithAnimatedIcon button;
    QSignalSpy started(&button, &QDPushButtonWithAnimatedIcon::imageSwitchingStarted);
    QIcon idle(QPixmap::fromImage(solidImage(Qt::gray)));
    button.setIdleIcon(idle);
    button.start();  // no frames: the image stays and the interval is Qt's default
    tick(&button);
    EXPECT_EQ(button.currentIcon().cacheKey(), idle.cacheKey());
    EXPECT_EQ(button.interval(), 0);
    EXPECT_EQ(started.count(), 1);
    button.stop();

    QList<QIcon> frames;
    for (QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::yellow)})
        frames.append(QIcon(QPixmap::fromImage(solidImage(colour))));
    button.addFrames(frames);
    button.addFrame(QIcon());  // ignored
    button.addFrameFromFile(QStringLiteral("/nonexistent/frame.png"));
    EXPECT_EQ(button.frames().size(), 4);
    EXPECT_EQ(button.interval(), 200);
    struct Duration {
        int set, interval;
    } durations[] = {{0, 500}, {-7, 500}, {1000, 250}, {800, 200}};
    for (const Duration& d : durations) {
        button.setCycleDuration(d.set);
        EXPECT_EQ(button.interval(), d.interval) << d.set;
    }

    button.start();
    tick(&button);
    tick(&button);
    EXPECT_EQ(button.currentFrame(), 2);
    EXPECT_EQ(button.currentIcon().cacheKey(), frames.at(2).cacheKey());
    button.pause();  // resumes from the frame after the last one shown
    EXPECT_FALSE(button.isAnimating());
    EXPECT_EQ(button.currentIcon().cacheKey(), idle.cacheKey());
    button.start();
    tick(&button);
    EXPECT_EQ(button.currentFrame(), 3);
    button.stop();  // back to the start: the next frame shown is the one at index 1
    EXPECT_EQ(button.currentFrame(), 0);
    button.start();
    tick(&button);
    EXPECT_EQ(button.currentFrame(), 1);
    button.setCurrentFrame(-3);
    EXPECT_EQ(button.currentFrame(), 0);
    button.setCurrentFrame(6);
    EXPECT_EQ(button.currentFrame(), 2);

    button.setTitle(QStringLiteral("Sync"));
    button.setLeftMargin(-4);  // negative: 0
    EXPECT_EQ(button.preferredWidth(), 0 + 10 + 10 + advanceOf(button, QStringLiteral("Sync")) + 20);
    button.resize(120, 30);
    (void)button.grab();
}

TEST(StyledButton, DrawsNoIconUntilItHasASizeAndThenTheTitleStartsPastIt) {
    QDStyledPushButtonWithPixmap button;
    button.resize(200, 40);
    button.setTitle(QStringLiteral("X"));
    button.setLeftIcon(QIcon(QPixmap::fromImage(solidImage(Qt::red))), QSize(-1, -1));
    QImage before = button.grab().toImage();
    for (int x = 0; x < 40; ++x) EXPECT_NE(before.pixel(x, 20), QColor(Qt::red).rgb()) << x;
    button.setLeftIconSize(16, 16);
    QImage after = button.grab().toImage();
    EXPECT_EQ(after.pixel(10, 20), QColor(Qt::red).rgb());
    EXPECT_EQ(after.pixel(25, 20), QColor(Qt::red).rgb());
    EXPECT_NE(after.pixel(26, 20), QColor(Qt::red).rgb());
}

}  // namespace
