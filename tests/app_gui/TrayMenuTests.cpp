// The tray icon and its menu on the private Xvfb of this program (AppWindowsTests.cpp), with trayer as
// the desktop's tray: the icon docks and shows its picture, a click on it opens the menu, the menu's
// entries lead where they say, the Connect submenu follows the connection history, and the rule for
// closing the main window follows whether the icon is really shown (not without a tray host).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "app/QDTrayMenu.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "peers/TrayHostPeer.h"
#include "peers/VNCPeers.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace {

std::string trayMenuDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

// Where the tray icon's window is on the screen, as the X server has it (Qt's own answer for a window
// embedded in the tray is relative to the tray's socket).
QRect trayMenuIconPlace() {
    // Icons of earlier tests may wait for their deletion, hidden; a second shown icon would make the
    // place ambiguous (a click could land on the other controller's icon).
    QWidget* icon = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0 || !widget->isVisible())
            continue;
        if (icon) {
            ADD_FAILURE() << "more than one tray icon is shown";
            return QRect();
        }
        icon = widget;
    }
    if (!icon) return QRect();
    peers::CommandResult info =
        peers::runOnDisplay(trayMenuDisplay(), {"xwininfo", "-id", std::to_string(icon->winId())});
    if (!info.ok()) return QRect();
    auto field = [&](const char* name) {
        const size_t at = info.output.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.output.c_str() + at + std::strlen(name));
    };
    return QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                 field("Height:"));
}

NRef<NDictionary> trayMenuHistoryItem(const char* name, const char* uid, bool live) {
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(NString::stringWithUTF8String(name).get(), kQDHistoryItemName);
    if (uid) item->setObjectForKey(NString::stringWithUTF8String(uid).get(), kQDHistoryItemServerUID);
    item->setObjectForKey(NNumber::numberWithBool(live).get(), kQDHistoryItemIsLive);
    return NRef<NDictionary>(item.get());
}

std::vector<QString> trayMenuTexts(QMenu* menu) {
    std::vector<QString> texts;
    for (QAction* entry : menu->actions())
        texts.push_back(entry->isSeparator() ? QStringLiteral("-") : entry->text());
    return texts;
}

// Runs the application's loop around `action`: true when the action quit the program (the loop ended
// with 0 before the test's own end of it, 5, ran).
bool trayMenuQuitsWhile(const std::function<void()>& action) {
    QTimer::singleShot(0, [action] {
        action();
        QTimer::singleShot(0, [] { QCoreApplication::exit(5); });
    });
    return QApplication::exec() == 0;
}

