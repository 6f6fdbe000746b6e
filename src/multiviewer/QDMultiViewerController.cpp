#include "multiviewer/QDMultiViewerController.h"

#include <string>

#include "connection/MQDScreenLocking.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NSet.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NTextServices.h"
#include "foundation/thread/NRunLoop.h"
#include "multiviewer/QDMultiViewerControllerInternal.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDErrorDescriptions.h"
#include "settings/QDPSettings.h"
#include "settings/QDSessionTitles.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

void qdmvLog(const void* object, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    nlogv(kQDMultiViewerControllerTag, object, kNLogLevelDebug, format, arguments);
    va_end(arguments);
}

NRef<NString> qdmvTranslated(const char* text) {
    NRef<NString> translated = NTextServices::shared()->translate(text);
    return translated ? translated : NString::stringWithUTF8String(text);
}

namespace {

constexpr char kQDMVWindowClassName[] = "QDQtMultiViewer";

NRef<NString> qdmvConnectionType(RFBServerSettings* settings) {
    NRef<NObject> type = settings ? settings->objectForKey(kRFBKeyConnectionType) : nullptr;
    return NRef<NString>(ncast<NString>(type.get()));
}

bool qdmvObservableType(NString* type) {
    return type && (type->isEqual(kQDConnectionTypeVNC) || type->isEqual(kQDConnectionTypeQDP));
}

// The failure text of a session as one line: "\r" removed, "\n" as a blank.
NRef<NString> qdmvOneLine(NString* text) {
    if (!text) return nullptr;
    const char* utf8 = text->UTF8String();
    std::string line;
    for (const char* p = utf8 ? utf8 : ""; *p; ++p) {
        if (*p == '\r') continue;
        line += *p == '\n' ? ' ' : *p;
    }
    return NString::stringWithUTF8String(line.c_str());
}

// The settings a connected session gives the server list to store (what the user entered on the way,
// such as credentials to keep): a copy of the session's settings with the stored computer's own image
// quality, so that the multi-viewer's quality never replaces the one the user chose for the computer.
NRef<RFBServerSettings> qdmvSettingsToSave(RFBServerSettings* session, QDServerList* list) {
    NRef<RFBServerSettings> saved = RFBServerSettings::settingsCopy(session);
    if (!saved) return NRef<RFBServerSettings>(session);
    NRef<NString> uid = saved->serverUid();
    NRef<QDCommonSettings> found = uid ? list->findServerWithUid(uid.get()) : nullptr;
    NRef<RFBServerSettings> stored(ncast<RFBServerSettings>(found.get()));
    if (!stored) {
        if (QDCloudSettings* cloud = ncast<QDCloudSettings>(found.get()))
            stored = cloud->connectionSettings();
    }
    if (!stored) return saved;
    for (NString* key : {kRFBKeyPreferredBpp, kRFBKeyAppleQualityLevel, kQDPKeyQualityLevel}) {
        NRef<NObject> value = stored->objectForKey(key);
        (void)saved->setObjectForKey(value.get(), key);  // a known key of these settings
    }
    return saved;
}

}  // namespace

// ---- construction and start ----

QDMultiViewerController::QDMultiViewerController(NArray* servers, const Services& services)
    : servers_(NMutableArray::array()),
      connections_(NMutableArray::array()),
      pendingRequests_(NMutableArray::array()),
      services_(services) {
    qdmvLog(this, "constructor.");
    for (uint64_t i = 0; servers && i < servers->count(); ++i) {
        RFBServerSettings* settings = ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(i));
        NRef<NString> type = qdmvConnectionType(settings);
        if (settings && qdmvObservableType(type.get())) {
            servers_->addObject(settings);
        } else {
            qdmvLog(this, "bad conn type: %N.", type.get());
        }
    }
}

