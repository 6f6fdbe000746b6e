#include "app/QDServerConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "app/QDPlatformHelper.h"
#include "connection/MQDAppleGestures.h"
#include "connection/MQDAppleRFBFeatures.h"
#include "connection/MQDClipboardOperations.h"
#include "connection/MQDDesktopSize.h"
#include "connection/MQDPlaybackControl.h"
#include "connection/MQDRemoteConnectionRDP.h"
#include "connection/MQDRemoteConnectionRFB.h"
#include "connection/MQDScreenLocking.h"
#include "connection/QDConnectionOptions.h"
#include "connection/QDConnectorSSHImpl.h"
#include "connection/QDRemoteConnectionInfo.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NClassFactory.h"
#include "foundation/NStream.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "foundation/thread/NRunLoop.h"
#include "keyboard/QDDisplayManager.h"
#include "keyboard/QDKeyMapper.h"
#include "keyboard/QDShortcutMapping.h"
#include "qdp/MQDTabletEvents.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/MQDPFileAsync.h"
#include "servers/QDServerStorage.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDPSettings.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

namespace {

constexpr char kTag[] = "ServerConnection";

// Application settings read by `establish`.
#define kAppKeyEnableAutoreconnect NSTR("enableAutoreconnect")
#define kAppKeyAssistMode NSTR("assistMode")
#define kAppKeyDisableHWDecoders NSTR("disableHWDecoders")
#define kAppKeyEnableHEVC NSTR("enableHEVC")
#define kAppKeyUploadConnInfo NSTR("uploadConnInfo")
#define kAppKeyP2PUDP NSTR("isP2PUDPEnabled")
#define kAppKeyP2PLocalTCP NSTR("isP2PLocalTCPEnabled")
#define kAppKeyViewerAutocloseTimeout NSTR("viewerAutocloseTimeout")
#define kLocalPasteboardModifiedNotification NSTR("QDLocalPasteboardModified")

// Option bits that only this object sets.
constexpr uint32_t kOptionNoAssist = 0x40;

// Settings keys.
#define kKeyRDGatewayUID NSTR("rdpTsg.UID")
#define kKeyCommonCredentialUID NSTR("commonCredentialUID")
#define kKeyIsSubsetting NSTR("settings.isSubsetting")
#define kKeyName NSTR("name")

// Modifier names and the lookup bits of a shortcut.
struct ModifierBit {
    uint16_t bit;
    const char* left;
    const char* right;
};
// In the order the mapped set is built: shift, ctrl, alt, cmd, win.
constexpr ModifierBit kModifierBits[] = {
    {0x01, "modifier_shift", "modifier_shift_right"}, {0x04, "modifier_ctrl", "modifier_ctrl_right"},
    {0x02, "modifier_alt", "modifier_alt_right"},     {0x08, "modifier_cmd", "modifier_cmd_right"},
    {0x10, "modifier_win", "modifier_win_right"},
};

NRef<NString> text(const char* utf8) {
    return NString::stringWithUTF8String(utf8);
}

const char* textOrNull(NString* value) {
    return value && value->length() ? value->UTF8String() : "NULL";
}

const char* textOrParenNull(NString* value) {
    return value ? value->UTF8String() : "(null)";
}

NRef<NString> settingString(RFBServerSettings* settings, NString* key) {
    if (!settings) return nullptr;
    NRef<NObject> value = settings->objectForKey(key);
    return NRef<NString>(ncast<NString>(value.get()));
}

bool settingBool(RFBServerSettings* settings, NString* key) {
    if (!settings) return false;
    NRef<NObject> value = settings->objectForKey(key);
    NNumber* number = ncast<NNumber>(value.get());
    return number && number->boolValue();
}

bool nonEmpty(NString* value) {
    return value && value->length() > 0;
}

NRef<NString> translated(const char* source, const char* comment) {
    return NStringQt::stringWithQString(QCoreApplication::translate("QDServerConnection", source, comment));
}

}  // namespace

// The SSH tunnel's records point at this link rather than at the server connection: the connector
// copies its lists under its lock and calls the copies after leaving it, so a record taken off the
// lists by `drop` can still fire once more from the tunnel's thread. Each record keeps the link alive
// (never the server connection), the event is posted to the GUI thread with the link as its target,
// and there the link tells whether the server connection still exists. Only the GUI thread reads or
// cuts `connection_`, so it needs no lock.
class QDServerConnectionTunnelLink final : public NObject {
    N_OBJECT(QDServerConnectionTunnelLink)
public:
    explicit QDServerConnectionTunnelLink(QDServerConnection* connection) : connection_(connection) {}
    void* cast(const char* token) override {
        N_CAST_AS(QDServerConnectionTunnelLink)
        return NObject::cast(token);
    }
    QDServerConnection* connection() const { return connection_; }
    void cut() { connection_ = nullptr; }

private:
    QDServerConnection* connection_;  // not retained; cleared by the server connection's destructor
};

namespace {

using TunnelHandler = void (QDServerConnection::*)(NRef<QDConnectorSSHImpl>);

// One record of a tunnel list: called on the tunnel's thread, it posts the event to the main run
// loop; the posted call holds the link, and delivers only while the link still names a connection.
template <TunnelHandler Handler>
class TunnelRecord final : public NSelectorOf<NRef<QDConnectorSSHImpl>> {
public:
    explicit TunnelRecord(QDServerConnectionTunnelLink* link)
        : NSelectorOf<NRef<QDConnectorSSHImpl>>(link), link_(link) {}
    const char* className() override { return NSelectorWithTarget::kClass; }
    void* cast(const char* token) override { return nselector_detail::castWithTarget(this, token); }
    void perform(NRef<QDConnectorSSHImpl> source) override {
        NRef<NVoidSelector> call =
            NSelectorWithTarget::initWithFunctionAndArguments(link_.get(), &deliver, std::move(source));
        NRunLoop::performSelector(call.get(), nullptr, false);
    }

private:
    static void deliver(QDServerConnectionTunnelLink* link, NRef<QDConnectorSSHImpl> source) {
        QDServerConnection* connection = link->connection();
        if (!connection) return;  // destroyed while the event was on its way
        NRef<QDServerConnection> keep(connection);
        (connection->*Handler)(std::move(source));
    }

    NRef<QDServerConnectionTunnelLink> link_;
};

template <TunnelHandler Handler>
void addTunnelRecord(QDConnectorSSHImpl::ConnectorList& list, QDServerConnectionTunnelLink* link) {
    NRef<NSelectorOf<NRef<QDConnectorSSHImpl>>> record =
        NRef<NSelectorOf<NRef<QDConnectorSSHImpl>>>::adoptNew(new TunnelRecord<Handler>(link));
    list.addSelector(record.get());
}

}  // namespace

NObject* QDServerConnection::create() {
    return new QDServerConnection();
}

QDServerConnection::QDServerConnection() {
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    center->addObserver(this, &QDServerConnection::appSettingsChanged, kQDAppSettingsChangedNotification,
                        nullptr);
    center->addObserver(this, &QDServerConnection::pasteboardModified, kLocalPasteboardModifiedNotification,
                        nullptr);
}

QDServerConnection::~QDServerConnection() {
    nlog(kTag, this, kNLogLevelDebug, "destructor.");
    if (tunnelLink_) tunnelLink_->cut();
    NNotificationCenter::defaultCenter()->removeObserver(this, nullptr, nullptr);
    drop();
    cleanupFileTransfer();
    if (viewer_) detachViewer();
}

void* QDServerConnection::cast(const char* token) {
    N_CAST_AS(QDServerConnection)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDViewerDelegate)
    N_CAST_AS(MQDFXServerConnection)
    return nullptr;
}

// ---- set-up ----

