// The RDP keys of a computer: defaults, the split into shared and local keys, the credentials in the
// keychain item, the inline RD gateway and the desktop size profiles.
#include "settings/RDPSettings.h"

#include "foundation/containers/NNumber.h"
#include "settings/SettingsDefaultsSupport.h"

namespace {

using settingsdefaults::Default;
using settingsdefaults::no;
using settingsdefaults::yes;

const Default* rdpDefaults(uint64_t* count) {
    static const Default table[] = {
        {kRDPKeyNeedStoreAuth, yes},
        {kRDPKeyTsgNeedStoreAuth, yes},
        {kRDPKeyRemoteAppMode, no},
        {kRDPKeyTsmfEnabled, no},
        {kRDPKeyDesktopSizeProfile, [] { return NRef<NObject>(kRDPSizeAutofit); }},
        {kRDPKeyDesktopScaleProfile, [] { return NRef<NObject>(kRDPScaleAuto); }},
        {kRDPKeyDesktopWidth, [] { return NRef<NObject>(NNumber::numberWithInt(kRDPDefaultDesktopWidth)); }},
        {kRDPKeyDesktopHeight,
         [] { return NRef<NObject>(NNumber::numberWithInt(kRDPDefaultDesktopHeight)); }},
        {kRDPKeyUseMultimon, no},
        {kRDPKeyConsoleSession, no},
        {kRDPKeyPerformanceProfile, [] { return NRef<NObject>(kRDPPerformanceAuto); }},
        {kRDPKeyColorDepth, [] { return NRef<NObject>(NNumber::numberWithInt(kRDPDefaultColorDepth)); }},
        {kRDPKeyEnableWallpaper, yes},
        {kRDPKeyEnableFullWindowDrag, yes},
        {kRDPKeyEnableMenuAnimations, yes},
        {kRDPKeyEnableTheming, yes},
        {kRDPKeyEnableCursorShadow, yes},
        {kRDPKeyEnableCursorSettings, yes},
        {kRDPKeyEnableFontSmoothing, yes},
        {kRDPKeyEnableDesktopComposition, no},
        {kRDPKeyKeyboardMode, [] { return NRef<NObject>(kRDPKeyboardModeUnicode); }},
        {kRDPKeyOptimizeForRetina, no},
        {kRDPKeyRedirectSound, [] { return NRef<NObject>(kRDPSoundQualityDynamic); }},
        {kRDPKeyRedirectSoundRecording, no},
        {kRDPKeyRedirectPrinters, no},
        {kRDPKeyRedirectFilesMode, [] { return NRef<NObject>(kRDPDisksNone); }},
        {kRDPKeyCompression, no},
        {kRDPKeyEnableNSCodec, no},
        {kRDPKeyEnableRemoteFX, no},
        {kRDPKeyRemoteFXMode, [] { return NRef<NObject>(kRDPRemoteFXVideo); }},
        {kRDPKeyEnableEGFX, no},
        {kRDPKeyEnableUSBDR, no},
        {kRDPKeyEnableNLA, yes},
        {kRFBKeyClipboardIsAutoSyncEnabled, yes},
    };
    *count = sizeof(table) / sizeof(table[0]);
    return table;
}

struct FixedSize {
    NString* profile;
    int64_t width;
    int64_t height;
};

// The profiles the settings resolve themselves (the custom one aside).
const FixedSize kFixedSizes[] = {
    {NSTR("rdp.desktopSizeProfile2732x2048"), 2732, 2048},
    {NSTR("rdp.desktopSizeProfile2208x1242"), 2208, 1242},
    {NSTR("rdp.desktopSizeProfile2048x1536"), 2048, 1536},
    {NSTR("rdp.desktopSizeProfile1920x1080"), 1920, 1080},
    {NSTR("rdp.desktopSizeProfile1440x900"), 1440, 900},
    {NSTR("rdp.desktopSizeProfile1334x750"), 1334, 750},
    {NSTR("rdp.desktopSizeProfile1280x1024"), 1280, 1024},
    {NSTR("rdp.desktopSizeProfile1280x800"), 1280, 800},
    {NSTR("rdp.desktopSizeProfile1136x640"), 1136, 640},
    {NSTR("rdp.desktopSizeProfile1024x768"), 1024, 768},
    {NSTR("rdp.desktopSizeProfile1024x640"), 1024, 640},
    {NSTR("rdp.desktopSizeProfile960x640"), 960, 640},
    {NSTR("rdp.desktopSizeProfile800x600"), 800, 600},
};

// Item entry and settings key of one credential.
struct SecretEntry {
    NString* item;
    NString* key;
};

const SecretEntry kCredentials[] = {{kRDPItemUsername, kRDPKeyUsername},
                                    {kRDPItemPassword, kRDPKeyPassword},
                                    {kRDPItemDomain, kRDPKeyDomain}};
const SecretEntry kGatewayCredentials[] = {{kRDPItemGatewayUsername, kRDPKeyTsgUsername},
                                           {kRDPItemGatewayPassword, kRDPKeyTsgPassword},
                                           {kRDPItemGatewayDomain, kRDPKeyTsgDomain}};

}  // namespace

