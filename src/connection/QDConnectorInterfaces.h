// What the remote connector asks of the connectors it drives and of the gateway's data path. The
// SSH tunnel connector and the gateway connector are made through the class factory under the
// interface names `QDConnectorSSH` and `QDConnectorGS`; a program without them has no SSH tunnels
// and no cloud connections (the remote connector answers NResultNotImplemented for those paths).
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"

class NDictionary;
class NInputStream;
class NOutputStream;
class NString;
class RFBServerSettings;
class SSHServerSettings;

// The SSH tunnel connector.
class QDConnectorSSH : public virtual MObject {
    N_INTERFACE(QDConnectorSSH)
public:
    // The SSH handshake and authentication over the connected socket; `quiet` keeps it from
    // reporting that it is establishing the tunnel.
    virtual NResult connect(RFBServerSettings* settings, SSHServerSettings* tunnel, NSocket* socket,
                            bool useTunnelSettings, bool quiet) = 0;
    // Opens the channel to the computer and answers its streams.
    virtual NResult directTCPIP(NRef<NInputStream>* input, NRef<NOutputStream>* output) = 0;
    // Starts a listener on 127.0.0.1 that forwards every connection to the computer, and answers
    // its endpoint.
    virtual NResult startLocalForwarding(NRef<NSocketEndpoint>* endpoint) { return NResultNotImplemented; }
    // The user's answers to the connector's password and pass-phrase prompts.
    virtual void providePassword(NString* text) {}
    virtual void providePassphrase(NString* text) {}
    // Forgets every callback record registered on it.
    virtual void removeAllObservers() = 0;
    virtual void cancel() = 0;
};

// The cloud gateway connector. Its callbacks arrive on its own thread.
class QDConnectorGS : public virtual MObject {
    N_INTERFACE(QDConnectorGS)
public:
    using ConnectedList = NCallbackList<NRef<NInputStream>, NRef<NOutputStream>>;
    using FailedList = NCallbackList<int32_t>;

    virtual NResult start(NString* machineUID, NString* gatewayURL, NString* connectToken,
                          bool fileTransferOnly, bool peerLocalTCPAllowed, bool peerUDPAllowed) = 0;
    // The data path after a successful connect (it implements MQDHyperConnectionInfo), or null.
    virtual NRef<NObject> hyperConnection() = 0;
    // The lists the connector registers on; the caller guards them as the connector documents.
    virtual ConnectedList& connectedCallbacks() = 0;
    virtual FailedList& failedCallbacks() = 0;
    virtual void removeAllObservers() = 0;
    virtual void cancel() = 0;
};

// The modes of the gateway's data path.
enum : int32_t {
    kQDHyperModeTCP = 1,
    kQDHyperModeUDP = 2,
    kQDHyperModeRelay = 3,
};

// What a connection reads of the gateway's data path.
class MQDHyperConnectionInfo : public virtual MObject {
    N_INTERFACE(MQDHyperConnectionInfo)
public:
    virtual int32_t mode() = 0;
    // Its "mode" and "token".
    virtual NRef<NDictionary> connectionInfo() = 0;
    // The gateway's key of the path ("cryptkey"), or null.
    virtual NRef<NData> streamKey() { return nullptr; }
    // A fresh socket for one more connection to the peer of a direct path (mode 1 or 2), or null.
    virtual NRef<NSocket> newDirectSocket() { return nullptr; }
    // The peer's endpoint of a direct path, or null.
    virtual NRef<NSocketEndpoint> remoteEndpoint() { return nullptr; }
};
