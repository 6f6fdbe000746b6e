// The soft shadow around a remote-screen layer: a frame image whose centre is one point wide and
// high, drawn as the eight outer cells of a 3 × 3 grid around the layer's frame (the centre cell, the
// layer itself, is never covered). The border keeps its size in points whatever the size of the
// shadowed layer: the offsets are scaled by a matrix without the sprite's own placement.
//
// The model (createShadowModel, registered by the renderer as model 6) has 16 vertices of 8 floats:
// (x, y) a point of the unit square, (ox, oy) its outward offset in borders, (u, v) the texture
// coordinate and (du, dv) a shift in half centre texels. It is drawn with effect 11.
//
// Threading: recording on any thread; the rest on the render pass. Lifetime: owned by its layer.
#pragma once

#include <cstdint>

#include "ngl/NGLMath.h"
#include "ngl/scene/NGLSprite.h"

class NGLModel;

enum : int32_t {
    kQDGLModelShadow = 6,
};

class QDGLShadowSprite : public NGLSprite {
    N_OBJECT(QDGLShadowSprite)
public:
    QDGLShadowSprite() = default;
    void* cast(const char* token) override;
    // The manager, model 6 and effect 11.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // The parent's matrices; the sprite's own transform is not applied.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    // The shadow image; the border and centre sizes follow from its pixel size and the scales.
    void setBitmapImmediate(NBitmap* bitmap) override;

    static NRef<NGLModel> createShadowModel();

    // Border width and height (points), half centre width and height (texture units).
    const NGLVector4& shadowParameters() const { return parameters_; }

protected:
    ~QDGLShadowSprite() override = default;
    void setExtraUniforms(NGLEffect* effect) override;

private:
    NGLVector4 parameters_{0, 0, 0, 0};
    NGLMatrix4 parentMatrix_;  // the pass's matrix times the parent's, set while drawing
};
