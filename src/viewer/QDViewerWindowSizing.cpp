#include "viewer/QDViewerWindowSizing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/core/NLog.h"

namespace {

const char kQDViewerWindowSizingTag[] = "ViewerWindow";

// The window system's coordinate limit: larger remote sizes cannot be shown at one pixel per pixel.
constexpr int kQDViewerWindowSizingMaxContent = 32767;

int sizingRoundHalfUp(double value) {
    return static_cast<int>(std::floor(value + 0.5));
}

int sizingCeil(double value) {
    return static_cast<int>(std::ceil(value));
}

bool sizingEdgeIsLeft(int edge) {
    return edge == kQDEdgeLeft || edge == kQDEdgeTopLeft || edge == kQDEdgeBottomLeft;
}
bool sizingEdgeIsRight(int edge) {
    return edge == kQDEdgeRight || edge == kQDEdgeTopRight || edge == kQDEdgeBottomRight;
}
bool sizingEdgeIsCorner(int edge) {
    return edge == kQDEdgeTopLeft || edge == kQDEdgeTopRight || edge == kQDEdgeBottomLeft ||
           edge == kQDEdgeBottomRight;
}
bool sizingEdgeIsTopCorner(int edge) {
    return edge == kQDEdgeTopLeft || edge == kQDEdgeTopRight;
}

}  // namespace

QDViewerWindowSizing::QDViewerWindowSizing(MQDWindowGeometry& geometry) : geometry_(geometry) {}

// ---- frame extras and conversions ----

void QDViewerWindowSizing::measureExtras() {
    if (extraWidth_ >= 0 && extraHeight_ >= 0) return;
    QDWindowRect window;
    int width = 0, height = 0;
    if (!geometry_.windowRect(&window) || !geometry_.clientSize(&width, &height)) return;
    const int measuredWidth = std::max(0, window.width() - width);
    const int measuredHeight = std::max(0, window.height() - height);
    // A window manager frames a window some time after it was shown; until then the window measures
    // as its client area alone, which is not its frame.
    if (measuredWidth == 0 && measuredHeight == 0) return;
    extraWidth_ = measuredWidth;
    extraHeight_ = measuredHeight;
}

int QDViewerWindowSizing::extraWidth() {
    measureExtras();
    if (extraWidth_ >= 0) return extraWidth_;
    int caption = 0, frameWidth = 0, frameHeight = 0;
    geometry_.frameMetrics(&caption, &frameWidth, &frameHeight);
    return 2 * frameWidth;
}

int QDViewerWindowSizing::extraHeight() {
    measureExtras();
    if (extraHeight_ >= 0) return extraHeight_;
    int caption = 0, frameWidth = 0, frameHeight = 0;
    geometry_.frameMetrics(&caption, &frameWidth, &frameHeight);
    return caption + 2 * frameHeight;
}

int QDViewerWindowSizing::windowWidth(int client) {
    return client + extraWidth();
}

int QDViewerWindowSizing::clientWidth(int window) {
    return window > 0 ? std::max(0, window - extraWidth()) : 0;
}

int QDViewerWindowSizing::windowHeight(int client) {
    return client + extraHeight();
}

int QDViewerWindowSizing::clientHeight(int window) {
    return window > 0 ? std::max(0, window - extraHeight()) : 0;
}

// ---- aspect pairs ----

int QDViewerWindowSizing::heightForWidth(int width, int* consistentWidth, const int* aspect) {
    float ratio = aspectRatio_;
    if (aspect && aspect[0] > 0 && aspect[1] > 0) ratio = float(aspect[0]) / float(aspect[1]);
    int client = clientWidth(width);
    int clientH = sizingCeil(std::ceil(float(client) / ratio));
    if (consistentWidth) *consistentWidth = windowWidth(client);
    return windowHeight(clientH);
}

int QDViewerWindowSizing::widthForHeight(int height, int* consistentHeight, const int* aspect) {
    float ratio = aspectRatio_;
    if (aspect && aspect[0] > 0 && aspect[1] > 0) ratio = float(aspect[0]) / float(aspect[1]);
    int client = clientHeight(height);
    int width = windowWidth(sizingCeil(std::ceil(float(client) * ratio)));
    if (consistentHeight) *consistentHeight = heightForWidth(width, &width, aspect);
    return width;
}

