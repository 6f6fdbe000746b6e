// The render manager's seams, flags and the deferred-update request: the parts that touch no NGL
// object. The tables are in NGLRenderManagerTables.cpp, the children and renderers in
// NGLRenderManagerStructure.cpp.
#include "ngl/NGLRenderManager.h"

#include "foundation/core/NLog.h"
#include "foundation/thread/NThread.h"

namespace {

constexpr char kNGLRenderManagerTag[] = "GLRenderManager";

}  // namespace

void* NGLRenderManager::cast(const char* token) {
    N_CAST_AS(NGLRenderManager)
    return NObject::cast(token);
}

void NGLRenderManager::setFrameClock(NGLFrameClock* clock) {
    NLockGuard guard(lock_);
    NRef<NGLFrameClock> replacement = clock ? NRef<NGLFrameClock>(clock) : NGLFrameClock::systemClock();
    NGLFrameClock* old = clock_;
    clock_ = replacement.detach();
    if (old) old->release();
}

NRef<NGLFrameClock> NGLRenderManager::frameClock() {
    NLockGuard guard(lock_);
    return NRef<NGLFrameClock>(clock_);
}

void NGLRenderManager::setDeferredUpdatePoster(NGLDeferredUpdatePoster poster, void* context) {
    NLockGuard guard(lock_);
    poster_ = poster ? poster : &nglPostToMainRunLoop;
    posterContext_ = poster ? context : nullptr;
}

void NGLRenderManager::setNeedsDisplay() {
    NLockGuard guard(lock_);
    if (deferredPosted_) return;
    deferredPosted_ = true;
    NRef<NVoidSelector> update =
        NSelectorWithTarget::selectorWithMethod(this, &NGLRenderManager::performDeferredUpdates);
    poster_(update.get(), posterContext_);
}

void NGLRenderManager::setFrameRequestSelector(NVoidSelector* selector) {
    NVoidSelector* old = nullptr;
    {
        NLockGuard guard(lock_);
        if (shutDown_ && selector) return;
        if (selector) selector->retain();
        old = frameRequest_;
        frameRequest_ = selector;
    }
    if (old) old->release();
}

void NGLRenderManager::requestFrame() {
    NLockGuard guard(lock_);
    needsRedraw_ = true;
    if (shutDown_ || !frameRequest_ || frameRequestPosted_) return;
    frameRequestPosted_ = true;
    NRef<NVoidSelector> run =
        NSelectorWithTarget::selectorWithMethod(this, &NGLRenderManager::performFrameRequest);
    poster_(run.get(), posterContext_);
}

void NGLRenderManager::performFrameRequest() {
    NRef<NVoidSelector> selector;
    {
        NLockGuard guard(lock_);
        // Cleared before the host draws: an update that finishes while the frame is drawn asks for
        // the next one, so no update waits for the render timer.
        frameRequestPosted_ = false;
        if (shutDown_) return;
        selector = NRef<NVoidSelector>(frameRequest_);
    }
    if (selector) selector->perform();
}

NGLRenderManager::PassScope::PassScope(NGLRenderManager& manager) : manager_(manager), guard_(manager.lock_) {
    if (manager_.passDepth_++ == 0)
        manager_.passThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

NGLRenderManager::PassScope::~PassScope() {
    std::vector<NRef<NVoidSelector>> due;
    if (--manager_.passDepth_ == 0) {
        manager_.passThread_.store(std::thread::id(), std::memory_order_relaxed);
        due.swap(manager_.afterPass_);
    }
    guard_.unlock();
    for (const NRef<NVoidSelector>& selector : due) {
        selector->perform();
        selector->releaseTarget();
    }
}

void NGLRenderManager::performAfterPass(NVoidSelector* selector) {
    if (!selector) return;
    // Only this thread stores its own id there, and it holds the lock while it is stored.
    if (passThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        selector->retainTarget();
        afterPass_.push_back(NRef<NVoidSelector>(selector));
        return;
    }
    selector->perform();
}

void NGLRenderManager::performPassCallbacks() {
    // The host fills the list before the manager is used, so the pass reads it without a copy.
    passCallbacks_.perform();
}

bool NGLRenderManager::isShutDown() {
    NLockGuard guard(lock_);
    return shutDown_;
}

bool NGLRenderManager::transactionsEnabled() {
    NLockGuard guard(lock_);
    return transactionsEnabled_;
}

bool NGLRenderManager::isInTransaction() {
    NLockGuard guard(lock_);
    return transactionOpen_;
}

bool NGLRenderManager::hasChangesPending() {
    NLockGuard guard(lock_);
    return changesPending_;
}

bool NGLRenderManager::isAnimating() {
    NLockGuard guard(lock_);
    return animating_;
}

bool NGLRenderManager::needsRedraw() {
    NLockGuard guard(lock_);
    return needsRedraw_;
}

void NGLRenderManager::setNeedsRedraw() {
    NLockGuard guard(lock_);
    needsRedraw_ = true;
}

double NGLRenderManager::frameDelta() {
    NLockGuard guard(lock_);
    return frameDelta_;
}

void NGLRenderManager::setTracesReads(bool traces) {
    NLockGuard guard(lock_);
    tracesReads_ = traces;
}

bool NGLRenderManager::isMainThreadCaller() {
    return NThread::isMainThread();
}

bool NGLRenderManager::isValidKey(int32_t key, const char* operation) {
    if (key >= 0 && key < kKeyCount) return true;
    nlog(kNGLRenderManagerTag, this, kNLogLevelWarn, "%s: property key %d out of range, ignored.", operation,
         key);
    return false;
}
