// The three layers between the tree node and the sprite that give a scene object what it needs to be
// drawn on the GPU: NGLShadedObject (the effect it is drawn with, the effect of colour-picking passes
// and its picking ids), NGLPolyObject (a model, whose box becomes the object's box) and
// NGLTexturedObject (a bitmap, the one texture made from it, and the texture's filtering). None of
// them draws; the sprites draw with what they hold.
//
// Keys: 10 effect, 11 picking effect, 12 model, 13 bitmap, 14 texture (not readable), 15 texture
// option (0 point sampling, 1 smooth). A value of another class counts as null.
//
// Threading: recording and the pending-value getters on any thread; the Immediate operations under
// the render manager's lock (the render pass). Lifetime: GPU-backed objects (texture, model, effects)
// travel to the render pass for release when the object goes (NGLRenderManager::releaseLater), or go
// at once without a running manager that records changes.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLSceneObject.h"

class NBitmap;
class NGLEffect;
class NGLModel;
class NGLTexture;
class NGLStateManager;

enum : int32_t {
    kNGLShadedObjectEffect = 10,
    kNGLShadedObjectPickingEffect = 11,
    kNGLPolyObjectModel = 12,
    kNGLTexturedObjectBitmap = 13,
    kNGLTexturedObjectTexture = 14,
    kNGLTexturedObjectTextureOption = 15,
};

class NGLShadedObject : public NGLSceneObject {
    N_OBJECT(NGLShadedObject)
public:
    NGLShadedObject() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Objects drawn with an effect take part in picking passes only with a picking effect.
    bool drawsInPickingPass() override { return pickingEffect_ != nullptr; }

    // ---- virtual slots, in this order ----
    // Keep the effect and prepare it for the manager's state manager (none without one).
    virtual void setEffectImmediate(NGLEffect* effect);
    virtual void setPickingEffectImmediate(NGLEffect* effect);

    // The effect type as the next pass will see it (0 without an effect).
    uint32_t effectType();
    void setEffect(NGLEffect* effect);
    // The render manager's shared effect of that type.
    void setStandardEffect(int32_t type);
    uint32_t pickingEffectType();
    void setPickingEffect(NGLEffect* effect);
    void setStandardPickingEffect(int32_t type);

    NGLEffect* appliedEffect() const { return effect_; }                // borrowed
    NGLEffect* appliedPickingEffect() const { return pickingEffect_; }  // borrowed
    std::vector<int32_t>& pickingIds() { return pickingIds_; }

protected:
    ~NGLShadedObject() override;
    // The manager's state manager (null without a manager or before its context).
    NRef<NGLStateManager> stateManagerOfManager();
    // Hands a GPU-backed object to the render pass for release (or nothing when it goes at once) and
    // drops this object's reference.
    void dropResource(NObject* object);

private:
    void keepEffect(NGLEffect** field, NGLEffect* effect);

    NGLEffect* effect_ = nullptr;         // retained
    NGLEffect* pickingEffect_ = nullptr;  // retained
    std::vector<int32_t> pickingIds_;
};

class NGLPolyObject : public NGLShadedObject {
    N_OBJECT(NGLPolyObject)
public:
    NGLPolyObject() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The box of the model as the next pass will see it; the empty box without one.
    NGLBBox boundingBox() override;

    // ---- virtual slots, in this order ----
    virtual void setModel(NGLModel* model);
    virtual uint32_t vertexCount();
    virtual uint32_t triangleCount();

    // Keeps the model, prepares it, and takes its box when that is not empty (null empties the box).
    void setModelImmediate(NGLModel* model);
    void setStandardModel(int32_t type);
    uint32_t modelType();
    NGLModel* appliedModel() const { return model_; }  // borrowed

protected:
    ~NGLPolyObject() override;
    NRef<NGLModel> pendingModel();
    // Replaces the model field alone (the box and the preparation stay as they are), as a subclass
    // that switches between models of its own does on the render pass.
    void keepModelField(NGLModel* model);

private:
    NGLModel* model_ = nullptr;  // retained
};

class NGLTexturedObject : public NGLPolyObject {
    N_OBJECT(NGLTexturedObject)
public:
    NGLTexturedObject() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;

    // ---- virtual slots, in this order ----
    // Keeps the bitmap; null drops the texture. Otherwise uploads it into the object's one texture
    // (made on first use with the texture option).
    virtual void setBitmapImmediate(NBitmap* bitmap);
    // Stores the option and hands it to the texture when there is one.
    virtual void setTextureOptionImmediate(int32_t option);

    void setTextureImmediate(NGLTexture* texture);
    NRef<NBitmap> bitmap();
    void setBitmap(NBitmap* bitmap);
    int32_t textureOption();
    void setTextureOption(int32_t option);
    // The pending bitmap's size in points: pixels × interface scale / screen scale (32-bit), rounded
    // half up.
    NIntSize bitmapSize();
    // The same from the applied bitmap and scales.
    NIntSize imageSize();

    NBitmap* appliedBitmap() const { return bitmap_; }       // borrowed
    NGLTexture* appliedTexture() const { return texture_; }  // borrowed
    int32_t appliedTextureOption() const { return textureOption_; }

protected:
    ~NGLTexturedObject() override;
    // Keeps the bitmap only (the tiled sprites make no single texture).
    void keepBitmap(NBitmap* bitmap);
    void storeTextureOption(int32_t option) { textureOption_ = option; }

private:
    NGLTexture* texture_ = nullptr;  // retained
    NBitmap* bitmap_ = nullptr;      // retained
    int32_t textureOption_ = 1;
};
