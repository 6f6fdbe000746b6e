// A rotating progress image (the reconnect screen, the multi-viewer's items): half a turn per second
// about the centre of its frame while it is drawn; hiding it sets it upright again.
//
// It turns in one of two ways. Smoothly (the default): by every frame's time, and a visible spinner
// keeps the view redrawing. In steps (setStepsPerSecond): its angle follows the time its owner gives
// it before a frame (advanceTo), a step at a time, and it asks for no frames of its own, so the owner
// redraws only the spinner's bounds (turningBounds), and only when the step changed.
//
// Threading: recording on any thread; the rest on the render pass. Lifetime: reference counted.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLSprite.h"

class QDGLSpinner : public NGLSprite {
    N_OBJECT(QDGLSpinner)
public:
    QDGLSpinner() = default;
    void* cast(const char* token) override;
    // Turns by the frame time and asks for another frame, then the sprite's pass.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    void setVisibleImmediate(bool visible) override;

    // Steps a second (0, or a value that is not a positive number: smoothly). Render pass.
    void setStepsPerSecond(double steps);
    double stepsPerSecond() const { return stepsPerSecond_; }
    // Stepped: the angle for `seconds` (on the owner's monotonic clock); true when it moved. Smoothly:
    // nothing, false. Render pass.
    bool advanceTo(double seconds);
    // Stepped: the seconds from `seconds` to the next step; -1 when it turns smoothly.
    double secondsToNextStep(double seconds) const;
    // The frame grown to the square the turning image sweeps, in the parent's coordinates.
    NRect turningBounds();

    float angle() const { return angle_; }  // radians, render pass

protected:
    ~QDGLSpinner() override = default;

private:
    float angle_ = 0;
    double stepsPerSecond_ = 0;
    int64_t step_ = -1;  // the step last shown; -1 before the first
};