// ---- monitors and rectangles ----

QDWindowRect QDViewerWindowSizing::currentWindowRect() {
    QDWindowRect rect;
    if (geometry_.windowRect(&rect)) return rect;
    // Not readable yet: the client geometry in device pixels with the frame around it.
    double dpr = geometry_.devicePixelRatio();
    QDLogicalRect g = geometry_.geometry();
    int ew = extraWidth(), eh = extraHeight();
    rect.left = sizingRoundHalfUp(g.x * dpr) - ew / 2;
    rect.top = sizingRoundHalfUp(g.y * dpr) - eh;
    rect.right = rect.left + sizingRoundHalfUp(g.width * dpr) + ew;
    rect.bottom = rect.top + sizingRoundHalfUp(g.height * dpr) + eh;
    return rect;
}

QDMonitorInfo QDViewerWindowSizing::currentMonitor() {
    return geometry_.monitorNearest(currentWindowRect());
}

void QDViewerWindowSizing::contentSize(int* width, int* height) {
    if (frameBufferWidth_ <= 0 || frameBufferHeight_ <= 0) {
        *width = *height = -1;
        return;
    }
    double dpr = geometry_.devicePixelRatio();
    *width = sizingRoundHalfUp(frameBufferWidth_ * dpr);
    *height = sizingRoundHalfUp(frameBufferHeight_ * dpr);
}

QDWindowRect QDViewerWindowSizing::maximalRect(int contentWidth, int contentHeight, bool aspectLimited) {
    QDWindowRect work = currentMonitor().work;
    QDWindowRect rect{work.left, work.top, work.right, work.bottom};
    if (aspectResize_ && aspectLimited) {
        int w1 = 0, h2 = 0;
        int h1 = heightForWidth(work.width(), &w1);
        int w2 = widthForHeight(work.height(), &h2);
        if (h1 <= work.height()) {
            rect.right = work.left + std::min(w1, work.width());
            rect.bottom = work.top + h1;
        } else {
            rect.right = work.left + w2;
            rect.bottom = work.top + std::min(h2, work.height());
        }
        return rect;
    }
    rect.right = work.left + std::min(work.width(), windowWidth(contentWidth));
    rect.bottom = work.top + std::min(work.height(), windowHeight(contentHeight));
    return rect;
}

QDWindowRect QDViewerWindowSizing::actualSizeRect(int contentWidth, int contentHeight, bool centre,
                                                  bool* fits) {
    QDWindowRect work = currentMonitor().work;
    int width = windowWidth(contentWidth), height = windowHeight(contentHeight);
    if (width > work.width() || height > work.height()) {
        if (fits) *fits = false;
        QDWindowRect rect = maximalRect(contentWidth, contentHeight, true);
        rect.right = rect.left + std::min(rect.width(), width);
        rect.bottom = rect.top + std::min(rect.height(), height);
        return rect;
    }
    if (fits) *fits = true;
    QDWindowRect rect;
    if (centre) {
        rect.left = work.left + (work.width() - width) / 2;
        rect.top = work.top + (work.height() - height) / 2;
    } else {
        QDWindowRect current = currentWindowRect();
        rect.left = current.left + width > work.right ? work.right - width : current.left;
        rect.top = current.top + height > work.bottom ? work.bottom - height : current.top;
    }
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return rect;
}

QDWindowRect QDViewerWindowSizing::aspectConstrained(const QDWindowRect& proposed, bool force) {
    if (!aspectResize_ && !force) return proposed;
    int width = proposed.width(), height = proposed.height();
    int consistentWidth = 0, consistentHeight = 0;
    int heightW = heightForWidth(width, &consistentWidth);
    int widthH = widthForHeight(height, &consistentHeight);
    int resultWidth, resultHeight;
    if (heightW <= height) {
        resultWidth = consistentWidth;
        resultHeight = heightW;
    } else if (widthH > width) {
        resultWidth = consistentWidth;
        resultHeight = consistentHeight;
    } else {
        resultWidth = widthH;
        while (resultWidth > 1 && heightForWidth(resultWidth) > consistentHeight) --resultWidth;
        resultHeight = heightForWidth(resultWidth);
    }
    return QDWindowRect{proposed.left, proposed.top, proposed.left + resultWidth,
                        proposed.top + resultHeight};
}

