// What a connection sends and when: the handshake's hellos, data packets built from acknowledgements,
// control frames and channel bytes within the congestion window and the pacer's schedule, and the
// timers (retransmission, keep-alive, idle, close) that decide it (core side, lock held).
#include <algorithm>
#include <cstring>

#include "foundation/NLogger.h"
#include "net/NSocketEndpoint.h"
#include "net/NUDPConnection.h"

using namespace nudp;

namespace {

constexpr char kNUDPConnectionOutputTag[] = "NUDP";
// Datagram sizes a connection tries after the base size, in order: what a path of 1500 bytes (the
// common Ethernet and Internet path) carries, then one of 9000 (jumbo frames), both with room for the
// IPv6 and UDP headers; then the largest this transport sends (loopback, large-MTU links).
constexpr uint64_t kSizeSteps[] = {1452, 8952, kLargestDatagram};
constexpr uint32_t kSizeProbeAttempts = 3;  // probes of one size lost before the search stops below it
// A search that stopped starts again after this long: a path may carry more later (an outage that
// took the probes, a route back to the larger size).
constexpr int64_t kSizeSearchAgain = 60000000;
constexpr int64_t kMinTimeout = 2000;
constexpr int64_t kMaxTimeout = 2000000;
constexpr int64_t kMaxDrain = 2000000;         // an ended connection answers its peer at most this long
constexpr uint32_t kProbesBeforeCollapse = 2;  // time-outs answered with a probe before the window falls
constexpr int64_t kKeepAlive = 1000000;        // a ping after this long without sending
constexpr int64_t kIdleTimeout = 15000000;     // nothing valid received for this long: failed
constexpr int64_t kStallTimeout = 20000000;    // packets in flight, nothing acknowledged: failed
constexpr int64_t kConnectGiveUp = 30000000;
constexpr int64_t kReplyGiveUp = 15000000;
constexpr int kMaxPacketsPerPass = 256;  // per round of the engine, so input is not starved
constexpr size_t kMinFrameRoom = 24;     // below this a packet takes no further stream frame

}  // namespace

// ---- timers ----

int64_t NUDPConnection::retransmissionDelay() const {
    // A packet that asked for an immediate acknowledgement is not held up by the peer's ack delay.
    int64_t timeout = rtt_.timeout(lastPinged_ ? 0 : kMaxAckDelay);
    timeout = std::max(kMinTimeout, std::min(kMaxTimeout, timeout));
    for (uint32_t i = 0; i < backoff_ && timeout < kMaxTimeout; ++i) timeout *= 2;
    return std::min(timeout, kMaxTimeout);
}

int64_t NUDPConnection::drainTime() const {
    // Three of the peer's time-outs, as far as this side can tell them (no back-off: the peer's own).
    const int64_t timeout = std::max(kMinTimeout, std::min(kMaxTimeout, rtt_.timeout(kMaxAckDelay)));
    return std::min(3 * timeout, kMaxDrain);
}

bool NUDPConnection::closeDue() const {
    return state_ == kClosing && unackedTotal_ == 0 && !closeInFlight_;
}

bool NUDPConnection::runEndTimers(int64_t now) {
    switch (state_) {
        case kConnecting:
            if (now - handshakeStart_ > kConnectGiveUp) finish(NResultTimeout);
            return true;
        case kHandshake:
            if (now - handshakeStart_ > kReplyGiveUp) finish(NResultTimeout);
            return true;
        case kDone:
            return true;
        default:
            break;
    }
    if (now - lastReceived_ > kIdleTimeout) {
        nlog(kNUDPConnectionOutputTag, this, kNLogLevelInfo, "nothing heard from %N for too long.",
             peer_.get());
        finish(NResultTimeout);
        return true;
    }
    if (!loss_.empty() && now - lastProgress_ > kStallTimeout) {
        nlog(kNUDPConnectionOutputTag, this, kNLogLevelInfo, "no acknowledgement from %N for too long.",
             peer_.get());
        finish(NResultTimeout);
        return true;
    }
    if (state_ == kClosing && now > closeDeadline_) {
        nlog(kNUDPConnectionOutputTag, this, kNLogLevelInfo, "closing took too long, giving up.");
        closeQueued_ = true;
        closeCode_ = kCloseAbort;
        finish(NResultOK);
        return true;
    }
    return false;
}

