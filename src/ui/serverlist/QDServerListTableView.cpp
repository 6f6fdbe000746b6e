#include "ui/serverlist/QDServerListTableView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/QDServerActions.h"
#include "discovery/QDNetScannerStored.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDServerList.h"
#include "ui/serverlist/QDServerListDelegateGrid.h"
#include "ui/serverlist/QDServerListDelegateList.h"
#include "ui/serverlist/QDServerListDelegateTable.h"
#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListPainterSupport.h"
#include "widgets/QDHeaderStyle.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

constexpr char kTag[] = "ServerListTable";
// The grid's requested columns leave room for the scroll bar.
constexpr int kGridScrollBarRoom = 15;
constexpr int kGridResizeRoom = 16;
constexpr int kHeaderLabelIndent = 8;
constexpr int kScrollStep = 10;
constexpr int kDragCountLimit = 100;
constexpr int kDragCountFontPoints = 8;
const QPoint kNoPosition(-1, -1);

// The list without repeated numbers, first occurrences kept.
QList<int> withoutDuplicates(const QList<int>& values) {
    QList<int> result;
    for (int value : values)
        if (!result.contains(value)) result.append(value);
    return result;
}

// The stored widths when every one is a number of a usable width; else none.
bool storedColumnWidths(NArray* state, int columnCount, std::vector<int>* widths) {
    if (!state || state->count() != static_cast<uint64_t>(columnCount)) return false;
    for (uint64_t i = 0; i < state->count(); ++i) {
        auto* number = ncast<NNumber>(state->objectAtIndexNoRetain(i));
        if (!number) return false;
        const int32_t width = number->intValue();
        if (width < QDServerListModel::minimumColumnWidth() || width > kQDServerListMaximumColumnWidth)
            return false;
        widths->push_back(width);
    }
    return true;
}

}  // namespace

QDServerListTableView::QDServerListTableView(QWidget* parent) : QDTableViewWithProperTab(parent) {
    setAttribute(Qt::WA_MouseTracking, true);
    setShowGrid(false);
    listDelegate_ = std::make_unique<QDServerListDelegateList>();
    gridDelegate_ = std::make_unique<QDServerListDelegateGrid>();
    tableDelegate_ = std::make_unique<QDServerListDelegateTable>();
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &QDServerListTableView::sortIndicatorChangedSlot);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &QDServerListTableView::columnResized);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            &QDServerListTableView::contextMenuRequestedSlot);
    connect(verticalScrollBar(), &QAbstractSlider::sliderPressed, this,
            &QDServerListTableView::scrollBarSliderPressed);
    setDragEnabled(true);
    installEventFilter(this);
}

QDServerListTableView::~QDServerListTableView() {
    closeContextMenu();
    // The delegates and the style outlive the view's use of them: detach them first.
    setItemDelegate(nullptr);
    if (headerStyle_) {
        horizontalHeader()->setStyle(nullptr);
        setStyle(nullptr);
    }
}

QDServerListModel* QDServerListTableView::listModel() const {
    return qobject_cast<QDServerListModel*>(model());
}

int QDServerListTableView::viewportWidth() const {
    const QRect r = viewport()->rect();
    return r.right() - r.left() + 1;
}

QSize QDServerListTableView::cellSizeForViewMode() const {
    switch (viewMode_) {
        case kQDServerListViewModeGrid:
            return gridDelegate_->cellSize();
        case kQDServerListViewModeList:
            return QSize(viewportWidth(), QDServerListDelegateList::rowSize().height());
        default:
            return QSize(0, 0);
    }
}

QFont QDServerListTableView::nameFont() const {
    if (viewMode_ == kQDServerListViewModeGrid) return QDServerListDelegateGrid::nameFont();
    if (viewMode_ == kQDServerListViewModeList) return listDelegate_->nameFont();
    return QFont();
}

QFont QDServerListTableView::addressFont() const {
    if (viewMode_ == kQDServerListViewModeGrid) return QDServerListDelegateGrid::addressFont();
    if (viewMode_ == kQDServerListViewModeList) return listDelegate_->addressFont();
    return QFont();
}

