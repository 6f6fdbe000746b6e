// The socket connector: from a host name (or an address) and a port to a connected socket with its
// input and output streams.
//
// A connect resolves the host, then tries every address found, in the resolver's order, until one
// connects; each attempt may take the time-out, and so may the resolution. Sockets come from the
// socket factory when one is given, else they are TCP sockets. With a proxy set, and a host that is
// not local (this machine's, see isLocalHost, or one the process-wide proxy settings exclude, see
// NProxySettings::bypassesHost), the connector connects to the proxy instead and has a proxy
// client (NProxyInfo.h) open the tunnel to the host; the host itself is then never resolved here.
//
// `cancel` (also through MCancellable, and through the cancelling of the NThread that connects) ends
// a resolution, connect or tunnel in progress at once: the connect answers NResultCancelled, and every later
// one too. After success the connector holds the connection: its socket, streams, host, port and the
// proxy used, read under its lock.
//
// Results: 0; NResultInvalidArguments for an endpoint that is neither NHostEndpoint nor NSocketEndpoint or a
// port outside 0-65535; NResultRFBAddressResolveError when the host has no address; NResultTimeout when a
// resolution or connect ran out of time; NResultCancelled cancelled; NResultNotImplemented when no proxy
// client speaks the proxy's kind; otherwise the failure of the last attempt or of the proxy client. Log tag
// "NSocketConnector".
#pragma once

#include <cstdint>

#include "foundation/core/MCancellable.h"
#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NPendingSelector.h"

class NArray;
class NInputStream;
class NOutputStream;
class NProxyClient;
class NProxyInfo;
class NSocket;
class NSocketFactory;
class NSocketLookupBox;
class NSocketAddressResolver;
class NString;

// The time-out of each step of an asynchronous connect.
constexpr double kNSocketConnectorTimeout = 60.0;

class NSocketConnector : public NObject, public MCancellable {
    N_OBJECT(NSocketConnector)
public:
    // (connector, 0 or the failure).
    using Completion = NSelectorOf<NRef<NSocketConnector>, int32_t>;

    static NRef<NSocketConnector> connector();
    void* cast(const char* token) override;

    // The proxy to connect through (null: directly). Set before connecting.
    void setProxy(NProxyInfo* proxy);
    NRef<NProxyInfo> proxy();
    // Goes through the proxy also for local hosts and the settings' exclusions (off by default): for
    // a check of the proxy itself, which must never succeed by going around it.
    void setProxiesLocalHosts(bool on);
    // The client that opens tunnels through the proxy, instead of asking the class factory.
    void setProxyClient(NProxyClient* client);

    // Connects, blocking the calling thread: the endpoint is an NHostEndpoint (resolved here) or an
    // NSocketEndpoint (its address is used as it is). See above for the results.
    NResult connectToEndpoint(NObject* endpoint, double timeout, NSocketFactory* factory = nullptr);
    // The same for a host whose addresses are known already (NSocketAddress objects, tried in this
    // order); `host` names the connection (may be null: the first address's text). Through a proxy
    // the proxy is reached instead and the addresses are not used.
    NResult connectToAddresses(NArray* addresses, int32_t port, NString* host, double timeout,
                               NSocketFactory* factory = nullptr);
    // Resolves and connects on a thread of its own ("NSocketConnector"), each step with
    // kNSocketConnectorTimeout; the completion then runs on the run loop with (connector, status),
    // unless the connector was cancelled first. 0, or without a completion to come: NResultInvalidArguments
    // for missing arguments or a port outside 0-65535, NResultFail while a connect is under way, once
    // cancelled or when no thread can be made.
    NResult startWithResolver(NRunLoop* runLoop, NString* host, int32_t port, Completion* completion);

    void cancel() override;
    bool isCancelled();
    // True while a connect runs.
    bool isConnecting();

    // The connection, once connected (null or 0 before).
    NRef<NSocket> socket();
    NRef<NInputStream> inputStream();
    NRef<NOutputStream> outputStream();
    NRef<NString> host();
    int32_t port();
    // The proxy the connection goes through; null when it is direct.
    NRef<NProxyInfo> usedProxy();

    // True for names and addresses of this machine, which are never reached through a proxy:
    // "localhost" and names under ".localhost" (in any case), and loopback addresses.
    static bool isLocalHost(NString* host);

protected:
    NSocketConnector();
    ~NSocketConnector() override;

private:
    // The addresses of the host (a numeric host gives itself): 0 with them, or NResultRFBAddressResolveError,
    // NResultTimeout or NResultCancelled.
    NResult resolve(NString* host, double timeout, NRef<NArray>* addresses);
    // Tries the addresses in order: 0 with the connected socket, or the last failure.
    NResult connectAddresses(NArray* addresses, int32_t port, double timeout, NSocketFactory* factory,
                             NRef<NSocket>* connected);
    // The proxy to reach host:port through: null when none is set or the host is local.
    NRef<NProxyInfo> proxyForHost(NString* host, int32_t port);
    // Opens the tunnel through the proxy over the connected socket.
    NResult openTunnel(NSocket* socket, NProxyInfo* proxy, NString* host, int32_t port, double timeout,
                       NRef<NInputStream>* input, NRef<NOutputStream>* output);
    // The whole connect (busy_ set by the caller): resolve (unless the addresses are given),
    // connect, tunnel, keep the results.
    NResult connectSteps(NObject* endpoint, NArray* knownAddresses, double timeout, NSocketFactory* factory);
    NResult connectBusy(NObject* endpoint, NArray* knownAddresses, double timeout, NSocketFactory* factory);
    // The body of the asynchronous connect's thread.
    static void runAsync(NSocketConnector* connector, NRef<NString> host, int32_t port);

    NRecursiveLock lock_;
    bool cancelled_ = false;
    bool busy_ = false;
    NRef<NProxyInfo> proxy_;
    NRef<NProxyClient> proxyClient_;
    bool proxiesLocalHosts_ = false;
    // the step under way, for cancel
    NRef<NSocket> currentSocket_;
    NRef<NSocketAddressResolver> currentResolver_;
    NRef<NSocketLookupBox> currentLookup_;
    NRef<NProxyClient> currentTunnel_;
    // asynchronous connects
    NRef<NRunLoop> runLoop_;
    NPendingSelector<Completion> completion_;
    // the connection
    NRef<NSocket> socket_;
    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
    NRef<NString> host_;
    int32_t port_ = 0;
    NRef<NProxyInfo> usedProxy_;
};
