// An RDP computer in the settings editor: the descriptors of the RDP keys and the checks before the
// editor saves.
#include "foundation/containers/NNumber.h"
#include "settings/RDPSettings.h"
#include "settings/SettingsDescriptorSupport.h"

using namespace settingsdescriptors;

namespace {

constexpr int32_t kColorDepth16 = 16;
constexpr int32_t kColorDepth32 = 32;

#define kFieldFolderPath NSTR("folderpath")
#define kFieldFolderBookmark NSTR("sandboxFolderBookmark")
#define kDescriptorMaxLength NSTR("maxLength")

struct Prompted {
    NString* key;
    NString* type;
    NString* prompt;
};

const Prompted kPrompted[] = {
    {kRDPKeyPort, kQDSettingsItemInt, NSTR("promptPortRDP")},
    {kRDPKeyTsgPort, kQDSettingsItemInt, NSTR("promptTSGPort")},
    {kRDPKeyTsgHost, kQDSettingsItemString, NSTR("promptAddress")},
    {kRDPKeyDomain, kQDSettingsItemString, NSTR("promptRDPDomain")},
    {kRDPKeyTsgDomain, kQDSettingsItemString, NSTR("promptRDPDomain")},
    {kRDPKeyUsername, kQDSettingsItemString, NSTR("promptRDPUsername")},
    {kRDPKeyTsgUsername, kQDSettingsItemString, NSTR("promptRDPUsername")},
    {kRDPKeyPassword, kQDSettingsItemPassword, NSTR("promptRDPPassword")},
    {kRDPKeyTsgPassword, kQDSettingsItemPassword, NSTR("promptRDPPassword")},
    {kRDPKeyDesktopWidth, kQDSettingsItemInt, NSTR("promptRDPDesktopWidth")},
    {kRDPKeyDesktopHeight, kQDSettingsItemInt, NSTR("promptRDPDesktopHeight")},
};

NString* const kBoolKeys[] = {kRDPKeyEnableWallpaper,
                              kRDPKeyEnableFullWindowDrag,
                              kRDPKeyEnableMenuAnimations,
                              kRDPKeyEnableTheming,
                              kRDPKeyEnableCursorShadow,
                              kRDPKeyEnableCursorSettings,
                              kRDPKeyEnableFontSmoothing,
                              kRDPKeyEnableDesktopComposition,
                              kRDPKeyEnableNSCodec,
                              kRDPKeyEnableRemoteFX,
                              kRDPKeyEnableEGFX,
                              kRDPKeyEnableUSBDR,
                              kRDPKeyUseMultimon,
                              kRDPKeyConsoleSession,
                              kRDPKeyRedirectSoundRecording,
                              kRDPKeyRedirectPrinters,
                              kRDPKeyCompression,
                              kRDPKeyTsgEnabled,
                              kRDPKeyTsgUseSameCredentials,
                              kRDPKeyRemoteAppMode,
                              kRDPKeyTsmfEnabled,
                              kRDPKeyTsgBypassLocal,
                              kRDPKeyDisableEGFXH264,
                              kRDPKeyDisableExtRAIL,
                              kRDPKeyDisableRAILMultiwindow};

NRef<NDictionary> sizeProfiles() {
    NRef<NMutableArray> titles = translated({{"Autofit", "RDP desktop size profile autofit"},
                                             {"Full screen", "RDP desktop size profile fullscreen"}});
    const char* fixed[] = {"2048 x 1536", "1920 x 1080", "1440 x 900", "1334 x 750",
                           "1280 x 1024", "1280 x 800",  "1136 x 640", "1024 x 768",
                           "1024 x 640",  "960 x 640",   "800 x 600"};
    for (const char* title : fixed) titles->addObject(NString::stringWithUTF8String(title).get());
    titles->addObject(nlocalize("Custom", "RDP desktop size custom").get());
    NRef<NMutableArray> values = stringValues(
        {"rdp.desktopSizeProfileAutofit", "rdp.desktopSizeProfileFullscreen",
         "rdp.desktopSizeProfile2048x1536", "rdp.desktopSizeProfile1920x1080",
         "rdp.desktopSizeProfile1440x900", "rdp.desktopSizeProfile1334x750",
         "rdp.desktopSizeProfile1280x1024", "rdp.desktopSizeProfile1280x800",
         "rdp.desktopSizeProfile1136x640", "rdp.desktopSizeProfile1024x768", "rdp.desktopSizeProfile1024x640",
         "rdp.desktopSizeProfile960x640", "rdp.desktopSizeProfile800x600", "rdp.desktopSizeProfileCustom"});
    return select(values.get(), titles.get());
}

NRef<NDictionary> scaleProfiles() {
    NRef<NMutableArray> titles = translated({{"Auto", "Auto scale"}});
    for (const char* title : {"100%", "125%", "150%", "175%", "200%"})
        titles->addObject(NString::stringWithUTF8String(title).get());
    NRef<NMutableArray> values = stringValues({"rdp.desktopScaleProfileAuto", "rdp.desktopScaleProfile100",
                                               "rdp.desktopScaleProfile125", "rdp.desktopScaleProfile150",
                                               "rdp.desktopScaleProfile175", "rdp.desktopScaleProfile200"});
    return select(values.get(), titles.get());
}

NRef<NDictionary> choiceDescriptor(NString* key) {
    if (key->isEqual(kRDPKeyDesktopSizeProfile)) return sizeProfiles();
    if (key->isEqual(kRDPKeyDesktopScaleProfile)) return scaleProfiles();
    if (key->isEqual(kRDPKeyPerformanceProfile))
        return select(stringValues({"rdp.performanceProfileAuto", "rdp.performanceProfile3G",
                                    "rdp.performanceProfileBroadband", "rdp.performanceProfileLAN",
                                    "rdp.performanceProfileCustom"})
                          .get(),
                      translated({{"Auto", "RDP perf profile auto"},
                                  {"3G", "RDP perf profile modem/3g"},
                                  {"Broadband", "RDP perf profile broadband"},
                                  {"LAN", "RDP perf profile LAN"},
                                  {"Custom", "RDP perf profile custom"}})
                          .get());
    if (key->isEqual(kRDPKeyRedirectSound))
        return select(stringValues({"rdp.redirectSoundNone", "rdp.redirectSoundPlayOnComputer",
                                    "rdp.redirectSoundQualityDynamic", "rdp.redirectSoundQualityMedium",
                                    "rdp.redirectSoundQualityHigh"})
                          .get(),
                      translated({{"None", "RDP sound no redirection"},
                                  {"Play on computer", "RDP sound play on computer"},
                                  {"Dynamic quality", "RDP sound quality dynamic"},
                                  {"Medium quality", "RDP sound quality"},
                                  {"High quality", "RDP sound quality high"}})
                          .get());
    if (key->isEqual(kRDPKeyRedirectFilesMode))
        return select(stringValues({"rdp.redirectDisksMode.none", "rdp.redirectDisksMode.allDisks"}).get(),
                      translated({{"None", "RDP disk redirection none"},
                                  {"All files", "RDP disk redirection all disks"}})
                          .get());
    if (key->isEqual(kRDPKeyRemoteFXMode))
        return select(
            stringValues({"rdp.RemoteFXMode.video", "rdp.RemoteFXMode.image"}).get(),
            translated({{"Video", "RDP RemoteFX mode video"}, {"Image", "RDP RemoteFX mode image"}}).get());
    if (key->isEqual(kRDPKeyColorDepth))
        return select(
            intValues({kColorDepth16, kColorDepth32}).get(),
            translated({{"16 bits", "QD settings bpp 16"}, {"32 bits", "QD settings bpp 32"}}).get());
    if (key->isEqual(kRDPKeyKeyboardMode))
        return select(stringValues({"vnc.keyboardModeUnicode", "vnc.keyboardModeKeysyms"}).get());
    return nullptr;
}

NRef<NDictionary> textDescriptor(NString* key) {
    if (key->isEqual(kRDPKeyAlternateShell))
        return withPrompt(kQDSettingsItemString,
                          nlocalize("For example, c:\\windows\\notepad.exe", "RDP alternate shell").get());
    if (key->isEqual(kRDPKeyShellWorkingDirectory))
        return withPrompt(kQDSettingsItemString, nlocalize("For example, c:\\windows", "RDP work dir").get());
    if (key->isEqual(kRDPKeyRemoteAppProgram) || key->isEqual(kRDPKeyRemoteAppWorkDir))
        return ofType(kQDSettingsItemString);
    if (key->isEqual(kRDPKeyRemoteAppCmdLine)) {
        NRef<NMutableDictionary> descriptor = ofType(kQDSettingsItemString);
        descriptor->setObjectForKey(NNumber::numberWithLongLong(kRDPRemoteAppCmdLineMaxLength).get(),
                                    kDescriptorMaxLength);
        return descriptor;
    }
    if (key->isEqual(kRDPKeyRedirectDisksCustomFolderBookmark)) return ofType(kFieldFolderBookmark);
    if (key->isEqual(kRDPKeyRedirectDisksCustomFolder)) return ofType(kFieldFolderPath);
    return nullptr;
}

bool isEmptyText(NString* text) {
    return !text || text->length() == 0;
}

}  // namespace

