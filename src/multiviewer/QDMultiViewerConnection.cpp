#include "multiviewer/QDMultiViewerConnection.h"

#include "connection/MQDAppleRFBFeatures.h"
#include "connection/MQDRemoteConnectionRFB.h"
#include "connection/MQDScreenLocking.h"
#include "connection/QDConnectionOptions.h"
#include "connection/QDConnectorSSHImpl.h"
#include "connection/QDRemoteConnection.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/thread/NRunLoop.h"
#include "multiviewer/MQDMultiViewerConnectionDelegate.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "renderer_api/MQDPRenderer.h"
#include "servers/QDServerList.h"
#include "servers/QDServerStorage.h"
#include "settings/QDPSettings.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

namespace {

constexpr char kQDMultiViewerConnectionTag[] = "MVConnection";
constexpr int32_t kQDMVConnectionVirtualSessionCommand = 2;
constexpr int32_t kQDMVConnectionConsoleSessionCommand = 1;
constexpr int32_t kQDMVConnectionWakeFirstX = 1;
constexpr int32_t kQDMVConnectionWakeFirstY = 1;

void mvcLog(const QDMultiViewerConnection* self, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    nlogv(kQDMultiViewerConnectionTag, self, kNLogLevelDebug, format, arguments);
    va_end(arguments);
}

}  // namespace

QDMultiViewerConnection::QDMultiViewerConnection(MQDMultiViewerConnectionDelegate* delegate,
                                                 RFBServerSettings* settings, int32_t qualityLevel,
                                                 const QDMultiViewerConnectionServices& services)
    : properties_(NMutableDictionary::dictionary()), delegate_(delegate), services_(services) {
    mvcLog(this, "ctor.");
    // A copy: the image quality of the multi-viewer is no change of the computer the caller holds
    // (often the server list's own object, which the user's next edit would store).
    settings_ = RFBServerSettings::settingsCopy(settings);
    if (!settings_) settings_ = NRef<RFBServerSettings>(settings);
    applyQualityLevel(settings_.get(), qualityLevel);
}

QDMultiViewerConnection::~QDMultiViewerConnection() {
    mvcLog(this, "dtor.");
    // A connection released without `drop` still leaves its session's lists.
    if (connection_ && !canceled_) {
        canceled_ = true;
        detachFromSession();
    }
}

void* QDMultiViewerConnection::cast(const char* token) {
    N_CAST_AS(QDMultiViewerConnection)
    return NObject::cast(token);
}

void QDMultiViewerConnection::applyQualityLevel(RFBServerSettings* settings, int32_t level) {
    if (!settings) return;
    const bool high = level != 0;
    if (RFBSettings* vnc = ncast<RFBSettings>(settings)) {
        if (vnc->isAppleServer()) {
            vnc->setAppleQualityLevel(high ? kRFBAppleQualityLevelHigh : kRFBAppleQualityLevelBlackAndWhite);
            nlog(kQDMultiViewerConnectionTag, settings, kNLogLevelDebug,
                 high ? "quality 1: apple adaptive." : "quality 0: apple bw.");
        } else {
            vnc->setPreferredBpp(NNumber::numberWithInt(high ? 32 : 8).get());
            nlog(kQDMultiViewerConnectionTag, settings, kNLogLevelDebug,
                 high ? "quality 1: bpp 32." : "quality 0: bpp 8.");
        }
    }
    if (QDPSettings* qdp = ncast<QDPSettings>(settings)) {
        (void)qdp->setObjectForKey(high ? kQDPQualityBalanced : kQDPQualitySmooth,
                                   kQDPKeyQualityLevel);  // a known key of these settings
        nlog(kQDMultiViewerConnectionTag, settings, kNLogLevelDebug,
             high ? "quality 1: balanced." : "quality 0: smooth.");
    }
}

// ---- establishing ----

