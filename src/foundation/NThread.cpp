#include "foundation/NThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {
thread_local NThread* tCurrentThread = nullptr;
}  // namespace

void* NThread::cast(const char* token) {
    N_CAST_AS(NThread)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    return nullptr;
}

const char* NThread::name() {
    NLockGuard guard(lock_);
    return name_;
}

bool NThread::isCancelled() {
    NLockGuard guard(lock_);
    return cancelled_;
}

bool NThread::isFinished() {
    NLockGuard guard(lock_);
    return finished_;
}

void NThread::markFinished() {
    NLockGuard guard(lock_);
    finished_ = true;
}

void NThread::cancel() {
    NLockGuard guard(lock_);
    cancelled_ = true;
}

NThread* NThread::currentThreadNoRetain() {
    return tCurrentThread;
}

void NThread::setCurrentThread(NThread* thread) {
    tCurrentThread = thread;
}

const char* NThread::currentThreadName() {
    NThread* thread = currentThreadNoRetain();
    return thread ? thread->name() : "Main";
}

bool NThread::isCurrentThreadCancelled() {
    NThread* thread = currentThreadNoRetain();
    return thread && thread->isCancelled();
}

void NThread::sleepForTimeInterval(double seconds) {
    double ms = seconds * 1000.0;
    if (!(ms >= 1.0)) return;  // also NaN
    int64_t milliseconds = ms >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(ms);
    timespec request{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>((milliseconds % 1000) * 1000000)};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

uint32_t NThread::currentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}
