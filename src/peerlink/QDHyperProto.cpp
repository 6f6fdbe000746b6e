#include "peerlink/QDHyperProto.h"

#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "http/NWebSocketStreams.h"
#include "net/NProxyInfo.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketStream.h"
#include "peerlink/QDHyperTunnelInputStream.h"

namespace {

constexpr char kQDHyperProtoTag[] = "QDHyperProto";

bool isText(NString* text, const char* expected) {
    return text && text->compareCString(expected, NStringEncodingUTF8) == 0;
}

// A URL's host for connecting: an IPv6 host without its brackets.
NRef<NString> connectableHost(NURL* url) {
    NRef<NString> host = url->host();
    if (host && host->length() > 2 && host->characterAtIndex(0) == u'[' &&
        host->characterAtIndex(host->length() - 1) == u']')
        return host->substringWithRange(NRange{1, host->length() - 2});
    return host;
}

}  // namespace

QDHyperProto::QDHyperProto(NRunLoop* runLoop, NArray* tunnels, NDictionary* clientInfo, NString* token,
                           NProxySettings* proxySettings)
    : runLoop_(runLoop),
      tunnelList_(tunnels),
      clientInfo_(clientInfo ? clientInfo->mutableDictionaryCopy() : NMutableDictionary::dictionary()),
      proxySettings_(proxySettings),
      token_(token) {
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "ctor.");
}

QDHyperProto::~QDHyperProto() {
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "dtor.");
}

NRef<QDHyperProto> QDHyperProto::protoWithRunLoop(NRunLoop* runLoop, NArray* tunnels, NDictionary* clientInfo,
                                                  NString* token, NProxySettings* proxySettings) {
    if (!runLoop) return nullptr;
    return NRef<QDHyperProto>::adoptNew(new QDHyperProto(runLoop, tunnels, clientInfo, token, proxySettings));
}

void* QDHyperProto::cast(const char* token) {
    N_CAST_AS(QDHyperProto)
    return NObject::cast(token);
}

void QDHyperProto::setTimeScale(double scale) {
    timeScale_ = scale > 0 ? scale : 1.0;
}

void QDHyperProto::setTrustedCertificatesFile(NString* path) {
    trustedCertificatesFile_ = NRef<NString>(path);
}

bool QDHyperProto::isUsableRouteToken(NString* token) {
    if (!token) return false;
    for (uint64_t i = 0; i < token->length(); ++i) {
        const char16_t unit = token->characterAtIndex(i);
        if (unit < 0x20 || unit == 0x7F) return false;
    }
    return true;
}

// ---- connecting ----

NResult QDHyperProto::start(bool allowTCP, bool allowWebSocket, bool allowSecureWebSocket) {
    NResult status = NResultFail;
    const uint64_t tunnelCount = tunnelList_ ? tunnelList_->count() : 0;
    for (uint64_t t = 0; t < tunnelCount; ++t) {
        NDictionary* tunnel = ncast<NDictionary>(tunnelList_->objectAtIndexNoRetain(t));
        if (!tunnel) continue;
        NRef<NArray> entries = tunnel->arrayForKey(NSTR("entries"));
        if (!entries) continue;
        for (uint64_t e = 0; e < entries->count(); ++e) {
            NString* text = ncast<NString>(entries->objectAtIndexNoRetain(e));
            if (!text) continue;
            NRef<NURL> url = NURL::URLWithString(text);
            NRef<NString> scheme = url ? url->scheme() : nullptr;
            if (isText(scheme.get(), "tcp") && allowTCP) {
                connectTCP(url.get());
            } else if ((isText(scheme.get(), "wss") && allowSecureWebSocket) ||
                       (isText(scheme.get(), "ws") && allowWebSocket)) {
                connectWebSocket(url.get(), isText(scheme.get(), "wss"));
            } else {
                nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "no ways to connect via %N", text);
            }
        }
    }
    if (!pendingTCP_.empty() || !pendingWebSockets_.empty()) {
        status = NResultOK;
        NRef<NRunLoop::TimerSelector> fired =
            NSelectorBase::selectorWithMethod(this, &QDHyperProto::failTimerFired);
        failTimer_ = runLoop_->scheduleTimer(fired.get(), kQDHyperProtoFailInterval * timeScale_, false,
                                             "QDHyperProto fail timer");
    }
    return status;
}

