// The widget that shows the group list's rows in the sidebar. Besides showing and selecting rows it
// tracks the mouse for the rows' hover look, offers the selected group's context menu (Refresh or
// Stop, Rename..., Delete), asks to remove the selected group when Delete or Backspace is released
// (pressed without another key in between), lets the user drag a group to a new place (the list shows
// it there while the drag runs; it lands where it was last shown, also when the drag ends outside the
// list or is cancelled), takes computers dragged from the computer list onto another group, and
// scrolls by itself while a drag hovers near its top or bottom edge.
//
// It changes nothing itself: every request leaves as one of its signals, which the group list's
// controller carries out. A dragged group travels as "application/qdscanners" (its row as a signed
// big-endian 32-bit number), accepted only while this view's own group drag runs; dragged computers come as
// "application/qdservers" (the source group's uid, a count and the computers' uids,
// docs/server-list-model.md).
//
// Made by the group list's controller inside its base widget. GUI thread only; a group drag runs a
// nested event loop in which the drag events and the auto-scroll timer fire. Log tag "GroupListTable".
#pragma once

#include <QAction>
#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "widgets/QDItemViews.h"

class QDGroupListItemDelegate;
class QDGroupListModel;
class QDNetScanner;
class QDNetScannerStored;
class QDNetScannerView;
class QDrag;
class QMimeData;
class QScrollBar;

constexpr char kQDGroupListDragMimeType[] = "application/qdscanners";
constexpr char kQDGroupListServersMimeType[] = "application/qdservers";
// The auto-scroll's step while a drag stays near an edge.
constexpr int kQDGroupListAutoScrollMilliseconds = 300;
// The scroll bar's step in pixels.
constexpr int kQDGroupListScrollStep = 10;

class QDGroupListTableView : public QDTableViewWithProperTab {
    Q_OBJECT
public:
    explicit QDGroupListTableView(QWidget* parent = nullptr);
    ~QDGroupListTableView() override;

    void selectScanner(QDNetScannerView* view);
    void showContextMenu(const QPoint& pos);
    void updateTemporaryMove(int row);
    bool canDropOnRow(int row) const;

    QDGroupListItemDelegate* groupDelegate() const { return delegate_.get(); }
    QDGroupListModel* groupModel() const;
    QAction* refreshAction() const { return refreshAction_; }
    QAction* stopAction() const { return stopAction_; }
    QAction* renameAction() const { return renameAction_; }
    QAction* deleteAction() const { return deleteAction_; }
    QTimer* autoScrollTimer() const { return autoScrollTimer_; }
    bool isDraggingGroups() const { return draggingGroups_; }
    bool isDragging() const { return dragging_; }
    int dragToRow() const { return dragToRow_; }
    QPoint pressPosition() const { return pressPosition_; }
    // The actions the last context menu offered (a test hook: the menu runs modally).
    QList<QAction*> lastMenuActions() const { return lastMenuActions_; }
    // Runs instead of the modal menu when set (the offered actions and the global position).
    void setMenuRunner(std::function<void(const QList<QAction*>&, const QPoint&)> runner) {
        menuRunner_ = std::move(runner);
    }
    // Runs a group drag in place of QDrag::exec when set (tests deliver the drag events themselves).
    void setDragRunner(std::function<void(QDrag*)> runner) { dragRunner_ = std::move(runner); }

    // The "application/qdscanners" payload of a row.
    static QByteArray groupDragPayload(int row);
    // Reads an "application/qdservers" payload: false when it is cut short.
    static bool readServersPayload(const QByteArray& payload, QString* sourceUid, QStringList* servers);
    // The uid of the group at `row` that the computers `dragData` carries may be dropped on, or empty: not
    // a group row, All computers, or the group they come from. Fills their source group and uids.
    QString serversDropTarget(const QMimeData* dragData, int row, QString* source,
                              QStringList* servers) const;

public slots:
    void updateHoverStates();

signals:
    void removeScannerSignal(QDNetScanner* scanner);
    void moveRowSignal(int fromRow, int toRow);
    void renameCategorySignal(QDNetScannerStored* group);
    void serversDroppedSignal(QList<QString> servers, QString fromCategoryUID, QString toCategoryUID);
    void toggleScannerRefreshSignal(QDNetScanner* scanner, bool refresh);

protected slots:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void verticalScrollBarValueChanged(int value);
    void scrollUpSlot();
    void scrollDownSlot();
    void deleteSlot();
    void renameSlot();
    void refreshToggleSlot();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void updateGeometries() override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    bool startGroupDragIfNeeded(QMouseEvent* event);
    void finishGroupDrag();
    void chooseAutoScroll(int y, const QMimeData* dragData);
    void startAutoScroll(bool up, const QMimeData* dragData);
    void stopAutoScroll();
    bool isOwnGroupDrag(const QDropEvent* event) const;
    void updateScrollBarVisibility();
    bool canEditGroups() const;
    NRef<NString> allServersUID() const;

    std::unique_ptr<QDGroupListItemDelegate> delegate_;
    QScrollBar* scrollBar_ = nullptr;
    int hoverRow_ = -1;
    mutable bool userSelection_ = false;
    int dragFromRow_ = -1;
    int dragToRow_ = -1;
    bool deleteKeyDown_ = false;
    bool backspaceKeyDown_ = false;
    bool dragging_ = false;
    QPoint pressPosition_{-1, -1};
    QTimer* autoScrollTimer_ = nullptr;
    bool draggingGroups_ = false;
    std::unique_ptr<QMimeData> pendingDragData_;
    QAction* refreshAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* separatorAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* renameAction_ = nullptr;
    QList<QAction*> lastMenuActions_;
    std::function<void(const QList<QAction*>&, const QPoint&)> menuRunner_;
    std::function<void(QDrag*)> dragRunner_;
    QMetaObject::Connection autoScrollConnection_;
};
