#include "clipboard/QDPClipboardFileIndexator.h"

#include "clipboard/QDClipboard.h"
#include "clipboard/QDFileContractPlatform.h"
#include "clipboard/QDFileContractWalk.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NSelector.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/thread/NThread.h"

namespace {

constexpr char kQDPClipboardFileIndexatorTag[] = "QDPFCIndex";

}  // namespace

QDPClipboardFileIndexator::QDPClipboardFileIndexator(MQDClipboardStateAlert* stateAlert,
                                                     QDClipboard* clipboard)
    : stateAlert_(stateAlert), clipboard_(clipboard) {
    NLockGuard guard(lock_);
    thread_ = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(this, &QDPClipboardFileIndexator::run).get(),
        "FileIndexatorThread", false);
    if (thread_) thread_->start();
}

QDPClipboardFileIndexator::~QDPClipboardFileIndexator() {
    cancel();
}

void* QDPClipboardFileIndexator::cast(const char* token) {
    N_CAST_AS(QDPClipboardFileIndexator)
    return NObject::cast(token);
}

void QDPClipboardFileIndexator::cancel() {
    if (!cancelled_.exchange(true)) {
        NRef<NThread> thread;
        {
            NLockGuard guard(lock_);
            thread = thread_;
        }
        if (thread) {
            thread->cancel();
            thread->join();
        }
    }
    NLockGuard guard(lock_);
    clipboard_ = nullptr;
    stateAlert_ = nullptr;
}

NRef<QDFileContractIndex> QDPClipboardFileIndexator::index() {
    NLockGuard guard(lock_);
    return index_;
}

void QDPClipboardFileIndexator::run(QDPClipboardFileIndexator* indexator) {
    NRef<QDClipboard> clipboard;
    MQDClipboardStateAlert* stateAlert = nullptr;
    {
        NLockGuard guard(indexator->lock_);
        clipboard = indexator->clipboard_;
        stateAlert = indexator->stateAlert_;
    }
    NResult status = NResultFail;
    NRef<NData> result = clipboard ? indexator->indexFiles(clipboard.get(), &status) : nullptr;
    if (status == NResultCancelled)
        nlog(kQDPClipboardFileIndexatorTag, indexator, kNLogLevelDebug, "Clipboard indexing cancelled: %p",
             clipboard.get());
    else
        nlog(kQDPClipboardFileIndexatorTag, indexator, kNLogLevelDebug, "Clipboard indexing result: %d",
             status.code());
    if (stateAlert) stateAlert->indexingFinished(result.get(), status);
}

NRef<NData> QDPClipboardFileIndexator::indexFiles(QDClipboard* clipboard, NResult* status) {
    *status = NResultFail;
    nlog(kQDPClipboardFileIndexatorTag, this, kNLogLevelDebug, "Clipboard indexing start: %p", clipboard);
    NRef<NArray> proposal = clipboard ? clipboard->fileContractProposal() : nullptr;
    if (!proposal && clipboard) {  // a model that only holds the type's bytes
        NRef<NData> bytes =
            clipboard->dataForType(NString::constantStringNoRetain(kQDClipboardTypeFileContractProposal));
        NRef<NObject> list = bytes ? NPropertyList::propertyListWithData(bytes.get()) : nullptr;
        if (NArray* decoded = ncast<NArray>(list.get())) proposal = NRef<NArray>(decoded);
    }
    if (!proposal) {
        *status = NResultInvalidArguments;
        return nullptr;
    }
    QDFileContractWalk walk(kQDPClipboardFileIndexatorTag, &cancelled_);
    NRef<NMutableArray> localPaths = NMutableArray::array();
    NRef<NString> root;
    NRef<NMutableDictionary> contract =
        walk.contractForItems(proposal.get(), status, localPaths.get(), &root);
    if (!contract) return nullptr;
    NRef<NMutableData> data = NMutableData::data();
    if (!NPropertyList::writeToData(contract.get(), data.get()).isOK()) {
        *status = NResultFail;
        return nullptr;
    }
    NRef<NString> canonicalRoot = root ? qdfcCanonicalPath(root.get()) : nullptr;
    NRef<QDFileContractIndex> index =
        nnew<QDFileContractIndex>(contract.get(), data.get(), localPaths.get(), canonicalRoot.get());
    {
        NLockGuard guard(lock_);
        index_ = index;
    }
    *status = NResultOK;
    return NRef<NData>(data.get());
}
