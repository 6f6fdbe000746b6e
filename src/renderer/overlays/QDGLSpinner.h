// A rotating progress image (the reconnect screen, the multi-viewer's items): half a turn per second
// about the centre of its frame while it is drawn; a visible spinner keeps the view redrawing, and
// hiding it sets it upright again.
//
// Threading: recording on any thread; the rest on the render pass. Lifetime: reference counted.
#pragma once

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

    float angle() const { return angle_; }  // radians, render pass

protected:
    ~QDGLSpinner() override = default;

private:
    float angle_ = 0;
};
