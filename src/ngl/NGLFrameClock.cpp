#include "ngl/NGLFrameClock.h"

#include "foundation/core/NClock.h"
#include "foundation/thread/NRunLoop.h"

void* NGLFrameClock::cast(const char* token) {
    N_CAST_AS(NGLFrameClock)
    return NObject::cast(token);
}

double NGLFrameClock::now() {
    return static_cast<double>(NClock::monotonicMicroseconds()) / 1e6;
}

NRef<NGLFrameClock> NGLFrameClock::systemClock() {
    // Made once, before any other thread can ask (start-up is single-threaded; a static local is
    // thread-safe anyway), kept for the process.
    static NGLFrameClock* shared = nadoptNew(new NGLFrameClock).detach();
    return NRef<NGLFrameClock>(shared);
}

void nglPostToMainRunLoop(NVoidSelector* selector, void* /*context*/) {
    NRunLoop::performOnMainThread(selector, false);
}
