#include "ngl/scene/NGLLayouterBox.h"

void* NGLLayouterBox::cast(const char* token) {
    N_CAST_AS(NGLLayouterBox)
    return NObject::cast(token);
}

void NGLLayouterBox::layoutObject(NGLSceneObject* /*object*/) {}

NGLLayoutMetrics NGLLayouterBox::layoutMetricsForObject(NGLSceneObject* /*object*/) {
    return NGLLayoutMetrics();
}
