#include "ngl/scene/NGLScrollRenderTree.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLProgressBar.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLValues.h"

namespace {

// Inertia loses a tenth of its speed every step; it stops at a step of one point or less.
constexpr float kNGLScrollRenderTreeDecay = 0.9f;
constexpr float kNGLScrollRenderTreeThreshold = 1.0f;
// Spring-back speed: at least this share of the content's larger side per second...
constexpr double kNGLScrollRenderTreeSpringShare = 0.0130208;
// ...or this many times the remaining distance per second.
constexpr float kNGLScrollRenderTreeSpringRate = 6.666f;
// A zoom outside its limits returns by ten times itself per second.
constexpr float kNGLScrollRenderTreeZoomReturn = 10.0f;
// A drag past the edge may take the offset at most this share of the content from its centre.
constexpr double kNGLScrollRenderTreeMaximumStretch = 0.9;
constexpr float kNGLScrollRenderTreeFadeIn = 0.1f;
constexpr float kNGLScrollRenderTreeFadeOut = 0.5f;

double scrollRenderTreeRound(double v) {
    double r = std::floor(v);
    if (v - r >= 0.5) r = std::ceil(v);
    return r;
}

bool scrollRenderTreeUsableZoom(float zoom) {
    return std::isfinite(zoom) && zoom > 0.0f;
}

NRef<NNumber> scrollRenderTreeBool(bool value) {
    return value ? NNumber::trueNumber() : NNumber::falseNumber();
}

}  // namespace

NGLScrollRenderTree::~NGLScrollRenderTree() {
    if (horizontalBar_) horizontalBar_->release();
    if (verticalBar_) verticalBar_->release();
}

void* NGLScrollRenderTree::cast(const char* token) {
    N_CAST_AS(NGLScrollRenderTree)
    return NGLRenderTree::cast(token);
}

// ---- keys ----

bool NGLScrollRenderTree::setValueForKey(NObject* value, int32_t key) {
    NNumber* number = ncast<NNumber>(value);
    NGLNPointValue* point = ncast<NGLNPointValue>(value);
    switch (key) {
        case kNGLScrollTreeGestureActive:
            gestureActive_ = number && number->boolValue();
            // Zooms applied during a gesture leave the offset alone; the next step follows again.
            if (gestureActive_) followsAnchor_ = false;
            return true;
        case kNGLScrollTreeZooming:
            zooming_ = number && number->boolValue();
            return true;
        case kNGLScrollTreeContentRect: {
            NGLRectValue* rect = ncast<NGLRectValue>(value);
            setContentRectImmediate(rect ? rect->rect() : NRect{{0, 0}, {0, 0}});
            return true;
        }
        case kNGLScrollTreeZoomAnchor:
            if (point)
                zoomAnchor_ = point->point();
            else
                zoomAnchor_.x = -1.0;
            return true;
        case kNGLScrollTreeContentOffset:
            setContentOffsetImmediate(point ? point->point() : NPoint{0, 0});
            return true;
        case kNGLScrollTreeScrollVelocity:
            scrollVelocity_ = point ? point->point() : NPoint{0, 0};
            return true;
        case kNGLScrollTreeZoomScale:
            // No value has no zoom to apply: the zoom stays (a zoom of 0 would divide by zero).
            if (number) setZoomScaleImmediate(number->floatValue());
            return true;
        case kNGLScrollTreeMinimumZoomScale:
            minimumZoomScale_ = number ? number->floatValue() : 0.0f;
            return true;
        case kNGLScrollTreeMaximumZoomScale:
            maximumZoomScale_ = number ? number->floatValue() : 0.0f;
            return true;
        case kNGLScrollTreeScrollBarMargins: {
            NGLMarginValue* margins = ncast<NGLMarginValue>(value);
            margins_ = margins ? NGLScrollBarMargins{margins->left(), margins->right(), margins->top(),
                                                     margins->bottom()}
                               : NGLScrollBarMargins{0, 0, 0, 0};
            return true;
        }
        case kNGLScrollTreeBounces:
            bounces_ = number && number->boolValue();
            return true;
        case kNGLScrollTreeBouncesZoom:
            bouncesZoom_ = number && number->boolValue();
            return true;
        default:
            return NGLRenderTree::setValueForKey(value, key);
    }
}

