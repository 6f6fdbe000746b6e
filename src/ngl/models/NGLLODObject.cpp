#include "ngl/models/NGLLODObject.h"

#include <cmath>

#include "foundation/containers/NArray.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLRenderInfo.h"

NGLLODObject::~NGLLODObject() {
    if (levels_) {
        if (NGLRenderManager* manager = renderManager()) manager->releaseLater(levels_);
        levels_->release();
        levels_ = nullptr;
    }
}

void* NGLLODObject::cast(const char* token) {
    N_CAST_AS(NGLLODObject)
    return NGLPolyObject::cast(token);
}

bool NGLLODObject::setValueForKey(NObject* value, int32_t key) {
    if (key != kNGLLODObjectLevels) return NGLPolyObject::setValueForKey(value, key);
    setLevelsImmediate(ncast<NArray>(value));
    return true;
}

void NGLLODObject::setLevelsImmediate(NArray* levels) {
    if (levels) levels->retain();
    if (levels_) levels_->release();
    levels_ = levels;
}

void NGLLODObject::setLevels(NArray* levels) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->setValueForKey(this, levels, kNGLLODObjectLevels);
    NGLModel* first =
        levels && levels->count() > 0 ? ncast<NGLModel>(levels->objectAtIndexNoRetain(0)) : nullptr;
    setModel(first);
}

float NGLLODObject::projectedSize(NGLPrepareInfo* info) {
    if (!info) return 0.0f;
    // The local transform, then the camera, then the projection.
    const NGLMatrix4 m = info->projection.multiply(info->camera).multiply(localTransform());
    const NGLBBox box = NGLSceneObject::boundingBox();
    const float x0 = float(box.x), y0 = float(box.y), z0 = float(box.z);
    const float x1 = float(box.x + box.width), y1 = float(box.y + box.height), z1 = float(box.z + box.depth);
    NGLVector4 ends[4] = {NGLVector4(x0, y0, z0, 1), NGLVector4(x1, y1, z1, 1), NGLVector4(x1, y0, z0, 1),
                          NGLVector4(x0, y1, z1, 1)};
    const double width = info->bounds.size.width, height = info->bounds.size.height;
    for (NGLVector4& end : ends) m.projectPoint(&end, width, height);
    const float first = ends[1].subtract(ends[0]).lengthSquared();
    const float second = ends[3].subtract(ends[2]).lengthSquared();
    return float(std::sqrt(double(first > second ? first : second)));
}

uint64_t NGLLODObject::levelForSize(NArray* levels, float size) {
    const uint64_t n = levels ? levels->count() : 0;
    for (uint64_t k = n > 1 ? n - 1 : 0; k >= 1; --k) {
        NGLModel* level = ncast<NGLModel>(levels->objectAtIndexNoRetain(k));
        if (level && level->vertexFormat().lodThreshold > size) return k;
    }
    return 0;
}

void NGLLODObject::selectLevelOfDetail(NGLPrepareInfo* info) {
    if (!levels_ || levels_->count() == 0 || !info) return;
    const uint64_t k = levelForSize(levels_, projectedSize(info));
    NGLModel* model = ncast<NGLModel>(levels_->objectAtIndexNoRetain(k));
    if (!model) return;
    keepModelField(model);
    (void)model->prepareWithStateManager(stateManagerOfManager().get());  // false without a state manager
}
