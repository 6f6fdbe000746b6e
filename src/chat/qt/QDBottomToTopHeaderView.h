// A vertical header that can lay its sections out from the bottom edge upwards: row 0 at the bottom of
// the content, each next row directly above the one before. The model's row numbers stay as they are;
// only the visual order of the sections is reversed (QHeaderView's own section mapping), so
// `rowViewportPosition`, `rowAt`, `visualRect`, scrolling and painting of a QTableView follow it, the
// content height is still the header's length, and the vertical scroll value counts from the top of
// the content (value 0 shows the highest rows, `scrollToBottom` shows row 0).
//
// The order is put back after every reset, insertion, removal or layout change of the model. Where
// the rows stand while they fill less than the view is the header's usual place: at the top.
// GUI thread only; owned by its table view.
#pragma once

#include <QHeaderView>
#include <QMetaObject>

class QDBottomToTopHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit QDBottomToTopHeaderView(QWidget* parent = nullptr);

    void setBottomToTop(bool bottomToTop);
    bool isBottomToTop() const { return bottomToTop_; }
    void setModel(QAbstractItemModel* model) override;

signals:
    // The visual order changed: the table view updates its geometry and repaints.
    void sectionOrderChanged();

public slots:
    void reset() override;

protected:
    // The header shows nothing: a row's height comes from its cells alone (the model's header text,
    // the row number, would otherwise set a minimum of one text line).
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    void applyOrder();

    bool bottomToTop_ = false;
    QMetaObject::Connection inserted_;
    QMetaObject::Connection removed_;
    QMetaObject::Connection layoutChanged_;
};
