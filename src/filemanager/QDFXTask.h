// The base of every piece of work the two-pane file manager does on either computer: listing a
// folder, creating, renaming, deleting, counting folder sizes, listing the remote shares, fetching an
// icon, and sending or receiving items. A task does its work through the asynchronous file API of
// its side (MQDPFileAsync: the local file manager or the remote FILE channel client) and reports
// back only through its two observer lists and its state.
//
// Threads: a task belongs to one run loop, the main run loop unless `setRunLoop` names another
// before `start`. Its owner creates, starts and cancels it there, the file jobs' results are posted
// there (the task's result records name that loop), and the observers are called there,
// synchronously. No field is locked.
//
// Lifetime: created (not started) -> `start` -> running -> finished (`isFinished`, `result` set). A
// finished task never runs again. `cancel` with `silently` true only stops the work (the owner then
// unhooks its observers itself); without it the task also finishes with NResultCancelled and tells
// its observers. A result that a file job had already posted before the cancel and that arrives
// after it, or any result after the task finished, is ignored: it changes nothing.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"

class QDFXTask;

// The task list's states (a plain int, as the task list chooses its state picture by value).
enum QDFXTaskState : int32_t {
    QDFXTaskStateDone = 0,          // finished with result 0
    QDFXTaskStateFailed = 1,        // finished with an error or cancelled
    QDFXTaskStateRunning = 2,       // not finished
    QDFXTaskStatePreparing = 3,     // not finished, a transfer's totals are still being counted
    QDFXTaskStateTransferring = 4,  // not finished, items are being transferred
};

class QDFXTask : public NObject {
    N_OBJECT(QDFXTask)
public:
    using EventObservers = NSelectorList<NRef<QDFXTask>, NRef<NString>>;
    using StateObservers = NSelectorList<NRef<QDFXTask>>;

    void* cast(const char* token) override;

    // Issues the first file request. Called once.
    virtual void start() = 0;
    // Stops the work; see the file's head. Harmless on a finished task.
    virtual void cancel(bool silently);
    // QDFXTaskStateRunning while not finished; then Failed when `result` is not 0, else Done.
    virtual int32_t state();
    // The task list's name column; null for a task that is never listed.
    virtual NRef<NString> title() = 0;
    // -1 when the task has no measurable progress, else a fraction from 0 to 1.
    virtual float progress();
    // "Done", "Canceled", "[path: ]error: <result name>" or "Running".
    virtual NRef<NString> statusText();

    // The run loop the task works on (null: the main run loop). Set before `start`.
    void setRunLoop(NRunLoop* loop) { runLoop = NRef<NRunLoop>(loop); }

    // ---- fields ----
    NRef<NString> separator;      // the path separator of the side the task works on
    bool isLocal = false;         // the local computer's side; a transfer: true when sending
    bool isListed = false;        // shown in the task list and kept by the owner once finished
    bool isFinished = false;      // set once, never cleared
    int32_t result = 0;           // once finished: 0, or the negative NResult code
    NRef<NString> path;           // the item the default status text names before an error
    NRef<NString> failureReason;  // the side's own words for the failure, when it gave any
    EventObservers eventObservers;
    StateObservers stateObservers;
    NRef<NRunLoop> runLoop;

protected:
    QDFXTask() = default;
    ~QDFXTask() override;

    // Calls the event observers with the line.
    void postEvent(NString* line);
    void notifyState();
    // The path in the side's form: its components joined by `separator`, a root written as it.
    NRef<NString> sidePath(NString* item);
};

// ---- helpers shared by the task kinds ----

// The translation of a user-visible text.
NRef<NString> qdfxText(const char* text, const char* comment);
// The translated format filled with the arguments.
NRef<NString> qdfxFormat(const char* format, const char* comment, ...);
// The fixed English name of a result code ("Fail", "Not found", "Cancelled").
NRef<NString> qdfxResultName(int32_t code);
// The last path component of a path (empty when it has none, or for null).
NRef<NString> qdfxLastComponent(NString* path);
// A file's size as the panes show it: whole bytes below 1 KB ("7 B"), else the connection
// information's size text ("1.5 KB", "3.2 MB", "1.00 GB").
NRef<NString> qdfxSizeText(uint64_t bytes);
// A transfer's progress, "done / total", both in the total's unit ("512.0 MB / 1024.0 MB", "0.50 GB /
// 1.00 GB", "5 B / 8 B").
NRef<NString> qdfxProgressText(uint64_t done, uint64_t total);
// A path for a log line: its UTF-8 text, "NULL" when absent.
const char* qdfxLogPath(NString* path);
