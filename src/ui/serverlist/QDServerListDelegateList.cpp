#include "ui/serverlist/QDServerListDelegateList.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "ui/serverlist/QDServerListCellData.h"
#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListPainterSupport.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

using namespace qdserverlistpaint;

namespace {

// The thumbnail box starts this far from the row's left edge; its height is the row's less 9 pixels
// and its width 1.33 times that.
constexpr int kThumbnailLeft = 20;
constexpr int kThumbnailHeightLoss = 9;
constexpr double kThumbnailAspect = 1.33;
constexpr int kTextGap = 20;
constexpr int kListPreviewIconSize = 32;
// The right column (spinner or star): at least the spinner's width, 19 pixels from the right edge.
constexpr int kRightColumnMinimum = 38;
constexpr int kRightColumnGap = 19;
constexpr int kSeparatorIndent = 19;
constexpr int kBadgeRadius = 4;
const QString kOnlineBadge = QStringLiteral("__isonline__");
const QString kEllipsisBadge = QStringLiteral("...");

QHash<QString, QPixmap>& badgeCache() {
    // Pixmaps must go before the application object: the cache empties when it is destroyed.
    static QHash<QString, QPixmap>* cache = [] {
        auto* hash = new QHash<QString, QPixmap>;
        if (QCoreApplication* application = QCoreApplication::instance())
            QObject::connect(application, &QObject::destroyed, [hash] { hash->clear(); });
        return hash;
    }();
    return *cache;
}

}  // namespace

QDServerListDelegateList::QDServerListDelegateList(QObject* parent)
    : QDServerListStarDelegate(parent),
      nameFont_(fontWithMetric(kQDThemeMetricListNameFontSize)),
      addressFont_(fontWithMetric(kQDThemeMetricListAddressFontSize)),
      badgeFont_(fontWithMetric(kQDThemeMetricListBadgeFontSize)) {
    loadIcons();
}

void QDServerListDelegateList::loadIcons() {
    const bool high = qdIsHighDpi();
    icons_.insert(kQDServerListIconStar,
                  qdIconNamed(kQDServerListListStarName, kQDServerListListStarFolder, high));
    icons_.insert(kQDServerListIconStarHovered,
                  qdIconNamed(kQDServerListListStarHoverName, kQDServerListListStarFolder, high));
    icons_.insert(kQDServerListIconStarPressed,
                  qdIconNamed(kQDServerListListStarPressedName, kQDServerListListStarFolder, high));
    loadCommonIcons(&icons_, &spinnerFrames_);
}

QSize QDServerListDelegateList::rowSize() {
    return QSize(-1, themeMetric(kQDThemeMetricListRowHeight));
}

QSize QDServerListDelegateList::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return rowSize();
}

QSize QDServerListDelegateList::iconSize(int id) const {
    return logicalIconSize(iconForId(id));
}

QSize QDServerListDelegateList::logicalIconSize(const QIcon& icon) {
    return qdserverlistpaint::logicalIconSize(icon);
}

QPixmap QDServerListDelegateList::scaledPixmap(const QIcon& icon, const QSize& size) {
    return qdserverlistpaint::scaledPixmap(icon, size);
}

QPixmap QDServerListDelegateList::pixmapForId(int id) const {
    return scaledPixmap(iconForId(id), iconSize(id));
}

QPixmap QDServerListDelegateList::thumbnailPixmap(const QByteArray& bytes) {
    return qdserverlistpaint::thumbnailPixmap(bytes);
}

int QDServerListDelegateList::starColumnWidth() const {
    return std::max(kRightColumnMinimum, iconSize(kQDServerListIconStar).width()) + 30;
}

int QDServerListDelegateList::nameInset(bool withStar) const {
    const int rowHeight = themeMetric(kQDThemeMetricListRowHeight);
    const int inset =
        static_cast<int>((rowHeight - 10) * kThumbnailAspect + kThumbnailLeft + kTextGap) + kTextGap;
    return withStar ? inset + starColumnWidth() : inset;
}

int QDServerListDelegateList::badgeWidth(const QString& text) const {
    return QFontMetrics(badgeFont_).horizontalAdvance(text) + 8;
}

int QDServerListDelegateList::badgeHeight() const {
    return QFontMetrics(badgeFont_).height() + 4;
}

int QDServerListDelegateList::badgeCacheSize() {
    return badgeCache().size();
}

