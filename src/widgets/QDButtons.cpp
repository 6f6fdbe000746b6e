#include "widgets/QDButtons.h"

#include <QEvent>
#include <QFile>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QSplitterHandle>
#include <QStyleOption>
#include <QTimer>

#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

// ---- QDSpinner ----

QDSpinner::QDSpinner(QWidget* parent) : QLabel(parent) {
    double ratio = qdDevicePixelRatio();
    setFixedSize(int(20 * ratio), int(20 * ratio));
    for (int i = 1; i <= kFrameCount; ++i)
        frames_.append(
            qdIconNamed(QString::fromLatin1(kQDSpinnerName).arg(i), QLatin1String(kQDSpinnerFolder)));
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &QDSpinner::timerTimeoutSlot);
    frameIndex_ = 0;
    cycleDuration_ = 800;
    timer_->setInterval(cycleDuration_ / kFrameCount);
}

QDSpinner::~QDSpinner() {
    if (timer_->isActive()) timer_->stop();
}

void QDSpinner::start() {
    QMutexLocker locker(&mutex_);
    if (timer_->isActive()) return;
    frameIndex_ = 0;
    timer_->start();
    show();
}

void QDSpinner::stop() {
    QMutexLocker locker(&mutex_);
    hide();
    timer_->stop();
}

int QDSpinner::frameIndex() const {
    QMutexLocker locker(&mutex_);
    return frameIndex_;
}

bool QDSpinner::isRunning() const {
    return timer_->isActive();
}

int QDSpinner::interval() const {
    return timer_->interval();
}

void QDSpinner::timerTimeoutSlot() {
    QMutexLocker locker(&mutex_);
    frameIndex_ = (frameIndex_ + 1) % kFrameCount;
    double ratio = qdDevicePixelRatio();
    QPixmap pixmap =
        frames_.value(frameIndex_).pixmap(int(20 * ratio), int(20 * ratio), QIcon::Normal, QIcon::Off);
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
    setFixedSize(20, 20);
}

// ---- QDSplitter ----

namespace {

// A handle filled with its splitter's handle colour, or drawn by the style when there is none. Like the
// style's drawing, the fill covers the contents rectangle: a handle narrower than five pixels is a wider
// widget, for the mouse, with margins masked off on both sides.
class QDSplitterFilledHandle : public QSplitterHandle {
public:
    QDSplitterFilledHandle(Qt::Orientation orientation, QDSplitter* splitter)
        : QSplitterHandle(orientation, splitter), owner_(splitter) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        const QColor color = owner_->handleColor();
        if (!color.isValid()) {
            QSplitterHandle::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.fillRect(contentsRect(), color);
    }

private:
    QDSplitter* owner_;
};

}  // namespace

QDSplitter::QDSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    connect(this, &QSplitter::splitterMoved, this, &QDSplitter::splitterMoveSlot);
}

void QDSplitter::setHandleColor(const QColor& color) {
    handleColor_ = color;
    for (int i = 0; i < count(); ++i)
        if (QSplitterHandle* each = handle(i)) each->update();
}

void QDSplitter::splitterMoveSlot(int, int) {
    moving_ = true;
}

QSplitterHandle* QDSplitter::createHandle() {
    QSplitterHandle* handle = new QDSplitterFilledHandle(orientation(), this);
    handle->installEventFilter(this);
    return handle;
}

bool QDSplitter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && moving_ && count() > 1 && watched == handle(1)) {
        moving_ = false;
        emit splitterMoveStopped();
    }
    return QSplitter::eventFilter(watched, event);
}

// ---- QDIconPushButton ----

QDIconPushButton::QDIconPushButton(QWidget* parent) : QPushButton(parent) {}

void QDIconPushButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (centerIcon_.isNull()) return;
    QPainter painter(this);
    painter.save();
    double ratio = qdDevicePixelRatio();
    QSize size = iconSize();
    QSize pixels(qRound(size.width() * ratio), qRound(size.height() * ratio));
    QPixmap pixmap = centerIcon_.pixmap(pixels, QIcon::Normal, QIcon::Off);
    if (!pixmap.isNull()) pixmap = pixmap.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    QStyleOption option;
    option.initFrom(this);
    QRect area = option.rect;
    painter.drawPixmap(QPoint(area.left() + (area.right() - area.left() - size.width() + 1) / 2,
                              area.top() + (area.bottom() - area.top() - size.height() + 1) / 2),
                       pixmap);
    painter.restore();
}

