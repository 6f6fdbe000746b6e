// The wire connection: exactly one HTTP/1.1 request and its response on a transport.
//
// It takes an idle kept-alive transport from the connection pool (NHTTPConnectionManager.h) or opens a
// new one (directly, through a proxy, or to an explicit endpoint; TLS for "https"), writes the request,
// reads the response header, frames the body (by "Content-Length", by the chunked transfer coding, or
// up to the end of the stream), removes a gzip or deflate content coding, stores the response's
// cookies, and reports every stage to its handler lists:
//
//   socket (connection, socket or null)   once the response header has been read
//   response (connection, response)       once the body framing is known
//   data (connection, bytes)              for every read that delivered bytes (at most 8,192)
//   finish (connection)                   at the end of a complete exchange
//   error (connection, error)             at the end of a failed one; the NError's code is the result
//
// Exactly one of finish and error ends an exchange, and no event at all follows `cancel`. The owner
// appends its records to the lists before `start`; handlers run on the worker thread (or the caller's,
// for runSynchronously) with the connection's lock held.
//
// The worker thread keeps the connection while it runs, so no handler is ever called on a connection
// that is gone. Its owner calls joinWorker once the final event has come (from another thread than the
// worker): the worker has then ended, and with it the per-thread state of the libraries it used (TLS).
// The destructor joins the worker too, unless it runs on the worker itself (which only lets it go).
//
// Framing rules: transfer and content codings are compared without regard to letter case. A body that
// ends before its "Content-Length", a chunked body without its last chunk and a cut-short compressed
// body end with an error (NResultIncomplete, or the decoder's code), never with finish. A body read to
// the end of the stream finishes at that end and its transport is never pooled. HEAD requests and 1xx,
// 204 and 304 responses have no body; interim 1xx responses (other than 101) are skipped. A decoded
// (gzip or deflate) body is bounded by the maximum decoded length (NResultOverflow beyond it).
//
// A kept-alive transport that fails while the request is written or the header is read (the server
// closed it meanwhile) costs one more attempt on a new connection; a failure on a new one is final.
// Every wait (connecting, writing, reading the header, each wait for body bytes) is bounded by the
// time-out, 30 seconds at first.
//
// Log tag "NHTTPSimpleConnection", debug level; "Authorization", "Cookie" and proxy credentials never
// reach a log line.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/core/MCancellable.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"

class NError;
class NHTTPConnectionEntry;
class NHTTPConnectionManager;
class NHTTPCookieManager;
class NHTTPRequest;
class NHTTPResponse;
class NHostEndpoint;
class NInputStream;
class NMutableData;
class NOutputStream;
class NProxyInfo;
class NSSLStream;
class NSocket;
class NSocketConnector;
class NString;
class NThread;

// The default time-out of each wait, in seconds.
constexpr double kNHTTPWireTimeout = 30.0;
// Bytes read from the body at a time.
constexpr uint64_t kNHTTPBodyReadSize = 8192;
// The most bytes a gzip or deflate body may inflate to unless the owner sets another bound.
constexpr uint64_t kNHTTPMaxDecodedBodyLength = uint64_t(1) << 30;

class NHTTPSimpleConnection : public NObject, public MCancellable {
    N_OBJECT(NHTTPSimpleConnection)
public:
    using SocketHandlers = NSelectorList<NRef<NHTTPSimpleConnection>, NRef<NSocket>>;
    using ResponseHandlers = NSelectorList<NRef<NHTTPSimpleConnection>, NRef<NHTTPResponse>>;
    using DataHandlers = NSelectorList<NRef<NHTTPSimpleConnection>, NRef<NMutableData>>;
    using FinishHandlers = NSelectorList<NRef<NHTTPSimpleConnection>>;
    using ErrorHandlers = NSelectorList<NRef<NHTTPSimpleConnection>, NRef<NError>>;

    // The request is retained; keepAlive asks for a pooled transport and lets this one go back.
    NHTTPSimpleConnection(NHTTPRequest* request, bool keepAlive);
    void* cast(const char* token) override;

