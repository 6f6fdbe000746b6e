#include "ngl/models/NGLRotateRenderTree.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLValues.h"

namespace {

constexpr float kRotateTreePi = 3.1415927f;
constexpr double kRotateTreeTwoPi = 6.283185307179586;
constexpr float kRotateTreeTwoPiFloat = 6.2831855f;
// The inertia's deceleration and the largest release velocity, per unit of screen scale.
constexpr double kRotateTreeDeceleration = 600.0;
constexpr double kRotateTreeVelocityLimit = 500.0;
// The share of a pan's velocity that becomes the angles' (and a scrolling pan's) velocity.
constexpr double kRotateTreeVelocityShare = 0.2;
// The camera's height above the point it looks at.
constexpr float kRotateTreeEyeHeight = 3.0f;

double rotateTreeClamp(double value, double limit) {
    return std::min(limit, std::max(-limit, value));
}

}  // namespace

void* NGLRotateRenderTree::cast(const char* token) {
    N_CAST_AS(NGLRotateRenderTree)
    return NGLScrollRenderTree::cast(token);
}

// ---- keys ----

bool NGLRotateRenderTree::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLRotateTreeRotationEnabled: {
            NGLBoolValue* flag = ncast<NGLBoolValue>(value);
            setRotationEnabledImmediate(flag && flag->boolValue());
            return true;
        }
        case kNGLRotateTreeRotationX:
        case kNGLRotateTreeRotationY: {
            NNumber* number = ncast<NNumber>(value);
            const float angle = number ? number->floatValue() : 0.0f;
            if (key == kNGLRotateTreeRotationX)
                applyRotationX(angle);
            else
                applyRotationY(angle);
            return true;
        }
        case kNGLRotateTreeRotationVelocity: {
            NGLNPointValue* point = ncast<NGLNPointValue>(value);
            velocity_ = point ? point->point() : NPoint{0, 0};
            return true;
        }
        default:
            return NGLScrollRenderTree::setValueForKey(value, key);
    }
}

NRef<NObject> NGLRotateRenderTree::valueForKey(int32_t key) {
    switch (key) {
        case kNGLRotateTreeRotationEnabled:
            return NGLBoolValue::valueWithBool(rotationEnabled_);
        case kNGLRotateTreeRotationX:
            return NNumber::numberWithFloat(rotationX_);
        case kNGLRotateTreeRotationY:
            return NNumber::numberWithFloat(rotationY_);
        case kNGLRotateTreeRotationVelocity:
            return NGLNPointValue::valueWithPoint(velocity_);
        default:
            return NGLScrollRenderTree::valueForKey(key);
    }
}

void NGLRotateRenderTree::setRotationEnabledImmediate(bool enabled) {
    rotationEnabled_ = enabled;
}

void NGLRotateRenderTree::applyRotationX(float angle) {
    rotationX_ = angle;
    if (limitSwitch1 && limitSwitch2) {
        if (rotationX_ >= maximumRotationX)
            rotationX_ = maximumRotationX;
        else if (rotationX_ <= minimumRotationX)
            rotationX_ = minimumRotationX;
    }
}

void NGLRotateRenderTree::applyRotationY(float angle) {
    rotationY_ = angle;
    if (double(angle) > kRotateTreeTwoPi || angle < 0.0f)
        rotationY_ = angle - std::floor(angle / kRotateTreeTwoPiFloat) * 2.0f * kRotateTreePi;
}

// ---- attaching ----

void NGLRotateRenderTree::initWithRenderManager(NGLRenderManager* manager) {
    NGLScrollRenderTree::initWithRenderManager(manager);
    setClearColor(NColor::whiteColor().get());
    setUsesDepthBuffer(true);
    setClearMaskImmediate(appliedClearMask() | kNGLRenderTreeClearsDepth);
    setWritesDepth(true);
    setCullsToFrustum(true);
}

// ---- reads and records ----

bool NGLRotateRenderTree::isRotationEnabled() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return rotationEnabled_;
    NRef<NObject> value = manager->valueForKey(this, kNGLRotateTreeRotationEnabled);
    NGLBoolValue* flag = ncast<NGLBoolValue>(value.get());
    return flag && flag->boolValue();
}

float NGLRotateRenderTree::rotationX() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLRotateTreeRotationX) : nullptr;
    return number ? number->floatValue() : rotationX_;
}

float NGLRotateRenderTree::rotationY() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLRotateTreeRotationY) : nullptr;
    return number ? number->floatValue() : rotationY_;
}

NPoint NGLRotateRenderTree::rotationVelocity() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNPointValue> point =
        manager ? manager->valueForKey<NGLNPointValue>(this, kNGLRotateTreeRotationVelocity) : nullptr;
    return point ? point->point() : velocity_;
}

void NGLRotateRenderTree::setRotationEnabled(bool enabled) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLBoolValue::valueWithBool(enabled).get(),
                                kNGLRotateTreeRotationEnabled);
}

