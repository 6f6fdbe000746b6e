// The parts of NGLObject that need the transaction entry and the render manager's termination: the
// registry's writer and readers of entry state, and the termination family.
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateTransactionEntry.h"
#include "ngl/scene/NGLObject.h"

void NGLObject::setRunningTransaction(NGLStateTransactionEntry* entry) {
    if (!entry) return;
    int32_t key = entry->key();
    entry->registered_ = true;
    for (uint64_t i = 0; i < running_.count; ++i)
        if (running_.items[i].key == key) {
            if (running_.items[i].entry != entry) running_.items[i].entry->registered_ = false;
            running_.items[i].entry = entry;
            return;
        }
    running_.append(Running{key, entry});
}

void NGLObject::removeRunningTransactionForKey(int32_t key) {
    for (uint64_t i = 0; i < running_.count; ++i)
        if (running_.items[i].key == key) {
            running_.items[i].entry->registered_ = false;
            running_.replaceItems(NRange{i, 1}, nullptr, 0);
            break;
        }
    if (listeners_.isEmpty()) return;
    bool shutDown = true;
    if (renderManager_) shutDown = renderManager_->isShutDown();
    if (shutDown) return;
    // The manager's lock is re-entrant and may be held by the caller (the render pass); the listeners
    // run on a copy of the list, so one of them may change the list.
    AnimationEndListeners listeners(listeners_);
    listeners.perform(NRef<NGLObject>(this), key);
}

void NGLObject::forgetRunningTransaction(NGLStateTransactionEntry* entry) {
    for (uint64_t i = 0; i < running_.count; ++i)
        if (running_.items[i].entry == entry) {
            entry->registered_ = false;
            running_.replaceItems(NRange{i, 1}, nullptr, 0);
            return;
        }
}

bool NGLObject::hasRunningAnimationForKey(int32_t key) const {
    NGLStateTransactionEntry* entry = runningTransactionForKey(key);
    return entry && entry->isRunningAnimation();
}

bool NGLObject::hasRunningAnimations() const {
    for (uint64_t i = 0; i < running_.count; ++i)
        if (running_.items[i].entry->isRunningAnimation()) return true;
    return false;
}

bool NGLObject::isAnimatingKey(int32_t key) {
    return renderManager_ && renderManager_->isAnimatingKey(this, key);
}

bool NGLObject::isAnimating() {
    for (int32_t key = 0; key < kNGLPropertyKeyCount; ++key)
        if (isAnimatingKey(key)) return true;
    return false;
}

void NGLObject::terminateAnimationsForAllKeys(int32_t mode) {
    if (!renderManager_) return;
    for (int32_t key = 0; key < kNGLPropertyKeyCount; ++key)
        renderManager_->terminateAnimations(this, key, mode);
}

void NGLObject::terminateTransactionsForAllKeys(int32_t mode) {
    if (!renderManager_) return;
    for (int32_t key = 0; key < kNGLPropertyKeyCount; ++key)
        renderManager_->terminateTransactions(this, key, mode);
}

void NGLObject::finishAllAnimations() {
    terminateAnimationsForAllKeys(kNGLTerminateFinish);
}

void NGLObject::revertAllAnimations() {
    terminateAnimationsForAllKeys(kNGLTerminateRevert);
}

void NGLObject::stopAllAnimations() {
    terminateAnimationsForAllKeys(kNGLTerminateStop);
}

void NGLObject::finishAllTransactions() {
    terminateTransactionsForAllKeys(kNGLTerminateFinish);
}

void NGLObject::revertAllTransactions() {
    terminateTransactionsForAllKeys(kNGLTerminateRevert);
}

void NGLObject::cancelAllTransactions() {
    terminateTransactionsForAllKeys(kNGLTerminateStop);
}

void NGLObject::finishAnimationForKey(int32_t key) {
    if (renderManager_) renderManager_->terminateAnimations(this, key, kNGLTerminateFinish);
}

void NGLObject::revertAnimationForKey(int32_t key) {
    if (renderManager_) renderManager_->terminateAnimations(this, key, kNGLTerminateRevert);
}

void NGLObject::stopAnimationForKey(int32_t key) {
    if (renderManager_) renderManager_->terminateAnimations(this, key, kNGLTerminateStop);
}

void NGLObject::finishTransactionsForKey(int32_t key) {
    if (renderManager_) renderManager_->terminateTransactions(this, key, kNGLTerminateFinish);
}

void NGLObject::revertTransactionsForKey(int32_t key) {
    if (renderManager_) renderManager_->terminateTransactions(this, key, kNGLTerminateRevert);
}

void NGLObject::cancelTransactionsForKey(int32_t key) {
    if (renderManager_) renderManager_->terminateTransactions(this, key, kNGLTerminateStop);
}
