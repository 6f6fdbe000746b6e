// The RDP parameters of connection URLs: credentials, the port, the desktop size, colour depth and
// performance switches, scale, the inline gateway, redirection, codecs, RemoteApp and the start-up
// program. Absent parameters leave their keys as they are.
#include <initializer_list>
#include <string>

#include "foundation/containers/NNumber.h"
#include "settings/RDPSettings.h"

namespace {

#define kURLRDPUsername NSTR("rdpUsername")
#define kURLRDPPassword NSTR("rdpPassword")
// The user and password of the link itself (QDSettingsFromURL::urlParameters).
#define kURLLinkUser NSTR("urlUser")
#define kURLLinkPassword NSTR("urlPassword")
#define kURLRDPDomain NSTR("rdpDomain")
#define kURLRDGUsername NSTR("rdgUsername")
#define kURLRDGPassword NSTR("rdgPassword")
#define kURLRDGDomain NSTR("rdgDomain")
#define kURLPort NSTR("urlPort")
#define kURLPortFallback NSTR("port")
#define kURLRDGHost NSTR("rdgHost")
#define kURLRDGPort NSTR("rdgPort")
#define kURLH264 NSTR("h264")

struct URLChoice {
    const char* word;
    NString* value;
};

struct Switch {
    NString* parameter;
    NString* key;
};

struct TextParameter {
    NString* parameter;
    NString* key;
};

// The text with its %XX escapes decoded (a link's user and password come as written in the link); the
// text as it is when an escape is malformed or the result is not UTF-8.
NRef<NString> percentDecoded(NString* text) {
    const char* utf8 = text ? text->UTF8String() : nullptr;
    if (!utf8) return NRef<NString>(text);
    std::string bytes;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (const char* p = utf8; *p; ++p) {
        if (*p != '%') {
            bytes += *p;
            continue;
        }
        const int high = hex(p[1]), low = high < 0 ? -1 : hex(p[2]);
        if (high < 0 || low < 0) return NRef<NString>(text);
        bytes += static_cast<char>(high * 16 + low);
        p += 2;
    }
    NRef<NString> decoded = NString::stringWithUTF8String(bytes.c_str());
    return decoded && bytes.find('\0') == std::string::npos ? decoded : NRef<NString>(text);
}

NRef<NString> urlTextParameter(NDictionary* parameters, NString* name) {
    return parameters->objectOfClassForKey<NString>(name);
}

// A whole decimal number that fits in 32 bits, else false.
bool strictNumber(NDictionary* parameters, NString* name, int32_t* value) {
    NRef<NString> text = urlTextParameter(parameters, name);
    return text && text->getIntValue(10, value) == NResultOK;
}

// The value of the choices the parameter names exactly (case matters), else null.
NString* chooseWord(NDictionary* parameters, NString* name, std::initializer_list<URLChoice> choices) {
    NRef<NString> text = urlTextParameter(parameters, name);
    if (!text) return nullptr;
    for (const URLChoice& choice : choices)
        if (text->isEqual(NString::stringWithUTF8String(choice.word).get())) return choice.value;
    return nullptr;
}

// A number's int value, a text's decimal value (0 when it is no number); false for anything else.
bool intValueOf(NObject* value, int32_t* out) {
    if (NNumber* number = ncast<NNumber>(value)) {
        *out = number->intValue();
        return true;
    }
    if (NString* text = ncast<NString>(value)) {
        *out = text->intValue();
        return true;
    }
    return false;
}

}  // namespace

bool RDPSettings::setBoolFromURLParameter(NDictionary* parameters, NString* name, NString* key) {
    NRef<NString> text = parameters ? urlTextParameter(parameters, name) : nullptr;
    if (!text) return false;
    (void)setBoolForKey(text->intValue() != 0, key);  // always 0
    return true;
}

void RDPSettings::applyURLParameters(NDictionary* parameters) {
    if (!parameters) return;
    applyURLCredentials(parameters);
    applyURLDisplay(parameters);
    applyURLPerformance(parameters);
    applyURLRedirection(parameters);
    applyURLPrograms(parameters);
    RFBServerSettings::applyURLParameters(parameters);
}

