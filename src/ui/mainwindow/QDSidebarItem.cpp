#include "ui/mainwindow/QDSidebarItem.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "media/imaging/coders/NImageCoder.h"
#include "ui/mainwindow/QDSidebarTheme.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

int iconArea() {
    return std::max(qdSidebarMetric(kQDSidebarMetricIconColumnWidth),
                    qdSidebarMetric(kQDSidebarMetricSmallIconSize));
}

// Whether the picture's bytes are small enough and, where its header tells, its sides too: checked
// before anything is decoded.
bool pictureSizeAllowed(NData* image) {
    if (!image || image->length() == 0 || image->length() > static_cast<uint64_t>(kQDSidebarPictureMaxBytes))
        return false;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(image->bytes()),
                                               static_cast<int>(image->length()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    return !size.isValid() ||
           (size.width() <= kQDSidebarPictureMaxSide && size.height() <= kQDSidebarPictureMaxSide);
}

}  // namespace

QDSidebarItem::QDSidebarItem(int kind, QWidget* parent) : QPushButton(parent), kind_(kind) {
    setFlat(true);
    setMouseTracking(true);
    setAcceptDrops(true);
    setContextMenuPolicy(kind == kQDSidebarItemKindQuickConnect ? Qt::NoContextMenu : Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &QDSidebarItem::contextMenuRequested);
    setFixedHeight(qdSidebarMetric(kind == kQDSidebarItemKindCloud ? kQDSidebarMetricTallRowHeight
                                                                   : kQDSidebarMetricRowHeight));
    const QString folder = QString::fromLatin1(kQDSidebarFolder);
    switch (kind) {
        case kQDSidebarItemKindCloud:
            icon_ = qdIconNamed(QString::fromLatin1(kQDSidebarCloudName),
                                QString::fromLatin1(kQDSidebarRootFolder));
            selectedIcon_ = qdIconNamed(QString::fromLatin1(kQDSidebarCloudSelectedName),
                                        QString::fromLatin1(kQDSidebarRootFolder));
            break;
        case kQDSidebarItemKindQuickConnect:
            icon_ = qdIconNamed(QString::fromLatin1(kQDSidebarQuickConnectName), folder);
            selectedIcon_ = qdIconNamed(QString::fromLatin1(kQDSidebarQuickConnectSelectedName), folder);
            break;
        default:
            icon_ = qdIconNamed(QString::fromLatin1(kQDSidebarNearbyName), folder);
            selectedIcon_ = qdIconNamed(QString::fromLatin1(kQDSidebarNearbySelectedName), folder);
            break;
    }
}

QFont QDSidebarItem::titleFont() const {
    QFont f = font();
    f.setPixelSize(std::max(
        1, qdSidebarMetric(kind_ == kQDSidebarItemKindCloud ? kQDSidebarMetricTitleFontSize
                                                            : kQDSidebarMetricCompactTitleFontSize)));
    return f;
}

QFont QDSidebarItem::subtitleFont() const {
    QFont f = font();
    f.setPixelSize(std::max(1, qdSidebarMetric(kQDSidebarMetricDetailFontSize)));
    return f;
}

QFont QDSidebarItem::counterFont() const {
    QFont f = font();
    f.setPixelSize(std::max(1, qdSidebarMetric(kQDSidebarMetricCounterFontSize)));
    return f;
}

QString QDSidebarItem::counterText() const {
    if (count_ == 0) return QString();
    return count_ > static_cast<quint64>(kQDSidebarCounterLimit)
               ? QString::fromLatin1(kQDSidebarCounterOverflowText)
               : QString::number(count_);
}

QRect QDSidebarItem::textRect() const {
    QRect r = rect();
    r.setLeft(r.left() + qdSidebarMetric(kQDSidebarMetricLeftMargin) + iconArea() +
              qdSidebarMetric(kQDSidebarMetricIconTextSpacing));
    r.setRight(r.right() - qdSidebarMetric(kQDSidebarMetricRightMargin));
    if (kind_ == kQDSidebarItemKindNearby && count_ != 0)
        r.setRight(r.right() -
                   QFontMetrics(counterFont())
                       .horizontalAdvance(QString::fromLatin1(kQDSidebarCounterOverflowText)) -
                   qdSidebarMetric(kQDSidebarMetricCounterSpacing));
    return r;
}

