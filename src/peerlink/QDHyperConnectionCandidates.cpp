// The peer information and the candidates of QDHyperConnection: the client information, the reading
// of "peerinfo", the UDP discovery's start and results, the "candidates" message with the TCP entry
// points, and the candidates' endpoints.
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "net/NSocketNUDP.h"
#include "peerlink/QDHyperCandidates.h"
#include "peerlink/QDHyperConnection.h"
#include "security/NSHA.h"

namespace {

constexpr char kQDHyperConnectionCandidatesTag[] = "QDHyperConn";

}  // namespace

NRef<NArray> QDHyperConnection::localAddresses() {
    NRef<NNetIfaceList> list = interfaceList_ ? interfaceList_ : NNetIfaceList::create();
    return list ? list->allAddresses() : nullptr;
}

NRef<NMutableDictionary> QDHyperConnection::makeClientInfo() {
    nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug, "preparing client info");
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    info->setObjectForKey(ownMachineUid_.get(), NSTR("machineuid"));
    if (isClient_) info->setObjectForKey(targetMachineUid_.get(), NSTR("targetmachineuid"));
    if (token_) info->setObjectForKey(token_.get(), NSTR("token"));
    NRef<NMutableArray> internal = NMutableArray::array();
    if (NRef<NArray> addresses = localAddresses()) {
        for (uint64_t i = 0; i < addresses->count(); ++i) {
            NSocketAddress* address = ncast<NSocketAddress>(addresses->objectAtIndexNoRetain(i));
            if (address) internal->addObject(address->stringValue().get());
        }
    }
    info->setObjectForKey(internal.get(), NSTR("internal_addresses"));
    info->setObjectForKey(
        NString::stringWithFormat(NSTR("%d.%d"), kQDHyperVersionMajor, kQDHyperVersionMinor).get(),
        NSTR("hyperversion"));
    info->setObjectForKey(NArray::arrayWithObject(NSTR("aes128_cbc")).get(), NSTR("crypt_methods"));
    if (settings_->allowUDP)
        info->setObjectForKey(NArray::arrayWithObject(NSTR("nudp")).get(), NSTR("udp_protocols"));
    return info;
}

void QDHyperConnection::readPeerInfo(QDHyperMessage* message) {
    NRef<NDictionary> body = message ? message->body() : nullptr;
    if (!body) return;
    if (NRef<NDictionary> inner = body->dictionaryForKey(NSTR("peerinfo")))
        peerInfo_ = QDHyperPeerInfo::peerInfoWithDictionary(inner.get());
    NRef<NString> externalIP = body->stringForKey(NSTR("external_ip"));
    NRef<NNumber> externalPort = body->numberForKey(NSTR("external_port"));
    if (externalIP && externalPort) {
        // A numeric address only; anything else leaves the endpoint as it was.
        if (NRef<NSocketEndpoint> endpoint =
                NSocketEndpoint::endpointWithHostString(externalIP.get(), externalPort->intValue()))
            ownExternalEndpoint_ = endpoint;
    }
    nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug, "peer %N, own external endpoint %N",
         peerInfo_.get(), ownExternalEndpoint_.get());
}

// ---- the UDP discovery ----

NResult QDHyperConnection::startUDPDiscovery() {
    if (udpDiscovery_ || !proto_) return NResultFail;
    NRef<NMutableArray> endpoints = proto_->udpEndpoints();
    if (endpoints->count() < 2) {
        nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
             "less than 2 UDP endpoints, not starting UDP.");
        return NResultFail;
    }
    if (!udpMaker_) {
        nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
             "no UDP discovery available, not starting UDP.");
        return NResultFail;
    }
    nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
         "have %u UDP endpoints, starting UDP discovery.", static_cast<uint32_t>(endpoints->count()));
    NRef<NData> tokenBytes =
        token_ ? token_->dataUsingEncoding(NStringEncodingUTF8) : NData::dataWithBytes(nullptr, 0);
    NRef<NData> digest = NSHA::sha256OfData(tokenBytes.get());
    NRef<NString> session = digest->hexString();
    NRef<MQDHyperUDPDiscovery> discovery =
        udpMaker_->makeDiscovery(session.get(), endpoints.get(), kQDHyperDiscoveryInterval * timeScale_,
                                 settings_->udpPorts, settings_->udpDiscoveryFlag);
    if (!discovery) {
        nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
             "UDP discovery not made, not starting UDP.");
        return NResultFail;
    }
    udpDiscovery_ = discovery;
    if (interfaceList_) discovery->setInterfaceList(interfaceList_.get());
    discovery->finishedCallbacks().addMethod(this, &QDHyperConnection::discoveryFinished);
    discovery->failedCallbacks().addMethod(this, &QDHyperConnection::discoveryFailed);
    discovery->start(runLoop_.get());
    return NResultOK;
}

