// The Dispatcher's side of the conversation with its sessions: the server connections' events and
// requests, the connect-progress dialogs' answers, window events and the keyboard hook's relays.
// Every operation logs first, then finds the record; events of objects without a record are ignored.
#include <QCoreApplication>

#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "keyboard/QDEventsHelper.h"
#include "net/NSSLCertificate.h"
#include "servers/QDServerStorage.h"
#include "settings/QDErrorDescriptions.h"
#include "settings/QDPSettings.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "settings/SSHServerSettings.h"

NRef<NString> qdDispatcherTranslated(const char* text, const char* comment) {
    return NStringQt::stringWithQString(QCoreApplication::translate("QDDispatcher", text, comment));
}

namespace {

NRef<RFBServerSettings> remoteSettingsOf(QDServerConnection* serverConnection) {
    return serverConnection->remoteConnection() ? serverConnection->remoteConnectionSettings() : nullptr;
}

bool arrayHasInt(NArray* array, int32_t value) {
    for (uint64_t i = 0; array && i < array->count(); ++i) {
        NNumber* number = ncast<NNumber>(array->objectAtIndexNoRetain(i));
        if (number && number->intValue() == value) return true;
    }
    return false;
}

}  // namespace

// ---- helpers ----

void QDDispatcher::setGlobalInputLock(bool on) {
    if (hooks_.setGlobalInputLock) {
        hooks_.setGlobalInputLock(on);
        return;
    }
    NRef<QDEventsHelper> helper = QDEventsHelper::shared();
    if (!helper) return;
    if (on)
        helper->enableGlobalInputLock();
    else
        helper->disableGlobalInputLock();
}

void QDDispatcher::hideSessionWindows(QDConnection* record, QDServerConnection* serverConnection) {
    if (record->viewer()) {
        setActiveConnection(nullptr);
        return;
    }
    serverConnection->hideRDPControl();
}

void QDDispatcher::saveGatewayCredentials(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "saving gateway credentials.");
    NRef<QDServerStorage> storage = serverList_ ? serverList_->storage() : nullptr;
    NRef<SSHServerSettings> ssh = serverConnection->sshServerSettings();
    if (ssh && storage) {
        NResult saved = storage->saveSSHServer(ssh.get());
        if (saved.failed())
            nlog(kQDDispatcherTag, this, kNLogLevelWarn, "SSH server not saved [%d].", saved.code());
        // The program's server list tells its SSH-server listeners (the Dispatcher's tunnel handler
        // among them); without it the Dispatcher's own handler is told directly.
        if (sharedList_)
            announceStoredItem(ssh->uid().get(), kQDServerStorageSSHServerExtension);
        else
            tunnelListUpdated();
    }
    NRef<RDGServerSettings> gateway = serverConnection->rdGatewaySettings();
    if (gateway && storage) {
        NResult saved = storage->saveRDGateway(gateway.get());
        if (saved.failed())
            nlog(kQDDispatcherTag, this, kNLogLevelWarn, "RD gateway not saved [%d].", saved.code());
        if (sharedList_)
            announceStoredItem(gateway->uid().get(), kQDServerStorageRDGatewayExtension);
        else
            tunnelListUpdated();
    }
}

// A session opened from a link works on a copy of the stored computer that is never saved, so
// nothing of the link reaches the stored file; the certificate the user accepted for that computer
// is the user's own answer, kept with the stored computer so the next connect does not ask again.
// Only when the session reached the stored computer's own address and port: a link may have sent
// it elsewhere for this session.
void QDDispatcher::saveAcceptedCertificate(QDServerConnection* serverConnection) {
    NRef<RFBServerSettings> session = serverConnection->settings();
    if (!session || !session->boolForKey(kQDDispatcherDoNotSaveKey) || !serverList_) return;
    // The protocol's session pins the certificate in its own settings (the remote connection's).
    NRef<RFBServerSettings> remote = serverConnection->remoteConnectionSettings();
    NRef<NObject> pin = remote ? remote->objectForKey(kRFBKeyPinnedCertificate) : nullptr;
    NRef<RFBServerSettings> stored = serverList_->serverWithUid(session->serverUid().get());
    if (!pin || !stored) return;
    for (NString* key : {kRFBKeyAddress, kRFBKeyPort}) {
        NRef<NObject> ours = session->objectForKey(key);
        NRef<NObject> theirs = stored->objectForKey(key);
        if (ours.get() != theirs.get() && (!ours || !theirs || !ours->isEqual(theirs.get()))) {
            nlog(kQDDispatcherTag, this, kNLogLevelInfo,
                 "accepted certificate not kept: the session went elsewhere than the stored computer.");
            return;
        }
    }
    NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(stored.get());
    if (!copy) return;
    (void)copy->setObjectForKey(pin.get(), kRFBKeyPinnedCertificate);  // always 0
    nlog(kQDDispatcherTag, this, kNLogLevelInfo,
         "keeping the accepted certificate with the stored computer.");
    NResult saved = serverList_->saveServer(copy.get());
    if (saved.failed())
        nlog(kQDDispatcherTag, this, kNLogLevelWarn, "accepted certificate not saved [%d].", saved.code());
}