QDWindowRect QDViewerWindowSizing::aspectFitRect() {
    return aspectConstrained(currentWindowRect(), true);
}

void QDViewerWindowSizing::refreshMonitorCache() {
    if (!delegate_) return;
    int width = 0, height = 0;
    contentSize(&width, &height);
    QDMonitorInfo monitor = currentMonitor();
    if (width == cachedContentWidth_ && height == cachedContentHeight_ && monitor.work == cachedWorkArea_ &&
        aspectResize_ == cachedAspectResize_ && monitor == cachedMonitor_ && maxRect_.left != -1) {
        return;
    }
    cachedContentWidth_ = width;
    cachedContentHeight_ = height;
    cachedWorkArea_ = monitor.work;
    cachedMonitor_ = monitor;
    cachedAspectResize_ = aspectResize_;
    maxRect_ = maximalRect(width, height, true);
}

// ---- operations ----

void QDViewerWindowSizing::setContentSize(int frameBufferWidth, int frameBufferHeight, bool apply) {
    // A remote screen with an empty or impossible side has no ratio to keep.
    if (frameBufferWidth <= 0 || frameBufferHeight <= 0 ||
        frameBufferWidth > kQDViewerWindowSizingMaxContent ||
        frameBufferHeight > kQDViewerWindowSizingMaxContent) {
        return;
    }
    frameBufferWidth_ = frameBufferWidth;
    frameBufferHeight_ = frameBufferHeight;
    refitAtExit_ = inSizeMove_;
    float ratio = float(frameBufferWidth) / float(frameBufferHeight);
    if (ratio == aspectRatio_) return;
    aspectRatio_ = ratio;
    windowCondition_ = kQDWindowNormal;
    if (apply) fitToAspect();
}

void QDViewerWindowSizing::setAspectResize(bool on) {
    nlog(kQDViewerWindowSizingTag, this, kNLogLevelDebug, "setting aspect resize to [%d].", on ? 1 : 0);
    aspectResize_ = on;
}

void QDViewerWindowSizing::setPhysicalMinimumSize(int frameBufferWidth, int frameBufferHeight) {
    if (frameBufferWidth <= 0 || frameBufferHeight <= 0) return;
    const int aspect[2] = {frameBufferWidth, frameBufferHeight};
    int smallestHeight = 30000;
    for (const QDWindowRect& monitor : geometry_.monitors())
        smallestHeight = std::min(smallestHeight, monitor.height());
    double dpr = geometry_.devicePixelRatio();
    int width = 0;
    int height = heightForWidth(windowWidth(sizingCeil(420 * dpr)), &width, aspect);
    if (height > smallestHeight) {
        width = widthForHeight(windowHeight(sizingCeil(300 * dpr)), &height, aspect);
    }
    minClientWidth_ = clientWidth(width);
    minClientHeight_ = clientHeight(height);
    nlog(kQDViewerWindowSizingTag, this, kNLogLevelDebug, "setting physical minimum size to [%dx%d].",
         minClientWidth_, minClientHeight_);
    geometry_.setMinimumSize(sizingCeil(minClientWidth_ / dpr), sizingCeil(minClientHeight_ / dpr));
}

bool QDViewerWindowSizing::differsFromActualSize() {
    int contentWidth = 0, contentHeight = 0;
    contentSize(&contentWidth, &contentHeight);
    if (contentWidth <= 0) return false;
    double dpr = geometry_.devicePixelRatio();
    QDLogicalRect g = geometry_.geometry();
    int width = sizingRoundHalfUp(g.width * dpr), height = sizingRoundHalfUp(g.height * dpr);
    QDWindowRect actual = actualSizeRect(contentWidth, contentHeight, false, nullptr);
    if (std::abs(width - clientWidth(actual.width())) <= 1 &&
        std::abs(height - clientHeight(actual.height())) <= 1) {
        return false;
    }
    QDWindowRect maximal = maximalRect(contentWidth, contentHeight, false);
    return std::abs(width - clientWidth(maximal.width())) > 1 ||
           std::abs(height - clientHeight(maximal.height())) > 1;
}

void QDViewerWindowSizing::fitToAspect() {
    geometry_.setWindowRect(aspectFitRect(), false);
}

