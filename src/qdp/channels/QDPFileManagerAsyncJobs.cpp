// The jobs of the local asynchronous file manager and its open-handle records.
#include "qdp/channels/QDPFileManagerAsync.h"

#include <cstring>
#include <vector>

#include "foundation/NFileIconExtractor.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/time/NDate.h"
#include "qdp/QDPUnlocked.h"
#include "qdp/channels/QDPFileManagerAsyncPlatform.h"

namespace {

bool isAbsolute(NString* path) {
    return path && path->length() > 0 && path->characterAtIndex(0) == u'/';
}

}  // namespace

void* QDPFileManagerAsyncHandle::cast(const char* token) {
    N_CAST_AS(QDPFileManagerAsyncHandle)
    return NObject::cast(token);
}

// ---- the common part ----

void* QDPFileManagerAsyncJob::cast(const char* token) {
    N_CAST_AS(QDPFileManagerAsyncJob)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDPFileCancellator)
    return nullptr;
}

bool QDPFileManagerAsyncJob::isCancelled() {
    NLockGuard guard(lock_);
    return cancelled_;
}

void QDPFileManagerAsyncJob::markCancelled() {
    NLockGuard guard(lock_);
    cancelled_ = true;
}

namespace {

// A result reaches the job's lists on the main thread only if the job was not cancelled in the
// meantime: the worker may have posted it just before the cancel, and whoever cancelled may be gone.
template <class J, class... Params>
void deliverUnlessCancelled(J* job, void (*function)(J*, Params...), Params... values) {
    if (!job->isCancelled()) function(job, std::move(values)...);
}

}  // namespace

template <class J, class... Params, class... Values>
void QDPFileManagerAsyncJob::post(J* job, void (*function)(J*, Params...), Values&&... values) {
    NRef<NVoidSelector> call = NSelectorWithTarget::initWithFunctionAndArguments(
        job, &deliverUnlessCancelled<J, Params...>, function, std::forward<Values>(values)...);
    NRunLoop::performSelector(call.get(), nullptr, false);
}

#define QDP_JOB_CAST(Class, Interface)                               \
    void* Class::cast(const char* token) {                           \
        N_CAST_AS(Class)                                             \
        if (void* p = QDPFileManagerAsyncJob::cast(token)) return p; \
        N_CAST_AS(MQDPFileJob)                                       \
        N_CAST_AS(Interface)                                         \
        return nullptr;                                              \
    }

QDP_JOB_CAST(QDPFileManagerAsyncOpen, MQDPFileJobOpen)
QDP_JOB_CAST(QDPFileManagerAsyncRead, MQDPFileJobRead)
QDP_JOB_CAST(QDPFileManagerAsyncWrite, MQDPFileJobWrite)
QDP_JOB_CAST(QDPFileManagerAsyncOp, MQDPFileJobWithResult)
QDP_JOB_CAST(QDPFileManagerAsyncOpenDir, MQDPFileJobOpenDir)
QDP_JOB_CAST(QDPFileManagerAsyncReadDir, MQDPFileJobReadDir)
QDP_JOB_CAST(QDPFileManagerAsyncGetIcon, MQDPFileJobGetIcon)

void* QDPFileManagerAsyncPathStats::cast(const char* token) {
    N_CAST_AS(QDPFileManagerAsyncPathStats)
    if (void* p = QDPFileManagerAsyncJob::cast(token)) return p;
    N_CAST_AS(MQDPFileJob)
    N_CAST_AS(MQDPFileJobPathStats)
    N_CAST_AS(MQDPFTUtilsStatsProgress)
    return nullptr;
}

// ---- open ----

QDPFileManagerAsyncOpen::QDPFileManagerAsyncOpen(QDPFileManagerAsync* manager, int64_t jobId, NString* path,
                                                 int32_t accessMode, int32_t disposition)
    : QDPFileManagerAsyncJob(manager, jobId),
      accessMode_(accessMode),
      disposition_(disposition),
      path_(path) {}

void QDPFileManagerAsyncOpen::deliver(QDPFileManagerAsyncOpen* job, int32_t status, uint32_t handle,
                                      uint64_t size) {
    job->completionCallbacks.perform(NRef<MQDPFileJobOpen>(job), status, handle, size);
}

