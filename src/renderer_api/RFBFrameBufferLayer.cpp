#include "renderer_api/RFBFrameBufferLayer.h"

#include "foundation/containers/NArray.h"
#include "renderer_api/RFBFramebuffer.h"

RFBFrameBufferLayer::RFBFrameBufferLayer() : frameBuffer_(nnew<RFBFramebuffer>()) {}

RFBFrameBufferLayer::RFBFrameBufferLayer(RFBFramebuffer* frameBuffer)
    : frameBuffer_(frameBuffer ? NRef<RFBFramebuffer>(frameBuffer) : nnew<RFBFramebuffer>()) {}

void* RFBFrameBufferLayer::cast(const char* token) {
    N_CAST_AS(RFBFrameBufferLayer)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDPFrameBufferLayer)
    return nullptr;
}

NRef<RFBFramebuffer> RFBFrameBufferLayer::frameBuffer() {
    return frameBuffer_;
}

NIntRect RFBFrameBufferLayer::sourceRect() {
    NLockGuard guard(lock_);
    return source_;
}

void RFBFrameBufferLayer::setSourceRect(NIntRect rect) {
    NLockGuard guard(lock_);
    source_ = rect;
}

NIntRect RFBFrameBufferLayer::displayRect() {
    NLockGuard guard(lock_);
    return display_;
}

void RFBFrameBufferLayer::setDisplayRect(NIntRect rect) {
    NLockGuard guard(lock_);
    display_ = rect;
}

void RFBFrameBufferLayer::setContentRect(int64_t x, int64_t y, int64_t width, int64_t height) {
    NLockGuard guard(lock_);
    content_ = NIntRect{{x, y}, {width, height}};
    ++contentChanges_;
}

void RFBFrameBufferLayer::setDisplayIdAndOrder(int32_t displayId, uint64_t displayOrder) {
    NLockGuard guard(lock_);
    displayId_ = displayId;
    displayOrder_ = displayOrder;
}

int32_t RFBFrameBufferLayer::displayId() {
    NLockGuard guard(lock_);
    return displayId_;
}

uint64_t RFBFrameBufferLayer::displayOrder() {
    NLockGuard guard(lock_);
    return displayOrder_;
}

NIntRect RFBFrameBufferLayer::contentRect() {
    NLockGuard guard(lock_);
    return content_;
}

uint64_t RFBFrameBufferLayer::contentRectChanges() {
    NLockGuard guard(lock_);
    return contentChanges_;
}

void RFBFrameBufferLayer::updateFinished() {
    NLockGuard guard(lock_);
    ++finishedUpdates_;
}

uint64_t RFBFrameBufferLayer::finishedUpdates() {
    NLockGuard guard(lock_);
    return finishedUpdates_;
}

RFBFrameBufferHolder::RFBFrameBufferHolder() : layers_(NMutableArray::array()) {}

void* RFBFrameBufferHolder::cast(const char* token) {
    N_CAST_AS(RFBFrameBufferHolder)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDPRenderer)
    return nullptr;
}

bool RFBFrameBufferHolder::isSingleView() {
    NLockGuard guard(lock_);
    return singleView_;
}

void RFBFrameBufferHolder::setSingleView(bool single) {
    NLockGuard guard(lock_);
    singleView_ = single;
}

void RFBFrameBufferHolder::addLayer(NObject* layer) {
    if (!layer) return;
    NLockGuard guard(lock_);
    if (!layers_->containsObject(layer)) layers_->addObject(layer);
}

void RFBFrameBufferHolder::removeLayer(NObject* layer) {
    NLockGuard guard(lock_);
    if (layer) layers_->removeObject(layer);
}

void RFBFrameBufferHolder::removeAllLayers() {
    NLockGuard guard(lock_);
    layers_->removeAllObjects();
}

NRef<NArray> RFBFrameBufferHolder::layers() {
    NLockGuard guard(lock_);
    return NArray::arrayWithArray(layers_.get());
}

NRect RFBFrameBufferHolder::desktopRect() {
    NLockGuard guard(lock_);
    return NRect{{double(contentRect_.origin.x), double(contentRect_.origin.y)},
                 {double(contentRect_.size.width), double(contentRect_.size.height)}};
}

NIntRect RFBFrameBufferHolder::frameBufferRect() {
    NLockGuard guard(lock_);
    return frameBufferRect_;
}

// The announced frame buffer is shown whole until the session narrows the content.
void RFBFrameBufferHolder::setFrameBufferRect(NIntRect rect) {
    NLockGuard guard(lock_);
    frameBufferRect_ = rect;
    contentRect_ = rect;
}

NIntRect RFBFrameBufferHolder::contentRect() {
    NLockGuard guard(lock_);
    return contentRect_;
}

void RFBFrameBufferHolder::setContentRect(NIntRect rect) {
    NLockGuard guard(lock_);
    contentRect_ = rect;
}

NRef<RFBFramebuffer> RFBFrameBufferHolder::shownFrameBuffer() {
    NLockGuard guard(lock_);
    for (uint64_t i = 0; i < layers_->count(); ++i) {
        NObject* object = layers_->objectAtIndexNoRetain(i);
        if (MQDPFrameBufferLayer* layer = ncast<MQDPFrameBufferLayer>(object)) return layer->frameBuffer();
    }
    return nullptr;
}
