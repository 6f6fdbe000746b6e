#include "peerlink/QDHyperConnection.h"

#include "foundation/containers/NGUID.h"
#include "foundation/core/NLog.h"
#include "net/NIOPlistStream.h"
#include "net/NSocketNUDP.h"
#include "net/NSocketStream.h"

namespace {

constexpr char kQDHyperConnectionTag[] = "QDHyperConn";

// The remote endpoint of the connection under a message stream, or null.
NRef<NSocketEndpoint> streamRemoteEndpoint(NIOPlistStream* stream) {
    NRef<NInputStream> input = stream ? stream->inputStream() : nullptr;
    NRef<NSocket> socket = input ? NSocketInputStream::socketOfStream(input.get()) : nullptr;
    if (!socket) {
        MStreamSocketInfo* info = ncast<MStreamSocketInfo>(input.get());
        socket = info ? info->socket() : nullptr;
    }
    return socket ? socket->remoteEndpoint() : nullptr;
}

}  // namespace

QDHyperConnection::QDHyperConnection(NString* token, NArray* tunnels, NString* ownMachineUid,
                                     NString* targetMachineUid, QDHyperSettings* settings, NData* cryptKey)
    : token_(token),
      tunnels_(tunnels),
      ownMachineUid_(ownMachineUid),
      targetMachineUid_(targetMachineUid),
      settings_(settings ? NRef<QDHyperSettings>(settings) : QDHyperSettings::settings()),
      cryptKey_(cryptKey),
      isClient_(targetMachineUid != nullptr),
      serverDirectStreams_(NMutableArray::array()),
      clientDirectStreams_(NMutableArray::array()) {
    nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "ctor.");
    if (!ownMachineUid_) {
        ownMachineUid_ = NGUID::createRandom()->UUIDString();
        nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "using generated machineid");
    }
}

QDHyperConnection::~QDHyperConnection() {
    cancelRequested_ = true;
    cancelSteps();
    if (natPunch_) natPunch_->stop();
    nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "dtor");
}

NRef<QDHyperConnection> QDHyperConnection::connectionWithToken(NString* token, NArray* tunnels,
                                                               NString* ownMachineUid,
                                                               NString* targetMachineUid,
                                                               QDHyperSettings* settings, NData* cryptKey) {
    return NRef<QDHyperConnection>::adoptNew(
        new QDHyperConnection(token, tunnels, ownMachineUid, targetMachineUid, settings, cryptKey));
}

void* QDHyperConnection::cast(const char* token) {
    N_CAST_AS(QDHyperConnection)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDHyperConnectionInfo)
    return nullptr;
}

void QDHyperConnection::setInterfaceList(NNetIfaceList* list) {
    interfaceList_ = NRef<NNetIfaceList>(list);
}

void QDHyperConnection::setUDPMaker(QDHyperUDPMaker* maker) {
    udpMaker_ = NRef<QDHyperUDPMaker>(maker);
}

void QDHyperConnection::setTimeScale(double scale) {
    timeScale_ = scale > 0 ? scale : 1.0;
}

void QDHyperConnection::setTrustedCertificatesFile(NString* path) {
    trustedCertificatesFile_ = NRef<NString>(path);
}

bool QDHyperConnection::isOnLoopThread() const {
    return started_ && std::this_thread::get_id() == loopThread_;
}

// ---- start and cancel ----