NRef<NProxyInfo> QDHyperProto::proxyFor(const char* scheme, NURL* url) {
    if (!proxySettings_) return nullptr;
    NRef<NString> host = connectableHost(url);
    NRef<NNumber> port = url->port();
    return proxySettings_->proxyForHost(NString::stringWithUTF8String(scheme).get(), host.get(),
                                        port ? port->intValue() : -1);
}

void QDHyperProto::connectTCP(NURL* url) {
    NRef<NString> text = url->absoluteString();
    NRef<NString> host = connectableHost(url);
    NRef<NNumber> port = url->port();
    if (!host || host->length() == 0 || !port) {
        nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "no ways to connect via %N", text.get());
        return;
    }
    NRef<NSocketConnector> connector = NSocketConnector::connector();
    if (NRef<NProxyInfo> proxy = proxyFor("tcp", url)) {
        nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "Using %N for URL %N", proxy.get(), text.get());
        connector->setProxy(proxy.get());
    }
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "connecting to tunnel: %N", text.get());
    NRef<NSocketConnector::Completion> completion =
        NSelectorBase::selectorWithMethod(this, &QDHyperProto::didConnect);
    NResult result =
        connector->startWithResolver(runLoop_.get(), host.get(), port->intValue(), completion.get());
    if (result != NResultOK) {
        nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "bad connect %d", result.code());
        return;
    }
    pendingTCP_.push_back(connector);
}

void QDHyperProto::connectWebSocket(NURL* url, bool secure) {
    NRef<NString> text = url->absoluteString();
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "wsurl %N", text.get());
    if (token_ && !isUsableRouteToken(token_.get())) {
        // The token would end the cookie line and add header lines of its own.
        nlog(kQDHyperProtoTag, this, kNLogLevelWarn,
             "the connection token holds control characters, no route cookie; not connecting %N", text.get());
        return;
    }
    NRef<NWebSocketClient> client = NWebSocketClient::create();
    if (!client) {
        nlog(kQDHyperProtoTag, this, kNLogLevelWarn, "no WebSocket client, not connecting %N", text.get());
        return;
    }
    if (NRef<NProxyInfo> proxy = proxyFor(secure ? "https" : "http", url)) {
        nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "Using %N for URL %N", proxy.get(), text.get());
        client->setProxy(proxy.get());
    }
    if (token_) {
        NRef<NString> cookie =
            NString::stringWithFormat(NSTR("%s=%N"), kQDHyperRouteCookieName, token_.get());
        client->setHeaders(NDictionary::dictionaryWithObjectForKey(cookie.get(), NSTR("Cookie")).get());
    }
    if (trustedCertificatesFile_) client->setTrustedCertificatesFile(trustedCertificatesFile_.get());
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "connecting to tunnel: %N", text.get());
    NRef<NWebSocketClient::Completion> completion =
        NSelectorBase::selectorWithMethod(this, &QDHyperProto::didConnectWS);
    if (client->connectToURLAsync(runLoop_.get(), url, completion.get()) != NResultOK) {
        nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "bad connect %N", text.get());
        return;
    }
    pendingWebSockets_.push_back(client);
}

void QDHyperProto::didConnect(NRef<NSocketConnector> connector, int32_t status) {
    NRef<NString> host = connector->host();
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "didConnect %N:%d result %d", host.get(), connector->port(),
         status);
    bool pending = false;
    for (auto it = pendingTCP_.begin(); it != pendingTCP_.end(); ++it) {
        if (*it == connector) {
            pendingTCP_.erase(it);
            pending = true;
            break;
        }
    }
    NRef<NSocket> socket = connector->socket();
    if (!pending || cancelled_) {
        // A connect that was given up (cancel, or another stream chosen) and finished all the same.
        if (socket) socket->close();
        return;
    }
    if (status != NResultOK) {
        nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "didConnect runloop error");
        checkShouldFail();
        return;
    }
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    info->setObjectForKey(NString::stringWithFormat(NSTR("tcp://%N:%d"), host.get(), connector->port()).get(),
                          NSTR("url"));
    if (NRef<NProxyInfo> proxy = connector->usedProxy()) {
        NRef<NString> type = proxy->type();
        NRef<NString> proxyHost = proxy->host();
        info->setObjectForKey(
            NString::stringWithFormat(NSTR("%N://%N:%d"), type.get(), proxyHost.get(), proxy->port()).get(),
            NSTR("proxy_url"));
    }
    NRef<NInputStream> input = connector->inputStream();
    NRef<NOutputStream> output = connector->outputStream();
    protodata(info.get(), input.get(), output.get(), socket.get(), nullptr);
}

