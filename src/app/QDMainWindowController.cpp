#include "app/QDMainWindowController.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "app/QDPlatformHelper.h"
#include "app/QDSessionObjects.h"
#include "app/QDTrayMenu.h"
#include "discovery/QDNetScannerInet.h"
#include "discovery/QDNetScannerStored.h"
#include "filemanager/QDFileTransferSupervisor.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLocale.h"
#include "foundation/NOpenPanel.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "servers/QDStorageImport.h"
#include "settings/QDCommonSettings.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBServerSettings.h"

namespace {
constexpr char kQDMainWindowControllerTag[] = "MainWndCtrl";
// The controller while it lives: windows list themselves in the Window menu through it without
// making one.
QDMainWindowController* gQDMainWindowControllerInstance = nullptr;

QDServerEditorRunner& mainWindowEditorRunner() {
    static QDServerEditorRunner runner;
    return runner;
}

QDMainWindowMaker& mainWindowMaker() {
    static QDMainWindowMaker maker;
    return maker;
}

QString mainWindowControllerText(const char* source, const char* comment = nullptr) {
    return QCoreApplication::translate("nlocalize", source, comment);
}

NRef<NString> mainWindowControllerNString(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}
}  // namespace

void* QDMainWindowController::cast(const char* token) {
    N_CAST_AS(QDMainWindowController)
    return NObject::cast(token);
}

NObject* QDMainWindowController::create() {
    return new QDMainWindowController();
}

NRef<QDMainWindowController> QDMainWindowController::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory->singletonAs<QDMainWindowController>(QDMainWindowController::kClass);
}

QDMainWindowController::QDMainWindowController() {
    nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "constructor.");
    gQDMainWindowControllerInstance = this;
    if (NRef<QDServerList> shared = QDServerList::shared())
        serverListView_ = QDServerListView::initWithServerList(shared.get());
    observeNotifications();
    // The file transfers are recorded from program start (a program without the window has none).
    if (NRef<QDFileTransferSupervisor> supervisor = QDFileTransferSupervisor::shared()) supervisor->start();
}

void QDMainWindowController::showFileTransfersWindow() {
    nlog("Actions", this, kNLogLevelInfo, "show FT window.");
    if (NRef<QDFileTransferSupervisor> supervisor = QDFileTransferSupervisor::shared())
        supervisor->showWindow();
}

NRef<QDMainWindowController> QDMainWindowController::existing() {
    return NRef<QDMainWindowController>(gQDMainWindowControllerInstance);
}

// ---- the Window menu ----

void QDMainWindowController::addWindowsMenuEntry(QDWindowsMenuEntry* entry, QObject* lifetime) {
    if (gQDMainWindowControllerInstance) gQDMainWindowControllerInstance->addEntry(entry, nullptr, lifetime);
}

void QDMainWindowController::removeWindowsMenuEntry(QDWindowsMenuEntry* entry) {
    if (gQDMainWindowControllerInstance) gQDMainWindowControllerInstance->removeEntry(entry);
}

std::vector<QDWindowsMenuEntry*> QDMainWindowController::windowsMenuEntries() const {
    std::vector<QDWindowsMenuEntry*> entries;
    for (const WindowsMenuRecord& record : windowsMenu_)
        if (!record.hasLifetime || record.lifetime) entries.push_back(record.entry);
    return entries;
}

void QDMainWindowController::addWindowToWindowsMenu(QDSessionViewer* viewer) {
    addEntry(viewer, viewer, nullptr);
}

void QDMainWindowController::removeWindowFromWindowsMenu(QDSessionViewer* viewer) {
    removeEntry(viewer);
}

void QDMainWindowController::addEntry(QDWindowsMenuEntry* entry, NObject* retained, QObject* lifetime) {
    if (!entry) return;
    for (const WindowsMenuRecord& record : windowsMenu_)
        if (record.entry == entry) return;
    windowsMenu_.push_back(
        {entry, NRef<NObject>(retained), QPointer<QObject>(lifetime), lifetime != nullptr});
    if (lifetime) QObject::connect(lifetime, &QObject::destroyed, [entry] { removeWindowsMenuEntry(entry); });
    if (mainWindow_) (void)mainWindow_->addWindowsMenuEntry(entry);
}