NRef<NObject> NGLScrollRenderTree::valueForKey(int32_t key) {
    switch (key) {
        case kNGLScrollTreeGestureActive:
            return scrollRenderTreeBool(gestureActive_);
        case kNGLScrollTreeZooming:
            return scrollRenderTreeBool(zooming_);
        case kNGLScrollTreeContentRect:
            return NGLRectValue::valueWithRect(contentRect_);
        case kNGLScrollTreeZoomAnchor:
            return NGLNPointValue::valueWithPoint(zoomAnchor_);
        case kNGLScrollTreeContentOffset:
            return NGLNPointValue::valueWithPoint(contentOffset_);
        case kNGLScrollTreeScrollVelocity:
            return NGLNPointValue::valueWithPoint(scrollVelocity_);
        case kNGLScrollTreeZoomScale:
            return NNumber::numberWithFloat(zoomScale_);
        case kNGLScrollTreeMinimumZoomScale:
            return NNumber::numberWithFloat(minimumZoomScale_);
        case kNGLScrollTreeMaximumZoomScale:
            return NNumber::numberWithFloat(maximumZoomScale_);
        case kNGLScrollTreeScrollBarMargins:
            return NGLMarginValue::valueWithMargins(margins_.m1, margins_.m2, margins_.m3, margins_.m4);
        case kNGLScrollTreeBounces:
            return scrollRenderTreeBool(bounces_);
        case kNGLScrollTreeBouncesZoom:
            return scrollRenderTreeBool(bouncesZoom_);
        default:
            return NGLRenderTree::valueForKey(key);
    }
}

// ---- reads through pending changes ----

NRect NGLScrollRenderTree::contentRect() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLRectValue> value =
        manager ? manager->valueForKey<NGLRectValue>(this, kNGLScrollTreeContentRect) : nullptr;
    return value ? value->rect() : contentRect_;
}

NPoint NGLScrollRenderTree::contentOffset() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNPointValue> value =
        manager ? manager->valueForKey<NGLNPointValue>(this, kNGLScrollTreeContentOffset) : nullptr;
    return value ? value->point() : contentOffset_;
}

#define NGL_SCROLL_TREE_NUMBER_READ(type, getter, key, field, read)                          \
    type NGLScrollRenderTree::getter() {                                                     \
        NGLRenderManager* manager = renderManager();                                         \
        NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, key) : nullptr; \
        return number ? number->read() : field;                                              \
    }
NGL_SCROLL_TREE_NUMBER_READ(float, zoomScale, kNGLScrollTreeZoomScale, zoomScale_, floatValue)
NGL_SCROLL_TREE_NUMBER_READ(float, minimumZoomScale, kNGLScrollTreeMinimumZoomScale, minimumZoomScale_,
                            floatValue)
NGL_SCROLL_TREE_NUMBER_READ(float, maximumZoomScale, kNGLScrollTreeMaximumZoomScale, maximumZoomScale_,
                            floatValue)
NGL_SCROLL_TREE_NUMBER_READ(bool, bounces, kNGLScrollTreeBounces, bounces_, boolValue)
NGL_SCROLL_TREE_NUMBER_READ(bool, bouncesZoom, kNGLScrollTreeBouncesZoom, bouncesZoom_, boolValue)
NGL_SCROLL_TREE_NUMBER_READ(bool, isGestureActive, kNGLScrollTreeGestureActive, gestureActive_, boolValue)
NGL_SCROLL_TREE_NUMBER_READ(bool, isZooming, kNGLScrollTreeZooming, zooming_, boolValue)
#undef NGL_SCROLL_TREE_NUMBER_READ

NPoint NGLScrollRenderTree::zoomAnchor() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return zoomAnchor_;
    // A pending "no value" reads as null and clears x, as applying it would.
    NRef<NObject> value = manager->valueForKey(this, kNGLScrollTreeZoomAnchor);
    if (NGLNPointValue* point = ncast<NGLNPointValue>(value.get())) return point->point();
    return NPoint{-1.0, zoomAnchor_.y};
}

bool NGLScrollRenderTree::hasZoomAnchor() {
    return zoomAnchor().x >= 0.0;
}