void RDPSettings::applyURLCredentials(NDictionary* parameters) {
    // The parameters, else the link's own user and password ("rdp://user:password@host").
    NRef<NString> user = urlTextParameter(parameters, kURLRDPUsername);
    NRef<NString> linkSecret;
    if (!user) {
        user = percentDecoded(urlTextParameter(parameters, kURLLinkUser).get());
        if (user && user->length() == 0) user = nullptr;
        if (user) linkSecret = percentDecoded(urlTextParameter(parameters, kURLLinkPassword).get());
    }
    if (user) {
        // Loaded first, so that a later load cannot overwrite what the link sets.
        loadSecretsIfNeeded();
        (void)setObjectForKey(user.get(), kRDPKeyUsername);  // always 0
        if (NRef<NString> secret = urlTextParameter(parameters, kURLRDPPassword))
            (void)setObjectForKey(secret.get(), kRDPKeyPassword);  // always 0
        else if (linkSecret)
            (void)setObjectForKey(linkSecret.get(), kRDPKeyPassword);  // always 0
        if (NRef<NString> domain = urlTextParameter(parameters, kURLRDPDomain))
            (void)setObjectForKey(domain.get(), kRDPKeyDomain);  // always 0
    }
    NRef<NString> gatewayUser = urlTextParameter(parameters, kURLRDGUsername);
    if (!gatewayUser) {
        (void)setBoolForKey(true, kRDPKeyTsgUseSameCredentials);  // always 0
        return;
    }
    loadSecretsIfNeeded();
    (void)setBoolForKey(false, kRDPKeyTsgUseSameCredentials);      // always 0
    (void)setObjectForKey(gatewayUser.get(), kRDPKeyTsgUsername);  // always 0
    if (NRef<NString> secret = urlTextParameter(parameters, kURLRDGPassword))
        (void)setObjectForKey(secret.get(), kRDPKeyTsgPassword);  // always 0
    if (NRef<NString> domain = urlTextParameter(parameters, kURLRDGDomain))
        (void)setObjectForKey(domain.get(), kRDPKeyTsgDomain);  // always 0
}

void RDPSettings::applyURLDisplay(NDictionary* parameters) {
    NObject* portValue = parameters->objectForKeyNoRetain(kURLPort);
    if (!portValue) portValue = parameters->objectForKeyNoRetain(kURLPortFallback);
    int32_t portNumber = 0;
    if (intValueOf(portValue, &portNumber)) (void)setIntForKey(portNumber, kRDPKeyPort);  // always 0
    (void)setBoolFromURLParameter(parameters, NSTR("enableNLA"),
                                  kRDPKeyEnableNLA);  // no profile depends on it
    int32_t width = 0;
    int32_t height = 0;
    if (strictNumber(parameters, NSTR("rdpDesktopWidth"), &width) &&
        strictNumber(parameters, NSTR("rdpDesktopHeight"), &height)) {
        (void)setObjectForKey(kRDPSizeCustom, kRDPKeyDesktopSizeProfile);  // always 0
        (void)setLongLongForKey(width, kRDPKeyDesktopWidth);               // always 0
        (void)setLongLongForKey(height, kRDPKeyDesktopHeight);             // always 0
    }
    NString* depth = chooseWord(parameters, NSTR("bpp"), {{"16", NSTR("16")}, {"32", NSTR("32")}});
    if (depth) (void)setLongLongForKey(depth->longLongValue(), kRDPKeyColorDepth);  // always 0
}

void RDPSettings::applyURLPerformance(NDictionary* parameters) {
    const Switch effects[] = {{NSTR("fontSmoothing"), kRDPKeyEnableFontSmoothing},
                              {NSTR("desktopComposition"), kRDPKeyEnableDesktopComposition},
                              {NSTR("wallpaper"), kRDPKeyEnableWallpaper},
                              {NSTR("fullWindowDrag"), kRDPKeyEnableFullWindowDrag},
                              {NSTR("menuAnimations"), kRDPKeyEnableMenuAnimations},
                              {NSTR("theming"), kRDPKeyEnableTheming},
                              {NSTR("cursorShadow"), kRDPKeyEnableCursorShadow},
                              {NSTR("cursorBlinking"), kRDPKeyEnableCursorSettings}};
    bool anyEffect = false;
    for (const Switch& effect : effects)
        anyEffect = setBoolFromURLParameter(parameters, effect.parameter, effect.key) || anyEffect;
    if (anyEffect) (void)setObjectForKey(kRDPPerformanceCustom, kRDPKeyPerformanceProfile);  // always 0
    NString* scale = chooseWord(parameters, NSTR("scale"),
                                {{"auto", kRDPScaleAuto},
                                 {"100", kRDPScale100},
                                 {"125", kRDPScale125},
                                 {"150", kRDPScale150},
                                 {"175", kRDPScale175},
                                 {"200", kRDPScale200}});
    if (scale) (void)setObjectForKey(scale, kRDPKeyDesktopScaleProfile);               // always 0
    (void)setBoolFromURLParameter(parameters, NSTR("ignoreCert"), kRDPKeyIgnoreCert);  // answer not needed
}

