// The textured rectangle of the scene graph: a textured object drawn as one quad over its frame
// (points, origin bottom left), faded by its alpha with the premultiplied texture effect, hit-tested
// against its frame and an optional alpha mask, and placed in the world by the scene object's
// transforms. The frame lives in the scene object's box; the bitmap's first row is drawn along the
// frame's top edge.
//
// Keys: 16 frame (rectangle value), 17 alpha, 18 world transform and 19 render origin (both written
// only by the sprite on the prepare pass), 20 mask (RGBA32 or BGRA32 bitmaps only).
//
// Threading: recording, the pending getters, the hit test and the point conversions on any thread
// (keys 18 and 19 are read under the render manager's lock, which the prepare pass holds while it
// publishes them); draw, updateWorldTransform, hitTestImmediate and the applied readers on the render
// pass.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLTexturedObject.h"

enum : int32_t {
    kNGLSpriteFrame = 16,
    kNGLSpriteAlpha = 17,
    kNGLSpriteWorldTransform = 18,
    kNGLSpriteRenderOrigin = 19,
    kNGLSpriteMask = 20,
};

// Primitive kind of a triangle list.
constexpr int32_t kNGLSpriteTriangles = 4;

class NGLSprite : public NGLTexturedObject {
    N_OBJECT(NGLSprite)
public:
    NGLSprite();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The manager, the unit quad (model 2) and the premultiplied texture effect (effect 3).
    void initWithRenderManager(NGLRenderManager* manager) override;
    NGLLayoutMetrics computeLayoutMetrics() override;
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    // A plain sprite (not a subclass) with the batch's quad model and effect queues its quad with its
    // alpha, outside picking passes.
    bool drawIntoBatch(NGLSpriteBatch* batch, NGLRenderInfo* info) override;
    // The frame through pending changes.
    NGLBBox boundingBox() override;
    // The applied frame moved by (pass origin − target origin) and transformed by the world matrix.
    NGLBBox worldBoundingBox() override;
    bool acceptsTouch(NGLTouch* touch) override;
    bool acceptsMouseEvent(NGLMouseEvent* event) override;
    bool acceptsTabletEvent(NGLTabletEvent* event) override;
    bool acceptsHiLevelEvent(NGLHiLevelEvent* event) override;
    void setBitmapImmediate(NBitmap* bitmap) override;

    // ---- virtual slots the sprite adds, in this order ----
    virtual bool hitTest(NPoint point);
    virtual bool hitTestImmediate(NPoint point);
    virtual void setFrame(NRect frame);
    virtual void setFrameImmediate(NRect frame);
    virtual void setAlphaImmediate(float alpha);
    virtual NIntSize naturalSize();

    NRect frame();
    NRect currentFrame();
    float alpha();
    void setAlpha(float alpha);
    void setAlphaRecursively(float alpha);
    void animateAlphaTo(float target, float duration, float delay);
    void animateAlphaFromTo(float start, float target, float duration, float delay);
    void animateAlpha(float target, float duration, float delay);
    NRef<NBitmap> mask();
    void setMask(NBitmap* mask);
    NRect screenRect();
    NRect currentScreenRect();
    NPoint convertPointToWorld(NPoint point);
    NPoint convertPointFromWorld(NPoint point);
    NPoint pixelPointFromWorld(NPoint point);

    // ---- applied state (render pass) ----
    float appliedAlpha() const { return alpha_; }
    const NGLMatrix4& worldTransformSnapshot() const { return snapshot_; }
    NPoint passOrigin() const { return passOrigin_; }
    NPoint publishedOrigin() const { return publishedOrigin_; }
    NPoint targetOrigin() const { return targetOrigin_; }
    NBitmap* appliedMask() const { return mask_; }  // borrowed

protected:
    ~NGLSprite() override;
    // Step 1 of the prepare pass: world = local transform, then the info's camera; the projection.
    NGLMatrix4 computeWorldMatrix(NGLPrepareInfo* info);
    // Applies the world matrix as key 18 under the manager's lock (unless it is shut down).
    void publishWorldTransform(const NGLMatrix4& world);
    void publishRenderOrigin();
    void setPassOrigin(NPoint origin) { passOrigin_ = origin; }
    void setTargetOrigin(NPoint origin) { targetOrigin_ = origin; }
    // The projection followed by the info's output orientation.
    NGLMatrix4 viewMatrix(NGLRenderInfo* info);
    // The unit quad's model-view-projection matrix for the frame: placement, world, view.
    NGLMatrix4 quadMatrix(NGLRenderInfo* info, const NRect& rect);
    // Binds the texture and draws the model with the effect (program begin, uniforms, buffer, pass).
    void drawModel(NGLModel* model, NGLTexture* texture, const NGLMatrix4& mvp, float pixelWidth,
                   float pixelHeight, bool setsPixelSize);
    // Called by drawModel after the standard uniforms and the texture: subclasses whose effect takes
    // more uniforms set them here.
    virtual void setExtraUniforms(NGLEffect* /*effect*/) {}

private:
    struct HitState;
    bool hitTestWith(const HitState& state, NPoint point);

    float alpha_ = 1.0f;
    NGLMatrix4 snapshot_;
    NPoint passOrigin_{0, 0};
    NPoint publishedOrigin_{0, 0};
    NPoint targetOrigin_{0, 0};
    NBitmap* mask_ = nullptr;  // retained
};
