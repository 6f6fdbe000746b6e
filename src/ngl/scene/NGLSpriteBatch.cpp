#include "ngl/scene/NGLSpriteBatch.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/core/NResult.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"

namespace {

// The premultiplied texture effect plain sprites are drawn with.
constexpr int32_t kNGLSpriteBatchSpriteEffect = 3;
constexpr int32_t kNGLSpriteBatchTriangles = 4;
// The first vertex buffer holds this many quads; it doubles when a pass queues more.
constexpr uint32_t kNGLSpriteBatchFirstCapacity = 64;
// Indices stay 32-bit and the buffer's bytes below 4 GiB.
constexpr uint32_t kNGLSpriteBatchMaxQuads = 1u << 22;

// The repository's unit quad (model 2): x, y, u, v of its four records; its triangles 0 1 2, 2 3 0.
constexpr float kNGLSpriteBatchCorners[4][4] = {{0, 0, 0, 1}, {1, 0, 1, 1}, {1, 1, 1, 0}, {0, 1, 0, 0}};
constexpr uint32_t kNGLSpriteBatchQuadIndices[6] = {0, 1, 2, 2, 3, 0};

// The vertex stage's clip = M[0] x + M[1] y + M[2] z + M[3] (rows of the stored matrix), in its order
// of operations, so that a batched corner has the bits of the corner drawn alone.
inline void clipCorner(const float* m, float x, float y, float* out) {
    const float z = 0.0f;
    out[0] = ((m[0] * x + m[4] * y) + m[8] * z) + m[12];
    out[1] = ((m[1] * x + m[5] * y) + m[9] * z) + m[13];
    out[2] = ((m[2] * x + m[6] * y) + m[10] * z) + m[14];
    out[3] = ((m[3] * x + m[7] * y) + m[11] * z) + m[15];
}

}  // namespace

NGLSpriteBatch::NGLSpriteBatch() {
    format_.type = 0;
    format_.stride = int32_t(kVertexFloats);
    format_.position = 4;
    format_.texCoord = 2;
    format_.color[0] = 2;  // alpha, unit
}

NGLSpriteBatch::~NGLSpriteBatch() = default;

bool NGLSpriteBatch::begin(NGLRenderManager* manager) {
    quads_ = 0;
    textureCount_ = 0;
    NGLStateManager* stateManager = manager ? manager->stateManager().get() : nullptr;
    if (manager == manager_ && stateManager == lookedUpFor_) return active_;
    // A new manager or state manager: everything is looked up (and the buffer made) again.
    manager_ = manager;
    lookedUpFor_ = stateManager;
    active_ = false;
    quadModel_ = nullptr;
    spriteEffect_ = nullptr;
    batchEffect_ = nullptr;
    texturesEffect_ = nullptr;
    units_ = 1;
    model_ = nullptr;
    capacity_ = 0;
    stateManager_ = NRef<NGLStateManager>(stateManager);
    if (!stateManager) return false;
    NRef<NGLShaderRepo> shaders = manager->shaderRepository();
    NRef<NGLVertexRepo> models = manager->vertexRepository();
    if (!shaders || !models) return false;
    batchEffect_ = shaders->effectForType(kNGLEffectSpriteBatch);
    if (!batchEffect_ || !batchEffect_->prepareWithStateManager(stateManager) || !batchEffect_->program())
        return false;
    texturesEffect_ = shaders->effectForType(kNGLEffectSpriteBatchTextures);
    if (texturesEffect_ && texturesEffect_->prepareWithStateManager(stateManager) &&
        texturesEffect_->program()) {
        units_ = kTextureUnits;
        for (uint32_t unit = 0; unit < kTextureUnits; ++unit) {
            const char name[] = {'u', '_', 'm', 'a', 'p', '_', char('0' + unit), 0};
            samplers_[unit] = texturesEffect_->program()->uniformLocation(name);
        }
    } else {
        texturesEffect_ = nullptr;
    }
    spriteEffect_ = shaders->effectForType(kNGLSpriteBatchSpriteEffect);
    quadModel_ = models->modelForType(kNGLModelQuad);
    active_ = spriteEffect_ && quadModel_;
    return active_;
}

