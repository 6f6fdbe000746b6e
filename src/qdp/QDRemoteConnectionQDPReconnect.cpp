// The session's failure policy: which errors end it, which reconnect (fast, keeping the handshake
// client and restarting the channels, or full, with a new path after a delay and a token login),
// reporting an error once, stopping the clients, and the periodic idle check.
#include "connection/QDConnectionOptions.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NLogger.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDPClientAsyncImpl.h"
#include "qdp/QDPControlMessages.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPTransportSrc.h"
#include "qdp/QDRemoteConnectionQDP.h"

namespace {

constexpr char kQDRemoteConnectionQDPReconnectTag[] = "RemoteConnQDP";

// Errors after which a reconnect cannot help (the server refused the session for good).
constexpr int32_t kNeverReconnect[] = {-10150, -10135, -10133, -10132, -10131, -10120, -10119, -10109};

}  // namespace

uint8_t QDRemoteConnectionQDP::sessionKind(bool fileTransferOnly) {
    return fileTransferOnly ? kQDPSessionKindFileTransfer : kQDPSessionKindOrdinary;
}

bool QDRemoteConnectionQDP::reconnectAllowed(NResult code, uint32_t options, int64_t reconnects,
                                             int64_t limit, bool firstFrameEver) {
    for (int32_t never : kNeverReconnect)
        if (code.code() == never) return false;
    return (options & kQDConnectionOptionAutoReconnect) && !(options & kQDConnectionOptionFileTransferOnly) &&
           reconnects < limit && firstFrameEver;
}

bool QDRemoteConnectionQDP::shouldReconnect(NResult code) {
    NLockGuard guard(sessionLock_->recursiveLock());
    return reconnectAllowed(code, options(), reconnectCount_, limits_.maxReconnects, firstFrameEver_);
}

void QDRemoteConnectionQDP::failCompletely(NResult code) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (errorReported_) {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "error was already reported %d",
             code.code());
    } else {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "completely failing with error %d",
             code.code());
        errorReported_ = true;
        callbacks().error.perform(Ref(this), code.code());
    }
    cancel();
}

void QDRemoteConnectionQDP::reportError(NResult code) {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (cancelled_) return;
    if (source_ && source_->isPaused()) {
        pendingError_ = true;
        pendingErrorCode_ = code;
        wake_.signal();
        return;
    }
    if (!failWithError(code)) return;
}

// Answers whether a reconnect is under way.
bool QDRemoteConnectionQDP::failWithError(NResult code) {
    if (code == NResultQDPPlaybackReconnect && playbackSource_) return playbackReconnect();
    nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "fail with error %d", code.code());
    bool forced = false;
    bool sessionChange = false;
    NRef<NString> message;
    bool fileOnly = (options() & kQDConnectionOptionFileTransferOnly) != 0;
    if (code == NResultQDPForcedReconnect) {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "Forced reconnect");
        forced = true;
    } else if (code == NResultQDPServerClosed || code == NResultQDPGracefulClose) {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "this is graceful close");
        code = NResultOK;
    } else if (code == NResultQDPPlaybackReconnect) {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "Reconnect marker in playback file");
        forced = true;
    } else if (code == NResultQDPSessionChange && !fileOnly) {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "Session change, forcing reconnect");
        message = nlocalize("Changing session...", nullptr);
        forced = sessionChange = true;
    } else if (code == NResultQDPVideoDecoderInvalidSession) {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug,
             "this is video decoder invalid session");
        code = NResultQDPConnectionInterrupted;
    }
    if (!(forced || (code.failed() && shouldReconnect(code)))) {
        failCompletely(code);
        return false;
    }
    nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "reconnecting: force %d", forced ? 1 : 0);
    reportConnectionFinished();
    noteReconnectInRecording();
    ++reconnectCount_;
    NResult r = reconnect(!sessionChange, message.get());
    if (r.failed()) {
        failCompletely(r);
        return false;
    }
    return true;
}

