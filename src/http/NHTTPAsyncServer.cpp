#include "http/NHTTPAsyncServer.h"

#include <algorithm>
#include <cmath>

#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPMessageInputStream.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "http/NHTTPText.h"
#include "http/NWebSocketStreams.h"
#include "net/NSSLStream.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketOwner.h"
#include "net/NSocketStream.h"
#include "net/openssl/NOpenSSLHelper.h"

namespace {

constexpr const char* kNHTTPAsyncServerTag = "HTTPServer";
constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int32_t kStatusBadRequest = 400;
constexpr int32_t kStatusForbidden = 403;
constexpr int32_t kStatusLengthRequired = 411;
constexpr int32_t kStatusInternalServerError = 500;

// The "Content-Length" value, found ignoring the letter case of its name as the parser framed the
// body; -1 when absent or not a number.
int64_t contentLengthOf(NHTTPRequest* request) {
    NRef<NString> value = request->header()->valueForField(NSTR("Content-Length"));
    int64_t length = -1;
    if (!value || nhttpTrim(value.get())->getLongLongValue(10, &length) != NResultOK) return -1;
    return length;
}

// The last coding a "Transfer-Encoding" value lists, lower-cased and trimmed.
NRef<NString> lastTransferCoding(NString* value) {
    NRef<NMutableArray> codings = nhttpSplitOutsideQuotes(value, u',');
    if (codings->count() == 0) return nullptr;
    return nhttpLowercase(
        nhttpTrim(ncast<NString>(codings->objectAtIndexNoRetain(codings->count() - 1))).get());
}

}  // namespace

// ---- NHTTPAsyncServerConnection ----

NHTTPAsyncServerConnection::NHTTPAsyncServerConnection(NHTTPMessageInputStream* messageStream,
                                                       NOutputStream* outputStream, NSocket* socket)
    : messageStream_(messageStream),
      outputStream_(outputStream),
      asyncWriter_(ncast<MOutputStreamAsyncWrite>(outputStream)),
      socket_(socket),
      peer_(socket ? socket->peerAddress() : nullptr) {}

NHTTPAsyncServerConnection::~NHTTPAsyncServerConnection() {
    if (messageStream_) messageStream_->stopReading();
}

void NHTTPAsyncServerConnection::close() {
    messageStream_->stopReading();
    socket_->close();
}

void* NHTTPAsyncServerConnection::cast(const char* token) {
    N_CAST_AS(NHTTPAsyncServerConnection)
    return NObject::cast(token);
}

NResult NHTTPAsyncServerConnection::peerOwner(uint32_t* user) {
    NLockGuard guard(infoLock_);
    if (!ownerLooked_) {
        ownerLooked_ = true;
        NRef<NSocketEndpoint> local = socket_->localEndpoint();
        NRef<NSocketEndpoint> remote = socket_->remoteEndpoint();
        ownerResult_ = nsocketPeerOwner(local.get(), remote.get(), &owner_);
    }
    if (ownerResult_ == NResultOK && user) *user = owner_;
    return ownerResult_;
}

NRef<NObject> NHTTPAsyncServerConnection::ownerInfo() {
    NLockGuard guard(infoLock_);
    return ownerInfo_;
}

void NHTTPAsyncServerConnection::setOwnerInfo(NObject* info) {
    NLockGuard guard(infoLock_);
    ownerInfo_ = NRef<NObject>(info);
}

bool NHTTPAsyncServerConnection::isKeepAlive() {
    if (closeAfterResponse_) return false;
    NRef<NHTTPRequest> request = messageStream_->currentRequest();
    if (!request) return false;
    NRef<NString> value = request->header()->valueForField(NSTR("Connection"));
    return nhttpEqualsIgnoringCase(value.get(), NSTR("keep-alive"));
}

// ---- NHTTPAsyncServerSSLInfo ----

