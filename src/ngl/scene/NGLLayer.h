// A sprite whose picture is painted on the processor: the layer owns a bitmap of its frame's size in
// device pixels and a texture, lets its subclass paint into the bitmap through a canvas
// (`drawInCanvas`) on the render pass after it was marked (`setNeedsRedraw`, a new frame size or a
// new scale), and uploads the bitmap then. Text labels and panels are layers.
//
// Key 21 (any value, null included) marks the layer for painting; it is not readable.
//
// Threading: setNeedsRedraw from any thread (a recorded change); painting and uploading inside the
// render pass under the manager's lock. Lifetime: the bitmap and texture appear with the first
// non-empty applied frame; an empty frame lets the bitmap go.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLSprite.h"

class NBitmapCanvas;

enum : int32_t {
    kNGLLayerNeedsRedraw = 21,
};

class NGLLayer : public NGLSprite {
    N_OBJECT(NGLLayer)
public:
    NGLLayer() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    // Without a bitmap the camera itself (nothing to place yet); else, on a pass that is no picking
    // pass, the content painted and uploaded when marked and the frame is not empty, then the
    // sprite's pass.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void setScreenScaleImmediate(float scale) override;
    void setInterfaceScaleImmediate(float scale) override;
    void setContentScaleImmediate(float scale) override;
    // Stores the frame; makes the texture and bitmap when missing; sizes the bitmap to the frame
    // times the screen scale (truncated) and marks the layer, unless that is its size already; an
    // empty frame lets the bitmap go.
    void setFrameImmediate(NRect frame) override;

    // ---- virtual slot the layer adds ----
    // Paints the content into the canvas over `rect` (pixels); the layer itself paints nothing.
    virtual void drawInCanvas(NRect rect, NBitmapCanvas* canvas);

    // Records key 21: painted again on the next pass.
    void setNeedsRedraw();
    bool needsRedraw() const { return needsRedraw_; }  // applied (render pass)
    void drawBackground(NRect rect, NBitmapCanvas* canvas) { drawInCanvas(rect, canvas); }

protected:
    ~NGLLayer() override = default;
    // Sets or clears the mark without recording (render pass; layers that paint on request).
    void setNeedsRedrawImmediate(bool marked) { needsRedraw_ = marked; }

private:
    bool needsRedraw_ = false;
};
