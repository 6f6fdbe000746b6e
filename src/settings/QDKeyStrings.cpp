#include "settings/QDKeyStrings.h"

#include "foundation/text/NLocalize.h"

namespace {

// One row: identifier, English source text, translator comment.
struct KeyTitle {
    const char* key;
    const char* text;
    const char* comment;
};

// Every row in insertion order ("name" comes twice, with the same text).
const KeyTitle kKeyTitles[] = {
    // Connection and server
    {"connectionType", "Connection type", "QD settings connection and server"},
    {"connectionTypeVNC", "VNC", "QD settings connection and server"},
    {"connectionTypeRDP", "RDP", "QD settings connection and server"},
    {"connectionTypeSSH", "SSH", "QD settings connection and server"},
    {"connectionTypeQDP", "TARN", "QD settings connection and server"},
    {"connectionTypeQDPPOS", "POS server", "QD settings connection and server"},
    {"name", "Name", "QD settings connection and server"},
    {"serverType", "VNC server type", "QD settings connection and server"},
    {"address", "Host", "QD settings connection and server"},
    {"port", "Port", "QD settings connection and server"},
    {"rdp.port", "Port", "QD settings connection and server"},
    {"serverType.auto", "Autodetect", "QD settings connection and server"},
    {"apple", "Screen Sharing", "QD settings connection and server"},
    {"ultra", "UltraVNC", "QD settings connection and server"},
    {"x11vnc", "x11vnc", "QD settings connection and server"},
    {"realvnc", "RealVNC", "QD settings connection and server"},
    {"serverType.vine", "Vine (OSXvnc)", "QD settings connection and server"},
    {"other", "Other", "QD settings connection and server"},
    {"generic.preferredBpp", "Color depth", "QD settings connection and server"},
    {"generic.preferredEncodings", "Preferred encodings", "QD settings connection and server"},
    {"hostOS", "Operating system", "QD settings connection and server"},
    // Apple VNC display and quality
    {"apple.keyboardModeSendClipboard", "Keyboard through clipboard paste",
     "QD settings apple display and quality"},
    {"apple.qualityLevel", "Quality level", "QD settings apple display and quality"},
    {"apple.qualityLevelBlackAndWhite", "Black & white", "QD settings apple quality level lowest"},
    {"apple.qualityLevelGrayscale", "Grayscale", "QD settings apple display and quality"},
    {"apple.qualityLevelMedium", "Medium", "QD settings apple display and quality"},
    {"apple.qualityLevelHigh", "Adaptive", "QD settings apple display and quality"},
    {"apple.qualityLevelHighest", "Full", "QD settings apple display and quality"},
    {"apple.serverScalingEnabled", "Server scaling", "QD settings apple display and quality"},
    {"hideLocalCursor", "Force hide cursor", "QD settings apple display and quality"},
    {"alwaysShowCursor", "Force show cursor", "[Common] Server settings"},
    {"apple.displayType", "Display type", "QD settings apple display and quality"},
    {"apple.hardwareDisplay", "Hardware", "QD settings apple display and quality"},
    {"apple.virtualDisplay", "Virtual", "QD settings apple display and quality"},
    // VNC security and logins
    {"securityType", "Type", "QD settings security"},
    {"vncPassword", "VNC password", "QD settings security"},
    {"apple.username", "Username", "QD settings security"},
    {"apple.password", "Password", "QD settings security"},
    {"ultra.username", "Username", "QD settings security"},
    {"ultra.password", "Password", "QD settings security"},
    {"plain.username", "Username", "QD settings security"},
    {"plain.password", "Password", "QD settings security"},
    // Validation messages of the computer form
    {"errorServerName", "Enter server name.", "QD settings bad server name"},
    {"errorServerHost", "Enter server hostname or IP address.", "QD settings bad server host"},
    {"errorServerPort", "Invalid port specified", "QD settings error"},
    // Placeholders of the computer form
    {"promptPassword", "ask if needed", "QD settings placeholder"},
    {"promptPort", "5900", "QD settings placeholder"},
    {"promptPortRDP", "3389", "QD settings placeholder"},
    {"promptPortSSH", "22", "QD settings placeholder"},
    {"promptName", "Server name", "QD settings name placeholder"},
    {"promptAddress", "Computer address", "QD settings address placeholder"},
    {"promptAppleUsername", "macOS login", "QD settings placeholder"},
    {"promptApplePassword", "macOS password", "QD settings placeholder"},
    {"promptUltraUsername", "Windows login", "QD settings placeholder"},
    {"promptUltraPassword", "Windows password", "QD settings placeholder"},
    // Groups
    {"categoryUID", "Category", "QD settings groups"},
    {"categories", "Groups", "QD settings groups"},
    // Keyboard
    {"droid.keyboardType", "Keyboard type", "QD settings keyboard"},
    {"droid.keyboardType.auto", "Auto", "QD settings keyboard"},
    {"droid.keyboardType.software", "Software keyboard", "QD settings keyboard"},
    {"droid.keyboardType.hardware", "Hardware keyboard", "QD settings keyboard"},
    {"vnc.keyboardMode", "Keyboard mode", "QD settings Mac/Win keyboard mode"},
    {"rdp.keyboardMode", "Keyboard mode", "QD settings iOS RDP keyboard mode"},
    {"vnc.keyboardModeUnicode", "Unicode", "QD settings keyboard"},
    {"vnc.keyboardModeKeysyms", "Keycodes", "QD settings keyboard"},
    {"vnc.keyboardType", "Keyboard type", "QD settings keyboard"},
    {"serverKeyboardLayout", "Keyboard Layout", "QD settings keyboard"},
    // Keyboard layouts
    {"ar-AR", "Arabic", "Arabic keyboard layout"},
    {"cs-CZ", "Czech", "Czech keyboard layout"},
    {"da-DK", "Danish", "Danish keyboard layout"},
    {"de-DE", "German", "German keyboard layout"},
    {"de-CH", "German Swiss", "German Swiss keyboard layout"},
    {"gr-EL", "Greek", "Greek keyboard layout"},
    {"en-GB", "English (Great Britain)", "English (Great Britain) keyboard layout"},
    {"en-IE", "English (Ireland)", "English (Ireland) keyboard layout"},
    {"en-US", "English (US)", "English (US) keyboard layout"},
    {"es-ES", "Spanish", "Spanish keyboard layout"},
    {"fi-FI", "Finnish", "Finnish keyboard layout"},
    {"fr-BE", "Belgian", "Belgian keyboard layout"},
    {"fr-CA", "French Canadian", "French Canadian keyboard layout"},
    {"fr-CH", "French Swiss", "French Swiss keyboard layout"},
    {"fr-FR", "French", "French keyboard layout"},
    {"he-IL", "Hebrew", "Hebrew keyboard layout"},
    {"hu-HU", "Hungarian", "Hungarian keyboard layout"},
    {"it-IT", "Italian", "Italian keyboard layout"},
    {"ko-KO", "Korean", "Korean keyboard layout"},
    {"nb-NO", "Norwegian", "Norwegian keyboard layout"},
    {"ru-RU", "Russian", "Russian keyboard layout"},
    {"sv-SE", "Swedish", "Swedish keyboard layout"},
    {"tr-TR", "Turkish", "Turkish keyboard layout"},
    // Privacy
    {"privacy.storeThumbnail", "Store thumbnail", "QD settings privacy"},
    // SSH tunnel
    {"ssh.useTunnel", "Use SSH tunnel", "SSH tunnel setting"},
    {"ssh.tunnelHost", "Host", "SSH tunnel setting"},
    {"ssh.tunnelPort", "Port", "SSH tunnel setting"},
    {"ssh.tunnelUsername", "Username", "SSH tunnel setting"},
    {"ssh.tunnelAuthType", "Type", "SSH tunnel setting"},
    {"ssh.tunnelAuthType.passwordOrInteractive", "Password", "SSH tunnel setting"},
    {"ssh.tunnelPassword", "Password", "SSH tunnel setting"},
    {"ssh.tunnelPublicKeyPassphrase", "Private key passphrase", "SSH tunnel setting"},
    {"ssh.tunnelAuthType.publickey", "Public key", "SSH tunnel setting"},
    {"ssh.tunnelPrivateKeyPathContent", "Private key", "SSH tunnel setting"},
    {"ssh.tunnelUID", "SSH tunnel", "SSH tunnel setting"},
    // Display
    {"apple.activeDisplayID", "Display", "QD settings display"},
    // Network scanners
    {"kNetScannerSubnetIface", "Interface", "Netscanner setting"},
    {"kNetScannerType", "Type", "Netscanner setting"},
    {"kNetScannerSubnetIP", "IP address", "Netscanner setting"},
    {"kNetScannerSubnetIPStart", "Start address", "Netscanner setting"},
    {"kNetScannerSubnetIPEnd", "End address", "Netscanner setting"},
    {"kNetScannerSubnetIPMask", "Network address", "Netscanner setting"},
    {"kNetScannerSubnetMaskBits", "Mask bits", "Netscanner setting"},
    {"kNetScannerSubnetScanRFB", "Scan VNC", "Netscanner setting"},
    {"kNetScannerSubnetScanSSH", "Scan SSH", "Netscanner setting"},
    {"kNetScannerSubnetScanRDP", "Scan RDP", "Netscanner setting"},
    {"kNetScannerSubnetRFBPort", "VNC port", "Netscanner setting"},
    {"kNetScannerSubnetSSHPort", "SSH port", "Netscanner setting"},
    {"kNetScannerSubnetRDPPort", "RDP port", "Netscanner setting"},
    {"kNetScannerStoredCategoryName", "Name", "Category name"},
    {"kNetScannerKeyPromptIPStart", "address", "Netscanner setting"},
    {"kNetScannerKeyPromptIPEnd", "address", "Netscanner setting"},
    {"kNetScannerKeyPromptIP", "address", "Netscanner setting"},
    {"kNetScannerKeyPromptIPMask", "address", "Netscanner setting"},
    {"kNetScannerKeyPromptMaskBits", "mask bits", "Netscanner setting"},
    {"kNetScannerErrorIP", "Enter an IP address or hostname.", "Netscanner setting"},
    {"kNetScannerErrorIPStart", "Enter the start address of the range.", "Netscanner setting"},
    {"kNetScannerErrorIPEnd", "Enter the end address of the range.", "Netscanner setting"},
    {"kNetScannerErrorIPMask", "Enter network address describing the subnet that you intend to scan.",
     "Netscanner setting"},
    {"kNetScannerErrorMaskBits", "The mask bits value must be in the range from 8 to 32.",
     "Netscanner setting"},
    {"kNetScannerErrorRFBPort", "Wrong VNC port value", "Netscanner setting"},
    {"kNetScannerErrorSSHPort", "Wrong SSH port value", "Netscanner setting"},
    {"kNetScannerErrorRDPPort", "Wrong RDP port value", "Netscanner setting"},
    {"kNetScannerErrorAMTPort", "Wrong AMT port value", "Netscanner setting"},
    {"kNetScannerErrorCategoryName", "Enter category name.", "Netscanner setting"},
    {"kNetScannerKeyPromptRFBPort", "5900", "Netscanner setting"},
    {"kNetScannerKeyPromptSSHPort", "22", "Netscanner setting"},
    {"kNetScannerKeyPromptRDPPort", "3389", "Netscanner setting"},
    {"kNetScannerKeyPromptAMTPort", "16992", "Netscanner AMT management port placeholder"},
    {"kNetScannerKeyPromptARDPort", "3283", "Netscanner ARD management port placeholder"},
    // Apple encryption
    {"apple.encryptionMode", "Encryption", "QD settings apple encryption"},
    // Validation messages of the kiosk and mobile forms
    {"errorSecurityType", "Select security type.", "Kiosk error"},
    {"errorSecurityTypeVncPassword", "Enter VNC password.", "Kiosk error"},
    {"errorAppleUsername", "Enter macOS login.", "Kiosk error"},
    {"errorApplePassword", "Enter macOS password.", "Kiosk error"},
    {"errorUltraUsername", "Enter Windows login.", "Kiosk error"},
    {"errorUltraPassword", "Enter Windows password.", "Kiosk error"},
    // RDP
    {"rdp.desktopWidth", "Desktop width", "RDP setting"},
    {"rdp.desktopHeight", "Desktop height", "RDP setting"},
    {"rdp.colorDepth", "Color depth", "RDP setting"},
    {"rdp.enableWallpaper", "Wallpaper", "RDP setting"},
    {"rdp.enableFullWindowDrag", "Full window drag", "RDP setting"},
    {"rdp.enableMenuAnimations", "Menu animations", "RDP setting"},
    {"rdp.enableTheming", "Theming", "RDP setting"},
    {"rdp.enableCursorShadow", "Cursor shadow", "RDP setting"},
    {"rdp.enableCursorSettings", "Cursor blinking", "RDP setting"},
    {"rdp.enableFontSmoothing", "Font smoothing", "RDP setting"},
    {"rdp.enableDesktopComposition", "Desktop composition", "RDP setting"},
    {"rdp.enableNSCodec", "NSCodec", "RDP setting"},
    {"rdp.enableRemoteFX", "RemoteFX", "RDP setting"},
    {"rdp.RemoteFXMode", "RemoteFX mode", "RDP setting"},
    {"rdp.enableEGFX", "Enhanced graphics (H.264)", "RDP setting"},
    {"rdp.useMultimon", "Use all monitors for the remote session", "RDP setting"},
    {"rdp.consoleSession", "Console session", "RDP setting"},
    {"rdp.alternateShell", "Startup program", "RDP setting"},
    {"rdp.shellWorkingDirectory", "Working directory", "RDP setting"},
    {"rdp.username", "Username", "RDP setting"},
    {"rdp.password", "Password", "RDP setting"},
    {"rdp.domain", "Domain", "RDP setting"},
    {"promptRDPDomain", "domain (optional)", "RDP setting"},
    {"promptRDPUsername", "username", "RDP setting"},
    {"promptRDPPassword", "password", "RDP section settings"},
    {"rdp.desktopSizeProfile", "Desktop size", "RDP setting"},
    {"promptRDPDesktopWidth", "width", "RDP setting"},
    {"promptRDPDesktopHeight", "height", "RDP setting"},
    {"rdp.desktopSizeProfileFullscreen", "Full screen", "RDP setting"},
    {"rdp.desktopSizeProfileCustom", "Custom", "RDP setting"},
    {"rdp.desktopScaleProfile", "Desktop scale", "RDP setting"},
    {"rdp.performanceProfile", "Performance", "RDP setting"},
    {"rdp.performanceProfileAuto", "Auto", "RDP setting"},
    {"rdp.performanceProfile3G", "3G", "RDP setting"},
    {"rdp.performanceProfileBroadband", "Broadband", "RDP setting"},
    {"rdp.performanceProfileLAN", "LAN", "RDP setting"},
    {"rdp.performanceProfileCustom", "Custom", "RDP setting"},
    {"rdp.compression", "Compression", "RDP setting"},
    {"rdp.redirectSound", "Audio playback", "RDP setting"},
    {"rdp.redirectSoundRecording", "Audio recording", "RDP setting"},
    {"rdp.redirectPrinters", "Redirect printers", "RDP setting"},
    {"rdp.redirectFilesMode", "Redirect files", "RDP setting"},
    {"rdp.redirectDisksCustomFolderBookmark", "Redirected folder", "RDP setting"},
    {"rdp.redirectDisksCustomFolder", "Redirected folder", "RDP setting"},
    {"rdp.tsmfEnabled", "Multimedia redirection", "RDP setting"},
    {"rdp.remoteAppMode", "Enable RemoteApp", "RDP setting"},
    {"rdp.remoteAppProgram", "Program", "RDP setting"},
    {"rdp.remoteAppCmdLine", "Command line", "RDP setting"},
    {"rdp.remoteAppWorkDir", "Working directory", "RDP setting"},
    // RD gateway
    {"rdpTsg.UID", "RD gateway", "RD gateway setting"},
    {"rdp.tsgHost", "Host", "RD gateway setting"},
    {"rdp.tsgPort", "Port", "RD gateway setting"},
    {"rdp.tsgDomain", "Domain", "RD gateway setting"},
    {"rdp.tsgUsername", "Username", "RD gateway setting"},
    {"rdp.tsgPassword", "Password", "RD gateway setting"},
    {"promptTSGPort", "443", "RD gateway setting"},
    {"rdp.tsgBypassLocal", "Bypass for local addresses", "RD gateway setting"},
    {"rdp.tsgUseSameCredentials", "Use the same credentials", "RD gateway setting"},
    {"errorRDPUsername", "Enter login.", "RD gateway setting"},
    {"errorRDPPassword", "Enter password.", "RD gateway setting"},
    // Shared credentials
    {"name", "Name", "[Common] Common credentials"},
    {"username", "Username", "[Common] Common credentials"},
    {"password", "Password", "[Common] Common credentials"},
    {"notes", "Notes", "[Common] Common credentials"},
    // Mobile application settings
    {"kQDAppSettingCursorScale", "Cursor scale", "[iOS] App settings"},
    {"displayOnInViewer", "Do not dim display", "[iOS] App settings"},
    {"kQDAppSettingScrollInverted", "Invert scroll", "[iOS] App settings"},
    {"kQDAppSettingMouseSensitivity", "Mouse sensitivity", "[iOS] App settings"},
    {"kQDAppSettingMouseScrollSensitivity", "Scroll sensitivity", "[iOS] App settings"},
    // Kiosk
    {"kiosk.masterPassword", "Master password", "[Kiosk] setting"},
    {"kiosk.autoReconnect", "Auto reconnect", "[Kiosk] setting"},
    {"promptKioskMasterPassword", "password", "[Kiosk] setting"},
    {"kiosk.fitAndLockScreen", "Lock and fit screen", "[Kiosk] setting"},
    {"kiosk.lockScreen", "Lock screen", "[Kiosk] setting"},
    {"kiosk.fitScreen", "Fit screen", "[Kiosk] setting"},
    {"kiosk.longTapForDrag", "Long tap to drag", "[Kiosk] setting"},
    {"kiosk.threeFingerTapExit", "Tap with three fingers to exit", "[Kiosk] setting"},
    {"kiosk.dontDimScreen", "Do not dim display", "[Kiosk] setting"},
    {"kiosk.keepWIFI", "Keep Wi-Fi alive", "[Kiosk] setting"},
    {"kiosk.visualizeClicks", "Visualize clicks", "[Kiosk] setting"},
    {"kiosk.clickSounds", "Click sound", "[Kiosk] setting"},
    {"kiosk.hideMouseCursor", "Hide mouse cursor", "[Kiosk] setting"},
    {"kiosk.lowBatteryNotifier", "Low battery notifier", "[Kiosk] setting"},
    {"kiosk.droidImmersiveMode", "Use Immersive mode", "[Kiosk] setting"},
    {"kiosk.droidShowToolbar", "Show keyboard toolbar", "[Kiosk] setting"},
    {"kiosk.iOSShowToolbar", "Show keyboard toolbar", "[Kiosk] setting"},
    {"kiosk.askMasterPasswordForToolbar", "Ask for master password to show toolbar", "[Kiosk] setting"},
    {"kiosk.magtekMode", "Magtek iDynamo mode", "[Kiosk] setting"},
    {"kiosk.magtekProtocolString", "iDynamo protocol", "[Kiosk] setting"},
    {"kiosk.lineaBarcodeScanMode", "Barcode scan", "[Kiosk] setting"},
    {"kiosk.lineaUSBChargeCurrent", "USB Lightning charge current", "[Kiosk] setting"},
    {"kiosk.lineaPassthroughSync", "Synchronize while charging", "[Kiosk] setting"},
    {"kiosk.lineaKioskMode", "Kiosk mode", "[Kiosk] setting"},
    // Clipboard
    {"clipboard.isAutoSyncEnabled", "Synchronize clipboard", "Clipboard setting"},
    // Cloud agent
    {"agent.useAgentKind", "Use Corvend Cloud", "Use cloud selector"},
    {"agent.port", "Corvend Telvora Agent port", "Agent Port"},
    {"errorAgentMachineUID", "Enter computer ID.", "Agent computer id error"},
    {"promptAgentPort", "5800", "Agent port prompt"},
    {"promptQDPPort", "5850", "Cloud agent setting"},
    // Own protocol
    {"qdp.activeDisplayID", "Display", "QDP Display"},
    {"qdp.authType", "Type", "QDP Authentication"},
    {"qdp.port", "Port", "QDP port"},
    {"qdp.username", "Username", "QDP username"},
    {"promptQDPUsername", "enter username", "QDP username"},
    {"promptQDPPassword", "enter password", "QDP username"},
    {"qdp.password", "Password", "QDP password"},
    {"qdp.qualityLevel", "Quality", "QDP quality"},
    {"qdp.qualityLevel.smooth", "Smooth", "QDP smooth quality"},
    {"qdp.qualityLevel.balanced", "Balanced", "QDP balanced quality"},
    {"apple.qualityLevel.sharp", "Sharp", "QDP sharp quality"},
    {"qdp.keyboardMode", "Keyboard mode", "QDP keyboard mode"},
    {"qdp.keyboardModeUnicode", "Unicode", "QDP keyboard mode"},
    {"qdp.keyboardModeKeysyms", "Keycodes", "QDP keyboard mode"},
};

// The port of the own protocol's agent: a number, the same in every language.
#define kKeyPromptQDPPort NSTR("promptQDPPort")

}  // namespace

