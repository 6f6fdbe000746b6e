// The Dispatcher's life: `initialize` (proxy, the program's server list, observers, the local HTTP
// API, the queue of command-line requests), `start`, the start-up hold, `terminate`; and the handlers
// it registers: connection history, tunnel lists, storage errors, cloud keychain states, the storage
// import offer, and the start, restart and stop of the local HTTP API.
//
// Secrets of the application settings ("proxyPassword", "webapi.authPassword") are kept in the
// keychain; a clear value found in the settings file is moved there once.
#include <QCoreApplication>
#include <cstdlib>
#include <cstring>

#include "app/QDAppSettingsController.h"
#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "app/QDMasterPassword.h"
#include "app/QDPlatformHelper.h"
#include "app/QDStorageDialog.h"
#include "app/QDTrayMenu.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NCommandLine.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "keyboard/QDKeyboardManager.h"
#include "net/NProxyInfo.h"
#include "net/NProxySettings.h"
#include "net/NSocketAddress.h"
#include "update/NUpdater.h"

namespace {

#define kQDKeyProxyType NSTR("proxyType")
#define kQDKeyProxyHost NSTR("proxyHost")
#define kQDKeyProxyPort NSTR("proxyPort")
#define kQDKeyProxyUsername NSTR("proxyUsername")
#define kQDKeyProxyPassword NSTR("proxyPassword")
#define kQDKeySyncMethod NSTR("syncMethod")
#define kQDKeyGSURL NSTR("gsURL")
#define kQDKeyDoNotShowStorageImport NSTR("doNotShowStorageImportDialog")
#define kQDKeyWebAPIEnabled NSTR("webapi.isEnabled")
#define kQDKeyWebAPIAddress NSTR("webapi.address")
#define kQDKeyWebAPIPort NSTR("webapi.port")
#define kQDKeyWebAPIAuthEnabled NSTR("webapi.isAuthEnabled")
#define kQDKeyWebAPIAuthUsername NSTR("webapi.authUsername")
#define kQDKeyWebAPIAuthPassword NSTR("webapi.authPassword")
#define kQDKeyCloudKeychainEnabled NSTR("isCloudKeychainEnabled")
#define kQDSyncMethodCloud NSTR("sync.qdcloud")
#define kQDSyncMethodFolder NSTR("sync.folder")
#define kQDNotificationTunnelListChanged NSTR("tunnelListChanged")
#define kQDNotificationAppSettingsChanged NSTR("QDAppSettingsChanged")
#define kQDNotificationCloudKeychainState NSTR("NCloudKeychainStateChangedNotification")

constexpr int32_t kQDProxyTypeSystem = 1;
constexpr int32_t kQDProxyTypeSOCKS = 2;
constexpr int32_t kQDProxyTypeHTTPS = 3;
constexpr int32_t kQDCloudSyncModeLocal = 0;
constexpr int32_t kQDCloudSyncModeCloud = 3;
constexpr int32_t kQDCloudKeychainPasswordChanged = 5;
constexpr int32_t kQDCloudKeychainNewerVersion = 7;

void postSettingsNotification(NString* name) {
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    if (center) center->postNotificationName(name, NNull::null().get(), nullptr);
}

// True for a gateway address the program may use: https, or http to this machine (test servers).
bool isAcceptableGatewayURL(NURL* url) {
    if (!url || !url->scheme() || !url->host()) return false;
    NRef<NString> scheme = url->scheme()->lowercaseString();
    if (scheme->isEqual(NSTR("https"))) return true;
    return scheme->isEqual(NSTR("http")) && NProxySettings::isLocalHost(url->host().get());
}

// Thunks of the server list's observer lists.
void onHistoryChanged(QDDispatcher* self, NRef<QDServerList>, NRef<NArray>) {
    self->connectionHistoryUpdated();
}
void onTunnelsChanged(QDDispatcher* self, NRef<QDServerList>) {
    self->tunnelListUpdated();
}
void onStorageError(QDDispatcher* self, NRef<QDServerList>, int32_t, NRef<NError> error) {
    NRef<NString> text = error ? error->description() : nullptr;
    self->syncSettingsChanged(text.get());
}
void onStorageLoaded(QDDispatcher* self, NRef<QDServerList>) {
    self->serverListDidLoad();
}
void onCloudKeychainState(QDDispatcher* self, NRef<NNotification> notification) {
    NNumber* state = notification ? ncast<NNumber>(notification->object()) : nullptr;
    if (state) self->cloudKeychainStateChanged(state->intValue());
}
// A failure reaches the Dispatcher later, on the GUI thread; one of an object the Dispatcher already
// let go (stopped, or replaced by a later start) changes nothing.
void onWebAPIFailed(QDDispatcher* self, NRef<WDispatcher> api, int32_t code) {
    if (api.get() == self->webAPI().get()) self->webAPIDidFail(code);
}

}  // namespace

