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
// Files travel only as contracts the client serves itself. This client holds no contracts: it does
// not offer them in its capabilities, answers a server's block request with "no contract" and
// declines a server's file proposal, so the server never waits on it.
//
// Threads and locks: the module's lock guards every field. The listeners are called after the lock
// was left (from the thread that caused the event), so that a listener may take its own lock
// without inverting the session → client order. Log tag "QDPCbClient".
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "clipboard/QDClipboard.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NGUID.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/io/NDataStreams.h"
#include "qdp/channels/QDPClientModule.h"
#include "qdp/messages/QDPClipboardMessages.h"

class QDPClipboardClient : public QDPClientModule {
    N_OBJECT(QDPClipboardClient)
public:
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
};