// ---- QDPushButtonWithAnimatedIcon ----

QDPushButtonWithAnimatedIcon::QDPushButtonWithAnimatedIcon(QWidget* parent) : QPushButton(parent) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &QDPushButtonWithAnimatedIcon::timerTimeoutSlot);
    setCycleDuration(800);
}

void QDPushButtonWithAnimatedIcon::addFrame(const QIcon& icon) {
    if (icon.isNull()) return;
    {
        QMutexLocker locker(&mutex_);
        frames_.append(icon);
    }
    updateInterval();
}

void QDPushButtonWithAnimatedIcon::addFrameFromFile(const QString& path) {
    if (QFile::exists(path)) addFrame(QIcon(QPixmap(path)));
}

void QDPushButtonWithAnimatedIcon::addFrames(const QList<QIcon>& icons) {
    for (const QIcon& icon : icons) addFrame(icon);
}

QList<QIcon> QDPushButtonWithAnimatedIcon::frames() const {
    QMutexLocker locker(&mutex_);
    return frames_;
}

void QDPushButtonWithAnimatedIcon::setCycleDuration(int milliseconds) {
    cycleDuration_ = milliseconds <= 0 ? 2000 : milliseconds;
    updateInterval();
}

void QDPushButtonWithAnimatedIcon::updateInterval() {
    QMutexLocker locker(&mutex_);
    if (!frames_.isEmpty()) timer_->setInterval(cycleDuration_ / frames_.size());
}

int QDPushButtonWithAnimatedIcon::interval() const {
    return timer_->interval();
}

bool QDPushButtonWithAnimatedIcon::isAnimating() const {
    return timer_->isActive();
}

void QDPushButtonWithAnimatedIcon::setTitle(const QString& title) {
    title_ = title;
    update();
}

void QDPushButtonWithAnimatedIcon::setIdleIcon(const QIcon& icon) {
    idleIcon_ = icon;
    currentIcon_ = icon;
    update();
}

void QDPushButtonWithAnimatedIcon::setImageSize(const QSize& size) {
    imageSize_ = size;
    update();
}

void QDPushButtonWithAnimatedIcon::setLeftMargin(int margin) {
    leftMargin_ = qMax(margin, 0);
    update();
}

void QDPushButtonWithAnimatedIcon::setRightMargin(int margin) {
    rightMargin_ = qMax(margin, 0);
    update();
}

void QDPushButtonWithAnimatedIcon::setSpacing(int spacing) {
    spacing_ = qMax(spacing, 0);
    update();
}

void QDPushButtonWithAnimatedIcon::setCurrentFrame(int index) {
    QMutexLocker locker(&mutex_);
    if (!frames_.isEmpty()) frameIndex_ = qMax(index, 0) % frames_.size();
}

int QDPushButtonWithAnimatedIcon::currentFrame() const {
    QMutexLocker locker(&mutex_);
    return frameIndex_;
}

int QDPushButtonWithAnimatedIcon::preferredWidth() const {
    int width = leftMargin_ + rightMargin_ + spacing_;
    if (!title_.isEmpty()) width += fontMetrics().horizontalAdvance(title_);
    if (!currentIcon_.isNull()) width += imageSize_.isNull() ? 20 : imageSize_.width();
    return width;
}

void QDPushButtonWithAnimatedIcon::start() {
    update();
    timer_->start();
    emit imageSwitchingStarted();
}

void QDPushButtonWithAnimatedIcon::pause() {
    timer_->stop();
    currentIcon_ = idleIcon_;
    update();
    emit imageSwitchingPaused();
}

void QDPushButtonWithAnimatedIcon::stop() {
    timer_->stop();
    {
        QMutexLocker locker(&mutex_);
        frameIndex_ = 0;
    }
    currentIcon_ = idleIcon_;
    update();
    emit imageSwitchingStopped();
}

