#include "qdp/channels/QDPClipboardClient.h"

#include <cstring>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NBinaryDecoder.h"

namespace {

constexpr char kQDPClipboardClientTag[] = "QDPCbClient";
constexpr char kClipboardOpenFailText[] = "clipboard open fail";
// The client serves and receives file contracts (see the file comment of the header).
constexpr bool kOffersFileContracts = true;

NRef<NString> keyString(const char* text) {
    return NString::stringWithUTF8String(text);
}

}  // namespace

QDPClipboardClient::QDPClipboardClient()
    : ownUUID_(NGUID::createRandom()),
      encodeData_(NMutableData::data()),
      encodeStream_(NDataOutputStream::streamWithData(encodeData_.get())),
      encoder_(NBinaryEncoder::encoderWithStream(encodeStream_.get())),
      clientCaps_(NMutableDictionary::dictionary()),
      serverCaps_(NDictionary::dictionary()) {
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "ctor.");
    clientCaps_->setObjectForKey(NNumber::numberWithBool(kOffersFileContracts).get(),
                                 keyString(kQDPClipboardCapFileContract).get());
    clientCaps_->setObjectForKey(NNumber::numberWithBool(true).get(),
                                 keyString(kQDPClipboardCapAutoSyncAvailable).get());
    clientCaps_->setObjectForKey(NNumber::numberWithBool(false).get(),
                                 keyString(kQDPClipboardCapSupportsPromises).get());
    clientCaps_->setObjectForKey(NNumber::numberWithBool(false).get(),
                                 keyString(kQDPClipboardCapFiles).get());
}

QDPClipboardClient::~QDPClipboardClient() {
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "dtor.");
    openedCallbacks.removeAll();
    serverCapsCallbacks.removeAll();
    dataRequestedCallbacks.removeAll();
    dataSentCallbacks.removeAll();
    promisesCallbacks.removeAll();
    waitingForDataCallbacks.removeAll();
    dataReceivedCallbacks.removeAll();
    detachDelegate();
    if (indexator_) indexator_->cancel();  // its answer must not reach a client that is going
    for (auto& entry : receiveContracts_) entry.second->setDataSource(nullptr);
}

void* QDPClipboardClient::cast(const char* token) {
    N_CAST_AS(QDPClipboardClient)
    if (void* p = QDPClientModule::cast(token)) return p;
    N_CAST_AS(MQDClipboardFileContractDataSource)
    N_CAST_AS(MQDClipboardStateAlert)
    return nullptr;
}

NResult QDPClipboardClient::start(QDPTransportSrc* source, QDPTransportDest* destination) {
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "starting clipboard.");
    NRef<NData> name = NData::dataWithBytes(kQDPChannelNameClipboard, std::strlen(kQDPChannelNameClipboard));
    return openChannel(source, destination, name.get(), nullptr);
}

// The indexer and the runners wait for threads that may be waiting for the lock: they are let go
// after the lock was left.
void QDPClipboardClient::stop() {
    NRef<QDPClipboardFileIndexator> indexator;
    std::vector<NRef<QDFileContractRunner>> runners;
    {
        NLockGuard guard(lock_);
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "stopping clipboard.");
        (void)closeChannel(channelId());  // always OK; a broken control stream is reported by the destination
        detachDelegate();
        indexator = std::move(indexator_);
        indexator_ = nullptr;
        for (auto& entry : receiveContracts_) {
            entry.second->setDataSource(nullptr);
            (void)entry.second->close();  // always 0
        }
        receiveContracts_.clear();
        runners.swap(runners_);
    }
    if (indexator) indexator->cancel();
}

NRef<NDictionary> QDPClipboardClient::clientCapabilities() {
    NLockGuard guard(lock_);
    return NRef<NDictionary>(ncast<NDictionary>(clientCaps_->copy().get()));
}

NRef<NDictionary> QDPClipboardClient::serverCapabilities() {
    NLockGuard guard(lock_);
    return serverCaps_;
}

uint32_t QDPClipboardClient::pendingTransactionId() {
    NLockGuard guard(lock_);
    return pendingTransactionId_;
}

bool QDPClipboardClient::isOpen() {
    return bool(outputStream());
}

bool QDPClipboardClient::automaticMode() {
    return clientCaps_->boolForKey(keyString(kQDPClipboardCapAutoSyncAvailable).get());
}

