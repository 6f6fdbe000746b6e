#include "net/NUDP.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "foundation/NLogger.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NRandom.h"
#include "foundation/thread/NThread.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"
#include "net/NWaitCancellation.h"

using namespace nudp;

namespace {

constexpr char kTag[] = "NUDP";
constexpr char kSocketTag[] = "NSocketNUDP";

constexpr uint64_t kPacketSize = kMaxDatagram;
constexpr uint64_t kInitialWindow = 10 * kPacketSize;
constexpr uint64_t kMinWindow = 2 * kPacketSize;
constexpr uint64_t kMaxWindow = 64ull * 1024 * 1024;
constexpr int64_t kMaxAckDelay = 5000;       // microseconds an acknowledgement may wait
constexpr int64_t kInitialTimeout = 250000;  // before any round-trip sample
constexpr int64_t kMinTimeout = 2000;
constexpr uint32_t kProbesBeforeCollapse = 2;  // time-outs answered with a probe before the window falls
constexpr int64_t kMaxTimeout = 2000000;
constexpr int64_t kKeepAlive = 1000000;      // a ping after this long without sending
constexpr int64_t kIdleTimeout = 15000000;   // nothing valid received for this long: failed
constexpr int64_t kStallTimeout = 20000000;  // packets in flight, nothing acknowledged: failed
constexpr int64_t kConnectGiveUp = 30000000;
constexpr int64_t kReplyGiveUp = 15000000;
constexpr int64_t kHandshakeFirst = 250000;
constexpr int64_t kCloseLinger = 10000000;
constexpr int64_t kRateInterval = 10000;  // at least; two round trips when longer
constexpr size_t kMaxReceivedRanges = 64;
constexpr size_t kDatagramBuffer = 2048;
constexpr int kBatch = 64;
constexpr int32_t kMaxBacklog = 128;

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<NSocket*, NUDP*>& registry() {
    static std::map<NSocket*, NUDP*> engines;
    return engines;
}

std::atomic<uint32_t> gRunning{0};

}  // namespace

// ---- ranges and queues ----

