// The render view's drag and drop (local content dropped onto the remote screen, remote content
// dragged out of it) and its pen input.
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QTabletEvent>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "clipboard/QDClipboard.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NImageCoder.h"
#include "media/imaging/coders/NImageEncoderPNG.h"
#include "ngl/scene/NGLEvent.h"
#include "renderer/QDGLRenderer.h"
#include "viewer/qt/QDRendererView.h"

namespace {

constexpr char kQDRendererViewDropsTag[] = "RendererView";
// The rich-text format a drag from a Windows program carries.
constexpr char kDropRTFMimeType[] = "application/x-qt-windows-mime;value=\"Rich Text Format\"";

NRef<NData> pngOfImage(const QImage& given, const void* logObject) {
    nlog(kQDRendererViewDropsTag, logObject, kNLogLevelDebug, "whole begin.");
    nlog(kQDRendererViewDropsTag, logObject, kNLogLevelDebug, "image size: %dx%d", given.width(),
         given.height());
    nlog(kQDRendererViewDropsTag, logObject, kNLogLevelDebug, "format: %d", int(given.format()));
    nlog(kQDRendererViewDropsTag, logObject, kNLogLevelDebug, "bytesPerLine: %d", int(given.bytesPerLine()));
    QImage image = given;
    if (image.format() != QImage::Format_ARGB32) {
        image = given.convertToFormat(QImage::Format_ARGB32);
        nlog(kQDRendererViewDropsTag, logObject, kNLogLevelDebug, "converted image size: %dx%d",
             image.width(), image.height());
        nlog(kQDRendererViewDropsTag, logObject, kNLogLevelDebug, "converted format: %d",
             int(image.format()));
        nlog(kQDRendererViewDropsTag, logObject, kNLogLevelDebug, "converted bytesPerLine: %d",
             int(image.bytesPerLine()));
    }
    NRef<NData> result;
    const int64_t width = image.width();
    const int64_t height = image.height();
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    if (bitmap && width > 0 && height > 0 && width <= kNBitmapMaxDimension &&
        height <= kNBitmapMaxDimension) {
        bitmap->setSize(NIntSize{width, height});
        bitmap->lockPixels();
        uint8_t* pixels = bitmap->pixelData();
        for (int64_t y = 0; pixels && y < height; ++y) {
            // Each side with its own row length; blue-green-red-alpha becomes red-green-blue-alpha.
            const uint8_t* in = image.constScanLine(int(y));
            uint8_t* out = pixels + y * bitmap->bytesPerRow();
            for (int64_t x = 0; x < width; ++x) {
                out[x * 4 + 0] = in[x * 4 + 2];
                out[x * 4 + 1] = in[x * 4 + 1];
                out[x * 4 + 2] = in[x * 4 + 0];
                out[x * 4 + 3] = in[x * 4 + 3];
            }
        }
        bitmap->unlockPixels();
        NRef<NMutableData> encoded = NMutableData::data();
        nlog(kQDRendererViewDropsTag, logObject, kNLogLevelDebug, "encoding begin.");
        // The picture keeps its transparency (the shared encoder writes RGB only).
        NRef<NImageEncoderPNG> encoder = nnew<NImageEncoderPNG>();
        encoder->setKeepAlpha(true);
        const NResult status = encoder->encodeBitmap(bitmap.get(), encoded.get());
        nlog(kQDRendererViewDropsTag, logObject, kNLogLevelDebug, "encoding end.");
        if (status.isOK()) result = NRef<NData>(encoded.get());
    }
    nlog(kQDRendererViewDropsTag, logObject, kNLogLevelDebug, "whole end.");
    return result;
}

}  // namespace

// ---- drops onto the remote screen ----

