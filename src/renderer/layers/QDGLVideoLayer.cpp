#include "renderer/layers/QDGLVideoLayer.h"

#include <algorithm>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLock.h"
#include "media/samples/NMediaSample.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/scene/NGLValues.h"
#include "ngl/video/NGLVideoSprite.h"
#include "renderer_api/RFBFramebuffer.h"

// ---- QDGLVideoLayer ----

NRef<QDGLVideoLayer> QDGLVideoLayer::layer() {
    return nadoptNew(new QDGLVideoLayer);
}

QDGLVideoLayer::~QDGLVideoLayer() {
    if (videoSprite_) videoSprite_->release();
}

void* QDGLVideoLayer::cast(const char* token) {
    N_CAST_AS(QDGLVideoLayer)
    if (void* p = QDGLLayer::cast(token)) return p;
    N_CAST_AS(MQDPVideoLayer)
    return nullptr;
}

void QDGLVideoLayer::setDisplayIdAndOrder(int32_t displayId, uint64_t displayOrder) {
    NLockGuard hold(lock_);
    setDisplayId(displayId);
    setDisplayOrder(displayOrder);
}

void QDGLVideoLayer::pushSample(int32_t* status, NMediaSample* sample, NIntRect sourceRect) {
    if (status) *status = 0;
    NLockGuard hold(lock_);
    if (!videoSprite_) {
        if (sampleQueue_.size() >= kQDGLVideoLayerQueueLimit) sampleQueue_.pop_front();
        sampleQueue_.emplace_back(sample);
        setSourceRect(sourceRect);
        hasSample_ = true;
        return;
    }
    // The render manager's lock comes before the layer's: let go and take both in that order. The
    // sprite, once made, stays for the layer's life, and so does its manager.
    NGLRenderManager* manager = renderManager_;
    NRef<NGLVideoSprite> sprite(videoSprite_);
    hold.unlock();
    {
        NLockGuard managerHold(manager->lock());
        NLockGuard again(lock_);
        setSourceRect(sourceRect);
        sprite->setSample(sample);
        hasSample_ = true;
    }
    // The picture is shown at once, not at the view's next timer tick (the sprite keeps its manager).
    manager->requestFrame();
}

NRef<NGLSprite> QDGLVideoLayer::spriteWithRenderManager(NGLRenderManager* manager) {
    if (!manager) return NRef<NGLSprite>(videoSprite().get());
    NLockGuard managerHold(manager->lock());
    NLockGuard hold(lock_);
    if (videoSprite_) return NRef<NGLSprite>(videoSprite_);
    NRef<NGLStateManager> stateManager = manager->stateManager();
    NRef<NGLVideoSprite> sprite =
        NGLVideoSprite::videoSpriteForContext(manager, stateManager ? stateManager->context() : nullptr);
    if (!sprite) return nullptr;  // the queue waits for a manager whose context has a video sprite
    setLayerRenderManager(manager);
    sprite->setUserInteractionEnabled(false);
    (void)sprite->setValueForKey(NNumber::numberWithBool(false).get(), kNGLVideoSpriteKeyShowsFrameBuffer);
    for (const NRef<NMediaSample>& queued : sampleQueue_)
        if (queued) sprite->setSample(queued.get());
    sampleQueue_.clear();
    videoSprite_ = sprite.get();
    videoSprite_->retain();
    sourceChanged_ = true;
    positionChanged_ = true;
    return NRef<NGLSprite>(sprite.get());
}

NRef<NGLSprite> QDGLVideoLayer::sprite() {
    return NRef<NGLSprite>(videoSprite().get());
}

NRef<NGLVideoSprite> QDGLVideoLayer::videoSprite() {
    NLockGuard hold(lock_);
    return NRef<NGLVideoSprite>(videoSprite_);
}

size_t QDGLVideoLayer::queuedSampleCount() {
    NLockGuard hold(lock_);
    return sampleQueue_.size();
}

bool QDGLVideoLayer::hasContent() {
    NLockGuard hold(lock_);
    return hasSample_;
}

bool QDGLVideoLayer::needsUpdate() {
    NLockGuard hold(lock_);
    return sourceChanged_ || positionChanged_;
}

void QDGLVideoLayer::updateVideo() {
    if (positionChanged_) updateShadowFrame();
    if (!videoSprite_) return;
    if (positionChanged_) applyTransform(videoSprite_);
    if (sourceChanged_)
        (void)videoSprite_->setValueForKey(NGLNIntRectValue::valueWithRect(sourceRect_).get(),
                                           kNGLVideoSpriteKeyFrameRect);
    positionChanged_ = false;
    sourceChanged_ = false;
}