bool QDPClipboardClient::serverCapability(const char* name) {
    return serverCaps_->boolForKey(keyString(name).get());
}

void QDPClipboardClient::notifyLater(Notification notification) {
    NLockGuard guard(lock_);
    notifications_.push_back(std::move(notification));
}

void QDPClipboardClient::flushNotifications() {
    std::vector<Notification> pending;
    {
        NLockGuard guard(lock_);
        pending.swap(notifications_);
    }
    for (Notification& notification : pending) notification();
}

NResult QDPClipboardClient::sendLocked(QDPClipboardMessage* message) {
    encodeData_->setLength(0);
    NResult r = message->encode(encoder_.get());
    if (r != NResultOK) return r;
    return sendMessageData(encodeData_->bytes(), encodeData_->length());
}

NResult QDPClipboardClient::sendClientCaps() {
    NRef<QDPClipboardMessageClientCaps> caps = nnew<QDPClipboardMessageClientCaps>();
    caps->capabilities = NRef<NDictionary>(clientCaps_.get());
    return sendLocked(caps.get());
}

// ---- channel ----

void QDPClipboardClient::channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) {
    NRef<QDPClipboardClient> self(this);
    if (status != 0) {
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "clipboard open fail");
        errorCallbacks.perform(this, int32_t(status), keyString(kClipboardOpenFailText));
        return;
    }
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "opened.");
    (void)takeOutputStream(destination, channel);  // without a stream every sender answers not ready
    openedCallbacks.perform(this);
    NLockGuard guard(lock_);
    (void)sendClientCaps();  // a broken stream shows on the transport's side
}

void QDPClipboardClient::channelDidClose() {
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "closed.");
}

NResult QDPClipboardClient::didReceiveChannelData(int64_t channel, const uint8_t* bytes, uint64_t length) {
    NResult r = QDPClientModule::didReceiveChannelData(channel, bytes, length);
    flushNotifications();
    return r;
}

// Called by the base with the lock held; listeners are queued for didReceiveChannelData.
NResult QDPClipboardClient::handleMessage(const uint8_t* bytes, uint64_t length) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    uint8_t type = 0;
    QDP_TRY(qdpReadMessageType(bytes, length, decoder.get(), &type));
    if (type != kQDPClipboardFileContractBlock && type != kQDPClipboardFileContractBlockRequest)
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "got message from server: %d.", int32_t(type));
    NRef<QDPClipboardClient> self(this);
    switch (type) {
        case kQDPClipboardServerCaps: {
            NRef<QDPClipboardMessageServerCaps> caps = nnew<QDPClipboardMessageServerCaps>();
            QDP_TRY(caps->decode(decoder.get()));
            nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "got: ServerCaps: %N",
                 caps->capabilities.get());
            serverCaps_ = caps->capabilities;
            NRef<NDictionary> capabilities = serverCaps_;
            notifyLater(
                [self, capabilities] { self->serverCapsCallbacks.perform(self.get(), capabilities); });
            return NResultOK;
        }
        case kQDPClipboardPromises: {
            NRef<QDPClipboardMessagePromises> promises = nnew<QDPClipboardMessagePromises>();
            QDP_TRY(promises->decode(decoder.get()));
            handlePromises(promises.get());
            return NResultOK;
        }
        case kQDPClipboardDataRequest: {
            NRef<QDPClipboardMessageDataRequest> request = nnew<QDPClipboardMessageDataRequest>();
            QDP_TRY(request->decode(decoder.get()));
            nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "got: [%d] DataRequest.",
                 int32_t(request->transactionId));
            if (!automaticMode()) {
                nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "DataRequest in manual mode, ignoring.");
                return NResultOK;
            }
            NRef<QDClipboard> clipboard = request->clipboard;
            notifyLater([self, clipboard] { self->dataRequestedCallbacks.perform(self.get(), clipboard); });
            return NResultOK;
        }
        case kQDPClipboardData: {
            NRef<QDPClipboardMessageData> data = nnew<QDPClipboardMessageData>();
            QDP_TRY(data->decode(decoder.get()));
            handleData(data.get());
            return NResultOK;
        }
        case kQDPClipboardStatus: {
            NRef<QDPClipboardMessageStatus> status = nnew<QDPClipboardMessageStatus>();
            QDP_TRY(status->decode(decoder.get()));
            handleStatus(status.get());
            return NResultOK;
        }
        case kQDPClipboardFileContractBlock:
        case kQDPClipboardFileContractBlockRequest:
        case kQDPClipboardFileContractClose:
        case kQDPClipboardFileContractProposalNew:
            return handleFileContractMessage(type, decoder.get());
        default:
            nlog(kQDPClipboardClientTag, this, kNLogLevelWarn, "unknown message: %d.", int32_t(type));
            pendingTransactionId_ = 0;
            return NResultFail;
    }
}