NGLScrollBarMargins NGLScrollRenderTree::scrollBarMargins() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLMarginValue> value =
        manager ? manager->valueForKey<NGLMarginValue>(this, kNGLScrollTreeScrollBarMargins) : nullptr;
    return value ? NGLScrollBarMargins{value->left(), value->right(), value->top(), value->bottom()}
                 : margins_;
}

NSize NGLScrollRenderTree::viewSize() {
    return frame().size;
}

// ---- recorded changes ----

void NGLScrollRenderTree::setContentRect(NRect rect) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLRectValue::valueWithRect(rect).get(), kNGLScrollTreeContentRect);
}

void NGLScrollRenderTree::setContentOffset(NPoint offset) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLNPointValue::valueWithPoint(offset).get(),
                                kNGLScrollTreeContentOffset);
}

void NGLScrollRenderTree::setMinimumZoomScale(float zoom) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(zoom).get(), kNGLScrollTreeMinimumZoomScale);
}

void NGLScrollRenderTree::setMaximumZoomScale(float zoom) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(zoom).get(), kNGLScrollTreeMaximumZoomScale);
}

void NGLScrollRenderTree::setScrollBarMargins(const NGLScrollBarMargins& margins) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(
            this, NGLMarginValue::valueWithMargins(margins.m1, margins.m2, margins.m3, margins.m4).get(),
            kNGLScrollTreeScrollBarMargins);
}

void NGLScrollRenderTree::setBounces(bool value) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, scrollRenderTreeBool(value).get(), kNGLScrollTreeBounces);
}

void NGLScrollRenderTree::setBouncesZoom(bool value) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, scrollRenderTreeBool(value).get(), kNGLScrollTreeBouncesZoom);
}

void NGLScrollRenderTree::clearZoomAnchor() {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLNPointValue::valueWithPoint(NPoint{-1.0, -1.0}).get(),
                                kNGLScrollTreeZoomAnchor);
}

void NGLScrollRenderTree::setZoomAnchorAtPoint(NPoint q) {
    NGLRenderManager* manager = renderManager();
    float zoom = zoomScale();
    if (!manager || !scrollRenderTreeUsableZoom(zoom)) return;
    NSize view = viewSize();
    NPoint offset = contentOffset();
    NPoint anchor{(q.x - view.width / 2) / zoom + offset.x, (q.y - view.height / 2) / zoom + offset.y};
    if (NRect::containsPoint(contentRect(), anchor))
        manager->setValueForKey(this, NGLNPointValue::valueWithPoint(anchor).get(), kNGLScrollTreeZoomAnchor);
    else
        clearZoomAnchor();
}

void NGLScrollRenderTree::setZoomScale(float zoom) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !scrollRenderTreeUsableZoom(zoom)) return;
    NPoint p = contentOffset();
    NRect r = contentRect();
    NSize view = viewSize();
    double vx = 0, vy = 0;
    (void)stepOffset(r.origin.x, r.size.width, view.width, zoom, p.x, vx, 0.0f, false);
    (void)stepOffset(r.origin.y, r.size.height, view.height, zoom, p.y, vy, 0.0f, false);
    float minimum = minimumZoomScale(), maximum = maximumZoomScale();
    float limited = zoom > maximum ? maximum : (zoom < minimum ? minimum : zoom);
    manager->setValueForKey(this, NGLNPointValue::valueWithPoint(p).get(), kNGLScrollTreeContentOffset);
    manager->setValueForKey(this, NNumber::numberWithFloat(limited).get(), kNGLScrollTreeZoomScale);
}

void NGLScrollRenderTree::animateZoomScale(float zoom, float duration, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !scrollRenderTreeUsableZoom(zoom)) return;
    float minimum = minimumZoomScale(), maximum = maximumZoomScale();
    double limited = std::min(double(maximum), std::max(double(minimum), double(zoom)));
    manager->animateValueForKey(this, NNumber::numberWithFloat(zoomScale()).get(),
                                NNumber::numberWithDouble(limited).get(), kNGLScrollTreeZoomScale, duration,
                                delay, false, false);
}

void NGLScrollRenderTree::animateContentOffset(NPoint offset, float duration, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->animateValueForKey(this, NGLNPointValue::valueWithPoint(contentOffset()).get(),
                                NGLNPointValue::valueWithPoint(offset).get(), kNGLScrollTreeContentOffset,
                                duration, delay, false, false);
}

