#include "foundation/thread/NTimer.h"

#include "foundation/thread/NRunLoop.h"

NTimer::NTimer(double interval, Selector* selector, bool repeats, MObject* userInfo)
    : interval_(interval),
      selector_(selector),
      repeats_(repeats),
      userInfo_(userInfo ? userInfo->self() : nullptr) {
    selector_->retain();
    if (userInfo_) userInfo_->retain();
}

NTimer::~NTimer() {
    if (userInfo_) userInfo_->release();
    selector_->release();
}

NRef<NTimer> NTimer::scheduledTimer(double interval, Selector* selector, bool repeats, MObject* userInfo) {
    if (!selector) return nullptr;
    // The creator's reference exists before the first firing is posted: a firing that ran and was
    // let go on the GUI thread before the creator held the timer would otherwise destroy it.
    NRef<NTimer> timer = NRef<NTimer>::adoptNew(new NTimer(interval, selector, repeats, userInfo));
    NLockGuard guard(timer->lock_);
    timer->schedule();
    return timer;
}

void* NTimer::cast(const char* token) {
    N_CAST_AS(NTimer)
    return NObject::cast(token);
}

void NTimer::schedule() {
    NRef<NVoidSelector> firing = NSelectorWithTarget::selectorWithTarget(this, &NTimer::fire);
    NRunLoop::performSelectorAfterDelay(firing.get(), nullptr, interval_);
}

void NTimer::invalidate() {
    NLockGuard guard(lock_);
    invalidated_ = true;
}

bool NTimer::isValid() {
    NLockGuard guard(lock_);
    return !invalidated_;
}

NRef<NObject> NTimer::userInfo() {
    NLockGuard guard(lock_);
    return NRef<NObject>(userInfo_);
}

void NTimer::fire(NTimer* timer) {
    NRef<Selector> selector;
    {
        NLockGuard guard(timer->lock_);
        if (timer->invalidated_) return;
        selector = NRef<NSelectorOf<NRef<NTimer> > >(timer->selector_);
    }
    selector->perform(NRef<NTimer>(timer));
    NLockGuard guard(timer->lock_);
    if (timer->repeats_ && !timer->invalidated_) timer->schedule();
}
