// The session object: construction, the thread body with its reconnect series, the connect attempt,
// the lifecycle operations (start, pause, resume, cancel) and the base's simple overrides.
#include "rfb/RFBConnection.h"

#include <algorithm>
#include <cmath>

#include "connection/QDAppleDrag.h"
#include "connection/QDConnectionOptions.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/io/NDestStreamingBuffer.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "net/NSSLStream.h"
#include "net/NSocketStream.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBClipboard.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/filetransfer/RFBAppleFileTransferManager.h"
#include "settings/RFBSettings.h"

namespace {

constexpr int32_t kMaxReconnectAttempts = 20;
constexpr double kMaxReconnectDelay = 16.0;
// Failures after which a new attempt cannot help: the gateway's offline target and a broken cloud link.
constexpr NResult NResultGatewayTargetOffline = -10002;
constexpr NResult NResultCloudConnectionBroken = -14058;
constexpr NResult NResultRelayFailed = NResultQDPRelayFailed;
constexpr NResult NResultRelayToVNCFailed = NResultQDPRelayToVNCFailed;
// The screen-sharing port a cloud computer's agent relays to when the settings name none.
constexpr int32_t kRFBAgentRelayDefaultPort = 5900;
// A connection time-out from the settings above this is taken as this (seconds).
constexpr double kMaxConnectionTimeout = 3600.0;

// The default waiter: the wake event with the delay as its time-out.
class EventWaiter : public NObject, public MRFBReconnectWaiter {
    N_OBJECT(EventWaiter)
public:
    void* cast(const char* token) override {
        N_CAST_AS(EventWaiter)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MRFBReconnectWaiter)
        return nullptr;
    }
    void waitBeforeReconnect(NConditionEvent& wake, NRecursiveLock& lock, double seconds) override {
        (void)wake.waitWithTimeout(lock, seconds);  // a time-out is the normal end of the delay
    }
};

}  // namespace

NObject* RFBConnection::create() {
    return new RFBConnection();
}

RFBConnection::RFBConnection() : waiter_(nnew<EventWaiter>()) {
    nlog(kRFBConnTag, this, kNLogLevelInfo, "ctor.");
    resetConnection();
}

RFBConnection::~RFBConnection() {
    nlog(kRFBConnTag, this, kNLogLevelInfo, "dtor.");
    cancel();
    nlog(kRFBConnTag, this, kNLogLevelInfo, "destroyed.");
}

void* RFBConnection::cast(const char* token) {
    N_CAST_AS(RFBConnection)
    N_CAST_AS(MQDRemoteConnectionRFB)
    N_CAST_AS(MRFBClientDelegate)
    N_CAST_AS(MQDClipboardOperations)
    N_CAST_AS(MQDScreenLocking)
    N_CAST_AS(MQDAppleGestures)
    N_CAST_AS(MQDAppleRFBFeatures)
    return QDRemoteConnection::cast(token);
}

QDRemoteConnection::Ref RFBConnection::connectionRef() {
    return Ref(this);
}

bool RFBConnection::acceptsSettings(RFBServerSettings* settings) {
    return settings && ncast<RFBSettings>(settings) != nullptr;
}

// ---- lifecycle ----

NResult RFBConnection::start() {
    NLockGuard guard(lock());
    if (thread_) return NResultFail;
    threadState_ = kRFBThreadIdle;
    skipHandshake_ = (options() & kRFBOptionSkipHandshake) != 0;
    rfbSettings_ = NRef<RFBSettings>(ncast<RFBSettings>(settings().get()));
    if (!rfbSettings_) return NResultInvalidArguments;
    // No reference among the body's arguments: they stay with the thread object until its last
    // release, after the thread has left the registry (see threadMain).
    NRef<NVoidSelector> body =
        NSelectorWithTarget::initWithFunctionAndArguments(this, &RFBConnection::threadMain);
    thread_ = NThread::threadWithSelector(body.get(), "RFBConnection", true);
    if (!thread_) return NResultFail;
    threadFinished_ = false;
    thread_->start();
    return NResultOK;
}

