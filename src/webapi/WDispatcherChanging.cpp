// The PUT and DELETE routes: groups, stored connections, the settings of cloud computers and their
// connections, secrets, shared credentials, SSH servers and RD gateways.
//
// Every change is made on a copy of the stored object (or on a new one), checked, validated and only
// then saved, so a refused request leaves everything as it was. A body may name only the keys the
// object's editor form describes (plus "notes" and "categories"), with values of the kind the form
// edits; identity keys may only repeat the identity the path names. Semantics per route:
// - PUT /connection/<uid>, /computer/<id>[/<connection>], /credentials/<uid>: merge (keys not in the
//   body stay; a JSON null removes a key);
// - PUT /sshserver/<uid>, /rdgateway/<uid> and every ".../credentials": replace (what the body leaves
//   out is removed or cleared).
#include <cctype>
#include <string>

#include "foundation/containers/NBase64.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NSet.h"
#include "foundation/core/NLog.h"
#include "http/NHTTPResponse.h"
#include "net/NSocketEndpoint.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDCommonModel.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDGatewaySettings.h"
#include "settings/QDSettingsModelBuilder.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/SSHServerSettings.h"
#include "webapi/WDispatcherImpl.h"
#include "webapi/WSecretGuard.h"

namespace {

constexpr char kWDispatcherChangingTag[] = "HTTPDispatcher";
#define kWDispatcherBadField NSTR("Bad field")
#define kWDispatcherBadBody NSTR("Bad parameters dictionary")
#define kWDispatcherNotValidated NSTR("Fields not validated")
#define kWDispatcherSaveFailed NSTR("Failed to save")
#define kWDispatcherNeedsPassword NSTR("Needs the API's password")
#define kWDispatcherSecretNotKept NSTR("Secret not kept")

// Keys that identify an object: a body may only repeat them.
constexpr const char* kWDispatcherIdentityKeys[] = {"serverUid", "agent.machineUID", "uid", "connectionType"};
// The keys of the API forms of SSH servers and RD gateways, and of shared credentials.
constexpr const char* kWDispatcherSSHKeys[] = {"uid",       "host",     "port",       "username",
                                               "auth_type", "password", "passphrase", "private_key"};
constexpr const char* kWDispatcherRDGKeys[] = {
    "uid", "host", "port", "domain", "bypass_local", "use_same_credentials", "username", "password"};
constexpr const char* kWDispatcherCredentialKeys[] = {"uid", "name", "username", "password", "notes"};
// Keys that name a host (NHostEndpoint::isHostText; empty is left to the validation), in settings and
// in the API forms of SSH servers and RD gateways.
constexpr const char* kWDispatcherHostKeys[] = {"address", "ssh.tunnelHost", "rdp.tsgHost", "host"};

WDispatcherImpl::Reply okReply(NObject* object) {
    WDispatcherImpl::Reply reply;
    reply.response = WDispatcherImpl::sendOK(object);
    return reply;
}

// 400 "Bad field" naming the key.
WDispatcherImpl::Reply badField(NString* key) {
    return WDispatcherImpl::errorReply(kWDispatcherBadField, 400, key);
}

// Secrets a client sends are meant to be kept, as when the user ticks "Save password": the computer
// keeps its credentials again. A secret of the body that the save would still not keep (a password of
// another security type than the computer's) answers 400 "Secret not kept" with those keys, so that no
// write is answered as done without landing.
bool keepsSentSecrets(RFBServerSettings* settings, NDictionary* body, NRef<NMutableArray>* lost) {
    NRef<NArray> secrets = settings->secretKeys();
    NRef<NMutableArray> sent = NMutableArray::array();
    NFOREACH(NString, key, body->allKeys().get()) {
        if (key && secrets->containsObject(key.get()) &&
            ncast<NString>(body->objectForKeyNoRetain(key.get())))
            sent->addObject(key.get());
    }
    if (sent->count() == 0) return true;
    settings->setNeedStoreAuth(true);
    NRef<NArray> notKept = settings->secretKeysNotKept();
    *lost = NMutableArray::array();
    NFOREACH(NString, key, sent.get()) {
        if (key && notKept->containsObject(key.get())) (*lost)->addObject(key.get());
    }
    return (*lost)->count() == 0;
}

NRef<NDictionary> uidAnswer(NString* uid) {
    return NMutableDictionary::dictionaryWithObjectForKey(uid ? uid : NSTR(""), NSTR("uid"));
}

bool isIn(NString* key, const char* const* keys, size_t count) {
    const std::string text = key ? key->stdString(NStringEncodingUTF8) : std::string();
    for (size_t i = 0; i < count; ++i)
        if (key && text == keys[i]) return true;
    return false;
}

template <size_t N>
bool isIn(NString* key, const char* const (&keys)[N]) {
    return isIn(key, keys, N);
}

bool isBool(NObject* value) {
    auto* number = ncast<NNumber>(value);
    return number && number->numberType() == NNumberTypeBool;
}

bool isInteger(NObject* value) {
    auto* number = ncast<NNumber>(value);
    return number && number->numberType() != NNumberTypeBool && number->isInteger();
}

// "00:1a:2b:3c:4d:5e" (or with "-") as six bytes; null for any other text.
NRef<NData> macAddressData(NString* text) {
    const std::string mac = text ? text->stdString(NStringEncodingUTF8) : std::string();
    if (mac.size() != kWDispatcherMACLength * 3 - 1) return nullptr;
    unsigned char bytes[kWDispatcherMACLength];
    for (uint64_t i = 0; i < kWDispatcherMACLength; ++i) {
        const char high = mac[i * 3];
        const char low = mac[i * 3 + 1];
        if (!std::isxdigit(static_cast<unsigned char>(high)) ||
            !std::isxdigit(static_cast<unsigned char>(low)))
            return nullptr;
        if (i + 1 < kWDispatcherMACLength && mac[i * 3 + 2] != ':' && mac[i * 3 + 2] != '-') return nullptr;
        bytes[i] = static_cast<unsigned char>(std::stoi(mac.substr(i * 3, 2), nullptr, 16));
    }
    return NData::dataWithBytes(bytes, kWDispatcherMACLength);
}

// The item types of the editor form that edit one settings key, and the kind of value each takes.
enum class FieldKind { Text, Bool, Integer, Number, List, AsStored };
struct FieldType {
    const char* type;
    FieldKind kind;
};
constexpr FieldType kWDispatcherFieldTypes[] = {
    {"string", FieldKind::Text},
    {"password", FieldKind::Text},
    {"multiline", FieldKind::Text},
    {"folderpath", FieldKind::Text},
    {"serverListCategory", FieldKind::Text},
    {"commonCredentialUID", FieldKind::Text},
    {"sshServer", FieldKind::Text},
    {"rdGatewayUID", FieldKind::Text},
    {"bool", FieldKind::Bool},
    {"int", FieldKind::Integer},
    {"range", FieldKind::Number},
    {"multiselect", FieldKind::List},
    {"serverListCategories", FieldKind::List},
    {"select", FieldKind::AsStored},
    {"privatekey", FieldKind::AsStored},
};

const FieldType* fieldType(NString* type) {
    const std::string wanted = type ? type->stdString(NStringEncodingUTF8) : std::string();
    for (const FieldType& entry : kWDispatcherFieldTypes)
        if (type && wanted == entry.type) return &entry;
    return nullptr;
}

// Collects the fields of an editor form (nested forms and sections included): settings key → the
// item that edits it.
void collectFields(QDCommonSettings* settings, NArray* items, NMutableDictionary* fields, int depth) {
    constexpr int kMaxDepth = 8;
    if (!items || depth > kMaxDepth) return;
    NFOREACH(NObject, item, items) {
        if (auto* key = ncast<NString>(item.get())) {
            if (NRef<NDictionary> descriptor = settings->propertyDescriptorForKey(key))
                fields->setObjectForKey(descriptor.get(), key);
            continue;
        }
        auto* dictionary = ncast<NDictionary>(item.get());
        if (!dictionary) continue;
        auto* key = ncast<NString>(dictionary->objectForKeyNoRetain(kQDSettingsItemID));
        if (key && fieldType(ncast<NString>(dictionary->objectForKeyNoRetain(kQDSettingsItemType))))
            fields->setObjectForKey(dictionary, key);
        NFOREACH(NString, entry, dictionary->allKeys().get()) {
            if (auto* nested = ncast<NArray>(dictionary->objectForKeyNoRetain(entry.get())))
                collectFields(settings, nested, fields, depth + 1);
        }
    }
}

}  // namespace

