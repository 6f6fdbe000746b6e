// Failures of the session: reconnect scheduling with its back-off, expired sessions, refused
// authorization, required upgrades, reachability, and the client-mode ping.
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NTimer.h"
#include "gateway/QDGSConnection.h"
#include "gateway/QDGSMessage.h"

namespace {

constexpr char kQDGSConnectionReconnectTag[] = "QDGSConnection";

// Modes 1 and 2 lengthen the delay after lost connections too; mode 0 (every caller's) retries a
// lost connection at the same pace.
bool modeBacksOffLostConnections(int32_t mode) {
    return mode == kQDGSModeBackOffAlways || mode == kQDGSModeBackOffAlwaysAlternative;
}

// The steps posted to the session's run loop. Each acts only on a started session.
void delayedReconnectIfIdle(QDGSConnection* session) {
    if (session->isStarted()) session->reconnectIfIdle();
}

void delayedStart(QDGSConnection* session) {
    if (session->isStarted()) session->start();
}

void deferredSessionExpired(QDGSConnection* session) {
    if (session->isStarted()) session->handleSessionExpired();
}

}  // namespace

void QDGSConnection::postAfterDelay(void (*step)(QDGSConnection*), double seconds) {
    NRef<NVoidSelector> selector = NSelectorBase::selectorWithFunction(this, step);
    if (seconds <= 0)
        NRunLoop::performSelector(selector.get(), runLoop_.get(), false);
    else
        NRunLoop::performSelectorAfterDelay(selector.get(), runLoop_.get(), seconds * timeScale_);
}

void QDGSConnection::scheduleReconnect(int32_t kind) {
    if (waitingForReconnect_) return;
    waitingForReconnect_ = true;
    if (kind == kQDGSReconnectServerError) {
        setStates(kQDGSServerError, kQDGSNoLogin);
        const double least = double(nrandomUInt32() % kQDGSServerErrorDelaySpread) + kQDGSServerErrorDelayMin;
        if (reconnectDelay_ < least) reconnectDelay_ = least;
    } else if (kind == kQDGSReconnectTLSFailure) {
        setStates(kQDGSSSLError, kQDGSNoLogin);
    } else if (kind == kQDGSReconnectProxyFailure) {
        setStates(kQDGSProxyError, kQDGSNoLogin);
    } else {
        setStates(kQDGSNoConnection, kQDGSNoLogin);
    }
    hubInfo_ = nullptr;
    if (!started_) return;
    nlog(kQDGSConnectionReconnectTag, this, kNLogLevelInfo, "scheduling reconnect in %1.1f sec",
         reconnectDelay_);
    postAfterDelay(&delayedReconnectIfIdle, reconnectDelay_);
    if (kind != kQDGSReconnectConnectionLost || modeBacksOffLostConnections(mode_)) {
        reconnectDelay_ *= 2;
        if (reconnectDelay_ > kQDGSReconnectDelayMax) reconnectDelay_ = kQDGSReconnectDelayMax;
    }
}

void QDGSConnection::notifyDisconnect(int32_t kind) {
    scheduleReconnect(kind);
}

void QDGSConnection::notifySessionExpired() {
    if (started_) postAfterDelay(&deferredSessionExpired, 0);
}

void QDGSConnection::handleSessionExpired() {
    if (waitingForReconnect_) {
        nlog(kQDGSConnectionReconnectTag, this, kNLogLevelInfo, "already waiting for reconnect");
        return;
    }
    if (clientToken_ && clientTokenSent_) {
        nlog(kQDGSConnectionReconnectTag, this, kNLogLevelWarn, "session expired in client mode");
        setStates(kQDGSSessionExpired, kQDGSNoLogin);
        return;
    }
    waitingForReconnect_ = true;
    setStates(kQDGSNoConnection, kQDGSNoLogin);
    reconnectIfIdle();
}

void QDGSConnection::notifyUnauthorized() {
    nlog(kQDGSConnectionReconnectTag, this, kNLogLevelWarn, "notify unauthorized");
    if (NRef<MQDGSAgentCore> agentCore = agentCore_) agentCore->disconnect();
    cloudAccessToken_ = nullptr;
    if (waitingForReconnect_) {
        nlog(kQDGSConnectionReconnectTag, this, kNLogLevelInfo, "already waiting for reconnect");
        return;
    }
    waitingForReconnect_ = true;
    setStates(kQDGSNoConnection, kQDGSNoLogin);
    if (!started_) return;
    nlog(kQDGSConnectionReconnectTag, this, kNLogLevelInfo, "force starting in %f", reconnectDelay_);
    postAfterDelay(&delayedStart, reconnectDelay_);
}

