#include "app/QDDispatcher.h"

#include <QCoreApplication>

#include "app/QDDispatcherRequests.h"
#include "app/QDMainWindowController.h"
#include "app/QDPlatformHelper.h"
#include "app/QDServerActions.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerStorage.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBSettings.h"

namespace {

bool dispatcherSameUid(NString* a, NString* b) {
    return a && b && a->isEqual(b);
}

NRef<NString> dispatcherUidOf(RFBServerSettings* settings) {
    return settings ? settings->serverUid() : NRef<NString>();
}

// The settings a session reports once it reached its computer; null before.
NRef<RFBServerSettings> dispatcherRemoteSettings(QDServerConnection* serverConnection) {
    return serverConnection->remoteConnection() ? serverConnection->remoteConnectionSettings() : nullptr;
}

int32_t dispatcherDefaultConnectionMode() {
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    if (!settings || !settings->hasObjectForKey(kQDSettingsKeyDefaultConnectionMode))
        return kQDDefaultConnectionModeControl;
    return settings->intForKey(kQDSettingsKeyDefaultConnectionMode);
}

}  // namespace

// ---- QDDispatcher: object ----

QDDispatcher::QDDispatcher() : requests_(requestFrontOwner()) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "constructor.");
}

QDDispatcher::~QDDispatcher() = default;

QDRequestFrontOwner QDDispatcher::requestFrontOwner() {
    QDRequestFrontOwner owner;
    owner.logObject = this;
    owner.connect = [this](RFBServerSettings* settings) { connect(settings, false, false); };
    owner.connectFileTransfer = [this](RFBServerSettings* settings) { connectFileTransfer(settings); };
    owner.connectToServer = [this](NString* serverUid) { connectToServer(serverUid); };
    owner.playRecording = [this](NString* path) { playRecording(path); };
    owner.showAlert = [this](NString* title, NString* text, NString* first, NString* second) {
        return showAlert(title, text, first, second);
    };
    owner.activateMainWindow = [this] { activateMainWindow(); };
    owner.serverList = [this] { return serverList_.get(); };
    return owner;
}

NObject* QDDispatcher::create() {
    return new QDDispatcher();
}

NRef<QDDispatcher> QDDispatcher::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<QDDispatcher>(QDDispatcher::kClass) : NRef<QDDispatcher>();
}

void* QDDispatcher::cast(const char* token) {
    N_CAST_AS(QDDispatcher)
    N_CAST_AS(MQDServerConnectionDelegate)
    N_CAST_AS(MQDServerConnectionInitDelegate)
    N_CAST_AS(MQDKeyboardRelay)
    return NObject::cast(token);
}

void QDDispatcher::setHooks(Hooks hooks) {
    hooks_ = std::move(hooks);
}

void QDDispatcher::setClassFactory(NClassFactory* factory) {
    classFactory_ = NRef<NClassFactory>(factory);
}

void QDDispatcher::setServerList(QDDispatcherServerList* serverList) {
    serverList_ = NRef<QDDispatcherServerList>(serverList);
}

NRef<NKeychain> QDDispatcher::serverKeychain() const {
    return serverList_ ? serverList_->keychain() : NRef<NKeychain>();
}

int32_t QDDispatcher::showAlert(NString* title, NString* text, NString* first, NString* second,
                                int32_t style) {
    NRef<NString> ok;
    if (!first) {
        ok = NStringQt::stringWithQString(QCoreApplication::translate("QDDispatcher", "OK"));
        first = ok.get();
    }
    if (hooks_.showAlert) return hooks_.showAlert(title, text, first, second);
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    return helper ? helper->showAlert(title, text, first, second, nullptr, style) : 0;
}

void QDDispatcher::activateMainWindow() {
    if (hooks_.activateMainWindow) {
        hooks_.activateMainWindow();
        return;
    }
    NRef<QDMainWindowController> controller = QDMainWindowController::shared();
    if (controller) controller->activate();
}

