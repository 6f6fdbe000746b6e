// A render tree's queue of plain sprites drawn with one draw call. Consecutive sprites of a draw pass
// drawn with the standard premultiplied effect and the unit quad are collected here, up to eight
// different textures at a time (each on a texture unit of its own; the pixel stage of a draw of one
// texture samples only that one): each sprite's four corners are put
// through its own model-view-projection matrix on the processor, in exactly the order of operations
// the vertex stage uses (so the clip positions are the same bits), and land with their texture
// coordinates, the sprite's alpha and its texture's unit in one vertex buffer that is drawn with one
// indexed draw of the batch effect (the unit's texture, premultiplied, times the vertex's alpha).
//
// The tree flushes the queue before anything else is drawn (another object, a state change, the end
// of its children), so the drawing order and every state the next draw sees are those of drawing
// the sprites one by one. A back end without the batch effect never batches.
//
// Threading: the render pass's thread. Lifetime: owned by its render tree; holds the effects, the
// shared quad model (to compare with) and its own vertex buffer (a model), all released with it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NObject.h"
#include "ngl/NGLMath.h"
#include "ngl/NGLProgram.h"
#include "ngl/scene/NGLVertexFormat.h"

class NGLEffect;
class NGLModel;
class NGLRenderManager;
class NGLStateManager;
class NGLTexture;

// The effect types of the batch effects, the positions given in clip space: one texture (unit 0),
// premultiplied, times the vertex's alpha; and the same with the texture of the vertex's unit (0 to
// 7). A draw of one texture takes the first, whose pixel stage samples one texture only.
constexpr int32_t kNGLEffectSpriteBatch = 8;
constexpr int32_t kNGLEffectSpriteBatchTextures = 10;

class NGLSpriteBatch {
public:
    NGLSpriteBatch();
    ~NGLSpriteBatch();
    NGLSpriteBatch(const NGLSpriteBatch&) = delete;
    NGLSpriteBatch& operator=(const NGLSpriteBatch&) = delete;

    // Takes the manager's shared quad model, sprite effect and batch effect for a draw pass (looked up
    // once per manager and state manager); false, and nothing queues, when the back end has no batch
    // effect or it cannot be prepared.
    bool begin(NGLRenderManager* manager);
    bool active() const { return active_; }
    // Whether a sprite drawn with this model and effect can join the queue.
    bool accepts(const NGLModel* model, const NGLEffect* effect) const {
        return active_ && model == quadModel_ && effect == spriteEffect_;
    }
    // Queues the unit quad under `mvp` faded by `alpha`; a ninth texture draws the queue first. False when no
    // vertex buffer can be had: the sprite then draws itself.
    bool append(NGLTexture* texture, const NGLMatrix4& mvp, float alpha);
    // Draws what is queued (nothing when the queue is empty).
    void flush();
    // Quads queued and not yet drawn.
    uint32_t queued() const { return quads_; }
    // Hands the models and effects it holds (its vertex buffer's model above all) to the manager's
    // next render pass for release (the tree may go on another thread), then drops them.
    void releaseLater(NGLRenderManager* manager);
    // Draw calls made since the batch was made (tests).
    uint64_t draws() const { return draws_; }

    // Floats of one vertex: clip x, y, z, w; texture u, v; alpha; texture unit.
    static constexpr uint32_t kVertexFloats = 8;
    // Textures one draw reads (units 0 to 7 of the batch effect).
    static constexpr uint32_t kTextureUnits = 8;
    static constexpr uint32_t kQuadFloats = 4 * kVertexFloats;

private:
    bool reserve(uint32_t quads);

    NGLVertexFormat format_;
    NRef<NGLModel> quadModel_;
    NRef<NGLEffect> spriteEffect_;
    NRef<NGLEffect> batchEffect_;     // one texture
    NRef<NGLEffect> texturesEffect_;  // up to kTextureUnits; none: one texture a draw
    uint32_t units_ = 1;              // textures one draw binds
    NRef<NGLStateManager> stateManager_;
    NRef<NGLModel> model_;                 // the batch's own vertex buffer, as a model of the state manager
    NGLRenderManager* manager_ = nullptr;  // the one the lookups were made for (compared only)
    NGLStateManager* lookedUpFor_ = nullptr;
    bool active_ = false;
    uint32_t capacity_ = 0;  // quads the vertex buffer holds
    uint32_t quads_ = 0;
    NGLTexture* textures_[kTextureUnits] = {};  // borrowed: the queued sprites hold them until the flush
    uint32_t textureCount_ = 0;
    NGLUniformLocation samplers_[kTextureUnits];
    std::vector<float> vertices_;  // grown geometrically, never shrunk
    uint64_t draws_ = 0;
};
