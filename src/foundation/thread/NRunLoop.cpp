#include "foundation/thread/NRunLoop.h"

#include "foundation/core/NClassRegistry.h"

// ---- NRunLoopTimerHandle ----

NRunLoopTimerHandle::NRunLoopTimerHandle(NRunLoop* runLoop, int64_t id, int64_t sourceId)
    : runLoop_(runLoop), id_(runLoop ? id : -1), sourceId_(runLoop ? sourceId : -1) {
    if (runLoop_) runLoop_->retain();
}

NRunLoopTimerHandle::~NRunLoopTimerHandle() {
    invalidate();
    if (runLoop_) runLoop_->release();
}

NRunLoopTimerHandle::NRunLoopTimerHandle(NRunLoopTimerHandle&& other) noexcept
    : runLoop_(other.runLoop_), id_(other.id_), sourceId_(other.sourceId_) {
    other.runLoop_ = nullptr;
    other.id_ = -1;
    other.sourceId_ = -1;
}

NRunLoopTimerHandle& NRunLoopTimerHandle::operator=(NRunLoopTimerHandle&& other) noexcept {
    if (this == &other) return *this;
    invalidate();
    NRunLoop* old = runLoop_;
    runLoop_ = other.runLoop_;
    id_ = other.id_;
    sourceId_ = other.sourceId_;
    other.runLoop_ = nullptr;
    other.id_ = -1;
    other.sourceId_ = -1;
    if (old) old->release();
    return *this;
}

void NRunLoopTimerHandle::invalidate() {
    if (id_ < 0 && sourceId_ < 0) return;
    NRunLoop* loop = runLoop_;
    int64_t id = id_, sourceId = sourceId_;
    runLoop_ = nullptr;
    id_ = -1;
    sourceId_ = -1;
    if (!loop) return;
    if (id >= 0) loop->removeTimer(id);
    if (sourceId >= 0) loop->removeSourceWithId(sourceId);
    loop->release();
}

// ---- NRunLoop ----

void* NRunLoop::cast(const char* token) {
    N_CAST_AS(NRunLoop)
    return NObject::cast(token);
}

NRef<NRunLoop> NRunLoop::newRunLoop() {
    return NClassRegistry::shared()->createObjectAs<NRunLoop>(NRunLoop::kClass, 0);
}

void NRunLoop::performSelector(NVoidSelector* selector, NRunLoop* runLoop, bool flag) {
    if (!selector) return;
    if (runLoop)
        runLoop->performSelector(selector, flag);
    else
        performOnMainThread(selector, flag);
}

void NRunLoop::performSelectorAfterDelay(NVoidSelector* selector, NRunLoop* runLoop, double seconds) {
    if (!selector) return;
    if (runLoop)
        runLoop->performSelectorAfterDelay(selector, seconds);
    else
        performOnMainThreadAfterDelay(selector, seconds);
}
