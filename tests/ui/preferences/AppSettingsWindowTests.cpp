// The application settings window as a real window on the tests' Xvfb under openbox: one window, its
// tabs by the cloud policy, the shared row-label width, its fixed size, the page entry points (from
// the controller, the settings editor's "Edit ..." entries and the tray's "Preferences"), the guard of
// the stored-list pages with its "Incomplete settings" question, removal, and notifications.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "PreferencesTestSupport.h"
#include "app/QDAboutDialog.h"
#include "app/QDAppSettingsController.h"
#include "app/QDDispatcher.h"
#include "app/QDTrayMenu.h"
#include "cloud/NKeychainCloud.h"
#include "foundation/qt/NStringQt.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"
#include "support/LogCapture.h"
#include "ui/preferences/QDAppSettingsDialog.h"
#include "ui/preferences/QDCredentialsModel.h"
#include "ui/settings/QDSettingsEditorDelegates.h"  // the view's members need the complete types
#include "ui/settings/QDSettingsEditorView.h"

namespace {

using preferencestest::MessageBoxAnswerer;
using preferencestest::NotificationCounter;

QStringList windowTabTitles(QDAppSettingsDialog* window) {
    QStringList titles;
    for (int i = 0; i < window->tabWidget()->count(); ++i) titles.append(window->tabWidget()->tabText(i));
    return titles;
}

QString windowCurrentTab(QDAppSettingsDialog* window) {
    return window->tabWidget()->tabText(window->tabWidget()->currentIndex());
}

int windowCount() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDAppSettingsDialog*>(widget)) ++count;
    return count;
}

// Shows the window and waits until it is on screen.
QDAppSettingsDialog* openWindow() {
    QDAppSettingsDialog::showShared();
    QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow();
    EXPECT_TRUE(window);
    if (window) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kWindowWaitMilliseconds));
    }
    return window;
}

void clickTab(QDAppSettingsDialog* window, const QString& title) {
    QTabBar* bar = window->tabWidget()->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == title)
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
}

void clickRow(QDCredentialsListView* list, int row) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

void setCurrentCredentialValue(QDCredentialsModel* model, NString* key, const char* value) {
    NRef<QDCommonCredential> credential = model->currentCredential();
    ASSERT_TRUE(credential);
    (void)credential->setObjectForKey(NString::stringWithUTF8String(value).get(), key);  // always 0
    model->itemEdited(credential.get());
}

class AppSettingsWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(preferencestest::sharedServerList());
        preferencestest::removeStoredItems();
    }
    void TearDown() override {
        if (QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow())
            window->done(QDialog::Rejected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(windowCount(), 0);
        preferencestest::removeStoredItems();
    }
};

TEST_F(AppSettingsWindow, TheTabsFollowTheCloudPolicy) {
    const struct {
        bool cloudAllowed;
        QStringList tabs;
    } cases[] = {
        {true,
         {"General", "Security", "Viewer", "Keyboard", "Sync", "Credentials", "SSH tunnels", "RD gateways",
          "Network"}},
        {false,
         {"General", "Security", "Viewer", "Keyboard", "Credentials", "SSH tunnels", "RD gateways",
          "Network"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cloudAllowed);
        preferencestest::CloudPolicy policy(c.cloudAllowed);
        QDAppSettingsDialog* window = openWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(windowTabTitles(window), c.tabs);
        EXPECT_EQ(window->pages().size(), c.tabs.size());
        EXPECT_TRUE(window->isModal());
        EXPECT_FALSE(window->windowFlags() & Qt::WindowContextHelpButtonHint);
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" preferences")));
        EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("%N")));
        // A cloud keychain's state change reaches the window only when the cloud is allowed.
        LogCapture log;
        NNotificationCenter::defaultCenter()->postNotificationName(kNCloudKeychainStateChangedNotification,
                                                                   nullptr, nullptr);
        EXPECT_EQ(log.mentions("cloud keychain changed state to [-1]."), c.cloudAllowed);
        window->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(QDAppSettingsDialog::sharedWindow());
    }
}

