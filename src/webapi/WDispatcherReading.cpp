// The GET routes: groups and their members, the computers found on the local network, cloud
// computers with their connections and actions, stored connections, shared credentials, SSH servers
// and RD gateways. Reading changes nothing. Secrets leave only through the routes that name them
// (".../credentials", or one shared credential, SSH server or RD gateway by its UID), and only while
// the API asks for a password: lists show "has_password" instead.
#include "app/QDServerActions.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NHTMLEscape.h"
#include "http/NHTTPResponse.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDGatewaySettings.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/SSHServerSettings.h"
#include "webapi/WDispatcherImpl.h"

namespace {

constexpr char kWDispatcherReadingTag[] = "HTTPDispatcher";
#define kWDispatcherHasPassword NSTR("has_password")

WDispatcherImpl::Reply objectReply(NObject* object) {
    WDispatcherImpl::Reply reply;
    reply.response = WDispatcherImpl::sendObject(object);
    return reply;
}

// The list form of a gateway item or shared credential: the secrets that hold a value become one
// "has_password": true.
void markSecrets(NMutableDictionary* shown, NDictionary* withSecrets) {
    bool any = false;
    NFOREACH(NString, key, withSecrets->allKeys().get()) {
        if (!key || shown->objectForKeyNoRetain(key.get())) continue;
        auto* text = ncast<NString>(withSecrets->objectForKeyNoRetain(key.get()));
        if (!text || text->length() > 0) any = true;
    }
    if (any) shown->setObjectForKey(NNumber::numberWithBool(true).get(), kWDispatcherHasPassword);
}

// A computer's settings in the full or reduced form, with "has_password" when a secret is set.
NRef<NMutableDictionary> settingsJSON(RFBServerSettings* settings, bool reduced) {
    NRef<NMutableDictionary> json = WDispatcherImpl::serverSettingsToJSON(
        settings->dictionaryRepresentation().get(), reduced, settings->secretKeys().get());
    if (WDispatcherImpl::credentialsOfSettings(settings)->count() > 0)
        json->setObjectForKey(NNumber::numberWithBool(true).get(), kWDispatcherHasPassword);
    return json;
}

}  // namespace

WDispatcherImpl::Reply WDispatcherImpl::handleGet(NString* resource, NMutableArray* arguments, bool html) {
    if (nisEqualObjects(resource, NSTR("groups"))) return getGroups(html);
    if (nisEqualObjects(resource, NSTR("group"))) return getGroup(arguments, html);
    if (nisEqualObjects(resource, NSTR("nearby"))) return getNearby(arguments, html);
    if (nisEqualObjects(resource, NSTR("computer"))) return getComputer(arguments);
    if (nisEqualObjects(resource, NSTR("connection"))) return getConnection(arguments);
    if (nisEqualObjects(resource, NSTR("credentials"))) return getCredentials(arguments);
    if (nisEqualObjects(resource, NSTR("sshservers"))) return getTunnelServers(arguments, true);
    if (nisEqualObjects(resource, NSTR("rdgateways"))) return getTunnelServers(arguments, false);
    nlog(kWDispatcherReadingTag, this, kNLogLevelDebug, "GET of an unknown resource %N.", resource);
    return errorReply(NSTR("Unknown method"), 501);
}

WDispatcherImpl::Reply WDispatcherImpl::refuseSecretsWithoutAuthentication() {
    if (hasBasicAuthCredentials()) return {};
    return errorReply(NSTR("Secrets are only given out with authentication on"), 403);
}

WDispatcherImpl::Reply WDispatcherImpl::getGroups(bool html) {
    NRef<QDServerList> list = serverList();
    NRef<NMutableArray> scanners = list ? list->scanners() : nullptr;
    NRef<NMutableArray> json = NMutableArray::array();
    std::string page = "<html><body><table border=\"1\"><tr><td>UID</td><td>NAME</td><td>Sample</td></tr>";
    NFOREACH(QDNetScannerStored, group, scanners.get()) {
        if (!group) continue;
        NRef<NString> uid = group->uid();
        NRef<NString> name = group->name();
        if (html) {
            const std::string shownUid = wHTMLText(uid.get());
            const std::string link = nescapeHTML(wURLPathSegment(uid.get()));
            page += "<tr><td>" + shownUid + "</td><td>" + wHTMLText(name.get()) +
                    "</td><td><a href=\"/group/" + link + "/?output=html\">GET /group/" + shownUid +
                    "</a></td></tr>";
        } else {
            NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
            entry->setObjectForKey(uid ? uid.get() : NSTR(""), NSTR("uid"));
            entry->setObjectForKey(name ? name.get() : NSTR(""), NSTR("name"));
            json->addObject(entry.get());
        }
    }
    if (!html) return objectReply(json.get());
    Reply reply;
    reply.response = sendHTML(page + "</table></body></html>");
    return reply;
}

WDispatcherImpl::Reply WDispatcherImpl::getGroup(NMutableArray* arguments, bool html) {
    NString* uid = firstArgument(arguments);
    if (!uid) return errorReply(NSTR("missing group UID"), 404);
    NRef<QDServerList> list = serverList();
    NRef<QDNetScannerStored> group = list ? list->groupScannerWithUid(uid) : nullptr;
    if (!group) return errorReply(NSTR("Group not found"), 404);
    return listGroupItems(group.get(), html);
}

WDispatcherImpl::Reply WDispatcherImpl::getNearby(NMutableArray* arguments, bool html) {
    if (arguments && arguments->count() > 0) return errorReply(NSTR("bad path"), 404);
    NRef<QDServerList> list = serverList();
    NRef<QDNetScannerLocal> nearby = list ? list->unifiedScanner() : nullptr;
    if (!nearby) return errorReply(NSTR("Nearby is not found"), 404);
    return listGroupItems(nearby.get(), html);
}