void QDDispatcher::tellConnectionStateChanged(NString* serverUid) {
    if (hooks_.connectionStateChanged) hooks_.connectionStateChanged(serverUid);
}

// ---- the connection road ----

void QDDispatcher::runBeforeFirstSession() {
    if (!beforeFirstSession_) return;
    std::function<void()> work = std::move(beforeFirstSession_);
    beforeFirstSession_ = nullptr;
    work();
}

NRef<QDConnection> QDDispatcher::makeConnection(RFBServerSettings* settings, uint32_t flags) {
    NRef<NClassFactory> factory = classFactory_ ? classFactory_ : NClassFactory::shared();
    NRef<QDServerConnection> serverConnection =
        factory ? factory->createObjectAs<QDServerConnection>(QDServerConnection::kClass) : nullptr;
    if (!serverConnection) {
        nlog(kQDDispatcherTag, this, kNLogLevelWarn,
             "no server connection class registered, nothing opened.");
        return nullptr;
    }
    serverConnection->initWithSettings(settings, this);
    NRef<QDInitDialogController> controller =
        factory->createObjectAs<QDInitDialogController>(QDInitDialogController::kClass);
    if (controller) {
        controller->setOwner(this);
        controller->initWithSettings(settings);
    }
    NRef<QDConnection> record = nnew<QDConnection>(serverConnection.get(), controller.get(), flags);
    // What the session starts from, its secrets read now: the session's saves write what it changes.
    NRef<RFBServerSettings> start = RFBServerSettings::settingsCopy(settings);
    if (start) start->loadSecretsIfNeeded();
    record->setSavedSessionSettings(start.get());
    sessions_.add(record.get());
    return record;
}

void QDDispatcher::connect(RFBServerSettings* settings, bool shouldObserve, bool shouldCurtain,
                           bool fileTransfer) {
    if (fileTransfer)
        connectFileTransfer(settings);
    else
        connect(settings, shouldObserve, shouldCurtain);
}

void QDDispatcher::connect(RFBServerSettings* settings, bool shouldObserve, bool shouldCurtain) {
    if (!settings) return;
    nlog(kQDDispatcherTag, this, kNLogLevelDebug,
         "connecting to server with settings: {%N}, useAgent %N, shouldObserve %d, shouldCurtain %d.",
         settings->objectForKey(kRFBKeyConnectionType).get(), settings->agentUseAgentKind().get(),
         shouldObserve ? 1 : 0, shouldCurtain ? 1 : 0);
    if (reactivateConnection(settings)) return;

    int32_t mode = dispatcherDefaultConnectionMode();
    uint32_t flags = 0;
    if ((shouldObserve || mode == kQDDefaultConnectionModeObserve) && QDServerActions::canObserve(settings)) {
        nlog(kQDDispatcherTag, this, kNLogLevelInfo, "observe: %d %d, setting flag.", shouldObserve ? 1 : 0,
             mode == kQDDefaultConnectionModeObserve ? 1 : 0);
        flags |= QDConnectionFlagObserve;
    }
    if (shouldCurtain || mode == kQDDefaultConnectionModeCurtain) {
        nlog(kQDDispatcherTag, this, kNLogLevelInfo, "curtain: %d %d, setting flag.", shouldCurtain ? 1 : 0,
             mode == kQDDefaultConnectionModeCurtain ? 1 : 0);
        flags |= QDConnectionFlagCurtain;
    }

    NRef<NString> uid = settings->serverUid();
    bool scanned = false;
    NRef<RFBServerSettings> match = storedMatchOfScanned(settings, &scanned);
    if (scanned) {
        if (match) {
            nlog(kQDDispatcherTag, this, kNLogLevelInfo, "connecting to stored server.");
            connect(match.get(), shouldObserve, shouldCurtain);
        } else {
            nlog(kQDDispatcherTag, this, kNLogLevelInfo, "not stored, doesn't match with stored servers.");
            connectToScannedServer(settings, flags);
        }
    } else {
        nlog(kQDDispatcherTag, this, kNLogLevelInfo, "stored or url-generated, proceed with connection.");
        NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(settings);
        NRef<QDConnection> record = makeConnection(copy.get(), flags);
        if (record) establishConnection(record.get(), record->flags());
    }
    if (serverList_) serverList_->addToHistory(uid.get());
}