void NGLScrollRenderTree::setFrameKeepingContent(NRect rect, bool pinned) {
    animateFrameKeepingContent(rect, 0.0f, 0.0f, pinned);
}

void NGLScrollRenderTree::animateFrameKeepingContent(NRect n, float duration, float delay, bool pinned) {
    NGLRenderManager* manager = renderManager();
    float z = zoomScale();
    if (!manager || !scrollRenderTreeUsableZoom(z)) return;
    NPoint old = contentOffset(), p = old;
    NRect f = frame();
    NRect r = contentRect();
    double dx = (f.origin.x - n.origin.x) / (2.0 * z), dy = (f.origin.y - n.origin.y) / (2.0 * z);
    if (pinned && z * r.size.width >= f.size.width && z * r.size.height >= f.size.height) {
        p = NPoint{p.x - dx, p.y - dy};
        duration = delay = 0.0f;
    } else {
        p = NPoint{p.x + dx, p.y + dy};
        constrainPosition(r.origin.x, r.size.width, n.size.width, p.x, z, false);
        constrainPosition(r.origin.y, r.size.height, n.size.height, p.y, z, false);
    }
    manager->animateValueForKey(this, NGLNPointValue::valueWithPoint(old).get(),
                                NGLNPointValue::valueWithPoint(p).get(), kNGLScrollTreeContentOffset,
                                duration, delay, false, false);
    manager->animateValueForKey(this, NGLRectValue::valueWithRect(f).get(),
                                NGLRectValue::valueWithRect(n).get(), kNGLSpriteFrame, duration, delay, false,
                                false);
}

// ---- applied at once ----

void NGLScrollRenderTree::setContentRectImmediate(NRect rect) {
    contentRect_ = rect;
}

void NGLScrollRenderTree::setContentOffsetImmediate(NPoint offset) {
    contentOffset_ = offset;
}

void NGLScrollRenderTree::setZoomScaleImmediate(float zoom) {
    if (!scrollRenderTreeUsableZoom(zoom)) return;
    if (zoomAnchor_.x >= 0.0 && followsAnchor_)
        interpolateOffset(contentOffset_, nullptr, nullptr, zoomAnchor_, zoomScale_, zoom);
    zoomScale_ = zoom;
}

void NGLScrollRenderTree::setFrameImmediate(NRect rect) {
    NGLRenderTree::setFrameImmediate(rect);
    NRect barFrame{
        {margins_.m1, margins_.m3},
        {rect.size.width - margins_.m1 - margins_.m2, rect.size.height - margins_.m3 - margins_.m4}};
    if (horizontalBar_) horizontalBar_->setFrameImmediate(barFrame);
    if (verticalBar_) verticalBar_->setFrameImmediate(barFrame);
    if (contentRect_.size.width == 0 && contentRect_.size.height == 0) {
        setContentRectImmediate(rect);
        contentOffset_ = NPoint{rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
    }
}

void NGLScrollRenderTree::setScreenScaleImmediate(float scale) {
    NGLRenderTree::setScreenScaleImmediate(scale);
    if (horizontalBar_) horizontalBar_->setScreenScaleImmediate(scale);
    if (verticalBar_) verticalBar_->setScreenScaleImmediate(scale);
}

void NGLScrollRenderTree::setInterfaceScaleImmediate(float scale) {
    NGLRenderTree::setInterfaceScaleImmediate(scale);
    if (horizontalBar_) horizontalBar_->setInterfaceScaleImmediate(scale);
    if (verticalBar_) verticalBar_->setInterfaceScaleImmediate(scale);
}

// ---- gestures ----

void NGLScrollRenderTree::handleEvent(NGLHiLevelEvent* event) {
    if (NGLPanEvent* pan = ncast<NGLPanEvent>(event)) {
        switch (pan->phase()) {
            case kNGLPhaseBegan:
                beginScrolling();
                break;
            case kNGLPhaseChanged:
                scrollBy(pan->translation(), pan->velocity());
                break;
            case kNGLPhaseEnded:
                endScrolling();
                break;
            default:
                break;
        }
    } else if (NGLZoomEvent* zoom = ncast<NGLZoomEvent>(event)) {
        switch (zoom->phase()) {
            case kNGLPhaseBegan:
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
    }
}

void NGLScrollRenderTree::beginScrolling() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    scrollStartOffset_ = contentOffset();
    gestureStartContentOrigin_ = contentRect().origin;
    manager->setValueForKey(this, NNumber::trueNumber().get(), kNGLScrollTreeGestureActive);
}

void NGLScrollRenderTree::scrollBy(NPoint t, NPoint w) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !isGestureActive()) return;
    NRect r = contentRect();
    NSize view = viewSize();
    float z = zoomScale();
    if (!scrollRenderTreeUsableZoom(z)) return;
    NPoint p = scrollStartOffset_;
    NPoint velocity{0, 0};
    if (alwaysScrollsHorizontally || r.size.width > view.width) {
        p.x = scrollStartOffset_.x - t.x / z;
        velocity.x = -w.x * z;
    }
    if (alwaysScrollsVertically || r.size.height > view.height) {
        p.y = scrollStartOffset_.y + t.y / z;
        velocity.y = w.y * z;
    }
    bool soft = bounces();
    constrainPosition(gestureStartContentOrigin_.x, r.size.width, view.width, p.x, z, soft);
    constrainPosition(gestureStartContentOrigin_.y, r.size.height, view.height, p.y, z, soft);
    setContentOffset(p);
    manager->setValueForKey(this, NGLNPointValue::valueWithPoint(velocity).get(),
                            kNGLScrollTreeScrollVelocity);
}

