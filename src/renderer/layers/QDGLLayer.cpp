#include "renderer/layers/QDGLLayer.h"

#include <algorithm>
#include <cmath>

#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/QDGLShaderCreators.h"
#include "renderer/layers/QDGLTiledSprite.h"
#include "renderer/overlays/QDGLShadowSprite.h"
#include "renderer_api/RFBFramebuffer.h"

// ---- QDPLayer ----

void* QDPLayer::cast(const char* token) {
    N_CAST_AS(QDPLayer)
    return NObject::cast(token);
}

int32_t QDPLayer::displayId() {
    NLockGuard hold(lock_);
    return displayId_;
}

void QDPLayer::setDisplayId(int32_t displayId) {
    NLockGuard hold(lock_);
    displayId_ = displayId;
}

uint64_t QDPLayer::displayOrder() {
    NLockGuard hold(lock_);
    return displayOrder_;
}

void QDPLayer::setDisplayOrder(uint64_t order) {
    NLockGuard hold(lock_);
    displayOrder_ = order;
}

// ---- QDGLLayer ----

QDGLLayer::~QDGLLayer() {
    if (shadowSprite_) shadowSprite_->release();
}

void* QDGLLayer::cast(const char* token) {
    N_CAST_AS(QDGLLayer)
    return QDPLayer::cast(token);
}

NIntRect QDGLLayer::sourceRect() {
    NLockGuard hold(lock_);
    return sourceRect_;
}

void QDGLLayer::setSourceRect(NIntRect rect) {
    NLockGuard hold(lock_);
    sourceRect_ = rect;
    sourceChanged_ = true;
}

NIntRect QDGLLayer::positionRect() {
    NLockGuard hold(lock_);
    return positionRect_;
}

void QDGLLayer::setPositionRect(NIntRect rect) {
    NLockGuard hold(lock_);
    positionRect_ = rect;
    positionChanged_ = true;
}

int32_t QDGLLayer::rotation() {
    NLockGuard hold(lock_);
    return rotation_;
}

void QDGLLayer::setRotation(int32_t rotation) {
    NLockGuard hold(lock_);
    rotation_ = rotation;  // shows with the next position change
}

bool QDGLLayer::rectsOverlap(NIntRect a, NIntRect b) {
    return a.size.width > 0 && a.size.height > 0 && b.size.width > 0 && b.size.height > 0 &&
           NIntRect::intersectsRect(a, b);
}

void QDGLLayer::setUpdateRect(NIntRect /*rect*/) {}
void QDGLLayer::addUpdateRect(NIntRect /*rect*/) {}
void QDGLLayer::invalidateContent() {}

void QDGLLayer::update(uint32_t* /*flags*/) {
    NLockGuard hold(lock_);
    if (positionChanged_) updateShadowFrame();
}

NRef<QDGLShadowSprite> QDGLLayer::shadowSprite() {
    NLockGuard hold(lock_);
    if (!shadowSprite_ && renderManager_) {
        NRef<QDGLShadowSprite> made = nnew<QDGLShadowSprite>();
        made->initWithRenderManager(renderManager_);
        made->setUserInteractionEnabled(false);
        shadowSprite_ = made.get();
        shadowSprite_->retain();
    }
    return NRef<QDGLShadowSprite>(shadowSprite_);
}

void QDGLLayer::setShadowBitmap(NBitmap* bitmap) {
    if (NRef<QDGLShadowSprite> shadow = shadowSprite()) shadow->setBitmapImmediate(bitmap);
}

void QDGLLayer::setShadowVisible(bool visible) {
    if (NRef<QDGLShadowSprite> shadow = shadowSprite()) shadow->setVisibleImmediate(visible);
}

QDGLLayerHost* QDGLLayer::holder() {
    NLockGuard hold(lock_);
    return holder_;
}

void QDGLLayer::setHolder(QDGLLayerHost* holder) {
    NLockGuard hold(lock_);
    holder_ = holder;
}

NGLRenderManager* QDGLLayer::layerRenderManager() {
    NLockGuard hold(lock_);
    return renderManager_;
}

