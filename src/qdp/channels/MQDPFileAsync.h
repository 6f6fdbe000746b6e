// The asynchronous file interface: one set of operations for the remote computer's files (the FILE
// channel client) and the local ones, so the two panes of the file-transfer window work alike.
//
// Every operation makes a job and answers its job interface, retained and not started. The caller
// adds its completion records to the job's lists and then calls `start`. The lists are selector
// lists: a record added with `addFunctionOnMainThread` has every call posted to the main run loop
// (what the window does), a direct record runs on the thread that produced the result.
//
// Completion values (after the job's interface): open (status, handle, file size); read (status,
// length); write (status, bytes written); openDir (status, folder handle); readDir (status, NArray of
// QDPFileDirEntry, never null); close, closeDir, createDir, deleteItem, moveItem and sessions (status,
// a text or null); pathStats: progress (statistics) and result (status, statistics, path or null);
// getIcon (status, icon id, image or null, path or null); shares (status, NArray of
// QDPFileClientShare or null).
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "qdp/messages/QDPFileMessages.h"

// True once the job was cancelled, finished or failed.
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
    // Submits the job; the completion records must be in place before.
    virtual void start() = 0;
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

class MQDPFileJobWithResult : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobWithResult)
public:
    NSelectorList<NRef<MQDPFileJobWithResult>, int32_t, NRef<NString>> completionCallbacks;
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
    NSelectorList<NRef<MQDPFileJobPathStats>, QDPFileStatistics> progressCallbacks;
    NSelectorList<NRef<MQDPFileJobPathStats>, int32_t, QDPFileStatistics, NRef<NString>> completionCallbacks;
};

class MQDPFileJobGetIcon : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobGetIcon)
public:
    NSelectorList<NRef<MQDPFileJobGetIcon>, int32_t, int64_t, NRef<NData>, NRef<NString>> completionCallbacks;
};

class MQDPFileJobShares : public virtual MQDPFileJob {
    N_INTERFACE(MQDPFileJobShares)
public:
    NSelectorList<NRef<MQDPFileJobShares>, int32_t, NRef<NArray>> completionCallbacks;
};

// A transfer session: the completion list (inherited) is called once with the transfer's result and
// null, or the item being sent when a send failed; the item list with (kind, relative name) as each
// item starts, kind 0 folder, 1 file, 2 symbolic link.
class MQDPFileJobSession : public virtual MQDPFileJobWithResult {
    N_INTERFACE(MQDPFileJobSession)
public:
    enum ItemKind : int32_t { kItemFolder = 0, kItemFile = 1, kItemLink = 2 };
    NSelectorList<NRef<MQDPFileJobSession>, int32_t, NRef<NString>> itemCallbacks;
    // Takes the target's records out of both lists while the transfer may be running: a job whose
    // lists its own threads call guards them with its lock. This default suits a job called on the
    // caller's thread only.
    virtual void removeCallbacksForTarget(MObject* target) {
        completionCallbacks.removeSelectorsForTarget(target);
        itemCallbacks.removeSelectorsForTarget(target);
    }
};

// The statistics of a path under the file-transfer window's name: files, folders, links, bytes.
using QDPFileStatsCounts = QDPFileStatistics;

// A session's progress: done counters, totals (known once `totalsKnown` is 1), the item in progress
// and the speed in bytes per second.
struct QDPFileSessionProgress {
    int64_t filesDone = 0;
    int64_t foldersDone = 0;
    int64_t linksDone = 0;
    int64_t bytesDone = 0;
    int64_t filesTotal = 0;
    int64_t foldersTotal = 0;
    int64_t linksTotal = 0;
    int64_t bytesTotal = 0;
    int32_t totalsKnown = 0;
    NRef<NString> currentItem;
    int64_t speed = 0;
    // The names the file-transfer window reads.
    int32_t phase() const { return totalsKnown; }
    int64_t rate() const { return speed; }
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
    // Access mode 1 read, 2 write; the disposition is the creation rule of the other side.
    virtual NRef<MQDPFileJobOpen> open(NString* path, int32_t accessMode, int32_t disposition) = 0;
    // The reply's data go straight into `destination`, never more than `length` bytes; the memory
    // must stay valid until the job's result arrived or the job was cancelled.
    virtual NRef<MQDPFileJobRead> read(uint32_t handle, uint64_t offset, void* destination,
                                       uint32_t length) = 0;
    // The data are copied into the job at once.
    virtual NRef<MQDPFileJobWrite> write(uint32_t handle, uint64_t offset, const void* data,
                                         uint64_t length) = 0;
    virtual NRef<MQDPFileJobWithResult> close(uint32_t handle) = 0;
    virtual NRef<MQDPFileJobOpenDir> openDir(NString* path) = 0;
    virtual NRef<MQDPFileJobReadDir> readDir(uint32_t handle, uint32_t count) = 0;
    virtual NRef<MQDPFileJobWithResult> closeDir(uint32_t handle) = 0;
    virtual NRef<MQDPFileJobWithResult> createDir(NString* path, bool createParents) = 0;
    virtual NRef<MQDPFileJobWithResult> deleteItem(NString* path) = 0;
    virtual NRef<MQDPFileJobWithResult> moveItem(NString* source, NString* destination) = 0;
    virtual NRef<MQDPFileJobPathStats> pathStats(NString* path) = 0;
    virtual NRef<MQDPFileJobGetIcon> getIcon(NString* path) = 0;
    virtual void cancel(MQDPFileJob* job) = 0;
    // The name the file-transfer window uses.
    void cancelJob(MQDPFileJob* job) { cancel(job); }
};

class QDPTransportSrc;
class QDPTransportDest;

// What only the remote side has: the channel, shares, transfer sessions and counters.
class MQDPFileClient : public virtual MQDPFileAsync {
    N_INTERFACE(MQDPFileClient)
public:
    using ReadyCallbacks = NSelectorList<NRef<MQDPFileClient>>;

    virtual NResult start(QDPTransportSrc* source, QDPTransportDest* destination) = 0;
    virtual void stop() = 0;
    // The value of the server's last capabilities (0 before any).
    virtual uint16_t serverCapsValue() = 0;
    // The remote path separator: the capabilities' value, or '/' while that is 0.
    uint16_t separator() {
        uint16_t value = serverCapsValue();
        return value ? value : uint16_t('/');
    }
    virtual NRef<MQDPFileJobShares> shares() = 0;
    virtual NRef<MQDPFileJobSession> sendSession(NArray* localPaths, NString* remoteFolder) = 0;
    virtual NRef<MQDPFileJobSession> receiveSession(NArray* remotePaths, NString* localFolder) = 0;
    // The other names of the two.
    NRef<MQDPFileJobSession> sendPaths(NArray* localPaths, NString* remoteFolder) {
        return sendSession(localPaths, remoteFolder);
    }
    NRef<MQDPFileJobSession> receivePaths(NArray* remotePaths, NString* localFolder) {
        return receiveSession(remotePaths, localFolder);
    }
    // 0 and the session's progress, or NResultNotFound when the job is no session of this client.
    virtual NResult sessionProgress(MQDPFileJob* job, QDPFileSessionProgress* progress) = 0;
    virtual bool hasActiveJobs() = 0;
    virtual int64_t bytesSent() = 0;
    virtual int64_t bytesReceived() = 0;
    // Called with the client when the server's capabilities arrive (on the reader thread).
    virtual ReadyCallbacks& readyCallbacks() = 0;
};
