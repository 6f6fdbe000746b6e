#include "http/NHTTPSimpleConnection.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "foundation/containers/NData.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NGUnZipStream.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "http/NHTTPChunkedInputStream.h"
#include "http/NHTTPConnectionManager.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "net/NProxyInfo.h"
#include "net/NProxySettings.h"
#include "net/NSSLStream.h"
#include "net/NSocket.h"
#include "net/NSocketConnector.h"
#include "net/NSocketEndpoint.h"

namespace {

const char kNHTTPSimpleConnectionTag[] = "NHTTPSimpleConnection";
constexpr int32_t kStatusNoContent = 204;
constexpr int32_t kStatusNotModified = 304;
// Interim (1xx) answers skipped before the real one at most.
constexpr int kMaxInterimResponses = 16;

std::string simpleConnectionUTF8(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string();
}

std::string trimmedLower(std::string text) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The comma-separated tokens of a field value, trimmed and lower-cased; empty ones dropped.
std::vector<std::string> codingTokens(NString* value) {
    std::vector<std::string> tokens;
    const std::string text = simpleConnectionUTF8(value);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string token = trimmedLower(text.substr(start, end - start));
        if (!token.empty()) tokens.push_back(token);
        start = end + 1;
    }
    return tokens;
}

NRef<NString> field(NHTTPHeader* header, const char* name) {
    return header ? header->valueForField(NString::stringWithUTF8String(name).get()) : nullptr;
}

// "Content-Length" as a count: 0 with the value; NResultFail for text that is no decimal number.
NResult parseContentLength(NString* text, int64_t* length) {
    const std::string digits = trimmedLower(simpleConnectionUTF8(text));
    if (digits.empty() || digits.size() > 18) return digits.size() > 18 ? NResultOverflow : NResultFail;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return NResultFail;
        value = value * 10 + (c - '0');
    }
    *length = value;
    return NResultOK;
}

bool isIdempotent(NString* method) {
    const std::string name = simpleConnectionUTF8(method);
    return name == "GET" || name == "HEAD" || name == "PUT" || name == "DELETE" || name == "OPTIONS" ||
           name == "TRACE";
}

}  // namespace

// How the body of the current response is read.
struct NHTTPSimpleConnection::Body {
    NRef<NInputStream> stream;   // the transport's input, or a decoder over it
    int64_t contentLength = -1;  // framing by length when >= 0 and nothing decodes
    bool toEndOfStream = false;  // framed by the end of the connection: never pooled
    bool none = false;           // no body at all
    bool closeAfter = false;
    uint64_t received = 0;
    bool complete = false;
};

NHTTPSimpleConnection::NHTTPSimpleConnection(NHTTPRequest* request, bool keepAlive)
    : request_(request), keepAlive_(keepAlive), connectionManager_(NHTTPConnectionManager::sharedManager()) {}

NHTTPSimpleConnection::~NHTTPSimpleConnection() {
    // The worker keeps the connection while its body runs: here it has nothing left to do but end.
    // On the worker itself (its release was the last one) the join only lets the system thread go.
    NRef<NThread> thread;
    {
        std::lock_guard<std::mutex> guard(cancelLock_);
        thread = std::move(thread_);
    }
    if (thread) thread->join();
}

void* NHTTPSimpleConnection::cast(const char* token) {
    N_CAST_AS(NHTTPSimpleConnection)
    N_CAST_AS(MCancellable)
    return NObject::cast(token);
}

void NHTTPSimpleConnection::setTimeout(double seconds) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    timeout_ = seconds;
}

void NHTTPSimpleConnection::setCookieManager(NHTTPCookieManager* manager) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    cookieManager_ = NRef<NHTTPCookieManager>(manager);
}

void NHTTPSimpleConnection::setUsesSystemProxy(bool on) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    usesSystemProxy_ = on;
}

void NHTTPSimpleConnection::setVerifiesServerCertificate(bool on) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    verifiesServerCertificate_ = on;
}

