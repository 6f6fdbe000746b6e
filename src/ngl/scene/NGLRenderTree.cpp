#include "ngl/scene/NGLRenderTree.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFrameBuffer.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLValues.h"

namespace {

constexpr int32_t kNGLRenderTreeTriangles = 4;
constexpr int32_t kNGLRenderTreeQuadEffect = 2;  // texture, straight alpha

NGLMatrix4 nglRenderTreeOrthographic(double left, double right, double bottom, double top, double nearDepth,
                                     double farDepth) {
    NGLMatrix4 matrix;
    matrix.initOrthographic(float(left), float(right), float(bottom), float(top), float(nearDepth),
                            float(farDepth));
    return matrix;
}

}  // namespace

// ---- the picking picture ----

NGLColorPickingCache::NGLColorPickingCache(int64_t width, int64_t height)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0) {
    byteCount_ = uint64_t(width_) * uint64_t(height_) * 4;
    pixels_ = static_cast<uint8_t*>(calloc(byteCount_ > 0 ? byteCount_ : 1, 1));
    if (!pixels_) width_ = height_ = 0, byteCount_ = 0;
}

NGLColorPickingCache::~NGLColorPickingCache() {
    free(pixels_);
}

void* NGLColorPickingCache::cast(const char* token) {
    N_CAST_AS(NGLColorPickingCache)
    return NObject::cast(token);
}

const uint8_t* NGLColorPickingCache::pixelAt(int64_t x, int64_t y) const {
    if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
    return pixels_ + (uint64_t(y) * uint64_t(width_) + uint64_t(x)) * 4;
}

// ---- construction ----

NGLRenderTree::NGLRenderTree() {
    setBoxIncludesChildren(false);
}

NGLRenderTree::~NGLRenderTree() {
    if (frameBuffer_) {
        // The device objects go on the next render pass, not in the middle of whatever drops the tree.
        if (NGLRenderManager* manager = renderManager()) manager->releaseLater(frameBuffer_);
        frameBuffer_->release();
    }
    if (spriteBatch_) spriteBatch_->releaseLater(renderManager());  // its vertex buffer likewise
}

void* NGLRenderTree::cast(const char* token) {
    N_CAST_AS(NGLRenderTree)
    return NGLSprite::cast(token);
}

void NGLRenderTree::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    if (manager) setScreenScaleImmediate(manager->screenScale());
}

NGLStateManager* NGLRenderTree::stateManagerOfManager() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return nullptr;
    return manager->stateManager().get();  // the manager keeps it
}

// ---- keys ----

bool NGLRenderTree::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLSceneObjectBoundingBox:
            (void)NGLSceneObject::setValueForKey(value, key);  // always handled there
            frameChanged();
            return true;
        case kNGLRenderTreeProjection:
            applyProjection(value);
            return true;
        case kNGLRenderTreeClearColor: {
            NColor* color = ncast<NColor>(value);
            if (color) {
                NColorComponents c = color->premultipliedComponents();
                clearColor_[0] = c.red, clearColor_[1] = c.green, clearColor_[2] = c.blue,
                clearColor_[3] = c.alpha;
            } else {
                clearColor_[0] = clearColor_[1] = clearColor_[2] = clearColor_[3] = 0;
            }
            return true;
        }
        case kNGLRenderTreeClipsToBounds: {
            NNumber* number = ncast<NNumber>(value);
            clipsToBounds_ = number && number->boolValue();
            return true;
        }
        case kNGLRenderTreeAlwaysOffscreen: {
            NNumber* number = ncast<NNumber>(value);
            alwaysOffscreen_ = number && number->boolValue();
            return true;
        }
        case kNGLRenderTreeResolutionScale: {
            NNumber* number = ncast<NNumber>(value);
            applyResolutionScale(number ? number->floatValue() : 1.0f);
            return true;
        }
        case kNGLRenderTreePickable: {
            NNumber* number = ncast<NNumber>(value);
            pickable_ = number && number->boolValue();
            return true;
        }
        case kNGLRenderTreeClearMask: {
            NNumber* number = ncast<NNumber>(value);
            clearMask_ = number ? number->intValue() : 0;
            return true;
        }
        case kNGLRenderTreePickingRequest:
            applyPickingRequest();
            return true;
        default:
            return NGLSprite::setValueForKey(value, key);
    }
}