void QDDispatcher::step(const char* name) {
    if (hooks_.lifeCycleStep) hooks_.lifeCycleStep(name);
}

void QDDispatcher::announceStoredItem(NString* uid, NString* extension) {
    NRef<QDServerStorage> storage = sharedList_ ? sharedList_->storage() : nullptr;
    if (!storage || !uid) return;
    NRef<NString> name = storage->fileNameForUid(uid, extension);
    if (name) sharedList_->reloadStorageItem(name.get());
}

void QDDispatcher::setSharedServerList(QDServerList* list, const QDServerList::Services* services) {
    sharedList_ = NRef<QDServerList>(list);
    hasListServices_ = services != nullptr;
    if (services) listServices_ = *services;
}

// ---- secrets of the application settings (QDSettingsSecrets) ----

void QDDispatcher::migrateSettingsSecrets(NAppSettings* given) {
    secrets_.migrate(given);
}

NRef<NString> QDDispatcher::settingsSecret(NString* key) {
    return secrets_.secret(key);
}

NResult QDDispatcher::setSettingsSecret(NString* key, NString* value) {
    return secrets_.setSecret(key, value);
}

// ---- life cycle ----

void QDDispatcher::initialize() {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "initializing.");
    NRef<NCommandLine> commandLine = NCommandLine::sharedCommandLine();
    setActiveConnection(nullptr);
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    NRef<NString> bundleID = helper ? helper->bundleIdentifier() : nullptr;
    NRef<NString> appCode = helper ? helper->appCode() : nullptr;
    NRef<NString> version = helper ? helper->fullVersionString() : nullptr;
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    migrateSettingsSecrets();

    step("proxy");
    const int32_t proxyType = settings ? settings->intForKey(kQDKeyProxyType) : 0;
    NRef<NProxySettings> proxy;
    if (proxyType == kQDProxyTypeSystem) {
        proxy = NProxySettings::create();
    } else if (proxyType == kQDProxyTypeSOCKS || proxyType == kQDProxyTypeHTTPS) {
        NRef<NString> type = NString::stringWithUTF8String(proxyType == kQDProxyTypeSOCKS ? kNProxyTypeSOCKS
                                                                                          : kNProxyTypeHTTPS);
        NRef<NProxyInfo> info = NProxyInfo::proxyWithType(
            type.get(), settings->stringForKey(kQDKeyProxyHost).get(), settings->intForKey(kQDKeyProxyPort),
            settings->stringForKey(kQDKeyProxyUsername).get(), settingsSecret(kQDKeyProxyPassword).get());
        if (info) {
            NRef<NProxySettingsCustom> custom = nnew<NProxySettingsCustom>();
            custom->addProxy(info.get());
            proxy = custom;
        } else {
            nlog(kQDDispatcherTag, this, kNLogLevelWarn, "proxy without a host, connecting directly.");
        }
    }
    NProxySettings::setCurrentSettings(proxy.get());

    NRef<NString> folder = hooks_.appSettingsFolder ? hooks_.appSettingsFolder()
                           : helper                 ? helper->appSettingsFolder()
                                                    : nullptr;

    NRef<NString> syncMethod = settings ? settings->stringForKey(kQDKeySyncMethod) : nullptr;
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "stored sync method: %N.", syncMethod.get());
    int32_t syncMode = kQDCloudSyncModeLocal;
    if (syncMethod && syncMethod->isEqual(kQDSyncMethodCloud)) {
        if (QDGlobalPolicy::isCloudAllowed(classFactory_.get()))
            syncMode = kQDCloudSyncModeCloud;
        else
            nlog(kQDDispatcherTag, this, kNLogLevelDebug, "cloud sync method is disabled by policy.");
    }

    step("gateway");
    NRef<NString> gsURL = settings ? settings->stringForKey(kQDKeyGSURL) : nullptr;
    // An address in the environment is taken for this run instead (never saved), under the same rule
    // (https, or http to this machine); whole-program tests point it at a closed port here.
    const char* given = std::getenv("QUENDAL_GATEWAY_URL");
    NRef<NString> givenURL = given && *given ? NString::stringWithUTF8String(given) : nullptr;
    NRef<NURL> givenParsed = givenURL ? NURL::URLWithString(givenURL.get()) : nullptr;
    if (givenURL && isAcceptableGatewayURL(givenParsed.get())) {
        gsURL = givenURL;
    } else if (givenURL) {
        nlog(kQDDispatcherTag, this, kNLogLevelWarn, "bad GS URL in the environment, ignored.");
    }
    NRef<NURL> parsed = gsURL ? NURL::URLWithString(gsURL.get()) : nullptr;
    if (!isAcceptableGatewayURL(parsed.get())) {
        nlog(kQDDispatcherTag, this, kNLogLevelWarn, "bad GS URL, resetting.");
        gsURL = NRef<NString>(kQDServerListDefaultGSURL);
        if (settings) {
            settings->setObjectForKey(gsURL.get(), kQDKeyGSURL);
            NResult saved = settings->synchronize();
            if (saved.failed())
                nlog(kQDDispatcherTag, this, kNLogLevelWarn, "settings not saved [%d].", saved.code());
        }
    }
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "GS URL: %N.", gsURL.get());

    step("server list");
    NRef<QDServerStorageNames> names = nnew<QDServerStorageNames>(
        NSTR(""), NSTR("servers"), NSTR("screenshots"), NSTR("sshKeys"), NSTR("deviceSettings"));
    if (!sharedList_) sharedList_ = QDServerList::shared();
    if (sharedList_) {
        if (hasListServices_)
            sharedList_->configureCloudWithServices(folder.get(), names.get(), nullptr, nullptr,
                                                    bundleID.get(), appCode.get(), version.get(),
                                                    listServices_);
        else
            sharedList_->configureCloud(folder.get(), names.get(), nullptr, nullptr, bundleID.get(),
                                        appCode.get(), version.get());
        sharedList_->setCloudSyncMode(syncMode);
        sharedList_->setCloudAccountSettings(gsURL.get());
        sharedList_->setDefersCloudStart(defersNetworkServices_ && !deferredServicesStarted_);
        sharedList_->start();
        step("observers");
        sharedList_->historyObservers().addFunction(this, &onHistoryChanged);
        sharedList_->sshServersObservers().addFunction(this, &onTunnelsChanged);
        sharedList_->rdGatewaysObservers().addFunction(this, &onTunnelsChanged);
        sharedList_->commonCredentialsObservers().addFunction(this, &onTunnelsChanged);
        sharedList_->storageErrorObservers().addFunction(this, &onStorageError);
        // The Dispatcher's look-ups read this list itself.
        if (!serverList_) serverList_ = nnew<QDDispatcherServerList>(sharedList_.get());
    } else {
        nlog(kQDDispatcherTag, this, kNLogLevelWarn, "no server list registered.");
    }
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    if (center) center->addObserver(this, &onCloudKeychainState, kQDNotificationCloudKeychainState, nullptr);

    step("web api");
    startWebAPI();

    step("arguments");
    NRef<NArray> arguments = commandLine ? commandLine->arguments() : nullptr;
    if (arguments && arguments->count() > 0) queueArguments(arguments.get());

    if (sharedList_ && !(settings && settings->boolForKey(kQDKeyDoNotShowStorageImport))) {
        sharedList_->scannersReloadedObservers().addFunction(this, &onStorageLoaded);
        listensForStorage_ = true;
    }
}