NRef<NMutableArray> WDispatcherImpl::formKeys(QDCommonSettings* settings) {
    NRef<NMutableDictionary> fields = NMutableDictionary::dictionary();
    if (settings)
        collectFields(settings, settings->formModel(kQDSettingsModelKindDesktop, nullptr).get(), fields.get(),
                      0);
    return fields->allKeys();
}

namespace {

// The keys a body may set: the fields of the object's editor form and the keys it describes.
NRef<NDictionary> editorField(QDCommonSettings* settings, NDictionary* formFields, NString* key) {
    if (auto* item = ncast<NDictionary>(formFields->objectForKeyNoRetain(key)))
        return NRef<NDictionary>(item);
    return settings->propertyDescriptorForKey(key);
}

// A host's text, or empty text.
bool isHostValue(NObject* value) {
    auto* host = ncast<NString>(value);
    return host && (host->length() == 0 || NHostEndpoint::isHostText(host));
}

// Whether the body's value has the kind the key is edited as; `stored` receives what to store.
bool acceptValue(QDCommonSettings* settings, NDictionary* field, NString* key, NObject* value,
                 NRef<NObject>* stored) {
    *stored = NRef<NObject>(value);
    if (isIn(key, kWDispatcherHostKeys)) return isHostValue(value);
    if (nisEqualObjects(key, kRFBKeyMacAddress)) {
        *stored = macAddressData(ncast<NString>(value));
        return *stored != nullptr;
    }
    if (nisEqualObjects(key, kRFBKeyCategories)) {
        auto* groups = ncast<NArray>(value);
        if (!groups) return false;
        NFOREACH(NObject, group, groups) {
            if (!ncast<NString>(group.get())) return false;
        }
        return true;
    }
    const FieldType* type =
        field ? fieldType(ncast<NString>(field->objectForKeyNoRetain(kQDSettingsItemType))) : nullptr;
    const FieldKind kind = type ? type->kind : FieldKind::AsStored;
    switch (kind) {
        case FieldKind::Text:
            return ncast<NString>(value) != nullptr;
        case FieldKind::Bool:
            return isBool(value);
        case FieldKind::Integer:
            return isInteger(value);
        case FieldKind::Number:
            return ncast<NNumber>(value) && !isBool(value);
        case FieldKind::List:
            return ncast<NArray>(value) != nullptr;
        case FieldKind::AsStored:
            break;
    }
    if (auto* values = field ? ncast<NArray>(field->objectForKeyNoRetain(kQDSettingsItemValues)) : nullptr)
        if (values->count() > 0) return values->containsObject(value);
    // Any other field: the kind of what it holds now (data given as base64 text).
    NRef<NObject> current = settings->objectForKey(key);
    if (ncast<NData>(current.get())) {
        auto* text = ncast<NString>(value);
        *stored = text ? NRef<NObject>(NBase64::dataWithString(text).get()) : nullptr;
        return *stored != nullptr;
    }
    if (!current) return ncast<NString>(value) || ncast<NNumber>(value);
    if (ncast<NString>(current.get())) return ncast<NString>(value) != nullptr;
    if (isBool(current.get())) return isBool(value);
    if (ncast<NNumber>(current.get())) return ncast<NNumber>(value) && !isBool(value);
    if (ncast<NArray>(current.get())) return ncast<NArray>(value) != nullptr;
    if (ncast<NDictionary>(current.get())) return ncast<NDictionary>(value) != nullptr;
    return false;
}

// The validation findings as JSON: [{"key", "message"}], the keys as the item's API form names them
// when one is given (an SSH server's or RD gateway's).
NRef<NMutableArray> validationDetails(NArray* errors, QDGatewaySettings* apiForm = nullptr) {
    NRef<NMutableArray> details = NMutableArray::array();
    NFOREACH(QDSettingsModelValidateError, error, errors) {
        if (!error) continue;
        NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
        NRef<NString> key = error->key();
        if (NRef<NString> apiKey = apiForm && key ? apiForm->apiKeyForKey(key.get()) : nullptr) key = apiKey;
        if (key) item->setObjectForKey(key.get(), NSTR("key"));
        if (NRef<NString> message = error->message()) item->setObjectForKey(message.get(), NSTR("message"));
        details->addObject(item.get());
    }
    return details;
}

// A body uid must be a text equal to the path's uid (no path uid: no body uid).
bool bodyUidMatches(NDictionary* body, NString* pathUid) {
    NObject* uid = body->objectForKeyNoRetain(NSTR("uid"));
    return !uid || (pathUid && nisEqualObjects(uid, pathUid));
}

}  // namespace

