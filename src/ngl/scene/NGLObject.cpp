#include "ngl/scene/NGLObject.h"

#include "ngl/NGLRenderManager.h"

NGLObject::NGLObject() {
    running_.flags = kNVectorGrowable;
}

NGLObject::~NGLObject() {
    running_.freeItems();
    if (renderManager_) renderManager_->release();
}

void* NGLObject::cast(const char* token) {
    N_CAST_AS(NGLObject)
    return NObject::cast(token);
}

bool NGLObject::setValueForKey(NObject* /*value*/, int32_t /*key*/) {
    return true;
}

NRef<NObject> NGLObject::valueForKey(int32_t /*key*/) {
    return nullptr;
}

void NGLObject::setRenderManager(NGLRenderManager* manager) {
    if (manager) manager->retain();
    NGLRenderManager* old = renderManager_;
    renderManager_ = manager;
    if (old) old->release();
}

void NGLObject::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
}

// ---- the running-entry registry ----

NGLStateTransactionEntry* NGLObject::runningTransactionForKey(int32_t key) const {
    for (uint64_t i = 0; i < running_.count; ++i)
        if (running_.items[i].key == key) return running_.items[i].entry;
    return nullptr;
}
