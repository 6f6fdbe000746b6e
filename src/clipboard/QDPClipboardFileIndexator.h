// The file indexer: on its own thread "FileIndexatorThread" it walks the files and folders that the
// user copied (the proposal list of a clipboard model) and hands the file-contract dictionary, as a
// binary property list, to its owner (the clipboard channel) through `MQDClipboardStateAlert`. Log tag
// "QDPFCIndex".
//
// The owner is called exactly once per indexer, on the indexer's thread, also after a cancellation
// (then with null and NResultCancelled). `cancel` waits for the thread: an owner that takes its own
// lock in `indexingFinished` must leave that lock before it cancels.
#pragma once

#include <atomic>

#include "clipboard/QDClipboard.h"
#include "clipboard/QDFileContract.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NThread.h"

class MQDClipboardStateAlert : public virtual MObject {
    N_INTERFACE(MQDClipboardStateAlert)
public:
    // The dictionary's property list, or null with the status: NResultFail when no entry resulted,
    // NResultCancelled, NResultInvalidArguments when the clipboard held no proposal.
    virtual void indexingFinished(NData* data, NResult status) = 0;
    void indexingDidFinish(NData* data, NResult status) { indexingFinished(data, status); }

protected:
    ~MQDClipboardStateAlert() override = default;
};

class QDPClipboardFileIndexator : public NObject {
    N_OBJECT(QDPClipboardFileIndexator)
public:
    // Starts indexing the clipboard's proposal at once. The target is not retained: it must outlive
    // the indexer or cancel it first.
    QDPClipboardFileIndexator(MQDClipboardStateAlert* stateAlert, QDClipboard* clipboard);
    void* cast(const char* token) override;

    // Stops the walk and waits for the thread; then forgets the clipboard and the target.
    void cancel();
    // The walk itself (steps run on the indexer's thread); for tests without a thread too.
    NRef<NData> indexFiles(QDClipboard* clipboard, NResult* status);
    // What the last successful walk made (the dictionary with the local paths a send contract
    // serves), set before the owner is answered; null before and after a failed walk.
    NRef<QDFileContractIndex> index();

protected:
    ~QDPClipboardFileIndexator() override;

private:
    static void run(QDPClipboardFileIndexator* indexator);

    NRecursiveLock lock_;
    std::atomic<bool> cancelled_{false};
    NRef<NThread> thread_;
    MQDClipboardStateAlert* stateAlert_;
    NRef<QDClipboard> clipboard_;
    NRef<QDFileContractIndex> index_;
};