// ---- events ----

void QDDispatcher::connectionDidFail(QDServerConnection* serverConnection, int32_t code) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} error %s (%d).", serverConnection,
         nresultName(NResult(code)), code);
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);
    if (!record) return;
    serverConnection->cleanupFileTransfer();
    // A viewer still being prepared never showed anything: it goes, the record stays as before.
    record->dropPreparedViewer();
    NRef<QDSessionViewer> viewer = record->viewer();
    hideSessionWindows(record.get(), serverConnection);
    if (code != 0) {
        NRef<RFBServerSettings> settings = serverConnection->settings();
        tellConnectionStateChanged(settings ? settings->serverUid().get() : nullptr);
        NRef<NString> message = errorDescriptionForCode(code, serverConnection->remoteDesktopName().get());
        const bool canReconnect = code != kQDResultConnectionTokenExpired && code != kQDResultAgentTooOld &&
                                  !serverConnection->isPlayingRecording();
        NRef<QDInitDialogController> dialog = record->initDialogController();
        if (dialog) dialog->showError(message.get(), canReconnect);
    } else {
        dropConnection(record.get(), nullptr);
    }
    if (viewer) viewer->closeViewer(false);
}

void QDDispatcher::connectionDidStartSequence(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} sequence started.", serverConnection);
    if (!connectionForServerConnection(serverConnection)) return;
    NRef<RFBServerSettings> remote = remoteSettingsOf(serverConnection);
    if (remote) tellConnectionStateChanged(remote->serverUid().get());
}

void QDDispatcher::connectionDidFinishInitialization(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} finished initialization.",
         serverConnection);
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);
    if (!record) return;
    NRef<QDInitDialogController> dialog = record->initDialogController();
    if (dialog)
        dialog->showProgressText(
            serverConnection->isPlayingRecording()
                ? qdDispatcherTranslated("Loading...", "[Desktop] Init Dialog - label").get()
                : qdDispatcherTranslated("Receiving screen...", "[Desktop] Init Dialog - label").get());
    // The viewer prepared while the session connected, else a new one.
    NRef<QDSessionViewer> viewer = record->viewer() ? nullptr : record->promotePreparedViewer();
    if (!viewer && !record->viewer()) {
        viewer = makeViewer(serverConnection);
        record->setViewer(viewer.get());
    }
    if (viewer) viewer->initializeViewer((record->flags() & QDConnectionFlagObserve) != 0);
}

NRef<QDSessionViewer> QDDispatcher::makeViewer(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "creating viewer.");
    NRef<NClassFactory> factory = classFactory_ ? classFactory_ : NClassFactory::shared();
    NRef<QDSessionViewer> viewer =
        factory ? factory->createObjectAs<QDSessionViewer>(QDSessionViewer::kClass) : nullptr;
    if (!viewer) {
        nlog(kQDDispatcherTag, this, kNLogLevelWarn, "no viewer class registered.");
        return nullptr;
    }
    viewer->initWithConnection(serverConnection);
    return viewer;
}

void QDDispatcher::connectionFetchingFramebuffer(QDServerConnection* serverConnection, int32_t percent) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} fetching framebuffer: %d %%.",
         serverConnection, percent);
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);
    NRef<QDInitDialogController> dialog = record ? record->initDialogController() : nullptr;
    if (dialog) dialog->setProgress(percent);
}