void QDHyperProto::didConnectWS(NRef<NWebSocketClient> client, int32_t status) {
    NRef<NURL> url = client->URL();
    NRef<NString> text = url ? url->absoluteString() : nullptr;
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "didConnectWS %N result %d", text.get(), status);
    bool pending = false;
    for (auto it = pendingWebSockets_.begin(); it != pendingWebSockets_.end(); ++it) {
        if (*it == client) {
            pendingWebSockets_.erase(it);
            pending = true;
            break;
        }
    }
    if (!pending || cancelled_) {
        client->close();
        return;
    }
    if (status != NResultOK) {
        nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "didConnectWS error %d", status);
        checkShouldFail();
        return;
    }
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    if (text) info->setObjectForKey(text.get(), NSTR("url"));
    NRef<NWebSocketInputStream> frames = client->inputStream();
    NRef<NWebSocketOutputStream> output = client->outputStream();
    NRef<QDHyperTunnelInputStream> input =
        QDHyperTunnelInputStream::streamWithSource(frames.get(), output.get());
    NRef<NSocket> socket = frames ? frames->socket() : nullptr;  // closed with the tunnel
    protodata(info.get(), input.get(), output.get(), socket.get(), client.get());
}

void QDHyperProto::protodata(NDictionary* info, NInputStream* input, NOutputStream* output, NSocket* socket,
                             NWebSocketClient* client) {
    failTimer_.invalidate();  // the first established stream ends the window
    NRef<NIOPlistStream> stream =
        NIOPlistStream::streamWithStreams(runLoop_.get(), input, output, "QDHyperProto stream");
    if (!stream) return;
    NRef<NMutableDictionary> body = clientInfo_->mutableDictionaryCopy();
    if (MStreamSocketInfo* socketInfo = ncast<MStreamSocketInfo>(input)) {
        NRef<NSocket> under = socketInfo->socket();
        NRef<NSocketEndpoint> local = under ? under->localEndpoint() : nullptr;
        if (local) {
            NRef<NSocketAddress> address = local->address();
            body->setObjectForKey(address->stringValue().get(), NSTR("internal_ip"));
            body->setObjectForKey(NNumber::numberWithInt(local->port()).get(), NSTR("internal_port"));
        }
    }
    NRef<QDHyperMessage> message = QDHyperMessage::requestWithName(NSTR("clientinfo"), body.get());
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "protodata start");
    NRef<NObject> shown = QDHyperMessage::redactedForLog(message->dictionary().get());
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "protodata: %N", shown.get());

    Tunnel tunnel;
    tunnel.stream = stream;
    tunnel.info = NRef<NDictionary>(info);
    tunnel.socket = NRef<NSocket>(socket);
    tunnel.webSocket = NRef<NWebSocketClient>(client);
    tunnels_.push_back(std::move(tunnel));

    NRef<NIOPlistStream::WriteCompletion> written =
        NSelectorBase::selectorWithMethod(this, &QDHyperProto::didWrite);
    NRef<NIOPlistStream::MessageHandler> reader =
        NSelectorBase::selectorWithMethod(this, &QDHyperProto::didRead);
    (void)stream->write(message->dictionary().get(), written.get());  // a fresh stream takes the write
    (void)stream->setMessageHandler(reader.get());                    // and the read
}

// ---- messages ----

