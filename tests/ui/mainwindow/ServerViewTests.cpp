// The main window's server panel as real widgets on the tests' Xvfb, over the process's server list:
// a double click or Return on a stored computer performs its first action ("control"), the filter
// field refilters the list and keeps the selection, the status label counts, the type-ahead prefix,
// the removal keys, the pages shown for an empty group and for quick connect by computer ID, the
// scanner page's texts, and the action pane's rows and clicks (which report the index in the full
// action list). Performed actions go to a recording target instead of the Dispatcher.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <tuple>

#include "MainWindowTestSupport.h"
#include "app/QDServerActions.h"
#include "discovery/QDNetScanner.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerListView.h"
#include "ui/mainwindow/QDActionPane.h"
#include "ui/mainwindow/QDCloudPageWebViewWindow.h"
#include "ui/mainwindow/QDInfoPageCloud.h"
#include "ui/mainwindow/QDInfoPageQC.h"
#include "ui/mainwindow/QDInfoPageScanner.h"
#include "ui/mainwindow/QDServerViewController.h"
#include "ui/serverlist/QDServerListCellData.h"
#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListTableView.h"
#include "widgets/QDLineEdits.h"

namespace {

using mainwindowtest::MainWindowTest;
using mainwindowtest::str;
using mainwindowtest::text;

class RecordingTarget : public QDServerActionTarget {
public:
    void connect(RFBServerSettings* settings, bool observe, bool curtain) override {
        calls.push_back(std::string(observe   ? "observe "
                                    : curtain ? "curtain "
                                              : "control ") +
                        str(settings ? settings->serverUid().get() : nullptr));
    }
    void quickConnect(NString* machineUID, bool fileTransfer) override {
        calls.push_back(std::string(fileTransfer ? "qc-ft " : "qc ") + str(machineUID));
    }
    void connectFileTransfer(RFBServerSettings* settings) override {
        calls.push_back("ft " + str(settings ? settings->serverUid().get() : nullptr));
    }
    void openMultiViewer(NArray* settings) override {
        calls.push_back("multi " + std::to_string(settings->count()));
    }
    void startChatWithServer(NString* machineUID) override { calls.push_back("chat " + str(machineUID)); }
    void startHubAction(NString* machineUID, NString*) override { calls.push_back("hub " + str(machineUID)); }
    void duplicateServer(RFBServerSettings*) override { calls.push_back("duplicate"); }
    void editServer(QDCommonSettings*) override { calls.push_back("edit"); }
    void removeServers(NArray* uids) override { calls.push_back("remove " + std::to_string(uids->count())); }
    void removeServersFromGroup(NArray* uids) override {
        calls.push_back("removeFromGroup " + std::to_string(uids->count()));
    }
    void makeNewConnection(RFBServerSettings*) override { calls.push_back("new"); }

    std::vector<std::string> calls;
};

// Hands the views' updates (a new search text) to the panel, as the main window does.
class ViewRelay : public NObject {
    N_OBJECT(ViewRelay)
public:
    explicit ViewRelay(QDServerViewController* panel) : panel_(panel) {}
    void* cast(const char* token) override {
        N_CAST_AS(ViewRelay)
        return NObject::cast(token);
    }
    static void viewDidUpdate(ViewRelay* self, NRef<QDServerListView>, NRef<QDNetScannerView> view) {
        NRef<QDNetScanner> scanner = view ? view->scanner() : NRef<QDNetScanner>();
        NRef<NString> uid = scanner ? scanner->uid() : NRef<NString>();
        if (uid) self->panel_->reloadScanner(uid.get());
    }

protected:
    ~ViewRelay() override = default;

private:
    QDServerViewController* panel_;
};

// A server panel in a window of its own over the process's server list.
class ServerViewTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        QDServerActions::setTarget(&target_);
        view_ = QDServerListView::initWithServerList(list_);
        window_ = std::make_unique<QWidget>();
        panel_ = std::make_unique<QDServerViewController>(view_.get());
        relay_ = nnew<ViewRelay>(panel_.get());
        view_->viewDidUpdate().addFunction(relay_.get(), &ViewRelay::viewDidUpdate);
        auto* layout = new QVBoxLayout(window_.get());
        layout->addWidget(panel_->widget());
        window_->resize(900, 600);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        view_->viewDidUpdate().removeSelectorsForTarget(relay_.get());
        panel_.reset();
        window_.reset();
        view_ = nullptr;
        QDServerActions::setTarget(nullptr);
        MainWindowTest::TearDown();
    }

    NRef<NString> allUid() { return list_->allServersScanner()->uid(); }
    QDServerListModel* model() const { return panel_->listModel(); }
    QDServerListTableView* table() const { return panel_->tableView(); }
    // The cell of the computer; invalid when it has no row.
    QModelIndex cellOf(NString* uid) const {
        QString proper;
        const int row = model()->rowForServerUid(NStringQt::toQString(uid), &proper);
        return row < 0 ? QModelIndex() : model()->index(row, 0);
    }
    std::vector<std::string> selected() const {
        std::vector<std::string> uids;
        NRef<NArray> array = panel_->selectedServers();
        for (uint64_t i = 0; i < array->count(); ++i)
            uids.push_back(str(ncast<NString>(array->objectAtIndexNoRetain(i))));
        return uids;
    }

    RecordingTarget target_;
    NRef<QDServerListView> view_;
    NRef<ViewRelay> relay_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<QDServerViewController> panel_;
};

