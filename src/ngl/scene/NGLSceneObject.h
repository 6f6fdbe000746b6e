// The node of the NGL scene tree, as far as the property core needs it: an ordered array of children
// and the parent, the enabled and visible flags, the local transform, the three scales and the
// bounding box (keys 1-9), the hit tests and event forwarding slots, and the layout mark. The prepare
// and draw passes, world matrices, layout metrics, layouters and gesture recognizers come with the
// scene graph's drawing layer.
//
// Structure changes go through the render manager as whole children arrays (key 1); readers see the
// tree as the next pass will see it (`children`, `parent`), while the applied array (`childAtIndex`,
// `appliedChildren`) and the parent reference describe the tree as drawn.
//
// Threading: recording and reading through the manager on any thread; apply, the Immediate operations
// and the applied-state readers under the manager's lock (the render pass).
//
// Lifetime: the children array retains the children; the parent reference is not retained (the parent
// clears it when it removes the child and when it is destroyed).
#pragma once

#include <cstdint>

#include "ngl/NGLMath.h"
#include "ngl/scene/NGLBBox.h"
#include "ngl/scene/NGLObject.h"

class NArray;
class NMutableArray;
class NGLTouch;
class NGLMultiTouchEvent;
class NGLMouseEvent;
class NGLTabletEvent;
class NGLHiLevelEvent;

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

    // ---- virtual slots ----
    virtual void setParent(NGLSceneObject* parent);
    virtual void layoutIfNeeded();
    virtual void layout();
    virtual NGLBBox boundingBox();
    virtual void addChildImmediate(NGLSceneObject* child);
    // The applied child at the index, retained (null past the end).
    virtual NRef<NGLSceneObject> childAtIndex(uint64_t index);
    virtual bool isVisible();
    virtual void setVisible(bool visible);
    virtual void setVisibleImmediate(bool visible);
    virtual void setEnabledImmediate(bool enabled);
    virtual void setUserInteractionEnabled(bool enabled);
    // Hit tests: the plain node takes nothing (sprites test their frame).
    virtual bool acceptsTouch(NGLTouch* touch);
    virtual bool acceptsMouseEvent(NGLMouseEvent* event);
    virtual bool acceptsTabletEvent(NGLTabletEvent* event);
    virtual bool acceptsHiLevelEvent(NGLHiLevelEvent* event);
    // Handlers: the plain node hands the event to its parent; at the root the event is marked unhandled.
    virtual void touchesEvent(NGLMultiTouchEvent* event);
    virtual void mouseEvent(NGLMouseEvent* event);
    virtual void tabletEvent(NGLTabletEvent* event);
    virtual void handleEvent(NGLHiLevelEvent* event);
    virtual void trackingEnded(NGLSceneObject* newTrackingObject);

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
    void addChild(NGLSceneObject* child);
    void addChildren(NArray* children);
    void removeChild(NGLSceneObject* child);
    void removeAllChildren();
    void removeFromParent();
    void setChildArray(NMutableArray* array);

    // ---- applied structure (render pass, under the manager's lock) ----
    NMutableArray* appliedChildren() const { return children_; }  // borrowed
    NGLSceneObject* parentReference() const { return parent_; }   // borrowed
    void removeChildImmediate(NGLSceneObject* child);
    void removeChildrenInRangeImmediate(uint64_t location, uint64_t length);
    void removeAllChildrenImmediate();
    // Makes the array itself the children array (null changes nothing).
    void replaceChildrenImmediate(NMutableArray* array);

    // ---- flags and transform through the manager (any thread) ----
    bool isEnabled();
    void setEnabled(bool enabled);
    bool isVisibleAndEnabled();
    // The applied flags, read directly (render pass).
    bool isShown() const { return visible_ && enabled_; }
    bool userInteractionEnabled() const { return userInteraction_; }
    NGLMatrix4 transform();
    void setTransform(const NGLMatrix4& matrix);
    void animateTransform(const NGLMatrix4& matrix, float duration, float delay);
    float screenScale();
    float interfaceScale();
    float contentScale();
    void setScreenScale(float scale);
    void setInterfaceScale(float scale);
    void setContentScale(float scale);
    void setValueForKeyRecursively(NObject* value, int32_t key);

    // ---- layout ----
    void setNeedsLayout();
    // Set by the manager (at once, or when an explicit transaction commits).
    void markNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }

    // The applied local transform, box and scales (render pass).
    const NGLMatrix4& localTransform() const { return transform_; }
    float appliedScreenScale() const { return screenScale_; }

protected:
    // Clears the parent reference of every applied child, then lets the array go.
    ~NGLSceneObject() override;

private:
    void reconcileChildren(NArray* target);
    float scaleForKey(int32_t key);

    NGLMatrix4 transform_;
    NGLBBox box_;
    NMutableArray* children_ = nullptr;  // retained
    NGLSceneObject* parent_ = nullptr;   // not retained
    bool visible_ = true;
    bool enabled_ = true;
    bool userInteraction_ = true;
    bool boxIncludesChildren_ = true;
    bool needsLayout_ = false;
    float screenScale_ = 1.0f;
    float interfaceScale_ = 1.0f;
    float contentScale_ = 1.0f;
};