QDTrayMenuActions QDDispatcher::trayMenuActions() {
    NRef<QDTrayMenuController> tray = QDTrayMenuController::shared();
    QDTrayMenuActions actions = tray ? tray->actions() : QDTrayMenuActions();
    // The singleton outlives the tray's menu (both live until the class factory is cleaned).
    actions.history = [] {
        NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
        return dispatcher ? NRef<NArray>(dispatcher->connectionHistoryMenu().get()) : NArray::array();
    };
    actions.connectToServer = [](NString* uid) {
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared()) dispatcher->connectToServer(uid);
    };
    actions.clearHistory = [] {
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared()) dispatcher->clearConnectionHistory();
    };
    actions.showServerList = [] {
        if (NRef<QDMainWindowController> main = QDMainWindowController::shared()) main->activate();
    };
    // "Preferences" only when the program has a settings window.
    if (QDAppSettingsController::hasSettingsWindow()) {
        actions.showAppSettings = [] {
            if (NRef<QDAppSettingsController> controller = QDAppSettingsController::shared())
                controller->showSettings();
        };
    }
    return actions;
}

void QDDispatcher::initializeMainWindow() {
    if (mainWindowInitialized_) return;
    mainWindowInitialized_ = true;
    if (hooks_.initializeMainWindow) {
        hooks_.initializeMainWindow();
        return;
    }
    // The main window with its saved size (made once; the first activation may have made it).
    if (NRef<QDMainWindowController> main = QDMainWindowController::shared()) main->initialize();
    // The tray icon and its menu, shown when the settings ask for it and the desktop has a tray.
    if (NRef<QDTrayMenuController> tray = QDTrayMenuController::shared()) tray->setActions(trayMenuActions());
}