QDMultiViewerController::~QDMultiViewerController() {
    qdmvLog(this, "dtor {%p}.", static_cast<void*>(this));
    for (uint64_t i = 0; i < connections_->count(); ++i) {
        if (auto* connection = ncast<QDMultiViewerConnection>(connections_->objectAtIndexNoRetain(i)))
            connection->drop();
    }
    if (window_) {
        // Application shutdown with the window open: the window reports its closing back through
        // `viewerWantsToClose`, which clears `window_`.
        NRef<MQDMultiViewerWindow> window = window_;
        window->close();
    }
    viewerSettings_ = nullptr;
    pendingRequests_ = nullptr;
    window_ = nullptr;
    connections_ = nullptr;
    servers_ = nullptr;
}

void* QDMultiViewerController::cast(const char* token) {
    N_CAST_AS(QDMultiViewerController)
    if (token == MQDMultiViewerConnectionDelegate::kClass)
        return static_cast<MQDMultiViewerConnectionDelegate*>(this);
    return NObject::cast(token);
}

NRef<NAppSettings> QDMultiViewerController::appSettings() {
    return services_.appSettings ? services_.appSettings : NAppSettings::sharedSettings();
}

NRef<QDServerList> QDMultiViewerController::serverList() {
    return services_.serverList ? services_.serverList : QDServerList::shared();
}

NRef<QDMultiViewerConnection> QDMultiViewerController::makeConnection(RFBServerSettings* settings,
                                                                      int32_t quality) {
    QDMultiViewerConnectionServices connectionServices;
    connectionServices.classFactory = services_.classFactory;
    connectionServices.serverList = services_.serverList;
    NRef<QDMultiViewerConnection> connection = nnew<QDMultiViewerConnection>(
        static_cast<MQDMultiViewerConnectionDelegate*>(this), settings, quality, connectionServices);
    connection->properties()->setObjectForKey(NNumber::numberWithInt(kQDMVActionWaiting).get(),
                                              kQDMVPropertyAction);
    return connection;
}

bool QDMultiViewerController::start() {
    qdmvLog(this, "starting.");
    NRef<NAppSettings> app = appSettings();
    const double width = app ? app->doubleForKey(kQDMVSettingGridItemWidth) : 0.0;
    const double period = app ? app->doubleForKey(kQDMVSettingSlideshowPeriod) : 0.0;
    const bool showInfo = app && app->boolForKey(kQDMVSettingShowServerInfo);
    const int32_t titleType = app ? app->intForKey(kQDMVSettingServerTitleType) : 0;
    const bool showIcon = app && app->boolForKey(kQDMVSettingShowUserIcon);
    const int32_t quality = app ? app->intForKey(kQDMVSettingImageQuality) : 0;
    const bool moveMouse = app && app->boolForKey(kQDMVSettingMoveMouseOnConnect);

    viewerSettings_ = NMutableDictionary::dictionary();
    viewerSettings_->setObjectForKey(NNumber::numberWithDouble(width).get(), kQDMVSettingGridItemWidth);
    viewerSettings_->setObjectForKey(NNumber::numberWithDouble(period).get(), kQDMVSettingSlideshowPeriod);
    viewerSettings_->setObjectForKey(NNumber::numberWithBool(showInfo).get(), kQDMVSettingShowServerInfo);
    viewerSettings_->setObjectForKey(NNumber::numberWithInt(titleType).get(), kQDMVSettingServerTitleType);
    viewerSettings_->setObjectForKey(NNumber::numberWithBool(showIcon).get(), kQDMVSettingShowUserIcon);
    viewerSettings_->setObjectForKey(NNumber::numberWithInt(quality).get(), kQDMVSettingImageQuality);
    viewerSettings_->setObjectForKey(NNumber::numberWithBool(moveMouse).get(),
                                     kQDMVSettingMoveMouseOnConnect);

    if (services_.makeWindow) {
        window_ = services_.makeWindow(this);
    } else {
        NRef<NClassFactory> factory =
            services_.classFactory ? services_.classFactory : NClassFactory::shared();
        // Looked up by its name: the window library's own token is another address.
        NRef<NObject> made =
            factory ? factory->createObject(kNClassFactoryName, kQDMVWindowClassName) : nullptr;
        window_ = NRef<MQDMultiViewerWindow>(ncast<MQDMultiViewerWindow>(made.get()));
        if (window_) window_->setController(this);
    }
    if (!window_) {
        qdmvLog(this, "viewer failed to activate.");
        return false;
    }
    NRef<NMutableDictionary> windowSettings = viewerSettings_->mutableDictionaryCopy();
    windowSettings->setObjectForKey(NNumber::numberWithInt(int32_t(servers_->count())).get(),
                                    kQDMVSettingInitialItemsCount);
    if (!window_->activate(windowSettings.get())) {
        qdmvLog(this, "viewer failed to activate.");
        NRef<MQDMultiViewerWindow> window = window_;
        window->close();
        return false;
    }

    for (uint64_t i = 0; i < servers_->count(); ++i) {
        RFBServerSettings* settings = ncast<RFBServerSettings>(servers_->objectAtIndexNoRetain(i));
        NRef<NString> name = settings->name();
        qdmvLog(this, "creating connection to %N.", name.get());
        NRef<QDMultiViewerConnection> connection = makeConnection(settings, quality);
        connections_->addObject(connection.get());
        const int32_t index = int32_t(i);
        window_->setItemTitle(index, itemTitle(settings).get());
        showItemStatus(index, qdmvTranslated("Connecting...").get(), true, false);
    }
    updateEmptyMessage(true);

    NRef<NVoidSelector> call =
        NSelectorBase::selectorWithMethod(this, &QDMultiViewerController::establishConnections)
            ->bindArguments();
    NRunLoop::performOnMainThreadAfterDelay(call.get(), 0.0);
    started_ = true;
    return true;
}