void NGLScrollRenderTree::endScrolling() {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::falseNumber().get(), kNGLScrollTreeGestureActive);
}

void NGLScrollRenderTree::beginZooming() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    gestureStartZoom_ = zoomScale();
    manager->setValueForKey(this, NNumber::trueNumber().get(), kNGLScrollTreeGestureActive);
    manager->setValueForKey(this, NNumber::trueNumber().get(), kNGLScrollTreeZooming);
}

void NGLScrollRenderTree::zoomBy(float scale) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !isGestureActive()) return;
    float z = scale * gestureStartZoom_;
    if (!scrollRenderTreeUsableZoom(z)) return;
    bool bouncing = clampZoomScale(z, minimumZoomScale(), maximumZoomScale());
    if (!scrollRenderTreeUsableZoom(z)) return;
    if (hasZoomAnchor()) {
        NPoint p = contentOffset();
        interpolateOffset(p, &scrollStartOffset_, &gestureStartContentOrigin_, zoomAnchor(), zoomScale(), z);
        setContentOffset(p);
    } else if (!bouncing) {
        NPoint p = contentOffset();
        NRect r = contentRect();
        NSize view = viewSize();
        double vx = 0, vy = 0;
        bool bounce = bounces();
        (void)stepOffset(r.origin.x, r.size.width, view.width, z, p.x, vx, 0.0f, bounce);
        (void)stepOffset(r.origin.y, r.size.height, view.height, z, p.y, vy, 0.0f, bounce);
        manager->setValueForKey(this, NGLNPointValue::valueWithPoint(p).get(), kNGLScrollTreeContentOffset);
    }
    manager->setValueForKey(this, NNumber::numberWithFloat(z).get(), kNGLScrollTreeZoomScale);
}

void NGLScrollRenderTree::endZooming() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->setValueForKey(this, NNumber::falseNumber().get(), kNGLScrollTreeGestureActive);
    manager->setValueForKey(this, NNumber::falseNumber().get(), kNGLScrollTreeZooming);
}

// ---- the arithmetic ----

bool NGLScrollRenderTree::stepOffset(double a, double b, double c, float zoom, double& p, double& v, float dt,
                                     bool bounce) {
    const double z = zoom;
    // The gesture handlers clamp with dt 0 from any thread: they read no applied field.
    auto speed = [&](double distance) {
        if (dt == 0.0f) return 0.0;
        const double larger = std::max(contentRect_.size.width, contentRect_.size.height);
        return std::max(kNGLScrollRenderTreeSpringShare * larger,
                        double(kNGLScrollRenderTreeSpringRate) * distance);
    };
    if (z * b > c) {
        const double h = c / (2 * z);
        if (!bounce) {
            if (a > p - h)
                p = a + h;
            else if (p + h > a + b)
                p = a + b - h;
            return false;
        }
        if (a > p - h) {
            p += speed(std::fabs(a - p + h)) * dt;
            v = 0;
            if (p - h > a) p = a + h;
            return true;
        }
        if (p + h > a + b) {
            p -= speed(std::fabs(a + b - p - h)) * dt;
            v = 0;
            if (p + h < a + b) p = a + b - h;
            return true;
        }
        return false;
    }
    const double g = a + b / 2;
    if (!bounce) {
        p = g;
        return false;
    }
    if (p == g) return false;
    const double step = speed(std::fabs(p - g)) * dt;
    p = p < g ? std::min(g, p + step) : std::max(g, p - step);
    v = 0;
    return true;
}