void QDMainWindowController::removeEntry(QDWindowsMenuEntry* entry) {
    for (auto it = windowsMenu_.begin(); it != windowsMenu_.end(); ++it) {
        if (it->entry != entry) continue;
        // The window forgets it before the viewer may go with the record.
        if (mainWindow_) mainWindow_->removeWindowsMenuEntry(entry);
        WindowsMenuRecord gone = *it;
        windowsMenu_.erase(it);
        return;
    }
    if (mainWindow_) mainWindow_->removeWindowsMenuEntry(entry);  // logs that it had none
}

void QDMainWindowController::observeNotifications() {
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    if (!center || observing_) return;
    observing_ = true;
    center->addObserver(this, &QDMainWindowController::gsAuthTokensReceived, NSTR("gsauthTokens"), nullptr);
    // The window applies the settings that concern the list whenever they change.
    center->addObserver(this, &QDMainWindowController::appSettingsDidChange, NSTR("QDAppSettingsChanged"),
                        nullptr);
}

void QDMainWindowController::appSettingsDidChange(NRef<NNotification>) {
    appSettingsChanged();
}

QDMainWindowController::~QDMainWindowController() {
    if (gQDMainWindowControllerInstance == this) gQDMainWindowControllerInstance = nullptr;
    if (NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    delete mainWindow_;
}

void QDMainWindowController::setMainWindowMaker(QDMainWindowMaker maker) {
    mainWindowMaker() = std::move(maker);
}

void QDMainWindowController::setServerEditorRunner(QDServerEditorRunner runner) {
    mainWindowEditorRunner() = std::move(runner);
}

bool QDMainWindowController::canEditServers() {
    return static_cast<bool>(mainWindowEditorRunner());
}

NRef<QDServerList> QDMainWindowController::list() {
    if (serverList_) return serverList_;
    if (serverListView_) return serverListView_->serverList();
    return QDServerList::shared();
}

void QDMainWindowController::setServerList(QDServerList* list) {
    serverList_ = NRef<QDServerList>(list);
}

// ---- life ----

void QDMainWindowController::initialize() {
    // The Dispatcher's start and the first activation both lead here; the window is made once.
    if (initialized_) {
        nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "already initialized.");
        return;
    }
    nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "initializing.");
    initialized_ = true;
    // After a destroy the window can be made again, over a new view of the list.
    if (!serverListView_)
        if (NRef<QDServerList> shared = serverList_ ? serverList_ : QDServerList::shared())
            serverListView_ = QDServerListView::initWithServerList(shared.get());
    observeNotifications();
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    int32_t width = settings ? settings->intForKey(NSTR("mac.mainWindowWidth")) : 0;
    int32_t height = settings ? settings->intForKey(NSTR("mac.mainWindowHeight")) : 0;
    int32_t panel = settings ? settings->intForKey(NSTR("mac.scannerPanelWidth")) : 0;
    nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "main window size: %d x %d, scanner panel %d.",
         width, height, panel);
    if (width < kQDMainWindowMinimumWidth) {
        width = kQDMainWindowMinimumWidth;
        nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "increasing width to %d.", width);
    }
    if (height < kQDMainWindowMinimumHeight) {
        height = kQDMainWindowMinimumHeight;
        nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "increasing height to %d.", height);
    }
    if (panel < kQDMainWindowMinimumPanelWidth) {
        panel = kQDMainWindowMinimumPanelWidth;
        nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "increasing scanner panel width to [%u].",
             static_cast<uint32_t>(panel));
    }
    if (mainWindowMaker() && serverListView_) {
        mainWindow_ = mainWindowMaker()(serverListView_.get(), width, height, panel);
        if (mainWindow_ && opener_) mainWindow_->setAddressOpener(opener_);
        // Windows opened before this window are listed in its Window menu too.
        if (mainWindow_)
            for (const WindowsMenuRecord& record : windowsMenu_)
                if (!record.hasLifetime || record.lifetime)
                    (void)mainWindow_->addWindowsMenuEntry(record.entry);
    }
    (void)QDTrayMenuController::shared();  // made on first request
    if (serverListView_) {
        serverListView_->viewsDidReload().addFunction(this, &storedScannerListDidChange);
        serverListView_->viewDidUpdate().addFunction(this, &scannerViewDidUpdate);
        NRef<QDServerList> shared = serverListView_->serverList();
        NRef<QDNetScannerInet> cloud = shared ? shared->inetScanner() : NRef<QDNetScannerInet>();
        if (cloud && QDGlobalPolicy::isCloudAllowed()) {
            cloud->stateObservers().addFunction(this, &cloudConnectionStateDidChange);
            listensToCloud_ = true;
        }
    }
}