namespace nudp {

void RangeSet::add(uint64_t begin, uint64_t end) {
    if (begin >= end) return;
    auto it = map_.upper_bound(begin);
    if (it != map_.begin()) {
        auto previous = std::prev(it);
        if (previous->second >= begin) {
            begin = previous->first;
            end = std::max(end, previous->second);
            it = map_.erase(previous);
        }
    }
    while (it != map_.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = map_.erase(it);
    }
    map_[begin] = end;
}

void RangeSet::remove(uint64_t begin, uint64_t end) {
    if (begin >= end) return;
    auto it = map_.upper_bound(begin);
    if (it != map_.begin()) {
        auto previous = std::prev(it);
        if (previous->second > begin) {
            uint64_t previousEnd = previous->second;
            if (previous->first == begin)
                map_.erase(previous);
            else
                previous->second = begin;
            if (previousEnd > end) {
                map_[end] = previousEnd;
                return;
            }
        }
    }
    it = map_.lower_bound(begin);
    while (it != map_.end() && it->first < end) {
        if (it->second > end) {
            uint64_t itEnd = it->second;
            map_.erase(it);
            map_[end] = itEnd;
            break;
        }
        it = map_.erase(it);
    }
}

bool RangeSet::contains(uint64_t begin, uint64_t end) const {
    if (begin >= end) return true;
    auto it = map_.upper_bound(begin);
    if (it == map_.begin()) return false;
    --it;
    return it->first <= begin && it->second >= end;
}

void ByteQueue::drop(size_t length) {
    head_ += std::min(length, size());
    if (head_ == data_.size()) {
        clear();
    } else if (head_ >= 65536 && head_ * 2 >= data_.size()) {
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

}  // namespace nudp

// ---- the connection ----

NUDPConnection::NUDPConnection(NUDP* engine, NSocketEndpoint* peer, uint32_t localId, bool client)
    : engine_(engine),
      peer_(peer),
      localId_(localId),
      client_(client),
      state_(client ? kConnecting : kHandshake),
      congestionWindow_(kInitialWindow) {
    (void)nrandomBytes(localSalt_, sizeof(localSalt_));  // cannot fail with a buffer
    int64_t now = NClock::monotonicMicroseconds();
    handshakeStart_ = now;
    handshakeNext_ = now;
    handshakeInterval_ = kHandshakeFirst;
    lastReceived_ = now;
    lastSent_ = now;
    lastProgress_ = now;
    advertisedLimit_ = kReceiveWindow;
    nlog(kTag, this, kNLogLevelDebug, "ctor.");
}

NUDPConnection::~NUDPConnection() {
    nlog(kTag, this, kNLogLevelDebug, "dtor.");
}

void* NUDPConnection::cast(const char* token) {
    N_CAST_AS(NUDPConnection)
    return NObject::cast(token);
}

int32_t NUDPConnection::state() {
    NLockGuard guard(engine_->lock_);
    return state_;
}

NResult NUDPConnection::result() {
    NLockGuard guard(engine_->lock_);
    return result_;
}

NRef<NSocketEndpoint> NUDPConnection::peer() {
    return peer_;
}

void NUDPConnection::signalAll() {
    changed_.signal();
}

void NUDPConnection::wakeWaiters() {
    changed_.signal();
}

NResult NUDPConnection::waitFor(double seconds, bool (NUDPConnection::*ready)(), NResult timeUp,
                                const std::function<bool()>& stop) {
    NRef<NUDPConnection> self(this);
    NLockGuard guard(engine_->lock_);
    return nwaitUntil(
        changed_, engine_->lock_, seconds, timeUp, [this, ready] { return (this->*ready)(); },
        [self] { self->signalAll(); }, stop);
}

bool NUDPConnection::connectDone() {
    return state_ != kConnecting && state_ != kHandshake;
}

NResult NUDPConnection::waitConnected(double seconds) {
    NResult result = waitFor(seconds, &NUDPConnection::connectDone, NResultSocketInProgress, nullptr);
    if (result != NResultOK) return result;
    NLockGuard guard(engine_->lock_);
    if (state_ == kEstablished || state_ == kClosing) return NResultOK;
    return result_ != NResultOK ? result_ : NResultFail;
}

bool NUDPConnection::readableAny() {
    if (state_ == kDone || peerClosed_) return true;
    if (state_ == kConnecting || state_ == kHandshake) return false;
    for (auto& entry : receiveChannels_)
        if (!entry.second.ready.empty()) return true;
    return false;
}

bool NUDPConnection::isReadable(int64_t channel) {
    NLockGuard guard(engine_->lock_);
    if (channel < 0) return readableAny();
    if (state_ == kDone || peerClosed_) return true;
    auto it = receiveChannels_.find(uint64_t(channel));
    return it != receiveChannels_.end() && !it->second.ready.empty();
}

bool NUDPConnection::writableNow() {
    if (state_ == kDone || peerClosed_ || socketClosed_) return true;
    if (state_ != kEstablished) return false;
    return unackedTotal_ < kSendBufferLimit;
}

bool NUDPConnection::isWritable() {
    NLockGuard guard(engine_->lock_);
    return writableNow();
}

NResult NUDPConnection::waitReadable(double seconds, const std::function<bool()>& stop) {
    return waitFor(seconds, &NUDPConnection::readableAny, NResultSocketEmpty, stop);
}

NResult NUDPConnection::waitWritable(double seconds, const std::function<bool()>& stop) {
    return waitFor(seconds, &NUDPConnection::writableNow, NResultSocketInProgress, stop);
}

void NUDPConnection::consumed(uint64_t count) {
    consumedTotal_ += count;
    totalRead_ += count;
    // Tell the peer of the room once a quarter of the window opened up.
    if (receiveLimit() - advertisedLimit_ >= kReceiveWindow / 4 && state_ == kEstablished) {
        ackNow_ = true;
        engine_->wake();
    }
}

NResult NUDPConnection::readChannel(uint64_t channel, void* buffer, uint64_t capacity, uint64_t* count) {
    NLockGuard guard(engine_->lock_);
    if (count) *count = 0;
    if (socketClosed_) return NResultFail;
    auto it = receiveChannels_.find(channel);
    if (it != receiveChannels_.end() && !it->second.ready.empty()) {
        ReceiveChannel& rc = it->second;
        uint64_t n = std::min<uint64_t>(capacity, rc.ready.size());
        std::memcpy(buffer, rc.ready.at(0), n);
        rc.ready.drop(n);
        rc.readOffset += n;
        consumed(n);
        if (count) *count = n;
        return NResultOK;
    }
    if (capacity == 0) return NResultOK;
    if (state_ == kConnecting || state_ == kHandshake) return NResultSocketEmpty;
    if (state_ == kDone) return result_ != NResultOK ? result_ : NResultEOF;
    if (peerClosed_) return NResultEOF;
    return NResultSocketEmpty;
}

NResult NUDPConnection::readAny(int64_t* channel, void* buffer, uint64_t capacity, uint64_t* count) {
    NLockGuard guard(engine_->lock_);
    if (count) *count = 0;
    if (socketClosed_) return NResultFail;
    // Round robin from the channel after the one read last.
    auto start = receiveChannels_.lower_bound(readCursor_);
    for (int pass = 0; pass < 2; ++pass) {
        auto it = pass == 0 ? start : receiveChannels_.begin();
        auto end = pass == 0 ? receiveChannels_.end() : start;
        for (; it != end; ++it) {
            ReceiveChannel& rc = it->second;
            if (rc.ready.empty()) continue;
            uint64_t n = std::min<uint64_t>(capacity, rc.ready.size());
            std::memcpy(buffer, rc.ready.at(0), n);
            rc.ready.drop(n);
            rc.readOffset += n;
            consumed(n);
            if (channel) *channel = int64_t(rc.id);
            if (count) *count = n;
            readCursor_ = rc.id + 1;
            return NResultOK;
        }
    }
    if (state_ == kConnecting || state_ == kHandshake) return NResultSocketEmpty;
    if (state_ == kDone) return result_ != NResultOK ? result_ : NResultEOF;
    if (peerClosed_) return NResultEOF;
    return NResultSocketEmpty;
}

NResult NUDPConnection::writeChannel(uint64_t channel, const void* bytes, uint64_t length, uint64_t* count) {
    NLockGuard guard(engine_->lock_);
    if (count) *count = 0;
    if (channel > kMaxChannel) return NResultInvalidArguments;
    if (socketClosed_) return NResultFail;
    if (state_ == kDone) return result_ != NResultOK ? result_ : NResultSocketResetByPeer;
    if (peerClosed_) return NResultSocketResetByPeer;
    if (state_ != kEstablished) return NResultSocketInProgress;
    if (length == 0) return NResultOK;
    uint64_t room = kSendBufferLimit - std::min(kSendBufferLimit, unackedTotal_);
    if (room == 0) return NResultSocketInProgress;
    SendChannel* sc = sendChannel(channel, true);
    if (!sc) return NResultInvalidArguments;
    uint64_t n = std::min(length, room);
    if (unackedTotal_ == 0 && sent_.empty()) lastProgress_ = NClock::monotonicMicroseconds();
    sc->buffer.append(static_cast<const uint8_t*>(bytes), size_t(n));
    sc->end += n;
    unackedTotal_ += n;
    totalWritten_ += n;
    if (count) *count = n;
    engine_->wake();
    return NResultOK;
}

uint64_t NUDPConnection::bufferedBytes(int64_t channel) {
    NLockGuard guard(engine_->lock_);
    if (channel < 0) return unackedTotal_;
    auto it = sendChannels_.find(uint64_t(channel));
    return it == sendChannels_.end() ? 0 : it->second.end - it->second.base;
}

NResult NUDPConnection::waitForBuffered(int64_t channel, uint64_t limit, int64_t timeoutMicroseconds,
                                        const std::function<bool()>& stop) {
    const int64_t deadline = NClock::monotonicMicroseconds() + std::max<int64_t>(0, timeoutMicroseconds);
    for (;;) {
        {
            NLockGuard guard(engine_->lock_);
            if (state_ == kDone) return result_ != NResultOK ? result_ : NResultFail;
        }
        if (bufferedBytes(channel) <= limit) return NResultOK;
        int64_t left = deadline - NClock::monotonicMicroseconds();
        if (left <= 0) return NResultSocketInProgress;
        NRef<NUDPConnection> self(this);
        NLockGuard guard(engine_->lock_);
        NWaitCancellation cancellation([self] { self->signalAll(); });
        if (cancellation.cancelled() || (stop && stop())) return NResultCancelled;
        // The loop looks at the state and the deadline itself.
        (void)changed_.waitWithTimeout(engine_->lock_, std::max(0.001, left / 1.0e6));
        if (cancellation.cancelled() || (stop && stop())) return NResultCancelled;
    }
}

void NUDPConnection::setPriority(uint64_t channel, int32_t priority) {
    NLockGuard guard(engine_->lock_);
    if (SendChannel* sc = sendChannel(channel, true)) sc->priority = priority;
}

int32_t NUDPConnection::priority(uint64_t channel) {
    NLockGuard guard(engine_->lock_);
    auto it = sendChannels_.find(channel);
    return it == sendChannels_.end() ? 5 : it->second.priority;
}

NNetworkRateInfo NUDPConnection::rateInfo() {
    NLockGuard guard(engine_->lock_);
    NNetworkRateInfo info;
    info.roundTripTime = smoothedRtt_;
    info.rate = deliveryRate_;
    info.bufferedBytes = int64_t(unackedTotal_);
    info.time = NClock::monotonicMicroseconds();
    return info;
}

bool NUDPConnection::keyCipher(const uint8_t* key, uint8_t direction, nudp::PacketCipher& cipher) {
    uint8_t derived[16];
    const uint8_t* clientSalt = client_ ? localSalt_ : remoteSalt_;
    const uint8_t* serverSalt = client_ ? remoteSalt_ : localSalt_;
    bool done = deriveDirectionKey(key, clientSalt, serverSalt, direction, derived) &&
                cipher.setKey(derived, direction);
    std::memset(derived, 0, sizeof(derived));
    return done;
}

NResult NUDPConnection::enableReadEncryption(const uint8_t* key, uint64_t length) {
    NLockGuard guard(engine_->lock_);
    if (!key || length != 16) return NResultInvalidArguments;
    if (state_ != kEstablished && state_ != kClosing) return NResultFail;
    nlog(kSocketTag, this, kNLogLevelDebug, "enabling read encryption");
    // Bytes that came in clear and were not read yet lie past the point where both sides switch:
    // they cannot be trusted, and the peer will not send them again.
    for (auto& entry : receiveChannels_) {
        if (!entry.second.ready.empty() || !entry.second.early.empty()) {
            nlog(kTag, this, kNLogLevelWarn, "unread plain data when switching to encryption, failing.");
            for (auto& channel : receiveChannels_) {
                channel.second.ready.clear();
                channel.second.early.clear();
            }
            closeQueued_ = true;
            closeCode_ = kCloseAbort;
            finish(NResultFail);
            engine_->wake();
            return NResultFail;
        }
    }
    uint8_t peerDirection = client_ ? kDirectionFromAccepting : kDirectionFromConnecting;
    if (!keyCipher(key, peerDirection, readCipher_)) {  // the peer's packets
        nlog(kTag, this, kNLogLevelWarn, "failed to set up read encryption.");
        return NResultFail;
    }
    for (auto& entry : receiveChannels_) entry.second.sealedFrom = entry.second.readOffset;
    readSealed_ = true;
    return NResultOK;
}

NResult NUDPConnection::enableWriteEncryption(const uint8_t* key, uint64_t length) {
    NLockGuard guard(engine_->lock_);
    if (!key || length != 16) return NResultInvalidArguments;
    if (state_ != kEstablished && state_ != kClosing) return NResultFail;
    nlog(kSocketTag, this, kNLogLevelDebug, "enabling write encryption");
    uint8_t ownDirection = client_ ? kDirectionFromConnecting : kDirectionFromAccepting;
    if (!keyCipher(key, ownDirection, writeCipher_)) {  // this side's packets
        nlog(kTag, this, kNLogLevelWarn, "failed to set up write encryption.");
        return NResultFail;
    }
    // What was written so far travels as it would have; everything after it sealed.
    for (auto& entry : sendChannels_) entry.second.plainBelow = entry.second.end;
    writeSealed_ = true;
    return NResultOK;
}

void NUDPConnection::close() {
    NLockGuard guard(engine_->lock_);
    if (socketClosed_) return;
    socketClosed_ = true;
    switch (state_) {
        case kConnecting:
        case kHandshake:
            finish(NResultFail);
            break;
        case kEstablished:
            if (peerClosed_) {
                finish(NResultOK);
            } else {
                state_ = kClosing;
                closeDeadline_ = NClock::monotonicMicroseconds() + kCloseLinger;
                closeCode_ = kCloseClean;
            }
            break;
        default:
            break;
    }
    signalAll();
    engine_->wake();
}

void NUDPConnection::abort(NResult result) {
    NLockGuard guard(engine_->lock_);
    if (state_ == kDone) return;
    if ((state_ == kEstablished || state_ == kClosing) && !peerClosed_) {
        closeQueued_ = true;
        closeCode_ = kCloseAbort;
    }
    finish(result);
    engine_->wake();
}

void NUDPConnection::setConnectWatcher(MNUDPSocketEvents* socket) {
    NRef<MNUDPSocketEvents> old;
    {
        NLockGuard guard(engine_->lock_);
        old = std::move(connectWatcher_);
        if (socket && (state_ == kConnecting || state_ == kHandshake)) {
            connectWatcher_ = NRef<MNUDPSocketEvents>(socket);
        } else if (socket) {
            // Already decided: tell it in the engine's next round.
            engine_->connectNotices_.emplace_back(NRef<MNUDPSocketEvents>(socket),
                                                  state_ == kDone ? result_ : NResultOK);
            engine_->wake();
        }
    }
}

void NUDPConnection::finish(NResult result) {
    if (state_ == kDone) return;
    const bool wasConnecting = state_ == kConnecting;
    state_ = kDone;
    result_ = result;
    sent_.clear();
    bytesInFlight_ = 0;
    if (result != NResultOK && result != NResultEOF)
        nlog(kTag, this, kNLogLevelInfo, "connection ended with [%d].", static_cast<int>(result));
    if (connectWatcher_ && wasConnecting) {
        engine_->connectNotices_.emplace_back(std::move(connectWatcher_),
                                              result != NResultOK ? result : NResultFail);
    }
    connectWatcher_.reset();
    signalAll();
}

NUDPConnection::SendChannel* NUDPConnection::sendChannel(uint64_t id, bool create) {
    auto it = sendChannels_.find(id);
    if (it != sendChannels_.end()) return &it->second;
    if (!create || sendChannels_.size() >= kMaxChannels) return nullptr;
    SendChannel& sc = sendChannels_[id];
    sc.id = id;
    sc.plainBelow = writeSealed_ ? 0 : UINT64_MAX;
    return &sc;
}

NUDPConnection::ReceiveChannel* NUDPConnection::receiveChannel(uint64_t id, bool create) {
    auto it = receiveChannels_.find(id);
    if (it != receiveChannels_.end()) return &it->second;
    if (!create || receiveChannels_.size() >= kMaxChannels) return nullptr;
    ReceiveChannel& rc = receiveChannels_[id];
    rc.id = id;
    rc.sealedFrom = 0;
    return &rc;
}

int64_t NUDPConnection::retransmissionTimeout() const {
    // A packet that asked for an immediate acknowledgement is not held up by the peer's ack delay.
    int64_t timeout = smoothedRtt_ > 0 ? smoothedRtt_ + std::max<int64_t>(4 * rttVariance_, 1000) +
                                             (lastPinged_ ? 0 : kMaxAckDelay)
                                       : kInitialTimeout;
    timeout = std::max(kMinTimeout, std::min(kMaxTimeout, timeout));
    for (uint32_t i = 0; i < backoff_ && timeout < kMaxTimeout; ++i) timeout *= 2;
    return std::min(timeout, kMaxTimeout);
}

void NUDPConnection::advanceSendBase(SendChannel& sc) {
    const auto& ranges = sc.acked.ranges();
    while (!ranges.empty() && ranges.begin()->first <= sc.base) {
        uint64_t end = ranges.begin()->second;
        if (end > sc.base) {
            uint64_t n = end - sc.base;
            sc.buffer.drop(size_t(n));
            unackedTotal_ -= n;
            sc.base = end;
        }
        sc.acked.remove(0, end);
    }
    sc.lost.remove(0, sc.base);
}

// ---- receiving (engine thread, lock held) ----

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
    state_ = kEstablished;
    lastReceived_ = now;
    lastProgress_ = now;
    pingNeeded_ = true;
    nlog(kTag, this, kNLogLevelDebug, "connected to %N.", peer_.get());
    if (connectWatcher_) engine_->connectNotices_.emplace_back(std::move(connectWatcher_), NResultOK);
    signalAll();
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
    // Channel count and the window this side offered.
    uint64_t added = 0;
    size_t newChannels = 0;
    std::map<uint64_t, uint64_t> highest;
    for (const Frame& frame : frames) {
        if (frame.type == kFrameAck && frame.ranges[0].last >= nextNumber_) return false;
        if (frame.type != kFrameStream) continue;
        auto known = highest.find(frame.channel);
        uint64_t current;
        if (known != highest.end()) {
            current = known->second;
        } else {
            auto it = receiveChannels_.find(frame.channel);
            if (it == receiveChannels_.end()) {
                ++newChannels;
                current = 0;
            } else {
                current = it->second.highest;
            }
        }
        uint64_t end = frame.offset + frame.length;
        if (end > current) {
            added += end - current;
            highest[frame.channel] = end;
        } else {
            highest[frame.channel] = current;
        }
    }
    if (receiveChannels_.size() + newChannels > kMaxChannels) return false;
    return highestTotal_ + added <= receiveLimit();
}

void NUDPConnection::handleData(const Header& header, const std::vector<Frame>& frames, int64_t now) {
    lastReceived_ = now;
    if (state_ == kHandshake) {
        state_ = kEstablished;
        lastProgress_ = now;
        engine_->connectionConfirmed(this);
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
                if (handleStream(frame)) readable = true;
                break;
            case kFramePing:
                // A sender pings when it cannot send more until it hears back: answer at once.
                ackEliciting = true;
                ackNow_ = true;
                break;
            case kFrameClose:
                ackEliciting = true;
                ackNow_ = true;
                if (!peerClosed_) {
                    peerClosed_ = true;
                    readable = true;
                    nlog(kTag, this, kNLogLevelDebug, "peer closed with [%d].", static_cast<int>(frame.code));
                    if (frame.code != kCloseClean) {
                        finish(NResultSocketResetByPeer);
                    } else if (state_ == kClosing || socketClosed_) {
                        finish(NResultOK);
                    }
                }
                break;
            default:
                break;
        }
    }
    // Record the number for the acknowledgements.
    const uint64_t number = header.number;
    receivedNumbers_.add(number, number + 1);
    while (receivedNumbers_.count() > kMaxReceivedRanges) receivedNumbers_.removeLowest();
    if (!anyReceived_ || number > largestReceived_) {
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
    if (readable) signalAll();
}

bool NUDPConnection::handleStream(const Frame& frame) {
    ReceiveChannel* rc = receiveChannel(frame.channel, true);
    if (!rc) return false;
    uint64_t begin = frame.offset;
    uint64_t end = begin + frame.length;
    if (end > rc->highest) {
        highestTotal_ += end - rc->highest;
        rc->highest = end;
    }
    uint64_t contiguous = rc->readOffset + rc->ready.size();
    if (end <= contiguous) return false;
    if (begin <= contiguous) {
        rc->ready.append(frame.data + (contiguous - begin), size_t(end - contiguous));
        contiguous = end;
        while (!rc->early.empty() && rc->early.begin()->first <= contiguous) {
            auto it = rc->early.begin();
            uint64_t segmentEnd = it->first + it->second.size();
            if (segmentEnd > contiguous) {
                rc->ready.append(it->second.data() + (contiguous - it->first),
                                 size_t(segmentEnd - contiguous));
                contiguous = segmentEnd;
            }
            rc->early.erase(it);
        }
        return true;
    }
    // Ahead of the ready bytes: keep only what no stored segment covers.
    uint64_t cursor = begin;
    auto it = rc->early.upper_bound(begin);
    if (it != rc->early.begin()) {
        auto previous = std::prev(it);
        cursor = std::max(cursor, previous->first + previous->second.size());
    }
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    while (cursor < end) {
        if (it == rc->early.end() || it->first >= end) {
            pieces.emplace_back(cursor, end);
            break;
        }
        if (it->first > cursor) pieces.emplace_back(cursor, it->first);
        cursor = std::max(cursor, it->first + it->second.size());
        ++it;
    }
    for (const auto& piece : pieces) {
        const uint8_t* from = frame.data + (piece.first - begin);
        rc->early[piece.first] = std::vector<uint8_t>(from, from + (piece.second - piece.first));
    }
    return false;
}

void NUDPConnection::handleAck(const Frame& frame, int64_t now) {
    peerMaxData_ = std::max(peerMaxData_, frame.maxData);
    const uint64_t largest = frame.ranges[0].last;
    bool newlyAcked = false;
    bool closeAcked = false;
    uint64_t ackedBytes = 0;
    for (const AckRange& range : frame.ranges) {
        auto it = sent_.lower_bound(range.first);
        while (it != sent_.end() && it->first <= range.last) {
            SentPacket& packet = it->second;
            newlyAcked = true;
            bytesInFlight_ -= std::min<uint64_t>(bytesInFlight_, packet.size);
            for (const Chunk& chunk : packet.chunks) {
                auto sc = sendChannels_.find(chunk.channel);
                if (sc == sendChannels_.end()) continue;
                sc->second.acked.add(chunk.offset, chunk.offset + chunk.length);
                sc->second.lost.remove(chunk.offset, chunk.offset + chunk.length);
                advanceSendBase(sc->second);
                ackedBytes += chunk.length;
            }
            if (packet.close) closeAcked = true;
            // The window grows with every acknowledged packet outside a recovery period.
            if (it->first >= recoveryStart_) {
                if (congestionWindow_ < slowStartThreshold_)
                    congestionWindow_ += packet.size;
                else
                    congestionWindow_ += std::max<uint64_t>(1, kPacketSize * packet.size / congestionWindow_);
                congestionWindow_ = std::min(congestionWindow_, kMaxWindow);
            }
            if (it->first == largest && packet.ackEliciting) {
                int64_t sample = now - packet.time;
                latestRtt_ = sample;
                if (minRtt_ == 0 || sample < minRtt_) minRtt_ = sample;
                int64_t delay = std::min<int64_t>(
                    int64_t(std::min<uint64_t>(frame.ackDelay, kMaxAckDelay * 5)), kMaxAckDelay * 5);
                if (sample - delay >= minRtt_) sample -= delay;
                if (smoothedRtt_ == 0) {
                    smoothedRtt_ = sample;
                    rttVariance_ = sample / 2;
                } else {
                    int64_t difference =
                        smoothedRtt_ > sample ? smoothedRtt_ - sample : sample - smoothedRtt_;
                    rttVariance_ = (3 * rttVariance_ + difference) / 4;
                    smoothedRtt_ = (7 * smoothedRtt_ + sample) / 8;
                }
            }
            it = sent_.erase(it);
        }
    }
    if (!anyAcked_ || largest > largestAcked_) largestAcked_ = largest;
    anyAcked_ = true;
    if (newlyAcked) {
        backoff_ = 0;
        lastProgress_ = now;
        signalAll();
    }
    // Delivery rate, sampled over at least kRateInterval while data is acknowledged.
    ackedTotal_ += ackedBytes;
    if (rateMarkTime_ == 0) {
        rateMarkTime_ = now;
        rateMarkBytes_ = ackedTotal_;
    } else if (now - rateMarkTime_ >= std::max<int64_t>(kRateInterval, 2 * smoothedRtt_)) {
        uint64_t delta = ackedTotal_ - rateMarkBytes_;
        if (delta > 0) {
            int64_t sample = int64_t(double(delta) * 1.0e6 / double(now - rateMarkTime_));
            deliveryRate_ = deliveryRate_ == 0 ? sample : (3 * deliveryRate_ + sample) / 4;
        }
        rateMarkTime_ = now;
        rateMarkBytes_ = ackedTotal_;
    }
    detectLosses(now);
    if (closeAcked && state_ == kClosing) finish(NResultOK);
}

void NUDPConnection::declareLost(std::map<uint64_t, SentPacket>::iterator it) {
    SentPacket& packet = it->second;
    ++engine_->statistics_.lostPackets;
    bytesInFlight_ -= std::min<uint64_t>(bytesInFlight_, packet.size);
    for (const Chunk& chunk : packet.chunks) {
        auto sc = sendChannels_.find(chunk.channel);
        if (sc == sendChannels_.end()) continue;
        SendChannel& channel = sc->second;
        uint64_t begin = std::max(chunk.offset, channel.base);
        uint64_t end = chunk.offset + chunk.length;
        if (begin >= end) continue;
        channel.lost.add(begin, end);
        for (const auto& range : channel.acked.ranges()) {
            if (range.first >= end) break;
            channel.lost.remove(range.first, range.second);
        }
    }
    if (packet.close) closeInFlight_ = false;
    sent_.erase(it);
}

void NUDPConnection::onCongestion(uint64_t number) {
    if (number < recoveryStart_) return;
    ++engine_->statistics_.congestionEvents;
    slowStartThreshold_ = std::max(congestionWindow_ / 2, kMinWindow);
    congestionWindow_ = slowStartThreshold_;
    recoveryStart_ = nextNumber_;
}

void NUDPConnection::detectLosses(int64_t now) {
    lossTime_ = 0;
    if (!anyAcked_) return;
    int64_t rtt = std::max(smoothedRtt_, latestRtt_);
    int64_t lossDelay = std::max<int64_t>(rtt + rtt / 8, 1000);
    auto it = sent_.begin();
    while (it != sent_.end() && it->first < largestAcked_) {
        if (largestAcked_ - it->first >= 3 || it->second.time <= now - lossDelay) {
            uint64_t number = it->first;
            auto next = std::next(it);
            declareLost(it);
            onCongestion(number);
            it = next;
        } else {
            int64_t when = it->second.time + lossDelay;
            if (lossTime_ == 0 || when < lossTime_) lossTime_ = when;
            ++it;
        }
    }
}

// ---- timers and sending (engine thread, lock held) ----

void NUDPConnection::runTimers(int64_t now) {
    switch (state_) {
        case kConnecting:
            if (now - handshakeStart_ > kConnectGiveUp) finish(NResultTimeout);
            return;
        case kHandshake:
            if (now - handshakeStart_ > kReplyGiveUp) finish(NResultTimeout);
            return;
        case kDone:
            return;
        default:
            break;
    }
    if (now - lastReceived_ > kIdleTimeout) {
        nlog(kTag, this, kNLogLevelInfo, "nothing heard from %N for too long.", peer_.get());
        finish(NResultTimeout);
        return;
    }
    if (!sent_.empty() && now - lastProgress_ > kStallTimeout) {
        nlog(kTag, this, kNLogLevelInfo, "no acknowledgement from %N for too long.", peer_.get());
        finish(NResultTimeout);
        return;
    }
    if (state_ == kClosing && now > closeDeadline_) {
        nlog(kTag, this, kNLogLevelInfo, "closing took too long, giving up.");
        closeQueued_ = true;
        closeCode_ = kCloseAbort;
        finish(NResultOK);
        return;
    }
    if (lossTime_ != 0 && now >= lossTime_) detectLosses(now);
    if (!sent_.empty() && now >= lastAckElicitingSent_ + retransmissionTimeout()) {
        ++backoff_;
        if (backoff_ <= kProbesBeforeCollapse) {
            // Nothing came back in time: the oldest packet goes again as a probe, past the window.
            ++engine_->statistics_.probes;
            declareLost(sent_.begin());
            probeBudget_ = 1;
        } else {
            // Still nothing: everything in flight is sent again, from a small window.
            ++engine_->statistics_.retransmissionTimeouts;
            while (!sent_.empty()) declareLost(sent_.begin());
            slowStartThreshold_ = std::max(congestionWindow_ / 2, kMinWindow);
            congestionWindow_ = kMinWindow;
            recoveryStart_ = nextNumber_;
        }
        pingNeeded_ = true;
        lastAckElicitingSent_ = now;
    }
    if (now - lastSent_ >= kKeepAlive) pingNeeded_ = true;
    // Data waits for the peer's window and nothing is in flight: ask for news now and then.
    if (sent_.empty() && hasStreamDataToSend(false, true) && !hasStreamDataToSend(false, false) &&
        now - lastSent_ >= retransmissionTimeout())
        pingNeeded_ = true;
    if (state_ == kClosing && unackedTotal_ == 0 && !closeInFlight_) closeQueued_ = true;
}

int64_t NUDPConnection::nextTimer(int64_t now) {
    switch (state_) {
        case kConnecting:
        case kHandshake:
            return std::min(handshakeNext_, handshakeStart_ + (client_ ? kConnectGiveUp : kReplyGiveUp) + 1);
        case kDone:
            return closeQueued_ || ackNow_ ? now : INT64_MAX;
        default:
            break;
    }
    if (ackNow_ || pingNeeded_) return now;
    if (state_ == kClosing && unackedTotal_ == 0 && !closeInFlight_) return now;
    int64_t next = std::min(lastReceived_ + kIdleTimeout + 1, lastSent_ + kKeepAlive);
    if (ackDeadline_ != 0) next = std::min(next, ackDeadline_);
    if (lossTime_ != 0) next = std::min(next, lossTime_);
    if (!sent_.empty()) {
        next = std::min(next, lastAckElicitingSent_ + retransmissionTimeout());
        next = std::min(next, lastProgress_ + kStallTimeout + 1);
    }
    if (state_ == kClosing) next = std::min(next, closeDeadline_ + 1);
    const bool sendable =
        hasStreamDataToSend(false, false) || (writeSealed_ && hasStreamDataToSend(true, false));
    if (sendable && bytesInFlight_ + kPacketSize <= congestionWindow_)
        next = std::min(next, std::max(now, nextSendTime_));
    else if (sent_.empty() && hasStreamDataToSend(false, true))
        next = std::min(next, lastSent_ + retransmissionTimeout());
    return next;
}

bool NUDPConnection::hasStreamDataToSend(bool plainPass, bool ignoreFlowControl) {
    const uint64_t credit = peerMaxData_ > newSentTotal_ ? peerMaxData_ - newSentTotal_ : 0;
    for (auto& entry : sendChannels_) {
        SendChannel& sc = entry.second;
        uint64_t zoneBegin = 0, zoneEnd = UINT64_MAX;
        if (writeSealed_) {
            if (plainPass)
                zoneEnd = sc.plainBelow;
            else
                zoneBegin = sc.plainBelow;
        } else if (plainPass) {
            continue;
        }
        for (const auto& range : sc.lost.ranges())
            if (range.second > zoneBegin && range.first < zoneEnd) return true;
        if (sc.nextNew >= zoneBegin && sc.nextNew < std::min(sc.end, zoneEnd) &&
            (ignoreFlowControl || credit > 0))
            return true;
    }
    return false;
}

std::vector<uint8_t> NUDPConnection::makeHelloDatagram() {
    Header header;
    header.type = client_ ? kPacketHello : kPacketHelloReply;
    header.destination = client_ ? 0 : remoteId_;
    header.source = localId_;
    header.number = 0;
    Hello hello;
    hello.window = uint32_t(kReceiveWindow);
    hello.maxDatagram = uint16_t(kMaxDatagram);
    std::memcpy(hello.salt, localSalt_, kSaltSize);
    if (client_ && hasRetryToken_) {
        hello.tokenLength = uint8_t(kTokenSize);
        std::memcpy(hello.token, retryToken_, kTokenSize);
    }
    std::vector<uint8_t> datagram(kHeaderSize + kMaxHelloSize);
    putHeader(datagram.data(), header);
    datagram.resize(kHeaderSize + putHello(datagram.data() + kHeaderSize, hello));
    return datagram;
}

void NUDPConnection::handleRetry(const uint8_t* token, size_t length, int64_t now) {
    if (!client_ || state_ != kConnecting || length != kTokenSize) {
        ++engine_->statistics_.refusedPackets;
        return;
    }
    // A later retry replaces the token: the listener may have rekeyed, and the newest is the one it
    // can still check. The salt and id stay, so the listener sees the same hello with proof added.
    std::memcpy(retryToken_, token, kTokenSize);
    hasRetryToken_ = true;
    handshakeNext_ = now;
    nlog(kTag, this, kNLogLevelDebug, "retry from %N, repeating the hello with its token.", peer_.get());
}

bool NUDPConnection::buildPacket(int64_t now, bool plainPass, bool allowData,
                                 std::vector<uint8_t>& datagram) {
    const bool seal = writeSealed_ && !plainPass;
    std::vector<uint8_t> frames;
    frames.reserve(kMaxFrameBytes);
    const size_t limit = kMaxFrameBytes;
    SentPacket packet;
    packet.time = now;
    bool ackEliciting = false;
    bool pinged = false;
    if (!plainPass) {
        const bool owed = ackNow_ || ackElicitingPending_ > 0 || ackDeadline_ != 0;
        if (owed && !receivedNumbers_.empty()) {
            std::vector<AckRange> ranges;
            const auto& map = receivedNumbers_.ranges();
            for (auto it = map.rbegin(); it != map.rend() && ranges.size() < kMaxAckRanges; ++it)
                ranges.push_back({it->first, it->second - 1});
            uint64_t delay = anyReceived_ ? uint64_t(std::max<int64_t>(0, now - largestReceivedTime_)) : 0;
            if (putAck(frames, limit, ranges, delay, receiveLimit())) {
                advertisedLimit_ = receiveLimit();
                ackNow_ = false;
                ackElicitingPending_ = 0;
                ackDeadline_ = 0;
            }
        } else if (ackNow_ && receivedNumbers_.empty()) {
            ackNow_ = false;
        }
        if (pingNeeded_ && putPing(frames, limit)) {
            pingNeeded_ = false;
            ackEliciting = true;
            pinged = true;
        }
        if (closeQueued_ && !closeInFlight_ && (state_ == kDone || unackedTotal_ == 0) &&
            putClose(frames, limit, closeCode_)) {
            closeQueued_ = false;
            closeInFlight_ = true;
            packet.close = true;
            ackEliciting = true;
        }
    }
    if (allowData) {
        // Channels by priority, then round robin from the one after the last served.
        std::vector<SendChannel*> order;
        for (auto& entry : sendChannels_) order.push_back(&entry.second);
        const uint64_t start = roundRobin_;
        std::stable_sort(order.begin(), order.end(), [start](SendChannel* a, SendChannel* b) {
            if (a->priority != b->priority) return a->priority > b->priority;
            return (a->id >= start) > (b->id >= start);
        });
        uint64_t credit = peerMaxData_ > newSentTotal_ ? peerMaxData_ - newSentTotal_ : 0;
        for (SendChannel* sc : order) {
            uint64_t zoneBegin = 0, zoneEnd = UINT64_MAX;
            if (writeSealed_) {
                if (plainPass)
                    zoneEnd = sc->plainBelow;
                else
                    zoneBegin = sc->plainBelow;
            }
            // Lost bytes first.
            for (;;) {
                if (frames.size() + 24 >= limit) break;
                uint64_t begin = 0, end = 0;
                for (const auto& range : sc->lost.ranges()) {
                    uint64_t b = std::max(range.first, zoneBegin), e = std::min(range.second, zoneEnd);
                    if (b < e) {
                        begin = b;
                        end = e;
                        break;
                    }
                }
                if (begin >= end) break;
                uint64_t room = limit - frames.size() - streamFrameHeaderSize(sc->id, begin, limit);
                uint64_t n = std::min(end - begin, room);
                putStream(frames, limit, sc->id, begin, sc->buffer.at(size_t(begin - sc->base)), n);
                sc->lost.remove(begin, begin + n);
                packet.chunks.push_back({sc->id, begin, n});
                ackEliciting = true;
            }
            // Then bytes never sent.
            for (;;) {
                if (frames.size() + 24 >= limit || credit == 0) break;
                uint64_t begin = std::max(sc->nextNew, zoneBegin);
                uint64_t end = std::min(sc->end, zoneEnd);
                if (begin != sc->nextNew || begin >= end) break;
                uint64_t room = limit - frames.size() - streamFrameHeaderSize(sc->id, begin, limit);
                uint64_t n = std::min({end - begin, room, credit});
                putStream(frames, limit, sc->id, begin, sc->buffer.at(size_t(begin - sc->base)), n);
                sc->nextNew += n;
                newSentTotal_ += n;
                credit -= n;
                packet.chunks.push_back({sc->id, begin, n});
                ackEliciting = true;
                roundRobin_ = sc->id + 1;
            }
            if (frames.size() + 24 >= limit) break;
        }
    }
    if (frames.empty()) return false;

    Header header;
    header.type = kPacketData;
    header.flags = seal ? kFlagSealed : 0;
    header.destination = remoteId_;
    header.source = localId_;
    header.number = nextNumber_++;
    datagram.assign(kHeaderSize + frames.size() + (seal ? kTagSize : 0), 0);
    putHeader(datagram.data(), header);
    std::memcpy(datagram.data() + kHeaderSize, frames.data(), frames.size());
    if (seal && !writeCipher_.seal(header.number, datagram.data(), kHeaderSize, datagram.data() + kHeaderSize,
                                   frames.size(), datagram.data() + kHeaderSize + frames.size())) {
        nlog(kTag, this, kNLogLevelWarn, "failed to seal a packet.");
        finish(NResultFail);
        return false;
    }
    lastSent_ = now;
    if (ackEliciting) {
        packet.ackEliciting = true;
        packet.size = uint32_t(datagram.size());
        if (sent_.empty()) lastProgress_ = std::max(lastProgress_, now);
        bytesInFlight_ += packet.size;
        lastAckElicitingSent_ = now;
        lastPinged_ = pinged;
        sent_.emplace(header.number, std::move(packet));
        // Pacing: spread a window over a round trip, with bursts of up to ten packets.
        if (smoothedRtt_ > 0) {
            int64_t interval =
                int64_t(double(datagram.size()) * double(smoothedRtt_) / (1.25 * double(congestionWindow_)));
            if (nextSendTime_ < now - 10 * interval) nextSendTime_ = now - 10 * interval;
            nextSendTime_ += interval;
        }
    }
    return true;
}

void NUDPConnection::transmit(int64_t now, std::vector<std::vector<uint8_t>>& out) {
    if (state_ == kConnecting || state_ == kHandshake) {
        if (now >= handshakeNext_) {
            out.push_back(makeHelloDatagram());
            handshakeNext_ = now + handshakeInterval_;
            handshakeInterval_ = std::min<int64_t>(handshakeInterval_ * 2, kMaxTimeout);
        }
        return;
    }
    if (state_ == kDone) {
        // A last packet: the close frame of an abort, or the acknowledgement of the peer's close.
        if ((closeQueued_ || ackNow_) && remoteId_ != 0) {
            std::vector<uint8_t> datagram;
            closeInFlight_ = false;
            if (buildPacket(now, false, false, datagram)) out.push_back(std::move(datagram));
        }
        closeQueued_ = false;
        ackNow_ = false;
        return;
    }
    for (int pass = writeSealed_ ? 0 : 1; pass < 2; ++pass) {
        const bool plainPass = pass == 0;
        for (int count = 0; count < 256; ++count) {
            if (state_ == kDone) return;
            const bool probe = probeBudget_ > 0 && !plainPass;
            const bool room = bytesInFlight_ + kPacketSize <= congestionWindow_ || probe;
            const bool paced = nextSendTime_ <= now || probe;
            const bool data = room && paced && hasStreamDataToSend(plainPass, false);
            const bool control =
                !plainPass && (ackNow_ || pingNeeded_ || (ackDeadline_ != 0 && now >= ackDeadline_) ||
                               (closeQueued_ && !closeInFlight_ && unackedTotal_ == 0));
            if (!data && !control) break;
            // The last packet the window allows asks for an acknowledgement at once.
            if (data && !plainPass && bytesInFlight_ + 2 * kPacketSize > congestionWindow_)
                pingNeeded_ = true;
            std::vector<uint8_t> datagram;
            if (!buildPacket(now, plainPass, data, datagram)) break;
            out.push_back(std::move(datagram));
            if (probe) --probeBudget_;
        }
    }
}

// ---- the engine ----

NUDP::NUDP(NSocket* udpSocket, bool ownsSocket) : udp_(udpSocket), ownsSocket_(ownsSocket) {
    udp_->retain();
    wakeDescriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    nlog(kTag, this, kNLogLevelDebug, "ctor.");
}

NUDP::~NUDP() {
    connections_.clear();
    if (ownsSocket_) udp_->close();
    udp_->release();
    if (wakeDescriptor_ >= 0) ::close(wakeDescriptor_);
    nlog(kTag, this, kNLogLevelDebug, "dtor.");
}

void* NUDP::cast(const char* token) {
    N_CAST_AS(NUDP)
    return NObject::cast(token);
}

uint32_t NUDP::runningEngines() {
    return gRunning.load();
}

NRef<NUDP> NUDP::engineForSocket(NSocket* udpSocket, bool ownsSocket) {
    if (!udpSocket || udpSocket->kind() != kNSocketKindUDP || udpSocket->isClosed() ||
        udpSocket->nativeDescriptor() < 0 || ncast<MNUDPSocketEvents>(udpSocket))
        return nullptr;
    std::lock_guard<std::mutex> registryGuard(registryMutex());
    auto found = registry().find(udpSocket);
    if (found != registry().end()) {
        NUDP* engine = found->second;
        NLockGuard guard(engine->lock_);
        if (!engine->exiting_) {
            ++engine->attached_;
            return NRef<NUDP>(engine);
        }
    }
    NRef<NUDP> engine = NRef<NUDP>::adoptNew(new NUDP(udpSocket, ownsSocket));
    if (engine->wakeDescriptor_ < 0) {
        nlog(kTag, engine.get(), kNLogLevelWarn, "failed to create the wake-up descriptor with error [%d].",
             errno);
        return nullptr;
    }
    engine->attached_ = 1;
    NRef<NThread> thread = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(engine.get(), &NUDP::threadBody).get(), "NUDPReceiver", false);
    if (!thread) return nullptr;
    engine->thread_ = thread;
    engine->retain();  // the thread's reference
    ++gRunning;
    registry()[udpSocket] = engine.get();
    thread->start();
    return engine;
}