NRef<NObject> NGLRenderTree::valueForKey(int32_t key) {
    switch (key) {
        case kNGLRenderTreeProjection:
            return NGLTransformValue::valueWithMatrix(drawingProjection_);
        case kNGLRenderTreeClearColor:
            return NColor::colorWithFloats(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]);
        case kNGLRenderTreeClipsToBounds:
            return NNumber::numberWithBool(clipsToBounds_);
        case kNGLRenderTreeAlwaysOffscreen:
            return NNumber::numberWithBool(alwaysOffscreen_);
        case kNGLRenderTreeResolutionScale:
            return NNumber::numberWithFloat(resolutionScale_);
        case kNGLRenderTreePickable:
            return NNumber::numberWithBool(pickable_);
        case kNGLRenderTreeClearMask:
            return NNumber::numberWithInt(clearMask_);
        case kNGLRenderTreePickingRequest:
            return nullptr;
        default:
            return NGLSprite::valueForKey(key);
    }
}

void NGLRenderTree::applyProjection(NObject* value) {
    NGLStateManager* stateManager = stateManagerOfManager();
    if (NGLTransformValue* transform = ncast<NGLTransformValue>(value)) {
        drawingProjection_ = plainProjection_ = transform->matrix();
        return;
    }
    if (NGLRectValue* rectValue = ncast<NGLRectValue>(value)) {
        NRect r = rectValue->rect();
        plainProjection_ = nglRenderTreeOrthographic(r.origin.x, r.origin.x + r.size.width, r.origin.y,
                                                     r.origin.y + r.size.height, -1, 1);
        drawingProjection_ = stateManager ? stateManager->projectionForRect(r) : plainProjection_;
        return;
    }
    NGLFloatArrayValue* floats = ncast<NGLFloatArrayValue>(value);
    // Fewer than six floats cannot describe a box: the identity, as for a value of another class.
    if (floats && floats->count() >= 6 && floats->floats()) {
        const float* f = floats->floats();
        plainProjection_ = nglRenderTreeOrthographic(f[0], f[1], f[2], f[3], f[4], f[5]);
        drawingProjection_ = stateManager
                                 ? stateManager->orthographicProjection(f[0], f[1], f[2], f[3], f[4], f[5])
                                 : plainProjection_;
        return;
    }
    drawingProjection_ = NGLMatrix4();
    plainProjection_ = NGLMatrix4();
}

NRect NGLRenderTree::frame() {
    NGLBBox box = NGLSceneObject::boundingBox();
    return NRect{{box.x, box.y}, {box.width, box.height}};
}

void NGLRenderTree::setFrameImmediate(NRect rect) {
    NGLBBox box = NGLSceneObject::boundingBox();
    box.x = rect.origin.x, box.y = rect.origin.y, box.width = rect.size.width, box.height = rect.size.height;
    (void)NGLSceneObject::setValueForKey(NGLBBoxValue::valueWithBox(box).get(), kNGLSceneObjectBoundingBox);
    frameChanged();
}

void NGLRenderTree::frameChanged() {
    targetNeedsUpdate_ = true;
    if (projectionFollowsFrame_) applyProjection(NGLRectValue::valueWithRect(frame()).get());
}

void NGLRenderTree::applyResolutionScale(float scale) {
    if (scale == resolutionScale_) return;
    resolutionScale_ = scale;
    targetNeedsUpdate_ = true;
}

void NGLRenderTree::setUsesDepthBuffer(bool uses) {
    if (uses == usesDepthBuffer_) return;
    usesDepthBuffer_ = uses;
    if (frameBuffer_) {
        frameBuffer_->release();
        frameBuffer_ = nullptr;
    }
    // The new frame buffer needs the texture attached again.
    targetNeedsUpdate_ = true;
}

// ---- accessors through the render manager ----

NGLMatrix4 NGLRenderTree::projection() {
    NGLRenderManager* manager = renderManager();
    NRef<NObject> value = manager ? manager->valueForKey(this, kNGLRenderTreeProjection)
                                  : NGLTransformValue::valueWithMatrix(drawingProjection_);
    if (NGLTransformValue* transform = ncast<NGLTransformValue>(value.get())) return transform->matrix();
    NGLStateManager* stateManager = stateManagerOfManager();
    if (NGLRectValue* rectValue = ncast<NGLRectValue>(value.get())) {
        NRect r = rectValue->rect();
        if (stateManager) return stateManager->projectionForRect(r);
        return nglRenderTreeOrthographic(r.origin.x, r.origin.x + r.size.width, r.origin.y,
                                         r.origin.y + r.size.height, -1, 1);
    }
    NGLFloatArrayValue* floats = ncast<NGLFloatArrayValue>(value.get());
    if (floats && floats->count() >= 6 && floats->floats()) {
        const float* f = floats->floats();
        if (stateManager) return stateManager->orthographicProjection(f[0], f[1], f[2], f[3], f[4], f[5]);
        return nglRenderTreeOrthographic(f[0], f[1], f[2], f[3], f[4], f[5]);
    }
    return NGLMatrix4();
}

