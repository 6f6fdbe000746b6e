// The VNC keys of a computer: defaults, the split into shared and local keys, the named and numbered
// forms of the preferred encodings, the bit-depth and server-type rules, the display list and the
// port check.
#include "settings/RFBSettings.h"

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "settings/SettingsDefaultsSupport.h"

namespace {

// The bit depths a VNC computer may ask for; anything else falls back to the default.
constexpr int32_t kBpp8 = 8;
constexpr int32_t kBpp16 = 16;
constexpr int32_t kBpp32 = 32;
constexpr int32_t kDefaultBpp = kBpp16;

// A display list of the combined entry and at least two displays offers a choice.
constexpr uint64_t kDisplaySelectionMinimum = 3;

struct NamedEncoding {
    const char* name;
    int32_t number;
};

constexpr NamedEncoding kEncodingNames[] = {
    {"RRE", kRFBEncodingRRE},     {"CoRRE", kRFBEncodingCoRRE}, {"Hextile", kRFBEncodingHextile},
    {"Zlib", kRFBEncodingZlib},   {"Tight", kRFBEncodingTight}, {"ZlibHex", kRFBEncodingZlibHex},
    {"Ultra", kRFBEncodingUltra}, {"ZRLE", kRFBEncodingZRLE},
};

// The default preference, best first; every one enabled.
constexpr int32_t kDefaultEncodings[] = {kRFBEncodingZlib,  kRFBEncodingZRLE,    kRFBEncodingZlibHex,
                                         kRFBEncodingTight, kRFBEncodingHextile, kRFBEncodingCoRRE,
                                         kRFBEncodingRRE};

constexpr int32_t kAutomaticEncodings[] = {kRFBEncodingTight, kRFBEncodingZRLE,    kRFBEncodingZlibHex,
                                           kRFBEncodingZlib,  kRFBEncodingHextile, kRFBEncodingCoRRE,
                                           kRFBEncodingRRE};

NRef<NArray> defaultEncodings() {
    NRef<NMutableArray> pairs = NMutableArray::array();
    for (int32_t number : kDefaultEncodings)
        pairs->addObject(
            NArray::arrayWithObjects(NNumber::numberWithInt(number), NNumber::trueNumber()).get());
    return pairs;
}

// One [first, enabled] pair, or false when the element is no two-element array.
bool splitPair(NObject* element, NObject** first, NObject** enabled) {
    NArray* pair = ncast<NArray>(element);
    if (!pair || pair->count() != 2) return false;
    *first = pair->objectAtIndexNoRetain(0);
    *enabled = pair->objectAtIndexNoRetain(1);
    return true;
}

// Each pair's first element converted; pairs that are not pairs are dropped.
template <class Convert>
NRef<NMutableArray> convertPairs(NArray* pairs, Convert convert) {
    NRef<NMutableArray> result = NMutableArray::array();
    for (uint64_t i = 0; pairs && i < pairs->count(); ++i) {
        NObject* first = nullptr;
        NObject* enabled = nullptr;
        if (!splitPair(pairs->objectAtIndexNoRetain(i), &first, &enabled)) continue;
        NRef<NObject> converted = convert(first);
        if (!converted) continue;
        result->addObject(NArray::arrayWithObjects(converted.get(), enabled).get());
    }
    return result;
}

using settingsdefaults::Default;
using settingsdefaults::no;
using settingsdefaults::yes;

const Default* defaults(uint64_t* count) {
    static const Default table[] = {
        {kRFBKeySecurityType,
         [] { return NRef<NObject>(NNumber::numberWithInt(kRFBSecurityAskWhenNeeded)); }},
        {kRFBKeyServerType, [] { return NRef<NObject>(kRFBServerTypeAuto); }},
        {kRFBKeyVNCKeyboardMode, [] { return NRef<NObject>(kRFBVNCKeyboardModeUnicode); }},
        {kRFBKeyAppleKeyboardModeSendClipboard, no},
        {kRFBKeyAppleAutoUpdateFramebuffer, yes},
        {kRFBKeyWantsCursorBitmap, yes},
        {kRFBKeyWantsCursorPosition, yes},
        {kRFBKeyPreferredEncodings, [] { return NRef<NObject>(defaultEncodings()); }},
        {kRFBKeyPreferredBpp, [] { return NRef<NObject>(NNumber::numberWithInt(kDefaultBpp)); }},
        {kRFBKeyAppleQualityLevel, [] { return NRef<NObject>(kRFBAppleQualityLevelHigh); }},
        {kRFBKeyAppleServerScalingEnabled, yes},
        {kRFBKeyAppleEncryptionMode, [] { return NRef<NObject>(kRFBAppleEncryptionPasswordsAndKeys); }},
        {kRFBKeyVNCKeyboardType, [] { return NRef<NObject>(kRFBVNCKeyboardTypeANSI); }},
        {kRFBKeyAppleActiveDisplayID,
         [] { return NRef<NObject>(NNumber::numberWithUnsignedInt(kRFBCombinedDisplayID)); }},
        {kRFBKeyClipboardIsAutoSyncEnabled, yes},
        {kRFBKeyNeedStoreAuth, yes},
        {kRFBKeyAppleDisplayType, [] { return NRef<NObject>(kRFBAppleHardwareDisplay); }},
    };
    *count = sizeof(table) / sizeof(table[0]);
    return table;
}

}  // namespace

