// The asynchronous HTTP client. The owner hands a connection its request, appends its handlers to the
// event lists, starts it, and receives on its run loop (the main run loop unless setRunLoop names
// another): socket (once per attempt), response, any number of data, then exactly one of finish or
// error. Nothing at all is delivered after cancel (or stop, or the connection's destruction).
//
// `NHTTPConnectionGeneric` is the implementation (class factory: "NHTTPConnection"). It runs each
// attempt on a wire connection (NHTTPSimpleConnection.h), follows redirects when the owner installed
// a redirect handler and answers HTTP Digest challenges, from the credential storage or with a
// credential the owner supplies through applyCredential. A response that is a followed redirect or an
// answered challenge is not delivered, nor its body: the next attempt's events follow instead.
//
// Redirects (301, 302, 303, 307, 308 with a "Location"):
// - at most kNHTTPMaxRedirects are followed; the next ends with an error (NResultHTTPBadRedirect);
// - a 303 turns into a GET without a body (a HEAD stays a HEAD); the others keep method and body;
// - a redirect from "https" to "http", or to a scheme other than those two, is refused
//   (NResultHTTPBadRedirect): the request would leave the protected channel;
// - when the target's scheme, host or port differ from the request's, its "Authorization" and
//   "Cookie" values are dropped (the cookie jar adds what belongs to the new host);
// - a redirect without "Location", or one the handler declines (null), ends with NResultHTTPBadRedirect.
//
// Challenges: a 401 whose "WWW-Authenticate" offers Digest, when authChallengeHandlers is not empty. A
// stored credential is tried once; when it draws another 401 it is removed from the storage and the
// owner is asked. When no "Authorization" value can be made (an unsupported algorithm or quality of
// protection, a credential without user or password, a Basic challenge), the connection ends with an
// error event (NResultFail) instead of waiting. A 401 without handlers is delivered like any response.
//
// Log tag "NHTTPConnection", debug level; credentials and cookies are never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"

class NError;
class NHTTPCookieManager;
class NHTTPCredential;
class NHTTPCredentialStorage;
class NHTTPProtectionSpace;
class NHTTPRequest;
class NHTTPResponse;
class NHTTPSimpleConnection;
class NMutableData;
class NMutableHTTPRequest;
class NProxyInfo;
class NRunLoop;
class NSocket;
class NString;
class NURL;

// A redirect that cannot be followed: no "Location", declined, refused, or one too many.
constexpr NResult NResultHTTPBadRedirect = -603;
// Redirects followed for one request at most.
constexpr int32_t kNHTTPMaxRedirects = 10;
// The default time-out of each wait of an attempt, in seconds.
constexpr double kNHTTPConnectionTimeout = 60.0;

// Option bits of connectionWithFlags.
enum : uint32_t {
    kNHTTPConnectionNoKeepAlive = 1,         // every request opens its own connection and closes it
    kNHTTPConnectionNoSystemProxy = 2,       // the process-wide proxy settings are not used
    kNHTTPConnectionNoCertificateCheck = 4,  // the server's certificate is not checked
    kNHTTPConnectionExplicitEndpoint = 8,    // the caller will set an explicit endpoint
};

class NHTTPConnection : public NObject {
    N_OBJECT(NHTTPConnection)
public:
    using SocketHandlers = NSelectorList<NRef<NHTTPConnection>, NRef<NSocket>>;
    using ResponseHandlers = NSelectorList<NRef<NHTTPConnection>, NRef<NHTTPResponse>>;
    using DataHandlers = NSelectorList<NRef<NHTTPConnection>, NRef<NMutableData>>;
    using FinishHandlers = NSelectorList<NRef<NHTTPConnection>>;
    using ErrorHandlers = NSelectorList<NRef<NHTTPConnection>, NRef<NError>>;
    // (connection, challenge: an NHTTPDigestAuthChallenge or NHTTPBasicAuthChallenge).
    using AuthChallengeHandlers = NSelectorList<NRef<NHTTPConnection>, NRef<NObject>>;
    // (connection, proposed request or null, redirect response) -> the request to follow, or null.
    using RedirectHandler =
        std::function<NRef<NHTTPRequest>(NHTTPConnection*, NHTTPRequest* proposed, NHTTPResponse* response)>;

    // A new connection of the class factory's implementation, configured from the option bits, or null.
    static NRef<NHTTPConnection> connectionWithFlags(NHTTPRequest* request, uint32_t flags);
    void* cast(const char* token) override;

    // ---- events: owners append before start, on the thread of the run loop ----
    SocketHandlers& socketHandlers() { return socketHandlers_; }
    ResponseHandlers& responseHandlers() { return responseHandlers_; }
    DataHandlers& dataHandlers() { return dataHandlers_; }
    FinishHandlers& finishHandlers() { return finishHandlers_; }
    ErrorHandlers& errorHandlers() { return errorHandlers_; }
    AuthChallengeHandlers& authChallengeHandlers() { return authChallengeHandlers_; }
    void setRedirectHandler(RedirectHandler handler) { redirectHandler_ = std::move(handler); }

