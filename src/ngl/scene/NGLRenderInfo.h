// The records a render tree hands down its subtree: NGLRenderInfo for a draw pass, NGLPrepareInfo
// (adding the camera, the projection, the frame time, the another-frame flag and the offset) for the
// prepare pass that computes the world matrices top-down. A child's prepare info is a copy of its
// parent's with the parent's world matrix as the camera matrix.
//
// Threading: the render pass only. Lifetime: reference counted, short-lived.
#pragma once

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "ngl/NGLMath.h"

class NGLRenderInfo : public NObject {
    N_OBJECT(NGLRenderInfo)
public:
    NGLRenderInfo() = default;
    static NRef<NGLRenderInfo> renderInfoWith(bool picking, NRect viewport, NRect bounds,
                                              float resolutionScale, const NGLMatrix4& outputOrientation);
    void* cast(const char* token) override;

    bool picking = false;  // a colour-picking pass
    NRect viewport{};      // x, y, width, height
    NRect bounds{};        // the drawing tree's bounds
    float resolutionScale = 0;
    NGLMatrix4 outputOrientation;  // the back end's orientation, applied last

protected:
    ~NGLRenderInfo() override = default;
};

class NGLPrepareInfo : public NGLRenderInfo {
    N_OBJECT(NGLPrepareInfo)
public:
    NGLPrepareInfo() = default;
    static NRef<NGLPrepareInfo> prepareInfoWith(const NGLMatrix4& camera, const NGLMatrix4& projection,
                                                const NGLMatrix4& outputOrientation, NRect viewport,
                                                NRect bounds, float frameTime, bool anotherFrame,
                                                bool picking, float resolutionScale, NPoint offset);
    // A copy of every field.
    static NRef<NGLPrepareInfo> prepareInfoWithInfo(NGLPrepareInfo* info);
    void* cast(const char* token) override;

    NGLMatrix4 camera;  // the matrix the next level's world matrices are built on
    NGLMatrix4 projection;
    float frameTime = 0;        // seconds since the previous frame
    bool anotherFrame = false;  // something in the subtree still moves; ORed upward
    NPoint offset{};            // the sum of the sprite frame origins down the tree

protected:
    ~NGLPrepareInfo() override = default;
};
