// The relay client and the relay tunnel connector, as the sessions see them.
//
// `QDPClientBase` is what every client end of a QDP connection shares (the handshake client of the QDP
// session and the relay client). `QDPClient` is the relay client (class factory name "QDPClient"): over
// a connection to a computer's QDP agent it says hello, may switch the connection to stream
// encryption, and asks the agent to relay to a TCP port of that computer, in place (the connection
// becomes the service's byte stream) or over a separate connection per relay. Its operations block the
// calling thread; `cancel` from another thread ends them with NResultCancelled.
//
// `QDConnectorTunnel` (class factory name "QDConnectorTunnel") gives a program that can only connect
// to a TCP address a local entry point on 127.0.0.1 for a port of a computer behind an agent: every
// connection accepted there gets its own relay through the relay client.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/core/MCancellable.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"

class NSocket;
class NSocketEndpoint;

// The agent could not relay: the reply to a relay request could not be read.
constexpr NResult NResultQDPRelayFailed = -10100;
// The same for a VNC session (the user's message names screen sharing).
constexpr NResult NResultQDPRelayToVNCFailed = -10147;

class QDPClientBase : public virtual MObject {
    N_INTERFACE(QDPClientBase)
public:
    // Keeps the connection's streams and its information object (an MQDPConnectionKey's key becomes
    // the stream key).
    virtual void setStreams(NInputStream* input, NOutputStream* output, NObject* connectionInfo) = 0;
    virtual NRef<NObject> connectionInfo() = 0;
    virtual bool isCancelled() = 0;
    // {major, minor, patch} of the server's hello; zeros before it.
    virtual std::vector<int32_t> serverVersion() = 0;
};

class QDPClient : public QDPClientBase, public MCancellable {
    N_INTERFACE(QDPClient)
public:
    // Says hello; with `encrypt` set, a connection through the cloud's peer data path (any mode but
    // direct TCP) that brought a key is switched to stream encryption. 0 or the failure.
    virtual NResult sendClientHello(bool encrypt) = 0;
    // Asks the agent to relay to the port: 0 with the relay's streams in `input` and `output`.
    virtual NResult startRelay(int32_t port, bool inPlace, NRef<NInputStream>* input,
                               NRef<NOutputStream>* output) = 0;
    // The socket and the address of the next separate relay connection.
    virtual NRef<NSocket> newSocket() = 0;
    virtual NRef<NSocketEndpoint> relayAddress() = 0;
};

class QDConnectorTunnel : public virtual MObject {
    N_INTERFACE(QDConnectorTunnel)
public:
    // Called on the tunnel's thread with the code when the tunnel stops accepting after a failure.
    using FailedList = NCallbackList<NRef<QDConnectorTunnel>, int32_t>;

    // Listens on 127.0.0.1 (a port the system chooses) and relays every accepted connection to the
    // target's port through the client: 0, or NResultFail when no listener can be made.
    virtual NResult start(QDPClient* client, NSocketEndpoint* target) = 0;
    // Ends the listener, its thread and every relay.
    virtual void stop() = 0;
    // Where the program connects to (127.0.0.1 and the port), or null before `start`.
    virtual NRef<NSocketEndpoint> entryAddress() = 0;
    // Add records before `start`.
    virtual FailedList& failedCallbacks() = 0;
};
