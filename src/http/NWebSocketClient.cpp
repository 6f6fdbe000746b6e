#include "http/NWebSocketClient.h"

#include <utility>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NBase64.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPMessageInputStream.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "http/NHTTPText.h"
#include "http/NWebSocketStreams.h"
#include "net/NProxyInfo.h"
#include "net/NSSLStream.h"
#include "net/NSocketConnector.h"
#include "net/NSocketEndpoint.h"
#include "security/NSHA.h"

namespace {

constexpr const char* kNWebSocketClientTag = "NWebSocketClientGeneric";

bool isSecureScheme(NString* scheme) {
    return scheme && (scheme->isEqual(NSTR("wss")) || scheme->isEqual(NSTR("https")));
}

void logResponse(const void* object, NHTTPResponse* response) {
    NRef<NString> text = response ? response->description() : nullptr;
    nlog(kNWebSocketClientTag, object, kNLogLevelDebug, "%N", text.get());
}

}  // namespace

// ---- NWebSocketClient ----

NRef<NWebSocketClient> NWebSocketClient::create() {
    return NClassFactory::shared()->createObjectAs<NWebSocketClient>(kClass, 0);
}

void* NWebSocketClient::cast(const char* token) {
    N_CAST_AS(NWebSocketClient)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    return nullptr;
}

// ---- NWebSocketClientGeneric ----

NWebSocketClientGeneric::NWebSocketClientGeneric() : key_(NWebSocketFrame::newKey()) {
    if (!key_)
        nlog(kNWebSocketClientTag, this, kNLogLevelWarn, "no random bytes for the key: connects will fail");
}

NWebSocketClientGeneric::~NWebSocketClientGeneric() {
    // The handshake's thread keeps the client while its body runs, so it has nothing left to do but
    // end (on that thread itself, the join only lets it go).
    joinHandshakeThread();
}

void* NWebSocketClientGeneric::cast(const char* token) {
    N_CAST_AS(NWebSocketClientGeneric)
    return NWebSocketClient::cast(token);
}

void NWebSocketClientGeneric::setProxy(NProxyInfo* proxy) {
    NLockGuard guard(lock_);
    proxy_ = NRef<NProxyInfo>(proxy);
}

void NWebSocketClientGeneric::setHeaders(NDictionary* headers) {
    NLockGuard guard(lock_);
    headers_ = NRef<NDictionary>(headers);
}

void NWebSocketClientGeneric::setSSLOptions(int32_t options) {
    NLockGuard guard(lock_);
    sslOptions_ = options;
}

void NWebSocketClientGeneric::setTrustedCertificatesFile(NString* path) {
    NLockGuard guard(lock_);
    trustedCertificatesFile_ = NRef<NString>(path);
}

NRef<NURL> NWebSocketClientGeneric::URL() {
    NLockGuard guard(lock_);
    return url_;
}

NRef<NWebSocketInputStream> NWebSocketClientGeneric::inputStream() {
    NLockGuard guard(lock_);
    return inputStream_;
}

NRef<NWebSocketOutputStream> NWebSocketClientGeneric::outputStream() {
    NLockGuard guard(lock_);
    return outputStream_;
}

NRef<NString> NWebSocketClientGeneric::key() {
    NLockGuard guard(lock_);
    return key_;
}

void NWebSocketClientGeneric::cancel() {
    NLockGuard guard(lock_);
    if (inputStream_) inputStream_->cancel();
    if (connector_) connector_->cancel();
    if (tls_ && !tls_->isHandshakeComplete()) tls_->cancel();  // a handshake under way ends
}

// ---- the handshake ----

