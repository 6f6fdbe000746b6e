// The viewer's Qt layer on the offscreen platform: cursor conversion read back from real QCursors, the
// widget's cursor following the system-cursor count, the geometry facade over QScreen, and resize
// bursts from real resize events ending on the test's clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "support/QtTestSupport.h"
#include "viewer/QDViewCursorState.h"
#include "viewer/ViewerTestSupport.h"
#include "viewer/qt/QDQtWindowGeometry.h"
#include "viewer/qt/QDViewCursorQt.h"
#include "viewer/qt/QDViewerWindowSizingQt.h"

namespace {

class ViewerQtApplication : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "viewer_qt_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kViewerQtApplication = testing::AddGlobalTestEnvironment(new ViewerQtApplication);

// A cursor bitmap: opaque red, with an opaque blue 4 × 4 block at the top left, in the given format.
NRef<NBitmap> viewerQtCursorBitmap(int32_t format, int width, int height) {
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint8_t red[4] = {255, 0, 0, 255};
        uint8_t blue[4] = {0, 0, 255, 255};
        size_t x = (i / 4) % size_t(width), y = (i / 4) / size_t(width);
        const uint8_t* pixel = x < 4 && y < 4 ? blue : red;
        bool swapped = format == NBitmapFormatBGRA32;
        bytes[i] = swapped ? pixel[2] : pixel[0];
        bytes[i + 1] = pixel[1];
        bytes[i + 2] = swapped ? pixel[0] : pixel[2];
        bytes[i + 3] = pixel[3];
    }
    return NRef<NBitmap>(
        NBitmapGeneric::bitmapWithData(format, NIntSize{width, height}, width * 4, false, bytes.data(), true)
            .get());
}

TEST(CursorConversion, ScalesThePixmapAndHotSpotForScreenAndSession) {
    struct Case {
        int32_t format;
        int width, height;
        NIntPoint hotSpot;
        double scale, screenScale, dpr;
        int pixmapWidth, pixmapHeight;
        QPoint hot;
        NIntPoint spriteHot;
    } cases[] = {
        {NBitmapFormatRGBA32, 32, 32, {5, 7}, 1.0, 1.0, 1.0, 32, 32, {5, 7}, {5, 7}},
        // A cursor of a session at twice the density: half the size, halves rounded up.
        {NBitmapFormatRGBA32, 32, 32, {5, 7}, 2.0, 1.0, 1.0, 16, 16, {3, 4}, {2, 3}},
        {NBitmapFormatBGRA32, 20, 10, {3, 3}, 1.0, 1.5, 1.0, 30, 15, {5, 5}, {3, 3}},
        // A screen at twice the density: twice the pixels, the hot spot in logical pixels.
        {NBitmapFormatBGRA32, 16, 16, {5, 9}, 1.0, 2.0, 2.0, 32, 32, {5, 9}, {5, 9}},
    };
    for (const Case& c : cases) {
        NRef<NBitmap> bitmap = viewerQtCursorBitmap(c.format, c.width, c.height);
        ASSERT_TRUE(bitmap);
        QDConvertedCursor converted;
        ASSERT_TRUE(qdConvertCursor(bitmap.get(), c.hotSpot, c.scale, c.screenScale, c.dpr, &converted));
        QCursor cursor = converted.cursor();
        QPixmap pixmap = cursor.pixmap();
        EXPECT_EQ(pixmap.width(), c.pixmapWidth) << c.width << " at " << c.scale;
        EXPECT_EQ(pixmap.height(), c.pixmapHeight) << c.width << " at " << c.scale;
        EXPECT_EQ(cursor.hotSpot(), c.hot) << c.width << " at " << c.scale;
        EXPECT_EQ(converted.spriteHotSpot.x, c.spriteHot.x);
        EXPECT_EQ(converted.spriteHotSpot.y, c.spriteHot.y);
        EXPECT_DOUBLE_EQ(converted.spriteScale, 1.0 / c.scale);
        // Colours come through in either byte order: red in the middle, blue at the top-left corner.
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGBA8888);
        QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_EQ(middle, QColor(255, 0, 0)) << c.format;
        QColor corner = image.pixelColor(0, 0);
        EXPECT_GT(corner.blue(), corner.red()) << c.format;
    }
}

