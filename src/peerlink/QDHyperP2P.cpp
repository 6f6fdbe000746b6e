#include "peerlink/QDHyperP2P.h"

#include <cstring>
#include <vector>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NPropertyList.h"

namespace {

constexpr char kQDHyperP2PTag[] = "QDHyperP2P";
// Authenticated with every sealed datagram, so no other sealed message of the connection opens as one.
constexpr char kQDHyperP2PLabel[] = "QDHyperP2P datagram";
constexpr uint64_t kQDHyperP2PPrefixLength = 4;

bool sameP2PText(NString* a, NString* b) {
    return a && b && a->isEqual(b);
}

}  // namespace

NRef<QDHyperP2P> QDHyperP2P::handshakeWithRunLoop(NRunLoop* runLoop, NString* token, NSocket* socket,
                                                  NString* ownMachineUid, NString* peerMachineUid,
                                                  NAESGCM* sealer, int32_t blockSize) {
    if (!runLoop) return nullptr;
    return NRef<QDHyperP2P>::adoptNew(new QDHyperP2P(runLoop, token, socket, ownMachineUid, peerMachineUid,
                                                     sealer, blockSize > 0 ? blockSize : 16));
}

QDHyperP2P::QDHyperP2P(NRunLoop* runLoop, NString* token, NSocket* socket, NString* ownMachineUid,
                       NString* peerMachineUid, NAESGCM* sealer, int32_t blockSize)
    : runLoop_(runLoop),
      socket_(socket),
      token_(token),
      ownMachineUid_(ownMachineUid),
      peerMachineUid_(peerMachineUid),
      targets_(NMutableArray::array()),
      sealer_(sealer),
      blockSize_(blockSize) {}

QDHyperP2P::~QDHyperP2P() {
    giveUpTimer_.invalidate();
    resendTimer_.invalidate();
    if (datagramStream_) datagramStream_->stopReading();
}

void* QDHyperP2P::cast(const char* token) {
    N_CAST_AS(QDHyperP2P)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDHyperHandshake)
    return nullptr;
}

void QDHyperP2P::startPartyWait(NSocketAddress*) {
    if (!socket_) {
        nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "not starting party wait, no udp");
        return;
    }
    if (stopped_) return;
    nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "start party wait");
    if (datagramStream_) datagramStream_->stopReading();
    datagramStream_ = NIOUDPStream::streamWithSocket(socket_.get(), runLoop_.get());
    NRef<NIOUDPStream::ReadHandler> handler =
        NSelectorBase::selectorWithMethod(this, &QDHyperP2P::datagramRead);
    if (!datagramStream_ || datagramStream_->startReading(runLoop_.get(), handler.get()) != NResultOK)
        nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "cannot read the udp socket");
}

void QDHyperP2P::startConnectAttempts(NArray* endpoints) {
    if (stopped_) return;
    started_ = true;
    nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "startConnectAttempts to: %N", endpoints);
    giveUpTimer_.invalidate();
    NRef<NRunLoop::TimerSelector> giveUp = NSelectorBase::selectorWithMethod(this, &QDHyperP2P::giveUpFired);
    giveUpTimer_ = runLoop_->scheduleTimer(giveUp.get(), kQDHyperP2PGiveUpInterval * timeScale_, false,
                                           "QDHyperP2P restart");
    if (endpoints) {
        for (uint64_t i = 0; i < endpoints->count(); ++i) {
            if (NSocketEndpoint* endpoint = ncast<NSocketEndpoint>(endpoints->objectAtIndexNoRetain(i)))
                targets_->addObject(endpoint);
        }
    }
    beginSending();
}

void QDHyperP2P::beginSending() {
    if (!started_ || stopped_ || resendTimer_.isValid() || !socket_ || targets_->count() == 0) return;
    nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "starting connect attempts");
    sendVolley();
    NRef<NRunLoop::TimerSelector> resend = NSelectorBase::selectorWithMethod(this, &QDHyperP2P::resendFired);
    resendTimer_ = runLoop_->scheduleTimer(resend.get(), kQDHyperP2PResendInterval * timeScale_, true,
                                           "QDHyperP2P resend");
}

NRef<NData> QDHyperP2P::makeDatagram() {
    NRef<NMutableDictionary> body = NMutableDictionary::dictionary();
    if (ownMachineUid_) body->setObjectForKey(ownMachineUid_.get(), NSTR("machine_uid"));
    if (acked_) body->setObjectForKey(NNumber::trueNumber().get(), NSTR("is_ack"));
    if (token_) body->setObjectForKey(token_.get(), NSTR("token"));
    NRef<NData> payload = NPropertyList::dataWithPropertyListFlagged(body.get(), kNPropertyListWriteUnique);
    if (!payload || !sealer_) return payload;
    // Length, list, then 1 to blockSize random bytes up to a whole number of blocks.
    const uint64_t used = kQDHyperP2PPrefixLength + payload->length();
    const uint64_t block = uint64_t(blockSize_);
    const uint64_t total = (used / block + 1) * block;
    if (payload->length() > UINT32_MAX) return nullptr;
    std::vector<uint8_t> plain(total);
    const uint64_t length = payload->length();
    for (int i = 0; i < 4; ++i) plain[size_t(i)] = uint8_t(length >> (8 * i));
    std::memcpy(plain.data() + kQDHyperP2PPrefixLength, payload->bytes(), length);
    if (nrandomBytesOrFail(plain.data() + used, total - used) != NResultOK) return nullptr;
    return sealer_->sealData(plain.data(), total, kQDHyperP2PLabel, sizeof kQDHyperP2PLabel - 1);
}

