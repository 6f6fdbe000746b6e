// The scroll renderer's input: mouse, tablet and gesture events turned into scrolling, zooming and
// delegate calls, and pointer mode (one-finger drags move the virtual pointer like a touchpad).
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/scroll/QDGLScrollRenderer.h"

namespace {

constexpr char kQDGLScrollRendererInputTag[] = "QDGLScrollRenderer";

// Pan velocities below this many points per second are noise; above the cap they are held to it.
constexpr double kQDGLScrollRendererInputVelocityFloor = 50.0;
constexpr double kQDGLScrollRendererInputVelocityCap = 3000.0;
// Pan translations beyond this (points) are not a real finger's: they are held to it.
constexpr double kQDGLScrollRendererInputTranslationCap = 1.0e6;

double scrollInputLimitVelocity(double v) {
    if (!std::isfinite(v) || std::fabs(v) < kQDGLScrollRendererInputVelocityFloor) return 0.0;
    if (std::fabs(v) > kQDGLScrollRendererInputVelocityCap)
        return v > 0 ? kQDGLScrollRendererInputVelocityCap : -kQDGLScrollRendererInputVelocityCap;
    return v;
}

double scrollInputLimitTranslation(double t) {
    if (!(t == t)) return 0.0;
    return std::fmax(-kQDGLScrollRendererInputTranslationCap,
                     std::fmin(kQDGLScrollRendererInputTranslationCap, t));
}

// One axis of a pointer-mode step: the accelerated translation since the last consumed one, in
// content points; steps of one point or less are not taken (and not consumed).
double scrollInputPointerStep(double velocity, double translation, double& memory, float zoom) {
    const double step =
        QDGLScrollRenderer::dragAcceleration(velocity) * (translation - memory) / double(zoom);
    if (std::fabs(step) > 1) {
        memory = translation;
        return step;
    }
    return 0.0;
}

}  // namespace

double QDGLScrollRenderer::dragAcceleration(double speed) {
    const double s = std::fabs(speed);
    if (!(s < 2500)) return 4.0;  // also a speed that is not a number
    if (s < 100) return 1.0;
    if (s < 300) return 1.5;
    if (s < 600) return 2.0;
    if (s < 1000) return 2.5;
    if (s < 1500) return 3.0;
    return 3.5;
}

NPoint QDGLScrollRenderer::limitedVelocity(NPoint v) {
    return NPoint{scrollInputLimitVelocity(v.x), scrollInputLimitVelocity(v.y)};
}

// ---- events ----

void QDGLScrollRenderer::touchesEvent(NGLMultiTouchEvent*) {}

void QDGLScrollRenderer::mouseEvent(NGLMouseEvent* event) {
    if (!event) return;
    // The delegate converts the mouse's own location, not the virtual pointer, while this runs.
    const bool pointerMode = isPointerMode();
    if (pointerMode) setPointerMode(false);
    handleMouse(event);
    if (pointerMode) setPointerMode(true);
}

void QDGLScrollRenderer::handleMouse(NGLMouseEvent* event) {
    const bool forwarded = delegate_ && !controlsDisabled_;
    const NPoint location = event->location();
    switch (event->type()) {
        case kNGLMouseMove:
            setPointKey(kQDGLScrollPointerLocation, location);
            if (forwarded) delegate_->pointerMoved(location);
            break;
        case kNGLMouseButton: {
            const int32_t button = event->button();
            if (button == kQDGLPrimaryButton) {
                if (forwarded) delegate_->mouseButton(location, button, event->pressed(), true);
                if (!event->pressed()) {
                    if (delegate_) delegate_->edgePulled(pulledEdge());
                    if (NGLRenderManager* manager = renderManager()) manager->setTrackingObject(nullptr);
                }
            } else if (button >= kQDGLSecondaryButton && button <= kQDGLLastForwardedButton) {
                if (forwarded) delegate_->mouseButton(location, button, event->pressed(), true);
            }
            break;
        }
        case kNGLMouseVerticalWheel:
            if (delegate_) delegate_->verticalWheel(location, event->wheelDelta());
            break;
        case kNGLMouseHorizontalWheel:
            if (delegate_) delegate_->horizontalWheel(location, event->wheelDelta());
            break;
        default:
            break;
    }
}

