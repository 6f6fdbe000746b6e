#include "filemanager/QDFXSessionTask.h"

#include "connection/QDRemoteConnectionInfo.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NResult.h"

namespace {

constexpr char kQDFXSessionTaskTag[] = "FXSessionTask";

}  // namespace

QDFXSessionTask::QDFXSessionTask(bool sending, MQDPFileClient* fileClient_, NArray* paths_,
                                 NString* destinationPath_, int32_t mode_)
    : fileClient(fileClient_),
      paths(paths_ ? NRef<NArray>(paths_) : NArray::array()),
      destinationPath(destinationPath_),
      mode(mode_) {
    separator = NString::stringWithFormat(NSTR("%C"), int(fileClient_->separator()));
    isLocal = sending;
    isListed = true;
}

QDFXSessionTask::~QDFXSessionTask() {
    // Neither the job is cancelled nor its lists touched here: the owner cancels every task it
    // started before it lets it go. A timer still running would call a freed task: stop it.
    if (progressTimer) progressTimer->invalidate();
}

void* QDFXSessionTask::cast(const char* token) {
    N_CAST_AS(QDFXSessionTask)
    return QDFXTask::cast(token);
}

void QDFXSessionTask::start() {
    nlog(kQDFXSessionTaskTag, nullptr, kNLogLevelDebug, "starting %s op paths: %N -> path: [%N].",
         directionWord(), paths.get(), destinationPath.get());
    postEvent(qdfxText(isLocal ? "Transfer: sending..." : "Transfer: receiving...",
                       "[Desktop] File Operation - event")
                  .get());
    NRef<MQDPFileJobSession> job = isLocal ? fileClient->sendPaths(paths.get(), destinationPath.get())
                                           : fileClient->receivePaths(paths.get(), destinationPath.get());
    if (job) {
        job->itemCallbacks.addFunctionOnRunLoop(this, &QDFXSessionTask::onItem, runLoop.get());
        job->completionCallbacks.addFunctionOnRunLoop(this, &QDFXSessionTask::onCompletion, runLoop.get());
        sessionJob = job;
        job->start();
    }
    notifyState();
    if (isFinished) return;  // an observer cancelled the task meanwhile
    if (runLoop) {
        NRef<NRunLoop::TimerSelector> tick =
            NSelectorBase::selectorWithFunction(this, &QDFXSessionTask::onLoopTimer);
        loopTimer_ = runLoop->scheduleTimer(tick.get(), kProgressInterval, true, kQDFXSessionTaskTag);
    } else {
        NRef<NTimer::Selector> tick = NSelectorBase::selectorWithFunction(this, &QDFXSessionTask::onTimer);
        progressTimer = NTimer::scheduledTimer(kProgressInterval, tick.get(), true, nullptr);
    }
}

void QDFXSessionTask::refreshProgress() {
    if (sessionJob)
        (void)fileClient->sessionProgress(sessionJob.get(), &sessionProgress);  // no job: unchanged
}

void QDFXSessionTask::stopPolling() {
    if (progressTimer) progressTimer->invalidate();
    loopTimer_.invalidate();
}

bool QDFXSessionTask::waitsFor(MObject* job) {
    return !isFinished && sessionJob && job == static_cast<MObject*>(sessionJob.get());
}

void QDFXSessionTask::onTimer(QDFXSessionTask* self, NRef<NTimer>) {
    if (self->isFinished) return;
    self->refreshProgress();
    self->notifyState();
}

void QDFXSessionTask::onLoopTimer(QDFXSessionTask* self, NRef<NRunLoop>, int32_t) {
    onTimer(self, NRef<NTimer>());
}

void QDFXSessionTask::onItem(QDFXSessionTask* self, NRef<MQDPFileJobSession> job, int32_t operation,
                             NRef<NString> item) {
    if (!self->waitsFor(job.get())) return;
    nlog(kQDFXSessionTaskTag, nullptr, kNLogLevelDebug, "%s task: session op: %d, [%s]",
         self->directionWord(), operation, qdfxLogPath(item.get()));
    NRef<NString> word;
    switch (operation) {
        case MQDPFileJobSession::kItemFolder:
            word =
                qdfxText("Transfer: creating directory:", "[Desktop] File Operation - event; name follows");
            break;
        case MQDPFileJobSession::kItemFile:
            word = qdfxText("Transfer: copying file:", "[Desktop] File Oeration - event; name follows");
            break;
        case MQDPFileJobSession::kItemLink:
            word = qdfxText("Transfer: creating symlink:", "[Desktop] File Operation - event; name follows");
            break;
        default:
            word = qdfxText("Transfer: unknown operation:", "[Desktop] File Operation - event; name follows");
            break;
    }
    NRef<NMutableString> line = NMutableString::stringWithString(word.get());
    line->appendUTF8String(" ");
    if (item) line->appendString(item.get());
    self->postEvent(line.get());
}