NResult QDDispatcher::saveSessionSettings(QDConnection* record, RFBServerSettings* session) {
    if (!serverList_ || !record || !session) return NResultInvalidArguments;
    NRef<RFBServerSettings> now = RFBServerSettings::settingsCopy(session);
    if (!now) return NResultInvalidArguments;
    now->loadSecretsIfNeeded();
    NRef<RFBServerSettings> before = record->savedSessionSettings();
    NRef<RFBServerSettings> stored = serverList_->serverWithUid(now->serverUid().get());
    NRef<RFBServerSettings> merged = stored && before ? RFBServerSettings::settingsCopy(stored.get()) : now;
    if (merged.get() != now.get()) merged->takeChangesBetween(before.get(), now.get());
    NResult saved = serverList_->saveServer(merged.get());
    if (!saved.failed()) record->setSavedSessionSettings(now.get());
    return saved;
}

bool QDDispatcher::reactivateConnection(RFBServerSettings* settings) {
    NRef<NString> uid = dispatcherUidOf(settings);
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "reactivating connection with serverUid %s.",
         uid ? uid->UTF8String() : "NULL");
    for (uint64_t i = 0; i < sessions_.count(); ++i) {
        QDConnection* record = sessions_.at(i);
        NRef<QDServerConnection> serverConnection = record->serverConnection();
        NRef<RFBServerSettings> remote = dispatcherRemoteSettings(serverConnection.get());
        if (remote) {
            if (!dispatcherSameUid(remote->serverUid().get(), uid.get()) ||
                (record->flags() & QDConnectionFlagFileTransfer))
                continue;
            nlog(kQDDispatcherTag, this, kNLogLevelInfo, "already connected.");
            if (record->viewer())
                record->viewer()->bringToFront();
            else if (record->initDialogController())
                record->initDialogController()->show();
            return true;
        }
        NRef<RFBServerSettings> own = serverConnection->settings();
        if (own && dispatcherSameUid(own->serverUid().get(), uid.get())) {
            nlog(kQDDispatcherTag, this, kNLogLevelInfo, "already connecting.");
            if (record->initDialogController()) record->initDialogController()->show();
            return true;
        }
    }
    return false;
}

void QDDispatcher::connectToServer(NString* serverUid) {
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "connecting to server with serverUID %N.", serverUid);
    if (serverList_ && serverUid) {
        // A stored computer (computers only a scanner knows are not looked at), else a cloud
        // computer's connection; anything else the list holds under the uid is not connected to.
        NRef<QDServerList> list = serverList_->list();
        NRef<NObject> found = list ? NRef<NObject>(list->serverWithUid(serverUid).get()) : nullptr;
        if (!found) found = NRef<NObject>(serverList_->cloudSettingsForServer(serverUid).get());
        if (found) {
            if (RFBServerSettings* settings = ncast<RFBServerSettings>(found.get()))
                connect(settings, false, false);
            return;
        }
    }
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "settings with this UID not found, trying QC.");
    QDQuickConnectText quick = qdParseQuickConnectString(serverUid);
    if (quick.status.failed()) return;
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "got machineUID from serverUID, connecting.");
    quickConnect(quick.address.get(), false);
}

