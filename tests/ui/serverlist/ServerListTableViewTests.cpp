// The server table view as a real window on the tests' Xvfb, over the list model of a stored group:
// grabs of the grid, list and table modes, the star buttons under the mouse, the column widths kept
// in "tableColumnsState", the drag payload and image, the context menu, the Delete, Backspace and
// Enter signals, and clicks on the empty places of the grid. Mouse events are sent to the viewport
// as the window system would deliver them, so nothing depends on the pointer's real position.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "ServerListTestSupport.h"
#include "app/QDServerActions.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "ui/serverlist/QDServerListDelegateGrid.h"
#include "ui/serverlist/QDServerListDelegateList.h"
#include "ui/serverlist/QDServerListTableView.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

using serverlisttest::ServerListModelTest;
using serverlisttest::text;

// The list model with a star on chosen computers, as the local network shows a discovered computer
// that is also stored: the painters and the view read the cells through data(), so the star reaches
// them as it would from a scanner.
class StarredModel : public QDServerListModel {
public:
    using QDServerListModel::QDServerListModel;
    QSet<int> starred;  // cell positions

    QVariant data(const QModelIndex& index, int role) const override {
        if (viewMode() == kQDServerListViewModeTable) {
            if (index.column() == kQDServerListColumnStar && starred.contains(index.row())) {
                if (role == kQDServerListRoleIcon)
                    return qdPixmapNamed(kQDServerListStarName, kQDServerListGridFolder);
                if (role == Qt::DisplayRole) return QVariant();
            }
            return QDServerListModel::data(index, role);
        }
        QVariant value = QDServerListModel::data(index, role);
        if (role == Qt::DisplayRole && value.isValid() &&
            starred.contains(cellIndex(index.row(), index.column()))) {
            QVariantMap cell = value.toMap();
            cell.insert(kQDServerListCellDataMatchingStored, true);
            return cell;
        }
        return value;
    }
};

int countNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 6) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

class ServerListTableViewTest : public ServerListModelTest {
protected:
    void SetUp() override {
        ServerListModelTest::SetUp();
        auto starredModel = std::make_unique<StarredModel>(view_.get(), nullptr);
        starred_ = starredModel.get();
        model_ = std::move(starredModel);
        settings_->removeObjectForKey(kQDServerListTableColumnsStateKey);
    }
    void TearDown() override {
        table_.reset();
        ServerListModelTest::TearDown();
    }

