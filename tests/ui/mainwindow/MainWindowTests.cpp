// The computer-list window and its controller as real windows on the tests' Xvfb (openbox managing
// them): sizes raised to the minimums, one window however often it is asked for, the master-password
// gate, the state kept through destroy and re-create, the group a start shows, dropped connection
// files, the sidebar keeping its width while the window is resized, the screen's picture of the
// sidebar and the quick-connect field.
#include <gtest/gtest.h>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>

#include "MainWindowTestSupport.h"
#include "app/QDDispatcher.h"
#include "discovery/QDNetScannerLocal.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/thread/NNotificationCenter.h"
#include "servers/QDServerListView.h"
#include "support/LogCapture.h"
#include "ui/mainwindow/QDGroupListModel.h"
#include "ui/mainwindow/QDGroupListViewController.h"
#include "ui/mainwindow/QDServerViewController.h"
#include "ui/mainwindow/QDSidebarViewController.h"
#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListTableView.h"
#include "widgets/QDButtons.h"

namespace {

using mainwindowtest::MainWindowTest;
using mainwindowtest::str;
using mainwindowtest::text;

// The controller's lines as the log shows them.
const std::string kControllerTag = "[MainWndCtrl     ] ";

// Saved sizes below the minimums are raised (each with its log line); the window is made with the
// sizes, at least as wide as the sidebar's width and the server panel's minimum together.
TEST_F(MainWindowTest, SavedSizesAreRaisedToTheMinimums) {
    struct Case {
        const char* what;
        int width, height, panel;  // -1: the program's default
        int windowWidth, windowHeight, panelWidth;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"defaults", -1, -1, -1, 1000, 400, 200, {}},
        {"below the minimums",
         300,
         250,
         100,
         700,
         400,
         150,
         {"increasing width to 500.", "increasing height to 400.",
          "increasing scanner panel width to [150]."}},
        {"a wide sidebar widens the window", 600, 500, 300, 850, 500, 300, {}},
        {"large", 1100, 700, 250, 1100, 700, 250, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.width >= 0) settings_->setIntForKey(c.width, NSTR("mac.mainWindowWidth"));
        if (c.height >= 0) settings_->setIntForKey(c.height, NSTR("mac.mainWindowHeight"));
        if (c.panel >= 0) settings_->setIntForKey(c.panel, NSTR("mac.scannerPanelWidth"));
        LogCapture log;
        controller_->initialize();
        QDMainWindowQt* made = window();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->width(), c.windowWidth);
        EXPECT_EQ(made->height(), c.windowHeight);
        EXPECT_EQ(made->panelWidth(), c.panelWidth);
        EXPECT_EQ(made->minimumWidth(), std::max(c.panelWidth, 150) + 550);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.mentions(kControllerTag + line)) << line << log.text();
        if (c.lines.empty()) {
            EXPECT_FALSE(log.mentions("increasing")) << log.text();
        }
        controller_->destroyWindow();
        EXPECT_FALSE(controller_->window());
    }
}

// Activation waits while the master password is still to be entered (its requester comes up
// instead); once the gate is open the window is made once, however often it is asked for.
TEST_F(MainWindowTest, ActivateWaitsForTheGateAndMakesTheWindowOnce) {
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    ASSERT_TRUE(dispatcher);
    bool pending = true;
    int requesters = 0;
    QDDispatcher::Hooks hooks;
    hooks.masterPasswordPending = [&] { return pending; };
    hooks.showMasterPasswordRequester = [&] { ++requesters; };
    dispatcher->setHooks(hooks);
    LogCapture log;
    controller_->activate();
    EXPECT_FALSE(controller_->window());
    EXPECT_FALSE(controller_->isInitialized());
    EXPECT_EQ(requesters, 1);

    pending = false;
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    controller_->initialize();  // the Dispatcher's start after the first activation
    controller_->activate();
    EXPECT_EQ(window(), shown);
    EXPECT_EQ(log.count(kControllerTag + "initializing."), 1) << log.text();
    EXPECT_EQ(log.count(kControllerTag + "already initialized."), 1) << log.text();
    EXPECT_EQ(requesters, 1);
    dispatcher->setHooks(QDDispatcher::Hooks());
}

