// The connection's operations for the sockets and streams (any thread, the core's lock taken here).
#include "net/NUDPConnection.h"

#include <algorithm>
#include <cstring>

#include "foundation/NLogger.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NRandom.h"
#include "net/NSocketEndpoint.h"
#include "net/NWaitCancellation.h"

using namespace nudp;

namespace {

constexpr char kNUDPConnectionTag[] = "NUDP";
constexpr char kSocketTag[] = "NSocketNUDP";
constexpr int64_t kHandshakeFirst = 250000;
constexpr int64_t kCloseLinger = 10000000;

}  // namespace

static_assert(CongestionController::kPacketSize == kBaseDatagram, "the window counts whole datagrams");

NUDPConnection::NUDPConnection(CoreContext* core, NSocketEndpoint* peer, const PeerAddress& address,
                               uint32_t localId, bool client, int64_t now)
    : core_(core),
      peer_(peer),
      address_(address),
      localId_(localId),
      client_(client),
      state_(client ? kConnecting : kHandshake) {
    (void)nrandomBytes(localSalt_, sizeof(localSalt_));  // cannot fail with a buffer
    handshakeStart_ = now;
    handshakeNext_ = now;
    handshakeInterval_ = kHandshakeFirst;
    lastReceived_ = now;
    lastSent_ = now;
    lastProgress_ = now;
    advertisedLimit_ = kReceiveWindow;
    nlog(kNUDPConnectionTag, this, kNLogLevelDebug, "ctor.");
}

NUDPConnection::~NUDPConnection() {
    nlog(kNUDPConnectionTag, this, kNLogLevelDebug, "dtor.");
}

void* NUDPConnection::cast(const char* token) {
    N_CAST_AS(NUDPConnection)
    return NObject::cast(token);
}

int32_t NUDPConnection::state() {
    NLockGuard guard(core_->lock);
    return state_;
}

NResult NUDPConnection::result() {
    NLockGuard guard(core_->lock);
    return result_;
}

NRef<NSocketEndpoint> NUDPConnection::peer() {
    return peer_;
}

uint64_t NUDPConnection::congestionWindow() {
    NLockGuard guard(core_->lock);
    return congestion_.window();
}

uint64_t NUDPConnection::packetThreshold() {
    NLockGuard guard(core_->lock);
    return loss_.packetThreshold();
}

uint64_t NUDPConnection::datagramSize() {
    NLockGuard guard(core_->lock);
    return datagramSize_;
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
    NLockGuard guard(core_->lock);
    return nwaitUntil(
        changed_, core_->lock, seconds, timeUp, [this, ready] { return (this->*ready)(); },
        [self] { self->signalAll(); }, stop);
}

bool NUDPConnection::connectDone() {
    return state_ != kConnecting && state_ != kHandshake;
}

NResult NUDPConnection::waitConnected(double seconds) {
    NResult result = waitFor(seconds, &NUDPConnection::connectDone, NResultSocketInProgress, nullptr);
    if (result != NResultOK) return result;
    NLockGuard guard(core_->lock);
    if (state_ == kEstablished || state_ == kClosing) return NResultOK;
    return result_ != NResultOK ? result_ : NResultFail;
}

bool NUDPConnection::readableAny() {
    if (readCopying_) {
        copyWaiter_ = true;
        return false;
    }
    if (state_ == kDone || peerClosed_) return true;
    if (state_ == kConnecting || state_ == kHandshake) return false;
    for (auto& entry : receiveChannels_)
        if (entry.second.readable()) return true;
    return false;
}

bool NUDPConnection::isReadable(int64_t channel) {
    NLockGuard guard(core_->lock);
    if (channel < 0 || readCopying_) return readableAny();
    if (state_ == kDone || peerClosed_) return true;
    auto it = receiveChannels_.find(uint64_t(channel));
    return it != receiveChannels_.end() && it->second.readable();
}

bool NUDPConnection::writableNow() {
    if (writeCopying_ > 0) {
        copyWaiter_ = true;
        return false;
    }
    if (state_ == kDone || peerClosed_ || socketClosed_) return true;
    if (state_ != kEstablished) return false;
    return writeRoom() > 0;
}

uint64_t NUDPConnection::writeRoom() const {
    const uint64_t unsent = unsentBytes();
    return std::min(kSendBufferLimit - std::min(kSendBufferLimit, unackedTotal_),
                    kUnsentLimit - std::min(kUnsentLimit, unsent));
}

