// The chat window's dialog list: a one-column table (QDDialogListTableView) of 60 px rows drawn by
// QDDialogListDelegateList from the rows of QDDialogListModel.h: background by selection and hover,
// the online mark or group icon, name, subtitle, typing icon and unread counter.
//
// The view tracks the row under the mouse (also while the wheel scrolls the content under a still
// mouse) and feeds the interaction states into the model, turns clicks (press and release on one row)
// and the Up and Down keys into selections, and reports Escape. Selections made by code keep the
// model's bookkeeping in step without announcing a click again.
//
// GUI thread only. The view owns its delegate.
#pragma once

#include <QIcon>
#include <QItemDelegate>
#include <QItemSelection>
#include <QMap>
#include <QTableView>

#include "chat/QDChatDialog.h"

class QDDialogListModel;

class QDDialogListDelegateList : public QItemDelegate {
    Q_OBJECT
public:
    enum Image { kCounterLeft = 100, kCounterCenter, kCounterRight, kTyping, kGroup, kOffline, kOnline };

    explicit QDDialogListDelegateList(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    QIcon image(int number, bool white) const;
    static QFont nameFont();
    static QFont subtitleFont();
    static int leftWidth() { return 46; }
    static int typingIconWidth() { return 23; }
    static int counterWidth();
    // The counter's text for a count ("99+" above 99) and its width at a device pixel ratio.
    static QString counterText(qulonglong count);
    static int counterCellWidth(const QString& text, const QFont& font, double ratio);

    static QVariantMap hoverStates();
    static QVariantMap pressedStates(const QVariantMap& row);
    QVariantMap releasedStates(const QVariantMap& row, QDDialogListModel* model,
                               const QModelIndex& index) const;

signals:
    void updateHoverStatesRequested();

private:
    void drawImage(QPainter* painter, int number, bool white, int x, int y, int width, int height) const;

    QMap<int, QIcon> normal_;
    QMap<int, QIcon> white_;
};

class QDDialogListTableView : public QTableView {
    Q_OBJECT
public:
    explicit QDDialogListTableView(QWidget* parent = nullptr);

    void selectDialog(QDChatDialog* dialog);
    void clearSelectionNotifying();
    QDDialogListDelegateList* delegate() const { return delegate_; }
    QDDialogListModel* dialogModel() const;
    int hoverRow() const { return hoverRow_; }

signals:
    void resizeSignal();
    void escapePressedSignal();

public slots:
    void verticalScrollBarValueChanged(int value);
    void updateHoverStates();

protected slots:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void restoreSelection();

    QDDialogListDelegateList* delegate_;
    int hoverRow_ = -1;
    mutable bool isSelecting_ = false;
};