void QDMultiViewerController::establishConnections() {
    qdmvLog(this, "establishing connections.");
    // A window closed before this call ran starts nothing.
    if (dying_) return;
    NRef<NArray> connections = NArray::arrayWithArray(connections_.get());
    for (uint64_t i = 0; connections && i < connections->count(); ++i) {
        NRef<QDMultiViewerConnection> connection(
            ncast<QDMultiViewerConnection>(connections->objectAtIndexNoRetain(i)));
        const int32_t index = indexOfConnection(connection.get());
        if (window_ && index >= 0) connection->setRenderer(window_->rendererForItem(index).get());
        connection->establish();
    }
}

void QDMultiViewerController::viewerWantsToClose() {
    qdmvLog(this, "viewer: want to close.");
    dying_ = true;
    window_ = nullptr;
    NRef<MQDMultiViewerHost> host = services_.host;
    // The host may release this controller: nothing of it is used afterwards.
    if (host) host->removeMultiViewerController(this);
}

// ---- item operations ----

NRef<QDMultiViewerConnection> QDMultiViewerController::connectionAtIndex(int32_t index) {
    if (!connections_ || index < 0 || uint64_t(index) >= connections_->count()) return nullptr;
    return NRef<QDMultiViewerConnection>(
        ncast<QDMultiViewerConnection>(connections_->objectAtIndexNoRetain(uint64_t(index))));
}

int32_t QDMultiViewerController::indexOfConnection(QDMultiViewerConnection* connection) {
    if (!connection || !connections_) return -1;
    for (uint64_t i = 0; i < connections_->count(); ++i)
        if (connections_->objectAtIndexNoRetain(i) == connection) return int32_t(i);
    return -1;
}

void QDMultiViewerController::showItemStatus(int32_t index, NString* text, bool inProgress, bool error) {
    if (!window_) return;
    window_->setItemStatus(index, text, inProgress);
    window_->setItemProgressVisible(index, inProgress);
    window_->setItemErrorVisible(index, error);
}

void QDMultiViewerController::setItemAction(int32_t index, int32_t state) {
    NRef<QDMultiViewerConnection> connection = connectionAtIndex(index);
    if (connection)
        connection->properties()->setObjectForKey(NNumber::numberWithInt(state).get(), kQDMVPropertyAction);
}

