#include "foundation/thread/NThread.h"

#include <cerrno>
#include <ctime>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NThreadId.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThreadPlatform.h"

namespace {
thread_local NThread* tCurrentThread = nullptr;

NString* runLoopKey() {
    return NSTR("--runloop--");
}
}  // namespace

NThread::NThread(const char* name) : name_(name ? name : "") {
    dictionary_ = NMutableDictionary::dictionary().detach();
    nzeroMemory(&cancellables_, sizeof(cancellables_));
    cancellables_.flags = kNVectorGrowable;
}

NThread::~NThread() {
    // Entries an owner forgot to remove are released here rather than leaked.
    for (uint64_t i = 0; i < cancellables_.count; ++i) cancellables_.items[i]->release();
    cancellables_.freeItems();
    if (dictionary_) dictionary_->release();
}

void* NThread::cast(const char* token) {
    N_CAST_AS(NThread)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    return nullptr;
}

NRef<NThread> NThread::threadWithSelector(NVoidSelector* selector, const char* name, bool managed) {
    NRef<NThread> thread = nplatformNewThread(name, managed);
    if (!thread) return nullptr;
    thread->setSelector(selector);
    return thread;
}

const char* NThread::name() {
    NLockGuard guard(lock_);
    return name_;
}

NRef<NMutableDictionary> NThread::threadDictionary() {
    NLockGuard guard(lock_);
    return NRef<NMutableDictionary>(dictionary_);
}

void NThread::lock() {
    lock_.lock();
}

void NThread::unlock() {
    lock_.unlock();
}

void NThread::addCancellable(MCancellable* cancellable) {
    if (!cancellable) return;
    NLockGuard guard(lock_);
    cancellable->retain();
    cancellables_.append(cancellable);
}

void NThread::removeCancellable(MCancellable* cancellable) {
    if (!cancellable) return;
    MCancellable* removed = nullptr;
    {
        NLockGuard guard(lock_);
        for (uint64_t i = 0; i < cancellables_.count; ++i) {
            if (cancellables_.items[i] == cancellable) {
                removed = cancellables_.items[i];
                cancellables_.replaceItems(NRange{i, 1}, nullptr, 0);
                break;
            }
        }
    }
    if (removed) removed->release();
}

void NThread::cancel() {
    NRef<NRunLoop> loop;
    NVectorOf<MCancellable*> copies;
    nzeroMemory(&copies, sizeof(copies));
    {
        NLockGuard guard(lock_);
        cancelled_ = true;
        loop = ncast<NRunLoop>(dictionary_->objectForKey(runLoopKey()));
        // The copies carry references of their own: an owner may remove (and release) an entry
        // while the calls below run.
        if (cancellables_.count > 0) {
            copies.replaceItems(NRange{0, 0}, cancellables_.items, cancellables_.count);
            for (uint64_t i = 0; i < copies.count; ++i) copies.items[i]->retain();
        }
    }
    if (loop) loop->stop();
    for (uint64_t i = 0; i < copies.count; ++i) copies.items[i]->cancel();
    for (uint64_t i = 0; i < copies.count; ++i) copies.items[i]->release();
    copies.freeItems();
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

void NThread::setRunLoop(NRunLoop* runLoop) {
    NLockGuard guard(lock_);
    dictionary_->setObjectForKeyOrRemove(runLoop, runLoopKey());
}

NRef<NRunLoop> NThread::runLoop() {
    NLockGuard guard(lock_);
    return ncast<NRunLoop>(dictionary_->objectForKey(runLoopKey()));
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
    return ncurrentThreadId();
}
