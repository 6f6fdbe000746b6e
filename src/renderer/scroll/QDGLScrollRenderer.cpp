#include "renderer/scroll/QDGLScrollRenderer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NSelector.h"
#include "foundation/thread/NRunLoop.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateTransactionEntry.h"
#include "ngl/NGLTimingFunction.h"
#include "ngl/scene/NGLProgressBar.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/scroll/QDGLDock.h"

namespace {

double scrollRendererRound(double v) {
    return std::floor(v + 0.5);
}

NRef<NNumber> scrollRendererBool(bool value) {
    return value ? NNumber::trueNumber() : NNumber::falseNumber();
}

bool scrollRendererUsableZoom(float zoom) {
    return std::isfinite(zoom) && zoom > 0.0f;
}

// A view coordinate as the edge zones compare it: whole points, saturated (never undefined).
int scrollRendererWhole(double v) {
    if (!(v == v)) return INT_MIN;  // not a number: outside every zone
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

}  // namespace

// ---- focus settings ----

NRef<QDGLFocusSettings> QDGLFocusSettings::settingsWithDuration(float duration, bool movesPointer) {
    NRef<QDGLFocusSettings> made = nadoptNew(new QDGLFocusSettings);
    made->duration = duration;
    made->movesPointer = movesPointer;
    return made;
}

void* QDGLFocusSettings::cast(const char* token) {
    N_CAST_AS(QDGLFocusSettings)
    return NObject::cast(token);
}

// ---- construction ----

QDGLScrollRenderer::QDGLScrollRenderer() {
    // The remote screen never zooms out below its own pixels unless the owner says so.
    (void)NGLScrollRenderTree::setValueForKey(NNumber::numberWithFloat(1.0f).get(),
                                              kNGLScrollTreeMinimumZoomScale);
    // The glide stops on the remaining velocity, not on the per-frame step; the content transform
    // snaps to whole points itself whenever nothing glides.
    pixelAligned = false;
}

QDGLScrollRenderer::~QDGLScrollRenderer() {
    for (QDGLDock*& dock : docks_)
        if (dock) {
            dock->release();
            dock = nullptr;
        }
}

void* QDGLScrollRenderer::cast(const char* token) {
    N_CAST_AS(QDGLScrollRenderer)
    return NGLScrollRenderTree::cast(token);
}

void QDGLScrollRenderer::initWithRenderManager(NGLRenderManager* manager) {
    NGLScrollRenderTree::initWithRenderManager(manager);
    for (QDGLDock*& dock : docks_) {
        if (dock) continue;
        NRef<QDGLDock> made = nnew<QDGLDock>();
        made->initWithRenderManager(manager);
        made->setVisibleImmediate(!controlsDisabled_);
        dock = made.detach();
    }
}

QDGLDock* QDGLScrollRenderer::dock(int32_t edge) const {
    return edge >= kQDGLPulledEdgeLeft && edge <= kQDGLPulledEdgeTop ? docks_[edge - 1] : nullptr;
}

// ---- keys ----

bool QDGLScrollRenderer::setValueForKey(NObject* value, int32_t key) {
    NNumber* number = ncast<NNumber>(value);
    NGLNPointValue* point = ncast<NGLNPointValue>(value);
    const bool flag = number && number->boolValue();
    switch (key) {
        case kQDGLScrollEdgeScrollEnabled:
            edgeScrollEnabled_ = flag;
            return true;
        case kQDGLScrollDragIdle:
            dragIdle_ = flag;
            return true;
        case kQDGLScrollPointerInside:
            pointerInside_ = flag;
            return true;
        case kQDGLScrollEnteredAtEdge:
            enteredAtEdge_ = flag;
            return true;
        case kQDGLScrollPointerLocation:
            if (!point) return true;
            if (point->point().x != pointerLocation_.x || point->point().y != pointerLocation_.y) {
                pointerLocation_ = point->point();
                pointerLocationChanged_ = true;
            } else {
                pointerLocationChanged_ = false;
            }
            return true;
        case kQDGLScrollCustomMaximumZoom:
            customMaximumZoom_ = flag;
            return true;
        case kQDGLScrollZoomScaleChanged:
            zoomScaleChanged_ = flag;
            return true;
        case kQDGLScrollContentMode:
            contentMode_ = number ? number->intValue() : 0;
            return true;
        case kQDGLScrollFocusSettings: {
            QDGLFocusSettings* settings = ncast<QDGLFocusSettings>(value);
            focusDuration_ = settings ? settings->duration : 0.0f;
            focusMovesPointer_ = settings && settings->movesPointer;
            layoutFlags_ |= kQDGLLayoutFocus;
            return true;
        }
        case kQDGLScrollVirtualPointer:
            virtualPointer_ = point ? point->point() : NPoint{0, 0};
            return true;
        case kQDGLScrollFrameAnimationStartOffset:
            frameAnimationStartOffset_ = point ? point->point() : NPoint{0, 0};
            return true;
        case kQDGLScrollPointerMode:
            pointerMode_ = flag;
            return true;
        case kQDGLScrollAnchorsContentToFrame:
            anchorsContentToFrame_ = flag;
            return true;
        case kQDGLScrollLayoutRequest:
            if (number) layoutFlags_ |= number->unsignedIntValue();
            return true;
        case kQDGLScrollLayoutNow:
            if (delegate_) delegate_->layoutForFrame(currentFrame(), layoutFlags_);
            return true;
        case kQDGLScrollReportsScaleChanges:
            reportsScaleChanges_ = flag;
            return true;
        case kQDGLScrollPulledEdge: {
            // A pulled edge stays until a 0 clears it.
            const int32_t edge = number ? number->intValue() : 0;
            if (pulledEdge_ == kQDGLPulledEdgeNone || edge == kQDGLPulledEdgeNone) pulledEdge_ = edge;
            return true;
        }
        case kQDGLScrollFitsToView:
            fitsToView_ = flag;
            layoutFlags_ |= kQDGLLayoutFitsToView;
            return true;
        case kQDGLScrollActualSizeMinimum:
            actualSizeMinimum_ = flag;
            return true;
        default:
            return NGLScrollRenderTree::setValueForKey(value, key);
    }
}

NRef<NObject> QDGLScrollRenderer::valueForKey(int32_t key) {
    switch (key) {
        case kQDGLScrollPointerLocation:
            return NGLNPointValue::valueWithPoint(pointerLocation_);
        case kQDGLScrollCustomMaximumZoom:
            return scrollRendererBool(customMaximumZoom_);
        case kQDGLScrollZoomScaleChanged:
            return scrollRendererBool(zoomScaleChanged_);
        case kQDGLScrollContentMode:
            return NNumber::numberWithInt(contentMode_);
        case kQDGLScrollVirtualPointer:
            return NGLNPointValue::valueWithPoint(virtualPointer_);
        case kQDGLScrollPointerMode:
            return scrollRendererBool(pointerMode_);
        case kQDGLScrollReportsScaleChanges:
            return scrollRendererBool(reportsScaleChanges_);
        case kQDGLScrollPulledEdge:
            return NNumber::numberWithInt(pulledEdge_);
        case kQDGLScrollFitsToView:
            return scrollRendererBool(fitsToView_);
        case kQDGLScrollActualSizeMinimum:
            return scrollRendererBool(actualSizeMinimum_);
        default:
            return NGLScrollRenderTree::valueForKey(key);
    }
}

// ---- recorded changes and reads ----

void QDGLScrollRenderer::setBoolKey(int32_t key, bool value) {
    NRef<NNumber> number = scrollRendererBool(value);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, number.get(), key);
    else
        (void)setValueForKey(number.get(), key);
}

