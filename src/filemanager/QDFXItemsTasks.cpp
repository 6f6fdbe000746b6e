#include "filemanager/QDFXItemsTasks.h"

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NResult.h"

namespace {

constexpr char kQDFXItemsTasksTag[] = "FXTask";

NString* itemsRecordJobKey() {
    return NSTR("job");
}
NString* itemsRecordPathKey() {
    return NSTR("path");
}

// The statistics dictionary's counts.
void itemsAddCounts(NMutableDictionary* dictionary, const QDPFileStatistics& counts) {
    dictionary->setObjectForKey(NNumber::numberWithUnsignedLongLong(counts.files).get(), NSTR("files"));
    dictionary->setObjectForKey(NNumber::numberWithUnsignedLongLong(counts.folders).get(), NSTR("folders"));
    dictionary->setObjectForKey(NNumber::numberWithUnsignedLongLong(counts.symbolicLinks).get(),
                                NSTR("symlinks"));
    dictionary->setObjectForKey(NNumber::numberWithUnsignedLongLong(counts.totalBytes).get(), NSTR("bytes"));
}

}  // namespace

// ---- the shared part ----

QDFXItemsTask::QDFXItemsTask(bool isLocal_, MQDPFileAsync* fileAPI_, NString* separator_, NArray* items_)
    : fileAPI(fileAPI_),
      items(items_ ? NRef<NArray>(items_) : NArray::array()),
      jobRecords(NMutableArray::array()) {
    isLocal = isLocal_;
    separator = NRef<NString>(separator_);
    isListed = true;
    remaining = items->count();
}

void* QDFXItemsTask::cast(const char* token) {
    N_CAST_AS(QDFXItemsTask)
    return QDFXTask::cast(token);
}

NRef<NString> QDFXItemsTask::titleWithWord(const char* word) {
    NRef<NMutableString> text = NMutableString::string();
    text->appendString(qdfxText(word, "[Desktop] FT Task - name; path follows").get());
    uint64_t count = items->count();
    if (count == 1) {
        text->appendUTF8String(" (");
        text->appendString(qdfxLastComponent(ncast<NString>(items->objectAtIndexNoRetain(0))).get());
        text->appendUTF8String(")");
    } else if (count > 1) {
        text->appendUTF8String(" ");
        text->appendString(
            qdfxFormat("(%llu items)", "[Desktop] FT Task - items count", (unsigned long long)count).get());
    }
    return text;
}

void QDFXItemsTask::recordJob(MObject* job, NString* item) {
    NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
    record->setObjectForKey(job, itemsRecordJobKey());
    record->setObjectForKey(item, itemsRecordPathKey());
    jobRecords->addObject(record.get());
    counted_.push_back(false);
}

NRef<NArray> QDFXItemsTask::pathsOfJob(MObject* job) {
    NRef<NMutableArray> paths = NMutableArray::array();
    if (!jobRecords) return paths;
    for (uint64_t i = 0; i < jobRecords->count(); ++i) {
        NDictionary* record = ncast<NDictionary>(jobRecords->objectAtIndexNoRetain(i));
        NObject* recorded = record->objectForKeyNoRetain(itemsRecordJobKey());
        if (recorded && static_cast<MObject*>(recorded) == job)
            if (NObject* item = record->objectForKeyNoRetain(itemsRecordPathKey())) paths->addObject(item);
    }
    return paths;
}

bool QDFXItemsTask::countResult(MObject* job) {
    if (isFinished || !jobRecords) return false;
    bool found = false;
    for (uint64_t i = 0; i < jobRecords->count(); ++i) {
        NDictionary* record = ncast<NDictionary>(jobRecords->objectAtIndexNoRetain(i));
        NObject* recorded = record->objectForKeyNoRetain(itemsRecordJobKey());
        if (!recorded || static_cast<MObject*>(recorded) != job || counted_[i]) continue;
        counted_[i] = true;
        found = true;
    }
    if (!found || remaining == 0) return false;
    --remaining;
    return true;
}

float QDFXItemsTask::progress() {
    uint64_t count = items->count();
    if (count == 0) return -1.0f;
    return float(double(count - remaining) / double(count));
}

NRef<NString> QDFXItemsTask::statusText() {
    if (!isFinished && items->count() >= 2)
        return qdfxFormat("Running (%llu remaining)", "[Desktop] FT Task - progress string",
                          (unsigned long long)remaining);
    return QDFXTask::statusText();
}

void QDFXItemsTask::cancel(bool silently) {
    // Jobs whose result has come are cancelled too, which changes nothing for them.
    if (jobRecords) {
        for (uint64_t i = 0; i < jobRecords->count(); ++i) {
            NDictionary* record = ncast<NDictionary>(jobRecords->objectAtIndexNoRetain(i));
            MQDPFileJob* job = ncast<MQDPFileJob>(record->objectForKeyNoRetain(itemsRecordJobKey()));
            if (job) fileAPI->cancelJob(job);
        }
    }
    jobRecords = nullptr;
    if (silently || isFinished) return;
    result = NResultCancelled.code();
    isFinished = true;
    afterCancel();
    notifyState();
    cancelEvent();
}

