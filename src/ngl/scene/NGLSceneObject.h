// The node of the NGL scene tree: an ordered array of children and the parent, the enabled and
// visible flags, the local transform, the three scales and the bounding box (keys 1-9); the world and
// projection matrices of the last prepare pass; layout hints, an optional layouter and the cached
// layout metrics; gesture recognizers; the hit tests and the event forwarding slots.
//
// Structure changes go through the render manager as whole children arrays (key 1); readers see the
// tree as the next pass will see it (`children`, `parent`), while the applied array (`childAtIndex`,
// `appliedChildren`) and the parent reference describe the tree as drawn. Applying key 1 reconciles
// the applied array with the new one: the common prefix stays, every differing child is removed, and
// the rest of the new array is appended (so moving a child removes it and appends it again).
//
// Passes: the prepare pass computes world matrices top-down (`updateWorldTransform`: the local
// transform acts first, then the parent's world matrix), may sort children from the farthest to the
// closest (`sortChildrenByDepth`, stable) and culls with the world boxes; the draw pass is the
// subclasses' (the plain node draws nothing). Events that no object takes travel up the tree and come
// back to the dispatcher marked unhandled.
//
// Threading: recording and reading through the manager on any thread; apply, the Immediate operations,
// the passes, the box and layout operations and the applied-state readers under the manager's lock
// (the render pass).
//
// Lifetime: the children array retains the children; the parent reference is not retained (the parent
// clears it when it removes the child and when it is destroyed). The recognizer list owns its
// recognizers, whose view reference is not retained either.
#pragma once

#include <cstdint>

#include "ngl/NGLMath.h"
#include "ngl/scene/NGLBBox.h"
#include "ngl/scene/NGLLayoutMetrics.h"
#include "ngl/scene/NGLObject.h"

class NArray;
class NMutableArray;
class NGLGestureRecognizer;
class NGLHiLevelEvent;
class NGLLayouterBox;
class NGLMouseEvent;
class NGLMultiTouchEvent;
class NGLPrepareInfo;
class NGLRenderInfo;
class NGLSpriteBatch;
class NGLTabletEvent;
class NGLTouch;

// The scene object's property keys.
enum : int32_t {
    kNGLSceneObjectChildren = 1,
    kNGLSceneObjectChildArray = 2,
    kNGLSceneObjectEnabled = 3,
    kNGLSceneObjectVisible = 4,
    kNGLSceneObjectTransform = 5,
    kNGLSceneObjectScreenScale = 6,
    kNGLSceneObjectInterfaceScale = 7,
    kNGLSceneObjectContentScale = 8,
    kNGLSceneObjectBoundingBox = 9,
};

class NGLSceneObject : public NGLObject {
    N_OBJECT(NGLSceneObject)
public:
    NGLSceneObject();
    void* cast(const char* token) override;

    // Keys 1-9 (see the key enumeration); false for every other key. A value of another class counts
    // as null: keys 1 and 2 then change nothing, keys 3-9 store false, the identity, 0 or the empty box.
    bool setValueForKey(NObject* value, int32_t key) override;
    // Key 1 the live children array, 3 and 4 bool numbers, 5 a transform value, 6-8 float numbers,
    // 9 a box value; null otherwise.
    NRef<NObject> valueForKey(int32_t key) override;

