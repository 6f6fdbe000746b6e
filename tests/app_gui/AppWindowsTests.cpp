// The application's windows and desktop services under a private Xvfb: the web engine's module with
// the program's URL schemes, the work start-up leaves until the first window is shown, the stand-in main
// window's quick connect, the master-password requester, the about window, screen metrics, resource bitmaps
// with their high-resolution variants, and the clipboard helper over the real X11 clipboard (Qt's own image
// reader and URL parser check what it writes).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ClipboardTestSupport.h"
#include "app/NClipboardHelperPosix.h"
#include "app/QDAboutDialog.h"
#include "app/QDDesktopIntegration.h"
#include "app/QDInitDialogWindowController.h"
#include "app/QDMainWindowController.h"
#include "app/QDMasterPassword.h"
#include "app/QDPlatformHelper.h"
#include "app/QDStartup.h"
#include "app/QDTrayMenu.h"
#include "dialogs/QDQtInitDialogController.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "peers/VNCPeers.h"
#include "peers/XvfbDisplay.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"
#include "ui/mainwindow/MainWindowStartup.h"
#include "ui/mainwindow/QDMainWindowQt.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferApp);
    catalog.include(nstartupOfferMainWindow);
}

namespace {

// One X display and one widget application for the whole program.
class AppWindowsDisplay : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start()) << "Xvfb did not start (package xvfb)";
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        static int argc = 1;
        static char name[] = "app_gui_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        // The main window's controller makes the program's computer-list window.
        qdInstallMainWindow();
    }
    void TearDown() override {
        if (NRef<QDMasterPasswordController> gate = QDMasterPasswordController::shared())
            gate->closeRequester();
        QDAboutDialog::destroyShared();
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
            controller->destroyWindow();
        // The shared tray controller (the main window's controller asks for it) keeps Qt objects, which
        // go only while the application exists: the class factory lets the controller go after it.
        if (NRef<QDTrayMenuController> tray = QDTrayMenuController::shared()) tray->destroyQtSide();
        application_.reset();
        xvfb_.stop();
    }

private:
    TempFolder runtime_{"xdg-runtime"};
    peers::XvfbDisplay xvfb_;
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kAppWindowsDisplay = testing::AddGlobalTestEnvironment(new AppWindowsDisplay);

NRef<NString> appWindowsText(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

// Runs the application's event loop until something quits it (true) or the safety net ends it. The
// application's own loop, not a local one: after a quit, Qt lets only the application's loop run
// again.
bool appWindowsQuitsWhile(const std::function<void()>& action) {
    QTimer safetyNet;
    safetyNet.setSingleShot(true);
    QObject::connect(&safetyNet, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safetyNet.start(120000);
    QTimer::singleShot(0, action);
    return QApplication::exec() == 0;
}

// Runs the event loop, deleting what was scheduled for deletion, until the condition holds.
bool appWindowsPumpUntil(const std::function<bool()>& condition) {
    return pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return condition();
    });
}

// A settings file of the test's own under the shared settings object, and scripted alerts.
class MasterPasswordWindow : public testing::Test {
protected:
    void SetUp() override {
        settings_ = NAppSettings::sharedSettings();
        ASSERT_TRUE(settings_->loadFromPath(folder_.nfile("appsettings.plist").get()).isOK());
        // A controller of the test's own: locked and unlocked are states of one run.
        gate_ = nadoptNew(static_cast<QDMasterPasswordController*>(QDMasterPasswordController::create()));
        gate_->setCredentialsReset([this] { ++resets_; });
        gate_->setStartAction([this] { ++starts_; });
        gate_->setIterations(1000);  // the full count takes seconds per check on a busy machine
        gate_->setClock([this] { return now_; });
        ASSERT_TRUE(gate_->setPassword(NSTR("right one")));
        helper_ = QDPlatformHelper::shared();
    }
    void TearDown() override {
        gate_->closeRequester();
        gate_->setCredentialsReset(nullptr);
        gate_->setStartAction(nullptr);
    }

    QDMasterPasswordRequester* openRequester() {
        EXPECT_TRUE(qdRunStartupGate([this] { ++starts_; }, gate_.get()));
        QDMasterPasswordRequester* requester = gate_->requester();
        EXPECT_TRUE(requester && pumpUntil([&] { return requester->isVisible(); }));
        return requester;
    }

