// The gesture recognizers that turn multi-touch events into high-level gestures: pan, pinch (a zoom
// and a pan together), tap (single or counted) and long press. Each watches the whole multi-touch
// event the dispatcher hands it, keeps its own state and sends each gesture event to its view's
// handleEvent the moment it is made. Thresholds are in scene points; every time (tap durations, the
// pan and pinch velocities) is read on the render manager's frame clock, and the long press times
// itself with an animation of its own key 1 that the render pass steps.
//
// Threading: the GUI thread (the dispatcher and the render pass). Lifetime: reference counted; the
// view's recognizer list owns them.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLGestureRecognizer.h"

class NGLTouch;

// Priorities: a recognized gesture resets every lower one of the same object for that event.
enum : int32_t {
    kNGLTapRecognizerPriority = 0,
    kNGLPinchRecognizerPriority = 0,
    kNGLPanRecognizerPriority = 1,
    kNGLLongPressRecognizerPriority = 2,
};

// Tap modes.
enum : int32_t {
    kNGLTapModeEveryTap = 0,         // a tap event (tap count 1) for every tap
    kNGLTapModeCompleteSequence = 1  // one tap event when the required taps are reached
};

// Thresholds, in points and seconds.
constexpr double kNGLPanRecognitionDistance = 15.0;
constexpr double kNGLPanAgreementCosine = 0.6426;  // about 50 degrees between two fingers' paths
constexpr double kNGLPanSampleInterval = 1.0 / 60.0;
constexpr double kNGLPinchRecognitionChange = 20.0;
constexpr double kNGLPinchMaximumDeflection = 20.0;
constexpr double kNGLTouchMaximumTravel = 20.0;
constexpr double kNGLTapMaximumDuration = 0.3;
constexpr double kNGLTapMaximumSpacing = 30.0;
constexpr float kNGLLongPressDuration = 0.7f;
constexpr int32_t kNGLLongPressTimerKey = 1;

// Recognizers that count their fingers: a gesture needs between minimumTouches and maximumTouches.
// The base itself recognizes nothing (it fails every sequence).
class NGLTouchCountedRecognizer : public NGLGestureRecognizer {
    N_OBJECT(NGLTouchCountedRecognizer)
public:
    NGLTouchCountedRecognizer() = default;
    void* cast(const char* token) override;
    int32_t handleTouchesEvent(NGLMultiTouchEvent* event) override;

    int32_t minimumTouches() const { return minimumTouches_; }
    int32_t maximumTouches() const { return maximumTouches_; }
    void setMinimumTouches(int32_t count) { minimumTouches_ = count; }
    void setMaximumTouches(int32_t count) { maximumTouches_ = count; }

protected:
    ~NGLTouchCountedRecognizer() override = default;
    bool countFits(int64_t count) const { return count >= minimumTouches_ && count <= maximumTouches_; }

private:
    int32_t minimumTouches_ = 1;
    int32_t maximumTouches_ = 100500;
};

// A pan: recognized once the fingers moved more than 15 points together; then every event sends a
// changed pan (translation from where it was recognized, velocity sampled at most 60 times a
// second), and the end (or a finger count out of range) an ended one with velocity (0, 0).
class NGLPanRecognizer : public NGLTouchCountedRecognizer {
    N_OBJECT(NGLPanRecognizer)
public:
    NGLPanRecognizer() = default;
    void* cast(const char* token) override;
    int32_t priority() override { return kNGLPanRecognizerPriority; }
    int32_t handleTouchesEvent(NGLMultiTouchEvent* event) override;

    NPoint velocity() const { return velocity_; }
    NPoint lastTranslation() const { return lastTranslation_; }

protected:
    ~NGLPanRecognizer() override = default;

private:
    // The translation of the own touches against their start points; false when the fingers twist
    // apart or their count is out of range.
    bool measure(NGLMultiTouchEvent* event, NPoint& firstLocation, NPoint& translation);
    void sendPan(NPoint location, int32_t phase, NPoint translation, NPoint velocity);