// The window's size, maximized state, sidebar width, group, selection and scroll position are in the
// settings after destroy, and a new window comes back with them.
TEST_F(MainWindowTest, StateRoundTripsThroughDestroyAndRecreate) {
    NRef<QDNetScannerStored> office = storeGroup("G-ROUNDTRIP", "Round trip");
    NRef<NString> officeUid = office->uid();
    std::vector<NRef<NString>> uids;
    for (int i = 0; i < 80; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Desk %02d", i);
        uids.push_back(storeComputer(name, {officeUid.get()})->serverUid());
    }
    for (bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximized" : "normal");
        QDMainWindowQt* shown = shownWindow();
        ASSERT_TRUE(shown);
        shown->resize(840, 520);
        ASSERT_TRUE(pumpUntil([&] { return shown->size() == QSize(840, 520); }));
        controller_->setSelectedScannerUID(officeUid.get());
        QDServerViewController* view = shown->serverViewController();
        ASSERT_TRUE(pumpUntil([&] { return view->listModel()->serverCount() == 80; }))
            << view->listModel()->serverCount() << " members "
            << list_->serversInCategory(officeUid.get())->count() << " shown "
            << str(controller_->selectedScannerUID().get());
        view->selectServers(NArray::arrayWithObject(uids[61].get()).get());
        QScrollBar* bar = view->table()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 20);
        view->setVerticalScrollOffset(bar->maximum() - 3);
        if (maximized) {
            // Maximized and laid out: the taller table has a smaller scroll range.
            shown->showMaximized();
            ASSERT_TRUE(pumpUntil([&] { return shown->isMaximized() && view->table()->height() > 600; }));
        }
        const int offset = view->verticalScrollOffset();
        ASSERT_GT(offset, 0);
        controller_->destroyWindow();
        EXPECT_EQ(settings_->intForKey(NSTR("mac.mainWindowWidth")), 840);
        EXPECT_EQ(settings_->intForKey(NSTR("mac.mainWindowHeight")), 520);
        EXPECT_EQ(settings_->boolForKey(NSTR("mac.mainWindowWasMaximized")), maximized);
        EXPECT_EQ(settings_->intForKey(NSTR("lastServerTableOffset")), offset);
        EXPECT_EQ(str(settings_->stringForKey(NSTR("lastScannerUID")).get()), str(officeUid.get()));

        QDMainWindowQt* again = shownWindow();
        ASSERT_TRUE(again);
        EXPECT_TRUE(pumpUntil([&] { return again->isMaximized() == maximized; }));
        EXPECT_EQ(str(controller_->selectedScannerUID().get()), str(officeUid.get()));
        QDServerViewController* restored = again->serverViewController();
        EXPECT_TRUE(pumpUntil([&] { return restored->verticalScrollOffset() == offset; }))
            << restored->verticalScrollOffset() << " for " << offset;
        NRef<NArray> selected = controller_->selectedServerUIDs();
        ASSERT_EQ(selected->count(), 1u);
        EXPECT_EQ(str(ncast<NString>(selected->objectAtIndexNoRetain(0))), str(uids[61].get()));
        if (maximized) {
            again->showNormal();
            ASSERT_TRUE(pumpUntil([&] { return !again->isMaximized(); }));
        }
        EXPECT_TRUE(pumpUntil([&] { return again->size() == QSize(840, 520); }))
            << again->width() << "x" << again->height();
        controller_->destroyWindow();
    }
}

