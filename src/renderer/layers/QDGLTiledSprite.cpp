#include "renderer/layers/QDGLTiledSprite.h"

#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/QDGLShaderCreators.h"
#include "renderer_api/RFBFramebuffer.h"

namespace {

bool qdglTiledRectIsEmpty(NIntRect rect) {
    return rect.size.width < 1 || rect.size.height < 1;
}

// The rectangle (frame-buffer pixels) cut to the content and moved to content coordinates; empty when
// nothing of it lies in the content. Saturating: the values may come from a remote server.
NIntRect qdglTiledToContent(NIntRect rect, NIntRect content) {
    NIntRect cut = NIntRect::intersection(rect, content);
    if (qdglTiledRectIsEmpty(cut)) return NIntRect{{0, 0}, {0, 0}};
    cut.origin.x = ngeometry::saturatingSubtract(cut.origin.x, content.origin.x);
    cut.origin.y = ngeometry::saturatingSubtract(cut.origin.y, content.origin.y);
    return cut;
}

}  // namespace

QDGLTiledSprite::~QDGLTiledSprite() {
    if (source_) source_->release();
    if (inPlaceSource_) inPlaceSource_->release();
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
    setShowsBitmapInPlace(true);
}

void QDGLTiledSprite::draw(NGLRenderInfo* info) {
    if (!inPlaceSource_ || !drawsBitmapInPlace()) {
        NGLUpdatableTiledSprite2::draw(info);
        return;
    }
    // The textures read the frame buffer's pixels during the draw: its writers wait meanwhile.
    NRef<RFBFramebuffer> shown(inPlaceSource_);
    NLockGuard hold(shown->lock());
    NGLUpdatableTiledSprite2::draw(info);
}

void QDGLTiledSprite::setInPlaceSource(RFBFramebuffer* frameBuffer) {
    if (frameBuffer == inPlaceSource_) return;
    if (frameBuffer) frameBuffer->retain();
    if (inPlaceSource_) inPlaceSource_->release();
    inPlaceSource_ = frameBuffer;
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
    // Tiles showing the last frame buffer's rows keep its lock for their draws until every tile shows
    // the new one's.
    if (drawsBitmapInPlace()) markNeedsRebuild();
    if (frameBuffer) frameBuffer->retain();
    if (source_) source_->release();
    source_ = frameBuffer;
}

void QDGLTiledSprite::addPendingUpdateRectImmediate(NIntRect rect) {
    if (qdglTiledRectIsEmpty(pendingUpdate_))
        pendingUpdate_ = rect;
    else if (!qdglTiledRectIsEmpty(rect))  // an empty rectangle adds nothing
        pendingUpdate_ = unitedDirtyRect(pendingUpdate_, rect);
}

bool QDGLTiledSprite::updateFromSource(uint32_t* flags, bool takesChanges) {
    uint32_t unused = 0;
    if (!flags) flags = &unused;
    if (!source_) return false;
    // The frame buffer's writers draw under its lock: the upload reads the pixels under it too, and
    // takes the changes it answers for in the same hold, so a change made meanwhile waits for the
    // upload and stays for the next pass instead of being cleared unseen.
    NRef<RFBFramebuffer> source(source_);
    NLockGuard hold(source->lock());
    if (!source->isUpdatePending()) return false;
    std::vector<NIntRect> taken;
    if (takesChanges) taken = source->takeDirtyRects();
    if (!appliedSceneEnabled()) return false;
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
        noteInPlaceSource(source.get());
        return true;
    }
    const NIntRect content = appliedContentRect();
    bool changedAny = false;
    auto add = [&](NIntRect changed) {
        NIntRect update = qdglTiledToContent(changed, content);
        if (qdglTiledRectIsEmpty(update)) return;
        addDirtyRect(update);
        changedAny = true;
    };
    if (*flags & kQDGLLayoutResourcesRecreated) {
        add(content);
    } else if (!qdglTiledRectIsEmpty(pendingUpdate_)) {
        add(pendingUpdate_);
        pendingUpdate_ = NIntRect{{0, 0}, {0, 0}};
    } else {
        // The frame buffer's changes one by one: changes far apart upload only their own tiles.
        for (const NIntRect& changed : takesChanges ? taken : source->dirtyRects()) add(changed);
    }
    if (!changedAny) return false;
    updateTiles();
    noteInPlaceSource(source.get());
    return true;
}

void QDGLTiledSprite::noteInPlaceSource(RFBFramebuffer* uploaded) {
    // Once the grid is built, every tile shown in place shows the rows of the frame buffer uploaded
    // from (a change of source rebuilds the grid first).
    if (!needsRebuild()) setInPlaceSource(drawsBitmapInPlace() ? uploaded : nullptr);
}
