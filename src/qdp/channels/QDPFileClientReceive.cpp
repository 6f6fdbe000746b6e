// The receiving side of the FILE channel's sessions: the server's stream of statistics, items, file
// data and level-ups rebuilt under the local destination folder, and the session messages' dispatch.
#include <cmath>

#include "foundation/core/NLog.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/time/NDate.h"
#include "qdp/channels/QDPFileClientJobs.h"

namespace {

constexpr char kQDPFileClientReceiveTag[] = "QDPFileClient";
// A received name that is no plain name of one item.
constexpr NResult NResultFileBadName = -510;
// Permission bits a received item may keep: never set-user-id, set-group-id or sticky; files no
// execute bits either. Folders keep the owner's full access so their contents can be written.
constexpr uint32_t kFileModeMask = 0666;
constexpr uint32_t kFolderModeMask = 0777;
constexpr uint32_t kFolderOwnerMode = 0700;
// A new file gets the usual permissions (after the process's file-creation mask) until the peer's
// masked ones are applied.
constexpr uint32_t kPartMode = 0666;
// The longest name a folder entry may have here.
constexpr size_t kMaxNameBytes = 255;
// What statistics for a session the client does not know are answered with.
constexpr NResult NResultFileSessionUnknown = -14;

double dateSeconds(NDictionary* attributes, NString* key) {
    NDate* date = attributes ? ncast<NDate>(attributes->objectForKeyNoRetain(key)) : nullptr;
    return date ? date->timeIntervalSince1970() : -1.0;
}

}  // namespace

// The hidden name a file is written under until all its bytes arrived: ".<name>.part", or for a name
// too long for that, one made from the session and a counter.
std::string QDPFileClientSessionJob::partNameFor(const std::string& name) {
    std::string part = "." + name + ".part";
    if (part.size() <= kMaxNameBytes) return part;
    return ".session-" + std::to_string(id_) + "-" + std::to_string(++longParts_) + ".part";
}

// ---- the session job's receiving state ----

NResult QDPFileClientSessionJob::openDestination() {
    NString* path = ncast<NString>(localPaths_->count() ? localPaths_->objectAtIndexNoRetain(0) : nullptr);
    NRef<QDPFileFolder> root;
    NResult r = QDPFileFolder::openFolder(path, &root);
    if (r != NResultOK) return r;
    folders_.clear();
    folders_.push_back({root, std::string(), NRef<NDictionary>()});
    return NResultOK;
}

void QDPFileClientSessionJob::applyAttributes(QDPFileFolder* folder, const std::string& name,
                                              NDictionary* attributes, uint32_t keepMask, uint32_t addMode,
                                              bool times) {
    if (!attributes) return;
    NNumber* permissions = ncast<NNumber>(attributes->objectForKeyNoRetain(kNFilePosixPermissions));
    if (permissions && permissions->unsignedIntValue() != 0 && keepMask) {
        uint32_t mode = (permissions->unsignedIntValue() & keepMask) | addMode;
        if (folder->setPermissions(name, mode) != NResultOK)
            nlog(kQDPFileClientReceiveTag, nullptr, kNLogLevelDebug, "failed to set attributes to file %s",
                 name.c_str());
    }
    if (!times) return;
    double modified = dateSeconds(attributes, kNFileManagerFileModificationDate);
    double accessed = dateSeconds(attributes, kNFileManagerAccessDate);
    if ((modified >= 0 || accessed >= 0) && folder->setTimes(name, accessed, modified) != NResultOK)
        nlog(kQDPFileClientReceiveTag, nullptr, kNLogLevelDebug, "failed to set attributes to file %s",
             name.c_str());
}

NResult QDPFileClientSessionJob::receiveItem(QDPFileMessageCreateItem* item) {
    if (!QDPFTUtils::isValidItemName(item->name.get())) {
        nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "bad file name %N", item->name.get());
        return NResultFileBadName;
    }
    NResult r = endFileInProgress();
    if (r != NResultOK) return r;
    if (folders_.empty()) return NResultNotReady;
    QDPFileFolder* folder = folders_.back().folder.get();
    NRef<NString> relative =
        relativeFolder_ ? QDPFileClient::joinPath(relativeFolder_.get(), item->name.get()) : item->name;
    setCurrentItem(relative.get());
    std::string name = nutf8(item->name.get());
    if (folder->containsName(name)) return NResultFileExists;
    switch (item->kind) {
        case kQDPFileItemFile:
            notifyItem(kItemFile, relative.get());
            return receiveFile(folder, name, item);
        case kQDPFileItemLink:
            notifyItem(kItemLink, relative.get());
            return receiveLink(folder, name, item);
        case kQDPFileItemFolder:
            notifyItem(kItemFolder, relative.get());
            r = receiveFolder(folder, name, item);
            if (r == NResultOK) relativeFolder_ = relative;
            return r;
        default:
            return NResultOK;  // other kinds are skipped
    }
}