// ---- the method tables ----

WDispatcherImpl::Reply WDispatcherImpl::handlePut(NString* resource, NMutableArray* arguments,
                                                  NObject* body) {
    auto* dictionary = ncast<NDictionary>(body);
    if (nisEqualObjects(resource, NSTR("group"))) return putGroup(arguments, dictionary);
    if (nisEqualObjects(resource, NSTR("computer"))) return putComputer(arguments, dictionary);
    if (nisEqualObjects(resource, NSTR("connection"))) return putConnection(arguments, dictionary);
    if (nisEqualObjects(resource, NSTR("credentials"))) return putCredentials(arguments, dictionary);
    if (nisEqualObjects(resource, NSTR("sshserver"))) return putTunnelServer(arguments, dictionary, true);
    if (nisEqualObjects(resource, NSTR("rdgateway"))) return putTunnelServer(arguments, dictionary, false);
    return errorReply(NSTR("Unknown path for PUT"), 404);
}

WDispatcherImpl::Reply WDispatcherImpl::handleDelete(NString* resource, NMutableArray* arguments) {
    if (nisEqualObjects(resource, NSTR("group"))) return deleteGroup(arguments);
    if (nisEqualObjects(resource, NSTR("computer"))) return deleteComputer(arguments);
    if (nisEqualObjects(resource, NSTR("connection"))) return deleteConnection(arguments);
    if (nisEqualObjects(resource, NSTR("credentials")) || nisEqualObjects(resource, NSTR("sshserver")) ||
        nisEqualObjects(resource, NSTR("rdgateway")))
        return deleteByUid(resource, arguments);
    return errorReply(NSTR("Unknown path"), 404);
}