TEST_F(AppSettingsWindow, ThereIsOneWindowAndTheEntryPointsSelectItsPages) {
    QDAppSettingsDialog* window = openWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(windowCurrentTab(window), QStringLiteral("General"));
    QDAppSettingsDialog::showShared();
    EXPECT_EQ(QDAppSettingsDialog::sharedWindow(), window);
    EXPECT_EQ(windowCount(), 1);

    NRef<QDAppSettingsController> controller = QDAppSettingsController::shared();
    ASSERT_TRUE(controller);
    const QDStoredListPageOpener& opener = QDSettingsEditorView::storedListPageOpener();
    ASSERT_TRUE(opener) << "the settings editor's Edit entries open the window";
    const struct {
        std::function<void()> open;
        const char* tab;
    } cases[] = {
        {[&] { controller->showCredentialsPage(); }, "Credentials"},
        {[&] { controller->showSSHTunnelsPage(); }, "SSH tunnels"},
        {[&] { controller->showRDGatewaysPage(); }, "RD gateways"},
        {[&] { opener(QDStoredListPage::Credentials); }, "Credentials"},
        {[&] { opener(QDStoredListPage::SSHTunnels); }, "SSH tunnels"},
        {[&] { opener(QDStoredListPage::RDGateways); }, "RD gateways"},
        {[&] { controller->showSettings(); }, "RD gateways"},  // only brought to the front
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        c.open();
        EXPECT_EQ(QDAppSettingsDialog::sharedWindow(), window);
        EXPECT_EQ(windowCurrentTab(window), QString::fromUtf8(c.tab));
    }
    EXPECT_EQ(windowCount(), 1);

    // "About" shows the about window over it.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("aboutButton")), Qt::LeftButton);
    ASSERT_TRUE(QDAboutDialog::shared());
    EXPECT_TRUE(pumpUntil([] { return QDAboutDialog::shared()->isVisible(); }));
    QDAboutDialog::destroyShared();

    // Closed, it is gone; the next opening builds a new window on its first tab.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    EXPECT_FALSE(QDAppSettingsDialog::sharedWindow());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windowCount(), 0);
    controller->showCredentialsPage();
    ASSERT_TRUE(QDAppSettingsDialog::sharedWindow());
    EXPECT_EQ(windowCurrentTab(QDAppSettingsDialog::sharedWindow()), QStringLiteral("Credentials"));
}

TEST_F(AppSettingsWindow, TheTraysPreferencesEntryOpensTheWindow) {
    NRef<QDTrayMenuController> tray =
        nadoptNew(static_cast<QDTrayMenuController*>(QDTrayMenuController::create()));
    tray->setActions(QDDispatcher::trayMenuActions());
    ASSERT_TRUE(tray->qtSide());
    QAction* preferences = tray->qtSide()->preferencesEntry();
    ASSERT_TRUE(preferences) << "the menu shows Preferences once the program has a settings window";
    EXPECT_EQ(preferences->text(), QStringLiteral("Preferences"));
    preferences->trigger();
    QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kWindowWaitMilliseconds));
    tray->destroyQtSide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(AppSettingsWindow, AllRowLabelsShareTheWidestTextsWidthPlusTen) {
    QDAppSettingsDialog* window = openWindow();
    ASSERT_TRUE(window);
    const char* identifiers[] = {"P.P2P",
                                 "P.Proxy",
                                 "P.InputMode",
                                 "P.Connections",
                                 "P.Synchronization",
                                 "P.Autoclose",
                                 "P.Background",
                                 "P.H264",
                                 "P.Autoreconnect",
                                 "P.Keyboard",
                                 "P.Clipboard",
                                 "P.Indicators",
                                 "P.Maximize.Mode",
                                 "P.Minimize.Mode",
                                 "P.Control.Mode",
                                 "P.Connection.Mode",
                                 "P.Stored.Passwords",
                                 "P.Master.Password",
                                 "P.Logging",
                                 "P.Updates",
                                 "P.Server.List",
                                 "P.System",
                                 "P.Chat",
                                 "P.Keychain",
                                 "P.Gateway",
                                 "P.API"};
    QWidget* page = window->pages().first();
    int widest = 0;
    for (const char* identifier : identifiers) {
        const QString text = window->rowLabelText(identifier);
        EXPECT_FALSE(text.isEmpty()) << identifier;
        EXPECT_FALSE(text.contains(QStringLiteral("%N"))) << identifier;
        widest = std::max(widest, window->fontMetrics().horizontalAdvance(text));
    }
    EXPECT_EQ(window->rowLabelText("P.Background"), QStringLiteral("Viewer background color:"));
    EXPECT_EQ(window->rowLabelText("P.H264"), QStringLiteral("H.264:"));
    EXPECT_EQ(window->labelColumnWidth(), widest + 10);
    for (const char* identifier : identifiers) {
        QLabel* label = window->createRowLabel(window->rowLabelText(identifier), page, true);
        EXPECT_EQ(label->minimumWidth(), widest + 10) << identifier;
        EXPECT_EQ(label->maximumWidth(), widest + 10) << identifier;
        EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        delete label;
    }
}

