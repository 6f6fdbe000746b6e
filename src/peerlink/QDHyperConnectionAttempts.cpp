// The order of attempts of QDHyperConnection: how the two roles move from the first "peerinfo" message
// to an established path. The client drives: candidates, then a peer-to-peer UDP path (with a local
// NAT punch where it helps), then the server's TCP entry points, and the relay tunnel when none of
// them works; the server answers and opens its listening sockets.
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "net/NIOPlistStream.h"
#include "net/NSocketNUDP.h"
#include "peerlink/QDHyperConnection.h"

namespace {

constexpr char kQDHyperConnectionAttemptsTag[] = "QDHyperConn";

bool isNamed(NString* text, const char* expected) {
    return text && text->compareCString(expected, NStringEncodingUTF8) == 0;
}

uint64_t countOf(NArray* array) {
    return array ? array->count() : 0;
}

}  // namespace

// ---- dispatch ----

void QDHyperConnection::handleMessageAsClient(QDHyperMessage* message, NIOPlistStream* stream) {
    if (message->hasName("peerinfo")) {
        clientPeerInfo(message, stream);
    } else if (message->hasName("starttunnel")) {
        clientTunnelAnswer();
    } else if (message->hasName("candidates")) {
        clientCandidatesAnswer(message);
    } else if (message->hasName("p2p")) {
        clientP2PAnswer(message);
    } else {
        NRef<NString> name = message->name();
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "unknown message client %N, ignoring",
             name.get());
    }
}

void QDHyperConnection::handleMessageAsServer(QDHyperMessage* message, NIOPlistStream* stream) {
    if (message->hasName("peerinfo")) {
        serverPeerInfo(message, stream);
    } else if (message->hasName("starttunnel")) {
        serverTunnelRequest(stream);
    } else if (message->hasName("candidates")) {
        serverCandidatesRequest(message, stream);
    } else if (message->hasName("p2p")) {
        serverP2PRequest(message);
    } else {
        NRef<NString> name = message->name();
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "unknown message server %N, ignoring",
             name.get());
    }
}

// ---- the client ----

void QDHyperConnection::clientPeerInfo(QDHyperMessage* message, NIOPlistStream* stream) {
    if (proto_) {
        if (NRef<NDictionary> info = proto_->selectMainStream(stream)) {
            NLockGuard guard(infoLock_);
            tunnelInfo_ = info;
        }
    }
    readPeerInfo(message);
    if (comparePeerVersion(kQDHyperVersionMajor, kQDHyperVersionMinor) < 0) {
        failWithCode(NResultGSOldAgent);
        return;
    }
    makeCryptor();
    if (settings_->allowUDP && startUDPDiscovery() == NResultOK) return;  // its result sends the candidates
    sendCandidates(NArray::array().get(), kQDHyperNoNATType);
}

void QDHyperConnection::clientCandidatesAnswer(QDHyperMessage* message) {
    NRef<NDictionary> body = message->body();
    serverCandidates_ = body ? body->arrayForKey(NSTR("candidates")) : nullptr;
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "candidates from agent:");
    nlogObject(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, serverCandidates_.get());
    serverNATType_ = body ? body->intForKey(NSTR("nat")) : kQDHyperNoNATType;

    if (countOf(ownUDPEndpoints_.get()) > 0 && ownNATType_ == 1 && settings_->natPunch) startNATPunch();

    const bool ownUDP = countOf(ownUDPEndpoints_.get()) > 0;
    if (countOf(serverCandidates_.get()) > 0) {
        NRef<NArray> udp = endpointsForScheme(serverCandidates_.get(), "udp");
        agentTCPEndpoints_ = endpointsForScheme(serverCandidates_.get(), "tcp");
        if (ownUDP) {
            nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "there is a chance we can UDP.");
            createP2P();
            if (p2p_) {
                p2p_->startConnectAttempts(udp.get());
                return;
            }
        } else {
            nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug,
                 "there is no chance we can UDP, checking TCP or relay.");
        }
        tryTCPEntryPoints();
        return;
    }
    if (ownUDP) {
        createP2P();
        if (p2p_) {
            p2p_->startConnectAttempts(nullptr);
            return;
        }
        tryTCPEntryPoints();
        return;
    }
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug,
         "empty candidates on both sides, using relay.");
    startTunnel();
}

