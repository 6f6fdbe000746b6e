// The "File Transfers" window: the Apple file transfers the supervisor recorded
// (QDQtFileTransferSupervisor.h), one row per session, with a "Clear" button that removes the finished
// ones and a label counting the listed sessions.
//
// QDFTListModel holds one QVariantMap of display values per record, in the records' order, refreshed
// from the records by their key ("managerID", "sessionID"): the item's icon, "<name> to <server>" or
// "<name> from <server>", a status line ("Starting...", "12.5 MB of 40.0 MB", "Disk full", ...), the
// progress while bytes move, and the interaction states of the row's two round buttons (keys starting
// with "_": 0 normal, 1 under the mouse, 2 pressed). QDFTListDelegateList paints a row and answers the
// buttons' hit tests: a stop button while the session runs (states 0 to 2), a look-up button for a
// sending session or a finished one (state 4). QDFTListTableView tracks the row under the pointer.
// A button acts on the session of its row's key, looked up in the records when it is clicked.
//
// GUI thread only. The supervisor makes the window once (without a parent) and owns it; the model,
// view and delegate are children of the window.
#pragma once

#include <QAbstractTableModel>
#include <QItemDelegate>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QTableView>
#include <QVariantMap>
#include <QWidget>
#include <cstdint>

class QDFileTransferSupervisor;
class QLabel;
class QPushButton;
class NDictionary;

class QDFTListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    QDFTListModel(QDFileTransferSupervisor* supervisor, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Takes the records again and resets the model.
    void reload();
    // Takes the records again and reports the rows changed (a reset when the number of rows changed).
    void update();
    // Copies the "_" keys of `changes` into the row; `clearRowButtonStates` sets them all to 0.
    void setRowButtonStates(int row, int column, const QVariantMap& changes);
    void clearRowButtonStates(int row, int column);
    // Shows the row's item in the desktop's file manager; true when that worked.
    bool revealAtRow(int row);
    // Asks for the row's session to stop (through `stopButtonAction`).
    void stopAtRow(int row);
    // The record index of a row's session now, or -1.
    int recordIndexOfRow(int row) const;

    // ---- the texts of a row (also for tests) ----
    static QString sizeText(uint64_t bytes);
    static QString resultText(int code, bool transmitter);
    static QString statusText(NDictionary* record, bool transmitter);
    // bytesSent / transmissionSize in state 2 with a known size, else -2.
    static double progressFraction(NDictionary* record);

signals:
    void stopButtonAction(int index);

private:
    void refreshRows();
    void fillRow(QVariantMap& row, NDictionary* record, bool withIdentity);

    QDFileTransferSupervisor* supervisor_;
    QList<QVariantMap> rows_;
};

class QDFTListDelegateList : public QItemDelegate {
    Q_OBJECT
public:
    explicit QDFTListDelegateList(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Which buttons a row shows.
    static bool showsLookupButton(const QVariantMap& row);
    static bool showsStopButton(const QVariantMap& row);
    // Whether a point of the cell `rect` hits a button (its circle).
    bool hitsLookupButton(const QRect& rect, const QPoint& point) const;
    bool hitsStopButton(const QRect& rect, const QPoint& point) const;
    // The "_" changes a move of the pointer over the row makes.
    QVariantMap hoverChanges(const QVariantMap& row, const QRect& rect, const QPoint& point) const;
    // The button's top-left corner in a cell, as painted.
    QPoint stopButtonOrigin(const QRect& rect) const;
    QPoint lookupButtonOrigin(const QRect& rect) const;
    QSize stopButtonSize() const { return QSize(stopWidth_, stopHeight_); }
    QSize lookupButtonSize() const { return QSize(lookupWidth_, lookupHeight_); }
    // The title as painted: cut with "..." to the room between the icon and the buttons.
    QString fittedTitle(const QString& title, const QRect& rect, const QFontMetrics& metrics) const;
    static QFont titleFont(const QFont& base);
    static QFont statusFont();

private:
    bool hitsButton(double cornerX, double height, const QRect& rect, const QPoint& point) const;

    QPixmap stop_[3];
    QPixmap lookup_[3];
    // The buttons' sizes in logical pixels: rounded for painting, exact for the hit tests.
    int stopWidth_ = 0;
    int stopHeight_ = 0;
    int lookupWidth_ = 0;
    int lookupHeight_ = 0;
    double stopWidthExact_ = 0;
    double stopHeightExact_ = 0;
    double lookupWidthExact_ = 0;
    double lookupHeightExact_ = 0;
};

class QDFTListTableView : public QTableView {
    Q_OBJECT
public:
    explicit QDFTListTableView(QWidget* parent = nullptr);

    QDFTListDelegateList* listDelegate() const { return delegate_; }
    int hoveredRow() const { return hoveredRow_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QDFTListDelegateList* delegate_;
    int hoveredRow_ = -1;
};

class QDQtFTWindow : public QWidget {
    Q_OBJECT
public:
    QDQtFTWindow(QDFileTransferSupervisor* supervisor, QWidget* parent);

    // Refreshes the rows (`reload` a full reset) and the count.
    void updateSessions(bool reload);

    QDFTListModel* listModel() const { return listModel_; }
    QDFTListTableView* listView() const { return listView_; }
    QPushButton* clearButton() const { return clearButton_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QRect savedGeometry() const { return savedGeometry_; }

public slots:
    void clearButtonClicked();
    void stopButtonClicked(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDFileTransferSupervisor* supervisor_;
    QDFTListModel* listModel_;
    QDFTListTableView* listView_;
    QWidget* listContainer_;
    QPushButton* clearButton_;
    QLabel* statusLabel_;
    QRect savedGeometry_;
};
