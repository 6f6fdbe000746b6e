#include "ngl/scene/NGLNotifierRenderer.h"

#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLTextLabel.h"
#include "ngl/scene/NGLValues.h"

NGLNotifierRenderer::NGLNotifierRenderer()
    : tooltipColor_(NColor::colorWithRGBA(255, 255, 199, 255).detach()) {}

NGLNotifierRenderer::~NGLNotifierRenderer() {
    if (fpsLabel_) fpsLabel_->release();
    if (statusLabel_) statusLabel_->release();
    releasePanels();
    if (tooltipColor_) tooltipColor_->release();
    if (overlays_) overlays_->release();
}

// ---- corner labels ----

NRef<NGLTextLabel> NGLNotifierRenderer::makeCornerLabel(bool hidden) {
    NRef<NGLTextLabel> label = nnew<NGLTextLabel>();
    label->initWithRenderManager(renderManager());
    NRef<NColor> white = NColor::colorWithRGBA(255, 255, 255, 255);
    if (hidden) {
        label->applyBackgroundColor(white.get());
        label->setVisibleImmediate(false);
    } else {
        label->setBackgroundColor(white.get());
    }
    addChild(label.get());
    return label;
}

NRef<NGLTextLabel> NGLNotifierRenderer::fpsLabel() {
    if (!fpsLabel_) fpsLabel_ = makeCornerLabel(true).detach();
    return NRef<NGLTextLabel>(fpsLabel_);
}

NRef<NGLTextLabel> NGLNotifierRenderer::statusLabel() {
    if (!statusLabel_) statusLabel_ = makeCornerLabel(false).detach();
    return NRef<NGLTextLabel>(statusLabel_);
}

void NGLNotifierRenderer::layOutCornerLabel(NGLTextLabel* label, bool immediate) {
    if (!label) return;
    NSize text = immediate ? label->textSize() : label->fittingSize();
    NRect frame = immediate ? currentFrame() : this->frame();
    NRef<NFont> font = label->font();
    const double descent = font ? double(font->descent()) : 0.0;
    NRect labelFrame{{10, std::trunc(frame.size.height - text.height - 15)},
                     {std::trunc(text.width + 10), std::trunc(text.height + 10)}};
    NRect textRect{{0, std::trunc(descent + 5)}, {std::trunc(text.width + 10), std::trunc(text.height + 10)}};
    if (immediate) {
        label->setFrameImmediate(labelFrame);
        label->applyTextRect(textRect);
    } else {
        label->setFrame(labelFrame);
        label->setTextRect(textRect);
    }
}

void NGLNotifierRenderer::setFPS(float fps) {
    fps_ = fps;
    if (!fpsLabel_) return;  // nothing shows the rate yet
    NRef<NString> text = NString::stringWithFormat(NSTR("FPS: %.1f"), double(fps));
    fpsLabel_->setText(text.get());
    layOutCornerLabel(fpsLabel_, false);
}

void NGLNotifierRenderer::setStatusText(NString* text) {
    NRef<NGLTextLabel> label = statusLabel();
    label->setText(text);
    layOutCornerLabel(label.get(), false);
}

void NGLNotifierRenderer::setFrameImmediate(NRect frame) {
    const NRect previous = currentFrame();
    NGLRenderTree::setFrameImmediate(frame);
    // Any difference, a NaN included, counts as a change.
    const bool changed =
        !(previous.origin.x == frame.origin.x && previous.origin.y == frame.origin.y &&
          previous.size.width == frame.size.width && previous.size.height == frame.size.height);
    if (changed) endTooltipForFrameChange();
    placeNotificationForFrame(frame);
    layOutCornerLabel(statusLabel_, true);
    layOutCornerLabel(fpsLabel_, true);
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
        case kNGLNotifierRendererTooltipLabel:
        case kNGLNotifierRendererTooltipFadeInDuration:
        case kNGLNotifierRendererTooltipDisplayDuration:
        case kNGLNotifierRendererTooltipFadeOutDuration:
        case kNGLNotifierRendererTooltipControl:
        case kNGLNotifierRendererTooltipRecentlyHidden:
            return applyTooltipKey(value, key);
        case kNGLNotifierRendererNotificationShowing:
        case kNGLNotifierRendererNotificationInset:
        case kNGLNotifierRendererNotificationMargins:
            return applyNotificationKey(value, key);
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
        case kNGLNotifierRendererTooltipLabel:
        case kNGLNotifierRendererTooltipFadeInDuration:
        case kNGLNotifierRendererTooltipDisplayDuration:
        case kNGLNotifierRendererTooltipFadeOutDuration:
        case kNGLNotifierRendererTooltipControl:
        case kNGLNotifierRendererTooltipRecentlyHidden:
            return tooltipValueForKey(key);
        case kNGLNotifierRendererNotificationInset:
        case kNGLNotifierRendererNotificationMargins:
            return notificationValueForKey(key);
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

float NGLNotifierRenderer::readFloat(int32_t key, float applied) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return applied;
    NRef<NNumber> number = manager->valueForKey<NNumber>(this, key);
    return number ? number->floatValue() : 0.0f;
}

void NGLNotifierRenderer::recordFloat(int32_t key, float value) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(value).get(), key);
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