void QDDispatcher::start() {
    step("main window");
    if (defersMainWindow_)
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "main window waits for the session's first window.");
    else
        initializeMainWindow();
    step("scanners");
    startRan_ = true;
    if (defersNetworkServices_ && !deferredServicesStarted_)
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "scanners start once the first window is shown.");
    else
        startScannersOnce();
    if (webAPIWaitsForPassword_) {
        webAPIWaitsForPassword_ = false;
        startWebAPI();
    }
    // The keys the viewer windows' keyboard hook takes go to the active connection through us.
    step("keyboard");
    if (NRef<QDKeyboardManager> keyboard = QDKeyboardManager::shared()) keyboard->setRelay(this);
    step("arguments");
    processDelayedArguments();
    step("startup dialogs");
    startupDialogsFinished();
}

void QDDispatcher::startScannersOnce() {
    if (scannersStarted_) return;
    scannersStarted_ = true;
    // QUENDAL_NO_DISCOVERY=1 keeps the local network quiet: tests that run the whole program never
    // send Bonjour queries or LAN probes beyond loopback.
    const char* noDiscovery = std::getenv("QUENDAL_NO_DISCOVERY");
    if (noDiscovery && std::strcmp(noDiscovery, "1") == 0)
        nlog(kQDDispatcherTag, this, kNLogLevelInfo, "network discovery is turned off.");
    else if (sharedList_)
        sharedList_->startScanners();
}

