#include "renderer/overlays/QDGLToolbarHandler.h"

#include <algorithm>
#include <cmath>

#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"

QDGLToolbarHandler::~QDGLToolbarHandler() {
    hoverBeganListeners.removeAll();
    hoverEndedListeners.removeAll();
    clickedListeners.removeAll();
    dragBeganListeners.removeAll();
    dragEndedListeners.removeAll();
}

void* QDGLToolbarHandler::cast(const char* token) {
    N_CAST_AS(QDGLToolbarHandler)
    return NGLSprite::cast(token);
}

NSize QDGLToolbarHandler::imageSizeInPoints() {
    NBitmap* bitmap = appliedBitmap();
    if (!bitmap) return NSize{0, 0};
    const NIntSize pixels = bitmap->size();
    const double scale = appliedInterfaceScale();
    return NSize{double(pixels.width) * scale, double(pixels.height) * scale};
}

void QDGLToolbarHandler::setTrackRect(NRect rect) {
    track_ = rect;
    applyPosition(imageSizeInPoints());
}

void QDGLToolbarHandler::applyPosition(NSize size) {
    const double x = std::floor((track_.size.width - size.width) * position_ + 0.5);
    setFrame(NRect{{x, track_.size.height - size.height}, size});
}

void QDGLToolbarHandler::dragTo(NPoint point) {
    NRef<QDGLToolbarHandler> keep(this);
    if (!dragged_) {
        dragged_ = true;
        dragBeganListeners.perform(keep);
    }
    const NSize size = imageSizeInPoints();
    const double span = track_.size.width - size.width;
    // A track no wider than the handle leaves no room to move: the place stays.
    if (span > 0) {
        const double wanted = (point.x - size.width / 2) / span;
        if (std::isfinite(wanted)) position_ = std::min(std::max(wanted, 0.0), 1.0);
    }
    applyPosition(size);
}

void QDGLToolbarHandler::press() {
    if (NGLRenderManager* manager = renderManager()) manager->setTrackingObject(this);
    tracking_ = true;
}

void QDGLToolbarHandler::endPress(bool inside, bool clearsTracking) {
    NRef<QDGLToolbarHandler> keep(this);
    const bool wasTracking = tracking_;
    tracking_ = false;  // before the tracking goes, so trackingEnded finds nothing left to end
    NGLRenderManager* manager = renderManager();
    if (clearsTracking && manager) {
        NRef<NGLSceneObject> tracked = manager->trackingObject();
        if (tracked.get() == this) manager->setTrackingObject(nullptr);
    }
    if (!wasTracking) return;
    if (inside && !dragged_) clickedListeners.perform(keep);
    if (dragged_) dragEndedListeners.perform(keep);
    dragged_ = false;
}

void QDGLToolbarHandler::mouseEvent(NGLMouseEvent* event) {
    if (!event) return;
    if (event->type() == kNGLMouseMove) {
        if (tracking_) dragTo(event->location());
    } else if (event->type() == kNGLMouseButton && event->button() == 1) {
        if (event->pressed())
            press();
        else
            endPress(hitTest(event->location()), true);
    }
}

void QDGLToolbarHandler::tabletEvent(NGLTabletEvent* event) {
    if (!event) return;
    if (event->isPrimaryButtonDown()) {
        if (tracking_)
            dragTo(event->location());
        else
            press();
    } else {
        endPress(hitTest(event->location()), true);
    }
}

void QDGLToolbarHandler::handleEvent(NGLHiLevelEvent* event) {
    if (!ncast<NGLHoverEvent>(event)) {
        NGLSprite::handleEvent(event);
        return;
    }
    NRef<QDGLToolbarHandler> keep(this);
    if (event->phase() == kNGLPhaseBegan) hoverBeganListeners.perform(keep);
    if (event->phase() == kNGLPhaseEnded) hoverEndedListeners.perform(keep);
}

void QDGLToolbarHandler::trackingEnded(NGLSceneObject* newTrackingObject) {
    NGLSprite::trackingEnded(newTrackingObject);
    if (newTrackingObject == this || !tracking_) return;
    endPress(false, false);
}