void NHTTPSimpleConnection::setProxy(NProxyInfo* proxy) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    explicitProxy_ = NRef<NProxyInfo>(proxy);
}

void NHTTPSimpleConnection::setTrustedCertificatesFile(NString* path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    trustedCertificatesFile_ = NRef<NString>(path);
}

void NHTTPSimpleConnection::setMaximumDecodedLength(uint64_t length) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    maximumDecodedLength_ = length;
}

void NHTTPSimpleConnection::setConnectionManager(NHTTPConnectionManager* manager) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    connectionManager_ = NRef<NHTTPConnectionManager>(manager);
}

NResult NHTTPSimpleConnection::setEndpoint(NObject* endpoint) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (started_) return NResultNotReady;
    explicitEndpoint_ = NRef<NObject>(endpoint);
    return NResultOK;
}

void NHTTPSimpleConnection::start() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (started_) return;
    started_ = true;
    // A managed thread keeps its body's target, this connection, while the body runs.
    NRef<NVoidSelector> body = NSelectorBase::selectorWithFunction(this, &NHTTPSimpleConnection::workerBody);
    NRef<NThread> thread = NThread::detachNewThread(body.get(), kNHTTPSimpleConnectionTag, 1);
    if (thread) {
        {
            std::lock_guard<std::mutex> cancelGuard(cancelLock_);
            thread_ = thread;
        }
        thread->start();
        if (thread->nativeHandle()) return;
    }
    // No thread (or the system would not start one): the exchange fails at once.
    if (!cancelled_.load())
        errorHandlers_.perform(NRef<NHTTPSimpleConnection>(this),
                               NError::errorWithCode(NResultFail, nullptr));
}

NResult NHTTPSimpleConnection::runSynchronously() {
    runAndReport();
    return NResultOK;
}

void NHTTPSimpleConnection::workerBody(NHTTPSimpleConnection* self) {
    self->runAndReport();
}

void NHTTPSimpleConnection::runAndReport() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const NResult result = run();
    setCancelTargets(nullptr, nullptr, nullptr, nullptr);
    if (cancelled_.load()) return;
    NRef<NHTTPSimpleConnection> self(this);
    if (result < 0)
        errorHandlers_.perform(self, NError::errorWithCode(result, nullptr));
    else
        finishHandlers_.perform(self);
}

void NHTTPSimpleConnection::joinWorker() {
    NRef<NThread> thread;
    {
        std::lock_guard<std::mutex> guard(cancelLock_);
        thread = thread_;
    }
    if (!thread || thread.get() == NThread::currentThreadNoRetain()) return;
    thread->join();
}

void NHTTPSimpleConnection::cancel() {
    cancelled_.store(true);
    std::lock_guard<std::mutex> guard(cancelLock_);
    if (cancelConnector_) cancelConnector_->cancel();
    if (cancelSSL_) cancelSSL_->cancel();
    if (cancelBody_) cancelBody_->cancel();
    if (cancelEntry_) {
        cancelEntry_->inputStream()->cancel();
        cancelEntry_->outputStream()->cancel();
    }
}

void NHTTPSimpleConnection::setCancelTargets(NHTTPConnectionEntry* entry, NSocketConnector* connector,
                                             NSSLStream* ssl, NInputStream* body) {
    {
        std::lock_guard<std::mutex> guard(cancelLock_);
        cancelEntry_ = NRef<NHTTPConnectionEntry>(entry);
        cancelConnector_ = NRef<NSocketConnector>(connector);
        cancelSSL_ = NRef<NSSLStream>(ssl);
        cancelBody_ = NRef<NInputStream>(body);
    }
    // A cancel that came before the targets were known reaches them now.
    if (cancelled_.load()) cancel();
}

void NHTTPSimpleConnection::dropEntry() {
    entry_ = nullptr;
    setCancelTargets(nullptr, nullptr, nullptr, nullptr);
}

