// Ties a wait to the calling NThread: while the guard lives, cancelling the thread runs `onCancel`
// (which wakes the wait) and `cancelled` turns true. Sockets that wait on conditions of their own
// (reliable-UDP and virtual sockets) use it so that a cancelled thread's wait answers NResultCancelled at
// once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/core/MCancellable.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NThread.h"

class NWaitCancellation {
public:
    explicit NWaitCancellation(std::function<void()> onCancel) {
        thread_ = NThread::currentThreadNoRetain();
        if (!thread_) return;
        part_ = NRef<Part>::adoptNew(new Part(std::move(onCancel)));
        thread_->addCancellable(part_.get());
        // A cancel that came before the registration would not reach the part.
        if (thread_->isCancelled()) part_->cancel();
    }
    ~NWaitCancellation() {
        if (thread_) thread_->removeCancellable(part_.get());
    }
    NWaitCancellation(const NWaitCancellation&) = delete;
    NWaitCancellation& operator=(const NWaitCancellation&) = delete;

    bool cancelled() const { return part_ && part_->fired.load(); }

private:
    class Part : public NObject, public MCancellable {
        N_OBJECT(NWaitCancellationPart)
    public:
        explicit Part(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
        void* cast(const char* token) override {
            if (void* p = NObject::cast(token)) return p;
            N_CAST_AS(MCancellable)
            return nullptr;
        }
        void cancel() override {
            if (fired.exchange(true)) return;
            if (onCancel_) onCancel_();
        }
        std::atomic<bool> fired{false};

    private:
        std::function<void()> onCancel_;
    };

    NThread* thread_ = nullptr;
    NRef<Part> part_;
};

// Waits on `event` (with `lock` held by the caller, released while waiting) until `ready` answers
// true: 0 then; `timeUp` when `seconds` passed first (0 answers at once, a negative time waits
// without limit); NResultCancelled when the calling thread is cancelled (`wake` then signals the event) or
// `stop` answers true.
inline NResult nwaitUntil(NConditionEvent& event, NRecursiveLock& lock, double seconds, NResult timeUp,
                          const std::function<bool()>& ready, const std::function<void()>& wake,
                          const std::function<bool()>& stop = nullptr) {
    if (ready()) return NResultOK;
    if (seconds == 0) return timeUp;
    NWaitCancellation cancellation(wake);
    const bool limited = seconds > 0;
    const int64_t deadline =
        limited ? NClock::monotonicMicroseconds() + static_cast<int64_t>(std::min(seconds, 1.0e9) * 1.0e6)
                : 0;
    for (;;) {
        if (cancellation.cancelled()) return NResultCancelled;
        if (stop && stop()) return NResultCancelled;
        double remaining = -1;
        if (limited) {
            int64_t left = deadline - NClock::monotonicMicroseconds();
            if (left <= 0) return timeUp;
            remaining = std::max(0.001, left / 1.0e6);
        }
        (void)event.waitWithTimeout(lock, remaining);  // the loop looks at the deadline itself
        if (ready()) return NResultOK;
    }
}
