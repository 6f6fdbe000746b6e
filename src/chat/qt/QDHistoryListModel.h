// The rows of the chat window's history pane: one typing row (row 0, drawn at the bottom), then one row
// per item of the selected dialog, newest first (message rows and day rows), each a QVariantMap of
// display values that the cell painter (QDHistoryListDelegateList.h) draws without asking the dialog
// again: text wrapped to the column width, header elided, heights, state, time and spinner frame.
//
// Rows are built on demand: a reload only notes each item and gives it an estimated height (a day row's
// exact 10 px, a message the mean height of the messages measured so far); the table view asks for the
// rows in and around its view to be built before it paints them (`buildRows`), applies the measured
// heights and keeps what is on screen in place. Built rows are kept across reloads for as long as the
// same item stands on the same older neighbour, so their measured heights stay. `data` of a row not
// built yet builds it and reports the height through `rowHeightsChanged`.
//
// The model also decides when older history is asked for (within 60 px of the top while scrolling, or
// once after selection when the rows do not fill the view), keeps the same messages in view when older
// rows grow the content above them, animates the spinner of messages being sent (50 ms) and follows
// the confirmation of sent messages (temporary id to server id) as in-place row updates.
//
// Text selection: the user drags with the left button across lines and messages; the table view feeds
// the press and the current point (content coordinates: viewport x, viewport y + scroll value) and the
// model turns them into one selection record per end row (QDHistoryRowSelection), which names its row
// by message id, so a selection survives reloads, re-wrapping and the confirmation of a sent message.
// The records are written into the row maps as line and character ranges that the painter draws white
// on black; rows between the two ends are wholly selected. `copySelection` puts the selected text on
// the clipboard, each message as "<sender> [<time>]:" and a tab before its text.
//
// Threads: the GUI thread only; the dialog's events arrive through the selector bridge as queued calls.
// Lifetime: made by the history view controller with the table view as its Qt parent. Log tag
// "HistoryListModel", debug level.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QVector>

#include "chat/QDChatDialog.h"
#include "chat/QDChatSelectorBridge.h"
#include "foundation/time/NDate.h"

// What the selection needs of the view's geometry (the history table answers it), all in content
// coordinates.
class QDHistoryViewGeometry {
public:
    virtual int historyScrollValue() const = 0;
    // The row's top in the viewport (bottom-to-top layout: row 0 lowest).
    virtual int historyRowViewportTop(int row) const = 0;
    virtual int historyRowHeight(int row) const = 0;
    // The height of all rows.
    virtual int historyContentLength() const = 0;

protected:
    ~QDHistoryViewGeometry() = default;
};

// The selected part of one end row of a selection. Offsets count the characters of the row's
// "lines" (the sum of the lengths of the earlier lines plus the character index); `bodyStart` and
// `bodyEnd` are the same selection as positions in the message's "body" (inclusive; `bodyEnd` <
// `bodyStart` when the row has nothing selected), from which a re-wrap re-fits the lines.
struct QDHistoryRowSelection {
    QString messageId;  // null: no selection
    int firstLine = 0;
    bool firstLineHasRange = false;
    int firstLineFirstChar = 0;
    int firstLineLastChar = 0;
    int firstLineFirstOffset = 0;
    int firstLineLastOffset = 0;
    int lastLine = 0;
    bool lastLineHasRange = false;
    int lastLineFirstChar = 0;
    int lastLineLastChar = 0;
    int lastLineFirstOffset = 0;
    int lastLineLastOffset = 0;
    int bodyStart = 0;
    int bodyEnd = -1;

    bool isEmpty() const { return messageId.isNull(); }
};

class QDHistoryListModel : public QAbstractTableModel, public MQDHistoryListModelEvents {
    Q_OBJECT
public:
    enum PagingMode { kPagingScroll, kPagingFill };

    QDHistoryListModel(QDChatSelectorBridge* bridge, QObject* parent);
    ~QDHistoryListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setDialog(QDChatDialog* dialog);
    NRef<QDChatDialog> dialog() { return dialog_; }
    void sendText(const QString& text);
    void userIsTyping();