QPixmap QDServerListDelegateList::badgePixmap(const QString& text, bool first, bool last) const {
    const QString key = QStringLiteral("%1%2%3").arg(text).arg(first ? 1 : 0).arg(last ? 1 : 0);
    QHash<QString, QPixmap>& cache = badgeCache();
    auto cached = cache.constFind(key);
    if (cached != cache.constEnd()) return cached.value();

    const int h = badgeHeight();
    const int w = text == kOnlineBadge ? h : badgeWidth(text);
    const double dpr = qdDevicePixelRatio();
    QPixmap pixmap(static_cast<int>(w * dpr), static_cast<int>(h * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setFont(badgeFont_);
        const QColor colour = themeColor(kQDThemeColorListBadge, kQDThemeStateNormal);
        painter.setPen(colour);
        painter.setBrush(colour);
        const QRect r(0, 0, w, h);
        // One bar of badges, rounded only at its outer ends.
        if (first && last) {
            painter.drawRoundedRect(r, kBadgeRadius, kBadgeRadius);
        } else if (!first && !last) {
            painter.drawRect(r);
        } else if (first) {
            painter.drawRoundedRect(r.adjusted(0, 0, -kBadgeRadius, 0), kBadgeRadius, kBadgeRadius);
            painter.drawRect(r.adjusted(kBadgeRadius, 0, 0, 0));
        } else {
            painter.drawRoundedRect(r.adjusted(kBadgeRadius, 0, 0, 0), kBadgeRadius, kBadgeRadius);
            painter.drawRect(r.adjusted(0, 0, -kBadgeRadius, 0));
        }
        if (text == kOnlineBadge) {
            const QColor online = themeColor(kQDThemeColorOnlineIndicator, kQDThemeStateNormal);
            const double radius = themeMetric(kQDThemeMetricOnlineIndicatorSize) / 2.0;
            painter.setPen(online);
            painter.setBrush(online);
            painter.drawEllipse(QPointF(w / 2, h / 2), radius, radius);
        } else {
            painter.setPen(Qt::white);
            painter.drawText(r, Qt::AlignCenter, text);
        }
    }
    cache.insert(key, pixmap);
    return pixmap;
}

int QDServerListDelegateList::drawBadge(QPainter* painter, const QPoint& position, const QString& text,
                                        bool first, bool last) const {
    const QPixmap pixmap = badgePixmap(text, first, last);
    painter->drawPixmap(position, pixmap);
    return static_cast<int>(pixmap.width() / qdDevicePixelRatio());
}

void QDServerListDelegateList::drawThumbnail(QPainter* painter, const QRect& r,
                                             const QVariantMap& cell) const {
    const int boxH = r.bottom() - r.top() - kThumbnailHeightLoss;
    const double boxW = boxH * kThumbnailAspect;
    QPixmap source = thumbnailPixmap(cell.value(kQDServerListCellDataThumbnail).toByteArray());
    const bool placeholder = source.isNull();
    if (placeholder) source = QPixmap(kPlaceholderWidth, kPlaceholderHeight);
    QPixmap pm = fittedPixmap(source, QSize(static_cast<int>(boxW), boxH), false);
    if (pm.isNull()) return;
    const int w = pm.width();
    const int h = pm.height();
    if (placeholder) pm.fill(kPlaceholderColor);
    const int y = r.top() + 4 + boxH / 2 - h / 2;
    const int x = static_cast<int>(r.left() + kThumbnailLeft + boxW - w - 1.0);
    painter->save();
    painter->setPen(kFrameColor);
    painter->drawLine(x, y, x + w + 1, y);
    painter->drawLine(x + w + 1, y, x + w + 1, y + h + 1);
    painter->drawLine(x + w + 1, y + h + 1, x, y + h + 1);
    painter->drawLine(x, y + h + 1, x, y);
    painter->drawPixmap(QPointF(x + 0.5, y + 0.5), pm);
    if (placeholder) {
        const int os = osIconId(cell.value(kQDServerListCellDataServerOS).toString());
        painter->drawPixmap(
            QPointF(x + (w - kListPreviewIconSize) / 2 + 0.5, y + (h - kListPreviewIconSize) / 2 + 0.5),
            scaledPixmap(iconForId(os), QSize(kListPreviewIconSize, kListPreviewIconSize)));
    }
    painter->restore();
}

QRect QDServerListDelegateList::starRect(const QRect& r) const {
    const QSize star = iconSize(kQDServerListIconStar);
    const int colW = std::max(kRightColumnMinimum, star.width());
    const int colX = r.right() - colW - kRightColumnGap;
    return QRect(colX + (colW - star.width()) / 2, r.top() + (r.bottom() - r.top() + 1 - star.height()) / 2,
                 star.width(), star.height());
}

void QDServerListDelegateList::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const QVariantMap cell = index.data(Qt::DisplayRole).toMap();
    if (cell.isEmpty()) return;
    const QRect r = option.rect;
    painter->save();
    painter->fillRect(r, Qt::white);
    painter->setClipRect(r, Qt::ReplaceClip);
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;

    painter->save();
    painter->setPen(QPen(kFrameColor, 1.0));
    painter->drawLine(QPointF(r.left() + kSeparatorIndent, r.bottom() + 0.5),
                      QPointF(r.right() + 1, r.bottom() + 0.5));
    painter->restore();
    const uint8_t state = !selected ? kQDThemeStateNormal
                          : active  ? kQDThemeStateSelected
                                    : kQDThemeStateSelectedInactive;
    painter->fillRect(QRect(QPoint(r.left(), r.top()), QPoint(r.right(), r.bottom() - 1)),
                      themeColor(kQDThemeColorListRowBackground, state));

    drawThumbnail(painter, r, cell);

    const bool online = cell.value(kQDServerListCellDataIsOnline).toBool();
    const QVariantList protocols = cell.value(kQDServerListCellDataProtocols).toList();
    const int nameH = textHeight(nameFont_);
    const QSize cloud = iconSize(kQDServerListIconCloud);
    const int lineH = std::max(textHeight(addressFont_), cloud.height());
    int total = nameH + 15 + lineH;
    if (!protocols.isEmpty() || online) total += badgeHeight();
    const int offset = r.bottom() - r.top() + 1 > total ? (r.bottom() - r.top() - total + 1) / 2 + nameH : 0;
    const int baseline = r.top() + offset;
    const int textX = static_cast<int>((r.bottom() - r.top() - kThumbnailHeightLoss) * kThumbnailAspect +
                                       (r.left() + kThumbnailLeft) + static_cast<double>(kTextGap));

    painter->setFont(nameFont_);
    painter->setPen(kNameColor);
    painter->drawText(QPoint(textX, baseline), cell.value(kQDServerListCellDataNameTruncated).toString());

    const int top2 = baseline + 5;
    int ax = textX;
    if (cell.value(kQDServerListCellDataIsCloud).toBool()) {
        painter->drawPixmap(textX, top2 + (lineH - cloud.height()) / 2 + 1,
                            pixmapForId(kQDServerListIconCloud));
        ax = textX + cloud.width() + kMarkSpacing;
    }
    painter->setFont(addressFont_);
    painter->setPen(kAddressColor);
    painter->drawText(QRect(QPoint(ax, top2), QPoint(r.right() - r.left() + ax, top2 + lineH - 1)),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      cell.value(kQDServerListCellDataAddressTruncated).toString());

    const int top3 = top2 + lineH + 10;
    int bx = textX;
    if (online) bx += drawBadge(painter, QPoint(bx, top3), kOnlineBadge, true, protocols.isEmpty()) + 1;
    const int ellipsis = badgeWidth(kEllipsisBadge);
    for (int i = 0; i < protocols.size(); ++i) {
        const QString label = protocols.at(i).toString();
        const bool first = i == 0 && !online;
        const bool last = i == protocols.size() - 1;
        const int w = badgeWidth(label);
        if ((last && bx + w <= r.right()) || (!last && bx + w + ellipsis < r.right())) {
            bx += drawBadge(painter, QPoint(bx, top3), label, first, last) + 1;
        } else {
            drawBadge(painter, QPoint(bx, top3), kEllipsisBadge, first, last);
            break;
        }
    }

    const int state3 = cell.value(kQDServerListCellDataConnectionState).toInt();
    const int spinner = cell.value(kQDServerListCellDataSpinnerState).toInt();
    const int colW = std::max(kRightColumnMinimum, iconSize(kQDServerListIconStar).width());
    const int colX = r.right() - colW - kRightColumnGap;
    if (spinner >= 0 && state3 >= kQDServerListConnectionEstablishing &&
        state3 <= kQDServerListConnectionError) {
        if (spinner < spinnerFrames_.size())
            painter->drawPixmap(colX + (colW - kSpinnerSize) / 2, r.top() + (r.bottom() - r.top() - 37) / 2,
                                scaledPixmap(spinnerFrames_.at(spinner), QSize(kSpinnerSize, kSpinnerSize)));
    } else if (cell.value(kQDServerListCellDataMatchingStored).toBool()) {
        const int s = starState(cell);
        const int id = s == kQDServerListElementIdle      ? kQDServerListIconStar
                       : s == kQDServerListElementHovered ? kQDServerListIconStarHovered
                                                          : kQDServerListIconStarPressed;
        painter->drawPixmap(starRect(r).topLeft(), pixmapForId(id));
    }
    painter->restore();
}

QRect QDServerListDelegateList::starButtonRect(const QRect& cellRect, const QVariantMap&) const {
    return starRect(cellRect);
}