void NGLRenderTree::setProjectionMatrix(const NGLMatrix4& matrix) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLTransformValue::valueWithMatrix(matrix).get(),
                                kNGLRenderTreeProjection);
}

void NGLRenderTree::setPerspective(float fovy, float aspect, float nearDepth, float farDepth) {
    NGLMatrix4 matrix;
    matrix.initPerspective(fovy, aspect, nearDepth, farDepth);
    setProjectionMatrix(matrix);
}

void NGLRenderTree::setFrustum(float left, float right, float bottom, float top, float nearDepth,
                               float farDepth) {
    NGLMatrix4 matrix;
    matrix.initFrustum(left, right, bottom, top, nearDepth, farDepth);
    setProjectionMatrix(matrix);
}

void NGLRenderTree::setOrthographicBounds(float left, float right, float bottom, float top, float nearDepth,
                                          float farDepth) {
    const float six[6] = {left, right, bottom, top, nearDepth, farDepth};
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLFloatArrayValue::valueWithFloats(six, 6).get(),
                                kNGLRenderTreeProjection);
}

void NGLRenderTree::setProjectionRect(NRect rect) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLRectValue::valueWithRect(rect).get(), kNGLRenderTreeProjection);
}

NRef<NColor> NGLRenderTree::clearColor() {
    NGLRenderManager* manager = renderManager();
    if (manager) return manager->valueForKey<NColor>(this, kNGLRenderTreeClearColor);
    NRef<NObject> own = valueForKey(kNGLRenderTreeClearColor);
    return NRef<NColor>(ncast<NColor>(own.get()));
}

void NGLRenderTree::setClearColor(NColor* color) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, color, kNGLRenderTreeClearColor);
}

namespace {

template <class T>
T nglRenderTreeNumber(NGLRenderTree* tree, int32_t key, T fallback, T (*read)(NNumber*)) {
    NGLRenderManager* manager = tree->renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(tree, key) : NRef<NNumber>();
    if (!manager) {
        NRef<NObject> own = tree->valueForKey(key);
        if (NNumber* n = ncast<NNumber>(own.get())) return read(n);
    }
    return number ? read(number.get()) : fallback;
}

bool nglRenderTreeBool(NNumber* n) {
    return n->boolValue();
}
float nglRenderTreeFloat(NNumber* n) {
    return n->floatValue();
}
int32_t nglRenderTreeInt(NNumber* n) {
    return n->intValue();
}

}  // namespace

bool NGLRenderTree::clipsToBounds() {
    return nglRenderTreeNumber<bool>(this, kNGLRenderTreeClipsToBounds, false, nglRenderTreeBool);
}

void NGLRenderTree::setClipsToBounds(bool clips) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(clips).get(), kNGLRenderTreeClipsToBounds);
}

bool NGLRenderTree::alwaysOffscreen() {
    return nglRenderTreeNumber<bool>(this, kNGLRenderTreeAlwaysOffscreen, false, nglRenderTreeBool);
}

void NGLRenderTree::setAlwaysOffscreen(bool always) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(always).get(), kNGLRenderTreeAlwaysOffscreen);
}

float NGLRenderTree::resolutionScale() {
    return nglRenderTreeNumber<float>(this, kNGLRenderTreeResolutionScale, 1.0f, nglRenderTreeFloat);
}

void NGLRenderTree::setResolutionScale(float scale) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(scale).get(), kNGLRenderTreeResolutionScale);
}

bool NGLRenderTree::isPickable() {
    return nglRenderTreeNumber<bool>(this, kNGLRenderTreePickable, false, nglRenderTreeBool);
}

bool NGLRenderTree::isPickableNow() {
    return pickable_;
}

void NGLRenderTree::setPickable(bool pickable) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(pickable).get(), kNGLRenderTreePickable);
}