    // ---- metrics from the view controller and the table view ----
    void setAvailableWidth(int width);
    void setWidthMargins(int headerMargin, int textMargin);
    void setVerticalMetrics(int plainTop, int firstTop, int bottom);
    void setTextLeft(int left) { textLeft_ = left; }
    void setViewHeight(int height) { viewHeight_ = height; }
    void setContentHeight(int height);
    void scrollValueChanged(int value);
    void scrollRangeChanged(int maximum);
    // The scroll range after the table moved its own sections (it keeps the view in place itself).
    void noteScrollRange(int maximum);
    void setTextFont(const QFont& font) { textFont_ = font; }
    void setHeaderFont(const QFont& font) { headerFont_ = font; }
    void setLineHeight(int height) { lineHeight_ = height; }
    void setLineSpacing(int spacing) { lineSpacing_ = spacing; }
    // The row of a message by its server id, or by "~" and its temporary id while it has none.
    int rowForMessageId(const QString& id) const;
    // The heights of the rows that are not drawn from the text: the typing row and a day row.
    void setFixedRowHeights(int typing, int day);
    void emitContextMenuRequested(const QPoint& position) { emit contextMenuRequested(position); }
    void requestHistoryIfNeeded(PagingMode mode);

    // ---- text selection (points in content coordinates; rows -1 when not on a row) ----
    void setViewGeometry(const QDHistoryViewGeometry* geometry) { geometry_ = geometry; }
    void setPressPoint(const QPoint& point, int row);
    void setCurrentPoint(const QPoint& point, int row);
    void clearPointsAndSelection();
    void clearSelection(bool notify);
    bool hasSelection() const;
    // After a resize re-wrapped the text: the same characters stay selected.
    void refitSelection();
    // Puts the selected text on the clipboard; nothing (the clipboard untouched) without a selection.
    void copySelection();
    // The selected text as `copySelection` puts it on the clipboard (empty without a selection).
    QString selectedText() const;
    QDHistoryRowSelection selectionTop() const { return selectionTop_; }
    QDHistoryRowSelection selectionBottom() const { return selectionBottom_; }

    // ---- rows built on demand (for the table view) ----
    // A row's height: measured once it is built, estimated before.
    int rowHeight(int row) const { return row >= 0 && row < rows_.size() ? rows_.at(row).height : 0; }
    bool isRowBuilt(int row) const { return row >= 0 && row < rows_.size() && !rows_.at(row).map.isEmpty(); }
    int builtRowCount() const;
    // The height a message row not built yet is given.
    int estimatedMessageHeight() const;
    // Builds the rows first..last (clamped) that are not built yet; the rows whose height changed.
    QVector<int> buildRows(int first, int last);
    // Builds rows not built yet, nearest to the rows lowest..highest first, for about `budgetMs`;
    // appends the rows whose height changed to `changed`. False once every row is built.
    bool buildNearest(int lowest, int highest, int budgetMs, QVector<int>* changed);
    // The rows whose height changed since the last call outside `buildRows` (built by `data` or
    // rebuilt by an update of the dialog).
    QVector<int> takeHeightChanges();

    // ---- what tests and the benchmark look at ----
    int textWidth() const { return textWidth_; }
    int headerWidth() const { return headerWidth_; }
    bool isHistoryRequested() const { return historyRequested_; }
    int contentHeight() const { return contentHeight_; }

    // The text cut into lines that fit `width` in `font`: breaks after a space where the line
    // overflows, a word wider than the width cut at the overflowing character, line breaks kept.
    static QStringList wrapText(const QString& text, int width, const QFont& font);
    static QStringList wrapText(const QString& text, int width, const QFontMetrics& metrics);
    // The text, or its longest prefix that fits with "..." after it.
    static QString elideText(const QString& text, int width, const QFontMetrics& metrics);

    // ---- the bridge's calls (MQDHistoryListModelEvents) ----
    void dialogUsersChanged(QDChatDialog* dialog) override;
    void dialogTypingChanged(QDChatDialog* dialog, bool typing) override;
    void dialogDidInsertRows() override;
    void dialogDidUpdateRows(QDChatDialog* dialog, NIndexSet* rows, NDictionary* tmpuidToUID) override;
    void dialogDroppedText(QDChatDialog* dialog, uint64_t units) override;

signals:
    void contextMenuRequested(QPoint position);
    void updateLayout();
    void scrollToBottomRequested();
    void scrollToPosition(int position);
    void dialogChangedTitleSubtitle(QString title, QString subtitle);
    // A text the user sent was too long: that many UTF-16 units at its end were not sent.
    void textDropped(qulonglong units);
    // Rows changed height outside `buildRows` (`takeHeightChanges` names them); sent queued.
    void rowHeightsChanged();

public slots:
    void spinnerTimerFired();

private:
    // One row: its display values once built (empty before), the dialog's item it shows, the item
    // below it in age (its older neighbour, which decides the header) when it was built, its height.
    struct HistoryRow {
        QVariantMap map;
        NRef<NObject> object;
        const NObject* older = nullptr;
        int height = 0;
    };

