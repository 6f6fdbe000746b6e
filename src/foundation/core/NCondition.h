// Conditions: one thread waits, with a time-out, until another signals it, while a lock the waiter
// holds is released for the duration of the wait.
//
// Built on a mutex, a condition variable and a generation counter. Every signal moves the counter on;
// a wait ends as soon as the counter differs from the value the last finished wait left behind, or
// when the time runs out. So a signal is never lost: one given while nobody waits (or before the
// waiter got to wait) ends the next wait at once, and any number of threads may wait on one
// condition at the same time (a signal wakes them all). Waiters check their own state under their
// lock before waiting and again after every return (check, wait, check, with the remaining time
// recomputed from the monotonic clock), so an early return costs one more check.
//
// The caller's lock must be entered exactly once by the waiting thread: the wait leaves it once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

// The plain form that classes embed among their fields.
class NConditionEvent {
public:
    NConditionEvent() = default;
    NConditionEvent(const NConditionEvent&) = delete;
    NConditionEvent& operator=(const NConditionEvent&) = delete;

    // Waits until signalled (0; also at once when a signal came since the last wait ended), until
    // `seconds` have passed (NResultTimeout), with the caller's lock
    // left during the wait and held again on return, whatever the result. A negative time waits
    // without limit; 0 polls. The time is taken in whole milliseconds, truncated toward zero.
    NResult waitWithTimeout(NRecursiveLock& lock, double seconds);
    // Wakes every thread waiting now. Needs no lock.
    void signal();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;  // moved on by every signal
    uint64_t consumed_ = 0;    // the generation the last finished wait saw
};

// The counted form.
class NCondition : public NObject {
    N_OBJECT(NCondition)
public:
    NCondition() = default;
    void* cast(const char* token) override;

    NResult waitWithTimeout(NRecursiveLock& lock, double seconds) {
        return event_.waitWithTimeout(lock, seconds);
    }
    NResult waitWithTimeoutOnMutex(NMutex* mutex, double seconds) {
        return event_.waitWithTimeout(mutex->recursiveLock(), seconds);
    }
    void signal() { event_.signal(); }
    NConditionEvent& event() { return event_; }

protected:
    ~NCondition() override = default;

private:
    NConditionEvent event_;
};
