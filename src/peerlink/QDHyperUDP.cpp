#include "peerlink/QDHyperUDP.h"

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/time/NDate.h"
#include "net/NSocketAddress.h"

namespace {

constexpr char kQDHyperUDPTag[] = "QDHyperUDP";

// A resolver answer's address: an NSocketAddress, or its numeric text.
NRef<NSocketAddress> addressOfAnswer(NObject* object) {
    if (NSocketAddress* address = ncast<NSocketAddress>(object)) return NRef<NSocketAddress>(address);
    if (NString* text = ncast<NString>(object)) return NSocketAddressPosix::addressWithString(text);
    return nullptr;
}

NRef<NString> urlText(const char* scheme, NSocketAddress* address, int32_t port) {
    NRef<NString> text = address ? address->stringValue() : NString::stringWithUTF8String("");
    return NString::stringWithFormat(NSTR("%s://%N:%d"), scheme, text.get(), port);
}

}  // namespace

NRef<QDHyperUDP> QDHyperUDP::discoveryWithSession(NString* session, NArray* targets, double failTimeout,
                                                  const std::vector<uint16_t>& ports, bool portRangeForced) {
    return NRef<QDHyperUDP>::adoptNew(new QDHyperUDP(session, targets, failTimeout, ports, portRangeForced));
}

QDHyperUDP::QDHyperUDP(NString* session, NArray* targets, double failTimeout,
                       const std::vector<uint16_t>& ports, bool portRangeForced)
    : targets_(targets ? targets->mutableArrayCopy() : NMutableArray::array()),
      endpoints_(NMutableArray::array()),
      replies_(NMutableArray::array()),
      session_(session),
      failTimeout_(failTimeout),
      ports_(ports),
      portRangeForced_(portRangeForced) {
    for (uint64_t i = 0; i < targets_->count(); ++i) endpoints_->addObject(NNull::null().get());
    nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "available UDP endpoints:");
    nlogObject(kQDHyperUDPTag, this, kNLogLevelDebug, targets_.get());
}

QDHyperUDP::~QDHyperUDP() {
    stop();
}

void* QDHyperUDP::cast(const char* token) {
    N_CAST_AS(QDHyperUDP)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDHyperUDPDiscovery)
    return nullptr;
}

NRef<NString> QDHyperUDP::udpURL(NSocketAddress* address, int32_t port) {
    return urlText("udp", address, port);
}

NRef<NString> QDHyperUDP::tcpURL(NSocketAddress* address, int32_t port) {
    return urlText("tcp", address, port);
}

void QDHyperUDP::start(NRunLoop* runLoop) {
    if (!runLoop || runLoop_ || stopped_) return;
    runLoop_ = NRef<NRunLoop>(runLoop);
    NRef<NRunLoop::ResolveHandler> handler = NSelectorBase::selectorWithMethod(this, &QDHyperUDP::resolved);
    for (uint64_t i = 0; i < targets_->count(); ++i) {
        NHostEndpoint* target = ncast<NHostEndpoint>(targets_->objectAtIndexNoRetain(i));
        NRef<NString> host = target ? target->host() : nullptr;
        pendingResolutions_.push_back(
            host ? runLoop_->resolveHost(host.get(), handler.get(), "QDHyperUDP resolve") : -1);
    }
    // A target the loop refused to resolve counts as answered without addresses.
    for (int64_t request : pendingResolutions_)
        if (request < 0) ++answeredResolutions_;
    if (!pendingResolutions_.empty() && answeredResolutions_ == pendingResolutions_.size()) bindAndProbe();
}

void QDHyperUDP::resolved(int64_t request, NRef<NString> host, NRef<NArray> addresses) {
    if (stopped_) return;
    ++answeredResolutions_;
    if (addresses && addresses->count() > 0) {
        for (size_t slot = 0; slot < pendingResolutions_.size(); ++slot) {
            if (pendingResolutions_[slot] != request) continue;
            NHostEndpoint* target = ncast<NHostEndpoint>(targets_->objectAtIndexNoRetain(slot));
            NRef<NMutableArray> resolvedEndpoints = NMutableArray::array();
            for (uint64_t i = 0; target && i < addresses->count(); ++i) {
                NRef<NSocketAddress> address = addressOfAnswer(addresses->objectAtIndexNoRetain(i));
                if (!address) continue;
                nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "resolved %N -> %N", host.get(), address.get());
                resolvedEndpoints->addObject(
                    NSocketEndpoint::endpointWithAddress(address.get(), target->port()).get());
            }
            endpoints_->replaceObjectAtIndexWithObject(slot, resolvedEndpoints.get());
            break;
        }
    }
    if (answeredResolutions_ == pendingResolutions_.size()) bindAndProbe();
}

