#include "ngl/scene/NGLLayouterBox.h"

#include "ngl/scene/NGLSceneObject.h"

void* NGLLayouterBox::cast(const char* token) {
    N_CAST_AS(NGLLayouterBox)
    if (token == NGLLayouter::kClass) return this;
    return NObject::cast(token);
}

void NGLLayouterBox::layoutObject(NGLSceneObject* /*object*/) {}

NGLLayoutMetrics NGLLayouterBox::layoutMetricsForObject(NGLSceneObject* /*object*/) {
    return NGLLayoutMetrics();
}

void NGLLayouterBox::clampToLimits(NGLSceneObject* object, NGLLayoutMetrics* metrics) {
    if (!object || !metrics) return;
    const NGLLayoutSize& minimum = object->minimumLayoutSize();
    const NGLLayoutSize& size = object->layoutSize();
    double* values[3] = {&metrics->width, &metrics->height, &metrics->depth};
    const double minimums[3] = {minimum.width, minimum.height, minimum.depth};
    const double sizes[3] = {size.width, size.height, size.depth};
    for (int i = 0; i < 3; ++i)
        if (minimums[i] > 0 && minimums[i] > *values[i]) *values[i] = minimums[i];
    for (int i = 0; i < 3; ++i)
        if (sizes[i] > 0 && sizes[i] < *values[i]) *values[i] = sizes[i];
}
