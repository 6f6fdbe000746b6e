// The server actions' list for a selection and their performing: what depends on the Dispatcher,
// the account's permissions and the main window's controller.
#include "app/QDServerActions.h"

#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NLocalize.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDPSettings.h"
#include "settings/QDServerInfo.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

namespace {

constexpr char kQDServerActionsTag[] = "ServerActions";

// ---- the program's target: the shared Dispatcher and main window controller ----

class QDServerActionsProgramTarget : public QDServerActionTarget {
public:
    void connect(RFBServerSettings* settings, bool observe, bool curtain) override {
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
            dispatcher->connect(settings, observe, curtain, false);
    }
    void quickConnect(NString* machineUID, bool fileTransfer) override {
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared())
            dispatcher->quickConnect(machineUID, fileTransfer);
    }
    void connectFileTransfer(RFBServerSettings* settings) override {
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared()) dispatcher->connectFileTransfer(settings);
    }
    void openMultiViewer(NArray* settings) override {
        if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared()) dispatcher->openMultiViewer(settings);
    }
    void startChatWithServer(NString* machineUID) override {
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
            controller->startChatWithServer(machineUID);
    }
    void startHubAction(NString* machineUID, NString* hubPath) override {
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
            controller->startHubAction(machineUID, hubPath);
    }
    void duplicateServer(RFBServerSettings* settings) override {
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
            controller->duplicateServer(settings);
    }
    void editServer(QDCommonSettings* settings) override {
        auto* computer = ncast<RFBServerSettings>(settings);
        NRef<QDMainWindowController> controller = QDMainWindowController::shared();
        if (computer && controller)
            controller->editServer(computer);
        else
            unhandled("edit", nullptr);
    }
    void removeServers(NArray* uids) override {
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
            controller->removeServers(uids);
    }
    void removeServersFromGroup(NArray* uids) override {
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
            controller->removeServersFromGroup(uids);
    }
    void makeNewConnection(RFBServerSettings* settings) override {
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
            controller->makeNewConnection(settings);
    }

private:
    // Settings the program's editor does not take (it edits stored computers' settings).
    static void unhandled(const char* what, MObject* argument) {
        nlog(kQDServerActionsTag, nullptr, kNLogLevelWarn, "%s: not for these settings (%N).", what,
             argument);
    }
};

QDServerActionTarget* gQDServerActionsTarget = nullptr;

QDServerActionTarget& serverActionsTarget() {
    static QDServerActionsProgramTarget program;
    return gQDServerActionsTarget ? *gQDServerActionsTarget : program;
}

// ---- building ----

void appendAction(NMutableArray* result, NString* identifier, NString* serverUid, NDictionary* templateInfo) {
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    if (serverUid) info->setObjectForKey(serverUid, kQDServerActionInfoServerUID);
    if (templateInfo) info->addEntriesFromDictionary(templateInfo);
    result->addObject(nnew<QDServerAction>(identifier, info.get()).get());
}

NRef<NDictionary> menuOnlyInfo() {
    return NDictionary::dictionaryWithObjectForKey(NNumber::trueNumber().get(),
                                                   kQDServerActionInfoIsMenuOnly);
}

NRef<NString> settingsUid(NObject* settings) {
    if (auto* computer = ncast<RFBServerSettings>(settings)) return computer->serverUid();
    if (auto* cloud = ncast<QDCloudSettings>(settings)) return cloud->serverUid();
    return nullptr;
}

NRef<QDServerInfo> scannedInfo(NObject* settings) {
    auto* model = ncast<QDCommonSettings>(settings);
    return model
               ? NRef<QDServerInfo>(ncast<QDServerInfo>(model->objectForKey(kRFBKeyScannedServerInfo).get()))
               : NRef<QDServerInfo>();
}

NRef<QDServerInfoConnection> scannedConnection(NObject* settings) {
    auto* model = ncast<QDCommonSettings>(settings);
    return model ? NRef<QDServerInfoConnection>(ncast<QDServerInfoConnection>(
                       model->objectForKey(kRFBKeyScannedServerInfoConnection).get()))
                 : NRef<QDServerInfoConnection>();
}

// The signed-in account's permissions; without a gateway session every permission is granted (the
// program then works with local computers only).
struct QDServerActionsPermissions {
    bool canEditGroups = true;
    bool canEditMachines = true;
    bool canRemoteControl = true;
    bool canViewReports = true;
    bool canChat = true;
    bool canRunSystemActions = true;
};