int32_t QDMultiViewerController::itemAction(int32_t index) {
    NRef<QDMultiViewerConnection> connection = connectionAtIndex(index);
    return connection ? connection->properties()->intForKey(kQDMVPropertyAction) : kQDMVActionWaiting;
}

void QDMultiViewerController::refreshItemActions(int32_t index) {
    NRef<QDMultiViewerConnection> connection = connectionAtIndex(index);
    if (!connection || !window_) return;
    const bool connected = itemAction(index) == kQDMVActionConnected;
    NRef<MQDScreenLocking> locking = connection->screenLocking();
    const bool canLock = locking && locking->lockScreenSupported();
    NRef<QDRemoteConnection> session = connection->connection();
    const bool forbidden = session && session->controlNotAllowed();
    window_->updateItemActions(connected, connected && !forbidden, connected && !forbidden && canLock, index);
}

void QDMultiViewerController::reconnectItem(int32_t index, bool dropCommonCredential) {
    qdmvLog(this, "reconnecting.");
    NRef<QDMultiViewerConnection> old = connectionAtIndex(index);
    if (!old) return;
    showItemStatus(index, qdmvTranslated("Reconnecting...").get(), true, false);
    NRef<QDRemoteConnection> session = old->connection();
    NRef<RFBServerSettings> settings = session ? session->serverSettings() : nullptr;
    // A connection that never had a session (no session class took it) starts again from its own
    // settings object.
    if (!settings) settings = old->settings();
    if (!settings) return;
    settings->clearCredentials();
    if (dropCommonCredential)
        (void)settings->setObjectForKey(nullptr, kRFBKeyCommonCredentialUID);  // removing a key cannot fail
    old->drop();
    const int32_t quality = viewerSettings_ ? viewerSettings_->intForKey(kQDMVSettingImageQuality) : 1;
    NRef<QDMultiViewerConnection> replacement = makeConnection(settings.get(), quality);
    connections_->replaceObjectAtIndexWithObject(uint64_t(index), replacement.get());
    purgeRequestsOfConnection(old.get());
    if (window_) replacement->setRenderer(window_->rendererForItem(index).get());
    replacement->establish();
    refreshItemActions(index);
}

NRef<NString> QDMultiViewerController::itemTitle(RFBServerSettings* settings) {
    if (!settings) return nullptr;
    const int32_t type = viewerSettings_ ? viewerSettings_->intForKey(kQDMVSettingServerTitleType) : 0;
    return type == 0 ? settings->name() : settings->address();
}

void QDMultiViewerController::updateEmptyMessage(bool noSuitable) {
    if (!window_) return;
    if (connections_->count() != 0) {
        window_->setEmptyMessage(nullptr);
    } else {
        window_->setEmptyMessage(
            qdmvTranslated(noSuitable
                               ? "No suitable computers. You can only observe via TARN or VNC connections."
                               : "No computers")
                .get());
    }
    window_->setItemsCount(int32_t(connections_->count()), false);
}

// ---- connection events ----

bool QDMultiViewerController::acceptEvent(QDMultiViewerConnection* connection, int32_t* index) {
    if (dying_) {
        qdmvLog(this, "controller is dying, ignore.");
        return false;
    }
    *index = indexOfConnection(connection);
    return *index >= 0;  // a connection that left the grid has nothing to show
}

void QDMultiViewerController::applyItemState(int32_t index, NString* status, bool inProgress, bool error,
                                             int32_t state) {
    showItemStatus(index, status, inProgress, error);
    setItemAction(index, state);
    refreshItemActions(index);
}

void QDMultiViewerController::connectionDidFail(QDMultiViewerConnection* connection, int32_t code,
                                                NString* text) {
    qdmvLog(this, "connection: error: %d.", code);
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    NRef<NString> detail = qdmvOneLine(text);
    NRef<NString> message = errorDescriptionForCode(code, detail.get());
    applyItemState(index, message.get(), false, true, kQDMVActionFailed);
    // A request of a failed session can no longer be answered.
    purgeRequestsOfConnection(connection);
}