NRef<NProxyInfo> NHTTPSimpleConnection::chooseProxy() {
    if (explicitEndpoint_) return nullptr;
    if (explicitProxy_) return explicitProxy_;
    if (!usesSystemProxy_) return nullptr;
    NRef<NProxySettings> settings = NProxySettings::currentSettings();
    if (!settings) return nullptr;
    NRef<NURL> url = request_->URL();
    return settings->proxyForHost(url->scheme().get(), url->host().get(), endpoint_->port());
}

NResult NHTTPSimpleConnection::run() {
    NRef<NURL> url = request_ ? request_->URL() : nullptr;
    NRef<NNumber> port = url ? url->port() : nullptr;
    if (!port || !url->host()) {
        nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug,
             "Don't know which port to connect, failing");
        return NResultFail;
    }
    scheme_ = url->scheme() ? url->scheme()->lowercaseString() : nullptr;
    endpoint_ = NHostEndpoint::endpointWithHost(url->host().get(), port->intValue());
    proxy_ = chooseProxy();
    bool reused = false;
    NResult result = obtainTransport(&reused);
    if (result != NResultOK) return result;
    NRef<NHTTPResponse> response;
    result = exchangeHeader(&response);
    if (result != NResultOK) return result;
    if (!cancelled_.load()) socketHandlers_.perform(NRef<NHTTPSimpleConnection>(this), entry_->socket());
    storeCookies(response.get());
    Body body;
    result = prepareBody(response.get(), &body);
    if (result != NResultOK) return result;
    if (!cancelled_.load()) responseHandlers_.perform(NRef<NHTTPSimpleConnection>(this), response);
    result = readBody(&body);
    if (result != NResultOK) return result;
    const bool poolable = keepAlive_ && !body.closeAfter && !body.toEndOfStream && body.complete;
    if (poolable && connectionManager_ && !cancelled_.load())
        connectionManager_->returnConnection(entry_.get());
    dropEntry();
    connector_ = nullptr;
    return NResultOK;
}

NResult NHTTPSimpleConnection::obtainTransport(bool* reused) {
    *reused = false;
    if (!keepAlive_ || !connectionManager_) return NResultOK;
    entry_ = connectionManager_->takeConnection(endpoint_.get(), scheme_.get(), proxy_.get(),
                                                verifiesServerCertificate_, trustedCertificatesFile_.get());
    if (!entry_) return NResultOK;
    entry_->inputStream()->setTimeout(timeout_);
    entry_->outputStream()->setTimeout(timeout_);
    setCancelTargets(entry_.get(), nullptr, nullptr, nullptr);
    *reused = true;
    return NResultOK;
}

// The attempt loop: a pooled transport that fails before the header is read is replaced once by a
// new connection.
NResult NHTTPSimpleConnection::exchangeHeader(NRef<NHTTPResponse>* response) {
    while (true) {
        const bool reused = entry_.get() != nullptr;
        if (!reused) {
            const NResult opened = openConnection();
            if (cancelled_.load()) return NResultCancelled;
            if (opened != NResultOK) {
                nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug,
                     "failed to create entry with error [%d].", opened.code());
                return opened;
            }
        }
        NResult result = sendRequest();
        if (cancelled_.load()) return NResultCancelled;
        if (result != NResultOK) {
            if (!reused) {
                nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug,
                     "failed sendRequest, not pipelining");
                return result;
            }
            nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug, "%p sending request fail %d, pipelined",
                 this, result.code());
            dropEntry();
            continue;
        }
        result = readHeader(response);
        if (cancelled_.load()) return NResultCancelled;
        if (result == NResultOK) return NResultOK;
        nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug,
             "%p reading response fail %d (%s), no pipeline", this, result.code(), nresultName(result));
        // A slow answer to a request that is not idempotent is not sent again: the server may have acted.
        if (!reused || (result == NResultTimeout && !isIdempotent(request_->method().get()))) return result;
        dropEntry();
    }
}