void QDDispatcher::connectionDidFetchFramebuffer(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} fetched framebuffer.", serverConnection);
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);
    if (!record) return;
    NRef<RFBServerSettings> remote = remoteSettingsOf(serverConnection);
    if (!remote) return;
    if (record->flags() & QDConnectionFlagSaveGatewayCredentials) saveGatewayCredentials(serverConnection);
    if (record->flags() & QDConnectionFlagCertificateAccepted) saveAcceptedCertificate(serverConnection);
    NRef<RFBServerSettings> settings = serverConnection->settings();
    // The session's own settings, as the end of the session saves them: they hold what connecting
    // learnt (the security type, the credentials typed into the requester), which the settings the
    // connection was opened with never see.
    const bool doNotSave = remote->boolForKey(kQDDispatcherDoNotSaveKey) ||
                           (settings && settings->boolForKey(kQDDispatcherDoNotSaveKey));
    if (!doNotSave && serverConnection->wasConnected() && serverList_) {
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "saving server settings.");
        NResult saved = saveSessionSettings(record.get(), remote.get());
        if (saved.failed())
            nlog(kQDDispatcherTag, this, kNLogLevelWarn, "settings not saved [%d].", saved.code());
    }
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "closing initDialog.");
    NRef<QDInitDialogController> dialog = record->initDialogController();
    if (dialog) dialog->close();
    serverConnection->attachViewerToConnection();
    serverConnection->continueWithInit();
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "informing about connection state change.");
    tellConnectionStateChanged(settings ? settings->serverUid().get() : nullptr);
    NRef<QDSessionViewer> viewer = record->viewer();
    if (viewer) addToWindowsMenu(viewer.get());
}

void QDDispatcher::connectionFileManagerReady(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} file manager ready.", serverConnection);
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);
    if (!record) return;
    NRef<RFBServerSettings> remote = remoteSettingsOf(serverConnection);
    if (!remote) return;
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "closing initDialog.");
    NRef<QDInitDialogController> dialog = record->initDialogController();
    if (dialog) dialog->close();
    tellConnectionStateChanged(remote->serverUid().get());
}

void QDDispatcher::connectionDidFocus(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection focused.");
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);
    setActiveConnection(record.get());
    NRef<QDEventsHelper> helper = hooks_.capsLockState ? nullptr : QDEventsHelper::shared();
    const bool capsLock = hooks_.capsLockState ? hooks_.capsLockState() : helper && helper->capsLockState();
    if (serverConnection) serverConnection->setCapsLockState(QDCapsLockChange::state(capsLock));
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "enabling global input lock.");
    setGlobalInputLock(true);
}

void QDDispatcher::connectionDidUnfocus(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection unfocused.");
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "disabling global input lock.");
    setGlobalInputLock(false);
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);
    if (record && sessions_.active() == record.get()) setActiveConnection(nullptr);
}

void QDDispatcher::viewerWindowDidClose(QDServerConnection* serverConnection, NDictionary* windowState) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "viewer window closed.");
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "disabling global input lock.");
    setGlobalInputLock(false);
    setActiveConnection(nullptr);
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);
    if (!record) return;
    NRef<QDSessionViewer> viewer = record->viewer();
    if (viewer) removeFromWindowsMenu(viewer.get());
    if (serverConnection->state() != kQDServerConnectionFailed || isTerminating_) {
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "dropping connection now.");
        dropConnection(record.get(), windowState);
        return;
    }
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection was in error state, do nothing.");
    if (viewer) {
        viewer->cleanup();
        record->setViewer(nullptr);
    }
}

void QDDispatcher::viewerDidFail(QDServerConnection* serverConnection, int32_t error) {
    viewerDidFail(serverConnection, errorDescriptionForCode(error, nullptr).get());
}

void QDDispatcher::viewerDidFail(QDServerConnection* serverConnection, NString* text) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} viewer error [%N].", serverConnection,
         text ? text : NSTR("(null)"));
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);
    if (!record) return;
    NRef<QDSessionViewer> viewer = record->viewer();
    hideSessionWindows(record.get(), serverConnection);
    if (viewer) viewer->closeViewer(false);
    NRef<RFBServerSettings> settings = serverConnection->settings();
    tellConnectionStateChanged(settings ? settings->serverUid().get() : nullptr);
    NRef<QDInitDialogController> dialog = record->initDialogController();
    if (dialog) dialog->showError(text, true);
}

