#include "ngl/scene/NGLLayouterStack.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NArray.h"
#include "ngl/scene/NGLSprite.h"

void* NGLLayouterStack::cast(const char* token) {
    N_CAST_AS(NGLLayouterStack)
    return NGLLayouterBox::cast(token);
}

void NGLLayouterStack::layoutObject(NGLSceneObject* object) {
    NGLSprite* owner = ncast<NGLSprite>(object);
    if (!owner) return;
    NRef<NArray> children = owner->children();
    uint64_t count = children ? children->count() : 0;
    int64_t flexibleCount = 0;
    double fixedHeight = 0;
    for (uint64_t i = 0; i < count; ++i) {
        auto* child = static_cast<NGLSceneObject*>(children->objectAtIndexNoRetain(i));
        NGLLayoutMetrics m = child->layoutMetrics();
        if (m.flexibleY)
            ++flexibleCount;
        else
            fixedHeight += m.height;
    }
    NRect frame = owner->frame();
    double flexibleHeight = flexibleCount > 0 ? (frame.size.height - fixedHeight) / double(flexibleCount) : 0;
    double offset = 0;
    for (uint64_t i = 0; i < count; ++i) {
        NGLSprite* sprite = ncast<NGLSprite>(children->objectAtIndexNoRetain(i));
        if (!sprite) continue;  // only sprites have frames to place
        NGLLayoutMetrics m = sprite->layoutMetrics();
        double width = m.flexibleX ? frame.size.width : m.width;
        double height = m.flexibleY ? flexibleHeight : m.height;
        double y = frame.size.height - offset - height;
        double x;
        if (alignment == 0)
            x = (frame.size.width - width) * 0.5;
        else if (alignment == 2)
            x = frame.size.width - width;
        else
            x = 0;
        sprite->setFrame(NRect{{std::trunc(x), std::trunc(y)}, {std::trunc(width), std::trunc(height)}});
        offset += height;
    }
}

NGLLayoutMetrics NGLLayouterStack::layoutMetricsForObject(NGLSceneObject* object) {
    NGLLayoutMetrics metrics;
    if (!object) return metrics;
    metrics.flexibleX = object->flexibleX();
    metrics.flexibleY = object->flexibleY();
    metrics.flexibleZ = object->flexibleZ();
    NRef<NArray> children = object->children();
    for (uint64_t i = 0; children && i < children->count(); ++i) {
        NGLLayoutMetrics m =
            static_cast<NGLSceneObject*>(children->objectAtIndexNoRetain(i))->layoutMetrics();
        metrics.flexibleX = metrics.flexibleX || m.flexibleX;
        metrics.flexibleY = metrics.flexibleY || m.flexibleY;
        metrics.width = std::max(metrics.width, m.width);
        metrics.height += m.height;
    }
    clampToLimits(object, &metrics);
    return metrics;
}