RFBSettings::RFBSettings() = default;
RFBSettings::~RFBSettings() = default;

NObject* RFBSettings::create() {
    return new RFBSettings();
}

void* RFBSettings::cast(const char* token) {
    N_CAST_AS(RFBSettings)
    return RFBServerSettings::cast(token);
}

// ---- encodings ----

int32_t RFBSettings::encodingNumberForName(NString* name) {
    if (!name) return kRFBEncodingUnknown;
    for (const NamedEncoding& encoding : kEncodingNames)
        if (name->isEqual(NString::stringWithUTF8String(encoding.name).get())) return encoding.number;
    return kRFBEncodingUnknown;
}

NRef<NString> RFBSettings::encodingNames(int64_t number) {
    for (const NamedEncoding& encoding : kEncodingNames)
        if (encoding.number == number) return NString::stringWithUTF8String(encoding.name);
    return nullptr;
}

bool RFBSettings::usesAutomaticEncodings() {
    if (isAppleServer()) return false;
    NRef<NArray> stored = dict()->objectOfClassForKey<NArray>(kRFBKeyPreferredEncodings);
    if (!stored) return true;
    constexpr uint64_t count = sizeof(kDefaultEncodings) / sizeof(kDefaultEncodings[0]);
    if (stored->count() != count) return false;
    for (uint64_t i = 0; i < count; ++i) {
        NObject* first = nullptr;
        NObject* enabled = nullptr;
        if (!splitPair(stored->objectAtIndexNoRetain(i), &first, &enabled)) return false;
        NNumber* number = ncast<NNumber>(first);
        NNumber* on = ncast<NNumber>(enabled);
        if (!number || !on || number->intValue() != kDefaultEncodings[i] || !on->boolValue()) return false;
    }
    return true;
}

bool RFBSettings::usesAutomaticDepth() {
    return usesAutomaticEncodings() && !dict()->objectForKey(kRFBKeyPreferredBpp);
}

const int32_t* RFBSettings::automaticEncodings(uint64_t* count) {
    *count = sizeof(kAutomaticEncodings) / sizeof(kAutomaticEncodings[0]);
    return kAutomaticEncodings;
}

// ---- the model ----

NRef<NObject> RFBSettings::objectForKey(NString* key) {
    if (!key || !key->isEqual(kRFBKeyPreferredEncodings)) return RFBServerSettings::objectForKey(key);
    NRef<NArray> stored = dict()->objectOfClassForKey<NArray>(key);
    if (!stored) stored = NRef<NArray>(ncast<NArray>(defaultValueForKey(key).get()));
    // A number without a name is presented as the number itself, so that it survives being edited.
    return convertPairs(stored.get(), [](NObject* first) -> NRef<NObject> {
        NNumber* number = ncast<NNumber>(first);
        if (!number) return nullptr;
        NRef<NString> name = encodingNames(number->longLongValue());
        return name ? NRef<NObject>(name) : NRef<NObject>(number);
    });
}

NResult RFBSettings::setObjectForKey(MObject* value, NString* key) {
    if (key && key->isEqual(kRFBKeyPreferredEncodings)) return storeEncodings(value);
    if (key && key->isEqual(kRFBKeyPreferredBpp)) {
        NNumber* number = value ? ncast<NNumber>(value) : nullptr;
        int32_t bpp = number ? number->intValue() : 0;
        // Any other depth removes the key, so the default applies.
        if (bpp != kBpp8 && bpp != kBpp16 && bpp != kBpp32) number = nullptr;
        return RFBServerSettings::setObjectForKey(number, key);
    }
    if (key && key->isEqual(kRFBKeyServerType)) return storeServerType(value);
    return RFBServerSettings::setObjectForKey(value, key);
}

// The named form in, the numbered form stored; a name without a number becomes -1, a number stays.
NResult RFBSettings::storeEncodings(MObject* value) {
    NArray* named = value ? ncast<NArray>(value) : nullptr;
    if (value && !named) {
        nlog("RFBSettings", this, kNLogLevelWarn, "preferred encodings are not a list; ignored");
        return NResultOK;
    }
    if (!named) return RFBServerSettings::setObjectForKey(nullptr, kRFBKeyPreferredEncodings);
    NRef<NMutableArray> numbered = convertPairs(named, [](NObject* first) -> NRef<NObject> {
        if (NNumber* number = ncast<NNumber>(first)) return NRef<NObject>(number);
        return NNumber::numberWithInt(encodingNumberForName(ncast<NString>(first)));
    });
    return RFBServerSettings::setObjectForKey(numbered.get(), kRFBKeyPreferredEncodings);
}

