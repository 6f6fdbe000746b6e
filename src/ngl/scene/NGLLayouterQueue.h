// The row layouter: places the visible children of a sprite from left to right inside its frame
// less the insets, `spacing` apart, flexible children sharing the room that is left, children with a
// minimum width shrinking towards it when the row is short of room, and children that would reach
// past the right edge disabled (with `hidesOverflow`). `overflowed` tells the owner (a toolbar
// showing a more-button) that the row did not fit even at its minimum widths.
//
// Threading: the layout step of the render pass; frames and enabled flags are recorded changes.
// Lifetime: reference counted, retained by the object it lays out.
#pragma once

#include "ngl/scene/NGLLayouterBox.h"

class NGLLayouterQueue : public NGLLayouterBox {
    N_OBJECT(NGLLayouterQueue)
public:
    NGLLayouterQueue() = default;
    void* cast(const char* token) override;
    void layoutObject(NGLSceneObject* object) override;
    // The row's extent: the children's widths and spacings summed, the tallest child, the insets.
    NGLLayoutMetrics layoutMetricsForObject(NGLSceneObject* object) override;

protected:
    ~NGLLayouterQueue() override = default;
};