QDKeyStrings::QDKeyStrings() : titles_(NMutableDictionary::dictionary().detach()) {
    fillTable();
}

QDKeyStrings::~QDKeyStrings() {
    titles_->release();
}

NObject* QDKeyStrings::create() {
    return new QDKeyStrings();
}

void* QDKeyStrings::cast(const char* token) {
    N_CAST_AS(QDKeyStrings)
    return NObject::cast(token);
}

NRef<QDKeyStrings> QDKeyStrings::shared(NClassFactory* factory) {
    NRef<NClassFactory> sharedFactory;
    if (!factory) {
        sharedFactory = NClassFactory::shared();
        factory = sharedFactory.get();
    }
    if (!factory) return nullptr;
    NRef<NObject> table = factory->singletonForName(kClass);
    return NRef<QDKeyStrings>(ncast<QDKeyStrings>(table.get()));
}

NRef<NString> QDKeyStrings::localizedStringForKey(NString* key) {
    NRef<QDKeyStrings> table = shared();
    if (table) return table->lookup(key);
    return NRef<NString>(key);
}

NRef<NString> QDKeyStrings::lookup(NString* key) {
    if (!key) return nullptr;
    NRef<NString> title = titles_->objectOfClassForKey<NString>(key);
    return title ? title : NRef<NString>(key);
}

void QDKeyStrings::fillTable() {
    titles_->removeAllObjects();
    for (const KeyTitle& row : kKeyTitles) {
        NRef<NString> key = NString::stringWithUTF8String(row.key);
        NRef<NString> title = key->isEqual(kKeyPromptQDPPort) ? NString::stringWithUTF8String(row.text)
                                                              : nlocalize(row.text, row.comment);
        titles_->setObjectForKey(title.get(), key.get());
    }
}

#undef kKeyPromptQDPPort
