// The RDP viewer's window over the scripted control (FakeRdpControl.h), on the program's X display
// with screens described by the test: the scale factors, the window's fit and zoom, full screen made
// by the container, the window menu's entries and what they do, the display updates and their
// retries, and the PNG thumbnails of the session's picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "FakeRdpControl.h"
#include "RdpTestSupport.h"
#include "foundation/containers/NData.h"
#include "platform/rdpcontrol/qt/NWindowMenu.h"
#include "support/LogCapture.h"

using namespace rdptest;

namespace {

class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeRdpRegister();
        fakeRdpSetScript(&script);
    }
    void TearDown() override {
        fakeRdpSetScript(nullptr);
        fakeRdpRestore();
        MSRDPViewer::setScreensForTesting({});
        MSRDPViewer::setShowComputerListForTesting(nullptr);
    }

    // One screen of the size with its work area below a 40-pixel panel.
    static void oneScreen(int width, int height, qreal ratio = 1) {
        MSRDPViewer::setScreensForTesting(
            {MSRDPViewer::Screen{QRect(0, 0, width, height), QRect(0, 40, width, height - 40), ratio}});
    }

    NRef<RDPSettings> desktop(int width, int height) {
        NRef<RDPSettings> settings = computer("rdp.example.test", 3389);
        set(settings.get(), "rdp.username", "alice");
        set(settings.get(), "rdp.password", "pw");
        set(settings.get(), "rdp.desktopSizeProfile", "rdp.desktopSizeProfileCustom");
        (void)settings->setObjectForKey(NNumber::numberWithInt(width).get(), NSTR("rdp.desktopWidth"));
        (void)settings->setObjectForKey(NNumber::numberWithInt(height).get(), NSTR("rdp.desktopHeight"));
        set(settings.get(), "rdp.desktopScaleProfile", "rdp.desktopScaleProfile100");
        return settings;
    }

    std::vector<std::string> callsNamed(const char* name) {
        std::vector<std::string> out;
        for (const std::string& call : script.calls)
            if (call.substr(0, call.find('=')) == name) out.push_back(call);
        return out;
    }

    // The texts of the menu's items in order ("-" for a separator).
    static std::vector<std::string> itemTexts(QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return out;
    }

    static void choose(MSRDPViewer* viewer, uint32_t id) { emit viewer->systemMenu()->commandChosen(id); }

    FakeRdpScript script;
};

TEST_F(ViewerWindowTest, ScaleFactorsFollowThePercentOrTheScreensPixelRatio) {
    struct Row {
        qreal ratio;
        int32_t percent;
        uint32_t desktop, device;
    };
    const Row rows[] = {{1.5, 0, 150, 140}, {1.5, 100, 100, 100}, {1.5, 200, 200, 180}, {1.5, 175, 175, 140},
                        {1.0, 0, 100, 100}, {2.0, 0, 200, 180},   {1.25, -1, 125, 140}, {1.0, 125, 125, 140}};
    NRef<MSRDPConnection> connection = nnew<MSRDPConnection>();
    NRef<MSRDPViewer> viewer = MSRDPViewer::viewerWithConnection(connection.get(), nullptr, nullptr, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.ratio << " " << row.percent);
        oneScreen(1920, 1080, row.ratio);
        const MSRDPViewer::ScaleFactors factors = viewer->scaleFactors(row.percent);
        EXPECT_EQ(factors.desktop, row.desktop);
        EXPECT_EQ(factors.device, row.device);
    }
}

