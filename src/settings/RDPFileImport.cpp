// Reading ".rdp" files into RDP settings: the text and property-list forms, the address entries and
// the table of the entries applied one by one.
#include "settings/RDPFileImport.h"

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NPropertyList.h"

namespace {

const char kRDPFileImportTag[] = "RDPFileImport";

constexpr char16_t kByteOrderMark = 0xFEFF;

#define kEntryFullAddress NSTR("full address")
#define kEntryServerPort NSTR("server port")
#define kEntryConnectionString NSTR("ConnectionString")

// How an entry changes the settings.
enum class Effect {
    kBool,     // number: its bool value under the key
    kNotBool,  // number: the opposite
    kText,     // text: under the key
    kNothing,  // recognised, nothing set
    kSpecial,  // a function of its own
};

struct Values {
    NNumber* number;
    NString* text;
    NObject* raw;
};

struct ImportState {
    RDPSettings* settings;
    int32_t width = 0;
    int32_t height = 0;
};

using Special = void (*)(ImportState& state, const Values& values);

struct Rule {
    const char* name;
    Effect effect;
    NString* key;
    Special special;
};

void driveRedirection(ImportState& state, const Values& values) {
    if (!values.number) return;
    NString* modes[] = {nullptr, kRDPDisksAll, kRDPDisksHome, kRDPDisksDocuments};
    int64_t mode = values.number->longLongValue();
    if (mode >= 1 && mode <= 3)
        (void)state.settings->setObjectForKey(modes[mode], kRDPKeyRedirectFilesMode);  // 0
}

void desktopSizeDictionary(ImportState& state, const Values& values) {
    NDictionary* size = ncast<NDictionary>(values.raw);
    NNumber* width = size ? ncast<NNumber>(size->objectForKeyNoRetain(NSTR("DesktopWidth"))) : nullptr;
    NNumber* height = size ? ncast<NNumber>(size->objectForKeyNoRetain(NSTR("DesktopHeight"))) : nullptr;
    if (width && height)
        RDPFileImport::desktopSizeProfileForSize(width->intValue(), height->intValue(), state.settings);
}

void desktopWidth(ImportState& state, const Values& values) {
    if (values.number) state.width = values.number->intValue();
}

void desktopHeight(ImportState& state, const Values& values) {
    if (values.number) state.height = values.number->intValue();
}

void compression(ImportState& state, const Values& values) {
    if (values.number)
        (void)state.settings->setIntForKey(values.number->boolValue() ? 1 : 0, kRDPKeyCompression);  // 0
}

void sessionBpp(ImportState& state, const Values& values) {
    if (values.number)
        (void)state.settings->setIntForKey(values.number->intValue(), kRDPKeyColorDepth);  // always 0
}

void colorDepth(ImportState& state, const Values& values) {
    constexpr int64_t kHighColor = 1;
    if (!values.number) return;
    (void)state.settings->setIntForKey(values.number->longLongValue() == kHighColor ? 16 : 32,
                                       kRDPKeyColorDepth);  // always 0
}

void audioMode(ImportState& state, const Values& values) {
    if (!values.number) return;
    NString* modes[] = {kRDPSoundQualityDynamic, kRDPSoundPlayOnComputer, kRDPSoundNone};
    int64_t mode = values.number->longLongValue();
    if (mode >= 0 && mode <= 2)
        (void)state.settings->setObjectForKey(modes[mode], kRDPKeyRedirectSound);  // always 0
}

void gatewayHost(ImportState& state, const Values& values) {
    if (!values.text) return;
    RDPFileImport::HostAndPort split = RDPFileImport::splitHostAndPort(values.text);
    if (split.host) (void)state.settings->setObjectForKey(split.host.get(), kRDPKeyTsgHost);  // always 0
    if (split.port) (void)state.settings->setObjectForKey(split.port.get(), kRDPKeyTsgPort);  // always 0
    (void)state.settings->setBoolForKey(true, kRDPKeyTsgEnabled);                             // always 0
}

const Rule kRules[] = {
    {"redirectprinters", Effect::kBool, kRDPKeyRedirectPrinters, nullptr},
    {"PrinterRedirection", Effect::kBool, kRDPKeyRedirectPrinters, nullptr},
    {"redirectdrives", Effect::kNothing, nullptr, nullptr},
    {"DriveRedirectionMode", Effect::kSpecial, nullptr, driveRedirection},
    {"DesktopSize", Effect::kSpecial, nullptr, desktopSizeDictionary},
    {"desktopwidth", Effect::kSpecial, nullptr, desktopWidth},
    {"desktopheight", Effect::kSpecial, nullptr, desktopHeight},
    {"compression", Effect::kSpecial, nullptr, compression},
    {"session bpp", Effect::kSpecial, nullptr, sessionBpp},
    {"ColorDepth", Effect::kSpecial, nullptr, colorDepth},
    {"audiomode", Effect::kSpecial, nullptr, audioMode},
    {"AudioRedirectionMode", Effect::kSpecial, nullptr, audioMode},
    {"audioqualitymode", Effect::kNothing, nullptr, nullptr},
    {"audiocapturemode", Effect::kBool, kRDPKeyRedirectSoundRecording, nullptr},
    {"disable wallpaper", Effect::kNotBool, kRDPKeyEnableWallpaper, nullptr},
    {"Wallpaper", Effect::kBool, kRDPKeyEnableWallpaper, nullptr},
    {"allow font smoothing", Effect::kBool, kRDPKeyEnableFontSmoothing, nullptr},
    {"FontSmoothing", Effect::kBool, kRDPKeyEnableFontSmoothing, nullptr},
    {"allow desktop composition", Effect::kBool, kRDPKeyEnableDesktopComposition, nullptr},
    {"disable full window drag", Effect::kNotBool, kRDPKeyEnableFullWindowDrag, nullptr},
    {"FullWindowDrag", Effect::kBool, kRDPKeyEnableFullWindowDrag, nullptr},
    {"disable menu anims", Effect::kNotBool, kRDPKeyEnableMenuAnimations, nullptr},
    {"MenuAnimations", Effect::kBool, kRDPKeyEnableMenuAnimations, nullptr},
    {"disable themes", Effect::kNotBool, kRDPKeyEnableTheming, nullptr},
    {"Themes", Effect::kBool, kRDPKeyEnableTheming, nullptr},
    {"disable cursor setting", Effect::kNotBool, kRDPKeyEnableCursorSettings, nullptr},
    {"connect to console", Effect::kBool, kRDPKeyConsoleSession, nullptr},
    {"alternate shell", Effect::kText, kRDPKeyAlternateShell, nullptr},
    {"shell working directory", Effect::kText, kRDPKeyShellWorkingDirectory, nullptr},
    {"remoteapplicationmode", Effect::kBool, kRDPKeyRemoteAppMode, nullptr},
    {"RemoteApplication", Effect::kBool, kRDPKeyRemoteAppMode, nullptr},
    {"remoteapplicationprogram", Effect::kText, kRDPKeyRemoteAppProgram, nullptr},
    {"ApplicationPath", Effect::kText, kRDPKeyRemoteAppProgram, nullptr},
    {"remoteapplicationcmdline", Effect::kText, kRDPKeyRemoteAppCmdLine, nullptr},
    {"gatewayhostname", Effect::kSpecial, nullptr, gatewayHost},
};

const Rule* ruleFor(NString* name) {
    for (const Rule& rule : kRules)
        if (name->isEqual(NString::stringWithUTF8String(rule.name).get())) return &rule;
    return nullptr;
}

// Unknown entries are logged by name; the value is left out where the name speaks of a password.
void logUnknown(NString* name, const Values& values) {
    NRef<NMutableString> lower = name->lowercaseString();
    bool secret = lower->rangeOfString(NSTR("password")).length > 0;
    if (secret)
        nlog(kRDPFileImportTag, nullptr, kNLogLevelDebug, "unknown parameter %N with value <REDACTED>", name);
    else if (values.text)
        nlog(kRDPFileImportTag, nullptr, kNLogLevelDebug, "unknown parameter %N with value %N", name,
             values.text);
    else if (values.number)
        nlog(kRDPFileImportTag, nullptr, kNLogLevelDebug, "unknown parameter %N with value %d", name,
             values.number->intValue());
    else
        nlog(kRDPFileImportTag, nullptr, kNLogLevelDebug, "unknown parameter %N fook", name);
}

void applyEntry(ImportState& state, NString* name, NObject* value) {
    Values values{ncast<NNumber>(value), ncast<NString>(value), value};
    const Rule* rule = ruleFor(name);
    if (!rule) return logUnknown(name, values);
    switch (rule->effect) {
        case Effect::kBool:
        case Effect::kNotBool:
            if (values.number) {
                bool on = values.number->boolValue() == (rule->effect == Effect::kBool);
                (void)state.settings->setBoolForKey(on, rule->key);  // always 0
            }
            break;
        case Effect::kText:
            if (values.text) (void)state.settings->setObjectForKey(values.text, rule->key);  // always 0
            break;
        case Effect::kSpecial:
            rule->special(state, values);
            break;
        case Effect::kNothing:
            break;
    }
}

bool isEmptyValue(NString* text) {
    return !text || text->length() == 0;
}

// A host name of at most 255 characters without blanks or control characters.
bool isUsableHost(NString* host) {
    if (host->length() > 255) return false;
    const char16_t* units = host->characters();
    for (uint64_t i = 0; i < host->length(); ++i)
        if (units[i] <= u' ' || units[i] == 0x7f) return false;
    return true;
}

// The computer named by "full address" (with "server port"), else by "ConnectionString"; null when
// neither names a host (`problem` NResultFail) or when the host or port cannot be (`problem` says
// which).
NRef<RDPSettings> settingsForAddress(NString* name, NDictionary* entries, NKeychain* keychain,
                                     NResult* problem) {
    *problem = NResultFail;
    NRef<NString> host;
    int64_t port = kRDPDefaultPort;
    bool hasPort = false;
    if (NRef<NString> address = entries->objectOfClassForKey<NString>(kEntryFullAddress)) {
        RDPFileImport::HostAndPort split = RDPFileImport::splitHostAndPort(address.get());
        host = split.host;
        NRef<NNumber> serverPort = entries->objectOfClassForKey<NNumber>(kEntryServerPort);
        if (split.port)
            port = split.port->longLongValue();
        else if (serverPort)
            port = serverPort->intValue();
        hasPort = true;
    }
    if (isEmptyValue(host.get())) {
        hasPort = false;
        NRef<NString> connection = entries->objectOfClassForKey<NString>(kEntryConnectionString);
        if (!connection) return nullptr;
        NRange colon = connection->rangeOfString(NSTR(":"));
        if (colon.length == 0) {
            host = connection;
        } else {
            host = connection->substringToIndex(colon.location);
            NRef<NString> portText = connection->substringFromIndex(colon.location + 1);
            if (portText->length() == 0) return nullptr;
            port = portText->intValue();
            hasPort = true;
        }
    }
    if (isEmptyValue(host.get())) return nullptr;
    if (!isUsableHost(host.get())) {
        *problem = NResult(kRDPFileImportBadHost);
        return nullptr;
    }
    if (hasPort && (port < 1 || port > 65535)) {
        *problem = NResult(kRDPFileImportBadPort);
        return nullptr;
    }
    NRef<RFBServerSettings> made =
        RFBServerSettings::settingsWithConnectionType(kQDConnectionTypeRDP, name, host.get(), keychain);
    NRef<RDPSettings> settings(ncast<RDPSettings>(made.get()));
    if (settings && hasPort) settings->setPort(port);
    return settings;
}

void applyUser(NDictionary* entries, RDPSettings* settings) {
    NRef<NString> domain = entries->objectOfClassForKey<NString>(NSTR("Domain"));
    if (!domain) domain = entries->objectOfClassForKey<NString>(NSTR("domain"));
    NRef<NString> user = entries->objectOfClassForKey<NString>(NSTR("UserName"));
    if (!user) user = entries->objectOfClassForKey<NString>(NSTR("username"));
    RDPFileImport::splitUserAndDomain(&domain, &user);
    if (!isEmptyValue(domain.get()))
        (void)settings->setObjectForKey(domain.get(), kRDPKeyDomain);                             // always 0
    if (!isEmptyValue(user.get())) (void)settings->setObjectForKey(user.get(), kRDPKeyUsername);  // always 0
}

// Only data that starts like XML (after a UTF-8 mark and blanks) goes to the property-list reader, so
// that text files are not reported as broken property lists.
bool looksLikeXML(NData* data) {
    const uint8_t* bytes = data->bytes();
    uint64_t length = data->length();
    uint64_t at = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    while (at < length && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    return at < length && bytes[at] == '<';
}

}  // namespace

RDPFileImport::HostAndPort RDPFileImport::splitHostAndPort(NString* text) {
    HostAndPort out;
    if (!text) return out;
    NRange colon = text->rangeOfString(NSTR(":"));
    NRef<NString> portText;
    if (text->length() > 0 && text->characterAtIndex(0) == u'[') {
        // "[v6]" or "[v6]:port".
        NRange close = text->rangeOfString(NSTR("]"));
        if (close.length == 0) return out;
        out.host = text->substringWithRange(NRange{1, close.location - 1});
        if (close.location + 1 < text->length() && text->characterAtIndex(close.location + 1) == u':')
            portText = text->substringFromIndex(close.location + 2);
    } else if (colon.length == 0 ||
               text->substringFromIndex(colon.location + 1)->rangeOfString(NSTR(":")).length > 0) {
        // No port, or a bare IPv6 address (more than one colon).
        out.host = NRef<NString>(text);
    } else {
        out.host = text->substringToIndex(colon.location);
        portText = text->substringFromIndex(colon.location + 1);
    }
    int64_t port = 0;
    if (portText && portText->getLongLongValue(10, &port) == NResultOK)
        out.port = NNumber::numberWithLongLong(port);
    return out;
}

void RDPFileImport::splitUserAndDomain(NRef<NString>* domain, NRef<NString>* user) {
    if (!*user || *domain) return;
    NString* whole = user->get();
    NRange at = whole->rangeOfString(NSTR("@"));
    if (at.length > 0) {
        NRef<NString> name = whole->substringToIndex(at.location);
        *domain = whole->substringFromIndex(at.location + 1);
        *user = name;
        return;
    }
    NRange slash = whole->rangeOfString(NSTR("\\"));
    if (slash.length == 0) return;
    NRef<NString> name = whole->substringFromIndex(slash.location + 1);
    *domain = whole->substringToIndex(slash.location);
    *user = name;
}

void RDPFileImport::desktopSizeProfileForSize(int32_t width, int32_t height, RDPSettings* settings) {
    struct Size {
        int32_t width;
        int32_t height;
        NString* profile;
    };
    const Size sizes[] = {
        {2048, 1536, NSTR("rdp.desktopSizeProfile2048x1536")},
        {1920, 1080, NSTR("rdp.desktopSizeProfile1920x1080")},
        {1440, 900, NSTR("rdp.desktopSizeProfile1440x900")},
        {1280, 1024, NSTR("rdp.desktopSizeProfile1280x1024")},
        {1280, 800, NSTR("rdp.desktopSizeProfile1280x800")},
        {1136, 640, NSTR("rdp.desktopSizeProfile1136x640")},
        {1024, 768, NSTR("rdp.desktopSizeProfile1024x768")},
        {1024, 640, NSTR("rdp.desktopSizeProfile1024x640")},
        {960, 640, NSTR("rdp.desktopSizeProfile960x640")},
        {800, 600, NSTR("rdp.desktopSizeProfile800x600")},
    };
    NString* profile = kRDPSizeCustom;
    for (const Size& size : sizes)
        if (size.width == width && size.height == height) profile = size.profile;
    (void)settings->setObjectForKey(profile, kRDPKeyDesktopSizeProfile);  // always 0
    (void)settings->setIntForKey(width, kRDPKeyDesktopWidth);             // always 0
    (void)settings->setIntForKey(height, kRDPKeyDesktopHeight);           // always 0
}

NRef<NMutableDictionary> RDPFileImport::parseRDPFile(NString* text) {
    NRef<NMutableDictionary> entries = NMutableDictionary::dictionary();
    if (!text) return entries;
    // A byte-order mark would otherwise become part of the first line's name.
    NRef<NString> body(text);
    if (body->length() > 0 && body->characterAtIndex(0) == kByteOrderMark) body = body->substringFromIndex(1);
    NRef<NMutableArray> lines = body->componentsSeparatedByString(NSTR("\n"));
    for (uint64_t i = 0; i < lines->count(); ++i) {
        NString* line = ncast<NString>(lines->objectAtIndexNoRetain(i));
        NRange first = line->rangeOfString(NSTR(":"));
        if (first.length == 0) continue;
        NRef<NString> rest = line->substringFromIndex(first.location + 1);
        NRange second = rest->rangeOfString(NSTR(":"));
        if (second.length == 0) continue;
        NRef<NString> name =
            line->substringToIndex(first.location)->stringByTrimmingWhitespace()->lowercaseString();
        NRef<NString> type = rest->substringToIndex(second.location)->stringByTrimmingWhitespace();
        NRef<NString> value = rest->substringFromIndex(second.location + 1)->stringByTrimmingWhitespace();
        if (name->length() == 0 || type->length() == 0 || value->length() == 0) continue;
        if (type->isEqual(NSTR("s"))) {
            entries->setObjectForKey(value.get(), name.get());
        } else if (type->isEqual(NSTR("i"))) {
            int32_t number = 0;
            if (value->getIntValue(10, &number) == NResultOK)
                entries->setObjectForKey(NNumber::numberWithInt(number).get(), name.get());
        }
    }
    return entries;
}

NResult RDPFileImport::applyRDPEntries(NString* name, NDictionary* entries, bool fromPropertyList,
                                       NKeychain* keychain, NRef<RDPSettings>* settings) {
    if (settings) *settings = nullptr;
    if (!entries || !settings) return NResultFail;
    NResult problem = NResultFail;
    NRef<RDPSettings> made = settingsForAddress(name, entries, keychain, &problem);
    if (!made) return problem;
    applyUser(entries, made.get());
    if (fromPropertyList) (void)made->setObjectForKey(kRDPPerformanceCustom, kRDPKeyPerformanceProfile);  // 0
    ImportState state{made.get()};
    NRef<NMutableArray> names = entries->allKeys();
    for (uint64_t i = 0; i < names->count(); ++i) {
        NString* entryName = ncast<NString>(names->objectAtIndexNoRetain(i));
        if (entryName) applyEntry(state, entryName, entries->objectForKeyNoRetain(entryName));
    }
    // The size of "desktopwidth" and "desktopheight" wins over "DesktopSize".
    if (state.width > 0 && state.height > 0) desktopSizeProfileForSize(state.width, state.height, made.get());
    NRef<NString> profile = made->stringForKey(kRDPKeyDesktopSizeProfile);
    if (profile && profile->isEqual(kRDPSizeCustom)) {
        const int32_t width = made->intForKey(kRDPKeyDesktopWidth);
        const int32_t height = made->intForKey(kRDPKeyDesktopHeight);
        if (width < 200 || width > 8192 || height < 200 || height > 8192) {
            nlog(kRDPFileImportTag, nullptr, kNLogLevelInfo, "desktop size %dx%d refused.", width, height);
            return NResult(kRDPFileImportBadDesktopSize);
        }
    }
    *settings = made;
    return NResultOK;
}

NResult RDPFileImport::importSettingsFromFile(NString* name, NData* data, NKeychain* keychain,
                                              NRef<RDPSettings>* settings) {
    if (settings) *settings = nullptr;
    if (!data || !settings) return NResultInvalidArguments;
    NRef<NObject> root = looksLikeXML(data) ? NPropertyList::propertyListWithXMLData(data) : nullptr;
    // The most telling answer of the forms tried: a file that names something that cannot be says so.
    NResult answer = NResultFail;
    if (NDictionary* entries = ncast<NDictionary>(root.get())) {
        NResult status = applyRDPEntries(name, entries, true, keychain, settings);
        if (status >= NResultOK) return status;
        if (status != NResultFail) answer = status;
    }
    // UTF-16 in the host's order first (a big-endian file announces itself with its mark), then UTF-8.
    const uint8_t* bytes = data->bytes();
    bool bigEndian = data->length() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    NStringEncoding encodings[] = {bigEndian ? NStringEncodingUTF16BE : NStringEncodingUTF16,
                                   NStringEncodingUTF8};
    for (NStringEncoding encoding : encodings) {
        NRef<NString> text = NString::stringWithData(data, encoding);
        NRef<NMutableDictionary> entries = parseRDPFile(text.get());
        if (entries->count() == 0) continue;
        NResult status = applyRDPEntries(name, entries.get(), false, keychain, settings);
        if (status >= NResultOK) return NResultOK;
        if (status != NResultFail) answer = status;
    }
    return answer;
}

#undef kEntryFullAddress
#undef kEntryServerPort
#undef kEntryConnectionString