// A start shows the saved group, but never the cloud page, quick connect or the network scanner, and
// a saved value that names nothing (or is no string) gives All computers.
TEST_F(MainWindowTest, AStartAlwaysShowsAGroup) {
    NRef<QDNetScannerStored> group = storeGroup("G-START", "Start");
    NRef<QDNetScannerLocal> unified = list_->unifiedScanner();
    const std::string unifiedUid = unified ? str(unified->uid().get()) : std::string("__unified_missing__");
    struct Case {
        std::string saved;  // empty: a number instead of a string
        bool expectGroup;
    };
    const Case cases[] = {
        {"G-START", true},
        {"__sidebar_item_uid_cloud__", false},
        {"__sidebar_item_uid_qc__", false},
        {unifiedUid, false},
        {"G-GONE", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved.empty() ? "a number" : c.saved);
        if (c.saved.empty())
            settings_->setObjectForKey(NNumber::numberWithInt(7).get(), NSTR("lastScannerUID"));
        else
            settings_->setObjectForKey(text(c.saved).get(), NSTR("lastScannerUID"));
        controller_->initialize();
        EXPECT_EQ(str(controller_->selectedScannerUID().get()), c.expectGroup ? "G-START" : "__allServers__");
        controller_->destroyWindow();
    }
}

// Files dropped on the window: connection files are imported and the imported computers selected
// under All computers; anything else selects nothing and keeps the group; a drop without files is
// not taken.
TEST_F(MainWindowTest, DroppedConnectionFilesSelectTheImportedComputers) {
    NRef<QDNetScannerStored> group = storeGroup("G-DROP", "Drop");
    NRef<RFBServerSettings> member = storeComputer("Member", {group->uid().get()});
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    auto write = [&](const std::string& name, const std::string& content) {
        const std::string path = folder_.file(name);
        std::ofstream(path) << content;
        return QUrl::fromLocalFile(QString::fromStdString(path));
    };
    const QUrl rdp = write("Dropped desk.rdp", "full address:s:127.0.0.1:3390\r\nusername:s:ann\r\n");
    const QUrl notes = write("notes.txt", "not a connection\n");
    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool hasUrls;
        bool accepted;
        const char* selectedName;  // null: the selection and group stay
    };
    const Case cases[] = {
        {"an .rdp file", {rdp}, true, true, "Dropped desk"},
        {"a text file", {notes}, true, true, nullptr},
        {"text without files", {}, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller_->setSelectedScannerUID(group->uid().get());
        shown->serverViewController()->selectServers(
            NArray::arrayWithObject(member->serverUid().get()).get());
        QMimeData data;
        if (c.hasUrls)
            data.setUrls(c.urls);
        else
            data.setText(QStringLiteral("plain"));
        // A drag enters the window (which takes any), then drops there.
        const QPoint at = shown->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shown, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shown, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        // The imported computer's row comes with the list's update.
        NRef<NArray> selected;
        ASSERT_TRUE(pumpUntil([&] {
            selected = controller_->selectedServerUIDs();
            if (selected->count() != 1) return false;
            NRef<QDCommonSettings> one =
                list_->serverWithUid(ncast<NString>(selected->objectAtIndexNoRetain(0)));
            auto* settings = ncast<RFBServerSettings>(one.get());
            return settings && (!c.selectedName || str(settings->name().get()) == c.selectedName);
        }));
        NRef<QDCommonSettings> chosen =
            list_->serverWithUid(ncast<NString>(selected->objectAtIndexNoRetain(0)));
        auto* chosenSettings = ncast<RFBServerSettings>(chosen.get());
        ASSERT_TRUE(chosenSettings);
        if (c.selectedName) {
            forgetComputer(chosenSettings->serverUid().get());
            EXPECT_EQ(str(chosenSettings->name().get()), c.selectedName);
            EXPECT_EQ(str(controller_->selectedScannerUID().get()), "__allServers__");
            EXPECT_TRUE(shown->serverViewController()->tableHasFocus());
        } else {
            EXPECT_EQ(str(chosenSettings->name().get()), "Member");
            EXPECT_EQ(str(controller_->selectedScannerUID().get()), "G-DROP");
        }
    }
}

