#include "renderer/overlays/QDGLRoundedRectLabel.h"

#include <cmath>

#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"

void* QDGLRoundedRectLabel::cast(const char* token) {
    N_CAST_AS(QDGLRoundedRectLabel)
    return NGLTextLabel::cast(token);
}

void QDGLRoundedRectLabel::drawInCanvas(NRect rect, NBitmapCanvas* canvas) {
    if (!canvas) return;
    const NRect area = textAreaInPixels();
    const double s = appliedScreenScale();
    canvas->setFillColor(appliedBackgroundColor());
    canvas->fillRoundedRect(NIntRect{{int64_t(std::floor(rect.origin.x)), int64_t(std::floor(rect.origin.y))},
                                     {int64_t(rect.size.width), int64_t(rect.size.height)}},
                            2 * double(cornerRadius_) * s);  // the canvas takes the corner's diameter
    if (!appliedText() || !appliedScaledFont()) return;
    canvas->setTextColor(appliedTextColor());
    canvas->setAntialiased(appliedAntialiased());
    canvas->drawText(appliedText(), appliedScaledFont(), appliedAlignment(), appliedLineBreakMode(), area);
}

void QDGLRoundedRectLabel::setFrameAndBitmap(NRect frame) {
    NBitmap* before = appliedBitmap();
    const NIntSize sizeBefore = before ? before->size() : NIntSize{0, 0};
    setFrameImmediate(frame);  // the layer's sizing rules: made, resized or dropped, marked on a change
    NBitmap* bitmap = appliedBitmap();
    if (!bitmap || (bitmap == before && bitmap->size().width == sizeBefore.width &&
                    bitmap->size().height == sizeBefore.height))
        return;
    // New pixel memory holds whatever was there: the corners outside the rounded background would
    // show it, since painting does not clear.
    NRef<NBitmap> keep(bitmap);
    bitmap->lockPixels();
    {
        NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap);
        canvas->clearWithColor(NColor::clearColor().get());
    }
    bitmap->unlockPixels();
}

void QDGLRoundedRectLabel::renderIfNeeded() {
    NBitmap* bitmap = appliedBitmap();
    const NRect frame = currentFrame();
    if (!bitmap || !needsRedraw() || !(frame.size.width > 0 && frame.size.height > 0)) return;
    NRef<NBitmap> keep(bitmap);
    const double s = appliedScreenScale();
    bitmap->lockPixels();
    {
        NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap);
        drawInCanvas(NRect{{0, 0}, {frame.size.width * s, frame.size.height * s}}, canvas.get());
    }
    setNeedsRedrawImmediate(false);
    bitmap->unlockPixels();
}