void QDMultiViewerController::connectionAuthDidFail(QDMultiViewerConnection* connection, int32_t code,
                                                    NString*) {
    qdmvLog(this, "connection: auth error: %d.", code);
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    reconnectItem(index, code == kQDMVSharedCredentialAuthFailed || code == kQDMVSharedCredentialUnusable);
}

void QDMultiViewerController::connectionDidAuthenticate(QDMultiViewerConnection* connection) {
    qdmvLog(this, "connection: init done.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Receiving screen").get(), true, false, kQDMVActionWaiting);
}

void QDMultiViewerController::connectionFramebufferProgress(QDMultiViewerConnection* connection,
                                                            int32_t percent) {
    qdmvLog(this, "connection: fb fetching progress: %d %%.", percent);
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    // The translated format is filled by hand: a translation is no format string to trust.
    NRef<NString> format = qdmvTranslated("Receiving: %d %%...");
    std::string text = format->UTF8String() ? format->UTF8String() : "";
    std::string filled;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd') {
            filled += std::to_string(percent);
            ++i;
        } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            filled += '%';
            ++i;
        } else {
            filled += text[i];
        }
    }
    applyItemState(index, NString::stringWithUTF8String(filled.c_str()).get(), true, false,
                   kQDMVActionWaiting);
}

void QDMultiViewerController::connectionFramebufferValidated(QDMultiViewerConnection* connection) {
    qdmvLog(this, "connection: fb validated.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    NRef<NString> user = connection->properties()->stringForKey(kQDMVPropertyUsername);
    applyItemState(index, user.get(), false, false, kQDMVActionConnected);
    if (viewerSettings_ && viewerSettings_->boolForKey(kQDMVSettingMoveMouseOnConnect))
        connection->wakeScreensaver();
    NRef<QDRemoteConnection> session = connection->connection();
    NRef<RFBServerSettings> current = session ? session->serverSettings() : nullptr;
    NRef<QDServerList> list = serverList();
    if (current && list) {
        NRef<RFBServerSettings> saved = qdmvSettingsToSave(current.get(), list.get());
        NRef<NMutableSet> groups = list->saveServer(saved.get());
        list->notifyCategoriesChanged(groups.get(), true);
    }
}

void QDMultiViewerController::connectionAutoreconnectStarting(QDMultiViewerConnection* connection) {
    qdmvLog(this, "connection: autoreconnect started.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Reconnecting...").get(), true, false, kQDMVActionWaiting);
}

void QDMultiViewerController::connectionAutoreconnectFinished(QDMultiViewerConnection* connection) {
    qdmvLog(this, "connection: autoreconnect finished.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    NRef<NString> user = connection->properties()->stringForKey(kQDMVPropertyUsername);
    applyItemState(index, user.get(), false, false, kQDMVActionConnected);
}

NRef<NMutableDictionary> QDMultiViewerController::newRecord(QDMultiViewerConnection* connection,
                                                            int32_t index, int32_t type) {
    NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
    record->setObjectForKey(NNumber::numberWithInt(index).get(), kQDMVRequestIndex);
    record->setObjectForKey(NNumber::numberWithInt(type).get(), kQDMVRequestType);
    record->setObjectForKey(connection, kQDMVRequestConnection);
    NRef<QDRemoteConnection> session = connection->connection();
    NRef<RFBServerSettings> settings = session ? session->serverSettings() : nullptr;
    if (!settings) settings = connection->settings();
    NRef<NString> name = settings ? settings->name() : nullptr;
    record->setObjectForKey(name ? name.get() : NSTR(""), kQDMVRequestName);
    record->setObjectForKey(NNumber::numberWithBool(useTheseCredentials_).get(),
                            kQDMVRequestUseTheseCredentials);
    return record;
}

namespace {

// The offered types without the one that is never shown.
NRef<NArray> qdmvTypesWithout(NArray* offered, int32_t hidden) {
    NRef<NMutableArray> types = NMutableArray::array();
    for (uint64_t i = 0; offered && i < offered->count(); ++i) {
        NNumber* type = ncast<NNumber>(offered->objectAtIndexNoRetain(i));
        if (type && type->intValue() != hidden) types->addObject(type);
    }
    return types;
}

constexpr int32_t kQDMVHiddenSecurityType = 32;
constexpr int32_t kQDMVHiddenQDPAuthType = 3;

}  // namespace

void QDMultiViewerController::connectionRequestsSecurityType(QDMultiViewerConnection* connection,
                                                             NArray* request) {
    qdmvLog(this, "connection: requesting security type.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Waiting for authentication").get(), true, false,
                   kQDMVActionWaiting);
    NRef<NMutableDictionary> record = newRecord(connection, index, kQDMVRequestSecurityType);
    NRef<QDRemoteConnection> session = connection->connection();
    NRef<RFBServerSettings> settings = session ? session->serverSettings() : connection->settings();
    record->setObjectForKey(settings.get(), kQDMVRequestSettings);
    record->setObjectForKey(qdmvTypesWithout(request, kQDMVHiddenSecurityType).get(),
                            kQDMVRequestAvailableTypes);
    addPendingRequest(record.get());
}