NRect QDGLLayer::frameInHolder() {
    NLockGuard hold(lock_);
    const NIntRect content = holder_ ? holder_->appliedContentRect() : NIntRect{{0, 0}, {0, 0}};
    const NIntRect p = positionRect_;
    return NRect{
        {double(p.origin.x) - double(content.origin.x),
         double(content.origin.y) + double(content.size.height) - double(p.origin.y) - double(p.size.height)},
        {double(p.size.width), double(p.size.height)}};
}

void QDGLLayer::rotatedFrame(NRect frame, int32_t rotation, NRect* rotated, NGLMatrix4* transform,
                             bool* hasTransform) {
    const double x = frame.origin.x, y = frame.origin.y, w = frame.size.width, h = frame.size.height;
    NGLMatrix4 toCentre, turn, back;
    *hasTransform = true;
    switch (rotation) {
        case kQDPLayerRotationNone:
            *rotated = frame;
            transform->setIdentity();
            return;
        case kQDPLayerRotationQuarter:
        case kQDPLayerRotationQuarterBack: {
            *rotated = NRect{{y, -x}, {h, w}};
            const float cx = float(y + h / 2), cy = float(-x + w / 2);
            toCentre.initTranslation(cx, cy, 0);
            turn.initRotationZ(float(rotation == kQDPLayerRotationQuarter ? kNGLPi / 2 : -kNGLPi / 2));
            back.initTranslation(-cx, -cy, 0);
            break;
        }
        case kQDPLayerRotationHalf: {
            *rotated = NRect{{-x, -y}, {w, h}};
            const float cx = float(-x + w / 2), cy = float(-y + h / 2);
            toCentre.initTranslation(cx, cy, 0);
            turn.initRotationZ(float(kNGLPi));
            back.initTranslation(-cx, -cy, 0);
            break;
        }
        default:
            *rotated = frame;
            *hasTransform = false;  // an unknown code leaves the transform as it is
            return;
    }
    *transform = toCentre.multiply(turn).multiply(back);
}

void QDGLLayer::applyTransform(NGLSprite* sprite) {
    if (!sprite) return;
    NRect rotated;
    NGLMatrix4 transform;
    bool hasTransform = false;
    rotatedFrame(frameInHolder(), rotation_, &rotated, &transform, &hasTransform);
    if (hasTransform)
        (void)sprite->setValueForKey(NGLTransformValue::valueWithMatrix(transform).get(),
                                     kNGLSceneObjectTransform);
    sprite->setFrameImmediate(rotated);
}

void QDGLLayer::updateShadowFrame() {
    if (shadowSprite_) shadowSprite_->setFrameImmediate(frameInHolder());
}

// ---- QDGLFrameBufferLayer ----

NRef<QDGLFrameBufferLayer> QDGLFrameBufferLayer::layerWithSource(RFBFramebuffer* frameBuffer) {
    NRef<QDGLFrameBufferLayer> layer = nadoptNew(new QDGLFrameBufferLayer);
    if (frameBuffer) frameBuffer->retain();
    layer->source_ = frameBuffer;
    return layer;
}

QDGLFrameBufferLayer::~QDGLFrameBufferLayer() {
    if (tiledSprite_) tiledSprite_->release();
    if (source_) source_->release();
}

void* QDGLFrameBufferLayer::cast(const char* token) {
    N_CAST_AS(QDGLFrameBufferLayer)
    if (void* p = QDGLLayer::cast(token)) return p;
    N_CAST_AS(MQDPFrameBufferLayer)
    return nullptr;
}

NRef<RFBFramebuffer> QDGLFrameBufferLayer::frameBufferSource() {
    NLockGuard hold(lock_);
    return NRef<RFBFramebuffer>(source_);
}

NRef<RFBFramebuffer> QDGLFrameBufferLayer::frameBuffer() {
    return frameBufferSource();
}

NRef<QDGLTiledSprite> QDGLFrameBufferLayer::tiledSprite() {
    NLockGuard hold(lock_);
    return NRef<QDGLTiledSprite>(tiledSprite_);
}

void QDGLFrameBufferLayer::setContentRect(int64_t x, int64_t y, int64_t width, int64_t height) {
    setSourceRect(NIntRect{{x, y}, {width, height}});
}

void QDGLFrameBufferLayer::setDisplayIdAndOrder(int32_t displayId, uint64_t displayOrder) {
    NLockGuard hold(lock_);
    setDisplayId(displayId);
    setDisplayOrder(displayOrder);
}

