// The direct streams of QDHyperConnection and their encryption check: before a direct socket (TCP to
// a TCP entry point, or reliable UDP over the peer-to-peer path) is handed to the session, each side
// sends a hello, its machine uid and the connection's token sealed (AES-GCM) with the gateway's key,
// and takes the socket only when the other side's hello decrypts to the token and the machine uid the
// tunnel server reported for the peer. The client opens the exchange, the server answers.
#include <cstring>

#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NPropertyList.h"
#include "net/NSocketNUDP.h"
#include "peerlink/QDHyperConnection.h"

namespace {

constexpr char kQDHyperConnectionDirectTag[] = "QDHyperConn";
// Authenticated with every hello, so no other sealed message of the connection opens as one.
constexpr char kQDHyperHelloLabel[] = "QDHyperConn hello";

bool sameText(NString* a, NString* b) {
    return a && b && a->isEqual(b);
}

bool isReliableUDP(NSocket* socket) {
    return ncast<NSocketNUDP>(socket) != nullptr;
}

}  // namespace

bool QDHyperConnection::directPathsAllowed(const char* what) {
    if (cryptor_) return true;
    nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "no encryption check with this peer, no %s",
         what);
    return false;
}

void QDHyperConnection::makeCryptor() {
    cryptor_ = nullptr;
    if (!peerInfo_ || !peerInfo_->cryptMethods()) return;
    const uint64_t length = cryptKey_ ? cryptKey_->length() : 0;
    if (length == 16 || length == 24 || length == 32)
        cryptor_ = NAESGCM::sealerWithKey(cryptKey_->bytes(), int32_t(length * 8));
    if (!cryptor_)
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelInfo,
             "no usable key of [%llu] bytes for the peer's crypt methods",
             static_cast<unsigned long long>(length));
}

NRef<NData> QDHyperConnection::makeHello() {
    if (!cryptor_) return nullptr;
    NRef<NMutableDictionary> identity = NMutableDictionary::dictionary();
    identity->setObjectForKey(ownMachineUid_.get(), NSTR("machine_uid"));
    if (token_) identity->setObjectForKey(token_.get(), NSTR("token"));
    NRef<NData> plist = NPropertyList::dataWithPropertyListFlagged(identity.get(), kNPropertyListWriteUnique);
    // At least one random byte follows the property list: at most 1019 bytes of it.
    if (!plist || plist->length() + kQDHyperHelloPrefixLength >= kQDHyperHelloLength) {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelWarn, "identity too long for the hello");
        return nullptr;
    }
    uint8_t block[kQDHyperHelloLength];
    const uint64_t length = plist->length();
    block[0] = uint8_t(length);
    block[1] = uint8_t(length >> 8);
    block[2] = uint8_t(length >> 16);
    block[3] = uint8_t(length >> 24);
    std::memcpy(block + kQDHyperHelloPrefixLength, plist->bytes(), length);
    const uint64_t used = kQDHyperHelloPrefixLength + length;
    if (nrandomBytesOrFail(block + used, kQDHyperHelloLength - used) != NResultOK) return nullptr;
    return cryptor_->sealData(block, kQDHyperHelloLength, kQDHyperHelloLabel, sizeof kQDHyperHelloLabel - 1);
}

NResult QDHyperConnection::checkHello(NData* received) {
    if (!received || !cryptor_) return NResultFail;
    if (received->length() != kQDHyperHelloWireLength) {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "Unaligned reply");
        return NResultFail;
    }
    uint8_t block[kQDHyperHelloLength];
    if (cryptor_->open(received->bytes(), received->length(), kQDHyperHelloLabel,
                       sizeof kQDHyperHelloLabel - 1, block) != NResultOK) {
        // Another key, or bytes changed on the way.
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "Bad token or machine uid");
        return NResultFail;
    }
    const uint64_t length =
        uint64_t(block[0]) | uint64_t(block[1]) << 8 | uint64_t(block[2]) << 16 | uint64_t(block[3]) << 24;
    if (length + kQDHyperHelloPrefixLength > kQDHyperHelloLength) return NResultFail;
    NRef<NObject> plist =
        NPropertyList::binaryPropertyListWithBytes(block + kQDHyperHelloPrefixLength, length);
    NDictionary* identity = ncast<NDictionary>(plist.get());
    NRef<NString> token = identity ? identity->stringForKey(NSTR("token")) : nullptr;
    NRef<NString> machine = identity ? identity->stringForKey(NSTR("machine_uid")) : nullptr;
    NRef<NString> expected = peerInfo_ ? peerInfo_->machineUid() : nullptr;
    if (!sameText(token.get(), token_.get()) || !sameText(machine.get(), expected.get())) {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "Bad token or machine uid");
        return NResultFail;
    }
    return NResultOK;
}