void NGLRotateRenderTree::recordAngle(float angle, int32_t key) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(angle).get(), key);
}

void NGLRotateRenderTree::setRotationX(float angle) {
    recordAngle(angle, kNGLRotateTreeRotationX);
}

void NGLRotateRenderTree::setRotationY(float angle) {
    recordAngle(angle, kNGLRotateTreeRotationY);
}

void NGLRotateRenderTree::animateAngle(float from, float to, int32_t key, float duration, float delay,
                                       const NGLTimingFunction* timing) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NRef<NNumber> start = NNumber::numberWithFloat(from);
    NRef<NNumber> target = NNumber::numberWithFloat(to);
    if (timing)
        manager->animateValueForKeyWithTiming(this, start.get(), target.get(), key, duration, delay, false,
                                              false, *timing);
    else
        manager->animateValueForKey(this, start.get(), target.get(), key, duration, delay, false, false);
}

void NGLRotateRenderTree::animateRotationX(float angle, float duration, float delay) {
    animateAngle(rotationX(), angle, kNGLRotateTreeRotationX, duration, delay, nullptr);
}

void NGLRotateRenderTree::animateRotationY(float angle, float duration, float delay) {
    animateAngle(rotationY(), angle, kNGLRotateTreeRotationY, duration, delay, nullptr);
}

void NGLRotateRenderTree::animateRotationXWithTiming(float angle, float duration, float delay,
                                                     const NGLTimingFunction& timing) {
    animateAngle(rotationX(), angle, kNGLRotateTreeRotationX, duration, delay, &timing);
}

void NGLRotateRenderTree::animateRotationYWithTiming(float angle, float duration, float delay,
                                                     const NGLTimingFunction& timing) {
    animateAngle(rotationY(), angle, kNGLRotateTreeRotationY, duration, delay, &timing);
}

void NGLRotateRenderTree::setZoomScale(float zoom) {
    NGLRenderManager* manager = renderManager();
    if (!manager || std::isnan(zoom)) return;
    const float limited = std::min(maximumZoomScale(), std::max(minimumZoomScale(), zoom));
    manager->setValueForKey(this, NNumber::numberWithFloat(limited).get(), kNGLScrollTreeZoomScale);
}

void NGLRotateRenderTree::animateToBox(const NGLBBox& box, float duration, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    const NRect r = contentRect();
    const float x = rotationX(), y = rotationY();
    const double across = box.height + box.width, deep = box.height + box.depth;
    // A box of no extent is looked at as closely as the limits allow.
    double zoom = across > 0 && deep > 0 ? std::min(r.size.width / across, r.size.height / deep)
                                         : double(maximumZoomScale());
    zoom = std::min(double(maximumZoomScale()), std::max(double(minimumZoomScale()), zoom));
    const float l = float(std::tan(x) * box.height);
    const NPoint target{std::sin(double(y) - kNGLPi) * l + box.x + box.width / 2,
                        std::cos(double(y) - kNGLPi) * l + box.z + box.depth / 2};
    manager->animateValueForKey(this, NGLNPointValue::valueWithPoint(contentOffset()).get(),
                                NGLNPointValue::valueWithPoint(target).get(), kNGLScrollTreeContentOffset,
                                duration, delay, false, false);
    manager->animateValueForKey(this, NNumber::numberWithFloat(zoomScale()).get(),
                                NNumber::numberWithFloat(float(zoom)).get(), kNGLScrollTreeZoomScale,
                                duration, delay, false, false);
}

// ---- the step ----

bool NGLRotateRenderTree::stepAngle(float& angle, double& velocity, double deceleration, float dt) {
    if (velocity == 0.0) return false;
    angle = float(double(angle) + double(dt) * velocity * 0.01);
    const double change = deceleration * double(dt);
    if (velocity > 0)
        velocity = velocity > change ? velocity - change : 0.0;
    else
        velocity = -velocity > change ? velocity + change : 0.0;
    return true;
}

bool NGLRotateRenderTree::stepScrolling(double viewWidth, double viewHeight, float dt) {
    const bool scrolling = NGLScrollRenderTree::stepScrolling(viewWidth, viewHeight, dt);
    NRef<NObject> gestureValue = NGLScrollRenderTree::valueForKey(kNGLScrollTreeGestureActive);
    NNumber* gesture = ncast<NNumber>(gestureValue.get());
    if (gesture && gesture->boolValue()) return scrolling;  // no inertia while a finger is down
    float a = rotationX_, c = rotationY_;
    const double g = double(appliedScreenScale()) * kRotateTreeDeceleration;
    const bool turnedX = rotationXInertia && stepAngle(a, velocity_.x, g, dt);
    const bool turnedY = rotationYInertia && stepAngle(c, velocity_.y, g, dt);
    if (NGLRenderManager* manager = renderManager()) {
        manager->applyValueImmediately(this, NNumber::numberWithFloat(a).get(), kNGLRotateTreeRotationX);
        manager->applyValueImmediately(this, NNumber::numberWithFloat(c).get(), kNGLRotateTreeRotationY);
    }
    return scrolling || turnedX || turnedY;
}

