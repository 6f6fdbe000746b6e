#include "ui/serverlist/QDServerListStarDelegate.h"

#include <QGuiApplication>
#include <QMouseEvent>

#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListPainterSupport.h"

QMap<QString, bool> QDServerListStarDelegate::buttonsHitTest(const QRect& cellRect, const QPoint& point,
                                                             const QVariantMap& cell) const {
    QMap<QString, bool> hits;
    if (!cell.value(kQDServerListCellDataMatchingStored).toBool()) return hits;
    const QRect star = starButtonRect(cellRect, cell);
    hits.insert(kQDServerListStarButton,
                point.x() >= star.left() && point.x() <= star.left() + star.width() &&
                    point.y() >= star.top() && point.y() <= star.top() + star.height());
    return hits;
}

QVariantMap QDServerListStarDelegate::hoverCellData(const QRect& cellRect, const QPoint& point,
                                                    const QVariantMap& cell) const {
    return qdserverlistpaint::hoverCellData(buttonsHitTest(cellRect, point, cell));
}

QVariantMap QDServerListStarDelegate::pressCellData(const QRect& cellRect, const QPoint& point,
                                                    const QVariantMap& cell, bool* isStar) {
    return qdserverlistpaint::pressCellData(buttonsHitTest(cellRect, point, cell), cell, isStar,
                                            &buttonPressed_);
}

QVariantMap QDServerListStarDelegate::releaseCellData(const QRect& cellRect, const QPoint& point,
                                                      const QVariantMap& cell, QDServerListModel* model,
                                                      const QModelIndex& index) {
    return qdserverlistpaint::releaseCellData(buttonsHitTest(cellRect, point, cell), cell, model, index,
                                              &buttonPressed_);
}

void QDServerListStarDelegate::doubleClickCell(QDServerListModel* model, const QModelIndex& index) {
    if (model) model->cellDoubleClicked(index);
}

bool QDServerListStarDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                           const QStyleOptionViewItem& option, const QModelIndex& index) {
    auto* listModel = qobject_cast<QDServerListModel*>(model);
    const QVariantMap cell = index.data(Qt::DisplayRole).toMap();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
            // A right press on a selected cell keeps a multiple selection for the context menu.
            if (mouse->button() == Qt::RightButton && cell.value(kQDServerListCellDataIsSelected).toBool() &&
                !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)))
                return true;
            bool isStar = false;
            const QVariantMap values = pressCellData(option.rect, mouse->pos(), cell, &isStar);
            if (listModel) listModel->setPrivateCellValues(index.row(), index.column(), values);
            return isStar;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QVariantMap values = releaseCellData(option.rect, mouse->pos(), cell, listModel, index);
            if (listModel) listModel->setPrivateCellValues(index.row(), index.column(), values);
            return false;
        }
        case QEvent::MouseButtonDblClick:
            doubleClickCell(listModel, index);
            return false;
        default:
            return false;
    }
}