    std::vector<NPoint> startPoints_;
    NPoint previousTranslation_{0, 0};
    NPoint anchor_{0, 0};
    NPoint lastTranslation_{0, 0};
    NPoint velocity_{0, 0};
    double lastSampleTime_ = 0.0;
};

// A pinch: two fingers whose distance changed by more than 20 points while their centre stayed
// within 20 points of the line through where they started. Sends a zoom (scale against the distance
// at recognition) and a one-finger pan of the centre for each event.
class NGLPinchRecognizer : public NGLGestureRecognizer {
    N_OBJECT(NGLPinchRecognizer)
public:
    NGLPinchRecognizer() = default;
    void* cast(const char* token) override;
    int32_t priority() override { return kNGLPinchRecognizerPriority; }
    int32_t handleTouchesEvent(NGLMultiTouchEvent* event) override;

    double scale() const { return scale_; }

protected:
    ~NGLPinchRecognizer() override;

private:
    bool trackPair(NGLMultiTouchEvent* event, NPoint& center, double& distance);
    void releasePair();
    void sendPinch(NPoint center, int32_t phase, float zoomVelocity);

    NGLTouch* firstTouch_ = nullptr;   // retained
    NGLTouch* secondTouch_ = nullptr;  // retained
    double startDistance_ = 0.0;
    double recognitionDistance_ = 0.0;
    double scale_ = 1.0;
    double lastDistance_ = 0.0;
    NPoint lastCenter_{0, 0};
    double lastSampleTime_ = 0.0;
    NPoint recognitionCenter_{0, 0};
    double lineA_ = 0.0, lineB_ = 0.0, lineC_ = 0.0, lineLength_ = 0.0;
};

// A long press: the fingers stay down, within 20 points of travel, for 0.7 s. The timer is an
// animation of key 1 from 0 to 1; the render pass applying 1 recognizes the press (phase 0), later
// events send phase 1, and lifting a starting finger (or too many fingers) sends phase 2.
class NGLLongPressRecognizer : public NGLTouchCountedRecognizer {
    N_OBJECT(NGLLongPressRecognizer)
public:
    NGLLongPressRecognizer();
    void* cast(const char* token) override;
    // Key 1 takes the timer's progress (null ignored); other keys are refused.
    bool setValueForKey(NObject* value, int32_t key) override;
    int32_t priority() override { return kNGLLongPressRecognizerPriority; }
    int32_t handleTouchesEvent(NGLMultiTouchEvent* event) override;

protected:
    ~NGLLongPressRecognizer() override;

private:
    NPoint centroid();
    void endTimer();
    bool shouldFail();
    bool startTouchLost();

    NRef<NMutableArray> touches_;
    NRef<NMutableArray> startTouches_;
    bool timerStarted_ = false;
    NPoint centroid_{0, 0};
    int64_t centroidCount_ = 0;
};

// Taps: fingers down and up within 0.3 s and 20 points of travel. Taps within 30 points of the
// previous one, and no more than 0.3 s after it, count as one sequence (double taps and more).
class NGLTapRecognizer : public NGLTouchCountedRecognizer {
    N_OBJECT(NGLTapRecognizer)
public:
    NGLTapRecognizer();
    void* cast(const char* token) override;
    int32_t priority() override { return kNGLTapRecognizerPriority; }
    int32_t handleTouchesEvent(NGLMultiTouchEvent* event) override;

    int32_t requiredTaps() const { return requiredTaps_; }
    void setRequiredTaps(int32_t taps) { requiredTaps_ = taps; }
    int32_t mode() const { return mode_; }
    void setMode(int32_t mode) { mode_ = mode; }
    int32_t tapCount() const { return tapCount_; }

protected:
    ~NGLTapRecognizer() override = default;

private:
    void restartSequence();

    int32_t requiredTaps_ = 1;  // a single tap unless the creator asks for more
    int32_t tapCount_ = 0;
    double touchDownTime_ = 0.0;
    double touchUpTime_ = 0.0;
    NRef<NMutableArray> touches_;
    NPoint lastTapLocation_{-14.0, -14.0};
    bool hasLastTap_ = false;
    int32_t mode_ = kNGLTapModeEveryTap;
};
