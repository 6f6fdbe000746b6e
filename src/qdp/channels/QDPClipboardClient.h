// The client of the QDP CLIPBOARD channel. The session hands it the local clipboard whenever it
// changes (promises) or is asked for (data), and asks for the remote clipboard; the client turns
// these calls into CLIPBOARD messages and the server's messages into events: server capabilities,
// promises received, data requested, data received and the outcome of its own deliveries.
//
// Automatic mode ("autoSyncAvailable" true in the client's capabilities) follows the server's
// promises and data requests; manual mode ignores them and starts a transaction for each `sendData`
// and `sendDataRequest`. Every clipboard that passes through gets this client's UUID, so one that
// comes back from the local clipboard is never echoed to the server.
//
// Files travel through file contracts (clipboard/QDFileContract.h), confirmed by the user on alerts
// over the remote screen (renderer_api/QDPClipboardAlerts.h):
// - local files: a clipboard holding a file proposal is offered to the user instead of being
//   promised; on "Send to remote computer" the indexer walks the files, and the Promises carry the id
//   of a send contract that answers the server's block requests (from the files the indexer found,
//   never from a dictionary that came from elsewhere) until the server closes it;
// - remote files: the server's ProposalNew is offered to the user; on "Receive clipboard" the client
//   accepts, and the server's Promises carry the id of a contract whose dictionary is checked
//   (QDFileContractCheckReceived: refused as a whole, with FileContractClose, when one entry fails)
//   and which a runner puts on the local clipboard as virtual files; their bytes are asked for only
//   when a program pastes them (clipboard/QDFileContractPosix.h).
// `contractState` tells where the exchange stands (ContractState).
//
// Threads and locks: the module's lock guards every field. The listeners are called after the lock
// was left (from the thread that caused the event), so that a listener may take its own lock
// without inverting the session → client order; the indexer is cancelled, runners run and are
// released with the lock left too, since all wait for threads that may call back into the client (a
// runner's thread waits for the GUI thread, which may be asking the client for a block). Alerts are
// posted to the main run loop; alert results arrive there. Log tag "QDPCbClient".
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <map>
#include <set>

#include "clipboard/QDClipboard.h"
#include "clipboard/QDFileContract.h"
#include "clipboard/QDPClipboardFileIndexator.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NGUID.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/io/NDataStreams.h"
#include "qdp/channels/QDPClientModule.h"
#include "qdp/messages/QDPClipboardMessages.h"
#include "renderer_api/QDPClipboardAlerts.h"