bool NUDPConnection::isWritable() {
    NLockGuard guard(core_->lock);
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
        core_->wakeEngine();
    }
}

NResult NUDPConnection::readFailure() {
    if (state_ == kConnecting || state_ == kHandshake) return NResultSocketEmpty;
    if (state_ == kDone) return result_ != NResultOK ? result_ : NResultEOF;
    if (peerClosed_) return NResultEOF;
    return NResultSocketEmpty;
}

NResult NUDPConnection::readFrom(ReceiveStream& stream, void* buffer, uint64_t capacity, uint64_t* count,
                                 NLockGuard& guard) {
    readPieces_.clear();
    const uint64_t n = stream.peek(capacity, readPieces_);
    readCopying_ = true;
    guard.unlock();
    auto* out = static_cast<uint8_t*>(buffer);
    for (const ByteQueue::Piece& piece : readPieces_) {
        std::memcpy(out, piece.bytes, piece.length);
        out += piece.length;
    }
    guard.relock();
    readCopying_ = false;
    stream.consume(n);
    consumed(n);
    if (discardAfterRead_) {
        discardAfterRead_ = false;
        for (auto& channel : receiveChannels_) channel.second.discard();
    }
    copyEnded();
    if (count) *count = n;
    return NResultOK;
}

void NUDPConnection::copyEnded() {
    if (!copyWaiter_) return;
    copyWaiter_ = false;
    changed_.signal();
}

NResult NUDPConnection::readChannel(uint64_t channel, void* buffer, uint64_t capacity, uint64_t* count) {
    NLockGuard guard(core_->lock);
    if (count) *count = 0;
    if (socketClosed_) return NResultFail;
    if (readCopying_) {
        copyWaiter_ = true;
        return NResultSocketEmpty;
    }
    auto it = receiveChannels_.find(channel);
    if (it != receiveChannels_.end() && it->second.readable())
        return readFrom(it->second, buffer, capacity, count, guard);
    if (capacity == 0) return NResultOK;
    return readFailure();
}

NResult NUDPConnection::readAny(int64_t* channel, void* buffer, uint64_t capacity, uint64_t* count) {
    NLockGuard guard(core_->lock);
    if (count) *count = 0;
    if (socketClosed_) return NResultFail;
    if (readCopying_) {
        copyWaiter_ = true;
        return NResultSocketEmpty;
    }
    // Round robin from the channel after the one read last.
    auto start = receiveChannels_.lower_bound(readCursor_);
    for (int pass = 0; pass < 2; ++pass) {
        auto it = pass == 0 ? start : receiveChannels_.begin();
        auto end = pass == 0 ? receiveChannels_.end() : start;
        for (; it != end; ++it) {
            if (!it->second.readable()) continue;
            if (channel) *channel = int64_t(it->second.id);
            readCursor_ = it->second.id + 1;
            return readFrom(it->second, buffer, capacity, count, guard);
        }
    }
    return readFailure();
}

NResult NUDPConnection::writeChannel(uint64_t channel, const void* bytes, uint64_t length, uint64_t* count) {
    NLockGuard guard(core_->lock);
    if (count) *count = 0;
    if (channel > kMaxChannel) return NResultInvalidArguments;
    if (socketClosed_) return NResultFail;
    if (state_ == kDone) return result_ != NResultOK ? result_ : NResultSocketResetByPeer;
    if (peerClosed_) return NResultSocketResetByPeer;
    if (state_ != kEstablished) return NResultSocketInProgress;
    if (length == 0) return NResultOK;
    if (writeCopying_ > 0) {
        copyWaiter_ = true;
        return NResultSocketInProgress;
    }
    uint64_t room = writeRoom();
    if (room == 0) return NResultSocketInProgress;
    SendStream* stream = sendChannel(channel, true);
    if (!stream) return NResultInvalidArguments;
    const uint64_t n = std::min(length, room);
    if (unackedTotal_ == 0 && loss_.empty()) lastProgress_ = core_->now();
    // Counted unacknowledged at once, so a close waits for these bytes.
    unackedTotal_ += n;
    writePieces_.clear();
    stream->reserve(n, writePieces_);
    writeCopying_ = n;
    guard.unlock();
    // A long write goes around the cache: the engine's thread reads it next, from memory.
    auto* from = static_cast<const uint8_t*>(bytes);
    for (const ByteQueue::Piece& piece : writePieces_) {
        if (n >= kStreamingWrite)
            copyStreaming(piece.bytes, from, piece.length);
        else
            std::memcpy(piece.bytes, from, piece.length);
        from += piece.length;
    }
    guard.relock();
    stream->commit();
    totalWritten_ += n;
    writeCopying_ = 0;
    copyEnded();
    if (count) *count = n;
    core_->wakeEngine();
    return NResultOK;
}