bool QDViewerWindowSizing::fitToActualSize() {
    int contentWidth = 0, contentHeight = 0;
    contentSize(&contentWidth, &contentHeight);
    if (contentWidth <= 0) return false;
    bool fits = false;
    QDWindowRect rect = actualSizeRect(contentWidth, contentHeight, false, &fits);
    if (fits) {
        geometry_.setWindowRect(rect, false);
    } else {
        aspectResize_ = false;
        aspectMaximize();
    }
    windowCondition_ = kQDWindowNormal;
    return fits;
}

QDLogicalRect QDViewerWindowSizing::initialGeometry(int frameBufferWidth, int frameBufferHeight) {
    measureExtras();
    // Without a measured frame the geometry guesses it from the frame metrics: it is placed again
    // once the frame is known (settleInitialPlacement).
    initialPlacementPending_ = extraWidth_ < 0 || extraHeight_ < 0;
    double dpr = geometry_.devicePixelRatio();
    int width = sizingRoundHalfUp(std::max(0, frameBufferWidth) * dpr);
    int height = sizingRoundHalfUp(std::max(0, frameBufferHeight) * dpr);
    QDWindowRect rect = actualSizeRect(width, height, true, nullptr);
    int ew = extraWidth(), eh = extraHeight();
    return QDLogicalRect{sizingRoundHalfUp((rect.left + ew / 2) / dpr),
                         sizingRoundHalfUp((rect.top + eh) / dpr),
                         sizingRoundHalfUp((rect.width() - 2 * (ew / 2)) / dpr),
                         sizingRoundHalfUp((rect.height() - eh) / dpr)};
}

bool QDViewerWindowSizing::settleInitialPlacement() {
    if (!initialPlacementPending_) return false;
    if (geometry_.isFullScreen() || windowCondition_ != kQDWindowNormal) {
        initialPlacementPending_ = false;
        return false;
    }
    measureExtras();
    if (extraWidth_ < 0 || extraHeight_ < 0) return false;  // the frame is not there yet
    initialPlacementPending_ = false;
    int contentWidth = 0, contentHeight = 0;
    contentSize(&contentWidth, &contentHeight);
    if (contentWidth <= 0) return false;
    const QDWindowRect current = currentWindowRect();
    const QDWindowRect work = currentMonitor().work;
    if (current.left >= work.left && current.top >= work.top && current.right <= work.right &&
        current.bottom <= work.bottom) {
        return false;
    }
    const QDWindowRect rect = actualSizeRect(contentWidth, contentHeight, true, nullptr);
    nlog(kQDViewerWindowSizingTag, this, kNLogLevelDebug,
         "frame [(%d, %d) %dx%d] passes the work area; placed at [(%d, %d) %dx%d].", current.left,
         current.top, current.width(), current.height(), rect.left, rect.top, rect.width(), rect.height());
    geometry_.setWindowRect(rect, false);
    return true;
}

void QDViewerWindowSizing::enterFullScreen() {
    initialPlacementPending_ = false;
    if (windowCondition_ == kQDWindowNormal) savePlacement();
    geometry_.showFullScreen();
}

void QDViewerWindowSizing::frameMargins(int* width, int* height) {
    double dpr = geometry_.devicePixelRatio();
    *width = sizingRoundHalfUp(extraWidth() / dpr);
    *height = sizingRoundHalfUp(extraHeight() / dpr);
}

QDLogicalRect QDViewerWindowSizing::clientRectFromSaved(int x, int y, int width, int height,
                                                        bool contentOnly) {
    double dpr = geometry_.devicePixelRatio();
    int ew = extraWidth(), eh = extraHeight();
    QDLogicalRect rect;
    rect.x = static_cast<int>((x + ew / 2) / dpr);
    rect.y = static_cast<int>((y + eh) / dpr);
    rect.width = static_cast<int>((contentOnly ? width : width - ew) / dpr);
    rect.height = static_cast<int>((contentOnly ? height : height - eh) / dpr);
    return rect;
}

// ---- placement and maximise ----

void QDViewerWindowSizing::savePlacement() {
    QDWindowRect normal;
    placementSaved_ = geometry_.normalPlacement(&normal);
    if (placementSaved_) {
        savedNormalRect_ = normal;
        savedGeometry_ = geometry_.geometry();
    }
}

void QDViewerWindowSizing::restorePlacement() {
    if (!placementSaved_) return;
    geometry_.restorePlacement(savedNormalRect_);
    placementSaved_ = false;
    if (aspectResize_) fitToAspect();
}