void QDServerConnection::initWithDelegates(MQDServerConnectionDelegate* delegate,
                                           MQDServerConnectionInitDelegate* initDelegate,
                                           RFBServerSettings* settings) {
    NRef<NString> name = settingString(settings, kKeyName);
    nlog(kTag, this, kNLogLevelDebug, "constructor, settings {%p} (%s).", settings, textOrNull(name.get()));
    delegate_ = NRef<MQDServerConnectionDelegate>(delegate);
    initDelegate_ = NRef<MQDServerConnectionInitDelegate>(initDelegate);
    settings_ = NRef<RFBServerSettings>(settings);
}

void QDServerConnection::setEnvironment(const Environment& environment) {
    environment_ = environment;
    recording_.setSaveChooser(environment_.chooseSaveFile);
}

NRef<NClassFactory> QDServerConnection::classFactory() const {
    return environment_.classFactory ? environment_.classFactory : NClassFactory::shared();
}

NRef<NAppSettings> QDServerConnection::appSettings() const {
    return environment_.appSettings ? environment_.appSettings : NAppSettings::sharedSettings();
}

NRef<QDKeyMapper> QDServerConnection::keyMapper() const {
    return environment_.keyMapper ? environment_.keyMapper : QDKeyMapper::shared();
}

NRef<QDServerStorage> QDServerConnection::serverStorage() const {
    if (environment_.serverStorage) return environment_.serverStorage;
    return programServerStorage();
}

NRef<RFBServerSettings> QDServerConnection::settings() {
    return settings_;
}

NRef<NObject> QDServerConnection::remoteConnection() {
    return NRef<NObject>(remoteConnection_.get());
}

NRef<RFBServerSettings> QDServerConnection::remoteConnectionSettings() {
    return remoteConnection_ ? remoteConnection_->serverSettings() : nullptr;
}

// ---- establish ----

uint32_t QDServerConnection::buildOptions(bool observe, bool fileTransferOnly) {
    NRef<NAppSettings> app = appSettings();
    auto appBool = [&](NString* key) { return app && app->boolForKey(key); };
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared(classFactory().get());
    uint32_t options = 0;
    if (fileTransferOnly) {
        options |= kQDConnectionOptionFileTransferOnly;
    } else {
        options |= kQDConnectionOptionsSharing;
        if (appBool(kAppKeyEnableAutoreconnect)) options |= kQDConnectionOptionAutoReconnect;
        if (!appBool(kAppKeyAssistMode)) options |= kOptionNoAssist;
        if (policy && !policy->isClipboardAutoSyncAllowed()) {
            nlog(kTag, this, kNLogLevelInfo, "clipboard autosync disabled.");
            options |= kQDConnectionOptionNoClipboardAutosync;
        }
        if (policy && policy->forcesAppleVirtualSession()) {
            nlog(kTag, this, kNLogLevelInfo, "apple virtual session forced.");
            options |= kQDConnectionOptionAppleVirtualSession;
        }
        if (policy && !policy->isSleepNotificationAllowed()) {
            nlog(kTag, this, kNLogLevelInfo, "sleep notification disabled.");
            options |= kQDConnectionOptionNoSleepNotifications;
        }
        if (appBool(kAppKeyDisableHWDecoders)) options |= kQDConnectionOptionNoHardwareDecoders;
        if (!appBool(kAppKeyEnableHEVC)) options |= kQDConnectionOptionNoHEVC;
        if (observe) options |= kQDConnectionOptionObserveOnly;
    }
    bool cloudEnabled = !policy || policy->isCloudEnabled();
    if (!(appBool(kAppKeyUploadConnInfo) && cloudEnabled)) options |= kQDConnectionOptionNoConnectionReports;
    if (!appBool(kAppKeyP2PUDP)) options |= kQDConnectionOptionNoPeerUDP;
    if (!appBool(kAppKeyP2PLocalTCP)) options |= kQDConnectionOptionNoPeerLocalTCP;
    return options;
}

void QDServerConnection::chooseTunnelAndGateway() {
    NRef<QDServerStorage> storage = serverStorage();
    NRef<NString> tunnelUid = settings_ ? settings_->sshTunnelUID() : nullptr;
    if (nonEmpty(tunnelUid.get()))
        sshServerSettings_ = storage ? storage->sshServerWithUid(tunnelUid.get(), true) : nullptr;
    else
        sshServerSettings_ = settings_ ? settings_->inlineSSHServerSettings() : nullptr;

    NRef<NString> gatewayUid = settingString(settings_.get(), kKeyRDGatewayUID);
    if (nonEmpty(gatewayUid.get())) {
        rdGatewaySettings_ = storage ? storage->rdGatewayWithUid(gatewayUid.get(), true) : nullptr;
    } else if (RDPSettings* rdp = ncast<RDPSettings>(settings_.get())) {
        rdGatewaySettings_ = rdp->inlineGatewaySettings();
    }
}

void QDServerConnection::establish(NDictionary* /*context*/, bool observe, bool curtain,
                                   bool fileTransferOnly) {
    nlog(kTag, this, kNLogLevelInfo, "******** ESTABLISH ********");
    nlog(kTag, this, kNLogLevelInfo, "shouldCurtain: %d, FTOnly: %d.", curtain ? 1 : 0,
         fileTransferOnly ? 1 : 0);
    options_ = 0;
    state_ = kQDServerConnectionEstablishing;
    options_ = buildOptions(observe, fileTransferOnly);
    chooseTunnelAndGateway();

    NRef<QDServerStorage> storage = serverStorage();
    NRef<NString> credentialUid = settingString(settings_.get(), kKeyCommonCredentialUID);
    NRef<QDCommonCredential> credential = storage && nonEmpty(credentialUid.get())
                                              ? storage->commonCredentialWithUid(credentialUid.get(), true)
                                              : nullptr;

    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = settings_;
    args->sharedCredential = credential;
    args->sshServer = sshServerSettings_;
    args->rdGateway = rdGatewaySettings_;
    args->configuration = environment_.configuration;
    args->options = options_;
    NRef<NAppSettings> app = appSettings();
    int64_t minutes = app ? app->longLongForKey(kAppKeyViewerAutocloseTimeout) : 0;
    args->viewerAutoCloseTime = double(minutes * 60);
    initArgs_ = args;

    if (remoteConnection_) {
        NRef<QDRemoteConnection> previous = remoteConnection_;
        detachFromRemoteConnection(previous.get());
    }
    nlog(kTag, this, kNLogLevelInfo, "creating remote connection, options: %08.8X.", options_);
    remoteConnection_ = QDRemoteConnection::connectionWithSettings(args.get(), classFactory().get());
    if (!remoteConnection_) {
        // No session class takes these settings: the connection fails like any session would,
        // reported later on the GUI thread so the caller finishes `establish` first.
        nlog(kTag, this, kNLogLevelWarn, "no session class accepts the settings.");
        state_ = kQDServerConnectionFailed;
        framebufferFetched_ = false;
        wasConnected_ = false;
        NRef<NVoidSelector> call =
            NSelectorBase::selectorWithMethod(this, &QDServerConnection::reportNoSession)->bindArguments();
        NRunLoop::performSelector(call.get(), nullptr, false);
        return;
    }
    connectionInfo_ = QDRemoteConnectionInfo::infoWithConnection(remoteConnection_.get());

    if (curtain) {
        if (MQDScreenLocking* locking = ncast<MQDScreenLocking>(remoteConnection_.get())) {
            NRef<NString> product =
                environment_.productName ? environment_.productName() : QDPlatformHelper::productName();
            NRef<NString> format = translated("Screen locked by %1", "Curtain message");
            NRef<NString> message = NStringQt::stringWithQString(
                NStringQt::toQString(format.get()).arg(NStringQt::toQString(product.get())));
            NResult status = locking->setScreenLocked(true, message.get());
            if (status.code() != 0) nlog(kTag, this, kNLogLevelWarn, "lockScreen error %d.", status.code());
        }
    }

    attachToRemoteConnection();

    NResult started = startSessionWithRenderer();
    if (started.failed()) nlog(kTag, this, kNLogLevelWarn, "session start: %s.", nresultName(started));
}