NResult RFBConnection::runOnStreams(NInputStream* input, NOutputStream* output) {
    NLockGuard guard(lock());
    if (thread_ || cancelled() || !input || !output) return NResultInvalidArguments;
    skipHandshake_ = (options() & kRFBOptionSkipHandshake) != 0;
    rfbSettings_ = NRef<RFBSettings>(ncast<RFBSettings>(settings().get()));
    if (!rfbSettings_) return NResultInvalidArguments;
    input_ = NRef<NInputStream>(input);
    output_ = NRef<NOutputStream>(output);
    startHandshakeDeadline();
    NResult status = handshakeResult(initializeSession(input, output));
    endHandshakeDeadline();
    if (!status.failed()) status = runMessageLoop();
    if (buffered_)
        (void)buffered_->flush();  // what was written reaches the stream; a failure changes nothing here
    resetConnection();
    return status;
}

void RFBConnection::threadMain(RFBConnection* connection) {
    connection->reconnectLoop();
    NLockGuard guard(connection->lock());
    connection->thread_ = nullptr;
    connection->threadFinished_ = true;
    connection->updateEvent_.signal();  // waiters for updates see the end
}

bool RFBConnection::isThreadFinished() {
    NLockGuard guard(lock());
    return threadFinished_;
}

void RFBConnection::cancel() {
    NLockGuard guard(lock());
    if (cancelled()) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "already cancelled");
        return;
    }
    if (NRef<QDRemoteConnector> opener = connector()) opener->cancel();
    if (thread_) thread_->cancel();
    nlog(kRFBConnTag, this, kNLogLevelInfo, "cancelling...");
    removeAllObservers();
    threadState_ = kRFBThreadCancelling;
    wake_.signal();
    pauseEvent_.signal();
    updateEvent_.signal();
    if (input_) input_->cancel();
    if (output_) output_->cancel();
    if (tls_) tls_->cancel();
    if (client_) client_->cancel();
    if (relayClient_) relayClient_->cancel();
    if (fileTransfer_) {
        // A transmitter waiting for room in the output buffer must not hold up the Cancel messages.
        if (buffered_) buffered_->cancel();
        fileTransfer_->cancelAllOperations();
    }
    if (layerAttached_) {
        if (NRef<MQDPRenderer> shown = renderer()) shown->removeLayer(layer_->self());
        layerAttached_ = false;
    }
    nlog(kRFBConnTag, this, kNLogLevelInfo, "cancelled");
}

bool RFBConnection::isCancelled() {
    NLockGuard guard(lock());
    return cancelled();
}

void RFBConnection::continueWithInit() {
    wake_.signal();
}

void RFBConnection::pause() {
    NLockGuard guard(lock());
    if (threadState_ != kRFBThreadRunning) return;
    threadState_ = kRFBThreadPausing;
    idleSuspended_ = true;
}

NResult RFBConnection::resume() {
    NLockGuard guard(lock());
    nlog(kRFBConnTag, this, kNLogLevelInfo, "RESUMING");
    idleSuspended_ = false;
    lastInputTime_ = NClock::monotonicMicroseconds();
    if (threadState_ == kRFBThreadPaused) {
        fullUpdatePending_ = true;
        threadState_ = kRFBThreadRunning;
        pauseEvent_.signal();
        return NResultOK;
    }
    if (threadState_ == kRFBThreadPausing) {
        threadState_ = kRFBThreadRunning;
        return NResultOK;
    }
    return NResultFail;
}

