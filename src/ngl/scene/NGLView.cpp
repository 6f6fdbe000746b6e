#include "ngl/scene/NGLView.h"

#include <cmath>

#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"

NGLView::~NGLView() {
    if (background_) background_->release();
}

void* NGLView::cast(const char* token) {
    N_CAST_AS(NGLView)
    return NGLSprite::cast(token);
}

bool NGLView::setValueForKey(NObject* value, int32_t key) {
    if (key == kNGLViewContentBitmap) {
        if (value) applyContentBitmap(ncast<NBitmap>(value));
        return true;
    }
    return NGLSprite::setValueForKey(value, key);
}

void NGLView::setBackgroundColor(NColor* color) {
    if (color) color->retain();
    if (background_) background_->release();
    background_ = color;
}

void NGLView::setNeedsRedraw() {
    if (NGLRenderManager* manager = renderManager())
        manager->setNeedsViewLayout(this);
    else
        needsRedraw_ = true;
}

void NGLView::setFrame(NRect frame) {
    NRect before = NGLSprite::frame();
    NGLSprite::setFrame(frame);
    if (frame.size.width != before.size.width || frame.size.height != before.size.height) setNeedsRedraw();
}

void NGLView::setContentBitmap(NBitmap* bitmap) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, bitmap, kNGLViewContentBitmap);
}

NRef<NBitmap> NGLView::makeContentBitmap() {
    NRect frame = NGLSprite::frame();
    if (!(frame.size.width > 0 && frame.size.height > 0)) return nullptr;
    const double s = screenScale();
    const double width = std::trunc(frame.size.width * s), height = std::trunc(frame.size.height * s);
    // A size the bitmap could never hold (or no number at all) is no size: it is not converted to
    // an integer, which would be undefined for it.
    if (!(width >= 1 && height >= 1 && width <= double(kNBitmapMaxDimension) &&
          height <= double(kNBitmapMaxDimension)))
        return nullptr;
    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    NRef<NBitmap> bitmap =
        NBitmap::bitmapWithSize(NBitmapFormatRGBA32, stateManager ? stateManager->context() : nullptr);
    if (!bitmap) return nullptr;
    bitmap->setSize(NIntSize{int64_t(width), int64_t(height)});
    bitmap->lockPixels();
    const bool stored = bitmap->pixelData() != nullptr;  // storage refused beyond the allocation limit
    bitmap->unlockPixels();
    return stored ? bitmap : nullptr;
}

void NGLView::applyContentBitmap(NBitmap* bitmap) {
    if (!bitmap) return;
    if (!appliedTexture()) {
        NRef<NGLStateManager> stateManager = stateManagerOfManager();
        if (!stateManager) return;
        NRef<NGLTexture> texture =
            NGLTexture::textureWithStateManager(stateManager.get(), appliedTextureOption());
        if (!texture) return;
        setTextureImmediate(texture.get());
    }
    bitmap->lockPixels();
    (void)appliedTexture()->setBitmap(bitmap);  // a failed upload is logged by the back end
    bitmap->unlockPixels();
}

void NGLView::drawInCanvas(NRect rect, NBitmapCanvas* canvas) {
    if (!background_ || !canvas) return;
    canvas->fillRectWithPixel(background_->packedValue(),
                              NIntRect{{int64_t(rect.origin.x), int64_t(rect.origin.y)},
                                       {int64_t(rect.size.width), int64_t(rect.size.height)}});
}

void NGLView::layoutIfNeeded() {
    NGLSceneObject::layoutIfNeeded();
    if (!needsRedraw_) return;
    NRef<NBitmap> bitmap = makeContentBitmap();
    if (!bitmap) return;  // nothing to paint yet: the mark stays
    NIntSize size = bitmap->size();
    bitmap->lockPixels();
    {
        NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
        // A new bitmap's memory holds whatever was there before: it starts transparent, so that a
        // view painting only part of it never shows stray bytes.
        canvas->fillRectWithPixel(0, NIntRect{{0, 0}, size});
        drawInCanvas(NRect{{0, 0}, {double(size.width), double(size.height)}}, canvas.get());
    }
    bitmap->unlockPixels();
    needsRedraw_ = false;
    setContentBitmap(bitmap.get());
}