int32_t NGLRenderTree::clearMask() {
    return nglRenderTreeNumber<int32_t>(this, kNGLRenderTreeClearMask, 0, nglRenderTreeInt);
}

void NGLRenderTree::setClearMask(int32_t mask) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(mask).get(), kNGLRenderTreeClearMask);
}

void NGLRenderTree::requestPickingCache() {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNull::null().get(), kNGLRenderTreePickingRequest);
}

// ---- geometry ----

NIntSize NGLRenderTree::targetPixelSize() {
    float s = resolutionScale_ * appliedScreenScale();
    NGLBBox box = NGLSceneObject::boundingBox();
    double w = double(s) * box.width, h = double(s) * box.height;
    return NIntSize{w > 0 ? int64_t(w) : 0, h > 0 ? int64_t(h) : 0};
}

NRect NGLRenderTree::pixelBounds() {
    NGLBBox box = NGLSceneObject::boundingBox();
    double s = appliedScreenScale();
    return NRect{{box.x * s, box.y * s}, {box.width * s, box.height * s}};
}

bool NGLRenderTree::usesOffscreenTarget(bool picking) {
    if (parentReference()) return true;
    if (picking) {
        NGLStateManager* stateManager = stateManagerOfManager();
        NGLContext* context = stateManager ? stateManager->context() : nullptr;
        return context && context->options().sampleCount != 1;
    }
    return alwaysOffscreen_;
}

void NGLRenderTree::updateFrustumPlanes() {
    const float* m = plainProjection_.m;
    auto column = [m](int j) { return NGLVector4(m[j], m[4 + j], m[8 + j], m[12 + j]); };
    NGLVector4 c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
    auto plane = [](const NGLVector4& a, const NGLVector4& b, float sign) {
        NGLVector4 p(a.x + sign * b.x, a.y + sign * b.y, a.z + sign * b.z, a.w + sign * b.w);
        float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        if (length > 0) p = NGLVector4(p.x / length, p.y / length, p.z / length, p.w / length);
        return p;
    };
    frustumPlanes_[0] = plane(c3, c0, -1);
    frustumPlanes_[1] = plane(c3, c0, +1);
    frustumPlanes_[2] = plane(c3, c1, +1);
    frustumPlanes_[3] = plane(c3, c1, -1);
    frustumPlanes_[4] = plane(c3, c2, -1);
    frustumPlanes_[5] = plane(c3, c2, +1);
}

bool NGLRenderTree::isBoxInFrustum(const NGLBBox& box) {
    if (!cullsToFrustum_ || box.isEmpty()) return true;
    for (const NGLVector4& p : frustumPlanes_) {
        bool anyInside = false;
        for (int corner = 0; corner < 8 && !anyInside; ++corner) {
            double x = box.x + ((corner & 1) ? box.width : 0);
            double y = box.y + ((corner & 2) ? box.height : 0);
            double z = box.z + ((corner & 4) ? box.depth : 0);
            anyInside = double(p.x) * x + double(p.y) * y + double(p.z) * z + double(p.w) > 0;
        }
        if (!anyInside) return false;
    }
    return true;
}

void NGLRenderTree::transformByProjection(NGLVector4* vector, const NGLMatrix4& matrix) {
    if (!vector) return;
    projection().multiply(matrix).transformVector(vector);
}

// ---- the offscreen target ----

void NGLRenderTree::recreateTarget() {
    NGLStateManager* stateManager = stateManagerOfManager();
    NGLRenderManager* manager = renderManager();
    if (!stateManager || !manager) return;
    if (!frameBuffer_)
        frameBuffer_ = NGLFrameBuffer::frameBufferWithOptions(stateManager, usesDepthBuffer_).detach();
    // The model and the effect are prepared as they are applied; drawing checks buffer and program.
    if (!appliedModel()) {
        NRef<NGLVertexRepo> repository = manager->vertexRepository();
        if (repository)
            setModelImmediate(
                repository
                    ->modelForType(stateManager->backendType() == 0 ? kNGLModelQuadFlipped : kNGLModelQuad)
                    .get());
    }
    if (!appliedEffect()) {
        NRef<NGLShaderRepo> repository = manager->shaderRepository();
        if (repository) setEffectImmediate(repository->effectForType(kNGLRenderTreeQuadEffect).get());
    }
    NRef<NGLTexture> texture =
        NGLTexture::renderTargetTextureWithFilter(stateManager, targetPixelSize(), filterMode_);
    setTextureImmediate(texture.get());
    // The back ends log their own failures; the next frame or size change tries again.
    if (frameBuffer_) (void)frameBuffer_->setColorTexture(appliedTexture());
    targetNeedsUpdate_ = false;
}