void RFBConnection::removeAllObservers() {
    NLockGuard guard(lock());
    rfbCallbacks_.securityTypeRequest.removeAll();
    rfbCallbacks_.sessionSelectRequest.removeAll();
    rfbCallbacks_.sessionSelectFailed.removeAll();
    rfbCallbacks_.sessionSelectConfirmWait.removeAll();
    rfbCallbacks_.certificateTrust.removeAll();
    rfbCallbacks_.userInfo.removeAll();
    rfbCallbacks_.localUserClosed.removeAll();
    rfbCallbacks_.displaySleep.removeAll();
    rfbCallbacks_.updateFinished.removeAll();
    dragEventCallbacks().removeAll();
    lockStateCallbacks().removeAll();
    clipboardCallbacks().dataRequested.removeAll();
    clipboardCallbacks().dataSent.removeAll();
    clipboardCallbacks().promisesReceived.removeAll();
    clipboardCallbacks().dataReceiving.removeAll();
    clipboardCallbacks().dataReceived.removeAll();
    QDRemoteConnection::removeAllObservers();
}

uint64_t RFBConnection::completedUpdates() {
    NLockGuard guard(lock());
    return updatesCompleted_;
}

bool RFBConnection::waitForUpdates(uint64_t count, double seconds) {
    NLockGuard guard(lock());
    const int64_t deadline = NClock::monotonicMicroseconds() + int64_t(seconds * 1e6);
    while (updatesCompleted_ < count && !threadFinished_ && !cancelled()) {
        const double left = double(deadline - NClock::monotonicMicroseconds()) / 1e6;
        if (left <= 0) break;
        (void)updateEvent_.waitWithTimeout(lock(), left);  // the loop looks at the count itself
    }
    return updatesCompleted_ >= count;
}

int32_t RFBConnection::threadState() {
    NLockGuard guard(lock());
    return threadState_;
}

NRef<MQDPFrameBufferLayer> RFBConnection::frameBufferLayer() {
    NLockGuard guard(lock());
    return layer_;
}

NRef<RFBClient> RFBConnection::client() {
    NLockGuard guard(lock());
    return client_;
}

void RFBConnection::setReconnectWaiter(MRFBReconnectWaiter* waiter) {
    NLockGuard guard(lock());
    if (waiter) waiter_ = NRef<MRFBReconnectWaiter>(waiter);
}

void RFBConnection::setTrustedCertificatesFile(NString* path) {
    NLockGuard guard(lock());
    trustedCertificatesFile_ = path ? NRef<NString>(path->copyString()) : nullptr;
}

// Before a wait for the owner: a signal left from an earlier wait must not end this one.
void RFBConnection::resetWake() {
    (void)wake_.waitWithTimeout(lock(), 0);  // consumes a stale signal; a time-out is expected
}

void RFBConnection::waitForWake(double seconds) {
    if (cancelled()) return;
    const int64_t start = NClock::monotonicMicroseconds();
    (void)wake_.waitWithTimeout(lock(), seconds);  // the callers look at the state afterwards
    // The owner's time does not count against the handshake's deadline.
    if (handshakeDeadline_ != 0) {
        handshakeDeadline_ += NClock::monotonicMicroseconds() - start;
        if (client_) client_->setReadDeadline(handshakeDeadline_);
    }
}

// ---- the connect and handshake deadline ----

double RFBConnection::connectionTimeout() {
    NRef<NNumber> seconds = rfbSettings_ ? rfbSettings_->numberForKey(kRFBKeyConnectionTimeout) : nullptr;
    const double value = seconds ? seconds->doubleValue() : 0.0;
    return std::isfinite(value) && value > 0 ? std::min(value, kMaxConnectionTimeout)
                                             : kRFBDefaultConnectionTimeout;
}

void RFBConnection::startHandshakeDeadline() {
    handshakeDeadline_ = NClock::monotonicMicroseconds() + int64_t(connectionTimeout() * 1e6);
    if (client_) client_->setReadDeadline(handshakeDeadline_);
}

void RFBConnection::endHandshakeDeadline() {
    handshakeDeadline_ = 0;
    if (client_) client_->setReadDeadline(0);
}

NResult RFBConnection::handshakeResult(NResult status) {
    if (status == NResultTimeout && handshakeDeadline_ != 0 &&
        NClock::monotonicMicroseconds() >= handshakeDeadline_) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "connect and handshake took longer than %.1f s",
             connectionTimeout());
        return NResultRFBConnectionTimeout;
    }
    return status;
}