TEST_F(AppSettingsWindow, TheWindowCannotBeResizedOnceShown) {
    QDAppSettingsDialog* window = openWindow();
    ASSERT_TRUE(window);
    const QSize shown = window->size();
    EXPECT_GE(shown.width(), 550);
    EXPECT_GE(shown.height(), 445);
    EXPECT_EQ(window->minimumSize(), shown);
    EXPECT_EQ(window->maximumSize(), shown);
    // Asked through the window system, the window manager keeps the size too.
    window->windowHandle()->resize(shown + QSize(120, 90));
    pumpFor(0.3);
    EXPECT_EQ(window->size(), shown);
    // The three list columns have one height.
    const int height = window->listViewOf(window->credentialsModel())->parentWidget()->height();
    EXPECT_GT(height, 0);
    EXPECT_EQ(window->listViewOf(window->sshTunnelsModel())->parentWidget()->height(), height);
    EXPECT_EQ(window->listViewOf(window->rdGatewaysModel())->parentWidget()->height(), height);
}

TEST_F(AppSettingsWindow, AnIncompleteItemKeepsTheUserOnItsPageAndTheWindowOpen) {
    QDAppSettingsDialog::showCredentialsPage();
    QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window, kWindowWaitMilliseconds));
    QDCredentialsModel* model = window->credentialsModel();
    QTest::mouseClick(window->addButtonOf(model), Qt::LeftButton);
    ASSERT_TRUE(model->isNewItem());
    EXPECT_TRUE(window->removeButtonOf(model)->isEnabled());
    setCurrentCredentialValue(model, kQDCredentialKeyName, "Office");  // no password yet
    {
        MessageBoxAnswerer answers({QStringLiteral("Continue editing")});
        clickTab(window, QStringLiteral("General"));
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
        EXPECT_EQ(answers.asked().front(), QStringLiteral("Incomplete settings|Check fields:\nPassword"));
        EXPECT_EQ(windowCurrentTab(window), QStringLiteral("Credentials"));
    }
    {
        MessageBoxAnswerer answers({QStringLiteral("Continue editing")});
        window->close();
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(QDAppSettingsDialog::sharedWindow(), window);
        EXPECT_TRUE(model->currentItem());
    }
    {
        // Escape is the keyboard's Cancel: the same question first.
        MessageBoxAnswerer answers({QStringLiteral("Continue editing")});
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
        EXPECT_EQ(QDAppSettingsDialog::sharedWindow(), window);
        EXPECT_TRUE(window->isVisible());
    }
    {
        MessageBoxAnswerer answers({QStringLiteral("Discard changes")});
        window->close();
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
        EXPECT_FALSE(QDAppSettingsDialog::sharedWindow());
    }
    EXPECT_EQ(preferencestest::sharedStorage()->commonCredentials()->count(), 0u);
}

TEST_F(AppSettingsWindow, ACompleteEditIsStoredWhenTheWindowIsLeftWithCancel) {
    QDAppSettingsDialog::showCredentialsPage();
    QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window, kWindowWaitMilliseconds));
    QDCredentialsModel* model = window->credentialsModel();
    QTest::mouseClick(window->addButtonOf(model), Qt::LeftButton);
    setCurrentCredentialValue(model, kQDCredentialKeyName, "Office");
    setCurrentCredentialValue(model, kQDCredentialKeyPassword, "s3cret");
    NRef<NString> uid = model->currentUid();
    NRef<NotificationCounter> tunnels = nnew<NotificationCounter>(NSTR("tunnelListChanged"));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    tunnels->stop();
    EXPECT_FALSE(QDAppSettingsDialog::sharedWindow());
    EXPECT_TRUE(preferencestest::sharedStorage()->commonCredentialWithUid(uid.get(), false));
    EXPECT_EQ(tunnels->count, 1);
}

