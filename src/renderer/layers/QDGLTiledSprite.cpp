#include "renderer/layers/QDGLTiledSprite.h"

#include <algorithm>
#include <limits>

#include "foundation/core/NLock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/QDGLShaderCreators.h"
#include "rfb/RFBFramebuffer.h"

namespace {

bool qdglTiledRectIsEmpty(NIntRect rect) {
    return rect.size.width < 1 || rect.size.height < 1;
}

int64_t qdglTiledEnd(int64_t origin, int64_t length) {
    int64_t end = 0;
    if (__builtin_add_overflow(origin, length, &end))
        return length > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return end;
}

// The smallest rectangle holding both (saturating: the values may come from a remote server).
NIntRect qdglTiledUnion(NIntRect a, NIntRect b) {
    const int64_t x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    const int64_t x1 =
        std::max(qdglTiledEnd(a.origin.x, a.size.width), qdglTiledEnd(b.origin.x, b.size.width));
    const int64_t y1 =
        std::max(qdglTiledEnd(a.origin.y, a.size.height), qdglTiledEnd(b.origin.y, b.size.height));
    NIntRect united{{x0, y0}, {0, 0}};
    if (__builtin_sub_overflow(x1, x0, &united.size.width))
        united.size.width = std::numeric_limits<int64_t>::max();
    if (__builtin_sub_overflow(y1, y0, &united.size.height))
        united.size.height = std::numeric_limits<int64_t>::max();
    return united;
}

// The rectangle (frame-buffer pixels) cut to the content and moved to content coordinates; empty when
// nothing of it lies in the content.
NIntRect qdglTiledToContent(NIntRect rect, NIntRect content) {
    const int64_t x0 = std::max(rect.origin.x, content.origin.x);
    const int64_t y0 = std::max(rect.origin.y, content.origin.y);
    const int64_t x1 = std::min(qdglTiledEnd(rect.origin.x, rect.size.width),
                                qdglTiledEnd(content.origin.x, content.size.width));
    const int64_t y1 = std::min(qdglTiledEnd(rect.origin.y, rect.size.height),
                                qdglTiledEnd(content.origin.y, content.size.height));
    if (x1 <= x0 || y1 <= y0) return NIntRect{{0, 0}, {0, 0}};
    return NIntRect{{x0 - content.origin.x, y0 - content.origin.y}, {x1 - x0, y1 - y0}};
}

}  // namespace

QDGLTiledSprite::~QDGLTiledSprite() {
    if (source_) source_->release();
}

void* QDGLTiledSprite::cast(const char* token) {
    N_CAST_AS(QDGLTiledSprite)
    return NGLUpdatableTiledSprite2::cast(token);
}

bool QDGLTiledSprite::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kQDGLTiledSpriteIgnored:
            return true;
        case kQDGLTiledSpriteSource:
            setSourceImmediate(ncast<RFBFramebuffer>(value));
            return true;
        case kQDGLTiledSpritePendingUpdate:
            if (NGLNIntRectValue* rect = ncast<NGLNIntRectValue>(value))
                addPendingUpdateRectImmediate(rect->rect());
            return true;
        default:
            return NGLUpdatableTiledSprite2::setValueForKey(value, key);
    }
}

NRef<NObject> QDGLTiledSprite::valueForKey(int32_t key) {
    switch (key) {
        case kQDGLTiledSpriteSource:
            return NRef<NObject>(source_);
        case kQDGLTiledSpritePendingUpdate:
            return NGLNIntRectValue::valueWithRect(pendingUpdate_);
        default:
            return NGLUpdatableTiledSprite2::valueForKey(key);
    }
}

void QDGLTiledSprite::initWithRenderManager(NGLRenderManager* manager) {
    NGLUpdatableTiledSprite2::initWithRenderManager(manager);
    setStandardEffect(kQDGLEffectFrameBuffer);
    setUserInteractionEnabled(false);
}

NRef<RFBFramebuffer> QDGLTiledSprite::source() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return NRef<RFBFramebuffer>(source_);
    return manager->valueForKey<RFBFramebuffer>(this, kQDGLTiledSpriteSource);
}

void QDGLTiledSprite::setSource(RFBFramebuffer* frameBuffer) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, frameBuffer, kQDGLTiledSpriteSource);
    else
        setSourceImmediate(frameBuffer);
}

void QDGLTiledSprite::setPendingUpdateRect(NIntRect rect) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLNIntRectValue::valueWithRect(rect).get(),
                                kQDGLTiledSpritePendingUpdate);
    else
        addPendingUpdateRectImmediate(rect);
}

void QDGLTiledSprite::setSourceImmediate(RFBFramebuffer* frameBuffer) {
    if (frameBuffer == source_) return;
    if (frameBuffer) frameBuffer->retain();
    if (source_) source_->release();
    source_ = frameBuffer;
}

void QDGLTiledSprite::addPendingUpdateRectImmediate(NIntRect rect) {
    if (qdglTiledRectIsEmpty(pendingUpdate_))
        pendingUpdate_ = rect;
    else if (!qdglTiledRectIsEmpty(rect))  // an empty rectangle adds nothing
        pendingUpdate_ = qdglTiledUnion(pendingUpdate_, rect);
}

bool QDGLTiledSprite::updateFromSource(uint32_t* flags) {
    uint32_t unused = 0;
    if (!flags) flags = &unused;
    if (!source_ || !appliedSceneEnabled()) return false;
    // The frame buffer's drawing thread writes the pixels under this lock: the upload reads them
    // under it too.
    NRef<RFBFramebuffer> source(source_);
    NLockGuard hold(source->lock());
    if (!source->isUpdatePending()) return false;
    NBitmap* bitmap = source->bitmap();
    if (bitmap != appliedBitmap()) setBitmapImmediate(bitmap);
    if (!appliedBitmap()) return false;

    if (needsRebuild()) *flags |= kQDGLLayoutFullUpdate;
    const float scale = appliedScreenScale();
    if (scale != lastScreenScale_) {
        lastScreenScale_ = scale;
        markNeedsRebuild();
        *flags |= kQDGLLayoutScaleChanged;
    }
    if (needsRebuild()) {
        updateTiles();  // the grid again, every tile uploaded
        return true;
    }
    const NIntRect content = appliedContentRect();
    NIntRect update;
    if (*flags & kQDGLLayoutResourcesRecreated) {
        update = NIntRect{{0, 0}, content.size};
    } else {
        NIntRect changed;
        if (!qdglTiledRectIsEmpty(pendingUpdate_)) {
            changed = pendingUpdate_;
            pendingUpdate_ = NIntRect{{0, 0}, {0, 0}};
        } else {
            changed = source->dirtyRect();
        }
        update = qdglTiledToContent(changed, content);
    }
    if (qdglTiledRectIsEmpty(update)) return false;
    addDirtyRect(update);
    updateTiles();
    return true;
}
