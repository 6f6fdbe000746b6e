// What the grid and list painters share: the star button of a discovered computer that is also
// stored, its hit test, its hover, press and release steps (also driven by the view's mouse
// tracking), the double click, and the editor events that run them. Each painter says where its star
// lies in a cell. GUI thread only.
#pragma once

#include <QItemDelegate>
#include <QMap>
#include <QVariantMap>

class QDServerListModel;

class QDServerListStarDelegate : public QItemDelegate {
public:
    using QItemDelegate::QItemDelegate;

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool isButtonPressed() const { return buttonPressed_; }

    QVariantMap hoverCellData(const QRect& cellRect, const QPoint& point, const QVariantMap& cell) const;
    QVariantMap pressCellData(const QRect& cellRect, const QPoint& point, const QVariantMap& cell,
                              bool* isStar);
    QVariantMap releaseCellData(const QRect& cellRect, const QPoint& point, const QVariantMap& cell,
                                QDServerListModel* model, const QModelIndex& index);
    void doubleClickCell(QDServerListModel* model, const QModelIndex& index);
    // Which buttons the cell has, and whether the point is on each (the star's rectangle with its
    // right and bottom edges included).
    QMap<QString, bool> buttonsHitTest(const QRect& cellRect, const QPoint& point,
                                       const QVariantMap& cell) const;

protected:
    // Where the star stands in the cell.
    virtual QRect starButtonRect(const QRect& cellRect, const QVariantMap& cell) const = 0;

private:
    bool buttonPressed_ = false;
};