TEST_F(AppSettingsWindow, ARowChangeWaitsForTheEditedRowToBeFinished) {
    preferencestest::storeCredential("Alpha", "a", "pa");
    preferencestest::storeCredential("Beta", "b", "pb");
    QDAppSettingsDialog::showCredentialsPage();
    QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window, kWindowWaitMilliseconds));
    QDCredentialsModel* model = window->credentialsModel();
    QDCredentialsListView* list = window->listViewOf(model);
    ASSERT_EQ(model->rowCount(), 2);
    clickRow(list, 0);
    ASSERT_EQ(model->currentRow(), 0);
    setCurrentCredentialValue(model, kQDCredentialKeyPassword, "");
    // The incomplete row is drawn gray.
    EXPECT_EQ(model->data(model->index(0, 0), Qt::ForegroundRole).value<QBrush>(), QBrush(Qt::gray));
    {
        MessageBoxAnswerer answers({QStringLiteral("Continue editing")});
        clickRow(list, 1);
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
        // The list takes back or moves its selection once the question is answered.
        pumpUntil([&] {
            const QModelIndexList rows = list->selectionModel()->selectedIndexes();
            return model->currentRow() == 0 && rows.size() == 1 && rows.first().row() == 0;
        });
        EXPECT_EQ(model->currentRow(), 0);
        const QModelIndexList selected = list->selectionModel()->selectedIndexes();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().row(), 0);
    }
    {
        MessageBoxAnswerer answers({QStringLiteral("Discard changes")});
        clickRow(list, 1);
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
        // The list takes back or moves its selection once the question is answered.
        pumpUntil([&] {
            const QModelIndexList rows = list->selectionModel()->selectedIndexes();
            return model->currentRow() == 1 && rows.size() == 1 && rows.first().row() == 1;
        });
        EXPECT_EQ(model->currentRow(), 1);
        const QModelIndexList selected = list->selectionModel()->selectedIndexes();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().row(), 1);
    }
    // The discarded edit never reached the storage.
    NRef<NArray> stored = preferencestest::sharedStorage()->commonCredentials();
    QDCommonCredential* alpha = ncast<QDCommonCredential>(stored->objectAtIndexNoRetain(0));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(NStringQt::toQString(alpha->password().get()), QStringLiteral("pa"));
    // Pressing below the rows leaves the unchanged row: nothing is selected or under edit.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, list->viewport()->height() - 5));
    EXPECT_FALSE(model->currentItem());
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_FALSE(window->removeButtonOf(model)->isEnabled());
}

// The darkest grey level of the screen inside the rectangle (global coordinates); 255 when none.
int darkestLevel(const peers::XvfbDisplay::Screenshot& shot, const QRect& area) {
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const uint32_t pixel = shot.pixel(x, y);
            const int level = std::max({int(pixel >> 16) & 0xFF, int(pixel >> 8) & 0xFF, int(pixel & 0xFF)});
            darkest = std::min(darkest, level);
        }
    return darkest;
}

TEST_F(AppSettingsWindow, AnIncompleteItemsRowIsDrawnGrayOnScreen) {
    preferencestest::storeCredential("Incomplete", "a", "");  // stored without its password
    preferencestest::storeCredential("Complete", "b", "pb");
    QDAppSettingsDialog::showCredentialsPage();
    QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window, kWindowWaitMilliseconds));
    QDCredentialsListView* list = window->listViewOf(window->credentialsModel());
    auto rowArea = [list](int row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        return QRect(list->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    };
    // The storage keeps its own order: the rows are found by their titles.
    QAbstractItemModel* rows = list->model();
    ASSERT_EQ(rows->rowCount(), 2);
    const int incompleteRow = rows->index(0, 0).data().toString() == QStringLiteral("Incomplete") ? 0 : 1;
    ASSERT_EQ(rows->index(incompleteRow, 0).data().toString(), QStringLiteral("Incomplete"));
    // Each row's text is drawn: the complete one near black, the incomplete one in gray.
    int incomplete = 255;
    int complete = 255;
    ASSERT_TRUE(pumpUntil(
        [&] {
            peers::XvfbDisplay::Screenshot shot;
            if (!preferencestest::screenshot(&shot)) return false;
            incomplete = darkestLevel(shot, rowArea(incompleteRow));
            complete = darkestLevel(shot, rowArea(1 - incompleteRow));
            return complete < 0x40;
        },
        120.0))
        << "complete row's darkest level " << complete;
    EXPECT_GE(incomplete, 0x70) << "gray text";
    EXPECT_LE(incomplete, 0xC8) << "gray text, not none";
}