NHTTPAsyncServerSSLInfo::NHTTPAsyncServerSSLInfo(NSocket* socket, NData* certificatePEM, NData* keyPEM)
    : socket_(socket), certificate_(certificatePEM), key_(keyPEM) {}

void* NHTTPAsyncServerSSLInfo::cast(const char* token) {
    N_CAST_AS(NHTTPAsyncServerSSLInfo)
    return NObject::cast(token);
}

// ---- NHTTPAsyncServer: set-up ----

NHTTPAsyncServer::NHTTPAsyncServer(NArray* httpSockets)
    : httpSockets_(httpSockets ? NRef<NArray>(httpSockets) : NArray::array()),
      httpsSockets_(NMutableArray::array()),
      connections_(NMutableArray::array()),
      sslInfos_(NMutableArray::array()) {}

NHTTPAsyncServer::~NHTTPAsyncServer() {
    idleTimer_.invalidate();
    for (uint64_t i = 0; i < httpSockets_->count(); ++i)
        if (NSocket* socket = ncast<NSocket>(httpSockets_->objectAtIndexNoRetain(i))) socket->stopAccept();
    for (uint64_t i = 0; i < httpsSockets_->count(); ++i)
        if (NSocket* socket = ncast<NSocket>(httpsSockets_->objectAtIndexNoRetain(i))) socket->stopAccept();
}

void* NHTTPAsyncServer::cast(const char* token) {
    N_CAST_AS(NHTTPAsyncServer)
    return NObject::cast(token);
}

void NHTTPAsyncServer::addSSLInfo(NSocket* socket, NData* certificatePEM, NData* keyPEM) {
    if (!socket) return;
    NLockGuard guard(lock_);
    httpsSockets_->addObject(socket);
    sslInfos_->addObject(nnew<NHTTPAsyncServerSSLInfo>(socket, certificatePEM, keyPEM).get());
}

NResult NHTTPAsyncServer::addSelfSignedSSLInfo(NSocket* socket, NString* commonName, NArray* alternativeNames,
                                               int32_t days, NRef<NData>* certificatePEM) {
    if (!socket) return NResultInvalidArguments;
    NRef<NOpenSSLHelper> helper = nnew<NOpenSSLHelper>();
    NRef<NData> certificate;
    NRef<NData> key;
    NResult made = NOpenSSLHelper::createSelfSignedCertificate(commonName, alternativeNames, days,
                                                               kNSSLKeyECP256, &certificate, &key);
    if (made != NResultOK) return made;
    addSSLInfo(socket, certificate.get(), key.get());
    if (certificatePEM) *certificatePEM = certificate;
    return NResultOK;
}

void NHTTPAsyncServer::setIdleTimeout(double seconds) {
    NLockGuard guard(lock_);
    idleTimeout_ = seconds;
}

double NHTTPAsyncServer::idleTimeout() {
    NLockGuard guard(lock_);
    return idleTimeout_;
}

int64_t NHTTPAsyncServer::maxContentLength() {
    NLockGuard guard(lock_);
    return maxContentLength_;
}

void NHTTPAsyncServer::setRequestTimeout(double seconds) {
    NLockGuard guard(lock_);
    if (seconds >= 0) requestTimeout_ = seconds;
}

double NHTTPAsyncServer::requestTimeout() {
    NLockGuard guard(lock_);
    return requestTimeout_;
}

void NHTTPAsyncServer::setMaxHeaderLength(uint64_t bytes) {
    NLockGuard guard(lock_);
    maxHeaderLength_ = std::min(bytes, kNHTTPMaxHeaderLength);
}

uint64_t NHTTPAsyncServer::maxHeaderLength() {
    NLockGuard guard(lock_);
    return maxHeaderLength_;
}

void NHTTPAsyncServer::setMaxHeaderFields(uint64_t count) {
    NLockGuard guard(lock_);
    maxHeaderFields_ = count;
}

uint64_t NHTTPAsyncServer::maxHeaderFields() {
    NLockGuard guard(lock_);
    return maxHeaderFields_;
}