// A double click on a stored VNC computer and Return in the list both perform its first action,
// "control", for that computer; the action pane shows the same actions.
TEST_F(ServerViewTest, DoubleClickAndReturnControlTheComputer) {
    NRef<RFBServerSettings> desk = storeComputer("Activation desk");
    NRef<NString> uid = desk->serverUid();
    panel_->setScanner(allUid().get());
    ASSERT_TRUE(pumpUntil([&] { return cellOf(uid.get()).isValid(); }));
    EXPECT_EQ(panel_->stack()->currentWidget(), table());
    panel_->selectServers(NArray::arrayWithObject(uid.get()).get());
    ASSERT_TRUE(pumpUntil([&] { return selected() == std::vector<std::string>{str(uid.get())}; }));

    const QRect cell = table()->visualRect(cellOf(uid.get()));
    // The events X delivers for a double click: press, release, double click, release.
    for (auto [type, button, buttons] :
         {std::make_tuple(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton),
          std::make_tuple(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton),
          std::make_tuple(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton),
          std::make_tuple(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton)}) {
        QMouseEvent event(type, cell.center(), table()->viewport()->mapToGlobal(cell.center()), button,
                          Qt::MouseButtons(buttons), Qt::NoModifier);
        QApplication::sendEvent(table()->viewport(), &event);
    }
    ASSERT_TRUE(pumpUntil([&] { return !target_.calls.empty(); }));
    EXPECT_EQ(target_.calls, std::vector<std::string>{"control " + str(uid.get())});

    target_.calls.clear();
    table()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(table(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return !target_.calls.empty(); }));
    EXPECT_EQ(target_.calls, std::vector<std::string>{"control " + str(uid.get())});

    // The pane: a header and the rows of the actions that are not for menus only.
    QDActionPaneModel* pane = panel_->actionPane()->model();
    ASSERT_TRUE(pumpUntil([&] { return pane->rowCount() >= 2; }));
    EXPECT_TRUE(pane->row(0).value(kQDActionPaneKeyIsHeader).toBool());
    EXPECT_TRUE(pane->row(1).value(kQDActionPaneKeyText).toString().startsWith(QStringLiteral("Control")));
}

