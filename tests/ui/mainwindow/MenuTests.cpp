// The main window's menus and the numbered actions behind them, on the real window on the tests'
// Xvfb: action ids change the display settings and open the product's pages (a text browser stands in
// for the desktop's browser), the View menu's marks follow the settings, the Actions menu is rebuilt
// from the selection and performs its entries, the Window menu lists windows that register and forgets
// them when they close, and the Account menu follows the cloud status.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <memory>

#include "MainWindowTestSupport.h"
#include "app/QDDispatcher.h"
#include "app/QDPlatformHelper.h"
#include "app/QDSessionObjects.h"
#include "chat/qt/QDChatWindowController.h"
#include "discovery/QDNetScannerInet.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "ui/mainwindow/QDActionsController.h"
#include "ui/mainwindow/QDCloudPageWebViewWindow.h"
#include "ui/mainwindow/QDServerViewController.h"
#include "ui/mainwindow/QDSidebarViewController.h"
#include "ui/serverlist/QDServerListCellData.h"

namespace {

using mainwindowtest::AlertAnswerer;
using mainwindowtest::MainWindowTest;
using mainwindowtest::str;
using mainwindowtest::text;

class MenuTest : public MainWindowTest {
protected:
    // The menu bar's entry that carries the action id, or null.
    static QAction* entryWithID(QWidget* window, int id) {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->property(kQDActionIDProperty).toInt() == id) return action;
        return nullptr;
    }
    static QStringList texts(QMenu* menu) {
        QStringList result;
        for (QAction* action : menu->actions())
            result << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    }
    int32_t intSetting(const char* key) {
        NRef<NObject> value = settings_->objectForKey(text(key).get());
        auto* number = ncast<NNumber>(value.get());
        return number ? number->intValue() : -1;
    }
    bool boolSetting(const char* key) { return settings_->boolForKey(text(key).get()); }
};

