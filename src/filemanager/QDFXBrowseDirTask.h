// Lists one folder of either computer for a pane: opens it through the side's file API, reads the
// entries in batches until the file API reports the end of the folder (NResultEOF), closes it and
// keeps the entries, in delivery order, for the owner. Not listed unless it fails.
//
// Threads and lifetime: those of QDFXTask. Each step issues one file job and waits for its result on
// the task's run loop; a result of a job the task no longer waits for is ignored.
#pragma once

#include "filemanager/QDFXTask.h"
#include "foundation/containers/NArray.h"
#include "qdp/channels/MQDPFileAsync.h"

class QDFXBrowseDirTask : public QDFXTask {
    N_OBJECT(QDFXBrowseDirTask)
public:
    // The largest batch asked of the file API per read.
    static constexpr uint32_t kReadBatch = 1000;

    QDFXBrowseDirTask(bool isLocal, MQDPFileAsync* fileAPI, NString* separator, NString* directory);
    void* cast(const char* token) override;

    void start() override;
    void cancel(bool silently) override;
    NRef<NString> title() override;

    // ---- fields ----
    MQDPFileAsync* fileAPI;  // borrowed: the owner keeps it alive while its tasks exist
    NRef<NString> directory;
    NRef<MQDPFileJob> job;  // the job whose result the task waits for
    uint32_t handle = 0;
    NRef<NMutableArray> entries;  // of QDPFileDirEntry

protected:
    ~QDFXBrowseDirTask() override = default;

private:
    bool waitsFor(MObject* resultJob);
    void readNext();
    void closeFolder();
    static void onOpen(QDFXBrowseDirTask* self, NRef<MQDPFileJobOpenDir> job, int32_t status,
                       uint32_t handle);
    static void onRead(QDFXBrowseDirTask* self, NRef<MQDPFileJobReadDir> job, int32_t status,
                       NRef<NArray> batch);
    static void onClose(QDFXBrowseDirTask* self, NRef<MQDPFileJobWithResult> job, int32_t status,
                        NRef<NString> path);
};