void QDHyperConnection::removeStream(NMutableArray* streams, NIOStream* stream) {
    const uint64_t index = streams->indexOfObject(stream);
    if (index != NNotFound) streams->removeObjectAtIndex(index);
}

// ---- the client ----

void QDHyperConnection::startClientDirectStream(NSocket* socket) {
    nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "starting client direct stream");
    NRef<NIOStream> stream = NIOStream::initWithSocket(runLoop_.get(), socket, "client direct stream");
    NRef<NData> hello = makeHello();
    if (!stream) return;
    clientDirectStreams_->addObject(stream.get());
    NRef<NIOStream::ReadHandler> read =
        NSelectorBase::selectorWithMethod(this, &QDHyperConnection::clientDirectStreamRead)
            ->bindArguments(NRef<NSocket>(socket));
    if (!hello || stream->writeBytes(hello->bytes(), hello->length(), nullptr) != NResultOK ||
        stream->readLength(kQDHyperHelloWireLength, read.get()) != NResultOK) {
        clientDirectStreamRead(NRef<NSocket>(socket), stream, nullptr, NResultFail);
    }
}

void QDHyperConnection::clientDirectStreamRead(NRef<NSocket> socket, NRef<NIOStream> stream, NRef<NData> data,
                                               int32_t status) {
    if (cancelled_ || cancelRequested_ || established_) {
        // Another path won (or the connection ended): this socket is not used.
        stream->stop();
        removeStream(clientDirectStreams_.get(), stream.get());
        if (!cancelled_ && !cancelRequested_) socket->close();
        return;
    }
    if (status != NResultOK || checkHello(data.get()) != NResultOK) {
        NRef<NSocketEndpoint> remote = socket->remoteEndpoint();
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug,
             "client direct stream %N read fail, ignoring", remote.get());
        stream->stop();
        removeStream(clientDirectStreams_.get(), stream.get());
        if (socket != nudpSocket_) socket->close();
        if (clientDirectStreams_->count() == 0) {
            nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug,
                 "all direct streams failed, proceeding to tunnel");
            stopAttemptsAndStartTunnel();
        }
        return;
    }
    NRef<NSocketEndpoint> remote = socket->remoteEndpoint();
    const int32_t mode = isReliableUDP(socket.get()) ? kQDHyperModeUDP : kQDHyperModeTCP;
    {
        NLockGuard guard(infoLock_);
        remoteEndpoint_ = remote;
    }
    nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug,
         "client direct stream read, we're ready %s mode at remote %N", modeLabel(mode), remote.get());
    stream->stop();
    removeStream(clientDirectStreams_.get(), stream.get());
    // establishWithSocket stops the attempts, cancels the transport selection and the failure timer.
    establishWithSocket(mode, socket.get(), false);
}

// ---- the server ----

void QDHyperConnection::tcpAccepted(NRef<NSocket> listener, int32_t status, NRef<NSocket> accepted) {
    if (cancelled_ || cancelRequested_) {
        if (accepted) accepted->close();
        return;
    }
    if (status != NResultOK || !accepted) {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "local tcp accept fail, ignoring");
        // A failed accept ends the arming: arm again, the entry point stays open.
        NRef<NSocket::AcceptHandler> again =
            NSelectorBase::selectorWithMethod(this, &QDHyperConnection::tcpAccepted);
        if (tcpListeners_ && tcpListeners_->containsObject(listener.get()))
            (void)listener->acceptAsync(runLoop_.get(), again.get(),
                                        "hyper tcp accept");  // a refusal ends it
        return;
    }
    if (established_) {
        accepted->close();
        return;
    }
    NRef<NSocketEndpoint> local = listener->localEndpoint();
    nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "agent tcp accepted on %N", local.get());
    listenerOfAccepted_.emplace_back(accepted, listener);
    startServerDirectStream(accepted.get());
}

void QDHyperConnection::nudpAccepted(NRef<NSocket> listener, int32_t status, NRef<NSocket> accepted) {
    if (cancelled_ || cancelRequested_) {
        if (accepted) accepted->close();
        return;
    }
    if (status != NResultOK || !accepted) {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "main %s accept fail, ignoring",
             listener->className());
        NRef<NSocket::AcceptHandler> again =
            NSelectorBase::selectorWithMethod(this, &QDHyperConnection::nudpAccepted);
        if (listener == nudpSocket_)
            (void)listener->acceptAsync(runLoop_.get(), again.get(),
                                        "QDHyperConnection p2p udp accept");  // as above
        return;
    }
    if (established_) {
        accepted->close();
        return;
    }
    nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "agent udp accepted");
    startServerDirectStream(accepted.get());
}