NResult QDServerConnection::startSessionWithRenderer() {
    if (environment_.makeRenderer) {
        renderer_ = environment_.makeRenderer();
    } else {
        NRef<NObject> made = classFactory()->createObject(MQDPRenderer::kClass);
        renderer_ = NRef<MQDPRenderer>(ncast<MQDPRenderer>(made.get()));
    }
    NRef<QDRemoteConnection> session = remoteConnection_;
    session->setRenderer(renderer_.get());
    return session->start();
}

void QDServerConnection::reportNoSession() {
    if (remoteConnection_ || state_ != kQDServerConnectionFailed) return;  // a later establish took over
    if (delegate_) delegate_->connectionDidFail(this, kQDServerConnectionNoSessionClass);
}

NRef<NString> QDServerConnection::remoteDesktopName() {
    return remoteConnection_ ? remoteConnection_->remoteDesktopName() : nullptr;
}

NRef<NString> QDServerConnection::serverDesktopName() {
    return remoteConnection_ ? remoteConnection_->serverDesktopName() : nullptr;
}

void QDServerConnection::continueWithInit() {
    if (remoteConnection_) remoteConnection_->continueWithInit();
}

void QDServerConnection::attachToRemoteConnection() {
    QDRemoteConnection* session = remoteConnection_.get();
    if (!session) return;
    NRef<QDRemoteConnector> connector = session->connector();
    NRef<QDConnectorSSH> ssh = connector ? connector->tunnelConnector() : nullptr;
    tunnelConnector_ = NRef<QDConnectorSSHImpl>(ncast<QDConnectorSSHImpl>(ssh.get()));
    if (tunnelConnector_) {
        if (!tunnelLink_) tunnelLink_ = nnew<QDServerConnectionTunnelLink>(this);
        addTunnelRecord<&QDServerConnection::remoteConnectionEstablishingSSH>(
            tunnelConnector_->establishingCallbacks(), tunnelLink_.get());
        addTunnelRecord<&QDServerConnection::remoteConnectionRequestsSSHPassphrase>(
            tunnelConnector_->passphraseCallbacks(), tunnelLink_.get());
        addTunnelRecord<&QDServerConnection::remoteConnectionRequestsSSHPassword>(
            tunnelConnector_->passwordCallbacks(), tunnelLink_.get());
    }

    interfaces_.takeFrom(session);

    // The session's thread calls its lists under the session lock; register under it too.
    NLockGuard guard(session->lock());
    QDRemoteConnection::Callbacks& lists = session->callbacks();
    lists.error.addMethodOnMainThread(this, &QDServerConnection::remoteConnectionDidFail);
    lists.initFinished.addMethodOnMainThread(this, &QDServerConnection::remoteConnectionDidAuthenticate);
    lists.fetchProgress.addMethodOnMainThread(this, &QDServerConnection::remoteConnectionFramebufferProgress);
    lists.validated.addMethodOnMainThread(this, &QDServerConnection::remoteConnectionDidValidateFramebuffer);
    lists.settingsChanged.addMethodOnMainThread(this, &QDServerConnection::remoteConnectionSettingsChanged);
    lists.bell.addMethodOnMainThread(this, &QDServerConnection::remoteConnectionBell);
    lists.fileChannelReady.addMethodOnMainThread(this, &QDServerConnection::remoteConnectionFileClientReady);

    if (MQDRemoteConnectionRFB* rfb = ncast<MQDRemoteConnectionRFB>(session)) {
        MQDRemoteConnectionRFB::RFBCallbacks& vnc = rfb->rfbCallbacks();
        vnc.securityTypeRequest.addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionRequestsSecurityType);
        vnc.sessionSelectConfirmWait.addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionSessionSelectConfirmed);
        vnc.sessionSelectRequest.addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionRequestsSessionSelect);
        vnc.sessionSelectFailed.addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionSessionSelectFailed);
        vnc.userInfo.addMethodOnMainThread(this, &QDServerConnection::remoteConnectionAppleUserInfo);
        vnc.certificateTrust.addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionRequestsCertificateTrust);
    }
    if (interfaces_.desktopSize)
        interfaces_.desktopSize->desktopSizeRequestCallbacks().addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionRequestsCurrentDesktopSize);
    if (QDRemoteConnectionQDP* qdp = ncast<QDRemoteConnectionQDP>(session)) {
        qdp->credentialRequestCallbacks().addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionRequestsQDPAuth);
        qdp->sessionChoiceCallbacks().addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionRequestsQDPSessionSelect);
    }
    if (MQDRemoteConnectionRDP* rdp = ncast<MQDRemoteConnectionRDP>(session))
        rdp->authRequestCallbacks().addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionRequestsRDPAuth);
    if (MQDRemoteConnectionMSRDP* msrdp = ncast<MQDRemoteConnectionMSRDP>(session))
        msrdp->dialogVisibilityCallbacks().addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionMSRDPDialogVisibilityChanged);
    if (interfaces_.playbackControl)
        interfaces_.playbackControl->endOfRecordingCallbacks().addMethodOnMainThread(
            this, &QDServerConnection::remoteConnectionPlaybackFinished);
    attachClipboard(session);
}

void QDServerConnection::detachFromRemoteConnection(QDRemoteConnection* session) {
    // Cancelling empties the session's own lists under its lock; the lists it keeps through a cancel
    // lose this object's records here, so nothing can post to it once it is gone.
    session->cancel();
    NLockGuard guard(session->lock());
    if (MQDDesktopSize* size = ncast<MQDDesktopSize>(session))
        size->desktopSizeRequestCallbacks().removeSelectorsForTarget(this);
    if (MQDPlaybackControl* playback = ncast<MQDPlaybackControl>(session))
        playback->endOfRecordingCallbacks().removeSelectorsForTarget(this);
    session->callbacks().fileChannelReady.removeSelectorsForTarget(this);
    if (MQDRemoteConnectionRDP* rdp = ncast<MQDRemoteConnectionRDP>(session))
        rdp->authRequestCallbacks().removeSelectorsForTarget(this);
    if (MQDRemoteConnectionMSRDP* msrdp = ncast<MQDRemoteConnectionMSRDP>(session))
        msrdp->dialogVisibilityCallbacks().removeSelectorsForTarget(this);
    detachClipboard(session);
    if (tunnelConnector_) {
        tunnelConnector_->removeAllObservers();
        tunnelConnector_ = nullptr;
    }
}

void QDServerConnection::drop() {
    if (!remoteConnection_) {
        nlog(kTag, this, kNLogLevelDebug, "Die before");
        return;
    }
    nlog(kTag, this, kNLogLevelInfo, "******** DROP ********");
    NRef<QDRemoteConnection> session = remoteConnection_;
    remoteConnection_ = nullptr;
    detachFromRemoteConnection(session.get());
    interfaces_.clear(true);
    cleanupFileTransfer();
}

void QDServerConnection::deactivate() {
    nlog(kTag, this, kNLogLevelInfo, "setting connection state to deactivated.");
    state_ = kQDServerConnectionDeactivated;
    rendererViewRelinquishesFocus();
}

void QDServerConnection::showFileTransferWindow() {
    if (fxController_) fxController_->showWindow();
}

void QDServerConnection::cleanupFileTransfer() {
    if (!fxController_) return;
    // Let go first, so a clean-up that comes back here finds nothing left to clean.
    NRef<MQDServerConnectionFileManager> controller = fxController_;
    fxController_ = nullptr;
    controller->cleanup();
}

NRef<MQDServerConnectionFileManager> QDServerConnection::makeFileManager() {
    if (environment_.makeFileManager) return environment_.makeFileManager();
    NRef<NObject> made = classFactory()->createObject(kQDFXControllerClassName);
    return NRef<MQDServerConnectionFileManager>(ncast<MQDServerConnectionFileManager>(made.get()));
}

// ---- viewer links ----

