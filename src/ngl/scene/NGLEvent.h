// The input records of the scene graph: touches, multi-touch, mouse, tablet, hover and gesture events.
// A view turns each platform input event into one of these (in scene points: origin bottom-left, y
// up) and hands it to its render manager, which delivers it to scene objects; gesture recognizers
// make the high-level records. Every record is a plain counted object made by a creator that hands it
// back retained.
//
// Threading: created and delivered on the GUI thread (a deferred high-level event on the render
// pass). The fields that change after creation (`unhandled`, a touch's location, delta, travelled
// distance and view, a tablet event's location, a high-level event's picking id) are not locked.
//
// Class tree (each answers its cast for itself and every name above it):
//   NGLEvent
//     NGLMultiTouchEvent
//     NGLLocatedEvent
//       NGLMouseEvent
//       NGLHiLevelEvent
//         NGLHoverEvent, NGLMouseOverWindowEvent, NGLTVControlButtonEvent
//         NGLTouchHiLevelEvent
//           NGLTapEvent, NGLLongPressEvent, NGLPanEvent, NGLRotationEvent, NGLZoomEvent
//             (NGLDirectionalZoomEvent below NGLZoomEvent)
//     NGLTabletEvent
//       NGLTabletPointEvent, NGLTabletProximityEvent
//   NGLTouch (not an event)
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"

class NArray;
class NGLSceneObject;

// Touch phases; gesture and hover phases.
enum : int32_t {
    kNGLTouchDown = 0,
    kNGLTouchMoved = 1,
    kNGLTouchLifted = 2,
    kNGLPhaseBegan = 0,
    kNGLPhaseChanged = 1,
    kNGLPhaseEnded = 2,
};

// Mouse event types.
enum : int32_t {
    kNGLMouseMove = 0,
    kNGLMouseButton = 1,
    kNGLMouseVerticalWheel = 2,
    kNGLMouseHorizontalWheel = 3,
};

class NGLEvent : public NObject {
    N_OBJECT(NGLEvent)
public:
    void* cast(const char* token) override;

    // Set when the event travelled past the root without being taken; the dispatcher reads and
    // clears it after each delivery.
    bool unhandled() const { return unhandled_; }
    void setUnhandled(bool unhandled) { unhandled_ = unhandled; }
    int64_t timestamp() const { return timestamp_; }

protected:
    NGLEvent() = default;
    ~NGLEvent() override = default;
    int64_t timestamp_ = 0;

private:
    bool unhandled_ = false;
};

class NGLTouch : public NObject {
    N_OBJECT(NGLTouch)
public:
    static NRef<NGLTouch> touchWithLocation(NPoint location, int32_t phase);
    static NRef<NGLTouch> touchWithLocationAndForce(NPoint location, int32_t phase, float force,
                                                    float maximumForce);
    void* cast(const char* token) override;

    NPoint location() const { return location_; }
    NPoint startLocation() const { return startLocation_; }
    // Seconds since the reference date (a calendar timestamp: when the touch began).
    double timestamp() const { return timestamp_; }
    float travelledDistance() const { return travelledDistance_; }
    NPoint lastDelta() const { return lastDelta_; }
    int32_t phase() const { return phase_; }
    void setPhase(int32_t phase) { phase_ = phase; }
    float force() const { return force_; }
    float maximumForce() const { return maximumForce_; }
    NGLSceneObject* view() const { return view_; }  // borrowed
    // Retains the new view, releases the old.
    void setView(NGLSceneObject* view);
    // Follows the finger: the delta, the travelled distance (summed in a 32-bit float) and the location.
    void moveToLocation(NPoint point);

protected:
    NGLTouch() = default;
    ~NGLTouch() override;

private:
    NPoint location_{0, 0};
    NPoint startLocation_{0, 0};
    double timestamp_ = 0.0;
    float travelledDistance_ = 0.0f;
    NPoint lastDelta_{0, 0};
    int32_t phase_ = kNGLTouchDown;
    NGLSceneObject* view_ = nullptr;  // retained
    float force_ = 0.0f;
    float maximumForce_ = 0.0f;
};