bool NGLScrollRenderTree::applyVelocity(double& p, double& v, float zoom, float decay, float threshold,
                                        float dt) {
    if (v == 0) return false;
    v = v * double(decay);
    const double delta = v * double(dt) / double(zoom);
    p += delta;
    const double test = pixelAligned ? delta : v;
    if (std::fabs(test) <= double(threshold)) {
        v = 0;
        return false;
    }
    return true;
}

void NGLScrollRenderTree::constrainPosition(double a, double b, double c, double& p, float zoom, bool soft) {
    const double z = zoom;
    double t;
    if (z * b > c) {
        const double h = c / (2 * z);
        t = a > p - h ? a + h : (p + h > a + b ? a + b - h : p);
    } else {
        t = a + b / 2;
    }
    p = soft ? (p + t) / 2 : t;
    const double g = a + b / 2, limit = kNGLScrollRenderTreeMaximumStretch * b;
    if (p - g > 0 && p - g > limit)
        p = g + limit;
    else if (p - g < 0 && p - g < -limit)
        p = g - limit;
}

bool NGLScrollRenderTree::clampZoomScale(float& z, float minimum, float maximum) {
    bool bouncing = bouncesZoom();
    if (bouncing) {
        if (z < minimum)
            z = (z + minimum) / 2;
        else if (z > maximum)
            z = (z + maximum) / 2;
        if (z > 3 * maximum)
            z = 3 * maximum;
        else if (z < minimum / 3)
            z = minimum / 3;
    } else {
        z = z > maximum ? maximum : std::max(minimum, z);
    }
    return bouncing;
}

void NGLScrollRenderTree::interpolateOffset(NPoint& p, NPoint* s, NPoint* o, NPoint a, float oldZoom,
                                            float newZoom) {
    if (!scrollRenderTreeUsableZoom(oldZoom) || !scrollRenderTreeUsableZoom(newZoom)) return;
    const double k = oldZoom / newZoom;
    const NPoint before = p;
    p = NPoint{a.x + (p.x - a.x) * k, a.y + (p.y - a.y) * k};
    if (s) *s = NPoint{a.x + (s->x - a.x) * k, a.y + (s->y - a.y) * k};
    if (o) *o = NPoint{o->x + (p.x - before.x), o->y + (p.y - before.y)};
}

bool NGLScrollRenderTree::stepScrolling(double viewWidth, double viewHeight, float dt) {
    if (gestureActive_) return true;
    NPoint p = contentOffset_;
    NPoint v = scrollVelocity_;
    float z = zoomScale_;
    const NRect r = contentRect_;
    const bool anchored = zoomAnchor_.x >= 0.0;
    bool movedX = false, movedY = false, bouncedX = false, bouncedY = false, zoomChanged = false;
    if (!(anchored && z < minimumZoomScale_)) {
        movedX = applyVelocity(p.x, v.x, z, kNGLScrollRenderTreeDecay, kNGLScrollRenderTreeThreshold, dt);
        movedY = applyVelocity(p.y, v.y, z, kNGLScrollRenderTreeDecay, kNGLScrollRenderTreeThreshold, dt);
        bouncedX = stepOffset(r.origin.x, r.size.width, viewWidth, z, p.x, v.x, dt, bounces_);
        bouncedY = stepOffset(r.origin.y, r.size.height, viewHeight, z, p.y, v.y, dt, bounces_);
    }
    if (bouncesZoom_) {
        if (z < minimumZoomScale_) {
            z = std::min(minimumZoomScale_, z + kNGLScrollRenderTreeZoomReturn * dt * z);
            zoomChanged = true;
        } else if (z > maximumZoomScale_) {
            z = std::max(maximumZoomScale_, z - kNGLScrollRenderTreeZoomReturn * dt * z);
            if (!anchored) {
                constrainPosition(r.origin.x, r.size.width, viewWidth, p.x, z, false);
                constrainPosition(r.origin.y, r.size.height, viewHeight, p.y, z, false);
            }
            zoomChanged = true;
        }
    } else {
        z = z > maximumZoomScale_ ? maximumZoomScale_ : std::max(minimumZoomScale_, z);
    }
    followsAnchor_ = true;
    if (NGLRenderManager* manager = renderManager()) {
        manager->applyValueImmediately(this, NGLNPointValue::valueWithPoint(v).get(),
                                       kNGLScrollTreeScrollVelocity);
        manager->applyValueImmediately(this, NGLNPointValue::valueWithPoint(p).get(),
                                       kNGLScrollTreeContentOffset);
        manager->applyValueImmediately(this, NNumber::numberWithFloat(z).get(), kNGLScrollTreeZoomScale);
    }
    inertiaIdle_ = !movedX && !movedY;
    return zoomChanged || movedX || movedY || bouncedX || bouncedY;
}