void QDServerConnection::attachViewer(MQDServerConnectionViewer* viewer) {
    nlog(kTag, this, kNLogLevelDebug, "attaching viewer {%p}.", viewer);
    if (viewer_) detachViewer();
    viewer_ = viewer;
    if (viewer_)
        viewer_->viewerFailureCallbacks().addMethodOnMainThread(this, &QDServerConnection::viewerFailed);
}

void QDServerConnection::detachViewer() {
    nlog(kTag, this, kNLogLevelDebug, "detaching viewer {%p}.", viewer_);
    if (viewer_) viewer_->viewerFailureCallbacks().removeSelectorsForTarget(this);
    viewer_ = nullptr;
}

void QDServerConnection::attachViewerToConnection() {
    if (!viewer_ || framebufferFetched_) return;
    viewer_->attachToConnection(this);
    updateKeyboardProfile();
}

void QDServerConnection::viewerActivated() {
    if (isFocused_) return;
    nlog(kTag, this, kNLogLevelDebug, "viewer activated.");
    if (delegate_) delegate_->connectionDidFocus(this);
}

void QDServerConnection::viewerDeactivated() {
    if (!isFocused_) return;
    nlog(kTag, this, kNLogLevelDebug, "viewer deactivated.");
    if (remoteConnection_) remoteConnection_->releaseAllModifiers();
    if (delegate_) delegate_->connectionDidUnfocus(this);
}

void QDServerConnection::viewerDidClose(NObject* context) {
    if (remoteConnection_) remoteConnection_->releaseAllModifiers();
    if (delegate_) delegate_->viewerWindowDidClose(this, ncast<NDictionary>(context));
}

void QDServerConnection::closeWithDelegate(NObject* object) {
    nlog(kTag, this, kNLogLevelDebug, "close requested by the file manager.");
    viewerDidClose(object);
}

void QDServerConnection::viewerFailed(NRef<NObject> /*viewer*/, int32_t error) {
    if (remoteConnection_) remoteConnection_->cancel();
    nlog(kTag, this, kNLogLevelWarn, "CALLBACK: viewer failed [%d].", error);
    state_ = kQDServerConnectionFailed;
    framebufferFetched_ = false;
    wasConnected_ = false;
    if (delegate_) delegate_->viewerDidFail(this, error);
}

// ---- session events ----

// ---- answers to the session's requests ----

void QDServerConnection::setSecurity(int32_t securityType, NString* user, NString* password, bool store) {
    nlog(kTag, this, kNLogLevelDebug, "answer: security type %d, user and password <REDACTED>.",
         securityType);
    if (interfaces_.rfbConnection)
        interfaces_.rfbConnection->setCredentials(securityType, user, password, store);
}

void QDServerConnection::selectSession(int32_t command) {
    if (command < 0 || command > 0xFF) {
        nlog(kTag, this, kNLogLevelWarn, "answer: session-select command %d ignored.", command);
        return;
    }
    if (interfaces_.rfbConnection) interfaces_.rfbConnection->setSessionSelectCommand(uint8_t(command));
}

void QDServerConnection::setSSHKeyPassphrase(NString* passphrase, bool store) {
    nlog(kTag, this, kNLogLevelDebug, "answer: SSH key passphrase <REDACTED>.");
    if (tunnelConnector_) tunnelConnector_->providePassphrase(passphrase, store);
}

void QDServerConnection::setSSHPassword(NString* password, bool store) {
    nlog(kTag, this, kNLogLevelDebug, "answer: SSH password <REDACTED>.");
    if (tunnelConnector_) tunnelConnector_->providePassword(password, store);
}

void QDServerConnection::setQDPCredentials(int32_t authType, NString* user, NString* password, bool) {
    nlog(kTag, this, kNLogLevelDebug, "answer: own-protocol credentials of method %d, <REDACTED>.", authType);
    if (!interfaces_.qdpConnection) return;
    NRef<QDPClientAuthCredentials> credentials = nnew<QDPClientAuthCredentials>(authType);
    credentials->setUsernameAndPassword(user, password);
    interfaces_.qdpConnection->setCredentials(credentials.get());
}

void QDServerConnection::selectQDPSession(NString* sessionID) {
    if (interfaces_.qdpConnection) interfaces_.qdpConnection->selectSession(sessionID);
}

void QDServerConnection::remoteConnectionEstablishingSSH(NRef<QDConnectorSSHImpl>) {
    nlog(kTag, this, kNLogLevelInfo,
         "RFBThreadStateEstablishingSSHTunnel -> kQDServerConnectionEstablishingSSH.");
    state_ = kQDServerConnectionEstablishingSSH;
}

void QDServerConnection::remoteConnectionRequestsSSHPassphrase(NRef<QDConnectorSSHImpl>) {
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: request SSH private key passphrase.");
    state_ = kQDServerConnectionRequestingSSHPassphrase;
    if (initDelegate_) initDelegate_->requestSSHKeyPassphrase(this);
}

void QDServerConnection::remoteConnectionRequestsSSHPassword(NRef<QDConnectorSSHImpl>) {
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: request SSH password.");
    state_ = kQDServerConnectionRequestingSSHPassword;
    if (initDelegate_) initDelegate_->requestSSHPassword(this);
}

void QDServerConnection::remoteConnectionDidFail(QDRemoteConnection::Ref, int32_t code) {
    if (!remoteConnection_) return;
    nlog(kTag, this, kNLogLevelWarn, "CALLBACK: error %s (%d).", nresultName(NResult(code)), code);
    state_ = kQDServerConnectionFailed;
    framebufferFetched_ = false;
    if (code != kQDServerConnectionUserDisconnected) wasConnected_ = false;
    if (delegate_) delegate_->connectionDidFail(this, code);
}

void QDServerConnection::remoteConnectionDidAuthenticate(QDRemoteConnection::Ref, int32_t code) {
    if (!remoteConnection_) return;
    if (code != 0) {
        nlog(kTag, this, kNLogLevelWarn, "CALLBACK: auth failed with code %d.", code);
        state_ = kQDServerConnectionAuthFailed;
        NRef<NString> name = remoteConnection_->remoteDesktopName();
        if (initDelegate_) initDelegate_->authenticationDidFail(this, code, name.get());
        return;
    }
    nlog(kTag, this, kNLogLevelInfo, "RFBThreadStateAuthenticated -> kQDServerConnectionAuthenticated.");
    state_ = kQDServerConnectionAuthenticated;
    if (interfaces_.appleGestures && !interfaces_.appleGestures->gesturesSupported()) {
        nlog(kTag, this, kNLogLevelInfo, "gestures are unavailable, disabling");
        interfaces_.appleGestures = nullptr;
    }
    updateDesktopFlags();
    setUpKeyboardProfile();
    if (delegate_) delegate_->connectionDidFinishInitialization(this);
    if (remoteConnection_ && state_ != kQDServerConnectionFailed) remoteConnection_->continueWithInit();
}

void QDServerConnection::remoteConnectionFramebufferProgress(QDRemoteConnection::Ref, int32_t percent) {
    if (!remoteConnection_) return;
    nlog(kTag, this, kNLogLevelDebug, "CALLBACK: framebuffer fetching progress %d %%.", percent);
    if (delegate_) delegate_->connectionFetchingFramebuffer(this, percent);
}

void QDServerConnection::remoteConnectionDidValidateFramebuffer(QDRemoteConnection::Ref) {
    if (!remoteConnection_) return;
    nlog(kTag, this, kNLogLevelInfo,
         "RFBThreadStateFramebufferValidated -> kQDServerConnectionFramebufferFetched.");
    state_ = kQDServerConnectionFramebufferFetched;
    if (connectionInfo_) connectionInfo_->markConnected();
    wasConnected_ = true;
    if (delegate_) delegate_->connectionDidFetchFramebuffer(this);
    framebufferFetched_ = true;
    // The viewer takes the remote cursor over from the session (the delegate may have dropped it).
    if (!viewer_ || !remoteConnection_) return;
    NRef<QDRemoteConnection> session = remoteConnection_;
    NRef<NObject> image = session->cursorImage();
    viewer_->setCursorImage(image.get(), session->cursorHotspot(), session->cursorScale(),
                            session->cursorPosition());
}