void QDMultiViewerConnection::establish() {
    mvcLog(this, "establishing.");
    NRef<QDServerList> list = services_.serverList ? services_.serverList : QDServerList::shared();
    NRef<QDServerStorage> storage = list ? list->storage() : nullptr;

    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = settings_;
    if (storage && settings_) {
        args->sshServer = storage->sshServerWithUid(settings_->sshTunnelUID().get(), true);
        args->rdGateway = storage->rdGatewayWithUid(settings_->stringForKey(NSTR("rdpTsg.UID")).get(), true);
        args->sharedCredential =
            storage->commonCredentialWithUid(settings_->stringForKey(kRFBKeyCommonCredentialUID).get(), true);
    }
    // A computer whose tunnel is kept in its own settings (no stored SSH server) goes through that
    // tunnel, as it does in a full viewer; without it the session would connect directly.
    if (!args->sshServer && settings_) args->sshServer = settings_->inlineSSHServerSettings();
    args->configuration = list ? list->configuration() : nullptr;
    args->options = kQDConnectionOptionsMultiViewer;

    if (connection_) detachFromSession();
    rfbInterface_ = nullptr;
    qdpInterface_ = nullptr;
    sessionReady_ = false;
    connection_ = QDRemoteConnection::connectionWithSettings(args.get(), services_.classFactory.get());
    if (!connection_) {
        // Reported like any session failure, after the caller has finished.
        nlog(kQDMultiViewerConnectionTag, this, kNLogLevelWarn, "no session class accepts the settings.");
        NRef<NVoidSelector> call =
            NSelectorBase::selectorWithMethod(this, &QDMultiViewerConnection::reportNoSession)
                ->bindArguments();
        NRunLoop::performSelector(call.get(), nullptr, false);
        return;
    }
    QDRemoteConnection* session = connection_.get();

    NRef<QDRemoteConnector> connector = session->connector();
    NRef<QDConnectorSSH> ssh = connector ? connector->tunnelConnector() : nullptr;
    tunnel_ = NRef<QDConnectorSSHImpl>(ncast<QDConnectorSSHImpl>(ssh.get()));
    {
        // The session's thread calls its lists under its lock; change them under it too.
        NLockGuard guard(session->lock());
        QDRemoteConnection::Callbacks& lists = session->callbacks();
        lists.error.addMethodOnMainThread(this, &QDMultiViewerConnection::sessionError);
        lists.initFinished.addMethodOnMainThread(this, &QDMultiViewerConnection::sessionAuthResult);
        lists.fetchProgress.addMethodOnMainThread(this, &QDMultiViewerConnection::sessionFetchProgress);
        lists.validated.addMethodOnMainThread(this, &QDMultiViewerConnection::sessionValidated);
        lists.reconnectStarted.addMethodOnMainThread(this, &QDMultiViewerConnection::sessionReconnectStarted);
        lists.reconnectFinished.addMethodOnMainThread(this,
                                                      &QDMultiViewerConnection::sessionReconnectFinished);
        lists.sizeChanged.addMethodOnMainThread(this, &QDMultiViewerConnection::sessionSizeChanged);
        if (MQDRemoteConnectionRFB* rfb = ncast<MQDRemoteConnectionRFB>(session)) {
            rfbInterface_ = NRef<MQDRemoteConnectionRFB>(rfb);
            MQDRemoteConnectionRFB::RFBCallbacks& vnc = rfb->rfbCallbacks();
            vnc.securityTypeRequest.addMethodOnMainThread(
                this, &QDMultiViewerConnection::sessionSecurityTypeRequest);
            vnc.sessionSelectConfirmWait.addMethodOnMainThread(
                this, &QDMultiViewerConnection::sessionSelectWaiting);
            vnc.sessionSelectRequest.addMethodOnMainThread(this,
                                                           &QDMultiViewerConnection::sessionSelectRequest);
            vnc.sessionSelectFailed.addMethodOnMainThread(this,
                                                          &QDMultiViewerConnection::sessionSelectFailed);
        }
        if (tunnel_) {
            tunnel_->establishingCallbacks().addMethodOnMainThread(
                this, &QDMultiViewerConnection::tunnelEstablishing);
            tunnel_->passphraseCallbacks().addMethodOnMainThread(this,
                                                                 &QDMultiViewerConnection::tunnelPassphrase);
            tunnel_->passwordCallbacks().addMethodOnMainThread(this,
                                                               &QDMultiViewerConnection::tunnelPassword);
        }
        if (QDRemoteConnectionQDP* qdp = ncast<QDRemoteConnectionQDP>(session)) {
            qdpInterface_ = NRef<MQDRemoteConnectionQDP>(static_cast<MQDRemoteConnectionQDP*>(qdp));
            qdp->credentialRequestCallbacks().addMethodOnMainThread(this,
                                                                    &QDMultiViewerConnection::qdpAuthRequest);
            qdp->sessionChoiceCallbacks().addMethodOnMainThread(this,
                                                                &QDMultiViewerConnection::qdpSessionRequest);
        }
        if (ncast<MQDAppleRFBFeatures>(session)) {
            if (MQDRemoteConnectionRFB* rfb = ncast<MQDRemoteConnectionRFB>(session))
                rfb->rfbCallbacks().userInfo.addMethodOnMainThread(this,
                                                                   &QDMultiViewerConnection::sessionUserInfo);
        }
    }
    if (renderer_) session->setRenderer(renderer_.get());
    NResult started = session->start();
    if (started.failed())
        nlog(kQDMultiViewerConnectionTag, this, kNLogLevelWarn, "session start: %s.", nresultName(started));
}

