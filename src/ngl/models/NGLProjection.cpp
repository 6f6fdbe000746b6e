#include "ngl/models/NGLProjection.h"

#include <cmath>

#include "foundation/containers/NArray.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLValues.h"

namespace {

// Reports within this distance outside the bounds still count as inside.
constexpr double kProjectionOriginSlack = 0.0001;

double projectionHalfUp(double value) {
    double whole = std::floor(value);
    return value - whole < 0.5 ? whole : std::ceil(value);
}

}  // namespace

// ---- the origin ----

void* NGLProjectionOrigin::cast(const char* token) {
    N_CAST_AS(NGLProjectionOrigin)
    return NGLSceneObject::cast(token);
}

NGLMatrix4 NGLProjectionOrigin::updateWorldTransform(NGLPrepareInfo* info) {
    if (!info) return localTransform();
    const NGLMatrix4 world = info->camera.multiply(localTransform());  // the local transform first
    if (info->picking || listeners_.isEmpty()) return world;
    NGLVector4 point(0, 0, 0, 1);
    info->projection.multiply(world).projectPoint(&point, info->viewport.size.width,
                                                  info->viewport.size.height);
    const float x = float(double(point.x) + info->viewport.origin.x);
    const float y = float(double(point.y) + info->viewport.origin.y);
    if (clipsToBounds_) {
        const NRect& b = info->bounds;
        const double px = x, py = y;
        if (!(b.origin.x <= px + kProjectionOriginSlack &&
              px - kProjectionOriginSlack <= b.origin.x + b.size.width &&
              b.origin.y <= py + kProjectionOriginSlack &&
              py - kProjectionOriginSlack <= b.origin.y + b.size.height))
            return world;
    }
    // The list retains the origin for each call.
    listeners_.perform(NRef<NGLProjectionOrigin>(this), NPoint{x, y});
    return world;
}

// ---- the projection ----

NGLProjection::NGLProjection() {
    NGLSceneObject::setVisibleImmediate(false);
}

NGLProjection::~NGLProjection() {
    if (origin_) {
        origin_->listeners().removeSelectorsForTarget(this);
        origin_->release();
    }
}

void* NGLProjection::cast(const char* token) {
    N_CAST_AS(NGLProjection)
    return NGLSceneObject::cast(token);
}

void NGLProjection::originReported(NGLProjection* projection, NRef<NGLProjectionOrigin> origin,
                                   NPoint point) {
    projection->originDidProject(origin.get(), point);
}

void NGLProjection::replaceOrigin(NGLProjectionOrigin*& slot, int32_t tag) {
    NRef<NGLProjectionOrigin> made = nnew<NGLProjectionOrigin>();
    made->setRenderManager(renderManager());
    made->setTag(tag);
    made->listeners().addFunction(this, &NGLProjection::originReported);
    if (slot) {
        // The old origin may stay in the 3-D scene: it must not call this projection any more.
        slot->listeners().removeSelectorsForTarget(this);
        slot->release();
    }
    slot = made.detach();
}

void NGLProjection::setRenderManager(NGLRenderManager* manager) {
    NGLSceneObject::setRenderManager(manager);
    if (manager) createOrigin();
}

void NGLProjection::createOrigin() {
    replaceOrigin(origin_, 0);
}

NGLMatrix4 NGLProjection::updateWorldTransform(NGLPrepareInfo* info) {
    setVisibleImmediate(false);
    return NGLSceneObject::updateWorldTransform(info);
}

double NGLProjection::snapped(double value, int32_t bit) const {
    return (snapping_ & bit) ? projectionHalfUp(value) : value;
}

void NGLProjection::originDidProject(NGLProjectionOrigin* /*origin*/, NPoint point) {
    NMutableArray* children = appliedChildren();
    if (!children || children->count() == 0) return;
    NGLMatrix4 place;
    place.initTranslation(float(snapped(point.x, kSnapsX)), float(snapped(point.y, kSnapsY)), 0);
    (void)NGLSceneObject::setValueForKey(NGLTransformValue::valueWithMatrix(place).get(),
                                         kNGLSceneObjectTransform);
    setVisibleImmediate(true);
}

// ---- the directed projection ----

NGLDirectedProjection::~NGLDirectedProjection() {
    for (NGLProjectionOrigin* origin : {third_, second_})
        if (origin) {
            origin->listeners().removeSelectorsForTarget(this);
            origin->release();
        }
}

void* NGLDirectedProjection::cast(const char* token) {
    N_CAST_AS(NGLDirectedProjection)
    return NGLProjection::cast(token);
}

void NGLDirectedProjection::setRenderManager(NGLRenderManager* manager) {
    NGLProjection::setRenderManager(manager);
    if (!manager) return;
    replaceOrigin(second_, 1);
    replaceOrigin(third_, 2);
}

NGLMatrix4 NGLDirectedProjection::updateWorldTransform(NGLPrepareInfo* info) {
    reports_ = 0;
    return NGLProjection::updateWorldTransform(info);
}

void NGLDirectedProjection::originDidProject(NGLProjectionOrigin* origin, NPoint point) {
    NMutableArray* children = appliedChildren();
    if (!children || children->count() == 0 || !origin) return;
    const int32_t n = reports_;
    reports_ = n + 1;
    NGLVector4 stored(float(point.x), float(point.y), 0, 1);
    switch (origin->tag()) {
        case 0:
            anchor_ = stored;
            break;
        case 1:
            directionStart_ = stored;
            break;
        case 2:
            directionEnd_ = stored;
            break;
        default:
            break;
    }
    if (n != 2) return;
    const NGLVector4 d = directionEnd_.subtract(directionStart_);
    const NGLVector4 axis(1, 0, 0, 1);
    if (d.lengthSquared() > 0) {
        float a = d.angleTo(axis);
        if (!(d.cross(axis).z > 0)) a = -a;
        lastAngle_ = a;
    }
    NGLMatrix4 place;
    place.initRotationZ(lastAngle_);
    place.m[12] = float(snapped(anchor_.x, kSnapsX));
    place.m[13] = float(snapped(anchor_.y, kSnapsY));
    (void)NGLSceneObject::setValueForKey(NGLTransformValue::valueWithMatrix(place).get(),
                                         kNGLSceneObjectTransform);
    setVisibleImmediate(true);
}