QDServerActionsPermissions readPermissions() {
    QDServerActionsPermissions permissions;
    NRef<QDGSConnection> connection = QDGSConnection::sharedConnection();
    if (!connection) return permissions;
    permissions.canEditGroups = connection->canEditGroups();
    permissions.canEditMachines = connection->canEditMachines();
    permissions.canRemoteControl = connection->canRemoteControl();
    permissions.canViewReports = connection->canViewReports();
    permissions.canChat = connection->canChat();
    permissions.canRunSystemActions = connection->canRunSystemActions();
    return permissions;
}

NRef<NArray> actionsForSeveral(QDServerList* list, NArray* uids, bool inAllComputers,
                               const QDServerActionsPermissions& permissions) {
    NRef<NMutableArray> result = NMutableArray::array();
    appendAction(result.get(), kQDServerActionMultiView, nullptr,
                 NDictionary::dictionaryWithObjectForKey(uids, kQDServerActionInfoServerUIDs).get());
    for (uint64_t i = 0; i < uids->count(); ++i) {
        auto* uid = ncast<NString>(uids->objectAtIndexNoRetain(i));
        NRef<QDCommonSettings> stored = list && uid ? list->serverWithUid(uid) : nullptr;
        if (!stored) return NRef<NArray>(result.get());
        if (!permissions.canEditGroups && ncast<QDCloudSettings>(stored.get()))
            return NRef<NArray>(result.get());
    }
    NRef<NMutableDictionary> info = NMutableDictionary::dictionary();
    info->setObjectForKey(uids, kQDServerActionInfoServerUIDs);
    info->setObjectForKey(NNumber::trueNumber().get(), kQDServerActionInfoIsMenuOnly);
    appendAction(result.get(), inAllComputers ? kQDServerActionRemove : kQDServerActionRemoveFromGroup,
                 nullptr, info.get());
    return NRef<NArray>(result.get());
}

void appendComputerActions(NMutableArray* result, NArray* uids, QDCommonSettings* settings,
                           QDCommonSettings* stored, RFBServerSettings* scanned, bool connected,
                           bool inAllComputers) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    auto* vnc = ncast<RFBSettings>(settings);
    auto* rdp = ncast<RDPSettings>(settings);
    auto* qdp = ncast<QDPSettings>(settings);
    bool canObserve = false;
    bool canCurtain = false;
    if (vnc) {
        canObserve = true;
        canCurtain = vnc->isAppleServer();
        if (NRef<NString> title = vnc->protocolTitle())
            d->setObjectForKey(title.get(), kQDServerActionInfoProtocolName);
    }
    if (rdp) {
        if (NRef<NString> title = rdp->protocolTitle())
            d->setObjectForKey(title.get(), kQDServerActionInfoProtocolName);
    }
    if (qdp) {
        canObserve = true;
        canCurtain = nisEqualObjects(qdp->hostOSName().get(), NSTR("macosx"));
        if (NRef<NString> title = qdp->protocolTitle())
            d->setObjectForKey(title.get(), kQDServerActionInfoProtocolName);
    }
    NRef<NString> serverUid = settingsUid(settings);
    appendAction(result, kQDServerActionControl, serverUid.get(), d.get());
    if (canCurtain) appendAction(result, kQDServerActionCurtain, serverUid.get(), d.get());
    if (canObserve) appendAction(result, kQDServerActionObserve, serverUid.get(), d.get());
    if (qdp) appendAction(result, kQDServerActionFileTransfer, qdp->serverUid().get(), nullptr);
    if (stored && !connected) appendAction(result, kQDServerActionEdit, serverUid.get(), nullptr);
    appendAction(result, kQDServerActionFlex, nullptr, nullptr);
    if (stored && !connected) {
        NRef<NDictionary> m = menuOnlyInfo();
        appendAction(result, kQDServerActionSeparator, nullptr, m.get());
        appendAction(result, kQDServerActionEdit, serverUid.get(), m.get());
        appendAction(result, kQDServerActionDuplicate, serverUid.get(), m.get());
        NRef<NMutableDictionary> r = NMutableDictionary::dictionary();
        r->setObjectForKey(NNumber::trueNumber().get(), kQDServerActionInfoIsMenuOnly);
        r->setObjectForKey(uids, kQDServerActionInfoServerUIDs);
        appendAction(result, inAllComputers ? kQDServerActionRemove : kQDServerActionRemoveFromGroup,
                     serverUid.get(), r.get());
    } else if (scanned) {
        NRef<NDictionary> m = menuOnlyInfo();
        appendAction(result, kQDServerActionSeparator, nullptr, m.get());
        appendAction(result, kQDServerActionMakeNewConnection, scanned->serverUid().get(), m.get());
    }
}