void QDDispatcher::connectToScannedServer(RFBServerSettings* settings, uint32_t flags) {
    if (!settings) return;
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "connecting to scanned server: %N.",
         settings->serverUid().get());
    NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(settings);
    if (!copy) return;
    if (serverList_) {
        NRef<NString> name =
            serverList_->uniqueNameForServer(settings->name().get(), copy->serverUid().get());
        copy->setName(name.get());
    }
    NRef<QDConnection> record = makeConnection(copy.get(), flags);
    if (record) establishConnection(record.get(), flags);
}

void QDDispatcher::quickConnect(NString* machineUID, bool fileTransfer) {
    if (!machineUID) return;
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "QC: connecting to server with machineUID: [%N], isFT: %d.",
         machineUID, fileTransfer ? 1 : 0);
    NRef<NKeychain> keychain = serverKeychain();
    NRef<RFBServerSettings> settings = RFBServerSettings::cloudSettingsWithConnectionType(
        kQDConnectionTypeQDP, machineUID, machineUID, keychain.get());
    if (!settings) return;
    NRef<QDServerInfoConnection> own = QDServerInfoConnection::initWithType(kQDConnectionTypeQDP, 0);
    settings->setServerUid(QDServerStorage::subsettingKeyForConnection(machineUID, own.get()).get());
    (void)settings->setObjectForKey(NNumber::numberWithBool(true).get(),
                                    kQDDispatcherDoNotSaveKey);  // always 0
    if (fileTransfer) {
        connectFileTransfer(settings.get());
        return;
    }
    connect(settings.get(), false, false);
    if (serverList_) serverList_->addQuickConnectHistory(machineUID);
}

void QDDispatcher::connectFileTransfer(RFBServerSettings* settings) {
    if (!settings) return;
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "starting FT connection.");
    NRef<NString> uid = settings->serverUid();
    for (uint64_t i = 0; i < sessions_.count(); ++i) {
        QDConnection* record = sessions_.at(i);
        if (!(record->flags() & QDConnectionFlagFileTransfer)) continue;
        NRef<QDServerConnection> serverConnection = record->serverConnection();
        NRef<RFBServerSettings> remote = dispatcherRemoteSettings(serverConnection.get());
        if (remote && dispatcherSameUid(remote->serverUid().get(), uid.get())) {
            nlog(kQDDispatcherTag, this, kNLogLevelInfo, "already connected.");
            serverConnection->showFileTransferWindow();
            return;
        }
    }
    NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(settings);
    NRef<QDConnection> record = makeConnection(copy.get(), QDConnectionFlagFileTransfer);
    if (record) establishConnection(record.get(), QDConnectionFlagFileTransfer);
}

void QDDispatcher::playRecording(NString* path) {
    if (!path) return;
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "starting recording player.");
    NRef<NKeychain> keychain = serverKeychain();
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeQDP, path->lastPathComponent().get(), nullptr, keychain.get());
    if (!settings) return;
    (void)settings->setObjectForKey(NNumber::numberWithBool(true).get(),
                                    kQDDispatcherDoNotSaveKey);  // always 0
    NRef<QDConnection> record = makeConnection(settings.get(), 0);
    if (record) record->serverConnection()->playRecording(path);
    runBeforeFirstSession();
}

void QDDispatcher::startGatewayForCloud(RFBServerSettings* settings) {
    // A cloud computer is reached through the gateway session ("clientconnect"), which the start of
    // the program may still hold back until its first window is shown: the server list starts it now
    // (gateway address, the account's tokens or login), once. The scanners still wait.
    if (!settings || !settings->agentUseCloud() || !sharedList_ || sharedList_->isCloudStarted()) return;
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "cloud computer: starting the gateway session.");
    sharedList_->startCloud();
}