// ---- the pass ----

NGLMatrix4 NGLScrollRenderTree::makeContentMatrix(const NGLMatrix4& camera, NPoint origin, double viewWidth,
                                                  double viewHeight) {
    const bool snaps = pixelAligned || inertiaIdle_;
    auto snap = [snaps](double v) { return snaps ? scrollRenderTreeRound(v) : v; };
    const NPoint off = contentOffset_;
    NGLMatrix4 m = camera;
    m.translate(float(origin.x), float(origin.y), 0);
    m.translate(float(snap(viewWidth / 2 - off.x)), float(snap(viewHeight / 2 - off.y)), 0);
    m.translate(float(snap(off.x)), float(snap(off.y)), 0);
    m.scale(zoomScale_, zoomScale_, zoomScale_);
    m.translate(float(-snap(off.x)), float(-snap(off.y)), 0);
    return m;
}

NGLMatrix4 NGLScrollRenderTree::updateWorldTransform(NGLPrepareInfo* info) {
    if (!info) return NGLRenderTree::updateWorldTransform(info);
    const NSize view = currentFrame().size;
    bool moving = false;
    if (!info->picking && !hasRunningAnimationForKey(kNGLSpriteFrame) &&
        !hasRunningAnimationForKey(kNGLScrollTreeContentOffset)) {
        moving = stepScrolling(view.width, view.height, info->frameTime);
        if (moving) info->anotherFrame = true;
    }
    // Where the frame's origin lands in the drawing space (the same place the render tree gives a
    // child's frame origin): the pass origin less the target origin.
    const NPoint origin{info->offset.x - info->viewport.origin.x, info->offset.y - info->viewport.origin.y};
    contentMatrix_ = makeContentMatrix(info->camera, origin, view.width, view.height);
    NGLMatrix4 world = (parentReference() || appliedAlwaysOffscreen())
                           ? NGLSceneObject::updateWorldTransform(info)
                           : info->camera;
    NRef<NGLPrepareInfo> content = NGLPrepareInfo::prepareInfoWithInfo(info);
    content->camera = contentMatrix_;
    // Content coordinates go through the content matrix alone.
    content->offset = NPoint{info->viewport.origin.x, info->viewport.origin.y};
    content->anotherFrame = false;
    prepareChildren(content.get());

    if (!info->picking) {
        NBitmap* horizontalImage = horizontalBar_ ? horizontalBar_->appliedBitmap() : nullptr;
        NBitmap* verticalImage = verticalBar_ ? verticalBar_->appliedBitmap() : nullptr;
        if (verticalImage) {
            float inset = horizontalImage ? float(horizontalImage->size().width) : 0.0f;
            updateScrollBar(verticalBar_, moving, inset);
            (void)verticalBar_->updateWorldTransform(info);
        }
        if (horizontalImage) {
            float inset = verticalImage ? float(verticalImage->size().height) : 0.0f;
            updateScrollBar(horizontalBar_, moving, inset);
            (void)horizontalBar_->updateWorldTransform(info);
        }
    }
    info->anotherFrame = info->anotherFrame || content->anotherFrame ||
                         (horizontalBar_ && horizontalBar_->hasRunningAnimations()) ||
                         (verticalBar_ && verticalBar_->hasRunningAnimations());
    return world;
}

