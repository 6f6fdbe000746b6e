#include "ngl/scene/NGLTouchRecognizers.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NDebug.h"
#include "foundation/core/NLog.h"
#include "ngl/NGLFrameClock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLSceneObject.h"

namespace {

constexpr char kNGLTouchRecognizersPanTag[] = "NGLPanRecognizer";

NGLTouch* touchRecognizersTouchAt(NArray* touches, uint64_t index) {
    return static_cast<NGLTouch*>(touches->objectAtIndexNoRetain(index));
}

bool touchRecognizersHolds(NArray* touches, NGLTouch* touch) {
    for (uint64_t i = 0; i < touches->count(); ++i)
        if (touches->objectAtIndexNoRetain(i) == touch) return true;
    return false;
}

double touchRecognizersLength(NPoint v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// Two finger paths agree when either has not moved or they lie within about 50 degrees.
bool touchRecognizersAgree(NPoint a, NPoint b) {
    double la = touchRecognizersLength(a), lb = touchRecognizersLength(b);
    if (la == 0.0 || lb == 0.0) return true;
    return (a.x * b.x + a.y * b.y) / (la * lb) > kNGLPanAgreementCosine;
}

// The average location, summed in single precision; `previous` when there are no touches.
NPoint touchRecognizersCentroid(NArray* touches, NPoint previous, int64_t* count) {
    uint64_t n = touches->count();
    if (count) *count = static_cast<int64_t>(n);
    if (n == 0) return previous;
    float x = 0.0f, y = 0.0f;
    for (uint64_t i = 0; i < n; ++i) {
        NPoint p = touchRecognizersTouchAt(touches, i)->location();
        x += static_cast<float>(p.x);
        y += static_cast<float>(p.y);
    }
    return NPoint{static_cast<double>(x / static_cast<float>(n)),
                  static_cast<double>(y / static_cast<float>(n))};
}

// The touch is down (or moving) and belongs to no object yet or to the recognizer's object.
bool touchRecognizersIsOwn(NGLGestureRecognizer* recognizer, NGLTouch* touch) {
    if (!touch || touch->phase() == kNGLTouchLifted) return false;
    return !touch->view() || touch->view() == recognizer->view();
}

// Monotonic seconds on the render manager's frame clock (the system clock without a manager), so
// tests time taps and velocities by hand.
double touchRecognizersNow(NGLGestureRecognizer* recognizer) {
    NGLRenderManager* manager = recognizer->renderManager();
    NRef<NGLFrameClock> clock = manager ? manager->frameClock() : NGLFrameClock::systemClock();
    return clock ? clock->now() : 0.0;
}

// Hands a gesture event to the recognizer's object at once (dropped without one).
void touchRecognizersSend(NGLGestureRecognizer* recognizer, NGLHiLevelEvent* event) {
    if (!recognizer->view()) return;
    NRef<NGLSceneObject> keep(recognizer->view());  // a handler may drop the recognizer's object
    keep->handleEvent(event);
}

}  // namespace

// ---- touch-counted base ----

void* NGLTouchCountedRecognizer::cast(const char* token) {
    N_CAST_AS(NGLTouchCountedRecognizer)
    if (void* p = NGLGestureRecognizer::cast(token)) return p;
    if (token == NGLMultiTouchRecognizer::kClass) return static_cast<NGLGestureRecognizer*>(this);
    return nullptr;
}

int32_t NGLTouchCountedRecognizer::handleTouchesEvent(NGLMultiTouchEvent* /*event*/) {
    setState(kNGLRecognizerStateFailed);
    return state();
}

// ---- pan ----

void* NGLPanRecognizer::cast(const char* token) {
    N_CAST_AS(NGLPanRecognizer)
    return NGLTouchCountedRecognizer::cast(token);
}

bool NGLPanRecognizer::measure(NGLMultiTouchEvent* event, NPoint& firstLocation, NPoint& translation) {
    translation = NPoint{0, 0};
    NPoint firstVector{0, 0};
    NArray* touches = event->touches();
    uint64_t own = 0;
    for (uint64_t i = 0; i < touches->count(); ++i) {
        NGLTouch* touch = touchRecognizersTouchAt(touches, i);
        if (!touchRecognizersIsOwn(this, touch)) continue;
        uint64_t j = own++;
        NPoint location = touch->location();
        if (j >= startPoints_.size()) {
            startPoints_.push_back(location);
            continue;
        }
        NPoint start = startPoints_[j];
        NPoint d{location.x - start.x, start.y - location.y};
        if (j == 0) {
            firstLocation = location;
            firstVector = d;
            translation = d;
            continue;
        }
        if (!touchRecognizersAgree(firstVector, d)) {
            nlog(kNGLTouchRecognizersPanTag, this, kNLogLevelDebug, "PAN VECTOR TWISTED!!1");
            return false;
        }
        if (std::fabs(d.x) > std::fabs(translation.x)) translation.x = d.x;
        if (std::fabs(d.y) > std::fabs(translation.y)) translation.y = d.y;
    }
    if (countFits(static_cast<int64_t>(own))) return true;
    translation = NPoint{0, 0};
    return false;
}

void NGLPanRecognizer::sendPan(NPoint location, int32_t phase, NPoint translation, NPoint velocity) {
    NRef<NGLPanEvent> pan = NGLPanEvent::eventWithTranslation(
        location, phase, static_cast<int64_t>(startPoints_.size()), translation, velocity);
    touchRecognizersSend(this, pan.get());
}

int32_t NGLPanRecognizer::handleTouchesEvent(NGLMultiTouchEvent* event) {
    bool ended = event->allTouchesEnded();
    NPoint first{0, 0}, translation{0, 0};
    switch (state()) {
        case kNGLRecognizerStateIdle:
            if (ended) break;
            startPoints_.clear();
            {
                bool measured = measure(event, first, translation);
                previousTranslation_ = translation;
                setState(measured ? kNGLRecognizerStateTracking : kNGLRecognizerStateFailed);
            }
            break;
        case kNGLRecognizerStateTracking:
            if (ended) {
                setState(kNGLRecognizerStateIdle);
            } else if (!measure(event, first, translation)) {
                setState(kNGLRecognizerStateFailed);
            } else if (touchRecognizersLength(translation) > kNGLPanRecognitionDistance) {
                setState(kNGLRecognizerStateRecognized);
                lastSampleTime_ = touchRecognizersNow(this);
                velocity_ = NPoint{0, 0};
                anchor_ = first;
                lastTranslation_ = translation;
                sendPan(anchor_, kNGLPhaseBegan, translation, NPoint{0, 0});
            }
            break;
        case kNGLRecognizerStateRecognized: {
            NArray* touches = event->touches();
            NPoint firstStart = startPoints_.empty() ? NPoint{0, 0} : startPoints_[0];
            if (ended) {
                NPoint at =
                    touches->count() > 0 ? touchRecognizersTouchAt(touches, 0)->location() : firstStart;
                setState(kNGLRecognizerStateIdle);
                sendPan(at, kNGLPhaseEnded, lastTranslation_, NPoint{0, 0});
                break;
            }
            int64_t own = 0;
            NPoint location{0, 0};
            for (uint64_t i = 0; i < touches->count(); ++i) {
                NGLTouch* touch = touchRecognizersTouchAt(touches, i);
                if (!touchRecognizersIsOwn(this, touch)) continue;
                if (own++ == 0) location = touch->location();
            }
            if (!countFits(own)) {
                setState(kNGLRecognizerStateIdle);
                sendPan(firstStart, kNGLPhaseEnded, lastTranslation_, NPoint{0, 0});
                break;
            }
            double time = touchRecognizersNow(this);
            double dt = time - lastSampleTime_;
            if (dt > kNGLPanSampleInterval) {
                NPoint t{location.x - firstStart.x, firstStart.y - location.y};
                lastSampleTime_ = time;
                velocity_ = NPoint{std::trunc(t.x - previousTranslation_.x) / dt,
                                   std::trunc(t.y - previousTranslation_.y) / dt};
                previousTranslation_ = t;
            }
            lastTranslation_ = NPoint{location.x - anchor_.x, anchor_.y - location.y};
            sendPan(location, kNGLPhaseChanged, lastTranslation_, velocity_);
            break;
        }
        default:
            if (ended) setState(kNGLRecognizerStateIdle);
            break;
    }
    return state();
}

// ---- pinch ----

void* NGLPinchRecognizer::cast(const char* token) {
    N_CAST_AS(NGLPinchRecognizer)
    if (void* p = NGLGestureRecognizer::cast(token)) return p;
    if (token == NGLMultiTouchRecognizer::kClass) return static_cast<NGLGestureRecognizer*>(this);
    return nullptr;
}

NGLPinchRecognizer::~NGLPinchRecognizer() {
    releasePair();
}

void NGLPinchRecognizer::releasePair() {
    if (firstTouch_) firstTouch_->release();
    if (secondTouch_) secondTouch_->release();
    firstTouch_ = secondTouch_ = nullptr;
}

bool NGLPinchRecognizer::trackPair(NGLMultiTouchEvent* event, NPoint& center, double& distance) {
    if (firstTouch_ && !touchRecognizersIsOwn(this, firstTouch_)) {
        firstTouch_->release();
        firstTouch_ = nullptr;
    }
    if (secondTouch_ && !touchRecognizersIsOwn(this, secondTouch_)) {
        secondTouch_->release();
        secondTouch_ = nullptr;
    }
    NArray* touches = event->touches();
    for (uint64_t i = 0; i < touches->count(); ++i) {
        NGLTouch* touch = touchRecognizersTouchAt(touches, i);
        if (!touchRecognizersIsOwn(this, touch)) continue;
        if (!firstTouch_ && touch != secondTouch_) {
            firstTouch_ = touch;
            touch->retain();
        } else if (!secondTouch_ && touch != firstTouch_) {
            secondTouch_ = touch;
            touch->retain();
        }
        if (firstTouch_ && secondTouch_) {
            NPoint a = firstTouch_->location(), b = secondTouch_->location();
            center = NPoint{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
            distance = touchRecognizersLength(NPoint{b.x - a.x, b.y - a.y});
            lastCenter_ = center;
            lastDistance_ = distance;
            return true;
        }
    }
    center = NPoint{0, 0};
    distance = 0.0;
    return false;
}

void NGLPinchRecognizer::sendPinch(NPoint center, int32_t phase, float zoomVelocity) {
    NRef<NGLZoomEvent> zoom =
        NGLZoomEvent::eventWithScale(center, phase, 2, static_cast<float>(scale_), zoomVelocity);
    touchRecognizersSend(this, zoom.get());
    NPoint translation{0, 0};
    if (phase != kNGLPhaseBegan)
        translation = NPoint{center.x - recognitionCenter_.x, recognitionCenter_.y - center.y};
    NRef<NGLPanEvent> pan = NGLPanEvent::eventWithTranslation(center, phase, 1, translation, NPoint{0, 0});
    touchRecognizersSend(this, pan.get());
}

int32_t NGLPinchRecognizer::handleTouchesEvent(NGLMultiTouchEvent* event) {
    bool ended = event->allTouchesEnded();
    NPoint center{0, 0};
    double distance = 0.0;
    switch (state()) {
        case kNGLRecognizerStateIdle:
            if (ended) break;
            releasePair();
            if (trackPair(event, center, distance)) {
                startDistance_ = distance;
                NPoint a = firstTouch_->location(), b = secondTouch_->location();
                lineA_ = a.y - b.y;
                lineB_ = b.x - a.x;
                lineC_ = a.x * b.y - b.x * a.y;
                lineLength_ = distance;
                setState(kNGLRecognizerStateTracking);
            }
            break;
        case kNGLRecognizerStateTracking: {
            if (ended) {
                setState(kNGLRecognizerStateIdle);
                break;
            }
            if (!trackPair(event, center, distance)) {
                setState(kNGLRecognizerStateFailed);
                break;
            }
            // Two fingers that started on one point give no line: nothing to drift from.
            double deflection =
                lineLength_ > 0.0 ? (lineA_ * center.x + lineB_ * center.y + lineC_) / lineLength_ : 0.0;
            ndebugPrintf("PINCH DEFLECTION is %f", deflection);
            if (std::fabs(deflection) > kNGLPinchMaximumDeflection) {
                ndebugPrintf("PINCH DEFLECTION FAIL");
                setState(kNGLRecognizerStateFailed);
            } else if (std::fabs(distance - startDistance_) > kNGLPinchRecognitionChange) {
                recognitionDistance_ = distance;
                scale_ = 1.0;
                setState(kNGLRecognizerStateRecognized);
                lastSampleTime_ = touchRecognizersNow(this);
                recognitionCenter_ = center;
                sendPinch(center, kNGLPhaseBegan, 0.0f);
                ndebugPrintf("PINCH STRIIKE!");
            }
            break;
        }
        case kNGLRecognizerStateRecognized:
            if (!ended && trackPair(event, center, distance)) {
                // Fingers that closed on one point keep the last scale rather than dividing by zero.
                if (recognitionDistance_ > 0.0) scale_ = distance / recognitionDistance_;
                double time = touchRecognizersNow(this);
                double dt = time - lastSampleTime_;
                double velocity = dt > 0.0 ? std::fabs((startDistance_ - distance) / dt) : 0.0;
                lastSampleTime_ = time;
                sendPinch(center, kNGLPhaseChanged, static_cast<float>(velocity));
            } else {
                setState(kNGLRecognizerStateIdle);
                sendPinch(lastCenter_, kNGLPhaseEnded, 0.0f);
            }
            break;
        default:
            if (ended) setState(kNGLRecognizerStateIdle);
            break;
    }
    return state();
}

// ---- long press ----

NGLLongPressRecognizer::NGLLongPressRecognizer()
    : touches_(NMutableArray::array()), startTouches_(NMutableArray::array()) {}

NGLLongPressRecognizer::~NGLLongPressRecognizer() = default;

void* NGLLongPressRecognizer::cast(const char* token) {
    N_CAST_AS(NGLLongPressRecognizer)
    return NGLTouchCountedRecognizer::cast(token);
}

NPoint NGLLongPressRecognizer::centroid() {
    centroid_ = touchRecognizersCentroid(touches_.get(), centroid_, &centroidCount_);
    return centroid_;
}

void NGLLongPressRecognizer::endTimer() {
    revertAnimationForKey(kNGLLongPressTimerKey);
}

bool NGLLongPressRecognizer::startTouchLost() {
    for (uint64_t i = 0; i < startTouches_->count(); ++i) {
        NGLTouch* touch = touchRecognizersTouchAt(startTouches_.get(), i);
        if (touch->phase() == kNGLTouchLifted || !touchRecognizersHolds(touches_.get(), touch)) return true;
    }
    return false;
}

// The movement test looks at the fingers that started the timer.
bool NGLLongPressRecognizer::shouldFail() {
    if (startTouchLost()) return true;
    for (uint64_t i = 0; i < startTouches_->count(); ++i)
        if (touchRecognizersTouchAt(startTouches_.get(), i)->travelledDistance() > kNGLTouchMaximumTravel)
            return true;
    return false;
}

bool NGLLongPressRecognizer::setValueForKey(NObject* value, int32_t key) {
    if (key != kNGLLongPressTimerKey) return false;
    NNumber* progress = ncast<NNumber>(value);
    if (!progress) return true;
    if (progress->doubleValue() >= 1.0) {
        setState(kNGLRecognizerStateRecognized);
        NRef<NGLLongPressEvent> press = NGLLongPressEvent::eventWithLocation(
            centroid(), kNGLPhaseBegan, static_cast<int64_t>(touches_->count()));
        touchRecognizersSend(this, press.get());
    }
    return true;
}

int32_t NGLLongPressRecognizer::handleTouchesEvent(NGLMultiTouchEvent* event) {
    if (state() == kNGLRecognizerStateIdle || state() == kNGLRecognizerStateFailed) {
        setState(kNGLRecognizerStateTracking);
        timerStarted_ = false;
        touches_->removeAllObjects();
        endTimer();
    }
    NArray* touches = event->touches();
    for (uint64_t i = 0; i < touches->count(); ++i) {
        NGLTouch* touch = touchRecognizersTouchAt(touches, i);
        if (!touchRecognizersHolds(touches_.get(), touch)) touches_->addObject(touch);
    }
    for (uint64_t i = touches_->count(); i-- > 0;)
        if (touchRecognizersTouchAt(touches_.get(), i)->phase() == kNGLTouchLifted)
            touches_->removeObjectAtIndex(i);

    if (touches_->count() > static_cast<uint64_t>(maximumTouches())) {
        setState(kNGLRecognizerStateFailed);
        endTimer();
        NRef<NGLLongPressEvent> press = NGLLongPressEvent::eventWithLocation(
            centroid(), kNGLPhaseEnded, static_cast<int64_t>(touches_->count()));
        touchRecognizersSend(this, press.get());
        return state();
    }
    if (state() == kNGLRecognizerStateTracking) {
        if (touches_->count() < static_cast<uint64_t>(std::max(minimumTouches(), 0))) {
            endTimer();
            setState(kNGLRecognizerStateFailed);
        } else if (timerStarted_) {
            if (shouldFail()) {
                endTimer();
                setState(kNGLRecognizerStateFailed);
            }
        } else if (NGLRenderManager* manager = renderManager()) {
            NRef<NNumber> from = NNumber::numberWithFloat(0.0f), to = NNumber::numberWithFloat(1.0f);
            manager->animateValueForKey(this, from.get(), to.get(), kNGLLongPressTimerKey,
                                        kNGLLongPressDuration, 0.0f, false, false);
            timerStarted_ = true;
            startTouches_ = touches_->mutableArrayCopy();
        }
    } else if (state() == kNGLRecognizerStateRecognized) {
        timerStarted_ = false;
        if (startTouchLost()) {
            setState(kNGLRecognizerStateFailed);
            NRef<NGLLongPressEvent> press = NGLLongPressEvent::eventWithLocation(
                centroid(), kNGLPhaseEnded, static_cast<int64_t>(touches_->count()));
            touchRecognizersSend(this, press.get());
            return state();
        }
        NRef<NGLLongPressEvent> press = NGLLongPressEvent::eventWithLocation(
            centroid(), kNGLPhaseChanged, static_cast<int64_t>(touches_->count()));
        touchRecognizersSend(this, press.get());
    }
    if (event->allTouchesEnded()) {
        timerStarted_ = false;
        touches_->removeAllObjects();
        startTouches_->removeAllObjects();
        setState(kNGLRecognizerStateIdle);
    }
    return state();
}

// ---- tap ----

NGLTapRecognizer::NGLTapRecognizer() : touches_(NMutableArray::array()) {}

void* NGLTapRecognizer::cast(const char* token) {
    N_CAST_AS(NGLTapRecognizer)
    return NGLTouchCountedRecognizer::cast(token);
}

void NGLTapRecognizer::restartSequence() {
    tapCount_ = 0;
    lastTapLocation_ = NPoint{-14.0, -14.0};
    hasLastTap_ = false;
}

int32_t NGLTapRecognizer::handleTouchesEvent(NGLMultiTouchEvent* event) {
    if (state() != kNGLRecognizerStateTracking) {
        touchDownTime_ = touchRecognizersNow(this);
        if (touchDownTime_ - touchUpTime_ > kNGLTapMaximumDuration || state() == kNGLRecognizerStateFailed ||
            (state() == kNGLRecognizerStateRecognized && mode_ == kNGLTapModeCompleteSequence))
            restartSequence();
        touches_->removeAllObjects();
        setState(kNGLRecognizerStateTracking);
    }
    NArray* touches = event->touches();
    for (uint64_t i = 0; i < touches->count(); ++i) {
        NGLTouch* touch = touchRecognizersTouchAt(touches, i);
        if (!touchRecognizersHolds(touches_.get(), touch)) touches_->addObject(touch);
    }
    if (!event->allTouchesEnded()) return state();

    touchUpTime_ = touchRecognizersNow(this);
    bool fails = touchUpTime_ - touchDownTime_ > kNGLTapMaximumDuration ||
                 !countFits(static_cast<int64_t>(touches_->count()));
    for (uint64_t i = 0; i < touches_->count() && !fails; ++i)
        fails = touchRecognizersTouchAt(touches_.get(), i)->travelledDistance() > kNGLTouchMaximumTravel;
    if (fails) {
        setState(kNGLRecognizerStateFailed);
        return state();
    }
    NPoint location = touchRecognizersCentroid(touches_.get(), NPoint{0, 0}, nullptr);
    if (hasLastTap_ &&
        touchRecognizersLength(NPoint{location.x - lastTapLocation_.x, location.y - lastTapLocation_.y}) <=
            kNGLTapMaximumSpacing) {
        ++tapCount_;
    } else {
        tapCount_ = 1;
        lastTapLocation_ = location;
        hasLastTap_ = true;
    }
    int64_t fingers = static_cast<int64_t>(touches_->count());
    if (mode_ == kNGLTapModeEveryTap) {
        setState(kNGLRecognizerStateRecognized);
        NRef<NGLTapEvent> tap = NGLTapEvent::eventWithLocation(location, fingers, 1);
        touchRecognizersSend(this, tap.get());
        if (tapCount_ == requiredTaps_) restartSequence();
    } else if (tapCount_ == requiredTaps_) {
        setState(kNGLRecognizerStateRecognized);
        NRef<NGLTapEvent> tap = NGLTapEvent::eventWithLocation(location, fingers, requiredTaps_);
        touchRecognizersSend(this, tap.get());
    } else {
        setState(kNGLRecognizerStateIdle);
    }
    return state();
}
