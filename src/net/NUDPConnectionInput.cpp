// What arrives for a connection: the handshake's answers, data packets, their frames and the
// acknowledgements that drive loss detection and the congestion window (core side, lock held).
#include <algorithm>
#include <cstring>

#include "foundation/NLogger.h"
#include "net/NSocketEndpoint.h"
#include "net/NUDPConnection.h"

using namespace nudp;

namespace {

constexpr char kNUDPConnectionInputTag[] = "NUDP";
constexpr size_t kMaxReceivedRanges = 64;
constexpr int64_t kRateInterval = 10000;  // at least; two round trips when longer
// The largest ack delay a peer may claim and have taken off a round-trip sample.
constexpr int64_t kMaxClaimedAckDelay = 5 * kMaxAckDelay;

}  // namespace

// ---- the handshake ----

void NUDPConnection::handleHelloReply(const Hello& hello, uint32_t remoteId, int64_t now) {
    if (state_ == kEstablished || state_ == kClosing) {
        // The server did not hear from us yet: any packet confirms.
        if (remoteId == remoteId_) pingNeeded_ = true;
        return;
    }
    if (state_ != kConnecting) return;
    remoteId_ = remoteId;
    std::memcpy(remoteSalt_, hello.salt, kSaltSize);
    peerMaxData_ = hello.window;
    peerAccepts(hello.maxDatagram);
    state_ = kEstablished;
    lastReceived_ = now;
    lastProgress_ = now;
    pingNeeded_ = true;
    handshakeAnswered(now);
    nlog(kNUDPConnectionInputTag, this, kNLogLevelDebug, "connected to %N.", peer_.get());
    if (connectWatcher_) core_->connectNotices.emplace_back(std::move(connectWatcher_), NResultOK);
    signalAll();
}

void NUDPConnection::handleRetry(const uint8_t* token, size_t length, int64_t now) {
    if (!client_ || state_ != kConnecting || length != kTokenSize) {
        ++core_->statistics.refusedPackets;
        return;
    }
    // A later retry replaces the token: the listener may have rekeyed, and the newest is the one it
    // can still check. The salt and id stay, so the listener sees the same hello with proof added.
    std::memcpy(retryToken_, token, kTokenSize);
    hasRetryToken_ = true;
    handshakeNext_ = now;
    handshakeSends_ = 0;
    nlog(kNUDPConnectionInputTag, this, kNLogLevelDebug, "retry from %N, repeating the hello with its token.",
         peer_.get());
}

void NUDPConnection::handshakeAnswered(int64_t now) {
    // A side that only acknowledges would otherwise have no round trip at all (and a time-out of
    // RttEstimator::kInitialTimeout); after repetitions it is not known which one was answered.
    if (handshakeSends_ == 1) rtt_.addSample(now - handshakeSentAt_, 0, 0);
}

// ---- data packets ----

bool NUDPConnection::isDuplicate(uint64_t number) const {
    return receivedNumbers_.contains(number, number + 1) ||
           (!receivedNumbers_.empty() && number < receivedNumbers_.ranges().begin()->first);
}

void NUDPConnection::handlePacket(const Header& header, uint8_t* bytes, size_t length, int64_t now,
                                  ReceiveBlock* block) {
    NUDPStatistics& statistics = core_->statistics;
    if (state_ == kConnecting || (state_ == kDone && drainUntil_ == 0) || header.source != remoteId_) {
        ++statistics.refusedPackets;
        return;
    }
    const bool sealed = (header.flags & kFlagSealed) != 0;
    size_t payloadLength = length - kHeaderSize;
    if (sealed) {
        if (!readSealed_ || payloadLength < kTagSize) {
            ++statistics.refusedPackets;
            return;
        }
        payloadLength -= kTagSize;
        if (!readCipher_.open(header.number, bytes, kHeaderSize, bytes + kHeaderSize, payloadLength,
                              bytes + kHeaderSize + payloadLength)) {
            ++statistics.authenticationFailures;
            nlog(kNUDPConnectionInputTag, this, kNLogLevelDebug,
                 "dropping a packet that failed authentication.");
            return;
        }
    }
    if (state_ == kDone) {
        handleWhileDraining(header.number, now);
        return;
    }
    if (isDuplicate(header.number)) {
        ++statistics.duplicatePackets;
        ackNow_ = true;
        return;
    }
    if (!parseFrames(bytes + kHeaderSize, payloadLength, &frames_) || frames_.empty() ||
        !acceptable(sealed, frames_)) {
        ++statistics.refusedPackets;
        return;
    }
    handleData(header, frames_, now, block);
}