void QDMultiViewerConnection::reportNoSession() {
    if (canceled_ || connection_) return;
    canceled_ = true;
    if (delegate_) delegate_->connectionDidFail(this, NResultFail.code(), nullptr);
}

void QDMultiViewerConnection::detachFromSession() {
    NRef<QDRemoteConnection> session = connection_;
    if (!session) return;
    session->cancel();
    {
        NLockGuard guard(session->lock());
        QDRemoteConnection::Callbacks& lists = session->callbacks();
        lists.error.removeSelectorsForTarget(this);
        lists.initFinished.removeSelectorsForTarget(this);
        lists.fetchProgress.removeSelectorsForTarget(this);
        lists.validated.removeSelectorsForTarget(this);
        lists.reconnectStarted.removeSelectorsForTarget(this);
        lists.reconnectFinished.removeSelectorsForTarget(this);
        lists.sizeChanged.removeSelectorsForTarget(this);
        if (MQDRemoteConnectionRFB* rfb = ncast<MQDRemoteConnectionRFB>(session.get())) {
            MQDRemoteConnectionRFB::RFBCallbacks& vnc = rfb->rfbCallbacks();
            vnc.securityTypeRequest.removeSelectorsForTarget(this);
            vnc.sessionSelectConfirmWait.removeSelectorsForTarget(this);
            vnc.sessionSelectRequest.removeSelectorsForTarget(this);
            vnc.sessionSelectFailed.removeSelectorsForTarget(this);
            vnc.userInfo.removeSelectorsForTarget(this);
        }
        if (QDRemoteConnectionQDP* qdp = ncast<QDRemoteConnectionQDP>(session.get())) {
            qdp->credentialRequestCallbacks().removeSelectorsForTarget(this);
            qdp->sessionChoiceCallbacks().removeSelectorsForTarget(this);
        }
    }
    // The tunnel copies its lists under its own lock; this empties them under it. The tunnel belongs to
    // this session alone, which is cancelled.
    if (tunnel_) tunnel_->removeAllObservers();
}

void QDMultiViewerConnection::drop() {
    mvcLog(this, "dropping.");
    canceled_ = true;
    detachFromSession();
    renderer_ = nullptr;
}

// ---- live operations ----

void QDMultiViewerConnection::setQualityLevel(int32_t level) {
    mvcLog(this, "setting quality level to %d.", level);
    if (canceled_) {
        mvcLog(this, "connection is in canceled state, ignore.");
        return;
    }
    if (sessionReady_ && connection_) {
        mvcLog(this, "applying now.");
        NRef<RFBServerSettings> current = connection_->serverSettings();
        applyQualityLevel(current.get(), level);
        if (current) {
            NResult applied = connection_->applyLiveSettings(current.get());
            if (applied.failed())
                nlog(kQDMultiViewerConnectionTag, this, kNLogLevelWarn, "live settings: %s.",
                     nresultName(applied));
        }
        return;
    }
    mvcLog(this, "deferring.");
    properties_->setObjectForKey(NNumber::numberWithInt(level).get(), kQDMVConnectionDeferredQuality);
}

void QDMultiViewerConnection::applyDeferredQuality() {
    NRef<NNumber> deferred = properties_->numberForKey(kQDMVConnectionDeferredQuality);
    if (!deferred) return;
    mvcLog(this, "applying deferred quality.");
    setQualityLevel(deferred->intValue());
}

void QDMultiViewerConnection::setServerScale(float scale, int32_t displayIndex) {
    mvcLog(this, "setting server scale to %.3f.", double(scale));
    if (canceled_ || !connection_) {
        mvcLog(this, "connection is in canceled state, ignore.");
        return;
    }
    NResult status = connection_->setServerScale(double(scale), displayIndex);
    if (status.failed()) mvcLog(this, "server scale: %s.", nresultName(status));
}