void QDViewerWindowSizing::aspectMaximize() {
    int contentWidth = 0, contentHeight = 0;
    contentSize(&contentWidth, &contentHeight);
    geometry_.setWindowRect(maximalRect(contentWidth, contentHeight, true), true);
    windowCondition_ = kQDWindowAspectMaximized;
}

bool QDViewerWindowSizing::toggleMaximize() {
    switch (windowCondition_) {
        case kQDWindowNormal:
            if (delegate_ && delegate_->fullscreenByMaximization()) {
                delegate_->setFullscreen(true);
                return true;
            }
            savePlacement();
            aspectMaximize();
            return true;
        case kQDWindowAspectMaximized:
            restorePlacement();
            windowCondition_ = kQDWindowNormal;
            return true;
        default:
            // The window system maximised the window: let it restore it.
            windowCondition_ = kQDWindowNormal;
            return false;
    }
}

// ---- messages ----

bool QDViewerWindowSizing::handleMessage(QDSizingMessage& message) {
    if (!nativeEnabled_) return false;
    switch (message.kind) {
        case QDSizingMessageKind::kSize:
            if (message.code == kQDSizeMaximized) {
                windowCondition_ = kQDWindowSystemMaximized;
            } else if (message.code == kQDSizeRestored && !lastPositionRect_.isZero() &&
                       std::abs(lastPositionRect_.width() - message.clientWidth) < extraWidth()) {
                fitToAspect();
            }
            lastPositionRect_ = QDWindowRect{};
            return false;
        case QDSizingMessageKind::kPaint:
            if (autoRendering_ && delegate_) delegate_->renderOnPaint();
            return false;
        case QDSizingMessageKind::kEraseBackground:
            return true;
        case QDSizingMessageKind::kGetMinMaxInfo: {
            if (!aspectResize_ || geometry_.isFullScreen()) return false;
            QDMonitorInfo monitor = currentMonitor();
            refreshMonitorCache();
            // Never computed (no delegate yet): nothing to limit the window to.
            if (maxRect_.width() <= 0 || maxRect_.height() <= 0) return false;
            message.minMaxAnswered = true;
            message.maxPositionX = monitor.work.left - monitor.monitor.left;
            message.maxPositionY = monitor.work.top - monitor.monitor.top;
            message.maxWidth = message.maxTrackWidth = maxRect_.width();
            message.maxHeight = message.maxTrackHeight = maxRect_.height();
            return false;
        }
        case QDSizingMessageKind::kWindowPosChanging: {
            if (geometry_.isFullScreen()) return false;
            QDWindowRect current;
            if (!geometry_.windowRect(&current)) return false;
            if (aspectResize_ && delegate_) {
                message.rect = aspectConstrained(message.rect, false);
                lastPositionRect_ = message.rect;
            }
            return false;
        }
        case QDSizingMessageKind::kNonClientButtonDown:
            if (message.code != kQDHitMaximizeButton) return false;
            nlog(kQDViewerWindowSizingTag, this, kNLogLevelDebug, "maximize button click.");
            return toggleMaximize();
        case QDSizingMessageKind::kNonClientDoubleClick:
            if (message.code != kQDHitCaption) return false;
            nlog(kQDViewerWindowSizingTag, this, kNLogLevelDebug, "caption dbl click.");
            return toggleMaximize();
        case QDSizingMessageKind::kSysCommand:
            initialPlacementPending_ = false;  // the user moves or sizes the window now
            if (message.code == kQDSysCommandMove) {
                moveWidth_ = moveHeight_ = -1;
                keepSizeWhileMoving_ = windowCondition_ == kQDWindowSystemMaximized;
            } else if (message.code == kQDSysCommandSize) {
                nlog(kQDViewerWindowSizingTag, this, kNLogLevelDebug,
                     "resizing started, disabling auto rendering.");
                autoRendering_ = false;
                if (delegate_) delegate_->setAutoRendering(false);
            }
            return false;
        case QDSizingMessageKind::kSizing:
            return handleSizing(message);
        case QDSizingMessageKind::kMoving:
            if (keepSizeWhileMoving_ && aspectResize_) {
                if (moveWidth_ < 0) {
                    QDWindowRect fit = aspectFitRect();
                    moveWidth_ = fit.width();
                    moveHeight_ = fit.height();
                }
                message.rect.right = message.rect.left + moveWidth_;
                message.rect.bottom = message.rect.top + moveHeight_;
            }
            return false;
        case QDSizingMessageKind::kEnterSizeMove:
            initialPlacementPending_ = false;
            inSizeMove_ = true;
            if (delegate_) delegate_->sizeMoveStarted();
            return false;
        case QDSizingMessageKind::kExitSizeMove:
            handleExitSizeMove();
            return false;
    }
    return false;
}