void NUDPConnection::handleWhileDraining(uint64_t number, int64_t now) {
    // Nothing of it is used any more; the peer only learns that it arrived.
    if (!isDuplicate(number)) recordReceived(number, true, now);
    ackNow_ = true;
}

bool NUDPConnection::acceptable(bool sealed, const std::vector<Frame>& frames) {
    // Once reading is sealed, a plain packet may only repeat bytes from before the switch.
    if (readSealed_ && !sealed) {
        for (const Frame& frame : frames) {
            if (frame.type != kFrameStream) return false;
            auto it = receiveChannels_.find(frame.channel);
            if (it == receiveChannels_.end() || frame.offset + frame.length > it->second.sealedFrom)
                return false;
        }
    }
    for (const Frame& frame : frames)
        if (frame.type == kFrameAck && frame.ranges[0].last >= nextNumber_) return false;
    return withinFlowControl(frames);
}

bool NUDPConnection::withinFlowControl(const std::vector<Frame>& frames) {
    // The channel count and the window this side offered; a packet holds few frames.
    std::vector<std::pair<uint64_t, uint64_t>>& highest = flowScratch_;  // channel, highest end so far
    highest.clear();
    uint64_t added = 0;
    size_t newChannels = 0;
    for (const Frame& frame : frames) {
        if (frame.type != kFrameStream) continue;
        auto known =
            std::find_if(highest.begin(), highest.end(),
                         [&](const std::pair<uint64_t, uint64_t>& e) { return e.first == frame.channel; });
        if (known == highest.end()) {
            auto it = receiveChannels_.find(frame.channel);
            if (it == receiveChannels_.end()) ++newChannels;
            highest.emplace_back(frame.channel, it == receiveChannels_.end() ? 0 : it->second.highest);
            known = highest.end() - 1;
        }
        const uint64_t end = frame.offset + frame.length;
        if (end > known->second) {
            added += end - known->second;
            known->second = end;
        }
    }
    if (receiveChannels_.size() + newChannels > kMaxChannels) return false;
    return highestTotal_ + added <= receiveLimit();
}

bool NUDPConnection::handleClose(const Frame& frame) {
    ackNow_ = true;
    if (peerClosed_) return false;
    peerClosed_ = true;
    nlog(kNUDPConnectionInputTag, this, kNLogLevelDebug, "peer closed with [%d].",
         static_cast<int>(frame.code));
    if (frame.code != kCloseClean)
        finish(NResultSocketResetByPeer);
    else if (state_ == kClosing || socketClosed_)
        finish(NResultOK);
    return true;
}

void NUDPConnection::handleData(const Header& header, const std::vector<Frame>& frames, int64_t now,
                                ReceiveBlock* block) {
    lastReceived_ = now;
    if (state_ == kHandshake) {
        state_ = kEstablished;
        lastProgress_ = now;
        handshakeAnswered(now);
        core_->confirmed(this);
    }
    bool ackEliciting = false;
    bool readable = false;
    for (const Frame& frame : frames) {
        switch (frame.type) {
            case kFrameAck:
                handleAck(frame, now);
                break;
            case kFrameStream:
                ackEliciting = true;
                if (handleStream(frame, block)) readable = true;
                break;
            case kFramePing:
                // A sender pings when it cannot send more until it hears back: answer at once.
                ackEliciting = true;
                ackNow_ = true;
                break;
            case kFrameClose:
                ackEliciting = true;
                if (handleClose(frame)) readable = true;
                break;
            default:
                break;
        }
    }
    recordReceived(header.number, ackEliciting, now);
    if (readable) signalPending_ = true;
}

void NUDPConnection::recordReceived(uint64_t number, bool ackEliciting, int64_t now) {
    receivedNumbers_.add(number, number + 1);
    while (receivedNumbers_.count() > kMaxReceivedRanges) receivedNumbers_.removeLowest();
    if (!anyReceived_ || number > largestReceived_) {
        // A gap below this number: the sender learns of it at once.
        if (anyReceived_ && number != largestReceived_ + 1) ackNow_ = true;
        largestReceived_ = number;
        largestReceivedTime_ = now;
        anyReceived_ = true;
    } else {
        ackNow_ = true;
    }
    if (ackEliciting) {
        ++ackElicitingPending_;
        if (ackElicitingPending_ >= 2) ackNow_ = true;
        if (ackDeadline_ == 0) ackDeadline_ = now + kMaxAckDelay;
    }
}

bool NUDPConnection::handleStream(const Frame& frame, ReceiveBlock* block) {
    ReceiveStream* stream = receiveChannel(frame.channel, true);
    if (!stream) return false;
    const uint64_t end = frame.offset + frame.length;
    if (end > stream->highest) highestTotal_ += end - stream->highest;
    return stream->insert(frame.offset, frame.data, frame.length, block);
}

