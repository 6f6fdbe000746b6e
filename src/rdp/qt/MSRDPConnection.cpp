#include "rdp/qt/MSRDPConnection.h"

#include "app/QDPlatformHelper.h"
#include "connection/QDConnInfoGS.h"
#include "connection/QDConnectionOptions.h"
#include "connection/QDConnectorInterfaces.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "rdp/qt/MSRDPViewer.h"
#include "settings/QDCommonCredential.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"

namespace {

constexpr char kMSRDPConnectionTag[] = "MSRDPConnection";
// The trusted server certificates, in the program's settings folder.
constexpr char kMSRDPTrustedCertificatesFile[] = "rdp-trusted-certificates";

const char* textOr(NString* text, const char* fallback) {
    const char* utf8 = text ? text->UTF8String() : nullptr;
    return utf8 ? utf8 : fallback;
}

NRef<NString> settingString(RFBServerSettings* settings, NString* key) {
    return settings ? settings->stringForKey(key) : nullptr;
}

// Runs `work` on the GUI thread: at once when the caller is there, else posted (the posted work keeps
// the session alive until it has run).
void onGUIThread(MSRDPConnection* session, void (MSRDPConnection::*work)(), bool* ranNow) {
    if (NThread::isMainThread()) {
        *ranNow = true;
        return;
    }
    *ranNow = false;
    NRunLoop::performOnMainThreadAfterDelay(NSelectorBase::selectorWithMethod(session, work).get(), 0);
}

// The servers' certificates the user trusted are kept in the program's settings folder (unless a
// place was set already).
void useProgramTrustStore() {
    if (!NRdpTrustStore::defaultPath().empty()) return;
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    NRef<NString> folder = helper ? helper->appSettingsFolder() : nullptr;
    const char* path = folder ? folder->UTF8String() : nullptr;
    if (path && *path)
        NRdpTrustStore::setDefaultPath(std::string(path) + "/" + kMSRDPTrustedCertificatesFile);
}

}  // namespace

MSRDPConnection::MSRDPConnection() {
    nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "ctor.");
}

MSRDPConnection::~MSRDPConnection() {
    nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "dtor.");
    if (viewer_) nlog(kMSRDPConnectionTag, this, kNLogLevelWarn, "viewer is not destroyed.");
    if (qdpClient_) qdpClient_->cancel();
    nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "terminated.");
    if (tunnel_) {
        tunnel_->failedCallbacks().removeSelectorsForTarget(this);
        tunnel_->stop();
    }
}

void* MSRDPConnection::cast(const char* token) {
    N_CAST_AS(MSRDPConnection)
    if (token == MQDRemoteConnectionRDP::kClass) return static_cast<MQDRemoteConnectionRDP*>(this);
    if (token == MQDRemoteConnectionMSRDP::kClass) return static_cast<MQDRemoteConnectionMSRDP*>(this);
    return QDRemoteConnection::cast(token);
}

bool MSRDPConnection::acceptsSettings(RFBServerSettings* settings) {
    return settings && ncast<RDPSettings>(settings) != nullptr;
}

bool MSRDPConnection::usesCloud() {
    NRef<NString> kind = settingString(settings().get(), kRFBKeyAgentUseAgentKind);
    return kind && kind->isEqual(kRFBAgentUseCloud);
}

// ---- lifecycle ----

NResult MSRDPConnection::start() {
    NLockGuard guard(lock());
    NRef<RFBServerSettings> current = settings();
    const bool prepare = usesCloud() || settingString(current.get(), kRFBKeySSHTunnelUID);
    if (prepare) {
        NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
            this, +[](MSRDPConnection* self) { self->connectThreadMain(); });
        thread_ = NThread::threadWithSelector(body.get(), "MSRDPConnection", true);
        if (!thread_) return NResultFail;
        thread_->start();
        return NResultOK;
    }
    entryEndpoint_ = nullptr;
    createViewer();
    return NResultOK;
}

void MSRDPConnection::connectThreadMain() {
    NLockGuard guard(lock());
    if (cancelled_) return;
    const NResult status = connect();
    if (!status.failed()) {
        createViewer();
    } else if (!cancelled_) {
        callbacks().error.perform(Ref(this), status.code());
    }
}

NResult MSRDPConnection::connect() {
    return usesCloud() ? connectThroughCloud() : connectThroughSSH();
}

