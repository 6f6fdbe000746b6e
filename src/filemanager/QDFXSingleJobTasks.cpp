#include "filemanager/QDFXSingleJobTasks.h"

#include "foundation/core/NLog.h"
#include "foundation/core/NResult.h"

namespace {

constexpr char kQDFXSingleJobTasksTag[] = "FXTask";

// Whether a result is the one of the job the task waits for: after the end, after a cancel, or for
// another job, it changes nothing.
bool singleJobWaitsFor(QDFXTask* task, MQDPFileJob* waited, MObject* resultJob) {
    return !task->isFinished && waited && resultJob == static_cast<MObject*>(waited);
}

// Cancels and drops the job the task waits for.
void singleJobDrop(MQDPFileAsync* fileAPI, NRef<MQDPFileJob>* job) {
    if (!*job) return;
    fileAPI->cancelJob(job->get());
    *job = nullptr;
}

NRef<NString> singleJobTitle(const char* word, const char* comment, NString* item) {
    NRef<NMutableString> text = NMutableString::string();
    text->appendString(qdfxText(word, comment).get());
    if (item) {
        text->appendUTF8String(" (");
        text->appendString(qdfxLastComponent(item).get());
        text->appendUTF8String(")");
    }
    return text;
}

}  // namespace

// ---- create ----

QDFXCreateDirTask::QDFXCreateDirTask(bool isLocal_, MQDPFileAsync* fileAPI_, NString* separator_,
                                     NString* directory_)
    : fileAPI(fileAPI_), directory(directory_) {
    isLocal = isLocal_;
    separator = NRef<NString>(separator_);
    path = NRef<NString>(directory_);
    isListed = true;
}

void* QDFXCreateDirTask::cast(const char* token) {
    N_CAST_AS(QDFXCreateDirTask)
    return QDFXTask::cast(token);
}

NRef<NString> QDFXCreateDirTask::title() {
    return singleJobTitle(isLocal ? "Create local directory" : "Create directory",
                          "[Desktop] FT Task - name; path follows", directory.get());
}

void QDFXCreateDirTask::start() {
    nlog(kQDFXSingleJobTasksTag, nullptr, kNLogLevelDebug, "starting CreateDir task: path: [%s].",
         qdfxLogPath(directory.get()));
    NRef<NMutableString> line = NMutableString::string();
    line->appendString(qdfxText("Create:", "[Desktop] FT Task - event; path follows").get());
    line->appendUTF8String(" ");
    if (NRef<NString> shown = sidePath(directory.get())) line->appendString(shown.get());
    postEvent(line.get());
    NRef<MQDPFileJobWithResult> create = fileAPI->createDir(directory.get(), true);
    if (create) {
        create->completionCallbacks.addFunctionOnRunLoop(this, &QDFXCreateDirTask::onResult, runLoop.get());
        job = NRef<MQDPFileJob>(create.get());
        create->start();
    }
    notifyState();
}

void QDFXCreateDirTask::onResult(QDFXCreateDirTask* self, NRef<MQDPFileJobWithResult> resultJob,
                                 int32_t status, NRef<NString>) {
    if (!singleJobWaitsFor(self, self->job.get(), resultJob.get())) return;
    nlog(kQDFXSingleJobTasksTag, nullptr, kNLogLevelDebug, "CreateDir result: %d (%s).", status,
         nresultName(status));
    if (status != 0)
        self->postEvent(
            qdfxFormat("Create: error: %s", "[Desktop] FT Task - event", nresultName(status)).get());
    else
        self->postEvent(qdfxText("Create: done", "[Desktop] FT Task - event").get());
    self->result = status;
    self->isFinished = true;
    self->job = nullptr;
    self->notifyState();
}

void QDFXCreateDirTask::cancel(bool silently) {
    singleJobDrop(fileAPI, &job);
    if (silently || isFinished) return;
    result = NResultCancelled.code();
    isFinished = true;
    notifyState();
    postEvent(qdfxText("Create: canceled.", "[Desktop] FT Task - event").get());
}

// ---- rename ----