void QDGLScrollRenderer::setIntKey(int32_t key, int32_t value) {
    NRef<NNumber> number = NNumber::numberWithInt(value);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, number.get(), key);
    else
        (void)setValueForKey(number.get(), key);
}

void QDGLScrollRenderer::setPointKey(int32_t key, NPoint value) {
    NRef<NGLNPointValue> point = NGLNPointValue::valueWithPoint(value);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, point.get(), key);
    else
        (void)setValueForKey(point.get(), key);
}

void QDGLScrollRenderer::applyNow(int32_t key, NObject* value) {
    if (NGLRenderManager* manager = renderManager())
        manager->applyValueImmediately(this, value, key);
    else
        (void)setValueForKey(value, key);
}

bool QDGLScrollRenderer::readBool(int32_t key, bool applied) {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, key) : nullptr;
    return number ? number->boolValue() : applied;
}

void QDGLScrollRenderer::setEdgeScrollEnabled(bool enabled) {
    setBoolKey(kQDGLScrollEdgeScrollEnabled, enabled);
}
void QDGLScrollRenderer::setPointerInside(bool inside) {
    setBoolKey(kQDGLScrollPointerInside, inside);
}
void QDGLScrollRenderer::setEnteredAtEdge(bool entered) {
    setBoolKey(kQDGLScrollEnteredAtEdge, entered);
}
bool QDGLScrollRenderer::hasCustomMaximumZoom() {
    return readBool(kQDGLScrollCustomMaximumZoom, customMaximumZoom_);
}
void QDGLScrollRenderer::setCustomMaximumZoom(bool custom) {
    setBoolKey(kQDGLScrollCustomMaximumZoom, custom);
}
void QDGLScrollRenderer::setZoomScaleChanged(bool changed) {
    setBoolKey(kQDGLScrollZoomScaleChanged, changed);
}
int32_t QDGLScrollRenderer::contentMode() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kQDGLScrollContentMode) : nullptr;
    return number ? number->intValue() : contentMode_;
}
void QDGLScrollRenderer::setContentMode(int32_t mode) {
    setIntKey(kQDGLScrollContentMode, mode);
}
void QDGLScrollRenderer::setFocusSettings(float duration, bool movesPointer) {
    NRef<QDGLFocusSettings> settings = QDGLFocusSettings::settingsWithDuration(duration, movesPointer);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, settings.get(), kQDGLScrollFocusSettings);
    else
        (void)setValueForKey(settings.get(), kQDGLScrollFocusSettings);
}
NPoint QDGLScrollRenderer::virtualPointer() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNPointValue> value =
        manager ? manager->valueForKey<NGLNPointValue>(this, kQDGLScrollVirtualPointer) : nullptr;
    return value ? value->point() : virtualPointer_;
}
NPoint QDGLScrollRenderer::pointerLocation() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNPointValue> value =
        manager ? manager->valueForKey<NGLNPointValue>(this, kQDGLScrollPointerLocation) : nullptr;
    return value ? value->point() : pointerLocation_;
}
bool QDGLScrollRenderer::isPointerMode() {
    return readBool(kQDGLScrollPointerMode, pointerMode_);
}
void QDGLScrollRenderer::setPointerMode(bool on) {
    setBoolKey(kQDGLScrollPointerMode, on);
    setBounces(!on);
}
void QDGLScrollRenderer::requestLayout(uint32_t bits) {
    NRef<NNumber> number = NNumber::numberWithUnsignedInt(bits);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, number.get(), kQDGLScrollLayoutRequest);
    else
        (void)setValueForKey(number.get(), kQDGLScrollLayoutRequest);
}
bool QDGLScrollRenderer::reportsScaleChanges() {
    return readBool(kQDGLScrollReportsScaleChanges, reportsScaleChanges_);
}
void QDGLScrollRenderer::setReportsScaleChanges(bool reports) {
    setBoolKey(kQDGLScrollReportsScaleChanges, reports);
}
int32_t QDGLScrollRenderer::pulledEdge() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kQDGLScrollPulledEdge) : nullptr;
    return number ? number->intValue() : pulledEdge_;
}
void QDGLScrollRenderer::clearPulledEdge() {
    setIntKey(kQDGLScrollPulledEdge, kQDGLPulledEdgeNone);
}
void QDGLScrollRenderer::setFitsToView(bool fits) {
    setBoolKey(kQDGLScrollFitsToView, fits);
}
void QDGLScrollRenderer::setActualSizeMinimum(bool actualSize) {
    setBoolKey(kQDGLScrollActualSizeMinimum, actualSize);
}
bool QDGLScrollRenderer::isScrolling() {
    return isGestureActive();
}