void QDGLVideoLayer::update(uint32_t* /*flags*/) {
    NLockGuard hold(lock_);
    updateVideo();
}

void QDGLVideoLayer::setTextureFilter(int32_t /*mode*/) {}

void QDGLVideoLayer::setAlphaMode(uint8_t mode) {
    NLockGuard hold(lock_);
    if (videoSprite_)
        (void)videoSprite_->setValueForKey(NNumber::numberWithBool(mode != 0).get(),
                                           kNGLVideoSpriteKeyShowsFrameBuffer);
}

void QDGLVideoLayer::invalidateContent() {
    NLockGuard hold(lock_);
    if (videoSprite_) videoSprite_->releaseResources();
}

// ---- QDGLVideoAlphaLayer ----

NRef<QDGLVideoAlphaLayer> QDGLVideoAlphaLayer::layerWithSource(RFBFramebuffer* alphaSource) {
    NRef<QDGLVideoAlphaLayer> layer = nadoptNew(new QDGLVideoAlphaLayer);
    if (alphaSource) alphaSource->retain();
    layer->alphaSource_ = alphaSource;
    return layer;
}

QDGLVideoAlphaLayer::~QDGLVideoAlphaLayer() {
    if (alphaSource_) alphaSource_->release();
}

void* QDGLVideoAlphaLayer::cast(const char* token) {
    N_CAST_AS(QDGLVideoAlphaLayer)
    if (void* p = QDGLVideoLayer::cast(token)) return p;
    N_CAST_AS(MQDPVideoAlphaLayer)
    return nullptr;
}

NRef<RFBFramebuffer> QDGLVideoAlphaLayer::alphaSource() {
    NLockGuard hold(lock_);
    return NRef<RFBFramebuffer>(alphaSource_);
}

bool QDGLVideoAlphaLayer::needsUpdate() {
    NLockGuard hold(lock_);
    alphaDue_ = alphaDue_ || sourceChanged_ || positionChanged_ ||
                (alphaSource_ && rectsOverlap(alphaSource_->dirtyRect(), sourceRect_));
    return alphaDue_;
}

NIntRect QDGLVideoAlphaLayer::alphaUploadRect(NIntSize planeSize, NIntSize frameBufferSize, NIntRect dirty,
                                              bool partial) {
    const NIntRect none{{0, 0}, {0, 0}};
    const int64_t width =
        std::min(std::max<int64_t>(planeSize.width, 0), std::max<int64_t>(frameBufferSize.width, 0));
    const int64_t height =
        std::min(std::max<int64_t>(planeSize.height, 0), std::max<int64_t>(frameBufferSize.height, 0));
    if (width == 0 || height == 0) return none;
    if (!partial) return NIntRect{{0, 0}, {width, height}};
    // Cut saturating: the dirty rectangle may hold a remote peer's values.
    return NIntRect::intersection(dirty, NIntRect{{0, 0}, {width, height}});
}

void QDGLVideoAlphaLayer::update(uint32_t* /*flags*/) {
    NLockGuard hold(lock_);
    updateVideo();
    if (!videoSprite_ || !alphaSource_ || !videoSprite_->appliedShowsFrameBuffer() ||
        !alphaSource_->isUpdatePending())
        return;
    const NIntSize planeSize = videoSprite_->frameBufferSize();
    const NIntSize wanted{sourceRect_.size.width, sourceRect_.size.height};
    const bool partial = planeSize.width == wanted.width && planeSize.height == wanted.height;
    NLockGuard pixelsHold(alphaSource_->lock());
    const uint8_t* pixels = alphaSource_->pixelData();
    const NIntRect rect = alphaUploadRect(wanted, alphaSource_->size(), alphaSource_->dirtyRect(), partial);
    if (pixels && rect.size.width > 0 && rect.size.height > 0) {
        // The status is not examined: a sprite that takes no alpha plane leaves the video opaque.
        if (partial)
            (void)videoSprite_->updateFrameBufferRect(pixels, rect, alphaSource_->internalFormat(),
                                                      alphaSource_->bytesPerRow(), false);
        else
            (void)videoSprite_->uploadFrameBuffer(pixels, rect.size, alphaSource_->internalFormat(),
                                                  alphaSource_->bytesPerRow(), false);
    }
    alphaSource_->clearDirtyRect();
    alphaDue_ = false;
}