uint64_t NUDPConnection::bufferedBytes(int64_t channel) {
    NLockGuard guard(core_->lock);
    if (channel < 0) return unackedTotal_;
    auto it = sendChannels_.find(uint64_t(channel));
    return it == sendChannels_.end() ? 0 : it->second.buffered();
}

NResult NUDPConnection::waitForBuffered(int64_t channel, uint64_t limit, int64_t timeoutMicroseconds,
                                        const std::function<bool()>& stop) {
    const int64_t deadline = NClock::monotonicMicroseconds() + std::max<int64_t>(0, timeoutMicroseconds);
    for (;;) {
        {
            NLockGuard guard(core_->lock);
            if (state_ == kDone) return result_ != NResultOK ? result_ : NResultFail;
        }
        if (bufferedBytes(channel) <= limit) return NResultOK;
        int64_t left = deadline - NClock::monotonicMicroseconds();
        if (left <= 0) return NResultSocketInProgress;
        NRef<NUDPConnection> self(this);
        NLockGuard guard(core_->lock);
        NWaitCancellation cancellation([self] { self->signalAll(); });
        if (cancellation.cancelled() || (stop && stop())) return NResultCancelled;
        // The loop looks at the state and the deadline itself.
        (void)changed_.waitWithTimeout(core_->lock, std::max(0.001, left / 1.0e6));
        if (cancellation.cancelled() || (stop && stop())) return NResultCancelled;
    }
}

void NUDPConnection::setPriority(uint64_t channel, int32_t priority) {
    NLockGuard guard(core_->lock);
    if (SendStream* stream = sendChannel(channel, true)) stream->priority = priority;
}

int32_t NUDPConnection::priority(uint64_t channel) {
    NLockGuard guard(core_->lock);
    auto it = sendChannels_.find(channel);
    return it == sendChannels_.end() ? SendStream::kDefaultPriority : it->second.priority;
}

NNetworkRateInfo NUDPConnection::rateInfo() {
    NLockGuard guard(core_->lock);
    NNetworkRateInfo info;
    info.roundTripTime = rtt_.smoothed();
    info.rate = deliveryRate_;
    info.bufferedBytes = int64_t(unackedTotal_);
    info.time = NClock::monotonicMicroseconds();
    return info;
}

// ---- packet protection ----

bool NUDPConnection::keyCipher(const uint8_t* key, uint8_t direction, PacketCipher& cipher) {
    uint8_t derived[16];
    const uint8_t* clientSalt = client_ ? localSalt_ : remoteSalt_;
    const uint8_t* serverSalt = client_ ? remoteSalt_ : localSalt_;
    bool done = deriveDirectionKey(key, clientSalt, serverSalt, direction, derived) &&
                cipher.setKey(derived, direction);
    std::memset(derived, 0, sizeof(derived));
    return done;
}

void NUDPConnection::failUnreadPlain() {
    nlog(kNUDPConnectionTag, this, kNLogLevelWarn,
         "unread plain data when switching to encryption, failing.");
    if (readCopying_)
        discardAfterRead_ = true;  // the reader's bytes stay in place until its copy ends
    else
        for (auto& channel : receiveChannels_) channel.second.discard();
    closeQueued_ = true;
    closeCode_ = kCloseAbort;
    finish(NResultFail);
    core_->wakeEngine();
}

NResult NUDPConnection::enableReadEncryption(const uint8_t* key, uint64_t length) {
    NLockGuard guard(core_->lock);
    if (!key || length != 16) return NResultInvalidArguments;
    if (state_ != kEstablished && state_ != kClosing) return NResultFail;
    nlog(kSocketTag, this, kNLogLevelDebug, "enabling read encryption");
    // Bytes that came in clear and were not read yet lie past the point where both sides switch:
    // they cannot be trusted, and the peer will not send them again.
    for (auto& entry : receiveChannels_) {
        if (entry.second.holdsAny()) {
            failUnreadPlain();
            return NResultFail;
        }
    }
    uint8_t peerDirection = client_ ? kDirectionFromAccepting : kDirectionFromConnecting;
    if (!keyCipher(key, peerDirection, readCipher_)) {  // the peer's packets
        nlog(kNUDPConnectionTag, this, kNLogLevelWarn, "failed to set up read encryption.");
        return NResultFail;
    }
    for (auto& entry : receiveChannels_) entry.second.sealedFrom = entry.second.readOffset;
    readSealed_ = true;
    return NResultOK;
}

