#include "ui/mainwindow/QDActionsController.h"

#include <QVariant>

#include "app/QDAppSettingsController.h"
#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "app/QDPlatformHelper.h"
#include "discovery/QDNetScannerInet.h"
#include "filemanager/QDFileTransferSupervisor.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "keyboard/QDEventsHelper.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "viewer/qt/session/QDViewerWithActions.h"

namespace {

constexpr char kQDActionsTag[] = "Actions";
constexpr char kQDActionsBridgeTag[] = "ActionsController";

using QDActionHandler = void (*)(QDActionsController* controller);

struct QDActionEntry {
    int id;
    const char* message;
    QDActionHandler handler;
};

NRef<QDMainWindowController> actionsMainWindowController() {
    return QDMainWindowController::shared();
}

NRef<QDPlatformHelper> actionsPlatformHelper() {
    return QDPlatformHelper::shared();
}

void actionsViewerCommand(QDActionsController* controller, NString* name, NObject* parameter = nullptr) {
    NRef<QDViewerWithActions> viewer = controller->activeViewer();
    if (!viewer) return;
    viewer->performAction(name, parameter);
}

void actionsDisplaySetting(NString* key, int32_t value) {
    if (NRef<QDMainWindowController> main = actionsMainWindowController()) main->activate();
    if (NRef<QDAppSettingsController> settings = QDAppSettingsController::shared())
        (void)settings->setIntForKey(key, value);
}

void actionsDisplaySetting(NString* key, bool value) {
    if (NRef<QDMainWindowController> main = actionsMainWindowController()) main->activate();
    if (NRef<QDAppSettingsController> settings = QDAppSettingsController::shared())
        (void)settings->setBoolForKey(key, value);
}

// A column switch: the action line carries the new value, so these log themselves.
void actionsToggleColumn(NString* key, const char* message) {
    NRef<NAppSettings> stored = NAppSettings::sharedSettings();
    const bool shown = !(stored && stored->boolForKey(key));
    nlogAction(kQDActionsTag, nullptr, message, shown ? 1 : 0);
    if (NRef<QDAppSettingsController> settings = QDAppSettingsController::shared())
        (void)settings->setBoolForKey(key, shown);
}

void actionsScale(QDActionsController* controller, int32_t percent) {
    actionsViewerCommand(controller, NSTR("scaleSet"), NNumber::numberWithInt(percent).get());
}

void actionsHostOS(QDActionsController* controller, const char* name) {
    actionsViewerCommand(controller, NSTR("serverOSSet"), NString::stringWithUTF8String(name).get());
}

#define MWC(call)                                                                          \
    [](QDActionsController*) {                                                             \
        if (NRef<QDMainWindowController> main = actionsMainWindowController()) main->call; \
    }
#define PH(call)                                                                         \
    [](QDActionsController*) {                                                           \
        if (NRef<QDPlatformHelper> helper = actionsPlatformHelper()) (void)helper->call; \
    }
#define VIEWER(name) [](QDActionsController* c) { actionsViewerCommand(c, NSTR(name)); }

// Ids whose handler writes its own line (it carries a value).
constexpr const char* kQDActionLogsItself = nullptr;

const QDActionEntry kQDActionTable[] = {
    {kQDActionIDAbout, "about.", PH(showAboutPanel())},
    {kQDActionIDLeaveFeedback, "leave feedback.", PH(openForum())},
    {kQDActionIDPreferences, "preferences.",
     [](QDActionsController*) {
         NRef<QDAppSettingsController> settings = QDAppSettingsController::shared();
         if (!settings) return;
         NRef<QDEventsHelper> events = QDEventsHelper::shared();
         if (events && events->isControlKeyPressed())
             settings->showAdvancedSettings();
         else
             settings->showSettings();
     }},
    {kQDActionIDContactSupport, "contact support.", PH(openSupport())},
    {kQDActionIDCloudLogin, "cloud: login.",
     [](QDActionsController*) {
         if (NRef<QDMainWindowController> main = actionsMainWindowController()) {
             main->activate();
             main->cloudLogin();
         }
     }},
    {kQDActionIDCloudLogout, "cloud: logout.",
     [](QDActionsController*) {
         if (NRef<QDMainWindowController> main = actionsMainWindowController()) main->activate();
         if (NRef<QDServerList> list = QDServerList::shared()) list->logout();
     }},
    {kQDActionIDCloudOpenHub, "cloud: open hub.",
     [](QDActionsController*) {
         NRef<QDServerList> list = QDServerList::shared();
         NRef<QDNetScannerInet> cloud = list ? list->inetScanner() : NRef<QDNetScannerInet>();
         NRef<NString> url = cloud ? cloud->hubURL(nullptr) : NRef<NString>();
         NRef<QDPlatformHelper> helper = actionsPlatformHelper();
         if (url && helper) (void)helper->openURL(url.get());
     }},
    {kQDActionIDCheckForUpdates, "check for updates.", PH(checkForUpdates())},
    {kQDActionIDTwitter, "twitter.", PH(openTwitterPage())},
    {kQDActionIDFacebook, "facebook.", PH(openFacebookPage())},
    {kQDActionIDNewCategory, "new category.", MWC(addGroup())},
    {kQDActionIDImportRDP, "import RDP.", MWC(importRDPFiles())},
    {kQDActionIDImportLegacyStorage, "import from legacy storage.", MWC(importLegacyStorage())},
    {kQDActionIDNewVNCServer, "new VNC server.", MWC(newServer(kQDConnectionTypeVNC))},
    {kQDActionIDNewRDPServer, "new RDP server.", MWC(newServer(kQDConnectionTypeRDP))},
    {kQDActionIDNewTARNServer, "new TARN server.", MWC(newServer(kQDConnectionTypeQDP))},
    {kQDActionIDPlayRecording, "play recording.", MWC(openRecording())},
    {kQDActionIDRenameScanner, "rename scanner.", MWC(renameCurrentScanner())},
    {kQDActionIDEditServer, "edit server.", MWC(editSelectedServer())},
    {kQDActionIDSendClipboard, "send clipboard.", VIEWER("clipboardSend")},
    {kQDActionIDGetClipboard, "get clipboard.", VIEWER("clipboardGet")},
    {kQDActionIDListMode, "list mode.",
     [](QDActionsController*) { actionsDisplaySetting(NSTR("mac.serverListMode"), 1); }},
    {kQDActionIDGridMode, "grid mode.",
     [](QDActionsController*) { actionsDisplaySetting(NSTR("mac.serverListMode"), 2); }},
    {kQDActionIDSortByName, "sort by name.",
     [](QDActionsController*) { actionsDisplaySetting(NSTR("mac.serversSortType"), 0); }},
    {kQDActionIDSortByAddress, "sort by address.",
     [](QDActionsController*) { actionsDisplaySetting(NSTR("mac.serversSortType"), 1); }},
    {kQDActionIDSortByOnlineStatus, "sort by online status.",
     [](QDActionsController*) { actionsDisplaySetting(NSTR("mac.serversSortType"), 2); }},
    {kQDActionIDShowScanners, "show scanners.",
     [](QDActionsController*) { actionsDisplaySetting(NSTR("mac.showScannerList"), true); }},
    {kQDActionIDHideScanners, "hide scanners.",
     [](QDActionsController*) { actionsDisplaySetting(NSTR("mac.showScannerList"), false); }},
    {kQDActionIDSearchServers, "search servers.", MWC(focusSearchField())},
    {kQDActionIDShowFileTransfers, "show FT window.",
     [](QDActionsController*) {
         if (NRef<QDFileTransferSupervisor> supervisor = QDFileTransferSupervisor::shared())
             supervisor->showWindow();
     }},
    {kQDActionIDShowServerList, "show server list.", MWC(activate())},
    {kQDActionIDShowChatWindow, "show chat window.", MWC(showChatWindow())},
    {kQDActionIDTableMode, "table mode.",
     [](QDActionsController*) { actionsDisplaySetting(NSTR("mac.serverListMode"), 0); }},
    {kQDActionIDSortByOS, "sort by OS.",
     [](QDActionsController*) { actionsDisplaySetting(NSTR("mac.serversSortType"), 3); }},
    {kQDActionIDSortByProtocols, "sort by protocols.",
     [](QDActionsController*) { actionsDisplaySetting(NSTR("mac.serversSortType"), 4); }},
    {kQDActionIDShowOSColumn, kQDActionLogsItself,
     [](QDActionsController*) { actionsToggleColumn(NSTR("isShowingOSColumn"), "show OS column: %d"); }},
    {kQDActionIDShowUsernameColumn, kQDActionLogsItself,
     [](QDActionsController*) {
         actionsToggleColumn(NSTR("isShowingUsernameColumn"), "show username column: %d.");
     }},
    {kQDActionIDShowProtocolsColumn, kQDActionLogsItself,
     [](QDActionsController*) {
         actionsToggleColumn(NSTR("isShowingProtocolsColumn"), "show protocols column: %d.");
     }},
    {kQDActionIDControlMode, "control mode.", VIEWER("controlMode")},
    {kQDActionIDObserveModeOn, "observe mode.", VIEWER("observeMode")},
    {kQDActionIDForceQuitSequence, "send Force Quit sequence.", VIEWER("forceQuitSequenceSend")},
    {kQDActionIDLockScreen, "lock screen.", VIEWER("screenLock")},
    {kQDActionIDUnlockScreen, "unlock screen.", VIEWER("screenUnlock")},
    {kQDActionIDHostOSMac, "set HostOS to macOS.",
     [](QDActionsController* c) { actionsHostOS(c, "macosx"); }},
    {kQDActionIDHostOSWindows, "set HostOS to Windows.",
     [](QDActionsController* c) { actionsHostOS(c, "windows"); }},
    {kQDActionIDHostOSLinux, "set HostOS to Linux.",
     [](QDActionsController* c) { actionsHostOS(c, "linux"); }},
    {kQDActionIDHostOSOther, "set HostOS to Other.",
     [](QDActionsController* c) { actionsHostOS(c, "other"); }},
    {kQDActionIDCtrlAltDelSequence, "send Ctrl+Alt+Del sequence.", VIEWER("cadSequenceSend")},
    {kQDActionIDClipboardSyncOn, "enable automatic clipboard sync.", VIEWER("clipboardAutosyncEnable")},
    {kQDActionIDClipboardSyncOff, "disable automatic clipboard sync.", VIEWER("clipboardAutosyncDisable")},
    {kQDActionIDRDPScaleAuto, "set RDP scale to AUTO.", [](QDActionsController* c) { actionsScale(c, 0); }},
    {kQDActionIDRDPScale100, "set RDP scale to 100.", [](QDActionsController* c) { actionsScale(c, 100); }},
    {kQDActionIDRDPScale125, "set RDP scale to 125.", [](QDActionsController* c) { actionsScale(c, 125); }},
    {kQDActionIDRDPScale150, "set RDP scale to 150.", [](QDActionsController* c) { actionsScale(c, 150); }},
    {kQDActionIDRDPScale175, "set RDP scale to 175.", [](QDActionsController* c) { actionsScale(c, 175); }},
    {kQDActionIDRDPScale200, "set RDP scale to 200.", [](QDActionsController* c) { actionsScale(c, 200); }},
    {kQDActionIDTakeScreenshot, "take screenshot.", VIEWER("screenshot")},
    {kQDActionIDShowConnectionInfo, "show connection info.", VIEWER("connectionInfoShow")},
    {kQDActionIDHideConnectionInfo, "hide connection info.", VIEWER("connectionInfoHide")},
    {kQDActionIDResetStoredPasswords, "reset stored passwords.",
     [](QDActionsController*) {
         if (NRef<QDServerList> list = QDServerList::shared()) list->resetAllCredentials();
     }},
};

#undef MWC
#undef PH
#undef VIEWER

const QDActionEntry* actionsFind(int id) {
    for (const QDActionEntry& entry : kQDActionTable)
        if (entry.id == id) return &entry;
    return nullptr;
}

}  // namespace

