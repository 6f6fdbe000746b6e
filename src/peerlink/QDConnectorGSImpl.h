// The cloud gateway connector (`QDConnectorGS`, connection/QDConnectorInterfaces.h): connects a
// session to a cloud computer through the cloud gateway server.
//
// It asks the gateway session (QDGSConnection) for a connection to the computer with the message
// "clientconnect", body {"machineuid": the computer's id, "crypt": "aes128_cbc", "info":
// {"transport": "hyper"}}. From the reply's "tunnels", "token", "crypt" and "cryptkey" it builds the
// peer data path (QDHyperConnection, docs/peerlink.md) and runs it on a thread of its own named
// "Hyper". When the data path is up its streams go to the connected callbacks; every failure goes to
// the failed callbacks with a code:
//   -10003  the reply has no "tunnels" or no "token"
//   -10117  the gateway asks for an access code (-10007): the computer's agent is too old
//   -10054  the request failed with -1500 (the gateway's address could not be resolved)
//   the request's own code for any other failure, the data path's code when it fails.
//
// Threads: `start` and `cancel` come from the session's threads; the message is made, sent and
// answered on the gateway session's run loop; the data path and its callbacks run on "Hyper". One
// lock guards the connector; it is left while "Hyper" runs its loop, while `cancel` waits for the
// thread and while the callbacks are called. Log tag "QDConnectorGS".
#pragma once

#include <cstdint>

#include "connection/QDConnectorInterfaces.h"
#include "foundation/NStream.h"
#include "foundation/core/NLock.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "gateway/QDGSConnection.h"
#include "gateway/QDGSMessage.h"
#include "peerlink/QDHyperConnection.h"

// The gateway asks for an access code.
constexpr NResult NResultGSAccessCodeRequired = -10007;
// The agent on the remote computer is too old for this connection.
constexpr NResult NResultGSAgentTooOld = -10117;
// The gateway cannot be reached (the client's view of an address that does not resolve).
constexpr NResult NResultGSCannotReachGateway = -10054;

class QDConnectorGSImpl : public NObject, public QDConnectorGS {
    N_OBJECT(QDConnectorGSImpl)
public:
    static NObject* create() { return new QDConnectorGSImpl(); }
    void* cast(const char* token) override;

    NResult start(NString* machineUID, NString* gatewayURL, NString* connectToken, bool fileTransferOnly,
                  bool peerLocalTCPAllowed, bool peerUDPAllowed) override;
    NRef<NObject> hyperConnection() override;
    ConnectedList& connectedCallbacks() override { return connected_; }
    FailedList& failedCallbacks() override { return failed_; }
    void removeAllObservers() override;
    void cancel() override;

    // The gateway session to ask (default: the process-wide one). Set before `start`.
    void setGatewaySession(QDGSConnection* session);
    // Multiplies the data path's timers (tests); 1 by default. Set before `start`.
    void setTimeScale(double scale);
    // The code a failing request maps to.
    static int32_t mapClientConnectError(int32_t code);
    // The settings of a data path for the connector's flags and a reply's "crypt" and "cryptkey".
    static NRef<QDHyperSettings> hyperSettings(bool localTCPAllowed, bool udpAllowed, NString* crypt,
                                               NData* cryptKey);

protected:
    QDConnectorGSImpl() = default;
    ~QDConnectorGSImpl() override;

private:
    void sendClientConnect();
    // On the gateway session's loop.
    void sendOnSessionLoop();
    void cancelRequestOnSessionLoop(NRef<QDGSMessage> request);
    void clientConnectAnswered(NRef<QDGSMessage> request, NRef<NDictionary> reply);
    void clientConnectFailed(NRef<QDGSMessage> request, int32_t code);
    // "Hyper".
    void runHyper();
    void hyperDidConnect(NRef<QDHyperConnection> path, NRef<NInputStream> input, NRef<NOutputStream> output);
    void hyperDidFail(NRef<QDHyperConnection> path, int32_t code);
    // Calls the failed callbacks (without the lock).
    void fail(int32_t code);
    // Stops the data path's loop and thread and waits for the thread (the guard's lock is left meanwhile).
    void stopHyperThread(NLockGuard& guard);

    ConnectedList connected_;
    FailedList failed_;
    NRecursiveLock lock_;
    NRef<NRunLoop> runLoop_;
    NRef<NString> machineUID_;
    NRef<NString> connectToken_;
    bool localTCPAllowed_ = true;
    bool udpAllowed_ = false;
    NRef<QDGSConnection> session_;
    bool fileTransferOnly_ = false;
    NRef<QDHyperConnection> hyper_;
    NRef<QDGSMessage> request_;
    NRef<NDictionary> requestBody_;
    NRef<NThread> thread_;
    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
    bool cancelled_ = false;
    double timeScale_ = 1.0;
};