// ---- operations ----

NPoint QDGLScrollRenderer::constrainedOffset(NPoint p, float zoom, NSize view) {
    if (!scrollRendererUsableZoom(zoom)) return p;
    const NRect k = appliedContentRect();
    constrainPosition(k.origin.x, k.size.width, view.width, p.x, zoom, false);
    constrainPosition(k.origin.y, k.size.height, view.height, p.y, zoom, false);
    return p;
}

void QDGLScrollRenderer::beginFrameAnimation(bool anchorsContent) {
    setBoolKey(kQDGLScrollAnchorsContentToFrame, anchorsContent);
    setPointKey(kQDGLScrollFrameAnimationStartOffset, contentOffset());
}

void QDGLScrollRenderer::followFrameAnimation(NRect r, NPoint p) {
    const NPoint start = frameAnimationStartOffset_;
    if (start.x < 0) return;
    const float zoom = appliedZoomScale();
    const NRect k = appliedContentRect();
    const NRect f = frame();
    // An empty content or view has nothing to keep steady.
    if (!scrollRendererUsableZoom(zoom) || k.size.width <= 0 || k.size.height <= 0 || r.size.width <= 0 ||
        r.size.height <= 0)
        return;
    const double z = zoom;
    NPoint offset = appliedContentOffset();
    if (anchorsContentToFrame_ && z * k.size.width >= f.size.width && z * k.size.height >= f.size.height) {
        offset.x -= (f.origin.x - r.origin.x) / (2 * z);
        offset.y -= (f.origin.y - r.origin.y) / (2 * z);
        NRef<NGLNPointValue> value = NGLNPointValue::valueWithPoint(offset);
        applyNow(kNGLScrollTreeContentOffset, value.get());
        return;
    }
    const double yFocus = k.size.height - p.y;
    const NRect s = frameAnimation_.start, e = frameAnimation_.end;
    const double t = frameAnimation_.progress;
    if (s.size.height > 0 && (z * k.size.height > r.size.height || e.size.height > s.size.height) &&
        std::trunc(std::fabs(yFocus - start.y)) <= std::trunc(s.size.height / (2 * z)) + 5) {
        NPoint target{start.x + (s.origin.x - e.origin.x) / (2 * z),
                      start.y + (s.origin.y - e.origin.y) / (2 * z)};
        if (std::fabs(s.size.height - e.size.height) / z > std::fabs(yFocus - target.y)) {
            target.y = yFocus;
        } else if (yFocus > start.y) {
            target.x -= (s.origin.x - e.origin.x) / z;
            target.y -= (s.origin.y - e.origin.y) / z;
        }
        offset = NPoint{start.x + (target.x - start.x) * t, start.y + (target.y - start.y) * t};
    }
    offset = constrainedOffset(offset, zoom, r.size);
    NRef<NGLNPointValue> value = NGLNPointValue::valueWithPoint(offset);
    applyNow(kNGLScrollTreeContentOffset, value.get());
}

