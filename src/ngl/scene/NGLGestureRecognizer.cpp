#include "ngl/scene/NGLGestureRecognizer.h"

#include "ngl/NGLFrameClock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLSceneObject.h"

void* NGLGestureRecognizer::cast(const char* token) {
    N_CAST_AS(NGLGestureRecognizer)
    return NGLObject::cast(token);
}

bool NGLGestureRecognizer::setValueForKey(NObject* /*value*/, int32_t /*key*/) {
    return true;
}

int32_t NGLGestureRecognizer::priority() {
    return 0;
}

void NGLGestureRecognizer::reset() {
    state_ = kNGLRecognizerStateIdle;
}

int32_t NGLGestureRecognizer::handleTouchesEvent(NGLMultiTouchEvent* /*event*/) {
    return state_;
}

bool NGLGestureRecognizer::isOwnActiveTouch(NGLTouch* touch) const {
    if (!touch || touch->phase() == kNGLTouchLifted) return false;
    return !touch->view() || touch->view() == view_;
}

double NGLGestureRecognizer::now() {
    NRef<NGLFrameClock> clock =
        renderManager() ? renderManager()->frameClock() : NGLFrameClock::systemClock();
    return clock ? clock->now() : 0.0;
}

void NGLGestureRecognizer::sendEvent(NGLHiLevelEvent* event) {
    if (!view_ || !event) return;
    NRef<NGLSceneObject> keep(view_);  // a handler may drop the recognizer's object
    keep->handleEvent(event);
}
