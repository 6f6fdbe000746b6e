#include "renderer/overlays/QDGLShadowSprite.h"

#include <cmath>

#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLVertexFormat.h"
#include "renderer/QDGLShaderCreators.h"

namespace {

// x, y, ox, oy, u, v, du, dv per vertex.
constexpr float kQDGLShadowVertices[16 * 8] = {
    1, 1, 1,  1,  1,   0,   0,  0,   //
    1, 0, 1,  -1, 1,   1,   0,  0,   //
    0, 0, -1, -1, 0,   1,   0,  0,   //
    0, 1, -1, 1,  0,   0,   0,  0,   //
    1, 0, 0,  -1, 0.5, 1,   1,  0,   //
    0, 0, 0,  -1, 0.5, 1,   -1, 0,   //
    1, 1, 1,  0,  1,   0.5, 0,  -1,  //
    1, 0, 1,  0,  1,   0.5, 0,  1,   //
    1, 1, 0,  1,  0.5, 0,   1,  0,   //
    0, 1, 0,  1,  0.5, 0,   -1, 0,   //
    0, 0, -1, 0,  0,   0.5, 0,  1,   //
    0, 1, -1, 0,  0,   0.5, 0,  -1,  //
    1, 1, 0,  0,  0.5, 0.5, 1,  -1,  //
    0, 1, 0,  0,  0.5, 0.5, -1, -1,  //
    1, 0, 0,  0,  0.5, 0.5, 1,  1,   //
    0, 0, 0,  0,  0.5, 0.5, -1, 1,   //
};

// The eight outer cells of the 3 × 3 grid, two triangles each; the centre cell is left out.
constexpr uint32_t kQDGLShadowIndices[48] = {
    7,  14, 4,  7,  4,  1,  14, 15, 5,  14, 5,  4, 15, 10, 2,  15, 2,  5,  6, 12, 14, 6, 14, 7,
    13, 11, 10, 13, 10, 15, 0,  8,  12, 0,  12, 6, 8,  9,  13, 8,  13, 12, 9, 3,  11, 9, 11, 13,
};

float qdglShadowRound(double value) {
    return static_cast<float>(std::floor(value + 0.5));
}

}  // namespace

void* QDGLShadowSprite::cast(const char* token) {
    N_CAST_AS(QDGLShadowSprite)
    return NGLSprite::cast(token);
}

NRef<NGLModel> QDGLShadowSprite::createShadowModel() {
    NGLVertexFormat format(kQDGLModelShadow);
    format.stride = 8;
    format.position = 4;
    format.texCoord = 4;
    return NGLModel::modelWithData(format, kQDGLShadowVertices, 16 * 8, kQDGLShadowIndices, 48, true);
}

void QDGLShadowSprite::initWithRenderManager(NGLRenderManager* manager) {
    NGLSprite::initWithRenderManager(manager);
    setStandardModel(kQDGLModelShadow);
    setStandardEffect(kQDGLEffectOffsetFrame);
}

NGLMatrix4 QDGLShadowSprite::updateWorldTransform(NGLPrepareInfo* info) {
    const NGLMatrix4 camera = info ? info->camera : NGLMatrix4();
    setWorldAndProjection(camera, info ? info->projection : NGLMatrix4());
    if (info) {
        setPassOrigin(info->offset);
        setTargetOrigin(NPoint{info->viewport.origin.x, info->viewport.origin.y});
    }
    publishWorldTransform(camera);
    publishRenderOrigin();
    return camera;
}

void QDGLShadowSprite::draw(NGLRenderInfo* info) {
    NGLTexture* texture = appliedTexture();
    if (!texture || !texture->isInitialised() || !appliedModel() || !appliedEffect()) return;
    // The border offsets are scaled by the part of the product before the sprite's own placement.
    parentMatrix_ = viewMatrix(info).multiply(worldMatrix());
    NGLSprite::draw(info);
}

void QDGLShadowSprite::setExtraUniforms(NGLEffect* effect) {
    (void)effect->setPMatrix(parentMatrix_);
    (void)effect->setColor(parameters_);
}

void QDGLShadowSprite::setBitmapImmediate(NBitmap* bitmap) {
    NGLSprite::setBitmapImmediate(bitmap);
    if (!bitmap) return;
    const NIntSize size = bitmap->size();
    const double s = appliedScreenScale();
    const double interfaceScale = appliedInterfaceScale();
    if (size.width <= 0 || size.height <= 0 || !(s > 0) || !(interfaceScale > 0)) {
        parameters_ = NGLVector4(0, 0, 0, 0);  // nothing sensible to draw: no border
        return;
    }
    const double k = s / interfaceScale;
    const double w = double(size.width), h = double(size.height);
    parameters_ = NGLVector4(qdglShadowRound((w - k) / (2 * k)), qdglShadowRound((h - k) / (2 * k)),
                             static_cast<float>(s / (2 * w)), static_cast<float>(s / (2 * h)));
}