NResult MSRDPConnection::connectThroughCloud() {
    NRef<QDRemoteConnector> connector = this->connector();
    if (!connector) return NResultFail;
    lock().unlock();
    NResult status = connector->connectThroughGateway();
    lock().lock();
    if (cancelled_) return NResultCancelled;
    if (status.failed()) return status;

    NRef<NObject> made = NClassFactory::shared()->createObject(QDPClient::kClass);
    NRef<QDPClient> client(ncast<QDPClient>(made.get()));
    if (!client) {
        nlog(kMSRDPConnectionTag, this, kNLogLevelWarn, "cloud computer: no relay client.");
        return NResultNotImplemented;
    }
    qdpClient_ = client;
    client->setStreams(connector->inputStream().get(), connector->outputStream().get(),
                       connector->dataPath().get());
    lock().unlock();
    status = client->sendClientHello(false);
    lock().lock();
    if (cancelled_) return NResultCancelled;
    if (status.failed()) return status;

    NRef<NObject> madeTunnel = NClassFactory::shared()->createObject(QDConnectorTunnel::kClass);
    NRef<QDConnectorTunnel> tunnel(ncast<QDConnectorTunnel>(madeTunnel.get()));
    if (!tunnel) {
        nlog(kMSRDPConnectionTag, this, kNLogLevelWarn, "cloud computer: no relay tunnel.");
        return NResultNotImplemented;
    }
    tunnel_ = tunnel;
    tunnel->failedCallbacks().addMethod(this, &MSRDPConnection::tunnelDidFail);
    NRef<RFBServerSettings> current = settings();
    NRef<NSocketEndpoint> target =
        NSocketEndpoint::endpointWithIPv4(0, current ? static_cast<int32_t>(current->port()) : 0);
    lock().unlock();
    status = tunnel->start(client.get(), target.get());
    lock().lock();
    if (cancelled_) return NResultCancelled;
    if (status.failed()) return status;
    NRef<NSocketEndpoint> entry = tunnel->entryAddress();
    if (!entry) return NResultFail;
    entryEndpoint_ = NHostEndpoint::endpointWithHost(entry->address()->stringValue().get(), entry->port());
    return NResultOK;
}

NResult MSRDPConnection::connectThroughSSH() {
    NRef<QDRemoteConnector> connector = this->connector();
    if (!connector) return NResultFail;
    NRef<NSocket> socket;
    lock().unlock();
    NResult status = connector->connectFirstHop(&socket);
    lock().lock();
    if (cancelled_) return NResultCancelled;
    if (status.failed()) return status;
    NRef<QDConnectorSSH> ssh = connector->tunnelConnector();
    if (!ssh) {
        nlog(kMSRDPConnectionTag, this, kNLogLevelWarn, "no SSH connector: tunnels are not available.");
        return NResultNotImplemented;
    }
    NRef<RFBServerSettings> current = settings();
    NRef<SSHServerSettings> tunnel = sshTunnelSettings();
    lock().unlock();
    status = ssh->connect(current.get(), tunnel.get(), socket.get(), true, false);
    lock().lock();
    if (cancelled_) return NResultCancelled;
    if (status.failed()) return status;
    NRef<NSocketEndpoint> entry;
    lock().unlock();
    status = ssh->startLocalForwarding(&entry);
    lock().lock();
    if (cancelled_) return NResultCancelled;
    if (status.failed()) return status;
    if (!entry) return NResultFail;
    entryEndpoint_ = NHostEndpoint::endpointWithHost(entry->address()->stringValue().get(), entry->port());
    return NResultOK;
}

// ---- the viewer ----

void MSRDPConnection::createViewer() {
    NLockGuard guard(lock());
    if (cancelled_) return;
    bool now = false;
    onGUIThread(this, &MSRDPConnection::createViewer, &now);
    if (!now) {
        nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "creating viewer delayed");
        return;
    }
    useProgramTrustStore();
    NRef<QDRemoteConnector> connector = this->connector();
    NRef<NDictionary> description = connector ? connector->transportDescription() : nullptr;
    NRef<NObject> service = reportService();
    NRef<MSRDPViewer> viewer = MSRDPViewer::viewerWithConnection(this, ncast<QDConnInfoGS>(service.get()),
                                                                 description.get(), viewerParent_);
    viewer_ = viewer;
    viewer->setCredentialsFromPrompt(credentialsFromPrompt_);
    credentialsFromPrompt_ = false;
    connected_ = false;
    nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "creating viewer mt {%p}",
         static_cast<void*>(viewer.get()));
    NRef<RDPSettings> rdp(ncast<RDPSettings>(settings().get()));
    const int32_t status = viewer->initializing(entryEndpoint_.get(), rdp.get(), rdGatewaySettings().get(),
                                                sharedCredential().get());
    if (status >= 0) return;
    if (NRef<NString> why = viewer->startFailure()) lastDescription_ = why;  // the message shown
    lock().unlock();
    clearViewer();
    lock().lock();
    if (status == kMSRDPStatusCredentialsMissing) {
        requestCredentials();
    } else {
        callbacks().error.perform(Ref(this), status);
    }
}