NRef<NData> NWebSocketClientGeneric::buildUpgradeRequest(NURL* url) {
    NRef<NString> key = this->key();
    if (!url || !key) return nullptr;
    NRef<NMutableHTTPRequest> request =
        NMutableHTTPRequest::requestWithURL(url, NSTR("GET"), NSTR("HTTP/1.1"), nullptr, nullptr);
    NRef<NHTTPHeader> header = request->header();
    header->setValueForField(NSTR("Upgrade"), NSTR("websocket"));
    header->setValueForField(NSTR("Sec-WebSocket-Key"), key.get());
    header->setValueForField(NSTR("Sec-WebSocket-Version"), NSTR("13"));
    header->setValueForField(NSTR("Connection"), NSTR("Upgrade"));
    NRef<NDictionary> extra;
    {
        NLockGuard guard(lock_);
        extra = headers_;
    }
    if (extra) {
        NRef<NMutableArray> names = extra->allKeys();
        for (uint64_t i = 0; i < names->count(); ++i) {
            NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
            NRef<NString> value = name ? extra->stringForKey(name) : nullptr;
            if (value) header->setValueForField(name, value.get());
        }
    }
    return request->serializedData(false);
}

NResult NWebSocketClientGeneric::checkUpgradeResponse(NHTTPResponse* response) {
    if (!response || response->statusCode() != kNHTTPStatusSwitchingProtocols) return NResultFail;
    NRef<NHTTPHeader> header = response->header();
    NRef<NString> connection = header->valueForField(NSTR("connection"));
    NRef<NString> upgrade = header->valueForField(NSTR("upgrade"));
    NRef<NString> accept = header->valueForField(NSTR("sec-websocket-accept"));
    if (!nhttpEqualsIgnoringCase(connection.get(), NSTR("upgrade")) ||
        !nhttpEqualsIgnoringCase(upgrade.get(), NSTR("websocket")) || !accept) {
        nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "web socket response fail");
        return NResultFail;
    }
    NRef<NString> expected = NWebSocketFrame::acceptValueForKey(key().get());
    NRef<NData> expectedBytes = expected ? NBase64::dataWithString(expected.get()) : nullptr;
    NRef<NData> acceptBytes = NBase64::dataWithString(accept.get());
    if (!expectedBytes || !acceptBytes || !expectedBytes->isEqual(acceptBytes.get())) {
        nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "accept key fail");
        return NResultFail;
    }
    return NResultOK;
}

NResult NWebSocketClientGeneric::prepare(NURL* url, NRef<NString>* host, int32_t* port) {
    if (!url) return NResultInvalidArguments;
    if (!key_) key_ = NWebSocketFrame::newKey();
    if (!key_) {
        nlog(kNWebSocketClientTag, this, kNLogLevelWarn, "no random bytes for the key, not connecting");
        return NResultFail;
    }
    NRef<NNumber> number = url->port();
    if (!number || !url->host()) return NResultFail;
    url_ = NRef<NURL>(url);
    *host = url->host();
    *port = number->intValue();
    useTLS_ = isSecureScheme(url->scheme().get());
    connector_ = NSocketConnector::connector();
    connector_->setProxy(proxy_.get());
    tls_ = nullptr;
    return NResultOK;
}

NResult NWebSocketClientGeneric::secureStreams(NString* host, bool async) {
    NRef<NSSLStream> ssl;
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    NRef<NString> trusted;
    uint32_t options = 0;
    {
        NLockGuard guard(lock_);
        socketInput_ = connector_->inputStream();
        socketOutput_ = connector_->outputStream();
        if (!useTLS_) return NResultOK;
        ssl = NSSLStream::newStream();
        if (!ssl) {
            if (async)
                nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "Failed to create SSL stream");
            else
                nlog(kNWebSocketClientTag, this, kNLogLevelInfo,
                     "SSL requested, but failed to create SSL stream");
            return NResultFail;
        }
        tls_ = ssl;  // for cancel and close
        input = socketInput_;
        output = socketOutput_;
        trusted = trustedCertificatesFile_;
        options = static_cast<uint32_t>(sslOptions_);
    }
    if (trusted) (void)ssl->setTrustedCertificatesFile(trusted.get());  // a bad file fails the set-up below
    // The handshake blocks: outside the lock, so that cancel can end it.
    NResult started = ssl->start(input.get(), output.get(), host, options);
    if (started < 0) {
        if (async) nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "SSL stream init fail");
        return started;
    }
    NLockGuard guard(lock_);
    socketInput_ = ssl->inputStream();
    socketOutput_ = ssl->outputStream();
    return NResultOK;
}

