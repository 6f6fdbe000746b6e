#include "viewer/qt/QDViewerWindowSizingQt.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "foundation/core/NClock.h"

QDViewerWindowSizingQt::QDViewerWindowSizingQt(QWidget* window, MQDSizingClock* clock)
    : QObject(window), window_(window), clock_(clock), geometry_(window), sizing_(geometry_) {
    burstTimer_.setSingleShot(true);
    connect(&burstTimer_, &QTimer::timeout, this, &QDViewerWindowSizingQt::checkBurst);
    window_->installEventFilter(this);
}

QDViewerWindowSizingQt::~QDViewerWindowSizingQt() {
    window_->removeEventFilter(this);
    if (platformWindow_) platformWindow_->removeEventFilter(this);
}

int64_t QDViewerWindowSizingQt::now() {
    return clock_ ? clock_->nowMicroseconds() : NClock::monotonicMicroseconds();
}

bool QDViewerWindowSizingQt::send(QDSizingMessage& message) {
    return sizing_.handleMessage(message);
}

void QDViewerWindowSizingQt::dispatch(std::vector<QDSizingMessage>& messages) {
    for (QDSizingMessage& message : messages) {
        if (message.kind == QDSizingMessageKind::kExitSizeMove && haveBurstTarget_) {
            // The rectangle the drag would have had, had the window manager asked first.
            QDWindowRect current;
            haveBurstTarget_ = false;
            if (sizing_.aspectResize() && geometry_.windowRect(&current) && current != burstTarget_) {
                geometry_.setWindowRect(burstTarget_, false);
                lastRect_ = burstTarget_;
            }
        }
        sizing_.handleMessage(message);
        if (message.kind == QDSizingMessageKind::kSizing) {
            burstTarget_ = message.rect;
            haveBurstTarget_ = true;
        }
    }
}

void QDViewerWindowSizingQt::scheduleBurst() {
    int64_t deadline = burst_.nextDeadline();
    if (deadline == QDResizeBurst::kNoDeadline) {
        burstTimer_.stop();
        return;
    }
    int64_t wait = deadline - now();
    burstTimer_.start(wait > 0 ? static_cast<int>((wait + 999) / 1000) : 0);
}

void QDViewerWindowSizingQt::checkBurst() {
    std::vector<QDSizingMessage> messages;
    burst_.update(now(), &messages);
    dispatch(messages);
    scheduleBurst();
}

void QDViewerWindowSizingQt::settlePlacement() {
    if (sizing_.initialPlacementPending() && sizing_.settleInitialPlacement()) {
        QDWindowRect rect;
        if (geometry_.windowRect(&rect)) lastRect_ = rect;
    }
}

bool QDViewerWindowSizingQt::eventFilter(QObject* watched, QEvent* event) {
    if (platformWindow_ && watched == platformWindow_) {
        // The window manager's frame arrives with the window's first exposure or geometry change after
        // it was shown; the widget itself may hear of neither.
        switch (event->type()) {
            case QEvent::Expose:
            case QEvent::Move:
            case QEvent::Resize:
                settlePlacement();
                break;
            default:
                break;
        }
        return false;
    }
    if (watched != window_) return false;
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move: {
            QDWindowRect rect;
            if (!geometry_.windowRect(&rect)) break;
            bool ours = rect == lastRect_ || geometry_.isRequested(rect);
            // Until the first placement has settled, a changed rectangle is the window manager framing
            // the window, not a person sizing it (which would cancel that placement).
            if (event->type() == QEvent::Resize && haveLastRect_ && !ours &&
                !sizing_.initialPlacementPending() && !window_->isMaximized() && !window_->isFullScreen() &&
                !window_->isMinimized()) {
                std::vector<QDSizingMessage> messages;
                burst_.resized(lastRect_, rect, now(), &messages);
                dispatch(messages);
                scheduleBurst();
            }
            lastRect_ = rect;
            haveLastRect_ = true;
            settlePlacement();
            break;
        }
        case QEvent::Show: {
            QDWindowRect rect;
            haveLastRect_ = geometry_.windowRect(&rect);
            if (haveLastRect_) lastRect_ = rect;
            if (!platformWindow_ && window_->windowHandle()) {
                platformWindow_ = window_->windowHandle();
                platformWindow_->installEventFilter(this);
            }
            settlePlacement();
            break;
        }
        case QEvent::WindowStateChange: {
            bool maximized = window_->isMaximized();
            if (maximized != wasMaximized_) {
                QDSizingMessage message;
                message.kind = QDSizingMessageKind::kSize;
                message.code = maximized ? kQDSizeMaximized : kQDSizeRestored;
                int width = 0, height = 0;
                if (geometry_.clientSize(&width, &height)) {
                    message.clientWidth = width;
                    message.clientHeight = height;
                }
                sizing_.handleMessage(message);
                wasMaximized_ = maximized;
            }
            break;
        }
        default:
            break;
    }
    return false;
}