    TempFolder folder_{"masterpw"};
    NRef<NAppSettings> settings_;
    NRef<QDMasterPasswordController> gate_;
    NRef<QDPlatformHelper> helper_;
    int resets_ = 0;
    int starts_ = 0;
    int64_t now_ = 1000000;  // the clock of the waits after wrong passwords
};

// The web engine comes as a module loaded long after the application object: its registration of
// the program's schemes still takes (the engine takes them until its first page).
TEST(AppWindows, TheWebEngineLoadsLateWithTheProgramsSchemes) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(qdWebEngineHasScheme("quendal"));  // not loaded yet
    ASSERT_TRUE(qdLoadWebEngine(QUENDAL_WEBENGINE_MODULE_PATH));
    EXPECT_TRUE(qdWebEngineLoaded());
    for (const char* name : {"quendal", "corvendconnect"}) EXPECT_TRUE(qdWebEngineHasScheme(name)) << name;
    EXPECT_FALSE(qdWebEngineHasScheme("gopher"));
    EXPECT_TRUE(qdLoadWebEngine(QUENDAL_WEBENGINE_MODULE_PATH));  // once per process
    EXPECT_FALSE(qdApplicationFontFamily().isEmpty());
}

// The deferred start-up work runs once the first window is on the screen: when it runs, the X
// server has the window mapped, and it runs once.
TEST(AppWindows, WorkAfterTheFirstWindowRunsOnceTheWindowIsMapped) {
    // Other tests' windows stay hidden meanwhile: an uncovered one would be exposed again.
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other->isVisible()) other->hide();
    QCoreApplication::processEvents();
    int runs = 0;
    std::string mapState;
    QWidget window;
    window.setWindowTitle(QStringLiteral("first-window-probe"));
    window.resize(200, 100);
    QDAfterFirstWindow after(
        [&] {
            ++runs;
            peers::CommandResult info = peers::runOnDisplay(
                std::getenv("DISPLAY"), {"xwininfo", "-id", std::to_string(window.winId())});
            mapState = info.output;
        },
        600000);  // the fallback never comes into it
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);  // nothing shown yet
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return runs > 0; }, 60.0));
    EXPECT_NE(mapState.find("IsViewable"), std::string::npos) << mapState;
    EXPECT_TRUE(after.fired());
    QWidget second;
    second.show();
    pumpUntil([&] { return second.windowHandle() && second.windowHandle()->isExposed(); }, 60.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

// A first window that waits for its picture (a viewer window before the session's first picture)
// holds the work back until the picture is shown, the window goes, or another window comes up (a
// question or an error); the window drawing itself again does not end the wait.
// No window of an earlier test is on the screen (its exposure would count as another window): every
// top-level window, the widget kit's or not, is hidden, also one shown but not exposed yet, and none is
// exposed any more.
bool hideEveryWindow() {
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other->isVisible()) other->hide();
    const bool hidden = pumpUntil(
        [] {
            bool gone = true;
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->isVisible()) window->hide();
                if (window->isExposed()) gone = false;
            }
            return gone;
        },
        60.0);
    QCoreApplication::processEvents();
    return hidden;
}

TEST(AppWindows, WorkAfterAWindowThatAwaitsItsPictureWaitsForThePictureOrAnotherWindow) {
    enum class Ending { PictureShown, WindowHidden, OtherWindowShown };
    struct Case {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {{"the picture", Ending::PictureShown},
                          {"the window hides", Ending::WindowHidden},
                          {"a question comes up", Ending::OtherWindowShown}};
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        ASSERT_TRUE(hideEveryWindow());
        int runs = 0;
        QWidget viewer;
        viewer.setWindowTitle(QStringLiteral("awaits-picture-probe"));
        viewer.resize(200, 100);
        viewer.setProperty(kQDAwaitsFirstPictureProperty, true);
        QDAfterFirstWindow after([&] { ++runs; }, 600000);  // the fallback never comes into it
        viewer.show();
        ASSERT_TRUE(
            pumpUntil([&] { return viewer.windowHandle() && viewer.windowHandle()->isExposed(); }, 60.0));
        // Everything the showing brought is handled, and the window drew itself again: still waiting.
        for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
        viewer.repaint();
        for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
        EXPECT_EQ(runs, 0) << "ran before its window's picture";
        QWidget question;
        switch (tested.ending) {
            case Ending::PictureShown:
                viewer.setProperty(kQDAwaitsFirstPictureProperty, false);
                break;
            case Ending::WindowHidden:
                viewer.hide();
                break;
            case Ending::OtherWindowShown:
                question.resize(120, 60);
                question.show();
                break;
        }
        ASSERT_TRUE(pumpUntil([&] { return runs > 0; }, 60.0));
        EXPECT_TRUE(after.fired());
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 1);
    }
}

