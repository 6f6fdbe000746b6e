// The widget that shows the computers of the current group in the main window's server panel: one
// table view over the list model in three view modes: a table of seven columns (0, painted by
// QDServerListDelegateTable), a one-column list of rows (1, QDServerListDelegateList) and a grid of
// tiles (2, QDServerListDelegateGrid). Switching the mode swaps the item delegate, the header's
// behaviour and the geometry the model is told.
//
// Besides showing and selecting, it keeps the table's column widths in the application setting
// "tableColumnsState" and makes the columns fill the viewport, restores the model's saved selection,
// tracks the mouse over list rows and grid tiles for the painters' cell buttons, starts drags of the
// selected computers ("application/qdservers", its bytes in docs/server-list-model.md), builds the context
// menu from the selection's actions and turns Delete, Backspace and Enter into signals. It performs no action
// itself: the server view controller makes it, sets its model and connects its signals.
//
// Log tag "ServerListTable". GUI thread only; the drag runs a nested event loop.
#pragma once

#include <QByteArray>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <memory>

#include "foundation/containers/NArray.h"
#include "widgets/QDItemViews.h"

class QDHeaderStyle;
class QDServerListDelegateGrid;
class QDServerListDelegateList;
class QDServerListDelegateTable;
class QDServerListModel;

// The application setting of the table's column widths, and the MIME type of dragged computers.
#define kQDServerListTableColumnsStateKey NSTR("tableColumnsState")
constexpr char kQDServerListDragMimeType[] = "application/qdservers";
// The width every column gets when no usable widths are stored, and the widest a stored one may be.
constexpr int kQDServerListDefaultColumnWidth = 77;
constexpr int kQDServerListMaximumColumnWidth = 10000;

class QDServerListTableView : public QDTableViewWithProperTab {
    Q_OBJECT
public:
    explicit QDServerListTableView(QWidget* parent = nullptr);
    ~QDServerListTableView() override;

    void setViewMode(int mode, bool force);
    int viewMode() const { return viewMode_; }
    QSize cellSizeForViewMode() const;
    QFont nameFont() const;
    QFont addressFont() const;
    void saveColumnWidths();
    void restoreColumnWidths();
    void applyColumnVisibility();
    void applyFixedColumnWidths();
    void updateHeaderLabelIndents();
    void fitColumnsToWidth(int index);
    // While the user has sized no column (no stored widths): every shown column as wide as its header
    // and its texts need, as far as the view's width allows (the last one takes the rest), once the
    // list has rows; stored then like a user's widths.
    void fitUnsizedColumnsToContents();
    int freeWidth() const;
    void applySortType();
    void restoreSelection();
    void selectServers(NArray* serverUids);
    void selectServer(NString* serverUid);
    void clearSelectionAndNotify();
    void setRestoreSelectionOnResize(bool restore);
    void setScrollsToSelection(bool scrolls) { scrollsToSelection_ = scrolls; }
    bool isCellButtonPressed() const;
    void closeContextMenu();

    QDServerListDelegateList* listDelegate() const { return listDelegate_.get(); }
    QDServerListDelegateGrid* gridDelegate() const { return gridDelegate_.get(); }
    QDServerListDelegateTable* tableDelegate() const { return tableDelegate_.get(); }
    QDHeaderStyle* headerStyle() const { return headerStyle_.get(); }
    QMenu* contextMenu() const { return contextMenu_; }
    QPoint pressPosition() const { return pressPosition_; }

    // The drag image: the background with the count (99 for a hundred and more).
    static QPixmap serverDragPixmap(int count);
    // The payload of dragged computers: the group's uid, the count and the computers' uids.
    static QByteArray serverDragPayload(const QString& groupUid, const QStringList& serverUids);
    // The payload of the selected computers of the shown stored group; empty without a selection or
    // when the model shows no stored group.
    QByteArray selectionDragPayload() const;

    void setModel(QAbstractItemModel* model) override;

signals:
    void contextMenuActionSignal(quint64 index);
    void removeServersSignal();
    void selectAllSignal();
    void serverCellEnterAction();

protected slots:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void sortIndicatorChangedSlot(int logicalIndex, Qt::SortOrder order);
    void columnResized(int logicalIndex, int oldSize, int newSize);
    void selectAllSlot();
    void contextMenuActionSlot();
    void contextMenuRequestedSlot(const QPoint& pos);
    void scrollBarSliderPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    int sizeHintForColumn(int column) const override;
    void updateGeometries() override;

private:
    QDServerListModel* listModel() const;
    // Starts a drag when the move asks for one; true when a drag ran (and ended).
    bool startDragIfNeeded(QMouseEvent* event, bool* leave);
    void trackHover(QMouseEvent* event, bool dragged);
    void addActionToContextMenu(MObject* action, QMenu* menu, quint64 index);
    int viewportWidth() const;

    std::unique_ptr<QDServerListDelegateList> listDelegate_;
    std::unique_ptr<QDServerListDelegateGrid> gridDelegate_;
    std::unique_ptr<QDServerListDelegateTable> tableDelegate_;
    std::unique_ptr<QDHeaderStyle> headerStyle_;
    QPointer<QMenu> contextMenu_;
    int viewMode_ = 1;
    int hoveredRow_ = -1;
    int hoveredColumn_ = -1;
    QSize cellSize_{0, 0};
    bool restoringSelection_ = false;
    bool deletePressed_ = false;
    bool backspacePressed_ = false;
    bool enterPressed_ = false;
    bool scrollsToSelection_ = false;
    QPoint pressPosition_{-1, -1};
    bool adjustingColumns_ = false;
    bool columnsUnsized_ = false;  // the widths are the defaults: no one has sized a column yet
    bool shown_ = false;
    bool restoreSelectionOnResize_ = true;
};