void QDFXSessionTask::onCompletion(QDFXSessionTask* self, NRef<MQDPFileJobWithResult> job, int32_t status,
                                   NRef<NString>) {
    if (!self->waitsFor(job.get())) return;
    nlog(kQDFXSessionTaskTag, nullptr, kNLogLevelDebug, "%s task: result: %d.", self->directionWord(),
         status);
    self->stopPolling();
    NRef<NMutableString> line = NMutableString::string();
    if (status != 0) {
        line->appendString(
            qdfxFormat("Transfer: error: %s", "[Desktop] FT Task - event", nresultName(status)).get());
    } else {
        line->appendString(qdfxText("Transfer: completed", "[Desktop] FT Task - event").get());
        line->appendUTF8String(" (");
        line->appendString(QDRemoteConnectionInfo::rateString(float(self->sessionProgress.rate())).get());
        line->appendUTF8String(")");
    }
    self->postEvent(line.get());
    self->refreshProgress();
    self->result = status;
    self->isFinished = true;
    self->sessionJob = nullptr;
    self->notifyState();
}

void QDFXSessionTask::cancel(bool silently) {
    nlog(kQDFXSessionTaskTag, nullptr, kNLogLevelDebug, "canceling: [%p].", this);
    if (sessionJob) {
        fileClient->cancelJob(sessionJob.get());
        sessionJob->removeCallbacksForTarget(this);
        sessionJob = nullptr;
    }
    stopPolling();
    if (silently || isFinished) return;
    result = NResultCancelled.code();
    isFinished = true;
    notifyState();
    postEvent(qdfxText("Transfer: canceled.", "[Desktop] File Operation - event").get());
}

int32_t QDFXSessionTask::state() {
    if (isFinished) return result != 0 ? QDFXTaskStateFailed : QDFXTaskStateDone;
    return sessionProgress.phase() == 1 ? QDFXTaskStateTransferring : QDFXTaskStatePreparing;
}

double QDFXSessionTask::doneFraction() const {
    // The counters are signed in the record; a negative one reads as 0.
    double total = sessionProgress.bytesTotal > 0 ? double(sessionProgress.bytesTotal) : 0.0;
    double done = sessionProgress.bytesDone > 0 ? double(sessionProgress.bytesDone) : 0.0;
    return total > 0 ? done / total : 0.0;
}

float QDFXSessionTask::progress() {
    return float(doneFraction());
}

NRef<NString> QDFXSessionTask::title() {
    NRef<NMutableString> text = NMutableString::string();
    const char* word = mode == kModeQuickLook ? "Quick Look"
                       : mode == kModeOpen    ? "Open"
                       : isLocal              ? "Send"
                                              : "Receive";
    text->appendString(qdfxText(word, "[Desktop] FT Task - name").get());
    uint64_t count = paths->count();
    if (count > 1) {
        text->appendUTF8String(" ");
        text->appendString(
            qdfxFormat("(%llu items)", "[Desktop] FT Task - items count", (unsigned long long)count).get());
    } else {
        text->appendUTF8String(" (");
        text->appendString(
            qdfxLastComponent(count ? ncast<NString>(paths->objectAtIndexNoRetain(0)) : nullptr).get());
        text->appendUTF8String(")");
    }
    if (!isFinished && sessionProgress.phase() == 1) {
        uint64_t done = sessionProgress.bytesDone > 0 ? uint64_t(sessionProgress.bytesDone) : 0;
        uint64_t total = sessionProgress.bytesTotal > 0 ? uint64_t(sessionProgress.bytesTotal) : 0;
        text->appendUTF8String(": ");
        text->appendFormat(NSTR("%.0f %%"), doneFraction() * 100.0);
        text->appendUTF8String(" [");
        text->appendString(qdfxProgressText(done, total).get());
        text->appendUTF8String("]");
    }
    return text;
}

NRef<NString> QDFXSessionTask::statusText() {
    NRef<NMutableString> text = NMutableString::string();
    NString* current = sessionProgress.currentItem.get();
    if (isFinished) {
        if (result == 0) return qdfxText("Done", "[Desktop] FT Task - progress string");
        if (result == NResultCancelled.code())
            return qdfxText("Canceled", "[Desktop] FT Task - progress string");
        if (current) {
            text->appendString(current);
            text->appendUTF8String(": ");
        }
        text->appendString(
            qdfxFormat("error: %s", "[Desktop] FT Task - progress string; path precedes", nresultName(result))
                .get());
        return text;
    }
    if (sessionProgress.phase() == 0) return qdfxText("Preparing", "[Desktop] FT Task - progress string");
    if (current) {
        if (NRef<NString> shown = sidePath(current)) text->appendString(shown.get());
    }
    text->appendUTF8String(" (");
    text->appendString(QDRemoteConnectionInfo::rateString(float(sessionProgress.rate())).get());
    text->appendUTF8String(")");
    return text;
}
