// The lower half of the file manager window: `QDFXTasksModel`, the tasks list (state icon, title,
// status text, a cancel button per unfinished task) with its cell painter `QDFXTaskItemDelegate`
// (which draws and hit-tests the cancel button) and its table `QDFXTaskTableView`; and
// `QDFXEventsModel`, the events log, one line per row.
//
// Cancelling takes a press and a release inside the same task's button: moving out between them
// cancels nothing, moving back in arms it again.
//
// Threads: GUI thread only. Lifetime: made by the window, children of it; the models retain the
// arrays the controller hands in.
#pragma once

#include <QAbstractTableModel>
#include <QItemDelegate>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableView>
#include <map>

#include "foundation/containers/NArray.h"

class QDFXTask;

// The keys of the two cancel-button images among the state images.
constexpr int kQDFXCancelImageKey = 0xFFFF;
constexpr int kQDFXCancelPressedImageKey = 0x10000;

class QDFXTasksModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QDFXTasksModel(QObject* parent = nullptr);

    void setTasks(NArray* tasks);
    QDFXTask* taskAtRow(int row) const;
    int pressedRow() const { return pressedRow_; }
    int hoveredRow() const { return hoveredRow_; }
    const QPixmap& stateImage(int key) const;

    void pressCancelButtonAt(const QModelIndex& index);
    void releaseCancelButtonAt(const QModelIndex& index);
    void hoverCancelButtonAt(const QModelIndex& index);
    void mouseLeftTasks() { hoverCancelButtonAt(QModelIndex()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int, Qt::Orientation, int) const override { return QVariant(); }

private:
    NRef<NArray> tasks_;
    std::map<int, QPixmap> stateImages_;
    int pressedRow_ = -1;
    int hoveredRow_ = -1;
};

class QDFXEventsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QDFXEventsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setEvents(NArray* events);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 1;
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int, Qt::Orientation, int) const override { return QVariant(); }

private:
    NRef<NArray> events_;
    int eventCount_ = 0;
};

class QDFXTaskItemDelegate : public QStyledItemDelegate {
public:
    explicit QDFXTaskItemDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The cancel button's rectangle in a cell: the decoration's logical size, centred.
    static QRect buttonRect(const QRect& cell, const QPixmap& pixmap);
};

class QDFXTaskTableView : public QTableView {
    Q_OBJECT
public:
    explicit QDFXTaskTableView(QWidget* parent = nullptr) : QTableView(parent) {}

signals:
    void leftButtonPressed(QPoint pos);
    void leftButtonReleased(QPoint pos);
    void mouseMove(QPoint pos);
    void mouseLeave();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
