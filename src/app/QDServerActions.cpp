#include "app/QDServerActions.h"

#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDPSettings.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

namespace {

constexpr char kQDServerActionsProtocolComment[] =
    "[Desktop] Server actions - action name; protocol name may follow";
constexpr char kQDServerActionsComment[] = "[Desktop] Server actions - action name";

NRef<NString> serverActionUid(NObject* settings) {
    if (auto* computer = ncast<RFBServerSettings>(settings)) return computer->serverUid();
    if (auto* cloud = ncast<QDCloudSettings>(settings)) return cloud->serverUid();
    return nullptr;
}

NRef<QDServerInfoConnection> serverActionScannedConnection(NObject* settings) {
    auto* model = ncast<QDCommonSettings>(settings);
    return model ? NRef<QDServerInfoConnection>(ncast<QDServerInfoConnection>(
                       model->objectForKey(kRFBKeyScannedServerInfoConnection).get()))
                 : NRef<QDServerInfoConnection>();
}

}  // namespace

// ---- QDServerAction ----

QDServerAction::QDServerAction(NString* identifier, NDictionary* info)
    : identifier_(identifier), info_(info) {}

void* QDServerAction::cast(const char* token) {
    N_CAST_AS(QDServerAction)
    return NObject::cast(token);
}

NRef<NString> QDServerAction::description() {
    if (!info_) return NString::stringWithFormat(NSTR("\n<QDServerAction: %N>"), identifier_.get());
    return NString::stringWithFormat(NSTR("\n<QDServerAction: %N; %N>"), identifier_.get(),
                                     info_->allKeys().get());
}

bool QDServerAction::isMenuOnly() {
    NNumber* flag =
        info_ ? ncast<NNumber>(info_->objectForKeyNoRetain(kQDServerActionInfoIsMenuOnly)) : nullptr;
    return flag && flag->boolValue();
}

// ---- QDServerActions ----

NRef<NString> QDServerActions::actionTitle(QDServerAction* action) {
    struct Title {
        NString* identifier;
        const char* text;
        bool protocol;
    };
    const Title titles[] = {
        {kQDServerActionControl, "Control", true},
        {kQDServerActionCurtain, "Curtain", true},
        {kQDServerActionObserve, "Observe", true},
        {kQDServerActionFileTransfer, "File transfer", false},
        {kQDServerActionMultiView, "Multi view", false},
        {kQDServerActionChat, "Chat", false},
        {kQDServerActionHubReports, "Reports", false},
        {kQDServerActionHubActions, "Actions", false},
        {kQDServerActionHubLaunchApps, "Start apps", false},
        {kQDServerActionDuplicate, "Duplicate", false},
        {kQDServerActionEdit, "Edit...", false},
        {kQDServerActionRemove, "Remove", false},
        {kQDServerActionRemoveFromGroup, "Remove from group", false},
        {kQDServerActionRemoveFromCloud, "Remove from console", false},
        {kQDServerActionMakeNewConnection, "Make new connection", false},
    };
    NRef<NMutableString> title = NMutableString::string();
    if (!action) return NRef<NString>(title.get());
    NRef<NString> identifier = action->identifier();
    NRef<NDictionary> info = action->info();
    NString* protocolName =
        info ? ncast<NString>(info->objectForKeyNoRetain(kQDServerActionInfoProtocolName)) : nullptr;
    for (const Title& entry : titles) {
        if (!nisEqualObjects(identifier.get(), entry.identifier)) continue;
        title->appendString(
            nlocalize(entry.text, entry.protocol ? kQDServerActionsProtocolComment : kQDServerActionsComment)
                .get());
        if (entry.protocol && protocolName) {
            title->appendString(NSTR(" ("));
            title->appendString(protocolName);
            title->appendString(NSTR(")"));
        }
        return NRef<NString>(title.get());
    }
    if (identifier) title->appendString(identifier.get());
    return NRef<NString>(title.get());
}

bool QDServerActions::canObserve(QDCommonSettings* settings) {
    if (!settings) return false;
    if (auto* cloud = ncast<QDCloudSettings>(settings)) {
        NFOREACH(RFBServerSettings, subsetting, cloud->subsettingsForConnections()) {
            if (ncast<RFBSettings>(subsetting.get()) || ncast<QDPSettings>(subsetting.get())) return true;
        }
        return false;
    }
    QDCommonSettings* tested = settings;
    NRef<QDCommonSettings> match;
    NRef<QDServerList> list = QDServerList::shared();
    NRef<NString> uid = serverActionUid(settings);
    if (list && list->indexOfServerWithUid(uid.get()) == NNotFound) {
        NRef<QDServerInfoConnection> connection = serverActionScannedConnection(settings);
        NRef<NString> matched = connection ? connection->storedServerUid() : nullptr;
        // A match that no longer exists: the given settings are tested.
        if (matched) match = list->serverWithUid(matched.get());
        if (match) tested = match.get();
    }
    return ncast<RFBSettings>(tested) != nullptr || ncast<QDPSettings>(tested) != nullptr;
}
