#include "ngl/scene/NGLEvent.h"

#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/time/NDate.h"
#include "ngl/scene/NGLSceneObject.h"

// ---- casts ----

void* NGLEvent::cast(const char* token) {
    N_CAST_AS(NGLEvent)
    return NObject::cast(token);
}

void* NGLTouch::cast(const char* token) {
    N_CAST_AS(NGLTouch)
    return NObject::cast(token);
}

void* NGLMultiTouchEvent::cast(const char* token) {
    N_CAST_AS(NGLMultiTouchEvent)
    return NGLEvent::cast(token);
}

void* NGLLocatedEvent::cast(const char* token) {
    N_CAST_AS(NGLLocatedEvent)
    return NGLEvent::cast(token);
}

void* NGLMouseEvent::cast(const char* token) {
    N_CAST_AS(NGLMouseEvent)
    return NGLLocatedEvent::cast(token);
}

void* NGLHiLevelEvent::cast(const char* token) {
    N_CAST_AS(NGLHiLevelEvent)
    return NGLLocatedEvent::cast(token);
}

void* NGLHoverEvent::cast(const char* token) {
    N_CAST_AS(NGLHoverEvent)
    return NGLHiLevelEvent::cast(token);
}

void* NGLMouseOverWindowEvent::cast(const char* token) {
    N_CAST_AS(NGLMouseOverWindowEvent)
    return NGLHiLevelEvent::cast(token);
}

void* NGLTVControlButtonEvent::cast(const char* token) {
    N_CAST_AS(NGLTVControlButtonEvent)
    return NGLHiLevelEvent::cast(token);
}

void* NGLTouchHiLevelEvent::cast(const char* token) {
    N_CAST_AS(NGLTouchHiLevelEvent)
    return NGLHiLevelEvent::cast(token);
}

void* NGLTapEvent::cast(const char* token) {
    N_CAST_AS(NGLTapEvent)
    return NGLTouchHiLevelEvent::cast(token);
}

void* NGLLongPressEvent::cast(const char* token) {
    N_CAST_AS(NGLLongPressEvent)
    return NGLTouchHiLevelEvent::cast(token);
}

void* NGLPanEvent::cast(const char* token) {
    N_CAST_AS(NGLPanEvent)
    return NGLTouchHiLevelEvent::cast(token);
}

void* NGLRotationEvent::cast(const char* token) {
    N_CAST_AS(NGLRotationEvent)
    return NGLTouchHiLevelEvent::cast(token);
}

void* NGLZoomEvent::cast(const char* token) {
    N_CAST_AS(NGLZoomEvent)
    return NGLTouchHiLevelEvent::cast(token);
}

void* NGLDirectionalZoomEvent::cast(const char* token) {
    N_CAST_AS(NGLDirectionalZoomEvent)
    return NGLZoomEvent::cast(token);
}

void* NGLTabletEvent::cast(const char* token) {
    N_CAST_AS(NGLTabletEvent)
    return NGLEvent::cast(token);
}

void* NGLTabletPointEvent::cast(const char* token) {
    N_CAST_AS(NGLTabletPointEvent)
    return NGLTabletEvent::cast(token);
}

void* NGLTabletProximityEvent::cast(const char* token) {
    N_CAST_AS(NGLTabletProximityEvent)
    return NGLTabletEvent::cast(token);
}

// ---- touches ----

NRef<NGLTouch> NGLTouch::touchWithLocation(NPoint location, int32_t phase) {
    return touchWithLocationAndForce(location, phase, 0.0f, 0.0f);
}

NRef<NGLTouch> NGLTouch::touchWithLocationAndForce(NPoint location, int32_t phase, float force,
                                                   float maximumForce) {
    NRef<NGLTouch> touch = nadoptNew(new NGLTouch);
    touch->location_ = location;
    touch->startLocation_ = location;
    touch->timestamp_ = NDate::timeIntervalSinceReferenceDate();
    touch->phase_ = phase;
    touch->force_ = force;
    touch->maximumForce_ = maximumForce;
    return touch;
}

NGLTouch::~NGLTouch() {
    if (view_) view_->release();
}

void NGLTouch::setView(NGLSceneObject* view) {
    if (view) view->retain();
    NGLSceneObject* old = view_;
    view_ = view;
    if (old) old->release();
}

