#include "ui/serverlist/QDServerListPainterSupport.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QModelIndex>
#include <QtMath>
#include <cmath>

#include "ui/serverlist/QDServerListModel.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"
#include "widgets/QDTheme.h"

namespace qdserverlistpaint {

int roundHalfUp(double value) {
    return static_cast<int>(std::floor(value + 0.5));
}

int textHeight(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.height() - metrics.leading();
}

QColor themeColor(uint16_t element, uint8_t state) {
    return QDTheme::sharedColor(element, state);
}

int themeMetric(uint16_t element) {
    return QDTheme::sharedMetric(element);
}

QFont fontWithMetric(uint16_t element) {
    QFont font = QApplication::font();
    const int size = themeMetric(element);
    if (size > 0) font.setPixelSize(size);
    return font;
}

void loadCommonIcons(QMap<int, QIcon>* icons, QList<QIcon>* spinnerFrames) {
    const bool high = qdIsHighDpi();
    icons->insert(kQDServerListIconCloud, qdIconNamed(kQDServerListCloudName, kQDServerListFolder, high));
    icons->insert(kQDServerListIconPreviewOther,
                  qdIconNamed(kQDServerListPreviewOtherName, kQDServerListPreviewOtherFolder, high));
    icons->insert(kQDServerListIconPreviewLinux,
                  qdIconNamed(kQDServerListPreviewLinuxName, kQDServerListOSThumbsFolder, high));
    icons->insert(kQDServerListIconPreviewMac,
                  qdIconNamed(kQDServerListPreviewMacName, kQDServerListOSThumbsFolder, high));
    icons->insert(kQDServerListIconPreviewWin,
                  qdIconNamed(kQDServerListPreviewWinName, kQDServerListOSThumbsFolder, high));
    for (int i = 1; i <= kQDServerListBigSpinnerFrameCount; ++i)
        spinnerFrames->append(qdIconNamed(QString::fromLatin1(kQDServerListBigSpinnerName).arg(i),
                                          kQDServerListBigSpinnerFolder, high));
}

int osIconId(const QString& serverOS) {
    if (serverOS == QLatin1String("macosx")) return kQDServerListIconPreviewMac;
    if (serverOS == QLatin1String("windows")) return kQDServerListIconPreviewWin;
    if (serverOS == QLatin1String("linux")) return kQDServerListIconPreviewLinux;
    return kQDServerListIconPreviewOther;
}

QSize logicalIconSize(const QIcon& icon) {
    if (icon.isNull()) return QSize(-1, -1);
    const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    if (sizes.isEmpty()) return QSize(-1, -1);
    const double ratio = qdIsHighDpi() ? 2.0 : qdDevicePixelRatio();
    return QSize(roundHalfUp(sizes.first().width() / ratio), roundHalfUp(sizes.first().height() / ratio));
}

QPixmap scaledPixmap(const QIcon& icon, const QSize& size) {
    if (icon.isNull() || size.width() <= 0 || size.height() <= 0) return QPixmap();
    const double dpr = qdDevicePixelRatio();
    const QSize pixels(roundHalfUp(size.width() * dpr), roundHalfUp(size.height() * dpr));
    QPixmap pixmap = icon.pixmap(pixels, QIcon::Normal, QIcon::Off);
    if (pixmap.isNull()) return pixmap;
    pixmap = pixmap.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QPixmap thumbnailPixmap(const QByteArray& bytes) {
    QPixmap pixmap;
    if (!bytes.isEmpty()) pixmap.loadFromData(bytes);
    return pixmap;
}

QPixmap fittedPixmap(const QPixmap& source, const QSize& box, bool scaleUp) {
    if (source.isNull() || box.width() <= 0 || box.height() <= 0) return QPixmap();
    // A QIcon's pixmap for a size never grows a smaller picture; the grid then scales to the box.
    QPixmap pixmap = QIcon(source).pixmap(box, QIcon::Normal, QIcon::Off);
    if (scaleUp) pixmap = pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(1.0);
    return pixmap;
}

QVariantMap hoverCellData(const ButtonsHitTest& hits) {
    QVariantMap states;
    for (auto it = hits.constBegin(); it != hits.constEnd(); ++it)
        if (it.value()) states.insert(it.key(), kQDServerListElementHovered);
    QVariantMap values;
    values.insert(kQDServerListCellEntireCell, kQDServerListElementHovered);
    values.insert(kQDServerListCellButtonsState, states);
    return values;
}

QVariantMap pressCellData(const ButtonsHitTest& hits, const QVariantMap& cell, bool* isStar,
                          bool* buttonPressed) {
    QVariantMap states = cell.value(kQDServerListCellButtonsState).toMap();
    bool pressed = false;
    for (auto it = hits.constBegin(); it != hits.constEnd(); ++it) {
        if (!it.value() || !states.contains(it.key())) continue;
        if (states.value(it.key()).toInt() != kQDServerListElementHovered) continue;
        states.insert(it.key(), kQDServerListElementPressed);
        pressed = true;
        if (isStar) *isStar = it.key() == kQDServerListStarButton;
    }
    *buttonPressed = pressed;
    QVariantMap values = cell;
    values.insert(kQDServerListCellButtonsState, states);
    if (!pressed) values.insert(kQDServerListCellEntireCell, kQDServerListElementPressed);
    return values;
}

QVariantMap releaseCellData(const ButtonsHitTest& hits, const QVariantMap& cell, QDServerListModel* model,
                            const QModelIndex& index, bool* buttonPressed) {
    QVariantMap states = cell.value(kQDServerListCellButtonsState).toMap();
    bool clicked = false;
    for (auto it = hits.constBegin(); it != hits.constEnd(); ++it) {  // QMap: name order
        if (!it.value()) continue;
        const int old = states.value(it.key()).toInt();
        states.insert(it.key(), kQDServerListElementHovered);
        if (old == kQDServerListElementPressed) {
            if (model) model->cellButtonClicked(index, it.key());
            clicked = true;
            break;
        }
    }
    *buttonPressed = *buttonPressed && !clicked;
    QVariantMap values = cell;
    values.insert(kQDServerListCellButtonsState, states);
    if (!clicked) values.insert(kQDServerListCellEntireCell, kQDServerListElementHovered);
    return values;
}

int starState(const QVariantMap& cell) {
    return cell.value(kQDServerListCellButtonsState).toMap().value(kQDServerListStarButton).toInt();
}

}  // namespace qdserverlistpaint