NRef<NDictionary> QDHyperP2P::decodeDatagram(NData* datagram) {
    if (!datagram) return nullptr;
    const uint8_t* text = datagram->bytes();
    uint64_t textLength = datagram->length();
    std::vector<uint8_t> plain;
    if (sealer_) {
        const uint64_t length = datagram->length();
        if (length < NAESGCM::kOverhead || (length - NAESGCM::kOverhead) % uint64_t(blockSize_) != 0) {
            nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "unaligned datagram, ignoring");
            return nullptr;
        }
        plain.resize(length - NAESGCM::kOverhead);
        if (sealer_->open(datagram->bytes(), length, kQDHyperP2PLabel, sizeof kQDHyperP2PLabel - 1,
                          plain.data()) != NResultOK)
            return nullptr;  // another key, or altered on the way
        if (plain.size() < kQDHyperP2PPrefixLength) return nullptr;
        const uint64_t announced = uint64_t(plain[0]) | uint64_t(plain[1]) << 8 | uint64_t(plain[2]) << 16 |
                                   uint64_t(plain[3]) << 24;
        if (announced > plain.size() - kQDHyperP2PPrefixLength) return nullptr;
        text = plain.data() + kQDHyperP2PPrefixLength;
        textLength = announced;
    }
    NRef<NObject> list = NPropertyList::binaryPropertyListWithBytes(text, textLength);
    return NRef<NDictionary>(ncast<NDictionary>(list.get()));
}

void QDHyperP2P::sendVolley() {
    NRef<NData> datagram = makeDatagram();
    if (!datagram || !socket_) return;
    ++volleys_;
    NRef<NSocketEndpoint> local = socket_->localEndpoint();
    for (uint64_t i = 0; i < targets_->count(); ++i) {
        NSocketEndpoint* target = ncast<NSocketEndpoint>(targets_->objectAtIndexNoRetain(i));
        if (!target) continue;
        if (!local || local->family() != target->family()) {
            nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "Wrong socket address family %N", target);
            continue;
        }
        if (socket_->sendTo(datagram->bytes(), datagram->length(), 0, target) != NResultOK)
            nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "send datagram fail");
    }
}

void QDHyperP2P::resendFired(NRef<NRunLoop>, int32_t) {
    if (stopped_) return;
    sendVolley();
}

void QDHyperP2P::giveUpFired(NRef<NRunLoop>, int32_t) {
    giveUpTimer_.invalidate();
    if (stopped_) return;
    stop();
    FailureList listeners(failureListeners_);
    listeners.perform(NRef<MQDHyperHandshake>(this));
}

bool QDHyperP2P::tokenMatches(NString* received) const {
    // The connection's token is the proof that the datagram belongs to this pairing: a datagram
    // without one is not taken when this side has one.
    if (!token_) return received == nullptr;
    return sameP2PText(received, token_.get());
}

void QDHyperP2P::datagramRead(NRef<NIOUDPStream>, NRef<NSocketEndpoint> sender, NRef<NData> data,
                              int32_t status) {
    if (stopped_) return;
    if (status != NResultOK || !data || !sender) return;
    NRef<NDictionary> body = decodeDatagram(data.get());
    if (!body) return;
    NRef<NString> machine = body->stringForKey(NSTR("machine_uid"));
    const bool isAck = body->intForKey(NSTR("is_ack")) != 0;
    NRef<NString> token = body->stringForKey(NSTR("token"));
    nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "from %N machine %N ack %d", sender.get(), machine.get(),
         isAck ? 1 : 0);
    if (!sameP2PText(machine.get(), peerMachineUid_.get()) || !tokenMatches(token.get())) {
        nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "wrong machine uid");
        return;
    }
    if (!targets_->containsObject(sender.get())) {
        nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "This is new endpoint, not in candidates, adding");
        targets_->addObject(sender.get());
        beginSending();
    }
    acked_ = true;
    if (isAck) {
        nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "acked ep");
        giveUpTimer_.invalidate();
        ackedEndpoint_ = sender;
        AckList listeners(ackListeners_);
        listeners.perform(NRef<MQDHyperHandshake>(this), sender);
    }
}

void QDHyperP2P::stop() {
    if (stopped_) return;
    stopped_ = true;
    giveUpTimer_.invalidate();
    resendTimer_.invalidate();
    if (datagramStream_) datagramStream_->stopReading();
    nlog(kQDHyperP2PTag, this, kNLogLevelDebug, "stopped P2P");
}
