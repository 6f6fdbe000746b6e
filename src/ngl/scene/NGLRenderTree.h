// A render tree: a scene object that roots a subtree and draws it with its own projection, either
// straight into the render target that is current when it is drawn, or into an offscreen frame buffer
// of its own whose texture it then shows as a quad in its frame (the bounding box's x, y, width and
// height, in points). The render manager draws a view as a stack of such trees (its renderers, then
// the root renderer on top), each frame through a prepare pass (world matrices, culling against the
// projection's frustum, the offscreen target) and a draw pass. A tree is also the unit of colour
// picking: it draws its subtree with per-object id colours on white, reads pixels back and maps a
// pixel to the object that drew it (NGLRenderManager::objectAtPickingColor).
//
// Where it draws: a tree with a parent always through its target; a registered tree through its
// target only when key 24 is set, or for a picking pass on a multisampled context (a single-sampled
// main target is read back directly).
//
// Keys (others go to the scene object): 21 projection (a transform value: both projections; a
// rectangle: the state manager's projection of it and the plain orthographic one; six floats: the
// orthographic projection of left, right, bottom, top, front, back; anything else the identity),
// 22 clear colour (stored premultiplied), 23 clips to bounds, 24 always offscreen, 25 resolution
// scale, 26 pickable, 27 clear mask (bit 0 colour, bit 1 depth and stencil), 28 picking request.
//
// The quad that shows the offscreen texture uses the render manager's built-in unit quad (model 2)
// and straight-alpha texture effect (effect 2), held as the sprite's model, effect and texture.
//
// Threading: the render pass (under the render manager's lock) for everything but recording and
// reading keys. Lifetime: the frame buffer is handed to the render manager as a deferred release when
// the tree goes; the picking observers go with it.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/containers/NGeometry.h"
#include "foundation/thread/NSelectorList.h"
#include "ngl/NGLMath.h"
#include "ngl/NGLStateManager.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLSpriteBatch.h"

class NColor;
class NGLEffect;
class NGLFrameBuffer;
class NGLModel;
class NGLStateManager;
class NGLTexture;
class NGLRenderTree;

enum : int32_t {
    kNGLRenderTreeProjection = 21,
    kNGLRenderTreeClearColor = 22,
    kNGLRenderTreeClipsToBounds = 23,
    kNGLRenderTreeAlwaysOffscreen = 24,
    kNGLRenderTreeResolutionScale = 25,
    kNGLRenderTreePickable = 26,
    kNGLRenderTreeClearMask = 27,
    kNGLRenderTreePickingRequest = 28,
};

// Bits of the clear mask (key 27).
enum : int32_t {
    kNGLRenderTreeClearsColor = 1,
    kNGLRenderTreeClearsDepth = 2,
};

// The picture of a picking pass: RGBA bytes as the state manager reads them (bottom row first).
class NGLColorPickingCache : public NObject {
    N_OBJECT(NGLColorPickingCache)
public:
    NGLColorPickingCache(int64_t width, int64_t height);
    void* cast(const char* token) override;
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    uint64_t byteCount() const { return byteCount_; }
    uint8_t* pixels() { return pixels_; }
    const uint8_t* pixels() const { return pixels_; }
    // The four bytes of the pixel (origin bottom left), or null outside the picture.
    const uint8_t* pixelAt(int64_t x, int64_t y) const;

protected:
    ~NGLColorPickingCache() override;

private:
    int64_t width_;
    int64_t height_;
    uint64_t byteCount_;
    uint8_t* pixels_;  // zero-filled, owned
};

class NGLRenderTree : public NGLSprite {
    N_OBJECT(NGLRenderTree)
public:
    using PickingObservers = NSelectorList<NRef<NGLColorPickingCache>, NRef<NGLRenderTree>>;

    NGLRenderTree();
    void* cast(const char* token) override;
    // Keys 21-28; key 9 (the frame) also marks the target for re-creation and, when the projection
    // follows the frame, rebuilds both projections from it.
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Keeps the manager and takes its screen scale; sets no model and no effect.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // A tree always takes part in picking passes (its subtree draws the ids).
    bool drawsInPickingPass() override { return true; }
    // Prepares the children; a tree with a parent (or key 24) answers the sprite's world matrix,
    // any other the info's camera matrix.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;

    // ---- virtual operations of its own, in this order ----
    virtual void recreateTarget();
    virtual void prepareChildren(NGLPrepareInfo* info);
    virtual void drawChildren(NGLRenderInfo* info);
    virtual void drawSubtree(NGLSceneObject* child, NGLRenderInfo* info);
    virtual bool usesOffscreenTarget(bool picking);
    // The frame times the screen scale, in device pixels.
    virtual NRect pixelBounds();
    virtual bool isPickable();
    virtual bool isPickableNow();
    // Whether drawChildren draws the child in this pass; a tree that knows where its children lie
    // leaves out those a frame drawn in parts does not touch. The base draws every child.
    virtual bool drawsChild(NGLSceneObject* child) {
        (void)child;
        return true;
    }
    // The frame applied at once: stored, target marked, projections rebuilt when they follow it.
    void setFrameImmediate(NRect frame) override;
    // The frame: the bounding box's x, y, width and height as applied.
    NRect frame();

    // ---- per frame (render pass) ----
    // The prepare pass; true when something in the tree asks for another frame.
    bool prepare(float frameTime);
    bool renderOffscreen(float frameTime) { return prepare(frameTime); }
    // The draw pass (after the state manager began the frame).
    void render();
    // Draws the subtree with id colours, reads the pixel under the event's location and hands the
    // event to the object found there (true), or passes it on as a scene object does (false).
    bool dispatchEventByPicking(NGLHiLevelEvent* event);
    // The picking pass and the read of one pixel at a point in points: the object there (borrowed) or
    // null (white, no entry, or a failed read); the id goes to `outId`.
    NGLSceneObject* objectAtPoint(NPoint point, int32_t* outId);