// Opens the file (the manager's lock left) and finds its size; a file that cannot be sized is
// closed again, since no handle to it reaches the caller.
NResult QDPFileManagerAsyncOpen::openFile(NRef<NFileHandle>* file, uint64_t* size) {
    int32_t disposition = disposition_ & 7;
    bool reading = accessMode_ == kQDPFileAsyncAccessRead;
    if (!reading && (accessMode_ != kQDPFileAsyncAccessWrite || disposition > kQDPFileAsyncTruncateExisting))
        return NResultInvalidArguments;
    QDPUnlocked unlocked(manager_->lock());
    NResult result = reading ? qdpLocalOpenForReading(path_.get(), file)
                             : qdpLocalOpenForWriting(path_.get(), disposition, file);
    if (result != NResultOK) return result;
    int64_t end = (*file)->seekToEndOfFile();
    result = end < 0 ? NResultFail : (*file)->seekToFileOffset(0);
    if (result != NResultOK) {
        (void)(*file)->closeFile();  // unusable: the size is the first thing a caller needs
        *file = nullptr;
        return result;
    }
    *size = static_cast<uint64_t>(end);
    return NResultOK;
}

void QDPFileManagerAsyncOpen::run() {
    NRef<NFileHandle> file;
    uint64_t size = 0;
    NResult result = openFile(&file, &size);
    if (isCancelled()) {
        if (file) (void)file->closeFile();  // nobody learns the handle, so nobody could close it
        return;
    }
    if (result != NResultOK) return post(this, &deliver, result.code(), 0u, uint64_t{0});
    NRef<QDPFileManagerAsyncHandle> handle = nnew<QDPFileManagerAsyncHandle>();
    handle->file = file;
    uint32_t id = manager_->addHandle(handle.get());
    post(this, &deliver, 0, id, size);
}

// ---- read and write ----

void QDPFileManagerAsyncRead::deliver(QDPFileManagerAsyncRead* job, int32_t status, uint64_t count) {
    job->completionCallbacks.perform(NRef<MQDPFileJobRead>(job), status, count);
}

void QDPFileManagerAsyncRead::run() {
    QDPFileManagerAsyncHandle* handle = manager_->findHandle(handleId_);
    if (!handle || !handle->file)
        return post(this, &deliver, kQDPFileResultUnknownHandle.code(), uint64_t{0});
    NRef<NFileHandle> file = handle->file;
    uint64_t count = 0;
    NResult result;
    // The bytes land in the job's own buffer first: once `cancel` has returned, the caller may free
    // its memory, so it is written to only under the job's lock and only while not cancelled.
    std::vector<uint8_t> bytes(length_);
    {
        QDPUnlocked unlocked(manager_->lock());
        result = qdpLocalReadAt(file.get(), offset_, bytes.data(), length_, &count);
    }
    {
        NLockGuard guard(lock_);
        if (cancelled_) return;
        if (count > 0) std::memcpy(destination_, bytes.data(), count);
    }
    if (result == NResultOK && count == 0 && length_ > 0) result = NResultEOF;
    post(this, &deliver, result.code(), count);
}

QDPFileManagerAsyncWrite::QDPFileManagerAsyncWrite(QDPFileManagerAsync* manager, int64_t jobId,
                                                   uint32_t handle, uint64_t offset, const void* source,
                                                   uint64_t length)
    : QDPFileManagerAsyncJob(manager, jobId), offset_(offset), length_(length), handleId_(handle) {
    if (source || length == 0) data_ = NData::dataWithBytes(source, length);
}

void QDPFileManagerAsyncWrite::deliver(QDPFileManagerAsyncWrite* job, int32_t status, uint64_t count) {
    job->completionCallbacks.perform(NRef<MQDPFileJobWrite>(job), status, count);
}

