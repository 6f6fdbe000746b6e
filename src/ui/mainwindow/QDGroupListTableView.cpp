#include "ui/mainwindow/QDGroupListTableView.h"

#include <QApplication>
#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include "discovery/QDNetScannerStored.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDServerList.h"
#include "ui/mainwindow/QDGroupListItemDelegate.h"
#include "ui/mainwindow/QDGroupListModel.h"

namespace {
constexpr char kQDGroupListTableTag[] = "GroupListTable";

QString tableText(const char* source, const char* comment) {
    return QCoreApplication::translate("nlocalize", source, comment);
}
}  // namespace

QDGroupListTableView::QDGroupListTableView(QWidget* parent) : QDTableViewWithProperTab(parent) {
    setAttribute(Qt::WA_MouseTracking);
    setShowGrid(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAcceptDrops(true);
    installEventFilter(this);
    // Qt shows the bar while the rows do not fit and hides it while they do.
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    setVerticalScrollBar(scrollBar_);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalHeader()->setStretchLastSection(true);
    delegate_ = std::make_unique<QDGroupListItemDelegate>();
    setItemDelegate(delegate_.get());
    connect(delegate_.get(), &QDGroupListItemDelegate::updateHoverStatesRequested, this,
            &QDGroupListTableView::updateHoverStates);
    autoScrollTimer_ = new QTimer(this);
    autoScrollTimer_->setSingleShot(false);
    connect(scrollBar_, &QScrollBar::valueChanged, this,
            &QDGroupListTableView::verticalScrollBarValueChanged);

    refreshAction_ = new QAction(tableText("Refresh", "[qt] Refresh - scanner context menu"), this);
    stopAction_ = new QAction(tableText("Stop", "[qt] Refresh - scanner context menu"), this);
    connect(refreshAction_, &QAction::triggered, this, &QDGroupListTableView::refreshToggleSlot);
    connect(stopAction_, &QAction::triggered, this, &QDGroupListTableView::refreshToggleSlot);
    renameAction_ = new QAction(tableText("Rename...", "[qt] Rename - scanner context menu"), this);
    connect(renameAction_, &QAction::triggered, this, &QDGroupListTableView::renameSlot);
    deleteAction_ = new QAction(tableText("Delete", "[qt] Delete - scanner context menu"), this);
    connect(deleteAction_, &QAction::triggered, this, &QDGroupListTableView::deleteSlot);
    separatorAction_ = new QAction(this);
    separatorAction_->setSeparator(true);
    renameAction_->setEnabled(false);
    deleteAction_->setEnabled(false);
    addAction(renameAction_);
    addAction(deleteAction_);
}

QDGroupListTableView::~QDGroupListTableView() {
    stopAutoScroll();
    // The delegate goes before the view; the view must not paint with it any more.
    setItemDelegate(nullptr);
}

QDGroupListModel* QDGroupListTableView::groupModel() const {
    return qobject_cast<QDGroupListModel*>(model());
}

bool QDGroupListTableView::canEditGroups() const {
    NRef<QDGSConnection> connection = QDGSConnection::sharedConnection();
    return !connection || connection->canEditGroups();
}

NRef<NString> QDGroupListTableView::allServersUID() const {
    QDGroupListModel* groups = groupModel();
    NRef<QDServerList> list = groups ? groups->serverList() : NRef<QDServerList>();
    NRef<QDNetScannerStored> all = list ? list->allServersScanner() : NRef<QDNetScannerStored>();
    return all ? all->uid() : NRef<NString>();
}

QByteArray QDGroupListTableView::groupDragPayload(int row) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << static_cast<qint32>(row);
    return payload;
}

bool QDGroupListTableView::readServersPayload(const QByteArray& payload, QString* sourceUid,
                                              QStringList* servers) {
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_5_15);
    in.setByteOrder(QDataStream::BigEndian);
    QString source;
    qint32 count = 0;
    in >> source >> count;
    QStringList uids;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString uid;
        in >> uid;
        if (in.status() == QDataStream::Ok) uids.append(uid);
    }
    if (sourceUid) *sourceUid = source;
    if (servers) *servers = uids;
    return in.status() == QDataStream::Ok;
}

// ---- hover ----