NResult NHTTPSimpleConnection::openConnection() {
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    connector_ = connector;
    setCancelTargets(nullptr, connector.get(), nullptr, nullptr);
    // Plain requests to an HTTP proxy go to the proxy itself with the whole URL as target; "https"
    // goes through a CONNECT tunnel (the connector's proxy client).
    const bool viaHTTPProxy =
        proxy_ && proxy_->isType(kNProxyTypeHTTP) && simpleConnectionUTF8(scheme_.get()) == "http";
    NResult result = connectTransport(proxy_.get(), viaHTTPProxy, connector.get());
    if (result != NResultOK) return result;
    NRef<NInputStream> input = connector->inputStream();
    NRef<NOutputStream> output = connector->outputStream();
    if (!input || !output) return NResultFail;
    input->setTimeout(timeout_);
    output->setTimeout(timeout_);
    if (simpleConnectionUTF8(scheme_.get()) == "https") {
        result = startTLS(&input, &output);
        if (result != NResultOK) return result;
    }
    entry_ =
        nnew<NHTTPConnectionEntry>(endpoint_.get(), scheme_.get(), proxy_.get(), verifiesServerCertificate_,
                                   trustedCertificatesFile_.get(), input.get(), output.get(), viaHTTPProxy);
    input->setTimeout(timeout_);
    output->setTimeout(timeout_);
    setCancelTargets(entry_.get(), connector.get(), nullptr, nullptr);
    return NResultOK;
}

NResult NHTTPSimpleConnection::connectTransport(NProxyInfo* proxy, bool viaHTTPProxy,
                                                NSocketConnector* connector) {
    NRef<NObject> target;
    if (explicitEndpoint_) {
        target = explicitEndpoint_;
    } else if (viaHTTPProxy) {
        target = NRef<NObject>(NHostEndpoint::endpointWithHost(proxy->host().get(), proxy->port()));
    } else {
        target = NRef<NObject>(endpoint_);
        connector->setProxy(proxy);
        // A proxy given to this connection is meant for every host, local ones included.
        if (proxy && explicitProxy_) connector->setProxiesLocalHosts(true);
    }
    const double timeout = timeout_;
    lock_.unlock();
    const NResult result = connector->connectToEndpoint(target.get(), timeout);
    lock_.lock();
    return result;
}

NResult NHTTPSimpleConnection::startTLS(NRef<NInputStream>* input, NRef<NOutputStream>* output) {
    NRef<NSSLStream> ssl = NSSLStream::newStream();
    if (!ssl) {
        nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug, "no NSSLStream found");
        return NResultFail;
    }
    setCancelTargets(nullptr, connector_.get(), ssl.get(), nullptr);
    NResult result = NResultOK;
    if (trustedCertificatesFile_) result = ssl->setTrustedCertificatesFile(trustedCertificatesFile_.get());
    const uint32_t options = verifiesServerCertificate_ ? 0u : static_cast<uint32_t>(kNSSLOptionNoVerify);
    if (result == NResultOK)
        result = ssl->initClient(input->get(), output->get(), request_->URL()->host().get(), options);
    if (result == NResultOK) {
        ssl->inputStream()->setTimeout(timeout_);
        ssl->outputStream()->setTimeout(timeout_);
        result = ssl->handshake();
    }
    if (result != NResultOK) {
        nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug, "%p ssl fail", this);
        return result;
    }
    *input = NRef<NInputStream>(ssl->inputStream());
    *output = NRef<NOutputStream>(ssl->outputStream());
    return NResultOK;
}

