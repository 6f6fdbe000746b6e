// Copies a set of items between the two computers through the remote FILE channel client: sends
// local paths into a remote folder, or receives remote paths into a local folder (also the first
// step of opening or quick-looking a remote file). One transfer session job of the client does the
// work; the task turns its per-item reports into event lines, polls its progress every half second
// so the task list can show a percentage, byte counts and the rate, and finishes with its result.
//
// Threads and lifetime: those of QDFXTask. The progress poll is a repeating timer on the task's run
// loop (an NTimer on the main run loop), invalidated when the task ends or is cancelled. A cancel
// unhooks the task's records from the session job; a report that had already been posted before is
// ignored, as is everything after the end.
#pragma once

#include "filemanager/QDFXTask.h"
#include "foundation/containers/NArray.h"
#include "foundation/thread/NTimer.h"
#include "qdp/channels/MQDPFileAsync.h"

class QDFXSessionTask : public QDFXTask {
    N_OBJECT(QDFXSessionTask)
public:
    enum Mode : int32_t { kModeTransfer = 0, kModeQuickLook = 1, kModeOpen = 2 };
    // The progress poll's interval, in seconds.
    static constexpr double kProgressInterval = 0.5;

    // `paths` are local when sending, remote when receiving; never empty. The destination is the
    // folder that receives them, on the other side.
    QDFXSessionTask(bool sending, MQDPFileClient* fileClient, NArray* paths, NString* destinationPath,
                    int32_t mode);
    void* cast(const char* token) override;

    void start() override;
    void cancel(bool silently) override;
    // Finished: Done or Failed; running: Transferring once the totals are known, else Preparing.
    int32_t state() override;
    NRef<NString> title() override;
    // bytesDone / bytesTotal of the latest poll; 0 while the total is 0.
    float progress() override;
    NRef<NString> statusText() override;

    // ---- fields ----
    MQDPFileClient* fileClient;  // borrowed: outlives the owner's tasks
    NRef<NArray> paths;
    NRef<NString> destinationPath;
    int32_t mode;
    NRef<MQDPFileJobSession> sessionJob;     // from `start` until the job ends or is cancelled
    NRef<NTimer> progressTimer;              // the poll on the main run loop
    QDPFileSessionProgress sessionProgress;  // the latest copy of the job's progress

protected:
    ~QDFXSessionTask() override;

private:
    const char* directionWord() const { return isLocal ? "Transmit" : "Receive"; }
    void refreshProgress();
    void stopPolling();
    bool waitsFor(MObject* job);
    // The done fraction of the latest poll, 0 while the total is 0.
    double doneFraction() const;
    static void onItem(QDFXSessionTask* self, NRef<MQDPFileJobSession> job, int32_t operation,
                       NRef<NString> item);
    static void onCompletion(QDFXSessionTask* self, NRef<MQDPFileJobWithResult> job, int32_t status,
                             NRef<NString> extra);
    static void onTimer(QDFXSessionTask* self, NRef<NTimer> timer);
    static void onLoopTimer(QDFXSessionTask* self, NRef<NRunLoop> loop, int32_t id);

    NRunLoopTimerHandle loopTimer_;  // the poll when the task works on a run loop of its own
};