void QDMainWindowController::destroyWindow() {
    nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "destroying.");
    if (NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    observing_ = false;
    if (listensToCloud_ && serverListView_) {
        NRef<QDServerList> shared = serverListView_->serverList();
        if (NRef<QDNetScannerInet> cloud = shared ? shared->inetScanner() : NRef<QDNetScannerInet>())
            cloud->stateObservers().removeSelectorsForTarget(this);
        listensToCloud_ = false;
    }
    // The records in the view's lists look at serverListView_ and do nothing from now on.
    if (serverListView_) {
        serverListView_->viewsDidReload().removeSelectorsForTarget(this);
        serverListView_->viewDidUpdate().removeSelectorsForTarget(this);
    }
    serverListView_ = nullptr;
    if (mainWindow_) {
        mainWindow_->saveStateForDestroy();
        delete mainWindow_;
        mainWindow_ = nullptr;
    }
    initialized_ = false;
}

void QDMainWindowController::setAddressOpener(QDAddressOpener opener) {
    opener_ = std::move(opener);
    if (mainWindow_) mainWindow_->setAddressOpener(opener_);
}

void QDMainWindowController::storedScannerListDidChange(QDMainWindowController* self,
                                                        NRef<QDServerListView>) {
    if (self->serverListView_ && self->mainWindow_) self->mainWindow_->serverListUpdatedStoredScannerList();
}

void QDMainWindowController::scannerViewDidUpdate(QDMainWindowController* self, NRef<QDServerListView>,
                                                  NRef<QDNetScannerView> scannerView) {
    if (self->serverListView_ && self->mainWindow_)
        self->mainWindow_->serverListUpdatedScannerView(scannerView.get());
}

void QDMainWindowController::cloudConnectionStateDidChange(QDMainWindowController* self) {
    if (self->serverListView_ && self->mainWindow_) self->mainWindow_->cloudConnectionStateChanged();
}

// ---- forwards ----

void QDMainWindowController::connectionStateChanged(NObject* settings) {
    if (serverListView_ && mainWindow_) mainWindow_->connectionStateChanged(settings);
}

void QDMainWindowController::appSettingsChanged() {
    if (serverListView_ && mainWindow_) mainWindow_->appSettingsChanged(false);
}

void QDMainWindowController::switchToScanner(QDNetScanner* scanner) {
    if (mainWindow_ && scanner) mainWindow_->switchToScanner(scanner);
}

void QDMainWindowController::focusSearchField() {
    if (mainWindow_) mainWindow_->focusOnSearchFieldSlot();
}

void QDMainWindowController::renameCurrentScanner() {
    NRef<QDNetScanner> scanner = currentScanner();
    if (mainWindow_ && ncast<QDNetScannerStored>(scanner.get())) mainWindow_->renameCurrentScannerSlot();
}

void QDMainWindowController::addGroup() {
    nlogAction(kQDMainWindowControllerTag, this, "add group.");
    if (mainWindow_) mainWindow_->newCategorySlot();
}

// ---- queries ----

NRef<NString> QDMainWindowController::selectedScannerUID() {
    if (mainWindow_) return mainWindow_->selectedScannerUID();
    return selectedScannerUID_;
}

void QDMainWindowController::setSelectedScannerUID(NString* uid) {
    selectedScannerUID_ = NRef<NString>(uid);
    NRef<QDServerList> shared = list();
    if (!mainWindow_ || !shared || !uid) return;
    if (NRef<QDNetScanner> scanner = shared->scannerWithUID(uid)) mainWindow_->switchToScanner(scanner.get());
}