void NUDP::threadBody(NUDP* engine) {
    engine->run();
    engine->thread_.reset();
    --gRunning;
    engine->release();
}

void NUDP::detach() {
    {
        NLockGuard guard(lock_);
        if (attached_ > 0) --attached_;
    }
    wake();
}

void NUDP::wake() {
    if (wakePending_.exchange(true)) return;
    uint64_t one = 1;
    ssize_t written = ::write(wakeDescriptor_, &one, sizeof(one));
    (void)written;
}

uint32_t NUDP::newConnectionId() {
    for (;;) {
        uint32_t id = nrandomUInt32();
        if (id != 0 && connections_.find(id) == connections_.end()) return id;
    }
}

NRef<NUDPConnection> NUDP::connect(NSocketEndpoint* peer, NResult* result) {
    if (!peer || !peer->hasValidPort() || peer->port() == 0) {
        if (result) *result = NResultInvalidArguments;
        return nullptr;
    }
    NRef<NUDPConnection> connection;
    {
        NLockGuard guard(lock_);
        if (exiting_ || udp_->isClosed()) {
            if (result) *result = NResultFail;
            return nullptr;
        }
        connection = NRef<NUDPConnection>::adoptNew(new NUDPConnection(this, peer, newConnectionId(), true));
        connections_[connection->localId_] = connection;
    }
    nlog(kTag, connection.get(), kNLogLevelDebug, "connecting to %N.", peer);
    wake();
    if (result) *result = NResultSocketInProgress;
    return connection;
}