void QDHyperConnection::startNATPunch() {
    NRef<NSocket> socket = udpDiscovery_ ? udpDiscovery_->socket() : nullptr;
    NSocketEndpoint* first = ncast<NSocketEndpoint>(ownUDPEndpoints_->objectAtIndexNoRetain(0));
    if (!socket || !first || !udpMaker_) return;  // no UDP socket to punch from
    NResult error = NResultOK;
    ttlBeforePunch_ = socket->ttl(&error);
    if (ttlBeforePunch_ < 0)
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "Failed to obtain original TTL value");
    if (natPunch_) {
        natPunch_->finishedCallbacks().removeSelectorsForTarget(this);
        natPunch_->stop();
    }
    NRef<NSocketAddress> target = first->address();
    natPunch_ = udpMaker_->makePunch(target.get(), kQDHyperPunchFirstPort, kQDHyperPunchPortCount,
                                     socket.get(), kQDHyperPunchTTL, runLoop_.get());
    if (!natPunch_) return;
    natPunch_->finishedCallbacks().addMethod(this, &QDHyperConnection::punchFinished);
    natPunch_->start();
}

void QDHyperConnection::punchFinished(NRef<MQDHyperPunch>) {
    // The punch's small time-to-live must not stay on the socket the handshake and the reliable UDP
    // transport send from.
    NRef<NSocket> socket = udpDiscovery_ ? udpDiscovery_->socket() : nullptr;
    if (socket && ttlBeforePunch_ > 0 && socket->setTTL(ttlBeforePunch_) != NResultOK)
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "Failed to restore UDP TTL to %d",
             ttlBeforePunch_);
}

void QDHyperConnection::createP2P() {
    if (p2p_) return;
    NRef<NSocket> socket = udpDiscovery_ ? udpDiscovery_->socket() : nullptr;
    if (!socket || !udpMaker_) return;  // no UDP socket: no handshake
    NRef<NString> peer = peerInfo_ ? peerInfo_->machineUid() : nullptr;
    p2p_ = udpMaker_->makeHandshake(runLoop_.get(), token_.get(), socket.get(), ownMachineUid_.get(),
                                    peer.get(), cryptor_.get(), kQDHyperCryptBlockSize);
    if (!p2p_) return;
    p2p_->setTimeScale(timeScale_);
    p2p_->ackListeners().addMethod(this, &QDHyperConnection::handshakeAcked);
    p2p_->failureListeners().addMethod(this, &QDHyperConnection::handshakeFailed);
}

void QDHyperConnection::handshakeAcked(NRef<MQDHyperHandshake> handshake, NRef<NSocketEndpoint> endpoint) {
    if (cancelled_ || cancelRequested_ || established_) return;
    if (!isClient_) {
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "we have P2P acked as server %N",
             endpoint.get());
        return;
    }
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "we have P2P acked as client, sending p2p %N",
         endpoint.get());
    handshake->stop();
    if (!endpoint || !directPathsAllowed("reliable UDP")) {
        tryTCPEntryPoints();
        return;
    }
    const bool nudp = settings_->allowUDP && peerInfo_ && peerInfo_->hasUDPProtocol("nudp");
    NRef<NSocketAddress> address = endpoint->address();
    NRef<NDictionary> body = NDictionary::dictionaryWithObjectsAndKeys(
        address->stringValue().get(), NSTR("remoteAddress"), NNumber::numberWithInt(endpoint->port()).get(),
        NSTR("remotePort"), nudp ? NSTR("nudp") : NSTR("udt"), NSTR("udp_protocol"));
    sendMessage("p2p", body.get(), nullptr, true);
}

