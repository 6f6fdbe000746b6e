// The bottom-to-top vertical header (QDBottomToTopHeaderView.h).
#include "chat/qt/QDBottomToTopHeaderView.h"

#include <QAbstractItemModel>
#include <QSignalBlocker>

QDBottomToTopHeaderView::QDBottomToTopHeaderView(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

void QDBottomToTopHeaderView::setBottomToTop(bool bottomToTop) {
    if (bottomToTop == bottomToTop_) return;
    bottomToTop_ = bottomToTop;
    applyOrder();
}

void QDBottomToTopHeaderView::setModel(QAbstractItemModel* newModel) {
    disconnect(inserted_);
    disconnect(removed_);
    disconnect(layoutChanged_);
    QHeaderView::setModel(newModel);
    if (newModel) {
        // After the header's own handlers, which add or drop the sections.
        inserted_ = connect(newModel, &QAbstractItemModel::rowsInserted, this, [this] { applyOrder(); });
        removed_ = connect(newModel, &QAbstractItemModel::rowsRemoved, this, [this] { applyOrder(); });
        layoutChanged_ =
            connect(newModel, &QAbstractItemModel::layoutChanged, this, [this] { applyOrder(); });
    }
    applyOrder();
}

void QDBottomToTopHeaderView::reset() {
    QHeaderView::reset();
    applyOrder();
}

void QDBottomToTopHeaderView::applyOrder() {
    const int n = count();
    bool changed = false;
    {
        // One geometry update at the end instead of one per moved section.
        QSignalBlocker blocker(this);
        for (int visual = 0; visual < n; ++visual) {
            const int wanted = bottomToTop_ ? n - 1 - visual : visual;
            const int current = visualIndex(wanted);
            if (current == visual || current < 0) continue;
            swapSections(visual, current);
            changed = true;
        }
    }
    if (changed) emit sectionOrderChanged();
}

QSize QDBottomToTopHeaderView::sectionSizeFromContents(int) const {
    return QSize(0, 0);
}