// Each display action, chosen from its menu entry where the menus carry it, stores its setting and
// the window's marks follow.
TEST_F(MenuTest, DisplayActionsStoreTheirSettings) {
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    struct Case {
        int id;
        const char* key;
        int32_t value;
    };
    const Case cases[] = {
        {kQDActionIDTableMode, "mac.serverListMode", 0},
        {kQDActionIDGridMode, "mac.serverListMode", 2},
        {kQDActionIDListMode, "mac.serverListMode", 1},
        {kQDActionIDSortByAddress, "mac.serversSortType", 1},
        {kQDActionIDSortByOnlineStatus, "mac.serversSortType", 2},
        {kQDActionIDSortByName, "mac.serversSortType", 0},
        {kQDActionIDHideScanners, "mac.showScannerList", 0},
        {kQDActionIDShowScanners, "mac.showScannerList", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (QAction* entry = entryWithID(shown, c.id)) {
            entry->trigger();
            EXPECT_TRUE(entry->isChecked());
        } else {
            QDActionsController::shared()->performAction(c.id);
        }
        EXPECT_EQ(intSetting(c.key), c.value);
    }
}

// A column switch stores the negated value each time; a sort by a column is offered only while the
// column is shown.
TEST_F(MenuTest, ColumnSwitchesToggleAndGateTheirSorts) {
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    QAction* osColumn = entryWithID(shown, kQDActionIDShowOSColumn);
    ASSERT_TRUE(osColumn);
    for (int round = 0; round < 2; ++round) {
        const bool before = boolSetting("isShowingOSColumn");
        osColumn->trigger();
        EXPECT_EQ(boolSetting("isShowingOSColumn"), !before);
        EXPECT_EQ(osColumn->isChecked(), !before);
        EXPECT_TRUE(pumpUntil([&] { return shown->sortAction(3)->isVisible() == !before; }));
        EXPECT_EQ(shown->sortAction(3)->isEnabled(), !before);
    }
}

// The help entries open the product's pages in the desktop's browser; an entry without an id and an
// unknown id do nothing.
TEST_F(MenuTest, HelpEntriesOpenTheProductsPages) {
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    QTextBrowser browser;
    browser.setOpenLinks(false);
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "setSource");
    struct Case {
        int id;
        NRef<NString> url;
    };
    const Case cases[] = {{kQDActionIDLeaveFeedback, QDPlatformHelper::forumURL()},
                          {kQDActionIDContactSupport, QDPlatformHelper::supportURL()},
                          {kQDActionIDTwitter, QDPlatformHelper::twitterPageURL()},
                          {kQDActionIDFacebook, QDPlatformHelper::facebookPageURL()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QAction* entry = entryWithID(shown, c.id);
        ASSERT_TRUE(entry);
        entry->trigger();
        EXPECT_EQ(browser.source().toString().toStdString(), str(c.url.get()));
    }
    QSignalSpy opened(&browser, &QTextBrowser::sourceChanged);
    QAction plain(QStringLiteral("no id"));
    QObject::connect(&plain, &QAction::triggered, QDActionsController::shared()->bridge(),
                     &QDActionsControllerQtBridge::action);
    plain.trigger();
    QDActionsController::shared()->performAction(4242);
    EXPECT_EQ(opened.count(), 0);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// The Actions menu shows the selection's actions (without the layout marks and the menu-only copy
// of "Edit"), or the empty message disabled; an entry performs its action (here a confirmed removal).
TEST_F(MenuTest, TheActionsMenuFollowsTheSelection) {
    NRef<NString> uid = storeComputer("Menu desk")->serverUid();
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    QDServerViewController* panel = shown->serverViewController();
    controller_->setSelectedScannerUID(NSTR("__allServers__"));
    panel->selectServers(NArray::array().get());
    ASSERT_TRUE(pumpUntil([&] { return shown->actionsMenu()->actions().size() == 1; }));
    QAction* empty = shown->actionsMenu()->actions().first();
    EXPECT_FALSE(empty->isEnabled());
    NRef<NDictionary> data = panel->actionsData();
    NRef<NObject> message = data ? data->objectForKey(kQDActionDataEmptyMessage) : NRef<NObject>();
    EXPECT_EQ(empty->text(), NStringQt::toQString(ncast<NString>(message.get())));

    panel->selectServers(NArray::arrayWithObject(uid.get()).get());
    ASSERT_TRUE(pumpUntil([&] { return shown->actionsMenu()->actions().size() > 1; }));
    const QStringList entries = texts(shown->actionsMenu());
    EXPECT_TRUE(entries.first().startsWith(QStringLiteral("Control"))) << entries.join('|').toStdString();
    EXPECT_EQ(entries.filter(QStringLiteral("Edit")).size(), 1) << entries.join('|').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("-")));
    QAction* remove = nullptr;
    for (QAction* action : shown->actionsMenu()->actions()) {
        if (action->text().startsWith(QStringLiteral("Edit"))) {
            EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        }
        if (action->text() == QStringLiteral("Remove")) remove = action;
    }
    ASSERT_TRUE(remove) << entries.join('|').toStdString();
    // The entry's removal rebuilds the menu while the entry still runs.
    AlertAnswerer answering({QStringLiteral("Remove")});
    remove->trigger();
    ASSERT_EQ(answering.seen().size(), 1u);
    EXPECT_EQ(answering.seen()[0].title, QStringLiteral("Remove computer"));
    EXPECT_TRUE(pumpUntil([&] { return !list_->serverWithUid(uid.get()); }));
    EXPECT_TRUE(pumpUntil([&] { return !shown->actionsMenu()->actions().first()->isEnabled(); }));
}

