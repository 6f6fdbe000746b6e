#include "qdp/QDRemoteConnectionQDP.h"

#include "connection/QDConnectionOptions.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketFactory.h"
#include "net/NSocketNUDP.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDPClock.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPTransportSrc.h"
#include "settings/QDPSettings.h"

namespace {

constexpr char kQDRemoteConnectionQDPTag[] = "RemoteConnQDP";

bool sameText(NString* text, NString* other) {
    return text && text->isEqual(other);
}

}  // namespace

// Makes the reliable-UDP sockets a connector connects with when the session asks for that transport.
class NUDPSocketFactory : public NObject, public NSocketFactory {
    N_OBJECT(NUDPSocketFactory)
public:
    void* cast(const char* token) override {
        N_CAST_AS(NUDPSocketFactory)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(NSocketFactory)
        return nullptr;
    }
    NRef<NSocket> createSocket(int32_t family) override {
        NRef<NSocketAddress> any =
            family == kNSocketAddressFamilyIPv6 ? NSocketAddress::ipv6Any() : NSocketAddress::ipv4Any();
        NRef<NSocketEndpoint> local = NSocketEndpoint::endpointWithAddress(any.get(), 0);
        return NRef<NSocket>(NSocketNUDP::socketBoundToEndpoint(local.get()).get());
    }

protected:
    ~NUDPSocketFactory() override = default;
};

NObject* QDRemoteConnectionQDP::create() {
    return new QDRemoteConnectionQDP();
}

QDRemoteConnectionQDP::QDRemoteConnectionQDP()
    : sessionLock_(nnew<NMutex>()), clock_(QDPClock::systemClock()), factory_(NClassFactory::shared()) {
    resetConnectionState();
}

QDRemoteConnectionQDP::~QDRemoteConnectionQDP() {
    cancel();
    nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "dtor.");
}

void* QDRemoteConnectionQDP::cast(const char* token) {
    N_CAST_AS(QDRemoteConnectionQDP)
    if (void* p = QDRemoteConnection::cast(token)) return p;
    N_CAST_AS(MQDRemoteConnectionQDP)
    N_CAST_AS(MQDPSessionChannelOwner)
    N_CAST_AS(MQDClipboardOperations)
    N_CAST_AS(MQDTabletEvents)
    if (void* p = castPlayback(token)) return p;
    N_CAST_AS(MQDViewResize)
    N_CAST_AS(MQDDesktopSize)
    N_CAST_AS(MQDScreenLocking)
    return nullptr;
}

bool QDRemoteConnectionQDP::acceptsSettings(RFBServerSettings* settings) {
    return ncast<QDPSettings>(settings) != nullptr;
}

void QDRemoteConnectionQDP::setClock(QDPClock* clock) {
    NLockGuard guard(sessionLock_->recursiveLock());
    clock_ = clock ? NRef<QDPClock>(clock) : QDPClock::systemClock();
}

void QDRemoteConnectionQDP::setLimits(const QDPSessionLimits& limits) {
    NLockGuard guard(sessionLock_->recursiveLock());
    limits_ = limits;
}

void QDRemoteConnectionQDP::setChannelFactory(NClassFactory* factory) {
    NLockGuard guard(sessionLock_->recursiveLock());
    factory_ = factory ? NRef<NClassFactory>(factory) : NClassFactory::shared();
}

// ---- lifecycle ----

NResult QDRemoteConnectionQDP::start() {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (cancelled_ || thread_) return NResultFail;
    qdpSettings_ = NRef<QDPSettings>(ncast<QDPSettings>(settings().get()));
    if (!qdpSettings_) return NResultInvalidArguments;
    observeOnly_ = (options() & kQDConnectionOptionObserveOnly) != 0;
    if (!idleLimitSet_) idleLimit_ = autoCloseTimeout() > 0 ? autoCloseTimeout() : 0;
    // No reference among the body's arguments: they stay with the thread object until its last
    // release, after the thread has left the registry (see threadMain).
    NRef<NVoidSelector> body =
        NSelectorWithTarget::initWithFunctionAndArguments(this, &QDRemoteConnectionQDP::threadMain);
    thread_ = NThread::threadWithSelector(body.get(), "QDP", true);
    if (!thread_) return NResultFail;
    nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "thread %p created", thread_.get());
    thread_->start();
    return NResultOK;
}

