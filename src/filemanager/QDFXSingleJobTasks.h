// The task kinds that each wait for exactly one job of a side's file API: creating a folder (with
// its missing parents), renaming (moving) an item, listing the remote computer's shares, and fetching
// the icon of one item for a pane's rows.
//
// Threads and lifetime: those of QDFXTask; the job's result comes on the task's run loop, and a
// result of a job the task no longer waits for (cancelled, or after the end) is ignored.
#pragma once

#include "filemanager/QDFXTask.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "qdp/channels/MQDPFileAsync.h"

// Creates one folder, asking the file API to create missing intermediate folders too. Listed.
class QDFXCreateDirTask : public QDFXTask {
    N_OBJECT(QDFXCreateDirTask)
public:
    QDFXCreateDirTask(bool isLocal, MQDPFileAsync* fileAPI, NString* separator, NString* directory);
    void* cast(const char* token) override;
    void start() override;
    void cancel(bool silently) override;
    NRef<NString> title() override;

    MQDPFileAsync* fileAPI;   // borrowed
    NRef<NString> directory;  // the folder to create, a full path; selected by the owner afterwards
    NRef<MQDPFileJob> job;

protected:
    ~QDFXCreateDirTask() override = default;

private:
    static void onResult(QDFXCreateDirTask* self, NRef<MQDPFileJobWithResult> job, int32_t status,
                         NRef<NString> path);
};

// Moves an item to a new path (the pane's rename). Listed.
class QDFXRenameTask : public QDFXTask {
    N_OBJECT(QDFXRenameTask)
public:
    QDFXRenameTask(bool isLocal, MQDPFileAsync* fileAPI, NString* separator, NString* oldPath,
                   NString* newPath);
    void* cast(const char* token) override;
    void start() override;
    void cancel(bool silently) override;
    NRef<NString> title() override;

    MQDPFileAsync* fileAPI;  // borrowed
    NRef<NString> oldPath;
    NRef<NString> newPath;  // selected by the owner after a successful rename
    NRef<MQDPFileJob> job;

protected:
    ~QDFXRenameTask() override = default;

private:
    static void onResult(QDFXRenameTask* self, NRef<MQDPFileJobWithResult> job, int32_t status,
                         NRef<NString> path);
};

// Asks the remote computer for its shares (the remote pane's top level). Not listed.
class QDFXSharesTask : public QDFXTask {
    N_OBJECT(QDFXSharesTask)
public:
    explicit QDFXSharesTask(MQDPFileClient* fileClient);
    void* cast(const char* token) override;
    void start() override;
    void cancel(bool silently) override;
    NRef<NString> title() override;

    MQDPFileClient* fileClient;  // borrowed
    NRef<MQDPFileJob> job;
    NRef<NArray> shareList;  // of QDPFileClientShare, once the shares arrived

protected:
    ~QDFXSharesTask() override = default;

private:
    static void onResult(QDFXSharesTask* self, NRef<MQDPFileJobShares> job, int32_t status,
                         NRef<NArray> shares);
};

// Fetches the icon of one item. Never listed and without a title; a failed fetch only posts an
// event and leaves `cacheID` -1: the task itself still ends with result 0.
class QDFXGetIconTask : public QDFXTask {
    N_OBJECT(QDFXGetIconTask)
public:
    QDFXGetIconTask(bool isLocal, MQDPFileAsync* fileAPI, NString* separator, NString* iconPath);
    void* cast(const char* token) override;
    void start() override;
    void cancel(bool silently) override;
    NRef<NString> title() override;

    MQDPFileAsync* fileAPI;  // borrowed
    NRef<NString> iconPath;
    NRef<MQDPFileJob> job;
    int64_t cacheID = -1;
    NRef<NData> iconData;  // the image bytes, or null

protected:
    ~QDFXGetIconTask() override = default;

private:
    static void onResult(QDFXGetIconTask* self, NRef<MQDPFileJobGetIcon> job, int32_t status, int64_t cacheID,
                         NRef<NData> data, NRef<NString> path);
};
