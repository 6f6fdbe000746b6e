// The HTTP proxy client: a tunnel through an HTTP proxy's "CONNECT" (RFC 7231, section 4.3.6), for
// proxies of kind "https" and "http".
//
// Over the connection to the proxy it writes
//   CONNECT host:port HTTP/1.1
//   Host: host:port
//   Proxy-Authorization: Basic base64(user ":" password)      (only with a user)
// and reads the answer's header with an NHTTPMessageInputStream on a run loop of its own, on the
// calling thread. A 2xx answer opens the tunnel: the message stream is the tunnel's input (it hands
// out first whatever the proxy sent behind the header), the socket's output stream its output.
//
// Results (besides those of NProxyClient::openTunnel):
//   NResultProxyInvalidResponse (-700)     no parsable answer (the connection ended or broke the HTTP
//                                          format), or an answer other than 2xx, 401 and 407
//   NResultProxyInvalidCredentials (-701)  401 or 407 to a request that carried credentials (some
//                                          proxies answer wrong credentials with 401)
//   NResultProxyInvalidAuthType (-702)     407 with credentials given, asking only for schemes other
//                                          than Basic
//   NResultProxyAuthRequired (-703)        401 or 407 to a request without credentials
//   NResultInvalidArguments                a host that holds white space or control characters
// Log tag "NHTTPProxyClient"; the credentials never reach the log.
#pragma once

#include <string>

#include "foundation/core/NLock.h"
#include "net/NProxyInfo.h"

class NHTTPMessageInputStream;
class NHTTPResponse;
class NRunLoop;

class NHTTPProxyClient : public NObject, public NProxyClient {
    N_OBJECT(NHTTPProxyClient)
public:
    NHTTPProxyClient();
    void* cast(const char* token) override;

    bool handlesProxy(NProxyInfo* proxy) override;
    NResult openTunnel(NSocket* socket, NProxyInfo* proxy, NString* host, int32_t port, double timeout,
                       NRef<NInputStream>* input, NRef<NOutputStream>* output) override;
    // Ends the exchange in progress (or the next one): stops its run loop.
    void cancelTunnel() override;

    // The request's wire text (with the credentials), or empty for a host that cannot go into it.
    static std::string connectRequest(NProxyInfo* proxy, NString* host, int32_t port);
    // The result of an answer's status (see above).
    static NResult resultOfResponse(NHTTPResponse* response, bool sentCredentials);

protected:
    ~NHTTPProxyClient() override;

private:
    // Reads the answer's header: 0 with the response, or the failure.
    NResult readAnswer(NHTTPMessageInputStream* stream, int64_t deadline, NRef<NHTTPResponse>* response);
    void headerDone(NRef<NHTTPMessageInputStream> stream, int32_t status);

    NRecursiveLock lock_;
    NRef<NRunLoop> runLoop_;  // during openTunnel
    bool cancelled_ = false;
    std::atomic<bool> cancelledFlag_{false};  // cancelled_, for the blocking write
    bool answered_ = false;
    int32_t answerStatus_ = 0;
};