    // ---- virtual slots, in this order ----
    virtual void setParent(NGLSceneObject* parent);
    // With a layouter its answer for this object; else the box's extent (a layout size above 0
    // replaces it per axis), the minimum layout size and the flexible flags.
    virtual NGLLayoutMetrics computeLayoutMetrics();
    // Lays the object out when it needs it, then asks each child of `children` the same.
    virtual void layoutIfNeeded();
    // World matrix = local transform × the info's camera matrix (the local transform acts first); the
    // projection becomes the info's. Answers the world matrix.
    virtual NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info);
    // Nothing: drawable subclasses draw here.
    virtual void draw(NGLRenderInfo* info);
    // Queues this object's drawing into its render tree's sprite batch instead of drawing it, and
    // answers whether it did (the tree then does not call draw). Base: false; plain sprites queue.
    virtual bool drawIntoBatch(NGLSpriteBatch* batch, NGLRenderInfo* info);
    // The applied bounding box.
    virtual NGLBBox boundingBox();
    // The bounding box transformed by the world matrix; an empty box stays empty.
    virtual NGLBBox worldBoundingBox();
    // Sets the child's parent, appends it, and (box-includes-children) unites the box with the child's
    // box as stored. A child that still has another parent is reported and taken out of that parent's
    // applied array first, so that no child is ever listed by two parents.
    virtual void addChildImmediate(NGLSceneObject* child);
    // The applied child at the index, retained (null past the end).
    virtual NRef<NGLSceneObject> childAtIndex(uint64_t index);
    virtual bool isVisible();
    // Records key 4 and invalidates the layout cache.
    virtual void setVisible(bool visible);
    virtual void setVisibleImmediate(bool visible);
    virtual void setEnabledImmediate(bool enabled);
    virtual void setUserInteractionEnabled(bool enabled);
    // Records key 6 and invalidates the layout cache.
    virtual void setScreenScale(float scale);
    virtual void setScreenScaleImmediate(float scale);
    virtual void setInterfaceScale(float scale);
    virtual void setInterfaceScaleImmediate(float scale);
    virtual void setContentScale(float scale);
    virtual void setContentScaleImmediate(float scale);
    // Hit tests: the plain node takes nothing (sprites test their frame).
    virtual bool acceptsTouch(NGLTouch* touch);
    virtual bool acceptsMouseEvent(NGLMouseEvent* event);
    virtual bool acceptsTabletEvent(NGLTabletEvent* event);
    virtual bool acceptsHiLevelEvent(NGLHiLevelEvent* event);
    // Handlers: the plain node hands the event to its parent; at the root the event is marked
    // unhandled. handleEvent also ends the pointer tracking of this object when the event is the
    // pointer leaving the window.
    virtual void touchesEvent(NGLMultiTouchEvent* event);
    virtual void mouseEvent(NGLMouseEvent* event);
    virtual void tabletEvent(NGLTabletEvent* event);
    virtual void handleEvent(NGLHiLevelEvent* event);
    // Told when the object loses the pointer tracking; nothing here.
    virtual void trackingEnded(NGLSceneObject* newTrackingObject);
    // With a layouter the layouter places the children; else nothing.
    virtual void layout();
    // (0, 0, 0); a container that can show an overflow item answers that item's size.
    virtual NGLLayoutSize overflowSize(double availableWidth);
    // The larger squared length of the box's two extreme corners transformed by local transform ×
    // camera.
    virtual float viewDistanceSquared(const NGLMatrix4& camera);
    // Whether a colour-picking pass draws this object: plain objects are drawn; objects drawn with
    // an effect take part only when they have a picking effect.
    virtual bool drawsInPickingPass();

    // The names the render core's dispatcher uses for the same slots.
    bool acceptsEvent(NGLHiLevelEvent* event) { return acceptsHiLevelEvent(event); }
    void handleTouches(NGLMultiTouchEvent* event) { touchesEvent(event); }
    void handleMouseEvent(NGLMouseEvent* event) { mouseEvent(event); }
    void handleTabletEvent(NGLTabletEvent* event) { tabletEvent(event); }
    void trackingChanged(NGLSceneObject* newTrackingObject) { trackingEnded(newTrackingObject); }

    // ---- structure as the next pass sees it (any thread) ----
    // The newest pending key-2 array, else key 1 through the manager.
    NRef<NArray> children();
    NRef<NGLSceneObject> parent();
    // Records the change and invalidates the layout cache.
    void addChild(NGLSceneObject* child);
    void addChildren(NArray* children);
    // Records the change (the layout cache stays).
    void removeChild(NGLSceneObject* child);
    void removeAllChildren();
    void removeFromParent();
    void setChildArray(NMutableArray* array);

    // ---- applied structure (render pass, under the manager's lock) ----
    NMutableArray* appliedChildren() const { return children_; }  // borrowed
    NGLSceneObject* parentReference() const { return parent_; }   // borrowed
    void removeChildImmediate(NGLSceneObject* child);
    // Clears the parent of each applied child of the range and removes the range (clipped to the
    // array; a location past the end removes nothing).
    void removeChildrenInRangeImmediate(uint64_t location, uint64_t length);
    void removeAllChildrenImmediate();
    // Makes the array itself the children array (null changes nothing).
    void replaceChildrenImmediate(NMutableArray* array);

    // ---- flags, transform and scales through the manager (any thread) ----
    bool isEnabled();
    // Records key 3 and invalidates the layout cache.
    void setEnabled(bool enabled);
    bool isVisibleAndEnabled();
    // The applied flags, read directly (render pass).
    bool isShown() const { return visible_ && enabled_; }
    // Key 3 as applied (a control has its own enabled flag, key 21: NGLControl::appliedEnabled).
    bool appliedSceneEnabled() const { return enabled_; }
    bool userInteractionEnabled() const { return userInteraction_; }
    NGLMatrix4 transform();
    void setTransform(const NGLMatrix4& matrix);
    void animateTransform(const NGLMatrix4& matrix, float duration, float delay);
    float screenScale();
    float interfaceScale();
    float contentScale();

    // ---- recursive operations: this object first, then each child of `children` ----
    void setScreenScaleRecursively(float scale);
    void setInterfaceScaleRecursively(float scale);
    void setContentScaleRecursively(float scale);
    void setValueForKeyRecursively(NObject* value, int32_t key);
    void animateValueForKeyRecursively(NObject* from, NObject* to, int32_t key, float duration, float delay);
    // The termination family: the children first (depth first), this object last. The animation
    // forms walk `children`, the transaction forms the applied array.
    void finishAllAnimationsRecursively();
    void revertAllAnimationsRecursively();
    void stopAllAnimationsRecursively();
    void finishAnimationForKeyRecursively(int32_t key);
    void revertAnimationForKeyRecursively(int32_t key);
    void stopAnimationForKeyRecursively(int32_t key);
    void finishAllTransactionsRecursively();
    void revertAllTransactionsRecursively();
    void cancelAllTransactionsRecursively();
    void finishTransactionsForKeyRecursively(int32_t key);
    void revertTransactionsForKeyRecursively(int32_t key);
    void cancelTransactionsForKeyRecursively(int32_t key);

    // ---- layout ----
    void setNeedsLayout();
    // Set by the manager (at once, or when an explicit transaction commits).
    void markNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    // The cached metrics, computed again when this object's cache or that of any descendant (through
    // `children`) is invalid.
    NGLLayoutMetrics layoutMetrics();
    bool isLayoutCacheValid();
    void invalidateLayoutCache() { layoutCacheValid_ = false; }
    // Hints; assigning one invalidates the layout cache.
    void setLayouter(NGLLayouterBox* layouter);
    NGLLayouterBox* layouter() const { return layouter_; }  // borrowed
    void setFlexible(bool x, bool y, bool z);
    bool flexibleX() const { return flexibleX_; }
    bool flexibleY() const { return flexibleY_; }
    bool flexibleZ() const { return flexibleZ_; }
    void setMinimumLayoutSize(const NGLLayoutSize& size);
    void setLayoutSize(const NGLLayoutSize& size);
    const NGLLayoutSize& layoutSize() const { return layoutSize_; }
    const NGLLayoutSize& minimumLayoutSize() const { return minimumLayoutSize_; }

    // ---- other hints, assigned by whoever builds the object ----
    int32_t tag() const { return tag_; }
    void setTag(int32_t tag) { tag_ = tag; }
    bool capturesTouches() const { return capturesTouches_; }
    void setCapturesTouches(bool captures) { capturesTouches_ = captures; }
    bool sortsChildrenByDepth() const { return sortsChildrenByDepth_; }
    void setSortsChildrenByDepth(bool sorts) { sortsChildrenByDepth_ = sorts; }
    bool cullsAgainstView() const { return cullsAgainstView_; }
    void setCullsAgainstView(bool culls) { cullsAgainstView_ = culls; }
    bool boxIncludesChildren() const { return boxIncludesChildren_; }

    // ---- passes (render pass) ----
    const NGLMatrix4& worldMatrix() const { return world_; }
    const NGLMatrix4& projectionMatrix() const { return projection_; }
    bool drawnInLastPass() const { return drawnInLastPass_; }
    void setDrawnInLastPass(bool drawn) { drawnInLastPass_ = drawn; }
    // The union of the world boxes of this object and of every applied descendant that is shown
    // (a hidden child's subtree counts for nothing), as of the last prepare pass.
    NGLBBox worldBounds();
    // A stable bubble sort of the applied children from the farthest to the closest.
    void sortChildrenByDepth(const NGLMatrix4& camera);

    // ---- gesture recognizers (GUI thread) ----
    // Sets the recognizer's view to this object, appends it and keeps the list in descending priority
    // (equal priorities in the order of addition).
    void addGestureRecognizer(NGLGestureRecognizer* recognizer);
    // When the recognizer is in the list: clears its view and removes it.
    void removeGestureRecognizer(NGLGestureRecognizer* recognizer);
    NMutableArray* gestureRecognizers() const { return recognizers_; }  // borrowed, null until the first

    // The applied local transform and scales (render pass).
    const NGLMatrix4& localTransform() const { return transform_; }
    float appliedScreenScale() const { return screenScale_; }
    float appliedInterfaceScale() const { return interfaceScale_; }
    float appliedContentScale() const { return contentScale_; }

