#include "foundation/core/NCondition.h"

#include <chrono>

namespace {
// Longer waits than this are waits without limit (keeps the deadline arithmetic in range).
constexpr int64_t kMaxWaitMilliseconds = int64_t(100) * 365 * 24 * 3600 * 1000;
}  // namespace

NResult NConditionEvent::waitWithTimeout(NRecursiveLock& lock, double seconds) {
    int64_t milliseconds = -1;
    if (seconds >= 0) {
        double ms = seconds * 1000.0;
        milliseconds = ms >= double(kMaxWaitMilliseconds) ? -1 : static_cast<int64_t>(ms);
    }

    std::unique_lock<std::mutex> guard(mutex_);
    const uint64_t start = consumed_;
    lock.unlock();
    bool signalled;
    if (milliseconds < 0) {
        changed_.wait(guard, [&] { return generation_ != start; });
        signalled = true;
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        signalled = changed_.wait_until(guard, deadline, [&] { return generation_ != start; });
    }
    if (signalled) consumed_ = generation_;
    guard.unlock();
    lock.lock();
    return signalled ? NResultOK : NResultTimeout;
}

void NConditionEvent::signal() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

void* NCondition::cast(const char* token) {
    N_CAST_AS(NCondition)
    return NObject::cast(token);
}