void QDDispatcher::disableGlobalInputLock() {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "disabling global input lock.");
    setGlobalInputLock(false);
}

// ---- requests ----

#define QD_DIALOG_OF(serverConnection)                                                       \
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);             \
    NRef<QDInitDialogController> dialog = record ? record->initDialogController() : nullptr; \
    if (!dialog) return

void QDDispatcher::requestSecurityType(QDServerConnection* serverConnection, NArray* types) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests security type.",
         serverConnection);
    QD_DIALOG_OF(serverConnection);
    if (!types || types->count() == 0) {
        dialog->showError(qdDispatcherTranslated(
                              "The server does not support known security types.",
                              "[Desktop] Init Dialog - Failing if we do not support server offered security")
                              .get(),
                          true);
        return;
    }
    if (arrayHasInt(types, kRFBSecurityAppleDH)) {
        NRef<RFBServerSettings> settings = serverConnection->settings();
        NRef<NString> user;
        NRef<NString> password;
        NResult found = NResultNotFound;
        if (hooks_.appleCredentials)
            found = hooks_.appleCredentials(settings.get(), &user, &password);
        else if (sharedList_)
            found = sharedList_->credentialsForBonjourServer(settings.get(), &user, &password);
        RFBSettings* rfb = ncast<RFBSettings>(settings.get());
        if (!found.failed() && rfb) rfb->setAppleUsername(user.get(), password.get());
    }
    dialog->showSecurity(types);
}

void QDDispatcher::requestSSHKeyPassphrase(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests SSH key passphrase.",
         serverConnection);
    QD_DIALOG_OF(serverConnection);
    dialog->showSSHPassphrase();
}

void QDDispatcher::requestSSHPassword(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests SSH password.", serverConnection);
    QD_DIALOG_OF(serverConnection);
    dialog->showSSHPassword();
}

void QDDispatcher::requestAMTPassword(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests AMT password.", serverConnection);
    QD_DIALOG_OF(serverConnection);
    dialog->showAMTPassword();
}

void QDDispatcher::requestSessionSelect(QDServerConnection* serverConnection, NString* userOnConsole,
                                        bool wouldAsk, bool wouldLogin) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests Session Select phase.",
         serverConnection);
    QD_DIALOG_OF(serverConnection);
    NRef<RFBServerSettings> remote = remoteSettingsOf(serverConnection);
    RFBSettings* rfb = ncast<RFBSettings>(remote.get());
    NRef<NString> appleUser = rfb ? rfb->appleUsername() : nullptr;
    dialog->showSessionSelect(userOnConsole, appleUser.get(), wouldAsk, wouldLogin);
}

void QDDispatcher::requestRDPAuth(QDServerConnection* serverConnection, NString* user, NString* password,
                                  NString* domain) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests RDP Auth.", serverConnection);
    QD_DIALOG_OF(serverConnection);
    NRef<RFBServerSettings> settings = serverConnection->settings();
    dialog->showRDPAuth(user, password, domain, settings && settings->needStoreAuth());
}

void QDDispatcher::requestRDPCertificateAcceptance(QDServerConnection* serverConnection, NString* host,
                                                   NSSLCertificate* certificate) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests RDP certificate acceptance.",
         serverConnection);
    QD_DIALOG_OF(serverConnection);
    dialog->showRDPCertificate(host, certificate);
}

void QDDispatcher::requestCertificateAcceptance(QDServerConnection* serverConnection, NString* host,
                                                NSSLCertificate* certificate) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests certificate acceptance.",
         serverConnection);
    NRef<QDConnection> record = connectionForServerConnection(serverConnection);
    NRef<QDInitDialogController> dialog = record ? record->initDialogController() : nullptr;
    if (!dialog) {  // nobody to ask
        serverConnection->refuseCertificate();
        return;
    }
    dialog->showCertificate(host, certificate);
}