void NHTTPAsyncServer::setMaxConnections(uint64_t count) {
    NLockGuard guard(lock_);
    maxConnections_ = count;
}

uint64_t NHTTPAsyncServer::maxConnections() {
    NLockGuard guard(lock_);
    return maxConnections_;
}

void NHTTPAsyncServer::setMaxConnectionsPerClient(uint64_t count) {
    NLockGuard guard(lock_);
    maxConnectionsPerClient_ = count;
}

uint64_t NHTTPAsyncServer::maxConnectionsPerClient() {
    NLockGuard guard(lock_);
    return maxConnectionsPerClient_;
}

void NHTTPAsyncServer::setSweepInterval(double seconds) {
    NLockGuard guard(lock_);
    if (seconds > 0) sweepInterval_ = seconds;
}

void NHTTPAsyncServer::setClock(Clock clock) {
    NLockGuard guard(lock_);
    clock_ = clock;
}

int64_t NHTTPAsyncServer::now() {
    NLockGuard guard(lock_);
    return clock_ ? clock_() : NClock::monotonicMicroseconds();
}

uint64_t NHTTPAsyncServer::connectionCount() {
    NLockGuard guard(lock_);
    return connections_->count();
}

uint64_t NHTTPAsyncServer::partialRequestCount() {
    NLockGuard guard(lock_);
    uint64_t count = 0;
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        auto* connection = ncast<NHTTPAsyncServerConnection>(connections_->objectAtIndexNoRetain(i));
        if (connection->awaitingRequest_ && connection->requestStarted_ != 0) ++count;
    }
    return count;
}

uint64_t NHTTPAsyncServer::sweepCount() {
    NLockGuard guard(lock_);
    return sweeps_;
}

// ---- starting, stopping, accepting ----

void NHTTPAsyncServer::startWithSockets(NRunLoop* runLoop) {
    if (!runLoop) return;
    NLockGuard guard(lock_);
    runLoop_ = NRef<NRunLoop>(runLoop);
    accepting_ = true;
    uint64_t armed = 0;
    for (uint64_t i = 0; i < httpSockets_->count(); ++i) {
        NSocket* socket = ncast<NSocket>(httpSockets_->objectAtIndexNoRetain(i));
        if (!socket) continue;
        armAccept(socket, false, "NHTTPAsyncServer");
        ++armed;
    }
    for (uint64_t i = 0; i < httpsSockets_->count(); ++i) {
        armAccept(ncast<NSocket>(httpsSockets_->objectAtIndexNoRetain(i)), true, "NHTTPAsyncServer SSL");
        ++armed;
    }
    if (armed == 0) nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "no server sockets");
    NRef<NRunLoop::TimerSelector> sweep =
        NSelectorBase::selectorWithMethod(this, &NHTTPAsyncServer::sweepTimer);
    // Often enough that a late request goes no later than half its deadline after it.
    const double period =
        requestTimeout_ > 0 ? std::min(sweepInterval_, requestTimeout_ / 2) : sweepInterval_;
    idleTimer_ = runLoop->scheduleTimer(sweep.get(), period, true, "HTTPServAsync");
}

void NHTTPAsyncServer::armAccept(NSocket* socket, bool, const char* sourceName) {
    NRef<NSocket::AcceptHandler> handler =
        NSelectorBase::selectorWithMethod(this, &NHTTPAsyncServer::acceptConnection);
    (void)socket->acceptAsync(runLoop_.get(), handler.get(), sourceName);  // a refusal leaves it unarmed
}

void NHTTPAsyncServer::stop() {
    NLockGuard guard(lock_);
    idleTimer_.invalidate();
    for (uint64_t i = 0; i < httpSockets_->count(); ++i)
        if (NSocket* socket = ncast<NSocket>(httpSockets_->objectAtIndexNoRetain(i))) socket->stopAccept();
    for (uint64_t i = 0; i < httpsSockets_->count(); ++i)
        if (NSocket* socket = ncast<NSocket>(httpsSockets_->objectAtIndexNoRetain(i))) socket->stopAccept();
    accepting_ = false;
}