bool QDServerListTableView::isCellButtonPressed() const {
    if (viewMode_ == kQDServerListViewModeList) return listDelegate_->isButtonPressed();
    if (viewMode_ == kQDServerListViewModeGrid) return gridDelegate_->isButtonPressed();
    return false;
}

// ---- modes ----

void QDServerListTableView::setViewMode(int mode, bool force) {
    nlog(kTag, this, kNLogLevelDebug, "setting view mode to [%d], forcing [%d].", mode, force ? 1 : 0);
    if (mode == viewMode_ && !force) return;
    saveColumnWidths();
    viewMode_ = mode;
    cellSize_ = cellSizeForViewMode();
    if (mode == kQDServerListViewModeGrid)
        setItemDelegate(gridDelegate_.get());
    else if (mode == kQDServerListViewModeList)
        setItemDelegate(listDelegate_.get());
    else
        setItemDelegate(tableDelegate_.get());
    horizontalHeader()->setStretchLastSection(mode == kQDServerListViewModeTable);
    if (mode == kQDServerListViewModeTable) applySortType();
    setAlternatingRowColors(mode == kQDServerListViewModeTable);
    QDServerListModel* model = listModel();
    if (!model) return;
    if (mode == kQDServerListViewModeGrid) {
        const QRect r = viewport()->rect();
        model->setRequestedColumnCount(std::max(0, r.right() - r.left() - kGridScrollBarRoom) /
                                       gridDelegate_->cellSize().width());
    } else if (mode == kQDServerListViewModeList) {
        setColumnWidth(0, viewportWidth());
    } else {
        model->setRequestedColumnCount(model->tableColumnCount());
    }
    model->setCellSize(cellSizeForViewMode());
    model->setFonts(nameFont(), addressFont());
    model->setViewMode(mode);
    if (mode == kQDServerListViewModeTable) {
        restoreColumnWidths();
        applyFixedColumnWidths();
    }
}

// ---- column widths ----

void QDServerListTableView::restoreColumnWidths() {
    QDServerListModel* model = listModel();
    if (viewMode_ != kQDServerListViewModeTable || !model) return;
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    NRef<NObject> stored = settings ? settings->objectForKey(kQDServerListTableColumnsStateKey) : nullptr;
    horizontalHeader()->setMinimumSectionSize(QDServerListModel::minimumColumnWidth());
    std::vector<int> widths;
    if (storedColumnWidths(ncast<NArray>(stored.get()), model->tableColumnCount(), &widths)) {
        adjustingColumns_ = true;
        for (size_t i = 0; i < widths.size(); ++i) setColumnWidth(static_cast<int>(i), widths[i]);
        adjustingColumns_ = false;
        columnsUnsized_ = false;
        return;
    }
    // Missing, of another length, or holding a width no column can have: all columns start anew,
    // fitted to their contents once there are rows.
    adjustingColumns_ = true;
    for (int i = 0; i < model->tableColumnCount(); ++i) setColumnWidth(i, kQDServerListDefaultColumnWidth);
    adjustingColumns_ = false;
    saveColumnWidths();
    columnsUnsized_ = true;
    fitUnsizedColumnsToContents();
}