RDPSettings::RDPSettings() = default;
RDPSettings::~RDPSettings() = default;

NObject* RDPSettings::create() {
    return new RDPSettings();
}

void* RDPSettings::cast(const char* token) {
    N_CAST_AS(RDPSettings)
    return RFBServerSettings::cast(token);
}

bool RDPSettings::handlesConnectionType(NString* type) {
    return type && type->isEqual(kQDConnectionTypeRDP);
}

NRef<NString> RDPSettings::protocolTitle() {
    return NString::stringWithUTF8String("RDP");
}

void RDPSettings::addSharedKeys(NMutableArray* keys) {
    keys->addObject(kRDPKeyPort);
    keys->addObject(kRDPKeyTsgEnabled);
    if (boolForKey(kRDPKeyTsgEnabled)) {
        for (NString* key :
             {kRDPKeyTsgHost, kRDPKeyTsgPort, kRDPKeyTsgBypassLocal, kRDPKeyTsgUseSameCredentials})
            keys->addObject(key);
    }
    keys->addObject(kRFBKeyRDPTsgUID);
    keys->addObject(kRDPKeyRemoteAppMode);
    if (boolForKey(kRDPKeyRemoteAppMode)) {
        for (NString* key : {kRDPKeyRemoteAppProgram, kRDPKeyRemoteAppCmdLine, kRDPKeyRemoteAppWorkDir})
            keys->addObject(key);
    }
    for (NString* key :
         {kRDPKeyTsmfEnabled, kRDPKeyAlternateShell, kRDPKeyShellWorkingDirectory, kRFBKeyDroidKeyboardType})
        keys->addObject(key);
}

void RDPSettings::addLocalKeys(NMutableArray* keys) {
    NString* local[] = {kRDPKeyTsgNeedStoreAuth,
                        kRDPKeyDesktopSizeProfile,
                        kRDPKeyDesktopScaleProfile,
                        kRDPKeyDesktopWidth,
                        kRDPKeyDesktopHeight,
                        kRDPKeyUseMultimon,
                        kRDPKeyConsoleSession,
                        kRDPKeyPerformanceProfile,
                        kRDPKeyColorDepth,
                        kRDPKeyEnableWallpaper,
                        kRDPKeyEnableFullWindowDrag,
                        kRDPKeyEnableMenuAnimations,
                        kRDPKeyEnableTheming,
                        kRDPKeyEnableCursorShadow,
                        kRDPKeyEnableCursorSettings,
                        kRDPKeyEnableFontSmoothing,
                        kRDPKeyEnableDesktopComposition,
                        kRDPKeyKeyboardMode,
                        kRFBKeyServerKeyboardLayout,
                        kRDPKeyOptimizeForRetina,
                        kRDPKeyRedirectSound,
                        kRDPKeyRedirectSoundRecording,
                        kRDPKeyRedirectPrinters,
                        kRDPKeyRedirectFilesMode,
                        kRDPKeyRedirectDisksCustomFolder,
                        kRDPKeyRedirectDisksCustomFolderBookmark,
                        kRDPKeyCompression};
    for (NString* key : local) keys->addObject(key);
}

NRef<NObject> RDPSettings::defaultValueForKey(NString* key) {
    uint64_t count = 0;
    const Default* table = rdpDefaults(&count);
    return settingsdefaults::valueForKey(table, count, key);
}

int64_t RDPSettings::port() {
    // The whole stored value: a number beyond 32 bits must not wrap into a valid port.
    NRef<NNumber> number = numberForKey(kRDPKeyPort);
    return number ? number->longLongValue() : kRDPDefaultPort;
}

void RDPSettings::setPort(int64_t value) {
    dict()->setObjectForKey(NNumber::numberWithLongLong(value).get(), kRDPKeyPort);
}

// ---- credentials ----

NRef<NArray> RDPSettings::secretKeys() {
    static NArray* const all = [this] {
        NRef<NMutableArray> keys = RFBServerSettings::secretKeys()->mutableArrayCopy();
        for (NString* key : {kRDPKeyDomain, kRDPKeyUsername, kRDPKeyPassword, kRDPKeyTsgUsername,
                             kRDPKeyTsgPassword, kRDPKeyTsgDomain})
            keys->addObject(key);
        return NArray::arrayWithArray(keys.get()).detach();  // built once, see RFBServerSettings::secretKeys
    }();
    return NRef<NArray>(all);
}