void QDHyperProto::didRead(NRef<NIOPlistStream> stream, NRef<NObject> object, int32_t status) {
    if (cancelled_) return;
    if (status != NResultOK) {
        if (mainStream_) {
            nlog(kQDHyperProtoTag, this, kNLogLevelDebug,
                 "main stream %p selected, didread on %p %d result, failing",
                 static_cast<void*>(mainStream_.get()), static_cast<void*>(stream.get()), status);
            failWithCode(status);
            return;
        }
        nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "fail result to read msg");
        const int64_t index = indexOfStream(stream.get());
        if (index >= 0) {
            closeTunnel(tunnels_[size_t(index)]);
            tunnels_.erase(tunnels_.begin() + index);
        }
        checkShouldFail();
        return;
    }
    NRef<QDHyperMessage> message = QDHyperMessage::messageWithDictionary(ncast<NDictionary>(object.get()));
    if (!message) {
        nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "bad message format, failing");
        failWithCode(NResultFail);
        return;
    }
    MessageList listeners(readListeners_);
    listeners.perform(NRef<QDHyperProto>(this), message, stream);
}

void QDHyperProto::didWrite(NRef<NIOPlistStream> stream, int32_t status) {
    if (cancelled_) return;
    if (status != NResultOK) {
        if (mainStream_) {
            nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "main stream selected, didwrite %d result, failing",
                 status);
            failWithCode(status);
            return;
        }
        const int64_t index = indexOfStream(stream.get());
        if (index >= 0) {
            closeTunnel(tunnels_[size_t(index)]);
            tunnels_.erase(tunnels_.begin() + index);
        }
        checkShouldFail();
        return;
    }
    if (!mainStream_) return;  // the "clientinfo" requests: nobody waits for them
    NRef<QDHyperMessage> message = std::move(pendingMessage_);
    MessageList listeners(writeListeners_);
    listeners.perform(NRef<QDHyperProto>(this), message, stream);
}

void QDHyperProto::send(QDHyperMessage* message, NIOPlistStream* stream) {
    NRef<NIOPlistStream> target = stream ? NRef<NIOPlistStream>(stream) : mainStream_;
    if (!message || !target || cancelled_) return;
    pendingMessage_ = NRef<QDHyperMessage>(message);
    NRef<NIOPlistStream::WriteCompletion> written =
        NSelectorBase::selectorWithMethod(this, &QDHyperProto::didWrite);
    if (target->write(message->dictionary().get(), written.get()) != NResultOK) {
        // A closed stream takes nothing: the same as a failed write.
        didWrite(target, NResultFail);
    }
}

void QDHyperProto::read(NIOPlistStream* stream) {
    NRef<NIOPlistStream> target = stream ? NRef<NIOPlistStream>(stream) : mainStream_;
    if (!target || cancelled_) return;
    NRef<NIOPlistStream::MessageHandler> reader =
        NSelectorBase::selectorWithMethod(this, &QDHyperProto::didRead);
    if (target->setMessageHandler(reader.get()) != NResultOK) didRead(target, nullptr, NResultFail);
}

// ---- the choice and the end ----

NRef<NDictionary> QDHyperProto::selectMainStream(NIOPlistStream* stream) {
    if (mainStream_ || !stream) return nullptr;
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "tunnel main stream selected: [%N].", stream);
    mainStream_ = NRef<NIOPlistStream>(stream);
    NRef<NDictionary> info = tunnelInfoForStream(stream);
    cancelPendingConnects();
    for (Tunnel& tunnel : tunnels_) {
        if (tunnel.stream != stream) closeTunnel(tunnel);
    }
    return info;
}

bool QDHyperProto::takeMainStreams(NRef<NInputStream>* input, NRef<NOutputStream>* output) {
    const int64_t index = indexOfStream(mainStream_.get());
    if (index < 0) return false;
    Tunnel& tunnel = tunnels_[size_t(index)];
    if (tunnel.handedOn) return false;
    NRef<NInputStream> in = mainStream_->inputStream();
    NRef<NOutputStream> out = mainStream_->outputStream();
    NRef<NData> held = mainStream_->detach();
    if (!held) return false;
    tunnel.handedOn = true;
    if (held->length() > 0) {
        QDHyperTunnelInputStream* tunnelInput = ncast<QDHyperTunnelInputStream>(in.get());
        NRef<QDHyperTunnelInputStream> wrapped =
            tunnelInput ? NRef<QDHyperTunnelInputStream>(tunnelInput)
                        : QDHyperTunnelInputStream::streamWithSource(in.get(), nullptr);
        wrapped->prependData(held.get());
        in = wrapped;
    }
    *input = in;
    *output = out;
    return true;
}

