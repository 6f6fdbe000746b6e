// The job kinds of the FILE channel client: one class per operation, each with its prebuilt request
// and the delivery of its reply to its completion list; and the transfer session job with its
// progress and its receiving state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileHandle.h"
#include "qdp/channels/QDPFileClient.h"
#include "qdp/channels/QDPFileFolderPlatform.h"

// A job of one kind: the common part and the kind's interface.
template <class Interface>
class QDPFileClientJobOf : public QDPFileClientJob, public Interface {
public:
    void* cast(const char* token) override {
        N_CAST_AS(Interface)
        N_CAST_AS(MQDPFileJob)
        return QDPFileClientJob::cast(token);
    }
    void start() override { startJob(); }
    MQDPFileJob* jobInterface() override { return this; }
    NRef<Interface> self_() { return NRef<Interface>(static_cast<Interface*>(this)); }

protected:
    QDPFileClientJobOf(QDPFileClient* client, int64_t id) : QDPFileClientJob(client, id) {}
};

// A job that sends one prebuilt request and is answered by replies of one type.
template <class Interface, QDPFileMessageType ReplyType>
class QDPFileClientRequestJob : public QDPFileClientJobOf<Interface> {
public:
    QDPFileClientRequestJob(QDPFileClient* client, int64_t id, QDPFileMessage* request)
        : QDPFileClientJobOf<Interface>(client, id), request_(request) {}
    uint8_t replyType() const override { return ReplyType; }
    NRef<QDPFileMessage> request() override { return request_; }

private:
    NRef<QDPFileMessage> request_;
};

// Jobs answered only by a FileStatus (close, closeDir, createDir, delete, move).
class QDPFileClientJobResult : public QDPFileClientRequestJob<MQDPFileJobWithResult, kQDPFileStatus> {
    N_OBJECT(QDPFileClientJobResult)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobResult)
        return QDPFileClientRequestJob::cast(token);
    }
    using QDPFileClientRequestJob::QDPFileClientRequestJob;
    bool deliverReply(QDPFileMessage*) override { return true; }
    void deliverStatus(NResult status, NString* text) override;
};

class QDPFileClientJobOpen : public QDPFileClientRequestJob<MQDPFileJobOpen, kQDPFileOpenReply> {
    N_OBJECT(QDPFileClientJobOpen)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobOpen)
        return QDPFileClientRequestJob::cast(token);
    }
    using QDPFileClientRequestJob::QDPFileClientRequestJob;
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;
};

class QDPFileClientJobRead : public QDPFileClientRequestJob<MQDPFileJobRead, kQDPFileReadReply> {
    N_OBJECT(QDPFileClientJobRead)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobRead)
        return QDPFileClientRequestJob::cast(token);
    }
    QDPFileClientJobRead(QDPFileClient* client, int64_t id, QDPFileMessage* request, void* destination,
                         uint32_t length)
        : QDPFileClientRequestJob(client, id, request), destination_(destination), length_(length) {}
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;

private:
    void* destination_;
    uint32_t length_;
};

class QDPFileClientJobWrite : public QDPFileClientRequestJob<MQDPFileJobWrite, kQDPFileWriteReply> {
    N_OBJECT(QDPFileClientJobWrite)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobWrite)
        return QDPFileClientRequestJob::cast(token);
    }
    using QDPFileClientRequestJob::QDPFileClientRequestJob;
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;
};

class QDPFileClientJobOpenDir : public QDPFileClientRequestJob<MQDPFileJobOpenDir, kQDPFileOpenDirReply> {
    N_OBJECT(QDPFileClientJobOpenDir)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobOpenDir)
        return QDPFileClientRequestJob::cast(token);
    }
    using QDPFileClientRequestJob::QDPFileClientRequestJob;
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;
};

class QDPFileClientJobReadDir : public QDPFileClientRequestJob<MQDPFileJobReadDir, kQDPFileDirEntries> {
    N_OBJECT(QDPFileClientJobReadDir)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobReadDir)
        return QDPFileClientRequestJob::cast(token);
    }
    using QDPFileClientRequestJob::QDPFileClientRequestJob;
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;
};

class QDPFileClientJobPathStats
    : public QDPFileClientRequestJob<MQDPFileJobPathStats, kQDPFilePathStatsReply> {
    N_OBJECT(QDPFileClientJobPathStats)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobPathStats)
        return QDPFileClientRequestJob::cast(token);
    }
    using QDPFileClientRequestJob::QDPFileClientRequestJob;
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;
};