void NGLTouch::moveToLocation(NPoint point) {
    lastDelta_ = NPoint{point.x - location_.x, point.y - location_.y};
    travelledDistance_ +=
        static_cast<float>(std::sqrt(lastDelta_.x * lastDelta_.x + lastDelta_.y * lastDelta_.y));
    location_ = point;
}

// ---- multi-touch ----

NRef<NGLMultiTouchEvent> NGLMultiTouchEvent::eventWithTouches(NGLTouch* touch, int64_t touchCount) {
    NRef<NGLMultiTouchEvent> event = nadoptNew(new NGLMultiTouchEvent);
    NRef<NArray> touches = touch ? NArray::arrayWithObject(touch) : NArray::array();
    event->touches_ = touches.detach();
    event->touchCount_ = touchCount;
    return event;
}

NRef<NGLMultiTouchEvent> NGLMultiTouchEvent::eventWithTouches(NArray* touches, NGLMultiTouchEvent* source) {
    NRef<NGLMultiTouchEvent> event = eventWithTouchArray(touches);
    if (source) event->touchCount_ = source->touchCount_;
    return event;
}

NRef<NGLMultiTouchEvent> NGLMultiTouchEvent::eventWithTouchArray(NArray* touches) {
    NRef<NGLMultiTouchEvent> event = nadoptNew(new NGLMultiTouchEvent);
    NRef<NArray> held = touches ? NRef<NArray>(touches) : NArray::array();
    event->touchCount_ = static_cast<int64_t>(held->count());
    event->touches_ = held.detach();
    return event;
}

NGLMultiTouchEvent::~NGLMultiTouchEvent() {
    if (touches_) touches_->release();
}

int64_t NGLMultiTouchEvent::containsTouchOf(NGLSceneObject* object) {
    if (!object) return -1;
    for (uint64_t i = 0; i < touches_->count(); ++i) {
        NGLTouch* touch = ncast<NGLTouch>(touches_->objectAtIndexNoRetain(i));
        if (touch && object->acceptsTouch(touch)) return static_cast<int64_t>(i);
    }
    return -1;
}

bool NGLMultiTouchEvent::allTouchesEnded() {
    for (uint64_t i = 0; i < touches_->count(); ++i) {
        NGLTouch* touch = ncast<NGLTouch>(touches_->objectAtIndexNoRetain(i));
        if (touch && touch->phase() != kNGLTouchLifted) return false;
    }
    return true;
}

// ---- mouse ----

NRef<NGLMouseEvent> NGLMouseEvent::eventAtLocation(NPoint location) {
    NRef<NGLMouseEvent> event = nadoptNew(new NGLMouseEvent);
    event->location_ = location;
    return event;
}

NRef<NGLMouseEvent> NGLMouseEvent::eventWithButton(NPoint location, int32_t button, bool pressed) {
    NRef<NGLMouseEvent> event = eventAtLocation(location);
    event->type_ = kNGLMouseButton;
    event->button_ = button;
    event->pressed_ = pressed;
    return event;
}

NRef<NGLMouseEvent> NGLMouseEvent::verticalWheelEvent(NPoint location, float delta) {
    NRef<NGLMouseEvent> event = eventAtLocation(location);
    event->type_ = kNGLMouseVerticalWheel;
    event->wheelDelta_ = delta;
    return event;
}

NRef<NGLMouseEvent> NGLMouseEvent::horizontalWheelEvent(NPoint location, float delta) {
    NRef<NGLMouseEvent> event = eventAtLocation(location);
    event->type_ = kNGLMouseHorizontalWheel;
    event->wheelDelta_ = delta;
    return event;
}

// ---- high-level ----

NRef<NGLHoverEvent> NGLHoverEvent::eventWithLocation(NPoint location, int32_t phase) {
    NRef<NGLHoverEvent> event = nadoptNew(new NGLHoverEvent);
    event->location_ = location;
    event->phase_ = phase;
    return event;
}

NRef<NGLMouseOverWindowEvent> NGLMouseOverWindowEvent::enteredEventAtLocation(NPoint location) {
    NRef<NGLMouseOverWindowEvent> event = eventAtLocation(location);
    event->phase_ = kNGLPhaseBegan;
    return event;
}

NRef<NGLMouseOverWindowEvent> NGLMouseOverWindowEvent::eventAtLocation(NPoint location) {
    NRef<NGLMouseOverWindowEvent> event = nadoptNew(new NGLMouseOverWindowEvent);
    event->location_ = location;
    event->phase_ = kNGLPhaseEnded;
    return event;
}

