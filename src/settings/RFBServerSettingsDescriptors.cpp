// How the settings editor shows the generic keys of a computer, and the checks of the inline SSH
// tunnel that follow the generic validation.
#include <initializer_list>

#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"
#include "settings/RFBServerSettings.h"
#include "settings/SSHServerSettings.h"

namespace {

// A translated text and its translator comment.
struct PromptText {
    const char* text;
    const char* comment;
};

NRef<NMutableDictionary> descriptor(NString* type) {
    NRef<NMutableDictionary> result = NMutableDictionary::dictionary();
    result->setObjectForKey(type, kQDSettingsItemType);
    return result;
}

NRef<NMutableDictionary> serverPromptDescriptor(NString* type, NString* prompt) {
    NRef<NMutableDictionary> result = descriptor(type);
    result->setObjectForKey(prompt, kQDSettingsItemPromptValue);
    return result;
}

NRef<NMutableDictionary> translatedPrompt(NString* type, PromptText prompt) {
    return serverPromptDescriptor(type, nlocalize(prompt.text, prompt.comment).get());
}

// A select of string values, with translated friendly values when given.
NRef<NMutableDictionary> selectStrings(std::initializer_list<const char*> values,
                                       std::initializer_list<PromptText> friendly = {}) {
    NRef<NMutableDictionary> result = descriptor(kQDSettingsItemSelect);
    NRef<NMutableArray> valueArray = NMutableArray::array();
    for (const char* value : values) valueArray->addObject(NString::stringWithUTF8String(value).get());
    result->setObjectForKey(valueArray.get(), kQDSettingsItemValues);
    if (friendly.size() == 0) return result;
    NRef<NMutableArray> titles = NMutableArray::array();
    for (const PromptText& title : friendly) titles->addObject(nlocalize(title.text, title.comment).get());
    result->setObjectForKey(titles.get(), kQDSettingsItemFriendlyValues);
    return result;
}

NRef<NMutableDictionary> range(double low, double high) {
    NRef<NMutableDictionary> result = descriptor(kQDSettingsItemRange);
    result->setObjectForKey(NNumber::numberWithDouble(low).get(), kQDSettingsItemMinValue);
    result->setObjectForKey(NNumber::numberWithDouble(high).get(), kQDSettingsItemMaxValue);
    return result;
}

bool isOneOf(NString* key, std::initializer_list<const char*> keys) {
    for (const char* candidate : keys)
        if (key->isEqual(NString::stringWithUTF8String(candidate).get())) return true;
    return false;
}

// The address, the operating system, the keyboard and the inline SSH tunnel.
NRef<NMutableDictionary> computerDescriptor(NString* key) {
    if (key->isEqual(kRFBKeyAddress))
        return serverPromptDescriptor(kQDSettingsItemString, NSTR("promptAddress"));
    if (key->isEqual(kRFBKeySSHTunnelHost))
        return translatedPrompt(kQDSettingsItemString, {"Leave blank if the same", "SSH host prompt"});
    if (key->isEqual(kRFBKeySSHTunnelPort))
        return translatedPrompt(kQDSettingsItemInt, {"22", "SSH port prompt"});
    if (key->isEqual(kRFBKeyAgentPort))
        return serverPromptDescriptor(kQDSettingsItemInt, NSTR("promptAgentPort"));
    if (key->isEqual(kRFBKeyHostOS))
        return selectStrings({"other", "macosx", "windows", "linux"},
                             {{"Auto", "QD settings host os - auto"},
                              {"macOS", "QD settings host os - macOS"},
                              {"Windows", "QD settings host os - windows"},
                              {"Linux", "QD settings host os - linux"}});
    if (key->isEqual(kRFBKeySSHTunnelUsername))
        return translatedPrompt(kQDSettingsItemString, {"Enter username", "SSH username prompt"});
    if (key->isEqual(kRFBKeySSHTunnelPassword))
        return translatedPrompt(kQDSettingsItemPassword,
                                {"Leave blank to ask for a password", "SSH password prompt"});
    if (key->isEqual(kRFBKeySSHTunnelPrivateKeyPathContent))
        return translatedPrompt(kQDSettingsItemPrivateKey,
                                {"Select private key file", "SSH private key content prompt"});
    if (key->isEqual(kRFBKeySSHTunnelPublicKeyPassphrase))
        return translatedPrompt(kQDSettingsItemPassword, {"Leave blank to ask for key passphrase",
                                                          "SSH private key passphrase prompt"});
    if (isOneOf(key, {"hideLocalCursor", "alwaysShowCursor", "ssh.useTunnel", "clipboard.isAutoSyncEnabled"}))
        return descriptor(kQDSettingsItemBool);
    if (key->isEqual(kRFBKeyServerKeyboardLayout))
        return selectStrings({"ar-AR", "cs-CZ", "da-DK", "en-US", "en-GB", "en-IE", "fi-FI", "fr-FR",
                              "fr-CH", "fr-CA", "fr-BE", "de-DE", "de-CH", "gr-EL", "he-IL", "hu-HU",
                              "it-IT", "ko-KO", "nb-NO", "ru-RU", "es-ES", "sv-SE", "tr-TR"});
    if (key->isEqual(kRFBKeyDroidKeyboardType))
        return selectStrings(
            {"droid.keyboardType.auto", "droid.keyboardType.software", "droid.keyboardType.hardware"});
    if (key->isEqual(kRFBKeySSHTunnelAuthType))
        return selectStrings({"ssh.tunnelAuthType.passwordOrInteractive", "ssh.tunnelAuthType.publickey"});
    return nullptr;
}

NRef<NMutableDictionary> kioskDescriptor(NString* key) {
    if (key->isEqual(kRFBKeyKioskMasterPassword))
        return serverPromptDescriptor(kQDSettingsItemPassword, NSTR("promptKioskMasterPassword"));
    if (isOneOf(key, {"kiosk.fitAndLockScreen", "kiosk.lockScreen", "kiosk.fitScreen", "kiosk.longTapForDrag",
                      "kiosk.threeFingerTapExit", "kiosk.dontDimScreen", "kiosk.keepWIFI",
                      "kiosk.visualizeClicks", "kiosk.clickSounds", "kiosk.hideMouseCursor",
                      "kiosk.lowBatteryNotifier", "kiosk.droidImmersiveMode", "kiosk.droidShowToolbar",
                      "kiosk.iOSShowToolbar", "kiosk.askMasterPasswordForToolbar",
                      "kiosk.lineaPassthroughSync", "kiosk.lineaKioskMode", "kiosk.autoReconnect"}))
        return descriptor(kQDSettingsItemBool);
    if (key->isEqual(NSTR("kiosk.magtekMode")))
        return selectStrings({"kiosk.magtekModeRaw", "kiosk.magtekModeDiag"},
                             {{"Normal", "magtek raw"}, {"Diagnostic", "magtek diagnostic"}});
    if (key->isEqual(NSTR("kiosk.lineaBarcodeScanMode")))
        return selectStrings({"kiosk.lineaBarcodeScanSingleScan", "kiosk.lineaBarcodeScanMultiScan",
                              "kiosk.lineaBarcodeScanMotionDetect", "kiosk.lineaBarcodeScanSingleScanRelease",
                              "kiosk.lineaBarcodeScanModeNoDuplicates"},
                             {{"Single scan", "linea barcode single scan"},
                              {"Multi scan", "linea barcode single scan"},
                              {"Motion detect", "linea barcode single scan"},
                              {"Single scan release", "linea barcode single scan release"},
                              {"Multi scan, no duplicates", "linea barcode no duplicates"}});
    if (key->isEqual(NSTR("kiosk.lineaUSBChargeCurrent")))
        return selectStrings({"kiosk.lineaUSBChargeCurrent0_5A", "kiosk.lineaUSBChargeCurrent1_0A",
                              "kiosk.lineaUSBChargeCurrent2_1A", "kiosk.lineaUSBChargeCurrent2_4A"},
                             {{"0.5 A", "linea usb charge 0.5 A"},
                              {"1 A", "linea usb charge 1.0 A"},
                              {"2.1 A", "linea usb charge 2.1 A"},
                              {"2.4 A", "linea usb charge 2.4 A"}});
    if (key->isEqual(NSTR("kiosk.magtekProtocolString"))) return descriptor(kQDSettingsItemString);
    return nullptr;
}

// The viewer's switches a computer may carry, and the cloud choice.
NRef<NMutableDictionary> viewerDescriptor(NString* key) {
    if (isOneOf(key, {"displayOnInViewer", "kQDAppSettingScrollInverted"}))
        return descriptor(kQDSettingsItemBool);
    if (key->isEqual(NSTR("kQDAppSettingCursorScale"))) {
        NRef<NMutableDictionary> result = selectStrings(
            {}, {{"1x", "1x cursor scale"}, {"2x", "2x cursor scale"}, {"3x", "3x cursor scale"}});
        NRef<NMutableArray> scales = NMutableArray::array();
        for (int32_t scale = 1; scale <= 3; ++scale) scales->addObject(NNumber::numberWithInt(scale).get());
        result->setObjectForKey(scales.get(), kQDSettingsItemValues);
        return result;
    }
    if (key->isEqual(NSTR("kQDAppSettingMouseSensitivity"))) return range(1.0, 3.0);
    if (key->isEqual(NSTR("kQDAppSettingMouseScrollSensitivity"))) return range(1.0, 5.0);
    if (key->isEqual(kRFBKeyAgentUseAgentKind))
        return selectStrings({"agent.useAgentNone", "agent.useCloud"},
                             {{"No", "Not using agent"}, {"Yes", "Using agent in Cloud"}});
    return nullptr;
}

bool isEmptyField(NString* text) {
    return !text || text->length() == 0;
}

}  // namespace

