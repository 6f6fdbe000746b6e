#include "qdp/channels/QDPFileManagerAsync.h"

#include "foundation/NFileIconExtractor.h"
#include "foundation/NLogger.h"

namespace {
constexpr int32_t kIconSize = 32;
}  // namespace

QDPFileManagerAsyncQueue::~QDPFileManagerAsyncQueue() = default;

QDPFileManagerAsync::QDPFileManagerAsync(NFileManager* fileManager)
    : queue_(nnew<QDPFileManagerAsyncQueue>()), fileManager_(fileManager) {}

QDPFileManagerAsync::~QDPFileManagerAsync() {
    stop();
}

NRef<QDPFileManagerAsync> QDPFileManagerAsync::create(NFileManager* fileManager) {
    return nnew<QDPFileManagerAsync>(fileManager);
}

void* QDPFileManagerAsync::cast(const char* token) {
    N_CAST_AS(QDPFileManagerAsync)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDPFileAsync)
    return nullptr;
}

template <class Job, class... Args>
NRef<Job> QDPFileManagerAsync::makeJob(Args&&... args) {
    NLockGuard guard(lock());
    return nnew<Job>(this, nextJobId_++, std::forward<Args>(args)...);
}

NRef<MQDPFileJobOpen> QDPFileManagerAsync::open(NString* path, int32_t accessMode, int32_t disposition) {
    return NRef<MQDPFileJobOpen>(makeJob<QDPFileManagerAsyncOpen>(path, accessMode, disposition).get());
}

NRef<MQDPFileJobRead> QDPFileManagerAsync::read(uint32_t handle, uint64_t offset, void* destination,
                                                uint32_t length) {
    return NRef<MQDPFileJobRead>(makeJob<QDPFileManagerAsyncRead>(handle, offset, destination, length).get());
}

NRef<MQDPFileJobWrite> QDPFileManagerAsync::write(uint32_t handle, uint64_t offset, const void* source,
                                                  uint64_t length) {
    return NRef<MQDPFileJobWrite>(makeJob<QDPFileManagerAsyncWrite>(handle, offset, source, length).get());
}

NRef<MQDPFileJobWithResult> QDPFileManagerAsync::close(uint32_t handle) {
    return NRef<MQDPFileJobWithResult>(
        makeJob<QDPFileManagerAsyncOp>(QDPFileManagerAsyncOp::kClose, nullptr, false, nullptr, handle).get());
}

NRef<MQDPFileJobOpenDir> QDPFileManagerAsync::openDir(NString* path) {
    return NRef<MQDPFileJobOpenDir>(makeJob<QDPFileManagerAsyncOpenDir>(path).get());
}

NRef<MQDPFileJobReadDir> QDPFileManagerAsync::readDir(uint32_t handle, uint32_t entryCount) {
    return NRef<MQDPFileJobReadDir>(makeJob<QDPFileManagerAsyncReadDir>(handle, entryCount).get());
}

NRef<MQDPFileJobWithResult> QDPFileManagerAsync::closeDir(uint32_t handle) {
    return NRef<MQDPFileJobWithResult>(
        makeJob<QDPFileManagerAsyncOp>(QDPFileManagerAsyncOp::kCloseDir, nullptr, false, nullptr, handle)
            .get());
}

NRef<MQDPFileJobWithResult> QDPFileManagerAsync::createDir(NString* path, bool createParents) {
    return NRef<MQDPFileJobWithResult>(
        makeJob<QDPFileManagerAsyncOp>(QDPFileManagerAsyncOp::kCreateDir, path, createParents, nullptr, 0u)
            .get());
}

NRef<MQDPFileJobWithResult> QDPFileManagerAsync::deleteItem(NString* path) {
    return NRef<MQDPFileJobWithResult>(
        makeJob<QDPFileManagerAsyncOp>(QDPFileManagerAsyncOp::kDelete, path, false, nullptr, 0u).get());
}

NRef<MQDPFileJobWithResult> QDPFileManagerAsync::moveItem(NString* source, NString* destination) {
    return NRef<MQDPFileJobWithResult>(
        makeJob<QDPFileManagerAsyncOp>(QDPFileManagerAsyncOp::kMove, source, false, destination, 0u).get());
}

