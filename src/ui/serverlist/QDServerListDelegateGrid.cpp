#include "ui/serverlist/QDServerListDelegateGrid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/serverlist/QDServerListCellData.h"
#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListPainterSupport.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

using namespace qdserverlistpaint;

namespace {

// The tile's inset inside its margins and paddings, and its inner rectangle's inset inside the tile.
constexpr int kTileInset = 4;
constexpr int kInnerInset = 10;
// The systems' picture on a placeholder thumbnail.
constexpr int kGridPreviewIconSize = 46;

bool isConnecting(const QVariantMap& cell) {
    const int state = cell.value(kQDServerListCellDataConnectionState).toInt();
    return cell.value(kQDServerListCellDataSpinnerState).toInt() >= 0 &&
           state >= kQDServerListConnectionEstablishing && state <= kQDServerListConnectionError;
}

}  // namespace

QDServerListDelegateGrid::QDServerListDelegateGrid(QObject* parent) : QDServerListStarDelegate(parent) {
    const bool high = qdIsHighDpi();
    icons_.insert(kQDServerListIconStar,
                  qdIconNamed(kQDServerListStarName, kQDServerListGridStarFolder, high));
    icons_.insert(kQDServerListIconStarHovered,
                  qdIconNamed(kQDServerListGridStarHoverName, kQDServerListGridStarFolder, high));
    icons_.insert(kQDServerListIconStarPressed,
                  qdIconNamed(kQDServerListGridStarPressedName, kQDServerListGridStarFolder, high));
    loadCommonIcons(&icons_, &spinnerFrames_);
}

QFont QDServerListDelegateGrid::nameFont() {
    return fontWithMetric(kQDThemeMetricGridNameFontSize);
}

QFont QDServerListDelegateGrid::addressFont() {
    return fontWithMetric(kQDThemeMetricGridAddressFontSize);
}

QSize QDServerListDelegateGrid::iconSize(int id) const {
    return logicalIconSize(iconForId(id));
}

QSize QDServerListDelegateGrid::logicalIconSize(const QIcon& icon) {
    return qdserverlistpaint::logicalIconSize(icon);
}

QPixmap QDServerListDelegateGrid::scaledPixmap(const QIcon& icon, const QSize& size) {
    return qdserverlistpaint::scaledPixmap(icon, size);
}

QPixmap QDServerListDelegateGrid::pixmapForId(int id) const {
    return scaledPixmap(iconForId(id), iconSize(id));
}

QPixmap QDServerListDelegateGrid::thumbnailPixmap(const QByteArray& bytes) {
    return qdserverlistpaint::thumbnailPixmap(bytes);
}

int QDServerListDelegateGrid::nameInset(bool withStar) const {
    return withStar ? iconSize(kQDServerListIconStar).width() + 48 : 32;
}

int QDServerListDelegateGrid::statusInset(bool online, bool cloud) const {
    return (online ? themeMetric(kQDThemeMetricOnlineIndicatorSize) + 38 : 32) +
           (cloud ? iconSize(kQDServerListIconCloud).width() + kMarkSpacing : 0);
}

QSize QDServerListDelegateGrid::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const QVariantMap cell = index.data(Qt::DisplayRole).toMap();
    const int width = cell.value(kQDServerListCellDataLeftPadding).toInt() +
                      cell.value(kQDServerListCellDataRightPadding).toInt() +
                      cell.value(kQDServerListCellDataLeftMargin).toInt() +
                      cell.value(kQDServerListCellDataRightMargin).toInt() + cellWidth_;
    return QSize(width, cell.value(kQDServerListCellDataTopPadding).toInt() + cellHeight_);
}

QRect QDServerListDelegateGrid::innerRect(const QRect& r, const QVariantMap& cell) {
    QRect tile;
    tile.setLeft(r.left() + cell.value(kQDServerListCellDataLeftMargin).toInt() +
                 cell.value(kQDServerListCellDataLeftPadding).toInt() + kTileInset);
    tile.setTop(r.top() + cell.value(kQDServerListCellDataTopPadding).toInt() + kTileInset);
    tile.setRight(r.right() - cell.value(kQDServerListCellDataRightMargin).toInt() -
                  cell.value(kQDServerListCellDataRightPadding).toInt() - kTileInset);
    tile.setBottom(r.bottom() - kTileInset);
    return tile;
}

int QDServerListDelegateGrid::lineHeight() const {
    return std::max({textHeight(addressFont()), themeMetric(kQDThemeMetricOnlineIndicatorSize),
                     iconSize(kQDServerListIconCloud).height()});
}

QRect QDServerListDelegateGrid::starRect(const QRect& cellRect, const QVariantMap& cell) const {
    const QRect inner =
        innerRect(cellRect, cell).adjusted(kInnerInset, kInnerInset, -kInnerInset, -kInnerInset);
    const QSize star = iconSize(kQDServerListIconStar);
    const int nameH = textHeight(nameFont());
    const int sx = inner.right() + 1 - star.width();
    const int sy = inner.bottom() - 3 - lineHeight() - nameH + (nameH - star.height()) / 2;
    return QRect(sx, sy, star.width(), star.height());
}

