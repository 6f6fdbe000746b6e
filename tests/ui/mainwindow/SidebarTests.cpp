// The main window's sidebar and its group list as real widgets on the tests' Xvfb: the group rows with
// their counters and cut names, a group dragged to a new place (also when the drag ends outside the
// list), computers dropped on a group joining it, Delete and Backspace asking to remove a group, the
// group context menu, unique and trimmed group names, Up and Down across the entries, the policy that
// hides the cloud, and the entries' counters and account pictures.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "MainWindowTestSupport.h"
#include "discovery/QDNetScannerLocal.h"
#include "foundation/containers/NData.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerListView.h"
#include "settings/QDGlobalPolicy.h"
#include "ui/mainwindow/QDGroupListItemDelegate.h"
#include "ui/mainwindow/QDGroupListModel.h"
#include "ui/mainwindow/QDGroupListTableView.h"
#include "ui/mainwindow/QDGroupListViewController.h"
#include "ui/mainwindow/QDSidebarItem.h"
#include "ui/mainwindow/QDSidebarViewController.h"
#include "widgets/QDStringRequester.h"

namespace {

using mainwindowtest::MainWindowTest;
using mainwindowtest::str;
using mainwindowtest::text;

QString q(NString* value) {
    return NStringQt::toQString(value);
}

class SidebarTest : public MainWindowTest {
protected:
    QDSidebarViewController* sidebar() {
        QDMainWindowQt* shown = shownWindow();
        return shown ? shown->sidebarController() : nullptr;
    }
    static QDGroupListTableView* table(QDSidebarViewController* side) {
        return side->groupList()->tableView();
    }
    static QDGroupListModel* model(QDSidebarViewController* side) { return side->groupList()->model(); }
    // The uids of the server list's groups in their order.
    std::vector<std::string> groupOrder() const {
        std::vector<std::string> uids;
        NRef<NMutableArray> scanners = list_->scanners();
        for (uint64_t i = 0; i < scanners->count(); ++i) {
            auto* scanner = ncast<QDNetScanner>(scanners->objectAtIndexNoRetain(i));
            uids.push_back(str(scanner->uid().get()));
        }
        return uids;
    }
    static int rowOf(QDGroupListModel* groups, const std::string& uid) {
        const QModelIndex index = groups->indexForScannerUID(text(uid).get());
        return index.isValid() ? index.row() : -1;
    }
    static QPoint rowCentre(QDGroupListTableView* view, int row) {
        return view->visualRect(view->model()->index(row, 0)).center();
    }
    // Answers No to every question the window asks (removing a group) from now on in this test.
    void refuseQuestions() {
        refuser_.setInterval(10);
        QObject::connect(&refuser_, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == QLatin1String("No")) button->click();
        });
        refuser_.start();
    }
    QTimer refuser_;
    // The payload of computers dragged out of a group.
    static QByteArray serversPayload(const QString& source, const QStringList& servers) {
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::BigEndian);
        out << source << static_cast<qint32>(servers.count());
        for (const QString& uid : servers) out << uid;
        return payload;
    }
};