void MSRDPConnection::requestCredentials() {
    NRef<RFBServerSettings> current = settings();
    authRequests_.perform(NRef<NObject>(this), settingString(current.get(), kRDPKeyUsername),
                          settingString(current.get(), kRDPKeyPassword),
                          settingString(current.get(), kRDPKeyDomain));
}

void MSRDPConnection::requestStop() {
    if (!NThread::isMainThread()) {
        nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "requesting stop, delayed.");
        NRunLoop::performOnMainThreadAfterDelay(
            NSelectorBase::selectorWithMethod(this, &MSRDPConnection::requestStop).get(), 0);
        return;
    }
    nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "requesting stop, mt.");
    NRef<MSRDPViewer> viewer;
    {
        NLockGuard guard(lock());
        viewer = viewer_;
    }
    if (viewer) viewer->requestStop();
}

void MSRDPConnection::destroyViewerLater() {
    nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "destroy viewer later {%p}.",
         static_cast<void*>(viewer_.get()));
    if (viewer_)
        NRunLoop::performOnMainThreadAfterDelay(
            NSelectorBase::selectorWithMethod(this, &MSRDPConnection::clearViewer).get(), 0);
}

void MSRDPConnection::clearViewer() {
    NRef<MSRDPViewer> old;
    {
        NLockGuard guard(lock());
        nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "clearing viewer {%p}.",
             static_cast<void*>(viewer_.get()));
        old = viewer_;
        viewer_ = nullptr;
    }
    // The old viewer goes here, outside the lock (its window and control go with it).
}

void MSRDPConnection::viewerDidConnect(MSRDPViewer* viewer) {
    NLockGuard guard(lock());
    connected_ = true;
    if (viewer == viewer_.get()) callbacks().validated.perform(Ref(this));
}

void MSRDPConnection::viewerDidDisconnect(MSRDPViewer* viewer, int32_t reason, NString* description) {
    NLockGuard guard(lock());
    nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "viewer disconnected: reason [%d], desc [%s].", reason,
         textOr(description, "<empty>"));
    if (viewer != viewer_.get()) {
        nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "old viewer, ignoring.");
        return;
    }
    lastReason_ = reason;
    lastDescription_ = NRef<NString>(description);
    NRef<NObject> service = reportService();
    QDConnInfoGS* report = ncast<QDConnInfoGS>(service.get());
    if (reason == kMSRDPStatusCredentialsMissing) {
        if (hasCredentials()) {
            if (report) {
                NRef<QDRemoteConnector> connector = this->connector();
                NRef<NDictionary> transport = connector ? connector->transportDescription() : nullptr;
                report->connectionStarted(settings().get(), options(), transport.get(),
                                          kQDConnInfoReasonLoginFailed);
            }
            callbacks().initFinished.perform(Ref(this), kMSRDPStatusCredentialsMissing);
        } else {
            requestCredentials();
        }
    } else {
        if (connected_ && report) report->connectionFinished(QDConnInfoSummary{});
        if (!cancelled_) callbacks().error.perform(Ref(this), reason);
        cancelled_ = true;
    }
    destroyViewerLater();
}

bool MSRDPConnection::hasCredentials() {
    if (sharedCredential()) return true;
    NRef<RFBServerSettings> current = settings();
    NRef<NString> user = settingString(current.get(), kRDPKeyUsername);
    NRef<NObject> password = current ? current->objectForKey(kRDPKeyPassword) : nullptr;
    return user && user->length() > 0 && ncast<NString>(password.get());
}

void MSRDPConnection::viewerDialogVisibilityChanged(bool visible) {
    NLockGuard guard(lock());
    dialogVisibility_.perform(NRef<NObject>(this), visible);
}

bool MSRDPConnection::optionIsAutoreconnectEnabled() {
    NLockGuard guard(lock());
    return (options() & kQDConnectionOptionAutoReconnect) != 0;
}

// ---- answers ----