// The window for the desktop and its zoom on screens of several sizes: the content size, the least
// window size, the window's size and where a centred window goes.
TEST_F(ViewerWindowTest, TheWindowFitsTheDesktopAtItsZoomIntoTheWorkArea) {
    struct Row {
        QSize screen;
        qreal ratio;
        QSize desktop;
        int32_t zoom;
        QSize content, minimum, window;
    };
    const Row rows[] = {
        // Fits: the content size itself.
        {{1600, 1200}, 1, {1024, 768}, 100, {1024, 768}, {420, 300}, {1024, 768}},
        {{1920, 1200}, 1, {1024, 768}, 150, {1536, 1152}, {630, 450}, {1536, 1152}},
        // Too large: scaled down with its aspect kept.
        {{1000, 700}, 1, {1024, 768}, 100, {1024, 768}, {420, 300}, {880, 660}},
        // A work area far too small: the aspect, then at least 420 x 300.
        {{400, 240}, 1, {1024, 768}, 100, {1024, 768}, {420, 300}, {420, 300}},
        // A pixel ratio of 2 halves the window's size.
        {{1600, 1200}, 2, {1600, 1200}, 100, {1600, 1200}, {420, 300}, {773, 580}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.screen.width() << "x" << row.screen.height() << " zoom " << row.zoom);
        script = FakeRdpScript();
        oneScreen(row.screen.width(), row.screen.height(), row.ratio);
        Session session(desktop(row.desktop.width(), row.desktop.height()).get());
        ASSERT_TRUE(startDirect(session));
        MSRDPViewer* viewer = session.viewer();
        AxViewerWidget* window = viewer->axWidget();
        window->move(0, 40);
        // SmartSizing off makes zoom usable.
        choose(viewer, kMSRDPMenuSmartSizing);
        choose(viewer, row.zoom == 125   ? kMSRDPMenuZoom125
                       : row.zoom == 150 ? kMSRDPMenuZoom150
                                         : kMSRDPMenuZoom100);
        EXPECT_EQ(viewer->zoomLevel(), row.zoom);
        EXPECT_EQ(viewer->windowContentSize(), row.content);
        EXPECT_EQ(window->contentSize(), row.content);
        EXPECT_EQ(window->minimumSize(), row.minimum.boundedTo(row.content));
        viewer->fitWindow(true, false);
        EXPECT_EQ(window->size(), row.window);
        const int c = int(row.ratio);
        EXPECT_EQ(window->pos(), QPoint((row.screen.width() - c * row.window.width()) / 2,
                                        40 + (row.screen.height() - 40 - c * row.window.height()) / 2));
    }
}