void QDHyperConnection::handshakeFailed(NRef<MQDHyperHandshake>) {
    if (cancelled_ || cancelRequested_ || established_) return;
    if (!isClient_) {
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "P2P failed, waiting client");
        return;
    }
    tryTCPEntryPoints();
}

void QDHyperConnection::clientP2PAnswer(QDHyperMessage* message) {
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "message p2p reply");
    NRef<NSocket> udp = p2p_ ? p2p_->socket() : nullptr;
    {
        NLockGuard guard(infoLock_);
        p2pLocalEndpoint_ = udp ? udp->localEndpoint() : nullptr;
    }
    NRef<NDictionary> body = message->body();
    NRef<NString> protocol = body ? body->stringForKey(NSTR("udp_protocol")) : nullptr;
    if (!protocol) protocol = NString::stringWithUTF8String("nudp");
    NRef<NSocketEndpoint> peer = p2p_ ? p2p_->ackedEndpoint() : nullptr;
    if (!isNamed(protocol.get(), "nudp") || !udp || !peer) {
        // Only the reliable UDP transport runs over the path; without it the TCP entry points come next.
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "unknown udp protocol %N requested",
             protocol.get());
        stopUDPAttempts();
        tryTCPEntryPoints();
        return;
    }
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "creating nudp socket based on %p",
         static_cast<void*>(udp.get()));
    nudpSocket_ = NSocketNUDP::socketWithUDPSocket(udp.get());
    if (!nudpSocket_) {
        stopUDPAttempts();
        tryTCPEntryPoints();
        return;
    }
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "Connecting nudp to %N", peer.get());
    NRef<NSocket::ConnectHandler> connected =
        NSelectorBase::selectorWithMethod(this, &QDHyperConnection::nudpConnected);
    NResult status = nudpSocket_->connectAsync(runLoop_.get(), peer.get(), connected.get(),
                                               "QDHyperConnection udp connect");
    if (status != NResultSocketInProgress)
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "nudp connectasync fail %d",
             status.code());
    armDirectTimer();
}

void QDHyperConnection::nudpConnected(NRef<NSocket> socket, int32_t status) {
    if (cancelled_ || cancelRequested_ || established_ || socket != nudpSocket_) return;
    if (status != NResultOK) {
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "udp %s fail, starting tunnel",
             socket->className());
        stopAttemptsAndStartTunnel();
        return;
    }
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "udp %s connected", socket->className());
    startClientDirectStream(socket.get());
}

void QDHyperConnection::tryTCPEntryPoints() {
    if (countOf(agentTCPEndpoints_.get()) == 0 || !settings_->allowTCPEntryPoints ||
        !directPathsAllowed("TCP entry points")) {
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "P2P failed, no TCP, using relay.");
        startTunnel();
        return;
    }
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "we have TCP enabled and TCP candidates");
    clientTCPSockets_ = NMutableArray::array();
    for (uint64_t i = 0; i < agentTCPEndpoints_->count(); ++i) {
        NSocketEndpoint* endpoint = ncast<NSocketEndpoint>(agentTCPEndpoints_->objectAtIndexNoRetain(i));
        if (!endpoint) continue;
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "connecting TCP %N", endpoint);
        NRef<NSocket> socket = NSocket::tcpSocket(endpoint->family());
        if (!socket) continue;
        if (socket->setKeepAlive(true) != NResultOK)
            nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "set TCP keepalive failed");
        NRef<NSocket::ConnectHandler> connected =
            NSelectorBase::selectorWithMethod(this, &QDHyperConnection::tcpConnected);
        if (socket->connectAsync(runLoop_.get(), endpoint, connected.get(), "hyper tcp connect") ==
            NResultSocketInProgress)
            clientTCPSockets_->addObject(socket.get());
        else
            nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "connectAsync fail");
    }
    armDirectTimer();
}