void QDServerConnection::remoteConnectionSettingsChanged(QDRemoteConnection::Ref) {
    if (!remoteConnection_) return;
    nlog(kTag, this, kNLogLevelDebug, "CALLBACK: settings changed.");
    updateDesktopFlags();
}

void QDServerConnection::remoteConnectionBell(QDRemoteConnection::Ref) {
    if (!remoteConnection_) return;
    nlog(kTag, this, kNLogLevelDebug, "CALLBACK: bell received.");
    if (environment_.beep)
        environment_.beep();
    else if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared())
        helper->beep();
}

void QDServerConnection::remoteConnectionFileClientReady(QDRemoteConnection::Ref) {
    if (!remoteConnection_) return;
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: file client ready.");
    state_ = kQDServerConnectionFileTransfer;
    if (fxController_) {
        nlog(kTag, this, kNLogLevelInfo, "cleaning up old fxController.");
        cleanupFileTransfer();
    }
    QDRemoteConnectionQDP* qdp = ncast<QDRemoteConnectionQDP>(remoteConnection_.get());
    NRef<MQDPFileClient> fileClient = qdp ? qdp->fileClient() : nullptr;
    NRef<RFBServerSettings> current = remoteConnection_->serverSettings();
    NRef<MQDServerConnectionFileManager> controller = makeFileManager();
    if (controller) {
        controller->initWithConnection(this, fileClient.get(), current.get());
        fxController_ = controller;
        controller->showWindow();
    } else {
        nlog(kTag, this, kNLogLevelWarn, "no file manager available.");
    }
    if (delegate_) delegate_->connectionFileManagerReady(this);
}

void QDServerConnection::remoteConnectionRequestsSecurityType(QDRemoteConnection::Ref, NRef<NArray> types) {
    if (!remoteConnection_) return;
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: request security type, available:");
    nlogObject(kTag, this, kNLogLevelInfo, types.get());
    if (RFBSettings* rfb = ncast<RFBSettings>(settings_.get())) rfb->setSupportedSecurityTypes(types.get());
    state_ = kQDServerConnectionRequestingSecurityType;
    if (initDelegate_) initDelegate_->requestSecurityType(this, types.get());
}

void QDServerConnection::remoteConnectionRequestsSessionSelect(QDRemoteConnection::Ref, NRef<NString> user,
                                                               bool wouldAsk, bool wouldLogin) {
    if (!remoteConnection_) return;
    nlog(kTag, this, kNLogLevelInfo,
         "CALLBACK: request Session Select phase, userOnConsole %s, wouldAsk %d, wouldLogin %d.",
         user ? user->UTF8String() : "NULL", wouldAsk ? 1 : 0, wouldLogin ? 1 : 0);
    state_ = kQDServerConnectionRequestingSessionSelect;
    if (initDelegate_) initDelegate_->requestSessionSelect(this, user.get(), wouldAsk, wouldLogin);
}

void QDServerConnection::remoteConnectionSessionSelectFailed(QDRemoteConnection::Ref) {
    if (!remoteConnection_) return;
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: Session Select failed");
    state_ = kQDServerConnectionSessionSelectFailed;
    if (initDelegate_) initDelegate_->sessionSelectDidFail(this);
}

void QDServerConnection::remoteConnectionSessionSelectConfirmed(QDRemoteConnection::Ref) {
    if (!remoteConnection_) return;
    nlog(kTag, this, kNLogLevelInfo, "WaitingSessionSelectConfirm -> kQDServerConnectionAuthenticated.");
    state_ = kQDServerConnectionSessionSelected;
}

void QDServerConnection::setRDPCredentials(NString* user, NString* password, NString* domain, bool store) {
    MQDRemoteConnectionRDP* rdp =
        remoteConnection_ ? ncast<MQDRemoteConnectionRDP>(remoteConnection_.get()) : nullptr;
    if (rdp) rdp->setCredentials(user, password, domain, store);
}

void QDServerConnection::hideRDPControl() {
    MQDRemoteConnectionMSRDP* msrdp =
        remoteConnection_ ? ncast<MQDRemoteConnectionMSRDP>(remoteConnection_.get()) : nullptr;
    if (msrdp) msrdp->hideViewer();
}

void QDServerConnection::remoteConnectionRequestsRDPAuth(NRef<NObject>, NRef<NString> user, NRef<NString>,
                                                         NRef<NString> domain) {
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: request RDP auth, username %s, password %s, domain %s.",
         textOrParenNull(user.get()), "<REDACTED>", textOrParenNull(domain.get()));
    // The password the session offers is not handed on: the user types it again.
    if (initDelegate_) initDelegate_->requestRDPAuth(this, user.get(), nullptr, domain.get());
}

void QDServerConnection::remoteConnectionRequestsRDPCertificateAcceptance(NRef<NObject>, NRef<NObject> first,
                                                                          NRef<NObject> second, bool flag) {
    if (initDelegate_) initDelegate_->requestRDPCertificateAcceptance(this, first.get(), second.get(), flag);
}

void QDServerConnection::remoteConnectionRequestsRDGatewayAuth(NRef<NObject>, NRef<NString> user,
                                                               NRef<NString>, NRef<NString> domain) {
    nlog(kTag, this, kNLogLevelInfo,
         "CALLBACK: request RDP gateway auth, username %s, password %s, domain %s.",
         textOrParenNull(user.get()), "<REDACTED>", textOrParenNull(domain.get()));
    if (initDelegate_) initDelegate_->requestRDPGatewayAuth(this, user.get(), nullptr, domain.get());
}

void QDServerConnection::remoteConnectionMSRDPDialogVisibilityChanged(NRef<NObject>, bool visible) {
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: msrdp did change dialog visibility to %d.", visible ? 1 : 0);
    if (initDelegate_) initDelegate_->msrdpDialogVisibilityChanged(this, visible);
}

void QDServerConnection::remoteConnectionRequestsQDPAuth(NRef<MQDRemoteConnectionQDP>, NRef<NArray> request) {
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: request QDP auth type.");
    if (initDelegate_) initDelegate_->requestQDPAuth(this, request.get());
}

void QDServerConnection::remoteConnectionRequestsQDPSessionSelect(NRef<MQDRemoteConnectionQDP>,
                                                                  NRef<NArray> request) {
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: request QDP session select.");
    if (initDelegate_) initDelegate_->requestQDPSessionSelect(this, request.get());
}

void QDServerConnection::remoteConnectionRequestsCertificateTrust(QDRemoteConnection::Ref,
                                                                  NRef<NString> fingerprint) {
    if (!remoteConnection_ || !interfaces_.rfbConnection) return;
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: server certificate not trusted, fingerprint %N.",
         fingerprint.get());
    NRef<NSSLCertificate> certificate = interfaces_.rfbConnection->untrustedCertificate();
    NRef<NString> host = settings_ ? settings_->address() : nullptr;
    if (!initDelegate_ || !certificate) {
        refuseCertificate();
        return;
    }
    initDelegate_->requestCertificateAcceptance(this, host ? host.get() : NSTR(""), certificate.get());
}

void QDServerConnection::acceptCertificate() {
    // Only a question still open is answered (the page's answer may come after a cancel).
    if (!interfaces_.rfbConnection || !interfaces_.rfbConnection->untrustedCertificate()) return;
    nlog(kTag, this, kNLogLevelDebug, "answer: certificate accepted.");
    interfaces_.rfbConnection->setCertificateTrusted(true);
}

void QDServerConnection::refuseCertificate() {
    nlog(kTag, this, kNLogLevelDebug, "answer: certificate refused.");
    if (interfaces_.rfbConnection) interfaces_.rfbConnection->setCertificateTrusted(false);
}