// ---- acknowledgements ----

void NUDPConnection::ackChunks(const SentPacket& packet) {
    for (const Chunk& chunk : packet.chunks) {
        auto it = sendChannels_.find(chunk.channel);
        if (it == sendChannels_.end()) continue;
        unackedTotal_ -= std::min(unackedTotal_, it->second.acknowledge(chunk.offset, chunk.length));
        ackedTotal_ += chunk.length;
    }
}

void NUDPConnection::ackPacket(uint64_t number, const SentPacket& packet, const Frame& frame, int64_t now) {
    ackChunks(packet);
    if (number == frame.ranges[0].last && packet.ackEliciting) {
        const int64_t claimed = int64_t(std::min<uint64_t>(frame.ackDelay, uint64_t(kMaxClaimedAckDelay)));
        rtt_.addSample(now - packet.time, claimed, kMaxClaimedAckDelay);
        congestion_.onRttSample(rtt_.latest());
    }
    congestion_.onAcked(number, packet.size, now, rtt_.smoothed(), packet.windowLimited);
    if (packet.sizeProbe) sizeProbeAcked(packet.size);
}

void NUDPConnection::lateAck(uint64_t number, const SentPacket& packet) {
    // Declared lost and acknowledged after all: the bytes queued again need not go, and when this
    // packet started a congestion event, the window returns.
    ++core_->statistics.spuriousLosses;
    ackChunks(packet);
    if (packet.sizeProbe) sizeProbeAcked(packet.size);
    if (congestion_.onSpuriousLoss(number)) ++core_->statistics.congestionUndone;
}

void NUDPConnection::handleAck(const Frame& frame, int64_t now) {
    peerMaxData_ = std::max(peerMaxData_, frame.maxData);
    bool newlyAcked = false;
    bool closeAcked = false;
    auto acked = [&](uint64_t number, const SentPacket& packet) {
        newlyAcked = true;
        closeAcked = closeAcked || packet.close;
        ackPacket(number, packet, frame, now);
    };
    auto late = [&](uint64_t number, const SentPacket& packet) {
        newlyAcked = true;
        closeAcked = closeAcked || packet.close;
        lateAck(number, packet);
    };
    for (const AckRange& range : frame.ranges) loss_.acknowledge(range.first, range.last, acked, late);
    loss_.noteLargestAcked(frame.ranges[0].last);
    if (newlyAcked) {
        backoff_ = 0;
        lastProgress_ = now;
        signalPending_ = true;
    }
    sampleRate(now);
    detectLosses(now);
    if (closeAcked && state_ == kClosing) finish(NResultOK);
}

void NUDPConnection::sampleRate(int64_t now) {
    // Delivery rate, sampled over at least kRateInterval while data is acknowledged.
    if (rateMarkTime_ == 0) {
        rateMarkTime_ = now;
        rateMarkBytes_ = ackedTotal_;
        return;
    }
    if (now - rateMarkTime_ < std::max<int64_t>(kRateInterval, 2 * rtt_.smoothed())) return;
    const uint64_t delta = ackedTotal_ - rateMarkBytes_;
    if (delta > 0) {
        const int64_t sample = int64_t(double(delta) * 1.0e6 / double(now - rateMarkTime_));
        deliveryRate_ = deliveryRate_ == 0 ? sample : (3 * deliveryRate_ + sample) / 4;
    }
    rateMarkTime_ = now;
    rateMarkBytes_ = ackedTotal_;
}

// ---- losses ----

void NUDPConnection::packetLost(uint64_t number, const SentPacket& packet, bool congestion, int64_t now) {
    if (packet.sizeProbe) {
        // Too large for the path, most likely: no sign of congestion, and nothing to send again.
        sizeProbeLost(now);
        return;
    }
    ++core_->statistics.lostPackets;
    for (const Chunk& chunk : packet.chunks) {
        auto it = sendChannels_.find(chunk.channel);
        if (it != sendChannels_.end()) it->second.markLost(chunk.offset, chunk.length);
    }
    if (packet.close) closeInFlight_ = false;
    if (congestion && congestion_.onLost(number, nextNumber_, now)) ++core_->statistics.congestionEvents;
}

void NUDPConnection::detectLosses(int64_t now) {
    const int64_t rtt = std::max(rtt_.smoothed(), rtt_.latest());
    loss_.detect(now, rtt,
                 [&](uint64_t number, const SentPacket& packet) { packetLost(number, packet, true, now); });
}
