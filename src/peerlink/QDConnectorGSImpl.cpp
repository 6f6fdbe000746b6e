#include "peerlink/QDConnectorGSImpl.h"

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "net/NProxySettings.h"

namespace {

constexpr char kQDConnectorGSTag[] = "QDConnectorGS";

}  // namespace

QDConnectorGSImpl::~QDConnectorGSImpl() {
    cancel();
}

void* QDConnectorGSImpl::cast(const char* token) {
    N_CAST_AS(QDConnectorGSImpl)
    N_CAST_AS(QDConnectorGS)
    return NObject::cast(token);
}

void QDConnectorGSImpl::setGatewaySession(QDGSConnection* session) {
    NLockGuard guard(lock_);
    session_ = NRef<QDGSConnection>(session);
}

void QDConnectorGSImpl::setTimeScale(double scale) {
    NLockGuard guard(lock_);
    timeScale_ = scale;
}

int32_t QDConnectorGSImpl::mapClientConnectError(int32_t code) {
    if (code == NResultRFBAddressResolveError.code()) return NResultGSCannotReachGateway.code();
    return code;
}

NRef<QDHyperSettings> QDConnectorGSImpl::hyperSettings(bool localTCPAllowed, bool udpAllowed, NString* crypt,
                                                       NData* cryptKey) {
    NRef<QDHyperSettings> settings = QDHyperSettings::settings();
    settings->allowTCPEntryPoints = localTCPAllowed;
    settings->allowUDP = udpAllowed;
    settings->allowTCPTunnels = true;
    settings->allowWebSocketTunnels = true;
    settings->allowSecureWebSocketTunnels = true;
    settings->proxySettings = NProxySettings::currentSettings();
    settings->crypt = NRef<NString>(crypt);
    settings->cryptKey = NRef<NData>(cryptKey);
    return settings;
}

NResult QDConnectorGSImpl::start(NString* machineUID, NString*, NString* connectToken, bool fileTransferOnly,
                                 bool peerLocalTCPAllowed, bool peerUDPAllowed) {
    nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "starting connect through GS");
    {
        NLockGuard guard(lock_);
        if (cancelled_) return NResultCancelled;
        machineUID_ = machineUID ? NRef<NString>(machineUID->stringByTrimmingWhitespace().get()) : nullptr;
        connectToken_ = NRef<NString>(connectToken);
        fileTransferOnly_ = fileTransferOnly;
        localTCPAllowed_ = peerLocalTCPAllowed;
        udpAllowed_ = peerUDPAllowed;
        if (!session_) session_ = QDGSConnection::sharedConnection();
        if (!session_) {
            nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "no gateway session");
            return NResultNotImplemented;
        }
        if (!machineUID_ || machineUID_->length() == 0) {
            nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "no machine uid");
            return NResultInvalidArguments;
        }
    }
    sendClientConnect();
    return NResultOK;
}

void QDConnectorGSImpl::sendClientConnect() {
    NLockGuard guard(lock_);
    nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "Starting clientconnect");
    NRef<NDictionary> info = NDictionary::dictionaryWithObjectsAndKeys(NSTR("hyper"), NSTR("transport"));
    requestBody_ = NDictionary::dictionaryWithObjectsAndKeys(
        machineUID_.get(), NSTR("machineuid"), NSTR("aes128_cbc"), NSTR("crypt"), info.get(), NSTR("info"));
    nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "sending clientconnect to !%N!", machineUID_.get());
    // The gateway session and its messages live on the session's run loop.
    NRef<NVoidSelector> step = NSelectorBase::selectorWithMethod(this, &QDConnectorGSImpl::sendOnSessionLoop);
    NRunLoop::performSelector(step.get(), session_->runLoop().get(), false);
}

void QDConnectorGSImpl::sendOnSessionLoop() {
    NLockGuard guard(lock_);
    if (cancelled_ || !session_) return;
    if (request_) {
        request_->finishListeners().removeSelectorsForTarget(this);
        request_->failureListeners().removeSelectorsForTarget(this);
        request_->cancel();
    }
    request_ = session_->newMessage(NSTR("clientconnect"), requestBody_.get(), false);
    if (!request_) return;
    request_->finishListeners().addMethod(this, &QDConnectorGSImpl::clientConnectAnswered);
    request_->failureListeners().addMethod(this, &QDConnectorGSImpl::clientConnectFailed);
    NRef<QDGSMessage> request = request_;
    guard.unlock();
    request->send();
}

void QDConnectorGSImpl::cancelRequestOnSessionLoop(NRef<QDGSMessage> request) {
    request->finishListeners().removeSelectorsForTarget(this);
    request->failureListeners().removeSelectorsForTarget(this);
    request->cancel();
}

