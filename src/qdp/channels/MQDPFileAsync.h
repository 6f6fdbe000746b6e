// The asynchronous file interface of one computer: the local one (QDPFileManagerAsync) and the remote
// one (the FILE channel client) offer the same operations, so the two panes of the file-transfer
// window drive both alike.
//
// Every operation only creates a job and hands back its interface, retained and not started. The
// caller appends its callbacks to the job's lists and calls `start`. Callbacks receive the job's
// interface first, then the values below; completion callbacks are delivered on the main run loop.
//
//   open       (status, handle id, file size)
//   read       (status, bytes read)
//   write      (status, bytes written)
//   close, closeDir, createDir, deleteItem, moveItem, sessions   (status, a path or none)
//   openDir    (status, handle id)
//   readDir    (status, NArray of QDPFileDirEntry)
//   pathStats  progress list: (statistics); result list: (status, statistics, last path or none)
//   getIcon    (status, icon id, icon image as NData or none, path or none)
//
// Statuses are result codes (0 or a negative NResult value).
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "qdp/messages/QDPFileMessages.h"

// Whether a job was cancelled; the path statistics walk polls it.
class MQDPFileCancellator : public virtual MObject {
    N_INTERFACE(MQDPFileCancellator)
public:
    virtual bool isCancelled() = 0;
};

// Receives the running figures of a path statistics walk (on the walking thread).
class MQDPFTUtilsStatsProgress : public virtual MObject {
    N_INTERFACE(MQDPFTUtilsStatsProgress)
public:
    virtual void progress(const QDPFileStatistics& statistics) = 0;
};

class MQDPFileJob : public virtual MObject {
    N_INTERFACE(MQDPFileJob)
public:
    // Submits the job; the callbacks must be in place before.
    virtual void start() = 0;
};

class MQDPFileJobWithResult : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobWithResult)
public:
    NSelectorList<NRef<MQDPFileJobWithResult>, int32_t, NRef<NString>> completionCallbacks;
};

class MQDPFileJobOpen : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobOpen)
public:
    NSelectorList<NRef<MQDPFileJobOpen>, int32_t, uint32_t, uint64_t> completionCallbacks;
};

class MQDPFileJobRead : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobRead)
public:
    NSelectorList<NRef<MQDPFileJobRead>, int32_t, uint64_t> completionCallbacks;
};

class MQDPFileJobWrite : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobWrite)
public:
    NSelectorList<NRef<MQDPFileJobWrite>, int32_t, uint64_t> completionCallbacks;
};

class MQDPFileJobOpenDir : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobOpenDir)
public:
    NSelectorList<NRef<MQDPFileJobOpenDir>, int32_t, uint32_t> completionCallbacks;
};

class MQDPFileJobReadDir : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobReadDir)
public:
    NSelectorList<NRef<MQDPFileJobReadDir>, int32_t, NRef<NArray>> completionCallbacks;
};

class MQDPFileJobPathStats : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobPathStats)
public:
    // Called with the figures so far while the walk runs (any number of times, also never).
    NSelectorList<NRef<MQDPFileJobPathStats>, QDPFileStatistics> progressCallbacks;
    // Called once at the end.
    NSelectorList<NRef<MQDPFileJobPathStats>, int32_t, QDPFileStatistics, NRef<NString>> resultCallbacks;
};

class MQDPFileJobGetIcon : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobGetIcon)
public:
    NSelectorList<NRef<MQDPFileJobGetIcon>, int32_t, int64_t, NRef<NData>, NRef<NString>> completionCallbacks;
};

// The status of a job given a handle id that names no open file or folder of the needed kind.
constexpr NResult kQDPFileResultUnknownHandle = -14;

// Open access modes and dispositions.
enum : int32_t { kQDPFileAsyncAccessRead = 1, kQDPFileAsyncAccessWrite = 2 };
enum : int32_t {
    kQDPFileAsyncCreateNew = 0,         // fails when the path exists
    kQDPFileAsyncCreateAlways = 1,      // created, or truncated when it exists
    kQDPFileAsyncOpenExisting = 2,      // fails when the path does not exist; truncated
    kQDPFileAsyncOpenAlways = 3,        // created, or truncated when it exists
    kQDPFileAsyncTruncateExisting = 4,  // fails when the path does not exist; truncated
};

class MQDPFileAsync : public virtual MObject {
    N_INTERFACE(MQDPFileAsync)
public:
    virtual NRef<MQDPFileJobOpen> open(NString* path, int32_t accessMode, int32_t disposition) = 0;
    // The destination is the caller's and must stay valid until the result arrives.
    virtual NRef<MQDPFileJobRead> read(uint32_t handle, uint64_t offset, void* destination,
                                       uint32_t length) = 0;
    virtual NRef<MQDPFileJobWrite> write(uint32_t handle, uint64_t offset, const void* source,
                                         uint64_t length) = 0;
    virtual NRef<MQDPFileJobWithResult> close(uint32_t handle) = 0;
    virtual NRef<MQDPFileJobOpenDir> openDir(NString* path) = 0;
    virtual NRef<MQDPFileJobReadDir> readDir(uint32_t handle, uint32_t entryCount) = 0;
    virtual NRef<MQDPFileJobWithResult> closeDir(uint32_t handle) = 0;
    virtual NRef<MQDPFileJobWithResult> createDir(NString* path, bool createParents) = 0;
    virtual NRef<MQDPFileJobWithResult> deleteItem(NString* path) = 0;
    virtual NRef<MQDPFileJobWithResult> moveItem(NString* source, NString* destination) = 0;
    virtual NRef<MQDPFileJobPathStats> pathStats(NString* path) = 0;
    virtual NRef<MQDPFileJobGetIcon> getIcon(NString* path) = 0;
    virtual void cancel(MQDPFileJob* job) = 0;
    // The name the file-transfer window's tasks use.
    void cancelJob(MQDPFileJob* job) { cancel(job); }
};
