#include "viewer/qt/QDQtWindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <limits>

namespace {

int qtGeometryRound(double value) {
    return static_cast<int>(std::floor(value + 0.5));
}

}  // namespace

QDQtWindowGeometry::QDQtWindowGeometry(QWidget* window) : window_(window) {}

double QDQtWindowGeometry::devicePixelRatio() {
    return qApp ? static_cast<QGuiApplication*>(qApp)->devicePixelRatio() : 1.0;
}

QDWindowRect QDQtWindowGeometry::toDevice(const QRect& logical) {
    double dpr = devicePixelRatio();
    int left = qtGeometryRound(logical.x() * dpr), top = qtGeometryRound(logical.y() * dpr);
    return QDWindowRect{left, top, left + qtGeometryRound(logical.width() * dpr),
                        top + qtGeometryRound(logical.height() * dpr)};
}

QRect QDQtWindowGeometry::toLogical(const QDWindowRect& device) {
    double dpr = devicePixelRatio();
    return QRect(qtGeometryRound(device.left / dpr), qtGeometryRound(device.top / dpr),
                 qtGeometryRound(device.width() / dpr), qtGeometryRound(device.height() / dpr));
}

QMargins QDQtWindowGeometry::frameMargins() {
    if (!window_ || !window_->isVisible()) return QMargins();
    // The platform window's margins are the window manager's frame as it reported it last; the
    // widget's own copy of them is brought up to date only when the window moves or is resized, and
    // a frame put around a window that stays where it is (a window at the screen's corner) would not
    // be seen there.
    if (QWindow* handle = window_->windowHandle()) return handle->frameMargins();
    QRect frame = window_->frameGeometry(), client = window_->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

bool QDQtWindowGeometry::windowRect(QDWindowRect* rect) {
    if (!window_ || !window_->isVisible()) return false;
    *rect = toDevice(window_->geometry().marginsAdded(frameMargins()));
    return true;
}

bool QDQtWindowGeometry::clientSize(int* width, int* height) {
    if (!window_) return false;
    double dpr = devicePixelRatio();
    *width = qtGeometryRound(window_->width() * dpr);
    *height = qtGeometryRound(window_->height() * dpr);
    return true;
}

QDLogicalRect QDQtWindowGeometry::geometry() {
    if (!window_) return QDLogicalRect{};
    QRect g = window_->geometry();
    return QDLogicalRect{g.x(), g.y(), g.width(), g.height()};
}

QDMonitorInfo QDQtWindowGeometry::monitorNearest(const QDWindowRect& rect) {
    QDMonitorInfo best;
    long long bestDistance = std::numeric_limits<long long>::max();
    long long x = (static_cast<long long>(rect.left) + rect.right) / 2;
    long long y = (static_cast<long long>(rect.top) + rect.bottom) / 2;
    for (QScreen* screen : QGuiApplication::screens()) {
        QDWindowRect whole = toDevice(screen->geometry());
        long long dx = x < whole.left ? whole.left - x : (x >= whole.right ? x - whole.right + 1 : 0);
        long long dy = y < whole.top ? whole.top - y : (y >= whole.bottom ? y - whole.bottom + 1 : 0);
        long long distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best.monitor = whole;
            best.work = toDevice(screen->availableGeometry());
        }
    }
    return best;
}

std::vector<QDWindowRect> QDQtWindowGeometry::monitors() {
    std::vector<QDWindowRect> all;
    for (QScreen* screen : QGuiApplication::screens()) all.push_back(toDevice(screen->geometry()));
    return all;
}

void QDQtWindowGeometry::frameMetrics(int* captionHeight, int* frameWidth, int* frameHeight) {
    // The window manager draws the frame; nothing is known of it before it did.
    *captionHeight = *frameWidth = *frameHeight = 0;
}

void QDQtWindowGeometry::setWindowRect(const QDWindowRect& rect, bool raise) {
    if (!window_) return;
    QMargins margins = frameMargins();
    QRect frame = toLogical(rect);
    QRect client(frame.left() + margins.left(), frame.top() + margins.top(),
                 frame.width() - margins.left() - margins.right(),
                 frame.height() - margins.top() - margins.bottom());
    if (client.width() < 1 || client.height() < 1) return;
    requested_ = rect;
    hasRequested_ = true;
    window_->setGeometry(client);
    if (raise) {
        window_->show();
        window_->raise();
    }
}

bool QDQtWindowGeometry::normalPlacement(QDWindowRect* rect) {
    if (!window_) return false;
    QRect client =
        window_->isMaximized() || window_->isFullScreen() ? window_->normalGeometry() : window_->geometry();
    if (!client.isValid()) return false;
    *rect = toDevice(client.marginsAdded(frameMargins()));
    return true;
}

void QDQtWindowGeometry::restorePlacement(const QDWindowRect& rect) {
    if (!window_) return;
    window_->showNormal();
    setWindowRect(rect, false);
}

void QDQtWindowGeometry::setMinimumSize(int width, int height) {
    if (window_) window_->setMinimumSize(width, height);
}

int QDQtWindowGeometry::minimumWidth() {
    return window_ ? window_->minimumWidth() : 0;
}

bool QDQtWindowGeometry::isFullScreen() {
    return window_ && window_->isFullScreen();
}

void QDQtWindowGeometry::showFullScreen() {
    if (window_) window_->showFullScreen();
}
