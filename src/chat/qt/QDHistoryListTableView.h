// The history pane's table and its cell painter.
//
// QDHistoryListDelegateList draws every cell of the history from the model's row map
// (QDHistoryListModel.h): message cells (background and colours by state, sender header, wrapped
// lines, time, status icon or sending spinner), the typing cell and day separators; it also answers
// the fonts and metrics with which the model wraps text and sizes rows, so both agree to the pixel.
// A right click (press and release at the same spot) asks the model for the context menu.
//
// QDHistoryListTableView is a one-column table whose rows are laid out from the bottom upwards
// (QDBottomToTopHeaderView.h): row 0, the typing row, at the bottom, the newest message above it. It
// keeps Qt's selection and click scrolling out of the way and reports scroll-bar changes and its size
// to the model. Row heights come from the model (`rowHeight`: measured or estimated); whenever the
// rows in view may change (scrolling, a resize, a reload) the table has the model build the rows in
// and a few around the view before they are painted, and applies their measured heights so that
// what is on screen stays put: at the bottom it stays at the bottom, otherwise the lowest row in view
// keeps its place.
//
// The table also feeds the model's text selection (QDHistoryListModel.h): a left press notes the point,
// moves with the button held extend the selection, a plain click clears it; dragging near the top or
// bottom edge scrolls the view 15 px every 100 ms, and every scroll replays the pointer's move so that
// the selection follows. Its "Copy" action (the context menu's only entry, enabled while something is
// selected) emits `copySelection`.
//
// GUI thread only. The table owns its delegate and header.
#pragma once

#include <QIcon>
#include <QItemDelegate>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QTableView>
#include <QTimer>
#include <QVector>

#include "chat/qt/QDHistoryListModel.h"

class QAction;
class QDBottomToTopHeaderView;

class QDHistoryListDelegateList : public QItemDelegate {
    Q_OBJECT
public:
    explicit QDHistoryListDelegateList(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // ---- fonts and metrics ----
    static QFont textFont();
    static QFont headerFont();
    static QFont timeFont();
    static QFont dayFont();
    static int lineHeight();
    static int lineSpacing() { return 1; }
    static int headerMargin();
    static int textMargin() { return headerMargin() + 10; }
    static int textLeft() { return 30; }
    static int textTopWithHeader();
    static int textTopWithoutHeader() { return 8; }
    static int bottomSpace() { return 14; }

    QPoint rightPressPosition() const { return rightPress_; }

private:
    void paintMessage(QPainter* painter, const QRect& rect, const QVariantMap& row) const;
    void paintTyping(QPainter* painter, const QRect& rect, const QVariantMap& row) const;
    void paintDay(QPainter* painter, const QRect& rect, const QVariantMap& row) const;

    QString typingText_;
    QMap<int, QIcon> icons_;
    QList<QIcon> spinnerFrames_;
    QPoint rightPress_{-1, -1};
};

class QDHistoryListTableView : public QTableView, public QDHistoryViewGeometry {
    Q_OBJECT
public:
    explicit QDHistoryListTableView(QWidget* parent = nullptr);
    ~QDHistoryListTableView() override;

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void setModel(QAbstractItemModel* model) override;
    void relayoutRows();
    // Has the model build the rows in and around the view and applies their heights.
    void buildRowsInView();
    // Applies the heights the model changed on its own (a row built on a read, an updated row).
    void applyModelHeightChanges();
    static int typingRowHeight();
    static int dayRowHeight();
    void showContextMenu(const QPoint& position);
    QDHistoryListDelegateList* delegate() const { return delegate_; }
    QDBottomToTopHeaderView* bottomToTopHeader() const { return header_; }
    QDHistoryListModel* historyModel() const;
    QAction* copyAction() const { return copyAction_; }
    bool isAutoScrolling() const { return autoScrollTimer_.isActive(); }

    // ---- the geometry the selection works in (QDHistoryViewGeometry) ----
    int historyScrollValue() const override;
    int historyRowViewportTop(int row) const override;
    int historyRowHeight(int row) const override;
    int historyContentLength() const override;

signals:
    void copySelection();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void scrollUp();
    void scrollDown();
    void verticalScrollBarValueChanged(int value);
    void verticalScrollBarRangeChanged(int minimum, int maximum);

private:
    void leftPress(QMouseEvent* event);
    void startAutoScroll(bool up);
    void stopAutoScroll();
    void applyRowHeights(const QVector<int>& rows);
    void buildInBackground();

    QDHistoryListDelegateList* delegate_;
    QDBottomToTopHeaderView* header_;
    // Set while the table moves sections and the scroll value itself: the scroll bar's signals are
    // then the table's own doing.
    bool adjusting_ = false;
    // Between the model's reset and the next layout of the rows: where the view stood.
    bool reloading_ = false;
    bool reloadAtBottom_ = true;
    int reloadDistanceFromBottom_ = 0;
    QMetaObject::Connection aboutToReset_;
    // Builds the rest of the rows between events, nearest the view first, so that the scroll bar
    // soon has the true length.
    QTimer backgroundBuild_;
    // The drag that selects text: where it started (content coordinates; (-1, -1) without one), the
    // last pointer y in content coordinates, whether the left button is down and whether the pointer
    // moved since.
    QPoint pressPoint_{-1, -1};
    int lastY_ = -1;
    bool pressed_ = false;
    bool moved_ = false;
    QTimer autoScrollTimer_;
    QMetaObject::Connection autoScrollConnection_;
    QAction* copyAction_ = nullptr;
};