NResult QDPFileClientSessionJob::receiveFile(QDPFileFolder* folder, const std::string& name,
                                             QDPFileMessageCreateItem* item) {
    nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "create file %s len %lld", name.c_str(),
         (long long)item->size);
    std::string part = partNameFor(name);
    NRef<NFileHandle> handle;
    NResult r = folder->createFile(part, kPartMode, &handle);
    if (r != NResultOK) {
        nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "error creating fh for write %d", r.code());
        return r;
    }
    countItem(kItemFile);
    file_ = handle;
    fileFolder_ = NRef<QDPFileFolder>(folder);
    fileName_ = name;
    partName_ = part;
    fileAttributes_ = item->attributes;
    fileWritten_ = 0;
    fileSize_ = item->size;
    return fileSize_ == 0 ? finishFile() : NResultOK;
}

NResult QDPFileClientSessionJob::receiveLink(QDPFileFolder* folder, const std::string& name,
                                             QDPFileMessageCreateItem* item) {
    nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "create symlink %s", name.c_str());
    NResult r = folder->createSymbolicLink(name, nutf8(item->linkTarget.get()));
    if (r != NResultOK) {
        nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "error creating symlink %d", r.code());
        return r;
    }
    applyAttributes(folder, name, item->attributes.get(), 0, 0, true);
    countItem(kItemLink);
    return NResultOK;
}

NResult QDPFileClientSessionJob::receiveFolder(QDPFileFolder* folder, const std::string& name,
                                               QDPFileMessageCreateItem* item) {
    nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "create folder %s", name.c_str());
    NRef<QDPFileFolder> created;
    NResult r = folder->createFolder(name, kFolderOwnerMode, &created);
    if (r != NResultOK) {
        nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "error creating folder %d", r.code());
        return r;
    }
    applyAttributes(folder, name, item->attributes.get(), kFolderModeMask, kFolderOwnerMode, false);
    countItem(kItemFolder);
    folders_.push_back({created, name, item->attributes});
    return NResultOK;
}

NResult QDPFileClientSessionJob::receiveData(const uint8_t* bytes, uint64_t length) {
    if (!file_) return NResultFileNotFound;
    client_->addBytesReceived(int64_t(length));
    if (length > fileSize_ - fileWritten_) {
        nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "data beyond the announced size of %s, fail",
             fileName_.c_str());
        return NResultOverflow;
    }
    uint64_t written = 0;
    NResult r = file_->writeData(bytes, length, &written);
    if (r != NResultOK) return r;
    if (written != length) {
        nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "Mismated written file size, fail");
        return NResultIncomplete;
    }
    addBytes(int64_t(length));
    fileWritten_ += length;
    if (fileWritten_ < fileSize_) return NResultOK;
    nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "file finished");
    return finishFile();
}

NResult QDPFileClientSessionJob::finishFile() {
    NRef<NFileHandle> handle = file_;
    file_ = nullptr;
    applyAttributes(fileFolder_.get(), partName_, fileAttributes_.get(), kFileModeMask, 0, false);
    NResult r = handle->closeFile();
    if (r == NResultOK) {
        // The times last, after the data and the permissions changed them.
        applyAttributes(fileFolder_.get(), partName_, fileAttributes_.get(), 0, 0, true);
        r = fileFolder_->renameWithoutReplacing(partName_, fileName_);
    }
    if (r != NResultOK) (void)fileFolder_->removeFile(partName_);  // the failure is what counts
    fileFolder_ = nullptr;
    return r;
}

NResult QDPFileClientSessionJob::endFileInProgress() {
    if (!file_) return NResultOK;
    nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "file %s ended after %llu of %llu bytes, fail",
         fileName_.c_str(), (unsigned long long)fileWritten_, (unsigned long long)fileSize_);
    discardFileInProgress();
    return NResultEOF;
}

void QDPFileClientSessionJob::discardFileInProgress() {
    if (!file_) return;
    // The descriptor closes with the last reference; the part goes now.
    file_ = nullptr;
    if (fileFolder_) (void)fileFolder_->removeFile(partName_);  // gone already is fine
    fileFolder_ = nullptr;
}

