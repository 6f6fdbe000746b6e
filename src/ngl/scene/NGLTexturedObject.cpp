#include "ngl/scene/NGLTexturedObject.h"

#include <cmath>

#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLValues.h"

// ---- shaded object ----

NGLShadedObject::~NGLShadedObject() {
    dropResource(effect_);
    effect_ = nullptr;
    dropResource(pickingEffect_);
    pickingEffect_ = nullptr;
    if (NGLRenderManager* manager = renderManager(); manager && !pickingIds_.empty())
        manager->releasePickingIds(pickingIds_);
}

void* NGLShadedObject::cast(const char* token) {
    N_CAST_AS(NGLShadedObject)
    return NGLSceneObject::cast(token);
}

void NGLShadedObject::dropResource(NObject* object) {
    if (!object) return;
    if (NGLRenderManager* manager = renderManager()) manager->releaseLater(object);
    object->release();
}

NRef<NGLStateManager> NGLShadedObject::stateManagerOfManager() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->stateManager() : NRef<NGLStateManager>();
}

bool NGLShadedObject::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLShadedObjectEffect:
            setEffectImmediate(ncast<NGLEffect>(value));
            return true;
        case kNGLShadedObjectPickingEffect:
            setPickingEffectImmediate(ncast<NGLEffect>(value));
            return true;
        default:
            return NGLSceneObject::setValueForKey(value, key);
    }
}

NRef<NObject> NGLShadedObject::valueForKey(int32_t key) {
    if (key == kNGLShadedObjectEffect) return NRef<NObject>(effect_);
    if (key == kNGLShadedObjectPickingEffect) return NRef<NObject>(pickingEffect_);
    return NGLSceneObject::valueForKey(key);
}

void NGLShadedObject::keepEffect(NGLEffect** field, NGLEffect* effect) {
    if (effect) effect->retain();
    if (*field) (*field)->release();
    *field = effect;
    if (effect) (void)effect->prepareWithStateManager(stateManagerOfManager().get());
}

void NGLShadedObject::setEffectImmediate(NGLEffect* effect) {
    keepEffect(&effect_, effect);
}

void NGLShadedObject::setPickingEffectImmediate(NGLEffect* effect) {
    keepEffect(&pickingEffect_, effect);
}

uint32_t NGLShadedObject::effectType() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLEffect> effect =
        manager ? manager->valueForKey<NGLEffect>(this, kNGLShadedObjectEffect) : nullptr;
    return effect ? effect->type() : 0;
}

void NGLShadedObject::setEffect(NGLEffect* effect) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, effect, kNGLShadedObjectEffect);
}

void NGLShadedObject::setStandardEffect(int32_t type) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NRef<NGLShaderRepo> repository = manager->shaderRepository();
    NRef<NGLEffect> effect = repository ? repository->effectForType(type) : nullptr;
    manager->setValueForKey(this, effect.get(), kNGLShadedObjectEffect);
}

uint32_t NGLShadedObject::pickingEffectType() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLEffect> effect =
        manager ? manager->valueForKey<NGLEffect>(this, kNGLShadedObjectPickingEffect) : nullptr;
    return effect ? effect->type() : 0;
}

void NGLShadedObject::setPickingEffect(NGLEffect* effect) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, effect, kNGLShadedObjectPickingEffect);
}

void NGLShadedObject::setStandardPickingEffect(int32_t type) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NRef<NGLShaderRepo> repository = manager->shaderRepository();
    NRef<NGLEffect> effect = repository ? repository->effectForType(type) : nullptr;
    manager->setValueForKey(this, effect.get(), kNGLShadedObjectPickingEffect);
}

// ---- poly object ----

NGLPolyObject::~NGLPolyObject() {
    dropResource(model_);
    model_ = nullptr;
}

void* NGLPolyObject::cast(const char* token) {
    N_CAST_AS(NGLPolyObject)
    return NGLShadedObject::cast(token);
}

bool NGLPolyObject::setValueForKey(NObject* value, int32_t key) {
    if (key != kNGLPolyObjectModel) return NGLShadedObject::setValueForKey(value, key);
    setModelImmediate(ncast<NGLModel>(value));
    return true;
}

NRef<NObject> NGLPolyObject::valueForKey(int32_t key) {
    if (key == kNGLPolyObjectModel) return NRef<NObject>(model_);
    return NGLShadedObject::valueForKey(key);
}

void NGLPolyObject::setModelImmediate(NGLModel* model) {
    if (model) model->retain();
    if (model_) model_->release();
    model_ = model;
    if (!model) {
        (void)NGLSceneObject::setValueForKey(NGLBBoxValue::valueWithBox(NGLBBox()).get(),
                                             kNGLSceneObjectBoundingBox);
        return;
    }
    (void)model->prepareWithStateManager(stateManagerOfManager().get());
    if (!model->boundingBox().isEmpty())
        (void)NGLSceneObject::setValueForKey(NGLBBoxValue::valueWithBox(model->boundingBox()).get(),
                                             kNGLSceneObjectBoundingBox);
}

void NGLPolyObject::keepModelField(NGLModel* model) {
    if (model == model_) return;
    if (model) model->retain();
    NGLModel* old = model_;
    model_ = model;
    if (old) old->release();
}

NRef<NGLModel> NGLPolyObject::pendingModel() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NGLModel>(this, kNGLPolyObjectModel) : NRef<NGLModel>(model_);
}

void NGLPolyObject::setModel(NGLModel* model) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, model, kNGLPolyObjectModel);
}