    // ---- properties (recorded through the render manager; getters read pending changes) ----
    NGLMatrix4 projection();
    void setProjectionMatrix(const NGLMatrix4& matrix);
    void setPerspective(float fovy, float aspect, float nearDepth, float farDepth);
    void setFrustum(float left, float right, float bottom, float top, float nearDepth, float farDepth);
    void setOrthographicBounds(float left, float right, float bottom, float top, float nearDepth,
                               float farDepth);
    void setProjectionRect(NRect rect);
    NRef<NColor> clearColor();
    void setClearColor(NColor* color);
    bool clipsToBounds();
    void setClipsToBounds(bool clips);
    bool alwaysOffscreen();
    void setAlwaysOffscreen(bool always);
    float resolutionScale();
    void setResolutionScale(float scale);
    void setPickable(bool pickable);
    int32_t clearMask();
    void setClearMask(int32_t mask);
    void requestPickingCache();
    // Observers of key 28's pictures (filled on the render pass's thread).
    PickingObservers& pickingObservers() { return pickingObservers_; }

    // ---- applied at once (the render pass's thread) ----
    void setUsesDepthBuffer(bool uses);
    bool usesDepthBuffer() const { return usesDepthBuffer_; }
    void setWritesDepth(bool writes) { writesDepth_ = writes; }
    void setCullsToFrustum(bool culls) { cullsToFrustum_ = culls; }
    // Consecutive plain sprites of the draw pass with the same texture go out as one draw call (on by
    // default; off draws every sprite alone, with the same pixels).
    void setBatchesSprites(bool batches) { batchesSprites_ = batches; }
    bool batchesSprites() const { return batchesSprites_; }
    // The batch of the last draw passes (null before the first batched pass).
    const NGLSpriteBatch* spriteBatch() const { return spriteBatch_.get(); }
    bool cullsToFrustum() const { return cullsToFrustum_; }
    void setProjectionFollowsFrame(bool follows) { projectionFollowsFrame_ = follows; }
    void applyResolutionScale(float scale);
    // The key 24 flag as applied.
    bool appliedAlwaysOffscreen() const { return alwaysOffscreen_; }
    int32_t appliedClearMask() const { return clearMask_; }

    // ---- state of the last passes (tests and subclasses) ----
    const NGLMatrix4& drawingProjection() const { return drawingProjection_; }
    const NGLMatrix4& plainProjection() const { return plainProjection_; }
    NGLFrameBuffer* frameBuffer() const { return frameBuffer_; }  // borrowed, may be null
    NGLTexture* texture() const { return appliedTexture(); }      // borrowed, may be null
    bool targetNeedsUpdate() const { return targetNeedsUpdate_; }
    // The pixel size of the offscreen texture: resolution scale × screen scale (32-bit) × the frame.
    NIntSize targetPixelSize();
    // The six planes of the last prepare pass with culling on.
    const NGLVector4* frustumPlanes() const { return frustumPlanes_; }
    // Inside unless culling is on and one plane has all eight corners on its outer side; an all-zero
    // box is always inside.
    bool isBoxInFrustum(const NGLBBox& box);
    void updateFrustumPlanes();
    // The picture's transform by projection × matrix.
    void transformByProjection(NGLVector4* vector, const NGLMatrix4& matrix);

protected:
    ~NGLRenderTree() override;
    // The viewport of a pass: the frame when drawing offscreen, else the root renderer's bounds.
    NRect passViewport(bool picking);
    NRef<NGLPrepareInfo> makePrepareInfo(float frameTime, bool picking);
    NGLStateManager* stateManagerOfManager();
    // Draws the tree's own quad with its texture (the sprite's draw).
    void drawQuad(NGLRenderInfo* info);
    void setClearMaskImmediate(int32_t mask) { clearMask_ = mask; }

private:
    void frameChanged();
    void prepareChild(NGLSceneObject* child, NGLPrepareInfo* info);
    void markNotDrawn(NGLSceneObject* object);
    void applyProjection(NObject* value);
    void applyPickingRequest();
    // Steps 2-3 of a picking pass; the target (offscreen or main) stays bound for the read, and the
    // viewport read is the one drawn into. Answers whether an offscreen target was used.
    bool runPickingPass(NGLViewport* drawn);
    void finishPickingPass(bool offscreen);

    NGLMatrix4 drawingProjection_;
    NGLMatrix4 plainProjection_;
    NGLFrameBuffer* frameBuffer_ = nullptr;  // owned
    float clearColor_[4] = {0.2f, 0.3f, 0.5f, 1.0f};
    int32_t clearMask_ = kNGLRenderTreeClearsColor | kNGLRenderTreeClearsDepth;
    bool usesDepthBuffer_ = false;
    bool writesDepth_ = false;
    bool pickable_ = false;
    NGLVector4 frustumPlanes_[6];
    bool cullsToFrustum_ = false;
    bool targetNeedsUpdate_ = true;
    bool clipsToBounds_ = false;
    bool projectionFollowsFrame_ = true;
    bool alwaysOffscreen_ = false;
    float resolutionScale_ = 1.0f;
    int32_t filterMode_ = 0;
    bool batchesSprites_ = true;
    std::unique_ptr<NGLSpriteBatch> spriteBatch_;  // made on the first batched pass
    NGLSpriteBatch* activeBatch_ = nullptr;        // while drawChildren runs with batching
    bool keepsPickingTarget_ = false;              // a picking pass reads before the main target comes back
    NGLViewport savedViewport_;
    PickingObservers pickingObservers_;
};
