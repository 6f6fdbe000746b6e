// The clipboard client's file contracts and alerts (see QDPClipboardClient.h).
#include "clipboard/QDFileContractPosix.h"
#include "clipboard/QDFileContractWalk.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NBinaryDecoder.h"
#include "foundation/text/NLocalize.h"
#include "foundation/thread/NRunLoop.h"
#include "media/imaging/NColor.h"
#include "qdp/channels/QDPClipboardClient.h"

namespace {

constexpr char kQDPClipboardClientFilesTag[] = "QDPCbClient";
constexpr char kTextComment[] = "[ClipboardAlert] text";
constexpr char kButtonComment[] = "[ClipboardAlert] button";
constexpr char kGrayButtonComment[] = "[ClipboardAlert] gray button text";
constexpr char kOK[] = "OK";
constexpr double kOfferSeconds = 20.0;
constexpr double kNoticeSeconds = 4.0;
constexpr int32_t kAlertPosition = 2;
constexpr int32_t kAlertPadding = 16;
// How many closed receiving contracts the client remembers, to drop late answers to their requests.
constexpr size_t kRecentlyClosedContracts = 64;

NString* key(const char* name) {
    return NString::constantStringNoRetain(name);
}

struct AlertText {
    const char* text;
    const char* textComment;
    const char* button;
    const char* buttonComment;
    bool buttonEnabled;
    double duration;
};

// One alert for one renderer, posted to the main run loop.
class AlertRequest : public NObject {
    N_OBJECT(AlertRequest)
public:
    AlertRequest(MQDClipboardAlertRenderer* renderer, NString* text, NString* button, NDictionary* style,
                 double duration)
        : renderer_(renderer), text_(text), button_(button), style_(style), duration_(duration) {}
    static void show(AlertRequest* request) {
        request->renderer_->showAlert(request->text_.get(), request->button_.get(), request->style_.get(),
                                      request->duration_);
    }

private:
    NRef<MQDClipboardAlertRenderer> renderer_;
    NRef<NString> text_;
    NRef<NString> button_;
    NRef<NDictionary> style_;
    double duration_;
};

NRef<NDictionary> alertStyle(bool buttonEnabled) {
    NRef<NMutableDictionary> style = NMutableDictionary::dictionary();
    style->setObjectForKey(NNumber::numberWithInt(kAlertPosition).get(), key(kQDClipboardAlertStylePosition));
    style->setObjectForKey(NColor::colorWithRGBA(255, 255, 255, 255).get(),
                           key(kQDClipboardAlertStyleTextColor));
    for (const char* padding : {kQDClipboardAlertStylePaddingTop, kQDClipboardAlertStylePaddingBottom,
                                kQDClipboardAlertStylePaddingLeft, kQDClipboardAlertStylePaddingRight})
        style->setObjectForKey(NNumber::numberWithInt(kAlertPadding).get(), key(padding));
    style->setObjectForKey(NColor::colorWithRGBA(114, 114, 114, 255).get(),
                           key(kQDClipboardAlertStyleNormalButton));
    style->setObjectForKey(NColor::colorWithRGBA(146, 146, 146, 255).get(),
                           key(kQDClipboardAlertStylePushedButton));
    style->setObjectForKey(NColor::colorWithRGBA(130, 130, 130, 255).get(),
                           key(kQDClipboardAlertStyleHoveredButton));
    style->setObjectForKey(NNumber::numberWithBool(buttonEnabled).get(),
                           key(kQDClipboardAlertStyleButtonEnabled));
    return NRef<NDictionary>(style.get());
}

}  // namespace

enum class QDPClipboardClient::Alert {
    LocalOffer,
    RemoteOffer,
    RemoteIndexing,
    LocalIndexing,
    RemoteCancelled,
    LocalCancelled,
    SentChooseFolder,
    SentPaste,
    RemoteIndexingFailed,
    ReadyToPaste,
};