protected:
    // Clears the parent reference of every applied child and the view of every recognizer, then lets
    // the recognizers, the layouter and the array go.
    ~NGLSceneObject() override;
    // Sprites keep their frame in the box and do not widen it with their children.
    void setBoxIncludesChildren(bool includes) { boxIncludesChildren_ = includes; }
    // A pass that places the object without its local transform (a layer with nothing to show yet).
    void setWorldAndProjection(const NGLMatrix4& world, const NGLMatrix4& projection) {
        world_ = world;
        projection_ = projection;
    }

private:
    void reconcileChildren(NArray* target);
    float scaleForKey(int32_t key);
    template <class Visit>
    void forEachPendingChild(Visit&& visit);
    template <class Visit>
    void forEachAppliedChild(Visit&& visit);

    NGLMatrix4 transform_;
    NGLMatrix4 world_;
    NGLMatrix4 projection_;
    NGLBBox box_;
    NMutableArray* children_ = nullptr;  // retained
    NGLSceneObject* parent_ = nullptr;   // not retained
    bool visible_ = true;
    bool enabled_ = true;
    bool drawnInLastPass_ = false;
    bool userInteraction_ = true;
    bool boxIncludesChildren_ = true;
    float screenScale_ = 1.0f;
    float interfaceScale_ = 1.0f;
    float contentScale_ = 1.0f;
    bool needsLayout_ = false;
    NGLLayoutMetrics layoutMetrics_;
    bool layoutCacheValid_ = false;
    NGLLayouterBox* layouter_ = nullptr;  // retained
    bool flexibleX_ = false, flexibleY_ = false, flexibleZ_ = false;
    NGLLayoutSize minimumLayoutSize_;
    NGLLayoutSize layoutSize_;
    int32_t tag_ = -1;
    bool capturesTouches_ = false;
    bool sortsChildrenByDepth_ = false;
    NMutableArray* recognizers_ = nullptr;  // retained, made by the first addGestureRecognizer
    bool cullsAgainstView_ = true;
};