void QDRemoteConnectionQDP::threadMain(QDRemoteConnectionQDP* self) {
    self->threadBody();
}

void QDRemoteConnectionQDP::threadBody() {
    NLockGuard guard(sessionLock_->recursiveLock());
    if (cancelled_) {
        finished_ = true;
        return;
    }
    NResult status = connectClient();
    lastTimerCheck_ = clock_->now();
    while (threadStep(&status)) {
    }
    finished_ = true;
    nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "thread %p finished",
         NThread::currentThreadNoRetain());
}

bool QDRemoteConnectionQDP::hasFinished() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return finished_;
}

// One round of the session thread: a read step, the posted handshake events, the pause, pending
// errors, the reconnect watchdog and the error policy. False ends the thread.
bool QDRemoteConnectionQDP::threadStep(NResult* status) {
    if (status->isOK()) *status = readStep();
    runPostedEvents();
    waitWhilePaused(*status);
    if (cancelled_) return false;
    if (pendingError_) {
        nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "has pending error %d, handling",
             pendingErrorCode_.code());
        *status = pendingErrorCode_;
        pendingError_ = false;
    }
    int64_t now = clock_->now();
    if (reconnecting_ && reconnectStart_ > 0 && now - reconnectStart_ > limits_.reconnectWatchdog) {
        reconnectStart_ = -1;
        *status = NResultQDPForcedReconnect;
    }
    if (now - lastTimerCheck_ >= limits_.timerPeriod) {
        lastTimerCheck_ = now;
        checkTimeLimits();
        if (cancelled_) return false;
    }
    if (status->failed() && *status != NResultCancelled) {
        if (!failWithError(*status)) return false;
        *status = NResultOK;
    }
    applyPendingPlaybackRestart(status);
    return !cancelled_ && status->code() != NResultCancelled.code();
}

// A transport read with the lock left; without a transport (between reconnects) a short wait.
NResult QDRemoteConnectionQDP::readStep() {
    NRef<QDPTransportSrc> source = source_;
    if (!source) {
        (void)clock_->wait(wake_, sessionLock_->recursiveLock(), limits_.pausedSlice);
        return NResultOK;
    }
    sessionLock_->unlock();
    NResult r = source->readOnce(double(limits_.readStep) / kQDPMicrosecondsPerSecond);
    sessionLock_->lock();
    if (r == NResultSocketEmpty || r == NResultTimeout) return NResultOK;  // nothing arrived this step
    transportLost_ = r.failed();
    return r;
}

void QDRemoteConnectionQDP::waitWhilePaused(NResult status) {
    while (status.isOK() && source_ && source_->isPaused() && !cancelled_) {
        runPostedEvents();
        if (pendingError_) return;
        (void)clock_->wait(wake_, sessionLock_->recursiveLock(), limits_.pausedSlice);
    }
}

void QDRemoteConnectionQDP::post(Event event) {
    {
        std::lock_guard<std::mutex> guard(eventsMutex_);
        if (!eventsClosed_) {
            events_.push_back(std::move(event));
            event = nullptr;
        }
    }
    // A cancelled session runs no event: one posted after cancel() goes here, outside the lock.
    if (event) return;
    wake_.signal();
}

// The handshake client's callbacks, on the session thread with the session lock held and the
// client's lock free.
void QDRemoteConnectionQDP::runPostedEvents() {
    for (;;) {
        std::vector<Event> events;
        {
            std::lock_guard<std::mutex> guard(eventsMutex_);
            events.swap(events_);
        }
        if (events.empty()) return;
        for (Event& event : events)
            if (!cancelled_) event();
    }
}

void QDRemoteConnectionQDP::setState(int32_t state) {
    nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "state change %d -> %d", state_, state);
    state_ = state;
}

int32_t QDRemoteConnectionQDP::state() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return state_;
}

void QDRemoteConnectionQDP::resetConnectionState() {
    state_ = kStateReset;
    errorReported_ = false;
    serverBlocksInput_ = false;
    channelsStarted_ = 0;
    resetInputAndClipboardState();
    resetVideoState();
}