void MSRDPConnection::setCredentials(NString* user, NString* password, NString* domain, bool storeAuth) {
    {
        NLockGuard guard(lock());
        NRef<RFBServerSettings> current = settings();
        if (current) {
            (void)current->setObjectForKey(user, kRDPKeyUsername);
            (void)current->setObjectForKey(password, kRDPKeyPassword);
            (void)current->setObjectForKey(domain, kRDPKeyDomain);
            (void)current->setObjectForKey(NNumber::numberWithBool(storeAuth).get(), kRDPKeyNeedStoreAuth);
        }
        credentialsFromPrompt_ = true;
    }
    createViewer();
}

void MSRDPConnection::certificateAccepted() {
    NLockGuard guard(lock());
}

void MSRDPConnection::setGatewayCredentials(NString*, NString*, NString*, bool) {
    NLockGuard guard(lock());
}

void MSRDPConnection::setHostValue(int64_t value) {
    NLockGuard guard(lock());
    hostValue_ = value;
}

void MSRDPConnection::hideViewer() {
    if (!NThread::isMainThread()) return;
    NRef<MSRDPViewer> viewer = this->viewer();
    if (viewer) viewer->hideAxWidget();
}

// ---- cancel ----

void MSRDPConnection::cancel() {
    NRef<QDConnectorTunnel> tunnel;
    NRef<QDPClient> client;
    {
        NLockGuard guard(lock());
        if (cancelled_) {
            nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "Already cancelled");
        } else {
            nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "Cancelling RDP...");
            cancelled_ = true;
            if (viewer_) requestStop();
            nlog(kMSRDPConnectionTag, this, kNLogLevelDebug, "Cancelled RDP");
        }
        tunnel = tunnel_;
        tunnel_ = nullptr;
        client = qdpClient_;
    }
    if (NRef<QDRemoteConnector> connector = this->connector()) connector->cancel();
    if (client) client->cancel();
    if (tunnel) {
        tunnel->failedCallbacks().removeSelectorsForTarget(this);
        tunnel->stop();
    }
}

bool MSRDPConnection::isCancelled() {
    NLockGuard guard(lock());
    return cancelled_;
}

void MSRDPConnection::tunnelDidFail(NRef<QDConnectorTunnel>, int32_t code) {
    NLockGuard guard(lock());
    if (cancelled_ || code == NResultCancelled.code()) return;
    callbacks().error.perform(Ref(this), code);
}

// ---- the base's other operations ----

NResult MSRDPConnection::resume() {
    return NResultNotImplemented;
}

NResult MSRDPConnection::sendKeyCode(uint32_t, bool, uint16_t, uint16_t) {
    return NResultNotImplemented;
}

NResult MSRDPConnection::sendXKeysym(uint32_t keysym, int32_t, QDKeysymAction action) {
    NLockGuard guard(lock());
    return sendKeyCode(static_cast<uint16_t>(keysym), action.down, 0, 0);
}

NResult MSRDPConnection::sendPointerEvent(int32_t, int32_t, int32_t, bool) {
    return NResultNotImplemented;
}

NResult MSRDPConnection::sendScrollEvent(int32_t, int32_t, float, float, bool) {
    return NResultNotImplemented;
}

NResult MSRDPConnection::sendString(NString*, NString*, uint32_t) {
    NLockGuard guard(lock());
    return NResultNotImplemented;
}

NResult MSRDPConnection::applyLiveSettings(RFBServerSettings* settings) {
    NLockGuard guard(lock());
    if (!settings) return NResultFail;
    replaceSettings(settings);
    if (!callbacks().settingsChanged.isEmpty()) callbacks().settingsChanged.perform(Ref(this));
    return NResultOK;
}

NRef<RFBServerSettings> MSRDPConnection::serverSettings() {
    NLockGuard guard(lock());
    NRef<RFBServerSettings> current = settings();
    return current ? RFBServerSettings::settingsCopy(current.get()) : nullptr;
}

NRef<NString> MSRDPConnection::remoteDesktopName() {
    NLockGuard guard(lock());
    return lastDescription_;
}

// ---- accessors ----

NRef<MSRDPViewer> MSRDPConnection::viewer() {
    NLockGuard guard(lock());
    return viewer_;
}

NRef<NHostEndpoint> MSRDPConnection::entryEndpoint() {
    NLockGuard guard(lock());
    return entryEndpoint_;
}

bool MSRDPConnection::isConnected() {
    NLockGuard guard(lock());
    return connected_;
}

int32_t MSRDPConnection::lastReason() {
    NLockGuard guard(lock());
    return lastReason_;
}

void MSRDPConnection::setViewerParent(QWidget* parent) {
    NLockGuard guard(lock());
    viewerParent_ = parent;
}