// Typing into the filter field narrows the list to the matching computers; the selected one stays
// selected while it matches, and clearing the filter brings the others back with the selection kept.
TEST_F(ServerViewTest, TheFilterRefiltersAndKeepsTheSelection) {
    NRef<NString> alpha = storeComputer("Filter alpha")->serverUid();
    NRef<NString> beta = storeComputer("Filter beta")->serverUid();
    storeComputer("Filter gamma");
    panel_->setScanner(allUid().get());
    ASSERT_TRUE(pumpUntil([&] { return cellOf(alpha.get()).isValid() && cellOf(beta.get()).isValid(); }));
    const uint64_t all = model()->serverCount();
    panel_->selectServers(NArray::arrayWithObject(beta.get()).get());
    ASSERT_TRUE(pumpUntil([&] { return selected() == std::vector<std::string>{str(beta.get())}; }));

    QLineEdit* filter = panel_->searchField();
    filter->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(filter, QStringLiteral("beta"));
    ASSERT_TRUE(pumpUntil([&] { return model()->serverCount() == 1; })) << model()->serverCount();
    EXPECT_TRUE(cellOf(beta.get()).isValid());
    EXPECT_FALSE(cellOf(alpha.get()).isValid());
    EXPECT_EQ(selected(), std::vector<std::string>{str(beta.get())});

    filter->clear();
    ASSERT_TRUE(pumpUntil([&] { return model()->serverCount() == all; }));
    EXPECT_EQ(selected(), std::vector<std::string>{str(beta.get())});

    // A text nothing matches: the scanner page tells so, and the pane (with the field) stays.
    QTest::keyClicks(filter, QStringLiteral("zzqx"));
    ASSERT_TRUE(pumpUntil([&] { return panel_->stack()->currentWidget() == panel_->scannerPage(); }));
    EXPECT_EQ(panel_->scannerPage()->messageView()->toPlainText(),
              QStringLiteral("We did not find computers matching 'zzqx'."));
    EXPECT_TRUE(panel_->actionPane()->widget()->isVisible());
    filter->clear();
}

// The status label counts the computers and the selection: "No computers", the singular and the
// plural form.
TEST_F(ServerViewTest, TheStatusLabelCountsComputersAndSelection) {
    NRef<QDNetScannerStored> group = storeGroup("G-STATUS", "Status");
    NRef<NString> groupUid = group->uid();
    panel_->setScanner(groupUid.get());
    EXPECT_EQ(panel_->statusLabel()->text(), QStringLiteral("No computers"));
    EXPECT_FALSE(panel_->statusBar()->isVisible());

    NRef<NString> first = storeComputer("Status one", {groupUid.get()})->serverUid();
    panel_->reloadScanner(groupUid.get());
    ASSERT_TRUE(pumpUntil([&] {
        return panel_->statusLabel()->text() == QStringLiteral("1 computer, 0 selected");
    })) << panel_->statusLabel()->text().toStdString();
    NRef<NString> second = storeComputer("Status two", {groupUid.get()})->serverUid();
    panel_->reloadScanner(groupUid.get());
    panel_->selectServers(NArray::arrayWithObject(second.get()).get());
    ASSERT_TRUE(pumpUntil([&] {
        return panel_->statusLabel()->text() == QStringLiteral("2 computers, 1 selected");
    })) << panel_->statusLabel()->text().toStdString();
}

// An empty group shows the scanner page with the group's message and hides the pane; a group with
// computers shows the list.
TEST_F(ServerViewTest, AnEmptyGroupShowsTheScannerPage) {
    // Pages are made when first shown: the table alone until then.
    EXPECT_EQ(panel_->stack()->count(), 1);
    NRef<QDNetScannerStored> empty = storeGroup("G-EMPTY", "Empty");
    NRef<NString> emptyUid = empty->uid();
    panel_->setScanner(emptyUid.get());
    EXPECT_EQ(panel_->stack()->count(), 2);
    EXPECT_EQ(panel_->stack()->currentWidget(), panel_->scannerPage());
    EXPECT_TRUE(panel_->scannerPage()->isVisible());
    EXPECT_EQ(panel_->scannerPage()->messageView()->toPlainText(),
              QStringLiteral("There are no computers in this group yet."));
    EXPECT_FALSE(panel_->actionPane()->widget()->isVisible());
    // The message view is exactly as tall as its text.
    EXPECT_EQ(panel_->scannerPage()->messageView()->height(),
              qRound(panel_->scannerPage()->messageView()->document()->size().height()));

    storeComputer("Empty no more", {emptyUid.get()});
    panel_->reloadScanner(emptyUid.get());
    EXPECT_EQ(panel_->stack()->currentWidget(), table());
    EXPECT_TRUE(pumpUntil([&] { return panel_->actionPane()->widget()->isVisible(); }));
}