void NHTTPAsyncServer::acceptConnection(NRef<NSocket> listening, int32_t status, NRef<NSocket> accepted) {
    NLockGuard guard(lock_);
    if (!accepting_) return;  // stopped
    const bool secure = httpsSockets_->indexOfObject(listening.get()) != NNotFound;
    if (status < 0 || !accepted) {
        nlog(kNHTTPAsyncServerTag, this, kNLogLevelInfo, "failed wait accept on http socket %N",
             listening.get());
    } else {
        NRef<NSocketAddress> peer = accepted->peerAddress();
        if (accepted->setKeepAlive(true) != NResultOK)
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug,
                 "failed to set tcp keepalive on new http connection from %N", peer.get());
        NRef<NInputStream> input;
        NRef<NOutputStream> output;
        if (!makeRoomForConnection(peer.get())) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelInfo,
                 "too many connections, all busy: closing the one from %N", peer.get());
            accepted->close();
        } else if (connectionStreams(listening.get(), accepted.get(), &input, &output)) {
            NRef<NHTTPMessageInputStream> stream = nnew<NHTTPMessageInputStream>(input.get(), true);
            stream->setHeaderLimits(maxHeaderLength_, maxHeaderFields_);
            stream->messageStartHandlers().addMethod(this, &NHTTPAsyncServer::handleRequestStart);
            stream->headerCompleteHandlers().addMethod(this, &NHTTPAsyncServer::handleRequestHeader);
            stream->messageCompleteHandlers().addMethod(this, &NHTTPAsyncServer::handleRequestBody);
            NRef<NHTTPAsyncServerConnection> connection =
                nnew<NHTTPAsyncServerConnection>(stream.get(), output.get(), accepted.get());
            connection->lastActivity_ = now();
            connections_->addObject(connection.get());
            readNextRequest(connection.get());
        } else {
            accepted->close();
        }
    }
    // Every accept, failed or not, arms the next (arming an armed socket changes nothing).
    armAccept(listening.get(), secure, secure ? "NHTTPAsyncServer HTTPS" : "NHTTPAsyncServer HTTP");
}

bool NHTTPAsyncServer::connectionStreams(NSocket* listening, NSocket* accepted, NRef<NInputStream>* input,
                                         NRef<NOutputStream>* output) {
    *input = NSocketInputStream::streamWithSocket(accepted);
    *output = NSocketOutputStream::streamWithSocket(accepted);
    NHTTPAsyncServerSSLInfo* info = nullptr;
    for (uint64_t i = 0; i < sslInfos_->count() && !info; ++i) {
        NHTTPAsyncServerSSLInfo* candidate =
            ncast<NHTTPAsyncServerSSLInfo>(sslInfos_->objectAtIndexNoRetain(i));
        if (candidate && candidate->socket().get() == listening) info = candidate;
    }
    if (!info) return *input && *output;
    NRef<NSSLStream> ssl = NSSLStream::newStream();
    if (!ssl) {
        nlog(kNHTTPAsyncServerTag, this, kNLogLevelWarn,
             "no TLS stream for a connection on an HTTPS socket, closing it");
        return false;
    }
    // A set-up that fails leaves TLS streams that fail every read, so the connection goes at its first
    // read; it never carries on in clear.
    NResult setup =
        ssl->setupServer(input->get(), output->get(), info->certificate().get(), info->key().get());
    if (setup != NResultOK)
        nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "TLS server set-up failed [%d]", setup.code());
    *input = ssl->inputStream();
    *output = ssl->outputStream();
    return *input && *output;
}

void NHTTPAsyncServer::readNextRequest(NHTTPAsyncServerConnection* connection) {
    // Called without the lock held when bytes may be waiting already: their events come at once.
    NRef<NRunLoop> runLoop;
    {
        NLockGuard guard(lock_);
        runLoop = runLoop_;
    }
    if (runLoop) connection->messageStream_->continueReading(runLoop.get());
}