void QDGroupListTableView::mouseMoveEvent(QMouseEvent* event) {
    if (startGroupDragIfNeeded(event)) return;
    QDGroupListModel* groups = groupModel();
    if (!groups) return;
    const QModelIndex index = indexAt(event->pos());
    if (index.row() != hoverRow_) {
        if (hoverRow_ >= 0) groups->resetCellData(hoverRow_, 0);
        hoverRow_ = index.row();
    }
    if (index.isValid())
        groups->setCellData(index.row(), index.column(), QDGroupListItemDelegate::hoverCellData());
}

void QDGroupListTableView::leaveEvent(QEvent* event) {
    if (hoverRow_ >= 0)
        if (QDGroupListModel* groups = groupModel()) groups->resetCellData(hoverRow_, 0);
    QWidget::leaveEvent(event);
}

void QDGroupListTableView::updateHoverStates() {
    QDGroupListModel* groups = groupModel();
    if (!groups) return;
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    for (int row = 0; row < groups->rowCount(); ++row) groups->resetCellData(row, 0);
    hoverRow_ = index.isValid() ? index.row() : -1;
    if (index.isValid())
        for (int row = 0; row < groups->rowCount(); ++row)
            groups->setCellData(row, index.column(),
                                {{kQDGroupListKeyEntireCell,
                                  row == index.row() ? kQDGroupListCellHovered : kQDGroupListCellNormal}});
    groups->refresh();
}

void QDGroupListTableView::verticalScrollBarValueChanged(int) {
    // The row under the resting mouse changes while the content scrolls.
    QMouseEvent move(QEvent::MouseMove, viewport()->mapFromGlobal(QCursor::pos()), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    mouseMoveEvent(&move);
}

void QDGroupListTableView::updateGeometries() {
    QDTableViewWithProperTab::updateGeometries();
    verticalScrollBar()->setSingleStep(kQDGroupListScrollStep);
}

// ---- selection ----

void QDGroupListTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (canEditGroups()) pressPosition_ = event->pos();
        setFocus(Qt::OtherFocusReason);
    }
    QDTableViewWithProperTab::mousePressEvent(event);
}

void QDGroupListTableView::mouseReleaseEvent(QMouseEvent* event) {
    pressPosition_ = QPoint(-1, -1);
    QDTableViewWithProperTab::mouseReleaseEvent(event);
}

QItemSelectionModel::SelectionFlags QDGroupListTableView::selectionCommand(const QModelIndex& index,
                                                                           const QEvent*) const {
    QDGroupListModel* groups = groupModel();
    if (!groups || !groups->isValidIndex(index)) return QItemSelectionModel::NoUpdate;
    userSelection_ = true;
    return QDTableViewWithProperTab::selectionCommand(index, nullptr);
}

void QDGroupListTableView::selectionChanged(const QItemSelection& selected,
                                            const QItemSelection& deselected) {
    nlog(kQDGroupListTableTag, this, kNLogLevelDebug, "selection changed.");
    QDGroupListModel* groups = groupModel();
    if (!groups) return;
    groups->selectionChanged(selected.indexes(), deselected.indexes());
    if (userSelection_) {
        nlog(kQDGroupListTableTag, this, kNLogLevelDebug, "user generated, save selection.");
        nlog(kQDGroupListTableTag, this, kNLogLevelDebug, "saving current selection.");
        groups->saveSelection();
        userSelection_ = false;
    }
}

void QDGroupListTableView::selectScanner(QDNetScannerView* view) {
    QDGroupListModel* groups = groupModel();
    if (!groups || !selectionModel()) return;
    if (view) {
        NRef<QDNetScanner> scanner = view->scanner();
        NRef<NString> uid = scanner ? scanner->uid() : NRef<NString>();
        const QModelIndex index = groups->indexForScannerUID(uid.get());
        userSelection_ = true;
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (index.isValid() && index.row() == groups->rowCount() - 1)
            scrollToBottom();
        else if (index.isValid())
            scrollTo(index, QAbstractItemView::EnsureVisible);
        userSelection_ = false;
        return;
    }
    userSelection_ = true;
    nlog(kQDGroupListTableTag, this, kNLogLevelDebug, "clearing selection.");
    const QItemSelection previous = selectionModel()->selection();
    const QSignalBlocker quiet(selectionModel());
    selectionModel()->clearSelection();
    selectionChanged(QItemSelection(), previous);
    userSelection_ = false;
}