// The scanner page's texts for the forms a scanner gives.
TEST(ScannerInfoPageTexts, FormsGiveTheirTitlesAndExplanations) {
    NRef<QDNetScannerForm> none = QDNetScannerForm::formWithType(kQDNetScannerFormStoredMainNoComputers);
    NRef<QDNetScannerForm> logged =
        QDNetScannerForm::formWithType(kQDNetScannerFormStoredMainLoggedNoComputers);
    NRef<QDNetScannerForm> message = QDNetScannerForm::formWithMessage(NSTR("Nothing here."));
    NRef<QDNetScannerForm> other = QDNetScannerForm::formWithType(NSTR("kSomethingElse"));
    struct Case {
        QDNetScannerForm* form;
        const char* title;
        std::vector<const char*> inText;  // parts of the explanation
        bool emptyText;
    };
    const Case cases[] = {
        {nullptr, "", {}, true},
        {none.get(),
         "",
         {"Create an account at <a href=", "Finding computers</a>", "<b>New connection</b>"},
         false},
        {logged.get(),
         "",
         {"and install Quendal Agent", "Trusted Users list", "<b>New connection</b>"},
         false},
        {message.get(), "Nothing here.", {}, true},
        {other.get(), "kSomethingElse", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(QDInfoPageScanner::titleForForm(c.form), QString::fromUtf8(c.title));
        const QString explanation = QDInfoPageScanner::textForForm(c.form);
        EXPECT_EQ(explanation.isEmpty(), c.emptyText) << explanation.toStdString();
        for (const char* part : c.inText) EXPECT_TRUE(explanation.contains(QString::fromUtf8(part))) << part;
    }
    QDInfoPageScanner page;
    page.setTexts(QStringLiteral("A message long enough to take a second line in the page's column of four "
                                 "hundred pixels, and perhaps a third one as well."),
                  QString());
    EXPECT_EQ(page.messageView()->height(), qRound(page.messageView()->document()->size().height()));
    EXPECT_GT(page.messageView()->height(), 2 * page.messageView()->fontMetrics().height());
    page.setButton(true, QString());
    EXPECT_TRUE(page.button()->isHidden());
    page.setButton(true, QStringLiteral("Reload page"));
    EXPECT_FALSE(page.button()->isHidden());
}

// The quick-connect item shows its page without the pane and with an empty status label. An ID of
// blanks connects nothing; Return with an ID connects once by machine ID (the key goes no further),
// the text stays in the field, which keeps the focus; "File transfer" asks for a file transfer.
TEST_F(ServerViewTest, QuickConnectByIdKeepsItsText) {
    QDInfoPageQC* page = panel_->quickConnectPage();
    ASSERT_TRUE(page) << "cloud use is allowed without a policy";
    panel_->setScanner(kQDSidebarItemUidQuickConnect);
    EXPECT_EQ(panel_->stack()->currentWidget(), page);
    EXPECT_FALSE(panel_->actionPane()->widget()->isVisible());
    EXPECT_TRUE(panel_->statusLabel()->text().isEmpty());

    QComboBox* field = page->idField();
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(pumpUntil([&] { return field->lineEdit()->hasFocus() || field->hasFocus(); }));
    QTest::keyClicks(field->lineEdit(), QStringLiteral("   "));
    EXPECT_FALSE(page->connectButton()->isEnabled());
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(target_.calls.empty());

    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), QStringLiteral(" 123-456-789 "));
    EXPECT_TRUE(page->connectButton()->isEnabled());
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(target_.calls, std::vector<std::string>{"qc 123-456-789"});
    EXPECT_EQ(field->currentText(), QStringLiteral(" 123-456-789 "));
    EXPECT_TRUE(pumpUntil([&] { return field->hasFocus() || field->lineEdit()->hasFocus(); }));

    page->fileTransferButton()->setChecked(true);
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    EXPECT_EQ(target_.calls.back(), "qc-ft 123-456-789");

    // A new history entry comes into the list without touching the text being typed.
    list_->addQuickConnectHistory(NSTR("987-654-321"));
    EXPECT_GE(field->findText(QStringLiteral("987-654-321")), 0);
    EXPECT_EQ(field->currentText(), QStringLiteral(" 123-456-789 "));
    // Escape empties the field and its list.
    QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(field->currentText().isEmpty());
    EXPECT_EQ(field->count(), 0);
}

