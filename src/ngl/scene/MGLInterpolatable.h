// The interface of the property values that animate by themselves: points, sizes, rectangles, boxes,
// vectors, float arrays and transforms (NGLValues.h). A transaction entry asks the start value for
// the value between it and the target at a progress, and asks the property's current value where on
// the way from start to target it lies, so that an animation can continue from what is shown.
#pragma once

#include "foundation/core/NObject.h"
#include "ngl/NGLTimingFunction.h"

class MGLInterpolatable : public virtual MObject {
    N_INTERFACE(MGLInterpolatable)
public:
    // A new value of the receiver's class between the receiver (the start) and `to` at `progress`,
    // each component through the curve; retained. A target of another class answers the target
    // itself.
    virtual NRef<NObject> interpolateTo(NObject* to, float progress, const NGLTimingFunction& timing) = 0;
    // Called on the current value: the time in seconds into an animation of `duration` from `from` to
    // `to` at which the receiver lies (the largest over the components); 0 when from or to is missing
    // or of another class.
    virtual float timeOffsetFrom(NObject* from, NObject* to, float duration,
                                 const NGLTimingFunction& timing) = 0;

    // The scene graph's names of the two operations.
    NRef<NObject> interpolateToValue(NObject* to, float progress, const NGLTimingFunction& timing) {
        return interpolateTo(to, progress, timing);
    }
    float timeOffsetBetween(NObject* from, NObject* to, float duration, const NGLTimingFunction& timing) {
        return timeOffsetFrom(from, to, duration, timing);
    }

protected:
    ~MGLInterpolatable() override = default;
};
