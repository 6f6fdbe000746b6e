// The painter of a group row in the sidebar: its icon (All computers or a group, in the normal or the
// selected look), its name and, at the right edge, the number of computers the group shows ("999+"
// above 999), on the background of the row's state (normal, selected, hovered, or the temporary look
// of a dragged group). It also turns presses and releases into the row's cell state, a click into the
// model's `scannerCellClicked` and a right click without movement into the model's context-menu
// request.
//
// Made by the group table view and used for its whole life. GUI thread only.
#pragma once

#include <QIcon>
#include <QItemDelegate>
#include <QMap>
#include <QPoint>

class QDGroupListModel;

class QDGroupListItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit QDGroupListItemDelegate(QObject* parent = nullptr);

    // The application font at the group font size.
    static QFont nameFont();
    // The width a row of this width leaves for the name and the counter beside it.
    static int nameWidth(int cellWidth);
    // The cell dictionary of a row under the mouse.
    static QVariantMap hoverCellData();

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void updateHoverStatesRequested();

private:
    QMap<int, QIcon> icons_;
    QMap<int, QIcon> selectedIcons_;
    QPoint rightPressPosition_{-1, -1};
};
