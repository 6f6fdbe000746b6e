#include "ngl/NGLTexture.h"

#include "ngl/NGLStateManager.h"

void* NGLTexture::cast(const char* token) {
    N_CAST_AS(NGLTexture)
    return NGLPlatformObject::cast(token);
}

namespace {

NRef<NGLTexture> newTexture(NGLStateManager* stateManager) {
    if (!stateManager) return nullptr;
    NRef<NGLTexture> texture = stateManager->createTexture();
    if (texture) texture->setStateManager(stateManager);
    return texture;
}

}  // namespace

NRef<NGLTexture> NGLTexture::textureWithStateManager(NGLStateManager* stateManager, int32_t filterMode) {
    NRef<NGLTexture> texture = newTexture(stateManager);
    if (texture)
        (void)texture->setFilterMode(filterMode);  // the base stores it; back ends log their failures
    return texture;
}

NRef<NGLTexture> NGLTexture::textureWithBitmap(NGLStateManager* stateManager, NBitmap* bitmap,
                                               int32_t filterMode) {
    NRef<NGLTexture> texture = newTexture(stateManager);
    if (!texture) return nullptr;
    (void)texture->setFilterMode(filterMode);
    (void)texture->setBitmap(bitmap);  // a failed upload shows in the texture's own later results
    return texture;
}

NRef<NGLTexture> NGLTexture::renderTargetTexture(NGLStateManager* stateManager, NIntSize size) {
    NRef<NGLTexture> texture = newTexture(stateManager);
    if (!texture) return nullptr;
    if (texture->initRenderTarget(size).failed()) return nullptr;  // the release leaves the registry
    return texture;
}

NRef<NGLTexture> NGLTexture::renderTargetTextureWithFilter(NGLStateManager* stateManager, NIntSize size,
                                                           int32_t filterMode) {
    NRef<NGLTexture> texture = newTexture(stateManager);
    if (!texture) return nullptr;
    (void)texture->setFilterMode(filterMode);
    (void)texture->initRenderTarget(size);  // callers test isInitialised before drawing into it
    return texture;
}

NRef<NGLTexture> NGLTexture::textureWithFormatAndFilter(NGLStateManager* stateManager, int32_t pixelFormat,
                                                        int32_t filterMode) {
    NRef<NGLTexture> texture = newTexture(stateManager);
    if (!texture) return nullptr;
    (void)texture->setPixelFormat(pixelFormat);
    (void)texture->setFilterMode(filterMode);
    return texture;
}

void NGLTexture::setStateManager(NGLStateManager* stateManager) {
    NGLStateManager* old = this->stateManager();
    if (old == stateManager) {
        // Already listed with this manager (or with none): joining twice would leave a stale entry.
        if (old) return;
    } else if (old) {
        old->removeTexture(this);
    }
    NGLPlatformObject::setStateManager(stateManager);
    if (stateManager) stateManager->addTexture(this);
}

NResult NGLTexture::setPixelFormat(int32_t format) {
    pixelFormat_ = format;
    return NResultOK;
}

NResult NGLTexture::showBytesInPlace(NObject* keeper, const void* pixels, NIntSize size, int32_t sourceFormat,
                                     int64_t bytesPerRow, bool flipped) {
    (void)keeper, (void)pixels, (void)size, (void)sourceFormat, (void)bytesPerRow, (void)flipped;
    return NResultNotImplemented;
}

NResult NGLTexture::setFilterMode(int32_t mode) {
    filterMode_ = mode;
    return NResultOK;
}

void NGLTexture::destroy() {
    if (NGLStateManager* manager = stateManager()) manager->removeTexture(this);
    NGLPlatformObject::destroy();
}