void QDHyperUDP::bindAndProbe() {
    pendingResolutions_.clear();
    NRef<NMutableArray> flat = NMutableArray::array();
    for (uint64_t slot = 0; slot < endpoints_->count(); ++slot) {
        NArray* group = ncast<NArray>(endpoints_->objectAtIndexNoRetain(slot));
        for (uint64_t i = 0; group && i < group->count(); ++i) {
            NObject* endpoint = group->objectAtIndexNoRetain(i);
            nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "final endpoint %N", endpoint);
            flat->addObject(endpoint);
            replies_->addObject(NNull::null().get());
            tries_.push_back(0);
        }
    }
    endpoints_ = flat;
    if (endpoints_->count() == 0) {
        // No name gave an address: nothing to probe, nothing to learn.
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "no UDP endpoint resolved, failing");
        fail();
        return;
    }

    NSocketEndpoint* first = ncast<NSocketEndpoint>(endpoints_->objectAtIndexNoRetain(0));
    NRef<NSocketAddress> wildcard = first && first->family() == kNSocketAddressFamilyIPv6
                                        ? NSocketAddress::ipv6Any()
                                        : NSocketAddress::ipv4Any();
    for (uint16_t port : ports_) {
        NRef<NSocketEndpoint> local = NSocketEndpoint::endpointWithAddress(wildcard.get(), port);
        socket_ = NSocket::udpSocketBoundToEndpoint(local.get());
        if (socket_) {
            nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "selected UDP port %d", int32_t(port));
            break;
        }
    }
    if (!ports_.empty() && !socket_)
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "failed to obtain UDP in specified port range");
    if (!socket_) {
        if (portRangeForced_) {
            nlog(kQDHyperUDPTag, this, kNLogLevelDebug,
                 "we have UDP port range, but failed to allocate any port, failing");
        } else {
            nlog(kQDHyperUDPTag, this, kNLogLevelDebug,
                 "we don't have UDP port range, using any system allowed");
            NRef<NSocketEndpoint> any = NSocketEndpoint::endpointWithAddress(wildcard.get(), 0);
            socket_ = NSocket::udpSocketBoundToEndpoint(any.get());
        }
    }
    if (socket_) {
        localEndpoint_ = socket_->localEndpoint();
        if (localEndpoint_)
            nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "bound udp %p at %N",
                 static_cast<void*>(socket_.get()), localEndpoint_.get());
        else
            nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "failed to bind udp!");
    }
    if (!socket_ || !localEndpoint_) {
        fail();
        return;
    }
    datagramStream_ = NIOUDPStream::streamWithSocket(socket_.get(), runLoop_.get());
    NRef<NRunLoop::TimerSelector> repeat = NSelectorBase::selectorWithMethod(this, &QDHyperUDP::repeatFired);
    repeatTimer_ = runLoop_->scheduleTimer(repeat.get(), kQDHyperUDPRepeatInterval * timeScale_, true,
                                           "QDHyperUDP repeat");
    NRef<NRunLoop::TimerSelector> failed = NSelectorBase::selectorWithMethod(this, &QDHyperUDP::failFired);
    failTimer_ = runLoop_->scheduleTimer(failed.get(), failTimeout_, false, "QDHyperUDP fail");
    sendProbe(0);
    NRef<NIOUDPStream::ReadHandler> read = NSelectorBase::selectorWithMethod(this, &QDHyperUDP::datagramRead);
    if (!datagramStream_ || datagramStream_->startReading(runLoop_.get(), read.get()) != NResultOK)
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "cannot read the udp socket");
}

