// Connection links into settings: the parameter dictionary, the protocol, the direct or cloud
// computer, the gateway the link names and its trust.
#include "settings/QDSettingsFromURL.h"

#include <mutex>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NLocalize.h"

namespace {

const char kQDSettingsFromURLTag[] = "QDSettingsFromURL";

#define kParamScheme NSTR("urlScheme")
#define kParamHost NSTR("urlHost")
#define kParamUser NSTR("urlUser")
#define kParamPassword NSTR("urlPassword")
#define kParamPort NSTR("urlPort")
#define kParamPath NSTR("urlPath")
#define kParamHostFallback NSTR("host")
#define kParamType NSTR("type")
#define kParamMachineUID NSTR("machineuid")
#define kParamToken NSTR("token")
#define kRedacted NSTR("<REDACTED>")

struct Protocol {
    NString* name;
    NString* connectionType;
    bool fileTransfer;
};

const Protocol kProtocols[] = {
    {NSTR("vnc"), kQDConnectionTypeVNC, false},   {NSTR("rdp"), kQDConnectionTypeRDP, false},
    {NSTR("qdp"), kQDConnectionTypeQDP, false},   {NSTR("tarn"), kQDConnectionTypeQDP, false},
    {NSTR("qdp_ft"), kQDConnectionTypeQDP, true}, {NSTR("ft"), kQDConnectionTypeQDP, true},
};

NString* const kOwnSchemes[] = {NSTR("quendal"), NSTR("qarvodesktop"), NSTR("corvendconnect"),
                                NSTR("corvendconnect2")};

std::mutex& trustedLock() {
    static std::mutex lock;
    return lock;
}

NRef<NArray>& trustedHosts() {
    static NRef<NArray> hosts;
    return hosts;
}

NRef<NString> textParameter(NDictionary* parameters, NString* key) {
    return parameters->objectOfClassForKey<NString>(key);
}

bool fail(NRef<NError>* error, NString* text) {
    if (error) *error = NError::errorWithDescription(text);
    return false;
}

NRef<RFBServerSettings> failed(NRef<NError>* error, NString* text) {
    (void)fail(error, text);  // always false
    return nullptr;
}

// A parameter whose value must not reach a log: passwords, access codes, tokens, the master password.
bool isSecretParameter(NString* key) {
    NRef<NMutableString> lower = key->lowercaseString();
    for (NString* word : {NSTR("password"), NSTR("accesscode"), NSTR("token"), NSTR("ticket")})
        if (lower->rangeOfString(word).length > 0) return true;
    return false;
}

// The protocol name of the link: "type" for the own schemes and scheme-less links, else the scheme.
NRef<NString> protocolName(NDictionary* parameters) {
    NRef<NString> scheme = textParameter(parameters, kParamScheme);
    bool own = !scheme;
    for (NString* ownScheme : kOwnSchemes) own = own || scheme->isEqual(ownScheme);
    if (own) return textParameter(parameters, kParamType);
    if (scheme->isEqual(NSTR("turbo"))) return NString::stringWithUTF8String("rdp");
    return scheme;
}

struct Target {
    NRef<NString> host;
    NRef<NString> machineUID;  // null: a direct link
    NRef<NString> gatewayURL;  // null: the program's own gateway
    NRef<NString> gatewayHost;
};

// The gateway a link names by its host, port and path: https://host[:port]/path.
NRef<NString> gatewayAddress(NDictionary* parameters, NString* host) {
    NNumber* port = ncast<NNumber>(parameters->objectForKeyNoRetain(kParamPort));
    NRef<NString> path = textParameter(parameters, kParamPath);
    NRef<NURL> url =
        NURL::URLWithComponents(NSTR("https"), host, port, path.get(), nullptr, nullptr, nullptr);
    return url ? url->absoluteString() : nullptr;
}

bool cloudTarget(NDictionary* parameters, Target* target, NRef<NError>* error) {
    for (NString* suffix : {kQDCloudDomainSuffix, kQDWebDomainSuffix}) {
        if (!target->host->hasSuffix(suffix)) continue;
        NRef<NString> uid = target->host->stringByReplacingOccurrences(suffix, NSTR(""));
        if (uid->length() == 0) return fail(error, NSTR("Invalid Computer ID"));
        target->machineUID = uid;
        return true;
    }
    NRef<NString> uid = textParameter(parameters, kParamMachineUID);
    if (!uid || uid->length() == 0) return true;
    target->machineUID = uid;
    target->gatewayHost = target->host;
    target->gatewayURL = gatewayAddress(parameters, target->host.get());
    if (!target->gatewayURL) return fail(error, NSTR("Invalid gateway address"));
    return true;
}

// True when the gateway the link names may be used: a trusted host, or the user agreed.
bool gatewayAllowed(const Target& target, const QDSettingsFromURLOptions& options, bool* confirmed,
                    NRef<NError>* error) {
    *confirmed = false;
    if (QDSettingsFromURL::isTrustedGatewayHost(target.gatewayHost.get())) return true;
    if (options.confirmGateway && options.confirmGateway(target.gatewayURL.get(), options.confirmContext)) {
        *confirmed = true;
        return true;
    }
    nlog(kQDSettingsFromURLTag, nullptr, kNLogLevelWarn, "link names an untrusted gateway server %N; refused",
         target.gatewayHost.get());
    NRef<NString> format = nlocalize("The link names a gateway server that is not trusted: %N", "URL error");
    return fail(error, NString::stringWithFormat(format.get(), target.gatewayHost.get()).get());
}

NString* connectionTypeFor(NString* name, uint32_t* flags) {
    for (const Protocol& protocol : kProtocols) {
        if (!name->isEqual(protocol.name)) continue;
        if (protocol.fileTransfer && flags) *flags |= kQDSettingsFromURLFileTransfer;
        return protocol.connectionType;
    }
    return nullptr;
}

}  // namespace