void QDDispatcher::requestRDPCertificateAcceptance(QDServerConnection* serverConnection, NObject* host,
                                                   NObject* certificate, bool /*flag*/) {
    requestRDPCertificateAcceptance(serverConnection, ncast<NString>(host),
                                    ncast<NSSLCertificate>(certificate));
}

void QDDispatcher::requestRDPGatewayAuth(QDServerConnection* serverConnection, NString* user,
                                         NString* password, NString* domain) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests RDP Auth.", serverConnection);
    QD_DIALOG_OF(serverConnection);
    NRef<RFBServerSettings> settings = serverConnection->settings();
    dialog->showRDPGatewayAuth(user, password, domain, settings && settings->needStoreAuth());
}

void QDDispatcher::requestQDPAuth(QDServerConnection* serverConnection, NArray* types) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests QDP Auth.", serverConnection);
    QD_DIALOG_OF(serverConnection);
    bool usable = false;
    for (uint64_t i = 0; types && i < types->count() && !usable; ++i) {
        NNumber* number = ncast<NNumber>(types->objectAtIndexNoRetain(i));
        // Own-protocol types a user cannot answer on the page.
        usable =
            number && number->intValue() != kQDPAuthServerOnly4 && number->intValue() != kQDPAuthSessionToken;
    }
    if (usable)
        dialog->showQDPAuth(types);
    else
        dialog->showError(qdDispatcherTranslated("No available authentication types",
                                                 "[TARN] no avail auth, user is not allowed")
                              .get(),
                          false);
}

void QDDispatcher::requestQDPSessionSelect(QDServerConnection* serverConnection, NArray* sessions) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} requests QDP session select.",
         serverConnection);
    QD_DIALOG_OF(serverConnection);
    dialog->showQDPSessionSelect(sessions);
}

void QDDispatcher::authenticationDidFail(QDServerConnection* serverConnection, int32_t code,
                                         NString* desktopName) {
    QD_DIALOG_OF(serverConnection);
    dialog->showAuthenticationFailed(code, desktopName);
}

void QDDispatcher::sessionSelectDidFail(QDServerConnection* serverConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} Session Select failed", serverConnection);
    QD_DIALOG_OF(serverConnection);
    dialog->showSessionSelectError();
}

void QDDispatcher::msrdpDialogVisibilityChanged(QDServerConnection* serverConnection, bool visible) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection {%p} did change msrdp dialog visibility.",
         serverConnection);
    QD_DIALOG_OF(serverConnection);
    if (visible)
        dialog->hide();
    else
        dialog->showAuthenticating();
}

#undef QD_DIALOG_OF

// ---- answers of the dialogs ----

#define QD_SESSION_OF(controller)                                                     \
    NRef<QDConnection> record = connectionForInitDialogController(controller);        \
    NRef<QDServerConnection> session = record ? record->serverConnection() : nullptr; \
    if (!session) return

void QDDispatcher::initDialogClose(QDInitDialogController* controller) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: close.");
    NRef<QDConnection> record = connectionForInitDialogController(controller);
    if (!record) return;
    record->setInitDialogController(nullptr);
    dropConnection(record.get(), nullptr);
}

void QDDispatcher::initDialogCancel(QDInitDialogController* controller) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: cancel.");
    NRef<QDConnection> record = connectionForInitDialogController(controller);
    if (!record) return;
    record->setInitDialogController(nullptr);
    dropConnection(record.get(), nullptr);
}

void QDDispatcher::initDialogReconnect(QDInitDialogController* controller) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: reconnect.");
    QD_SESSION_OF(controller);
    if (session->state() == kQDServerConnectionAuthFailed) {
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "reconnecting after auth fail, clearing auth info.");
        NRef<RFBServerSettings> settings = session->settings();
        if (settings) {
            settings->loadSecretsIfNeeded();
            settings->clearCredentials();
        }
    }
    establishConnection(record.get(), record->flags() | QDConnectionFlagReconnect);
}

void QDDispatcher::initDialogConnectWithSecurityType(QDInitDialogController* controller, int32_t securityType,
                                                     NString* user, NString* password, bool storeAuth) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug,
         "init dialog: connect, securityType %d, username <REDACTED>, password <REDACTED>, storeAuth %d.",
         securityType, storeAuth ? 1 : 0);
    QD_SESSION_OF(controller);
    session->setSecurity(securityType, user, password, storeAuth);
}