void NUDPConnection::retransmissionTimeout(int64_t now) {
    ++backoff_;
    auto lost = [&](uint64_t number, const SentPacket& packet) { packetLost(number, packet, false, now); };
    if (backoff_ <= kProbesBeforeCollapse) {
        // Nothing came back in time: the oldest packet goes again as a probe, past the window.
        ++core_->statistics.probes;
        loss_.declareOldest(lost);
        probeBudget_ = 1;
    } else {
        // Still nothing: everything in flight is sent again, from a small window, in packets of the
        // base size (the path may have stopped carrying larger ones; the probes find out again).
        ++core_->statistics.retransmissionTimeouts;
        loss_.declareAll(lost);
        if (datagramSize_ > kBaseDatagram) {
            ++core_->statistics.sizeFallbacks;
            nlog(kNUDPConnectionOutputTag, this, kNLogLevelInfo,
                 "no answer to packets of %d bytes, back to %d.", int(datagramSize_), int(kBaseDatagram));
            useDatagramSize(kBaseDatagram);
            planSizeProbe();
        }
        congestion_.onPersistentCongestion(nextNumber_);
    }
    pingNeeded_ = true;
    lastAckElicitingSent_ = now;
}

void NUDPConnection::runTimers(int64_t now) {
    if (runEndTimers(now)) return;
    if (loss_.lossTime() != 0 && now >= loss_.lossTime()) detectLosses(now);
    if (!loss_.empty() && now >= lastAckElicitingSent_ + retransmissionDelay()) retransmissionTimeout(now);
    if (now - lastSent_ >= kKeepAlive) pingNeeded_ = true;
    if (sizeSearchAgain_ != 0 && now >= sizeSearchAgain_) {
        sizeSearchAgain_ = 0;
        planSizeProbe();
    }
    // Data waits for the peer's window and nothing is in flight: ask for news now and then.
    if (loss_.empty() && hasStreamDataToSend(false, true) && !hasStreamDataToSend(false, false) &&
        now - lastSent_ >= retransmissionDelay())
        pingNeeded_ = true;
    if (closeDue()) closeQueued_ = true;
}

int64_t NUDPConnection::nextSendTimer(int64_t now) {
    const bool sendable =
        hasStreamDataToSend(false, false) || (writeSealed_ && hasStreamDataToSend(true, false));
    if (sendable && (congestion_.maySend(loss_.bytesInFlight(), datagramSize_) || probeBudget_ > 0))
        return std::max(now, pacer_.nextSendTime());
    if (loss_.empty() && hasStreamDataToSend(false, true)) return lastSent_ + retransmissionDelay();
    return INT64_MAX;
}

int64_t NUDPConnection::nextTimer(int64_t now) {
    switch (state_) {
        case kConnecting:
        case kHandshake:
            return std::min(handshakeNext_, handshakeStart_ + (client_ ? kConnectGiveUp : kReplyGiveUp) + 1);
        case kDone:
            if (closeQueued_ || ackNow_) return now;
            return drainUntil_ != 0 ? std::max(now, drainUntil_) : INT64_MAX;
        default:
            break;
    }
    if (ackNow_ || pingNeeded_ || closeDue() || sizeProbeSendable()) return now;
    int64_t next = std::min(lastReceived_ + kIdleTimeout + 1, lastSent_ + kKeepAlive);
    if (ackDeadline_ != 0) next = std::min(next, ackDeadline_);
    if (loss_.lossTime() != 0) next = std::min(next, loss_.lossTime());
    if (!loss_.empty()) {
        next = std::min(next, lastAckElicitingSent_ + retransmissionDelay());
        next = std::min(next, lastProgress_ + kStallTimeout + 1);
    }
    if (state_ == kClosing) next = std::min(next, closeDeadline_ + 1);
    return std::min(next, nextSendTimer(now));
}

