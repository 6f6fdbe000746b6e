#include "ui/mainwindow/QDGroupListItemDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/mainwindow/QDGroupListModel.h"
#include "ui/mainwindow/QDSidebarTheme.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

QDGroupListItemDelegate::QDGroupListItemDelegate(QObject* parent) : QItemDelegate(parent) {
    const QString folder = QString::fromLatin1(kQDSidebarFolder);
    icons_.insert(kQDGroupListTypeAllComputers,
                  qdIconNamed(QString::fromLatin1(kQDGroupAllComputersName), folder));
    icons_.insert(kQDGroupListTypeGroup, qdIconNamed(QString::fromLatin1(kQDGroupStoredName), folder));
    selectedIcons_.insert(kQDGroupListTypeAllComputers,
                          qdIconNamed(QString::fromLatin1(kQDGroupAllComputersSelectedName), folder));
    selectedIcons_.insert(kQDGroupListTypeGroup,
                          qdIconNamed(QString::fromLatin1(kQDGroupStoredSelectedName), folder));
}

QFont QDGroupListItemDelegate::nameFont() {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, qdSidebarMetric(kQDSidebarMetricGroupFontSize)));
    return font;
}

int QDGroupListItemDelegate::nameWidth(int cellWidth) {
    return cellWidth - qdSidebarMetric(kQDSidebarMetricRightMargin) -
           qdSidebarMetric(kQDSidebarMetricIconTextSpacing) - qdSidebarMetric(kQDSidebarMetricLeftMargin) -
           std::max(qdSidebarMetric(kQDSidebarMetricSmallIconSize),
                    qdSidebarMetric(kQDSidebarMetricIconColumnWidth));
}

QVariantMap QDGroupListItemDelegate::hoverCellData() {
    return {{kQDGroupListKeyEntireCell, kQDGroupListCellHovered}};
}

QSize QDGroupListItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(-1, qdSidebarMetric(kQDSidebarMetricRowHeight));
}

void QDGroupListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const QVariantMap d = index.data(Qt::DisplayRole).toMap();
    const QRect r0 = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const int temporary = d.value(kQDGroupListKeyTemporarySelected).toInt();
    painter->save();
    painter->setClipRect(r0);

    uint8_t background = kQDSidebarStateNormal;
    if (selected)
        background = kQDSidebarStateSelected;
    else if (d.value(kQDGroupListKeyEntireCell).toInt() == kQDGroupListCellHovered)
        background = kQDSidebarStateHovered;
    if (d.value(kQDGroupListKeyDoNotUseHover).toBool()) background = kQDSidebarStateNormal;
    if (temporary == kQDGroupListLookSelected) background = kQDSidebarStateSelected;
    if (temporary == kQDGroupListLookUnselected) background = kQDSidebarStateNormal;
    painter->fillRect(r0, qdSidebarColor(kQDThemeColorSidebarItemBackground, background));

    const bool selectedLook =
        (selected && temporary != kQDGroupListLookUnselected) || temporary == kQDGroupListLookSelected;
    const QColor text = qdSidebarColor(kQDThemeColorGroupItemText,
                                       selectedLook ? kQDSidebarStateSelected : kQDSidebarStateNormal);

    QRect r = r0;
    r.setLeft(r.left() + qdSidebarMetric(kQDSidebarMetricLeftMargin));
    r.setRight(r.right() - qdSidebarMetric(kQDSidebarMetricRightMargin));
    const int s = qdSidebarMetric(kQDSidebarMetricSmallIconSize);
    const int w = std::max(s, qdSidebarMetric(kQDSidebarMetricIconColumnWidth));
    const double dpr = qdDevicePixelRatio();
    const int n = static_cast<int>(std::floor(s * dpr + 0.5));
    const int type = d.value(kQDGroupListKeyScannerType).toInt();
    const QIcon icon = (selectedLook ? selectedIcons_ : icons_).value(type);
    if (!icon.isNull() && n > 0) {
        QPixmap pixmap = icon.pixmap(QSize(n, n), QIcon::Normal, QIcon::Off)
                             .scaled(n, n, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(dpr);
        const int h = static_cast<int>(pixmap.height() / pixmap.devicePixelRatio());
        painter->drawPixmap(r.left() + (w - s) / 2, r.top() + (r.height() - h) / 2, pixmap);
    }
    painter->setPen(text);
    painter->setFont(nameFont());
    QRect nameRect = r;
    nameRect.setLeft(r.left() + w + qdSidebarMetric(kQDSidebarMetricIconTextSpacing));
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, d.value(kQDGroupListKeyName).toString());

    const int count = d.value(kQDGroupListKeyServerCount).toInt();
    if (count > 0) {
        painter->setFont(QDGroupListModel::counterFont());
        const QRect counterRect(QPoint(nameRect.left(), r.top()), QPoint(r.right() - 1, r.bottom()));
        painter->drawText(counterRect, Qt::AlignRight | Qt::AlignVCenter,
                          QDGroupListModel::counterText(count));
    }
    painter->restore();
}

bool QDGroupListItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                          const QStyleOptionViewItem&, const QModelIndex& index) {
    auto* groups = qobject_cast<QDGroupListModel*>(model);
    if (!groups || !index.isValid()) return false;
    const QVariantMap d = groups->row(index.row());
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            rightPressPosition_ = mouse->button() == Qt::RightButton ? mouse->pos() : QPoint(-1, -1);
            QVariantMap pressed = d;
            pressed.insert(kQDGroupListKeyEntireCell, kQDGroupListCellPressed);
            groups->setCellData(index.row(), index.column(), pressed);
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QVariantMap released = d;
            released.insert(kQDGroupListKeyEntireCell, kQDGroupListCellHovered);
            if (d.value(kQDGroupListKeyEntireCell).toInt() == kQDGroupListCellPressed)
                groups->scannerCellClicked(index);
            if (mouse->button() == Qt::RightButton && mouse->pos() == rightPressPosition_)
                groups->requestContextMenu(mouse->pos());
            rightPressPosition_ = QPoint(-1, -1);
            // The click may have rebuilt the rows: the state goes only to the row it was made for.
            const QVariantMap now = groups->row(index.row());
            if (now.value(kQDGroupListKeyScannerUID) == d.value(kQDGroupListKeyScannerUID))
                groups->setCellData(index.row(), index.column(), released);
            emit updateHoverStatesRequested();
            break;
        }
        case QEvent::Leave:
            rightPressPosition_ = QPoint(-1, -1);
            break;
        default:
            break;
    }
    return false;
}