void QDGLScrollRenderer::tabletEvent(NGLTabletEvent* event) {
    if (!event) return;
    setPointKey(kQDGLScrollPointerLocation, event->location());
    if (!delegate_) return;
    if (NGLTabletPointEvent* point = ncast<NGLTabletPointEvent>(event))
        delegate_->tabletPoint(point);
    else if (NGLTabletProximityEvent* proximity = ncast<NGLTabletProximityEvent>(event))
        delegate_->tabletProximity(proximity);
}

void QDGLScrollRenderer::handleEvent(NGLHiLevelEvent* event) {
    if (!event) return;
    const NPoint location = event->location();
    if (NGLPanEvent* pan = ncast<NGLPanEvent>(event)) {
        if (pressed_ && !isPointerMode()) return;  // a long press drags the remote button instead
        if (pan->touchCount() == 2) {
            if (delegate_) delegate_->twoFingerPan(pan);
            return;
        }
        if (pan->touchCount() != 1) return;
        switch (pan->phase()) {
            case kNGLPhaseBegan:
                setZoomAnchorAtPoint(location);
                beginScrolling();
                break;
            case kNGLPhaseChanged:
                scrollBy(pan->translation(), pan->velocity());
                if (delegate_ && isPointerMode()) delegate_->pointerMoved(virtualPointer());
                break;
            case kNGLPhaseEnded:
                endScrolling();
                if (delegate_) delegate_->edgePulled(pulledEdge());
                break;
            default:
                break;
        }
    } else if (NGLZoomEvent* zoom = ncast<NGLZoomEvent>(event)) {
        switch (zoom->phase()) {
            case kNGLPhaseBegan:
                setZoomAnchorAtPoint(location);
                beginZooming();
                break;
            case kNGLPhaseChanged:
                zoomBy(zoom->scale());
                break;
            case kNGLPhaseEnded:
                endZooming();
                break;
            default:
                break;
        }
    } else if (ncast<NGLHoverEvent>(event)) {
        if (event->phase() == kNGLPhaseBegan) {
            nlog(kQDGLScrollRendererInputTag, this, kNLogLevelDebug, "EVT: hover began.");
            setPointerInside(true);
            setEnteredAtEdge(true);
        } else if (event->phase() == kNGLPhaseEnded) {
            nlog(kQDGLScrollRendererInputTag, this, kNLogLevelDebug, "EVT: hover ended.");
            setPointerInside(false);
        }
    } else if (NGLTapEvent* tap = ncast<NGLTapEvent>(event)) {
        if (!delegate_ || isScrolling()) return;
        if (tap->touchCount() == 1 && tap->tapCount() == 1)
            delegate_->singleTap(location);
        else if (tap->touchCount() == 1 && tap->tapCount() == 2)
            delegate_->doubleTap(location);
        else if (tap->touchCount() == 2 && tap->tapCount() == 1)
            delegate_->twoFingerTap(location);
    } else if (ncast<NGLLongPressEvent>(event)) {
        if (!delegate_) return;
        const bool pointerMode = isPointerMode();
        const NPoint at = pointerMode ? virtualPointer() : location;
        switch (event->phase()) {
            case kNGLPhaseBegan:
                if (isScrolling() || pressed_) return;
                delegate_->mouseButton(at, kQDGLPrimaryButton, true, false);
                pressed_ = true;
                break;
            case kNGLPhaseChanged:
                if (pressed_ && !pointerMode) delegate_->pointerMoved(location);
                break;
            case kNGLPhaseEnded:
                if (!pressed_) return;
                delegate_->mouseButton(at, kQDGLPrimaryButton, false, false);
                pressed_ = false;
                break;
            default:
                break;
        }
    }
}

// ---- drags ----

void QDGLScrollRenderer::beginScrolling() {
    if (isPointerMode()) {
        dragMemory_ = NPoint{0, 0};
        if (NGLRenderManager* manager = renderManager())
            manager->setValueForKey(this, NNumber::trueNumber().get(), kNGLScrollTreeGestureActive);
        return;
    }
    NGLScrollRenderTree::beginScrolling();
    setBoolKey(kQDGLScrollDragIdle, false);
}