NHTTPAsyncServerConnection* NHTTPAsyncServer::longestWaiting(NSocketAddress* client, uint64_t* count) {
    NHTTPAsyncServerConnection* oldest = nullptr;
    uint64_t own = 0;
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        auto* connection = ncast<NHTTPAsyncServerConnection>(connections_->objectAtIndexNoRetain(i));
        if (client && !nisEqualObjects(connection->peer_.get(), client)) continue;
        ++own;
        if (connection->awaitingRequest_ && (!oldest || connection->lastActivity_ < oldest->lastActivity_))
            oldest = connection;
    }
    if (count) *count = own;
    return oldest;
}

bool NHTTPAsyncServer::makeRoomForConnection(NSocketAddress* peer) {
    // The client's share first: a client over it makes room among its own connections only, so a
    // client opening many connections pushes out none of another's.
    if (maxConnectionsPerClient_ > 0 && peer) {
        uint64_t own = 0;
        NHTTPAsyncServerConnection* oldest = longestWaiting(peer, &own);
        if (own >= maxConnectionsPerClient_) {
            if (!oldest) return false;
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelInfo,
                 "too many connections from %N, dropping its one waiting longest", peer);
            dropConnection(oldest);
        }
    }
    if (maxConnections_ == 0 || connections_->count() < maxConnections_) return true;
    NHTTPAsyncServerConnection* oldest = longestWaiting(nullptr, nullptr);
    if (!oldest) return false;
    nlog(kNHTTPAsyncServerTag, this, kNLogLevelInfo,
         "too many connections, dropping the one waiting longest");
    dropConnection(oldest);
    return connections_->count() < maxConnections_;
}

// ---- reading requests ----

void NHTTPAsyncServer::handleRequestStart(NRef<NHTTPMessageInputStream> stream, int32_t) {
    NLockGuard guard(lock_);
    NRef<NHTTPAsyncServerConnection> connection = connectionForMessageStream(stream.get());
    if (connection && connection->awaitingRequest_ && connection->requestStarted_ == 0)
        connection->requestStarted_ = now();
}

void NHTTPAsyncServer::handleRequestHeader(NRef<NHTTPMessageInputStream> stream, int32_t status) {
    NRef<NHTTPAsyncServerConnection> connection;
    NRef<NHTTPRequest> request;
    bool readBody = false;
    {
        NLockGuard guard(lock_);
        connection = connectionForMessageStream(stream.get());
        if (!connection) return;
        if (status == NResultEOF) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "EOF from client, closing");
            dropConnection(connection.get());
            return;
        }
        if (status == NResultHTTPContentLengthTooLarge) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "content length is too big, dropping");
            dropConnection(connection.get());
            return;
        }
        if (status == NResultFail || status == NResultHTTPLineTooLong) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "bad request [%d], answering 400 and closing",
                 status);
            refuse(connection.get(), kStatusBadRequest);
            return;
        }
        if (status != NResultOK) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "read header fail %d, dropping", status);
            dropConnection(connection.get());
            return;
        }
        request = stream->currentRequest();
        if (!request || !request->URL()) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "bad or empty request");
            refuse(connection.get(), kStatusBadRequest);
            return;
        }
        if (refuseUnframedRequest(connection.get(), request.get())) return;
        const int64_t length = contentLengthOf(request.get());
        if (length > maxContentLength_) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "content length is too big, dropping");
            dropConnection(connection.get());
            return;
        }
        readBody = length >= 0;
        // Without a body the request is complete: it is the owner's from here. A body still counts
        // as waiting, under the request's deadline.
        if (!readBody) handOver(connection.get());
    }
    // The body (none for 0) comes to handleRequestBody; the lock is not held while it may come at once.
    if (readBody) {
        readNextRequest(connection.get());
        return;
    }
    handleRequest(connection.get(), request.get());
}

