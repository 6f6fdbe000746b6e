// The root renderer of a view: the render tree that the render manager prepares and draws after all
// registered render trees, so that what it draws lies on top. It never clears the main target (its
// clear mask is 0 once it is attached). Besides its own children it carries what the whole view
// shares: the view's bounds in points (key 36: the viewport of every tree that draws straight into
// the main target), the bounds in device pixels (key 37: applying it sets the state manager's
// viewport), the pointer location in points (key 40, written for every mouse and tablet event), the
// last measured frame rate with its label ("FPS: %.1f") and a status label, both in the bottom-left
// corner, and a list of overlay objects that are not children but are prepared and drawn after the
// tree with its scale factors.
//
// Threading and lifetime as for every render tree: keys recorded from any thread and applied on the
// render pass; the overlay array is owned.
#pragma once

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLRenderTree.h"

class NGLTextLabel;
class NString;

enum : int32_t {
    kNGLNotifierRendererBounds = 36,
    kNGLNotifierRendererPixelBounds = 37,
    kNGLNotifierRendererPointerLocation = 40,
};

class NGLNotifierRenderer : public NGLRenderTree {
    N_OBJECT(NGLNotifierRenderer)
public:
    NGLNotifierRenderer() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Keeps the manager, takes its three scales and sets the clear mask to 0.
    void setRenderManager(NGLRenderManager* manager) override;
    // Attaches through setRenderManager (not the render tree's attach).
    void initWithRenderManager(NGLRenderManager* manager) override;
    // The overlays that are shown first, then the tree.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // The tree, then every shown overlay on top, in order.
    void draw(NGLRenderInfo* info) override;
    void setScreenScaleImmediate(float scale) override;
    void setInterfaceScaleImmediate(float scale) override;
    void setContentScaleImmediate(float scale) override;
    // The render tree's frame, then the corner labels that exist laid out again at once.
    void setFrameImmediate(NRect frame) override;

    // ---- keys through the render manager ----
    NRect bounds();
    void setBounds(NRect bounds);
    NRect pixelBounds() override;
    void setPixelBounds(NRect bounds);
    NPoint pointerLocation();
    void setPointerLocation(NPoint location);

    // ---- applied values (render pass) ----
    NRect appliedBounds() const { return bounds_; }
    NRect appliedPixelBounds() const { return pixelBounds_; }
    NPoint appliedPointerLocation() const { return pointer_; }

    // The frame rate the render manager measured last (render pass); the frame-rate label, when it
    // exists, shows it and is laid out again (through transactions).
    void setFPS(float fps);
    float fps() const { return fps_; }
    // Made on first use: a white-backed text label, a child; the frame-rate label starts hidden.
    NRef<NGLTextLabel> fpsLabel();
    NRef<NGLTextLabel> statusLabel();
    // The status label's text, laid out in the corner (through transactions).
    void setStatusText(NString* text);

    // Appends the object (retained) to the overlays, made on first use.
    void addOverlayObject(NGLSceneObject* object);
    NMutableArray* overlayObjects() const { return overlays_; }  // borrowed, may be null

protected:
    ~NGLNotifierRenderer() override;

private:
    NRect readRect(int32_t key);
    NRef<NGLTextLabel> makeCornerLabel(bool hidden);
    // Bottom-left corner: frame (10, Hr − th − 15, tw + 10, th + 10), text rectangle from the font's
    // descent; measured and recorded through transactions, or measured and applied at once.
    void layOutCornerLabel(NGLTextLabel* label, bool immediate);

    NMutableArray* overlays_ = nullptr;    // retained, made on first add
    NGLTextLabel* fpsLabel_ = nullptr;     // retained, made on first use
    NGLTextLabel* statusLabel_ = nullptr;  // retained, made on first use
    NRect bounds_{};
    NRect pixelBounds_{};
    NPoint pointer_{0, 0};
    float fps_ = 0.0f;
};