NResult NUDP::listen(MNUDPSocketEvents* owner, int32_t backlog) {
    NLockGuard guard(lock_);
    if (listener_.owner && listener_.owner != owner) return NResultSocketAddressInUse;
    if (!listener_.owner && !tokens_.rekey()) {
        nlog(kTag, this, kNLogLevelWarn, "cannot make the key of address-validation tokens.");
        return NResultFail;
    }
    listener_.owner = owner;
    listener_.backlog = std::max(1, std::min(backlog, kMaxBacklog));
    return NResultOK;
}

void NUDP::stopListening(MNUDPSocketEvents* owner) {
    std::vector<NRef<NUDPConnection>> dropped;
    NRef<MNUDPSocketEvents> watcher;
    {
        NLockGuard guard(lock_);
        if (listener_.owner != owner) return;
        listener_.owner = nullptr;
        dropped = std::move(listener_.ready);
        listener_.ready.clear();
        watcher = std::move(listener_.watcher);
        for (auto& entry : connections_)
            if (!entry.second->client_ && entry.second->state_ == NUDPConnection::kHandshake)
                dropped.push_back(entry.second);
    }
    for (auto& connection : dropped) connection->abort(NResultFail);
    acceptChanged_.signal();
}

NRef<NUDPConnection> NUDP::takeAccepted(MNUDPSocketEvents* owner) {
    NLockGuard guard(lock_);
    if (listener_.owner != owner || listener_.ready.empty()) return nullptr;
    NRef<NUDPConnection> connection = listener_.ready.front();
    listener_.ready.erase(listener_.ready.begin());
    ++attached_;  // for the socket the caller makes of it
    return connection;
}