// ---- the session thread ----

void RFBConnection::reconnectLoop() {
    NLockGuard guard(lock());
    for (;;) {
        NResult status = connectAttempt();
        if (!status.failed() || status == NResultCancelled || cancelled()) return;
        if (status == NResultRFBIdleLimit || status == NResultGatewayTargetOffline ||
            status == NResultCloudConnectionBroken) {
            reportFailure(status);
            return;
        }
        if (status == NResultRFBWouldAskInReconnect) {
            reportFailure(NResultRFBConnectionError);
            return;
        }
        if (!mayReconnect()) {
            reportFailure(status);
            return;
        }
        prepareReconnect();
        if (cancelled()) return;
    }
}

void RFBConnection::reportFailure(NResult status) {
    threadState_ = kRFBThreadCancelled;
    callbacks().error.perform(connectionRef(), status.code());
}

bool RFBConnection::mayReconnect() {
    return (options() & kQDConnectionOptionAutoReconnect) != 0 && everConnected_ &&
           reconnectAttempts_ < kMaxReconnectAttempts;
}

// Reports the series, waits the growing delay, then renews everything of one connection.
void RFBConnection::prepareReconnect() {
    nlog(kRFBConnTag, this, kNLogLevelInfo, "************** RECONNECTING %lld **********",
         (long long)reconnectAttempts_);
    if (reconnecting_) {
        reconnectAttempts_ += 1;
    } else {
        reconnecting_ = true;
        callbacks().reconnectStarted.perform(connectionRef(), nullptr);
    }
    keepLockForReconnect();
    if (layer_) {
        NRef<RFBFramebuffer> frameBuffer = layer_->frameBuffer();
        NLockGuard pixelsGuard(frameBuffer->lock());
        frameBuffer->setUpdatePending(false);
        frameBuffer->setScale(1.0);
    }
    nlog(kRFBConnTag, this, kNLogLevelInfo, "*** WAITING %2.2f SEC BEFORE RECONNECT ***", reconnectDelay_);
    resetWake();
    if (!cancelled()) waiter_->waitBeforeReconnect(wake_, lock(), reconnectDelay_);
    reconnectDelay_ = std::min(2 * reconnectDelay_, kMaxReconnectDelay);
    if (cancelled()) return;
    resetConnection();
    renewConnector();
}

NResult RFBConnection::connectAttempt() {
    NRef<QDRemoteConnector> opener = connector();
    if (!opener) return NResultFail;
    NResult status;
    const bool cloud = rfbSettings_->agentUseCloud();
    if (cloud) {
        // The gateway's data path may take its own time: the handshake's deadline starts once the
        // relay to the screen-sharing port stands.
        RFBUnlocked unlocked(lock());
        status = connectThroughAgent(opener.get());
        status = checkCancel(status);
        if (status.failed()) return status == NResultRelayFailed ? NResultRelayToVNCFailed : status;
    }
    startHandshakeDeadline();
    if (!cloud) {
        RFBUnlocked unlocked(lock());
        status = opener->connectTCP(reconnecting_);
    }
    status = checkCancel(status);
    if (!status.failed() && NClock::monotonicMicroseconds() >= handshakeDeadline_) status = NResultTimeout;
    if (!status.failed()) {
        if (!cloud) {
            input_ = opener->inputStream();
            output_ = opener->outputStream();
        }
        status = initializeSession(input_.get(), output_.get());
    }
    status = handshakeResult(status);
    endHandshakeDeadline();
    lastInputTime_ = NClock::monotonicMicroseconds();
    if (!status.failed()) status = runMessageLoop();
    return status == NResultRelayFailed ? NResultRelayToVNCFailed : status;
}