void NGLPolyObject::setStandardModel(int32_t type) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NRef<NGLVertexRepo> repository = manager->vertexRepository();
    NRef<NGLModel> model = repository ? repository->modelForType(type) : nullptr;
    manager->setValueForKey(this, model.get(), kNGLPolyObjectModel);
}

uint32_t NGLPolyObject::modelType() {
    NRef<NGLModel> model = pendingModel();
    return model ? static_cast<uint32_t>(model->vertexFormat().type) : 0;
}

uint32_t NGLPolyObject::vertexCount() {
    NRef<NGLModel> model = pendingModel();
    if (!model || model->vertexFormat().stride <= 0) return 0;
    return model->vertexFloatCount() / static_cast<uint32_t>(model->vertexFormat().stride);
}

uint32_t NGLPolyObject::triangleCount() {
    NRef<NGLModel> model = pendingModel();
    return model ? model->indexCount() / 3 : 0;
}

NGLBBox NGLPolyObject::boundingBox() {
    NRef<NGLModel> model = pendingModel();
    return model ? model->boundingBox() : NGLBBox();
}

// ---- textured object ----

NGLTexturedObject::~NGLTexturedObject() {
    dropResource(texture_);
    texture_ = nullptr;
    if (bitmap_) bitmap_->release();
}

void* NGLTexturedObject::cast(const char* token) {
    N_CAST_AS(NGLTexturedObject)
    return NGLPolyObject::cast(token);
}

bool NGLTexturedObject::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLTexturedObjectBitmap:
            setBitmapImmediate(ncast<NBitmap>(value));
            return true;
        case kNGLTexturedObjectTexture:
            setTextureImmediate(ncast<NGLTexture>(value));
            return true;
        case kNGLTexturedObjectTextureOption: {
            NNumber* number = ncast<NNumber>(value);
            setTextureOptionImmediate(number ? number->intValue() : 0);
            return true;
        }
        default:
            return NGLPolyObject::setValueForKey(value, key);
    }
}

NRef<NObject> NGLTexturedObject::valueForKey(int32_t key) {
    if (key == kNGLTexturedObjectBitmap) return NRef<NObject>(bitmap_);
    if (key == kNGLTexturedObjectTexture) return nullptr;  // the texture is not readable
    if (key == kNGLTexturedObjectTextureOption) return NNumber::numberWithInt(textureOption_);
    return NGLPolyObject::valueForKey(key);
}

void NGLTexturedObject::keepBitmap(NBitmap* bitmap) {
    if (bitmap) bitmap->retain();
    if (bitmap_) bitmap_->release();
    bitmap_ = bitmap;
}

void NGLTexturedObject::setBitmapImmediate(NBitmap* bitmap) {
    keepBitmap(bitmap);
    if (!bitmap) {
        dropResource(texture_);
        texture_ = nullptr;
        return;
    }
    if (!texture_) {
        NRef<NGLTexture> made =
            NGLTexture::textureWithStateManager(stateManagerOfManager().get(), textureOption_);
        if (!made) return;  // no state manager yet: the next bitmap tries again
        texture_ = made.get();
        texture_->retain();
    }
    (void)texture_->setBitmap(bitmap);  // the back end logs a failed upload
}

void NGLTexturedObject::setTextureImmediate(NGLTexture* texture) {
    if (texture) texture->retain();
    if (texture_) texture_->release();
    texture_ = texture;
}

void NGLTexturedObject::setTextureOptionImmediate(int32_t option) {
    textureOption_ = option;
    if (texture_) (void)texture_->setFilterOption(option);
}

NRef<NBitmap> NGLTexturedObject::bitmap() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NBitmap>(this, kNGLTexturedObjectBitmap) : NRef<NBitmap>(bitmap_);
}

void NGLTexturedObject::setBitmap(NBitmap* bitmap) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, bitmap, kNGLTexturedObjectBitmap);
}

int32_t NGLTexturedObject::textureOption() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number =
        manager ? manager->valueForKey<NNumber>(this, kNGLTexturedObjectTextureOption) : nullptr;
    return number ? number->intValue() : textureOption_;
}

void NGLTexturedObject::setTextureOption(int32_t option) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(option).get(), kNGLTexturedObjectTextureOption);
}

namespace {

// Pixels to points: the product in 32-bit floats, then made whole with halves going up.
int64_t texturedObjectPoints(int64_t pixels, float scale) {
    double value = static_cast<double>(static_cast<float>(pixels) * scale);
    // A screen scale of 0 (a null key-6 value stores it) gives no size rather than an infinite one.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18) return 0;
    double whole = std::floor(value);
    return static_cast<int64_t>(value - whole >= 0.5 ? whole + 1 : whole);
}

}  // namespace

NIntSize NGLTexturedObject::bitmapSize() {
    NRef<NBitmap> pending = bitmap();
    if (!pending) return NIntSize{0, 0};
    float scale = interfaceScale() / screenScale();
    NIntSize pixels = pending->size();
    return NIntSize{texturedObjectPoints(pixels.width, scale), texturedObjectPoints(pixels.height, scale)};
}

NIntSize NGLTexturedObject::imageSize() {
    if (!bitmap_) return NIntSize{0, 0};
    float scale = appliedInterfaceScale() / appliedScreenScale();
    NIntSize pixels = bitmap_->size();
    return NIntSize{texturedObjectPoints(pixels.width, scale), texturedObjectPoints(pixels.height, scale)};
}