bool QDRendererView::fillDropClipboard(const QMimeData* mime, QDClipboard* clipboard) {
    if (!mime || !clipboard) return false;
    if (!mime->hasUrls() && !mime->hasHtml() && !mime->hasText() && !mime->hasImage()) return false;
    clipboard->removeAll();
    if (mime->hasUrls() && !mime->hasImage()) {
        nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "files.");
        NRef<NMutableArray> paths = NMutableArray::array();
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) paths->addObject(NStringQt::stringWithQString(url.toLocalFile()).get());
        clipboard->setFileURLs(paths.get());
    }
    if (mime->hasFormat(QLatin1String(kDropRTFMimeType))) {
        nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "rtf.");
        const QByteArray bytes = mime->data(QLatin1String(kDropRTFMimeType));
        (void)clipboard->setRTFString(NStringQt::stringWithQString(QString::fromUtf8(bytes)).get());  // text
    }
    if (mime->hasHtml()) {
        nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "html.");
        const QByteArray html = mime->html().toUtf8();
        (void)clipboard->setHTMLData(NData::dataWithBytes(html.constData(), uint64_t(html.size())).get());
    }
    if (mime->hasText()) {
        nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "text.");
        (void)clipboard->setString(NStringQt::stringWithQString(mime->text()).get());
    }
    if (mime->hasImage()) {
        nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "image.");
        const QVariant variant = mime->imageData();
        QImage image = variant.value<QImage>();
        if (image.isNull() && variant.canConvert<QPixmap>()) image = variant.value<QPixmap>().toImage();
        if (image.isNull()) {
            nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "image is NULL.");
        } else if (NRef<NData> png = pngOfImage(image, this)) {
            (void)clipboard->setPNGData(png.get());
        }
    }
    return true;
}

void QDRendererView::dragEntered(QDragEnterEvent* event) {
    if (cleanedUp_) return;
    nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "drag enter.");
    const QMimeData* mime = event->mimeData();
    const bool offered = mime && (mime->hasUrls() || mime->hasHtml() || mime->hasText() || mime->hasImage());
    if (viewOnly_ || !offered) {
        event->ignore();
        return;
    }
    NRef<QDClipboard> clipboard = connection_ ? connection_->dragClipboard() : nullptr;
    if (!clipboard) {
        event->ignore();
        return;
    }
    (void)fillDropClipboard(mime, clipboard.get());
    const int32_t result = connection_->beginDrop(clipboard.get());
    if (result >= 0) {
        nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "drag accepted.");
        event->acceptProposedAction();
    } else {
        nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "drop start result %d.", result);
        event->ignore();
    }
}

void QDRendererView::dragMoved(QDragMoveEvent* event) {
    if (cleanedUp_) return;
    nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "drag move.");
    if (viewOnly_ || !renderer_) {
        event->ignore();
        return;
    }
    const QPointF at = event->posF();
    const NIntPoint remote = renderer_->remotePointFromWindow(NPoint{at.x(), at.y()});
    lastSentPoint_ = remote;
    if (connection_) connection_->sendPointerEvent(0x01, remote.x, remote.y, true);
    renderer_->moveCursorTo(remote, true);
    event->acceptProposedAction();
}

void QDRendererView::dragLeft(QDragLeaveEvent* event) {
    if (cleanedUp_) return;
    nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "drag leave.");
    if (connection_) connection_->dragLeft();
    if (connection_ && !viewOnly_) connection_->sendPointerEvent(0, lastSentPoint_.x, lastSentPoint_.y, true);
    event->accept();
}

void QDRendererView::dropped(QDropEvent* event) {
    if (cleanedUp_) return;
    nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "drop.");
    if (viewOnly_) {
        event->ignore();
        return;
    }
    // The button release that ends the drag on the remote side.
    if (connection_) connection_->sendPointerEvent(0, lastSentPoint_.x, lastSentPoint_.y, true);
    event->acceptProposedAction();
}

// ---- drags out of the remote screen ----