void QDDispatcher::establishConnection(QDConnection* connection, uint32_t flags) {
    if (!connection) return;
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "establishing connection, flags: 0x%x.", flags);
    NRef<QDServerConnection> serverConnection = connection->serverConnection();
    NRef<RFBServerSettings> settings = serverConnection->settings();
    if ((flags & QDConnectionFlagObserve) && !QDServerActions::canObserve(settings.get())) {
        nlog(kQDDispatcherTag, this, kNLogLevelInfo, "dropping observe flag.");
        flags &= ~QDConnectionFlagObserve;
    }
    connection->setFlags(flags);
    startGatewayForCloud(settings.get());
    serverConnection->establish(nullptr, (flags & QDConnectionFlagObserve) != 0,
                                (flags & QDConnectionFlagCurtain) != 0,
                                (flags & QDConnectionFlagFileTransfer) != 0);
    // The session connects on its own thread meanwhile; its drawing starts from events this thread
    // handles after this call.
    runBeforeFirstSession();
    // A VNC session's viewer window, render view and toolbar are built while the handshake runs
    // (shown once the session is initialized, connectionDidFinishInitialization): such a session
    // always shows its frame buffer. Other kinds (RDP has a viewer of its own, a file transfer shows
    // no screen) make their views as before.
    const bool showsFrameBuffer =
        ncast<RFBSettings>(settings.get()) && !(flags & QDConnectionFlagFileTransfer);
    if (showsFrameBuffer && !connection->viewer() && !connection->preparedViewer() &&
        serverConnection->session()) {
        if (NRef<QDSessionViewer> viewer = makeViewer(serverConnection.get())) {
            connection->setPreparedViewer(viewer.get());
            viewer->prepareViewer((flags & QDConnectionFlagObserve) != 0);
        }
    }
    NRef<QDInitDialogController> controller = connection->initDialogController();
    if (controller) {
        if (flags & QDConnectionFlagReconnect)
            controller->showReconnecting();
        else
            controller->showConnecting();
    }
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "informing about connection state change (%d).",
         serverConnection->state());
    tellConnectionStateChanged(dispatcherUidOf(settings.get()).get());
}

void QDDispatcher::dropConnection(QDConnection* connection, NDictionary* windowState) {
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "dropping {%p}.", connection);
    if (!connection) return;
    NRef<QDConnection> keep(connection);  // the list's reference goes below
    NRef<QDServerConnection> serverConnection = connection->serverConnection();
    NRef<RFBServerSettings> settings = dispatcherRemoteSettings(serverConnection.get());
    if (settings && !settings->boolForKey(kQDDispatcherDoNotSaveKey) && serverConnection->wasConnected()) {
        if (serverList_ && shouldStoreThumbnail(settings.get())) {
            NRef<QDSessionViewer> viewer = connection->viewer();
            NRef<NData> thumbnail =
                viewer ? viewer->captureScreenshot(kQDDispatcherThumbnailSize, kQDDispatcherThumbnailSize)
                       : nullptr;
            if (thumbnail) {
                nlog(kQDDispatcherTag, this, kNLogLevelInfo, "saving thumbnail.");
                serverList_->saveThumbnail(thumbnail.get(), settings.get());
            }
        }
        if (windowState) {
            nlog(kQDDispatcherTag, this, kNLogLevelInfo, "adding window state.");
            NRef<NDictionary> old = settings->genericAppSpecificSettings();
            NRef<NMutableDictionary> app = old ? NMutableDictionary::dictionaryWithDictionary(old.get())
                                               : NMutableDictionary::dictionary();
            app->setObjectForKey(windowState, kQDDispatcherWindowStateKey);
            settings->setGenericAppSpecificSettings(app.get());
        }
        if (serverList_) {
            NResult saved = saveSessionSettings(connection, settings.get());
            if (saved.failed())
                nlog(kQDDispatcherTag, this, kNLogLevelWarn, "settings not saved [%d].", saved.code());
        }
    }
    serverConnection->deactivate();
    sessions_.remove(connection);
    NRef<RFBServerSettings> own = serverConnection->settings();
    tellConnectionStateChanged(dispatcherUidOf(own.get()).get());
    if (settings && serverList_) serverList_->addToHistory(settings->serverUid().get());
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "dropped {%p}, %d connections now active.", connection,
         static_cast<int32_t>(sessions_.count()));
}