void QDServerListTableView::fitUnsizedColumnsToContents() {
    QDServerListModel* model = listModel();
    // Only on the screen at its size: before, the view's width is not yet the one it shows.
    if (!columnsUnsized_ || !shown_ || viewMode_ != kQDServerListViewModeTable || !model ||
        model->rowCount() == 0 || viewportWidth() < 2 * kQDServerListDefaultColumnWidth)
        return;
    QHeaderView* header = horizontalHeader();
    const QList<int> fixed = QDServerListModel::fixedWidthColumns();
    const QFontMetrics names(nameFont()), texts(font()), headers(header->font());
    // What a header section takes beside its text: the label's margins and the sort arrow, and
    // within the label the room the header keeps for the arrow's mark before it cuts the text (or
    // the label's indent, the larger).
    QStyle* style = header->style();
    QStyleOptionHeader section;
    section.rect = QRect(0, 0, 400, header->height());
    section.state = QStyle::State_Horizontal;
    section.sortIndicator = QStyleOptionHeader::SortDown;
    section.fontMetrics = header->fontMetrics();
    const int mark = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                     style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    const int arrow = section.rect.width() -
                      style->subElementRect(QStyle::SE_HeaderLabel, &section, header).width() +
                      std::max(mark, kHeaderLabelIndent) + 2;
    // What each shown column needs: its header whole (with its margins and the sort arrow) and its
    // longest text; and the room there is.
    std::vector<int> columns, headerNeeds, needs;
    int room = viewportWidth();
    for (int i = 0; i < model->tableColumnCount(); ++i) {
        if (header->isSectionHidden(i)) continue;
        if (fixed.contains(i)) {
            room -= header->sectionSize(i);
            continue;
        }
        const QFontMetrics& cells = i == kQDServerListColumnName ? names : texts;
        const int headerNeed =
            std::max({header->sectionSizeHint(i) + 4,
                      headers.horizontalAdvance(model->headerData(i, Qt::Horizontal).toString()) + arrow,
                      QDServerListModel::minimumColumnWidth()});
        int need = headerNeed;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, i);
            const int padding = model->data(index, kQDServerListRolePadding).toInt();
            need = std::max(need, cells.horizontalAdvance(model->data(index).toString()) + 2 * padding + 12);
        }
        columns.push_back(i);
        headerNeeds.push_back(headerNeed);
        needs.push_back(need);
    }
    if (columns.empty()) return;
    // Each column gets what it needs when all fit; otherwise every header is whole and the room
    // beyond the headers is shared in proportion to what each text lacks. The last column takes
    // what is left.
    int extra = room, lacking = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
        extra -= headerNeeds[k];
        lacking += needs[k] - headerNeeds[k];
    }
    adjustingColumns_ = true;
    for (size_t k = 0; k < columns.size(); ++k) {
        const int lack = needs[k] - headerNeeds[k];
        const int width = extra <= 0 ? headerNeeds[k]
                          : lacking <= extra
                              ? needs[k]
                              : headerNeeds[k] + int(int64_t(lack) * extra / std::max(1, lacking));
        setColumnWidth(columns[k], width);
    }
    adjustingColumns_ = false;
    columnsUnsized_ = false;
    fitColumnsToWidth(columns.back());
    saveColumnWidths();
}

void QDServerListTableView::saveColumnWidths() {
    QDServerListModel* model = listModel();
    if (viewMode_ != kQDServerListViewModeTable || !model) return;
    setUpdatesEnabled(false);
    const bool blocked = blockSignals(true);
    adjustingColumns_ = true;
    NRef<NMutableArray> widths = NMutableArray::array();
    for (int i = 0; i < model->tableColumnCount(); ++i) {
        int width = columnWidth(i);
        if (width == 0) {
            showColumn(i);
            width = columnWidth(i);
            hideColumn(i);
        }
        widths->addObject(NNumber::numberWithInt(width).get());
    }
    adjustingColumns_ = false;
    blockSignals(blocked);
    setUpdatesEnabled(true);
    nlog(kTag, this, kNLogLevelDebug, "saved column widths: [%N].", widths.get());
    if (NRef<NAppSettings> settings = NAppSettings::sharedSettings()) {
        settings->setObjectForKey(widths.get(), kQDServerListTableColumnsStateKey);
        NResult written = settings->synchronize();
        if (written.failed())
            nlog(kTag, this, kNLogLevelWarn, "cannot write the settings: %s.", nresultName(written));
    }
}

int QDServerListTableView::freeWidth() const {
    int free = viewportWidth();
    const QHeaderView* header = horizontalHeader();
    for (int i = 0; i < header->count(); ++i)
        if (!header->isSectionHidden(i)) free -= header->sectionSize(i);
    return free;
}

