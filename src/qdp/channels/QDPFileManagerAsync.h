// The local computer's asynchronous file interface: the file-transfer window drives its local pane
// through it exactly as it drives the remote pane through the FILE channel client.
//
// Each operation makes a job (numbered from 1); `start` queues it. One worker thread
// ("QDPFileManagerAsync", made by the first start) runs the jobs one at a time in start order and
// posts each result to the main run loop. Files and folders opened share one handle numbering,
// starting at 1, and stay open until closed.
//
// - read and write work at the offset they are given; write keeps its own copy of the bytes, and read
//   writes into the caller's memory only while the job is not cancelled.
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

#include "foundation/containers/NData.h"
#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/io/NFileHandle.h"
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
    NRef<MQDPFileJobWrite> write(uint32_t handle, uint64_t offset, const void* source,
                                 uint64_t length) override;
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

// ---- the jobs and the open-handle records (QDPFileManagerAsyncJobs.cpp) ----

// An open file or folder: the file of an opened file, or the enumerator and path of an opened folder.
class QDPFileManagerAsyncHandle : public NObject {
    N_OBJECT(QDPFileManagerAsyncHandle)
public:
    void* cast(const char* token) override;
    uint32_t handleId = 0;
    NRef<NFileHandle> file;
    NRef<NDirectoryEnumerator> enumerator;
    NRef<NString> path;

protected:
    ~QDPFileManagerAsyncHandle() override = default;
};

class QDPFileManagerAsyncJob : public NObject, public MQDPFileCancellator {
    N_OBJECT(QDPFileManagerAsyncJob)
public:
    QDPFileManagerAsyncJob(QDPFileManagerAsync* manager, int64_t jobId) : manager_(manager), jobId_(jobId) {}
    void* cast(const char* token) override;
    bool isCancelled() override;
    void markCancelled();
    int64_t jobId() const { return jobId_; }
    QDPFileManagerAsync* manager() const { return manager_.get(); }
    // Runs on the worker thread with the manager's lock held.
    virtual void run() = 0;

protected:
    ~QDPFileManagerAsyncJob() override = default;
    // Posts a call of the function with the values to the main run loop.
    template <class J, class... Params, class... Values>
    static void post(J* job, void (*function)(J*, Params...), Values&&... values);

    NRecursiveLock lock_;
    NRef<QDPFileManagerAsync> manager_;
    int64_t jobId_;
    bool cancelled_ = false;
};

class QDPFileManagerAsyncOpen final : public QDPFileManagerAsyncJob, public MQDPFileJobOpen {
    N_OBJECT(QDPFileManagerAsyncOpen)
public:
    QDPFileManagerAsyncOpen(QDPFileManagerAsync* manager, int64_t jobId, NString* path, int32_t accessMode,
                            int32_t disposition);
    void* cast(const char* token) override;
    void start() override { manager_->enqueue(this); }
    void run() override;

private:
    NResult openFile(NRef<NFileHandle>* file, uint64_t* size);
    static void deliver(QDPFileManagerAsyncOpen* job, int32_t status, uint32_t handle, uint64_t size);
    int32_t accessMode_;
    int32_t disposition_;
    NRef<NString> path_;
};

class QDPFileManagerAsyncRead final : public QDPFileManagerAsyncJob, public MQDPFileJobRead {
    N_OBJECT(QDPFileManagerAsyncRead)
public:
    QDPFileManagerAsyncRead(QDPFileManagerAsync* manager, int64_t jobId, uint32_t handle, uint64_t offset,
                            void* destination, uint32_t length)
        : QDPFileManagerAsyncJob(manager, jobId),
          offset_(offset),
          destination_(destination),
          length_(length),
          handleId_(handle) {}
    void* cast(const char* token) override;
    void start() override { manager_->enqueue(this); }
    void run() override;

private:
    static void deliver(QDPFileManagerAsyncRead* job, int32_t status, uint64_t count);
    uint64_t offset_;
    void* destination_;
    uint32_t length_;
    uint32_t handleId_;
};

class QDPFileManagerAsyncWrite final : public QDPFileManagerAsyncJob, public MQDPFileJobWrite {
    N_OBJECT(QDPFileManagerAsyncWrite)
public:
    QDPFileManagerAsyncWrite(QDPFileManagerAsync* manager, int64_t jobId, uint32_t handle, uint64_t offset,
                             const void* source, uint64_t length);
    void* cast(const char* token) override;
    void start() override { manager_->enqueue(this); }
    void run() override;

private:
    static void deliver(QDPFileManagerAsyncWrite* job, int32_t status, uint64_t count);
    uint64_t offset_;
    NRef<NData> data_;  // the caller's bytes, copied when the job was made; null when they were missing
    uint64_t length_;
    uint32_t handleId_;
};

