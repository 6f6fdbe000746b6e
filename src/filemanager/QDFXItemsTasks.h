// The task kinds that work on a list of items at once: deleting the items selected in a pane, and
// counting the files, folders, symbolic links and bytes below each selected path (the pane's folder
// sizes). Both issue one job per item, all at once, keep a record of which job belongs to which item,
// count the jobs still outstanding and end when the last result has arrived; the file API decides
// the order in which the results come.
//
// Threads and lifetime: those of QDFXTask. Results of jobs that are no longer recorded (after the end
// or a cancel) are ignored, and each job's result is counted once.
#pragma once

#include <vector>

#include "filemanager/QDFXTask.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "qdp/channels/MQDPFileAsync.h"

// What the two kinds share: the items, the job records and the count of outstanding jobs.
class QDFXItemsTask : public QDFXTask {
    N_OBJECT(QDFXItemsTask)
public:
    void* cast(const char* token) override;
    // Cancels every recorded job; unless silently, ends with NResultCancelled and posts the kind's
    // cancel event after the state notification.
    void cancel(bool silently) override;
    // The share of the items whose result has arrived, (items - remaining) / items; -1 without items.
    float progress() override;
    // "Running (%llu remaining)" while running with two or more items, else the base's text.
    NRef<NString> statusText() override;

    MQDPFileAsync* fileAPI;          // borrowed
    NRef<NArray> items;              // of NString, the full paths; not empty
    NRef<NMutableArray> jobRecords;  // {"job", "path"} per issued job, in issue order; null once ended
    uint64_t remaining = 0;          // jobs whose result has not arrived

protected:
    QDFXItemsTask(bool isLocal, MQDPFileAsync* fileAPI, NString* separator, NArray* items);
    ~QDFXItemsTask() override = default;

    // The title: the kind's word, then " (name)" for one item or " (%llu items)" for more.
    NRef<NString> titleWithWord(const char* word);
    // Records a started job for its item.
    void recordJob(MObject* job, NString* item);
    // The paths of the records of that job; empty when the job is not (or no longer) recorded.
    NRef<NArray> pathsOfJob(MObject* job);
    // Counts one result: false when the job is not recorded or was counted already.
    bool countResult(MObject* job);
    // The kind's cancel event, and what else its cancel changes.
    virtual void cancelEvent() = 0;
    virtual void afterCancel() {}

private:
    std::vector<bool> counted_;  // per record: its job's result was counted
};

class QDFXDeleteItemsTask : public QDFXItemsTask {
    N_OBJECT(QDFXDeleteItemsTask)
public:
    QDFXDeleteItemsTask(bool isLocal, MQDPFileAsync* fileAPI, NString* separator, NArray* items);
    void* cast(const char* token) override;
    void start() override;
    NRef<NString> title() override;

protected:
    ~QDFXDeleteItemsTask() override = default;
    void cancelEvent() override;

private:
    static void onResult(QDFXDeleteItemsTask* self, NRef<MQDPFileJobWithResult> job, int32_t status,
                         NRef<NString> path);
};

class QDFXStatsTask : public QDFXItemsTask {
    N_OBJECT(QDFXStatsTask)
public:
    QDFXStatsTask(bool isLocal, MQDPFileAsync* fileAPI, NString* separator, NArray* items);
    void* cast(const char* token) override;
    void start() override;
    NRef<NString> title() override;

    // Per item path, its statistics: {"isRunning": true} while counting, with "files", "folders",
    // "symlinks" and "bytes" from each progress report; finally {"status"} with the four counts when
    // it succeeded.
    NRef<NMutableDictionary> results;

protected:
    ~QDFXStatsTask() override = default;
    void cancelEvent() override;
    void afterCancel() override { isListed = false; }

private:
    static void onProgress(QDFXStatsTask* self, NRef<MQDPFileJobPathStats> job, QDPFileStatistics counts);
    static void onResult(QDFXStatsTask* self, NRef<MQDPFileJobPathStats> job, int32_t status,
                         QDPFileStatistics counts, NRef<NString> path);
};
