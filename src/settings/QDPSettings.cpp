// The QDP keys of a computer: defaults, the split into shared and local keys, the credentials in the
// keychain item and the QDP parameters of connection URLs.
#include "settings/QDPSettings.h"

#include <initializer_list>

#include "foundation/containers/NNumber.h"
#include "settings/SettingsDefaultsSupport.h"

namespace {

#define kURLPort NSTR("urlPort")
#define kURLPortFallback NSTR("port")
#define kURLUsername NSTR("username")
#define kURLPassword NSTR("password")
#define kURLAccessCode NSTR("accessCode")
#define kURLAuth NSTR("auth")
#define kURLScaling NSTR("scaling")
#define kURLSound NSTR("sound")
#define kURLQuality NSTR("quality")

struct Choice {
    const char* parameter;
    NString* value;
};

using settingsdefaults::Default;
using settingsdefaults::no;
using settingsdefaults::yes;

// In the order the defaults are looked up.
const Default* qdpDefaults(uint64_t* count) {
    static const Default table[] = {
        {kRFBKeyClipboardIsAutoSyncEnabled, yes},
        {kQDPKeyAuthType, [] { return NRef<NObject>(NNumber::numberWithInt(kQDPAuthAskIfNeeded)); }},
        {kQDPKeyEnableH264, yes},
        {kQDPKeyDisableH264HWDec, no},
        {kQDPKeyDisableH264HWEnc, no},
        {kQDPKeyEnableHEVC, yes},
        {kQDPKeyDisableHEVCHWDec, no},
        {kQDPKeyDisableHEVCHWEnc, no},
        {kQDPKeyEnableScaling, yes},
        {kQDPKeyEnableSound, yes},
        {kQDPKeyKeyboardMode, [] { return NRef<NObject>(kQDPKeyboardModeUnicode); }},
        {kQDPKeyQualityLevel, [] { return NRef<NObject>(kQDPQualityBalanced); }},
        {kQDPKeyActiveDisplayID,
         [] { return NRef<NObject>(NNumber::numberWithUnsignedInt(kQDPCombinedDisplayID)); }},
        {kQDPKeyEnablePrinting, no},
        {kQDPKeyNeedStoreAuth, yes},
        {kQDPKeyProtocol, [] { return NRef<NObject>(kRFBQDPProtocolTCP); }},
    };
    *count = sizeof(table) / sizeof(table[0]);
    return table;
}

// A URL switch: not 0 is on; a text that is not a decimal number counts as 0.
bool switchIsOn(NObject* value) {
    if (NNumber* number = ncast<NNumber>(value)) return number->longLongValue() != 0;
    NString* text = ncast<NString>(value);
    return text && text->intValue() != 0;
}

// The value of the parameter among the choices (exact, case matters), else null.
NString* choose(NString* parameter, std::initializer_list<Choice> choices) {
    for (const Choice& choice : choices)
        if (parameter && parameter->isEqual(NString::stringWithUTF8String(choice.parameter).get()))
            return choice.value;
    return nullptr;
}

}  // namespace

QDPSettings::QDPSettings() = default;
QDPSettings::~QDPSettings() = default;

NObject* QDPSettings::create() {
    return new QDPSettings();
}

void* QDPSettings::cast(const char* token) {
    N_CAST_AS(QDPSettings)
    return RFBServerSettings::cast(token);
}

bool QDPSettings::handlesConnectionType(NString* type) {
    return type && type->isEqual(kQDConnectionTypeQDP);
}

bool QDPSettings::authTypeStoresCredentials(int32_t type) {
    return type == kQDPAuthAskIfNeeded || type == kQDPAuthNone || type == kQDPAuthAccessCode ||
           type == kQDPAuthSystemLogon;
}

bool QDPSettings::hasSelectableAuthType(NArray* types) {
    for (uint64_t i = 0; types && i < types->count(); ++i) {
        NNumber* type = ncast<NNumber>(types->objectAtIndexNoRetain(i));
        if (!type) continue;
        int64_t value = type->longLongValue();
        if (value != kQDPAuthServerOnly4 && value != kQDPAuthSessionToken) return true;
    }
    return false;
}

