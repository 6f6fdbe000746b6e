// Settings from connection links: turns a link of one of the program's own schemes ("quendal",
// "qarvodesktop", "corvendconnect", "corvendconnect2", or no scheme), whose "type" parameter names the
// protocol, or a plain protocol link ("vnc", "rdp", "turbo" = rdp, "qdp", "tarn", "qdp_ft", "ft") into a
// new, unsaved computer of the right protocol class, with the link's parameters applied.
//
// - A host ending in the cloud domain suffix (or the web domain suffix) carries a cloud machine uid.
//   A link may instead name a gateway server as its host and the machine in "machineuid"; such a
//   gateway (https, the link's host, port and path) is used only when its host is one of the trusted
//   gateway hosts, or after the caller's confirmation asked the user. A confirmed gateway is marked on
//   the settings ("cloudGSURLChosenByLink", memory only): the connection then sends it only the
//   link's one-time token, never the stored account's credentials.
// - The parameters are logged at debug level with every password, access code and token replaced by
//   "<REDACTED>".
// - Failures are `NError`s (code NResultFail) with the text shown to the user: "Host is not set",
//   "Invalid Computer ID", "URL must contain 'type' parameter", "Unknown connection type '<name>'",
//   and for a gateway that is neither trusted nor confirmed "The link names a gateway server that is
//   not trusted: <host>".
//
// Stateless apart from the trusted-host list (set at start-up, before links are read). Log tag
// "QDSettingsFromURL".
#pragma once

#include <cstdint>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NURL.h"
#include "security/NKeychain.h"
#include "settings/RFBServerSettings.h"

// The product's web domain: a host "<uid>" + this suffix names a cloud computer too.
#define kQDWebDomainSuffix NSTR(".connect.quendal.com")
// The gateway server the program itself talks to.
#define kQDDefaultGatewayHost NSTR("gs.quendal-cloud.net")
// Marks a gateway address a link chose (in memory only, never saved).
#define kRFBKeyCloudGSURLChosenByLink NSTR("cloudGSURLChosenByLink")

// The flag or-ed into the flags word when the link asks for a file-transfer session.
constexpr uint32_t kQDSettingsFromURLFileTransfer = 4;

// Asked with the gateway address a link names when its host is not a trusted one; true lets the
// connection use it.
using QDGatewayConfirmation = bool (*)(NString* gatewayURL, void* context);

struct QDSettingsFromURLOptions {
    NKeychain* keychain = nullptr;
    QDGatewayConfirmation confirmGateway = nullptr;
    void* confirmContext = nullptr;
};

class QDSettingsFromURL {
public:
    // Every query and fragment parameter (text values), then the URL's own parts "urlScheme",
    // "urlHost", "urlUser", "urlPassword", "urlPort" (a number), "urlPath" where present.
    static NRef<NMutableDictionary> urlParameters(NURL* url);
    // The parameters of the URL, then applyProtocolParameters.
    static NRef<RFBServerSettings> settingsWithURLString(NURL* url, NRef<NError>* error, uint32_t* flags,
                                                         const QDSettingsFromURLOptions& options = {});
    // settingsWithURL, then the settings' applyURLParameters with the whole dictionary.
    static NRef<RFBServerSettings> applyProtocolParameters(NDictionary* parameters, NRef<NError>* error,
                                                           uint32_t* flags,
                                                           const QDSettingsFromURLOptions& options = {});
    // The settings object the parameters name (nothing applied yet), or null with the error.
    static NRef<RFBServerSettings> settingsWithURL(NDictionary* parameters, NRef<NError>* error,
                                                   uint32_t* flags,
                                                   const QDSettingsFromURLOptions& options = {});

    // The hosts whose gateway a link may name without asking (exact, ignoring case). Default:
    // "gs.quendal-cloud.net". A null list restores the default.
    static void setTrustedGatewayHosts(NArray* hosts);
    static bool isTrustedGatewayHost(NString* host);
    // True when the settings' gateway address came from a link and was confirmed by the user.
    static bool gatewayChosenByLink(RFBServerSettings* settings);
    // The parameters as logged: the secrets' values replaced by "<REDACTED>".
    static NRef<NMutableDictionary> redactedParameters(NDictionary* parameters);
};