void QDHyperConnection::discoveryFinished(NRef<MQDHyperUDPDiscovery> discovery, int32_t natType,
                                          NRef<NArray> candidates) {
    if (cancelled_ || cancelRequested_ || established_) return;
    nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
         "UDP discovery finished, NAT type %d, candidates:", natType);
    nlogObject(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug, candidates.get());
    NRef<NMutableArray> all = candidates ? candidates->mutableArrayCopy() : NMutableArray::array();
    NRef<NSocket> socket = discovery ? discovery->socket() : nullptr;
    NRef<NSocketEndpoint> local = socket ? socket->localEndpoint() : nullptr;
    if (local) {
        nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug, "Adding local candidates");
        if (NRef<NArray> addresses = localAddresses()) {
            for (uint64_t i = 0; i < addresses->count(); ++i) {
                NSocketAddress* address = ncast<NSocketAddress>(addresses->objectAtIndexNoRetain(i));
                if (!address || address->family() != local->family()) continue;
                NRef<NString> text = QDHyperCandidates::localUDPText(address, local->port());
                nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug, "local %s", text->UTF8String());
                all->addObject(text.get());
            }
        }
    }
    if (isClient_) {
        nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug, "sending candidates to agent:");
        sendCandidates(all.get(), natType);
        return;
    }
    serverCandidates_ = all;
    serverNATType_ = natType;
    serverCandidateStep();
}

void QDHyperConnection::discoveryFailed(NRef<MQDHyperUDPDiscovery>) {
    if (cancelled_ || cancelRequested_ || established_) return;
    if (isClient_) {
        nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
             "client: udp failed, sending zero candidates to agent");
        sendCandidates(NArray::array().get(), kQDHyperNoNATType);
        return;
    }
    nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
         "server: udp failed, sending empty candidates");
    serverCandidates_ = NArray::array();
    serverNATType_ = kQDHyperNoNATType;
    serverCandidateStep();
}

// ---- the candidates ----

void QDHyperConnection::sendCandidates(NArray* candidates, int32_t natType) {
    NRef<NArray> all = addTCPEntryPoints(candidates);
    if (NRef<NArray> extra = settings_->extraCandidates) {
        NRef<NMutableArray> joined = all->mutableArrayCopy();
        for (uint64_t i = 0; i < extra->count(); ++i) {
            NString* text = ncast<NString>(extra->objectAtIndexNoRetain(i));
            if (text) joined->addObject(text);
        }
        all = joined;
        nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug, "new all candidates: %N", all.get());
    }
    ownUDPEndpoints_ = endpointsForScheme(all.get(), "udp");
    ownNATType_ = natType;
    nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug, "candidates %N, nat %d", all.get(), natType);
    if (settings_->allowUDP && udpDiscovery_) {
        createP2P();
        if (p2p_) {
            NRef<NSocketAddress> peerAddress = peerInfo_ ? peerInfo_->externalAddress() : nullptr;
            p2p_->startPartyWait(peerAddress.get());
        }
    }
    NRef<NDictionary> body = NDictionary::dictionaryWithObjectsAndKeys(
        all.get(), NSTR("candidates"), NNumber::numberWithInt(natType).get(), NSTR("nat"));
    sendMessage("candidates", body.get(), nullptr, true);
}

