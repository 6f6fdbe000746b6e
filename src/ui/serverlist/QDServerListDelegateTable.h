// The painter of the computer list's table mode: each column's cell as the list model answers it in
// that mode (the text, an icon or the online flag, and the text's left padding): the star centred in
// its column, the cloud icon before a cloud computer's address, the online dot before an online
// computer's status, every row 25 pixels high. A press and a release on the same star report the
// star action through the model; a double click anywhere reports the double-click action.
//
// Made once by the server table view and kept for its lifetime. GUI thread only.
#pragma once

#include <QItemDelegate>
#include <QPersistentModelIndex>

class QDServerListDelegateTable : public QItemDelegate {
public:
    explicit QDServerListDelegateTable(QObject* parent = nullptr) : QItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    bool isStarPressed() const { return pressed_; }
    static constexpr int kRowHeight = 25;

private:
    bool pressed_ = false;
    // The star the button went down on: a release on another row's star clicks nothing.
    QPersistentModelIndex pressedIndex_;
};
