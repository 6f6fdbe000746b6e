#include "webapi/WSecretGuard.h"

#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "settings/QDGatewaySettings.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettings.h"
#include "webapi/WDispatcherImpl.h"

namespace {

// Keys naming a stored item whose secrets a computer takes along.
constexpr const char* kWSecretGuardReferences[] = {"commonCredentialUID", "ssh.tunnelUID", "rdpTsg.UID"};
// Keys sharing this computer's files or devices with the remote one.
constexpr const char* kWSecretGuardSharing[] = {
    "rdp.redirectFilesMode", "rdp.redirectDisksCustomFolder", "rdp.redirectDisksCustomFolderBookmark",
    "rdp.enableUSBDR",       "rdp.redirectSoundRecording",    "rdp.redirectPrinters",
};
// Keys deciding where and how a computer connects and whom it trusts: exact names, then prefixes.
constexpr const char* kWSecretGuardRoute[] = {
    "address",       "port",           "securityType",  "tls.pinnedCertificate",
    "rdp.certStore", "rdp.ignoreCert", "rdp.enableNLA", "qdp.authType"};
constexpr const char* kWSecretGuardRoutePrefixes[] = {"agent.", "ssh.", "rdp.tsg"};
constexpr const char kWSecretGuardPortSuffix[] = ".port";

template <size_t N>
bool isOneOf(const std::string& key, const char* const (&keys)[N]) {
    for (const char* each : keys)
        if (key == each) return true;
    return false;
}

bool isRoute(const std::string& key) {
    if (isOneOf(key, kWSecretGuardRoute)) return true;
    for (const char* prefix : kWSecretGuardRoutePrefixes)
        if (key.rfind(prefix, 0) == 0) return true;
    const size_t suffix = sizeof kWSecretGuardPortSuffix - 1;
    return key.size() > suffix && key.compare(key.size() - suffix, suffix, kWSecretGuardPortSuffix) == 0;
}

// A value that shares or names nothing: none, false or 0, an empty text, or no drives.
bool isOff(NObject* value) {
    if (!value || ncast<NNull>(value)) return true;
    if (auto* number = ncast<NNumber>(value)) return number->longLongValue() == 0;
    if (auto* text = ncast<NString>(value)) return text->length() == 0 || text->isEqual(kRDPDisksNone);
    return false;
}

// What the body sets the key to (null for a JSON null).
NObject* bodyValue(NDictionary* body, NString* key) {
    NObject* value = body->objectForKeyNoRetain(key);
    return ncast<NNull>(value) ? nullptr : value;
}

// The computer holds something a new destination would get: a secret of its own, a shared item's
// name, or something of this computer's shared.
bool holdsSecrets(QDCommonSettings* settings) {
    auto* computer = ncast<RFBServerSettings>(settings);
    NRef<NMutableDictionary> secrets = WDispatcherImpl::credentialsOfSettings(computer);
    NRef<NMutableArray> held = secrets->allValues();
    NFOREACH(NObject, secret, held.get()) {
        if (!isOff(secret.get())) return true;
    }
    for (const char* key : kWSecretGuardReferences) {
        NRef<NObject> value = settings->objectForKey(NString::stringWithUTF8String(key).get());
        if (!isOff(value.get())) return true;
    }
    for (const char* key : kWSecretGuardSharing) {
        NRef<NObject> value = settings->objectForKey(NString::stringWithUTF8String(key).get());
        if (!isOff(value.get())) return true;
    }
    return false;
}

}  // namespace

NRef<NString> wKeyNeedingPassword(QDCommonSettings* settings, NDictionary* body) {
    if (!settings || !body) return nullptr;
    int holds = -1;  // asked once, when a route key changes
    NRef<NArray> keys = body->allKeys();
    NFOREACH(NString, key, keys.get()) {
        if (!key) continue;
        const std::string name = nutf8(key.get());
        NObject* value = bodyValue(body, key.get());
        NRef<NObject> current = settings->objectForKey(key.get());
        if (nisEqualObjects(current.get(), value)) continue;
        if (isOneOf(name, kWSecretGuardReferences) || isOneOf(name, kWSecretGuardSharing)) {
            if (!isOff(value)) return key;
            continue;
        }
        if (!isRoute(name)) continue;
        if (holds < 0) holds = holdsSecrets(settings) ? 1 : 0;
        if (holds) return key;
    }
    return nullptr;
}

NRef<NString> wTunnelKeyNeedingPassword(QDGatewaySettings* stored, NDictionary* body) {
    if (!stored || !body) return nullptr;
    NRef<NMutableDictionary> current = stored->apiDictionary();
    for (const char* name : {"host", "port"}) {
        NRef<NString> key = NString::stringWithUTF8String(name);
        if (!nisEqualObjects(current->objectForKeyNoRetain(key.get()), bodyValue(body, key.get())))
            return key;
    }
    NRef<NString> same = NString::stringWithUTF8String("use_same_credentials");
    NObject* wanted = bodyValue(body, same.get());
    if (!isOff(wanted) && isOff(current->objectForKeyNoRetain(same.get()))) return same;
    return nullptr;
}
