#include "filemanager/qt/QDFXTasksModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "filemanager/QDFXTask.h"
#include "filemanager/qt/QDFXModel.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/qt/NStringQt.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

constexpr int kQDFXTasksFinishedRole = Qt::UserRole;

QPixmap fxtasksImage(const char* name) {
    double ratio = qdDevicePixelRatio();
    QSize size(qRound(13 * ratio), qRound(13 * ratio));
    QPixmap pixmap =
        qdIconNamed(QString::fromLatin1(name), QString::fromLatin1(kQDFXImagesFolder)).pixmap(size);
    if (pixmap.isNull()) return pixmap;
    pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QSize fxtasksLogicalSize(const QPixmap& pixmap) {
    double ratio = pixmap.devicePixelRatio() > 0 ? pixmap.devicePixelRatio() : 1.0;
    return QSize(int(pixmap.width() / ratio), int(pixmap.height() / ratio));
}

}  // namespace

// ---- tasks ----

QDFXTasksModel::QDFXTasksModel(QObject* parent) : QAbstractTableModel(parent) {
    stateImages_[0] = fxtasksImage(kQDFXStateSuccessName);
    stateImages_[1] = fxtasksImage(kQDFXStateFailName);
    stateImages_[2] = fxtasksImage(kQDFXStateRunningName);
    stateImages_[3] = fxtasksImage(kQDFXStatePreparingName);
    stateImages_[4] = fxtasksImage(kQDFXStateCopyingName);
    stateImages_[kQDFXCancelImageKey] = fxtasksImage(kQDFXStateCancelName);
    stateImages_[kQDFXCancelPressedImageKey] = fxtasksImage(kQDFXStateCancelPressedName);
}

const QPixmap& QDFXTasksModel::stateImage(int key) const {
    static const QPixmap none;
    auto found = stateImages_.find(key);
    return found == stateImages_.end() ? none : found->second;
}

void QDFXTasksModel::setTasks(NArray* tasks) {
    beginResetModel();
    tasks_ = NRef<NArray>(tasks);
    endResetModel();
}

QDFXTask* QDFXTasksModel::taskAtRow(int row) const {
    if (!tasks_ || row < 0 || uint64_t(row) >= tasks_->count()) return nullptr;
    return ncast<QDFXTask>(tasks_->objectAtIndexNoRetain(uint64_t(row)));
}

int QDFXTasksModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !tasks_ ? 0 : int(tasks_->count());
}

int QDFXTasksModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant QDFXTasksModel::data(const QModelIndex& cell, int role) const {
    if (!cell.isValid() || cell.row() < 0 || cell.column() < 0 || cell.model() != this ||
        cell.row() >= rowCount() || cell.column() > 3)
        return QVariant();
    QDFXTask* task = taskAtRow(cell.row());
    if (!task) return QVariant();
    switch (role) {
        case Qt::DisplayRole:
            switch (cell.column()) {
                case 1: {
                    NRef<NString> title = task->title();
                    return qdfxShownText(title.get());
                }
                case 2: {
                    NRef<NString> status = task->statusText();
                    return qdfxShownText(status.get());
                }
                case 3:
                    return QString(QLatin1String(""));
                default:
                    return QVariant();
            }
        case Qt::DecorationRole:
            if (cell.column() == 0) return stateImage(task->state());
            if (cell.column() == 3 && !task->isFinished) {
                bool pressed = cell.row() == pressedRow_ && cell.row() == hoveredRow_;
                return stateImage(pressed ? kQDFXCancelPressedImageKey : kQDFXCancelImageKey);
            }
            return QVariant();
        case kQDFXTasksFinishedRole:
            return cell.column() == 3 ? QVariant(task->isFinished) : QVariant();
        default:
            return QVariant();
    }
}

void QDFXTasksModel::pressCancelButtonAt(const QModelIndex& cell) {
    if (!cell.isValid()) {
        pressedRow_ = -1;
        return;
    }
    QDFXTask* task = taskAtRow(cell.row());
    if (task && !task->isFinished) pressedRow_ = cell.row();
}

void QDFXTasksModel::releaseCancelButtonAt(const QModelIndex& cell) {
    if (!cell.isValid()) {
        pressedRow_ = -1;
        return;
    }
    QDFXTask* task = taskAtRow(cell.row());
    if (!task || task->isFinished) return;
    if (cell.row() == pressedRow_) {
        NRef<QDFXTask> keep(task);  // the cancel may make the controller hand in a new list
        keep->cancel(false);
    }
    pressedRow_ = -1;
}

