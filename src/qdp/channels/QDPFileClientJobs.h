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

// Jobs answered only by a FileStatus (close, closeDir, createDir, delete, move).
class QDPFileClientJobResult : public QDPFileClientJobOf<MQDPFileJobWithResult> {
    N_OBJECT(QDPFileClientJobResult)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobResult)
        return QDPFileClientJobOf::cast(token);
    }
    QDPFileClientJobResult(QDPFileClient* client, int64_t id, QDPFileMessage* request)
        : QDPFileClientJobOf(client, id), request_(request) {}
    uint8_t replyType() const override { return kQDPFileStatus; }
    NRef<QDPFileMessage> request() override { return request_; }
    bool deliverReply(QDPFileMessage*) override { return true; }
    void deliverStatus(NResult status, NString* text) override;

private:
    NRef<QDPFileMessage> request_;
};

class QDPFileClientJobOpen : public QDPFileClientJobOf<MQDPFileJobOpen> {
    N_OBJECT(QDPFileClientJobOpen)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobOpen)
        return QDPFileClientJobOf::cast(token);
    }
    QDPFileClientJobOpen(QDPFileClient* client, int64_t id, QDPFileMessage* request)
        : QDPFileClientJobOf(client, id), request_(request) {}
    uint8_t replyType() const override { return kQDPFileOpenReply; }
    NRef<QDPFileMessage> request() override { return request_; }
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;

private:
    NRef<QDPFileMessage> request_;
};

class QDPFileClientJobRead : public QDPFileClientJobOf<MQDPFileJobRead> {
    N_OBJECT(QDPFileClientJobRead)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobRead)
        return QDPFileClientJobOf::cast(token);
    }
    QDPFileClientJobRead(QDPFileClient* client, int64_t id, QDPFileMessage* request, void* destination,
                         uint32_t length)
        : QDPFileClientJobOf(client, id), request_(request), destination_(destination), length_(length) {}
    uint8_t replyType() const override { return kQDPFileReadReply; }
    NRef<QDPFileMessage> request() override { return request_; }
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;

private:
    NRef<QDPFileMessage> request_;
    void* destination_;
    uint32_t length_;
};

class QDPFileClientJobWrite : public QDPFileClientJobOf<MQDPFileJobWrite> {
    N_OBJECT(QDPFileClientJobWrite)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobWrite)
        return QDPFileClientJobOf::cast(token);
    }
    QDPFileClientJobWrite(QDPFileClient* client, int64_t id, QDPFileMessage* request)
        : QDPFileClientJobOf(client, id), request_(request) {}
    uint8_t replyType() const override { return kQDPFileWriteReply; }
    NRef<QDPFileMessage> request() override { return request_; }
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;

private:
    NRef<QDPFileMessage> request_;
};

class QDPFileClientJobOpenDir : public QDPFileClientJobOf<MQDPFileJobOpenDir> {
    N_OBJECT(QDPFileClientJobOpenDir)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobOpenDir)
        return QDPFileClientJobOf::cast(token);
    }
    QDPFileClientJobOpenDir(QDPFileClient* client, int64_t id, QDPFileMessage* request)
        : QDPFileClientJobOf(client, id), request_(request) {}
    uint8_t replyType() const override { return kQDPFileOpenDirReply; }
    NRef<QDPFileMessage> request() override { return request_; }
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;

private:
    NRef<QDPFileMessage> request_;
};

class QDPFileClientJobReadDir : public QDPFileClientJobOf<MQDPFileJobReadDir> {
    N_OBJECT(QDPFileClientJobReadDir)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobReadDir)
        return QDPFileClientJobOf::cast(token);
    }
    QDPFileClientJobReadDir(QDPFileClient* client, int64_t id, QDPFileMessage* request)
        : QDPFileClientJobOf(client, id), request_(request) {}
    uint8_t replyType() const override { return kQDPFileDirEntries; }
    NRef<QDPFileMessage> request() override { return request_; }
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;

private:
    NRef<QDPFileMessage> request_;
};

class QDPFileClientJobPathStats : public QDPFileClientJobOf<MQDPFileJobPathStats> {
    N_OBJECT(QDPFileClientJobPathStats)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobPathStats)
        return QDPFileClientJobOf::cast(token);
    }
    QDPFileClientJobPathStats(QDPFileClient* client, int64_t id, QDPFileMessage* request)
        : QDPFileClientJobOf(client, id), request_(request) {}
    uint8_t replyType() const override { return kQDPFilePathStatsReply; }
    NRef<QDPFileMessage> request() override { return request_; }
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;

private:
    NRef<QDPFileMessage> request_;
};

class QDPFileClientJobGetIcon : public QDPFileClientJobOf<MQDPFileJobGetIcon> {
    N_OBJECT(QDPFileClientJobGetIcon)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobGetIcon)
        return QDPFileClientJobOf::cast(token);
    }
    QDPFileClientJobGetIcon(QDPFileClient* client, int64_t id, QDPFileMessage* request)
        : QDPFileClientJobOf(client, id), request_(request) {}
    uint8_t replyType() const override { return kQDPFileIcon; }
    NRef<QDPFileMessage> request() override { return request_; }
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;

private:
    NRef<QDPFileMessage> request_;
};

class QDPFileClientJobShares : public QDPFileClientJobOf<MQDPFileJobShares> {
    N_OBJECT(QDPFileClientJobShares)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDPFileClientJobShares)
        return QDPFileClientJobOf::cast(token);
    }
    QDPFileClientJobShares(QDPFileClient* client, int64_t id, QDPFileMessage* request)
        : QDPFileClientJobOf(client, id), request_(request) {}
    uint8_t replyType() const override { return kQDPFileSharesReply; }
    NRef<QDPFileMessage> request() override { return request_; }
    bool deliverReply(QDPFileMessage* reply) override;
    void deliverStatus(NResult status, NString* text) override;

private:
    NRef<QDPFileMessage> request_;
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
    // Calls the completion list (once, unless done already): marks the job done.
    void complete(NResult status, NString* text);
    void notifyItem(int32_t kind, NString* name);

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
