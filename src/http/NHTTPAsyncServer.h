// The asynchronous HTTP/1.1 server over listening sockets its owner opens and hands over (the local
// HTTP API is its owner). It accepts plain and TLS connections on the owner's run loop, reads each
// request with the message stream (NHTTPMessageInputStream.h), hands complete requests to the owner's
// handlers, writes the owner's responses, drops idle connections and can turn a connection into a
// WebSocket connection.
//
// Connections:
// - Requests on one connection are served one after the other: the next is read once the answer to
//   the previous one was written. A connection stays open after an answer only when its request
//   asked for it with "Connection: keep-alive" (the whole value, any letter case).
// - Every answer gets "Connection" ("keep-alive" or "close", replacing the owner's), and "Date" and
//   "Server" ("NHTTPAsyncServer/1.0") unless the owner set them.
// - A request announcing more than `maxContentLength` bytes (512 KiB) of body is refused by closing
//   the connection, before any of its body is read.
// - Requests that cannot be framed safely are answered and the connection closed, so the bytes that
//   follow them are never taken for a request: a bad request line or header gets 400; a body framed
//   by "Transfer-Encoding" (this server reads only "Content-Length") gets 411 when the coding ends in
//   chunked, else 400.
// - A connection idle longer than `idleTimeout` (60 s) is dropped by the sweep, which runs every
//   `sweepInterval` (30 s), or every half `requestTimeout` when that is shorter. Time comes from the
//   monotonic clock, or from a clock the owner sets. "Idle" counts from the accept, the last complete
//   request or the last answer written, whichever came last.
// - A request header may hold at most `maxHeaderLength` bytes (32 KiB; each field line counts as at
//   least kNHTTPFieldLineCharge) and `maxHeaderFields` fields (100); a larger one gets 400 and a close,
//   so no client makes the server hold more than a small multiple of that per connection.
// - Once the first byte of a request has come, the whole request, header and body, must be complete
//   within `requestTimeout` (20 s; 0: no limit), or the sweep drops the connection unanswered: a
//   client trickling its header or its body a byte at a time holds its connection no longer than
//   that. Before its first byte a request waits under the idle rule.
// - At most `maxConnections` (256; 0: no limit) are open at once, and at most
//   `maxConnectionsPerClient` (32; 0: no limit) from one client address. A connection accepted beyond
//   either makes room by dropping the connection (the client's own, for its share) that has waited
//   longest for a complete request (one whose header or body is still coming counts as waiting);
//   when every one of them is busy with a request the owner has, the new one is closed at once.
//   Connections handed over as WebSockets are no longer counted.
// - "Dropping" a connection removes it from the server's list and closes its socket, also when the
//   owner still holds the connection (a connection handed over as a WebSocket stays open).
//   Stopping the server stops accepting and the sweep; open connections stay until the server goes.
//
// WebSocket: with handlers on `webSocketHandlers`, a request with "Upgrade: websocket", a
// "Sec-WebSocket-Key" and a "Sec-WebSocket-Version" of 13 or more is an upgrade: the upgrade handlers
// decide (through upgradeToWebSocket, accepted at once when there are none); 101 is answered with the
// accept value, and the connection leaves the server as a pair of WebSocket streams handed to the
// WebSocket handlers (the input stream requires masked client frames). A refusal gets 403 and a close.
//
// Threads: accepting, reading, write completions and the sweep run on the server's run loop, and so do
// the handlers. writeResponse, sendInternalServerError, upgradeToWebSocket, stop, addSSLInfo and
// logConnections may be called from any thread. One recursive lock guards the lists; the request and
// WebSocket handlers run without it. Fill the handler lists before starting.
//
// Log tag "HTTPServer".
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"
#include "http/NHTTPMessageInputStream.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"

class NHTTPRequest;
class NHTTPResponse;
class NString;
class NWebSocketInputStream;
class NWebSocketOutputStream;

