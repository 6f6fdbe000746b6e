// The dialog list's view and cell painter (QDDialogListTableView.h).
#include "chat/qt/QDDialogListTableView.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "chat/qt/QDDialogListModel.h"
#include "foundation/qt/NStringQt.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

const QString kQDDialogCellState = QStringLiteral("_entireCell");

QFont dialogListApplicationFont(int points) {
    QFont font = QApplication::font();
    font.setPointSize(points);
    return font;
}

int dialogListRoundHalfUp(double value) {
    return int(std::floor(value + 0.5));
}

}  // namespace

// ---- the delegate ----

QDDialogListDelegateList::QDDialogListDelegateList(QObject* parent) : QItemDelegate(parent) {
    const struct {
        int number;
        const char* name;
    } images[] = {
        {kCounterLeft, kQDChatCounterLeftName},   {kCounterCenter, kQDChatCounterCenterName},
        {kCounterRight, kQDChatCounterRightName}, {kTyping, kQDChatTypingIconName},
        {kGroup, kQDChatGroupIconName},           {kOffline, kQDChatOfflineMarkName},
        {kOnline, kQDChatOnlineMarkName},
    };
    for (const auto& entry : images) {
        const QString name = QString::fromLatin1(entry.name);
        normal_.insert(entry.number, qdIconNamed(name, kQDChatImagesFolder));
        white_.insert(entry.number, qdIconNamed(name + QStringLiteral("_white"), kQDChatImagesFolder));
    }
}

QIcon QDDialogListDelegateList::image(int number, bool white) const {
    return (white ? white_ : normal_).value(number);
}

QFont QDDialogListDelegateList::nameFont() {
    return dialogListApplicationFont(9);
}

QFont QDDialogListDelegateList::subtitleFont() {
    return dialogListApplicationFont(8);
}

int QDDialogListDelegateList::counterWidth() {
    return QFontMetrics(dialogListApplicationFont(7)).horizontalAdvance(QStringLiteral("99+")) + 24;
}

QString QDDialogListDelegateList::counterText(qulonglong count) {
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

int QDDialogListDelegateList::counterCellWidth(const QString& text, const QFont& font, double ratio) {
    const int textWidth = text.size() == 1 ? 0 : QFontMetrics(font).horizontalAdvance(text) - 4;
    return 12 + textWidth - (ratio == 1.0 ? 1 : 0);
}

void QDDialogListDelegateList::drawImage(QPainter* painter, int number, bool white, int x, int y, int width,
                                         int height) const {
    const QIcon icon = image(number, white);
    if (icon.isNull()) return;
    const double ratio = qdDevicePixelRatio();
    const int w = dialogListRoundHalfUp(width * ratio);
    const int h = dialogListRoundHalfUp(height * ratio);
    QPixmap pixmap = icon.pixmap(w, h).scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    painter->drawPixmap(x, y, pixmap);
}

void QDDialogListDelegateList::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    painter->save();
    painter->setClipRect(option.rect);
    const QVariantMap row = index.data(Qt::DisplayRole).toMap();
    const int L = option.rect.left();
    const int T = option.rect.top();
    const int R = option.rect.right();
    const int B = option.rect.bottom();
    const bool selected = option.state & QStyle::State_Selected;
    const double ratio = qdDevicePixelRatio();
    const double scale = qdScreenScaleFactor();

    QColor background("#ffffff");
    if (selected)
        background = QColor("#1f77aa");
    else if (row.value(kQDDialogCellState).toInt() == 1)
        background = QColor("#eaeaea");
    painter->fillRect(option.rect, background);
    painter->setPen(QColor("#e2e2e2"));
    painter->drawLine(L, B + 1, R + 1, B + 1);

    const bool group = row.value(QStringLiteral("isGroup")).toBool();
    if (group)
        drawImage(painter, kGroup, selected, L + 12, T + (B - T - 8) / 2, 10, 8);
    else
        drawImage(painter, row.value(QStringLiteral("isOnline")).toBool() ? kOnline : kOffline, false, L + 13,
                  T + (B - T - 8) / 2, 8, 8);

    const QFont counterFont = painter->font();
    painter->save();
    QFont name = painter->font();
    name.setPointSize(9);
    const QFontMetrics nameMetrics(name);
    const int NH = nameMetrics.height();
    const QFont subtitleFontValue = subtitleFont();
    const int SH = QFontMetrics(subtitleFontValue).height();
    const QString subtitle = row.value(QStringLiteral("subtitle")).toString();
    const int block = NH + (subtitle.isEmpty() ? 0 : SH + 2);
    const int X = L + (group ? 34 : 35);
    const int Y = T - 3 + (B - T - block) / 2 + NH;
    const QString nameText = row.value(QStringLiteral("name")).toString();
    painter->setFont(name);
    painter->setPen(QColor(selected ? "#ffffff" : "#333333"));
    painter->drawText(QPoint(X, Y), nameText);
    painter->setFont(subtitleFontValue);
    painter->setPen(QColor(selected ? "#d6d7e4" : "#808080"));
    painter->drawText(QPoint(X, Y + 2 + SH), subtitle);
    painter->restore();

    if (row.value(QStringLiteral("isTyping")).toBool())
        drawImage(painter, kTyping, selected, X + nameMetrics.horizontalAdvance(nameText) + 12,
                  Y - NH / 2 + 3 - 5, 11, 11);

    const qulonglong count = row.value(QStringLiteral("messageCount")).toULongLong();
    if (count > 0) {
        const QString text = counterText(count);
        const int CW = counterCellWidth(text, counterFont, ratio);
        const int X0 = R - 11 - CW;
        const int YC = T + (B - T - 12) / 2;
        const bool scale125 = std::fabs(scale - 1.25) < 1e-7;
        drawImage(painter, kCounterLeft, false, X0, YC, 6, 12);
        drawImage(painter, kCounterRight, false, X0 + CW - 6, YC, 6, 12);
        for (int x = scale125 ? X0 + 5 : X0 + 6; x < X0 + CW - 6; ++x)
            drawImage(painter, kCounterCenter, false, x, YC, 1, 12);
        painter->setFont(dialogListApplicationFont(7));
        painter->setPen(Qt::white);
        painter->drawText(QRectF(X0, scale125 ? YC : YC - 0.5, CW, 12), Qt::AlignCenter, text);
    }
    painter->restore();
}