void QDGLScrollRenderer::applyFocus(NPoint focus) {
    const NRect k = appliedContentRect();
    const NPoint flipped{focus.x, k.size.height - focus.y};
    const NPoint target = setVirtualPointerImmediate(flipped);
    NGLRenderManager* manager = renderManager();
    if (focusDuration_ > 0.0f && manager) {
        NLockGuard hold(manager->lock());
        if (!manager->isShutDown()) {
            manager->animateValueForKeyWithCompletion(
                this, NGLNPointValue::valueWithPoint(appliedContentOffset()).get(),
                NGLNPointValue::valueWithPoint(target).get(), kNGLScrollTreeContentOffset, focusDuration_,
                0.0f, true, NGLTimingFunction());
            manager->setNeedsRedraw();
        }
        focusDuration_ = 0.0f;
    } else {
        NRef<NGLNPointValue> value = NGLNPointValue::valueWithPoint(target);
        applyNow(kNGLScrollTreeContentOffset, value.get());
    }
    if (focusMovesPointer_) {
        postPointerMoved(virtualPointer_);
        focusMovesPointer_ = false;
    }
}

void QDGLScrollRenderer::zoomTo(float zoom) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !scrollRendererUsableZoom(zoom)) return;
    clearZoomAnchor();
    setContentOffset(constrainedOffset(contentOffset(), zoom, frame().size));
    manager->setValueForKey(this, NNumber::trueNumber().get(), kNGLScrollTreeGestureActive);
    manager->setValueForKey(this, NNumber::falseNumber().get(), kNGLScrollTreeGestureActive);
    manager->setValueForKey(this, NNumber::numberWithFloat(zoom).get(), kNGLScrollTreeZoomScale);
}

