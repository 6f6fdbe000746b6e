// How the HTTP API names and shows its resources: the protocol words and sub-settings UIDs of
// computer paths, the JSON shapes of computers, connections, cloud connections, actions and secrets,
// and the lists of group members (JSON, or an HTML table for a browser).
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/QDServerActions.h"
#include "foundation/containers/NBase64.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NJSON.h"
#include "foundation/text/NHTMLEscape.h"
#include "foundation/time/NDate.h"
#include "http/NHTTPResponse.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"
#include "webapi/WDispatcherImpl.h"

namespace {

struct ProtocolEntry {
    const char* connectionType;
    const char* name;
    const char* word;  // in sub-settings UIDs
    int64_t defaultPort;
};

constexpr ProtocolEntry kWDispatcherProtocols[] = {
    {"connectionTypeVNC", "vnc", "VNC", 5900},
    {"connectionTypeRDP", "rdp", "RDP", 3389},
    {"connectionTypeQDP", "tarn", "TARN", 5850},
    {"connectionTypeSSH", "ssh", "SSH", 22},
};

// Keys no representation shows: identities (the path names them) and what only this device uses.
constexpr const char* kWDispatcherHiddenKeys[] = {"ssh.tunnelNeedStoreAuth", "rdp.certStore", "serverUid",
                                                  "agent.machineUID", "uid"};
// What the cloud decides for a cloud computer's connection, left out of its reduced form.
constexpr const char* kWDispatcherCloudKeys[] = {
    "connectionType", "address", "agent.useAgentKind", "macAddress", "port", "rdp.port", "qdp.port", "name"};

std::string textOf(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string();
}

NRef<NString> nstring(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

const ProtocolEntry* protocolWithType(NString* type) {
    const std::string wanted = textOf(type);
    for (const ProtocolEntry& entry : kWDispatcherProtocols)
        if (type && wanted == entry.connectionType) return &entry;
    return nullptr;
}

// ---- the list of group members as JSON ----

enum class ConnectionEntryKey { kName, kUid, kType, kProtocol };

// The order the JSON writer gives the keys of a connection's list entry ("name", "uid" when known,
// "type", "protocol" when known): that of a dictionary made of them in this order, since the writer
// follows the dictionary's own order.
class ConnectionKeyOrders {
public:
    const std::vector<ConnectionEntryKey>& of(bool withUid, bool withProtocol) {
        std::vector<ConnectionEntryKey>& order = orders_[withUid][withProtocol];
        if (!order.empty()) return order;
        NRef<NMutableDictionary> sample = NMutableDictionary::dictionary();
        sample->setObjectForKey(NSTR(""), NSTR("name"));
        if (withUid) sample->setObjectForKey(NSTR(""), NSTR("uid"));
        sample->setObjectForKey(NSTR(""), NSTR("type"));
        if (withProtocol) sample->setObjectForKey(NSTR(""), NSTR("protocol"));
        sample->hashTable().forEachNode([&](NHashNode* node) {
            auto* key = ncast<NString>(node->key);
            if (nisEqualObjects(key, NSTR("name")))
                order.push_back(ConnectionEntryKey::kName);
            else if (nisEqualObjects(key, NSTR("uid")))
                order.push_back(ConnectionEntryKey::kUid);
            else if (nisEqualObjects(key, NSTR("type")))
                order.push_back(ConnectionEntryKey::kType);
            else
                order.push_back(ConnectionEntryKey::kProtocol);
        });
        return order;
    }

private:
    std::vector<ConnectionEntryKey> orders_[2][2];
};

// `{"name":...,"uid":...,"type":"connection","protocol":...}` in `order`.
void appendConnectionEntry(std::string& json, const std::vector<ConnectionEntryKey>& order, NString* name,
                           NString* uid, NString* protocol) {
    json += '{';
    bool first = true;
    for (ConnectionEntryKey key : order) {
        if (!first) json += ',';
        first = false;
        switch (key) {
            case ConnectionEntryKey::kName:
                json += "\"name\":";
                NJSON::appendString(json, name);
                break;
            case ConnectionEntryKey::kUid:
                json += "\"uid\":";
                NJSON::appendString(json, uid);
                break;
            case ConnectionEntryKey::kType:
                json += "\"type\":\"connection\"";
                break;
            case ConnectionEntryKey::kProtocol:
                json += "\"protocol\":";
                NJSON::appendString(json, protocol);
                break;
        }
    }
    json += '}';
}

}  // namespace

std::string wHTMLText(NString* text) {
    return nescapeHTML(textOf(text));
}

std::string wURLPathSegment(NString* text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : textOf(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// ---- names ----

NRef<NString> WDispatcherImpl::protocolName(NString* connectionType) {
    const ProtocolEntry* entry = protocolWithType(connectionType);
    return entry ? nstring(entry->name) : nullptr;
}

NRef<NString> WDispatcherImpl::connectionTypeForProtocol(NString* protocol) {
    const std::string wanted = textOf(protocol);
    for (const ProtocolEntry& entry : kWDispatcherProtocols)
        if (protocol && wanted == entry.name) return nstring(entry.connectionType);
    return nullptr;
}

NRef<NString> WDispatcherImpl::subsettingsUID(NString* computer, NString* word) {
    const std::string text = textOf(word);
    const size_t underscore = text.find('_');
    NRef<NString> protocol = nstring(underscore == std::string::npos ? text : text.substr(0, underscore));
    std::string uid = textOf(computer) + " " + textOf(protocol->uppercaseString().get());
    if (underscore != std::string::npos) uid += " " + text.substr(underscore + 1);
    return nstring(uid);
}

bool WDispatcherImpl::parseComputerPath(NArray* arguments, NRef<NString>* computer,
                                        NRef<NString>* subsettings, NRef<NString>* subpath) {
    const uint64_t count = arguments ? arguments->count() : 0;
    if (count == 0 || count > 3) return false;
    auto* id = ncast<NString>(arguments->objectAtIndexNoRetain(0));
    if (!id) return false;
    *computer = NRef<NString>(id);
    if (count == 1) return true;
    auto* second = ncast<NString>(arguments->objectAtIndexNoRetain(1));
    if (!second) return false;
    if (count == 2) {
        if (nisEqualObjects(second, NSTR("actions")) || nisEqualObjects(second, NSTR("connections")))
            *subpath = NRef<NString>(second);
        else
            *subsettings = subsettingsUID(id, second);
        return true;
    }
    auto* third = ncast<NString>(arguments->objectAtIndexNoRetain(2));
    if (!nisEqualObjects(third, NSTR("credentials"))) return false;
    *subsettings = subsettingsUID(id, second);
    *subpath = NRef<NString>(third);
    return true;
}

// ---- shapes ----

NRef<NObject> WDispatcherImpl::jsonValue(NObject* value) {
    if (!value) return nullptr;
    if (ncast<NString>(value) || ncast<NNumber>(value) || ncast<NNull>(value)) return NRef<NObject>(value);
    if (auto* data = ncast<NData>(value)) return NBase64::stringWithData(data);
    if (auto* date = ncast<NDate>(value)) {
        const time_t seconds = static_cast<time_t>(date->timeIntervalSince1970());
        struct tm utc {};
        if (!gmtime_r(&seconds, &utc)) return nullptr;
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
        return nstring(text);
    }
    if (auto* array = ncast<NArray>(value)) {
        NRef<NMutableArray> out = NMutableArray::array();
        NFOREACH(NObject, each, array) {
            if (NRef<NObject> converted = jsonValue(each.get())) out->addObject(converted.get());
        }
        return out;
    }
    if (auto* dictionary = ncast<NDictionary>(value)) {
        NRef<NMutableDictionary> out = NMutableDictionary::dictionary();
        NFOREACH(NString, key, dictionary->allKeys().get()) {
            if (!key) continue;
            if (NRef<NObject> converted = jsonValue(dictionary->objectForKeyNoRetain(key.get())))
                out->setObjectForKey(converted.get(), key.get());
        }
        return out;
    }
    return nullptr;
}

NRef<NMutableArray> WDispatcherImpl::cloudConnections(QDCloudSettings* cloud) {
    NRef<NMutableArray> out = NMutableArray::array();
    NRef<NMutableArray> connections = cloud ? cloud->connections() : nullptr;
    NFOREACH(QDServerInfoConnection, connection, connections.get()) {
        if (!connection) continue;
        NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
        const ProtocolEntry* entry = protocolWithType(connection->connectionType().get());
        if (entry) item->setObjectForKey(nstring(entry->name).get(), NSTR("protocol"));
        const int64_t port = connection->port();
        if (port > 0 && (!entry || port != entry->defaultPort))
            item->setObjectForKey(NNumber::numberWithLongLong(port).get(), NSTR("port"));
        out->addObject(item.get());
    }
    return out;
}

NRef<NMutableDictionary> WDispatcherImpl::serverSettingsToJSON(NDictionary* settings, bool reduced,
                                                               NArray* secretKeys) {
    NRef<NMutableDictionary> copy =
        settings ? NMutableDictionary::dictionaryWithDictionary(settings) : NMutableDictionary::dictionary();
    for (const char* key : kWDispatcherHiddenKeys) copy->removeObjectForKey(nstring(key).get());
    // Secrets are read only through the credentials routes.
    NFOREACH(NString, key, secretKeys) {
        if (key) copy->removeObjectForKey(key.get());
    }
    if (reduced) {
        for (const char* key : kWDispatcherCloudKeys) copy->removeObjectForKey(nstring(key).get());
    } else {
        if (auto* mac = ncast<NData>(copy->objectForKeyNoRetain(kRFBKeyMacAddress))) {
            if (mac->length() >= kWDispatcherMACLength) {
                const auto* b = static_cast<const unsigned char*>(mac->bytes());
                char text[24];
                std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3],
                              b[4], b[5]);
                copy->setObjectForKey(nstring(text).get(), kRFBKeyMacAddress);
            }
        }
        if (NObject* type = copy->objectForKeyNoRetain(kRFBKeyConnectionType)) {
            NRef<NString> name = protocolName(ncast<NString>(type));
            copy->removeObjectForKey(kRFBKeyConnectionType);
            if (name) copy->setObjectForKey(name.get(), NSTR("protocol"));
        }
    }
    NRef<NMutableDictionary> out = NMutableDictionary::dictionary();
    NFOREACH(NString, key, copy->allKeys().get()) {
        if (!key) continue;
        if (NRef<NObject> value = jsonValue(copy->objectForKeyNoRetain(key.get())))
            out->setObjectForKey(value.get(), key.get());
    }
    return out;
}

NRef<NMutableDictionary> WDispatcherImpl::credentialsOfSettings(RFBServerSettings* settings) {
    NRef<NMutableDictionary> out = NMutableDictionary::dictionary();
    if (!settings) return out;
    NRef<NArray> keys = settings->secretKeys();
    NFOREACH(NString, key, keys.get()) {
        if (!key) continue;
        NRef<NObject> value = settings->objectForKey(key.get());
        if (NRef<NObject> converted = jsonValue(value.get()))
            out->setObjectForKey(converted.get(), key.get());
    }
    return out;
}

NRef<NMutableArray> WDispatcherImpl::actionsForServer(NArray* actions, bool detailed) {
    NRef<NMutableArray> out = NMutableArray::array();
    NFOREACH(QDServerAction, action, actions) {
        if (!action) continue;
        NRef<NString> type = action->identifier();
        auto* name = type ? ncast<NString>(actionNames_->objectForKeyNoRetain(type.get())) : nullptr;
        if (!name) continue;
        NRef<NMutableDictionary> item = NMutableDictionary::dictionaryWithObjectForKey(name, NSTR("type"));
        NRef<NDictionary> info = action->info();
        auto* uid = info ? ncast<NString>(info->objectForKeyNoRetain(kQDServerActionInfoServerUID)) : nullptr;
        if (detailed && uid) {
            NRef<NMutableArray> words = uid->componentsSeparatedByString(NSTR(" "));
            if (words->count() >= 2)
                if (auto* protocol = ncast<NString>(words->objectAtIndexNoRetain(1)))
                    item->setObjectForKey(protocol->lowercaseString().get(), NSTR("protocol"));
            if (words->count() == 3) item->setObjectForKey(words->objectAtIndexNoRetain(2), NSTR("port"));
        }
        out->addObject(item.get());
    }
    return out;
}

// ---- group members ----

NRef<NHTTPResponse> WDispatcherImpl::sendHTML(const std::string& page) {
    NRef<NData> bytes = NData::dataWithBytes(page.data(), page.size());
    NRef<NHTTPResponse> response =
        NHTTPResponse::responseWithBodyTypeAndStatus(bytes.get(), NSTR("text/html; charset=utf-8"), 200);
    response->header()->setValueForField(NSTR("X-Content-Type-Options"), NSTR("nosniff"));
    response->header()->setValueForField(NSTR("Content-Security-Policy"), NSTR("default-src 'none'"));
    return response;
}

NRef<NObject> WDispatcherImpl::resolveGroupItem(QDNetScanner* scanner, NObject* item) {
    if (!scanner || !item || !QDServerList::isUnifiedScanner(scanner)) return NRef<NObject>(item);
    auto* settings = ncast<RFBServerSettings>(item);
    NRef<QDServerInfoConnection> connection = settings ? settings->scannedServerInfoConnection() : nullptr;
    NRef<NString> stored = connection ? connection->storedServerUid() : nullptr;
    NRef<QDServerList> list = serverList();
    NRef<QDCommonSettings> found = stored && list ? list->findServerWithUid(stored.get()) : nullptr;
    if (found) return NRef<NObject>(found.get());
    return NRef<NObject>(item);
}

bool WDispatcherImpl::GroupListAnswer::holds(QDNetScanner* group, NArray* members) const {
    if (!body || group != scanner.get() || !members || members->count() != items.size()) return false;
    for (uint64_t i = 0; i < items.size(); ++i) {
        if (members->objectAtIndexNoRetain(i) != static_cast<NObject*>(items[i].get())) return false;
        if (items[i]->changeStamp() != stamps[i]) return false;
    }
    return true;
}

WDispatcherImpl::Reply WDispatcherImpl::listGroupItems(QDNetScanner* scanner, bool html) {
    NRef<NArray> items = scanner ? scanner->discoveredServers() : nullptr;
    // A stored group's list is kept from the last request while it has the same computers, in the
    // same order, each with the same entries (the answer shows nothing else of them).
    if (!html && listAnswer_.holds(scanner, items.get())) {
        Reply kept;
        kept.response = sendJSONData(listAnswer_.body.get());
        return kept;
    }
    // Only a list of stored computers whose shown texts cannot change inside is kept: the nearby
    // list resolves its items through the stored ones, and a cloud computer's connections are not
    // all in its entries.
    GroupListAnswer answer;
    bool keepable = !html && scanner && !QDServerList::isUnifiedScanner(scanner);
    auto fixedText = [](NString* text) { return !text || !text->isMutable(); };
    // The JSON list is written straight into one text, item by item, with the keys in the order the
    // JSON writer gives a dictionary of them: the same bytes as the list of dictionaries written
    // whole, without making a dictionary per computer.
    std::string json = "[";
    bool firstItem = true;
    ConnectionKeyOrders orders;
    std::string page =
        "<html><body><table border=\"1\"><tr><td>type</td><td>name</td><td>connection</td>"
        "<td>protocol</td><td>actions</td></tr>";
    NFOREACH(NObject, each, items.get()) {
        NRef<NObject> item = resolveGroupItem(scanner, each.get());
        if (auto* cloud = ncast<QDCloudSettings>(item.get())) {
            keepable = false;
            NRef<NString> name = cloud->name();
            NRef<NString> machine = cloud->machineUID();
            if (html) {
                page += "<tr><td>cloud</td><td>" + wHTMLText(name.get()) + "</td><td>" +
                        wHTMLText(machine.get()) + "</td><td>";
                NFOREACH(QDServerInfoConnection, connection, cloud->connections().get()) {
                    if (!connection) continue;
                    page += wHTMLText(protocolName(connection->connectionType().get()).get());
                    if (connection->port() > 0) page += std::to_string(connection->port());
                    page += " ";
                }
                page += "</td><td><a href=\"/computer/" + nescapeHTML(wURLPathSegment(machine.get())) +
                        "/actions\">actions</a></td></tr>";
            } else {
                NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
                entry->setObjectForKey(name ? name.get() : NSTR(""), NSTR("name"));
                entry->setObjectForKey(NSTR("cloud"), NSTR("type"));
                if (machine) entry->setObjectForKey(machine.get(), NSTR("computer_id"));
                entry->setObjectForKey(cloudConnections(cloud).get(), NSTR("connections"));
                if (!firstItem) json += ',';
                firstItem = false;
                if (NJSON::appendObject(json, entry.get()).failed()) {
                    Reply failed;
                    failed.response = sendError(NSTR("Failed to encode"), 500);
                    return failed;
                }
            }
            continue;
        }
        auto* settings = ncast<QDCommonSettings>(item.get());
        if (!settings) {
            keepable = false;
            continue;
        }
        NRef<NString> name = settings->stringForKey(kRFBKeyName);
        NRef<NString> uid = settings->stringForKey(kRFBKeyServerUid);
        NRef<NString> type = settings->stringForKey(kRFBKeyConnectionType);
        NRef<NString> protocol = protocolName(type.get());
        if (keepable) {
            keepable = item.get() == each.get() && fixedText(name.get()) && fixedText(uid.get()) &&
                       fixedText(type.get());
            answer.items.emplace_back(settings);
            answer.stamps.push_back(settings->changeStamp());
        }
        if (html) {
            page += "<tr><td>connection</td><td>" + wHTMLText(name.get()) + "</td><td>" +
                    wHTMLText(uid.get()) + "</td><td>" + wHTMLText(protocol.get()) + "</td></tr>";
        } else {
            if (!firstItem) json += ',';
            firstItem = false;
            appendConnectionEntry(json, orders.of(uid != nullptr, protocol != nullptr), name.get(), uid.get(),
                                  protocol.get());
        }
    }
    Reply reply;
    if (html) {
        page += "</table></body></html>";
        reply.response = sendHTML(page);
    } else {
        json += ']';
        reply.response = sendJSONText(json);
        if (keepable) {
            answer.scanner = NRef<QDNetScanner>(scanner);
            answer.body = reply.response->bodyData();
            listAnswer_ = std::move(answer);
        } else {
            listAnswer_ = GroupListAnswer();
        }
    }
    return reply;
}