void QDHyperProto::checkShouldFail() {
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "check should fail");
    if (pendingTCP_.empty() && tunnels_.empty() && pendingWebSockets_.empty()) {
        nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "no sockets, no streams, failing");
        failWithCode(NResultGSNoTunnelsCanBeConnected);
    }
}

void QDHyperProto::failWithCode(int32_t code) {
    if (cancelled_) return;
    FailureList listeners(failureListeners_);
    listeners.perform(NRef<QDHyperProto>(this), code);
}

void QDHyperProto::failTimerFired(NRef<NRunLoop>, int32_t) {
    failTimer_.invalidate();
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "failing by timer");
    failWithCode(NResultTimeout);
}

void QDHyperProto::cancelPendingConnects() {
    std::vector<NRef<NSocketConnector>> connectors;
    connectors.swap(pendingTCP_);
    std::vector<NRef<NWebSocketClient>> clients;
    clients.swap(pendingWebSockets_);
    for (const NRef<NSocketConnector>& connector : connectors) connector->cancel();
    // close, not cancel: on its loop it also stops the handshake's answer being read, whose handler
    // does not keep the client alive once we let it go.
    for (const NRef<NWebSocketClient>& client : clients) client->close();
}

void QDHyperProto::closeTunnel(Tunnel& tunnel) {
    if (tunnel.handedOn) return;
    tunnel.stream->close();
    if (tunnel.webSocket) tunnel.webSocket->close();
    if (tunnel.socket) tunnel.socket->close();
}

void QDHyperProto::cancel() {
    if (cancelled_) return;
    nlog(kQDHyperProtoTag, this, kNLogLevelDebug, "cancel");
    cancelled_ = true;
    cancelPendingConnects();
    for (Tunnel& tunnel : tunnels_) closeTunnel(tunnel);
    failTimer_.invalidate();
}

// ---- queries ----

NRef<NMutableArray> QDHyperProto::endpointsWithScheme(NString* scheme) {
    NRef<NMutableArray> endpoints = NMutableArray::array();
    const uint64_t tunnelCount = tunnelList_ ? tunnelList_->count() : 0;
    for (uint64_t t = 0; t < tunnelCount; ++t) {
        NDictionary* tunnel = ncast<NDictionary>(tunnelList_->objectAtIndexNoRetain(t));
        NRef<NArray> entries = tunnel ? tunnel->arrayForKey(NSTR("entries")) : nullptr;
        if (!entries) continue;
        for (uint64_t e = 0; e < entries->count(); ++e) {
            NString* text = ncast<NString>(entries->objectAtIndexNoRetain(e));
            NRef<NURL> url = text ? NURL::URLWithString(text) : nullptr;
            if (!url) continue;
            NRef<NString> entryScheme = url->scheme();
            NRef<NString> host = connectableHost(url.get());
            NRef<NNumber> port = url->port();
            if (!entryScheme || !entryScheme->isEqual(scheme) || !host || host->length() == 0 || !port)
                continue;
            endpoints->addObject(NHostEndpoint::endpointWithHost(host.get(), port->intValue()).get());
        }
    }
    return endpoints;
}

NRef<NMutableArray> QDHyperProto::udpEndpoints() {
    return endpointsWithScheme(NSTR("udp"));
}

NRef<NIOPlistStream> QDHyperProto::mainStream() {
    return mainStream_;
}

NRef<NDictionary> QDHyperProto::tunnelInfoForStream(NIOPlistStream* stream) {
    const int64_t index = indexOfStream(stream);
    return index >= 0 ? tunnels_[size_t(index)].info : nullptr;
}

uint64_t QDHyperProto::streamCount() {
    return tunnels_.size();
}

uint64_t QDHyperProto::pendingConnectCount() {
    return pendingTCP_.size() + pendingWebSockets_.size();
}

int64_t QDHyperProto::indexOfStream(NIOPlistStream* stream) {
    if (!stream) return -1;
    for (size_t i = 0; i < tunnels_.size(); ++i) {
        if (tunnels_[i].stream == stream) return int64_t(i);
    }
    return -1;
}