TEST_F(AppSettingsWindow, RemoveAsksWhichComputersUseTheItemThenRemovesIt) {
    NRef<QDCommonCredential> stored = preferencestest::storeCredential("Office", "office", "s3cret");
    QDAppSettingsDialog::showCredentialsPage();
    QDAppSettingsDialog* window = QDAppSettingsDialog::sharedWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window, kWindowWaitMilliseconds));
    QDCredentialsModel* model = window->credentialsModel();
    QDCredentialsListView* list = window->listViewOf(model);
    EXPECT_FALSE(window->removeButtonOf(model)->isEnabled());
    clickRow(list, 0);
    ASSERT_TRUE(window->removeButtonOf(model)->isEnabled());
    {
        MessageBoxAnswerer answers({QStringLiteral("Cancel")});
        QTest::mouseClick(window->removeButtonOf(model), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
        EXPECT_EQ(answers.asked().front(),
                  QStringLiteral("Remove credentials|Office\n\nNo computers currently use it."));
        EXPECT_TRUE(preferencestest::sharedStorage()->commonCredentialWithUid(stored->uid().get(), false));
    }
    // A computer that uses it is named.
    NRef<RFBServerSettings> computer = preferencestest::storeComputerUsingCredential("Alpha", stored.get());
    {
        MessageBoxAnswerer answers({QStringLiteral("Cancel")});
        QTest::mouseClick(window->removeButtonOf(model), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
        EXPECT_EQ(answers.asked().front(),
                  QStringLiteral("Remove credentials|Office\n\nThis computer currently uses it:\nAlpha"));
    }
    {
        MessageBoxAnswerer answers({QStringLiteral("Remove")});
        QTest::mouseClick(window->removeButtonOf(model), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return answers.allAnswered(); }));
    }
    EXPECT_FALSE(preferencestest::sharedStorage()->commonCredentialWithUid(stored->uid().get(), false));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(window->removeButtonOf(model)->isEnabled());
    // The computer no longer refers to it.
    EXPECT_EQ(preferencestest::sharedServerList()->serversUsingCommonCredential(stored->uid().get())->count(),
              0u);
    preferencestest::removeComputer(computer.get());
}

TEST_F(AppSettingsWindow, AStoredListChangeReloadsThePagesAndALateNotificationDoesNothing) {
    QDAppSettingsDialog* window = openWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->sshTunnelsModel()->rowCount(), 0);
    NRef<SSHServerSettings> tunnel =
        SSHServerSettings::itemWithKeychain(preferencestest::sharedStorage()->keychain().get());
    (void)tunnel->setObjectForKey(NSTR("ssh.example"), kRFBKeySSHTunnelHost);  // always 0
    ASSERT_EQ(NResultOK, preferencestest::sharedStorage()->saveSSHServer(tunnel.get()).code());
    // The storage was changed behind the model's back; the announcement brings it in.
    QSignalSpy reloads(window->sshTunnelsModel(), &QDCredentialsModel::modelReloaded);
    NNotificationCenter::defaultCenter()->postNotificationName(NSTR("tunnelListChanged"), NNull::null().get(),
                                                               nullptr);
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_EQ(window->sshTunnelsModel()->rowCount(), 1);
    EXPECT_EQ(
        window->sshTunnelsModel()->data(window->sshTunnelsModel()->index(0, 0), Qt::DisplayRole).toString(),
        QStringLiteral("ssh.example"));

    // Once the window is gone, the notifications it observed reach nobody.
    window->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(windowCount(), 0);
    preferencestest::CloudPolicy policy(true);
    LogCapture log;
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    center->postNotificationName(NSTR("tunnelListChanged"), NNull::null().get(), nullptr);
    center->postNotificationName(NSTR("QDAppSettingsChanged"), NNull::null().get(), nullptr);
    center->postNotificationName(kNCloudKeychainStateChangedNotification, nullptr, nullptr);
    EXPECT_FALSE(log.mentions("cloud keychain changed state")) << log.text();
    EXPECT_FALSE(log.mentions("[AppSettingsWindow")) << log.text();
}

}  // namespace