namespace {

AlertText alertText(int alert) {
    static const AlertText kAlerts[] = {
        {"You have copied files into clipboard.", kTextComment, "Send to remote computer", kButtonComment,
         true, kOfferSeconds},
        {"You have copied files to the clipboard on remote computer.", kTextComment, "Receive clipboard",
         kButtonComment, true, kOfferSeconds},
        {"Indexing files in the clipboard on the remote machine, please wait", kTextComment, kOK,
         kGrayButtonComment, false, kQDClipboardAlertUntilClosed},
        {"Indexing files in the clipboard, please wait", kTextComment, kOK, kGrayButtonComment, false,
         kQDClipboardAlertUntilClosed},
        {"Clipboard canceled on remote device", kTextComment, kOK, kGrayButtonComment, false, kNoticeSeconds},
        {"Clipboard canceled", kTextComment, kOK, kGrayButtonComment, false, kNoticeSeconds},
        {"Files were sent. Select save destination on the remote computer.",
         "[ClipboardAlert] files ready, paste on remote", kOK, kGrayButtonComment, false, kNoticeSeconds},
        {"Files were sent. Paste the contents on the remote computer.",
         "[ClipboardAlert] files ready, paste on remote", kOK, kGrayButtonComment, false, kNoticeSeconds},
        {"Failed to index files in the clipboard.", kTextComment, kOK, kGrayButtonComment, false,
         kNoticeSeconds},
        {"Files are ready to transfer. Please do clipboard paste in Explorer to start the operation.",
         "[ClipboardAlert] files are ready", kOK, kGrayButtonComment, false, kNoticeSeconds},
    };
    return kAlerts[alert];
}

}  // namespace

// ---- alerts ----

void QDPClipboardClient::showAlert(Alert alert) {
    AlertText what = alertText(int(alert));
    NRef<NString> text = nlocalize(what.text, what.textComment);
    NRef<NString> button = nlocalize(what.button, what.buttonComment);
    NRef<NDictionary> style = alertStyle(what.buttonEnabled);
    for (const NRef<MQDClipboardAlertRenderer>& renderer : alertRenderers_) {
        NRef<AlertRequest> request =
            nnew<AlertRequest>(renderer.get(), text.get(), button.get(), style.get(), what.duration);
        NRunLoop::performOnMainThread(
            NSelectorBase::selectorWithFunction(request.get(), &AlertRequest::show).get(), false);
    }
}

void QDPClipboardClient::removeAlertRenderers() {
    for (const NRef<MQDClipboardAlertRenderer>& renderer : alertRenderers_)
        renderer->removeAlertResultSelectorsForTarget(this);
    alertRenderers_.clear();
}

void QDPClipboardClient::alertResult(QDPClipboardClient* client, int32_t result) {
    client->alertDidFinish(result);
}

void QDPClipboardClient::setClipboardDelegate(MQDClipboardAlertHolder* holder) {
    NLockGuard guard(lock_);
    if (delegate_.get() != holder) {
        if (delegate_) delegate_->removeAlertRenderersChangedSelectorsForTarget(this);
        delegate_ = NRef<MQDClipboardAlertHolder>(holder);
        // Views that come later (the holder makes its first one with the first layer) are met as they come.
        if (holder)
            holder->addAlertRenderersChangedSelector(
                NSelectorBase::selectorWithFunction(this, &QDPClipboardClient::alertRenderersChanged).get());
    }
    attachAlertRenderers();
}

void QDPClipboardClient::alertRenderersChanged(QDPClipboardClient* client) {
    NLockGuard guard(client->lock_);
    client->attachAlertRenderers();
}

// The delegate's renderers now, each with this client's result listener (the lock held).
void QDPClipboardClient::attachAlertRenderers() {
    removeAlertRenderers();
    NRef<NArray> renderers = delegate_ ? delegate_->alertRenderers() : nullptr;
    NFOREACH(NObject, object, renderers) {
        MQDClipboardAlertRenderer* renderer = ncast<MQDClipboardAlertRenderer>(object.get());
        if (!renderer) continue;
        alertRenderers_.push_back(NRef<MQDClipboardAlertRenderer>(renderer));
        renderer->addAlertResultSelector(
            NSelectorBase::selectorWithFunction(this, &QDPClipboardClient::alertResult).get());
    }
}

void QDPClipboardClient::detachDelegate() {
    removeAlertRenderers();
    if (delegate_) delegate_->removeAlertRenderersChangedSelectorsForTarget(this);
    delegate_ = nullptr;
}