// Opens the path (with the lock left while the connector blocks) and makes the handshake client over
// its streams: through the cloud gateway for cloud computers, else directly over TCP or, unless
// "qdp.protocol" says TCP, over the reliable-UDP transport.
NResult QDRemoteConnectionQDP::connectTransport() {
    NRef<QDRemoteConnector> path = connector();
    if (!path) return NResultFail;
    NRef<NObject> kind = qdpSettings_->objectForKey(kRFBKeyAgentUseAgentKind);
    bool cloud = sameText(ncast<NString>(kind.get()), kRFBAgentUseCloud);
    NRef<NObject> protocol = qdpSettings_->objectForKey(kQDPKeyProtocol);
    bool tcp = sameText(ncast<NString>(protocol.get()), kRFBQDPProtocolTCP);
    NRef<NUDPSocketFactory> udp = cloud || tcp ? nullptr : nnew<NUDPSocketFactory>();
    sessionLock_->unlock();
    NResult r = cloud ? path->connectThroughGateway() : path->connectDirect(udp.get());
    sessionLock_->lock();
    if (cancelled_) return NResultCancelled;
    if (r.failed()) {
        nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug,
             cloud ? "connector failed to connect to cloud with %d result"
                   : "connector failed to connect with %d result",
             r.code());
        return r;
    }
    client_ = NClassFactory::shared()->createObjectAs<QDPClientAsync>(QDPClientAsync::kClass);
    if (!client_) return NResultFail;
    socket_ = socketOfStream(path->inputStream().get());
    NRef<NObject> information = cloud ? path->dataPath() : nullptr;
    client_->setStreams(path->inputStream().get(), path->outputStream().get(), information.get());
    return NResultOK;
}

NResult QDRemoteConnectionQDP::connectClient() {
    if (playbackSource_) return connectPlayback();
    NResult r = connectTransport();
    if (r.failed()) {
        nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "qdpclient connect fail %d", r.code());
        return r;
    }
    registerClientCallbacks();
    bool sound = qdpSettings_->boolForKey(kQDPKeyEnableSound) && !(options() & kQDConnectionOptionNoSound);
    if (sound) client_->setClientCapabilities({0});
    destination_ = nnew<QDPTransportDest>();
    // Its own lock: the handshake client takes it with the client's lock held.
    source_ = nnew<QDPTransportSrc>(destination_.get(), nullptr, nullptr);
    bool fileOnly = (options() & kQDConnectionOptionFileTransferOnly) != 0;
    r = client_->sendClientHello(sessionKind(fileOnly), qdpSettings_->configURL().get(), source_.get(),
                                 destination_.get());
    if (r.isOK()) source_ = client_->transportSource();
    return r;
}

// The client calls these with its lock held: each event goes to the session thread.
void QDRemoteConnectionQDP::registerClientCallbacks() {
    client_->authTypesCallbacks().addFunction(this, &QDRemoteConnectionQDP::onAuthTypes);
    client_->sessionsCallbacks().addFunction(this, &QDRemoteConnectionQDP::onSessions);
    client_->authErrorCallbacks().addFunction(this, &QDRemoteConnectionQDP::onAuthError);
    client_->readyCallbacks().addFunction(this, &QDRemoteConnectionQDP::onReady);
    client_->errorCallbacks().addFunction(this, &QDRemoteConnectionQDP::onClientError);
}

void QDRemoteConnectionQDP::onReady(QDRemoteConnectionQDP* self) {
    NRef<QDRemoteConnectionQDP> keep(self);
    self->post([keep] { keep->startChannels(); });
}

void QDRemoteConnectionQDP::onClientError(QDRemoteConnectionQDP* self, int32_t code) {
    NRef<QDRemoteConnectionQDP> keep(self);
    self->post([keep, code] {
        nlog(kQDRemoteConnectionQDPTag, keep.get(), kNLogLevelDebug, "qdpclient err %d", code);
        if (!keep->client_) return;
        keep->lastServerMessage_ = keep->client_->serverErrorText();
        keep->pendingError_ = true;
        keep->pendingErrorCode_ = NResult(code);
    });
}

