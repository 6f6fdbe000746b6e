// The local computer's asynchronous file interface: the file-transfer window drives its local pane
// through it exactly as it drives the remote pane through the FILE channel client.
//
// Each operation makes a job (numbered from 1); `start` queues it. One worker thread
// ("QDPFileManagerAsync", made by the first start) runs the jobs one at a time in start order and
// posts each result to the main run loop. Files and folders opened share one handle numbering,
// starting at 1, and stay open until closed.
//
// - read and write work at the offset they are given; write keeps its own copy of the bytes.
// - open answers NResultInvalidArguments for an access mode other than read (1) or write (2) and for a
//   disposition above 4; a file that cannot be sized is closed again.
// - A handle of the other kind (a folder given to read, write or close, a file to readDir or
//   closeDir) answers kQDPFileResultUnknownHandle, as an unknown handle does.
// - deleteItem never changes permissions nor follows links, and stops at the next entry once the job
//   is cancelled. moveItem never replaces an existing item; across file systems it copies under a
//   temporary name, renames the copy into place, then removes the source.
// - A cancelled job that has not run never runs. Of a job already running, the results of open, read,
//   write, openDir, pathStats and getIcon are dropped; the others are delivered.
// - `stop` is final: the jobs already queued still run, the thread then ends, and later jobs never
//   run. Releasing the manager stops it too.
//
// The manager's lock guards every field; the worker leaves it around blocking file-system calls.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NCondition.h"
#include "foundation/io/NFileManager.h"
#include "foundation/thread/NThread.h"
#include "qdp/channels/MQDPFileAsync.h"

class NFileIconExtractor;
class QDPFileManagerAsyncJob;
class QDPFileManagerAsyncHandle;

// The worker's side: the lock, the wake-up, the queue. Shared by the manager and its thread, so the
// thread can end cleanly whichever of the two goes first.
class QDPFileManagerAsyncQueue : public NObject {
    N_OBJECT(QDPFileManagerAsyncQueue)
public:
    NRecursiveLock lock;
    NConditionEvent wakeUp;
    bool waiting = false;
    bool stopped = false;
    std::deque<NRef<QDPFileManagerAsyncJob>> jobs;

protected:
    ~QDPFileManagerAsyncQueue() override;
};

class QDPFileManagerAsync : public NObject, public MQDPFileAsync {
    N_OBJECT(QDPFileManagerAsync)
public:
    static constexpr char kLogTag[] = "QDPFileManagerAsync";

    explicit QDPFileManagerAsync(NFileManager* fileManager);
    static NRef<QDPFileManagerAsync> create(NFileManager* fileManager);
    void* cast(const char* token) override;

    NRef<MQDPFileJobOpen> open(NString* path, int32_t accessMode, int32_t disposition) override;
    NRef<MQDPFileJobRead> read(uint32_t handle, uint64_t offset, void* destination, uint32_t length) override;
    NRef<MQDPFileJobWrite> write(uint32_t handle, uint64_t offset, const void* source, uint64_t length) override;
    NRef<MQDPFileJobWithResult> close(uint32_t handle) override;
    NRef<MQDPFileJobOpenDir> openDir(NString* path) override;
    NRef<MQDPFileJobReadDir> readDir(uint32_t handle, uint32_t entryCount) override;
    NRef<MQDPFileJobWithResult> closeDir(uint32_t handle) override;
    NRef<MQDPFileJobWithResult> createDir(NString* path, bool createParents) override;
    NRef<MQDPFileJobWithResult> deleteItem(NString* path) override;
    NRef<MQDPFileJobWithResult> moveItem(NString* source, NString* destination) override;
    NRef<MQDPFileJobPathStats> pathStats(NString* path) override;
    NRef<MQDPFileJobGetIcon> getIcon(NString* path) override;
    void cancel(MQDPFileJob* job) override;

    // Lets the queued jobs run, then ends the worker thread; later jobs never run.
    void stop();

    // ---- for the jobs, which run on the worker thread with the lock held ----
    NRecursiveLock& lock() { return queue_->lock; }
    NFileManager* fileManager() { return fileManager_.get(); }
    void enqueue(QDPFileManagerAsyncJob* job);
    uint32_t addHandle(QDPFileManagerAsyncHandle* handle);
    QDPFileManagerAsyncHandle* findHandle(uint32_t id);
    void removeHandle(uint32_t id);
    // The icon extractor, made on first use; null when this program has none.
    NFileIconExtractor* iconExtractor();

protected:
    ~QDPFileManagerAsync() override;

private:
    template <class Job, class... Args>
    NRef<Job> makeJob(Args&&... args);
    static void runWorker(QDPFileManagerAsyncQueue* queue, NRef<QDPFileManagerAsyncQueue> keep);

    NRef<QDPFileManagerAsyncQueue> queue_;
    NRef<NThread> thread_;
    NRef<NFileManager> fileManager_;
    int64_t nextJobId_ = 1;
    std::vector<NRef<QDPFileManagerAsyncHandle>> handles_;
    uint32_t nextHandleId_ = 1;
    NRef<NFileIconExtractor> iconExtractor_;
    bool iconExtractorTried_ = false;
};