void MQDServerConnectionInitDelegate::requestCertificateAcceptance(QDServerConnection* connection, NString*,
                                                                   NSSLCertificate*) {
    if (connection) connection->refuseCertificate();
}

void QDServerConnection::remoteConnectionAppleUserInfo(QDRemoteConnection::Ref, NRef<NString> name,
                                                       NRef<NObject> picture) {
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: Apple: user info received.");
    if (connectionInfo_) connectionInfo_->setUserInfo(picture.get(), name.get());
    if (viewer_) viewer_->connectionInfoChanged();
}

void QDServerConnection::remoteConnectionRequestsCurrentDesktopSize(NRef<MQDDesktopSize> source) {
    if (!remoteConnection_ || !source) return;
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: desktopSize: current desktop size request.");
    NIntSize size = environment_.initialViewerSize ? environment_.initialViewerSize(settings_.get())
                                                   : NIntSize{1024, 768};
    if (size.width < 420) size.width = 420;
    if (size.height < 300) size.height = 300;
    double scale = environment_.screenScaleFactor ? environment_.screenScaleFactor() : 1.0;
    nlog(kTag, this, kNLogLevelInfo, "returning size: %dx%d, scale: %f.", int32_t(size.width),
         int32_t(size.height), scale);
    source->setDesktopSize(size.width, size.height, 1.0, scale);
}

void QDServerConnection::remoteConnectionRequestsFullScreenSize(NRef<MQDDesktopSize> source,
                                                                bool isLandscape) {
    if (!remoteConnection_ || !source) return;
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: desktopSize: fullscreen size request (isLandscape: %d).",
         isLandscape ? 1 : 0);
    NIntSize size{1024, 768};
    if (environment_.primaryScreenSize) {
        size = environment_.primaryScreenSize();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        size = NIntSize{screen->size().width(), screen->size().height()};
    }
    double scale = environment_.screenScaleFactor ? environment_.screenScaleFactor() : 1.0;
    nlog(kTag, this, kNLogLevelInfo, "returning size: %dx%d.", int32_t(size.width), int32_t(size.height));
    source->setDesktopSize(size.width, size.height, 1.0, scale);
}

void QDServerConnection::remoteConnectionRequestsWorkArea(NRef<MQDDesktopSize> source) {
    if (!remoteConnection_ || !source) return;
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: desktopSize: work area size request.");
    NIntRect area{{0, 0}, {1024, 768}};
    if (environment_.availableScreenRect) {
        area = environment_.availableScreenRect();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        area = NIntRect{{r.x(), r.y()}, {r.width(), r.height()}};
    }
    nlog(kTag, this, kNLogLevelInfo, "returning workarea: %dx%d %dx%d.", int32_t(area.origin.x),
         int32_t(area.origin.y), int32_t(area.size.width), int32_t(area.size.height));
    source->setWorkArea(area);
}

void QDServerConnection::remoteConnectionRequestsDisplayConfig(NRef<MQDDesktopSize> source) {
    if (!remoteConnection_ || !source) return;
    nlog(kTag, this, kNLogLevelInfo, "CALLBACK: desktopSize: display config request.");
    if (!displayManager_) displayManager_ = QDDisplayManager::create();
    NRef<QDDisplayConfig> config = displayManager_ ? displayManager_->currentConfiguration() : nullptr;
    source->setDisplayConfig(config.get());
}

void QDServerConnection::remoteConnectionPlaybackFinished(NRef<MQDPlaybackControl>) {
    if (!remoteConnection_) return;
    if (!viewer_) {
        nlog(kTag, this, kNLogLevelWarn, "playback finished without viewer.");
        if (delegate_) delegate_->connectionDidFail(this, kQDServerConnectionRecordingEmpty);
    } else if (isPlayingRecording_) {
        nlog(kTag, this, kNLogLevelInfo, "end of recording.");
        recordingEnded_ = true;
    }
}

// ---- keyboard profile ----

void QDServerConnection::setUpKeyboardProfile() {
    if (!remoteConnection_) return;
    NRef<RFBServerSettings> current = remoteConnection_->serverSettings();
    if (!current) current = settings_;
    if (!current) return;
    NRef<NString> hostOS;
    if (settingBool(current.get(), kKeyIsSubsetting) && environment_.cloudHostOSForUid) {
        NRef<NString> uid = current->serverUid();
        hostOS = environment_.cloudHostOSForUid(uid.get());
    }
    if (!hostOS) hostOS = current->hostOSName();
    NString* profile = QDKeyboardProfile::profileFor(current.get(), hostOS.get());
    keyboard_.setProfile(profile);
    nlog(kTag, this, kNLogLevelInfo, "set up keyboard profile: [%s].", profile->UTF8String());
    updateKeyboardProfile();
}

void QDServerConnection::updateKeyboardProfile() {
    NRef<NString> profile = keyboard_.profile();
    if (!profile) return;
    NRef<QDKeyMapper> mapper = keyMapper();
    if (!keyboard_.readMode(mapper.get())) return;
    nlog(kTag, this, kNLogLevelInfo, "updating keyboard profile: [%s], mode: %d.", profile->UTF8String(),
         keyboard_.mode());
    if (!remoteConnection_) return;
    NRef<NMutableDictionary> map = mapper->modifiersForProfile(profile.get());
    nlog(kTag, this, kNLogLevelDebug, "modifier map:");
    nlogObject(kTag, this, kNLogLevelDebug, map.get());
    remoteConnection_->setModifierMap(map.get());
}

void QDServerConnection::appSettingsChanged(NRef<NNotification>) {
    nlog(kTag, this, kNLogLevelDebug, "notification: app settings changed.");
    updateKeyboardProfile();
    if (viewer_) viewer_->applicationSettingsChanged();
}

void QDServerConnection::updateDesktopFlags() {
    nlog(kTag, this, kNLogLevelDebug, "updating desktop specific flags.");
    if (state_ != kQDServerConnectionDeactivated && remoteConnection_)
        inputBlocked_ = remoteConnection_->isInputBlocked();
}

NRef<NString> QDServerConnection::keyboardModeName() {
    NRef<NString> name = keyboard_.modeName();
    if (!name) nlog(kTag, this, kNLogLevelWarn, "unknown keyboard mode [%d].", keyboard_.mode());
    return name;
}

NRef<NString> QDServerConnection::focusedKeyboardModeName() {
    return isFocused_ ? keyboardModeName() : nullptr;
}

bool QDServerConnection::hasRemappedPressedModifier() {
    if (!remoteConnection_) return false;
    NRef<NArray> pressed = remoteConnection_->pressedKeyModifiers();
    NRef<NDictionary> map = remoteConnection_->modifierMap();
    if (!pressed || !map) return false;
    for (uint64_t i = 0; i < pressed->count(); ++i)
        if (map->objectForKeyNoRetain(pressed->objectAtIndexNoRetain(i))) return true;
    return false;
}

bool QDServerConnection::isModifierSuppressed(NString* modifier) {
    if (!remoteConnection_ || !modifier) return false;
    NRef<NDictionary> map = remoteConnection_->modifierMap();
    if (!map) return false;
    NString* value = ncast<NString>(map->objectForKeyNoRetain(modifier));
    return value && value->isEqual(NSTR("modifier_null"));
}

// ---- input relays ----

void QDServerConnection::sendPointerEvent(uint8_t buttons, int64_t x, int64_t y, bool force) {
    if (state_ != kQDServerConnectionFramebufferFetched) return;
    if (!force && !(inputAllowed() && isFocused_)) return;
    pointer_.sendPointer(remoteConnection_.get(), buttons, x, y, force);
}

void QDServerConnection::sendScrollEvent(int64_t x, int64_t y, float dx, float dy, bool flag) {
    if (!(inputAllowed() && isFocused_)) return;
    pointer_.sendScroll(remoteConnection_.get(), x, y, dx, dy, flag);
}

void QDServerConnection::rendererViewScaleChanged(float scale, int32_t flag) {
    nlog(kTag, this, kNLogLevelDebug, "renderer view: scale changed: %.3f.", double(scale));
    if (remoteConnection_) (void)remoteConnection_->setServerScale(double(scale), flag);
}

