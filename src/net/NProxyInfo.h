// Proxies: the description of one proxy (NProxyInfo) and the interface of the clients that open a
// tunnel through one (NProxyClient).
//
// A proxy client speaks one kind of proxy: over a connection to the proxy it asks for a tunnel to a
// host and port. Clients register with the class factory under "NProxyClient" (chain order); the
// socket connector asks them in that order for one that handles the proxy's kind.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/MCancellable.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class NInputStream;
class NOutputStream;
class NSocket;

// Proxy kinds.
constexpr const char kNProxyTypeHTTP[] = "http";    // plain HTTP requests carry the absolute URL
constexpr const char kNProxyTypeHTTPS[] = "https";  // tunnels through CONNECT
constexpr const char kNProxyTypeSOCKS[] = "socks";  // SOCKS 5

class NProxyInfo : public NObject {
    N_OBJECT(NProxyInfo)
public:
    // A proxy of the kind at host:port, with the credentials to give it (user and password may be
    // null). Null without a type or host.
    static NRef<NProxyInfo> proxyWithType(NString* type, NString* host, int32_t port, NString* user,
                                          NString* password);

    void* cast(const char* token) override;
    // Equal when kind, host, port, user and password are equal.
    bool isEqual(MObject* other) override;
    uint64_t hash() override;
    // Kind, host and port, and the user; a password only as "<REDACTED>".
    NRef<NString> description() override;

    NRef<NString> type() { return NRef<NString>(type_); }
    NRef<NString> host() { return NRef<NString>(host_); }
    int32_t port() const { return port_; }
    NRef<NString> user() { return NRef<NString>(user_); }
    NRef<NString> password() { return NRef<NString>(password_); }
    // True when the type is the text (compared exactly).
    bool isType(const char* type);

protected:
    NProxyInfo(NString* type, NString* host, int32_t port, NString* user, NString* password);
    ~NProxyInfo() override;

private:
    NString* type_;  // retained
    NString* host_;  // retained
    int32_t port_;
    NString* user_;      // retained or null
    NString* password_;  // retained or null
};

class NProxyClient : public virtual MObject {
    N_INTERFACE(NProxyClient)
public:
    // True when the client speaks the proxy's kind.
    virtual bool handlesProxy(NProxyInfo* proxy) = 0;
    // Over `socket`, connected to the proxy, asks for a tunnel to host:port and waits at most
    // `timeout` seconds for it. 0 with the streams that carry the tunnel from then on (they may hold
    // bytes the proxy sent behind its answer); otherwise a failure: -700 invalid answer, -701 wrong
    // user or password, -702 unsupported authentication, -703 authentication required, NResultTimeout
    // time-out, NResultCancelled cancelled, or the connection's failure.
    virtual NResult openTunnel(NSocket* socket, NProxyInfo* proxy, NString* host, int32_t port,
                               double timeout, NRef<NInputStream>* input, NRef<NOutputStream>* output) = 0;
    // Ends an openTunnel in progress on another thread: it answers NResultCancelled.
    virtual void cancelTunnel() = 0;
};

// Blocking exchanges of the proxy clients over a connected socket, until `deadline`
// (NClock::monotonicMicroseconds): 0, NResultTimeout when the deadline passed, NResultCancelled when
// `cancelled` (may be null) became true or the socket was closed meanwhile, NResultEOF when the peer
// ended the connection first, or the socket's failure. Reads take exactly the bytes asked for, never
// more. A cancel is seen within kNProxyCancelLatency seconds: the socket is never closed under a read
// of another thread.
constexpr double kNProxyCancelLatency = 0.05;
NResult nproxyWriteAll(NSocket* socket, const void* bytes, uint64_t length, int64_t deadline,
                       const std::atomic<bool>* cancelled = nullptr);
NResult nproxyReadExactly(NSocket* socket, void* buffer, uint64_t length, int64_t deadline,
                          const std::atomic<bool>* cancelled = nullptr);
// The deadline `timeout` seconds from now (0 or less: a day from now).
int64_t nproxyDeadline(double timeout);