void QDSidebarItem::elide() {
    const QRect t = textRect();
    const int width = std::max(0, t.right() - t.left() + 1);
    elidedTitle_ = QFontMetrics(titleFont()).elidedText(title_, Qt::ElideRight, width);
    if (!subtitle_.isEmpty())
        elidedSubtitle_ = QFontMetrics(subtitleFont()).elidedText(subtitle_, Qt::ElideRight, width);
    else
        elidedSubtitle_.clear();
}

void QDSidebarItem::setTitle(const QString& title) {
    title_ = title;
    elide();
    update();
}

void QDSidebarItem::setSubtitle(const QString& subtitle) {
    subtitle_ = subtitle;
    elide();
    update();
}

void QDSidebarItem::setCount(quint64 count) {
    count_ = count;
    elide();
    update();
}

void QDSidebarItem::setPicture(NData* image) {
    if (!image) {
        picture_ = QPixmap();
        update();
        return;
    }
    if (!pictureSizeAllowed(image)) {
        update();
        return;
    }
    NRef<NBitmap> bitmap = NBitmap::bitmapWithFormat(NBitmapFormatBGRA32);
    if (!bitmap || NImageDecoder::decodeImageData(image, bitmap.get()).code() != NResultOK) {
        update();
        return;
    }
    const NIntSize size = bitmap->size();
    if (size.width <= 0 || size.height <= 0 || size.width > kQDSidebarPictureMaxSide ||
        size.height > kQDSidebarPictureMaxSide) {
        update();
        return;
    }
    const int w = static_cast<int>(size.width);
    const int h = static_cast<int>(size.height);
    QImage pixels(w, h, QImage::Format_ARGB32);
    bitmap->lockPixels();
    const int64_t rowBytes = std::min<int64_t>(bitmap->bytesPerRow(), static_cast<int64_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bitmap->rowAddress(bitmap->flipped() ? h - 1 - y : y);
        // ARGB32 is stored B, G, R, A on a little-endian machine, the bitmap's own order.
        if (row) std::memcpy(pixels.scanLine(y), row, static_cast<size_t>(rowBytes));
    }
    bitmap->unlockPixels();
    QImage round(w, h, QImage::Format_ARGB32);
    round.fill(Qt::transparent);
    {
        QPainter painter(&round);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(pixels));
        painter.drawEllipse(QRect(0, 0, w - 1, h - 1));
    }
    picture_ = QPixmap::fromImage(round);
    update();
}