void appendCloudActions(NMutableArray* result, QDCloudSettings* cloud, QDServerInfo* info, bool stored,
                        bool scanned, bool connected, bool inAllComputers,
                        const QDServerActionsPermissions& permissions) {
    NRef<NMutableArray> qdpList = NMutableArray::array();
    NRef<NMutableArray> vncList = NMutableArray::array();
    NRef<NMutableArray> rdpList = NMutableArray::array();
    NFOREACH(RFBServerSettings, subsetting, cloud->subsettingsForConnections()) {
        if (!subsetting) continue;
        if (ncast<QDPSettings>(subsetting.get()))
            qdpList->addObject(subsetting.get());
        else if (ncast<RFBSettings>(subsetting.get()))
            vncList->addObject(subsetting.get());
        else if (ncast<RDPSettings>(subsetting.get()))
            rdpList->addObject(subsetting.get());
    }
    NRef<RFBServerSettings> lastQDP;
    NFOREACH(QDPSettings, s, qdpList) {
        lastQDP = NRef<RFBServerSettings>(s.get());
        if (info && info->offersQDPService() && permissions.canRemoteControl) {
            NRef<NString> uid = s->serverUid();
            appendAction(result, kQDServerActionControl, uid.get(), nullptr);
            if (nisEqualObjects(s->hostOSName().get(), NSTR("macosx")))
                appendAction(result, kQDServerActionCurtain, uid.get(), nullptr);
            appendAction(result, kQDServerActionObserve, uid.get(), nullptr);
        }
    }
    if (permissions.canRemoteControl) {
        NFOREACH(RFBSettings, s, vncList) {
            NRef<NString> uid = s->serverUid();
            NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
            if (NRef<NString> title = s->protocolTitle())
                d->setObjectForKey(title.get(), kQDServerActionInfoProtocolName);
            appendAction(result, kQDServerActionControl, uid.get(), d.get());
            if (s->isAppleServer()) appendAction(result, kQDServerActionCurtain, uid.get(), d.get());
            appendAction(result, kQDServerActionObserve, uid.get(), d.get());
        }
        NFOREACH(RDPSettings, s, rdpList) {
            NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
            if (NRef<NString> title = s->protocolTitle())
                d->setObjectForKey(title.get(), kQDServerActionInfoProtocolName);
            appendAction(result, kQDServerActionControl, s->serverUid().get(), d.get());
        }
    }
    NRef<NDictionary> mu;
    if (NRef<NString> machine = cloud->machineUID())
        mu = NDictionary::dictionaryWithObjectForKey(machine.get(), kQDServerActionInfoMachineUID);
    else
        mu = NDictionary::dictionary();
    if (QDGlobalPolicy::isCloudAllowed() && permissions.canChat && info && info->isChatAvailable())
        appendAction(result, kQDServerActionChat, nullptr, mu.get());
    if (lastQDP && info && info->offersQDPFileTransferService() && permissions.canRemoteControl)
        appendAction(result, kQDServerActionFileTransfer, lastQDP->serverUid().get(), nullptr);
    if (permissions.canViewReports && info && info->allowsSystemReporting())
        appendAction(result, kQDServerActionHubReports, nullptr, mu.get());
    if (permissions.canRunSystemActions && info && info->allowsSystemActions())
        appendAction(result, kQDServerActionHubActions, nullptr, mu.get());
    if (!connected && !scanned && permissions.canEditMachines)
        appendAction(result, kQDServerActionEdit, nullptr, mu.get());
    appendAction(result, kQDServerActionFlex, nullptr, nullptr);
    appendAction(result, kQDServerActionSeparator, nullptr, menuOnlyInfo().get());
    if (!stored) return;
    if (!connected && permissions.canEditMachines) {
        NRef<NMutableDictionary> m = NMutableDictionary::dictionaryWithDictionary(mu.get());
        m->setObjectForKey(NNumber::trueNumber().get(), kQDServerActionInfoIsMenuOnly);
        appendAction(result, kQDServerActionEdit, nullptr, m.get());
    }
    if (permissions.canEditGroups) {
        NRef<NMutableDictionary> r = NMutableDictionary::dictionary();
        r->setObjectForKey(NNumber::trueNumber().get(), kQDServerActionInfoIsMenuOnly);
        NRef<NString> uid = cloud->serverUid();
        r->setObjectForKey(uid ? NArray::arrayWithObject(uid.get()).get() : NArray::array().get(),
                           kQDServerActionInfoServerUIDs);
        appendAction(result, inAllComputers ? kQDServerActionRemoveFromCloud : kQDServerActionRemoveFromGroup,
                     nullptr, r.get());
    }
}

}  // namespace