NResult NUDPConnection::enableWriteEncryption(const uint8_t* key, uint64_t length) {
    NLockGuard guard(core_->lock);
    if (!key || length != 16) return NResultInvalidArguments;
    if (state_ != kEstablished && state_ != kClosing) return NResultFail;
    nlog(kSocketTag, this, kNLogLevelDebug, "enabling write encryption");
    uint8_t ownDirection = client_ ? kDirectionFromConnecting : kDirectionFromAccepting;
    if (!keyCipher(key, ownDirection, writeCipher_)) {  // this side's packets
        nlog(kNUDPConnectionTag, this, kNLogLevelWarn, "failed to set up write encryption.");
        return NResultFail;
    }
    // What was written so far travels as it would have; everything after it sealed.
    for (auto& entry : sendChannels_) entry.second.plainBelow = entry.second.end;
    writeSealed_ = true;
    return NResultOK;
}

// ---- ending ----

void NUDPConnection::close() {
    NLockGuard guard(core_->lock);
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
                closeDeadline_ = core_->now() + kCloseLinger;
                closeCode_ = kCloseClean;
            }
            break;
        default:
            break;
    }
    signalAll();
    core_->wakeEngine();
}

void NUDPConnection::abort(NResult result) {
    NLockGuard guard(core_->lock);
    if (state_ == kDone) return;
    if ((state_ == kEstablished || state_ == kClosing) && !peerClosed_) {
        closeQueued_ = true;
        closeCode_ = kCloseAbort;
    }
    finish(result);
    core_->wakeEngine();
}

void NUDPConnection::setConnectWatcher(MNUDPSocketEvents* socket) {
    NRef<MNUDPSocketEvents> old;
    {
        NLockGuard guard(core_->lock);
        old = std::move(connectWatcher_);
        if (socket && (state_ == kConnecting || state_ == kHandshake)) {
            connectWatcher_ = NRef<MNUDPSocketEvents>(socket);
        } else if (socket) {
            // Already decided: tell it in the engine's next round.
            core_->connectNotices.emplace_back(NRef<MNUDPSocketEvents>(socket),
                                               state_ == kDone ? result_ : NResultOK);
            core_->wakeEngine();
        }
    }
}

void NUDPConnection::finish(NResult result) {
    if (state_ == kDone) return;
    const bool wasConnecting = state_ == kConnecting;
    // A connection that acknowledged the peer's close lingers a little: the peer repeats its close
    // when that acknowledgement was lost, and gets one again instead of waiting out its close time.
    if ((state_ == kEstablished || state_ == kClosing) && remoteId_ != 0 && peerClosed_)
        drainUntil_ = core_->now() + drainTime();
    state_ = kDone;
    result_ = result;
    loss_.clear();
    if (result != NResultOK && result != NResultEOF)
        nlog(kNUDPConnectionTag, this, kNLogLevelInfo, "connection ended with [%d].",
             static_cast<int>(result));
    if (connectWatcher_ && wasConnecting) {
        core_->connectNotices.emplace_back(std::move(connectWatcher_),
                                           result != NResultOK ? result : NResultFail);
    }
    connectWatcher_.reset();
    signalAll();
}

SendStream* NUDPConnection::sendChannel(uint64_t id, bool create) {
    auto it = sendChannels_.find(id);
    if (it != sendChannels_.end()) return &it->second;
    if (!create || sendChannels_.size() >= kMaxChannels) return nullptr;
    SendStream& stream = sendChannels_[id];
    stream.id = id;
    stream.plainBelow = writeSealed_ ? 0 : UINT64_MAX;
    return &stream;
}

ReceiveStream* NUDPConnection::receiveChannel(uint64_t id, bool create) {
    auto it = receiveChannels_.find(id);
    if (it != receiveChannels_.end()) return &it->second;
    if (!create || receiveChannels_.size() >= kMaxChannels) return nullptr;
    ReceiveStream& stream = receiveChannels_[id];
    stream.id = id;
    return &stream;
}