NResult NHTTPSimpleConnection::sendRequest() {
    NRef<NHTTPRequest> copy = ncast<NHTTPRequest>(request_->mutableCopy());
    if (!copy) return NResultFail;
    NRef<NURL> url = copy->URL();
    NRef<NHTTPHeader> header = copy->header();
    header->setValueForField(NSTR("Host"), NHTTPRequest::hostFieldValue(url.get()).get());
    header->setValueForField(NSTR("Accept-Encoding"), NSTR("gzip"));
    header->setValueForField(NSTR("Connection"), keepAlive_ ? NSTR("Keep-Alive") : NSTR("Close"));
    if (cookieManager_) {
        NRef<NMutableString> cookies = cookieManager_->cookieHeaderValueForURL(url.get());
        if (cookies && cookies->length() > 0) header->setValueForField(NSTR("Cookie"), cookies.get());
    }
    const bool absoluteForm = entry_->viaHTTPProxy();
    if (absoluteForm && proxy_ && proxy_->user())
        header->setValueForField(
            NSTR("Proxy-Authorization"),
            NHTTPHeader::basicAuthorizationValue(proxy_->user().get(), proxy_->password().get()).get());
    NRef<NData> bytes = copy->serializedData(absoluteForm);
    if (!bytes) return NResultInvalidArguments;
    NRef<NOutputStream> output = entry_->outputStream();
    lock_.unlock();
    const NResult result = output->write(bytes->bytes(), bytes->length());
    lock_.lock();
    return result;
}

NResult NHTTPSimpleConnection::readHeader(NRef<NHTTPResponse>* response) {
    NRef<NInputStream> input = entry_->inputStream();
    for (int interim = 0; interim <= kMaxInterimResponses; ++interim) {
        NRef<NHTTPMessage> message = NHTTPMessage::emptyResponseMessage();
        lock_.unlock();
        const NResult result = message->readFromStream(input.get());
        lock_.lock();
        if (result != NResultOK) return result;
        const int32_t status = message->statusCode();
        // Interim answers (100 Continue, 103 Early Hints) come before the real one.
        if (status >= 100 && status < 200 && status != kNHTTPStatusSwitchingProtocols) continue;
        *response = NHTTPResponse::responseWithStatus(status, message->reasonPhrase().get(),
                                                      message->version().get(), message->header().get());
        return *response ? NResultOK : NResultFail;
    }
    return NResultFail;  // a server that answers nothing but interim responses
}

void NHTTPSimpleConnection::storeCookies(NHTTPResponse* response) {
    if (!cookieManager_ || !field(response->header().get(), "Set-Cookie")) return;
    (void)cookieManager_->setCookiesFromHeader(response->header().get(),
                                               request_->URL().get());  // count unused
}

NResult NHTTPSimpleConnection::prepareBody(NHTTPResponse* response, Body* body) {
    NRef<NHTTPHeader> header = response->header();
    const int32_t status = response->statusCode();
    NRef<NString> lengthText = field(header.get(), "Content-Length");
    if (lengthText && parseContentLength(lengthText.get(), &body->contentLength) != NResultOK) {
        nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug, "bad content length %s",
             simpleConnectionUTF8(lengthText.get()).c_str());
        return NResultFail;
    }
    const std::vector<std::string> connection = codingTokens(field(header.get(), "Connection").get());
    body->closeAfter = std::find(connection.begin(), connection.end(), "close") != connection.end() ||
                       simpleConnectionUTF8(response->version().get()) == "HTTP/1.0";
    body->stream = entry_->inputStream();
    body->none = status == kStatusNoContent || status == kStatusNotModified || status < 200 ||
                 simpleConnectionUTF8(request_->method().get()) == "HEAD";
    if (body->none) return NResultOK;
    const std::vector<std::string> transfer = codingTokens(field(header.get(), "Transfer-Encoding").get());
    if (!transfer.empty()) {
        // Only chunked framing is spoken; a body whose last coding is not chunked runs to the end.
        if (transfer.size() > 1 || transfer.back() != "chunked") return NResultNotImplemented;
        NRef<NHTTPChunkedInputStream> chunked = nnew<NHTTPChunkedInputStream>();
        (void)chunked->setSourceStream(body->stream.get());  // always 0
        body->stream = NRef<NInputStream>(chunked);
        body->contentLength = -1;  // the chunks frame the body; a "Content-Length" beside them is ignored
    } else if (body->contentLength < 0) {
        body->toEndOfStream = true;
    }
    const std::vector<std::string> content = codingTokens(field(header.get(), "Content-Encoding").get());
    if (content.size() == 1 && (content[0] == "gzip" || content[0] == "x-gzip" || content[0] == "deflate")) {
        const int32_t mode = content[0] == "deflate" ? NGUnZipStream::kModeZLib : NGUnZipStream::kModeGZip;
        NRef<NGUnZipStream> unzip = NGUnZipStream::streamWithMode(mode);
        unzip->setCompressedLength(body->contentLength);
        unzip->setMaximumLength(maximumDecodedLength_);
        const NResult result = unzip->setSourceStream(body->stream.get());
        if (result != NResultOK) return result;
        body->stream = NRef<NInputStream>(unzip);
        body->contentLength = -1;  // the decoder knows the end
    }
    body->stream->setTimeout(timeout_);
    setCancelTargets(entry_.get(), connector_.get(), nullptr, body->stream.get());
    return NResultOK;
}