// "Edit..." is enabled exactly while it opens something: one stored computer selected, and an
// editor to open it in; it opens that computer. Ctrl+N opens the editor over a new VNC computer,
// and "Quit" is on Ctrl+Q.
TEST_F(MenuTest, EditAndTheShortcutsOpenWhatTheySay) {
    struct Run {
        std::string name;
        bool isNew;
    };
    std::vector<Run> runs;
    QDMainWindowController::setServerEditorRunner(
        [&](QDCommonSettings* settings, bool isNew, QWidget*, NRef<QDCommonSettings>*) {
            auto* server = ncast<RFBServerSettings>(settings);
            runs.push_back({server ? str(server->name().get()) : std::string(), isNew});
            return 0;
        });
    NRef<NString> desk = storeComputer("Edit desk")->serverUid();
    NRef<NString> other = storeComputer("Other desk")->serverUid();
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    QDServerViewController* panel = shown->serverViewController();
    QPushButton* edit = panel->editComputerButton();
    controller_->setSelectedScannerUID(NSTR("__allServers__"));
    NRef<NMutableArray> both = NMutableArray::array();
    both->addObject(desk.get());
    both->addObject(other.get());
    struct Case {
        const char* what;
        NRef<NArray> selected;
        bool enabled;
    };
    const Case cases[] = {
        {"nothing", NArray::array(), false},
        {"one", NArray::arrayWithObject(desk.get()), true},
        {"two", both, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel->selectServers(c.selected.get());
        EXPECT_TRUE(pumpUntil([&] { return edit->isEnabled() == c.enabled; }));
    }
    panel->selectServers(NArray::arrayWithObject(desk.get()).get());
    ASSERT_TRUE(pumpUntil([&] { return edit->isEnabled(); }));
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "Edit desk");
    EXPECT_FALSE(runs[0].isNew);

    QAction* newVNC = entryWithID(shown, kQDActionIDNewVNCServer);
    ASSERT_TRUE(newVNC);
    EXPECT_EQ(newVNC->shortcut(), QKeySequence(QKeySequence::New));
    shown->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return shown->isActiveWindow(); }));
    QTest::keyClick(shown, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return runs.size() == 2; }));
    EXPECT_TRUE(runs[1].isNew);
    QAction* quit = nullptr;
    for (QAction* action : shown->findChildren<QAction*>())
        if (action->text().startsWith(QStringLiteral("Quit"))) quit = action;
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));

    // Without an editor nothing opens, so the button stays off.
    QDMainWindowController::setServerEditorRunner(nullptr);
    panel->selectServers(NArray::array().get());
    panel->selectServers(NArray::arrayWithObject(other.get()).get());
    QApplication::processEvents();
    EXPECT_FALSE(edit->isEnabled());
}

// A window of the Window menu: a top-level widget with a title of its own.
class ListedWindow : public QWidget, public QDWindowsMenuEntry {
public:
    explicit ListedWindow(const QString& title) { setWindowTitle(title); }
    void bringToFront() override {
        ++broughtToFront;
        show();
        raise();
        activateWindow();
    }
    QString windowsMenuTitle() override { return windowTitle(); }
    int broughtToFront = 0;
};

// A session's viewer as the Dispatcher lists it.
class ListedViewer : public QDSessionViewer {
public:
    void bringToFront() override { ++broughtToFront; }
    QString windowsMenuTitle() override { return QStringLiteral("Viewer desk"); }
    void setFocused(bool) override {}
    NRef<NData> captureScreenshot(int32_t, int32_t) override { return nullptr; }
    void closeViewer(bool) override {}
    void cleanup() override {}
    int broughtToFront = 0;
};

// Windows list themselves once (not with an empty title), the menu reads their titles when it opens,
// its entries bring them forward, and a closed or destroyed window leaves it; the separator above the
// windows shows only while one is listed. Windows listed before the main window is made are listed
// in it too.
TEST_F(MenuTest, TheWindowMenuListsOpenWindows) {
    auto first = std::make_unique<ListedWindow>(QStringLiteral("Files of desk"));
    ListedWindow untitled{QString()};
    NRef<ListedViewer> viewer = nnew<ListedViewer>();
    QDMainWindowController::addWindowsMenuEntry(first.get(), first.get());
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    auto listed = [&] {
        QStringList titles;
        for (QAction* action : shown->windowsMenuActions()) titles << action->text();
        return titles;
    };
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Files of desk")});
    QDMainWindowController::addWindowsMenuEntry(first.get(), first.get());
    QDMainWindowController::addWindowsMenuEntry(&untitled, &untitled);
    controller_->addWindowToWindowsMenu(viewer.get());
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Files of desk"), QStringLiteral("Viewer desk")}));
    EXPECT_TRUE(shown->windowsMenuSeparator()->isVisible());

    first->setWindowTitle(QStringLiteral("Files of desk 2"));
    emit shown->windowMenu()->aboutToShow();
    EXPECT_EQ(listed().first(), QStringLiteral("Files of desk 2"));
    shown->windowsMenuActions().first()->trigger();
    EXPECT_EQ(first->broughtToFront, 1);
    EXPECT_TRUE(pumpUntil([&] { return first->isActiveWindow(); }));
    shown->bringAllToFrontSlot();
    EXPECT_EQ(first->broughtToFront, 2);
    EXPECT_EQ(viewer->broughtToFront, 1);

    controller_->removeWindowFromWindowsMenu(viewer.get());
    controller_->removeWindowFromWindowsMenu(viewer.get());  // listed no more: nothing happens
    // The Dispatcher lists an RDP viewer's window while it is open.
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    ASSERT_TRUE(dispatcher);
    dispatcher->msrdpViewerWindowCreated(viewer.get());
    EXPECT_TRUE(listed().contains(QStringLiteral("Viewer desk")));
    dispatcher->msrdpViewerWindowClosed(viewer.get());
    EXPECT_FALSE(listed().contains(QStringLiteral("Viewer desk")));
    first.reset();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(shown->windowsMenuSeparator()->isVisible());
}