void QDDispatcher::startDeferredServices() {
    if (deferredServicesStarted_ || isTerminating_) return;
    deferredServicesStarted_ = true;
    nlog(kQDDispatcherTag, this, kNLogLevelInfo, "starting the gateway session and the scanners.");
    if (sharedList_) sharedList_->startCloud();
    // Before `start` (a master password still to be entered) the scanners wait for it.
    if (startRan_) startScannersOnce();
}

bool QDDispatcher::isStartupHeld() {
    if (isStarted()) return false;
    bool pending = false;
    if (hooks_.masterPasswordPending) {
        pending = hooks_.masterPasswordPending();
    } else {
        NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
        pending = master && master->isSet() && !master->isUnlocked();
    }
    if (!pending) return false;
    if (hooks_.showMasterPasswordRequester) {
        hooks_.showMasterPasswordRequester();
    } else {
        NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
        if (master) master->showRequester();
    }
    return true;
}

void QDDispatcher::startupDialogsFinished() {
    startupDialogsDone_ = true;
    offerStorageImportIfReady();
}

void QDDispatcher::terminate() {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "terminating.");
    step("web api");
    stopWebAPI();
    if (NRef<QDKeyboardManager> keyboard = QDKeyboardManager::shared()) keyboard->setRelay(nullptr);
    setActiveConnection(nullptr);
    isTerminating_ = true;
    step("multiviewers");
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "closing all multiviewers.");
    sessions_.removeAllMultiViewers();
    step("connections");
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "dropping all connections.");
    while (sessions_.count() > 0) {
        NRef<QDConnection> record(sessions_.at(0));
        NRef<QDSessionViewer> viewer = record->viewer();
        if (viewer) viewer->closeViewer(false);
        // A viewer's close ends in the record's drop; one that did not gets dropped here.
        if (sessions_.count() > 0 && sessions_.at(0) == record.get()) dropConnection(record.get(), nullptr);
    }
    step("observers");
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    if (center) center->removeObserver(this, nullptr, nullptr);
    if (sharedList_) {
        sharedList_->scannersReloadedObservers().removeSelectorsForTarget(this);
        sharedList_->historyObservers().removeSelectorsForTarget(this);
        sharedList_->sshServersObservers().removeSelectorsForTarget(this);
        sharedList_->rdGatewaysObservers().removeSelectorsForTarget(this);
        sharedList_->commonCredentialsObservers().removeSelectorsForTarget(this);
        sharedList_->storageErrorObservers().removeSelectorsForTarget(this);
    }
    listensForStorage_ = false;
    step("updater");
    NRef<NUpdater> updater = NUpdater::sharedUpdater();
    if (updater) updater->cancelAll();
    step("server list");
    if (sharedList_) {
        sharedList_->stop();
        if (serverList_ && serverList_->list() == sharedList_) serverList_ = nullptr;
        sharedList_ = nullptr;
    }
}

// ---- notifications ----

void QDDispatcher::connectionHistoryUpdated() {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "connection history updated.");
}

void QDDispatcher::tunnelListUpdated() {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "tunnel list updated, sending notification.");
    postSettingsNotification(kQDNotificationTunnelListChanged);
}

void QDDispatcher::syncSettingsChanged(NString* errorText) {
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "cloud storage error: [%N].",
         errorText ? errorText : NSTR("(null)"));
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    if (settings) {
        settings->setObjectForKey(kQDSyncMethodFolder, kQDKeySyncMethod);
        NResult saved = settings->synchronize();
        if (saved.failed())
            nlog(kQDDispatcherTag, this, kNLogLevelWarn, "settings not saved [%d].", saved.code());
    }
    postSettingsNotification(kQDNotificationAppSettingsChanged);
    showAlert(qdDispatcherTranslated("Cloud storage error", "Alert - title").get(), errorText, nullptr,
              nullptr, kQDAlertStyleCritical);
}

