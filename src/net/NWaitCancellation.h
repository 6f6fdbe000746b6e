// Ties a wait to the calling NThread: while the guard lives, cancelling the thread runs `onCancel`
// (which wakes the wait) and `cancelled` turns true. Sockets that wait on conditions of their own
// (reliable-UDP and virtual sockets) use it so that a cancelled thread's wait answers -3 at once.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/MCancellable.h"
#include "foundation/NObject.h"
#include "foundation/NThread.h"

class NWaitCancellation {
public:
    explicit NWaitCancellation(std::function<void()> onCancel) {
        thread_ = NThread::currentThreadNoRetain();
        if (!thread_) return;
        part_ = NRef<Part>(new Part(std::move(onCancel)));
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