void QDGroupListTableView::resizeEvent(QResizeEvent* event) {
    QDGroupListModel* groups = groupModel();
    const int width = viewport()->width();
    if (groups) groups->setNameWidth(QDGroupListItemDelegate::nameWidth(width));
    QDTableViewWithProperTab::resizeEvent(event);
    if (!groups || !selectionModel()) return;
    const QModelIndexList saved = groups->savedSelectionIndexes();
    for (const QModelIndex& index : saved) selectionModel()->select(index, QItemSelectionModel::Select);
    if (!saved.isEmpty() && saved.last().isValid())
        selectionModel()->setCurrentIndex(saved.last(), QItemSelectionModel::Select);
}

// ---- context menu ----

void QDGroupListTableView::showContextMenu(const QPoint& pos) {
    QDGroupListModel* groups = groupModel();
    if (!groups) return;
    const bool rename = groups->canRenameSelectedGroup();
    const bool remove = groups->canRemoveSelectedGroup();
    const int refresh = groups->selectedGroupRefreshState();
    QList<QAction*> actions;
    if (refresh != kQDGroupListNoRefresh) {
        actions << (refresh == kQDGroupListStop ? stopAction_ : refreshAction_) << separatorAction_;
    }
    renameAction_->setEnabled(rename);
    if (rename) actions << renameAction_;
    deleteAction_->setEnabled(remove);
    if (remove) actions << deleteAction_;
    lastMenuActions_ = actions;
    if (actions.isEmpty()) return;
    const QPoint global = viewport()->mapToGlobal(pos);
    if (menuRunner_)
        menuRunner_(actions, global);
    else
        QMenu::exec(actions, global, nullptr, this);
}

void QDGroupListTableView::deleteSlot() {
    QDGroupListModel* groups = groupModel();
    NRef<QDNetScannerStored> group = groups ? groups->selectedGroup() : NRef<QDNetScannerStored>();
    emit removeScannerSignal(group.get());
}

void QDGroupListTableView::renameSlot() {
    QDGroupListModel* groups = groupModel();
    NRef<QDNetScannerStored> group = groups ? groups->selectedGroup() : NRef<QDNetScannerStored>();
    emit renameCategorySignal(group.get());
}

void QDGroupListTableView::refreshToggleSlot() {
    QDGroupListModel* groups = groupModel();
    NRef<QDNetScannerStored> group = groups ? groups->selectedGroup() : NRef<QDNetScannerStored>();
    emit toggleScannerRefreshSignal(group.get(), sender() == refreshAction_);
}

// ---- removal by keyboard ----

bool QDGroupListTableView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key repeats as release and press pairs: only the real press and release count.
        if (!key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress) {
                deleteKeyDown_ = key->key() == Qt::Key_Delete;
                backspaceKeyDown_ = key->key() == Qt::Key_Backspace;
            } else if ((key->key() == Qt::Key_Backspace && backspaceKeyDown_) ||
                       (key->key() == Qt::Key_Delete && deleteKeyDown_)) {
                deleteKeyDown_ = false;
                backspaceKeyDown_ = false;
                // The same test as the context menu's Delete: a group, not All computers, and the
                // account's permission to edit groups.
                QDGroupListModel* groups = groupModel();
                if (groups && groups->canRemoveSelectedGroup()) {
                    NRef<QDNetScannerStored> group = groups->selectedGroup();
                    emit removeScannerSignal(group.get());
                }
            }
        }
    }
    return QDTableViewWithProperTab::eventFilter(watched, event);
}

// ---- dragging a group ----

bool QDGroupListTableView::startGroupDragIfNeeded(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || pressPosition_ == QPoint(-1, -1)) return false;
    if ((event->pos() - pressPosition_).manhattanLength() <= QApplication::startDragDistance()) return false;
    QDGroupListModel* groups = groupModel();
    const QModelIndex index = indexAt(pressPosition_);
    if (!groups || !index.isValid()) return false;
    dragFromRow_ = index.row();
    if (groups->row(dragFromRow_).value(kQDGroupListKeyScannerType).toInt() == kQDGroupListTypeAllComputers)
        return false;
    groups->setTemporaryMoveActive(true);
    dragToRow_ = dragFromRow_;
    auto* payload = new QMimeData;
    payload->setData(QString::fromLatin1(kQDGroupListDragMimeType), groupDragPayload(dragFromRow_));
    auto* drag = new QDrag(this);
    drag->setMimeData(payload);
    dragging_ = true;
    draggingGroups_ = true;
    nlog(kQDGroupListTableTag, this, kNLogLevelDebug, "starting group drag from [%d].", dragFromRow_);
    if (dragRunner_)
        dragRunner_(drag);
    else
        drag->exec(Qt::MoveAction);
    drag->deleteLater();
    finishGroupDrag();
    return true;
}