NResult RFBConnection::connectThroughAgent(QDRemoteConnector* opener) {
    NResult status = opener->connectThroughGateway();
    if (status.failed()) return status;
    NRef<NObject> made = NClassFactory::shared()->createObject(QDPClient::kClass);
    NRef<QDPClient> relay(ncast<QDPClient>(made.get()));
    if (!relay) {
        nlog(kRFBConnTag, this, kNLogLevelWarn, "cloud computer: no relay client, not connecting");
        return NResultNotImplemented;
    }
    {
        NLockGuard guard(lock());
        if (cancelled()) return NResultCancelled;
        relayClient_ = relay;
    }
    relay->setStreams(opener->inputStream().get(), opener->outputStream().get(), opener->dataPath().get());
    // Encryption of the relay's connection whenever the data path allows it (a relayed or UDP path
    // with the gateway's key).
    status = relay->sendClientHello(true);
    if (status.failed()) return status;
    const int32_t port =
        rfbSettings_->port() > 0 ? static_cast<int32_t>(rfbSettings_->port()) : kRFBAgentRelayDefaultPort;
    NRef<NInputStream> input;
    NRef<NOutputStream> output;
    status = relay->startRelay(port, true, &input, &output);
    if (status.failed()) return status;
    NLockGuard guard(lock());
    if (cancelled()) return NResultCancelled;
    input_ = input;
    output_ = output;
    return NResultOK;
}

// The per-connection state, at construction and before every reconnect.
void RFBConnection::resetConnection() {
    waitingForDisplayInfo_ = false;
    firstUpdateDone_ = false;
    updateRequested_ = false;
    autoUpdateOn_ = false;
    fullUpdatePending_ = false;
    fullRequestAnswered_ = false;
    serverScalePending_ = false;
    if (!cancelled()) threadState_ = kRFBThreadIdle;
    lastRequestTime_ = 0;
    mayRequestEarly_ = false;
    earlyRequestTime_ = 0;
    earlyRequestOutstanding_ = false;
    linkSpeed_.reset();
    automaticEncodingsPending_ = false;
    pendingServerScale_ = 1.0;
    if (input_) input_->cancel();
    if (output_) output_->cancel();
    if (buffered_) buffered_->cancel();
    if (tls_) tls_->cancel();
    input_ = nullptr;
    output_ = nullptr;
    buffered_ = nullptr;
    tls_ = nullptr;
    anonymousTLS_ = false;
    typeWasTLS18_ = false;
    if (client_) client_->cancel();
    if (relayClient_) relayClient_->cancel();
    relayClient_ = nullptr;
    endFileTransfers();
    drag_ = nnew<QDAppleDrag>();
    client_ = nullptr;
    dest_ = nullptr;
    lastButtonMask_ = 0;
    certificateAnswer_ = -1;
    resetClipboardState();
    displayList_ = nullptr;
    displayListId_ = 0;
}

// ---- the base's operations ----

bool RFBConnection::isNonMacRemote() {
    NRef<RFBSettings> rfb(ncast<RFBSettings>(settings().get()));
    if (rfb && rfb->isAppleServer()) return false;
    NRef<RFBServerSettings> computer = settings();
    NRef<NString> os = computer ? computer->hostOSName() : nullptr;
    return !(os && os->isEqual(kRFBHostOSMacOSX));
}

bool RFBConnection::isANSIKeyboard() {
    NLockGuard guard(lock());
    NRef<RFBServerSettings> computer = settings();
    NRef<NObject> type = computer ? computer->objectForKey(kRFBKeyVNCKeyboardType) : nullptr;
    NString* text = type ? ncast<NString>(type.get()) : nullptr;
    return text && text->isEqual(kRFBVNCKeyboardTypeANSI);
}

NResult RFBConnection::applyLiveSettings(RFBServerSettings* settings) {
    NLockGuard guard(lock());
    pendingSettings_ = NRef<RFBServerSettings>(settings);
    nlog(kRFBConnTag, this, kNLogLevelInfo, "applyLiveSettings");
    return NResultOK;
}