// The exposures a window gets, whether they say exposed or not.
class ExposureCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose) ++count;
        return false;
    }
};

// A window hidden before the X server had mapped it gets the map's exposure after its hiding (the
// platform window counts itself mapped until the unmap comes back), as the about window closed at once
// did in a shuffled run on a busy machine: that is no window shown, and the work waits on for a window
// that is on the screen.
TEST(AppWindows, WorkAfterTheFirstWindowIgnoresTheExposureOfAWindowHiddenBeforeItsMapping) {
    ASSERT_TRUE(hideEveryWindow());
    int runs = 0;
    QDAfterFirstWindow after([&] { ++runs; }, 600000);  // the fallback never comes into it
    QWidget closed;
    closed.resize(120, 60);
    closed.winId();  // its window made now, so the counter sees every exposure
    ExposureCounter exposures;
    closed.windowHandle()->installEventFilter(&exposures);
    closed.show();
    closed.hide();
    // The map's exposure, then the unmap's; no window manager runs on this display, so both come.
    ASSERT_TRUE(pumpUntil([&] { return exposures.count >= 2; }, 60.0));
    for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "the exposure of a hidden window counted as a window shown";
    QWidget shown;
    shown.resize(120, 60);
    shown.show();
    ASSERT_TRUE(pumpUntil([&] { return runs > 0; }, 60.0));
    EXPECT_EQ(runs, 1);
}

// A start that shows no window still gets its deferred work, after the fallback time.
TEST(AppWindows, WorkAfterTheFirstWindowRunsWithoutAWindowAfterTheFallback) {
    int runs = 0;
    QDAfterFirstWindow after([&] { ++runs; }, 50);
    ASSERT_TRUE(pumpUntil([&] { return runs > 0; }, 60.0));
    EXPECT_EQ(runs, 1);
}

TEST_F(MasterPasswordWindow, WrongPasswordKeepsTheWindowWaitsAndTheRightOneStarts) {
    helper_->setScriptedAlertAnswers({0});
    int alerts = helper_->scriptedAlertsShown();
    QDMasterPasswordRequester* requester = openRequester();
    ASSERT_TRUE(requester);
    EXPECT_FALSE(gate_->isUnlocked());
    EXPECT_EQ(starts_, 0);
    EXPECT_TRUE(qdStartupGateHolds(gate_.get()));  // a hand-over while locked
    EXPECT_EQ(gate_->requester(), requester);      // brings up the same window
    QTest::keyClicks(requester->passwordField(), QStringLiteral("wrong"));
    QTest::mouseClick(requester->enterButton(), Qt::LeftButton);
    EXPECT_EQ(helper_->scriptedAlertsShown(), alerts + 1);  // "The master password is wrong."
    EXPECT_TRUE(requester->isVisible());
    EXPECT_EQ(starts_, 0);
    // The wait after it: Enter off, the field read-only, the time left shown.
    EXPECT_FALSE(requester->enterButton()->isEnabled());
    EXPECT_TRUE(requester->passwordField()->isReadOnly());
    EXPECT_TRUE(requester->waitLabel()->isVisible());
    EXPECT_EQ(requester->waitLabel()->text(), QStringLiteral("Try again in 1 second."));
    // Return in the field during the wait neither checks nor shows the box again.
    QTest::keyClick(requester->passwordField(), Qt::Key_Return);
    EXPECT_EQ(helper_->scriptedAlertsShown(), alerts + 1);
    EXPECT_EQ(gate_->failedAttempts(), 1);
    now_ += 1000;
    EXPECT_TRUE(pumpUntil([&] { return requester->enterButton()->isEnabled(); }));
    EXPECT_FALSE(requester->waitLabel()->isVisible());
    EXPECT_FALSE(requester->passwordField()->isReadOnly());
    requester->passwordField()->setText(QStringLiteral("right one"));
    QPointer<QDMasterPasswordRequester> watched(requester);
    QTest::mouseClick(requester->enterButton(), Qt::LeftButton);
    EXPECT_EQ(starts_, 1);
    EXPECT_TRUE(gate_->isUnlocked());
    EXPECT_FALSE(qdStartupGateHolds(gate_.get()));
    EXPECT_TRUE(appWindowsPumpUntil([&] { return watched.isNull(); }));  // deleted once answered
}