// Row i is group scanner i: All computers (type 1) first, then the groups in their order, each with
// the number of computers its view shows; names that do not fit beside their counter are cut with
// "...".
TEST_F(SidebarTest, GroupRowsMirrorTheGroupsWithTheirCounters) {
    NRef<QDNetScannerStored> berlin = storeGroup("G-BERLIN", "Berlin office");
    storeGroup("G-LAB", "Lab");
    storeComputer("Desk one", {berlin->uid().get()});
    storeComputer("Desk two", {berlin->uid().get()});
    QDSidebarViewController* side = sidebar();
    ASSERT_TRUE(side);
    QDGroupListModel* groups = model(side);
    ASSERT_TRUE(pumpUntil([&] {
        const int row = rowOf(groups, "G-BERLIN");
        return row > 0 && groups->row(row).value(kQDGroupListKeyServerCount).toInt() == 2;
    }));
    ASSERT_EQ(groups->rowCount(), static_cast<int>(groupOrder().size()));
    for (int row = 0; row < groups->rowCount(); ++row)
        EXPECT_EQ(groups->row(row).value(kQDGroupListKeyScannerUID).toString().toStdString(),
                  groupOrder()[row]);
    const QVariantMap all = groups->row(0);
    EXPECT_EQ(all.value(kQDGroupListKeyScannerUID).toString(), QStringLiteral("__allServers__"));
    EXPECT_EQ(all.value(kQDGroupListKeyScannerType).toInt(), kQDGroupListTypeAllComputers);
    EXPECT_GE(all.value(kQDGroupListKeyServerCount).toInt(), 2);
    const QVariantMap lab = groups->row(rowOf(groups, "G-LAB"));
    EXPECT_EQ(lab.value(kQDGroupListKeyServerCount).toInt(), 0);
    EXPECT_EQ(lab.value(kQDGroupListKeyScannerType).toInt(), kQDGroupListTypeGroup);
    EXPECT_EQ(lab.value(kQDGroupListKeyName).toString(), QStringLiteral("Lab"));

    const QFontMetrics metrics(QDGroupListItemDelegate::nameFont());
    const QString longName = QStringLiteral("A very long group name that cannot fit");
    struct Case {
        QString name;
        int width;
        QString expected;  // empty: cut to fit
    };
    const Case cases[] = {
        {QStringLiteral("Lab"), 200, QStringLiteral("Lab")},
        {longName, metrics.horizontalAdvance(longName), longName},
        {longName, 80, QString()},
        {longName, 1, QStringLiteral("...")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " in " + std::to_string(c.width));
        const QString cut = groups->shortenedName(c.name, c.width);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(cut, c.expected);
            continue;
        }
        EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(cut), c.width);
        EXPECT_TRUE(c.name.startsWith(cut.chopped(3)));
        EXPECT_GT(
            metrics.horizontalAdvance(cut.chopped(3) + c.name.at(cut.length() - 3) + QStringLiteral("...")),
            c.width);
    }

    // A row gives its name all the width its own counter leaves: a name that fits beside "2" is
    // shown whole, however wide "999+" would be.
    const QString berlinName = QStringLiteral("Berlin office");
    const int fits = metrics.horizontalAdvance(berlinName) + QDGroupListModel::counterRoom(2);
    EXPECT_LT(QDGroupListModel::counterRoom(2), QDGroupListModel::counterRoom(1000));
    EXPECT_EQ(QDGroupListModel::counterRoom(0), 0);
    EXPECT_EQ(QDGroupListModel::counterText(1000), QStringLiteral("999+"));
    groups->setNameWidth(fits);
    EXPECT_EQ(groups->row(rowOf(groups, "G-BERLIN")).value(kQDGroupListKeyName).toString(), berlinName);
    groups->setNameWidth(fits - 1);
    EXPECT_TRUE(groups->row(rowOf(groups, "G-BERLIN"))
                    .value(kQDGroupListKeyName)
                    .toString()
                    .endsWith(QStringLiteral("...")));
}