NRef<NDictionary> RDPSettings::propertyDescriptorForKey(NString* key) {
    if (!key) return nullptr;
    for (const Prompted& prompted : kPrompted)
        if (key->isEqual(prompted.key)) return withPrompt(prompted.type, prompted.prompt);
    for (NString* boolKey : kBoolKeys)
        if (key->isEqual(boolKey)) return ofType(kQDSettingsItemBool);
    if (NRef<NDictionary> choice = choiceDescriptor(key)) return choice;
    if (NRef<NDictionary> text = textDescriptor(key)) return text;
    return RFBServerSettings::propertyDescriptorForKey(key);
}

NRef<NMutableArray> RDPSettings::validate() {
    NRef<NMutableArray> errors = RFBServerSettings::validate();
    int64_t value = port();
    if (value < kQDSettingsLowestPort || value > kQDSettingsHighestPort)
        QDSettingsModelValidateError::addError(errors.get(), this, kRDPKeyPort, NSTR("errorServerPort"));
    NRef<NString> mode = stringForKey(kRDPKeyRedirectFilesMode);
    if (mode && mode->isEqual(kRDPDisksCustomFolder) &&
        isEmptyText(stringForKey(kRDPKeyRedirectDisksCustomFolder).get()))
        QDSettingsModelValidateError::addError(errors.get(), this, kRDPKeyRedirectDisksCustomFolder,
                                               NSTR("errorRedirectFolder"));
    if (!boolForKey(kRDPKeyTsgEnabled)) return errors;
    if (isEmptyText(stringForKey(kRDPKeyTsgHost).get()))
        QDSettingsModelValidateError::addError(
            errors.get(), this, kRDPKeyTsgHost,
            nlocalize("Enter RD gateway host.", "RD gateway host not entered").get());
    NNumber* gatewayPort = ncast<NNumber>(dict()->objectForKeyNoRetain(kRDPKeyTsgPort));
    if (gatewayPort && (gatewayPort->longLongValue() < kQDSettingsLowestPort ||
                        gatewayPort->longLongValue() > kQDSettingsHighestPort))
        QDSettingsModelValidateError::addError(
            errors.get(), this, kRDPKeyTsgPort,
            nlocalize("Invalid port specified", "RD gateway bad port").get());
    return errors;
}

#undef kFieldFolderPath
#undef kFieldFolderBookmark
#undef kDescriptorMaxLength