// The largest request body read.
constexpr int64_t kNHTTPAsyncServerMaxContentLength = 524288;
// Connections idle longer are dropped (seconds), by a sweep this often (seconds).
constexpr double kNHTTPAsyncServerIdleTimeout = 60.0;
constexpr double kNHTTPAsyncServerSweepInterval = 30.0;
// A request begun (header and body) must be complete within this (seconds).
constexpr double kNHTTPAsyncServerRequestTimeout = 20.0;
// The largest request header (bytes, counted as the message parser counts) and its most fields.
constexpr uint64_t kNHTTPAsyncServerMaxHeaderLength = 32768;
constexpr uint64_t kNHTTPAsyncServerMaxHeaderFields = 100;
// The most connections open at once, and from one client address.
constexpr uint64_t kNHTTPAsyncServerMaxConnections = 256;
constexpr uint64_t kNHTTPAsyncServerMaxConnectionsPerClient = 32;

class NHTTPAsyncServerConnection : public NObject {
    N_OBJECT(NHTTPAsyncServerConnection)
public:
    NHTTPAsyncServerConnection(NHTTPMessageInputStream* messageStream, NOutputStream* outputStream,
                               NSocket* socket);

    void* cast(const char* token) override;

    NRef<NHTTPMessageInputStream> messageStream() { return messageStream_; }
    NRef<NOutputStream> outputStream() { return outputStream_; }
    MOutputStreamAsyncWrite* asyncWriter() { return asyncWriter_; }
    NRef<NSocket> socket() { return socket_; }
    // The request being answered: keep-alive was asked for, and the server is not to close after it.
    bool isKeepAlive();
    // The client's address (null when the socket could not tell).
    NRef<NSocketAddress> peerAddress() { return peer_; }
    // The user of this machine holding the client's end of the connection (net/NSocketOwner.h), looked
    // up once: 0 with the ID, else why it is not known (NResultNotFound for a client elsewhere).
    NResult peerOwner(uint32_t* user);
    // An object the owner keeps with the connection for as long as it lasts (null at first).
    NRef<NObject> ownerInfo();
    void setOwnerInfo(NObject* info);

protected:
    ~NHTTPAsyncServerConnection() override;

private:
    friend class NHTTPAsyncServer;

    // Stops reading and closes the socket.
    void close();

    NRef<NHTTPMessageInputStream> messageStream_;
    NRef<NOutputStream> outputStream_;
    MOutputStreamAsyncWrite* asyncWriter_;  // part of outputStream_, or null
    NRef<NSocket> socket_;
    NRef<NSocketAddress> peer_;
    bool closeAfterResponse_ = false;
    int64_t lastActivity_ = 0;  // microseconds of the server's clock
    // Between the accept or an answer written and a complete request (header and body).
    bool awaitingRequest_ = true;
    int64_t requestStarted_ = 0;  // when the awaited request's first byte came; 0 before it
    // Guards what the owner's threads read and keep: the peer's owner and the owner's object.
    NRecursiveLock infoLock_;
    bool ownerLooked_ = false;
    NResult ownerResult_ = NResultNotFound;
    uint32_t owner_ = 0;
    NRef<NObject> ownerInfo_;
};

class NHTTPAsyncServerSSLInfo : public NObject {
    N_OBJECT(NHTTPAsyncServerSSLInfo)
public:
    NHTTPAsyncServerSSLInfo(NSocket* socket, NData* certificatePEM, NData* keyPEM);
    void* cast(const char* token) override;

    NRef<NSocket> socket() { return socket_; }
    NRef<NData> certificate() { return certificate_; }
    NRef<NData> key() { return key_; }

protected:
    ~NHTTPAsyncServerSSLInfo() override = default;

private:
    NRef<NSocket> socket_;
    NRef<NData> certificate_;
    NRef<NData> key_;
};