void QDPClipboardClient::handlePromises(QDPClipboardMessagePromises* promises) {
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "got: [%d] Promises.",
         int32_t(promises->transactionId));
    NRef<QDClipboard> clipboard = promises->clipboard ? promises->clipboard : nnew<QDClipboard>();
    if (!clipboard->addUUID(ownUUID_.get())) return;
    if (!automaticMode()) {
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "Promises in manual mode, ignoring.");
        return;
    }
    if (serverCapability(kQDPClipboardCapFileContract) && contractState_ == kContractStateAccepted) {
        handleContractPromises(promises, clipboard.get());
        pendingTransactionId_ = promises->transactionId;
        return;
    }
    pendingTransactionId_ = promises->transactionId;
    NRef<QDPClipboardClient> self(this);
    notifyLater([self, clipboard] { self->promisesCallbacks.perform(self.get(), clipboard); });
}

void QDPClipboardClient::handleData(QDPClipboardMessageData* data) {
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "got: [%d] Data.", int32_t(data->transactionId));
    NRef<QDClipboard> clipboard = data->clipboard ? data->clipboard : nnew<QDClipboard>();
    if (!clipboard->addUUID(ownUUID_.get())) return;
    pendingTransactionId_ = 0;
    NRef<QDPClipboardClient> self(this);
    notifyLater([self, clipboard] { self->dataReceivedCallbacks.perform(self.get(), clipboard, 0); });
}

// A Status answers our request for data (the server has none to give: a failed receive) or our
// delivery of data.
void QDPClipboardClient::handleStatus(QDPClipboardMessageStatus* status) {
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "got: [%d] Status.", int32_t(status->transactionId));
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "status: %d.", int32_t(status->status));
    NRef<QDPClipboardClient> self(this);
    if (pendingTransactionId_ != 0) {
        notifyLater([self] { self->dataReceivedCallbacks.perform(self.get(), NRef<QDClipboard>(), -1); });
    } else {
        int32_t result = status->status == 0 ? 0 : -1;
        notifyLater([self, result] { self->dataSentCallbacks.perform(self.get(), result); });
    }
    pendingTransactionId_ = 0;
}

// ---- the session's operations ----

void QDPClipboardClient::setAutoSyncAvailable(bool enabled) {
    NLockGuard guard(lock_);
    if (enabled == automaticMode()) return;
    if (!enabled && pendingTransactionId_ != 0) {
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug,
             "autosync disabled with pending trx, finalize it.");
        pendingTransactionId_ = 0;
    }
    clientCaps_->setObjectForKey(NNumber::numberWithBool(enabled).get(),
                                 keyString(kQDPClipboardCapAutoSyncAvailable).get());
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "sending changed ClientCaps.");
    (void)sendClientCaps();  // before the channel opens the caps go out with the opening ones
}

NResult QDPClipboardClient::sendPromises(QDClipboard* clipboard) {
    NRef<NData> contract = clipboard && clipboard->hasFileContract()
                               ? clipboard->dataForType(keyString(kQDClipboardTypeFileContract).get())
                               : nullptr;
    NLockGuard guard(lock_);
    if (!isOpen()) {
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug,
             "send promises: clipboard client not ready, ignoring");
        return NResultNotReady;
    }
    if (!clipboard || !clipboard->addUUID(ownUUID_.get())) {
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "sendClipboardPromises add UUID: EPIC FAIL");
        return NResultOK;
    }
    bool contracts = serverCapability(kQDPClipboardCapFileContract);
    if (contracts && clipboard->hasType(kQDClipboardTypeFileContractProposal)) {
        offerLocalFiles(clipboard);
        return NResultOK;
    }
    ++transactionId_;
    if (!serverCapability(kQDPClipboardCapFiles) && clipboard->hasFiles()) {
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "removing file promise.");
        clipboard->removeType(keyString(kQDClipboardTypeFiles).get());
    }
    NRef<QDPClipboardMessagePromises> promises = nnew<QDPClipboardMessagePromises>();
    promises->transactionId = transactionId_;
    promises->clipboard = NRef<QDClipboard>(clipboard);
    if (contracts && contract) {
        // Only the list this client's indexer made is served: never one that came from elsewhere.
        if (fileIndex_ && fileIndex_->data() && fileIndex_->data()->isEqual(contract.get()))
            promises->contractId = createSendContract(fileIndex_.get());
        else
            nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "file contract not made here: not served.");
    }
    nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "sending: [%d] Promises.", int32_t(transactionId_));
    return sendLocked(promises.get());
}