NRef<NMutableDictionary> QDSettingsFromURL::urlParameters(NURL* url) {
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (!url) return parameters;
    // The query's parameters, overwritten by the fragment's where both name one.
    if (NRef<NDictionary> query = url->queryParameters()) parameters->addEntriesFromDictionary(query.get());
    struct Part {
        NString* key;
        NRef<NObject> value;
    };
    Part parts[] = {
        {kParamScheme, url->scheme()},     {kParamHost, url->host()}, {kParamUser, url->user()},
        {kParamPassword, url->password()}, {kParamPort, url->port()}, {kParamPath, url->path()},
    };
    for (const Part& part : parts)
        if (part.value) parameters->setObjectForKey(part.value.get(), part.key);
    return parameters;
}

NRef<NMutableDictionary> QDSettingsFromURL::redactedParameters(NDictionary* parameters) {
    NRef<NMutableDictionary> shown =
        parameters ? parameters->mutableDictionaryCopy() : NMutableDictionary::dictionary();
    NRef<NMutableArray> keys = shown->allKeys();
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NString* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
        if (key && isSecretParameter(key)) shown->setObjectForKey(kRedacted, key);
    }
    return shown;
}

NRef<RFBServerSettings> QDSettingsFromURL::settingsWithURLString(NURL* url, NRef<NError>* error,
                                                                 uint32_t* flags,
                                                                 const QDSettingsFromURLOptions& options) {
    NRef<NMutableDictionary> parameters = urlParameters(url);
    return applyProtocolParameters(parameters.get(), error, flags, options);
}

NRef<RFBServerSettings> QDSettingsFromURL::applyProtocolParameters(NDictionary* parameters,
                                                                   NRef<NError>* error, uint32_t* flags,
                                                                   const QDSettingsFromURLOptions& options) {
    NRef<RFBServerSettings> settings = settingsWithURL(parameters, error, flags, options);
    if (settings) settings->applyURLParameters(parameters);
    return settings;
}

NRef<RFBServerSettings> QDSettingsFromURL::settingsWithURL(NDictionary* parameters, NRef<NError>* error,
                                                           uint32_t* flags,
                                                           const QDSettingsFromURLOptions& options) {
    NRef<NMutableDictionary> shown = redactedParameters(parameters);
    nlog(kQDSettingsFromURLTag, nullptr, kNLogLevelDebug, "generating settings with properties: %N",
         shown.get());
    if (flags) *flags = 0;
    if (!parameters) return failed(error, NSTR("Host is not set"));
    Target target;
    // An empty host ("quendal:///?...") counts as none.
    target.host = textParameter(parameters, kParamHost);
    if (!target.host || target.host->length() == 0)
        target.host = textParameter(parameters, kParamHostFallback);
    if (!target.host || target.host->length() == 0) return failed(error, NSTR("Host is not set"));
    if (!cloudTarget(parameters, &target, error)) return nullptr;
    NRef<NString> name = protocolName(parameters);
    if (!name) return failed(error, NSTR("URL must contain 'type' parameter"));
    NString* type = connectionTypeFor(name.get(), flags);
    if (!type) {
        NRef<NString> format = nlocalize("Unknown connection type '%N'", "URL error");
        return failed(error, NString::stringWithFormat(format.get(), name.get()).get());
    }
    bool confirmed = false;
    if (target.gatewayURL && !gatewayAllowed(target, options, &confirmed, error)) return nullptr;
    NRef<RFBServerSettings> settings;
    if (target.machineUID) {
        settings = RFBServerSettings::cloudSettingsWithConnectionType(
            type, target.machineUID.get(), target.machineUID.get(), options.keychain);
        if (target.gatewayURL) settings->setCloudGSURL(target.gatewayURL.get());
        if (confirmed)
            settings->dictionary()->setObjectForKey(NNumber::trueNumber().get(),
                                                    kRFBKeyCloudGSURLChosenByLink);
    } else {
        settings = RFBServerSettings::settingsWithConnectionType(type, target.host.get(), target.host.get(),
                                                                 options.keychain);
    }
    if (NRef<NString> token = textParameter(parameters, kParamToken))
        settings->setCloudConnectToken(token.get());
    return settings;
}

void QDSettingsFromURL::setTrustedGatewayHosts(NArray* hosts) {
    std::lock_guard<std::mutex> hold(trustedLock());
    trustedHosts() = NRef<NArray>(hosts);
}

bool QDSettingsFromURL::isTrustedGatewayHost(NString* host) {
    if (!host) return false;
    NRef<NArray> hosts;
    {
        std::lock_guard<std::mutex> hold(trustedLock());
        hosts = trustedHosts();
    }
    if (!hosts) return host->compareOptions(kQDDefaultGatewayHost, kNStringCaseInsensitive) == 0;
    for (uint64_t i = 0; i < hosts->count(); ++i) {
        NString* trusted = ncast<NString>(hosts->objectAtIndexNoRetain(i));
        if (trusted && host->compareOptions(trusted, kNStringCaseInsensitive) == 0) return true;
    }
    return false;
}

bool QDSettingsFromURL::gatewayChosenByLink(RFBServerSettings* settings) {
    NNumber* flag =
        settings ? ncast<NNumber>(settings->dictionary()->objectForKeyNoRetain(kRFBKeyCloudGSURLChosenByLink))
                 : nullptr;
    return flag && flag->boolValue();
}

#undef kParamScheme
#undef kParamHost
#undef kParamUser
#undef kParamPassword
#undef kParamPort
#undef kParamPath
#undef kParamHostFallback
#undef kParamType
#undef kParamMachineUID
#undef kParamToken
#undef kRedacted