// A settings file of the test's own, a tray controller of its own with counting actions, and the
// main window controller's window.
class TrayMenu : public testing::Test {
protected:
    void SetUp() override {
        settings_ = NAppSettings::sharedSettings();
        ASSERT_TRUE(settings_->loadFromPath(folder_.nfile("appsettings.plist").get()).isOK());
        // The main window controller makes the program's shared tray controller, whose icon would
        // follow the same setting and dock beside the test's own: it goes without a Qt side.
        if (NRef<QDTrayMenuController> shared = QDTrayMenuController::shared()) shared->destroyQtSide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        makeTray();
        ASSERT_TRUE(tray_->qtSide());
        EXPECT_FALSE(tray_->isTrayIconShown()) << "hidden by default";
        mainWindow_ = QDMainWindowController::shared();
    }
    void TearDown() override {
        destroyTray();
        tray_ = nullptr;
        mainWindow_->destroyWindow();
        if (tray_host_.running()) {
            tray_host_.stop();
            // Until Qt has read that the tray went, it would dock the next test's icon in the old one.
            EXPECT_TRUE(pumpUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
        }
    }

    // Qt deletes an icon's window in a later event: done here, before the next icon or the tray's end.
    void destroyTray() {
        tray_->destroyQtSide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void makeTray() {
        tray_ = nadoptNew(static_cast<QDTrayMenuController*>(QDTrayMenuController::create()));
        QDTrayMenuActions actions = tray_->actions();  // the default quitting
        actions.showServerList = [] { QDMainWindowController::shared()->activate(); };
        actions.history = [this] { return NRef<NArray>(history_.get()); };
        actions.connectToServer = [this](NString* uid) { connected_.push_back(NStringQt::toQString(uid)); };
        actions.clearHistory = [this] { ++cleared_; };
        tray_->setActions(actions);
    }
    // The end of the application's loop tells the tray that the program quits: a new one for the
    // test's next steps.
    void remakeTray() {
        destroyTray();
        makeTray();
    }
    void showIcon(bool show) {
        settings_->setBoolForKey(show, kQDTrayMenuShowIconKey);
        tray_->applySetting();
    }
    bool startTrayHost() {
        const bool started = tray_host_.start(trayMenuDisplay(), folder_.path());
        EXPECT_TRUE(started) << tray_host_.log();
        return started && pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    }

    TempFolder folder_{"traymenu"};
    peers::TrayHostPeer tray_host_;
    NRef<NAppSettings> settings_;
    NRef<QDTrayMenuController> tray_;
    NRef<QDMainWindowController> mainWindow_;
    NRef<NMutableArray> history_ = NMutableArray::array();
    std::vector<QString> connected_;
    int cleared_ = 0;
};

TEST_F(TrayMenu, WithoutATrayHostTheIconIsMissingAndClosingTheMainWindowQuits) {
    // No tray on this display (Qt hears of a tray host that ended when it reads its X events).
    ASSERT_TRUE(pumpUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
    showIcon(true);
    EXPECT_FALSE(tray_->isTrayIconShown());
    EXPECT_FALSE(tray_->qtSide()->trayIcon()->isVisible());
    EXPECT_TRUE(tray_->quitsOnLastWindowClosed());
    EXPECT_FALSE(QDTrayMenuController::keepsProgramInTray());
    mainWindow_->activate();
    QDMainWindow* window = mainWindow_->window();
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
    EXPECT_TRUE(trayMenuQuitsWhile([window] { window->close(); }));
}

TEST_F(TrayMenu, TheIconDocksAndAClickOpensTheMenuWhoseEntriesLeadWhereTheySay) {
    ASSERT_TRUE(startTrayHost());
    showIcon(true);
    ASSERT_TRUE(tray_->isTrayIconShown());
    // Docked in trayer's panel (160 x 32 at the top right corner), and its picture is on the screen.
    // The place is read anew each time: trayer first embeds the icon at its socket's place and lays
    // the panel out after.
    QRect place;
    ASSERT_TRUE(pumpUntil([&] {
        place = trayMenuIconPlace();
        if (!place.isValid() || place.width() <= 4) return false;
        QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                          .toImage();
        // The icon's navy tile fills its corners' inside; the panel behind it is grey.
        return !shot.isNull() && shot.pixelColor(3, shot.height() / 2) == QColor(0x00, 0x20, 0x4D);
    })) << "the icon's picture is not on the screen; last place "
        << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_GE(place.left(), screen.right() - 160) << place.x();
    EXPECT_LE(place.bottom(), 32) << place.y();

    // A click on the icon (the user's, through XTEST) opens the menu at the pointer.
    QMenu* menu = tray_->qtSide()->menu();
    ASSERT_TRUE(menu);
    const std::string x = std::to_string(place.center().x()), y = std::to_string(place.center().y());
    ASSERT_TRUE(peers::runOnDisplay(trayMenuDisplay(), {"xdotool", "mousemove", x, y, "click", "1"}).ok());
    ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(trayMenuTexts(menu),
              (std::vector<QString>{QStringLiteral("Connect"), QStringLiteral("Show computer list"),
                                    QStringLiteral("-"), QStringLiteral("Quit Quendal")}))
        << "no Preferences without a settings window to open";
    EXPECT_EQ(menu->actions().last(), tray_->qtSide()->quitEntry());
    menu->hide();

    // "Show computer list" brings the main window; with a settings window, "Preferences" comes second.
    int settingsShown = 0;
    QDTrayMenuActions actions = tray_->actions();
    actions.showAppSettings = [&] { ++settingsShown; };
    tray_->setActions(actions);
    menu = tray_->qtSide()->menu();
    ASSERT_EQ(trayMenuTexts(menu).size(), 5u);
    EXPECT_EQ(menu->actions().at(1), tray_->qtSide()->preferencesEntry());
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Preferences"));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(settingsShown, 1);
    menu->actions().at(2)->trigger();
    ASSERT_TRUE(mainWindow_->window());
    EXPECT_TRUE(pumpUntil([&] { return mainWindow_->window()->isVisible(); }));
    // Quit ends the program.
    QAction* quit = tray_->qtSide()->quitEntry();
    EXPECT_TRUE(trayMenuQuitsWhile([quit] { quit->trigger(); }));
}

TEST_F(TrayMenu, TheConnectMenuFollowsTheHistory) {
    struct Case {
        const char* what;
        std::vector<NRef<NDictionary>> items;
        std::vector<QString> texts;  // "-" a separator
        std::vector<bool> dotted;    // per entry before the separator
    };
    const QString separator = QStringLiteral("%%__SEPARATOR__%%");
    const std::vector<Case> cases = {
        {"empty", {}, {QStringLiteral("There is no history.")}, {}},
        {"only separators",
         {trayMenuHistoryItem("%%__SEPARATOR__%%", nullptr, false)},
         {QStringLiteral("There is no history.")},
         {}},
        {"live first, separator dropped",
         {trayMenuHistoryItem("Alpha (10.0.0.1)", "uid-alpha", true),
          trayMenuHistoryItem("%%__SEPARATOR__%%", nullptr, false),
          trayMenuHistoryItem("Beta (10.0.0.2) - RDP", "uid-beta", false)},
         {QStringLiteral("Alpha (10.0.0.1)"), QStringLiteral("Beta (10.0.0.2) - RDP"), QStringLiteral("-"),
          QStringLiteral("Clear history")},
         {true, false}},
    };
    QMenu menu;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        history_ = NMutableArray::array();
        for (const NRef<NDictionary>& item : test.items) history_->addObject(item.get());
        tray_->fillConnectMenu(&menu);
        tray_->fillConnectMenu(&menu);  // a second opening replaces the entries
        EXPECT_EQ(trayMenuTexts(&menu), test.texts);
        if (test.dotted.empty()) {
            EXPECT_FALSE(menu.actions().first()->isEnabled());
            continue;
        }
        for (size_t i = 0; i < test.dotted.size(); ++i)
            EXPECT_EQ(!menu.actions().at(int(i))->icon().isNull(), test.dotted[i]) << i;
        connected_.clear();
        menu.actions().at(1)->trigger();
        EXPECT_EQ(connected_, std::vector<QString>{QStringLiteral("uid-beta")});
        EXPECT_EQ(menu.actions().at(1)->property(kQDTrayMenuServerUIDProperty).toString(),
                  QStringLiteral("uid-beta"));
        menu.actions().last()->trigger();
        EXPECT_EQ(cleared_, 1);
    }
    // The tray's own submenu is filled when it opens.
    history_ = NMutableArray::array();
    history_->addObject(trayMenuHistoryItem("Gamma", "uid-gamma", false).get());
    QMenu* connect = tray_->qtSide()->connectMenu();
    ASSERT_TRUE(connect);
    emit connect->aboutToShow();
    EXPECT_EQ(trayMenuTexts(connect), (std::vector<QString>{QStringLiteral("Gamma"), QStringLiteral("-"),
                                                            QStringLiteral("Clear history")}));
}

TEST_F(TrayMenu, WhileTheIconIsShownClosingTheMainWindowKeepsTheProgramInTheTray) {
    ASSERT_TRUE(startTrayHost());
    showIcon(true);
    ASSERT_TRUE(tray_->isTrayIconShown());
    EXPECT_FALSE(tray_->quitsOnLastWindowClosed());
    mainWindow_->activate();
    QDMainWindow* window = mainWindow_->window();
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
    EXPECT_FALSE(trayMenuQuitsWhile([window] { window->close(); }));
    EXPECT_FALSE(window->isVisible());
    remakeTray();
    ASSERT_TRUE(tray_->isTrayIconShown());
    // The setting turned off while no window is on the screen: the main window comes back.
    showIcon(false);
    EXPECT_FALSE(tray_->isTrayIconShown());
    EXPECT_TRUE(pumpUntil([&] { return window->isVisible(); }));
    EXPECT_TRUE(trayMenuQuitsWhile([window] { window->close(); }));
    remakeTray();
    EXPECT_FALSE(tray_->isTrayIconShown());
    // The settings change announced by the settings controller is applied without being asked.
    settings_->setBoolForKey(true, kQDTrayMenuShowIconKey);
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    center->postNotificationName(NSTR("QDAppSettingsChanged"), nullptr, nullptr);
    EXPECT_TRUE(tray_->isTrayIconShown());
}

// A tray host that ends while the main window is hidden in the tray: the window comes back and closing
// it quits again; a tray host that comes later takes the icon in.
TEST_F(TrayMenu, WhenTheTrayGoesTheMainWindowComesBackAndANewTrayTakesTheIcon) {
    ASSERT_TRUE(startTrayHost());
    showIcon(true);
    ASSERT_TRUE(tray_->isTrayIconShown());
    mainWindow_->activate();
    QDMainWindow* window = mainWindow_->window();
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
    window->close();  // stays in the tray: no quit
    EXPECT_FALSE(window->isVisible());
    tray_host_.stop();
    EXPECT_TRUE(pumpUntil([&] { return window->isVisible(); }, 60.0));
    EXPECT_FALSE(tray_->isTrayIconShown());
    EXPECT_TRUE(tray_->quitsOnLastWindowClosed());
    ASSERT_TRUE(startTrayHost());
    EXPECT_TRUE(pumpUntil([&] { return tray_->isTrayIconShown(); }, 60.0));
    QRect place;
    EXPECT_TRUE(pumpUntil([&] {
        place = trayMenuIconPlace();
        return place.isValid() && place.top() < 32 && place.left() > 0;
    })) << place.x()
        << "," << place.y();
    EXPECT_FALSE(tray_->quitsOnLastWindowClosed());
}

}  // namespace
