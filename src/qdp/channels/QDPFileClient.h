// The client end of the QDP "FILE" channel: the remote computer's files as asynchronous jobs (open,
// read, write, close, folder listings, create, delete, move, statistics, icons, shares) and transfer
// sessions that copy whole trees each way.
//
// Jobs: each operation makes a job numbered from the client's counter (0, 1, ...); `start` lists it
// and sends its request at once, with no limit on the jobs in flight. Replies are matched by job id
// and kind, call the job's completion list once and end the job. A cancelled job stays listed until
// its reply comes (which is then dropped) or the client stops; only a receive session tells the server.
//
// Sessions: a send session runs on the client's thread "QDPFileClient" (statistics, then every item,
// file data in blocks of 262,144 bytes, never while the channel holds 131,072 bytes or more); a
// receive session rebuilds the server's stream of items under a local folder on the reader thread.
// Names from the server must be plain names: "/", a zero character, ".", "..", a backslash or white
// space only fail the session before anything is made. Received files are created exclusively (never
// through a link), written under a hidden ".<name>.part" name and renamed to their name only when all
// their announced bytes arrived, never over an existing item; data beyond the announced size, a short
// file or any other failure fails the session and removes the part. Received permissions lose the
// set-user-id, set-group-id and sticky bits, files also the execute bits.
//
// Threads and locks: callers (any thread), the transport's reader thread (`handleMessage`, with the
// module's lock held) and the send thread all take the module's lock first; a job's own lock only
// briefly inside it. The send thread and the receive path leave the client's lock around file reads,
// file writes and waits for the channel. Ready callbacks and the error callbacks run on the thread at
// hand with the lock held. Log tag "QDPFileClient".
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/core/NCondition.h"
#include "foundation/io/NFileManager.h"
#include "qdp/channels/MQDPFileAsync.h"
#include "qdp/channels/QDPClientModule.h"

class NFileHandle;
class NThread;
class QDPFileClient;
class QDPFileFolder;

// The common part of every job of the client.
class QDPFileClientJob : public NObject, public MQDPFileCancellator {
    N_OBJECT(QDPFileClientJob)
public:
    void* cast(const char* token) override;
    int64_t jobId() const { return id_; }
    bool isCancelled() override;
    // Marks the job done: true when it was not done before.
    bool markDone();
    // The job's interface as callers hold it.
    virtual MQDPFileJob* jobInterface() = 0;
    // The reply type it is answered by (FileStatus answers every kind).
    virtual uint8_t replyType() const = 0;
    // The request its start sends; null for a session (which starts its own way).
    virtual NRef<QDPFileMessage> request() = 0;
    // Hands a reply of its type to the completion list: true when the job is over.
    virtual bool deliverReply(QDPFileMessage* reply) = 0;
    // Hands a FileStatus (already a result code) to the completion list, when the kind takes one.
    virtual void deliverStatus(NResult status, NString* text) = 0;

protected:
    QDPFileClientJob(QDPFileClient* client, int64_t id) : client_(client), id_(id) {}
    ~QDPFileClientJob() override = default;
    void startJob();

    NRecursiveLock jobLock_;
    NRef<QDPFileClient> client_;
    const int64_t id_;
    bool done_ = false;
};

class QDPFileClientSessionJob;

class QDPFileClient : public QDPClientModule, public MQDPFileClient {
    N_OBJECT(QDPFileClient)
public:
    static constexpr uint64_t kTransferBufferSize = 262144;
    static constexpr uint64_t kSendQueueLimit = 131072;
    static constexpr int64_t kSendWaitMicroseconds = 10000;

    static NObject* create();
    void* cast(const char* token) override;

    // ---- MQDPFileAsync ----
    NRef<MQDPFileJobOpen> open(NString* path, int32_t accessMode, int32_t disposition) override;
    NRef<MQDPFileJobRead> read(uint32_t handle, uint64_t offset, void* destination, uint32_t length) override;
    NRef<MQDPFileJobWrite> write(uint32_t handle, uint64_t offset, const void* data,
                                 uint64_t length) override;
    NRef<MQDPFileJobWithResult> close(uint32_t handle) override;
    NRef<MQDPFileJobOpenDir> openDir(NString* path) override;
    NRef<MQDPFileJobReadDir> readDir(uint32_t handle, uint32_t count) override;
    NRef<MQDPFileJobWithResult> closeDir(uint32_t handle) override;
    NRef<MQDPFileJobWithResult> createDir(NString* path, bool createParents) override;
    NRef<MQDPFileJobWithResult> deleteItem(NString* path) override;
    NRef<MQDPFileJobWithResult> moveItem(NString* source, NString* destination) override;
    NRef<MQDPFileJobPathStats> pathStats(NString* path) override;
    NRef<MQDPFileJobGetIcon> getIcon(NString* path) override;
    void cancel(MQDPFileJob* job) override;

