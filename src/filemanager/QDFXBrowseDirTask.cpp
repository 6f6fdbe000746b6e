#include "filemanager/QDFXBrowseDirTask.h"

#include "foundation/core/NLog.h"
#include "foundation/core/NResult.h"

namespace {

constexpr char kQDFXBrowseDirTaskTag[] = "FXTask";

}  // namespace

QDFXBrowseDirTask::QDFXBrowseDirTask(bool isLocal_, MQDPFileAsync* fileAPI_, NString* separator_,
                                     NString* directory_)
    : fileAPI(fileAPI_), directory(directory_), entries(NMutableArray::array()) {
    isLocal = isLocal_;
    separator = NRef<NString>(separator_);
    path = NRef<NString>(directory_);
    isListed = false;
}

void* QDFXBrowseDirTask::cast(const char* token) {
    N_CAST_AS(QDFXBrowseDirTask)
    return QDFXTask::cast(token);
}

NRef<NString> QDFXBrowseDirTask::title() {
    NRef<NMutableString> text = NMutableString::string();
    text->appendString(
        qdfxText(isLocal ? "Browse local" : "Browse", "[Desktop] FT Task - name; path follows").get());
    text->appendUTF8String(" (");
    text->appendString(qdfxLastComponent(directory.get()).get());
    text->appendUTF8String(")");
    return text;
}

void QDFXBrowseDirTask::start() {
    nlog(kQDFXBrowseDirTaskTag, nullptr, kNLogLevelDebug, "{%p} starting BrowseDir task: path: [%s].", this,
         qdfxLogPath(directory.get()));
    NRef<NMutableString> line = NMutableString::string();
    line->appendString(qdfxText("Browse:", "[Desktop] FT Task - event").get());
    line->appendUTF8String(" ");
    if (NRef<NString> shown = sidePath(directory.get())) line->appendString(shown.get());
    postEvent(line.get());
    NRef<MQDPFileJobOpenDir> open = fileAPI->openDir(directory.get());
    if (open) {
        open->completionCallbacks.addFunctionOnRunLoop(this, &QDFXBrowseDirTask::onOpen, runLoop.get());
        job = NRef<MQDPFileJob>(open.get());
        open->start();
    }
    notifyState();
}

bool QDFXBrowseDirTask::waitsFor(MObject* resultJob) {
    // A result after the end or the cancel, or of a job given up, changes nothing.
    return !isFinished && job && resultJob == static_cast<MObject*>(job.get());
}

void QDFXBrowseDirTask::onOpen(QDFXBrowseDirTask* self, NRef<MQDPFileJobOpenDir> openJob, int32_t status,
                               uint32_t folderHandle) {
    if (!self->waitsFor(openJob.get())) return;
    nlog(kQDFXBrowseDirTaskTag, nullptr, kNLogLevelDebug, "{%p} OpenDir result: %d, handle %u.", self, status,
         folderHandle);
    if (status != 0) {
        self->postEvent(
            qdfxFormat("Browse: open error: %s", "[Desktop] File Operation - event", nresultName(status))
                .get());
        self->result = status;
        self->isListed = true;
        self->isFinished = true;
        self->job = nullptr;
        self->notifyState();
        return;
    }
    self->handle = folderHandle;
    self->readNext();
}

void QDFXBrowseDirTask::readNext() {
    NRef<MQDPFileJobReadDir> read = fileAPI->readDir(handle, kReadBatch);
    job = NRef<MQDPFileJob>(read.get());
    if (!read) return;
    read->completionCallbacks.addFunctionOnRunLoop(this, &QDFXBrowseDirTask::onRead, runLoop.get());
    read->start();
}

void QDFXBrowseDirTask::closeFolder() {
    NRef<MQDPFileJobWithResult> close = fileAPI->closeDir(handle);
    job = NRef<MQDPFileJob>(close.get());
    if (!close) return;
    close->completionCallbacks.addFunctionOnRunLoop(this, &QDFXBrowseDirTask::onClose, runLoop.get());
    close->start();
}

void QDFXBrowseDirTask::onRead(QDFXBrowseDirTask* self, NRef<MQDPFileJobReadDir> readJob, int32_t status,
                               NRef<NArray> batch) {
    if (!self->waitsFor(readJob.get())) return;
    uint64_t count = batch ? batch->count() : 0;
    nlog(kQDFXBrowseDirTaskTag, nullptr, kNLogLevelDebug, "{%p} ReadDir result: %d, entries: %d.", self,
         status, int32_t(count));
    self->result = status;
    if (status == 0) {
        // The batch size only bounds a read: the loop goes on after every successful one, empty too.
        for (uint64_t i = 0; i < count; ++i) {
            QDPFileDirEntry* entry = ncast<QDPFileDirEntry>(batch->objectAtIndexNoRetain(i));
            if (entry && entry->name) self->entries->addObject(entry);
        }
        self->readNext();
        return;
    }
    if (status != NResultEOF.code()) {
        self->postEvent(
            qdfxFormat("Browse: error: %s", "[Desktop] FT Task - event", nresultName(status)).get());
        self->isListed = true;
        self->notifyState();
        if (self->isFinished) return;  // an observer cancelled the task
    }
    self->closeFolder();
}

void QDFXBrowseDirTask::onClose(QDFXBrowseDirTask* self, NRef<MQDPFileJobWithResult> closeJob, int32_t status,
                                NRef<NString>) {
    if (!self->waitsFor(closeJob.get())) return;
    nlog(kQDFXBrowseDirTaskTag, nullptr, kNLogLevelDebug, "{%p} CloseDir result: %d.", self, status);
    if (self->result == NResultEOF.code()) self->result = 0;  // the end of the folder is success
    if (status != 0) {
        self->postEvent(
            qdfxFormat("Browse: close error: %s", "[Desktop] FT Task - event", nresultName(status)).get());
        if (self->result == 0) self->result = status;
        self->isListed = true;
    }
    uint64_t count = self->entries->count();
    if (count)
        self->postEvent(qdfxFormat("Browse: done, got %llu item(s).", "[Desktop] FT Task - event",
                                   (unsigned long long)count)
                            .get());
    else
        self->postEvent(qdfxText("Browse: directory is empty", "[Desktop] FT Task - event").get());
    self->isFinished = true;
    self->job = nullptr;
    self->notifyState();
}

void QDFXBrowseDirTask::cancel(bool silently) {
    if (job) {
        fileAPI->cancelJob(job.get());
        job = nullptr;
    }
    if (silently || isFinished) return;
    result = NResultCancelled.code();
    isFinished = true;
    notifyState();
    postEvent(qdfxText("Browse: canceled.", "[Desktop] FT Task - event").get());
}