void QDGLScrollRenderer::zoomToAtPoint(float zoom, NPoint viewPoint) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !scrollRendererUsableZoom(zoom)) return;
    setZoomAnchorAtPoint(viewPoint);
    NPoint offset = contentOffset();
    if (hasZoomAnchor()) interpolateOffset(offset, nullptr, nullptr, zoomAnchor(), zoomScale(), zoom);
    setContentOffset(constrainedOffset(offset, zoom, frame().size));
    manager->setValueForKey(this, NNumber::trueNumber().get(), kNGLScrollTreeGestureActive);
    manager->setValueForKey(this, NNumber::falseNumber().get(), kNGLScrollTreeGestureActive);
    manager->setValueForKey(this, NNumber::numberWithFloat(zoom).get(), kNGLScrollTreeZoomScale);
}

void QDGLScrollRenderer::setZoomScaleCentredImmediate(float zoom) {
    if (!scrollRendererUsableZoom(zoom)) return;
    const float old = appliedZoomScale();
    // Stored directly: no anchor moves the offset, which goes to the content's centre.
    (void)NGLScrollRenderTree::setValueForKey(NGLNPointValue::valueWithPoint(NPoint{-1, -1}).get(),
                                              kNGLScrollTreeZoomAnchor);
    NGLScrollRenderTree::setZoomScaleImmediate(zoom);
    if (std::fabs(double(zoom) - double(old)) > 0.00001) zoomScaleChanged_ = true;
    // The content rectangle as it is about to be: the fit step sets a new one as a pending change
    // just before it centres, and the applied one is still the old picture's (or the frame's).
    const NRect k = contentRect();
    setContentOffsetImmediate(NPoint{k.origin.x + k.size.width / 2, k.origin.y + k.size.height / 2});
}

bool QDGLScrollRenderer::isAtFitScale() {
    return fitScale == 0.0f || std::fabs(double(zoomScale()) - double(fitScale)) < 0.00001;
}

void QDGLScrollRenderer::setControlsDisabled(bool disabled) {
    controlsDisabled_ = disabled;
    for (QDGLDock* dock : docks_)
        if (dock) dock->setVisible(!disabled);
}

void QDGLScrollRenderer::setDockImages(NBitmap* left, NBitmap* right, NBitmap* bottom, NBitmap* top) {
    NBitmap* images[4] = {left, right, bottom, top};
    for (int i = 0; i < 4; ++i)
        if (docks_[i]) docks_[i]->setBitmap(images[i]);
}

// ---- the frame ----

void QDGLScrollRenderer::setFrameImmediate(NRect rect) {
    // The render tree's frame: unlike the scroll tree, an empty content rectangle stays empty.
    NGLRenderTree::setFrameImmediate(rect);
    const NGLScrollBarMargins m = scrollBarMargins();
    const NRect barFrame{{m.m1, m.m3}, {rect.size.width - m.m1 - m.m2, rect.size.height - m.m3 - m.m4}};
    if (horizontalScrollBar()) horizontalScrollBar()->setFrameImmediate(barFrame);
    if (verticalScrollBar()) verticalScrollBar()->setFrameImmediate(barFrame);
    NGLStateTransactionEntry* entry = runningTransactionForKey(kNGLSpriteFrame);
    NGLRectValue* from = entry ? ncast<NGLRectValue>(entry->fromValue()) : nullptr;
    NGLRectValue* to = entry ? ncast<NGLRectValue>(entry->toValue()) : nullptr;
    if (entry && entry->isRunningAnimation() && from && to)
        frameAnimation_ = FrameAnimationRecord{from->rect(), to->rect(), double(entry->progress())};
    else
        frameAnimation_ = FrameAnimationRecord{rect, rect, 1.0};
    layoutIndicators(rect);
    layoutFlags_ |= kQDGLLayoutFrameChanged;
}

void QDGLScrollRenderer::setContentRectImmediate(NRect rect) {
    NGLScrollRenderTree::setContentRectImmediate(rect);
}