void QDServerListTableView::fitColumnsToWidth(int index) {
    if (adjustingColumns_ || !shown_) return;
    adjustingColumns_ = true;
    QHeaderView* header = horizontalHeader();
    // The column that takes up the difference is the first shown one from the index on: a hidden
    // column only remembers a width, which must stay the one it had when it was hidden.
    while (index >= 0 && index < header->count() && header->isSectionHidden(index)) ++index;
    const bool valid = index >= 0 && index < header->count();
    int free = freeWidth();
    if (free < 0) {
        if (valid) {
            header->resizeSection(index, header->sectionSize(index) + free);
            free = freeWidth();
        }
        if (free < 0) {
            for (int i = header->count() - 1; i >= 0 && free < 0; --i) {
                if (header->isSectionHidden(i)) continue;
                header->resizeSection(i, header->sectionSize(i) + free);
                free = freeWidth();
            }
        }
    } else if (valid) {
        header->resizeSection(index, header->sectionSize(index) + free);
    }
    adjustingColumns_ = false;
}

void QDServerListTableView::columnResized(int logicalIndex, int, int) {
    if (viewMode_ != kQDServerListViewModeTable || adjustingColumns_) return;
    if (horizontalHeader()->isSectionHidden(logicalIndex)) return;
    fitColumnsToWidth(logicalIndex + 1);
}

void QDServerListTableView::applyColumnVisibility() {
    QDServerListModel* model = listModel();
    if (!model) return;
    adjustingColumns_ = true;
    const std::vector<bool> flags = model->columnVisibility();
    for (int i = 0; i < model->tableColumnCount(); ++i)
        setColumnHidden(i, static_cast<size_t>(i) < flags.size() && !flags[static_cast<size_t>(i)]);
    applyFixedColumnWidths();
    updateHeaderLabelIndents();
    adjustingColumns_ = false;
    fitColumnsToWidth(-1);
}