void QDFXTasksModel::hoverCancelButtonAt(const QModelIndex& cell) {
    hoveredRow_ = cell.isValid() && cell.column() == 3 ? cell.row() : -1;
}

// ---- events ----

void QDFXEventsModel::setEvents(NArray* events) {
    int count = events ? int(events->count()) : 0;
    int previous = eventCount_;
    if (count == 0 || count < previous) {
        beginResetModel();
        events_ = NRef<NArray>(events);
        eventCount_ = count;
        endResetModel();
    } else if (count == previous) {
        events_ = NRef<NArray>(events);
        emit dataChanged(index(0, 0), index(count - 1, 0));
    } else {
        beginInsertRows(QModelIndex(), previous, count - 1);
        events_ = NRef<NArray>(events);
        eventCount_ = count;
        endInsertRows();
    }
}

int QDFXEventsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : eventCount_;
}

QVariant QDFXEventsModel::data(const QModelIndex& cell, int role) const {
    if (role != Qt::DisplayRole || !cell.isValid() || !events_ || cell.row() >= eventCount_ ||
        uint64_t(cell.row()) >= events_->count())
        return QVariant();
    NDictionary* entry = ncast<NDictionary>(events_->objectAtIndexNoRetain(uint64_t(cell.row())));
    NString* line = entry ? ncast<NString>(entry->objectForKeyNoRetain(NSTR("logLine"))) : nullptr;
    return line ? QVariant(qdfxShownText(line)) : QVariant();
}

// ---- the cell painter ----

QRect QDFXTaskItemDelegate::buttonRect(const QRect& cell, const QPixmap& pixmap) {
    QSize size = fxtasksLogicalSize(pixmap);
    int x = cell.left() + (cell.right() - cell.left() - size.width() + 1) / 2;
    int y = cell.top() + (cell.bottom() - cell.top() - size.height() + 1) / 2;
    return QRect(x, y, size.width(), size.height());
}

void QDFXTaskItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& cell) const {
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    if (cell.column() == 1 || cell.column() == 2) {
        QStyledItemDelegate::paint(painter, plain, cell);
        return;
    }
    QStyleOptionViewItem background(option);
    initStyleOption(&background, cell);
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    QPixmap pixmap = qvariant_cast<QPixmap>(cell.data(Qt::DecorationRole));
    if (pixmap.isNull()) return;
    QSize size = fxtasksLogicalSize(pixmap);
    const QRect& r = option.rect;
    QPointF at(r.left() + (r.right() - r.left() - size.width() + 1) / 2.0,
               r.top() + (r.bottom() - r.top() - size.height() + 1) / 2.0);
    painter->drawPixmap(at, pixmap);
}

bool QDFXTaskItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option, const QModelIndex& cell) {
    QDFXTasksModel* tasks = qobject_cast<QDFXTasksModel*>(model);
    if (tasks && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                  event->type() == QEvent::MouseMove)) {
        QMouseEvent* mouse = static_cast<QMouseEvent*>(event);
        bool finished = cell.data(kQDFXTasksFinishedRole).toBool();
        QPixmap pixmap = qvariant_cast<QPixmap>(cell.data(Qt::DecorationRole));
        bool inside = !pixmap.isNull() && buttonRect(option.rect, pixmap).contains(mouse->pos());
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            if (cell.column() == 3 && !finished) {
                if (inside)
                    tasks->pressCancelButtonAt(cell);
                else
                    tasks->releaseCancelButtonAt(QModelIndex());
            }
        } else if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            if (cell.column() == 3 && !finished && inside) tasks->releaseCancelButtonAt(cell);
        } else if (event->type() == QEvent::MouseMove) {
            if (cell.column() == 3) {
                if (!finished) tasks->hoverCancelButtonAt(inside ? cell : QModelIndex());
            } else {
                tasks->hoverCancelButtonAt(QModelIndex());
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, cell);
}

// ---- the tasks table ----

void QDFXTaskTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit leftButtonPressed(event->pos());
    QTableView::mousePressEvent(event);
}

void QDFXTaskTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit leftButtonReleased(event->pos());
    QTableView::mouseReleaseEvent(event);
}

void QDFXTaskTableView::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMove(event->pos());
    QTableView::mouseMoveEvent(event);
    viewport()->update();
}

void QDFXTaskTableView::leaveEvent(QEvent* event) {
    emit mouseLeave();
    QTableView::leaveEvent(event);
    viewport()->update();
}
