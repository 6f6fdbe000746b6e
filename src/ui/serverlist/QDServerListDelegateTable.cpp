#include "ui/serverlist/QDServerListDelegateTable.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListPainterSupport.h"
#include "widgets/QDImageHelpers.h"

using namespace qdserverlistpaint;

namespace {

// The icon or dot starts this far into the padded cell.
constexpr int kIconOffset = 3;

// The icon of a cell in logical pixels, scaled for a high-density screen.
QPixmap cellPixmap(const QVariant& value, QSize* logical) {
    QPixmap pixmap = value.canConvert<QPixmap>() ? value.value<QPixmap>() : QPixmap();
    if (pixmap.isNull()) {
        *logical = QSize(0, 0);
        return pixmap;
    }
    const double dpr = pixmap.devicePixelRatio() > 0 ? pixmap.devicePixelRatio() : 1.0;
    if (qdIsHighDpi()) {
        *logical = QSize(pixmap.width() / 2, pixmap.height() / 2);
        const double appRatio = qdDevicePixelRatio();
        pixmap = pixmap.scaled(QSize(static_cast<int>(logical->width() * appRatio),
                                     static_cast<int>(logical->height() * appRatio)),
                               Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(appRatio);
    } else {
        *logical = QSize(static_cast<int>(pixmap.width() / dpr), static_cast<int>(pixmap.height() / dpr));
    }
    return pixmap;
}

bool isStarCell(const QModelIndex& index) {
    return index.column() == kQDServerListColumnStar && !index.data(kQDServerListRoleIcon).isNull() &&
           index.data(Qt::DisplayRole).isNull();
}

}  // namespace

void QDServerListDelegateTable::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    QStyleOptionViewItem copy(option);
    copy.state &= ~QStyle::State_HasFocus;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &copy, painter, option.widget);

    const QVariant display = index.data(Qt::DisplayRole);
    const QVariant icon = index.data(kQDServerListRoleIcon);
    QSize logical;
    const QPixmap pixmap = cellPixmap(icon, &logical);

    if (icon.isNull() || !display.isNull()) {
        const int padding = index.data(kQDServerListRolePadding).toInt();
        if (padding > 0) copy.rect.setLeft(copy.rect.left() + padding);
        if (!icon.isNull()) {
            const int x = copy.rect.left() + kIconOffset;
            int iconWidth = 0;
            if (pixmap.isNull()) {
                if (icon.toBool()) {
                    const int radius = themeMetric(kQDThemeMetricOnlineIndicatorSize) / 2;
                    const QColor online = themeColor(kQDThemeColorOnlineIndicator, kQDThemeStateNormal);
                    const double centre = copy.rect.top() + (copy.rect.bottom() - copy.rect.top() + 1) * 0.5;
                    painter->save();
                    painter->setRenderHint(QPainter::Antialiasing, true);
                    painter->setPen(online);
                    painter->setBrush(online);
                    painter->drawEllipse(QRectF(x, centre - radius, 2 * radius, 2 * radius));
                    painter->restore();
                    iconWidth = 2 * radius;
                }
            } else {
                painter->drawPixmap(
                    x, copy.rect.top() + (copy.rect.bottom() - copy.rect.top() - logical.height() + 1) / 2,
                    pixmap);
                iconWidth = logical.width();
            }
            copy.rect.setLeft(copy.rect.left() + padding / 2 + iconWidth);
        }
        QItemDelegate::paint(painter, copy, index);
        return;
    }
    // An icon alone (the star column): centred, no text.
    if (!pixmap.isNull())
        painter->drawPixmap(
            copy.rect.left() + (copy.rect.right() - copy.rect.left() - logical.width() + 1) / 2,
            copy.rect.top() + (copy.rect.bottom() - copy.rect.top() - logical.height() + 1) / 2, pixmap);
}

QSize QDServerListDelegateTable::sizeHint(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    const QVariant icon = index.data(kQDServerListRoleIcon);
    int iconWidth = 0;
    if (!icon.isNull()) {
        const QPixmap pixmap = icon.canConvert<QPixmap>() ? icon.value<QPixmap>() : QPixmap();
        if (!pixmap.isNull())
            iconWidth = pixmap.width();
        else if (icon.toBool())
            iconWidth = themeMetric(kQDThemeMetricOnlineIndicatorSize);
    }
    const int width = QItemDelegate::sizeHint(option, index).width() + iconWidth +
                      index.data(kQDServerListRolePadding).toInt();
    return QSize(width, kRowHeight);
}

bool QDServerListDelegateTable::editorEvent(QEvent* event, QAbstractItemModel* model,
                                            const QStyleOptionViewItem& option, const QModelIndex& index) {
    auto* listModel = qobject_cast<QDServerListModel*>(model);
    if (event->type() == QEvent::MouseButtonDblClick) {
        pressed_ = false;
        if (listModel) listModel->cellDoubleClicked(index);
        return false;
    }
    if (isStarCell(index)) {
        if (event->type() == QEvent::MouseButtonPress) {
            pressed_ = true;
            pressedIndex_ = index;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            if (pressed_ && listModel && pressedIndex_ == index)
                listModel->cellButtonClicked(index, kQDServerListStarButton);
            pressed_ = false;
            return false;
        }
    }
    pressed_ = false;
    return QItemDelegate::editorEvent(event, model, option, index);
}