void QDGLScrollRenderer::layoutIndicators(NRect frame) {
    // In the renderer's own coordinates: just outside each edge, centred along it.
    const double width = frame.size.width, height = frame.size.height;
    for (int i = 0; i < 4; ++i) {
        QDGLDock* dock = docks_[i];
        if (!dock) continue;
        const NIntSize size = dock->imageSize();
        const double w = double(size.width), h = double(size.height);
        NPoint at{0, 0};
        switch (i + 1) {
            case kQDGLPulledEdgeLeft:
                at = NPoint{-w, std::trunc((height - h) / 2)};
                break;
            case kQDGLPulledEdgeRight:
                at = NPoint{std::trunc(width), std::trunc((height - h) / 2)};
                break;
            case kQDGLPulledEdgeBottom:
                at = NPoint{std::trunc((width - w) / 2), -h};
                break;
            default:
                at = NPoint{std::trunc((width - w) / 2), std::trunc(height)};
                break;
        }
        dock->setFrameImmediate(NRect{at, {w, h}});
    }
}

// ---- the render pass ----

void QDGLScrollRenderer::runLayout() {
    if (NGLRenderManager* manager = renderManager()) {
        NLockGuard hold(manager->lock());
        if (!manager->isShutDown()) (void)setValueForKey(nullptr, kQDGLScrollLayoutNow);
    }
    layoutFlags_ = kQDGLLayoutEveryFrame;
}

bool QDGLScrollRenderer::edgeVelocityMoves(NPoint v, NPoint* moved) {
    if (!(std::fabs(v.x) >= 0.5 || std::fabs(v.y) >= 0.5)) return false;
    const float zoom = appliedZoomScale();
    if (!scrollRendererUsableZoom(zoom)) return false;
    const NPoint now = appliedContentOffset();
    const NPoint next =
        constrainedOffset(NPoint{now.x - v.x / zoom, now.y + v.y / zoom}, zoom, currentFrame().size);
    if (moved) *moved = next;
    return next.x != now.x || next.y != now.y;
}

void QDGLScrollRenderer::computeEdgeScroll() {
    const NRect frame = currentFrame();
    const int x = scrollRendererWhole(pointerLocation_.x), y = scrollRendererWhole(pointerLocation_.y);
    const int w = scrollRendererWhole(frame.size.width), h = scrollRendererWhole(frame.size.height);
    const double zone = kEdgeZone;
    NPoint v{0, 0};
    uint8_t edges = 0;
    if (x >= 0 && x <= w) {
        // Compared unsigned: a pointer below the view is in no zone.
        if (unsigned(y) <= unsigned(kEdgeZone)) {
            v.y = -(1 - y / zone) * kEdgeStep;
            edges = 1;
        }
        if (h - kEdgeZone <= y && y <= h) {
            v.y = (1 - (h - y) / zone) * kEdgeStep;
            edges |= 2;
        }
    }
    if (x >= 0 && x <= kEdgeZone && 0 <= y && y <= h) {
        v.x = (1 - x / zone) * kEdgeStep;
        edges |= 4;
    }
    if (w - kEdgeZone <= x && x <= w && 0 <= y && y <= h) {
        v.x = -(1 - (w - x) / zone) * kEdgeStep;
        edges |= 8;
    }
    if (edges == 0 || edges != lastEdgeFlags_)
        applyNow(kQDGLScrollEnteredAtEdge, NNumber::falseNumber().get());
    lastEdgeFlags_ = edges;
    edgeVelocity_ = edgeVelocityMoves(v, nullptr) ? v : NPoint{0, 0};
    pointerLocationChanged_ = false;
}

void QDGLScrollRenderer::applyEdgeScroll() {
    NPoint moved{0, 0};
    if (pointerInside_ && !enteredAtEdge_ && !gliding_ && edgeVelocityMoves(edgeVelocity_, &moved)) {
        if (!edgeScrolling_) {
            applyNow(kNGLScrollTreeGestureActive, NNumber::trueNumber().get());
            edgeScrolling_ = true;
        }
        NRef<NGLNPointValue> value = NGLNPointValue::valueWithPoint(moved);
        applyNow(kNGLScrollTreeContentOffset, value.get());
        // The remote pointer stays under the local one while the content moves beneath it.
        postPointerMoved(pointerLocation_);
    } else if (edgeScrolling_) {
        applyNow(kNGLScrollTreeGestureActive, NNumber::falseNumber().get());
        edgeScrolling_ = false;
    }
}