// ---- the camera ----

NGLMatrix4 NGLRotateRenderTree::updateWorldTransform(NGLPrepareInfo* info) {
    if (!info) return NGLScrollRenderTree::updateWorldTransform(info);
    if (!info->picking && !hasRunningAnimationForKey(kNGLScrollTreeContentOffset) &&
        !hasRunningAnimationForKey(kNGLScrollTreeZoomScale)) {
        if (stepScrolling(0, 0, info->frameTime)) info->anotherFrame = true;
    }
    const NGLMatrix4 saved = info->camera;
    const NPoint o = appliedContentOffset();
    const float z = appliedZoomScale();
    const NRect r = appliedContentRect();
    const NGLBBox box = NGLSceneObject::boundingBox();
    const double h = std::max(info->bounds.size.width, info->bounds.size.height);
    const double side = std::min(r.size.width, r.size.height);
    const float s = side > 0 ? float(2.0f * z / float(side)) : z;
    const double bx = h > 0 ? box.x / h : 0.0, by = h > 0 ? box.y / h : 0.0;
    NGLMatrix4 camera;
    camera.lookAt(float(o.x), kRotateTreeEyeHeight, float(o.y), float(o.x), 0, float(o.y), 0, 0, 1);
    camera.translate(float(o.x - bx), 0, float(by + o.y));
    camera.rotateX(rotationX_);
    camera.rotateY(rotationY_);
    camera.scale(s, s, s);
    camera.translate(float(-o.x), 0, float(-o.y));
    info->camera = camera;
    prepareChildren(info);
    if (parentReference() || appliedAlwaysOffscreen()) {
        info->camera = saved;
        if (NGLStateManager* stateManager = stateManagerOfManager())
            info->projection = stateManager->projectionForRect(info->bounds);
        return NGLSprite::updateWorldTransform(info);
    }
    return camera;
}

// ---- input ----

void NGLRotateRenderTree::handleScrollGesture(NGLHiLevelEvent* event) {
    NGLScrollRenderTree::handleEvent(event);
}

int32_t NGLRotateRenderTree::horizontalSignAtPoint(NPoint /*point*/) {
    return -1;
}

void NGLRotateRenderTree::handleEvent(NGLHiLevelEvent* event) {
    NGLPanEvent* pan = ncast<NGLPanEvent>(event);
    if (!pan) {
        handleScrollGesture(event);
        return;
    }
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    const NPoint t = pan->translation(), w = pan->velocity(), p = pan->location();
    const int32_t phase = pan->phase();
    const int64_t touches = pan->touchCount();
    if (!panScrolls_ && isRotationEnabled() && touches != 2) {
        if (!turning_ && touches != 1) return;
        switch (phase) {
            case kNGLPhaseBegan:
                gestureStartRotationX_ = rotationX();
                gestureStartRotationY_ = rotationY();
                turning_ = true;
                horizontalSign_ = 0;
                manager->setValueForKey(this, NNumber::trueNumber().get(), kNGLScrollTreeGestureActive);
                break;
            case kNGLPhaseChanged: {
                const NRect f = frame();
                const double side = std::min(f.size.width, f.size.height);
                if (!(side > 0)) break;  // a frame without area gives no turning angle
                const float k = float(kRotateTreePi / (2.0f * float(side)));
                if (horizontalSign_ == 0)
                    horizontalSign_ = horizontalSignAtPoint(NPoint{p.x - t.x, p.y + t.y});
                const float sign = float(horizontalSign_);
                if (t.x != 0) setRotationY(gestureStartRotationY_ + sign * k * float(t.x));
                if (t.y != 0) setRotationX(gestureStartRotationX_ + k * float(t.y));
                const double limit = double(screenScale()) * kRotateTreeVelocityLimit;
                const NPoint velocity{rotateTreeClamp(kRotateTreeVelocityShare * w.y, limit),
                                      double(sign) * rotateTreeClamp(kRotateTreeVelocityShare * w.x, limit)};
                manager->setValueForKey(this, NGLNPointValue::valueWithPoint(velocity).get(),
                                        kNGLRotateTreeRotationVelocity);
                break;
            }
            case kNGLPhaseEnded:
                turning_ = false;
                manager->setValueForKey(this, NNumber::falseNumber().get(), kNGLScrollTreeGestureActive);
                break;
            default:
                break;
        }
        return;
    }
    if (phase == kNGLPhaseBegan) panScrolls_ = true;
    if (phase == kNGLPhaseEnded) panScrolls_ = false;
    NRef<NGLPanEvent> scroll = NGLPanEvent::eventWithTranslation(
        p, phase, touches, NPoint{t.x, -t.y},
        NPoint{kRotateTreeVelocityShare * w.x, -kRotateTreeVelocityShare * w.y});
    handleScrollGesture(scroll.get());
}
