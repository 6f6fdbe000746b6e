// The base of the layouters that place the children of a scene object inside its frame: the box
// holds the placement parameters (alignment, insets, spacing, overflow handling) that owners write
// directly, lays out nothing and answers cleared metrics; the queue (a row) and the stack (a column)
// derive from it (NGLLayouterQueue.h, NGLLayouterStack.h). A scene object holds at most one layouter,
// retained.
//
// Threading: the render pass (layout runs in the deferred update). Lifetime: reference counted.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "ngl/scene/NGLLayoutMetrics.h"

class NGLSceneObject;

// The name every layouter also answers in its cast; no class of its own.
struct NGLLayouter {
    static constexpr char kClass[] = "NGLLayouter";
};

class NGLLayouterBox : public NObject {
    N_OBJECT(NGLLayouterBox)
public:
    NGLLayouterBox() = default;
    void* cast(const char* token) override;

    // ---- virtual operations, in this order ----
    // Sets the frames of the object's children; the box does nothing.
    virtual void layoutObject(NGLSceneObject* object);
    // The object's metrics as the layouter computes them; the box answers a cleared record.
    virtual NGLLayoutMetrics layoutMetricsForObject(NGLSceneObject* object);

    // Raises width, height and depth to the object's minimum layout size (where above 0), then lowers
    // them to its layout size (where above 0): a layout size below the minimum wins.
    static void clampToLimits(NGLSceneObject* object, NGLLayoutMetrics* metrics);

    int32_t alignment = 0;
    double insetLeft = 0;
    double insetRight = 0;
    double insetBottom = 0;
    double insetTop = 0;
    float spacing = 0;
    bool hidesOverflow = true;  // children that would reach past the end are disabled
    bool overflowed = false;    // set by a queue's last layout when its children did not fit

protected:
    ~NGLLayouterBox() override = default;
};