NResult QDHyperConnection::start(NRunLoop* runLoop) {
    if (!runLoop) return NResultInvalidArguments;
    if (cancelRequested_) return NResultCancelled;
    if (started_) return NResultFail;
    started_ = true;
    runLoop_ = NRef<NRunLoop>(runLoop);
    loopThread_ = std::this_thread::get_id();
    if (!udpMaker_) udpMaker_ = QDHyperUDPMaker::shared();

    NRef<NMutableDictionary> clientInfo = makeClientInfo();
    proto_ = QDHyperProto::protoWithRunLoop(runLoop, tunnels_.get(), clientInfo.get(), token_.get(),
                                            settings_->proxySettings.get());
    proto_->setTimeScale(timeScale_);
    if (trustedCertificatesFile_) proto_->setTrustedCertificatesFile(trustedCertificatesFile_.get());
    proto_->failureListeners().addMethod(this, &QDHyperConnection::protoFailed);
    proto_->readListeners().addMethod(this, &QDHyperConnection::protoDidRead);
    proto_->writeListeners().addMethod(this, &QDHyperConnection::protoDidWrite);
    NResult status = proto_->start(settings_->allowTCPTunnels, settings_->allowWebSocketTunnels,
                                   settings_->allowSecureWebSocketTunnels);
    if (status == NResultOK) {
        NRef<NRunLoop::TimerSelector> fired =
            NSelectorBase::selectorWithMethod(this, &QDHyperConnection::failTimerFired);
        failTimer_ =
            runLoop_->scheduleTimer(fired.get(), kQDHyperFailInterval * timeScale_, false, "hyperfail");
    }
    return status;
}

void QDHyperConnection::cancel() {
    if (cancelRequested_.exchange(true)) return;
    if (started_ && !isOnLoopThread() && !runLoop_->isStopped()) {
        // The loop's callbacks must not run beside the steps: they run on the loop. Until they have,
        // nothing is reported (cancelRequested_).
        runLoop_->performSelector(
            NSelectorBase::selectorWithMethod(this, &QDHyperConnection::cancelOnLoop).get(), false);
        return;
    }
    cancelSteps();
}

void QDHyperConnection::cancelOnLoop() {
    cancelSteps();
}

void QDHyperConnection::cancelSteps() {
    if (cancelled_) return;
    nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "cancel");
    failTimer_.invalidate();
    if (proto_) {
        proto_->cancel();
        proto_->failureListeners().removeSelectorsForTarget(this);
        proto_->readListeners().removeSelectorsForTarget(this);
        proto_->writeListeners().removeSelectorsForTarget(this);
        proto_ = nullptr;
    }
    if (udpDiscovery_) {
        udpDiscovery_->finishedCallbacks().removeSelectorsForTarget(this);
        udpDiscovery_->failedCallbacks().removeSelectorsForTarget(this);
        udpDiscovery_->stop();
        udpDiscovery_ = nullptr;
    }
    if (p2p_) {
        p2p_->ackListeners().removeSelectorsForTarget(this);
        p2p_->failureListeners().removeSelectorsForTarget(this);
        p2p_->stop();
        p2p_ = nullptr;
    }
    stopUDPAttempts();
    stopTCPAttempts();
    directTimer_.invalidate();
    if (natPunch_) {
        // Its list holds this connection: without the removal the two would keep each other (and the
        // UDP socket with its reliable UDP engine) alive.
        natPunch_->finishedCallbacks().removeSelectorsForTarget(this);
        natPunch_->stop();
    }
    for (NRef<NMutableArray> streams : {clientDirectStreams_, serverDirectStreams_}) {
        for (uint64_t i = 0; i < streams->count(); ++i) {
            if (NIOStream* stream = ncast<NIOStream>(streams->objectAtIndexNoRetain(i))) stream->stop();
        }
    }
    answeringStream_ = nullptr;
    cancelled_ = true;
}

// ---- reporting ----

void QDHyperConnection::establishWithSocket(int32_t mode, NSocket* socket, bool server) {
    NRef<NSocketInputStream> input = NSocketInputStream::streamWithSocket(socket);
    NRef<NSocketOutputStream> output = NSocketOutputStream::streamWithSocket(socket);
    {
        NLockGuard guard(infoLock_);
        directSocket_ = NRef<NSocket>(socket);
    }
    establishWithStreams(mode, input.get(), output.get(), server);
}

