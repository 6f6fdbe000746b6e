// The state manager's parts that call into the resources: the walks over the registry (release,
// re-create, reset) and the current frame buffer.
#include "foundation/containers/NArray.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFrameBuffer.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"

NGLStateManager::~NGLStateManager() {
    if (releaseFirst_) releaseFirst_->release();
    if (releaseSecond_) releaseSecond_->release();
    blendStack_.freeItems();
    if (context_) context_->release();
    if (currentFrameBuffer_) currentFrameBuffer_->release();
}

// ---- targets ----

NResult NGLStateManager::setFrameBuffer(NGLFrameBuffer* frameBuffer) {
    if (!frameBuffer) return restoreMainRenderTarget();
    if (currentFrameBuffer_ && currentFrameBuffer_->isEqual(frameBuffer)) return NResultOK;
    frameBuffer->retain();
    NGLFrameBuffer* old = currentFrameBuffer_;
    currentFrameBuffer_ = frameBuffer;
    if (old) old->release();
    return bindFrameBuffer(frameBuffer);  // the frame buffer stays current even when this fails
}

NResult NGLStateManager::restoreMainRenderTarget() {
    if (!currentFrameBuffer_) return NResultOK;
    NGLFrameBuffer* old = currentFrameBuffer_;
    currentFrameBuffer_ = nullptr;
    old->release();
    return bindMainRenderTarget();
}

NRef<NGLFrameBuffer> NGLStateManager::currentFrameBuffer() {
    return NRef<NGLFrameBuffer>(currentFrameBuffer_);
}

void NGLStateManager::releaseOwnResources() {
    NGLFrameBuffer* old = currentFrameBuffer_;
    currentFrameBuffer_ = nullptr;
    if (old) old->release();
}

// ---- the walks ----

void NGLStateManager::releaseResources() {
    {
        // Held for the whole walk: a resource made or dropped meanwhile on another thread waits, and
        // one dropped from inside the walk (a frame buffer letting its texture go) leaves the lists
        // without disturbing it.
        NLockGuard guard(lock_);
        textures_.walk([](NGLTexture* texture) {
            texture->releaseDeviceObjects();
            return true;
        });
        models_.walk([](NGLModel* model) {
            model->releaseBuffer();
            return true;
        });
        effects_.walk([](NGLEffect* effect) {
            effect->releaseProgram();
            return true;
        });
        frameBuffers_.walk([](NGLFrameBuffer* frameBuffer) {
            frameBuffer->releaseDeviceObjects();
            return true;
        });
    }
    releaseOwnResources();
}

NResult NGLStateManager::recreateResources(uint32_t flags) {
    NLockGuard guard(lock_);
    NResult result = NResultOK;
    auto keep = [&result](NResult step) {
        result = step;
        return step.isOK();
    };
    if ((flags & kNGLRecreateTextures) &&
        !textures_.walk([&](NGLTexture* texture) { return keep(texture->recreate()); }))
        return result;
    if ((flags & kNGLRecreateModels) &&
        !models_.walk([&](NGLModel* model) { return keep(model->recreateBuffer()); }))
        return result;
    if ((flags & kNGLRecreateEffects) &&
        !effects_.walk([&](NGLEffect* effect) { return keep(effect->recreateProgram()); }))
        return result;
    return NResultOK;
}

void NGLStateManager::resourcesWillReset() {
    NLockGuard guard(lock_);
    // Each hook's answer concerns its own resource: one that fails keeps no other from its hook.
    models_.walk([](NGLModel* model) {
        (void)model->prepareForReset();
        return true;
    });
    effects_.walk([](NGLEffect* effect) {
        (void)effect->prepareForReset();
        return true;
    });
    frameBuffers_.walk([](NGLFrameBuffer* frameBuffer) {
        (void)frameBuffer->prepareForReset();
        return true;
    });
    textures_.walk([](NGLTexture* texture) {
        (void)texture->prepareForReset();
        return true;
    });
}

void NGLStateManager::resourcesDidReset() {
    NLockGuard guard(lock_);
    models_.walk([](NGLModel* model) {
        (void)model->restoreAfterReset();
        return true;
    });
    effects_.walk([](NGLEffect* effect) {
        (void)effect->restoreAfterReset();
        return true;
    });
    textures_.walk([](NGLTexture* texture) {
        (void)texture->restoreAfterReset();
        return true;
    });
    frameBuffers_.walk([](NGLFrameBuffer* frameBuffer) {
        (void)frameBuffer->restoreAfterReset();
        return true;
    });
}