void QDServerActions::setTarget(QDServerActionTarget* target) {
    gQDServerActionsTarget = target;
}

NRef<NArray> QDServerActions::actionsForServers(NArray* serverUIDs, bool inAllComputers) {
    if (!serverUIDs || serverUIDs->count() == 0) return NArray::array();
    NRef<QDServerList> list = QDServerList::shared();
    const QDServerActionsPermissions permissions = readPermissions();
    if (serverUIDs->count() > 1)
        return actionsForSeveral(list.get(), serverUIDs, inAllComputers, permissions);

    auto* uid = ncast<NString>(serverUIDs->objectAtIndexNoRetain(0));
    NRef<QDCommonSettings> settings = list && uid ? list->findServerWithUid(uid) : nullptr;
    if (!settings) return NArray::array();
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    const bool connected = dispatcher && dispatcher->isServerConnected(uid);
    NRef<QDCommonSettings> stored = list->serverWithUid(uid);
    NRef<RFBServerSettings> scanned;
    if (!stored) {
        NRef<QDServerInfoConnection> connection = scannedConnection(settings.get());
        NRef<NString> matched = connection ? connection->storedServerUid() : nullptr;
        if (NRef<QDCommonSettings> match = matched ? list->findServerWithUid(matched.get()) : nullptr) {
            scanned = NRef<RFBServerSettings>(ncast<RFBServerSettings>(settings.get()));
            settings = match;
        }
    }
    NRef<QDServerInfo> info = scannedInfo(settings.get());
    NRef<NMutableArray> result = NMutableArray::array();
    if (auto* cloud = ncast<QDCloudSettings>(settings.get()))
        appendCloudActions(result.get(), cloud, info.get(), stored != nullptr, scanned != nullptr, connected,
                           inAllComputers, permissions);
    else
        appendComputerActions(result.get(), serverUIDs, settings.get(), stored.get(), scanned.get(),
                              connected, inAllComputers);
    return NRef<NArray>(result.get());
}