void NGLScrollRenderTree::draw(NGLRenderInfo* info) {
    NGLRenderTree::draw(info);
    if (!info || info->picking) return;
    if (verticalBar_ && verticalBar_->appliedBitmap()) verticalBar_->draw(info);
    if (horizontalBar_ && horizontalBar_->appliedBitmap()) horizontalBar_->draw(info);
}

// ---- scroll bars ----

NGLScrollBar* NGLScrollRenderTree::makeBar(NGLScrollBar*& slot, NBitmap* image, bool vertical) {
    if (!slot) {
        NRef<NGLScrollBar> bar = nnew<NGLScrollBar>();
        bar->initWithRenderManager(renderManager());
        NRect f = frame();
        NGLScrollBarMargins m = scrollBarMargins();
        bar->setFrame(NRect{{m.m1, m.m3}, {f.size.width - m.m1 - m.m2, f.size.height - m.m3 - m.m4}});
        bar->setScreenScale(screenScale());
        slot = bar.detach();
    }
    slot->vertical = vertical;
    slot->setAlpha(0.0f);
    slot->setBitmap(image);
    return slot;
}

void NGLScrollRenderTree::setHorizontalScrollBarImage(NBitmap* image) {
    (void)makeBar(horizontalBar_, image, false);
}

void NGLScrollRenderTree::setVerticalScrollBarImage(NBitmap* image) {
    (void)makeBar(verticalBar_, image, true);
}

void NGLScrollRenderTree::updateScrollBar(NGLScrollBar* bar, bool moving, float inset) {
    if (!bar) return;
    NBitmap* image = bar->appliedBitmap();
    const bool isVertical = bar == verticalBar_;
    const NRect f = currentFrame();
    const double z = zoomScale_;
    const double scale = appliedScreenScale() > 0 ? appliedScreenScale() : 1.0;
    const double V = isVertical ? f.size.height : f.size.width;
    const double D = isVertical ? contentRect_.size.height : contentRect_.size.width;
    const double o = isVertical ? contentOffset_.y : contentOffset_.x;
    const double L = image ? double(isVertical ? image->size().height : image->size().width) : 0.0;
    const double available = V - inset;
    const double minimumLength = L / scale;
    const double total = z * D;
    const bool scrollable = static_cast<int64_t>(total) > static_cast<int64_t>(V);
    double length = total > 0 ? available * V / total : available;
    // Content exactly as long as the view has nowhere to scroll: the knob stays at the start.
    const float divisor = float(total - V);
    double position = divisor != 0.0f ? double(float(z * o - V / 2) / divisor) * (available - length) : 0.0;
    const double start = isVertical ? inset : 0.0;
    const double end = start + available;
    position += start;
    if (position < start) {
        length += 2 * (position - start);
        position = start;
    }
    if (position + length > end) {
        const double e = position + length - end;
        position += e;
        length -= 2 * e;
    }
    if (length < minimumLength) {
        length = minimumLength;
        position = std::min(end - minimumLength, position);
    }
    bool& shown = isVertical ? verticalBarShown_ : horizontalBarShown_;
    NGLRenderManager* manager = renderManager();
    if (zoomScale_ > minimumZoomScale_ && scrollable && gestureActive_ && !zooming_ && !shown) {
        bar->stopAnimationForKey(kNGLSpriteAlpha);
        if (manager)
            manager->animateValueForKey(bar, NNumber::numberWithFloat(bar->alpha()).get(),
                                        NNumber::numberWithFloat(1.0f).get(), kNGLSpriteAlpha,
                                        kNGLScrollRenderTreeFadeIn, 0.0f, false, false);
        shown = true;
    } else if (!moving && shown && (!gestureActive_ || zooming_)) {
        bar->stopAnimationForKey(kNGLSpriteAlpha);
        if (manager)
            manager->animateValueForKey(bar, NNumber::numberWithFloat(bar->alpha()).get(),
                                        NNumber::numberWithFloat(0.0f).get(), kNGLSpriteAlpha,
                                        kNGLScrollRenderTreeFadeOut, 0.0f, false, false);
        shown = false;
    }
    bar->appliedKnobPosition = float(position);
    bar->appliedKnobLength = float(length * scale);
}