NRef<RFBServerSettings> RFBConnection::serverSettings() {
    NLockGuard guard(lock());
    NRef<RFBServerSettings> source = pendingSettings_ ? pendingSettings_ : settings();
    return source ? RFBServerSettings::settingsCopy(source.get()) : nullptr;
}

NRef<NString> RFBConnection::remoteDesktopName() {
    NLockGuard guard(lock());
    return client_ ? client_->failureReason() : nullptr;
}

NRef<NString> RFBConnection::serverDesktopName() {
    NLockGuard guard(lock());
    return client_ ? client_->desktopName() : nullptr;
}

bool RFBConnection::isInputBlocked() {
    NLockGuard guard(lock());
    return client_ && client_->isObserveOnly();
}

bool RFBConnection::controlNotAllowed() {
    NLockGuard guard(lock());
    return client_ && !client_->mayControl();
}

bool RFBConnection::sendsKeysEncrypted() {
    NLockGuard guard(lock());
    if (!rfbSettings_) return false;
    int32_t type = rfbSettings_->securityType();
    return type == kRFBSecurityAppleDH || type == kRFBSecurityApple31 || type == kRFBSecurityApple32;
}

// Only a server that allows the gesture message takes gestures.
bool RFBConnection::supportsGestures() {
    return gesturesSupported();
}

void RFBConnection::setSessionSelectCommand(uint8_t command) {
    NLockGuard guard(lock());
    sessionChoice_ = int32_t(command) + 1;
    nlog(kRFBConnTag, this, kNLogLevelInfo, "ss command %d", sessionChoice_);
    wake_.signal();
}

// ---- statistics ----

// Answered in every state once the transport is up (none before, and none between a reconnect's
// attempts).
NRef<NDictionary> RFBConnection::connectionStatistics() {
    NLockGuard guard(lock());
    if (!input_) return nullptr;
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    if (NRef<NSocketInputStream> socket = socketInputStreamOf(input_.get())) {
        info->setObjectForKey(NNumber::numberWithLongLong(int64_t(socket->totalBytesRead())).get(),
                              NSTR("kRemoteConnectionTotalBytesIn"));
        info->setObjectForKey(NNumber::numberWithLongLong(int64_t(socket->totalBytesWritten())).get(),
                              NSTR("kRemoteConnectionTotalBytesOut"));
    }
    info->setObjectForKey(encryptionName().get(), NSTR("kRemoteConnectionEncryption"));
    info->setObjectForKey(NNumber::numberWithLongLong(int64_t(updatesCompleted_)).get(),
                          NSTR("kRemoteConnectionVNCUpdates"));
    info->setObjectForKey(NNumber::numberWithLongLong(int64_t(copyRectsReceived_)).get(),
                          NSTR("kRemoteConnectionVNCCopyRects"));
    if (layer_) {
        // The frame buffer's own lock only: the layer's may be held by a renderer drawing.
        NIntSize size = layer_->frameBuffer()->physicalSize();
        info->setObjectForKey(NNumber::numberWithLongLong(size.width).get(),
                              NSTR("kRemoteConnectionPhysWidth"));
        info->setObjectForKey(NNumber::numberWithLongLong(size.height).get(),
                              NSTR("kRemoteConnectionPhysHeight"));
    }
    return info;
}

NRef<NString> RFBConnection::encryptionName() {
    if (rfbSettings_ && rfbSettings_->isAppleServer()) {
        NRef<NString> mode = rfbSettings_->appleEncryptionMode();
        bool all = mode && mode->isEqual(kRFBAppleEncryptionAllData);
        return NRef<NString>(all ? NSTR("AES128, full") : NSTR("AES128, mouse & keypresses"));
    }
    if (tls_) return NRef<NString>(anonymousTLS_ ? NSTR("TLS (anonymous)") : NSTR("TLS"));
    NRef<RFBServerSettings> computer = settings();
    if (computer && computer->objectForKey(NSTR("ssh.tunnelUID"))) return NRef<NString>(NSTR("SSH"));
    return NRef<NString>(NSTR("None"));
}