void NHTTPAsyncServer::handleRequestBody(NRef<NHTTPMessageInputStream> stream, int32_t status) {
    NRef<NHTTPAsyncServerConnection> connection;
    NRef<NHTTPRequest> request;
    {
        NLockGuard guard(lock_);
        connection = connectionForMessageStream(stream.get());
        if (!connection) return;
        request = status == NResultOK ? stream->currentRequest() : nullptr;
        // A body that fails to read comes to handleRequestHeader; here only a complete message that
        // gives no request fails.
        if (!request) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "bad or empty request");
            refuse(connection.get(), kStatusBadRequest);
            return;
        }
        handOver(connection.get());
    }
    handleRequest(connection.get(), request.get());
}

bool NHTTPAsyncServer::refuseUnframedRequest(NHTTPAsyncServerConnection* connection, NHTTPRequest* request) {
    NRef<NString> coding = request->header()->valueForField(NSTR("Transfer-Encoding"));
    if (!coding) return false;
    // Only "Content-Length" frames a body here: whatever follows a coded body would be read as the next
    // request. Chunked bodies are asked to come with a length; other codings cannot be framed at all.
    NRef<NString> last = lastTransferCoding(coding.get());
    const bool chunked = last && last->isEqual(NSTR("chunked"));
    nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug,
         "request body without a length, answering %d and closing",
         chunked ? kStatusLengthRequired : kStatusBadRequest);
    refuse(connection, chunked ? kStatusLengthRequired : kStatusBadRequest);
    return true;
}

void NHTTPAsyncServer::handOver(NHTTPAsyncServerConnection* connection) {
    connection->lastActivity_ = now();
    connection->awaitingRequest_ = false;
    connection->requestStarted_ = 0;
}

void NHTTPAsyncServer::refuse(NHTTPAsyncServerConnection* connection, int32_t statusCode) {
    writeResponse(connection, NHTTPResponse::responseWithStatus(statusCode, nullptr, nullptr, nullptr).get(),
                  true);
}

void NHTTPAsyncServer::handleRequest(NHTTPAsyncServerConnection* connection, NHTTPRequest* request) {
    NLockGuard guard(lock_);
    if (!webSocketHandlers_.isEmpty() && isWebSocketUpgrade(connection, request)) return;
    if (requestHandlers_.isEmpty()) {
        nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "no http handler set, ignoring");
        dropConnection(connection);
        return;
    }
    RequestHandlers handlers(requestHandlers_);
    guard.unlock();
    handlers.perform(NRef<NHTTPAsyncServer>(this), NRef<NHTTPAsyncServerConnection>(connection),
                     NRef<NHTTPRequest>(request));
}

// ---- WebSocket ----

bool NHTTPAsyncServer::isWebSocketUpgrade(NHTTPAsyncServerConnection* connection, NHTTPRequest* request) {
    NRef<NHTTPHeader> header = request->header();
    NRef<NString> upgrade = header->valueForField(NSTR("upgrade"));
    NRef<NString> key = header->valueForField(NSTR("sec-websocket-key"));
    NRef<NString> versionText = header->valueForField(NSTR("sec-websocket-version"));
    int64_t version = 0;
    if (!versionText || nhttpTrim(versionText.get())->getLongLongValue(10, &version) != NResultOK)
        return false;
    if (!nhttpEqualsIgnoringCase(upgrade.get(), NSTR("websocket")) || !key || version < kNWebSocketVersion)
        return false;
    if (webSocketUpgradeHandlers_.isEmpty()) {
        upgradeToWebSocket(connection, request, true);
        return true;
    }
    RequestHandlers handlers(webSocketUpgradeHandlers_);
    handlers.perform(NRef<NHTTPAsyncServer>(this), NRef<NHTTPAsyncServerConnection>(connection),
                     NRef<NHTTPRequest>(request));
    return true;
}