void QDMultiViewerController::connectionSessionSelectWaiting(QDMultiViewerConnection* connection) {
    qdmvLog(this, "connection: sesssel waiting.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Waiting for session selection").get(), true, false,
                   kQDMVActionWaiting);
}

void QDMultiViewerController::connectionRequestsSessionSelect(QDMultiViewerConnection* connection,
                                                              NString* userOnConsole, bool wouldAsk,
                                                              bool wouldLogin) {
    qdmvLog(this, "connection: requesting sesssel.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Waiting for session selection").get(), true, false,
                   kQDMVActionWaiting);
    NRef<NMutableDictionary> record = newRecord(connection, index, kQDMVRequestSessionSelect);
    if (userOnConsole) record->setObjectForKey(userOnConsole, kQDMVRequestUserOnConsole);
    record->setObjectForKey(NNumber::numberWithBool(wouldAsk).get(), kQDMVRequestWouldAsk);
    record->setObjectForKey(NNumber::numberWithBool(wouldLogin).get(), kQDMVRequestWouldLogin);
    NRef<QDRemoteConnection> session = connection->connection();
    NRef<RFBServerSettings> settings = session ? session->serverSettings() : connection->settings();
    RFBSettings* vnc = ncast<RFBSettings>(settings.get());
    NRef<NString> loggingIn = vnc ? vnc->appleUsername() : nullptr;
    record->setObjectForKey(loggingIn ? loggingIn.get() : NSTR(""), kQDMVRequestUserLoggingIn);
    addPendingRequest(record.get());
}

void QDMultiViewerController::connectionSessionSelectFailed(QDMultiViewerConnection* connection) {
    qdmvLog(this, "connection: sesssel failed.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Failed to select a session").get(), false, true, kQDMVActionFailed);
}

void QDMultiViewerController::connectionEstablishingSSHTunnel(QDMultiViewerConnection* connection) {
    qdmvLog(this, "connection: ssh establishing.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Establishing SSH tunnel").get(), true, false, kQDMVActionWaiting);
}

void QDMultiViewerController::connectionRequestsSSHKeyPassphrase(QDMultiViewerConnection* connection) {
    qdmvLog(this, "connection: ssh requesting key passphrase.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Waiting for SSH key passphrase").get(), true, false,
                   kQDMVActionWaiting);
    NRef<NMutableDictionary> record = newRecord(connection, index, kQDMVRequestSSHKeyPassphrase);
    NRef<QDRemoteConnection> session = connection->connection();
    NRef<RFBServerSettings> settings = session ? session->serverSettings() : connection->settings();
    record->setObjectForKey(NNumber::numberWithBool(settings && settings->sshTunnelNeedStoreAuth()).get(),
                            kQDMVRequestStoreAuth);
    addPendingRequest(record.get());
}