// ---- what there is to send ----

void NUDPConnection::zoneOf(const SendStream& stream, bool plainPass, uint64_t* begin, uint64_t* end) const {
    // Bytes written before the switch to sealing travel plain, the rest sealed; never both in one packet.
    *begin = 0;
    *end = UINT64_MAX;
    if (!writeSealed_) return;
    if (plainPass)
        *end = stream.plainBelow;
    else
        *begin = stream.plainBelow;
}

bool NUDPConnection::hasStreamDataToSend(bool plainPass, bool ignoreFlowControl) {
    if (plainPass && !writeSealed_) return false;
    const bool credit = peerMaxData_ > newSentTotal_;
    for (auto& entry : sendChannels_) {
        uint64_t zoneBegin, zoneEnd;
        zoneOf(entry.second, plainPass, &zoneBegin, &zoneEnd);
        if (entry.second.hasLost(zoneBegin, zoneEnd)) return true;
        if (entry.second.hasNew(zoneBegin, zoneEnd) && (ignoreFlowControl || credit)) return true;
    }
    return false;
}

bool NUDPConnection::lastSendable(bool plainPass) {
    // At most one packet's worth of bytes waits (new ones within the peer's limit, and lost ones).
    uint64_t credit = peerMaxData_ > newSentTotal_ ? peerMaxData_ - newSentTotal_ : 0;
    uint64_t total = 0;
    for (auto& entry : sendChannels_) {
        const SendStream& stream = entry.second;
        uint64_t zoneBegin, zoneEnd;
        zoneOf(stream, plainPass, &zoneBegin, &zoneEnd);
        uint64_t begin = 0, end = 0;
        if (stream.nextLost(zoneBegin, zoneEnd, &begin, &end)) total += end - begin;
        if (stream.hasNew(zoneBegin, zoneEnd)) {
            const uint64_t fresh = std::min(std::min(stream.end, zoneEnd) - stream.nextNew, credit);
            credit -= fresh;
            total += fresh;
        }
        if (total > frameBytes()) return false;
    }
    return true;
}

// ---- building packets ----

void NUDPConnection::makeHelloDatagram(DatagramBatch& out) {
    Header header;
    header.type = client_ ? kPacketHello : kPacketHelloReply;
    header.destination = client_ ? 0 : remoteId_;
    header.source = localId_;
    header.number = 0;
    Hello hello;
    hello.window = uint32_t(kReceiveWindow);
    hello.maxDatagram = uint16_t(core_->acceptedDatagram);
    std::memcpy(hello.salt, localSalt_, kSaltSize);
    if (client_ && hasRetryToken_) {
        hello.tokenLength = uint8_t(kTokenSize);
        std::memcpy(hello.token, retryToken_, kTokenSize);
    }
    uint8_t datagram[kHeaderSize + kMaxHelloSize];
    putHeader(datagram, header);
    out.add(address_, datagram, kHeaderSize + putHello(datagram + kHeaderSize, hello));
}

void NUDPConnection::addAckFrame(int64_t now) {
    ackRanges_.clear();
    const auto& map = receivedNumbers_.ranges();
    for (auto it = map.rbegin(); it != map.rend() && ackRanges_.size() < kMaxAckRanges; ++it)
        ackRanges_.push_back({it->first, it->second - 1});
    const uint64_t delay = anyReceived_ ? uint64_t(std::max<int64_t>(0, now - largestReceivedTime_)) : 0;
    if (builder_.addAck(ackRanges_, delay, receiveLimit())) {
        advertisedLimit_ = receiveLimit();
        ackNow_ = false;
        ackElicitingPending_ = 0;
        ackDeadline_ = 0;
    }
}