NRef<QDNetScanner> QDMainWindowController::currentScanner() {
    NRef<QDServerList> shared = list();
    if (!shared) return nullptr;
    NRef<NString> uid = selectedScannerUID();
    NRef<QDNetScanner> scanner = uid ? shared->scannerWithUID(uid.get()) : NRef<QDNetScanner>();
    if (scanner) return scanner;
    return NRef<QDNetScanner>(shared->allServersScanner().get());
}

NRef<NArray> QDMainWindowController::selectedServerUIDs() {
    if (mainWindow_) return mainWindow_->selectedServerUIDs();
    return NArray::array();
}

// ---- computers ----

NRef<RFBServerSettings> QDMainWindowController::newServerSettings(NString* connectionType) {
    NRef<QDServerList> shared = list();
    if (!shared || !connectionType) return nullptr;
    NRef<NString> name = shared->uniqueNameForServer(
        mainWindowControllerNString(
            mainWindowControllerText("New computer", "[Desktop] Main Window - new computer name template"))
            .get(),
        nullptr);
    NRef<RFBServerSettings> settings;
    // A new TARN computer starts as one reached through the cloud agent.
    if (connectionType->isEqual(kQDConnectionTypeQDP))
        settings = RFBServerSettings::cloudSettingsWithConnectionType(connectionType, name.get(), nullptr,
                                                                      shared->keychain().get());
    else
        settings = RFBServerSettings::settingsWithConnectionType(connectionType, name.get(), nullptr,
                                                                 shared->keychain().get());
    if (!settings) return nullptr;
    // A group shown at the time becomes the computer's group. All computers is no group: a computer
    // made there belongs to none.
    NRef<QDNetScanner> scanner = currentScanner();
    NRef<NString> uid = selectedScannerUID();
    NRef<QDNetScannerStored> all = shared->allServersScanner();
    NRef<NString> allUid = all ? all->uid() : NRef<NString>();
    if (scanner && scanner->scannerKind() == 0 && uid && !uid->isEqual(allUid.get()))
        settings->setCategories(NArray::arrayWithObject(uid.get()).get());
    return settings;
}

void QDMainWindowController::newServer(NString* connectionType) {
    NRef<RFBServerSettings> settings = newServerSettings(connectionType);
    if (settings) runSettingsEditor(settings.get(), true);
}

void QDMainWindowController::editServer(RFBServerSettings* settings) {
    nlogAction(kQDMainWindowControllerTag, this, "settings.");
    if (settings) runSettingsEditor(settings, false);
}

bool QDMainWindowController::editServer(NString* serverUid) {
    NRef<QDServerList> shared = list();
    if (!shared || !mainWindowEditorRunner() || !serverUid) return false;
    NRef<QDCommonSettings> server = shared->serverWithUid(serverUid);
    auto* settings = ncast<RFBServerSettings>(server.get());
    if (!settings) {
        nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "no computer [%N] to edit.", serverUid);
        return false;
    }
    editServer(settings);
    return true;
}

NRef<RFBServerSettings> QDMainWindowController::selectedEditableServer() {
    NRef<QDNetScanner> scanner = currentScanner();
    if (!mainWindowEditorRunner() || !scanner || scanner->scannerKind() != 0) return nullptr;
    NRef<NArray> uids = selectedServerUIDs();
    if (!uids || uids->count() != 1) return nullptr;
    NRef<QDServerList> shared = list();
    NRef<QDCommonSettings> server =
        shared ? shared->serverWithUid(ncast<NString>(uids->objectAtIndexNoRetain(0))) : nullptr;
    return NRef<RFBServerSettings>(ncast<RFBServerSettings>(server.get()));
}

void QDMainWindowController::editSelectedServer() {
    if (NRef<RFBServerSettings> settings = selectedEditableServer()) runSettingsEditor(settings.get(), false);
}

bool QDMainWindowController::canEditSelectedServer() {
    return selectedEditableServer() != nullptr;
}

void QDMainWindowController::runSettingsEditor(RFBServerSettings* settings, bool isNew) {
    const QDServerEditorRunner& runner = mainWindowEditorRunner();
    if (!runner || !settings) return;
    NRef<QDCommonSettings> edited;
    const int code = runner(settings, isNew, mainWindow_, &edited);
    settingsEditorFinished(edited.get(), code == 1);
}