// A string is stored (anything else is ignored); x11vnc servers run on Linux, Apple and Vine servers
// on macOS; other types leave the host OS alone.
NResult RFBSettings::storeServerType(MObject* value) {
    NString* type = value ? ncast<NString>(value) : nullptr;
    if (type) dict()->setObjectForKey(type, kRFBKeyServerType);
    if (type && type->isEqual(kRFBServerTypeX11vnc)) setHostOS(kRFBHostOSLinux);
    if (type && (type->isEqual(kRFBServerTypeApple) || type->isEqual(kRFBServerTypeVine)))
        setHostOS(kRFBHostOSMacOSX);
    fillBaseDefaults();
    fillDefaults();
    return NResultOK;
}

NRef<NMutableArray> RFBSettings::validate() {
    NRef<NMutableArray> errors = RFBServerSettings::validate();
    int64_t value = port();
    if (value < kQDSettingsLowestPort || value > kQDSettingsHighestPort)
        QDSettingsModelValidateError::addError(errors.get(), this, kRFBKeyPort, NSTR("errorServerPort"));
    return errors;
}

// ---- the protocol operations ----

bool RFBSettings::handlesConnectionType(NString* type) {
    return type && type->isEqual(kQDConnectionTypeVNC);
}

void RFBSettings::addSharedKeys(NMutableArray* keys) {
    NString* shared[] = {kRFBKeyPort,
                         kRFBKeyARDPort,
                         kRFBKeySecurityType,
                         kRFBKeyServerType,
                         kRFBKeyHostOS,
                         kRFBKeyVNCKeyboardMode,
                         kRFBKeyAppleKeyboardModeSendClipboard,
                         kRFBKeyAppleAutoUpdateFramebuffer,
                         kRFBKeyDroidKeyboardType,
                         kRFBKeyServerKeyboardLayout,
                         kRFBKeyWantsCursorBitmap,
                         kRFBKeyWantsCursorPosition};
    for (NString* key : shared) keys->addObject(key);
}

void RFBSettings::addLocalKeys(NMutableArray* keys) {
    NString* local[] = {
        kRFBKeyPreferredEncodings,        kRFBKeyPreferredBpp,        kRFBKeyAppleQualityLevel,
        kRFBKeyAppleServerScalingEnabled, kRFBKeyAppleEncryptionMode, kRFBKeyVNCKeyboardType,
        kRFBKeyAppleActiveDisplayID,      kRFBKeyPinnedCertificate,   kRFBKeyConnectionTimeout};
    for (NString* key : local) keys->addObject(key);
}

NRef<NObject> RFBSettings::defaultValueForKey(NString* key) {
    uint64_t count = 0;
    const Default* table = defaults(&count);
    return settingsdefaults::valueForKey(table, count, key);
}

int64_t RFBSettings::port() {
    NRef<NNumber> number = numberForKey(kRFBKeyPort);
    // The whole stored value: a number beyond 32 bits must not wrap into a valid port.
    return number ? number->longLongValue() : kRFBDefaultPort;
}

void RFBSettings::setPort(int64_t value) {
    dict()->setObjectForKey(NNumber::numberWithLongLong(value).get(), kRFBKeyPort);
}

bool RFBSettings::supportsDisplaySelection() {
    NRef<NArray> list = displayList();
    return list && list->count() >= kDisplaySelectionMinimum;
}

NRef<NArray> RFBSettings::displayList() {
    return dict()->objectOfClassForKey<NArray>(kRFBKeyAppleDisplayList);
}

void RFBSettings::setDisplayList(NArray* list) {
    dict()->setObjectForKeyOrRemove(list, kRFBKeyAppleDisplayList);
}

uint32_t RFBSettings::activeDisplayID() {
    NRef<NNumber> number = numberForKey(kRFBKeyAppleActiveDisplayID);
    return number ? number->unsignedIntValue() : kRFBCombinedDisplayID;
}

void RFBSettings::setActiveDisplayID(uint32_t displayID) {
    dict()->setObjectForKey(NNumber::numberWithUnsignedInt(displayID).get(), kRFBKeyAppleActiveDisplayID);
}

NRef<NString> RFBSettings::protocolTitle() {
    return NString::stringWithUTF8String(isAppleServer() ? "Screen Sharing" : "VNC");
}

void RFBSettings::fillDefaults() {
    if (isAppleServer() && preferredBppValue() == kBpp8)
        setPreferredBpp(NNumber::numberWithInt(kBpp16).get());
    RFBServerSettings::fillDefaults();
}

// ---- server type ----

bool RFBSettings::isAppleServer() {
    NRef<NString> type = dictString(kRFBKeyConnectionType);
    NRef<NString> server = stringForKey(kRFBKeyServerType);
    return nisEqualObjects(type.get(), kQDConnectionTypeVNC) &&
           nisEqualObjects(server.get(), kRFBServerTypeApple);
}

bool RFBSettings::isModernAppleServer() {
    return isAppleServer() && !appleAppleServer10_4();
}
