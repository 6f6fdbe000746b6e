#include "net/NUDPCore.h"

#include <algorithm>
#include <cstring>

#include "foundation/NLogger.h"
#include "foundation/core/NRandom.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NWaitCancellation.h"

using namespace nudp;

namespace {

constexpr char kNUDPCoreTag[] = "NUDP";
constexpr int64_t kLongestWait = 1000000;  // the engine looks at its socket at least once a second

}  // namespace

NUDPCore::NUDPCore(NRecursiveLock& lock, int32_t socketFamily, std::function<void()> wake, Clock clock)
    : context_(lock, std::move(wake), std::move(clock)),
      lock_(lock),
      family_(socketFamily),
      statistics_(context_.statistics) {
    context_.confirmed = [this](NUDPConnection* connection) { connectionConfirmed(connection); };
}

NUDPCore::~NUDPCore() {
    connections_.clear();
}

uint32_t NUDPCore::newConnectionId() {
    for (;;) {
        uint32_t id = nrandomUInt32();
        if (id != 0 && connections_.find(id) == connections_.end()) return id;
    }
}

// ---- the listener ----

NRef<NUDPConnection> NUDPCore::connect(NSocketEndpoint* peer, NResult* result) {
    const PeerAddress address = PeerAddress::fromEndpoint(peer, family_);
    if (!peer || !peer->hasValidPort() || peer->port() == 0 || !address.valid()) {
        if (result) *result = NResultInvalidArguments;
        return nullptr;
    }
    NRef<NUDPConnection> connection;
    {
        NLockGuard guard(lock_);
        connection = NRef<NUDPConnection>::adoptNew(
            new NUDPConnection(&context_, peer, address, newConnectionId(), true, now()));
        connections_[connection->localId_] = connection;
    }
    nlog(kNUDPCoreTag, connection.get(), kNLogLevelDebug, "connecting to %N.", peer);
    wake();
    if (result) *result = NResultSocketInProgress;
    return connection;
}

NResult NUDPCore::listen(MNUDPSocketEvents* owner, int32_t backlog) {
    NLockGuard guard(lock_);
    if (listener_.owner && listener_.owner != owner) return NResultSocketAddressInUse;
    if (!listener_.owner && !tokens_.rekey()) {
        nlog(kNUDPCoreTag, nullptr, kNLogLevelWarn, "cannot make the key of address-validation tokens.");
        return NResultFail;
    }
    listener_.owner = owner;
    listener_.backlog = std::max(1, std::min(backlog, kMaxBacklog));
    return NResultOK;
}