NRef<NArray> QDHyperConnection::addTCPEntryPoints(NArray* candidates) {
    NRef<NMutableArray> result = NMutableArray::array();
    NRef<NSocketAddress> peerAddress = peerInfo_ ? peerInfo_->externalAddress() : nullptr;
    NRef<NSocketAddress> ownAddress = ownExternalEndpoint_ ? ownExternalEndpoint_->address() : nullptr;
    bool allowed = false;
    if (peerAddress && ownAddress && peerAddress->isEqual(ownAddress.get())) {
        nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
             "same external IP addresses, allowing TCP entry points");
        allowed = true;
    } else if (peerAddress && ownAddress && peerAddress->isPrivate() && ownAddress->isPrivate()) {
        nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
             "external IPs are private network, maybe we're over VPN, allowing TCP entry points");
        allowed = true;
    } else if (peerInfo_ && peerInfo_->cryptMethods()) {
        allowed = true;
    } else {
        nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
             "different external addresses %N vs %N or no cryptor", peerAddress.get(),
             ownExternalEndpoint_.get());
    }
    NRef<NArray> addresses = allowed ? localAddresses() : nullptr;
    if (allowed && !isClient_ && settings_->allowTCPEntryPoints && addresses &&
        directPathsAllowed("TCP entry points")) {
        if (tcpListeners_) {
            // Entry points of an earlier answer: they are not announced any more.
            for (uint64_t i = 0; i < tcpListeners_->count(); ++i)
                if (NSocket* old = ncast<NSocket>(tcpListeners_->objectAtIndexNoRetain(i))) old->close();
        }
        tcpListeners_ = NMutableArray::array();
        listenerOfAccepted_.clear();
        for (uint64_t i = 0; i < addresses->count(); ++i) {
            NSocketAddress* address = ncast<NSocketAddress>(addresses->objectAtIndexNoRetain(i));
            if (!address) continue;
            NRef<NSocket> listener;
            for (uint16_t port : settings_->tcpPorts) {
                listener = NSocket::tcpSocketBoundToEndpoint(
                    NSocketEndpoint::endpointWithAddress(address, port).get());
                if (listener) {
                    NRef<NSocketEndpoint> local = listener->localEndpoint();
                    nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug, "Selected TCP port %d on %N",
                         port, local.get());
                    break;
                }
            }
            if (!listener && !settings_->tcpPorts.empty())
                nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
                     "failed to obtain TCP in specified port range on address %N", address);
            if (!listener) {
                listener =
                    NSocket::tcpSocketBoundToEndpoint(NSocketEndpoint::endpointWithAddress(address, 0).get());
                if (!listener) {
                    nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
                         "Failed to bind on TCP socket %N", address);
                    continue;
                }
                NRef<NSocketEndpoint> local = listener->localEndpoint();
                nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
                     "TCP range not forced, selected %N", local.get());
            }
            if (listener->listen(kQDHyperListenBacklog) != NResultOK) {
                listener->close();
                continue;
            }
            NRef<NSocket::AcceptHandler> accepted =
                NSelectorBase::selectorWithMethod(this, &QDHyperConnection::tcpAccepted);
            if (listener->acceptAsync(runLoop_.get(), accepted.get(), "hyper tcp accept") != NResultOK) {
                listener->close();
                continue;
            }
            tcpListeners_->addObject(listener.get());
            NRef<NSocketEndpoint> local = listener->localEndpoint();
            const int32_t port = local ? local->port() : 0;
            NRef<NString> text = address->stringValue();
            nlog(kQDHyperConnectionCandidatesTag, this, kNLogLevelDebug,
                 "started local tcp listening on %N:%d", text.get(), port);
            result->addObject(QDHyperCandidates::textWithAddress("tcp", address, port).get());
        }
    }
    if (candidates) result->addObjectsFromArray(candidates);
    return result;
}

NRef<NArray> QDHyperConnection::endpointsForScheme(NArray* candidates, const char* scheme) {
    return QDHyperCandidates::endpointsWithScheme(candidates, scheme);
}