bool NUDP::hasAccepted(MNUDPSocketEvents* owner) {
    NLockGuard guard(lock_);
    return listener_.owner == owner && !listener_.ready.empty();
}

NResult NUDP::waitAcceptable(MNUDPSocketEvents* owner, double seconds) {
    NRef<NUDP> self(this);
    NLockGuard guard(lock_);
    return nwaitUntil(
        acceptChanged_, lock_, seconds, NResultSocketEmpty,
        [&] { return listener_.owner != owner || !listener_.ready.empty(); },
        [self] { self->acceptChanged_.signal(); });
}

void NUDP::setAcceptWatcher(MNUDPSocketEvents* owner, MNUDPSocketEvents* watcher) {
    NRef<MNUDPSocketEvents> old;
    bool pending = false;
    {
        NLockGuard guard(lock_);
        if (listener_.owner != owner) return;
        old = std::move(listener_.watcher);
        listener_.watcher = NRef<MNUDPSocketEvents>(watcher);
        pending = watcher && !listener_.ready.empty();
        if (pending) acceptNotice_ = true;
    }
    if (pending) wake();
}

NUDPStatistics NUDP::statistics() {
    NLockGuard guard(lock_);
    NUDPStatistics statistics = statistics_;
    statistics.halfOpen = 0;
    for (auto& entry : connections_)
        if (!entry.second->client_ && entry.second->state_ == NUDPConnection::kHandshake)
            ++statistics.halfOpen;
    return statistics;
}