// Called when the server reports the session ready, and by a fast reconnect.
void QDRemoteConnectionQDP::startChannels() {
    if (cancelled_ || !client_) return;
    reportConnectionStarted(nullptr);
    int64_t now = clock_->now();
    lastActivity_ = now;
    setState(kStateStarted);
    NRef<NString> platform = client_->serverPlatform();
    if (platform && sameText(platform.get(), NSTR("macOS"))) qdpSettings_->setHostOS(NSTR("macosx"));
    if (platform && sameText(platform.get(), NSTR("windows"))) qdpSettings_->setHostOS(NSTR("windows"));
    for (int64_t capability : client_->serverCapabilities())
        if (capability == 0) serverBlocksInput_ = true;
    NRef<NData> token = client_->sessionToken();
    if (token) sessionToken_ = token;
    source_ = client_->transportSource();
    destination_ = client_->transportDestination();
    startChannelsRecording();
    bool fileOnly = (options() & kQDConnectionOptionFileTransferOnly) != 0;
    if (fileOnly) nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "Starting files");
    if (fileOnly && startFileClient()) return;
    channels_.clear();
    int32_t count = factory_->implementationCount(MQDPSessionChannel::kClass);
    for (int32_t i = 0; i < count; ++i) {
        NRef<MQDPSessionChannel> channel =
            factory_->createObjectAs<MQDPSessionChannel>(MQDPSessionChannel::kClass, i);
        if (channel && channel->isFileChannel() == fileOnly) channels_.push_back(channel);
    }
    if (!fileOnly && observeOnly_) (void)client_->sendNotifyObserve(true);
    std::vector<NRef<MQDPSessionChannel>> channels = channels_;
    for (const NRef<MQDPSessionChannel>& channel : channels) {
        NResult r = channel->startChannel(source_.get(), destination_.get(), this);
        if (r.failed()) return reportError(r);
    }
    if (!fileOnly) startInputAndClipboard();
    startVideoChannel(platform.get());
    checkReady();
}

// The channel clients report from their own threads, some with the handshake client's lock held:
// the reports go to the session thread.
void QDRemoteConnectionQDP::channelDidStart(MQDPSessionChannel* channel) {
    NRef<QDRemoteConnectionQDP> keep(this);
    NRef<MQDPSessionChannel> held(channel);
    post([keep, held] { keep->handleChannelStart(held.get()); });
}

void QDRemoteConnectionQDP::channelDidFail(MQDPSessionChannel* channel, int32_t code, NString* text) {
    NRef<QDRemoteConnectionQDP> keep(this);
    NRef<MQDPSessionChannel> held(channel);
    NRef<NString> message(text);
    post([keep, held, code, message] { keep->handleChannelFailure(held.get(), code, message.get()); });
}

void QDRemoteConnectionQDP::mainDisplayDidShowFirstFrame() {
    NRef<QDRemoteConnectionQDP> keep(this);
    post([keep] { keep->handleFirstFrame(); });
}

void QDRemoteConnectionQDP::handleChannelStart(MQDPSessionChannel* channel) {
    bool held = false;
    for (const NRef<MQDPSessionChannel>& mine : channels_) held = held || mine.get() == channel;
    if (!held) return;  // a channel of an earlier connection
    ++channelsStarted_;
    if (channel->isFileChannel() && state_ == kStateStarted) {
        nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "fileDidStart");
        setState(kStateRunning);
        callbacks().fileChannelReady.perform(Ref(this));
        return;
    }
    checkReady();
}

void QDRemoteConnectionQDP::handleChannelFailure(MQDPSessionChannel* channel, int32_t code, NString* text) {
    if (channel->isFileChannel()) {
        nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "fileDidFail %d", code);
        lastServerMessage_ = NRef<NString>(text);
        return failCompletely(NResult(code));
    }
    reportError(NResult(code));
}

// Every channel of an ordinary session has started (or there are none): the displays are ready. A
// recording carries no input or clipboard channel, so playback waits for the video only.
void QDRemoteConnectionQDP::checkReady() {
    bool fileOnly = (options() & kQDConnectionOptionFileTransferOnly) != 0;
    if (fileOnly || state_ != kStateStarted || channelsStarted_ < channels_.size()) return;
    bool inputReady = isPlayback() || inputAndClipboardStartFinished();
    if (!inputReady || !videoReadyToContinue()) return;
    setState(kStateReady);
    prepareDisplays();
}

