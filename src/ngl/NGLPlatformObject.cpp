#include "ngl/NGLPlatformObject.h"

#include "ngl/NGLStateManager.h"

void* NGLPlatformObject::cast(const char* token) {
    N_CAST_AS(NGLPlatformObject)
    return NObject::cast(token);
}

void NGLPlatformObject::setStateManager(NGLStateManager* stateManager) {
    if (stateManager) stateManager->retain();
    NGLStateManager* old = stateManager_;
    stateManager_ = stateManager;
    if (old) old->release();
}

NGLPlatformObject::~NGLPlatformObject() {
    if (stateManager_) stateManager_->release();
}