QDFXRenameTask::QDFXRenameTask(bool isLocal_, MQDPFileAsync* fileAPI_, NString* separator_, NString* oldPath_,
                               NString* newPath_)
    : fileAPI(fileAPI_), oldPath(oldPath_), newPath(newPath_) {
    isLocal = isLocal_;
    separator = NRef<NString>(separator_);
    isListed = true;
}

void* QDFXRenameTask::cast(const char* token) {
    N_CAST_AS(QDFXRenameTask)
    return QDFXTask::cast(token);
}

NRef<NString> QDFXRenameTask::title() {
    return singleJobTitle(isLocal ? "Rename local" : "Rename", "[Desktop] FT Task - name", nullptr);
}

void QDFXRenameTask::start() {
    nlog(kQDFXSingleJobTasksTag, nullptr, kNLogLevelDebug,
         "starting Rename task: old path: [%s], new path: [%s].", qdfxLogPath(oldPath.get()),
         qdfxLogPath(newPath.get()));
    NRef<NMutableString> line = NMutableString::string();
    line->appendString(qdfxText("Rename:", "[Desktop] FT Task - event; path follows").get());
    line->appendUTF8String(" ");
    line->appendString(qdfxLastComponent(oldPath.get()).get());
    line->appendUTF8String(" ");
    line->appendString(qdfxText("to", "[Desktop] FT Task - event; (renaming x) to (y)").get());
    line->appendUTF8String(" ");
    line->appendString(qdfxLastComponent(newPath.get()).get());
    postEvent(line.get());
    NRef<MQDPFileJobWithResult> move = fileAPI->moveItem(oldPath.get(), newPath.get());
    if (move) {
        move->completionCallbacks.addFunctionOnRunLoop(this, &QDFXRenameTask::onResult, runLoop.get());
        job = NRef<MQDPFileJob>(move.get());
        move->start();
    }
    notifyState();
}

void QDFXRenameTask::onResult(QDFXRenameTask* self, NRef<MQDPFileJobWithResult> resultJob, int32_t status,
                              NRef<NString> failedPath) {
    if (!singleJobWaitsFor(self, self->job.get(), resultJob.get())) return;
    nlog(kQDFXSingleJobTasksTag, nullptr, kNLogLevelDebug, "Rename result: %d (%s).", status,
         nresultName(status));
    if (status != 0) {
        self->postEvent(
            qdfxFormat("Rename: error: %s", "[Desktop] FT Task - event", nresultName(status)).get());
        self->path = failedPath;
    } else {
        self->postEvent(qdfxText("Rename: done", "[Desktop] FT Task - event").get());
    }
    self->result = status;
    self->isFinished = true;
    self->job = nullptr;
    self->notifyState();
}

void QDFXRenameTask::cancel(bool silently) {
    singleJobDrop(fileAPI, &job);
    if (silently || isFinished) return;
    result = NResultCancelled.code();
    isFinished = true;
    notifyState();
    postEvent(qdfxText("Rename: canceled", "[Desktop] FT Task - event").get());
}

// ---- shares ----

QDFXSharesTask::QDFXSharesTask(MQDPFileClient* fileClient_) : fileClient(fileClient_) {
    isLocal = false;
    separator = NString::stringWithFormat(NSTR("%C"), int(fileClient_->separator()));
    isListed = false;
}

void* QDFXSharesTask::cast(const char* token) {
    N_CAST_AS(QDFXSharesTask)
    return QDFXTask::cast(token);
}

NRef<NString> QDFXSharesTask::title() {
    return singleJobTitle("Shares", "[Desktop] FT Task - name", nullptr);
}

void QDFXSharesTask::start() {
    nlog(kQDFXSingleJobTasksTag, nullptr, kNLogLevelDebug, "starting Shares task.");
    postEvent(qdfxText("Shares: loading...", "[Desktop] FT Task - event").get());
    NRef<MQDPFileJobShares> shares = fileClient->shares();
    if (shares) {
        shares->completionCallbacks.addFunctionOnRunLoop(this, &QDFXSharesTask::onResult, runLoop.get());
        job = NRef<MQDPFileJob>(shares.get());
        shares->start();
    }
    notifyState();
}