void QDPSettings::addSharedKeys(NMutableArray* keys) {
    keys->addObject(kQDPKeyPort);
    if (authTypeStoresCredentials(authType())) keys->addObject(kQDPKeyAuthType);
    NRef<NString> kind = agentUseAgentKind();
    if (nisEqualObjects(kind.get(), kRFBAgentUseAgentNone)) keys->addObject(kQDPKeyProtocol);
}

void QDPSettings::addLocalKeys(NMutableArray* keys) {
    NString* local[] = {kQDPKeyEnableH264,      kQDPKeyDisableH264HWDec, kQDPKeyDisableH264HWEnc,
                        kQDPKeyEnableHEVC,      kQDPKeyDisableHEVCHWDec, kQDPKeyDisableHEVCHWEnc,
                        kQDPKeyEnableScaling,   kQDPKeyEnableSound,      kQDPKeyQualityLevel,
                        kQDPKeyActiveDisplayID, kQDPKeyEnablePrinting,   kQDPKeyKeyboardMode};
    for (NString* key : local) keys->addObject(key);
}

NRef<NObject> QDPSettings::defaultValueForKey(NString* key) {
    uint64_t count = 0;
    const Default* table = qdpDefaults(&count);
    return settingsdefaults::valueForKey(table, count, key);
}

int64_t QDPSettings::port() {
    // The whole stored value: a number beyond 32 bits must not wrap into a valid port.
    NRef<NNumber> number = numberForKey(kQDPKeyPort);
    return number ? number->longLongValue() : kQDPDefaultPort;
}

void QDPSettings::setPort(int64_t value) {
    dict()->setObjectForKey(NNumber::numberWithLongLong(value).get(), kQDPKeyPort);
}

NRef<NString> QDPSettings::protocolTitle() {
    return NString::stringWithUTF8String("TARN");
}

// ---- credentials ----

NRef<NArray> QDPSettings::secretKeys() {
    static NArray* const all = [this] {
        NRef<NMutableArray> keys = RFBServerSettings::secretKeys()->mutableArrayCopy();
        keys->addObject(kQDPKeyUsername);
        keys->addObject(kQDPKeyPassword);
        return NArray::arrayWithArray(keys.get()).detach();  // built once, see RFBServerSettings::secretKeys
    }();
    return NRef<NArray>(all);
}

NRef<NString> QDPSettings::username() {
    loadSecretsIfNeeded();
    return stringForKey(kQDPKeyUsername);
}

NRef<NString> QDPSettings::password() {
    loadSecretsIfNeeded();
    return stringForKey(kQDPKeyPassword);
}

bool QDPSettings::needStoreAuth() {
    return boolForKey(kQDPKeyNeedStoreAuth) && authTypeStoresCredentials(authType());
}

void QDPSettings::setNeedStoreAuth(bool flag) {
    markSecretsModified();
    (void)setBoolForKey(flag, kQDPKeyNeedStoreAuth);  // always 0
}

void QDPSettings::clearCredentials() {
    markSecretsModified();
    dict()->removeObjectForKey(kQDPKeyAuthType);
    dict()->removeObjectForKey(kQDPKeyUsername);
    dict()->removeObjectForKey(kQDPKeyPassword);
}

void QDPSettings::clearUnstoredSecrets() {
    RFBServerSettings::clearUnstoredSecrets();
    if (needStoreAuth()) return;
    // A type that keeps no credentials (the remote user's permission, asked for by a link) goes with
    // them; a type that keeps them stays when only the user chose not to keep this login.
    if (!authTypeStoresCredentials(authType())) {
        clearCredentials();
        return;
    }
    markSecretsModified();
    dict()->removeObjectForKey(kQDPKeyUsername);
    dict()->removeObjectForKey(kQDPKeyPassword);
}

void QDPSettings::loadSecretsFromKeychainItem(NDictionary* item) {
    if (!item) return;
    NRef<NString> user = item->objectOfClassForKey<NString>(kQDPItemUsername);
    if (user) (void)setObjectForKey(user.get(), kQDPKeyUsername);  // always 0
    NRef<NString> secret = item->objectOfClassForKey<NString>(kQDPItemPassword);
    if (secret) (void)setObjectForKey(secret.get(), kQDPKeyPassword);  // always 0
}