// While the window's frame is dragged the sidebar keeps its width; once the resizing has been quiet
// for a moment the sidebar is free again and the server panel has taken the change.
TEST_F(MainWindowTest, TheSidebarKeepsItsWidthWhileTheWindowIsResized) {
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    QWidget* side = shown->sidebarController()->widget();
    ASSERT_TRUE(pumpUntil([&] { return side->width() == 200 && !shown->isResizing(); })) << side->width();
    const int windowMinimum = shown->minimumWidth();
    // The quiet period is held open until the test lets it end.
    QTimer* settle = shown->resizeSettleTimer();
    const int interval = settle->interval();
    settle->setInterval(3600 * 1000);
    shown->resize(1180, 480);
    ASSERT_TRUE(pumpUntil([&] { return shown->isResizing(); }));
    EXPECT_EQ(side->minimumWidth(), 200);
    EXPECT_EQ(side->maximumWidth(), 200);
    EXPECT_EQ(shown->minimumWidth(), 200 + 550);
    ASSERT_TRUE(pumpUntil([&] { return shown->width() == 1180; }));
    EXPECT_EQ(side->width(), 200);
    settle->setInterval(interval);
    settle->start(0);
    ASSERT_TRUE(pumpUntil([&] { return !shown->isResizing(); }));
    EXPECT_EQ(side->width(), 200);
    EXPECT_LT(side->minimumWidth(), 200);
    EXPECT_GT(side->maximumWidth(), 200);
    EXPECT_EQ(shown->minimumWidth(), windowMinimum);
    EXPECT_TRUE(pumpUntil([&] { return shown->serverViewController()->widget()->width() >= 1180 - 200 - 2; }))
        << shown->serverViewController()->widget()->width();

    // With the group panel hidden nothing is held: the sidebar stays folded away.
    settings_->setBoolForKey(false, NSTR("mac.showScannerList"));
    shown->appSettingsChanged(false);
    ASSERT_TRUE(pumpUntil([&] { return shown->splitter()->sizes().value(0) == 0; }));
    shown->resize(1100, 480);
    EXPECT_FALSE(shown->isResizing());
    EXPECT_TRUE(shown->showGroupPanelAction()->isVisible());
    EXPECT_FALSE(shown->hideGroupPanelAction()->isVisible());
}

// The picture on the screen holds the sidebar with its groups, exactly as the widget paints itself,
// to the left of the computer table.
TEST_F(MainWindowTest, TheScreenShowsTheSidebarBesideTheComputers) {
    storeGroup("G-SHOT-1", "Berlin office");
    storeGroup("G-SHOT-2", "Lab");
    storeComputer("Screen desk");
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    QDGroupListModel* groups = shown->sidebarController()->groupList()->model();
    ASSERT_TRUE(pumpUntil([&] { return groups->rowCount() >= 3; }));
    QStringList names;
    for (int row = 0; row < groups->rowCount(); ++row)
        names << groups->row(row).value(kQDGroupListKeyName).toString();
    EXPECT_TRUE(names.contains(QStringLiteral("Berlin office"))) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Lab")));
    QWidget* side = shown->sidebarController()->widget();
    QWidget* table = shown->serverViewController()->table();
    EXPECT_LT(side->mapToGlobal(QPoint(0, 0)).x(), table->mapToGlobal(QPoint(0, 0)).x());

    // The sidebar's own painting and the screen agree pixel for pixel (the screen settles after the
    // window manager's placement), and the groups' text leaves dark pixels in it.
    bool same = false;
    int dark = 0;
    ASSERT_TRUE(pumpUntil([&] {
        QImage painted = side->grab().toImage().convertToFormat(QImage::Format_RGB32);
        peers::XvfbDisplay::Screenshot shot;
        if (!mainwindowtest::screenshot(&shot)) return false;
        const QPoint origin = side->mapToGlobal(QPoint(0, 0));
        int differing = 0;
        dark = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x) {
                const uint32_t screen = shot.pixel(origin.x() + x, origin.y() + y);
                if ((painted.pixel(x, y) & 0xFFFFFF) != screen) ++differing;
                if (qGray(static_cast<QRgb>(screen)) < 100) ++dark;
            }
        // The list's focus frame may be drawn a moment later on the screen: a few pixels of slack.
        same = differing <= painted.width() * painted.height() / 200;
        return same;
    }));
    EXPECT_TRUE(same);
    EXPECT_GT(dark, 20) << "no text in the sidebar";
}