void QDSidebarItem::mousePressEvent(QMouseEvent* event) {
    // Clicking the current entry changes nothing.
    if (isChecked()) {
        event->ignore();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void QDSidebarItem::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    elide();
}

void QDSidebarItem::dragEnterEvent(QDragEnterEvent* event) {
    event->accept();
}

void QDSidebarItem::dragMoveEvent(QDragMoveEvent* event) {
    event->ignore();
}

void QDSidebarItem::paintEvent(QPaintEvent* event) {
    QStyleOptionButton option;
    initStyleOption(&option);
    uint8_t state = kQDSidebarStateNormal;
    if (option.state & QStyle::State_On)
        state = kQDSidebarStateSelected;
    else if (option.state & QStyle::State_MouseOver)
        state = kQDSidebarStateHovered;
    QPainter painter(this);
    painter.fillRect(event->rect(), qdSidebarColor(kQDThemeColorSidebarItemBackground, state));

    QRect r = rect();
    r.setLeft(r.left() + qdSidebarMetric(kQDSidebarMetricLeftMargin));
    r.setRight(r.right() - qdSidebarMetric(kQDSidebarMetricRightMargin));
    const double dpr = qdDevicePixelRatio();
    int side = qdSidebarMetric(kind_ == kQDSidebarItemKindCloud ? kQDSidebarMetricIconColumnWidth
                                                                : kQDSidebarMetricSmallIconSize);
    QPixmap image;
    if (!picture_.isNull()) {
        const int pixels = static_cast<int>(std::lround(side * dpr));
        image = picture_.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        if (kind_ == kQDSidebarItemKindCloud) side = qdSidebarMetric(kQDSidebarMetricCloudIconSize);
        const int pixels = static_cast<int>(std::lround(side * dpr));
        const QIcon& icon = (state == kQDSidebarStateSelected) ? selectedIcon_ : icon_;
        if (!icon.isNull() && pixels > 0)
            image = icon.pixmap(QSize(pixels, pixels), QIcon::Normal, QIcon::Off)
                        .scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const int area = qdSidebarMetric(kQDSidebarMetricIconColumnWidth);
    if (!image.isNull()) {
        image.setDevicePixelRatio(dpr);
        const int h = static_cast<int>(image.height() / dpr);
        painter.drawPixmap(r.left() + (area - side) / 2, r.top() + (r.bottom() - r.top() - h + 1) / 2, image);
    }
    QRect t = r;
    t.setLeft(r.left() + area + qdSidebarMetric(kQDSidebarMetricIconTextSpacing));
    const QFont title = titleFont();
    if (kind_ != kQDSidebarItemKindCloud || subtitle_.isEmpty()) {
        painter.setPen(qdSidebarColor(kQDThemeColorSidebarItemTitle, state));
        painter.setFont(title);
        painter.drawText(t, Qt::AlignLeft | Qt::AlignVCenter, elidedTitle_);
    } else {
        const QFont detail = subtitleFont();
        const QFontMetrics m1(title);
        const QFontMetrics m2(detail);
        const int top = t.top() - 2 + (t.bottom() - t.top() - m1.height() - m2.height() + 1) / 2;
        painter.setPen(qdSidebarColor(kQDThemeColorSidebarItemTitle, state));
        painter.setFont(title);
        painter.drawText(QPoint(t.left(), top + m1.height() - m1.descent() / 2), elidedTitle_);
        painter.setPen(qdSidebarColor(kQDThemeColorSidebarItemDetail, state));
        painter.setFont(detail);
        painter.drawText(QPoint(t.left(), top + m1.height() + m2.height() - m2.descent() / 2),
                         elidedSubtitle_);
    }
    if (count_ != 0) {
        const QFont counter = counterFont();
        painter.setFont(counter);
        const int advance =
            QFontMetrics(counter).horizontalAdvance(QString::fromLatin1(kQDSidebarCounterOverflowText));
        const QRect box(QPoint(r.right() - advance, r.top()), QPoint(r.right() - 1, r.bottom()));
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, counterText());
    }
}

// ---- section label ----

QDSidebarSectionLabel::QDSidebarSectionLabel(const QString& text, QWidget* parent)
    : QLabel(text.toUpper(), parent) {
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(qdSidebarMetric(kQDSidebarMetricRowHeight));
}

void QDSidebarSectionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), qdSidebarColor(kQDThemeColorSidebarItemBackground, kQDSidebarStateNormal));
    QFont f = painter.font();
    f.setPixelSize(std::max(1, qdSidebarMetric(kQDSidebarMetricSectionTitleFontSize)));
    f.setWeight(QFont::DemiBold);
    painter.setFont(f);
    QRect r = rect();
    r.setLeft(r.left() + qdSidebarMetric(kQDSidebarMetricLeftMargin));
    painter.setPen(qdSidebarColor(kQDThemeColorSidebarSectionTitle, kQDSidebarStateNormal));
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text());
}

void QDSidebarSectionLabel::dragEnterEvent(QDragEnterEvent* event) {
    event->accept();
}

void QDSidebarSectionLabel::dragMoveEvent(QDragMoveEvent* event) {
    event->ignore();
}

// ---- tab order ----

void QDSidebarTabOrder::addObject(QObject* object) {
    objects_.removeAll(object);
    objects_.append(object);
}

bool QDSidebarTabOrder::selectNext(QObject* object) {
    const int at = objects_.indexOf(object);
    if (at < 0 || at + 1 >= objects_.count()) return false;
    emit selectObject(objects_.at(at + 1));
    return true;
}

bool QDSidebarTabOrder::selectPrevious(QObject* object) {
    const int at = objects_.indexOf(object);
    if (at <= 0) return false;
    emit selectObject(objects_.at(at - 1));
    return true;
}