// ---- shared steps ----

WDispatcherImpl::Reply WDispatcherImpl::saveServer(QDCommonSettings* settings, NObject* success) {
    NRef<QDServerList> list = serverList();
    if (!list) return errorReply(kWDispatcherSaveFailed, 500);
    NResult status = NResultFail;
    NRef<NMutableSet> changed = list->saveServer(settings, &status);
    if (status.failed()) {
        nlog(kWDispatcherChangingTag, this, kNLogLevelWarn, "saving a computer failed [%d].", status.code());
        return errorReply(kWDispatcherSaveFailed, 500);
    }
    list->notifyCategoriesChanged(changed.get(), true);
    return okReply(success);
}

WDispatcherImpl::Reply WDispatcherImpl::applyFields(NDictionary* body, QDCommonSettings* settings) {
    if (NRef<NString> key = hasBasicAuthCredentials() ? nullptr : wKeyNeedingPassword(settings, body))
        return errorReply(kWDispatcherNeedsPassword, 403, key.get());
    NRef<NMutableDictionary> formFields = NMutableDictionary::dictionary();
    NRef<NMutableArray> form = settings->formModel(kQDSettingsModelKindDesktop, nullptr);
    collectFields(settings, form.get(), formFields.get(), 0);
    NFOREACH(NString, key, body->allKeys().get()) {
        if (!key) return badField(NSTR(""));
        NObject* value = body->objectForKeyNoRetain(key.get());
        if (isIn(key.get(), kWDispatcherIdentityKeys)) {
            NRef<NObject> current = settings->objectForKey(key.get());
            if (!nisEqualObjects(current.get(), value)) return badField(key.get());
            continue;
        }
        NRef<NDictionary> field = editorField(settings, formFields.get(), key.get());
        const bool known = nisEqualObjects(key.get(), kRFBKeyNotes) ||
                           nisEqualObjects(key.get(), kRFBKeyCategories) ||
                           nisEqualObjects(key.get(), kRFBKeyMacAddress) || field.get() != nullptr;
        if (!known) return badField(key.get());
        if (ncast<NNull>(value)) {
            (void)settings->setObjectForKey(nullptr, key.get());
            continue;
        }
        NRef<NObject> stored;
        if (!acceptValue(settings, field.get(), key.get(), value, &stored)) return badField(key.get());
        (void)settings->setObjectForKey(stored.get(), key.get());
    }
    NRef<NMutableArray> errors = settings->validate();
    if (errors && errors->count() > 0)
        return errorReply(kWDispatcherNotValidated, 400, validationDetails(errors.get()).get());
    NRef<NMutableArray> lost;
    auto* computer = ncast<RFBServerSettings>(settings);
    if (computer && !keepsSentSecrets(computer, body, &lost))
        return errorReply(kWDispatcherSecretNotKept, 400, lost.get());
    NRef<NString> uid = settings->stringForKey(kRFBKeyServerUid);
    return saveServer(settings, uidAnswer(uid.get()).get());
}