void QDFXSharesTask::onResult(QDFXSharesTask* self, NRef<MQDPFileJobShares> resultJob, int32_t status,
                              NRef<NArray> shares) {
    if (!singleJobWaitsFor(self, self->job.get(), resultJob.get())) return;
    if (status < 0) {
        NRef<NMutableString> line = NMutableString::string();
        line->appendString(qdfxText("Shares: error:", "[Desktop] FT Task - event; error follows").get());
        line->appendUTF8String(" ");
        line->appendUTF8String(nresultName(status));
        self->postEvent(line.get());
    } else {
        int32_t count = shares ? int32_t(shares->count()) : 0;
        self->shareList = shares ? shares : NArray::array();
        self->postEvent(
            qdfxFormat("Shares: done (got %d).", "[Desktop] FT Task - event; count", count).get());
    }
    self->result = status;
    self->isFinished = true;
    self->job = nullptr;
    self->notifyState();
}

void QDFXSharesTask::cancel(bool silently) {
    if (job) {
        fileClient->cancelJob(job.get());
        job = nullptr;
    }
    if (silently || isFinished) return;
    result = NResultCancelled.code();
    isFinished = true;
    notifyState();
    postEvent(qdfxText("Shares: canceled", "[Desktop] FT Task - event").get());
}

// ---- icon ----

QDFXGetIconTask::QDFXGetIconTask(bool isLocal_, MQDPFileAsync* fileAPI_, NString* separator_,
                                 NString* iconPath_)
    : fileAPI(fileAPI_), iconPath(iconPath_) {
    isLocal = isLocal_;
    separator = NRef<NString>(separator_);
    isListed = false;
}

void* QDFXGetIconTask::cast(const char* token) {
    N_CAST_AS(QDFXGetIconTask)
    return QDFXTask::cast(token);
}

NRef<NString> QDFXGetIconTask::title() {
    return NRef<NString>();
}

void QDFXGetIconTask::start() {
    nlog(kQDFXSingleJobTasksTag, nullptr, kNLogLevelDebug, "starting GetIcon task: path: [%s].",
         qdfxLogPath(iconPath.get()));
    NRef<MQDPFileJobGetIcon> icon = fileAPI->getIcon(iconPath.get());
    if (!icon) return;
    icon->completionCallbacks.addFunctionOnRunLoop(this, &QDFXGetIconTask::onResult, runLoop.get());
    job = NRef<MQDPFileJob>(icon.get());
    icon->start();
}

void QDFXGetIconTask::onResult(QDFXGetIconTask* self, NRef<MQDPFileJobGetIcon> resultJob, int32_t status,
                               int64_t iconCacheID, NRef<NData> data, NRef<NString>) {
    if (!singleJobWaitsFor(self, self->job.get(), resultJob.get())) return;
    nlog(kQDFXSingleJobTasksTag, nullptr, kNLogLevelDebug,
         "GetIcon (%s) result: %d, cacheID: %lld, data length: %llu.", qdfxLogPath(self->iconPath.get()),
         status, (long long)iconCacheID, (unsigned long long)(data ? data->length() : 0));
    self->isFinished = true;
    self->job = nullptr;
    if (status != 0) {
        NRef<NMutableString> line = NMutableString::string();
        line->appendString(
            qdfxText("Failed to fetch icon.", "[Desktop] FT Task - event; path and error follows").get());
        line->appendUTF8String(" (");
        if (NRef<NString> shown = self->sidePath(self->iconPath.get())) line->appendString(shown.get());
        line->appendUTF8String("): ");
        line->appendUTF8String(nresultName(status));
        self->postEvent(line.get());
    } else {
        self->cacheID = iconCacheID;
        self->iconData = data;
    }
    self->notifyState();
}

void QDFXGetIconTask::cancel(bool silently) {
    singleJobDrop(fileAPI, &job);
    if (silently || isFinished) return;
    // An icon fetch ends quietly: no observer hears of its cancel.
    result = NResultCancelled.code();
    isFinished = true;
}