void QDRemoteConnectionQDP::preAuthNotify() {
    nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "preAuthNotify");
    if (pastAuthPrompt_) {
        setState(kStateWaitFirstFrame);
        return continueVideo(kStateWaitAuth);  // a reconnect: the video starts again at once
    }
    pastAuthPrompt_ = true;
    setState(kStateWaitAuth);
    if (source_) source_->pause();
    callbacks().initFinished.perform(Ref(this), 0);
}

void QDRemoteConnectionQDP::continueWithInit() {
    NLockGuard guard(sessionLock_->recursiveLock());
    int32_t previousState = state_;
    if (state_ == kStateWaitAuth) {
        nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "continueWithInit in waitauth");
        if (source_) source_->resume();
        setState(kStateWaitFirstFrame);
    } else if (state_ == kStateValidating) {
        if (source_) source_->resume();
        nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "continueWithInit in validate");
        setState(kStateRunning);
    }
    continueVideo(previousState);
    wake_.signal();
}

void QDRemoteConnectionQDP::handleFirstFrame() {
    if (state_ != kStateWaitFirstFrame) return;
    firstFrameEver_ = true;
    if (reconnecting_) {
        reconnecting_ = false;
        reconnectCount_ = 0;
        resumeRecorderClock();
        setState(kStateRunning);
        applyPostponedSettings();
        callbacks().reconnectFinished.perform(Ref(this));
        return;
    }
    setState(kStateValidating);
    if (source_) source_->pause();
    callbacks().validated.perform(Ref(this));
}

void QDRemoteConnectionQDP::pause() {
    NLockGuard guard(sessionLock_->recursiveLock());
    nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "pausing...");
    if (source_) source_->pause();
}

NResult QDRemoteConnectionQDP::resume() {
    NLockGuard guard(sessionLock_->recursiveLock());
    nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "resuming...");
    if (source_) source_->resume();
    lastActivity_ = clock_->now();
    wake_.signal();
    return NResultOK;
}

bool QDRemoteConnectionQDP::isCancelled() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return cancelled_;
}

// Once: the transport stops, the thread is told, the observers go and the client closes gracefully.
// The thread ends by itself (it holds a reference until then).
void QDRemoteConnectionQDP::cancel() {
    nlog(kQDRemoteConnectionQDPTag, this, kNLogLevelDebug, "cancel");
    // Events still queued (some posted by the clients while they stopped below, possibly after the
    // thread's last look at the queue) are released after the session lock is left.
    std::vector<Event> dropped;
    NLockGuard guard(sessionLock_->recursiveLock());
    if (cancelled_) return;
    finishRecordingOnCancel();
    if (source_) source_->cancel();
    cancelled_ = true;
    if (thread_) thread_->cancel();
    removeAllObservers();
    reportConnectionFinished();
    stopClient(true);
    thread_ = nullptr;
    {
        std::lock_guard<std::mutex> events(eventsMutex_);
        eventsClosed_ = true;
        dropped.swap(events_);
    }
    wake_.signal();
}

void QDRemoteConnectionQDP::removeAllObservers() {
    credentialRequests_.removeAll();
    sessionChoices_.removeAll();
    clipboardCallbacks() = ClipboardCallbacks();
    removePlaybackObservers();
    QDRemoteConnection::removeAllObservers();
}

NRef<QDPClientAsync> QDRemoteConnectionQDP::client() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return client_;
}

int64_t QDRemoteConnectionQDP::reconnectCount() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return reconnectCount_;
}

bool QDRemoteConnectionQDP::isNonMacRemote() {
    NRef<NString> os = settings() ? settings()->hostOSName() : nullptr;
    return !(os && sameText(os.get(), NSTR("macosx")));
}

NRef<RFBServerSettings> QDRemoteConnectionQDP::serverSettings() {
    NRef<RFBServerSettings> current = settings();
    return current ? NRef<RFBServerSettings>(ncast<RFBServerSettings>(current->copy().get())) : nullptr;
}

NRef<NString> QDRemoteConnectionQDP::remoteDesktopName() {
    NLockGuard guard(sessionLock_->recursiveLock());
    return lastServerMessage_;
}
