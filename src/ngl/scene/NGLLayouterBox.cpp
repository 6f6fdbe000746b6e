#include "ngl/scene/NGLLayouterBox.h"

void* NGLLayouterBox::cast(const char* token) {
    N_CAST_AS(NGLLayouterBox)
    if (token == NGLLayouter::kClass) return this;
    return NObject::cast(token);
}

void NGLLayouterBox::layoutObject(NGLSceneObject* /*object*/) {}

NGLLayoutMetrics NGLLayouterBox::layoutMetricsForObject(NGLSceneObject* /*object*/) {
    return NGLLayoutMetrics();
}

// clampToLimits reads the scene object and lives with the layouters that call it (NGLLayouterQueue.cpp):
// the scene object's own unit includes this one.