void QDServerListTableView::applyFixedColumnWidths() {
    QDServerListModel* model = listModel();
    if (!model) return;
    const bool adjusting = adjustingColumns_;
    adjustingColumns_ = true;
    for (int column : QDServerListModel::fixedWidthColumns()) {
        const QSize size = model->data(model->index(0, column), Qt::SizeHintRole).toSize();
        setColumnWidth(column, size.width());
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    adjustingColumns_ = adjusting;
}

void QDServerListTableView::updateHeaderLabelIndents() {
    QDServerListModel* model = listModel();
    if (headerStyle_ && model)
        headerStyle_->setIndentedSections(withoutDuplicates(model->paddedHeaderColumns()));
}

// ---- sorting ----

void QDServerListTableView::applySortType() {
    if (viewMode_ != kQDServerListViewModeTable) return;
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    const int32_t sortType = settings ? settings->intForKey(NSTR("mac.serversSortType")) : 0;
    QDServerListModel* model = listModel();
    if (!model) return;
    model->setIgnoringSort(true);
    sortByColumn(QDServerListModel::columnForSortType(sortType),
                 sortType > kQDServerListSortProtocols ? Qt::DescendingOrder : Qt::AscendingOrder);
    model->setIgnoringSort(false);
}

void QDServerListTableView::sortIndicatorChangedSlot(int logicalIndex, Qt::SortOrder) {
    QDServerListModel* model = listModel();
    if (model && !model->isSortableColumn(logicalIndex)) applySortType();
}

void QDServerListTableView::setModel(QAbstractItemModel* model) {
    if (auto* listModel = qobject_cast<QDServerListModel*>(model)) {
        // Over the application's style (a proxy owns its base style, so it is not handed the shared
        // one); the previous proxy goes once the new one is installed.
        std::unique_ptr<QDHeaderStyle> previous = std::move(headerStyle_);
        headerStyle_ = std::make_unique<QDHeaderStyle>(nullptr);
        headerStyle_->setSectionsWithoutSortIndicator(withoutDuplicates(listModel->unsortableColumns()));
        headerStyle_->setLabelIndent(kHeaderLabelIndent);
        setStyle(headerStyle_.get());
        horizontalHeader()->setStyle(headerStyle_.get());
    }
    QTableView::setModel(model);
}

int QDServerListTableView::sizeHintForColumn(int column) const {
    int hint = QTableView::sizeHintForColumn(column);
    QDServerListModel* model = listModel();
    if (model && viewMode_ == kQDServerListViewModeTable) hint += model->paddingForColumn(column);
    return hint;
}

void QDServerListTableView::updateGeometries() {
    QTableView::updateGeometries();
    verticalScrollBar()->setSingleStep(kScrollStep);
}

// ---- selection ----

void QDServerListTableView::restoreSelection() {
    nlog(kTag, this, kNLogLevelDebug, "restoring selection.");
    restoringSelection_ = true;
    QDServerListModel* model = listModel();
    if (!model || !selectionModel()) {
        restoringSelection_ = false;
        return;
    }
    const QModelIndexList indexes = model->savedSelectionIndexes();
    selectionModel()->clearSelection();
    if (indexes.isEmpty()) {
        model->clearSelection();
        restoringSelection_ = false;
        return;
    }
    QItemSelection selection;
    for (const QModelIndex& index : indexes) selection.select(index, index);
    const QItemSelectionModel::SelectionFlags flags =
        viewMode_ == kQDServerListViewModeTable
            ? (QItemSelectionModel::Select | QItemSelectionModel::Rows)
            : QItemSelectionModel::SelectionFlags(QItemSelectionModel::Select);
    selectionModel()->select(selection, flags);
    const QModelIndex last = indexes.last();
    if (last.row() >= 0 && last.column() >= 0 && last.model()) {
        nlog(kTag, this, kNLogLevelDebug, "restoring last selection index.");
        selectionModel()->setCurrentIndex(last, flags);
    }
    if (scrollsToSelection_) {
        if (model->rowCount() - 1 == last.row())
            scrollToBottom();
        else
            scrollTo(last, EnsureVisible);
    }
    restoringSelection_ = false;
}

void QDServerListTableView::selectServers(NArray* serverUids) {
    nlog(kTag, this, kNLogLevelDebug, "selecting servers %N.", serverUids);
    QDServerListModel* model = listModel();
    if (!model || !selectionModel()) return;
    selectionModel()->clearSelection();
    QItemSelection selection;
    QModelIndex last;
    if (serverUids) {
        for (uint64_t i = 0; i < serverUids->count(); ++i) {
            auto* uid = ncast<NString>(serverUids->objectAtIndexNoRetain(i));
            if (!uid) continue;
            const QModelIndex index = model->indexForServer(uid);
            if (!index.isValid()) continue;
            selection.select(index, index);
            last = index;
        }
    }
    const QItemSelectionModel::SelectionFlags flags =
        viewMode_ == kQDServerListViewModeTable
            ? (QItemSelectionModel::Select | QItemSelectionModel::Rows)
            : QItemSelectionModel::SelectionFlags(QItemSelectionModel::Select);
    selectionModel()->select(selection, flags);
    if (last.row() >= 0 && last.column() >= 0 && last.model()) {
        selectionModel()->setCurrentIndex(last, flags);
        if (scrollsToSelection_) {
            if (last.row() + 1 == model->rowCount())
                scrollToBottom();
            else
                scrollTo(last, EnsureVisible);
        }
    }
}

void QDServerListTableView::selectServer(NString* serverUid) {
    selectServers(serverUid ? NArray::arrayWithObject(serverUid).get() : NArray::array().get());
}

void QDServerListTableView::clearSelectionAndNotify() {
    const QItemSelection taken = selectionModel() ? selectionModel()->selection() : QItemSelection();
    clearSelection();
    selectionChanged(QItemSelection(), taken);
}

void QDServerListTableView::setRestoreSelectionOnResize(bool restore) {
    nlog(kTag, this, kNLogLevelDebug, "restore selection on resize [%d].", restore ? 1 : 0);
    restoreSelectionOnResize_ = restore;
}

void QDServerListTableView::selectionChanged(const QItemSelection& selected,
                                             const QItemSelection& deselected) {
    nlog(kTag, this, kNLogLevelDebug, "selection changed, restoring [%d].", restoringSelection_ ? 1 : 0);
    if (QDServerListModel* model = listModel()) {
        bool notify = !restoringSelection_;
        model->selectionChanged(selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList(),
                                deselected.indexes(), notify);
    }
    closeContextMenu();
    QTableView::selectionChanged(selected, deselected);
}

QItemSelectionModel::SelectionFlags QDServerListTableView::selectionCommand(const QModelIndex& index,
                                                                            const QEvent* event) const {
    QDServerListModel* model = listModel();
    if (!model || model->isValidIndex(index)) return QAbstractItemView::selectionCommand(index, event);
    return QItemSelectionModel::NoUpdate;
}

// ---- keys ----

bool QDServerListTableView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        deletePressed_ = key == Qt::Key_Delete;
        backspacePressed_ = key == Qt::Key_Backspace;
        enterPressed_ = key == Qt::Key_Return || key == Qt::Key_Enter;
    } else if (watched == this && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QDServerListModel* model = listModel();
        if (backspacePressed_ && key == Qt::Key_Backspace) {
            backspacePressed_ = false;
            if (model && model->listsStoredServers()) emit removeServersSignal();
        } else if (deletePressed_ && key == Qt::Key_Delete) {
            deletePressed_ = false;
            if (model && model->listsStoredServers()) emit removeServersSignal();
        } else if (enterPressed_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            enterPressed_ = false;
            if (model && model->selectedCount() > 0) emit serverCellEnterAction();
        }
    }
    return QAbstractItemView::eventFilter(watched, event);
}