void NUDPCore::stopListening(MNUDPSocketEvents* owner) {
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

NRef<NUDPConnection> NUDPCore::takeAccepted(MNUDPSocketEvents* owner) {
    NLockGuard guard(lock_);
    if (listener_.owner != owner || listener_.ready.empty()) return nullptr;
    NRef<NUDPConnection> connection = listener_.ready.front();
    listener_.ready.erase(listener_.ready.begin());
    return connection;
}

bool NUDPCore::hasAccepted(MNUDPSocketEvents* owner) {
    NLockGuard guard(lock_);
    return listener_.owner == owner && !listener_.ready.empty();
}

NResult NUDPCore::waitAcceptable(MNUDPSocketEvents* owner, double seconds) {
    NLockGuard guard(lock_);
    return nwaitUntil(
        acceptChanged_, lock_, seconds, NResultSocketEmpty,
        [&] { return listener_.owner != owner || !listener_.ready.empty(); },
        [this] { acceptChanged_.signal(); });
}

void NUDPCore::setAcceptWatcher(MNUDPSocketEvents* owner, MNUDPSocketEvents* watcher) {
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

NUDPStatistics NUDPCore::statistics() {
    NLockGuard guard(lock_);
    NUDPStatistics statistics = statistics_;
    statistics.halfOpen = 0;
    for (auto& entry : connections_)
        if (!entry.second->client_ && entry.second->state_ == NUDPConnection::kHandshake)
            ++statistics.halfOpen;
    return statistics;
}

void NUDPCore::setTokenSlotSource(std::function<uint64_t()> source) {
    NLockGuard guard(lock_);
    tokenSlotSource_ = std::move(source);
}

uint64_t NUDPCore::tokenSlot() {
    if (tokenSlotSource_) return tokenSlotSource_();
    return uint64_t(now() / kTokenSlotMicroseconds);
}

bool NUDPCore::makeToken(NSocketEndpoint* peer, uint32_t clientId, uint64_t slot, uint8_t out[kTokenSize]) {
    NSocketAddress* address = peer->addressNoRetain();
    if (!address || !peer->hasValidPort()) return false;
    return tokens_.make(address->bytes(), address->byteCount(), uint16_t(peer->port()), clientId, slot, out);
}

void NUDPCore::connectionConfirmed(NUDPConnection* connection) {
    if (!listener_.owner) {
        connection->closeQueued_ = true;
        connection->closeCode_ = kCloseAbort;
        connection->finish(NResultFail);
        return;
    }
    nlog(kNUDPCoreTag, connection, kNLogLevelDebug, "accepted %N.", connection->peer_.get());
    listener_.ready.emplace_back(connection);
    acceptNotice_ = true;
    acceptChanged_.signal();
}

// ---- hellos ----

void NUDPCore::sendPlain(const PeerAddress& peer, const Header& header, const uint8_t* body, size_t length) {
    uint8_t datagram[kBaseDatagram];
    putHeader(datagram, header);
    if (length) std::memcpy(datagram + kHeaderSize, body, length);
    plainOut_.add(peer, datagram, kHeaderSize + length);
}

bool NUDPCore::refuseOldHello(const uint8_t* bytes, size_t length, const PeerAddress& sender) {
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
    nlog(kNUDPCoreTag, nullptr, kNLogLevelDebug, "refused a hello of version %d.", int(kPreviousVersion));
    return true;
}

bool NUDPCore::validateHello(const Header& header, const Hello& hello, NSocketEndpoint* sender,
                             const PeerAddress& address) {
    // Nothing is kept for a hello until its sender proved it receives at its address: the first
    // hello only earns a token, whose repetition in the next hello is that proof.
    const uint64_t slot = tokenSlot();
    if (hello.tokenLength == 0) {
        uint8_t token[kTokenSize];
        if (!makeToken(sender, header.source, slot, token)) {
            ++statistics_.refusedPackets;
            return false;
        }
        Header retry;
        retry.type = kPacketRetry;
        retry.destination = header.source;
        retry.source = 0;
        sendPlain(address, retry, token, kTokenSize);
        ++statistics_.retriesSent;
        return false;
    }
    NSocketAddress* socketAddress = sender->addressNoRetain();
    if (!socketAddress || !sender->hasValidPort() ||
        !tokens_.check(hello.token, hello.tokenLength, socketAddress->bytes(), socketAddress->byteCount(),
                       uint16_t(sender->port()), header.source, slot)) {
        ++statistics_.invalidTokens;
        nlog(kNUDPCoreTag, nullptr, kNLogLevelDebug, "dropped a hello with an invalid token from %N.",
             sender);
        return false;
    }
    return true;
}

bool NUDPCore::helloRepeated(const Header& header, const PeerAddress& sender, int64_t now, size_t* pending) {
    *pending = listener_.ready.size();
    for (auto& entry : connections_) {
        NUDPConnection* connection = entry.second.get();
        if (connection->client_) continue;
        if (connection->remoteId_ == header.source && connection->address_ == sender) {
            // The client did not get the reply yet.
            if (connection->state_ == NUDPConnection::kHandshake) connection->handshakeNext_ = now;
            return true;
        }
        if (connection->state_ == NUDPConnection::kHandshake) ++*pending;
    }
    return false;
}

void NUDPCore::acceptHello(const Header& header, const Hello& hello, NSocketEndpoint* sender,
                           const PeerAddress& address, int64_t now) {
    NRef<NUDPConnection> connection = NRef<NUDPConnection>::adoptNew(
        new NUDPConnection(&context_, sender, address, newConnectionId(), false, now));
    connection->remoteId_ = header.source;
    std::memcpy(connection->remoteSalt_, hello.salt, kSaltSize);
    connection->peerMaxData_ = hello.window;
    connection->peerAccepts(hello.maxDatagram);
    connection->lastReceived_ = now;
    connections_[connection->localId_] = connection;
    ++statistics_.handshakesStarted;
    nlog(kNUDPCoreTag, connection.get(), kNLogLevelDebug, "connection request from %N.", sender);
}

void NUDPCore::handleHello(const Header& header, const uint8_t* body, size_t length,
                           const PeerAddress& sender, int64_t now) {
    Hello hello;
    NRef<NSocketEndpoint> endpoint = sender.endpoint();
    if (header.destination != 0 || header.source == 0 || !endpoint || !getHello(body, length, &hello)) {
        ++statistics_.foreignDatagrams;
        return;
    }
    if (listener_.owner && !validateHello(header, hello, endpoint.get(), sender)) return;
    size_t pending = 0;
    if (helloRepeated(header, sender, now, &pending)) return;
    if (!listener_.owner || pending >= size_t(listener_.backlog)) {
        Header reset;
        reset.type = kPacketReset;
        reset.destination = header.source;
        reset.source = 0;
        sendPlain(sender, reset, nullptr, 0);
        return;
    }
    acceptHello(header, hello, endpoint.get(), sender, now);
}

// ---- datagrams in ----

void NUDPCore::handleControl(NUDPConnection* connection, const Header& header, const uint8_t* body,
                             size_t length, int64_t now) {
    switch (header.type) {
        case kPacketHelloReply: {
            Hello hello;
            if (!connection->client_ || header.source == 0 || !getHello(body, length, &hello)) {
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
            connection->handleRetry(body, length, now);
            return;
        case kPacketReset:
            if (connection->client_ && connection->state_ == NUDPConnection::kConnecting) {
                nlog(kNUDPCoreTag, connection, kNLogLevelDebug, "connection refused by %N.",
                     connection->peer_.get());
                connection->finish(NResultSocketConnectionRefused);
            } else {
                ++statistics_.refusedPackets;
            }
            return;
        default:
            ++statistics_.refusedPackets;
            return;
    }
}

void NUDPCore::input(uint8_t* bytes, size_t length, const PeerAddress& sender, int64_t now,
                     ReceiveBlock* block) {
    Header header;
    if (!getHeader(bytes, length, &header)) {
        if (!refuseOldHello(bytes, length, sender)) ++statistics_.foreignDatagrams;
        return;
    }
    if (header.type == kPacketHello) {
        handleHello(header, bytes + kHeaderSize, length - kHeaderSize, sender, now);
        return;
    }
    auto found = connections_.find(header.destination);
    if (found == connections_.end() || found->second->address_ != sender) {
        ++statistics_.foreignDatagrams;
        return;
    }
    NUDPConnection* connection = found->second.get();
    if (header.type == kPacketData)
        connection->handlePacket(header, bytes, length, now, block);
    else
        handleControl(connection, header, bytes + kHeaderSize, length - kHeaderSize, now);
}

// ---- datagrams out ----

bool NUDPCore::outputConnection(NUDPConnection* connection, int64_t now, DatagramBatch& out) {
    connection->runTimers(now);
    connection->transmit(now, out);
    if (connection->signalPending_) {
        connection->signalPending_ = false;
        woken_.emplace_back(connection);
    }
    const bool gone = connection->state_ == NUDPConnection::kDone && !connection->closeQueued_ &&
                      !connection->ackNow_ && now >= connection->drainUntil_;
    if (gone && connection->connectWatcher_)
        context_.connectNotices.emplace_back(std::move(connection->connectWatcher_), connection->result_);
    return gone;
}

void NUDPCore::output(int64_t now, DatagramBatch& out) {
    for (size_t i = 0; i < plainOut_.count(); ++i) {
        const auto& entry = plainOut_.entries()[i];
        out.add(plainOut_.peers()[entry.peer], plainOut_.bytes(entry), entry.length);
    }
    plainOut_.clear();
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (outputConnection(it->second.get(), now, out))
            it = connections_.erase(it);
        else
            ++it;
    }
}

int64_t NUDPCore::nextTimeout(int64_t now) {
    int64_t next = now + kLongestWait;
    if (!plainOut_.empty() || acceptNotice_ || !context_.connectNotices.empty()) return now;
    for (auto& entry : connections_) next = std::min(next, entry.second->nextTimer(now));
    return next;
}

void NUDPCore::failAll(NResult result) {
    for (auto& entry : connections_) entry.second->finish(result);
}

void NUDPCore::takeNotices(Notices& notices) {
    for (auto& notice : context_.connectNotices)
        notices.connects.emplace_back(std::move(notice.first), notice.second);
    context_.connectNotices.clear();
    if (acceptNotice_) {
        acceptNotice_ = false;
        notices.acceptWatcher = listener_.watcher;
    }
    for (auto& connection : woken_) notices.woken.push_back(std::move(connection));
    woken_.clear();
}

void NUDPCore::Notices::wake() {
    for (auto& connection : woken) connection->signalAll();
    woken.clear();
}