NRef<RFBServerSettings> QDDispatcher::storedMatchOfScanned(RFBServerSettings* settings, bool* scanned) {
    bool stored = serverList_ && serverList_->indexOfServerWithUid(settings->serverUid().get()) >= 0;
    NRef<QDServerInfoConnection> connection = stored ? nullptr : settings->scannedServerInfoConnection();
    if (scanned) *scanned = connection != nullptr;
    NRef<RFBServerSettings> match =
        connection && serverList_ ? serverList_->serverWithUid(connection->storedServerUid().get()) : nullptr;
    if (match)
        nlog(kQDDispatcherTag, this, kNLogLevelInfo, "not stored, have matched stored with UID %N.",
             match->serverUid().get());
    return match;
}

// ---- look-ups ----

NRef<NArray> QDDispatcher::connections() const {
    return sessions_.records();
}

NRef<QDConnection> QDDispatcher::connectionForServerConnection(QDServerConnection* serverConnection) {
    return sessions_.forServerConnection(serverConnection);
}

NRef<QDConnection> QDDispatcher::connectionForRemoteConnection(NObject* remoteConnection) {
    return sessions_.forRemoteConnection(remoteConnection);
}

NRef<QDConnection> QDDispatcher::connectionForInitDialogController(QDInitDialogController* controller) {
    return sessions_.forInitDialogController(controller);
}

void QDDispatcher::setActiveConnection(QDConnection* connection) {
    sessions_.setActive(connection);
}

NRef<QDSessionViewer> QDDispatcher::activeViewer() const {
    return sessions_.activeViewer();
}

bool QDDispatcher::isServerConnected(NString* serverUid) {
    return connectionStateForServerUid(serverUid) != 0;
}

int32_t QDDispatcher::connectionStateForServerUid(NString* serverUid) {
    return sessions_.stateForServerUid(serverUid, serverList_.get());
}

bool QDDispatcher::shouldStoreThumbnail(RFBServerSettings* settings) {
    if (!settings) return false;
    if (settings->boolForKey(kQDDispatcherIsSubsettingKey)) {
        // A cloud connection's pictures belong to its cloud computer, which keeps them unless told not to.
        NRef<QDCloudSettings> cloud =
            serverList_ ? serverList_->serverWithMachineUID(settings->agentMachineUID().get()) : nullptr;
        if (!cloud) return false;
        NNumber* allowed = ncast<NNumber>(cloud->objectForKey(kRFBKeyPrivacyStoreThumbnail).get());
        return !allowed || allowed->boolValue();
    }
    return settings->privacyStoreThumbnail();
}

// ---- requests from outside ----

void QDDispatcher::queueArguments(NArray* arguments) {
    requests_.queueArguments(arguments);
}

void QDDispatcher::processDelayedArguments() {
    requests_.processDelayedArguments();
}

bool QDDispatcher::processArguments(NArray* arguments) {
    return requests_.processArguments(arguments);
}

bool QDDispatcher::openRecordingFile(NString* path) {
    return requests_.openRecordingFile(path);
}

NRef<RFBServerSettings> QDDispatcher::importConnectionFile(NString* path, bool matchStored) {
    return requests_.importConnectionFile(path, matchStored);
}

bool QDDispatcher::processURL(NString* text) {
    return requests_.processURL(text);
}

NRef<NString> QDDispatcher::openTypedAddress(NString* text) {
    return requests_.openTypedAddress(text);
}

bool QDDispatcher::openQuickConnectText(NString* text) {
    return requests_.openQuickConnectText(text);
}

bool QDDispatcher::hasEmptyArgumentList() {
    return requests_.hasEmptyArgumentList();
}

bool QDDispatcher::hasQueuedRequest() {
    return requests_.hasQueuedRequest();
}
