#include "platform/rdpcontrol/qt/NRdpOutputWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "platform/rdpcontrol/NRdpControl.h"
#include "platform/rdpcontrol/NRdpKeyboard.h"

namespace {

// One notch of a wheel in the RDP wheel event's units; a wheel event carries at most 255 of them.
constexpr int kNRdpOutputWheelStep = 120;
constexpr int kNRdpOutputWheelMax = 255;

bool isConnected(MRdpControlHosting* hosting) {
    return hosting && hosting->connectionState() == 2;
}

}  // namespace

NRdpOutputWindow::NRdpOutputWindow(MRdpControlHosting* hosting, QWidget* parent)
    : QWidget(parent), hosting_(hosting) {
    setObjectName(QStringLiteral("OPWindowClass"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void NRdpOutputWindow::detach() {
    hosting_ = nullptr;
    held_.clear();
    update();
}

QSize NRdpOutputWindow::desktopSize() const {
    if (!hosting_) return QSize();
    auto frames = hosting_->frameBuffer();
    if (frames->width() > 0) return QSize(frames->width(), frames->height());
    const NRdpControlProperties& p = hosting_->properties();
    return QSize(p.desktopWidth, p.desktopHeight);
}

QPointF NRdpOutputWindow::scaleFor(const QSize& desktop) const {
    if (!hosting_) return QPointF(1.0, 1.0);
    const NRdpControlProperties& p = hosting_->properties();
    if (p.smartSizing && desktop.width() > 0 && desktop.height() > 0)
        return QPointF(double(width()) / desktop.width(), double(height()) / desktop.height());
    const double zoom = p.enableZoom ? p.zoomLevel / 100.0 : 1.0;
    return QPointF(zoom, zoom);
}

double NRdpOutputWindow::scaleX() const {
    return scaleFor(desktopSize()).x();
}

double NRdpOutputWindow::scaleY() const {
    return scaleFor(desktopSize()).y();
}

void NRdpOutputWindow::updateGeometryForPicture() {
    if (!hosting_) return;
    if (!hosting_->properties().smartSizing) {
        QSize desktop = desktopSize();
        resize(int(std::lround(desktop.width() * scaleX())), int(std::lround(desktop.height() * scaleY())));
    }
    update();
}

QPoint NRdpOutputWindow::toDesktop(const QPointF& local) const {
    QSize desktop = desktopSize();
    int x = int(std::floor(local.x() / scaleX()));
    int y = int(std::floor(local.y() / scaleY()));
    return QPoint(qBound(0, x, qMax(0, desktop.width() - 1)), qBound(0, y, qMax(0, desktop.height() - 1)));
}

QRect NRdpOutputWindow::toWindow(const QRect& area) const {
    const double sx = scaleX(), sy = scaleY();
    int left = int(std::floor(area.x() * sx)), top = int(std::floor(area.y() * sy));
    int right = int(std::ceil((area.x() + area.width()) * sx)),
        bottom = int(std::ceil((area.y() + area.height()) * sy));
    return QRect(left, top, right - left, bottom - top).adjusted(-1, -1, 1, 1);
}

void NRdpOutputWindow::pictureChanged(const QRect& desktopArea) {
    if (desktopArea.isEmpty()) return;
    update(toWindow(desktopArea));
}

void NRdpOutputWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!hosting_) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    auto frames = hosting_->frameBuffer();
    NRdpFrameBuffer::Access access(*frames);  // nothing below may ask the frame buffer again
    if (access.width() <= 0 || access.height() <= 0) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    const QPointF scale = scaleFor(QSize(access.width(), access.height()));
    // The pixels' bytes are those of QImage::Format_RGB32 on a little-endian machine; the image only
    // wraps them while the frame buffer's lock is held.
    const QImage picture(access.pixels(), access.width(), access.height(), access.bytesPerRow(),
                         QImage::Format_RGB32);
    const double sx = scale.x(), sy = scale.y();
    if (sx == 1.0 && sy == 1.0) {
        const QRect area = event->rect() & picture.rect();
        painter.drawImage(area.topLeft(), picture, area);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, hosting_->properties().smartSizing);
        const QRectF target(0, 0, access.width() * sx, access.height() * sy);
        painter.drawImage(target, picture, QRectF(picture.rect()));
    }
    const QRegion outside = QRegion(event->rect()) - QRegion(QRect(0, 0, int(std::ceil(access.width() * sx)),
                                                                   int(std::ceil(access.height() * sy))));
    for (const QRect& rect : outside) painter.fillRect(rect, Qt::black);
}