// The quick-connect field hands the typed text (trimmed) to the opener and keeps nothing of it once
// taken; a refused text stays with the opener's message below it, until it is edited.
TEST_F(MainWindowTest, QuickConnectHandsTheTextOnAndShowsWhyARefusedOneOpenedNothing) {
    std::vector<QString> handed;
    QString answer;
    controller_->setAddressOpener([&](const QString& typed) {
        handed.push_back(typed);
        return answer;
    });
    QDMainWindowQt* shown = shownWindow();
    ASSERT_TRUE(shown);
    QDServerViewController* view = shown->serverViewController();
    QLineEdit* field = view->addressField();
    QTest::mouseClick(view->connectButton(), Qt::LeftButton);  // nothing typed: nothing handed on
    EXPECT_TRUE(handed.empty());
    struct Case {
        QString typed;
        QString answer;  // empty: taken
        bool byReturn;
    };
    const Case cases[] = {
        {QStringLiteral("  vnc://host:5901 ") + QString::fromUtf8("\xC3\xA9  "), QString(), false},
        {QStringLiteral("127.0.0.1:5902"), QStringLiteral("\"127.0.0.1:5902\" is neither a link nor ..."),
         true},
        {QStringLiteral("127.0.0.1 VNC 5902"), QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        handed.clear();
        answer = c.answer;
        field->setText(c.typed);  // QtTest types ASCII only
        if (c.byReturn)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(view->connectButton(), Qt::LeftButton);
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0], c.typed.trimmed());
        if (c.answer.isEmpty()) {
            EXPECT_TRUE(field->text().isEmpty());
            EXPECT_FALSE(view->messageLabel()->isVisible());
        } else {
            EXPECT_EQ(field->text(), c.typed);
            EXPECT_TRUE(view->messageLabel()->isVisible());
            EXPECT_EQ(view->messageLabel()->text(), c.answer);
            QTest::keyClick(field, Qt::Key_End);
            QTest::keyClicks(field, QStringLiteral("1"));  // editing the text takes the message away
            EXPECT_FALSE(view->messageLabel()->isVisible());
        }
    }
    // Alt+Q takes the focus from the table to the field.
    view->focusTable();
    QTest::keyClick(shown, Qt::Key_Q, Qt::AltModifier);
    EXPECT_TRUE(pumpUntil([&] { return field->hasFocus(); }));
    controller_->setAddressOpener(nullptr);
}

// ---- the controller's work on computers, without a window's help ----