void QDRendererView::startDrag(QMimeData* mime, const QImage& picture) {
    if (!mime) return;
    nlog(kQDRendererViewDropsTag, this, kNLogLevelDebug, "drag init.");
    if (cleanedUp_ || !widget_ || !cursorState_.pointerInside() || !leftButtonDown_) {
        delete mime;
        return;
    }
    NRef<QDRendererView> keep(this);
    dragInProgress_ = true;
    if (dragRunner_) {
        dragRunner_(mime, picture);
        delete mime;
    } else {
        auto* drag = new QDrag(widget_);
        drag->setMimeData(mime);
        if (!picture.isNull()) drag->setPixmap(QPixmap::fromImage(picture));
        drag->exec(Qt::MoveAction);
    }
    releaseDragPointer();
    dragInProgress_ = false;
}

void QDRendererView::finishDragOut(NArray* items, NString* target) {
    if (cleanedUp_) return;
    if (connection_) connection_->finishDragOut(items, target);
    releaseDragPointer();
}

// ---- pens ----

bool QDRendererView::tabletPoint(NGLTabletPointRecord record) {
    if (cleanedUp_ || !renderer_ || !isForeground() || !cursorState_.pointerInside()) return false;
    if (!connection_ || !connection_->supportsTabletEvents()) return false;
    toolbarRules_.trackToolbarForPointer(int(record.location.x), int(record.location.y), now());
    scheduleToolbarTimer();
    record.location = scenePoint(QPointF(record.location.x, record.location.y));
    renderer_->dispatchEvent(NGLTabletPointEvent::eventWithRecord(record).get());
    return true;
}

bool QDRendererView::tabletProximity(NGLTabletProximityRecord record) {
    if (cleanedUp_ || !renderer_ || !isForeground()) return false;
    if (connection_ && connection_->supportsTabletEvents()) {
        record.location = scenePoint(QPointF(record.location.x, record.location.y));
        renderer_->dispatchEvent(NGLTabletProximityEvent::eventWithRecord(record).get());
    }
    return false;
}

void QDRendererView::onTabletPoint(QDRendererView* self, NRef<NGLTabletPointEvent> event) {
    if (self->cleanedUp_ || !event || !self->connection_) return;
    const NPoint at = event->location();
    self->requestFocusOnClick(NIntPoint{int64_t(at.x), int64_t(at.y)});
    self->connection_->sendTabletPointEvent(event->record());
}

void QDRendererView::onTabletProximity(QDRendererView* self, NRef<NGLTabletProximityEvent> event) {
    if (self->cleanedUp_ || !event || !self->connection_) return;
    const NPoint at = event->location();
    self->requestFocusOnClick(NIntPoint{int64_t(at.x), int64_t(at.y)});
    self->connection_->sendTabletProximityEvent(event->record());
}

NGLTabletPointRecord QDRendererView::tabletPointRecord(const QTabletEvent& event) {
    NGLTabletPointRecord record;
    record.location = NPoint{event.posF().x(), event.posF().y()};
    record.pointerId = uint64_t(event.uniqueId());
    record.validFields =
        kNGLTabletFieldsAlways | kNGLTabletPressureValid | kNGLTabletTiltXValid | kNGLTabletTiltYValid;
    if (event.deviceType() == QTabletEvent::RotationStylus) record.validFields |= kNGLTabletRotationValid;
    record.inContact = event.type() != QEvent::TabletRelease && (event.buttons() & Qt::LeftButton) ? 1 : 0;
    record.penKind = event.pointerType() == QTabletEvent::Eraser ? 2 : 1;
    if (event.buttons() & Qt::LeftButton)
        record.buttons = 1;
    else if (event.buttons() & (Qt::RightButton | Qt::MiddleButton))
        record.buttons = 2;
    // Qt's pressure is already 0..1; the tilts are degrees, the rotation degrees.
    record.pressure = std::isfinite(event.pressure()) ? std::min(std::max(event.pressure(), 0.0), 1.0) : 0.0;
    record.tiltX = nglTabletTiltFromDegrees(event.xTilt());
    record.tiltY = nglTabletTiltFromDegrees(event.yTilt());
    record.rotation = nglTabletRotationFromDegrees(event.rotation());
    return record;
}