NRef<NDictionary> RFBServerSettings::propertyDescriptorForKey(NString* key) {
    if (!key) return nullptr;
    NRef<NMutableDictionary> result = computerDescriptor(key);
    if (!result) result = kioskDescriptor(key);
    if (!result) result = viewerDescriptor(key);
    if (result) return result;
    return QDCommonSettings::propertyDescriptorForKey(key);
}

void RFBServerSettings::validateInlineTunnel(NMutableArray* errors) {
    NRef<SSHServerSettings> tunnel = inlineSSHServerSettings();
    if (!tunnel) return;
    if (isEmptyField(tunnel->sshTunnelUsername().get()))
        QDSettingsModelValidateError::addError(
            errors, this, kRFBKeySSHTunnelUsername,
            nlocalize("Enter SSH username.", "Error on not-typing ssh username").get());
    if (tunnel->usesPublicKeyAuth() && !tunnel->sshTunnelPrivateKeyPathContent())
        QDSettingsModelValidateError::addError(
            errors, this, kRFBKeySSHTunnelPrivateKeyPathContent,
            nlocalize("Import SSH private key.", "Error on non-selecting ssh private key").get());
    // The whole value: a number beyond 32 bits must not wrap into the valid range.
    NRef<NNumber> stored = tunnel->sshTunnelPort();
    int64_t port = stored ? stored->longLongValue() : kSSHDefaultPort;
    if (port < kQDSettingsLowestPort || port > kQDSettingsHighestPort)
        QDSettingsModelValidateError::addError(
            errors, this, kRFBKeySSHTunnelPort,
            nlocalize("Invalid SSH port specified", "QD settings bad ssh port").get());
}