void NUDP::setTokenSlotSource(std::function<uint64_t()> source) {
    NLockGuard guard(lock_);
    tokenSlotSource_ = std::move(source);
}

uint64_t NUDP::tokenSlot() {
    if (tokenSlotSource_) return tokenSlotSource_();
    return uint64_t(NClock::monotonicMicroseconds() / kTokenSlotMicroseconds);
}

bool NUDP::makeToken(NSocketEndpoint* peer, uint32_t clientId, uint64_t slot, uint8_t out[kTokenSize]) {
    NSocketAddress* address = peer->addressNoRetain();
    if (!address || !peer->hasValidPort()) return false;
    return tokens_.make(address->bytes(), address->byteCount(), uint16_t(peer->port()), clientId, slot, out);
}

bool NUDP::refuseOldHello(const uint8_t* bytes, size_t length, NSocketEndpoint* sender) {
    // Only a whole hello of the previous format, so nothing else on a shared socket is answered; the
    // reset is smaller than the hello, so it cannot amplify a forged source address.
    if (length != kHeaderSize + kPreviousHelloSize || bytes[0] != kPreviousVersion ||
        bytes[1] != kPacketHello || bytes[2] != 0 || bytes[3] != 0 ||
        std::memcmp(bytes + kHeaderSize, kHelloMagic, 4) != 0)
        return false;
    const uint32_t destination = getU32(bytes + 4);
    const uint32_t source = getU32(bytes + 8);
    if (destination != 0 || source == 0) return false;
    Header reset;
    reset.version = kPreviousVersion;
    reset.type = kPacketReset;
    reset.destination = source;
    reset.source = 0;
    sendPlain(sender, reset, nullptr, 0);
    ++statistics_.oldVersionRefused;
    nlog(kTag, this, kNLogLevelDebug, "refused a hello of version %d from %N.", int(kPreviousVersion),
         sender);
    return true;
}