// A computer's hub page opens in a window of its own, one per computer and page: a second request
// raises the open one, and a closed one is forgotten and deleted. Without the cloud the window has no
// address and says so, and no web engine is started.
TEST_F(ServerViewTest, HubPagesOpenOneWindowEach) {
    ASSERT_TRUE(panel_->cloudPage()) << "cloud use is allowed without a policy";
    // The cloud item shows the cloud page, without the action pane or a count.
    panel_->setScanner(kQDSidebarItemUidCloud);
    EXPECT_EQ(panel_->stack()->currentWidget(), panel_->cloudPage());
    EXPECT_FALSE(panel_->actionPane()->widget()->isVisible());
    EXPECT_TRUE(panel_->statusLabel()->text().isEmpty());

    qRegisterMetaType<QDCloudPageWebViewWindow*>();
    QSignalSpy created(panel_.get(), &QDServerViewController::webViewCreated);
    ASSERT_TRUE(created.isValid());
    panel_->startHubAction(NSTR("machine-1"), NSTR("reports/overview"));
    QPointer<QDCloudPageWebViewWindow> reports =
        panel_->hubWindow(NSTR("machine-1"), NSTR("reports/overview"));
    ASSERT_TRUE(reports);
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(reports->windowTitle(), QStringLiteral("machine-1 (Overview)"));
    EXPECT_TRUE(reports->isVisible());
    EXPECT_EQ(reports->page()->currentView(), reports->page()->messageView());
    EXPECT_EQ(reports->page()->webContent(), nullptr);

    panel_->startHubAction(NSTR("machine-1"), NSTR("reports/overview"));
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(panel_->hubWindow(NSTR("machine-1"), NSTR("reports/overview")), reports.data());
    panel_->startHubAction(NSTR("machine-1"), NSTR("manage/actions"));
    EXPECT_EQ(created.count(), 2);
    EXPECT_NE(panel_->hubWindow(NSTR("machine-1"), NSTR("manage/actions")), reports.data());

    reports->close();
    EXPECT_EQ(panel_->hubWindow(NSTR("machine-1"), NSTR("reports/overview")), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return reports.isNull(); }));
}

// Keys within a second of each other make one prefix; the timer's end starts a new one; a prefix that
// finds nothing clears the selection.
TEST_F(ServerViewTest, TypeAheadGrowsItsPrefixUntilThePause) {
    NRef<QDNetScannerStored> group = storeGroup("G-TYPE", "Typing");
    NRef<NString> groupUid = group->uid();
    NRef<NString> abel = storeComputer("Abel", {groupUid.get()})->serverUid();
    NRef<NString> abba = storeComputer("Abba", {groupUid.get()})->serverUid();
    NRef<NString> bert = storeComputer("Bert", {groupUid.get()})->serverUid();
    panel_->setScanner(groupUid.get());
    ASSERT_TRUE(pumpUntil([&] { return model()->serverCount() == 3; }));

    panel_->typeAhead(QStringLiteral("a"));
    panel_->typeAhead(QStringLiteral("b"));
    panel_->typeAhead(QStringLiteral("e"));
    EXPECT_EQ(panel_->typeAheadPrefix(), QStringLiteral("abe"));
    EXPECT_TRUE(panel_->typeAheadTimer()->isActive());
    EXPECT_EQ(selected(), std::vector<std::string>{str(abel.get())});
    panel_->typeAhead(QString(QChar(0x1b)));  // a control character starts nothing
    EXPECT_EQ(panel_->typeAheadPrefix(), QStringLiteral("abe"));

    // The pause: the timer's timeout.
    ASSERT_TRUE(QMetaObject::invokeMethod(panel_.get(), "instantSearchTimerFired"));
    EXPECT_TRUE(panel_->typeAheadPrefix().isEmpty());
    panel_->typeAhead(QStringLiteral("b"));
    EXPECT_EQ(selected(), std::vector<std::string>{str(bert.get())});
    panel_->typeAhead(QStringLiteral("x"));
    EXPECT_TRUE(selected().empty());
    (void)abba;
}