// A group dragged over another row is shown there and lands there, whether the drag ends with a drop
// on the list or outside it; All computers never moves and takes no group.
TEST_F(SidebarTest, GroupsAreReorderedByDraggingAlsoWhenReleasedOutside) {
    storeGroup("G-A", "Alpha");
    storeGroup("G-B", "Beta");
    storeGroup("G-C", "Gamma");
    QDSidebarViewController* side = sidebar();
    ASSERT_TRUE(side);
    QDGroupListTableView* view = table(side);
    QDGroupListModel* groups = model(side);
    ASSERT_TRUE(pumpUntil([&] { return rowOf(groups, "G-C") > 0; }));
    enum class End { Drop, Leave, Nothing };
    struct Case {
        const char* what;
        std::string dragged, over;
        End end;
        bool moves;
    };
    const Case cases[] = {
        {"dropped on the list", "G-C", "G-A", End::Drop, true},
        {"released outside the list", "G-A", "G-B", End::Leave, true},
        {"cancelled without leaving", "G-B", "G-C", End::Nothing, true},
        {"over All computers only", "G-B", "__allServers__", End::Drop, false},
        {"a drag of All computers", "__allServers__", "G-A", End::Drop, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = groupOrder();
        const int from = rowOf(groups, c.dragged);
        const int over = rowOf(groups, c.over);
        ASSERT_GE(from, 0);
        ASSERT_GE(over, 0);
        QObject context;
        std::vector<std::string> changed;
        QObject::connect(side, &QDSidebarViewController::scannerChanged, &context,
                         [&](NString* uid) { changed.push_back(str(uid)); });
        bool ran = false;
        bool overAccepted = false;
        bool shownThere = false;
        view->setDragRunner([&](QDrag* drag) {
            ran = true;
            QWidget* port = view->viewport();
            const QPoint start = rowCentre(view, from);
            QDragEnterEvent enter(start, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(port, &enter);
            EXPECT_TRUE(enter.isAccepted());
            const QPoint target = rowCentre(view, over);
            QDragMoveEvent move(target, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(port, &move);
            overAccepted = move.isAccepted();
            shownThere = groups->row(over).value(kQDGroupListKeyScannerUID).toString() ==
                         QString::fromStdString(c.dragged);
            if (c.end == End::Drop) {
                QDropEvent drop(target, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(port, &drop);
            } else if (c.end == End::Leave) {
                QDragLeaveEvent leave;
                QApplication::sendEvent(port, &leave);
            }
        });
        QWidget* port = view->viewport();
        const QPoint start = rowCentre(view, from);
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, start);
        QMouseEvent move(QEvent::MouseMove, start + QPoint(0, QApplication::startDragDistance() + 4),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
        if (!ran) QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, start);
        view->setDragRunner(nullptr);
        EXPECT_FALSE(view->isDraggingGroups());
        EXPECT_FALSE(view->isDragging());
        EXPECT_FALSE(groups->isTemporaryMoveActive());
        if (c.dragged == "__allServers__") {
            EXPECT_FALSE(ran);
            EXPECT_EQ(groupOrder(), before);
            continue;
        }
        ASSERT_TRUE(ran);
        EXPECT_EQ(overAccepted, c.moves);
        EXPECT_EQ(shownThere, c.moves);
        if (!c.moves) {
            EXPECT_EQ(groupOrder(), before);
            continue;
        }
        std::vector<std::string> expected = before;
        expected.erase(expected.begin() + from);
        expected.insert(expected.begin() + over, c.dragged);
        ASSERT_TRUE(pumpUntil([&] { return groupOrder() == expected; }));
        // The moved group is the current one, in its new row.
        EXPECT_TRUE(pumpUntil([&] { return str(side->currentScannerUID().get()) == c.dragged; }));
        EXPECT_EQ(rowOf(groups, c.dragged), over);
        ASSERT_FALSE(changed.empty());
        EXPECT_EQ(changed.back(), c.dragged);
    }
}

// Computers dropped on another group join it (and keep their groups); a drop on their own group, on
// All computers, or without computers changes nothing.
TEST_F(SidebarTest, DroppedComputersJoinTheGroup) {
    NRef<QDNetScannerStored> home = storeGroup("G-HOME", "Home");
    NRef<QDNetScannerStored> work = storeGroup("G-WORK", "Work");
    NRef<RFBServerSettings> desk = storeComputer("Drop desk", {home->uid().get()});
    const QString deskUid = q(desk->serverUid().get());
    QDSidebarViewController* side = sidebar();
    ASSERT_TRUE(side);
    QDGroupListTableView* view = table(side);
    QDGroupListModel* groups = model(side);
    ASSERT_TRUE(pumpUntil([&] { return rowOf(groups, "G-WORK") > 0; }));
    auto groupsOfDesk = [&] {
        std::vector<std::string> out;
        NRef<QDCommonSettings> server = list_->serverWithUid(desk->serverUid().get());
        NRef<NArray> categories = QDServerList::categoriesOfServer(server.get());
        for (uint64_t i = 0, n = categories ? categories->count() : 0; i < n; ++i)
            out.push_back(str(ncast<NString>(categories->objectAtIndexNoRetain(i))));
        return out;
    };
    struct Case {
        const char* what;
        QString source;
        QStringList servers;
        std::string target;
        bool accepted;
        std::vector<std::string> groupsAfter;
    };
    const Case cases[] = {
        {"onto its own group", "G-HOME", {deskUid}, "G-HOME", false, {"G-HOME"}},
        {"onto All computers", "G-HOME", {deskUid}, "__allServers__", false, {"G-HOME"}},
        {"without computers", "G-HOME", {}, "G-WORK", false, {"G-HOME"}},
        {"onto another group", "G-HOME", {deskUid}, "G-WORK", true, {"G-HOME", "G-WORK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QObject context;
        int dropped = 0;
        QObject::connect(side, &QDSidebarViewController::serversDropped, &context,
                         [&](QList<QString> servers, QString from, QString to) {
                             ++dropped;
                             EXPECT_EQ(servers, c.servers);
                             EXPECT_EQ(from, c.source);
                             EXPECT_EQ(to.toStdString(), c.target);
                         });
        QMimeData data;
        data.setData(QStringLiteral("application/qdservers"), serversPayload(c.source, c.servers));
        QWidget* port = view->viewport();
        const QPoint target = rowCentre(view, rowOf(groups, c.target));
        QDragEnterEvent enter(target, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(target, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
        // A group that may take computers shows as the target while they hover over it.
        EXPECT_EQ(move.isAccepted(), c.target == "G-WORK");
        QDropEvent drop(target, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        EXPECT_EQ(dropped, c.accepted ? 1 : 0);
        EXPECT_TRUE(pumpUntil([&] { return groupsOfDesk() == c.groupsAfter; }));
        if (c.accepted) {
            EXPECT_FALSE(groups->isTemporaryHighlightActive());
        }
        groups->setTemporaryHighlightActive(false);
    }
}

// Delete or Backspace released after its own press asks to remove the selected group; another key in
// between, a release of the other key, or All computers asks nothing.
TEST_F(SidebarTest, DeleteAndBackspaceAskToRemoveTheSelectedGroup) {
    NRef<QDNetScannerStored> group = storeGroup("G-KEYS", "Keys");
    QDSidebarViewController* side = sidebar();
    ASSERT_TRUE(side);
    QDGroupListTableView* view = table(side);
    refuseQuestions();
    struct Key {
        bool press;
        Qt::Key key;
    };
    struct Case {
        const char* what;
        std::string selected;
        std::vector<Key> keys;
        bool asks;
    };
    const Case cases[] = {
        {"Delete", "G-KEYS", {{true, Qt::Key_Delete}, {false, Qt::Key_Delete}}, true},
        {"Backspace", "G-KEYS", {{true, Qt::Key_Backspace}, {false, Qt::Key_Backspace}}, true},
        {"Backspace pressed, Delete released",
         "G-KEYS",
         {{true, Qt::Key_Backspace}, {false, Qt::Key_Delete}},
         false},
        {"another key between",
         "G-KEYS",
         {{true, Qt::Key_Delete}, {true, Qt::Key_A}, {false, Qt::Key_Delete}},
         false},
        {"All computers", "__allServers__", {{true, Qt::Key_Delete}, {false, Qt::Key_Delete}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        side->selectScanner(text(c.selected).get());
        ASSERT_EQ(str(side->currentScannerUID().get()), c.selected);
        QObject context;
        std::vector<std::string> asked;
        QObject::connect(
            side, &QDSidebarViewController::scannerRemovalRequested, &context,
            [&](QDNetScanner* scanner) { asked.push_back(scanner ? str(scanner->uid().get()) : "(null)"); });
        for (const Key& k : c.keys) {
            if (k.press)
                QTest::keyPress(view, k.key);
            else
                QTest::keyRelease(view, k.key);
        }
        EXPECT_EQ(asked, c.asks ? std::vector<std::string>{"G-KEYS"} : std::vector<std::string>{});
    }
}

// Asking to remove a group puts the question to the user: No keeps the group, Yes removes it and
// takes it out of its computers' groups.
TEST_F(SidebarTest, ARemovedGroupGoesOnlyWhenTheUserAgrees) {
    NRef<QDNetScannerStored> group = storeGroup("G-GONE-SOON", "Short lived");
    NRef<RFBServerSettings> member = storeComputer("Member desk", {group->uid().get()});
    QDSidebarViewController* side = sidebar();
    ASSERT_TRUE(side);
    auto isListed = [&] { return list_->groupScannerWithUid(NSTR("G-GONE-SOON")) != nullptr; };
    for (const QString& answer : {QStringLiteral("No"), QStringLiteral("Yes")}) {
        SCOPED_TRACE(answer.toStdString());
        side->selectScanner(NSTR("G-GONE-SOON"));
        mainwindowtest::AlertAnswerer answering({answer});
        QTest::keyPress(table(side), Qt::Key_Delete);
        QTest::keyRelease(table(side), Qt::Key_Delete);
        ASSERT_EQ(answering.seen().size(), 1u);
        EXPECT_EQ(answering.seen()[0].title, QStringLiteral("Remove group"));
        EXPECT_EQ(answering.seen()[0].text, QStringLiteral("Do you really want to remove Short lived?"));
        EXPECT_EQ(isListed(), answer == QLatin1String("No"));
    }
    NRef<QDCommonSettings> server = list_->serverWithUid(member->serverUid().get());
    NRef<NArray> categories = QDServerList::categoriesOfServer(server.get());
    EXPECT_FALSE(categories && categories->containsObject(NSTR("G-GONE-SOON")));
    // The window went back to All computers.
    EXPECT_TRUE(pumpUntil([&] { return str(controller_->selectedScannerUID().get()) == "__allServers__"; }));
}

// A right click without movement opens the group's menu: Rename... and Delete for a group, nothing
// for All computers; a click that moved by a pixel opens nothing.
TEST_F(SidebarTest, TheContextMenuOffersRenameAndDeleteOnlyForGroups) {
    storeGroup("G-MENU", "Menu");
    QDSidebarViewController* side = sidebar();
    ASSERT_TRUE(side);
    QDGroupListTableView* view = table(side);
    QDGroupListModel* groups = model(side);
    ASSERT_TRUE(pumpUntil([&] { return rowOf(groups, "G-MENU") > 0; }));
    refuseQuestions();
    struct Case {
        const char* what;
        std::string row;
        int moved;
        QStringList offered;  // empty: no menu
    };
    const Case cases[] = {
        {"a group", "G-MENU", 0, {QStringLiteral("Rename..."), QStringLiteral("Delete")}},
        {"a group, moved", "G-MENU", 1, {}},
        {"All computers", "__allServers__", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList shown;
        int menus = 0;
        view->setMenuRunner([&](const QList<QAction*>& actions, const QPoint&) {
            ++menus;
            for (QAction* action : actions)
                if (!action->isSeparator()) shown << action->text();
        });
        const QPoint at = rowCentre(view, rowOf(groups, c.row));
        QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at + QPoint(c.moved, 0));
        view->setMenuRunner(nullptr);
        EXPECT_EQ(menus, c.offered.isEmpty() ? 0 : 1);
        EXPECT_EQ(shown, c.offered);
    }
    // The menu's Rename... and Delete go out for the selected group.
    side->selectScanner(NSTR("G-MENU"));
    QObject context;
    std::vector<std::string> removal;
    QObject::connect(
        side, &QDSidebarViewController::scannerRemovalRequested, &context,
        [&](QDNetScanner* scanner) { removal.push_back(scanner ? str(scanner->uid().get()) : "(null)"); });
    view->setMenuRunner([](const QList<QAction*>&, const QPoint&) {});
    view->showContextMenu(rowCentre(view, rowOf(groups, "G-MENU")));
    view->setMenuRunner(nullptr);
    ASSERT_TRUE(view->deleteAction()->isEnabled());
    view->deleteAction()->trigger();
    EXPECT_EQ(removal, std::vector<std::string>{"G-MENU"});
}

// A new group is offered the first free "New Group" name; names of other groups (All computers
// included) are refused after trimming, the group's own name is allowed, and an accepted name is
// stored trimmed.
TEST_F(SidebarTest, GroupNamesAreUniqueAndComparedTrimmed) {
    storeGroup("G-N0", "New Group");
    storeGroup("G-N1", "New Group 1");
    NRef<QDNetScannerStored> lab = storeGroup("G-LABN", "Lab");
    storeGroup("G-OTHER", "  Berlin ");
    QDSidebarViewController* side = sidebar();
    ASSERT_TRUE(side);
    QDGroupListViewController* groupList = side->groupList();
    NRef<NString> allName = list_->allServersScanner()->name();

    // A new group: the offered name, accepted.
    QString offered;
    groupList->setRequesterRunner([&](QDStringRequester* requester) {
        offered = requester->lineEdit()->text();
        return static_cast<int>(QDialog::Accepted);
    });
    side->addCategory();
    EXPECT_EQ(offered, QStringLiteral("New Group 2"));
    NRef<QDNetScannerStored> made = list_->groupScannerWithName(NSTR("New Group 2"));
    ASSERT_TRUE(made);
    groups_.push_back(made);
    // It is selected and has the keyboard, so it can be renamed or removed at once.
    EXPECT_EQ(groupList->selectedGroup().get(), made.get());
    EXPECT_TRUE(groupList->canRenameSelectedGroup());
    EXPECT_EQ(table(side)->currentIndex().row(), rowOf(model(side), str(made->uid().get())));

    // Renaming Lab: what the prompt accepts.
    side->selectScanner(NSTR("G-LABN"));
    struct Case {
        QString typed;
        bool acceptable;
    };
    const Case cases[] = {
        {QStringLiteral("Lab"), true},
        {QStringLiteral("Berlin"), false},
        {QStringLiteral("  Berlin  "), false},
        {QStringLiteral(" New Group 1"), false},
        {q(allName.get()), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("  Lab two  "), true},
    };
    std::vector<std::pair<std::string, bool>> seen;
    groupList->setRequesterRunner([&](QDStringRequester* requester) {
        EXPECT_EQ(requester->lineEdit()->text(), QStringLiteral("Lab"));
        for (const Case& c : cases) {
            requester->lineEdit()->setText(c.typed);
            seen.emplace_back(c.typed.toStdString(), requester->okButton()->isEnabled());
        }
        return static_cast<int>(QDialog::Accepted);  // with the last text
    });
    side->renameSelectedGroup();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].second, cases[i].acceptable) << seen[i].first;
    EXPECT_EQ(str(lab->name().get()), "Lab two");

    // A cancelled prompt changes nothing.
    groupList->setRequesterRunner([](QDStringRequester* requester) {
        requester->lineEdit()->setText(QStringLiteral("Other"));
        return static_cast<int>(QDialog::Rejected);
    });
    side->renameSelectedGroup();
    EXPECT_EQ(str(lab->name().get()), "Lab two");
    groupList->setRequesterRunner(nullptr);
}

// Up and Down move through the cloud, quick-connect and nearby entries and into the group list
// (All computers) and back; clicking the current entry changes nothing.
TEST_F(SidebarTest, UpAndDownMoveAcrossTheEntries) {
    QDSidebarViewController* side = sidebar();
    ASSERT_TRUE(side);
    ASSERT_TRUE(side->cloudItem());
    ASSERT_TRUE(side->quickConnectItem());
    NRef<QDNetScannerLocal> unified = list_->unifiedScanner();
    ASSERT_TRUE(unified);
    const std::string nearby = str(unified->uid().get());
    side->selectScanner(NSTR("__sidebar_item_uid_cloud__"));
    ASSERT_TRUE(side->cloudItem()->isChecked());
    struct Step {
        const char* what;
        Qt::Key key;
        std::string current;
    };
    const Step steps[] = {
        {"cloud, Up", Qt::Key_Up, "__sidebar_item_uid_cloud__"},
        {"cloud, Down", Qt::Key_Down, "__sidebar_item_uid_qc__"},
        {"quick connect, Down", Qt::Key_Down, nearby},
        {"nearby, Down", Qt::Key_Down, "__allServers__"},
        {"All computers, Up", Qt::Key_Up, nearby},
        {"nearby, Up", Qt::Key_Up, "__sidebar_item_uid_qc__"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, s.key);
        EXPECT_EQ(str(side->currentScannerUID().get()), s.current);
        EXPECT_EQ(str(controller_->selectedScannerUID().get()), s.current);
        EXPECT_TRUE(side->hasFocus());
    }
    // Only one entry is checked, and a click on it emits nothing.
    EXPECT_TRUE(side->quickConnectItem()->isChecked());
    EXPECT_FALSE(side->cloudItem()->isChecked());
    EXPECT_FALSE(side->nearbyItem()->isChecked());
    QObject context;
    std::vector<std::string> changed;
    QObject::connect(side, &QDSidebarViewController::scannerChanged, &context,
                     [&](NString* uid) { changed.push_back(str(uid)); });
    QTest::mouseClick(side->quickConnectItem(), Qt::LeftButton);
    EXPECT_TRUE(side->quickConnectItem()->isChecked());
    EXPECT_TRUE(changed.empty());
    QTest::mouseClick(side->nearbyItem(), Qt::LeftButton);
    EXPECT_EQ(changed, std::vector<std::string>{nearby});
    EXPECT_FALSE(side->quickConnectItem()->isChecked());
}

// With the cloud forbidden by policy the pane holds no cloud or quick-connect entry, and their uids
// lead to All computers.
TEST_F(SidebarTest, TheNoCloudPolicyHidesTheCloudAndQuickConnectEntries) {
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared();
    ASSERT_TRUE(policy);
    struct Restore {
        QDGlobalPolicy* p;
        bool was;
        ~Restore() { p->setCloudAllowed(was); }
    } restore{policy.get(), policy->isCloudEnabled()};
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "cloud allowed" : "no cloud");
        policy->setCloudAllowed(allowed);
        NRef<QDServerListView> view = QDServerListView::initWithServerList(list_);
        QDSidebarViewController side(view.get(), nullptr);
        EXPECT_EQ(side.cloudItem() != nullptr, allowed);
        EXPECT_EQ(side.quickConnectItem() != nullptr, allowed);
        ASSERT_TRUE(side.nearbyItem());
        side.widget()->show();
        for (const char* uid : {"__sidebar_item_uid_cloud__", "__sidebar_item_uid_qc__"}) {
            side.selectScanner(NSTR("__allServers__"));
            side.selectScanner(text(uid).get());
            bool isGroup = true;
            EXPECT_EQ(str(side.currentScannerUID(&isGroup).get()), allowed ? uid : "__allServers__");
            EXPECT_EQ(isGroup, !allowed);
        }
    }
}

// The nearby counter reads "999+" above 999 and takes room from the title; the account picture is
// decoded into a round image, while undecodable or oversized data keeps the previous picture.
TEST_F(SidebarTest, EntriesShowCountersAndRoundAccountPictures) {
    QDSidebarItem nearby(kQDSidebarItemKindNearby);
    nearby.resize(220, 22);
    const int wide = nearby.textRect().width();
    const struct {
        quint64 count;
        const char* shown;
    } counts[] = {{0, ""}, {7, "7"}, {999, "999"}, {1000, "999+"}, {123456, "999+"}};
    for (const auto& c : counts) {
        nearby.setCount(c.count);
        EXPECT_EQ(nearby.counterText().toStdString(), c.shown);
        EXPECT_EQ(nearby.textRect().width() < wide, c.count != 0);
    }

    auto png = [](int width, int height) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(QColor(200, 30, 40));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return NData::dataWithBytes(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    };
    QDSidebarItem cloud(kQDSidebarItemKindCloud);
    cloud.setPicture(png(32, 32).get());
    ASSERT_FALSE(cloud.picture().isNull());
    const QImage round = cloud.picture().toImage();
    EXPECT_EQ(round.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(round.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(round.pixel(16, 16)), 255);
    EXPECT_EQ(qRed(round.pixel(16, 16)), 200);
    EXPECT_EQ(qGreen(round.pixel(16, 16)), 30);

    const std::string garbage = "not a picture at all";
    std::string huge(kQDSidebarPictureMaxBytes + 1, '\0');
    const struct {
        const char* what;
        NRef<NData> data;
    } kept[] = {
        {"undecodable", NData::dataWithBytes(garbage.data(), garbage.size())},
        {"too many pixels", png(kQDSidebarPictureMaxSide + 1, 2)},
        {"too many bytes", NData::dataWithBytes(huge.data(), huge.size())},
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(k.what);
        cloud.setPicture(k.data.get());
        EXPECT_EQ(cloud.picture().size(), QSize(32, 32));
    }
    cloud.setPicture(nullptr);
    EXPECT_TRUE(cloud.picture().isNull());
}

}  // namespace