void QDServerConnection::rendererViewRequestsFocus(int64_t x, int64_t y) {
    if (state_ != kQDServerConnectionFramebufferFetched || !inputAllowed() || isFocused_ ||
        isPlayingRecording_)
        return;
    nlog(kTag, this, kNLogLevelDebug, "renderer view: requesting focus @ %d %d.", int32_t(x), int32_t(y));
    if (delegate_) delegate_->connectionDidFocus(this);
}

void QDServerConnection::rendererViewRelinquishesFocus() {
    if (!(inputAllowed() && isFocused_)) return;
    nlog(kTag, this, kNLogLevelDebug, "renderer view: relinquishing focus.");
    if (delegate_) delegate_->connectionDidUnfocus(this);
}

void QDServerConnection::rendererViewDragStarted() {
    if (!inputAllowed()) return;
    nlog(kTag, this, kNLogLevelDebug, "renderer view: drag started.");
    pointer_.dragStarted();
    if (interfaces_.appleRFBFeatures) (void)interfaces_.appleRFBFeatures->sendDragEvent();
}

void QDServerConnection::setFocused(bool focused) {
    if (focused == isFocused_) return;
    isFocused_ = focused;
    if (!focused) {
        nlog(kTag, this, kNLogLevelDebug, "focus lost, isDragging %d.", pointer_.isDragging() ? 1 : 0);
        pointer_.focusLost(remoteConnection_.get());
    }
}

void QDServerConnection::sendXKeysym(uint16_t key, NObject* data, QDKeysymAction action) {
    if (!isRunning() || !inputAllowed() || !isFocused_ || isPlayingRecording_) return;
    NNumber* number = ncast<NNumber>(data);
    NResult status = remoteConnection_->sendXKeysym(key, number ? number->intValue() : 0, action);
    if (status.failed()) nlog(kTag, this, kNLogLevelWarn, "failed to send XKeysym: %s.", nresultName(status));
}

bool QDServerConnection::sendKeyWithModifiers(uint16_t key) {
    if (!isRunning() || !inputAllowed() || !isFocused_) return false;
    NRef<QDRemoteConnection> session = remoteConnection_;
    NRef<NArray> pressed = session->pressedKeyModifiers();
    uint16_t bits = 0;
    for (const ModifierBit& modifier : kModifierBits) {
        for (uint64_t i = 0; pressed && i < pressed->count(); ++i) {
            NString* name = ncast<NString>(pressed->objectAtIndexNoRetain(i));
            if (name &&
                (name->isEqual(text(modifier.left).get()) || name->isEqual(text(modifier.right).get())))
                bits |= modifier.bit;
        }
    }
    NRef<QDKeyMapper> mapper = keyMapper();
    NRef<QDShortcutMapping> mapping =
        mapper && keyboard_.profile()
            ? mapper->shortcutMappingsForProfile(keyboard_.profile().get(), bits, key)
            : nullptr;
    if (!mapping) {
        nlog(kTag, this, kNLogLevelDebug, "not mapped, ignoring.");
        return false;
    }
    nlog(kTag, this, kNLogLevelDebug, "found mapping: %N.", mapping.get());
    nlog(kTag, this, kNLogLevelDebug, ">>>> sending mapped sequence...");
    NRef<NMutableArray> mapped = NMutableArray::array();
    for (const ModifierBit& modifier : kModifierBits)
        if (mapping->toModifiers() & modifier.bit) mapped->addObject(text(modifier.left).get());
    (void)session->setPressedKeyModifiers(mapped.get());
    (void)session->sendXKeysym(mapping->toXKeysym(), 0, QDKeysymAction::press());
    (void)session->sendXKeysym(mapping->toXKeysym(), 0, QDKeysymAction::release());
    (void)session->setPressedKeyModifiers(pressed ? pressed.get() : NArray::array().get());
    nlog(kTag, this, kNLogLevelDebug, "<<<< done.");
    if (viewer_) {
        NRef<NString> profile = keyboard_.profile();
        bool show = !profile->isEqual(kQDKeyProfileMacTARN) && !profile->isEqual(kQDKeyProfileMacSS);
        viewer_->shortcutSent(mapping.get(), show);
    }
    return true;
}

void QDServerConnection::changeKeyModifierState(NString* name, bool down) {
    if (!isRunning() || !inputAllowed()) return;
    if (down && !isFocused_) return;
    (void)remoteConnection_->changeKeyModifierState(name, down);
}

void QDServerConnection::setCapsLockState(QDCapsLockChange change) {
    if (!isRunning() || !inputAllowed()) return;
    if (change.active && !isFocused_) return;
    nlog(kTag, this, kNLogLevelDebug, "caps lock state: %d %d %d.", change.down ? 1 : 0,
         change.active ? 1 : 0, change.willSendUp ? 1 : 0);
    (void)remoteConnection_->changeCapsLockState(change);
}

void QDServerConnection::sendUnicodeString(NString* value) {
    if (!isRunning() || !inputAllowed() || !isFocused_ || !value) return;
    nlog(kTag, this, kNLogLevelDebug, "sending unicode string (len %d).", int32_t(value->length()));
    (void)remoteConnection_->sendString(value, nullptr, 0);
}

namespace {

// Gesture relays: swallowed (true) while input is not allowed; otherwise the interface's status.
template <class Send>
bool relayGesture(bool allowed, MQDAppleGestures* gestures, Send send) {
    if (!allowed) return true;
    if (!gestures) return false;
    return send(gestures).code() == 0;
}

}  // namespace

bool QDServerConnection::sendGestureStart(uint32_t subtype, uint16_t x, uint16_t y) {
    return relayGesture(inputAllowed(), interfaces_.appleGestures.get(),
                        [&](MQDAppleGestures* g) { return g->sendGestureStart(subtype, x, y); });
}

bool QDServerConnection::sendGestureEnd(uint32_t subtype, uint16_t x, uint16_t y) {
    return relayGesture(inputAllowed(), interfaces_.appleGestures.get(),
                        [&](MQDAppleGestures* g) { return g->sendGestureEnd(subtype, x, y); });
}

bool QDServerConnection::sendGestureLookup(uint16_t x, uint16_t y) {
    return relayGesture(inputAllowed(), interfaces_.appleGestures.get(),
                        [&](MQDAppleGestures* g) { return g->sendGestureLookup(x, y); });
}

bool QDServerConnection::sendGestureMagnify(double zoom, uint16_t x, uint16_t y) {
    return relayGesture(inputAllowed(), interfaces_.appleGestures.get(),
                        [&](MQDAppleGestures* g) { return g->sendGestureMagnify(zoom, x, y); });
}

bool QDServerConnection::sendGesturePageSwipe(uint32_t a, uint32_t b, const std::array<float, 6>& values,
                                              uint32_t c, uint32_t d, uint16_t x, uint16_t y) {
    return relayGesture(inputAllowed(), interfaces_.appleGestures.get(), [&](MQDAppleGestures* g) {
        return g->sendGesturePageSwipe(a, b, values, c, d, x, y);
    });
}

bool QDServerConnection::sendGestureRotation(double angle, uint16_t x, uint16_t y) {
    return relayGesture(inputAllowed(), interfaces_.appleGestures.get(),
                        [&](MQDAppleGestures* g) { return g->sendGestureRotation(angle, x, y); });
}

bool QDServerConnection::sendGestureScroll(float dx, float dy, const std::array<uint32_t, 4>& values,
                                           uint16_t c, uint16_t d) {
    return relayGesture(inputAllowed(), interfaces_.appleGestures.get(),
                        [&](MQDAppleGestures* g) { return g->sendGestureScroll(dx, dy, values, c, d); });
}