void QDHyperUDP::sendProbe(uint64_t index) {
    NSocketEndpoint* endpoint = ncast<NSocketEndpoint>(endpoints_->objectAtIndexNoRetain(index));
    if (!endpoint || !socket_ || !localEndpoint_) return;
    const int64_t tryNumber = tries_[index];
    tries_[index] += 1;
    NRef<NMutableDictionary> probe = NMutableDictionary::dictionary();
    if (session_) probe->setObjectForKey(session_.get(), NSTR("session"));
    probe->setObjectForKey(localEndpoint_->address()->stringValue().get(), NSTR("src_ip"));
    probe->setObjectForKey(NNumber::numberWithInt(localEndpoint_->port()).get(), NSTR("src_port"));
    probe->setObjectForKey(NNumber::numberWithLongLong(tryNumber).get(), NSTR("try"));
    probe->setObjectForKey(NNumber::numberWithDouble(NDate::timeIntervalSinceReferenceDate()).get(),
                           NSTR("ts"));
    nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "target %N, tries %d", endpoint, int32_t(tries_[index]));
    NRef<NData> bytes = NPropertyList::dataWithPropertyListFlagged(probe.get(), kNPropertyListWriteUnique);
    if (!bytes) return;
    if (bytes->length() > kQDHyperUDPMaxProbeLength)
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "datagram too big");
    if (socket_->sendTo(bytes->bytes(), bytes->length(), 0, endpoint) != NResultOK)
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "send datagram fail");
    nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "target sent");
}

void QDHyperUDP::repeatFired(NRef<NRunLoop>, int32_t) {
    if (stopped_ || tries_.empty()) return;
    const uint64_t current = uint64_t(currentEndpoint_);
    if (tries_[current] >= kQDHyperUDPMaxTries) {
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "max tries exceeded for target %d", currentEndpoint_);
        advance();
        return;
    }
    sendProbe(current);
}

void QDHyperUDP::advance() {
    if (uint64_t(currentEndpoint_) + 1 >= endpoints_->count()) {
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "no more targets");
        return;
    }
    currentEndpoint_ += 1;
    sendProbe(uint64_t(currentEndpoint_));
}

void QDHyperUDP::failFired(NRef<NRunLoop>, int32_t) {
    failTimer_.invalidate();
    if (decided_) return;
    fail();
}

void QDHyperUDP::fail() {
    if (decided_) return;
    decided_ = true;
    stop();
    FailedList handlers(failureHandlers_);
    handlers.perform(NRef<MQDHyperUDPDiscovery>(this));
}

void QDHyperUDP::finish(int32_t natType, NArray* candidates) {
    if (decided_) return;
    decided_ = true;
    stop();
    FinishedList handlers(resultHandlers_);
    handlers.perform(NRef<MQDHyperUDPDiscovery>(this), natType, NRef<NArray>(candidates));
}

bool QDHyperUDP::isLocalAddress(NSocketAddress* address) {
    NRef<NNetIfaceList> list = interfaceList_ ? interfaceList_ : NNetIfaceList::create();
    NRef<NArray> addresses = list ? list->allAddresses() : nullptr;
    for (uint64_t i = 0; addresses && i < addresses->count(); ++i) {
        if (address->isEqual(addresses->objectAtIndexNoRetain(i))) return true;
    }
    return false;
}

void QDHyperUDP::datagramRead(NRef<NIOUDPStream>, NRef<NSocketEndpoint> sender, NRef<NData> data,
                              int32_t status) {
    if (stopped_ || decided_ || status != NResultOK || !data) return;
    NRef<NObject> list = NPropertyList::binaryPropertyListWithBytes(data->bytes(), data->length());
    NDictionary* reply = ncast<NDictionary>(list.get());
    if (!reply) {
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "datagram read fail");
        return;
    }
    if (!sender) return;
    NRef<NString> session = reply->stringForKey(NSTR("session"));
    if (!session || !session_ || !session->isEqual(session_.get())) {
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "got datagram with wrong session");
        return;
    }
    nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "got datagram from %N", sender.get());
    const uint64_t index = endpoints_->indexOfObject(sender.get());
    if (index == NNotFound) {
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "unknown target %N", sender.get());
        return;
    }
    // A reply must name what the endpoint observed; one that does not is no evidence of the mapping.
    NRef<NString> observed = reply->stringForKey(NSTR("ip_address"));
    NRef<NSocketAddress> address =
        observed ? NSocketAddressPosix::addressWithString(observed.get()) : nullptr;
    const int64_t port = reply->longLongForKey(NSTR("port"));
    if (!address || port < 1 || port > 65535) {
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "reply without a usable address, ignoring");
        return;
    }
    nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "it is reply %N", reply);
    replies_->replaceObjectAtIndexWithObject(index, reply->mutableCopy().get());
    (void)evaluate(index);
}