// Each wrong password in a row doubles the wait before the next check, up to its limit; a check asked
// for during the wait is refused unseen (even the right password) and not counted; the right password
// ends the series. Neither the password nor its stored form reaches the log.
TEST_F(MasterPasswordWindow, EachWrongPasswordDoublesTheWaitUpToItsLimit) {
    EXPECT_EQ(QDMasterPasswordController::waitAfterFailures(0), 0);
    EXPECT_EQ(QDMasterPasswordController::waitAfterFailures(1000), kQDMasterPasswordLongestWaitMilliseconds);
    NRef<NLogger> logger = NLogger::sharedLogger();
    logger->setMemoryOutputCapacity(400);
    if (NRef<NLoggerOutputMemory> memory = logger->memoryOutput()) memory->setMaxLevel(kNLogLevelDebug);
    const int64_t waits[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (int round = 0; round < 2; ++round) {
        int32_t failures = 0;
        for (int64_t wait : waits) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", wait " << wait);
            EXPECT_FALSE(gate_->verify(NSTR("wrong")));
            EXPECT_EQ(gate_->failedAttempts(), ++failures);
            EXPECT_EQ(gate_->remainingWaitMilliseconds(), wait);
            now_ += wait - 1;
            EXPECT_FALSE(gate_->verify(NSTR("right one"))) << "refused while the wait runs";
            EXPECT_EQ(gate_->failedAttempts(), failures) << "a refused check is not counted";
            EXPECT_EQ(gate_->remainingWaitMilliseconds(), 1);
            now_ += 1;
            EXPECT_EQ(gate_->remainingWaitMilliseconds(), 0);
        }
        EXPECT_TRUE(gate_->verify(NSTR("right one")));
        EXPECT_EQ(gate_->failedAttempts(), 0);
        EXPECT_EQ(gate_->remainingWaitMilliseconds(), 0);
    }
    NRef<NString> stored = settings_->stringForKey(NSTR("masterPassword"));
    ASSERT_TRUE(stored);
    const std::string digest = stored->UTF8String();
    const std::string hash = digest.substr(digest.rfind('$') + 1);
    NRef<NArray> lines = logger->memoryOutputLines();
    ASSERT_TRUE(lines && lines->count() > 0);
    for (uint64_t i = 0; i < lines->count(); ++i) {
        NString* line = ncast<NString>(lines->objectAtIndexNoRetain(i));
        const std::string text = line ? line->UTF8String() : "";
        EXPECT_EQ(text.find("right one"), std::string::npos) << text;
        EXPECT_EQ(text.find(hash), std::string::npos) << text;
    }
}

TEST_F(MasterPasswordWindow, ClosingOrQuittingTheRequesterQuits) {
    QDMasterPasswordRequester* requester = openRequester();
    ASSERT_TRUE(requester);
    QPointer<QDMasterPasswordRequester> closed(requester);
    EXPECT_TRUE(appWindowsQuitsWhile([requester] { requester->close(); }));
    EXPECT_EQ(starts_, 0);
    EXPECT_TRUE(appWindowsPumpUntil([&] { return closed.isNull(); }));
    requester = openRequester();
    ASSERT_TRUE(requester);
    EXPECT_TRUE(appWindowsQuitsWhile([requester] { requester->quitButton()->click(); }));
    EXPECT_EQ(starts_, 0);
    EXPECT_TRUE(gate_->isSet());
}

TEST_F(MasterPasswordWindow, ForgetAsksThenWipesCredentialsAndStarts) {
    helper_->setScriptedAlertAnswers({1, 0});  // Cancel, then OK
    QDMasterPasswordRequester* requester = openRequester();
    ASSERT_TRUE(requester);
    requester->forgotButton()->click();
    EXPECT_EQ(resets_, 0);
    EXPECT_TRUE(gate_->isSet());
    EXPECT_TRUE(requester->isVisible());
    requester->forgotButton()->click();
    EXPECT_EQ(resets_, 1);
    EXPECT_EQ(starts_, 1);
    EXPECT_FALSE(gate_->isSet());
    NRef<NAppSettingsGeneric> reread = nnew<NAppSettingsGeneric>();
    ASSERT_TRUE(reread->loadFromPath(folder_.nfile("appsettings.plist").get()).isOK());
    EXPECT_FALSE(reread->objectForKey(NSTR("masterPassword")));
}