void QDGSConnection::notifyUpgradeRequired() {
    if (!started_) return;
    nlog(kQDGSConnectionReconnectTag, this, kNLogLevelWarn, "server told upgrade is required");
    setStates(kQDGSUpgradeRequired, kQDGSNoLogin);
}

void QDGSConnection::reachabilityObserved(bool reachable) {
    // Called on the watching thread: the session's own work runs on its run loop.
    NRef<NSelectorOf<bool>> changed =
        NSelectorBase::selectorWithMethod(this, &QDGSConnection::reachabilityChanged);
    NRef<NVoidSelector> call = changed->bindArguments(reachable);
    NRunLoop::performSelector(call.get(), runLoop_.get(), false);
}

void QDGSConnection::reachabilityChanged(bool reachable) {
    if (!reachable || !waitingForReconnect_) return;
    nlog(kQDGSConnectionReconnectTag, this, kNLogLevelInfo, "Reachability changed (now reachable).");
    reconnectIfIdle();
}

// ---- ping ----

void QDGSConnection::startPing() {
    nlog(kQDGSConnectionReconnectTag, this, kNLogLevelInfo, "start client ping [%p]",
         static_cast<void*>(this));
    NRef<QDGSMessage> message = newMessage(NSTR("ping"), nullptr, false);
    NRef<QDGSMessage> previous = std::move(pingMessage_);
    pingMessage_ = message;
    if (previous) previous->cancel();
    message->finishListeners().addMethod(this, &QDGSConnection::didReceivePing);
    message->failureListeners().addMethod(this, &QDGSConnection::didFailPing);
    message->send();
}

void QDGSConnection::didReceivePing(NRef<QDGSMessage>, NRef<NDictionary> reply) {
    nlog(kQDGSConnectionReconnectTag, this, kNLogLevelInfo, "got GS ping reply [%p]",
         static_cast<void*>(this));
    NRef<NString> sessionId = reply ? ncast<NString>(reply->objectForKey(NSTR("session_id"))) : nullptr;
    if (sessionId) {
        nlog(kQDGSConnectionReconnectTag, this, kNLogLevelInfo, "got new session id");
        sessionId_ = sessionId;
    }
    schedulePingTimer();
}

void QDGSConnection::didFailPing(NRef<QDGSMessage>, int32_t status) {
    nlog(kQDGSConnectionReconnectTag, this, kNLogLevelWarn, "failed GS ping reply %d [%p]", status,
         static_cast<void*>(this));
    setStates(kQDGSServerError, kQDGSNoLogin);
}

void QDGSConnection::pingTimerFired() {
    startPing();
}

void QDGSConnection::schedulePingTimer() {
    invalidatePingTimer();
    const double interval = kQDGSPingInterval * timeScale_;
    if (runLoop_) {
        auto fired = [](QDGSConnection* session, NRef<NRunLoop>, int32_t) { session->pingTimerFired(); };
        NRef<NRunLoop::TimerSelector> selector = NSelectorBase::selectorWithFunction(
            this, static_cast<void (*)(QDGSConnection*, NRef<NRunLoop>, int32_t)>(fired));
        pingTimerHandle_ =
            runLoop_->scheduleTimer(selector.get(), interval, false, kQDGSConnectionReconnectTag);
        return;
    }
    auto fired = [](QDGSConnection* session, NRef<NTimer>) { session->pingTimerFired(); };
    NRef<NTimer::Selector> selector = NSelectorBase::selectorWithFunction(
        this, static_cast<void (*)(QDGSConnection*, NRef<NTimer>)>(fired));
    pingTimer_ = NTimer::scheduledTimer(interval, selector.get(), false, nullptr);
}

void QDGSConnection::invalidatePingTimer() {
    pingTimerHandle_.invalidate();
    if (pingTimer_) pingTimer_->invalidate();
    pingTimer_ = nullptr;
}