void NGLSpriteBatch::releaseLater(NGLRenderManager* manager) {
    if (manager)
        for (NObject* held :
             {static_cast<NObject*>(model_.get()), static_cast<NObject*>(quadModel_.get()),
              static_cast<NObject*>(spriteEffect_.get()), static_cast<NObject*>(batchEffect_.get()),
              static_cast<NObject*>(texturesEffect_.get())})
            if (held) manager->releaseLater(held);
    model_ = nullptr;
    capacity_ = 0;
    quads_ = 0;
    textureCount_ = 0;
    active_ = false;
    manager_ = nullptr;
    lookedUpFor_ = nullptr;
    quadModel_ = nullptr;
    spriteEffect_ = nullptr;
    batchEffect_ = nullptr;
    texturesEffect_ = nullptr;
    stateManager_ = nullptr;
}

bool NGLSpriteBatch::reserve(uint32_t quads) {
    if (quads <= capacity_ && model_) return true;
    if (quads > kNGLSpriteBatchMaxQuads) return false;
    uint32_t capacity = std::max(kNGLSpriteBatchFirstCapacity, capacity_);
    while (capacity < quads) capacity *= 2;
    capacity = std::min(capacity, kNGLSpriteBatchMaxQuads);
    vertices_.resize(size_t(capacity) * kQuadFloats);  // the queued quads stay
    std::vector<uint32_t> indices(size_t(capacity) * 6);
    for (uint32_t q = 0; q < capacity; ++q)
        for (uint32_t k = 0; k < 6; ++k) indices[size_t(q) * 6 + k] = q * 4 + kNGLSpriteBatchQuadIndices[k];
    // A model joins the state manager's registry, so a device made again makes its buffer again.
    NRef<NGLModel> model = NGLModel::modelWithData(format_, vertices_.data(), capacity * kQuadFloats,
                                                   indices.data(), capacity * 6, false);
    if (!model || !model->prepareWithStateManager(stateManager_.get()) || !model->vertexBuffer())
        return false;
    model_ = model;
    capacity_ = capacity;
    return true;
}

bool NGLSpriteBatch::append(NGLTexture* texture, const NGLMatrix4& mvp, float alpha) {
    if (!active_ || !texture) return false;
    uint32_t unit = 0;
    while (unit < textureCount_ && textures_[unit] != texture) ++unit;
    if (unit == units_) {
        flush();
        unit = 0;
    }
    if (quads_ >= capacity_ && !reserve(quads_ + 1)) {
        if (quads_ == 0) return false;  // no buffer at all: the sprite draws itself
        flush();                        // the full buffer goes now; the quad starts the next one
        unit = 0;
        if (capacity_ == 0) return false;
    }
    if (unit == textureCount_) textures_[textureCount_++] = texture;
    const float unitValue = static_cast<float>(unit);
    float* out = vertices_.data() + size_t(quads_) * kQuadFloats;
    for (const float* corner : kNGLSpriteBatchCorners) {
        clipCorner(mvp.m, corner[0], corner[1], out);
        out[4] = corner[2];
        out[5] = corner[3];
        out[6] = alpha;
        out[7] = unitValue;
        out += kVertexFloats;
    }
    ++quads_;
    return true;
}

void NGLSpriteBatch::flush() {
    if (quads_ == 0) return;
    const uint32_t quads = quads_;
    const uint32_t textures = textureCount_;
    quads_ = 0;
    textureCount_ = 0;
    NGLEffect* effect = textures > 1 ? texturesEffect_.get() : batchEffect_.get();
    NGLVertexBuffer* buffer = model_ ? model_->vertexBuffer() : nullptr;
    NGLProgram* program = effect ? effect->program() : nullptr;
    if (!buffer || !program) return;
    (void)stateManager_->setBlendMode(kNGLBlendPremultiplied);  // as each sprite sets it
    if (program->begin() != NResultOK) return;
    if (textures > 1) {
        for (uint32_t unit = 0; unit < textures; ++unit)
            (void)program->setTexture(samplers_[unit], textures_[unit], uint8_t(unit));
    } else {
        (void)effect->setTexture(textures_[0], 0);
    }
    if (buffer->updateVertices(vertices_.data(), 0, quads * kQuadFloats) == NResultOK &&
        buffer->bindBuffers() == NResultOK && buffer->setProgram(effect, 0) == NResultOK) {
        (void)program->beginPass();
        if (buffer->draw(kNGLSpriteBatchTriangles, quads * 6, 0) == NResultOK) ++draws_;
        (void)program->endPass();
    }
    (void)program->end();
}