void QDGroupListTableView::finishGroupDrag() {
    draggingGroups_ = false;
    stopAutoScroll();
    QDGroupListModel* groups = groupModel();
    if (groups) {
        groups->setTemporaryMoveActive(false);
        groups->setTemporaryHighlightActive(false);
        const int from = groups->validRow(dragFromRow_);
        int to = groups->validRow(dragToRow_);
        if (to == -1) to = groups->rowCount() - 1;
        if (from >= 0 && to >= 0 && from != to) emit moveRowSignal(from, to);
    }
    dragging_ = false;
    dragFromRow_ = -1;
    dragToRow_ = -1;
    updateHoverStates();
    pressPosition_ = QPoint(-1, -1);
}

void QDGroupListTableView::updateTemporaryMove(int row) {
    QDGroupListModel* groups = groupModel();
    if (!groups || row < 0 || row == dragToRow_) return;
    groups->setTemporaryMove(dragFromRow_, row);
    dragToRow_ = row;
}

// ---- drag events ----

bool QDGroupListTableView::isOwnGroupDrag(const QDropEvent* event) const {
    // Only one drag runs at a time: while this view's own group drag runs, a group drag is its own.
    return draggingGroups_ && event->mimeData() &&
           event->mimeData()->hasFormat(QString::fromLatin1(kQDGroupListDragMimeType));
}

void QDGroupListTableView::dragEnterEvent(QDragEnterEvent* event) {
    nlog(kQDGroupListTableTag, this, kNLogLevelDebug, "drag enter event.");
    QDGroupListModel* groups = groupModel();
    if (!groups || !event->mimeData()) {
        event->ignore();
        return;
    }
    if (isOwnGroupDrag(event)) {
        event->accept();
        groups->setTemporaryMoveActive(true);
    } else if (event->mimeData()->hasFormat(QString::fromLatin1(kQDGroupListServersMimeType))) {
        event->accept();
        groups->setTemporaryHighlightActive(true);
    } else {
        event->ignore();
    }
}

void QDGroupListTableView::dragMoveEvent(QDragMoveEvent* event) {
    QDGroupListModel* groups = groupModel();
    if (!groups || !event->mimeData()) {
        event->ignore();
        return;
    }
    const QPoint pos = event->pos();
    if (isOwnGroupDrag(event)) {
        if (!rect().contains(viewport()->mapTo(this, pos))) {
            stopAutoScroll();
            event->ignore();
            return;
        }
        const int row = rowAt(pos.y());
        const QModelIndex index = indexAt(pos);
        if (!index.isValid() || groups->row(index.row()).value(kQDGroupListKeyScannerType).toInt() ==
                                    kQDGroupListTypeAllComputers) {
            stopAutoScroll();
            event->ignore();
            return;
        }
        event->accept();
        updateTemporaryMove(row);
        chooseAutoScroll(pos.y(), event->mimeData());
        return;
    }
    if (!event->mimeData()->hasFormat(QString::fromLatin1(kQDGroupListServersMimeType))) {
        event->ignore();
        return;
    }
    const int row = rowAt(pos.y());
    if (!serversDropTarget(event->mimeData(), row, nullptr, nullptr).isEmpty()) {
        event->accept();
        groups->setTemporaryHighlightRow(row);
        chooseAutoScroll(pos.y(), event->mimeData());
    } else {
        event->ignore();
        groups->setTemporaryHighlightRow(-1);
        stopAutoScroll();
    }
}

void QDGroupListTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    nlog(kQDGroupListTableTag, this, kNLogLevelDebug, "drag leave event.");
    stopAutoScroll();
    // Computers dragged away from the list leave no group marked as their target.
    QDGroupListModel* groups = groupModel();
    if (groups && groups->isTemporaryHighlightActive()) groups->setTemporaryHighlightActive(false);
    event->accept();
}