bool NUDPConnection::addControlFrames(int64_t now, SentPacket& packet) {
    const bool owed = ackNow_ || ackElicitingPending_ > 0 || ackDeadline_ != 0;
    if (owed && !receivedNumbers_.empty())
        addAckFrame(now);
    else if (ackNow_ && receivedNumbers_.empty())
        ackNow_ = false;
    bool pinged = false;
    if (pingNeeded_ && builder_.addPing()) {
        pingNeeded_ = false;
        packet.ackEliciting = true;
        pinged = true;
    }
    if (closeQueued_ && !closeInFlight_ && (state_ == kDone || unackedTotal_ == 0) &&
        builder_.addClose(closeCode_)) {
        closeQueued_ = false;
        closeInFlight_ = true;
        packet.close = true;
        packet.ackEliciting = true;
    }
    return pinged;
}

bool NUDPConnection::addLostBytes(SendStream& stream, uint64_t zoneBegin, uint64_t zoneEnd,
                                  SentPacket& packet) {
    bool any = false;
    uint64_t begin = 0, end = 0;
    while (builder_.room() > kMinFrameRoom && stream.nextLost(zoneBegin, zoneEnd, &begin, &end)) {
        uint64_t n = end - begin;
        uint8_t* to = builder_.addStream(stream.id, begin, &n);
        if (!to) break;
        stream.copy(begin, to, n);
        stream.sentAgain(begin, n);
        packet.chunks.push_back({stream.id, begin, n});
        any = true;
    }
    return any;
}

bool NUDPConnection::addNewBytes(SendStream& stream, uint64_t zoneBegin, uint64_t zoneEnd, uint64_t& credit,
                                 SentPacket& packet) {
    bool any = false;
    while (builder_.room() > kMinFrameRoom && credit > 0) {
        const uint64_t begin = std::max(stream.nextNew, zoneBegin);
        const uint64_t end = std::min(stream.end, zoneEnd);
        if (begin != stream.nextNew || begin >= end) break;
        uint64_t n = std::min(end - begin, credit);
        uint8_t* to = builder_.addStream(stream.id, begin, &n);
        if (!to) break;
        stream.copy(begin, to, n);
        stream.nextNew += n;
        newSentTotal_ += n;
        signalPending_ = true;  // room for a waiting writer
        credit -= n;
        packet.chunks.push_back({stream.id, begin, n});
        roundRobin_ = stream.id + 1;
        any = true;
    }
    return any;
}

bool NUDPConnection::addStreamFrames(bool plainPass, SentPacket& packet) {
    // Lost bytes first, then new ones; channels by priority, then round robin from the one after
    // the last served.
    sendOrder_.clear();
    for (auto& entry : sendChannels_) sendOrder_.push_back(&entry.second);
    const uint64_t start = roundRobin_;
    auto before = [start](const SendStream* a, const SendStream* b) {
        if (a->priority != b->priority) return a->priority > b->priority;
        return (a->id >= start) > (b->id >= start);
    };
    // A stable insertion sort: a few channels at most, and (unlike std::stable_sort) no buffer to
    // allocate for every packet.
    for (size_t i = 1; i < sendOrder_.size(); ++i) {
        SendStream* moving = sendOrder_[i];
        size_t j = i;
        for (; j > 0 && before(moving, sendOrder_[j - 1]); --j) sendOrder_[j] = sendOrder_[j - 1];
        sendOrder_[j] = moving;
    }
    uint64_t credit = peerMaxData_ > newSentTotal_ ? peerMaxData_ - newSentTotal_ : 0;
    bool any = false;
    for (SendStream* stream : sendOrder_) {
        uint64_t zoneBegin, zoneEnd;
        zoneOf(*stream, plainPass, &zoneBegin, &zoneEnd);
        if (addLostBytes(*stream, zoneBegin, zoneEnd, packet)) any = true;
        if (addNewBytes(*stream, zoneBegin, zoneEnd, credit, packet)) any = true;
        if (builder_.room() <= kMinFrameRoom) break;
    }
    return any;
}