TEST(CursorConversion, RefusesWhatCannotBeACursorAndKeepsThePreviousOne) {
    QDConvertedCursor converted;
    NRef<NBitmap> good = viewerQtCursorBitmap(NBitmapFormatRGBA32, 8, 8);
    ASSERT_TRUE(qdConvertCursor(good.get(), {1, 1}, 1.0, 1.0, 1.0, &converted));
    const qint64 before = converted.pixmap.cacheKey();

    std::vector<uint8_t> words(8 * 8 * 2, 0x7f);
    NRef<NBitmapGeneric> sixteenBit =
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGB555, NIntSize{8, 8}, 16, false, words.data(), true);
    EXPECT_FALSE(qdConvertCursor(sixteenBit.get(), {1, 1}, 1.0, 1.0, 1.0, &converted));
    for (double scale : {0.0, -1.0, std::nan("")}) {
        EXPECT_FALSE(qdConvertCursor(good.get(), {1, 1}, scale, 1.0, 1.0, &converted)) << scale;
    }
    NRef<NBitmapGeneric> empty = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    EXPECT_FALSE(qdConvertCursor(empty.get(), {0, 0}, 1.0, 1.0, 1.0, &converted));
    EXPECT_FALSE(qdConvertCursor(nullptr, {0, 0}, 1.0, 1.0, 1.0, &converted));
    EXPECT_EQ(converted.pixmap.cacheKey(), before);
}

class ViewerQtFocus : public MQDViewFocusTarget {
public:
    bool isPlayback() override { return false; }
    bool isForeground() override { return true; }
    bool pointerInsideFrame() override { return true; }
    void requestFocus() override {}
    void relinquishFocus() override {}
};

TEST(CursorWidget, ShowsBlankWhileHiddenAndTheRemoteCursorOtherwise) {
    QWidget widget;
    QDViewCursorWidgetSink sink(&widget);
    ViewerQtFocus focus;
    const int before = QDSystemCursor::displayCount();
    {
        QDViewCursorState view(sink, focus);
        NRef<NBitmap> bitmap = viewerQtCursorBitmap(NBitmapFormatRGBA32, 12, 12);
        QDConvertedCursor converted;
        ASSERT_TRUE(qdConvertCursor(bitmap.get(), {2, 2}, 1.0, 1.0, 1.0, &converted));
        sink.setRemoteCursor(converted.cursor());
        view.setShowLocalCursor(false);
        view.pointerEntered();
        EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);  // not focused
        view.setFocused(true);
        EXPECT_EQ(widget.cursor().shape(), Qt::BlankCursor);
        view.setShowLocalCursor(true);
        EXPECT_EQ(widget.cursor().shape(), Qt::BitmapCursor);
        EXPECT_EQ(widget.cursor().hotSpot(), QPoint(2, 2));
        view.setShowLocalCursor(false);
        view.windowDeactivated();  // the system cursor comes back over the remote one
        EXPECT_EQ(widget.cursor().shape(), Qt::BitmapCursor);
        view.windowActivated();
        EXPECT_EQ(widget.cursor().shape(), Qt::BlankCursor);
        view.pointerLeft();
        EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(QDSystemCursor::displayCount(), before);
        view.pointerEntered();
    }
    EXPECT_EQ(QDSystemCursor::displayCount(), before);
}

TEST(WindowGeometryQt, FacadeReadsTheScreenAndPlacesTheWindow) {
    QWidget window;
    QDQtWindowGeometry geometry(&window);
    QDWindowRect rect;
    EXPECT_FALSE(geometry.windowRect(&rect));  // no frame before the window is shown
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    QDMonitorInfo monitor = geometry.monitorNearest({0, 0, 10, 10});
    EXPECT_EQ(monitor.monitor, geometry.toDevice(screen->geometry()));
    EXPECT_EQ(monitor.work, geometry.toDevice(screen->availableGeometry()));
    // A point far outside every screen still finds the closest one.
    EXPECT_EQ(geometry.monitorNearest({100000, 100000, 100010, 100010}).work, monitor.work);

    QDViewerWindowSizing sizing(geometry);
    QDLogicalRect initial = sizing.initialGeometry(320, 200);
    window.setGeometry(initial.x, initial.y, initial.width, initial.height);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return geometry.windowRect(&rect); }));
    QRect work = screen->availableGeometry();
    EXPECT_EQ(window.geometry(),
              QRect(work.x() + (work.width() - 320) / 2, work.y() + (work.height() - 200) / 2, 320, 200));
    int width = 0, height = 0;
    ASSERT_TRUE(geometry.clientSize(&width, &height));
    EXPECT_EQ(width, 320);

    geometry.setWindowRect({10, 20, 410, 320}, false);
    // The rectangle is the frame's (the platform's frame, if any, lies around the client area).
    ASSERT_TRUE(pumpUntil([&] { return window.frameGeometry() == QRect(10, 20, 400, 300); }));
    EXPECT_TRUE(geometry.isRequested(geometry.toDevice(window.frameGeometry())));
    QDWindowRect normal;
    ASSERT_TRUE(geometry.normalPlacement(&normal));
    EXPECT_EQ(normal.width(), 400);
}