void QDPClipboardClient::alertDidFinish(int32_t result) {
    NRef<QDPClipboardFileIndexator> cancelled;
    NRef<QDPClipboardFileIndexator> replaced;  // let go once the lock is left
    NLockGuard guard(lock_);
    if (result == kQDClipboardAlertButton && contractState_ == kContractStateRemoteOffered) {
        contractState_ = kContractStateAccepted;
        nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug,
             "sending: [%d] Receive processin for FC indexing.", int32_t(transactionId_));
        (void)sendLocked(nnew<QDPClipboardMessageFileContractProposalAccept>()
                             .get());  // a broken stream shows on the transport's side
        showAlert(Alert::RemoteIndexing);
    } else if (result == kQDClipboardAlertButton && contractState_ == kContractStateLocalOffered) {
        contractState_ = kContractStateIndexing;
        replaced = std::move(indexator_);
        indexator_ = nnew<QDPClipboardFileIndexator>(this, proposalClipboard_.get());
        showAlert(Alert::LocalIndexing);
    } else if (result == kQDClipboardAlertTappedOutside && contractState_ == kContractStateAccepted) {
        contractState_ = kContractStateEmpty;
        nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug,
             "sending: [%d] Receive cancel for FC indexing.", int32_t(transactionId_));
        (void)sendLocked(nnew<QDPClipboardMessageFileContractProposalCancel>().get());  // as above
        showAlert(Alert::RemoteCancelled);
    } else if (result == kQDClipboardAlertTappedOutside && contractState_ == kContractStateIndexing) {
        contractState_ = kContractStateEmpty;
        cancelled = std::move(indexator_);
        indexator_ = nullptr;
        guard.unlock();  // the indexer's thread may be waiting for the lock
        if (cancelled) cancelled->cancel();
        guard.relock();
        showAlert(Alert::LocalCancelled);
    } else if (result == kQDClipboardAlertFaded && contractState_ <= kContractStateRemoteOffered) {
        nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug, "CB-FC state is Empty");
        contractState_ = kContractStateEmpty;
    }
    guard.unlock();
}

// ---- local files ----

void QDPClipboardClient::offerLocalFiles(QDClipboard* clipboard) {
    if (contractState_ > kContractStateRemoteOffered) return;
    contractState_ = kContractStateLocalOffered;
    showAlert(Alert::LocalOffer);
    proposalClipboard_ = NRef<QDClipboard>(clipboard);
}

int32_t QDPClipboardClient::createSendContract(QDFileContractIndex* index) {
    NRef<QDFileSendContract> contract = QDFileSendContract::create();
    int32_t contractId = nextContractId_++;
    contract->setContractID(contractId);
    contract->setFileIndex(index);
    sendContracts_.emplace(contractId, contract);  // an entry under the id stays
    return contractId;
}

// On the indexer's thread. A failed indexing is announced as such (contract id "indexing failed"), so
// the server does not wait for files that will never come.
void QDPClipboardClient::indexingFinished(NData* data, NResult status) {
    NLockGuard guard(lock_);
    if (contractState_ != kContractStateIndexing) return;
    contractState_ = kContractStateEmpty;
    if (!proposalClipboard_) return;
    bool indexed = status.isOK() && data;
    if (!indexed)
        showAlert(Alert::RemoteIndexingFailed);
    else
        showAlert(serverCapability(kQDPClipboardCapShowsDialogForFileSaving) ? Alert::SentChooseFolder
                                                                             : Alert::SentPaste);
    if (indexed) (void)proposalClipboard_->setFileContractData(data);  // always OK for data
    ++transactionId_;
    if (!serverCapability(kQDPClipboardCapFiles) && proposalClipboard_->hasFiles()) {
        nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug, "removing file promise.");
        proposalClipboard_->removeType(key(kQDClipboardTypeFiles));
    }
    NRef<QDPClipboardMessagePromises> promises = nnew<QDPClipboardMessagePromises>();
    promises->transactionId = transactionId_;
    promises->clipboard = proposalClipboard_;
    promises->contractId = kQDPClipboardContractIndexingFailed;
    // The index of the indexer that answers: what it made is all a send contract serves.
    NRef<QDFileContractIndex> index = indexed && indexator_ ? indexator_->index() : nullptr;
    if (index && index->data() && index->data()->isEqual(data)) {
        fileIndex_ = index;
        promises->contractId = createSendContract(index.get());
    }
    nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug, "sending: [%d] Promises.",
         int32_t(transactionId_));
    (void)sendLocked(promises.get());  // a broken stream shows on the transport's side
}

NResult QDPClipboardClient::handleBlockRequest(QDPClipboardMessageFileContractBlockRequest* request) {
    NRef<QDPClipboardMessageFileContractBlock> block = nnew<QDPClipboardMessageFileContractBlock>();
    block->streamId = request->streamId;
    block->contractId = request->contractId;
    block->fileIndex = request->fileIndex;
    block->offset = request->offset;
    auto found = sendContracts_.find(request->contractId);
    if (found == sendContracts_.end()) {
        nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug, "sending error: [%d] FileContract block.",
             request->contractId);
        block->status = kQDPClipboardBlockNoContract;
    } else {
        block->data = found->second->readBlock(request->fileIndex, request->offset, request->length);
        block->status = block->data ? kQDPClipboardBlockOK : kQDPClipboardBlockReadFailed;
    }
    (void)sendLocked(block.get());  // a broken stream shows on the transport's side
    return NResultOK;
}