// A new computer is named after "New computer" (the first free name) and joins the group shown; a
// TARN computer is reached through the cloud agent; under All computers no group is set.
TEST_F(MainWindowTest, ANewComputerJoinsTheGroupShown) {
    NRef<QDNetScannerStored> group = storeGroup("G-NEW", "New ones");
    storeComputer("New computer");
    struct Case {
        const char* shown;
        NString* type;
        const char* category;  // null: none
        bool cloudAgent;
    };
    const Case cases[] = {
        {"G-NEW", kQDConnectionTypeVNC, "G-NEW", false},
        {"G-NEW", kQDConnectionTypeQDP, "G-NEW", true},
        {"__allServers__", kQDConnectionTypeVNC, nullptr, false},
    };
    controller_->initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + " " + str(c.type));
        controller_->setSelectedScannerUID(text(c.shown).get());
        NRef<RFBServerSettings> made = controller_->newServerSettings(c.type);
        ASSERT_TRUE(made);
        EXPECT_EQ(str(made->name().get()), "New computer 1");
        NRef<NArray> categories = made->categories();
        if (c.category) {
            ASSERT_EQ(categories->count(), 1u);
            EXPECT_EQ(str(ncast<NString>(categories->objectAtIndexNoRetain(0))), c.category);
        } else {
            EXPECT_EQ(categories->count(), 0u);
        }
        EXPECT_EQ(made->agentUseCloud(), c.cloudAgent);
    }
}

// A duplicate gets the first free name and a uid of its own.
TEST_F(MainWindowTest, ADuplicateGetsTheFirstFreeNameAndANewUid) {
    NRef<RFBServerSettings> office = storeComputer("Office");
    storeComputer("Office 1");
    const uint64_t before = list_->servers()->count();
    controller_->duplicateServer(office.get());
    ASSERT_EQ(list_->servers()->count(), before + 1);
    NRef<RFBServerSettings> copy = list_->serverWithName(NSTR("Office 2"));
    ASSERT_TRUE(copy);
    forgetComputer(copy->serverUid().get());
    EXPECT_FALSE(copy->serverUid()->isEqual(office->serverUid().get()));
}

// The cloud sign-in page's answer: tokens go on silently; every other answer is reported.
TEST_F(MainWindowTest, TheSignInAnswerIsReportedUnlessItCarriesBothTokens) {
    controller_->initialize();  // listens again after an earlier destroy
    std::vector<std::string> shown;
    controller_->setMessagePresenter([&](const QString& title, const QString& message) {
        shown.push_back((title + "|" + message).toStdString());
    });
    auto answer = [](NObject* status, bool access, bool refresh) {
        NRef<NMutableDictionary> made = NMutableDictionary::dictionary();
        if (status) made->setObjectForKey(status, NSTR("status"));
        if (access) made->setObjectForKey(NSTR("a-token"), NSTR("access_token"));
        if (refresh) made->setObjectForKey(NSTR("r-token"), NSTR("refresh_token"));
        return made;
    };
    NRef<NNumber> ok = NNumber::numberWithInt(0);
    NRef<NNumber> denied = NNumber::numberWithInt(401);
    struct Case {
        const char* what;
        NRef<NObject> object;
        const char* message;  // null: no message
    };
    const Case cases[] = {
        {"no object", nullptr, "Cloud Login|Internal error"},
        {"not a dictionary", NRef<NObject>(NSTR("text")), "Cloud Login|"},
        {"no status", NRef<NObject>(answer(nullptr, true, true).get()),
         "Cloud Login|Bad server response (1)"},
        {"a failure", NRef<NObject>(answer(denied.get(), true, true).get()), "Cloud Login|Server error: 401"},
        {"one token", NRef<NObject>(answer(ok.get(), true, false).get()),
         "Cloud Login|Bad server response (2)"},
        {"both tokens", NRef<NObject>(answer(ok.get(), true, true).get()), nullptr},
        // As the sign-in page's address carries them: the status is text.
        {"both tokens, status as text", NRef<NObject>(answer(NSTR("0"), true, true).get()), nullptr},
        {"a failure as text", NRef<NObject>(answer(NSTR("401"), true, true).get()),
         "Cloud Login|Server error: 401"},
        {"a status that is no number", NRef<NObject>(answer(NSTR("0x"), true, true).get()),
         "Cloud Login|Server error: -1"},
    };
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        center->postNotificationName(NSTR("gsauthTokens"), c.object.get(), nullptr);
        if (c.message) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], c.message);
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

}  // namespace