class QDPFileClientJobGetIcon : public QDPFileClientRequestJob<MQDPFileJobGetIcon, kQDPFileIcon> {
    N_OBJECT(QDPFileClientJobGetIcon)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobGetIcon)
        return QDPFileClientRequestJob::cast(token);
    }
    using QDPFileClientRequestJob::QDPFileClientRequestJob;
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;
};

class QDPFileClientJobShares : public QDPFileClientRequestJob<MQDPFileJobShares, kQDPFileSharesReply> {
    N_OBJECT(QDPFileClientJobShares)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobShares)
        return QDPFileClientRequestJob::cast(token);
    }
    using QDPFileClientRequestJob::QDPFileClientRequestJob;
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;
};

// A transfer session, sending or receiving.
class QDPFileClientSessionJob : public QDPFileClientJobOf<MQDPFileJobSession> {
    N_OBJECT(QDPFileClientSessionJob)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientSessionJob)
        return QDPFileClientJobOf::cast(token);
    }
    static constexpr int64_t kSpeedSampleMicroseconds = 2000000;
    // Before the first sample the speed is the mean since the first bytes, once this much has passed.
    static constexpr int64_t kFirstSpeedMicroseconds = 500000;

    QDPFileClientSessionJob(QDPFileClient* client, int64_t id, bool receive, NArray* localPaths,
                            NArray* remotePaths);
    void start() override;
    uint8_t replyType() const override { return kQDPFileStatus; }
    NRef<QDPFileMessage> request() override { return NRef<QDPFileMessage>(); }
    bool deliverReply(QDPFileMessage*) override { return true; }
    void deliverStatus(NResult status, NString* text) override;

    bool isReceive() const { return receive_; }
    NRef<NArray> localPaths() { return localPaths_; }
    NRef<NArray> remotePaths() { return remotePaths_; }
    QDPFileSessionProgress progress();
    void setTotals(const QDPFileStatistics& totals);
    void setCurrentItem(NString* item);
    void countItem(int32_t kind);
    void addBytes(int64_t count);
    // The same at a moment of the monotonic clock (microseconds): the speed is sampled every two
    // seconds, and until the first sample it is the mean since the first bytes.
    void addBytesAt(int64_t count, int64_t now);
    // Calls the completion list (once, unless done already): marks the job done.
    void complete(NResult status, NString* text);
    // Calls the item list, unless the job was cancelled or is done.
    void notifyItem(int32_t kind, NString* name);
    // Under the job's lock, which the two calls above copy the lists under.
    void removeCallbacksForTarget(MObject* target) override;

    // ---- receiving (reader thread, client's lock held) ----
    // Opens the local destination folder.
    NResult openDestination();
    NResult receiveItem(QDPFileMessageCreateItem* item);
    NResult receiveData(const uint8_t* bytes, uint64_t length);
    NResult receiveLevelUp();
    // Ends the file in progress at a message boundary: a file missing bytes is a failure.
    NResult endFileInProgress();
    // Closes and removes the part of the file in progress (after a failure or a cancel).
    void discardFileInProgress();
    bool hasFileInProgress() const { return file_ != nullptr; }
    // Applies the times of the folders still open, innermost first (the end of the session).
    void closeFolders();

private:
    struct OpenFolder {
        NRef<QDPFileFolder> folder;
        std::string name;  // in its parent
        NRef<NDictionary> attributes;
    };
    NResult receiveFile(QDPFileFolder* folder, const std::string& name, QDPFileMessageCreateItem* item);
    NResult receiveLink(QDPFileFolder* folder, const std::string& name, QDPFileMessageCreateItem* item);
    NResult receiveFolder(QDPFileFolder* folder, const std::string& name, QDPFileMessageCreateItem* item);
    NResult finishFile();
    std::string partNameFor(const std::string& name);
    static void applyAttributes(QDPFileFolder* folder, const std::string& name, NDictionary* attributes,
                                uint32_t keepMask, uint32_t addMode, bool times);

    const bool receive_;
    NRef<NArray> localPaths_;
    NRef<NArray> remotePaths_;
    QDPFileSessionProgress progress_;
    int64_t sampleTime_ = -1;
    int64_t sampleBytes_ = 0;
    bool speedSampled_ = false;
    // Receiving: the open folders from the destination down, the relative folder, the file in progress.
    std::vector<OpenFolder> folders_;
    NRef<NString> relativeFolder_;
    NRef<NFileHandle> file_;
    NRef<QDPFileFolder> fileFolder_;
    std::string fileName_;
    std::string partName_;
    NRef<NDictionary> fileAttributes_;
    uint64_t fileWritten_ = 0;
    uint64_t fileSize_ = 0;
    uint64_t longParts_ = 0;
};