NResult QDPFileClientSessionJob::receiveLevelUp() {
    NResult r = endFileInProgress();
    if (r != NResultOK) return r;
    if (folders_.size() <= 1) return NResultNoPermission;
    OpenFolder done = folders_.back();
    folders_.pop_back();
    applyAttributes(folders_.back().folder.get(), done.name, done.attributes.get(), 0, 0, true);
    relativeFolder_ = QDPFileClient::parentPath(relativeFolder_.get());
    nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "level up to %s",
         relativeFolder_ ? relativeFolder_->UTF8String() : "(null)");
    return NResultOK;
}

void QDPFileClientSessionJob::closeFolders() {
    while (folders_.size() > 1) {
        OpenFolder done = folders_.back();
        folders_.pop_back();
        applyAttributes(folders_.back().folder.get(), done.name, done.attributes.get(), 0, 0, true);
    }
}

// ---- the client's dispatch ----

NRef<QDPFileClientSessionJob> QDPFileClient::sessionForId(int64_t id) {
    NRef<QDPFileClientJob> job = jobForId(id);
    QDPFileClientSessionJob* session = job ? ncast<QDPFileClientSessionJob>(job.get()) : nullptr;
    return NRef<QDPFileClientSessionJob>(session);
}

void QDPFileClient::reportSessionFailure(int64_t id, NResult failure) {
    QDPFileMessageStatus status;
    status.jobId = id;
    status.status = QDPFTUtils::wireStatusForResult(failure);
    (void)sendMessage(&status);  // a broken channel is reported by the transport
    NRef<QDPFileClientSessionJob> session = sessionForId(id);
    if (!session || session->isCancelled()) return;
    session->discardFileInProgress();
    session->complete(failure, nullptr);
}

NResult QDPFileClient::handleSessionMessage(uint8_t type, QDPFileMessage* message) {
    int64_t id = message->jobId;
    NRef<QDPFileClientSessionJob> session = sessionForId(id);
    if (type == kQDPFileSessionFinish || type == kQDPFileSessionCancel)
        return handleSessionEnd(type, session.get(), id);
    if (session && !session->isReceive()) session = nullptr;  // a send session takes no items
    if (type == kQDPFileSessionStatistics) {
        QDPFileStatistics& stats = ncast<QDPFileMessageStatistics>(message)->statistics;
        nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug,
             "Got stats: files %lld, folders %lld, forks %lld", (long long)stats.files,
             (long long)stats.folders, 0LL);
    }
    if (!session) {
        nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "bad session from server");
        reportSessionFailure(id,
                             type == kQDPFileSessionStatistics ? NResultFileSessionUnknown : NResultNotFound);
        return NResultOK;
    }
    if (session->isCancelled()) {
        nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug,
             "session %lld is already cancelled (message %d)", (long long)id, int(type));
        return NResultOK;
    }
    NResult r = NResultOK;
    if (type == kQDPFileSessionStatistics) {
        session->setTotals(ncast<QDPFileMessageStatistics>(message)->statistics);
    } else if (type == kQDPFileSessionCreateItem) {
        r = session->receiveItem(ncast<QDPFileMessageCreateItem>(message));
    } else if (type == kQDPFileSessionFileData) {
        NData* data = ncast<QDPFileMessageFileData>(message)->data.get();
        r = session->receiveData(data ? data->bytes() : nullptr, data ? data->length() : 0);
    } else if (type == kQDPFileSessionLevelUp) {
        r = session->receiveLevelUp();
    }
    if (r != NResultOK) reportSessionFailure(id, r);
    return NResultOK;
}

NResult QDPFileClient::handleSessionEnd(uint8_t type, QDPFileClientSessionJob* session, int64_t id) {
    bool finish = type == kQDPFileSessionFinish;
    if (!session) {
        nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug,
             finish ? "Bad session for finish %lld" : "Bad session for cancel %lld", (long long)id);
        reportSessionFailure(id, NResultNotFound);
        return NResultOK;
    }
    NRef<QDPFileClientSessionJob> held(session);
    if (!finish) {
        QDPFileMessageStatus status;
        status.jobId = id;
        status.status = QDPFTUtils::wireStatusForResult(NResultCancelled);
        (void)sendMessage(&status);  // a broken channel is reported by the transport
        session->discardFileInProgress();
        finishJob(session);
        return NResultOK;
    }
    nlog(kQDPFileClientReceiveTag, this, kNLogLevelDebug, "Session finish %lld", (long long)id);
    NResult result = session->isCancelled() ? NResultOK : session->endFileInProgress();
    if (result == NResultOK) session->closeFolders();
    QDPFileMessageStatus status;
    status.jobId = id;
    status.status = QDPFTUtils::wireStatusForResult(result);
    (void)sendMessage(&status);  // a broken channel is reported by the transport
    session->complete(result, nullptr);
    finishJob(session);
    return NResultOK;
}