void NUDPConnection::packetSent(int64_t now, uint64_t number, bool pinged, SentPacket&& packet) {
    packet.size = uint32_t(builder_.size());
    if (loss_.empty()) lastProgress_ = std::max(lastProgress_, now);
    // The window grows only for a sender that uses it (RFC 9002 section 7.8).
    packet.windowLimited = 2 * (loss_.bytesInFlight() + packet.size) >= congestion_.window();
    lastAckElicitingSent_ = now;
    lastPinged_ = pinged;
    const uint64_t size = packet.size;
    loss_.onSent(number, std::move(packet));
    congestion_.onSent(number);
    pacer_.onSent(size, now, congestion_.window(), rtt_.smoothed(), congestion_.inSlowStart());
}

bool NUDPConnection::finishPacket(bool seal, uint64_t* number) {
    Header header;
    header.type = kPacketData;
    header.flags = seal ? kFlagSealed : 0;
    header.destination = remoteId_;
    header.source = localId_;
    header.number = nextNumber_++;
    if (!builder_.finish(header, seal ? &writeCipher_ : nullptr)) {
        builder_.abandon();
        nlog(kNUDPConnectionOutputTag, this, kNLogLevelWarn, "failed to seal a packet.");
        finish(NResultFail);
        return false;
    }
    *number = header.number;
    return true;
}

bool NUDPConnection::buildPacket(int64_t now, bool plainPass, bool allowData, DatagramBatch& out) {
    const bool seal = writeSealed_ && !plainPass;
    builder_.begin(out.bytesToBuildIn(), datagramSize_);
    SentPacket packet;
    packet.time = now;
    const bool pinged = !plainPass && addControlFrames(now, packet);
    if (allowData && addStreamFrames(plainPass, packet)) packet.ackEliciting = true;
    if (builder_.empty()) {
        builder_.abandon();
        return false;
    }
    uint64_t number = 0;
    if (!finishPacket(seal, &number)) return false;
    lastSent_ = now;
    if (packet.ackEliciting) packetSent(now, number, pinged, std::move(packet));
    out.addBuilt(address_, builder_.offset());
    return true;
}

// ---- the datagram size ----

void NUDPConnection::peerAccepts(uint64_t maxDatagram) {
    peerMaxDatagram_ = maxDatagram;
    planSizeProbe();
}

void NUDPConnection::planSizeProbe() {
    sizeProbe_ = 0;
    sizeProbeLosses_ = 0;
    sizeSearchAgain_ = 0;
    const uint64_t limit = std::min<uint64_t>(peerMaxDatagram_, kLargestDatagram);
    for (uint64_t size : kSizeSteps) {
        if (size > datagramSize_ && size <= limit) {
            sizeProbe_ = size;
            return;
        }
    }
}

bool NUDPConnection::sizeProbeSendable() const {
    // One probe at a time, within the window like any packet, or alone when nothing is in flight (an
    // idle connection's window would never grow to the probe's size).
    if (sizeProbe_ == 0 || sizeProbeInFlight_ || state_ != kEstablished) return false;
    return loss_.empty() || congestion_.maySend(loss_.bytesInFlight(), sizeProbe_);
}

bool NUDPConnection::buildSizeProbe(int64_t now, DatagramBatch& out) {
    // A ping padded to the size: the peer acknowledges it at once, when it arrives at all.
    const bool seal = writeSealed_;
    builder_.begin(out.bytesToBuildIn(), sizeProbe_);
    if (!builder_.addPing() || !builder_.addPadding(sizeProbe_, seal)) {
        builder_.abandon();
        sizeProbe_ = 0;  // never due again: the engine would be asked to send it at once, for ever
        return false;
    }
    uint64_t number = 0;
    if (!finishPacket(seal, &number)) return false;
    SentPacket packet;
    packet.time = now;
    packet.ackEliciting = true;
    packet.sizeProbe = true;
    lastSent_ = now;
    packetSent(now, number, true, std::move(packet));
    // Alone in its message: a size the interface refuses must not take other packets with it.
    out.addBuilt(address_, builder_.offset(), true);
    sizeProbeInFlight_ = true;
    ++core_->statistics.sizeProbes;
    return true;
}