void QDDispatcher::initDialogSSHKeyPassphraseReady(QDInitDialogController* controller, NString* passphrase,
                                                   bool storeAuth) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: SSH key passphrase ready");
    QD_SESSION_OF(controller);
    if (storeAuth) record->setFlags(record->flags() | QDConnectionFlagSaveGatewayCredentials);
    session->setSSHKeyPassphrase(passphrase, storeAuth);
}

void QDDispatcher::initDialogSSHPasswordReady(QDInitDialogController* controller, NString* password,
                                              bool storeAuth) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: SSH password ready");
    QD_SESSION_OF(controller);
    if (storeAuth) record->setFlags(record->flags() | QDConnectionFlagSaveGatewayCredentials);
    session->setSSHPassword(password, storeAuth);
}

void QDDispatcher::initDialogSessionSelectGuest(QDInitDialogController* controller) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: Session Select: guest.");
    QD_SESSION_OF(controller);
    session->selectSession(0);
}

void QDDispatcher::initDialogSessionSelectVirtual(QDInitDialogController* controller) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: Session Select: virtual.");
    QD_SESSION_OF(controller);
    session->selectSession(1);
}

void QDDispatcher::initDialogSessionSelectRetry(QDInitDialogController* controller) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: Session Select: retry.");
    QD_SESSION_OF(controller);
    session->continueWithInit();
}

void QDDispatcher::initDialogRDPAuthReady(QDInitDialogController* controller, NString* user,
                                          NString* password, NString* domain, bool storeAuth) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug,
         "init dialog: RDP Auth: username <REDACTED>, password <REDACTED>, domain <REDACTED>, storeAuth %d.",
         storeAuth ? 1 : 0);
    QD_SESSION_OF(controller);
    session->setRDPCredentials(user, password, domain, storeAuth);
}

void QDDispatcher::initDialogRDPCertificateAccepted(QDInitDialogController* controller) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: RDP Auth: certificate accepted.");
    QD_SESSION_OF(controller);
    // The page asks for either kind of session; each answers only a question it asked.
    session->acceptRDPCertificate();
    session->acceptCertificate();
    record->setFlags(record->flags() | QDConnectionFlagCertificateAccepted);
    NRef<QDInitDialogController> dialog = record->initDialogController();
    if (dialog) dialog->showConnecting();
}

void QDDispatcher::initDialogRDPGatewayAuthReady(QDInitDialogController* controller, NString* user,
                                                 NString* password, NString* domain, bool storeAuth) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug,
         "init dialog: RDP GW Auth: username <REDACTED>, password <REDACTED>, domain <REDACTED>, storeAuth "
         "%d.",
         storeAuth ? 1 : 0);
    QD_SESSION_OF(controller);
    if (storeAuth) record->setFlags(record->flags() | QDConnectionFlagSaveGatewayCredentials);
    session->setRDPGatewayCredentials(user, password, domain, storeAuth);
}

void QDDispatcher::initDialogQDPAuthReady(QDInitDialogController* controller, int32_t authType, NString* user,
                                          NString* password, bool storeAuth) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: QDP Auth: data ready.");
    QD_SESSION_OF(controller);
    session->setQDPCredentials(authType, user, password, storeAuth);
}

void QDDispatcher::initDialogQDPSessionSelected(QDInitDialogController* controller, NString* sessionID) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "init dialog: QDP Auth: session selected.");
    QD_SESSION_OF(controller);
    session->selectQDPSession(sessionID);
}

#undef QD_SESSION_OF

// ---- window events ----

void QDDispatcher::settingsEditorCancelledConnection(QDConnection* pending) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "settings editor: cancelled connection.");
    if (pending) dropConnection(pending, nullptr);
}

void QDDispatcher::settingsEditorSettingsReady(QDConnection* pending) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "settings editor: valid settings ready.");
    if (!pending) return;
    establishConnection(pending, pending->flags());
    NRef<QDInitDialogController> dialog = pending->initDialogController();
    if (dialog) dialog->show();
}

void QDDispatcher::addToWindowsMenu(QDSessionViewer* viewer) {
    if (hooks_.addWindowToWindowsMenu) {
        hooks_.addWindowToWindowsMenu(viewer);
    } else if (NRef<QDMainWindowController> main = QDMainWindowController::existing()) {
        main->addWindowToWindowsMenu(viewer);
    }
}

