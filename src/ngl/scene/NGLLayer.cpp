#include "ngl/scene/NGLLayer.h"

#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLRenderInfo.h"

void* NGLLayer::cast(const char* token) {
    N_CAST_AS(NGLLayer)
    return NGLSprite::cast(token);
}

bool NGLLayer::setValueForKey(NObject* value, int32_t key) {
    if (key == kNGLLayerNeedsRedraw) {
        needsRedraw_ = true;
        return true;
    }
    return NGLSprite::setValueForKey(value, key);
}

void NGLLayer::setNeedsRedraw() {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, nullptr, kNGLLayerNeedsRedraw);
    else
        needsRedraw_ = true;
}

void NGLLayer::setScreenScaleImmediate(float scale) {
    NGLSprite::setScreenScaleImmediate(scale);
    needsRedraw_ = true;
}

void NGLLayer::setInterfaceScaleImmediate(float scale) {
    NGLSprite::setInterfaceScaleImmediate(scale);
    needsRedraw_ = true;
}

void NGLLayer::setContentScaleImmediate(float scale) {
    NGLSprite::setContentScaleImmediate(scale);
    needsRedraw_ = true;
}

void NGLLayer::setFrameImmediate(NRect frame) {
    NGLSprite::setFrameImmediate(frame);
    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    if (!appliedTexture() && stateManager) {
        NRef<NGLTexture> texture =
            NGLTexture::textureWithStateManager(stateManager.get(), appliedTextureOption());
        if (texture) setTextureImmediate(texture.get());
    }
    if (!(frame.size.width > 0 && frame.size.height > 0)) {
        // Nothing to paint: the layer has no bitmap until a non-empty frame comes (also a first
        // frame that is empty, which would otherwise leave a bitmap of no pixels).
        keepBitmap(nullptr);
        needsRedraw_ = true;
        return;
    }
    if (!appliedBitmap()) {
        NRef<NBitmap> bitmap =
            NBitmap::bitmapWithSize(NBitmapFormatRGBA32, stateManager ? stateManager->context() : nullptr);
        keepBitmap(bitmap.get());
    }
    double s = appliedScreenScale();
    double width = frame.size.width * s, height = frame.size.height * s;
    NIntSize pixels = appliedBitmap()->size();
    if (width == double(pixels.width) && height == double(pixels.height)) return;
    appliedBitmap()->setSize(NIntSize{int64_t(width), int64_t(height)});
    needsRedraw_ = true;
}

NGLMatrix4 NGLLayer::updateWorldTransform(NGLPrepareInfo* info) {
    NBitmap* bitmap = appliedBitmap();
    if (!bitmap) {
        NGLMatrix4 camera = info ? info->camera : NGLMatrix4();
        setWorldAndProjection(camera, info ? info->projection : NGLMatrix4());
        // A layer without pixels still has its frame in this pass: its world box is placed by the
        // pass's origins like any sprite's, else it would lie at the scene's origin and stretch its
        // parents' world bounds (a slider whose ticks layer is empty, the toolbar holding it) down to
        // the view's lower left corner.
        if (info) {
            setPassOrigin(info->offset);
            setTargetOrigin(NPoint{info->viewport.origin.x, info->viewport.origin.y});
        }
        publishWorldTransform(camera);
        publishRenderOrigin();
        return camera;
    }
    NRect frame = currentFrame();
    if (info && !info->picking && needsRedraw_ && frame.size.width > 0 && frame.size.height > 0) {
        NRef<NBitmap> keep(bitmap);
        double s = appliedScreenScale();
        bitmap->lockPixels();
        {
            NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap);
            drawInCanvas(NRect{{0, 0}, {frame.size.width * s, frame.size.height * s}}, canvas.get());
            if (NGLTexture* texture = appliedTexture())
                (void)texture->setBitmap(bitmap);  // logged by the back end
            needsRedraw_ = false;
        }
        bitmap->unlockPixels();
    }
    return NGLSprite::updateWorldTransform(info);
}

void NGLLayer::drawInCanvas(NRect /*rect*/, NBitmapCanvas* /*canvas*/) {}