void QDPFileManagerAsyncWrite::run() {
    QDPFileManagerAsyncHandle* handle = manager_->findHandle(handleId_);
    if (!handle || !handle->file)
        return post(this, &deliver, kQDPFileResultUnknownHandle.code(), uint64_t{0});
    if (!data_) return post(this, &deliver, NResultInvalidArguments.code(), uint64_t{0});
    NRef<NFileHandle> file = handle->file;
    uint64_t count = 0;
    NResult result;
    {
        QDPUnlocked unlocked(manager_->lock());
        result = qdpLocalWriteAt(file.get(), offset_, data_->bytes(), length_, &count);
    }
    if (isCancelled()) return;
    post(this, &deliver, result.code(), count);
}

// ---- close, closeDir, createDir, deleteItem, moveItem ----

void QDPFileManagerAsyncOp::deliver(QDPFileManagerAsyncOp* job, int32_t status, NRef<NString> path) {
    job->completionCallbacks.perform(NRef<MQDPFileJobWithResult>(job), status, std::move(path));
}

NResult QDPFileManagerAsyncOp::closeHandle(bool folder) {
    QDPFileManagerAsyncHandle* handle = manager_->findHandle(handleId_);
    if (!handle || (folder ? !handle->enumerator : !handle->file)) return kQDPFileResultUnknownHandle;
    NResult result = folder ? NResultOK : handle->file->closeFile();
    manager_->removeHandle(handleId_);
    return result;
}

// Deletes and moves walk whole trees: the manager's lock is left meanwhile, and the walk stops at the
// next entry once the job is cancelled.
NResult QDPFileManagerAsyncOp::removeOrMove() {
    QDPUnlocked unlocked(manager_->lock());
    QDPLocalCancelCheck cancelled = [this] { return isCancelled(); };
    if (operation_ == kDelete) return qdpLocalRemoveItem(path_.get(), cancelled);
    return qdpLocalMoveItem(path_.get(), secondPath_.get(), cancelled);
}

void QDPFileManagerAsyncOp::run() {
    NResult result = NResultOK;
    switch (operation_) {
        case kClose:
        case kCloseDir:
            return post(this, &deliver, closeHandle(operation_ == kCloseDir).code(), NRef<NString>());
        case kCreateDir:
            result = path_ ? manager_->fileManager()->createDirectory(path_.get(), createParents_)
                           : NResultInvalidArguments;
            break;
        case kDelete:
        case kMove:
            result = removeOrMove();
            break;
    }
    post(this, &deliver, result.code(), path_);
}

// ---- folders ----

void QDPFileManagerAsyncOpenDir::deliver(QDPFileManagerAsyncOpenDir* job, int32_t status, uint32_t handle) {
    job->completionCallbacks.perform(NRef<MQDPFileJobOpenDir>(job), status, handle);
}

void QDPFileManagerAsyncOpenDir::run() {
    NResult result = NResultOK;
    NRef<NDirectoryEnumerator> enumerator;
    {
        QDPUnlocked unlocked(manager_->lock());
        enumerator = manager_->fileManager()->enumeratorAtPath(path_.get(), &result);
    }
    if (isCancelled()) return;
    if (!enumerator) return post(this, &deliver, (result < NResultOK ? result : NResultFail).code(), 0u);
    NRef<QDPFileManagerAsyncHandle> handle = nnew<QDPFileManagerAsyncHandle>();
    handle->enumerator = enumerator;
    handle->path = path_;
    uint32_t id = manager_->addHandle(handle.get());
    post(this, &deliver, 0, id);
}

void QDPFileManagerAsyncReadDir::deliver(QDPFileManagerAsyncReadDir* job, int32_t status,
                                         NRef<NArray> entries) {
    job->completionCallbacks.perform(NRef<MQDPFileJobReadDir>(job), status, std::move(entries));
}