NRef<NGLTVControlButtonEvent> NGLTVControlButtonEvent::eventWithButton(int32_t buttonCode) {
    NRef<NGLTVControlButtonEvent> event = nadoptNew(new NGLTVControlButtonEvent);
    event->buttonCode_ = buttonCode;
    event->ignoresLocation_ = true;
    event->phase_ = kNGLPhaseEnded;
    return event;
}

void NGLTouchHiLevelEvent::setGesture(NPoint location, int32_t phase, int64_t touchCount) {
    location_ = location;
    phase_ = phase;
    touchCount_ = touchCount;
}

NRef<NGLTapEvent> NGLTapEvent::eventWithLocation(NPoint location, int64_t touchCount, int64_t tapCount) {
    NRef<NGLTapEvent> event = nadoptNew(new NGLTapEvent);
    event->setGesture(location, kNGLPhaseEnded, touchCount);
    event->tapCount_ = tapCount;
    return event;
}

NRef<NGLLongPressEvent> NGLLongPressEvent::eventWithLocation(NPoint location, int32_t phase,
                                                             int64_t touchCount) {
    return eventWithLocationAndForce(location, phase, touchCount, 0.0f, 0.0f);
}

NRef<NGLLongPressEvent> NGLLongPressEvent::eventWithLocationAndForce(NPoint location, int32_t phase,
                                                                     int64_t touchCount, float force,
                                                                     float maximumForce) {
    NRef<NGLLongPressEvent> event = nadoptNew(new NGLLongPressEvent);
    event->setGesture(location, phase, touchCount);
    event->force_ = force;
    event->maximumForce_ = maximumForce;
    return event;
}

NRef<NGLPanEvent> NGLPanEvent::eventWithTranslation(NPoint location, int32_t phase, int64_t touchCount,
                                                    NPoint translation, NPoint velocity) {
    NRef<NGLPanEvent> event = nadoptNew(new NGLPanEvent);
    event->setGesture(location, phase, touchCount);
    event->translation_ = translation;
    event->velocity_ = velocity;
    return event;
}

NRef<NGLRotationEvent> NGLRotationEvent::eventWithRotation(NPoint location, int32_t phase, int64_t touchCount,
                                                           float rotation, float velocity) {
    NRef<NGLRotationEvent> event = nadoptNew(new NGLRotationEvent);
    event->setGesture(location, phase, touchCount);
    event->rotation_ = rotation;
    event->velocity_ = velocity;
    return event;
}

NRef<NGLZoomEvent> NGLZoomEvent::eventWithScale(NPoint location, int32_t phase, int64_t touchCount,
                                                float scale, float velocity) {
    NRef<NGLZoomEvent> event = nadoptNew(new NGLZoomEvent);
    event->setGesture(location, phase, touchCount);
    event->scale_ = scale;
    event->velocity_ = velocity;
    return event;
}

NRef<NGLDirectionalZoomEvent> NGLDirectionalZoomEvent::eventWithScale(NPoint location, int32_t phase,
                                                                      int64_t touchCount, float scale,
                                                                      float velocity, float direction) {
    NRef<NGLDirectionalZoomEvent> event = nadoptNew(new NGLDirectionalZoomEvent);
    event->setGesture(location, phase, touchCount);
    event->scale_ = scale;
    event->velocity_ = velocity;
    event->direction_ = direction;
    return event;
}

// ---- tablets ----

namespace {

double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

double nglTabletTiltFromDegrees(double degrees) {
    return finiteOrZero(degrees) / 90.0;
}

double nglTabletPressureFromPlatform(double pressure) {
    return finiteOrZero(pressure) / 1024.0;
}

double nglTabletRotationFromDegrees(double degrees) {
    return finiteOrZero(degrees) / 360.0;
}

NRef<NGLTabletPointEvent> NGLTabletPointEvent::eventWithRecord(const NGLTabletPointRecord& record) {
    NRef<NGLTabletPointEvent> event = nadoptNew(new NGLTabletPointEvent);
    event->record_ = record;
    event->timestamp_ = record.timestamp;
    return event;
}

NRef<NGLTabletProximityEvent> NGLTabletProximityEvent::eventWithRecord(
    const NGLTabletProximityRecord& record) {
    NRef<NGLTabletProximityEvent> event = nadoptNew(new NGLTabletProximityEvent);
    event->record_ = record;
    event->timestamp_ = record.timestamp;
    return event;
}