void QDHyperConnection::establishWithStreams(int32_t mode, NInputStream* input, NOutputStream* output,
                                             bool server) {
    if (established_ || cancelRequested_) return;
    established_ = true;
    {
        NLockGuard guard(infoLock_);
        mode_ = mode;
    }
    if (server) nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "established server");
    stopUDPAttempts();
    stopTCPAttempts();
    if (mode != kQDHyperModeRelay && proto_) {
        proto_->cancel();
        proto_->failureListeners().removeSelectorsForTarget(this);
        proto_->readListeners().removeSelectorsForTarget(this);
        proto_->writeListeners().removeSelectorsForTarget(this);
        proto_ = nullptr;
    }
    failTimer_.invalidate();
    nlog(kQDHyperConnectionTag, this, kNLogLevelInfo, "established in mode %s.", modeLabel(mode));
    EstablishedList callbacks(establishedCallbacks_);
    callbacks.perform(NRef<QDHyperConnection>(this), NRef<NInputStream>(input), NRef<NOutputStream>(output));
}

void QDHyperConnection::failWithCode(int32_t code) {
    if (cancelled_ || cancelRequested_) return;
    nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "hyper failed");
    failTimer_.invalidate();
    FailureList callbacks(failureCallbacks_);
    callbacks.perform(NRef<QDHyperConnection>(this), code);
}

void QDHyperConnection::failTimerFired(NRef<NRunLoop>, int32_t) {
    NRef<QDHyperConnection> keep(this);
    nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "hyper failed by timer");
    failTimer_.invalidate();
    const bool reported = cancelRequested_.exchange(true);
    cancelSteps();
    if (reported) return;  // cancelled by its owner meanwhile: nothing more is reported
    // The time-out is reported although the connection has just been cancelled.
    FailureList callbacks(failureCallbacks_);
    callbacks.perform(keep, int32_t(NResultTimeout.code()));
}

void QDHyperConnection::protoFailed(NRef<QDHyperProto>, int32_t code) {
    nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "proto failed");
    if (answeringStream_) {
        nlog(kQDHyperConnectionTag, this, kNLogLevelDebug,
             "relay connection ended while a direct stream is answered; waiting for the answer's write");
        protoFailureHeldForAnswer_ = code;
        return;
    }
    failWithCode(code);
}

void QDHyperConnection::reportProtoFailureHeldForAnswer() {
    if (!protoFailureHeldForAnswer_ || answeringStream_) return;
    const int32_t code = *protoFailureHeldForAnswer_;
    protoFailureHeldForAnswer_.reset();
    failWithCode(code);
}

// ---- messages ----

void QDHyperConnection::protoDidRead(NRef<QDHyperProto>, NRef<QDHyperMessage> message,
                                     NRef<NIOPlistStream> stream) {
    if (cancelled_ || cancelRequested_) return;
    NRef<NString> name = message->name();
    NRef<NSocketEndpoint> remote = streamRemoteEndpoint(stream.get());
    nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "didRead %N on %N", name.get(), remote.get());
    if (isClient_)
        handleMessageAsClient(message.get(), stream.get());
    else
        handleMessageAsServer(message.get(), stream.get());
}

void QDHyperConnection::protoDidWrite(NRef<QDHyperProto>, NRef<QDHyperMessage> message,
                                      NRef<NIOPlistStream>) {
    if (cancelled_ || cancelRequested_ || !message) return;
    NRef<NString> name = message->name();
    nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "didWrite %N", name.get());
    if (isClient_ || !message->hasName("starttunnel")) return;
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    if (!proto_ || !proto_->takeMainStreams(&input, &output)) {
        failWithCode(NResultFail);
        return;
    }
    establishWithStreams(kQDHyperModeRelay, input.get(), output.get(), true);
}