TEST(AppWindows, ConnectProgressPagesShowTheWindowAgainAfterAClose) {
    NRef<QDInitDialogWindowController> controller = NRef<QDInitDialogWindowController>::adoptNew(
        static_cast<QDInitDialogWindowController*>(QDInitDialogWindowController::create()));
    NRef<RFBServerSettings> settings =
        RFBServerSettings::settingsWithConnectionType(kQDConnectionTypeVNC, NSTR("Alpha"), nullptr, nullptr);
    ASSERT_TRUE(settings);
    controller->initWithSettings(settings.get());
    QDQtInitDialogController* window = controller->window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->dialog()->isVisible()) << "created hidden";
    controller->showConnecting();
    EXPECT_FALSE(window->dialog()->isVisible()) << "a progress page waits for its grace";
    ASSERT_TRUE(pumpUntil([&] { return window->dialog()->isVisible(); }));
    EXPECT_EQ(window->headingLabel()->text(), QStringLiteral("Connecting..."));
    controller->close();
    EXPECT_FALSE(window->dialog()->isVisible());
    controller->showError(NSTR("It broke."), false);
    EXPECT_TRUE(window->dialog()->isVisible()) << "a later error is seen at once";
    EXPECT_FALSE(window->progressBar()) << "the error page has no progress bar";
    controller->setProgress(50);  // nothing to set on this page
    controller->showProgressText(NSTR("Receiving screen..."));
    ASSERT_TRUE(window->progressBar()) << "on a shown window a progress page comes at once";
    controller->setProgress(50);
    EXPECT_EQ(window->progressBar()->value(), 50);
    controller->showAMTPassword();
    EXPECT_EQ(window->progressBar()->value(), 50) << "an AMT request keeps the page";
    controller->close();
}

// A connection that is done (or fails) within the grace never shows its progress window; one that
// takes longer shows the latest progress page with the value set meanwhile.
TEST(AppWindows, ConnectProgressWindowWaitsForItsGrace) {
    NRef<RFBServerSettings> settings =
        RFBServerSettings::settingsWithConnectionType(kQDConnectionTypeVNC, NSTR("Alpha"), nullptr, nullptr);
    ASSERT_TRUE(settings);
    auto make = [&] {
        NRef<QDInitDialogWindowController> made = NRef<QDInitDialogWindowController>::adoptNew(
            static_cast<QDInitDialogWindowController*>(QDInitDialogWindowController::create()));
        made->initWithSettings(settings.get());
        return made;
    };
    // Timers of one thread fire in the order of their ends: this one ends after every grace.
    auto pastTheGrace = [] {
        bool ended = false;
        QTimer::singleShot(kQDInitDialogProgressGraceMilliseconds * 2, [&ended] { ended = true; });
        return pumpUntil([&] { return ended; });
    };

    NRef<QDInitDialogWindowController> quick = make();
    quick->showConnecting();
    quick->showProgressText(NSTR("Receiving screen..."));
    quick->close();
    EXPECT_FALSE(quick->hasWaitingPage());
    ASSERT_TRUE(pastTheGrace());
    EXPECT_FALSE(quick->window()->dialog()->isVisible()) << "closed within the grace: never shown";

    NRef<QDInitDialogWindowController> refused = make();
    refused->showConnecting();
    refused->showError(NSTR("Connection refused"), true);
    EXPECT_TRUE(refused->window()->dialog()->isVisible()) << "an error shows at once";
    EXPECT_FALSE(refused->window()->progressBar());
    ASSERT_TRUE(pastTheGrace());
    EXPECT_FALSE(refused->window()->progressBar()) << "the dropped progress page does not replace the error";
    refused->close();

    // A page fits its window after running the queued events; a close among them (the connection
    // done meanwhile) leaves the window closed.
    NRef<QDInitDialogWindowController> raced = make();
    QMetaObject::invokeMethod(
        qApp, [&] { raced->close(); }, Qt::QueuedConnection);
    raced->showError(NSTR("It broke."), true);
    EXPECT_FALSE(raced->window()->dialog()->isVisible()) << "closed while the error page was fitted";

    NRef<QDInitDialogWindowController> slow = make();
    slow->showConnecting();
    slow->showProgressText(NSTR("Receiving screen..."));
    slow->setProgress(40);
    EXPECT_FALSE(slow->window()->dialog()->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return slow->window()->dialog()->isVisible(); }));
    ASSERT_TRUE(slow->window()->progressBar()) << "the latest progress page is the one shown";
    EXPECT_EQ(slow->window()->progressBar()->value(), 40);
    slow->close();
}