// ---- the prepare pass ----

NRect NGLRenderTree::passViewport(bool picking) {
    if (usesOffscreenTarget(picking)) return frame();
    NGLRenderManager* manager = renderManager();
    return manager ? manager->rootBounds() : NRect{};
}

NRef<NGLPrepareInfo> NGLRenderTree::makePrepareInfo(float frameTime, bool picking) {
    NGLStateManager* stateManager = stateManagerOfManager();
    NGLMatrix4 orientation = stateManager ? stateManager->rotationMatrix() : NGLMatrix4();
    NRect bounds = frame();
    return NGLPrepareInfo::prepareInfoWith(localTransform(), drawingProjection_, orientation,
                                           passViewport(picking), bounds, frameTime, false, picking,
                                           resolutionScale_, bounds.origin);
}

bool NGLRenderTree::prepare(float frameTime) {
    NRef<NGLPrepareInfo> info = makePrepareInfo(frameTime, false);
    (void)updateWorldTransform(info.get());
    return info->anotherFrame;
}

NGLMatrix4 NGLRenderTree::updateWorldTransform(NGLPrepareInfo* info) {
    prepareChildren(info);
    if (parentReference() || alwaysOffscreen_) return NGLSceneObject::updateWorldTransform(info);
    return info->camera;
}

void NGLRenderTree::prepareChildren(NGLPrepareInfo* info) {
    bool needed = parentReference() || alwaysOffscreen_ || (info->picking && usesOffscreenTarget(true));
    if (needed && targetNeedsUpdate_) recreateTarget();
    if (cullsToFrustum_) updateFrustumPlanes();
    NMutableArray* children = appliedChildren();
    for (uint64_t i = 0; children && i < children->count(); ++i)
        if (NGLSceneObject* child = ncast<NGLSceneObject>(children->objectAtIndexNoRetain(i)))
            prepareChild(child, info);
}

void NGLRenderTree::markNotDrawn(NGLSceneObject* object) {
    object->setDrawnInLastPass(false);
    NMutableArray* children = object->appliedChildren();
    for (uint64_t i = 0; children && i < children->count(); ++i)
        if (NGLSceneObject* child = ncast<NGLSceneObject>(children->objectAtIndexNoRetain(i)))
            markNotDrawn(child);
}

void NGLRenderTree::prepareChild(NGLSceneObject* child, NGLPrepareInfo* info) {
    if (!child->isShown()) {
        markNotDrawn(child);
        return;
    }
    NGLMatrix4 world = child->updateWorldTransform(info);
    if (child->cullsAgainstView() && !isBoxInFrustum(child->worldBoundingBox())) {
        child->setDrawnInLastPass(false);
        return;
    }
    if (child->sortsChildrenByDepth()) child->sortChildrenByDepth(info->camera);
    child->setDrawnInLastPass(true);
    NRef<NGLPrepareInfo> copy = NGLPrepareInfo::prepareInfoWithInfo(info);
    copy->camera = world;
    NGLRenderTree* tree = ncast<NGLRenderTree>(child);
    if (tree) {
        NGLBBox box = tree->NGLSceneObject::boundingBox();
        copy->offset.x += box.x;
        copy->offset.y += box.y;
    } else {
        // A sprite's children are placed relative to its frame.
        if (NGLSprite* sprite = ncast<NGLSprite>(child)) {
            NRect frame = sprite->currentFrame();
            copy->offset.x += frame.origin.x;
            copy->offset.y += frame.origin.y;
        }
        NMutableArray* children = child->appliedChildren();
        for (uint64_t i = 0; children && i < children->count(); ++i)
            if (NGLSceneObject* grandchild = ncast<NGLSceneObject>(children->objectAtIndexNoRetain(i)))
                prepareChild(grandchild, copy.get());
    }
    info->anotherFrame = info->anotherFrame || copy->anotherFrame;
}

// ---- the draw pass ----

void NGLRenderTree::render() {
    NGLStateManager* stateManager = stateManagerOfManager();
    NGLMatrix4 orientation = stateManager ? stateManager->rotationMatrix() : NGLMatrix4();
    NRef<NGLRenderInfo> info =
        NGLRenderInfo::renderInfoWith(false, passViewport(false), frame(), resolutionScale_, orientation);
    draw(info.get());
}