NRef<NString> RDPSettings::username() {
    loadSecretsIfNeeded();
    NRef<NString> domain = dict()->objectOfClassForKey<NString>(kRDPKeyDomain);
    NRef<NString> user = dict()->objectOfClassForKey<NString>(kRDPKeyUsername);
    if (domain && domain->length() > 0 && user)
        return NString::stringWithFormat(NSTR("%N\\%N"), domain.get(), user.get());
    return user;
}

bool RDPSettings::needStoreAuth() {
    NRef<NObject> value = objectForKey(kRDPKeyNeedStoreAuth);
    NNumber* number = ncast<NNumber>(value.get());
    return number ? number->boolValue() : true;
}

void RDPSettings::setNeedStoreAuth(bool flag) {
    markSecretsModified();
    (void)setBoolForKey(flag, kRDPKeyNeedStoreAuth);  // always 0
}

void RDPSettings::clearCredentials() {
    markSecretsModified();
    for (NString* key : {kRDPKeyPassword, kRDPKeyTsgPassword, kRDPKeyCertStore})
        (void)setObjectForKey(nullptr, key);  // always 0
}

void RDPSettings::clearUnstoredSecrets() {
    RFBServerSettings::clearUnstoredSecrets();
    if (!needStoreAuth()) (void)setObjectForKey(nullptr, kRDPKeyPassword);                         // always 0
    if (!boolForKey(kRDPKeyTsgNeedStoreAuth)) (void)setObjectForKey(nullptr, kRDPKeyTsgPassword);  // always 0
}

void RDPSettings::loadSecretsFromKeychainItem(NDictionary* item) {
    if (!item) return;
    for (const SecretEntry& entry : kCredentials) {
        NRef<NString> value = item->objectOfClassForKey<NString>(entry.item);
        if (value) (void)setObjectForKey(value.get(), entry.key);  // always 0
    }
    if (!boolForKey(kRDPKeyTsgEnabled)) return;
    for (const SecretEntry& entry : kGatewayCredentials) {
        NRef<NString> value = item->objectOfClassForKey<NString>(entry.item);
        if (value) (void)setObjectForKey(value.get(), entry.key);  // always 0
    }
}

void RDPSettings::addSecretsToKeychainItem(NMutableDictionary* item) {
    if (!item) return;
    if (needStoreAuth()) {
        for (const SecretEntry& entry : kCredentials) {
            NRef<NString> value = stringForKey(entry.key);
            if (value) item->setObjectForKey(value.get(), entry.item);
        }
    }
    if (!boolForKey(kRDPKeyTsgEnabled) || !boolForKey(kRDPKeyTsgNeedStoreAuth)) return;
    for (const SecretEntry& entry : kGatewayCredentials) {
        NRef<NString> value = stringForKey(entry.key);
        if (value) item->setObjectForKey(value.get(), entry.item);
    }
}

// ---- the inline gateway and the desktop size ----

NRef<RDGServerSettings> RDPSettings::inlineGatewaySettings(NKeychain* keychain) {
    if (!boolForKey(kRDPKeyTsgEnabled)) return nullptr;
    NRef<NKeychain> shared = keychain ? NRef<NKeychain>(keychain) : NKeychain::sharedKeychain();
    NRef<RDGServerSettings> item = RDGServerSettings::itemWithKeychain(shared.get());
    // A key the computer lacks removes the item's value, so the item's own initial flags stay only
    // where the computer holds values for them.
    for (NString* key : {kRDPKeyTsgHost, kRDPKeyTsgPort, kRDPKeyTsgBypassLocal, kRDPKeyTsgUseSameCredentials})
        (void)item->setObjectForKey(objectForKey(key).get(), key);  // always 0
    NNumber* same = ncast<NNumber>(dict()->objectForKeyNoRetain(kRDPKeyTsgUseSameCredentials));
    if (same && same->boolValue()) return item;
    for (NString* key : {kRDPKeyTsgUsername, kRDPKeyTsgPassword, kRDPKeyTsgDomain})
        (void)item->setObjectForKey(objectForKey(key).get(), key);  // always 0
    return item;
}

NResult RDPSettings::desktopSize(RDPDesktopSize* size) {
    NRef<NString> profile = stringForKey(kRDPKeyDesktopSizeProfile);
    if (!profile || !size) return NResultFail;
    if (profile->isEqual(kRDPSizeCustom)) {
        size->width = intForKey(kRDPKeyDesktopWidth);
        size->height = intForKey(kRDPKeyDesktopHeight);
        return NResultOK;
    }
    for (const FixedSize& fixed : kFixedSizes) {
        if (!profile->isEqual(fixed.profile)) continue;
        size->width = fixed.width;
        size->height = fixed.height;
        return NResultOK;
    }
    return NResultFail;
}