WDispatcherImpl::Reply WDispatcherImpl::setCredentials(RFBServerSettings* settings, NDictionary* body) {
    NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(settings);
    if (!copy) return errorReply(kWDispatcherSaveFailed, 500);
    NRef<NArray> keys = copy->secretKeys();
    NFOREACH(NString, key, body->allKeys().get()) {
        if (!key || !keys->containsObject(key.get())) return badField(key ? key.get() : NSTR(""));
        NObject* value = body->objectForKeyNoRetain(key.get());
        if (!ncast<NString>(value) && !ncast<NNull>(value)) return badField(key.get());
    }
    NFOREACH(NString, key, keys.get()) {
        if (key)
            (void)copy->setObjectForKey(ncast<NString>(body->objectForKeyNoRetain(key.get())), key.get());
    }
    NRef<NMutableArray> lost;
    if (!keepsSentSecrets(copy.get(), body, &lost))
        return errorReply(kWDispatcherSecretNotKept, 400, lost.get());
    return saveServer(copy.get(), nullptr);
}

WDispatcherImpl::Reply WDispatcherImpl::clearCredentials(RFBServerSettings* settings) {
    NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(settings);
    if (!copy) return errorReply(kWDispatcherSaveFailed, 500);
    NRef<NArray> keys = copy->secretKeys();
    NFOREACH(NString, key, keys.get()) {
        if (key) (void)copy->setObjectForKey(nullptr, key.get());
    }
    return saveServer(copy.get(), nullptr);
}

// ---- groups ----

WDispatcherImpl::Reply WDispatcherImpl::putGroup(NMutableArray* arguments, NDictionary* body) {
    if (!body) return errorReply(kWDispatcherBadBody, 400);
    NRef<QDServerList> list = serverList();
    NString* uid = firstArgument(arguments);
    NRef<QDNetScannerStored> group = uid && list ? list->groupScannerWithUid(uid) : nullptr;
    if (uid && !group) return errorReply(NSTR("No group with this UID"), 404);
    NFOREACH(NString, key, body->allKeys().get()) {
        if (nisEqualObjects(key.get(), NSTR("name"))) continue;
        if (nisEqualObjects(key.get(), NSTR("uid")) && bodyUidMatches(body, uid)) continue;
        return badField(key ? key.get() : NSTR(""));
    }
    NObject* value = body->objectForKeyNoRetain(NSTR("name"));
    if (!value) return errorReply(NSTR("No new name specified"), 400);
    if (!ncast<NString>(value)) return badField(NSTR("name"));
    // Named as the window names groups: trimmed, and no other group's name.
    NRef<NMutableString> trimmed = ncast<NString>(value)->stringByTrimmingWhitespace();
    NString* name = trimmed.get();
    if (name->length() == 0) return errorReply(NSTR("No new name specified"), 400);
    if (list && list->isGroupNameTaken(name, uid))
        return errorReply(NSTR("Group name already used"), 400, NSTR("name"));
    if (group) {
        if (nisEqualObjects(uid, kQDServerStorageAllServersUID))
            return errorReply(NSTR("Main group cannot be renamed"), 400);
        NRef<QDNetScannerStored> copy = ncast<QDNetScannerStored>(group->copy());
        if (!copy) return errorReply(kWDispatcherSaveFailed, 500);
        copy->setName(name);
        list->replaceScanner(copy.get());
        return okReply(nullptr);
    }
    if (!list) return errorReply(kWDispatcherSaveFailed, 500);
    NRef<QDNetScannerStored> created = QDNetScannerStored::create(nullptr, name, list.get());
    if (!created) return errorReply(kWDispatcherSaveFailed, 500);
    list->addGroupScanners(NArray::arrayWithObject(created.get()).get());
    if (!list->groupScannerWithUid(created->uid().get())) return errorReply(kWDispatcherSaveFailed, 500);
    return okReply(uidAnswer(created->uid().get()).get());
}

WDispatcherImpl::Reply WDispatcherImpl::deleteGroup(NMutableArray* arguments) {
    if (!arguments || arguments->count() != 1) return errorReply(NSTR("Group UID is expected"), 404);
    NRef<QDServerList> list = serverList();
    NString* uid = firstArgument(arguments);
    NRef<QDNetScannerStored> group = uid && list ? list->groupScannerWithUid(uid) : nullptr;
    if (!group) return errorReply(NSTR("No group with this UID"), 404);
    if (nisEqualObjects(uid, kQDServerStorageAllServersUID))
        return errorReply(NSTR("Main group cannot be removed"), 400);
    list->removeScanner(group.get());
    return okReply(nullptr);
}