class NGLMultiTouchEvent : public NGLEvent {
    N_OBJECT(NGLMultiTouchEvent)
public:
    // An event holding one touch, carrying the platform event's whole touch count.
    static NRef<NGLMultiTouchEvent> eventWithTouches(NGLTouch* touch, int64_t touchCount);
    // The dispatcher's form: the touches (retained) with the source event's touch count (the array's
    // count without a source).
    static NRef<NGLMultiTouchEvent> eventWithTouches(NArray* touches, NGLMultiTouchEvent* source);
    // The touches of the array; the touch count is its count (0 for none).
    static NRef<NGLMultiTouchEvent> eventWithTouchArray(NArray* touches);
    void* cast(const char* token) override;

    NArray* touches() const { return touches_; }  // borrowed, never null
    int64_t touchCount() const { return touchCount_; }
    // The index of the first touch the object's touch hit test accepts, or -1.
    int64_t containsTouchOf(NGLSceneObject* object);
    // Every touch has lifted (also for no touches).
    bool allTouchesEnded();

protected:
    NGLMultiTouchEvent() = default;
    ~NGLMultiTouchEvent() override;

private:
    NArray* touches_ = nullptr;  // retained
    int64_t touchCount_ = 0;
};

class NGLLocatedEvent : public NGLEvent {
    N_OBJECT(NGLLocatedEvent)
public:
    void* cast(const char* token) override;
    NPoint location() const { return location_; }
    void setLocation(NPoint location) { location_ = location; }
    // Every object's high-level hit test accepts such an event wherever it is.
    bool ignoresLocation() const { return ignoresLocation_; }
    float force() const { return force_; }
    float maximumForce() const { return maximumForce_; }

protected:
    NGLLocatedEvent() = default;
    ~NGLLocatedEvent() override = default;
    NPoint location_{0, 0};
    bool ignoresLocation_ = false;
    float force_ = 0.0f;
    float maximumForce_ = 0.0f;
};

class NGLMouseEvent : public NGLLocatedEvent {
    N_OBJECT(NGLMouseEvent)
public:
    // A move (type 0).
    static NRef<NGLMouseEvent> eventAtLocation(NPoint location);
    // A button change (type 1): buttons 1 left, 2 middle, 3 right, 4 back, 5 forward.
    static NRef<NGLMouseEvent> eventWithButton(NPoint location, int32_t button, bool pressed);
    // Wheels (types 2 and 3): the platform's angle delta, 120 a notch, signed.
    static NRef<NGLMouseEvent> verticalWheelEvent(NPoint location, float delta);
    static NRef<NGLMouseEvent> horizontalWheelEvent(NPoint location, float delta);
    void* cast(const char* token) override;
    int32_t type() const { return type_; }
    float wheelDelta() const { return wheelDelta_; }
    int32_t button() const { return button_; }
    bool pressed() const { return pressed_; }

protected:
    NGLMouseEvent() = default;
    ~NGLMouseEvent() override = default;

private:
    int32_t type_ = kNGLMouseMove;
    float wheelDelta_ = 0.0f;
    int32_t button_ = 0;
    bool pressed_ = false;
};

class NGLHiLevelEvent : public NGLLocatedEvent {
    N_OBJECT(NGLHiLevelEvent)
public:
    void* cast(const char* token) override;
    // Delivered on the next render pass instead of at once.
    bool deferred() const { return deferred_; }
    void setDeferred(bool deferred) { deferred_ = deferred; }
    int32_t phase() const { return phase_; }
    int32_t pickingId() const { return pickingId_; }
    void setPickingId(int32_t id) { pickingId_ = id; }

protected:
    NGLHiLevelEvent() = default;
    ~NGLHiLevelEvent() override = default;
    bool deferred_ = false;
    int32_t phase_ = kNGLPhaseEnded;
    int32_t pickingId_ = 0;
};

class NGLHoverEvent : public NGLHiLevelEvent {
    N_OBJECT(NGLHoverEvent)
public:
    // Phase 0 entered the object, 1 moved over it, 2 left it.
    static NRef<NGLHoverEvent> eventWithLocation(NPoint location, int32_t phase);
    void* cast(const char* token) override;

protected:
    NGLHoverEvent() = default;
    ~NGLHoverEvent() override = default;
};

class NGLMouseOverWindowEvent : public NGLHiLevelEvent {
    N_OBJECT(NGLMouseOverWindowEvent)
public:
    // The pointer entered the view's window (phase 0).
    static NRef<NGLMouseOverWindowEvent> enteredEventAtLocation(NPoint location);
    // The pointer left it (phase 2).
    static NRef<NGLMouseOverWindowEvent> eventAtLocation(NPoint location);
    void* cast(const char* token) override;

protected:
    NGLMouseOverWindowEvent() = default;
    ~NGLMouseOverWindowEvent() override = default;
};