bool QDViewerWindowSizing::handleSizing(QDSizingMessage& message) {
    initialPlacementPending_ = false;
    if (inSizeMove_) userResizing_ = true;
    windowCondition_ = kQDWindowNormal;
    QDWindowRect current;
    if (!geometry_.windowRect(&current)) return false;
    const QDWindowRect proposed = message.rect;
    QDWindowRect& r = message.rect;
    int edge = message.edge;
    // The minimum is a client size: compare and restore it as one.
    if (minClientWidth_ > 0 && clientWidth(r.width()) < minClientWidth_) {
        int width = windowWidth(minClientWidth_);
        if (sizingEdgeIsLeft(edge)) {
            r.left = r.right - width;
        } else if (sizingEdgeIsRight(edge)) {
            r.right = r.left + width;
        }
    }
    if (minClientHeight_ > 0 && clientHeight(r.height()) < minClientHeight_) {
        int height = windowHeight(minClientHeight_);
        if (edge == kQDEdgeTop) {
            r.top = r.bottom - height;
        } else if (edge == kQDEdgeBottom) {
            r.bottom = r.top + height;
        }
    }
    if (!aspectResize_) return false;
    sizingEdge_ = edge;
    if (edge == kQDEdgeLeft || edge == kQDEdgeRight) {
        r.bottom = r.top + heightForWidth(r.width());
    } else if (edge == kQDEdgeTop || edge == kQDEdgeBottom) {
        int width = widthForHeight(r.height());
        r.left += (r.width() - width) / 2;
        r.right = r.left + width;
    } else if (sizingEdgeIsCorner(edge)) {
        int g = heightForWidth(r.width());
        int h = widthForHeight(r.height());
        if (g <= r.height()) {
            if (g > minClientHeight_) {
                if (sizingEdgeIsTopCorner(edge)) {
                    r.top = current.bottom - g;
                } else {
                    r.bottom = r.top + g;
                }
            }
        } else if (h > r.width()) {
            // Each side's rounding asks for more than the other allows: keep what was proposed.
            r = proposed;
            return true;
        } else if (h > minClientWidth_) {
            if (sizingEdgeIsLeft(edge)) {
                r.left = r.right - h;
            } else {
                r.right = r.left + h;
            }
        }
    }
    return false;
}

void QDViewerWindowSizing::handleExitSizeMove() {
    autoRendering_ = true;
    if (delegate_) delegate_->setAutoRendering(true);
    userResizing_ = false;
    inSizeMove_ = false;
    QDWindowRect rect;
    if (geometry_.windowRect(&rect)) {
        int width = rect.width(), height = rect.height();
        int newHeight = 0;
        if (sizingEdge_ == kQDEdgeTop || sizingEdge_ == kQDEdgeBottom) {
            (void)widthForHeight(height, &newHeight);
        } else if (sizingEdgeIsCorner(sizingEdge_)) {
            int consistent = 0;
            int widthH = widthForHeight(height, &consistent);
            double minimumWidth = geometry_.minimumWidth() * geometry_.devicePixelRatio();
            if (heightForWidth(width) > height && widthH <= width && widthH > minimumWidth)
                newHeight = consistent;
        }
        if (newHeight > 0 && newHeight != height) {
            if (sizingEdge_ == kQDEdgeTop || sizingEdgeIsTopCorner(sizingEdge_)) {
                rect.top = rect.bottom - newHeight;
            } else {
                rect.bottom = rect.top + newHeight;
            }
            geometry_.setWindowRect(rect, false);
        }
    }
    if (refitAtExit_) {
        refitAtExit_ = false;
        if (aspectResize_) fitToAspect();
    }
    sizingEdge_ = kQDEdgeNone;
    if (delegate_) delegate_->sizeMoveEnded();
}