void NUDP::connectionConfirmed(NUDPConnection* connection) {
    if (!listener_.owner) {
        connection->closeQueued_ = true;
        connection->closeCode_ = kCloseAbort;
        connection->finish(NResultFail);
        return;
    }
    nlog(kTag, connection, kNLogLevelDebug, "accepted %N.", connection->peer_.get());
    listener_.ready.emplace_back(connection);
    acceptNotice_ = true;
    acceptChanged_.signal();
}

bool NUDP::shouldExit() {
    // Called with the lock held; answers true once the engine left the registry.
    if (exiting_) return true;
    const bool closed = udp_->isClosed();
    if (!closed && (attached_ > 0 || !connections_.empty())) return false;
    lock_.unlock();
    bool exit = false;
    {
        std::lock_guard<std::mutex> registryGuard(registryMutex());
        NLockGuard guard(lock_);
        if (closed || (attached_ == 0 && connections_.empty())) {
            exiting_ = true;
            auto found = registry().find(udp_);
            if (found != registry().end() && found->second == this) registry().erase(found);
            exit = true;
        }
    }
    lock_.lock();
    if (exit && closed) {
        for (auto& entry : connections_) entry.second->finish(NResultFail);
    }
    return exit;
}

bool NUDP::receiveBatch(std::vector<Incoming>& batch) {
    batch.clear();
    for (int i = 0; i < kBatch; ++i) {
        Incoming datagram;
        datagram.bytes.resize(kDatagramBuffer);
        uint64_t count = 0;
        NResult result = udp_->receiveFrom(datagram.bytes.data(), kDatagramBuffer, &count, &datagram.sender);
        if (result == NResultOverflow) {
            NLockGuard guard(lock_);
            ++statistics_.foreignDatagrams;
            continue;
        }
        if (result != NResultOK) break;
        datagram.bytes.resize(size_t(count));
        batch.push_back(std::move(datagram));
    }
    return !batch.empty();
}

void NUDP::sendPlain(NSocketEndpoint* peer, const Header& header, const uint8_t* body, size_t length) {
    std::vector<uint8_t> datagram(kHeaderSize + length);
    putHeader(datagram.data(), header);
    if (length) std::memcpy(datagram.data() + kHeaderSize, body, length);
    plainOut_.emplace_back(NRef<NSocketEndpoint>(peer), std::move(datagram));
}

void NUDP::handleHello(const Header& header, const uint8_t* body, size_t length, NSocketEndpoint* sender,
                       int64_t now) {
    Hello hello;
    if (header.destination != 0 || header.source == 0 || !getHello(body, length, &hello)) {
        ++statistics_.foreignDatagrams;
        return;
    }
    if (listener_.owner) {
        // Nothing is kept for a hello until its sender proved it receives at its address: the first
        // hello only earns a token, whose repetition in the next hello is that proof.
        const uint64_t slot = tokenSlot();
        NSocketAddress* address = sender->addressNoRetain();
        if (hello.tokenLength == 0) {
            uint8_t token[kTokenSize];
            if (!makeToken(sender, header.source, slot, token)) {
                ++statistics_.refusedPackets;
                return;
            }
            Header retry;
            retry.type = kPacketRetry;
            retry.destination = header.source;
            retry.source = 0;
            sendPlain(sender, retry, token, kTokenSize);
            ++statistics_.retriesSent;
            return;
        }
        if (!address || !sender->hasValidPort() ||
            !tokens_.check(hello.token, hello.tokenLength, address->bytes(), address->byteCount(),
                           uint16_t(sender->port()), header.source, slot)) {
            ++statistics_.invalidTokens;
            nlog(kTag, this, kNLogLevelDebug, "dropped a hello with an invalid token from %N.", sender);
            return;
        }
    }
    size_t pending = listener_.ready.size();
    for (auto& entry : connections_) {
        NUDPConnection* connection = entry.second.get();
        if (connection->client_) continue;
        if (connection->remoteId_ == header.source && connection->peer_->isEqual(sender)) {
            // The client did not get the reply yet.
            if (connection->state_ == NUDPConnection::kHandshake) connection->handshakeNext_ = now;
            return;
        }
        if (connection->state_ == NUDPConnection::kHandshake) ++pending;
    }
    if (!listener_.owner || pending >= size_t(listener_.backlog)) {
        Header reset;
        reset.type = kPacketReset;
        reset.destination = header.source;
        reset.source = 0;
        sendPlain(sender, reset, nullptr, 0);
        return;
    }
    NRef<NUDPConnection> connection =
        NRef<NUDPConnection>::adoptNew(new NUDPConnection(this, sender, newConnectionId(), false));
    connection->remoteId_ = header.source;
    std::memcpy(connection->remoteSalt_, hello.salt, kSaltSize);
    connection->peerMaxData_ = hello.window;
    connection->lastReceived_ = now;
    connections_[connection->localId_] = connection;
    ++statistics_.handshakesStarted;
    nlog(kTag, connection.get(), kNLogLevelDebug, "connection request from %N.", sender);
}