void QDActionsControllerQtBridge::action() {
    QObject* from = sender();
    const QVariant property = from ? from->property(kQDActionIDProperty) : QVariant();
    bool isNumber = false;
    int id = property.toInt(&isNumber);
    if (!isNumber) id = 0;
    nlog(kQDActionsBridgeTag, nullptr, kNLogLevelDebug, "action: %u, passing to controller...",
         static_cast<unsigned>(id));
    controller_->performAction(id);
}

NObject* QDActionsController::create() {
    return new QDActionsController();
}

void* QDActionsController::cast(const char* token) {
    N_CAST_AS(QDActionsController)
    return NObject::cast(token);
}

NRef<QDActionsController> QDActionsController::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory->singletonAs<QDActionsController>(QDActionsController::kClass);
}

QDActionsController::QDActionsController() : bridge_(new QDActionsControllerQtBridge(this)) {
    nlog(kQDActionsTag, nullptr, kNLogLevelDebug, "constructor.");
}

QDActionsController::~QDActionsController() {
    delete bridge_;
}

bool QDActionsController::hasAction(int id) {
    return actionsFind(id) != nullptr;
}

void QDActionsController::performAction(int id) {
    const QDActionEntry* entry = actionsFind(id);
    if (!entry) return;
    NRef<QDActionsController> self(this);  // a handler may run a nested event loop
    if (entry->message) nlogAction(kQDActionsTag, nullptr, "%s", entry->message);
    entry->handler(this);
}

NRef<QDViewerWithActions> QDActionsController::activeViewer() {
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    NRef<QDSessionViewer> viewer = dispatcher ? dispatcher->activeViewer() : NRef<QDSessionViewer>();
    return NRef<QDViewerWithActions>(ncast<QDViewerWithActions>(viewer.get()));
}

void QDActionsController::selectAppleDisplay(unsigned index) {
    nlogAction(kQDActionsTag, nullptr, "set Apple Display index to %u.", index);
    if (NRef<QDViewerWithActions> viewer = activeViewer())
        viewer->performAction(NSTR("displaySelect"), NNumber::numberWithUnsignedInt(index).get());
}