    virtual bool prefersSystemProxySettings() = 0;
    virtual void setRequest(NHTTPRequest* request) = 0;
    virtual void setKeepAlive(bool on) = 0;
    virtual void setCookieManager(NHTTPCookieManager* manager) = 0;
    virtual void setCredentialStorage(NHTTPCredentialStorage* storage) = 0;
    virtual void setUsesSystemProxy(bool on) = 0;
    virtual void setVerifiesServerCertificate(bool on) = 0;
    // An NSocketEndpoint (or NHostEndpoint) to connect to instead of the URL's host: 0.
    virtual NResult setEndpoint(NObject* endpoint) = 0;
    // 0, or NResultNotReady without a request.
    virtual NResult start() = 0;
    virtual void cancel() = 0;
    virtual void setTimeout(double seconds) = 0;
    virtual NRef<NHTTPRequest> currentRequest() = 0;
    void stop() { cancel(); }
    virtual void restart() = 0;
    // Answers a challenge delivered to authChallengeHandlers.
    virtual void applyCredential(NHTTPCredential* credential, NObject* challenge) = 0;
    // Where events are delivered (null: the main run loop). Set before start.
    virtual void setRunLoop(NRunLoop* runLoop) = 0;
    // A proxy for this connection alone, used for every host; replaces the process-wide settings.
    virtual void setProxy(NProxyInfo* proxy) = 0;
    // A PEM file of certificates to trust besides the system's.
    virtual void setTrustedCertificatesFile(NString* path) = 0;

protected:
    NHTTPConnection() = default;
    ~NHTTPConnection() override = default;

    SocketHandlers socketHandlers_;
    ResponseHandlers responseHandlers_;
    DataHandlers dataHandlers_;
    FinishHandlers finishHandlers_;
    ErrorHandlers errorHandlers_;
    AuthChallengeHandlers authChallengeHandlers_;
    RedirectHandler redirectHandler_;
};

class NHTTPConnectionRelay;

class NHTTPConnectionGeneric : public NHTTPConnection {
    N_OBJECT(NHTTPConnectionGeneric)
public:
    NHTTPConnectionGeneric();
    void* cast(const char* token) override;

    bool prefersSystemProxySettings() override { return false; }
    void setRequest(NHTTPRequest* request) override;
    void setKeepAlive(bool on) override { keepAlive_ = on; }
    void setCookieManager(NHTTPCookieManager* manager) override;
    void setCredentialStorage(NHTTPCredentialStorage* storage) override;
    void setUsesSystemProxy(bool on) override { usesSystemProxy_ = on; }
    void setVerifiesServerCertificate(bool on) override { verifiesServerCertificate_ = on; }
    NResult setEndpoint(NObject* endpoint) override;
    NResult start() override;
    void cancel() override;
    void setTimeout(double seconds) override;
    NRef<NHTTPRequest> currentRequest() override;
    void restart() override;
    void applyCredential(NHTTPCredential* credential, NObject* challenge) override;
    void setRunLoop(NRunLoop* runLoop) override;
    void setProxy(NProxyInfo* proxy) override;
    void setTrustedCertificatesFile(NString* path) override;

    // The request a redirect to `location` proposes (null when the location does not read as a URL).
    static NRef<NMutableHTTPRequest> makeRedirectRequest(NHTTPRequest* request, int32_t status,
                                                         NString* location);
    // True when the response carries a challenge this connection answers (Digest) or refuses (Basic).
    static bool isAuthChallenge(NHTTPResponse* response);

    // The wire connection's events, on the run loop.
    void wireSocket(NHTTPSimpleConnection* wire, NRef<NSocket> socket);
    void handleResponseHeader(NHTTPSimpleConnection* wire, NRef<NHTTPResponse> response);
    void wireData(NHTTPSimpleConnection* wire, NRef<NMutableData> data);
    void wireFinish(NHTTPSimpleConnection* wire);
    void wireError(NHTTPSimpleConnection* wire, NRef<NError> error);

protected:
    ~NHTTPConnectionGeneric() override;

private:
    void createWire();
    bool isCurrent(NHTTPSimpleConnection* wire) const;
    void decideRedirect(NHTTPResponse* response);
    NResult prepareAuthentication(NHTTPResponse* response);
    void fail(NResult code);
    void releaseWire();

    NRef<NHTTPConnectionRelay> relay_;
    NRef<NHTTPSimpleConnection> wire_;
    NRef<NMutableHTTPRequest> request_;
    NRef<NHTTPRequest> redirectRequest_;
    NRef<NHTTPResponse> challengeResponse_;
    NRef<NHTTPCredential> credential_;
    NRef<NHTTPProtectionSpace> protectionSpace_;
    NRef<NHTTPCredentialStorage> credentialStorage_;
    NRef<NHTTPCookieManager> cookieManager_;
    NRef<NObject> explicitEndpoint_;
    NRef<NRunLoop> runLoop_;
    NRef<NProxyInfo> proxy_;
    NRef<NString> trustedCertificatesFile_;
    double timeout_ = kNHTTPConnectionTimeout;
    int32_t redirects_ = 0;
    NResult redirectFailure_ = NResultHTTPBadRedirect;
    bool inRedirect_ = false;
    bool inAuthentication_ = false;
    bool credentialFromStorage_ = false;
    bool started_ = false;
    bool keepAlive_ = true;
    bool cancelled_ = false;
    bool usesSystemProxy_ = true;
    bool verifiesServerCertificate_ = true;
};