void NGLRenderTree::draw(NGLRenderInfo* info) {
    NGLStateManager* stateManager = stateManagerOfManager();
    if (!stateManager || !info) return;
    uint32_t mask = uint32_t(clearMask_) & (kNGLClearColor | kNGLClearDepth);
    if (usesOffscreenTarget(info->picking)) {
        if (!frameBuffer_) return;                         // no target could be made: nothing to draw into
        (void)stateManager->setFrameBuffer(frameBuffer_);  // the back end logs a failure
        savedViewport_ = stateManager->viewport();
        NIntSize size = targetPixelSize();
        (void)stateManager->setViewport(0, 0, int32_t(size.width), int32_t(size.height), true);
        if (info->picking)
            stateManager->setClearColor(1, 1, 1, 1);
        else
            stateManager->setClearColor(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]);
        (void)stateManager->setScissorTestEnabled(false);
        (void)stateManager->setDepthTestEnabled(usesDepthBuffer_);
        (void)stateManager->setDepthWriteEnabled(writesDepth_);
        if (mask) (void)stateManager->clear(mask);
        NGLMatrix4 orientation = info->outputOrientation;
        info->outputOrientation = NGLMatrix4();
        drawChildren(info);
        info->outputOrientation = orientation;
        if (info->picking && keepsPickingTarget_) return;  // the picking read comes first
        (void)stateManager->setViewport(savedViewport_.x, savedViewport_.y, savedViewport_.width,
                                        savedViewport_.height, true);
        (void)stateManager->restoreMainRenderTarget();
        if (info->picking) return;
        (void)stateManager->setDepthTestEnabled(false);
        (void)stateManager->setDepthWriteEnabled(false);
        drawQuad(info);
        return;
    }
    if (info->picking)
        stateManager->setClearColor(1, 1, 1, 1);
    else if (mask & kNGLClearColor)
        stateManager->setClearColor(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]);
    if (clipsToBounds_) {
        (void)stateManager->setScissorTestEnabled(true);
        (void)stateManager->setScissorRect(pixelBounds());
    } else {
        (void)stateManager->setScissorTestEnabled(false);
    }
    (void)stateManager->setDepthTestEnabled(usesDepthBuffer_);
    (void)stateManager->setDepthWriteEnabled(writesDepth_);
    if (mask) (void)stateManager->clear(mask);
    drawChildren(info);
}

void NGLRenderTree::drawQuad(NGLRenderInfo* info) {
    NGLStateManager* stateManager = stateManagerOfManager();
    if (!stateManager || !appliedTexture() || !appliedEffect() || !appliedModel() ||
        !appliedEffect()->program() || !appliedModel()->vertexBuffer())
        return;
    NGLBBox box = NGLSceneObject::boundingBox();
    NGLMatrix4 quad;
    quad.initScaleTranslation(float(box.width), float(box.height), 1, float(box.x), float(box.y),
                              float(box.z));
    NGLMatrix4 mvp =
        info->outputOrientation.multiply(projectionMatrix()).multiply(worldMatrix()).multiply(quad);
    NGLEffect* effect = appliedEffect();
    NGLProgram* program = effect->program();
    if (program->begin() != NResultOK) return;
    (void)effect->setMVPMatrix(mvp);  // false only when the effect has no such uniform
    (void)effect->setAlpha(1.0f);
    (void)effect->setTexture(appliedTexture(), 0);
    (void)stateManager->pushBlendState();
    (void)stateManager->setBlendMode(kNGLBlendAlpha);
    NGLVertexBuffer* buffer = appliedModel()->vertexBuffer();
    if (buffer->bindBuffers() == NResultOK && buffer->setProgram(effect, 0) == NResultOK)
        (void)buffer->drawAll(kNGLRenderTreeTriangles);  // the back end logs a failed draw
    stateManager->popBlendState();
    (void)program->end();
}

