// Screen points of a 3-D scene for 2-D overlays.
//
// NGLProjectionOrigin is a scene object placed in a 3-D scene (usually as a child of what it is to
// follow). On every prepare pass that is not a colour-picking pass it projects its own origin through
// the pass's camera and projection onto the viewport and tells its listeners the point (pixels of the
// pass's viewport, origin bottom left). With clips to bounds it reports only points inside the pass's
// bounds (a ten-thousandth of a point of slack on each edge).
//
// NGLProjection is a scene object of a 2-D overlay. Attaching it to a render manager makes its origin
// and subscribes to it; the user places the origin in the 3-D scene. Each prepare pass hides the
// projection in its own world-transform step, and a report shows it again with its local transform the
// translation to the reported point (snapped to whole points per axis as `snapping` says: bit 0 x, bit
// 1 y; halves go up). A projection without children ignores reports. So the overlay's render tree is
// prepared after the 3-D scene's: a report then shows the projection for the pass being drawn, and a
// pass without a report (the origin clipped away or gone) leaves it hidden.
//
// NGLDirectedProjection adds two origins (tags 1 and 2) and, on the third report of a pass, also turns
// its children so that their x axis follows the screen direction from the second origin's point to the
// third's. A direction of zero length keeps the rotation of the last usable direction (none at first).
//
// Threading: the render pass (under the render manager's lock), where the reports arrive; the origin's
// accessors on any thread before it is shared. Lifetime: a projection owns its origins; an origin may
// outlive its projection in the 3-D scene, and the projection takes its listener records out of every
// origin it made when it goes or replaces one, so an origin never calls a projection that is gone.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/thread/NSelectorList.h"
#include "ngl/NGLMath.h"
#include "ngl/scene/NGLSceneObject.h"

class NGLProjectionOrigin : public NGLSceneObject {
    N_OBJECT(NGLProjectionOrigin)
public:
    // (origin, point): the point holds two floats.
    using Listeners = NSelectorList<NRef<NGLProjectionOrigin>, NPoint>;

    NGLProjectionOrigin() = default;
    void* cast(const char* token) override;
    // Answers local transform × camera without keeping it; projects and reports (see above).
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;

    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
    Listeners& listeners() { return listeners_; }

protected:
    ~NGLProjectionOrigin() override = default;

private:
    bool clipsToBounds_ = false;
    Listeners listeners_;
};

class NGLProjection : public NGLSceneObject {
    N_OBJECT(NGLProjection)
public:
    enum : int32_t { kSnapsX = 1, kSnapsY = 2 };

    // Hidden until the first report.
    NGLProjection();
    void* cast(const char* token) override;
    // Attaches, makes the origin and subscribes to it (not with a null manager).
    void setRenderManager(NGLRenderManager* manager) override;
    // Hides the projection, then the scene object's step.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;

    // ---- virtual operations of its own, in this order ----
    // Places the children at the point and shows the projection (nothing without children).
    virtual void originDidProject(NGLProjectionOrigin* origin, NPoint point);
    // A new origin attached to the projection's manager replaces the origin.
    virtual void createOrigin();

    NGLProjectionOrigin* origin() const { return origin_; }  // borrowed, null until attached
    int32_t snapping() const { return snapping_; }
    void setSnapping(int32_t snapping) { snapping_ = snapping; }

protected:
    // Unsubscribes from and releases the origin.
    ~NGLProjection() override;
    // A new origin attached to the manager and subscribed to this projection; the one in the slot (if
    // any) is unsubscribed and released.
    void replaceOrigin(NGLProjectionOrigin*& slot, int32_t tag);
    // A coordinate snapped when the bit is set.
    double snapped(double value, int32_t bit) const;

private:
    static void originReported(NGLProjection* projection, NRef<NGLProjectionOrigin> origin, NPoint point);

    NGLProjectionOrigin* origin_ = nullptr;  // owned
    int32_t snapping_ = kSnapsX | kSnapsY;
};

class NGLDirectedProjection : public NGLProjection {
    N_OBJECT(NGLDirectedProjection)
public:
    NGLDirectedProjection() = default;
    void* cast(const char* token) override;
    // The projection's attachment (its origin gets tag 0), then the second and third origins.
    void setRenderManager(NGLRenderManager* manager) override;
    // Restarts the report count, then the projection's step (which hides it).
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // Keeps the point by the origin's tag; the third report of a pass places, turns and shows.
    void originDidProject(NGLProjectionOrigin* origin, NPoint point) override;

    NGLProjectionOrigin* secondOrigin() const { return second_; }  // borrowed
    NGLProjectionOrigin* thirdOrigin() const { return third_; }    // borrowed
    int32_t reports() const { return reports_; }

protected:
    ~NGLDirectedProjection() override;

private:
    NGLProjectionOrigin* second_ = nullptr;  // owned
    NGLProjectionOrigin* third_ = nullptr;   // owned
    int32_t reports_ = 0;
    NGLVector4 anchor_;
    NGLVector4 directionStart_;
    NGLVector4 directionEnd_;
    float lastAngle_ = 0.0f;
};