// The Account menu's status line and entries for each cloud status.
TEST_F(MenuTest, TheAccountMenuFollowsTheCloudStatus) {
    struct Case {
        int32_t status;
        const char* line;
        bool open;
        bool logIn;
        bool logOut;
    };
    const Case cases[] = {
        {0, "Not logged in", false, true, false},        {1, "Not logged in", false, true, false},
        {13, "Confirm Required", false, false, true},    {3, "Logged in: ann@example.org", true, false, true},
        {99, "Unknown status (99)", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const QDAccountMenuState state =
            QDMainWindowQt::accountMenuState(c.status, QStringLiteral("ann@example.org"));
        EXPECT_EQ(state.statusLine.toStdString(), c.line);
        EXPECT_EQ(state.showsOpen, c.open);
        EXPECT_EQ(state.showsLogIn, c.logIn);
        EXPECT_EQ(state.showsLogOut, c.logOut);
    }
    NRef<NString> known = QDNetScannerInet::statusText(8);
    ASSERT_TRUE(known);
    EXPECT_EQ(QDMainWindowQt::accountMenuState(8, QString()).statusLine, NStringQt::toQString(known.get()));

    // The window without a signed-in account.
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->accountMenu());
    EXPECT_EQ(shown->accountStatusAction()->text(), QStringLiteral("Not logged in"));
    EXPECT_FALSE(shown->accountStatusAction()->isEnabled());
    EXPECT_FALSE(shown->openHubAction()->isVisible());
    EXPECT_TRUE(shown->logInAction()->isVisible());
    EXPECT_FALSE(shown->logOutAction()->isVisible());
}

// "Log in" brings the cloud page forward (telling first that the cloud cannot be reached when the
// gateway gave no sign-in address);
// "Chat" shows the chat window, and a computer's chat shows it waiting for that computer's
// conversation.
TEST_F(MenuTest, SignInAndChatEntriesReachTheirPages) {
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    QStringList messages;
    controller_->setMessagePresenter([&messages](const QString& title, const QString& message) {
        messages << title + QLatin1Char('|') + message;
    });
    QAction* logIn = entryWithID(shown, kQDActionIDCloudLogin);
    ASSERT_TRUE(logIn);
    logIn->trigger();
    // Without the gateway there is no sign-in page: the message says the cloud cannot be reached.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Log in|The cloud cannot be reached")))
        << messages[0].toStdString();
    EXPECT_EQ(str(shown->sidebarController()->currentScannerUID().get()), "__sidebar_item_uid_cloud__");

    QDChatWindowController* chat = shown->chatWindowController();
    ASSERT_TRUE(chat);
    QAction* chatEntry = entryWithID(shown, kQDActionIDShowChatWindow);
    ASSERT_TRUE(chatEntry);
    EXPECT_TRUE(texts(shown->windowMenu()).contains(QStringLiteral("Chat")));
    chatEntry->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return chat->window() && chat->window()->isVisible(); }));
    chat->window()->hide();
    controller_->startChatWithServer(text("MACHINE-7").get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return chat->window()->isVisible(); }));
    EXPECT_EQ(str(chat->pendingMachineUID().get()), "MACHINE-7");
    chat->window()->hide();
}

// A computer's hub page window is listed in the Window menu while it is open.
TEST_F(MenuTest, HubWindowsAreListedWhileOpen) {
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    shown->startHubAction(text("machine-9").get(), text("reports/overview").get());
    QPointer<QDCloudPageWebViewWindow> hub =
        shown->serverViewController()->hubWindow(text("machine-9").get(), text("reports/overview").get());
    ASSERT_TRUE(hub);
    const QString title = QStringLiteral("machine-9 (Overview)");
    EXPECT_TRUE(texts(shown->windowMenu()).contains(title));
    hub->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub.isNull(); }));
    EXPECT_FALSE(texts(shown->windowMenu()).contains(title));
}

}  // namespace