// ---- mouse ----

void QDServerListTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        NRef<QDGSConnection> gateway = QDGSConnection::sharedConnection();
        // Without a gateway session there is no account whose permissions could forbid it.
        if (!gateway || gateway->canEditGroups()) pressPosition_ = event->pos();
    }
    closeContextMenu();
    QAbstractItemView::mousePressEvent(event);
}

void QDServerListTableView::mouseReleaseEvent(QMouseEvent* event) {
    pressPosition_ = kNoPosition;
    QAbstractItemView::mouseReleaseEvent(event);
}

void QDServerListTableView::leaveEvent(QEvent* event) {
    QDServerListModel* model = listModel();
    if (hoveredRow_ >= 0 && hoveredColumn_ >= 0 && model)
        model->clearPrivateCellValues(hoveredRow_, hoveredColumn_);
    QWidget::leaveEvent(event);
}

void QDServerListTableView::dragEnterEvent(QDragEnterEvent* event) {
    event->ignore();
}

void QDServerListTableView::dragMoveEvent(QDragMoveEvent* event) {
    event->ignore();
}

void QDServerListTableView::dragLeaveEvent(QDragLeaveEvent*) {}

void QDServerListTableView::dropEvent(QDropEvent* event) {
    event->ignore();
}

QByteArray QDServerListTableView::serverDragPayload(const QString& groupUid, const QStringList& serverUids) {
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << groupUid << static_cast<qint32>(serverUids.size());
    for (const QString& uid : serverUids) stream << uid;
    return payload;
}

QByteArray QDServerListTableView::selectionDragPayload() const {
    QDServerListModel* model = listModel();
    if (!model || !model->listsStoredServers()) return QByteArray();
    const QStringList uids = model->selectedServerUids();
    NRef<QDServerList> list = QDServerList::shared();
    NRef<QDNetScanner> scanner =
        list && model->scannerUid() ? list->scannerWithUID(model->scannerUid().get()) : nullptr;
    auto* group = ncast<QDNetScannerStored>(scanner.get());
    if (uids.isEmpty() || !group) return QByteArray();
    return serverDragPayload(NStringQt::toQString(group->uid().get()), uids);
}