    // The view over the shown group in the mode, set up as the server panel sets it up, on screen.
    QDServerListTableView& show(int mode, bool applyVisibility = true, int width = 700) {
        showGroup();
        table_ = std::make_unique<QDServerListTableView>();
        table_->verticalHeader()->hide();
        table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        table_->setModel(model_.get());
        table_->setViewMode(mode, true);
        table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table_->horizontalHeader()->setVisible(mode == kQDServerListViewModeTable);
        table_->setSelectionBehavior(mode == kQDServerListViewModeTable ? QAbstractItemView::SelectRows
                                                                        : QAbstractItemView::SelectItems);
        table_->resize(width, 500);
        table_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(table_.get(), kWindowWaitMilliseconds));
        QApplication::setActiveWindow(table_.get());
        model_->updateModel();
        if (applyVisibility) table_->applyColumnVisibility();
        table_->resizeRowsToContents();
        if (mode == kQDServerListViewModeList) table_->setColumnWidth(0, table_->viewport()->width());
        QApplication::processEvents();
        return *table_;
    }
    QImage grab() {
        QApplication::processEvents();
        return table_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    void send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button = Qt::NoButton,
              Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent event(type, pos, table_->viewport()->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(table_->viewport(), &event);
        QApplication::processEvents();
    }
    void click(const QPoint& pos) {
        send(QEvent::MouseMove, pos);
        send(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
    }
    // The stored widths; the last column stretches to the view's width and is left out.
    std::vector<int> storedWidths(bool withLast = false) {
        std::vector<int> widths;
        auto* array = ncast<NArray>(settings_->objectForKey(kQDServerListTableColumnsStateKey).get());
        for (uint64_t i = 0; array && i < array->count(); ++i) {
            auto* number = ncast<NNumber>(array->objectAtIndexNoRetain(i));
            widths.push_back(number ? number->intValue() : -1);
        }
        if (!withLast && !widths.empty()) widths.pop_back();
        return widths;
    }
    void storeWidths(const std::vector<int>& widths) {
        NRef<NMutableArray> array = NMutableArray::array();
        for (int width : widths) array->addObject(NNumber::numberWithInt(width).get());
        settings_->setObjectForKey(array.get(), kQDServerListTableColumnsStateKey);
    }

    StarredModel* starred_ = nullptr;
    std::unique_ptr<QDServerListTableView> table_;
};

// Grabs of the real window in the three modes: grey placeholders with their frames, the selection
// colour of a selected tile or row, the list's row separators, the table's star.
TEST_F(ServerListTableViewTest, GrabsOfTheThreeModes) {
    std::vector<NRef<NString>> uids = storeNamed({"Alpha", "Beta", "Gamma", "Delta"});
    QDServerListTableView& grid = show(kQDServerListViewModeGrid);
    ASSERT_EQ(model_->gridColumnCount(), (700 - 16) / 190);
    const QRect first = grid.visualRect(model_->cellModelIndex(0, 0));
    ASSERT_GE(first.width(), 190);
    ASSERT_GE(first.height(), 195);
    QImage image = grab();
    EXPECT_GT(countNear(image, first, QColor("#686868")), 8000);
    EXPECT_GT(countNear(image, first, QColor("#989898"), 8), 400);  // the antialiased frame
    grid.selectServer(uids[0].get());
    ASSERT_TRUE(pumpUntil([&] { return model_->selectedCount() == 1; }));
    image = grab();
    const QColor selected(grid.isActiveWindow() ? "#c3d3e0" : "#d3d7d9");
    EXPECT_GT(countNear(image, first, selected, 2), 1500);
    EXPECT_EQ(countNear(image, grid.visualRect(model_->cellModelIndex(0, 1)), selected, 2), 0);

    QDServerListTableView& list = show(kQDServerListViewModeList);
    const QRect row = list.visualRect(model_->cellModelIndex(1, 0));
    ASSERT_EQ(row.height(), 80);
    image = grab();
    EXPECT_GT(countNear(image, row, QColor("#686868")), 4000);
    EXPECT_GT(
        countNear(image, QRect(row.left() + 19, row.bottom(), row.width() - 19, 1), QColor("#c9c9c9"), 12),
        row.width() - 40);
    EXPECT_EQ(countNear(image, QRect(row.left(), row.bottom(), 18, 1), QColor("#c9c9c9"), 12), 0);
    list.selectServer(uids[1].get());
    image = grab();
    EXPECT_GT(countNear(image, row, QColor(list.isActiveWindow() ? "#e0ebf4" : "#e0e3e5"), 2), 10000);

    starred_->starred = {2};
    QDServerListTableView& table = show(kQDServerListViewModeTable, false);
    const QRect star = table.visualRect(model_->index(2, kQDServerListColumnStar));
    EXPECT_EQ(star.height(), 25);
    image = grab();
    EXPECT_GT(countNear(image, star, QColor("#f2b705"), 40), 20);
    EXPECT_EQ(
        countNear(image, table.visualRect(model_->index(1, kQDServerListColumnStar)), QColor("#f2b705"), 40),
        0);
}

// The star reports its computer only for a press and a release on it while it is pressed.
TEST_F(ServerListTableViewTest, GridAndListStarsClickOnlyWhenReleasedOnThem) {
    std::vector<NRef<NString>> uids = storeNamed({"One", "Two"});
    starred_->starred = {0};
    for (int mode : {kQDServerListViewModeGrid, kQDServerListViewModeList}) {
        SCOPED_TRACE(mode);
        QDServerListTableView& view = show(mode);
        const QModelIndex index = model_->cellModelIndex(0, 0);
        const QRect rect = view.visualRect(index);
        const QVariantMap cell = model_->data(index, Qt::DisplayRole).toMap();
        auto hits = [&](const QPoint& p) {
            return mode == kQDServerListViewModeGrid ? view.gridDelegate()->buttonsHitTest(rect, p, cell)
                                                     : view.listDelegate()->buttonsHitTest(rect, p, cell);
        };
        QPoint onStar;
        for (int y = rect.top(); y <= rect.bottom() && onStar.isNull(); ++y)
            for (int x = rect.right(); x >= rect.left() && onStar.isNull(); --x)
                if (hits(QPoint(x, y)).value(QStringLiteral("star"))) onStar = QPoint(x - 3, y + 3);
        ASSERT_FALSE(onStar.isNull());
        const QPoint away = rect.topLeft() + QPoint(40, 30);

        QSignalSpy stars(model_.get(), &QDServerListModel::serverCellStarAction);
        struct Case {
            const char* what;
            bool moveAwayWhilePressed;
            bool releaseAway;
            int clicks;
        };
        for (const Case& c : {Case{"press and release on the star", false, false, 1},
                              Case{"released beside the star", false, true, 0},
                              Case{"moved away and back while pressed", true, false, 0}}) {
            SCOPED_TRACE(c.what);
            stars.clear();
            send(QEvent::MouseMove, onStar);
            EXPECT_EQ(model_->cellAt(0).value(QStringLiteral("_buttonsState")).toMap().value("star").toInt(),
                      1);
            send(QEvent::MouseButtonPress, onStar, Qt::LeftButton, Qt::LeftButton);
            EXPECT_EQ(model_->cellAt(0).value(QStringLiteral("_buttonsState")).toMap().value("star").toInt(),
                      2);
            EXPECT_EQ(model_->selectedCount(), 0);  // the press on the star is taken by the star
            if (c.moveAwayWhilePressed) {
                send(QEvent::MouseMove, away, Qt::NoButton, Qt::LeftButton);
                send(QEvent::MouseMove, onStar, Qt::NoButton, Qt::LeftButton);
            }
            send(QEvent::MouseButtonRelease, c.releaseAway ? away : onStar, Qt::LeftButton, Qt::NoButton);
            EXPECT_EQ(stars.count(), c.clicks);
            if (c.clicks == 1) {
                EXPECT_EQ(stars.first().first().toString(), NStringQt::toQString(uids[0].get()));
            }
            send(QEvent::MouseMove, away);
            send(QEvent::MouseButtonPress, away, Qt::LeftButton,
                 Qt::LeftButton);  // resets the pressed button
            send(QEvent::MouseButtonRelease, away, Qt::LeftButton, Qt::NoButton);
            table_->clearSelectionAndNotify();
        }
        // Leaving the view idles the hovered cell.
        send(QEvent::MouseMove, onStar);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(table_.get(), &leave);
        EXPECT_EQ(model_->cellAt(0).value(QStringLiteral("_entireCell")).toInt(), 0);
    }
}

TEST_F(ServerListTableViewTest, TableStarAndDoubleClicks) {
    storeNamed({"One", "Two"});
    starred_->starred = {0, 1};
    QDServerListTableView& view = show(kQDServerListViewModeTable, false);
    QSignalSpy stars(model_.get(), &QDServerListModel::serverCellStarAction);
    QSignalSpy doubles(model_.get(), &QDServerListModel::serverCellDoubleClickAction);
    const QPoint star0 = view.visualRect(model_->index(0, kQDServerListColumnStar)).center();
    const QPoint star1 = view.visualRect(model_->index(1, kQDServerListColumnStar)).center();
    const QPoint name0 = view.visualRect(model_->index(0, kQDServerListColumnName)).center();
    struct Case {
        const char* what;
        QPoint press, release;
        int clicks;
    };
    for (const Case& c :
         {Case{"on the star", star0, star0, 1}, Case{"released in another column", star0, name0, 0},
          Case{"released on another row's star", star0, star1, 0}}) {
        SCOPED_TRACE(c.what);
        stars.clear();
        send(QEvent::MouseButtonPress, c.press, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, c.release, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(stars.count(), c.clicks);
    }
    send(QEvent::MouseButtonPress, name0, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, name0, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, name0, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, name0, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(doubles.count(), 1);
}

// "tableColumnsState": usable widths are restored; a missing, short or unusable value gives every
// column 77 pixels and is written back at once.
TEST_F(ServerListTableViewTest, ColumnWidthsAreRestoredOrReset) {
    storeNamed({"Wide"});
    showGroup();
    const std::vector<int> good = {30, 120, 90, 110, 70, 60, 50};
    const std::vector<int> reset(7, 77);
    struct Case {
        const char* what;
        std::vector<int> stored;  // empty: none stored
        std::vector<int> expected;
    };
    for (const Case& c : {Case{"usable", good, good}, Case{"none", {}, reset},
                          Case{"six entries", {40, 40, 40, 40, 40, 40}, reset},
                          Case{"below the minimum", {30, 120, 20, 110, 70, 60, 50}, reset},
                          Case{"absurdly wide", {30, 120, 90, 20000, 70, 60, 50}, reset}}) {
        SCOPED_TRACE(c.what);
        if (c.stored.empty())
            settings_->removeObjectForKey(kQDServerListTableColumnsStateKey);
        else
            storeWidths(c.stored);
        QDServerListTableView view;
        view.setModel(model_.get());
        view.setViewMode(kQDServerListViewModeTable, true);
        for (int column = 1; column < 6; ++column)
            EXPECT_EQ(view.columnWidth(column), c.expected[column]) << column;
        std::vector<int> expected = c.expected;
        expected.pop_back();
        EXPECT_EQ(storedWidths(), expected);
        EXPECT_EQ(storedWidths(true).size(), 7u);
    }
    // A value that is not a number is replaced too.
    NRef<NMutableArray> odd = NMutableArray::array();
    for (int i = 0; i < 7; ++i)
        odd->addObject(i == 3 ? static_cast<MObject*>(NSTR("wide")) : NNumber::numberWithInt(90).get());
    settings_->setObjectForKey(odd.get(), kQDServerListTableColumnsStateKey);
    QDServerListTableView view;
    view.setModel(model_.get());
    view.setViewMode(kQDServerListViewModeTable, true);
    EXPECT_EQ(storedWidths(), std::vector<int>(6, 77));
}

// The widths are saved on leaving table mode and read on coming back; asking for the current mode
// again saves nothing.
TEST_F(ServerListTableViewTest, ColumnWidthsSurviveModeSwitches) {
    storeNamed({"Kept"});
    storeWidths({30, 120, 90, 110, 70, 60, 50});
    QDServerListTableView& view = show(kQDServerListViewModeTable);
    view.setColumnWidth(kQDServerListColumnAddress, 150);
    view.setViewMode(kQDServerListViewModeTable, false);
    EXPECT_EQ(storedWidths()[kQDServerListColumnAddress], 110);
    view.setViewMode(kQDServerListViewModeGrid, false);
    EXPECT_EQ(storedWidths()[kQDServerListColumnAddress], 150);
    EXPECT_EQ(storedWidths()[kQDServerListColumnStar], 30);  // hidden, stored with its width
    view.setViewMode(kQDServerListViewModeTable, false);
    EXPECT_EQ(view.columnWidth(kQDServerListColumnAddress), 150);

    // Widening a column takes the width from the next shown column to its right (the OS column
    // between them is hidden and keeps the width it had); the columns never pass the viewport.
    view.applyColumnVisibility();
    QApplication::processEvents();
    ASSERT_TRUE(view.isColumnHidden(kQDServerListColumnOS));
    view.horizontalHeader()->setStretchLastSection(false);
    view.fitColumnsToWidth(kQDServerListColumnProtocols);
    ASSERT_EQ(view.freeWidth(), 0);
    const int before = view.columnWidth(kQDServerListColumnAddress);
    view.horizontalHeader()->resizeSection(kQDServerListColumnName,
                                           view.columnWidth(kQDServerListColumnName) + 20);
    EXPECT_EQ(view.columnWidth(kQDServerListColumnAddress), before - 20);
    EXPECT_EQ(view.freeWidth(), 0);
    view.resize(400, 300);
    ASSERT_TRUE(pumpUntil([&] { return view.viewport()->width() < 400; }));
    EXPECT_GE(view.freeWidth(), 0);
    for (int column = 1; column < 7; ++column)
        if (!view.isColumnHidden(column)) {
            EXPECT_GE(view.columnWidth(column), 30) << column;
        }
    view.setViewMode(kQDServerListViewModeList, false);
    EXPECT_EQ(storedWidths()[kQDServerListColumnOS], 90);
}

// Columns nobody has sized yet fit what they show once the table is on screen with rows: every
// header whole, and where the view is wide enough every name whole too; within the view's width.
// Widths someone chose (stored ones) are kept.
TEST_F(ServerListTableViewTest, UnsizedColumnsFitTheirHeadersAndNames) {
    const QString longName = QStringLiteral("Laboratory workstation twelve");
    storeNamed({longName.toStdString(), "B"});
    struct Case {
        int width;
        bool namesWhole;
    };
    for (const Case& c : {Case{1100, true}, Case{300, false}}) {
        SCOPED_TRACE(c.width);
        settings_->removeObjectForKey(kQDServerListTableColumnsStateKey);
        QDServerListTableView& view = show(kQDServerListViewModeTable, true, c.width);
        QHeaderView* header = view.horizontalHeader();
        ASSERT_TRUE(pumpUntil([&] { return storedWidths() != std::vector<int>(6, 77); }));
        for (int column = 1; column < 7; ++column) {
            if (view.isColumnHidden(column)) continue;
            EXPECT_GE(view.columnWidth(column), header->sectionSizeHint(column)) << column;
        }
        const int nameNeed = QFontMetrics(view.nameFont()).horizontalAdvance(longName);
        if (c.namesWhole)
            EXPECT_GT(view.columnWidth(kQDServerListColumnName), nameNeed);
        else
            EXPECT_LT(view.columnWidth(kQDServerListColumnName), nameNeed);
        EXPECT_GE(view.freeWidth(), 0);
    }

    const std::vector<int> chosen = {30, 120, 90, 110, 70, 60, 50};
    storeWidths(chosen);
    QDServerListTableView& view = show(kQDServerListViewModeTable);
    QApplication::processEvents();
    for (int column = 1; column < 5; ++column)  // the last shown column stretches
        if (!view.isColumnHidden(column)) {
            EXPECT_EQ(view.columnWidth(column), chosen[column]) << column;
        }
}

TEST(ServerListTableViewDrag, PayloadAndImage) {
    const QByteArray payload = QDServerListTableView::serverDragPayload(
        QStringLiteral("G"), {QStringLiteral("a"), QStringLiteral("bc")});
    EXPECT_EQ(payload.toHex().toStdString(),
              "000000020047"
              "00000002"
              "000000020061"
              "0000000400620063");
    EXPECT_EQ(QDServerListTableView::serverDragPayload(QString(), {}).toHex().toStdString(),
              "ffffffff00000000");

    const QImage one = QDServerListTableView::serverDragPixmap(1).toImage();
    const QImage many = QDServerListTableView::serverDragPixmap(150).toImage();
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(many, QDServerListTableView::serverDragPixmap(99).toImage());
    EXPECT_NE(many, one);
    EXPECT_NE(one, QDServerListTableView::serverDragPixmap(2).toImage());
    EXPECT_GT(countNear(one, one.rect(), Qt::white, 60), 0);
}

// What a drag of the selection carries: the shown group's uid and the selected computers; nothing
// where no stored group is shown or nothing is selected.
TEST_F(ServerListTableViewTest, SelectionDragPayload) {
    std::vector<NRef<NString>> uids = storeNamed({"First", "Second", "Third"});
    QDServerListTableView& view = show(kQDServerListViewModeList);
    EXPECT_TRUE(view.selectionDragPayload().isEmpty());
    view.selectServers(NArray::arrayWithTwoObjects(uids[0].get(), uids[2].get()).get());
    ASSERT_TRUE(pumpUntil([&] { return model_->selectedCount() == 2; }));
    EXPECT_EQ(view.selectionDragPayload(),
              QDServerListTableView::serverDragPayload(NStringQt::toQString(groupUid_.get()),
                                                       model_->selectedServerUids()));
    model_->selectScanner(list_->unifiedScanner().get());
    EXPECT_TRUE(view.selectionDragPayload().isEmpty());
}

// A left press is where a drag could start; its release and right presses leave no position.
TEST_F(ServerListTableViewTest, PressPositionAndNothingIsDroppedHere) {
    storeNamed({"Press"});
    QDServerListTableView& view = show(kQDServerListViewModeList);
    const QPoint inside = view.visualRect(model_->cellModelIndex(0, 0)).center();
    send(QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(view.pressPosition(), QPoint(-1, -1));
    send(QEvent::MouseButtonRelease, inside, Qt::RightButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(view.pressPosition(), inside);
    send(QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(view.pressPosition(), QPoint(-1, -1));
}

// The context menu of one stored computer: its menu entries in order with Edit's shortcut, then
// "Select all"; entries report their action's position.
TEST_F(ServerListTableViewTest, ContextMenuEntries) {
    std::vector<NRef<NString>> uids = storeNamed({"Menu"});
    QDServerListTableView& view = show(kQDServerListViewModeList);
    view.selectServer(uids[0].get());
    ASSERT_TRUE(pumpUntil([&] { return model_->selectedCount() == 1; }));
    QSignalSpy picked(&view, &QDServerListTableView::contextMenuActionSignal);
    QSignalSpy selectAll(&view, &QDServerListTableView::selectAllSignal);
    emit view.customContextMenuRequested(QPoint(10, 10));
    ASSERT_TRUE(view.contextMenu());
    const QList<QAction*> entries = view.contextMenu()->actions();
    NRef<NArray> actions = ncast<NArray>(model_->actionsData()->objectForKey(kQDActionDataActions));
    ASSERT_TRUE(actions);
    std::vector<std::string> shown;
    for (QAction* entry : entries) {
        if (entry->isSeparator()) {
            shown.push_back("-");
        } else if (entry->text() == QLatin1String("Select all")) {
            shown.push_back("select all");
        } else {
            auto* action = ncast<QDServerAction>(actions->objectAtIndexNoRetain(entry->data().toULongLong()));
            ASSERT_TRUE(action);
            shown.push_back(action->identifier()->UTF8String());
            EXPECT_EQ(entry->text(), NStringQt::toQString(QDServerActions::actionTitle(action).get()));
        }
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"-", "edit", "duplicate", "removeFromGroup", "-", "select all"}));
    EXPECT_EQ(entries[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    entries[2]->trigger();
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.first().first().toULongLong(), entries[2]->data().toULongLong());
    entries.last()->trigger();
    EXPECT_EQ(selectAll.count(), 1);
    // A press on the view closes the menu.
    QPointer<QMenu> menu = view.contextMenu();
    send(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view.contextMenu());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
}

// Delete and Backspace released remove (only where stored computers are listed); Enter released
// opens (only with a selection); a key between press and release cancels.
TEST_F(ServerListTableViewTest, KeysBecomeSignals) {
    std::vector<NRef<NString>> uids = storeNamed({"Keys"});
    QDServerListTableView& view = show(kQDServerListViewModeList);
    QSignalSpy removes(&view, &QDServerListTableView::removeServersSignal);
    QSignalSpy enters(&view, &QDServerListTableView::serverCellEnterAction);
    struct Case {
        const char* what;
        std::vector<int> presses;  // keys pressed in order, then the first released
        bool selected;
        int removes, enters;
    };
    const Case cases[] = {
        {"delete", {Qt::Key_Delete}, false, 1, 0},
        {"backspace", {Qt::Key_Backspace}, false, 1, 0},
        {"delete, then another key", {Qt::Key_Delete, Qt::Key_A}, false, 0, 0},
        {"enter without a selection", {Qt::Key_Return}, false, 0, 0},
        {"return with a selection", {Qt::Key_Return}, true, 0, 1},
        {"keypad enter with a selection", {Qt::Key_Enter}, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removes.clear();
        enters.clear();
        if (c.selected)
            view.selectServer(uids[0].get());
        else
            view.clearSelectionAndNotify();
        ASSERT_TRUE(pumpUntil([&] { return model_->selectedCount() == (c.selected ? 1 : 0); }));
        for (int key : c.presses) QTest::keyPress(&view, static_cast<Qt::Key>(key));
        QTest::keyRelease(&view, static_cast<Qt::Key>(c.presses.front()));
        EXPECT_EQ(removes.count(), c.removes);
        EXPECT_EQ(enters.count(), c.enters);
    }
    // The local network lists no stored computers: nothing to remove.
    model_->selectScanner(list_->unifiedScanner().get());
    removes.clear();
    QTest::keyPress(&view, Qt::Key_Delete);
    QTest::keyRelease(&view, Qt::Key_Delete);
    EXPECT_EQ(removes.count(), 0);
}

// A click on the empty places after the last tile leaves the selection as it was.
TEST_F(ServerListTableViewTest, EmptyGridPlacesDoNotSelect) {
    std::vector<NRef<NString>> uids = storeNamed({"A", "B", "C", "D"});
    QDServerListTableView& view = show(kQDServerListViewModeGrid);
    ASSERT_EQ(model_->gridColumnCount(), 3);
    view.selectServer(uids[0].get());
    ASSERT_TRUE(pumpUntil([&] { return model_->selectedCount() == 1; }));
    const QString selected = model_->selectedServerUids().first();
    click(view.visualRect(model_->cellModelIndex(1, 2)).center());
    EXPECT_EQ(model_->selectedServerUids(), QStringList{selected});
    click(view.visualRect(model_->cellModelIndex(0, 1)).center());
    EXPECT_EQ(model_->selectedServerUids(),
              QStringList{model_->cellAt(1).value(kQDServerListCellDataUID).toString()});
}

}  // namespace