WDispatcherImpl::Reply WDispatcherImpl::getComputer(NMutableArray* arguments) {
    NRef<NString> computer;
    NRef<NString> subsettings;
    NRef<NString> subpath;
    if (!parseComputerPath(arguments, &computer, &subsettings, &subpath))
        return errorReply(NSTR("Bad path"), 404);
    const bool secrets = nisEqualObjects(subpath.get(), NSTR("credentials"));
    if (secrets) {
        Reply refused = refuseSecretsWithoutAuthentication();
        if (refused.response) return refused;
    }
    NRef<QDServerList> list = serverList();
    NRef<QDCloudSettings> cloud = list ? list->serverWithMachineUID(computer.get()) : nullptr;
    if (!cloud) return errorReply(NSTR("Computer not found"), 404);
    if (subsettings) {
        NRef<RFBServerSettings> settings = list->cloudSettingsForServer(subsettings.get(), nullptr);
        if (!settings) return errorReply(NSTR("Subsettings were not found"), 404);
        if (secrets) return objectReply(credentialsOfSettings(settings.get()).get());
        return objectReply(settingsJSON(settings.get(), true).get());
    }
    if (nisEqualObjects(subpath.get(), NSTR("actions"))) {
        NRef<NArray> actions = QDServerActions::actionsForServers(
            NArray::arrayWithObject(cloud->serverUid().get()).get(), false);
        return objectReply(actionsForServer(actions.get(), true).get());
    }
    if (nisEqualObjects(subpath.get(), NSTR("connections")))
        return objectReply(cloudConnections(cloud.get()).get());
    NRef<NMutableDictionary> json =
        serverSettingsToJSON(cloud->dictionaryRepresentation().get(), false, nullptr);
    return objectReply(json.get());
}

WDispatcherImpl::Reply WDispatcherImpl::getConnection(NMutableArray* arguments) {
    NString* uid = firstArgument(arguments);
    if (!arguments || arguments->count() == 0) return errorReply(NSTR("Missing uid"), 404);
    if (arguments->count() > 1 && nisEqualObjects(arguments->objectAtIndexNoRetain(1), NSTR("credentials"))) {
        Reply refused = refuseSecretsWithoutAuthentication();
        if (refused.response) return refused;
    }
    NRef<QDServerList> list = serverList();
    NRef<QDCommonSettings> found = uid && list ? list->findServerWithUid(uid) : nullptr;
    NRef<RFBServerSettings> settings = ncast<RFBServerSettings>(found);
    if (!settings) return errorReply(NSTR("Connection not found"), 404);
    if (arguments->count() > 1) {
        auto* word = ncast<NString>(arguments->objectAtIndexNoRetain(1));
        if (nisEqualObjects(word, NSTR("credentials")))
            return objectReply(credentialsOfSettings(settings.get()).get());
        if (nisEqualObjects(word, NSTR("actions"))) {
            NRef<NArray> actions =
                QDServerActions::actionsForServers(NArray::arrayWithObject(uid).get(), false);
            return objectReply(actionsForServer(actions.get(), false).get());
        }
        return errorReply(NSTR("Unknown subpath"), 404);
    }
    return objectReply(settingsJSON(settings.get(), false).get());
}

WDispatcherImpl::Reply WDispatcherImpl::getCredentials(NMutableArray* arguments) {
    NRef<QDServerList> list = serverList();
    NRef<QDServerStorage> storage = list ? list->storage() : nullptr;
    if (NString* uid = firstArgument(arguments)) {
        NRef<QDCommonCredential> credential = storage ? storage->commonCredentialWithUid(uid, true) : nullptr;
        if (!credential) return errorReply(NSTR("Credentials not found"), 404);
        Reply refused = refuseSecretsWithoutAuthentication();
        if (refused.response) return refused;
        return objectReply(credential->dictionaryWithSecrets().get());
    }
    NRef<NMutableArray> json = NMutableArray::array();
    NRef<NMutableArray> credentials = storage ? storage->commonCredentials() : nullptr;
    NFOREACH(QDCommonCredential, credential, credentials.get()) {
        if (!credential) continue;
        NRef<NMutableDictionary> shown = credential->publicDictionary();
        markSecrets(shown.get(), credential->dictionaryWithSecrets().get());
        json->addObject(shown.get());
    }
    return objectReply(json.get());
}

WDispatcherImpl::Reply WDispatcherImpl::getTunnelServers(NMutableArray* arguments, bool ssh) {
    NRef<QDServerList> list = serverList();
    NRef<QDServerStorage> storage = list ? list->storage() : nullptr;
    if (NString* uid = firstArgument(arguments)) {
        NRef<QDGatewaySettings> item;
        if (storage && ssh) item = storage->sshServerWithUid(uid, true);
        if (storage && !ssh) item = storage->rdGatewayWithUid(uid, true);
        if (!item) return errorReply(ssh ? NSTR("SSH server not found") : NSTR("RD gateway not found"), 404);
        Reply refused = refuseSecretsWithoutAuthentication();
        if (refused.response) return refused;
        return objectReply(jsonValue(item->apiDictionaryWithSecrets().get()).get());
    }
    NRef<NMutableArray> json = NMutableArray::array();
    NRef<NMutableArray> items = storage ? (ssh ? storage->sshServers() : storage->rdGateways()) : nullptr;
    NFOREACH(QDGatewaySettings, item, items.get()) {
        if (!item) continue;
        NRef<NMutableDictionary> shown = item->apiDictionary();
        markSecrets(shown.get(), item->apiDictionaryWithSecrets().get());
        json->addObject(jsonValue(shown.get()).get());
    }
    return objectReply(json.get());
}

#undef kWDispatcherHasPassword