    // ---- settings: each is read when the exchange reaches the step that uses it ----
    void setTimeout(double seconds);
    void setCookieManager(NHTTPCookieManager* manager);
    void setUsesSystemProxy(bool on);
    void setVerifiesServerCertificate(bool on);
    // A proxy for this connection alone, used for every host (local ones included); it replaces the
    // process-wide settings. Null: those settings (when usesSystemProxy).
    void setProxy(NProxyInfo* proxy);
    // A PEM file of certificates to trust besides the system's, for "https".
    void setTrustedCertificatesFile(NString* path);
    // The most bytes a compressed body may inflate to.
    void setMaximumDecodedLength(uint64_t length);
    // The pool to take transports from and return them to (the shared one at first).
    void setConnectionManager(NHTTPConnectionManager* manager);
    // Connects to this NSocketEndpoint (or NHostEndpoint) instead of the URL's host, without a proxy:
    // 0, or NResultNotReady once started (the endpoint unchanged).
    NResult setEndpoint(NObject* endpoint);

    // ---- events: owners append before start ----
    SocketHandlers& socketHandlers() { return socketHandlers_; }
    ResponseHandlers& responseHandlers() { return responseHandlers_; }
    DataHandlers& dataHandlers() { return dataHandlers_; }
    FinishHandlers& finishHandlers() { return finishHandlers_; }
    ErrorHandlers& errorHandlers() { return errorHandlers_; }

    // Runs the exchange on a worker thread "NHTTPSimpleConnection"; later calls do nothing.
    virtual void start();
    // Runs the exchange on the calling thread and returns after its final event: 0.
    NResult runSynchronously();
    // Waits for the end of the worker thread of `start`: call it after the final event, whose handler is
    // the worker's last call. Does nothing on the worker itself, without a worker, or once joined.
    void joinWorker();
    // Ends waits in progress; no event is raised from now on. Any thread; never waits for the worker.
    void cancel() override;
    bool isCancelled() const { return cancelled_.load(); }
    NRef<NHTTPRequest> request() { return request_; }

protected:
    ~NHTTPSimpleConnection() override;

private:
    struct Body;

    static void workerBody(NHTTPSimpleConnection* self);
    void runAndReport();
    NResult run();
    NResult obtainTransport(bool* reused);
    NResult exchangeHeader(NRef<NHTTPResponse>* response);
    NRef<NProxyInfo> chooseProxy();
    NResult openConnection();
    NResult connectTransport(NProxyInfo* proxy, bool viaHTTPProxy, NSocketConnector* connector);
    NResult startTLS(NRef<NInputStream>* input, NRef<NOutputStream>* output);
    NResult sendRequest();
    NResult readHeader(NRef<NHTTPResponse>* response);
    void storeCookies(NHTTPResponse* response);
    NResult prepareBody(NHTTPResponse* response, Body* body);
    NResult readBody(Body* body);
    NResult readBodyPass(Body* body);
    // Stores what cancel must reach, and cancels it at once when cancel came first.
    void setCancelTargets(NHTTPConnectionEntry* entry, NSocketConnector* connector, NSSLStream* ssl,
                          NInputStream* body);
    void dropEntry();

    std::recursive_mutex lock_;  // the exchange and the settings
    std::mutex cancelLock_;      // what cancel reaches
    std::atomic<bool> cancelled_{false};
    double timeout_ = kNHTTPWireTimeout;
    NRef<NHTTPRequest> request_;
    const bool keepAlive_;
    NRef<NHostEndpoint> endpoint_;
    NRef<NString> scheme_;
    NRef<NHTTPConnectionEntry> entry_;
    NRef<NSocketConnector> connector_;
    NRef<NObject> explicitEndpoint_;
    NRef<NProxyInfo> proxy_;  // chosen for this exchange
    NRef<NProxyInfo> explicitProxy_;
    NRef<NString> trustedCertificatesFile_;
    NRef<NHTTPCookieManager> cookieManager_;
    NRef<NHTTPConnectionManager> connectionManager_;
    uint64_t maximumDecodedLength_ = kNHTTPMaxDecodedBodyLength;
    bool started_ = false;
    bool verifiesServerCertificate_ = true;
    bool usesSystemProxy_ = true;
    // Reached by cancel and joinWorker, under cancelLock_.
    NRef<NThread> thread_;
    NRef<NHTTPConnectionEntry> cancelEntry_;
    NRef<NSocketConnector> cancelConnector_;
    NRef<NSSLStream> cancelSSL_;
    NRef<NInputStream> cancelBody_;

    SocketHandlers socketHandlers_;
    ResponseHandlers responseHandlers_;
    DataHandlers dataHandlers_;
    FinishHandlers finishHandlers_;
    ErrorHandlers errorHandlers_;
};