class ViewerQtClock : public MQDSizingClock {
public:
    int64_t now = 1000000;
    int64_t nowMicroseconds() override { return now; }
};

TEST(WindowSizingQt, UserResizeBurstEndsOnTheClockWithTheAspectApplied) {
    QWidget window;
    ViewerQtClock clock;
    RecordingSizingDelegate delegate;
    auto* driver = new QDViewerWindowSizingQt(&window, &clock);
    driver->setDelegate(&delegate);
    window.setGeometry(50, 50, 800, 450);
    window.show();
    QDWindowRect rect;
    ASSERT_TRUE(pumpUntil([&] { return driver->geometry().windowRect(&rect) && window.width() == 800; }));
    driver->sizing().setContentSize(1600, 900, false);
    driver->sizing().setAspectResize(true);

    // The user drags the right edge: the window manager has already resized the window.
    window.resize(900, 450);
    ASSERT_TRUE(pumpUntil([&] { return driver->burst().active(); }));
    EXPECT_FALSE(driver->sizing().autoRendering());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"setAutoRendering(0)", "sizeMoveStarted"}));

    // Not over before the quiet time on the test's clock.
    clock.now += QDResizeBurst::kDebounceMicroseconds - 1;
    driver->checkBurst();
    EXPECT_TRUE(driver->burst().active());
    clock.now += 1;
    driver->checkBurst();
    EXPECT_FALSE(driver->burst().active());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"setAutoRendering(0)", "sizeMoveStarted",
                                                        "setAutoRendering(1)", "sizeMoveEnded"}));
    // 900 / (16 / 9) = 506.25: the client height rounded up.
    ASSERT_TRUE(pumpUntil([&] { return window.size() == QSize(900, 507); }));
    pumpFor(0.05);
    EXPECT_FALSE(driver->burst().active());  // the correction is not a new burst

    // The window's own maximise: the largest 16:9 frame at the top left of the screen's available
    // area; the toggle puts the window back. Neither is taken for a user's resize.
    const QRect before = window.frameGeometry();
    const QRect work = window.screen()->availableGeometry();
    const int frameWidth = before.width() - window.width(), frameHeight = before.height() - window.height();
    const int maxClientHeight = int(std::ceil((work.width() - frameWidth) / (16.0f / 9.0f)));
    ASSERT_LE(maxClientHeight + frameHeight, work.height());
    EXPECT_TRUE(driver->sizing().toggleMaximize());
    ASSERT_TRUE(pumpUntil([&] {
        return window.frameGeometry() ==
               QRect(work.topLeft(), QSize(work.width(), maxClientHeight + frameHeight));
    }));
    EXPECT_EQ(driver->sizing().windowCondition(), kQDWindowAspectMaximized);
    EXPECT_TRUE(driver->sizing().toggleMaximize());
    ASSERT_TRUE(pumpUntil([&] { return window.frameGeometry() == before; }));
    EXPECT_EQ(driver->sizing().windowCondition(), kQDWindowNormal);
    pumpFor(0.05);
    EXPECT_FALSE(driver->burst().active());

    // The window manager's maximise and restore become size messages.
    window.showMaximized();
    ASSERT_TRUE(pumpUntil([&] { return driver->sizing().windowCondition() == kQDWindowSystemMaximized; }));
    window.showNormal();
    ASSERT_TRUE(pumpUntil([&] { return !window.isMaximized(); }));
    EXPECT_FALSE(driver->burst().active());
}

}  // namespace