    void reloadAll();
    void relayout();
    void updateWidths();
    void reloadRows();
    QVariantMap buildRow(int row);
    // Builds (or rebuilds) one row, keeping its spinner frame when it shows the same message; true
    // when its height changed.
    bool buildRowAt(int row);
    NObject* olderObjectOf(int row) const;
    bool builtRowIsCurrent(const HistoryRow& row) const;
    void noteHeightChange(int row);
    void ensureMessageIds() const;
    void emitTitleSubtitle(QDChatDialog* dialog);
    void collectSpinningRows();

    // ---- selection ----
    struct SelectionEnd {
        QPoint point;
        int row = -1;
        int line = -1;
        int part = 0;  // 0 none (above or below the text), 1 upper, 2 lower
    };
    struct CharRange {
        bool has = false;
        int first = 0;
        int last = 0;
    };
    void updateSelection();
    void applySelection(const QDHistoryRowSelection& top, const QDHistoryRowSelection& bottom);
    // Writes the marks of the current selection into a row map (or clears them).
    void markRow(int row);
    void writeRecord(QVariantMap& map, const QDHistoryRowSelection& record) const;
    static void clearMarks(QVariantMap& map);
    static void markWhole(QVariantMap& map);
    bool isMessageRow(int row);
    const QVariantMap& builtRow(int row);
    int rowTop(int row) const;
    int rowBottom(int row) const;
    void lineAt(SelectionEnd& end, bool downward);
    CharRange charRange(int row, int line, int x, bool isTop, bool singleLine);
    void finishRecord(QDHistoryRowSelection& record, int row, bool wholeBodyEnd, bool wholeBodyStart);
    static QString messageIdOf(const QVariantMap& map);
    // The start of each line in the body (lines drop the breaks between them when the text fits).
    static QVector<int> lineBodyStarts(const QVariantMap& map);
    void reapplySelection();

    NRef<QDChatDialog> dialog_;
    NRef<QDChatSelectorBridge> bridge_;
    NRef<NDateFormatter> dateFormatter_;
    NRef<NDateFormatter> timeFormatter_;
    QSet<QString> headerUids_;
    QSet<QString> headerTmpuids_;
    QTimer spinnerTimer_;
    bool historyRequested_ = false;
    int scrollValue_ = 0;
    int scrollMaximum_ = 0;
    int contentHeight_ = 0;
    // The content height when the scroll range was last set.
    int rangeContentHeight_ = 0;
    int availableWidth_ = 0;
    int headerWidth_ = 0;
    int textWidth_ = 0;
    int headerMargin_ = 0;
    int textMargin_ = 0;
    int viewHeight_ = 0;
    QFont textFont_;
    QFont headerFont_;
    int lineHeight_ = 0;
    int lineSpacing_ = 0;
    int textLeft_ = 0;
    int extraHeightPlain_ = 0;
    int extraHeightFirst_ = 0;
    int textTopPlain_ = 0;
    int textTopFirst_ = 0;
    int bottomSpace_ = 0;
    int typingRowHeight_ = 40;
    int dayRowHeight_ = 10;
    QVector<HistoryRow> rows_;
    // Message key to row, made when first asked for after a reload.
    mutable QMap<QString, int> rowByMessageId_;
    mutable bool messageIdsCurrent_ = false;
    // The heights measured so far, for the estimate of the rows not built yet.
    qint64 measuredHeightSum_ = 0;
    qint64 measuredHeightCount_ = 0;
    QVector<int> heightChanges_;
    bool heightSignalQueued_ = false;
    // Sender name to its elided header, for the rows of one reload.
    QHash<QString, QString> elidedHeaders_;
    // The rows in state 3 (being sent), which the spinner tick advances.
    QVector<int> spinningRows_;
    // The selection.
    const QDHistoryViewGeometry* geometry_ = nullptr;
    QPoint pressPoint_{-1, -1};
    int pressRow_ = -1;
    QPoint currentPoint_{-1, -1};
    int currentRow_ = -1;
    QDHistoryRowSelection selectionTop_;
    QDHistoryRowSelection selectionBottom_;
    QDHistoryRowSelection previousTop_;
    QDHistoryRowSelection previousBottom_;
};