// The removal key removes what the menus offer: from the group shown, or from the list in All
// computers.
TEST_F(ServerViewTest, TheRemovalKeyRemovesWhatTheMenusOffer) {
    NRef<QDNetScannerStored> group = storeGroup("G-REMOVE", "Removal");
    NRef<NString> groupUid = group->uid();
    NRef<NString> uid = storeComputer("Removal desk", {groupUid.get()})->serverUid();
    struct Case {
        NString* scanner;
        const char* call;
    };
    NRef<NString> all = allUid();
    const Case cases[] = {{groupUid.get(), "removeFromGroup 1"}, {all.get(), "remove 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        target_.calls.clear();
        panel_->setScanner(c.scanner);
        ASSERT_TRUE(pumpUntil([&] { return cellOf(uid.get()).isValid(); }));
        panel_->selectServers(NArray::arrayWithObject(uid.get()).get());
        ASSERT_TRUE(pumpUntil([&] { return selected().size() == 1; }));
        table()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(table(), Qt::Key_Delete);
        ASSERT_TRUE(pumpUntil([&] { return !target_.calls.empty(); }));
        EXPECT_EQ(target_.calls, std::vector<std::string>{c.call});
    }
}

// ---- the action pane ----

NRef<QDServerAction> paneAction(NString* identifier, bool menuOnly) {
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    info->setObjectForKey(NSTR("uid-1"), kQDServerActionInfoServerUID);
    if (menuOnly) info->setObjectForKey(NNumber::trueNumber().get(), kQDServerActionInfoIsMenuOnly);
    return nnew<QDServerAction>(identifier, info.get());
}

NRef<NDictionary> paneData(const std::vector<NRef<QDServerAction>>& actions, NString* header) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (const NRef<QDServerAction>& action : actions) array->addObject(action.get());
    NRef<NMutableDictionary> data = NMutableDictionary::dictionary();
    data->setObjectForKey(array.get(), kQDActionDataActions);
    if (header) data->setObjectForKey(header, kQDActionDataHeader);
    data->setObjectForKey(NSTR("No actions"), kQDActionDataEmptyMessage);
    data->setObjectForKey(NSTR("VNC"), kQDActionDataProtocols);
    return NRef<NDictionary>(data.get());
}

class ActionPaneTest : public testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        pane_ = std::make_unique<QDActionPaneController>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->addWidget(pane_->widget());
        // The real pointer stays off the pane: the moves Qt makes up from its place (when a row or
        // the layout changes under it) would hover another row and cancel a press the test made.
        const QPoint away = QGuiApplication::primaryScreen()->geometry().bottomRight();
        QCursor::setPos(away);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == away; }));
        window_->move(0, 0);
        window_->resize(260, 400);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        pane_.reset();
        window_.reset();
    }
    QPoint centreOfRow(int row) const {
        return pane_->tableView()->visualRect(pane_->model()->index(row, 0)).center();
    }
    // A pointer move the view sees at once, in order with the test's presses and releases. (The real
    // pointer's moves, which QTest::mouseMove makes, come back from the X server later, possibly after
    // the press that follows.)
    void movePointer(QPoint position, Qt::MouseButtons held = Qt::NoButton) const {
        QWidget* viewport = pane_->tableView()->viewport();
        QMouseEvent move(QEvent::MouseMove, position, viewport->mapToGlobal(position), Qt::NoButton, held,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }

    std::unique_ptr<QWidget> window_;
    std::unique_ptr<QDActionPaneController> pane_;
};