// Maximising: the container makes the window full screen with a smaller desktop in its middle and
// SmartSizing off; leaving it brings the window and SmartSizing back. A zoomed window whose control
// shows its own full screen only refits.
TEST_F(ViewerWindowTest, MaximisingBecomesFullScreenWithTheDesktopInTheMiddle) {
    oneScreen(1280, 1024);
    Session session(desktop(800, 600).get());
    ASSERT_TRUE(startDirect(session));
    MSRDPViewer* viewer = session.viewer();
    AxViewerWidget* window = viewer->axWidget();
    emit window->OnConnected();
    ASSERT_TRUE(viewer->containerHandlesFullScreen());
    ASSERT_TRUE(pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    script.calls.clear();

    window->setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(viewer->isFullScreen());
    EXPECT_FALSE(viewer->smartSizing());
    EXPECT_EQ(callsNamed("SmartSizing"), std::vector<std::string>{"SmartSizing=0"});
    EXPECT_EQ(callsNamed("FullScreen"), std::vector<std::string>{"FullScreen=-1"});
    QWidget* main = window->controlMainWindow();
    EXPECT_TRUE(pumpUntil([&] { return main->geometry() == QRect(240, 212, 800, 600); }))
        << main->geometry().x() << "," << main->geometry().y() << " " << main->width() << "x"
        << main->height() << " in " << window->width() << "x" << window->height();

    emit window->OnRequestLeaveFullScreen();
    EXPECT_FALSE(viewer->isFullScreen());
    EXPECT_TRUE(viewer->smartSizing());
    EXPECT_FALSE(window->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(pumpUntil([&] { return main->geometry() == QRect(QPoint(0, 0), window->size()); }));
    EXPECT_EQ(window->size(), QSize(800, 600));

    // The control's own full screen: a zoomed window is only refitted.
    script = FakeRdpScript();
    script.results["ContainerHandledFullScreen"] = kNComFail;
    Session own(desktop(1024, 768).get());
    ASSERT_TRUE(startDirect(own));
    MSRDPViewer* second = own.viewer();
    ASSERT_FALSE(second->containerHandlesFullScreen());
    emit second->axWidget()->OnConnected();
    // The control's own full screen: the window hides until the control leaves it.
    second->axWidget()->setWindowState(Qt::WindowMaximized);
    EXPECT_FALSE(second->axWidget()->isVisible());
    EXPECT_EQ(callsNamed("FullScreen"), std::vector<std::string>{"FullScreen=-1"});
    emit second->axWidget()->OnEnterFullScreenMode();
    EXPECT_TRUE(second->isFullScreen());
    EXPECT_FALSE(second->smartSizing());
    emit second->axWidget()->OnLeaveFullScreenMode();
    EXPECT_FALSE(second->isFullScreen());
    EXPECT_TRUE(second->smartSizing());
    EXPECT_TRUE(pumpUntil([&] { return second->axWidget()->isVisible(); }));
    second->axWidget()->setWindowState(Qt::WindowNoState);
    choose(second, kMSRDPMenuSmartSizing);
    choose(second, kMSRDPMenuZoom150);
    ASSERT_TRUE(second->isZoomed());
    script.calls.clear();
    LogCapture log;
    second->axWidget()->setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(log.mentions("processing window maximization, is zoomed 1."));
    EXPECT_TRUE(callsNamed("FullScreen").empty());
    EXPECT_FALSE(second->isFullScreen());
    EXPECT_EQ(second->axWidget()->size(), QSize(1280, 960));
}

// The window menu: its entries before "Close", and what each does.
TEST_F(ViewerWindowTest, TheWindowMenuScalesZoomsAndSwitchesSmartSizing) {
    oneScreen(1920, 1200);
    Session session(desktop(1024, 768).get());
    ASSERT_TRUE(startDirect(session));
    MSRDPViewer* viewer = session.viewer();
    NWindowMenu* menu = viewer->systemMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(itemTexts(menu->menu()),
              (std::vector<std::string>{"Scale (100%)", "Zoom (100%)", "Smart sizing", "-",
                                        "Show computer list", "-", "Close"}));
    // The settings hold no scale: the menu reads the viewer's.
    EXPECT_EQ(itemTexts(menu->action(kMSRDPMenuScale)->menu()),
              (std::vector<std::string>{"Auto", "100%", "125%", "150%", "175%", "200%"}));
    EXPECT_TRUE(menu->action(kMSRDPMenuSmartSizing)->isChecked());
    EXPECT_FALSE(menu->action(kMSRDPMenuZoom)->isEnabled());

    // A scale before the logon is kept in the session's settings; the display update waits.
    {
        LogCapture log;
        menu->action(kMSRDPMenuScale125)->trigger();
        EXPECT_TRUE(log.mentions("skipping session desktop updating (did log in 0)."));
        EXPECT_EQ(viewer->scalePercent(), 125);
        EXPECT_EQ(
            text(session.connection->serverSettings()->stringForKey(NSTR("rdp.desktopScaleProfile")).get()),
            "rdp.desktopScaleProfile125");
        EXPECT_FALSE(viewer->displayUpdatePending());
    }
    EXPECT_EQ(menu->action(kMSRDPMenuScale)->text(), QStringLiteral("Scale (125%)"));
    EXPECT_TRUE(menu->action(kMSRDPMenuScale125)->isChecked());
    EXPECT_FALSE(menu->action(kMSRDPMenuScale100)->isChecked());
    // An id between the scale entries is no entry.
    choose(viewer, 0x1999);
    EXPECT_EQ(viewer->scalePercent(), 125);
    menu->action(kMSRDPMenuScaleAuto)->trigger();
    EXPECT_EQ(menu->action(kMSRDPMenuScale)->text(), QStringLiteral("Scale (Auto)"));

    // SmartSizing off: zoom is usable; zoomed, SmartSizing is greyed.
    menu->action(kMSRDPMenuSmartSizing)->trigger();
    EXPECT_FALSE(viewer->smartSizing());
    EXPECT_FALSE(menu->action(kMSRDPMenuSmartSizing)->isChecked());
    EXPECT_TRUE(menu->action(kMSRDPMenuZoom)->isEnabled());
    menu->action(kMSRDPMenuZoom150)->trigger();
    EXPECT_EQ(callsNamed("ZoomLevel"), std::vector<std::string>{"ZoomLevel=150"});
    EXPECT_EQ(menu->action(kMSRDPMenuZoom)->text(), QStringLiteral("Zoom (150%)"));
    EXPECT_TRUE(menu->action(kMSRDPMenuZoom150)->isChecked());
    EXPECT_FALSE(menu->action(kMSRDPMenuSmartSizing)->isEnabled());
    // Ids between the entries: up to 0x2200 is 200 percent.
    choose(viewer, 0x2199);
    EXPECT_EQ(viewer->zoomLevel(), 200);
    // A refused zoom changes nothing.
    script.results["ZoomLevel"] = kNComFail;
    menu->action(kMSRDPMenuZoom100)->trigger();
    EXPECT_EQ(viewer->zoomLevel(), 200);
    EXPECT_TRUE(menu->action(kMSRDPMenuZoom200)->isChecked());

    int shown = 0;
    MSRDPViewer::setShowComputerListForTesting([&] { ++shown; });
    menu->action(kMSRDPMenuShowComputerList)->trigger();
    EXPECT_EQ(shown, 1);

    // Alt+Space in the session's window shows the menu (and does not go to the session).
    emit viewer->axWidget()->OnConnected();
    ASSERT_TRUE(pumpUntil([&] { return viewer->axWidget()->isVisible(); }));
    QKeyEvent altSpace(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier, QStringLiteral(" "));
    QApplication::sendEvent(viewer->axWidget()->controlOutputWindow(), &altSpace);
    EXPECT_TRUE(pumpUntil([&] { return menu->menu()->isVisible(); }));
    menu->menu()->hide();
}

// Without autofit or zoom: only the scale entry (and the list); without the display update interface
// no scale entry either.
TEST_F(ViewerWindowTest, TheMenuHasOnlyTheEntriesTheControlCanServe) {
    struct Row {
        const char* missing;
        const char* profile;
        std::vector<std::string> items;
    };
    const Row rows[] = {
        {"IMsRdpClient9",
         "rdp.desktopSizeProfile1024x768",
         {"Zoom (100%)", "Smart sizing", "-", "Show computer list", "-", "Close"}},
        {nullptr, "rdp.desktopSizeProfileAutofit", {"Scale (100%)", "-", "Show computer list", "-", "Close"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile);
        script = FakeRdpScript();
        if (row.missing) script.missing.insert(row.missing);
        NRef<RDPSettings> settings = desktop(1024, 768);
        set(settings.get(), "rdp.desktopSizeProfile", row.profile);
        Session session(settings.get());
        ASSERT_TRUE(startDirect(session));
        EXPECT_EQ(itemTexts(session.viewer()->systemMenu()->menu()), row.items);
    }
}

// After the logon a scale goes to the running session 800 ms later; a refused update is tried again,
// ten times in all.
TEST_F(ViewerWindowTest, DisplayUpdatesAreRetriedTenTimes) {
    oneScreen(1600, 1200);
    Session session(desktop(1024, 768).get());
    ASSERT_TRUE(startDirect(session));
    MSRDPViewer* viewer = session.viewer();
    emit viewer->axWidget()->OnConnected();
    emit viewer->axWidget()->OnLoginComplete();

    // The timer runs the update.
    choose(viewer, kMSRDPMenuScale150);
    EXPECT_TRUE(viewer->displayUpdatePending());
    ASSERT_TRUE(pumpUntil([&] { return !callsNamed("UpdateSessionDisplaySettings").empty(); }));
    EXPECT_EQ(callsNamed("UpdateSessionDisplaySettings"),
              std::vector<std::string>{"UpdateSessionDisplaySettings=1024x768,150,140"});
    EXPECT_FALSE(viewer->displayUpdatePending());
    EXPECT_EQ(viewer->displayUpdateAttempts(), 0);

    // Refused: attempts 0 to 9, then given up.
    script.calls.clear();
    script.results["UpdateSessionDisplaySettings"] = kNComFail;
    LogCapture log;
    choose(viewer, kMSRDPMenuScale200);
    for (int attempt = 0; attempt < 10; ++attempt) {
        ASSERT_TRUE(viewer->displayUpdatePending()) << attempt;
        ASSERT_TRUE(QMetaObject::invokeMethod(viewer, "sessionDisplayUpdateTimerSlot"));
    }
    EXPECT_FALSE(viewer->displayUpdatePending());
    EXPECT_EQ(callsNamed("UpdateSessionDisplaySettings").size(), 10u);
    for (int attempt = 0; attempt < 10; ++attempt)
        EXPECT_TRUE(
            log.mentions(("trying to apply scale, attempt " + std::to_string(attempt) + ".").c_str()));
    EXPECT_FALSE(log.mentions("trying to apply scale, attempt 10."));
    EXPECT_TRUE(log.mentions("raw_UpdateSessionDisplaySettings failed with error 0x80004005."));
    EXPECT_TRUE(log.mentions("failed to apply scale to remote desktop."));

    // A new schedule starts the count again.
    script.results.clear();
    choose(viewer, kMSRDPMenuScale100);
    ASSERT_TRUE(viewer->displayUpdatePending());
    EXPECT_EQ(viewer->displayUpdateAttempts(), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(viewer, "sessionDisplayUpdateTimerSlot"));
    EXPECT_FALSE(viewer->displayUpdatePending());
    EXPECT_EQ(callsNamed("UpdateSessionDisplaySettings").back(),
              "UpdateSessionDisplaySettings=1024x768,100,100");
}

// A session that ends with an error stops its timers: a display update that waited is not tried
// against the closed session, and no screenshot is taken of it; a full-screen window left as the
// session ended does not come back.
TEST_F(ViewerWindowTest, ASessionEndedByAnErrorStopsItsTimers) {
    oneScreen(1600, 1200);
    struct Row {
        const char* name;
        std::function<void(MSRDPViewer*)> end;
    } rows[] = {
        {"lost connection", [](MSRDPViewer* v) { emit v->axWidget()->OnDisconnected(0x904); }},
        {"fatal error", [](MSRDPViewer* v) { emit v->axWidget()->OnFatalError(3); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script.calls.clear();
        Session session(desktop(1024, 768).get());
        ASSERT_TRUE(startDirect(session));
        NRef<MSRDPViewer> viewer(session.viewer());
        emit viewer->axWidget()->OnConnected();
        emit viewer->axWidget()->OnLoginComplete();
        choose(viewer.get(), kMSRDPMenuScale150);
        ASSERT_TRUE(viewer->displayUpdatePending());
        ASSERT_TRUE(viewer->screenshotsRunning());
        LogCapture log;
        row.end(viewer.get());
        EXPECT_EQ(session.heard->errors.size(), 1u);
        EXPECT_FALSE(viewer->displayUpdatePending());
        EXPECT_FALSE(viewer->screenshotsRunning());
        // A scale chosen afterwards is not scheduled either.
        choose(viewer.get(), kMSRDPMenuScale200);
        EXPECT_FALSE(viewer->displayUpdatePending());
        pumpFor(1.0);  // longer than the update's 800 ms
        EXPECT_TRUE(callsNamed("UpdateSessionDisplaySettings").empty());
        EXPECT_FALSE(log.mentions("trying to apply scale"));
    }
}

// Autofit: the window's size goes to the session when it changes.
TEST_F(ViewerWindowTest, AutofitSendsTheWindowsSizeAfterAResize) {
    oneScreen(1600, 1200);
    NRef<RDPSettings> settings = desktop(1024, 768);
    set(settings.get(), "rdp.desktopSizeProfile", "rdp.desktopSizeProfileAutofit");
    Session session(settings.get());
    ASSERT_TRUE(startDirect(session));
    MSRDPViewer* viewer = session.viewer();
    ASSERT_TRUE(viewer->autofit());
    emit viewer->axWidget()->OnConnected();
    emit viewer->axWidget()->OnLoginComplete();
    emit viewer->axWidget()->OnRequestLeaveFullScreen();
    viewer->axWidget()->resize(900, 700);
    ASSERT_TRUE(pumpUntil([&] { return viewer->axWidget()->size() == QSize(900, 700); }));
    ASSERT_TRUE(viewer->displayUpdatePending());
    ASSERT_TRUE(QMetaObject::invokeMethod(viewer, "sessionDisplayUpdateTimerSlot"));
    ASSERT_FALSE(callsNamed("UpdateSessionDisplaySettings").empty());
    EXPECT_EQ(callsNamed("UpdateSessionDisplaySettings").back(),
              "UpdateSessionDisplaySettings=900x700,100,100");
    EXPECT_FALSE(viewer->displayUpdatePending());
}

// Captures of the session's window become 290 x 290 PNG thumbnails with the picture's aspect; none is
// taken while the window is minimised.
TEST_F(ViewerWindowTest, CapturesBecomePNGThumbnails) {
    oneScreen(1600, 1200);
    Session session(desktop(800, 600).get());
    ASSERT_TRUE(startDirect(session));
    MSRDPViewer* viewer = session.viewer();
    viewer->takeThumbnail();
    EXPECT_FALSE(viewer->hasThumbnailCapture());  // not connected yet
    emit viewer->axWidget()->OnConnected();
    ASSERT_TRUE(pumpUntil([&] { return viewer->axWidget()->isVisible(); }));
    emit viewer->axWidget()->OnLoginComplete();  // takes one
    ASSERT_TRUE(viewer->hasThumbnailCapture());

    LogCapture log;
    NRef<NData> png = viewer->captureScreenshot(290, 290);
    ASSERT_TRUE(png);
    EXPECT_FALSE(viewer->hasThumbnailCapture());
    EXPECT_TRUE(log.mentions("w 800, h 600, bytes per line 3200, planes 1, bits per pixel 32."));
    const QByteArray bytes(reinterpret_cast<const char*>(png->bytes()), int(png->length()));
    EXPECT_TRUE(bytes.startsWith("\x89PNG"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(bytes, "PNG"));
    EXPECT_EQ(image.size(), QSize(290, 217));
    EXPECT_FALSE(viewer->captureScreenshot(290, 290));

    viewer->axWidget()->showMinimized();
    ASSERT_TRUE(viewer->isMinimized());
    viewer->takeThumbnail();
    EXPECT_FALSE(viewer->hasThumbnailCapture());
}

}  // namespace