// ---- cloud computers ----

WDispatcherImpl::Reply WDispatcherImpl::putComputer(NMutableArray* arguments, NDictionary* body) {
    NRef<NString> computer;
    NRef<NString> subsettings;
    NRef<NString> subpath;
    if (!parseComputerPath(arguments, &computer, &subsettings, &subpath))
        return errorReply(NSTR("Bad path"), 404);
    if (!body) return errorReply(kWDispatcherBadBody, 400);
    NRef<QDServerList> list = serverList();
    NRef<QDCloudSettings> cloud = list ? list->serverWithMachineUID(computer.get()) : nullptr;
    if (!cloud) return errorReply(NSTR("Machine not found"), 404);
    if (!subsettings && !subpath) {
        NRef<QDCloudSettings> copy = ncast<QDCloudSettings>(cloud->copy());
        if (!copy) return errorReply(kWDispatcherSaveFailed, 500);
        return applyFields(body, copy.get());
    }
    NRef<RFBServerSettings> settings =
        subsettings ? list->cloudSettingsForServer(subsettings.get(), nullptr) : nullptr;
    if (!settings) return errorReply(NSTR("Subsettings not found"), 404);
    if (nisEqualObjects(subpath.get(), NSTR("credentials"))) return setCredentials(settings.get(), body);
    NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(settings.get());
    if (!copy) return errorReply(kWDispatcherSaveFailed, 500);
    return applyFields(body, copy.get());
}

WDispatcherImpl::Reply WDispatcherImpl::deleteComputer(NMutableArray* arguments) {
    if (!arguments || arguments->count() == 0) return errorReply(NSTR("Missing computer id"), 404);
    NRef<QDServerList> list = serverList();
    NString* computer = firstArgument(arguments);
    NRef<QDCloudSettings> cloud = computer && list ? list->serverWithMachineUID(computer) : nullptr;
    if (!cloud) return errorReply(NSTR("Wrong computer id"), 404);
    if (arguments->count() == 1) {
        list->removeServerWithUid(cloud->serverUid().get(), true);
        return okReply(nullptr);
    }
    auto* subsettings = ncast<NString>(arguments->objectAtIndexNoRetain(1));
    NRef<RFBServerSettings> settings =
        subsettings ? list->cloudSettingsForServer(subsettings, nullptr) : nullptr;
    if (!settings) return errorReply(NSTR("Unknown computer subpath"), 404);
    if (arguments->count() == 2) {
        list->removeCloudSubsetting(subsettings);
        return okReply(nullptr);
    }
    if (arguments->count() == 3 && nisEqualObjects(arguments->objectAtIndexNoRetain(2), NSTR("credentials")))
        return clearCredentials(settings.get());
    return errorReply(NSTR("Unknown subsetting subpath"), 404);
}

// ---- stored connections ----

WDispatcherImpl::Reply WDispatcherImpl::putConnection(NMutableArray* arguments, NDictionary* body) {
    if (!body) return errorReply(kWDispatcherBadBody, 400);
    if (!arguments || arguments->count() == 0) return createConnection(body);
    if (body->objectForKeyNoRetain(NSTR("protocol")))
        return errorReply(NSTR("Connection protocol cannot be modified"), 400);
    NRef<QDServerList> list = serverList();
    NString* uid = firstArgument(arguments);
    NRef<RFBServerSettings> settings =
        ncast<RFBServerSettings>(uid && list ? list->serverWithUid(uid) : nullptr);
    if (!settings) return errorReply(NSTR("Connection not found"), 404);
    if (arguments->count() > 1) {
        if (arguments->count() == 2 &&
            nisEqualObjects(arguments->objectAtIndexNoRetain(1), NSTR("credentials")))
            return setCredentials(settings.get(), body);
        return errorReply(NSTR("Unknown subpath"), 404);
    }
    NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(settings.get());
    if (!copy) return errorReply(kWDispatcherSaveFailed, 500);
    return applyFields(body, copy.get());
}