void QDHyperConnection::startServerDirectStream(NSocket* socket) {
    nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "starting server direct stream new %N", socket);
    NRef<NIOStream> stream = NIOStream::initWithSocket(runLoop_.get(), socket, "server direct stream");
    if (!stream) return;
    serverDirectStreams_->addObject(stream.get());
    NRef<NIOStream::ReadHandler> read =
        NSelectorBase::selectorWithMethod(this, &QDHyperConnection::serverDirectStreamRead)
            ->bindArguments(NRef<NSocket>(socket));
    if (!cryptor_ || stream->readLength(kQDHyperHelloWireLength, read.get()) != NResultOK) {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "server direct stream read fail");
        dropServerDirectStream(stream.get(), socket);
    }
}

void QDHyperConnection::dropServerDirectStream(NIOStream* stream, NSocket* socket) {
    // One stream that fails (a stranger at an entry point, a broken connection) is dropped; the
    // listeners and the other streams go on, and the client falls back on its own.
    stream->stop();
    removeStream(serverDirectStreams_.get(), stream);
    for (auto it = listenerOfAccepted_.begin(); it != listenerOfAccepted_.end(); ++it) {
        if (it->first == socket) {
            listenerOfAccepted_.erase(it);
            break;
        }
    }
    socket->close();
}

void QDHyperConnection::serverDirectStreamRead(NRef<NSocket> socket, NRef<NIOStream> stream, NRef<NData> data,
                                               int32_t status) {
    if (cancelled_ || cancelRequested_ || established_) {
        stream->stop();
        removeStream(serverDirectStreams_.get(), stream.get());
        if (!cancelled_ && !cancelRequested_) socket->close();
        return;
    }
    if (status != NResultOK) {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "server direct stream read fail");
        dropServerDirectStream(stream.get(), socket.get());
        return;
    }
    if (checkHello(data.get()) != NResultOK) {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "encryption check fail");
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "server direct stream read fail");
        dropServerDirectStream(stream.get(), socket.get());
        return;
    }
    if (answeringStream_) {
        // The client reads answers on every stream it opened and takes the first that arrives: a
        // second answer could reach it first, and the two sides would keep different sockets.
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug,
             "server direct stream: another stream is being answered, closing");
        dropServerDirectStream(stream.get(), socket.get());
        return;
    }
    nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "server direct stream writing new");
    NRef<NData> hello = makeHello();
    NRef<NIOStream::WriteCompletion> written =
        NSelectorBase::selectorWithMethod(this, &QDHyperConnection::serverDirectStreamWritten)
            ->bindArguments(socket);
    answeringStream_ = stream;
    if (!hello || stream->writeBytes(hello->bytes(), hello->length(), written.get()) != NResultOK) {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "server direct stream write fail");
        answeringStream_ = nullptr;
        dropServerDirectStream(stream.get(), socket.get());
        reportProtoFailureHeldForAnswer();
    }
}

void QDHyperConnection::serverDirectStreamWritten(NRef<NSocket> socket, NRef<NIOStream> stream,
                                                  int32_t status) {
    if (cancelled_ || cancelRequested_ || established_) {
        stream->stop();
        removeStream(serverDirectStreams_.get(), stream.get());
        if (!cancelled_ && !cancelRequested_) socket->close();
        return;
    }
    if (stream == answeringStream_) answeringStream_ = nullptr;
    if (status != NResultOK) {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug, "server direct stream write fail");
        dropServerDirectStream(stream.get(), socket.get());
        reportProtoFailureHeldForAnswer();
        return;
    }
    acceptedListener_ = nullptr;
    for (const auto& entry : listenerOfAccepted_) {
        if (entry.first == socket) acceptedListener_ = entry.second;
    }
    NRef<NSocketEndpoint> local = socket->localEndpoint();
    if (acceptedListener_) {
        NRef<NSocketEndpoint> listening = acceptedListener_->localEndpoint();
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug,
             "server direct stream written %N, listener tcp %N, we're ready", local.get(), listening.get());
    } else {
        nlog(kQDHyperConnectionDirectTag, this, kNLogLevelDebug,
             "server direct stream written %N, nudp, we're ready", local.get());
    }
    stream->stop();
    removeStream(serverDirectStreams_.get(), stream.get());
    establishWithSocket(isReliableUDP(socket.get()) ? kQDHyperModeUDP : kQDHyperModeTCP, socket.get(), true);
}