void QDMultiViewerConnection::wakeScreensaver() {
    mvcLog(this, "moving mouse to wake screensaver.");
    if (canceled_ || !connection_) {
        mvcLog(this, "connection is in canceled state, ignore.");
        return;
    }
    (void)connection_->sendPointerEvent(0, kQDMVConnectionWakeFirstX, kQDMVConnectionWakeFirstY,
                                        false);  // a lost nudge only leaves the screen saver on
    (void)connection_->sendPointerEvent(0, 0, 0, false);
}

NRef<MQDScreenLocking> QDMultiViewerConnection::screenLocking() {
    return connection_ ? NRef<MQDScreenLocking>(ncast<MQDScreenLocking>(connection_.get())) : nullptr;
}

void QDMultiViewerConnection::setRenderer(MQDPRenderer* renderer) {
    renderer_ = NRef<MQDPRenderer>(renderer);
    if (connection_) connection_->setRenderer(renderer);
}

// ---- answers ----

void QDMultiViewerConnection::continueWithSecurity(int32_t securityType, NString* user, NString* password,
                                                   bool remember) {
    mvcLog(this, "continuing with security.");
    if (rfbInterface_) rfbInterface_->setCredentials(securityType, user, password, remember);
}

void QDMultiViewerConnection::continueWithSessionSelect(bool useVirtual) {
    mvcLog(this, "continuing with session select, virtual: %d.", useVirtual ? 1 : 0);
    if (rfbInterface_)
        rfbInterface_->setSessionSelectCommand(uint8_t(useVirtual ? kQDMVConnectionVirtualSessionCommand
                                                                  : kQDMVConnectionConsoleSessionCommand));
}

void QDMultiViewerConnection::continueWithSSHKeyPassphrase(NString* passphrase, bool remember) {
    mvcLog(this, "continuing with SSH key passphrase.");
    if (tunnel_) tunnel_->providePassphrase(passphrase, remember);
}

void QDMultiViewerConnection::continueWithSSHPassword(NString* password, bool remember) {
    mvcLog(this, "continuing with SSH password.");
    if (tunnel_) tunnel_->providePassword(password, remember);
}

void QDMultiViewerConnection::continueWithQDPAuth(int32_t authType, NString* user, NString* password,
                                                  bool remember) {
    mvcLog(this, "continuing with QDP auth.");
    if (!qdpInterface_) return;
    NRef<QDPClientAuthCredentials> credentials = nnew<QDPClientAuthCredentials>(authType);
    credentials->setUsernameAndPassword(user, password);
    credentials->flag = remember;
    qdpInterface_->setCredentials(credentials.get());
}

void QDMultiViewerConnection::continueWithQDPSessionSelect(NObject* session) {
    mvcLog(this, "continuing with QDP session select.");
    if (qdpInterface_) qdpInterface_->selectSession(ncast<NString>(session));
}

// ---- session events ----

NRef<NString> QDMultiViewerConnection::failureText() {
    return connection_ ? connection_->remoteDesktopName() : nullptr;
}

void QDMultiViewerConnection::sessionError(Session, int32_t code) {
    mvcLog(this, "CALLBACK: error: %s (%d).", nresultName(NResult(code)), code);
    if (canceled_) return;
    canceled_ = true;
    NRef<NString> text = failureText();
    if (delegate_) delegate_->connectionDidFail(this, code, text.get());
}

void QDMultiViewerConnection::sessionAuthResult(Session, int32_t code) {
    mvcLog(this, "CALLBACK: auth result: %s (%d).", nresultName(NResult(code)), code);
    if (canceled_) return;
    if (code == 0) {
        NRef<QDMultiViewerConnection> keep(this);
        if (delegate_) delegate_->connectionDidAuthenticate(this);
        if (canceled_ || !connection_) return;  // the delegate dropped this connection
        connection_->continueWithInit();
        sessionReady_ = true;
        applyDeferredQuality();
    } else {
        NRef<NString> text = failureText();
        if (delegate_) delegate_->connectionAuthDidFail(this, code, text.get());
    }
}

void QDMultiViewerConnection::sessionFetchProgress(Session, int32_t percent) {
    mvcLog(this, "CALLBACK: fb fetching progress %d %%.", percent);
    if (!canceled_ && delegate_) delegate_->connectionFramebufferProgress(this, percent);
}