void QDServerActions::performAction(QDServerAction* action) {
    if (!action) return;
    nlogAction(kQDServerActionsTag, nullptr, "performing action: %N.", action);
    NRef<QDServerList> list = QDServerList::shared();
    NRef<NDictionary> info = action->info();
    NRef<NString> identifier = action->identifier();
    NString* uid = info ? ncast<NString>(info->objectForKeyNoRetain(kQDServerActionInfoServerUID)) : nullptr;
    NString* machineUID =
        info ? ncast<NString>(info->objectForKeyNoRetain(kQDServerActionInfoMachineUID)) : nullptr;
    NArray* uids = info ? ncast<NArray>(info->objectForKeyNoRetain(kQDServerActionInfoServerUIDs)) : nullptr;

    NRef<QDCommonSettings> settings;
    NRef<QDCloudSettings> cloud;
    if (uid && list) {
        if (NRef<RFBServerSettings> connection = list->cloudSettingsForServer(uid, &cloud))
            settings = NRef<QDCommonSettings>(connection.get());
        else
            settings = list->findServerWithUid(uid);
    }
    if (machineUID && list) cloud = list->serverWithMachineUID(machineUID);
    auto* computer = ncast<RFBServerSettings>(settings.get());
    QDServerActionTarget& target = serverActionsTarget();

    auto warn = [&](const char* format) {
        nlog(kQDServerActionsTag, nullptr, kNLogLevelWarn, format, action);
    };
    auto connectWith = [&](const char* line, bool observe, bool curtain) {
        if (!settings) return warn("server action: %N: no settings.");
        nlogAction(kQDServerActionsTag, nullptr, line, settingsUid(settings.get()).get());
        if (computer) target.connect(computer, observe, curtain);
    };

    if (nisEqualObjects(identifier.get(), kQDServerActionObserve)) {
        connectWith("observe: %N.", true, false);
    } else if (nisEqualObjects(identifier.get(), kQDServerActionControl)) {
        if (!settings && machineUID) {
            nlogAction(kQDServerActionsTag, nullptr, "control (QC): %N", machineUID);
            target.quickConnect(machineUID, false);
            return;
        }
        connectWith("control: %N.", false, false);
    } else if (nisEqualObjects(identifier.get(), kQDServerActionCurtain)) {
        connectWith("curtain: %N.", false, true);
    } else if (nisEqualObjects(identifier.get(), kQDServerActionMultiView)) {
        if (!uids) return warn("server action: %N: no server UIDs.");
        NRef<NMutableArray> found = NMutableArray::array();
        NFOREACH(NString, each, uids) {
            NRef<QDCommonSettings> server = list && each ? list->findServerWithUid(each.get()) : nullptr;
            if (!server) {
                nlog(kQDServerActionsTag, nullptr, kNLogLevelWarn, "not found settings for uid: [%N].",
                     each.get());
                continue;
            }
            found->addObject(server.get());
        }
        target.openMultiViewer(found.get());
    } else if (nisEqualObjects(identifier.get(), kQDServerActionChat)) {
        if (!cloud) return warn("server action: %N: no cloud settings.");
        target.startChatWithServer(cloud->machineUID().get());
    } else if (nisEqualObjects(identifier.get(), kQDServerActionFileTransfer)) {
        if (computer) {
            target.connectFileTransfer(computer);
        } else if (machineUID) {
            nlogAction(kQDServerActionsTag, nullptr, "file transfer (QC): %N", machineUID);
            target.quickConnect(machineUID, true);
        } else if (cloud) {
            NRef<QDServerInfoConnection> own = QDServerInfoConnection::initWithType(kQDConnectionTypeQDP, 0);
            NRef<RFBServerSettings> subsetting = cloud->subsettingForConnection(own.get());
            if (subsetting)
                target.connectFileTransfer(subsetting.get());
            else
                warn("server action: %N: failed to build rfb settings for ft.");
        } else {
            warn("server action: %N: no rfb settings.");
        }
    } else if (nisEqualObjects(identifier.get(), kQDServerActionHubReports) ||
               nisEqualObjects(identifier.get(), kQDServerActionHubActions) ||
               nisEqualObjects(identifier.get(), kQDServerActionHubLaunchApps)) {
        if (!cloud) return warn("server action: %N: no cloud settings.");
        NString* path =
            nisEqualObjects(identifier.get(), kQDServerActionHubReports)   ? kQDServerActionHubPathReports
            : nisEqualObjects(identifier.get(), kQDServerActionHubActions) ? kQDServerActionHubPathActions
                                                                           : kQDServerActionHubPathLaunchApps;
        target.startHubAction(cloud->machineUID().get(), path);
    } else if (nisEqualObjects(identifier.get(), kQDServerActionDuplicate)) {
        if (!settings) return warn("server action: %N: no settings.");
        NRef<NString> own = settingsUid(settings.get());
        nlogAction(kQDServerActionsTag, nullptr, "duplicate: %s", own ? own->UTF8String() : "(null)");
        if (computer) target.duplicateServer(computer);
    } else if (nisEqualObjects(identifier.get(), kQDServerActionEdit)) {
        if (cloud)
            target.editServer(cloud.get());
        else if (settings)
            target.editServer(settings.get());
    } else if (nisEqualObjects(identifier.get(), kQDServerActionRemove) ||
               nisEqualObjects(identifier.get(), kQDServerActionRemoveFromCloud)) {
        if (!uids) return warn("server action: %N: no server UIDs.");
        target.removeServers(uids);
    } else if (nisEqualObjects(identifier.get(), kQDServerActionRemoveFromGroup)) {
        if (!uids) return warn("server action: %N: no server UIDs.");
        target.removeServersFromGroup(uids);
    } else if (nisEqualObjects(identifier.get(), kQDServerActionMakeNewConnection)) {
        if (computer)
            target.makeNewConnection(computer);
        else if (settings)
            warn("server action: %N: no rfb settings.");
    }
}