void QDPushButtonWithAnimatedIcon::timerTimeoutSlot() {
    {
        QMutexLocker locker(&mutex_);
        if (frames_.isEmpty()) return;
        frameIndex_ = (frameIndex_ + 1) % frames_.size();
        currentIcon_ = frames_.at(frameIndex_);
    }
    update();
}

void QDPushButtonWithAnimatedIcon::enterEvent(QEvent* event) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void QDPushButtonWithAnimatedIcon::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void QDPushButtonWithAnimatedIcon::paintEvent(QPaintEvent* event) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    painter.save();
    QColor fill = backgroundColor_;
    if (isDown())
        fill = pressedBackgroundColor_;
    else if (hovered_ && isEnabled())
        fill = hoveredBackgroundColor_;
    painter.fillRect(event->rect(), QBrush(fill, Qt::SolidPattern));
    double ratio = qdDevicePixelRatio();
    QSize pixels = imageSize_.isNull()
                       ? QSize(int(20 * ratio), int(20 * ratio))
                       : QSize(int(imageSize_.width() * ratio), int(imageSize_.height() * ratio));
    int pw = 0, ph = 0;
    if (!currentIcon_.isNull()) {
        QPixmap pixmap = currentIcon_.pixmap(pixels, QIcon::Normal, QIcon::Off);
        pixmap.setDevicePixelRatio(ratio);
        pw = int(pixmap.width() / ratio);
        ph = int(pixmap.height() / ratio);
        int h = height();
        painter.drawPixmap(QPoint(leftMargin_, h > ph ? (h - ph) / 2 + 1 : 0), pixmap);
    }
    painter.drawText(
        QRect(QPoint(leftMargin_ + spacing_ + pw, 0), QPoint(width() - 1 - rightMargin_, height() - 1)),
        Qt::AlignLeft | Qt::AlignVCenter, title_);
    painter.restore();
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// ---- QDStyledPushButtonWithPixmap ----

QDStyledPushButtonWithPixmap::QDStyledPushButtonWithPixmap(QWidget* parent) : QPushButton(parent) {}

void QDStyledPushButtonWithPixmap::enterEvent(QEvent* event) {
    hovered_ = true;
    repaint();
    QPushButton::enterEvent(event);
}

void QDStyledPushButtonWithPixmap::leaveEvent(QEvent* event) {
    hovered_ = false;
    repaint();
    QPushButton::leaveEvent(event);
}

void QDStyledPushButtonWithPixmap::paintEvent(QPaintEvent* event) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.save();
    const QRect area = event->rect();
    // The background image of the state, one pixel wide and as high as the area, laid down as the
    // texture of a brush across the area.
    const QIcon* background = &normalBackground_;
    if (isDown())
        background = &pressedBackground_;
    else if (hovered_)
        background = &hoveredBackground_;
    else if (isChecked())
        background = &checkedBackground_;
    if (!background->isNull() && area.height() > 0) {
        QPixmap strip = background->pixmap(QSize(1, area.height()), QIcon::Normal, QIcon::Off);
        if (!strip.isNull()) {
            strip = strip.scaled(1, area.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QBrush brush(strip);
            brush.setTransform(QTransform::fromTranslate(area.left(), area.top()));
            painter.fillRect(area, brush);
        }
    }
    QSize size = leftIconSize_.isNull() ? QSize(32, 32) : leftIconSize_;
    int pw = 0, ph = 0;
    QPixmap pixmap;
    if (!leftIcon_.isNull() && size.width() > 0 && size.height() > 0) {
        pixmap = leftIcon_.pixmap(size, QIcon::Normal, QIcon::Off);
        if (!pixmap.isNull()) {
            pw = int(pixmap.width() / pixmap.devicePixelRatio());
            ph = int(pixmap.height() / pixmap.devicePixelRatio());
        }
    }
    int h = height();
    if (!pixmap.isNull())
        painter.drawPixmap(QPoint(area.left() + 10, h > ph ? area.top() + (h - ph) / 2 : area.top()), pixmap);
    painter.drawText(QRect(QPoint(area.left() + 26 + pw, 0), QPoint(width() - 1, height() - 1)),
                     Qt::AlignVCenter, title_);
    painter.restore();
}