// The connection itself is gone (or its handshake never finished): a fast reconnect cannot reuse it.
bool QDRemoteConnectionQDP::connectionLost(NResult) {
    return transportLost_ || !client_ || client_->handshakeState() != QDPClientAsyncImpl::kStateRunning;
}

NResult QDRemoteConnectionQDP::reconnect(bool forced, NString* message) {
    nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "reconnect forced %d", forced ? 1 : 0);
    if (!reconnecting_) {
        reconnecting_ = true;
        reconnectStart_ = clock_->now();
    }
    bool fast = false;
    if (!forced && !connectionLost(NResultOK)) {
        std::vector<int64_t> handled = client_->serverControlMessages();
        for (int64_t type : handled) fast = fast || type == kQDPControlChannelClose;
    }
    if (fast) {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug,
             "server supports channel closing, fast reconnect");
        stopChannelClients();
    } else {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "forced reconnect");
        stopClient(false);
    }
    resetConnectionState();
    nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "will start reconnect CB");
    callbacks().reconnectStarted.perform(Ref(this), NRef<NString>(message));
    if (fast) {
        startChannels();
        return NResultOK;
    }
    nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "reconnecting after %f",
         double(limits_.reconnectDelay) / 1000000.0);
    (void)clock_->wait(wake_, sessionLock_->recursiveLock(), limits_.reconnectDelay);
    if (cancelled_) return NResultCancelled;
    reconnectStart_ = clock_->now();
    transportLost_ = false;
    renewConnector();
    return connectClient();
}

void QDRemoteConnectionQDP::stopClient(bool graceful) {
    if (client_) {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "gracefully stopping QDP client");
        NRef<QDPClientAsync> client = client_;
        client_ = nullptr;
        client->authTypesCallbacks().removeSelectorsForTarget(this);
        client->sessionsCallbacks().removeSelectorsForTarget(this);
        client->authErrorCallbacks().removeSelectorsForTarget(this);
        client->readyCallbacks().removeSelectorsForTarget(this);
        client->errorCallbacks().removeSelectorsForTarget(this);
        (void)client->closeWithReason(graceful ? 0 : NResultQDPForcedReconnect.code());
    }
    if (source_) source_->cancel();
    if (destination_) destination_->cancel();
    source_ = nullptr;
    destination_ = nullptr;
    socket_ = nullptr;
    stopChannelClients();
    NRef<QDRemoteConnector> path = connector();
    if (path) path->cancel();
}

void QDRemoteConnectionQDP::stopChannelClients() {
    stopVideoClients();
    stopInputAndClipboard();
    stopFileClient();
    std::vector<NRef<MQDPSessionChannel>> channels;
    channels.swap(channels_);
    channelsStarted_ = 0;
    stopSoundClient();
    for (const NRef<MQDPSessionChannel>& channel : channels) {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "stopping channel client %p",
             channel.get());
        channel->stopChannel();
    }
}

void QDRemoteConnectionQDP::setIdleLimit(int64_t microseconds) {
    NLockGuard guard(sessionLock_->recursiveLock());
    idleLimitSet_ = true;
    idleLimit_ = microseconds > 0 ? microseconds : 0;
}

void QDRemoteConnectionQDP::noteActivity() {
    NLockGuard guard(sessionLock_->recursiveLock());
    lastActivity_ = clock_->now();
}

void QDRemoteConnectionQDP::checkTimeLimits() {
    NLockGuard guard(sessionLock_->recursiveLock());
    reportConnectionOngoing();
    noteFileActivity();
    if (cancelled_ || idleLimit_ <= 0 || lastActivity_ == 0) return;
    if (source_ && source_->isPaused()) return;
    if (clock_->now() - lastActivity_ > idleLimit_) {
        nlog(kQDRemoteConnectionQDPReconnectTag, this, kNLogLevelDebug, "idle time limit reached");
        failCompletely(NResultQDPIdleLimit);
    }
}
