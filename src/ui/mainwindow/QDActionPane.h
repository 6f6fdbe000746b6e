// The action pane: the narrow column beside the computer list. For the current selection it shows a
// header (the selected computer's name or the number of selected computers, a protocols line and an
// online dot) and one clickable row per server action with its icon; with nothing to offer it shows
// the action data's empty message ("No actions", "No selection") under a thin line. Above the rows
// sits the filter field with which the server view controller filters the computer list.
//
// - `QDActionPaneController` builds the pane's base widget, owns the model and relays the pane's two
//   signals (an action row clicked, the filter text changed) to its owner.
// - `QDActionPaneModel` holds one row dictionary per visible row. Action rows leave out the layout
//   mark "_flex" and the menu-only entries, but carry the action's position in the full action list,
//   which is what `actionRequested` reports.
// - `QDActionPaneItemDelegate` paints the rows and turns presses and releases into row states and
//   action requests: an action is requested only when the left button goes up over the row it went
//   down on.
// - `QDActionPaneTableView` tracks the hovered row, tells the model the text widths it has and paints
//   the empty message.
//
// GUI thread only. The controller is owned by its Qt parent (the server view controller); the base
// widget by whoever places it.
#pragma once

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QItemDelegate>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QTableView>
#include <QVariantMap>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"

class QDLineEditWithClearButton;

// The keys of a row dictionary.
constexpr char kQDActionPaneKeyText[] = "text";
constexpr char kQDActionPaneKeyIndex[] = "index";
constexpr char kQDActionPaneKeyType[] = "type";
constexpr char kQDActionPaneKeyIsHeader[] = "isHeader";
constexpr char kQDActionPaneKeyIsOnline[] = "isOnline";
constexpr char kQDActionPaneKeyProtocols[] = "protocols";
constexpr char kQDActionPaneKeyCellState[] = "_kQDActionPaneKeyCellState";

// A row's states (kQDActionPaneKeyCellState).
enum QDActionPaneCellState : int {
    kQDActionPaneCellNormal = 0,
    kQDActionPaneCellHovered = 1,
    kQDActionPaneCellPressed = 2,
};

// The icon of an action row, by the action's identifier.
enum QDActionPaneIconType : int {
    kQDActionPaneIconNone = -1,
    kQDActionPaneIconObserve = 0,
    kQDActionPaneIconControl = 1,
    kQDActionPaneIconCurtain = 2,
    kQDActionPaneIconMultiView = 3,
    kQDActionPaneIconChat = 4,
    kQDActionPaneIconFileTransfer = 5,
    kQDActionPaneIconHubReports = 6,
    kQDActionPaneIconHubActions = 7,
    kQDActionPaneIconHubLaunch = 8,
    kQDActionPaneIconEdit = 9,
};

// The delegate's row heights.
constexpr int kQDActionPaneHeaderRowHeight = 50;
constexpr int kQDActionPaneActionRowHeight = 32;
// The filter field's longest text.
constexpr int kQDActionPaneFilterMaxLength = 256;

class QDActionPaneModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QDActionPaneModel(QObject* parent = nullptr);
    ~QDActionPaneModel() override;

    void setActionData(NDictionary* actionData);
    void setTextWidths(int headerWidth, int actionWidth);
    void setFonts(const QFont& headerFont, const QFont& actionFont);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    NRef<NString> emptyMessage() const { return emptyMessage_; }
    NRef<NArray> actions() const { return actions_; }
    int hoveredRow() const { return hoveredRow_; }
    QVariantMap row(int row) const { return row >= 0 && row < rows_.size() ? rows_.at(row) : QVariantMap(); }

    void setHoveredIndex(const QModelIndex& index);
    void setCellState(const QModelIndex& index, int state);
    void resetCellState(const QModelIndex& index) { setCellState(index, kQDActionPaneCellNormal); }
    void emitActionForRow(const QVariantMap& row);

    // The icon type of an action identifier (kQDActionPaneIconNone for one without an icon).
    static int iconTypeForIdentifier(NString* identifier);

signals:
    void actionRequested(quint64 index);

private:
    QList<QVariantMap> buildRows() const;
    void refreshRows();

    NRef<NArray> actions_;
    NRef<NString> header_;
    NRef<NString> emptyMessage_;
    bool isOnline_ = false;
    NRef<NString> protocols_;
    QList<QVariantMap> rows_;
    int hoveredRow_ = -1;
    int headerTextWidth_ = -1;
    int actionTextWidth_ = -1;
    QFontMetrics headerMetrics_;
    QFontMetrics actionMetrics_;
};

class QDActionPaneItemDelegate : public QItemDelegate {
public:
    explicit QDActionPaneItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static QFont headerFont();
    static QFont actionFont();
    static int headerTextWidth(int rowWidth);
    int actionTextWidth(int rowWidth) const;
    int iconWidth() const { return iconWidth_; }
    const QMap<int, QPixmap>& pixmaps() const { return pixmaps_; }

private:
    void paintHeader(QPainter* painter, const QRect& rect, const QVariantMap& row) const;
    void paintAction(QPainter* painter, const QRect& rect, const QVariantMap& row) const;

    QMap<int, QPixmap> pixmaps_;
    int iconWidth_;
    int iconHeight_;
};

class QDActionPaneTableView : public QTableView {
    Q_OBJECT
public:
    explicit QDActionPaneTableView(QWidget* parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QDActionPaneModel* paneModel() const;
};

class QDActionPaneController : public QObject {
    Q_OBJECT
public:
    explicit QDActionPaneController(QObject* parent = nullptr);
    ~QDActionPaneController() override;

    // Shows the selection's actions (the list model's action data).
    void reload(NDictionary* actionData);
    void focusSearchField();
    // Sets the filter text; `searchStringChanged` follows.
    void setSearchText(const QString& text);
    QWidget* widget() const { return baseWidget_.data(); }

    QDActionPaneModel* model() const { return model_; }
    QDActionPaneTableView* tableView() const { return tableView_; }
    QDActionPaneItemDelegate* delegate() const { return delegate_; }
    QDLineEditWithClearButton* filterField() const { return filterField_; }

signals:
    void actionRequested(quint64 index);
    void searchStringChanged(QString text);

public slots:
    void processRequestedAction(quint64 index);

private:
    QDActionPaneModel* model_;      // child of the controller
    QPointer<QWidget> baseWidget_;  // placed by the owner; deleted with the controller when unplaced
    QDLineEditWithClearButton* filterField_;  // children of the base widget
    QDActionPaneTableView* tableView_;
    QDActionPaneItemDelegate* delegate_;  // child of the table view
};