void QDGroupListTableView::dropEvent(QDropEvent* event) {
    QDGroupListModel* groups = groupModel();
    if (!groups || !event->mimeData()) {
        event->ignore();
        return;
    }
    if (isOwnGroupDrag(event)) {
        // The move is made when the drag returns, wherever it ended.
        event->accept();
        return;
    }
    if (!event->mimeData()->hasFormat(QString::fromLatin1(kQDGroupListServersMimeType))) {
        event->ignore();
        return;
    }
    QString source;
    QStringList servers;
    const QModelIndex index = indexAt(event->pos());
    const QString targetUid =
        index.isValid() ? serversDropTarget(event->mimeData(), index.row(), &source, &servers) : QString();
    if (targetUid.isEmpty() || servers.isEmpty()) {
        event->ignore();
        return;
    }
    event->accept();
    nlog(kQDGroupListTableTag, this, kNLogLevelDebug, "dropped %d computers on a group.",
         static_cast<int>(servers.count()));
    emit serversDroppedSignal(servers, source, targetUid);
    updateHoverStates();
    groups->setTemporaryHighlightActive(false);
}

// ---- automatic scrolling ----

void QDGroupListTableView::chooseAutoScroll(int y, const QMimeData* dragData) {
    const int margin = autoScrollMargin();
    if (y < margin)
        startAutoScroll(true, dragData);
    else if (y > viewport()->height() - margin)
        startAutoScroll(false, dragData);
    else
        stopAutoScroll();
}

void QDGroupListTableView::startAutoScroll(bool up, const QMimeData* dragData) {
    if (autoScrollTimer_->isActive()) return;
    auto copy = std::make_unique<QMimeData>();
    for (const QString& format : dragData->formats()) copy->setData(format, dragData->data(format));
    pendingDragData_ = std::move(copy);
    autoScrollConnection_ =
        connect(autoScrollTimer_, &QTimer::timeout, this,
                up ? &QDGroupListTableView::scrollUpSlot : &QDGroupListTableView::scrollDownSlot);
    autoScrollTimer_->start(kQDGroupListAutoScrollMilliseconds);
}

void QDGroupListTableView::stopAutoScroll() {
    if (!autoScrollTimer_ || !autoScrollTimer_->isActive()) return;
    autoScrollTimer_->stop();
    disconnect(autoScrollConnection_);
    pendingDragData_.reset();
}

bool QDGroupListTableView::canDropOnRow(int row) const {
    QDGroupListModel* groups = groupModel();
    if (!pendingDragData_ || !groups || groups->validRow(row) < 0) return false;
    const QVariantMap target = groups->row(row);
    if (draggingGroups_)
        return target.value(kQDGroupListKeyScannerType).toInt() != kQDGroupListTypeAllComputers;
    return !serversDropTarget(pendingDragData_.get(), row, nullptr, nullptr).isEmpty();
}

QString QDGroupListTableView::serversDropTarget(const QMimeData* dragData, int row, QString* source,
                                                QStringList* servers) const {
    QDGroupListModel* groups = groupModel();
    if (!groups || !dragData || groups->validRow(row) < 0) return QString();
    QString from;
    readServersPayload(dragData->data(QString::fromLatin1(kQDGroupListServersMimeType)), &from, servers);
    if (source) *source = from;
    const QVariantMap target = groups->row(row);
    const QString targetUid = target.value(kQDGroupListKeyScannerUID).toString();
    if (targetUid.isEmpty() || from.isEmpty() || targetUid == from ||
        target.value(kQDGroupListKeyScannerType).toInt() == kQDGroupListTypeAllComputers)
        return QString();
    return targetUid;
}

void QDGroupListTableView::scrollUpSlot() {
    const int row = rowAt(0) - 1;
    if (!canDropOnRow(row)) {
        stopAutoScroll();
        return;
    }
    scrollTo(model()->index(row, 0), QAbstractItemView::EnsureVisible);
    if (draggingGroups_)
        updateTemporaryMove(row);
    else if (QDGroupListModel* groups = groupModel())
        groups->setTemporaryHighlightRow(row);
}

void QDGroupListTableView::scrollDownSlot() {
    int row = rowAt(viewport()->height());
    if (row >= 0 && row == dragToRow_) ++row;
    if (!canDropOnRow(row)) {
        stopAutoScroll();
        return;
    }
    scrollTo(model()->index(row, 0), QAbstractItemView::EnsureVisible);
    if (draggingGroups_)
        updateTemporaryMove(row);
    else if (QDGroupListModel* groups = groupModel())
        groups->setTemporaryHighlightRow(row);
}