void QDMainWindowController::settingsEditorFinished(QDCommonSettings* edited, bool accepted) {
    nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "settings editor returns with code %d.",
         accepted ? 1 : 0);
    if (!accepted || !edited) {
        nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "cancel.");
        return;
    }
    nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "saving settings:");
    NRef<QDServerList> shared = list();
    if (!shared || edited->boolForKey(NSTR("settings.doNotSaveSettings"))) return;
    NResult status = NResultOK;
    NRef<NMutableSet> changed = shared->saveServer(edited, &status);
    if (status.failed()) {
        nlog(kQDMainWindowControllerTag, this, kNLogLevelWarn, "saving the computer failed (%d).",
             status.code());
        return;
    }
    // The groups whose lists changed hear of it, and with them every view of them.
    shared->notifyCategoriesChanged(changed.get(), true);
    if (auto* settings = ncast<RFBServerSettings>(edited)) {
        NRef<NString> uid = settings->serverUid();
        showServer(uid.get());
    }
}

void QDMainWindowController::duplicateServer(RFBServerSettings* settings) {
    nlogAction(kQDMainWindowControllerTag, this, "duplicate.");
    NRef<QDServerList> shared = list();
    if (!settings || !shared) return;
    NRef<NObject> copied = settings->copy();
    auto* copy = ncast<RFBServerSettings>(copied.get());
    if (!copy) return;
    NRef<NString> name = settings->name();
    NRef<NString> newName = shared->uniqueNameForServer(name ? name.get() : NSTR(""), nullptr);
    copy->setName(newName.get());
    NRef<NString> uid = RFBServerSettings::generateServerUid();
    copy->setServerUid(uid.get());
    NResult status = NResultOK;
    NRef<NMutableSet> changed = shared->saveServer(copy, &status);
    if (status.failed()) {
        nlog(kQDMainWindowControllerTag, this, kNLogLevelWarn, "saving the copy failed (%d).", status.code());
        return;
    }
    shared->notifyCategoriesChanged(changed.get(), true);
}

void QDMainWindowController::showServer(NString* serverUid) {
    NRef<QDServerList> shared = list();
    if (!shared || !serverUid) return;
    NRef<QDNetScanner> scanner = currentScanner();
    NRef<QDCommonSettings> server = shared->serverWithUid(serverUid);
    NRef<NArray> groups = QDServerList::categoriesOfServer(server.get());
    NRef<NString> scannerUid = scanner ? scanner->uid() : NRef<NString>();
    const bool inGroup = scannerUid && groups && groups->indexOfObject(scannerUid.get()) != NNotFound;
    if (!inGroup) {
        NRef<QDNetScannerStored> all = shared->allServersScanner();
        switchToScanner(all.get());
    }
    if (mainWindow_) mainWindow_->showServer(serverUid);
}

NRef<NArray> QDMainWindowController::choosePaths(NString* title, bool recordings) {
    if (chooser_) return chooser_(title);
    NRef<NOpenPanel> panel = NOpenPanel::openPanel();
    if (!panel) return nullptr;
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    NRef<NString> folder =
        directories ? (recordings ? directories->recordingsDirectory() : directories->documentsDirectory())
                    : NRef<NString>();
    if (folder) panel->setDirectory(folder.get());
    panel->setCanChooseDirectories(false);
    panel->setTitle(title);
    NRef<NMutableDictionary> options = NMutableDictionary::dictionary();
    options->setObjectForKey(NNumber::numberWithBool(!recordings).get(), NSTR("showHiddenFiles"));
    options->setObjectForKey(NNumber::numberWithBool(true).get(), NSTR("showAsSheet"));
    panel->setOptions(options.get());
    NRef<NMutableArray> descriptions = NMutableArray::array();
    NRef<NMutableArray> extensions = NMutableArray::array();
    if (recordings) {
        NRef<NString> product = QDPlatformHelper::productName();
        const QString type =
            mainWindowControllerText("%N Recording (*.trec)",
                                     "[Qt] Main Window - recording dialog extension description; Telvora "
                                     "Recording (*.trec)")
                .replace(QStringLiteral("%N"), NStringQt::toQString(product.get()));
        descriptions->addObject(mainWindowControllerNString(type).get());
        extensions->addObject(NSTR("TREC"));
    } else {
        const char* comment = "[Qt] Main Window - import dialog extension description";
        descriptions->addObject(
            mainWindowControllerNString(mainWindowControllerText("Remote Desktop files (*.rdp)", comment))
                .get());
        descriptions->addObject(
            mainWindowControllerNString(mainWindowControllerText("Screen Sharing files (*.vncloc)", comment))
                .get());
        extensions->addObject(NSTR("RDP"));
        extensions->addObject(NSTR("VNCLOC"));
    }
    panel->setFileTypes(descriptions.get(), extensions.get());
    panel->setAllowsMultipleSelection(!recordings);
    panel->setParentWindow(mainWindow_ ? static_cast<uint64_t>(mainWindow_->winId()) : 0);
    return panel->runModal();
}

