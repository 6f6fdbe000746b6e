#include "ngl/scene/NGLGestureRecognizer.h"

void* NGLGestureRecognizer::cast(const char* token) {
    N_CAST_AS(NGLGestureRecognizer)
    return NGLObject::cast(token);
}

NGLGestureRecognizer* nglMultiTouchRecognizer(NObject* object) {
    return object ? static_cast<NGLGestureRecognizer*>(object->cast(NGLMultiTouchRecognizer::kClass))
                  : nullptr;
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
