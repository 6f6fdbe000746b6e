// Bars: NGLBar draws a horizontal three-slice image (left cap, stretched middle, right cap) cut out of
// one bitmap by texture coordinates, with its own model of three quads whose vertex positions are in
// points; the vertices are rebuilt whenever the frame is applied. NGLSlider adds a knob (a button
// child) over a track drawn in four pieces (left cap, filled part, empty part, right cap), a position
// from 0 to 1 mapped to a value range, and three listener lists: while dragging, at the end of a press,
// and whenever the position is applied.
//
// Keys: bar 23 slice coordinates (vector value a, b, c, d: the left cap shows u 0-a, the middle b-c,
// the right cap d-1), 24 left cap width, 25 right cap width (numbers, points); slider 26 position,
// 27 inverted (numbers).
//
// Threading: setters record from any thread; the applies, the layouts and the drawing run on the
// render pass (positionListeners are performed there, under the render manager's lock, so they must
// not wait for the render pass). The input handlers run on the thread that delivers input, which also
// performs changingListeners and changedListeners. Lifetime: reference counted; a slider owns its knob.
#pragma once

#include <cstdint>

#include "ngl/NGLMath.h"
#include "ngl/scene/NGLControl.h"

enum : int32_t {
    kNGLBarSliceCoordinates = 23,
    kNGLBarLeftCapWidth = 24,
    kNGLBarRightCapWidth = 25,
    kNGLSliderPosition = 26,
    kNGLSliderInverted = 27,
};

class NGLBar : public NGLControl {
    N_OBJECT(NGLBar)
public:
    NGLBar() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    // The manager, the textured effect and the bar's three-quad model (never the sprite's quad).
    void initWithRenderManager(NGLRenderManager* manager) override;
    // Own transform, then the camera; publishes key 18 only.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    // Stores the frame, then lays the three quads out (not without a texture or a model).
    void setFrameImmediate(NRect frame) override;

    void setSliceCoordinates(float a, float b, float c, float d);
    void setLeftCapWidth(float width);
    void setRightCapWidth(float width);

    NGLVector4 appliedSliceCoordinates() const { return NGLVector4{a_, b_, c_, d_}; }
    float appliedLeftCapWidth() const { return leftCap_; }
    float appliedRightCapWidth() const { return rightCap_; }

    // Set directly (no key): read by the scroll bar and the slider. A plain bar is laid out
    // horizontally whatever the flag says.
    bool vertical = false;

protected:
    ~NGLBar() override = default;
    // A model of (x, y, z, u, v) records, all zero, with those indices, set as the object's model.
    void useModel(uint32_t vertexCount, const uint32_t* indices, uint32_t indexCount);
    // Replaces the applied model's vertex floats and updates its buffer when it has one.
    void writeVertices(const float* data, uint32_t floatCount);
    // Texture, model and effect are all there.
    bool canLayOut() const;
    void storeSliceCoordinates(float a, float b, float c, float d) {
        a_ = a;
        b_ = b;
        c_ = c;
        d_ = d;
    }
    // Draws the applied model with that model matrix (before the projection and the orientation).
    void drawWithModelMatrix(NGLRenderInfo* info, const NGLMatrix4& model);

private:
    void layOutSlices();

    float a_ = 0.5f, b_ = 0.44f, c_ = 0.56f, d_ = 0.5f;
    float leftCap_ = 0;
    float rightCap_ = 0;
};

class NGLSlider : public NGLBar {
    N_OBJECT(NGLSlider)
public:
    using Listeners = NGLControl::Listeners;

    NGLSlider() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The manager and effect as the bar; a new knob button (user interaction off) as a child; the
    // 16-vertex track model; slice coordinates 0.42, 0.42, 0.58, 0.58 stored directly.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // The scene object's metrics raised to the knob's.
    NGLLayoutMetrics computeLayoutMetrics() override;
    // Lays the track and the knob out while shown; the world matrix is always the camera.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    void touchesEvent(NGLMultiTouchEvent* event) override;
    void mouseEvent(NGLMouseEvent* event) override;
    void tabletEvent(NGLTabletEvent* event) override;
    // Finishes a captured drag at the last pointer location the root renderer recorded.
    void trackingEnded(NGLSceneObject* newTrackingObject) override;
    // The sprite's frame store: the slider lays its track out on the prepare pass instead.
    void setFrameImmediate(NRect frame) override;
    void setAlphaImmediate(float alpha) override;
    void setControlEnabledImmediate(bool enabled) override;

    // ---- virtual slots the slider adds ----
    virtual void setDraggedPosition(float position);
    virtual void setReleasedPosition(float position);
    // The knob's frame origin (slider coordinates) for the effective position e.
    virtual NPoint knobOrigin(float effective, NIntSize knobSize);
    virtual void setPositionImmediate(float position);

    float position();
    // Clamped to [0, 1]; a value that is not finite is refused (nothing recorded).
    void setPosition(float position);
    // Animated from the current position, not clamped; not finite is refused.
    void animatePosition(float position, float duration, float delay);
    float value();
    // No-ops when maximum equals minimum.
    void setValue(float value);
    void animateValue(float value, float duration, float delay);
    bool isInverted();
    void setInverted(bool inverted);
    // The unclamped position a pointer at scene x maps to (NaN when the track has no length).
    float positionForX(double x);
    // Grabs the knob under the point, or jumps it there and grabs it when it then lies under it.
    void pressAt(NPoint location);

    NGLButton* knob() const { return knob_; }  // borrowed
    float appliedPosition() const { return position_; }
    bool appliedInverted() const { return inverted_; }
    bool isDragging() const { return dragging_; }
    const NGLMatrix4& modelMatrix() const { return modelMatrix_; }

    float minimum = 0;
    float maximum = 1.0f;
    Listeners changingListeners;
    Listeners changedListeners;
    Listeners positionListeners;

protected:
    ~NGLSlider() override;

private:
    float layOutTrack(NGLPrepareInfo* info);
    NRect knobRect();
    void startCapture();

    float position_ = 0;
    bool inverted_ = false;
    NGLButton* knob_ = nullptr;  // retained
    bool dragging_ = false;
    NGLMatrix4 modelMatrix_;
};