void QDMainWindowController::importRDPFiles() {
    NRef<NString> title = mainWindowControllerNString(mainWindowControllerText(
        "Import RDP or VNCLOC files", "[Desktop] Main Window - import dialog title"));
    NRef<NArray> paths = choosePaths(title.get(), false);
    (void)importSelectedFiles(paths.get());  // counted and logged inside
}

void QDMainWindowController::openRecording() {
    NRef<NString> title = mainWindowControllerNString(
        mainWindowControllerText("Open recording file", "[Desktop] Main Window - recording dialog title"));
    NRef<NArray> paths = choosePaths(title.get(), true);
    playSelectedRecording(paths.get());
}

// ---- the cloud ----

void QDMainWindowController::gsAuthTokensReceived(NRef<NNotification> notification) {
    NObject* object = notification ? notification->object() : nullptr;
    QString message;
    if (!object) {
        message = QStringLiteral("Internal error");
    } else {
        nlog(kQDMainWindowControllerTag, this, kNLogLevelDebug, "got auth tokens.");
        auto* answer = ncast<NDictionary>(object);
        NRef<NObject> status = answer ? answer->objectForKey(NSTR("status")) : NRef<NObject>();
        // The sign-in page hands its answer over in an address, where the status is text.
        bool known = false;
        int code = -1;
        if (auto* number = ncast<NNumber>(status.get())) {
            code = number->intValue();
            known = true;
        } else if (auto* text = ncast<NString>(status.get())) {
            code = NStringQt::toQString(text).trimmed().toInt(&known);
        }
        if (!known) code = -1;
        if (!answer) {
            // An answer that is not a dictionary: an empty message.
        } else if (!status) {
            message = QStringLiteral("Bad server response (1)");
        } else if (code != 0) {
            message = QStringLiteral("Server error: %1").arg(code);
        } else {
            NRef<NObject> access = answer->objectForKey(NSTR("access_token"));
            NRef<NObject> refresh = answer->objectForKey(NSTR("refresh_token"));
            auto* accessToken = ncast<NString>(access.get());
            auto* refreshToken = ncast<NString>(refresh.get());
            if (accessToken && refreshToken) {
                if (NRef<QDGSConnection> connection = QDGSConnection::sharedConnection())
                    connection->setTokens(accessToken, refreshToken);
                return;
            }
            message = QStringLiteral("Bad server response (2)");
        }
    }
    showMessage(QStringLiteral("Cloud Login"), message);
    if (mainWindow_) mainWindow_->reloadCloudPage(true);
}

NRef<NMutableDictionary> QDMainWindowController::webPageParameters() {
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    NRef<NString> language = NLocale::currentLocale();
    if (language && language->length() > 0) parameters->setObjectForKey(language.get(), NSTR("lang"));
    return parameters;
}

NRef<NString> QDMainWindowController::cloudLoginURL() {
    NRef<QDServerList> shared = list();
    NRef<QDNetScannerInet> cloud = shared ? shared->inetScanner() : NRef<QDNetScannerInet>();
    return cloud ? cloud->authURL(webPageParameters().get()) : NRef<NString>();
}

NRef<NString> QDMainWindowController::cloudPageURL() {
    NRef<QDServerList> shared = list();
    NRef<QDNetScannerInet> cloud = shared ? shared->inetScanner() : NRef<QDNetScannerInet>();
    return cloud ? cloud->startPageURL(webPageParameters().get()) : NRef<NString>();
}