bool QDPClipboardClient::trimToFit(QDClipboard* clipboard, uint64_t maxSize) {
    while (clipboard->totalDataLength() > maxSize) {
        NRef<NString> largest = clipboard->largestRepresentationType();
        if (!largest) break;
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "removing [%N]", largest.get());
        clipboard->clearDataForType(largest.get());
    }
    return clipboard->totalDataLength() != 0;
}

NResult QDPClipboardClient::sendData(QDClipboard* clipboard) {
    NResult r = NResultOK;
    {
        NLockGuard guard(lock_);
        if (!isOpen()) {
            nlog(kQDPClipboardClientTag, this, kNLogLevelDebug,
                 "send data: clipboard client not ready, ignoring");
            return NResultNotReady;
        }
        if (!clipboard || !clipboard->addUUID(ownUUID_.get())) {
            nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "sendClipboardData add UUID: EPIC FAIL");
            return NResultOK;
        }
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "sending clipboard data.");
        uint64_t total = clipboard->totalDataLength();
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "clipboard size: %u.", uint32_t(total));
        NRef<NNumber> limit = serverCaps_->numberForKey(keyString(kQDPClipboardCapMaxSize).get());
        uint64_t maxSize = limit ? limit->unsignedIntValue() : 0;
        bool fits = true;
        if (!automaticMode()) {
            ++transactionId_;
            if (maxSize != 0) fits = trimToFit(clipboard, maxSize);
        } else if (maxSize != 0 && total > maxSize) {
            nlog(kQDPClipboardClientTag, this, kNLogLevelDebug,
                 "clipboard size is too big (%u > %u), removing data.", uint32_t(total), uint32_t(maxSize));
            NRef<NArray> types = clipboard->types();
            NFOREACH(NString, type, types) clipboard->clearDataForType(type.get());
        }
        if (!fits) {
            nlog(kQDPClipboardClientTag, this, kNLogLevelDebug,
                 "final clipboard is empty (contents don't fit at all?), cancel sending.");
            NRef<QDPClipboardClient> self(this);
            notifyLater([self] { self->dataSentCallbacks.perform(self.get(), -1); });
        } else {
            nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "final clipboard size: %u.",
                 uint32_t(clipboard->totalDataLength()));
            nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "sending: [%d] Data.",
                 int32_t(transactionId_));
            NRef<QDPClipboardMessageData> data = nnew<QDPClipboardMessageData>();
            data->transactionId = transactionId_;
            data->clipboard = NRef<QDClipboard>(clipboard);
            r = sendLocked(data.get());
        }
    }
    flushNotifications();
    return r;
}

NResult QDPClipboardClient::sendDataRequest(QDClipboard* clipboard) {
    NResult r = NResultOK;
    {
        NLockGuard guard(lock_);
        if (!isOpen()) {
            nlog(kQDPClipboardClientTag, this, kNLogLevelDebug,
                 "send data request: clipboard client not ready, ignoring");
            return NResultNotReady;
        }
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "sending clipboard data request.");
        uint32_t transaction = pendingTransactionId_;
        if (!automaticMode()) {
            transaction = ++transactionId_;
            // The server's Data or Status for it ends the request.
            pendingTransactionId_ = transaction;
        }
        NRef<QDPClipboardClient> self(this);
        notifyLater([self] { self->waitingForDataCallbacks.perform(self.get()); });
        nlog(kQDPClipboardClientTag, this, kNLogLevelDebug, "sending: [%d] DataRequest.",
             int32_t(transaction));
        NRef<QDPClipboardMessageDataRequest> request = nnew<QDPClipboardMessageDataRequest>();
        request->transactionId = transaction;
        request->clipboard = NRef<QDClipboard>(clipboard);
        r = sendLocked(request.get());
    }
    flushNotifications();
    return r;
}