TEST(AppWindows, AboutPanelIsOneWindowThatEscapeHides) {
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    helper->showAboutPanel();
    QDAboutDialog* about = QDAboutDialog::shared();
    ASSERT_TRUE(pumpUntil([&] { return about->isVisible(); }));
    EXPECT_TRUE(about->windowTitle().contains(QStringLiteral("Quendal")));
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !about->isVisible(); }));
    helper->showAboutPanel();
    EXPECT_EQ(QDAboutDialog::shared(), about);
    EXPECT_TRUE(pumpUntil([&] { return about->isVisible(); }));
    about->hide();
}

TEST(AppWindows, AddressesOpenThroughTheDesktopsHandler) {
    // A Qt widget with a slot taking a URL stands in for the desktop's browser: it only keeps it.
    QTextBrowser browser;
    browser.setOpenLinks(false);
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "setSource");
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    EXPECT_FALSE(helper->openURL(nullptr));
    EXPECT_FALSE(helper->openURL(NSTR("no address at all")));
    EXPECT_TRUE(helper->openHelp());
    EXPECT_EQ(browser.source().toString().toStdString(), QDPlatformHelper::helpURL()->UTF8String());
    EXPECT_TRUE(helper->openForum());
    EXPECT_EQ(browser.source().toString().toStdString(), QDPlatformHelper::forumURL()->UTF8String());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

TEST(AppWindows, ScreenMetricsAreThePrimaryScreens) {
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    int64_t width = 0, height = 0, x = -1, y = -1, availableWidth = 0, availableHeight = 0;
    helper->primaryScreenSize(&width, &height);
    helper->availableScreenRect(&x, &y, &availableWidth, &availableHeight);
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(width, screen.width());
    EXPECT_EQ(height, screen.height());
    EXPECT_GT(width, 0);
    EXPECT_TRUE(x >= 0 && y >= 0 && availableWidth > 0 && x + availableWidth <= width &&
                y + availableHeight <= height);
    // Logical DPI over 96 when both directions agree (Xvfb's need not), else the pixel ratio.
    QScreen* primary = QGuiApplication::primaryScreen();
    bool square = primary->logicalDotsPerInchX() == primary->logicalDotsPerInchY();
    EXPECT_DOUBLE_EQ(helper->screenScaleFactor(),
                     square ? primary->logicalDotsPerInch() / 96.0 : primary->devicePixelRatio());
    EXPECT_DOUBLE_EQ(helper->scaleFactor(), 1.0);
}

TEST(AppWindows, ResourceBitmapsFindTheirHighResolutionVariant) {
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    struct Case {
        const char* name;
        int64_t normalWidth;
        int64_t highWidth;  // 0: not loadable at all
    } cases[] = {
        {"apptest/pic.png", 2, 4},          // only the "_2x" variant, before the extension
        {"apptest/both.png", 1, 2},         // "@2x" wins over "_2x"
        {"apptest/solo.png", 5, 5},         // no variant: the normal bitmap
        {"apptest/dotted.v2/plain", 1, 2},  // the dot of a folder is no extension
        {"apptest/empty.png", 0, 0},        // an empty resource is none
        {"apptest/missing.png", 0, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        NRef<NString> name = appWindowsText(item.name);
        NResult loaded = helper->loadBitmap(name.get());
        helper->useHighResolutionBitmaps(false);
        NRef<NBitmap> normal = helper->cachedBitmap(name.get());
        helper->useHighResolutionBitmaps(true);
        NRef<NBitmap> high = helper->cachedBitmap(name.get());
        helper->useHighResolutionBitmaps(false);
        if (!item.highWidth) {
            EXPECT_FALSE(loaded.isOK());
            EXPECT_FALSE(normal);
            EXPECT_FALSE(high);
            continue;
        }
        ASSERT_TRUE(loaded.isOK());
        ASSERT_TRUE(normal && high);
        EXPECT_EQ(normal->size().width, item.normalWidth);
        EXPECT_EQ(high->size().width, item.highWidth);
        EXPECT_TRUE(helper->loadBitmap(name.get()).isOK());  // cached: still there
    }
}

// The clipboard helper against the X11 clipboard that Qt's own classes read and write.
class ClipboardHelperWindow : public testing::Test {
protected:
    void SetUp() override {
        helper_ = NClipboardHelperPosix::create();
        ASSERT_TRUE(helper_);
    }
    // Waits until the clipboard offers the format (the X server answers asynchronously).
    bool offers(const char* format) {
        return pumpUntil([&] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            return data && data->hasFormat(QString::fromLatin1(format));
        });
    }
    NRef<NClipboardHelperPosix> helper_;
};

