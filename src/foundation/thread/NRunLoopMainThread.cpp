// The main run loop's posting functions (declared with the run loops, NRunLoop.h): kept apart because
// they ask the threads whether the caller is the main thread.
#include <atomic>

#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"

namespace {
std::atomic<NRunLoop::MainThreadPoster> gMainThreadPoster{nullptr};
}  // namespace

void NRunLoop::setMainThreadPoster(MainThreadPoster poster) {
    gMainThreadPoster.store(poster, std::memory_order_release);
}

void NRunLoop::performOnMainThread(NVoidSelector* selector, bool flag) {
    if (!selector) return;
    if (flag && NThread::isMainThread()) {
        NRef<NVoidSelector> keep(selector);
        selector->retainTarget();
        selector->perform();
        selector->releaseTarget();
        return;
    }
    if (MainThreadPoster poster = gMainThreadPoster.load(std::memory_order_acquire)) poster(selector, -1.0);
}

void NRunLoop::performOnMainThreadAfterDelay(NVoidSelector* selector, double seconds) {
    if (!selector) return;
    if (MainThreadPoster poster = gMainThreadPoster.load(std::memory_order_acquire))
        poster(selector, seconds > 0 ? seconds : -1.0);
}