WDispatcherImpl::Reply WDispatcherImpl::createConnection(NDictionary* body) {
    NObject* protocol = body->objectForKeyNoRetain(NSTR("protocol"));
    if (!protocol) return errorReply(NSTR("Field 'protocol' is required"), 400);
    NObject* name = body->objectForKeyNoRetain(kRFBKeyName);
    if (!name) return errorReply(NSTR("Field 'name' is required"), 400);
    NObject* address = body->objectForKeyNoRetain(kRFBKeyAddress);
    if (!address) return errorReply(NSTR("Field 'address' is required"), 400);
    NRef<NString> type = connectionTypeForProtocol(ncast<NString>(protocol));
    if (!type) return errorReply(NSTR("Field 'protocol' is invalid"), 400);
    if (!ncast<NString>(name)) return badField(kRFBKeyName);
    if (!ncast<NString>(address)) return badField(kRFBKeyAddress);
    NRef<QDServerList> list = serverList();
    NRef<QDServerStorage> storage = list ? list->storage() : nullptr;
    NRef<NKeychain> keychain = storage ? NRef<NKeychain>(storage->keychain().get()) : nullptr;
    if (!keychain && list) keychain = list->keychain();
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        type.get(), ncast<NString>(name), ncast<NString>(address), keychain.get());
    if (!settings) return errorReply(kWDispatcherSaveFailed, 500);
    // The protocol chose the class; the rest of the body is written like any change.
    NRef<NMutableDictionary> fields = NMutableDictionary::dictionaryWithDictionary(body);
    fields->removeObjectForKey(NSTR("protocol"));
    return applyFields(fields.get(), settings.get());
}

WDispatcherImpl::Reply WDispatcherImpl::deleteConnection(NMutableArray* arguments) {
    if (!arguments || arguments->count() == 0) return errorReply(NSTR("Missing uid"), 404);
    NRef<QDServerList> list = serverList();
    NString* uid = firstArgument(arguments);
    NRef<RFBServerSettings> settings =
        ncast<RFBServerSettings>(uid && list ? list->serverWithUid(uid) : nullptr);
    if (!settings) return errorReply(NSTR("Connection not found"), 404);
    if (arguments->count() == 1) {
        list->removeServerWithUid(uid, false);
        return okReply(nullptr);
    }
    if (arguments->count() == 2 && nisEqualObjects(arguments->objectAtIndexNoRetain(1), NSTR("credentials")))
        return clearCredentials(settings.get());
    return errorReply(NSTR("Unknown subpath"), 404);
}

// ---- shared credentials, SSH servers and RD gateways ----

WDispatcherImpl::Reply WDispatcherImpl::putCredentials(NMutableArray* arguments, NDictionary* body) {
    if (!body) return errorReply(kWDispatcherBadBody, 400);
    NRef<QDServerList> list = serverList();
    NRef<QDServerStorage> storage = list ? list->storage() : nullptr;
    if (!storage) return errorReply(kWDispatcherSaveFailed, 500);
    NString* uid = firstArgument(arguments);
    NRef<QDCommonCredential> credential;
    if (uid) {
        credential = storage->commonCredentialWithUid(uid, true);
        if (!credential) return errorReply(NSTR("No credentials with this UID"), 404);
    } else {
        credential = QDCommonCredential::credentialWithKeychain(storage->keychain().get());
    }
    NFOREACH(NString, key, body->allKeys().get()) {
        if (!key || !isIn(key.get(), kWDispatcherCredentialKeys)) return badField(key ? key.get() : NSTR(""));
        NObject* value = body->objectForKeyNoRetain(key.get());
        if (nisEqualObjects(key.get(), NSTR("uid"))) {
            if (!bodyUidMatches(body, uid)) return badField(key.get());
            continue;
        }
        if (ncast<NNull>(value)) {
            (void)credential->setObjectForKey(nullptr, key.get());
            continue;
        }
        if (!ncast<NString>(value)) return badField(key.get());
        (void)credential->setObjectForKey(value, key.get());
    }
    NRef<NMutableArray> errors = credential->validate();
    if (errors && errors->count() > 0)
        return errorReply(kWDispatcherNotValidated, 400, validationDetails(errors.get()).get());
    NResult saved = storage->saveCommonCredential(credential.get());
    if (saved.failed()) return errorReply(kWDispatcherSaveFailed, 500);
    list->commonCredentialsObservers().perform(list);
    return okReply(uid ? nullptr : uidAnswer(credential->uid().get()).get());
}

