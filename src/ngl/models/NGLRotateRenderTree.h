// A scroll render tree that shows its subtree in 3-D through an orbiting camera. The content offset is
// the point the camera looks at (from three units above, along −y, with z up on the screen), the zoom
// scales the scene (the content rectangle's shorter side becomes two units at zoom 1), and two angles
// turn the scene about the x axis (kept between −1.39624 and 0.959915 when applied) and the y axis
// (brought into [0, 2π] when applied).
//
// Input: a one-finger pan turns the scene while rotation is enabled (a drag across the frame's shorter
// side turns it by π/2) and leaves rotation y spinning with the release velocity, which decays by
// 600 × screen scale hundredths of a radian per second each second; a two-finger pan, or any pan while
// rotation is disabled, scrolls the content offset as the scroll tree does (y flipped, velocity a fifth);
// zoom gestures zoom as in the scroll tree. The tree draws with a depth buffer, depth writes, frustum
// culling and an opaque white clear colour.
//
// Keys (others go to the scroll tree): 41 rotation enabled (NGLBoolValue), 42 rotation x and 43
// rotation y (float numbers, radians), 44 rotation velocity (a point: x drives rotation x, y rotation
// y, in hundredths of a radian per second).
//
// A frame or content rectangle with a side of zero has no scale: the camera then leaves the scene
// unscaled by the content (zoom only) and pans do not turn it.
//
// Threading: gestures and setters record transactions from any thread; the step and the camera run on
// the render pass and apply the angles at once under the render manager's lock. Lifetime: as for the
// scroll tree.
#pragma once

#include <cstdint>

#include "ngl/scene/NGLBBox.h"
#include "ngl/scene/NGLScrollRenderTree.h"

enum : int32_t {
    kNGLRotateTreeRotationEnabled = 41,
    kNGLRotateTreeRotationX = 42,
    kNGLRotateTreeRotationY = 43,
    kNGLRotateTreeRotationVelocity = 44,
};

class NGLRotateRenderTree : public NGLScrollRenderTree {
    N_OBJECT(NGLRotateRenderTree)
public:
    NGLRotateRenderTree() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The render tree's attachment, then white clearing, the depth buffer (cleared and written) and
    // frustum culling.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // Steps, builds the orbiting camera and prepares the subtree with it.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // Pans turn or scroll; other events go to handleScrollGesture.
    void handleEvent(NGLHiLevelEvent* event) override;
    // The scroll tree's step, then (outside a gesture) the angles' inertia.
    bool stepScrolling(double viewWidth, double viewHeight, float dt) override;
    // Records the zoom limited to the limits; the offset stays.
    void setZoomScale(float zoom) override;

    // ---- virtual operations of its own, in this order ----
    // The scroll tree's pan and zoom handling.
    virtual void handleScrollGesture(NGLHiLevelEvent* event);
    // The sign horizontal pans turn rotation y with, from where the pan started: −1 here.
    virtual int32_t horizontalSignAtPoint(NPoint point);
    virtual void setRotationEnabledImmediate(bool enabled);

    // ---- through pending changes ----
    bool isRotationEnabled();
    float rotationX();
    float rotationY();
    NPoint rotationVelocity();
    // ---- recorded ----
    void setRotationEnabled(bool enabled);
    void setRotationX(float angle);
    void setRotationY(float angle);
    void animateRotationX(float angle, float duration, float delay);
    void animateRotationY(float angle, float duration, float delay);
    void animateRotationXWithTiming(float angle, float duration, float delay,
                                    const NGLTimingFunction& timing);
    void animateRotationYWithTiming(float angle, float duration, float delay,
                                    const NGLTimingFunction& timing);
    // Aims the camera at the box: the offset to its centre (seen along the current angles) and the zoom
    // that fits it, both animated.
    void animateToBox(const NGLBBox& box, float duration, float delay);

    // ---- applied (render pass and tests) ----
    void applyRotationX(float angle);
    void applyRotationY(float angle);
    float appliedRotationX() const { return rotationX_; }
    float appliedRotationY() const { return rotationY_; }
    NPoint appliedRotationVelocity() const { return velocity_; }
    bool appliedRotationEnabled() const { return rotationEnabled_; }
    bool isTurning() const { return turning_; }
    // One angle's inertia: the angle moves by dt × v / 100 and v decays toward 0 by deceleration × dt
    // (exactly 0 when it would pass it); false when v is 0.
    static bool stepAngle(float& angle, double& velocity, double deceleration, float dt);

    // Limits and inertia switches (no keys): subclasses may change them at construction.
    float minimumRotationX = -1.39624f;
    float maximumRotationX = 0.959915f;
    bool limitSwitch1 = true;
    bool limitSwitch2 = true;
    bool rotationXInertia = false;
    bool rotationYInertia = true;

protected:
    ~NGLRotateRenderTree() override = default;

private:
    void recordAngle(float angle, int32_t key);
    void animateAngle(float from, float to, int32_t key, float duration, float delay,
                      const NGLTimingFunction* timing);

    float rotationX_ = 3.1415927f;
    float rotationY_ = 0.0f;
    float gestureStartRotationX_ = 0.0f;
    float gestureStartRotationY_ = 0.0f;
    bool rotationEnabled_ = true;
    bool panScrolls_ = false;
    bool turning_ = false;
    NPoint velocity_{0, 0};
    int32_t horizontalSign_ = 0;
};