bool QDServerConnection::sendGestureEvent(uint16_t a, uint16_t b, uint16_t c,
                                          const std::array<uint32_t, 10>& values, uint16_t d, uint16_t e) {
    return relayGesture(inputAllowed(), interfaces_.appleGestures.get(),
                        [&](MQDAppleGestures* g) { return g->sendGestureEvent(a, b, c, values, d, e); });
}

bool QDServerConnection::sendGestureSmartMagnify(uint16_t x, uint16_t y) {
    return relayGesture(inputAllowed(), interfaces_.appleGestures.get(),
                        [&](MQDAppleGestures* g) { return g->sendGestureSmartMagnify(x, y); });
}

bool QDServerConnection::sendTabletPoint(const QDPTabletPoint& point) {
    if (!inputAllowed() || !interfaces_.tabletEvents) return false;
    return interfaces_.tabletEvents->sendTabletPoint(point).code() == 0;
}

bool QDServerConnection::sendTabletProximity(const QDPTabletProximity& proximity) {
    if (!inputAllowed() || !interfaces_.tabletEvents) return false;
    return interfaces_.tabletEvents->sendTabletProximity(proximity).code() == 0;
}

bool QDServerConnection::acceptsTabletEvents() {
    if (!inputAllowed() || !interfaces_.tabletEvents || !remoteConnection_) return false;
    return interfaces_.tabletEvents->supportsTablet();
}

bool QDServerConnection::supportsGestures() {
    if (!inputAllowed() || !interfaces_.appleGestures || !remoteConnection_) return false;
    return remoteConnection_->supportsGestures();
}

// ---- live settings (QDServerConnectionLiveSettings) ----

void QDServerConnection::setObserveMode(bool observe) {
    nlog(kTag, this, kNLogLevelInfo, "setting observeMode to %d.", observe ? 1 : 0);
    if (inputBlocked_) {
        nlog(kTag, this, kNLogLevelInfo, "observeMode forced to 1!");
    } else {
        observeMode_ = observe;
        if (interfaces_.qdpConnection) interfaces_.qdpConnection->setObserveOnly(observe);
    }
    updateDesktopFlags();
}

QDServerConnectionLiveSettings::Session QDServerConnection::liveSettingsSession() const {
    QDServerConnectionLiveSettings::Session s;
    if (!remoteConnection_) return s;
    NRef<QDRemoteConnection> session = remoteConnection_;
    s.settings = [session] { return session->serverSettings(); };
    s.apply = [session](RFBServerSettings* changed) { (void)session->applyLiveSettings(changed); };
    return s;
}

void QDServerConnection::setServerOS(NString* os) {
    liveSettings_.setServerOS(liveSettingsSession(), os);
}

void QDServerConnection::setDisplay(uint32_t index) {
    liveSettings_.setDisplay(liveSettingsSession(), index);
}

void QDServerConnection::setBitsPerPixel(int32_t bpp) {
    liveSettings_.setBitsPerPixel(liveSettingsSession(), bpp);
}

void QDServerConnection::setAppleScaling() {
    liveSettings_.toggleAppleScaling(liveSettingsSession());
}

void QDServerConnection::setAppleQuality(NString* quality) {
    liveSettings_.setAppleQuality(liveSettingsSession(), quality);
}

void QDServerConnection::setAppleDisplayType(bool isVirtual) {
    liveSettings_.setAppleDisplayType(liveSettingsSession(), isVirtual);
}

void QDServerConnection::setRDPScale(NString* scale) {
    liveSettings_.setRDPScale(liveSettingsSession(), scale);
}

void QDServerConnection::setQDPQuality(NString* quality) {
    liveSettings_.setQDPQuality(liveSettingsSession(), quality);
}

void QDServerConnection::setDisplayMode(uint32_t displayIndex, NObject* mode) {
    liveSettings_.setDisplayMode(liveSettingsSession(), displayIndex, mode);
}

void QDServerConnection::setClipboardAutoSyncEnabled(bool enabled) {
    liveSettings_.setClipboardAutoSyncEnabled(liveSettingsSession(), enabled);
}

void QDServerConnection::toggleClipboardAutoSync() {
    liveSettings_.toggleClipboardAutoSync(liveSettingsSession());
}

void QDServerConnection::setHideLocalCursor() {
    liveSettings_.toggleHideLocalCursor(liveSettingsSession());
}

void QDServerConnection::setAlwaysShowCursor() {
    liveSettings_.toggleAlwaysShowCursor(liveSettingsSession());
}

void QDServerConnection::setSoundEnabled() {
    liveSettings_.toggleSound(liveSettingsSession());
}

// ---- playback of a recording ----

void QDServerConnection::playRecording(NString* path) {
    nlog(kTag, this, kNLogLevelInfo, "******** PLAY RECORDING ********");
    isPlayingRecording_ = true;
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = settings_;
    initArgs_ = args;
    if (remoteConnection_) {
        NRef<QDRemoteConnection> previous = remoteConnection_;
        remoteConnection_ = nullptr;
        detachFromRemoteConnection(previous.get());
        interfaces_.clear(true);
    }
    remoteConnection_ =
        settings_ ? QDRemoteConnection::connectionWithSettings(args.get(), classFactory().get()) : nullptr;
    if (remoteConnection_) {
        connectionInfo_ = QDRemoteConnectionInfo::infoWithConnection(remoteConnection_.get());
        attachToRemoteConnection();
    }
    MQDPlaybackControl* playback = interfaces_.playbackControl.get();
    if (!playback) {
        nlog(kTag, this, kNLogLevelWarn, "no playback control.");
        state_ = kQDServerConnectionFailed;
        if (delegate_) delegate_->connectionDidFail(this, NResultNotImplemented.code());
        return;
    }
    NRef<NInputStream> stream;
    NResult opened = path ? NInputStream::streamFromFileAtPath(path, &stream) : NResultInvalidArguments;
    if (opened.failed() || !stream) {
        nlog(kTag, this, kNLogLevelWarn, "can't open input stream: [%s], %s.", path ? path->UTF8String() : "",
             nresultName(opened.failed() ? opened : NResultFail));
        state_ = kQDServerConnectionFailed;
        if (delegate_)
            delegate_->connectionDidFail(this, opened.failed() ? opened.code() : NResultFail.code());
        return;
    }
    (void)playback->setPlaybackStream(stream.get());
    playbackFile_ = NRef<NString>(path);
    NResult started = startSessionWithRenderer();
    if (started.failed()) nlog(kTag, this, kNLogLevelWarn, "playback start: %s.", nresultName(started));
}

bool QDServerConnection::openPlaybackStream() {
    MQDPlaybackControl* playback = interfaces_.playbackControl.get();
    if (playback && playbackFile_) {
        NRef<NInputStream> stream;
        NResult opened = NInputStream::streamFromFileAtPath(playbackFile_.get(), &stream);
        if (opened.failed() || !stream) {
            nlog(kTag, this, kNLogLevelWarn, "can't open input stream: [%s], %s.",
                 playbackFile_->UTF8String(), nresultName(opened.failed() ? opened : NResultFail));
            pause();
            state_ = kQDServerConnectionFailed;
            if (delegate_)
                delegate_->connectionDidFail(this, opened.failed() ? opened.code() : NResultFail.code());
            return false;
        }
        (void)playback->setPlaybackStream(stream.get());
    }
    recordingEnded_ = false;
    return true;
}

void QDServerConnection::pause() {
    nlog(kTag, this, kNLogLevelInfo, "******** PAUSE ********");
    if (state_ != kQDServerConnectionFramebufferFetched || !remoteConnection_) return;
    remoteConnection_->pause();
    state_ = kQDServerConnectionPaused;
}

void QDServerConnection::resume() {
    nlog(kTag, this, kNLogLevelInfo, "******** RESUME ********");
    if (state_ != kQDServerConnectionPaused || !remoteConnection_) return;
    NResult r = remoteConnection_->resume();
    if (r.failed()) nlog(kTag, this, kNLogLevelWarn, "resume: %s.", nresultName(r));
    state_ = kQDServerConnectionFramebufferFetched;
}