class QDPClipboardClient : public QDPClientModule,
                           public MQDClipboardFileContractDataSource,
                           public MQDClipboardStateAlert {
    N_OBJECT(QDPClipboardClient)
public:
    enum ContractState : int32_t {
        kContractStateEmpty = 0,          // no file exchange in preparation
        kContractStateLocalOffered = 1,   // waiting for "Send to remote computer"
        kContractStateRemoteOffered = 2,  // waiting for "Receive clipboard"
        kContractStateIndexing = 3,       // local files being indexed
        kContractStateAccepted = 4,       // waiting for the server's Promises with the contract
    };

    using Client = QDPClipboardClient*;
    NSelectorList<Client> openedCallbacks;
    NSelectorList<Client, NRef<NDictionary>> serverCapsCallbacks;
    NSelectorList<Client, NRef<QDClipboard>> dataRequestedCallbacks;
    NSelectorList<Client, int32_t> dataSentCallbacks;  // 0 or -1
    NSelectorList<Client, NRef<QDClipboard>> promisesCallbacks;
    NSelectorList<Client> waitingForDataCallbacks;
    NSelectorList<Client, NRef<QDClipboard>, int32_t> dataReceivedCallbacks;  // null and -1 on failure

    QDPClipboardClient();
    void* cast(const char* token) override;

    // Opens the channel "CLIPBOARD".
    NResult start(QDPTransportSrc* source, QDPTransportDest* destination);
    void stop();
    // Automatic (true) or manual mode; a change is sent to the server as new client capabilities.
    void setAutoSyncAvailable(bool enabled);
    // NResultNotReady before the channel is open; 0 without sending for a clipboard that came from
    // this client; else the sending status.
    NResult sendPromises(QDClipboard* clipboard);
    NResult sendData(QDClipboard* clipboard);
    NResult sendDataRequest(QDClipboard* clipboard);

    // ---- file contracts ----
    // The renderer holder whose renderers show the alerts (null: none).
    void setClipboardDelegate(MQDClipboardAlertHolder* holder);
    // How an alert ended (QDClipboardAlertResult), from a renderer on the main thread.
    void alertDidFinish(int32_t result);
    // The folder in which received contracts make their folders (null: the temporary folder).
    void setFileContractDestination(NString* folder);
    int32_t contractState();
    // For tests and the session: the contracts and runners held now.
    NRef<QDFileSendContract> sendContract(int32_t contractId);
    NRef<QDFileContract> receiveContract(int32_t contractId);
    std::vector<NRef<QDFileContractRunner>> runners();

    // ---- MQDClipboardFileContractDataSource ----
    NResult sendFileContractBlockRequest(int32_t contractId, int32_t streamId, int32_t fileIndex,
                                         int64_t offset, int64_t length) override;
    NResult sendFileContractClose(int32_t contractId) override;
    NResult addRunner(QDFileContractRunner* runner) override;

    // ---- MQDClipboardStateAlert ----
    void indexingFinished(NData* data, NResult status) override;

    // ---- MQDPChannelCallback ----
    void channelDidOpen(QDPTransportDest* destination, int64_t channel, int64_t status) override;
    void channelDidClose() override;
    NResult didReceiveChannelData(int64_t channel, const uint8_t* bytes, uint64_t length) override;

    // For tests and the session: the capabilities as they stand.
    NRef<NDictionary> clientCapabilities();
    NRef<NDictionary> serverCapabilities();
    uint32_t pendingTransactionId();
    NGUID* ownUUID() { return ownUUID_.get(); }

protected:
    ~QDPClipboardClient() override;
    NResult handleMessage(const uint8_t* bytes, uint64_t length) override;

private:
    using Notification = std::function<void()>;
    bool isOpen();
    bool automaticMode();
    bool serverCapability(const char* key);
    NResult sendLocked(QDPClipboardMessage* message);
    NResult sendClientCaps();
    // Empties the largest types until the clipboard fits `maxSize`: false when nothing is left.
    bool trimToFit(QDClipboard* clipboard, uint64_t maxSize);
    void handlePromises(QDPClipboardMessagePromises* message);
    void handleData(QDPClipboardMessageData* message);
    void handleStatus(QDPClipboardMessageStatus* message);
    NResult handleFileContractMessage(uint8_t type, NBinaryDecoder* decoder);
    NResult handleBlockRequest(QDPClipboardMessageFileContractBlockRequest* request);
    NResult handleBlock(QDPClipboardMessageFileContractBlock* block);
    // Takes the receiving contract out of the table and remembers that it closed.
    NRef<QDFileContract> forgetReceiveContractLocked(int32_t contractId);
    void handleContractPromises(QDPClipboardMessagePromises* promises, QDClipboard* clipboard);
    void offerLocalFiles(QDClipboard* clipboard);
    int32_t createSendContract(QDFileContractIndex* index);
    // Places a received contract through a new runner (the client's lock left).
    void runContract(QDFileContract* contract);
    enum class Alert;
    void showAlert(Alert alert);
    void removeAlertRenderers();
    void attachAlertRenderers();
    // Lets go of the delegate and its renderers (the lock held).
    void detachDelegate();
    static void alertResult(QDPClipboardClient* client, int32_t result);
    // The delegate's renderers came or went (main thread).
    static void alertRenderersChanged(QDPClipboardClient* client);
    void notifyLater(Notification notification);
    void flushNotifications();

    NRef<NGUID> ownUUID_;
    NRef<NMutableData> encodeData_;
    NRef<NDataOutputStream> encodeStream_;
    NRef<NBinaryEncoder> encoder_;
    NRef<NMutableDictionary> clientCaps_;
    NRef<NDictionary> serverCaps_;
    uint32_t transactionId_ = 0;
    uint32_t pendingTransactionId_ = 0;
    std::vector<Notification> notifications_;  // listeners to call once the lock is left

    int32_t contractState_ = kContractStateEmpty;
    int32_t nextContractId_ = 0;
    std::map<int32_t, NRef<QDFileSendContract>> sendContracts_;
    std::map<int32_t, NRef<QDFileContract>> receiveContracts_;
    // Receiving contracts that closed lately (the newest kRecentlyClosedContracts): answers to their
    // block requests may still be on their way and are dropped.
    std::set<int32_t> closedReceiveContracts_;
    std::vector<NRef<QDFileContractRunner>> runners_;
    NRef<MQDClipboardAlertHolder> delegate_;
    std::vector<NRef<MQDClipboardAlertRenderer>> alertRenderers_;
    NRef<QDClipboard> proposalClipboard_;
    NRef<QDPClipboardFileIndexator> indexator_;
    // What the last indexing made: the only files a send contract serves.
    NRef<QDFileContractIndex> fileIndex_;
    NRef<NString> fileContractDestination_;
};
