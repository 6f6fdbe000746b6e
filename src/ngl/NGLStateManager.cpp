// The state manager's creation, registry lists, blend stack and release lists: the parts that call
// into no resource. The walks over the resources and the current frame buffer are in
// NGLStateManagerResources.cpp.
#include "ngl/NGLStateManager.h"

#include "foundation/containers/NArray.h"
#include "foundation/core/NClassRegistry.h"
#include "foundation/core/NLog.h"
#include "ngl/NGLContext.h"

namespace {

constexpr char kNGLStateManagerTag[] = "NGLStateManager";

}  // namespace

const char* NGLStateManager::classNameForBackend(int32_t backend) {
    switch (backend) {
        case kNGLBackendOpenGL:
            return "NGLOpenGLStateManager";
        case kNGLBackendDirect3D9:
            return "NGLDirectX9StateManager";
        case kNGLBackendDirect3D11:
            return "NGLDirectX11StateManager";
        case kNGLBackendMetal:
            return "NGLMetalStateManager";
        default:
            return nullptr;
    }
}

NRef<NGLStateManager> NGLStateManager::stateManagerForContext(NGLContext* context) {
    NRef<NClassRegistry> registry = NClassRegistry::shared();
    return stateManagerForContext(context, registry.get());
}

NRef<NGLStateManager> NGLStateManager::stateManagerForContext(NGLContext* context, NClassRegistry* registry) {
    if (!context || !registry) return nullptr;
    int32_t backend = context->backendType();
    const char* name = classNameForBackend(backend);
    NRef<NGLStateManager> manager;
    if (name) manager = ncast<NGLStateManager>(registry->createObject(kNClassFactoryName, name, 0));
    if (!manager) {
        nlog(kNGLStateManagerTag, nullptr, kNLogLevelDebug, "no state manager for back end [%d].", backend);
        return nullptr;
    }
    manager->setContext(context);
    manager->releaseOwnResources();
    return manager;
}

NGLStateManager::NGLStateManager() {
    blendStack_.flags = kNVectorGrowable;
}

void* NGLStateManager::cast(const char* token) {
    N_CAST_AS(NGLStateManager)
    return NObject::cast(token);
}

void NGLStateManager::setContext(NGLContext* context) {
    if (context) context->retain();
    NGLContext* old = context_;
    context_ = context;
    if (old) old->release();
}

NResult NGLStateManager::beginOffscreenFrame(bool /*flag*/) {
    return beginFrame();
}

NGLMatrix4 NGLStateManager::orthographicProjection(float left, float right, float bottom, float top,
                                                   float nearDepth, float farDepth) {
    NGLMatrix4 matrix;
    matrix.initOrthographic(left, right, bottom, top, nearDepth, farDepth);
    return matrix;
}

NGLMatrix4 NGLStateManager::projectionForRect(NRect rect) {
    float x = static_cast<float>(rect.origin.x);
    float y = static_cast<float>(rect.origin.y);
    return orthographicProjection(x, static_cast<float>(rect.origin.x + rect.size.width), y,
                                  static_cast<float>(rect.origin.y + rect.size.height), -1.0f, 1.0f);
}

NGLMatrix4 NGLStateManager::rotationMatrix() {
    return NGLMatrix4();
}

// ---- the registry ----

void NGLStateManager::addTexture(NGLTexture* texture) {
    if (!texture) return;
    NLockGuard guard(lock_);
    textures_.add(texture);
}

void NGLStateManager::removeTexture(NGLTexture* texture) {
    NLockGuard guard(lock_);
    textures_.remove(texture);
}

void NGLStateManager::addModel(NGLModel* model) {
    if (!model) return;
    NLockGuard guard(lock_);
    models_.add(model);
}

void NGLStateManager::removeModel(NGLModel* model) {
    NLockGuard guard(lock_);
    models_.remove(model);
}

void NGLStateManager::addEffect(NGLEffect* effect) {
    if (!effect) return;
    NLockGuard guard(lock_);
    effects_.add(effect);
}

void NGLStateManager::removeEffect(NGLEffect* effect) {
    NLockGuard guard(lock_);
    effects_.remove(effect);
}

void NGLStateManager::addFrameBuffer(NGLFrameBuffer* frameBuffer) {
    if (!frameBuffer) return;
    NLockGuard guard(lock_);
    frameBuffers_.add(frameBuffer);
}

void NGLStateManager::removeFrameBuffer(NGLFrameBuffer* frameBuffer) {
    NLockGuard guard(lock_);
    frameBuffers_.remove(frameBuffer);
}

std::vector<NGLTexture*> NGLStateManager::liveTextures() {
    NLockGuard guard(lock_);
    return textures_.items;
}

std::vector<NGLModel*> NGLStateManager::liveModels() {
    NLockGuard guard(lock_);
    return models_.items;
}

std::vector<NGLEffect*> NGLStateManager::liveEffects() {
    NLockGuard guard(lock_);
    return effects_.items;
}

std::vector<NGLFrameBuffer*> NGLStateManager::liveFrameBuffers() {
    NLockGuard guard(lock_);
    return frameBuffers_.items;
}

// ---- the blend stack ----

void NGLStateManager::pushBlendState() {
    BlendState state{blendMode(), NGLBlendFunc()};
    if (state.mode == kNGLBlendCustom) state.func = blendFunc();
    blendStack_.append(state);
}

void NGLStateManager::popBlendState() {
    if (blendStack_.count == 0) return;
    BlendState state = blendStack_.items[blendStack_.count - 1];
    blendStack_.resize(blendStack_.count - 1);
    (void)setBlendMode(state.mode);  // a back end logs its own failures
    if (state.mode == kNGLBlendCustom)
        (void)setBlendFunc(state.func.source, state.func.destination, state.func.sourceAlpha,
                           state.func.destinationAlpha);
}

// ---- release lists ----

void NGLStateManager::releaseAfterFrame(NObject* object) {
    if (!object) return;
    NLockGuard guard(lock_);
    if (!releaseFirst_) releaseFirst_ = NMutableArray::array().detach();
    releaseFirst_->addObject(object);
}

void NGLStateManager::advanceReleaseLists() {
    NLockGuard guard(lock_);
    if (!releaseFirst_ || releaseFirst_->count() == 0) return;
    if (!releaseSecond_) releaseSecond_ = NMutableArray::array().detach();
    releaseSecond_->addObjectsFromArray(releaseFirst_);
    NMutableArray* fresh = NMutableArray::array().detach();
    NMutableArray* old = releaseFirst_;
    releaseFirst_ = fresh;
    guard.unlock();
    old->release();  // the objects live on in the second list
}

void NGLStateManager::purgeReleased() {
    NMutableArray* purged = nullptr;
    {
        NLockGuard guard(lock_);
        if (!releaseSecond_ || releaseSecond_->count() == 0) return;
        purged = releaseSecond_;
        releaseSecond_ = NMutableArray::array().detach();
    }
    // Outside the lock: the last release of a resource runs its destructors, which nothing else needs
    // to wait behind.
    purged->release();
}

uint64_t NGLStateManager::pendingReleaseCount() {
    NLockGuard guard(lock_);
    return (releaseFirst_ ? releaseFirst_->count() : 0) + (releaseSecond_ ? releaseSecond_->count() : 0);
}