void QDDispatcher::cloudKeychainStateChanged(int32_t state) {
    if (state != kQDCloudKeychainPasswordChanged && state != kQDCloudKeychainNewerVersion) return;
    nlog(kQDDispatcherTag, this, kNLogLevelDebug, "cloud keychain: bad state (%d), disabling.", state);
    if (sharedList_) (void)sharedList_->setCloudKeychainPassword(nullptr, false);
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    if (settings) {
        settings->setBoolForKey(false, kQDKeyCloudKeychainEnabled);
        NResult saved = settings->synchronize();
        if (saved.failed())
            nlog(kQDDispatcherTag, this, kNLogLevelWarn, "settings not saved [%d].", saved.code());
    }
    postSettingsNotification(kQDNotificationAppSettingsChanged);
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    NRef<NString> product = QDPlatformHelper::productName();
    NRef<NString> cloud = helper ? helper->cloudServiceName() : nullptr;
    QString qProduct = NStringQt::toQString(product.get());
    QString qCloud = NStringQt::toQString(cloud.get());
    QString message =
        state == kQDCloudKeychainPasswordChanged
            ? QCoreApplication::translate(
                  "QDDispatcher",
                  "The password was changed externally. Please go to the %1 settings and "
                  "enable cloud keychain synchronization again.",
                  "[Desktop] Alert - message")
                  .arg(qProduct)
            : QCoreApplication::translate("QDDispatcher",
                                          "You are using a newer version of the %1 keychain on your other "
                                          "device(s). Please upgrade %2.",
                                          "[Desktop] Alert - message")
                  .arg(qCloud, qProduct);
    QString title = QCoreApplication::translate("QDDispatcher", "%1 Keychain", "Alert - title").arg(qCloud);
    showAlert(NStringQt::stringWithQString(std::move(title)).get(),
              NStringQt::stringWithQString(std::move(message)).get(), nullptr, nullptr,
              kQDAlertStyleInformation);
}

void QDDispatcher::serverListDidLoad() {
    if (importOfferShown_) return;
    storageStateKnown_ = true;
    offerStorageImportIfReady();
}

void QDDispatcher::offerStorageImportIfReady() {
    if (importOfferShown_ || !startupDialogsDone_ || !storageStateKnown_) return;
    if (hooks_.showStorageImportOffer) {
        importOfferShown_ = hooks_.showStorageImportOffer();
    } else {
        NRef<QDStorageDialogController> offer = QDStorageDialogController::shared();
        importOfferShown_ = offer && offer->showIfNeeded();
    }
    if (importOfferShown_ && sharedList_) {
        sharedList_->scannersReloadedObservers().removeSelectorsForTarget(this);
        listensForStorage_ = false;
    }
}

NRef<NString> QDDispatcher::hubPageTitle(NString* path) {
    const char* comment = "[Desktop] Hub Page Window - window title";
    if (!path) return nullptr;
    if (path->isEqual(NSTR("reports/overview"))) return qdDispatcherTranslated("Overview", comment);
    if (path->isEqual(NSTR("manage/actions"))) return qdDispatcherTranslated("Actions", comment);
    if (path->isEqual(NSTR("manage/launcher"))) return qdDispatcherTranslated("Launch", comment);
    return NRef<NString>(path);
}

// ---- the local HTTP API ----

void QDDispatcher::stopWebAPI() {
    if (!webAPI_) return;
    NRef<WDispatcher> api = webAPI_;
    webAPI_ = nullptr;
    api->failureCallbacks().removeSelectorsForTarget(this);
    api->stop();
}