void QDDispatcher::removeFromWindowsMenu(QDSessionViewer* viewer) {
    if (hooks_.removeWindowFromWindowsMenu) {
        hooks_.removeWindowFromWindowsMenu(viewer);
    } else if (NRef<QDMainWindowController> main = QDMainWindowController::existing()) {
        main->removeWindowFromWindowsMenu(viewer);
    }
}

void QDDispatcher::msrdpViewerWindowCreated(QDSessionViewer* window) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "MSRDP viewer window created.");
    if (window) addToWindowsMenu(window);
}

void QDDispatcher::msrdpViewerWindowClosed(QDSessionViewer* window) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "MSRDP viewer window closed.");
    if (window) removeFromWindowsMenu(window);
}

void QDDispatcher::msrdpConnectionWindowClosed(QDSessionViewer*, NObject* remoteConnection) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "msrdp viewer window closed.");
    NRef<QDConnection> record = connectionForRemoteConnection(remoteConnection);
    if (!record) return;
    if (record->serverConnection()->state() == kQDServerConnectionFailed && !isTerminating_) {
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection was in error state, do nothing.");
        return;
    }
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "dropping connection now.");
    dropConnection(record.get(), nullptr);
}

void QDDispatcher::applicationDidDeactivate() {
    NRef<NArray> all = connections();
    for (uint64_t i = 0; i < all->count(); ++i) {
        NRef<QDSessionViewer> viewer = ncast<QDConnection>(all->objectAtIndexNoRetain(i))->viewer();
        if (viewer) viewer->releaseInputLock();
    }
}

// ---- keyboard relays ----

void QDDispatcher::relayXKeysym(uint16_t keysym, NObject* text, QDKeysymAction action) {
    if (sessions_.count() == 0) return;
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "xKeysym <REDACTED> isPressed %d.", action.down ? 1 : 0);
    if (!sessions_.active()) return;
    sessions_.active()->serverConnection()->sendXKeysym(keysym, text, action);
}

void QDDispatcher::relayUnicodeString(NString* text) {
    if (sessions_.count() == 0) return;
    if (!text) {
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "unicode string ready (len %d).", -1);
        return;
    }
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "unicode string ready (len %d).",
         static_cast<int32_t>(text->length()));
    if (sessions_.active()) sessions_.active()->serverConnection()->sendUnicodeString(text);
}

bool QDDispatcher::relayKeyEvent(uint16_t keysym) {
    if (sessions_.count() == 0 || !sessions_.active()) return false;
    return sessions_.active()->serverConnection()->sendKeyWithModifiers(keysym);
}

void QDDispatcher::capsLockStateChanged(QDCapsLockChange change) {
    if (sessions_.count() == 0) return;
    if (change.active) {
        if (sessions_.active()) sessions_.active()->serverConnection()->setCapsLockState(change);
        return;
    }
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "releasing caps lock on all connections.");
    NRef<NArray> all = connections();
    for (uint64_t i = 0; i < all->count(); ++i)
        ncast<QDConnection>(all->objectAtIndexNoRetain(i))->serverConnection()->setCapsLockState(change);
}

void QDDispatcher::modifierStateChanged(NString* name, bool pressed) {
    if (sessions_.count() == 0) return;
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "APP: modifier [%N] changed state, pressed %d.", name,
         pressed ? 1 : 0);
    if (pressed) {
        if (sessions_.active()) sessions_.active()->serverConnection()->changeKeyModifierState(name, true);
        return;
    }
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "releasing modifier on all connections.");
    NRef<NArray> all = connections();
    for (uint64_t i = 0; i < all->count(); ++i)
        ncast<QDConnection>(all->objectAtIndexNoRetain(i))
            ->serverConnection()
            ->changeKeyModifierState(name, false);
}

bool QDDispatcher::isActiveConnectionInRawKeyboardMode() {
    return sessions_.active() && sessions_.active()->serverConnection()->keyboardMode() != 0;
}

bool QDDispatcher::isLocalModifier(NString* name) {
    return sessions_.active() && sessions_.active()->serverConnection()->isModifierSuppressed(name);
}