class NGLTVControlButtonEvent : public NGLHiLevelEvent {
    N_OBJECT(NGLTVControlButtonEvent)
public:
    // Location (0, 0), phase 2, ignoring its location.
    static NRef<NGLTVControlButtonEvent> eventWithButton(int32_t buttonCode);
    void* cast(const char* token) override;
    int32_t buttonCode() const { return buttonCode_; }

protected:
    NGLTVControlButtonEvent() = default;
    ~NGLTVControlButtonEvent() override = default;

private:
    int32_t buttonCode_ = 0;
};

class NGLTouchHiLevelEvent : public NGLHiLevelEvent {
    N_OBJECT(NGLTouchHiLevelEvent)
public:
    void* cast(const char* token) override;
    // The fingers of the gesture.
    int64_t touchCount() const { return touchCount_; }

protected:
    NGLTouchHiLevelEvent() = default;
    ~NGLTouchHiLevelEvent() override = default;
    void setGesture(NPoint location, int32_t phase, int64_t touchCount);
    int64_t touchCount_ = 0;
};

class NGLTapEvent : public NGLTouchHiLevelEvent {
    N_OBJECT(NGLTapEvent)
public:
    // Always phase 2.
    static NRef<NGLTapEvent> eventWithLocation(NPoint location, int64_t touchCount, int64_t tapCount);
    void* cast(const char* token) override;
    int64_t tapCount() const { return tapCount_; }

protected:
    NGLTapEvent() = default;
    ~NGLTapEvent() override = default;

private:
    int64_t tapCount_ = 0;
};

class NGLLongPressEvent : public NGLTouchHiLevelEvent {
    N_OBJECT(NGLLongPressEvent)
public:
    static NRef<NGLLongPressEvent> eventWithLocation(NPoint location, int32_t phase, int64_t touchCount);
    static NRef<NGLLongPressEvent> eventWithLocationAndForce(NPoint location, int32_t phase,
                                                             int64_t touchCount, float force,
                                                             float maximumForce);
    void* cast(const char* token) override;

protected:
    NGLLongPressEvent() = default;
    ~NGLLongPressEvent() override = default;
};

class NGLPanEvent : public NGLTouchHiLevelEvent {
    N_OBJECT(NGLPanEvent)
public:
    // Translation since the pan began: x to the right, y downward on the screen; velocity in points
    // per second.
    static NRef<NGLPanEvent> eventWithTranslation(NPoint location, int32_t phase, int64_t touchCount,
                                                  NPoint translation, NPoint velocity);
    void* cast(const char* token) override;
    NPoint translation() const { return translation_; }
    NPoint velocity() const { return velocity_; }

protected:
    NGLPanEvent() = default;
    ~NGLPanEvent() override = default;

private:
    NPoint translation_{0, 0};
    NPoint velocity_{0, 0};
};

class NGLRotationEvent : public NGLTouchHiLevelEvent {
    N_OBJECT(NGLRotationEvent)
public:
    static NRef<NGLRotationEvent> eventWithRotation(NPoint location, int32_t phase, int64_t touchCount,
                                                    float rotation, float velocity);
    void* cast(const char* token) override;
    float rotation() const { return rotation_; }
    float velocity() const { return velocity_; }

protected:
    NGLRotationEvent() = default;
    ~NGLRotationEvent() override = default;

private:
    float rotation_ = 0.0f;
    float velocity_ = 0.0f;
};

class NGLZoomEvent : public NGLTouchHiLevelEvent {
    N_OBJECT(NGLZoomEvent)
public:
    // Scale relative to the distance when the zoom began (1 at its start).
    static NRef<NGLZoomEvent> eventWithScale(NPoint location, int32_t phase, int64_t touchCount, float scale,
                                             float velocity);
    void* cast(const char* token) override;
    float scale() const { return scale_; }
    float velocity() const { return velocity_; }

protected:
    NGLZoomEvent() = default;
    ~NGLZoomEvent() override = default;
    float scale_ = 1.0f;
    float velocity_ = 0.0f;
};