class NHTTPAsyncServer : public NObject {
    N_OBJECT(NHTTPAsyncServer)
public:
    // (server, connection, request).
    using RequestHandlers =
        NSelectorList<NRef<NHTTPAsyncServer>, NRef<NHTTPAsyncServerConnection>, NRef<NHTTPRequest>>;
    // (server, request, input stream, output stream).
    using WebSocketHandlers = NSelectorList<NRef<NHTTPAsyncServer>, NRef<NHTTPRequest>,
                                            NRef<NWebSocketInputStream>, NRef<NWebSocketOutputStream>>;
    // (server, code).
    using FailureHandlers = NSelectorList<NRef<NHTTPAsyncServer>, int32_t>;
    // A clock in microseconds for the idle rule.
    using Clock = int64_t (*)();

    // Listening sockets for plain HTTP (may be null or empty).
    explicit NHTTPAsyncServer(NArray* httpSockets);

    void* cast(const char* token) override;

    // A listening socket for HTTPS with its certificate chain (PEM: the server's certificate, then
    // any chain certificates) and private key (PEM). Before starting.
    void addSSLInfo(NSocket* socket, NData* certificatePEM, NData* keyPEM);
    // The same with a new self-signed certificate for the common name and alternative names (NString
    // host names or addresses; null: the common name), valid for `days`: 0, or the generator's
    // failure. `certificatePEM` (may be null) receives the certificate, for clients that trust it.
    NResult addSelfSignedSSLInfo(NSocket* socket, NString* commonName, NArray* alternativeNames, int32_t days,
                                 NRef<NData>* certificatePEM);

    void setIdleTimeout(double seconds);
    double idleTimeout();
    int64_t maxContentLength();
    // The whole request's deadline (seconds, 0: none), before starting.
    void setRequestTimeout(double seconds);
    double requestTimeout();
    // The request header's limits (length at most kNHTTPMaxHeaderLength; 0 fields: as many as the
    // length allows), for connections accepted from then on.
    void setMaxHeaderLength(uint64_t bytes);
    uint64_t maxHeaderLength();
    void setMaxHeaderFields(uint64_t count);
    uint64_t maxHeaderFields();
    // The most open connections, in all and from one client address (0: no limit).
    void setMaxConnections(uint64_t count);
    uint64_t maxConnections();
    void setMaxConnectionsPerClient(uint64_t count);
    uint64_t maxConnectionsPerClient();
    // The sweep's period (before starting) and the clock (null: the monotonic clock); for tests.
    void setSweepInterval(double seconds);
    void setClock(Clock clock);

    RequestHandlers& requestHandlers() { return requestHandlers_; }
    RequestHandlers& webSocketUpgradeHandlers() { return webSocketUpgradeHandlers_; }
    WebSocketHandlers& webSocketHandlers() { return webSocketHandlers_; }
    FailureHandlers& failureHandlers() { return failureHandlers_; }

    // Starts accepting on every socket and the idle sweep on the run loop.
    void startWithSockets(NRunLoop* runLoop);
    // Stops accepting and the sweep; open connections stay.
    void stop();

    // Completes the answer's header and writes it; with closeAfter the connection closes after it.
    void writeResponse(NHTTPAsyncServerConnection* connection, NHTTPResponse* response, bool closeAfter);
    // Writes a status 500 answer.
    void sendInternalServerError(NHTTPAsyncServerConnection* connection);
    // Answers an upgrade request: 101 and the WebSocket streams, or 403 and a close.
    void upgradeToWebSocket(NHTTPAsyncServerConnection* connection, NHTTPRequest* request, bool accept);
    void logConnections();