void QDHyperConnection::sendMessage(const char* name, NDictionary* body, NIOPlistStream* stream,
                                    bool readNext) {
    if (!proto_) return;
    NRef<NString> text = NString::stringWithUTF8String(name);
    NRef<QDHyperMessage> message = isClient_ ? QDHyperMessage::requestWithName(text.get(), body)
                                             : QDHyperMessage::responseWithName(text.get(), body);
    proto_->send(message.get(), stream);
    if (readNext && proto_) proto_->read(nullptr);
}

// ---- queries ----

const char* QDHyperConnection::modeLabel(int32_t mode) {
    switch (mode) {
        case kQDHyperModeTCP:
            return "TCP";
        case kQDHyperModeUDP:
            return "NUDP";
        case kQDHyperModeRelay:
            return "Tunnel";
        case kQDHyperModeWSLocal:
            return "WSLocal";
        default:
            return "Unknown";
    }
}

const char* QDHyperConnection::modeKey(int32_t mode) {
    switch (mode) {
        case kQDHyperModeTCP:
            return "tcp";
        case kQDHyperModeUDP:
            return "nudp";
        case kQDHyperModeRelay:
            return "tunnel";
        case kQDHyperModeWSLocal:
            return "wslocal";
        default:
            return "unknown";
    }
}

int32_t QDHyperConnection::mode() {
    NLockGuard guard(infoLock_);
    return mode_;
}

NRef<NString> QDHyperConnection::modeName() {
    return NString::stringWithUTF8String(modeLabel(mode()));
}

NRef<NDictionary> QDHyperConnection::connectionInfo() {
    NLockGuard guard(infoLock_);
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    info->setObjectForKey(NString::stringWithUTF8String(modeKey(mode_)).get(), NSTR("mode"));
    if (tunnelInfo_) info->setObjectForKey(tunnelInfo_.get(), NSTR("tunnel_info"));
    if (token_) info->setObjectForKey(token_.get(), NSTR("token"));
    return info;
}

NRef<NSocketEndpoint> QDHyperConnection::remoteEndpoint() {
    NLockGuard guard(infoLock_);
    return remoteEndpoint_;
}

NRef<NSocket> QDHyperConnection::newDirectSocket() {
    NLockGuard guard(infoLock_);
    if (mode_ == kQDHyperModeUDP) {
        // The path's UDP socket, bound to the peer-to-peer local endpoint: a socket of another port
        // would not pass the mapping the NAT made for this one.
        NSocketNUDP* path = ncast<NSocketNUDP>(directSocket_.get());
        return path ? NRef<NSocket>(NSocketNUDP::socketWithUDPSocket(path->udpSocket()).get()) : nullptr;
    }
    if (mode_ == kQDHyperModeTCP && remoteEndpoint_) {
        NRef<NSocket> socket = NSocket::tcpSocket(remoteEndpoint_->family());
        if (socket && socket->setKeepAlive(true) != NResultOK)
            nlog(kQDHyperConnectionTag, this, kNLogLevelDebug, "clientSocket set keep alive failed");
        return socket;
    }
    return nullptr;
}

int32_t QDHyperConnection::comparePeerVersion(int32_t major, int32_t minor) {
    const int32_t peerMajor = peerInfo_ ? peerInfo_->hyperVersionMajor() : 0;
    const int32_t peerMinor = peerInfo_ ? peerInfo_->hyperVersionMinor() : 0;
    if (peerMajor != major) return peerMajor < major ? -1 : 1;
    if (peerMinor != minor) return peerMinor < minor ? -1 : 1;
    return 0;
}

NRef<NArray> QDHyperConnection::tcpListenerEndpoints() {
    NRef<NMutableArray> endpoints = NMutableArray::array();
    if (!tcpListeners_) return endpoints;
    for (uint64_t i = 0; i < tcpListeners_->count(); ++i) {
        NSocket* listener = ncast<NSocket>(tcpListeners_->objectAtIndexNoRetain(i));
        NRef<NSocketEndpoint> local = listener ? listener->localEndpoint() : nullptr;
        if (local) endpoints->addObject(local.get());
    }
    return endpoints;
}