void QDGLScrollRenderer::scrollBy(NPoint translation, NPoint velocity) {
    const NPoint v = limitedVelocity(velocity);
    const NPoint t{scrollInputLimitTranslation(translation.x), scrollInputLimitTranslation(translation.y)};
    if (!isPointerMode()) {
        NGLScrollRenderTree::scrollBy(t, v);
        return;
    }
    const float zoom = zoomScale();
    if (!(std::isfinite(zoom) && zoom > 0.0f)) return;
    const double dx = scrollInputPointerStep(v.x, t.x, dragMemory_.x, zoom);
    const double dy = scrollInputPointerStep(v.y, t.y, dragMemory_.y, zoom);
    const NPoint pointer = virtualPointer();
    const NPoint offset = moveVirtualPointerTo(NPoint{pointer.x + dx, pointer.y - dy});
    setContentOffset(offset);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLNPointValue::valueWithPoint(NPoint{0, 0}).get(),
                                kNGLScrollTreeScrollVelocity);
}

void QDGLScrollRenderer::endScrolling() {
    NGLScrollRenderTree::endScrolling();
    setBoolKey(kQDGLScrollDragIdle, true);
}

void QDGLScrollRenderer::endZooming() {
    NGLScrollRenderTree::endZooming();
    if (!delegate_) return;
    const float minimum = minimumZoomScale(), maximum = maximumZoomScale();
    const float zoom = zoomScale();
    delegate_->zoomChanged(zoom > maximum ? maximum : (zoom < minimum ? minimum : zoom));
}

// ---- the virtual pointer ----

namespace {

double scrollInputClampPointer(double v, double length) {
    if (!(v == v) || v < 0) return 0;
    if (v > length) return length;
    return std::trunc(v);
}

}  // namespace

NPoint QDGLScrollRenderer::moveVirtualPointerTo(NPoint p) {
    const NRect k = contentRect();
    const float zoom = zoomScale();
    setPointKey(kQDGLScrollVirtualPointer, NPoint{scrollInputClampPointer(p.x, k.size.width),
                                                  scrollInputClampPointer(p.y, k.size.height)});
    if (!(std::isfinite(p.x) && std::isfinite(p.y))) p = virtualPointer();
    if (std::isfinite(zoom) && zoom > 0.0f) {
        const NSize view = frame().size;
        const bool soft = bounces();
        constrainPosition(k.origin.x, k.size.width, view.width, p.x, zoom, soft);
        constrainPosition(k.origin.y, k.size.height, view.height, p.y, zoom, soft);
    }
    if (isPointerMode()) {
        p.x = std::fmin(p.x, k.size.width);
        p.y = std::fmax(p.y, 0.0);
    }
    return p;
}

NPoint QDGLScrollRenderer::setVirtualPointerImmediate(NPoint p) {
    const NRect k = appliedContentRect();
    virtualPointer_ =
        NPoint{scrollInputClampPointer(p.x, k.size.width), scrollInputClampPointer(p.y, k.size.height)};
    if (!(std::isfinite(p.x) && std::isfinite(p.y))) p = virtualPointer_;
    p = constrainedOffset(p, appliedZoomScale(), frame().size);
    p.x = std::fmin(p.x, k.size.width);
    p.y = std::fmax(p.y, 0.0);
    return p;
}

void QDGLScrollRenderer::setZoomScaleImmediate(float zoom) {
    if (!pointerMode_) {
        NGLScrollRenderTree::setZoomScaleImmediate(zoom);
        return;
    }
    if (!(std::isfinite(zoom) && zoom > 0.0f)) return;
    (void)clampZoomScale(zoom, minimumZoomScale(), maximumZoomScale());
    NGLScrollRenderTree::setZoomScaleImmediate(zoom);
    // Pinching in pointer mode zooms around the virtual pointer.
    setContentOffsetImmediate(setVirtualPointerImmediate(virtualPointer_));
}