TEST_F(ClipboardHelperWindow, TextUUIDsAndFilesTravelThroughTheSystemClipboard) {
    TempFolder files("clip files");
    std::string folder = files.file("a folder \xC3\xA9");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(writeFile(files.file("x#y%z.txt"), "x"));
    EXPECT_FALSE(helper_->setStringOrUUIDs(NSTR("closed"), false).isOK());  // not open
    ASSERT_TRUE(helper_->openClipboard(true).isOK());
    EXPECT_FALSE(helper_->openClipboard(true).isOK());
    EXPECT_TRUE(helper_->setStringOrUUIDs(NSTR("h\xC3\xA9llo\nworld"), false).isOK());
    EXPECT_TRUE(helper_->setStringOrUUIDs(NSTR("u-1\nu-2"), true).isOK());
    NRef<NMutableArray> paths = NMutableArray::array();
    paths->addObject(appWindowsText(folder).get());
    paths->addObject(appWindowsText(files.file("x#y%z.txt")).get());
    EXPECT_TRUE(helper_->setDataOfType(paths.get(), kNClipboardTypeFiles).isOK());
    EXPECT_FALSE(helper_->setDataOfType(NSTR("x"), kNClipboardTypeHTML).isOK());  // not writable
    ASSERT_TRUE(helper_->closeClipboard().isOK());
    ASSERT_TRUE(offers("text/uri-list"));

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("h\xC3\xA9llo\nworld"));
    QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile().toStdString(), folder);  // Qt's parser reads our encoding
    EXPECT_EQ(urls[1].toLocalFile().toStdString(), files.file("x#y%z.txt"));

    NRef<NString> text = helper_->string(false);
    NRef<NString> uuids = helper_->string(true);
    ASSERT_TRUE(text && uuids);
    EXPECT_STREQ(text->UTF8String(), "h\xC3\xA9llo\nworld");
    EXPECT_STREQ(uuids->UTF8String(), "u-1\nu-2");
    NRef<NObject> read = helper_->dataOfType(kNClipboardTypeFiles);
    NArray* list = ncast<NArray>(read.get());
    ASSERT_TRUE(list && list->count() == 2);
    NRef<NObject> first = list->objectAtIndex(0);
    NDictionary* entry = ncast<NDictionary>(first.get());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->stringForKey(NSTR("path"))->stdString(NStringEncodingUTF8), folder);
    EXPECT_TRUE(entry->boolForKey(NSTR("is_dir")));
    EXPECT_FALSE(helper_->dataOfType(kNClipboardTypeRTF));
}

// Content like a file contract this program put on the clipboard: "SKIPQD" and a file list that counts
// how often it is asked for (each ask would fetch every file from the other computer).
std::atomic<int> gContractListReads{0};

class ContractLikeMimeData : public QMimeData {
public:
    QStringList formats() const override {
        return {QStringLiteral("SKIPQD"), QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
    }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QVariant::Type) const override {
        if (type == QLatin1String("text/uri-list")) {
            ++gContractListReads;
            return QByteArray("file:///tmp/pasted\r\n");
        }
        if (type == QLatin1String("SKIPQD")) return QByteArray("\x01\x00\x00\x00", 4);
        if (type == QLatin1String("text/plain")) return QByteArray("plain");
        return QVariant();
    }
};

