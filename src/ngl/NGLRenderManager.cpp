// The render manager's seams, flags and the deferred-update request: the parts that touch no NGL
// object. The tables are in NGLRenderManagerTables.cpp, the children and renderers in
// NGLRenderManagerStructure.cpp.
#include "ngl/NGLRenderManager.h"

#include <algorithm>
#include <cstddef>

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
    if (!tracksRedrawRects_) needsRedraw_ = true;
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

void NGLRenderManager::setTracksRedrawRects(bool tracks) {
    NLockGuard guard(lock_);
    tracksRedrawRects_ = tracks;
    redrawRects_.clear();
}

namespace {

// Two parts closer than this (pixels) are drawn as one: a pass per part costs a walk of the scene.
constexpr int64_t kNGLRedrawMergeGap = 16;
// More parts than this are merged, the closest pairs first, until no more are left.
constexpr size_t kNGLRedrawMaximumParts = 8;

NIntRect unitedRects(const NIntRect& a, const NIntRect& b) {
    const int64_t left = std::min(a.origin.x, b.origin.x), top = std::min(a.origin.y, b.origin.y);
    const int64_t right = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const int64_t bottom = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return NIntRect{{left, top}, {right - left, bottom - top}};
}

bool rectsNearlyMeet(const NIntRect& a, const NIntRect& b) {
    return a.origin.x <= b.origin.x + b.size.width + kNGLRedrawMergeGap &&
           b.origin.x <= a.origin.x + a.size.width + kNGLRedrawMergeGap &&
           a.origin.y <= b.origin.y + b.size.height + kNGLRedrawMergeGap &&
           b.origin.y <= a.origin.y + a.size.height + kNGLRedrawMergeGap;
}

// Two parts that nearly meet are drawn as one when the rectangle around them covers little more than
// they do: at most a band of the merge gap along its longer side (two parts side by side, or one over
// the other). Two parts corner to corner (two tiles of a grid diagonally apart) stay two: the
// rectangle around them would draw two more tiles that did not change.
bool rectsMergeWell(const NIntRect& a, const NIntRect& b) {
    if (!rectsNearlyMeet(a, b)) return false;
    const NIntRect around = unitedRects(a, b);
    const double extra = double(around.size.width) * double(around.size.height) -
                         double(a.size.width) * double(a.size.height) -
                         double(b.size.width) * double(b.size.height);
    return extra <= double(kNGLRedrawMergeGap) * double(std::max(around.size.width, around.size.height));
}

}  // namespace

void NGLRenderManager::addRedrawRect(NIntRect rect) {
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    NLockGuard guard(lock_);
    // Merged with every part it nearly meets where the two merge well, again until none is left.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < redrawRects_.size(); ++i) {
            if (!rectsMergeWell(rect, redrawRects_[i])) continue;
            rect = unitedRects(rect, redrawRects_[i]);
            redrawRects_.erase(redrawRects_.begin() + std::ptrdiff_t(i));
            merged = true;
            break;
        }
    }
    redrawRects_.push_back(rect);
    // Too many parts: the two whose rectangle around them covers least beyond them become one, until
    // few enough are left (a grid of small parts keeps its rows apart rather than becoming the whole
    // grid).
    while (redrawRects_.size() > kNGLRedrawMaximumParts) {
        size_t first = 0, second = 1;
        double least = -1;
        for (size_t i = 0; i < redrawRects_.size(); ++i)
            for (size_t j = i + 1; j < redrawRects_.size(); ++j) {
                const NIntRect around = unitedRects(redrawRects_[i], redrawRects_[j]);
                const double extra =
                    double(around.size.width) * double(around.size.height) -
                    double(redrawRects_[i].size.width) * double(redrawRects_[i].size.height) -
                    double(redrawRects_[j].size.width) * double(redrawRects_[j].size.height);
                if (least < 0 || extra < least) {
                    least = extra;
                    first = i;
                    second = j;
                }
            }
        redrawRects_[first] = unitedRects(redrawRects_[first], redrawRects_[second]);
        redrawRects_.erase(redrawRects_.begin() + std::ptrdiff_t(second));
    }
}

std::vector<NIntRect> NGLRenderManager::lastFrameRects() {
    NLockGuard guard(lock_);
    return lastFrameRects_;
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