NRef<MQDPFileJobPathStats> QDPFileManagerAsync::pathStats(NString* path) {
    return NRef<MQDPFileJobPathStats>(makeJob<QDPFileManagerAsyncPathStats>(path).get());
}

NRef<MQDPFileJobGetIcon> QDPFileManagerAsync::getIcon(NString* path) {
    return NRef<MQDPFileJobGetIcon>(makeJob<QDPFileManagerAsyncGetIcon>(path).get());
}

void QDPFileManagerAsync::cancel(MQDPFileJob* job) {
    NLockGuard guard(lock());
    QDPFileManagerAsyncJob* found = job ? ncast<QDPFileManagerAsyncJob>(job) : nullptr;
    if (!found || found->manager() != this) {
        nlog(kLogTag, this, kNLogLevelDebug, "Job %p not found to cancel", static_cast<void*>(job));
        return;
    }
    found->markCancelled();
    auto& jobs = queue_->jobs;
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
        if (it->get() == found) {
            jobs.erase(it);
            break;
        }
    }
}

void QDPFileManagerAsync::enqueue(QDPFileManagerAsyncJob* job) {
    NLockGuard guard(lock());
    // After stop nothing runs any more; the job is not kept either (it holds the manager).
    if (queue_->stopped) return;
    queue_->jobs.push_back(NRef<QDPFileManagerAsyncJob>(job));
    if (!thread_) {
        NRef<NVoidSelector> body =
            NSelectorWithTarget::initWithFunctionAndArguments(queue_.get(), &runWorker, queue_);
        thread_ = NThread::threadWithSelector(body.get(), kLogTag, false);
        if (!thread_) {
            nlog(kLogTag, this, kNLogLevelWarn, "failed to create the worker thread");
            return;
        }
        thread_->start();
    }
    queue_->wakeUp.signal();
}

void QDPFileManagerAsync::stop() {
    NRef<NThread> thread;
    {
        NLockGuard guard(lock());
        queue_->stopped = true;
        thread = thread_;
    }
    if (!thread) return;
    thread->cancel();
    queue_->wakeUp.signal();
    // The last release of the manager may come from one of its own jobs, on the worker thread: that
    // thread then ends by itself once it is back in its loop.
    if (NThread::currentThreadNoRetain() == thread.get()) return;
    thread->join();
    NLockGuard guard(lock());
    thread_ = nullptr;
}

void QDPFileManagerAsync::runWorker(QDPFileManagerAsyncQueue* queue, NRef<QDPFileManagerAsyncQueue> keep) {
    (void)keep;  // holds the queue for as long as the thread runs
    queue->lock.lock();
    for (;;) {
        while (!queue->jobs.empty()) {
            NRef<QDPFileManagerAsyncJob> job = queue->jobs.front();
            queue->jobs.pop_front();
            job->run();
            // The job's last release may release the manager, which takes the lock.
            queue->lock.unlock();
            job = nullptr;
            queue->lock.lock();
        }
        if (NThread::isCurrentThreadCancelled()) break;
        queue->waiting = true;
        (void)queue->wakeUp.waitWithTimeout(queue->lock, -1.0);  // no limit: a signal always ends it
        queue->waiting = false;
    }
    queue->lock.unlock();
}

uint32_t QDPFileManagerAsync::addHandle(QDPFileManagerAsyncHandle* handle) {
    handle->handleId = nextHandleId_++;
    handles_.push_back(NRef<QDPFileManagerAsyncHandle>(handle));
    return handle->handleId;
}

QDPFileManagerAsyncHandle* QDPFileManagerAsync::findHandle(uint32_t id) {
    for (auto& handle : handles_)
        if (handle->handleId == id) return handle.get();
    return nullptr;
}

void QDPFileManagerAsync::removeHandle(uint32_t id) {
    for (auto it = handles_.begin(); it != handles_.end(); ++it) {
        if ((*it)->handleId == id) {
            handles_.erase(it);
            return;
        }
    }
}

NFileIconExtractor* QDPFileManagerAsync::iconExtractor() {
    if (!iconExtractorTried_) {
        iconExtractorTried_ = true;
        iconExtractor_ = NFileIconExtractor::create();
        if (iconExtractor_) iconExtractor_->setIconSize(kIconSize, kIconSize);
    }
    return iconExtractor_.get();
}
