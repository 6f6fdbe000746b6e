// The SOCKS 5 proxy client (RFC 1928) for proxies of kind "socks", with user name and password
// authentication (RFC 1929) when the proxy info has a user.
//
// The exchange, over the connection to the proxy: greeting with the methods offered ("no
// authentication", and "user name and password" when there is a user), the proxy's choice, the
// credentials when it chose them, then CONNECT to the host (a numeric IPv4 or IPv6 address as such,
// a name as a name: the proxy resolves it) and the proxy's reply with its bound address. After a
// successful reply the connection carries the tunnel: the client reads exactly the proxy's bytes and
// nothing of the tunnel.
//
// Results (besides those of NProxyClient::openTunnel):
//   NResultProxyInvalidResponse (-700)     a reply that breaks the protocol (wrong version, a method
//                                          that was not offered, an unknown address type)
//   NResultProxyInvalidCredentials (-701)  the proxy refused the user name and password
//   NResultProxyInvalidAuthType (-702)     the proxy accepts none of the offered methods, credentials
//                                          given
//   NResultProxyAuthRequired (-703)        the proxy accepts none of the offered methods, no
//                                          credentials given
//   the CONNECT reply's failures: NResultSocketHostUnreachable (network or host unreachable),
//   NResultSocketConnectionRefused (refused, or not allowed by the proxy's rules), NResultTimeout (TTL
//   expired), NResultProxyInvalidResponse (command or address type not supported), NResultFail (general
//   failure or an unknown code)
//   NResultInvalidArguments                a user name, password or host longer than 255 bytes
// Log tag "NSocksProxyClient"; the password never reaches the log.
#pragma once

#include <cstdint>

#include "net/NProxyInfo.h"

class NSocksProxyClient : public NObject, public NProxyClient {
    N_OBJECT(NSocksProxyClient)
public:
    NSocksProxyClient();
    void* cast(const char* token) override;

    bool handlesProxy(NProxyInfo* proxy) override;
    NResult openTunnel(NSocket* socket, NProxyInfo* proxy, NString* host, int32_t port, double timeout,
                       NRef<NInputStream>* input, NRef<NOutputStream>* output) override;
    // Ends the exchange in progress (or the next one) within kNProxyCancelLatency seconds.
    void cancelTunnel() override;

    // SOCKS 5 wire values.
    enum : uint8_t {
        kSocksVersion = 5,
        kMethodNone = 0x00,
        kMethodUserPassword = 0x02,
        kMethodNoneAcceptable = 0xff,
        kUserPasswordVersion = 1,
        kCommandConnect = 1,
        kAddressIPv4 = 1,
        kAddressName = 3,
        kAddressIPv6 = 4,
    };
    // The result of a CONNECT reply code.
    static NResult resultOfReply(uint8_t reply);

protected:
    ~NSocksProxyClient() override;

private:
    NResult negotiate(NSocket* socket, NProxyInfo* proxy, int64_t deadline);
    NResult authenticate(NSocket* socket, NProxyInfo* proxy, int64_t deadline);
    NResult connect(NSocket* socket, NString* host, int32_t port, int64_t deadline);
    NResult readBoundAddress(NSocket* socket, uint8_t type, int64_t deadline);

    std::atomic<bool> cancelled_{false};
};