// ---- delete ----

QDFXDeleteItemsTask::QDFXDeleteItemsTask(bool isLocal_, MQDPFileAsync* fileAPI_, NString* separator_,
                                         NArray* items_)
    : QDFXItemsTask(isLocal_, fileAPI_, separator_, items_) {}

void* QDFXDeleteItemsTask::cast(const char* token) {
    N_CAST_AS(QDFXDeleteItemsTask)
    return QDFXItemsTask::cast(token);
}

NRef<NString> QDFXDeleteItemsTask::title() {
    return titleWithWord(isLocal ? "Delete local" : "Delete");
}

void QDFXDeleteItemsTask::start() {
    uint64_t count = items->count();
    nlog(kQDFXItemsTasksTag, nullptr, kNLogLevelDebug, "starting DeleteItems task: items: %d.",
         int32_t(count));
    if (count >= 2)
        postEvent(
            qdfxFormat("Deleting %llu items:", "[Desktop] FT Task - event", (unsigned long long)count).get());
    else
        postEvent(NString::stringWithUTF8String("").get());
    for (uint64_t i = 0; i < count; ++i) {
        NString* item = ncast<NString>(items->objectAtIndexNoRetain(i));
        nlog(kQDFXItemsTasksTag, nullptr, kNLogLevelDebug, "deleting path: [%s].", qdfxLogPath(item));
        NRef<MQDPFileJobWithResult> job = fileAPI->deleteItem(item);
        if (!job) continue;
        job->completionCallbacks.addFunctionOnRunLoop(this, &QDFXDeleteItemsTask::onResult, runLoop.get());
        NRef<NMutableString> line = NMutableString::string();
        line->appendString(qdfxText("Delete:", "[Desktop] FT Task - event; path follows").get());
        line->appendUTF8String(" ");
        if (NRef<NString> shown = sidePath(item)) line->appendString(shown.get());
        postEvent(line.get());
        recordJob(job.get(), item);
        job->start();
    }
    notifyState();
}

void QDFXDeleteItemsTask::onResult(QDFXDeleteItemsTask* self, NRef<MQDPFileJobWithResult> job, int32_t status,
                                   NRef<NString> text) {
    NRef<NArray> paths = self->pathsOfJob(job.get());
    if (!self->countResult(job.get())) return;
    nlog(kQDFXItemsTasksTag, nullptr, kNLogLevelDebug, "Delete result: %d.", status);
    if (status != 0) {
        // The file API names the path that failed (a path of the side), or says why (a remote
        // computer's own words, "Directory not empty").
        const bool named =
            text && text->length() > 0 && self->separator && text->hasPrefix(self->separator.get());
        NRef<NString> reason = named || !text || text->length() == 0 ? nullptr : text;
        for (uint64_t i = 0; i < paths->count(); ++i) {
            NRef<NMutableString> line = NMutableString::string();
            line->appendString(qdfxText("Delete", "[Desktop] FT Task - event; path and error follows").get());
            line->appendUTF8String(" (");
            if (NRef<NString> shown = self->sidePath(ncast<NString>(paths->objectAtIndexNoRetain(i))))
                line->appendString(shown.get());
            line->appendUTF8String("): error: ");
            line->appendUTF8String(nresultName(status));
            if (reason) {
                line->appendUTF8String(" (");
                line->appendString(reason.get());
                line->appendUTF8String(")");
            }
            self->postEvent(line.get());
        }
        if (self->result == 0) self->result = status;  // the first failure wins
        // The latest failure: the path it names, else its item, and its reason.
        self->path = named            ? text
                     : paths->count() ? self->sidePath(ncast<NString>(paths->objectAtIndexNoRetain(0)))
                                      : nullptr;
        self->failureReason = reason;
    }
    if (self->remaining == 0) {
        self->postEvent(qdfxText("Delete: done", "[Desktop] FT Task - event").get());
        self->isFinished = true;
        self->jobRecords = nullptr;
    }
    self->notifyState();
}

void QDFXDeleteItemsTask::cancelEvent() {
    postEvent(qdfxText("Delete: canceled", "[Desktop] FT Task - event").get());
}

// ---- statistics ----

QDFXStatsTask::QDFXStatsTask(bool isLocal_, MQDPFileAsync* fileAPI_, NString* separator_, NArray* items_)
    : QDFXItemsTask(isLocal_, fileAPI_, separator_, items_), results(NMutableDictionary::dictionary()) {}

void* QDFXStatsTask::cast(const char* token) {
    N_CAST_AS(QDFXStatsTask)
    return QDFXItemsTask::cast(token);
}

NRef<NString> QDFXStatsTask::title() {
    return titleWithWord("Directory stats");
}