bool QDServerListTableView::startDragIfNeeded(QMouseEvent* event, bool* leave) {
    QDServerListModel* model = listModel();
    if (!(event->buttons() & Qt::LeftButton) || isCellButtonPressed() || pressPosition_ == kNoPosition ||
        !model || !model->listsStoredServers())
        return false;
    if ((event->pos() - pressPosition_).manhattanLength() <= QApplication::startDragDistance()) return false;
    if (!indexAt(pressPosition_).isValid()) return false;
    const QStringList uids = model->selectedServerUids();
    if (uids.isEmpty()) {
        nlog(kTag, this, kNLogLevelDebug, "current selection is empty.");
        *leave = true;
        return false;
    }
    const QByteArray payload = selectionDragPayload();
    if (payload.isEmpty()) {
        // Only a stored group's computers can be dropped on another group.
        nlog(kTag, this, kNLogLevelDebug, "no stored group [%N] to drag from.", model->scannerUid().get());
        pressPosition_ = kNoPosition;
        return false;
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kQDServerListDragMimeType), payload);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(serverDragPixmap(uids.size()));
    drag->exec(Qt::MoveAction);
    pressPosition_ = kNoPosition;
    return true;
}

void QDServerListTableView::trackHover(QMouseEvent* event, bool dragged) {
    QDServerListModel* model = listModel();
    if (!model) return;
    const QModelIndex index = indexAt(event->pos());
    const int row = index.row();
    const int column = index.column();
    if (row != hoveredRow_ || column != hoveredColumn_) {
        if (hoveredRow_ >= 0 && hoveredColumn_ >= 0)
            model->clearPrivateCellValues(hoveredRow_, hoveredColumn_);
        hoveredRow_ = row;
        hoveredColumn_ = column;
    }
    if (row < 0 || column < 0) return;
    const QRect rect = visualRect(index);
    const QVariantMap cell = model->data(model->cellModelIndex(row, column), Qt::DisplayRole).toMap();
    QVariantMap values;
    if (viewMode_ == kQDServerListViewModeGrid)
        values = dragged ? gridDelegate_->releaseCellData(rect, event->pos(), cell, model, index)
                         : gridDelegate_->hoverCellData(rect, event->pos(), cell);
    else
        values = dragged ? listDelegate_->releaseCellData(rect, event->pos(), cell, model, index)
                         : listDelegate_->hoverCellData(rect, event->pos(), cell);
    model->setPrivateCellValues(row, column, values);
}

void QDServerListTableView::mouseMoveEvent(QMouseEvent* event) {
    // Qt's own drag start and selection by dragging are not wanted here.
    bool leave = false;
    const bool dragged = startDragIfNeeded(event, &leave);
    if (leave) return;
    if (viewMode_ != kQDServerListViewModeTable) trackHover(event, dragged);
}

QPixmap QDServerListTableView::serverDragPixmap(int count) {
    const QIcon icon = qdIconNamed(kQDServerDragBackgroundName, kQDServerDragBackgroundFolder, qdIsHighDpi());
    const double dpr = qdDevicePixelRatio();
    const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    if (sizes.isEmpty()) return QPixmap();
    const int w = qdserverlistpaint::roundHalfUp(sizes.first().width() / dpr);
    const int h = qdserverlistpaint::roundHalfUp(sizes.first().height() / dpr);
    const QSize pixels(qdserverlistpaint::roundHalfUp(w * dpr), qdserverlistpaint::roundHalfUp(h * dpr));
    QPixmap pixmap = icon.pixmap(pixels, QIcon::Normal, QIcon::Off)
                         .scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(dpr);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPointSize(kDragCountFontPoints);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter,
                     count >= kDragCountLimit ? QStringLiteral("99") : QString::number(count));
    return pixmap;
}

// ---- context menu ----

void QDServerListTableView::closeContextMenu() {
    if (!contextMenu_) return;
    contextMenu_->close();
    contextMenu_->deleteLater();
    contextMenu_ = nullptr;
}