void NRdpOutputWindow::key(QKeyEvent* event, bool down) {
    if (!isConnected(hosting_)) return;
    const uint32_t scancode =
        event->nativeScanCode() ? nrdpScancodeForX11Keycode(event->nativeScanCode()) : 0;
    if (scancode) {
        if (event->isAutoRepeat() && !down) return;  // a held key repeats as presses only
        if (down)
            held_.insert(scancode);
        else
            held_.erase(scancode);
        hosting_->sendKey(scancode, down);
        return;
    }
    for (QChar unit : event->text()) {
        if (unit.unicode() < 0x20 && unit.unicode() != '\t' && unit.unicode() != '\r') continue;
        hosting_->sendUnicode(char16_t(unit.unicode()), down);
    }
}

void NRdpOutputWindow::keyPressEvent(QKeyEvent* event) {
    key(event, true);
    event->accept();
}

void NRdpOutputWindow::keyReleaseEvent(QKeyEvent* event) {
    key(event, false);
    event->accept();
}

void NRdpOutputWindow::focusOutEvent(QFocusEvent* event) {
    if (isConnected(hosting_))
        for (uint32_t scancode : held_) hosting_->sendKey(scancode, false);
    held_.clear();
    QWidget::focusOutEvent(event);
}

bool NRdpOutputWindow::focusNextPrevChild(bool) {
    return false;  // Tab belongs to the session
}

void NRdpOutputWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!isConnected(hosting_)) return;
    const QPoint at = toDesktop(event->localPos());
    hosting_->sendMouse(kNRdpPointerMove, at.x(), at.y());
}

void NRdpOutputWindow::button(QMouseEvent* event, bool down) {
    if (!isConnected(hosting_)) return;
    const QPoint at = toDesktop(event->localPos());
    const uint16_t pressed = down ? kNRdpPointerDown : 0;
    switch (event->button()) {
        case Qt::LeftButton:
            hosting_->sendMouse(kNRdpPointerLeft | pressed, at.x(), at.y());
            break;
        case Qt::RightButton:
            hosting_->sendMouse(kNRdpPointerRight | pressed, at.x(), at.y());
            break;
        case Qt::MiddleButton:
            hosting_->sendMouse(kNRdpPointerMiddle | pressed, at.x(), at.y());
            break;
        case Qt::BackButton:
            hosting_->sendExtendedMouse(kNRdpPointerExtendedBack | (down ? kNRdpPointerExtendedDown : 0),
                                        at.x(), at.y());
            break;
        case Qt::ForwardButton:
            hosting_->sendExtendedMouse(kNRdpPointerExtendedForward | (down ? kNRdpPointerExtendedDown : 0),
                                        at.x(), at.y());
            break;
        default:
            break;
    }
}

void NRdpOutputWindow::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    button(event, true);
}

void NRdpOutputWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    button(event, true);  // the remote side counts the clicks itself
}

void NRdpOutputWindow::mouseReleaseEvent(QMouseEvent* event) {
    button(event, false);
}

void NRdpOutputWindow::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (!isConnected(hosting_)) return;
    const QPoint at = toDesktop(event->position());
    const bool horizontal = event->angleDelta().y() == 0 && event->angleDelta().x() != 0;
    wheelRemainder_ += horizontal ? -event->angleDelta().x() : event->angleDelta().y();
    while (wheelRemainder_ != 0) {
        const int units = qBound(-kNRdpOutputWheelMax, wheelRemainder_, kNRdpOutputWheelMax);
        if (std::abs(units) < kNRdpOutputWheelStep && std::abs(wheelRemainder_) < kNRdpOutputWheelStep) {
            // High-resolution wheels: a part of a notch is sent when it has built up to a notch.
            break;
        }
        wheelRemainder_ -= units;
        uint16_t flags = horizontal ? kNRdpPointerHorizontalWheel : kNRdpPointerWheel;
        // Negative amounts: the flag and the 9-bit two's complement in the low byte.
        if (units < 0)
            flags |= kNRdpPointerWheelNegative | uint16_t((0x100 + units) & 0xFF);
        else
            flags |= uint16_t(units & 0xFF);
        hosting_->sendMouse(flags, at.x(), at.y());
    }
}