bool QDHyperUDP::evaluate(uint64_t replyIndex) {
    // newer: the reply at the highest index; older: the next one below it.
    int64_t newerIndex = -1;
    int64_t olderIndex = -1;
    for (int64_t i = int64_t(replies_->count()) - 1; i >= 0; --i) {
        if (!ncast<NDictionary>(replies_->objectAtIndexNoRetain(uint64_t(i)))) continue;
        if (newerIndex < 0) {
            newerIndex = i;
        } else {
            olderIndex = i;
            break;
        }
    }
    if (newerIndex < 0) return false;
    NDictionary* newer = ncast<NDictionary>(replies_->objectAtIndexNoRetain(uint64_t(newerIndex)));
    NRef<NSocketAddress> newerAddress =
        NSocketAddressPosix::addressWithString(newer->stringForKey(NSTR("ip_address")).get());
    const int32_t newerPort = int32_t(newer->longLongForKey(NSTR("port")));
    if (newerPort == localEndpoint_->port() && isLocalAddress(newerAddress.get())) {
        finish(0, NArray::arrayWithObject(udpURL(newerAddress.get(), newerPort).get()).get());
        return true;
    }
    if (olderIndex >= 0) {
        NDictionary* older = ncast<NDictionary>(replies_->objectAtIndexNoRetain(uint64_t(olderIndex)));
        NRef<NSocketAddress> olderAddress =
            NSocketAddressPosix::addressWithString(older->stringForKey(NSTR("ip_address")).get());
        const int32_t olderPort = int32_t(older->longLongForKey(NSTR("port")));
        int32_t type = 5;
        NRef<NMutableArray> candidates = NMutableArray::array();
        if (olderAddress && newerAddress && olderAddress->isEqual(newerAddress.get())) {
            const int32_t step = newerPort - olderPort;
            if (step == 0) {
                type = 1;
                nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "same port case %d", newerPort);
                candidates->addObject(udpURL(newerAddress.get(), newerPort).get());
            } else if (step >= 1 && step <= 3) {
                type = 2;
                for (int32_t k = 1; k <= 3; ++k)
                    candidates->addObject(udpURL(newerAddress.get(), newerPort + k).get());
            } else if (step <= -1 && step >= -3) {
                type = 3;
                for (int32_t k = 1; k <= 3; ++k)
                    candidates->addObject(udpURL(newerAddress.get(), newerPort - k).get());
            } else {
                type = 4;
                nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "random port case %d %d", olderPort, newerPort);
                candidates->addObject(udpURL(newerAddress.get(), newerPort).get());
                candidates->addObject(udpURL(newerAddress.get(), olderPort).get());
            }
        }
        const bool last = uint64_t(currentEndpoint_) + 1 >= endpoints_->count();
        if ((type >= 1 && type <= 3) || last) {
            finish(type, candidates.get());
            return true;
        }
    }
    if (uint64_t(currentEndpoint_) == replyIndex)
        advance();
    else
        sendProbe(uint64_t(currentEndpoint_));  // a late reply from an earlier endpoint
    return false;
}

void QDHyperUDP::stop() {
    if (stopped_) return;
    stopped_ = true;
    repeatTimer_.invalidate();
    if (failTimer_.isValid()) {
        failTimer_.invalidate();
        nlog(kQDHyperUDPTag, this, kNLogLevelDebug, "fail timer stopped");
    }
    if (runLoop_) {
        for (int64_t request : pendingResolutions_)
            if (request >= 0) runLoop_->cancelResolve(request);
    }
    pendingResolutions_.clear();
    if (datagramStream_) datagramStream_->stopReading();
}