void NHTTPAsyncServer::upgradeToWebSocket(NHTTPAsyncServerConnection* connection, NHTTPRequest* request,
                                          bool accept) {
    if (!connection || !request) return;
    if (!accept) {
        writeResponse(connection,
                      NHTTPResponse::responseWithStatus(kStatusForbidden, nullptr, nullptr, nullptr).get(),
                      true);
        return;
    }
    NRef<NString> value =
        NWebSocketFrame::acceptValueForKey(request->header()->valueForField(NSTR("sec-websocket-key")).get());
    NRef<NHTTPResponse> response =
        NHTTPResponse::responseWithStatus(kNHTTPStatusSwitchingProtocols, nullptr, nullptr, nullptr);
    response->header()->setValueForField(NSTR("Connection"), NSTR("Upgrade"));
    response->header()->setValueForField(NSTR("Upgrade"), NSTR("websocket"));
    response->header()->setValueForField(NSTR("Sec-WebSocket-Accept"), value.get());
    NLockGuard guard(lock_);
    startWrite(connection, response.get(), true);
}

void NHTTPAsyncServer::webSocketUpgradeWritten(NRef<NOutputStream> stream, int32_t status) {
    NRef<NHTTPAsyncServerConnection> connection;
    NRef<NHTTPRequest> request;
    NRef<NWebSocketInputStream> input;
    NRef<NWebSocketOutputStream> output;
    WebSocketHandlers handlers;
    {
        NLockGuard guard(lock_);
        connection = connectionForOutputStream(stream.get());
        if (!connection) return;
        if (status != NResultOK) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "failed to write ws, dropping connection");
            dropConnection(connection.get());
            return;
        }
        // Bytes that came behind the request header are read as frames; a client must mask its frames.
        input = nnew<NWebSocketInputStream>(connection->messageStream_.get(), true);
        output = nnew<NWebSocketOutputStream>(connection->outputStream_.get(), false);
        input->setReplyStream(output.get());  // a protocol error closes with its code
        request = connection->messageStream_->currentRequest();
        // From now on the connection is the owner's: no sweep, no watching, and its socket stays open.
        dropConnection(connection.get(), false);
        handlers = webSocketHandlers_;
    }
    handlers.perform(NRef<NHTTPAsyncServer>(this), request, input, output);
}

// ---- writing answers ----

void NHTTPAsyncServer::writeResponse(NHTTPAsyncServerConnection* connection, NHTTPResponse* response,
                                     bool closeAfter) {
    if (!connection || !response) return;
    NLockGuard guard(lock_);
    if (closeAfter) connection->closeAfterResponse_ = true;
    NRef<NHTTPHeader> header = response->header();
    header->setValueForField(NSTR("Connection"),
                             connection->isKeepAlive() ? NSTR("keep-alive") : NSTR("close"));
    if (!header->valueForField(NSTR("Date")))
        header->setValueForField(NSTR("Date"), NDate::date()->rfc1123String().get());
    if (!header->valueForField(NSTR("Server")))
        header->setValueForField(NSTR("Server"), NSTR("NHTTPAsyncServer/1.0"));
    startWrite(connection, response, false);
}

void NHTTPAsyncServer::sendInternalServerError(NHTTPAsyncServerConnection* connection) {
    if (!connection) return;
    NRef<NHTTPResponse> response =
        NHTTPResponse::responseWithBodyAndStatus(NSTR("Internal server error"), kStatusInternalServerError);
    NLockGuard guard(lock_);
    startWrite(connection, response.get(), false);
}

void NHTTPAsyncServer::startWrite(NHTTPAsyncServerConnection* connection, NHTTPResponse* response,
                                  bool upgrade) {
    NRef<NData> bytes = response->serializedData();
    MOutputStreamAsyncWrite* writer = connection->asyncWriter_;
    if (!bytes || !writer || !runLoop_) {
        nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "cannot write the response, dropping connection");
        dropConnection(connection);
        return;
    }
    NRef<MOutputStreamAsyncWrite::Completion> completion = NSelectorBase::selectorWithMethod(
        this, upgrade ? &NHTTPAsyncServer::webSocketUpgradeWritten : &NHTTPAsyncServer::responseWritten);
    if (writer->writeAsync(runLoop_.get(), bytes->bytes(), bytes->length(), completion.get()) != NResultOK) {
        nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "writing response failed, dropping connection");
        dropConnection(connection);
    }
}

