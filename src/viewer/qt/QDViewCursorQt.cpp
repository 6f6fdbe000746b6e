#include "viewer/qt/QDViewCursorQt.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/core/NLog.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"

namespace {

const char kQDViewCursorQtTag[] = "RendererView";
// Larger than any cursor a session sends; keeps the scaled pixmap small.
constexpr int64_t kQDViewCursorQtMaxSide = 1024;

int cursorRoundHalfUp(double value) {
    return static_cast<int>(std::floor(value + 0.5));
}

}  // namespace

bool qdConvertCursor(NBitmap* bitmap, NIntPoint hotSpot, double scale, double screenScaleFactor,
                     double devicePixelRatio, QDConvertedCursor* converted) {
    if (!bitmap) return false;
    int32_t format = bitmap->pixelFormat();
    if (format != NBitmapFormatRGBA32 && format != NBitmapFormatBGRA32) {
        nlog(kQDViewCursorQtTag, nullptr, kNLogLevelWarn, "unsupported cursor format [%d].", format);
        return false;
    }
    if (!(scale > 0.0) || !std::isfinite(scale) || !(screenScaleFactor > 0.0) ||
        !std::isfinite(screenScaleFactor) || !(devicePixelRatio > 0.0)) {
        nlog(kQDViewCursorQtTag, nullptr, kNLogLevelWarn, "bad cursor scale.");
        return false;
    }
    bitmap->lockPixels();
    NIntSize size = bitmap->size();
    int64_t bytesPerRow = bitmap->bytesPerRow();
    if (size.width <= 0 || size.height <= 0 || size.width > kQDViewCursorQtMaxSide ||
        size.height > kQDViewCursorQtMaxSide || bytesPerRow < size.width * 4 || !bitmap->rowAddress(0)) {
        bitmap->unlockPixels();
        nlog(kQDViewCursorQtTag, nullptr, kNLogLevelWarn, "bad cursor bitmap.");
        return false;
    }
    // Rows in the canonical byte order (R, G, B, A), packed.
    int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = bitmap->rowAddress(bitmap->flipped() ? height - 1 - y : y);
        uint8_t* target = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = npixel::load32(source + 4 * x);
            npixel::store32(target + 4 * x,
                            format == NBitmapFormatBGRA32 ? npixel::swapRedBlue(pixel) : pixel);
        }
    }
    bitmap->unlockPixels();

    double factor = screenScaleFactor / scale;
    int scaledWidth = std::max(1, cursorRoundHalfUp(width * factor));
    int scaledHeight = std::max(1, cursorRoundHalfUp(height * factor));
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(scaledWidth, scaledHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    converted->pixmap = pixmap;
    converted->hotSpot = QPoint(cursorRoundHalfUp(cursorRoundHalfUp(hotSpot.x * factor) / devicePixelRatio),
                                cursorRoundHalfUp(cursorRoundHalfUp(hotSpot.y * factor) / devicePixelRatio));
    converted->spriteHotSpot =
        NIntPoint{static_cast<int64_t>(hotSpot.x / scale), static_cast<int64_t>(hotSpot.y / scale)};
    converted->spriteScale = 1.0 / scale;
    return true;
}

QDViewCursorWidgetSink::QDViewCursorWidgetSink(QWidget* widget) : widget_(widget) {}

void QDViewCursorWidgetSink::setRemoteCursor(const QCursor& cursor) {
    remoteCursor_ = cursor;
    haveRemoteCursor_ = true;
    apply();
}

void QDViewCursorWidgetSink::showViewCursor(bool remote) {
    remote_ = remote;
    apply();
}

void QDViewCursorWidgetSink::systemCursorChanged() {
    apply();
}

void QDViewCursorWidgetSink::apply() {
    if (!widget_) return;
    if (!QDSystemCursor::isShown()) {
        widget_->setCursor(Qt::BlankCursor);
    } else if (remote_ && haveRemoteCursor_) {
        widget_->setCursor(remoteCursor_);
    } else {
        widget_->setCursor(Qt::ArrowCursor);
    }
}