    // Open connections, those of them whose request has begun and is not complete (header or body
    // still coming), and sweeps run so far.
    uint64_t connectionCount();
    uint64_t partialRequestCount();
    uint64_t sweepCount();
    // Runs the sweep now (on the run loop's thread).
    void dropOldConnections();

protected:
    ~NHTTPAsyncServer() override;

private:
    void armAccept(NSocket* socket, bool secure, const char* sourceName);
    void acceptConnection(NRef<NSocket> listening, int32_t status, NRef<NSocket> accepted);
    // The streams of a new connection (TLS set up for an HTTPS socket): false when they cannot be made.
    bool connectionStreams(NSocket* listening, NSocket* accepted, NRef<NInputStream>* input,
                           NRef<NOutputStream>* output);
    void readNextRequest(NHTTPAsyncServerConnection* connection);
    void handleRequestStart(NRef<NHTTPMessageInputStream> stream, int32_t status);
    void handleRequestHeader(NRef<NHTTPMessageInputStream> stream, int32_t status);
    void handleRequestBody(NRef<NHTTPMessageInputStream> stream, int32_t status);
    // Refuses what cannot be framed (see above): true when an answer went out.
    bool refuseUnframedRequest(NHTTPAsyncServerConnection* connection, NHTTPRequest* request);
    void refuse(NHTTPAsyncServerConnection* connection, int32_t statusCode);
    // The request is complete and goes to the owner (lock held): no longer waiting.
    void handOver(NHTTPAsyncServerConnection* connection);
    void handleRequest(NHTTPAsyncServerConnection* connection, NHTTPRequest* request);
    bool isWebSocketUpgrade(NHTTPAsyncServerConnection* connection, NHTTPRequest* request);
    void startWrite(NHTTPAsyncServerConnection* connection, NHTTPResponse* response, bool upgrade);
    void responseWritten(NRef<NOutputStream> stream, int32_t status);
    void webSocketUpgradeWritten(NRef<NOutputStream> stream, int32_t status);
    void sweepTimer(NRef<NRunLoop> runLoop, int32_t id);
    // Under the caps, or made room for by dropping the connection waiting longest (the client's own,
    // for its share): false when every candidate is busy.
    bool makeRoomForConnection(NSocketAddress* peer);
    // The connection among those (of the client, or all for null) waiting longest for a request, and
    // how many connections the client has.
    NHTTPAsyncServerConnection* longestWaiting(NSocketAddress* client, uint64_t* count);
    NRef<NHTTPAsyncServerConnection> connectionForMessageStream(NHTTPMessageInputStream* stream);
    NRef<NHTTPAsyncServerConnection> connectionForOutputStream(NOutputStream* stream);
    // Removes the connection from the list and, unless told otherwise, closes its socket.
    void dropConnection(NHTTPAsyncServerConnection* connection, bool close = true);
    int64_t now();

    NRecursiveLock lock_;
    NRef<NRunLoop> runLoop_;
    bool accepting_ = false;
    NRef<NArray> httpSockets_;
    NRef<NMutableArray> httpsSockets_;
    NRef<NMutableArray> connections_;
    NRef<NMutableArray> sslInfos_;
    NRunLoopTimerHandle idleTimer_;
    int64_t maxContentLength_ = kNHTTPAsyncServerMaxContentLength;
    double idleTimeout_ = kNHTTPAsyncServerIdleTimeout;
    double sweepInterval_ = kNHTTPAsyncServerSweepInterval;
    double requestTimeout_ = kNHTTPAsyncServerRequestTimeout;
    uint64_t maxHeaderLength_ = kNHTTPAsyncServerMaxHeaderLength;
    uint64_t maxHeaderFields_ = kNHTTPAsyncServerMaxHeaderFields;
    uint64_t maxConnections_ = kNHTTPAsyncServerMaxConnections;
    uint64_t maxConnectionsPerClient_ = kNHTTPAsyncServerMaxConnectionsPerClient;
    Clock clock_ = nullptr;
    uint64_t sweeps_ = 0;
    RequestHandlers requestHandlers_;
    RequestHandlers webSocketUpgradeHandlers_;
    WebSocketHandlers webSocketHandlers_;
    FailureHandlers failureHandlers_;
};