void QDHyperConnection::tcpConnected(NRef<NSocket> socket, int32_t status) {
    if (cancelled_ || cancelRequested_ || established_ || !clientTCPSockets_ ||
        !clientTCPSockets_->containsObject(socket.get())) {
        socket->close();
        return;
    }
    if (status != NResultOK) {
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "local tcp connect error, ignoring");
        clientTCPSockets_->removeObject(socket.get());
        socket->close();
        return;
    }
    NRef<NSocketEndpoint> remote = socket->remoteEndpoint();
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "local tcp client connected to %N",
         remote.get());
    clientTCPSockets_->removeObject(socket.get());
    startClientDirectStream(socket.get());
}

void QDHyperConnection::armDirectTimer() {
    NRef<NRunLoop::TimerSelector> fired =
        NSelectorBase::selectorWithMethod(this, &QDHyperConnection::directTimerFired);
    directTimer_ =
        runLoop_->scheduleTimer(fired.get(), kQDHyperDirectInterval * timeScale_, false, "tcpfail");
}

void QDHyperConnection::directTimerFired(NRef<NRunLoop>, int32_t) {
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "Direct stream timed out, starting tunnel");
    directTimer_.invalidate();
    stopAttemptsAndStartTunnel();
}

void QDHyperConnection::startTunnel() {
    if (tunnelRequested_ || established_ || cancelled_)
        return;  // asked once: a second request would reach the session
    tunnelRequested_ = true;
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "starting tunnel");
    sendMessage("starttunnel", nullptr, nullptr, true);
}

void QDHyperConnection::stopAttemptsAndStartTunnel() {
    stopUDPAttempts();
    stopTCPAttempts();
    startTunnel();
}

void QDHyperConnection::clientTunnelAnswer() {
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "got server starttunel reply, established");
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    if (!proto_ || !proto_->takeMainStreams(&input, &output)) {
        failWithCode(NResultFail);
        return;
    }
    establishWithStreams(kQDHyperModeRelay, input.get(), output.get(), false);
}

// ---- the server ----

void QDHyperConnection::serverPeerInfo(QDHyperMessage* message, NIOPlistStream* stream) {
    readPeerInfo(message);
    makeCryptor();
    if (proto_) proto_->read(stream);
    if (settings_->allowUDP) (void)startUDPDiscovery();  // without it the candidate step answers without UDP
}

void QDHyperConnection::serverCandidatesRequest(QDHyperMessage* message, NIOPlistStream* stream) {
    if (proto_) {
        if (NRef<NDictionary> info = proto_->selectMainStream(stream)) {
            NLockGuard guard(infoLock_);
            tunnelInfo_ = info;
        }
    }
    NRef<NDictionary> body = message->body();
    NRef<NArray> candidates = body ? body->arrayForKey(NSTR("candidates")) : nullptr;
    clientCandidates_ = candidates ? candidates : NArray::array();
    clientNATType_ = body ? body->intForKey(NSTR("nat")) : kQDHyperNoNATType;
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "candidates from client %N, NAT %d",
         clientCandidates_.get(), clientNATType_);
    serverCandidateStep();
}

void QDHyperConnection::serverCandidateStep() {
    if (candidatesAnswered_) return;  // the answer went out once; a second would reach the session
    const bool usable = settings_->allowUDP && udpDiscovery_ && proto_ && proto_->udpEndpoints()->count() > 1;
    if (usable) {
        if (!serverCandidates_ || !clientCandidates_) {
            nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug,
                 "don't yet have candidates (%p client) (%p server)",
                 static_cast<void*>(clientCandidates_.get()), static_cast<void*>(serverCandidates_.get()));
            return;
        }
        candidatesAnswered_ = true;
        sendCandidates(serverCandidates_.get(), serverNATType_);
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug,
             "we've client candidates, creating p2p and starting connect attempts");
        createP2P();
        if (p2p_) {
            NRef<NArray> endpoints = endpointsForScheme(clientCandidates_.get(), "udp");
            p2p_->startConnectAttempts(endpoints.get());
        }
        return;
    }
    if (!clientCandidates_) return;  // the discovery's end before the client's candidates: wait for them
    candidatesAnswered_ = true;
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug,
         "we don't have UDP (or UDP tunnels), sending empty candidates");
    sendCandidates(NArray::array().get(), kQDHyperNoNATType);
}