void QDServerListTableView::addActionToContextMenu(MObject* object, QMenu* menu, quint64 index) {
    auto* action = ncast<QDServerAction>(object);
    if (!action) return;
    const QString identifier = NStringQt::toQString(action->identifier().get());
    if (identifier == QLatin1String("_flex")) return;
    if (identifier == QLatin1String("_separator")) {
        menu->addSeparator();
        return;
    }
    auto* entry = new QAction(NStringQt::toQString(QDServerActions::actionTitle(action).get()), menu);
    connect(entry, &QAction::triggered, this, &QDServerListTableView::contextMenuActionSlot);
    entry->setData(QVariant::fromValue<quint64>(index));
    if (identifier == QLatin1String("edit")) entry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    menu->addAction(entry);
}

void QDServerListTableView::contextMenuRequestedSlot(const QPoint&) {
    QDServerListModel* model = listModel();
    NRef<NArray> actions;
    if (model) {
        NRef<NMutableDictionary> actionData = model->actionsData();
        if (actionData) actions = ncast<NArray>(actionData->objectForKey(kQDActionDataActions));
    }
    closeContextMenu();
    contextMenu_ = new QMenu(this);
    if (actions) {
        for (uint64_t i = 0; i < actions->count(); ++i) {
            auto* action = ncast<QDServerAction>(actions->objectAtIndexNoRetain(i));
            NRef<NDictionary> info = action ? action->info() : nullptr;
            if (info && info->boolForKey(NSTR("isMenuOnly"))) addActionToContextMenu(action, contextMenu_, i);
        }
    }
    if (!contextMenu_->actions().isEmpty()) contextMenu_->addSeparator();
    QAction* selectAll =
        contextMenu_->addAction(nlocalizeQString("Select all", "[Qt] Select All - server context menu"));
    connect(selectAll, &QAction::triggered, this, &QDServerListTableView::selectAllSlot);
    contextMenu_->popup(QCursor::pos());
}

void QDServerListTableView::contextMenuActionSlot() {
    if (auto* action = qobject_cast<QAction*>(sender()))
        emit contextMenuActionSignal(action->data().toULongLong());
}

void QDServerListTableView::selectAllSlot() {
    emit selectAllSignal();
}

void QDServerListTableView::scrollBarSliderPressed() {
    scrollsToSelection_ = true;
}

// ---- geometry ----

void QDServerListTableView::showEvent(QShowEvent* event) {
    shown_ = true;
    QWidget::showEvent(event);
    // Once laid out at the size it shows.
    QTimer::singleShot(0, this, [this] { fitUnsizedColumnsToContents(); });
}

void QDServerListTableView::resizeEvent(QResizeEvent* event) {
    QDServerListModel* model = listModel();
    if (viewMode_ == kQDServerListViewModeTable) {
        QAbstractItemView::resizeEvent(event);
        if (!shown_) return;
        QHeaderView* header = horizontalHeader();
        adjustingColumns_ = true;
        header->setStretchLastSection(false);
        adjustingColumns_ = false;
        fitColumnsToWidth(-1);
        adjustingColumns_ = true;
        header->setStretchLastSection(true);
        adjustingColumns_ = false;
        fitUnsizedColumnsToContents();
        return;
    }
    if (!model) {
        QAbstractItemView::resizeEvent(event);
        return;
    }
    const int w = viewportWidth();
    if (viewMode_ == kQDServerListViewModeGrid)
        model->setRequestedColumnCount(std::max(0, w - kGridResizeRoom) / gridDelegate_->cellSize().width());
    model->setViewWidth(w);
    if (viewMode_ == kQDServerListViewModeGrid) {
        model->rebuildGrid();
        resizeRowsToContents();
        resizeColumnsToContents();
    } else {
        setColumnWidth(0, w);
    }
    model->setCellSize(cellSizeForViewMode());
    QAbstractItemView::resizeEvent(event);
    if (restoreSelectionOnResize_) restoreSelection();
}
