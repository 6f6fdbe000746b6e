#include "ngl/scene/NGLNotifierRenderer.h"

#include "foundation/containers/NArray.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLValues.h"

NGLNotifierRenderer::~NGLNotifierRenderer() {
    if (overlays_) overlays_->release();
}

void* NGLNotifierRenderer::cast(const char* token) {
    N_CAST_AS(NGLNotifierRenderer)
    return NGLRenderTree::cast(token);
}

bool NGLNotifierRenderer::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLNotifierRendererBounds: {
            NGLRectValue* rect = ncast<NGLRectValue>(value);
            bounds_ = rect ? rect->rect() : NRect{};
            return true;
        }
        case kNGLNotifierRendererPixelBounds: {
            NGLRectValue* rect = ncast<NGLRectValue>(value);
            if (!rect) return true;  // null leaves the pixel bounds and the viewport as they are
            pixelBounds_ = rect->rect();
            NGLRenderManager* manager = renderManager();
            NRef<NGLStateManager> stateManager = manager ? manager->stateManager() : NRef<NGLStateManager>();
            if (stateManager)
                (void)stateManager->setViewport(
                    int32_t(pixelBounds_.origin.x), int32_t(pixelBounds_.origin.y),
                    int32_t(pixelBounds_.size.width), int32_t(pixelBounds_.size.height),
                    false);  // the back end logs a failure
            return true;
        }
        case kNGLNotifierRendererPointerLocation: {
            NGLNPointValue* point = ncast<NGLNPointValue>(value);
            pointer_ = point ? point->point() : NPoint{0, 0};
            return true;
        }
        default:
            return NGLRenderTree::setValueForKey(value, key);
    }
}

NRef<NObject> NGLNotifierRenderer::valueForKey(int32_t key) {
    switch (key) {
        case kNGLNotifierRendererBounds:
            return NGLRectValue::valueWithRect(bounds_);
        case kNGLNotifierRendererPixelBounds:
            return NGLRectValue::valueWithRect(pixelBounds_);
        case kNGLNotifierRendererPointerLocation:
            return NGLNPointValue::valueWithPoint(pointer_);
        default:
            return NGLRenderTree::valueForKey(key);
    }
}

void NGLNotifierRenderer::setRenderManager(NGLRenderManager* manager) {
    NGLObject::setRenderManager(manager);
    if (manager) {
        setScreenScaleImmediate(manager->screenScale());
        setInterfaceScaleImmediate(manager->interfaceScale());
        setContentScaleImmediate(manager->contentScale());
    }
    setClearMaskImmediate(0);
}

void NGLNotifierRenderer::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
}

NGLMatrix4 NGLNotifierRenderer::updateWorldTransform(NGLPrepareInfo* info) {
    for (uint64_t i = 0; overlays_ && i < overlays_->count(); ++i) {
        NGLSceneObject* overlay = ncast<NGLSceneObject>(overlays_->objectAtIndexNoRetain(i));
        if (overlay && overlay->isShown()) (void)overlay->updateWorldTransform(info);
    }
    return NGLRenderTree::updateWorldTransform(info);
}

void NGLNotifierRenderer::draw(NGLRenderInfo* info) {
    NGLRenderTree::draw(info);
    for (uint64_t i = 0; overlays_ && i < overlays_->count(); ++i) {
        NGLSceneObject* overlay = ncast<NGLSceneObject>(overlays_->objectAtIndexNoRetain(i));
        if (overlay && overlay->isShown()) overlay->draw(info);
    }
}

void NGLNotifierRenderer::setScreenScaleImmediate(float scale) {
    NGLRenderTree::setScreenScaleImmediate(scale);
    for (uint64_t i = 0; overlays_ && i < overlays_->count(); ++i)
        if (NGLSceneObject* overlay = ncast<NGLSceneObject>(overlays_->objectAtIndexNoRetain(i)))
            overlay->setScreenScaleImmediate(scale);
}

void NGLNotifierRenderer::setInterfaceScaleImmediate(float scale) {
    NGLRenderTree::setInterfaceScaleImmediate(scale);
    for (uint64_t i = 0; overlays_ && i < overlays_->count(); ++i)
        if (NGLSceneObject* overlay = ncast<NGLSceneObject>(overlays_->objectAtIndexNoRetain(i)))
            overlay->setInterfaceScaleImmediate(scale);
}

void NGLNotifierRenderer::setContentScaleImmediate(float scale) {
    NGLRenderTree::setContentScaleImmediate(scale);
    for (uint64_t i = 0; overlays_ && i < overlays_->count(); ++i)
        if (NGLSceneObject* overlay = ncast<NGLSceneObject>(overlays_->objectAtIndexNoRetain(i)))
            overlay->setContentScaleImmediate(scale);
}

NRect NGLNotifierRenderer::readRect(int32_t key) {
    NGLRenderManager* manager = renderManager();
    NRef<NGLRectValue> rect = manager ? manager->valueForKey<NGLRectValue>(this, key) : NRef<NGLRectValue>();
    if (!manager) return key == kNGLNotifierRendererBounds ? bounds_ : pixelBounds_;
    return rect ? rect->rect() : NRect{};
}

NRect NGLNotifierRenderer::bounds() {
    return readRect(kNGLNotifierRendererBounds);
}

void NGLNotifierRenderer::setBounds(NRect rect) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLRectValue::valueWithRect(rect).get(), kNGLNotifierRendererBounds);
}

NRect NGLNotifierRenderer::pixelBounds() {
    return readRect(kNGLNotifierRendererPixelBounds);
}

void NGLNotifierRenderer::setPixelBounds(NRect rect) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLRectValue::valueWithRect(rect).get(),
                                kNGLNotifierRendererPixelBounds);
}

NPoint NGLNotifierRenderer::pointerLocation() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return pointer_;
    NRef<NGLNPointValue> point =
        manager->valueForKey<NGLNPointValue>(this, kNGLNotifierRendererPointerLocation);
    return point ? point->point() : NPoint{0, 0};
}

void NGLNotifierRenderer::setPointerLocation(NPoint location) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLNPointValue::valueWithPoint(location).get(),
                                kNGLNotifierRendererPointerLocation);
}

void NGLNotifierRenderer::addOverlayObject(NGLSceneObject* object) {
    if (!object) return;
    if (!overlays_) overlays_ = nnew<NMutableArray>().detach();
    overlays_->addObject(object);
}