NResult NHTTPSimpleConnection::readBody(Body* body) {
    if (body->none || body->contentLength == 0) {
        body->complete = true;
        return NResultOK;
    }
    while (!body->complete) {
        if (cancelled_.load()) return NResultCancelled;
        const NResult result = readBodyPass(body);
        if (result != NResultOK) return result;
    }
    return NResultOK;
}

// One wait and one read of the body: 0 (also when nothing came yet, or at the body's end, which sets
// complete), or a failure.
NResult NHTTPSimpleConnection::readBodyPass(Body* body) {
    const bool byLength = body->contentLength >= 0;
    uint64_t want = kNHTTPBodyReadSize;
    if (byLength)
        want = std::min<uint64_t>(want, static_cast<uint64_t>(body->contentLength) - body->received);
    if (want == 0) {
        body->complete = true;
        return NResultOK;
    }
    NRef<NInputStream> stream = body->stream;
    const double timeout = timeout_;
    // Room for the read, left unfilled: the read writes what the handlers get.
    NRef<NMutableData> buffer = NMutableData::dataWithCapacity(want);
    uint64_t n = 0;
    lock_.unlock();
    // Bytes already there are read at once (the body's streams never wait in `read`); only a stream
    // with nothing yet is waited on, so a body that streams in costs no wait per read.
    NResult status = stream->read(buffer->mutableBytes(), want, &n);
    bool waited = status != NResultCancelled;
    if (status == NResultEmpty || (status == NResultOK && n == 0)) {
        status = stream->waitForDataWithTimeout(timeout);
        if (status == NResultEmpty) status = NResultTimeout;  // the whole time-out passed without a byte
        waited = status == NResultOK;
        if (waited) status = stream->read(buffer->mutableBytes(), want, &n);
    }
    lock_.lock();
    if (status != NResultOK && status != NResultEOF && status != NResultEmpty) {
        if (waited)
            nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug, "read fail poll");
        else
            nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug, "pollFail or cancel %d",
                 cancelled_.load() ? 1 : 0);
    }
    if (status == NResultEOF) {
        if (byLength || !body->toEndOfStream) {
            if (!byLength) {
                body->complete = true;  // a decoder or the chunks reached their proper end
                return NResultOK;
            }
            nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug,
                 "eof before the end of the body (%llu of %lld bytes)",
                 static_cast<unsigned long long>(body->received),
                 static_cast<long long>(body->contentLength));
            return NResultIncomplete;
        }
        nlog(kNHTTPSimpleConnectionTag, nullptr, kNLogLevelDebug, "eof finish poll");
        body->complete = true;
        return NResultOK;
    }
    if (status == NResultEmpty) return NResultOK;
    if (cancelled_.load()) return NResultCancelled;
    if (status != NResultOK) return status;
    if (n == 0) return NResultOK;
    buffer->setLength(n);
    body->received += n;
    if (!cancelled_.load()) dataHandlers_.perform(NRef<NHTTPSimpleConnection>(this), buffer);
    return NResultOK;
}