void QDGLScrollRenderer::updateIndicators() {
    layoutIndicators(currentFrame());
    int32_t edge = kQDGLPulledEdgeNone;
    if (hasRunningAnimations() || (gliding_ && !wasDragging_)) {
        for (QDGLDock* dock : docks_)
            if (dock) {
                dock->resetDisplacement();
                (void)dock->setPull(NPoint{0, 0});
            }
    } else {
        const float zoom = appliedZoomScale();
        const NPoint o = appliedContentOffset();
        const NPoint c = constrainedOffset(o, zoom, currentFrame().size);
        const NPoint d{(o.x - c.x) * zoom, (o.y - c.y) * zoom};
        const double pulls[4] = {std::max(-d.x - kPullSlack, 0.0), std::max(d.x - kPullSlack, 0.0),
                                 std::max(-d.y - kPullSlack, 0.0), std::max(d.y - kPullSlack, 0.0)};
        int winner = 0;
        if (pulls[1] >= pulls[0]) winner = 1;
        if (pulls[2] > pulls[winner]) winner = 2;
        if (pulls[3] > pulls[winner]) winner = 3;
        const NPoint inwards[4] = {{pulls[0], 0}, {-pulls[1], 0}, {0, pulls[2]}, {0, -pulls[3]}};
        for (int i = 0; i < 4; ++i) {
            QDGLDock* dock = docks_[i];
            if (!dock) continue;
            const bool wins = i == winner;
            const bool beyondHalf = dock->setPull(wins ? inwards[i] : NPoint{0, 0});
            if (wins && beyondHalf) edge = i + 1;
            if (!wins || pulls[i] < QDGLDock::kLandingDistance) dock->resetDisplacement();
        }
    }
    applyNow(kQDGLScrollPulledEdge, NNumber::numberWithInt(edge).get());
}

NGLMatrix4 QDGLScrollRenderer::makeRendererContentMatrix(const NGLMatrix4& camera, NPoint origin,
                                                         NSize view) {
    const NRect f = currentFrame();
    const NRect k = appliedContentRect();
    const NPoint o = appliedContentOffset();
    const float z = appliedZoomScale();
    const int32_t mode = contentMode_;
    if (mode == kQDGLContentModeStretch && (k.size.width <= 0 || k.size.height <= 0))
        return contentTransform_;
    NGLMatrix4 m = camera;
    m.translate(float(origin.x), float(origin.y), 0);
    switch (mode) {
        case kQDGLContentModeCentred:
        case kQDGLContentModeCentredZoom:
        case kQDGLContentModeStretch: {
            const bool snaps = inertiaIdle() && !hasRunningAnimationForKey(kNGLSpriteFrame);
            const double cx =
                snaps ? scrollRendererRound(scrollRendererRound(view.width / 2) - o.x) : view.width / 2 - o.x;
            const double cy = snaps ? scrollRendererRound(scrollRendererRound(view.height / 2) - o.y)
                                    : view.height / 2 - o.y;
            const double ox = snaps ? scrollRendererRound(o.x) : o.x;
            const double oy = snaps ? scrollRendererRound(o.y) : o.y;
            m.translate(float(cx), float(cy), 0);
            m.translate(float(ox), float(oy), 0);
            if (mode == kQDGLContentModeStretch)
                m.scale(float(f.size.width / k.size.width), float(f.size.height / k.size.height), z);
            else
                m.scale(z, z, z);
            m.translate(float(-ox), float(-oy), 0);
            break;
        }
        case kQDGLContentModeTopLeft:
            m.translate(0, float(f.size.height - k.size.height), 0);
            m.scale(z, z, z);
            break;
        default:
            break;
    }
    return m;
}

