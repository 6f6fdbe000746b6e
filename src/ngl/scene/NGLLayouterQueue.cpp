#include "ngl/scene/NGLLayouterQueue.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/containers/NArray.h"
#include "ngl/scene/NGLSprite.h"

namespace {

struct NGLLayouterQueueChild {
    NGLSprite* sprite;  // borrowed from the children array the layout holds
    NGLLayoutMetrics metrics;
    bool lastInList;
};

double nglLayouterQueuePreferred(const NGLLayoutMetrics& metrics) {
    return std::max(metrics.width, metrics.minimumWidth);
}

double nglLayouterQueueMinimumOrPreferred(const NGLLayoutMetrics& metrics) {
    return metrics.minimumWidth > 0 ? metrics.minimumWidth : nglLayouterQueuePreferred(metrics);
}

}  // namespace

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

void* NGLLayouterQueue::cast(const char* token) {
    N_CAST_AS(NGLLayouterQueue)
    return NGLLayouterBox::cast(token);
}

void NGLLayouterQueue::layoutObject(NGLSceneObject* object) {
    overflowed = false;
    NGLSprite* owner = ncast<NGLSprite>(object);
    if (!owner) return;
    NRef<NArray> children = owner->children();
    std::vector<NGLLayouterQueueChild> counted;
    uint64_t count = children ? children->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NGLSprite* sprite = ncast<NGLSprite>(children->objectAtIndexNoRetain(i));
        if (!sprite || !sprite->isVisible()) continue;
        counted.push_back(NGLLayouterQueueChild{sprite, sprite->layoutMetrics(), i + 1 == count});
    }
    int64_t flexibleCount = 0;
    double minimumTotal = 0, preferredTotal = 0;
    for (size_t i = 0; i < counted.size(); ++i) {
        const NGLLayoutMetrics& m = counted[i].metrics;
        if (m.flexibleX) {
            ++flexibleCount;
        } else {
            minimumTotal += nglLayouterQueueMinimumOrPreferred(m);
            preferredTotal += nglLayouterQueuePreferred(m);
        }
        if (i > 0) {
            minimumTotal += spacing;
            preferredTotal += spacing;
        }
    }
    NRect frame = owner->frame();
    double available = frame.size.width - insetLeft - insetRight;
    double height = frame.size.height - insetBottom - insetTop;
    bool shrinks = preferredTotal > available;
    if (shrinks && minimumTotal > available) {
        available -= object->overflowSize(available).width;
        overflowed = true;
        // Drop children from the end (only from the totals) until the minimum widths fit.
        for (size_t i = counted.size(); i > 0 && minimumTotal > available; --i) {
            const NGLLayoutMetrics& m = counted[i - 1].metrics;
            if (m.flexibleX) {
                --flexibleCount;
            } else {
                minimumTotal -= nglLayouterQueueMinimumOrPreferred(m);
                preferredTotal -= nglLayouterQueuePreferred(m);
            }
            if (!counted[i - 1].lastInList) {
                minimumTotal -= spacing;
                preferredTotal -= spacing;
            }
        }
        shrinks = preferredTotal > available;
    }
    double flexibleWidth = flexibleCount > 0 ? (available - preferredTotal) / double(flexibleCount) : 0;
    if (flexibleWidth < 0) flexibleWidth = 0;

    double x = insetLeft;
    for (size_t i = 0; i < counted.size(); ++i) {
        const NGLLayoutMetrics& m = counted[i].metrics;
        if (i > 0) x += spacing;
        double width;
        if (shrinks && m.minimumWidth > 0) {
            double minimum = m.minimumWidth;
            width =
                available > minimumTotal - minimum + m.width ? m.width : available - minimumTotal + minimum;
            minimumTotal = minimumTotal - minimum + width;
        } else {
            width = m.flexibleX ? flexibleWidth : m.width;
        }
        double childHeight = m.flexibleY ? height : m.height;
        double y;
        if (alignment == 0)
            y = insetBottom + (height - childHeight) * 0.5;
        else if (alignment == 4)
            y = insetBottom + height - childHeight;
        else
            y = insetBottom;
        NGLSprite* sprite = counted[i].sprite;
        if (x + width > available + insetLeft && hidesOverflow) {
            sprite->setEnabled(false);
        } else {
            sprite->setFrame(
                NRect{{std::trunc(x), std::trunc(y)}, {std::trunc(width), std::trunc(childHeight)}});
            sprite->setEnabled(true);
        }
        x += width;
    }
}

NGLLayoutMetrics NGLLayouterQueue::layoutMetricsForObject(NGLSceneObject* object) {
    NGLLayoutMetrics metrics;
    if (!object) return metrics;
    metrics.flexibleX = object->flexibleX();
    metrics.flexibleY = object->flexibleY();
    metrics.flexibleZ = object->flexibleZ();
    NRef<NArray> children = object->children();
    bool first = true;
    for (uint64_t i = 0; children && i < children->count(); ++i) {
        auto* child = static_cast<NGLSceneObject*>(children->objectAtIndexNoRetain(i));
        if (!child->isVisible()) continue;
        NGLLayoutMetrics m = child->layoutMetrics();
        double advance = m.width + (first ? 0.0 : double(spacing));
        first = false;
        metrics.flexibleX = metrics.flexibleX || m.flexibleX;
        metrics.flexibleY = metrics.flexibleY || m.flexibleY;
        metrics.minimumWidth += m.minimumWidth > 0 ? m.minimumWidth : advance;
        metrics.minimumHeight = std::max(metrics.minimumHeight, m.minimumHeight);
        metrics.width += advance;
        metrics.height = std::max(metrics.height, m.height);
    }
    clampToLimits(object, &metrics);
    metrics.width += insetLeft + insetRight;
    metrics.minimumWidth += insetLeft + insetRight;
    metrics.height += insetBottom + insetTop;
    metrics.minimumHeight += insetBottom + insetTop;
    return metrics;
}