// ---- remote files ----

void QDPClipboardClient::handleContractPromises(QDPClipboardMessagePromises* promises,
                                                QDClipboard* clipboard) {
    contractState_ = kContractStateEmpty;
    int32_t contractId = promises->contractId;
    showAlert(contractId == kQDPClipboardContractIndexingFailed ? Alert::RemoteIndexingFailed
                                                                : Alert::ReadyToPaste);
    if (contractId < 0) return;
    // Every name and size comes from the other computer: a list with one that this side would not
    // make is refused as a whole, and the other side hears that the contract is closed.
    NRef<NDictionary> dictionary = clipboard->fileContract();
    NRef<NString> offending;
    if (!QDFileContractCheckReceived(dictionary.get(), &offending).isOK()) {
        nlog(kQDPClipboardClientFilesTag, this, kNLogLevelWarn, "refusing file contract %d: entry [%N].",
             contractId, offending.get());
        NRef<QDPClipboardMessageFileContractClose> close = nnew<QDPClipboardMessageFileContractClose>();
        close->contractId = contractId;
        (void)sendLocked(close.get());  // a broken stream shows on the transport's side
        return;
    }
    NRef<QDFileContract> contract = QDFileContract::create();
    if (!contract) return;
    contract->setContractID(contractId);
    contract->setContractDictionary(dictionary.get());
    contract->setDataSource(this);
    if (QDFileContractPosix* local = ncast<QDFileContractPosix>(contract.get()))
        local->setDestinationFolder(fileContractDestination_.get());
    if (!receiveContracts_.emplace(contractId, contract).second) return;  // the one held stays
    contract->setUUIDsString(clipboard->uuidsString().get());
    // The runner waits for the thread that places the contract (and that thread for the GUI thread):
    // it runs once the client's lock is left.
    NRef<QDPClipboardClient> self(this);
    notifyLater([self, contract] { self->runContract(contract.get()); });
}

void QDPClipboardClient::runContract(QDFileContract* contract) {
    NRef<QDFileContractRunner> runner = QDFileContractRunner::create();
    NResult ran = runner ? runner->run(contract) : NResultNotImplemented;
    if (!ran.isOK())
        nlog(kQDPClipboardClientFilesTag, this, kNLogLevelWarn, "Failed to set cb as clipboard: (%d)",
             ran.code());
    if (runner) (void)addContractRunner(runner.get());  // always 0
}

NRef<QDFileContract> QDPClipboardClient::forgetReceiveContractLocked(int32_t contractId) {
    auto found = receiveContracts_.find(contractId);
    if (found == receiveContracts_.end()) return nullptr;
    NRef<QDFileContract> contract = found->second;
    receiveContracts_.erase(found);
    closedReceiveContracts_.insert(contractId);
    if (closedReceiveContracts_.size() > kRecentlyClosedContracts)
        closedReceiveContracts_.erase(closedReceiveContracts_.begin());
    return contract;
}

NResult QDPClipboardClient::handleBlock(QDPClipboardMessageFileContractBlock* block) {
    // A contract closes while its streams have requests out (another program took the clipboard in
    // the middle of a paste, or the other side refused one block): their answers are no fault.
    if (closedReceiveContracts_.count(block->contractId) != 0 &&
        receiveContracts_.find(block->contractId) == receiveContracts_.end()) {
        nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug, "dropping a block of closed contract %d.",
             block->contractId);
        return NResultOK;
    }
    if (block->status == kQDPClipboardBlockOK) {
        auto found = receiveContracts_.find(block->contractId);
        if (found == receiveContracts_.end()) {
            nlog(kQDPClipboardClientFilesTag, this, kNLogLevelWarn, "Invalid FC msg #1");
            return NResultFail;
        }
        NRef<NData> data = block->data ? block->data : NData::dataWithBytes(nullptr, 0);
        (void)found->second->blockReceived(0, block->streamId, block->offset,
                                           data.get());  // a stale block is dropped
        return NResultOK;
    }
    if (block->status == kQDPClipboardBlockClose || block->status == kQDPClipboardBlockReadFailed) {
        nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug,
             "Failed to request data block for contract (closing): %d", block->contractId);
        NRef<QDFileContract> contract = forgetReceiveContractLocked(block->contractId);
        if (!contract) {
            nlog(kQDPClipboardClientFilesTag, this, kNLogLevelWarn, "Invalid FC msg #2");
            return NResultFail;
        }
        contract->setDataSource(nullptr);
        (void)contract->close();  // always 0
        return NResultOK;
    }
    nlog(kQDPClipboardClientFilesTag, this, kNLogLevelWarn, "Invalid FC msg #3");
    return NResultFail;
}

