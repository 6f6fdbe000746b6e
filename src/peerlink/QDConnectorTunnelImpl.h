// The relay tunnel connector (`QDConnectorTunnel`, connection/QDRelayInterfaces.h): a local entry
// point on 127.0.0.1 for a TCP port of a computer behind a QDP agent, for programs that can only
// connect to a TCP address.
//
// `start` binds a listener to 127.0.0.1 on a port the system chooses (backlog 1), logs the entry
// address and starts the thread "QDConnectorTunnelImpl", whose run loop accepts connections. For each
// accepted connection the relay client opens a separate relay to the target's port, and an NIORelay
// ("QDConnectorGSTunnel") pumps bytes both ways between the accepted socket and the relay's streams.
// A relay that ends is dropped alone; a failed accept or a relay the client cannot open ends
// accepting (the failed callbacks hear the code), and the entry point takes no more connections.
// `stop` ends the loop, which closes the listener and ends every relay.
//
// One lock guards the connector; it is left while the loop runs, while the relay client opens a
// relay and while `stop` waits for the thread. Log tag "QDConnectorTunnelImpl".
#pragma once

#include "connection/QDRelayInterfaces.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "net/NIORelay.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"

class QDConnectorTunnelImpl : public NObject, public QDConnectorTunnel {
    N_OBJECT(QDConnectorTunnelImpl)
public:
    static NObject* create() { return new QDConnectorTunnelImpl(); }
    void* cast(const char* token) override;

    NResult start(QDPClient* client, NSocketEndpoint* target) override;
    void stop() override;
    NRef<NSocketEndpoint> entryAddress() override;
    FailedList& failedCallbacks() override { return failed_; }

    // The relays running now.
    uint64_t relayCount();
    // True while the entry point accepts connections.
    bool isAccepting();

protected:
    QDConnectorTunnelImpl() = default;
    ~QDConnectorTunnelImpl() override;

private:
    void run();
    void didAccept(NRef<NSocket> listener, int32_t error, NRef<NSocket> accepted);
    void relayDidFail(NRef<NIORelay> relay, int32_t code);
    void tunnelFail(int32_t code);
    NResult acceptNext();

    FailedList failed_;
    NRecursiveLock lock_;
    NRef<NRunLoop> runLoop_;
    NRef<NSocket> listener_;
    NRef<NSocketEndpoint> entryAddress_;
    NRef<NThread> thread_;
    NRef<QDPClient> client_;
    NRef<NSocketEndpoint> target_;
    NRef<NMutableArray> relays_ = NMutableArray::array();
    bool stopped_ = false;
};