// ---- the synchronous connect ----

NResult NWebSocketClientGeneric::connectToURL(NURL* url, double timeout) {
    NRef<NString> host;
    int32_t port = 0;
    NRef<NSocketConnector> connector;
    {
        NLockGuard guard(lock_);
        NResult prepared = prepare(url, &host, &port);
        if (prepared != NResultOK) return prepared;
        connector = connector_;
    }
    NResult connected =
        connector->connectToEndpoint(NHostEndpoint::endpointWithHost(host.get(), port).get(), timeout);
    if (connected != NResultOK) return connected;
    NResult secured = secureStreams(host.get(), false);
    if (secured != NResultOK) return secured;
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    {
        NLockGuard guard(lock_);
        input = socketInput_;
        output = socketOutput_;
    }
    NRef<NData> request = buildUpgradeRequest(url);
    if (!request) return NResultFail;
    NResult written = output->write(request->bytes(), request->length());
    if (written != NResultOK) return written;
    // One byte at a time, so the first frame's bytes stay in the stream.
    NRef<NHTTPMessage> message = NHTTPMessage::emptyResponseMessage();
    NResult read = message->readFromStream(input.get());
    if (read != NResultOK) return read;
    NRef<NHTTPResponse> response = NHTTPResponse::responseFromMessage(message.get());
    if (!response) return NResultFail;
    NResult checked = checkUpgradeResponse(response.get());
    if (checked != NResultOK) {
        nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "Check response failed");
        logResponse(this, response.get());
        return checked;
    }
    NLockGuard guard(lock_);
    inputStream_ = nnew<NWebSocketInputStream>(input.get());
    outputStream_ = nnew<NWebSocketOutputStream>(output.get(), true);
    inputStream_->setReplyStream(outputStream_.get());  // a protocol error closes with its code
    return NResultOK;
}

// ---- the asynchronous connect (on its run loop) ----

NResult NWebSocketClientGeneric::connectToURLAsync(NRunLoop* runLoop, NURL* url, Completion* completion) {
    if (!runLoop) return NResultInvalidArguments;
    NRef<NString> host;
    int32_t port = 0;
    NRef<NSocketConnector> connector;
    {
        NLockGuard guard(lock_);
        NResult prepared = prepare(url, &host, &port);
        if (prepared != NResultOK) return prepared;
        completion_ = NRef<Completion>(completion);
        runLoop_ = NRef<NRunLoop>(runLoop);
        connector = connector_;
    }
    NRef<NSocketConnector::Completion> connected =
        NSelectorBase::selectorWithMethod(this, &NWebSocketClientGeneric::onConnected);
    return connector->startWithResolver(runLoop, host.get(), port, connected.get());
}

void NWebSocketClientGeneric::onConnected(NRef<NSocketConnector> connector, int32_t status) {
    if (status < 0) {
        nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "TCP connect failed");
        finish(status);
        return;
    }
    if (!useTLS_) {
        onSecured(secureStreams(url_->host().get(), true).code());
        return;
    }
    // The TLS handshake blocks: it runs on a thread of its own, and the loop goes on meanwhile. The
    // thread is managed, so it keeps the client (its body's target) while the body runs.
    NRef<NVoidSelector> body =
        NSelectorWithTarget::initWithFunctionAndArguments(this, &NWebSocketClientGeneric::runHandshake);
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "NWebSocketClientTLS", true);
    if (thread) {
        NLockGuard guard(lock_);
        handshakeThread_ = thread;
    }
    if (thread) thread->start();
    if (!thread || !thread->nativeHandle()) {
        {
            NLockGuard guard(lock_);
            handshakeThread_ = nullptr;
        }
        nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "SSL stream init fail");
        finish(NResultFail);
    }
}

void NWebSocketClientGeneric::joinHandshakeThread() {
    NRef<NThread> thread;
    {
        NLockGuard guard(lock_);
        thread = std::move(handshakeThread_);
    }
    if (thread) thread->join();
}