void QDMultiViewerConnection::sessionValidated(Session) {
    mvcLog(this, "CALLBACK: fb validated.");
    if (canceled_) return;
    if (connection_) connection_->continueWithInit();
    if (delegate_) delegate_->connectionFramebufferValidated(this);
}

void QDMultiViewerConnection::sessionReconnectStarted(Session, NRef<NString>) {
    mvcLog(this, "CALLBACK: autoreconnect starting.");
    if (canceled_) return;
    sessionReady_ = false;
    if (delegate_) delegate_->connectionAutoreconnectStarting(this);
}

void QDMultiViewerConnection::sessionReconnectFinished(Session) {
    mvcLog(this, "CALLBACK: autoreconnect finished.");
    if (canceled_) return;
    sessionReady_ = true;
    applyDeferredQuality();
    if (delegate_) delegate_->connectionAutoreconnectFinished(this);
}

void QDMultiViewerConnection::sessionSizeChanged(Session, int32_t width, int32_t height) {
    mvcLog(this, "CALLBACK: size changed to %d x %d.", width, height);
    if (!canceled_ && delegate_) delegate_->connectionSizeChanged(this);
}

void QDMultiViewerConnection::sessionSecurityTypeRequest(Session, NRef<NArray> types) {
    mvcLog(this, "CALLBACK: request security type, available:");
    if (!canceled_ && delegate_) delegate_->connectionRequestsSecurityType(this, types.get());
}

void QDMultiViewerConnection::sessionSelectWaiting(Session) {
    mvcLog(this, "CALLBACK: Session Select waiting.");
    if (!canceled_ && delegate_) delegate_->connectionSessionSelectWaiting(this);
}

void QDMultiViewerConnection::sessionSelectRequest(Session, NRef<NString> user, bool wouldAsk,
                                                   bool wouldLogin) {
    mvcLog(this, "CALLBACK: Session Select request phase, userOnConsole %s, wouldAsk %d, wouldLogin %d.",
           user ? user->UTF8String() : "NULL", wouldAsk ? 1 : 0, wouldLogin ? 1 : 0);
    if (!canceled_ && delegate_)
        delegate_->connectionRequestsSessionSelect(this, user.get(), wouldAsk, wouldLogin);
}

void QDMultiViewerConnection::sessionSelectFailed(Session) {
    mvcLog(this, "CALLBACK: Session Select failed.");
    if (!canceled_ && delegate_) delegate_->connectionSessionSelectFailed(this);
}

void QDMultiViewerConnection::sessionUserInfo(Session, NRef<NString> user, NRef<NObject> picture) {
    mvcLog(this, "CALLBACK: received Apple UserInfo.");
    if (!canceled_ && delegate_) delegate_->connectionReceivedAppleUserInfo(this, user.get(), picture.get());
}

void QDMultiViewerConnection::tunnelEstablishing(NRef<QDConnectorSSHImpl>) {
    mvcLog(this, "CALLBACK: establishing SSH tunnel.");
    if (!canceled_ && delegate_) delegate_->connectionEstablishingSSHTunnel(this);
}

void QDMultiViewerConnection::tunnelPassphrase(NRef<QDConnectorSSHImpl>) {
    mvcLog(this, "CALLBACK: request SSH private key passphrase.");
    if (!canceled_ && delegate_) delegate_->connectionRequestsSSHKeyPassphrase(this);
}

void QDMultiViewerConnection::tunnelPassword(NRef<QDConnectorSSHImpl>) {
    mvcLog(this, "CALLBACK: request SSH password.");
    if (!canceled_ && delegate_) delegate_->connectionRequestsSSHPassword(this);
}

void QDMultiViewerConnection::qdpAuthRequest(NRef<MQDRemoteConnectionQDP>, NRef<NArray> types) {
    mvcLog(this, "CALLBACK: request QDP auth type.");
    if (!canceled_ && delegate_) delegate_->connectionRequestsQDPAuthType(this, types.get());
}

void QDMultiViewerConnection::qdpSessionRequest(NRef<MQDRemoteConnectionQDP>, NRef<NArray> sessions) {
    mvcLog(this, "CALLBACK: request QDP sesssel.");
    if (!canceled_ && delegate_) delegate_->connectionRequestsQDPSessionSelect(this, sessions.get());
}
