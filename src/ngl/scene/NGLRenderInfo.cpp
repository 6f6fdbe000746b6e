#include "ngl/scene/NGLRenderInfo.h"

NRef<NGLRenderInfo> NGLRenderInfo::renderInfoWith(bool picking, NRect viewport, NRect bounds,
                                                  float resolutionScale,
                                                  const NGLMatrix4& outputOrientation) {
    NRef<NGLRenderInfo> info = nnew<NGLRenderInfo>();
    info->picking = picking;
    info->viewport = viewport;
    info->bounds = bounds;
    info->resolutionScale = resolutionScale;
    info->outputOrientation = outputOrientation;
    return info;
}

void* NGLRenderInfo::cast(const char* token) {
    N_CAST_AS(NGLRenderInfo)
    return NObject::cast(token);
}

NRef<NGLPrepareInfo> NGLPrepareInfo::prepareInfoWith(const NGLMatrix4& camera, const NGLMatrix4& projection,
                                                     const NGLMatrix4& outputOrientation, NRect viewport,
                                                     NRect bounds, float frameTime, bool anotherFrame,
                                                     bool picking, float resolutionScale, NPoint offset) {
    NRef<NGLPrepareInfo> info = nnew<NGLPrepareInfo>();
    info->camera = camera;
    info->projection = projection;
    info->outputOrientation = outputOrientation;
    info->viewport = viewport;
    info->bounds = bounds;
    info->frameTime = frameTime;
    info->anotherFrame = anotherFrame;
    info->picking = picking;
    info->resolutionScale = resolutionScale;
    info->offset = offset;
    return info;
}

NRef<NGLPrepareInfo> NGLPrepareInfo::prepareInfoWithInfo(NGLPrepareInfo* info) {
    NRef<NGLPrepareInfo> copy = nnew<NGLPrepareInfo>();
    if (!info) return copy;
    copy->picking = info->picking;
    copy->viewport = info->viewport;
    copy->bounds = info->bounds;
    copy->resolutionScale = info->resolutionScale;
    copy->outputOrientation = info->outputOrientation;
    copy->camera = info->camera;
    copy->projection = info->projection;
    copy->frameTime = info->frameTime;
    copy->anotherFrame = info->anotherFrame;
    copy->offset = info->offset;
    return copy;
}

void* NGLPrepareInfo::cast(const char* token) {
    N_CAST_AS(NGLPrepareInfo)
    return NGLRenderInfo::cast(token);
}