NGLMatrix4 QDGLScrollRenderer::updateWorldTransform(NGLPrepareInfo* info) {
    if (!info) return NGLRenderTree::updateWorldTransform(info);
    if (layoutFlags_ != 0) runLayout();

    const NRect frame = currentFrame();
    // A view or content without area has no layout to follow: everything stays where it was.
    const bool hasArea = frame.size.width > 0 && frame.size.height > 0 &&
                         appliedContentRect().size.width > 0 && appliedContentRect().size.height > 0;

    if (hasArea && !isZooming() && appliedZoomScale() >= minimumZoomScale() && edgeScrollEnabled_ &&
        dragIdle_) {
        if (pointerLocationChanged_) computeEdgeScroll();
        applyEdgeScroll();
    }

    bool moving = false;
    if (hasArea && !info->picking && !hasRunningAnimationForKey(kNGLSpriteFrame) &&
        !hasRunningAnimationForKey(kNGLScrollTreeContentOffset)) {
        moving = stepScrolling(frame.size.width, frame.size.height, info->frameTime);
        const NRef<NObject> gesture = NGLScrollRenderTree::valueForKey(kNGLScrollTreeGestureActive);
        NNumber* active = ncast<NNumber>(gesture.get());
        if (active && active->boolValue()) {
            wasDragging_ = true;
            gliding_ = false;
        } else if (moving) {
            gliding_ = true;
        } else {
            gliding_ = wasDragging_ = false;
        }
        if (moving) info->anotherFrame = true;
    } else {
        gliding_ = wasDragging_ = false;
    }

    if (delegate_) {
        const float z = appliedZoomScale();
        delegate_->setTextureFiltering(z != 1.0f && z != 2.0f);
    }

    updateIndicators();

    const NPoint origin{info->offset.x - info->viewport.origin.x, info->offset.y - info->viewport.origin.y};
    if (hasArea || contentMode_ != kQDGLContentModeStretch)
        contentTransform_ = makeRendererContentMatrix(info->camera, origin, frame.size);
    NGLMatrix4 world = (parentReference() || appliedAlwaysOffscreen())
                           ? NGLSceneObject::updateWorldTransform(info)
                           : info->camera;
    NRef<NGLPrepareInfo> content = NGLPrepareInfo::prepareInfoWithInfo(info);
    content->camera = contentTransform_;
    content->offset = NPoint{info->viewport.origin.x, info->viewport.origin.y};
    content->anotherFrame = false;
    prepareChildren(content.get());

    bool barsAnimate = false;
    if (!info->picking) {
        NGLScrollBar* horizontal = horizontalScrollBar();
        NGLScrollBar* vertical = verticalScrollBar();
        NBitmap* horizontalImage = horizontal ? horizontal->appliedBitmap() : nullptr;
        NBitmap* verticalImage = vertical ? vertical->appliedBitmap() : nullptr;
        if (verticalImage) {
            updateScrollBar(vertical, moving, horizontalImage ? float(horizontalImage->size().width) : 0.0f);
            (void)vertical->updateWorldTransform(info);
        }
        if (horizontalImage) {
            updateScrollBar(horizontal, moving, verticalImage ? float(verticalImage->size().height) : 0.0f);
            (void)horizontal->updateWorldTransform(info);
        }
        barsAnimate = (horizontal && horizontal->hasRunningAnimations()) ||
                      (vertical && vertical->hasRunningAnimations());
        for (QDGLDock* dock : docks_)
            if (dock && dock->isShown()) (void)dock->updateWorldTransform(info);
    }
    info->anotherFrame = info->anotherFrame || content->anotherFrame || barsAnimate;
    return world;
}

void QDGLScrollRenderer::draw(NGLRenderInfo* info) {
    NGLScrollRenderTree::draw(info);
    if (!info || info->picking) return;
    for (QDGLDock* dock : docks_)
        if (dock && dock->isShown()) dock->draw(info);
}

// ---- delegate calls after content moves ----

void QDGLScrollRenderer::deliverPointerMoved(QDGLScrollRenderer* renderer, NPoint point) {
    if (renderer->delegate_) renderer->delegate_->pointerMoved(point);
}

void QDGLScrollRenderer::postPointerMoved(NPoint point) {
    NRef<NVoidSelector> call = NSelectorWithTarget::initWithFunctionAndArguments(
        this, &QDGLScrollRenderer::deliverPointerMoved, point);
    NRunLoop::performOnMainThread(call.get(), false);
}