void QDServerListDelegateGrid::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const QRect r = option.rect;
    painter->save();
    painter->fillRect(r, themeColor(kQDThemeColorGridCellBackground, kQDThemeStateNormal));
    const QVariantMap cell = index.data(Qt::DisplayRole).toMap();
    if (cell.isEmpty()) {
        painter->restore();
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRect tile = innerRect(r, cell);
    painter->setClipRect(tile, Qt::ReplaceClip);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(tile,
                          themeColor(kQDThemeColorGridCellBackground, (option.state & QStyle::State_Active)
                                                                          ? kQDThemeStateSelected
                                                                          : kQDThemeStateSelectedInactive));
    const QRect inner = tile.adjusted(kInnerInset, kInnerInset, -kInnerInset, -kInnerInset);
    const int dot = themeMetric(kQDThemeMetricOnlineIndicatorSize);
    const QSize cloud = iconSize(kQDServerListIconCloud);
    const QFont nameF = nameFont();
    const QFont addressF = addressFont();
    const int nameH = textHeight(nameF);
    const int lineH = lineHeight();

    // The thumbnail, or the grey placeholder with the system's picture, framed.
    const QSize box(inner.right() - inner.left() + 1, inner.bottom() - inner.top() - lineH - nameH - 9);
    QPixmap source = thumbnailPixmap(cell.value(kQDServerListCellDataThumbnail).toByteArray());
    const bool placeholder = source.isNull();
    if (placeholder) source = QPixmap(kPlaceholderWidth, kPlaceholderHeight);
    QPixmap pm = fittedPixmap(source, box, true);
    if (!pm.isNull()) {
        const int tw = pm.width();
        const int th = pm.height();
        if (placeholder) pm.fill(kPlaceholderColor);
        const int tx = inner.left() + (inner.right() - inner.left() - tw + 1) / 2;
        const int ty = inner.bottom() - th - lineH - nameH - 9;
        painter->drawPixmap(QRect(tx, ty, tw, th), pm);
        if (placeholder) {
            const int os = osIconId(cell.value(kQDServerListCellDataServerOS).toString());
            painter->drawPixmap(
                tx + (tw - kGridPreviewIconSize) / 2, ty + (th - kGridPreviewIconSize) / 2,
                scaledPixmap(iconForId(os), QSize(kGridPreviewIconSize, kGridPreviewIconSize)));
        }
        painter->save();
        painter->setPen(kFrameColor);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRect(QPoint(tx, ty), QPoint(tx + tw - 1, ty + th - 1)));
        painter->restore();
        if (isConnecting(cell)) {
            const int frame = cell.value(kQDServerListCellDataSpinnerState).toInt();
            if (frame < spinnerFrames_.size())
                painter->drawPixmap(
                    tx + (tw - kSpinnerSize) / 2, ty + (th - kSpinnerSize) / 2,
                    scaledPixmap(spinnerFrames_.at(frame), QSize(kSpinnerSize, kSpinnerSize)));
        }
    }

    // The name line, with the star at its right end.
    painter->save();
    painter->setFont(nameF);
    painter->setPen(kNameColor);
    painter->drawText(QPoint(inner.left(), inner.bottom() - lineH - 6),
                      cell.value(kQDServerListCellDataNameTruncated).toString());
    painter->restore();
    if (cell.value(kQDServerListCellDataMatchingStored).toBool()) {
        const int state = starState(cell);
        const int id = state == kQDServerListElementIdle      ? kQDServerListIconStar
                       : state == kQDServerListElementHovered ? kQDServerListIconStarHovered
                       : state == kQDServerListElementPressed ? kQDServerListIconStarPressed
                                                              : 0;
        if (id != 0) painter->drawPixmap(starRect(r, cell).topLeft(), pixmapForId(id));
    }

    // The second line: the address at the left, the labels and the online dot right-aligned.
    const int top2 = inner.top() + box.height() + nameH + 10;
    int x = inner.right() + 1;
    if (cell.value(kQDServerListCellDataIsOnline).toBool()) {
        x -= dot;
        painter->save();
        const QColor online = themeColor(kQDThemeColorOnlineIndicator, kQDThemeStateNormal);
        painter->setPen(online);
        painter->setBrush(online);
        painter->drawEllipse(QPointF(x + dot / 2, top2 + (lineH - dot) / 2 + 1 + dot / 2), dot / 2, dot / 2);
        painter->restore();
        x -= kMarkSpacing;
    }
    painter->save();
    painter->setFont(addressF);
    painter->setPen(kAddressColor);
    const QVariantList labels = cell.value(kQDServerListCellDataProtocols).toList();
    const QFontMetrics addressMetrics(painter->font());
    for (int i = labels.size() - 1; i >= 0; --i) {
        const QString label = labels.at(i).toString();
        const int advance = addressMetrics.horizontalAdvance(label);
        painter->drawText(QRect(QPoint(x - advance, top2), QPoint(x - 1, top2 + lineH - 1)),
                          Qt::AlignLeft | Qt::AlignVCenter, label);
        x -= advance;
        if (i != 0) x -= kMarkSpacing;
    }
    int ax = inner.left();
    if (cell.value(kQDServerListCellDataIsCloud).toBool()) {
        painter->drawPixmap(inner.left(), top2 + (lineH - cloud.height()) / 2 + 1,
                            pixmapForId(kQDServerListIconCloud));
        ax = inner.left() + cloud.width() + kMarkSpacing;
    }
    painter->drawText(QRect(QPoint(ax, top2), QPoint(inner.right() + ax - inner.left(), top2 + lineH - 1)),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      cell.value(kQDServerListCellDataAddressTruncated).toString());
    painter->restore();
    painter->restore();
}

QRect QDServerListDelegateGrid::starButtonRect(const QRect& cellRect, const QVariantMap& cell) const {
    return starRect(cellRect, cell);
}