NResult QDPClipboardClient::handleFileContractMessage(uint8_t type, NBinaryDecoder* decoder) {
    switch (type) {
        case kQDPClipboardFileContractBlockRequest: {
            NRef<QDPClipboardMessageFileContractBlockRequest> request =
                nnew<QDPClipboardMessageFileContractBlockRequest>();
            QDP_TRY(request->decode(decoder));
            return handleBlockRequest(request.get());
        }
        case kQDPClipboardFileContractBlock: {
            NRef<QDPClipboardMessageFileContractBlock> block = nnew<QDPClipboardMessageFileContractBlock>();
            QDP_TRY(block->decode(decoder));
            return handleBlock(block.get());
        }
        case kQDPClipboardFileContractClose: {
            NRef<QDPClipboardMessageFileContractClose> close = nnew<QDPClipboardMessageFileContractClose>();
            QDP_TRY(close->decode(decoder));
            nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug, "got: [%d] FileContract close.",
                 close->contractId);
            auto found = sendContracts_.find(close->contractId);
            if (found != sendContracts_.end()) {
                (void)found->second->close();  // always 0
                sendContracts_.erase(found);
            }
            return NResultOK;
        }
        default: {  // ProposalNew
            NRef<QDPClipboardMessageFileContractProposalNew> proposal =
                nnew<QDPClipboardMessageFileContractProposalNew>();
            QDP_TRY(proposal->decode(decoder));
            nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug, "got: FileContract ProposalNew.");
            if (contractState_ <= kContractStateRemoteOffered) {
                contractState_ = kContractStateRemoteOffered;
                showAlert(Alert::RemoteOffer);
            }
            return NResultOK;
        }
    }
}

// ---- the data source of receiving contracts ----

NResult QDPClipboardClient::sendFileContractBlockRequest(int32_t contractId, int32_t streamId,
                                                         int32_t fileIndex, int64_t offset, int64_t length) {
    NLockGuard guard(lock_);
    NRef<QDPClipboardMessageFileContractBlockRequest> request =
        nnew<QDPClipboardMessageFileContractBlockRequest>();
    request->streamId = streamId;
    request->contractId = contractId;
    request->fileIndex = fileIndex;
    request->length = length;
    request->offset = offset;
    return sendLocked(request.get());
}

NResult QDPClipboardClient::sendFileContractClose(int32_t contractId) {
    NRef<QDFileContract> forgotten;  // let go once the lock is left
    NLockGuard guard(lock_);
    forgotten = forgetReceiveContractLocked(contractId);
    nlog(kQDPClipboardClientFilesTag, this, kNLogLevelDebug, "sending close File Contract: contract: %d",
         contractId);
    NRef<QDPClipboardMessageFileContractClose> close = nnew<QDPClipboardMessageFileContractClose>();
    close->contractId = contractId;
    NResult sent = sendLocked(close.get());
    guard.unlock();
    return sent;
}

// Runners whose work has ended are let go (their threads have ended: nothing waits).
NResult QDPClipboardClient::addRunner(QDFileContractRunner* runner) {
    NLockGuard guard(lock_);
    std::vector<NRef<QDFileContractRunner>> kept;
    for (NRef<QDFileContractRunner>& held : runners_) {
        held->requestStop();
        if (!held->isCancelled()) kept.push_back(held);
    }
    kept.push_back(NRef<QDFileContractRunner>(runner));
    runners_.swap(kept);
    return NResultOK;
}

// ---- for the session and tests ----

void QDPClipboardClient::setFileContractDestination(NString* folder) {
    NLockGuard guard(lock_);
    fileContractDestination_ = NRef<NString>(folder);
}

int32_t QDPClipboardClient::contractState() {
    NLockGuard guard(lock_);
    return contractState_;
}

NRef<QDFileSendContract> QDPClipboardClient::sendContract(int32_t contractId) {
    NLockGuard guard(lock_);
    auto found = sendContracts_.find(contractId);
    return found == sendContracts_.end() ? nullptr : found->second;
}

NRef<QDFileContract> QDPClipboardClient::receiveContract(int32_t contractId) {
    NLockGuard guard(lock_);
    auto found = receiveContracts_.find(contractId);
    return found == receiveContracts_.end() ? nullptr : found->second;
}

std::vector<NRef<QDFileContractRunner>> QDPClipboardClient::runners() {
    NLockGuard guard(lock_);
    return runners_;
}