void QDDispatcher::startWebAPI() {
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    if (!settings) return;
    const bool enabled = settings->boolForKey(kQDKeyWebAPIEnabled);
    NRef<NString> address = settings->stringForKey(kQDKeyWebAPIAddress);
    const int64_t port = settings->longLongForKey(kQDKeyWebAPIPort);
    NRef<NSocketEndpoint> endpoint =
        address && port > 0 && port <= 65535
            ? NSocketEndpoint::endpointWithHostString(address.get(), static_cast<int32_t>(port))
            : nullptr;
    if (!endpoint) {
        nlog(kQDDispatcherTag, this, kNLogLevelWarn, "bad HTTP API endpoint.");
        return;
    }
    if (!enabled) {
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "stopping WebAPI.");
        stopWebAPI();
        return;
    }
    // The API serves the stored computers and their secrets: it never runs before the master
    // password was entered, never without credentials when they are asked for, and never open to
    // other machines without them.
    bool pending = false;
    if (hooks_.masterPasswordPending) {
        pending = hooks_.masterPasswordPending();
    } else {
        NRef<QDMasterPasswordController> master = QDMasterPasswordController::shared();
        pending = master && master->isSet() && !master->isUnlocked();
    }
    if (pending && !isStarted()) {
        nlog(kQDDispatcherTag, this, kNLogLevelInfo, "WebAPI waits for the master password.");
        stopWebAPI();
        webAPIWaitsForPassword_ = true;
        return;
    }
    const bool authEnabled = settings->boolForKey(kQDKeyWebAPIAuthEnabled);
    NRef<NString> user = authEnabled ? settings->stringForKey(kQDKeyWebAPIAuthUsername) : nullptr;
    NRef<NString> password = authEnabled ? settingsSecret(kQDKeyWebAPIAuthPassword) : nullptr;
    const bool haveCredentials = user && user->length() > 0 && password && password->length() > 0;
    const bool keepsOldCredentials =
        authEnabled && !haveCredentials && webAPI_ && webAPI_->hasBasicAuthCredentials();
    if (authEnabled && !haveCredentials && !keepsOldCredentials) {
        nlog(kQDDispatcherTag, this, kNLogLevelWarn,
             "WebAPI authentication is on without a user name or password, not started.");
        stopWebAPI();
        return;
    }
    NRef<NSocketAddress> where = endpoint->address();
    if (!authEnabled && !(where && where->isLoopback())) {
        nlog(kQDDispatcherTag, this, kNLogLevelWarn,
             "WebAPI on a non-loopback address needs authentication, not started.");
        stopWebAPI();
        return;
    }
    if (webAPI_) {
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "restarting WebAPI.");
        webAPI_->stop();
    } else {
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "starting WebAPI.");
        NRef<NClassFactory> factory = classFactory_ ? classFactory_ : NClassFactory::shared();
        webAPI_ = factory ? factory->createObjectAs<WDispatcher>(WDispatcher::kClass) : nullptr;
        if (!webAPI_) {
            nlog(kQDDispatcherTag, this, kNLogLevelWarn, "no HTTP API class registered.");
            return;
        }
        webAPI_->initWithOwner(this);
        webAPI_->failureCallbacks().addFunctionOnMainThread(this, &onWebAPIFailed);
    }
    if (authEnabled) {
        if (haveCredentials) {
            nlog(kQDDispatcherTag, this, kNLogLevelDebug, "enabling Basic Auth for WebAPI.");
            webAPI_->setBasicAuthCredentials(user.get(), password.get());
        }
    } else {
        nlog(kQDDispatcherTag, this, kNLogLevelDebug, "disabling Basic Auth for WebAPI.");
        webAPI_->setBasicAuthCredentials(nullptr, nullptr);
    }
    webAPI_->setEndpoint(endpoint.get());
    (void)webAPI_->start();  // a failure comes back through webAPIDidFail
}

void QDDispatcher::webAPIDidFail(int32_t code) {
    nlog(kQDDispatcherTag, this, kNLogLevelWarn, "WebAPI dispatcher failed: %s.", nresultName(NResult(code)));
    stopWebAPI();
    postSettingsNotification(kQDNotificationAppSettingsChanged);
}
