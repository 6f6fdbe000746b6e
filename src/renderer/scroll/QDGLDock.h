// An edge pull indicator: the small picture that slides in at one edge of the remote-screen view while
// the user drags the content past that edge. The scroll renderer owns four (left, right, bottom, top),
// places each just outside its frame and pulls them every frame by the overscroll; the indicator
// slides towards its pull at four times its own size per second and tells whether it was pulled
// beyond half its size (the gesture then ends on that edge). It never takes input.
//
// The indicator's size is its image's size in points; without an image it is never drawn.
//
// Threading: the GUI thread only, inside render passes. Lifetime: reference counted, owned by the
// scroll renderer.
#pragma once

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLSprite.h"

class QDGLDock : public NGLSprite {
    N_OBJECT(QDGLDock)
public:
    QDGLDock() = default;
    void* cast(const char* token) override;
    // Slides the displacement towards the target with the pass's elapsed seconds; asks for another
    // frame while it moves.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // The picture moved inwards by the displacement rounded to whole points; nothing while the
    // displacement is (0, 0).
    void draw(NGLRenderInfo* info) override;
    bool hitTest(NPoint) override { return false; }
    bool hitTestImmediate(NPoint) override { return false; }

    // The target becomes `pull`, each axis limited to the image's size; true when the pull exceeds
    // half the image's size (whole points) on either axis.
    bool setPull(NPoint pull);
    // Hides the indicator at once (the owner's reset).
    void resetDisplacement() { displacement_ = NPoint{0, 0}; }

    NPoint displacement() const { return displacement_; }
    NPoint target() const { return target_; }

    // The share of its own size an indicator slides per second.
    static constexpr double kSlideSizesPerSecond = 4.0;
    // A displacement this close to its target lands on it.
    static constexpr double kLandingDistance = 0.9;

protected:
    ~QDGLDock() override = default;

private:
    NPoint displacement_{0, 0};
    NPoint target_{0, 0};
};
