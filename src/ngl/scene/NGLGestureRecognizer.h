// The base of the gesture recognizers: NGL objects attached to one scene object (their view, not
// retained; the object's recognizer list owns them) that watch the multi-touch events reaching it.
// The base holds the view and the state and answers priority 0; the tap, long-press, pan and pinch
// recognizers derive from it. An object keeps its recognizers in descending priority (equal
// priorities in the order they were added), and the dispatcher runs them in that order.
//
// Threading: the GUI thread. Lifetime: reference counted.
#pragma once

#include <cstdint>

#include "ngl/scene/NGLObject.h"

class NGLGestureRecognizer;
class NGLMultiTouchEvent;
class NGLSceneObject;

// Recognizer states.
enum : int32_t {
    kNGLRecognizerStateIdle = 0,        // waiting for a new touch sequence
    kNGLRecognizerStateTracking = 1,    // touches are down, nothing recognized yet
    kNGLRecognizerStateRecognized = 2,  // recognized and in progress (a tap: just completed)
    kNGLRecognizerStateFailed = 3,      // waits until all touches lift
};

// The token of the runnable recognizers: the tap, long-press, pan and pinch recognizers, their
// touch-counted base and their subclasses answer it with their NGLGestureRecognizer part; the base
// class alone does not. The dispatcher runs only the entries of an object's list that answer it.
struct NGLMultiTouchRecognizer {
    static constexpr char kClass[] = "NGLMultiTouchRecognizer";
};

// The recognizer part of `object` when it is a runnable recognizer, else null.
NGLGestureRecognizer* nglMultiTouchRecognizer(NObject* object);

class NGLGestureRecognizer : public NGLObject {
    N_OBJECT(NGLGestureRecognizer)
public:
    NGLGestureRecognizer() = default;
    void* cast(const char* token) override;

    // Recognizers store nothing and answer true.
    bool setValueForKey(NObject* value, int32_t key) override;

    // ---- virtual operations, in this order ----
    virtual int32_t priority();
    // Back to idle.
    virtual void reset();
    // Watches one multi-touch event reaching the view and answers the new state; the dispatcher
    // calls it after the touches reached the objects' own handlers. The base watches nothing and
    // answers its state unchanged; the tap, long-press, pan and pinch recognizers do the work.
    virtual int32_t handleTouchesEvent(NGLMultiTouchEvent* event);
    int32_t handleTouches(NGLMultiTouchEvent* event) { return handleTouchesEvent(event); }

    NGLSceneObject* view() const { return view_; }  // borrowed
    // Set and cleared by the scene object's addGestureRecognizer / removeGestureRecognizer.
    void setView(NGLSceneObject* view) { view_ = view; }
    int32_t state() const { return state_; }

protected:
    ~NGLGestureRecognizer() override = default;
    void setState(int32_t state) { state_ = state; }

private:
    NGLSceneObject* view_ = nullptr;  // not retained
    int32_t state_ = kNGLRecognizerStateIdle;
};