    // ---- MQDPFileClient ----
    NResult start(QDPTransportSrc* source, QDPTransportDest* destination) override;
    void stop() override;
    uint16_t serverCapsValue() override;
    NRef<MQDPFileJobShares> shares() override;
    NRef<MQDPFileJobSession> sendSession(NArray* localPaths, NString* remoteFolder) override;
    NRef<MQDPFileJobSession> receiveSession(NArray* remotePaths, NString* localFolder) override;
    NResult sessionProgress(MQDPFileJob* job, QDPFileSessionProgress* progress) override;
    bool hasActiveJobs() override;
    int64_t bytesSent() override;
    int64_t bytesReceived() override;
    ReadyCallbacks& readyCallbacks() override { return ready_; }

    // ---- MQDPChannelCallback ----
    void channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) override;
    void channelDidClose() override;

    // For the jobs.
    void startJob(QDPFileClientJob* job);
    NResult sendMessage(QDPFileMessage* message);
    void addBytesReceived(int64_t count);
    void addBytesSent(int64_t count);
    NRecursiveLock& clientLock() { return lock_; }
    // The paths the jobs store and send: components joined with "/".
    static NRef<NString> slashPath(NString* path);
    // Local paths and the sessions' relative names always use "/" (a backslash is part of a name).
    static NRef<NString> joinPath(NString* base, NString* name);
    static NRef<NString> lastComponent(NString* path);
    // The path without its last component; null when nothing is left.
    static NRef<NString> parentPath(NString* path);

    QDPFileClient();

protected:
    ~QDPFileClient() override;
    NResult handleMessage(const uint8_t* bytes, uint64_t length) override;

private:
    friend class QDPFileClientSessionJob;
    int64_t takeJobId();
    NResult handleServerCaps(uint8_t type, QDPFileMessage* message);
    NResult handleJobReply(uint8_t type, QDPFileMessage* message);
    NResult handleStatus(QDPFileMessageStatus* status);
    NResult handleSessionMessage(uint8_t type, QDPFileMessage* message);
    NResult handleSessionEnd(uint8_t type, QDPFileClientSessionJob* session, int64_t id);
    void finishJob(QDPFileClientJob* job);
    NRef<QDPFileClientJob> jobForId(int64_t id);
    NRef<QDPFileClientSessionJob> sessionForId(int64_t id);
    // Sends a FileStatus with the wire value of the failure; fails the session when it is live.
    void reportSessionFailure(int64_t id, NResult failure);
    // The send side (QDPFileClientSend.cpp).
    void queueSendSession(QDPFileClientSessionJob* session);
    static void sendThreadMain(QDPFileClient* self);
    void runSendThread();
    void runSendSession(QDPFileClientSessionJob* session);
    NResult sendItem(QDPFileClientSessionJob* session, NString* base, NString* relative);
    NResult sendFolder(QDPFileClientSessionJob* session, NString* path, NString* display, NString* relative,
                       NString* base, QDPFileMessageCreateItem* item);
    NResult sendFileData(QDPFileClientSessionJob* session, NString* path, NString* display,
                         QDPFileMessageCreateItem* item);
    // Sends the length bytes read into transferBuffer_ at kBlockHeadroom as one SessionFileData.
    NResult sendBlock(QDPFileClientSessionJob* session, uint64_t length);
    NResult waitForRoom(QDPFileClientSessionJob* session);

    ReadyCallbacks ready_;
    bool waitingForCaps_ = false;
    NRef<QDPFileMessageServerCaps> caps_;
    int64_t nextJobId_ = 0;
    std::vector<NRef<QDPFileClientJob>> jobs_;
    std::deque<NRef<QDPFileClientSessionJob>> sendQueue_;
    NRef<NThread> sendThread_;
    NConditionEvent wake_;
    NRef<NFileManager> files_;
    // Room in front of a file block for the message's length, type, session id and data length.
    static constexpr uint64_t kBlockHeadroom = kMessageHeadroom + 1 + 2 * kNVarintMaxLength;
    std::vector<uint8_t> transferBuffer_;  // a block read from a file, behind kBlockHeadroom bytes
    int64_t bytesReceived_ = 0;
    int64_t bytesSent_ = 0;
};
