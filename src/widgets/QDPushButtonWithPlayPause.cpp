#include "widgets/QDPushButtonWithPlayPause.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

#include "widgets/QDImageNames.h"

namespace {
enum { kPieceL, kPieceLT, kPieceT, kPieceRT, kPieceR, kPieceRD, kPieceD, kPieceLD, kPieceCount };
}  // namespace

QDPushButtonWithPlayPause::QDPushButtonWithPlayPause(QWidget* parent) : QPushButton(parent) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &QDPushButtonWithPlayPause::timerTimeoutSlot);
    timer_->setInterval(90);
    frameIndex_ = 0;
}

void QDPushButtonWithPlayPause::showNone() {
    mode_ = kModeNone;
    timer_->stop();
    repaint();
}

void QDPushButtonWithPlayPause::showAnimation() {
    mode_ = kModeAnimation;
    timer_->setInterval(45);
    timer_->start();
    repaint();
}

void QDPushButtonWithPlayPause::showPlay() {
    mode_ = kModePlay;
    timer_->stop();
    repaint();
}

void QDPushButtonWithPlayPause::showPause() {
    mode_ = kModePause;
    timer_->setInterval(90);
    timer_->start();
    repaint();
}

void QDPushButtonWithPlayPause::setAnimationInterval(int milliseconds) {
    bool running = timer_->isActive();
    timer_->stop();
    timer_->setInterval(milliseconds);
    if (running) timer_->start();
}

int QDPushButtonWithPlayPause::animationInterval() const {
    return timer_->interval();
}

bool QDPushButtonWithPlayPause::isAnimating() const {
    return timer_->isActive();
}

void QDPushButtonWithPlayPause::setPlayPixmap(const QPixmap& pixmap) {
    playPixmap_ = pixmap;
    repaint();
}

void QDPushButtonWithPlayPause::setPlayHoveredPixmap(const QPixmap& pixmap) {
    playHoveredPixmap_ = pixmap;
    repaint();
}

void QDPushButtonWithPlayPause::setPlayPressedPixmap(const QPixmap& pixmap) {
    playPressedPixmap_ = pixmap;
    repaint();
}

void QDPushButtonWithPlayPause::setPausePixmap(const QPixmap& pixmap) {
    pausePixmap_ = pixmap;
    repaint();
}

void QDPushButtonWithPlayPause::setPauseHoveredPixmap(const QPixmap& pixmap) {
    pauseHoveredPixmap_ = pixmap;
    repaint();
}

void QDPushButtonWithPlayPause::setPausePressedPixmap(const QPixmap& pixmap) {
    pausePressedPixmap_ = pixmap;
    repaint();
}

void QDPushButtonWithPlayPause::enterEvent(QEvent* event) {
    hovered_ = true;
    repaint();
    QPushButton::enterEvent(event);
}

void QDPushButtonWithPlayPause::leaveEvent(QEvent* event) {
    hovered_ = false;
    repaint();
    QPushButton::leaveEvent(event);
}

void QDPushButtonWithPlayPause::timerTimeoutSlot() {
    if (animationFrames_.isEmpty()) return;
    frameIndex_ = (frameIndex_ + 1) % animationFrames_.size();
    repaint();
}

QPixmap QDPushButtonWithPlayPause::currentSign() const {
    if (mode_ != kModePlay && mode_ != kModePause) return QPixmap();
    bool play = mode_ == kModePlay;
    if (isDown()) return play ? playPressedPixmap_ : pausePressedPixmap_;
    if (hovered_ && isEnabled()) return play ? playHoveredPixmap_ : pauseHoveredPixmap_;
    return play ? playPixmap_ : pausePixmap_;
}

QPixmap QDPushButtonWithPlayPause::framePiece(int index) const {
    if (index < 0 || index >= kPieceCount) return QPixmap();
    return QPixmap(QString::fromLatin1(kQDFramePieceFormats[index])
                       .arg(blue_ ? QStringLiteral("_blue.png") : QStringLiteral(".png")));
}

void QDPushButtonWithPlayPause::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    QPixmap pieces[kPieceCount];
    for (int i = 0; i < kPieceCount; ++i) pieces[i] = framePiece(i);
    const QPixmap& L = pieces[kPieceL];
    const QPixmap& LT = pieces[kPieceLT];
    const QPixmap& T = pieces[kPieceT];
    const QPixmap& RT = pieces[kPieceRT];
    const QPixmap& R = pieces[kPieceR];
    const QPixmap& RD = pieces[kPieceRD];
    const QPixmap& D = pieces[kPieceD];
    const QPixmap& LD = pieces[kPieceLD];

    const int iw = iconSize().width(), ih = iconSize().height();
    QSize inner(iw - LT.width() - RT.width(), ih - LT.height() - LD.height());
    QPixmap content;
    if (inner.width() > 0 && inner.height() > 0) content = icon().pixmap(inner, QIcon::Normal, QIcon::Off);
    const int cw = content.width(), ch = content.height();
    const int x0 = iw / 2 - cw / 2 - LT.width();
    const int y0 = ih / 2 - ch / 2 - LT.height();

    painter.drawPixmap(x0, y0, LT);
    painter.drawPixmap(x0 + LT.width() + cw, y0, RT);
    painter.drawPixmap(x0 + LT.width() + cw, y0 + LT.height() + ch, RD);
    painter.drawPixmap(x0, y0 + LT.height() + ch, LD);
    // An edge stretched to nothing is left out (scaling to an empty size gives no image anyway).
    auto drawEdge = [&](const QPixmap& edge, int w, int h, int x, int y) {
        if (edge.isNull() || w <= 0 || h <= 0) return;
        painter.drawPixmap(x, y, edge.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    };
    drawEdge(T, cw, T.height(), x0 + LT.width(), y0);
    drawEdge(R, R.width(), ch, x0 + LT.width() + cw, y0 + RT.height());
    drawEdge(D, cw, D.height(), x0 + LD.width(), y0 + RT.height() + ch);
    drawEdge(L, L.width(), ch, x0, y0 + LT.height());
    painter.drawPixmap(x0 + LT.width(), y0 + LT.height(), content);

    // Modes 1 and 3 draw the current animation frame; a list without a frame at that index (empty, or
    // shortened while running) draws none.
    auto drawFrame = [&]() {
        if (frameIndex_ < 0 || frameIndex_ >= animationFrames_.size()) return;
        const QPixmap& frame = animationFrames_.at(frameIndex_);
        painter.drawPixmap((iw - frame.width()) / 2, (ih - frame.height()) / 2, frame);
    };
    switch (mode_) {
        case kModeAnimation:
            drawFrame();
            break;
        case kModePlay: {
            QPixmap sign = currentSign();
            painter.drawPixmap((iw - sign.width()) / 2, (ih - sign.height()) / 2, sign);
            break;
        }
        case kModePause: {
            QPixmap sign = currentSign();
            QSize area = event->rect().size();
            painter.drawPixmap((area.width() - sign.width()) / 2, (area.height() - sign.height()) / 2, sign);
            drawFrame();
            break;
        }
        default:
            break;
    }
}
