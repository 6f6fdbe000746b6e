// The computer list's model over a stored group: Qt's model checks in the three view modes, the
// cells, the connection and sort tables, type-ahead, the grid's geometry, the fitting of texts, the
// selection with its saved form, and real table and list views on the tests' Xvfb.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QListView>
#include <QSignalSpy>
#include <QTableView>

#include "ServerListTestSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/qt/NStringQt.h"

namespace {

using serverlisttest::Computer;
using serverlisttest::ServerListModelTest;
using serverlisttest::text;

QString q(NString* value) {
    return NStringQt::toQString(value);
}

// Qt's own consistency checks of rows, columns, indexes and signals, through a reload, a rebuilt
// computer and a switch of modes, in each of the three modes.
TEST_F(ServerListModelTest, QtModelChecksHoldInEveryMode) {
    storeNamed({"Alpha", "Beta", "Gamma", "Delta", "Epsilon"});
    for (int mode : {kQDServerListViewModeTable, kQDServerListViewModeList, kQDServerListViewModeGrid}) {
        SCOPED_TRACE(mode);
        QAbstractItemModelTester tester(model_.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        model_->setViewWidth(1000);
        model_->setCellSize(QSize(300, 200));
        model_->setRequestedColumnCount(mode == kQDServerListViewModeTable ? 7 : 2);
        model_->setViewMode(mode);
        showGroup();
        EXPECT_EQ(model_->cellCount(), 5);
        model_->updateServer(text(uidAt(2).toStdString()).get());
        storeNamed({"Zeta"});
        model_->updateModel();
        EXPECT_EQ(model_->cellCount(), 6);
        const int expectedRows = mode == kQDServerListViewModeGrid ? 3 : 6;
        EXPECT_EQ(model_->rowCount(), expectedRows);
        EXPECT_EQ(model_->columnCount(), mode == kQDServerListViewModeTable ? 7 : (mode == 2 ? 2 : 1));
        list_->removeServerWithUid(computers_.back().get(), false);
        computers_.pop_back();
        model_->updateModel();
    }
}

// A stored computer's cell: what the settings give, "-" without a user name, no matching-stored key;
// an empty scanner answers nothing.
TEST_F(ServerListModelTest, CellsCarryTheComputersValues) {
    showGroup();
    EXPECT_EQ(model_->cellCount(), 0);
    EXPECT_FALSE(model_->data(model_->index(0, 0)).isValid());
    EXPECT_FALSE(model_->findServerUidForText(QStringLiteral("a")));

    Computer mac;
    mac.name = "Studio";
    mac.address = "10.1.2.3";
    mac.apple = true;
    mac.os = "macosx";
    NRef<NString> uid = store(mac);
    model_->updateModel();
    ASSERT_EQ(model_->cellCount(), 1);
    const QVariantMap cell = model_->data(model_->index(0, 0)).toMap();
    EXPECT_EQ(cell.value(kQDServerListCellDataUID).toString(), q(uid.get()));
    EXPECT_EQ(cell.value(kQDServerListCellDataName).toString(), QStringLiteral("Studio"));
    EXPECT_EQ(cell.value(kQDServerListCellDataAddress).toString(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(cell.value(kQDServerListCellDataUsername).toString(), QStringLiteral("-"));
    EXPECT_EQ(cell.value(kQDServerListCellDataServerOS).toString(), QStringLiteral("macosx"));
    EXPECT_EQ(cell.value(kQDServerListCellDataConnectionState).toInt(), 0);
    EXPECT_TRUE(cell.value(kQDServerListCellDataUsePaddingOnNameCell).toBool());
    EXPECT_FALSE(cell.value(kQDServerListCellDataIsCloud).toBool());
    EXPECT_FALSE(cell.contains(kQDServerListCellDataMatchingStored));
    EXPECT_FALSE(cell.contains(kQDServerListCellDataThumbnail));
    EXPECT_FALSE(cell.value(kQDServerListCellDataProtocols).toList().isEmpty());
    EXPECT_TRUE(model_->listsStoredServers());
    EXPECT_EQ(model_->serverCount(), 1u);
    EXPECT_TRUE(model_->serverWithUid(uid.get()));
    EXPECT_FALSE(model_->serverWithUid(NSTR("no-such-computer")));
}

TEST_F(ServerListModelTest, DispatcherStatesMapToCellStates) {
    const struct {
        std::vector<int> states;
        int cell;
    } cases[] = {
        {{1, 2, 3, 4, 5, 7, 8}, kQDServerListConnectionEstablishing},
        {{11, 12, 13, 14, 17}, kQDServerListConnectionActive},
        {{9, 15}, kQDServerListConnectionError},
        {{0, 6, 10, 16, 18, -1, 100}, kQDServerListConnectionNone},
    };
    for (const auto& c : cases)
        for (int state : c.states)
            EXPECT_EQ(QDServerListModel::connectionStateForDispatcherState(state), c.cell) << state;
    // The Status column: a connection's state before the online flag.
    EXPECT_EQ(QDServerListModel::statusText(2, false), QStringLiteral("Active"));
    EXPECT_EQ(QDServerListModel::statusText(1, true), QStringLiteral("Establishing"));
    EXPECT_EQ(QDServerListModel::statusText(3, true), QStringLiteral("Error"));
    EXPECT_EQ(QDServerListModel::statusText(0, true), QStringLiteral("Online"));
    EXPECT_EQ(QDServerListModel::statusText(0, false), QStringLiteral("--"));
}

// Header clicks store the sort type (descending + 5); the star and Username columns and clicks while
// the view moves its indicator store nothing; list and grid modes ignore clicks.
TEST_F(ServerListModelTest, HeaderClicksStoreTheSortType) {
    for (int type = -1; type <= 10; ++type) {
        const int expected[] = {1, 3, 5, 2, 6};
        const int column = type >= 0 && type <= 9 ? expected[type % 5] : -1;
        EXPECT_EQ(QDServerListModel::columnForSortType(type), column) << type;
    }
    auto stored = [&] { return settings_->intForKey(NSTR("mac.serversSortType")); };
    model_->setViewMode(kQDServerListViewModeTable);
    const struct {
        int column;
        Qt::SortOrder order;
        bool ignoring;
        int64_t value;  // -1: unchanged
    } cases[] = {
        {kQDServerListColumnName, Qt::AscendingOrder, false, 0},
        {kQDServerListColumnStatus, Qt::DescendingOrder, false, 7},
        {kQDServerListColumnOS, Qt::AscendingOrder, false, 3},
        {kQDServerListColumnAddress, Qt::DescendingOrder, false, 6},
        {kQDServerListColumnProtocols, Qt::AscendingOrder, false, 4},
        {kQDServerListColumnUsername, Qt::DescendingOrder, false, -1},
        {kQDServerListColumnStar, Qt::AscendingOrder, false, -1},
        {kQDServerListColumnName, Qt::DescendingOrder, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        const int64_t before = stored();
        model_->setIgnoringSort(c.ignoring);
        model_->sort(c.column, c.order);
        EXPECT_EQ(stored(), c.value < 0 ? before : c.value);
    }
    model_->setIgnoringSort(false);
    model_->setViewMode(kQDServerListViewModeList);
    const int64_t before = stored();
    model_->sort(kQDServerListColumnStatus, Qt::DescendingOrder);
    EXPECT_EQ(stored(), before);  // a list-mode click stores nothing
    EXPECT_FALSE(model_->isSortableColumn(kQDServerListColumnName));
    model_->setViewMode(kQDServerListViewModeTable);
    EXPECT_TRUE(model_->isSortableColumn(kQDServerListColumnName));
    EXPECT_FALSE(model_->isSortableColumn(kQDServerListColumnUsername));
}

// Type-ahead: a name that begins with the text beats an earlier one that only contains it, and any
// name beats an address.
TEST_F(ServerListModelTest, TypeAheadPrefersPrefixThenNameThenAddress) {
    Computer byAddress;
    byAddress.name = "Aaa";
    byAddress.address = "xy.example";
    NRef<NString> address = store(byAddress);
    NRef<NString> contains = storeNamed({"Cabin"})[0];
    NRef<NString> prefix = storeNamed({"Abacus"})[0];
    showGroup();
    const struct {
        const char* typed;
        NString* uid;
    } cases[] = {{"ab", prefix.get()},
                 {"AB", prefix.get()},
                 {"bin", contains.get()},
                 {"XY", address.get()},
                 {"nothing", nullptr}};
    for (const auto& c : cases) {
        NRef<NString> found = model_->findServerUidForText(QString::fromUtf8(c.typed));
        EXPECT_EQ(serverlisttest::str(found.get()), serverlisttest::str(c.uid)) << c.typed;
    }
    EXPECT_FALSE(model_->findServerUidForText(QString()));
}

// 10 tiles in 4 columns: 3 rows, paddings on the outer tiles, margins from the spare width; a resize
// that changes nothing does not reset the views.
TEST_F(ServerListModelTest, GridGeometry) {
    storeNamed({"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"});
    model_->setViewWidth(1000);
    model_->setCellSize(QSize(200, 150));
    model_->setRequestedColumnCount(4);
    model_->setViewMode(kQDServerListViewModeGrid);
    showGroup();
    EXPECT_EQ(model_->gridColumnCount(), 4);
    EXPECT_EQ(model_->gridRowCount(), 3);
    EXPECT_EQ(model_->leftMargin(), (1000 - 800 - 16) / 8);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const QVariantMap cell = model_->cellAt(i);
        EXPECT_EQ(cell.value(kQDServerListCellDataLeftPadding).toInt(), i % 4 == 0 ? 8 : 0);
        EXPECT_EQ(cell.value(kQDServerListCellDataRightPadding).toInt(), (i == 3 || i == 7) ? 8 : 0);
        EXPECT_EQ(cell.value(kQDServerListCellDataTopPadding).toInt(), i < 4 ? 8 : 0);
        EXPECT_EQ(cell.value(kQDServerListCellDataLeftMargin).toInt(), model_->leftMargin());
    }
    const QModelIndex ninth = model_->indexForServer(text(uidAt(9).toStdString()).get());
    EXPECT_EQ(ninth.row(), 2);
    EXPECT_EQ(ninth.column(), 1);

    model_->setViewWidth(1000);
    model_->setCellSize(QSize(300, 150));
    model_->setRequestedColumnCount(3);
    QSignalSpy resets(model_.get(), &QAbstractItemModel::modelReset);
    model_->rebuildGrid();
    EXPECT_EQ(model_->leftMargin(), 14);  // (1000 - 900 - 16) / 6
    EXPECT_EQ(resets.count(), 1);
    model_->rebuildGrid();
    EXPECT_EQ(resets.count(), 1);
    // A count the view never set still lays the tiles out.
    model_->setRequestedColumnCount(-1);
    model_->rebuildGrid();
    EXPECT_EQ(model_->gridColumnCount(), 1);
    EXPECT_EQ(model_->gridRowCount(), 10);
}

// Cutting: a text that fits exactly stays whole, one pixel less ends in "..."; list cells with the
// star lose the star's inset; table cells are not fitted.
TEST_F(ServerListModelTest, TextsAreCutToTheCell) {
    const QFont font(QStringLiteral("DejaVu Sans"), 11);
    model_->setFonts(font, font);
    const QFontMetrics metrics(font);
    const QString name = QStringLiteral("Workstation");
    const int whole = metrics.horizontalAdvance(name);
    EXPECT_EQ(model_->elidedText(name, whole, font), name);
    const QString cut = model_->elidedText(name, whole - 1, font);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(cut), whole - 1);
    EXPECT_EQ(model_->elidedText(name, 1, font), QStringLiteral("..."));

    storeNamed({"A rather long computer name that will not fit"});
    model_->setListNameInsets(60, 20);
    model_->setCellSize(QSize(200, 40));
    showGroup();
    QVariantMap cell = model_->cellAt(0);
    EXPECT_EQ(model_->nameWidth(200, cell), 180);
    cell.insert(kQDServerListCellDataMatchingStored, true);
    EXPECT_EQ(model_->nameWidth(200, cell), 140);
    const QString fitted = model_->cellAt(0).value(kQDServerListCellDataNameTruncated).toString();
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("...")));
    EXPECT_LE(metrics.horizontalAdvance(fitted), 180);

    model_->setViewMode(kQDServerListViewModeTable);
    model_->updateModel();
    showGroup();
    EXPECT_FALSE(model_->cellAt(0).contains(kQDServerListCellDataNameTruncated));
    EXPECT_FALSE(model_->cellAt(0).contains(kQDServerListCellDataAddressTruncated));
}

// Grid tiles: the address keeps the room of "9999999..." and the labels give way; a later, wider fit
// starts again from the computer's own labels.
TEST_F(ServerListModelTest, GridFittingKeepsTheAddressAndRestartsFromTheLabels) {
    const QFont font(QStringLiteral("DejaVu Sans"), 11);
    model_->setFonts(font, font);
    const QFontMetrics metrics(font);
    Computer computer;
    computer.name = "Tile";
    computer.address = "a-very-long-host-name.example.org";
    store(computer);
    model_->setGridStatusInsets(20, 20, 20, 20);
    model_->setProtocolSpacing(4);
    model_->setProtocolsMargin(6);
    model_->setViewWidth(2000);
    model_->setRequestedColumnCount(1);
    model_->setViewMode(kQDServerListViewModeGrid);
    model_->setCellSize(QSize(60, 100));
    showGroup();
    const QStringList own =
        model_->cellAt(0).value(kQDServerListCellDataProtocolsString).toString().split(' ');
    QVariantMap cell = model_->cellAt(0);
    EXPECT_GE(model_->addressWidth(60, cell), metrics.horizontalAdvance(QStringLiteral("9999999...")));
    const QStringList narrow = [&] {
        QStringList labels;
        for (const QVariant& label : model_->cellAt(0).value(kQDServerListCellDataProtocols).toList())
            labels.append(label.toString());
        return labels;
    }();
    EXPECT_NE(narrow, own);

    model_->setCellSize(QSize(900, 100));
    QStringList wide;
    for (const QVariant& label : model_->cellAt(0).value(kQDServerListCellDataProtocols).toList())
        wide.append(label.toString());
    EXPECT_EQ(wide, own);
    EXPECT_EQ(model_->cellAt(0).value(kQDServerListCellDataAddressTruncated).toString(),
              QString::fromStdString(computer.address));
}

// Selection: a table row arrives as seven indexes and gives one uid; a list cell is marked; a change
// during the view's restore recomputes the actions without saving or telling; saved uids come back
// as grid indexes.
TEST_F(ServerListModelTest, SelectionKeepsUidsMarksAndTheSavedForm) {
    std::vector<NRef<NString>> uids = storeNamed({"s0", "s1", "s2", "s3", "s4"});
    model_->setViewMode(kQDServerListViewModeTable);
    showGroup();
    QSignalSpy told(model_.get(), &QDServerListModel::selectionChangedSignal);
    QModelIndexList row;
    for (int column = 0; column < 7; ++column) row.append(model_->index(1, column));
    bool notify = true;
    model_->selectionChanged(row, {}, notify);
    EXPECT_EQ(model_->selectedServerUids(), QStringList{uidAt(1)});
    EXPECT_TRUE(model_->isMultipleSelection());
    EXPECT_TRUE(model_->hasSelection());
    EXPECT_EQ(told.count(), 1);
    ASSERT_TRUE(model_->savedSelection());
    EXPECT_EQ(model_->savedSelection()->count(), 1u);

    model_->setViewMode(kQDServerListViewModeList);
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    bool restoring = false;
    model_->selectionChanged({model_->index(3, 0)}, {model_->index(1, 0)}, restoring);
    EXPECT_FALSE(model_->isMultipleSelection());
    EXPECT_TRUE(model_->cellAt(3).value(kQDServerListCellDataIsSelected).toBool());
    EXPECT_FALSE(model_->cellAt(1).value(kQDServerListCellDataIsSelected).toBool());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(model_->savedSelection()->count(), 1u);
    EXPECT_TRUE(model_->actionIds()->count() > 0);

    NRef<NMutableArray> saved = NMutableArray::array();
    saved->addObject(text(uidAt(4).toStdString()).get());
    saved->addObject(text(uidAt(0).toStdString()).get());
    model_->saveSelection(saved.get());
    model_->setViewWidth(1000);
    model_->setCellSize(QSize(300, 100));
    model_->setRequestedColumnCount(3);
    model_->setViewMode(kQDServerListViewModeGrid);
    const QModelIndexList indexes = model_->savedSelectionIndexes();
    ASSERT_EQ(indexes.size(), 2);
    EXPECT_EQ(indexes[0], model_->index(0, 0));
    EXPECT_EQ(indexes[1], model_->index(1, 1));
    model_->clearSelection();
    EXPECT_EQ(model_->selectedCount(), 0);
    EXPECT_FALSE(model_->cellAt(3).value(kQDServerListCellDataIsSelected).toBool());
}

// The action data: nothing selected, one computer, several; a computer that left the list no longer
// counts.
TEST_F(ServerListModelTest, ActionDataFollowsTheSelection) {
    std::vector<NRef<NString>> uids = storeNamed({"d0", "d1", "d2"});
    showGroup();
    QSignalSpy updated(model_.get(), &QDServerListModel::actionsModelUpdated);
    NRef<NMutableDictionary> data = model_->actionsData();
    EXPECT_EQ(data->count(), 2u);
    EXPECT_EQ(serverlisttest::str(ncast<NString>(data->objectForKey(kQDActionDataEmptyMessage).get())),
              "No selection");

    bool notify = true;
    model_->selectionChanged({model_->index(0, 0), model_->index(1, 0), model_->index(2, 0)}, {}, notify);
    EXPECT_EQ(updated.count(), 1);
    data = model_->actionsData();
    EXPECT_EQ(serverlisttest::str(ncast<NString>(data->objectForKey(kQDActionDataHeader).get())),
              "Selected: 3");
    EXPECT_FALSE(data->objectForKey(kQDActionDataProtocols));
    EXPECT_EQ(serverlisttest::str(ncast<NString>(data->objectForKey(kQDActionDataEmptyMessage).get())),
              "No actions");

    list_->removeServerWithUid(computers_[1].get(), false);
    list_->removeServerWithUid(computers_[2].get(), false);
    model_->updateModel();
    data = model_->actionsData();
    EXPECT_EQ(serverlisttest::str(ncast<NString>(data->objectForKey(kQDActionDataHeader).get())), "d0");
    EXPECT_TRUE(data->objectForKey(kQDActionDataProtocols));
    EXPECT_FALSE(data->objectForKey(kQDActionDataIsOnline));  // a stored computer has no record
}

// Painter state: only "_" keys are stored, clearing sets them to 0, and they survive a reload.
TEST_F(ServerListModelTest, PrivateCellValuesAreKept) {
    storeNamed({"p0"});
    showGroup();
    model_->setPrivateCellValues(
        0, 0, {{QStringLiteral("_buttonsState"), 2}, {QStringLiteral("name"), QStringLiteral("x")}});
    EXPECT_EQ(model_->cellAt(0).value(QStringLiteral("_buttonsState")).toInt(), 2);
    EXPECT_EQ(model_->cellAt(0).value(kQDServerListCellDataName).toString(), QStringLiteral("p0"));
    model_->updateModel();
    EXPECT_EQ(model_->cellAt(0).value(QStringLiteral("_buttonsState")).toInt(), 2);
    model_->clearPrivateCellValues(0, 0);
    EXPECT_EQ(model_->cellAt(0).value(QStringLiteral("_buttonsState")).toInt(), 0);
    model_->setPrivateCellValues(5, 0, {{QStringLiteral("_x"), 1}});  // outside the cells: nothing
}

// Cell clicks: the star names its computer, a double click on a cell signals once, positions outside
// the cells do nothing. The local network list shows the star column and no Name padding.
TEST_F(ServerListModelTest, ClicksAndTheNetworkColumns) {
    storeNamed({"Clicked"});
    showGroup();
    QSignalSpy stars(model_.get(), &QDServerListModel::serverCellStarAction);
    QSignalSpy doubles(model_.get(), &QDServerListModel::serverCellDoubleClickAction);
    model_->cellButtonClicked(model_->index(0, 0), QStringLiteral("star"));
    model_->cellButtonClicked(model_->index(0, 0), QStringLiteral("other"));
    model_->cellButtonClicked(model_->cellModelIndex(4, 0), QStringLiteral("star"));
    ASSERT_EQ(stars.count(), 1);
    EXPECT_EQ(stars.first().first().toString(), uidAt(0));
    model_->cellDoubleClicked(model_->index(0, 0));
    model_->cellDoubleClicked(model_->cellModelIndex(4, 0));
    EXPECT_EQ(doubles.count(), 1);

    model_->setViewMode(kQDServerListViewModeTable);
    EXPECT_EQ(model_->paddedHeaderColumns(), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(list_->unifiedScanner());
    model_->selectScanner(list_->unifiedScanner().get());
    EXPECT_FALSE(model_->listsStoredServers());
    const std::vector<bool> visible = model_->columnVisibility();
    ASSERT_EQ(visible.size(), 7u);
    EXPECT_TRUE(visible[kQDServerListColumnStar]);
    EXPECT_EQ(model_->paddedHeaderColumns(), (QList<int>{0, 2, 3, 4, 5, 6}));
}

QByteArray pngOfSize(int side, Qt::GlobalColor color) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A stored thumbnail reaches the cell and decodes once per file version; a new picture is read at the
// next reload.
TEST_F(ServerListModelTest, ThumbnailsFollowTheirFiles) {
    NRef<NString> uid = storeNamed({"Pictured"})[0];
    auto* settings = ncast<RFBServerSettings>(list_->serverWithUid(uid.get()).get());
    ASSERT_TRUE(settings);
    const QByteArray first = pngOfSize(16, Qt::red);
    list_->saveThumbnail(NData::dataWithBytes(first.constData(), uint64_t(first.size())).get(), settings);
    showGroup();
    EXPECT_EQ(model_->cellAt(0).value(kQDServerListCellDataThumbnail).toByteArray(), first);
    const QPixmap decoded = model_->thumbnailPixmap(q(uid.get()));
    EXPECT_EQ(decoded.size(), QSize(16, 16));
    EXPECT_EQ(model_->thumbnailPixmap(q(uid.get())).cacheKey(), decoded.cacheKey());  // decoded once

    const QByteArray second = pngOfSize(40, Qt::blue);
    list_->saveThumbnail(NData::dataWithBytes(second.constData(), uint64_t(second.size())).get(), settings);
    model_->updateModel();
    EXPECT_EQ(model_->cellAt(0).value(kQDServerListCellDataThumbnail).toByteArray(), second);
    EXPECT_EQ(model_->thumbnailPixmap(q(uid.get())).size(), QSize(40, 40));
    EXPECT_TRUE(model_->thumbnailPixmap(QStringLiteral("no-such-computer")).isNull());
}

// The table as a real window: headers, the Name and Status texts and the selection that reaches the
// model through the view's selection model.
TEST_F(ServerListModelTest, TableAndListViewsShowTheCells) {
    storeNamed({"Onscreen", "Second"});
    model_->setViewMode(kQDServerListViewModeTable);
    showGroup();
    QTableView table;
    table.setModel(model_.get());
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    QObject::connect(table.selectionModel(), &QItemSelectionModel::selectionChanged, model_.get(),
                     [&](const QItemSelection&, const QItemSelection& deselected) {
                         bool notify = true;
                         model_->selectionChanged(table.selectionModel()->selectedIndexes(),
                                                  deselected.indexes(), notify);
                     });
    table.resize(800, 300);
    table.show();
    ASSERT_TRUE(pumpUntil([&] { return table.isVisible() && table.viewport()->height() > 0; }));
    EXPECT_EQ(table.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(table.model()->headerData(0, Qt::Horizontal), QVariant());
    EXPECT_EQ(table.model()->data(table.model()->index(0, 1)).toString(), QStringLiteral("Onscreen"));
    EXPECT_EQ(table.model()->data(table.model()->index(0, 5)).toString(), QStringLiteral("--"));
    EXPECT_EQ(table.model()->data(table.model()->index(0, 1), kQDServerListRolePadding).toInt(), 8);
    EXPECT_EQ(table.model()->data(table.model()->index(0, 0), Qt::SizeHintRole).toSize(), QSize(30, -1));
    table.selectRow(1);
    ASSERT_TRUE(pumpUntil([&] { return model_->selectedCount() == 1; }));
    EXPECT_EQ(model_->selectedServerUids().first(), uidAt(1));
    const std::vector<bool> visible = model_->columnVisibility();
    ASSERT_EQ(visible.size(), 7u);
    EXPECT_FALSE(visible[0]);  // no star column in a stored group
    EXPECT_TRUE(visible[1]);

    model_->setViewMode(kQDServerListViewModeList);
    QListView listView;
    listView.setModel(model_.get());
    listView.show();
    ASSERT_TRUE(pumpUntil([&] { return listView.isVisible(); }));
    EXPECT_EQ(listView.model()->rowCount(), 2);
    EXPECT_EQ(listView.model()
                  ->data(listView.model()->index(1, 0))
                  .toMap()
                  .value(kQDServerListCellDataName)
                  .toString(),
              QStringLiteral("Second"));
}

// A reload keeps the cells of computers that did not change and builds the others: after a reversed
// sort, a change of one computer's settings (through its setter and straight into its dictionary), a
// selection and, in grid mode, a change of the cell's width, every cell equals what a model that builds
// everything anew shows, in the same order.
TEST_F(ServerListModelTest, ReloadsKeepUnchangedCellsWithTheirComputers) {
    std::vector<NRef<NString>> uids = storeNamed({"Kilo", "Alpha", "Mike", "Echo"});
    showGroup();
    int32_t viewWidth = 0;
    auto sameAsNewModel = [&](const char* step) {
        SCOPED_TRACE(step);
        QDServerListModel fresh(view_.get(), nullptr);
        fresh.setViewMode(model_->viewMode());
        fresh.setRequestedColumnCount(model_->requestedColumnCount());
        fresh.setViewWidth(viewWidth);
        fresh.setCellSize(model_->cellSize());
        fresh.selectScanner(group_.get());
        ASSERT_EQ(model_->cellCount(), fresh.cellCount());
        for (int i = 0; i < fresh.cellCount(); ++i) EXPECT_EQ(model_->cellAt(i), fresh.cellAt(i)) << i;
    };
    auto names = [&] {
        QStringList shown;
        for (int i = 0; i < model_->cellCount(); ++i)
            shown.append(model_->cellAt(i).value(kQDServerListCellDataName).toString());
        return shown.join(QLatin1Char(' '));
    };
    EXPECT_EQ(names(), QStringLiteral("Alpha Echo Kilo Mike"));

    view_->setSortMode(0, true);
    model_->updateModel();
    EXPECT_EQ(names(), QStringLiteral("Mike Kilo Echo Alpha"));
    sameAsNewModel("reversed");
    const QVariantMap alpha = model_->cellAt(3);
    EXPECT_EQ(model_->rowForServerUid(q(uids[1].get()), nullptr), 3);

    auto* kilo = ncast<RFBServerSettings>(list_->serverWithUid(uids[0].get()).get());
    ASSERT_TRUE(kilo);
    ASSERT_TRUE(kilo->setObjectForKey(NSTR("Kilo renamed"), kRFBKeyName).isOK());
    model_->updateModel();
    EXPECT_EQ(names(), QStringLiteral("Mike Kilo renamed Echo Alpha"));
    EXPECT_EQ(model_->cellAt(3), alpha);
    sameAsNewModel("renamed");

    kilo->dictionary()->setObjectForKey(NSTR("10.1.2.3"), kRFBKeyAddress);
    model_->updateModel();
    EXPECT_EQ(model_->cellAt(1).value(kQDServerListCellDataAddress).toString(), QStringLiteral("10.1.2.3"));
    sameAsNewModel("readdressed");

    bool notify = true;
    model_->selectionChanged({model_->index(2, 0)}, {}, notify);
    view_->setSortMode(0, false);
    model_->updateModel();
    EXPECT_EQ(names(), QStringLiteral("Alpha Echo Kilo renamed Mike"));
    for (int i = 0; i < model_->cellCount(); ++i)
        EXPECT_EQ(model_->cellAt(i).value(kQDServerListCellDataIsSelected).toBool(), i == 1) << i;
    model_->clearSelection();
    model_->updateModel();
    for (int i = 0; i < model_->cellCount(); ++i)
        EXPECT_FALSE(model_->cellAt(i).contains(kQDServerListCellDataIsSelected)) << i;

    // Grid mode: the tiles' keys follow the computers' new places, and a narrower cell cuts every name
    // again, a wider one shows it whole again.
    viewWidth = 600;
    model_->setViewMode(kQDServerListViewModeGrid);
    model_->setRequestedColumnCount(3);
    model_->setViewWidth(viewWidth);
    model_->rebuildGrid();
    model_->setCellSize(QSize(150, 48));
    model_->rebuildGrid();
    view_->setSortMode(0, true);
    model_->updateModel();
    EXPECT_EQ(names(), QStringLiteral("Mike Kilo renamed Echo Alpha"));
    sameAsNewModel("grid, reversed");
    model_->setCellSize(QSize(40, 48));
    model_->rebuildGrid();
    sameAsNewModel("grid, narrow");
    EXPECT_NE(model_->cellAt(1).value(kQDServerListCellDataNameTruncated).toString(),
              QStringLiteral("Kilo renamed"));
    model_->setCellSize(QSize(400, 48));
    model_->rebuildGrid();
    sameAsNewModel("grid, wide");
    EXPECT_EQ(model_->cellAt(1).value(kQDServerListCellDataNameTruncated).toString(),
              QStringLiteral("Kilo renamed"));
}

}  // namespace