class NGLDirectionalZoomEvent : public NGLZoomEvent {
    N_OBJECT(NGLDirectionalZoomEvent)
public:
    static NRef<NGLDirectionalZoomEvent> eventWithScale(NPoint location, int32_t phase, int64_t touchCount,
                                                        float scale, float velocity, float direction);
    void* cast(const char* token) override;
    float direction() const { return direction_; }

protected:
    NGLDirectionalZoomEvent() = default;
    ~NGLDirectionalZoomEvent() override = default;

private:
    float direction_ = 0.0f;
};

// ---- tablets ----

// Bits of a tablet record's validFields.
enum : uint32_t {
    kNGLTabletFieldsAlways = 0x01 | 0x80,
    kNGLTabletPressureValid = 0x04,
    kNGLTabletTiltXValid = 0x08,
    kNGLTabletTiltYValid = 0x10,
    kNGLTabletRotationValid = 0x20,
};

// A pen point as the viewer's render widget fills it from the platform's pen information.
struct NGLTabletPointRecord {
    int64_t timestamp = 0;  // zero as the views fill it
    NPoint location{0, 0};  // window points, replaced by scene points before dispatch
    uint64_t pointerId = 0;
    uint32_t validFields = kNGLTabletFieldsAlways;
    uint16_t penKind = 1;                  // 2 with the barrel button held or the pen inverted (eraser)
    uint8_t inContact = 0;                 // 1 when the pen touches the surface
    uint16_t buttons = 0;                  // bit 0 the tip (primary), bit 1 the barrel (secondary)
    double tiltX = 0, tiltY = 0;           // degrees / 90 (-1 .. 1)
    double pressure = 0;                   // the platform's 0..1024 / 1024
    double rotation = 0;                   // degrees / 360
    int32_t himetricX = 0, himetricY = 0;  // 0.01 mm device units
};

// The pen coming into range of the window, or leaving it.
struct NGLTabletProximityRecord {
    int64_t timestamp = 0;
    uint8_t entering = 0;
    uint64_t pointerId = 0;
    uint32_t validFields = 0x81;
    uint16_t penKind = 1;
    NPoint location{0, 0};
    int32_t himetricX = 0, himetricY = 0;
    double tiltX = 0, tiltY = 0;
};

// Scaling of the platform's pen figures into a record: degrees of tilt to -1..1, pressure 0..1024 to
// 0..1 and degrees of rotation to 0..1. Each answers NaN-free results (a NaN input gives 0).
double nglTabletTiltFromDegrees(double degrees);
double nglTabletPressureFromPlatform(double pressure);
double nglTabletRotationFromDegrees(double degrees);

class NGLTabletEvent : public NGLEvent {
    N_OBJECT(NGLTabletEvent)
public:
    void* cast(const char* token) override;
    virtual NPoint location() = 0;
    // The view stores the converted scene point this way before dispatch.
    virtual void setLocation(NPoint location) = 0;
    virtual bool isHovering() = 0;
    virtual bool isPrimaryButtonDown() = 0;

protected:
    NGLTabletEvent() = default;
    ~NGLTabletEvent() override = default;
};

class NGLTabletPointEvent : public NGLTabletEvent {
    N_OBJECT(NGLTabletPointEvent)
public:
    static NRef<NGLTabletPointEvent> eventWithRecord(const NGLTabletPointRecord& record);
    void* cast(const char* token) override;
    NPoint location() override { return record_.location; }
    void setLocation(NPoint location) override { record_.location = location; }
    // The primary button is up.
    bool isHovering() override { return !isPrimaryButtonDown(); }
    bool isPrimaryButtonDown() override { return (record_.buttons & 1) != 0; }
    const NGLTabletPointRecord& record() const { return record_; }

protected:
    NGLTabletPointEvent() = default;
    ~NGLTabletPointEvent() override = default;

private:
    NGLTabletPointRecord record_;
};

class NGLTabletProximityEvent : public NGLTabletEvent {
    N_OBJECT(NGLTabletProximityEvent)
public:
    static NRef<NGLTabletProximityEvent> eventWithRecord(const NGLTabletProximityRecord& record);
    void* cast(const char* token) override;
    NPoint location() override { return record_.location; }
    void setLocation(NPoint location) override { record_.location = location; }
    bool isHovering() override { return true; }
    bool isPrimaryButtonDown() override { return false; }
    const NGLTabletProximityRecord& record() const { return record_; }

protected:
    NGLTabletProximityEvent() = default;
    ~NGLTabletProximityEvent() override = default;

private:
    NGLTabletProximityRecord record_;
};