void QDHyperConnection::serverP2PRequest(QDHyperMessage* message) {
    if (p2p_) p2p_->stop();
    NRef<NDictionary> body = message->body();
    NRef<NString> address = body ? body->stringForKey(NSTR("remoteAddress")) : nullptr;
    const int32_t port = body ? body->intForKey(NSTR("remotePort")) : 0;
    NRef<NString> protocol = body ? body->stringForKey(NSTR("udp_protocol")) : nullptr;
    if (!protocol) protocol = NString::stringWithUTF8String("udt");
    nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "message p2p from client, %N:%d",
         address.get(), port);
    NRef<NSocket> udp = p2p_ ? p2p_->socket() : nullptr;
    if (isNamed(protocol.get(), "nudp") && udp && !nudpSocket_ && directPathsAllowed("reliable UDP")) {
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "creating nudp socket based on %p",
             static_cast<void*>(udp.get()));
        nudpSocket_ = NSocketNUDP::socketWithUDPSocket(udp.get());
        NRef<NSocket::AcceptHandler> accepted =
            NSelectorBase::selectorWithMethod(this, &QDHyperConnection::nudpAccepted);
        if (nudpSocket_ && (nudpSocket_->listen(kQDHyperListenBacklog) != NResultOK ||
                            nudpSocket_->acceptAsync(runLoop_.get(), accepted.get(),
                                                     "QDHyperConnection p2p udp accept") != NResultOK)) {
            nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "nudp listen fail");
            nudpSocket_->close();
            nudpSocket_ = nullptr;
        }
    } else if (!isNamed(protocol.get(), "nudp")) {
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "unknown udp protocol requested: %N",
             protocol.get());
    }
    NRef<NDictionary> answer = NDictionary::dictionaryWithObjectForKey(protocol.get(), NSTR("udp_protocol"));
    sendMessage("p2p", answer.get(), nullptr, true);
}

void QDHyperConnection::serverTunnelRequest(NIOPlistStream* stream) {
    if (proto_) {
        if (NRef<NDictionary> info = proto_->selectMainStream(stream)) {
            NLockGuard guard(infoLock_);
            tunnelInfo_ = info;
        }
    }
    // Answered on the stream the request came on; no read follows: the stream is the session's now.
    sendMessage("starttunnel", nullptr, stream, false);
}

// ---- stopping the attempts ----

void QDHyperConnection::stopUDPAttempts() {
    if (p2p_) {
        p2p_->ackListeners().removeSelectorsForTarget(this);
        p2p_->failureListeners().removeSelectorsForTarget(this);
        p2p_->stop();
        p2p_ = nullptr;
    }
    if (!nudpSocket_) return;
    if (isClient_) {
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "stopping UDP connect");
        nudpSocket_->cancelConnect();
        directTimer_.invalidate();
    } else {
        nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "stopping UDP accept");
        nudpSocket_->stopAccept();
    }
}

void QDHyperConnection::stopTCPAttempts() {
    if (isClient_) {
        if (clientTCPSockets_) {
            nlog(kQDHyperConnectionAttemptsTag, this, kNLogLevelDebug, "stopping TCP client sockets");
            for (uint64_t i = 0; i < clientTCPSockets_->count(); ++i) {
                NSocket* socket = ncast<NSocket>(clientTCPSockets_->objectAtIndexNoRetain(i));
                if (!socket) continue;
                socket->cancelConnect();
                socket->close();
            }
            clientTCPSockets_ = NMutableArray::array();
        }
        directTimer_.invalidate();
        return;
    }
    if (tcpListeners_) {
        for (uint64_t i = 0; i < tcpListeners_->count(); ++i) {
            NSocket* listener = ncast<NSocket>(tcpListeners_->objectAtIndexNoRetain(i));
            if (!listener) continue;
            listener->stopAccept();
            listener->close();
        }
        tcpListeners_ = NMutableArray::array();
    }
}