void RDPSettings::applyURLRedirection(NDictionary* parameters) {
    if (NRef<NString> host = urlTextParameter(parameters, kURLRDGHost)) {
        (void)setBoolForKey(true, kRDPKeyTsgEnabled);       // always 0
        (void)setObjectForKey(host.get(), kRDPKeyTsgHost);  // always 0
        int32_t gatewayPort = 0;
        if (strictNumber(parameters, kURLRDGPort, &gatewayPort))
            (void)setIntForKey(gatewayPort, kRDPKeyTsgPort);  // always 0
    }
    NString* sound = chooseWord(parameters, NSTR("sound"),
                                {{"none", kRDPSoundNone},
                                 {"remote", kRDPSoundPlayOnComputer},
                                 {"dynamic", kRDPSoundQualityDynamic},
                                 {"high", kRDPSoundQualityHigh},
                                 {"medium", kRDPSoundQualityMedium}});
    if (sound) (void)setObjectForKey(sound, kRDPKeyRedirectSound);  // always 0
    const Switch switches[] = {{NSTR("printers"), kRDPKeyRedirectPrinters},
                               {NSTR("nscodec"), kRDPKeyEnableNSCodec},
                               {NSTR("remotefx"), kRDPKeyEnableRemoteFX}};
    for (const Switch& one : switches)
        (void)setBoolFromURLParameter(parameters, one.parameter, one.key);  // answer not needed
    NString* mode =
        chooseWord(parameters, NSTR("rfxmode"), {{"video", kRDPRemoteFXVideo}, {"image", kRDPRemoteFXImage}});
    if (mode) (void)setObjectForKey(mode, kRDPKeyRemoteFXMode);                  // always 0
    (void)setBoolFromURLParameter(parameters, NSTR("egfx"), kRDPKeyEnableEGFX);  // answer not needed
    NRef<NString> h264 = urlTextParameter(parameters, kURLH264);
    if (h264 && h264->intValue() == 0) (void)setBoolForKey(true, kRDPKeyDisableEGFXH264);  // always 0
    (void)setBoolFromURLParameter(parameters, NSTR("retina"), kRDPKeyOptimizeForRetina);  // answer not needed
}

void RDPSettings::applyURLPrograms(NDictionary* parameters) {
    (void)setBoolFromURLParameter(parameters, NSTR("remoteAppMode"),
                                  kRDPKeyRemoteAppMode);  // answer not needed
    const TextParameter texts[] = {{NSTR("remoteAppProgram"), kRDPKeyRemoteAppProgram},
                                   {NSTR("remoteAppCmdLine"), kRDPKeyRemoteAppCmdLine},
                                   {NSTR("remoteAppWorkDir"), kRDPKeyRemoteAppWorkDir},
                                   {NSTR("altShell"), kRDPKeyAlternateShell},
                                   {NSTR("shellWorkDir"), kRDPKeyShellWorkingDirectory}};
    for (const TextParameter& one : texts)
        if (NRef<NString> value = urlTextParameter(parameters, one.parameter))
            (void)setObjectForKey(value.get(), one.key);  // always 0
    NString* files =
        chooseWord(parameters, NSTR("redirectFiles"),
                   {{"all", kRDPDisksAll}, {"home", kRDPDisksHome}, {"documents", kRDPDisksDocuments}});
    if (files) (void)setObjectForKey(files, kRDPKeyRedirectFilesMode);  // always 0
}

#undef kURLRDPUsername
#undef kURLRDPPassword
#undef kURLLinkUser
#undef kURLLinkPassword
#undef kURLRDPDomain
#undef kURLRDGUsername
#undef kURLRDGPassword
#undef kURLRDGDomain
#undef kURLPort
#undef kURLPortFallback
#undef kURLRDGHost
#undef kURLRDGPort
#undef kURLH264