void QDFXStatsTask::start() {
    uint64_t count = items->count();
    nlog(kQDFXItemsTasksTag, nullptr, kNLogLevelDebug, "starting Stats task: paths: %d.", int32_t(count));
    if (count == 1) {
        NRef<NMutableString> line = NMutableString::string();
        line->appendString(qdfxText("Stats:", "[Desktop] FT Task - event; path follows").get());
        line->appendUTF8String(" ");
        if (NRef<NString> shown = sidePath(ncast<NString>(items->objectAtIndexNoRetain(0))))
            line->appendString(shown.get());
        postEvent(line.get());
    } else {
        postEvent(
            qdfxFormat("Stats: %llu items", "[Desktop] FT Task - event", (unsigned long long)count).get());
    }
    for (uint64_t i = 0; i < count; ++i) {
        NString* item = ncast<NString>(items->objectAtIndexNoRetain(i));
        nlog(kQDFXItemsTasksTag, nullptr, kNLogLevelDebug, "getting stats for path: [%s].",
             qdfxLogPath(item));
        NRef<MQDPFileJobPathStats> job = fileAPI->pathStats(item);
        if (!job) continue;
        job->progressCallbacks.addFunctionOnRunLoop(this, &QDFXStatsTask::onProgress, runLoop.get());
        job->completionCallbacks.addFunctionOnRunLoop(this, &QDFXStatsTask::onResult, runLoop.get());
        NRef<NMutableDictionary> running = NMutableDictionary::dictionary();
        running->setObjectForKey(NNumber::trueNumber().get(), NSTR("isRunning"));
        if (item) results->setObjectForKey(running.get(), item);
        recordJob(job.get(), item);
        job->start();
    }
    notifyState();
}

void QDFXStatsTask::onProgress(QDFXStatsTask* self, NRef<MQDPFileJobPathStats> job,
                               QDPFileStatistics counts) {
    if (self->isFinished || !self->jobRecords) return;
    nlog(kQDFXItemsTasksTag, nullptr, kNLogLevelDebug, "Stats progress.");
    NRef<NArray> paths = self->pathsOfJob(job.get());
    if (paths->count() == 0) return;
    for (uint64_t i = 0; i < paths->count(); ++i) {
        NString* item = ncast<NString>(paths->objectAtIndexNoRetain(i));
        NDictionary* now = ncast<NDictionary>(self->results->objectForKeyNoRetain(item));
        // A progress report that overtook its own final result does not bring the count back.
        if (now && !now->objectForKeyNoRetain(NSTR("isRunning"))) continue;
        NRef<NMutableDictionary> dictionary = NMutableDictionary::dictionary();
        dictionary->setObjectForKey(NNumber::trueNumber().get(), NSTR("isRunning"));
        itemsAddCounts(dictionary.get(), counts);
        nlog(kQDFXItemsTasksTag, nullptr, kNLogLevelDebug, "Stats: %N: %N.", item, dictionary.get());
        self->results->setObjectForKey(dictionary.get(), item);
    }
    self->notifyState();
}

void QDFXStatsTask::onResult(QDFXStatsTask* self, NRef<MQDPFileJobPathStats> job, int32_t status,
                             QDPFileStatistics counts, NRef<NString> failedPath) {
    NRef<NArray> paths = self->pathsOfJob(job.get());
    if (!self->countResult(job.get())) return;
    nlog(kQDFXItemsTasksTag, nullptr, kNLogLevelDebug, "Stats result: %d (%s).", status, nresultName(status));
    for (uint64_t i = 0; i < paths->count(); ++i) {
        NString* item = ncast<NString>(paths->objectAtIndexNoRetain(i));
        NRef<NMutableDictionary> dictionary = NMutableDictionary::dictionary();
        dictionary->setObjectForKey(NNumber::numberWithLongLong(status).get(), NSTR("status"));
        NRef<NMutableString> line = NMutableString::string();
        NRef<NString> shown = self->sidePath(item);
        if (status != 0) {
            line->appendString(
                qdfxText("Stats: error:", "[Desktop] FT Task - event; path and error follows").get());
            line->appendUTF8String(" ");
            if (shown) line->appendString(shown.get());
            line->appendUTF8String(": ");
            line->appendUTF8String(nresultName(status));
            if (self->result == 0) self->result = status;
            self->path = failedPath;
        } else {
            itemsAddCounts(dictionary.get(), counts);
            line->appendString(qdfxText("Stats:", "[Desktop] FT Task - event; path and stats follows").get());
            line->appendUTF8String(" ");
            if (shown) line->appendString(shown.get());
            line->appendUTF8String(": ");
            line->appendString(qdfxFormat("files: %llu, folders: %llu; total bytes: %llu.",
                                          "[Desktop] FT Task - event", (unsigned long long)counts.files,
                                          (unsigned long long)counts.folders,
                                          (unsigned long long)counts.totalBytes)
                                   .get());
        }
        nlog(kQDFXItemsTasksTag, nullptr, kNLogLevelDebug, "Stats result: %N: %N.", item, dictionary.get());
        self->postEvent(line.get());
        if (item) self->results->setObjectForKey(dictionary.get(), item);
    }
    if (self->remaining == 0) {
        self->postEvent(qdfxText("Stats: done", "[Desktop] FT Task - event").get());
        if (self->result == 0) self->isListed = false;
        self->isFinished = true;
        self->jobRecords = nullptr;
    }
    self->notifyState();
}

void QDFXStatsTask::cancelEvent() {
    postEvent(qdfxText("Stats: canceled.", "[Desktop] FT Task - event").get());
}