void NGLRenderTree::drawChildren(NGLRenderInfo* info) {
    NGLSpriteBatch* batch = nullptr;
    if (batchesSprites_ && !info->picking) {
        if (!spriteBatch_) spriteBatch_ = std::make_unique<NGLSpriteBatch>();
        if (spriteBatch_->begin(renderManager())) batch = spriteBatch_.get();
    }
    NGLSpriteBatch* outer = activeBatch_;
    activeBatch_ = batch;
    NMutableArray* children = appliedChildren();
    for (uint64_t i = 0; children && i < children->count(); ++i)
        if (NGLSceneObject* child = ncast<NGLSceneObject>(children->objectAtIndexNoRetain(i)))
            if (drawsChild(child)) drawSubtree(child, info);
    if (batch) batch->flush();  // what the children queued goes before anything the tree draws next
    activeBatch_ = outer;
}

void NGLRenderTree::drawSubtree(NGLSceneObject* child, NGLRenderInfo* info) {
    if (!child->drawnInLastPass()) return;
    if (!info->picking || child->drawsInPickingPass()) {
        // Anything that does not queue draws after what is queued, as it would one by one.
        if (!activeBatch_ || !child->drawIntoBatch(activeBatch_, info)) {
            if (activeBatch_) activeBatch_->flush();
            child->draw(info);
        }
    }
    if (ncast<NGLRenderTree>(child)) return;
    NMutableArray* children = child->appliedChildren();
    for (uint64_t i = 0; children && i < children->count(); ++i)
        if (NGLSceneObject* grandchild = ncast<NGLSceneObject>(children->objectAtIndexNoRetain(i)))
            drawSubtree(grandchild, info);
}

// ---- colour picking ----

bool NGLRenderTree::runPickingPass(NGLViewport* drawn) {
    NGLStateManager* stateManager = stateManagerOfManager();
    NRef<NGLPrepareInfo> info = makePrepareInfo(0, true);
    (void)updateWorldTransform(info.get());
    bool offscreen = usesOffscreenTarget(true);
    (void)stateManager->beginFrame();  // nested in the frame that applies the change
    keepsPickingTarget_ = true;
    draw(info.get());
    keepsPickingTarget_ = false;
    *drawn = stateManager->viewport();
    return offscreen && frameBuffer_;
}

void NGLRenderTree::finishPickingPass(bool offscreen) {
    NGLStateManager* stateManager = stateManagerOfManager();
    if (offscreen) {
        (void)stateManager->setViewport(savedViewport_.x, savedViewport_.y, savedViewport_.width,
                                        savedViewport_.height, true);
        (void)stateManager->restoreMainRenderTarget();
    }
    (void)stateManager->endFrame(false);
}

NGLSceneObject* NGLRenderTree::objectAtPoint(NPoint point, int32_t* outId) {
    if (outId) *outId = 0;
    NGLRenderManager* manager = renderManager();
    if (!isPickableNow() || !manager || !stateManagerOfManager()) return nullptr;
    NGLViewport drawn;
    bool offscreen = runPickingPass(&drawn);
    double s = appliedScreenScale();
    // Zero-filled: a failed read is id 0, which is never handed out, so no object.
    uint8_t pixel[4] = {0, 0, 0, 0};
    (void)stateManagerOfManager()->readPixels(int32_t(point.x * s), int32_t(point.y * s), 1, 1, pixel,
                                              sizeof(pixel), kNGLReadPixelsRGBA);
    finishPickingPass(offscreen);
    return manager->objectAtPickingColor(pixel, outId);
}

bool NGLRenderTree::dispatchEventByPicking(NGLHiLevelEvent* event) {
    if (!event || !isPickableNow()) return false;
    int32_t id = 0;
    NGLSceneObject* found = objectAtPoint(event->location(), &id);
    event->setPickingId(id);
    if (found) {
        NRef<NGLSceneObject> keep(found);
        found->handleEvent(event);
        return true;
    }
    NGLSceneObject::handleEvent(event);
    return false;
}

void NGLRenderTree::applyPickingRequest() {
    if (!isPickableNow() || !stateManagerOfManager()) return;
    NGLViewport drawn;
    bool offscreen = runPickingPass(&drawn);
    NRef<NGLColorPickingCache> cache = nnew<NGLColorPickingCache>(drawn.width, drawn.height);
    if (cache->byteCount() > 0)
        (void)stateManagerOfManager()->readPixels(drawn.x, drawn.y, drawn.width, drawn.height,
                                                  cache->pixels(), cache->byteCount(),
                                                  kNGLReadPixelsRGBA);  // zeros on failure
    finishPickingPass(offscreen);
    if (!pickingObservers_.isEmpty()) pickingObservers_.perform(cache, NRef<NGLRenderTree>(this));
}