class QDPFileManagerAsyncOp final : public QDPFileManagerAsyncJob, public MQDPFileJobWithResult {
    N_OBJECT(QDPFileManagerAsyncOp)
public:
    enum Operation : int32_t { kClose = 0, kCloseDir = 1, kCreateDir = 2, kDelete = 3, kMove = 4 };
    QDPFileManagerAsyncOp(QDPFileManagerAsync* manager, int64_t jobId, Operation operation, NString* path,
                          bool createParents, NString* secondPath, uint32_t handle)
        : QDPFileManagerAsyncJob(manager, jobId),
          operation_(operation),
          path_(path),
          createParents_(createParents),
          secondPath_(secondPath),
          handleId_(handle) {}
    void* cast(const char* token) override;
    void start() override { manager_->enqueue(this); }
    void run() override;

private:
    NResult closeHandle(bool folder);
    NResult removeOrMove();
    static void deliver(QDPFileManagerAsyncOp* job, int32_t status, NRef<NString> path);
    Operation operation_;
    NRef<NString> path_;
    bool createParents_;
    NRef<NString> secondPath_;
    uint32_t handleId_;
};

class QDPFileManagerAsyncOpenDir final : public QDPFileManagerAsyncJob, public MQDPFileJobOpenDir {
    N_OBJECT(QDPFileManagerAsyncOpenDir)
public:
    QDPFileManagerAsyncOpenDir(QDPFileManagerAsync* manager, int64_t jobId, NString* path)
        : QDPFileManagerAsyncJob(manager, jobId), path_(path) {}
    void* cast(const char* token) override;
    void start() override { manager_->enqueue(this); }
    void run() override;

private:
    static void deliver(QDPFileManagerAsyncOpenDir* job, int32_t status, uint32_t handle);
    NRef<NString> path_;
};

class QDPFileManagerAsyncReadDir final : public QDPFileManagerAsyncJob, public MQDPFileJobReadDir {
    N_OBJECT(QDPFileManagerAsyncReadDir)
public:
    QDPFileManagerAsyncReadDir(QDPFileManagerAsync* manager, int64_t jobId, uint32_t handle,
                               uint32_t entryCount)
        : QDPFileManagerAsyncJob(manager, jobId), handleId_(handle), entryCount_(entryCount) {}
    void* cast(const char* token) override;
    void start() override { manager_->enqueue(this); }
    void run() override;

private:
    NRef<QDPFileDirEntry> entryFor(QDPFileManagerAsyncHandle* handle, NString* name);
    static void deliver(QDPFileManagerAsyncReadDir* job, int32_t status, NRef<NArray> entries);
    uint32_t handleId_;
    uint32_t entryCount_;
};

class QDPFileManagerAsyncPathStats final : public QDPFileManagerAsyncJob,
                                           public MQDPFileJobPathStats,
                                           public MQDPFTUtilsStatsProgress {
    N_OBJECT(QDPFileManagerAsyncPathStats)
public:
    static constexpr int64_t kProgressIntervalMicroseconds = 2000000;
    QDPFileManagerAsyncPathStats(QDPFileManagerAsync* manager, int64_t jobId, NString* path)
        : QDPFileManagerAsyncJob(manager, jobId), path_(path) {}
    void* cast(const char* token) override;
    void start() override { manager_->enqueue(this); }
    void run() override;
    void progress(const QDPFileStatistics& statistics) override;

private:
    static void deliver(QDPFileManagerAsyncPathStats* job, int32_t status, QDPFileStatistics statistics,
                        NRef<NString> lastPath);
    QDPFileStatistics statistics_;
    int64_t lastReport_ = 0;
    bool reported_ = false;
    NRef<NString> path_;
};

class QDPFileManagerAsyncGetIcon final : public QDPFileManagerAsyncJob, public MQDPFileJobGetIcon {
    N_OBJECT(QDPFileManagerAsyncGetIcon)
public:
    QDPFileManagerAsyncGetIcon(QDPFileManagerAsync* manager, int64_t jobId, NString* path)
        : QDPFileManagerAsyncJob(manager, jobId), path_(path) {}
    void* cast(const char* token) override;
    void start() override { manager_->enqueue(this); }
    void run() override;

private:
    static void deliver(QDPFileManagerAsyncGetIcon* job, int32_t status, int64_t iconId, NRef<NData> image,
                        NRef<NString> path);
    NRef<NString> path_;
};