// Rows leave out "_flex" and the menu-only entries; a click on a row reports the action's position in
// the full list. A press on one row released on another, and a right click, request nothing.
TEST_F(ActionPaneTest, ClicksReportTheIndexInTheFullList) {
    pane_->reload(
        paneData({paneAction(kQDServerActionControl, false), paneAction(kQDServerActionFlex, false),
                  paneAction(kQDServerActionEdit, true), paneAction(kQDServerActionSeparator, true),
                  paneAction(kQDServerActionObserve, false), paneAction(kQDServerActionFileTransfer, false)},
                 NSTR("Desk"))
            .get());
    QDActionPaneModel* model = pane_->model();
    ASSERT_EQ(model->rowCount(), 4);  // header, control, observe, file transfer
    EXPECT_TRUE(model->row(0).value(kQDActionPaneKeyIsHeader).toBool());
    EXPECT_EQ(model->row(1).value(kQDActionPaneKeyType).toInt(), kQDActionPaneIconControl);
    EXPECT_EQ(model->row(2).value(kQDActionPaneKeyType).toInt(), kQDActionPaneIconObserve);
    EXPECT_FALSE(pane_->delegate()->pixmaps().value(kQDActionPaneIconObserve).isNull());

    QSignalSpy requested(pane_.get(), &QDActionPaneController::actionRequested);
    QWidget* viewport = pane_->tableView()->viewport();
    struct Click {
        int pressRow, releaseRow;
        Qt::MouseButton button;
        int expected;  // the index requested, -1 for none
    };
    const Click clicks[] = {
        {2, 2, Qt::LeftButton, 4},   // observe, after "_flex" and two menu-only entries
        {3, 3, Qt::LeftButton, 5},   // file transfer
        {1, 2, Qt::LeftButton, -1},  // pressed on control, released on observe
        {1, 1, Qt::RightButton, -1}, {0, 0, Qt::LeftButton, -1},  // the header
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.pressRow * 10 + c.releaseRow);
        requested.clear();
        movePointer(centreOfRow(c.pressRow));  // the mouse comes to the row first
        QTest::mousePress(viewport, c.button, Qt::NoModifier, centreOfRow(c.pressRow));
        movePointer(centreOfRow(c.releaseRow), c.button);
        QTest::mouseRelease(viewport, c.button, Qt::NoModifier, centreOfRow(c.releaseRow));
        if (c.expected < 0) {
            EXPECT_EQ(requested.count(), 0);
        } else {
            ASSERT_EQ(requested.count(), 1);
            EXPECT_EQ(requested.at(0).at(0).toULongLong(), static_cast<qulonglong>(c.expected));
        }
    }
}

// Without visible actions the pane has no rows, not even the header, and shows the empty message;
// an empty header gives action rows alone.
TEST_F(ActionPaneTest, HeaderOnlyWithVisibleActions) {
    pane_->reload(paneData({paneAction(kQDServerActionFlex, false), paneAction(kQDServerActionEdit, true)},
                           NSTR("Desk"))
                      .get());
    EXPECT_EQ(pane_->model()->rowCount(), 0);
    EXPECT_EQ(str(pane_->model()->emptyMessage().get()), "No actions");
    // The message is painted in the empty table.
    const QImage picture = pane_->tableView()->viewport()->grab().toImage();
    const QColor background = picture.pixelColor(picture.width() - 2, picture.height() - 2);
    int differing = 0;
    for (int x = 0; x < picture.width(); ++x)
        differing += picture.pixelColor(x, picture.height() / 2) != background;
    EXPECT_GT(differing, 0) << "no message in the middle of the empty pane";

    pane_->reload(paneData({paneAction(kQDServerActionControl, false)}, NSTR("")).get());
    ASSERT_EQ(pane_->model()->rowCount(), 1);
    EXPECT_FALSE(pane_->model()->row(0).value(kQDActionPaneKeyIsHeader).toBool());
}

// A row pressed, left and entered again before the release is only hovered: no request.
TEST_F(ActionPaneTest, LeavingThePressedRowCancelsTheClick) {
    pane_->reload(
        paneData({paneAction(kQDServerActionControl, false), paneAction(kQDServerActionObserve, false)},
                 nullptr)
            .get());
    QSignalSpy requested(pane_.get(), &QDActionPaneController::actionRequested);
    QWidget* viewport = pane_->tableView()->viewport();
    movePointer(centreOfRow(0));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, centreOfRow(0));
    EXPECT_EQ(pane_->model()->row(0).value(kQDActionPaneKeyCellState).toInt(), kQDActionPaneCellPressed);
    movePointer(centreOfRow(1), Qt::LeftButton);
    movePointer(centreOfRow(0), Qt::LeftButton);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, centreOfRow(0));
    EXPECT_EQ(requested.count(), 0);
    EXPECT_EQ(pane_->model()->row(0).value(kQDActionPaneKeyCellState).toInt(), kQDActionPaneCellHovered);
}

}  // namespace