QVariantMap QDDialogListDelegateList::hoverStates() {
    return QVariantMap{{kQDDialogCellState, 1}};
}

QVariantMap QDDialogListDelegateList::pressedStates(const QVariantMap& row) {
    QVariantMap states = row;
    states.insert(kQDDialogCellState, 2);
    return states;
}

QVariantMap QDDialogListDelegateList::releasedStates(const QVariantMap& row, QDDialogListModel* model,
                                                     const QModelIndex& index) const {
    QVariantMap states = row;
    states.insert(kQDDialogCellState, 1);
    if (model && row.value(kQDDialogCellState).toInt() == 2) model->cellClicked(index);
    return states;
}

bool QDDialogListDelegateList::editorEvent(QEvent* event, QAbstractItemModel* model,
                                           const QStyleOptionViewItem&, const QModelIndex& index) {
    auto* dialogs = qobject_cast<QDDialogListModel*>(model);
    if (!dialogs || !index.isValid()) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        dialogs->setCellStates(index.row(), index.column(), pressedStates(index.data().toMap()));
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const QVariantMap before = index.data().toMap();
        const QVariantMap released = releasedStates(before, dialogs, index);
        if (index.data().toMap().value(QStringLiteral("dialogUid")) ==
            before.value(QStringLiteral("dialogUid")))
            dialogs->setCellStates(index.row(), index.column(), released);
        emit updateHoverStatesRequested();
    }
    return false;
}

// ---- the view ----

QDDialogListTableView::QDDialogListTableView(QWidget* parent)
    : QTableView(parent), delegate_(new QDDialogListDelegateList(this)) {
    setAttribute(Qt::WA_MouseTracking);
    setShowGrid(false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setItemDelegate(delegate_);
    connect(delegate_, &QDDialogListDelegateList::updateHoverStatesRequested, this,
            &QDDialogListTableView::updateHoverStates);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &QDDialogListTableView::verticalScrollBarValueChanged);
    installEventFilter(this);
}

QDDialogListModel* QDDialogListTableView::dialogModel() const {
    return qobject_cast<QDDialogListModel*>(model());
}

bool QDDialogListTableView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this || event->type() != QEvent::KeyPress) return QTableView::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        const int target = currentIndex().row() + (key->key() == Qt::Key_Up ? -1 : 1);
        QDDialogListModel* dialogs = dialogModel();
        if (dialogs && dialogs->isRowSelectable(dialogs->index(target, 0))) {
            const QModelIndex index = dialogs->index(target, 0);
            setCurrentIndex(index);
            selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        }
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        emit escapePressedSignal();
        return false;
    }
    return QTableView::eventFilter(watched, event);
}

void QDDialogListTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) setFocus(Qt::OtherFocusReason);
    if (!indexAt(event->pos()).isValid()) clearSelectionNotifying();
    QTableView::mousePressEvent(event);
}

void QDDialogListTableView::mouseMoveEvent(QMouseEvent* event) {
    QDDialogListModel* dialogs = dialogModel();
    if (!dialogs) return;
    const QModelIndex index = indexAt(event->pos());
    const int row = index.isValid() ? index.row() : -1;
    if (row == hoverRow_) return;
    dialogs->clearCellStates(hoverRow_, 0);
    hoverRow_ = row;
    if (index.isValid()) dialogs->setCellStates(row, index.column(), QDDialogListDelegateList::hoverStates());
}

void QDDialogListTableView::leaveEvent(QEvent* event) {
    if (QDDialogListModel* dialogs = dialogModel()) dialogs->clearCellStates(hoverRow_, 0);
    hoverRow_ = -1;
    QTableView::leaveEvent(event);
}

void QDDialogListTableView::verticalScrollBarValueChanged(int) {
    QMouseEvent move(QEvent::MouseMove, viewport()->mapFromGlobal(QCursor::pos()), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    mouseMoveEvent(&move);
}

void QDDialogListTableView::updateHoverStates() {
    QDDialogListModel* dialogs = dialogModel();
    if (!dialogs) return;
    const QPoint position = viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex index = indexAt(position);
    for (int row = 0; row < dialogs->rowCount(); ++row) dialogs->clearCellStates(row, 0);
    if (!viewport()->rect().contains(position)) return;
    hoverRow_ = index.isValid() ? index.row() : -1;
    if (index.isValid()) {
        for (int row = 0; row < dialogs->rowCount(); ++row)
            dialogs->setCellStates(row, index.column(),
                                   QVariantMap{{kQDDialogCellState, row == index.row() ? 1 : 0}});
    }
    dialogs->update();
}

void QDDialogListTableView::resizeEvent(QResizeEvent* event) {
    if (QDDialogListModel* dialogs = dialogModel()) dialogs->setCellWidth(viewport()->width());
    setColumnWidth(0, viewport()->width());
    QTableView::resizeEvent(event);
    restoreSelection();
    emit resizeSignal();
}

void QDDialogListTableView::updateGeometries() {
    QTableView::updateGeometries();
    verticalScrollBar()->setSingleStep(10);
}

QItemSelectionModel::SelectionFlags QDDialogListTableView::selectionCommand(const QModelIndex& index,
                                                                            const QEvent*) const {
    QDDialogListModel* dialogs = dialogModel();
    if (!dialogs || dialogs->isRowSelectable(index)) {
        isSelecting_ = true;
        return QTableView::selectionCommand(index, nullptr);
    }
    return QItemSelectionModel::NoUpdate;
}

void QDDialogListTableView::selectionChanged(const QItemSelection& selected,
                                             const QItemSelection& deselected) {
    QDDialogListModel* dialogs = dialogModel();
    if (!dialogs) return;
    dialogs->selectionChanged(selected.indexes(), deselected.indexes());
    if (isSelecting_) {
        dialogs->saveSelection();
        isSelecting_ = false;
    }
}

void QDDialogListTableView::restoreSelection() {
    QDDialogListModel* dialogs = dialogModel();
    if (!dialogs || !selectionModel()) return;
    const QModelIndexList indexes = dialogs->savedSelectionIndexes();
    for (const QModelIndex& index : indexes) selectionModel()->select(index, QItemSelectionModel::Select);
    if (!indexes.isEmpty()) selectionModel()->setCurrentIndex(indexes.last(), QItemSelectionModel::Select);
}

void QDDialogListTableView::selectDialog(QDChatDialog* dialog) {
    if (!dialog) {
        clearSelectionNotifying();
        return;
    }
    QDDialogListModel* dialogs = dialogModel();
    if (!dialogs || !selectionModel()) return;
    isSelecting_ = true;
    const QModelIndex index = dialogs->indexForDialogUid(NStringQt::toQString(dialog->chatUID().get()));
    if (!index.isValid()) {
        selectionModel()->clearSelection();
    } else {
        // Single selection: the row replaces any row selected before.
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        if (index.row() == dialogs->rowCount() - 1)
            scrollToBottom();
        else
            scrollTo(index);
    }
    isSelecting_ = false;
}

void QDDialogListTableView::clearSelectionNotifying() {
    if (!selectionModel()) return;
    const QItemSelection old = selectionModel()->selection();
    selectionModel()->clearSelection();
    selectionChanged(QItemSelection(), old);
}