void QDMultiViewerController::connectionRequestsSSHPassword(QDMultiViewerConnection* connection) {
    qdmvLog(this, "connection: ssh requesting password.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Waiting for SSH password").get(), true, false, kQDMVActionWaiting);
    NRef<NMutableDictionary> record = newRecord(connection, index, kQDMVRequestSSHPassword);
    NRef<QDRemoteConnection> session = connection->connection();
    NRef<RFBServerSettings> settings = session ? session->serverSettings() : connection->settings();
    record->setObjectForKey(NNumber::numberWithBool(settings && settings->sshTunnelNeedStoreAuth()).get(),
                            kQDMVRequestStoreAuth);
    addPendingRequest(record.get());
}

void QDMultiViewerController::connectionRequestsQDPAuthType(QDMultiViewerConnection* connection,
                                                            NArray* request) {
    qdmvLog(this, "connection: requesting qdp auth type.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Waiting for authentication").get(), true, false,
                   kQDMVActionWaiting);
    NRef<NMutableDictionary> record = newRecord(connection, index, kQDMVRequestQDPAuthType);
    NRef<QDRemoteConnection> session = connection->connection();
    NRef<RFBServerSettings> settings = session ? session->serverSettings() : connection->settings();
    record->setObjectForKey(settings.get(), kQDMVRequestSettings);
    record->setObjectForKey(qdmvTypesWithout(request, kQDMVHiddenQDPAuthType).get(),
                            kQDMVRequestAvailableTypes);
    addPendingRequest(record.get());
}

namespace {

// The display list of a QDP session choice, for a host that gives none.
NRef<NArray> qdmvSessionItems(NArray* sessions) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (uint64_t i = 0; sessions && i < sessions->count(); ++i) {
        NDictionary* session = ncast<NDictionary>(sessions->objectAtIndexNoRetain(i));
        NRef<NString> sessionID = session ? session->stringForKey(NSTR("sessionID")) : nullptr;
        if (!sessionID) continue;  // an entry without an id could choose nothing
        const bool isNew = sessionID->isEqual(NSTR("__newSession__"));
        NRef<NString> name;
        if (isNew) {
            name = qdmvTranslated("Create new session");
        } else {
            name = qdSessionUserTitle(session);
        }
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        entry->setObjectForKey(name.get(), NSTR("name"));
        entry->setObjectForKey(sessionID.get(), NSTR("sessionID"));
        entry->setObjectForKey(NNumber::numberWithBool(session->boolForKey(NSTR("isConsole"))).get(),
                               NSTR("isConsole"));
        entry->setObjectForKey(NNumber::numberWithBool(isNew).get(), NSTR("isNew"));
        entry->setObjectForKey(NNumber::numberWithBool(session->boolForKey(NSTR("isRoot"))).get(),
                               NSTR("isRoot"));
        list->addObject(entry.get());
    }
    return list;
}

}  // namespace

void QDMultiViewerController::connectionRequestsQDPSessionSelect(QDMultiViewerConnection* connection,
                                                                 NArray* request) {
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    applyItemState(index, qdmvTranslated("Waiting for session selection").get(), true, false,
                   kQDMVActionWaiting);
    NRef<NMutableDictionary> record = newRecord(connection, index, kQDMVRequestQDPSessionSelect);
    NRef<NArray> items =
        services_.host ? services_.host->sessionItemsForRequest(request) : qdmvSessionItems(request);
    record->setObjectForKey(items ? items.get() : NArray::array().get(), kQDMVRequestSessions);
    addPendingRequest(record.get());
}

void QDMultiViewerController::connectionSizeChanged(QDMultiViewerConnection* connection) {
    qdmvLog(this, "connection: fb reload started.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    if (window_) window_->itemFrameReloadStarted(index);
}

void QDMultiViewerController::connectionReceivedAppleUserInfo(QDMultiViewerConnection* connection,
                                                              NObject* userName, NObject* picture) {
    qdmvLog(this, "connection: Apple UserInfo received.");
    int32_t index = -1;
    if (!acceptEvent(connection, &index)) return;
    if (NString* user = ncast<NString>(userName))
        connection->properties()->setObjectForKey(user, kQDMVPropertyUsername);
    if (window_) window_->setItemUserIcon(index, picture);
}
