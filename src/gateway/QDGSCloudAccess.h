// Obtains a cloud access token from the cloud identity service, for a gateway session that signs in
// as a service rather than as a user.
//
// Two requests, both POSTs of "application/x-www-form-urlencoded" bodies to the service's host:
// 1. "<base path>/api/2/idp/token/" with the client id and secret as Basic authorization and
//    "grant_type=client_credentials": the answer's JSON "access_token" is a security token;
// 2. "<base path>/bc/idp/token" with the security token as a jwt-bearer "assertion": the answer's
//    JSON "access_token" is the cloud access token.
// The listeners are called once, with (0, token) or (-1, null); never after `cancel`.
//
// Threads: no lock; the requests' events and the listeners run on the run loop given to
// `setRunLoop` (null: the main run loop), which is the session's. The client secret, the Basic
// credentials and both tokens never reach the log.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"
#include "http/NHTTPResponse.h"
#include "http/NHTTPURLLoader.h"

// Path suffixes of the two requests, and the time-out of each, in seconds.
constexpr char kQDGSCloudAccessSecurityTokenPath[] = "/api/2/idp/token/";
constexpr char kQDGSCloudAccessAccessTokenPath[] = "/bc/idp/token";
constexpr double kQDGSCloudAccessTimeout = 60.0;

class QDGSCloudAccess : public NObject {
    N_OBJECT(QDGSCloudAccess)
public:
    using Listeners = NSelectorList<int32_t, NRef<NString>>;

    QDGSCloudAccess(NURL* url, NString* clientId, NString* clientSecret);
    static NRef<QDGSCloudAccess> initWithURL(NURL* url, NString* clientId, NString* clientSecret);
    void* cast(const char* token) override;

    void setRunLoop(NRunLoop* runLoop) { runLoop_ = NRef<NRunLoop>(runLoop); }
    // A PEM file of certificates to trust besides the system's.
    void setTrustedCertificatesFile(NString* path) { trustedCertificatesFile_ = NRef<NString>(path); }
    Listeners& listeners() { return listeners_; }

    // Sends the first request.
    void start();
    // Cancels the request in flight; no listener is called.
    void cancel();

    // The service URL's scheme, host and port with its base path followed by the suffix.
    static NRef<NURL> requestURL(NURL* base, const char* suffix);
    // The string "access_token" of a body holding a JSON object; null otherwise.
    static NRef<NString> tokenFromBody(NData* body);

    void didReceiveSecurityToken(NRef<NHTTPURLLoader> loader, int32_t status, NRef<NHTTPResponse> response,
                                 NRef<NData> body);
    void didReceiveAccessToken(NRef<NHTTPURLLoader> loader, int32_t status, NRef<NHTTPResponse> response,
                               NRef<NData> body);

protected:
    ~QDGSCloudAccess() override;

private:
    using Completion = void (QDGSCloudAccess::*)(NRef<NHTTPURLLoader>, int32_t, NRef<NHTTPResponse>,
                                                 NRef<NData>);
    // Sends a form POST; false when it could not start (then the listeners have heard the failure).
    bool send(const char* suffix, NString* form, bool withClientCredentials, Completion completion);
    // The token of a usable answer, null otherwise; logs the answer with its secrets hidden.
    NRef<NString> tokenOfAnswer(int32_t status, NHTTPResponse* response, NData* body);
    void finish(int32_t status, NString* token);

    NRef<NURL> url_;
    NRef<NString> clientId_;
    NRef<NString> clientSecret_;
    NRef<NHTTPURLLoader> request_;
    Listeners listeners_;
    NRef<NRunLoop> runLoop_;
    NRef<NString> trustedCertificatesFile_;
};