WDispatcherImpl::Reply WDispatcherImpl::putTunnelServer(NMutableArray* arguments, NDictionary* body,
                                                        bool ssh) {
    if (!body) return errorReply(kWDispatcherBadBody, 400);
    NRef<QDServerList> list = serverList();
    NRef<QDServerStorage> storage = list ? list->storage() : nullptr;
    if (!storage) return errorReply(kWDispatcherSaveFailed, 500);
    NString* uid = firstArgument(arguments);
    NRef<QDGatewaySettings> item;
    if (uid) {
        if (ssh)
            item = storage->sshServerWithUid(uid, true);
        else
            item = storage->rdGatewayWithUid(uid, true);
        if (!item)
            return errorReply(ssh ? NSTR("No sshserver with this UID") : NSTR("No rdgateway with this UID"),
                              404);
    } else if (ssh) {
        item = SSHServerSettings::itemWithKeychain(storage->keychain().get());
    } else {
        item = RDGServerSettings::itemWithKeychain(storage->keychain().get());
    }
    // A null is the same as leaving the key out: the item loses that value.
    NRef<NMutableDictionary> values = NMutableDictionary::dictionary();
    NFOREACH(NString, key, body->allKeys().get()) {
        const bool known =
            key && (ssh ? isIn(key.get(), kWDispatcherSSHKeys) : isIn(key.get(), kWDispatcherRDGKeys));
        if (!known) return badField(key ? key.get() : NSTR(""));
        if (nisEqualObjects(key.get(), NSTR("uid")) && !bodyUidMatches(body, uid)) return badField(key.get());
        NObject* value = body->objectForKeyNoRetain(key.get());
        if (isIn(key.get(), kWDispatcherHostKeys) && !ncast<NNull>(value) && !isHostValue(value))
            return badField(key.get());
        if (!ncast<NNull>(value)) values->setObjectForKey(value, key.get());
    }
    if (NRef<NString> key =
            uid && !hasBasicAuthCredentials() ? wTunnelKeyNeedingPassword(item.get(), values.get()) : nullptr)
        return errorReply(kWDispatcherNeedsPassword, 403, key.get());
    // The item keeps its UID (the settings classes drop a UID the dictionary leaves out).
    if (NRef<NString> own = item->uid()) values->setObjectForKey(own.get(), NSTR("uid"));
    NRef<NString> refused;
    const NResult taken = item->setValuesFromAPIDictionary(values.get(), &refused);
    if (taken == NResultInvalidArguments) return badField(refused ? refused.get() : NSTR(""));
    if (taken.failed()) return errorReply(NSTR("Failure on credential import"), 400);
    NRef<NMutableArray> errors = item->validate();
    if (errors && errors->count() > 0)
        return errorReply(kWDispatcherNotValidated, 400, validationDetails(errors.get(), item.get()).get());
    NResult saved = ssh ? storage->saveSSHServer(ncast<SSHServerSettings>(item.get()))
                        : storage->saveRDGateway(ncast<RDGServerSettings>(item.get()));
    if (saved.failed()) {
        nlog(kWDispatcherChangingTag, this, kNLogLevelWarn, "saving %s %N failed [%d].",
             ssh ? "an SSH server" : "an RD gateway", item->uid().get(), saved.code());
        return errorReply(kWDispatcherSaveFailed, 500);
    }
    if (ssh)
        list->sshServersObservers().perform(list);
    else
        list->rdGatewaysObservers().perform(list);
    return okReply(uid ? nullptr : uidAnswer(item->uid().get()).get());
}

WDispatcherImpl::Reply WDispatcherImpl::deleteByUid(NString* resource, NMutableArray* arguments) {
    NString* uid = firstArgument(arguments);
    if (!uid) return errorReply(NSTR("Missing uid"), 404);
    NRef<QDServerList> list = serverList();
    NResult status = NResultFail;
    NString* missing = nullptr;
    if (nisEqualObjects(resource, NSTR("credentials"))) {
        missing = NSTR("Credentials not found");
        if (list) status = list->removeCommonCredential(uid, true);
    } else if (nisEqualObjects(resource, NSTR("sshserver"))) {
        missing = NSTR("SSH server not found");
        if (list) status = list->removeSSHServer(uid, true);
    } else {
        missing = NSTR("RD gateway not found");
        if (list) status = list->removeRDGateway(uid, true);
    }
    if (status.failed()) return errorReply(missing, 404);
    return okReply(nullptr);
}

#undef kWDispatcherBadField
#undef kWDispatcherBadBody
#undef kWDispatcherNotValidated
#undef kWDispatcherSaveFailed
#undef kWDispatcherNeedsPassword
#undef kWDispatcherSecretNotKept
