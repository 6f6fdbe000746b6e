// The list model's actions: the server actions that fit the current selection, and the action-data
// dictionary the action pane and the menus show.
#include "app/QDServerActions.h"
#include "discovery/QDNetScannerStored.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"
#include "servers/QDServerList.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettingsKeys.h"
#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListTexts.h"

void QDServerListModel::updateActions() {
    NRef<QDNetScannerStored> all = serverList_ ? serverList_->allServersScanner() : nullptr;
    NRef<NString> allUid = all ? ncast<QDNetScanner>(all.get())->uid() : nullptr;
    const bool inAllComputers = scannerUid_ && nisEqualObjects(scannerUid_.get(), allUid.get());
    NRef<NArray> actions = QDServerActions::actionsForServers(selectedServerUidArray().get(), inAllComputers);
    if (nisEqualObjects(actions.get(), actions_.get())) return;
    actions_ = actions;
    actionIds_->removeAllObjects();
    NFOREACH(QDServerAction, action, actions_) {
        if (action) actionIds_->addObject(action->identifier().get());
    }
    emit actionsModelUpdated();
}

NRef<NMutableDictionary> QDServerListModel::actionsData() const {
    NRef<NMutableDictionary> data = NMutableDictionary::dictionary();
    data->setObjectForKey(actions_.get(), kQDActionDataActions);
    NRef<NMutableArray> servers = selectedServers();
    const uint64_t count = servers->count();
    if (count == 0) {
        data->setObjectForKey(
            nlocalize("No selection", "[qt] Actions panel - label; no selected servers").get(),
            kQDActionDataEmptyMessage);
        return data;
    }
    if (count == 1) {
        auto* settings = ncast<QDCommonSettings>(servers->objectAtIndexNoRetain(0));
        NRef<NObject> name = settings ? settings->objectForKey(kRFBKeyName) : nullptr;
        if (name) data->setObjectForKey(name.get(), kQDActionDataHeader);
        NRef<NArray> labels = settings ? settings->connectionTypeLabels() : NArray::array();
        data->setObjectForKey(labels->componentsJoinedByString(NSTR(" ")).get(), kQDActionDataProtocols);
        if (NRef<QDServerInfo> info = qdServerListScannedInfo(settings))
            data->setObjectForKey(
                info->isOnline() ? NNumber::trueNumber().get() : NNumber::falseNumber().get(),
                kQDActionDataIsOnline);
    } else {
        NRef<NString> format = nlocalize("Selected: %d", "[qt] Actions panel - label");
        data->setObjectForKey(NString::stringWithFormat(format.get(), static_cast<int>(count)).get(),
                              kQDActionDataHeader);
    }
    data->setObjectForKey(
        nlocalize("No actions", "[qt] Actions panel - label; no available actions for selected servers")
            .get(),
        kQDActionDataEmptyMessage);
    return data;
}