void NUDPConnection::sizeProbeAcked(uint64_t size) {
    sizeProbeInFlight_ = false;
    if (size <= datagramSize_) return;  // a probe from before a fall back to the base size
    nlog(kNUDPConnectionOutputTag, this, kNLogLevelDebug, "the path to %N carries %d bytes.", peer_.get(),
         int(size));
    useDatagramSize(size);
    planSizeProbe();
}

void NUDPConnection::sizeProbeLost(int64_t now) {
    ++core_->statistics.sizeProbesLost;
    sizeProbeInFlight_ = false;
    // The path (or the interface) does not carry that size: after a few tries the search stops at the
    // size reached, until kSizeSearchAgain later.
    if (sizeProbe_ != 0 && ++sizeProbeLosses_ >= kSizeProbeAttempts) {
        sizeProbe_ = 0;
        sizeSearchAgain_ = now + kSizeSearchAgain;
    }
}

void NUDPConnection::useDatagramSize(uint64_t size) {
    datagramSize_ = size;
    congestion_.setDatagramSize(size);
}

// ---- sending ----

void NUDPConnection::transmitHandshake(int64_t now, DatagramBatch& out) {
    if (now < handshakeNext_) return;
    makeHelloDatagram(out);
    handshakeSentAt_ = now;
    ++handshakeSends_;
    handshakeNext_ = now + handshakeInterval_;
    handshakeInterval_ = std::min<int64_t>(handshakeInterval_ * 2, kMaxTimeout);
}

void NUDPConnection::transmitLast(int64_t now, DatagramBatch& out) {
    // A last packet: the close frame of an abort, or the acknowledgement of the peer's close.
    if ((closeQueued_ || ackNow_) && remoteId_ != 0) {
        closeInFlight_ = false;
        (void)buildPacket(now, false, false, out);  // false: nothing to send after all
    }
    closeQueued_ = false;
    ackNow_ = false;
}

void NUDPConnection::transmitPass(int64_t now, bool plainPass, DatagramBatch& out) {
    if (!plainPass && sizeProbeSendable()) (void)buildSizeProbe(now, out);
    for (int count = 0; count < kMaxPacketsPerPass; ++count) {
        if (state_ == kDone) return;
        const bool probe = probeBudget_ > 0 && !plainPass;
        const bool room = congestion_.maySend(loss_.bytesInFlight(), datagramSize_) || probe;
        const bool paced = pacer_.nextSendTime() <= now || probe;
        const bool data = room && paced && hasStreamDataToSend(plainPass, false);
        const bool control =
            !plainPass && (ackNow_ || pingNeeded_ || (ackDeadline_ != 0 && now >= ackDeadline_) ||
                           (closeQueued_ && !closeInFlight_ && unackedTotal_ == 0));
        if (!data && !control) return;
        // The last packet the window allows, and the last of what there is to send, ask for an
        // acknowledgement at once: the peer would otherwise hold it while this side waits for it.
        if (data && !plainPass &&
            (!congestion_.maySend(loss_.bytesInFlight(), 2 * datagramSize_) || lastSendable(plainPass)))
            pingNeeded_ = true;
        if (!buildPacket(now, plainPass, data, out)) return;
        if (probe) --probeBudget_;
    }
}

void NUDPConnection::transmit(int64_t now, DatagramBatch& out) {
    if (state_ == kConnecting || state_ == kHandshake) {
        transmitHandshake(now, out);
        return;
    }
    if (state_ == kDone) {
        transmitLast(now, out);
        return;
    }
    for (int pass = writeSealed_ ? 0 : 1; pass < 2; ++pass) transmitPass(now, pass == 0, out);
}