void QDPSettings::addSecretsToKeychainItem(NMutableDictionary* item) {
    if (!item || !needStoreAuth()) return;
    int32_t type = authType();
    if (type != kQDPAuthSystemLogon && type != kQDPAuthAccessCode) return;
    // An access code has no user name: only the password entry is written for it.
    if (type == kQDPAuthSystemLogon) {
        NRef<NString> user = username();
        if (user) item->setObjectForKey(user.get(), kQDPItemUsername);
    }
    NRef<NString> secret = password();
    if (secret) item->setObjectForKey(secret.get(), kQDPItemPassword);
}

// ---- URL parameters ----

void QDPSettings::applyURLParameters(NDictionary* parameters) {
    if (!parameters) return;
    // Only numbers: the URL's own port, else a "port" parameter that already is one.
    NNumber* number = ncast<NNumber>(parameters->objectForKeyNoRetain(kURLPort));
    if (!number) number = ncast<NNumber>(parameters->objectForKeyNoRetain(kURLPortFallback));
    if (number) (void)setIntForKey(number->intValue(), kQDPKeyPort);  // always 0
    applyURLCredentials(parameters);
    applyURLViewOptions(parameters);
    RFBServerSettings::applyURLParameters(parameters);
}

void QDPSettings::applyURLCredentials(NDictionary* parameters) {
    NRef<NString> user = parameters->objectOfClassForKey<NString>(kURLUsername);
    NRef<NString> accessCode = parameters->objectOfClassForKey<NString>(kURLAccessCode);
    NRef<NString> auth = parameters->objectOfClassForKey<NString>(kURLAuth);
    if (!user && !accessCode && !auth) return;
    loadSecretsIfNeeded();
    if (user) {
        setAuthType(kQDPAuthSystemLogon);
        (void)setObjectForKey(user.get(), kQDPKeyUsername);  // always 0
        NRef<NString> secret = parameters->objectOfClassForKey<NString>(kURLPassword);
        (void)setObjectForKey(secret.get(), kQDPKeyPassword);  // always 0; null removes
    } else if (accessCode) {
        setAuthType(kQDPAuthAccessCode);
        (void)setObjectForKey(accessCode.get(), kQDPKeyPassword);  // always 0
    } else {
        struct Permission {
            NString* word;
            int32_t type;
        };
        const Permission permissions[] = {{NSTR("askObserve"), kQDPAuthAskObserve},
                                          {NSTR("askControl"), kQDPAuthAskControl},
                                          {NSTR("askFT"), kQDPAuthAskFileTransfer}};
        for (const Permission& permission : permissions)
            if (auth->isEqual(permission.word)) setAuthType(permission.type);
    }
}

void QDPSettings::applyURLViewOptions(NDictionary* parameters) {
    if (NObject* scaling = parameters->objectForKeyNoRetain(kURLScaling))
        (void)setBoolForKey(switchIsOn(scaling), kQDPKeyEnableScaling);  // always 0
    if (NObject* sound = parameters->objectForKeyNoRetain(kURLSound))
        (void)setBoolForKey(switchIsOn(sound), kQDPKeyEnableSound);  // always 0
    NString* quality = choose(
        parameters->objectOfClassForKey<NString>(kURLQuality).get(),
        {{"smooth", kQDPQualitySmooth}, {"sharp", kQDPQualitySharp}, {"balanced", kQDPQualityBalanced}});
    if (quality) (void)setObjectForKey(quality, kQDPKeyQualityLevel);  // always 0
}

// ---- accessors ----

int32_t QDPSettings::authType() {
    return intForKey(kQDPKeyAuthType);
}

void QDPSettings::setAuthType(int32_t type) {
    (void)setIntForKey(type, kQDPKeyAuthType);  // always 0
}

NRef<NString> QDPSettings::configURL() {
    return stringForKey(kQDPKeyConfigURL);
}

void QDPSettings::setConfigURL(NString* url) {
    dict()->setObjectForKeyOrRemove(url, kQDPKeyConfigURL);
}

#undef kURLPort
#undef kURLPortFallback
#undef kURLUsername
#undef kURLPassword
#undef kURLAccessCode
#undef kURLAuth
#undef kURLScaling
#undef kURLSound
#undef kURLQuality
