// The WebSocket client (RFC 6455, protocol version 13): connects a socket to a "ws" or "wss" URL
// (through a proxy when one is set), wraps it in TLS for "wss" (and "https"), performs the HTTP/1.1
// upgrade handshake and then offers the connection as a pair of frame streams (NWebSocketStreams.h):
// the output masks every frame (the client role).
//
// Callers create it through the class factory by the interface name (`NWebSocketClient::create`).
// A client can connect again: each attempt replaces the URL, the connector and, on success, the
// streams, but keeps its "Sec-WebSocket-Key" (16 bytes from the system's generator, made when the
// client is made). When the generator fails there is no key, and every connect fails (NResultFail)
// without sending anything: a predictable key is never used.
//
// The handshake succeeds only on status 101 with "Connection" exactly "upgrade" and "Upgrade" exactly
// "websocket" (any letter case, a single token each) and a "Sec-WebSocket-Accept" whose decoded bytes
// are the SHA-1 digest of the key and kNWebSocketAcceptGUID. TLS uses the option word 0xE00 unless set
// (TLS 1.2 at least, certificate and host name checked).
//
// Threads: the synchronous connect, the setters and cancel take the client's lock (released around the
// blocking steps). The asynchronous connect's steps run on its run loop, where the owner also calls
// close; its TLS handshake runs on a thread of its own ("NWebSocketClientTLS"), so the loop never waits
// for it. Cancel and close end a handshake under way. The handshake's thread has ended (its per-thread
// TLS library state freed with it) before the completion is called: an owner that lets the client and
// the process go right after the completion leaves no thread behind that still uses the library.
//
// Log tag "NWebSocketClientGeneric".
#pragma once

#include <cstdint>

#include "foundation/core/MCancellable.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/core/NSelector.h"

class NData;
class NDictionary;
class NHTTPMessageInputStream;
class NHTTPResponse;
class NInputStream;
class NOutputStream;
class NProxyInfo;
class NRunLoop;
class NSSLStream;
class NSocketConnector;
class NString;
class NThread;
class NURL;
class NWebSocketInputStream;
class NWebSocketOutputStream;
class MOutputStreamAsyncWrite;

// The default TLS option word: kNSSLOptionNoTLS10 | kNSSLOptionNoTLS11 | kNSSLOptionMinimumTLS12.
constexpr int32_t kNWebSocketDefaultSSLOptions = 0xE00;

class NWebSocketClient : public NObject, public MCancellable {
    N_OBJECT(NWebSocketClient)
public:
    // (client, status).
    using Completion = NSelectorOf<NRef<NWebSocketClient>, int32_t>;

    // A new client of the class factory's implementation of "NWebSocketClient"; null when none is
    // registered.
    static NRef<NWebSocketClient> create();

    void* cast(const char* token) override;

    // Connects and runs the handshake, blocking; only the socket connect is bounded by the time-out.
    virtual NResult connectToURL(NURL* url, double timeout) = 0;
    // Starts connecting; the completion later runs on the run loop with (client, status). Answers 0,
    // or the failure to start (no completion then).
    virtual NResult connectToURLAsync(NRunLoop* runLoop, NURL* url, Completion* completion) = 0;
    // Stops what is in progress and the streams' background work; sends no close frame.
    virtual void close() = 0;
    virtual void setProxy(NProxyInfo* proxy) = 0;
    // Extra request fields, name to value (a name written like one of the handshake's own replaces it).
    virtual void setHeaders(NDictionary* headers) = 0;
    virtual void setSSLOptions(int32_t options) = 0;
    // Certificates to trust besides the system's for "wss" (a PEM file).
    virtual void setTrustedCertificatesFile(NString* path) = 0;
    virtual NRef<NURL> URL() = 0;
    virtual NRef<NWebSocketInputStream> inputStream() = 0;
    virtual NRef<NWebSocketOutputStream> outputStream() = 0;

protected:
    NWebSocketClient() = default;
    ~NWebSocketClient() override = default;
};

class NWebSocketClientGeneric final : public NWebSocketClient {
    N_OBJECT(NWebSocketClientGeneric)
public:
    NWebSocketClientGeneric();
    void* cast(const char* token) override;

    NResult connectToURL(NURL* url, double timeout) override;
    NResult connectToURLAsync(NRunLoop* runLoop, NURL* url, Completion* completion) override;
    void close() override;
    void setProxy(NProxyInfo* proxy) override;
    void setHeaders(NDictionary* headers) override;
    void setSSLOptions(int32_t options) override;
    void setTrustedCertificatesFile(NString* path) override;
    NRef<NURL> URL() override;
    NRef<NWebSocketInputStream> inputStream() override;
    NRef<NWebSocketOutputStream> outputStream() override;
    void cancel() override;

    // The handshake's request bytes for the URL (null without a key or for a request that cannot be
    // written), and the check of an answer: 0 or NResultFail.
    NRef<NData> buildUpgradeRequest(NURL* url);
    NResult checkUpgradeResponse(NHTTPResponse* response);
    NRef<NString> key();

protected:
    ~NWebSocketClientGeneric() override;

private:
    // Stores the URL and makes the connector (lock held): 0 with host and port, or NResultFail.
    NResult prepare(NURL* url, NRef<NString>* host, int32_t* port);
    // Wraps the connector's streams in TLS when the URL asks for it.
    NResult secureStreams(NString* host, bool async);
    void onConnected(NRef<NSocketConnector> connector, int32_t status);
    // The TLS handshake of the asynchronous path, on a thread of its own (which keeps the client while
    // it runs); its end goes to onSecured on the run loop, which joins the thread before going on.
    static void runHandshake(NWebSocketClientGeneric* client);
    void onSecured(int32_t status);
    // Waits for the end of the handshake's thread, if there is one (outside the lock).
    void joinHandshakeThread();
    void onRequestWritten(NRef<NOutputStream> stream, int32_t status);
    void onResponse(NRef<NHTTPMessageInputStream> stream, int32_t status);
    void finish(int32_t status);

    NRecursiveLock lock_;
    NRef<NString> key_;
    bool useTLS_ = false;
    NRef<NWebSocketInputStream> inputStream_;
    NRef<NWebSocketOutputStream> outputStream_;
    NRef<NSocketConnector> connector_;
    NRef<NSSLStream> tls_;           // the TLS stream of the current attempt
    NRef<NThread> handshakeThread_;  // the asynchronous handshake's thread, until joined
    NRef<NProxyInfo> proxy_;
    NRef<NDictionary> headers_;
    int32_t sslOptions_ = kNWebSocketDefaultSSLOptions;
    NRef<NString> trustedCertificatesFile_;
    NRef<NURL> url_;
    NRef<Completion> completion_;
    NRef<NHTTPMessageInputStream> responseStream_;
    NRef<NInputStream> socketInput_;
    NRef<NOutputStream> socketOutput_;
    MOutputStreamAsyncWrite* asyncWriter_ = nullptr;  // part of socketOutput_
    NRef<NRunLoop> runLoop_;
};