void NWebSocketClientGeneric::runHandshake(NWebSocketClientGeneric* client) {
    NRef<NString> host;
    NRef<NRunLoop> runLoop;
    {
        NLockGuard guard(client->lock_);
        host = client->url_->host();
        runLoop = client->runLoop_;
    }
    const NResult secured = client->secureStreams(host.get(), true);
    NRef<NVoidSelector> next = NSelectorBase::selectorWithMethod(client, &NWebSocketClientGeneric::onSecured)
                                   ->bindArguments(secured.code());
    runLoop->performSelector(next.get(), false);
}

void NWebSocketClientGeneric::onSecured(int32_t status) {
    // The handshake's thread posted this as its last step: once it has ended, the TLS library's
    // per-thread state is freed, before the owner hears of the result and may let the process end
    // (a thread still ending then would leave that state behind).
    joinHandshakeThread();
    if (status != NResultOK) {
        finish(status);
        return;
    }
    asyncWriter_ = ncast<MOutputStreamAsyncWrite>(socketOutput_.get());
    if (!asyncWriter_) {
        nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "async write is required");
        finish(NResultFail);
        return;
    }
    NRef<NData> request = buildUpgradeRequest(url_.get());
    NRef<MOutputStreamAsyncWrite::Completion> written =
        NSelectorBase::selectorWithMethod(this, &NWebSocketClientGeneric::onRequestWritten);
    NResult started =
        request ? asyncWriter_->writeAsync(runLoop_.get(), request->bytes(), request->length(), written.get())
                : NResultFail;
    if (started != NResultOK) {
        nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "Write request failed");
        finish(started);
    }
}

void NWebSocketClientGeneric::onRequestWritten(NRef<NOutputStream>, int32_t status) {
    if (status < 0) {
        nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "Write request failed");
        finish(status);
        return;
    }
    responseStream_ = nnew<NHTTPMessageInputStream>(socketInput_.get(), false);
    // A 101 answer has no body: its header event is its only event, and read failures come there too.
    responseStream_->headerCompleteHandlers().addMethod(this, &NWebSocketClientGeneric::onResponse);
    responseStream_->continueReading(runLoop_.get());
}

void NWebSocketClientGeneric::onResponse(NRef<NHTTPMessageInputStream> stream, int32_t status) {
    if (status < 0) {
        nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "Read response failed");
        finish(status);
        return;
    }
    NRef<NHTTPResponse> response = stream->currentResponse();
    NResult checked = checkUpgradeResponse(response.get());
    if (checked != NResultOK) {
        nlog(kNWebSocketClientTag, this, kNLogLevelDebug, "check response failed");
        logResponse(this, response.get());
        finish(checked);
        return;
    }
    {
        NLockGuard guard(lock_);
        // Bytes that came behind the answer's header are read as frames.
        inputStream_ = nnew<NWebSocketInputStream>(stream.get());
        outputStream_ = nnew<NWebSocketOutputStream>(socketOutput_.get(), true);
        inputStream_->setReplyStream(outputStream_.get());  // a protocol error closes with its code
    }
    finish(NResultOK);
}

void NWebSocketClientGeneric::finish(int32_t status) {
    NRef<NWebSocketClient> keep(this);
    NRef<Completion> completion = std::move(completion_);
    if (completion) completion->perform(keep, status);
}

void NWebSocketClientGeneric::close() {
    NRef<NSocketConnector> connector;
    NRef<NHTTPMessageInputStream> responseStream;
    NRef<NWebSocketInputStream> input;
    NRef<NWebSocketOutputStream> output;
    MOutputStreamAsyncWrite* writer = nullptr;
    NRef<NSSLStream> tls;
    {
        NLockGuard guard(lock_);
        tls = tls_;
        connector = connector_;
        responseStream = responseStream_;
        input = inputStream_;
        output = outputStream_;
        writer = asyncWriter_;
    }
    if (connector) connector->cancel();
    if (tls && !tls->isHandshakeComplete()) tls->cancel();  // a handshake under way ends
    if (responseStream) responseStream->stopReading();
    if (writer) writer->cancelAsyncWrite();
    if (input) input->stopMessageReader();
    if (output) output->cancelAsyncWrite();
}