NRef<NGLRenderManager> QDGLFrameBufferLayer::shownRenderManager() {
    NLockGuard hold(lock_);
    // The sprite retains its manager: while there is a sprite, the manager is alive.
    return tiledSprite_ && renderManager_ ? NRef<NGLRenderManager>(renderManager_) : NRef<NGLRenderManager>();
}

void QDGLFrameBufferLayer::addView(QDGLFrameBufferLayer* view) {
    std::lock_guard<std::mutex> hold(viewsLock_);
    views_.push_back(view);
}

void QDGLFrameBufferLayer::removeView(QDGLFrameBufferLayer* view) {
    std::lock_guard<std::mutex> hold(viewsLock_);
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void QDGLFrameBufferLayer::updateFinished() {
    std::vector<NRef<NGLRenderManager>> managers;
    if (NRef<NGLRenderManager> own = shownRenderManager()) managers.push_back(own);
    {
        // A view in its destructor waits here before it goes.
        std::lock_guard<std::mutex> hold(viewsLock_);
        for (QDGLFrameBufferLayer* view : views_) {
            NRef<NGLRenderManager> manager = view->shownRenderManager();
            if (manager && std::find(managers.begin(), managers.end(), manager) == managers.end())
                managers.push_back(std::move(manager));
        }
    }
    // The render manager's lock comes before the layers': asked with theirs left.
    for (const NRef<NGLRenderManager>& manager : managers) manager->requestFrame();
}

void QDGLFrameBufferLayer::setUpdateRect(NIntRect rect) {
    NLockGuard hold(lock_);
    if (!tiledSprite_) {
        pendingUpdateRect_ = rect;
        return;
    }
    NRef<QDGLTiledSprite> sprite(tiledSprite_);
    hold.unlock();  // the render manager's lock comes before the layer's
    sprite->setPendingUpdateRect(rect);
}

void QDGLFrameBufferLayer::addUpdateRect(NIntRect rect) {
    NLockGuard hold(lock_);
    if (tiledSprite_) tiledSprite_->addPendingUpdateRectImmediate(rect);
}

NRef<NGLSprite> QDGLFrameBufferLayer::spriteWithRenderManager(NGLRenderManager* manager) {
    if (!manager) return NRef<NGLSprite>(tiledSprite());
    NLockGuard managerHold(manager->lock());
    NLockGuard hold(lock_);
    if (tiledSprite_) return NRef<NGLSprite>(tiledSprite_);
    setLayerRenderManager(manager);
    NRef<QDGLTiledSprite> sprite = nnew<QDGLTiledSprite>();
    sprite->initWithRenderManager(manager);  // the frame-buffer effect, no interaction
    sprite->setSourceImmediate(frameBufferSource().get());
    if (pendingUpdateRect_.size.width != 0 || pendingUpdateRect_.size.height != 0 ||
        pendingUpdateRect_.origin.x != 0 || pendingUpdateRect_.origin.y != 0)
        sprite->addPendingUpdateRectImmediate(pendingUpdateRect_);
    tiledSprite_ = sprite.get();
    tiledSprite_->retain();
    sourceChanged_ = true;
    positionChanged_ = true;
    return NRef<NGLSprite>(sprite.get());
}

NRef<NGLSprite> QDGLFrameBufferLayer::sprite() {
    return NRef<NGLSprite>(tiledSprite().get());
}

bool QDGLFrameBufferLayer::hasContent() {
    NRef<RFBFramebuffer> frameBuffer = frameBufferSource();
    return frameBuffer && frameBuffer->isUpdatePending();
}

bool QDGLFrameBufferLayer::needsUpdate() {
    NLockGuard hold(lock_);
    updateDue_ = updateDue_ || sourceChanged_ || positionChanged_ ||
                 (source_ && rectsOverlap(source_->dirtyRect(), sourceRect_));
    return updateDue_;
}

void QDGLFrameBufferLayer::updateFrom(RFBFramebuffer* frameBuffer, uint32_t* flags, bool takesChanges) {
    // A frame buffer without a frame keeps every change for the pass after its first frame.
    if (!frameBuffer || !frameBuffer->isUpdatePending()) return;
    if (positionChanged_) updateShadowFrame();
    if (!tiledSprite_) return;
    if (positionChanged_) {
        applyTransform(tiledSprite_);
        positionChanged_ = false;
    }
    if (sourceChanged_) {
        (void)tiledSprite_->setContentSize(sourceRect_);
        sourceChanged_ = false;
    }
    if (updateDue_) {
        (void)tiledSprite_->updateFromSource(flags, takesChanges);
        updateDue_ = false;
    }
}

void QDGLFrameBufferLayer::update(uint32_t* flags) {
    NLockGuard hold(lock_);
    updateFrom(source_, flags, true);
}

void QDGLFrameBufferLayer::setTextureFilter(int32_t mode) {
    NLockGuard hold(lock_);
    if (tiledSprite_ && tiledSprite_->appliedTextureOption() != mode)
        tiledSprite_->setTextureOptionImmediate(mode);
}

void QDGLFrameBufferLayer::setAlphaMode(uint8_t mode) {
    NLockGuard hold(lock_);
    if (!tiledSprite_ || !renderManager_) return;
    NRef<NGLShaderRepo> repository = renderManager_->shaderRepository();
    const int32_t type =
        mode == 0 ? int32_t(kQDGLEffectFrameBuffer) : int32_t(kNGLEffectPremultipliedTexture);
    NRef<NGLEffect> effect = repository ? repository->effectForType(type) : nullptr;
    if (effect) tiledSprite_->setEffectImmediate(effect.get());
}

void QDGLFrameBufferLayer::invalidateContent() {
    NLockGuard hold(lock_);
    if (!source_) return;
    const NIntSize size = source_->size();
    source_->addDirtyRect(NIntRect{{0, 0}, size});
}

// ---- QDGLSharedFrameBufferLayer ----

NRef<QDGLSharedFrameBufferLayer> QDGLSharedFrameBufferLayer::layerWithSource(NObject* layer) {
    NRef<QDGLSharedFrameBufferLayer> shared = nadoptNew(new QDGLSharedFrameBufferLayer);
    if (QDGLFrameBufferLayer* owner = ncast<QDGLFrameBufferLayer>(layer)) {
        owner->retain();
        shared->owner_ = owner;
        owner->addView(shared.get());  // its finished updates ask this view for a frame too
    }
    return shared;
}

QDGLSharedFrameBufferLayer::~QDGLSharedFrameBufferLayer() {
    if (!owner_) return;
    owner_->removeView(this);
    owner_->release();
}

void* QDGLSharedFrameBufferLayer::cast(const char* token) {
    N_CAST_AS(QDGLSharedFrameBufferLayer)
    if (void* p = QDGLFrameBufferLayer::cast(token)) return p;
    N_CAST_AS(MQDPSharedLayer)
    return nullptr;
}

NRef<RFBFramebuffer> QDGLSharedFrameBufferLayer::frameBufferSource() {
    return owner_ ? owner_->frameBufferSource() : NRef<RFBFramebuffer>();
}

bool QDGLSharedFrameBufferLayer::hasContent() {
    return owner_ && owner_->hasContent();
}

bool QDGLSharedFrameBufferLayer::needsUpdate() {
    NLockGuard hold(lock_);
    updateDue_ = updateDue_ || sourceChanged_ || positionChanged_ ||
                 (tiledSprite_ && rectsOverlap(tiledSprite_->pendingUpdateRect(), sourceRect_));
    return updateDue_;
}

void QDGLSharedFrameBufferLayer::update(uint32_t* flags) {
    NLockGuard hold(lock_);
    if (!owner_) return;
    NLockGuard ownerHold(owner_->lock());
    NRef<RFBFramebuffer> frameBuffer = owner_->frameBufferSource();
    updateFrom(frameBuffer.get(), flags, false);  // the owner's layer takes the changes
}

void QDGLSharedFrameBufferLayer::invalidateContent() {
    NLockGuard hold(lock_);
    NRef<RFBFramebuffer> frameBuffer = frameBufferSource();
    if (!frameBuffer || !tiledSprite_) return;
    tiledSprite_->addPendingUpdateRectImmediate(NIntRect{{0, 0}, frameBuffer->size()});
    updateDue_ = true;
}

void QDGLSharedFrameBufferLayer::lockShared() {
    if (owner_) owner_->lock().lock();
}

void QDGLSharedFrameBufferLayer::unlockShared() {
    if (owner_) owner_->lock().unlock();
}