void NUDP::handleDatagram(Incoming& datagram, int64_t now) {
    uint8_t* bytes = datagram.bytes.data();
    const size_t length = datagram.bytes.size();
    Header header;
    if (!datagram.sender || !getHeader(bytes, length, &header)) {
        if (datagram.sender && refuseOldHello(bytes, length, datagram.sender.get())) return;
        ++statistics_.foreignDatagrams;
        return;
    }
    if (header.type == kPacketHello) {
        handleHello(header, bytes + kHeaderSize, length - kHeaderSize, datagram.sender.get(), now);
        return;
    }
    auto found = connections_.find(header.destination);
    if (found == connections_.end() || !found->second->peer_->isEqual(datagram.sender.get())) {
        ++statistics_.foreignDatagrams;
        return;
    }
    NUDPConnection* connection = found->second.get();
    switch (header.type) {
        case kPacketHelloReply: {
            Hello hello;
            if (!connection->client_ || header.source == 0 ||
                !getHello(bytes + kHeaderSize, length - kHeaderSize, &hello)) {
                ++statistics_.refusedPackets;
                return;
            }
            connection->handleHelloReply(hello, header.source, now);
            return;
        }
        case kPacketRetry:
            if (header.source != 0) {
                ++statistics_.refusedPackets;
                return;
            }
            connection->handleRetry(bytes + kHeaderSize, length - kHeaderSize, now);
            return;
        case kPacketReset:
            if (connection->client_ && connection->state_ == NUDPConnection::kConnecting) {
                nlog(kTag, connection, kNLogLevelDebug, "connection refused by %N.", datagram.sender.get());
                connection->finish(NResultSocketConnectionRefused);
            } else {
                ++statistics_.refusedPackets;
            }
            return;
        default:
            break;
    }
    // Data.
    if (connection->state_ == NUDPConnection::kConnecting || connection->state_ == NUDPConnection::kDone ||
        header.source != connection->remoteId_) {
        ++statistics_.refusedPackets;
        return;
    }
    const bool sealed = (header.flags & kFlagSealed) != 0;
    size_t payloadLength = length - kHeaderSize;
    if (sealed) {
        if (!connection->readSealed_ || payloadLength < kTagSize) {
            ++statistics_.refusedPackets;
            return;
        }
        payloadLength -= kTagSize;
        if (!connection->readCipher_.open(header.number, bytes, kHeaderSize, bytes + kHeaderSize,
                                          payloadLength, bytes + kHeaderSize + payloadLength)) {
            ++statistics_.authenticationFailures;
            nlog(kTag, connection, kNLogLevelDebug, "dropping a packet that failed authentication.");
            return;
        }
    }
    if (connection->receivedNumbers_.contains(header.number, header.number + 1) ||
        (!connection->receivedNumbers_.empty() &&
         header.number < connection->receivedNumbers_.ranges().begin()->first)) {
        ++statistics_.duplicatePackets;
        connection->ackNow_ = true;
        return;
    }
    std::vector<Frame> frames;
    if (!parseFrames(bytes + kHeaderSize, payloadLength, &frames) || frames.empty() ||
        !connection->acceptable(sealed, frames)) {
        ++statistics_.refusedPackets;
        return;
    }
    connection->handleData(header, frames, now);
}

void NUDP::run() {
    std::vector<Incoming> batch;
    std::vector<Outgoing> outgoing;
    std::vector<std::pair<NRef<NSocketEndpoint>, std::vector<uint8_t>>> plain;
    std::vector<std::pair<NRef<MNUDPSocketEvents>, NResult>> notices;
    for (;;) {
        int64_t now = NClock::monotonicMicroseconds();
        int64_t wait;
        {
            NLockGuard guard(lock_);
            if (shouldExit()) break;
            int64_t next = now + 1000000;  // looks at the socket's state at least once a second
            for (auto& entry : connections_) next = std::min(next, entry.second->nextTimer(now));
            wait = std::max<int64_t>(0, next - now);
        }
        pollfd entries[2];
        entries[0] = {wakeDescriptor_, POLLIN, 0};
        int descriptor = udp_->nativeDescriptor();
        entries[1] = {descriptor, POLLIN, 0};
        timespec limit{time_t(wait / 1000000), long((wait % 1000000) * 1000)};
        int ready = ::ppoll(entries, descriptor >= 0 ? 2 : 1, &limit, nullptr);
        if (ready < 0 && errno != EINTR) {
            nlog(kTag, this, kNLogLevelWarn, "waiting failed with error [%d].", errno);
            NThread::sleepForTimeInterval(0.01);
        }
        if (ready > 0 && (entries[0].revents & POLLIN)) {
            uint64_t value;
            ssize_t got = ::read(wakeDescriptor_, &value, sizeof(value));
            (void)got;
        }
        wakePending_.store(false);
        bool received =
            descriptor >= 0 && ready > 0 && (entries[1].revents & (POLLIN | POLLERR)) && receiveBatch(batch);
        {
            NLockGuard guard(lock_);
            now = NClock::monotonicMicroseconds();
            if (received) {
                statistics_.datagramsReceived += batch.size();
                for (Incoming& datagram : batch) handleDatagram(datagram, now);
            }
            outgoing.clear();
            for (auto it = connections_.begin(); it != connections_.end();) {
                NUDPConnection* connection = it->second.get();
                connection->runTimers(now);
                Outgoing out;
                connection->transmit(now, out.datagrams);
                if (!out.datagrams.empty()) {
                    out.peer = connection->peer_;
                    outgoing.push_back(std::move(out));
                }
                const bool gone = connection->state_ == NUDPConnection::kDone && !connection->closeQueued_ &&
                                  !connection->ackNow_;
                if (gone) {
                    if (connection->connectWatcher_)
                        connectNotices_.emplace_back(std::move(connection->connectWatcher_),
                                                     connection->result_);
                    it = connections_.erase(it);
                } else {
                    ++it;
                }
            }
            plain = std::move(plainOut_);
            plainOut_.clear();
            notices.clear();
            for (auto& notice : connectNotices_) notices.emplace_back(std::move(notice.first), notice.second);
            connectNotices_.clear();
        }
        NRef<MNUDPSocketEvents> acceptWatcher;
        {
            NLockGuard guard(lock_);
            if (acceptNotice_) {
                acceptNotice_ = false;
                acceptWatcher = listener_.watcher;
            }
        }
        uint64_t sent = 0;
        for (auto& out : outgoing)
            for (auto& datagram : out.datagrams)
                if (udp_->sendTo(datagram.data(), datagram.size(), 0, out.peer.get()) == NResultOK) ++sent;
        for (auto& entry : plain)
            if (udp_->sendTo(entry.second.data(), entry.second.size(), 0, entry.first.get()) == NResultOK)
                ++sent;
        if (sent) {
            NLockGuard guard(lock_);
            statistics_.datagramsSent += sent;
        }
        for (auto& notice : notices) notice.first->connectFinished(notice.second);
        notices.clear();
        if (acceptWatcher) acceptWatcher->acceptReady();
        acceptWatcher.reset();
        outgoing.clear();
        plain.clear();
    }
    nlog(kTag, this, kNLogLevelDebug, "receiver finished.");
}
