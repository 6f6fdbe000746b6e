// The column layouter: places every child of a sprite from the top of its frame downwards, children
// with flexible height sharing the height the others leave (which may be negative), each aligned by
// `alignment` (0 centred, 2 at the right, anything else at the left). No insets, spacing or overflow.
//
// Threading: the layout step of the render pass; frames are recorded changes. Lifetime: reference
// counted, retained by the object it lays out.
#pragma once

#include "ngl/scene/NGLLayouterBox.h"

class NGLLayouterStack : public NGLLayouterBox {
    N_OBJECT(NGLLayouterStack)
public:
    NGLLayouterStack() = default;
    void* cast(const char* token) override;
    void layoutObject(NGLSceneObject* object) override;
    // The widest child and the children's heights summed; no minimum size.
    NGLLayoutMetrics layoutMetricsForObject(NGLSceneObject* object) override;

protected:
    ~NGLLayouterStack() override = default;
};