TEST_F(ClipboardHelperWindow, AFileContractOfThisProgramIsNeitherReadNorKept) {
    gContractListReads = 0;
    appGuiSetClipboard(new ContractLikeMimeData);  // the clipboard owns it
    ASSERT_TRUE(offers("SKIPQD"));
    EXPECT_FALSE(helper_->dataOfType(kNClipboardTypeFiles));
    EXPECT_FALSE(helper_->dataOfType(kNClipboardTypeFileContract));
    // An open that keeps the content keeps none of it: a text written now replaces the contract.
    ASSERT_TRUE(helper_->openClipboard(false).isOK());
    EXPECT_TRUE(helper_->setStringOrUUIDs(NSTR("after"), false).isOK());
    ASSERT_TRUE(helper_->closeClipboard().isOK());
    ASSERT_TRUE(pumpUntil([] { return QGuiApplication::clipboard()->text() == QLatin1String("after"); }));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("SKIPQD")));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_EQ(gContractListReads.load(), 0);
}

TEST_F(ClipboardHelperWindow, PicturesAndHTMLKeepTheirFormsAndBigTypesAreSkipped) {
    // A 3x2 24-bit DIB (rows padded to four bytes) written as type 3 is a BMP Qt can read.
    std::string dib(40, '\0');
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) dib[at + i] = char((value >> (8 * i)) & 0xff);
    };
    put32(0, 40);
    put32(4, 3);
    put32(8, 2);
    dib[12] = 1;
    dib[14] = 24;
    dib += std::string(2 * 12, '\x7f');
    NRef<NData> dibData = NData::dataWithBytes(dib.data(), dib.size());
    ASSERT_TRUE(helper_->openClipboard(true).isOK());
    ASSERT_TRUE(helper_->setDataOfType(dibData.get(), kNClipboardTypeDIB).isOK());
    ASSERT_TRUE(helper_->closeClipboard().isOK());
    ASSERT_TRUE(offers("image/bmp"));
    QImage image =
        QImage::fromData(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/bmp")), "BMP");
    EXPECT_EQ(image.size(), QSize(3, 2));
    NRef<NObject> back = helper_->dataOfType(kNClipboardTypeDIB);
    NData* backData = ncast<NData>(back.get());
    ASSERT_TRUE(backData);
    EXPECT_TRUE(backData->isEqual(dibData.get()));
    std::string broken = dib.substr(0, 20);  // a header cut short is refused
    NRef<NData> brokenData = NData::dataWithBytes(broken.data(), broken.size());
    ASSERT_TRUE(helper_->openClipboard(false).isOK());
    EXPECT_FALSE(helper_->setDataOfType(brokenData.get(), kNClipboardTypeDIB).isOK());
    ASSERT_TRUE(helper_->closeClipboard().isOK());

    // HTML from another program reads as a CF_HTML block whose offsets point at the fragment.
    auto* mime = new QMimeData;
    QByteArray big(4000, 'w');
    mime->setHtml(QStringLiteral("<b>bold</b>"));
    mime->setText(QString::fromLatin1(big));
    appGuiSetClipboard(mime);
    ASSERT_TRUE(offers("text/html"));
    NRef<NObject> html = helper_->dataOfType(kNClipboardTypeHTML);
    NData* block = ncast<NData>(html.get());
    ASSERT_TRUE(block);
    std::string cf(reinterpret_cast<const char*>(block->bytes()), size_t(block->length()));
    auto number = [&](const char* field) {
        size_t at = cf.find(field);
        return at == std::string::npos
                   ? size_t(0)
                   : size_t(std::strtoul(cf.c_str() + at + std::strlen(field), nullptr, 10));
    };
    EXPECT_EQ(cf.compare(0, 12, "Version:0.9\r"), 0);
    EXPECT_EQ(cf.substr(number("StartFragment:"), number("EndFragment:") - number("StartFragment:")),
              "<b>bold</b>");
    EXPECT_EQ(number("EndHTML:"), cf.size());
    EXPECT_EQ(cf.compare(number("StartHTML:"), 6, "<html>"), 0);

    // The big text does not fit 1000 bytes; the smaller HTML after it still does.
    NRef<NArray> fitting = helper_->typesFittingSize(1000, false);
    ASSERT_TRUE(fitting);
    ASSERT_EQ(fitting->count(), 1u);
    NRef<NObject> only = fitting->objectAtIndex(0);
    EXPECT_EQ(ncast<NNumber>(only.get())->intValue(), kNClipboardTypeHTML);
    EXPECT_EQ(helper_->typesFittingSize(100000, false)->count(), 2u);
}

}  // namespace