void QDConnectorGSImpl::clientConnectAnswered(NRef<QDGSMessage> request, NRef<NDictionary> reply) {
    NLockGuard guard(lock_);
    if (cancelled_ || request.get() != request_.get()) return;
    nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "got clientconnect answer OK");
    request_->finishListeners().removeSelectorsForTarget(this);
    request_->failureListeners().removeSelectorsForTarget(this);
    request_ = nullptr;
    NRef<NArray> tunnels =
        reply ? NRef<NArray>(ncast<NArray>(reply->objectForKey(NSTR("tunnels")).get())) : nullptr;
    NRef<NString> token =
        reply ? NRef<NString>(ncast<NString>(reply->objectForKey(NSTR("token")).get())) : nullptr;
    NRef<NString> crypt =
        reply ? NRef<NString>(ncast<NString>(reply->objectForKey(NSTR("crypt")).get())) : nullptr;
    NRef<NData> cryptKey =
        reply ? NRef<NData>(ncast<NData>(reply->objectForKey(NSTR("cryptkey")).get())) : nullptr;
    if (!tunnels || !token || token->length() == 0) {
        guard.unlock();
        nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "GS: no tunnels from server");
        fail(NResultGSNoTunnelsFromServer.code());
        return;
    }
    nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "starting hyper connection");
    NRef<QDHyperSettings> settings =
        hyperSettings(localTCPAllowed_, udpAllowed_, crypt.get(), cryptKey.get());
    stopHyperThread(guard);
    if (cancelled_) return;
    hyper_ = QDHyperConnection::connectionWithToken(token.get(), tunnels.get(), session_->machineUID().get(),
                                                    machineUID_.get(), settings.get(), cryptKey.get());
    hyper_->setTimeScale(timeScale_);
    input_ = nullptr;
    output_ = nullptr;
    NRef<NVoidSelector> body = NSelectorBase::selectorWithMethod(this, &QDConnectorGSImpl::runHyper);
    thread_ = NThread::threadWithSelector(body.get(), "Hyper", true);
    if (thread_) thread_->start();
}

void QDConnectorGSImpl::clientConnectFailed(NRef<QDGSMessage> request, int32_t code) {
    int32_t reported = code;
    {
        NLockGuard guard(lock_);
        if (cancelled_ || request.get() != request_.get()) return;
        request_->finishListeners().removeSelectorsForTarget(this);
        request_->failureListeners().removeSelectorsForTarget(this);
        request_ = nullptr;
        if (code == NResultGSAccessCodeRequired.code()) {
            nlog(kQDConnectorGSTag, this, kNLogLevelDebug,
                 "clientconnect access code required, reporting agent is outdated");
            reported = NResultGSAgentTooOld.code();
        } else {
            nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "failed client connect %d", code);
            reported = mapClientConnectError(code);
        }
    }
    fail(reported);
}

void QDConnectorGSImpl::runHyper() {
    NLockGuard guard(lock_);
    if (NThread::isCurrentThreadCancelled() || cancelled_) return;
    NRef<QDHyperConnection> path = hyper_;
    if (!path) return;
    runLoop_ = NRunLoop::newRunLoop();
    NRef<NRunLoop> loop = runLoop_;
    if (NRef<NThread> self = NThread::currentThread()) self->setRunLoop(loop.get());
    path->establishedCallbacks().addMethod(this, &QDConnectorGSImpl::hyperDidConnect);
    path->failureCallbacks().addMethod(this, &QDConnectorGSImpl::hyperDidFail);
    const NResult started = path->start(loop.get());
    guard.unlock();
    if (started.failed()) {
        nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "hyper connection failed to start %d", started.code());
        fail(started.code());
    } else {
        (void)loop->run();
    }
    guard.relock();
    path->cancel();
    path->establishedCallbacks().removeSelectorsForTarget(this);
    path->failureCallbacks().removeSelectorsForTarget(this);
    if (NRef<NThread> self = NThread::currentThread()) self->setRunLoop(nullptr);
    nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "QDConnectorGSImpl thread terminated");
}

void QDConnectorGSImpl::hyperDidConnect(NRef<QDHyperConnection> path, NRef<NInputStream> input,
                                        NRef<NOutputStream> output) {
    ConnectedList callbacks;
    {
        NLockGuard guard(lock_);
        if (cancelled_ || path.get() != hyper_.get()) return;
        nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "hyper connection succeeded, mode %s.",
             QDHyperConnection::modeLabel(path->mode()));
        input_ = input;
        output_ = output;
        callbacks = connected_;
    }
    callbacks.perform(input, output);
}

void QDConnectorGSImpl::hyperDidFail(NRef<QDHyperConnection> path, int32_t code) {
    {
        NLockGuard guard(lock_);
        if (cancelled_ || path.get() != hyper_.get()) return;
    }
    nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "hyper connection failed.");
    fail(code);
}

void QDConnectorGSImpl::fail(int32_t code) {
    FailedList callbacks;
    {
        NLockGuard guard(lock_);
        nlog(kQDConnectorGSTag, this, kNLogLevelDebug, "gs fail %d", code);
        callbacks = failed_;
    }
    callbacks.perform(code);
}

NRef<NObject> QDConnectorGSImpl::hyperConnection() {
    NLockGuard guard(lock_);
    return NRef<NObject>(hyper_.get());
}

void QDConnectorGSImpl::removeAllObservers() {
    NLockGuard guard(lock_);
    connected_.removeAll();
    failed_.removeAll();
}

void QDConnectorGSImpl::cancel() {
    NLockGuard guard(lock_);
    if (cancelled_) return;
    cancelled_ = true;
    if (request_ && session_) {
        NRef<NSelectorOf<NRef<QDGSMessage>>> step =
            NSelectorBase::selectorWithMethod(this, &QDConnectorGSImpl::cancelRequestOnSessionLoop);
        NRef<NVoidSelector> bound = step->bindArguments(request_);
        NRunLoop::performSelector(bound.get(), session_->runLoop().get(), false);
        request_ = nullptr;
    }
    stopHyperThread(guard);
}

void QDConnectorGSImpl::stopHyperThread(NLockGuard& guard) {
    if (runLoop_) runLoop_->stop();
    NRef<NThread> thread = thread_;
    if (thread) {
        thread->cancel();
        guard.unlock();
        if (NThread::currentThread().get() != thread.get()) thread->join();
        guard.relock();
        if (thread_.get() == thread.get()) thread_ = nullptr;
    }
    runLoop_ = nullptr;
}
