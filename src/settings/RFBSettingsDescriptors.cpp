// How the settings editor shows the VNC keys, and the titles of the remote displays an Apple server
// reports.
#include "settings/RFBSettings.h"
#include "settings/SettingsDescriptorSupport.h"

using namespace settingsdescriptors;

namespace {

NRef<NMutableDictionary> promptDescriptor(NString* key) {
    struct Prompt {
        NString* key;
        NString* type;
        const char* prompt;
    };
    const Prompt prompts[] = {
        {kRFBKeyPort, kQDSettingsItemInt, "promptPort"},
        {kRFBKeyARDPort, kQDSettingsItemInt, "promptARDPort"},
        {kRFBKeyVNCPassword, kQDSettingsItemPassword, "promptPassword"},
        {kRFBKeyAppleUsername, kQDSettingsItemString, "promptAppleUsername"},
        {kRFBKeyApplePassword, kQDSettingsItemPassword, "promptApplePassword"},
        {kRFBKeyUltraUsername, kQDSettingsItemString, "promptUltraUsername"},
        {kRFBKeyUltraPassword, kQDSettingsItemPassword, "promptUltraPassword"},
    };
    for (const Prompt& prompt : prompts)
        if (key->isEqual(prompt.key))
            return withPrompt(prompt.type, NString::stringWithUTF8String(prompt.prompt).get());
    if (key->isEqual(kRFBKeyPlainUsername))
        return withPrompt(kQDSettingsItemString,
                          nlocalize("username", "QD settings plain username placeholder").get());
    if (key->isEqual(kRFBKeyPlainPassword))
        return withPrompt(kQDSettingsItemPassword,
                          nlocalize("password", "QD settings plain password placeholder").get());
    return nullptr;
}

NRef<NMutableDictionary> selectDescriptor(NString* key) {
    if (key->isEqual(kRFBKeyServerType))
        return select(stringValues({"serverType.auto", "apple", "ultra", "x11vnc", "realvnc",
                                    "serverType.vine", "other"})
                          .get());
    if (key->isEqual(kRFBKeyAppleQualityLevel))
        return select(
            stringValues({"apple.qualityLevelBlackAndWhite", "apple.qualityLevelGrayscale",
                          "apple.qualityLevelMedium", "apple.qualityLevelHigh", "apple.qualityLevelHighest"})
                .get());
    if (key->isEqual(kRFBKeySecurityType))
        return select(intValues({kRFBSecurityAskWhenNeeded, kRFBSecurityNone, kRFBSecurityVNCPassword,
                                 kRFBSecurityUltraMSLogon, kRFBSecurityAppleDH, kRFBSecurityVeNCryptTLSPlain})
                          .get(),
                      translated({{"Ask if needed", "QD settings security ask on connect"},
                                  {"No security", "QD settings security none"},
                                  {"VNC password", "QD settings security vnc password"},
                                  {"MS logon (UltraVNC only)", "QD settings security ultra"},
                                  {"macOS login (Apple only)", "QD settings security apple DH"},
                                  {"Unix Login (VeNCrypt)", "QD vencrypt auth"}})
                          .get());
    if (key->isEqual(kRFBKeyAppleDisplayType))
        return select(stringValues({"apple.hardwareDisplay", "apple.virtualDisplay"}).get());
    if (key->isEqual(kRFBKeyAppleEncryptionMode))
        return select(
            stringValues({"apple.encryptionMode.passwordsAndKeys", "apple.encryptionMode.allData"}).get(),
            translated({{"Passwords & key presses", "Apple encrypt mode passwords and key presses"},
                        {"All data (slower)", "Apple encrypt mode all data"}})
                .get());
    if (key->isEqual(kRFBKeyVNCKeyboardMode))
        return select(stringValues({"vnc.keyboardModeUnicode", "vnc.keyboardModeKeysyms"}).get());
    if (key->isEqual(kRFBKeyVNCKeyboardType))
        return select(stringValues({"vnc.keyboardTypeANSI", "vnc.keyboardTypeISO"}).get(),
                      translated({{"US (ANSI)", "QD settings keyb type ANSI"},
                                  {"European (ISO)", "QD settings keyb type ISO"}})
                          .get());
    return nullptr;
}

NRef<NMutableDictionary> otherDescriptor(NString* key) {
    if (key->isEqual(kRFBKeyPreferredEncodings)) return ofType(kQDSettingsItemMultiselect);
    if (key->isEqual(kRFBKeyAppleAutoUpdateFramebuffer) ||
        key->isEqual(kRFBKeyAppleKeyboardModeSendClipboard) || key->isEqual(kRFBKeyAppleServerScalingEnabled))
        return ofType(kQDSettingsItemBool);
    return nullptr;
}

}  // namespace

NRef<NDictionary> RFBSettings::propertyDescriptorForKey(NString* key) {
    if (!key) return nullptr;
    if (key->isEqual(kRFBKeyPreferredBpp)) return bppDescriptor();
    if (key->isEqual(kRFBKeyAppleActiveDisplayID)) return activeDisplayDescriptor();
    NRef<NMutableDictionary> result = promptDescriptor(key);
    if (!result) result = selectDescriptor(key);
    if (!result) result = otherDescriptor(key);
    if (result) return result;
    return RFBServerSettings::propertyDescriptorForKey(key);
}

NRef<NDictionary> RFBSettings::bppDescriptor() {
    // Apple servers do not offer 8 bits.
    if (isAppleServer())
        return select(
            intValues({16, 32}).get(),
            translated({{"16 bits", "QD settings bpp 16"}, {"32 bits", "QD settings bpp 32"}}).get());
    return select(intValues({8, 16, 32}).get(), translated({{"8 bits", "QD settings bpp 8"},
                                                            {"16 bits", "QD settings bpp 16"},
                                                            {"32 bits", "QD settings bpp 32"}})
                                                    .get());
}

// Values: the display ids of the list; titles "Combined (WxH)", "Display 1 (WxH)", ... Without a
// list the choice is empty.
NRef<NDictionary> RFBSettings::activeDisplayDescriptor() {
    NRef<NMutableArray> values = NMutableArray::array();
    NRef<NMutableArray> titles = NMutableArray::array();
    NRef<NArray> list = displayList();
    for (uint64_t i = 0; list && i < list->count(); ++i) {
        DisplayEntry entry = displayEntry(list.get(), i);
        values->addObject(NNumber::numberWithUnsignedInt(entry.displayID).get());
        NRef<NMutableString> title = NMutableString::string();
        if (i == 0) {
            title->appendString(nlocalize("Combined", "Combined display").get());
        } else {
            title->appendString(nlocalize("Display", "Display").get());
            title->appendFormat(NSTR(" %d"), static_cast<int>(i));
        }
        title->appendFormat(NSTR(" (%dx%d)"), entry.width, entry.height);
        titles->addObject(title.get());
    }
    return select(values.get(), titles.get());
}

NRef<NArray> RFBSettings::displaySelectorItems() {
    NRef<NArray> list = displayList();
    if (!list) return nullptr;
    NRef<NString> combined = nlocalize("Combined: %dx%d", "Apple display selector");
    NRef<NString> display = nlocalize("Display %d: %dx%d", "Apple display selector");
    NRef<NMutableArray> items = NMutableArray::array();
    for (uint64_t i = 0; i < list->count(); ++i) {
        DisplayEntry entry = displayEntry(list.get(), i);
        items->addObject(
            i == 0 ? NString::stringWithFormat(combined.get(), entry.width, entry.height).get()
                   : NString::stringWithFormat(display.get(), static_cast<int>(i), entry.width, entry.height)
                         .get());
    }
    return items;
}