NRef<QDPFileDirEntry> QDPFileManagerAsyncReadDir::entryFor(QDPFileManagerAsyncHandle* handle, NString* name) {
    NDirectoryEnumerator* enumerator = handle->enumerator.get();
    NRef<QDPFileDirEntry> entry = nnew<QDPFileDirEntry>();
    NRef<NString> type = enumerator->fileType();
    entry->type = static_cast<uint8_t>(nfileTypeCode(type.get()));
    entry->size = enumerator->fileSize();
    entry->name = NRef<NString>(name);
    NRef<NDictionary> attributes = enumerator->fileAttributes();
    if (attributes) {
        NRef<NNumber> hidden = attributes->numberForKey(kNFileManagerHidden);
        entry->hidden = hidden && hidden->boolValue();
        entry->creationDate = attributes->dateForKey(kNFileManagerFileCreationDate);
        entry->modificationDate = attributes->dateForKey(kNFileManagerFileModificationDate);
    }
    if (entry->type == 3) {
        NFileManager* files = manager_->fileManager();
        NRef<NString> linkPath = handle->path->stringByAppendingPathComponent(name);
        NRef<NString> destination;
        if (files->destinationOfSymbolicLinkAtPath(linkPath.get(), &destination) == NResultOK &&
            destination) {
            // A relative destination is taken from the link's folder, an absolute one as it is.
            NRef<NString> target = isAbsolute(destination.get())
                                       ? destination
                                       : handle->path->stringByAppendingPathComponent(destination.get());
            NRef<NDictionary> targetAttributes = files->attributesOfItemAtPath(target.get());
            NRef<NString> targetType =
                targetAttributes ? targetAttributes->stringForKey(kNFileManagerFileType) : nullptr;
            if (targetType) {
                entry->hasLinkTargetType = true;
                entry->linkTargetType = static_cast<uint8_t>(nfileTypeCode(targetType.get()));
            }
        }
    }
    return entry;
}

void QDPFileManagerAsyncReadDir::run() {
    NRef<NMutableArray> entries = NMutableArray::array();
    QDPFileManagerAsyncHandle* handle = manager_->findHandle(handleId_);
    if (!handle || !handle->enumerator)
        return post(this, &deliver, kQDPFileResultUnknownHandle.code(), NRef<NArray>(entries.get()));
    while (entries->count() < entryCount_) {
        NRef<NString> name = ncast<NString>(handle->enumerator->nextObject());
        if (!name) break;
        entries->addObject(entryFor(handle, name.get()).get());
    }
    NResult status = entries->count() > 0 ? NResultOK : NResultEOF;
    post(this, &deliver, status.code(), NRef<NArray>(entries.get()));
}

// ---- statistics ----

void QDPFileManagerAsyncPathStats::deliver(QDPFileManagerAsyncPathStats* job, int32_t status,
                                           QDPFileStatistics statistics, NRef<NString> lastPath) {
    job->completionCallbacks.perform(NRef<MQDPFileJobPathStats>(job), status, statistics,
                                     std::move(lastPath));
}

void QDPFileManagerAsyncPathStats::run() {
    QDPFileStatistics statistics;
    NRef<NString> lastPath;
    NResult result;
    {
        QDPUnlocked unlocked(manager_->lock());
        result = QDPFTUtils::statsForPath(path_.get(), &statistics, &lastPath, this);
    }
    if (isCancelled()) return;
    post(this, &deliver, result.code(), statistics, lastPath);
}

void QDPFileManagerAsyncPathStats::progress(const QDPFileStatistics& statistics) {
    {
        NLockGuard guard(lock_);
        statistics_ = statistics;
        int64_t now = NClock::monotonicMicroseconds();
        if (reported_ && now - lastReport_ < kProgressIntervalMicroseconds) return;
        reported_ = true;
        lastReport_ = now;
    }
    progressCallbacks.perform(NRef<MQDPFileJobPathStats>(this), statistics);
}

// ---- icons ----

void QDPFileManagerAsyncGetIcon::deliver(QDPFileManagerAsyncGetIcon* job, int32_t status, int64_t iconId,
                                         NRef<NData> image, NRef<NString> path) {
    job->completionCallbacks.perform(NRef<MQDPFileJobGetIcon>(job), status, iconId, std::move(image),
                                     std::move(path));
}

void QDPFileManagerAsyncGetIcon::run() {
    NFileIconExtractor* extractor = manager_->iconExtractor();
    NRef<NData> image;
    int64_t iconId = 0;
    {
        QDPUnlocked unlocked(manager_->lock());
        bool seenBefore = false;
        if (extractor) image = extractor->iconForPath(path_.get(), &iconId, &seenBefore);
    }
    if (isCancelled()) return;
    post(this, &deliver, (image ? NResultOK : NResultFail).code(), iconId, image, path_);
}

#undef QDP_JOB_CAST
