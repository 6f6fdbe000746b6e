#include "ngl/NGLFrameBuffer.h"

#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"

void* NGLFrameBuffer::cast(const char* token) {
    N_CAST_AS(NGLFrameBuffer)
    return NGLPlatformObject::cast(token);
}

NRef<NGLFrameBuffer> NGLFrameBuffer::frameBufferWithOptions(NGLStateManager* stateManager,
                                                            bool usesDepthBuffer) {
    if (!stateManager) return nullptr;
    NRef<NGLFrameBuffer> frameBuffer = stateManager->createFrameBuffer();
    if (!frameBuffer) return nullptr;
    frameBuffer->setStateManager(stateManager);
    frameBuffer->setHasDepthBuffer(usesDepthBuffer);
    return frameBuffer;
}

void NGLFrameBuffer::setStateManager(NGLStateManager* stateManager) {
    NGLStateManager* old = this->stateManager();
    if (old == stateManager) {
        if (old) return;  // already listed
    } else if (old) {
        old->removeFrameBuffer(this);
    }
    NGLPlatformObject::setStateManager(stateManager);
    if (stateManager) stateManager->addFrameBuffer(this);
}

NResult NGLFrameBuffer::setColorTexture(NGLTexture* texture) {
    if (colorTexture_) {
        NResult detached = detachTexture();
        if (detached.failed()) return detached;
    }
    if (texture) texture->retain();
    NGLTexture* old = colorTexture_;
    colorTexture_ = texture;
    if (old) old->release();
    if (!texture) return NResultOK;
    return attachTexture(texture);
}

void NGLFrameBuffer::destroy() {
    if (NGLStateManager* manager = stateManager()) manager->removeFrameBuffer(this);
    NGLPlatformObject::destroy();
}

NGLFrameBuffer::~NGLFrameBuffer() {
    if (colorTexture_) colorTexture_->release();
}