void QDMainWindowController::startHubAction(NString* machineUID, NString* hubPath) {
    if (mainWindow_) mainWindow_->startHubAction(machineUID, hubPath);
}

void QDMainWindowController::cloudLogin() {
    if (!mainWindow_) return;
    if (!cloudLoginURL()) {
        // Without the gateway's answer there is no sign-in page: said plainly, and what still works.
        NRef<QDServerList> shared = list();
        NRef<QDNetScannerInet> cloud = shared ? shared->inetScanner() : NRef<QDNetScannerInet>();
        const char* comment = "[qt] Cloud Login - message";
        const QString text =
            cloud && !cloud->isCloudUnreachable()
                ? mainWindowControllerText(
                      "The cloud has not given its sign-in page yet. Try again in a moment.", comment)
                : mainWindowControllerText(
                      "The cloud cannot be reached, so you cannot log in now. Check this computer's "
                      "network connection; computers on the local network can still be used.",
                      comment);
        showMessage(mainWindowControllerText("Log in", comment), text);
    }
    mainWindow_->showCloudLogin();
}

void QDMainWindowController::showChatWindow() {
    if (mainWindow_) mainWindow_->showChatWindow();
}

void QDMainWindowController::startChatWithServer(NString* machineUID) {
    if (mainWindow_ && machineUID) mainWindow_->startChatWithServer(machineUID);
}

NRef<NString> QDMainWindowController::cloudActionURL(NString* machineUID, NString* action) {
    NRef<QDServerList> shared = list();
    NRef<QDNetScannerInet> cloud = shared ? shared->inetScanner() : NRef<QDNetScannerInet>();
    return cloud ? cloud->controlsURL(machineUID, action, webPageParameters().get()) : NRef<NString>();
}

// ---- storage import ----

void QDMainWindowController::importLegacyStorage() {
    NRef<QDServerList> shared = list();
    NResult status = NResultFail;
    NRef<QDStorageImportStats> stats;
    if (shared) shared->importLocalStorage(&status, &stats);
    reportLegacyImport(status, stats.get());
}

void QDMainWindowController::reportLegacyImport(NResult status, QDStorageImportStats* stats) {
    QString text;
    if (status.failed()) {
        text = QStringLiteral("Import failed with error: %1.").arg(status.code());
    } else {
        if (NRef<NAppSettings> settings = NAppSettings::sharedSettings()) {
            settings->setBoolForKey(true, NSTR("doNotShowStorageImportDialog"));
            NResult written = settings->synchronize();
            if (written.failed())
                nlog(kQDMainWindowControllerTag, this, kNLogLevelWarn, "cannot write the settings: %s.",
                     nresultName(written));
        }
        const int64_t servers = stats ? stats->serverCount : 0;
        const int64_t ssh = stats ? stats->sshServerCount : 0;
        const int64_t gateways = stats ? stats->rdGatewayCount : 0;
        const int64_t credentials = stats ? stats->commonCredentialCount : 0;
        const int64_t groups = stats ? stats->groupCount : 0;
        const int64_t subsettings = stats ? stats->subsettingCount : 0;
        nlog(kQDMainWindowControllerTag, this, kNLogLevelInfo,
             "Imported %d computers, %d SSH gateways, %d RD gateways, %d common credentials, %d groups, %d "
             "cloud computer settings.",
             int32_t(servers), int32_t(ssh), int32_t(gateways), int32_t(credentials), int32_t(groups),
             int32_t(subsettings));
        const bool nothing = servers + ssh + gateways + credentials + groups + subsettings < 1;
        text = nothing ? mainWindowControllerText("No new data was found.", "Legacy import stats message")
                       : mainWindowControllerText("Your data was successfully imported!",
                                                  "Legacy import stats message");
    }
    NRef<NString> product = QDPlatformHelper::productName();
    showMessage(NStringQt::toQString(product.get()), text);
}

void QDMainWindowController::showMessage(const QString& title, const QString& text) {
    if (presenter_) {
        presenter_(title, text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::NoButton, mainWindow_);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