void NHTTPAsyncServer::responseWritten(NRef<NOutputStream> stream, int32_t status) {
    NRef<NHTTPAsyncServerConnection> connection;
    {
        NLockGuard guard(lock_);
        connection = connectionForOutputStream(stream.get());
        if (!connection) return;
        if (status < 0) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "writing response failed, dropping connection");
            dropConnection(connection.get());
            return;
        }
        if (!connection->isKeepAlive()) {
            dropConnection(connection.get());
            return;
        }
        // Waiting for the next request from here.
        connection->lastActivity_ = now();
        connection->awaitingRequest_ = true;
        connection->requestStarted_ = 0;
    }
    readNextRequest(connection.get());
}

// ---- the idle sweep and the list ----

void NHTTPAsyncServer::sweepTimer(NRef<NRunLoop>, int32_t) {
    dropOldConnections();
}

void NHTTPAsyncServer::dropOldConnections() {
    NLockGuard guard(lock_);
    const int64_t limit = static_cast<int64_t>(std::trunc(idleTimeout_)) * kMicrosecondsPerSecond;
    const int64_t requestLimit = static_cast<int64_t>(std::llround(requestTimeout_ * kMicrosecondsPerSecond));
    const int64_t current = now();
    uint64_t i = 0;
    while (i < connections_->count()) {
        auto* connection = ncast<NHTTPAsyncServerConnection>(connections_->objectAtIndexNoRetain(i));
        const bool late = requestLimit > 0 && connection->awaitingRequest_ &&
                          connection->requestStarted_ != 0 &&
                          current - connection->requestStarted_ > requestLimit;
        if (late || current - connection->lastActivity_ > limit) {
            nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "%s",
                 late ? "dropping a connection whose request is late" : "dropping old connection");
            connection->close();
            connections_->removeObjectAtIndex(i);
        } else {
            ++i;
        }
    }
    ++sweeps_;
}

void NHTTPAsyncServer::logConnections() {
    NLockGuard guard(lock_);
    if (connections_->count() == 0) return;
    nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "connections:");
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        auto* connection = ncast<NHTTPAsyncServerConnection>(connections_->objectAtIndexNoRetain(i));
        nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "%N", connection->socket_->peerAddress().get());
    }
    nlog(kNHTTPAsyncServerTag, this, kNLogLevelDebug, "----");
}

NRef<NHTTPAsyncServerConnection> NHTTPAsyncServer::connectionForMessageStream(
    NHTTPMessageInputStream* stream) {
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        auto* connection = ncast<NHTTPAsyncServerConnection>(connections_->objectAtIndexNoRetain(i));
        if (connection->messageStream_.get() == stream) return NRef<NHTTPAsyncServerConnection>(connection);
    }
    return nullptr;
}

NRef<NHTTPAsyncServerConnection> NHTTPAsyncServer::connectionForOutputStream(NOutputStream* stream) {
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        auto* connection = ncast<NHTTPAsyncServerConnection>(connections_->objectAtIndexNoRetain(i));
        if (connection->outputStream_.get() == stream) return NRef<NHTTPAsyncServerConnection>(connection);
    }
    return nullptr;
}

void NHTTPAsyncServer::dropConnection(NHTTPAsyncServerConnection* connection, bool close) {
    const uint64_t index = connections_->indexOfObject(connection);
    if (index == NNotFound) return;
    // The owner may still hold the connection: the socket is closed here, not when the last holder
    // lets it go, so a connection the server ends ends at once.
    if (close) connection->close();
    connections_->removeObjectAtIndex(index);
}
